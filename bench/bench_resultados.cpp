// Every sum of every group at every level, as a fully expanded results table
// reads them. Data: 170,000 polling stations, 4 grouping keys and 60 vote
// fields (57 parties, a common candidacy of two of them, unregistered
// candidates, null votes); 199,000 groups over the five levels (state,
// district, municipality, section, polling station), 63 values each.
//
// Each side computes the sums of all five levels and reads, for every group,
// its 63 values in one order: the 60 vote fields, the total ("VotTot"), the
// valid votes (all but "Nulos") and the common candidacy with its members;
// and it reads the group's keys.
// - the results server, opened (second cursor, column binding, "MainIndex",
//   sums) and then walked in index order, reading at each group's first row
//   through the aggregate pointers the table's cell painter uses;
// - the same walk over an open server reading through those pointers, and
//   reading by column (TOvdaColumnReader: each column's aggregates looked up
//   by name once, a value read by the column's place), as the table's model
//   does;
// - SQLite: one GROUP BY query per level over an in-memory table already
//   loaded, reading every column of every result row;
// - DuckDB (its Node package, installed by `scripts/deps.sh bench` into
//   VELAMAR_DUCKDB_DIR): the same queries over a table loaded from a CSV file
//   of the same rows, one thread and its default threads, reading every
//   value of every result chunk; its own process times each run.
// Times: the processor time of this thread for the server and SQLite, of
// the DuckDB process with one thread (steady while the machine is shared),
// and the time that passed for DuckDB with its default threads (its point).
// Reading by column against reading by pointer is timed in pairs, a pass of
// each back to back, and reported as the median of the pairs' ratios.
// Every side's checksum takes, per level, the number of groups, and the sums
// of the values, of the values by their position and of the values by
// position and by a weight of the group's keys: a value read wrong, from the
// wrong column or from the wrong group changes it.
#include "BenchRatio.h"
#include "results/ResultadosServer.h"

#include <sqlite3.h>

#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 170000;
constexpr int kVotes = 60;
constexpr int kLevels = 5;
constexpr int kValues = kVotes + 3; // per group
const char* const kKeys[] = {"Distrito", "Municipio", "Seccion", "CveCasilla"};
const char* const kComparison = "every sum of every group at every level";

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
    cols.AddOvdaColumn("VotosValidos", "VotVal", tcSumatoria, {});
    list.CreateCandComSumItems();
    return list;
}

// The figures every side's checksum is made of. Values are whole numbers far
// below 2^53, so the sums are exact in either integer or floating point.
struct TReadSums {
    int64_t Groups[kLevels] = {};
    int64_t Sum = 0, ByPosition = 0, ByGroup = 0;
    // The weight of a group: its keys' sum, folded.
    static int64_t Weight(int64_t keySum) { return 1 + keySum % 997; }
    void Add(int64_t v, int position, int64_t weight) {
        Sum += v;
        ByPosition += v * position;
        ByGroup += v * position * weight;
    }
    uint64_t Checksum() const {
        TChecksum c;
        for (int64_t g : Groups)
            c.Add(static_cast<uint64_t>(g));
        for (int64_t s : {Sum, ByPosition, ByGroup})
            c.Add(static_cast<uint64_t>(s));
        return c.Value();
    }
};

// The server's columns in the order every side reads them.
std::vector<const TOvdaColumnasItem*> ValueColumns() {
    std::vector<const TOvdaColumnasItem*> out;
    TOvdaColumnas& cols = List().OvdaColumnas();
    for (int i = 0; i < cols.Count(); ++i)
        if (!cols.GetColumnas(i).EsAgregado()) out.push_back(&cols.GetColumnas(i));
    if (out.size() != kValues) throw std::logic_error("the list has another number of values");
    return out;
}

