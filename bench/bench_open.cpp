// Opening an election end to end at national scale: the catalogue and the
// column descriptors (a data module), the results container (inflate, checksum,
// datapacket load) and the results server ready with every sum, against a
// plain zlib inflate of the same datapacket and a bare pugixml parse of its
// rows in XML form (the national file holds a binary datapacket) in the same run. Also the heap
// that the opened election holds, against the bytes of its values as plain 32-bit columns.
//
// What each side does: the election decodes every value of every row into
// its columns and sums every level the server keeps; the baseline inflates
// the packet and parses the XML rows, converting every attribute of every
// row to a number as the load converts every value. The sums are the
// election's own extra work. Checksums: every numeric cell of every row, in
// row and field order, from the opened election's rows (taken after the
// timed runs) and from the baseline's parsed attributes.
//
// Data: the file `quenara --national DIR` writes (NACIONAL2012.cds, about
// 170,000 polling stations); set VELAMAR_NATIONAL_DIR to that folder and
// VELAMAR_DATA_DIR to a data folder (config.xml, resources/), by default the
// build's bin folder. The national file stands in for the presidential
// election of 2012 in a copy of that catalogue.
#include "BenchRatio.h"
#include "datamodule/VelaDataModule.h"
#ifdef VELAMAR_BENCH_TREE
#include "presentation/ResultadosModel.h"
#endif

#include <pugixml.hpp>
#include <zlib.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

struct TOpenData {
    std::string Dir; // data folder: the catalogue and db/ with the national file
    TVelaDataMod::TResourceReader Resources;
    int Key = -1;
    std::string Packet;   // the national datapacket as the container holds it
    std::string Deflated; // the same, compressed by plain zlib
    std::string Xml;      // the same rows as an XML datapacket
    // Field number by name, -1 for fields without a number (texts, blobs).
    std::unordered_map<std::string, int> Numeric;
    bool Ok = false;

    TOpenData() {
        const std::string national = Env("VELAMAR_NATIONAL_DIR", "national") + "/NACIONAL2012.cds";
        const std::string data = Env("VELAMAR_DATA_DIR", VELAMAR_BIN_DIR);
        try {
            Dir = (fs::temp_directory_path() / ("velamar-bench-open-" + std::to_string(getpid())))
                      .string();
            fs::create_directories(Dir + "/db");
            fs::copy_file(data + "/config.xml", Dir + "/config.xml",
                          fs::copy_options::overwrite_existing);
            // The table opens without the map's built-in layers.
            const auto folder = TVelaDataMod::FolderReader(data + "/resources");
            Resources = [folder](const std::string& name) -> std::optional<std::string> {
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lay") == 0)
                    return std::nullopt;
                return folder(name);
            };
            TVelaDataMod dm(Dir, Resources);
            for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next())
                if (dm.cdsTablesIndex.FieldByName("NombreTabla").AsString() == "PRES2012.cds")
                    Key = static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
            if (Key < 0) throw Exception("the catalogue has no PRES2012.cds");
            fs::create_symlink(fs::absolute(national), Dir + "/db/PRES2012.cds");

            TMemoryStream bytes;
            bytes.LoadFromFile(national);
            Packet = PacketOf(bytes.Bytes());
            TClientDataSet rows;
            rows.SetData(Packet);
            Xml = rows.Data(dfXML);
            for (int c = 0; c < rows.Store()->ColumnCount(); ++c) {
                const TStorageKind kind = rows.Store()->Column(c).Kind;
                Numeric[rows.Store()->Defs()[static_cast<size_t>(c)].Name] =
                    kind == TStorageKind::skInt || kind == TStorageKind::skFloat ? c : -1;
            }
            uLongf size = compressBound(static_cast<uLong>(Packet.size()));
            Deflated.resize(size);
            compress2(reinterpret_cast<Bytef*>(Deflated.data()), &size,
                      reinterpret_cast<const Bytef*>(Packet.data()),
                      static_cast<uLong>(Packet.size()), Z_DEFAULT_COMPRESSION);
            Deflated.resize(size);
            Ok = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "national file not read (%s): run quenara --national DIR\n",
                         e.what());
        }
    }
    ~TOpenData() {
        std::error_code ec;
        if (!Dir.empty()) fs::remove_all(Dir, ec);
    }
    // The datapacket inside a container, read the way the dataset reads it.
    static std::string PacketOf(const std::string& file) {
        TReadOnlyMemoryStream in(file.data(), static_cast<int64_t>(file.size()));
        TSuperClientDataSet header; // reads the container's own block
        TSmartFilter container(in, fmRead, TSmartFilter::MakeSignature("SCDS"), "", zcNone,
                               [&header](TSmartFilter&, TStream& s) { header.ReadUserData(s); });
        std::string packet(static_cast<size_t>(container.ReadInteger()), '\0');
        container.ReadBuffer(packet.data(), static_cast<int64_t>(packet.size()));
        return packet;
    }
};

TOpenData& Data() {
    static TOpenData d;
    return d;
}

// What an open election holds: the data module, its cached dataset and the server.
struct TOpened {
    TVelaDataMod Module;
    TOvdaResultadosServer Server;
    explicit TOpened(const TOpenData& d) : Module(d.Dir, d.Resources) {
        TSuperClientDataSet* source = Module.GetClientDataSet(Module.GetNombreTabla(d.Key));
        Server.SetColumnasList(&Module.colListGlobalDefs);
        Server.SetSourceDataSet(source);
        Server.Open();
        Module.SetActiveResultsKey(d.Key);
    }
};

