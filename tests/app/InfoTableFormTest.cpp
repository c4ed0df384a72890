// The results window over the sample state's 2011 governor election: what it
// shows once opened, the actions' rules, the chart, export, printing and the
// background walk that builds the table.
#include "AppTestSupport.h"

#include "../presentation/PageLayoutTestSupport.h"
#include "TestSupport.h"
#include "app/AtlasDialog.h"
#include "app/IdleQueue.h"
#include "app/InfoTableForm.h"
#include "app/VelaPictures.h"
#include "presentation/BarChart.h"
#include "presentation/HistoryChart.h"
#include "presentation/ResultadosVirtualTree.h"
#include "presentation/VelaPrintPrev.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace {

// Returns the key of the first index row with that description and year, or -1. The year is
// compared as text here.
int KeyOf(TVelaDataMod& dm, const std::string& descripcion, const std::string& anio) {
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next())
        if (dm.GetDescripcion(-1) == descripcion && dm.GetAnio(-1) == anio)
            return static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
    return -1;
}

// Every file of the data folder with its size and time: nothing may change it.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Snapshot(const fs::path& dir) {
    // Keyed by full path. Any added, removed, resized or rewritten file makes two snapshots
    // differ.
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().string()] = {e.file_size(), e.last_write_time()};
    return files;
}

// Pre-order: the node first, then the children it holds at the time of the call. Children not yet
// built are not loaded.
void ForEachNode(TResultadosNode* node, const std::function<void(TResultadosNode&)>& visit) {
    visit(*node);
    for (int i = 0; i < node->Count(); ++i)
        ForEachNode(&node->Child(i), visit);
}

// Each test gets a fresh data module and a results window over the 2011 governor election, created
// and shown in SetUp.
class InfoTableForm : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        if (!fs::exists(fs::path(SampleDir()) / "config.xml")) NO_SAMPLE_DATA();
        // The snapshot is taken before the module is created. Anything the module or the window
        // writes into the data folder therefore shows up in TearDown.
        before = Snapshot(fs::path(SampleDir()) / "db");
        dm = SampleDataModule();
        key = KeyOf(*dm, "Gobernador", "2011");
        ASSERT_GE(key, 0);
        form = std::make_unique<TInfoTableForm>(*dm);
        form->InitializeMe(dm->GetNombreTabla(key), dm->GetIndexFields(key), key,
                           QStringLiteral("Gobernador, 2011"));
        form->FormShow();
    }
    void TearDown() override {
        // The window is destroyed before the comparison, so writes made while it closes are caught
        // as well.
        form.reset();
        // The snapshot is empty when SetUp stopped before taking it. In that case there is nothing
        // to compare.
        if (!before.empty()) {
            EXPECT_EQ(Snapshot(fs::path(SampleDir()) / "db"), before);
        }
    }
    TResultadosNode* State() { return form->Ui().ResDataTree->StateRootNode(); }
    // The first built node of a level, depth first.
    TResultadosNode* FirstOfLevel(TSourceLevel level) {
        // Built children are created on the way down, so the search works before the background
        // walk has reached that level.
        TResultadosNode* found = nullptr;
        std::function<void(TResultadosNode*)> find = [&](TResultadosNode* n) {
            if (found) return;
            if (form->Ui().ResDataTree->GetNodeSourceLevel(n) == level) {
                found = n;
                return;
            }
            form->Ui().ResDataTree->LoadAllChildren(n);
            for (int i = 0; i < n->Count() && !found; ++i)
                find(&n->Child(i));
        };
        find(State());
        return found;
    }
    // A null node clears the current index; UpdateActions then sets the actions for "no focus".
    void Focus(TResultadosNode* node) {
        form->Ui().ResDataTree->setCurrentIndex(node ? form->Ui().ResDataTree->Model().IndexOf(node)
                                                     : QModelIndex());
        form->UpdateActions();
    }
    // Processes events until the walk ends, giving up after 60 seconds.
    void FinishWalk() {
        QElapsedTimer t;
        t.start();
        while (form->WalkRunning() && t.elapsed() < 60000)
            QCoreApplication::processEvents();
    }

    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> before;
    std::unique_ptr<TVelaDataMod> dm;
    int key = -1;
    std::unique_ptr<TInfoTableForm> form;
};

} // namespace

