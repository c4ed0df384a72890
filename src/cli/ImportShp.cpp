/*
 * Builds a shape layer file from a shapefile pair. The layer is loaded from the pair, then the
 * .shp header is read again on its own to learn the file's shape code. The layer gets its legend,
 * zone, maximum compression and a default style by shape type, and is saved as a binary container
 * through a safe writer. The command reports the record count and shape type, and says so when the
 * shape code carried Z or M values that were dropped.
 */
#include "cli/Commands.h"

#include "carto/ESRIShape.h"
#include "carto/ShpFile.h"
#include "storage/SafeFile.h"

#include <filesystem>
#include <ostream>

namespace {

// The default branch covers the null type and any other value.
const char* ShapeTypeText(TShapeType type) {
    switch (type) {
    case shPoint:
        return "point";
    case shMultiPoint:
        return "multipoint";
    case shPolyLine:
        return "polyline";
    case shPolygon:
        return "polygon";
    default:
        return "null";
    }
}

// A shapefile brings no colours. A new layer gets a visible style: points as
// dark red squares, polygons pale with dark outlines, lines dark.
void SetDefaultStyle(TCDSESRIShape& layer) {
    // Points and multipoints get a fill, a frame and a thickness of 2; polygons get a fill and a
    // frame; lines and every other type get a frame only.
    switch (layer.ShapeType()) {
    case shPoint:
    case shMultiPoint:
        layer.SetFillColor(0xFFB22222);
        layer.SetFrameColor(0xFF000000);
        layer.SetThickness(2);
        break;
    case shPolygon:
        layer.SetFillColor(0xFFF2EEDC);
        layer.SetFrameColor(0xFF404040);
        break;
    default:
        layer.SetFrameColor(0xFF202020);
        break;
    }
}

int CmdImportShp(const TCommandLine& args, std::ostream& out, std::ostream&) {
    const TArgs& files = args.Positional(2);
    TCDSESRIShape layer;
    layer.LoadShapeFromESRIDBaseFile(files[0], args.Flag("--compress"));
    int32_t fileCode = 0;
    {
        // replace_extension makes FILE.dbf and FILE.shp both open FILE.shp; the stream is closed
        // at the end of this block, before the output is written.
        const std::string name = std::filesystem::path(files[0]).replace_extension(".shp");
        TFileStream shp(name, TFileStream::fmOpenRead);
        fileCode = ReadShpFileHeader(shp).ShapefileCode;
    }
    layer.SetLegendName(args.Value("--legend").value_or(""));
    // --zone defaults to 14 and the parser limits it to 1..60, so it fits in a uint8_t.
    layer.SetGeoZone(static_cast<uint8_t>(args.Number("--zone", 14)));
    layer.SetCompressionLevel(zcMax);
    SetDefaultStyle(layer);
    // Always a protected container: the layer header lives in its user data.
    TSafeFileWriter file(files[1]);
    // The format is fixed whatever OUT's extension is.
    layer.SaveToStream(file.Stream(), static_cast<TDataPacketFormat>(sfContainerBinary));
    // Commit is reached only when SaveToStream did not throw.
    file.Commit();
    out << files[1] << ": " << layer.RecordCount() << " records, "
        << ShapeTypeText(layer.ShapeType()) << "\n";
    // Only the warning depends on the code read from the header; the layer itself was loaded
    // without it.
    if (HasZOrM(fileCode))
        out << "the file's shapes are " << ShapefileTypeName(fileCode)
            << ": their Z and M values were dropped\n";
    return kExitOk;
}

} // namespace

const TCommand kImportShpCommand{
    {"import-shp",
     "FILE.shp OUT [--compress] [--legend NAME] [--zone N]",
     {{"--compress"},
      {"--legend", okText},
      {"--zone", okNumber, 1, 60, "the zone is a number from 1 to 60"}}},
    "builds a shape layer file from a shapefile pair (FILE.shp and FILE.dbf);\n"
    "--compress packs each shape",
    CmdImportShp};
