// Shapefile main files (.shp) as the layer import reads them, plain and with
// Z or M values.
#include "carto/ShpFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        TReadOnlyMemoryStream stream(data, int64_t(size));
        ReadShpFileBlobs(stream, size % 2 == 1, -1);
    } catch (const Exception&) {
    }
    return 0;
}
