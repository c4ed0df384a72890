/*
 * Checks the results tree's model and view: Qt's model rules over a sample election, the node
 * structure built from different key columns, building all nodes at once compared with expanding
 * them one by one, column order, captions and widths, value and share texts, the winning column,
 * colour blending and bars, golden pictures, and the emblem strip. Most tests use TTreeFixture
 * from ResultadosTestSupport.h over a table built in the test. The sample-election test and part
 * of the emblem test read files under VELAMAR_DATA_DIR, and they take the no-data path when those
 * files are absent. Nodes are built lazily by InitDataNode, SetExpanded or LoadFullTree, and the
 * tests attach QAbstractItemModelTester only once the fixture is active.
 */
#include "GoldenImage.h"
#include "ResultadosTestSupport.h"
#include "TestSupport.h"
#include "datamodule/VelaDataModule.h"
#include "presentation/OvdaImageList.h"

#include <QAbstractItemModelTester>
#include <QPainter>
#include <QSortFilterProxyModel>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <tuple>

namespace {

namespace fs = std::filesystem;

// Lists the record numbers of a node's children, which are already built; it does not call
// InitDataNode.
std::vector<int> Recs(TResultadosNode* node) {
    std::vector<int> r;
    for (int i = 0; i < node->Count(); ++i)
        r.push_back(node->Child(i).RecNo);
    return r;
}

// The model keeps Qt's rules while nodes are built on expansion and all at once.
TEST(ResultadosTree, ModelRulesOverASampleElection) {
    const fs::path data = VELAMAR_DATA_DIR;
    // Without the sample election on disk, the test takes the no-sample-data path instead of
    // failing.
    if (!fs::exists(data / "config.xml")) NO_SAMPLE_DATA();
    TestApp();
    TVelaDataMod dm(data.string(), (data / "resources").string());
    // Scans the index of result tables for the 2011 Gobernador table; the last match wins, and key
    // stays -1 when there is none.
    int key = -1;
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next())
        if (dm.GetDescripcion(-1) == "Gobernador" && dm.GetAnio(-1) == "2011")
            key = static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
    ASSERT_GE(key, 0);
    dm.SetActiveResultsKey(key);
    TOvdaResultadosServer server;
    server.SetColumnasList(&dm.colListGlobalDefs);
    server.SetSourceDataSet(dm.GetClientDataSet(dm.GetNombreTabla(key)));
    server.Open();

