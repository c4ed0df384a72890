// The dataset engine: cursors over a shared store, indexes, maintained
// aggregates, filters, editing and the field accessors.
#include "storage/DataSet.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>

namespace {

using F = TFieldType;

// One row's key fields A, B and C plus the optional values V and W. An empty optional stays null,
// because AddRow never assigns it.
struct TRowABC {
    int A, B, C;
    std::optional<int> V, W;
};

// Appends and posts one row. A null V or W is made by leaving the field unassigned after Append
// rather than by writing a null.
void AddRow(TClientDataSet& ds, const TRowABC& r) {
    ds.Append();
    ds.FieldByName("A").SetAsInteger(r.A);
    ds.FieldByName("B").SetAsInteger(r.B);
    ds.FieldByName("C").SetAsInteger(r.C);
    if (r.V) ds.FieldByName("V").SetAsInteger(*r.V);
    if (r.W) ds.FieldByName("W").SetAsInteger(*r.W);
    ds.Post();
}

// Builds the shared fixture: five integer columns and six rows added in store order. The dataset
// then gets a primary index on A;B;C and a set of aggregates at grouping levels 0 to 3 over that
// index. Every aggregate here is tied to MainIndex, so its values depend on that index staying
// current.
void MakeABC(TClientDataSet& ds) {
    for (const char* n : {"A", "B", "C", "V", "W"})
        ds.AddFieldDef(n, F::ftInteger);
    ds.CreateDataSet();
    // Keys out of order; (1,1,2) holds no V, (2,1,1) has one V null.
    for (const TRowABC& r :
         {TRowABC{2, 1, 1, {}, {}}, TRowABC{1, 1, 2, {}, 2}, TRowABC{1, 1, 1, 10, 1},
          TRowABC{1, 2, 1, 5, {}}, TRowABC{2, 1, 1, 7, 3}, TRowABC{1, 1, 1, 1, 0}})
        AddRow(ds, r);
    // The trailing semicolon in the field list is accepted. The last argument is 3, and the
    // aggregates below use levels 0 through 3 on this index.
    ds.AddIndex("MainIndex", "A;B;C;", ixPrimary, "", "", 3);
    ds.SetIndexName("MainIndex");
    // Level l groups rows by their first l index fields. Level 0 is one group over every row, and
    // level 3 groups by the full key.
    for (int l = 0; l <= 3; ++l) {
        ds.AddAggregate("V_" + std::to_string(l), "Sum(V)", "MainIndex", l);
        ds.AddAggregate("Group_T_" + std::to_string(l), "Count(*)-Count(*)+Sum(V) + Sum(W)",
                        "MainIndex", l);
    }
    // Count(*)-Count(*) cancels: present only where V is; once more Count(*) keeps it present.
    ds.AddAggregate("VOnly_3", "Count(*)-Count(*)+Sum(V)", "MainIndex", 3);
    // In group (1,1,2), V is null and the count is 1, so this comes to 1 + null - 1 + 1 = 1. The
    // Count(*) terms keep the group present even without a V.
    ds.AddAggregate("VN_3", "Count(*)+Sum(V)-Count(*)+Count(*)", "MainIndex", 3);
    ds.AddAggregate("N_1", "Count(*)", "MainIndex", 1);
    ds.AddAggregate("VW_2", "Sum(V+W)", "MainIndex", 2);
    ds.AddAggregate("Max_1", "Max(V)", "MainIndex", 1);
    // Adding 0 makes this an expression over an aggregate instead of a bare Min, yet it still
    // gives the overall minimum of 1.
    ds.AddAggregate("Min_0", "Min(V) + 0", "MainIndex", 0);
    ds.AddAggregate("Avg_2", "Avg(V)", "MainIndex", 2);
}

// The aggregate at every position, NaN for an empty value.
std::vector<double> Walk(TClientDataSet& ds, const std::string& aggregate) {
    // Walks the cursor from First to Eof and reads the aggregate on each row, so every visible row
    // gives one entry in cursor order.
    std::vector<double> out;
    // The pointer is not checked. A name unknown to the dataset would make the loop dereference
    // whatever FindAggregate returns.
    TAggregate* a = ds.FindAggregate(aggregate);
    for (ds.First(); !ds.Eof(); ds.Next()) {
        TValue v = a->Value();
        out.push_back(v.IsNull() ? NAN : v.AsFloat());
    }
    return out;
}

// NaN never compares equal to itself, so an expected NaN is checked with isnan. Reported positions
// are 1-based to match RecNo.
void ExpectValues(const std::vector<double>& got, const std::vector<double>& want) {
    // A size mismatch stops the check here, so the index loop below never reads past the end of
    // either vector.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << "position " << i + 1;
        else
            EXPECT_EQ(got[i], want[i]) << "position " << i + 1;
    }
}

} // namespace

