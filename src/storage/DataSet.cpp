#include "storage/DataSet.h"

#include "storage/ScopeGuard.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

using F = TFieldType;

namespace {

// A cell of a summed column as the sum of its one-row group (0.0 + v, as a
// sum starts).
inline bool CellSum(const TColumn& col, size_t r, double& v) {
    if (col.Nulls[r]) return false;
    v = col.Kind == TStorageKind::skFloat ? 0.0 + col.Floats[r] : static_cast<double>(col.Int(r));
    return true;
}

std::vector<std::string> SplitFields(const std::string& list) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : list) {
        if (c == ';') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else if (!(cur.empty() && c == ' ')) {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    for (auto& s : out)
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
    return out;
}

bool InList(const std::vector<std::string>& list, const std::string& name) {
    for (const auto& s : list)
        if (dsutil::SameText(s, name)) return true;
    return false;
}

int ColumnOf(const std::vector<TFieldDef>& defs, const std::string& name) {
    for (size_t i = 0; i < defs.size(); ++i)
        if (dsutil::SameText(defs[i].Name, name)) return static_cast<int>(i);
    throw EDatabaseError("Field '" + name + "' not found");
}

// Cell value as a field reports it (dates as the platform date-time).
TValue CellValue(const TRowStore& st, int col, int32_t row) {
    return StoredToFieldValue(st.Defs()[static_cast<size_t>(col)].DataType, st.Cell(col, row));
}

} // namespace

// ---------------------------------------------------------------------------
// TAggregate

void TAggregate::SetAggregateName(const std::string& v) {
    FName = v;
    FOwner->FAggByNameValid = false;
}

void TAggregate::SetExpression(const std::string& v) {
    FExpr = std::make_unique<TExpression>(v, TExpression::emAggregate);
    FExpressionText = v;
    FOwner->InvalidateAggregates();
}

void TAggregate::SetIndexName(const std::string& v) {
    FIndexName = v;
    FOwner->InvalidateAggregates();
}

void TAggregate::SetGroupingLevel(int v) {
    FLevel = v;
    FOwner->InvalidateAggregates();
}

void TAggregate::SetActive(bool v) {
    FActive = v;
    FOwner->InvalidateAggregates();
}

TValue TAggregate::Value() const {
    if (!FActive || !FOwner->Active()) return {};
    FOwner->EnsureAggregates();
    if (!FValid || FOwner->FPos < 0 || FOwner->FPos >= static_cast<int>(FOwner->FView.size()))
        return {};
    if (FDirectCol >= 0) {
        // One row per group: the row's cell is the sum.
        const int32_t row = FOwner->FView[static_cast<size_t>(FOwner->FPos)];
        const TColumn& col = FOwner->FStore->Column(FDirectCol);
        double v;
        return CellSum(col, static_cast<size_t>(row), v) ? TValue(v) : TValue();
    }
    size_t g = static_cast<size_t>(
        FOwner->FGroupOfPos[static_cast<size_t>(FLevel)][static_cast<size_t>(FOwner->FPos)]);
    if (!FHas || g >= FHas->size() || !(*FHas)[g]) return {};
    return TValue((*FValues)[g]);
}

// ---------------------------------------------------------------------------
// structure and state

TClientDataSet::TClientDataSet() = default;
TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::AddFieldDef(const std::string& name, TFieldType type, int size,
                                 bool required) {
    TFieldDef d;
    d.Name = name;
    d.DataType = type;
    d.Size = size;
    d.Required = required;
    FFieldDefs.push_back(std::move(d));
}

void TClientDataSet::CreateDataSet() {
    if (FFieldDefs.empty()) throw EDatabaseError("No fields defined");
    for (size_t i = 0; i < FFieldDefs.size(); ++i) {
        if (FFieldDefs[i].Name.empty() || FFieldDefs[i].DataType == F::ftUnknown)
            throw EDatabaseError("Invalid field definition " + std::to_string(i + 1));
        for (size_t j = 0; j < i; ++j)
            if (dsutil::SameText(FFieldDefs[i].Name, FFieldDefs[j].Name))
                throw EDatabaseError("Duplicate field name '" + FFieldDefs[i].Name + "'");
    }
    Close();
    FStore = std::make_shared<TRowStore>(FFieldDefs);
    SetActive(true);
}

TField* TClientDataSet::FindField(const std::string& name) const {
    for (const auto& f : FFields)
        if (dsutil::SameText(f->FieldName(), name)) return f.get();
    return nullptr;
}

TField& TClientDataSet::FieldByName(const std::string& name) const {
    TField* f = FindField(name);
    if (!f) throw EDatabaseError("Field '" + name + "' not found");
    return *f;
}

void TClientDataSet::ClearFields() {
    Close();
    FFields.clear();
    FFieldDefs.clear();
    FStore.reset();
    FBuffer.reset();
    InvalidateView();
}

void TClientDataSet::SetActive(bool value) {
    if (value == Active()) return;
    if (value) {
        if (FStore)
            OpenOnStore(FStore);
        else if (!FFileName.empty())
            LoadFromFile(FFileName);
        else
            throw EDatabaseError("Missing data provider or data packet");
        return;
    }
    FState = TDataSetState::dsInactive;
    FView.clear();
    FViewPos.clear();
    FViewValid = false;
    FPos = -1;
    FCurRow = -1;
    FBof = FEof = true;
}

void TClientDataSet::BuildFields() {
    const auto& defs = FStore->Defs();
    bool same = FFields.size() == defs.size();
    for (size_t i = 0; same && i < defs.size(); ++i)
        same =
            FFields[i]->FieldName() == defs[i].Name && FFields[i]->DataType() == defs[i].DataType;
    if (same) {
        for (size_t i = 0; i < defs.size(); ++i)
            FFields[i]->FDef = defs[i];
        return;
    }
    FFields.clear();
    for (size_t i = 0; i < defs.size(); ++i)
        FFields.push_back(std::make_unique<TField>(this, defs[i], static_cast<int>(i)));
}

