/*
 * Adds a plan chooser to the results window's tool bar. Choosing index 0 restores the election's
 * own plan; any other index re-aggregates the election into that plan. Either way the table's
 * dataset, the map's layer plan, the title and the header are swapped. Before the swap, the tree's
 * expanded rows and current row are saved as paths of level keys from the state root down, then
 * found again among the new rows by those keys. The shown TReagregado is kept while it is shown,
 * and an event filter on the tree's viewport turns its estimate flags into tool tips.
 */
#include "app/VelaPlanoDistrital.h"

#include "app/InfoTableForm.h"
#include "datamodule/VelaPlanos.h"
#include "presentation/HistoryChart.h"
#include "presentation/ResultadosVirtualTree.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolBar>
#include <QToolTip>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// A row of the table by the numbers of its levels, from the state down: what
// names the same place in the rows of another plan.
using TKeyPath = std::vector<int64_t>;

// Moves the data source to the row's record, then reads the field of the row's level; 0 when that
// level has no field. The data source's current record changes as a side effect.
int64_t NodeKey(TOvdaResultadosVirtualDrawTree& tree, const TResultadosNode* n) {
    const TField* f = tree.ResultadosDataSource()->FieldBySourceLevel(tree.GetNodeSourceLevel(n));
    if (!f) return 0;
    tree.JumpToSourceRecord(n);
    return f->AsInteger();
}

TKeyPath PathOf(TOvdaResultadosVirtualDrawTree& tree, const TResultadosNode* n) {
    TKeyPath path;
    // The state root itself is left out, so its children have one-key paths.
    for (; n && n != tree.StateRootNode(); n = n->Parent)
        path.push_back(NodeKey(tree, n));
    std::reverse(path.begin(), path.end());
    return path;
}

TResultadosNode* NodeAt(TOvdaResultadosVirtualDrawTree& tree, const TKeyPath& path) {
    TResultadosNode* n = tree.StateRootNode();
    for (const int64_t key : path) {
        // A row whose key the new rows lack at any level gives nullptr, and that row is skipped on
        // restore.
        if (!n || !tree.InitDataNode(n)) return nullptr;
        TResultadosNode* next = nullptr;
        for (int i = 0; i < n->Count() && !next; ++i)
            if (NodeKey(tree, &n->Child(i)) == key) next = &n->Child(i);
        n = next;
    }
    return n;
}

struct TTreeState {
    std::vector<TKeyPath> Expanded; // parents before their children
    std::optional<TKeyPath> Current;
};

TTreeState SaveTreeState(TOvdaResultadosVirtualDrawTree& tree) {
    TTreeState state;
    // Without an active tree and data source the state is empty, and restoring it does nothing.
    if (!tree.Active() || !tree.ResultadosDataSource()) return state;
    std::vector<const TResultadosNode*> open;
    if (const TResultadosNode* root = tree.StateRootNode()) open.push_back(root);
    while (!open.empty()) {
        const TResultadosNode* n = open.back();
        open.pop_back();
        // A collapsed row's subtree is not walked, so rows open inside a closed parent are not
        // recorded.
        if (!n->Expanded()) continue;
        state.Expanded.push_back(PathOf(tree, n));
        for (int i = 0; i < n->Count(); ++i)
            open.push_back(&n->Child(i));
    }
    // Sorting by length puts every parent before its children, so on restore each parent is
    // expanded before its children are looked up.
    std::sort(state.Expanded.begin(), state.Expanded.end(),
              [](const TKeyPath& a, const TKeyPath& b) { return a.size() < b.size(); });
    if (const TResultadosNode* current = tree.Model().NodeOf(tree.currentIndex()))
        state.Current = PathOf(tree, current);
    return state;
}

void RestoreTreeState(TOvdaResultadosVirtualDrawTree& tree, const TTreeState& state) {
    if (!tree.Active() || !tree.ResultadosDataSource()) return;
    for (const TKeyPath& path : state.Expanded)
        if (TResultadosNode* n = NodeAt(tree, path)) tree.SetExpanded(n, true);
    if (!state.Current) return;
    if (TResultadosNode* n = NodeAt(tree, *state.Current)) {
        const QModelIndex index = tree.Model().IndexOf(n);
        tree.setCurrentIndex(index);
        tree.scrollTo(index);
    }
}

} // namespace

TPlanoDistritalChoice::TPlanoDistritalChoice(TInfoTableForm& form, QToolBar* bar)
    : QObject(&form), FForm(form), FData(form.DataModule()), FCombo(new QComboBox(bar)) {
    FCombo->setObjectName(QStringLiteral("cbxPlanoDistrital"));
    FCombo->setToolTip(QStringLiteral("Los distritos en que se muestra la elección: los de su "
                                      "plano, o los de otro plano de su tipo, calculados por "
                                      "secciones o por municipios completos."));
    bar->addSeparator();
    bar->addWidget(new QLabel(QStringLiteral(" Plano distrital "), bar));
    bar->addWidget(FCombo);
    // Every index change goes through Apply. Reset and the failure path block signals, so
    // refilling or rolling back the list applies nothing.
    connect(FCombo, &QComboBox::currentIndexChanged, this, &TPlanoDistritalChoice::Apply);
}

TPlanoDistritalChoice::~TPlanoDistritalChoice() {
    // Another window of the election opens in its own plan. The window's map
    // went before its parts: the other plans' layer clones go now.
    if (!FReagregado) return;
    // An empty plan puts the layers back to the election's own before the other plan's shape
    // clones are released.
    FData.SetLayerPlan(FKey, {});
    FData.ReleaseOtherPlanShapes(FKey);
}

