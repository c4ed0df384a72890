// "Historia" in the results window: the focused element over every election
// of a kind on the chart tab, the table of years beside the chart, gaps shown
// as such, another kind on request, damaged files listed under the chart.
#include "AppTestSupport.h"

#include "app/VelaData.h"
#include "app/VelaHistoryPanel.h"
#include "presentation/BarChart.h"
#include "presentation/ResultadosVirtualTree.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace {

// A results window over the governor election of 2011 of the data in `dir`.
std::unique_ptr<TInfoTableForm> OpenGovernor2011(TVelaDataMod& dm) {
    auto form = std::make_unique<TInfoTableForm>(dm);
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next())
        if (dm.GetDescripcion(-1) == "Gobernador 2011") {
            const int key = static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
            form->InitializeMe(dm.GetNombreTabla(key), {}, key, QStringLiteral("Gobernador 2011"));
            form->FormShow();
            return form;
        }
    return nullptr;
}

// Focuses the table's row of element `key` of `level` (the state: its row).
bool FocusElement(TInfoTableForm& form, TSourceLevel level, int key) {
    TOvdaResultadosVirtualDrawTree& tree = *form.ResDataTree;
    const std::string field = TOvdaResultadosServer::GetFieldNameBySourceLevel(level);
    std::function<TResultadosNode*(TResultadosNode*)> find = [&](TResultadosNode* n) {
        const TSourceLevel at = tree.GetNodeSourceLevel(n);
        if (at == level) {
            tree.JumpToSourceRecord(n);
            if (level == slEstatal || form.ResServerRef().FieldByName(field).AsInteger() == key)
                return n;
            return static_cast<TResultadosNode*>(nullptr);
        }
        tree.LoadAllChildren(n);
        for (int i = 0; i < n->Count(); ++i)
            if (TResultadosNode* found = find(&n->Child(i))) return found;
        return static_cast<TResultadosNode*>(nullptr);
    };
    TResultadosNode* node = find(tree.StateRootNode());
    if (!node) return false;
    tree.setCurrentIndex(tree.Model().IndexOf(node));
    form.UpdateActions();
    return true;
}

QStringList YearHeaders(const QTableWidget& t) {
    QStringList years;
    for (int r = 0; r < t.rowCount(); ++r)
        years << t.verticalHeaderItem(r)->text();
    return years;
}

} // namespace

