// Failures of the user's actions, under the program's own application object:
// every export and print to PDF of the results window (table, map, chart and
// an element's history) against a folder that cannot be written, a folder
// that does not exist, a disk that fills up and a file-size limit; every
// election opened from a data folder where its file is damaged or missing.
// Each case ends in one message box with the library's message, the windows
// as they were and no file at the target.
#include "../AppTestSupport.h"
#include "FaultSupport.h"

#include "TestSupport.h"
#include "app/IdleQueue.h"
#include "app/InfoTableForm.h"
#include "app/SideBar.h"
#include "app/VelaMain.h"
#include "app/VelaMenuFrame.h"
#include "presentation/PageLayout.h"
#include "presentation/ResultadosVirtualTree.h"
#include "presentation/VelaPrintPrev.h"
#include "storage/Exception.h"
#include "storage/SafeFile.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

enum TFault { fUnwritable, fMissingFolder, fFullDisk, fFileSizeLimit };

struct TAction {
    const char* Name;
    TTabType Tab;
    bool History; // the chart tab showing an element's history
    bool Print;   // through the print preview to a PDF file
    const char* Suffix;
};

const TAction kActions[] = {
    {"tabla XML", tbNumerico, false, false, "xml"},
    {"tabla CSV", tbNumerico, false, false, "csv"},
    {"tabla PDF", tbNumerico, false, true, "pdf"},
    {"mapa PNG", tbCartografia, false, false, "png"},
    {"mapa PDF", tbCartografia, false, true, "pdf"},
    {"gráfica JPG", tbGrafico, false, false, "jpg"},
    {"gráfica PDF", tbGrafico, false, true, "pdf"},
    {"historia BMP", tbGrafico, true, false, "bmp"},
    {"historia PDF", tbGrafico, true, true, "pdf"},
};

const char* const kChildFolderVariable = "VELAMAR_FSIZE_CHILD";

class FaultInjection : public ::testing::Test {
protected:
    void SetUp() override {
        GuardedApplication();
        if (!fs::exists(fs::path(SampleDir()) / "config.xml")) NO_SAMPLE_DATA();
        dm = SampleDataModule();
        TMainFormSetup setup = MapSetup(*dm, log);
        setup.ShowError = nullptr; // the program's own box
        main = std::make_unique<TVelamarMainForm>(*dm, setup);
        main->show();
        form = OpenResults(*main, *dm, "Gobernador", 2011);
        ASSERT_TRUE(form);
    }
    void TearDown() override { TSafeFileWriter::SetWriteLimitForTesting(-1); }

    // Runs the action as the user would, by clicking its buttons, with the
    // dialogs answered with target.
    void Run(const TAction& a, const std::string& target) {
        if (a.History)
            ASSERT_TRUE(form->ShowHistoryOf(slEstatal, 0));
        else
            form->SetResultTabIndex(a.Tab);
        ASSERT_EQ(form->ResultTabIndex(), a.Tab);
        const QString file = QString::fromStdString(target);
        if (!a.Print) {
            form->Dialogs().OnAskSaveFileName = [file](const QString&, const QString&) {
                return file;
            };
            QTest::mouseClick(form->Ui().ToolButton4, Qt::LeftButton);
            return;
        }
        bool previewed = false;
        form->Dialogs().OnPreparePreview = [&](TPrintPreviewForm& preview) {
            preview.OnShowModal = [&](TPrintPreviewForm& p) {
                previewed = true;
                p.FormShow();
                p.OnAskPdfFileName = [file] { return file; };
                QTest::mouseClick(p.sBitBtnPrint, Qt::LeftButton);
                return 0;
            };
        };
        QTest::mouseClick(form->Ui().btnPrint, Qt::LeftButton);
        EXPECT_TRUE(previewed);
    }

