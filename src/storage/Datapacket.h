// Datapackets: the dataset's whole content as bytes, in the XML form (code
// page windows-1252, or UTF-8) or the binary form. The reader takes outside
// input: every fault ends in EDataPacketError naming what is wrong, and no
// count or length in the input is trusted beyond the bytes present.
#pragma once

#include "storage/RowStore.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The platform's three datapacket formats (containers extend them with 3..5).
enum TDataPacketFormat : int { dfBinary = 0, dfXML = 1, dfXMLUTF8 = 2 };

// "binary", "xml-utf8" (UTF-8 declared or a UTF-8 byte-order mark) or "xml".
std::string DataPacketKind(std::string_view bytes);

struct TDataPacket {
    std::vector<TFieldDef> Defs;
    std::shared_ptr<TRowStore> Store; // current rows only (change log applied)
};

// Reads either form (the binary one by its magic number).
TDataPacket ReadDataPacket(std::string_view bytes);
TDataPacket ReadXmlDataPacket(std::string_view bytes);
TDataPacket ReadBinaryDataPacket(std::string_view bytes);

// Writes the live rows of store, in store order, in the platform's shape.
// What is written is the current data: no change log, no dataset parameters
// (<PARAMS/>). The XML form does not tell fixed bytes from variable bytes;
// both read back as variable bytes. Binary details the public descriptions
// leave open are ours: a nested column's size word counts its child columns,
// WIDTH and DECIMALS are unsigned 16-bit parameters, r4 is stored in 8 bytes.
std::string WriteDataPacket(const TRowStore& store, TDataPacketFormat format);