void TClientDataSet::OpenOnStore(std::shared_ptr<TRowStore> store) {
    FStore = std::move(store);
    FFieldDefs = FStore->Defs();
    BuildFields();
    FBuffer = std::make_unique<TRowStore>(FStore->Defs());
    FBuffer->AppendRow();
    FState = TDataSetState::dsBrowse;
    FCurRow = -1;
    FPos = -1;
    FFilterExpr.reset();
    InvalidateView();
    InvalidateAggregates();
    First();
}

void TClientDataSet::IndexError(const char* what, int index, int count) {
    throw EDatabaseError(std::string(what) + " index " + std::to_string(index) +
                         " out of range: there are " + std::to_string(count));
}

void TClientDataSet::CheckActive() const {
    if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TClientDataSet::CheckWritable() const {
    CheckActive();
    if (FReadOnly) throw EDatabaseError("Cannot modify a read-only dataset");
}

void TClientDataSet::CheckBrowse() {
    CheckActive();
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) Post();
}

// ---------------------------------------------------------------------------
// data

std::string TClientDataSet::Data(TDataPacketFormat format) {
    if (!FStore) return {};
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) Post();
    return WriteDataPacket(*FStore, format);
}

void TClientDataSet::SetData(const std::string& bytes) {
    if (bytes.empty()) {
        Close();
        FStore.reset();
        return;
    }
    TDataPacket p = ReadDataPacket(bytes);
    Close();
    // Opening goes through SetActive so that derived datasets see it.
    FStore = std::move(p.Store);
    SetActive(true);
    DataChanged();
}

void TClientDataSet::LoadFromStream(TStream& stream) {
    SetData(stream.ReadToEnd());
}

