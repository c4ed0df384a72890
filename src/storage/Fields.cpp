/*
 * Reads and writes one column of the dataset's current row. Reads go through ReadSource; a missing
 * store or a negative row counts as null. Writes go through Target, which refuses read-only fields
 * before asking the dataset for its write row. Setters convert their input to the column's
 * storage: range-checked integers in StoreInt, dates as day counts, times and date-times as
 * milliseconds, BCD as normalized decimal text, and everything else as bytes. Setters often pass
 * values on to one another, and BadValue raises for text that cannot be parsed.
 */
#include "storage/Fields.h"

#include "storage/DataSet.h"

#include <cmath>
#include <cstdio>

using F = TFieldType;

namespace {

// Turns a day count into zero-padded year-month-day text using DecodeDate.
std::string DateText(int64_t days) {
    int y, m, d;
    dsutil::DecodeDate(static_cast<int32_t>(days), y, m, d);
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, d);
    return b;
}

// Hours are not wrapped at 24, and ".mmm" is added only when there are milliseconds; for example,
// 37800250 becomes "10:30:00.250".
std::string TimeText(int64_t ms) {
    char b[24];
    int milli = static_cast<int>(ms % 1000);
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", static_cast<int>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60));
    std::string s = b;
    if (milli) {
        std::snprintf(b, sizeof b, ".%03d", milli);
        s += b;
    }
    return s;
}

// Splits "2024-01-15 10:30:00.250" into numbers.
std::vector<int> Numbers(const std::string& s) {
    // Each run of digits becomes one number and any other character ends a run, so "2024-01-15
    // 10:30:00.250" gives {2024, 1, 15, 10, 30, 0, 250}; signs are lost.
    std::vector<int> out;
    int cur = -1;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            // A run longer than the cap empties the whole result, so the date and time parsers
            // that follow find too few numbers and reject the text.
            if (cur > 100000) return {};
            cur = (cur < 0 ? 0 : cur * 10) + (c - '0');
        } else {
            if (cur >= 0) out.push_back(cur);
            cur = -1;
        }
    }
    if (cur >= 0) out.push_back(cur);
    return out;
}

// Reads three numbers as year, month and day and advances at by 3 when EncodeDate accepts them.
bool ParseDateNumbers(const std::vector<int>& n, size_t& at, int32_t& days) {
    if (n.size() >= at + 3 && dsutil::EncodeDate(n[at], n[at + 1], n[at + 2], days)) {
        at += 3;
        return true;
    }
    // Compact "YYYYMMDD".
    if (n.size() > at && n[at] >= 10101 &&
        dsutil::EncodeDate(n[at] / 10000, n[at] / 100 % 100, n[at] % 100, days)) {
        at += 1;
        return true;
    }
    return false;
}

// Hour and minute are required, seconds and milliseconds default to 0, and numbers after the
// fourth are ignored; 10, 30, 0, 250 gives ((10*60+30)*60+0)*1000+250 = 37800250.
bool ParseTimeNumbers(const std::vector<int>& n, size_t at, int64_t& ms) {
    if (n.size() < at + 2) return false;
    int h = n[at], m = n[at + 1], s = n.size() > at + 2 ? n[at + 2] : 0,
        milli = n.size() > at + 3 ? n[at + 3] : 0;
    if (h > 23 || m > 59 || s > 59 || milli > 999) return false;
    ms = ((h * 60LL + m) * 60 + s) * 1000 + milli;
    return true;
}

} // namespace

// Visibility and read-only start from the definition's Hidden and ReadOnly flags and can be
// changed on this field afterwards.
TField::TField(TClientDataSet* dataSet, const TFieldDef& def, int index)
    : FDataSet(dataSet), FDef(def), FIndex(index), FVisible(!def.Hidden), FReadOnly(def.ReadOnly) {}

TField::~TField() = default;

// Always throws, so callers can continue as if a failed parse never returns.
void TField::BadValue(const std::string& text) const {
    throw EDatabaseError("'" + text + "' is not a valid value for field '" + FDef.Name + "'");
}

bool TField::IsNull() const {
    int32_t row;
    const TRowStore* st = FDataSet->ReadSource(row);
    return !st || row < 0 || st->IsNull(FIndex, row);
}

TValue TField::Value() const {
    int32_t row;
    const TRowStore* st = FDataSet->ReadSource(row);
    if (!st || row < 0 || st->IsNull(FIndex, row)) return {};
    return StoredToFieldValue(FDef.DataType, st->Cell(FIndex, row));
}

// Clearing goes through Target, so the read-only check and the dataset's write-state rules apply.
void TField::Clear() {
    int32_t row;
    TRowStore& st = Target(row);
    st.SetNull(FIndex, row);
}

