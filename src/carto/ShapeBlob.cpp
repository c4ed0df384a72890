/*
 * Reads and writes a record's shape blob: a header whose 16-bit flag mask says which optional
 * fields follow (type byte, box, area, centre), then a shapefile-style body that may be
 * zlib-compressed. ReadShapeBlob and WriteShapeBlob pair the two parts; TShapeBodyReader keeps one
 * inflater across records so repeated reads skip zlib setup. The remaining helpers build import
 * headers, get a blob's type or box without its whole shape, and state or drop a record's type
 * relative to its layer's. The flags decide both what is written and what is read back, so both
 * sides keep the same field order.
 */
#include "carto/ShapeBlob.h"

#include "carto/ShapeGeometry.h"

#include "storage/Filters.h"

#include <algorithm>

#include <zlib.h>

namespace {

EShapeException InvalidRecord() {
    return EShapeException("Invalid shape record!");
}

// A short read becomes the invalid-record error; a count of zero or less reads nothing.
void ReadExact(TStream& stream, void* buffer, int64_t count) {
    if (count > 0 && stream.Read(buffer, count) != count) throw InvalidRecord();
}

template <class T>
T ReadValue(TStream& stream) {
    T value{};
    ReadExact(stream, &value, sizeof(T));
    return value;
}

// Appends count bytes, growing the buffer only as they arrive.
void ReadGrowing(TStream& stream, std::vector<uint8_t>& bytes, int64_t count) {
    // Growing in 64 KiB chunks makes a damaged count fail at the stream's end instead of
    // allocating the whole claimed size first; 100000 bytes arrive as 65536 then 34464.
    constexpr int64_t chunk = 64 * 1024;
    while (count > 0) {
        const int64_t n = std::min(count, chunk);
        const size_t at = bytes.size();
        bytes.resize(at + static_cast<size_t>(n));
        ReadExact(stream, bytes.data() + at, n);
        count -= n;
    }
}

} // namespace

TShapeRecordHeader ReadShapeRecordHeader(TStream& stream) {
    TShapeRecordHeader header;
    // Each optional field below is read only when its flag is set, in the fixed order type, box,
    // area, centre, the same order WriteShapeRecordHeader writes them.
    header.Flags = TRecordFlags::FromMask(ReadValue<uint16_t>(stream));
    if (header.Flags.Contains(rfShapeType)) {
        const uint8_t type = ReadValue<uint8_t>(stream);
        // A byte above ShapeTypeMax is rejected rather than cast into the enum.
        if (type > ShapeTypeMax)
            throw EShapeException("Invalid shape type! (" + std::to_string(type) + ")");
        header.ShapeType = static_cast<TShapeType>(type);
    }
    if (header.Flags.Contains(rfBoundBox))
        header.ShapeBoundBox = ReadValue<TShapeBoundingBox>(stream);
    if (header.Flags.Contains(rfArea)) header.ShapeArea = ReadValue<double>(stream);
    if (header.Flags.Contains(rfCenter)) header.ShapeCenter = ReadValue<TShapePoint>(stream);
    return header;
}

void WriteShapeRecordHeader(TStream& stream, const TShapeRecordHeader& header) {
    const uint16_t flags = header.Flags.Mask();
    stream.WriteBuffer(&flags, 2);
    if (header.Flags.Contains(rfShapeType)) stream.WriteBuffer(&header.ShapeType, 1);
    // The box is four doubles (32 bytes) and the centre two (16), written as raw struct bytes.
    if (header.Flags.Contains(rfBoundBox)) stream.WriteBuffer(&header.ShapeBoundBox, 32);
    if (header.Flags.Contains(rfArea)) stream.WriteBuffer(&header.ShapeArea, 8);
    if (header.Flags.Contains(rfCenter)) stream.WriteBuffer(&header.ShapeCenter, 16);
}