void TClientDataSet::SaveToStream(TStream& stream, TDataPacketFormat format) {
    std::string bytes = Data(format);
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TClientDataSet::LoadFromFile(const std::string& fileName) {
    std::string name = fileName.empty() ? FFileName : fileName;
    TFileStream fs(name, TFileStream::fmOpenRead);
    LoadFromStream(fs);
}

void TClientDataSet::SaveToFile(const std::string& fileName, TDataPacketFormat format) {
    std::string name = fileName.empty() ? FFileName : fileName;
    TFileStream fs(name, TFileStream::fmCreate);
    SaveToStream(fs, format);
}

void TClientDataSet::CloneCursor(TClientDataSet& source, bool reset, bool keepSettings) {
    if (!source.FStore) throw EDatabaseError("Cannot clone a dataset without data");
    if (&source == this) return;
    Close();
    if (!keepSettings) {
        ClearAggregates();
        if (reset) {
            FIndexDefs.clear();
            FIndexName.clear();
            FIndexFieldNames.clear();
            FFilterText.clear();
            FFiltered = false;
            OnFilterRecord = nullptr;
        } else {
            FIndexDefs = source.FIndexDefs;
            FIndexName = source.FIndexName;
            FIndexFieldNames = source.FIndexFieldNames;
            FFilterText = source.FFilterText;
            FFiltered = source.FFiltered;
            OnFilterRecord = source.OnFilterRecord;
        }
    }
    FStore = source.FStore;
    SetActive(true);
}

// ---------------------------------------------------------------------------
// view: index order and filter

const TIndexDef* TClientDataSet::FindIndexDef(const std::string& name) const {
    for (const auto& d : FIndexDefs)
        if (dsutil::SameText(d.Name, name)) return &d;
    return nullptr;
}

void TClientDataSet::ResolveIndex() {
    FKeys.clear();
    FUniqueIndex = false;
    const auto& defs = FStore->Defs();
    if (!FIndexName.empty()) {
        const TIndexDef* d = FindIndexDef(FIndexName);
        if (!d) throw EDatabaseError("Index '" + FIndexName + "' not found");
        auto desc = SplitFields(d->DescFields), ci = SplitFields(d->CaseInsFields);
        for (const auto& name : SplitFields(d->Fields))
            FKeys.push_back({ColumnOf(defs, name),
                             (d->Options & ixDescending) != 0 || InList(desc, name),
                             (d->Options & ixCaseInsensitive) != 0 || InList(ci, name)});
        // Only ixUnique refuses duplicates: results files may repeat a primary key.
        FUniqueIndex = (d->Options & ixUnique) != 0;
    } else {
        for (const auto& name : SplitFields(FIndexFieldNames))
            FKeys.push_back({ColumnOf(defs, name), false, false});
    }
    for (const auto& k : FKeys)
        if (defs[static_cast<size_t>(k.Col)].DataType == F::ftDataSet ||
            IsBlobType(defs[static_cast<size_t>(k.Col)].DataType))
            throw EDatabaseError("Field '" + defs[static_cast<size_t>(k.Col)].Name +
                                 "' cannot be indexed");
}

namespace {
int CompareKey(const TRowStore& sa, int32_t a, const TRowStore& sb, int32_t b, int col, bool desc,
               bool caseIns) {
    const TColumn& ca = sa.Column(col);
    const TColumn& cb = sb.Column(col);
    auto ra = static_cast<size_t>(a), rb = static_cast<size_t>(b);
    int c;
    bool na = ca.Nulls[ra] != 0, nb = cb.Nulls[rb] != 0;
    if (na || nb) {
        c = na == nb ? 0 : na ? -1 : 1; // nulls first
    } else {
        switch (ca.Kind) {
        case TStorageKind::skInt:
            c = ca.Int(ra) < cb.Int(rb) ? -1 : ca.Int(ra) > cb.Int(rb) ? 1 : 0;
            break;
        case TStorageKind::skFloat:
            c = ca.Floats[ra] < cb.Floats[rb] ? -1 : ca.Floats[ra] > cb.Floats[rb] ? 1 : 0;
            break;
        case TStorageKind::skText: {
            const F t = sa.Defs()[static_cast<size_t>(col)].DataType;
            if (t == F::ftBCD || t == F::ftFMTBcd) {
                double x = 0, y = 0;
                dsutil::ParseDouble(ca.Texts[ra], x);
                dsutil::ParseDouble(cb.Texts[rb], y);
                c = x < y ? -1 : x > y ? 1 : 0;
            } else if (caseIns) {
                int r = dsutil::FoldCase(ca.Texts[ra]).compare(dsutil::FoldCase(cb.Texts[rb]));
                c = r < 0 ? -1 : r > 0 ? 1 : 0;
            } else {
                int r = ca.Texts[ra].compare(cb.Texts[rb]);
                c = r < 0 ? -1 : r > 0 ? 1 : 0;
            }
            break;
        }
        default:
            c = 0;
        }
    }
    return desc ? -c : c;
}
} // namespace

int TClientDataSet::CompareCells(const TKey& key, int32_t a, int32_t b) const {
    return CompareKey(*FStore, a, *FStore, b, key.Col, key.Desc, key.CaseIns);
}

int TClientDataSet::CompareRows(int32_t a, int32_t b) const {
    for (const auto& k : FKeys) {
        int c = CompareCells(k, a, b);
        if (c) return c;
    }
    return 0;
}

void TClientDataSet::RebuildView() {
    ResolveIndex();
    const TRowStore& st = *FStore;
    FView.clear();
    FView.reserve(static_cast<size_t>(st.LiveCount()));
    bool filtering = FFiltered && (!FFilterText.empty() || OnFilterRecord);
    if (filtering && !FFilterText.empty()) {
        if (!FFilterExpr)
            FFilterExpr = std::make_unique<TExpression>(FFilterText, TExpression::emFilter);
        FFilterExpr->Bind(st.Defs());
    }
    for (int32_t r = 0; r < st.SlotCount(); ++r) {
        if (st.IsDeleted(r)) continue;
        if (filtering) {
            if (!FFilterText.empty() && !FFilterExpr->Matches(st, r)) continue;
            if (OnFilterRecord) {
                bool accept = true;
                FFilterRow = r;
                {
                    const auto done = ScopeExit([this] { FFilterRow = -1; });
                    OnFilterRecord(*this, accept);
                }
                if (!accept) continue;
            }
        }
        FView.push_back(r);
    }
    if (!FKeys.empty()) {
        if (!SortByIntegerKeys()) {
            std::stable_sort(FView.begin(), FView.end(),
                             [this](int32_t a, int32_t b) { return CompareRows(a, b) < 0; });
        }
    }
    FViewPos.assign(static_cast<size_t>(st.SlotCount()), 0);
    for (size_t i = 0; i < FView.size(); ++i)
        FViewPos[static_cast<size_t>(FView[i])] = static_cast<int32_t>(i + 1);
    FViewVersion = st.Version();
    FViewValid = true;
    ++FViewGeneration;
    SyncPosition();
}

// Up to four keys on integer columns (the results keys): the keys are copied
// next to the row ids and sorted together, which keeps the sort in cache.
bool TClientDataSet::SortByIntegerKeys() {
    const TRowStore& st = *FStore;
    if (FKeys.size() > 4) return false;
    for (const auto& k : FKeys)
        if (st.Column(k.Col).Kind != TStorageKind::skInt) return false;
    struct TPacked {
        int64_t K[4];
        int32_t Row;
    };
    std::vector<TPacked> packed(FView.size());
    for (size_t i = 0; i < FView.size(); ++i) {
        auto r = static_cast<size_t>(FView[i]);
        TPacked& p = packed[i];
        p.Row = FView[i];
        for (size_t k = 0; k < 4; ++k) {
            if (k >= FKeys.size()) {
                p.K[k] = 0;
                continue;
            }
            const TColumn& c = st.Column(FKeys[k].Col);
            int64_t v = c.Nulls[r] ? INT64_MIN : c.Int(r);
            // A real INT64_MIN would sort with the nulls: leave it to the general sort.
            if (!c.Nulls[r] && v == INT64_MIN) return false;
            p.K[k] = FKeys[k].Desc ? ~v : v; // ~ reverses the order without overflow
        }
    }
    std::stable_sort(packed.begin(), packed.end(), [](const TPacked& a, const TPacked& b) {
        for (int k = 0; k < 4; ++k)
            if (a.K[k] != b.K[k]) return a.K[k] < b.K[k];
        return false;
    });
    for (size_t i = 0; i < packed.size(); ++i)
        FView[i] = packed[i].Row;
    return true;
}

void TClientDataSet::SyncPosition() {
    int n = static_cast<int>(FView.size());
    if (n == 0) {
        FPos = -1;
        FCurRow = -1;
        FBof = FEof = true;
        return;
    }
    if (FCurRow >= 0 && static_cast<size_t>(FCurRow) < FViewPos.size() &&
        FViewPos[static_cast<size_t>(FCurRow)] > 0) {
        FPos = FViewPos[static_cast<size_t>(FCurRow)] - 1;
        return;
    }
    // The current row left the view: stay at the same position.
    FPos = std::clamp(FPos, 0, n - 1);
    FCurRow = FView[static_cast<size_t>(FPos)];
}

void TClientDataSet::EnsureView() {
    if (!FStore || !Active()) return;
    if (!FViewValid || FViewVersion != FStore->Version()) RebuildView();
}

void TClientDataSet::SetPosition(int pos) {
    FPos = pos;
    FCurRow =
        pos >= 0 && pos < static_cast<int>(FView.size()) ? FView[static_cast<size_t>(pos)] : -1;
}

void TClientDataSet::Refresh() {
    CheckBrowse();
    InvalidateView();
    EnsureView();
}

// ---------------------------------------------------------------------------
// navigation

void TClientDataSet::First() {
    CheckBrowse();
    EnsureView();
    SetPosition(FView.empty() ? -1 : 0);
    FBof = true;
    FEof = FView.empty();
}

void TClientDataSet::Last() {
    CheckBrowse();
    EnsureView();
    SetPosition(static_cast<int>(FView.size()) - 1);
    FEof = true;
    FBof = FView.empty();
}

void TClientDataSet::Next() {
    CheckBrowse();
    EnsureView();
    if (FPos + 1 < static_cast<int>(FView.size())) {
        SetPosition(FPos + 1);
        FBof = false;
        FEof = false;
    } else {
        FEof = true;
    }
}

void TClientDataSet::Prior() {
    CheckBrowse();
    EnsureView();
    if (FPos > 0) {
        SetPosition(FPos - 1);
        FEof = false;
        FBof = false;
    } else {
        FBof = true;
    }
}

int TClientDataSet::MoveBy(int distance) {
    int moved = 0;
    while (distance > 0 && !Eof()) {
        int before = FPos;
        Next();
        if (FPos != before) ++moved;
        --distance;
    }
    while (distance < 0 && !Bof()) {
        int before = FPos;
        Prior();
        if (FPos != before) ++moved;
        ++distance;
    }
    return moved;
}

bool TClientDataSet::Eof() {
    if (!Active()) return true;
    EnsureView();
    return FEof || FView.empty();
}

bool TClientDataSet::Bof() {
    if (!Active()) return true;
    EnsureView();
    return FBof || FView.empty();
}

bool TClientDataSet::IsEmpty() {
    return RecordCount() == 0;
}

int TClientDataSet::RecordCount() {
    if (!Active()) return 0;
    EnsureView();
    return static_cast<int>(FView.size());
}

int TClientDataSet::RecNo() {
    if (!Active()) return 0;
    EnsureView();
    return FPos + 1;
}

void TClientDataSet::SetRecNo(int value) {
    CheckBrowse();
    EnsureView();
    if (value < 1 || value > static_cast<int>(FView.size())) return;
    SetPosition(value - 1);
    FBof = FEof = false;
}

int32_t TClientDataSet::CurrentRow() {
    if (!Active()) return -1;
    EnsureView();
    return FCurRow;
}

bool TClientDataSet::Locate(const std::string& keyFields, const std::vector<TValue>& values,
                            unsigned options) {
    CheckBrowse();
    EnsureView();
    auto names = SplitFields(keyFields);
    if (names.size() != values.size())
        throw EDatabaseError("Locate: " + std::to_string(names.size()) + " fields but " +
                             std::to_string(values.size()) + " values");
    std::vector<int> cols;
    for (const auto& n : names)
        cols.push_back(FieldByName(n).Index());
    bool ci = options & loCaseInsensitive, partial = options & loPartialKey;
    auto matches = [&](int32_t row) {
        for (size_t i = 0; i < cols.size(); ++i) {
            TValue cell = CellValue(*FStore, cols[i], row);
            const TValue& want = values[i];
            if (cell.IsNull() || want.IsNull()) {
                if (cell.IsNull() != want.IsNull()) return false;
                continue;
            }
            if (cell.IsString()) {
                std::string a = cell.AsString(), b = want.AsString();
                if (ci) {
                    a = dsutil::FoldCase(a);
                    b = dsutil::FoldCase(b);
                }
                if (partial ? a.compare(0, b.size(), b) != 0 : a != b) return false;
            } else if (want.IsString()) {
                double w;
                if (!dsutil::ParseDouble(want.AsString(), w) || w != cell.AsFloat()) return false;
            } else if (cell.IsInteger() && want.IsInteger()) {
                if (cell.AsInteger() != want.AsInteger()) return false;
            } else if (cell.AsFloat() != want.AsFloat()) {
                return false;
            }
        }
        return true;
    };
    // Keys that lead the current index on plain integer columns: binary search.
    bool fast = !partial && cols.size() <= FKeys.size();
    for (size_t i = 0; fast && i < cols.size(); ++i) {
        const TFieldDef& d = FStore->Defs()[static_cast<size_t>(cols[i])];
        F t = d.DataType;
        fast = FKeys[i].Col == cols[i] && StorageKindOf(t) == TStorageKind::skInt &&
               t != F::ftDate && t != F::ftTime && t != F::ftDateTime && t != F::ftTimeStamp &&
               !values[i].IsNull() && (values[i].IsInteger() || values[i].IsBoolean());
    }
    if (fast) {
        auto keyLess = [&](int32_t row, bool upper) {
            for (size_t i = 0; i < cols.size(); ++i) {
                const TColumn& c = FStore->Column(cols[i]);
                auto r = static_cast<size_t>(row);
                int cmp;
                if (c.Nulls[r])
                    cmp = -1;
                else {
                    int64_t a = c.Int(r), b = values[i].AsInteger();
                    cmp = a < b ? -1 : a > b ? 1 : 0;
                }
                if (FKeys[i].Desc) cmp = -cmp;
                if (cmp) return cmp < 0;
            }
            return upper;
        };
        auto it = std::partition_point(FView.begin(), FView.end(),
                                       [&](int32_t r) { return keyLess(r, false); });
        if (it != FView.end() && matches(*it)) {
            SetPosition(static_cast<int>(it - FView.begin()));
            FBof = FEof = false;
            return true;
        }
        return false;
    }
    for (size_t pos = 0; pos < FView.size(); ++pos)
        if (matches(FView[pos])) {
            SetPosition(static_cast<int>(pos));
            FBof = FEof = false;
            return true;
        }
    return false;
}

TBookmark TClientDataSet::GetBookmark() {
    return TBookmark{CurrentRow()};
}

bool TClientDataSet::BookmarkValid(const TBookmark& b) {
    if (!Active() || b.Row < 0) return false;
    EnsureView();
    return static_cast<size_t>(b.Row) < FViewPos.size() && FViewPos[static_cast<size_t>(b.Row)] > 0;
}

void TClientDataSet::GotoBookmark(const TBookmark& b) {
    CheckBrowse();
    if (!BookmarkValid(b)) throw EDatabaseError("Record not found");
    SetPosition(FViewPos[static_cast<size_t>(b.Row)] - 1);
    FBof = FEof = false;
}

// ---------------------------------------------------------------------------
// editing

const TRowStore* TClientDataSet::ReadSource(int32_t& row) {
    if (FFilterRow >= 0) {
        row = FFilterRow;
        return FStore.get();
    }
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) {
        row = 0;
        return FBuffer.get();
    }
    if (!FStore || FState == TDataSetState::dsInactive) {
        row = -1;
        return nullptr;
    }
    if (!FViewValid || FViewVersion != FStore->Version()) EnsureView();
    row = FCurRow;
    return FStore.get();
}

