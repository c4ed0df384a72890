#include "TestSupport.h"
#include "cli/Commands.h"
#include "storage/Streams.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace {

int RunTool(const TArgs& args, std::string& out) {
    std::ostringstream o, e;
    const int status = RunVelamarData(args, o, e);
    out = o.str() + e.str();
    return status;
}

const char* const kPacket = "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET "
                            "Version=\"2.0\"><METADATA><FIELDS><FIELD "
                            "attrname=\"ID\" fieldtype=\"string\" WIDTH=\"20\"/><FIELD "
                            "attrname=\"Votos\" fieldtype=\"i4\"/></FIELDS>"
                            "<PARAMS/></METADATA><ROWDATA><ROW ID=\"a\" Votos=\"3\"/><ROW "
                            "ID=\"b\"/></ROWDATA></DATAPACKET>";

} // namespace

TEST(ConvertCommand, RewritesThroughEveryFormAndInfoDescribesThem) {
    namespace fs = std::filesystem;
    const TTempFolder folder;
    const fs::path& dir = folder.Path();
    const std::string in = (dir / "in.xml").string();
    TMemoryStream(kPacket).SaveToFile(in);
    std::string out;

    ASSERT_EQ(RunTool({"info", "--json", in}, out), 0) << out;
    EXPECT_NE(
        out.find(
            "\"kind\": \"xml\", \"ok\": true, \"fields\": [{\"name\": \"ID\", \"type\": "
            "\"string\", "
            "\"size\": 20}, {\"name\": \"Votos\", \"type\": \"i4\", \"size\": 0}], \"rows\": 2}"),
        std::string::npos)
        << out;

    const std::string cds = (dir / "out.cds").string();
    ASSERT_EQ(RunTool({"convert", in, cds, "--description", "Diputados 1991"}, out), 0) << out;
    ASSERT_EQ(RunTool({"info", "--json", cds}, out), 0) << out;
    EXPECT_NE(out.find("\"signature\": \"SCDS\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"description\": \"Diputados 1991\"}"), std::string::npos) << out;
    EXPECT_NE(out.find("\"creationDateText\": \"20"), std::string::npos) << out;
    EXPECT_NE(out.find("\"rows\": 2"), std::string::npos);

    const struct {
        const char* name;
        const char* format;
        const char* kind;
    } forms[] = {{"a.bin", "0", "binary"},
                 {"b.xml", "2", "xml-utf8"},
                 {"c.xml", "3", "xml"},
                 {"d.dat", "3", "container"}};
    for (const auto& f : forms) {
        const std::string path = (dir / f.name).string();
        ASSERT_EQ(RunTool({"convert", cds, path, "--format", f.format}, out), 0) << out;
        ASSERT_EQ(RunTool({"info", "--json", path}, out), 0) << out;
        EXPECT_NE(out.find(std::string("\"kind\": \"") + f.kind + "\""), std::string::npos)
            << f.name << out;
        EXPECT_NE(out.find("\"rows\": 2"), std::string::npos) << f.name << out;
    }
    ASSERT_EQ(RunTool({"convert", cds, (dir / "e.csv").string()}, out), 0);
    TMemoryStream csv;
    csv.LoadFromFile((dir / "e.csv").string());
    EXPECT_EQ(csv.Bytes(), "\"ID\",\"Votos\"\r\n\"a\",\"3\"\r\n\"b\",\"\"\r\n");

    EXPECT_EQ(RunTool({"convert", in}, out), 2);
    EXPECT_EQ(RunTool({"convert", in, cds, "--format", "9"}, out), 2);
    EXPECT_EQ(RunTool({"convert", (dir / "nothing.xml").string(), cds}, out), 1);
    const std::string empty = (dir / "empty.cds").string();
    TMemoryStream().SaveToFile(empty);
    EXPECT_EQ(RunTool({"convert", empty, cds}, out), 1);
    EXPECT_NE(out.find(empty + ": the file is empty"), std::string::npos) << out;
}
