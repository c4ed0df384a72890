// dBASE tables (.dbf) as the shapefile import reads them. The reader works on
// files, so each input goes through a file of this process's own.
#include "storage/SuperClientDataSet.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/fuzz_dbase_" + std::to_string(getpid()) + ".dbf";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    try {
        TSuperClientDataSet ds;
        ds.ImportFromBDE(path);
        for (ds.First(); !ds.Eof(); ds.Next())
            for (int i = 0; i < ds.FieldCount(); ++i)
                (void)ds.Fields(i).DisplayText();
    } catch (const Exception&) {
    }
    return 0;
}
