// "Historia" in the results window: the focused element over every election
// of a kind on the chart tab, the table of years beside the chart, values on
// hover, gaps shown as such, another kind on request, damaged files listed
// under the chart, a long load cancelled.
#include "AppTestSupport.h"

#include "TestSupport.h"
#include "app/InfoTableForm.h"
#include "app/VelaHistoryPanel.h"
#include "presentation/BarChart.h"
#include "presentation/ResultadosVirtualTree.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace {

// A results window over the governor election of 2011 of the data in `dir`.
std::unique_ptr<TInfoTableForm> OpenGovernor2011(TVelaDataMod& dm) {
    // Builds the window first, then walks the table index for the first row whose description is
    // "Gobernador" and year is "2011". The match gets InitializeMe and FormShow, and the index
    // cursor is left on that row. With no match it returns nullptr, which is why every caller
    // asserts on the result before using it.
    auto form = std::make_unique<TInfoTableForm>(dm);
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next())
        if (dm.GetDescripcion(-1) == "Gobernador" && dm.GetAnio(-1) == "2011") {
            // The key is read from the index row under the cursor, so it must be read before the
            // loop's Next moves on.
            const int key = static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
            form->InitializeMe(dm.GetNombreTabla(key), {}, key, QStringLiteral("Gobernador, 2011"));
            form->FormShow();
            return form;
        }
    return nullptr;
}

// Focuses the table's row of element `key` of `level` (the state: its row).
bool FocusElement(TInfoTableForm& form, TSourceLevel level, int key) {
    // The search runs on the table's own tree. A node that is not yet built is built here instead
    // of waiting for the background walk.
    TOvdaResultadosVirtualDrawTree& tree = *form.Ui().ResDataTree;
    const std::string field = TOvdaResultadosServer::GetFieldNameBySourceLevel(level);
    // Depth first: a node at the wanted level ends its branch. It is positioned with
    // JumpToSourceRecord so that the server's field for that level can be compared with `key`.
    // Nodes above that level get all their children built before they are searched. The first
    // match wins.
    std::function<TResultadosNode*(TResultadosNode*)> find = [&](TResultadosNode* n) {
        const TSourceLevel at = tree.GetNodeSourceLevel(n);
        if (at == level) {
            tree.JumpToSourceRecord(n);
            // The state level is never compared by key. This is why the damaged-file test can ask
            // for slEstatal with key 0.
            if (level == slEstatal || form.ResServerRef().FieldByName(field).AsInteger() == key)
                return n;
            return static_cast<TResultadosNode*>(nullptr);
        }
        tree.LoadAllChildren(n);
        for (int i = 0; i < n->Count(); ++i)
            if (TResultadosNode* found = find(&n->Child(i))) return found;
        return static_cast<TResultadosNode*>(nullptr);
    };
    // nullptr comes back when no node at `level` carries `key`.
    TResultadosNode* node = find(tree.StateRootNode());
    if (!node) return false;
    // Setting the current index alone does not refresh the actions. UpdateActions re-reads the
    // focus so that actHistoria and actHistorico match the new row.
    tree.setCurrentIndex(tree.Model().IndexOf(node));
    form.UpdateActions();
    return true;
}

// The window of the governor election of 2011 with municipality 1 focused.
std::unique_ptr<TInfoTableForm> AtMunicipality1(TVelaDataMod& dm) {
    auto form = OpenGovernor2011(dm);
    // Municipality 1 is the element the tests later expect in Request.ElementKey.
    if (!form || !FocusElement(*form, slMunicipal, 1)) return nullptr;
    return form;
}

// The row labels are not always plain years: the council history has a row headed "1996 ext.".
QStringList YearHeaders(const QTableWidget& t) {
    QStringList years;
    for (int r = 0; r < t.rowCount(); ++r)
        years << t.verticalHeaderItem(r)->text();
    return years;
}

} // namespace

