/*
 * Checks TOvdaResultadosServer, which opens a results dataset against a list of column descriptors
 * read from a test XML file. On opening it builds one index over the key fields and sums each vote
 * field and each total at every grouping level. It then answers absolute values, relative values,
 * contenders and winners for the current row's group. TServerFixture keeps one list, one source
 * and one server, and every test binds the list and the source before calling Open. MakeResults
 * builds integer rows in which an empty optional stays null, and ResultadosErrorOf turns a results
 * error into its message so expected failures compare as text.
 */
#include "results/ResultadosServer.h"
#include "TestSupport.h"
#include "results/ColumnasFile.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

using O = std::optional<int>;
// Relative values whose total is zero or absent are expected to be positive infinity, which keeps
// them apart from the NaN of a missing value.
constexpr double Inf = std::numeric_limits<double>::infinity();
// The message GetColumnaGanadora raises when no column has a vote at the asked level; the empty
// station, the flat file and a not-installed section all expect it.
const std::string kNoVotes = "Ninguna columna tiene votos en este nivel";

// The message of the results error an action raises, "" without one; any
// other error goes on to fail the test.
std::string ResultadosErrorOf(const std::function<void()>& action) {
    // Only EResultadosError is caught here, so a database error or a hook's Exception escapes and
    // gtest reports the test as failed.
    try {
        action();
    } catch (const EResultadosError& e) {
        return e.what();
    }
    return "";
}

// The fixture list: keys, ListaNominal, PAN, PRI, NA, CC_PAN_NA (members PAN,
// NA), NoReg, Nulos, VotosTotales (field VotTot), and the sum group of CC_PAN_NA.
std::unique_ptr<TOvdaColumnasList> FixtureList() {
    auto list = std::make_unique<TOvdaColumnasList>();
    // The descriptors are loaded before CreateCandComSumItems, which adds the sum group
    // SUMA_CC_PAN_NA that later tests look up by name. Each call builds a new list, so a test may
    // alter or drop its own list freely.
    LoadColumnasListFromFile(*list, VELAMAR_TEST_DATA "/columnas_prueba.xml");
    list->CreateCandComSumItems();
    return list;
}

// Unlike the builder in the regrouping tests, every field here is ftInteger. Values are placed by
// position, so each row follows the order of the field names.
void MakeResults(TClientDataSet& ds, const std::vector<std::string>& fields,
                 const std::vector<std::vector<O>>& rows) {
    for (const std::string& f : fields)
        ds.AddFieldDef(f, TFieldType::ftInteger);
    ds.CreateDataSet();
    for (const auto& r : rows) {
        ds.Append();
        for (size_t i = 0; i < r.size(); ++i)
            if (r[i]) ds.Fields(static_cast<int>(i)).SetAsInteger(*r[i]);
        ds.Post();
    }
}

// The key fields come first and in the list's order (Distrito, Municipio, Seccion, CveCasilla),
// which Open requires. The worked totals over all rows are PAN 270, PRI 310 and Nulos 10.
const std::vector<std::string> kSevenFields = {"Distrito", "Municipio", "Seccion", "CveCasilla",
                                               "PAN",      "PRI",       "Nulos"};
// Two districts; district 2 holds a station that was not installed (no votes).
const std::vector<std::vector<O>> kSevenRows = {
    {2, 5, 201, 0, 30, 60, 1},     {1, 1, 101, 1, 90, 80, 3}, {1, 1, 101, 0, 100, 120, 4},
    {2, 5, 202, 0, O{}, O{}, O{}}, {1, 2, 102, 0, 50, 50, 2},
};

// Members are built in declaration order and destroyed in reverse, so the server goes before the
// source and the list it points to.
struct TServerFixture : ::testing::Test {
    std::unique_ptr<TOvdaColumnasList> list = FixtureList();
    TClientDataSet source;
    TOvdaResultadosServer server;

