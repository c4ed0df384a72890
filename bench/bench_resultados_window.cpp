// The results window at national scale (the file `quenara --national DIR`
// writes, NACIONAL2012.cds, about 170,000 polling stations; set
// VELAMAR_NATIONAL_DIR to that folder and VELAMAR_DATA_DIR to the sample data
// folder, by default the build's bin folder). The national file stands in for
// the sample's 2012 presidential election, whose columns it shares:
// - opening the window as the program does (map frame included), from its
//   creation to the first painted table, against loading the same dataset and
//   opening its results server without any window;
// - the longest pause of the event loop while the window's background walk
//   builds the table (a 1-ms timer measures the gaps, in wall-clock time and
//   in the thread's own CPU time), and the walk's length.
// The ratio is a budget, not a peer: both sides load the same dataset and
// open a results server with every sum; the window adds its widgets, the map
// frame and the table's first painted screen, which may cost 30% more.
#include "BenchRatio.h"
#include "app/InfoTableForm.h"
#include "app/VelaMapaHost.h"
#include "datamodule/VelaDataModule.h"
#include "presentation/ResultadosVirtualTree.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

// A data folder whose catalogue is the sample's and whose 2012 presidential
// results file is the national one.
struct TNationalFolder {
    fs::path dir;
    std::string resources;
    int key = -1;
    std::string table;
    bool ok = false;

    TNationalFolder() {
        const fs::path data = Env("VELAMAR_DATA_DIR", VELAMAR_BIN_DIR);
        const fs::path national =
            fs::path(Env("VELAMAR_NATIONAL_DIR", "national")) / "NACIONAL2012.cds";
        resources = (data / "resources").string();
        try {
            if (!fs::exists(national)) throw std::runtime_error(national.string() + " missing");
            dir =
                fs::temp_directory_path() / ("velamar-bench-window-" + std::to_string(::getpid()));
            fs::create_directories(dir / "db");
            fs::copy_file(data / "config.xml", dir / "config.xml",
                          fs::copy_options::overwrite_existing);
            TVelaDataMod dm(dir.string(), resources);
            for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next())
                if (dm.GetAnioAsInt(-1) == 2012 && dm.GetTipo(-1) == "FOP")
                    key = static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
            if (key < 0) throw std::runtime_error("no 2012 presidential election in the catalogue");
            table = dm.GetNombreTabla(key);
            fs::create_symlink(fs::absolute(national), dir / "db" / table);
            ok = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "national folder not made (%s): run quenara --national DIR\n",
                         e.what());
        }
    }
    ~TNationalFolder() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

TNationalFolder& Folder() {
    static TNationalFolder f;
    return f;
}

qint64 ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Notes the first paint of the table's viewport.
class TPaintSpy : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return false;
    }
};

std::unique_ptr<TInfoTableForm> OpenWindow(TVelaDataMod& dm, TNationalFolder& f) {
    auto form = std::make_unique<TInfoTableForm>(dm, nullptr, VelaMapaFrameFactory());
    form->resize(1600, 900);
    TPaintSpy spy;
    form->Ui().ResDataTree->viewport()->installEventFilter(&spy);
    form->InitializeMe(f.table, dm.GetIndexFields(f.key), f.key, QStringLiteral("Nacional"));
    form->SelectAsActiveResults();
    form->show();
    while (!spy.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    form->Ui().ResDataTree->viewport()->removeEventFilter(&spy);
    return form;
}

void BM_OpenDatasetAndServer(benchmark::State& state) {
    TNationalFolder& f = Folder();
    if (!f.ok) return state.SkipWithError("no national file");
    for (auto _ : state) {
        state.PauseTiming();
        auto dm = std::make_unique<TVelaDataMod>(f.dir.string(), f.resources);
        state.ResumeTiming();
        TSuperClientDataSet* ds = dm->GetClientDataSet(f.table);
        auto server = std::make_unique<TOvdaResultadosServer>();
        server->SetColumnasList(&dm->colListGlobalDefs);
        server->SetSourceDataSet(ds);
        server->SetActive(true);
        server->SetResultadosGroup(dm->GetGrupo(f.key));
        benchmark::DoNotOptimize(server->RecordCount());
        state.PauseTiming();
        server.reset(); // freed outside the timing, as the window is
        dm.reset();
        state.ResumeTiming();
    }
}

void BM_OpenWindow(benchmark::State& state) {
    TNationalFolder& f = Folder();
    if (!f.ok) return state.SkipWithError("no national file");
    for (auto _ : state) {
        state.PauseTiming();
        auto dm = std::make_unique<TVelaDataMod>(f.dir.string(), f.resources);
        state.ResumeTiming();
        auto form = OpenWindow(*dm, f);
        state.PauseTiming();
        form.reset();
        dm.reset();
        state.ResumeTiming();
    }
}

// The walk to its end, timed by the gaps between ticks of a 1-ms timer.
void BM_WalkEventLoopPause(benchmark::State& state) {
    TNationalFolder& f = Folder();
    if (!f.ok) return state.SkipWithError("no national file");
    double maxPause = 0, maxPauseCpu = 0, walk = 0, median = 0, over50 = 0;
    size_t nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dm = std::make_unique<TVelaDataMod>(f.dir.string(), f.resources);
        auto form = OpenWindow(*dm, f);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        // Wall-clock gaps include the time other processes held the CPU;
        // the thread's own CPU time between ticks is the walk's share.
        qint64 last = 0, longest = 0, lastCpu = ThreadCpuNs(), longestCpu = 0;
        std::vector<qint64> gaps;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            gaps.push_back(now - last);
            last = now;
            const qint64 cpu = ThreadCpuNs();
            longestCpu = std::max(longestCpu, cpu - lastCpu);
            lastCpu = cpu;
        });
        probe.start();
        while (form->WalkRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        probe.stop();
        longest = std::max(longest, clock.nsecsElapsed() - last);
        walk = double(clock.nsecsElapsed()) / 1e6;
        maxPause = std::max(maxPause, double(longest) / 1e6);
        maxPauseCpu = std::max(maxPauseCpu, double(longestCpu) / 1e6);
        // The machine's other work shows as a few long gaps; the median is
        // the walk's own slice.
        std::sort(gaps.begin(), gaps.end());
        median = gaps.empty() ? 0 : double(gaps[gaps.size() / 2]) / 1e6;
        over50 = double(
            std::count_if(gaps.begin(), gaps.end(), [](qint64 g) { return g > 50'000'000; }));
        state.PauseTiming();
        nodes = 0;
        std::function<void(TResultadosNode&)> count = [&](TResultadosNode& x) {
            ++nodes;
            for (int i = 0; i < x.Count(); ++i)
                count(x.Child(i));
        };
        count(*form->Ui().ResDataTree->StateRootNode());
        form.reset();
        dm.reset();
        state.ResumeTiming();
    }
    state.counters["max_pause_ms"] = maxPause;
    state.counters["median_pause_ms"] = median;
    state.counters["max_pause_cpu_ms"] = maxPauseCpu;
    state.counters["pauses_over_50ms"] = over50;
    state.counters["walk_ms"] = walk;
    state.counters["nodes"] = double(nodes);
}

} // namespace

BENCHMARK(BM_OpenDatasetAndServer)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();
// Its figures are maxima of one walk: not repeated into medians.
BENCHMARK(BM_WalkEventLoopPause)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime();

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return RunWithRatios(argc, argv, {{"BM_OpenWindow", "BM_OpenDatasetAndServer", 1.3}}, 5);
}
