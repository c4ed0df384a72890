// dBASE III/IV import through shapelib's reader. The table is outside input:
// its header is checked against the file's real size before shapelib sees it.
#include "storage/DataValues.h"
#include "storage/SuperClientDataSet.h"

#include <shapefil.h>

#include <cstring>
#include <memory>

using namespace dsutil;

namespace {

// Upper halves of the two DOS code pages that dBASE tables name most often.
const char16_t kCp437[128] = {
    0xC7,   0xFC,   0xE9,   0xE2,   0xE4,   0xE0,   0xE5,   0xE7,   0xEA,   0xEB,   0xE8,   0xEF,
    0xEE,   0xEC,   0xC4,   0xC5,   0xC9,   0xE6,   0xC6,   0xF4,   0xF6,   0xF2,   0xFB,   0xF9,
    0xFF,   0xD6,   0xDC,   0xA2,   0xA3,   0xA5,   0x20A7, 0x192,  0xE1,   0xED,   0xF3,   0xFA,
    0xF1,   0xD1,   0xAA,   0xBA,   0xBF,   0x2310, 0xAC,   0xBD,   0xBC,   0xA1,   0xAB,   0xBB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x3B1,  0xDF,   0x393,  0x3C0,  0x3A3,  0x3C3,  0xB5,   0x3C4,  0x3A6,  0x398,  0x3A9,  0x3B4,
    0x221E, 0x3C6,  0x3B5,  0x2229, 0x2261, 0xB1,   0x2265, 0x2264, 0x2320, 0x2321, 0xF7,   0x2248,
    0xB0,   0x2219, 0xB7,   0x221A, 0x207F, 0xB2,   0x25A0, 0xA0};
// Laid out like kCp437: entry i holds the UTF-16 unit that Decode writes for byte 0x80 + i.
const char16_t kCp850[128] = {
    0xC7,   0xFC,   0xE9,   0xE2,   0xE4,   0xE0,   0xE5,   0xE7,   0xEA,   0xEB,   0xE8,   0xEF,
    0xEE,   0xEC,   0xC4,   0xC5,   0xC9,   0xE6,   0xC6,   0xF4,   0xF6,   0xF2,   0xFB,   0xF9,
    0xFF,   0xD6,   0xDC,   0xF8,   0xA3,   0xD8,   0xD7,   0x192,  0xE1,   0xED,   0xF3,   0xFA,
    0xF1,   0xD1,   0xAA,   0xBA,   0xBF,   0xAE,   0xAC,   0xBD,   0xBC,   0xA1,   0xAB,   0xBB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0xC1,   0xC2,   0xC0,   0xA9,   0x2563, 0x2551, 0x2557,
    0x255D, 0xA2,   0xA5,   0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0xE3,   0xC3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0xA4,   0xF0,   0xD0,   0xCA,   0xCB,
    0xC8,   0x131,  0xCD,   0xCE,   0xCF,   0x2518, 0x250C, 0x2588, 0x2584, 0xA6,   0xCC,   0x2580,
    0xD3,   0xDF,   0xD4,   0xD2,   0xF5,   0xD5,   0xB5,   0xFE,   0xDE,   0xDA,   0xDB,   0xD9,
    0xFD,   0xDD,   0xAF,   0xB4,   0xAD,   0xB1,   0x2017, 0xBE,   0xB6,   0xA7,   0xF7,   0xB8,
    0xB0,   0xA8,   0xB7,   0xB9,   0xB3,   0xB2,   0x25A0, 0xA0};

// cp1252 is the fallback for any code page that is not recognised.
enum class TCodePage { cp1252, cp437, cp850, utf8 };

// shapelib reports the language driver byte as "LDID/n", or the text of a
// .cpg file beside the table.
TCodePage CodePageOf(const char* text) {
    const std::string cp = text ? text : "";
    // The number after "LDID/" picks the table: 1 gives cp437, 2 gives cp850, and any other number
    // gives cp1252. Text that does not parse reads as 0 through atoi.
    if (cp.rfind("LDID/", 0) == 0) {
        const int id = std::atoi(cp.c_str() + 5);
        if (id == 1) return TCodePage::cp437;
        if (id == 2) return TCodePage::cp850;
        return TCodePage::cp1252;
    }
    // A ".cpg" text that contains "UTF" or "utf" is taken as UTF-8 before any number in it is
    // checked.
    if (cp.find("UTF") != std::string::npos || cp.find("utf") != std::string::npos)
        return TCodePage::utf8;
    if (cp.find("437") != std::string::npos) return TCodePage::cp437;
    if (cp.find("850") != std::string::npos) return TCodePage::cp850;
    return TCodePage::cp1252;
}

std::string Decode(const char* raw, TCodePage cp) {
    // A null string decodes to an empty one, and UTF-8 text is passed through unchanged.
    const std::string_view bytes(raw ? raw : "");
    switch (cp) {
    case TCodePage::utf8:
        return std::string(bytes);
    case TCodePage::cp1252:
        return Cp1252ToUtf8(bytes);
    case TCodePage::cp437:
    case TCodePage::cp850: {
        const char16_t* table = cp == TCodePage::cp437 ? kCp437 : kCp850;
        std::string out;
        for (unsigned char c : bytes)
            AppendUtf8(out, c < 0x80 ? c : table[c - 0x80]);
        return out;
    }
    }
    return std::string(bytes);
}

// Lets unique_ptr close the table on every exit, including the throws made in the loops below.
struct TDbfCloser {
    void operator()(DBFInfo* h) const { DBFClose(h); }
};

// The header must describe a table that fits in the file it came in.
void CheckHeader(const std::string& fileName) {
    TFileStream file(fileName, TFileStream::fmOpenRead);
    const int64_t size = file.Size();
    unsigned char h[32];
    if (file.Read(h, 32) != 32)
        throw EDatabaseError("Invalid dBASE table \"" + fileName + "\": too short");
    // The record count sits little-endian in bytes 4 to 7. h[7] is widened before its shift so
    // that the high byte cannot overflow int; the lengths come from bytes 8 to 11.
    const int64_t records = h[4] | h[5] << 8 | h[6] << 16 | static_cast<int64_t>(h[7]) << 24;
    const int64_t headerLength = h[8] | h[9] << 8, recordLength = h[10] | h[11] << 8;
    // A header needs at least 33 bytes, which is 32 for the header plus at least one more.
    if (headerLength < 33 || recordLength < 1 || headerLength > size)
        throw EDatabaseError("Invalid dBASE table \"" + fileName + "\": bad header");
    // One byte of slack is allowed. With a header of 65 bytes and 10 records of 20 bytes, 265
    // bytes are needed: a file of 264 passes and one of 263 throws.
    if (headerLength + records * recordLength > size + 1)
        throw EDatabaseError("Invalid dBASE table \"" + fileName +
                             "\": " + std::to_string(records) + " records do not fit in the file");
    // Field widths add up to the record length (the deletion flag is 1 byte).
    int64_t width = 1;
    // Field descriptors are 32 bytes each and start at offset 32. The scan stops at a 0x0D byte or
    // on a short read, and byte 16 of each descriptor is that field's width. Widths of 10 and 5
    // give 16, which must equal the record length.
    for (int64_t at = 32; at + 32 <= headerLength; at += 32) {
        unsigned char d[32];
        file.SetPosition(at);
        if (file.Read(d, 32) != 32 || d[0] == 0x0D) break;
        width += d[16];
    }
    if (width != recordLength)
        throw EDatabaseError("Invalid dBASE table \"" + fileName +
                             "\": fields do not match the record length");
}

} // namespace

