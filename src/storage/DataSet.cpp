/*
 * Keeps an in-memory client dataset on a row store that can be shared. Live row ids are listed in
 * FView, filtered and sorted by the active index. Navigation moves a position through that view.
 * Edits go to a one-row buffer, and Post copies the buffer into the store, so the next EnsureView
 * sees a new store Version and rebuilds the view. Aggregates are worked out lazily per grouping
 * level: EnsureGroups finds where runs of equal key prefixes start, and ComputeAggregates sums
 * each distinct call once and rolls the sums up to coarser levels. Generation counters tie every
 * cache to the view it was built from.
 */
#include "storage/DataSet.h"

#include "storage/ScopeGuard.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

using F = TFieldType;

namespace {

// Splits a semicolon-separated field list into names. Spaces are dropped before a name's first
// character and trimmed after its last, while inner spaces stay. Empty entries are skipped, so "A;
// B ;;C" gives "A", "B", "C" and an empty list gives no names.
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
    // Trailing spaces were kept while scanning because a space inside a name cannot be told apart
    // until the next character arrives.
    for (auto& s : out)
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
    return out;
}

// Names are matched case-insensitively, so DescFields and CaseInsFields may spell a field in
// another case than Fields does.
bool InList(const std::vector<std::string>& list, const std::string& name) {
    for (const auto& s : list)
        if (dsutil::SameText(s, name)) return true;
    return false;
}

// Returns the definition's position, which is also its store column. An unknown name throws
// instead of returning -1, so callers never get an invalid column.
int ColumnOf(const std::vector<TFieldDef>& defs, const std::string& name) {
    for (size_t i = 0; i < defs.size(); ++i)
        if (dsutil::SameText(defs[i].Name, name)) return static_cast<int>(i);
    throw EDatabaseError("Field '" + name + "' not found");
}

// Cell value as a field reports it (dates as the platform date-time).
TValue CellValue(const TRowStore& st, int col, int32_t row) {
    // Converts the stored cell through its column's declared type, so comparisons and results use
    // the same value a field would report.
    return StoredToFieldValue(st.Defs()[static_cast<size_t>(col)].DataType, st.Cell(col, row));
}

} // namespace

// ---------------------------------------------------------------------------
// TAggregate

void TAggregate::SetAggregateName(const std::string& v) {
    // Only the name-lookup cache depends on the name. Bumping FAggListGeneration makes
    // FindAggregate rebuild its map, and the computed values stay valid.
    FName = v;
    ++FOwner->FAggListGeneration;
}

void TAggregate::SetExpression(const std::string& v) {
    // The expression is rebuilt from the text in aggregate mode. It is bound to the store's
    // columns later, in AddAggregate or ComputeAggregates, before any evaluation.
    FExpr = std::make_unique<TExpression>(v, TExpression::emAggregate);
    FExpressionText = v;
    FOwner->InvalidateAggregates();
}

// Each of these settings changes which groups or index the aggregate follows, so the owner's
// computed values are invalidated.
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

// Reads the aggregate for the group that holds the current record. The result is null when the
// aggregate or dataset is inactive, when ComputeAggregates rejected it (FValid false), or when
// there is no current record. Levels of small groups (FFromRuns) are summed from their rows at
// read time; the other levels index precomputed per-group arrays.
TValue TAggregate::Value() const {
    if (!FActive || !FOwner->Active()) return {};
    // This may rebuild the view and recompute every aggregate, so FPos, FView and the arrays read
    // below all belong to the same generation.
    FOwner->EnsureAggregates();
    if (!FValid || FOwner->FPos < 0 || FOwner->FPos >= static_cast<int>(FOwner->FView.size()))
        return {};
    if (FFromRuns) {
        const auto level = static_cast<size_t>(FLevel);
        // FRunColumn is set only for a plain Sum of one non-wide integer column. When every group
        // of this level is a single row, the group total is just that row's cell.
        if (FRunColumn && FOwner->FGroupStart[level].size() == FOwner->FView.size()) {
            const auto r = static_cast<size_t>(FOwner->FView[static_cast<size_t>(FOwner->FPos)]);
            if (FRunColumn->Nulls[r]) return {};
            return TValue(static_cast<double>(FRunColumn->Int(r)));
        }
        // Otherwise the group's rows are summed now, which is cheap because such groups average
        // fewer than kRunRows rows.
        return FOwner->RunValue(*this);
    }
    // GroupAt turns the view position into the group index within FGroupStart[level].
    const size_t g =
        FOwner->GroupAt(static_cast<size_t>(FLevel), static_cast<size_t>(FOwner->FPos));
    // FHas holds per-group counts or flags. Zero means no row of the group had a value, so the
    // aggregate reads as null rather than 0.
    if (!FHas || g >= FHas->size() || !(*FHas)[g]) return {};
    return TValue((*FValues)[g]);
}

// ---------------------------------------------------------------------------
// structure and state

TClientDataSet::TClientDataSet() = default;
TClientDataSet::~TClientDataSet() = default;

// Only records the definition. Names and types are checked when CreateDataSet builds the store.
void TClientDataSet::AddFieldDef(const std::string& name, TFieldType type, int size,
                                 bool required) {
    TFieldDef d;
    d.Name = name;
    d.DataType = type;
    d.Size = size;
    d.Required = required;
    FFieldDefs.push_back(std::move(d));
}

// Checks every definition before anything is closed, so a bad list leaves an open dataset
// untouched. Names clash case-insensitively: "ID" followed by "id" throws Duplicate. The number in
// the invalid-definition message is 1-based.
void TClientDataSet::CreateDataSet() {
    if (FFieldDefs.empty()) throw EDatabaseError("No fields defined");
    for (size_t i = 0; i < FFieldDefs.size(); ++i) {
        if (FFieldDefs[i].Name.empty() || FFieldDefs[i].DataType == F::ftUnknown)
            throw EDatabaseError("Invalid field definition " + std::to_string(i + 1));
        for (size_t j = 0; j < i; ++j)
            if (dsutil::SameText(FFieldDefs[i].Name, FFieldDefs[j].Name))
                throw EDatabaseError("Duplicate field name '" + FFieldDefs[i].Name + "'");
    }
    // Since FStore is set just before, SetActive(true) opens through OpenOnStore on the new empty
    // store rather than reading a file.
    Close();
    FStore = std::make_shared<TRowStore>(FFieldDefs);
    SetActive(true);
}

// Linear search with case-insensitive names. It returns null on a miss, while FieldByName throws
// for the same miss.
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

// Drops defs, fields, store and buffer. A later SetActive(true) then needs FFileName, or it throws
// for a missing provider.
void TClientDataSet::ClearFields() {
    Close();
    FFields.clear();
    FFieldDefs.clear();
    FStore.reset();
    FBuffer.reset();
    InvalidateView();
}