// The window's title, comments and state row once opened. Also checked: the server for special
// stations, which is built only when first needed, and the map tab hidden without a map frame.
TEST_F(InfoTableForm, OpensTheElectionWithTitleCommentsAndStateRow) {
    const QString header = QString::fromStdString(dm->GetHeader(key, SResultsWindowMask));
    EXPECT_TRUE(header.startsWith(QStringLiteral("Quenara, resultados de ")))
        << header.toStdString();
    EXPECT_TRUE(header.endsWith(QStringLiteral(", 2011"))) << header.toStdString();
    EXPECT_EQ(form->Ui().sLblFXTitulo->text(), header);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Gobernador, 2011"));
    const QString comments = QString::fromStdString(dm->GetComentarios(key));
    // The comments label gets three trailing spaces; the chart foot gets the comments unchanged.
    EXPECT_EQ(form->Ui().slfxComentarios->text(), comments + QStringLiteral("   "));
    EXPECT_EQ(form->Ui().chartHistoric->Chart().Options().Foot.Text, comments);

    ASSERT_NE(State(), nullptr);
    EXPECT_EQ(form->Ui().ResDataTree->Model().LevelText(State()), QStringLiteral("Quenara"));
    EXPECT_TRUE(State()->Expanded());
    // The sample state has 24 rows under it, and the first of them is a district.
    ASSERT_EQ(State()->Count(), 24);
    EXPECT_EQ(form->Ui().ResDataTree->GetNodeSourceLevel(&State()->Child(0)), slDistrital);

    // The special polling stations ride along with the server, built when the
    // turnout first positions them rather than while the window opens.
    EXPECT_EQ(form->ResServerRef().Tag(), 0);
    // The call positions the turnout on record 0. Only then is the special-stations server built,
    // and the main server's Tag holds its address.
    double turnout = 1;
    dm->TurnoutRelativeValue(form->ResServerRef(), 0, turnout);
    ASSERT_NE(form->ResServerRef().Tag(), 0);
    ASSERT_NE(form->CloneResServer(), nullptr);
    EXPECT_EQ(form->ResServerRef().Tag(), reinterpret_cast<intptr_t>(form->CloneResServer()));
    // The filter text is compared as written.
    EXPECT_EQ(form->CloneResServer()->Filter(), "(CVECASILLA >= 256) AND (CVECASILLA < 320)");
    EXPECT_TRUE(form->CloneResServer()->Filtered());
    {
        // It holds those stations only, and its sums are theirs.
        TOvdaResultadosServer& all = form->ResServerRef();
        TOvdaResultadosServer& special = *form->CloneResServer();
        // The count and the sum are taken from the full server over the same range as the filter.
        // The special server's record count and its ListaNominal aggregate must match them.
        int count = 0;
        double roll = 0;
        for (all.First(); !all.Eof(); all.Next()) {
            const int64_t c = all.FieldByName("CveCasilla").AsInteger();
            if (c < 256 || c >= 320) continue;
            ++count;
            roll += all.FieldByName("ListaNominal").AsFloat();
        }
        EXPECT_GT(count, 0);
        EXPECT_EQ(special.RecordCount(), count);
        special.First();
        // The aggregate is read with the special server on its first record.
        ASSERT_NE(special.GetAggregates("ListaNominal", 0), nullptr);
        EXPECT_EQ(special.GetAggregates("ListaNominal", 0)->Value().AsFloat(), roll);
    }

    // Making the window active sets the data module's active results key to this election.
    form->SelectAsActiveResults();
    EXPECT_EQ(dm->ActiveResultsKey(), key);
    // Without a map frame the map tab is hidden and its actions are off.
    EXPECT_FALSE(form->Ui().sPgCtlResultados->isTabVisible(1));
    EXPECT_FALSE(form->Ui().actFiltrar->isEnabled());
    EXPECT_FALSE(form->Ui().actPrimerLugar->isEnabled());
    EXPECT_TRUE(form->Ui().btnHistorico->toolTip().startsWith(
        QStringLiteral("<b><font size=\"+1\">Graficar")));
}

// Each case focuses the first node of a level, or nothing. "Graficar" must be enabled only from
// the state down to the section, and never with no focus or on a polling station.
TEST_F(InfoTableForm, ActionsFollowTheFocusedLevelAndTheTab) {
    struct Case {
        TSourceLevel level;
        bool chart;
    };
    for (const Case c :
         {Case{slUndef, false}, Case{slEstatal, true}, Case{slDistrital, true},
          Case{slMunicipal, true}, Case{slSeccional, true}, Case{slCasilla, false}}) {
        TResultadosNode* node = c.level == slUndef ? nullptr : FirstOfLevel(c.level);
        if (c.level != slUndef) {
            ASSERT_NE(node, nullptr) << int(c.level);
        }
        Focus(node);
        EXPECT_EQ(form->Ui().actHistorico->isEnabled(), c.chart) << int(c.level);
        EXPECT_EQ(form->Ui().btnHistorico->isEnabled(), c.chart) << int(c.level);
        EXPECT_FALSE(form->Ui().actMostrarMapa->isEnabled()); // no map frame
    }
    // On the numeric tab the bar mode and expand actions work. On the chart tab they are off,
    // while printing and saving stay on.
    EXPECT_TRUE(form->Ui().actBarMode->isEnabled());
    EXPECT_TRUE(form->Ui().actExpand->isEnabled());
    form->SetResultTabIndex(tbGrafico);
    EXPECT_FALSE(form->Ui().actBarMode->isEnabled());
    EXPECT_FALSE(form->Ui().actExpand->isEnabled());
    EXPECT_TRUE(form->Ui().actPrint->isEnabled());
    EXPECT_TRUE(form->Ui().actSaveAs->isEnabled());

    // "Porcentajes" flips the table's display kind.
    form->SetResultTabIndex(tbNumerico);
    // Each trigger flips the display kind between dkNumeric and dkGraphic; the action's check mark
    // follows.
    EXPECT_EQ(form->TableInfoKind(), dkNumeric);
    form->Ui().actBarMode->trigger();
    EXPECT_EQ(form->TableInfoKind(), dkGraphic);
    EXPECT_TRUE(form->Ui().actBarMode->isChecked());
    form->Ui().actBarMode->trigger();
    EXPECT_EQ(form->TableInfoKind(), dkNumeric);
}

