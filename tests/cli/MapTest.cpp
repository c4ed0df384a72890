// velamar-data map: the governor election drawn as the map tab draws it, and
// a layer that cannot be drawn failing the command rather than leaving a gap
// in a picture made in a batch; its sections in a zoomed view, as SVG and
// PDF read back by standard tools.
#include "CliTestSupport.h"
#include "TestSupport.h"
#include "datamodule/VelaDataModule.h"

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Walks the index of election tables and returns the key of the first one whose description is
// "Gobernador" and whose year equals the given text. It returns -1 when none matches. The year is
// compared as a string, so "2011" must be spelled as the catalogue holds it.
int GovernorKey(const fs::path& data, const char* year = "2011") {
    TVelaDataMod dm(data.string(), (data / "resources").string());
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next())
        if (dm.GetDescripcion(-1) == "Gobernador" && dm.GetAnio(-1) == year)
            return static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
    return -1;
}

// Pixels of a picture that are not white.
int Coloured(const QImage& image) {
    // The mask drops the alpha byte, so only the colour decides. For example, 0xFFFFFEFF masks to
    // 0xFFFEFF and counts as coloured.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    return n;
}

// One data module and one temporary folder serve every case. The cases are a participation map, a
// margin map, a change map, an unknown palette, and a copy of the data whose district layer holds
// municipal shapes.
TEST(MapCommand, DrawsTheMapAndFailsOnALayerThatCannotBeDrawn) {
    const fs::path data = VELAMAR_DATA_DIR;
    if (!fs::exists(data / "config.xml")) NO_SAMPLE_DATA();
    const std::string key = std::to_string(GovernorKey(data));
    const fs::path dir = fs::temp_directory_path() / "velamar_map_test";
    // Clears any earlier run. A stale p.png or bad.png would defeat the absence checks, and the
    // symlinks made below would fail if they already existed.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const TRun ok =
        RunTool({"map", data.string(), key, (dir / "t.png").string(), "--type", "participacion",
                 "--layer", "distrital", "--width", "400", "--height", "300"});
    ASSERT_EQ(ok.status, kExitOk) << ok.err;
    // The map's title is printed on standard output, so the map type is checked there.
    EXPECT_NE(ok.out.find("Participación electoral"), std::string::npos) << ok.out;
    QImage png;
    ASSERT_TRUE(png.load(QString::fromStdString((dir / "t.png").string()), "PNG"));
    // The picture must come out at exactly the width and height asked for.
    EXPECT_EQ(png.size(), QSize(400, 300));

    // Margin and change maps; the palette's name is checked.
    const TRun margin = RunTool({"map", data.string(), key, (dir / "m.png").string(), "--type",
                                 "margen", "--width", "400", "--height", "300"});
    ASSERT_EQ(margin.status, kExitOk) << margin.err;
    EXPECT_NE(margin.out.find("Margen de victoria"), std::string::npos) << margin.out;
    const TRun change =
        RunTool({"map", data.string(), key, (dir / "c.png").string(), "--type", "cambio:PAN",
                 "--palette", "daltonismo", "--width", "400", "--height", "300"});
    ASSERT_EQ(change.status, kExitOk) << change.err;
    // The title carries the party named after "cambio:" and the year the change is measured from.
    EXPECT_NE(change.out.find("Cambio, PAN desde 2005"), std::string::npos) << change.out;
    const TRun palette = RunTool({"map", data.string(), key, (dir / "p.png").string(), "--type",
                                  "participacion", "--palette", "tritanopia"});
    // An unknown palette name is a usage error, and no picture is written for it.
    EXPECT_EQ(palette.status, kExitUsage);
    EXPECT_FALSE(fs::exists(dir / "p.png"));

    // The same data with district shapes that carry no district key.
    const fs::path bad = dir / "data";
    // Mirrors the sample folder with links to everything except distritos.lay, so only the
    // district layer differs. The loop skips that name so the copy below does not collide with a
    // link.
    fs::create_directories(bad / "resources");
    fs::create_directory_symlink(data / "db", bad / "db");
    fs::create_symlink(data / "config.xml", bad / "config.xml");
    for (const auto& e : fs::directory_iterator(data / "resources"))
        if (e.path().filename() != "distritos.lay")
            fs::create_symlink(e.path(), bad / "resources" / e.path().filename());
    fs::copy_file(data / "resources" / "municipios.lay", bad / "resources" / "distritos.lay");
    const TRun failed =
        RunTool({"map", bad.string(), key, (dir / "bad.png").string(), "--layer", "distrital"});
    // The command fails outright, prints the layer error and leaves no file, rather than writing a
    // map with the layer missing.
    EXPECT_NE(failed.status, kExitOk);
    EXPECT_NE(failed.err.find("No se puede dibujar la capa"), std::string::npos) << failed.err;
    EXPECT_FALSE(fs::exists(dir / "bad.png"));
}

