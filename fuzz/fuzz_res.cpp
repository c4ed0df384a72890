// Reads arbitrary lines as res addresses and resource names (RunRes.h).
// Errors are fine; crashes, hangs, runaway
// allocations and broken round trips ("fault: ...") are not.
#include "RunRes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string outcome =
        fuzzrun::RunRes(std::string(reinterpret_cast<const char*>(data), size));
    if (outcome.rfind("fault:", 0) == 0) std::abort();
    return 0;
}