TEST(HistoryWindow, MunicipalityOverTheGovernorYearsThenTheCouncils) {
    TestApplication();
    if (!fs::exists(fs::path(SampleDir()) / "config.xml")) GTEST_SKIP() << "no generated data";
    auto dm = SampleDataModule();
    auto form = OpenGovernor2011(*dm);
    ASSERT_TRUE(form);
    ASSERT_TRUE(FocusElement(*form, slMunicipal, 1));
    ASSERT_TRUE(form->actHistoria->isEnabled());
    form->actHistoria->trigger();

    EXPECT_EQ(form->ResultTabIndex(), tbGrafico);
    const THistory& h = form->ElementHistory();
    EXPECT_EQ(h.Request.Level, slMunicipal);
    EXPECT_EQ(h.Request.ElementKey, 1);
    EXPECT_EQ(form->FHistoryPanel->cmbTipo->currentText(), QStringLiteral("Gobernador"));
    EXPECT_FALSE(form->FHistoryPanel->isHidden());
    EXPECT_TRUE(form->slblHistoriaOmitidos->isHidden());

    // One line per contender of any year, then the turnout.
    const TChart& chart = form->chartHistoric->Chart();
    std::set<std::string> contenders;
    for (const THistoryElection& e : h.Elections)
        for (const THistoryValue& v : e.Values)
            if (v.Contendiente) contenders.insert(v.FieldName);
    ASSERT_EQ(chart.Series().size(), contenders.size() + 1);
    EXPECT_EQ(chart.Series().back().Title, QStringLiteral("Participación"));
    for (const TChartSeries& s : chart.Series())
        EXPECT_EQ(s.Kind, TChartSeriesKind::Line) << s.Title.toStdString();

    // The table: the governor years by contender, the values of the history.
    const QTableWidget& t = *form->FHistoryPanel->tblAnios;
    EXPECT_EQ(YearHeaders(t), QStringList({"1981", "1987", "1993", "1999", "2005", "2011"}));
    ASSERT_EQ(t.columnCount(), int(chart.Series().size()));
    const THistoryElection& last = h.Elections.back();
    const THistoryValue* winner = last.Winner();
    ASSERT_NE(winner, nullptr);
    int winnerColumn = -1;
    for (int c = 0; c < t.columnCount(); ++c)
        if (t.horizontalHeaderItem(c)->text().toStdString() == winner->Acronimo) winnerColumn = c;
    ASSERT_GE(winnerColumn, 0);
    EXPECT_EQ(t.item(5, winnerColumn)->text(), QString::number(winner->Share * 100, 'f', 2));
    EXPECT_TRUE(t.item(5, winnerColumn)->toolTip().contains(QStringLiteral("votos")));
    ASSERT_TRUE(last.Participacion.has_value());
    EXPECT_EQ(t.item(5, t.columnCount() - 1)->text(),
              QString::number(*last.Participacion * 100, 'f', 2));
    EXPECT_TRUE(t.findItems(QString::fromUtf8(SHistoryGapText), Qt::MatchExactly).isEmpty());

    // Another kind reloads: the councils of 1996 were not held there, a gap.
    form->FHistoryPanel->cmbTipo->setCurrentText(QStringLiteral("Ayuntamientos"));
    EXPECT_EQ(form->ElementHistory().Request.Kind, teAyuntamiento);
    EXPECT_EQ(form->ElementHistory().Request.ElementKey, 1);
    ASSERT_EQ(t.rowCount(), 13);
    const int gap = int(YearHeaders(t).indexOf(QStringLiteral("1996 ext.")));
    ASSERT_GE(gap, 0);
    for (int c = 0; c < t.columnCount(); ++c) {
        EXPECT_EQ(t.item(gap, c)->text(), QString::fromUtf8(SHistoryGapText));
        EXPECT_EQ(t.item(gap, c)->toolTip(), QStringLiteral("sin datos"));
    }
    EXPECT_NE(t.item(gap - 1, 0)->text(), QString::fromUtf8(SHistoryGapText));
    ASSERT_GT(chart.Options().SlotNotes.size(), size_t(gap));
    EXPECT_FALSE(chart.Options().SlotNotes[size_t(gap)].isEmpty());

    // "Graficar" still draws the bars of the open election, without the panel.
    form->SetResultTabIndex(tbNumerico);
    form->actHistorico->trigger();
    EXPECT_TRUE(form->FHistoryPanel->isHidden());
    EXPECT_TRUE(chart.Options().SlotNotes.empty());
    ASSERT_FALSE(chart.Series().empty());
    EXPECT_EQ(chart.Series().front().Kind, TChartSeriesKind::Bar);
}

TEST(HistoryWindow, DamagedFileIsListedUnderTheChartAndItsYearIsAGap) {
    TestApplication();
    const fs::path sample = SampleDir();
    if (!fs::exists(sample / "config.xml")) GTEST_SKIP() << "no generated data";
    const fs::path dir = fs::temp_directory_path() / "velamar_history_window";
    fs::remove_all(dir);
    fs::create_directories(dir / "db");
    fs::copy_file(sample / "config.xml", dir / "config.xml");
    fs::copy(sample / "resources", dir / "resources", fs::copy_options::recursive);
    for (const auto& f : fs::directory_iterator(sample / "db"))
        if (f.path().filename().string().rfind("GOB", 0) == 0)
            fs::copy_file(f.path(), dir / "db" / f.path().filename());
    fs::resize_file(dir / "db" / "GOB1993.cds", fs::file_size(dir / "db" / "GOB1993.cds") / 2);
    {
        auto dm = SampleDataModule(dir.string());
        auto form = OpenGovernor2011(*dm);
        ASSERT_TRUE(form);
        ASSERT_TRUE(FocusElement(*form, slEstatal, 0));
        form->actHistoria->trigger();
        EXPECT_FALSE(form->slblHistoriaOmitidos->isHidden());
        EXPECT_TRUE(form->slblHistoriaOmitidos->text().contains(QStringLiteral("GOB1993.cds")));
        const QTableWidget& t = *form->FHistoryPanel->tblAnios;
        ASSERT_EQ(t.rowCount(), 6);
        EXPECT_EQ(t.item(2, 0)->text(), QString::fromUtf8(SHistoryGapText));
        EXPECT_TRUE(t.item(2, 0)->toolTip().startsWith(QStringLiteral("archivo dañado: ")));
        EXPECT_NE(t.item(3, 0)->text(), QString::fromUtf8(SHistoryGapText));
    }
    fs::remove_all(dir);
}
