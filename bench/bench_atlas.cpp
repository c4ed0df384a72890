// The electoral atlas of the sample's 2011 governor election by municipality
// (113 pages of maps and charts, a cover and the contents) written as one PDF,
// against drawing the same maps and charts of every municipality as separate
// vector pictures (a PDF each, through the program's picture export), at the
// same sizes. Both sides draw the zoomed map, the locator, the bar chart and
// the history chart of each municipality with the same classes; the book adds
// the cover, the contents, the results texts, the page furniture, and the
// bookmarks and links. The checksum sums what both drew: the charts' values
// and the maps' boxes. The peak resident memory is reported for people: the
// book draws a page at a time and holds no page's picture once written.
// VELAMAR_DATA_DIR names the sample data folder (by default this program's
// folder, else the build's).
#include "BenchRatio.h"
#include "datamodule/VelaDataModule.h"
#include "presentation/Atlas.h"
#include "presentation/Chart.h"
#include "presentation/PictureExport.h"
#include "results/ResultadosServer.h"

#include <QGuiApplication>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct TSample {
    std::unique_ptr<TVelaDataMod> dm;
    TOvdaResultadosServer server;
    int key = -1;
    fs::path out;
    bool ok = false;

    TSample() {
        const char* env = std::getenv("VELAMAR_DATA_DIR");
        fs::path data = env ? fs::path(env) : fs::read_symlink("/proc/self/exe").parent_path();
        if (!fs::exists(data / "config.xml")) data = VELAMAR_BIN_DIR;
        try {
            dm = std::make_unique<TVelaDataMod>(data.string(), (data / "resources").string());
            for (dm->cdsTablesIndex.First(); !dm->cdsTablesIndex.Eof(); dm->cdsTablesIndex.Next())
                if (dm->GetDescripcion(-1) == "Gobernador" && dm->GetAnio(-1) == "2011")
                    key = static_cast<int>(dm->cdsTablesIndex.FieldByName("Key").AsInteger());
            dm->LocateTableIndexRecord(key);
            dm->SetActiveResultsKey(key);
            server.SetColumnasList(&dm->colListGlobalDefs);
            server.SetSourceDataSet(dm->GetClientDataSet(dm->GetNombreTabla(key)));
            server.Open();
            server.SetResultadosGroup(dm->GetGrupo(key));
            out = fs::temp_directory_path() / ("velamar_bench_atlas_" + std::to_string(getpid()));
            fs::create_directories(out);
            ok = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "sample data not read (%s)\n", e.what());
        }
    }
    ~TSample() {
        std::error_code ignored;
        fs::remove_all(out, ignored);
    }
};

TSample& Sample() {
    static TSample s;
    return s;
}

TAtlasOptions Municipal() {
    TAtlasOptions o;
    o.Level = slMunicipal;
    return o;
}

// The peak resident memory of the process so far, in megabytes.
double PeakMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
    return 0;
}

uint64_t Sum(const TAtlas& atlas) {
    TChecksum sum;
    sum.AddDouble(std::llround(atlas.Checksum() * 1000));
    return sum.Value();
}

void BM_AtlasBook(benchmark::State& state) {
    TSample& s = Sample();
    if (!s.ok) return state.SkipWithError("no sample data");
    uint64_t sum = 0;
    int pages = 0;
    for (auto _ : state) {
        TAtlas atlas(*s.dm, s.server, s.key, "", Municipal());
        atlas.Write((s.out / "atlas.pdf").string());
        pages = atlas.PageCount();
        sum = Sum(atlas);
    }
    state.counters["pages"] = pages;
    state.counters["peak MB"] = PeakMegabytes();
    ReportChecksum(__func__, "the maps and charts of 113 municipalities", sum);
}

void BM_SeparatePictures(benchmark::State& state) {
    TSample& s = Sample();
    if (!s.ok) return state.SkipWithError("no sample data");
    uint64_t sum = 0;
    int pictures = 0;
    for (auto _ : state) {
        TAtlas atlas(*s.dm, s.server, s.key, "", Municipal());
        atlas.ReadHistories();
        pictures = 0;
        for (size_t i = 0; i < atlas.Elements().size(); ++i) {
            const std::string n = std::to_string(i);
            TChart history;
            const bool hasHistory = atlas.BuildHistoryChart(history, i);
            const TAtlas::TPageParts parts = atlas.PageParts(hasHistory);
            const auto map = [&](const QRectF& r, const std::string& name, auto draw) {
                SaveVectorPicture(
                    (s.out / name).string(), r.size().toSize(), name,
                    [&](QPainter& p) { (atlas.*draw)(p, QRectF(QPointF(0, 0), r.size()), i); });
                ++pictures;
            };
            map(parts.Map, "mapa" + n + ".pdf", &TAtlas::DrawElementMap);
            map(parts.Locator, "ubicacion" + n + ".pdf", &TAtlas::DrawLocator);
            TChart bars;
            atlas.BuildResultsChart(bars, i);
            SaveChartPicture(bars, parts.Bars.size().toSize(),
                             (s.out / ("barras" + n + ".pdf")).string());
            ++pictures;
            if (hasHistory) {
                SaveChartPicture(history, parts.History.size().toSize(),
                                 (s.out / ("historia" + n + ".pdf")).string());
                ++pictures;
            }
        }
        sum = Sum(atlas);
    }
    state.counters["pictures"] = pictures;
    ReportChecksum(__func__, "the maps and charts of 113 municipalities", sum);
}

BENCHMARK(BM_AtlasBook)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SeparatePictures)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    return RunWithRatios(argc, argv, {{"BM_AtlasBook", "BM_SeparatePictures", 1.5}}, 3);
}
