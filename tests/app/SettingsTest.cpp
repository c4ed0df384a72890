#include "AppTestSupport.h"
#include "app/VelaSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray FileText(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteText(const QString& file, const QByteArray& text) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

TEST(Settings, WrittenAndReadBackWithBooleansAsText) {
    TestApplication();
    QTemporaryDir dir;
    for (const bool flag : {true, false}) {
        const QString ini = dir.filePath(flag ? "a.ini" : "b.ini");
        TMainFormSettings s;
        s.HasPlacement = true;
        s.Maximized = flag;
        s.NormalGeometry = QRect(12, 34, 800, 600);
        s.SideBarWidth = 233;
        s.SideBarAnimation = flag;
        s.MuestraUbicacion = !flag;
        ASSERT_TRUE(WriteMainFormSettings(ini, s));
        const QByteArray text = FileText(ini);
        EXPECT_TRUE(
            text.contains("sFrBarMainMenu.Animation=" + QByteArray(flag ? "TRUE" : "FALSE")))
            << text.data();
        EXPECT_TRUE(
            text.contains("Mostrarubicacin1.Checked=" + QByteArray(flag ? "FALSE" : "TRUE")));
        EXPECT_TRUE(text.contains("MainForm\\sFrBarMainMenu.Width=233"));
        const TMainFormSettings back = ReadMainFormSettings(ini);
        EXPECT_TRUE(back.HasPlacement);
        EXPECT_EQ(back.Maximized, flag);
        EXPECT_EQ(back.NormalGeometry, s.NormalGeometry);
        EXPECT_EQ(back.SideBarWidth, 233);
        EXPECT_EQ(back.SideBarAnimation, flag);
        EXPECT_EQ(back.MuestraUbicacion, !flag);
    }
}

TEST(Settings, BooleanTexts) {
    struct {
        const char* text;
        std::optional<bool> value;
    } const cases[] = {{"TRUE", true},   {"yes", true},     {"Y", true},
                       {"false", false}, {"NO", false},     {"n", false},
                       {"1", {}},        {"verdadero", {}}, {"", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(IniBoolean(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(Settings, DamagedFilesGiveTheDefaults) {
    TestApplication();
    QTemporaryDir dir;
    const TMainFormSettings defaults;
    struct {
        const char* name;
        QByteArray text;
    } const cases[] = {
        {"garbage", QByteArray("\x00\xff\x13[[[\n=\xfe\x01", 11)},
        {"words",
         "[Vudez%20de%20Quenara]\nMainForm\\sFrBarMainMenu.Width=ancho\n"
         "MainForm\\sFrBarMainMenu.Animation=quizas\nMainForm\\Left=10\nMainForm\\Width=x\n"},
        {"tiny window",
         "[Vudez%20de%20Quenara]\nMainForm\\Left=1\nMainForm\\Top=1\nMainForm\\Width=3\n"
         "MainForm\\Height=2\n"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        const QString ini = dir.filePath(QString::fromLatin1(c.name) + ".ini");
        WriteText(ini, c.text);
        const TMainFormSettings s = ReadMainFormSettings(ini);
        EXPECT_FALSE(s.HasPlacement) << c.name;
        EXPECT_EQ(s.SideBarWidth, defaults.SideBarWidth) << c.name;
        EXPECT_EQ(s.SideBarAnimation, defaults.SideBarAnimation) << c.name;
        EXPECT_EQ(s.MuestraUbicacion, defaults.MuestraUbicacion) << c.name;
    }
    EXPECT_FALSE(ReadMainFormSettings(dir.filePath("missing.ini")).HasPlacement);
}

TEST(Settings, BesideOnlyAWritableProgramFolderThatHoldsItsData) {
    TestApplication();
    auto inConfigFolder = [](const QString& file, const QString& notUnder) {
        EXPECT_TRUE(file.endsWith("/velamar/doredevi.ini")) << file.toStdString();
        EXPECT_FALSE(file.startsWith(notUnder)) << file.toStdString();
    };
    QTemporaryDir portable;
    WriteText(portable.filePath("config.xml"), "<config/>");
    EXPECT_EQ(SettingsFileFor(portable.path()), portable.filePath("doredevi.ini"));
    // An installed program's folder holds no data; writable (as for root) or not,
    // the settings go to the user's configuration folder.
    QTemporaryDir installed;
    inConfigFolder(SettingsFileFor(installed.path()), installed.path());
    inConfigFolder(SettingsFileFor(installed.filePath("no-such-folder")), installed.path());
}

} // namespace