// Opening prefers an existing store, then the file name. Closing keeps the store, fields and
// definitions, so reopening shows the same data, but the cursor and view caches are reset.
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
    // Swapping with an empty vector frees the slot-sized position map; clear would keep its
    // capacity.
    std::vector<int32_t>().swap(FViewPos);
    FViewValid = false;
    FPos = -1;
    FCurRow = -1;
    FBof = FEof = true;
}

// Keeps the TField objects when names and types match in order, so field references taken earlier
// stay valid when the same structure is reopened. Any difference rebuilds the whole list.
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

// The store may be shared with clone cursors through the shared_ptr. The buffer is a separate
// one-row store with the same definitions; its row 0 is where Edit and Append stage a record and
// Post reads it from.
void TClientDataSet::OpenOnStore(std::shared_ptr<TRowStore> store) {
    FStore = std::move(store);
    FFieldDefs = FStore->Defs();
    BuildFields();
    FBuffer = std::make_unique<TRowStore>(FStore->Defs());
    FBuffer->AppendRow();
    FState = TDataSetState::dsBrowse;
    FCurRow = -1;
    FPos = -1;
    // The old filter expression was bound to the previous store's columns. RebuildView recreates
    // it from FFilterText and binds it again.
    FFilterExpr.reset();
    InvalidateView();
    InvalidateAggregates();
    // First builds the view, so errors in the index or filter surface while opening.
    First();
}

// Formats the range message and always throws; it never returns.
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

// Navigation posts a pending edit first. If Post throws (a required field or a key violation), the
// dataset stays in edit or insert state and the move does not happen.
void TClientDataSet::CheckBrowse() {
    CheckActive();
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) Post();
}

// ---------------------------------------------------------------------------
// data

std::string TClientDataSet::Data(TDataPacketFormat format) {
    // With no store the packet is empty. A pending edit is posted first so that the packet holds
    // it.
    if (!FStore) return {};
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) Post();
    return WriteDataPacket(*FStore, format);
}

// Empty bytes close the dataset and drop its store. Otherwise the packet is read before Close, so
// the current data stays open until the new store is in hand.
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

// An empty argument falls back to FFileName. SetActive(true) also comes here with FFileName when
// there is no store.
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

// The clone shares the source's store, so a post through either cursor changes the store Version
// and the other cursor rebuilds its view on its next EnsureView. With keepSettings the clone keeps
// its own index, filter and aggregates. Otherwise its aggregates are dropped, and reset chooses
// between clearing the settings and copying the source's.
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
    // Close ran above, so SetActive(true) reopens through OpenOnStore on the shared store and
    // rebuilds fields and buffer for this cursor.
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

// Turns the active ordering into FKeys (column, descending, case-insensitive). A named index wins
// over IndexFieldNames, and the field-name list gives ascending, case-sensitive keys. For example,
// Fields "Region;Votes" with DescFields "votes" gives Region ascending, then Votes descending.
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
    // The keys are checked after all of them are resolved, so an index naming a nested-dataset or
    // blob field fails as a whole before any sorting.
    for (const auto& k : FKeys)
        if (defs[static_cast<size_t>(k.Col)].DataType == F::ftDataSet ||
            IsBlobType(defs[static_cast<size_t>(k.Col)].DataType))
            throw EDatabaseError("Field '" + defs[static_cast<size_t>(k.Col)].Name +
                                 "' cannot be indexed");
}

