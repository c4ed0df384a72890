// Two tiny sides of one comparison for the checksum guard's test: both sum
// the same numbers, unless --wrong-side makes the baseline skip one of them.
#include "BenchRatio.h"

#include <cstring>
#include <numeric>
#include <vector>

namespace {

bool gWrongSide = false;

uint64_t SumOf(const std::vector<int>& values) {
    TChecksum c;
    c.Add(static_cast<uint64_t>(std::accumulate(values.begin(), values.end(), int64_t{0})));
    return c.Value();
}

void BM_Subject(benchmark::State& state) {
    const std::vector<int> values(1000, 3);
    uint64_t sum = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(sum = SumOf(values));
    ReportChecksum(__func__, "sum", sum);
}

void BM_Baseline(benchmark::State& state) {
    std::vector<int> values(1000, 3);
    if (gWrongSide) values.pop_back();
    uint64_t sum = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(sum = SumOf(values));
    ReportChecksum(__func__, "sum", sum);
}

} // namespace

BENCHMARK(BM_Subject)->Iterations(10);
BENCHMARK(BM_Baseline)->Iterations(10);

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], "--wrong-side") == 0)
            gWrongSide = true;
        else
            args.push_back(argv[i]);
    return RunWithRatios(static_cast<int>(args.size()), args.data(),
                         {{"BM_Subject", "BM_Baseline", 0}});
}
