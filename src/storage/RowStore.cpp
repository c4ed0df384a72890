/*
 * Stores table rows column by column. Each field definition gets a column whose storage kind
 * (integer, float, text or nested store) follows from its field type; integer columns use a 32-bit
 * or a 64-bit vector. Rows are slot ids handed out by AppendRow. Capacity doubles, and every
 * column is pre-filled with null cells. Null and deleted states live in TRowFlags bitsets; a
 * deleted slot keeps its id and its cells read as null. StoredToFieldValue turns stored integers
 * into field values, and type names map both ways through one table.
 */
#include "storage/RowStore.h"

#include <algorithm>
#include <cstring>

// BCD and FMTBcd values are kept as text. Every type not listed, including booleans, dates and
// times, is stored as an integer.
TStorageKind StorageKindOf(TFieldType t) {
    using F = TFieldType;
    switch (t) {
    case F::ftFloat:
    case F::ftSingle:
    case F::ftCurrency:
        return TStorageKind::skFloat;
    case F::ftString:
    case F::ftWideString:
    case F::ftBCD:
    case F::ftFMTBcd:
    case F::ftBlob:
    case F::ftMemo:
    case F::ftWideMemo:
    case F::ftGraphic:
    case F::ftBytes:
    case F::ftVarBytes:
    case F::ftUnknown:
        return TStorageKind::skText;
    case F::ftDataSet:
        return TStorageKind::skNested;
    default:
        return TStorageKind::skInt;
    }
}

bool IsBlobType(TFieldType t) {
    return t == TFieldType::ftBlob || t == TFieldType::ftMemo || t == TFieldType::ftWideMemo ||
           t == TFieldType::ftGraphic;
}

namespace {
struct TTypeName {
    TFieldType Type;
    const char* Name;
};
// One table serves both directions of the mapping; a type absent from it is named "ftUnknown".
const TTypeName kTypeNames[] = {
    {TFieldType::ftUnknown, "ftUnknown"},
    {TFieldType::ftString, "ftString"},
    {TFieldType::ftWideString, "ftWideString"},
    {TFieldType::ftShortint, "ftShortint"},
    {TFieldType::ftSmallint, "ftSmallint"},
    {TFieldType::ftInteger, "ftInteger"},
    {TFieldType::ftLargeint, "ftLargeint"},
    {TFieldType::ftByte, "ftByte"},
    {TFieldType::ftWord, "ftWord"},
    {TFieldType::ftLongWord, "ftLongWord"},
    {TFieldType::ftAutoInc, "ftAutoInc"},
    {TFieldType::ftFloat, "ftFloat"},
    {TFieldType::ftSingle, "ftSingle"},
    {TFieldType::ftCurrency, "ftCurrency"},
    {TFieldType::ftBCD, "ftBCD"},
    {TFieldType::ftFMTBcd, "ftFMTBcd"},
    {TFieldType::ftBoolean, "ftBoolean"},
    {TFieldType::ftDate, "ftDate"},
    {TFieldType::ftTime, "ftTime"},
    {TFieldType::ftDateTime, "ftDateTime"},
    {TFieldType::ftTimeStamp, "ftTimeStamp"},
    {TFieldType::ftBlob, "ftBlob"},
    {TFieldType::ftMemo, "ftMemo"},
    {TFieldType::ftWideMemo, "ftWideMemo"},
    {TFieldType::ftGraphic, "ftGraphic"},
    {TFieldType::ftBytes, "ftBytes"},
    {TFieldType::ftVarBytes, "ftVarBytes"},
    {TFieldType::ftDataSet, "ftDataSet"},
};
} // namespace

// Names are compared with dsutil::SameText; a name not in the table yields ftUnknown.
TFieldType FieldTypeFromName(const std::string& name) {
    for (const auto& t : kTypeNames)
        if (dsutil::SameText(name, t.Name)) return t.Type;
    return TFieldType::ftUnknown;
}

const char* FieldTypeName(TFieldType type) {
    for (const auto& t : kTypeNames)
        if (t.Type == type) return t.Name;
    return "ftUnknown";
}

TRowStore::TRowStore(std::vector<TFieldDef> defs) : FDefs(std::move(defs)) {
    FColumns.resize(FDefs.size());
    using F = TFieldType;
    for (size_t i = 0; i < FDefs.size(); ++i) {
        const F t = FDefs[i].DataType;
        FColumns[i].Kind = StorageKindOf(t);
        // Only these types get a 32-bit vector. Other integer-kind types, such as ftLargeint,
        // ftLongWord, ftTime, ftDateTime and ftTimeStamp, use Ints.
        FColumns[i].Narrow = t == F::ftShortint || t == F::ftSmallint || t == F::ftInteger ||
                             t == F::ftByte || t == F::ftWord || t == F::ftAutoInc ||
                             t == F::ftBoolean || t == F::ftDate;
    }
}