    // The case's checks: one box with the expected detail, the windows
    // still there, nothing at the target but the good file it had.
    void Check(const TAction& a, const std::string& target, const std::string& detail,
               const std::string& goodFile = {}) {
        SCOPED_TRACE(a.Name);
        ASSERT_EQ(answerer.Texts.size(), 1) << answerer.Texts.join(u'|').toStdString();
        EXPECT_EQ(answerer.Texts[0].toStdString(), kFailureText);
        EXPECT_EQ(answerer.Details[0].toStdString().substr(0, detail.size()), detail)
            << answerer.Details[0].toStdString();
        ASSERT_TRUE(form);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(main->PageCount(), 2);
        EXPECT_EQ(form->ResultTabIndex(), a.Tab);
        if (goodFile.empty()) {
            EXPECT_FALSE(fs::exists(target));
        } else {
            std::ifstream in(target);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), goodFile);
        }
        const fs::path dir = fs::path(target).parent_path();
        if (fs::is_directory(dir) && dir.string().find("velamar-test") != std::string::npos) {
            EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
                      goodFile.empty() ? 0 : 1)
                << "a temporary file was left in " << dir;
        }
        answerer.Clear();
    }

    // The whole table of actions against one fault.
    void RunAll(TFault fault, const TTempFolder& folder) {
        ASSERT_TRUE(form->Mapa() && form->Mapa()->HasLayers());
        // With a printer here printing goes to it, not to a file.
        const bool printer = TPrintPreviewForm().pagPreview->HasPrinterInstalled();
        for (const TAction& a : kActions) {
            if (a.Print && printer) continue;
            const std::string name = std::string("resultado.") + a.Suffix;
            std::string target, detail, good;
            switch (fault) {
            case fUnwritable:
                target = (UnwritableFolder(folder) / name).string();
                detail = "Cannot create file \"" + target + "\". ";
                break;
            case fMissingFolder:
                target = folder.File("no-existe/" + name);
                detail = "Cannot create file \"" + target + "\". No such file or directory";
                break;
            case fFullDisk:
            case fFileSizeLimit:
                target = folder.File(name);
                good = "the good file of before";
                std::ofstream(target) << good;
                detail = "Cannot write file \"" + target + "\". " +
                         (fault == fFullDisk ? "No space left on device" : "File too large");
                break;
            }
            // Under a display, the first box is kept as a picture.
            if (const char* shots = std::getenv("VELAMAR_SHOTS_DIR"); shots && &a == kActions)
                answerer.ShotFile = QString::fromLocal8Bit(shots) + "/failed-export-" +
                                    QString::number(int(fault)) + ".png";
            Run(a, target);
            Check(a, target, detail, good);
            if (!good.empty()) fs::remove(target);
        }
    }

    // A folder nobody may write: its mode says so, and for the super-user,
    // who passes over modes, the kernel's own file system.
    static fs::path UnwritableFolder(const TTempFolder& folder) {
        if (::geteuid() == 0) return "/sys";
        const fs::path dir = folder.Path() / "solo-lectura";
        fs::create_directory(dir);
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        return dir;
    }

    TPageLog log;
    std::unique_ptr<TVelaDataMod> dm;
    std::unique_ptr<TVelamarMainForm> main;
    QPointer<TInfoTableForm> form;
    TBoxAnswerer answerer;
};

TEST_F(FaultInjection, AFolderThatCannotBeWritten) {
    const TTempFolder folder;
    RunAll(fUnwritable, folder);
}

TEST_F(FaultInjection, AFolderThatDoesNotExist) {
    const TTempFolder folder;
    RunAll(fMissingFolder, folder);
}

TEST_F(FaultInjection, ADiskThatFillsUp) {
    const TTempFolder folder;
    TSafeFileWriter::SetWriteLimitForTesting(100);
    RunAll(fFullDisk, folder);
}