TEST(DataSetAggregates, GroupedSumsMatchHandWorkedValuesAndFollowChanges) {
    TClientDataSet ds;
    MakeABC(ds);
    // Index order: (1,1,1)x2, (1,1,2), (1,2,1), (2,1,1)x2.
    ExpectValues(Walk(ds, "V_0"), {23, 23, 23, 23, 23, 23});
    // The lowercase "v_1" still finds "V_1", so aggregate lookup by name ignores case. A=1 gives
    // 10+5+1 = 16 and A=2 gives 7.
    ExpectValues(Walk(ds, "v_1"), {16, 16, 16, 16, 7, 7});
    ExpectValues(Walk(ds, "V_2"), {11, 11, 11, 5, 7, 7});
    // Group (1,1,2) has no V at all, so its sum is null (NaN here). It is not 0.
    ExpectValues(Walk(ds, "V_3"), {11, 11, NAN, 5, 7, 7});
    // Count(*)-Count(*) cancels, and a null sum counts as 0 when the other sum is present. (1,1,1)
    // gives 11+1 = 12, (1,1,2) gives null + 2 = 2, (1,2,1) gives 5 + null = 5 and (2,1,1) gives
    // 7+3 = 10.
    ExpectValues(Walk(ds, "Group_T_3"), {12, 12, 2, 5, 10, 10});
    ExpectValues(Walk(ds, "VOnly_3"), {11, 11, NAN, 5, 7, 7});
    ExpectValues(Walk(ds, "VN_3"), {13, 13, 1, 6, 9, 9});
    ExpectValues(Walk(ds, "N_1"), {4, 4, 4, 4, 2, 2});
    // Each row's V+W counts if either side is present. (1,1) gives (10+1) + (1+0) + (null+2) = 14.
    // For (2,1), the row with both null adds nothing and 7+3 gives 10.
    ExpectValues(Walk(ds, "VW_2"), {14, 14, 14, 5, 10, 10});
    ExpectValues(Walk(ds, "Max_1"), {10, 10, 10, 10, 7, 7});
    ExpectValues(Walk(ds, "Min_0"), {1, 1, 1, 1, 1, 1});
    // Avg skips nulls: (1,1) averages 10 and 1 to get 5.5. Only V is averaged, so the W values do
    // not enter.
    ExpectValues(Walk(ds, "Avg_2"), {5.5, 5.5, 5.5, 5, 7, 7});

    // Adds a second (1,2,1) row with V=4, then gives the V-less (1,1,2) row V=3. Both the insert
    // and the edit must flow into the maintained sums.
    AddRow(ds, {1, 2, 1, 4, {}});
    ASSERT_TRUE(ds.Locate("A;B;C", {1, 1, 2}));
    ds.Edit();
    ds.FieldByName("V").SetAsInteger(3);
    ds.Post();
    // Now (1,1,1)x2, (1,1,2), (1,2,1)x2, (2,1,1)x2.
    ExpectValues(Walk(ds, "V_0"), {30, 30, 30, 30, 30, 30, 30});
    ExpectValues(Walk(ds, "V_1"), {23, 23, 23, 23, 23, 7, 7});
    ExpectValues(Walk(ds, "V_2"), {14, 14, 14, 9, 9, 7, 7});
    ExpectValues(Walk(ds, "V_3"), {11, 11, 3, 9, 9, 7, 7});
    ExpectValues(Walk(ds, "Group_T_3"), {12, 12, 5, 9, 9, 10, 10});

    // Inactive, or bound to an index that is not current: empty.
    ds.FindAggregate("V_0")->SetActive(false);
    // The inactive aggregate is read on a real row, so the null comes from deactivation and not
    // from an Eof cursor.
    ds.First();
    EXPECT_TRUE(ds.FindAggregate("V_0")->Value().IsNull());
    // Switching to an ad-hoc index on V leaves MainIndex no longer current, so V_1 also reads
    // null, even though it is still active.
    ds.SetIndexFieldNames("V");
    EXPECT_TRUE(ds.FindAggregate("V_1")->Value().IsNull());
}

TEST(DataSetAggregates, FilteredCursorSumsItsOwnRows) {
    TClientDataSet ds;
    MakeABC(ds);
    // The filter C = 1 hides only row (1,1,2). That row has no V, so the total stays 23 while the
    // visible row count drops to five.
    ds.SetFilter("C = 1");
    ds.SetFiltered(true);
    ExpectValues(Walk(ds, "V_0"), {23, 23, 23, 23, 23});
    ExpectValues(Walk(ds, "V_3"), {11, 11, 5, 7, 7});
}

namespace {
// What an aggregate should answer for one group, worked out row by row.
struct TGroupRows {
    // Column values of one group, in cursor order. std::nullopt stands for a null cell.
    std::vector<std::optional<double>> V, W, X, L;
};
using TReference = std::function<std::optional<double>(const TGroupRows&)>;

// A sum that stays empty unless at least one value is present. So an all-null or empty group gives
// nullopt, not 0.
std::optional<double> RefSum(const std::vector<std::optional<double>>& vals) {
    std::optional<double> s;
    for (const auto& v : vals)
        if (v) s = s.value_or(0) + *v;
    return s;
}
// Counts only present values. Unlike RefSum it always returns a number, 0 for an all-null group.
std::optional<double> RefCount(const std::vector<std::optional<double>>& vals) {
    return static_cast<double>(
        std::count_if(vals.begin(), vals.end(), [](auto& v) { return v.has_value(); }));
}
} // namespace

