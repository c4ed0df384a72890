// Shape layer files from outside: a protected container with the layer header
// in its user data, or a plain datapacket, and then every record reader over
// the rows it brought; the embedded form (length and binary datapacket) too.
#include "carto/ESRIShape.h"

#include <cstddef>
#include <cstdint>

namespace {

void WalkRecords(TCDSESRIShape& layer) {
    if (!layer.Active() || !layer.FindField("Shapes")) return;
    for (layer.First(); !layer.Eof(); layer.Next()) {
        try {
            layer.RecordShapeType();
            layer.RecordViewport();
            layer.RecordGeoCoords();
            layer.GetRecordAttribute("fillcolor");
        } catch (const Exception&) {
        }
    }
    try {
        layer.BoundingViewport();
    } catch (const Exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        TCDSESRIShape layer;
        try {
            TReadOnlyMemoryStream stream(data, int64_t(size));
            layer.LoadFromStream(stream);
        } catch (const Exception&) {
        }
        WalkRecords(layer);
    }
    {
        TCDSESRIShape layer;
        try {
            TReadOnlyMemoryStream stream(data, int64_t(size));
            layer.ReadEmbeddedData(stream);
        } catch (const Exception&) {
        }
        WalkRecords(layer);
    }
    return 0;
}
