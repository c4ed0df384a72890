// Runs the registered benchmarks and prints, after the usual table, the ratio
// of each measured case to its baseline run in the same process:
//   ratio <case> / <baseline> = r (at most <limit>), cpu r'
// where r compares wall time and r' CPU time (steadier on a shared machine).
// A case that times its subject and its baseline itself, in pairs, reports
// its own figure in a counter named "ratio"; it is listed with an empty
// baseline and printed as
//   ratio <case> (in pairs) = r (at most <limit>)
// The ratios are for people and notes, not a gate. The checksums are: every
// side of a comparison reports a checksum of what it read (ReportChecksum),
// and the run fails, naming the sides, when two sides of one comparison, or
// two runs of one side, disagree; then no ratio is printed, since it would
// compare different work.
#pragma once

#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct TBenchRatio {
    std::string subject, baseline;
    double limit; // 0: no stated limit
};

// What the sides of each comparison read, by comparison and case.
class TBenchChecksums {
public:
    static TBenchChecksums& Instance() {
        static TBenchChecksums sums;
        return sums;
    }
    void Report(const std::string& comparison, const std::string& side, uint64_t sum) {
        auto& sides = FSums[comparison];
        const auto [it, added] = sides.emplace(side, sum);
        if (!added && it->second != sum) FUnsteady[comparison + " / " + side] = sum;
    }
    // Prints each comparison's checksum, or the sides that differ; true when all agree.
    bool Check() const {
        bool ok = true;
        for (const auto& [side, sum] : FUnsteady) {
            std::fprintf(stderr, "checksum of %s changed between runs (now %016" PRIx64 ")\n",
                         side.c_str(), sum);
            ok = false;
        }
        for (const auto& [comparison, sides] : FSums) {
            bool same = true;
            for (const auto& [side, sum] : sides)
                same = same && sum == sides.begin()->second;
            if (same) {
                std::printf("checksum %s = %016" PRIx64 " (%zu sides agree)\n", comparison.c_str(),
                            sides.begin()->second, sides.size());
                continue;
            }
            ok = false;
            std::fprintf(stderr, "checksums differ in %s:\n", comparison.c_str());
            for (const auto& [side, sum] : sides)
                std::fprintf(stderr, "  %-40s %016" PRIx64 "\n", side.c_str(), sum);
        }
        return ok;
    }

private:
    std::map<std::string, std::map<std::string, uint64_t>> FSums;
    std::map<std::string, uint64_t> FUnsteady;
};

// Called by a case after its timed loop (side: its name, __func__) with a
// checksum of what it read; the cases of one comparison report under the
// same comparison name.
inline void ReportChecksum(const std::string& side, const std::string& comparison, uint64_t sum) {
    TBenchChecksums::Instance().Report(comparison, side, sum);
}

// A checksum of values read in order: each value moves the state, so a wrong,
// missing or misplaced value changes it.
class TChecksum {
public:
    void Add(uint64_t v) {
        FState ^= v + 0x9E3779B97F4A7C15ull + (FState << 6) + (FState >> 2);
        FState *= 0xBF58476D1CE4E5B9ull;
    }
    void AddDouble(double v) { Add(static_cast<uint64_t>(static_cast<int64_t>(v))); }
    uint64_t Value() const { return FState; }

private:
    uint64_t FState = 0x243F6A8885A308D3ull;
};

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
                FTimes[r.run_name.function_name] = r.GetAdjustedRealTime();
                FCpuTimes[r.run_name.function_name] = r.GetAdjustedCPUTime();
                if (const auto c = r.counters.find("ratio"); c != r.counters.end())
                    FPaired[r.run_name.function_name] = c->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios(const std::vector<TBenchRatio>& ratios) const {
        for (const TBenchRatio& q : ratios) {
            if (q.baseline.empty()) {
                const auto p = FPaired.find(q.subject);
                if (p == FPaired.end()) continue;
                std::printf("ratio %s (in pairs) = %.3f", q.subject.c_str(), p->second);
                if (q.limit > 0) std::printf(" (at most %.2f)", q.limit);
                std::printf("\n");
                continue;
            }
            const auto s = FTimes.find(q.subject), b = FTimes.find(q.baseline);
            if (s == FTimes.end() || b == FTimes.end() || b->second <= 0) continue;
            std::printf("ratio %s / %s = %.3f", q.subject.c_str(), q.baseline.c_str(),
                        s->second / b->second);
            if (q.limit > 0) std::printf(" (at most %.2f)", q.limit);
            const double cs = FCpuTimes.at(q.subject), cb = FCpuTimes.at(q.baseline);
            if (cb > 0) std::printf(", cpu %.3f", cs / cb);
            std::printf("\n");
        }
    }

private:
    std::map<std::string, double> FTimes, FCpuTimes, FPaired;
};

// repetitions > 0: unless the command line says how to repeat, every case
// runs that many times in random order with the others, and the ratios
// compare medians. On a shared machine runs that alternate between a case and
// its baseline meet the same load; one long run each does not.
// Returns the exit status: 1 when checksums differ.
inline int RunWithRatios(int argc, char** argv, const std::vector<TBenchRatio>& ratios,
                         int repetitions = 0) {
    std::vector<char*> args(argv, argv + argc);
    std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    bool chosen = false;
    for (int i = 1; i < argc; ++i)
        chosen = chosen || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (repetitions > 0 && !chosen)
        for (std::string* a : {&repeat, &interleave, &aggregates})
            args.push_back(a->data());
    args.push_back(nullptr);
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    if (!TBenchChecksums::Instance().Check()) {
        std::fprintf(stderr, "the sides read different values: no ratio compares equal work\n");
        return 1;
    }
    reporter.PrintRatios(ratios);
    return 0;
}