// Every kernel of the aggregate build (one column with or without nulls, a
// level of one row per group read straight from the column, integer fields
// joined by +, floats, 64-bit integers, counts, min/max, linear and other
// combinations) against sums worked out row by row, with and without repeated
// finest keys and deleted rows.
TEST(DataSetAggregates, KernelsAgreeWithRowByRowSums) {
    // Pairs each aggregate expression with a reference function that works out the expected value
    // from the group's raw rows.
    const std::vector<std::pair<std::string, TReference>> aggregates = {
        {"Sum(V)", [](const TGroupRows& g) { return RefSum(g.V); }},
        {"Sum(W)", [](const TGroupRows& g) { return RefSum(g.W); }},
        {"Sum(X)", [](const TGroupRows& g) { return RefSum(g.X); }},
        {"Sum(L)", [](const TGroupRows& g) { return RefSum(g.L); }},
        {"Count(*)", [](const TGroupRows& g) { return static_cast<double>(g.V.size()); }},
        {"Count(V)", [](const TGroupRows& g) { return RefCount(g.V); }},
        {"Avg(V)",
         [](const TGroupRows& g) -> std::optional<double> {
             // Avg is null when no V is present. Otherwise the count is at least 1, so the
             // division is never by zero.
             auto s = RefSum(g.V);
             return s ? std::optional<double>(*s / *RefCount(g.V)) : std::nullopt;
         }},
        {"Max(V)",
         [](const TGroupRows& g) {
             // -1e300 only seeds the first comparison. m stays empty when every V in the group is
             // null.
             std::optional<double> m;
             for (const auto& v : g.V)
                 if (v) m = std::max(m.value_or(-1e300), *v);
             return m;
         }},
        {"Sum(V+W)",
         [](const TGroupRows& g) {
             // Builds one value per row: null only when both V and W are null, otherwise the
             // absent side counts as 0. This matches how the dataset evaluates V+W.
             std::vector<std::optional<double>> rows;
             for (size_t i = 0; i < g.V.size(); ++i)
                 rows.push_back(g.V[i] || g.W[i]
                                    ? std::optional<double>(g.V[i].value_or(0) + g.W[i].value_or(0))
                                    : std::nullopt);
             return RefSum(rows);
         }},
        {"Count(*)-Count(*)+Sum(V)+Sum(X)",
         [](const TGroupRows& g) -> std::optional<double> {
             auto v = RefSum(g.V), x = RefSum(g.X);
             // The combined expression is null only when both sums are null. If one is present,
             // the other null sum counts as 0.
             if (!v && !x) return std::nullopt;
             return v.value_or(0) + x.value_or(0);
         }},
        {"Sum(W)*2 - Count(V)",
         [](const TGroupRows& g) -> std::optional<double> {
             // W is set on every generated row, so the null branch here is reached only by an
             // empty group.
             auto w = RefSum(g.W);
             return w ? std::optional<double>(*w * 2 - *RefCount(g.V)) : std::nullopt;
         }},
    };
    // UniqueFinest gives each row its own C and so its own full key. NullsInV leaves about a
    // quarter of V empty, and Deletions removes ten rows before the index is built.
    struct TCase {
        const char* Name;
        bool UniqueFinest, NullsInV, Deletions;
    };
    for (const TCase& tc : {TCase{"one row per finest group, nulls", true, true, false},
                            TCase{"one row per finest group, no nulls", true, false, true},
                            TCase{"repeated finest keys, nulls", false, true, true},
                            TCase{"repeated finest keys, no nulls", false, false, false}}) {
        SCOPED_TRACE(tc.Name);
        TClientDataSet ds;
        for (const char* n : {"A", "B", "C", "V"})
            ds.AddFieldDef(n, F::ftInteger);
        ds.AddFieldDef("W", F::ftSmallint);
        ds.AddFieldDef("X", F::ftFloat);
        ds.AddFieldDef("L", F::ftLargeint);
        ds.CreateDataSet();
        // A fixed seed and a linear congruential step make every run produce the same 120 rows.
        // Dropping the low 8 bits avoids the short cycles of the lowest bits.
        unsigned seed = 7;
        auto next = [&seed](unsigned m) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % m;
        };
        for (int i = 0; i < 120; ++i) {
            ds.Append();
            ds.FieldByName("A").SetAsInteger(next(3));
            ds.FieldByName("B").SetAsInteger(next(4));
            // 119 - i is distinct for each of the 120 rows, so every level-3 group holds exactly
            // one row.
            ds.FieldByName("C").SetAsInteger(tc.UniqueFinest ? 119 - i : next(3));
            if (!tc.NullsInV || next(4))
                ds.FieldByName("V").SetAsInteger(static_cast<int>(next(1000)) - 300);
            ds.FieldByName("W").SetAsInteger(next(50));
            // X is a multiple of 1/8, which a double holds exactly. Roughly one row in five leaves
            // X null.
            if (next(5)) ds.FieldByName("X").SetAsFloat(next(1000) / 8.0);
            // Values of 2^40 and more cannot fit in 32 bits, which forces the 64-bit integer path.
            ds.FieldByName("L").SetAsInteger((int64_t{1} << 40) + next(100));
            ds.Post();
        }
        if (tc.Deletions) {
            for (int i = 0; i < 10; ++i) {
                // The record number is drawn from the current count, which shrinks after each
                // delete. So it always lands on an existing row (1 to RecordCount).
                ds.SetRecNo(1 + static_cast<int>(next(static_cast<unsigned>(ds.RecordCount()))));
                ds.Delete();
            }
        }
        // The index and aggregates are added after the rows and deletions, so the aggregates are
        // built from a store that may already hold deleted rows.
        ds.AddIndex("MainIndex", "A;B;C", ixPrimary, "", "", 3);
        ds.SetIndexName("MainIndex");
        for (size_t i = 0; i < aggregates.size(); ++i)
            for (int l = 0; l <= 3; ++l)
                ds.AddAggregate(std::to_string(i) + "_" + std::to_string(l), aggregates[i].first,
                                "MainIndex", l);
        // Keys and values in index order.
        std::vector<std::array<int64_t, 3>> keys;
        TGroupRows all;
        // Reads any numeric field as double, keeping null as nullopt, so one column type serves V,
        // W, X and L.
        auto opt = [](TField& f) {
            return f.IsNull() ? std::nullopt : std::optional<double>(f.AsFloat());
        };
        // Keys and values are gathered in index order, which is the order the record numbers used
        // below refer to.
        for (ds.First(); !ds.Eof(); ds.Next()) {
            keys.push_back({ds.FieldByName("A").AsInteger(), ds.FieldByName("B").AsInteger(),
                            ds.FieldByName("C").AsInteger()});
            all.V.push_back(opt(ds.FieldByName("V")));
            all.W.push_back(opt(ds.FieldByName("W")));
            all.X.push_back(opt(ds.FieldByName("X")));
            all.L.push_back(opt(ds.FieldByName("L")));
        }
        // Brute force: for each position, the reference group is every row sharing the first l key
        // fields. With l = 0, std::equal compares empty ranges, so all rows match.
        for (int l = 0; l <= 3; ++l) {
            for (size_t p = 0; p < keys.size(); ++p) {
                TGroupRows g;
                for (size_t q = 0; q < keys.size(); ++q) {
                    if (!std::equal(keys[p].begin(), keys[p].begin() + l, keys[q].begin())) {
                        continue;
                    }
                    g.V.push_back(all.V[q]);
                    g.W.push_back(all.W[q]);
                    g.X.push_back(all.X[q]);
                    g.L.push_back(all.L[q]);
                }
                // RecNo is 1-based, so position p is record p+1. The aggregate is read with the
                // cursor on that row.
                ds.SetRecNo(static_cast<int>(p + 1));
                for (size_t i = 0; i < aggregates.size(); ++i) {
                    const TValue got =
                        ds.FindAggregate(std::to_string(i) + "_" + std::to_string(l))->Value();
                    const std::optional<double> want = aggregates[i].second(g);
                    SCOPED_TRACE(aggregates[i].first + " level " + std::to_string(l) +
                                 " position " + std::to_string(p + 1));
                    // Nullness must match exactly before values are compared. ASSERT stops this
                    // case at the first mismatch, so the trace is not flooded.
                    ASSERT_EQ(got.IsNull(), !want.has_value());
                    if (want) {
                        // The tolerance is relative for large sums and at least 1e-9 absolute,
                        // which allows for float summation order with X and with 2^40-sized L
                        // values.
                        EXPECT_NEAR(got.AsFloat(), *want, 1e-9 * std::max(1.0, std::abs(*want)));
                    }
                }
            }
        }
    }
}

