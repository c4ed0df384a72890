// XML datapackets from outside: any input loads or fails with EDatabaseError;
// what loads must save and load again.
#include "storage/DataSet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // Keep the input on the XML path even when it starts like the binary form.
    if (bytes.size() >= 4 && static_cast<uint8_t>(bytes[0]) == 0x96) bytes[0] = '<';
    try {
        TClientDataSet ds;
        ds.SetData(bytes);
        for (ds.First(); !ds.Eof(); ds.Next())
            for (int i = 0; i < ds.FieldCount(); ++i)
                ds.Fields(i).AsString();
        std::string again = ds.Data(dfXML);
        TClientDataSet back;
        back.SetData(again);
        if (back.Data(dfXML) != again) __builtin_trap();
        ds.Data(dfBinary);
    } catch (const EDatabaseError&) {
    }
    return 0;
}
