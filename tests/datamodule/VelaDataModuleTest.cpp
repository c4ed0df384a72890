/*
 * Tests the data module over a small catalogue built in a temporary folder and, when its files are
 * present, over the sample state. TProgramDir writes a config.xml of eleven elections and copies
 * one results file into db as a.xml, so every row naming a.xml can load while the row naming b.xml
 * cannot. Each test builds a TVelaDataMod over such a folder, with the datamodule fixtures as its
 * resources, and asks it catalogue questions, loads datasets through its cache or opens a results
 * server on them. Tests that need the sample state call NO_SAMPLE_DATA when its config.xml or
 * layer file is absent.
 */
#include "datamodule/VelaDataModule.h"
#include "results/Levels.h"

#include "TestSupport.h"
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace {

// Passed as the resources folder to every module built over a TProgramDir.
const std::string kFixtures = std::string(VELAMAR_TEST_DATA) + "/datamodule";

// One election of the test catalogue: file goes into NombreTabla and plano into Plano.
struct TCatalogueRow {
    int key, year;
    const char* tipo;
    int precedence;
    const char* file;
    const char* plano;
};

// A small catalogue over two results files, one of them shared by two rows.
const TCatalogueRow kRows[] = {
    {1, 1979, "LOG", 1, "a.xml", ""},  {2, 1980, "LOD", 1, "a.xml", "MUNI*"},
    {3, 2000, "LEG", 1, "b.xml", ""},  {4, 2001, "LOA", 1, "a.xml", ""},
    {5, 1996, "FOS", 1, "a.xml", ""},  {6, 2004, "FOD", 1, "a.xml", ""},
    {7, 2005, "FOD", 2, "a.xml", ""},  {8, 1976, "LOG", 1, "a.xml", ""},
    {9, 2011, "FOX", 1, "a.xml", ""},  {10, 2012, "LO", 1, "a.xml", ""},
    {11, 2012, "FOP", 2, "a.xml", ""},
};

// A program folder: config.xml, db/ and the resources.
struct TProgramDir {
    // Declared before dir because members initialise in declaration order and dir's initialiser
    // calls folder.Path().
    TTempFolder folder; // removed with the program folder in it
    fs::path dir;
    // The name only sets the subfolder, so a test can build several program folders and tell them
    // apart by path.
    explicit TProgramDir(const std::string& name = "program") : dir(folder.Path() / name) {
        // db must exist before the copy at the end, since copy_file does not create missing parent
        // folders.
        fs::create_directories(dir / "db");
        TSuperClientDataSet cat;
        // Size matters only for string fields; Grupo, IndexFields, Comentarios and Orden are
        // defined so the catalogue has its full layout, but no row sets them.
        for (auto [name, type, size] :
             std::initializer_list<std::tuple<const char*, TFieldType, int>>{
                 {"Key", TFieldType::ftInteger, 0},
                 {"Anio", TFieldType::ftInteger, 0},
                 {"Tipo", TFieldType::ftString, 8},
                 {"Precedencia", TFieldType::ftSmallint, 0},
                 {"Grupo", TFieldType::ftString, 2},
                 {"NombreTabla", TFieldType::ftString, 32},
                 {"IndexFields", TFieldType::ftString, 40},
                 {"Descripcion", TFieldType::ftString, 40},
                 {"Comentarios", TFieldType::ftMemo, 0},
                 {"Plano", TFieldType::ftString, 10},
                 {"Orden", TFieldType::ftString, 60}})
            cat.AddFieldDef(name, type, size);
        // All field definitions must be added before CreateDataSet, and rows can be appended only
        // after it.
        cat.CreateDataSet();
        for (const TCatalogueRow& r : kRows) {
            cat.Append();
            // Descripcion becomes "Elección N", the text that the description and duplicate-key
            // tests compare against, for example "Elección 7" for key 7.
            const std::pair<const char*, TValue> values[] = {
                {"Key", r.key},          {"Anio", r.year},
                {"Tipo", r.tipo},        {"Precedencia", r.precedence},
                {"NombreTabla", r.file}, {"Descripcion", "Elección " + std::to_string(r.key)},
                {"Plano", r.plano}};
            for (const auto& [name, value] : values)
                cat.FieldByName(name).SetValue(value);
            // Each row is posted before the next Append opens a new one.
            cat.Post();
        }
        // Saved as XML under the name the module's constructor looks for; without it the
        // constructor fails as MissingCatalogue shows.
        cat.SaveToFile((dir / "config.xml").string(), dfXML);
        // Only a.xml is provided, so key 3, whose file is b.xml, fails to load.
        fs::copy_file(std::string(VELAMAR_TEST_DATA) + "/resultados_prueba.xml",
                      dir / "db" / "a.xml");
    }
};

} // namespace