// Walks the server in index order and reads, at the first row of each group
// of each level, the group's values with read(level, position).
template <class TRead>
TReadSums ReadEveryGroup(TOvdaResultadosServer& server, const TRead& read) {
    TReadSums sums;
    TField* keys[4];
    for (int k = 0; k < 4; ++k)
        keys[k] = &server.FieldByName(kKeys[k]);
    int64_t last[4] = {}, current[4];
    bool first = true;
    for (server.First(); !server.Eof(); server.Next()) {
        int changed = 0; // the first key that differs from the previous row
        for (int k = 0; k < 4; ++k)
            current[k] = keys[k]->AsInteger();
        while (!first && changed < 4 && current[changed] == last[changed])
            ++changed;
        const int from = first ? 0 : changed + 1;
        int64_t keySum = 0;
        for (int k = 0; k < from; ++k)
            keySum += current[k];
        for (int level = from; level < kLevels; ++level) {
            const int64_t weight = TReadSums::Weight(keySum); // of the keys above level
            ++sums.Groups[level];
            for (int c = 0; c < kValues; ++c)
                sums.Add(static_cast<int64_t>(read(level, c)), c + 1, weight);
            if (level < 4) keySum += current[level];
        }
        std::copy(current, current + 4, last);
        first = false;
    }
    return sums;
}

// The aggregates of every value at every level, looked up once.
std::vector<std::vector<TAggregate*>> Pointers(const TOvdaResultadosServer& server) {
    std::vector<std::vector<TAggregate*>> out(kLevels);
    for (int level = 0; level < kLevels; ++level)
        for (const TOvdaColumnasItem* c : ValueColumns()) {
            TAggregate* a = c->EsSumatoria() || c->Tipo() == tcSumatoriaMiembros
                                ? server.GetGroupAggregates(c->FieldName(), level)
                                : server.GetAggregates(c->FieldName(), level);
            if (!a) throw std::logic_error("no aggregate for " + c->FieldName());
            out[static_cast<size_t>(level)].push_back(a);
        }
    return out;
}

TReadSums ReadByPointer(TOvdaResultadosServer& server) {
    const auto aggregates = Pointers(server);
    return ReadEveryGroup(server, [&](int level, int c) {
        const TValue v = aggregates[static_cast<size_t>(level)][static_cast<size_t>(c)]->Value();
        return v.IsNull() ? 0.0 : v.AsFloat();
    });
}

// As the table's model reads a cell: by the column's place, through a reader
// that looks each column's aggregates up by name once (here, in every pass).
TReadSums ReadByColumn(TOvdaResultadosServer& server) {
    TOvdaColumnReader columns;
    columns.SetColumns(&server, ValueColumns());
    return ReadEveryGroup(server, [&](int level, int c) {
        const double v = columns.Value(static_cast<size_t>(c), level);
        return std::isnan(v) ? 0.0 : v;
    });
}

void OpenServer(TOvdaResultadosServer& server) {
    server.SetColumnasList(&List());
    server.SetSourceDataSet(&Source());
    server.Open();
    if (server.AggregateCount() != kLevels * kValues)
        throw std::logic_error("wrong aggregate count");
}

double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs fn and gives its processor time.
template <class TFn>
double Timed(const TFn& fn) {
    const double start = ThreadSeconds();
    fn();
    return ThreadSeconds() - start;
}

void BM_ServerOpenAndRead(benchmark::State& state) {
    Source();
    TReadSums sums;
    for (auto _ : state)
        state.SetIterationTime(Timed([&] {
            TOvdaResultadosServer server;
            OpenServer(server);
            sums = ReadByPointer(server);
        }));
    ReportChecksum(__func__, kComparison, sums.Checksum());
}

TOvdaResultadosServer& OpenedServer() {
    static TOvdaResultadosServer server;
    if (!server.Active()) OpenServer(server);
    return server;
}

