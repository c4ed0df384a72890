// Value helpers of the dataset engine: the variant that carries a field value
// between fields, expressions and callers; calendar arithmetic in the
// datapacket's day numbering; windows-1252 and UTF-16 conversions; Base64;
// decimal (BCD) text.
#pragma once

#include "storage/Exception.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Dataset failures: bad field names, invalid states, bad values.
class EDatabaseError : public Exception {
    using Exception::Exception;
};
// A datapacket (XML or binary) that cannot be read.
class EDataPacketError : public EDatabaseError {
    using EDatabaseError::EDatabaseError;
};

// One value: null, integer, float, boolean or UTF-8 text (also raw bytes).
class TValue {
public:
    TValue() = default;
    TValue(int v) : FData(static_cast<int64_t>(v)) {}
    TValue(long v) : FData(static_cast<int64_t>(v)) {}
    TValue(long long v) : FData(static_cast<int64_t>(v)) {}
    TValue(unsigned v) : FData(static_cast<int64_t>(v)) {}
    TValue(double v) : FData(v) {}
    TValue(bool v) : FData(v) {}
    TValue(const char* v) : FData(std::string(v)) {}
    TValue(std::string v) : FData(std::move(v)) {}

    bool IsNull() const { return FData.index() == 0; }
    bool IsInteger() const { return FData.index() == 1; }
    bool IsFloat() const { return FData.index() == 2; }
    bool IsBoolean() const { return FData.index() == 3; }
    bool IsString() const { return FData.index() == 4; }
    bool IsNumeric() const { return IsInteger() || IsFloat() || IsBoolean(); }

    // Conversions; a string that is not a number raises EDatabaseError.
    int64_t AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;
    std::string AsString() const;

    bool operator==(const TValue& other) const { return FData == other.FData; }

private:
    std::variant<std::monostate, int64_t, double, bool, std::string> FData;
};

namespace dsutil {

constexpr int64_t MSecsPerDay = 86400000;
// Days from 0001-01-01 (day 1) to 1899-12-30, the platform date-time's origin.
constexpr int64_t DateDelta = 693594;

// Day number with 0001-01-01 = 1; false when the date is not a real one.
bool EncodeDate(int year, int month, int day, int32_t& days);
void DecodeDate(int32_t days, int& year, int& month, int& day);
// Milliseconds since 0001-01-01 00:00 (day 1) to the platform date-time
// (days since 1899-12-30 as a double), and back (rounded to the millisecond).
double MSecsToDateTime(int64_t msecs);
int64_t DateTimeToMSecs(double dateTime);

// windows-1252 <-> UTF-8. Characters that windows-1252 lacks become '?'.
std::string Cp1252ToUtf8(std::string_view bytes);
std::string Utf8ToCp1252(std::string_view text);
// UTF-16LE <-> UTF-8; bad sequences become U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);
std::string Utf8ToUtf16Le(std::string_view text);
// Next code point of UTF-8 text at pos (advanced); invalid bytes answer the
// byte's windows-1252 reading so that nothing is lost.
uint32_t NextCodePoint(std::string_view text, size_t& pos);
void AppendUtf8(std::string& out, uint32_t codePoint);
bool IsAscii(std::string_view text);

std::string Base64Encode(std::string_view bytes);
// Standard alphabet with padding; whitespace is skipped. False on bad input.
bool Base64Decode(std::string_view text, std::string& out);

// Decimal text "-123.45": answers the canonical form (no leading zeros, no
// trailing fraction zeros, "0" for zero) or false when text is no decimal.
bool NormalizeDecimal(std::string_view text, std::string& out);
// Canonical decimal with exactly `decimals` fraction digits (padding only).
std::string FormatDecimal(const std::string& canonical, int decimals);

// ASCII and Latin-1 letters folded to lower case, for case-insensitive keys.
std::string FoldCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);

// a * b / c in 64 bits, rounded half away from zero; -1 when c is 0 (the
// platform's multiply-divide that font sizes and page metrics go through).
int MulDiv(int a, int b, int c);

// A double as a single, out-of-range values becoming infinities.
float ToSingle(double v);
// Shortest text that reads back to the same double / float (C locale).
std::string FormatDouble(double v);
std::string FormatSingle(float v);
// Whole text must be a number; false otherwise.
bool ParseInt64(std::string_view text, int64_t& v);
bool ParseDouble(std::string_view text, double& v);

// The lines of a text as a string list holds them: split at LF, a CR before
// it dropped; an empty text has no lines and a final line end adds no empty
// line ("a\n" is one line, "a\n\n" two).
std::vector<std::string> SplitLines(std::string_view text);

} // namespace dsutil
