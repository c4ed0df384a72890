/*
 * Converts field values between their stored kinds and supplies the text, date, encoding and
 * number helpers the dataset engine works with. The TValue conversions switch on the variant's
 * active index (0 null, 1 integer, 2 double, 3 boolean, 4 string) and hand string parsing to
 * ParseInt64, ParseDouble and SameText, raising EDatabaseError when text does not fit the
 * requested kind. The date routines move between calendar dates, a day number where 0001-01-01 is
 * day 1, and the double date-time counted from 1899-12-30. The text converters share Cp1252Char
 * and NextCodePoint, so bytes that are not valid UTF-8 are read as windows-1252 and come back out
 * as the same bytes. Every helper here is stateless and keeps no shared state.
 */
#include "storage/DataValues.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

// Null reads as 0. A string is tried as an exact integer first, then as a float that goes through
// the float branch, so "12.5" becomes 13 (llround rounds half away from zero).
int64_t TValue::AsInteger() const {
    switch (FData.index()) {
    case 0:
        return 0;
    case 1:
        return std::get<1>(FData);
    case 2: {
        double d = std::get<2>(FData);
        // The ±9.2e18 bound stays just inside the int64 range (about ±9.22e18), so llround cannot
        // overflow, and NaN and infinities are refused before they reach it.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
            throw EDatabaseError("Value out of range for an integer");
        return static_cast<int64_t>(std::llround(d));
    }
    case 3:
        return std::get<3>(FData) ? 1 : 0;
    default: {
        int64_t v = 0;
        if (dsutil::ParseInt64(std::get<4>(FData), v)) return v;
        double d = 0;
        if (dsutil::ParseDouble(std::get<4>(FData), d)) return TValue(d).AsInteger();
        throw EDatabaseError("'" + std::get<4>(FData) + "' is not a valid integer value");
    }
    }
}

double TValue::AsFloat() const {
    switch (FData.index()) {
    case 0:
        return 0;
    case 1:
        return static_cast<double>(std::get<1>(FData));
    case 2:
        return std::get<2>(FData);
    case 3:
        return std::get<3>(FData) ? 1 : 0;
    default: {
        double d = 0;
        if (dsutil::ParseDouble(std::get<4>(FData), d)) return d;
        throw EDatabaseError("'" + std::get<4>(FData) + "' is not a valid floating point value");
    }
    }
}

// Numbers are true when nonzero. Strings accept "true"/"false" in any letter case, which also
// reads back the "True"/"False" that AsString writes, and an empty string counts as false.
bool TValue::AsBoolean() const {
    switch (FData.index()) {
    case 0:
        return false;
    case 1:
        return std::get<1>(FData) != 0;
    case 2:
        return std::get<2>(FData) != 0;
    case 3:
        return std::get<3>(FData);
    default: {
        const std::string& s = std::get<4>(FData);
        if (dsutil::SameText(s, "true")) return true;
        if (dsutil::SameText(s, "false") || s.empty()) return false;
        throw EDatabaseError("'" + s + "' is not a valid boolean value");
    }
    }
}

std::string TValue::AsString() const {
    switch (FData.index()) {
    case 0:
        return {};
    case 1:
        return std::to_string(std::get<1>(FData));
    case 2:
        return dsutil::FormatDouble(std::get<2>(FData));
    case 3:
        // The capitalised spelling still round-trips through AsBoolean, because that method
        // compares with SameText.
        return std::get<3>(FData) ? "True" : "False";
    default:
        return std::get<4>(FData);
    }
}

namespace dsutil {

// Days from civil date (proleptic Gregorian), counted so that 0001-01-01 = 1.
static int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Shifts the year to start in March, so the leap day is the last day of the shifted year.
    // Example: 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306, doe 135080, and the sum is
    // 719468. The last line then maps it to 719163.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 is day 719163 in the 0001-01-01 = 1 numbering.
    return era * 146097 + static_cast<int64_t>(doe) - 719468 + 719163;
}

