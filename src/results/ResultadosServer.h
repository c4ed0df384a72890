// The results server: a dataset over one election's flat results (one row per
// polling station) that binds the fields to the shared column descriptors,
// sorts the rows by their grouping keys ("MainIndex") and keeps sums of every
// vote field, total and candidacy group at every grouping level. It answers,
// for the group of the current row, values, shares, contenders and the winner.
#pragma once

#include "results/Levels.h"
#include "results/OvdaColumnas.h"
#include "storage/DataSet.h"

#include <array>
#include <bitset>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Results that cannot be served (key fields out of order, no contender).
class EResultadosError : public Exception {
    using Exception::Exception;
};

class TOvdaResultadosServer : public TClientDataSet {
public:
    TOvdaResultadosServer();
    ~TOvdaResultadosServer() override;

    // Opening loads SourceDataSet unless rows are already there (or the server
    // is a second cursor); closing keeps the rows.
    void SetActive(bool value) override;

    TClientDataSet* SourceDataSet() const { return FSourceDataSet; }
    // A new source closes the server and drops its fields and rows.
    void SetSourceDataSet(TClientDataSet* ds);
    // Shared with the source (second cursor) when true, the default; copied otherwise.
    bool ShareRows() const { return FShareRows; }
    void SetShareRows(bool v) { FShareRows = v; }

    TOvdaColumnasList* ColumnasList() const { return FColumnasList; }
    // Not owned.
    void SetColumnasList(TOvdaColumnasList* list);
    // Owned by the server from now on.
    void SetColumnasList(std::unique_ptr<TOvdaColumnasList> list);

    // Loads ds (nullptr or the server itself: the rows already held) and builds
    // binding, index and sums; a filter given here is on before they are built.
    void LoadDataset(TClientDataSet* ds, const std::string& filter = {});

    // An index out of range raises EDatabaseError naming it and the count.
    int ActiveColumnsCount() const { return static_cast<int>(FActiveColumns.size()); }
    TOvdaColumnasItem* ActiveColumns(int i) const {
        if (static_cast<size_t>(i) >= FActiveColumns.size())
            IndexError("Active column", i, ActiveColumnsCount());
        return FActiveColumns[static_cast<size_t>(i)];
    }
    int GroupingColumnsCount() const { return static_cast<int>(FGroupingColumns.size()); }
    TOvdaColumnasItem* GroupingColumns(int i) const {
        if (static_cast<size_t>(i) >= FGroupingColumns.size())
            IndexError("Grouping column", i, GroupingColumnsCount());
        return FGroupingColumns[static_cast<size_t>(i)];
    }

    TOvdaColumnasItem* ColumnByName(const std::string& colName) const;
    TOvdaColumnasItem* ColumnByFieldName(const std::string& colName) const;
    // The field of grouping column i; the dataset's error when it lacks it.
    TField& GetGroupingField(int i) const;

    // fieldName + "_" + level / "Group_" + group + "_" + level, or nullptr.
    TAggregate* GetAggregates(const std::string& fieldName, int level) const;
    TAggregate* GetGroupAggregates(const std::string& group, int level) const;
    // Value of a total or candidacy group for the current row's group; NaN when
    // it does not exist or is empty (a total is empty when all its members are).
    double GroupAggregateValue(const std::string& group, int level) const;

    // Inline, as the table reads a value per cell: once the columns are
    // indexed, a read adds to a read through the aggregate itself only the
    // look-up of the column's index and two generation checks.
    double GetColumnAbsoluteValue(const TOvdaColumnasItem& col, int level) const {
        const TAggregate* a = ColumnAggregate(col, level);
        if (!a) return std::numeric_limits<double>::quiet_NaN();
        const TValue v = a->Value();
        return v.IsNull() ? std::numeric_limits<double>::quiet_NaN() : v.AsFloat();
    }
    double GetColumnAbsoluteValue(const TOvdaColumnasItem& col, TSourceLevel level) const {
        return GetColumnAbsoluteValue(col, SourceLevelToInteger(level));
    }
    double GetColumnRelativeValue(TOvdaColumnasItem& col, int level);
    double GetColumnRelativeValue(TOvdaColumnasItem& col, TSourceLevel level) {
        return GetColumnRelativeValue(col, SourceLevelToInteger(level));
    }
    // Mappable active columns with a value, each common candidacy once (as its group).
    std::vector<TOvdaColumnasItem*> GetValidCurrentColumns(TSourceLevel aLevel) const {
        return GetValidCurrentColumns(SourceLevelToInteger(aLevel));
    }
    std::vector<TOvdaColumnasItem*> GetValidCurrentColumns(int level) const;
    // Most votes; a tie keeps the earlier column. Raises when none contends.
    TOvdaColumnasItem* GetColumnaGanadora(TSourceLevel aLevel) const {
        return GetColumnaGanadora(SourceLevelToInteger(aLevel));
    }
    TOvdaColumnasItem* GetColumnaGanadora(int level) const;

    TSourceLevel IntegerToSourceLevel(int aLevel) const;
    int SourceLevelToInteger(TSourceLevel aLevel) const;
    static TSourceLevel StringToLevel(const std::string& str) { return ::StringToLevel(str); }
    // "" for a level without a field of its own (and for a value beyond the levels).
    static std::string GetFieldNameBySourceLevel(TSourceLevel level) {
        return level < SourceLevelCount ? std::string(SourceLevelFieldNames[level]) : "";
    }
    TField* FieldBySourceLevel(TSourceLevel level) const;