// Shrinking clears the bits past n in the last word, so growing again with value false finds them
// clear.
void TRowFlags::Resize(size_t n, bool value) {
    const size_t words = (n + 63) / 64;
    if (n < FSize) {
        FWords.resize(words);
        if (n % 64) FWords.back() &= (uint64_t{1} << (n % 64)) - 1; // beyond n reads clear
        FWords.shrink_to_fit();
        FSize = n;
        return;
    }
    if (words != FWords.size()) {
        FWords.reserve(words); // exact: a store grows in large steps already
        FWords.resize(words, 0);
    }
    // Growing with value true sets the new bits in three runs: one bit at a time up to the next
    // word boundary, then whole words, then the tail. Example: from 10 to 150, bits 10 to 63 are
    // set singly, word 1 (bits 64 to 127) at once, then bits 128 to 149 singly.
    if (value) {
        size_t r = FSize;
        for (; r < n && r % 64; ++r)
            Set(r, true);
        for (; r + 64 <= n; r += 64)
            FWords[r / 64] = ~uint64_t{0};
        for (; r < n; ++r)
            Set(r, true);
    }
    FSize = n;
}

// Tests whole words first, then only the low n % 64 bits of the next word; n is clamped to the
// size. Example: n = 70 checks word 0, then the low 6 bits of word 1.
bool TRowFlags::AnyBelow(size_t n) const {
    n = std::min(n, FSize);
    const size_t full = n / 64;
    for (size_t w = 0; w < full; ++w)
        if (FWords[w]) return true;
    return n % 64 && (FWords[full] & ((uint64_t{1} << (n % 64)) - 1)) != 0;
}

// Moves a narrow column to 64-bit storage and releases the 32-bit vector's memory. With Narrow
// false, Grow sizes Ints from then on.
void TColumn::Widen() {
    Ints.assign(Ints32.begin(), Ints32.end());
    std::vector<int32_t>().swap(Ints32);
    Narrow = false;
}

// Columns grow in steps and hold default (null) cells beyond the last slot,
// so appending a row touches no column.
void TRowStore::Grow(size_t capacity) {
    for (auto& c : FColumns) {
        switch (c.Kind) {
        case TStorageKind::skInt:
            if (c.Narrow)
                c.Ints32.resize(capacity);
            else
                c.Ints.resize(capacity);
            break;
        case TStorageKind::skFloat:
            c.Floats.resize(capacity);
            break;
        case TStorageKind::skText:
            c.Texts.resize(capacity);
            break;
        case TStorageKind::skNested:
            c.Nested.resize(capacity);
            break;
        }
        // New cells start null and new slots start not deleted.
        c.Nulls.Resize(capacity, true);
    }
    FDeleted.Resize(capacity, false);
    FCapacity = capacity;
}

int32_t TRowStore::AppendRow() {
    // Slot ids are int32_t, so the slot count stops at INT32_MAX.
    if (FSlots == INT32_MAX) throw EDatabaseError("Too many rows");
    // Capacity doubles from at least 16 and is capped at INT32_MAX: 0 grows to 16, then 16 to 32,
    // and so on.
    if (static_cast<size_t>(FSlots) == FCapacity)
        Grow(std::min<size_t>(std::max<size_t>(16, FCapacity * 2), INT32_MAX));
    return FSlots++;
}

void TRowStore::DeleteRow(int32_t row) {
    auto r = static_cast<size_t>(row);
    // Deleting a slot twice does nothing, so FDeletedCount counts each slot once.
    if (FDeleted[r]) return;
    FDeleted.Set(r, true);
    ++FDeletedCount;
    // Free the payload of the dead slot; its id stays reserved.
    for (auto& c : FColumns) {
        // Integer and float cells are left in place; the null flag hides them.
        if (c.Kind == TStorageKind::skText) std::string().swap(c.Texts[r]);
        if (c.Kind == TStorageKind::skNested) c.Nested[r].reset();
        c.Nulls.Set(r, true);
    }
    Touch();
}

// Frees all rows and the capacity. The next AppendRow grows back to 16 slots, and ids start again
// at 0.
void TRowStore::Clear() {
    for (auto& c : FColumns) {
        c.Ints.clear();
        c.Ints32.clear();
        c.Floats.clear();
        c.Texts.clear();
        c.Nested.clear();
        c.Nulls.Clear();
    }
    FDeleted.Clear();
    FSlots = 0;
    FDeletedCount = 0;
    FCapacity = 0;
    Touch();
}

// Only ever grows, with the same INT32_MAX cap as AppendRow.
void TRowStore::Reserve(size_t rows) {
    if (rows > FCapacity) Grow(std::min<size_t>(rows, INT32_MAX));
}

