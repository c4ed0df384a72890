// The results table at national scale (the file `quenara --national DIR`
// writes, NACIONAL2012.cds, about 170,000 polling stations; set
// VELAMAR_NATIONAL_DIR to that folder and VELAMAR_DATA_DIR to a data folder
// with resources/columnas.xml, by default the build's bin folder):
// - building every node of the tree against opening the results server over
//   the same rows;
// - painting one full screen (1600 x 900, bars and numbers) against plain
//   QPainter drawing of the same texts and rectangles.
// The first is a budget, not a peer: the tree makes a node for every group
// of every level (reading each group's keys), which should cost less than
// half of opening the server that computes the sums. Both report the number
// of groups of each level as their checksum: the tree from its nodes, the
// server from its rows' keys (counted after the timed runs). The second
// draws the same cells on both sides: the painter reads every visible cell's
// text and share from the model, the baseline has them read beforehand.
#include "BenchRatio.h"
#include "presentation/ResultadosVirtualTree.h"
#include "results/ColumnasFile.h"
#include "storage/SuperClientDataSet.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

struct TNational {
    TSuperClientDataSet source;
    TOvdaColumnasList list;
    TOvdaResultadosServer server;
    std::unique_ptr<TOvdaResultadosVirtualDrawTree> tree;
    bool ok = false;

    TNational() {
        const std::string dir = Env("VELAMAR_NATIONAL_DIR", "national");
        const std::string data = Env("VELAMAR_DATA_DIR", VELAMAR_BIN_DIR);
        try {
            source.LoadFromFile(dir + "/NACIONAL2012.cds");
            LoadColumnasListFromFile(list, data + "/resources/columnas.xml");
            list.CreateCandComSumItems();
            server.SetColumnasList(&list);
            server.SetSourceDataSet(&source);
            server.Open();
            tree = std::make_unique<TOvdaResultadosVirtualDrawTree>();
            tree->SetResultadosDataSource(&server);
            tree->SetRootDisplayLabel(QStringLiteral("Nación"));
            tree->SetActive(true);
            ok = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "national file not read (%s): run quenara --national DIR\n",
                         e.what());
        }
    }
};

TNational& National() {
    static TNational n;
    return n;
}

// The number of groups of each level, from the rows' keys in index order.
uint64_t GroupsPerLevel(TOvdaResultadosServer& server) {
    const int keys = server.GroupingColumnsCount();
    std::vector<TField*> fields;
    for (int k = 0; k < keys; ++k)
        fields.push_back(&server.GetGroupingField(k));
    std::vector<int64_t> groups(static_cast<size_t>(keys) + 1, 0), last(fields.size());
    bool first = true;
    for (server.First(); !server.Eof(); server.Next()) {
        size_t changed = 0;
        while (!first && changed < fields.size() && fields[changed]->AsInteger() == last[changed])
            ++changed;
        for (size_t l = first ? 0 : changed + 1; l < groups.size(); ++l)
            ++groups[l];
        for (size_t k = 0; k < fields.size(); ++k)
            last[k] = fields[k]->AsInteger();
        first = false;
    }
    TChecksum sum;
    for (int64_t g : groups)
        sum.Add(static_cast<uint64_t>(g));
    return sum.Value();
}

void BM_OpenResultsServer(benchmark::State& state) {
    TNational& n = National();
    if (!n.ok) return state.SkipWithError("no national file");
    uint64_t sum = 0;
    for (auto _ : state) {
        TOvdaResultadosServer server;
        server.SetColumnasList(&n.list);
        server.SetSourceDataSet(&n.source);
        server.Open();
        benchmark::DoNotOptimize(server.RecordCount());
        state.PauseTiming();
        sum = GroupsPerLevel(server);
        state.ResumeTiming();
    }
    ReportChecksum(__func__, "groups of each level", sum);
}

