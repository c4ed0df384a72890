#include "storage/Datapacket.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

using F = TFieldType;

namespace {

constexpr int kMaxNesting = 16;
constexpr uint32_t kMagic = 0xBDE01996;

[[noreturn]] void Fail(const std::string& what) {
    throw EDataPacketError(what);
}

// Memory the rows of a packet may take: generous for real packets (mostly
// nulls included), yet bounded by the input's size so that a few bytes of
// empty rows cannot claim gigabytes.
class TRowBudget {
public:
    explicit TRowBudget(size_t inputSize) : FLeft(64ull * inputSize + (64ull << 20)) {}
    void Take(const TRowStore& st) {
        if (&st.Defs() != FLastDefs) {
            FLastDefs = &st.Defs();
            FLastCost = 8;
            for (const auto& d : st.Defs())
                FLastCost += StorageKindOf(d.DataType) == TStorageKind::skText
                                 ? sizeof(std::string) + 1
                             : StorageKindOf(d.DataType) == TStorageKind::skNested
                                 ? sizeof(std::shared_ptr<TRowStore>) + 1
                                 : 9;
        }
        if (FLastCost > FLeft) Fail("Datapacket holds more rows than its size allows");
        FLeft -= FLastCost;
    }

private:
    uint64_t FLeft;
    const std::vector<TFieldDef>* FLastDefs = nullptr;
    uint64_t FLastCost = 0;
};

bool IsMagic(std::string_view b) {
    return b.size() >= 4 && static_cast<uint8_t>(b[0]) == 0x96 &&
           static_cast<uint8_t>(b[1]) == 0x19 && static_cast<uint8_t>(b[2]) == 0xE0 &&
           static_cast<uint8_t>(b[3]) == 0xBD;
}

// ---------------------------------------------------------------------------
// Field type vocabulary

struct TXmlType {
    const char* FieldType;
    const char* SubType; // implied SUBTYPE or nullptr
};

TXmlType XmlTypeOf(const TFieldDef& d) {
    switch (d.DataType) {
    case F::ftString:
        return {"string", nullptr};
    case F::ftWideString:
        return {"string.uni", nullptr};
    case F::ftShortint:
        return {"i1", nullptr};
    case F::ftSmallint:
        return {"i2", nullptr};
    case F::ftInteger:
        return {"i4", nullptr};
    case F::ftLargeint:
        return {"i8", nullptr};
    case F::ftByte:
        return {"ui1", nullptr};
    case F::ftWord:
        return {"ui2", nullptr};
    case F::ftLongWord:
        return {"ui4", nullptr};
    case F::ftAutoInc:
        return {"i4", "Autoinc"};
    case F::ftFloat:
        return {"r8", nullptr};
    case F::ftSingle:
        return {"r4", nullptr};
    case F::ftCurrency:
        return {"r8", "Money"};
    case F::ftBCD:
        return {"fixed", nullptr};
    case F::ftFMTBcd:
        return {"fixedFMT", nullptr};
    case F::ftBoolean:
        return {"boolean", nullptr};
    case F::ftDate:
        return {"date", nullptr};
    case F::ftTime:
        return {"time", nullptr};
    case F::ftDateTime:
        return {"dateTime", nullptr};
    case F::ftTimeStamp:
        return {"SQLdateTime", nullptr};
    case F::ftBlob:
        return {"bin.hex", "Binary"};
    case F::ftMemo:
        return {"bin.hex", "Text"};
    case F::ftWideMemo:
        return {"bin.hex", "WideText"};
    case F::ftGraphic:
        return {"bin.hex", "Graphics"};
    case F::ftBytes:
    case F::ftVarBytes:
        return {"bin.hex", nullptr};
    case F::ftDataSet:
        return {"nested", nullptr};
    default:
        return {"", nullptr};
    }
}

// SUBTYPE written for a definition: the implied one, else a kept one.
std::string SubTypeOf(const TFieldDef& d) {
    TXmlType t = XmlTypeOf(d);
    if (t.SubType) return t.SubType;
    return d.SubType;
}

bool EqNoCase(const char* a, const char* b) {
    return dsutil::SameText(a, b);
}

// Maps fieldtype + SUBTYPE (+ WIDTH) to a definition's type.
TFieldType TypeFromXml(const std::string& ft, const std::string& sub, bool hasWidth,
                       std::string& keptSub) {
    const char* t = ft.c_str();
    keptSub.clear();
    if (EqNoCase(t, "string") || EqNoCase(t, "AnsiString")) {
        keptSub = sub;
        return F::ftString;
    }
    if (EqNoCase(t, "string.uni")) return F::ftWideString;
    if (EqNoCase(t, "i1")) return F::ftShortint;
    if (EqNoCase(t, "i2")) return F::ftSmallint;
    if (EqNoCase(t, "i4") || EqNoCase(t, "int") || EqNoCase(t, "i"))
        return dsutil::SameText(sub, "Autoinc") ? F::ftAutoInc : F::ftInteger;
    if (EqNoCase(t, "i8") || EqNoCase(t, "ui8")) return F::ftLargeint;
    if (EqNoCase(t, "ui1")) return F::ftByte;
    if (EqNoCase(t, "ui2")) return F::ftWord;
    if (EqNoCase(t, "ui4") || EqNoCase(t, "uint")) return F::ftLongWord;
    if (EqNoCase(t, "boolean")) return F::ftBoolean;
    if (EqNoCase(t, "r8")) return dsutil::SameText(sub, "Money") ? F::ftCurrency : F::ftFloat;
    if (EqNoCase(t, "r4")) return F::ftSingle;
    if (EqNoCase(t, "fixed")) return F::ftBCD;
    if (EqNoCase(t, "fixedFMT")) return F::ftFMTBcd;
    if (EqNoCase(t, "date")) return F::ftDate;
    if (EqNoCase(t, "time")) return F::ftTime;
    if (EqNoCase(t, "dateTime")) return F::ftDateTime;
    if (EqNoCase(t, "SQLdateTime")) return F::ftTimeStamp;
    if (EqNoCase(t, "nested")) return F::ftDataSet;
    if (EqNoCase(t, "bin.hex")) {
        if (dsutil::SameText(sub, "Binary")) return F::ftBlob;
        if (dsutil::SameText(sub, "Text")) return F::ftMemo;
        if (dsutil::SameText(sub, "WideText")) return F::ftWideMemo;
        if (dsutil::SameText(sub, "Graphics")) return F::ftGraphic;
        if (sub.empty() && hasWidth) return F::ftVarBytes;
        keptSub = sub;
        return F::ftBlob;
    }
    return F::ftUnknown;
}

// ---------------------------------------------------------------------------
// Value text (XML form)

void AppendInt(std::string& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void Append2(std::string& out, int v) {
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}

void AppendDate(std::string& out, int64_t days) {
    int y, m, d;
    dsutil::DecodeDate(static_cast<int32_t>(days), y, m, d);
    Append2(out, y / 100);
    Append2(out, y % 100);
    Append2(out, m);
    Append2(out, d);
}

void AppendTime(std::string& out, int64_t ms) {
    int h = static_cast<int>(ms / 3600000), mi = static_cast<int>(ms / 60000 % 60);
    int s = static_cast<int>(ms / 1000 % 60), milli = static_cast<int>(ms % 1000);
    Append2(out, h);
    out += ':';
    Append2(out, mi);
    out += ':';
    Append2(out, s);
    out += static_cast<char>('0' + milli / 100);
    Append2(out, milli % 100);
}

void AppendRef(std::string& out, uint32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "&#%03u;", cp);
    out += buf;
}

// Escapes 8-bit or UTF-8 bytes as the platform writes them.
void AppendEscaped(std::string& out, std::string_view s) {
    for (char ch : s) {
        switch (ch) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '\\':
            out += "&#092;";
            break;
        default:
            if (static_cast<uint8_t>(ch) < 0x20)
                AppendRef(out, static_cast<uint8_t>(ch));
            else
                out += ch;
        }
    }
}

