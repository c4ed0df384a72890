// What `velamar-data info` finds in a file: its kind, whether it reads back
// cleanly, and the facts of each layer it could read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TContainerReport {
    std::string signature; // the four signature bytes
    int flags = 0;
    uint32_t checksum = 0;
    std::optional<uint32_t> computedChecksum; // when the payload could be read to its end
    int64_t strmSize = 0;
    int64_t size = 0; // real size from the container's start to the end of the file
    int encoType = 0;
    int compType = 0;
    int userSize = 0;
};

struct TFieldReport {
    std::string name, type; // type: the XML fieldtype, ":" and SUBTYPE when there is one
    int size = 0;
};

struct TUserDataReport {
    double creationDate = 0;      // the platform date-time
    std::string creationDateText; // ISO 8601
    std::string description;
};

// The header of a shape layer file and the box of its shapes.
struct TLayerReport {
    int version = 0;
    int shapeType = 0;                      // TShapeType, 0 to 4
    double viewport[4] = {};                // xmin, ymin, xmax, ymax
    uint32_t fillColor = 0, frameColor = 0; // ARGB
    double thickness = 0;
    int geoZone = 0, geoDatum = 0;
    std::string legendName;
    double boundingViewport[4] = {};
};

// The main file (.shp) of a shapefile pair: its own kind, the kind the
// import reads it as, and its records.
struct TShapefileReport {
    int code = 0;         // the file's shape type code
    std::string typeName; // "PolygonZ" ...
    int shapeType = 0;    // TShapeType the import gives the layer
    int64_t records = 0;
};

struct TFileReport {
    std::string file;
    // container, xml, xml-utf8, binary, embedded-layer, shapefile, unknown
    std::string kind = "unknown";
    bool ok = false;
    std::string error;
    std::optional<TContainerReport> container;
    // For every datapacket read, plain or inside a dataset container.
    std::optional<std::vector<TFieldReport>> fields;
    std::optional<int64_t> rows;
    std::optional<TUserDataReport> userData;
    std::optional<TLayerReport> layer; // shape layer files (signature "CDES")
    std::optional<TShapefileReport> shapefile;
};

// ISO 8601 text of a platform date-time (days since 1899-12-30).
std::string DateTimeToIso(double dateTime);

// The kind of a file from its first bytes.
std::string SniffKind(const std::string& head);

TFileReport InspectFile(const std::string& path);