bool EncodeDate(int year, int month, int day, int32_t& days) {
    static const int dim[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Years are limited to 1..9999, which keeps the result well inside int32. February gains a day
    // only in Gregorian leap years, so 1900-02-29 is refused and 2000-02-29 is accepted.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int max = dim[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > max) return false;
    days = static_cast<int32_t>(DaysFromCivil(year, month, day));
    return true;
}

void DecodeDate(int32_t days, int& year, int& month, int& day) {
    // This is the inverse of DaysFromCivil. Day 1 gives z = 306, era 0, yoe 0, doy 306 and mp 10,
    // which yields day 1, month 1 and year 1.
    int64_t z = static_cast<int64_t>(days) - 719163 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

double MSecsToDateTime(int64_t msecs) {
    // The whole days become the integer part and the leftover milliseconds the fraction. With days
    // = DateDelta - 1 and 6 hours left over, dt is -1 and the result is -1.25, not -0.75.
    int64_t days = msecs / MSecsPerDay;
    int64_t ms = msecs % MSecsPerDay;
    double dt = static_cast<double>(days - DateDelta);
    // The platform's negative date-times keep the time of day as a positive fraction.
    double frac = static_cast<double>(ms) / MSecsPerDay;
    return dt >= 0 ? dt + frac : dt - frac;
}

int64_t DateTimeToMSecs(double dateTime) {
    if (!std::isfinite(dateTime) || std::fabs(dateTime) > 3.0e6)
        throw EDatabaseError("Invalid date-time value");
    // The whole day and the unsigned time fraction are split apart, mirroring MSecsToDateTime. For
    // example, -1.25 gives whole -1 and 21600000 ms, which is added after the day offset.
    double whole = std::trunc(dateTime);
    double frac = std::fabs(dateTime - whole);
    int64_t ms = std::llround(frac * MSecsPerDay);
    return (static_cast<int64_t>(whole) + DateDelta) * MSecsPerDay + ms;
}

static const uint16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

static uint32_t Cp1252Char(uint8_t c) {
    // Only bytes 0x80..0x9F differ from Latin-1. Every other byte is already its own Unicode code
    // point.
    if (c >= 0x80 && c < 0xA0) {
        uint16_t u = kCp1252High[c - 0x80];
        // The five undefined positions pass through as the C1 controls.
        return u == 0xFFFD ? c : u;
    }
    return c;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    // Surrogate halves and values past U+10FFFF are written as U+FFFD. Example: U+20AC encodes as
    // E2 82 AC.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    // Pure ASCII is identical in both encodings and is copied unchanged.
    if (IsAscii(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (unsigned char c : bytes)
        AppendUtf8(out, Cp1252Char(c));
    return out;
}

// The caller must ensure pos < s.size(). On any malformed sequence only the lead byte is consumed
// and returned in its windows-1252 reading, so the following bytes are examined again on their
// own.
uint32_t NextCodePoint(std::string_view s, size_t& pos) {
    auto b = static_cast<uint8_t>(s[pos]);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    // Lead bytes C0 and C1 get length 0 because they could only start overlong two-byte forms.
    int len = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (len == 0 || pos + len > s.size()) {
        ++pos;
        return Cp1252Char(b);
    }
    uint32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (int i = 1; i < len; ++i) {
        auto c = static_cast<uint8_t>(s[pos + i]);
        if ((c & 0xC0) != 0x80) {
            ++pos;
            return Cp1252Char(b);
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Refuses overlong three- and four-byte forms, code points past U+10FFFF and encoded
    // surrogates.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return Cp1252Char(b);
    }
    pos += len;
    return cp;
}

std::string Utf8ToCp1252(std::string_view text) {
    if (IsAscii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        uint32_t cp = NextCodePoint(text, pos);
        // ASCII and U+00A0..U+00FF map to the byte with the same value.
        if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
            out += static_cast<char>(cp);
            continue;
        }
        char mapped = '?';
        // Searches the 32 high positions in reverse. Undefined positions answer their own byte, so
        // a C1 control such as U+0081 maps back to 0x81, and a lone byte 0x80 that was decoded as
        // U+20AC returns to 0x80. Characters with no match, such as U+4E2D, become '?'.
        for (int i = 0; i < 32; ++i)
            if (Cp1252Char(static_cast<uint8_t>(0x80 + i)) == cp)
                mapped = static_cast<char>(0x80 + i);
        out += mapped;
    }
    return out;
}

std::string Utf16LeToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() / 2);
    // A trailing odd byte is ignored.
    size_t n = bytes.size() / 2;
    auto unit = [&](size_t i) {
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                     (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    };
    for (size_t i = 0; i < n; ++i) {
        uint32_t u = unit(i);
        // Only a high surrogate directly followed by a low one is combined. For example, D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A lone half reaches AppendUtf8 and
        // becomes U+FFFD.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        }
        AppendUtf8(out, u);
    }
    return out;
}

std::string Utf8ToUtf16Le(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    size_t pos = 0;
    while (pos < text.size()) {
        uint32_t cp = NextCodePoint(text, pos);
        // NextCodePoint never returns a surrogate, so values below 0x10000 fit one unit and larger
        // ones split into a pair. U+1F600 becomes D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(std::string_view in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    // Full three-byte groups give four characters. A remainder of one or two bytes is padded, so
    // "Ma" (0x4D6100) encodes as "TWE=".
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = (static_cast<uint8_t>(in[i]) << 16) | (static_cast<uint8_t>(in[i + 1]) << 8) |
                     static_cast<uint8_t>(in[i + 2]);
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    if (i < in.size()) {
        uint32_t v = static_cast<uint8_t>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<uint8_t>(in[i + 1]) << 8;
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += i + 1 < in.size() ? kB64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool Base64Decode(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    size_t pad = 0;
    // Each character adds 6 bits to acc, and a byte is emitted whenever 8 or more are pending.
    // Only the low bits are read, so the older high bits shifting out do not matter.
    for (char ch : text) {
        int v;
        if (ch >= 'A' && ch <= 'Z')
            v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9')
            v = ch - '0' + 52;
        else if (ch == '+')
            v = 62;
        else if (ch == '/')
            v = 63;
        else if (ch == '=') {
            ++pad;
            continue;
        } else if (ch == ' ' || ch == '\r' || ch == '\n' || ch == '\t')
            continue;
        else
            return false;
        if (pad) return false; // data after padding
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Six or more leftover bits mean a dangling single character. For example, "TWE=" leaves 2
    // bits and decodes to "Ma", while "T" leaves 6 and is refused.
    return pad <= 2 && bits < 6;
}

bool NormalizeDecimal(std::string_view t, std::string& out) {
    size_t i = 0;
    bool neg = false;
    // Takes an optional sign, digits, and either '.' or ',' as the separator, and nothing else may
    // follow.
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
    std::string intPart, frac;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        intPart += t[i++];
    if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            frac += t[i++];
    }
    // At least one digit is required, so "." and "-" are refused while ".5" and "5." are accepted.
    if (i != t.size() || (intPart.empty() && frac.empty())) return false;
    size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    // The limit counts significant digits after trimming, so leading and trailing zeros do not use
    // it up.
    if (intPart.size() + frac.size() > 64) return false;
    // Negative zero is dropped, so "-0.00" gives "0" and "+007,250" gives "7.25".
    bool zero = intPart == "0" && frac.empty();
    out = (neg && !zero ? "-" : "") + intPart + (frac.empty() ? "" : "." + frac);
    return true;
}

// Only pads and never rounds or cuts. For example, ("2", 2) gives "2.00", ("1.5", 3) gives
// "1.500", and "1.234" with 2 stays as it is.
std::string FormatDecimal(const std::string& canonical, int decimals) {
    size_t dot = canonical.find('.');
    int have = dot == std::string::npos ? 0 : static_cast<int>(canonical.size() - dot - 1);
    if (have >= decimals) return canonical;
    std::string out = canonical;
    if (dot == std::string::npos) out += '.';
    out.append(static_cast<size_t>(decimals - have), '0');
    return out;
}

std::string FoldCase(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<uint8_t>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // U+00C0..U+00DE (without U+00D7) fold to U+00E0..U+00FE.
            auto d = static_cast<uint8_t>(out[i + 1]);
            if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
            ++i;
        }
    }
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        // Comparison runs as a plain ASCII case-insensitive loop until the first mismatch, then
        // falls back to comparing the full Latin-1 foldings. Folding keeps the byte length, which
        // is why unequal sizes can be refused at once.
        if (x != y) return a.size() > 0 && FoldCase(a) == FoldCase(b);
    }
    return true;
}

std::string FormatDouble(double v) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    char buf[64];
    // to_chars without a format gives the shortest text that reads back exactly, independent of
    // locale. For example, 1e20 gives "1e+20", which the loop turns into "1E+20".
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    // Upper-case exponent marker, the platform's way of writing it.
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

float ToSingle(double v) {
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    // Out-of-range finite values are turned into infinities explicitly, so the narrowing cast only
    // sees values in float range.
    if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

std::string FormatSingle(float v) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c == 'e') c = 'E';
    return s;
}

bool ParseInt64(std::string_view t, int64_t& v) {
    const char* b = t.data();
    const char* e = b + t.size();
    // from_chars accepts '-' but not '+', so a leading '+' is skipped by hand. An empty rest,
    // trailing characters and overflow all give false.
    if (b != e && *b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && r.ptr == e && b != e;
}

bool ParseDouble(std::string_view t, double& v) {
    const char* b = t.data();
    const char* e = b + t.size();
    if (b != e && *b == '+') ++b;
    if (b == e) return false;
    auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && r.ptr == e;
}

// Rounds half away from zero by adding half the divisor to the magnitudes. For example, 10*1/4 =
// 2.5 gives (20 + 4) / 8 = 3, and 7*3/4 = 5.25 gives 46 / 8 = 5. The sign is then restored from
// the signs of n and c.
int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const long long n = static_cast<long long>(a) * b;
    const long long q =
        (std::llabs(n) * 2 + std::llabs(c)) / (std::llabs(static_cast<long long>(c)) * 2);
    return static_cast<int>(((n < 0) != (c < 0)) ? -q : q);
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Only a CR right before the LF is removed, so "a\r\nb" gives {"a", "b"}. Because start
        // passes the final LF, "a\n\n" gives {"a", ""}.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace dsutil
