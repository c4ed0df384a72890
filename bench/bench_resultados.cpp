// Opening a results server (second cursor, column binding, "MainIndex", every
// sum at every level) over a national-scale results file, against SQLite
// computing the same sums with GROUP BY on each prefix of the keys over an
// in-memory table that is already loaded. Data: 170,000 polling stations, 4
// grouping keys and 60 vote fields (57 parties, a common candidacy of two of
// them, unregistered candidates, null votes).
#include "BenchRatio.h"
#include "results/ResultadosServer.h"

#include <sqlite3.h>

#include <malloc.h>

#include <random>
#include <stdexcept>

namespace {

constexpr int kRows = 170000;
constexpr int kVotes = 60;
const char* const kKeys[] = {"Distrito", "Municipio", "Seccion", "CveCasilla"};

std::string VoteName(int v) {
    if (v == kVotes - 3) return "CC_P1_P2";
    if (v == kVotes - 2) return "NoReg";
    if (v == kVotes - 1) return "Nulos";
    return std::string("P").append(std::to_string(v + 1));
}

TClientDataSet& Source() {
    static TClientDataSet ds;
    if (ds.Active()) return ds;
    for (const char* k : kKeys)
        ds.AddFieldDef(k, TFieldType::ftInteger);
    for (int v = 0; v < kVotes; ++v)
        ds.AddFieldDef(VoteName(v), TFieldType::ftInteger);
    ds.CreateDataSet();
    auto& st = *ds.Store();
    st.Reserve(kRows);
    std::mt19937 rng(1977);
    // Stored in shuffled district order so that the index has real sorting to do.
    int row = 0;
    for (int d = 1; row < kRows; ++d)
        for (int m = 1; m <= 30 && row < kRows; ++m)
            for (int s = 1; s <= 40 && row < kRows; ++s)
                for (int c = 0; c < 6 && row < kRows; ++c, ++row) {
                    int32_t r = st.AppendRow();
                    st.SetInt(0, r, (d * 7919) % 997);
                    st.SetInt(1, r, m);
                    st.SetInt(2, r, d * 10000 + m * 100 + s);
                    st.SetInt(3, r, c == 5 ? 256 : c);
                    for (int v = 0; v < kVotes; ++v)
                        st.SetInt(4 + v, r, static_cast<int>(rng() % (v < 6 ? 400 : 10)));
                }
    st.Touch();
    ds.First();
    return ds;
}

TOvdaColumnasList& List() {
    static TOvdaColumnasList list;
    if (list.ColumnCount()) return list;
    TOvdaColumnas& cols = list.OvdaColumnas();
    cols.AddOvdaColumn("Distrito", tcLlave, {opAgrupar});
    cols.AddOvdaColumn("Municipio", tcLlave, {opAgrupar});
    cols.AddOvdaColumn("Seccion", tcLlave, {opAgrupar});
    cols.AddOvdaColumn("Casilla", "CveCasilla", tcLlave, {opAgrupar, opCasilla});
    for (int v = 0; v < kVotes; ++v) {
        const std::string name = VoteName(v);
        TTipoCampo tipo = name == "CC_P1_P2" ? tcCandidaturaComun
                          : name[0] == 'P'   ? tcPartido
                                             : tcNumerico;
        TOvdaColumnasItem& c = cols.AddOvdaColumn(name, tipo, {});
        c.SetGrouping(name == "Nulos" ? "VotTot" : "VotTot,VotVal");
        if (tipo == tcCandidaturaComun) c.SetMiembros("P1,P2");
    }
    cols.AddOvdaColumn("VotosTotales", "VotTot", tcSumatoria, {});
    list.CreateCandComSumItems();
    return list;
}

void BM_OpenResultadosServer(benchmark::State& state) {
    TClientDataSet& source = Source();
    TOvdaColumnasList& list = List();
    for (auto _ : state) {
        TOvdaResultadosServer server;
        server.SetColumnasList(&list);
        server.SetSourceDataSet(&source);
        server.Open();
        if (server.AggregateCount() != 5 * (kVotes + 3))
            state.SkipWithError("wrong aggregate count");
        benchmark::DoNotOptimize(
            server.GetColumnAbsoluteValue(*list.GetOvdaColumnasByName("VotosTotales"), 2));
    }
}

struct TSqlite {
    sqlite3* Db = nullptr;
    TSqlite() {
        if (sqlite3_open(":memory:", &Db) != SQLITE_OK) throw std::runtime_error("sqlite open");
        std::string create = "CREATE TABLE r (";
        for (int i = 0; i < 4 + kVotes; ++i)
            create += (i ? ", " : "") + Name(i) + " INTEGER";
        Exec(create + ")");
        Exec("BEGIN");
        std::string insert = "INSERT INTO r VALUES (";
        for (int i = 0; i < 4 + kVotes; ++i)
            insert += i ? ",?" : "?";
        sqlite3_stmt* st;
        sqlite3_prepare_v2(Db, (insert + ")").c_str(), -1, &st, nullptr);
        TClientDataSet& ds = Source();
        const TRowStore& rows = *ds.Store();
        for (int32_t r = 0; r < rows.SlotCount(); ++r) {
            for (int c = 0; c < 4 + kVotes; ++c)
                sqlite3_bind_int64(st, c + 1, rows.Column(c).Int(static_cast<size_t>(r)));
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        Exec("COMMIT");
    }
    ~TSqlite() { sqlite3_close(Db); }
    static std::string Name(int i) { return i < 4 ? kKeys[i] : VoteName(i - 4); }
    void Exec(const std::string& sql) {
        if (sqlite3_exec(Db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(Db));
    }
    // The server's sums at one level: every vote field, both totals, the candidacy group.
    std::string LevelQuery(int level) const {
        std::string keys, sums, votTot, votVal;
        for (int k = 0; k < level; ++k)
            keys += (k ? ", " : "") + Name(k);
        for (int v = 0; v < kVotes; ++v) {
            const std::string s = "SUM(" + VoteName(v) + ")";
            sums += ", " + s;
            votTot += (v ? " + " : "") + s;
            if (VoteName(v) != "Nulos") votVal += (v ? " + " : "") + s;
        }
        std::string q = "SELECT COUNT(*)" + (keys.empty() ? "" : ", " + keys) + sums + ", " +
                        votTot + ", " + votVal + ", SUM(CC_P1_P2 + P1 + P2) FROM r";
        if (!keys.empty()) q += " GROUP BY " + keys;
        return q;
    }
};

void BM_SqliteGroupBySums(benchmark::State& state) {
    static TSqlite db;
    std::vector<std::string> queries;
    for (int l = 0; l <= 4; ++l)
        queries.push_back(db.LevelQuery(l));
    for (auto _ : state) {
        int64_t groups = 0;
        for (const std::string& q : queries) {
            sqlite3_stmt* st;
            sqlite3_prepare_v2(db.Db, q.c_str(), -1, &st, nullptr);
            while (sqlite3_step(st) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_double(st, kVotes));
                ++groups;
            }
            sqlite3_finalize(st);
        }
        benchmark::DoNotOptimize(groups);
    }
}

} // namespace

BENCHMARK(BM_OpenResultadosServer)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SqliteGroupBySums)->Unit(benchmark::kMillisecond)->MinTime(2);

int main(int argc, char** argv) {
    // Keep freed memory in the process so that neither side pays fresh page faults.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    return RunWithRatios(argc, argv, {{"BM_OpenResultadosServer", "BM_SqliteGroupBySums", 0.05}});
}