TRowStore& TField::Target(int32_t& row) {
    if (FReadOnly) throw EDatabaseError("Field '" + FDef.Name + "' cannot be modified");
    return FDataSet->WriteTarget(row);
}

// The range check runs before Target, so a rejected value leaves the store untouched; 300 into an
// ftByte field raises "300 is not a valid value…". Booleans are stored as 0 or 1, and other
// integer-stored types are not checked.
void TField::StoreInt(int64_t v) {
    bool ok = true;
    switch (FDef.DataType) {
    case F::ftShortint:
        ok = v >= -128 && v <= 127;
        break;
    case F::ftSmallint:
        ok = v >= -32768 && v <= 32767;
        break;
    case F::ftInteger:
    case F::ftAutoInc:
        ok = v >= INT32_MIN && v <= INT32_MAX;
        break;
    case F::ftByte:
        ok = v >= 0 && v <= 255;
        break;
    case F::ftWord:
        ok = v >= 0 && v <= 65535;
        break;
    case F::ftLongWord:
        ok = v >= 0 && v <= 4294967295LL;
        break;
    case F::ftBoolean:
        v = v != 0;
        break;
    default:
        break;
    }
    if (!ok)
        throw EDatabaseError(std::to_string(v) + " is not a valid value for field '" + FDef.Name +
                             "'");
    int32_t row;
    TRowStore& st = Target(row);
    st.SetInt(FIndex, row, v);
}

// A null clears the field. Date types take strings through the text parser and anything else as a
// platform date-time. BCD formats floats with FormatDouble.
void TField::SetValue(const TValue& v) {
    if (v.IsNull()) {
        Clear();
        return;
    }
    switch (FDef.DataType) {
    case F::ftFloat:
    case F::ftSingle:
    case F::ftCurrency:
        SetAsFloat(v.AsFloat());
        return;
    case F::ftBoolean:
        SetAsBoolean(v.AsBoolean());
        return;
    case F::ftDate:
    case F::ftTime:
    case F::ftDateTime:
    case F::ftTimeStamp:
        if (v.IsString())
            SetAsString(v.AsString());
        else
            SetAsDateTime(v.AsFloat());
        return;
    case F::ftBCD:
    case F::ftFMTBcd:
        SetAsString(v.IsString()  ? v.AsString()
                    : v.IsFloat() ? dsutil::FormatDouble(v.AsFloat())
                                  : v.AsString());
        return;
    case F::ftDataSet:
        throw EDatabaseError("Field '" + FDef.Name + "' cannot take a value");
    default:
        if (StorageKindOf(FDef.DataType) == TStorageKind::skInt)
            StoreInt(v.AsInteger());
        else
            SetAsBytes(v.AsString());
    }
}

// Date-time cells hold milliseconds. The day part is ms / MSecsPerDay, and the time is added only
// when the remainder is nonzero, so an exact midnight shows just the date.
std::string TField::AsString() const {
    int32_t row;
    const TRowStore* st = FDataSet->ReadSource(row);
    if (!st || row < 0 || st->IsNull(FIndex, row)) return {};
    const TColumn& c = st->Column(FIndex);
    auto r = static_cast<size_t>(row);
    switch (FDef.DataType) {
    case F::ftBoolean:
        return c.Int(r) ? "True" : "False";
    case F::ftDate:
        return DateText(c.Int(r));
    case F::ftTime:
        return TimeText(c.Int(r));
    case F::ftDateTime:
    case F::ftTimeStamp: {
        int64_t ms = c.Int(r);
        std::string s = DateText(ms / dsutil::MSecsPerDay);
        if (ms % dsutil::MSecsPerDay) {
            s += ' ';
            s += TimeText(ms % dsutil::MSecsPerDay);
        }
        return s;
    }
    case F::ftSingle:
        // The stored double is rounded to single precision again before formatting.
        return dsutil::FormatSingle(dsutil::ToSingle(c.Floats[r]));
    case F::ftDataSet:
        return "(DATASET)";
    default:
        return st->Cell(FIndex, row).AsString();
    }
}

