// Shape record blobs from a damaged layer: header, body (compressed or not),
// and every reader a layer runs over them.
#include "carto/ShapeBlob.h"
#include "carto/ShapeGeoCoords.h"
#include "carto/ShapeGeometry.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        TReadOnlyMemoryStream stream(data, int64_t(size));
        const TShapeBlob blob = ReadShapeBlob(stream);
        // A blob can arrive without a body; the geometry readers are then skipped, but the
        // viewport read below still runs.
        if (blob.Body) {
            const TShapeRecord& body = *blob.Body;
            ShapeBoundingBox(body);
            for (int32_t part = 0; part < body.PartCount(); ++part) {
                ShapeBoundingBox(body, part);
                PartAreaAndCentroid(body, part);
            }
            // Area, centroid and coordinate text are asked only of bodies that are not multipoint.
            if (!body.IsMultiPoint()) {
                ShapeAreaAndCentroid(body);
                ShapeGeoCoordsText(body, 14, dtNAD83_WGS84);
            }
            MakeImportRecordHeader(body, shPolygon, true);
        }
    } catch (const Exception&) {
    }
    // A fresh stream over the same bytes, so the viewport reader starts at offset zero even when
    // the first block threw partway.
    try {
        TReadOnlyMemoryStream stream(data, int64_t(size));
        BlobViewport(stream);
    } catch (const Exception&) {
    }
    return 0;
}
