// Reads arbitrary bytes as a column list and as a results file (RunResults.h).
// Errors are fine; crashes, hangs and runaway allocations are not.
#include "RunResults.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzrun::RunResults(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