void TPlanoDistritalChoice::Reset(int key, const QString& caption) {
    FCaption = caption;
    // The table exists by now: its tool tips tell why a row is an estimate.
    QWidget* viewport = FForm.Ui().ResDataTree->viewport();
    // Removing first leaves this filter on the viewport once, however often Reset runs.
    viewport->removeEventFilter(this);
    viewport->installEventFilter(this);
    // The same election again: the list stands as it is.
    if (key == FKey && FCombo->count() > 0) return;
    FKey = key;
    const QSignalBlocker block(FCombo);
    FCombo->clear();
    // Apply treats index 0 as the election's own plan, so the order of this list matters.
    for (const std::string& plan : PlanosDeEleccion(FForm.DataModule(), key))
        FCombo->addItem(QString::fromStdString(plan));
    // With only the own plan there is nothing to switch to.
    FCombo->setEnabled(FCombo->count() > 1);
}

void TPlanoDistritalChoice::Select(const QString& plan) {
    const int i = FCombo->findText(plan);
    // An unknown name leaves the choice unchanged.
    if (i >= 0) FCombo->setCurrentIndex(i);
}

void TPlanoDistritalChoice::Reactivate() {
    if (FReagregado) UsarNombresDePlano(FData, *FReagregado);
}

void TPlanoDistritalChoice::Apply(int index) {
    // FKey is -1 before any Reset, and a cleared list reports -1.
    if (index < 0 || FKey < 0) return;
    TVelaDataMod& dm = FData;
    const std::string plan = FCombo->itemText(index).toStdString();
    std::unique_ptr<TReagregado> r;
    if (index > 0) {
        try {
            r = std::make_unique<TReagregado>(ReagregarEleccion(dm, FKey, plan));
        } catch (...) {
            // The window goes on showing what it showed, and the list says so.
            const QSignalBlocker block(FCombo);
            // The list returns to what is still shown, either the kept plan's entry or 0, without
            // re-entering Apply. The exception then goes on to the caller.
            FCombo->setCurrentIndex(
                FReagregado ? FCombo->findText(QString::fromStdString(FReagregado->Plano)) : 0);
            throw;
        }
    }
    TOvdaResultadosVirtualDrawTree& tree = *FForm.Ui().ResDataTree;
    // Saved while the old rows still exist, before the dataset changes.
    const TTreeState state = SaveTreeState(tree);
    // What the window shows now stays alive until the window lets go of it.
    const std::unique_ptr<TReagregado> shown = std::move(FReagregado);
    QString method;
    if (r) {
        method = QString::fromStdString(r->Nota());
        // The layers carry the method note; the district and section columns take that plan's
        // names.
        dm.SetLayerPlan(FKey, CapasDePlano(plan), r->Nota());
        UsarNombresDePlano(dm, *r);
    } else {
        dm.SetLayerPlan(FKey, {});
        // In the own plan, the layers go back to default and the election's own results become
        // active again.
        dm.SetActiveResultsKey(FKey);
    }
    FForm.ShowDataSetInPlace(r ? r->Datos.get() : dm.GetClientDataSet(dm.GetNombreTabla(FKey)));
    const QString header = QString::fromStdString(dm.GetHeader(FKey, SResultsWindowMask));
    // For caption C and note N the title reads "C. N" and the label shows header H over N. In the
    // own plan they show C and H alone.
    FForm.setWindowTitle(method.isEmpty() ? FCaption : FCaption + QStringLiteral(". ") + method);
    FForm.Ui().sLblFXTitulo->setText(method.isEmpty() ? header
                                                      : header + QStringLiteral("\n") + method);
    FForm.Ui().sLblFXTitulo->setToolTip(method);
    RestoreTreeState(tree, state);
    // Assigned only after the table shows r's data; the previous one, held in shown, is freed when
    // Apply returns.
    FReagregado = std::move(r);
}

QString TPlanoDistritalChoice::EstimadoHint(const QModelIndex& index) const {
    // Only column 0 of a re-aggregated table gets hints.
    if (!FReagregado || !index.isValid() || index.column() != 0) return {};
    TOvdaResultadosVirtualDrawTree& tree = *FForm.Ui().ResDataTree;
    const TResultadosNode* n = tree.Model().NodeOf(index);
    if (!n || !tree.ResultadosDataSource()) return {};
    const TSourceLevel level = tree.GetNodeSourceLevel(n);
    // NodeKey moves the data source's record; the key is narrowed to int for Estimado.
    if (!FReagregado->Estimado(level, static_cast<int>(NodeKey(tree, n)))) return {};
    if (level == slSeccional)
        return QStringLiteral("Estimado: la sección se formó al dividirse una sección anterior; "
                              "sus votos son la parte de aquella que le toca por sus electores.");
    return QStringLiteral("Estimado: incluye partes de secciones divididas; los votos de cada "
                          "una se repartieron entre sus partes por sus electores.");
}

bool TPlanoDistritalChoice::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        TOvdaResultadosVirtualDrawTree& tree = *FForm.Ui().ResDataTree;
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString hint = EstimadoHint(tree.indexAt(help->pos()));
        // With no hint the event passes on, so the tree's own tool tip still appears.
        if (!hint.isEmpty()) {
            QToolTip::showText(help->globalPos(), hint, tree.viewport());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
