// TClientDataSet: the in-memory dataset. A cursor (current index, filter,
// position, edit state, its own field objects) over a columnar row store that
// several cursors share (CloneCursor). Indexes with grouping levels carry
// maintained aggregates, computed once per index build and after changes;
// reading one is a lookup (or a sum over the rows of a group of a few rows).
// Datapackets (XML and binary) give and take the whole content (Data / SetData).
//
// Record numbers are 1-based, in index order, over the rows the filter keeps.
// Field pointers stay valid across Close/Open and across loads of a packet
// with the same fields; a packet with other fields rebuilds them.
//
// Typical uses:
//   grouped sums   CloneCursor(source, true); AddIndex("MainIndex", "A;B;C;",
//                  ixPrimary, "", "", 3); SetIndexName("MainIndex");
//                  AddAggregate("PAN_2", "Sum(PAN)", "MainIndex", 2);
//                  SetRecNo(n); FindAggregate("pan_2")->Value() (null = empty)
//   filters        SetFilter("(CVECASILLA >= 256) AND (CVECASILLA < 320)");
//                  SetFiltered(true)
//   records        FieldByName("Shapes").CreateBlobStream(bmRead); Edit(); ...
//                  Post(); Locate("Anio;Precedencia", {1994, 2})
//   persistence    Data(dfXML) / SetData(bytes); derived datasets override
//                  LoadFromStream, SaveToStream, SetActive
#pragma once

#include "storage/Datapacket.h"
#include "storage/Expressions.h"
#include "storage/Fields.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
// ixUnique refuses a posted row whose key another row holds; ixPrimary alone
// does not (results files may repeat a key).
enum TIndexOption : unsigned {
    ixPrimary = 1,
    ixUnique = 2,
    ixDescending = 4,
    ixCaseInsensitive = 8
};

struct TIndexDef {
    std::string Name;
    std::string Fields;        // "A;B;C"
    unsigned Options = 0;      // TIndexOption bits
    std::string DescFields;    // fields sorted descending
    std::string CaseInsFields; // fields compared without regard to case
    int GroupingLevel = 0;
};

// A row's identity, valid as long as the row exists in the shared store.
struct TBookmark {
    int32_t Row = -1;
    bool Valid() const { return Row >= 0; }
};

class TClientDataSet;
struct TAggKernel; // how one aggregate call is summed over a run of rows

// A maintained aggregate: Value() is its value for the current row's group
// (the rows sharing the current row's first GroupingLevel index fields) of the
// index IndexName, which must be the current index; null when the group holds
// no value, when inactive, or when the index is not current.
class TAggregate {
public:
    const std::string& AggregateName() const { return FName; }
    void SetAggregateName(const std::string& v);
    const std::string& Expression() const { return FExpressionText; }
    void SetExpression(const std::string& v);
    const std::string& IndexName() const { return FIndexName; }
    void SetIndexName(const std::string& v);
    int GroupingLevel() const { return FLevel; }
    void SetGroupingLevel(int v);
    bool Active() const { return FActive; }
    void SetActive(bool v);
    TValue Value() const;

private:
    friend class TClientDataSet;
    explicit TAggregate(TClientDataSet* owner) : FOwner(owner) {}
    TClientDataSet* FOwner;
    std::string FName, FExpressionText, FIndexName;
    int FLevel = 0;
    bool FActive = false;
    std::unique_ptr<TExpression> FExpr;
    // Per-group values of the last build (slot = group at FLevel), shared
    // with other aggregates over the same call (Sum(PAN) at level 2).
    std::shared_ptr<const std::vector<double>> FValues;
    std::shared_ptr<const std::vector<uint32_t>> FHas; // non-zero: the group has a value
    // A level of small groups keeps no values: each read combines the calls
    // (one kernel per entry of the expression's AggCalls) over the rows of
    // the current group.
    bool FFromRuns = false;
    std::vector<std::shared_ptr<const TAggKernel>> FKernels;
    // An expression that adds plain integer fields (a total of many parties):
    // one kernel over all of them, so that a read passes over the group's
    // rows once instead of once per term.
    std::shared_ptr<const TAggKernel> FRunSum;
    // A plain Sum() of one integer field: where every group is one row, a
    // read is that row's value.
    const TColumn* FRunColumn = nullptr;
    // The expression's linear form when it has one (TExpression::LinearForm).
    bool FLinear = false;
    std::vector<std::pair<size_t, double>> FTerms;
    double FConstant = 0;
    bool FHasConstant = false;
    bool FValid = false;
};

