// Schema edits that used to do nothing without a word, and the workbook's
// empty numbers and style list.
#include "storage/ExcelExport.h"
#include "storage/SuperClientDataSet.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Three fields, the last one nested with one child. The first row has a child row and 7 votes. The
// second row has no Votos attribute and an empty Hijos, which gives the workbook test an empty
// number.
const std::string kPacket =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"Clave\" fieldtype=\"i4\"/><FIELD attrname=\"Votos\" fieldtype=\"i4\"/>"
    "<FIELD attrname=\"Hijos\" fieldtype=\"nested\"><FIELDS><FIELD attrname=\"Dato\" "
    "fieldtype=\"i4\"/>"
    "</FIELDS><PARAMS/></FIELD></FIELDS><PARAMS/></METADATA><ROWDATA><ROW Clave=\"1\" Votos=\"7\">"
    "<Hijos><ROWHijos Dato=\"3\"/></Hijos></ROW><ROW "
    "Clave=\"2\"><Hijos></Hijos></ROW></ROWDATA></DATAPACKET>";

} // namespace

// Field names match in any case: "clave" finds Clave, and "llave" clashes with the existing LLAVE.
// Each refused rename raises its own message and leaves the XML as it was.
TEST(SchemaEdits, RenameTakesTheNameInAnyCaseAndRefusesWhatItCannotDo) {
    TSuperClientDataSet ds;
    ds.SetData(kPacket);
    ds.RenameField("clave", "Llave");
    ASSERT_NE(ds.FindField("Llave"), nullptr);
    EXPECT_EQ(ds.FindField("Llave")->FieldName(), "Llave");
    ds.First();
    EXPECT_EQ(ds.FieldByName("Llave").AsInteger(), 1);
    // A rename that changes only the case is not taken as a clash with the field itself.
    ds.RenameField("Llave", "LLAVE"); // only the case changes
    EXPECT_EQ(ds.Fields(0).FieldName(), "LLAVE");

    const std::string before = ds.XMLData();
    EXPECT_EQ(ErrorOf([&] { ds.RenameField("Hijos/Dato", "Valor"); }),
              "No se puede renombrar un campo anidado: \"Hijos/Dato\"");
    EXPECT_EQ(ErrorOf([&] { ds.RenameField("Votos", "llave"); }),
              "El campo \"llave\" ya existe en la tabla");
    EXPECT_EQ(ErrorOf([&] { ds.RenameField("Votos", ""); }),
              "El nuevo nombre del campo está vacío");
    EXPECT_EQ(ds.XMLData(), before);
}

TEST(SchemaEdits, InsertTakesTheTypeNameInAnyCaseAndRefusesAnUnknownOne) {
    TSuperClientDataSet ds;
    ds.SetData(kPacket);
    // The type name "FTINTEGER" matches ftInteger in spite of its case, and the new field goes
    // after Votos.
    ds.InsertField("Total", "FTINTEGER", 0, "Votos");
    ASSERT_NE(ds.FindField("Total"), nullptr);
    EXPECT_EQ(ds.FieldByName("Total").DataType(), TFieldType::ftInteger);
    const std::string before = ds.XMLData();
    // An unknown type and a type with no field template are both refused at this level with the
    // same message, while the XML parser alone leaves the text unchanged for them.
    for (const char* type : {"ftNoSuchType", "ftWideString"})
        EXPECT_EQ(ErrorOf([&] { ds.InsertField("Otro", type, 10, ""); }),
                  std::string("No se puede insertar un campo de tipo \"") + type + "\"");
    EXPECT_EQ(ds.XMLData(), before);
}

TEST(Workbook, AnEmptyNumberIsAnEmptyCell) {
    TSuperClientDataSet ds;
    ds.SetData(kPacket);
    ds.First();
    TMemoryStream xls;
    ds.ExportToExcel(xls);
    const std::string x = xls.Bytes();
    EXPECT_NE(x.find("<Data ss:Type=\"Number\">7</Data>"), std::string::npos);
    // The second row holds no Votos, so its Clave cell of 2 is followed by a bare styled cell, not
    // a Number element with no text.
    EXPECT_EQ(x.find("<Data ss:Type=\"Number\"></Data>"), std::string::npos);
    EXPECT_NE(
        x.find("<Data ss:Type=\"Number\">2</Data></Cell>\r\n    <Cell ss:StyleID=\"sBody\"/>\r\n"),
        std::string::npos);
}

namespace {

struct TTwoStyles : TExcelProperties {
    // Overriding InitStyles replaces the style list. Each entry is "id=inner XML", which the
    // header writes as a Style element with that ID.
    void InitStyles() override {
        Styles = {"sUno=<Font ss:Size=\"9\"/>", "sDos=<Font ss:Size=\"10\"/>"};
    }
};

} // namespace

TEST(Workbook, TheStyleListComesFromTheActualClass) {
    TTwoStyles props;
    TMemoryStream out;
    props.OutputExcelXMLHeader(out);
    EXPECT_NE(out.Bytes().find("<Styles><Style ss:ID=\"sUno\"><Font ss:Size=\"9\"/></Style>"
                               "<Style ss:ID=\"sDos\"><Font ss:Size=\"10\"/></Style> </Styles>"),
              std::string::npos);
    // On the base properties, index 2 yields sBody and index 3 yields an empty result.
    TExcelProperties plain;
    std::string name;
    EXPECT_FALSE(plain.GetStyle(2, name).empty());
    EXPECT_EQ(name, "sBody");
    EXPECT_TRUE(plain.GetStyle(3, name).empty());
}

namespace {

// Writes a container the way the dataset does, with bytes after the datapacket.
struct TPaddingWriter : TSuperClientDataSet {
    std::string Write(const std::string& packet, const std::string& padding) {
        TMemoryStream out;
        {
            // Builds the same container the dataset writes: its signature, reader and writer, and
            // no compression. Only the appended padding differs from a real file.
            TSmartFilter container(out, fmWrite, GetSignature(), "", zcNone, ContainerReader(),
                                   ContainerWriter());
            // The length written ahead of the packet tells the loader where the packet ends;
            // anything after it is counted as extra bytes.
            container.WriteInteger(static_cast<int32_t>(packet.size()));
            container.WriteBuffer(packet.data(), static_cast<int64_t>(packet.size()));
            container.WriteBuffer(padding.data(), static_cast<int64_t>(padding.size()));
            // The container is closed and its block left before the bytes are read, so everything
            // it writes is in out.
            container.Close();
        }
        return out.Bytes();
    }
};

} // namespace

TEST(Container, BytesAfterTheDatapacketAreRefused) {
    TPaddingWriter writer;
    // Empty padding must load with no error and leave the dataset active. Three extra bytes must
    // be refused with their count and leave it inactive.
    for (const auto& [padding, error] :
         {std::pair<std::string, std::string>{"", ""},
          {"xyz", "The container holds 3 bytes after its datapacket"}}) {
        TMemoryStream in(writer.Write(kPacket, padding));
        TSuperClientDataSet ds;
        EXPECT_EQ(ErrorOf([&] { ds.LoadFromStream(in); }), error);
        EXPECT_EQ(ds.Active(), error.empty());
    }
}
