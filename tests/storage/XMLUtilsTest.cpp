/*
 * Tests the text-level XML locators. TCustomXMLParser finds child tags by name, occurrence and
 * attribute within its current selection. TCDSXMLParser finds, inserts and deletes FIELD elements
 * of a datapacket by nested path. Inserts and deletes rewrite the held text, which XML() returns.
 */
#include "storage/XMLUtils.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Uno and Dos, and Tres nested with UnoUno, UnoDos, UnoTres; one row.
const std::string kPacket =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"Uno\" fieldtype=\"i4\"/><FIELD attrname=\"Dos\" fieldtype=\"i4\"/>"
    "<FIELD attrname=\"Tres\" fieldtype=\"nested\"><FIELDS>"
    "<FIELD attrname=\"UnoUno\" fieldtype=\"i4\"/><FIELD attrname=\"UnoDos\" fieldtype=\"i4\"/>"
    "<FIELD attrname=\"UnoTres\" fieldtype=\"i4\"/></FIELDS><PARAMS/></FIELD></FIELDS><PARAMS/>"
    "</METADATA><ROWDATA><ROW Uno=\"1\" Dos=\"2\"><Tres><ROWTres UnoUno=\"11\" UnoDos=\"12\" "
    "UnoTres=\"13\"/></Tres></ROW></ROWDATA></DATAPACKET>";

} // namespace

TEST(TagLocator, LocatesFieldsByPath) {
    TCDSXMLParser p(kPacket);
    // After a successful locate, TagText is the whole element and AttrText the attributes inside
    // the start tag. ContentText is what lies between start and end tags, empty for a self-closing
    // tag.
    ASSERT_TRUE(p.LocateFieldTag("Tres/UnoDos"));
    EXPECT_EQ(p.TagText(), "<FIELD attrname=\"UnoDos\" fieldtype=\"i4\"/>");
    EXPECT_EQ(p.AttrText(), "attrname=\"UnoDos\" fieldtype=\"i4\"");
    EXPECT_EQ(p.ContentText(), "");
    // Subtracting one from From lands on the '<', so the location counts characters from 1.
    EXPECT_EQ(kPacket.substr(p.Selection().TagLoc.From - 1, 6), "<FIELD");

    ASSERT_TRUE(p.LocateFieldTag("Tres"));
    EXPECT_EQ(p.ContentText().substr(0, 8), "<FIELDS>");
    // A nested field's element runs to its own closing </FIELD>, past the inner FIELDS list.
    EXPECT_EQ(p.TagText().substr(p.TagText().size() - 8), "</FIELD>");
    EXPECT_TRUE(p.LocateFieldTag("Uno"));
    EXPECT_EQ(p.AttrText(), "attrname=\"Uno\" fieldtype=\"i4\"");

    EXPECT_FALSE(p.LocateFieldTag("Cuatro/UnoDos")); // UnoDos exists, but not there
    EXPECT_FALSE(p.LocateFieldTag("UnoDos"));        // only inside Tres
    EXPECT_FALSE(p.LocateFieldTag("Uno/UnoDos"));    // Uno is not nested
    // Locating leaves the text as it was.
    EXPECT_EQ(p.XML(), kPacket);
}