std::unique_ptr<TShapeRecord> ReadShapeBody(TStream& stream, int32_t* code) {
    std::vector<uint8_t> bytes;
    // The first four bytes are the shapefile type code, reported through code even when the type
    // is unsupported so callers can name it in an error.
    ReadGrowing(stream, bytes, 4);
    int32_t type = 0;
    std::memcpy(&type, bytes.data(), 4);
    if (code) *code = type;
    // Negative counts are refused so they cannot turn into huge read sizes.
    auto count = [&](size_t offset) {
        int32_t value = 0;
        std::memcpy(&value, bytes.data() + offset, 4);
        if (value < 0) throw InvalidRecord();
        return int64_t(value);
    };
    switch (type) {
    case ShapefilePoint:
        // A point body is the code followed by x and y as two doubles.
        ReadGrowing(stream, bytes, 16);
        break;
    case ShapefileMultiPoint:
        // Code, 32-byte box and point count make 40 bytes, the count at offset 36; then 16 bytes
        // per point, so 3 points read 48 more.
        ReadGrowing(stream, bytes, 36);
        ReadGrowing(stream, bytes, 16 * count(36));
        break;
    case ShapefilePolyLine:
    case ShapefilePolygon:
        // Code, box, part count (offset 36) and point count (offset 40) make 44 bytes; then 4
        // bytes per part start and 16 per point: 2 parts and 10 points read 168 more.
        ReadGrowing(stream, bytes, 40);
        ReadGrowing(stream, bytes, 4 * count(36) + 16 * count(40));
        break;
    default:
        // Unsupported codes give nullptr after consuming only the four code bytes.
        return nullptr;
    }
    return TShapeRecord::FromBytes(std::move(bytes));
}

std::unique_ptr<TShapeRecord> ReadShapeBody(TStream& stream, bool compressed, int32_t* code) {
    if (!compressed) return ReadShapeBody(stream, code);
    // zlib failures from the filter surface as the invalid-record error, so callers handle a
    // single exception type.
    try {
        std::unique_ptr<TStream> inflater = OpenShapeInflater(stream);
        return ReadShapeBody(*inflater, code);
    } catch (const EZLibError&) {
        // Damaged compressed data is a damaged record like any other.
        throw InvalidRecord();
    }
}

void WriteShapeBody(TStream& stream, const TShapeRecord& body, bool compressed) {
    if (compressed)
        WriteShapeDeflated(stream, body.Bytes(), body.Size());
    else
        stream.WriteBuffer(body.Bytes(), body.Size());
}

// A reading stream that inflates a block of memory, kept from one record to
// the next: Reset starts over on new bytes without setting zlib up again.
class TShapeBodyReader::TInflater : public TStream {
public:
    TInflater() {
        // Window bits 15 expect a zlib-wrapped stream, not raw deflate or gzip.
        if (inflateInit2(&FZ, 15) != Z_OK) throw EShapeException("Shape decompression failed!");
    }
    ~TInflater() override { inflateEnd(&FZ); }
    // inflateReset keeps zlib's allocated state; next_in points into bytes, which must outlive the
    // reads that follow.
    void Reset(std::string_view bytes) {
        inflateReset(&FZ);
        FZ.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        FZ.avail_in = static_cast<uInt>(bytes.size());
        FEnded = false;
    }
    int64_t Read(void* buffer, int64_t count) override {
        if (FEnded || count <= 0) return 0;
        FZ.next_out = static_cast<Bytef*>(buffer);
        // avail_out is a 32-bit count, so one call asks for at most 1 GiB.
        FZ.avail_out = static_cast<uInt>(std::min<int64_t>(count, 1 << 30));
        const uInt wanted = FZ.avail_out;
        while (FZ.avail_out > 0) {
            const int rc = inflate(&FZ, Z_NO_FLUSH);
            // After the stream ends, later reads return 0, and ReadExact then reports a body
            // shorter than its counts.
            if (rc == Z_STREAM_END) {
                FEnded = true;
                break;
            }
            // Damaged data, or input that ends before the stream does.
            if (rc != Z_OK) throw InvalidRecord();
        }
        return static_cast<int64_t>(wanted - FZ.avail_out);
    }
    int64_t Write(const void*, int64_t) override {
        throw EShapeException("Invalid stream operation");
    }
    int64_t Seek(int64_t, TSeekOrigin) override {
        throw EShapeException("Invalid stream operation");
    }

private:
    z_stream FZ{};
    bool FEnded = false;
};

TShapeBodyReader::TShapeBodyReader() = default;
TShapeBodyReader::~TShapeBodyReader() = default;

std::unique_ptr<TShapeRecord> TShapeBodyReader::Read(std::string_view bytes, bool compressed,
                                                     int32_t* code) {
    if (!compressed) {
        TReadOnlyMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
        return ReadShapeBody(stream, code);
    }
    // zlib counts input in 32 bits; a blob that large is not a shape.
    if (bytes.size() > 0x7FFFFFFF) throw InvalidRecord();
    // Made on the first compressed read and reused afterwards.
    if (!FInflater) FInflater = std::make_unique<TInflater>();
    FInflater->Reset(bytes);
    return ReadShapeBody(*FInflater, code);
}

std::unique_ptr<TStream> OpenShapeInflater(TStream& source) {
    return std::make_unique<TZCompressFilter>(source, fmRead, zcMax);
}