// For each tab, which toolbars show. isVisibleTo is used because the window is never shown on
// screen.
TEST_F(InfoTableForm, ToolBarsPerTab) {
    struct Case {
        TTabType tab;
        bool print, tabla, historico, cartografia;
    };
    // The print button on every tab: the table prints as well as the map and the chart.
    for (const Case c :
         {Case{tbNumerico, true, true, false, false}, Case{tbCartografia, true, false, false, true},
          Case{tbGrafico, true, false, true, false}}) {
        form->SetResultTabIndex(c.tab);
        EXPECT_EQ(form->ResultTabIndex(), c.tab);
        EXPECT_TRUE(form->Ui().stbMainMenu->isVisibleTo(form.get()));
        EXPECT_EQ(form->Ui().btnPrint->isVisibleTo(form.get()), c.print) << c.tab;
        EXPECT_EQ(form->Ui().stbTabla->isVisibleTo(form.get()), c.tabla) << c.tab;
        EXPECT_EQ(form->Ui().stbHistorico->isVisibleTo(form.get()), c.historico) << c.tab;
        EXPECT_EQ(form->Ui().stbCartografia->isVisibleTo(form.get()), c.cartografia) << c.tab;
    }
}

// At the state, "Graficar" makes one self-stacked series per valid column. Each series has one
// point per coalition member, or a single point. For example, a coalition of three parties has
// three points, whose sum must equal the column's absolute value within half a vote.
TEST_F(InfoTableForm, GraficarChartsTheStateAndAMunicipality) {
    TOvdaResultadosServer& server = form->ResServerRef();
    Focus(State());
    form->Ui().actHistorico->trigger();
    EXPECT_EQ(form->ResultTabIndex(), tbGrafico);
    const TChart& chart = form->Ui().chartHistoric->Chart();
    EXPECT_EQ(chart.Options().SubTitle.Text, QStringLiteral("Quenara"));
    EXPECT_EQ(chart.Options().Title.Text, form->Ui().sLblFXTitulo->text());
    EXPECT_FALSE(chart.Options().LegendVisible);
    EXPECT_FALSE(chart.Options().BottomLabelsVisible);
    const auto columns = server.GetValidCurrentColumns(slEstatal);
    ASSERT_EQ(chart.Series().size(), columns.size());
    bool coalition = false;
    for (size_t i = 0; i < columns.size(); ++i) {
        const TChartSeries& s = chart.Series()[i];
        EXPECT_EQ(s.Title.toStdString(), columns[i]->Acronimo());
        EXPECT_TRUE(s.SelfStacked);
        const auto* members = columns[i]->MemberItems();
        // A column without members, or with an empty member list, charts as a single point.
        const size_t want = members && !members->empty() ? members->size() : 1;
        EXPECT_EQ(s.Points.size(), want) << s.Title.toStdString();
        coalition = coalition || want > 1;
        double sum = 0;
        for (const TChartPoint& p : s.Points)
            sum += p.Value;
        EXPECT_NEAR(sum, server.GetColumnAbsoluteValue(*columns[i], slEstatal), 0.5);
    }
    EXPECT_TRUE(coalition) << "the 2011 election has a coalition or a candidacy in common";

    // A municipality: its name as the subtitle, its own totals.
    form->SetResultTabIndex(tbNumerico);
    TResultadosNode* mun = FirstOfLevel(slMunicipal);
    ASSERT_NE(mun, nullptr);
    Focus(mun);
    form->Ui().actHistorico->trigger();
    // Level texts may carry padding, so both sides of the comparison are trimmed.
    const QString name = form->Ui().ResDataTree->Model().LevelText(mun).trimmed();
    EXPECT_EQ(chart.Options().SubTitle.Text.trimmed(), name);
    EXPECT_NE(name, QStringLiteral("Quenara"));
    double munTotal = 0, stateTotal = 0;
    for (const TChartSeries& s : chart.Series())
        for (const TChartPoint& p : s.Points)
            munTotal += p.Value;
    for (TOvdaColumnasItem* c : columns)
        stateTotal += server.GetColumnAbsoluteValue(*c, slEstatal);
    EXPECT_GT(munTotal, 0);
    // The municipality's charted votes, summed over all series, must stay below the state's total
    // for the same columns.
    EXPECT_LT(munTotal, stateTotal);
    // Marks: the label and the votes; nothing for half a vote or less.
    TChartSeries s{
        QStringLiteral("X"),
        TChartSeriesKind::Bar,
        true,
        Qt::red,
        true,
        {{QStringLiteral("PAN"), 1234.0, Qt::blue}, {QStringLiteral("PT"), 0.5, Qt::red}}};
    // The mark is the label plus the votes with thousands separators and two trailing spaces. A
    // value of 0.5 gets no mark.
    EXPECT_EQ(HistoryMarkText(s, 0, {}), QStringLiteral("PAN (1,234 votos)  "));
    EXPECT_EQ(HistoryMarkText(s, 1, {}), QString());
}

