// Field definitions and the columnar row store of the dataset engine. A store
// holds one typed vector per field plus a null flag per cell; cursors
// (TClientDataSet) share a store through std::shared_ptr, so a second cursor
// costs no copy. Deleted rows keep their slot so that row ids stay stable for
// every cursor; the version counter tells cursors to rebuild their views.
#pragma once

#include "storage/DataValues.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class TFieldType {
    ftUnknown,
    ftString,     // 8-bit text (UTF-8 inside, windows-1252 in the code-page form)
    ftWideString, // UTF-16 text on disk
    ftShortint,   // i1
    ftSmallint,   // i2
    ftInteger,    // i4
    ftLargeint,   // i8
    ftByte,       // ui1
    ftWord,       // ui2
    ftLongWord,   // ui4
    ftAutoInc,    // i4, SUBTYPE Autoinc
    ftFloat,      // r8
    ftSingle,     // r4
    ftCurrency,   // r8, SUBTYPE Money
    ftBCD,        // fixed
    ftFMTBcd,     // fixedFMT
    ftBoolean,
    ftDate,
    ftTime,
    ftDateTime,
    ftTimeStamp, // SQLdateTime
    ftBlob,
    ftMemo,
    ftWideMemo,
    ftGraphic,
    ftBytes,
    ftVarBytes,
    ftDataSet // nested dataset
};

// How a field type keeps its values in a column.
enum class TStorageKind { skInt, skFloat, skText, skNested };
TStorageKind StorageKindOf(TFieldType type);
bool IsBlobType(TFieldType type);
// "ftBlob" <-> ftBlob; ftUnknown for a name that names no type.
TFieldType FieldTypeFromName(const std::string& name);
const char* FieldTypeName(TFieldType type);

struct TFieldDef {
    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;      // characters for strings, bytes for bytes, precision for BCD
    int Precision = 0; // BCD scale (DECIMALS)
    bool Required = false;
    bool ReadOnly = false;
    bool Hidden = false;
    // SUBTYPE text kept for types whose subtype is not implied (FixedChar, Guid,
    // Formatted ...), so that it survives a load and save.
    std::string SubType;
    std::vector<TFieldDef> ChildDefs; // fields of a nested dataset
};

// A stored cell as a field reports it: dates, times and date-times become the
// platform date-time (days since 1899-12-30); other values pass unchanged.
TValue StoredToFieldValue(TFieldType type, TValue stored);

// The datapacket's fieldtype with ":" and SUBTYPE when there is one
// ("bin.hex:Binary", "r8:Money", "i4").
std::string XmlFieldTypeText(const TFieldDef& def);

class TRowStore;

// One flag per row, eight rows a byte: the null flags of a column and the
// deleted flags of a store. Flags beyond Size() read as clear.
class TRowFlags {
public:
    bool operator[](size_t r) const { return (FWords[r >> 6] >> (r & 63)) & 1u; }
    void Set(size_t r, bool v) {
        const uint64_t bit = uint64_t{1} << (r & 63);
        if (v)
            FWords[r >> 6] |= bit;
        else
            FWords[r >> 6] &= ~bit;
    }
    size_t Size() const { return FSize; }
    // The flags added take value; the vector holds exactly what n needs.
    void Resize(size_t n, bool value);
    void Clear() {
        FWords.clear();
        FSize = 0;
    }
    // Whether one of the first n flags is set.
    bool AnyBelow(size_t n) const;

private:
    std::vector<uint64_t> FWords;
    size_t FSize = 0;
};

struct TColumn {
    TStorageKind Kind = TStorageKind::skInt;
    // Integers, booleans, dates (day numbers), times and date-times
    // (milliseconds, 0001-01-01 = day 1). Types of 32 bits or fewer keep them
    // in Ints32 (Narrow) while every value fits, half the memory of a results
    // file; a value that does not fit moves the column to Ints.
    bool Narrow = false;
    std::vector<int32_t> Ints32;
    std::vector<int64_t> Ints;
    std::vector<double> Floats;     // float, single, currency
    std::vector<std::string> Texts; // strings and memos (UTF-8), bytes, BCD text
    std::vector<std::shared_ptr<TRowStore>> Nested;
    TRowFlags Nulls; // set = null

    int64_t Int(size_t r) const { return Narrow ? Ints32[r] : Ints[r]; }
    void PutInt(size_t r, int64_t v) {
        if (Narrow) {
            if (v >= INT32_MIN && v <= INT32_MAX) {
                Ints32[r] = static_cast<int32_t>(v);
                return;
            }
            Widen();
        }
        Ints[r] = v;
    }
    void Widen();
};

class TRowStore {
public:
    explicit TRowStore(std::vector<TFieldDef> defs);

    const std::vector<TFieldDef>& Defs() const { return FDefs; }
    int ColumnCount() const { return static_cast<int>(FColumns.size()); }
    // Slots, deleted ones included; LiveCount counts the current rows.
    int32_t SlotCount() const { return FSlots; }
    int32_t LiveCount() const { return FSlots - FDeletedCount; }
    bool IsDeleted(int32_t row) const { return FDeleted[static_cast<size_t>(row)]; }

    // Appends an all-null row and answers its id.
    int32_t AppendRow();
    void DeleteRow(int32_t row);
    void Clear();
    // Makes room for rows slots (the columns are sized at once).
    void Reserve(size_t rows);
    // Gives back the room beyond the last slot.
    void ShrinkToFit();
    // Copies one row of a store with the same definitions onto row dst.
    void CopyRow(const TRowStore& src, int32_t srcRow, int32_t dst);

    TColumn& Column(int col) { return FColumns[static_cast<size_t>(col)]; }
    const TColumn& Column(int col) const { return FColumns[static_cast<size_t>(col)]; }

    bool IsNull(int col, int32_t row) const { return Column(col).Nulls[static_cast<size_t>(row)]; }
    // Typed cell value (null for a null cell); dates come as day numbers,
    // times and date-times as milliseconds.
    TValue Cell(int col, int32_t row) const;
    void SetNull(int col, int32_t row);
    void SetInt(int col, int32_t row, int64_t v) {
        TColumn& c = FColumns[static_cast<size_t>(col)];
        c.PutInt(static_cast<size_t>(row), v);
        c.Nulls.Set(static_cast<size_t>(row), false);
    }
    void SetFloat(int col, int32_t row, double v);
    void SetText(int col, int32_t row, std::string v);
    void SetNested(int col, int32_t row, std::shared_ptr<TRowStore> child);

    // Bumped on every change; cursors compare it to know their view is stale.
    uint64_t Version() const { return FVersion; }
    void Touch() { ++FVersion; }

private:
    std::vector<TFieldDef> FDefs;
    std::vector<TColumn> FColumns;
    TRowFlags FDeleted;
    int32_t FSlots = 0;
    int32_t FDeletedCount = 0;
    size_t FCapacity = 0;
    void Grow(size_t capacity);
    uint64_t FVersion = 1;
};
