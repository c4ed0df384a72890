// Shapefiles as GIS data arrives: written by ogr2ogr (Debian's gdal-bin) from
// the small GeoJSON fixtures under tests/data/gdal, plain and with Z or M
// values, in UTF-8 and windows-1252. Each imports to the same records, the
// same attributes and the same shapes, and draws the same pixels.
#include "CliTestSupport.h"
#include "TestSupport.h"
#include "carto/ESRIShape.h"
#include "carto/ShapeBlob.h"
#include "storage/Streams.h"

#ifdef VELAMAR_WITH_RENDER
#include "render/ShapeLayer.h"
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Wraps text in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen). For example, it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Splits PATH on ':' and looks for an entry named ogr2ogr in each folder, skipping empty entries.
// An unset PATH gives false. Only the entry's existence is checked.
bool HasOgr2Ogr() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && fs::exists(fs::path(dir) / "ogr2ogr")) return true;
    return false;
}

// Writes the fixture as folder/name.shp (with .dbf, .shx, .cpg) through
// ogr2ogr, with the coordinate dimension and the encoding given; answers the
// .shp path, or fails the test with what ogr2ogr said.
std::string WriteWithGdal(const TTempFolder& folder, const std::string& fixture,
                          const std::string& name, const std::string& dim,
                          const std::string& encoding = "UTF-8") {
    const std::string shp = folder.File(name + ".shp");
    const std::string log = folder.File(name + ".log");
    // ogr2ogr's output and errors go to the log, so a failure message can show what it said.
    const std::string command = "ogr2ogr -f 'ESRI Shapefile' -dim " + dim +
                                " -lco ENCODING=" + encoding + " " + Quoted(shp) + " " +
                                Quoted(std::string(VELAMAR_TEST_DATA "/gdal/") + fixture) + " >" +
                                Quoted(log) + " 2>&1";
    // Uses EXPECT rather than ASSERT, so the .shp path is still returned on failure and the
    // caller's import reports as well.
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command << "\n" << FileBytes(log);
    return shp;
}

// Layer is always allocated. Every caller expects Error to be empty.
struct TImported {
    std::unique_ptr<TCDSESRIShape> Layer;
    std::string Error;
};

TImported Import(const std::string& shp) {
    TImported imported{std::make_unique<TCDSESRIShape>(), ""};
    imported.Error = ErrorOf([&] { imported.Layer->LoadShapeFromESRIDBaseFile(shp, false); });
    return imported;
}

// Every record as text: its attributes, then its shape's parts and points
// ("-" for a null shape).
std::vector<std::string> Records(TCDSESRIShape& layer) {
    // Walks the cursor from First to Eof, so the layer is left at its end.
    std::vector<std::string> rows;
    for (layer.First(); !layer.Eof(); layer.Next()) {
        std::string row;
        for (int i = 0; i < layer.FieldCount(); ++i) {
            TField& f = layer.Fields(i);
            // The shape field is left out of the attribute text and written separately below.
            if (f.FieldName() == "Shapes") continue;
            row += f.FieldName() + "=" + f.AsString() + ";";
        }
        TField& shapes = layer.ShapeField();
        if (shapes.IsNull()) {
            rows.push_back(row + " -");
            continue;
        }
        const std::string bytes = shapes.AsBytes();
        TReadOnlyMemoryStream blob(bytes.data(), static_cast<int64_t>(bytes.size()));
        const TShapeBlob shape = ReadShapeBlob(blob);
        // A blob with no body is marked apart from a null shape, which is marked "-".
        if (!shape.Body) {
            rows.push_back(row + " no body");
            continue;
        }
        const TShapeRecord& body = *shape.Body;
        row += " type " + std::to_string(body.ShapeType());
        for (int32_t part = 0; part < body.PartCount(); ++part) {
            row += " |";
            const TShapeRecord::TPartRange range = body.PartRange(part);
            std::vector<TShapePoint> points;
            for (int32_t i = range.First; i < range.First + range.Count; ++i)
                points.push_back(body.IsPoint() ? body.PTPoint() : body.Point(i));
            // Rings clockwise: the writer winds a hole one way in two
            // dimensions and the other with Z values.
            double twiceArea = 0;
            // Shoelace sum: j trails i around the ring, starting at the last point, and the result
            // is twice the signed area, positive when the ring runs counter-clockwise. The
            // repeated closing point adds nothing. An empty part never enters the loop.
            for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
                twiceArea += points[j].Fx * points[i].Fy - points[i].Fx * points[j].Fy;
            // Only polygon rings are turned to run clockwise, so the expected hole "3,3 3,7 7,7
            // 7,3" matches however the writer wound it. Lines and multipoints keep their order.
            if (body.ShapeType() == ShapefilePolygon && twiceArea > 0)
                std::reverse(points.begin(), points.end());
            for (const TShapePoint& p : points)
                row += " " + FormatCoordinate(p.Fx) + "," + FormatCoordinate(p.Fy);
        }
        rows.push_back(row);
    }
    return rows;
}

