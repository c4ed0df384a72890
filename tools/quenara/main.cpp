// quenara: generates the sample state's data folder (deterministic).
//   quenara OUTDIR
#include "Documents.h"
#include "Elections.h"
#include "Geography.h"
#include "Layers.h"
#include "Output.h"
#include "Shapefiles.h"
#include "carto/ESRIShape.h"
#include "storage/SuperClientDataSet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// The national mode, for benchmarks and scale tests: one results file of
// about 170,000 polling stations in 70,000 sections, with its section layer.
static int WriteNational(const std::filesystem::path& out) {
    // Builds a large geography and writes only its section layer, using the FED2005 districts. It
    // then reads that shapefile back and saves it in embedded form as secciones.lay, and writes
    // the 2012 FOP results under a fixed table name.
    try {
        std::filesystem::create_directories(out / "shp");
        TGeoOptions options;
        options.Seed = 19771979;
        options.Sections = 70000;
        options.Municipios = 2400;
        options.Electors = 100e6;
        options.NationalDistricts = 300;
        const TQuenaraGeo geo = BuildGeography(options);
        // The shapefile has to exist before the layer below loads it.
        WriteSectionsShapefile(geo, (out / "shp").string(), "FED2005");
        TCDSESRIShape layer;
        layer.LoadShapeFromESRIDBaseFile((out / "shp" / "secciones.shp").string(), true);
        TMemoryStream embedded;
        layer.WriteEmbeddedData(embedded);
        embedded.SaveToFile((out / "secciones.lay").string());
        // Every clock read made while writing gets this same constant, so the output does not
        // change from run to run.
        ClockHook() = [] { return 41275.5; };
        // Each catalogue entry is copied, so renaming its table and description leaves the
        // catalogue itself unchanged. Every 2012 FOP entry is written under NACIONAL2012.cds.
        for (TElectionDef e : Catalogue()) {
            if (e.Anio != 2012 || e.Tipo != "FOP") continue;
            e.NombreTabla = "NACIONAL2012.cds";
            e.Descripcion = "Presidente (escala nacional)";
            const int rows =
                WriteResultsFile(e, GenerateResults(e, geo), (out / e.NombreTabla).string());
            std::printf("quenara: %zu sections, %d polling stations\n", geo.Sections.size(), rows);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quenara: %s\n", e.what());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    // The national mode needs exactly two arguments, with "--national" first; otherwise there must
    // be exactly one argument, OUTDIR.
    const bool national = argc == 3 && std::string(argv[1]) == "--national";
    if (argc != 2 && !national) {
        std::fprintf(stderr, "usage: quenara [--national] OUTDIR\n");
        return 2;
    }
    if (national) return WriteNational(argv[2]);
    try {
        const std::filesystem::path out(argv[1]);
        std::filesystem::create_directories(out / "shp");
        const TQuenaraGeo geo = BuildGeography(TGeoOptions{});
        // Runs before WriteBuiltInLayers, which is given this same shp folder.
        WriteShapefiles(geo, (out / "shp").string());
        WriteDataFolder(geo, out.string());
        WriteBuiltInLayers((out / "shp").string(), (out / "resources").string());
        WriteDocuments(geo, out.string(), (out / "resources" / "documentos").string());
        // The total is used both for the summary line and for each capital's share below.
        double electors = 0;
        for (const auto& s : geo.Sections)
            electors += s.Electors;
        std::printf("quenara: %zu sections, %zu municipalities, %.0f electors\n",
                    geo.Sections.size(), geo.Municipios.size(), electors);
        // The statistics print whenever the variable is set, whatever its value.
        if (std::getenv("QUENARA_STATS")) {
            // amin starts huge so that the first municipality's area replaces it.
            double amin = 1e300, amax = 0;
            for (const auto& m : geo.Municipios) {
                amin = std::min(amin, m.Shape.Area()), amax = std::max(amax, m.Shape.Area());
                if (m.Capital)
                    std::printf("capital %d %s: %.0f electors (%.1f%%), area %.0f km2\n", m.Code,
                                m.Name.c_str(), m.Electors, 100 * m.Electors / electors,
                                m.Shape.Area() / 1e6);
            }
            std::printf("municipality area %.1f .. %.1f km2 (x%.1f)\n", amin / 1e6, amax / 1e6,
                        amax / amin);
            for (const auto& plan : geo.Plans) {
                // Indexed by district number 1..Count, so slot 0 is filled only by sections that
                // have district 0.
                std::vector<double> e(plan.Count + 1);
                for (size_t i = 0; i < geo.Sections.size(); ++i)
                    e[plan.SectionDistrict[i]] += geo.Sections[i].Electors;
                double lo = 1e300, hi = 0;
                for (int d = 1; d <= plan.Count; ++d)
                    lo = std::min(lo, e[d]), hi = std::max(hi, e[d]);
                // Prints the electors range over the plan's districts, plus the names of its first
                // and last districts.
                std::printf("%s: electors per district %.0f .. %.0f; %s / %s\n", plan.Name.c_str(),
                            lo, hi, plan.DistrictName(1, geo.Municipios).c_str(),
                            plan.DistrictName(plan.Count, geo.Municipios).c_str());
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quenara: %s\n", e.what());
        return 1;
    }
    return 0;
}
