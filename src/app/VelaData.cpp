/*
 * Builds the results window: one election shown as a tree table over ResServer, a map tab run by
 * an optional map frame from FMapFactory, and a chart tab for one element's bars or its history
 * across elections. InitializeMe is the entry point. It binds the data set to ResServer and the
 * tree, sets the titles and the warning strip, attaches the special-stations companion and starts
 * an idle walk that prepares the tree's nodes in short slices. Idle handlers sit on a process-wide
 * stack keyed by owner, and a zero-interval timer runs the newest. The tab shown and the focused
 * row decide which tool bars show and which actions are enabled. Search builds its index lazily
 * from ResServer's records and reaches a row by descending the tree.
 */
#include "app/VelaData.h"

#include "app/VelaHistoryPanel.h"
#include "app/VelaMain.h"
#include "app/VelaPictures.h"
#include "datamodule/VelaDataModule.h"
#include "datamodule/VelaProduct.h"
#include "presentation/BarChart.h"
#include "presentation/HistoryChart.h"
#include "presentation/PageLayout.h"
#include "presentation/PictureExport.h"
#include "presentation/ResultadosPrint.h"
#include "presentation/ResultadosVirtualTree.h"
#include "presentation/VelaPrintPrev.h"
#include "storage/ScopeGuard.h"

#include <QAction>
#include <QCompleter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QShortcut>
#include <QSplitter>
#include <QStringListModel>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

// ---------------------------------------------------------------------------
// The idle handler. Handlers are kept in the order they were installed: the
// newest runs, and removing one gives the turn back to the one it replaced.
// Removing a handler that is not the newest (two windows whose walks end out
// of order) leaves the newer one running instead of reinstalling a stale one.

namespace {

// Owner is what RemoveIdle matches on: the window for a walk, nullptr for a handler set through
// SetHandler.
struct TIdleEntry {
    const void* Owner;
    ApplicationIdle::THandler Handler;
};

// Function-local static, so the stack exists before any handler is installed, whatever the order
// of start-up.
std::vector<TIdleEntry>& IdleStack() {
    static std::vector<TIdleEntry> stack;
    return stack;
}

void RemoveIdle(const void* owner);

// Made once, on first use, as a child of the application object, so an application must exist by
// then. Each zero-interval timeout runs only the handler on top of the stack.
QTimer& IdlePump() {
    static QTimer* timer = [] {
        auto* t = new QTimer(QCoreApplication::instance());
        t->setInterval(0);
        QObject::connect(t, &QTimer::timeout, [] {
            if (IdleStack().empty()) return;
            // A copy: the handler may remove itself while it runs.
            const TIdleEntry e = IdleStack().back();
            // A handler that fails would fail again on every turn: it goes,
            // and its failure travels on to the application's guard.
            auto drop = ScopeFail([&e] { RemoveIdle(e.Owner); });
            // The timer keeps firing whatever the handler leaves in done; it stops only when
            // RemoveIdle empties the stack or SetHandler is given an empty handler.
            bool done = true;
            if (e.Handler) e.Handler(done);
        });
        return t;
    }();
    return *timer;
}

// A new handler goes on top and is the one that runs from the next turn.
void InstallIdle(const void* owner, ApplicationIdle::THandler handler) {
    IdleStack().push_back({owner, std::move(handler)});
    IdlePump().start();
}

// Every entry of the owner goes, wherever it sits: with [A, B, C], removing B leaves [A, C] and C
// keeps running.
void RemoveIdle(const void* owner) {
    auto& s = IdleStack();
    s.erase(std::remove_if(s.begin(), s.end(),
                           [owner](const TIdleEntry& e) { return e.Owner == owner; }),
            s.end());
    if (s.empty()) IdlePump().stop();
}

// The record filter CloneResServer loads, so the clone holds only the special polling stations.
const char* const SSpecialStationsFilter = "(CVECASILLA >= 256) AND (CVECASILLA < 320)";

QString Html(const char* text) {
    return QString::fromUtf8(text);
}

// A tool button showing its own caption that runs and mirrors an action.
QToolButton* BindButton(QToolBar* bar, QAction* action, const char* caption, const char* hint,
                        const char* name) {
    // The button shows its own caption and hint, not the action's text, so several buttons can run
    // one action under different words.
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromUtf8(caption));
    b->setToolTip(Html(hint));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    // With no action the button only carries a caption and a tooltip; Opciones gets its menu
    // afterwards.
    if (action) {
        b->setCheckable(action->isCheckable());
        // A click triggers the action only while it is enabled. The action's changed signal then
        // sets the button's enabled and checked state, so a checkable button always shows the
        // action's own check.
        QObject::connect(b, &QToolButton::clicked, action, [action] {
            if (action->isEnabled()) action->trigger();
        });
        auto sync = [b, action] {
            b->setEnabled(action->isEnabled());
            b->setChecked(action->isChecked());
        };
        QObject::connect(action, &QAction::changed, b, sync);
        // Run once now so the button starts with the action's current state.
        sync();
    }
    bar->addWidget(b);
    return b;
}

// Text-only bars, fixed in the top panel: they can be neither moved nor floated.
QToolBar* MakeToolBar(QWidget* parent, const char* name) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->setMovable(false);
    bar->setFloatable(false);
    return bar;
}