// Each test gets a fresh temporary folder. Without ogr2ogr, SetUp fails the test rather than
// skipping it.
class GdalCorpus : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing writer is a machine set up wrong, not a test to skip.
        if (!HasOgr2Ogr())
            FAIL() << "ogr2ogr is not installed: the shapefile corpus is written by it "
                      "(Debian package gdal-bin; bash scripts/deps.sh test installs it)";
    }
    TTempFolder FFolder;
};

} // namespace

// Every fixture is written three times, as XY, XYZ and XYM, and each copy must import to the same
// strings and layer type.
TEST_F(GdalCorpus, EveryKindImportsAlikeInTwoAndThreeDimensionsAndWithMeasures) {
    struct TCase {
        const char* fixture;
        TShapeType type;
        std::vector<std::string> records; // as the plain file imports
    };
    const std::string attrs1 = "NOMBRE=Laguna Añil;ENTERO=7;GRANDE=12345678901;REAL=2.5;"
                               "FECHA=2011-07-03;LOGICO=1;";
    // The type numbers in the strings are shapefile codes: 5 polygon, 3 polyline, 1 point, 8
    // multipoint. The Z and M copies must also show these plain codes. The third polygon has empty
    // attributes and a null shape.
    const TCase cases[] = {
        {"polygons.geojson",
         shPolygon,
         {attrs1 + " type 5 | 0,0 0,10 10,10 10,0 0,0 | 3,3 3,7 7,7 7,3 3,3",
          "NOMBRE=Islas Ñuu;ENTERO=-12;GRANDE=-4;REAL=-0.125;FECHA=1977-01-31;LOGICO=0; type "
          "5 | 20,0 20,4 24,4 24,0 20,0 | 30,0 30,2 32,2 32,0 30,0",
          "NOMBRE=Sin forma;ENTERO=;GRANDE=;REAL=;FECHA=;LOGICO=; -"}},
        {"lines.geojson",
         shPolyLine,
         {"NOMBRE=Río Grande; type 3 | 0,0 4,3 8,0",
          "NOMBRE=Canales; type 3 | 0,6 8,6 | 0,8 8,9 9,10"}},
        {"points.geojson",
         shPoint,
         {"NOMBRE=Cabecera; type 1 | 2.5,7.25", "NOMBRE=Sin lugar; -",
          "NOMBRE=Pozo; type 1 | -3,4"}},
        {"multipoints.geojson",
         shMultiPoint,
         {"NOMBRE=Casillas; type 8 | 1,1 2,3 5,8", "NOMBRE=Única; type 8 | 6,6"}},
    };
    for (const TCase& c : cases) {
        for (const char* dim : {"XY", "XYZ", "XYM"}) {
            SCOPED_TRACE(std::string(c.fixture) + " " + dim);
            // The name joins the fixture's stem and the dimension, for example polygonsXYZ, so
            // each run writes its own files in the shared folder.
            const std::string shp =
                WriteWithGdal(FFolder, c.fixture, fs::path(c.fixture).stem().string() + dim, dim);
            TImported imported = Import(shp);
            ASSERT_EQ(imported.Error, "");
            EXPECT_EQ(imported.Layer->ShapeType(), c.type);
            EXPECT_EQ(Records(*imported.Layer), c.records);
        }
    }
}

