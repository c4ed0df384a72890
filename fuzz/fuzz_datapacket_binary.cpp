// Binary datapackets from outside: lying counts and lengths end in an error,
// never a crash or an allocation beyond the input's size.
#include "storage/DataSet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // Keep the input on the binary path.
    if (bytes.size() >= 4) {
        bytes[0] = '\x96';
        bytes[1] = '\x19';
        bytes[2] = '\xE0';
        bytes[3] = '\xBD';
    }
    try {
        TClientDataSet ds;
        ds.SetData(bytes);
        for (ds.First(); !ds.Eof(); ds.Next())
            for (int i = 0; i < ds.FieldCount(); ++i)
                ds.Fields(i).AsString();
        std::string again = ds.Data(dfBinary);
        TClientDataSet back;
        back.SetData(again);
        ds.Data(dfXMLUTF8);
    } catch (const EDatabaseError&) {
    }
    return 0;
}
