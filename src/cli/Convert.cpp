#include "carto/ESRIShape.h"
#include "carto/ShapeLayerHeader.h"
#include "cli/Commands.h"
#include "cli/Inspect.h"
#include "storage/SuperClientDataSet.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <ostream>
#include <vector>

namespace {

// The dataset a file holds, loaded by the class its kind needs: shape layers
// in any form keep their shapes and their header, other datasets load plainly.
std::unique_ptr<TSuperClientDataSet> LoadDataSetFile(const std::string& fileName) {
    std::string head(256, '\0');
    {
        TFileStream file(fileName, TFileStream::fmOpenRead);
        head.resize(static_cast<size_t>(file.Read(head.data(), 256)));
    }
    if (head.empty()) throw Exception(fileName + ": the file is empty");
    const std::string kind = SniffKind(head);
    if (kind == "unknown")
        throw Exception(fileName + ": not a dataset file (neither a container, a datapacket, "
                                   "a layer file nor a shapefile)");
    if (kind == "shapefile") {
        auto layer = std::make_unique<TCDSESRIShape>();
        layer->LoadShapeFromESRIDBaseFile(fileName, false);
        return layer;
    }
    if (kind == "embedded-layer" ||
        (kind == "container" && head.compare(0, 4, ShapeLayerSignature) == 0)) {
        auto layer = std::make_unique<TCDSESRIShape>();
        TFileStream file(fileName, TFileStream::fmOpenRead);
        layer->LoadFromAnyForm(file);
        return layer;
    }
    auto ds = std::make_unique<TSuperClientDataSet>();
    ds->LoadFromFile(fileName);
    return ds;
}

// A shape has no text of its own: where a text form is written (workbook,
// CSV), each record's "Shapes" becomes its shape element, in a text field of
// the same name and place.
void ShapesAsText(TCDSESRIShape& layer) {
    const TField& shapes = layer.ShapeField();
    const std::string after =
        shapes.Index() > 0 ? layer.Fields(shapes.Index() - 1).FieldName() : "";
    std::vector<std::string> texts;
    for (layer.First(); !layer.Eof(); layer.Next())
        texts.push_back(layer.RecordXML("", 0, false, 0));
    layer.DeleteField("Shapes");
    layer.InsertField("Shapes", "ftMemo", 0, after);
    TField& text = layer.FieldByName("Shapes");
    size_t i = 0;
    for (layer.First(); !layer.Eof(); layer.Next(), ++i) {
        if (texts[i].empty()) continue;
        layer.Edit();
        text.SetAsString(texts[i]);
        layer.Post();
    }
}

int CmdConvert(const TCommandLine& args, std::ostream& out, std::ostream&) {
    const TArgs& files = args.Positional(2);
    const std::unique_ptr<TSuperClientDataSet> ds = LoadDataSetFile(files[0]);
    // Loading nothing leaves the dataset closed; say why rather than fail on the closed dataset.
    if (!ds->Active())
        throw Exception(files[0] + (std::filesystem::file_size(files[0]) == 0
                                        ? ": the file is empty"
                                        : ": the file holds no dataset"));
    if (const std::optional<std::string> description = args.Value("--description"))
        ds->SetDescription(*description);
    std::string ext = std::filesystem::path(files[1]).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    auto* layer = dynamic_cast<TCDSESRIShape*>(ds.get());
    if (layer && layer->FindField("Shapes") && (ext == ".xls" || ext == ".csv"))
        ShapesAsText(*layer);
    ds->SetCompressionLevel(zcMax);
    ds->First();
    const auto format = static_cast<TDataPacketFormat>(args.Number("--format", sfContainerXMLUTF8));
    ds->SaveToFile(files[1], format);
    out << files[1] << ": " << ds->RecordCount() << " records\n";
    return kExitOk;
}

} // namespace

const TCommand kConvertCommand{
    {"convert",
     "IN OUT [--format N] [--description TEXT]",
     {{"--format", okNumber, 0, 5, "the format is a number from 0 to 5"},
      {"--description", okText}}},
    "rewrites a dataset file (a shape layer or a shapefile too); OUT's extension\n"
    "chooses (.xls workbook, .csv, .xml plain datapacket, else a protected\n"
    "container, format 5 by default); a layer's shapes are written as shape\n"
    "elements in a workbook or CSV",
    CmdConvert};