namespace {
// Three-way comparison of one column between a row of sa and a row of sb, which must have the same
// column layout. CheckUnique relies on this to compare the edit buffer with the store. Nulls rank
// before values, and desc negates the whole result, so nulls go last when descending. Kinds other
// than integer, float and text compare equal.
int CompareKey(const TRowStore& sa, int32_t a, const TRowStore& sb, int32_t b, int col, bool desc,
               bool caseIns) {
    const TColumn& ca = sa.Column(col);
    const TColumn& cb = sb.Column(col);
    auto ra = static_cast<size_t>(a), rb = static_cast<size_t>(b);
    int c;
    bool na = ca.Nulls[ra], nb = cb.Nulls[rb];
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
            // BCD values are kept as text but ordered as numbers: "10.5" against "9" gives 1,
            // where a plain text comparison would give -1. x and y start at 0.
            if (t == F::ftBCD || t == F::ftFMTBcd) {
                double x = 0, y = 0;
                dsutil::ParseDouble(ca.Texts[ra], x);
                dsutil::ParseDouble(cb.Texts[rb], y);
                c = x < y ? -1 : x > y ? 1 : 0;
            } else if (caseIns) {
                // Both sides are case-folded before comparing, so "abc" and "ABC" compare equal
                // under a case-insensitive key.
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

// Keys are compared in order and the first difference decides. A 0 means equal on every key, and
// the stable sort then keeps slot order.
int TClientDataSet::CompareRows(int32_t a, int32_t b) const {
    for (const auto& k : FKeys) {
        int c = CompareCells(k, a, b);
        if (c) return c;
    }
    return 0;
}

// Rebuilds FView: it resolves the index, collects live slots in slot order that pass the filter
// text and the OnFilterRecord handler, then sorts them by the keys. The store Version is recorded,
// and the view generation is bumped so that group, aggregate and position caches built on the old
// view are redone.
void TClientDataSet::RebuildView() {
    ResolveIndex();
    const TRowStore& st = *FStore;
    FView.clear();
    FView.reserve(static_cast<size_t>(st.LiveCount()));
    // Filtered with neither text nor handler shows every live row.
    bool filtering = FFiltered && (!FFilterText.empty() || OnFilterRecord);
    if (filtering && !FFilterText.empty()) {
        if (!FFilterExpr)
            FFilterExpr = std::make_unique<TExpression>(FFilterText, TExpression::emFilter);
        // The expression is bound on every rebuild because column positions may have changed since
        // it was parsed.
        FFilterExpr->Bind(st.Defs());
    }
    for (int32_t r = 0; r < st.SlotCount(); ++r) {
        if (st.IsDeleted(r)) continue;
        if (filtering) {
            if (!FFilterText.empty() && !FFilterExpr->Matches(st, r)) continue;
            if (OnFilterRecord) {
                bool accept = true;
                // While the handler runs, ReadSource serves field reads from this candidate row
                // instead of the current record.
                FFilterRow = r;
                {
                    // The guard resets FFilterRow even if the handler throws, so later field reads
                    // go back to the current record.
                    const auto done = ScopeExit([this] { FFilterRow = -1; });
                    OnFilterRecord(*this, accept);
                }
                if (!accept) continue;
            }
        }
        FView.push_back(r);
    }
    if (!FKeys.empty()) {
        // The packed integer sort is tried first. When it declines, the general stable sort keeps
        // ties in slot order, so records with equal keys keep the order they were added in.
        if (!SortByIntegerKeys()) {
            std::stable_sort(FView.begin(), FView.end(),
                             [this](int32_t a, int32_t b) { return CompareRows(a, b) < 0; });
        }
    }
    // The slot-to-position map belongs to the old view. It is freed here and rebuilt lazily by
    // EnsureViewPos, only when bookmarks need it.
    std::vector<int32_t>().swap(FViewPos);
    // EnsureView compares this recorded Version with the store's, so a change through any cursor
    // on the store triggers a rebuild.
    FViewVersion = st.Version();
    FViewValid = true;
    ++FViewGeneration;
    // SyncPosition puts the cursor back on the record it was on, wherever the new order placed it.
    SyncPosition();
}

// Up to four keys on integer columns (the results keys): the keys are copied
// next to the row ids and sorted together, which keeps the sort in cache.
bool TClientDataSet::SortByIntegerKeys() {
    // Declines with false for more than four keys, a non-integer key column, or a stored
    // INT64_MIN. Every false return happens before FView is written, so the general sort still
    // starts from slot order.
    const TRowStore& st = *FStore;
    if (FKeys.size() > 4) return false;
    for (const auto& k : FKeys)
        if (st.Column(k.Col).Kind != TStorageKind::skInt) return false;
    // Unused key slots are set to 0 in every row, so they never decide an order.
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
            // A null becomes INT64_MIN and sorts first, as in CompareKey. Under a descending key
            // ~INT64_MIN is INT64_MAX, so nulls go last, which matches CompareKey's negated
            // result.
            int64_t v = c.Nulls[r] ? INT64_MIN : c.Int(r);
            // A real INT64_MIN would sort with the nulls: leave it to the general sort.
            if (!c.Nulls[r] && v == INT64_MIN) return false;
            // ~v equals -v-1: 3 and 5 become -4 and -6, so 5 sorts before 3, and no value
            // overflows the way negating INT64_MIN would.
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

// Restores the cursor after a rebuild. An empty view sets both Bof and Eof. If the current slot is
// still in the view, the cursor follows it. Otherwise the position is kept and clamped: a cursor
// at position 7 whose row was deleted from a view that now has 5 rows moves to position 4, and a
// cursor at -1 moves to 0.
void TClientDataSet::SyncPosition() {
    int n = static_cast<int>(FView.size());
    if (n == 0) {
        FPos = -1;
        FCurRow = -1;
        FBof = FEof = true;
        return;
    }
    if (FCurRow >= 0) {
        // The row most often stays where it was; otherwise one scan of the
        // view, which costs less than the rebuild before it.
        if (FPos >= 0 && FPos < n && FView[static_cast<size_t>(FPos)] == FCurRow) return;
        const auto it = std::find(FView.begin(), FView.end(), FCurRow);
        if (it != FView.end()) {
            FPos = static_cast<int>(it - FView.begin());
            return;
        }
    }
    // The current row left the view: stay at the same position.
    FPos = std::clamp(FPos, 0, n - 1);
    FCurRow = FView[static_cast<size_t>(FPos)];
}

// Builds the inverse of FView: slot to view position plus one, with 0 meaning not in the view. For
// example, FView {5, 2} gives FViewPos[5] = 1 and FViewPos[2] = 2. It is rebuilt only when the
// view generation has moved.
void TClientDataSet::EnsureViewPos() {
    if (FViewPosGeneration == FViewGeneration && !FViewPos.empty()) return;
    FViewPos.assign(static_cast<size_t>(FStore->SlotCount()), 0);
    for (size_t i = 0; i < FView.size(); ++i)
        FViewPos[static_cast<size_t>(FView[i])] = static_cast<int32_t>(i + 1);
    FViewPosGeneration = FViewGeneration;
}

// Does nothing on a closed or storeless dataset. It rebuilds when the view was invalidated or the
// store's Version moved, for example after a post through a clone cursor.
void TClientDataSet::EnsureView() {
    if (!FStore || !Active()) return;
    if (!FViewValid || FViewVersion != FStore->Version()) RebuildView();
}

// Moves the cursor without touching Bof or Eof; callers set those. A position outside the view
// leaves FCurRow at -1.
void TClientDataSet::SetPosition(int pos) {
    FPos = pos;
    FCurRow =
        pos >= 0 && pos < static_cast<int>(FView.size()) ? FView[static_cast<size_t>(pos)] : -1;
}

// Forces a rebuild even when the store Version is unchanged, so a filter handler that depends on
// outside state is applied again.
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

// Eof is set at the last record, and Bof only when the view is empty, in which case
// SetPosition(-1) leaves no current record.
void TClientDataSet::Last() {
    CheckBrowse();
    EnsureView();
    SetPosition(static_cast<int>(FView.size()) - 1);
    FEof = true;
    FBof = FView.empty();
}

// At the last record, Next sets Eof without moving. Bof is cleared only by an actual move.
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

// At the first record, Prior only sets Bof. An actual move clears both flags.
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

// Steps one record at a time through Next or Prior and counts only real moves. With three records
// at position 0, MoveBy(5) moves twice, then Next at the last record sets Eof and the loop stops,
// returning 2.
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

// An empty view counts as both Eof and Bof, whatever the flags say.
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

// 1-based. It gives 0 when there is no current record, because FPos is then -1.
int TClientDataSet::RecNo() {
    if (!Active()) return 0;
    EnsureView();
    return FPos + 1;
}

// A number outside 1..RecordCount is silently ignored and the cursor stays where it was.
void TClientDataSet::SetRecNo(int value) {
    CheckBrowse();
    EnsureView();
    if (value < 1 || value > static_cast<int>(FView.size())) return;
    SetPosition(value - 1);
    FBof = FEof = false;
}

// Returns the store slot, not the view position. Slots stay fixed when the order or filter
// changes.
int32_t TClientDataSet::CurrentRow() {
    if (!Active()) return -1;
    EnsureView();
    return FCurRow;
}

// The reference points at FView itself and holds only until the next rebuild, which any post,
// filter or index change can trigger.
const std::vector<int32_t>& TClientDataSet::RowsInRecordOrder() {
    CheckBrowse();
    EnsureView();
    return FView;
}

// Returns one integer per view position, in record order, with 0 for a null. Plain integer types
// read the stored integer directly. Other types go through the value a field reports; dates, times
// and timestamps convert through their floating form first.
std::vector<int64_t> TClientDataSet::IntegersInRecordOrder(const TField& f) {
    CheckBrowse();
    EnsureView();
    if (f.DataSet() != this) throw EDatabaseError("Field '" + f.FieldName() + "' is not mine");
    using F = TFieldType;
    const int col = f.Index();
    const TColumn& c = FStore->Column(col);
    const F t = f.DataType();
    const bool plain =
        c.Kind == TStorageKind::skInt &&
        (t == F::ftInteger || t == F::ftSmallint || t == F::ftWord || t == F::ftLargeint ||
         t == F::ftAutoInc || t == F::ftShortint || t == F::ftByte || t == F::ftLongWord);
    const bool dated =
        t == F::ftTime || t == F::ftDate || t == F::ftDateTime || t == F::ftTimeStamp;
    std::vector<int64_t> out(FView.size());
    for (size_t i = 0; i < FView.size(); ++i) {
        const int32_t row = FView[i];
        if (c.Nulls[static_cast<size_t>(row)]) continue; // a null reads 0
        if (plain) {
            out[i] = c.Int(static_cast<size_t>(row));
            continue;
        }
        // As the field reads it: dates through their float form.
        const TValue v = CellValue(*FStore, col, row);
        out[i] = dated ? TValue(v.AsFloat()).AsInteger() : v.AsInteger();
    }
    return out;
}

// Finds the first record in view order whose fields equal values. A null matches only a null.
// Strings compare as text, with case folding for loCaseInsensitive and prefix matching for
// loPartialKey. A wanted string against a numeric cell is parsed as a number. Two integers compare
// exactly, and everything else compares as doubles. On success the cursor moves there.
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
                // A partial key matches on a prefix: "Smithson" matches "Smith", while "Smi" does
                // not, since only the cell's shorter text is compared against the full key.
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
        // Orders a row against the wanted values as the view does: a null ranks below any value,
        // and a descending key flips the result. With upper false, ties are not below, so
        // partition_point finds the first row whose keys are not below the wanted ones.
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
        // The row found is checked with the full match rules, so a missing key fails here instead
        // of landing on a neighbour.
        if (it != FView.end() && matches(*it)) {
            SetPosition(static_cast<int>(it - FView.begin()));
            FBof = FEof = false;
            return true;
        }
        return false;
    }
    // Linear scan in view order, so the first matching record wins.
    for (size_t pos = 0; pos < FView.size(); ++pos)
        if (matches(FView[pos])) {
            SetPosition(static_cast<int>(pos));
            FBof = FEof = false;
            return true;
        }
    return false;
}

// A bookmark names a store slot, not a position, so it survives re-sorting and refiltering. It
// holds -1 when there is no current record.
TBookmark TClientDataSet::GetBookmark() {
    return TBookmark{CurrentRow()};
}

// A bookmark is valid only while its slot is in the current view; a deleted or filtered-out row
// makes it invalid.
bool TClientDataSet::BookmarkValid(const TBookmark& b) {
    if (!Active() || b.Row < 0) return false;
    EnsureView();
    EnsureViewPos();
    return static_cast<size_t>(b.Row) < FViewPos.size() && FViewPos[static_cast<size_t>(b.Row)] > 0;
}

void TClientDataSet::GotoBookmark(const TBookmark& b) {
    CheckBrowse();
    if (!BookmarkValid(b)) throw EDatabaseError("Record not found");
    // FViewPos stores the position plus one, so subtracting 1 gives the view position.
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

// Writes only ever reach the buffer. The store changes only when Post copies the buffer over.
TRowStore& TClientDataSet::WriteTarget(int32_t& row) {
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert)
        throw EDatabaseError("Dataset not in edit or insert mode");
    row = 0;
    return *FBuffer;
}

// Does nothing while already editing. With no current record it starts an append instead.
// Otherwise the current row is copied into the buffer, so unchanged fields keep their values when
// posted.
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

// Behaves as Append: a new record's place comes from the index order once it is posted, not from
// the cursor.
void TClientDataSet::Insert() {
    Append();
}

// The writability check comes first, then any pending edit is posted, and every buffer field is
// set to null before the new record is staged.
void TClientDataSet::Append() {
    CheckWritable();
    CheckBrowse();
    for (int c = 0; c < FBuffer->ColumnCount(); ++c)
        FBuffer->SetNull(c, 0);
    FState = TDataSetState::dsInsert;
}

// Scans every live slot for a row with the same key values as src's row and throws a key violation
// on a match. row is the slot being edited (-1 for an insert), so a record never clashes with
// itself. Descending flags are ignored because only equality matters.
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

// Commits the buffer. On insert, a null auto-increment field gets the largest live value plus one
// (3, 7 and 5 give 8; an empty store gives 1). Required fields must hold a value, except nested
// datasets. Then comes the unique-key check, and finally the buffer is copied into the store.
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
    // With an invalid view, FKeys and FUniqueIndex may describe an older index, so they are
    // resolved again first. CheckUnique then returns early unless the index is unique.
    if (FUniqueIndex || !FViewValid) {
        if (!FViewValid) ResolveIndex();
        CheckUnique(FState == TDataSetState::dsEdit ? FCurRow : -1, *FBuffer, 0);
    }
    // Edit overwrites the record's own slot; insert appends a new slot.
    int32_t target = FState == TDataSetState::dsEdit ? FCurRow : FStore->AppendRow();
    FStore->CopyRow(*FBuffer, 0, target);
    // After the copy the store is touched. EnsureView rebuilds whenever the store's Version
    // differs from FViewVersion.
    FStore->Touch();
    // Setting FCurRow to the written slot lets SyncPosition follow the posted record to its sorted
    // place on the next rebuild.
    FCurRow = target;
    FState = TDataSetState::dsBrowse;
    NoteChange();
}

// Leaving edit or insert state discards the staged values. The buffer keeps them, but the next
// Edit or Append overwrites them.
void TClientDataSet::Cancel() {
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert)
        FState = TDataSetState::dsBrowse;
}

