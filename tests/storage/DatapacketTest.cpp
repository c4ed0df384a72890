// Datapackets: every field type through the three forms, our own output
// re-saved unchanged, packets of the shapes other writers produce, and
// damaged input ending in a clear error.
#include "TestSupport.h"
#include "storage/DataSet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using F = TFieldType;

// One dataset holding every field type: a full row, an all-null row and a
// row of empty values.
void BuildAllTypes(TClientDataSet& ds) {
    // The nested field KIDS is pushed after every AddFieldDef call, so FieldCount() - 1 indexes it
    // when its child store is attached below.
    ds.AddFieldDef("S", F::ftString, 40);
    ds.AddFieldDef("W", F::ftWideString, 20);
    ds.AddFieldDef("I1", F::ftShortint);
    ds.AddFieldDef("I2", F::ftSmallint);
    ds.AddFieldDef("I4", F::ftInteger);
    ds.AddFieldDef("I8", F::ftLargeint);
    ds.AddFieldDef("U1", F::ftByte);
    ds.AddFieldDef("U2", F::ftWord);
    ds.AddFieldDef("U4", F::ftLongWord);
    ds.AddFieldDef("AI", F::ftAutoInc);
    ds.AddFieldDef("R8", F::ftFloat);
    ds.AddFieldDef("R4", F::ftSingle);
    ds.AddFieldDef("CUR", F::ftCurrency);
    ds.AddFieldDef("BCD", F::ftBCD, 10);
    // FieldDefs().back() is the definition added on the line before, so each precision lands on
    // BCD (size 10) and FMT (size 24) respectively.
    ds.FieldDefs().back().Precision = 4;
    ds.AddFieldDef("FMT", F::ftFMTBcd, 24);
    ds.FieldDefs().back().Precision = 9;
    ds.AddFieldDef("B", F::ftBoolean);
    ds.AddFieldDef("D", F::ftDate);
    ds.AddFieldDef("T", F::ftTime);
    ds.AddFieldDef("DT", F::ftDateTime);
    ds.AddFieldDef("TS", F::ftTimeStamp);
    ds.AddFieldDef("BLOB", F::ftBlob);
    ds.AddFieldDef("MEMO", F::ftMemo);
    ds.AddFieldDef("WMEMO", F::ftWideMemo);
    ds.AddFieldDef("PIC", F::ftGraphic);
    ds.AddFieldDef("BY", F::ftBytes, 4);
    ds.AddFieldDef("VB", F::ftVarBytes, 16);
    // A dataset-typed field carries its own columns in ChildDefs: an integer K and a 10-wide
    // string NAME, with their remaining members left at zero, false or empty.
    TFieldDef nested;
    nested.Name = "KIDS";
    nested.DataType = F::ftDataSet;
    nested.ChildDefs.push_back({"K", F::ftInteger, 0, 0, false, false, false, "", {}});
    nested.ChildDefs.push_back({"NAME", F::ftString, 10, 0, false, false, false, "", {}});
    ds.FieldDefs().push_back(nested);
    // The definitions are all in place before CreateDataSet, which builds the dataset from them.
    ds.CreateDataSet();

    // The full row holds the bounds of each integer type (-128, -32768, 2147483647, 255, 65535,
    // 4294967295). Its text mixes XML-special characters, control characters and characters
    // outside a single code page, so every form must escape or encode them. The autoinc field AI
    // is left to the dataset.
    ds.Append();
    ds.FieldByName("S").SetAsString("Niño “quoted” <&> 'x' \\ \t\r\n€");
    ds.FieldByName("W").SetAsString("Ωmega ж 😀 ñ");
    ds.FieldByName("I1").SetAsInteger(-128);
    ds.FieldByName("I2").SetAsInteger(-32768);
    ds.FieldByName("I4").SetAsInteger(2147483647);
    ds.FieldByName("I8").SetAsInteger(-9223372036854775807LL);
    ds.FieldByName("U1").SetAsInteger(255);
    ds.FieldByName("U2").SetAsInteger(65535);
    ds.FieldByName("U4").SetAsInteger(4294967295LL);
    // Rows are later compared through AsBytes, so a value like 0.1, which has no exact binary
    // form, must be read back from its text to the very value that was stored.
    ds.FieldByName("R8").SetAsFloat(0.1);
    ds.FieldByName("R4").SetAsFloat(1.25e-3);
    ds.FieldByName("CUR").SetAsFloat(-12.34);
    ds.FieldByName("BCD").SetAsString("-123.45");
    ds.FieldByName("FMT").SetAsString("1234567890.123456789");
    ds.FieldByName("B").SetAsBoolean(true);
    // 2024-02-29 is a valid leap day. The damaged-input test shows a non-existent day being
    // refused.
    ds.FieldByName("D").SetAsString("2024-02-29");
    ds.FieldByName("T").SetAsString("13:45:07.089");
    ds.FieldByName("DT").SetAsString("1999-12-31 23:59:59.999");
    ds.FieldByName("TS").SetAsString("2000-01-01");
    // Building the string with an explicit length of 6 keeps the embedded zero byte. Without it,
    // the literal would stop at the first \x00. The same holds for PIC and BY.
    ds.FieldByName("BLOB").SetAsBytes(std::string("\x00\x01\xFF\x80zz", 6));
    ds.FieldByName("MEMO").SetAsString("line 1\r\nline 2 ñ");
    ds.FieldByName("WMEMO").SetAsString("Жж <tag>");
    ds.FieldByName("PIC").SetAsBytes(std::string("\x89PNG\r\n\x1a\n", 8));
    ds.FieldByName("BY").SetAsBytes(std::string("\x01\x02\x00\x04", 4));
    ds.FieldByName("VB").SetAsBytes("var");
    ds.Post();
    // Nested rows go straight into the row's child store.
    auto child = std::make_shared<TRowStore>(nested.ChildDefs);
    // AppendRow returns the new row's index, and SetInt and SetText take the column first. This
    // gives K = 1, 2 and NAME "uno", "dos".
    for (int i = 0; i < 2; ++i) {
        int32_t r = child->AppendRow();
        child->SetInt(0, r, i + 1);
        child->SetText(1, r, i ? "dos" : "uno");
    }
    // The child store is attached to the last field of the row that Post has just made current.
    ds.Store()->SetNested(ds.FieldCount() - 1, ds.CurrentRow(), child);
    ds.Store()->Touch();

    // The second row stays null, which checks that nulls survive apart from empty values.
    ds.Append();
    ds.Post(); // all null but the autoinc
    // The third row sets zero-length values on the text and variable-byte fields, so each form
    // must keep empty apart from null. ExpectSameRows compares both IsNull and AsBytes.
    ds.Append();
    for (const char* name : {"S", "W", "MEMO", "WMEMO", "BLOB", "VB"})
        ds.FieldByName(name).SetAsBytes("");
    ds.Post();
}