TEST(DataSetCursor, SecondCursorSharesRowsButKeepsItsOwnSettings) {
    TClientDataSet a;
    MakeABC(a);
    a.SetFilter("A = 1");
    a.SetFiltered(true);
    TClientDataSet b;
    // With true, the clone shares a's store but starts without a's index and filter. So it sees
    // all six rows, positioned on the first stored row (2,1,1).
    b.CloneCursor(a, true);
    EXPECT_EQ(b.Store(), a.Store());
    EXPECT_EQ(b.IndexName(), "");
    EXPECT_FALSE(b.Filtered());
    EXPECT_EQ(b.RecordCount(), 6);
    EXPECT_EQ(b.FieldByName("A").AsInteger(), 2); // store order

    // Changes through one cursor show in the other; positions stay their own.
    a.Last();
    // Ordered by V, the null-V rows come before the rest, and the last row holds the largest V,
    // 10.
    b.SetIndexFieldNames("V");
    b.Last();
    EXPECT_EQ(b.FieldByName("V").AsInteger(), 10);
    // The row is added through a and is visible to b at once, yet b's current row does not move.
    AddRow(a, {1, 3, 3, 50, {}});
    EXPECT_EQ(b.RecordCount(), 7);
    EXPECT_EQ(b.FieldByName("V").AsInteger(), 10); // b still on its row
    b.Last();
    EXPECT_EQ(b.FieldByName("V").AsInteger(), 50);
    b.Edit();
    // The edit through b changes A to 2, which pushes the row out of a's filter A = 1. a then
    // counts 5 - 1 = 4 rows.
    b.FieldByName("A").SetAsInteger(2); // leaves a's filter
    b.Post();
    EXPECT_EQ(a.RecordCount(), 4);
    // a's total now covers only its four A=1 rows: 10 + 5 + 1 + null = 16. The V=50 row has left
    // the filter.
    EXPECT_EQ(a.FindAggregate("V_0")->Value().AsFloat(), 16);

    // Kept settings: index and filter come along.
    TClientDataSet c;
    // With false, the clone copies a's index and filter, so it counts the same four rows.
    c.CloneCursor(a, false);
    EXPECT_EQ(c.IndexName(), "MainIndex");
    EXPECT_EQ(c.RecordCount(), 4);
    // Deleting through the clone removes the row for all.
    c.First();
    c.Delete();
    EXPECT_EQ(a.RecordCount(), 3);
    // b has no filter and still sees every stored row, so it loses one as well: 7 - 1 = 6.
    EXPECT_EQ(b.RecordCount(), 6);
}

TEST(DataSetFilter, PollingStationRangeKeepsExactlyTheRowsInside) {
    TClientDataSet ds;
    ds.AddFieldDef("CveCasilla", F::ftInteger);
    ds.AddFieldDef("NOMBRE", F::ftString, 10);
    ds.CreateDataSet();
    // -1 stands for a row whose CveCasilla stays null. Since -1 % 2 is -1, which is truthy, that
    // row is named "Impar" along with 255, 257, 319 and 321.
    for (int v : {0, 100, 255, 256, 257, 300, 319, 320, 321, 1000, -1}) {
        ds.Append();
        // The field is looked up with different capitals here and in the filter below. Field names
        // are matched without regard to case.
        if (v >= 0) ds.FieldByName("CVECASILLA").SetAsInteger(v);
        ds.FieldByName("NOMBRE").SetAsString(v % 2 ? "Impar" : "par");
        ds.Post();
    }
    // The range is half-open, so 256 is kept and 320 is not. The null row fails both comparisons.
    ds.SetFilter("(CVECASILLA >= 256) AND (CVECASILLA < 320)");
    ds.SetFiltered(true);
    std::vector<int64_t> kept;
    for (ds.First(); !ds.Eof(); ds.Next())
        kept.push_back(ds.FieldByName("CveCasilla").AsInteger());
    EXPECT_EQ(kept, (std::vector<int64_t>{256, 257, 300, 319}));

    struct {
        const char* Filter;
        int Count;
    } cases[] = {{"NOT (cvecasilla < 320)", 3},
                 {"CveCasilla IS NULL OR NOMBRE = 'Impar'", 5},
                 {"nombre <> 'par' AND CVECASILLA > 300", 2},
                 {"CVECASILLA + 1 = 257", 1},
                 {"(CVECASILLA >= 256) AND (CVECASILLA < 320) OR CVECASILLA = 0", 5}};
    // Filtered stays true, so every SetFilter refilters at once and RecordCount counts only the
    // rows that pass.
    for (const auto& c : cases) {
        // NOT(< 320) keeps 320, 321 and 1000 but not the null row. Impar rows above 300 are 319
        // and 321, and 256 is the only value with +1 = 257.
        ds.SetFilter(c.Filter);
        EXPECT_EQ(ds.RecordCount(), c.Count) << c.Filter;
    }
    // The event filters too, with the dataset on the row under test.
    ds.SetFilter("");
    // The event runs once per row, with d on that row, and whatever it sets in accept decides
    // whether the row is kept. Only 319, 320, 321 and 1000 pass.
    ds.SetOnFilterRecord([](TClientDataSet& d, bool& accept) {
        accept = d.FieldByName("CveCasilla").AsInteger() > 300;
    });
    // The text filter was cleared first, so only the event decides here.
    EXPECT_EQ(ds.RecordCount(), 4);
    ds.SetFiltered(false);
    // Turning filtering off brings back all 11 rows even though the event is still set.
    EXPECT_EQ(ds.RecordCount(), 11);
}