// "Text|pattern|Text|pattern" as a file dialog's filter list.
QString DialogFilter(const QString& pairs) {
    const QStringList parts = pairs.split(u'|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << (parts[i].contains(u'(') ? parts[i] : parts[i] + " (" + parts[i + 1] + ")");
    return out.join(QStringLiteral(";;"));
}

} // namespace

namespace ApplicationIdle {
// The newest handler, or a static empty one when none is installed. The reference lasts only until
// the stack next changes.
const THandler& Handler() {
    static const THandler none;
    return IdleStack().empty() ? none : IdleStack().back().Handler;
}
// Replaces the whole stack, walks' entries included; the new handler has no owner, so only another
// SetHandler removes it.
void SetHandler(THandler handler) {
    IdleStack().clear();
    if (handler)
        InstallIdle(nullptr, std::move(handler));
    else
        IdlePump().stop();
}
} // namespace ApplicationIdle

// ---------------------------------------------------------------------------

TInfoTableForm::TInfoTableForm(TVelaDataMod& dataModule, QWidget* parent,
                               TVelaMapaFactory mapFactory)
    : QWidget(parent), FData(dataModule), FMapFactory(std::move(mapFactory)) {
    setObjectName(QStringLiteral("InfoTableForm"));
    setWindowTitle(QStringLiteral("Resultados"));
    resize(1340, 560);
    // The server reads the column definitions the data module keeps for every results window.
    ResServer.SetColumnasList(&FData.colListGlobalDefs);

    // Actions.
    auto act = [this](const char* caption, const char* name) {
        auto* a = new QAction(QString::fromUtf8(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    actBarMode = act("Barras", "actBarMode");
    actBarMode->setCheckable(true);
    actExpand = act("Expandir", "actExpand");
    actMostrarMapa = act("Localizar", "actMostrarMapa");
    actHistorico = act("Histórico", "actHistorico");
    actFiltrar = act("Filtrar", "actFiltrar");
    actFiltrar->setCheckable(true);
    actPrint = act("&Imprimir", "actPrint");
    actSaveAs = act("Guardar", "actSaveAs");
    actSaveAs->setToolTip(QStringLiteral("Guardar como"));
    actPrimerLugar = act("Primer lugar", "actPrimerLugar");
    actPrimerLugar->setData(1);
    actSegundoLugar = act("Segundo lugar", "actSegundoLugar");
    actSegundoLugar->setData(2);
    actTercerLugar = act("Tercer lugar", "actTercerLugar");
    actTercerLugar->setData(3);
    actParticipacion = act("Participación", "actParticipacion");
    actFuerzaElectoral = act(" Fuerza Electoral ", "actFuerzaElectoral");
    actMargen = act("Margen", "actMargen");
    actCambio = act("Cambio", "actCambio");
    actZoomOut = act("Encajar", "actZoomOut");

    connect(actBarMode, &QAction::triggered, this, [this] { actBarModeExecute(); });
    connect(actExpand, &QAction::triggered, this, [this] { actExpandExecute(); });
    connect(actMostrarMapa, &QAction::triggered, this, [this] { Mostrarenelplano1Click(); });
    connect(actHistorico, &QAction::triggered, this, [this] { Mostrarhistrico1Click(); });
    connect(actFiltrar, &QAction::triggered, this, [this] { actFiltrarExecute(); });
    connect(actPrint, &QAction::triggered, this, [this] { actPrintExecute(); });
    connect(actSaveAs, &QAction::triggered, this, [this] { actSaveAsExecute(); });
    // --- map forwarding point: the place maps are the map frame's.
    connect(actPrimerLugar, &QAction::triggered, this, [this] {
        if (FMapa) FMapa->ActPrimerLugar();
    });
    // The Primer lugar action has its own map call. The others send these tags to SetMapTypeByTag:
    // Segundo lugar 1, Tercer lugar 2, Fuerza Electoral 3, Participación 4, Margen 5, Cambio 6.
    // The tag is copied into each lambda because a structured binding cannot be captured directly
    // before C++20.
    for (const auto& [a, tag] : {std::pair{actSegundoLugar, 1}, std::pair{actTercerLugar, 2},
                                 std::pair{actFuerzaElectoral, 3}, std::pair{actParticipacion, 4},
                                 std::pair{actMargen, 5}, std::pair{actCambio, 6}})
        connect(a, &QAction::triggered, this, [this, tag = tag] {
            if (FMapa) FMapa->SetMapTypeByTag(tag);
        });
    connect(actZoomOut, &QAction::triggered, this, [this] {
        if (FMapa) FMapa->ZoomOut();
    });

    // Top panel: the title with the search field at its right, and under
    // them the tool bars of the tab shown, each with the whole width.
    sPanel1 = new QWidget(this);
    // Its three fixed tool bars all sit in one row; UpdateToolBars shows only those of the current
    // tab.
    sPanel1->setObjectName(QStringLiteral("sPanel1"));
    auto* panel = new QVBoxLayout(sPanel1);
    panel->setContentsMargins(6, 4, 4, 0);
    panel->setSpacing(2);
    auto* heading = new QHBoxLayout;
    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    panel->addLayout(heading);
    panel->addLayout(top);
    stbMainMenu = MakeToolBar(sPanel1, "stbMainMenu");
    stbTabla = MakeToolBar(sPanel1, "stbTabla");
    stbHistorico = MakeToolBar(sPanel1, "stbHistorico");
    ToolButton4 = BindButton(stbMainMenu, actSaveAs, " Exportar ",
                             "<b><font size=\"+1\">Exportar</font></b><br>\r\nExporta la "
                             "información, tal y como se ve en pantalla<br/>\r\na un archivo en "
                             "disco.",
                             "ToolButton4");
    btnPrint = BindButton(stbMainMenu, actPrint, " &Imprimir ",
                          "<b><font size=\"+1\">Imprimir</font></b><br>\r\nImprime la tabla de "
                          "resultados o<br>\r\nel plano, según se esté mostrando.",
                          "btnPrint");
    btnBarras = BindButton(
        stbTabla, actBarMode, " Porcentajes ",
        "<b><font size=\"+1\">Porcentajes</font></b><br>\r\nEn la tabla, alterna entre la vista "
        "numérica (que<br>\r\nmuestra los resultados numéricos) y la vista de<br>\r\nbarras (que "
        "muestra los resultados en forma<br>\r\nporcentual).",
        "btnBarras");
    ToolButton2 = BindButton(
        stbTabla, actExpand, " Expandir/Contraer",
        "<b><font size=\"+1\">Expandir / Contraer</font></b><br>\r\nEn la tabla, expande o "
        "contrae <b><i>el nodo seleccionado</i></b>,<br>\r\nasí como sus subnodos. Si desea "
        "abrir solamente uno<br>\r\nde los nodos, haga click en el signo [+] que "
        "aparece<br>\r\na la derecha del mismo.",
        "ToolButton2");
    btnLocalizarMapa = BindButton(stbTabla, actMostrarMapa, " Localizar ",
                                  "<b><font size=\"+1\">Localizar</font></b><br>\r\nLocaliza en "
                                  "la cartografìa el elemento seleccionado<br/>\r\nactualmente "
                                  "en la tabla.",
                                  "btnLocalizarMapa");
    btnFiltrar = BindButton(stbTabla, actFiltrar, " Filtrar ",
                            "<b><font size=\"+1\">Filtrar</font></b><br>\r\nActiva un filtro que "
                            "permite seleccionar qué entidades<br/>\r\ngeográficas se mostrarán "
                            "en la cartografía.",
                            "btnFiltrar");
    btnHistorico = BindButton(stbTabla, actHistorico, " Graficar ",
                              "<b><font size=\"+1\">Graficar</font></b><br>\r\nMuestra la "
                              "gràfica detallando el elemento seleccionado<br/>\r\nactualmente "
                              "en la tabla.",
                              "btnHistorico");
    // No action: this button only opens the chart's options menu.
    btnFilter = BindButton(stbHistorico, nullptr, " Opciones ",
                           "<b><font size=\"+1\">Opciones</font></b><br>\r\nPermite cambiar la "
                           "forma en que la<br/>\r\ninformación es mostrada",
                           "btnFilter");

    // Chart options: each item starts checked and checks itself when clicked.
    pmFilter = new QMenu(this);
    // Each option calls its handler through a member-function pointer, and each handler reads its
    // item's check.
    auto option = [this](const char* caption, const char* name, void (TInfoTableForm::*fn)()) {
        QAction* a = pmFilter->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setChecked(true);
        connect(a, &QAction::triggered, this, [this, fn] { (this->*fn)(); });
        return a;
    };
    Mostraren3D1 = option("Mostrar en 3D", "Mostraren3D1", &TInfoTableForm::Mostraren3D1Click);
    mniMostrarlneasdereferencia1 =
        option("Mostrar líneas de referencia", "mniMostrarlneasdereferencia1",
               &TInfoTableForm::mniMostrarlneasdereferencia1Click);
    mniMostrarejedeporcentaje1 = option("Mostrar escala", "mniMostrarejedeporcentaje1",
                                        &TInfoTableForm::mniMostrarejedeporcentaje1Click);
    btnFilter->setMenu(pmFilter);
    // InstantPopup: a click opens the menu straight away.
    btnFilter->setPopupMode(QToolButton::InstantPopup);

    top->addWidget(stbMainMenu);
    top->addWidget(stbTabla);
    top->addWidget(stbHistorico);
    // The stretch after the bars keeps them packed to the left; the map's bar is inserted after
    // stbHistorico further down, still before the stretch.
    top->addStretch(1);
    sLblFXTitulo = new QLabel(QStringLiteral("Resultados"), sPanel1);
    sLblFXTitulo->setObjectName(QStringLiteral("sLblFXTitulo"));
    sLblFXTitulo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A long title wraps rather than being cut.
    sLblFXTitulo->setWordWrap(true);
    QFont titleFont(QStringLiteral("DejaVu Sans"));
    titleFont.setPixelSize(16);
    titleFont.setItalic(true);
    sLblFXTitulo->setFont(titleFont);
    sLblFXTitulo->setStyleSheet(QStringLiteral("color: black"));
    heading->addWidget(sLblFXTitulo, 1);
    // The search field goes at the title's right in the heading row.
    CreateSearchField(heading);

    // The three result tabs.
    sPgCtlResultados = new QTabWidget(this);
    // Only the first tab gets a tooltip.
    sPgCtlResultados->setObjectName(QStringLiteral("sPgCtlResultados"));
    sTabShNumerico = new QWidget;
    sTabShCartografia = new QWidget;
    sTabShHistorico = new QWidget;
    sPgCtlResultados->addTab(sTabShNumerico, QStringLiteral("  Tabla  "));
    sPgCtlResultados->addTab(sTabShCartografia, QStringLiteral("  Cartografía  "));
    sPgCtlResultados->addTab(sTabShHistorico, QStringLiteral("Gráfica"));
    sPgCtlResultados->setTabToolTip(
        0, Html("<b><font size=\"+1\">Vista tabular</font></b><br>\r\nMuestra los resultados "
                "numéricos<br>\r\ndentro de una tabla."));

    // Table tab.
    auto* tableLayout = new QVBoxLayout(sTabShNumerico);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    ResDataTree = new TOvdaResultadosVirtualDrawTree(sTabShNumerico);
    ResDataTree->setObjectName(QStringLiteral("ResDataTree"));
    // The filter sees the viewport's paints, setting FTablePainted that the idle walk waits on.
    ResDataTree->viewport()->installEventFilter(this);
    ResDataTree->SetResultadosDataSource(&ResServer);
    ResDataTree->SetRootDisplayLabel(QStringLiteral("Quenara"));
    // Check boxes on the rows: toggling one reports dataChanged with the check-state role, handled
    // below.
    ResDataTree->SetCheckSupport(true);
    ResDataTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    ResDataTree->header()->setMinimumHeight(64);
    {
        // The table's printing is set here once: logo at the left, an 11-pixel body and a 21-pixel
        // bold italic heading.
        TPrintInfo& info = ResDataTree->PrintInfo();
        info.SetLogoAlign(laLeft);
        info.SetPrintLogo(PrintLogoPicture());
        QFont body(QStringLiteral("Liberation Sans"));
        body.setPixelSize(11);
        QFont head(QStringLiteral("Liberation Sans"));
        head.setPixelSize(21);
        head.setBold(true);
        head.setItalic(true);
        info.SetPrintBodyFont(body);
        info.SetPrintHeadFont(head);
    }
    tableLayout->addWidget(ResDataTree, 1);
    slfxComentarios = new QLabel(sTabShNumerico);
    slfxComentarios->setObjectName(QStringLiteral("slfxComentarios"));
    slfxComentarios->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont commentFont = slfxComentarios->font();
    commentFont.setBold(true);
    commentFont.setItalic(true);
    slfxComentarios->setFont(commentFont);
    tableLayout->addWidget(slfxComentarios);

    // Map tab: the host the map frame lives in. The frame works on the
    // server and the table, so it is made once the table is.
    auto* mapLayout = new QVBoxLayout(sTabShCartografia);
    mapLayout->setContentsMargins(0, 0, 0, 0);
    FMapHost = new QWidget(sTabShCartografia);
    FMapHost->setObjectName(QStringLiteral("FMapHost"));
    FMapHostLayout = new QVBoxLayout(FMapHost);
    FMapHostLayout->setContentsMargins(0, 0, 0, 0);
    mapLayout->addWidget(FMapHost);
    // The factory may be empty or make no frame; every later use of FMapa tests it first.
    if (FMapFactory) FMapa = FMapFactory(*this);
    // --- map forwarding point: the map's widget, and its tool bar in the
    // top panel's row of tool bars.
    if (FMapa && FMapa->Widget()) FMapHostLayout->addWidget(FMapa->Widget());
    // The frame's own bar, or an empty one when there is none. Either is reparented to the top
    // panel and placed after stbHistorico, giving the order main, table, chart, map.
    QToolBar* mapBar = FMapa ? FMapa->CartografiaToolBar() : nullptr;
    stbCartografia = mapBar ? mapBar : MakeToolBar(sPanel1, "stbCartografia");
    stbCartografia->setParent(sPanel1);
    top->insertWidget(top->indexOf(stbHistorico) + 1, stbCartografia);

    // Chart tab.
    auto* chartLayout = new QVBoxLayout(sTabShHistorico);
    // CreateHistoryParts needs actHistorico and stbTabla, both made above, and takes chartHistoric
    // into its splitter.
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartHistoric = new TBarChart(sTabShHistorico);
    chartHistoric->setObjectName(QStringLiteral("chartHistoric"));
    CreateHistoryParts(chartLayout);

    // What the user must know about the opened file, over every tab; hidden
    // while there is nothing to say.
    FAviso = new QFrame(this);
    FAviso->setObjectName(QStringLiteral("FAviso"));
    FAviso->setStyleSheet(QStringLiteral(
        "#FAviso { background: #FFF4C2; border-top: 1px solid #C9A227; border-bottom: 1px "
        "solid #C9A227; } #FAviso QLabel { color: #4A3B00; }"));
    auto* avisoLayout = new QHBoxLayout(FAviso);
    avisoLayout->setContentsMargins(8, 3, 4, 3);
    slblAviso = new QLabel(FAviso);
    slblAviso->setObjectName(QStringLiteral("slblAviso"));
    slblAviso->setWordWrap(true);
    slblAviso->setTextInteractionFlags(Qt::TextSelectableByMouse);
    avisoLayout->addWidget(slblAviso, 1);
    auto* avisoClose = new QToolButton(FAviso);
    avisoClose->setObjectName(QStringLiteral("btnAvisoCerrar"));
    avisoClose->setText(QStringLiteral("×"));
    avisoClose->setToolTip(QStringLiteral("Ocultar el aviso"));
    avisoClose->setAutoRaise(true);
    connect(avisoClose, &QToolButton::clicked, FAviso, &QWidget::hide);
    avisoLayout->addWidget(avisoClose, 0, Qt::AlignTop);
    // Hidden until InitializeMe has a warning to show; the × button hides it again.
    FAviso->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(sPanel1);
    layout->addWidget(FAviso);
    layout->addWidget(sPgCtlResultados, 1);

    connect(sPgCtlResultados, &QTabWidget::currentChanged, this, [this] {
        UpdateToolBars();
        UpdateActions();
    });
    connect(ResDataTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { UpdateActions(); });
    // --- map forwarding point: checking a row links it to its shape.
    connect(&ResDataTree->Model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& tl, const QModelIndex& br, const QList<int>& roles) {
                // Only check-state changes reach the map. Every row in the range is taken from
                // tl's siblings, so it is under the same parent.
                if (!roles.contains(Qt::CheckStateRole)) return;
                for (int r = tl.row(); r <= br.row(); ++r)
                    ResDataTreeChecked(ResDataTree->Model().NodeOf(tl.siblingAtRow(r)));
            });

    // The starting state: table tab, tool bars and actions to match.
    UpdateToolBars();
    sPgCtlResultados->setCurrentWidget(sTabShNumerico);
    UpdateActions();
}

TInfoTableForm::~TInfoTableForm() {
    // The walk's idle handler is removed first: it runs on this window's tree and nodes.
    StopWalk();
    FMapa.reset();
    // The map frame goes and the companion is detached while ResServer still exists.
    FData.DetachCompanion(&ResServer);
    // The tree goes with the widgets, after the servers: let it forget them first.
    ResDataTree->SetActive(false);
    // ResServer is a member and is destroyed before the base class deletes the child widgets, the
    // tree among them, so the tree first stops pointing at it.
    ResDataTree->SetResultadosDataSource(nullptr);
}

// ---------------------------------------------------------------------------

void TInfoTableForm::InitializeMe(const std::string& TableName, const std::string& /*aIndexFields*/,
                                  int IdxKey, const QString& Capt) {
    TSuperClientDataSet* ds = FData.GetClientDataSet(TableName);
    setWindowTitle(Capt);
    // The index key must be set before the data set: SetActiveDataSet reads FIndexKey for the
    // group and the column order.
    SetIndexKey(IdxKey);
    SetActiveDataSet(ds);
    // A candidacy in common whose members are not all in the file sums less
    // than the table's heading suggests: say so where the results are read.
    const QString aviso =
        QString::fromStdString(TVelaDataMod::MissingMembersWarning(ResServer)).trimmed();
    // Read from ResServer, so only after the data set is active; an empty or blank warning keeps
    // the strip hidden.
    slblAviso->setText(aviso);
    FAviso->setVisible(!aviso.isEmpty());

    const QString header = QString::fromStdString(FData.GetHeader(-1, SResultsWindowMask));
    const QString comments = QString::fromStdString(FData.GetComentarios(-1));
    sLblFXTitulo->setText(header);
    TChartOptions& o = chartHistoric->Chart().Options();
    o.Title.Text = header;
    o.SubTitle.Text = ResDataTree->RootDisplayLabel();
    o.Foot.Text = comments;
    slfxComentarios->setText(comments + QStringLiteral("   "));
    // The state row is opened before the column is fitted, which measures the state's text and its
    // children's.
    if (TResultadosNode* root = ResDataTree->StateRootNode()) ResDataTree->SetExpanded(root, true);
    FitLevelColumn();

    // The special polling stations, for the turnout of the levels above them:
    // filtering the whole file for them is left out of the opening.
    FData.DetachCompanion(&ResServer);
    // Any companion and clone of a previous data set are dropped first. The companion is attached
    // only when the data has a polling-station field, and its callback builds the clone only on
    // first request.
    ResServer.SetTag(0);
    FCloneResServer.reset();
    FHasSpecialStations = ResServer.FieldBySourceLevel(slCasilla) != nullptr;
    if (FHasSpecialStations)
        FData.AttachCompanion(&ResServer, [this]() -> TClientDataSet* { return CloneResServer(); });

    // --- map forwarding point: layers and legend.
    if (FMapa) FMapa->SetupMapLayers(IdxKey);

    // The background walk, from the state row down.
    StopWalk();
    // The walk starts at the state row. FTablePainted is cleared so the first turns wait for the
    // table to paint, and the current handler is saved before this window's goes on top.
    FIdleNode = ResDataTree->StateRootNode();
    FTablePainted = false;
    if (FIdleNode) {
        FWalking = true;
        FWalkClock.start();
        FIdleEventSave = ApplicationIdle::Handler(); // put back when the walk ends
        InstallIdle(this, [this](bool& done) { ApplicationEventsIdle(done); });
    }
    UpdateActions();
}

TOvdaResultadosServer* TInfoTableForm::CloneResServer() {
    // Answers the clone once built, and null when there are no stations or the one try failed. The
    // flag is cleared before trying, so after a failure every later call answers null straight
    // away.
    if (!FHasSpecialStations || FCloneResServer) return FCloneResServer.get();
    FHasSpecialStations = false; // one try: a failure is not repeated on every read
    // Asked for from a paint or an idle turn, where an exception must not
    // escape: without it the turnout is the same, only not positioned.
    try {
        // The clone shares the column definitions and loads from ResServer itself.
        auto clone = std::make_unique<TOvdaResultadosServer>(); // freed if a step raises
        clone->SetColumnasList(ResServer.ColumnasList());
        // Filtered from the start: index and sums cover only those stations.
        clone->LoadDataset(&ResServer, SSpecialStationsFilter);
        FCloneResServer = std::move(clone);
    } catch (const std::exception&) {
        return nullptr;
    }
    // ResServer's tag carries the clone's address once the clone exists; InitializeMe resets it to
    // 0.
    ResServer.SetTag(reinterpret_cast<intptr_t>(FCloneResServer.get()));
    return FCloneResServer.get();
}

void TInfoTableForm::SelectAsActiveResults() {
    FData.SetActiveResultsKey(FIndexKey);
}

void TInfoTableForm::SetActiveDataSet(TSuperClientDataSet* v) {
    // The walk holds nodes of the current tree, so it stops before anything changes.
    StopWalk(); // the nodes it holds are about to go
    FActiveDataSet = v;
    // Tree and server go inactive before the source changes. With no data set both stay inactive
    // and the server has no source.
    ResDataTree->SetActive(false);
    ResServer.SetActive(false);
    if (!v) {
        ResServer.SetSourceDataSet(nullptr);
        return;
    }
    // The server is active before its group is set, and the tree comes back only after the server;
    // the column order is set last.
    ResServer.SetSourceDataSet(v);
    ResServer.SetActive(true);
    ResServer.SetResultadosGroup(FData.GetGrupo(FIndexKey));
    ResDataTree->SetActive(true);
    ResDataTree->SetFieldOrder(FData.GetOrden(FIndexKey));
    // First places, whatever the action's enabled state says right now.
    if (FMapa) FMapa->ActPrimerLugar();
}

void TInfoTableForm::SetIndexKey(int v) {
    FIndexKey = v;
    // -1 sets the key without locating a record.
    if (v != -1) FData.LocateTableIndexRecord(v);
}

TDisplayKind TInfoTableForm::TableInfoKind() const {
    return ResDataTree->DisplayKind();
}

void TInfoTableForm::SetTableInfoKind(TDisplayKind v) {
    ResDataTree->SetDisplayKind(v);
    // Keeps the action's check in step with the tree, also when the kind is set from outside.
    actBarMode->setChecked(v == dkGraphic);
}

TTabType TInfoTableForm::ResultTabIndex() const {
    QWidget* w = sPgCtlResultados->currentWidget();
    // The table tab is the answer for anything but the map or chart tab.
    return w == sTabShCartografia ? tbCartografia : w == sTabShHistorico ? tbGrafico : tbNumerico;
}

void TInfoTableForm::SetResultTabIndex(TTabType v) {
    sPgCtlResultados->setCurrentWidget(v == tbCartografia ? sTabShCartografia
                                       : v == tbGrafico   ? sTabShHistorico
                                                          : sTabShNumerico);
    UpdateToolBars();
    UpdateActions();
}

TVelamarMainForm* TInfoTableForm::ContainerForm() const {
    // The nearest main form among the ancestors, or nullptr when the window is not inside one.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* m = qobject_cast<TVelamarMainForm*>(w)) return m;
    return nullptr;
}

void TInfoTableForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // FormShow runs once, on the first show that finds a data set; a show before InitializeMe does
    // not use it up.
    if (!FShown && FActiveDataSet) {
        FShown = true;
        FormShow();
    }
}

bool TInfoTableForm::eventFilter(QObject* watched, QEvent* event) {
    // Any paint of the viewport counts: the walk's wait is over.
    if (event->type() == QEvent::Paint && watched == ResDataTree->viewport()) FTablePainted = true;
    return QWidget::eventFilter(watched, event);
}

void TInfoTableForm::FormShow() {
    const bool hasMap = FMapa && FMapa->HasLayers();
    // The map tab shows only when the frame has layers. The chart starts with the state's bars.
    sPgCtlResultados->setTabVisible(sPgCtlResultados->indexOf(sTabShCartografia), hasMap);
    sPgCtlResultados->setTabVisible(sPgCtlResultados->indexOf(sTabShHistorico), true);
    if (FActiveDataSet) ShowHistory(0, slEstatal);
}

// ---------------------------------------------------------------------------

void TInfoTableForm::UpdateToolBars() {
    const TTabType tab = ResultTabIndex();
    // The print button stays on every tab: the table prints too.
    btnPrint->setVisible(true);
    // The main bar shows on every tab; each other bar only on its own tab.
    stbMainMenu->setVisible(true);
    stbTabla->setVisible(tab == tbNumerico);
    stbHistorico->setVisible(tab == tbGrafico);
    stbCartografia->setVisible(tab == tbCartografia);
}

void TInfoTableForm::UpdateActions() {
    const bool table = ResultTabIndex() == tbNumerico;
    actBarMode->setEnabled(table);
    actExpand->setEnabled(table);
    // The level comes from the focused row while the tree is active. With no row or an inactive
    // tree it is slUndef, which disables Localizar and Histórico alike.
    TResultadosNode* node = ResDataTree->Model().NodeOf(ResDataTree->currentIndex());
    const TSourceLevel level =
        node && ResDataTree->Active() ? ResDataTree->GetNodeSourceLevel(node) : slUndef;
    // Localizar needs map layers and a district, municipality or section row; Histórico also
    // accepts the state row.
    actMostrarMapa->setEnabled(
        FMapa && FMapa->HasLayers() &&
        (level == slDistrital || level == slMunicipal || level == slSeccional));
    actHistorico->setEnabled(level == slEstatal || level == slDistrital || level == slMunicipal ||
                             level == slSeccional);
    const bool map = FMapa != nullptr;
    // The filter and map-type actions depend only on there being a map frame.
    actFiltrar->setEnabled(map);
    for (QAction* a : {actPrimerLugar, actSegundoLugar, actTercerLugar, actParticipacion,
                       actFuerzaElectoral, actMargen, actCambio, actZoomOut})
        a->setEnabled(map);
}

void TInfoTableForm::actBarModeExecute() {
    // Toggles between numbers and bars; the action's check follows through SetTableInfoKind.
    SetTableInfoKind(TableInfoKind() == dkNumeric ? dkGraphic : dkNumeric);
}

namespace {

void ExpandFully(TOvdaResultadosVirtualDrawTree& tree, TResultadosNode* node, bool expand) {
    // Expanding loads the children first, so the whole subtree exists before the recursion reaches
    // it; collapsing loads nothing.
    if (expand) tree.LoadAllChildren(node);
    // Children are set before their parent. A node without a parent, the hidden root, is never
    // expanded or collapsed itself.
    for (int i = 0; i < node->Count(); ++i)
        ExpandFully(tree, &node->Child(i), expand);
    if (node->Parent) tree.SetExpanded(node, expand);
}

} // namespace

void TInfoTableForm::actExpandExecute() {
    TResultadosNode* node = ResDataTree->Model().NodeOf(ResDataTree->currentIndex());
    if (!node) {
        // None focused: the hidden root, whose state is its only row's.
        TResultadosNode* state = ResDataTree->StateRootNode();
        // With no focused row the state row's expanded state decides: an open state row collapses
        // everything, a closed one expands it all.
        if (!state) return;
        node = state->Parent;
        ExpandFully(*ResDataTree, node, !state->Expanded());
        return;
    }
    ExpandFully(*ResDataTree, node, !node->Expanded());
}

void TInfoTableForm::Mostrarenelplano1Click() {
    // --- map forwarding point: locate the focused element.
    TResultadosNode* node = ResDataTree->Model().NodeOf(ResDataTree->currentIndex());
    // Needs both a map frame and a focused row; otherwise nothing happens.
    if (FMapa && node) FMapa->Localizar(node);
}

// The focused row's level and key (0 for the state), the server on its
// record; nullptr when no row has the focus.
TResultadosNode* TInfoTableForm::FocusedElement(TSourceLevel& level, int& key) {
    // JumpToSourceRecord moves ResServer to the row's record so the key field is read from it.
    // Levels that compare below slDistrital keep the key 0.
    TResultadosNode* node = ResDataTree->Model().NodeOf(ResDataTree->currentIndex());
    if (!node) return nullptr;
    level = ResServer.IntegerToSourceLevel(node->Depth);
    ResDataTree->JumpToSourceRecord(node);
    key = 0;
    if (level >= slDistrital)
        key = static_cast<int>(
            ResServer.FieldByName(TOvdaResultadosServer::GetFieldNameBySourceLevel(level))
                .AsInteger());
    return node;
}

void TInfoTableForm::Mostrarhistrico1Click() {
    TSourceLevel level = slUndef;
    int key = 0;
    const TResultadosNode* node = FocusedElement(level, key);
    if (!node) return;
    const int depth = node->Depth;
    // The row's own record, already current: a municipality split among
    // districts has one row per part, and a look-up by number finds the first.
    BuildHistoryChart(level);
    // The subtitle is the root label for the state row, and otherwise the text of the grouping
    // field one level up, read from the current record.
    chartHistoric->Chart().Options().SubTitle.Text =
        depth == 0 ? ResDataTree->RootDisplayLabel()
                   : QString::fromStdString(ResServer.GetGroupingField(depth - 1).DisplayText());
    chartHistoric->Refresh();
    SetResultTabIndex(tbGrafico);
}

void TInfoTableForm::sbtnGoHistoryClick(int key, TSourceLevel level) {
    ShowHistory(key, level);
    // A level with no field in the data gets the root label as subtitle.
    const TField* field = ResServer.FieldBySourceLevel(level);
    chartHistoric->Chart().Options().SubTitle.Text =
        field ? QString::fromStdString(field->DisplayText()) : ResDataTree->RootDisplayLabel();
    chartHistoric->Refresh();
    SetResultTabIndex(tbGrafico);
}

void TInfoTableForm::ShowHistory(int key, TSourceLevel level) {
    // Moves ResServer to the element by key and level, then draws that level's bars.
    PositionOnElement(ResServer, key, level);
    BuildHistoryChart(level);
}

void TInfoTableForm::BuildHistoryChart(TSourceLevel level) {
    // Any element history is left first, restoring the bars' look. After the series are built, the
    // three menu options are applied to the chart again.
    LeaveElementHistory();
    BuildHistorySeries(chartHistoric->Chart(), ResServer, level,
                       QString::fromStdString(FData.GetHeader(-1, SResultsWindowMask)),
                       ResDataTree->RootDisplayLabel(),
                       QString::fromStdString(FData.GetComentarios(-1)));
    TChartOptions& o = chartHistoric->Chart().Options();
    o.View3D = Mostraren3D1->isChecked();
    o.LeftAxisGrid = mniMostrarlneasdereferencia1->isChecked();
    o.LeftAxisVisible = mniMostrarejedeporcentaje1->isChecked();
    chartHistoric->Refresh();
}

// ---------------------------------------------------------------------------
// The history of an element across elections.

void TInfoTableForm::CreateHistoryParts(QVBoxLayout* chartLayout) {
    actHistoria = new QAction(QStringLiteral("Historia"), this);
    actHistoria->setObjectName(QStringLiteral("actHistoria"));
    connect(actHistoria, &QAction::triggered, this, [this] { actHistoriaExecute(); });
    // The same elements as "Graficar": the state, districts, municipalities, sections.
    connect(actHistorico, &QAction::changed, actHistoria,
            [this] { actHistoria->setEnabled(actHistorico->isEnabled()); });
    // actHistoria follows actHistorico's enabled state through changed; set once now for the state
    // it has at creation.
    actHistoria->setEnabled(actHistorico->isEnabled());
    btnHistoria = BindButton(stbTabla, actHistoria, " Historia ",
                             "<b><font size=\"+1\">Historia</font></b><br>\r\nMuestra cómo "
                             "votó el elemento seleccionado<br/>\r\nen todas las elecciones de "
                             "un tipo.",
                             "btnHistoria");

    // The chart with the skipped files under it, the panel of years beside.
    // A splitter: the table has a column per contender, and may be widened.
    auto* row = new QSplitter(Qt::Horizontal, sTabShHistorico);
    // The splitter starts at 900 and 380 pixels, grows 3 to 1, and neither side can collapse.
    row->setObjectName(QStringLiteral("splHistoria"));
    row->setChildrenCollapsible(false);
    auto* chartSide = new QWidget(row);
    auto* column = new QVBoxLayout(chartSide);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(chartHistoric, 1);
    slblHistoriaOmitidos = new QLabel(sTabShHistorico);
    slblHistoriaOmitidos->setObjectName(QStringLiteral("slblHistoriaOmitidos"));
    slblHistoriaOmitidos->setWordWrap(true);
    slblHistoriaOmitidos->setTextInteractionFlags(Qt::TextSelectableByMouse);
    slblHistoriaOmitidos->setStyleSheet(QStringLiteral("color: #8A1C1C; padding: 2px 6px"));
    // The panel and the skipped-files label stay hidden until an element history is shown.
    slblHistoriaOmitidos->hide();
    column->addWidget(slblHistoriaOmitidos);
    row->addWidget(chartSide);
    FHistoryPanel = new THistoryPanel(row);
    FHistoryPanel->setMinimumWidth(240);
    FHistoryPanel->hide();
    FHistoryPanel->OnKindChanged = [this](TTipoEleccion kind) {
        // Redrawn for the new kind. If the reading is cancelled, the panel goes back to the kind
        // still shown.
        THistoryRequest request = FHistory.Request;
        request.Kind = kind;
        if (!ShowElementHistory(request)) FHistoryPanel->SetKind(FHistory.Request.Kind);
    };
    row->addWidget(FHistoryPanel);
    row->setStretchFactor(0, 3);
    row->setStretchFactor(1, 1);
    row->setSizes({900, 380});
    chartLayout->addWidget(row, 1);
}

void TInfoTableForm::actHistoriaExecute() {
    TSourceLevel level = slUndef;
    int key = 0;
    if (FocusedElement(level, key)) ShowHistoryOf(level, key);
}

bool TInfoTableForm::ShowHistoryOf(TSourceLevel level, int key) {
    // teIndefinido stands for the open election's kind, filled in by ShowElementHistory.
    THistoryRequest request{level, key, teIndefinido, {}};
    // A district's number means a district of the open election's plan.
    if (level == slDistrital) request.DistrictPlan = FData.DistrictPlan(FIndexKey);
    // On cancel the tab does not change and the answer is false.
    if (!ShowElementHistory(request)) return false;
    SetResultTabIndex(tbGrafico);
    return true;
}

bool TInfoTableForm::ShowElementHistory(THistoryRequest request) {
    if (request.Kind == teIndefinido) request.Kind = FData.GetTipoEleccion(FIndexKey);
    // Shown only when the files take longer than half a second to read.
    QProgressDialog progress(QStringLiteral("Leyendo las elecciones…"), QStringLiteral("Cancelar"),
                             0, 1, this);
    // Window-modal, and shown only after half a second.
    progress.setObjectName(QStringLiteral("HistoryProgress"));
    progress.setWindowTitle(QStringLiteral("Historia"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    // A hook that sees the dialog before any reading starts.
    if (OnPrepareHistoryProgress) OnPrepareHistoryProgress(progress);
    THistory history =
        BuildHistory(FData, request, [&progress](int done, int total, const std::string& file) {
            // The maximum is at least 1, so a total of 0 still gives a range of 0 to 1. The
            // callback answers false once the user has cancelled.
            progress.setMaximum(std::max(total, 1));
            if (!file.empty())
                progress.setLabelText(
                    QStringLiteral("Leyendo %1…").arg(QString::fromStdString(file)));
            progress.setValue(done);
            return !progress.wasCanceled();
        });
    // A cancelled reading leaves FHistory and the chart as they were.
    if (history.Cancelled) return false;

    FHistory = std::move(history);
    TChart& chart = chartHistoric->Chart();
    BuildElementHistoryChart(chart, FHistory);
    // Grid and scale come from the menu; the 3D option is not applied to a history.
    chart.Options().LeftAxisGrid = mniMostrarlneasdereferencia1->isChecked();
    chart.Options().LeftAxisVisible = mniMostrarejedeporcentaje1->isChecked();
    chartHistoric->Refresh();
    FHistoryPanel->SetKind(FHistory.Request.Kind);
    FHistoryPanel->Fill(chart, FHistory);
    FHistoryPanel->show();
    QStringList notes;
    // The label lists an empty catalogue for the kind and each damaged file skipped, one per line;
    // with neither it is hidden.
    if (FHistory.Elections.empty())
        notes << QStringLiteral("No hay elecciones de %1 en el catálogo.")
                     .arg(QString::fromStdString(KindName(FHistory.Request.Kind)));
    for (const std::string& d : FHistory.Damaged())
        notes << QStringLiteral("Archivo omitido, ") + QString::fromStdString(d);
    slblHistoriaOmitidos->setText(notes.join(QLatin1Char('\n')));
    slblHistoriaOmitidos->setVisible(!notes.isEmpty());
    return true;
}

// Back to the bars of one election ("Graficar"): the history's panel goes and
// the chart's look returns to what the bars need.
void TInfoTableForm::LeaveElementHistory() {
    // Clears the history and its panel, and puts back the marks and the empty slot notes the bars
    // expect.
    FHistory = {};
    FHistoryPanel->hide();
    slblHistoriaOmitidos->hide();
    TChartOptions& o = chartHistoric->Chart().Options();
    o.MarksVisible = true;
    o.SlotNotes.clear();
}

// ---------------------------------------------------------------------------

void TInfoTableForm::Mostraren3D1Click() {
    chartHistoric->Chart().Options().View3D = Mostraren3D1->isChecked();
    chartHistoric->Refresh();
}

void TInfoTableForm::mniMostrarlneasdereferencia1Click() {
    chartHistoric->Chart().Options().LeftAxisGrid = mniMostrarlneasdereferencia1->isChecked();
    chartHistoric->Refresh();
}

void TInfoTableForm::mniMostrarejedeporcentaje1Click() {
    chartHistoric->Chart().Options().LeftAxisVisible = mniMostrarejedeporcentaje1->isChecked();
    chartHistoric->Refresh();
}

void TInfoTableForm::actFiltrarExecute() {
    const bool on = actFiltrar->isChecked();
    if (on) {
        // Filtering needs every node: the walk stops and the rest loads now.
        StopWalk();
        // Filtering needs every node: the walk stops and the whole tree loads first. Turning the
        // filter off only tells the map.
        ResDataTree->LoadFullTree();
    }
    // --- map forwarding point: filtering.
    if (FMapa) FMapa->SetFiltering(on);
}

void TInfoTableForm::ResDataTreeChecked(TResultadosNode* node) {
    // --- map forwarding point: link the row to its shape.
    if (FMapa && node) FMapa->LinkNodeToShape(node);
}

// The names of the first level in full (long district names were cut at
// the column's usual width); the user may narrow it again.
void TInfoTableForm::FitLevelColumn() {
    // Nothing to measure without a state row or without columns.
    TResultadosNode* state = ResDataTree->StateRootNode();
    if (!state || ResDataTree->Model().ColumnCount() == 0) return;
    QFont bold = ResDataTree->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // Measured in bold: the state's text and every line of each child's text, split at '\r'.
    int text = fm.horizontalAdvance(ResDataTree->Model().LevelText(state));
    for (int i = 0; i < state->Count(); ++i)
        for (const QString& line : ResDataTree->Model().LevelText(&state->Child(i)).split(u'\r'))
            text = std::max(text, fm.horizontalAdvance(line));
    // Indentation of the first level, its check box and the cell's margins.
    const int width = text + 2 * ResDataTree->indentation() + 64;
    // Only widened, never narrowed, and capped at 480. A widest line of 300 with an indentation of
    // 20 gives 404; one of 500 would give 604, so 480.
    QHeaderView* h = ResDataTree->header();
    if (width > h->sectionSize(0)) h->resizeSection(0, std::min(width, 480));
}

// ---------------------------------------------------------------------------

void TInfoTableForm::ApplicationEventsIdle(bool& done) {
    // A window on its way to the screen shows its table before the walk takes
    // turns; one that cannot paint (minimised, say) waits only a moment.
    if (!FTablePainted && ResDataTree->viewport()->isVisible() && FWalkClock.elapsed() < 250) {
        // While the viewport is visible and unpainted, the walk gives up to 250 ms from its start
        // to the first paint.
        done = false;
        return;
    }
    // Short slices: the event loop gets its turn well within 50 ms.
    QElapsedTimer slice;
    // Nodes are prepared one after another until 8 ms have passed; `continue` in a do-while jumps
    // to its condition, so descending into a child also checks the time.
    slice.start();
    do {
        if (!FIdleNode) {
            // The walk is over: the handler is removed and the clone is built now, before anyone
            // asks for it.
            done = true;
            StopWalk();
            CloneResServer(); // ready before anything asks for it
            return;
        }
        done = false;
        ResDataTree->InitDataNode(FIdleNode);
        // Pre-order: first child, else next sibling, else the nearest ancestor's next sibling.
        TResultadosNode* n = FIdleNode;
        // Pre-order over the tree: under R with children A (which has a1) and B, the order is R,
        // A, a1, B, then none.
        if (n->Count() > 0) {
            FIdleNode = &n->Child(0);
            continue;
        }
        FIdleNode = nullptr;
        while (n->Parent) {
            TResultadosNode* p = n->Parent;
            // Row is the node's position in its parent; past the last child the climb goes on up,
            // and ends with no node left.
            if (n->Row + 1 < p->Count()) {
                FIdleNode = &p->Child(n->Row + 1);
                break;
            }
            n = p;
        }
    } while (slice.elapsed() < 8);
}

void TInfoTableForm::StopWalk() {
    // The node is cleared even when no walk runs; the idle entry is removed only once.
    FIdleNode = nullptr;
    if (!FWalking) return;
    FWalking = false;
    // The handler below it on the stack runs again.
    RemoveIdle(this); // the handler it replaced runs again
    FIdleEventSave = nullptr;
}

// ---------------------------------------------------------------------------

QImage TInfoTableForm::ChartPicture() const {
    // A chart too small or never shown (under 200 by 150) is drawn at 1024 by 640.
    QSize size = chartHistoric->size();
    if (size.width() < 200 || size.height() < 150) size = QSize(1024, 640);
    return chartHistoric->ToImage(size);
}

void TInfoTableForm::actPrintExecute() {
    TPrintPreviewForm preview(this);
    // A hook that sees the preview first.
    if (OnPreparePreview) OnPreparePreview(preview);
    const QString title = QString::fromUtf8(kProductAcronym);
    switch (ResultTabIndex()) {
    case tbNumerico:
        preview.PrintPreview(
            [this](TPages& pages, const QString& header) {
                // The print info points at the preview's layout only for this print. ScopeExit
                // clears it again even if Print raises.
                TPrintInfo& info = ResDataTree->PrintInfo();
                info.SetPrintHeader(header);
                info.SetPrintPreview(&pages.Layout());
                auto forget = ScopeExit([&info] { info.SetPrintPreview(nullptr); });
                ResDataTree->Print(false);
            },
            title + u'\r' + windowTitle());
        break;
    case tbCartografia: {
        // --- map forwarding point: the map drawn for the page.
        preview.PrintPreview(
            [this](QSize wanted) { return FMapa ? FMapa->PrintPicture(wanted) : QImage(); },
            title + QStringLiteral(" - ") + windowTitle());
        break;
    }
    case tbGrafico: {
        const QImage picture = ChartPicture();
        // The chart is printed as a picture with no header.
        preview.PrintPreview(picture, QString());
        break;
    }
    }
}

void TInfoTableForm::actSaveAsExecute() {
    const bool table = ResultTabIndex() == tbNumerico;
    // The default suffix: xml for the table, png for the map and the chart.
    const QString suffix = table ? QStringLiteral("xml") : QStringLiteral("png");
    const QString filter =
        table ? QStringLiteral("Archivos Excel (*.xml)|*.xml|Archivos CSV (*.csv)|*.csv|Todos los "
                               "archivos|*.*")
              : QStringLiteral("Gráfico PNG (*.png)|*.png|Gráfico JPG (*.jpg)|*.jpg|Gráfico "
                               "Bitmap (*.bmp)|*.bmp|Gráfico SVG (*.svg)|*.svg|Documento PDF "
                               "(*.pdf)|*.pdf|Todos los archivos|*.*");
    QString name;
    if (OnAskSaveFileName) {
        // The hook replaces the file dialog and takes the pipe-separated filter as it stands.
        name = OnAskSaveFileName(suffix, filter);
    } else {
        QFileDialog dialog(this, actSaveAs->toolTip());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(DialogFilter(filter));
        dialog.setSizeGripEnabled(true);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            name = dialog.selectedFiles().constFirst();
            // A name typed without a suffix gets the chosen type's (".csv",
            // ".jpg"), or the default one under "Todos los archivos".
            if (QFileInfo(name).suffix().isEmpty()) {
                static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
                const QRegularExpressionMatch m = pattern.match(dialog.selectedNameFilter());
                name += u'.' + (m.hasMatch() ? m.captured(1) : suffix);
            }
        }
    }
    // Nothing is saved without a name, including when the dialog is cancelled.
    if (!name.isEmpty()) actExportExecute(name);
}

void TInfoTableForm::actExportExecute(const QString& fileName) {
    const std::string file = fileName.toStdString();
    switch (ResultTabIndex()) {
    case tbNumerico:
        // A name ending in ".csv", in any case, exports CSV from the tree's model; any other name
        // on the table tab gets the spreadsheet from the template.
        if (fileName.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
            ExportResultadosToCSV(ResDataTree->Model(), file);
            break;
        }
        ResDataTree->ExportToXLS("Template.xls", file, windowTitle().toStdString(),
                                 FData.GetHeader(-1, SResultsWindowMask),
                                 FData.GetDescripcion(FIndexKey));
        break;
    case tbCartografia:
        if (FMapa) FMapa->SavePicture(file);
        break;
    case tbGrafico:
        // Saved at the size the chart would print at.
        SaveChartPicture(chartHistoric->Chart(), ChartPicture().size(), file);
        break;
    }
}

// ---------------------------------------------------------------------------
// Search

void TInfoTableForm::CreateSearchField(QHBoxLayout* heading) {
    // A fixed 230 pixels wide, at the right of the heading row.
    edtBuscar = new QLineEdit(sPanel1);
    edtBuscar->setObjectName(QStringLiteral("edtBuscar"));
    edtBuscar->setPlaceholderText(QStringLiteral("Buscar (Ctrl+F)"));
    edtBuscar->setToolTip(Html("<b><font size=\"+1\">Buscar</font></b><br>\r\nUn distrito por "
                               "su nombre o número, un municipio<br>\r\npor su nombre o una "
                               "sección por su número."));
    edtBuscar->setClearButtonEnabled(true);
    edtBuscar->setFixedWidth(230);
    heading->addWidget(edtBuscar, 0, Qt::AlignVCenter);

    // The matching is ours (accents and case do not count): the completer
    // only shows what it is given.
    FSearchModel = new QStringListModel(this);
    // UnfilteredPopupCompletion shows the model as it is, so the list is exactly what
    // SearchSuggestions gave.
    FSearchCompleter = new QCompleter(FSearchModel, this);
    FSearchCompleter->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    FSearchCompleter->setMaxVisibleItems(12);
    edtBuscar->setCompleter(FSearchCompleter);
    connect(edtBuscar, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Suggestions are recomputed on each edit by the user; textEdited is not emitted by
        // setText.
        FSearchModel->setStringList(SearchSuggestions(text));
        if (FSearchModel->rowCount() == 0) {
            FSearchCompleter->popup()->hide();
            return;
        }
        // Wider than the field, to its left (the labels name the level above
        // too): after the field's own showing of the list, which sizes it to the field.
        QTimer::singleShot(0, this, [this] {
            // Deferred by one turn. The list is skipped if it has emptied or the field lost focus
            // meanwhile. Anchored at the field's right edge, it is at least 440 wide: for a
            // 230-pixel field it reaches 210 pixels further left.
            if (FSearchModel->rowCount() == 0 || !edtBuscar->hasFocus()) return;
            QRect under = edtBuscar->rect();
            under.setLeft(under.right() - std::max(under.width(), 440));
            FSearchCompleter->complete(under);
        });
    });
    connect(FSearchCompleter, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& index) { GoToSuggestion(index.row()); });
    // Enter without choosing: the best suggestion.
    connect(edtBuscar, &QLineEdit::returnPressed, this, [this] {
        // Recomputing here also refreshes FSearchHits, so suggestion 0 belongs to the text as it
        // now is.
        if (!SearchSuggestions(edtBuscar->text()).isEmpty()) GoToSuggestion(0);
    });
    // The shortcut belongs to this window: Ctrl+F focuses the field and selects its text.
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        edtBuscar->setFocus(Qt::ShortcutFocusReason);
        edtBuscar->selectAll();
    });
}