    void SetResultadosGroup(const std::string& group);
    bool IsInSameGroup(const std::string& group) const;
    bool IsInSameGroup(const TOvdaResultadosServer& aServer) const;

    static std::string CveCasillaAsString(uint16_t cveCasilla, bool compact) {
        return ::CveCasillaAsString(cveCasilla, compact);
    }
    static std::string CveCasillaAsStringLong(uint16_t cveCasilla) {
        return ::CveCasillaAsStringLong(cveCasilla);
    }
    static std::string CveCasillaAsStringShort(uint16_t cveCasilla) {
        return ::CveCasillaAsStringShort(cveCasilla);
    }

private:
    friend class TOvdaColumnasList;
    friend class TOvdaColumnReader;
    bool FLoading = false;
    TClientDataSet* FSourceDataSet = nullptr;
    std::vector<TOvdaColumnasItem*> FActiveColumns;
    std::vector<TOvdaColumnasItem*> FGroupingColumns;
    TOvdaColumnasList* FColumnasList = nullptr;
    std::unique_ptr<TOvdaColumnasList> FOwnedList;
    // Grouping level of slEstatal ... slCasilla; -1 when the dataset lacks it.
    std::array<int, SourceLevelCount - 1> FLevels{};
    std::bitset<256> FResultGroup;
    bool FShareRows = true;
    bool FIsClone = false;

    // The aggregate of every column of the list at every level, looked up by
    // name once: the table reads a value per cell. Column i of the list (its
    // CollectionIndex) is FColumnItems[i]; its aggregates are
    // FColumnAggregates[i * FColumnLevels .. + FColumnLevels). Built for the
    // aggregate list's generation FIndexedGeneration (0: not built) and the
    // descriptors' FColumnsGeneration.
    mutable std::vector<const TOvdaColumnasItem*> FColumnItems;
    mutable std::vector<TAggregate*> FColumnAggregates;
    mutable size_t FColumnLevels = 0;
    mutable uint64_t FIndexedGeneration = 0;
    mutable uint64_t FColumnsGeneration = 0;

    void CopyDataset(TClientDataSet& ds);
    void BindColumns();
    void CheckKeyOrder() const;
    void BuildIndexAndAggregates();
    void UnbindFields();
    void EnsureColumnIndex() const;
    void IndexColumns() const;
    // The aggregate that holds col's value at level; nullptr when none does.
    // The index answers inline while it is current; the rest goes the long way.
    const TAggregate* ColumnAggregate(const TOvdaColumnasItem& col, int level) const {
        const auto i = static_cast<size_t>(col.CollectionIndex());
        const auto l = static_cast<size_t>(level); // a negative level is past every one
        if (FIndexedGeneration == AggregateListGeneration() && FColumnasList &&
            FColumnasList->OvdaColumnas().Generation() == FColumnsGeneration && l < FColumnLevels &&
            i < FColumnItems.size() && FColumnItems[i] == &col)
            return FColumnAggregates[i * FColumnLevels + l];
        return ColumnAggregateByName(col, level);
    }
    const TAggregate* ColumnAggregateByName(const TOvdaColumnasItem& col, int level) const;
    void ColumnasListDestroyed(TOvdaColumnasList* list);
};

// Reads the values of a fixed list of columns by their place in it, as a table
// reads cell after cell: each column's aggregates at every level are looked up
// by name once, and again only after the server's aggregates or its
// descriptors changed. A read adds to a read through the aggregate itself one
// comparison of those generations.
class TOvdaColumnReader {
public:
    // Neither the server nor the descriptors are owned; they must outlive the
    // reader's reads, or be given again.
    void SetColumns(const TOvdaResultadosServer* server,
                    std::vector<const TOvdaColumnasItem*> columns);
    // Column's absolute value for the server's current row at level; NaN when
    // it has none (as GetColumnAbsoluteValue), and for a null column. A
    // descriptor of another list is looked up by its field's name.
    double Value(size_t column, int level) const {
        if (!Fresh()) Refresh();
        const auto l = static_cast<size_t>(level); // a negative level is past every one
        if (column >= FColumns.size() || !FColumns[column])
            return std::numeric_limits<double>::quiet_NaN();
        if (l >= FLevels) return FServer->GetColumnAbsoluteValue(*FColumns[column], level);
        const TAggregate* a = FRow[column * FLevels + l];
        if (!a) return std::numeric_limits<double>::quiet_NaN();
        const TValue v = a->Value();
        return v.IsNull() ? std::numeric_limits<double>::quiet_NaN() : v.AsFloat();
    }

private:
    const TOvdaResultadosServer* FServer = nullptr;
    std::vector<const TOvdaColumnasItem*> FColumns;
    // FRow[column * FLevels + level], for the generations below.
    mutable std::vector<const TAggregate*> FRow;
    mutable size_t FLevels = 0;
    mutable uint64_t FAggregates = 0; // the server's aggregate list generation; 0: not read
    mutable const TOvdaColumnasList* FList = nullptr;
    mutable uint64_t FListGeneration = 0;

    bool Fresh() const {
        return FServer && FAggregates == FServer->AggregateListGeneration() &&
               FList == FServer->ColumnasList() &&
               (!FList || FList->OvdaColumnas().Generation() == FListGeneration);
    }
    void Refresh() const;
};
