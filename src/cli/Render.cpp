// velamar-data render: one shape layer drawn into a PNG picture, fitted with
// a margin and centred, in the layer's own colours; optionally labelled with
// each shape's name. Needs no display.
#include "cli/Commands.h"
#include "cli/WindowCommands.h"
#include "datamodule/VelaDataModule.h"
#include "render/ShapeLayer.h"
#include "storage/DataValues.h"
#include "storage/SafeFile.h"

#include <QBuffer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>

namespace {

constexpr int kMargin = 24;            // pixels around the layer
constexpr int kPointLabelHeight = -12; // pixels (negative: character height), at most

// The built-in layers by the names the thematic map uses, and their files.
const std::pair<const char*, const char*> kBuiltIn[] = {{"ESTADO", "estatal"},
                                                        {"DISTRITO", "distritos"},
                                                        {"MUNICIPIO", "municipios"},
                                                        {"SECCION", "secciones"},
                                                        {"CABECERA_MUNICIPAL", "cabeceras"}};

// Loads the layer named: a built-in name, or a layer file in any form (one
// written by import-shp may well be named ".lay" too).
void LoadLayer(TCDSESRIShape& layer, const std::string& dir, const std::string& name) {
    for (const auto& [builtIn, file] : kBuiltIn) {
        if (!dsutil::SameText(name, builtIn)) continue;
        TFileStream stream(dir + "/resources/" + file + ".lay", TFileStream::fmOpenRead);
        layer.ReadEmbeddedData(stream);
        ConfigureBuiltInLayer(layer, file);
        return;
    }
    std::error_code ec;
    if (!std::filesystem::exists(name, ec)) throw Exception("No layer named " + name);
    TFileStream stream(name, TFileStream::fmOpenRead);
    layer.LoadFromAnyForm(stream);
}

// The text a shape is labelled with: its name, else its first field.
TField* LabelField(TClientDataSet& ds) {
    if (TField* f = ds.FindField("NOMBRE")) return f;
    return ds.FieldCount() > 0 && !ds.Fields(0).IsBlob() ? &ds.Fields(0) : nullptr;
}

// Whether a record drawn with this paint info leaves anything on the picture:
// a layer without colours draws nothing, and must not say otherwise.
bool LeavesInk(const TPaintInfoRecord& info, TShapeType type) {
    if (!info.IsVisible) return false;
    if (!info.DispLabel.empty() && info.DispFont.Color != 0 && info.AlphaLabel != 0) return true;
    switch (type) {
    case shPoint:
    case shMultiPoint:
        return info.SymbolChar != ' ' ? info.AlphaLabel != 0 : (info.FillColor >> 24) != 0;
    case shPolygon:
        return (info.FillColor >> 24) != 0 || (info.FrameColor >> 24) != 0;
    default:
        return (info.FrameColor >> 24) != 0;
    }
}

// The layer's kind of shape; a layer file that does not state it is asked
// for its first shape's.
TShapeType LayerKind(TCDSESRIShape& layer) {
    layer.DetectShapeType();
    return layer.ShapeType();
}

int CmdRender(const TCommandLine& args, std::ostream& out, std::ostream& err) {
    const TArgs pos = args.WithDataDir(2);
    const int w = static_cast<int>(args.Number("--width", 1200));
    const int h = static_cast<int>(args.Number("--height", 900));
    // Fonts need the application object; the picture needs no screen.
    if (!EnsureGuiApplication("render", err)) return kExitUsage;
    TCDSESRIShape layer;
    LoadLayer(layer, pos[0], pos[1]);
    if (!layer.Active()) layer.Open();

    // Fit the layer's extent into the picture, centred.
    const TShapeBoundingBox box = layer.BoundingViewport();
    const double scale = layer.CalcScaleToFit({0, 0, w - 2 * kMargin, h - 2 * kMargin});
    const double xmin = box.FBoundXmin - (w / scale - (box.FBoundXmax - box.FBoundXmin)) / 2;
    const double ymax = box.FBoundYmax + (h / scale - (box.FBoundYmax - box.FBoundYmin)) / 2;
    layer.SetScale(scale);
    layer.SetViewport(TShapeBoundingBox{xmin, ymax - h / scale, xmin + w / scale, ymax});

    TField* labelField = args.Flag("--labels") ? LabelField(layer) : nullptr;
    const TShapeType kind = LayerKind(layer);
    const bool points = kind == shPoint || kind == shMultiPoint;
    int drawn = 0;
    layer.OnGetPaintInfo = [&](TCDSESRIShape& source, TPaintInfoRecord& info, void*) {
        if (labelField) {
            info.DispLabel = source.FieldByName(labelField->FieldName()).DisplayText();
            info.DispOpts = {dpUseCentroid, dpBestFit};
            // A whole layer of points in one picture: their names in the
            // layer's own large type would cover one another.
            if (points) info.DispFont.Height = std::max(info.DispFont.Height, kPointLabelHeight);
        }
        // The whole layer is in view: every record that leaves ink is drawn.
        if (LeavesInk(info, kind)) ++drawn;
    };

    TBitmap32 picture(w, h);
    picture.Clear(0xFFFFFFFF);
    TCDSESRIShapeLayer drawer;
    drawer.SetShapeDatafile(&layer);
    drawer.DrawTo(picture, layer.Viewport().AsBoundingBox(), scale);

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.Image().save(&buffer, "PNG")) throw Exception("Could not encode the picture");
    TSafeFileWriter file(pos[2]);
    file.Stream().WriteBuffer(png.constData(), png.size());
    file.Commit();
    out << pos[2] << ": " << w << "x" << h << " pixels, " << drawn << " of " << layer.RecordCount()
        << " shapes drawn, scale " << scale << " pixels per map unit\n";
    return kExitOk;
}

TOption PixelsOption(const std::string& name) {
    const int least = 2 * kMargin + 1;
    return {name, okNumber, least, 16384,
            name + " needs a number of pixels from " + std::to_string(least) + " to 16384"};
}

} // namespace

const TCommand kRenderCommand{
    {"render",
     "[DIR] LAYER OUT.png [--width W] [--height H] [--labels]",
     {PixelsOption("--width"), PixelsOption("--height"), {"--labels"}}},
    "draws a built-in layer (ESTADO, DISTRITO, MUNICIPIO, SECCION,\n"
    "CABECERA_MUNICIPAL) or a layer file, fitted into the picture, in its own colours",
    CmdRender};