// Every numeric cell of the rows, in row and field order (nulls left out).
uint64_t CellsChecksum(const TRowStore& st) {
    TChecksum sum;
    for (int32_t r = 0; r < st.SlotCount(); ++r)
        for (int c = 0; c < st.ColumnCount(); ++c) {
            const TColumn& col = st.Column(c);
            const auto row = static_cast<size_t>(r);
            if (col.Nulls[row]) continue;
            if (col.Kind == TStorageKind::skInt)
                sum.Add(static_cast<uint64_t>(col.Int(row)));
            else if (col.Kind == TStorageKind::skFloat)
                sum.AddDouble(col.Floats[row]);
        }
    return sum.Value();
}

void BM_OpenElection(benchmark::State& state) {
    TOpenData& d = Data();
    if (!d.Ok) return state.SkipWithError("no national file");
    uint64_t sum = 0;
    for (auto _ : state) {
        TOpened opened(d);
        benchmark::DoNotOptimize(opened.Server.RecordCount());
        state.PauseTiming();
        sum = CellsChecksum(*opened.Server.Store());
        state.ResumeTiming();
    }
    ReportChecksum(__func__, "every numeric cell", sum);
}

void BM_InflateAndParse(benchmark::State& state) {
    TOpenData& d = Data();
    if (!d.Ok) return state.SkipWithError("no national file");
    std::string text(d.Packet.size(), '\0');
    uint64_t sum = 0;
    for (auto _ : state) {
        uLongf size = static_cast<uLongf>(text.size());
        if (uncompress(reinterpret_cast<Bytef*>(text.data()), &size,
                       reinterpret_cast<const Bytef*>(d.Deflated.data()),
                       static_cast<uLong>(d.Deflated.size())) != Z_OK)
            return state.SkipWithError("inflate failed");
        pugi::xml_document doc;
        if (!doc.load_buffer(d.Xml.data(), d.Xml.size()))
            return state.SkipWithError("parse failed");
        TChecksum cells;
        for (pugi::xml_node row : doc.child("DATAPACKET").child("ROWDATA").children("ROW"))
            for (pugi::xml_attribute a : row.attributes()) {
                const auto field = d.Numeric.find(a.name());
                if (field == d.Numeric.end() || field->second < 0) continue;
                const double v = a.as_double();
                const auto whole = static_cast<int64_t>(v);
                // Integers as integers (exact past 2^53 too), others as the load keeps them.
                if (static_cast<double>(whole) == v)
                    cells.Add(static_cast<uint64_t>(a.as_llong()));
                else
                    cells.AddDouble(v);
            }
        sum = cells.Value();
    }
    ReportChecksum(__func__, "every numeric cell", sum);
}

// Resident memory of the process, from /proc, once the freed pages went
// back to the system (main keeps them otherwise).
double ResidentMB() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

double HeapInUse() {
    return static_cast<double>(mallinfo2().uordblks);
}

// The heap an opened election holds against its values as plain 32-bit
// columns (every field that is not text, blob or nested, one cell per row),
// with what the dataset alone takes, and the process's resident memory
// before and after (run it alone for a fresh process). With the program's
// windows built, the results table's model with its first level is held too.
void BM_OpenedElectionMemory(benchmark::State& state) {
    TOpenData& d = Data();
    if (!d.Ok) return state.SkipWithError("no national file");
    double held = 0, dataset = 0, plain = 0, rssBefore = 0, rssAfter = 0;
    for (auto _ : state) {
        rssBefore = ResidentMB();
        const double before = HeapInUse();
        TVelaDataMod module(d.Dir, d.Resources);
        TSuperClientDataSet* source = module.GetClientDataSet(module.GetNombreTabla(d.Key));
        dataset = HeapInUse() - before;
        TOvdaResultadosServer server;
        server.SetColumnasList(&module.colListGlobalDefs);
        server.SetSourceDataSet(source);
        server.Open();
        module.SetActiveResultsKey(d.Key);
#ifdef VELAMAR_BENCH_TREE
        TOvdaResultadosModel tree;
        tree.SetResultadosDataSource(&server);
        tree.SetActive(true);
        benchmark::DoNotOptimize(tree.rowCount(tree.index(0, 0)));
#endif
        held = HeapInUse() - before;
        rssAfter = ResidentMB();
        const TRowStore& st = *server.Store();
        int columns = 0;
        for (int c = 0; c < st.ColumnCount(); ++c)
            columns += st.Column(c).Kind == TStorageKind::skInt ||
                       st.Column(c).Kind == TStorageKind::skFloat;
        plain = 4.0 * columns * st.LiveCount();
    }
    state.counters["held_MB"] = held / 1e6;
    state.counters["dataset_MB"] = dataset / 1e6;
    state.counters["plain32_MB"] = plain / 1e6;
    state.counters["held_per_plain32"] = plain > 0 ? held / plain : 0;
    state.counters["rss_before_MB"] = rssBefore;
    state.counters["rss_after_MB"] = rssAfter;
}

} // namespace

BENCHMARK(BM_OpenElection)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_InflateAndParse)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_OpenedElectionMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    // Keep freed memory in the process so that neither side pays fresh page faults.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    return RunWithRatios(argc, argv, {{"BM_OpenElection", "BM_InflateAndParse", 1.5}});
}
