#include "cli/Commands.h"

#include "carto/ESRIShape.h"
#include "storage/SafeFile.h"

#include <charconv>
#include <ostream>

namespace {

const char* ShapeTypeText(TShapeType type) {
    switch (type) {
    case shPoint: return "point";
    case shMultiPoint: return "multipoint";
    case shPolyLine: return "polyline";
    case shPolygon: return "polygon";
    default: return "null";
    }
}

} // namespace

// velamar-data import-shp FILE.shp OUT [--compress] [--legend NAME] [--zone N]
int CmdImportShp(const TArgs& args, std::ostream& out, std::ostream& err) {
    const char* usage = "usage: velamar-data import-shp FILE.shp OUT [--compress] [--legend NAME] [--zone N]\n";
    std::vector<std::string> files;
    bool compress = false;
    std::string legend;
    int zone = 14;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--legend" || a == "--zone") && i + 1 >= args.size()) {
            err << "velamar-data import-shp: " << a << " needs a value\n";
            return kExitUsage;
        }
        if (a == "--compress") {
            compress = true;
        } else if (a == "--legend") {
            legend = args[++i];
        } else if (a == "--zone") {
            const std::string& v = args[++i];
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), zone);
            if (ec != std::errc() || end != v.data() + v.size() || zone < 1 || zone > 60) {
                err << "velamar-data import-shp: the zone is a number from 1 to 60\n";
                return kExitUsage;
            }
        } else if (!a.empty() && a[0] == '-') {
            err << "velamar-data import-shp: unknown option '" << a << "'\n";
            return kExitUsage;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) {
        err << usage;
        return kExitUsage;
    }
    try {
        TCDSESRIShape layer;
        layer.LoadShapeFromESRIDBaseFile(files[0], compress);
        layer.SetLegendName(legend);
        layer.SetGeoZone(static_cast<uint8_t>(zone));
        layer.SetCompressionLevel(zcMax);
        // Always a protected container: the layer header lives in its user data.
        TSafeFileWriter file(files[1]);
        layer.SaveToStream(file.Stream(), static_cast<TDataPacketFormat>(sfContainerBinary));
        file.Commit();
        out << files[1] << ": " << layer.RecordCount() << " records, " << ShapeTypeText(layer.ShapeType())
            << "\n";
    } catch (const std::exception& e) {
        err << "velamar-data import-shp: " << e.what() << "\n";
        return kExitDamaged;
    }
    return kExitOk;
}
