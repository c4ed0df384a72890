/*
 * Builds the results window. It has a top panel with a title, a search field and one tool bar per
 * tab, a notice strip, and three tabs: table, map and chart. The table's tree and the search read
 * the window's ResServer. The map exists only when a factory was given; it is reached only through
 * IVelaMapa, and every call to it first checks FMapa. InitializeMe or ShowDataSetInPlace set the
 * data set, attach a server for the special stations that is built on demand, load the map's
 * layers and start the background walk. UpdateToolBars and UpdateActions run again after each tab
 * or focus change, and the destructor takes the parts down in the order the map and the tree need.
 */
#include "app/InfoTableForm.h"

#include "app/Accessibility.h"
#include "app/ActionToolBar.h"
#include "app/AtlasDialog.h"
#include "app/ResultadosWalk.h"
#include "app/ResultsOutput.h"
#include "app/ResultsSearch.h"
#include "app/VelaHistoryPanel.h"
#include "app/VelaMain.h"
#include "app/VelaPictures.h"
#include "app/VelaPlanoDistrital.h"
#include "datamodule/VelaDataModule.h"
#include "presentation/BarChart.h"
#include "presentation/HistoryChart.h"
#include "presentation/ResultadosVirtualTree.h"
#include "presentation/UiScale.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The filter for the clone server made in CloneResServer; that server indexes and sums only the
// rows that pass it.
const char* const SSpecialStationsFilter = "(CVECASILLA >= 256) AND (CVECASILLA < 320)";

} // namespace

TInfoTableForm::TInfoTableForm(TVelaDataMod& dataModule, QWidget* parent,
                               TVelaMapaFactory mapFactory)
    : QWidget(parent), FData(dataModule), FMapFactory(std::move(mapFactory)) {
    setObjectName(QStringLiteral("InfoTableForm"));
    setWindowTitle(QStringLiteral("Resultados"));
    resize(1340, 560);
    // The column definitions are the data module's own, and are set before the tree or the map
    // first reads the server.
    ResServer.SetColumnasList(&FData.colListGlobalDefs);

    // Actions come first because the tool bars built next point at them. CreateMapTab also inserts
    // its bar after stbHistorico, which CreateTopPanel makes.
    CreateActions();
    CreateTopPanel();
    // The three result tabs.
    FUi.sPgCtlResultados = new QTabWidget(this);
    FUi.sPgCtlResultados->setObjectName(QStringLiteral("sPgCtlResultados"));
    FUi.sTabShNumerico = new QWidget;
    FUi.sTabShCartografia = new QWidget;
    FUi.sTabShHistorico = new QWidget;
    FUi.sPgCtlResultados->addTab(FUi.sTabShNumerico, QStringLiteral("  Tabla  "));
    FUi.sPgCtlResultados->addTab(FUi.sTabShCartografia, QStringLiteral("  Cartografía  "));
    FUi.sPgCtlResultados->addTab(FUi.sTabShHistorico, QStringLiteral("Gráfica"));
    FUi.sPgCtlResultados->setTabToolTip(
        0, QString::fromUtf8("<b><font size=\"+1\">Vista tabular</font></b><br>\r\nMuestra los "
                             "resultados numéricos<br>\r\ndentro de una tabla."));
    // The order matters. CreateMapTab gives the factory the tree that CreateTableTab made, and
    // CreateChartTab builds FOutput over that tree's document.
    CreateTableTab();
    CreateMapTab();
    CreateChartTab();
    CreateAviso();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FUi.sPanel1);
    layout->addWidget(FUi.FAviso);
    layout->addWidget(FUi.sPgCtlResultados, 1);

    // Each tab change emits the new tab's kind, shows only that tab's tool bar and enables the
    // actions that fit it.
    connect(FUi.sPgCtlResultados, &QTabWidget::currentChanged, this, [this] {
        emit ResultTabChanged(ResultTabIndex());
        UpdateToolBars();
        UpdateActions();
    });
    connect(FUi.ResDataTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { UpdateActions(); });
    // --- map forwarding point: checking a row links it to its shape.
    connect(&FUi.ResDataTree->Model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& tl, const QModelIndex& br, const QList<int>& roles) {
                // Only check-state changes reach the map. Each row of the changed range is
                // forwarded, found as a sibling of the top-left index.
                if (!roles.contains(Qt::CheckStateRole)) return;
                for (int r = tl.row(); r <= br.row(); ++r)
                    ResDataTreeChecked(FUi.ResDataTree->Model().NodeOf(tl.siblingAtRow(r)));
            });

    // The window opens on the table tab. Keyboard access is set up last, once every bar, tab and
    // tool tip exists.
    UpdateToolBars();
    FUi.sPgCtlResultados->setCurrentWidget(FUi.sTabShNumerico);
    UpdateActions();
    CreateKeyboardAccess();
}

// Alt+1, 2 and 3 bring up the tabs (named in their hints); Tab goes the way
// the eye does: the search field, the tool bars left to right, the tabs and
// what the tab shows; every control says what it does to a screen reader.
void TInfoTableForm::CreateKeyboardAccess() {
    QTabWidget* tabs = FUi.sPgCtlResultados;
    const std::pair<QWidget*, const char*> keys[] = {{FUi.sTabShNumerico, "Alt+1"},
                                                     {FUi.sTabShCartografia, "Alt+2"},
                                                     {FUi.sTabShHistorico, "Alt+3"}};
    for (const auto& [tab, key] : keys) {
        const QKeySequence sequence(QString::fromLatin1(key));
        auto* shortcut = new QShortcut(sequence, this);
        // The lambda captures the tab widget rather than its index, and looks the index up on each
        // press, so a tab that FormShow hid is skipped.
        connect(shortcut, &QShortcut::activated, this, [this, tabs, tab = tab] {
            const int i = tabs->indexOf(tab);
            if (!tabs->isTabVisible(i)) return;
            tabs->setCurrentIndex(i);
            UpdateToolBars();
            UpdateActions();
        });
        const int i = tabs->indexOf(tab);
        const QString name = tabs->tabText(i).trimmed();
        // A tab without a tool tip gets its trimmed caption in bold as its hint. For example, the
        // map tab's hint becomes "<b>Cartografía</b>" with Alt+2 named under it.
        const QString hint = tabs->tabToolTip(i).isEmpty() ? QStringLiteral("<b>%1</b>").arg(name)
                                                           : tabs->tabToolTip(i);
        tabs->setTabToolTip(i, HintWithShortcut(hint, sequence));
    }
    FUi.ResDataTree->setAccessibleName(QStringLiteral("Tabla de resultados"));
    FUi.chartHistoric->setAccessibleName(QString::fromUtf8("Gráfica"));
    FUi.sPgCtlResultados->setAccessibleName(QStringLiteral("Vistas de los resultados"));

    // The chain starts at the search field and goes through each focusable tool-bar button, in the
    // row's left-to-right order, ending at the tabs.
    QWidget* previous = FUi.edtBuscar;
    const auto chain = [&previous](QWidget* next) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    };
    // Only QToolBar widgets in the row are walked. Each action's button is chained if it takes
    // focus, hidden bars included.
    for (int i = 0; i < FToolBarRow->count(); ++i)
        if (QWidget* bar = FToolBarRow->itemAt(i)->widget())
            for (QAction* a : bar->actions())
                if (auto* w = qobject_cast<QToolBar*>(bar)
                                  ? static_cast<QToolBar*>(bar)->widgetForAction(a)
                                  : nullptr;
                    w && w->focusPolicy() != Qt::NoFocus)
                    chain(w);
    chain(FUi.sPgCtlResultados);
    // Done last, so that every control made above that has a tool tip but no description gets the
    // tool tip's plain text.
    DescribeControls(this);
}