void TRowStore::ShrinkToFit() {
    if (FCapacity == static_cast<size_t>(FSlots)) return;
    const auto slots = static_cast<size_t>(FSlots);
    // Every vector is trimmed, including those a column's kind never uses. Taking the min keeps a
    // shorter vector from being lengthened.
    for (auto& c : FColumns) {
        c.Ints32.resize(std::min(c.Ints32.size(), slots));
        c.Ints32.shrink_to_fit();
        c.Ints.resize(std::min(c.Ints.size(), slots));
        c.Ints.shrink_to_fit();
        c.Floats.resize(std::min(c.Floats.size(), slots));
        c.Floats.shrink_to_fit();
        c.Texts.resize(std::min(c.Texts.size(), slots));
        c.Texts.shrink_to_fit();
        c.Nested.resize(std::min(c.Nested.size(), slots));
        c.Nested.shrink_to_fit();
        c.Nulls.Resize(slots, true);
    }
    FDeleted.Resize(slots, false);
    FCapacity = slots;
}

// Copies by column index, so src must have the same column layout, and dst must be an existing
// slot. Copying the shared_ptr makes a nested cell share the source's child store. The null flag
// follows the source cell.
void TRowStore::CopyRow(const TRowStore& src, int32_t srcRow, int32_t dst) {
    auto s = static_cast<size_t>(srcRow), d = static_cast<size_t>(dst);
    for (size_t i = 0; i < FColumns.size(); ++i) {
        auto& c = FColumns[i];
        const auto& o = src.FColumns[i];
        switch (c.Kind) {
        case TStorageKind::skInt:
            c.PutInt(d, o.Int(s));
            break;
        case TStorageKind::skFloat:
            c.Floats[d] = o.Floats[s];
            break;
        case TStorageKind::skText:
            c.Texts[d] = o.Texts[s];
            break;
        case TStorageKind::skNested:
            c.Nested[d] = o.Nested[s];
            break;
        }
        c.Nulls.Set(d, o.Nulls[s]);
    }
}

// A null cell returns an empty TValue before its kind is looked at. ftBoolean cells come back as
// bool, other integers as long long, and nested cells always as an empty TValue.
TValue TRowStore::Cell(int col, int32_t row) const {
    const auto& c = Column(col);
    auto r = static_cast<size_t>(row);
    if (c.Nulls[r]) return {};
    switch (c.Kind) {
    case TStorageKind::skInt:
        if (FDefs[static_cast<size_t>(col)].DataType == TFieldType::ftBoolean)
            return TValue(c.Int(r) != 0);
        return TValue(static_cast<long long>(c.Int(r)));
    case TStorageKind::skFloat:
        return TValue(c.Floats[r]);
    case TStorageKind::skText:
        return TValue(c.Texts[r]);
    case TStorageKind::skNested:
        return {};
    }
    return {};
}

// Text is cleared and a nested child released. Integer and float cells keep their old value behind
// the null flag.
void TRowStore::SetNull(int col, int32_t row) {
    auto& c = Column(col);
    auto r = static_cast<size_t>(row);
    c.Nulls.Set(r, true);
    if (c.Kind == TStorageKind::skText) c.Texts[r].clear();
    if (c.Kind == TStorageKind::skNested) c.Nested[r].reset();
}

// Setting a value also clears the cell's null flag.
void TRowStore::SetFloat(int col, int32_t row, double v) {
    auto& c = Column(col);
    c.Floats[static_cast<size_t>(row)] = v;
    c.Nulls.Set(static_cast<size_t>(row), false);
}

void TRowStore::SetText(int col, int32_t row, std::string v) {
    auto& c = Column(col);
    c.Texts[static_cast<size_t>(row)] = std::move(v);
    c.Nulls.Set(static_cast<size_t>(row), false);
}

void TRowStore::SetNested(int col, int32_t row, std::shared_ptr<TRowStore> child) {
    auto& c = Column(col);
    // The flag is computed before the move. A missing child, or one with no live rows, makes the
    // cell null, but the pointer is still stored.
    c.Nulls.Set(static_cast<size_t>(row), !(child && child->LiveCount() > 0));
    c.Nested[static_cast<size_t>(row)] = std::move(child);
}

// Null passes through, and types not listed come back unchanged. Dates are day numbers offset by
// dsutil::DateDelta, so a stored DateDelta gives 0.0. Times are milliseconds divided by
// dsutil::MSecsPerDay, giving a fraction of a day. ftDateTime and ftTimeStamp go through
// dsutil::MSecsToDateTime.
TValue StoredToFieldValue(TFieldType type, TValue stored) {
    if (stored.IsNull()) return stored;
    switch (type) {
    case TFieldType::ftDate:
        return TValue(static_cast<double>(stored.AsInteger() - dsutil::DateDelta));
    case TFieldType::ftTime:
        return TValue(static_cast<double>(stored.AsInteger()) / dsutil::MSecsPerDay);
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp:
        return TValue(dsutil::MSecsToDateTime(stored.AsInteger()));
    default:
        return stored;
    }
}