// The same fixture is written once in each encoding, and both copies must give the same UTF-8
// names, accents included.
TEST_F(GdalCorpus, NamesDecodeFromEitherEncoding) {
    for (const char* encoding : {"UTF-8", "CP1252"}) {
        SCOPED_TRACE(encoding);
        const std::string shp = WriteWithGdal(FFolder, "polygons.geojson",
                                              std::string("enc") + encoding, "XYZ", encoding);
        TImported imported = Import(shp);
        ASSERT_EQ(imported.Error, "");
        TCDSESRIShape& layer = *imported.Layer;
        layer.First();
        EXPECT_EQ(layer.FieldByName("NOMBRE").AsString(), "Laguna Añil");
        layer.Next();
        EXPECT_EQ(layer.FieldByName("NOMBRE").AsString(), "Islas Ñuu");
    }
}

// For each dimension, import-shp must report the record count, plus a line on the dropped Z and M
// values where the file has them. info must name the file's own type code and say it is read as
// type 4.
TEST_F(GdalCorpus, ToolSaysWhatItDroppedAndInfoNamesTheFilesType) {
    const struct {
        const char* dim;
        const char* type;
        const char* dropped;
    } cases[] = {{"XY", "Polygon (5)", ""},
                 {"XYZ", "PolygonZ (15)",
                  "the file's shapes are PolygonZ: their Z and M values "
                  "were dropped\n"},
                 {"XYM", "PolygonM (25)",
                  "the file's shapes are PolygonM: their Z and M values "
                  "were dropped\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dim);
        const std::string shp =
            WriteWithGdal(FFolder, "polygons.geojson", std::string("tool") + c.dim, c.dim);
        const std::string layer = FFolder.File(std::string("tool") + c.dim + ".lay");
        const TRun import = RunTool({"import-shp", shp, layer});
        ASSERT_EQ(import.status, 0) << import.err;
        // For XY, dropped is empty, so the output is only the count line.
        EXPECT_EQ(import.out, layer + ": 3 records, polygon\n" + c.dropped);
        const TRun info = RunTool({"info", shp});
        EXPECT_EQ(info.status, 0) << info.out;
        EXPECT_NE(info.out.find("kind: shapefile\nshape type: " + std::string(c.type) +
                                ", read as shape type 4"),
                  std::string::npos)
            << info.out;
        EXPECT_NE(info.out.find("records: 3\nreads back cleanly"), std::string::npos) << info.out;
    }
}

#ifdef VELAMAR_WITH_RENDER
// Ten pixels per map unit, the map's (-1, 11) at the picture's top left.
TEST_F(GdalCorpus, ShapesWithMeasuresDrawTheirRingsHolesAndParts) {
    for (const char* dim : {"XY", "XYZ", "XYM"}) {
        SCOPED_TRACE(dim);
        TImported imported =
            Import(WriteWithGdal(FFolder, "polygons.geojson", std::string("draw") + dim, dim));
        ASSERT_EQ(imported.Error, "");
        TCDSESRIShape& layer = *imported.Layer;
        // The fill is expected to come out as 0x0000FF once alpha is masked off; a frame colour of
        // 0 is set as well.
        layer.SetFillColor(0xFF0000FF);
        layer.SetFrameColor(0);
        TBitmap32 picture(340, 120);
        picture.Clear(0xFFFFFFFF);
        TCDSESRIShapeLayer drawer;
        drawer.SetShapeDatafile(&layer);
        // The viewport spans 34 by 12 map units, which at 10 pixels per unit fills the 340 by 120
        // bitmap exactly.
        drawer.DrawTo(picture, {-1, -1, 33, 11}, 10);
        // Maps map units to pixels, flipping y because picture rows grow downward. For example,
        // (1.5, 1.5) gives pixel (25, 95). The mask drops the alpha byte.
        auto at = [&](double x, double y) {
            return picture.Pixel(int((x + 1) * 10), int((11 - y) * 10)) & 0xFFFFFF;
        };
        EXPECT_EQ(at(1.5, 1.5), 0x0000FFu); // the ring
        EXPECT_EQ(at(5, 5), 0xFFFFFFu);     // its hole
        EXPECT_EQ(at(22, 2), 0x0000FFu);    // the first island
        EXPECT_EQ(at(31, 1), 0x0000FFu);    // the second
        EXPECT_EQ(at(15, 5), 0xFFFFFFu);    // between them
    }
}
#endif