// Wide text: ASCII as is, every other character as a decimal reference.
void AppendWideEscaped(std::string& out, std::string_view utf8) {
    size_t pos = 0;
    while (pos < utf8.size()) {
        auto c = static_cast<uint8_t>(utf8[pos]);
        if (c < 0x80) {
            AppendEscaped(out, utf8.substr(pos, 1));
            ++pos;
        } else {
            AppendRef(out, dsutil::NextCodePoint(utf8, pos));
        }
    }
}

void AppendText8(std::string& out, const std::string& utf8, bool utf8Form) {
    if (utf8Form || dsutil::IsAscii(utf8))
        AppendEscaped(out, utf8);
    else
        AppendEscaped(out, dsutil::Utf8ToCp1252(utf8));
}

// Decodes an attribute value: entities and references always; raw bytes as
// windows-1252 in the code-page form, as UTF-8 in the UTF-8 form.
std::string DecodeValue(std::string_view raw, bool utf8Form) {
    bool plain = true;
    for (char c : raw)
        if (c == '&' || (!utf8Form && static_cast<uint8_t>(c) >= 0x80)) {
            plain = false;
            break;
        }
    if (plain) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    uint32_t pendingHigh = 0;
    auto emit = [&](uint32_t cp) {
        if (pendingHigh) {
            if (cp >= 0xDC00 && cp < 0xE000) {
                dsutil::AppendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (cp - 0xDC00));
                pendingHigh = 0;
                return;
            }
            dsutil::AppendUtf8(out, 0xFFFD);
            pendingHigh = 0;
        }
        if (cp >= 0xD800 && cp < 0xDC00)
            pendingHigh = cp;
        else
            dsutil::AppendUtf8(out, cp);
    };
    for (size_t i = 0; i < raw.size();) {
        char c = raw[i];
        if (c == '&') {
            size_t semi = raw.find(';', i);
            if (semi != std::string_view::npos && semi - i <= 12) {
                std::string_view ent = raw.substr(i + 1, semi - i - 1);
                uint32_t cp = 0;
                bool ok = true;
                if (ent == "lt")
                    cp = '<';
                else if (ent == "gt")
                    cp = '>';
                else if (ent == "amp")
                    cp = '&';
                else if (ent == "quot")
                    cp = '"';
                else if (ent == "apos")
                    cp = '\'';
                else if (ent.size() > 1 && ent[0] == '#') {
                    bool hex = ent[1] == 'x' || ent[1] == 'X';
                    std::string_view num = ent.substr(hex ? 2 : 1);
                    auto r =
                        std::from_chars(num.data(), num.data() + num.size(), cp, hex ? 16 : 10);
                    ok = !num.empty() && r.ec == std::errc() && r.ptr == num.data() + num.size() &&
                         cp <= 0x10FFFF;
                } else {
                    ok = false;
                }
                if (ok) {
                    emit(cp);
                    i = semi + 1;
                    continue;
                }
            }
            emit('&');
            ++i;
            continue;
        }
        auto b = static_cast<uint8_t>(c);
        if (b < 0x80) {
            emit(b);
            ++i;
        } else if (utf8Form) {
            size_t p = i;
            emit(dsutil::NextCodePoint(raw, p));
            i = p;
        } else {
            std::string one = dsutil::Cp1252ToUtf8(raw.substr(i, 1));
            size_t p = 0;
            emit(dsutil::NextCodePoint(one, p));
            ++i;
        }
    }
    if (pendingHigh) dsutil::AppendUtf8(out, 0xFFFD);
    return out;
}

bool StartsWithLetter(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    return i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]));
}

bool IntRange(TFieldType t, int64_t& v) {
    switch (t) {
    case F::ftShortint:
        return v >= -128 && v <= 127;
    case F::ftSmallint:
        return v >= -32768 && v <= 32767;
    case F::ftInteger:
    case F::ftAutoInc:
        return v >= INT32_MIN && v <= INT32_MAX;
    case F::ftByte:
        if (v < 0 && v >= -128) v += 256; // some writers print unsigned values signed
        return v >= 0 && v <= 255;
    case F::ftWord:
        if (v < 0 && v >= -32768) v += 65536;
        return v >= 0 && v <= 65535;
    case F::ftLongWord:
        if (v < 0 && v >= INT32_MIN) v += 4294967296LL;
        return v >= 0 && v <= 4294967295LL;
    default:
        return true;
    }
}

// Collects the digits of a date or time text, separators skipped.
std::string Digits(std::string_view s) {
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9')
            d += c;
        else if (c != '-' && c != '/' && c != ':' && c != '.' && c != ' ')
            return {};
    return d;
}

int Num(const std::string& s, size_t at, size_t n) {
    int v = 0;
    for (size_t i = 0; i < n; ++i)
        v = v * 10 + (s[at + i] - '0');
    return v;
}

bool ParseDateText(std::string_view s, int32_t& days) {
    std::string d = Digits(s);
    return d.size() == 8 && dsutil::EncodeDate(Num(d, 0, 4), Num(d, 4, 2), Num(d, 6, 2), days);
}

bool ParseTimeText(std::string_view s, int64_t& ms) {
    std::string d = Digits(s);
    if (d.size() != 6 && d.size() != 9) return false;
    int h = Num(d, 0, 2), m = Num(d, 2, 2), sec = Num(d, 4, 2),
        milli = d.size() == 9 ? Num(d, 6, 3) : 0;
    if (h > 23 || m > 59 || sec > 59) return false;
    ms = ((h * 60LL + m) * 60 + sec) * 1000 + milli;
    return true;
}

bool ParseDateTimeText(std::string_view s, int64_t& msecs) {
    size_t t = s.find_first_of("Tt ");
    int32_t days = 0;
    int64_t ms = 0;
    if (!ParseDateText(s.substr(0, t), days)) return false;
    if (t != std::string_view::npos && !ParseTimeText(s.substr(t + 1), ms)) return false;
    msecs = days * dsutil::MSecsPerDay + ms;
    return true;
}

// Short plain decimals (nearly every value of a results file), without the
// general parser's checks.
inline bool FastInt(std::string_view s, int64_t& v) {
    size_t i = 0, n = s.size();
    bool neg = n > 0 && s[0] == '-';
    if (neg) ++i;
    if (i == n || n - i > 18) return false;
    int64_t x = 0;
    for (; i < n; ++i) {
        unsigned d = static_cast<unsigned char>(s[i]) - '0';
        if (d > 9) return false;
        x = x * 10 + d;
    }
    v = neg ? -x : x;
    return true;
}