class TClientDataSet {
public:
    TClientDataSet();
    virtual ~TClientDataSet();
    TClientDataSet(const TClientDataSet&) = delete;
    TClientDataSet& operator=(const TClientDataSet&) = delete;

    // --- structure ---------------------------------------------------------
    std::vector<TFieldDef>& FieldDefs() { return FFieldDefs; }
    void AddFieldDef(const std::string& name, TFieldType type, int size = 0, bool required = false);
    // Makes an empty store from FieldDefs and opens the dataset.
    void CreateDataSet();
    int FieldCount() const { return static_cast<int>(FFields.size()); }
    // An index out of range raises EDatabaseError naming it and the count.
    TField& Fields(int i) const {
        if (static_cast<size_t>(i) >= FFields.size()) IndexError("Field", i, FieldCount());
        return *FFields[static_cast<size_t>(i)];
    }
    // Case-insensitive; FieldByName raises "Field 'X' not found". Datasets
    // that name fields otherwise (paths) override it, and FieldByName follows.
    virtual TField* FindField(const std::string& name) const;
    TField& FieldByName(const std::string& name) const;
    // Drops fields, definitions, rows and indexes (the dataset closes).
    void ClearFields();

    // --- state -------------------------------------------------------------
    bool Active() const { return FState != TDataSetState::dsInactive; }
    // Every opening passes here (Open, CreateDataSet, SetData, CloneCursor):
    // the one place for a derived dataset to act on activation.
    virtual void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return FState; }
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& v) { FFileName = v; }
    intptr_t Tag() const { return FTag; }
    void SetTag(intptr_t v) { FTag = v; }
    // A read-only dataset refuses Edit, Insert, Append, Delete and EmptyDataSet.
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }

    // --- data: the datapacket bytes ------------------------------------------
    // Data of the current rows in the given form; SetData replaces structure
    // and rows (empty bytes clear them) and leaves the dataset open.
    std::string Data(TDataPacketFormat format = dfBinary);
    std::string XMLData() { return Data(dfXML); }
    void SetData(const std::string& bytes);
    bool HasData() const { return FStore != nullptr; }
    virtual void LoadFromStream(TStream& stream);
    virtual void SaveToStream(TStream& stream, TDataPacketFormat format = dfBinary);
    // An empty name means FileName().
    virtual void LoadFromFile(const std::string& fileName = "");
    virtual void SaveToFile(const std::string& fileName = "", TDataPacketFormat format = dfBinary);

    // --- second cursors ------------------------------------------------------
    // Opens this dataset on source's rows (shared, not copied). reset drops
    // source's index, filter and aggregates; otherwise they are taken over.
    // keepSettings keeps this dataset's own index, filter and aggregates.
    void CloneCursor(TClientDataSet& source, bool reset, bool keepSettings = false);
    const std::shared_ptr<TRowStore>& Store() const { return FStore; }

    // --- navigation ----------------------------------------------------------
    void First();
    void Last();
    void Next();
    void Prior();
    // MoveBy answers how many rows it moved.
    int MoveBy(int distance);
    bool Eof();
    bool Bof();
    bool IsEmpty();
    int RecordCount();
    // 1-based in index order over the filtered rows; 0 when empty.
    int RecNo();
    void SetRecNo(int value);
    // keyFields "A;B"; values one per field (null matches null). Moves to the
    // first matching row in index order and answers whether one was found.
    bool Locate(const std::string& keyFields, const std::vector<TValue>& values,
                unsigned options = 0);
    bool Locate(const std::string& keyField, const TValue& value, unsigned options = 0) {
        return Locate(keyField, std::vector<TValue>{value}, options);
    }
    TBookmark GetBookmark();
    void GotoBookmark(const TBookmark& bookmark);
    bool BookmarkValid(const TBookmark& bookmark);
    // Row id of the current record in the store (-1 when none).
    int32_t CurrentRow();
    // The store's rows in record order (RecNo - 1), as index and filter
    // give them: a walk that visits few records reads this and moves with
    // SetRecNo. Valid until the rows, the index or the filter change.
    const std::vector<int32_t>& RowsInRecordOrder();
    // f.AsInteger() at every record, in record order (RecNo - 1), in one pass
    // over the store; f is one of this dataset's fields.
    std::vector<int64_t> IntegersInRecordOrder(const TField& f);

    // Attached controls (a counter; the results tree checks it).
    void DisableControls() { ++FDisableCount; }
    void EnableControls() {
        if (FDisableCount > 0) --FDisableCount;
    }
    bool ControlsDisabled() const { return FDisableCount > 0; }

    // --- editing -------------------------------------------------------------
    // Insert adds like Append: a new row goes to the end of the store, and
    // the current index places it.
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    // Deletes every row of the shared store.
    void EmptyDataSet();
    bool LogChanges() const { return FLogChanges; }
    void SetLogChanges(bool v) { FLogChanges = v; }
    // Changes made while LogChanges was on, since the last merge.
    int ChangeCount() const { return FChangeCount; }
    void MergeChangeLog() { FChangeCount = 0; }

    // --- indexes -------------------------------------------------------------
    std::vector<TIndexDef>& IndexDefs() { return FIndexDefs; }
    void AddIndex(const std::string& name, const std::string& fields, unsigned options = 0,
                  const std::string& descFields = "", const std::string& caseInsFields = "",
                  int groupingLevel = 0);
    void DeleteIndex(const std::string& name);
    const std::string& IndexName() const { return FIndexName; }
    // Sorts the cursor by the named index (stable); "" is the store order.
    void SetIndexName(const std::string& name);
    const std::string& IndexFieldNames() const { return FIndexFieldNames; }
    void SetIndexFieldNames(const std::string& fields);

    // --- filters -------------------------------------------------------------
    const std::string& Filter() const { return FFilterText; }
    void SetFilter(const std::string& text);
    bool Filtered() const { return FFiltered; }
    void SetFiltered(bool v);
    // Asked for each row while Filtered (after the filter text); the dataset
    // is positioned on the row being tested.
    std::function<void(TClientDataSet& dataSet, bool& accept)> OnFilterRecord;
    void SetOnFilterRecord(std::function<void(TClientDataSet&, bool&)> handler);
    // Re-applies filter and index after outside conditions changed.
    void Refresh();

    // --- aggregates ----------------------------------------------------------
    // Owned by the dataset; Find is case-insensitive, first match.
    TAggregate& AddAggregate(const std::string& name, const std::string& expression,
                             const std::string& indexName, int groupingLevel, bool active = true);
    TAggregate* FindAggregate(const std::string& name) const;
    // Moves on whenever an aggregate is added, renamed or dropped: a reader
    // that kept aggregates (or their names) from another one holds stale ones.
    uint64_t AggregateListGeneration() const { return FAggListGeneration; }
    int AggregateCount() const { return static_cast<int>(FAggregates.size()); }
    TAggregate& Aggregate(int i) const {
        if (static_cast<size_t>(i) >= FAggregates.size())
            IndexError("Aggregate", i, AggregateCount());
        return *FAggregates[static_cast<size_t>(i)];
    }
    void ClearAggregates();
    bool AggregatesActive() const { return FAggregatesActive; }
    void SetAggregatesActive(bool v);

