/*
 * Exercises the dataset's persistence: the signed container with its user-data block and CRC, the
 * choice of output by file name, saves that leave the old file on failure, and workbook and CSV
 * exports against golden files. It also covers field lookup by nested path, schema edits, and
 * import of dBASE tables written through shapelib. Most tests build the dataset from one XML
 * datapacket and compare what is written with what is read back.
 */
#include "storage/SuperClientDataSet.h"
#include "storage/BusyCursor.h"

#include "TestSupport.h"
#include <filesystem>
#include <map>

#include <gtest/gtest.h>
#include <shapefil.h>

namespace fs = std::filesystem;

namespace {

// Uno and Dos, and Tres nested with UnoUno, UnoDos, UnoTres; two rows.
const std::string kPacket =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"Uno\" fieldtype=\"i4\"/><FIELD attrname=\"Dos\" fieldtype=\"string\" "
    "WIDTH=\"10\"/>"
    "<FIELD attrname=\"Tres\" fieldtype=\"nested\"><FIELDS>"
    "<FIELD attrname=\"UnoUno\" fieldtype=\"i4\"/><FIELD attrname=\"UnoDos\" fieldtype=\"i4\"/>"
    "<FIELD attrname=\"UnoTres\" fieldtype=\"i4\"/></FIELDS><PARAMS/></FIELD></FIELDS><PARAMS/>"
    "</METADATA><ROWDATA><ROW Uno=\"1\" Dos=\"uno\"><Tres><ROWTres UnoUno=\"11\" UnoDos=\"12\" "
    "UnoTres=\"13\"/></Tres></ROW><ROW Uno=\"2\" "
    "Dos=\"dos\"><Tres></Tres></ROW></ROWDATA></DATAPACKET>";

// folder is declared before path, so the reference binds to a folder that is already built.
// operator/ gives the full name of a file inside it as a string.
struct TTempDir {
    TTempFolder folder;
    const fs::path& path = folder.Path();
    std::string operator/(const std::string& name) const { return folder.File(name); }
};

void LoadExample(TSuperClientDataSet& ds) {
    ds.SetData(kPacket);
}

} // namespace

TEST(SuperClientDataSet, ContainerRoundTripKeepsRecordsAndUserData) {
    TTempDir dir;
    TSuperClientDataSet ds;
    LoadExample(ds);
    ds.SetDescription("Gobernador 2011 — Quenara");
    ds.SetCompressionLevel(zcMax);
    // The sf constants are not of type TDataPacketFormat, hence the cast. This one asks for a
    // container holding UTF-8 XML, compressed at zcMax.
    ds.SaveToFile(dir / "datos.cds", static_cast<TDataPacketFormat>(sfContainerXMLUTF8));
    const double saved = ds.CreationDate();
    EXPECT_GT(saved, 40000); // a date of this century

    const std::string bytes = FileBytes(dir / "datos.cds");
    EXPECT_EQ(bytes.substr(0, 4), "SCDS");
    EXPECT_EQ(bytes[15], 1); // compressed

    TSuperClientDataSet back;
    back.LoadFromFile(dir / "datos.cds");
    EXPECT_EQ(back.Description(), "Gobernador 2011 — Quenara"); // windows-1252 on disk
    EXPECT_DOUBLE_EQ(back.CreationDate(), saved);
    EXPECT_EQ(back.RecordCount(), 2);
    // The datapackets match as XML, so every field and row survived the compression and the
    // container.
    EXPECT_EQ(back.Data(dfXML), ds.Data(dfXML));

    // Other user-data handlers extend the block and get their bytes back.
    std::string extra;
    TSuperClientDataSet withExtra;
    LoadExample(withExtra);
    // A handler appends its own bytes to the user-data block on save, and the reader's
    // OnReadUserData receives them on load.
    withExtra.OnWriteUserData = [](TSuperClientDataSet&, TStream& s) { s.WriteString("capa"); };
    withExtra.SaveToFile(dir / "extra.cds", static_cast<TDataPacketFormat>(sfContainerBinary));
    TSuperClientDataSet reader;
    reader.OnReadUserData = [&](TSuperClientDataSet&, TStream& s) { extra = s.ReadString(); };
    reader.OnWriteUserData = withExtra.OnWriteUserData;
    reader.LoadFromFile(dir / "extra.cds");
    EXPECT_EQ(extra, "capa");
    EXPECT_EQ(reader.RecordCount(), 2);
}

