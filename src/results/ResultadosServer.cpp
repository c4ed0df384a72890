/*
 * Loads an election results table into the server and serves summed values for the group of the
 * current row. A load either clones the source's cursor or copies its rows, then binds each field
 * to its column descriptor, refuses a file whose key fields disagree with the list's order, and
 * builds a primary index plus named Sum aggregates for every grouping level. Reads go through a
 * cached table from descriptor and level to aggregate, rebuilt when the aggregate list's or the
 * descriptors' generation changes; TOvdaColumnReader keeps its own copy of that table. FLevels
 * maps source levels to grouping levels, and a 256-bit mask decides which servers share a results
 * group.
 */
#include "results/ResultadosServer.h"

#include "storage/ScopeGuard.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
const char* const kMainIndex = "MainIndex";

// A field name as the expression parser reads it: plain names as they are,
// others in brackets.
std::string ExprRef(const std::string& name) {
    // A name is bracketed when it starts with a digit or holds any character other than an ASCII
    // letter, digit or underscore: "PAN_1" stays as it is, while "1A" and "A-B" become "[1A]" and
    // "[A-B]".
    bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
    for (char c : name)
        plain = plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '_');
    return plain ? name : "[" + name + "]";
}

// A separator goes before every part but the first: {"a", "b"} with ", " gives "a, b", and an
// empty vector gives an empty string.
std::string Join(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? sep : "") + parts[i];
    return out;
}

// Sets a flag for the lifetime of a scope and puts the old value back.
class TFlagGuard {
public:
    // The old value is restored rather than cleared, so an inner guard on a flag that is already
    // true leaves it true when it ends, and the outer scope still sees the flag as set.
    explicit TFlagGuard(bool& flag) : FFlag(flag), FOld(flag) { flag = true; }
    ~TFlagGuard() { FFlag = FOld; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& FFlag;
    bool FOld;
};

} // namespace

TOvdaResultadosServer::TOvdaResultadosServer() {
    // Grouping level 0 is the sum over all rows and belongs to the statewide level; every other
    // level stays -1 until BindColumns finds a field for it.
    FLevels.fill(-1);
    FLevels[slEstatal - 1] = 0;
}

TOvdaResultadosServer::~TOvdaResultadosServer() {
    // Unregisters the server so the list does not notify an object that has been destroyed.
    if (FColumnasList) FColumnasList->RemoveFreeNotification(this);
}

// ---------------------------------------------------------------------------
// activation and loading

void TOvdaResultadosServer::SetActive(bool value) {
    // Inside a load, opening goes straight to the base class, so the open done by LoadDataset or
    // CopyDataset cannot start a second load.
    if (FLoading) {
        TClientDataSet::SetActive(value);
        return;
    }
    TFlagGuard guard(FLoading);
    // Rows already held (a load closed and reopened) are kept, not reloaded.
    const bool hasRows = HasData() && Store()->LiveCount() > 0;
    // Only opening a server that holds no rows and is not a clone loads FSourceDataSet. When that
    // source is null, LoadDataset only opens the server over its own rows.
    if (!value || hasRows || FIsClone)
        TClientDataSet::SetActive(value);
    else
        LoadDataset(FSourceDataSet);
}

void TOvdaResultadosServer::SetSourceDataSet(TClientDataSet* ds) {
    // The server is never its own source, and setting the current source again keeps the rows that
    // are loaded.
    if (ds == FSourceDataSet || ds == this) return;
    FSourceDataSet = ds;
    // Dropping the fields and rows makes the next SetActive(true) find no rows, so it loads from
    // the new source.
    Close();
    ClearFields();
    FIsClone = false;
}

void TOvdaResultadosServer::SetColumnasList(TOvdaColumnasList* list) {
    if (list == FColumnasList) return;
    if (FColumnasList) FColumnasList->RemoveFreeNotification(this);
    // An owned list is freed once a different list replaces it. Its notification was removed just
    // above, so freeing it does not call back into ColumnasListDestroyed.
    if (FOwnedList && FOwnedList.get() != list) FOwnedList.reset();
    FColumnasList = list;
    if (FColumnasList) FColumnasList->FreeNotification(this);
    FIndexedGeneration = 0; // the column index is of the old list
}