// Focuses municipality 1 and opens its history. It then checks the chart lines, the table, the
// tool tips, the switch to the councils with its gap, and the return to the bar chart.
TEST(HistoryWindow, MunicipalityOverTheGovernorYearsThenTheCouncils) {
    TestApplication();
    if (!fs::exists(fs::path(SampleDir()) / "config.xml")) NO_SAMPLE_DATA();
    auto dm = SampleDataModule();
    auto form = AtMunicipality1(*dm);
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->Ui().actHistoria->isEnabled());
    form->Ui().actHistoria->trigger();

    // Triggering the history moves the window to the chart tab.
    EXPECT_EQ(form->ResultTabIndex(), tbGrafico);
    const THistory& h = form->ElementHistory();
    EXPECT_EQ(h.Request.Level, slMunicipal);
    EXPECT_EQ(h.Request.ElementKey, 1);
    EXPECT_EQ(form->Ui().FHistoryPanel->cmbTipo->currentText(), QStringLiteral("Gobernador"));
    EXPECT_FALSE(form->Ui().FHistoryPanel->isHidden());
    // The full sample has no damaged file, so the label listing omitted files stays hidden.
    EXPECT_TRUE(form->Ui().slblHistoriaOmitidos->isHidden());

    // One line per contender of any year, then the turnout.
    const TChart& chart = form->Ui().chartHistoric->Chart();
    // The set removes duplicates across years, so a party running in several years counts once.
    // For example, 4 distinct contenders make 4 lines plus the turnout line, 5 series in all.
    std::set<std::string> contenders;
    for (const THistoryElection& e : h.Elections)
        for (const THistoryValue& v : e.Values)
            if (v.Contendiente) contenders.insert(v.FieldName);
    ASSERT_EQ(chart.Series().size(), contenders.size() + 1);
    EXPECT_EQ(chart.Series().back().Title, QStringLiteral("Participación"));
    for (const TChartSeries& s : chart.Series())
        EXPECT_EQ(s.Kind, TChartSeriesKind::Line) << s.Title.toStdString();

    // The table: the governor years by contender, the values of the history.
    const QTableWidget& t = *form->Ui().FHistoryPanel->tblAnios;
    EXPECT_EQ(YearHeaders(t), QStringList({"1981", "1987", "1993", "1999", "2005", "2011"}));
    // One column per series, in the same order. The winner's column index therefore also serves as
    // its series index in HintText below.
    ASSERT_EQ(t.columnCount(), int(chart.Series().size()));
    const THistoryElection& last = h.Elections.back();
    const THistoryValue* winner = last.Winner();
    ASSERT_NE(winner, nullptr);
    int winnerColumn = -1;
    for (int c = 0; c < t.columnCount(); ++c)
        if (t.horizontalHeaderItem(c)->text().toStdString() == winner->Acronimo) winnerColumn = c;
    ASSERT_GE(winnerColumn, 0);
    // Row 5 is 2011, the last of the six years. A share is written times 100 with two decimals: a
    // share of 0.4312 shows as "43.12".
    EXPECT_EQ(t.item(5, winnerColumn)->text(), QString::number(winner->Share * 100, 'f', 2));
    EXPECT_TRUE(t.item(5, winnerColumn)->toolTip().contains(QStringLiteral("votos")));
    ASSERT_TRUE(last.Participacion.has_value());
    // The last column is the turnout, written the same way as the shares.
    EXPECT_EQ(t.item(5, t.columnCount() - 1)->text(),
              QString::number(*last.Participacion * 100, 'f', 2));
    // Every governor year has data, so no cell holds the gap text.
    EXPECT_TRUE(t.findItems(QString::fromUtf8(SHistoryGapText), Qt::MatchExactly).isEmpty());

    // The chart's tool tips: share and votes, numbers as the table writes them.
    const QString winnerHint = QStringLiteral("%1 2011: %2% (%3 votos)")
                                   .arg(QString::fromStdString(winner->Acronimo))
                                   .arg(winner->Share * 100, 0, 'f', 2)
                                   .arg(FormatThousands(winner->Votes));
    // HintText takes {series, slot}; slot 5 is 2011, the same as table row 5.
    EXPECT_EQ(chart.HintText({winnerColumn, 5}), winnerHint);
    const QString turnoutHint = chart.HintText({int(chart.Series().size()) - 1, 5});
    // Only the start of the hint is checked, because the nominal list figure that ends it is not
    // computed here.
    EXPECT_TRUE(turnoutHint.startsWith(QStringLiteral("Participación 2011: %1% (%2 votos de una "
                                                      "lista nominal de ")
                                           .arg(*last.Participacion * 100, 0, 'f', 2)
                                           .arg(FormatThousands(last.VotosTotales))))
        << turnoutHint.toStdString();

    // Another kind reloads: the councils of 1996 were not held there, a gap.
    form->Ui().FHistoryPanel->cmbTipo->setCurrentText(QStringLiteral("Ayuntamientos"));
    EXPECT_EQ(form->ElementHistory().Request.Kind, teAyuntamiento);
    EXPECT_EQ(form->ElementHistory().Request.ElementKey, 1);
    // Thirteen council rows, one of them the extraordinary "1996 ext.", in which municipality 1
    // has no result.
    ASSERT_EQ(t.rowCount(), 13);
    const int gap = int(YearHeaders(t).indexOf(QStringLiteral("1996 ext.")));
    ASSERT_GE(gap, 0);
    for (int c = 0; c < t.columnCount(); ++c) {
        // Every column of the gap row, the turnout included, shows the gap text with the tool tip
        // "sin datos".
        EXPECT_EQ(t.item(gap, c)->text(), QString::fromUtf8(SHistoryGapText));
        EXPECT_EQ(t.item(gap, c)->toolTip(), QStringLiteral("sin datos"));
    }
    // The row before it holds values, so the gap is confined to its own row.
    EXPECT_NE(t.item(gap - 1, 0)->text(), QString::fromUtf8(SHistoryGapText));
    // SlotNotes is indexed by chart slot, which matches the table row. The gap slot must carry a
    // non-empty note.
    ASSERT_GT(chart.Options().SlotNotes.size(), size_t(gap));
    EXPECT_FALSE(chart.Options().SlotNotes[size_t(gap)].isEmpty());

    // "Graficar" still draws the bars of the open election, without the panel.
    form->SetResultTabIndex(tbNumerico);
    form->Ui().actHistorico->trigger();
    EXPECT_TRUE(form->Ui().FHistoryPanel->isHidden());
    EXPECT_TRUE(chart.Options().SlotNotes.empty());
    ASSERT_FALSE(chart.Series().empty());
    EXPECT_EQ(chart.Series().front().Kind, TChartSeriesKind::Bar);
}

