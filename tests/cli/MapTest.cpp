// velamar-data map: the governor election drawn as the map tab draws it, and
// a layer that cannot be drawn failing the command rather than leaving a gap
// in a picture made in a batch.
#include "CliTestSupport.h"
#include "TestSupport.h"
#include "datamodule/VelaDataModule.h"

#include <QImage>

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

int GovernorKey(const fs::path& data) {
    TVelaDataMod dm(data.string(), (data / "resources").string());
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next())
        if (dm.GetDescripcion(-1) == "Gobernador" && dm.GetAnio(-1) == "2011")
            return static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
    return -1;
}

TEST(MapCommand, DrawsTheMapAndFailsOnALayerThatCannotBeDrawn) {
    const fs::path data = VELAMAR_DATA_DIR;
    if (!fs::exists(data / "config.xml")) NO_SAMPLE_DATA();
    const std::string key = std::to_string(GovernorKey(data));
    const fs::path dir = fs::temp_directory_path() / "velamar_map_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const TRun ok =
        RunTool({"map", data.string(), key, (dir / "t.png").string(), "--type", "participacion",
                 "--layer", "distrital", "--width", "400", "--height", "300"});
    ASSERT_EQ(ok.status, kExitOk) << ok.err;
    EXPECT_NE(ok.out.find("Participación electoral"), std::string::npos) << ok.out;
    QImage png;
    ASSERT_TRUE(png.load(QString::fromStdString((dir / "t.png").string()), "PNG"));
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
    EXPECT_NE(change.out.find("Cambio, PAN desde 2005"), std::string::npos) << change.out;
    const TRun palette = RunTool({"map", data.string(), key, (dir / "p.png").string(), "--type",
                                  "participacion", "--palette", "tritanopia"});
    EXPECT_EQ(palette.status, kExitUsage);
    EXPECT_FALSE(fs::exists(dir / "p.png"));

    // The same data with district shapes that carry no district key.
    const fs::path bad = dir / "data";
    fs::create_directories(bad / "resources");
    fs::create_directory_symlink(data / "db", bad / "db");
    fs::create_symlink(data / "config.xml", bad / "config.xml");
    for (const auto& e : fs::directory_iterator(data / "resources"))
        if (e.path().filename() != "distritos.lay")
            fs::create_symlink(e.path(), bad / "resources" / e.path().filename());
    fs::copy_file(data / "resources" / "municipios.lay", bad / "resources" / "distritos.lay");
    const TRun failed =
        RunTool({"map", bad.string(), key, (dir / "bad.png").string(), "--layer", "distrital"});
    EXPECT_NE(failed.status, kExitOk);
    EXPECT_NE(failed.err.find("No se puede dibujar la capa"), std::string::npos) << failed.err;
    EXPECT_FALSE(fs::exists(dir / "bad.png"));
}

} // namespace