// Empty text clears any field not stored as text; text fields store the empty string.
void TField::SetAsString(const std::string& v) {
    TStorageKind k = StorageKindOf(FDef.DataType);
    if (v.empty() && k != TStorageKind::skText) {
        Clear();
        return;
    }
    switch (FDef.DataType) {
    case F::ftBoolean:
        // Only true, t, false and f are accepted, in any letter case.
        if (dsutil::SameText(v, "true") || dsutil::SameText(v, "t"))
            SetAsBoolean(true);
        else if (dsutil::SameText(v, "false") || dsutil::SameText(v, "f"))
            SetAsBoolean(false);
        else
            BadValue(v);
        return;
    case F::ftFloat:
    case F::ftSingle:
    case F::ftCurrency: {
        double d;
        if (!dsutil::ParseDouble(v, d)) BadValue(v);
        SetAsFloat(d);
        return;
    }
    case F::ftBCD:
    case F::ftFMTBcd: {
        std::string n;
        if (!dsutil::NormalizeDecimal(v, n)) BadValue(v);
        int32_t row;
        // The normalized text is written straight to the store because SetAsBytes sends BCD fields
        // back into SetAsString.
        Target(row).SetText(FIndex, row, n);
        return;
    }
    case F::ftDate:
    case F::ftDateTime:
    case F::ftTimeStamp: {
        std::vector<int> n = Numbers(v);
        size_t at = 0;
        int32_t days;
        int64_t ms = 0;
        if (!ParseDateNumbers(n, at, days)) BadValue(v);
        // A pure date field ignores trailing numbers; date-time fields must read any remaining
        // numbers as a valid time.
        if (at < n.size() && FDef.DataType != F::ftDate && !ParseTimeNumbers(n, at, ms))
            BadValue(v);
        int32_t row;
        Target(row).SetInt(FIndex, row,
                           FDef.DataType == F::ftDate ? days : days * dsutil::MSecsPerDay + ms);
        return;
    }
    case F::ftTime: {
        int64_t ms;
        if (!ParseTimeNumbers(Numbers(v), 0, ms)) BadValue(v);
        StoreInt(ms);
        return;
    }
    case F::ftDataSet:
        throw EDatabaseError("Field '" + FDef.Name + "' cannot take a value");
    default:
        // Integer-stored types are parsed as 64-bit numbers and then range-checked by StoreInt.
        if (k == TStorageKind::skInt) {
            int64_t i;
            if (!dsutil::ParseInt64(v, i)) BadValue(v);
            StoreInt(i);
        } else {
            SetAsBytes(v);
        }
    }
}

// Date and time types convert the platform date-time double from Value, not the raw stored count.
int64_t TField::AsInteger() const {
    if (FDef.DataType == F::ftTime || FDef.DataType == F::ftDate ||
        FDef.DataType == F::ftDateTime || FDef.DataType == F::ftTimeStamp)
        return TValue(AsFloat()).AsInteger();
    return Value().AsInteger();
}

// Date and time types go through SetValue, so the integer is read as a platform date-time by
// SetAsDateTime.
void TField::SetAsInteger(int64_t v) {
    if (StorageKindOf(FDef.DataType) == TStorageKind::skInt && FDef.DataType != F::ftDate &&
        FDef.DataType != F::ftTime && FDef.DataType != F::ftDateTime &&
        FDef.DataType != F::ftTimeStamp)
        StoreInt(v);
    else
        SetValue(TValue(static_cast<long long>(v)));
}

// A null reads as 0.0.
double TField::AsFloat() const {
    TValue v = Value();
    return v.IsNull() ? 0.0 : v.AsFloat();
}

void TField::SetAsFloat(double v) {
    int32_t row;
    switch (FDef.DataType) {
    case F::ftFloat:
    case F::ftCurrency:
        Target(row).SetFloat(FIndex, row, v);
        return;
    case F::ftSingle:
        // The value is rounded to single precision before storing, so a later read gives what a
        // single can hold.
        Target(row).SetFloat(FIndex, row, static_cast<double>(dsutil::ToSingle(v)));
        return;
    case F::ftBCD:
    case F::ftFMTBcd:
        SetAsString(dsutil::FormatDouble(v));
        return;
    case F::ftDate:
    case F::ftTime:
    case F::ftDateTime:
    case F::ftTimeStamp:
        SetAsDateTime(v);
        return;
    default:
        if (StorageKindOf(FDef.DataType) == TStorageKind::skInt)
            StoreInt(TValue(v).AsInteger());
        else
            SetAsBytes(dsutil::FormatDouble(v));
    }
}

bool TField::AsBoolean() const {
    return Value().AsBoolean();
}

// Boolean fields and any integer-stored field take 1 or 0.
void TField::SetAsBoolean(bool v) {
    if (FDef.DataType == F::ftBoolean || StorageKindOf(FDef.DataType) == TStorageKind::skInt)
        StoreInt(v ? 1 : 0);
    else
        SetValue(TValue(v));
}

double TField::AsDateTime() const {
    return AsFloat();
}