TEST(HistoryWindow, DamagedFileIsListedUnderTheChartAndItsYearIsAGap) {
    TestApplication();
    const fs::path sample = SampleDir();
    if (!fs::exists(sample / "config.xml")) NO_SAMPLE_DATA();
    // A fixed folder under the temporary directory. It is cleared first so that leftovers of an
    // earlier run cannot change what is loaded.
    const fs::path dir = fs::temp_directory_path() / "velamar_history_window";
    fs::remove_all(dir);
    fs::create_directories(dir / "db");
    fs::copy_file(sample / "config.xml", dir / "config.xml");
    fs::copy(sample / "resources", dir / "resources", fs::copy_options::recursive);
    // Only the files whose names start with "GOB" are copied, so only the governor history has
    // data.
    for (const auto& f : fs::directory_iterator(sample / "db"))
        if (f.path().filename().string().rfind("GOB", 0) == 0)
            fs::copy_file(f.path(), dir / "db" / f.path().filename());
    // Cutting GOB1993.cds to half its size damages it. 1993 is the third governor year, which is
    // row 2 of the table.
    fs::resize_file(dir / "db" / "GOB1993.cds", fs::file_size(dir / "db" / "GOB1993.cds") / 2);
    {
        // The block ends the form and the module before the folder is removed below.
        auto dm = SampleDataModule(dir.string());
        auto form = OpenGovernor2011(*dm);
        ASSERT_TRUE(form);
        // The whole state is focused; FocusElement ignores key 0 at this level.
        ASSERT_TRUE(FocusElement(*form, slEstatal, 0));
        form->Ui().actHistoria->trigger();
        EXPECT_FALSE(form->Ui().slblHistoriaOmitidos->isHidden());
        EXPECT_TRUE(
            form->Ui().slblHistoriaOmitidos->text().contains(QStringLiteral("GOB1993.cds")));
        const QTableWidget& t = *form->Ui().FHistoryPanel->tblAnios;
        // The damaged year keeps its row, so there are still six.
        ASSERT_EQ(t.rowCount(), 6);
        EXPECT_EQ(t.item(2, 0)->text(), QString::fromUtf8(SHistoryGapText));
        EXPECT_TRUE(t.item(2, 0)->toolTip().startsWith(QStringLiteral("archivo dañado: ")));
        // Row 3, 1999, still has values: only the damaged year becomes a gap.
        EXPECT_NE(t.item(3, 0)->text(), QString::fromUtf8(SHistoryGapText));
    }
    fs::remove_all(dir);
}