    // The rows must exist before the source is bound, and both the list and the source must be set
    // before Open, since opening builds the fields, the index and the aggregates from them.
    void Open(const std::vector<std::string>& fields, const std::vector<std::vector<O>>& rows) {
        MakeResults(source, fields, rows);
        server.SetColumnasList(list.get());
        server.SetSourceDataSet(&source);
        server.Open();
    }
    void OpenFixtureFile() {
        source.LoadFromFile(VELAMAR_TEST_DATA "/resultados_prueba.xml");
        server.SetColumnasList(list.get());
        server.SetSourceDataSet(&source);
        server.Open();
    }
    void Goto(int distrito, int municipio, int seccion, int casilla) {
        ASSERT_TRUE(server.Locate("Distrito;Municipio;Seccion;CveCasilla",
                                  {distrito, municipio, seccion, casilla}));
    }
    TOvdaColumnasItem& Col(const std::string& name) { return *list->GetOvdaColumnasByName(name); }
    // The level is an integer here (0 state through 4 station), the same numbers that
    // SourceLevelToInteger gives.
    double Abs(const std::string& name, int level) {
        return server.GetColumnAbsoluteValue(Col(name), level);
    }
    // Contenders are named by field name, so the candidacy group shows as SUMA_CC_PAN_NA and its
    // members PAN and NA do not appear apart from it.
    std::vector<std::string> Contenders(int level) {
        std::vector<std::string> names;
        for (const TOvdaColumnasItem* c : server.GetValidCurrentColumns(level))
            names.push_back(c->FieldName());
        return names;
    }
};

TEST_F(TServerFixture, IndexLevelsAndAggregatesOfAPlainFile) {
    Open(kSevenFields, kSevenRows);
    // A single primary index lists every key field, each followed by a semicolon, and its grouping
    // level equals the number of keys, 4.
    ASSERT_EQ(server.IndexDefs().size(), 1u);
    EXPECT_EQ(server.IndexName(), "MainIndex");
    EXPECT_EQ(server.IndexDefs()[0].Fields, "Distrito;Municipio;Seccion;CveCasilla;");
    EXPECT_EQ(server.IndexDefs()[0].GroupingLevel, 4);
    EXPECT_TRUE(server.IndexDefs()[0].Options & ixPrimary);

    // State 0, district 1, municipality 2, section 3, station 4; slUndef maps to -1, so the
    // inverse is only checked for the defined levels.
    const std::pair<TSourceLevel, int> dictionary[] = {{slEstatal, 0},   {slDistrital, 1},
                                                       {slMunicipal, 2}, {slSeccional, 3},
                                                       {slCasilla, 4},   {slUndef, -1}};
    for (auto [source, level] : dictionary) {
        EXPECT_EQ(server.SourceLevelToInteger(source), level);
        if (level >= 0) {
            EXPECT_EQ(server.IntegerToSourceLevel(level), source);
        }
    }
    EXPECT_EQ(server.IntegerToSourceLevel(7), slUndef);

    // Per field and level there is one Sum named field_level, and then the totals VotTot and
    // VotVal with one group aggregate per level. That gives 3 × 5 + 2 × 5 = 25 aggregates, the
    // count the range test expects. Nulos enters VotTot but not VotVal.
    std::vector<std::pair<std::string, std::string>> expected;
    for (const char* f : {"PAN", "PRI", "Nulos"})
        for (int l = 0; l <= 4; ++l)
            expected.emplace_back(std::string(f).append("_").append(std::to_string(l)),
                                  std::string("Sum(") + f + ")");
    for (int l = 0; l <= 4; ++l)
        expected.emplace_back("Group_VotTot_" + std::to_string(l),
                              "Count(*)-Count(*)+Sum(PAN) + Sum(PRI) + Sum(Nulos)");
    for (int l = 0; l <= 4; ++l)
        expected.emplace_back("Group_VotVal_" + std::to_string(l),
                              "Count(*)-Count(*)+Sum(PAN) + Sum(PRI)");
    std::vector<std::pair<std::string, std::string>> actual;
    for (int i = 0; i < server.AggregateCount(); ++i) {
        const TAggregate& a = server.Aggregate(i);
        actual.emplace_back(a.AggregateName(), a.Expression());
        EXPECT_TRUE(a.Active());
        EXPECT_EQ(a.IndexName(), "MainIndex");
        // The level is read from the name's last character, which works because the levels stop at
        // 4.
        EXPECT_EQ(a.GroupingLevel(), a.AggregateName().back() - '0');
    }
    EXPECT_EQ(actual, expected);

    // Active columns in list order; the total is active without a field of its name.
    std::vector<std::string> active;
    // Eight active columns: four keys, three vote fields and VotosTotales, whose field is VotTot,
    // so it has no field of its own name.
    for (int i = 0; i < server.ActiveColumnsCount(); ++i)
        active.push_back(server.ActiveColumns(i)->Nombre());
    EXPECT_EQ(active, (std::vector<std::string>{"Distrito", "Municipio", "Seccion", "Casilla",
                                                "PAN", "PRI", "Nulos", "VotosTotales"}));
    ASSERT_EQ(server.GroupingColumnsCount(), 4);
    EXPECT_EQ(server.GetGroupingField(3).FieldName(), "CveCasilla");
    EXPECT_EQ(server.FieldBySourceLevel(slSeccional), &server.FieldByName("Seccion"));
    EXPECT_EQ(server.FieldBySourceLevel(slEstatal), nullptr);

    // Fields take the descriptors' headings and texts.
    EXPECT_EQ(server.FieldByName("Seccion").DisplayLabel(), "Sección");
    EXPECT_EQ(server.FieldByName("PAN").DisplayLabel(), "Partido Acción Nacional");
    Goto(1, 2, 102, 0);
    // The heading and this text come from the descriptors, not from the data; district 1 shows as
    // Centro.
    EXPECT_EQ(server.FieldByName("Distrito").DisplayText(), "Centro");
    EXPECT_TRUE(server.FieldByName("PRI").Visible());

    // Sums per level, read for the current row's group.
    struct Case {
        int level;
        double pan, votTot, votVal;
    };
    // At section 102: state PAN 270 and total 270+310+10=590; district 1 gives 100+90+50=240 and
    // 240+250+9=499. Municipality 2 and its only station give 50 and 50+50+2=102, and VotVal drops
    // Nulos at each level, for example 590-10=580.
    for (Case c : {Case{0, 270, 590, 580}, Case{1, 240, 499, 490}, Case{2, 50, 102, 100},
                   Case{4, 50, 102, 100}}) {
        EXPECT_EQ(Abs("PAN", c.level), c.pan) << c.level;
        EXPECT_EQ(Abs("VotosTotales", c.level), c.votTot) << c.level;
        EXPECT_EQ(server.GroupAggregateValue("VotVal", c.level), c.votVal) << c.level;
    }
    EXPECT_EQ(server.GetColumnAbsoluteValue(Col("PAN"), slDistrital), 240);
    EXPECT_TRUE(std::isnan(server.GetColumnAbsoluteValue(Col("PAN"), slUndef)));
    EXPECT_TRUE(std::isnan(Abs("NA", 0))) << "a column without a field has no value";
    // Both lookups ignore case ("pan" finds PAN_3), and a level past the last grouping level finds
    // nothing.
    EXPECT_EQ(server.GetAggregates("pan", 3), server.FindAggregate("PAN_3"));
    EXPECT_EQ(server.GetGroupAggregates("VOTVAL", 0), server.FindAggregate("Group_VotVal_0"));
    EXPECT_EQ(server.GetAggregates("PAN", 5), nullptr);
}

