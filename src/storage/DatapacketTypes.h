// What the two datapacket forms share: one table of the field types (the XML
// fieldtype and SUBTYPE, the binary type code and size, how WIDTH maps to a
// definition), the binary form's constants, and the readers' limits. Private
// to Datapacket.cpp, DatapacketXml.cpp and DatapacketBinary.cpp.
#pragma once

#include "storage/RowStore.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dp {

// --- binary form constants ------------------------------------------------------

constexpr uint32_t kMagic = 0xBDE01996;
constexpr uint32_t kHeaderSize = 24;
constexpr uint16_t kMajorVersion1 = 1, kMajorVersion2 = 2, kMaxMinorVersion = 3;
// Header properties: metadata included, row offset valid.
constexpr uint32_t kPropMetadata = 1, kPropRowOffset = 2;
// Header fields patched once the descriptors are written.
constexpr size_t kAtMajorVersion = 4, kAtColumnCount = 12, kAtProperties = 18, kAtRowOffset = 22;

// Type codes: bits 16-21 of a type word.
enum TBinCode : uint32_t {
    bcInt = 1,
    bcUInt = 2,
    bcBoolean = 3,
    bcFloat = 4,
    bcBcd = 5,
    bcDate = 6,
    bcTime = 7,
    bcDateTime = 8,
    bcString = 9,
    bcWideString = 10,
    bcBytes = 11,
    bcNested = 14,
    bcTimeStamp = 17,
    bcFmtBcd = 18,
    bcSingle = 27,
};
// A code above this one makes the packet major version 2.
constexpr uint32_t kLastVersion1Code = bcBytes;

// Type word flags; the low 16 bits are the size (for variable lengths the
// width of the length prefix, for a nested table its column count).
constexpr uint32_t kVarLen = 0x00400000;
constexpr uint32_t kArray = 0x00800000;
constexpr uint32_t kNestedTable = 0x04000000;
constexpr uint32_t kSizeMask = 0xFFFF;

constexpr uint32_t TypeWord(TBinCode code, uint32_t size, uint32_t flags = 0) {
    return flags | (static_cast<uint32_t>(code) << 16) | size;
}
constexpr uint32_t CodeOf(uint32_t word) {
    return (word >> 16) & 0x3F;
}
constexpr size_t SizeOf(uint32_t word) {
    return word & kSizeMask;
}

// Length prefix of blobs and memos; its top bit says the data was left out.
constexpr size_t kBlobPrefix = 4;
constexpr uint32_t kBlobLeftOut = 0x80000000u;
// A BCD value's bytes: precision, sign and places, 16 bytes of packed digits.
constexpr size_t kBcdSize = 18;
constexpr uint8_t kBcdNegative = 0x80, kBcdSpecial = 0x40, kBcdPlacesMask = 0x3F;

// Column descriptor attribute bits.
constexpr uint16_t kAttrHidden = 1, kAttrReadOnly = 2, kAttrRequired = 4;

// Row states (both forms): what is not current data.
constexpr unsigned kRowOriginal = 1, kRowDeleted = 2, kRowUnused = 0x20;
constexpr unsigned kRowNotCurrent = kRowOriginal | kRowDeleted | kRowUnused;

// --- the field type table --------------------------------------------------------

// How a definition's Size (and Precision) travel as WIDTH (and DECIMALS).
enum class TWidth : uint8_t {
    None,
    Size,       // WIDTH = Size
    WideBytes,  // WIDTH = 2 x Size (bytes of UTF-16)
    FixedBytes, // XML: WIDTH = Size; binary: Size is the type word's size
    Precision,  // WIDTH = Size, DECIMALS = Precision
};

// How a reader picks a row among those of one fieldtype or type code.
enum class TPick : uint8_t {
    SubType,  // only by its own SUBTYPE
    Fallback, // by its SUBTYPE, else when no other SUBTYPE matches
    Sized,    // without SUBTYPE, when a width is given (XML WIDTH, short binary prefix)
};

struct TTypeInfo {
    TFieldType Type;
    const char* XmlType; // fieldtype written
    const char* SubType; // implied SUBTYPE, or nullptr
    TPick Pick;
    bool KeepsSubType; // an unknown SUBTYPE read is kept on the definition
    TBinCode Code;
    bool VarLen;
    uint16_t Size; // fixed size, or the narrowest length prefix; 0: any (read)
    TWidth Width;
};

// The row of a type, or nullptr for a type no datapacket holds.
const TTypeInfo* TypeInfoOf(TFieldType type);

// A definition's type from fieldtype + SUBTYPE (+ whether WIDTH was given);
// keptSub receives a SUBTYPE the type keeps. ftUnknown when none fits.
TFieldType TypeFromXml(std::string_view fieldType, const std::string& sub, bool hasWidth,
                       std::string& keptSub);
// The same from a binary type word.
TFieldType TypeFromWord(uint32_t word, const std::string& sub, std::string& keptSub);

// SUBTYPE written for a definition: the implied one, else a kept one.
std::string SubTypeOf(const TFieldDef& d);
// WIDTH written for a definition, -1 for none; DECIMALS goes with TWidth::Precision.
int64_t WidthOf(const TFieldDef& d, bool binary);
// Sets Size (and Precision) from what was read; word is the binary type word (0 for XML).
void ApplyWidth(TFieldDef& d, int64_t width, int64_t decimals, uint32_t word);

// --- shared by both readers ----------------------------------------------------

constexpr int kMaxNesting = 16;

[[noreturn]] inline void Fail(const std::string& what) {
    throw EDataPacketError(what);
}

// Memory the rows of a packet may take: generous for real packets (mostly
// nulls included), yet bounded by the input's size so that a few bytes of
// empty rows cannot claim gigabytes.
class TRowBudget {
public:
    explicit TRowBudget(size_t inputSize) : FLeft(64ull * inputSize + (64ull << 20)) {}
    void Take(const TRowStore& st) {
        if (&st.Defs() != FLastDefs) Cost(st);
        if (FLastCost > FLeft) Fail("Datapacket holds more rows than its size allows");
        FLeft -= FLastCost;
    }

private:
    void Cost(const TRowStore& st);
    uint64_t FLeft;
    const std::vector<TFieldDef>* FLastDefs = nullptr;
    uint64_t FLastCost = 0;
};

// --- the two forms ---------------------------------------------------------------

bool DeclaresUtf8(std::string_view bytes);
std::string WriteXml(const TRowStore& st, bool utf8Form);
std::string WriteBinary(const TRowStore& st);

} // namespace dp
