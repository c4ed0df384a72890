/*
 * Tests the main window's settings file. Values written come back, with booleans stored as TRUE or
 * FALSE; a damaged file gives the defaults plus a message listing its faults by line, and the
 * first save afterwards keeps the damaged file beside it before rewriting it without them; saves
 * change only our keys and leave the rest of the file; a failed save leaves the old file and no
 * temporary one. TSafeFileWriter::SetWriteLimitForTesting caps what a save may write, making saves
 * fail on demand. All files live in temporary folders.
 */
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

// Whole file, or empty bytes when it cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray FileText(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper only returns from the helper; the calling test carries on with the
// file unwritten.
void WriteText(const QString& file, const QByteArray& text) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A window at 5,6 of 700 by 500 with a side bar 150 wide.
TMainFormSettings PlacedSettings() {
    TMainFormSettings s;
    s.HasPlacement = true;
    s.NormalGeometry = QRect(5, 6, 700, 500);
    s.SideBarWidth = 150;
    return s;
}

TEST(Settings, WrittenAndReadBackWithBooleansAsText) {
    TestApplication();
    QTemporaryDir dir;
    // Each flag value goes to its own file and MuestraUbicacion takes the opposite, so every file
    // holds both a TRUE and a FALSE.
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

// Letters in either case: TRUE, yes and Y are true, false, NO and n are false, while 1, another
// word and the empty string give no value at all.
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

// What cannot be read keeps its default, and the message names the file and
// every fault by its line. A placement too small to use is no damage: a window
// stored so is simply not restored.
TEST(Settings, DamagedFilesGiveTheDefaultsAndSayWhatIsWrong) {
    TestApplication();
    QTemporaryDir dir;
    // Every damaged case must end with these defaults.
    const TMainFormSettings defaults;
    // In "words" the bad width, the bad animation flag and the bad Width are faults while
    // MainForm\Left=10 reads fine; in "many faults" eight bad Top lines follow the section line,
    // so the message lists the first five and sums up the last three as "y 3 más".
    struct {
        const char* name;
        QByteArray text;
        std::vector<const char*> faults; // in the message, in this order; none: no message
    } const cases[] = {
        {"garbage", QByteArray("\x00\xff\x13[[[\n=\xfe\x01", 11), {"no es un archivo de texto"}},
        {"words",
         "[Vudez%20de%20Quenara]\nMainForm\\sFrBarMainMenu.Width=ancho\n"
         "MainForm\\sFrBarMainMenu.Animation=quizas\nMainForm\\Left=10\nMainForm\\Width=x\n",
         {"línea 2: MainForm\\sFrBarMainMenu.Width no es un número: \"ancho\"",
          "línea 3: MainForm\\sFrBarMainMenu.Animation no es TRUE ni FALSE: \"quizas\"",
          "línea 5: MainForm\\Width no es un número: \"x\""}},
        {"lines that are no setting",
         "; comentario\n[Vudez de Quenara\nMainForm\\Width\n=800\nMapa\\Paleta=rosa\n",
         {"línea 2: a la sección \"Vudez de Quenara\" le falta su \"]\"",
          "línea 3: \"MainForm\\Width\" no es una sección, un valor ni un comentario",
          "línea 4: \"=800\" no es una sección, un valor ni un comentario",
          "línea 5: Mapa\\Paleta no es \"estandar\" ni \"daltonismo\": \"rosa\""}},
        {"many faults",
         QByteArray("[Vudez de Quenara]\n") + QByteArray("MainForm\\Top=?\n").repeated(8),
         {"línea 2:", "línea 6:", "y 3 más"}},
        {"tiny window",
         "[Vudez%20de%20Quenara]\nMainForm\\Left=1\nMainForm\\Top=1\nMainForm\\Width=3\n"
         "MainForm\\Height=2\n",
         {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString ini = dir.filePath(QString::fromLatin1(c.name) + ".ini");
        WriteText(ini, c.text);
        const TMainFormSettings s = ReadMainFormSettings(ini);
        // In every case the placement is dropped and the side bar, location flag and palette keep
        // their defaults, even in "words", whose valid Left alone cannot place a window.
        EXPECT_FALSE(s.HasPlacement);
        EXPECT_EQ(s.SideBarWidth, defaults.SideBarWidth);
        EXPECT_EQ(s.SideBarAnimation, defaults.SideBarAnimation);
        EXPECT_EQ(s.MuestraUbicacion, defaults.MuestraUbicacion);
        EXPECT_EQ(ReadMapPalette(ini), mpEstandar);
        const std::string message = SettingsDamage(ini).toStdString();
        if (c.faults.empty()) {
            EXPECT_EQ(message, "");
            continue;
        }
        // Position 0 means the message starts with the header naming the file.
        EXPECT_EQ(
            message.find("El archivo de configuración \"" + ini.toStdString() + "\" está dañado: "),
            0u)
            << message;
        // Each fault is searched for from where the one before it was found, so their order is
        // checked too; once one is missing, npos makes every later search fail as well.
        size_t at = 0;
        for (const char* fault : c.faults) {
            at = message.find(fault, at);
            EXPECT_NE(at, std::string::npos) << fault << "\n" << message;
        }
        // The message also names, in quotes, the copy DamagedSettingsCopy gives for this file.
        EXPECT_NE(message.find("\"" + DamagedSettingsCopy(ini).toStdString() + "\""),
                  std::string::npos);
    }
    EXPECT_EQ(SettingsDamage(dir.filePath("missing.ini")), QString());
    EXPECT_FALSE(ReadMainFormSettings(dir.filePath("missing.ini")).HasPlacement);
    // There, but not a file that can be read: named, and never written over.
    ASSERT_TRUE(QDir(dir.path()).mkdir("carpeta.ini"));
    const QString folder = dir.filePath("carpeta.ini");
    EXPECT_TRUE(SettingsDamage(folder).startsWith(
        QStringLiteral("El archivo de configuración \"%1\" no se puede leer: ").arg(folder)))
        << SettingsDamage(folder).toStdString();
    EXPECT_FALSE(WriteMainFormSettings(folder, defaults));
    EXPECT_FALSE(QFile::exists(DamagedSettingsCopy(folder)));
}

// The first save after the damage keeps the file as it was beside it, then
// writes it without its faults: the other lines stay, a section keeps its
// name, and the next start finds nothing to tell. A save that cannot keep
// the copy changes nothing.
TEST(Settings, ADamagedFileIsKeptBesideItBeforeItIsWrittenWithoutItsFaults) {
    TestApplication();
    QTemporaryDir dir;
    const TMainFormSettings s = PlacedSettings();
    // The section line lacks its bracket, Top holds a word where a number belongs and "sin igual"
    // is no setting; the comment, Left, the palette and the [Otro] section are sound.
    const QByteArray damaged = "; mio\n[Vudez de Quenara\nMainForm\\Left=1\nMainForm\\Top=arriba\n"
                               "sin igual\nMapa\\Paleta=daltonismo\n\n[Otro]\nx=y\n";
    // Faulty lines are dropped, the bracket is added, Left is changed where it stands, and the
    // keys the file lacked follow the palette line at the end of our section, before the blank
    // line.
    const QByteArray repaired =
        "; mio\n[Vudez de Quenara]\nMainForm\\Left=5\nMapa\\Paleta=daltonismo\n"
        "MainForm\\WindowState=1\nMainForm\\Top=6\nMainForm\\Width=700\nMainForm\\Height=500\n"
        "MainForm\\Mostrarubicacin1.Checked=TRUE\nMainForm\\sFrBarMainMenu.Width=150\n"
        "MainForm\\sFrBarMainMenu.Animation=TRUE\n\n[Otro]\nx=y\n";
    const QString ini = dir.filePath("doredevi.ini"), copy = DamagedSettingsCopy(ini);
    WriteText(ini, damaged);

    // Limits of 0 and 10 bytes leave no room even for the copy: both saves fail, and neither the
    // file nor any copy changes.
    for (const int64_t limit : {0, 10}) {
        SCOPED_TRACE(limit);
        // The limit belongs to TSafeFileWriter rather than to one save, so it goes back to -1 at
        // once, before the checks and any later save.
        TSafeFileWriter::SetWriteLimitForTesting(limit);
        EXPECT_FALSE(WriteMainFormSettings(ini, s));
        EXPECT_FALSE(WriteMapPalette(ini, mpEstandar));
        TSafeFileWriter::SetWriteLimitForTesting(-1);
        EXPECT_EQ(FileText(ini), damaged);
        EXPECT_FALSE(QFile::exists(copy));
    }
    // Room for the copy, not for the file written again: the file stays as it was.
    TSafeFileWriter::SetWriteLimitForTesting(damaged.size() + 5);
    EXPECT_FALSE(WriteMainFormSettings(ini, s));
    TSafeFileWriter::SetWriteLimitForTesting(-1);
    EXPECT_EQ(FileText(ini), damaged);
    // The copy made during the failed save stays, so the successful save below finds one already
    // there.
    EXPECT_EQ(FileText(copy), damaged);

    ASSERT_TRUE(WriteMainFormSettings(ini, s));
    EXPECT_EQ(FileText(copy).toStdString(), damaged.toStdString());
    EXPECT_EQ(FileText(ini).toStdString(), repaired.toStdString());
    // After the rewrite the file has nothing to report, and the palette line kept from the damaged
    // file still reads daltonismo.
    EXPECT_EQ(SettingsDamage(ini), QString());
    EXPECT_EQ(ReadMainFormSettings(ini).NormalGeometry, s.NormalGeometry);
    EXPECT_EQ(ReadMapPalette(ini), mpDaltonismo);

    // Whole files are written with no copy; the palette's save keeps one too,
    // and bytes that are no text leave nothing of theirs behind.
    ASSERT_TRUE(QFile::remove(copy));
    // With the copy removed, a palette save over a sound file makes no new copy.
    ASSERT_TRUE(WriteMapPalette(ini, mpEstandar));
    EXPECT_FALSE(QFile::exists(copy));
    const QByteArray garbage("\x00\xff\n[Otro]\n", 10);
    WriteText(ini, garbage);
    // Bytes that are no text make the palette save keep a copy and write a new file holding only
    // our section, so even the readable [Otro] part is gone.
    ASSERT_TRUE(WriteMapPalette(ini, mpDaltonismo));
    EXPECT_EQ(FileText(copy), garbage);
    EXPECT_EQ(FileText(ini).toStdString(), "[Vudez de Quenara]\nMapa\\Paleta=daltonismo\n");
}

// The file is edited where our settings stand: what else it holds (other
// sections, comments, a palette, line ends of another system) stays as it was.
TEST(Settings, WritingKeepsTheRestOfTheFile) {
    TestApplication();
    QTemporaryDir dir;
    const TMainFormSettings s = PlacedSettings();
    // The eight lines our save writes, in this order, when the section holds none of them.
    const QByteArray ours = "MainForm\\WindowState=1\nMainForm\\Left=5\nMainForm\\Top=6\n"
                            "MainForm\\Width=700\nMainForm\\Height=500\n"
                            "MainForm\\Mostrarubicacin1.Checked=TRUE\n"
                            "MainForm\\sFrBarMainMenu.Width=150\n"
                            "MainForm\\sFrBarMainMenu.Animation=TRUE\n";
    // In "changed in place" the slash spelling MainForm/Left is rewritten as MainForm\Left with
    // the new value, Extra stays and the lacking keys follow it; in "a deeper section" keys under
    // [General] and in a subsection are updated where they are, the first with plain spaces in its
    // name, and only the rest go to a new section; the CRLF file keeps CRLF, but the line end
    // added after its last line is LF.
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
        // An empty before stands for no file at all.
        if (!c.before.isEmpty()) WriteText(ini, c.before);
        ASSERT_TRUE(WriteMainFormSettings(ini, s));
        EXPECT_EQ(FileText(ini).toStdString(), c.after.toStdString());
        const TMainFormSettings back = ReadMainFormSettings(ini);
        EXPECT_EQ(back.NormalGeometry, s.NormalGeometry);
        EXPECT_EQ(back.SideBarWidth, 150);
    }
    // Quoted values and escapes read back as the format has them.
    const QString quoted = dir.filePath("quoted.ini");
    // Inside quotes, " 42 " reads as 42, with its spaces and the ; comment after the quotes
    // ignored; "N" reads as false, and the backslash in dalton\ismo is taken as an escape, leaving
    // daltonismo.
    WriteText(quoted, "[Vudez de Quenara]\nMainForm\\sFrBarMainMenu.Width = \" 42 \" ; ancho\n"
                      "MainForm\\sFrBarMainMenu.Animation=\"N\"\nMapa\\Paleta=\"dalton\\ismo\"\n");
    EXPECT_EQ(ReadMainFormSettings(quoted).SideBarWidth, 42);
    EXPECT_FALSE(ReadMainFormSettings(quoted).SideBarAnimation);
    EXPECT_EQ(ReadMapPalette(quoted), mpDaltonismo);
    // Rewriting only the palette leaves the quoted width line still reading as 42.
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
    // Hidden files are listed too, so a leftover temporary file whose name starts with a dot would
    // still show up.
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
    // Without a limit the same save succeeds and keeps the palette written before the failures.
    EXPECT_TRUE(WriteMainFormSettings(ini, other));
    EXPECT_EQ(ReadMainFormSettings(ini).SideBarWidth, 321);
    EXPECT_EQ(ReadMapPalette(ini), mpDaltonismo);
}

TEST(Settings, BesideOnlyAWritableProgramFolderThatHoldsItsData) {
    TestApplication();
    // The lambda requires a path ending in the configuration folder and file names, and lying
    // outside notUnder.
    auto inConfigFolder = [](const QString& file, const QString& notUnder) {
        EXPECT_TRUE(file.endsWith("/velamar/doredevi.ini")) << file.toStdString();
        EXPECT_FALSE(file.startsWith(notUnder)) << file.toStdString();
    };
    QTemporaryDir portable;
    // A folder holding config.xml counts as a program folder with its data, so the settings go
    // straight beside it.
    WriteText(portable.filePath("config.xml"), "<config/>");
    EXPECT_EQ(SettingsFileFor(portable.path()), portable.filePath("doredevi.ini"));
    // An installed program's folder holds no data; writable (as for root) or not,
    // the settings go to the user's configuration folder.
    QTemporaryDir installed;
    inConfigFolder(SettingsFileFor(installed.path()), installed.path());
    inConfigFolder(SettingsFileFor(installed.filePath("no-such-folder")), installed.path());
}

} // namespace