void TOvdaResultadosServer::SetColumnasList(std::unique_ptr<TOvdaColumnasList> list) {
    // The pointer is set first, which unhooks and frees any earlier owned list. Only after that
    // does FOwnedList take ownership of the new one.
    SetColumnasList(list.get());
    FOwnedList = std::move(list);
}

void TOvdaResultadosServer::ColumnasListDestroyed(TOvdaColumnasList* list) {
    // Notifications about lists other than the current one are ignored.
    if (list != FColumnasList) return;
    // The descriptors go with the list: nothing may call into them any more.
    UnbindFields();
    FActiveColumns.clear();
    FGroupingColumns.clear();
    FColumnasList = nullptr;
    FIndexedGeneration = 0; // the column index held its descriptors
}

void TOvdaResultadosServer::LoadDataset(TClientDataSet* ds, const std::string& filter) {
    TFlagGuard guard(FLoading);
    // A source other than the server is cloned when rows are shared and the source has data;
    // otherwise its rows are copied. A null source, or the server itself, only opens the server if
    // it is closed.
    if (ds && ds != this) {
        if (FShareRows && ds->HasData()) {
            CloneCursor(*ds, true);
            FIsClone = true;
        } else {
            CopyDataset(*ds);
            FIsClone = false;
        }
    } else if (!Active()) {
        TClientDataSet::SetActive(true);
    }
    // An empty filter leaves any filter that is already set unchanged.
    if (!filter.empty()) {
        SetFilter(filter);
        SetFiltered(true);
    }
    // The order matters here: BindColumns fills FGroupingColumns, which CheckKeyOrder compares
    // against the file. CheckKeyOrder throws before any index is built, and the flag guard still
    // restores FLoading.
    BindColumns();
    CheckKeyOrder();
    BuildIndexAndAggregates();
    First();
}

// The schema is rebuilt from the source fields. Nested dataset fields are skipped, and when a list
// is set, so are fields that no descriptor names. Required is cleared so that rows with null
// values can still be posted.
void TOvdaResultadosServer::CopyDataset(TClientDataSet& ds) {
    TClientDataSet::SetActive(false);
    ClearAggregates();
    SetIndexName("");
    IndexDefs().clear();
    ClearFields();
    const bool wasActive = ds.Active();
    // A closed source is opened only for the copy, and the restore step closes it again
    // afterwards.
    if (!wasActive) ds.Open();
    for (int i = 0; i < ds.FieldCount(); ++i) {
        const TField& f = ds.Fields(i);
        if (f.DataType() == TFieldType::ftDataSet) continue;
        if (FColumnasList && !FColumnasList->GetOvdaColumnasByFieldName(f.FieldName())) continue;
        TFieldDef def = f.Def();
        def.Required = false;
        FieldDefs().push_back(def);
    }
    CreateDataSet();
    // Each new field is paired once with the source field of the same name, so the row loop does
    // no lookups by name.
    std::vector<std::pair<TField*, TField*>> pairs;
    for (int i = 0; i < FieldCount(); ++i)
        pairs.emplace_back(&Fields(i), &ds.FieldByName(Fields(i).FieldName()));
    TBookmark mark;
    if (wasActive) mark = ds.GetBookmark();
    // Controls are disabled only if they were enabled, so restoring never enables controls that
    // the caller had disabled.
    const bool disable = !ds.ControlsDisabled();
    if (disable) ds.DisableControls();
    // Returns the source to its bookmarked row, but only when that bookmark is still valid after
    // the copy.
    auto restore = [&] {
        if (disable) ds.EnableControls();
        if (!wasActive)
            ds.Close();
        else if (ds.BookmarkValid(mark))
            ds.GotoBookmark(mark);
    };
    {
        // ScopeExit runs the restore step even when Append, SetValue or Post throws.
        const auto done = ScopeExit(restore);
        for (ds.First(); !ds.Eof(); ds.Next()) {
            Append();
            for (auto& [mine, theirs] : pairs)
                mine->SetValue(theirs->Value());
            Post();
        }
    }
    First();
}