// Checks how kinds, headers and the current row are read from the eleven-row catalogue.
TEST(VelaDataModule, CatalogueQuestions) {
    TProgramDir program;
    TVelaDataMod dm(program.dir.string(), kFixtures);
    // With the backwards index the first row is the newest year, 2012, which keys 10 and 11 share.
    EXPECT_EQ(dm.cdsTablesIndex.IndexName(), "BackwardsIndex");
    dm.cdsTablesIndex.First();
    EXPECT_EQ(dm.GetAnioAsInt(-1), 2012) << "newest first";

    // Kinds follow the Tipo code: LEG maps to governor like LOG, while FOX and LO map to no kind.
    // In the header, &ELECC; reads "la elección" for governor and president but "las elecciones"
    // for every other kind, including none, and &tipo; is empty when there is no kind.
    const struct {
        int key;
        TTipoEleccion kind;
        const char* header;
    } cases[] = {
        {1, teGobernador, "Q, la elección de Gobernador, 1979"},
        {2, teDiputadosLocal, "Q, las elecciones de Diputados Locales, 1980"},
        {3, teGobernador, "Q, la elección de Gobernador, 2000"},
        {4, teAyuntamiento, "Q, las elecciones de Ayuntamientos, 2001"},
        {6, teDiputadosFederal, "Q, las elecciones de Diputados Federales, 2004"},
        {9, teIndefinido, "Q, las elecciones de , 2011"},
        {10, teIndefinido, "Q, las elecciones de , 2012"},
        {11, tePresidente, "Q, la elección de Presidente, 2012"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(dm.GetTipoEleccion(c.key), c.kind);
        EXPECT_EQ(dm.GetHeader(c.key, "Q, &ELECC; de &tipo;, &Anio;"), c.header);
    }
    // Key 2 (LOD) counts as local; key 5 (FOS) does not.
    EXPECT_TRUE(dm.GetEsTipoLocal(2));
    EXPECT_FALSE(dm.GetEsTipoLocal(5));
    // Key 2's Plano is "MUNI*" and hides the plan; key 1's empty Plano does not.
    EXPECT_TRUE(dm.HidePlano(2));
    EXPECT_FALSE(dm.HidePlano(1));

    // -1 answers from the current row; an unknown key leaves it where it was.
    EXPECT_EQ(dm.GetDescripcion(3), "Elección 3");
    // The previous call located key 3, so -1 reads that row.
    EXPECT_EQ(dm.GetDescripcion(-1), "Elección 3");
    EXPECT_FALSE(dm.LocateTableIndexRecord(99));
    EXPECT_EQ(dm.GetDescripcion(99), "Elección 3");
    // Asking for -1 reports success, since it means the row already current.
    EXPECT_TRUE(dm.LocateTableIndexRecord(-1));
}

// The Distrito column's lookup list is swapped for the names of the district set that the active
// election's kind and year select.
TEST(VelaDataModule, DistrictNamesFollowTheActiveElection) {
    TProgramDir program;
    TVelaDataMod dm(program.dir.string(), kFixtures);
    TOvdaColumnasItem* distrito = dm.colListGlobalDefs.GetOvdaColumnasByName("Distrito");
    ASSERT_NE(distrito, nullptr);
    // Going by these cases: local kinds use LOC1977 for 1979, LOC1980 from 1980 to 2000 and
    // LOC2001 for 2001, and 1976 also gets LOC2001. Federal kinds get FED1979, FED1997 or FED2005
    // by year, and councils get no set at all.
    const struct {
        TTipoEleccion kind;
        int year;
        const char* set;
    } sets[] = {{teGobernador, 1979, "LOC1977"},
                {teGobernador, 1980, "LOC1980"},
                {teGobernador, 2000, "LOC1980"},
                {teGobernador, 2001, "LOC2001"},
                {teGobernador, 1976, "LOC2001"},
                {teSenadores, 1996, "FED1979"},
                {teDiputadosFederal, 2004, "FED1997"},
                {teDiputadosFederal, 2005, "FED2005"},
                {teAyuntamiento, 1990, ""}};
    for (const auto& s : sets)
        EXPECT_EQ(TVelaDataMod::DistrictSetFor(s.kind, s.year), s.set) << s.year;

    // Key 1 is LOG 1979, so the LOC1977 set, of 19 names, is installed.
    dm.SetActiveResultsKey(1); // governor 1979
    EXPECT_EQ(dm.ActiveResultsKey(), 1);
    EXPECT_EQ(distrito->LookupList(), dm.distritosNamesStrHoldr["LOC1977"]);
    EXPECT_EQ(distrito->LookupList().size(), 19u);
    // Key 7 is FOD 2005, whose FED2005 set has 13 names.
    dm.SetActiveResultsKey(7); // federal deputies 2005
    EXPECT_EQ(distrito->LookupList().size(), 13u);
    // Councils select no set, so the list stays the one the previous active election installed.
    dm.SetActiveResultsKey(4); // councils: nothing changes
    EXPECT_EQ(distrito->LookupList(), dm.distritosNamesStrHoldr["FED2005"]);
}

TEST(VelaDataModule, DatasetCacheSharesOneLoadAndRetriesFailures) {
    TProgramDir program;
    TVelaDataMod dm(program.dir.string(), kFixtures);
    // Keys 1 and 2 both name a.xml, so the cache returns the same dataset, already opened.
    TSuperClientDataSet* a = dm.GetClientDataSet(dm.GetNombreTabla(1));
    TSuperClientDataSet* b = dm.GetClientDataSet(dm.GetNombreTabla(2));
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->Active());
    const int before = dm.Datasets().Count();
    // Key 3's b.xml is not in db, so the load throws and ErrorOf returns its non-empty message.
    EXPECT_NE(ErrorOf([&] { dm.GetClientDataSet(dm.GetNombreTabla(3)); }), "");
    EXPECT_EQ(dm.Datasets().Count(), before) << "a failed load is not cached";
}