TEST(MapCommand, DrawsSectionsInAViewAsVectorPictures) {
    const fs::path data = VELAMAR_DATA_DIR;
    if (!fs::exists(data / "config.xml")) NO_SAMPLE_DATA();
    const std::string key = std::to_string(GovernorKey(data));
    const fs::path dir = fs::temp_directory_path() / "velamar_map_vector_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // An eighth of the state about its middle, where the capital lies.
    TVelaDataMod dm(data.string(), (data / "resources").string());
    // The state layer's bounds give the centre and the width the view is cut from.
    const TShapeBoundingBox state = dm.esrishpEstatal.BoundingViewport();
    // The view is 2×half wide and 1.5×half tall, so it is 4:3 like the 600 by 450 picture. For
    // example, a state 800 units wide gives half = 100 and a view 200 by 150.
    const double cx = (state.FBoundXmin + state.FBoundXmax) / 2,
                 cy = (state.FBoundYmin + state.FBoundYmax) / 2,
                 half = (state.FBoundXmax - state.FBoundXmin) / 8;
    // The view is four comma-separated numbers: the lower-left corner, then the upper-right.
    const std::string view = std::to_string(cx - half) + "," + std::to_string(cy - half * 0.75) +
                             "," + std::to_string(cx + half) + "," +
                             std::to_string(cy + half * 0.75);
    // The key is looked up again on every call, so a year other than 2011 can be drawn. Each call
    // draws the sections layer in the same view, with labels.
    const auto draw = [&](const std::string& out, const std::string& year = "2011") {
        return RunTool({"map", data.string(), std::to_string(GovernorKey(data, year.c_str())),
                        (dir / out).string(), "--layer", "seccional", "--view", view, "--labels",
                        "--width", "600", "--height", "450"});
    };
    // Only the file extension differs between the three runs, so the extension picks the output
    // format.
    for (const char* out : {"s.svg", "s.pdf", "s.png"}) {
        const TRun run = draw(out);
        ASSERT_EQ(run.status, kExitOk) << out << ": " << run.err;
    }
    // SVG through librsvg, PDF through poppler: both read back at the size drawn.
    const std::string svg = FileBytes((dir / "s.svg").string());
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("<path"), std::string::npos) << "shapes stay vectors";
    // Every PDF file begins with this header.
    EXPECT_EQ(FileBytes((dir / "s.pdf").string()).substr(0, 5), "%PDF-");
    // The && runs pdftoppm only if rsvg-convert succeeded. With -singlefile, pdftoppm writes
    // dir/pdf.png with no page number, which is the name loaded below.
    const std::string toPng = "rsvg-convert -o " + (dir / "svg.png").string() + " " +
                              (dir / "s.svg").string() + " && pdftoppm -png -r 96 -singlefile " +
                              (dir / "s.pdf").string() + " " + (dir / "pdf").string();
    // A status of 0 means both converters ran and both are on the path.
    ASSERT_EQ(std::system(toPng.c_str()), 0) << toPng;
    QImage png, fromSvg, fromPdf;
    ASSERT_TRUE(png.load(QString::fromStdString((dir / "s.png").string())));
    ASSERT_TRUE(fromSvg.load(QString::fromStdString((dir / "svg.png").string())));
    ASSERT_TRUE(fromPdf.load(QString::fromStdString((dir / "pdf.png").string())));
    for (const QImage* image : {&png, &fromSvg, &fromPdf}) {
        // The vector pictures' sizes are in physical units: a pixel of rounding.
        EXPECT_NEAR(image->width(), 600, 1);
        EXPECT_NEAR(image->height(), 450, 1);
        // Sections fill the zoomed view: no white holes.
        EXPECT_GT(Coloured(*image), 600 * 450 / 2);
    }

    // The 1999 election has no section results, so drawing its sections fails with no file
    // written.
    const TRun noSections = draw("n.svg", "1999");
    EXPECT_NE(noSections.status, kExitOk);
    EXPECT_NE(noSections.err.find("no section"), std::string::npos) << noSections.err;
    EXPECT_FALSE(fs::exists(dir / "n.svg"));
    const TRun badView =
        RunTool({"map", data.string(), key, (dir / "v.png").string(), "--view", "1,2,3"});
    EXPECT_EQ(badView.status, kExitUsage) << badView.err;
}

} // namespace
