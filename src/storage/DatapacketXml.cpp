// The XML form of datapackets: metadata through pugixml, rows through a
// scanner of their own, and the writer of both the code-page and UTF-8 forms.
#include "storage/Datapacket.h"
#include "storage/DatapacketTypes.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

using F = TFieldType;
using dp::Fail;

namespace {

// Field attribute names compared this way match in any letter case. The exact-case strcmp checks
// in ReadXmlFields are for attrname, fieldtype, readonly, required and hidden.
bool EqNoCase(const char* a, const char* b) {
    return dsutil::SameText(a, b);
}

// ---------------------------------------------------------------------------
// Value text (XML form)

void AppendInt(std::string& out, int64_t v) {
    // 24 bytes hold any int64 in decimal, at most 20 characters with the sign, so to_chars always
    // succeeds and r.ptr marks the end of the digits.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Writes only the last two decimal digits of v, so callers pass 0..99. AppendDate gets four year
// digits by calling it twice.
void Append2(std::string& out, int v) {
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}

// Writes the date as eight digits YYYYMMDD with no separators, the year split into y / 100 and y %
// 100. ParseDateText reads exactly this form back.
void AppendDate(std::string& out, int64_t days) {
    int y, m, d;
    dsutil::DecodeDate(static_cast<int32_t>(days), y, m, d);
    Append2(out, y / 100);
    Append2(out, y % 100);
    Append2(out, m);
    Append2(out, d);
}

// Writes milliseconds of the day as HH:MM:SS followed directly by three millisecond digits. For
// example 45296789 gives h=12, mi=34, s=56, milli=789 and "12:34:56789". The hour is not taken
// modulo 24, so callers pass less than one day.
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

// A decimal character reference padded to at least three digits: 9 gives "&#009;" and 8364 gives
// "&#8364;". The largest code point, 1114111, needs 10 characters and fits in the 16-byte buffer.
void AppendRef(std::string& out, uint32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "&#%03u;", cp);
    out += buf;
}

// Escapes 8-bit or UTF-8 bytes as the platform writes them.
void AppendEscaped(std::string& out, std::string_view s) {
    // Works byte by byte, so bytes from 0x80 up pass unchanged. Control bytes, tab and newline
    // included, become references so that attribute-value whitespace handling cannot alter them.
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
    // NextCodePoint advances pos past the whole multi-byte sequence. A code point above U+FFFF is
    // written as one reference, not a surrogate pair.
    size_t pos = 0;
    while (pos < utf8.size()) {
        auto c = static_cast<uint8_t>(utf8[pos]);
        if (c < 0x80) {
            AppendEscaped(out, utf8.substr(pos, 1));
            ++pos;
        } else {
            // DecodeValue on the read side accepts this reference for every code point up to
            // 0x10FFFF.
            AppendRef(out, dsutil::NextCodePoint(utf8, pos));
        }
    }
}

// Names and 8-bit text are kept as UTF-8. The code-page form converts them to windows-1252 bytes,
// but pure ASCII skips the conversion since it is the same in both.
void AppendText8(std::string& out, const std::string& utf8, bool utf8Form) {
    if (utf8Form || dsutil::IsAscii(utf8))
        AppendEscaped(out, utf8);
    else
        AppendEscaped(out, dsutil::Utf8ToCp1252(utf8));
}

// Decodes an attribute value: entities and references always; raw bytes as
// windows-1252 in the code-page form, as UTF-8 in the UTF-8 form.
std::string DecodeValue(std::string_view raw, bool utf8Form) {
    // Fast path: with no '&', and in the code-page form no byte from 0x80 up, the raw text already
    // is its UTF-8 value and is returned unchanged.
    bool plain = true;
    for (char c : raw)
        if (c == '&' || (!utf8Form && static_cast<uint8_t>(c) >= 0x80)) {
            plain = false;
            break;
        }
    if (plain) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    // A high surrogate from a reference waits here for a following low one. For example
    // &#55357;&#56832; is 0xD83D then 0xDE00, giving 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A
    // high surrogate followed by anything else becomes U+FFFD.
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
            // The entity body may be at most 11 characters. A longer or unterminated '&' sequence
            // falls through and is kept as a literal '&'.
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
                    // Handles decimal "&#NNN;" or hex "&#xHH;". The whole body must be digits in
                    // range. A value overflowing uint32 makes from_chars report an error, so ok is
                    // false and the text is kept literally.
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
            // After an unrecognised entity only the '&' is consumed. The rest of the entity text
            // then follows as ordinary characters.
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
            // In the code-page form each high byte is one windows-1252 character, converted to its
            // code point on its own.
            std::string one = dsutil::Cp1252ToUtf8(raw.substr(i, 1));
            size_t p = 0;
            emit(dsutil::NextCodePoint(one, p));
            ++i;
        }
    }
    // A high surrogate left waiting at the end of the text still produces U+FFFD.
    if (pendingHigh) dsutil::AppendUtf8(out, 0xFFFD);
    return out;
}

