// Datapacket loading against a bare pugixml parse of the same text, and an
// index build with grouping levels and maintained sums against that load.
// Data: a national-scale results file, 170,000 polling stations of 40
// integer fields (4 grouping keys, 36 vote counts).
// - Loading: the dataset loads the packet and then reads every cell of every
//   row; the baselines parse the same text with pugixml (building its tree,
//   or in place without decoding) and then read every attribute of every row
//   as an integer. Both checksum the values in row and field order.
// - The index build is a budget, not a peer: building "MainIndex" with 200
//   sums over four levels (all of them computed) should cost less than the
//   load it follows.
#include "BenchRatio.h"
#include "storage/DataSet.h"

#include <pugixml.hpp>

#include <malloc.h>

#include <cstdio>
#include <ctime>
#include <random>

namespace {

constexpr int kRows = 170000;
constexpr int kVotes = 36;
const char* const kKeys[] = {"DISTRITO", "MUNICIPIO", "SECCION", "CVECASILLA"};

std::string FieldName(int i) {
    if (i < 4) return kKeys[i];
    char b[8];
    std::snprintf(b, sizeof b, "P%d", i - 3);
    return b;
}

const std::string& Packet() {
    static const std::string packet = [] {
        TClientDataSet ds;
        for (int i = 0; i < 4 + kVotes; ++i)
            ds.AddFieldDef(FieldName(i), TFieldType::ftInteger);
        ds.CreateDataSet();
        ds.Store()->Reserve(kRows);
        std::mt19937 rng(1977);
        auto& st = *ds.Store();
        int row = 0;
        for (int d = 1; row < kRows; ++d)
            for (int m = 1; m <= 30 && row < kRows; ++m)
                for (int s = 1; s <= 40 && row < kRows; ++s)
                    for (int c = 0; c < 6 && row < kRows; ++c, ++row) {
                        int32_t r = st.AppendRow();
                        st.SetInt(0, r, d);
                        st.SetInt(1, r, m);
                        st.SetInt(2, r, d * 10000 + m * 100 + s);
                        st.SetInt(3, r, c * 64 + 1);
                        for (int v = 0; v < kVotes; ++v)
                            st.SetInt(4 + v, r, static_cast<int>(rng() % (v < 6 ? 400 : 10)));
                    }
        st.Touch();
        return ds.Data(dfXML);
    }();
    return packet;
}

struct TTiming {
    double Seconds = 0;
    int64_t Runs = 0;
    bool Warm = false;
    double Mean() const { return Runs ? Seconds / static_cast<double>(Runs) : 0; }
};
TTiming gPugi, gPugiMinimal, gLoad, gIndex;

// CPU time of this thread: the machine is shared, and wall time would charge
// the other processes' turns to whichever run they interrupt.
double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The first run of a side is not timed: the first run in the process pays
// for growing the heap that every later run reuses (with one or two runs per
// case on a loaded machine, that alone made the first case look 8x slower).
template <class Fn>
void Timed(TTiming& t, Fn fn) {
    if (!t.Warm) {
        fn();
        t.Warm = true;
    }
    double a = ThreadSeconds();
    fn();
    t.Seconds += ThreadSeconds() - a;
    ++t.Runs;
}

// Every attribute of every row of a parsed packet, as an integer.
uint64_t ReadRows(const pugi::xml_document& doc) {
    TChecksum sum;
    for (pugi::xml_node row : doc.child("DATAPACKET").child("ROWDATA").children("ROW"))
        for (pugi::xml_attribute a : row.attributes())
            sum.Add(static_cast<uint64_t>(a.as_llong()));
    return sum.Value();
}

void BM_PugixmlParse(benchmark::State& state) {
    const std::string& text = Packet();
    uint64_t sum = 0;
    for (auto _ : state) {
        Timed(gPugi, [&] {
            pugi::xml_document doc;
            if (!doc.load_buffer(text.data(), text.size())) state.SkipWithError("parse failed");
            sum = ReadRows(doc);
        });
    }
    ReportChecksum(__func__, "every cell", sum);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

// The strictest baseline: pugixml in place without entity decoding, as the
// loader parses (it decodes values itself, by field type).
void BM_PugixmlParseMinimalInPlace(benchmark::State& state) {
    const std::string& text = Packet();
    uint64_t sum = 0;
    for (auto _ : state) {
        Timed(gPugiMinimal, [&] {
            std::string copy = text;
            pugi::xml_document doc;
            if (!doc.load_buffer_inplace(copy.data(), copy.size(), pugi::parse_minimal,
                                         pugi::encoding_utf8))
                state.SkipWithError("parse failed");
            sum = ReadRows(doc);
        });
    }
    ReportChecksum(__func__, "every cell", sum);
}

void BM_LoadXmlDataPacket(benchmark::State& state) {
    const std::string& text = Packet();
    uint64_t sum = 0;
    for (auto _ : state) {
        int rows = 0;
        // Load, read and release, as the baselines parse, read and release their document.
        Timed(gLoad, [&] {
            TClientDataSet ds;
            ds.SetData(text);
            rows = ds.RecordCount();
            const TRowStore& st = *ds.Store();
            TChecksum cells;
            for (int32_t r = 0; r < st.SlotCount(); ++r)
                for (int c = 0; c < st.ColumnCount(); ++c)
                    cells.Add(static_cast<uint64_t>(st.Column(c).Int(static_cast<size_t>(r))));
            sum = cells.Value();
        });
        if (rows != kRows) state.SkipWithError("wrong row count");
    }
    ReportChecksum(__func__, "every cell", sum);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

void BM_IndexWithGroupedSums(benchmark::State& state) {
    TClientDataSet ds;
    ds.SetData(Packet());
    ds.AddIndex("MainIndex", "DISTRITO;MUNICIPIO;SECCION;CVECASILLA;", ixPrimary, "", "", 4);
    for (int f = 0; f < 4 + kVotes; ++f)
        for (int l = 0; l <= 4; ++l)
            ds.AddAggregate(FieldName(f) + "_" + std::to_string(l), "Sum(" + FieldName(f) + ")",
                            "MainIndex", l);
    for (auto _ : state) {
        ds.SetIndexName("");
        Timed(gIndex, [&] {
            ds.SetIndexName("MainIndex");
            benchmark::DoNotOptimize(ds.FindAggregate("P1_2")->Value());
        });
    }
}

} // namespace

BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PugixmlParseMinimalInPlace)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LoadXmlDataPacket)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_IndexWithGroupedSums)->Unit(benchmark::kMillisecond)->MinTime(2);

int main(int argc, char** argv) {
    // Keep freed memory in the process: otherwise whichever run maps fresh pages
    // pays the page faults, and the ratios measure the kernel, not the parsers.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    if (!TBenchChecksums::Instance().Check()) return 1;
    // Thread CPU time of each side (see Timed), in the common ratio form.
    auto ratio = [](const char* what, const TTiming& a, const TTiming& b, double limit) {
        if (!a.Runs || !b.Runs) return;
        std::printf("ratio %s = %.3f", what, a.Mean() / b.Mean());
        if (limit > 0) std::printf(" (at most %.2f)", limit);
        std::printf("\n");
    };
    ratio("BM_LoadXmlDataPacket / BM_PugixmlParse", gLoad, gPugi, 2.5);
    ratio("BM_LoadXmlDataPacket / BM_PugixmlParseMinimalInPlace", gLoad, gPugiMinimal, 0);
    ratio("BM_IndexWithGroupedSums / BM_LoadXmlDataPacket (budget)", gIndex, gLoad, 1.0);
    return 0;
}