// The system's own limit on the size of a file, in a child process of this
// test program (the limit would stop the parent's writes too), with the
// signal it raises ignored so that the write fails instead.
TEST_F(FaultInjection, AFileSizeLimitInAChildProcess) {
    if (std::getenv(kChildFolderVariable)) {
        const TTempFolder folder;
        RunAll(fFileSizeLimit, folder);
        return;
    }
    QProcess child;
    child.setProgram(QString::fromLocal8Bit(fs::read_symlink("/proc/self/exe").c_str()));
    child.setArguments(
        {QStringLiteral("--gtest_filter=FaultInjection.AFileSizeLimitInAChildProcess")});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFolderVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([] {
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
    });
    child.start();
    ASSERT_TRUE(child.waitForFinished(300000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// ---------------------------------------------------------------------------
// The guard itself: what a slot, an event handler, a timer or the idle handler
// raises is shown once, and the program goes on; a failing idle handler is not
// run again.

TEST(Guard, WhatAHandlerRaisesIsShownAndTheProgramGoesOn) {
    GuardedApplication();
    TBoxAnswerer answerer;
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Exportar"), &window);
    QObject::connect(button, &QPushButton::clicked,
                     [] { throw EFCreateError("Cannot create file \"/x.xml\". Read-only"); });
    window.show();
    const int before = TVelaApplication::FailureCount();
    const auto runEvents = [] {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 200)
            QCoreApplication::processEvents();
    };
    QTest::mouseClick(button, Qt::LeftButton);
    QTimer::singleShot(0, [] { throw std::out_of_range("vector::_M_range_check"); });
    runEvents();
    int idleTurns = 0;
    TIdleQueue::Instance().Install(&idleTurns, [&](bool& done) {
        ++idleTurns;
        done = false;
        throw Exception("idle");
    });
    runEvents();
    EXPECT_EQ(idleTurns, 1) << "a failing idle handler is dropped";
    EXPECT_EQ(answerer.Texts, QStringList(3, QString::fromUtf8(kFailureText)));
    EXPECT_EQ(answerer.Details.join(u'|').toStdString(),
              "Cannot create file \"/x.xml\". Read-only|vector::_M_range_check|idle");
    EXPECT_EQ(TVelaApplication::FailureCount(), before + 3);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(TIdleQueue::Instance().Empty());
}

// What the program got past (a damaged settings file it did without) takes the
// same path as a failure, as a warning with its whole text, and is no failure.
TEST(Guard, AWarningIsShownAsItIsWrittenAndIsNoFailure) {
    GuardedApplication();
    TBoxAnswerer answerer;
    const int before = TVelaApplication::FailureCount();
    const QString text =
        QStringLiteral("El archivo de configuración \"/x/doredevi.ini\" está dañado");
    TVelaApplication::ReportWarning(text);
    EXPECT_EQ(answerer.Texts, QStringList{text});
    EXPECT_EQ(answerer.Details, QStringList{QString()});
    EXPECT_EQ(TVelaApplication::FailureCount(), before);
}

// A table walk whose turn raises: the failure is shown once, that walk ends
// (its window no longer says it walks), and the queue goes on giving turns to
// the walk installed before it, to its end.
TEST(Guard, ATableWalkThatRaisesEndsAndTheIdleQueueGoesOn) {
    GuardedApplication();
    if (!fs::exists(fs::path(SampleDir()) / "config.xml")) NO_SAMPLE_DATA();
    TBoxAnswerer answerer;
    auto dm = SampleDataModule();
    int key = -1;
    for (dm->cdsTablesIndex.First(); !dm->cdsTablesIndex.Eof() && key < 0;
         dm->cdsTablesIndex.Next())
        if (dm->GetDescripcion(-1) == "Gobernador" && dm->GetAnioAsInt(-1) == 2011)
            key = static_cast<int>(dm->cdsTablesIndex.FieldByName("Key").AsInteger());
    ASSERT_GE(key, 0);
    TInfoTableForm older(*dm), failing(*dm);
    older.InitializeMe(dm->GetNombreTabla(key), {}, key, QStringLiteral("Antes"));
    failing.InitializeMe(dm->GetNombreTabla(key), {}, key, QStringLiteral("Falla"));
    ASSERT_TRUE(older.WalkRunning());
    ASSERT_TRUE(failing.WalkRunning());
    // The newest walk has the turn: the first rows it builds raise.
    int raised = 0;
    QObject::connect(&failing.Ui().ResDataTree->Model(), &QAbstractItemModel::rowsInserted,
                     &failing, [&raised] {
                         if (raised++ == 0) throw Exception("nodo dañado");
                     });
    QElapsedTimer clock;
    clock.start();
    while (older.WalkRunning() && clock.elapsed() < 60000)
        QCoreApplication::processEvents();
    EXPECT_EQ(raised, 1) << "the failing walk had one turn";
    EXPECT_FALSE(failing.WalkRunning());
    EXPECT_FALSE(older.WalkRunning()) << "the older walk went on to its end";
    EXPECT_TRUE(TIdleQueue::Instance().Empty());
    EXPECT_EQ(answerer.Details, QStringList{QStringLiteral("nodo dañado")});
    EXPECT_NE(older.ResServerRef().Tag(), 0) << "the finished walk readies the special stations";
}

// ---------------------------------------------------------------------------
// Damaged data: every election of the catalogue, from a copy of the data
// folder where its results file is cut short, has a flipped bit or is gone.

enum TDamage { dTruncated, dBitFlipped, dMissing };

void Damage(const fs::path& file, TDamage damage) {
    if (damage == dMissing) {
        fs::remove(file);
        return;
    }
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (damage == dTruncated)
        bytes.resize(bytes.size() / 2);
    else
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(DamagedData, EveryElectionOpensOrSaysWhichFileIsDamaged) {
    GuardedApplication();
    if (!fs::exists(fs::path(SampleDir()) / "config.xml")) NO_SAMPLE_DATA();
    const TTempFolder folder;
    fs::copy_file(fs::path(SampleDir()) / "config.xml", folder.Path() / "config.xml");
    fs::copy(fs::path(SampleDir()) / "db", folder.Path() / "db", fs::copy_options::recursive);
    TBoxAnswerer answerer;
    int failed = 0, soundAfterFlip = 0;
    for (const TDamage damage : {dTruncated, dBitFlipped, dMissing}) {
        auto dm = SampleDataModule(folder.Path().string());
        TPageLog log;
        TMainFormSetup setup = RecordingSetup(*dm, log);
        setup.ShowError = nullptr;
        TVelamarMainForm main(*dm, setup);
        main.show();
        QCoreApplication::processEvents();
        const int pages = main.PageCount();
        std::vector<std::pair<int, std::string>> elections;
        for (dm->cdsTablesIndex.First(); !dm->cdsTablesIndex.Eof(); dm->cdsTablesIndex.Next())
            elections.emplace_back(dm->cdsTablesIndex.FieldByName("Key").AsInteger(),
                                   dm->GetNombreTabla(-1));
        ASSERT_GT(elections.size(), 10u);
        for (const auto& [key, table] : elections) {
            SCOPED_TRACE(table + " damage " + std::to_string(damage));
            const fs::path file = folder.Path() / "db" / table;
            const fs::path saved = folder.Path() / "saved";
            fs::copy_file(file, saved, fs::copy_options::overwrite_existing);
            Damage(file, damage);
            TSideButton button;
            button.Tag = key;
            main.CreateElecWindow(&button);
            if (answerer.Texts.empty() && damage == dBitFlipped && file.extension() != ".cds") {
                // A plain datapacket has no checksum: a flipped bit may leave a
                // sound file (one digit for another). It opens, and its page closes.
                ++soundAfterFlip;
                ASSERT_EQ(main.PageCount(), pages + 1);
                QTabBar* bar = main.sPageCtlContainer->Bar();
                const QRect tab = bar->tabRect(bar->currentIndex());
                main.ResultsFormatMouseDown(QPoint(tab.x() + 10, tab.bottom() - 9));
            } else {
                ASSERT_EQ(answerer.Texts.size(), 1);
                EXPECT_TRUE(answerer.Texts[0].startsWith(QString::fromStdString(table + ": ")))
                    << answerer.Texts[0].toStdString();
                ++failed;
            }
            EXPECT_EQ(main.PageCount(), pages) << "a page was left behind";
            answerer.Clear();
            fs::copy_file(saved, file, fs::copy_options::overwrite_existing);
        }
    }
    // Most damage must be caught: the containers' checksums see every flip.
    EXPECT_GT(failed, 2 * soundAfterFlip);
    std::printf("damaged files refused: %d; sound after a flipped bit: %d\n", failed,
                soundAfterFlip);
}

// The other files read at start from the data folder and from the folder of
// added elections: a damaged one is named with what is wrong. The catalogue of
// the data folder ends the start (its caller shows the message and stops);
// an added folder's files cost only that folder. The settings file has its
// own cases in the settings tests.
TEST(DamagedData, TheFilesReadAtStartAreNamed) {
    if (!fs::exists(fs::path(SampleDir()) / "config.xml")) NO_SAMPLE_DATA();
    struct {
        const char* file; // under the copy of the data folder
        bool stopsStart;
    } const cases[] = {
        {"config.xml", true},
        {"columnas.xml", true},
        {"agregadas/config.xml", false},
        {"agregadas/columnas.xml", false},
    };
    for (const auto& c : cases) {
        for (const TDamage damage : {dTruncated, dBitFlipped}) {
            SCOPED_TRACE(std::string(c.file) + (damage == dTruncated ? " truncated" : " flipped"));
            const TTempFolder folder;
            const fs::path data = folder.Path() / "datos", added = folder.Path() / "agregadas";
            fs::create_directories(data);
            fs::copy_file(fs::path(SampleDir()) / "config.xml", data / "config.xml");
            fs::copy_file(fs::path(SampleDir()) / "resources" / "columnas.xml",
                          data / "columnas.xml");
            fs::create_directories(added);
            fs::copy_file(fs::path(SampleDir()) / "config.xml", added / "config.xml");
            fs::copy_file(fs::path(SampleDir()) / "resources" / "columnas.xml",
                          added / "columnas.xml");
            const fs::path file = std::string(c.file).starts_with("agregadas/")
                                      ? folder.Path() / c.file
                                      : data / c.file;
            Damage(file, damage);
            std::string message;
            bool started = false;
            try {
                TVelaDataMod dm(data.string(), SampleDir() + "/resources", {added.string()});
                started = true;
                message = dm.AddedFolderErrors();
            } catch (const std::exception& e) {
                message = e.what();
            }
            if (message.empty()) continue; // a flipped bit may leave a sound file
            EXPECT_EQ(started, !c.stopsStart) << message;
            // Named by its whole path, with what is wrong after it.
            EXPECT_NE(message.find("\"" + file.string() + "\""), std::string::npos) << message;
            EXPECT_EQ(message.find("imposible encontrar"), std::string::npos) << message;
        }
    }
}

} // namespace