TRowStore& TClientDataSet::WriteTarget(int32_t& row) {
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert)
        throw EDatabaseError("Dataset not in edit or insert mode");
    row = 0;
    return *FBuffer;
}

void TClientDataSet::Edit() {
    CheckWritable();
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) return;
    EnsureView();
    if (FCurRow < 0) {
        Append();
        return;
    }
    FBuffer->CopyRow(*FStore, FCurRow, 0);
    FState = TDataSetState::dsEdit;
}

void TClientDataSet::Insert() {
    Append();
}

void TClientDataSet::Append() {
    CheckWritable();
    CheckBrowse();
    for (int c = 0; c < FBuffer->ColumnCount(); ++c)
        FBuffer->SetNull(c, 0);
    FState = TDataSetState::dsInsert;
}

void TClientDataSet::CheckUnique(int32_t row, const TRowStore& src, int32_t srcRow) {
    if (!FUniqueIndex || FKeys.empty()) return;
    for (int32_t r = 0; r < FStore->SlotCount(); ++r) {
        if (r == row || FStore->IsDeleted(r)) continue;
        bool equal = true;
        for (const auto& k : FKeys)
            if (CompareKey(*FStore, r, src, srcRow, k.Col, false, k.CaseIns) != 0) {
                equal = false;
                break;
            }
        if (equal) throw EDatabaseError("Key violation");
    }
}