// Field-by-field comparison of the current rows.
void ExpectSameRows(TClientDataSet& a, TClientDataSet& b, bool xml) {
    // An ASSERT here returns from the helper at once, so the loops below can count on equal field
    // and row counts.
    ASSERT_EQ(a.FieldCount(), b.FieldCount());
    ASSERT_EQ(a.RecordCount(), b.RecordCount());
    for (int i = 0; i < a.FieldCount(); ++i) {
        TFieldType expected = a.Fields(i).DataType();
        // The XML form does not tell fixed from variable bytes.
        if (xml && expected == F::ftBytes) expected = F::ftVarBytes;
        EXPECT_EQ(FieldTypeName(b.Fields(i).DataType()), std::string(FieldTypeName(expected)))
            << a.Fields(i).FieldName();
        // Only Size is compared among the definition's numbers, which catches lost string and byte
        // widths.
        EXPECT_EQ(a.Fields(i).Def().Size, b.Fields(i).Def().Size) << a.Fields(i).FieldName();
    }
    // Both datasets are walked in step, with a's Eof bounding the loop.
    a.First();
    b.First();
    while (!a.Eof()) {
        for (int i = 0; i < a.FieldCount(); ++i) {
            TField& fa = a.Fields(i);
            TField& fb = b.Fields(i);
            SCOPED_TRACE(fa.FieldName() + " row " + std::to_string(a.RecNo()));
            // A nested field is compared row by row through its two known columns, K and NAME. The
            // continue then skips the null and byte checks, which are meant for plain fields.
            if (fa.DataType() == F::ftDataSet) {
                TClientDataSet* na = fa.NestedDataSet();
                TClientDataSet* nb = fb.NestedDataSet();
                ASSERT_EQ(na->RecordCount(), nb->RecordCount());
                for (na->First(), nb->First(); !na->Eof(); na->Next(), nb->Next()) {
                    EXPECT_EQ(na->Fields(0).AsInteger(), nb->Fields(0).AsInteger());
                    EXPECT_EQ(na->Fields(1).AsString(), nb->Fields(1).AsString());
                }
                continue;
            }
            EXPECT_EQ(fa.IsNull(), fb.IsNull());
            EXPECT_EQ(fa.AsBytes(), fb.AsBytes());
        }
        a.Next();
        b.Next();
    }
}

} // namespace

