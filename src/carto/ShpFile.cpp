#include "carto/ShpFile.h"

#include "carto/ShapeBlob.h"

namespace {

int32_t BigEndian(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
                   uint32_t(p[3]));
}

template <class T>
T LittleEndian(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

EShapeException NotSupported(int32_t code) {
    return EShapeException("Shape type not supported! (" + std::to_string(code) + ")");
}

constexpr int32_t ShpFileCode = 9994;
constexpr int32_t ShpVersion = 1000;
constexpr int ShpHeaderSize = 100;

} // namespace

TShpFileHeader ReadShpFileHeader(TStream& stream) {
    uint8_t bytes[ShpHeaderSize] = {};
    const int64_t got = stream.Read(bytes, ShpHeaderSize);
    if (got < 4 || BigEndian(bytes) != ShpFileCode) throw EShapeException("Invalid shape file!");
    if (got < ShpHeaderSize) throw EShapeException("Invalid shape file!");
    if (LittleEndian<int32_t>(bytes + 28) != ShpVersion)
        throw EShapeException("Invalid shape file version!");
    TShpFileHeader header;
    header.ShapefileCode = LittleEndian<int32_t>(bytes + 32);
    const auto type = ShapeTypeFromShapefileCode(header.ShapefileCode);
    if (!type) throw NotSupported(header.ShapefileCode);
    header.ShapeType = *type;
    header.Box = LittleEndian<TShapeBoundingBox>(bytes + 36);
    return header;
}

TShpReader::TShpReader(TStream& stream)
    : FStream(stream), FHeader(ReadShpFileHeader(stream)), FSize(stream.Size()) {}

bool TShpReader::Next(std::unique_ptr<TShapeRecord>& body) {
    body.reset();
    const int64_t start = FStream.Position();
    if (start >= FSize) return false;
    const int64_t number = ++FRecordCount;
    auto invalid = [number] {
        return EShapeException("Invalid shape record! (" + std::to_string(number) + ")");
    };
    // Record number and content length (16-bit words), big-endian.
    uint8_t recordHeader[8];
    if (FStream.Read(recordHeader, 8) != 8) throw invalid();
    const int64_t contentLength = 2 * int64_t(BigEndian(recordHeader + 4));
    int32_t code = 0;
    try {
        body = ReadShapeBody(FStream, &code);
    } catch (const EShapeException&) {
        throw invalid();
    }
    if (!body && code != ShapefileNull) throw NotSupported(code);
    // Records follow one another; a content length that covers the body and
    // stays in the file also steps over anything a writer put after it.
    const int64_t end = start + 8 + contentLength;
    if (end > FStream.Position() && end <= FSize) FStream.SetPosition(end);
    return true;
}

TShpImport ReadShpFileBlobs(TStream& stream, bool compress, int64_t expectedCount) {
    TShpReader reader(stream);
    TShpImport import;
    import.ShapeType = reader.Header().ShapeType;
    import.Viewport = reader.Header().Box;
    std::unique_ptr<TShapeRecord> body;
    while (reader.Next(body)) {
        if (!body) {
            import.Blobs.emplace_back();
            continue;
        }
        const TShapeRecordHeader header = MakeImportRecordHeader(*body, import.ShapeType, compress);
        import.Blobs.emplace_back(ShapeBlobBytes(header, body.get()));
    }
    const int64_t count = static_cast<int64_t>(import.Blobs.size());
    if (expectedCount >= 0 && count != expectedCount)
        throw EShapeException("The shape file holds " + std::to_string(count) +
                              " shapes but the table has " + std::to_string(expectedCount) +
                              " records!");
    return import;
}

TShpImport ReadShpFileBlobs(const std::string& fileName, bool compress, int64_t expectedCount) {
    TFileStream file(fileName, TFileStream::fmOpenRead);
    return ReadShpFileBlobs(file, compress, expectedCount);
}