// A column's value is its aggregate's, at every level of every row, whether
// the column is a field, a total or a candidacy group; descriptors that are
// replaced after opening are read by their new fields.
TEST_F(TServerFixture, ColumnValuesAreTheirAggregatesAtEveryLevel) {
    OpenFixtureFile();
    // Candidacy groups and member sums are read from the group aggregates, all other columns from
    // the field aggregates; a missing aggregate or a null value counts as NaN.
    auto byName = [&](const TOvdaColumnasItem& c, int level) {
        const bool group = c.EsSumatoria() || c.Tipo() == tcSumatoriaMiembros;
        const TAggregate* a = group ? server.GetGroupAggregates(c.FieldName(), level)
                                    : server.GetAggregates(c.FieldName(), level);
        const TValue v = a ? a->Value() : TValue();
        return v.IsNull() ? std::nan("") : v.AsFloat();
    };
    // A reader as the table keeps one: its columns given again only when the
    // descriptors are replaced, as the table's columns are rebuilt then.
    TOvdaColumnReader reader;
    auto bindReader = [&] {
        std::vector<const TOvdaColumnasItem*> columns;
        for (int i = 0; i < list->ColumnCount(); ++i)
            columns.push_back(&list->GetOvdaColumnasByIndex(i));
        reader.SetColumns(&server, columns);
    };
    bindReader();
    // Walks every row, every level from -1 to 5 and every column. Level -1 must be NaN, and levels
    // past the index must agree with a missing aggregate. The count of non-NaN comparisons must
    // pass 100 so that the check cannot succeed on empty values alone.
    auto expectSame = [&](const std::string& when) {
        int compared = 0;
        for (server.First(); !server.Eof(); server.Next())
            for (int level = -1; level <= 5; ++level)
                for (int i = 0; i < list->ColumnCount(); ++i) {
                    const TOvdaColumnasItem& c = list->GetOvdaColumnasByIndex(i);
                    const double expected = level < 0 ? std::nan("") : byName(c, level);
                    const double actual = server.GetColumnAbsoluteValue(c, level);
                    const double read = reader.Value(static_cast<size_t>(i), level);
                    if (std::isnan(expected)) {
                        EXPECT_TRUE(std::isnan(actual)) << when << c.Nombre() << level;
                        EXPECT_TRUE(std::isnan(read)) << when << c.Nombre() << level;
                    } else {
                        EXPECT_EQ(actual, expected) << when << c.Nombre() << level;
                        EXPECT_EQ(read, expected) << when << c.Nombre() << level;
                    }
                    compared += !std::isnan(expected);
                }
        EXPECT_GT(compared, 100) << when;
    };
    expectSame("as opened: ");

    // The same descriptors with PAN and PRI's fields swapped, copied over the list.
    TOvdaColumnasList swapped;
    swapped.SetOvdaColumnas(&list->OvdaColumnas());
    swapped.GetOvdaColumnasByName("PAN")->SetFieldName("PRI");
    swapped.GetOvdaColumnasByName("PRI")->SetFieldName("PAN");
    server.First();
    // Both state totals are read before the swap and must differ, otherwise the swap could not be
    // seen in the values.
    const double pan = Abs("PAN", 0), pri = Abs("PRI", 0);
    ASSERT_NE(pan, pri);
    // Copying the swapped descriptors over the list makes PAN read PRI's field; the reader is
    // rebound as the table would rebind its columns.
    list->SetOvdaColumnas(&swapped.OvdaColumnas());
    bindReader();
    EXPECT_EQ(Abs("PAN", 0), pri);
    EXPECT_EQ(Abs("PRI", 0), pan);
    expectSame("swapped: ");

    // A descriptor of another list is read by its field's name.
    server.First();
    // The descriptor belongs to the other list, yet the server still finds its value by field
    // name, here PRI's.
    EXPECT_EQ(server.GetColumnAbsoluteValue(*swapped.GetOvdaColumnasByName("PAN"), 0), pri);

    // Aggregates renamed on the dataset (same count, same last one) are
    // read by their new names, and so are aggregates dropped and added again.
    TAggregate* panSum = server.FindAggregate("PAN_0");
    TAggregate* priSum = server.FindAggregate("PRI_0");
    // After the swap the object once named PAN_0 answers as PRI_0, so the server must resolve
    // aggregates by their current names for expectSame to hold.
    panSum->SetAggregateName("PRI_0");
    priSum->SetAggregateName("PAN_0");
    expectSame("renamed: ");
    struct TDef {
        std::string Name, Expression, Index;
        int Level;
    };
    std::vector<TDef> defs;
    for (int i = 0; i < server.AggregateCount(); ++i) {
        const TAggregate& a = server.Aggregate(i);
        defs.push_back({a.AggregateName(), a.Expression(), a.IndexName(), a.GroupingLevel()});
    }
    server.ClearAggregates();
    // Adding the aggregates back in reverse order gives the same names at different indexes.
    for (auto it = defs.rbegin(); it != defs.rend(); ++it)
        server.AddAggregate(it->Name, it->Expression, it->Index, it->Level);
    expectSame("added again: ");
}