// For each of the three forms, DataPacketKind must recognise the written bytes, a fresh dataset
// must load the same rows, and writing the loaded data again in that form must give byte-identical
// output.
TEST(Datapacket, EveryFieldTypeRoundTripsInEachFormAndResavesIdentically) {
    TClientDataSet ds;
    BuildAllTypes(ds);
    for (TDataPacketFormat format : {dfBinary, dfXML, dfXMLUTF8}) {
        SCOPED_TRACE(format);
        std::string bytes = ds.Data(format);
        EXPECT_EQ(DataPacketKind(bytes), format == dfBinary ? "binary"
                                         : format == dfXML  ? "xml"
                                                            : "xml-utf8");
        TClientDataSet back;
        back.SetData(bytes);
        // True is passed for both XML forms, so a fixed-byte field that comes back as variable
        // bytes is accepted there.
        ExpectSameRows(ds, back, format != dfBinary);
        // An identical resave means that the reader keeps everything the writer puts out.
        EXPECT_EQ(back.Data(format), bytes);
    }
}

// The expected text pins the XML form exactly. The declaration is followed by two spaces,
// everything is on one line, and WIDTH appears only on the string. The fourth AddFieldDef argument
// shows up as required="true", and the memo is bin.hex with SUBTYPE Text. The unset memo is simply
// absent from ROW. The quote, apostrophe, <, > and & become named entities, the backslash becomes
// &#092;, and é is the single byte \xE9.
TEST(Datapacket, XmlShapeIsThePlatformsOneLineForm) {
    TClientDataSet ds;
    ds.AddFieldDef("ID", F::ftString, 20);
    ds.AddFieldDef("N", F::ftInteger, 0, true);
    ds.AddFieldDef("M", F::ftMemo);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("ID").SetAsString("a\"b'c<d>&\\é");
    ds.FieldByName("N").SetAsInteger(-5);
    ds.Post();
    EXPECT_EQ(
        ds.Data(dfXML),
        "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"ID\" fieldtype=\"string\" WIDTH=\"20\"/>"
        "<FIELD attrname=\"N\" fieldtype=\"i4\" required=\"true\"/>"
        "<FIELD attrname=\"M\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
        "</FIELDS><PARAMS/></METADATA><ROWDATA>"
        "<ROW ID=\"a&quot;b&apos;c&lt;d&gt;&amp;&#092;\xE9\" N=\"-5\"/>"
        "</ROWDATA></DATAPACKET>");
    // EmptyDataSet keeps the fields and drops the rows. The UTF-8 form adds an encoding attribute,
    // and an empty ROWDATA is still written as an open and close pair.
    ds.EmptyDataSet();
    EXPECT_NE(ds.Data(dfXMLUTF8).find("encoding=\"UTF-8\" standalone=\"yes\"?>  <DATAPACKET"),
              std::string::npos);
    EXPECT_NE(ds.Data(dfXML).find("<ROWDATA></ROWDATA>"), std::string::npos);
}

// A one-line packet loads with its 17-digit ID kept as a string, and the declared WIDTH of 250
// becomes the field's Size.
TEST(Datapacket, RealOneLineFileLoads) {
    TClientDataSet ds;
    ds.SetData(
        "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"ID\" fieldtype=\"string\" WIDTH=\"20\"/><FIELD attrname=\"NOME\" "
        "fieldtype=\"string\" WIDTH=\"250\"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW "
        "ID=\"11072026102847075\" NOME=\"Provai e Vede\"/></ROWDATA></DATAPACKET>");
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("ID").AsString(), "11072026102847075");
    EXPECT_EQ(ds.FieldByName("NOME").AsString(), "Provai e Vede");
    EXPECT_EQ(ds.FieldByName("NOME").Size(), 250);
    EXPECT_EQ(XmlFieldTypeText(ds.FieldByName("NOME").Def()), "string");
}

