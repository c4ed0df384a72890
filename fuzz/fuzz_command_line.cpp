// Reads arbitrary lines as a velamar-data command and its arguments (RunCommandLine.h).
// Errors are fine; crashes, hangs, runaway
// allocations and broken round trips ("fault: ...") are not.
#include "RunCommandLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string outcome =
        fuzzrun::RunCommandLine(std::string(reinterpret_cast<const char*>(data), size));
    if (outcome.rfind("fault:", 0) == 0) std::abort();
    return 0;
}