void TInfoTableForm::BuildSearchIndex() {
    FSearch.Clear();
    FSearchTargets.clear();
    FSearchLabels.clear();
    // The index remembers the data set it was built from; with no data set or an inactive server
    // it stays empty.
    FSearchIndexOf = FActiveDataSet;
    if (!FActiveDataSet || !ResServer.Active()) return;
    const int G = ResServer.GroupingColumnsCount();
    std::vector<TField*> fields;
    std::vector<TSourceLevel> levels;
    for (int g = 0; g < G; ++g) {
        fields.push_back(&ResServer.GetGroupingField(g));
        // Grouping column g is tree depth g + 1, depth 0 being the state row.
        levels.push_back(ResServer.IntegerToSourceLevel(g + 1));
    }
    const auto text = [](const TField& f) {
        return QString::fromStdString(f.DisplayText()).replace(u'\r', u' ').remove(u'\n');
    };
    TControlsGuard guard(ResServer);
    // One previous key per level, all starting at 0; the first record starts a group at every
    // level.
    std::vector<int64_t> previous(size_t(G), 0);
    bool first = true;
    for (ResServer.First(); !ResServer.Eof(); ResServer.Next()) {
        bool changed = first;
        for (int g = 0; g < G; ++g) {
            const int64_t k = fields[size_t(g)]->AsInteger();
            // A group starts where its key or any key above it changes.
            changed = changed || k != previous[size_t(g)];
            // Once a level changes, every level below counts as new. After district 1,
            // municipality 5, section 100, the record with section 101 adds only the section; a
            // record in district 2 adds all three.
            previous[size_t(g)] = k;
            const TSourceLevel level = levels[size_t(g)];
            if (!changed || (level != slDistrital && level != slMunicipal && level != slSeccional))
                continue;
            // Only districts, municipalities and sections are indexed. The level above, when there
            // is one, goes in brackets after the label.
            const QString name = text(*fields[size_t(g)]);
            const QString above = g > 0 ? text(*fields[size_t(g - 1)]) : QString();
            QString label;
            TSearchItem item;
            if (level == slDistrital) {
                // Names of districts mostly carry their number already.
                label = name.startsWith(QStringLiteral("Distrito"))
                            ? name
                            : QStringLiteral("Distrito %1 · %2").arg(k).arg(name);
                // A district matches by name and number, a municipality by name only (-1), a
                // section by number only.
                item = {name.toStdString(), k};
            } else if (level == slMunicipal) {
                label = QStringLiteral("%1 · municipio").arg(name);
                item = {name.toStdString(), -1};
            } else {
                label = QStringLiteral("Sección %1").arg(k);
                item = {std::string(), k};
            }
            if (!above.isEmpty()) label += QStringLiteral(" (%1)").arg(above);
            FSearch.Add(std::move(item));
            // Items, targets and labels share one index: the record where the group starts and the
            // depth of its row.
            FSearchTargets.push_back({ResServer.RecNo(), g + 1});
            FSearchLabels << label;
        }
        first = false;
    }
}