// A municipality split among districts has a row in each: "Graficar" on the
// second part charts that part, not the first one.
TEST_F(InfoTableForm, GraficarChartsThePartOfASplitMunicipalityOnItsRow) {
    // Every municipality row under every district is positioned and grouped by its municipal key.
    // Any key with more than one row is a municipality split among districts.
    TOvdaResultadosServer& server = form->ResServerRef();
    std::map<int64_t, std::vector<TResultadosNode*>> parts;
    form->Ui().ResDataTree->LoadAllChildren(State());
    for (int d = 0; d < State()->Count(); ++d) {
        TResultadosNode* district = &State()->Child(d);
        form->Ui().ResDataTree->LoadAllChildren(district);
        for (int m = 0; m < district->Count(); ++m) {
            form->Ui().ResDataTree->JumpToSourceRecord(&district->Child(m));
            parts[server.FieldBySourceLevel(slMunicipal)->AsInteger()].push_back(
                &district->Child(m));
        }
    }
    const auto split =
        std::find_if(parts.begin(), parts.end(), [](const auto& p) { return p.second.size() > 1; });
    ASSERT_NE(split, parts.end()) << "the sample splits a municipality among districts";
    // The expected values are read with the server on the second part, before "Graficar"
    // repositions anything.
    TResultadosNode* second = split->second[1];
    form->Ui().ResDataTree->JumpToSourceRecord(second);
    std::vector<double> want;
    for (TOvdaColumnasItem* c : server.GetValidCurrentColumns(slMunicipal))
        want.push_back(server.GetColumnAbsoluteValue(*c, slMunicipal));
    Focus(second);
    form->Ui().actHistorico->trigger();
    std::vector<double> charted;
    for (const TChartSeries& s : form->Ui().chartHistoric->Chart().Series()) {
        double sum = 0;
        for (const TChartPoint& p : s.Points)
            sum += p.Value;
        charted.push_back(sum);
    }
    ASSERT_EQ(charted.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(charted[i], want[i], 0.5) << i;
}

// With no focus, actExpand works on the whole tree. Because the state is expanded, the first
// trigger collapses everything; the second builds and expands everything.
TEST_F(InfoTableForm, ExpandirContraerWithoutFocusWorksOnTheWholeTree) {
    Focus(nullptr);
    ASSERT_TRUE(State()->Expanded());
    form->Ui().actExpand->trigger(); // all collapsed
    int expanded = 0;
    ForEachNode(State(), [&](TResultadosNode& n) { expanded += n.Expanded(); });
    EXPECT_EQ(expanded, 0);
    form->Ui().actExpand->trigger(); // all built and expanded
    int nodes = 0, open = 0;
    ForEachNode(State(), [&](TResultadosNode& n) {
        // Nodes without children are leaves and are not counted as expandable.
        if (n.Count() == 0) return;
        ++nodes;
        open += n.Expanded();
    });
    // More than the state's 24 rows must be expanded, so the expansion reached below the first
    // level.
    EXPECT_GT(nodes, 24);
    EXPECT_EQ(open, nodes);
    // After the full expansion the polling-station level is reachable.
    EXPECT_EQ(form->Ui().ResDataTree->GetNodeSourceLevel(FirstOfLevel(slCasilla)), slCasilla);
}

// The save hook records the suffix and filter it was offered and returns `answer`. An empty answer
// stands for a cancelled dialog.
TEST_F(InfoTableForm, SavesTheChartByExtensionAndTheTableAsAWorkbook) {
    QTemporaryDir dir;
    form->SetResultTabIndex(tbGrafico);
    QString suffix, filter, answer;
    form->Dialogs().OnAskSaveFileName = [&](const QString& s, const QString& f) {
        suffix = s;
        filter = f;
        return answer;
    };
    struct Case {
        const char* name;
        QByteArray magic;
    };
    // The format follows the suffix, in any case ("a.PNG" gives the same leading bytes as "c.png"
    // would). "b.jpeg" and the suffix-less "d" are expected to start like "c.bmp".
    for (const Case& c : {Case{"a.PNG", "\x89PNG"}, Case{"b.jpeg", "BM"}, Case{"c.bmp", "BM"},
                          Case{"d", "BM"}, Case{"e.jpg", "\xFF\xD8"}}) {
        answer = dir.filePath(QString::fromLatin1(c.name));
        form->Ui().actSaveAs->trigger();
        QFile f(answer);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_TRUE(f.read(4).startsWith(c.magic)) << c.name;
    }
    // The suffix and filter from the last call show the chart's default: png.
    EXPECT_EQ(suffix, QStringLiteral("png"));
    EXPECT_TRUE(filter.startsWith(QStringLiteral("Gráfico PNG (*.png)|*.png|")));
    // Cancelled: nothing written.
    answer.clear();
    form->Ui().actSaveAs->trigger();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5);

    // On the numeric tab the table is saved as an XML workbook that holds the title and the
    // state's row.
    form->SetResultTabIndex(tbNumerico);
    answer = dir.filePath(QStringLiteral("t.xml"));
    form->Ui().actSaveAs->trigger();
    EXPECT_EQ(suffix, QStringLiteral("xml"));
    QFile x(answer);
    ASSERT_TRUE(x.open(QIODevice::ReadOnly));
    const QByteArray xml = x.readAll();
    EXPECT_TRUE(xml.contains(form->Ui().sLblFXTitulo->text().toUtf8()));
    EXPECT_TRUE(xml.contains("Quenara"));

    // The same table as CSV, chosen by its suffix.
    EXPECT_TRUE(filter.contains(QStringLiteral("|Archivos CSV (*.csv)|*.csv|")));
    answer = dir.filePath(QStringLiteral("t.csv"));
    form->Ui().actSaveAs->trigger();
    QFile c(answer);
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    const QByteArray csv = c.readAll();
    // The state's row follows the header row's CRLF; +2 skips that CRLF. With one field per
    // column, it has ColumnCount−1 commas.
    const qsizetype state = csv.indexOf("\r\nQuenara,");
    ASSERT_GT(state, 0) << "the header row, then the state's";
    const QByteArray row = csv.mid(state + 2, csv.indexOf("\r\n", state + 2) - state - 2);
    EXPECT_EQ(row.count(','), form->Ui().ResDataTree->Model().ColumnCount() - 1) << row.constData();
}