// Whole columns read as AsInteger reads each record, in the cursor's order,
// for every kind of field, nulls included, under an index and a filter.
TEST(DataSetCursor, IntegersInRecordOrderReadAsTheFieldDoes) {
    // Six field types are read through AsInteger. Day and Text are left null on some rows so their
    // null reading is covered too.
    TClientDataSet ds;
    ds.AddFieldDef("K", F::ftSmallint);
    ds.AddFieldDef("Big", F::ftLargeint);
    ds.AddFieldDef("Real", F::ftFloat);
    ds.AddFieldDef("Text", F::ftString, 8);
    ds.AddFieldDef("Day", F::ftDate);
    ds.AddFieldDef("Flag", F::ftBoolean);
    ds.CreateDataSet();
    struct TRow {
        std::optional<int> K;
        int64_t Big;
        double Real;
        const char* Text;
        bool Flag;
    } rows[] = {{3, 5'000'000'000, 2.6, "12", true},
                {1, -7, -1.4, "", false},
                {{}, 0, 0.5, "-3", true},
                {2, 9, 7, "40", false}};
    for (const TRow& r : rows) {
        ds.Append();
        if (r.K) ds.FieldByName("K").SetAsInteger(*r.K);
        ds.FieldByName("Big").SetAsInteger(r.Big);
        ds.FieldByName("Real").SetAsFloat(r.Real);
        if (*r.Text) ds.FieldByName("Text").SetAsString(r.Text);
        if (r.Flag) ds.FieldByName("Day").SetAsFloat(45000.75);
        ds.FieldByName("Flag").SetAsBoolean(r.Flag);
        ds.Post();
    }
    // The index is on K and the filter drops the Big = 9 row. The remaining order is null K, then
    // 1, then 3.
    ds.AddIndex("ByK", "K", ixPrimary);
    ds.SetIndexName("ByK");
    ds.SetFilter("Big <> 9");
    ds.SetFiltered(true);
    for (int i = 0; i < ds.FieldCount(); ++i) {
        TField& f = ds.Fields(i);
        std::vector<int64_t> walked;
        for (ds.First(); !ds.Eof(); ds.Next())
            walked.push_back(f.AsInteger());
        // The bulk read must match a row-by-row walk for every field, conversions and nulls
        // included.
        EXPECT_EQ(ds.IntegersInRecordOrder(f), walked) << f.FieldName();
    }
    // The null K sorts first and reads as 0, giving {0, 1, 3}.
    EXPECT_EQ(ds.IntegersInRecordOrder(ds.FieldByName("K")), (std::vector<int64_t>{0, 1, 3}));
    TClientDataSet other;
    other.AddFieldDef("K", F::ftInteger);
    other.CreateDataSet();
    // The field belongs to another dataset, so IntegersInRecordOrder throws instead of reading it.
    EXPECT_THROW(ds.IntegersInRecordOrder(other.Fields(0)), EDatabaseError);
}

TEST(DataSetCursor, NavigationLocateBookmarksAndIndexes) {
    TClientDataSet ds;
    ds.AddFieldDef("Anio", F::ftInteger);
    ds.AddFieldDef("Prec", F::ftInteger);
    ds.AddFieldDef("Nombre", F::ftString, 20);
    ds.CreateDataSet();
    struct {
        int Anio, Prec;
        const char* Nombre;
    } rows[] = {{1991, 1, "beta"},
                {1994, 2, "Álamo"},
                {1991, 2, "alfa"},
                {1994, 1, "Beta"},
                {2000, 1, "gama"}};
    for (const auto& r : rows) {
        ds.Append();
        ds.FieldByName("Anio").SetAsInteger(r.Anio);
        ds.FieldByName("Prec").SetAsInteger(r.Prec);
        ds.FieldByName("Nombre").SetAsString(r.Nombre);
        ds.Post();
    }
    // Anio is listed as descending and Prec stays ascending. The result is 2000, then 1994 with
    // Prec 1 before 2, then 1991 likewise.
    ds.AddIndex("BackwardsIndex", "Anio;Prec", ixPrimary | ixUnique, "Anio");
    ds.AddIndex("ByName", "Nombre", ixCaseInsensitive);
    ds.SetIndexName("BackwardsIndex");
    std::vector<std::string> order;
    for (ds.First(); !ds.Eof(); ds.Next())
        order.push_back(ds.FieldByName("Nombre").AsString());
    EXPECT_EQ(order, (std::vector<std::string>{"gama", "Beta", "Álamo", "beta", "alfa"}));
    // After Next runs past the last row, Eof is true and RecNo stays on the last record, 5.
    EXPECT_EQ(ds.RecNo(), 5);
    ds.Next();
    EXPECT_TRUE(ds.Eof());
    ds.SetRecNo(2);
    EXPECT_EQ(ds.FieldByName("Nombre").AsString(), "Beta");
    // The bookmark marks "Beta", so GotoBookmark can return there after later Locate calls move
    // the cursor.
    TBookmark bm = ds.GetBookmark();
    ds.Prior();
    EXPECT_EQ(ds.RecNo(), 1);
    ds.Prior();
    // Prior on the first row sets Bof and keeps the cursor on that row.
    EXPECT_TRUE(ds.Bof());

    // Locate: index-leading keys (binary search), other fields, text options.
    EXPECT_TRUE(ds.Locate("Anio;Prec", {1991, 2}));
    EXPECT_EQ(ds.FieldByName("Nombre").AsString(), "alfa");
    EXPECT_FALSE(ds.Locate("Anio;Prec", {1991, 3}));
    // A match on the leading index field alone lands on the first such row in index order, 1994/1,
    // which is record 2.
    EXPECT_TRUE(ds.Locate("Anio", 1994));
    EXPECT_EQ(ds.RecNo(), 2);
    // The match is exact and case-sensitive by default, so "ALAMO" misses "Álamo". With
    // loCaseInsensitive, "ÁLAMO" matches, since only the ASCII letters differ.
    EXPECT_FALSE(ds.Locate("Nombre", "ALAMO"));
    EXPECT_TRUE(ds.Locate("Nombre", "ÁLAMO", loCaseInsensitive));
    // Partial keys match on a prefix, and the field name itself is given in lowercase. "ga" finds
    // "gama", the first row under this index.
    EXPECT_TRUE(ds.Locate("nombre", "ga", loPartialKey));
    EXPECT_EQ(ds.RecNo(), 1);
    ds.GotoBookmark(bm);
    EXPECT_EQ(ds.FieldByName("Nombre").AsString(), "Beta");

    // Case-insensitive index, stable among equal keys (beta before Beta as stored).
    ds.SetIndexName("ByName");
    // Under the case-insensitive index, "beta" and "Beta" are equal keys and keep their store
    // order. "Álamo" sorts after all the ASCII names.
    order.clear();
    for (ds.First(); !ds.Eof(); ds.Next())
        order.push_back(ds.FieldByName("Nombre").AsString());
    EXPECT_EQ(order, (std::vector<std::string>{"alfa", "beta", "Beta", "gama", "Álamo"}));
    EXPECT_EQ(ds.FieldByName("Nombre").AsString(), "Álamo"); // cursor ended on the last row

    // The primary index refuses a second row with the same key.
    ds.SetIndexName("BackwardsIndex");
    // The key 1991/1 already exists. Because the index is ixUnique, Post throws and the insert
    // remains open until Cancel discards it.
    ds.Append();
    ds.FieldByName("Anio").SetAsInteger(1991);
    ds.FieldByName("Prec").SetAsInteger(1);
    EXPECT_THROW(ds.Post(), EDatabaseError);
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 5);
    EXPECT_THROW(ds.SetIndexName("Missing"), EDatabaseError);
    EXPECT_THROW(ds.FieldByName("Missing"), EDatabaseError);

    // The calls nest as a counter: controls stay disabled until every DisableControls has been
    // matched by an EnableControls.
    ds.DisableControls();
    ds.DisableControls();
    ds.EnableControls();
    EXPECT_TRUE(ds.ControlsDisabled());
    ds.EnableControls();
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST(DataSetEditing, PostCancelDeleteAndEmpty) {
    TClientDataSet ds;
    ds.AddFieldDef("ID", F::ftAutoInc);
    // The fourth argument marks N as required. As a smallint it also rejects 40000, which is above
    // the 16-bit maximum of 32767.
    ds.AddFieldDef("N", F::ftSmallint, 0, true);
    ds.CreateDataSet();
    ds.Append();
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    EXPECT_THROW(ds.Post(), EDatabaseError); // N is required
    EXPECT_THROW(ds.FieldByName("N").SetAsInteger(40000), EDatabaseError);
    // Text is converted to the integer type, so the string "12" posts as 12.
    ds.FieldByName("N").SetAsString("12");
    ds.Post();
    ds.Append();
    ds.FieldByName("N").SetAsInteger(13);
    ds.Post();
    // The auto-increment field numbers rows from 1, so the second posted row gets ID 2.
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 2);
    EXPECT_EQ(ds.ChangeCount(), 2);
    ds.Edit();
    ds.FieldByName("N").SetAsInteger(99);
    // Cancel throws away the unposted 99 and restores the posted 13.
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("N").AsInteger(), 13);
    EXPECT_THROW(ds.FieldByName("N").SetAsInteger(5), EDatabaseError); // not editing
    ds.First();
    // Deleting the first row (N=12) moves the cursor onto the next row, N=13. The delete is also
    // logged, which brings the change count to 3.
    ds.Delete();
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("N").AsInteger(), 13);
    ds.SetLogChanges(false);
    // With logging off, emptying the dataset adds nothing to the change log. So ChangeCount stays
    // at the two inserts plus one delete.
    ds.EmptyDataSet();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Eof() && ds.Bof());
    EXPECT_TRUE(ds.FieldByName("N").IsNull());
    EXPECT_EQ(ds.ChangeCount(), 3);

    // Close keeps the rows and the field objects; open comes back to them.
    TField* n = &ds.FieldByName("N");
    ds.Append();
    n->SetAsInteger(7);
    ds.Post();
    // A closed dataset refuses navigation but keeps its rows. Open shows the posted 7 again
    // through the same TField object.
    ds.Close();
    EXPECT_THROW(ds.First(), EDatabaseError);
    ds.Open();
    EXPECT_EQ(&ds.FieldByName("N"), n);
    EXPECT_EQ(n->AsInteger(), 7);
    // Data given back keeps the field objects when the structure is the same.
    ds.SetData(ds.Data(dfXML));
    // Reloading from an XML packet with the same structure keeps the existing field objects, so
    // pointers held to them stay valid.
    EXPECT_EQ(&ds.FieldByName("N"), n);
}

