// Reads arbitrary bytes as a container, with and without a user-data handler
// pair, as the program and the tool do. Errors are fine; crashes, hangs and
// runaway allocations are not.
#include "storage/Filters.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char buffer[4096];
    for (int withHandlers = 0; withHandlers < 2; ++withHandlers) {
        TReadOnlyMemoryStream stream(data, static_cast<int64_t>(size));
        std::string block;
        TUserDataRWEvent reader, writer;
        if (withHandlers) {
            reader = [&block](TSmartFilter& f, TStream& s) {
                block.resize(f.SavedUserDataSize());
                s.ReadBuffer(block.data(), static_cast<int64_t>(block.size()));
            };
            writer = [&block](TSmartFilter&, TStream& s) {
                s.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
            };
        }
        try {
            THeaderRecord header;
            TSmartFilterSignature sig{};
            TSmartFilter::CheckSignature(stream, sig, header);
            stream.SetPosition(0);
            TSmartFilter f(stream, fmRead, header.Signature, "k", zcNone, reader, writer);
            while (f.Read(buffer, sizeof buffer) > 0) {
            }
            f.Close();
        } catch (const Exception&) {
        }
    }
    return 0;
}