// The export dialog itself: a name typed without a suffix gets the one of
// the type chosen (JPEG and bitmap files were saved as PNG), and the default
// one under "Todos los archivos".
TEST_F(InfoTableForm, TheExportDialogGivesATypedNameTheChosenTypesSuffix) {
    // The real file dialog. A 0 ms single shot runs inside the dialog's own event loop, where it
    // picks the filter, types a name without a suffix and accepts.
    QTemporaryDir dir;
    struct Case {
        TTabType tab;
        const char* filter;
        const char* saved;
        QByteArray magic;
    };
    for (const Case& c : {Case{tbGrafico, "Gráfico JPG (*.jpg)", "g1.jpg", "\xFF\xD8"},
                          Case{tbGrafico, "Gráfico Bitmap (*.bmp)", "g2.bmp", "BM"},
                          Case{tbGrafico, "Gráfico PNG (*.png)", "g3.png", "\x89PNG"},
                          Case{tbGrafico, "Todos los archivos (*.*)", "g4.png", "\x89PNG"},
                          Case{tbNumerico, "Archivos CSV (*.csv)", "t1.csv", ""},
                          Case{tbNumerico, "Archivos Excel (*.xml)", "t2.xml", "<?xml"}}) {
        form->SetResultTabIndex(c.tab);
        // The typed name is the saved name cut at its first dot: "g1.jpg" is typed as "g1".
        const QString typed = dir.filePath(QString::fromLatin1(c.saved).section(u'.', 0, 0));
        bool answered = false;
        QTimer::singleShot(0, [&] {
            // An assertion inside the lambda only leaves the lambda. `answered` shows whether it
            // ran at all.
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            dialog->selectNameFilter(QString::fromUtf8(c.filter));
            dialog->selectFile(typed);
            QMetaObject::invokeMethod(dialog, "accept");
            answered = true;
        });
        form->Ui().actSaveAs->trigger();
        EXPECT_TRUE(answered);
        QFile f(dir.filePath(QString::fromLatin1(c.saved)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.saved;
        // The CSV case has an empty magic, so there only the file's existence is checked.
        EXPECT_TRUE(f.read(5).startsWith(c.magic)) << c.saved;
    }
}

// A fully built tree supplies the targets. The municipality chosen has a non-ASCII name when one
// exists, and the section is the last one visited.
TEST_F(InfoTableForm, SearchFindsElementsWithoutAccentsAndShowsTheirRows) {
    // What to look for, from a tree built in full: a municipality (one whose
    // name has an accent, when there is one) and the last section.
    form->Ui().ResDataTree->LoadFullTree();
    TResultadosNode *muni = nullptr, *section = nullptr;
    QString name;
    // UTF-8 and Latin-1 give the same bytes only when every character is ASCII.
    const auto ascii = [](const QString& t) { return t.toUtf8() == t.toLatin1(); };
    ForEachNode(State(), [&](TResultadosNode& n) {
        const TSourceLevel l = form->Ui().ResDataTree->GetNodeSourceLevel(&n);
        const QString text = form->Ui().ResDataTree->Model().LevelText(&n);
        if (l == slMunicipal && (!muni || (ascii(name) && !ascii(text)))) {
            muni = &n;
            name = text;
        }
        if (l == slSeccional) section = &n;
    });
    ASSERT_NE(muni, nullptr);
    ASSERT_NE(section, nullptr);
    form->Ui().ResDataTree->JumpToSourceRecord(section);
    // The section's number is the grouping field at its depth − 1, read with the server on that
    // record.
    const int64_t number = form->ResServerRef().GetGroupingField(section->Depth - 1).AsInteger();
    // The query: lower case, accents off.
    QString query = name.normalized(QString::NormalizationForm_D).toLower();
    query.remove(QRegularExpression(QStringLiteral("\\p{Mn}")));

    // A fresh window, where only the first level is built.
    form = std::make_unique<TInfoTableForm>(*dm);
    form->InitializeMe(dm->GetNombreTabla(key), dm->GetIndexFields(key), key,
                       QStringLiteral("Gobernador, 2011"));
    form->FormShow();
    // The search starts from the chart tab; going to a suggestion must bring back the numeric tab.
    form->SetResultTabIndex(tbGrafico);
    const struct {
        QString query;
        TSourceLevel level;
        QString text; // in the suggestion
        int64_t key;  // the row's key; < 0: its name is the text
    } cases[] = {
        {query, slMunicipal, name, -1},
        {QString::number(number), slSeccional, QStringLiteral("Sección %1").arg(number), number},
    };
    for (const auto& c : cases) {
        const QStringList suggestions = form->SearchSuggestions(c.query);
        ASSERT_FALSE(suggestions.isEmpty()) << c.query.toStdString();
        EXPECT_TRUE(suggestions[0].contains(c.text)) << suggestions[0].toStdString();
        TResultadosNode* n = form->GoToSuggestion(0);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(form->Ui().ResDataTree->GetNodeSourceLevel(n), c.level);
        form->Ui().ResDataTree->JumpToSourceRecord(n);
        const TField& f = form->ResServerRef().GetGroupingField(n->Depth - 1);
        // The section is checked by its number; the municipality by its displayed name.
        if (c.key >= 0) {
            EXPECT_EQ(f.AsInteger(), c.key);
        } else {
            EXPECT_EQ(QString::fromStdString(f.DisplayText()), c.text);
        }
        EXPECT_EQ(form->Ui().ResDataTree->Model().NodeOf(form->Ui().ResDataTree->currentIndex()),
                  n);
        EXPECT_TRUE(TOvdaResultadosModel::IsShown(n)) << "its branch is open";
        EXPECT_EQ(form->ResultTabIndex(), tbNumerico);
    }
    // A query with no match gives no suggestions, and index 0 then leads nowhere.
    EXPECT_TRUE(form->SearchSuggestions(QStringLiteral("zzqx")).isEmpty());
    EXPECT_EQ(form->GoToSuggestion(0), nullptr);
}

TEST_F(InfoTableForm, PrintsTheChartWithoutHeaderAndTheTableUnderTwoLines) {
    std::vector<TRecording> pages;
    // OnShowModal is replaced: it lays out the preview, records every page and returns 0 instead
    // of showing the preview.
    form->Dialogs().OnPreparePreview = [&](TPrintPreviewForm& preview) {
        preview.OnShowModal = [&](TPrintPreviewForm& p) {
            p.FormShow();
            pages.clear();
            for (int i = 0; i < p.pagPreview->PageCount(); ++i)
                pages.push_back(RecordPage(p.pagPreview->Layout(), i));
            return 0;
        };
    };
    form->SetResultTabIndex(tbGrafico);
    form->Ui().actPrint->trigger();
    ASSERT_EQ(pages.size(), 1u);
    // The chart prints as a single image with no header texts.
    EXPECT_TRUE(pages[0].Texts.empty());
    EXPECT_EQ(pages[0].Images.size(), 1u);

    form->SetResultTabIndex(tbNumerico);
    form->Ui().actPrint->trigger();
    ASSERT_GE(pages.size(), 1u);
    QStringList texts;
    for (const auto& t : pages[0].Texts)
        texts << t.Text.trimmed();
    // The table's first page carries these header texts.
    EXPECT_TRUE(texts.contains(QStringLiteral("KORVA")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Gobernador, 2011")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Quenara")));
    // Every page carries the program's logo.
    ASSERT_FALSE(PrintLogoPicture().isNull());
    for (const TRecording& page : pages) {
        ASSERT_EQ(page.ImageSizes.size(), 1u);
        EXPECT_EQ(page.ImageSizes.front(), PrintLogoPicture().size());
    }
}

// "Imprimir atlas…": cancelled at its options, its file name or its progress
// bar it writes nothing and opens nothing; done, the book is whole and goes
// to the viewer. The dialog gives the options chosen in it.
TEST_F(InfoTableForm, PrintsTheAtlasThroughItsDialogs) {
    // Three runs, each cancelled at another stage: the options, the file name, the progress. None
    // may leave a file. A final run writes the atlas.
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("atlas.pdf"));
    bool accept = false, cancelProgress = false;
    QString answer;
    QStringList opened;
    int progressShown = 0;
    form->Dialogs().OnAskAtlasOptions = [&](TAtlasOptions& o) {
        o.MapType = "participacion";
        return accept;
    };
    form->Dialogs().OnAskSaveFileName = [&](const QString& suffix, const QString&) {
        EXPECT_EQ(suffix, QStringLiteral("pdf"));
        return answer;
    };
    form->Dialogs().OnPrepareAtlasProgress = [&](QProgressDialog& p) {
        ++progressShown;
        // The progress hook runs only once the options and the name are given, so only the third
        // run reaches it.
        if (cancelProgress) p.cancel();
    };
    form->Dialogs().OnOpenDocument = [&](const QString& f) { opened << f; };
    struct Step {
        bool accept;
        QString answer;
        bool cancelProgress;
    };
    for (const Step& s :
         {Step{false, name, false}, Step{true, QString(), false}, Step{true, name, true}}) {
        accept = s.accept;
        answer = s.answer;
        cancelProgress = s.cancelProgress;
        form->Ui().actAtlas->trigger();
        EXPECT_FALSE(QFile::exists(name));
        // Not even a temporary file may remain in the folder after a cancel.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0) << "no temporary file left";
    }
    EXPECT_EQ(progressShown, 1);
    EXPECT_TRUE(opened.isEmpty());
    cancelProgress = false;
    // The full run writes a PDF with outlines and hands its name to the document opener once.
    form->Ui().actAtlas->trigger();
    EXPECT_EQ(opened, QStringList{name});
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    EXPECT_TRUE(pdf.contains("/Outlines"));

    // The dialog is built directly and its controls are found by object name. Options() must
    // reflect what is chosen in them.
    TAtlasDialog dialog(*form, QStringLiteral("LOC2011"));
    auto* level = dialog.findChild<QComboBox*>(QStringLiteral("cmbAtlasNivel"));
    auto* type = dialog.findChild<QComboBox*>(QStringLiteral("cmbAtlasMapa"));
    auto* paper = dialog.findChild<QComboBox*>(QStringLiteral("cmbAtlasPapel"));
    auto* fixed = dialog.findChild<QCheckBox*>(QStringLiteral("chkAtlasEscalaFija"));
    ASSERT_TRUE(level && type && paper && fixed);
    // Two levels are offered for this election; index 1 is the municipal one.
    EXPECT_EQ(level->count(), 2) << "the governor election has municipalities";
    level->setCurrentIndex(1);
    type->setCurrentIndex(type->findText(QStringLiteral("Margen de victoria")));
    paper->setCurrentIndex(paper->findText(QStringLiteral("Tabloide")));
    fixed->setChecked(false);
    const TAtlasOptions o = dialog.Options();
    EXPECT_EQ(o.Level, slMunicipal);
    EXPECT_EQ(o.MapType, "margen");
    EXPECT_EQ(o.Paper, QPageSize::Tabloid);
    EXPECT_FALSE(o.EscalaFija);
}

