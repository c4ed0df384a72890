// velamar-data render: the sample state's layers as pictures.
#ifdef VELAMAR_WITH_RENDER
#include "../carto/ShapefilePairWriter.h"
#include "CliTestSupport.h"
#include "GoldenImage.h"
#include "TestSupport.h"
#include "carto/ESRIShape.h"
#include "storage/Streams.h"
#include "storage/SuperClientDataSet.h"

#include <QImage>

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The sample data folder that each render test draws from.
const fs::path kDataDir = VELAMAR_DATA_DIR;

// Share of the picture's pixels that are not white.
double Ink(const QImage& image) {
    // The count is 64-bit so that large pictures cannot overflow it. For example, 12000 non-white
    // pixels in a 400 by 300 picture give 0.1.
    int64_t n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    return double(n) / (double(image.width()) * image.height());
}

} // namespace

// Each layer is drawn into the same file in turn, so every pass reads back the picture it just
// made.
TEST(RenderCommand, DrawsBuiltInLayersFittedIntoThePicture) {
    if (!fs::exists(kDataDir / "resources" / "municipios.lay")) NO_SAMPLE_DATA();
    const TTempFolder folder;
    const fs::path out = folder.File("render.png");
    // The ink bounds are exclusive limits on the share of non-white pixels. The control field
    // names the golden image to compare against.
    struct TCase {
        const char* layer;
        bool labels;
        double minInk, maxInk;
        const char* control;
    } cases[] = {{"MUNICIPIO", false, 0.03, 0.4, "render_municipios"},
                 {"SECCION", false, 0.03, 0.5, "render_secciones"},
                 {"estado", true, 0.002, 0.2, "render_estado_nombre"},
                 {"CABECERA_MUNICIPAL", false, 0.002, 0.2, "render_cabeceras"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.layer);
        // The layer is named by its built-in name after the data folder.
        TArgs args{"render", kDataDir.string(), c.layer, out.string(), "--width",
                   "400",    "--height",        "300"};
        if (c.labels) args.push_back("--labels");
        const TRun run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const QImage image(QString::fromStdString(out.string()));
        ASSERT_EQ(image.size(), QSize(400, 300));
        const double ink = Ink(image);
        // Too little ink means the layer barely drew. Too much suggests it was not fitted into the
        // picture.
        EXPECT_GT(ink, c.minInk);
        EXPECT_LT(ink, c.maxInk);
        // Fitted with a margin: the corners stay white.
        EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(image.pixel(399, 299) & 0xFFFFFF, 0xFFFFFFu);
        // Compares the whole picture with the stored golden image of that name.
        EXPECT_TRUE(MatchesGolden(image, QString::fromLatin1(c.control)));
    }
}

TEST(RenderCommand, PointLabelsAreDrawnBesideTheSymbols) {
    if (!fs::exists(kDataDir / "resources" / "cabeceras.lay")) NO_SAMPLE_DATA();
    const TTempFolder folder;
    // Indexed by the labels flag: entry 0 is without names, entry 1 with them.
    double ink[2] = {};
    for (const bool labels : {false, true}) {
        TArgs args{"render", kDataDir.string(), "CABECERA_MUNICIPAL", folder.File("c.png")};
        args.insert(args.end(), {"--width", "800", "--height", "600"});
        if (labels) args.push_back("--labels");
        const TRun run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // The layer's file does not say it holds points: its shapes do.
        EXPECT_NE(run.out.find(" 113 of 113 shapes drawn"), std::string::npos) << run.out;
        const QImage image(QString::fromStdString(folder.File("c.png")));
        // The bool indexes the array as 0 or 1.
        ink[labels] = Ink(image);
        if (labels) {
            EXPECT_TRUE(MatchesGolden(image, QStringLiteral("render_cabeceras_nombres")));
        }
    }
    // Best fit shrank every point's label to nothing: the names add ink.
    EXPECT_GT(ink[1], 2 * ink[0]) << ink[0] << " " << ink[1];
}

// A layer from import-shp draws in a visible style, and the tool counts only
// shapes that leave ink: a layer without colours says none were drawn.
TEST(RenderCommand, ImportedLayersAreVisibleAndTheCountIsHonest) {
    const TTempFolder folder;
    // Writes throwaway shapefiles: three single points, and one polygon whose five vertices close
    // on the first, a 10 by 10 square.
    TShapefilePairWriter files;
    const std::string points =
        files.Write("puntos", SHPT_POINT, {{{{100}, {100}}}, {{{300}, {200}}}, {{{200}, {400}}}});
    const std::string polygons =
        files.Write("areas", SHPT_POLYGON, {{{{0, 0, 10, 10, 0}, {0, 10, 10, 0, 0}}}});
    // The layer file's name does not decide its form: ".lay" is a container too.
    for (const auto& [shp, name] : {std::pair{points, "puntos.lay"}, {polygons, "areas.cds"}}) {
        SCOPED_TRACE(shp);
        const std::string layer = folder.File(name);
        const TRun import = RunTool({"import-shp", shp, layer});
        ASSERT_EQ(import.status, 0) << import.err;
        const std::string png = folder.File("imported.png");
        // Here the layer file is passed directly, not a data folder and a layer name.
        const TRun run = RunTool({"render", layer, png, "--width", "200", "--height", "200"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_GT(Ink(QImage(QString::fromStdString(png))), 0.001);
        // Every imported shape leaves ink: 3 points, or 1 polygon.
        const std::string n = shp == points ? "3" : "1";
        EXPECT_NE(run.out.find(" " + n + " of " + n + " shapes drawn"), std::string::npos)
            << run.out;
    }

    // Loads the same points straight from the shapefile, without the styling the import command
    // gives.
    TCDSESRIShape bare; // no fill: its points draw nothing
    bare.LoadShapeFromESRIDBaseFile(points, false);
    const std::string layer = folder.File("bare.cds");
    {
        TFileStream out(layer, TFileStream::fmCreate);
        bare.SaveToStream(out, static_cast<TDataPacketFormat>(sfContainerBinary));
    }
    const TRun run = RunTool({"render", layer, folder.File("bare.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Three shapes are loaded, but none leaves ink, so the count says 0.
    EXPECT_NE(run.out.find(" 0 of 3 shapes drawn"), std::string::npos) << run.out;
}

// A status of 2 is a usage error and 1 a failure to read data. Every case must also explain itself
// on the error stream.
TEST(RenderCommand, RefusesBadArguments) {
    struct TCase {
        TArgs args;
        int status;
    } cases[] = {{{"render", "MUNICIPIO"}, 2},
                 {{"render", "MUNICIPIO", "x.png", "--width", "abc"}, 2},
                 {{"render", "MUNICIPIO", "x.png", "--bogus"}, 2},
                 {{"render", "/nonexistent", "NOSUCHLAYER", "x.png"}, 1}};
    for (const TCase& c : cases) {
        const TRun run = RunTool(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_FALSE(run.err.empty());
    }
}
#endif