// A pass through the pointers and a pass by column back to back, the first
// of a pair alternating.
void BM_ServerReadByColumnAgainstPointer(benchmark::State& state) {
    TOvdaResultadosServer& server = OpenedServer();
    TReadSums byPointer, byColumn;
    std::vector<double> ratios;
    for (auto _ : state) {
        double pointer = 0, column = 0;
        if (ratios.size() % 2) pointer = Timed([&] { byPointer = ReadByPointer(server); });
        column = Timed([&] { byColumn = ReadByColumn(server); });
        if (ratios.size() % 2 == 0) pointer = Timed([&] { byPointer = ReadByPointer(server); });
        state.SetIterationTime(column);
        ratios.push_back(column / pointer);
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    ReportChecksum("BM_ServerReadByPointer", kComparison, byPointer.Checksum());
    ReportChecksum("BM_ServerReadByColumn", kComparison, byColumn.Checksum());
}

// The sums of one level in the order the server reads its values.
std::string LevelQuery(int level) {
    std::string keys, sums, votTot, votVal;
    for (int k = 0; k < level; ++k)
        keys += (k ? ", " : "") + std::string(kKeys[k]);
    for (int v = 0; v < kVotes; ++v) {
        const std::string s = "SUM(" + VoteName(v) + ")";
        sums += (v ? ", " : "") + s;
        votTot += (v ? " + " : "") + s;
        if (VoteName(v) != "Nulos") votVal += (v ? " + " : "") + s;
    }
    std::string q = "SELECT " + (keys.empty() ? "" : keys + ", ") + sums + ", " + votTot + ", " +
                    votVal + ", SUM(CC_P1_P2 + P1 + P2) FROM r";
    if (!keys.empty()) q += " GROUP BY " + keys;
    return q;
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
        const TRowStore& rows = *Source().Store();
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
};

void BM_SqliteGroupBySums(benchmark::State& state) {
    static TSqlite db;
    std::vector<std::string> queries;
    for (int l = 0; l < kLevels; ++l)
        queries.push_back(LevelQuery(l));
    TReadSums sums;
    for (auto _ : state) {
        sums = {};
        const double start = ThreadSeconds();
        for (int level = 0; level < kLevels; ++level) {
            sqlite3_stmt* st;
            sqlite3_prepare_v2(db.Db, queries[static_cast<size_t>(level)].c_str(), -1, &st,
                               nullptr);
            while (sqlite3_step(st) == SQLITE_ROW) {
                int64_t keySum = 0;
                for (int k = 0; k < level; ++k)
                    keySum += sqlite3_column_int64(st, k);
                const int64_t weight = TReadSums::Weight(keySum);
                for (int c = 0; c < kValues; ++c)
                    sums.Add(static_cast<int64_t>(sqlite3_column_double(st, level + c)), c + 1,
                             weight);
                ++sums.Groups[level];
            }
            sqlite3_finalize(st);
        }
        state.SetIterationTime(ThreadSeconds() - start);
    }
    ReportChecksum(__func__, kComparison, sums.Checksum());
}

// The DuckDB side: a Node process that holds the table and answers "run".
class TDuckDbPeer {
public:
    std::string Error, Version;

    explicit TDuckDbPeer(const std::string& threads) {
        const std::string folder = Env("VELAMAR_DUCKDB_DIR", VELAMAR_DUCKDB_DIR);
        if (!fs::exists(fs::path(folder) / "node_modules" / "@duckdb" / "node-api")) {
            Error = "DuckDB's Node package is not in " + folder +
                    " (scripts/deps.sh bench installs it where npm is there)";
            return;
        }
        const std::string csv = Csv();
        int toPeer[2], fromPeer[2];
        if (pipe(toPeer) != 0 || pipe(fromPeer) != 0) {
            Error = "no pipe";
            return;
        }
        FPid = fork();
        if (FPid == 0) {
            dup2(toPeer[0], 0);
            dup2(fromPeer[1], 1);
            for (int fd : {toPeer[0], toPeer[1], fromPeer[0], fromPeer[1]})
                close(fd);
            execlp("node", "node", VELAMAR_DUCKDB_PEER, folder.c_str(), csv.c_str(),
                   threads.c_str(), static_cast<char*>(nullptr));
            std::fprintf(stderr, "node could not be started\n");
            _exit(127);
        }
        close(toPeer[0]);
        close(fromPeer[1]);
        FTo = fdopen(toPeer[1], "w");
        FFrom = fdopen(fromPeer[0], "r");
        std::istringstream ready(Line());
        std::string word, threadsSet;
        ready >> word >> Version >> threadsSet;
        if (word != "ready") Error = "the DuckDB peer did not start (is node installed?)";
        Version += " (" + threadsSet + " threads)";
    }
    ~TDuckDbPeer() {
        if (FTo) std::fclose(FTo);
        if (FFrom) std::fclose(FFrom);
        if (FPid > 0) waitpid(FPid, nullptr, 0);
    }
    // One run: its seconds, and what it read.
    double Run(TReadSums& sums) {
        std::fputs("run\n", FTo);
        std::fflush(FTo);
        std::istringstream answer(Line());
        double seconds = -1;
        answer >> seconds;
        for (int64_t& g : sums.Groups)
            answer >> g;
        double sum = 0, byPosition = 0, byGroup = 0;
        answer >> sum >> byPosition >> byGroup;
        sums.Sum = static_cast<int64_t>(sum);
        sums.ByPosition = static_cast<int64_t>(byPosition);
        sums.ByGroup = static_cast<int64_t>(byGroup);
        return answer ? seconds : -1;
    }

private:
    pid_t FPid = -1;
    FILE* FTo = nullptr;
    FILE* FFrom = nullptr;

    static std::string Env(const char* name, const char* fallback) {
        const char* v = std::getenv(name);
        return v && *v ? v : fallback;
    }
    std::string Line() {
        std::string line;
        for (int ch; (ch = std::fgetc(FFrom)) != EOF && ch != '\n';)
            line += static_cast<char>(ch);
        return line;
    }
    // The rows as the dataset holds them, written once per process.
    static std::string Csv() {
        static const std::string path = [] {
            const fs::path p = fs::temp_directory_path() /
                               ("velamar-bench-rows-" + std::to_string(getpid()) + ".csv");
            std::ofstream out(p);
            for (int i = 0; i < 4 + kVotes; ++i)
                out << (i ? "," : "") << (i < 4 ? kKeys[i] : VoteName(i - 4));
            out << '\n';
            const TRowStore& rows = *Source().Store();
            for (int32_t r = 0; r < rows.SlotCount(); ++r)
                for (int c = 0; c < 4 + kVotes; ++c)
                    out << rows.Column(c).Int(static_cast<size_t>(r))
                        << (c + 1 < 4 + kVotes ? ',' : '\n');
            std::atexit([] {
                std::error_code ignored;
                fs::remove(fs::temp_directory_path() /
                               ("velamar-bench-rows-" + std::to_string(getpid()) + ".csv"),
                           ignored);
            });
            return p.string();
        }();
        return path;
    }
};

void DuckDbCase(benchmark::State& state, TDuckDbPeer& peer, const char* side) {
    if (!peer.Error.empty()) return state.SkipWithError(peer.Error.c_str());
    TReadSums sums;
    for (auto _ : state) {
        sums = {};
        const double seconds = peer.Run(sums);
        if (seconds < 0) return state.SkipWithError("the DuckDB peer failed");
        state.SetIterationTime(seconds);
    }
    state.SetLabel("DuckDB " + peer.Version);
    ReportChecksum(side, kComparison, sums.Checksum());
}

void BM_DuckDbGroupBySums1Thread(benchmark::State& state) {
    static TDuckDbPeer peer("1");
    DuckDbCase(state, peer, __func__);
}

void BM_DuckDbGroupBySums(benchmark::State& state) {
    static TDuckDbPeer peer("default");
    DuckDbCase(state, peer, __func__);
}

} // namespace

BENCHMARK(BM_ServerOpenAndRead)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ServerReadByColumnAgainstPointer)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15)
    ->UseManualTime();
BENCHMARK(BM_SqliteGroupBySums)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DuckDbGroupBySums1Thread)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DuckDbGroupBySums)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) {
    // Keep freed memory in the process so that neither side pays fresh page faults.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    signal(SIGPIPE, SIG_IGN); // a peer that died is reported, not fatal
    return RunWithRatios(argc, argv,
                         {{"BM_ServerOpenAndRead", "BM_SqliteGroupBySums", 0.08},
                          {"BM_ServerOpenAndRead", "BM_DuckDbGroupBySums1Thread", 0.3},
                          {"BM_ServerOpenAndRead", "BM_DuckDbGroupBySums", 0},
                          {"BM_ServerReadByColumnAgainstPointer", "", 1.1}},
                         3);
}
