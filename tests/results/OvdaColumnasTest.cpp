/*
 * Exercises the descriptors that describe result columns: comma-text splitting, and how name,
 * field name, acronym and headings fall back on one another. It also covers option normalisation
 * by kind, field text hooks with lookup lists, generated candidacy sum groups, the image-list
 * link, and loading and saving column lists from XML files and datasets. Each test builds a
 * TOvdaColumnasList, which owns a TOvdaColumnas collection holding both plain items and groups.
 * Several tests reuse one item across steps, so earlier settings shape later checks.
 */
#include "results/OvdaColumnas.h"
#include "TestSupport.h"
#include "results/ColumnasFile.h"
#include "storage/DataSet.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Splitting trims spaces and tabs and also splits unquoted text on them. It keeps empty pieces,
// including the one after a trailing comma, and unquotes double-quoted pieces, where a doubled
// quote stands for one quote.
TEST(CommaText, PiecesQuotesAndTrailingComma) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"VotTot,VotVal", {"VotTot", "VotVal"}},
        {"VotTot", {"VotTot"}},
        {"", {}},
        {"  PAN  NA\t,PRI", {"PAN", "NA", "PRI"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"\"x, y\",\"say \"\"hi\"\"\"", {"x, y", "say \"hi\""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommaTextToList(c.text), c.pieces) << c.text;
}

TEST(Columnas, NameCascade) {
    TOvdaColumnasList list;
    TOvdaColumnasItem& d = list.OvdaColumnas().Add();
    d.SetAcronimo("PAN");
    // An acronym set on an empty item fills name, field name and both headings. The stored field
    // name, stored heading and column key stay empty.
    EXPECT_EQ(d.Nombre(), "PAN");
    EXPECT_EQ(d.FieldName(), "PAN");
    EXPECT_EQ(d.Encabezado(), "PAN");
    EXPECT_EQ(d.PctEncabezado(), "PAN");
    EXPECT_EQ(d.StoredFieldName(), "");
    EXPECT_EQ(d.StoredEncabezado(), "");
    EXPECT_EQ(d.ColumnKey(), "");
    // Once the name holds a value, a later acronym no longer changes it.
    d.SetAcronimo("AC");
    EXPECT_EQ(d.Nombre(), "PAN");

    // The effective field name of a party is its acronym, of others the name.
    TOvdaColumnasItem& p = list.OvdaColumnas().Add();
    p.SetNombre("Partido");
    p.SetAcronimo("PX");
    EXPECT_EQ(p.Acronimo(), "PX") << "the name filled the acronym only while it was empty";
    p.SetAcronimo("");
    p.SetAcronimo("PY");
    // The kind decides which value FieldName returns, so switching the kind alone flips the
    // result.
    p.SetTipo(tcPartido);
    EXPECT_EQ(p.FieldName(), "PY");
    p.SetTipo(tcNumerico);
    EXPECT_EQ(p.FieldName(), "Partido");
    // Setting name and acronym by hand leaves the column key empty.
    EXPECT_EQ(p.ColumnKey(), "");

    // A field name alone fills name, acronym and heading.
    TOvdaColumnasItem& f = list.OvdaColumnas().Add();
    f.SetFieldName("Nulos");
    EXPECT_EQ(f.Nombre(), "Nulos");
    EXPECT_EQ(f.Acronimo(), "Nulos");
    EXPECT_EQ(f.ColumnKey(), "Nulos");
    f.SetEncabezado("Votos nulos");
    // An empty percent heading falls back on the heading.
    f.SetPctEncabezado("");
    EXPECT_EQ(f.PctEncabezado(), "Votos nulos");

    // Adding through AddOvdaColumn yields a column key even when the field name passed is empty.
    TOvdaColumnasItem& pri = list.OvdaColumnas().AddOvdaColumn("PRI", "", tcPartido, {});
    EXPECT_EQ(pri.ColumnKey(), "PRI");
    // The list's name lookup ignores case, while the collection's own GetItemByName does not find
    // 'pri'.
    EXPECT_EQ(list.GetOvdaColumnasByName("pri"), &pri);
    EXPECT_EQ(list.OvdaColumnas().GetItemByName("pri"), nullptr);
    // Field-name lookup ignores case too and gives nullptr when nothing matches.
    EXPECT_EQ(list.GetOvdaColumnasByFieldName("NULOS"), &f);
    EXPECT_EQ(list.GetOvdaColumnasByFieldName("nada"), nullptr);
    EXPECT_EQ(f.DisplayName(), "Nulos");
}

TEST(Columnas, OptionNormalisation) {
    TOvdaColumnasList list;
    TOvdaColumnas& cols = list.OvdaColumnas();
    // A party drops opAgrupar and opCasilla, whether given at creation or set later, and keeps
    // opDontGraph.
    TOvdaColumnasItem& party = cols.AddOvdaColumn("PAN", tcPartido, {opAgrupar});
    EXPECT_TRUE(party.Opciones().Empty());
    party.SetOpciones({opCasilla, opDontGraph});
    EXPECT_EQ(party.Opciones(), (TOpciones{opDontGraph}));
    // A key column (tcLlave) keeps opAgrupar and opCasilla, which EsAgregado and EsCasilla report.
    TOvdaColumnasItem& key =
        cols.AddOvdaColumn("Casilla", "CveCasilla", tcLlave, {opAgrupar, opCasilla});
    EXPECT_TRUE(key.EsAgregado());
    EXPECT_TRUE(key.EsCasilla());

    // While loading, the kind may come later: the options stay.
    list.SetLoading(true);
    TOvdaColumnasItem& early = cols.Add();
    early.SetOpciones({opAgrupar});
    early.SetTipo(tcLlave);
    list.SetLoading(false);
    // After loading ends, the key still reports opAgrupar, even though the option was set before
    // its kind.
    EXPECT_TRUE(early.EsAgregado());

    // One turnout denominator per collection, and only a roll keeps it.
    TOvdaColumnasItem& roll1 = cols.AddOvdaColumn("ListaNominal", tcPadron, {opDenomParticip});
    TOvdaColumnasItem& roll2 = cols.AddOvdaColumn("Padron", tcPadron, {});
    EXPECT_EQ(cols.DenominadorPE(), &roll1);
    // Setting the flag on a second roll moves it there: the first roll loses it and DenominadorPE
    // follows.
    roll2.SetOpciones({opDenomParticip});
    EXPECT_FALSE(roll1.EsDenomPE());
    EXPECT_TRUE(roll2.EsDenomPE());
    EXPECT_EQ(cols.DenominadorPE(), &roll2);
    // A non-roll kind drops opDenomParticip and leaves the current denominator as it was.
    TOvdaColumnasItem& number = cols.AddOvdaColumn("NoReg", tcNumerico, {opDenomParticip});
    EXPECT_FALSE(number.Opciones().Contains(opDenomParticip));
    EXPECT_TRUE(roll2.EsDenomPE());
}

TEST(Columnas, MainGroupAndCanGraph) {
    TOvdaColumnasList list;
    TOvdaColumnasItem& d = list.OvdaColumnas().Add();
    const std::pair<const char*, const char*> groups[] = {
        {"VotTot,VotVal", "VotTot"}, {"VotTot", "VotTot"}, {"", ""}};
    // MainGroup is the first piece of the grouping text, or empty when there is none.
    for (auto [grouping, main] : groups) {
        d.SetGrouping(grouping);
        EXPECT_EQ(d.MainGroup(), main) << grouping;
    }
    struct Case {
        TTipoCampo tipo;
        const char* grouping;
        bool hook;
        TOpciones opciones;
        bool canGraph;
    };
    // A roll graphs only with an OnGetRelativeValue hook. A party with a grouping graphs without
    // one. opDontGraph vetoes both.
    const Case cases[] = {
        {tcPadron, "", false, {}, false},
        {tcPadron, "", true, {}, true},
        {tcPartido, "VotTot,VotVal", false, {}, true},
        {tcPartido, "VotTot,VotVal", false, {opDontGraph}, false},
        {tcPadron, "", true, {opDontGraph}, false},
    };
    for (const Case& c : cases) {
        d.SetTipo(c.tipo);
        d.SetGrouping(c.grouping);
        // d is reused, so assigning nullptr clears a hook left over from the previous case.
        d.OnGetRelativeValue =
            c.hook ? TOvdaOnGetGraphValue([](TOvdaResultadosServer&, int, double&) {}) : nullptr;
        d.SetOpciones(c.opciones);
        EXPECT_EQ(d.CanGraph(), c.canGraph) << c.tipo << " " << c.grouping << " " << c.hook;
    }
    // A fresh group reports that it can graph and map with no setup at all.
    TOvdaColumnasItemGroup& g = list.OvdaColumnas().AddGroup();
    EXPECT_TRUE(g.CanGraph());
    EXPECT_TRUE(g.EsMapeable());
    EXPECT_TRUE(g.EsGraficable());
}

TEST(Columnas, LookupListAndTextHook) {
    TClientDataSet ds;
    ds.AddFieldDef("Distrito", TFieldType::ftInteger);
    ds.AddFieldDef("Nombre", TFieldType::ftString, 20);
    ds.CreateDataSet();
    ds.Append();
    // One posted row gives the fields a current record that show can edit in place.
    ds.Post();
    TOvdaColumnasList list;
    TOvdaColumnasItem& d = list.OvdaColumnas().AddOvdaColumn("Distrito", tcLlave, {opAgrupar});
    TField& num = ds.FieldByName("Distrito");
    TField& name = ds.FieldByName("Nombre");
    // Both fields route text requests through the descriptor, so its lookup list and hooks decide
    // what they show.
    num.OnGetText = [&d](TField& f, std::string& t, bool display) {
        d.DoFieldGetText(f, t, display);
    };
    name.OnGetText = num.OnGetText;
    auto show = [&](TField& f, const TValue& v, bool display) {
        ds.Edit();
        f.SetValue(v);
        ds.Post();
        return display ? f.DisplayText() : f.Text();
    };
    struct Case {
        std::vector<std::string> lookup;
        TValue value;
        bool display;
        const char* text;
    };
    // Entries are either positional, indexed by the value with entry 0 answering 0, or
    // 'number=text' pairs such as 999.
    const std::vector<std::string> districts = {"Distrito inválido", "Centro", "Norte",
                                                "999=Mexicanos en el extranjero", "777=  "};
    // Lookups change only display text. Values outside the list, negative values and an empty list
    // keep the plain number, e.g. 5 against the one-entry list shows '5'.
    const Case cases[] = {
        {{"Nada!"}, 0, true, "Nada!"},
        {{"Nada!"}, 5, true, "5"},
        {{"Nada!"}, 0, false, "0"},
        {districts, 2, true, "Norte"},
        {districts, 999, true, "Mexicanos en el extranjero"},
        {districts, 0, true, "Distrito inválido"},
        {districts, 777, true, "777"}, // a blank value does not replace the text
        {districts, -1, true, "-1"},
        {{"No", "Sí"}, 1, true, "Sí"},
        {{}, 3, true, "3"},
    };
    for (const Case& c : cases) {
        d.SetLookupList(c.lookup);
        EXPECT_EQ(show(num, c.value, c.display), c.text) << c.value.AsString();
    }
    d.SetLookupList(districts);
    EXPECT_EQ(show(name, "abc", true), "abc") << "text that is no number and no name stays";
    EXPECT_EQ(show(name, TValue(), true), "") << "an empty value stays empty";
    // A string field holding a number is looked up too, here through the 999 pair.
    EXPECT_EQ(show(name, "999", true), "Mexicanos en el extranjero");

    // The hook sees the text after the lookup: display text becomes 'Distrito:Centro!', while
    // plain text keeps the raw '1'.
    d.OnGetText = [](TOvdaColumnasItem& col, TField&, std::string& text, bool display) {
        text = col.Nombre() + ":" + text + (display ? "!" : "");
    };
    EXPECT_EQ(show(num, 1, true), "Distrito:Centro!");
    EXPECT_EQ(show(num, 1, false), "Distrito:1");

    std::string typed;
    d.DoFieldSetText(num, "x"); // no hook: nothing happens
    d.OnSetText = [&](TOvdaColumnasItem&, TField&, const std::string& text) { typed = text; };
    d.DoFieldSetText(num, "12");
    EXPECT_EQ(typed, "12");
}

TEST(Columnas, CandidacySumGroups) {
    TOvdaColumnasList list;
    TOvdaColumnas& cols = list.OvdaColumnas();
    TOvdaColumnasItem& pan = cols.AddOvdaColumn("PAN", tcPartido, {});
    TOvdaColumnasItem& na = cols.AddOvdaColumn("NA", tcPartido, {});
    // With no candidacy columns, creating sums adds nothing.
    list.CreateCandComSumItems();
    EXPECT_EQ(list.ColumnCount(), 2);

    TOvdaColumnasItem& cc = cols.AddOvdaColumn("CC_PAN_NA", tcCandidaturaComun, {});
    cc.SetAcronimo("PAN-NA");
    cc.SetEncabezado("Candidatura común");
    cc.SetMiembros("PAN,NA");
    cc.SetColor(0x123456);
    cc.SetImageIndex(7);
    cc.SetGrouping("VotTot,VotVal");
    // A candidacy that names an unknown member still gets its own sum group.
    TOvdaColumnasItem& odd = cols.AddOvdaColumn("CC_PAN_XX", tcCandidaturaComun, {});
    odd.SetMiembros("PAN,XX");
    list.CreateCandComSumItems();
    // The two candidacies give two groups, placed at positions 4 and 5 after the four columns.
    ASSERT_EQ(list.ColumnCount(), 6);
    list.CreateCandComSumItems(); // again: each candidacy keeps one sum
    ASSERT_EQ(list.ColumnCount(), 6);

    auto& g = dynamic_cast<TOvdaColumnasItemGroup&>(cols[4]);
    // The group takes 'SUMA_' plus the source's name as its name and field name. It copies
    // acronym, heading, color and image, takes the source's column key, and carries no grouping of
    // its own.
    EXPECT_EQ(g.Nombre(), "SUMA_CC_PAN_NA");
    EXPECT_EQ(g.FieldName(), "SUMA_CC_PAN_NA");
    EXPECT_EQ(g.Acronimo(), "PAN-NA");
    EXPECT_EQ(g.Encabezado(), "Candidatura común");
    EXPECT_EQ(g.Color(), 0x123456u);
    EXPECT_EQ(g.ImageIndex(), 7);
    EXPECT_EQ(g.Grouping(), "");
    EXPECT_EQ(g.Tipo(), tcSumatoriaMiembros);
    EXPECT_EQ(g.GroupSource(), &cc);
    EXPECT_EQ(g.ColumnKey(), "CC_PAN_NA");
    // Members list the source candidacy first, then the named parties in order.
    EXPECT_EQ(*g.MemberItems(), (std::vector<TOvdaColumnasItem*>{&cc, &pan, &na}));
    EXPECT_TRUE(g.Contains(&na));
    // Membership is answered by the group; the candidacy item itself does not report its parties.
    EXPECT_FALSE(cc.Contains(&na));
    // LinkMembers points members, such as pan and the source, back at the group.
    g.LinkMembers();
    EXPECT_EQ(pan.ItemGroup(), &g);
    EXPECT_EQ(cc.ItemGroup(), &g);

    // A member name that names no descriptor is skipped and listed.
    auto& g2 = dynamic_cast<TOvdaColumnasItemGroup&>(cols[5]);
    EXPECT_EQ(*g2.MemberItems(), (std::vector<TOvdaColumnasItem*>{&odd, &pan}));
    EXPECT_EQ(g2.UnmatchedMembers(), std::vector<std::string>{"XX"});

    // A copy of the collection keeps groups as groups, pointing into the copy.
    TOvdaColumnasList copy;
    copy.SetOvdaColumnas(&cols);
    ASSERT_EQ(copy.ColumnCount(), 6);
    auto& cg = dynamic_cast<TOvdaColumnasItemGroup&>(copy.OvdaColumnas()[4]);
    // Source and member pointers are remapped to the items at the same positions in the copy, and
    // the group's relative-value hook is set.
    EXPECT_EQ(cg.GroupSource(), &copy.OvdaColumnas()[2]);
    EXPECT_EQ((*cg.MemberItems())[1], &copy.OvdaColumnas()[0]);
    EXPECT_TRUE(cg.OnGetRelativeValue != nullptr);
    // Passing nullptr empties the list.
    copy.SetOvdaColumnas(nullptr);
    EXPECT_EQ(copy.ColumnCount(), 0);
}

// Stub image list; only Count is overridden.
struct TImages : TOvdaImages {
    int Count() const override { return 3; }
};

TEST(Columnas, ImageListLink) {
    TOvdaColumnasList a, b;
    {
        TImages images;
        a.SetImages(&images);
        b.SetImages(&images);
        EXPECT_EQ(a.Images(), &images);
        // b unlinks first, while a is cleared when images goes out of scope.
        b.SetImages(nullptr);
    }
    EXPECT_EQ(a.Images(), nullptr) << "the list forgets an image list that is gone";
    EXPECT_EQ(b.Images(), nullptr);
}

// Gives a path inside one temporary folder shared by every test in the run.
std::string TempPath(const std::string& name) {
    static const TTempFolder folder; // this run's own, removed at exit
    return folder.File(name);
}

TEST(ColumnasFile, FixtureLoadsAndRoundTrips) {
    TOvdaColumnasList list;
    LoadColumnasListFromFile(list, VELAMAR_TEST_DATA "/columnas_prueba.xml");
    // The fixture holds 12 columns, and creating sums later adds one group for its candidacy.
    ASSERT_EQ(list.ColumnCount(), 12);
    const TOvdaColumnasItem& casilla = list.GetOvdaColumnasByIndex(3);
    EXPECT_EQ(casilla.Nombre(), "Casilla");
    EXPECT_EQ(casilla.ColumnKey(), "CveCasilla");
    EXPECT_TRUE(casilla.EsAgregado() && casilla.EsCasilla());
    EXPECT_EQ(list.GetOvdaColumnasByIndex(0).LookupList().back(), "999=Mexicanos en el extranjero");
    EXPECT_EQ(list.GetOvdaColumnasByName("Seccion")->Encabezado(), "Sección");
    EXPECT_EQ(list.OvdaColumnas().DenominadorPE(), list.GetOvdaColumnasByName("ListaNominal"));
    const TOvdaColumnasItem* pan = list.GetOvdaColumnasByName("PAN");
    EXPECT_EQ(pan->Color(), 0xFF8000u);
    EXPECT_EQ(pan->ImageIndex(), 2);
    EXPECT_EQ(pan->Width(), 80);
    EXPECT_EQ(pan->TreeOpts(), DefaultTreeOpts);
    // DefaultTreeOpts has mask 180.
    EXPECT_EQ(pan->TreeOpts().Mask(), 180);
    // A stored field name takes precedence over the name.
    EXPECT_EQ(list.GetOvdaColumnasByName("VotosTotales")->FieldName(), "VotTot");
    list.CreateCandComSumItems();
    ASSERT_EQ(list.ColumnCount(), 13);

    // Groups are not stored; everything else comes back as it was.
    const std::string path = TempPath("columnas.xml");
    SaveColumnasListToFile(list, path);
    TOvdaColumnasList again;
    LoadColumnasListFromFile(again, path);
    // The file is removed before the asserts, so a failing check leaves nothing behind.
    std::filesystem::remove(path);
    ASSERT_EQ(again.ColumnCount(), 12);
    for (int i = 0; i < 12; ++i) {
        const TOvdaColumnasItem &x = list.GetOvdaColumnasByIndex(i),
                                &y = again.GetOvdaColumnasByIndex(i);
        EXPECT_EQ(x.Nombre(), y.Nombre());
        // Stored getters are compared because the plain ones fall back on other fields and would
        // hide a value lost in saving.
        EXPECT_EQ(x.StoredFieldName(), y.StoredFieldName());
        EXPECT_EQ(x.Tipo(), y.Tipo());
        EXPECT_EQ(x.Opciones(), y.Opciones());
        EXPECT_EQ(x.Acronimo(), y.Acronimo());
        EXPECT_EQ(x.StoredEncabezado(), y.StoredEncabezado());
        EXPECT_EQ(x.StoredPctEncabezado(), y.StoredPctEncabezado());
        EXPECT_EQ(x.Grouping(), y.Grouping());
        EXPECT_EQ(x.Miembros(), y.Miembros());
        EXPECT_EQ(x.LookupList(), y.LookupList());
    }
}

TEST(ColumnasFile, KeyOptionsSurviveAnyFieldOrderAndBadRowsAreNamed) {
    // Opciones before Tipo: the loading flag keeps opAgrupar for the key.
    TClientDataSet ds;
    ds.AddFieldDef("Opciones", TFieldType::ftInteger);
    for (const char* s :
         {"Nombre", "FieldName", "Acronimo", "Encabezado", "PctEncabezado", "Grouping", "Miembros"})
        ds.AddFieldDef(s, TFieldType::ftString, 40);
    for (const char* s : {"Tipo", "Color", "ImageIndex", "Width", "TreeOpts"})
        ds.AddFieldDef(s, TFieldType::ftInteger);
    ds.AddFieldDef("LookupList", TFieldType::ftMemo);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("Nombre").SetAsString("Distrito");
    ds.FieldByName("Tipo").SetAsInteger(tcLlave);
    ds.FieldByName("Opciones").SetAsInteger(1);
    // Memo lines split on CRLF or LF, and the trailing break adds no empty entry.
    ds.FieldByName("LookupList").SetAsString("Cero\r\nUno\nDos\r\n");
    ds.Post();
    TOvdaColumnasList list;
    LoadColumnasList(list, ds);
    const TOvdaColumnasItem& d = list.GetOvdaColumnasByIndex(0);
    EXPECT_TRUE(d.EsAgregado());
    // Width, TreeOpts and ImageIndex, left unset in the row, load as 80, mask 180 and -1.
    EXPECT_EQ(d.Width(), 80);
    EXPECT_EQ(d.TreeOpts().Mask(), 180);
    EXPECT_EQ(d.ImageIndex(), -1);
    EXPECT_EQ(d.LookupList(), (std::vector<std::string>{"Cero", "Uno", "Dos"}));
    // The loading flag is off again after a successful load.
    EXPECT_FALSE(list.Loading());

    // A party row named but without acronym takes its name as acronym.
    ds.Append();
    ds.FieldByName("Nombre").SetAsString("PVQ");
    ds.FieldByName("Tipo").SetAsInteger(tcPartido);
    ds.Post();
    // Reloading replaces the list, so the dataset's second row becomes index 1.
    LoadColumnasList(list, ds);
    const TOvdaColumnasItem& party = list.GetOvdaColumnasByIndex(1);
    EXPECT_EQ(party.Acronimo(), "PVQ");
    EXPECT_EQ(party.FieldName(), "PVQ");
    // The party row is deleted so that each error case below works on a single row.
    ds.Last();
    ds.Delete();

    struct Case {
        const char* field;
        int64_t value;
    };
    // Each out-of-range value must raise EColumnasFileError with a message naming 'row 1: ' and
    // the field, and must still leave loading off.
    for (Case c : {Case{"Tipo", 9}, Case{"Tipo", -1}, Case{"Opciones", 16},
                   Case{"TreeOpts", 1 << 10}, Case{"Color", 0x1000000}}) {
        ds.First();
        ds.Edit();
        ds.FieldByName(c.field).SetAsInteger(c.value);
        ds.Post();
        try {
            LoadColumnasList(list, ds);
            ADD_FAILURE() << c.field << " " << c.value;
        } catch (const EColumnasFileError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("row 1: ") + c.field),
                      std::string::npos)
                << e.what();
        }
        EXPECT_FALSE(list.Loading());
        ds.Edit();
        // The field goes back to a valid value, 1 for Tipo and Opciones and 0 otherwise, before
        // the next case.
        ds.FieldByName(c.field).SetAsInteger(c.field == std::string("Opciones") ? 1
                                             : c.field == std::string("Tipo")   ? 1
                                                                                : 0);
        ds.Post();
    }

    TClientDataSet partial;
    partial.AddFieldDef("Nombre", TFieldType::ftString, 40);
    partial.CreateDataSet();
    EXPECT_THROW(
        {
            try {
                // A dataset without a FieldName column fails with an exact message naming that
                // field.
                LoadColumnasList(list, partial);
            } catch (const EColumnasFileError& e) {
                EXPECT_STREQ(e.what(), "Column list: field 'FieldName' missing");
                // Rethrown so EXPECT_THROW also sees the exception type.
                throw;
            }
        },
        EColumnasFileError);
}

} // namespace