// The walk must wait for the first paint. Before it, a turn of the idle queue is given back with
// no node built; after the paint, the walk builds nodes.
TEST_F(InfoTableForm, AShownWindowPaintsItsTableBeforeTheWalkTakesTurns) {
    TInfoTableForm shown(*dm);
    shown.resize(900, 600);
    shown.show();
    shown.InitializeMe(dm->GetNombreTabla(key), {}, key, QStringLiteral("Visible"));
    ASSERT_TRUE(shown.WalkRunning());
    const auto built = [&] {
        int n = 0;
        ForEachNode(shown.Ui().ResDataTree->StateRootNode(),
                    [&](TResultadosNode& x) { n += x.ChildrenBuilt(); });
        return n;
    };
    const int before = built();
    const bool done = TIdleQueue::Instance().Turn(); // not painted yet: the turn is given back
    EXPECT_FALSE(done);
    EXPECT_EQ(built(), before);

    QElapsedTimer t;
    t.start();
    // The loop is bounded at 10 seconds so that a walk that never starts fails the test instead of
    // hanging it.
    while (built() == before && t.elapsed() < 10000)
        QCoreApplication::processEvents(); // the paint comes, then the walk
    EXPECT_GT(built(), before);
}

// Filtering during the walk finishes it at once. The queue is emptied, every node above the
// grouping depth is built, and table updates are on again.
TEST_F(InfoTableForm, TheWalkBuildsEveryNodeAndFilteringFinishesItAtOnce) {
    ASSERT_TRUE(form->WalkRunning());
    EXPECT_FALSE(TIdleQueue::Instance().Empty());
    QCoreApplication::processEvents();       // one slice or two
    // Without a map frame the action is off; it is enabled here so that trigger reaches its
    // handler.
    form->Ui().actFiltrar->setEnabled(true); // no map frame here; the walk stops all the same
    form->Ui().actFiltrar->trigger();
    EXPECT_FALSE(form->WalkRunning());
    EXPECT_TRUE(TIdleQueue::Instance().Empty());
    // Nodes at depth GroupingCount and below are leaves, so only shallower nodes must have built
    // children.
    const int groups = form->Ui().ResDataTree->Model().GroupingCount();
    int unbuilt = 0;
    ForEachNode(State(),
                [&](TResultadosNode& n) { unbuilt += n.Depth < groups && !n.ChildrenBuilt(); });
    EXPECT_EQ(unbuilt, 0);
    EXPECT_TRUE(form->Ui().ResDataTree->updatesEnabled());

    // A second window walks to the end by itself and gives the idle time back.
    TInfoTableForm other(*dm);
    // A window that is never shown still walks to the end by itself, within 60 seconds.
    other.InitializeMe(dm->GetNombreTabla(key), {}, key, QStringLiteral("Otra"));
    ASSERT_TRUE(other.WalkRunning());
    QElapsedTimer t;
    t.start();
    while (other.WalkRunning() && t.elapsed() < 60000)
        QCoreApplication::processEvents();
    EXPECT_FALSE(other.WalkRunning());
    EXPECT_TRUE(TIdleQueue::Instance().Empty());
    // The special-stations server is built during the walk, so Tag is set without any turnout
    // call.
    EXPECT_NE(other.ResServerRef().Tag(), 0) << "the special stations follow the walk";
    unbuilt = 0;
    ForEachNode(other.Ui().ResDataTree->StateRootNode(),
                [&](TResultadosNode& n) { unbuilt += n.Depth < groups && !n.ChildrenBuilt(); });
    EXPECT_EQ(unbuilt, 0);
}

