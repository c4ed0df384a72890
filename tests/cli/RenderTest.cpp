// velamar-data render: the sample state's layers as pictures.
#ifdef VELAMAR_WITH_RENDER
#include "TestSupport.h"
#include "CliTestSupport.h"

#include <QImage>

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const fs::path kDataDir = VELAMAR_DATA_DIR;

// Share of the picture's pixels that are not white.
double Ink(const QImage& image) {
    int64_t n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    return double(n) / (double(image.width()) * image.height());
}

} // namespace

TEST(RenderCommand, DrawsBuiltInLayersFittedIntoThePicture) {
    if (!fs::exists(kDataDir / "resources" / "municipios.lay"))
        GTEST_SKIP() << "no generated data in this build";
    const TTempFolder folder;
    const fs::path out = folder.File("render.png");
    struct TCase {
        const char* layer;
        bool labels;
        double minInk, maxInk;
    } cases[] = {{"MUNICIPIO", false, 0.03, 0.4},
                 {"SECCION", false, 0.03, 0.5},
                 {"estado", true, 0.002, 0.2},
                 {"CABECERA_MUNICIPAL", false, 0.002, 0.2}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.layer);
        TArgs args{"render", kDataDir.string(), c.layer, out.string(), "--width",
                   "400",    "--height",        "300"};
        if (c.labels) args.push_back("--labels");
        const TRun run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const QImage image(QString::fromStdString(out.string()));
        ASSERT_EQ(image.size(), QSize(400, 300));
        const double ink = Ink(image);
        EXPECT_GT(ink, c.minInk);
        EXPECT_LT(ink, c.maxInk);
        // Fitted with a margin: the corners stay white.
        EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(image.pixel(399, 299) & 0xFFFFFF, 0xFFFFFFu);
    }
}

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