TEST(Datapacket, ChangeLogPacketKeepsCurrentRowsOnly) {
    // Row 1 original, 2 its modified version, 3 inserted, 4 deleted.
    TClientDataSet ds;
    ds.SetData(
        "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"K\" fieldtype=\"i4\"/><FIELD attrname=\"V\" fieldtype=\"string\" "
        "WIDTH=\"5\"/>"
        "</FIELDS><PARAMS CHANGE_LOG=\"2 1 8 3 0 4 4 0 2\"/></METADATA><ROWDATA>"
        "<ROW RowState=\"1\" K=\"1\" V=\"old\"/><ROW RowState=\"8\" K=\"1\" V=\"new\"/>"
        "<ROW RowState=\"4\" K=\"2\" V=\"ins\"/><ROW RowState=\"2\" K=\"3\" V=\"del\"/>"
        "<ROW K=\"5\" V=\"kept\"/></ROWDATA></DATAPACKET>");
    // Only current rows are visited. The modified version stands in for its original, the inserted
    // row stays, the deleted one is dropped, and a row with no RowState counts as current.
    std::vector<std::string> seen;
    for (ds.First(); !ds.Eof(); ds.Next())
        seen.push_back(ds.FieldByName("V").AsString());
    EXPECT_EQ(seen, (std::vector<std::string>{"new", "ins", "kept"}));
}

TEST(Datapacket, BinaryRowStatesSkipOriginalAndDeletedRows) {
    TClientDataSet ds;
    ds.AddFieldDef("K", F::ftInteger);
    ds.CreateDataSet();
    for (int k = 1; k <= 3; ++k) {
        ds.Append();
        ds.FieldByName("K").SetAsInteger(k);
        ds.Post();
    }
    // The binary packet is written from three clean rows and then patched in place, so only the
    // status bytes differ.
    std::string packet = ds.Data(dfBinary);
    // Rows are 6 bytes here: status, one null-flag byte, the i4 value.
    size_t first = static_cast<uint8_t>(packet[22]) | (static_cast<uint8_t>(packet[23]) << 8);
    packet[first] = 2;      // deleted
    packet[first + 6] = 12; // inserted then modified: current
    packet[first + 12] = 1; // original version of a changed row
    TClientDataSet back;
    back.SetData(packet);
    // Only the middle row, K = 2, carries a current state, so it is the single row left.
    ASSERT_EQ(back.RecordCount(), 1);
    EXPECT_EQ(back.FieldByName("K").AsInteger(), 2);
}

TEST(Datapacket, TolerantXmlShapes) {
    // Self-closing ROWDATA, a byte-order mark, single quotes, whitespace and a
    // processing instruction between rows, attributes of a deleted field.
    TClientDataSet ds;
    // This first packet is tolerated despite its byte-order mark, single-quoted attributes, line
    // breaks and self-closing ROWDATA, and it holds no rows.
    ds.SetData("\xEF\xBB\xBF<?xml version='1.0'?>\n<DATAPACKET Version='2.0'>\n <METADATA><FIELDS>"
               "<FIELD attrname='A' fieldtype='i4'/></FIELDS><PARAMS/></METADATA>\n "
               "<ROWDATA/>\n</DATAPACKET>\n");
    EXPECT_EQ(ds.RecordCount(), 0);
    ds.SetData(
        "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"i4\"/></FIELDS></METADATA>"
        "<ROWDATA>\n  <ROW A='1' Gone=\"x\"/><?pi x?>\n  <ROW\tA = \"2\" /><!-- c "
        "--></ROWDATA></DATAPACKET>");
    // The unknown attribute Gone is ignored, and both rows load despite the processing instruction
    // and comment between them. Last reaches the second row, where A is 2.
    ASSERT_EQ(ds.RecordCount(), 2);
    ds.Last();
    EXPECT_EQ(ds.FieldByName("A").AsInteger(), 2);
    // The field-insertion template of the schema edits writes "AnsiString".
    ds.SetData("<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"S\" fieldtype=\"AnsiString\" "
               "WIDTH=\"8\" />"
               "</FIELDS></METADATA><ROWDATA><ROW S=\"x\"/></ROWDATA></DATAPACKET>");
    // The text AnsiString is read as an ordinary string, and its WIDTH of 8 becomes the Size.
    EXPECT_EQ(ds.FieldByName("S").DataType(), F::ftString);
    EXPECT_EQ(ds.FieldByName("S").Size(), 8);
}