void WriteShapeDeflated(TStream& target, const void* data, int64_t size) {
    TZCompressFilter deflater(target, fmWrite, zcMax);
    deflater.WriteBuffer(data, size);
    // Finish here so that a failure reaches the caller rather than the destructor.
    deflater.Finish();
}

TShapeBlob ReadShapeBlob(TStream& stream) {
    TShapeBlob blob;
    blob.Header = ReadShapeRecordHeader(stream);
    // The header's rfCompressed flag decides whether the body is inflated.
    blob.Body = ReadShapeBody(stream, blob.Header.Flags.Contains(rfCompressed), &blob.BodyCode);
    return blob;
}

void WriteShapeBlob(TStream& stream, const TShapeRecordHeader& header, const TShapeRecord* body) {
    WriteShapeRecordHeader(stream, header);
    // With no body only the header is written.
    if (body) WriteShapeBody(stream, *body, header.Flags.Contains(rfCompressed));
}

std::string ShapeBlobBytes(const TShapeRecordHeader& header, const TShapeRecord* body) {
    TMemoryStream stream;
    WriteShapeBlob(stream, header, body);
    return std::move(stream.Bytes());
}

TShapeRecordHeader MakeImportRecordHeader(const TShapeRecord& body, TShapeType layerType,
                                          bool compress) {
    TShapeRecordHeader header;
    // Polygons get box, area and centroid in the header; polylines and multipoints only a box;
    // points get no header fields.
    switch (body.ShapeType()) {
    case ShapefilePolygon: {
        const TShapeAreaAndCentroidRecord ac = ShapeAreaAndCentroid(body);
        header.Flags = {rfBoundBox, rfArea, rfCenter};
        header.ShapeBoundBox = ShapeBoundingBox(body);
        header.ShapeArea = ac.Area;
        header.ShapeCenter = ac.Centroid;
        break;
    }
    case ShapefilePolyLine:
    case ShapefileMultiPoint:
        header.Flags = {rfBoundBox};
        header.ShapeBoundBox = ShapeBoundingBox(body);
        break;
    default:
        break;
    }
    const TShapeType type = ShapeTypeFromShapefileCode(body.ShapeType()).value_or(shNull);
    // The type is stated only when it differs from the layer's; an unsupported code becomes
    // shNull, which stays unstated in an shNull layer.
    if (type != layerType) {
        header.ShapeType = type;
        header.Flags.Include(rfShapeType);
    }
    header.Flags.Set(rfCompressed, compress);
    return header;
}

TShapeType BlobShapeType(TStream& blob, TShapeType layerType) {
    const TShapeRecordHeader header = ReadShapeRecordHeader(blob);
    return header.Flags.Contains(rfShapeType) ? header.ShapeType : layerType;
}

TShapeBoundingBox BlobViewport(TStream& blob) {
    const TShapeRecordHeader header = ReadShapeRecordHeader(blob);
    if (header.Flags.Contains(rfBoundBox)) return header.ShapeBoundBox;
    // Without a stored box the body is parsed; an unsupported body yields the empty box.
    const auto body = ReadShapeBody(blob, header.Flags.Contains(rfCompressed));
    return body ? ShapeBoundingBox(*body) : TShapeBoundingBox{};
}

void ForceRecordType(TShapeRecordHeader& header, const TShapeRecord* body, int32_t bodyCode,
                     bool changeCompression, bool compress) {
    const int32_t code = body ? body->ShapeType() : bodyCode;
    // Without a parsed body no type is taken, so the error names bodyCode.
    const auto type = body ? ShapeTypeFromShapefileCode(code) : std::nullopt;
    if (!type) throw EShapeException("Shape type not supported! (" + std::to_string(code) + ")");
    header.ShapeType = *type;
    header.Flags.Include(rfShapeType);
    if (changeCompression) header.Flags.Set(rfCompressed, compress);
}

void AdjustHeaderForLayer(TShapeRecordHeader& header, TShapeType sourceLayerType,
                          TShapeType targetLayerType) {
    // When a record moves between layers, an unstated type means the source layer's type, so it is
    // written out if the target differs; a stated type equal to the target's is dropped, since the
    // target layer already implies it.
    if (!header.Flags.Contains(rfShapeType)) {
        if (sourceLayerType != targetLayerType) {
            header.ShapeType = sourceLayerType;
            header.Flags.Include(rfShapeType);
        }
    } else if (header.ShapeType == targetLayerType) {
        header.Flags.Exclude(rfShapeType);
    }
}