// The handlers capture pointers to descriptors, so clearing them stops any field from calling into
// a descriptor after it is gone.
void TOvdaResultadosServer::UnbindFields() {
    for (int i = 0; i < FieldCount(); ++i) {
        Fields(i).OnGetText = nullptr;
        Fields(i).OnSetText = nullptr;
    }
}

void TOvdaResultadosServer::BindColumns() {
    FLevels.fill(-1);
    FLevels[slEstatal - 1] = 0;
    FActiveColumns.clear();
    FGroupingColumns.clear();
    UnbindFields();
    if (!FColumnasList) return;
    // Every field is hidden first; only fields that match a descriptor's ColumnKey are shown again
    // below.
    for (int i = 0; i < FieldCount(); ++i)
        Fields(i).SetVisible(false);
    TOvdaColumnas& cols = FColumnasList->OvdaColumnas();
    for (int i = 0; i < cols.Count(); ++i) {
        TOvdaColumnasItem* d = &cols.GetColumnas(i);
        const std::string key = d->ColumnKey();
        TField* f = key.empty() ? nullptr : FindField(key);
        if (f) {
            d->LinkMembers();
            f->SetDisplayLabel(d->Encabezado());
            // The lambda captures d by raw pointer. That pointer stays valid only while the list
            // lives, which is why ColumnasListDestroyed calls UnbindFields.
            f->OnGetText = [d](TField& field, std::string& text, bool display) {
                d->DoFieldGetText(field, text, display);
            };
            f->OnSetText = [d](TField& field, const std::string& text) {
                d->DoFieldSetText(field, text);
            };
            f->SetVisible(true);
            FActiveColumns.push_back(d);
            // Each aggregating column takes the next grouping level, counted from 1. If it is the
            // field of a source level, that level maps to this number; for example, the second
            // such column gives level 2.
            if (d->EsAgregado()) {
                FGroupingColumns.push_back(d);
                for (int level = slDistrital; level <= slCasilla; ++level)
                    if (IsSourceLevelField(static_cast<TSourceLevel>(level), f->FieldName()))
                        FLevels[static_cast<size_t>(level - 1)] =
                            static_cast<int>(FGroupingColumns.size());
            }
        } else if (d->EsSumatoria()) {
            FActiveColumns.push_back(d); // a total computed from other fields
        }
    }
}

// The index takes the key fields in the file's order while the level numbers
// follow the list's order: a file that holds them otherwise would sum each
// level under another level's name, so it is refused.
void TOvdaResultadosServer::CheckKeyOrder() const {
    // Without a list, nothing is checked.
    if (!FColumnasList) return;
    std::vector<std::string> inFile, inList;
    // inFile holds the aggregating fields in the file's order, and inList holds them in the list's
    // order, spelled as the dataset spells them. A file that holds B before A, against a list that
    // names A then B, throws.
    for (int i = 0; i < FieldCount(); ++i) {
        const TOvdaColumnasItem* d =
            FColumnasList->GetOvdaColumnasByFieldName(Fields(i).FieldName());
        if (d && d->EsAgregado()) inFile.push_back(Fields(i).FieldName());
    }
    for (const TOvdaColumnasItem* d : FGroupingColumns)
        inList.push_back(FieldByName(d->ColumnKey()).FieldName());
    bool same = inFile.size() == inList.size();
    for (size_t i = 0; same && i < inFile.size(); ++i)
        same = dsutil::SameText(inFile[i], inList[i]);
    if (!same)
        throw EResultadosError("Los campos llave del archivo (" + Join(inFile, ", ") +
                               ") no siguen el orden de la lista de columnas (" +
                               Join(inList, ", ") + ")");
}

