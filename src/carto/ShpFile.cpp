/*
 * Parses a shapefile's main file. The 100-byte header is checked and decoded first. TShpReader
 * then walks the length-prefixed records one by one from the position the header read leaves, and
 * hands each body to ReadShapeBody. Records of a Z or M kind are read whole into a buffer whose
 * code is overwritten with the plain kind, so the plain parser sees an ordinary record, and the
 * measures after it are only counted against the content length. ReadShpFileBlobs drives the
 * reader to the end, turns each body into an import blob (an empty entry for a null record) and
 * then compares the count with the table's rows.
 */
#include "carto/ShpFile.h"

#include "carto/ShapeBlob.h"

namespace {

// Assembles the four bytes most significant first, as the file code and the record header fields
// are stored. The shifts work on uint32_t so that a top byte of 0x80 or more is not shifted into a
// signed int before the result is converted to int32_t.
int32_t BigEndian(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
                   uint32_t(p[3]));
}

// Copies sizeof(T) bytes unchanged, in host byte order, which matches the file's little-endian
// fields on a little-endian host. memcpy avoids reading through an unaligned or differently typed
// pointer.
template <class T>
T LittleEndian(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// The raw code goes into the message, so a Z, M or MultiPatch kind shows as itself, not as its
// plain kind.
EShapeException NotSupported(int32_t code) {
    return EShapeException("Shape type not supported! (" + std::to_string(code) + ")");
}

// The Z and M kinds and the plain kind each reads as.
struct TMeasuredKind {
    // Type code as written in the file.
    int32_t Code;
    // Code of the kind the record is parsed as; it is written over the record's code before
    // ReadShapeBody sees the content.
    int32_t Plain;
    bool Z; // Z values always; M values may follow them
    // Display name returned by ShapefileTypeName.
    const char* Name;
};
// Eight entries, one per Z or M kind; a code absent here, MultiPatch 31 among them, counts as
// plain for PlainShapefileCode and HasZOrM.
constexpr TMeasuredKind kMeasuredKinds[] = {
    {11, ShapefilePoint, true, "PointZ"},      {13, ShapefilePolyLine, true, "PolyLineZ"},
    {15, ShapefilePolygon, true, "PolygonZ"},  {18, ShapefileMultiPoint, true, "MultiPointZ"},
    {21, ShapefilePoint, false, "PointM"},     {23, ShapefilePolyLine, false, "PolyLineM"},
    {25, ShapefilePolygon, false, "PolygonM"}, {28, ShapefileMultiPoint, false, "MultiPointM"},
};

// Linear search; nullptr means the code has no Z or M form, which callers use both as a test and
// as a signal to keep the code itself.
const TMeasuredKind* MeasuredKind(int32_t code) {
    for (const TMeasuredKind& kind : kMeasuredKinds)
        if (kind.Code == code) return &kind;
    return nullptr;
}

constexpr int32_t ShpFileCode = 9994;
constexpr int32_t ShpVersion = 1000;
// The first record starts right after this fixed header.
constexpr int ShpHeaderSize = 100;

} // namespace

int32_t PlainShapefileCode(int32_t code) {
    const TMeasuredKind* kind = MeasuredKind(code);
    return kind ? kind->Plain : code;
}

bool HasZOrM(int32_t code) {
    return MeasuredKind(code) != nullptr;
}

std::string ShapefileTypeName(int32_t code) {
    // The Z/M table is consulted first, so 25 yields "PolygonM" instead of falling through to
    // "unknown".
    if (const TMeasuredKind* kind = MeasuredKind(code)) return kind->Name;
    switch (code) {
    case ShapefileNull:
        return "Null";
    case ShapefilePoint:
        return "Point";
    case ShapefilePolyLine:
        return "PolyLine";
    case ShapefilePolygon:
        return "Polygon";
    case ShapefileMultiPoint:
        return "MultiPoint";
    case 31:
        return "MultiPatch";
    default:
        return "unknown";
    }
}

TShpFileHeader ReadShpFileHeader(TStream& stream) {
    // Zero-filled so that a short read leaves no indeterminate bytes behind.
    uint8_t bytes[ShpHeaderSize] = {};
    const int64_t got = stream.Read(bytes, ShpHeaderSize);
    // The file code is tested as soon as four bytes exist, so a stream not starting with 9994
    // fails here; one that starts right but is shorter than 100 bytes fails on the next line.
    if (got < 4 || BigEndian(bytes) != ShpFileCode) throw EShapeException("Invalid shape file!");
    if (got < ShpHeaderSize) throw EShapeException("Invalid shape file!");
    if (LittleEndian<int32_t>(bytes + 28) != ShpVersion)
        throw EShapeException("Invalid shape file version!");
    TShpFileHeader header;
    header.ShapefileCode = LittleEndian<int32_t>(bytes + 32);
    // Resolved through the plain code: a PolygonZ file (15) gets the polygon type while
    // ShapefileCode keeps 15, and a code with no shape type, such as 31, is refused.
    const auto type = ShapeTypeFromShapefileCode(PlainShapefileCode(header.ShapefileCode));
    if (!type) throw NotSupported(header.ShapefileCode);
    header.ShapeType = *type;
    // The bytes from offset 36 are copied straight into the box, so its layout must match the
    // file's four doubles.
    header.Box = LittleEndian<TShapeBoundingBox>(bytes + 36);
    return header;
}

// Members initialise in declaration order, so the header is read before the stream size is taken.
TShpReader::TShpReader(TStream& stream)
    : FStream(stream), FHeader(ReadShpFileHeader(stream)), FSize(stream.Size()) {}