// A caller's index past the end is the library's error, not a read past a vector.
TEST_F(TServerFixture, IndexAccessorsRaiseTheLibrarysErrorOutOfRange) {
    Open(kSevenFields, kSevenRows);
    // Each index equal to the count, or -1, raises with the count in the message: 8 active
    // columns, 4 grouping columns, 7 fields and 25 aggregates.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"Active column index 8 out of range: there are 8", [&] { server.ActiveColumns(8); }},
        {"Active column index -1 out of range: there are 8", [&] { server.ActiveColumns(-1); }},
        {"Grouping column index 4 out of range: there are 4", [&] { server.GroupingColumns(4); }},
        {"Grouping column index 4 out of range: there are 4", [&] { server.GetGroupingField(4); }},
        {"Field index 7 out of range: there are 7", [&] { server.Fields(7); }},
        {"Aggregate index 25 out of range: there are 25", [&] { server.Aggregate(25); }},
    };
    for (const auto& [message, call] : cases) {
        try {
            call();
            ADD_FAILURE() << "no error: " << message;
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    // A source level outside the enumeration gives an empty name and no field instead of an error.
    EXPECT_EQ(server.GetFieldNameBySourceLevel(static_cast<TSourceLevel>(200)), "");
    EXPECT_EQ(server.FieldBySourceLevel(static_cast<TSourceLevel>(200)), nullptr);
}

TEST_F(TServerFixture, EmptyValuesAndRelativeValues) {
    Open(kSevenFields, kSevenRows);
    // The station that was not installed: no value anywhere, and the totals are
    // empty too (a null adds nothing; a total is empty only when all members are).
    Goto(2, 5, 202, 0);
    EXPECT_TRUE(std::isnan(Abs("PAN", 4)));
    EXPECT_TRUE(std::isnan(Abs("VotosTotales", 4)));
    EXPECT_TRUE(std::isnan(server.GroupAggregateValue("VotVal", 4)));
    EXPECT_TRUE(std::isnan(server.GetColumnRelativeValue(Col("PAN"), 4)));
    EXPECT_TRUE(server.GetValidCurrentColumns(4).empty());
    EXPECT_EQ(ResultadosErrorOf([&] { server.GetColumnaGanadora(slCasilla); }), kNoVotes);
    // Its section, municipality and district still add up the other rows.
    EXPECT_TRUE(std::isnan(Abs("PAN", 3)));
    // Municipality 5 holds 201 and 202, so PAN is 30 + null = 30; district 2's total is
    // 30+60+1=91.
    EXPECT_EQ(Abs("PAN", 2), 30);
    EXPECT_EQ(Abs("VotosTotales", 1), 91);

    Goto(1, 1, 101, 0);
    // Row 101, station 0 has 100+120+4=224 votes. Both shares divide by that total and are
    // fractions, not percentages.
    EXPECT_DOUBLE_EQ(server.GetColumnRelativeValue(Col("PAN"), 4), 100.0 / 224);
    EXPECT_DOUBLE_EQ(server.GetColumnRelativeValue(Col("Nulos"), slCasilla), 4.0 / 224);
    EXPECT_TRUE(std::isnan(server.GetColumnRelativeValue(Col("PAN"), -1)));
    // No main total: +inf.
    Col("Nulos").SetGrouping("");
    EXPECT_EQ(server.GetColumnRelativeValue(Col("Nulos"), 4), Inf);
    Col("Nulos").SetGrouping("Ninguno");
    EXPECT_EQ(server.GetColumnRelativeValue(Col("Nulos"), 4), Inf);

    // A hook replaces the rule, gets the absolute value, and its failures reach the caller.
    Col("PRI").OnGetRelativeValue = [](TOvdaResultadosServer&, int level, double& value) {
        value = value * 10 + level;
    };
    EXPECT_EQ(server.GetColumnRelativeValue(Col("PRI"), 4), 1204);
    Col("PRI").OnGetRelativeValue = [](TOvdaResultadosServer&, int, double&) {
        throw Exception("hook");
    };
    EXPECT_EQ(ErrorOf([&] { server.GetColumnRelativeValue(Col("PRI"), 4); }), "hook");
}

TEST_F(TServerFixture, ZeroTotalGivesInfinityForPartiesAndGroups) {
    // With only Distrito and CveCasilla as keys, level 1 is the district and level 2 the station.
    Open({"Distrito", "CveCasilla", "PAN", "NA", "CC_PAN_NA", "PRI"},
         {{1, 0, 0, 0, 0, 0}, {1, 1, 10, 2, 1, 20}, {2, 0, O{}, O{}, O{}, O{}}});
    TOvdaColumnasItem& group = *list->GetOvdaColumnasByName("SUMA_CC_PAN_NA");
    ASSERT_TRUE(server.Locate("Distrito;CveCasilla", {1, 0}));
    // Row {1,0} is all zeros, so both shares divide zero by zero and give +inf instead of raising.
    EXPECT_EQ(server.GetColumnRelativeValue(Col("PAN"), 2), Inf);
    EXPECT_EQ(server.GetColumnRelativeValue(group, 2), Inf) << "a zero VotVal does not raise";
    // District 1's group is 0+0+0 plus 1+10+2=13, and its valid votes are 13 from the group plus
    // PRI's 20, so 33.
    EXPECT_DOUBLE_EQ(server.GetColumnRelativeValue(group, 1), 13.0 / 33)
        << "share of the valid votes";
    ASSERT_TRUE(server.Locate("Distrito;CveCasilla", {2, 0}));
    // District 2 has only a null row, so the group's value and its share are both NaN.
    EXPECT_TRUE(std::isnan(server.GetColumnRelativeValue(group, 2)));
    EXPECT_TRUE(std::isnan(server.GetColumnAbsoluteValue(group, 1)));

    // Without any VotVal total the group's share is +inf, not a failure.
    for (const char* name : {"PAN", "NA", "CC_PAN_NA", "PRI", "NoReg"})
        Col(name).SetGrouping("VotTot");
    server.Close();
    TClientDataSet other;
    MakeResults(other, {"Distrito", "PAN", "NA", "CC_PAN_NA"}, {{1, 3, 4, 5}});
    server.SetSourceDataSet(&other);
    server.Open();
    EXPECT_EQ(server.GetGroupAggregates("VotVal", 0), nullptr);
    // The group sums the candidacy and its members: 5+3+4=12. With no VotVal total its share is
    // +inf.
    EXPECT_EQ(server.GetColumnAbsoluteValue(group, 1), 12);
    EXPECT_EQ(server.GetColumnRelativeValue(group, 1), Inf);
}

TEST_F(TServerFixture, ContendersWinnersAndCandidacyGroups) {
    OpenFixtureFile();
    TOvdaColumnasItem& group = *list->GetOvdaColumnasByName("SUMA_CC_PAN_NA");
    // The group takes the candidacy field as its key, its members point back to it, and its
    // aggregate adds the candidacy to both members.
    EXPECT_EQ(group.ColumnKey(), "CC_PAN_NA");
    EXPECT_EQ(Col("PAN").ItemGroup(), &group);
    EXPECT_EQ(server.FindAggregate("Group_SUMA_CC_PAN_NA_0")->Expression(),
              "Sum(CC_PAN_NA+PAN+NA)");
    // The group binds after the candidacy: the field's label and text end with it.
    EXPECT_EQ(server.FieldByName("CC_PAN_NA").DisplayLabel(), "Candidatura común PAN-NA");

    struct Case {
        int distrito, municipio, seccion, casilla, level;
        std::vector<std::string> contenders;
        const char* winner;
    };
    const Case cases[] = {
        {1, 1, 101, 0, 0, {"PRI", "SUMA_CC_PAN_NA"}, "PRI"},            // 310 against 297
        {1, 1, 101, 0, 1, {"PRI", "SUMA_CC_PAN_NA"}, "SUMA_CC_PAN_NA"}, // 250 against 262
        {1, 2, 102, 0, 4, {"PRI", "SUMA_CC_PAN_NA"}, "PRI"},            // a tie: the earlier column
        {2, 3, 201, 0, 4, {}, nullptr},                                 // not installed
        {2, 3, 201, 0, 3, {}, nullptr},
        {2, 3, 202, 256, 1, {"PRI", "SUMA_CC_PAN_NA"}, "PRI"},
    };
    for (const Case& c : cases) {
        Goto(c.distrito, c.municipio, c.seccion, c.casilla);
        EXPECT_EQ(Contenders(c.level), c.contenders) << c.seccion << " level " << c.level;
        if (c.winner)
            EXPECT_EQ(server.GetColumnaGanadora(c.level)->FieldName(), c.winner)
                << c.seccion << " level " << c.level;
        else
            EXPECT_EQ(ResultadosErrorOf([&] { server.GetColumnaGanadora(c.level); }), kNoVotes)
                << c.seccion << " level " << c.level;
    }
    Goto(1, 2, 102, 0);
    // NA has no value in any row of the group, yet the group still adds up to 50, since a null
    // adds nothing.
    EXPECT_TRUE(std::isnan(Abs("NA", 4))) << "no value in any row of the group";
    EXPECT_EQ(server.GetColumnAbsoluteValue(group, slCasilla), 50);

    // Among plain parties a tie also keeps the earlier column.
    TClientDataSet tie;
    // The dataset lists PRI before PAN, yet PAN wins: a tie keeps the column that comes earlier in
    // the list, not in the file. LoadDataset binds and opens in one step.
    MakeResults(tie, {"Distrito", "PRI", "PAN"}, {{1, 7, 7}});
    TOvdaResultadosServer second;
    second.SetColumnasList(list.get());
    second.LoadDataset(&tie);
    EXPECT_EQ(second.GetColumnaGanadora(slDistrital)->Nombre(), "PAN");
}

TEST_F(TServerFixture, FileWithoutPollingStationsOrKeys) {
    Open({"Distrito", "Municipio", "Seccion", "PAN", "PRI"}, {{1, 1, 10, 5, 6}, {1, 1, 11, 7, 1}});
    // Without CveCasilla the station level has no integer, and the section keeps 3; municipality 1
    // adds 5+7=12.
    EXPECT_EQ(server.SourceLevelToInteger(slCasilla), -1);
    EXPECT_EQ(server.SourceLevelToInteger(slSeccional), 3);
    EXPECT_EQ(server.FieldBySourceLevel(slCasilla), nullptr);
    EXPECT_TRUE(std::isnan(server.GetColumnAbsoluteValue(Col("PAN"), slCasilla)));
    EXPECT_EQ(server.GetColumnAbsoluteValue(Col("PAN"), slMunicipal), 12);
    EXPECT_EQ(server.IntegerToSourceLevel(-1), slUndef);

    // No grouping key at all: loads and binds, no index, no value.
    TOvdaResultadosServer flat;
    TClientDataSet rows;
    MakeResults(rows, {"PAN", "PRI", "Extra"}, {{1, 2, 3}});
    flat.SetColumnasList(list.get());
    flat.SetSourceDataSet(&rows);
    flat.Open();
    EXPECT_EQ(flat.ActiveColumnsCount(), 3); // PAN, PRI, VotosTotales
    EXPECT_FALSE(flat.FieldByName("Extra").Visible());
    EXPECT_TRUE(flat.IndexDefs().empty());
    EXPECT_EQ(flat.AggregateCount(), 0);
    EXPECT_TRUE(std::isnan(flat.GetColumnAbsoluteValue(Col("PAN"), 0)));
    EXPECT_EQ(ResultadosErrorOf([&] { flat.GetColumnaGanadora(slEstatal); }), kNoVotes);
}

TEST_F(TServerFixture, KeyFieldsOutOfListOrderAreRefused) {
    // Municipio comes before Distrito, against the list's order; Open refuses and names both
    // orders.
    MakeResults(source, {"Municipio", "Distrito", "PAN"}, {{1, 1, 5}});
    server.SetColumnasList(list.get());
    server.SetSourceDataSet(&source);
    try {
        server.Open();
        FAIL() << "opened";
    } catch (const EResultadosError& e) {
        EXPECT_STREQ(
            e.what(),
            "Los campos llave del archivo (Municipio, Distrito) no siguen el orden de la lista "
            "de columnas (Distrito, Municipio)");
    }
    // The loading flag was cleared: closing is plain again.
    server.Close();
    EXPECT_FALSE(server.Active());
}

TEST_F(TServerFixture, ActivationSharingCopyingAndReopening) {
    Open(kSevenFields, kSevenRows);
    // The server is a second cursor over the source's store, and a Close followed by Open reuses
    // the same aggregate objects rather than rebuilding them.
    EXPECT_EQ(server.Store(), source.Store()) << "a second cursor shares the rows";
    const TAggregate* first = &server.Aggregate(0);
    server.Close();
    server.Open();
    EXPECT_EQ(&server.Aggregate(0), first) << "reopening does not reload";
    EXPECT_EQ(server.RecordCount(), 5);
    EXPECT_EQ(server.GetColumnAbsoluteValue(Col("PRI"), 0), 310);

    // The source's own index and filter are not taken over.
    TClientDataSet filtered;
    MakeResults(filtered, kSevenFields, kSevenRows);
    // The source's index on PAN and its filter to district 2 do not reach the server, which still
    // counts 5 rows and PRI 310, while the source itself shows its 2 rows.
    filtered.SetIndexFieldNames("PAN");
    filtered.SetFilter("Distrito = 2");
    filtered.SetFiltered(true);
    server.SetSourceDataSet(&filtered);
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.FieldCount(), 0) << "a new source drops the fields";
    server.Open();
    EXPECT_EQ(server.RecordCount(), 5);
    EXPECT_EQ(server.GetColumnAbsoluteValue(Col("PRI"), 0), 310);
    EXPECT_EQ(filtered.RecordCount(), 2);

    // A second server over the first one, with its own filter (the special stations).
    TOvdaResultadosServer specials;
    specials.SetColumnasList(list.get());
    specials.SetSourceDataSet(&server);
    specials.Open();
    specials.SetFilter("CveCasilla = 1");
    specials.SetFiltered(true);
    EXPECT_EQ(specials.RecordCount(), 1);
    EXPECT_EQ(server.RecordCount(), 5);

    // Copying: only described fields, the source's position and state kept.
    TClientDataSet extra;
    MakeResults(extra, {"Distrito", "PAN", "Extra"}, {{1, 4, 9}, {2, 6, 9}, {1, 1, 9}});
    extra.Last();
    const int32_t at = extra.CurrentRow();
    TOvdaResultadosServer copy;
    // Without shared rows the copy gets its own store and keeps only described fields: Distrito
    // and PAN. PAN adds 4+6+1=11 in all and 4+1=5 in district 1.
    copy.SetShareRows(false);
    copy.SetColumnasList(list.get());
    copy.SetSourceDataSet(&extra);
    copy.Open();
    EXPECT_NE(copy.Store(), extra.Store());
    EXPECT_EQ(copy.FieldCount(), 2);
    EXPECT_EQ(copy.FindField("Extra"), nullptr);
    EXPECT_EQ(copy.RecordCount(), 3);
    EXPECT_EQ(copy.GetColumnAbsoluteValue(Col("PAN"), 0), 11);
    ASSERT_TRUE(copy.Locate("Distrito", 1));
    EXPECT_EQ(copy.GetColumnAbsoluteValue(Col("PAN"), 1), 5);
    // Copying leaves the source on the row it was on, with its controls enabled again.
    EXPECT_EQ(extra.CurrentRow(), at);
    EXPECT_FALSE(extra.ControlsDisabled());
    const TAggregate* copied = &copy.Aggregate(0);
    copy.Close();
    copy.Open();
    EXPECT_EQ(&copy.Aggregate(0), copied) << "a copy is not copied again on reopening";

    TClientDataSet closedSource;
    MakeResults(closedSource, {"Distrito", "PAN"}, {{1, 4}});
    closedSource.Close();
    TOvdaResultadosServer copy2;
    copy2.SetShareRows(false);
    copy2.SetColumnasList(list.get());
    // A closed source is read for the copy and left closed.
    copy2.LoadDataset(&closedSource);
    EXPECT_FALSE(closedSource.Active());
    EXPECT_EQ(copy2.RecordCount(), 1);
}