void TOvdaResultadosServer::BuildIndexAndAggregates() {
    ClearAggregates();
    std::string indexFields;
    int n = 0;
    // Each aggregating field is added with a trailing ";", so A and B give "A;B;" with n = 2. The
    // index then groups by 0 up to n leading fields.
    for (int i = 0; i < FieldCount() && FColumnasList; ++i) {
        const TOvdaColumnasItem* d =
            FColumnasList->GetOvdaColumnasByFieldName(Fields(i).FieldName());
        if (d && d->EsAgregado()) {
            indexFields += Fields(i).FieldName() + ";";
            ++n;
        }
    }
    SetIndexName("");
    IndexDefs().clear();
    // Without grouping fields there is no index and no aggregate, because ClearAggregates already
    // ran above.
    if (n == 0) return;
    AddIndex(kMainIndex, indexFields, ixPrimary, "", "", n);
    SetIndexName(kMainIndex);

    // A total is empty where all its members are: the engine drops the
    // cancelling Count(*) terms.
    struct TTotal {
        std::string Name, Expression;
    };
    std::vector<TTotal> totals;
    TOvdaColumnas& cols = FColumnasList->OvdaColumnas();
    for (int i = 0; i < cols.Count(); ++i) {
        TOvdaColumnasItem& d = cols.GetColumnas(i);
        const std::string e = d.FieldName();
        if (!e.empty() && FindField(e)) {
            // Each plain field X gets one sum per level; with n = 2 these are X_0 (all rows), X_1
            // and X_2.
            if (!d.EsAgregado())
                for (int l = 0; l <= n; ++l)
                    AddAggregate(e + "_" + std::to_string(l), "Sum(" + ExprRef(e) + ")", kMainIndex,
                                 l);
            // Each name in Grouping() adds this field to a total of that name. For a total T over
            // fields a and b, the expression becomes "Count(*)-Count(*)+Sum(a) + Sum(b)".
            for (const std::string& t : CommaTextToList(d.Grouping())) {
                if (t.empty()) continue;
                auto it = std::find_if(totals.begin(), totals.end(), [&](const TTotal& x) {
                    return dsutil::SameText(x.Name, t);
                });
                if (it == totals.end())
                    totals.push_back({t, "Count(*)-Count(*)+Sum(" + ExprRef(e) + ")"});
                else
                    it->Expression += " + Sum(" + ExprRef(e) + ")";
            }
        } else if (d.EsGrupo()) {
            // The group sums its source field together with the field of each member. A member is
            // looked up by descriptor name, and if no descriptor has that name, the name itself is
            // taken as the field name.
            auto& g = static_cast<TOvdaColumnasItemGroup&>(d);
            const TOvdaColumnasItem* s = g.GroupSource();
            if (!s || s->FieldName().empty() || !FindField(s->FieldName())) continue;
            // Members are named by descriptor; a member whose field the file
            // lacks is left out rather than failing the whole load.
            std::string expr = ExprRef(s->FieldName());
            for (const std::string& name : CommaTextToList(s->Miembros())) {
                const TOvdaColumnasItem* m = cols.GetItemByName(name);
                const std::string field = m ? m->FieldName() : name;
                if (!field.empty() && FindField(field)) expr.append("+").append(ExprRef(field));
            }
            // The group's aggregates take the group descriptor's own FieldName, for example
            // Group_G_0 up to Group_G_n.
            for (int l = 0; l <= n; ++l)
                AddAggregate("Group_" + e + "_" + std::to_string(l), "Sum(" + expr + ")",
                             kMainIndex, l);
        }
    }
    for (const TTotal& t : totals)
        for (int l = 0; l <= n; ++l)
            AddAggregate("Group_" + t.Name + "_" + std::to_string(l), t.Expression, kMainIndex, l);

    // The column index is built only after every aggregate has been added, so that each lookup it
    // makes can find its aggregate.
    EnsureColumnIndex();
    // Computes every sum now, so that the first read is a lookup.
    if (AggregateCount() > 0) (void)Aggregate(0).Value();
}

// ---------------------------------------------------------------------------
// lookups and values

void TOvdaResultadosServer::EnsureColumnIndex() const {
    // The index is rebuilt when the aggregate list's generation changes, or when the descriptors'
    // generation does. Without a list, only the aggregate generation counts.
    if (FIndexedGeneration == AggregateListGeneration() &&
        (!FColumnasList || FColumnasList->OvdaColumnas().Generation() == FColumnsGeneration))
        return;
    IndexColumns();
    FIndexedGeneration = AggregateListGeneration();
}

