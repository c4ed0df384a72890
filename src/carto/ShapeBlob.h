// The shape record blob, the value of a layer's "Shapes" field: a flags word,
// the optional parts the flags announce (type, box, area, centre, in that
// order), then the body, zlib-compressed when rfCompressed. These functions
// read and write it on any stream (the dataset's blob stream, memory), so the
// layer only positions its cursor and hands them the stream.
#pragma once

#include "carto/ShapeTypes.h"
#include "storage/Streams.h"

#include <memory>
#include <string>
#include <string_view>

// Reads the flags and the parts they announce; everything else stays 0.
// A stored shape type beyond shPolygon raises "Invalid shape type! (n)".
TShapeRecordHeader ReadShapeRecordHeader(TStream& stream);
void WriteShapeRecordHeader(TStream& stream, const TShapeRecordHeader& header);

// Reads a plain body: the 32-bit code, then exactly the bytes it needs. A code
// other than 1, 3, 5, 8 reads as no body (nullptr); *code receives the code.
// Counts are never trusted for an allocation: the body grows with the bytes
// that really arrive, and a short or inconsistent body raises "Invalid shape
// record!".
std::unique_ptr<TShapeRecord> ReadShapeBody(TStream& stream, int32_t* code = nullptr);
// As above, decompressing first when compressed.
std::unique_ptr<TShapeRecord> ReadShapeBody(TStream& stream, bool compressed,
                                            int32_t* code = nullptr);
// Writes the body's exact bytes, through zlib at the maximum level when compressed.
void WriteShapeBody(TStream& stream, const TShapeRecord& body, bool compressed);

// Reads the bodies of blobs held in memory during a pass over a layer
// (drawing, hit testing): one inflater serves every record instead of one
// being set up per record. Results and checks are those of ReadShapeBody.
class TShapeBodyReader {
public:
    TShapeBodyReader();
    ~TShapeBodyReader();
    TShapeBodyReader(const TShapeBodyReader&) = delete;
    TShapeBodyReader& operator=(const TShapeBodyReader&) = delete;
    // bytes: what follows the record header in the blob.
    std::unique_ptr<TShapeRecord> Read(std::string_view bytes, bool compressed,
                                       int32_t* code = nullptr);

private:
    class TInflater;
    std::unique_ptr<TInflater> FInflater;
};

// The compression behind the bodies, the container's zlib filter: a reading
// stream that inflates what it takes from source, and deflation of a whole body
// at the maximum level.
std::unique_ptr<TStream> OpenShapeInflater(TStream& source);
void WriteShapeDeflated(TStream& target, const void* data, int64_t size);

// A whole blob: header and body (nullptr when the body has no kind of ours).
struct TShapeBlob {
    TShapeRecordHeader Header;
    std::unique_ptr<TShapeRecord> Body;
    int32_t BodyCode = 0; // the shapefile code the body carried
};
TShapeBlob ReadShapeBlob(TStream& stream);
void WriteShapeBlob(TStream& stream, const TShapeRecordHeader& header, const TShapeRecord* body);
std::string ShapeBlobBytes(const TShapeRecordHeader& header, const TShapeRecord* body);

// The header the shapefile import writes for a body: no part for a point, the
// box for a multipoint or polyline, box, area and centroid for a polygon; the
// record's own type (rfShapeType) only when it differs from the layer's.
TShapeRecordHeader MakeImportRecordHeader(const TShapeRecord& body, TShapeType layerType,
                                          bool compress);

// The record readers of a layer over a non-null blob. The type comes from the
// header when it carries one, else it is the layer's; the box comes from the
// header when it carries one, else from the body (empty without a body).
TShapeType BlobShapeType(TStream& blob, TShapeType layerType);
TShapeBoundingBox BlobViewport(TStream& blob);

// SyncAndForceRecordType's change to a header: the record's own type from its
// body (a body of no listed kind, or none, raises "Shape type not supported!
// (code)"), and the compression flag when asked.
void ForceRecordType(TShapeRecordHeader& header, const TShapeRecord* body, int32_t bodyCode,
                     bool changeCompression, bool compress);
// CopyShapeTo's change to a header moving from one layer to another: the
// record's type becomes explicit where the layers' types differ, and implicit
// where the target's type is the record's.
void AdjustHeaderForLayer(TShapeRecordHeader& header, TShapeType sourceLayerType,
                          TShapeType targetLayerType);
