// Datapackets in either form: which one a packet is, and the entry points.
// The field type table is DatapacketTypes.cpp; the forms are DatapacketXml.cpp
// and DatapacketBinary.cpp.
#include "storage/Datapacket.h"
#include "storage/DatapacketTypes.h"

namespace {

bool IsMagic(std::string_view b) {
    if (b.size() < 4) return false;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(b[static_cast<size_t>(i)]);
    return v == dp::kMagic;
}

} // namespace

std::string DataPacketKind(std::string_view bytes) {
    if (IsMagic(bytes)) return "binary";
    return dp::DeclaresUtf8(bytes) ? "xml-utf8" : "xml";
}

TDataPacket ReadDataPacket(std::string_view bytes) {
    if (IsMagic(bytes)) return ReadBinaryDataPacket(bytes);
    // Text that does not open with a tag is no XML at all: say what it is not
    // rather than what an XML parser makes of it.
    size_t i = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (i < bytes.size() &&
           (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    if (i < bytes.size() && bytes[i] != '<')
        dp::Fail("Not a datapacket: neither XML nor the binary form");
    return ReadXmlDataPacket(bytes);
}

std::string WriteDataPacket(const TRowStore& st, TDataPacketFormat format) {
    if (format == dfBinary) return dp::WriteBinary(st);
    return dp::WriteXml(st, format == dfXMLUTF8);
}