bool TShpReader::Next(std::unique_ptr<TShapeRecord>& body) {
    // Cleared first so that a false return or a null record leaves body empty.
    body.reset();
    const int64_t start = FStream.Position();
    if (start >= FSize) return false;
    // Counted before reading, so the error names the failing record's 1-based index.
    const int64_t number = ++FRecordCount;
    auto invalid = [number] {
        return EShapeException("Invalid shape record! (" + std::to_string(number) + ")");
    };
    // Record number and content length (16-bit words), big-endian.
    uint8_t recordHeader[8];
    if (FStream.Read(recordHeader, 8) != 8) throw invalid();
    // Bytes after the 8-byte header, e.g. a stored 10 gives 20; it is widened to 64 bits before
    // doubling.
    const int64_t contentLength = 2 * int64_t(BigEndian(recordHeader + 4));
    int32_t code = 0;
    try {
        const int64_t at = FStream.Position();
        // A short read of the code, or a plain code, falls through to the plain parser from the
        // same position.
        if (FStream.Read(&code, 4) == 4 && HasZOrM(code)) {
            // Read to the content's end: the next record starts there.
            body = ReadMeasuredBody(code, contentLength);
            return true;
        }
        // Rewinds over the code, which ReadShapeBody reads itself.
        FStream.SetPosition(at);
        body = ReadShapeBody(FStream, &code);
    } catch (const EShapeException&) {
        throw invalid();
    }
    // A null body is accepted only for the null code. This check sits outside the try, so its "not
    // supported" message is not turned into the record error.
    if (!body && code != ShapefileNull) throw NotSupported(code);
    // Records follow one another; a content length that covers the body and
    // stays in the file also steps over anything a writer put after it.
    const int64_t end = start + 8 + contentLength;
    // The position only moves forward: if parsing ran past the declared end, or that end lies
    // beyond the file, it stays where parsing stopped; e.g. start 100 and length 48 give end 156.
    if (end > FStream.Position() && end <= FSize) FStream.SetPosition(end);
    return true;
}

std::unique_ptr<TShapeRecord> TShpReader::ReadMeasuredBody(int32_t code, int64_t contentLength) {
    // Precondition: Next calls this only after HasZOrM(code), which the dereference relies on.
    const TMeasuredKind& kind = *MeasuredKind(code);
    // The content, code included, must lie in the file: its length is then
    // no longer a claim but bytes that are there.
    if (contentLength < 4 || contentLength > FSize - FStream.Position() + 4)
        throw EShapeException("Invalid shape record!");
    // The buffer's size is bounded by the check above; its first four bytes take the plain code
    // instead of the file's Z or M code.
    std::string content(static_cast<size_t>(contentLength), '\0');
    std::memcpy(content.data(), &kind.Plain, 4);
    FStream.ReadBuffer(content.data() + 4, contentLength - 4);
    TReadOnlyMemoryStream plain(content.data(), contentLength);
    // Parsing from memory keeps the parser inside this record and leaves plain.Position() where
    // the measures begin.
    std::unique_ptr<TShapeRecord> body = ReadShapeBody(plain);
    // After the plain part: a range (two doubles) and one value per point, for
    // Z and for M; a single point has its value alone.
    const int64_t points = body->IsPoint() ? 1 : body->NumPoints();
    // E.g. a PolyLineZ with 5 points: block = 16 + 40 = 56, so rest must be 56 (Z only) or 112 (Z
    // and M); a PointZ takes 8 or 16, and a PointM exactly 8.
    const int64_t block = body->IsPoint() ? 8 : 16 + 8 * points;
    const int64_t rest = contentLength - plain.Position();
    // An M kind other than a point may also carry no measures at all.
    const bool fits = kind.Z ? rest == block || rest == 2 * block
                             : rest == block || (rest == 0 && !body->IsPoint());
    if (!fits) throw EShapeException("Invalid shape record!");
    return body;
}

// One entry per record in file order, so entry i matches row i of the attribute table; the count
// is compared only after every record is read.
TShpImport ReadShpFileBlobs(TStream& stream, bool compress, int64_t expectedCount) {
    TShpReader reader(stream);
    TShpImport import;
    import.ShapefileCode = reader.Header().ShapefileCode;
    import.ShapeType = reader.Header().ShapeType;
    import.Viewport = reader.Header().Box;
    std::unique_ptr<TShapeRecord> body;
    while (reader.Next(body)) {
        // A null record keeps its slot as an empty optional.
        if (!body) {
            import.Blobs.emplace_back();
            continue;
        }
        // The import header takes the layer's type from the file header, not the record's own.
        const TShapeRecordHeader header = MakeImportRecordHeader(*body, import.ShapeType, compress);
        import.Blobs.emplace_back(ShapeBlobBytes(header, body.get()));
    }
    const int64_t count = static_cast<int64_t>(import.Blobs.size());
    // The default of -1, or any negative value, skips the comparison; 0 demands a file with no
    // records.
    if (expectedCount >= 0 && count != expectedCount)
        throw EShapeException("The shape file holds " + std::to_string(count) +
                              " shapes but the table has " + std::to_string(expectedCount) +
                              " records!");
    return import;
}

TShpImport ReadShpFileBlobs(const std::string& fileName, bool compress, int64_t expectedCount) {
    // The file is open only for this call; the result holds no reference to it.
    TFileStream file(fileName, TFileStream::fmOpenRead);
    return ReadShpFileBlobs(file, compress, expectedCount);
}