    TOvdaResultadosVirtualDrawTree tree;
    tree.SetCheckSupport(true);
    tree.SetResultadosDataSource(&server);
    tree.SetActive(true);
    // Uses the column order stored for this table.
    tree.SetFieldOrder(dm.GetOrden(key));
    // Attached after the resets: Qt 6.4's tester walks the model (fetching
    // more) inside its own reset handler and then reports a nested change.
    QAbstractItemModelTester tester(&tree.Model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_NE(tree.StateRootNode(), nullptr);
    EXPECT_EQ(tree.StateRootNode()->Count(), 24) << "the first level is built on activation";

    // Lazily: one branch down to its polling stations.
    TResultadosNode* n = tree.StateRootNode();
    // Each loop step builds the node, expands it and goes to its last child, until InitDataNode
    // reports nothing left to build.
    while (n && tree.InitDataNode(n)) {
        tree.SetExpanded(n, true);
        n = &n->Child(n->Count() - 1);
    }
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(tree.GetNodeSourceLevel(n), slCasilla);
    // Gives the view a size, so that grab below has visible cells to paint.
    tree.resize(1200, 600);
    // Every cell painted is signalled, the root's name without a descriptor.
    int cells = 0, rootNames = 0;
    QObject::connect(&tree, &TOvdaResultadosVirtualDrawTree::OnDrawNode, &tree,
                     [&](const TVTPaintInfo& info, const TOvdaColumnasItem* col) {
                         ++cells;
                         EXPECT_NE(info.Canvas, nullptr);
                         // Column 0 of the root shows the root's name, which has no column
                         // descriptor behind it, so the signal passes a null column.
                         if (info.Node == tree.StateRootNode() && info.Column == 0) {
                             ++rootNames;
                             EXPECT_EQ(col, nullptr);
                         }
                     });
    tree.grab(); // paints every visible cell
    EXPECT_GE(rootNames, 1);
    EXPECT_GT(cells, tree.Model().columnCount());

    // Builds every node, so the walk below counts the whole tree.
    tree.LoadFullTree();
    int nodes = 0, stations = 0;
    std::function<void(TResultadosNode&)> count = [&](TResultadosNode& x) {
        ++nodes;
        stations += x.Count() == 0;
        for (int i = 0; i < x.Count(); ++i)
            count(x.Child(i));
    };
    count(*tree.StateRootNode());
    // Each source record ends up as exactly one leaf, so the leaf count equals the record count.
    EXPECT_EQ(stations, server.RecordCount()) << "one leaf per polling station";
    EXPECT_GT(nodes, stations);

    // Unticking a district unticks its built branch and marks the state partial.
    TResultadosNode& district = tree.StateRootNode()->Child(3);
    // Unticking through the model, as a view would, spreads down the branch and up to the root.
    tree.Model().setData(tree.Model().IndexOf(&district), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(district.Child(0).Child(0).CheckState(), Qt::Unchecked);
    EXPECT_EQ(tree.StateRootNode()->CheckState(), Qt::PartiallyChecked);
    // Depth 3 under the district is the polling-station level, which has no check box.
    EXPECT_FALSE(tree.Model().flags(tree.Model().IndexOf(&district.Child(0).Child(0).Child(0))) &
                 Qt::ItemIsUserCheckable)
        << "polling stations have no check box";
    // Ticking the district again restores a full tick at the root.
    tree.Model().setData(tree.Model().IndexOf(&district), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(tree.StateRootNode()->CheckState(), Qt::Checked);
}

// The tree's structure for files of different shapes.
TEST(ResultadosTree, StructureCases) {
    struct TCase {
        const char* name;
        std::vector<std::string> fields;
        std::vector<std::vector<O>> rows;
        std::function<void(TTreeFixture&)> check;
    } cases[] = {
        {"no grouping columns: no level column, a root only, values shown as '-'",
         {"PAN", "PRI"},
         {{10, 20}, {5, 5}},
         [](TTreeFixture& f) {
             // With only value fields there are no keys to group by, so no level column, no
             // children and no data for the root.
             EXPECT_FALSE(f.Model().HasLevelColumn());
             ASSERT_NE(f.Root(), nullptr);
             EXPECT_FALSE(f.Model().hasChildren(f.Model().IndexOf(f.Root())));
             EXPECT_FALSE(f.tree->InitDataNode(f.Root()));
             for (int c = 0; c < f.Model().ColumnCount(); ++c)
                 EXPECT_EQ(f.Text(f.Root(), c), "-") << c;
         }},
        {"the section is the deepest key: sections do not expand",
         {"Distrito", "Municipio", "Seccion", "PAN"},
         {{1, 1, 101, 5}, {1, 1, 102, 6}, {1, 2, 103, 7}},
         [](TTreeFixture& f) {
             // Root, then district 0, then municipality 0, then child 1, which is section 102.
             TResultadosNode* s = f.Child(f.Child(f.Child(f.Root(), 0), 0), 1);
             ASSERT_NE(s, nullptr);
             EXPECT_EQ(f.tree->GetNodeSourceLevel(s), slSeccional);
             EXPECT_FALSE(f.tree->InitDataNode(s));
             EXPECT_FALSE(f.Model().hasChildren(f.Model().IndexOf(s)));
             // The section row shows its number as its name.
             EXPECT_EQ(f.Text(s, 0), "102");
         }},
        {"stations are read until municipality or section changes; repeated keys make one child",
         {"Distrito", "Municipio", "Seccion", "CveCasilla", "PAN"},
         // The district changes under the same municipality and section: it is
         // not compared at this depth, so the station of district 2 joins.
         {{1, 1, 101, 0, 1},
          {1, 1, 101, 0, 2},
          {1, 1, 101, 1, 3},
          {2, 1, 101, 0, 4},
          {2, 1, 102, 0, 5}},
         [](TTreeFixture& f) {
             TResultadosNode* s = f.Child(f.Child(f.Child(f.Root(), 0), 0), 0);
             ASSERT_TRUE(f.tree->InitDataNode(s));
             // Record 2 repeats the key of record 1 and merges into it; record 4 belongs to
             // district 2, yet it joins this section because only municipality and section are
             // compared here.
             EXPECT_EQ(Recs(s), (std::vector<int>{1, 3, 4}));
             // Districts start at records 1 and 4, so record 4 begins district 2 while also
             // sitting under section 101 of district 1.
             EXPECT_EQ(Recs(f.Root()), (std::vector<int>{1, 4}));
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fixture, and the tester is attached only after the fixture has
        // activated the tree.
        TTreeFixture f(c.fields, c.rows);
        QAbstractItemModelTester tester(&f.Model(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        c.check(f);
    }
}

// Loading the whole tree at once builds the nodes expanding them one by one
// would (records, rows, depths, checks of an unticked branch), and a view
// keeps its expanded, current and selected nodes across the load.
TEST(ResultadosTree, FullLoadMatchesExpandingNodeByNode) {
    using TShape = std::vector<std::tuple<int, int, int, int>>; // depth, row, record, check
    const auto shape = [](TResultadosNode* root) {
        TShape out;
        std::function<void(TResultadosNode&)> walk = [&](TResultadosNode& x) {
            // Comparing depth, row, record and check state for every node in walk order makes the
            // two shapes equal only when the trees match node for node.
            out.emplace_back(x.Depth, x.Row, x.RecNo, x.CheckState());
            for (int i = 0; i < x.Count(); ++i)
                walk(x.Child(i));
        };
        walk(*root);
        return out;
    };
    struct TCase {
        const char* name;
        std::vector<std::string> fields;
        std::vector<std::vector<O>> rows;
    } cases[] = {
        {"two districts", kFields, kRows},
        {"the district changes under the same municipality and section",
         {"Distrito", "Municipio", "Seccion", "CveCasilla", "PAN"},
         {{1, 1, 101, 0, 1}, {1, 1, 101, 1, 3}, {2, 1, 101, 0, 4}, {2, 1, 102, 0, 5}}},
        {"null keys read as zero next to zeros",
         {"Distrito", "Municipio", "Seccion", "CveCasilla", "PAN"},
         {{O{}, 0, 7, 0, 1}, {0, O{}, 7, 1, 2}, {0, 0, O{}, O{}, 3}, {1, 0, 7, 0, 4}}},
        {"no polling stations", {"Distrito", "Municipio", "Seccion", "PAN"}, {{1, 1, 5, 1}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTreeFixture lazy(c.fields, c.rows), full(c.fields, c.rows);
        // Both trees get the same view state: check boxes on, a size, the root and first district
        // expanded, and the first district unticked before its deeper nodes exist.
        for (TTreeFixture* f : {&lazy, &full}) {
            f->tree->SetCheckSupport(true);
            f->tree->resize(800, 400);
            TResultadosNode* district = f->Child(f->Root(), 0);
            ASSERT_NE(district, nullptr);
            f->tree->SetExpanded(f->Root(), true);
            f->tree->SetExpanded(district, true);
            f->Model().SetCheckState(district, Qt::Unchecked);
        }
        // Builds the lazy tree by InitDataNode alone, depth first, without expanding it in the
        // view.
        std::function<void(TResultadosNode*)> expand = [&](TResultadosNode* n) {
            if (!lazy.tree->InitDataNode(n)) return;
            for (int i = 0; i < n->Count(); ++i)
                expand(&n->Child(i));
        };
        expand(lazy.Root());

        // A proxy keeps what it has read of the model until the model says otherwise.
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&full.Model());
        // The first municipality of the first district is built but not expanded, so the proxy has
        // read no rows under it yet.
        TResultadosNode* picked = full.Child(full.Child(full.Root(), 0), 0);
        const QModelIndex at = full.Model().IndexOf(picked);
        ASSERT_EQ(proxy.rowCount(proxy.mapFromSource(at)), 0);
        // Makes the picked node current, so the test can check that it is still current and
        // selected after the load.
        full.tree->setCurrentIndex(at);
        full.tree->LoadFullTree();
        EXPECT_EQ(shape(full.Root()), shape(lazy.Root()));
        // The proxy now reports the municipality's children, which shows that the load announced
        // the new rows through the model's signals.
        EXPECT_EQ(proxy.rowCount(proxy.mapFromSource(at)), picked->Count());
        // Attached afterwards: the tester builds every node it walks.
        QAbstractItemModelTester tester(&full.Model(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The first district, expanded before the load, is still expanded afterwards.
        EXPECT_TRUE(full.tree->isExpanded(full.Model().IndexOf(&full.Root()->Child(0))));
        EXPECT_EQ(full.tree->currentIndex(), at);
        EXPECT_TRUE(full.tree->selectionModel()->isRowSelected(at.row(), at.parent()));
        // The view follows the new nodes: opening the picked one shows its children.
        full.tree->expand(at);
        // After expanding, the first row below the picked node is its first child.
        EXPECT_EQ(full.tree->indexBelow(at), full.Model().IndexOf(&picked->Child(0)));
    }
}

TEST(ResultadosTree, ColumnsOrderAndCaptions) {
    TTreeFixture f(kFields, kRows);
    TOvdaResultadosModel& m = f.Model();
    // The key fields produce the level column at position 0.
    ASSERT_TRUE(m.HasLevelColumn());
    EXPECT_EQ(m.Column(0).Caption, "Niveles de agregación");
    EXPECT_EQ(m.Column(0).Width, 240);
    // The default order lists every value column after the level column and includes VotTot, a
    // totals column that is not a field of the table.
    EXPECT_EQ(f.tree->FieldOrder(), "ListaNominal,PAN,PRI,NA,Nulos,VotTot");

    // The named columns move to the front in the given order, and the rest keep their order after
    // them, which puts ListaNominal at 3.
    f.tree->SetFieldOrder("PRI,PAN");
    EXPECT_EQ(f.ColumnOf("PRI"), 1);
    EXPECT_EQ(f.ColumnOf("PAN"), 2);
    EXPECT_EQ(f.ColumnOf("ListaNominal"), 3);
    // A descriptor without a column in this file is passed over.
    f.tree->SetFieldOrder("CC_PAN_NA,NA");
    EXPECT_EQ(f.ColumnOf("NA"), 1);
    EXPECT_EQ(ErrorOf([&] { f.tree->SetFieldOrder("Nulos,XYZ"); }),
              "La columna del descriptor \"XYZ\" especificada dentro del FieldOrder no existe");
    // If Nulos had moved to the front, NA would sit at column 2, so the failed call did not
    // reorder the columns.
    EXPECT_EQ(f.ColumnOf("NA"), 1) << "names after the failing one were moved before it";

    // Captions: parties show only their emblem, totals and numbers their heading.
    const int pan = f.ColumnOf("PAN"), tot = f.ColumnOf("VotTot"),
              roll = f.ColumnOf("ListaNominal");
    // A party column has no text caption; its full name goes into the hint.
    EXPECT_EQ(m.Column(pan).Caption, "");
    EXPECT_EQ(m.Column(pan).Hint, " Partido Acción Nacional ");
    EXPECT_EQ(m.Column(roll).ImageIndex, -1);
    EXPECT_EQ(m.Column(tot).Caption, "Votos totales");
    // Graphic mode re-captions the totals column as turnout and gives the roll its heading, while
    // party captions stay empty.
    f.tree->SetDisplayKind(dkGraphic);
    EXPECT_EQ(m.Column(tot).Caption, "Particip. electoral");
    EXPECT_EQ(m.Column(pan).Caption, "");
    EXPECT_EQ(m.Column(roll).Caption, "Lista Nominal");
    f.tree->SetDisplayKind(dkNumeric);
    EXPECT_EQ(m.Column(tot).Caption, "Votos totales");

    // Widths stay within 64 ... 80 whatever the user drags.
    f.tree->header()->resizeSection(pan, 200);
    EXPECT_EQ(m.Column(pan).Width, 80);
    EXPECT_EQ(f.tree->header()->sectionSize(pan), 80);
    f.tree->header()->resizeSection(pan, 20);
    EXPECT_EQ(m.Column(pan).Width, 64);
}

// "Porcentajes" re-captions the columns where the user dragged them; the
// printout and the export keep the table's own column order.
TEST(ResultadosTree, RecaptioningKeepsTheDraggedColumnOrder) {
    TTreeFixture f(kFields, kRows);
    QHeaderView* h = f.tree->header();
    const int pan = f.ColumnOf("PAN"), tot = f.ColumnOf("VotTot");
    // Drags the totals column to visual position 1; its logical index stays the same.
    h->moveSection(h->visualIndex(tot), 1);
    const auto visual = [&] {
        std::vector<int> order;
        for (int v = 0; v < h->count(); ++v)
            order.push_back(h->logicalIndex(v));
        return order;
    };
    const std::vector<int> dragged = visual();
    ASSERT_EQ(dragged[1], tot);
    // Switching display kind re-captions the columns but keeps both the dragged visual order and
    // the logical index of each column.
    for (TDisplayKind kind : {dkGraphic, dkNumeric}) {
        f.tree->SetDisplayKind(kind);
        EXPECT_EQ(visual(), dragged) << int(kind);
        EXPECT_EQ(f.ColumnOf("PAN"), pan);
        EXPECT_EQ(f.ColumnOf("VotTot"), tot);
    }
}

TEST(ResultadosTree, ValuesSharesAndWinner) {
    TTreeFixture f(kFields, kRows);
    TOvdaResultadosModel& m = f.Model();
    const int pan = f.ColumnOf("PAN");
    // The root's PAN total: 100 + 90 + 50 + 70 + 1234 = 1544.
    EXPECT_EQ(f.Text(f.Root(), pan), "1,544");
    // Whole numbers are padded to six characters, and a NaN prints as "-".
    EXPECT_EQ(TOvdaResultadosModel::NumberText(12), "    12");
    EXPECT_EQ(TOvdaResultadosModel::NumberText(std::nan("")), "-");
    EXPECT_EQ(TOvdaResultadosModel::ShareText(0.5), "50.00%");
    EXPECT_EQ(TOvdaResultadosModel::ShareText(0), "0.00%");
    // Shares above one are not capped: 1.25 prints as 125.00%, while an infinite share prints as
    // "n/d".
    EXPECT_EQ(TOvdaResultadosModel::ShareText(1.25), "125.00%");
    EXPECT_EQ(TOvdaResultadosModel::ShareText(std::numeric_limits<double>::infinity()), "n/d");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(TOvdaResultadosModel::ShareText(0.5), "50,00%");
    // With German grouping 1234567 takes nine characters, longer than six, so it gets no padding.
    EXPECT_EQ(TOvdaResultadosModel::NumberText(1234567), "1.234.567");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // A tie goes to the column earlier in the list (PAN before PRI).
    TResultadosNode* tied = f.Child(f.Child(f.Child(f.Root(), 1), 0), 0);
    // Moves the source to the node's record, which Winner then reads at that node's depth.
    m.JumpToSourceRecord(tied);
    EXPECT_EQ(m.Winner(tied->Depth), f.list->GetOvdaColumnasByName("PAN"));
    // Section 101 in district 1 sums PAN 190 against PRI 200, so PRI wins.
    TResultadosNode* priWins = f.Child(f.Child(f.Child(f.Root(), 0), 0), 0);
    m.JumpToSourceRecord(priWins);
    EXPECT_EQ(m.Winner(priWins->Depth), f.list->GetOvdaColumnasByName("PRI"));
}

// Colour rules and the bar, painted into a picture.
TEST(ResultadosTree, BarsAndColours) {
    // The last argument is the percentage of the second colour: 50 goes halfway from white, 0
    // keeps the first colour, and 25 from black gives a quarter of each channel.
    EXPECT_EQ(Blend(Qt::white, QColor(0, 128, 255), 50), QColor(128, 192, 255));
    EXPECT_EQ(Blend(Qt::white, QColor(10, 20, 30), 0), QColor(Qt::white));
    EXPECT_EQ(Blend(Qt::black, QColor(200, 100, 50), 25), QColor(50, 25, 12));
    // Yellow gets black text, and dark blue gets white.
    EXPECT_EQ(ContrastColor(QColor(255, 255, 0)), QColor(Qt::black));
    EXPECT_EQ(ContrastColor(QColor(0, 0, 128)), QColor(Qt::white));

    // One column whose share the hook answers: the bar is what the share says.
    TTreeFixture f(kFields, kRows);
    TOvdaColumnasItem* pan = f.list->GetOvdaColumnasByName("PAN");
    double share = 0;
    // The hook replaces the computed share with the value the current case sets.
    pan->OnGetRelativeValue = [&](TOvdaResultadosServer&, int, double& v) { v = share; };
    f.tree->SetDisplayKind(dkGraphic);
    const int col = f.ColumnOf("PAN");
    TResultadosCellPainter painter(&f.Model());
    painter.SetFont(f.tree->font());
    const QColor partyColour = ColorFromBGR(pan->Color());
    const QRect R(0, 0, 104, 18); // 100 pixels of bar room
    auto paint = [&](double r) {
        share = r;
        QImage img(R.size(), QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        // BeginPass comes before Paint on every image.
        painter.BeginPass();
        painter.Paint(p, f.Root(), col, R);
        return img;
    };
    struct {
        double share;
        int barEnd; // last x of the bar, -1 for none
        int blend;
    } cases[] = {{0.5, 51, 50}, {1.0, 101, 100}, {1.3, 101, 100}, {0.0, -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.share);
        const QImage img = paint(c.share);
        // Row 16 is below the text: only bar pixels (fill or outline) are there.
        int last = -1;
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, 15) != QColor(Qt::white)) last = x;
        EXPECT_EQ(last, c.barEnd);
        if (c.barEnd > 0) {
            // The bar's fill is the party colour blended with white by the share's percentage.
            EXPECT_EQ(img.pixelColor(4, 12), Blend(Qt::white, partyColour, c.blend));
        }
    }
}

// Pictures of a few rows: numbers and bars, expanded and collapsed, a winner
// and the totals column.
TEST(ResultadosTree, GoldenPictures) {
    TTreeFixture f(kFields, kRows);
    f.tree->header()->setFont(QFont(QStringLiteral("DejaVu Sans"), 7));
    f.tree->resize(760, 200);
    // Fixes the columns and their order, so the pictures do not depend on the default order.
    f.tree->SetFieldOrder("PRI,PAN,NA,VotTot");
    f.tree->SetExpanded(f.Root(), true);
    f.tree->SetExpanded(&f.Root()->Child(0), true);
    struct {
        const char* name;
        TDisplayKind kind;
    } shots[] = {{"resultados_numeros", dkNumeric}, {"resultados_barras", dkGraphic}};
    for (const auto& s : shots) {
        f.tree->SetDisplayKind(s.kind);
        // Each display kind is compared with its own stored picture.
        const TGoldenResult r = CompareWithGolden(f.tree->grab().toImage(), s.name, 24, 40);
        EXPECT_TRUE(r.Ok) << r.Message;
    }
}

TEST(ResultadosTree, EmblemsCoverTheColumnList) {
    TestApp();
    const TOvdaImageList& emblems = TOvdaImageList::Emblems();
    // The emblem images are built into the program, so this holds even without sample data.
    ASSERT_GT(emblems.Count(), 40) << "the emblem strip is compiled in";
    EXPECT_EQ(emblems.Image(2).size(), QSize(32, 32));
    const fs::path data = VELAMAR_DATA_DIR;
    // The check against the real column list runs only when that resource file exists.
    if (!fs::exists(data / "resources" / "columnas.xml")) return;
    TOvdaColumnasList list;
    LoadColumnasListFromFile(list, (data / "resources" / "columnas.xml").string());
    for (int i = 0; i < list.ColumnCount(); ++i) {
        const TOvdaColumnasItem& c = list.GetOvdaColumnasByIndex(i);
        if (c.ImageIndex() < 0) continue;
        const QImage img = emblems.Image(c.ImageIndex());
        ASSERT_FALSE(img.isNull()) << c.Nombre();
        // A fully transparent centre pixel counts as an empty emblem.
        EXPECT_GT(qAlpha(img.pixel(16, 16)), 0) << c.Nombre() << ": an empty emblem";
    }
}

} // namespace