void BM_LoadFullTree(benchmark::State& state) {
    TNational& n = National();
    if (!n.ok) return state.SkipWithError("no national file");
    size_t nodes = 0, bytes = 0;
    std::vector<int64_t> perDepth;
    for (auto _ : state) {
        state.PauseTiming();
        n.tree->SetActive(true); // back to the root and the first level
        const size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        n.tree->LoadFullTree();
        state.PauseTiming();
        bytes = mallinfo2().uordblks - before;
        nodes = 0;
        perDepth.clear();
        std::function<void(TResultadosNode&, size_t)> count = [&](TResultadosNode& x,
                                                                  size_t depth) {
            ++nodes;
            perDepth.resize(std::max(perDepth.size(), depth + 1));
            ++perDepth[depth];
            for (int i = 0; i < x.Count(); ++i)
                count(x.Child(i), depth + 1);
        };
        count(*n.tree->StateRootNode(), 0);
        state.ResumeTiming();
    }
    TChecksum sum;
    for (int64_t g : perDepth)
        sum.Add(static_cast<uint64_t>(g));
    ReportChecksum(__func__, "groups of each level", sum.Value());
    state.counters["nodes"] = double(nodes);
    state.counters["bytes_per_node"] = nodes ? double(bytes) / double(nodes) : 0;
}

// The first screen: root, districts and the first district's municipalities open.
TOvdaResultadosVirtualDrawTree& Screen() {
    TNational& n = National();
    static bool ready = false;
    if (!ready) {
        n.tree->SetActive(true);
        n.tree->SetDisplayKind(dkGraphic);
        n.tree->resize(1600, 900);
        n.tree->SetExpanded(n.tree->StateRootNode(), true);
        n.tree->SetExpanded(&n.tree->StateRootNode()->Child(0), true);
        ready = true;
    }
    return *n.tree;
}

void BM_PaintScreen(benchmark::State& state) {
    if (!National().ok) return state.SkipWithError("no national file");
    TOvdaResultadosVirtualDrawTree& tree = Screen();
    QImage image(tree.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        tree.viewport()->render(&p);
    }
}

// The same texts and rectangles, computed beforehand, drawn with QPainter.
void BM_PlainQPainterTexts(benchmark::State& state) {
    if (!National().ok) return state.SkipWithError("no national file");
    TOvdaResultadosVirtualDrawTree& tree = Screen();
    TOvdaResultadosModel& m = tree.Model();
    struct TCell {
        QRect rect, bar;
        QColor fill;
        QString text;
    };
    struct TRow {
        QFont font;
        std::vector<TCell> cells;
    };
    std::vector<TRow> rows;
    TResultadosCellPainter fonts(&m);
    fonts.SetFont(tree.font());
    for (QModelIndex i = tree.indexAt(QPoint(1, 1)); i.isValid(); i = tree.indexBelow(i)) {
        const QRect r0 = tree.visualRect(i);
        if (r0.top() > tree.viewport()->height()) break;
        TResultadosNode* node = m.NodeOf(i);
        TRow row{fonts.FontForCellHeight(r0.height() - node->Depth - 2, node->Expanded()), {}};
        for (int c = 0; c < m.ColumnCount(); ++c) {
            const QModelIndex ci = m.index(i.row(), c, i.parent());
            const QRect r = tree.visualRect(ci);
            if (r.isEmpty() || r.left() > tree.viewport()->width()) continue;
            TCell cell{r, {}, {}, m.data(ci).toString()};
            const TOvdaColumnasItem* d = m.Column(c).Descriptor;
            if (d && d->CanGraph()) {
                m.JumpToSourceRecord(node);
                const double s = std::clamp(m.ResultadosDataSource()->GetColumnRelativeValue(
                                                *m.Column(c).Descriptor, node->Depth),
                                            0.0, 1.0);
                cell.bar =
                    QRect(r.left() + 2, r.top() + 2, int(s * (r.width() - 4)), r.height() - 4);
                cell.fill = Blend(Qt::white, ColorFromBGR(d->Color()), int(s * 100));
            }
            row.cells.push_back(cell);
        }
        rows.push_back(row);
    }
    QImage image(tree.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::white);
        for (const TRow& row : rows) {
            p.setFont(row.font);
            for (const TCell& c : row.cells) {
                if (!c.bar.isEmpty()) p.fillRect(c.bar, c.fill);
                p.drawText(c.rect, Qt::AlignRight | Qt::AlignVCenter, c.text);
            }
        }
    }
}

} // namespace

BENCHMARK(BM_OpenResultsServer)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LoadFullTree)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PaintScreen)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_PlainQPainterTexts)->Unit(benchmark::kMillisecond)->MinTime(1);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return RunWithRatios(argc, argv,
                         {{"BM_LoadFullTree", "BM_OpenResultsServer", 0.5},
                          {"BM_PaintScreen", "BM_PlainQPainterTexts", 2.0}});
}