TEST_F(TServerFixture, ResultGroupAndListLifetime) {
    // Two servers are in the same group when their group strings share a character: "AB" and "CA"
    // share A, while "xyz" and "" share none.
    server.SetResultadosGroup("AB");
    EXPECT_TRUE(server.IsInSameGroup("B"));
    EXPECT_FALSE(server.IsInSameGroup("C"));
    EXPECT_FALSE(server.IsInSameGroup(""));
    TOvdaResultadosServer other;
    other.SetResultadosGroup("CA");
    EXPECT_TRUE(server.IsInSameGroup(other));
    other.SetResultadosGroup("xyz");
    EXPECT_FALSE(server.IsInSameGroup(other));

    // A list that goes away is dropped, with the field hooks that led into it.
    Open(kSevenFields, kSevenRows);
    // Destroying the list makes the server drop it: no active columns remain, and district 1 shows
    // its raw value instead of Centro.
    list.reset();
    EXPECT_EQ(server.ColumnasList(), nullptr);
    EXPECT_EQ(server.ActiveColumnsCount(), 0);
    EXPECT_EQ(server.FieldByName("Distrito").DisplayText(), "1");

    // An owned list is freed when replaced (the sanitizer build checks).
    server.SetColumnasList(FixtureList());
    server.SetColumnasList(FixtureList());
    EXPECT_NE(server.ColumnasList(), nullptr);
    // Lookups by column name and by field name both ignore case.
    EXPECT_EQ(server.ColumnByName("pan")->Nombre(), "PAN");
    EXPECT_EQ(server.ColumnByFieldName("VOTTOT")->Nombre(), "VotosTotales");
    EXPECT_EQ(TOvdaResultadosServer::StringToLevel("municipal"), slMunicipal);
    EXPECT_EQ(TOvdaResultadosServer::CveCasillaAsStringShort(0x0302), "X2C2");
}

} // namespace