TInfoTableForm::~TInfoTableForm() {
    // The walk stops first, because it works over the tree's nodes.
    FWalk->Stop();
    // The map frame holds the server and the table: it goes while both are whole.
    FMapa.reset();
    // The companion hook reaches the clone server through this window, so it is removed before the
    // members go.
    FData.DetachCompanion(&ResServer);
    // The tree goes with the widgets, after the servers: let it forget them first.
    FUi.ResDataTree->SetActive(false);
    FUi.ResDataTree->SetResultadosDataSource(nullptr);
}

// ---------------------------------------------------------------------------
// The parts of the window

void TInfoTableForm::CreateActions() {
    // Each row makes one action owned by the window. Execute, when set, is connected to triggered;
    // rows without one get their handlers below.
    struct TActionRow {
        QAction** Action;
        const char* Caption;
        const char* Name;
        bool Checkable;
        void (TInfoTableForm::*Execute)();
    };
    const TActionRow rows[] = {
        {&FUi.actBarMode, "Barras", "actBarMode", true, &TInfoTableForm::actBarModeExecute},
        {&FUi.actExpand, "Expandir", "actExpand", false, &TInfoTableForm::actExpandExecute},
        {&FUi.actMostrarMapa, "Localizar", "actMostrarMapa", false,
         &TInfoTableForm::Mostrarenelplano1Click},
        {&FUi.actHistorico, "Histórico", "actHistorico", false,
         &TInfoTableForm::Mostrarhistrico1Click},
        {&FUi.actFiltrar, "Filtrar", "actFiltrar", true, &TInfoTableForm::actFiltrarExecute},
        {&FUi.actPrint, "&Imprimir", "actPrint", false, nullptr},
        {&FUi.actSaveAs, "Guardar", "actSaveAs", false, nullptr},
        {&FUi.actAtlas, "Imprimir atlas…", "actAtlas", false, nullptr},
        {&FUi.actPrimerLugar, "Primer lugar", "actPrimerLugar", false, nullptr},
        {&FUi.actSegundoLugar, "Segundo lugar", "actSegundoLugar", false, nullptr},
        {&FUi.actTercerLugar, "Tercer lugar", "actTercerLugar", false, nullptr},
        {&FUi.actParticipacion, "Participación", "actParticipacion", false, nullptr},
        {&FUi.actFuerzaElectoral, " Fuerza Electoral ", "actFuerzaElectoral", false, nullptr},
        {&FUi.actMargen, "Margen", "actMargen", false, nullptr},
        {&FUi.actCambio, "Cambio", "actCambio", false, nullptr},
        {&FUi.actZoomOut, "Encajar", "actZoomOut", false, nullptr},
        {&FUi.actHistoria, "Historia", "actHistoria", false, &TInfoTableForm::actHistoriaExecute},
    };
    for (const TActionRow& row : rows) {
        auto* a = new QAction(QString::fromUtf8(row.Caption), this);
        a->setObjectName(QString::fromLatin1(row.Name));
        a->setCheckable(row.Checkable);
        if (row.Execute) connect(a, &QAction::triggered, this, row.Execute);
        *row.Action = a;
    }
    FUi.actSaveAs->setToolTip(QStringLiteral("Guardar como"));
    FUi.actPrimerLugar->setData(1);
    FUi.actSegundoLugar->setData(2);
    FUi.actTercerLugar->setData(3);
    // The map goes to Print as a raw pointer, which is nullptr when there is no map.
    connect(FUi.actPrint, &QAction::triggered, this, [this] { FOutput->Print(FMapa.get()); });
    connect(FUi.actAtlas, &QAction::triggered, this, [this] { ImprimirAtlas(*this); });
    connect(FUi.actSaveAs, &QAction::triggered, this, [this] {
        const QString name = FOutput->AskFileName();
        if (!name.isEmpty()) actExportExecute(name);
    });
    // --- map forwarding point: the place maps are the map frame's.
    connect(FUi.actPrimerLugar, &QAction::triggered, this, [this] {
        if (FMapa) FMapa->ActPrimerLugar();
    });
    // The tags follow IVelaMapa::SetMapTypeByTag: 1 second place, 2 third, 3 a party's strength, 4
    // turnout, 5 margin, 6 change. First place uses ActPrimerLugar instead of tag 0.
    for (const auto& [a, tag] :
         {std::pair{FUi.actSegundoLugar, 1}, std::pair{FUi.actTercerLugar, 2},
          std::pair{FUi.actFuerzaElectoral, 3}, std::pair{FUi.actParticipacion, 4},
          std::pair{FUi.actMargen, 5}, std::pair{FUi.actCambio, 6}})
        connect(a, &QAction::triggered, this, [this, tag = tag] {
            if (FMapa) FMapa->SetMapTypeByTag(tag);
        });
    connect(FUi.actZoomOut, &QAction::triggered, this, [this] {
        if (FMapa) FMapa->ZoomOut();
    });
    // "Historia" charts the same elements as "Graficar": the state, districts,
    // municipalities, sections.
    connect(FUi.actHistorico, &QAction::changed, FUi.actHistoria,
            [this] { FUi.actHistoria->setEnabled(FUi.actHistorico->isEnabled()); });
}

