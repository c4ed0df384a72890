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

namespace {

std::string Bytes(const std::string& path) {
    TMemoryStream file;
    file.LoadFromFile(path);
    return file.Bytes();
}

} // namespace

TEST(CartoCorpus, Shapefiles) {
    CheckCorpus("fuzz_shp", [](const std::string& path) {
        return ErrorOf([&] { ReadShpFileBlobs(path, false); });
    });
}

TEST(CartoCorpus, ShapeBlobs) {
    CheckCorpus("fuzz_shape_blob", [](const std::string& path) {
        return ErrorOf([&] {
            const std::string bytes = Bytes(path);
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
    CheckCorpus("fuzz_layer", [](const std::string& path) {
        return ErrorOf([&] {
            TCDSESRIShape layer;
            TFileStream stream(path, TFileStream::fmOpenRead);
            if (path.ends_with(".lay"))
                layer.ReadEmbeddedData(stream);
            else
                layer.LoadFromStream(stream);
            for (layer.First(); !layer.Eof(); layer.Next()) {
                layer.RecordViewport();
                layer.RecordGeoCoords();
            }
            layer.BoundingViewport();
        });
    });
}