TEST(TagLocator, InsertsAndDeletesFieldElements) {
    TCDSXMLParser p(kPacket);
    // The fourth argument names the field to follow; after Tres, the new element goes past Tres's
    // closing tag. ftBlob is written as bin.hex with a Binary subtype.
    p.InsertFieldTag("Shapes", "ftBlob", 0, "Tres");
    const std::string tres_end = "</FIELDS><PARAMS/></FIELD>";
    EXPECT_NE(p.XML().find(tres_end +
                           "<FIELD attrname=\"Shapes\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\" />"
                           "</FIELDS>"),
              std::string::npos)
        << p.XML();

    TCDSXMLParser first(kPacket);
    // An empty name to follow puts the element first in the top FIELDS list. ftString becomes
    // AnsiString, with the size written as WIDTH.
    first.InsertFieldTag("Nombre", "ftString", 40, "");
    EXPECT_NE(first.XML().find("<METADATA><FIELDS><FIELD attrname=\"Nombre\" "
                               "fieldtype=\"AnsiString\" WIDTH=\"40\" /><FIELD attrname=\"Uno\""),
              std::string::npos);

    TCDSXMLParser nested(kPacket);
    // A ftDataSet field is written as nested with one Dummy i4 child, so its FIELDS list is not
    // empty.
    nested.InsertFieldTag("Hijo", "ftDataSet", 0, "Uno");
    EXPECT_NE(nested.XML().find("<FIELD attrname=\"Uno\" fieldtype=\"i4\"/><FIELD "
                                "attrname=\"Hijo\" fieldtype=\"nested\"><FIELDS><FIELD "
                                "attrname=\"Dummy\" fieldtype=\"i4\" /></FIELDS><PARAMS /></FIELD>"
                                "<FIELD attrname=\"Dos\""),
              std::string::npos);

    TCDSXMLParser untouched(kPacket);
    // A type with no template, or an unknown type, leaves the text unchanged without raising; only
    // an unknown field to follow raises.
    untouched.InsertFieldTag("X", "ftWideString", 10, "Uno"); // no template: nothing
    untouched.InsertFieldTag("X", "ftNoSuchType", 10, "Uno");
    EXPECT_EQ(untouched.XML(), kPacket);
    EXPECT_EQ(ErrorOf([&] { untouched.InsertFieldTag("X", "ftInteger", 0, "Nada"); }),
              "¡Field not found!");
    EXPECT_EQ(untouched.XML(), kPacket);

    TCDSXMLParser del(kPacket);
    del.DeleteFieldTag("Dos");
    std::string expected = kPacket;
    // 38 is the length of the Dos element, so the expected text is the packet with that element
    // cut out.
    expected.erase(expected.find("<FIELD attrname=\"Dos\" fieldtype=\"i4\"/>"), 38);
    EXPECT_EQ(del.XML(), expected);
    // Deleting a field that does not exist changes nothing.
    del.DeleteFieldTag("Nada");
    EXPECT_EQ(del.XML(), expected);
}

TEST(TagLocator, FindsByOccurrenceAndFragment) {
    // The direct children of a are <b/>, <bb/>, <b x="1">…</b> and <b y="2"/>. Since <bb/> does
    // not match b, occurrence 2 is the b with x, and occurrence 4 does not exist.
    TCustomXMLParser p("<a><b/><bb/><b x=\"1\">t<b/></b><b y=\"2\"/></a>");
    ASSERT_TRUE(p.FindTag("a"));
    EXPECT_TRUE(p.FindTag("b", "", 2));
    EXPECT_EQ(p.TagText(), "<b x=\"1\">t<b/></b>");
    EXPECT_EQ(p.ContentText(), "t<b/>");
    EXPECT_FALSE(p.FindTag("a")); // searches only within the selection
    // Reset widens the selection back to the whole text, so the outer a can be found again.
    p.Reset();
    ASSERT_TRUE(p.FindTag("a"));
    EXPECT_FALSE(p.FindTag("b", "", 4)); // the nested <b/> is not a child
    EXPECT_TRUE(p.FindTag("b", "y"));    // searched as y="
    EXPECT_EQ(p.TagText(), "<b y=\"2\"/>");
    EXPECT_FALSE(p.FindTag("c")); // selection unchanged
    EXPECT_EQ(p.TagText(), "<b y=\"2\"/>");
}

TEST(TagLocator, MalformedText) {
    // Each text breaks a different rule: no FIELDS inside the datapacket, a start tag with no
    // closing '>', an unclosed FIELDS, and a FIELD start tag with no end tag.
    const struct {
        std::string xml;
        std::string path;
        std::string error;
    } cases[] = {
        {"<DATAPACKET><METADATA></METADATA></DATAPACKET>", "A", "Malformed ClientDataset XML"},
        {"<FIELDS version=\"1\"", "A", "Malformed XML: '>' delimiter not found"},
        {"<FIELDS><FIELD attrname=\"A\"/>", "A", "Malformed XML: Tag FIELDS not closed"},
        {"<FIELDS><FIELD attrname=\"A\"></FIELDS>", "A", "Malformed XML: Tag FIELD not closed"},
    };
    for (const auto& c : cases) {
        TCDSXMLParser p(c.xml);
        EXPECT_EQ(ErrorOf([&] { p.LocateFieldTag(c.path); }), c.error) << c.xml;
    }
}