TEST(VelaDataModule, EachModuleReadsItsOwnFolder) {
    // Two folders with a results file of the same name; the second's is gone.
    TProgramDir first("first"), second("second");
    // Leaves the second folder's catalogue intact but removes its results file.
    fs::remove(second.dir / "db" / "a.xml");
    TVelaDataMod one(first.dir.string(), kFixtures);
    TVelaDataMod two(second.dir.string(), kFixtures);
    EXPECT_EQ(one.Datasets().DataDir(), first.dir.string());
    EXPECT_EQ(two.Datasets().DataDir(), second.dir.string());
    // The later module does not re-point the earlier one's folder...
    TSuperClientDataSet* a = nullptr;
    // Loading through the first module must succeed from the first folder even though the second
    // module was built after it.
    EXPECT_EQ(ErrorOf([&] { a = one.GetClientDataSet("a.xml"); }), "");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->Active());
    // ...nor answers from the earlier one's cache.
    EXPECT_NE(ErrorOf([&] { two.GetClientDataSet("a.xml"); }), "");
    // Each module counts only what it loaded itself.
    EXPECT_EQ(one.Datasets().Count(), 1);
    EXPECT_EQ(two.Datasets().Count(), 0);
}

// The message joins its two parts with a carriage return.
TEST(VelaDataModule, MissingCatalogue) {
    EXPECT_EQ(ErrorOf([] { TVelaDataMod dm("/nonexistent", kFixtures); }),
              "¡Fue imposible encontrar el archivo de configuración \"config.xml\"!\rImposible "
              "continuar");
}