// The extensions .xml, .csv and .xls choose the output in any letter case, whatever format is
// asked for. For .xml, the UTF-8 header appears only when sfXMLUTF8 is asked. Other names follow
// the format given, and both container formats start with SCDS.
TEST(SuperClientDataSet, SaveToFileChoosesTheOutputByExtension) {
    TTempDir dir;
    TSuperClientDataSet ds;
    LoadExample(ds);
    const struct {
        const char* name;
        int format;
        const char* starts;
    } cases[] = {
        {"a.xml", sfContainerBinary, "<?xml version=\"1.0\" standalone=\"yes\"?>"},
        {"b.XmL", sfContainerBinary, "<?xml version=\"1.0\" standalone=\"yes\"?>"},
        {"c.xml", sfXMLUTF8, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"},
        {"d.cds", sfContainerBinary, "SCDS"},
        {"e", sfContainerXML, "SCDS"},
        {"f.bin", sfBinary, "\x96\x19\xE0\xBD"},
        {"g.CSV", sfContainerBinary, "\"Uno\",\"Dos\",\"Tres\"\r\n"},
        {"h.csv", sfBinary, "\"Uno\",\"Dos\",\"Tres\"\r\n"},
        {"i.xls", sfBinary, "<?xml version=\"1.0\"?><?mso-application progid=\"Excel.Sheet\"?>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewinds before each save, since the export test below shows that an export leaves the
        // dataset at Eof.
        ds.First();
        ds.SaveToFile(dir / c.name, static_cast<TDataPacketFormat>(c.format));
        const std::string bytes = FileBytes(dir / c.name);
        EXPECT_EQ(bytes.substr(0, std::string(c.starts).size()), c.starts);
        // CSV and workbook files are exports only, so just the XML, container and binary files are
        // loaded back.
        if (std::string(c.starts) != "\"Uno\",\"Dos\",\"Tres\"\r\n" &&
            std::string(c.name) != "i.xls") {
            TSuperClientDataSet back;
            back.LoadFromFile(dir / c.name);
            EXPECT_EQ(back.RecordCount(), 2);
        }
    }
    // Nothing to save: no file appears.
    TSuperClientDataSet empty;
    // An inactive dataset has nothing to write, and the save creates no file.
    empty.SaveToFile(dir / "nada.cds", dfBinary);
    EXPECT_FALSE(fs::exists(dir / "nada.cds"));
}

TEST(SuperClientDataSet, AFailedSaveLeavesTheOldFile) {
    TTempDir dir;
    TSuperClientDataSet ds;
    LoadExample(ds);
    ds.SaveToFile(dir / "tabla.csv", dfBinary);
    const std::string before = FileBytes(dir / "tabla.csv");
    // The workbook takes each cell's text through OnGetText, so this throwing hook makes the .xls
    // save fail part-way.
    ds.FieldByName("Dos").OnGetText = [](TField&, std::string&, bool) {
        throw EDatabaseError("disco lleno");
    };
    ds.First();
    EXPECT_EQ(ErrorOf([&] { ds.SaveToFile(dir / "tabla.xls", dfBinary); }), "disco lleno");
    // The failed save must leave neither the workbook nor a temporary file.
    EXPECT_FALSE(fs::exists(dir / "tabla.xls"));
    ds.SaveToFile(dir / "tabla.csv", dfBinary); // CSV uses plain values, not the hook
    EXPECT_EQ(FileBytes(dir / "tabla.csv"), before);
    // Only tabla.csv remains, so neither save left a temporary behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(SuperClientDataSet, LoadingChecksTheContainer) {
    TTempDir dir;
    TSuperClientDataSet ds;
    LoadExample(ds);
    ds.SaveToFile(dir / "x.cds", static_cast<TDataPacketFormat>(sfContainerXML));
    std::string bytes = FileBytes(dir / "x.cds");
    // Toggling one bit of a byte near the end must be caught by the container's CRC, and the
    // failed load must leave the dataset inactive.
    bytes[bytes.size() - 3] ^= 0x20;
    TMemoryStream damaged(bytes);
    TSuperClientDataSet back;
    EXPECT_EQ(ErrorOf([&] { back.LoadFromStream(damaged); }),
              "¡Error! ¡El CRC del archivo no coincide!");
    EXPECT_FALSE(back.Active());
    EXPECT_EQ(ErrorOf([&] { back.LoadFromFile(dir / "missing.cds"); }),
              "Cannot open file \"" + (dir / "missing.cds") + "\". No such file or directory");
    // A file name given to the dataset is kept across a load.
    back.SetFileName(dir / "x.cds");
    // With no argument, the load uses the file name set above, and that name stays on the dataset
    // afterwards.
    back.LoadFromFile();
    EXPECT_EQ(back.FileName(), dir / "x.cds");
    EXPECT_EQ(back.RecordCount(), 2);
}

TEST(SuperClientDataSet, FieldsByPath) {
    TSuperClientDataSet ds;
    LoadExample(ds);
    // A "Parent/Child" path walks into nested fields. A first part that is missing or not nested
    // gives nullptr, and a single name matches in any case.
    ASSERT_NE(ds.FindField("Tres/UnoDos"), nullptr);
    EXPECT_EQ(ds.FindField("Tres/UnoDos")->FieldName(), "UnoDos");
    EXPECT_EQ(ds.FindField("Uno/UnoDos"), nullptr); // Uno is not nested
    EXPECT_EQ(ds.FindField("Cuatro/UnoDos"), nullptr);
    EXPECT_NE(ds.FindField("dos"), nullptr);
    // The same answer through the base type, and FieldByName follows it.
    const TClientDataSet& base = ds;
    EXPECT_EQ(base.FindField("Tres/UnoDos"), ds.FindField("Tres/UnoDos"));
    EXPECT_EQ(base.FieldByName("Tres/UnoDos").FieldName(), "UnoDos");
}

TEST(SuperClientDataSet, SchemaEdits) {
    int busyCalls = 0;
    // Counts only the calls that turn busy on. The hook is global, so it is cleared at the end of
    // the test.
    TBusyCursor::Hook() = [&](bool busy) { busyCalls += busy ? 1 : 0; };

    TSuperClientDataSet ds;
    LoadExample(ds);
    ds.RenameField("Uno", "Once");
    EXPECT_NE(ds.FindField("Once"), nullptr);
    EXPECT_EQ(ds.FindField("Uno"), nullptr);
    EXPECT_NE(ds.FindField("Tres/UnoUno"), nullptr) << "a name merely starting with Uno stays";
    ds.First();
    EXPECT_EQ(ds.FieldByName("Once").AsInteger(), 1);
    EXPECT_EQ(ErrorOf([&] { ds.RenameField("Nada", "Algo"); }),
              "El campo \"Nada\" no existe en la tabla");

    // Following "Tres", the new field lands last, and ftBlob is written as bin.hex with a Binary
    // subtype.
    ds.InsertField("Shapes", "ftBlob", 0, "Tres");
    ASSERT_NE(ds.FindField("Shapes"), nullptr);
    EXPECT_EQ(ds.Fields(ds.FieldCount() - 1).FieldName(), "Shapes");
    EXPECT_EQ(ds.FieldByName("Shapes").DataType(), TFieldType::ftBlob);
    EXPECT_NE(ds.XMLData().find(
                  "</FIELD><FIELD attrname=\"Shapes\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\""),
              std::string::npos);
    // An empty name for the field to follow puts the new field first.
    ds.InsertField("Nombre", "ftString", 20, "");
    EXPECT_EQ(ds.Fields(0).FieldName(), "Nombre");
    EXPECT_EQ(ds.Fields(0).DataType(), TFieldType::ftString);
    EXPECT_EQ(ErrorOf([&] { ds.InsertField("Dos", "ftInteger", 0, ""); }),
              "El campo \"Dos\" ya existe en la tabla");

    const std::string before = ds.XMLData();
    // A missing field to follow raises and leaves the datapacket exactly as it was.
    EXPECT_EQ(ErrorOf([&] { ds.InsertField("X", "ftInteger", 0, "Nada"); }), "¡Field not found!");
    EXPECT_EQ(ds.XMLData(), before);

    ds.DeleteField("Dos");
    EXPECT_EQ(ds.FindField("Dos"), nullptr);
    EXPECT_EQ(ds.RecordCount(), 2);
    // Four edits succeeded before this point: the rename, two inserts and the delete.
    EXPECT_GE(busyCalls, 4);

    TSuperClientDataSet single;
    single.SetData(
        "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"A\" fieldtype=\"i4\"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW "
        "A=\"1\"/>"
        "</ROWDATA></DATAPACKET>");
    // Removing the only field makes the dataset inactive and clears both its fields and its field
    // definitions.
    single.DeleteField("A");
    EXPECT_FALSE(single.Active());
    EXPECT_EQ(single.FieldCount(), 0);
    EXPECT_TRUE(single.FieldDefs().empty());
    TBusyCursor::Hook() = nullptr;
}

namespace {

// A small table for the exports: text with markup and quotes, a 64-bit
// integer and a float, the current record in the middle.
void MakeExportFixture(TSuperClientDataSet& ds) {
    // The rows probe escaping and range: &, quotes and < in text, 9000000000 beyond the 32-bit
    // range in a ftLargeint, and a negative float. A display label with quotes goes into the
    // header.
    ds.AddFieldDef("Nombre", TFieldType::ftString, 20);
    ds.AddFieldDef("Grande", TFieldType::ftLargeint);
    ds.AddFieldDef("Cociente", TFieldType::ftFloat);
    ds.AddFieldDef("Votos", TFieldType::ftInteger);
    ds.CreateDataSet();
    const struct {
        const char* name;
        int64_t big;
        double ratio;
        int votes;
    } rows[] = {
        {"A&B", 9000000000LL, 0.25, 10}, {"dice \"hola\"", -1, 1.5, 20}, {"<x>", 0, -2, 30}};
    for (const auto& r : rows) {
        ds.Append();
        ds.FieldByName("Nombre").SetAsString(r.name);
        ds.FieldByName("Grande").SetAsInteger(r.big);
        ds.FieldByName("Cociente").SetAsFloat(r.ratio);
        ds.FieldByName("Votos").SetAsInteger(r.votes);
        ds.Post();
    }
    ds.FieldByName("Votos").SetDisplayLabel("Votos \"válidos\"");
    ds.SetDescription("Resultados & más");
    ds.First();
    ds.Next(); // the middle record
}

} // namespace

TEST(SuperClientDataSet, WorkbookAndCsvMatchTheirGoldenFiles) {
    TSuperClientDataSet ds;
    MakeExportFixture(ds);
    TMemoryStream xls;
    // Each export leaves the dataset at Eof, even though it started on the middle record.
    ds.ExportToExcel(xls);
    EXPECT_TRUE(ds.Eof());
    TMemoryStream csv;
    ds.ExportToCSV(csv);
    EXPECT_TRUE(ds.Eof());
    const std::string dir = std::string(VELAMAR_TEST_DATA) + "/persist/";
    // Setting VELAMAR_WRITE_GOLDEN rewrites the golden files from this run, so the comparisons
    // below then pass by construction.
    if (std::getenv("VELAMAR_WRITE_GOLDEN")) {
        xls.SaveToFile(dir + "export.xls");
        csv.SaveToFile(dir + "export.csv");
    }
    EXPECT_EQ(xls.Bytes(), FileBytes(dir + "export.xls"));
    EXPECT_EQ(csv.Bytes(), FileBytes(dir + "export.csv"));
    // The first line holds everything up to the worksheet's start tag.
    const std::string first = xls.Bytes().substr(0, xls.Bytes().find("\r\n"));
    // The tail is 29 characters, the length of " <Worksheet ss:Name="Hoja 1">", and no line break
    // comes before it.
    EXPECT_EQ(first.substr(first.size() - 29), " <Worksheet ss:Name=\"Hoja 1\">");
    EXPECT_EQ(first.find('\n'), std::string::npos);
}

TEST(SuperClientDataSet, ImportsADBaseTableWrittenByShapelib) {
    TTempDir dir;
    const std::string name = dir / "tabla.dbf";
    {
        // Builds the table with shapelib, using native type letters for the float, date and
        // logical columns.
        DBFHandle h = DBFCreateEx(name.c_str(), "LDID/87");
        DBFAddField(h, "NOMBRE", FTString, 12, 0);
        DBFAddField(h, "ENTIDAD", FTInteger, 4, 0);
        DBFAddField(h, "CLAVE", FTInteger, 9, 0);
        DBFAddField(h, "AREA", FTDouble, 12, 3);
        DBFAddNativeFieldType(h, "SECCION", 'F', 10, 0);
        DBFAddNativeFieldType(h, "FECHA", 'D', 8, 0);
        DBFAddNativeFieldType(h, "ACTIVO", 'L', 1, 0);
        const char* names[] = {"Peña", "Borrado", "Ixtlán"};
        for (int r = 0; r < 3; ++r) {
            std::string n = names[r];
            std::string cp1252;
            // Turns the UTF-8 names into windows-1252 for two-byte sequences led by 0xC3. For
            // example, ñ (C3 B1) becomes 0x40+0xB1 = 0xF1, and á (C3 A1) becomes 0xE1. Other bytes
            // are copied.
            for (size_t i = 0; i < n.size(); ++i) {
                const auto c = static_cast<unsigned char>(n[i]);
                if (c == 0xC3)
                    cp1252 += static_cast<char>(0x40 + static_cast<unsigned char>(n[++i]));
                else
                    cp1252 += n[i];
            }
            DBFWriteStringAttribute(h, r, 0, cp1252.c_str());
            DBFWriteIntegerAttribute(h, r, 1, 1 + r);
            // Row r holds CLAVE 100000·(r+1), AREA 12.5·(r+1) and SECCION 1234+r. The second row
            // read back is r = 2, so it has SECCION 1236.
            DBFWriteIntegerAttribute(h, r, 2, 100000 * (r + 1));
            DBFWriteDoubleAttribute(h, r, 3, 12.5 * (r + 1));
            DBFWriteDoubleAttribute(h, r, 4, 1234 + r);
            char date[] = "20110703";
            DBFWriteAttributeDirectly(h, r, 5, date);
            DBFWriteLogicalAttribute(h, r, 6, r == 0 ? 'T' : 'F');
        }
        // Row 2 gets a null AREA and row 1 is marked deleted, so the import reads rows 0 and 2.
        DBFWriteNULLAttribute(h, 2, 3);
        DBFMarkRecordDeleted(h, 1, 1);
        DBFClose(h);
    }
    TSuperClientDataSet ds;
    ds.ImportFromBDE(name);
    // Integer width decides the type: ENTIDAD, with 4 digits, arrives as ftSmallint, and CLAVE,
    // with 9, as ftInteger. The native F column arrives as ftFloat.
    const struct {
        const char* name;
        TFieldType type;
    } fields[] = {{"NOMBRE", TFieldType::ftString}, {"ENTIDAD", TFieldType::ftSmallint},
                  {"CLAVE", TFieldType::ftInteger}, {"AREA", TFieldType::ftFloat},
                  {"SECCION", TFieldType::ftFloat}, {"FECHA", TFieldType::ftDate},
                  {"ACTIVO", TFieldType::ftBoolean}};
    ASSERT_EQ(ds.FieldCount(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(ds.Fields(i).FieldName(), fields[i].name);
        EXPECT_EQ(ds.Fields(i).DataType(), fields[i].type) << fields[i].name;
    }
    EXPECT_EQ(ds.FieldByName("NOMBRE").Size(), 12);
    ASSERT_EQ(ds.RecordCount(), 2) << "the deleted record is skipped";
    ds.First();
    // NOMBRE comes back as UTF-8 from its windows-1252 bytes.
    EXPECT_EQ(ds.FieldByName("NOMBRE").AsString(), "Peña");
    EXPECT_EQ(ds.FieldByName("CLAVE").AsInteger(), 100000);
    EXPECT_DOUBLE_EQ(ds.FieldByName("AREA").AsFloat(), 12.5);
    EXPECT_TRUE(ds.FieldByName("ACTIVO").AsBoolean());
    EXPECT_DOUBLE_EQ(ds.FieldByName("FECHA").AsDateTime(), 40727); // 3 July 2011
    ds.Next();
    EXPECT_EQ(ds.FieldByName("NOMBRE").AsString(), "Ixtlán");
    EXPECT_EQ(ds.FieldByName("SECCION").AsFloat(), 1236);
    EXPECT_TRUE(ds.FieldByName("AREA").IsNull());
    EXPECT_FALSE(ds.FieldByName("ACTIVO").AsBoolean());

    // A header that claims more records than the file holds is refused.
    std::string bytes = FileBytes(name);
    // The dBASE header keeps the record count as a little-endian 32-bit number in bytes 4 to 7.
    // Setting byte 5 to 0x70 turns the count of 3 into 3 + 0x7000 = 28675, far more rows than the
    // file holds.
    bytes[5] = 0x70;
    TMemoryStream(bytes).SaveToFile(dir / "mala.dbf");
    EXPECT_NE(ErrorOf([&] { ds.ImportFromBDE(dir / "mala.dbf"); }).find("records do not fit"),
              std::string::npos);
}

// The damaged tables that seed the dBASE fuzz target: each is read or refused
// with its own message. The sound tables hold 3 rows; another count read is
// written as "N rows" in the index.
TEST(SuperClientDataSet, DamagedDBaseTablesGiveTheirMessages) {
    // Each corpus file maps to a text: the import's error, or "N rows" when a table loads with a
    // count other than 3. A table that loads 3 rows gives the empty string.
    CheckCorpus("fuzz_dbase", [](const std::string& path) {
        TSuperClientDataSet ds;
        const std::string error = ErrorOf([&] { ds.ImportFromBDE(path); });
        return error.empty() && ds.RecordCount() != 3 ? std::to_string(ds.RecordCount()) + " rows"
                                                      : error;
    });
}