void TSuperClientDataSet::ImportFromBDE(const std::string& fileName) {
    // Any earlier schema is dropped, and the header is checked before shapelib opens the file.
    if (Active()) Close();
    ClearFields();
    CheckHeader(fileName);
    std::unique_ptr<DBFInfo, TDbfCloser> dbf(DBFOpen(fileName.c_str(), "rb"));
    if (!dbf) throw EDatabaseError("Cannot open dBASE table \"" + fileName + "\"");
    const TCodePage cp = CodePageOf(DBFGetCodePage(dbf.get()));
    const int fieldCount = DBFGetFieldCount(dbf.get());
    struct TColumn {
        char native;
        TFieldType type;
    };
    std::vector<TColumn> columns;
    for (int i = 0; i < fieldCount; ++i) {
        // The name buffer is zeroed and has one extra byte, so the name is always terminated.
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        int width = 0, decimals = 0;
        DBFGetFieldInfo(dbf.get(), i, name, &width, &decimals);
        const char native = DBFGetNativeFieldType(dbf.get(), i);
        TFieldType type;
        int size = 0;
        // Only character fields take their width as the field size; every other type passes 0.
        switch (native) {
        case 'C':
            type = TFieldType::ftString;
            size = width;
            break;
        // With no decimals, width 4 gives Smallint, 9 gives Integer and 10 gives Float.
        case 'N':
            // Whole numbers become integers of the size their width needs.
            type = decimals > 0 ? TFieldType::ftFloat
                   : width < 5  ? TFieldType::ftSmallint
                   : width < 10 ? TFieldType::ftInteger
                                : TFieldType::ftFloat;
            break;
        case 'F':
            type = TFieldType::ftFloat;
            break;
        case 'D':
            type = TFieldType::ftDate;
            break;
        case 'L':
            type = TFieldType::ftBoolean;
            break;
        // Any other type aborts the import before CreateDataSet runs.
        default:
            throw EDatabaseError("Unsupported dBASE field type '" + std::string(1, native) +
                                 "' of " + name);
        }
        // Field names are decoded with the same code page as the values.
        AddFieldDef(Decode(name, cp), type, size);
        columns.push_back({native, type});
    }
    CreateDataSet();
    const int records = DBFGetRecordCount(dbf.get());
    for (int r = 0; r < records; ++r) {
        // Records marked as deleted are skipped, so the dataset may end up with fewer rows than
        // the header counts.
        if (DBFIsRecordDeleted(dbf.get(), r)) continue;
        Append();
        for (int i = 0; i < fieldCount; ++i) {
            TField& field = Fields(i);
            // A null attribute leaves its field unset.
            if (DBFIsAttributeNULL(dbf.get(), r, i)) continue;
            switch (columns[static_cast<size_t>(i)].type) {
            case TFieldType::ftString:
                field.SetAsString(Decode(DBFReadStringAttribute(dbf.get(), r, i), cp));
                break;
            case TFieldType::ftSmallint:
            case TFieldType::ftInteger:
                field.SetAsInteger(DBFReadIntegerAttribute(dbf.get(), r, i));
                break;
            case TFieldType::ftFloat:
                field.SetAsFloat(DBFReadDoubleAttribute(dbf.get(), r, i));
                break;
            case TFieldType::ftDate: {
                const char* text = DBFReadStringAttribute(dbf.get(), r, i);
                int32_t days = 0;
                const std::string d = text ? text : "";
                // The text is read as four digits of year, then two of month, then two of day.
                // Text that is not 8 characters long, or that EncodeDate rejects, leaves the field
                // unset.
                if (d.size() == 8 &&
                    EncodeDate(std::atoi(d.substr(0, 4).c_str()), std::atoi(d.substr(4, 2).c_str()),
                               std::atoi(d.substr(6, 2).c_str()), days))
                    field.SetAsDateTime(static_cast<double>(days - 693594));
                break;
            }
            case TFieldType::ftBoolean: {
                // Upper or lower case T or Y gives true, and F or N gives false. Any other
                // character, or a null text (read as '?'), leaves the field unset.
                const char* text = DBFReadLogicalAttribute(dbf.get(), r, i);
                const char c =
                    text ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])))
                         : '?';
                if (c == 'T' || c == 'Y') field.SetAsBoolean(true);
                if (c == 'F' || c == 'N') field.SetAsBoolean(false);
                break;
            }
            default:
                break;
            }
        }
        // Each record is posted before the next one is appended.
        Post();
    }
    First();
}