TEST(VelaDataModule, TextHandlersAndTurnout) {
    TProgramDir program;
    TVelaDataMod dm(program.dir.string(), kFixtures);
    TSuperClientDataSet* results = dm.GetClientDataSet("a.xml");
    TOvdaResultadosServer server;
    server.SetColumnasList(&dm.colListGlobalDefs);
    server.SetSourceDataSet(results);
    server.Open();

    // Section and station texts through the bound fields.
    TField& seccion = server.FieldByName("Seccion");
    TField& casilla = server.FieldByName("CveCasilla");
    server.First();
    EXPECT_EQ(seccion.DisplayText(), "Sección " + seccion.AsString());
    EXPECT_EQ(casilla.DisplayText(), "Básica");
    server.Next();
    EXPECT_EQ(casilla.DisplayText(), "Contígua 1");
    // Values are edited in place and then cancelled, so the file's rows are unchanged for the
    // turnout checks.
    server.Edit();
    seccion.SetAsInteger(-1);
    EXPECT_EQ(seccion.DisplayText(), "Circunscripción uninominal");
    seccion.SetAsInteger(1234);
    EXPECT_EQ(seccion.DisplayText(), "Sección 1234");
    EXPECT_EQ(seccion.Text(), "Sección 1234") << "the handlers apply to plain text too";
    server.Cancel();

    TOvdaColumnasItem* total = dm.colListGlobalDefs.GetOvdaColumnasByName("VotosTotales");
    ASSERT_NE(total, nullptr);
    server.First();
    // Level 0 turnout is VotosTotales divided by the ListaNominal aggregate at the same level.
    const double votes = server.GetColumnAbsoluteValue(*total, 0);
    const double roll = server.GetAggregates("ListaNominal", 0)->Value().AsFloat();
    EXPECT_DOUBLE_EQ(server.GetColumnRelativeValue(*total, 0), votes / roll);

    // Without a roll there is no turnout; with an empty roll it is infinite.
    TSuperClientDataSet noRoll;
    // The first row has no ListaNominal value and the second has 0.
    noRoll.SetData(
        "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"Distrito\" fieldtype=\"i4\"/><FIELD attrname=\"PAN\" fieldtype=\"i4\"/>"
        "<FIELD attrname=\"ListaNominal\" fieldtype=\"i4\"/></FIELDS><PARAMS/></METADATA><ROWDATA>"
        "<ROW Distrito=\"1\" PAN=\"5\"/><ROW Distrito=\"2\" PAN=\"7\" "
        "ListaNominal=\"0\"/></ROWDATA>"
        "</DATAPACKET>");
    TOvdaResultadosServer other;
    other.SetColumnasList(&dm.colListGlobalDefs);
    other.SetSourceDataSet(&noRoll);
    other.Open();
    other.First();
    EXPECT_TRUE(std::isinf(other.GetColumnRelativeValue(*total, 1)));
    // Starting from 3 shows that TurnoutRelativeValue wrote the NaN rather than leaving the value
    // untouched.
    double value = 3;
    TOvdaResultadosServer bare;
    bare.SetColumnasList(&dm.colListGlobalDefs);
    // The rename happens before bare opens, so bare sees no roll column at all, while other has
    // already opened with it.
    noRoll.RenameField("ListaNominal", "Otro");
    bare.SetSourceDataSet(&noRoll);
    bare.Open();
    dm.TurnoutRelativeValue(bare, 0, value);
    EXPECT_TRUE(std::isnan(value));
}