TEST(DataSetFields, TextHooksLabelsAndBlobStreams) {
    TClientDataSet ds;
    ds.AddFieldDef("Seccion", F::ftInteger);
    ds.AddFieldDef("Shapes", F::ftBlob);
    ds.AddFieldDef("Fecha", F::ftDateTime);
    ds.CreateDataSet();
    // The upper-case lookup finds "Seccion", and DisplayLabel defaults to the field name until it
    // is set.
    TField& sec = ds.FieldByName("SECCION");
    EXPECT_EQ(sec.DisplayLabel(), "Seccion");
    sec.SetDisplayLabel("Sección");
    sec.SetVisible(false);
    EXPECT_EQ(sec.DisplayLabel(), "Sección");
    // Runs for both display and edit text, but only display text is rewritten. A value of -1 gets
    // a fixed label, and any other value gets a prefix.
    sec.OnGetText = [](TField& f, std::string& text, bool display) {
        if (display) text = f.AsInteger() == -1 ? "Circunscripción uninominal" : "Sección " + text;
    };
    // The hook replaces the normal parsing, so SetText("4") stores 4 × 10 = 40.
    sec.OnSetText = [](TField& f, const std::string& text) {
        f.SetAsInteger(std::stoi(text) * 10);
    };

    ds.Append();
    sec.SetText("4");
    {
        // The write stream is scoped, which ends it before Post. It writes a 4-byte integer and a
        // 2-byte word, 6 bytes in all.
        auto out = ds.FieldByName("Shapes").CreateBlobStream(TBlobStreamMode::bmWrite);
        out->WriteInteger(0x01020304);
        out->WriteWord(7);
    }
    ds.FieldByName("Fecha").SetAsDateTime(45306.5); // 2024-01-15 12:00
    ds.Post();
    EXPECT_EQ(sec.AsInteger(), 40);
    EXPECT_EQ(sec.DisplayText(), "Sección 40");
    EXPECT_EQ(sec.Text(), "40");
    EXPECT_EQ(ds.FieldByName("Fecha").AsString(), "2024-01-15 12:00:00");
    EXPECT_DOUBLE_EQ(ds.FieldByName("Fecha").AsDateTime(), 45306.5);
    auto in = ds.FieldByName("Shapes").CreateBlobStream(TBlobStreamMode::bmRead);
    EXPECT_EQ(in->Size(), 6);
    EXPECT_EQ(in->ReadInteger(), 0x01020304);
    // After Post the record is no longer being edited, so opening a write stream throws, just as a
    // plain set would.
    EXPECT_THROW(ds.FieldByName("Shapes").CreateBlobStream(TBlobStreamMode::bmWrite),
                 EDatabaseError);

    // Value assignment between fields of two datasets (the copying load).
    TClientDataSet copy;
    copy.AddFieldDef("Seccion", F::ftInteger);
    copy.AddFieldDef("Fecha", F::ftDateTime);
    copy.CreateDataSet();
    copy.Append();
    // Values are copied through SetValue, so the date-time keeps its value across the two
    // datasets.
    copy.FieldByName("Seccion").SetValue(sec.Value());
    copy.FieldByName("Fecha").SetValue(ds.FieldByName("Fecha").Value());
    copy.Post();
    EXPECT_EQ(copy.FieldByName("Fecha").AsString(), "2024-01-15 12:00:00");
}

