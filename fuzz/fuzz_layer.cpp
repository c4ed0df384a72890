// Shape layer files from outside: a protected container with the layer header
// in its user data, or a plain datapacket, and then every record reader over
// the rows it brought, the hit tests, the shape XML and the node reduction;
// the embedded form (length and binary datapacket) too.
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
            layer.RecordHitTest({5, 5});
            layer.RecordXML("a=\"1\"", 0.01, true, 0.99);
            layer.Edit();
            layer.RecordReduceNodes(0.99, 0.01);
            layer.Cancel();
        } catch (const Exception&) {
            if (layer.Active() && layer.State() != TDataSetState::dsBrowse) layer.Cancel();
        }
    }
    try {
        layer.BoundingViewport();
        layer.SetViewport(layer.BoundingViewport());
        layer.SetScale(layer.CalcScaleToFit({0, 0, 640, 480}));
        layer.LocateByHitTest({320, 240});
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