TEST(VelaDataModule, CandidacyMembersMissingFromTheFileAreNamed) {
    TProgramDir program;
    TVelaDataMod dm(program.dir.string(), kFixtures);
    auto warningFor = [&](TClientDataSet& source) {
        TOvdaResultadosServer server;
        server.SetColumnasList(&dm.colListGlobalDefs);
        server.SetSourceDataSet(&source);
        server.Open();
        // The warning is built only from the open server's columns against the candidacy
        // definitions.
        return TVelaDataMod::MissingMembersWarning(server);
    };
    // The full sample file holds every member, so there is no warning.
    EXPECT_EQ(warningFor(*dm.GetClientDataSet("a.xml")), "");
    TSuperClientDataSet partial;
    // Has the common candidacy column CC_PAN_NA and the PAN column, but no NA column.
    partial.SetData(
        "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"Distrito\" fieldtype=\"i4\"/><FIELD attrname=\"PAN\" fieldtype=\"i4\"/>"
        "<FIELD attrname=\"CC_PAN_NA\" fieldtype=\"i4\"/></FIELDS><PARAMS/></METADATA><ROWDATA>"
        "<ROW Distrito=\"1\" PAN=\"5\" CC_PAN_NA=\"1\"/></ROWDATA></DATAPACKET>");
    // The candidacy is shown as "CC.PAN, NA" and the missing members are listed, with a newline
    // ending each warning.
    EXPECT_EQ(warningFor(partial), "La candidatura común CC.PAN, NA suma solo los miembros que "
                                   "están en el archivo; faltan: NA\n");
}

TEST(VelaDataModule, CatalogueRowsSharingYearAndPrecedenceAreRefused) {
    TProgramDir program("twins");
    const std::string config = (program.dir / "config.xml").string();
    TSuperClientDataSet cat;
    // Reloads the catalogue TProgramDir wrote and appends key 12, with the same year and
    // precedence as key 7, before saving it back.
    cat.LoadFromFile(config);
    cat.Append();
    cat.FieldByName("Key").SetAsInteger(12);
    cat.FieldByName("Anio").SetAsInteger(2005);
    cat.FieldByName("Precedencia").SetAsInteger(2);
    cat.FieldByName("Descripcion").SetAsString("Otra");
    cat.Post();
    cat.SaveToFile(config, dfXML);
    // The constructor refuses the catalogue; the message names the file, the shared year and
    // precedence, and both elections with the earlier key first.
    EXPECT_EQ(ErrorOf([&] { TVelaDataMod dm(program.dir.string(), kFixtures); }),
              "El archivo \"" + config +
                  "\" está dañado: El catálogo tiene dos elecciones con el año 2005 y la "
                  "precedencia 2: \"Elección 7\" (clave 7) y \"Otra\" (clave 12)\rImposible "
                  "continuar");
}

TEST(VelaDataModule, SampleStateOpensEveryElection) {
    const fs::path data = VELAMAR_DATA_DIR;
    if (!fs::exists(data / "config.xml")) NO_SAMPLE_DATA();
    TVelaDataMod dm(data.string(), (data / "resources").string());
    TOvdaColumnasItem* total = dm.colListGlobalDefs.GetOvdaColumnasByName("VotosTotales");
    ASSERT_NE(total, nullptr);
    int opened = 0;
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next()) {
        SCOPED_TRACE(dm.GetDescripcion(-1));
        const int key = static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
        TOvdaResultadosServer server;
        server.SetColumnasList(&dm.colListGlobalDefs);
        // Each catalogue row's results file is loaded through the module's cache and summed by a
        // fresh server.
        server.SetSourceDataSet(dm.GetClientDataSet(dm.GetNombreTabla(key)));
        server.Open();
        EXPECT_GT(server.RecordCount(), 0);
        server.First();
        const double votes = server.GetColumnAbsoluteValue(*total, 0);
        TAggregate* roll = server.GetAggregates("ListaNominal", 0);
        ASSERT_NE(roll, nullptr);
        EXPECT_DOUBLE_EQ(server.GetColumnRelativeValue(*total, 0), votes / roll->Value().AsFloat());
        // Turnout at state level must lie between 35 and 80 percent for every sample election.
        EXPECT_GT(votes / roll->Value().AsFloat(), 0.35);
        EXPECT_LT(votes / roll->Value().AsFloat(), 0.8);
        ++opened;
    }
    // The sample catalogue must hold at least 50 elections.
    EXPECT_GE(opened, 50);
}