void TOvdaResultadosServer::IndexColumns() const {
    FColumnItems.clear();
    FColumnAggregates.clear();
    FColumnLevels = 0;
    if (!FColumnasList) return;
    // The number of levels is the highest GroupingLevel plus 1, so n grouping fields give n + 1
    // levels.
    int levels = 0;
    for (int i = 0; i < AggregateCount(); ++i)
        levels = std::max(levels, Aggregate(i).GroupingLevel() + 1);
    const TOvdaColumnas& cols = FColumnasList->OvdaColumnas();
    FColumnLevels = static_cast<size_t>(levels);
    FColumnsGeneration = cols.Generation();
    // The index has one row per descriptor, in collection order. An entry stays null where
    // FindAggregate finds nothing, for example for grouping columns, which have no Sum.
    for (int i = 0; i < cols.Count(); ++i) {
        const TOvdaColumnasItem* col = &cols.GetColumnas(i);
        FColumnItems.push_back(col);
        const bool group = col->EsSumatoria() || col->Tipo() == tcSumatoriaMiembros;
        for (int l = 0; l < levels; ++l)
            FColumnAggregates.push_back(FindAggregate((group ? "Group_" : "") + col->FieldName() +
                                                      "_" + std::to_string(l)));
    }
}

// Setting FAggregates to 0 marks the cached row as not read, so the next Value call refreshes it.
void TOvdaColumnReader::SetColumns(const TOvdaResultadosServer* server,
                                   std::vector<const TOvdaColumnasItem*> columns) {
    FServer = server;
    FColumns = std::move(columns);
    FAggregates = 0;
    FRow.clear();
    FLevels = 0;
}

void TOvdaColumnReader::Refresh() const {
    FRow.clear();
    FLevels = 0;
    if (!FServer) return;
    // The index is brought up to date first, so FColumnLevels and the aggregates that
    // ColumnAggregate returns match the current generations. A null column gets a row of null
    // entries.
    FServer->EnsureColumnIndex();
    FLevels = FServer->FColumnLevels;
    FRow.reserve(FColumns.size() * FLevels);
    for (const TOvdaColumnasItem* col : FColumns)
        for (size_t l = 0; l < FLevels; ++l)
            FRow.push_back(col ? FServer->ColumnAggregate(*col, static_cast<int>(l)) : nullptr);
    // Records the generations that Fresh compares on every read.
    FAggregates = FServer->AggregateListGeneration();
    FList = FServer->ColumnasList();
    FListGeneration = FList ? FList->OvdaColumnas().Generation() : 0;
}

const TAggregate* TOvdaResultadosServer::ColumnAggregateByName(const TOvdaColumnasItem& col,
                                                               int level) const {
    // A negative level has no aggregate.
    if (level < 0) return nullptr;
    EnsureColumnIndex();
    const auto i = static_cast<size_t>(col.CollectionIndex());
    const auto l = static_cast<size_t>(level);
    if (l < FColumnLevels && i < FColumnItems.size() && FColumnItems[i] == &col)
        return FColumnAggregates[i * FColumnLevels + l];
    // A descriptor of another list, or a level past the ones indexed.
    return col.EsSumatoria() || col.Tipo() == tcSumatoriaMiembros
               ? GetGroupAggregates(col.FieldName(), level)
               : GetAggregates(col.FieldName(), level);
}

TAggregate* TOvdaResultadosServer::GetAggregates(const std::string& fieldName, int level) const {
    return FindAggregate(fieldName + "_" + std::to_string(level));
}

TAggregate* TOvdaResultadosServer::GetGroupAggregates(const std::string& group, int level) const {
    return FindAggregate("Group_" + group + "_" + std::to_string(level));
}

double TOvdaResultadosServer::GroupAggregateValue(const std::string& group, int level) const {
    // Returns NaN for a negative level, for a missing aggregate, and for an empty value alike.
    if (level < 0) return NaN;
    const TAggregate* a = GetGroupAggregates(group, level);
    if (!a) return NaN;
    const TValue v = a->Value();
    return v.IsNull() ? NaN : v.AsFloat();
}

double TOvdaResultadosServer::GetColumnRelativeValue(TOvdaColumnasItem& col, int level) {
    // The descriptor computes the share itself, reading its values back from this server.
    return col.DoGetRelativeValue(*this, level);
}

