// The damaged and sound files under tests/data that seed the cartography's
// fuzz targets: each one reads cleanly or fails with its own message.
#include "TestSupport.h"
#include "carto/ESRIShape.h"
#include "carto/ShapeBlob.h"
#include "carto/ShapeGeoCoords.h"
#include "carto/ShapeGeometry.h"
#include "carto/ShpFile.h"
#include "storage/Streams.h"

#include <gtest/gtest.h>

TEST(CartoCorpus, Shapefiles) {
    CheckCorpus("fuzz_shp", [](const std::string& path) {
        return ErrorOf([&] { ReadShpFileBlobs(path, false); });
    });
}

TEST(CartoCorpus, ShapeBlobs) {
    ReplayCorpus("fuzz_shape_blob", [](const std::string& bytes) {
        return ErrorOf([&] {
            TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
            const TShapeBlob blob = ReadShapeBlob(stream);
            if (!blob.Body) return;
            const TShapeRecord& body = *blob.Body;
            for (int32_t part = 0; part < body.PartCount(); ++part)
                PartAreaAndCentroid(body, part);
            if (!body.IsMultiPoint()) ShapeGeoCoordsText(body, 14, dtNAD83_WGS84);
        });
    });
}

TEST(CartoCorpus, Layers) {
    ReplayCorpus("fuzz_layer", [](const std::string& bytes) {
        // Any form of layer file is told apart by its bytes, whatever its name.
        int records = 0;
        const std::string error = ErrorOf([&] {
            TCDSESRIShape layer;
            TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
            layer.LoadFromAnyForm(stream);
            for (layer.First(); !layer.Eof(); layer.Next()) {
                layer.RecordViewport();
                layer.RecordGeoCoords();
            }
            layer.BoundingViewport();
            records = layer.RecordCount();
        });
        return error.empty() ? std::to_string(records) + " records" : error;
    });
}