// ESTADO comes first in every case. With a Plano text, the layers still come out in a fixed order:
// "SECC,MUNI" yields MUNICIPIO before SECCION.
TEST(VelaDataModule, LayerPlans) {
    const struct {
        const char* tipo;
        int year;
        const char* plano;
        std::vector<std::string> layers;
    } plans[] = {
        {"FOD", 2006, "", {"ESTADO", "MUNICIPIO", "SECCION"}},
        {"FOD", 1997, "", {"ESTADO", "MUNICIPIO", "SECCION"}},
        {"FOP", 1994, "", {"ESTADO", "MUNICIPIO"}},
        {"LOD", 1998, "", {"ESTADO", "MUNICIPIO"}},
        {"LOG", 2011, "", {"ESTADO", "MUNICIPIO", "DISTRITO", "SECCION", "CABECERA_MUNICIPAL"}},
        {"LOA", 2001, "SECC,MUNI", {"ESTADO", "MUNICIPIO", "SECCION"}},
        {"FOD", 2009, "DF05,CAMU", {"ESTADO", "CABECERA_MUNICIPAL"}},
    };
    for (const auto& p : plans)
        EXPECT_EQ(TShapeFactory::LayerNames(p.tipo, p.year, p.plano), p.layers) << p.tipo << p.year;
    // Keys are padded to four digits: 7 gives "0007".
    EXPECT_EQ(TShapeFactory::KeyText(7), "0007");
}

TEST(VelaDataModule, SampleStateLayerClones) {
    const fs::path data = VELAMAR_DATA_DIR;
    if (!fs::exists(data / "resources" / "secciones.lay")) NO_SAMPLE_DATA();
    TVelaDataMod dm(data.string(), (data / "resources").string());
    EXPECT_EQ(dm.esrishpEstatal.RecordCount(), 1);
    EXPECT_EQ(dm.esrishpDtosLoc.RecordCount(), 24);
    EXPECT_EQ(dm.esrishpMunicipios.RecordCount(), 113);
    EXPECT_EQ(dm.esrishpCabecera.RecordCount(), 113);
    EXPECT_EQ(dm.esrishpSecciones.LegendName(), "Seccional");
    EXPECT_EQ(dm.esrishpSecciones.FieldByName("DISTRITO").DataType(), TFieldType::ftSmallint);
    EXPECT_EQ(dm.esrishpSecciones.FieldByName("SECCION").DataType(), TFieldType::ftFloat);

    // Both keys are found by walking the catalogue and matching description and year; each stays 0
    // if not found.
    int governor = 0, councils1998 = 0;
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next()) {
        if (dm.GetDescripcion(-1) == "Gobernador" && dm.GetAnio(-1) == "2011")
            governor = static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
        if (dm.GetDescripcion(-1) == "Ayuntamientos" && dm.GetAnio(-1) == "1998")
            councils1998 = static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
    }
    // Asks for the governor 2011 election's own copy of the sections layer with 24-byte blocks per
    // record.
    TCDSESRIShape* sections = dm.GetShape(governor, "SECCION", 24);
    ASSERT_NE(sections, nullptr);
    EXPECT_EQ(sections->RecordCount(), dm.esrishpSecciones.RecordCount());
    EXPECT_NE(sections, &dm.esrishpSecciones);
    EXPECT_EQ(sections->GetBlockDataSize(), 24u);
    // Marks one byte of record 5's block so the next hand-out can show whether it was cleared.
    static_cast<uint8_t*>(sections->GetShapeData(5))[3] = 42;
    // A second request for the same election and layer returns the same clone even with another
    // block size.
    EXPECT_EQ(dm.GetShape(governor, "SECCION", 8), sections) << "one clone per election and layer";
    EXPECT_EQ(static_cast<uint8_t*>(sections->GetShapeData(5))[3], 0)
        << "blocks are cleared on every hand-out";
    EXPECT_NE(dm.GetShape(governor, "DISTRITO", 24), nullptr);

    // The built-in files state no shape type: the layers and the election's
    // clones take it from their shapes, and their records read as typed.
    EXPECT_EQ(dm.esrishpMunicipios.ShapeType(), shPolygon);
    EXPECT_EQ(dm.esrishpCabecera.ShapeType(), shPoint);
    EXPECT_EQ(sections->ShapeType(), shPolygon);
    dm.esrishpCabecera.First();
    EXPECT_EQ(dm.esrishpCabecera.RecordShapeType(), shPoint);
    sections->First();
    EXPECT_EQ(sections->RecordShapeType(), shPolygon);
    // The 1998 councils get a municipal clone but none for sections.
    EXPECT_EQ(dm.GetShape(councils1998, "SECCION", 24), nullptr);
    EXPECT_NE(dm.GetShape(councils1998, "MUNICIPIO", 24), nullptr);

    // Every section and municipality of the governor's results is on the map.
    std::set<int64_t> mapped;
    // Section numbers on the map are collected first; every results row must then find its Seccion
    // among them.
    for (dm.esrishpSecciones.First(); !dm.esrishpSecciones.Eof(); dm.esrishpSecciones.Next())
        mapped.insert(dm.esrishpSecciones.FieldByName("SECCION").AsInteger());
    TSuperClientDataSet* results = dm.GetClientDataSet(dm.GetNombreTabla(governor));
    int missing = 0;
    for (results->First(); !results->Eof(); results->Next())
        missing += !mapped.count(results->FieldByName("Seccion").AsInteger());
    EXPECT_EQ(missing, 0);
}