// Catches values such as NaN, INF or -INF, which the number readers turn into a null cell instead
// of an error.
bool StartsWithLetter(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    return i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]));
}

// v is taken by reference: for the unsigned types a negative value within the signed range is
// wrapped. For example ftByte -1 becomes 255 and ftWord -32768 becomes 32768. ftLargeint and any
// other type accept every value.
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
    // Any character other than a digit or one of - / : . and space makes the result empty, which
    // then fails the length checks. For example "12:34:56.789" yields "123456789".
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9')
            d += c;
        else if (c != '-' && c != '/' && c != ':' && c != '.' && c != ' ')
            return {};
    return d;
}

// Does no checks of its own; callers have already made sure s holds only digits and is long
// enough.
int Num(const std::string& s, size_t at, size_t n) {
    int v = 0;
    for (size_t i = 0; i < n; ++i)
        v = v * 10 + (s[at + i] - '0');
    return v;
}

bool ParseDateText(std::string_view s, int32_t& days) {
    std::string d = Digits(s);
    // Only exactly eight digits, read as YYYY MM DD, are accepted; whether the day exists is left
    // to EncodeDate.
    return d.size() == 8 && dsutil::EncodeDate(Num(d, 0, 4), Num(d, 4, 2), Num(d, 6, 2), days);
}

bool ParseTimeText(std::string_view s, int64_t& ms) {
    std::string d = Digits(s);
    // Six digits are HHMMSS and nine add three millisecond digits. Minutes and seconds above 59 or
    // hours above 23 are refused.
    if (d.size() != 6 && d.size() != 9) return false;
    int h = Num(d, 0, 2), m = Num(d, 2, 2), sec = Num(d, 4, 2),
        milli = d.size() == 9 ? Num(d, 6, 3) : 0;
    if (h > 23 || m > 59 || sec > 59) return false;
    ms = ((h * 60LL + m) * 60 + sec) * 1000 + milli;
    return true;
}

bool ParseDateTimeText(std::string_view s, int64_t& msecs) {
    // The date ends at the first T, t or space. Any text after it must be a valid time, while a
    // value with no separator is midnight of that day.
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
    // Fail never returns, so code after a bad() call is never reached with an invalid value. The
    // message shows at most the first 40 bytes of raw.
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
        // Tries the fast reader, then the general one, then a double with no fraction, so "1.0E3"
        // reads as 1000 while "1.5" is refused.
        if (!FastInt(raw, v) && !dsutil::ParseInt64(raw, v)) {
            double d;
            if (StartsWithLetter(raw)) return; // NaN and the like read as null
            // The 9e18 bound keeps the cast to int64 in range.
            if (!dsutil::ParseDouble(raw, d) || d != std::trunc(d) || std::fabs(d) > 9e18) bad();
            v = static_cast<int64_t>(d);
        }
        if (!IntRange(def.DataType, v)) bad();
        st.SetInt(col, row, v);
        return;
    }
    case F::ftBoolean:
        // Only the first character decides, so "TRUE", "true" and "T" are all true. Empty text or
        // any other start is an error.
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
        if (def.DataType == F::ftSingle) {
            // Past the single's range is as invalid as past the double's:
            // turned into an infinity it would be written as "INF" and read
            // back as null.
            if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) bad();
            d = static_cast<double>(dsutil::ToSingle(d));
        }
        st.SetFloat(col, row, d);
        return;
    }
    case F::ftBCD:
    case F::ftFMTBcd: {
        std::string v;
        if (StartsWithLetter(raw)) return;
        // BCD cells hold normalized decimal text rather than a binary value.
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
        // Both 8-bit and wide strings are stored as UTF-8 after entity decoding for this packet's
        // form.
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
        // Types with no case here leave the cell unset, so it stays null.
        return;
    }
}