// Each case's message must contain the given text. A case that parses without error is reported as
// a failure.
TEST(Expressions, FaultsAreReportedWithTheirPlace) {
    struct {
        const char* Text;
        TExpression::TMode Mode;
        const char* Message;
    } cases[] = {
        {"(A >= 1", TExpression::emFilter, "')' expected"},
        {"A >", TExpression::emFilter, "unexpected end"},
        {"A = 'x", TExpression::emFilter, "unterminated string"},
        {"Sum(A)", TExpression::emFilter, "aggregate 'Sum' not allowed"},
        {"Count(*) + PAN", TExpression::emAggregate, "field 'PAN' outside an aggregate"},
        {"Sum(Sum(A))", TExpression::emAggregate, "not allowed"},
        {"Median(A)", TExpression::emAggregate, "unknown function"},
        {"A # 2", TExpression::emFilter, "unexpected character '#'"},
    };
    for (const auto& c : cases) {
        try {
            TExpression e(c.Text, c.Mode);
            ADD_FAILURE() << c.Text << ": no error";
        } catch (const EExpressionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
    // 5000 nested parentheses and a 5001-term sum are both rejected with an expression error
    // rather than being parsed.
    std::string deep(5000, '(');
    EXPECT_THROW(TExpression(deep + "1", TExpression::emFilter), EExpressionError);
    std::string longSum = "A";
    for (int i = 0; i < 5000; ++i)
        longSum += "+A";
    EXPECT_THROW(TExpression(longSum, TExpression::emFilter), EExpressionError);

    // Unknown fields are caught where the filter meets the dataset.
    TClientDataSet ds;
    ds.AddFieldDef("A", F::ftInteger);
    ds.CreateDataSet();
    // Expressions are parsed without knowledge of the fields, so the unknown field B is caught
    // only when the filter or aggregate is bound to this dataset.
    EXPECT_THROW(ds.SetFilter("B = 1"), EExpressionError);
    EXPECT_THROW(ds.AddAggregate("x", "Sum(B)", "", 0), EExpressionError);
}

// A derived dataset (the persistent and shape-layer datasets) must see every
// activation, whichever way the data arrives.
TEST(DataSetEditing, DerivedDataSetSeesEveryActivation) {
    // The override counts only real state changes, so a redundant SetActive call adds nothing.
    struct TCounting : TClientDataSet {
        int Opened = 0, Closed = 0;
        void SetActive(bool value) override {
            if (value != Active()) ++(value ? Opened : Closed);
            TClientDataSet::SetActive(value);
        }
    } ds;
    ds.AddFieldDef("A", F::ftInteger);
    ds.CreateDataSet();
    std::string packet = ds.Data(dfBinary);
    ds.SetData(packet);
    TClientDataSet other;
    other.SetData(packet);
    ds.CloneCursor(other, true);
    ds.Close();
    ds.Open();
    // CreateDataSet opens once. SetData and CloneCursor on an open dataset each close and reopen,
    // then Close and Open follow, for a total of 4 opens and 3 closes.
    EXPECT_EQ(ds.Opened, 4);
    EXPECT_EQ(ds.Closed, 3);
}

// The expressions that seed the expression fuzz target, each tried as a filter
// and as an aggregate: the index holds what each use gives.
TEST(DataSetCorpus, Expressions) {
    TClientDataSet ds;
    for (const char* name : {"A", "PAN", "PRI", "CVECASILLA"})
        ds.AddFieldDef(name, TFieldType::ftInteger);
    ds.AddFieldDef("NOMBRE", TFieldType::ftString, 10);
    ds.CreateDataSet();
    // A cycles through 0, 1 and 2, so the level-1 index groups rows in pairs. NOMBRE alternates
    // with a value that holds a quote.
    for (int i = 0; i < 6; ++i) {
        ds.Append();
        ds.FieldByName("A").SetAsInteger(i % 3);
        ds.FieldByName("PAN").SetAsInteger(10 * i);
        ds.FieldByName("PRI").SetAsInteger(7);
        ds.FieldByName("CVECASILLA").SetAsInteger(64 * i);
        ds.FieldByName("NOMBRE").SetAsString(i % 2 ? "x'y" : "z");
        ds.Post();
    }
    ds.AddIndex("I", "A", 0, "", "", 1);
    ds.SetIndexName("I");
    ReplayCorpus("fuzz_expression", [&](const std::string& text) {
        std::string rows;
        // An empty result from ErrorOf is taken as success, and the row count is reported instead.
        std::string filter = ErrorOf([&] {
            ds.SetFilter(text);
            ds.SetFiltered(true);
            rows = std::to_string(ds.RecordCount()) + " rows";
        });
        // Filter and aggregates are reset after each entry, so the next expression starts from an
        // unfiltered dataset with no aggregates.
        ds.SetFiltered(false);
        ds.SetFilter("");
        std::string value;
        std::string aggregate = ErrorOf([&] {
            TAggregate& a = ds.AddAggregate("x", text, "I", 0);
            ds.First();
            value = a.Value().IsNull() ? "null" : a.Value().AsString();
        });
        ds.ClearAggregates();
        return "filter: " + (filter.empty() ? rows : filter) +
               "; aggregate: " + (aggregate.empty() ? value : aggregate);
    });
}

// Integer fields of 32 bits or fewer are kept in half the memory; a value
// that does not fit (a damaged or foreign file) widens the column, losing nothing.
TEST(RowStore, NarrowColumnsWidenForAValueThatDoesNotFit) {
    // Integer and Smallint columns start narrow, while Largeint does not.
    std::vector<TFieldDef> defs(3);
    defs[0].Name = "I";
    defs[0].DataType = F::ftInteger;
    defs[1].Name = "S";
    defs[1].DataType = F::ftSmallint;
    defs[2].Name = "L";
    defs[2].DataType = F::ftLargeint;
    TRowStore st(defs);
    EXPECT_TRUE(st.Column(0).Narrow);
    EXPECT_TRUE(st.Column(1).Narrow);
    EXPECT_FALSE(st.Column(2).Narrow);
    for (int i = 0; i < 40; ++i) {
        const int32_t r = st.AppendRow();
        st.SetInt(0, r, i - 20);
        // INT32_MIN + i still fits in 32 bits, so the smallint column keeps these values without
        // widening.
        st.SetInt(1, r, INT32_MIN + i);
    }
    // 5 × 2^33 needs more than 32 bits, so this one write widens column 0. Row 39 then still reads
    // 39 - 20 = 19.
    st.SetInt(0, 7, int64_t{5} << 33);
    EXPECT_FALSE(st.Column(0).Narrow);
    EXPECT_EQ(st.Cell(0, 7).AsInteger(), int64_t{5} << 33);
    EXPECT_EQ(st.Cell(0, 39).AsInteger(), 19);
    EXPECT_EQ(st.Cell(1, 3).AsInteger(), INT32_MIN + 3);
    // L was never written on any row, so its cells stay null.
    EXPECT_TRUE(st.IsNull(2, 0));

    // Rows copied between a widened store and a narrow one keep their values.
    TRowStore other(st.Defs());
    // Copies row 7, holding the wide value, and row 39 into a fresh store whose column 0 is still
    // narrow, so that column must widen there as well.
    for (int32_t r : {7, 39}) {
        const int32_t d = other.AppendRow();
        other.CopyRow(st, r, d);
    }
    EXPECT_EQ(other.Cell(0, 0).AsInteger(), int64_t{5} << 33);
    EXPECT_EQ(other.Cell(0, 1).AsInteger(), 19);
}

// Null and deleted flags are bits: values across word boundaries, rows
// deleted on either side of one, and a store shrunk to its rows and grown again.
TEST(RowStore, FlagsHoldAcrossWordsShrinkingAndGrowth) {
    std::vector<TFieldDef> defs(1);
    defs[0].Name = "V";
    defs[0].DataType = F::ftInteger;
    TRowStore st(defs);
    st.Reserve(200);
    // Every third row, starting at 0, gets a value and the rest stay null. 130 rows fill two full
    // 64-bit words and spill into a third.
    for (int i = 0; i < 130; ++i) {
        const int32_t r = st.AppendRow();
        if (i % 3 == 0) st.SetInt(0, r, i);
    }
    // Rows 63 and 64 sit on either side of the first 64-bit word boundary.
    st.DeleteRow(63);
    st.DeleteRow(64);
    st.ShrinkToFit();
    const int32_t added = st.AppendRow(); // grows again past the shrunk end
    EXPECT_EQ(added, 130);
    EXPECT_TRUE(st.IsNull(0, added));
    st.SetInt(0, added, -1);
    for (int32_t r = 0; r < 130; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(st.IsDeleted(r), r == 63 || r == 64);
        // Row 63 (63 % 3 = 0) had a value but reads null once deleted.
        EXPECT_EQ(st.IsNull(0, r), r % 3 != 0 || r == 63);
    }
    EXPECT_EQ(st.Cell(0, added).AsInteger(), -1);
    // 131 rows less the 2 deleted give 129.
    EXPECT_EQ(st.LiveCount(), 129);

    TRowFlags flags;
    flags.Resize(70, false);
    flags.Set(64, true);
    // Shrinking to 66 keeps bit 64. Growing to 200 then sets the new bits 66 to 199, while 65
    // keeps its old clear value.
    flags.Resize(66, false); // shrinking keeps what is left
    flags.Resize(200, true); // the flags added are set, the old ones kept
    for (const auto& [n, any] :
         std::vector<std::pair<size_t, bool>>{{0, false}, {64, false}, {65, true}, {500, true}}) {
        // AnyBelow(n) asks whether any flag below index n is set. Bits 0 to 63 are clear, so 64
        // gives false, while 65 sees bit 64. A bound past the size, such as 500, still works.
        EXPECT_EQ(flags.AnyBelow(n), any) << n;
    }
    EXPECT_FALSE(flags[65]);
    EXPECT_TRUE(flags[66]);
    EXPECT_TRUE(flags[199]);
    flags.Set(64, false);
    // With bit 64 cleared, the lowest set bit is 66, so only a bound of 67 or more finds it.
    EXPECT_FALSE(flags.AnyBelow(66));
    EXPECT_TRUE(flags.AnyBelow(67));
}