// The sample state's catalogue questions: they never move the current row.
class SampleCatalogue : public ::testing::Test {
protected:
    // Skips the whole fixture when the sample state is absent, before any module is built.
    void SetUp() override {
        const fs::path data = VELAMAR_DATA_DIR;
        if (!fs::exists(data / "config.xml")) NO_SAMPLE_DATA();
        dm = std::make_unique<TVelaDataMod>(data.string(), (data / "resources").string());
    }
    // The key of the election of that description and year ("Gobernador 2011").
    int Key(const std::string& descripcionAnio) {
        // Searches the six kinds in turn and matches "Descripcion Anio", for example "Gobernador
        // 2011"; it returns 0 after recording a failure if nothing matches.
        for (TTipoEleccion kind : {teAyuntamiento, teDiputadosLocal, teDiputadosFederal,
                                   tePresidente, teSenadores, teGobernador})
            for (const TCatalogueEntry& e : dm->ElectionsOfKind(kind))
                if (e.Descripcion + " " + std::to_string(e.Anio) == descripcionAnio) return e.Key;
        ADD_FAILURE() << "no election " << descripcionAnio;
        return 0;
    }
    // Held by pointer because the module can only be built in SetUp, once the data folder is known
    // to exist.
    std::unique_ptr<TVelaDataMod> dm;
};

TEST_F(SampleCatalogue, ThePreviousElectionIsTheLastOrdinaryOneOfTheSameKind) {
    // Keys of the sample catalogue.
    constexpr int kGobernador2011 = 52, kGobernador2005 = 43;
    const struct {
        int key, previous;
    } cases[] = {
        {kGobernador2011, kGobernador2005},
        {33, 29}, // town councils 1998: 1995, not the extraordinary one of 1996
        {30, 29}, // the extraordinary one of 1996: the ordinary one before it
        {6, 0},   // the first governor election
    };
    for (const auto& c : cases)
        EXPECT_EQ(dm->PreviousElectionKey(c.key), c.previous) << c.key;
    // The catalogue's current row, which other questions read, stays.
    ASSERT_TRUE(dm->LocateTableIndexRecord(kGobernador2011));
    // Locating key 2011's governor row first shows that this call leaves the current row alone.
    dm->PreviousElectionKey(33);
    EXPECT_EQ(dm->GetAnioAsInt(-1), 2011);
}