// One XML value into a cell.
void ReadXmlValue(TRowStore& st, int col, int32_t row, std::string_view raw, bool utf8Form) {
    const TFieldDef& def = st.Defs()[static_cast<size_t>(col)];
    auto bad = [&]() -> void {
        std::string shown(raw.substr(0, 40));
        Fail("Invalid value '" + dsutil::Cp1252ToUtf8(shown) + "' for field '" + def.Name + "'");
    };
    switch (def.DataType) {
    case F::ftShortint:
    case F::ftSmallint:
    case F::ftInteger:
    case F::ftLargeint:
    case F::ftByte:
    case F::ftWord:
    case F::ftLongWord:
    case F::ftAutoInc: {
        int64_t v;
        if (!FastInt(raw, v) && !dsutil::ParseInt64(raw, v)) {
            double d;
            if (StartsWithLetter(raw)) return; // NaN and the like read as null
            if (!dsutil::ParseDouble(raw, d) || d != std::trunc(d) || std::fabs(d) > 9e18) bad();
            v = static_cast<int64_t>(d);
        }
        if (!IntRange(def.DataType, v)) bad();
        st.SetInt(col, row, v);
        return;
    }
    case F::ftBoolean:
        if (!raw.empty() && (raw[0] == 'T' || raw[0] == 't'))
            st.SetInt(col, row, 1);
        else if (!raw.empty() && (raw[0] == 'F' || raw[0] == 'f'))
            st.SetInt(col, row, 0);
        else
            bad();
        return;
    case F::ftFloat:
    case F::ftCurrency:
    case F::ftSingle: {
        double d;
        if (StartsWithLetter(raw)) return;
        if (!dsutil::ParseDouble(raw, d)) bad();
        if (def.DataType == F::ftSingle) d = static_cast<double>(dsutil::ToSingle(d));
        st.SetFloat(col, row, d);
        return;
    }
    case F::ftBCD:
    case F::ftFMTBcd: {
        std::string v;
        if (StartsWithLetter(raw)) return;
        if (!dsutil::NormalizeDecimal(raw, v)) bad();
        st.SetText(col, row, std::move(v));
        return;
    }
    case F::ftDate: {
        int32_t days;
        if (!ParseDateText(raw, days)) bad();
        st.SetInt(col, row, days);
        return;
    }
    case F::ftTime: {
        int64_t ms;
        if (!ParseTimeText(raw, ms)) bad();
        st.SetInt(col, row, ms);
        return;
    }
    case F::ftDateTime:
    case F::ftTimeStamp: {
        int64_t ms;
        if (!ParseDateTimeText(raw, ms)) bad();
        st.SetInt(col, row, ms);
        return;
    }
    case F::ftString:
    case F::ftWideString:
    case F::ftMemo:
    case F::ftWideMemo:
        st.SetText(col, row, DecodeValue(raw, utf8Form));
        return;
    case F::ftBlob:
    case F::ftGraphic:
    case F::ftBytes:
    case F::ftVarBytes: {
        std::string bytes;
        if (!dsutil::Base64Decode(raw, bytes)) bad();
        st.SetText(col, row, std::move(bytes));
        return;
    }
    default:
        return;
    }
}

void AppendXmlValue(std::string& out, const TRowStore& st, int col, int32_t row, bool utf8Form) {
    const TFieldDef& def = st.Defs()[static_cast<size_t>(col)];
    const TColumn& c = st.Column(col);
    auto r = static_cast<size_t>(row);
    switch (def.DataType) {
    case F::ftBoolean:
        out += c.Ints[r] ? "TRUE" : "FALSE";
        return;
    case F::ftDate:
        AppendDate(out, c.Ints[r]);
        return;
    case F::ftTime:
        AppendTime(out, c.Ints[r]);
        return;
    case F::ftDateTime:
    case F::ftTimeStamp: {
        int64_t ms = c.Ints[r];
        AppendDate(out, ms / dsutil::MSecsPerDay);
        if (ms % dsutil::MSecsPerDay) {
            out += 'T';
            AppendTime(out, ms % dsutil::MSecsPerDay);
        }
        return;
    }
    case F::ftFloat:
    case F::ftCurrency:
        out += dsutil::FormatDouble(c.Floats[r]);
        return;
    case F::ftSingle:
        out += dsutil::FormatSingle(dsutil::ToSingle(c.Floats[r]));
        return;
    case F::ftBCD:
    case F::ftFMTBcd:
        out += dsutil::FormatDecimal(c.Texts[r], def.Precision);
        return;
    case F::ftString:
    case F::ftMemo:
        AppendText8(out, c.Texts[r], utf8Form);
        return;
    case F::ftWideString:
    case F::ftWideMemo:
        AppendWideEscaped(out, c.Texts[r]);
        return;
    case F::ftBlob:
    case F::ftGraphic:
    case F::ftBytes:
    case F::ftVarBytes:
        out += dsutil::Base64Encode(c.Texts[r]);
        return;
    default:
        if (c.Kind == TStorageKind::skInt) AppendInt(out, c.Ints[r]);
        return;
    }
}

// ---------------------------------------------------------------------------
// XML reader

struct TXmlLevel {
    std::vector<TFieldDef>* Defs;
    std::vector<std::string> RawNames; // attrname as written, for matching
    std::unordered_map<std::string, int> ByName;
    std::vector<std::unique_ptr<TXmlLevel>> Children; // per column, nested only
};

void ReadXmlFields(pugi::xml_node fields, std::vector<TFieldDef>& defs, TXmlLevel& level,
                   bool utf8Form, int depth) {
    if (depth > kMaxNesting) Fail("Nested datasets too deep");
    level.Defs = &defs;
    for (pugi::xml_node f = fields.child("FIELD"); f; f = f.next_sibling("FIELD")) {
        TFieldDef d;
        std::string rawName, ft, sub;
        bool hasWidth = false;
        int width = 0, decimals = 0;
        for (pugi::xml_attribute a = f.first_attribute(); a; a = a.next_attribute()) {
            const char* n = a.name();
            std::string_view v = a.value();
            auto intValue = [&](int& out) {
                int64_t x;
                if (!dsutil::ParseInt64(v, x) || x < 0 || x > 1000000000)
                    Fail("Invalid " + std::string(n) + " '" + std::string(v.substr(0, 20)) +
                         "' of field '" + d.Name + "'");
                out = static_cast<int>(x);
            };
            if (std::strcmp(n, "attrname") == 0) {
                rawName = std::string(v);
                d.Name = DecodeValue(v, utf8Form);
            } else if (std::strcmp(n, "fieldtype") == 0)
                ft = std::string(v);
            else if (std::strcmp(n, "readonly") == 0)
                d.ReadOnly = dsutil::SameText(v, "true");
            else if (std::strcmp(n, "required") == 0)
                d.Required = dsutil::SameText(v, "true");
            else if (std::strcmp(n, "hidden") == 0)
                d.Hidden = dsutil::SameText(v, "true");
            else if (EqNoCase(n, "SUBTYPE"))
                sub = DecodeValue(v, utf8Form);
            else if (EqNoCase(n, "WIDTH")) {
                intValue(width);
                hasWidth = true;
            } else if (EqNoCase(n, "DECIMALS"))
                intValue(decimals);
        }
        if (d.Name.empty()) Fail("Field without a name");
        if (level.ByName.count(rawName)) Fail("Duplicate field name '" + d.Name + "'");
        d.DataType = TypeFromXml(ft, sub, hasWidth, d.SubType);
        if (d.DataType == F::ftUnknown)
            Fail("Unknown field type '" + dsutil::Cp1252ToUtf8(ft.substr(0, 40)) + "' of field '" +
                 d.Name + "'");
        switch (d.DataType) {
        case F::ftWideString:
            d.Size = width / 2;
            break;
        case F::ftBCD:
        case F::ftFMTBcd:
            d.Size = width;
            d.Precision = decimals;
            if (decimals > 64) Fail("Invalid DECIMALS of field '" + d.Name + "'");
            break;
        case F::ftString:
        case F::ftBytes:
        case F::ftVarBytes:
            d.Size = width;
            break;
        default:
            break;
        }
        auto child = std::make_unique<TXmlLevel>();
        if (d.DataType == F::ftDataSet) {
            pugi::xml_node cf = f.child("FIELDS");
            if (!cf) Fail("Nested field '" + d.Name + "' without FIELDS");
            ReadXmlFields(cf, d.ChildDefs, *child, utf8Form, depth + 1);
        }
        level.ByName.emplace(rawName, static_cast<int>(defs.size()));
        level.RawNames.push_back(rawName);
        defs.push_back(std::move(d));
        level.Children.push_back(std::move(child));
    }
    // Children refer to the definitions vector, which may have moved while growing.
    for (size_t i = 0; i < defs.size(); ++i)
        if (defs[i].DataType == F::ftDataSet) level.Children[i]->Defs = &defs[i].ChildDefs;
}

