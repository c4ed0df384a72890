// The commands that draw what the windows draw (table, map, chart, history)
// need QtGui at most and build no widget: in-process, under an application
// object that could make widgets, a filter sees every widget made; as a
// program of its own, the tool runs with the offscreen platform asked for and
// without it (and with no display), where a widget would end it.
#include "CliTestSupport.h"
#include "TestSupport.h"
#include "datamodule/VelaDataModule.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A widget announces itself with a Create event as it is made: a filter on
// the application object sees every one.
class TWidgetWatch : public QObject {
public:
    std::vector<std::string> Made;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Create && object->isWidgetType())
            Made.push_back(object->metaObject()->className());
        return false;
    }
};

int Key(const fs::path& data, const std::string& descripcion, int anio) {
    TVelaDataMod dm(data.string(), (data / "resources").string());
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next())
        if (dm.GetDescripcion(-1) == descripcion && dm.GetAnioAsInt(-1) == anio)
            return static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
    return -1;
}

// Each command with every output it has that draws.
std::vector<TArgs> Commands(const fs::path& data, const fs::path& out) {
    const std::string dir = data.string(), key = std::to_string(Key(data, "Gobernador", 2011));
    const auto file = [&out](const char* name) { return (out / name).string(); };
    return {
        {"table", dir, key, "--expand", "2", "--xml", file("t.xml"), "--pdf", file("t.pdf"),
         "--png", file("t.png"), "--bars", "--width", "640", "--height", "400"},
        {"map", dir, key, file("m.png"), "--type", "cambio:PAN", "--labels", "--width", "400",
         "--height", "300"},
        {"chart", dir, key, file("c.png"), "--level", "Municipal", "--key", "1", "--3d"},
        {"history", dir, "--level", "municipal", "--key", "1", "--kind", "LOG", "--png",
         file("h.png")},
    };
}

TEST(Headless, TheWindowCommandsBuildNoWidget) {
    const fs::path data = VELAMAR_DATA_DIR;
    if (!fs::exists(data / "config.xml")) NO_SAMPLE_DATA();
    const TTempFolder out;
    // The widgets' application object, so that a widget could be made at all.
    static int argc = 1;
    static char name[] = "cli_table_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    TWidgetWatch watch;
    QCoreApplication::instance()->installEventFilter(&watch);
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        delete new QWidget; // the watch sees one when one is made
        ASSERT_EQ(watch.Made.size(), 1u);
    }
    for (const TArgs& args : Commands(data, out.Path())) {
        watch.Made.clear();
        const TRun r = RunTool(args);
        EXPECT_EQ(r.status, kExitOk) << args[0] << ": " << r.err;
        EXPECT_TRUE(watch.Made.empty()) << args[0] << " made a " << watch.Made.front();
    }
    QCoreApplication::instance()->removeEventFilter(&watch);
    for (const char* name : {"t.xml", "t.pdf", "t.png", "m.png", "c.png", "h.png"})
        EXPECT_GT(fs::file_size(out.Path() / name), 0u) << name;
}

// The tool itself, with and without the offscreen platform named, and no
// display to fall back on: a widget there would end it with Qt's fatal error.
TEST(Headless, TheToolDrawsWithAndWithoutTheOffscreenPlatform) {
    const fs::path data = VELAMAR_DATA_DIR;
    if (!fs::exists(data / "config.xml")) NO_SAMPLE_DATA();
    const std::string tool = std::string(VELAMAR_BIN_DIR) + "/velamar-data";
    for (const char* platform : {"QT_QPA_PLATFORM=offscreen", "-u QT_QPA_PLATFORM"}) {
        const TTempFolder out;
        for (const TArgs& args : Commands(data, out.Path())) {
            std::string line =
                "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(platform) + " " + tool;
            for (const std::string& a : args)
                line += " '" + a + "'";
            line += " > '" + out.File("log") + "' 2>&1";
            EXPECT_EQ(std::system(line.c_str()), 0) << platform << " " << args[0] << ":\n"
                                                    << FileBytes(out.File("log"));
        }
    }
}

} // namespace
