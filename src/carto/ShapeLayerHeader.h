// The layer header that a shape layer file keeps in its container's user data,
// after the items every stored dataset writes there.
#pragma once

#include "carto/ShapeTypes.h"
#include "storage/Streams.h"

#include <string>

// Signature of a shape layer's protected container.
inline constexpr char ShapeLayerSignature[] = "CDES";

struct TCDSESRIShapeHeader {
    static constexpr uint16_t CurrentVersion = 257; // $0101

    uint16_t Version = CurrentVersion;
    TShapeType ShapeType = shNull;
    TShapeBoundingBox Viewport;
    TColor32 FillColor = 0;
    TColor32 FrameColor = 0xFF000000;
    double Thickness = 0;
    uint8_t GeoZone = 14;
    TDatumType GeoDatum = dtNAD83_WGS84;
    std::string LegendName; // 8-bit text

    // Version, type, viewport, colours, thickness, zone, datum, then the name as
    // a 32-bit length and its bytes. Writes CurrentVersion whatever Version holds.
    void WriteToStream(TStream& stream) const;
    // Reads a header written by WriteToStream. A version other than 257 stops
    // right after the version word and answers false with nothing taken over
    // (the container then reports the unread user data). A type or datum we do
    // not know raises.
    bool ReadFromStream(TStream& stream);
};
