// An election summed into another district plan at national scale, against
// opening its results server, in the same run.
//
// What each side does, from the loaded national file (about 170,000 polling
// stations in 70,000 sections): the baseline opens a results server on it
// (the index over its keys and the sums of every field, total and candidacy
// group at every level) and reads the state's value of every active column;
// the subject sums the file's rows by section into the districts of another
// plan (every field, exactly) and opens a results server on the outcome, with
// the same sums at its levels, and reads the same values. The other plan
// numbers the sections' districts otherwise (consecutive sections in 300
// runs, unlike the file's own plan); the state's values are the same under
// any plan, so both sides checksum them.
//
// Data: the file `quenara --national DIR` writes; set VELAMAR_NATIONAL_DIR to
// that folder and VELAMAR_DATA_DIR to a data folder with resources/columnas.xml
// (by default the build's bin folder).
#include "BenchRatio.h"
#include "results/ColumnasFile.h"
#include "results/Reagregacion.h"
#include "results/ResultadosServer.h"
#include "storage/SuperClientDataSet.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

struct TData {
    TSuperClientDataSet Source;
    TOvdaColumnasList List;
    TPlanosSeccionales Planos;
    bool Ok = false;

    TData() {
        try {
            Source.LoadFromFile(Env("VELAMAR_NATIONAL_DIR", "national") + "/NACIONAL2012.cds");
            if (!Source.Active()) Source.Open();
            LoadColumnasListFromFile(List, Env("VELAMAR_DATA_DIR", VELAMAR_BIN_DIR) +
                                               "/resources/columnas.xml");
            List.CreateCandComSumItems();
            // The other plan: 300 districts of consecutive section numbers.
            const TRowStore& st = *Source.Store();
            int seccion = -1, municipio = -1, maxSeccion = 1;
            for (int c = 0; c < st.ColumnCount(); ++c) {
                const std::string& name = st.Defs()[static_cast<size_t>(c)].Name;
                if (name == "Seccion") seccion = c;
                if (name == "Municipio") municipio = c;
            }
            for (int32_t r = 0; r < st.SlotCount(); ++r)
                maxSeccion = std::max(maxSeccion, static_cast<int>(st.Column(seccion).Int(r)));
            for (int32_t r = 0; r < st.SlotCount(); ++r) {
                const int s = static_cast<int>(st.Column(seccion).Int(r));
                Planos.AddSeccion("OTRO", s, static_cast<int>(st.Column(municipio).Int(r)),
                                  1 + static_cast<int>(int64_t{s - 1} * 300 / maxSeccion));
            }
            Ok = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "national file not read (%s): run quenara --national DIR\n",
                         e.what());
        }
    }
};

TData& Data() {
    static TData d;
    return d;
}

// The state's value of every active column but the keys (the sums have no
// polling-station key), as the table's root row shows it.
uint64_t StateChecksum(TOvdaResultadosServer& server) {
    TChecksum sum;
    server.First();
    for (int i = 0; i < server.ActiveColumnsCount(); ++i)
        if (!server.ActiveColumns(i)->EsAgregado())
            sum.AddDouble(server.GetColumnAbsoluteValue(*server.ActiveColumns(i), 0));
    return sum.Value();
}

void BM_OpenResultsServer(benchmark::State& state) {
    TData& d = Data();
    if (!d.Ok) return state.SkipWithError("no national file");
    uint64_t sum = 0;
    for (auto _ : state) {
        TOvdaResultadosServer server;
        server.SetColumnasList(&d.List);
        server.SetSourceDataSet(&d.Source);
        server.Open();
        sum = StateChecksum(server);
    }
    ReportChecksum(__func__, "the state's value of every column", sum);
}

void BM_ReaggregateIntoAnotherPlan(benchmark::State& state) {
    TData& d = Data();
    if (!d.Ok) return state.SkipWithError("no national file");
    uint64_t sum = 0;
    size_t rows = 0;
    for (auto _ : state) {
        TReagregado r = Reagregar(d.Source, d.Planos, {"OTRO", "FED2005", 2012, {}});
        TOvdaResultadosServer server;
        server.SetColumnasList(&d.List);
        server.SetSourceDataSet(r.Datos.get());
        server.Open();
        sum = StateChecksum(server);
        rows = static_cast<size_t>(r.Datos->Store()->LiveCount());
    }
    state.counters["sections"] = static_cast<double>(rows);
    ReportChecksum(__func__, "the state's value of every column", sum);
}

BENCHMARK(BM_OpenResultsServer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaggregateIntoAnotherPlan)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunWithRatios(argc, argv,
                         {{"BM_ReaggregateIntoAnotherPlan", "BM_OpenResultsServer", 1.2}}, 5);
}