// The title with the search field at its right, and under them the tool bars
// of the tab shown, each with the whole width.
void TInfoTableForm::CreateTopPanel() {
    FUi.sPanel1 = new QWidget(this);
    FUi.sPanel1->setObjectName(QStringLiteral("sPanel1"));
    auto* panel = new QVBoxLayout(FUi.sPanel1);
    panel->setContentsMargins(6, 4, 4, 0);
    panel->setSpacing(2);
    auto* heading = new QHBoxLayout;
    // The row is kept in FToolBarRow because the map tab inserts its bar into it later and the tab
    // order walks it.
    auto* top = FToolBarRow = new QHBoxLayout;
    top->setSpacing(0);
    panel->addLayout(heading);
    panel->addLayout(top);
    auto* stbMainMenu = new TActionToolBar("stbMainMenu", FUi.sPanel1);
    auto* stbTabla = new TActionToolBar("stbTabla", FUi.sPanel1);
    auto* stbHistorico = new TActionToolBar("stbHistorico", FUi.sPanel1);
    FUi.stbMainMenu = stbMainMenu;
    FUi.stbTabla = stbTabla;
    FUi.stbHistorico = stbHistorico;
    // AddButtons puts the shortcuts on sPanel1, the bars' parent, so Ctrl+E and Ctrl+P work while
    // the top panel shows, and it names the keys under each hint.
    stbMainMenu->AddButtons({
        {&FUi.ToolButton4, FUi.actSaveAs, " Exportar ",
         "<b><font size=\"+1\">Exportar</font></b><br>\r\nExporta la información, tal y como "
         "se ve en pantalla<br/>\r\na un archivo en disco.",
         "ToolButton4", "Ctrl+E"},
        {&FUi.btnPrint, FUi.actPrint, " &Imprimir ",
         "<b><font size=\"+1\">Imprimir</font></b><br>\r\nImprime la tabla de resultados "
         "o<br>\r\nel plano, según se esté mostrando.",
         "btnPrint", "Ctrl+P"},
    });
    // The atlas is printing too: under the print button's arrow, where the
    // tool bar has no room for another button.
    auto* printMenu = new QMenu(FUi.btnPrint);
    printMenu->setObjectName(QStringLiteral("pmImprimir"));
    printMenu->addAction(FUi.actAtlas);
    // With MenuButtonPopup, a click on the button itself still prints; only the arrow opens the
    // atlas item.
    FUi.btnPrint->setMenu(printMenu);
    FUi.btnPrint->setPopupMode(QToolButton::MenuButtonPopup);
    // The district-plan chooser is made on the main bar; InitializeMe resets it and
    // SelectAsActiveResults reactivates it.
    FUi.PlanoDistrital = new TPlanoDistritalChoice(*this, stbMainMenu);
    stbTabla->AddButtons({
        {&FUi.btnBarras, FUi.actBarMode, " Porcentajes ",
         "<b><font size=\"+1\">Porcentajes</font></b><br>\r\nEn la tabla, alterna entre la "
         "vista numérica (que<br>\r\nmuestra los resultados numéricos) y la vista "
         "de<br>\r\nbarras (que muestra los resultados en forma<br>\r\nporcentual).",
         "btnBarras"},
        {&FUi.ToolButton2, FUi.actExpand, " Expandir/Contraer",
         "<b><font size=\"+1\">Expandir / Contraer</font></b><br>\r\nEn la tabla, expande o "
         "contrae <b><i>el nodo seleccionado</i></b>,<br>\r\nasí como sus subnodos. Si desea "
         "abrir solamente uno<br>\r\nde los nodos, haga click en el signo [+] que "
         "aparece<br>\r\na la derecha del mismo.",
         "ToolButton2"},
        {&FUi.btnLocalizarMapa, FUi.actMostrarMapa, " Localizar ",
         "<b><font size=\"+1\">Localizar</font></b><br>\r\nLocaliza en la cartografìa el "
         "elemento seleccionado<br/>\r\nactualmente en la tabla.",
         "btnLocalizarMapa"},
        {&FUi.btnFiltrar, FUi.actFiltrar, " Filtrar ",
         "<b><font size=\"+1\">Filtrar</font></b><br>\r\nActiva un filtro que permite "
         "seleccionar qué entidades<br/>\r\ngeográficas se mostrarán en la cartografía.",
         "btnFiltrar"},
        {&FUi.btnHistorico, FUi.actHistorico, " Graficar ",
         "<b><font size=\"+1\">Graficar</font></b><br>\r\nMuestra la gràfica detallando el "
         "elemento seleccionado<br/>\r\nactualmente en la tabla.",
         "btnHistorico"},
        {&FUi.btnHistoria, FUi.actHistoria, " Historia ",
         "<b><font size=\"+1\">Historia</font></b><br>\r\nMuestra cómo votó el elemento "
         "seleccionado<br/>\r\nen todas las elecciones de un tipo.",
         "btnHistoria"},
    });
    // A row with no action: the button does nothing but open pmFilter, which is attached below.
    stbHistorico->AddButtons({
        {&FUi.btnFilter, nullptr, " Opciones ",
         "<b><font size=\"+1\">Opciones</font></b><br>\r\nPermite cambiar la forma en que "
         "la<br/>\r\ninformación es mostrada",
         "btnFilter"},
    });

    // Chart options: each item starts checked and checks itself when clicked.
    FUi.pmFilter = new QMenu(this);
    // The items start checked. BuildHistoryChart reads their checked state on every build, and
    // their click handlers apply a change at once.
    auto option = [this](const char* caption, const char* name, void (TInfoTableForm::*fn)()) {
        QAction* a = FUi.pmFilter->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setChecked(true);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    FUi.Mostraren3D1 = option("Mostrar en 3D", "Mostraren3D1", &TInfoTableForm::Mostraren3D1Click);
    FUi.mniMostrarlneasdereferencia1 =
        option("Mostrar líneas de referencia", "mniMostrarlneasdereferencia1",
               &TInfoTableForm::mniMostrarlneasdereferencia1Click);
    FUi.mniMostrarejedeporcentaje1 = option("Mostrar escala", "mniMostrarejedeporcentaje1",
                                            &TInfoTableForm::mniMostrarejedeporcentaje1Click);
    FUi.btnFilter->setMenu(FUi.pmFilter);
    // InstantPopup: the button has no action of its own, so any press opens the menu.
    FUi.btnFilter->setPopupMode(QToolButton::InstantPopup);

    // The bars are laid left to right, followed by a stretch. CreateMapTab later puts the map's
    // bar just after stbHistorico.
    top->addWidget(FUi.stbMainMenu);
    top->addWidget(FUi.stbTabla);
    top->addWidget(FUi.stbHistorico);
    top->addStretch(1);
    FUi.sLblFXTitulo = new QLabel(QStringLiteral("Resultados"), FUi.sPanel1);
    FUi.sLblFXTitulo->setObjectName(QStringLiteral("sLblFXTitulo"));
    FUi.sLblFXTitulo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A long title wraps rather than being cut.
    FUi.sLblFXTitulo->setWordWrap(true);
    // The title's size is set in pixels scaled by UiPixels, so it follows the interface scale
    // rather than the point size.
    QFont titleFont(QStringLiteral("DejaVu Sans"));
    titleFont.setPixelSize(UiPixels(16));
    titleFont.setItalic(true);
    FUi.sLblFXTitulo->setFont(titleFont);
    heading->addWidget(FUi.sLblFXTitulo, 1);
    // The search field; the search behind it is made with the table.
    FUi.edtBuscar = new QLineEdit(FUi.sPanel1);
    heading->addWidget(FUi.edtBuscar, 0, Qt::AlignVCenter);
}

void TInfoTableForm::CreateTableTab() {
    auto* tableLayout = new QVBoxLayout(FUi.sTabShNumerico);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    auto* tree = new TOvdaResultadosVirtualDrawTree(FUi.sTabShNumerico);
    FUi.ResDataTree = tree;
    tree->setObjectName(QStringLiteral("ResDataTree"));
    // The walk works on the tree and outlives no window: the destructor and SetActiveDataSet stop
    // it.
    FWalk = std::make_unique<TResultadosWalk>(*tree);
    // Once the table is whole, the special stations are ready before anything asks.
    connect(FWalk.get(), &TResultadosWalk::Finished, this, [this] { CloneResServer(); });
    // The tree shows whatever ResServer holds, and SetActiveDataSet switches both on together.
    tree->SetResultadosDataSource(&ResServer);
    tree->SetRootDisplayLabel(QStringLiteral("Quenara"));
    tree->SetCheckSupport(true);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->header()->setMinimumHeight(64);
    {
        TPrintInfo& info = tree->PrintInfo();
        info.SetLogoAlign(laLeft);
        info.SetPrintLogo(PrintLogoPicture());
    }
    tableLayout->addWidget(tree, 1);
    FUi.slfxComentarios = new QLabel(FUi.sTabShNumerico);
    FUi.slfxComentarios->setObjectName(QStringLiteral("slfxComentarios"));
    FUi.slfxComentarios->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont commentFont = FUi.slfxComentarios->font();
    commentFont.setBold(true);
    commentFont.setItalic(true);
    FUi.slfxComentarios->setFont(commentFont);
    tableLayout->addWidget(FUi.slfxComentarios);

    // The search reads ResServer and the tree, and takes its text from edtBuscar; a chosen
    // suggestion goes to GoToSuggestion.
    FSearch = new TResultsSearch(ResServer, *tree, *FUi.edtBuscar, this);
    connect(FSearch, &TResultsSearch::Chosen, this, [this](int i) { GoToSuggestion(i); });
}

// The host the map frame lives in. The frame works on the server and the
// table, so it is made once the table is.
void TInfoTableForm::CreateMapTab() {
    auto* mapLayout = new QVBoxLayout(FUi.sTabShCartografia);
    mapLayout->setContentsMargins(0, 0, 0, 0);
    FUi.FMapHost = new QWidget(FUi.sTabShCartografia);
    FUi.FMapHost->setObjectName(QStringLiteral("FMapHost"));
    auto* hostLayout = new QVBoxLayout(FUi.FMapHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    mapLayout->addWidget(FUi.FMapHost);
    // The factory is called only after the tree exists, because it receives the tree. Without a
    // factory, FMapa stays null.
    if (FMapFactory) FMapa = FMapFactory(*this, *FUi.ResDataTree);
    // --- map forwarding point: the map's widget, and its tool bar in the
    // top panel's row of tool bars.
    if (FMapa && FMapa->Widget()) hostLayout->addWidget(FMapa->Widget());
    QToolBar* mapBar = FMapa ? FMapa->CartografiaToolBar() : nullptr;
    // Without a map bar an empty TActionToolBar is made, so stbCartografia is never null for
    // UpdateToolBars.
    FUi.stbCartografia = mapBar ? mapBar : new TActionToolBar("stbCartografia", FUi.sPanel1);
    // The map's bar is moved into the top panel whichever way it was made.
    FUi.stbCartografia->setParent(FUi.sPanel1);
    // The bar goes right after stbHistorico, before the row's stretch, so it sits with the other
    // tabs' bars.
    FToolBarRow->insertWidget(FToolBarRow->indexOf(FUi.stbHistorico) + 1, FUi.stbCartografia);
}

// The chart with the skipped files under it, the panel of years beside. A
// splitter: the history's table has a column per contender, and may be widened.
void TInfoTableForm::CreateChartTab() {
    auto* chartLayout = new QVBoxLayout(FUi.sTabShHistorico);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    FUi.chartHistoric = new TBarChart(FUi.sTabShHistorico);
    FUi.chartHistoric->setObjectName(QStringLiteral("chartHistoric"));
    auto* row = new QSplitter(Qt::Horizontal, FUi.sTabShHistorico);
    row->setObjectName(QStringLiteral("splHistoria"));
    row->setChildrenCollapsible(false);
    auto* chartSide = new QWidget(row);
    auto* column = new QVBoxLayout(chartSide);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(FUi.chartHistoric, 1);
    FUi.slblHistoriaOmitidos = new QLabel(FUi.sTabShHistorico);
    FUi.slblHistoriaOmitidos->setObjectName(QStringLiteral("slblHistoriaOmitidos"));
    FUi.slblHistoriaOmitidos->setWordWrap(true);
    FUi.slblHistoriaOmitidos->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FUi.slblHistoriaOmitidos->setContentsMargins(6, 2, 6, 2);
    {
        // A dark red on a light window, lightened on a dark one.
        QPalette pal = FUi.slblHistoriaOmitidos->palette();
        pal.setColor(QPalette::WindowText,
                     ReadableOn(QColor(0x8A, 0x1C, 0x1C), pal.color(QPalette::Window)));
        FUi.slblHistoriaOmitidos->setPalette(pal);
    }
    FUi.slblHistoriaOmitidos->hide();
    column->addWidget(FUi.slblHistoriaOmitidos);
    row->addWidget(chartSide);
    FUi.FHistoryPanel = new THistoryPanel(row);
    FUi.FHistoryPanel->setMinimumWidth(UiPixels(240));
    FUi.FHistoryPanel->hide();
    // A change of election kind rebuilds the history from the last request with the new kind. If
    // that is cancelled, the panel goes back to the kind still shown.
    connect(FUi.FHistoryPanel, &THistoryPanel::OnKindChanged, this, [this](TTipoEleccion kind) {
        THistoryRequest request = FHistory.Request;
        request.Kind = kind;
        if (!ShowElementHistory(request)) FUi.FHistoryPanel->SetKind(FHistory.Request.Kind);
    });
    row->addWidget(FUi.FHistoryPanel);
    // The chart takes three parts of any extra width and the history panel one.
    row->setStretchFactor(0, 3);
    row->setStretchFactor(1, 1);
    row->setSizes({900, 380});
    chartLayout->addWidget(row, 1);
    // FOutput is made here because it needs both the chart and the tree's document, and the chart
    // exists only from this point.
    FOutput = std::make_unique<TResultsOutput>(*this, FData, FUi.ResDataTree->Document(),
                                               *FUi.chartHistoric, FDialogs);
}

// What the user must know about the opened file, over every tab; hidden while
// there is nothing to say.
void TInfoTableForm::CreateAviso() {
    FUi.FAviso = new QFrame(this);
    FUi.FAviso->setObjectName(QStringLiteral("FAviso"));
    // The style is scoped to #FAviso, so it does not reach widgets outside the strip.
    FUi.FAviso->setStyleSheet(QStringLiteral(
        "#FAviso { background: #FFF4C2; border-top: 1px solid #C9A227; border-bottom: 1px "
        "solid #C9A227; } #FAviso QLabel { color: #4A3B00; }"));
    auto* avisoLayout = new QHBoxLayout(FUi.FAviso);
    avisoLayout->setContentsMargins(8, 3, 4, 3);
    FUi.slblAviso = new QLabel(FUi.FAviso);
    FUi.slblAviso->setObjectName(QStringLiteral("slblAviso"));
    FUi.slblAviso->setWordWrap(true);
    FUi.slblAviso->setTextInteractionFlags(Qt::TextSelectableByMouse);
    avisoLayout->addWidget(FUi.slblAviso, 1);
    auto* avisoClose = new QToolButton(FUi.FAviso);
    avisoClose->setObjectName(QStringLiteral("btnAvisoCerrar"));
    avisoClose->setText(QStringLiteral("×"));
    avisoClose->setToolTip(QStringLiteral("Ocultar el aviso"));
    avisoClose->setAccessibleName(QStringLiteral("Ocultar el aviso"));
    avisoClose->setAutoRaise(true);
    // Closing only hides the strip; the next InitializeMe sets its visibility again from the new
    // warning.
    connect(avisoClose, &QToolButton::clicked, FUi.FAviso, &QWidget::hide);
    avisoLayout->addWidget(avisoClose, 0, Qt::AlignTop);
    FUi.FAviso->hide();
}

// ---------------------------------------------------------------------------

void TInfoTableForm::InitializeMe(const std::string& TableName, const std::string& /*aIndexFields*/,
                                  int IdxKey, const QString& Capt) {
    // The table is looked up by name; the index-fields argument is not read.
    TSuperClientDataSet* ds = FData.GetClientDataSet(TableName);
    setWindowTitle(Capt);
    // The key is set before Reset and SetActiveDataSet, because SetActiveDataSet reads FIndexKey
    // for the group and the field order.
    SetIndexKey(IdxKey);
    FUi.PlanoDistrital->Reset(IdxKey, Capt);
    SetActiveDataSet(ds);
    // A candidacy in common whose members are not all in the file sums less
    // than the table's heading suggests: say so where the results are read.
    const QString aviso =
        QString::fromStdString(TVelaDataMod::MissingMembersWarning(ResServer)).trimmed();
    // The strip shows only when the trimmed warning has text.
    FUi.slblAviso->setText(aviso);
    FUi.FAviso->setVisible(!aviso.isEmpty());

    const QString header = QString::fromStdString(FData.GetHeader(-1, SResultsWindowMask));
    const QString comments = QString::fromStdString(FData.GetComentarios(-1));
    FUi.sLblFXTitulo->setText(header);
    TChartOptions& o = FUi.chartHistoric->Chart().Options();
    o.Title.Text = header;
    o.SubTitle.Text = FUi.ResDataTree->RootDisplayLabel();
    o.Foot.Text = comments;
    FUi.slfxComentarios->setText(comments + QStringLiteral("   "));
    // Only the state row is expanded, which shows the first level under it.
    if (TResultadosNode* root = FUi.ResDataTree->StateRootNode())
        FUi.ResDataTree->SetExpanded(root, true);
    // Done after activation, so the level texts it measures come from the new data.
    FitLevelColumn();

    // Done before the walk starts, so that the walk's Finished signal finds the flag set for this
    // data set.
    AttachSpecialStations();

    // --- map forwarding point: layers and legend.
    if (FMapa) FMapa->SetupMapLayers(IdxKey);

    // The background walk, from the state row down.
    FWalk->Start();
    // Actions are set last, once the tree is active and the map has its layers.
    UpdateActions();
}

void TInfoTableForm::ShowDataSetInPlace(TSuperClientDataSet* v) {
    // The same steps as InitializeMe, but the title, notice, header, comments and plan chooser
    // stay as they were.
    SetActiveDataSet(v);
    AttachSpecialStations();
    if (FMapa) FMapa->SetupMapLayers(FIndexKey);
    FWalk->Start();
    UpdateActions();
}

void TInfoTableForm::AttachSpecialStations() {
    // The special polling stations, for the turnout of the levels above them:
    // filtering the whole file for them is left out of the opening.
    FData.DetachCompanion(&ResServer);
    // The tag is cleared along with the clone it pointed to; CloneResServer sets it again once a
    // clone is built.
    ResServer.SetTag(0);
    FCloneResServer.reset();
    // The flag means one attempt is still owed: the file has a station level and no clone has been
    // tried yet.
    FHasSpecialStations = ResServer.FieldBySourceLevel(slCasilla) != nullptr;
    if (FHasSpecialStations)
        FData.AttachCompanion(&ResServer, [this]() -> TClientDataSet* { return CloneResServer(); });
}

TOvdaResultadosServer* TInfoTableForm::CloneResServer() {
    // Once an attempt was made, this returns the clone, or nullptr if it failed, without trying
    // again.
    if (!FHasSpecialStations || FCloneResServer) return FCloneResServer.get();
    FHasSpecialStations = false; // one try: a failure is not repeated on every read
    // Asked for from a paint or an idle turn, where an exception must not
    // escape: without it the turnout is the same, only not positioned.
    try {
        auto clone = std::make_unique<TOvdaResultadosServer>(); // freed if a step raises
        clone->SetColumnasList(ResServer.ColumnasList());
        // Filtered from the start: index and sums cover only those stations.
        clone->LoadDataset(&ResServer, SSpecialStationsFilter);
        FCloneResServer = std::move(clone);
    } catch (const std::exception&) {
        return nullptr;
    }
    // The server's tag holds the clone's address for code that reaches the clone through
    // ResServer.
    ResServer.SetTag(reinterpret_cast<intptr_t>(FCloneResServer.get()));
    return FCloneResServer.get();
}

bool TInfoTableForm::WalkRunning() const {
    return FWalk->Running();
}

void TInfoTableForm::SelectAsActiveResults() {
    FData.SetActiveResultsKey(FIndexKey);
    FUi.PlanoDistrital->Reactivate();
}

void TInfoTableForm::SetActiveDataSet(TSuperClientDataSet* v) {
    FWalk->Stop(); // the nodes it holds are about to go
    FActiveDataSet = v;
    FUi.ResDataTree->SetActive(false);
    ResServer.SetActive(false);
    if (!v) {
        ResServer.SetSourceDataSet(nullptr);
        return;
    }
    ResServer.SetSourceDataSet(v);
    ResServer.SetActive(true);
    // The group and the field order are set only after both the server and the tree are active.
    ResServer.SetResultadosGroup(FData.GetGrupo(FIndexKey));
    FUi.ResDataTree->SetActive(true);
    FUi.ResDataTree->SetFieldOrder(FData.GetOrden(FIndexKey));
    // First places, whatever the action's enabled state says right now.
    if (FMapa) FMapa->ActPrimerLugar();
}

void TInfoTableForm::SetIndexKey(int v) {
    FIndexKey = v;
    // A key of -1 leaves the data module's index record where it was.
    if (v != -1) FData.LocateTableIndexRecord(v);
}

TDisplayKind TInfoTableForm::TableInfoKind() const {
    return FUi.ResDataTree->DisplayKind();
}

void TInfoTableForm::SetTableInfoKind(TDisplayKind v) {
    FUi.ResDataTree->SetDisplayKind(v);
    FUi.actBarMode->setChecked(v == dkGraphic);
}

TTabType TInfoTableForm::ResultTabIndex() const {
    QWidget* w = FUi.sPgCtlResultados->currentWidget();
    // Any tab that is neither the map nor the chart counts as the table.
    return w == FUi.sTabShCartografia ? tbCartografia
           : w == FUi.sTabShHistorico ? tbGrafico
                                      : tbNumerico;
}

void TInfoTableForm::SetResultTabIndex(TTabType v) {
    FUi.sPgCtlResultados->setCurrentWidget(v == tbCartografia ? FUi.sTabShCartografia
                                           : v == tbGrafico   ? FUi.sTabShHistorico
                                                              : FUi.sTabShNumerico);
    UpdateToolBars();
    UpdateActions();
}

TVelamarMainForm* TInfoTableForm::ContainerForm() const {
    // Walks up the parent chain, so a window placed several widgets deep still finds its main
    // form.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* m = qobject_cast<TVelamarMainForm*>(w)) return m;
    return nullptr;
}

void TInfoTableForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // FormShow runs once, at the first show that has a data set; shows before a data set is set do
    // nothing here.
    if (!FShown && FActiveDataSet) {
        FShown = true;
        FormShow();
    }
}

void TInfoTableForm::FormShow() {
    const bool hasMap = FMapa && FMapa->HasLayers();
    QTabWidget* tabs = FUi.sPgCtlResultados;
    // The map tab hides when the map has no layers; Alt+2 then does nothing, because the shortcut
    // checks visibility.
    tabs->setTabVisible(tabs->indexOf(FUi.sTabShCartografia), hasMap);
    tabs->setTabVisible(tabs->indexOf(FUi.sTabShHistorico), true);
    // The chart starts on the state's history, key 0.
    if (FActiveDataSet) ShowHistory(0, slEstatal);
}

// ---------------------------------------------------------------------------

void TInfoTableForm::UpdateToolBars() {
    const TTabType tab = ResultTabIndex();
    // The print button stays on every tab: the table prints too.
    FUi.btnPrint->setVisible(true);
    FUi.stbMainMenu->setVisible(true);
    // Exactly one tab's bar shows beside the main bar.
    FUi.stbTabla->setVisible(tab == tbNumerico);
    FUi.stbHistorico->setVisible(tab == tbGrafico);
    FUi.stbCartografia->setVisible(tab == tbCartografia);
}

void TInfoTableForm::UpdateActions() {
    const bool table = ResultTabIndex() == tbNumerico;
    FUi.actBarMode->setEnabled(table);
    FUi.actExpand->setEnabled(table);
    TOvdaResultadosVirtualDrawTree* tree = FUi.ResDataTree;
    TResultadosNode* node = tree->Model().NodeOf(tree->currentIndex());
    // The level is slUndef when no row has the focus or the tree is inactive, and that disables
    // both actions below.
    const TSourceLevel level = node && tree->Active() ? tree->GetNodeSourceLevel(node) : slUndef;
    // Locating needs map layers and a district, municipal or section row. Graficar also takes the
    // state row.
    FUi.actMostrarMapa->setEnabled(
        FMapa && FMapa->HasLayers() &&
        (level == slDistrital || level == slMunicipal || level == slSeccional));
    FUi.actHistorico->setEnabled(level == slEstatal || level == slDistrital ||
                                 level == slMunicipal || level == slSeccional);
    // The map actions depend only on a map being present, not on its layers.
    const bool map = FMapa != nullptr;
    FUi.actFiltrar->setEnabled(map);
    for (QAction* a :
         {FUi.actPrimerLugar, FUi.actSegundoLugar, FUi.actTercerLugar, FUi.actParticipacion,
          FUi.actFuerzaElectoral, FUi.actMargen, FUi.actCambio, FUi.actZoomOut})
        a->setEnabled(map);
}

void TInfoTableForm::actBarModeExecute() {
    // Toggles between the two kinds and keeps the bar-mode action's check in step.
    SetTableInfoKind(TableInfoKind() == dkNumeric ? dkGraphic : dkNumeric);
}

namespace {

// When expanding, children are loaded before the walk, so rows not yet read are reached too.
// Children are done before their parent, and the hidden root (no Parent) is never expanded or
// collapsed itself.
void ExpandFully(TOvdaResultadosVirtualDrawTree& tree, TResultadosNode* node, bool expand) {
    if (expand) tree.LoadAllChildren(node);
    for (int i = 0; i < node->Count(); ++i)
        ExpandFully(tree, &node->Child(i), expand);
    if (node->Parent) tree.SetExpanded(node, expand);
}

} // namespace

void TInfoTableForm::actExpandExecute() {
    TOvdaResultadosVirtualDrawTree& tree = *FUi.ResDataTree;
    TResultadosNode* node = tree.Model().NodeOf(tree.currentIndex());
    if (!node) {
        // None focused: the hidden root, whose state is its only row's.
        TResultadosNode* state = tree.StateRootNode();
        if (!state) return;
        // The hidden root is the state's Parent. The toggle follows the state row, so with it
        // expanded, everything collapses.
        node = state->Parent;
        ExpandFully(tree, node, !state->Expanded());
        return;
    }
    ExpandFully(tree, node, !node->Expanded());
}

void TInfoTableForm::Mostrarenelplano1Click() {
    // --- map forwarding point: locate the focused element.
    TResultadosNode* node = FUi.ResDataTree->Model().NodeOf(FUi.ResDataTree->currentIndex());
    // No focused row or no map: nothing happens.
    if (FMapa && node) FMapa->Localizar(node);
}

// The focused row's level and key (0 for the state), the server on its
// record; nullptr when no row has the focus.
TResultadosNode* TInfoTableForm::FocusedElement(TSourceLevel& level, int& key) {
    TResultadosNode* node = FUi.ResDataTree->Model().NodeOf(FUi.ResDataTree->currentIndex());
    if (!node) return nullptr;
    // The level comes from the node's depth, with depth 0 the state.
    level = ResServer.IntegerToSourceLevel(node->Depth);
    // Moves the server to this row's record, so FieldByName below and the callers read this row.
    FUi.ResDataTree->JumpToSourceRecord(node);
    key = 0;
    // The state keeps key 0; from the district level down, the key is that level's field value in
    // the current record.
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
    // The depth is saved for the subtitle, which is read after BuildHistoryChart.
    const int depth = node->Depth;
    // The row's own record, already current: a municipality split among
    // districts has one row per part, and a look-up by number finds the first.
    BuildHistoryChart(level);
    // Depth 0 is the state, titled with the root label. A deeper row uses grouping field depth-1;
    // for example, a district row at depth 1 uses field 0.
    FUi.chartHistoric->Chart().Options().SubTitle.Text =
        depth == 0 ? FUi.ResDataTree->RootDisplayLabel()
                   : QString::fromStdString(ResServer.GetGroupingField(depth - 1).DisplayText());
    FUi.chartHistoric->Refresh();
    SetResultTabIndex(tbGrafico);
}

void TInfoTableForm::sbtnGoHistoryClick(int key, TSourceLevel level) {
    // Unlike Graficar, this positions the server by key and level, and the subtitle comes from the
    // level's field, or the root label when the level has none.
    ShowHistory(key, level);
    const TField* field = ResServer.FieldBySourceLevel(level);
    FUi.chartHistoric->Chart().Options().SubTitle.Text =
        field ? QString::fromStdString(field->DisplayText()) : FUi.ResDataTree->RootDisplayLabel();
    FUi.chartHistoric->Refresh();
    SetResultTabIndex(tbGrafico);
}

void TInfoTableForm::ShowHistory(int key, TSourceLevel level) {
    // Positions the server first, since the chart is built from its current record.
    PositionOnElement(ResServer, key, level);
    BuildHistoryChart(level);
}

void TInfoTableForm::BuildHistoryChart(TSourceLevel level) {
    // Leaving the history first brings back marks and clears the notes left by an element history.
    LeaveElementHistory();
    BuildHistorySeries(FUi.chartHistoric->Chart(), ResServer, level,
                       QString::fromStdString(FData.GetHeader(-1, SResultsWindowMask)),
                       FUi.ResDataTree->RootDisplayLabel(),
                       QString::fromStdString(FData.GetComentarios(-1)));
    TChartOptions& o = FUi.chartHistoric->Chart().Options();
    // The menu's checks are reapplied, because BuildHistorySeries rebuilds the chart's series.
    o.View3D = FUi.Mostraren3D1->isChecked();
    o.LeftAxisGrid = FUi.mniMostrarlneasdereferencia1->isChecked();
    o.LeftAxisVisible = FUi.mniMostrarejedeporcentaje1->isChecked();
    FUi.chartHistoric->Refresh();
}

// ---------------------------------------------------------------------------
// The history of an element across elections.

void TInfoTableForm::actHistoriaExecute() {
    TSourceLevel level = slUndef;
    int key = 0;
    if (FocusedElement(level, key)) ShowHistoryOf(level, key);
}

bool TInfoTableForm::ShowHistoryOf(TSourceLevel level, int key) {
    // teIndefinido is resolved in ShowElementHistory to the open election's kind.
    THistoryRequest request{level, key, teIndefinido, {}};
    // A district's number means a district of the open election's plan.
    if (level == slDistrital) request.DistrictPlan = FData.DistrictPlan(FIndexKey);
    if (!ShowElementHistory(request)) return false;
    SetResultTabIndex(tbGrafico);
    return true;
}

bool TInfoTableForm::ShowElementHistory(THistoryRequest request) {
    if (request.Kind == teIndefinido) request.Kind = FData.GetTipoEleccion(FIndexKey);
    // Shown only when the files take longer than half a second to read.
    QProgressDialog progress(QStringLiteral("Leyendo las elecciones…"), QStringLiteral("Cancelar"),
                             0, 1, this);
    progress.setObjectName(QStringLiteral("HistoryProgress"));
    progress.setWindowTitle(QStringLiteral("Historia"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    if (FDialogs.OnPrepareHistoryProgress) FDialogs.OnPrepareHistoryProgress(progress);
    THistory history =
        BuildHistory(FData, request, [&progress](int done, int total, const std::string& file) {
            // A zero total would give a 0-to-0 range, which QProgressDialog shows as a busy bar;
            // at least 1 keeps it a normal bar.
            progress.setMaximum(std::max(total, 1));
            if (!file.empty())
                progress.setLabelText(
                    QStringLiteral("Leyendo %1…").arg(QString::fromStdString(file)));
            progress.setValue(done);
            return !progress.wasCanceled();
        });
    // A cancelled read leaves FHistory, the chart and the panel as they were, and returns false so
    // the caller can restore its choice.
    if (history.Cancelled) return false;

    FHistory = std::move(history);
    TChart& chart = FUi.chartHistoric->Chart();
    BuildElementHistoryChart(chart, FHistory);
    chart.Options().LeftAxisGrid = FUi.mniMostrarlneasdereferencia1->isChecked();
    chart.Options().LeftAxisVisible = FUi.mniMostrarejedeporcentaje1->isChecked();
    FUi.chartHistoric->Refresh();
    // The kind is set on the panel before Fill, so the panel's choice matches the history it
    // lists.
    FUi.FHistoryPanel->SetKind(FHistory.Request.Kind);
    FUi.FHistoryPanel->Fill(chart, FHistory);
    FUi.FHistoryPanel->show();
    QStringList notes;
    // An empty catalogue still shows the panel and chart, with a note naming the kind.
    if (FHistory.Elections.empty())
        notes << QStringLiteral("No hay elecciones de %1 en el catálogo.")
                     .arg(QString::fromStdString(KindName(FHistory.Request.Kind)));
    // Each damaged file adds one line to the note, after the empty-catalogue note when there is
    // one.
    for (const std::string& d : FHistory.Damaged())
        notes << QStringLiteral("Archivo omitido, ") + QString::fromStdString(d);
    FUi.slblHistoriaOmitidos->setText(notes.join(QLatin1Char('\n')));
    FUi.slblHistoriaOmitidos->setVisible(!notes.isEmpty());
    return true;
}

// Back to the bars of one election ("Graficar"): the history's panel goes and
// the chart's look returns to what the bars need.
void TInfoTableForm::LeaveElementHistory() {
    FHistory = {};
    FUi.FHistoryPanel->hide();
    FUi.slblHistoriaOmitidos->hide();
    TChartOptions& o = FUi.chartHistoric->Chart().Options();
    // The bars' marks come back on, and any notes on the slots from an element history are
    // cleared.
    o.MarksVisible = true;
    o.SlotNotes.clear();
}

// ---------------------------------------------------------------------------

void TInfoTableForm::Mostraren3D1Click() {
    FUi.chartHistoric->Chart().Options().View3D = FUi.Mostraren3D1->isChecked();
    FUi.chartHistoric->Refresh();
}

void TInfoTableForm::mniMostrarlneasdereferencia1Click() {
    FUi.chartHistoric->Chart().Options().LeftAxisGrid =
        FUi.mniMostrarlneasdereferencia1->isChecked();
    FUi.chartHistoric->Refresh();
}

void TInfoTableForm::mniMostrarejedeporcentaje1Click() {
    FUi.chartHistoric->Chart().Options().LeftAxisVisible =
        FUi.mniMostrarejedeporcentaje1->isChecked();
    FUi.chartHistoric->Refresh();
}

void TInfoTableForm::actFiltrarExecute() {
    // The map gets the action's new check state; unchecking leaves the tree fully loaded.
    const bool on = FUi.actFiltrar->isChecked();
    if (on) {
        // Filtering needs every node: the walk stops and the rest loads now.
        FWalk->Stop();
        FUi.ResDataTree->LoadFullTree();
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
    TOvdaResultadosVirtualDrawTree& tree = *FUi.ResDataTree;
    TResultadosNode* state = tree.StateRootNode();
    if (!state || tree.Model().ColumnCount() == 0) return;
    QFont bold = tree.font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // The widest line among the state's text and each first-level row's text, split at '\r'
    // because a cell may hold several lines.
    int text = fm.horizontalAdvance(tree.Model().LevelText(state));
    for (int i = 0; i < state->Count(); ++i)
        for (const QString& line : tree.Model().LevelText(&state->Child(i)).split(u'\r'))
            text = std::max(text, fm.horizontalAdvance(line));
    // Indentation of the first level, its check box and the cell's margins.
    const int width = text + 2 * tree.indentation() + 64;
    QHeaderView* h = tree.header();
    if (width > h->sectionSize(0)) h->resizeSection(0, std::min(width, 480));
}

// ---------------------------------------------------------------------------
// Export and search: the parts' own work, shown in this window.

void TInfoTableForm::actExportExecute(const QString& fileName) {
    // The export gets the map (nullptr without one) and the election key.
    FOutput->Export(fileName, FMapa.get(), FIndexKey);
}

QStringList TInfoTableForm::SearchSuggestions(const QString& text) {
    return FSearch->Suggestions(text);
}

TResultadosNode* TInfoTableForm::GoToSuggestion(int i) {
    // An index the search no longer has gives nullptr, and nothing moves.
    TResultadosNode* n = FSearch->Node(i);
    if (!n) return nullptr;
    // Locating brings the map up when the element is on it: a search made on
    // the map stays there, any other shows the row.
    const bool onMap = ResultTabIndex() == tbCartografia;
    if (FMapa && FMapa->HasLayers()) FMapa->Localizar(n);
    SetResultTabIndex(onMap ? tbCartografia : tbNumerico);
    TOvdaResultadosVirtualDrawTree& tree = *FUi.ResDataTree;
    const QModelIndex index = tree.Model().IndexOf(n);
    tree.setCurrentIndex(index);
    tree.scrollTo(index, QAbstractItemView::PositionAtCenter);
    // The tree takes the focus only off the map, so a search on the map leaves the focus where it
    // was.
    if (!onMap) tree.setFocus(Qt::OtherFocusReason);
    UpdateActions();
    return n;
}