TEST(Datapacket, CodePageTextIsWindows1252AndReferencesAreUnicode) {
    // Raw bytes: 0xF1 n-tilde, 0x80 euro, 0x93/0x94 curly quotes; &#233; in a
    // wide string; tolerated: no declaration, comments, <ROWDATA/>-style rows.
    std::string packet =
        "<!-- x --><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"9\"/>"
        "<FIELD attrname=\"W\" fieldtype=\"string.uni\" WIDTH=\"18\"/>"
        "<FIELD attrname=\"U\" fieldtype=\"ui1\"/><FIELD attrname=\"F\" fieldtype=\"r8\"/>"
        "<FIELD attrname=\"DT\" fieldtype=\"DATETIME\"/></FIELDS><PARAMS/></PARAMS></METADATA>"
        "<ROWDATA><ROW S=\"Espa\xF1"
        "a \x80\x93\x94\" W=\"caf&#233;&#x4E2D;\" U=\"-1\" F=\"NaN\" "
        "DT=\"2024-01-15\"/></ROWDATA></DATAPACKET>";
    TClientDataSet ds;
    ds.SetData(packet);
    // The 8-bit string field is decoded as windows-1252, while numeric references in the
    // string.uni field are read as Unicode code points.
    EXPECT_EQ(ds.FieldByName("S").AsString(), "España €“”");
    EXPECT_EQ(ds.FieldByName("W").AsString(), "café中");
    // A ui1 value of -1 loads as 255. By contrast, an out-of-range i2 value is refused in the
    // damaged-input test.
    EXPECT_EQ(ds.FieldByName("U").AsInteger(), 255);
    // NaN in an r8 field loads as null rather than as a number.
    EXPECT_TRUE(ds.FieldByName("F").IsNull());
    // The upper-case DATETIME type text is accepted, and a date with no time reads back as the
    // bare date.
    EXPECT_EQ(ds.FieldByName("DT").AsString(), "2024-01-15");
    // Written back in the code-page form the 8-bit text is windows-1252 again.
    EXPECT_NE(ds.Data(dfXML).find("S=\"Espa\xF1"
                                  "a \x80\x93\x94\""),
              std::string::npos);
    // The wide field is written with decimal references: &#x4E2D; comes back as &#20013;, since
    // 0x4E2D is 20013.
    EXPECT_NE(ds.Data(dfXML).find("W=\"caf&#233;&#20013;\""), std::string::npos);
    // The UTF-8 form writes the same 8-bit text as UTF-8 bytes instead.
    EXPECT_NE(ds.Data(dfXMLUTF8).find("S=\"España €“”\""), std::string::npos);
}

TEST(Datapacket, ConstructedBinaryExampleLoadsAndIsWrittenAlike) {
    const unsigned char bytes[] = {0x96, 0x19, 0xE0, 0xBD, 0x01, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00,
                                   0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
                                   0x25, 0x00, 0x02, 0x49, 0x44, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    // The byte table must load as one row with an integer field ID holding 1, and writing it again
    // must give exactly the same bytes.
    std::string packet(reinterpret_cast<const char*>(bytes), sizeof bytes);
    TClientDataSet ds;
    ds.SetData(packet);
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("ID").DataType(), F::ftInteger);
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 1);
    EXPECT_EQ(ds.Data(dfBinary), packet);
    EXPECT_EQ(DataPacketKind(packet), "binary");
}

TEST(Datapacket, FieldTypeTextsForTheCommandLine) {
    struct {
        TFieldType Type;
        const char* Text;
    } cases[] = {{F::ftBlob, "bin.hex:Binary"}, {F::ftCurrency, "r8:Money"},
                 {F::ftAutoInc, "i4:Autoinc"},  {F::ftWideMemo, "bin.hex:WideText"},
                 {F::ftString, "string"},       {F::ftTimeStamp, "SQLdateTime"}};
    // The text is the XML fieldtype followed by the subtype after a colon. String and SQLdateTime
    // have no subtype.
    for (const auto& c : cases) {
        TFieldDef d;
        d.DataType = c.Type;
        EXPECT_EQ(XmlFieldTypeText(d), c.Text);
    }
}