void TClientDataSet::Post() {
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) return;
    const auto& defs = FStore->Defs();
    for (size_t i = 0; i < defs.size(); ++i) {
        int c = static_cast<int>(i);
        if (defs[i].DataType == F::ftAutoInc && FBuffer->IsNull(c, 0) &&
            FState == TDataSetState::dsInsert) {
            int64_t max = 0;
            const TColumn& col = FStore->Column(c);
            for (int32_t r = 0; r < FStore->SlotCount(); ++r)
                if (!FStore->IsDeleted(r) && !col.Nulls[static_cast<size_t>(r)])
                    max = std::max(max, col.Int(static_cast<size_t>(r)));
            FBuffer->SetInt(c, 0, max + 1);
        }
        if (defs[i].Required && FBuffer->IsNull(c, 0) && defs[i].DataType != F::ftDataSet)
            throw EDatabaseError("Field '" + defs[i].Name + "' must have a value");
    }
    if (FUniqueIndex || !FViewValid) {
        if (!FViewValid) ResolveIndex();
        CheckUnique(FState == TDataSetState::dsEdit ? FCurRow : -1, *FBuffer, 0);
    }
    int32_t target = FState == TDataSetState::dsEdit ? FCurRow : FStore->AppendRow();
    FStore->CopyRow(*FBuffer, 0, target);
    FStore->Touch();
    FCurRow = target;
    FState = TDataSetState::dsBrowse;
    NoteChange();
}

void TClientDataSet::Cancel() {
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert)
        FState = TDataSetState::dsBrowse;
}