protected:
    // Called after a packet has replaced the store (derived datasets hook in).
    virtual void DataChanged() {}
    // Raises EDatabaseError for an index out of range, naming it and the count.
    [[noreturn]] static void IndexError(const char* what, int index, int count);

private:
    friend class TField;
    friend class TAggregate;

    std::vector<TFieldDef> FFieldDefs;
    std::vector<std::unique_ptr<TField>> FFields;
    std::shared_ptr<TRowStore> FStore;
    std::unique_ptr<TRowStore> FBuffer; // edit/insert buffer, one row
    TDataSetState FState = TDataSetState::dsInactive;
    std::string FFileName;
    intptr_t FTag = 0;
    bool FReadOnly = false;
    int FDisableCount = 0;
    bool FLogChanges = true;
    int FChangeCount = 0;

    // Cursor view: row ids in index order, filter applied.
    std::vector<int32_t> FView;
    // Row id -> position + 1 (0 = not in view), built for bookmarks when they
    // are first asked for in a view.
    std::vector<int32_t> FViewPos;
    uint64_t FViewPosGeneration = 0;
    bool FViewValid = false;
    uint64_t FViewVersion = 0;
    uint64_t FViewGeneration = 0;
    int FPos = -1;        // position in FView
    int32_t FCurRow = -1; // current row id
    bool FBof = true, FEof = true;
    int32_t FFilterRow = -1; // row under test by OnFilterRecord

    std::vector<TIndexDef> FIndexDefs;
    std::string FIndexName, FIndexFieldNames;
    std::string FFilterText;
    std::unique_ptr<TExpression> FFilterExpr;
    bool FFiltered = false;

    // Key fields of the current index and their group boundaries.
    struct TKey {
        int Col;
        bool Desc, CaseIns;
    };
    std::vector<TKey> FKeys;
    bool FUniqueIndex = false;
    std::vector<std::vector<int32_t>> FGroupStart; // [level][group] -> first pos
    // The group last found per level: reads walk the view in order, so the
    // next one is mostly the same group or the one after it.
    mutable std::vector<size_t> FGroupHint;
    uint64_t FGroupsGeneration = 0;
    // Levels from this one on keep no aggregate values (their groups are a
    // few rows each): reads sum the group's rows.
    size_t FRunLevel = 0;
    std::vector<std::unique_ptr<TAggregate>> FAggregates;
    bool FAggregatesActive = true;
    uint64_t FAggGeneration = 0;
    uint64_t FAggListGeneration = 1;
    // Folded name -> first aggregate of that name (readers look names up per
    // cell), of the list's generation FAggByNameGeneration.
    mutable std::unordered_map<std::string, TAggregate*> FAggByName;
    mutable uint64_t FAggByNameGeneration = 0;

    void OpenOnStore(std::shared_ptr<TRowStore> store);
    void BuildFields();
    void CheckActive() const;
    void CheckBrowse();
    void CheckWritable() const;
    void InvalidateView() { FViewValid = false; }
    void EnsureView();
    void RebuildView();
    bool SortByIntegerKeys();
    void ResolveIndex();
    void SetPosition(int pos);
    void SyncPosition();
    void EnsureViewPos();
    // The group of view position pos at a grouping level.
    size_t GroupAt(size_t level, size_t pos) const;
    TValue RunValue(const TAggregate& a) const;
    template <class TCallValue>
    static TValue GroupValue(const TAggregate& a, const TCallValue& callValue);
    int CompareRows(int32_t a, int32_t b) const;
    int CompareCells(const TKey& key, int32_t a, int32_t b) const;
    void EnsureGroups(int level);
    void EnsureAggregates();
    void ComputeAggregates();
    void InvalidateAggregates() { FAggGeneration = 0; }
    void CheckUnique(int32_t row, const TRowStore& src, int32_t srcRow);
    void NoteChange();
    // Where the fields read: the edit buffer, the row under filter test, or
    // the current row (row -1 when there is none).
    const TRowStore* ReadSource(int32_t& row);
    TRowStore& WriteTarget(int32_t& row);
    const TIndexDef* FindIndexDef(const std::string& name) const;
};

// Controls stay detached during a walk and are attached again in every case.
class TControlsGuard {
public:
    explicit TControlsGuard(TClientDataSet& ds) : FDataSet(ds) { FDataSet.DisableControls(); }
    ~TControlsGuard() { FDataSet.EnableControls(); }
    TControlsGuard(const TControlsGuard&) = delete;
    TControlsGuard& operator=(const TControlsGuard&) = delete;

private:
    TClientDataSet& FDataSet;
};
