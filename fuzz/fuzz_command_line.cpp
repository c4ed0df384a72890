// Reads arbitrary lines as a velamar-data command and its arguments (RunCommandLine.h).
// Errors are fine; crashes, hangs, runaway
// allocations and broken round trips ("fault: ...") are not.
#include "RunCommandLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string outcome =
        fuzzrun::RunCommandLine(std::string(reinterpret_cast<const char*>(data), size));
    // For filling in a kept input's expected outcome: VELAMAR_FUZZ_OUTCOME=1 TARGET FILE
    if (std::getenv("VELAMAR_FUZZ_OUTCOME")) std::fprintf(stderr, "outcome\t%s\n", outcome.c_str());
    if (outcome.rfind("fault:", 0) == 0) std::abort();
    return 0;
}