QStringList TInfoTableForm::SearchSuggestions(const QString& text) {
    // Rebuilt when the data set has changed, or when the index is empty, which makes an empty
    // index rebuild on every call. At most 50 hits, kept for GoToSuggestion.
    if (FSearchIndexOf != FActiveDataSet || FSearchTargets.empty()) BuildSearchIndex();
    FSearchHits = FSearch.Find(text.toStdString(), 50);
    QStringList out;
    for (const size_t i : FSearchHits)
        out << FSearchLabels.value(int(i));
    return out;
}

TResultadosNode* TInfoTableForm::GoToSuggestion(int i) {
    // i counts within the hits of the latest SearchSuggestions; anything outside them answers
    // nullptr.
    if (i < 0 || size_t(i) >= FSearchHits.size()) return nullptr;
    const TSearchTarget t = FSearchTargets[FSearchHits[size_t(i)]];
    TOvdaResultadosModel& m = ResDataTree->Model();
    TResultadosNode* n = ResDataTree->StateRootNode();
    // Goes down from the state row one level at a time, preparing and expanding each node on the
    // way; a node with no children ends the search with nullptr.
    while (n && n->Depth < t.Depth) {
        m.InitDataNode(n);
        if (n->Count() == 0) return nullptr;
        // Children start their groups in record order: the one holding the
        // record is the last that starts at or before it.
        int lo = 0, hi = n->Count() - 1;
        while (lo < hi) {
            // mid rounds up, so the range always shrinks. With children starting at records 1, 40
            // and 90 and a target of 55: mid 1 (40 ≤ 55) gives lo 1, then mid 2 (90 > 55) gives hi
            // 1, so the second child.
            const int mid = (lo + hi + 1) / 2;
            if (n->Child(mid).RecNo <= t.RecNo)
                lo = mid;
            else
                hi = mid - 1;
        }
        ResDataTree->SetExpanded(n, true);
        n = &n->Child(lo);
    }
    if (!n) return nullptr;
    // Locating brings the map up when the element is on it: a search made on
    // the map stays there, any other shows the row.
    const bool onMap = ResultTabIndex() == tbCartografia;
    // The map locates the element whenever it has layers. The tab stays on the map only if the
    // search was made there, and the tree takes the focus only when the table is shown.
    if (FMapa && FMapa->HasLayers()) FMapa->Localizar(n);
    SetResultTabIndex(onMap ? tbCartografia : tbNumerico);
    const QModelIndex index = m.IndexOf(n);
    ResDataTree->setCurrentIndex(index);
    ResDataTree->scrollTo(index, QAbstractItemView::PositionAtCenter);
    if (!onMap) ResDataTree->setFocus(Qt::OtherFocusReason);
    UpdateActions();
    return n;
}