// ROWDATA is read by a scanner of its own over the text: rows are elements
// with attributes (and nested-field children) only, and skipping the DOM
// keeps the load close to the cost of a bare parse.
class TRowScanner {
public:
    TRowScanner(std::string_view text, size_t pos, bool utf8Form)
        : T(text), P(pos), FUtf8(utf8Form), FBudget(text.size()) {}

    // At "<ROWDATA": reads every row into st and the rest of the document.
    void ReadAll(TRowStore& st, TXmlLevel& level) {
        P += 8; // "<ROWDATA"
        bool empty = Attrs([](std::string_view, std::string_view) {});
        if (!empty) {
            // A guess from the first row's length saves regrowing the columns.
            size_t first = T.find("/>", P);
            size_t cap = (T.size() - P) * 2 / (9 * st.Defs().size() + 8);
            if (first != std::string_view::npos && first > P)
                st.Reserve(std::min((T.size() - P) / (first - P + 2) + 16, cap));
            Rows(st, level, "ROWDATA");
        }
        SkipMisc();
        ExpectClose("DATAPACKET");
        SkipMisc();
        if (P < T.size()) Err("content after the datapacket");
    }

private:
    std::string_view T;
    size_t P;
    bool FUtf8;
    TRowBudget FBudget;

    int32_t NewRow(TRowStore& st) {
        FBudget.Take(st);
        return st.AppendRow();
    }