// Deleting while inserting only drops the unposted record. Otherwise any pending edit is discarded
// and the current slot is deleted. With FCurRow at -1, SyncPosition keeps the position, so the
// next record moves into place, or the last one when the deleted record was at the end.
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

// Removes every row from the store, which clone cursors share. The cursor is reset and the view
// rebuilt, so the dataset ends up empty with Bof and Eof set.
void TClientDataSet::EmptyDataSet() {
    CheckWritable();
    Cancel();
    FStore->Clear();
    FCurRow = -1;
    FPos = -1;
    NoteChange();
    EnsureView();
}

// Change counting happens only while FLogChanges is set.
void TClientDataSet::NoteChange() {
    if (FLogChanges) ++FChangeCount;
}

// ---------------------------------------------------------------------------
// indexes and filters

void TClientDataSet::AddIndex(const std::string& name, const std::string& fields, unsigned options,
                              const std::string& descFields, const std::string& caseInsFields,
                              int groupingLevel) {
    // Registers the definition only. Its fields are checked, and the order changes, when
    // SetIndexName makes it active.
    if (name.empty()) throw EDatabaseError("Index without a name");
    if (FindIndexDef(name)) throw EDatabaseError("Duplicate index name '" + name + "'");
    FIndexDefs.push_back({name, fields, options, descFields, caseInsFields, groupingLevel});
}

// An unknown name is ignored. Deleting the active index falls back to slot order through
// SetIndexName("").
void TClientDataSet::DeleteIndex(const std::string& name) {
    for (auto it = FIndexDefs.begin(); it != FIndexDefs.end(); ++it)
        if (dsutil::SameText(it->Name, name)) {
            FIndexDefs.erase(it);
            if (dsutil::SameText(FIndexName, name)) SetIndexName("");
            return;
        }
}

