// The binary form of datapackets: column descriptors with their parameters,
// then rows of status, null flags and little-endian values.
#include "storage/Datapacket.h"
#include "storage/DatapacketTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using F = TFieldType;
using namespace dp;

namespace {

// Reads little-endian values from the packet in order; every read goes through Take, so running
// out of bytes ends in the "truncated" error with the position it reached, and never in a read
// past the end.
class TBinReader {
public:
    explicit TBinReader(std::string_view b) : FData(b) {}
    size_t Pos() const { return FPos; }
    size_t Left() const { return FData.size() - FPos; }
    void Seek(size_t p) { FPos = p; }
    // Checks n against what is left, not FPos + n against the size, so a huge length taken from
    // the input cannot overflow the sum.
    const char* Take(size_t n) {
        if (n > Left()) Fail("Binary datapacket truncated at byte " + std::to_string(FPos));
        const char* p = FData.data() + FPos;
        FPos += n;
        return p;
    }
    uint8_t U8() { return static_cast<uint8_t>(*Take(1)); }
    uint16_t U16() {
        auto p = reinterpret_cast<const uint8_t*>(Take(2));
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    uint32_t U32() {
        auto p = reinterpret_cast<const uint8_t*>(Take(4));
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    uint64_t U64() {
        uint64_t lo = U32();
        return lo | (static_cast<uint64_t>(U32()) << 32);
    }
    // Sign-extends from the stored width: a 2-byte 0xFFFF reads as -1. Only widths 1, 2, 4 and 8
    // are accepted.
    int64_t Int(size_t n) {
        switch (n) {
        case 1:
            return static_cast<int8_t>(U8());
        case 2:
            return static_cast<int16_t>(U16());
        case 4:
            return static_cast<int32_t>(U32());
        case 8:
            return static_cast<int64_t>(U64());
        default:
            Fail("Invalid integer size " + std::to_string(n));
        }
    }
    // Used for length prefixes and unsigned values: a prefix word's size picks how many bytes the
    // length takes.
    uint64_t UInt(size_t n) {
        switch (n) {
        case 1:
            return U8();
        case 2:
            return U16();
        case 4:
            return U32();
        case 8:
            return U64();
        default:
            Fail("Invalid length size " + std::to_string(n));
        }
    }
    // Reinterprets the 8 little-endian bytes as an IEEE double.
    double Double() {
        uint64_t v = U64();
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }

private:
    std::string_view FData;
    size_t FPos = 0;
};

// One descriptor parameter. Only integer parameters of width 1, 2, 4 or 8 set Number; string
// parameters fill Text; anything else is stepped over and left empty.
struct TBinParam {
    std::string Name;
    std::string Text;
    int64_t Number = 0;
    bool IsNumber = false;
};

// Layout is a one-byte name length, the name, a type word, then the value that word describes.
// Unknown or array parameters are still consumed so the reader stays aligned with the next
// descriptor.
TBinParam ReadParam(TBinReader& rd) {
    TBinParam p;
    uint8_t nl = rd.U8();
    p.Name.assign(rd.Take(nl), nl);
    uint32_t w = rd.U32();
    size_t size = SizeOf(w);
    uint32_t code = CodeOf(w);
    if (w & kArray) {
        uint32_t count = rd.U32();
        // Dividing instead of multiplying keeps count * size from overflowing; for example 4
        // elements of 8 bytes need 32 bytes left.
        if (size != 0 && count > rd.Left() / size)
            Fail("Parameter '" + p.Name + "' longer than the packet");
        rd.Take(static_cast<size_t>(count) * size);
    } else if (w & kVarLen) {
        uint64_t len = rd.UInt(size);
        if (len > rd.Left()) Fail("Parameter '" + p.Name + "' longer than the packet");
        p.Text.assign(rd.Take(static_cast<size_t>(len)), static_cast<size_t>(len));
        // String parameters carry a trailing NUL in their length; it is stripped so "SUBTYPE"
        // compares as plain text.
        while (!p.Text.empty() && p.Text.back() == '\0')
            p.Text.pop_back();
    } else if ((code == bcInt || code == bcUInt) &&
               (size == 1 || size == 2 || size == 4 || size == 8)) {
        p.Number = code == bcInt ? rd.Int(size) : static_cast<int64_t>(rd.UInt(size));
        p.IsNumber = true;
    } else {
        rd.Take(size);
    }
    return p;
}

// The type words of one column level in column order, plus one child per column; only nested
// columns get a filled child, the others hold an empty level so indexes line up.
struct TBinLevel {
    std::vector<TFieldDef>* Defs = nullptr;
    std::vector<uint32_t> Words;
    std::vector<std::unique_ptr<TBinLevel>> Children;
};

// Reads one level's descriptors; budget is the descriptor count left.
void ReadBinColumns(TBinReader& rd, std::vector<TFieldDef>& defs, TBinLevel& level, int count,
                    uint32_t& budget, int depth) {
    // Limits recursion for nested datasets so deep nesting in the input cannot exhaust the stack.
    if (depth > kMaxNesting) Fail("Nested datasets too deep");
    level.Defs = &defs;
    for (int i = 0; i < count; ++i) {
        // Every descriptor, nested or not, draws from one header count, so a nested column's
        // claimed child count cannot read more descriptors than the header declared.
        if (budget == 0) Fail("Column count of the binary datapacket is wrong");
        --budget;
        TFieldDef d;
        uint8_t nl = rd.U8();
        d.Name = dsutil::Cp1252ToUtf8(std::string_view(rd.Take(nl), nl));
        if (d.Name.empty()) Fail("Field without a name");
        // Names must be unique within one level only; a nested level has its own defs and may
        // reuse a parent's names.
        for (const auto& o : defs)
            if (o.Name == d.Name) Fail("Duplicate field name '" + d.Name + "'");
        uint32_t w = rd.U32();
        uint16_t attrs = rd.U16();
        d.Hidden = attrs & kAttrHidden;
        d.ReadOnly = attrs & kAttrReadOnly;
        d.Required = attrs & kAttrRequired;
        uint16_t np = rd.U16();
        std::string sub;
        int64_t width = -1, decimals = 0;
        // Unrecognized parameters, and WIDTH or DECIMALS that are not integers, are read and
        // ignored.
        for (int k = 0; k < np; ++k) {
            TBinParam p = ReadParam(rd);
            if (dsutil::SameText(p.Name, "SUBTYPE"))
                sub = dsutil::Cp1252ToUtf8(p.Text);
            else if (dsutil::SameText(p.Name, "WIDTH") && p.IsNumber)
                width = p.Number;
            else if (dsutil::SameText(p.Name, "DECIMALS") && p.IsNumber)
                decimals = p.Number;
        }
        // The type comes from the type word and the SUBTYPE text together; an unrecognized SUBTYPE
        // may be kept in d.SubType.
        d.DataType = TypeFromWord(w, sub, d.SubType);
        if (d.DataType == F::ftUnknown) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%08X", w);
            Fail("Unknown field type " + std::string(buf) + " of field '" + d.Name + "'");
        }
        // A missing or out-of-range WIDTH becomes 0 instead of an error, while a bad DECIMALS
        // fails.
        if (width < 0 || width > 1000000000) width = 0;
        if (decimals < 0 || decimals > 64) Fail("Invalid DECIMALS of field '" + d.Name + "'");
        ApplyWidth(d, width, decimals, w);
        auto child = std::make_unique<TBinLevel>();
        if (d.DataType == F::ftDataSet) {
            // A nested column's size field is its child column count; the children follow straight
            // after the parent's own parameters and before its child-level parameter count.
            ReadBinColumns(rd, d.ChildDefs, *child, static_cast<int>(SizeOf(w)), budget, depth + 1);
            uint16_t cp = rd.U16();
            for (int k = 0; k < cp; ++k)
                ReadParam(rd);
        }
        defs.push_back(std::move(d));
        level.Words.push_back(w);
        level.Children.push_back(std::move(child));
    }
    // The child levels were pointed at a local d that has since been moved into defs, and defs may
    // have grown; re-pointing here keeps each child's Defs on the stored ChildDefs.
    for (size_t i = 0; i < defs.size(); ++i)
        if (defs[i].DataType == F::ftDataSet) level.Children[i]->Defs = &defs[i].ChildDefs;
}

// The BCD value is a fixed block: byte 0 the digit count, byte 1 the decimal places plus sign and
// special flags, then digits two per byte, high nibble first. For example 3 digits, 1 place, bytes
// 0x12 0x50 read as "12.5", or "-12.5" with the negative flag.
std::string ReadBcd(TBinReader& rd, const std::string& field) {
    auto p = reinterpret_cast<const uint8_t*>(rd.Take(kBcdSize));
    int prec = p[0], places = p[1] & kBcdPlacesMask;
    if (p[1] & kBcdSpecial) return {}; // special value: read as null
    if (prec > 32 || places > prec) Fail("Invalid BCD value of field '" + field + "'");
    std::string digits;
    for (int i = 0; i < prec; ++i) {
        int nib = (i % 2 == 0) ? p[2 + i / 2] >> 4 : p[2 + i / 2] & 0x0F;
        if (nib > 9) Fail("Invalid BCD value of field '" + field + "'");
        digits += static_cast<char>('0' + nib);
    }
    // The last places digits go after the point; with places equal to prec the integer part is
    // empty, as in ".5", which NormalizeDecimal then handles.
    std::string text = (p[1] & kBcdNegative ? "-" : "") + digits.substr(0, digits.size() - places);
    if (places) text += "." + digits.substr(digits.size() - places);
    std::string out;
    if (!dsutil::NormalizeDecimal(text, out)) out = "0";
    return out;
}

// Each row is one status byte, (n + 3) / 4 bytes of null flags at two bits per column, then values
// only for columns whose flag bits are 0. For 5 columns that is 2 flag bytes, and column 4 uses
// the low two bits of the second byte.
void ReadBinRows(TBinReader& rd, TRowStore& st, TBinLevel& level, uint64_t count,
                 TRowBudget& budget) {
    const auto& defs = st.Defs();
    size_t n = defs.size();
    size_t flagBytes = (n + 3) / 4;
    // Every row takes at least its status byte, so a count above the bytes left cannot be true.
    if (count > rd.Left()) Fail("Row count of the binary datapacket exceeds its size");
    for (uint64_t k = 0; k < count; ++k) {
        uint8_t status = rd.U8();
        const auto* flags = reinterpret_cast<const uint8_t*>(rd.Take(flagBytes));
        // Rows that are not current are still parsed, nested rows included, so the reader stays
        // aligned; their values are just not stored.
        bool skip = (status & kRowNotCurrent) != 0;
        if (!skip) budget.Take(st);
        int32_t r = skip ? -1 : st.AppendRow();
        for (size_t c = 0; c < n; ++c) {
            // Any nonzero pair, not only one value, marks the column as carrying no bytes in this
            // row.
            int bits = (flags[c / 4] >> ((c % 4) * 2)) & 3;
            if (bits) continue;
            const TFieldDef& d = defs[c];
            uint32_t w = level.Words[c];
            size_t size = SizeOf(w);
            int col = static_cast<int>(c);
            auto lenPrefixed = [&]() -> std::string_view {
                uint64_t len = rd.UInt(size);
                // A blob-width length with the left-out bit set means the data is not in the
                // packet, so no bytes are taken.
                if (size == kBlobPrefix && (len & kBlobLeftOut)) len = 0; // data left out
                if (len > rd.Left()) Fail("Value of field '" + d.Name + "' longer than the packet");
                return {rd.Take(static_cast<size_t>(len)), static_cast<size_t>(len)};
            };
            switch (d.DataType) {
            case F::ftDataSet: {
                uint32_t cnt = rd.U32();
                auto child = std::make_shared<TRowStore>(d.ChildDefs);
                // Nested rows are read even under a skipped parent, and share the same row budget
                // as the top level.
                ReadBinRows(rd, *child, *level.Children[c], cnt, budget);
                if (!skip) st.SetNested(col, r, child);
                break;
            }
            case F::ftBoolean: {
                int64_t v = static_cast<int64_t>(rd.UInt(size));
                if (!skip) st.SetInt(col, r, v != 0);
                break;
            }
            case F::ftShortint:
            case F::ftSmallint:
            case F::ftInteger:
            case F::ftLargeint:
            case F::ftAutoInc: {
                int64_t v = rd.Int(size);
                if (!skip) st.SetInt(col, r, v);
                break;
            }
            case F::ftByte:
            case F::ftWord:
            case F::ftLongWord: {
                auto v = static_cast<int64_t>(rd.UInt(size));
                if (!skip) st.SetInt(col, r, v);
                break;
            }
            case F::ftFloat:
            case F::ftCurrency:
            case F::ftSingle: {
                double v;
                // A 4-byte value is a float widened to double; any other size is read as an 8-byte
                // double.
                if (size == 4) {
                    uint32_t u = rd.U32();
                    float f;
                    std::memcpy(&f, &u, 4);
                    v = f;
                } else {
                    v = rd.Double();
                }
                if (!skip) st.SetFloat(col, r, v);
                break;
            }
            case F::ftBCD:
            case F::ftFMTBcd: {
                std::string v = ReadBcd(rd, d.Name);
                // An empty result stands for the special BCD value and leaves the cell untouched.
                if (!skip && !v.empty()) st.SetText(col, r, std::move(v));
                break;
            }
            case F::ftDate: {
                int64_t v = rd.Int(4);
                // Dates are day numbers from 1 to 3652059; times are milliseconds within one day.
                if (v < 1 || v > 3652059) Fail("Invalid date in field '" + d.Name + "'");
                if (!skip) st.SetInt(col, r, v);
                break;
            }
            case F::ftTime: {
                int64_t v = rd.Int(4);
                if (v < 0 || v >= dsutil::MSecsPerDay)
                    Fail("Invalid time in field '" + d.Name + "'");
                if (!skip) st.SetInt(col, r, v);
                break;
            }
            case F::ftDateTime:
            case F::ftTimeStamp: {
                double v = rd.Double();
                // Date-times are milliseconds as a double, from one day up to just below day
                // 3652060, and are kept as rounded integers. The negated test also rejects NaN.
                if (!(v >= dsutil::MSecsPerDay && v < 3652060.0 * dsutil::MSecsPerDay))
                    Fail("Invalid date-time in field '" + d.Name + "'");
                if (!skip) st.SetInt(col, r, std::llround(v));
                break;
            }
            case F::ftString:
            case F::ftMemo: {
                // A string column whose word has no variable-length bit takes no bytes and reads
                // as an empty string.
                std::string_view v = (w & kVarLen) ? lenPrefixed() : std::string_view{};
                while (!v.empty() && v.back() == '\0')
                    v.remove_suffix(1);
                if (!skip) st.SetText(col, r, dsutil::Cp1252ToUtf8(v));
                break;
            }
            case F::ftWideString:
            case F::ftWideMemo: {
                std::string_view v = lenPrefixed();
                // Trailing UTF-16 NUL characters are stripped two bytes at a time, so a single odd
                // zero byte stays.
                while (v.size() >= 2 && v[v.size() - 1] == '\0' && v[v.size() - 2] == '\0')
                    v.remove_suffix(2);
                if (!skip) st.SetText(col, r, dsutil::Utf16LeToUtf8(v));
                break;
            }
            case F::ftBytes: {
                // Fixed bytes take exactly the word's size, with no length prefix.
                std::string_view v(rd.Take(size), size);
                if (!skip) st.SetText(col, r, std::string(v));
                break;
            }
            default: { // blobs and var bytes
                if (size == kBlobPrefix) {
                    uint32_t len = rd.U32();
                    if (len & kBlobLeftOut) break; // data not included
                    if (len > rd.Left())
                        Fail("Value of field '" + d.Name + "' longer than the packet");
                    std::string_view v(rd.Take(len), len);
                    if (!skip) st.SetText(col, r, std::string(v));
                } else {
                    std::string_view v = lenPrefixed();
                    if (!skip) st.SetText(col, r, std::string(v));
                }
                break;
            }
            }
        }
    }
}

// Builds the packet in memory, little-endian, so header fields written early can be patched once
// the descriptors are known.
class TBinWriter {
public:
    std::string Out;
    void U8(uint8_t v) { Out += static_cast<char>(v); }
    void U16(uint16_t v) {
        U8(v & 0xFF);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    // Writes the low n bytes of v in two's complement, so -1 with n = 2 gives FF FF.
    void Int(int64_t v, size_t n) {
        for (size_t i = 0; i < n; ++i)
            U8(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
    }
    void Double(double d) {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        U64(v);
    }
    void Bytes(std::string_view b) { Out.append(b); }
    // Names are stored as windows-1252 behind a one-byte length, which limits them to 255 bytes
    // after conversion.
    void Name(const std::string& utf8) {
        std::string n = dsutil::Utf8ToCp1252(utf8);
        if (n.size() > 255) Fail("Field name too long: '" + utf8 + "'");
        U8(static_cast<uint8_t>(n.size()));
        Bytes(n);
    }
    void Patch16(size_t at, uint16_t v) {
        Out[at] = static_cast<char>(v & 0xFF);
        Out[at + 1] = static_cast<char>(v >> 8);
    }
    void Patch32(size_t at, uint32_t v) {
        Patch16(at, v & 0xFFFF);
        Patch16(at + 2, v >> 16);
    }
};

// Width of the length prefix that every value of a text column needs.
size_t PrefixWidth(const TRowStore& st, int col, size_t base, bool wide) {
    // Measures every live, non-null value in the encoding it will be written in: UTF-16 bytes for
    // wide text, windows-1252 bytes otherwise.
    size_t max = 0;
    const TColumn& c = st.Column(col);
    for (int32_t r = 0; r < st.SlotCount(); ++r) {
        if (st.IsDeleted(r) || c.Nulls[static_cast<size_t>(r)]) continue;
        const std::string& t = c.Texts[static_cast<size_t>(r)];
        size_t len = wide ? dsutil::Utf8ToUtf16Le(t).size() : dsutil::Utf8ToCp1252(t).size();
        max = std::max(max, len);
    }
    size_t w = base;
    // Doubles a 1- or 2-byte prefix until the longest value fits; with base 1 a 300-byte value
    // gives 2 and a 70000-byte value gives 4. Widening stops at 4 bytes.
    while ((w == 1 && max > 0xFF) || (w == 2 && max > 0xFFFF))
        w *= 2;
    return w;
}

// The type word of a column: the table's code and size; variable lengths
// take the narrowest prefix that fits every value.
uint32_t WordFor(const TRowStore& st, int col, bool& v2) {
    const TFieldDef& d = st.Defs()[static_cast<size_t>(col)];
    const TTypeInfo* t = TypeInfoOf(d.DataType);
    if (!t) Fail("Field '" + d.Name + "' has a type the binary form cannot hold");
    // Any code beyond the version-1 codes makes the writer mark the whole packet as version 2.
    if (t->Code > kLastVersion1Code) v2 = true;
    // A nested column's size field counts its child columns, not bytes.
    if (t->Code == bcNested)
        return TypeWord(t->Code, static_cast<uint32_t>(d.ChildDefs.size()), kNestedTable);
    bool var = t->VarLen;
    size_t prefix = t->Size;
    if (t->Width == TWidth::FixedBytes) {
        // Fixed bytes keep their size in the word only when it is positive and fits the size
        // field; otherwise the column is written as variable bytes with a prefix of at least 2.
        if (d.Size > 0 && static_cast<uint32_t>(d.Size) <= kSizeMask)
            return TypeWord(t->Code, static_cast<uint32_t>(d.Size));
        var = true; // no usable size: written as variable bytes
        prefix = 2;
    }
    if (!var) return TypeWord(t->Code, t->Size);
    // A string column declared longer than 255 starts from a 2-byte prefix even when its current
    // values are short.
    if (d.DataType == F::ftString && d.Size > 255) prefix = 2;
    // Prefixes already at blob width stay fixed; narrower ones are widened only as far as the data
    // needs.
    if (prefix < kBlobPrefix) prefix = PrefixWidth(st, col, prefix, t->Code == bcWideString);
    return TypeWord(t->Code, static_cast<uint32_t>(prefix), kVarLen);
}

// The length word counts the trailing NUL and is capped at 0xFFFF, so at most 0xFFFE text bytes
// are written before the NUL; for example "Text" is written with length 5.
void WriteStringParam(TBinWriter& w, const char* name, const std::string& value) {
    w.Name(name);
    w.U32(TypeWord(bcString, 2, kVarLen));
    std::string v = dsutil::Utf8ToCp1252(value);
    w.U16(static_cast<uint16_t>(std::min<size_t>(v.size() + 1, 0xFFFF)));
    w.Bytes(v.substr(0, 0xFFFE));
    w.U8(0);
}

// Values from 0 to 0xFFFF are written as 2-byte unsigned integers, anything else as 4 bytes.
void WriteIntParam(TBinWriter& w, const char* name, int64_t value) {
    w.Name(name);
    if (value >= 0 && value <= 0xFFFF) {
        w.U32(TypeWord(bcUInt, 2));
        w.U16(static_cast<uint16_t>(value));
    } else {
        w.U32(TypeWord(bcUInt, 4));
        w.U32(static_cast<uint32_t>(value));
    }
}

// Mirrors TBinLevel on the writing side: the type word chosen for each column and the child level
// of nested columns, so rows are written with the same prefix widths as the descriptors.
struct TBinOut {
    std::vector<uint32_t> Words;
    std::vector<std::unique_ptr<TBinOut>> Children;
};

// Descriptors need the nested stores to size their prefixes; a nested level
// is described from its first non-empty child store (empty: defaults).
void WriteBinColumns(TBinWriter& w, const TRowStore& st, TBinOut& out, uint32_t& total, bool& v2) {
    const auto& defs = st.Defs();
    for (size_t i = 0; i < defs.size(); ++i) {
        const TFieldDef& d = defs[i];
        int col = static_cast<int>(i);
        // total counts every descriptor at every level, because the header holds a single 16-bit
        // column count.
        if (++total > 0xFFFF) Fail("Too many fields for the binary form");
        uint32_t word = WordFor(st, col, v2);
        out.Words.push_back(word);
        w.Name(d.Name);
        w.U32(word);
        w.U16(static_cast<uint16_t>((d.Hidden ? kAttrHidden : 0) |
                                    (d.ReadOnly ? kAttrReadOnly : 0) |
                                    (d.Required ? kAttrRequired : 0)));
        std::string sub = SubTypeOf(d);
        const int64_t width = WidthOf(d, true);
        const bool dec = TypeInfoOf(d.DataType)->Width == TWidth::Precision;
        // The parameter count is written before the parameters, so it must match exactly what the
        // following three lines write: SUBTYPE, DECIMALS and WIDTH in that order.
        w.U16(static_cast<uint16_t>((sub.empty() ? 0 : 1) + (width >= 0 ? 1 : 0) + (dec ? 1 : 0)));
        if (!sub.empty()) WriteStringParam(w, "SUBTYPE", sub);
        if (dec) WriteIntParam(w, "DECIMALS", d.Precision);
        if (width >= 0) WriteIntParam(w, "WIDTH", width);
        auto child = std::make_unique<TBinOut>();
        if (d.DataType == F::ftDataSet) {
            // One merged store of all nested rows sizes the prefixes for all of them.
            TRowStore merged(d.ChildDefs);
            const TColumn& c = st.Column(col);
            for (int32_t r = 0; r < st.SlotCount(); ++r) {
                const auto& ch = c.Nested[static_cast<size_t>(r)];
                if (st.IsDeleted(r) || !ch) continue;
                for (int32_t k = 0; k < ch->SlotCount(); ++k)
                    if (!ch->IsDeleted(k)) merged.CopyRow(*ch, k, merged.AppendRow());
            }
            WriteBinColumns(w, merged, *child, total, v2);
            // The nested level's own parameter count, which the reader reads after the child
            // descriptors.
            w.U16(0);
        }
        out.Children.push_back(std::move(child));
    }
}

// Expects the canonical decimal text of the store: an optional minus sign, digits and at most one
// point. "-12.5" gives digit count 3, places 1 with the negative flag, then bytes 0x12 0x50.
void WriteBcd(TBinWriter& w, const std::string& canonical) {
    bool neg = !canonical.empty() && canonical[0] == '-';
    std::string t = neg ? canonical.substr(1) : canonical;
    size_t dot = t.find('.');
    std::string digits = dot == std::string::npos ? t : t.substr(0, dot) + t.substr(dot + 1);
    int places = dot == std::string::npos ? 0 : static_cast<int>(t.size() - dot - 1);
    if (digits.size() > 32) Fail("BCD value " + canonical + " has more than 32 digits");
    uint8_t buf[kBcdSize] = {};
    buf[0] = static_cast<uint8_t>(digits.size());
    buf[1] = static_cast<uint8_t>((neg ? kBcdNegative : 0) | places);
    for (size_t i = 0; i < digits.size(); ++i) {
        int v = digits[i] - '0';
        // Digits fill nibbles high first; the zeroed buffer leaves unused nibbles at 0.
        buf[2 + i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? v << 4 : v);
    }
    w.Bytes(std::string_view(reinterpret_cast<const char*>(buf), kBcdSize));
}

// Writes each live row with status 0, its null flags (01 for null) and the values, using the type
// words chosen in WriteBinColumns so each length prefix has the width its descriptor declares.
void WriteBinRows(TBinWriter& w, const TRowStore& st, const TBinOut& out) {
    const auto& defs = st.Defs();
    size_t n = defs.size();
    for (int32_t r = 0; r < st.SlotCount(); ++r) {
        if (st.IsDeleted(r)) continue;
        w.U8(0);
        std::string flags((n + 3) / 4, '\0');
        for (size_t c = 0; c < n; ++c) {
            bool null = st.IsNull(static_cast<int>(c), r);
            // A nested column is never flagged null: a missing store is written as a row count of
            // 0.
            if (defs[c].DataType == F::ftDataSet) null = false; // a count of 0 stands for empty
            if (null) flags[c / 4] = static_cast<char>(flags[c / 4] | (1 << ((c % 4) * 2)));
        }
        w.Bytes(flags);
        for (size_t c = 0; c < n; ++c) {
            int col = static_cast<int>(c);
            const TFieldDef& d = defs[c];
            const TColumn& cl = st.Column(col);
            auto ri = static_cast<size_t>(r);
            if (d.DataType != F::ftDataSet && cl.Nulls[ri]) continue;
            uint32_t word = out.Words[c];
            size_t size = SizeOf(word);
            switch (d.DataType) {
            case F::ftDataSet: {
                const auto& ch = cl.Nested[ri];
                if (!ch) {
                    w.U32(0);
                    break;
                }
                // The count is the child's live rows, which matches the rows the recursive call
                // writes since it skips deleted ones.
                w.U32(static_cast<uint32_t>(ch->LiveCount()));
                WriteBinRows(w, *ch, *out.Children[c]);
                break;
            }
            case F::ftFloat:
            case F::ftCurrency:
            case F::ftSingle:
                // Floats are always written as 8-byte doubles; the table gives every float type a
                // size of 8, r4 included.
                w.Double(cl.Floats[ri]);
                break;
            case F::ftDateTime:
            case F::ftTimeStamp:
                w.Double(static_cast<double>(cl.Int(ri)));
                break;
            case F::ftBCD:
            case F::ftFMTBcd:
                WriteBcd(w, cl.Texts[ri]);
                break;
            case F::ftString:
            case F::ftMemo: {
                std::string v = dsutil::Utf8ToCp1252(cl.Texts[ri]);
                // An empty string is written as a single NUL, which the reader strips again, so it
                // reads back as empty text.
                if (v.empty() && d.DataType == F::ftString) v.assign(1, '\0');
                w.Int(static_cast<int64_t>(v.size()), size);
                w.Bytes(v);
                break;
            }
            case F::ftWideString:
            case F::ftWideMemo: {
                std::string v = dsutil::Utf8ToUtf16Le(cl.Texts[ri]);
                w.Int(static_cast<int64_t>(v.size()), size);
                w.Bytes(v);
                break;
            }
            case F::ftBytes:
                if (!(word & kVarLen)) {
                    std::string v = cl.Texts[ri];
                    // Fixed bytes are padded with zeros or cut to the word's size.
                    v.resize(size, '\0');
                    w.Bytes(v);
                    break;
                }
                [[fallthrough]];
            default:
                // Blobs and variable bytes are length-prefixed text; every other column kind, such
                // as booleans, writes its integer value in the word's size.
                if (cl.Kind == TStorageKind::skText) {
                    if (cl.Texts[ri].size() > 0x7FFFFFFF)
                        Fail("Value of field '" + d.Name + "' too long");
                    w.Int(static_cast<int64_t>(cl.Texts[ri].size()), size);
                    w.Bytes(cl.Texts[ri]);
                } else {
                    w.Int(cl.Int(ri), size);
                }
            }
        }
    }
}

} // namespace

// The header holds, in order, the magic number, major and minor version, header size, 16-bit
// column count, row count, property flags and 16-bit row offset; the descriptors start at the
// header size, not just after these fields.
TDataPacket ReadBinaryDataPacket(std::string_view bytes) {
    TBinReader rd(bytes);
    if (rd.Left() < kHeaderSize || rd.U32() != kMagic)
        Fail("Invalid binary datapacket: bad header");
    uint16_t major = rd.U16(), minor = rd.U16();
    if (major < kMajorVersion1 || major > kMajorVersion2 || minor > kMaxMinorVersion)
        Fail("Unsupported binary datapacket version " + std::to_string(major) + "." +
             std::to_string(minor));
    uint32_t headerSize = rd.U32();
    uint32_t columns = rd.U16();
    uint32_t rowCount = rd.U32();
    uint32_t props = rd.U32();
    uint16_t rowOffset = rd.U16();
    // The header size is checked against the packet size only after the fixed fields have been
    // read through bounds-checked reads.
    if (headerSize < kHeaderSize || headerSize > bytes.size())
        Fail("Invalid binary datapacket: bad header size");
    if (!(props & kPropMetadata)) Fail("Binary datapacket without metadata");
    rd.Seek(headerSize);
    TDataPacket p;
    TBinLevel level;
    // The header's column count covers nested descriptors too, so the top level reads one column
    // at a time until the count is used up.
    uint32_t budget = columns;
    // Top-level columns: as many as the descriptor budget allows.
    while (budget > 0)
        ReadBinColumns(rd, p.Defs, level, 1, budget, 0);
    level.Defs = &p.Defs;
    for (size_t i = 0; i < p.Defs.size(); ++i)
        if (p.Defs[i].DataType == F::ftDataSet) level.Children[i]->Defs = &p.Defs[i].ChildDefs;
    uint16_t np = rd.U16();
    for (int k = 0; k < np; ++k)
        ReadParam(rd);
    // The row offset is honoured only when its property bit is set and it does not point back into
    // the header; otherwise rows follow the dataset parameters directly.
    if ((props & kPropRowOffset) && rowOffset >= headerSize) {
        if (rowOffset > bytes.size()) Fail("Invalid binary datapacket: row offset beyond its end");
        rd.Seek(rowOffset);
    }
    p.Store = std::make_shared<TRowStore>(p.Defs);
    TRowBudget rowBudget(bytes.size());
    // The columns take their final size at once: a row takes at least its
    // status and null flags, so a false count cannot reserve beyond the bytes.
    const size_t rowBytes = 1 + (p.Defs.size() + 3) / 4;
    // With 5 columns a row takes at least 1 + 2 = 3 bytes, so 300 bytes left reserve at most 100
    // rows whatever the header claims.
    p.Store->Reserve(static_cast<size_t>(std::min<uint64_t>(rowCount, rd.Left() / rowBytes)));
    ReadBinRows(rd, *p.Store, level, rowCount, rowBudget);
    p.Store->ShrinkToFit();
    return p;
}

// Writes the header with placeholders, then the descriptors, then patches version, column count
// and row offset before writing the rows.
std::string dp::WriteBinary(const TRowStore& st) {
    TBinWriter w;
    w.U32(kMagic);
    w.U16(kMajorVersion1);
    w.U16(0);
    w.U32(kHeaderSize);
    w.U16(0); // column count, patched below
    w.U32(static_cast<uint32_t>(st.LiveCount()));
    w.U32(kPropMetadata | kPropRowOffset);
    w.U16(0); // row offset, patched below
    TBinOut out;
    uint32_t total = 0;
    bool v2 = false;
    WriteBinColumns(w, st, out, total, v2);
    w.U16(0); // no dataset parameters
    // The version becomes 2 only if some column uses a code beyond version 1.
    if (v2) w.Patch16(kAtMajorVersion, kMajorVersion2);
    w.Patch16(kAtColumnCount, static_cast<uint16_t>(total));
    // When the descriptors end too far out for the 16-bit row offset, the row-offset property bit
    // is dropped instead, and the reader then finds the rows right after the parameters.
    if (w.Out.size() <= kSizeMask)
        w.Patch16(kAtRowOffset, static_cast<uint16_t>(w.Out.size()));
    else
        w.Patch32(kAtProperties, kPropMetadata);
    WriteBinRows(w, st, out);
    return std::move(w.Out);
}