// A load long enough for its progress dialog, cancelled there as a person
// would: no further file is read, the chart keeps what it showed (the bars of
// the election, later a history) and nothing is called damaged.
TEST(HistoryWindow, CancellingALongLoadStopsItAndKeepsTheChart) {
    TestApplication();
    if (!fs::exists(fs::path(SampleDir()) / "config.xml")) NO_SAMPLE_DATA();
    auto dm = SampleDataModule();
    auto form = AtMunicipality1(*dm);
    ASSERT_TRUE(form);
    const TChart& chart = form->Ui().chartHistoric->Chart();
    // A fingerprint of the chart: each series' title with its kind, then the chart title. It is
    // compared before and after each cancel.
    const auto shown = [&chart] {
        QStringList lines;
        for (const TChartSeries& s : chart.Series())
            lines << s.Title + (s.Kind == TChartSeriesKind::Line ? "/line" : "/bar");
        return lines << chart.Options().Title.Text;
    };
    int cancelledAt = -1, total = 0;
    // The hook runs as the history's progress dialog is prepared. A minimum duration of 0 makes
    // the dialog appear at once. A 0 ms timer then fires while the load processes events. The
    // first time the dialog is visible, the timer records its value and maximum and clicks its
    // button.
    const auto cancelOnceShown = [&](QProgressDialog& progress) {
        progress.setMinimumDuration(0); // as though every file took long
        auto* watch = new QTimer(&progress);
        QObject::connect(watch, &QTimer::timeout, &progress, [&] {
            // The timer keeps firing after the click. This guard keeps the recorded position from
            // being overwritten.
            if (!progress.isVisible() || progress.wasCanceled()) return;
            cancelledAt = progress.value();
            total = progress.maximum();
            progress.findChild<QPushButton*>()->click();
        });
        watch->start(0);
    };

    const QStringList bars = shown();
    ASSERT_FALSE(bars.isEmpty());
    // The number of datasets already open. Each history file read adds one, so the difference
    // counts the files read.
    const int loaded = dm->Datasets().Count();
    form->Dialogs().OnPrepareHistoryProgress = cancelOnceShown;
    form->Ui().actHistoria->trigger();
    ASSERT_GE(cancelledAt, 0) << "the dialog showed";
    EXPECT_LT(cancelledAt, total);
    // The files before the cancelling were read, none after it.
    EXPECT_EQ(dm->Datasets().Count(), loaded + cancelledAt);
    // A cancelled first load leaves everything as it was. The numeric tab, the bars and an empty
    // history all remain.
    EXPECT_EQ(form->ResultTabIndex(), tbNumerico);
    EXPECT_EQ(shown(), bars);
    EXPECT_TRUE(form->ElementHistory().Elections.empty());
    EXPECT_TRUE(form->Ui().FHistoryPanel->isHidden());
    EXPECT_TRUE(form->Ui().slblHistoriaOmitidos->isHidden());

    // A history on the chart, then another kind cancelled: the history stays.
    form->Dialogs().OnPrepareHistoryProgress = nullptr;
    form->Ui().actHistoria->trigger();
    ASSERT_EQ(form->ElementHistory().Request.Kind, teGobernador);
    const QStringList governor = shown();
    // Reset so that the assertion below proves the second cancel happened.
    cancelledAt = -1;
    form->Dialogs().OnPrepareHistoryProgress = cancelOnceShown;
    form->Ui().FHistoryPanel->cmbTipo->setCurrentText(QStringLiteral("Ayuntamientos"));
    ASSERT_GE(cancelledAt, 0);
    EXPECT_LT(cancelledAt, total);
    // Cancelling the council load keeps the governor history whole. The combo returns to
    // "Gobernador" and the table keeps its six years.
    EXPECT_EQ(shown(), governor);
    EXPECT_EQ(form->ElementHistory().Request.Kind, teGobernador);
    EXPECT_EQ(form->ElementHistory().Elections.size(), 6u);
    EXPECT_EQ(form->Ui().FHistoryPanel->cmbTipo->currentText(), QStringLiteral("Gobernador"));
    EXPECT_EQ(form->Ui().FHistoryPanel->tblAnios->rowCount(), 6);
    EXPECT_TRUE(form->Ui().slblHistoriaOmitidos->isHidden());
}
