// Reader of the main file (.shp) of a shapefile pair: its 100-byte header and
// its records as shape bodies, and the blobs the layer import stores per row.
#pragma once

#include "carto/ShapeTypes.h"
#include "storage/Streams.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TShpFileHeader {
    int32_t ShapefileCode = 0; // the file's own code, Z and M kinds included
    TShapeType ShapeType = shNull;
    TShapeBoundingBox Box; // Xmin, Ymin, Xmax, Ymax; the Z and M ranges are not read
};

// Shapes with Z or M values (PointZ 11 ... MultiPointM 28) read as their plain
// kind: the layers hold X and Y only, so the measures are dropped. Any other
// code is its own (MultiPatch 31 has no plain kind and stays refused).
int32_t PlainShapefileCode(int32_t code);
bool HasZOrM(int32_t code);
// "Polygon", "PolygonZ", "MultiPatch" ...; "unknown" for a code of no kind.
std::string ShapefileTypeName(int32_t code);

// Reads the header at the stream's position: file code 9994 (big-endian), else
// "Invalid shape file!"; version 1000, else "Invalid shape file version!"; a
// shape type of ours, plain or with Z or M, else "Shape type not supported!
// (code)".
TShpFileHeader ReadShpFileHeader(TStream& stream);

// Walks the records after the header, to the end of the stream.
class TShpReader {
public:
    // Reads the header; the stream stays borrowed and must outlive the reader.
    explicit TShpReader(TStream& stream);
    const TShpFileHeader& Header() const { return FHeader; }

    // The next record's body into body (nullptr for a null record); false at the
    // end. A record of a kind we do not handle raises "Shape type not
    // supported! (code)"; a truncated or inconsistent one (for a Z or M kind,
    // also a content length other than the plain part and its measures) "Invalid
    // shape record! (n)", n counting records from 1.
    bool Next(std::unique_ptr<TShapeRecord>& body);
    int64_t RecordCount() const { return FRecordCount; }

private:
    // A record with Z or M values: its content is read whole and its plain
    // part taken, once the length of the measures after it adds up.
    std::unique_ptr<TShapeRecord> ReadMeasuredBody(int32_t code, int64_t contentLength);

    TStream& FStream;
    TShpFileHeader FHeader;
    int64_t FSize = 0;
    int64_t FRecordCount = 0;
};

// What the import stores: the layer's type and viewport from the header, and
// one blob per record in file order (none for a null record, whose "Shapes"
// stays null).
struct TShpImport {
    int32_t ShapefileCode = 0; // the file's own
    TShapeType ShapeType = shNull;
    TShapeBoundingBox Viewport;
    std::vector<std::optional<std::string>> Blobs;
};

// Reads every record and builds its blob (import header, body compressed when
// compress). With expectedCount at 0 or above (the attribute table's rows), a
// different number of shapes is refused before anything is handed out.
TShpImport ReadShpFileBlobs(TStream& stream, bool compress, int64_t expectedCount = -1);
TShpImport ReadShpFileBlobs(const std::string& fileName, bool compress, int64_t expectedCount = -1);
