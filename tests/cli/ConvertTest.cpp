/*
 * Checks the convert and info commands. A small XML datapacket is rewritten as a CDS file, then
 * into binary, XML and container forms and a CSV, and info --json must report each kind and row
 * count. Layer files, built or imported from a shapefile pair, must convert to XML with identical
 * shape bytes and to CSV and XLS with each shape as its shape element. Files of no known kind must
 * fail with a message saying what they are not. The local RunTool overload merges both streams
 * into one string; the later tests use the TRun form instead.
 */
#include "../carto/ShapefilePairWriter.h"
#include "CliTestSupport.h"
#include "TestSupport.h"
#include "carto/ESRIShape.h"
#include "cli/Commands.h"
#include "storage/Streams.h"
#include "storage/SuperClientDataSet.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

namespace {

// Standard output and the error stream are joined so one string carries any message for the
// assertion that prints it.
int RunTool(const TArgs& args, std::string& out) {
    std::ostringstream o, e;
    const int status = RunVelamarData(args, o, e);
    out = o.str() + e.str();
    return status;
}

// Two fields, a 20-wide string ID and an i4 Votos; the second row has no Votos, which must come
// out as an empty quoted value in the CSV.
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

    // info --json reports a size of 0 for the i4 field and counts both rows, the one without Votos
    // included.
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

    // Format 3 gives xml for a .xml name and container for a .dat name, so the output's extension
    // takes part in choosing the form.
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
    // Without --format the .csv name alone picks CSV: a header row, every value quoted, CRLF line
    // ends.
    ASSERT_EQ(RunTool({"convert", cds, (dir / "e.csv").string()}, out), 0);
    TMemoryStream csv;
    csv.LoadFromFile((dir / "e.csv").string());
    EXPECT_EQ(csv.Bytes(), "\"ID\",\"Votos\"\r\n\"a\",\"3\"\r\n\"b\",\"\"\r\n");

    // Status 2 is a usage error (no output path, format 9); status 1 is an input that cannot be
    // read, missing or zero bytes long.
    EXPECT_EQ(RunTool({"convert", in}, out), 2);
    EXPECT_EQ(RunTool({"convert", in, cds, "--format", "9"}, out), 2);
    EXPECT_EQ(RunTool({"convert", (dir / "nothing.xml").string(), cds}, out), 1);
    const std::string empty = (dir / "empty.cds").string();
    TMemoryStream().SaveToFile(empty);
    EXPECT_EQ(RunTool({"convert", empty, cds}, out), 1);
    EXPECT_NE(out.find(empty + ": the file is empty"), std::string::npos) << out;
}

namespace {

// The fields of a CSV line written by the exports: every value quoted.
std::vector<std::string> CsvFields(const std::string& line) {
    // Each field must start with a quote: ++i skips it, a doubled quote adds one quote, a single
    // quote ends it. For "a","3" the loop reads a and stops at 2, jumps to 4, reads 3 and stops at
    // 6, then jumps to 8, past the 7 characters. Unquoted fields or a trailing CR would misread,
    // so callers strip the CR first.
    std::vector<std::string> fields;
    for (size_t i = 0; i < line.size();) {
        std::string value;
        for (++i; i < line.size(); ++i) {
            if (line[i] == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                value += '"';
                ++i;
            } else if (line[i] == '"') {
                break;
            } else {
                value += line[i];
            }
        }
        fields.push_back(value);
        // On the last field this moves past the end, which ends the outer loop.
        i += 2; // the closing quote and the comma
    }
    return fields;
}

} // namespace