void TClientDataSet::Delete() {
    CheckWritable();
    if (FState == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    Cancel();
    EnsureView();
    if (FCurRow < 0) throw EDatabaseError("Cannot perform this operation on an empty dataset");
    FStore->DeleteRow(FCurRow);
    FCurRow = -1;
    NoteChange();
    EnsureView();
}

void TClientDataSet::EmptyDataSet() {
    CheckWritable();
    Cancel();
    FStore->Clear();
    FCurRow = -1;
    FPos = -1;
    NoteChange();
    EnsureView();
}

void TClientDataSet::NoteChange() {
    if (FLogChanges) ++FChangeCount;
}

// ---------------------------------------------------------------------------
// indexes and filters

void TClientDataSet::AddIndex(const std::string& name, const std::string& fields, unsigned options,
                              const std::string& descFields, const std::string& caseInsFields,
                              int groupingLevel) {
    if (name.empty()) throw EDatabaseError("Index without a name");
    if (FindIndexDef(name)) throw EDatabaseError("Duplicate index name '" + name + "'");
    FIndexDefs.push_back({name, fields, options, descFields, caseInsFields, groupingLevel});
}

void TClientDataSet::DeleteIndex(const std::string& name) {
    for (auto it = FIndexDefs.begin(); it != FIndexDefs.end(); ++it)
        if (dsutil::SameText(it->Name, name)) {
            FIndexDefs.erase(it);
            if (dsutil::SameText(FIndexName, name)) SetIndexName("");
            return;
        }
}

void TClientDataSet::SetIndexName(const std::string& name) {
    if (Active()) CheckBrowse();
    if (!name.empty() && !FindIndexDef(name))
        throw EDatabaseError("Index '" + name + "' not found");
    FIndexName = name;
    FIndexFieldNames.clear();
    InvalidateView();
    InvalidateAggregates();
    EnsureView();
}

void TClientDataSet::SetIndexFieldNames(const std::string& fields) {
    if (Active()) CheckBrowse();
    FIndexFieldNames = fields;
    FIndexName.clear();
    InvalidateView();
    InvalidateAggregates();
    EnsureView();
}

void TClientDataSet::SetFilter(const std::string& text) {
    // Syntax errors surface here; field names are checked when the filter applies.
    std::unique_ptr<TExpression> e;
    if (!text.empty()) e = std::make_unique<TExpression>(text, TExpression::emFilter);
    if (e && FStore) e->Bind(FStore->Defs());
    FFilterText = text;
    FFilterExpr = std::move(e);
    InvalidateView();
    if (Active() && FFiltered) First();
}

void TClientDataSet::SetFiltered(bool v) {
    if (FFiltered == v) return;
    FFiltered = v;
    InvalidateView();
    if (Active()) First();
}

void TClientDataSet::SetOnFilterRecord(std::function<void(TClientDataSet&, bool&)> handler) {
    OnFilterRecord = std::move(handler);
    InvalidateView();
    if (Active() && FFiltered) First();
}

// ---------------------------------------------------------------------------
// aggregates

TAggregate& TClientDataSet::AddAggregate(const std::string& name, const std::string& expression,
                                         const std::string& indexName, int groupingLevel,
                                         bool active) {
    if (groupingLevel < 0)
        throw EDatabaseError("Invalid grouping level of aggregate '" + name + "'");
    std::unique_ptr<TAggregate> a(new TAggregate(this));
    a->FName = name;
    a->SetExpression(expression);
    if (FStore) a->FExpr->Bind(FStore->Defs());
    a->FIndexName = indexName;
    a->FLevel = groupingLevel;
    a->FActive = active;
    FAggregates.push_back(std::move(a));
    FAggByNameValid = false;
    InvalidateAggregates();
    return *FAggregates.back();
}

TAggregate* TClientDataSet::FindAggregate(const std::string& name) const {
    if (!FAggByNameValid) {
        FAggByName.clear();
        for (const auto& a : FAggregates)
            FAggByName.emplace(dsutil::FoldCase(a->AggregateName()), a.get());
        FAggByNameValid = true;
    }
    auto it = FAggByName.find(dsutil::FoldCase(name));
    return it == FAggByName.end() ? nullptr : it->second;
}

void TClientDataSet::ClearAggregates() {
    FAggregates.clear();
    FAggByNameValid = false;
    InvalidateAggregates();
}

void TClientDataSet::SetAggregatesActive(bool v) {
    FAggregatesActive = v;
    InvalidateAggregates();
}

namespace {
// The columns of a Sum argument made of plain integer fields joined by +
// (dates, times and flags excluded: their values are not their counts).
bool IntegerFieldSum(const TExprNode* arg, const TRowStore& st, std::vector<const TColumn*>& cols) {
    std::vector<int> fields;
    cols.clear();
    if (!TExpression::FieldSum(arg, fields)) return false;
    for (int f : fields) {
        const F t = st.Defs()[static_cast<size_t>(f)].DataType;
        if (st.Column(f).Kind != TStorageKind::skInt ||
            (t != F::ftInteger && t != F::ftSmallint && t != F::ftWord && t != F::ftLargeint &&
             t != F::ftAutoInc && t != F::ftShortint && t != F::ftByte && t != F::ftLongWord))
            return false;
        cols.push_back(&st.Column(f));
    }
    return true;
}
} // namespace

void TClientDataSet::EnsureGroups(int level) {
    size_t k = FKeys.size();
    if (FGroupsGeneration == FViewGeneration && FGroupOfPos.size() == k + 1) return;
    (void)level;
    size_t n = FView.size();
    // diff[pos]: the first key in which row pos differs from row pos-1.
    std::vector<uint8_t> diff(n, 0);
    for (size_t p = 1; p < n; ++p) {
        size_t d = 0;
        while (d < k && CompareCells(FKeys[d], FView[p - 1], FView[p]) == 0)
            ++d;
        diff[p] = static_cast<uint8_t>(std::min<size_t>(d, 255));
    }
    FGroupOfPos.assign(k + 1, {});
    FGroupStart.assign(k + 1, {});
    for (size_t l = 0; l <= k; ++l) {
        auto& of = FGroupOfPos[l];
        auto& start = FGroupStart[l];
        of.resize(n);
        int32_t g = -1;
        for (size_t p = 0; p < n; ++p) {
            if (p == 0 || diff[p] < l) {
                ++g;
                start.push_back(static_cast<int32_t>(p));
            }
            of[p] = g;
        }
    }
    FGroupsGeneration = FViewGeneration;
}

void TClientDataSet::EnsureAggregates() {
    EnsureView();
    if (FAggGeneration == FViewGeneration && FAggGeneration != 0) return;
    ComputeAggregates();
    FAggGeneration = FViewGeneration;
}

namespace {

using TSums = std::vector<double>;
using TCounts = std::vector<uint32_t>;

bool IsTemporal(F t) {
    return t == F::ftDate || t == F::ftTime || t == F::ftDateTime || t == F::ftTimeStamp;
}

// Whether a row of the view lacks a value in one of the columns. Without
// deleted slots the whole column is scanned at memory speed.
bool AnyNull(const std::vector<const TColumn*>& cols, const TRowStore& st,
             const std::vector<int32_t>& view) {
    const auto slots = static_cast<size_t>(st.SlotCount());
    for (const TColumn* c : cols) {
        const uint8_t* nulls = c->Nulls.data();
        if (st.LiveCount() == st.SlotCount()) {
            if (std::find(nulls, nulls + slots, uint8_t{1}) != nulls + slots) return true;
        } else {
            for (int32_t r : view)
                if (nulls[static_cast<size_t>(r)]) return true;
        }
    }
    return false;
}

// End of run g of a level: runs are consecutive view positions.
inline size_t RunEnd(const std::vector<int32_t>& start, size_t g, size_t n) {
    return g + 1 < start.size() ? static_cast<size_t>(start[g + 1]) : n;
}

// Sums of one column over the runs of a level, one pass in view order. Acc
// is int64 for integer fields of up to 32 bits (exact, no conversion per row)
// and double otherwise. With Nulls the rows with a value are counted.
template <class T, class Acc, bool Nulls>
void SumRuns(const T* vals, const uint8_t* nulls, const int32_t* view,
             const std::vector<int32_t>& start, size_t n, double* sum, uint32_t* cnt) {
    for (size_t g = 0; g < start.size(); ++g) {
        Acc s = 0;
        uint32_t c = 0;
        for (size_t p = static_cast<size_t>(start[g]), e = RunEnd(start, g, n); p < e; ++p) {
            const auto r = static_cast<size_t>(view[p]);
            if constexpr (Nulls) {
                if (nulls[r]) continue;
                ++c;
            }
            s += static_cast<Acc>(vals[r]);
        }
        sum[g] = static_cast<double>(s);
        if constexpr (Nulls) cnt[g] = c;
    }
}

// Sum(A+B+C) over integer fields of up to 32 bits: a row counts when any of
// them has a value.
template <bool Nulls>
void FieldSumRuns(const std::vector<const TColumn*>& cols, const int32_t* view,
                  const std::vector<int32_t>& start, size_t n, double* sum, uint32_t* cnt) {
    for (size_t g = 0; g < start.size(); ++g) {
        int64_t s = 0;
        uint32_t c = 0;
        for (size_t p = static_cast<size_t>(start[g]), e = RunEnd(start, g, n); p < e; ++p) {
            const auto r = static_cast<size_t>(view[p]);
            if constexpr (Nulls) {
                int64_t rowSum = 0;
                bool any = false;
                for (const TColumn* col : cols)
                    if (!col->Nulls[r]) {
                        rowSum += col->Int(r);
                        any = true;
                    }
                if (!any) continue;
                s += rowSum;
                ++c;
            } else {
                for (const TColumn* col : cols)
                    s += col->Int(r);
            }
        }
        sum[g] = static_cast<double>(s);
        if constexpr (Nulls) cnt[g] = c;
    }
}

} // namespace

void TClientDataSet::ComputeAggregates() {
    // Distinct calls (Sum(PAN) used at five levels is summed once and rolled
    // up to the coarser levels).
    struct TCallData {
        const TExpression::TAggCall* Call;
        int MaxLevel = 0;
        // Typed kernels: the summed columns (one field, or integer fields
        // joined by +); empty: the argument is evaluated per row.
        std::vector<const TColumn*> Cols;
        // MaxLevel holds one row per group and the call reads one column: its
        // values there are the cells themselves, not copied.
        bool Direct = false;
        // [level] -> per group; shared with the aggregates that are plain sums.
        // Counts of calls whose rows all have a value are the group sizes.
        std::vector<std::shared_ptr<TSums>> Sum, Min, Max;
        std::vector<std::shared_ptr<TCounts>> Count;
    };
    std::vector<TCallData> calls;
    std::unordered_map<std::string, size_t> byKey;
    std::vector<std::vector<size_t>> aggCallIndex(FAggregates.size());
    size_t k = FKeys.size();
    bool any = false;
    for (size_t ai = 0; ai < FAggregates.size(); ++ai) {
        TAggregate& a = *FAggregates[ai];
        a.FValid = false;
        a.FValues.reset();
        a.FHas.reset();
        a.FDirectCol = -1;
        if (!FAggregatesActive || !a.FActive || !dsutil::SameText(a.FIndexName, FIndexName) ||
            static_cast<size_t>(a.FLevel) > k || !a.FExpr)
            continue;
        a.FExpr->Bind(FStore->Defs());
        for (const auto& c : a.FExpr->AggCalls()) {
            auto [it, added] = byKey.emplace(c.Key, calls.size());
            if (added) calls.push_back({&c, 0, {}, false, {}, {}, {}, {}});
            TCallData& cd = calls[it->second];
            cd.MaxLevel = std::max(cd.MaxLevel, a.FLevel);
            aggCallIndex[ai].push_back(it->second);
        }
        a.FValid = true;
        any = true;
    }
    if (!any) return;
    EnsureGroups(static_cast<int>(k));
    const TRowStore& st = *FStore;
    const size_t n = FView.size();
    const int32_t* view = FView.data();

    std::vector<std::shared_ptr<TCounts>> sizes(k + 1);
    auto groupSizes = [&](size_t l) {
        if (!sizes[l]) {
            const auto& start = FGroupStart[l];
            auto s = std::make_shared<TCounts>(start.size());
            for (size_t g = 0; g < start.size(); ++g)
                (*s)[g] =
                    static_cast<uint32_t>(RunEnd(start, g, n) - static_cast<size_t>(start[g]));
            sizes[l] = std::move(s);
        }
        return sizes[l];
    };

    for (TCallData& cd : calls) {
        const auto& call = *cd.Call;
        const auto L = static_cast<size_t>(cd.MaxLevel);
        const bool minmax = call.Func == TAggFunc::afMin || call.Func == TAggFunc::afMax;
        cd.Sum.resize(L + 1);
        cd.Count.resize(L + 1);
        cd.Min.resize(L + 1);
        cd.Max.resize(L + 1);
        if (!call.Arg) { // Count(*)
            for (size_t l = 0; l <= L; ++l)
                cd.Count[l] = groupSizes(l);
            continue;
        }
        bool wide = false; // a 64-bit integer field: sums add up in double
        if (!minmax && call.Field >= 0) {
            const TColumn& col = st.Column(call.Field);
            const F type = st.Defs()[static_cast<size_t>(call.Field)].DataType;
            if ((col.Kind == TStorageKind::skInt && !IsTemporal(type)) ||
                col.Kind == TStorageKind::skFloat)
                cd.Cols = {&col};
            wide = type == F::ftLargeint;
        } else if (!minmax) {
            IntegerFieldSum(call.Arg, st, cd.Cols);
        }
        const bool nulls = cd.Cols.empty() || AnyNull(cd.Cols, st, FView);
        cd.Direct = cd.Cols.size() == 1 && n > 0 && FGroupStart[L].size() == n;
        // The finest level built from the rows; coarser ones are rolled up.
        const size_t levels = cd.Direct ? L : L + 1;
        for (size_t l = 0; l < levels; ++l) {
            const size_t groups = FGroupStart[l].size();
            cd.Sum[l] = std::make_shared<TSums>(groups, 0.0);
            cd.Count[l] = nulls ? std::make_shared<TCounts>(groups, 0) : groupSizes(l);
            if (minmax) {
                cd.Min[l] = std::make_shared<TSums>(groups, HUGE_VAL);
                cd.Max[l] = std::make_shared<TSums>(groups, -HUGE_VAL);
            }
        }
        if (levels == 0) continue;
        const size_t base = levels - 1;
        const auto& start = FGroupStart[base];
        double* sum = cd.Sum[base]->data();
        uint32_t* cnt = cd.Count[base]->data();
        if (cd.Cols.size() == 1) {
            const TColumn& col = *cd.Cols[0];
            const uint8_t* nl = col.Nulls.data();
            if (col.Kind == TStorageKind::skFloat) {
                if (nulls)
                    SumRuns<double, double, true>(col.Floats.data(), nl, view, start, n, sum, cnt);
                else
                    SumRuns<double, double, false>(col.Floats.data(), nl, view, start, n, sum, cnt);
            } else if (col.Narrow) {
                if (nulls)
                    SumRuns<int32_t, int64_t, true>(col.Ints32.data(), nl, view, start, n, sum,
                                                    cnt);
                else
                    SumRuns<int32_t, int64_t, false>(col.Ints32.data(), nl, view, start, n, sum,
                                                     cnt);
            } else if (wide) {
                if (nulls)
                    SumRuns<int64_t, double, true>(col.Ints.data(), nl, view, start, n, sum, cnt);
                else
                    SumRuns<int64_t, double, false>(col.Ints.data(), nl, view, start, n, sum, cnt);
            } else {
                if (nulls)
                    SumRuns<int64_t, int64_t, true>(col.Ints.data(), nl, view, start, n, sum, cnt);
                else
                    SumRuns<int64_t, int64_t, false>(col.Ints.data(), nl, view, start, n, sum, cnt);
            }
        } else if (!cd.Cols.empty()) {
            if (nulls)
                FieldSumRuns<true>(cd.Cols, view, start, n, sum, cnt);
            else
                FieldSumRuns<false>(cd.Cols, view, start, n, sum, cnt);
        } else {
            const int32_t* of = FGroupOfPos[base].data();
            for (size_t p = 0; p < n; ++p) {
                TValue v = TExpression::EvaluateArg(call.Arg, st, view[p]);
                if (v.IsNull()) continue;
                auto g = static_cast<size_t>(of[p]);
                double d = v.AsFloat();
                sum[g] += d;
                ++cnt[g];
                if (minmax) {
                    (*cd.Min[base])[g] = std::min((*cd.Min[base])[g], d);
                    (*cd.Max[base])[g] = std::max((*cd.Max[base])[g], d);
                }
            }
        }
        // Roll up: every group of level l+1 lies inside one group of level l.
        for (size_t l = base; l-- > 0;) {
            const auto& starts = FGroupStart[l + 1];
            const int32_t* parentOf = FGroupOfPos[l].data();
            double* ps = cd.Sum[l]->data();
            const double* cs = cd.Sum[l + 1]->data();
            uint32_t* pc = nulls ? cd.Count[l]->data() : nullptr;
            const uint32_t* cc = cd.Count[l + 1]->data();
            for (size_t g = 0; g < starts.size(); ++g) {
                auto parent = static_cast<size_t>(parentOf[static_cast<size_t>(starts[g])]);
                ps[parent] += cs[g];
                if (pc) pc[parent] += cc[g];
                if (minmax) {
                    (*cd.Min[l])[parent] = std::min((*cd.Min[l])[parent], (*cd.Min[l + 1])[g]);
                    (*cd.Max[l])[parent] = std::max((*cd.Max[l])[parent], (*cd.Max[l + 1])[g]);
                }
            }
        }
    }

    // A call's result for group g of a level (at a direct level g is the view
    // position of its one row).
    auto callValue = [&](const TCallData& cd, size_t level, size_t g) -> TValue {
        uint32_t c;
        double s = 0;
        if (cd.Direct && level == static_cast<size_t>(cd.MaxLevel)) {
            c = CellSum(*cd.Cols[0], static_cast<size_t>(view[g]), s) ? 1 : 0;
        } else {
            c = (*cd.Count[level])[g];
            if (cd.Sum[level]) s = (*cd.Sum[level])[g];
        }
        switch (cd.Call->Func) {
        case TAggFunc::afCount:
            return TValue(static_cast<long long>(c));
        case TAggFunc::afSum:
            return c ? TValue(s) : TValue();
        case TAggFunc::afAvg:
            return c ? TValue(s / static_cast<double>(c)) : TValue();
        case TAggFunc::afMin:
            return c ? TValue((*cd.Min[level])[g]) : TValue();
        case TAggFunc::afMax:
            return c ? TValue((*cd.Max[level])[g]) : TValue();
        }
        return {};
    };
    std::vector<std::pair<size_t, double>> terms;
    for (size_t ai = 0; ai < FAggregates.size(); ++ai) {
        TAggregate& a = *FAggregates[ai];
        if (!a.FValid) continue;
        auto l = static_cast<size_t>(a.FLevel);
        size_t groups = FGroupStart[l].size();
        const auto& idx = aggCallIndex[ai];
        double constant;
        bool hasConstant;
        bool linear = a.FExpr->LinearForm(terms, constant, hasConstant);
        if (linear && terms.size() == 1 && terms[0].second == 1 && !hasConstant &&
            calls[idx[terms[0].first]].Call->Func == TAggFunc::afSum) {
            // A plain Sum(X): the call's group sums are the values, shared.
            const TCallData& cd = calls[idx[terms[0].first]];
            if (cd.Direct && l == static_cast<size_t>(cd.MaxLevel)) {
                a.FDirectCol = cd.Call->Field;
            } else {
                a.FValues = cd.Sum[l];
                a.FHas = cd.Count[l];
            }
            continue;
        }
        auto values = std::make_shared<TSums>(groups, 0.0);
        auto has = std::make_shared<TCounts>(groups, 0);
        double* v = values->data();
        uint32_t* h = has->data();
        if (linear) {
            // Term by term over all groups; each group still adds its terms in order.
            std::fill(v, v + groups, constant);
            std::fill(h, h + groups, hasConstant ? 1u : 0u);
            for (const auto& [ci, sign] : terms) {
                const TCallData& cd = calls[idx[ci]];
                const bool direct = cd.Direct && l == static_cast<size_t>(cd.MaxLevel);
                if (cd.Call->Func == TAggFunc::afSum && !direct) {
                    const double* s = cd.Sum[l]->data();
                    const uint32_t* c = cd.Count[l]->data();
                    for (size_t g = 0; g < groups; ++g)
                        if (c[g]) {
                            v[g] += sign * s[g];
                            h[g] = 1;
                        }
                } else if (cd.Call->Func == TAggFunc::afSum) {
                    const TColumn& col = *cd.Cols[0];
                    for (size_t g = 0; g < groups; ++g) {
                        double x;
                        if (CellSum(col, static_cast<size_t>(view[g]), x)) {
                            v[g] += sign * x;
                            h[g] = 1;
                        }
                    }
                } else {
                    // Count is present even where it is zero; the others where rows had values.
                    for (size_t g = 0; g < groups; ++g) {
                        const TValue x = callValue(cd, l, g);
                        if (x.IsNull()) continue;
                        v[g] += sign * x.AsFloat();
                        h[g] = 1;
                    }
                }
            }
        } else {
            for (size_t g = 0; g < groups; ++g) {
                TValue x = a.FExpr->EvaluateGroup(
                    [&](size_t ci) { return callValue(calls[idx[ci]], l, g); });
                h[g] = !x.IsNull();
                v[g] = x.IsNull() ? 0 : x.AsFloat();
            }
        }
        a.FValues = std::move(values);
        a.FHas = std::move(has);
    }
}