// Converts to milliseconds first. Date and date-time fields reject values under one day or at or
// beyond 3652060 days.
void TField::SetAsDateTime(double v) {
    int64_t ms = dsutil::DateTimeToMSecs(v);
    int32_t row;
    switch (FDef.DataType) {
    case F::ftDate:
        if (ms < dsutil::MSecsPerDay || ms >= 3652060LL * dsutil::MSecsPerDay)
            throw EDatabaseError("Invalid date value for field '" + FDef.Name + "'");
        // The date keeps whole days only.
        StoreInt(ms / dsutil::MSecsPerDay);
        return;
    case F::ftTime:
        // Keeps the time of day, and the double modulo wraps negatives: -1000 ms becomes
        // MSecsPerDay - 1000.
        StoreInt(((ms % dsutil::MSecsPerDay) + dsutil::MSecsPerDay) % dsutil::MSecsPerDay);
        return;
    case F::ftDateTime:
    case F::ftTimeStamp:
        if (ms < dsutil::MSecsPerDay || ms >= 3652060LL * dsutil::MSecsPerDay)
            throw EDatabaseError("Invalid date-time value for field '" + FDef.Name + "'");
        Target(row).SetInt(FIndex, row, ms);
        return;
    default:
        SetAsFloat(v);
    }
}

// Text-stored fields return a copy of the raw cell; other fields return their AsString form.
std::string TField::AsBytes() const {
    int32_t row;
    const TRowStore* st = FDataSet->ReadSource(row);
    if (!st || row < 0 || st->IsNull(FIndex, row)) return {};
    if (StorageKindOf(FDef.DataType) == TStorageKind::skText)
        return st->Column(FIndex).Texts[static_cast<size_t>(row)];
    return AsString();
}

std::string_view TField::BytesView() const {
    int32_t row;
    const TRowStore* st = FDataSet->ReadSource(row);
    if (!st || row < 0 || st->IsNull(FIndex, row)) return {};
    // BCD is stored as text but is left out here, as are null and non-text cells.
    if (StorageKindOf(FDef.DataType) != TStorageKind::skText || FDef.DataType == F::ftBCD ||
        FDef.DataType == F::ftFMTBcd)
        return {};
    return st->Column(FIndex).Texts[static_cast<size_t>(row)];
}

// Non-text and BCD fields are sent to SetAsString so the text is parsed and normalized; text
// fields take the bytes as given.
void TField::SetAsBytes(std::string v) {
    if (StorageKindOf(FDef.DataType) != TStorageKind::skText || FDef.DataType == F::ftBCD ||
        FDef.DataType == F::ftFMTBcd) {
        SetAsString(v);
        return;
    }
    int32_t row;
    Target(row).SetText(FIndex, row, std::move(v));
}

std::string TField::Text() const {
    std::string t = AsString();
    // The hook may rewrite the text. The const_cast is there because the hook takes a non-const
    // sender; DisplayText differs only in passing true.
    if (OnGetText) OnGetText(const_cast<TField&>(*this), t, false);
    return t;
}

std::string TField::DisplayText() const {
    std::string t = AsString();
    if (OnGetText) OnGetText(const_cast<TField&>(*this), t, true);
    return t;
}

// A set OnSetText hook replaces the default parse entirely.
void TField::SetText(const std::string& v) {
    if (OnSetText)
        OnSetText(*this, v);
    else
        SetAsString(v);
}

namespace {
// Writes its bytes into the field when it is destroyed.
class TBlobWriteStream : public TMemoryStream {
public:
    TBlobWriteStream(TField& field, std::string initial)
        : TMemoryStream(std::move(initial)), FField(field) {}
    // A destructor must not throw, so a failed store is swallowed and the bytes are lost.
    ~TBlobWriteStream() override {
        try {
            FField.SetAsBytes(Bytes());
        } catch (...) {
            // The dataset left edit state meanwhile; the bytes are dropped.
        }
    }

private:
    TField& FField;
};
} // namespace

// A read stream gets a copy of the current bytes. For writing, Target checks that the field can be
// written before a stream is handed out. ReadWrite starts from the current bytes and Write starts
// empty. The stream keeps a reference to this field.
std::unique_ptr<TStream> TField::CreateBlobStream(TBlobStreamMode mode) {
    if (mode == TBlobStreamMode::bmRead) return std::make_unique<TMemoryStream>(AsBytes());
    int32_t row;
    Target(row); // raises unless editing
    auto s = std::make_unique<TBlobWriteStream>(
        *this, mode == TBlobStreamMode::bmReadWrite ? AsBytes() : std::string());
    return s;
}

// Returns null for fields that are not nested datasets. The cursor is created once. Its store is
// the current row's nested store or, when there is no row or no store, a new empty store from
// ChildDefs. The cursor is reopened only when that store differs from the one it has.
TClientDataSet* TField::NestedDataSet() {
    if (FDef.DataType != F::ftDataSet) return nullptr;
    if (!FNested) FNested = std::make_unique<TClientDataSet>();
    int32_t row;
    const TRowStore* st = FDataSet->ReadSource(row);
    std::shared_ptr<TRowStore> child;
    if (st && row >= 0) child = st->Column(FIndex).Nested[static_cast<size_t>(row)];
    if (!child) child = std::make_shared<TRowStore>(FDef.ChildDefs);
    if (FNested->Store() != child) FNested->OpenOnStore(child);
    return FNested.get();
}