// Callers skip null cells and nested columns, so c always holds a value for row r.
void AppendXmlValue(std::string& out, const TRowStore& st, int col, int32_t row, bool utf8Form) {
    const TFieldDef& def = st.Defs()[static_cast<size_t>(col)];
    const TColumn& c = st.Column(col);
    auto r = static_cast<size_t>(row);
    switch (def.DataType) {
    case F::ftBoolean:
        out += c.Int(r) ? "TRUE" : "FALSE";
        return;
    case F::ftDate:
        AppendDate(out, c.Int(r));
        return;
    case F::ftTime:
        AppendTime(out, c.Int(r));
        return;
    case F::ftDateTime:
    case F::ftTimeStamp: {
        // A value that is a whole number of days is written as the date alone. Only a nonzero time
        // of day adds 'T' and the time.
        int64_t ms = c.Int(r);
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
        // The stored decimal text is formatted using the definition's Precision.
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
        // Any remaining type stored as an integer is written in decimal; any other storage kind
        // writes nothing.
        if (c.Kind == TStorageKind::skInt) AppendInt(out, c.Int(r));
        return;
    }
}

// ---------------------------------------------------------------------------
// XML reader

struct TXmlLevel {
    // Points at the definitions this level describes. It is reset after the vector stops growing,
    // because pushing definitions can move their child vectors.
    std::vector<TFieldDef>* Defs;
    // Row attributes are matched against the undecoded attrname, so RawNames and ByName keep it as
    // written, while TFieldDef::Name holds the decoded text.
    std::vector<std::string> RawNames; // attrname as written, for matching
    std::unordered_map<std::string, int> ByName;
    // One entry per column, an empty level for non-nested ones, so Children[i] always lines up
    // with column i.
    std::vector<std::unique_ptr<TXmlLevel>> Children; // per column, nested only
};

void ReadXmlFields(pugi::xml_node fields, std::vector<TFieldDef>& defs, TXmlLevel& level,
                   bool utf8Form, int depth) {
    // Recursion deepens once per nested FIELDS, and the same limit bounds the row scanner, which
    // only recurses into nested columns.
    if (depth > dp::kMaxNesting) Fail("Nested datasets too deep");
    level.Defs = &defs;
    for (pugi::xml_node f = fields.child("FIELD"); f; f = f.next_sibling("FIELD")) {
        TFieldDef d;
        std::string rawName, ft, sub;
        bool hasWidth = false;
        int width = 0, decimals = 0;
        for (pugi::xml_attribute a = f.first_attribute(); a; a = a.next_attribute()) {
            const char* n = a.name();
            std::string_view v = a.value();
            // WIDTH and DECIMALS must be whole numbers from 0 to 1000000000. Anything else fails,
            // naming the attribute and at most 20 bytes of its value.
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
        // Duplicates are detected on the raw attrname, the same key rows are matched by. Two names
        // that decode alike but are written differently are both accepted.
        if (level.ByName.count(rawName)) Fail("Duplicate field name '" + d.Name + "'");
        // TypeFromXml picks the type from fieldtype, SUBTYPE and whether WIDTH appeared. It may
        // store an unrecognised SUBTYPE in d.SubType for types that keep it.
        d.DataType = dp::TypeFromXml(ft, sub, hasWidth, d.SubType);
        if (d.DataType == F::ftUnknown)
            Fail("Unknown field type '" + dsutil::Cp1252ToUtf8(ft.substr(0, 40)) + "' of field '" +
                 d.Name + "'");
        const dp::TTypeInfo* info = dp::TypeInfoOf(d.DataType);
        if (info->Width == dp::TWidth::Precision && decimals > 64)
            Fail("Invalid DECIMALS of field '" + d.Name + "'");
        dp::ApplyWidth(d, width, decimals, 0);
        // A child level is made for every field, nested or not, so Children stays indexed by
        // column.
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
    // The row budget is sized from the whole text, not just the ROWDATA part.
    TRowScanner(std::string_view text, size_t pos, bool utf8Form)
        : T(text), P(pos), FUtf8(utf8Form), FBudget(text.size()) {}

    // At "<ROWDATA": reads every row into st and the rest of the document.
    void ReadAll(TRowStore& st, TXmlLevel& level) {
        // ROWDATA's own attributes are read and ignored. A self-closing <ROWDATA/> means there are
        // no rows.
        P += 8; // "<ROWDATA"
        bool empty = Attrs([](std::string_view, std::string_view) {});
        if (!empty) {
            // A guess from the first row's length saves regrowing the columns.
            size_t first = T.find("/>", P);
            // The estimate divides the remaining bytes by the first row's length plus 16. It is
            // capped by assuming at least about 4.5 bytes per column plus 4 per row. For example,
            // 1000000 bytes left, a 98-byte first row and 5 columns give min(10016, 37735) =
            // 10016.
            size_t cap = (T.size() - P) * 2 / (9 * st.Defs().size() + 8);
            if (first != std::string_view::npos && first > P)
                st.Reserve(std::min((T.size() - P) / (first - P + 2) + 16, cap));
            Rows(st, level, "ROWDATA");
            st.ShrinkToFit(); // the guess may have been high
        }
        // After ROWDATA only comments, processing instructions or text may come before
        // </DATAPACKET>, and nothing but those after it.
        SkipMisc();
        ExpectClose("DATAPACKET");
        SkipMisc();
        if (P < T.size()) Err("content after the datapacket");
    }

private:
    std::string_view T;
    size_t P;
    bool FUtf8;
    dp::TRowBudget FBudget;

    int32_t NewRow(TRowStore& st) {
        // The budget is charged before each row is appended, so an oversized packet fails before
        // the allocation.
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
        // P counts bytes of the scanned text, which lacks a UTF-8 BOM or is the UTF-8 made from
        // UTF-16.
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
        // P moves past the terminator. A missing terminator is an error naming what was left open.
        if (e == std::string_view::npos) Err(std::string("unterminated ") + what);
        P = e + end.size();
    }
    // Whitespace, comments, processing instructions and stray text.
    void SkipMisc() {
        for (;;) {
            // Text outside tags is skipped without checks. The loop stops at a '<' that is none of
            // the three constructs, or at the end with P equal to the size.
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
        // A name ends at whitespace, '/', '>', '=' or '<'. An empty name is an error.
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
    // Whitespace is allowed between the closing tag's name and '>', as XML permits.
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
        // Only nesting depth is tracked: end-tag names are not checked against the start tags they
        // close.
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
    // Past comments and text to the next child element's name (true), or
    // through the element's closing tag (false).
    bool NextChild(std::string_view closing) {
        // On true P sits just past '<', ready for Name(); on false the closing tag has been
        // consumed.
        SkipMisc();
        if (P >= T.size()) Err("unexpected end");
        if (At("</")) {
            ExpectClose(closing);
            return false;
        }
        ++P;
        return true;
    }
    // Recurses for nested columns, but only as deep as their metadata levels go. Row elements are
    // accepted under any name.
    void Rows(TRowStore& st, TXmlLevel& level, std::string_view closing) {
        // Rows usually list attributes in the same order, so the column found at each position is
        // reused once SameName confirms the name; only a mismatch costs a hash lookup.
        std::vector<int> cache; // column of the i-th attribute in the previous row
        const auto& raw = level.RawNames;
        while (NextChild(closing)) {
            std::string_view rowName = Name();
            int32_t r = -1;
            bool skip = false;
            size_t i = 0;
            bool selfClosing = Attrs([&](std::string_view name, std::string_view value) {
                size_t at = i++;
                // With RowState 4, 4 & 0x23 is 0 and the row is kept; with RowState 1 it is
                // skipped. If values came first the row they made is deleted again, and if
                // RowState comes first nothing is stored.
                if (name.size() == 8 && name == "RowState") {
                    int64_t v = 0;
                    if (!dsutil::ParseInt64(value, v)) Err("invalid RowState");
                    // Original versions, deleted rows and unused slots are not current data.
                    skip = (v & dp::kRowNotCurrent) != 0;
                    if (skip && r >= 0) st.DeleteRow(r);
                    return;
                }
                if (skip) return;
                int col;
                if (at < cache.size() && cache[at] >= 0 &&
                    SameName(raw[static_cast<size_t>(cache[at])], name)) {
                    col = cache[at];
                } else {
                    // Unknown names are cached as -1 too, so they are ignored in later rows
                    // without another lookup.
                    auto it = level.ByName.find(std::string(name));
                    col = it == level.ByName.end() ? -1 : it->second;
                    if (at >= cache.size()) cache.resize(at + 1, -1);
                    cache[at] = col;
                }
                // Attributes of deleted fields are not fields.
                if (col < 0 || st.Defs()[static_cast<size_t>(col)].DataType == F::ftDataSet) return;
                // A row is created only on the first stored value, so a row skipped before any
                // value never takes a slot.
                if (r < 0) r = NewRow(st);
                ReadXmlValue(st, col, r, value, FUtf8);
            });
            // A row with no stored attribute still becomes a row, all null, unless it was skipped.
            if (!skip && r < 0) r = NewRow(st);
            if (selfClosing) continue;
            while (NextChild(rowName)) {
                std::string_view childName = Name();
                bool childClosed = Attrs([](std::string_view, std::string_view) {});
                // Child elements are matched by raw field name. Those that are not nested columns
                // are skipped with everything inside them.
                auto it = level.ByName.find(std::string(childName));
                bool nested = it != level.ByName.end() &&
                              st.Defs()[static_cast<size_t>(it->second)].DataType == F::ftDataSet;
                if (!nested) {
                    if (!childClosed) SkipElement();
                    continue;
                }
                int col = it->second;
                // The nested rows are read even for a skipped row, to move past their text, but
                // are attached only to rows that are kept.
                auto child =
                    std::make_shared<TRowStore>(st.Defs()[static_cast<size_t>(col)].ChildDefs);
                if (!childClosed)
                    Rows(*child, *level.Children[static_cast<size_t>(col)], childName);
                if (!skip) st.SetNested(col, r, child);
            }
        }
    }
};

} // namespace

namespace dp {

bool DeclaresUtf8(std::string_view b) {
    // A UTF-8 BOM counts as a declaration. Otherwise the text must begin exactly with "<?xml" and
    // its declaration must end within 400 bytes.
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
    // Case is folded first, so encoding="UTF-8" or encoding='utf8' both count. The first quote
    // after "encoding" starts the value, and any other encoding means the code-page form.
    return decl.compare(q + 1, 5, "utf-8") == 0 || decl.compare(q + 1, 4, "utf8") == 0;
}

} // namespace dp

namespace {

// ---------------------------------------------------------------------------
// XML writer

void WriteXmlFields(std::string& out, const std::vector<TFieldDef>& defs, bool utf8Form) {
    out += "<FIELDS>";
    for (const auto& d : defs) {
        const dp::TTypeInfo* t = dp::TypeInfoOf(d.DataType);
        out += "<FIELD attrname=\"";
        AppendText8(out, d.Name, utf8Form);
        out += "\" fieldtype=\"";
        // A type with no table row is written with an empty fieldtype, which TypeFromXml cannot
        // read back.
        out += t ? t->XmlType : "";
        out += '"';
        if (d.ReadOnly) out += " readonly=\"true\"";
        if (d.Required) out += " required=\"true\"";
        if (d.Hidden) out += " hidden=\"true\"";
        std::string sub = dp::SubTypeOf(d);
        if (!sub.empty()) {
            out += " SUBTYPE=\"";
            AppendText8(out, sub, utf8Form);
            out += '"';
        }
        // DECIMALS is written only for precision types, ahead of WIDTH. WIDTH appears whenever
        // WidthOf gives 0 or more.
        if (t && t->Width == dp::TWidth::Precision) {
            out += " DECIMALS=\"";
            AppendInt(out, d.Precision);
            out += '"';
        }
        const int64_t width = dp::WidthOf(d, false);
        if (width >= 0) {
            out += " WIDTH=\"";
            AppendInt(out, width);
            out += '"';
        }
        if (d.DataType == F::ftDataSet) {
            out += '>';
            WriteXmlFields(out, d.ChildDefs, utf8Form);
            // Each nested field carries its own FIELDS and an empty PARAMS inside the FIELD
            // element.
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
    // Each column's ` name="` prefix is built once and reused for every row.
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
            // Null cells are simply omitted, which the reader turns back into nulls since absent
            // attributes are never set.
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
        // Every nested column gets an element named after the field even when its table is null.
        // Its rows are tagged "ROW" followed by the field name.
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

} // namespace

TDataPacket ReadXmlDataPacket(std::string_view bytes) {
    bool utf8Form = dp::DeclaresUtf8(bytes);
    std::string converted;
    std::string_view buf = bytes;
    // A UTF-16LE BOM means the whole text is converted to UTF-8 and then read in the UTF-8 form. A
    // UTF-8 BOM is only stripped, as DeclaresUtf8 already answered true.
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
    // Only "<ROWDATA" followed by whitespace, '>' or '/' counts, so a longer name such as ROWDATAX
    // is passed over. One at the very end of the text is kept and fails in the scanner.
    while (rowsAt != std::string::npos && rowsAt + 8 < buf.size() && buf[rowsAt + 8] != ' ' &&
           buf[rowsAt + 8] != '>' && buf[rowsAt + 8] != '/' && buf[rowsAt + 8] != '\t' &&
           buf[rowsAt + 8] != '\r' && buf[rowsAt + 8] != '\n')
        rowsAt = buf.find("<ROWDATA", rowsAt + 1);
    // The metadata part gets a closing </DATAPACKET> of its own so pugixml sees a complete
    // document.
    std::string meta(rowsAt == std::string::npos ? buf : buf.substr(0, rowsAt));
    if (rowsAt != std::string::npos) meta += "</DATAPACKET>";
    // One old writer put a stray </PARAMS> after <PARAMS .../>: blank it out.
    for (size_t at = meta.find("</PARAMS>"); at != std::string::npos;
         at = meta.find("</PARAMS>", at + 1)) {
        size_t open = meta.rfind("<PARAMS", at);
        size_t close = open == std::string::npos ? std::string::npos : meta.find('>', open);
        // The tag is replaced by nine spaces of the same length, so byte offsets in later error
        // messages still match the input.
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
    // Rows are read into the store after the definitions it was built from are complete.
    if (rowsAt != std::string::npos) TRowScanner(buf, rowsAt, utf8Form).ReadAll(*p.Store, level);
    return p;
}

std::string dp::WriteXml(const TRowStore& st, bool utf8Form) {
    std::string out;
    // The reserve estimate assumes about 16 bytes per cell, with one extra column's worth per row.
    out.reserve(256 + static_cast<size_t>(st.LiveCount()) * 16 * (st.Defs().size() + 1));
    // The code-page form carries no encoding declaration. DeclaresUtf8 then answers false and the
    // reader takes high bytes as windows-1252.
    out += utf8Form ? "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  "
                    : "<?xml version=\"1.0\" standalone=\"yes\"?>  ";
    out += "<DATAPACKET Version=\"2.0\"><METADATA>";
    WriteXmlFields(out, st.Defs(), utf8Form);
    out += "<PARAMS/></METADATA><ROWDATA>";
    WriteXmlRows(out, st, "ROW", utf8Form);
    out += "</ROWDATA></DATAPACKET>";
    return out;
}
