/*
 * Writes the layer header as fixed-width fields in one order and reads them back in the same
 * order. ReadFromStream fills a temporary and moves it into *this only after the version, shape
 * type and datum have passed their checks, so a read that fails or raises leaves the object
 * unchanged.
 */
#include "carto/ShapeLayerHeader.h"

void TCDSESRIShapeHeader::WriteToStream(TStream& stream) const {
    stream.WriteWord(CurrentVersion);
    stream.WriteBuffer(&ShapeType, 1);
    stream.WriteBuffer(&Viewport, 32);
    stream.WriteBuffer(&FillColor, 4);
    stream.WriteBuffer(&FrameColor, 4);
    stream.WriteBuffer(&Thickness, 8);
    stream.WriteBuffer(&GeoZone, 1);
    stream.WriteBuffer(&GeoDatum, 1);
    stream.WriteString(LegendName);
}

bool TCDSESRIShapeHeader::ReadFromStream(TStream& stream) {
    const uint16_t version = stream.ReadWord();
    if (version != CurrentVersion) return false;
    TCDSESRIShapeHeader read;
    uint8_t type = 0, datum = 0;
    stream.ReadBuffer(&type, 1);
    stream.ReadBuffer(&read.Viewport, 32);
    stream.ReadBuffer(&read.FillColor, 4);
    stream.ReadBuffer(&read.FrameColor, 4);
    stream.ReadBuffer(&read.Thickness, 8);
    stream.ReadBuffer(&read.GeoZone, 1);
    stream.ReadBuffer(&datum, 1);
    read.LegendName = stream.ReadString();
    // Type and datum are read into plain bytes and checked only after the whole header is
    // consumed, so the enums never hold a value outside their range.
    if (type > ShapeTypeMax)
        throw EShapeException("Invalid shape type! (" + std::to_string(type) + ")");
    if (datum > DatumTypeMax)
        throw EShapeException("Invalid datum type! (" + std::to_string(datum) + ")");
    read.ShapeType = static_cast<TShapeType>(type);
    read.GeoDatum = static_cast<TDatumType>(datum);
    *this = std::move(read);
    return true;
}
