// Runs the registered benchmarks and prints, after the usual table, the ratio
// of each measured case to its baseline run in the same process:
//   ratio <case> / <baseline> = r (at most <limit>), cpu r'
// where r compares wall time and r' CPU time (steadier on a shared machine).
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
            }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios(const std::vector<TBenchRatio>& ratios) const {
        for (const TBenchRatio& q : ratios) {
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
    std::map<std::string, double> FTimes, FCpuTimes;
};

inline int RunWithRatios(int argc, char** argv, const std::vector<TBenchRatio>& ratios) {
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(ratios);
    benchmark::Shutdown();
    return 0;
}
