/*
 * Writes a three-record polygon shapefile with the pair writer, then imports it with compression,
 * a legend name and a zone. info --json must describe the imported layer's header: type, viewport,
 * colours, zone and legend. A table of bad invocations checks the exit status, 2 for usage and 1
 * for a failure, along with a substring of stderr.
 */
#include "../carto/ShapefilePairWriter.h"
#include "CliTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

TEST(ImportShpCommand, WritesALayerThatInfoDescribes) {
    TShapefilePairWriter files;
    // Three records, the middle one given no parts. The viewport expected below spans the
    // coordinates listed, x from 0 to 23 and y from 0 to 10.
    const std::string shp = files.Write(
        "cli-layer", SHPT_POLYGON,
        {{{{0, 0, 10, 10, 0}, {0, 10, 10, 0, 0}}}, {}, {{{20, 20, 23, 20}, {0, 3, 0, 0}}}});
    const TTempFolder folder;
    const std::string layer = folder.File("cli-layer.lay");
    const TRun import =
        RunTool({"import-shp", shp, layer, "--compress", "--legend", "Seccional", "--zone", "13"});
    ASSERT_EQ(import.status, 0) << import.err;
    EXPECT_EQ(import.out, layer + ": 3 records, polygon\n");

    const TRun info = RunTool({"info", "--json", layer});
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("\"signature\": \"CDES\""), std::string::npos) << info.out;
    // The layer reports shape type 4 although the file was written as a polygon. geoZone and
    // legendName are the values passed on the command line.
    EXPECT_NE(
        info.out.find(
            "\"rows\": 3, \"layer\": {\"version\": 257, \"shapeType\": 4, "
            "\"viewport\": [0, 0, 23, 10], \"fillColor\": 4294110940, \"frameColor\": 4282400832, "
            "\"thickness\": 0, \"geoZone\": 13, \"geoDatum\": 0, \"legendName\": \"Seccional\", "
            "\"boundingViewport\": [0, 0, 23, 10]}}"),
        std::string::npos)
        << info.out;
}

TEST(ImportShpCommand, UsageAndFailures) {
    struct Case {
        TArgs args;
        int status;
        std::string err;
    };
    // "14x" is refused as well as 0, so the zone must be a whole number with nothing after it,
    // from 1 to 60.
    const Case cases[] = {
        {{"import-shp", "a.shp"}, 2, "usage: velamar-data import-shp"},
        {{"import-shp", "a.shp", "b", "--zone", "0"}, 2, "the zone is a number from 1 to 60"},
        {{"import-shp", "a.shp", "b", "--zone", "14x"}, 2, "the zone is a number from 1 to 60"},
        {{"import-shp", "a.shp", "b", "--legend"}, 2, "--legend needs a value"},
        {{"import-shp", "a.shp", "b", "--fast"}, 2, "unknown option '--fast'"},
        {{"import-shp", "/nonexistent/a.shp", "/nonexistent/b"}, 1, "Cannot open file"},
    };
    for (const Case& c : cases) {
        const TRun r = RunTool(c.args);
        // The last argument identifies the case when a check fails.
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}
