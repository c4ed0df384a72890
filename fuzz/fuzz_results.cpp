// Reads arbitrary bytes as a column list and as a results file (RunResults.h).
// Errors are fine; crashes, hangs and runaway allocations are not.
#include "RunResults.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string outcome =
        fuzzrun::RunResults(std::string(reinterpret_cast<const char*>(data), size));
    // For filling in a kept input's expected outcome: VELAMAR_FUZZ_OUTCOME=1 TARGET FILE
    if (std::getenv("VELAMAR_FUZZ_OUTCOME")) std::fprintf(stderr, "outcome\t%s\n", outcome.c_str());
    return 0;
}