// A named index and IndexFieldNames exclude each other, so the field list is cleared. Rebuilding
// at once makes an unknown field in the index throw here rather than at the next read. On a closed
// dataset EnsureView returns without doing anything.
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

// An unknown name in the list throws from ColumnOf during the rebuild, but only while the dataset
// is active.
void TClientDataSet::SetIndexFieldNames(const std::string& fields) {
    if (Active()) CheckBrowse();
    FIndexFieldNames = fields;
    FIndexName.clear();
    InvalidateView();
    InvalidateAggregates();
    EnsureView();
}

// The new expression is parsed before anything is replaced, so a syntax error leaves the old
// filter in place. It is bound now when a store exists and bound again on each rebuild.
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

// Setting the same value does nothing. Otherwise the view is invalidated and an open cursor moves
// to the first record that passes.
void TClientDataSet::SetFiltered(bool v) {
    if (FFiltered == v) return;
    FFiltered = v;
    InvalidateView();
    if (Active()) First();
}

// The view is invalidated even while unfiltered, so the handler is applied when Filtered is later
// turned on.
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
    // A negative level is refused here. A level above the current index's key count is accepted,
    // but ComputeAggregates then leaves the aggregate invalid, so it reads as null.
    if (groupingLevel < 0)
        throw EDatabaseError("Invalid grouping level of aggregate '" + name + "'");
    std::unique_ptr<TAggregate> a(new TAggregate(this));
    a->FName = name;
    // SetExpression both parses the text and invalidates the owner's aggregates.
    a->SetExpression(expression);
    if (FStore) a->FExpr->Bind(FStore->Defs());
    a->FIndexName = indexName;
    a->FLevel = groupingLevel;
    a->FActive = active;
    FAggregates.push_back(std::move(a));
    ++FAggListGeneration;
    InvalidateAggregates();
    // The aggregate lives behind a unique_ptr, so the returned reference stays valid as more
    // aggregates are added, until ClearAggregates.
    return *FAggregates.back();
}

// Lookup by case-folded name through a cached map, rebuilt whenever the aggregate list or a name
// changed. With duplicate names, emplace keeps the first aggregate added.
TAggregate* TClientDataSet::FindAggregate(const std::string& name) const {
    if (FAggByNameGeneration != FAggListGeneration) {
        FAggByName.clear();
        for (const auto& a : FAggregates)
            FAggByName.emplace(dsutil::FoldCase(a->AggregateName()), a.get());
        FAggByNameGeneration = FAggListGeneration;
    }
    auto it = FAggByName.find(dsutil::FoldCase(name));
    return it == FAggByName.end() ? nullptr : it->second;
}

