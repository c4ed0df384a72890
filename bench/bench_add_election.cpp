// Adding an election at national scale: the national results (the file
// `quenara --national DIR` writes, NACIONAL2012.cds, about 170,000 polling
// stations; set VELAMAR_NATIONAL_DIR to that folder) exported as CSV and added
// with `velamar-data add-election` (reading, every check against the national
// section layer, the container, the catalogue row, all written at once),
// against `velamar-data convert` of the same results to a container in the
// same run. Both run the tool in-process; afterwards each side's container is
// read back and its values summed, and the two sums must agree.
#include "BenchRatio.h"
#include "cli/Commands.h"
#include "datamodule/AgregarEleccion.h"
#include "datamodule/CatalogueFields.h"
#include "storage/SuperClientDataSet.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string Env(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

// A portable data folder with an empty catalogue and the national section
// layer; the national results as the raw CSV export.
struct TNationalAdd {
    fs::path folder, csv, results, converted;
    bool ok = false;
    TNationalAdd() {
        const fs::path national = fs::absolute(Env("VELAMAR_NATIONAL_DIR", "national"));
        const fs::path sample =
            Env("VELAMAR_DATA_DIR", fs::read_symlink("/proc/self/exe").parent_path().string());
        results = national / "NACIONAL2012.cds";
        try {
            folder = fs::temp_directory_path() / ("velamar_bench_add_" + std::to_string(getpid()));
            fs::create_directories(folder / "resources");
            for (const char* f : {"columnas.xml", "distritos.xml", "estatal.lay", "municipios.lay"})
                fs::create_symlink(sample / "resources" / f, folder / "resources" / f);
            fs::create_symlink(national / "secciones.lay", folder / "resources" / "secciones.lay");
            TSuperClientDataSet catalogue;
            CreateCatalogueDataSet(catalogue);
            catalogue.SaveToFile((folder / "config.xml").string(), dfXML);
            csv = folder / "nacional.csv";
            converted = folder / "convertido.cds";
            TSuperClientDataSet ds;
            ds.LoadFromFile(results.string());
            ds.SaveToFile(csv.string());
            ok = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "national data not set up (%s): run quenara --national DIR\n",
                         e.what());
        }
    }
    ~TNationalAdd() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    int Run(const TArgs& args) {
        std::ostringstream out, err;
        const int status = RunVelamarData(args, out, err);
        if (status != 0) std::fprintf(stderr, "%s%s", out.str().c_str(), err.str().c_str());
        return status;
    }
};

TNationalAdd& National() {
    static TNationalAdd n;
    return n;
}

// Every value of a results container, summed, and the number of rows.
uint64_t Checksum(const fs::path& file) {
    TSuperClientDataSet ds;
    ds.LoadFromFile(file.string());
    uint64_t sum = static_cast<uint64_t>(ds.RecordCount());
    for (ds.First(); !ds.Eof(); ds.Next())
        for (int i = 0; i < ds.FieldCount(); ++i)
            if (!ds.Fields(i).IsNull())
                sum = sum * 31 + static_cast<uint64_t>(ds.Fields(i).AsInteger());
    return sum;
}

uint64_t gConverted = 0, gAdded = 0;

void BM_ConvertToContainer(benchmark::State& state) {
    TNationalAdd& n = National();
    if (!n.ok) return state.SkipWithError("no national data");
    for (auto _ : state)
        if (n.Run({"convert", n.results.string(), n.converted.string()}) != 0)
            return state.SkipWithError("convert failed");
    gConverted = Checksum(n.converted);
}

void BM_AddElection(benchmark::State& state) {
    TNationalAdd& n = National();
    if (!n.ok) return state.SkipWithError("no national data");
    const std::string catalogue = (n.folder / "config.xml").string();
    TMemoryStream empty;
    empty.LoadFromFile(catalogue);
    const fs::path added = n.folder / "db" / "FOP2012.cds";
    for (auto _ : state) {
        // Each round adds to the empty catalogue.
        state.PauseTiming();
        std::error_code ignored;
        fs::remove(added, ignored);
        empty.SaveToFile(catalogue);
        state.ResumeTiming();
        if (n.Run({"add-election", n.folder.string(), n.csv.string(), "--tipo", "presidente",
                   "--year", "2012", "--descripcion", "Presidente 2012 (nacional)"}) != 0)
            return state.SkipWithError("add-election failed");
    }
    gAdded = Checksum(added);
    fs::remove(added);
    empty.SaveToFile(catalogue);
}

BENCHMARK(BM_ConvertToContainer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AddElection)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    const int status =
        RunWithRatios(argc, argv, {{"BM_AddElection", "BM_ConvertToContainer", 1.5}}, 3);
    if (gConverted && gAdded) {
        std::printf("checksum convert %llu, add-election %llu\n",
                    static_cast<unsigned long long>(gConverted),
                    static_cast<unsigned long long>(gAdded));
        if (gConverted != gAdded) {
            std::printf("the two sides wrote different results\n");
            return 1;
        }
    }
    return status;
}