    static bool SameName(const std::string& a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < b.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    [[noreturn]] void Err(const std::string& what) {
        Fail("Invalid XML datapacket: " + what + " at byte " + std::to_string(P));
    }
    bool At(std::string_view s) const { return T.compare(P, s.size(), s) == 0; }
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void SkipWs() {
        while (P < T.size() && IsSpace(T[P]))
            ++P;
    }
    void SkipTo(std::string_view end, const char* what) {
        size_t e = T.find(end, P);
        if (e == std::string_view::npos) Err(std::string("unterminated ") + what);
        P = e + end.size();
    }
    // Whitespace, comments, processing instructions and stray text.
    void SkipMisc() {
        for (;;) {
            while (P < T.size() && T[P] != '<')
                ++P;
            if (At("<!--"))
                SkipTo("-->", "comment");
            else if (At("<?"))
                SkipTo("?>", "processing instruction");
            else if (At("<![CDATA["))
                SkipTo("]]>", "CDATA section");
            else
                return;
        }
    }
    std::string_view Name() {
        size_t s = P;
        while (P < T.size() && !IsSpace(T[P]) && T[P] != '/' && T[P] != '>' && T[P] != '=' &&
               T[P] != '<')
            ++P;
        if (P == s) Err("name expected");
        return T.substr(s, P - s);
    }
    // Attributes of a start tag up to its end; answers whether it closed itself.
    template <class Fn>
    bool Attrs(Fn&& fn) {
        for (;;) {
            SkipWs();
            if (P >= T.size()) Err("unexpected end");
            char c = T[P];
            if (c == '/') {
                if (P + 1 < T.size() && T[P + 1] == '>') {
                    P += 2;
                    return true;
                }
                Err("'>' expected");
            }
            if (c == '>') {
                ++P;
                return false;
            }
            std::string_view name = Name();
            SkipWs();
            if (P >= T.size() || T[P] != '=') Err("'=' expected");
            ++P;
            SkipWs();
            if (P >= T.size() || (T[P] != '"' && T[P] != '\''))
                Err("quoted attribute value expected");
            // One pass finds the closing quote and refuses '<' on the way.
            const char quote = T[P];
            const char* b = T.data() + P + 1;
            const char* e = T.data() + T.size();
            const char* q = b;
            while (q < e && *q != quote && *q != '<')
                ++q;
            if (q == e) Err("unterminated attribute value");
            if (*q == '<') Err("'<' in an attribute value");
            std::string_view value(b, static_cast<size_t>(q - b));
            P = static_cast<size_t>(q - T.data()) + 1;
            fn(name, value);
        }
    }
    void ExpectClose(std::string_view name) {
        if (!At("</")) Err("</" + std::string(name) + "> expected");
        P += 2;
        if (Name() != name) Err("</" + std::string(name) + "> expected");
        SkipWs();
        if (P >= T.size() || T[P] != '>') Err("'>' expected");
        ++P;
    }
    // Skips an element whose start tag was read (not self-closing).
    void SkipElement() {
        int depth = 1;
        while (depth > 0) {
            SkipMisc();
            if (P >= T.size()) Err("unexpected end");
            if (At("</")) {
                SkipTo(">", "end tag");
                --depth;
            } else {
                ++P;
                Name();
                if (!Attrs([](std::string_view, std::string_view) {})) ++depth;
            }
        }
    }
    void Rows(TRowStore& st, TXmlLevel& level, std::string_view closing) {
        std::vector<int> cache; // column of the i-th attribute in the previous row
        const auto& raw = level.RawNames;
        for (;;) {
            SkipMisc();
            if (P >= T.size()) Err("unexpected end");
            if (At("</")) {
                ExpectClose(closing);
                return;
            }
            ++P;
            std::string_view rowName = Name();
            int32_t r = -1;
            bool skip = false;
            size_t i = 0;
            bool selfClosing = Attrs([&](std::string_view name, std::string_view value) {
                size_t at = i++;
                if (name.size() == 8 && name == "RowState") {
                    int64_t v = 0;
                    if (!dsutil::ParseInt64(value, v)) Err("invalid RowState");
                    // Original versions, deleted rows and unused slots are not current data.
                    skip = (v & (1 | 2 | 0x20)) != 0;
                    if (skip && r >= 0) st.DeleteRow(r);
                    return;
                }
                if (skip) return;
                int col;
                if (at < cache.size() && cache[at] >= 0 &&
                    SameName(raw[static_cast<size_t>(cache[at])], name)) {
                    col = cache[at];
                } else {
                    auto it = level.ByName.find(std::string(name));
                    col = it == level.ByName.end() ? -1 : it->second;
                    if (at >= cache.size()) cache.resize(at + 1, -1);
                    cache[at] = col;
                }
                // Attributes of deleted fields are not fields.
                if (col < 0 || st.Defs()[static_cast<size_t>(col)].DataType == F::ftDataSet) return;
                if (r < 0) r = NewRow(st);
                ReadXmlValue(st, col, r, value, FUtf8);
            });
            if (!skip && r < 0) r = NewRow(st);
            if (selfClosing) continue;
            for (;;) {
                SkipMisc();
                if (P >= T.size()) Err("unexpected end");
                if (At("</")) {
                    ExpectClose(rowName);
                    break;
                }
                ++P;
                std::string_view childName = Name();
                bool childClosed = Attrs([](std::string_view, std::string_view) {});
                auto it = level.ByName.find(std::string(childName));
                bool nested = it != level.ByName.end() &&
                              st.Defs()[static_cast<size_t>(it->second)].DataType == F::ftDataSet;
                if (!nested) {
                    if (!childClosed) SkipElement();
                    continue;
                }
                int col = it->second;
                auto child =
                    std::make_shared<TRowStore>(st.Defs()[static_cast<size_t>(col)].ChildDefs);
                if (!childClosed)
                    Rows(*child, *level.Children[static_cast<size_t>(col)], childName);
                if (!skip) st.SetNested(col, r, child);
            }
        }
    }
};

bool DeclaresUtf8(std::string_view b) {
    if (b.size() >= 3 && static_cast<uint8_t>(b[0]) == 0xEF && static_cast<uint8_t>(b[1]) == 0xBB &&
        static_cast<uint8_t>(b[2]) == 0xBF)
        return true;
    if (b.substr(0, 5) != "<?xml") return false;
    size_t end = b.find("?>");
    if (end == std::string_view::npos || end > 400) return false;
    std::string decl = dsutil::FoldCase(b.substr(0, end));
    size_t e = decl.find("encoding");
    if (e == std::string::npos) return false;
    size_t q = decl.find_first_of("\"'", e);
    if (q == std::string::npos) return false;
    return decl.compare(q + 1, 5, "utf-8") == 0 || decl.compare(q + 1, 4, "utf8") == 0;
}

// ---------------------------------------------------------------------------
// XML writer

void WriteXmlFields(std::string& out, const std::vector<TFieldDef>& defs, bool utf8Form) {
    out += "<FIELDS>";
    for (const auto& d : defs) {
        TXmlType t = XmlTypeOf(d);
        out += "<FIELD attrname=\"";
        AppendText8(out, d.Name, utf8Form);
        out += "\" fieldtype=\"";
        out += t.FieldType;
        out += '"';
        if (d.ReadOnly) out += " readonly=\"true\"";
        if (d.Required) out += " required=\"true\"";
        if (d.Hidden) out += " hidden=\"true\"";
        std::string sub = SubTypeOf(d);
        if (!sub.empty()) {
            out += " SUBTYPE=\"";
            AppendText8(out, sub, utf8Form);
            out += '"';
        }
        int width = -1;
        switch (d.DataType) {
        case F::ftBCD:
        case F::ftFMTBcd:
            out += " DECIMALS=\"";
            AppendInt(out, d.Precision);
            out += '"';
            width = d.Size;
            break;
        case F::ftString:
        case F::ftBytes:
        case F::ftVarBytes:
            width = d.Size;
            break;
        case F::ftWideString:
            width = d.Size * 2;
            break;
        default:
            break;
        }
        if (width >= 0) {
            out += " WIDTH=\"";
            AppendInt(out, width);
            out += '"';
        }
        if (d.DataType == F::ftDataSet) {
            out += '>';
            WriteXmlFields(out, d.ChildDefs, utf8Form);
            out += "<PARAMS/></FIELD>";
        } else {
            out += "/>";
        }
    }
    out += "</FIELDS>";
}

void WriteXmlRows(std::string& out, const TRowStore& st, const std::string& rowTag, bool utf8Form) {
    const auto& defs = st.Defs();
    std::vector<std::string> names;
    std::vector<int> nested;
    for (size_t i = 0; i < defs.size(); ++i) {
        std::string n = " ";
        AppendText8(n, defs[i].Name, utf8Form);
        n += "=\"";
        names.push_back(std::move(n));
        if (defs[i].DataType == F::ftDataSet) nested.push_back(static_cast<int>(i));
    }
    for (int32_t r = 0; r < st.SlotCount(); ++r) {
        if (st.IsDeleted(r)) continue;
        out += '<';
        out += rowTag;
        for (int c = 0; c < st.ColumnCount(); ++c) {
            if (st.IsNull(c, r) || defs[static_cast<size_t>(c)].DataType == F::ftDataSet) continue;
            out += names[static_cast<size_t>(c)];
            AppendXmlValue(out, st, c, r, utf8Form);
            out += '"';
        }
        if (nested.empty()) {
            out += "/>";
            continue;
        }
        out += '>';
        for (int c : nested) {
            std::string tag;
            AppendText8(tag, defs[static_cast<size_t>(c)].Name, utf8Form);
            out += '<' + tag + '>';
            const auto& child = st.Column(c).Nested[static_cast<size_t>(r)];
            if (child) WriteXmlRows(out, *child, "ROW" + tag, utf8Form);
            out += "</" + tag + '>';
        }
        out += "</" + rowTag + '>';
    }
}

// ---------------------------------------------------------------------------
// Binary form

class TBinReader {
public:
    explicit TBinReader(std::string_view b) : FData(b) {}
    size_t Pos() const { return FPos; }
    size_t Left() const { return FData.size() - FPos; }
    void Seek(size_t p) { FPos = p; }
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

constexpr uint32_t kVarLen = 0x00400000;
constexpr uint32_t kArray = 0x00800000;
constexpr uint32_t kNestedTable = 0x04000000;

struct TBinParam {
    std::string Name;
    std::string Text;
    int64_t Number = 0;
    bool IsNumber = false;
};

TBinParam ReadParam(TBinReader& rd) {
    TBinParam p;
    uint8_t nl = rd.U8();
    p.Name.assign(rd.Take(nl), nl);
    uint32_t w = rd.U32();
    size_t size = w & 0xFFFF;
    uint32_t code = (w >> 16) & 0x3F;
    if (w & kArray) {
        uint32_t count = rd.U32();
        if (size != 0 && count > rd.Left() / size)
            Fail("Parameter '" + p.Name + "' longer than the packet");
        rd.Take(static_cast<size_t>(count) * size);
    } else if (w & kVarLen) {
        uint64_t len = rd.UInt(size);
        if (len > rd.Left()) Fail("Parameter '" + p.Name + "' longer than the packet");
        p.Text.assign(rd.Take(static_cast<size_t>(len)), static_cast<size_t>(len));
        while (!p.Text.empty() && p.Text.back() == '\0')
            p.Text.pop_back();
    } else if ((code == 1 || code == 2) && (size == 1 || size == 2 || size == 4 || size == 8)) {
        p.Number = code == 1 ? rd.Int(size) : static_cast<int64_t>(rd.UInt(size));
        p.IsNumber = true;
    } else {
        rd.Take(size);
    }
    return p;
}

TFieldType TypeFromWord(uint32_t w, const std::string& sub, std::string& keptSub) {
    uint32_t code = (w >> 16) & 0x3F;
    size_t size = w & 0xFFFF;
    bool var = (w & kVarLen) != 0;
    keptSub.clear();
    switch (code) {
    case 1:
        if (size == 1) return F::ftShortint;
        if (size == 2) return F::ftSmallint;
        if (size == 4) return dsutil::SameText(sub, "Autoinc") ? F::ftAutoInc : F::ftInteger;
        if (size == 8) return F::ftLargeint;
        break;
    case 2:
        if (size == 1) return F::ftByte;
        if (size == 2) return F::ftWord;
        if (size == 4) return F::ftLongWord;
        if (size == 8) return F::ftLargeint;
        break;
    case 3:
        return size == 2 || size == 1 || size == 4 ? F::ftBoolean : F::ftUnknown;
    case 4:
        if (size == 8) return dsutil::SameText(sub, "Money") ? F::ftCurrency : F::ftFloat;
        if (size == 4) return F::ftSingle;
        break;
    case 5:
        return size == 18 ? F::ftBCD : F::ftUnknown;
    case 18:
        return size == 18 ? F::ftFMTBcd : F::ftUnknown;
    case 6:
        return size == 4 ? F::ftDate : F::ftUnknown;
    case 7:
        return size == 4 ? F::ftTime : F::ftUnknown;
    case 8:
        return size == 8 ? F::ftDateTime : F::ftUnknown;
    case 17:
        return size == 8 ? F::ftTimeStamp : F::ftUnknown;
    case 27:
        return size == 8 || size == 4 ? F::ftSingle : F::ftUnknown;
    case 9:
        if (!var) break;
        if (dsutil::SameText(sub, "Text")) return F::ftMemo;
        keptSub = sub;
        return F::ftString;
    case 10:
        if (!var) break;
        return dsutil::SameText(sub, "WideText") ? F::ftWideMemo : F::ftWideString;
    case 11:
        if (!var) return F::ftBytes;
        if (dsutil::SameText(sub, "Binary")) return F::ftBlob;
        if (dsutil::SameText(sub, "Text")) return F::ftMemo;
        if (dsutil::SameText(sub, "WideText")) return F::ftWideMemo;
        if (dsutil::SameText(sub, "Graphics")) return F::ftGraphic;
        if (sub.empty() && size < 4) return F::ftVarBytes;
        keptSub = sub;
        return F::ftBlob;
    case 14:
        return (w & kNestedTable) ? F::ftDataSet : F::ftUnknown;
    default:
        break;
    }
    return F::ftUnknown;
}

struct TBinColumn {
    uint32_t Word = 0;
};

struct TBinLevel {
    std::vector<TFieldDef>* Defs = nullptr;
    std::vector<uint32_t> Words;
    std::vector<std::unique_ptr<TBinLevel>> Children;
};

// Reads one level's descriptors; budget is the descriptor count left.
void ReadBinColumns(TBinReader& rd, std::vector<TFieldDef>& defs, TBinLevel& level, int count,
                    uint32_t& budget, int depth) {
    if (depth > kMaxNesting) Fail("Nested datasets too deep");
    level.Defs = &defs;
    for (int i = 0; i < count; ++i) {
        if (budget == 0) Fail("Column count of the binary datapacket is wrong");
        --budget;
        TFieldDef d;
        uint8_t nl = rd.U8();
        d.Name = dsutil::Cp1252ToUtf8(std::string_view(rd.Take(nl), nl));
        if (d.Name.empty()) Fail("Field without a name");
        for (const auto& o : defs)
            if (o.Name == d.Name) Fail("Duplicate field name '" + d.Name + "'");
        uint32_t w = rd.U32();
        uint16_t attrs = rd.U16();
        d.Hidden = attrs & 1;
        d.ReadOnly = attrs & 2;
        d.Required = attrs & 4;
        uint16_t np = rd.U16();
        std::string sub;
        int64_t width = -1, decimals = 0;
        for (int k = 0; k < np; ++k) {
            TBinParam p = ReadParam(rd);
            if (dsutil::SameText(p.Name, "SUBTYPE"))
                sub = dsutil::Cp1252ToUtf8(p.Text);
            else if (dsutil::SameText(p.Name, "WIDTH") && p.IsNumber)
                width = p.Number;
            else if (dsutil::SameText(p.Name, "DECIMALS") && p.IsNumber)
                decimals = p.Number;
        }
        d.DataType = TypeFromWord(w, sub, d.SubType);
        if (d.DataType == F::ftUnknown) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%08X", w);
            Fail("Unknown field type " + std::string(buf) + " of field '" + d.Name + "'");
        }
        if (width < 0 || width > 1000000000) width = 0;
        if (decimals < 0 || decimals > 64) Fail("Invalid DECIMALS of field '" + d.Name + "'");
        switch (d.DataType) {
        case F::ftString:
        case F::ftVarBytes:
            d.Size = static_cast<int>(width);
            break;
        case F::ftWideString:
            d.Size = static_cast<int>(width / 2);
            break;
        case F::ftBytes:
            d.Size = static_cast<int>(w & 0xFFFF);
            break;
        case F::ftBCD:
        case F::ftFMTBcd:
            d.Size = static_cast<int>(width);
            d.Precision = static_cast<int>(decimals);
            break;
        default:
            break;
        }
        auto child = std::make_unique<TBinLevel>();
        if (d.DataType == F::ftDataSet) {
            ReadBinColumns(rd, d.ChildDefs, *child, static_cast<int>(w & 0xFFFF), budget,
                           depth + 1);
            uint16_t cp = rd.U16();
            for (int k = 0; k < cp; ++k)
                ReadParam(rd);
        }
        defs.push_back(std::move(d));
        level.Words.push_back(w);
        level.Children.push_back(std::move(child));
    }
    for (size_t i = 0; i < defs.size(); ++i)
        if (defs[i].DataType == F::ftDataSet) level.Children[i]->Defs = &defs[i].ChildDefs;
}

std::string ReadBcd(TBinReader& rd, const std::string& field) {
    auto p = reinterpret_cast<const uint8_t*>(rd.Take(18));
    int prec = p[0], places = p[1] & 0x3F;
    if (p[1] & 0x40) return {}; // special value: read as null
    if (prec > 32 || places > prec) Fail("Invalid BCD value of field '" + field + "'");
    std::string digits;
    for (int i = 0; i < prec; ++i) {
        int nib = (i % 2 == 0) ? p[2 + i / 2] >> 4 : p[2 + i / 2] & 0x0F;
        if (nib > 9) Fail("Invalid BCD value of field '" + field + "'");
        digits += static_cast<char>('0' + nib);
    }
    std::string text = (p[1] & 0x80 ? "-" : "") + digits.substr(0, digits.size() - places);
    if (places) text += "." + digits.substr(digits.size() - places);
    std::string out;
    if (!dsutil::NormalizeDecimal(text, out)) out = "0";
    return out;
}

void ReadBinRows(TBinReader& rd, TRowStore& st, TBinLevel& level, uint64_t count,
                 TRowBudget& budget) {
    const auto& defs = st.Defs();
    size_t n = defs.size();
    size_t flagBytes = (n + 3) / 4;
    if (count > rd.Left()) Fail("Row count of the binary datapacket exceeds its size");
    for (uint64_t k = 0; k < count; ++k) {
        uint8_t status = rd.U8();
        const auto* flags = reinterpret_cast<const uint8_t*>(rd.Take(flagBytes));
        bool skip = (status & (1 | 2 | 0x20)) != 0;
        if (!skip) budget.Take(st);
        int32_t r = skip ? -1 : st.AppendRow();
        for (size_t c = 0; c < n; ++c) {
            int bits = (flags[c / 4] >> ((c % 4) * 2)) & 3;
            if (bits) continue;
            const TFieldDef& d = defs[c];
            uint32_t w = level.Words[c];
            size_t size = w & 0xFFFF;
            int col = static_cast<int>(c);
            auto lenPrefixed = [&]() -> std::string_view {
                uint64_t len = rd.UInt(size);
                if (size == 4 && (len & 0x80000000u)) len = 0; // data left out of the packet
                if (len > rd.Left()) Fail("Value of field '" + d.Name + "' longer than the packet");
                return {rd.Take(static_cast<size_t>(len)), static_cast<size_t>(len)};
            };
            switch (d.DataType) {
            case F::ftDataSet: {
                uint32_t cnt = rd.U32();
                auto child = std::make_shared<TRowStore>(d.ChildDefs);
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
                if (!skip && !v.empty()) st.SetText(col, r, std::move(v));
                break;
            }
            case F::ftDate: {
                int64_t v = rd.Int(4);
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
                if (!(v >= dsutil::MSecsPerDay && v < 3652060.0 * dsutil::MSecsPerDay))
                    Fail("Invalid date-time in field '" + d.Name + "'");
                if (!skip) st.SetInt(col, r, std::llround(v));
                break;
            }
            case F::ftString:
            case F::ftMemo: {
                std::string_view v = (w & kVarLen) ? lenPrefixed() : std::string_view{};
                while (!v.empty() && v.back() == '\0')
                    v.remove_suffix(1);
                if (!skip) st.SetText(col, r, dsutil::Cp1252ToUtf8(v));
                break;
            }
            case F::ftWideString:
            case F::ftWideMemo: {
                std::string_view v = lenPrefixed();
                while (v.size() >= 2 && v[v.size() - 1] == '\0' && v[v.size() - 2] == '\0')
                    v.remove_suffix(2);
                if (!skip) st.SetText(col, r, dsutil::Utf16LeToUtf8(v));
                break;
            }
            case F::ftBytes: {
                std::string_view v(rd.Take(size), size);
                if (!skip) st.SetText(col, r, std::string(v));
                break;
            }
            default: { // blobs and var bytes
                if (size == 4) {
                    uint32_t len = rd.U32();
                    if (len & 0x80000000u) break; // data not included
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
    size_t max = 0;
    const TColumn& c = st.Column(col);
    for (int32_t r = 0; r < st.SlotCount(); ++r) {
        if (st.IsDeleted(r) || c.Nulls[static_cast<size_t>(r)]) continue;
        const std::string& t = c.Texts[static_cast<size_t>(r)];
        size_t len = wide ? dsutil::Utf8ToUtf16Le(t).size() : dsutil::Utf8ToCp1252(t).size();
        max = std::max(max, len);
    }
    size_t w = base;
    while ((w == 1 && max > 0xFF) || (w == 2 && max > 0xFFFF))
        w *= 2;
    return w;
}

uint32_t WordFor(const TRowStore& st, int col, bool& v2) {
    const TFieldDef& d = st.Defs()[static_cast<size_t>(col)];
    auto word = [](uint32_t code, uint32_t size) { return (code << 16) | size; };
    switch (d.DataType) {
    case F::ftShortint:
        return word(1, 1);
    case F::ftSmallint:
        return word(1, 2);
    case F::ftInteger:
    case F::ftAutoInc:
        return word(1, 4);
    case F::ftLargeint:
        return word(1, 8);
    case F::ftByte:
        return word(2, 1);
    case F::ftWord:
        return word(2, 2);
    case F::ftLongWord:
        return word(2, 4);
    case F::ftBoolean:
        return word(3, 2);
    case F::ftFloat:
    case F::ftCurrency:
        return word(4, 8);
    case F::ftSingle:
        v2 = true;
        return word(27, 8);
    case F::ftBCD:
        return word(5, 18);
    case F::ftFMTBcd:
        v2 = true;
        return word(18, 18);
    case F::ftDate:
        return word(6, 4);
    case F::ftTime:
        return word(7, 4);
    case F::ftDateTime:
        return word(8, 8);
    case F::ftTimeStamp:
        v2 = true;
        return word(17, 8);
    case F::ftString:
        return kVarLen |
               word(9, static_cast<uint32_t>(PrefixWidth(st, col, d.Size > 255 ? 2 : 1, false)));
    case F::ftWideString:
        return kVarLen | word(10, static_cast<uint32_t>(PrefixWidth(st, col, 2, true)));
    case F::ftBytes:
        if (d.Size > 0 && d.Size <= 0xFFFF) return word(11, static_cast<uint32_t>(d.Size));
        return kVarLen | word(11, static_cast<uint32_t>(PrefixWidth(st, col, 2, false)));
    case F::ftVarBytes:
        return kVarLen | word(11, static_cast<uint32_t>(PrefixWidth(st, col, 2, false)));
    case F::ftDataSet:
        v2 = true;
        return kNestedTable | word(14, static_cast<uint32_t>(d.ChildDefs.size()));
    default:
        return kVarLen | word(11, 4); // blobs and memos
    }
}

void WriteStringParam(TBinWriter& w, const char* name, const std::string& value) {
    w.Name(name);
    w.U32(kVarLen | (9u << 16) | 2u);
    std::string v = dsutil::Utf8ToCp1252(value);
    w.U16(static_cast<uint16_t>(std::min<size_t>(v.size() + 1, 0xFFFF)));
    w.Bytes(v.substr(0, 0xFFFE));
    w.U8(0);
}

void WriteIntParam(TBinWriter& w, const char* name, int64_t value) {
    w.Name(name);
    if (value >= 0 && value <= 0xFFFF) {
        w.U32((2u << 16) | 2u);
        w.U16(static_cast<uint16_t>(value));
    } else {
        w.U32((2u << 16) | 4u);
        w.U32(static_cast<uint32_t>(value));
    }
}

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
        if (++total > 0xFFFF) Fail("Too many fields for the binary form");
        uint32_t word = WordFor(st, col, v2);
        out.Words.push_back(word);
        w.Name(d.Name);
        w.U32(word);
        w.U16(static_cast<uint16_t>((d.Hidden ? 1 : 0) | (d.ReadOnly ? 2 : 0) |
                                    (d.Required ? 4 : 0)));
        std::string sub = SubTypeOf(d);
        int64_t width = -1;
        switch (d.DataType) {
        case F::ftString:
        case F::ftVarBytes:
        case F::ftBCD:
        case F::ftFMTBcd:
            width = d.Size;
            break;
        case F::ftWideString:
            width = d.Size * 2;
            break;
        default:
            break;
        }
        bool dec = d.DataType == F::ftBCD || d.DataType == F::ftFMTBcd;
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
            w.U16(0);
        }
        out.Children.push_back(std::move(child));
    }
}

void WriteBcd(TBinWriter& w, const std::string& canonical) {
    bool neg = !canonical.empty() && canonical[0] == '-';
    std::string t = neg ? canonical.substr(1) : canonical;
    size_t dot = t.find('.');
    std::string digits = dot == std::string::npos ? t : t.substr(0, dot) + t.substr(dot + 1);
    int places = dot == std::string::npos ? 0 : static_cast<int>(t.size() - dot - 1);
    if (digits.size() > 32) Fail("BCD value " + canonical + " has more than 32 digits");
    uint8_t buf[18] = {};
    buf[0] = static_cast<uint8_t>(digits.size());
    buf[1] = static_cast<uint8_t>((neg ? 0x80 : 0) | places);
    for (size_t i = 0; i < digits.size(); ++i) {
        int v = digits[i] - '0';
        buf[2 + i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? v << 4 : v);
    }
    w.Bytes(std::string_view(reinterpret_cast<const char*>(buf), 18));
}

void WriteBinRows(TBinWriter& w, const TRowStore& st, const TBinOut& out) {
    const auto& defs = st.Defs();
    size_t n = defs.size();
    for (int32_t r = 0; r < st.SlotCount(); ++r) {
        if (st.IsDeleted(r)) continue;
        w.U8(0);
        std::string flags((n + 3) / 4, '\0');
        for (size_t c = 0; c < n; ++c) {
            bool null = st.IsNull(static_cast<int>(c), r);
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
            size_t size = word & 0xFFFF;
            switch (d.DataType) {
            case F::ftDataSet: {
                const auto& ch = cl.Nested[ri];
                if (!ch) {
                    w.U32(0);
                    break;
                }
                w.U32(static_cast<uint32_t>(ch->LiveCount()));
                WriteBinRows(w, *ch, *out.Children[c]);
                break;
            }
            case F::ftFloat:
            case F::ftCurrency:
            case F::ftSingle:
                w.Double(cl.Floats[ri]);
                break;
            case F::ftDateTime:
            case F::ftTimeStamp:
                w.Double(static_cast<double>(cl.Ints[ri]));
                break;
            case F::ftBCD:
            case F::ftFMTBcd:
                WriteBcd(w, cl.Texts[ri]);
                break;
            case F::ftString:
            case F::ftMemo: {
                std::string v = dsutil::Utf8ToCp1252(cl.Texts[ri]);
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
                    v.resize(size, '\0');
                    w.Bytes(v);
                    break;
                }
                [[fallthrough]];
            default:
                if (cl.Kind == TStorageKind::skText) {
                    if (cl.Texts[ri].size() > 0x7FFFFFFF)
                        Fail("Value of field '" + d.Name + "' too long");
                    w.Int(static_cast<int64_t>(cl.Texts[ri].size()), size);
                    w.Bytes(cl.Texts[ri]);
                } else {
                    w.Int(cl.Ints[ri], size);
                }
            }
        }
    }
}

} // namespace

std::string XmlFieldTypeText(const TFieldDef& def) {
    TXmlType t = XmlTypeOf(def);
    std::string sub = SubTypeOf(def);
    return sub.empty() ? std::string(t.FieldType) : std::string(t.FieldType) + ":" + sub;
}

std::string DataPacketKind(std::string_view bytes) {
    if (IsMagic(bytes)) return "binary";
    return DeclaresUtf8(bytes) ? "xml-utf8" : "xml";
}

TDataPacket ReadDataPacket(std::string_view bytes) {
    return IsMagic(bytes) ? ReadBinaryDataPacket(bytes) : ReadXmlDataPacket(bytes);
}

TDataPacket ReadXmlDataPacket(std::string_view bytes) {
    bool utf8Form = DeclaresUtf8(bytes);
    std::string converted;
    std::string_view buf = bytes;
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
        static_cast<uint8_t>(bytes[1]) == 0xFE) {
        converted = dsutil::Utf16LeToUtf8(bytes.substr(2));
        buf = converted;
        utf8Form = true;
    } else if (bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xEF &&
               static_cast<uint8_t>(bytes[1]) == 0xBB && static_cast<uint8_t>(bytes[2]) == 0xBF) {
        buf = bytes.substr(3);
    }
    // The metadata goes through pugixml; the rows through the scanner above.
    size_t rowsAt = buf.find("<ROWDATA");
    while (rowsAt != std::string::npos && rowsAt + 8 < buf.size() && buf[rowsAt + 8] != ' ' &&
           buf[rowsAt + 8] != '>' && buf[rowsAt + 8] != '/' && buf[rowsAt + 8] != '\t' &&
           buf[rowsAt + 8] != '\r' && buf[rowsAt + 8] != '\n')
        rowsAt = buf.find("<ROWDATA", rowsAt + 1);
    std::string meta(rowsAt == std::string::npos ? buf : buf.substr(0, rowsAt));
    if (rowsAt != std::string::npos) meta += "</DATAPACKET>";
    // One old writer put a stray </PARAMS> after <PARAMS .../>: blank it out.
    for (size_t at = meta.find("</PARAMS>"); at != std::string::npos;
         at = meta.find("</PARAMS>", at + 1)) {
        size_t open = meta.rfind("<PARAMS", at);
        size_t close = open == std::string::npos ? std::string::npos : meta.find('>', open);
        if (close != std::string::npos && close < at && close > 0 && meta[close - 1] == '/')
            meta.replace(at, 9, 9, ' ');
    }
    pugi::xml_document doc;
    // Entities are decoded per field type (8-bit values are windows-1252 bytes).
    pugi::xml_parse_result res =
        doc.load_buffer_inplace(meta.data(), meta.size(), pugi::parse_minimal, pugi::encoding_utf8);
    if (!res)
        Fail(std::string("Invalid XML datapacket: ") + res.description() + " at byte " +
             std::to_string(res.offset));
    pugi::xml_node root = doc.child("DATAPACKET");
    if (!root) Fail("Invalid XML datapacket: no DATAPACKET element");
    pugi::xml_node fields = root.child("METADATA").child("FIELDS");
    if (!fields) Fail("Invalid XML datapacket: no METADATA/FIELDS element");
    TDataPacket p;
    TXmlLevel level;
    ReadXmlFields(fields, p.Defs, level, utf8Form, 0);
    level.Defs = &p.Defs;
    p.Store = std::make_shared<TRowStore>(p.Defs);
    if (rowsAt != std::string::npos) TRowScanner(buf, rowsAt, utf8Form).ReadAll(*p.Store, level);
    return p;
}

TDataPacket ReadBinaryDataPacket(std::string_view bytes) {
    TBinReader rd(bytes);
    if (rd.Left() < 24 || rd.U32() != kMagic) Fail("Invalid binary datapacket: bad header");
    uint16_t major = rd.U16(), minor = rd.U16();
    if (major < 1 || major > 2 || minor > 3)
        Fail("Unsupported binary datapacket version " + std::to_string(major) + "." +
             std::to_string(minor));
    uint32_t headerSize = rd.U32();
    uint32_t columns = rd.U16();
    uint32_t rowCount = rd.U32();
    uint32_t props = rd.U32();
    uint16_t rowOffset = rd.U16();
    if (headerSize < 24 || headerSize > bytes.size())
        Fail("Invalid binary datapacket: bad header size");
    if (!(props & 1)) Fail("Binary datapacket without metadata");
    rd.Seek(headerSize);
    TDataPacket p;
    TBinLevel level;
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
    if ((props & 2) && rowOffset >= headerSize) {
        if (rowOffset > bytes.size()) Fail("Invalid binary datapacket: row offset beyond its end");
        rd.Seek(rowOffset);
    }
    p.Store = std::make_shared<TRowStore>(p.Defs);
    TRowBudget rowBudget(bytes.size());
    ReadBinRows(rd, *p.Store, level, rowCount, rowBudget);
    return p;
}

std::string WriteDataPacket(const TRowStore& st, TDataPacketFormat format) {
    if (format == dfBinary) {
        TBinWriter w;
        w.U32(kMagic);
        w.U16(1);
        w.U16(0);
        w.U32(24);
        w.U16(0);
        w.U32(static_cast<uint32_t>(st.LiveCount()));
        w.U32(3);
        w.U16(0);
        TBinOut out;
        uint32_t total = 0;
        bool v2 = false;
        WriteBinColumns(w, st, out, total, v2);
        w.U16(0); // no dataset parameters
        if (v2) w.Patch16(4, 2);
        w.Patch16(12, static_cast<uint16_t>(total));
        if (w.Out.size() <= 0xFFFF)
            w.Patch16(22, static_cast<uint16_t>(w.Out.size()));
        else
            w.Patch32(18, 1);
        WriteBinRows(w, st, out);
        return std::move(w.Out);
    }
    bool utf8Form = format == dfXMLUTF8;
    std::string out;
    out.reserve(256 + static_cast<size_t>(st.LiveCount()) * 16 * (st.Defs().size() + 1));
    out += utf8Form ? "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  "
                    : "<?xml version=\"1.0\" standalone=\"yes\"?>  ";
    out += "<DATAPACKET Version=\"2.0\"><METADATA>";
    WriteXmlFields(out, st.Defs(), utf8Form);
    out += "<PARAMS/></METADATA><ROWDATA>";
    WriteXmlRows(out, st, "ROW", utf8Form);
    out += "</ROWDATA></DATAPACKET>";
    return out;
}