// A layer file, built in (the embedded form) or written by import-shp (a
// container), converts like any dataset: the datapacket reads back as the
// same layer, and a workbook or CSV holds each shape as its shape element.
TEST(ConvertCommand, LayerFilesConvertWithTheirShapes) {
    namespace fs = std::filesystem;
    const TTempFolder folder;
    TShapefilePairWriter files;
    // Three records, the middle one with no shape, which is why the imported layer expects 3
    // records.
    const std::string shp = files.Write(
        "convert-layer", SHPT_POLYGON,
        {{{{0, 0, 10, 10, 0}, {0, 10, 10, 0, 0}}}, {}, {{{20, 20, 23, 20}, {0, 3, 0, 0}}}});
    const std::string imported = folder.File("imported.lay");
    ASSERT_EQ(RunTool({"import-shp", shp, imported}).status, 0);
    // The built-in layer is checked only when the sample data is there, and must hold 113 records.
    const fs::path builtIn = fs::path(VELAMAR_DATA_DIR) / "resources" / "municipios.lay";
    struct TCase {
        std::string layer;
        int records;
    };
    std::vector<TCase> cases = {{imported, 3}};
    if (fs::exists(builtIn)) cases.push_back({builtIn.string(), 113});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.layer);
        // The original is read in whatever form the file holds, to compare with what the XML round
        // trip gives back.
        TCDSESRIShape original;
        {
            TFileStream in(c.layer, TFileStream::fmOpenRead);
            original.LoadFromAnyForm(in);
        }
        const std::string xml = folder.File("layer.xml");
        const TRun toXml = RunTool({"convert", c.layer, xml});
        ASSERT_EQ(toXml.status, 0) << toXml.err;
        EXPECT_EQ(toXml.out, xml + ": " + std::to_string(c.records) + " records\n");
        TCDSESRIShape back;
        {
            TFileStream in(xml, TFileStream::fmOpenRead);
            back.LoadFromAnyForm(in);
        }
        ASSERT_EQ(back.RecordCount(), c.records);
        std::vector<std::string> elements;
        for (original.First(), back.First(); !original.Eof(); original.Next(), back.Next()) {
            EXPECT_EQ(back.ShapeField().AsBytes(), original.ShapeField().AsBytes());
            // Each original record's shape as XML is the text the CSV's Shapes cell must hold for
            // that row.
            elements.push_back(original.RecordXML("", 0, false, 0));
        }

        const std::string csv = folder.File("layer.csv");
        const TRun toCsv = RunTool({"convert", c.layer, csv});
        ASSERT_EQ(toCsv.status, 0) << toCsv.err;
        std::istringstream lines(FileBytes(csv));
        std::string line;
        std::getline(lines, line);
        // getline leaves the CR of each CRLF ending, so the last character is dropped before
        // splitting.
        const std::vector<std::string> head = CsvFields(line.substr(0, line.size() - 1));
        // Equals the header's size when no Shapes column exists, which the next assertion catches.
        const auto column = std::find(head.begin(), head.end(), "Shapes") - head.begin();
        ASSERT_LT(column, static_cast<long>(head.size())) << line;
        EXPECT_EQ(static_cast<int>(head.size()), original.FieldCount());
        size_t row = 0;
        for (; std::getline(lines, line); ++row) {
            ASSERT_LT(row, elements.size());
            const std::vector<std::string> cells = CsvFields(line.substr(0, line.size() - 1));
            ASSERT_EQ(cells.size(), head.size()) << line;
            EXPECT_EQ(cells[static_cast<size_t>(column)], elements[row]);
        }
        EXPECT_EQ(row, elements.size());
        EXPECT_NE(elements.front().find("<shape type=\"Polygon\""), std::string::npos)
            << elements.front();

        const std::string xls = folder.File("layer.xls");
        ASSERT_EQ(RunTool({"convert", c.layer, xls}).status, 0);
        // Inside the workbook the shape element appears XML-escaped, so the search looks for &lt;.
        EXPECT_NE(FileBytes(xls).find("&lt;shape type=\"Polygon\""), std::string::npos);
    }
}

// A file of no kind the tool knows says so, whatever reads it.
TEST(ConvertCommand, UnknownFilesSayWhatTheyAreNot) {
    const TTempFolder folder;
    const std::string junk = folder.File("junk.dat");
    // Ten bytes of a GIF header, which is neither the XML nor the binary datapacket form.
    TMemoryStream(std::string("GIF89a\x01\x00\x01\x00", 10)).SaveToFile(junk);
    const TRun convert = RunTool({"convert", junk, folder.File("out.xml")});
    EXPECT_EQ(convert.status, 1);
    EXPECT_NE(convert.err.find(junk + ": not a dataset file"), std::string::npos) << convert.err;
    // The error must say the file is no dataset rather than pass on the XML reader's complaint.
    EXPECT_EQ(convert.err.find("Invalid XML datapacket"), std::string::npos) << convert.err;
    TSuperClientDataSet ds;
    // Loading into a data set directly gives its own message naming both forms it tried.
    EXPECT_EQ(ErrorOf([&] { ds.LoadFromFile(junk); }),
              "Not a datapacket: neither XML nor the binary form");
}