// Two elections share a district plan when every section that both results
// files hold lies in the same district in both: that is what lets the change
// map and the history set district k of one beside district k of the other.
// The change map used to compare the catalogue's Plano text (which names the
// layers drawn) joined to the district names the table shows (none for
// councils); the history compared the district plans of the two years, with
// councils under the local plans. Where they differ the results side with the
// history, whose rule is now the data module's.
TEST_F(SampleCatalogue, ElectionsShareADistrictPlanWhenTheirSectionsKeepTheirDistricts) {
    // Maps each section to the district of the last row that holds it.
    const auto sectionDistricts = [this](int key) {
        std::map<int64_t, int64_t> of;
        TSuperClientDataSet& ds = *dm->GetClientDataSet(dm->FindElection(key)->NombreTabla);
        TField &distrito = ds.FieldByName("Distrito"), &seccion = ds.FieldByName("Seccion");
        for (ds.First(); !ds.Eof(); ds.Next())
            of[seccion.AsInteger()] = distrito.AsInteger();
        return of;
    };
    // Returns false at the first common section whose districts differ. When it returns true, it
    // also requires more than 20 common sections, so agreement is never found on almost no
    // overlap.
    const auto sectionsAgree = [&](int a, int b) {
        const std::map<int64_t, int64_t> x = sectionDistricts(a), y = sectionDistricts(b);
        int common = 0;
        for (const auto& [section, district] : x) {
            const auto at = y.find(section);
            if (at == y.end()) continue;
            ++common;
            if (at->second != district) return false;
        }
        EXPECT_GT(common, 20) << a << " " << b;
        return true;
    };
    // The old rule compared the Plano text joined to the district set, for example "/LOC2001" when
    // Plano is empty.
    const auto oldMapRule = [this](int a, int b) {
        const auto plan = [this](int key) {
            const TCatalogueEntry e = *dm->FindElection(key);
            return e.Plano + "/" + TVelaDataMod::DistrictSetFor(e.Kind(), e.Anio);
        };
        return plan(a) == plan(b);
    };
    const struct {
        const char *now, *before;
        bool same;
        bool oldRulesDiffered;
    } cases[] = {
        {"Gobernador 2011", "Gobernador 2005", true, false},
        {"Gobernador 2005", "Gobernador 1999", false, false},
        // Councils carry the local districts of their year: 2001 has the new plan.
        {"Ayuntamientos 2001", "Ayuntamientos 1998", false, true},
        // An extraordinary election names its layers, not another plan.
        {"Ayuntamientos (extraordinaria) 1996", "Ayuntamientos 1995", true, true},
        {"Presidente 2012", "Presidente 2006", true, true},
    };
    // Senadores 2000 is made current so the end of the test can show that none of these questions
    // moved it.
    ASSERT_TRUE(dm->LocateTableIndexRecord(Key("Senadores 2000")));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.now) + " / " + c.before);
        const int now = Key(c.now), before = Key(c.before);
        ASSERT_TRUE(now && before);
        EXPECT_EQ(sectionsAgree(now, before), c.same);
        // Checked both ways, so the answer does not depend on argument order.
        EXPECT_EQ(dm->SameDistrictPlan(now, before), c.same);
        EXPECT_EQ(dm->SameDistrictPlan(before, now), c.same);
        // oldRulesDiffered records whether the old map rule gave the opposite answer for this
        // pair.
        EXPECT_EQ(oldMapRule(now, before) != c.same, c.oldRulesDiffered);
    }
    EXPECT_EQ(dm->GetDescripcion(-1), "Senadores");
    EXPECT_EQ(dm->GetAnioAsInt(-1), 2000);
    // A key missing from the catalogue never shares a plan.
    EXPECT_FALSE(dm->SameDistrictPlan(Key("Gobernador 2011"), 9999)) << "an unknown key";
}
