#include "AppTestSupport.h"
#include "TestSupport.h"
#include "app/VelaSettings.h"
#include "storage/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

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

// The file is edited where our settings stand: what else it holds (other
// sections, comments, a palette, line ends of another system) stays as it was.
TEST(Settings, WritingKeepsTheRestOfTheFile) {
    TestApplication();
    QTemporaryDir dir;
    TMainFormSettings s;
    s.HasPlacement = true;
    s.NormalGeometry = QRect(5, 6, 700, 500);
    s.SideBarWidth = 150;
    const QByteArray ours = "MainForm\\WindowState=1\nMainForm\\Left=5\nMainForm\\Top=6\n"
                            "MainForm\\Width=700\nMainForm\\Height=500\n"
                            "MainForm\\Mostrarubicacin1.Checked=TRUE\n"
                            "MainForm\\sFrBarMainMenu.Width=150\n"
                            "MainForm\\sFrBarMainMenu.Animation=TRUE\n";
    struct {
        const char* name;
        QByteArray before, after;
    } const cases[] = {
        {"new", "", "[Vudez de Quenara]\n" + ours},
        {"another program's section", "; de otro programa\n[Otro]\nclave=\"a, b\"\n",
         "; de otro programa\n[Otro]\nclave=\"a, b\"\n\n[Vudez de Quenara]\n" + ours},
        {"changed in place, both spellings of a key, others kept",
         "[Vudez%20de%20Quenara]\nMapa\\Paleta=daltonismo\nMainForm/Left=900\n"
         "MainForm\\sFrBarMainMenu.Width=3\nExtra=1\n\n[Otro]\nx=y\n",
         "[Vudez%20de%20Quenara]\nMapa\\Paleta=daltonismo\nMainForm\\Left=5\n"
         "MainForm\\sFrBarMainMenu.Width=150\nExtra=1\nMainForm\\WindowState=1\n"
         "MainForm\\Top=6\nMainForm\\Width=700\nMainForm\\Height=500\n"
         "MainForm\\Mostrarubicacin1.Checked=TRUE\nMainForm\\sFrBarMainMenu.Animation=TRUE\n"
         "\n[Otro]\nx=y\n"},
        {"a deeper section and the top level",
         "[General]\nVudez%20de%20Quenara\\MainForm\\Top=1\n[Vudez de Quenara\\MainForm]\n"
         "Width=2\n",
         "[General]\nVudez de Quenara\\MainForm\\Top=6\n[Vudez de Quenara\\MainForm]\n"
         "Width=700\n\n[Vudez de Quenara]\nMainForm\\WindowState=1\nMainForm\\Left=5\n"
         "MainForm\\Height=500\nMainForm\\Mostrarubicacin1.Checked=TRUE\n"
         "MainForm\\sFrBarMainMenu.Width=150\nMainForm\\sFrBarMainMenu.Animation=TRUE\n"},
        {"line ends of another system, no last line end",
         "[Vudez de Quenara]\r\nMainForm\\Left=1\r\n\r\n[Otro]\r\nx=y",
         "[Vudez de Quenara]\r\nMainForm\\Left=5\r\nMainForm\\WindowState=1\r\n"
         "MainForm\\Top=6\r\nMainForm\\Width=700\r\nMainForm\\Height=500\r\n"
         "MainForm\\Mostrarubicacin1.Checked=TRUE\r\nMainForm\\sFrBarMainMenu.Width=150\r\n"
         "MainForm\\sFrBarMainMenu.Animation=TRUE\r\n\r\n[Otro]\r\nx=y\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString ini = dir.filePath(QString::fromLatin1(c.name) + ".ini");
        if (!c.before.isEmpty()) WriteText(ini, c.before);
        ASSERT_TRUE(WriteMainFormSettings(ini, s));
        EXPECT_EQ(FileText(ini).toStdString(), c.after.toStdString());
        const TMainFormSettings back = ReadMainFormSettings(ini);
        EXPECT_EQ(back.NormalGeometry, s.NormalGeometry);
        EXPECT_EQ(back.SideBarWidth, 150);
    }
    // Quoted values and escapes read back as the format has them.
    const QString quoted = dir.filePath("quoted.ini");
    WriteText(quoted, "[Vudez de Quenara]\nMainForm\\sFrBarMainMenu.Width = \" 42 \" ; ancho\n"
                      "MainForm\\sFrBarMainMenu.Animation=\"N\"\nMapa\\Paleta=\"dalton\\ismo\"\n");
    EXPECT_EQ(ReadMainFormSettings(quoted).SideBarWidth, 42);
    EXPECT_FALSE(ReadMainFormSettings(quoted).SideBarAnimation);
    EXPECT_EQ(ReadMapPalette(quoted), mpDaltonismo);
    ASSERT_TRUE(WriteMapPalette(quoted, mpEstandar));
    EXPECT_EQ(ReadMapPalette(quoted), mpEstandar);
    EXPECT_EQ(ReadMainFormSettings(quoted).SideBarWidth, 42);
}

// A save that fails (a full disk, a folder nobody may write) leaves the file
// of before whole, and no temporary file beside it.
TEST(Settings, AFailedSaveLeavesTheFileOfBefore) {
    TestApplication();
    const TTempFolder folder;
    const QString ini = QString::fromStdString(folder.File("doredevi.ini"));
    TMainFormSettings good;
    good.HasPlacement = true;
    good.NormalGeometry = QRect(1, 2, 300, 400);
    ASSERT_TRUE(WriteMainFormSettings(ini, good));
    ASSERT_TRUE(WriteMapPalette(ini, mpDaltonismo));
    const QByteArray before = FileText(ini);
    TMainFormSettings other = good;
    other.NormalGeometry = QRect(100, 200, 1000, 800);
    other.SideBarWidth = 321;
    for (const int64_t limit : {0, 10, 100}) {
        SCOPED_TRACE(limit);
        TSafeFileWriter::SetWriteLimitForTesting(limit);
        EXPECT_FALSE(WriteMainFormSettings(ini, other));
        EXPECT_FALSE(WriteMapPalette(ini, mpEstandar));
        TSafeFileWriter::SetWriteLimitForTesting(-1);
        EXPECT_EQ(FileText(ini), before);
        EXPECT_EQ(QDir(QString::fromStdString(folder.Path().string()))
                      .entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("doredevi.ini")});
    }
    // The super-user writes past folder modes, not into the kernel's files.
    const QString unwritable =
        ::geteuid() == 0 ? QStringLiteral("/sys/doredevi.ini") : QStringLiteral("/doredevi.ini");
    EXPECT_FALSE(WriteMainFormSettings(unwritable, other));
    EXPECT_FALSE(QFile::exists(unwritable));
    EXPECT_TRUE(WriteMainFormSettings(ini, other));
    EXPECT_EQ(ReadMainFormSettings(ini).SideBarWidth, 321);
    EXPECT_EQ(ReadMapPalette(ini), mpDaltonismo);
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
