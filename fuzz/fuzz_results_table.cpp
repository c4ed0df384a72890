// Results tables that people bring to add an election: CSV in any of its
// encodings and delimiters, and the spreadsheet XML form.
#include "storage/Exception.h"
#include "storage/TableImport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (auto read : {&ReadCsvTable, &ReadWorkbookTable}) {
        try {
            const TImportedTable table = read(bytes);
            size_t cells = table.Headings.size();
            for (const TImportedRow& row : table.Rows)
                cells += row.Cells.size();
            (void)cells;
        } catch (const Exception&) {
        }
    }
    return 0;
}