std::vector<TOvdaColumnasItem*> TOvdaResultadosServer::GetValidCurrentColumns(int level) const {
    std::vector<TOvdaColumnasItem*> list;
    // The first pass keeps mappable active columns whose value at this level is not NaN.
    for (TOvdaColumnasItem* c : FActiveColumns)
        if (c->EsMapeable() && !std::isnan(GetColumnAbsoluteValue(*c, level))) list.push_back(c);
    // A sum group replaces its candidacy and member parties.
    for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i) {
        const auto* members = list[static_cast<size_t>(i)]->MemberItems();
        if (!members) continue;
        for (const TOvdaColumnasItem* m : *members) {
            auto it = std::find(list.begin(), list.end(), m);
            if (it == list.end()) continue;
            const auto pos = it - list.begin();
            list.erase(it);
            if (pos < i) --i;
        }
    }
    return list;
}

TOvdaColumnasItem* TOvdaResultadosServer::GetColumnaGanadora(int level) const {
    const std::vector<TOvdaColumnasItem*> list = GetValidCurrentColumns(level);
    if (list.empty()) throw EResultadosError("Ninguna columna tiene votos en este nivel");
    TOvdaColumnasItem* winner = list.front();
    // Every value here is already known not to be NaN, so the strict comparison picks a real
    // maximum.
    double best = GetColumnAbsoluteValue(*winner, level);
    for (size_t i = 1; i < list.size(); ++i) {
        const double v = GetColumnAbsoluteValue(*list[i], level);
        if (v > best) {
            best = v;
            winner = list[i];
        }
    }
    return winner;
}

TOvdaColumnasItem* TOvdaResultadosServer::ColumnByName(const std::string& colName) const {
    // Returns null when no list is set.
    return FColumnasList ? FColumnasList->GetOvdaColumnasByName(colName) : nullptr;
}

TOvdaColumnasItem* TOvdaResultadosServer::ColumnByFieldName(const std::string& colName) const {
    return FColumnasList ? FColumnasList->GetOvdaColumnasByFieldName(colName) : nullptr;
}

TField& TOvdaResultadosServer::GetGroupingField(int i) const {
    return FieldByName(GroupingColumns(i)->ColumnKey());
}

// ---------------------------------------------------------------------------
// levels and groups

TSourceLevel TOvdaResultadosServer::IntegerToSourceLevel(int aLevel) const {
    // The level map is searched from slEstatal upwards, so 0 gives slEstatal. Slots set to -1
    // never match, because negative input returns early.
    if (aLevel < 0) return slUndef;
    for (int l = slEstatal; l <= slCasilla; ++l)
        if (FLevels[static_cast<size_t>(l - 1)] == aLevel) return static_cast<TSourceLevel>(l);
    return slUndef;
}

int TOvdaResultadosServer::SourceLevelToInteger(TSourceLevel aLevel) const {
    // Returns -1 for slUndef or for a value past slCasilla. Value reads treat -1 as past every
    // level and give NaN.
    if (aLevel == slUndef || aLevel > slCasilla) return -1;
    return FLevels[static_cast<size_t>(aLevel - 1)];
}

TField* TOvdaResultadosServer::FieldBySourceLevel(TSourceLevel level) const {
    const std::string name = GetFieldNameBySourceLevel(level);
    // Returns null for levels that have no field name, and for a field the dataset lacks.
    return name.empty() ? nullptr : FindField(name);
}

void TOvdaResultadosServer::SetResultadosGroup(const std::string& group) {
    FResultGroup.reset();
    // Each byte of the string sets one bit, so the group acts as a set of characters.
    for (unsigned char c : group)
        FResultGroup.set(c);
}

bool TOvdaResultadosServer::IsInSameGroup(const std::string& group) const {
    for (unsigned char c : group)
        if (FResultGroup.test(c)) return true;
    return false;
}

bool TOvdaResultadosServer::IsInSameGroup(const TOvdaResultadosServer& aServer) const {
    // Two servers share a group when they have at least one character in common: "AB" and "BC"
    // share B. An empty group never matches anything.
    return (FResultGroup & aServer.FResultGroup).any();
}