// An election whose dataset has no CVECASILLA field has no special-stations server, yet its tree
// is still built.
TEST(InfoTableFormOld, AnElectionWithoutPollingStationsHasNoSpecialStationsServer) {
    TestApplication();
    if (!fs::exists(fs::path(SampleDir()) / "config.xml")) NO_SAMPLE_DATA();
    auto dm = SampleDataModule();
    int key = -1;
    for (dm->cdsTablesIndex.First(); !dm->cdsTablesIndex.Eof() && key < 0;
         dm->cdsTablesIndex.Next()) {
        const int k = static_cast<int>(dm->cdsTablesIndex.FieldByName("Key").AsInteger());
        if (!dm->GetClientDataSet(dm->GetNombreTabla(k))->FindField("CVECASILLA")) key = k;
        // Puts the index back on row k, so that Next continues from there whatever the lookups did
        // to its cursor.
        dm->LocateTableIndexRecord(k);
    }
    ASSERT_GE(key, 0) << "the sample has an election without polling stations";
    TInfoTableForm form(*dm);
    form.InitializeMe(dm->GetNombreTabla(key), {}, key, QStringLiteral("Sin casillas"));
    EXPECT_EQ(form.CloneResServer(), nullptr);
    EXPECT_EQ(form.ResServerRef().Tag(), 0);
    EXPECT_NE(form.Ui().ResDataTree->StateRootNode(), nullptr);
}