void TClientDataSet::ClearAggregates() {
    FAggregates.clear();
    ++FAggListGeneration;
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

// Computes group starts for every level from 0 to the key count, whatever level is asked for.
// Level l splits the view wherever one of the first l keys changes. For keys Region and Town and
// rows (A,x),(A,x),(A,y),(B,y), diff is [0,2,1,0]: level 0 starts {0}, level 1 starts {0,3}, level
// 2 starts {0,2,3}.
void TClientDataSet::EnsureGroups(int level) {
    size_t k = FKeys.size();
    if (FGroupsGeneration == FViewGeneration && FGroupStart.size() == k + 1) return;
    (void)level;
    size_t n = FView.size();
    // diff[pos]: the first key in which row pos differs from row pos-1.
    std::vector<uint8_t> diff(n, 0);
    for (size_t p = 1; p < n; ++p) {
        size_t d = 0;
        while (d < k && CompareCells(FKeys[d], FView[p - 1], FView[p]) == 0)
            ++d;
        // The first differing key is capped at 255 to fit uint8_t.
        diff[p] = static_cast<uint8_t>(std::min<size_t>(d, 255));
    }
    FGroupStart.assign(k + 1, {});
    for (size_t l = 0; l <= k; ++l) {
        auto& start = FGroupStart[l];
        for (size_t p = 0; p < n; ++p)
            if (p == 0 || diff[p] < l) start.push_back(static_cast<int32_t>(p));
        start.shrink_to_fit();
    }
    FGroupsGeneration = FViewGeneration;
}

// Maps a view position to its group index at a level. The per-level hint serves sequential
// navigation: it tries the last group, then the next one, and only then binary-searches. With
// starts {0,3}, position 4 gives upper_bound index 2, minus 1, so group 1.
size_t TClientDataSet::GroupAt(size_t level, size_t pos) const {
    const auto& start = FGroupStart[level];
    // When every row is its own group, the group index equals the position.
    if (start.size() == FView.size()) return pos; // a group per row
    if (FGroupHint.size() != FGroupStart.size()) FGroupHint.assign(FGroupStart.size(), 0);
    size_t& hint = FGroupHint[level];
    const auto p = static_cast<int32_t>(pos);
    auto within = [&](size_t g) {
        return g < start.size() && start[g] <= p && (g + 1 == start.size() || p < start[g + 1]);
    };
    if (within(hint)) return hint;
    if (within(hint + 1)) return ++hint;
    hint = static_cast<size_t>(std::upper_bound(start.begin(), start.end(), p) - start.begin() - 1);
    return hint;
}

// A zero FAggGeneration means nothing has been computed yet, so a first view whose generation is
// also 0 still gets computed.
void TClientDataSet::EnsureAggregates() {
    EnsureView();
    if (FAggGeneration == FViewGeneration && FAggGeneration != 0) return;
    ComputeAggregates();
    FAggGeneration = FViewGeneration;
}

// How one aggregate call is summed: typed kernels over the summed columns
// (one field, or integer fields joined by +), or the argument evaluated per
// row when Cols is empty.
struct TAggKernel {
    // The call is owned by its aggregate's expression; Cols point into the store's columns and are
    // empty when the argument must be evaluated per row.
    const TExpression::TAggCall* Call = nullptr;
    std::vector<const TColumn*> Cols;
    bool Wide = false; // a 64-bit integer field: sums add up in double
};

namespace {

using TSums = std::vector<double>;
using TCounts = std::vector<uint32_t>;

// A group whose rows average fewer than this keeps no aggregate values: a
// read sums its rows instead.
constexpr size_t kRunRows = 4;

bool IsTemporal(F t) {
    return t == F::ftDate || t == F::ftTime || t == F::ftDateTime || t == F::ftTimeStamp;
}

// Whether a row of the view lacks a value in one of the columns. Without
// deleted slots the whole column is scanned at memory speed.
bool AnyNull(const std::vector<const TColumn*>& cols, const TRowStore& st,
             const std::vector<int32_t>& view) {
    const auto slots = static_cast<size_t>(st.SlotCount());
    for (const TColumn* c : cols) {
        if (st.LiveCount() == st.SlotCount()) {
            if (c->Nulls.AnyBelow(slots)) return true;
        } else {
            for (int32_t r : view)
                if (c->Nulls[static_cast<size_t>(r)]) return true;
        }
    }
    return false;
}

// The runs of a level: run g covers the view positions start[g] up to the
// next run's start, the last one up to n.
struct TRuns {
    // Start points at a level's group starts; Count is the number of groups, and N ends the last
    // group.
    const int32_t* Start;
    size_t Count, N;
    size_t Begin(size_t g) const { return static_cast<size_t>(Start[g]); }
    size_t End(size_t g) const { return g + 1 < Count ? static_cast<size_t>(Start[g + 1]) : N; }
};

TRuns RunsOf(const std::vector<int32_t>& start, size_t n) {
    return {start.data(), start.size(), n};
}

// Sums of one column over the runs of a level, one pass in view order. Acc
// is int64 for integer fields of up to 32 bits (exact, no conversion per row)
// and double otherwise. With Nulls the rows with a value are counted.
template <class T, class Acc, bool Nulls>
void SumRuns(const T* vals, const TRowFlags& nulls, const int32_t* view, const TRuns& runs,
             double* sum, uint32_t* cnt) {
    for (size_t g = 0; g < runs.Count; ++g) {
        Acc s = 0;
        uint32_t c = 0;
        for (size_t p = runs.Begin(g), e = runs.End(g); p < e; ++p) {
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

// Picks the null-counting instantiation at run time, so the loop without nulls carries no null
// test.
template <class T, class Acc>
void SumRuns(bool nulls, const T* vals, const TRowFlags& nl, const int32_t* view, const TRuns& runs,
             double* sum, uint32_t* cnt) {
    if (nulls)
        SumRuns<T, Acc, true>(vals, nl, view, runs, sum, cnt);
    else
        SumRuns<T, Acc, false>(vals, nl, view, runs, sum, cnt);
}

// Sum(A+B+C) over integer fields of up to 32 bits: a row counts when any of
// them has a value.
template <bool Nulls>
void FieldSumRuns(const std::vector<const TColumn*>& cols, const int32_t* view, const TRuns& runs,
                  double* sum, uint32_t* cnt) {
    for (size_t g = 0; g < runs.Count; ++g) {
        int64_t s = 0;
        uint32_t c = 0;
        for (size_t p = runs.Begin(g), e = runs.End(g); p < e; ++p) {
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

// One call over the runs: sum[g] and, where rows may lack a value (nulls),
// cnt[g]; a call evaluated per row also keeps min[g] and max[g] when given.
// sum, cnt, min and max start at 0, 0, HUGE_VAL and -HUGE_VAL.
void CallRuns(const TAggKernel& k, const TRowStore& st, const int32_t* view, const TRuns& runs,
              bool nulls, double* sum, uint32_t* cnt, double* min, double* max) {
    if (k.Cols.size() == 1) {
        const TColumn& col = *k.Cols[0];
        if (col.Kind == TStorageKind::skFloat)
            SumRuns<double, double>(nulls, col.Floats.data(), col.Nulls, view, runs, sum, cnt);
        else if (col.Narrow)
            SumRuns<int32_t, int64_t>(nulls, col.Ints32.data(), col.Nulls, view, runs, sum, cnt);
        else if (k.Wide)
            SumRuns<int64_t, double>(nulls, col.Ints.data(), col.Nulls, view, runs, sum, cnt);
        else
            SumRuns<int64_t, int64_t>(nulls, col.Ints.data(), col.Nulls, view, runs, sum, cnt);
        return;
    }
    if (!k.Cols.empty()) {
        if (nulls)
            FieldSumRuns<true>(k.Cols, view, runs, sum, cnt);
        else
            FieldSumRuns<false>(k.Cols, view, runs, sum, cnt);
        return;
    }
    for (size_t g = 0; g < runs.Count; ++g)
        for (size_t p = runs.Begin(g), e = runs.End(g); p < e; ++p) {
            const TValue v = TExpression::EvaluateArg(k.Call->Arg, st, view[p]);
            if (v.IsNull()) continue;
            const double d = v.AsFloat();
            sum[g] += d;
            ++cnt[g];
            if (min) min[g] = std::min(min[g], d);
            if (max) max[g] = std::max(max[g], d);
        }
}

// A call's result from its group's totals.
TValue CallResult(TAggFunc func, double sum, uint32_t count, double min, double max) {
    switch (func) {
    case TAggFunc::afCount:
        return TValue(static_cast<long long>(count));
    case TAggFunc::afSum:
        return count ? TValue(sum) : TValue();
    case TAggFunc::afAvg:
        return count ? TValue(sum / static_cast<double>(count)) : TValue();
    case TAggFunc::afMin:
        return count ? TValue(min) : TValue();
    case TAggFunc::afMax:
        return count ? TValue(max) : TValue();
    }
    return {};
}

} // namespace

// One group's value of an aggregate from its calls' results (callValue(i)
// for AggCalls()[i]). A linear form adds its terms in order, present when
// one term is; the values are the ones a build keeps (numbers as doubles).
template <class TCallValue>
TValue TClientDataSet::GroupValue(const TAggregate& a, const TCallValue& callValue) {
    if (!a.FLinear) {
        const TValue x = a.FExpr->EvaluateGroup([&](size_t ci) { return callValue(ci); });
        return x.IsNull() ? TValue() : TValue(x.AsFloat());
    }
    double v = a.FConstant;
    bool has = a.FHasConstant;
    for (const auto& [ci, sign] : a.FTerms) {
        const TValue x = callValue(ci);
        if (x.IsNull()) continue;
        v += sign * x.AsFloat();
        has = true;
    }
    return has ? TValue(v) : TValue();
}

// Sums the current record's group straight from its rows. The one-run TRuns starts at start[g] and
// uses the next group's start as N, so End(0) closes the group without copying the starts.
TValue TClientDataSet::RunValue(const TAggregate& a) const {
    const auto level = static_cast<size_t>(a.FLevel);
    const size_t g = GroupAt(level, static_cast<size_t>(FPos));
    const auto& start = FGroupStart[level];
    const TRuns run{&start[g], 1,
                    g + 1 < start.size() ? static_cast<size_t>(start[g + 1]) : FView.size()};
    auto kernelValue = [&](const TAggKernel& k) -> TValue {
        // Count(*) is the group's row count.
        if (!k.Call->Arg) return TValue(static_cast<long long>(run.End(0) - run.Begin(0)));
        if (k.Cols.size() == 1 && run.End(0) - run.Begin(0) == 1 && !k.Wide &&
            k.Cols[0]->Kind == TStorageKind::skInt) {
            // One row, one integer field: its value (a polling station's votes).
            const auto r = static_cast<size_t>(FView[run.Begin(0)]);
            if (k.Cols[0]->Nulls[r]) return CallResult(k.Call->Func, 0, 0, 0, 0);
            const auto v = static_cast<double>(k.Cols[0]->Int(r));
            return CallResult(k.Call->Func, v, 1, v, v);
        }
        // Min and max start at the infinities CallRuns expects, and counting is always on, since
        // nulls were not checked for this group.
        double sum = 0, min = HUGE_VAL, max = -HUGE_VAL;
        uint32_t count = 0;
        CallRuns(k, *FStore, FView.data(), run, true, &sum, &count, &min, &max);
        return CallResult(k.Call->Func, sum, count, min, max);
    };
    // A merged kernel sums all of a sum-of-Sums' fields in one pass over the group.
    if (a.FRunSum) return kernelValue(*a.FRunSum);
    auto callValue = [&](size_t ci) { return kernelValue(*a.FKernels[ci]); };
    // A plain Sum(X) is the call's own result.
    if (a.FLinear && a.FTerms.size() == 1 && a.FTerms[0].second == 1 && !a.FHasConstant &&
        a.FKernels[a.FTerms[0].first]->Call->Func == TAggFunc::afSum)
        return callValue(a.FTerms[0].first);
    return GroupValue(a, callValue);
}

// Works in four stages. It collects distinct calls over all valid aggregates, builds group starts
// and finds FRunLevel, the first level with small groups. For each call it sums the finest needed
// level below FRunLevel from the rows and rolls up to coarser ones. Finally it gives each
// aggregate shared, per-group or read-time values.
void TClientDataSet::ComputeAggregates() {
    // Distinct calls (Sum(PAN) used at five levels is summed once and rolled
    // up to the coarser levels).
    struct TCallData {
        std::shared_ptr<TAggKernel> Kernel;
        int MaxLevel = 0;
        // [level] -> per group; shared with the aggregates that are plain sums.
        // Counts of calls whose rows all have a value are the group sizes.
        std::vector<std::shared_ptr<TSums>> Sum, Min, Max;
        std::vector<std::shared_ptr<TCounts>> Count;
    };
    std::vector<TCallData> calls;
    std::unordered_map<std::string, size_t> byKey;
    // For each aggregate, the index in calls of each of its own calls, in AggCalls order.
    std::vector<std::vector<size_t>> aggCallIndex(FAggregates.size());
    size_t k = FKeys.size();
    bool any = false;
    for (size_t ai = 0; ai < FAggregates.size(); ++ai) {
        TAggregate& a = *FAggregates[ai];
        a.FValid = false;
        a.FValues.reset();
        a.FHas.reset();
        a.FFromRuns = false;
        a.FKernels.clear();
        a.FRunSum.reset();
        a.FRunColumn = nullptr;
        // A skipped aggregate keeps FValid false, so Value returns null until a recompute accepts
        // it.
        if (!FAggregatesActive || !a.FActive || !dsutil::SameText(a.FIndexName, FIndexName) ||
            static_cast<size_t>(a.FLevel) > k || !a.FExpr)
            continue;
        a.FExpr->Bind(FStore->Defs());
        a.FLinear = a.FExpr->LinearForm(a.FTerms, a.FConstant, a.FHasConstant);
        for (const auto& c : a.FExpr->AggCalls()) {
            // Calls are keyed by their Key text, so the same call in several aggregates is summed
            // once.
            auto [it, added] = byKey.emplace(c.Key, calls.size());
            if (added) {
                calls.emplace_back();
                calls.back().Kernel = std::make_shared<TAggKernel>();
                calls.back().Kernel->Call = &c;
            }
            TCallData& cd = calls[it->second];
            // The finest level any aggregate asks of this call bounds how deep its sums go.
            cd.MaxLevel = std::max(cd.MaxLevel, a.FLevel);
            aggCallIndex[ai].push_back(it->second);
        }
        a.FValid = true;
        any = true;
    }
    // Without any valid aggregate, group starts are not built at all.
    if (!any) return;
    EnsureGroups(static_cast<int>(k));
    const TRowStore& st = *FStore;
    const size_t n = FView.size();
    const int32_t* view = FView.data();
    FRunLevel = 0;
    // Levels get finer as l grows, so group counts only rise; the first level averaging fewer than
    // kRunRows rows per group, and every level after it, is left to reads.
    while (FRunLevel <= k && FGroupStart[FRunLevel].size() * kRunRows <= n)
        ++FRunLevel;

    std::vector<std::shared_ptr<TCounts>> sizes(k + 1);
    // Group sizes per level are built once and shared as counts by every call whose rows all have
    // values.
    auto groupSizes = [&](size_t l) {
        if (!sizes[l]) {
            const TRuns runs = RunsOf(FGroupStart[l], n);
            auto s = std::make_shared<TCounts>(runs.Count);
            for (size_t g = 0; g < runs.Count; ++g)
                (*s)[g] = static_cast<uint32_t>(runs.End(g) - runs.Begin(g));
            sizes[l] = std::move(s);
        }
        return sizes[l];
    };

    for (TCallData& cd : calls) {
        TAggKernel& kernel = *cd.Kernel;
        const auto& call = *kernel.Call;
        const auto L = static_cast<size_t>(cd.MaxLevel);
        const bool minmax = call.Func == TAggFunc::afMin || call.Func == TAggFunc::afMax;
        cd.Sum.resize(L + 1);
        cd.Count.resize(L + 1);
        cd.Min.resize(L + 1);
        cd.Max.resize(L + 1);
        // Count(*) needs no summing: its counts are the group sizes of the kept levels.
        if (!call.Arg) { // Count(*)
            for (size_t l = 0; l <= L && l < FRunLevel; ++l)
                cd.Count[l] = groupSizes(l);
            continue;
        }
        // Sum and Avg of one field use a typed kernel for non-temporal integer and float columns.
        // Other types stay per-row so the value matches the field's reading. Wide marks 64-bit
        // integers, whose sums add up in double.
        if (!minmax && call.Field >= 0) {
            const TColumn& col = st.Column(call.Field);
            const F type = st.Defs()[static_cast<size_t>(call.Field)].DataType;
            if ((col.Kind == TStorageKind::skInt && !IsTemporal(type)) ||
                col.Kind == TStorageKind::skFloat)
                kernel.Cols = {&col};
            kernel.Wide = type == F::ftLargeint;
        } else if (!minmax) {
            IntegerFieldSum(call.Arg, st, kernel.Cols);
        }
        // Only the kernel is prepared here; every level of this call is summed at read time.
        if (FRunLevel == 0) continue; // every level is read from its rows
        // A per-row argument can yield null for any row, so it is always counted.
        const bool nulls = kernel.Cols.empty() || AnyNull(kernel.Cols, st, FView);
        // The finest level built from the rows; coarser ones are rolled up.
        // (A level of one row per group is left to the reads.)
        const bool direct = kernel.Cols.size() == 1 && n > 0 && FGroupStart[L].size() == n;
        const size_t levels = direct ? L : L + 1;
        for (size_t l = 0; l < levels; ++l) {
            const size_t groups = FGroupStart[l].size();
            cd.Sum[l] = std::make_shared<TSums>(groups, 0.0);
            cd.Count[l] = nulls ? std::make_shared<TCounts>(groups, 0) : groupSizes(l);
            if (minmax) {
                cd.Min[l] = std::make_shared<TSums>(groups, HUGE_VAL);
                cd.Max[l] = std::make_shared<TSums>(groups, -HUGE_VAL);
            }
        }
        // Nothing remains to build when the only needed level is left to reads.
        if (levels == 0) continue;
        const size_t base = levels - 1;
        // Only the finest built level reads the rows; every coarser level comes from its sums.
        CallRuns(kernel, st, view, RunsOf(FGroupStart[base], n), nulls, cd.Sum[base]->data(),
                 cd.Count[base]->data(), minmax ? cd.Min[base]->data() : nullptr,
                 minmax ? cd.Max[base]->data() : nullptr);
        // Roll up: every group of level l+1 lies inside one group of level l.
        for (size_t l = base; l-- > 0;) {
            const auto& starts = FGroupStart[l + 1];
            const auto& parents = FGroupStart[l];
            double* ps = cd.Sum[l]->data();
            const double* cs = cd.Sum[l + 1]->data();
            uint32_t* pc = nulls ? cd.Count[l]->data() : nullptr;
            const uint32_t* cc = cd.Count[l + 1]->data();
            size_t parent = 0;
            for (size_t g = 0; g < starts.size(); ++g) {
                while (parent + 1 < parents.size() && parents[parent + 1] <= starts[g])
                    ++parent;
                ps[parent] += cs[g];
                if (pc) pc[parent] += cc[g];
                if (minmax) {
                    (*cd.Min[l])[parent] = std::min((*cd.Min[l])[parent], (*cd.Min[l + 1])[g]);
                    (*cd.Max[l])[parent] = std::max((*cd.Max[l])[parent], (*cd.Max[l + 1])[g]);
                }
            }
        }
        // The levels of small groups served their roll-up: reads sum their rows.
        for (size_t l = FRunLevel; l < levels; ++l) {
            cd.Sum[l].reset();
            cd.Count[l].reset();
            cd.Min[l].reset();
            cd.Max[l].reset();
        }
    }

    // A call's result for group g of a kept level.
    auto callValue = [&](const TCallData& cd, size_t level, size_t g) -> TValue {
        const uint32_t c = (*cd.Count[level])[g];
        return CallResult(cd.Kernel->Call->Func, cd.Sum[level] ? (*cd.Sum[level])[g] : 0, c,
                          cd.Min[level] ? (*cd.Min[level])[g] : 0,
                          cd.Max[level] ? (*cd.Max[level])[g] : 0);
    };
    // A linear form that adds Sum() calls of plain integer fields, each once:
    // one kernel over all those fields gives the same value (the same rows
    // count, and integer sums are exact either way).
    auto runSum = [&](const TAggregate& a,
                      const std::vector<size_t>& idx) -> std::shared_ptr<const TAggKernel> {
        if (!a.FLinear || a.FHasConstant || a.FTerms.size() < 2) return nullptr;
        auto merged = std::make_shared<TAggKernel>();
        for (const auto& [ci, sign] : a.FTerms) {
            const TAggKernel& k = *calls[idx[ci]].Kernel;
            if (sign != 1 || k.Call->Func != TAggFunc::afSum || k.Cols.empty() || k.Wide)
                return nullptr;
            for (const TColumn* c : k.Cols)
                if (c->Kind != TStorageKind::skInt) return nullptr;
            if (!merged->Call) merged->Call = k.Call;
            merged->Cols.insert(merged->Cols.end(), k.Cols.begin(), k.Cols.end());
        }
        return merged;
    };
    for (size_t ai = 0; ai < FAggregates.size(); ++ai) {
        TAggregate& a = *FAggregates[ai];
        if (!a.FValid) continue;
        auto l = static_cast<size_t>(a.FLevel);
        const auto& idx = aggCallIndex[ai];
        // Levels of small groups keep their kernels and are summed per read through RunValue, or
        // through FRunColumn for one plain integer field.
        if (l >= FRunLevel) {
            a.FFromRuns = true;
            for (size_t ci : idx)
                a.FKernels.push_back(calls[ci].Kernel);
            a.FRunSum = runSum(a, idx);
            if (a.FLinear && a.FTerms.size() == 1 && a.FTerms[0].second == 1 && !a.FHasConstant) {
                const TAggKernel& k = *calls[idx[a.FTerms[0].first]].Kernel;
                if (k.Call->Func == TAggFunc::afSum && k.Cols.size() == 1 && !k.Wide &&
                    k.Cols[0]->Kind == TStorageKind::skInt)
                    a.FRunColumn = k.Cols[0];
            }
            continue;
        }
        const auto& terms = a.FTerms;
        if (a.FLinear && terms.size() == 1 && terms[0].second == 1 && !a.FHasConstant &&
            calls[idx[terms[0].first]].Kernel->Call->Func == TAggFunc::afSum) {
            // A plain Sum(X): the call's group sums are the values, shared.
            const TCallData& cd = calls[idx[terms[0].first]];
            // The call's own arrays are shared rather than copied: the sums are the values, and a
            // count of zero marks a group with no value.
            a.FValues = cd.Sum[l];
            a.FHas = cd.Count[l];
            continue;
        }
        const size_t groups = FGroupStart[l].size();
        auto values = std::make_shared<TSums>(groups, 0.0);
        auto has = std::make_shared<TCounts>(groups, 0);
        double* v = values->data();
        uint32_t* h = has->data();
        // Terms are added over all groups at once, but each group still adds them in the
        // expression's order, so results match GroupValue.
        if (a.FLinear) {
            // Term by term over all groups; each group still adds its terms in order.
            std::fill(v, v + groups, a.FConstant);
            std::fill(h, h + groups, a.FHasConstant ? 1u : 0u);
            for (const auto& [ci, sign] : terms) {
                const TCallData& cd = calls[idx[ci]];
                // Sum terms read their arrays directly, and a zero count means the term is absent
                // from that group.
                if (cd.Kernel->Call->Func == TAggFunc::afSum) {
                    const double* s = cd.Sum[l]->data();
                    const uint32_t* c = cd.Count[l]->data();
                    for (size_t g = 0; g < groups; ++g)
                        if (c[g]) {
                            v[g] += sign * s[g];
                            h[g] = 1;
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
            // A non-linear expression is evaluated group by group with the kept call results, and
            // a null result leaves the group without a value.
            for (size_t g = 0; g < groups; ++g) {
                const TValue x =
                    GroupValue(a, [&](size_t ci) { return callValue(calls[idx[ci]], l, g); });
                h[g] = !x.IsNull();
                v[g] = x.IsNull() ? 0 : x.AsFloat();
            }
        }
        a.FValues = std::move(values);
        a.FHas = std::move(has);
    }
}
