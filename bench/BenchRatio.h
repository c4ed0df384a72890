// Runs the registered benchmarks and prints, after the usual table, the ratio
// of each measured case to its baseline run in the same process:
//   ratio <case> / <baseline> = r (at most <limit>), cpu r'
// where r compares wall time and r' CPU time (steadier on a shared machine).
// A case that times its subject and its baseline itself, in pairs, reports
// its own figure in a counter named "ratio"; it is listed with an empty
// baseline and printed as
//   ratio <case> (in pairs) = r (at most <limit>)
// The exit status stays 0; the figure is for people and notes, not a gate.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct TBenchRatio {
    std::string subject, baseline;
    double limit; // 0: no stated limit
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
    reporter.PrintRatios(ratios);
    benchmark::Shutdown();
    return 0;
}
