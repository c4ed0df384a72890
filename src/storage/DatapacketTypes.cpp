/*
 * Maps field types to their datapacket descriptions in both directions, for the XML form by
 * fieldtype name and SUBTYPE and for the binary form by type word. One table lists each type's XML
 * name, SUBTYPE, pick rule, binary code, size and how WIDTH is read; TypeFromXml and TypeFromWord
 * first apply alias tables for other writers' spellings, then pick a table row by SUBTYPE, then a
 * sized row, then the first fallback row. WidthOf and ApplyWidth convert between a definition's
 * Size and Precision and the WIDTH and DECIMALS parameters. TRowBudget::Cost estimates a row's
 * memory for one store.
 */
#include "storage/DatapacketTypes.h"

using F = TFieldType;

namespace dp {

namespace {

using P = TPick;
using W = TWidth;

// Every field type a datapacket holds, in the order a reader prefers them:
// the first Fallback row of a fieldtype or code wins.
constexpr TTypeInfo kTypes[] = {
    {F::ftString, "string", nullptr, P::Fallback, true, bcString, true, 1, W::Size},
    {F::ftWideString, "string.uni", nullptr, P::Fallback, false, bcWideString, true, 2,
     W::WideBytes},
    {F::ftShortint, "i1", nullptr, P::Fallback, false, bcInt, false, 1, W::None},
    {F::ftSmallint, "i2", nullptr, P::Fallback, false, bcInt, false, 2, W::None},
    {F::ftInteger, "i4", nullptr, P::Fallback, false, bcInt, false, 4, W::None},
    {F::ftAutoInc, "i4", "Autoinc", P::SubType, false, bcInt, false, 4, W::None},
    {F::ftLargeint, "i8", nullptr, P::Fallback, false, bcInt, false, 8, W::None},
    {F::ftByte, "ui1", nullptr, P::Fallback, false, bcUInt, false, 1, W::None},
    {F::ftWord, "ui2", nullptr, P::Fallback, false, bcUInt, false, 2, W::None},
    {F::ftLongWord, "ui4", nullptr, P::Fallback, false, bcUInt, false, 4, W::None},
    {F::ftBoolean, "boolean", nullptr, P::Fallback, false, bcBoolean, false, 2, W::None},
    {F::ftFloat, "r8", nullptr, P::Fallback, false, bcFloat, false, 8, W::None},
    {F::ftCurrency, "r8", "Money", P::SubType, false, bcFloat, false, 8, W::None},
    {F::ftSingle, "r4", nullptr, P::Fallback, false, bcSingle, false, 8, W::None},
    {F::ftBCD, "fixed", nullptr, P::Fallback, false, bcBcd, false, kBcdSize, W::Precision},
    {F::ftFMTBcd, "fixedFMT", nullptr, P::Fallback, false, bcFmtBcd, false, kBcdSize, W::Precision},
    {F::ftDate, "date", nullptr, P::Fallback, false, bcDate, false, 4, W::None},
    {F::ftTime, "time", nullptr, P::Fallback, false, bcTime, false, 4, W::None},
    {F::ftDateTime, "dateTime", nullptr, P::Fallback, false, bcDateTime, false, 8, W::None},
    {F::ftTimeStamp, "SQLdateTime", nullptr, P::Fallback, false, bcTimeStamp, false, 8, W::None},
    {F::ftBlob, "bin.hex", "Binary", P::Fallback, true, bcBytes, true, kBlobPrefix, W::None},
    {F::ftMemo, "bin.hex", "Text", P::SubType, false, bcBytes, true, kBlobPrefix, W::None},
    {F::ftWideMemo, "bin.hex", "WideText", P::SubType, false, bcBytes, true, kBlobPrefix, W::None},
    {F::ftGraphic, "bin.hex", "Graphics", P::SubType, false, bcBytes, true, kBlobPrefix, W::None},
    // Fixed bytes read back from XML as variable bytes: the XML form cannot tell them apart.
    {F::ftBytes, "bin.hex", nullptr, P::Fallback, false, bcBytes, false, 0, W::FixedBytes},
    {F::ftVarBytes, "bin.hex", nullptr, P::Sized, false, bcBytes, true, 2, W::Size},
    {F::ftDataSet, "nested", nullptr, P::Fallback, false, bcNested, false, 0, W::None},
};

// Other names older writers use for a fieldtype.
constexpr struct {
    const char* Alias;
    const char* XmlType;
} kXmlAliases[] = {
    {"AnsiString", "string"}, {"int", "i4"}, {"i", "i4"}, {"ui8", "i8"}, {"uint", "ui4"},
};

// Type words other writers use besides the table's; Size 0 with VarLen: any prefix.
constexpr struct {
    TBinCode Code;
    bool VarLen;
    uint16_t Size;
    const char* SubType;
    TFieldType Type;
} kWordAliases[] = {
    {bcUInt, false, 8, nullptr, F::ftLargeint},
    {bcBoolean, false, 1, nullptr, F::ftBoolean},
    {bcBoolean, false, 4, nullptr, F::ftBoolean},
    {bcFloat, false, 4, nullptr, F::ftSingle},
    {bcSingle, false, 4, nullptr, F::ftSingle},
    {bcString, true, 0, "Text", F::ftMemo},
    {bcWideString, true, 0, "WideText", F::ftWideMemo},
};

// A row without a SUBTYPE never matches, even when sub is empty, so plain rows are reached only
// through the sized or fallback passes.
bool Same(const char* a, std::string_view b) {
    return a && dsutil::SameText(a, b);
}

// Picks among the rows that fit: by SUBTYPE, then a sized row, then the
// first fallback (keeping the unknown SUBTYPE where the type does).
template <class Fits>
TFieldType Pick(Fits&& fits, const std::string& sub, bool sized, std::string& keptSub) {
    // For example XML "bin.hex" with SUBTYPE "Text" gives ftMemo; without SUBTYPE but with a width
    // it gives ftVarBytes; without either it gives ftBlob, the first fallback row, so ftBytes is
    // never picked from XML.
    keptSub.clear();
    for (const TTypeInfo& t : kTypes)
        if (fits(t) && Same(t.SubType, sub)) return t.Type;
    if (sub.empty() && sized)
        for (const TTypeInfo& t : kTypes)
            if (fits(t) && t.Pick == P::Sized) return t.Type;
    for (const TTypeInfo& t : kTypes)
        if (fits(t) && t.Pick == P::Fallback) {
            // Only rows marked to keep it, such as ftString and ftBlob, pass an unrecognized
            // SUBTYPE back through keptSub.
            if (t.KeepsSubType) keptSub = sub;
            return t.Type;
        }
    return F::ftUnknown;
}

} // namespace

// Returns the first table row for the type, or null for types the datapacket forms cannot hold.
const TTypeInfo* TypeInfoOf(TFieldType type) {
    for (const TTypeInfo& t : kTypes)
        if (t.Type == type) return &t;
    return nullptr;
}

TFieldType TypeFromXml(std::string_view fieldType, const std::string& sub, bool hasWidth,
                       std::string& keptSub) {
    // Aliases are applied before the table lookup, so "int" and "i" resolve as "i4" and "ui8" as
    // "i8".
    for (const auto& a : kXmlAliases)
        if (dsutil::SameText(a.Alias, fieldType)) fieldType = a.XmlType;
    return Pick([&](const TTypeInfo& t) { return dsutil::SameText(t.XmlType, fieldType); }, sub,
                hasWidth, keptSub);
}

TFieldType TypeFromWord(uint32_t word, const std::string& sub, std::string& keptSub) {
    const uint32_t code = CodeOf(word);
    const size_t size = SizeOf(word);
    const bool var = (word & kVarLen) != 0;
    keptSub.clear();
    // Aliases come first: a 4-byte float code reads as ftSingle, and variable strings with SUBTYPE
    // "Text" or "WideText" read as memos.
    for (const auto& a : kWordAliases)
        if (a.Code == code && a.VarLen == var && (a.Size == 0 || a.Size == size) &&
            (!a.SubType || dsutil::SameText(a.SubType, sub)))
            return a.Type;
    // A nested code must carry the nested-table flag to be recognized.
    if (code == bcNested && !(word & kNestedTable)) return F::ftUnknown;
    return Pick(
        [&](const TTypeInfo& t) {
            // Variable rows match any prefix width; fixed rows match only their own size, or any
            // size when the table gives 0, as for fixed bytes.
            return t.Code == code && t.VarLen == var && (var || t.Size == 0 || t.Size == size);
        },
        sub, var && size < kBlobPrefix, keptSub);
}

// A table SUBTYPE takes precedence; the definition's own SUBTYPE is used only for types without
// one, such as a kept unknown SUBTYPE.
std::string SubTypeOf(const TFieldDef& d) {
    const TTypeInfo* t = TypeInfoOf(d.DataType);
    if (t && t->SubType) return t->SubType;
    return d.SubType;
}

// Returns -1 for no WIDTH. Wide strings count bytes, two per character, and fixed bytes carry no
// WIDTH in the binary form since their size is in the type word.
int64_t WidthOf(const TFieldDef& d, bool binary) {
    const TTypeInfo* t = TypeInfoOf(d.DataType);
    switch (t ? t->Width : W::None) {
    case W::Size:
    case W::Precision:
        return d.Size;
    case W::WideBytes:
        return int64_t{d.Size} * 2;
    case W::FixedBytes:
        return binary ? -1 : d.Size;
    case W::None:
        break;
    }
    return -1;
}

// Reverses WidthOf: a WIDTH of 20 bytes on a wide string gives Size 10. Fixed bytes take their
// size from a nonzero type word, or from WIDTH when no word is given.
void ApplyWidth(TFieldDef& d, int64_t width, int64_t decimals, uint32_t word) {
    const TTypeInfo* t = TypeInfoOf(d.DataType);
    switch (t ? t->Width : W::None) {
    case W::Size:
        d.Size = static_cast<int>(width);
        break;
    case W::WideBytes:
        d.Size = static_cast<int>(width / 2);
        break;
    case W::FixedBytes:
        d.Size = static_cast<int>(word ? SizeOf(word) : width);
        break;
    case W::Precision:
        d.Size = static_cast<int>(width);
        d.Precision = static_cast<int>(decimals);
        break;
    case W::None:
        break;
    }
}

// Each row costs 8 bytes plus, per column, a string object or shared pointer plus one byte, or 9
// bytes for other kinds; FLastDefs records which definitions this cost was computed for.
void TRowBudget::Cost(const TRowStore& st) {
    FLastDefs = &st.Defs();
    FLastCost = 8;
    for (const auto& d : st.Defs())
        FLastCost += StorageKindOf(d.DataType) == TStorageKind::skText ? sizeof(std::string) + 1
                     : StorageKindOf(d.DataType) == TStorageKind::skNested
                         ? sizeof(std::shared_ptr<TRowStore>) + 1
                         : 9;
}

} // namespace dp

// Gives the XML fieldtype with any SUBTYPE after a colon, such as "bin.hex:Text" for a memo; a
// type outside the table gives an empty type.
std::string XmlFieldTypeText(const TFieldDef& def) {
    const dp::TTypeInfo* t = dp::TypeInfoOf(def.DataType);
    const std::string type = t ? t->XmlType : "";
    const std::string sub = dp::SubTypeOf(def);
    return sub.empty() ? type : type + ":" + sub;
}