// Damaged packets: a clear EDataPacketError, never a crash or a huge allocation.
TEST(Datapacket, DamagedInputGivesClearErrors) {
    // good is a valid binary packet of the all-types dataset. Dropping its last 7 bytes must
    // report truncation, and keeping only its first 10 must report a bad header.
    std::string good;
    {
        TClientDataSet ds;
        BuildAllTypes(ds);
        good = ds.Data(dfBinary);
    }
    struct {
        const char* Name;
        std::string Bytes;
        const char* Message;
    } cases[] = {
        {"not xml", "<DATAPACKET><METADATA>", "Invalid XML datapacket"},
        {"no fields", "<DATAPACKET/>", "no METADATA/FIELDS"},
        {"unknown type",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" "
         "fieldtype=\"zz\"/></FIELDS></METADATA></DATAPACKET>",
         "Unknown field type 'zz' of field 'A'"},
        {"bad integer",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" "
         "fieldtype=\"i2\"/></FIELDS></METADATA>"
         "<ROWDATA><ROW A=\"70000\"/></ROWDATA></DATAPACKET>",
         "Invalid value '70000' for field 'A'"},
        {"bad date",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"D\" "
         "fieldtype=\"date\"/></FIELDS></METADATA>"
         "<ROWDATA><ROW D=\"20240230\"/></ROWDATA></DATAPACKET>",
         "Invalid value '20240230' for field 'D'"},
        {"bad base64",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"B\" fieldtype=\"bin.hex\" "
         "SUBTYPE=\"Binary\"/></FIELDS>"
         "</METADATA><ROWDATA><ROW B=\"!!\"/></ROWDATA></DATAPACKET>",
         "Invalid value '!!' for field 'B'"},
        {"duplicate field",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"i4\"/><FIELD "
         "attrname=\"A\" "
         "fieldtype=\"i4\"/></FIELDS></METADATA></DATAPACKET>",
         "Duplicate field name 'A'"},
        {"truncated binary", good.substr(0, good.size() - 7), "truncated"},
        {"binary header only", good.substr(0, 10), "bad header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            // A packet that loads without an error fails the case. Only EDataPacketError is
            // caught, so any other exception fails the test as well. The check looks for the
            // message as a substring of what().
            ReadDataPacket(c.Bytes);
            ADD_FAILURE() << "no error";
        } catch (const EDataPacketError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
    // Empty rows over many columns: memory bounded by the input's size.
    std::string wide = "<DATAPACKET><METADATA><FIELDS>";
    // 200 fields times 20000 empty rows make 4,000,000 cells from only about 120,000 bytes of ROW
    // tags. The packet must be refused by its size check rather than loaded.
    for (int i = 0; i < 200; ++i)
        wide += "<FIELD attrname=\"F" + std::to_string(i) + "\" fieldtype=\"string\" WIDTH=\"9\"/>";
    wide += "</FIELDS></METADATA><ROWDATA>";
    for (int i = 0; i < 20000; ++i)
        wide += "<ROW/>";
    wide += "</ROWDATA></DATAPACKET>";
    // ErrorOf answers the thrown message, or an empty string when nothing is thrown, as the
    // fixture check below relies on.
    EXPECT_EQ(ErrorOf([&] { ReadDataPacket(wide); }),
              "Datapacket holds more rows than its size allows");
    // A lying row count: four billion rows in a few bytes.
    std::string lying = good;
    // Setting the four bytes at offsets 14 to 17 to 0xFF makes a 32-bit count read as 4294967295.
    lying[14] = lying[15] = lying[16] = lying[17] = '\xFF';
    EXPECT_EQ(ErrorOf([&] { ReadDataPacket(lying); }),
              "Row count of the binary datapacket exceeds its size");
}

// The corpora under tests/data (also the fuzzers' seeds): each file loads and
// writes back in both forms, or fails with its own message.
TEST(Datapacket, DamagedFixturesGiveTheirMessages) {
    for (const char* dir : {"fuzz_datapacket_xml", "fuzz_datapacket_binary"}) {
        // Each corpus file is loaded and then written in both the binary and the XML forms. The
        // lambda hands back the message, or an empty string, for the file's expected outcome to be
        // matched.
        ReplayCorpus(dir, [](const std::string& bytes) {
            return ErrorOf([&] {
                TClientDataSet ds;
                ds.SetData(bytes);
                ds.Data(dfBinary);
                ds.Data(dfXML);
            });
        });
    }
}
