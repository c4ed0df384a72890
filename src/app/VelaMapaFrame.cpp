/*
 * Builds and drives the results window's map tab: a TThematicMap draws on the TImage32 image
 * control, and the frame connects tool bars, menus, party tabs and a floating information panel to
 * that map. Every event of the image passes through eventFilter to MapEvent. Keys go first to
 * SelectionKey, while the mouse and wheel go to ZoomAt, PanBy and MapClick, and each view change
 * ends in UpdateZoomOut. FTag holds the current map type; together with FTabs and the parallel
 * FTabColumns it decides which party the strength and change maps colour. SetupMapLayers must run
 * for an election before the layer buttons, label menus and tabs reflect it, and the palette
 * choice lives in one settings file shared by every frame.
 */
#include "app/VelaMapaFrame.h"

#include "app/Accessibility.h"
#include "app/VelaSettings.h"
#include "presentation/BarChart.h"
#include "presentation/HistoryChart.h"
#include "presentation/OvdaImageList.h"
#include "presentation/PictureExport.h"
#include "results/ResultadosServer.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// A function-local static, created on first call and shared by all frames; empty means the default
// file.
QString& SettingsFileSlot() {
    static QString file;
    return file;
}

// One wheel notch, double-click or key zooms by this factor.
constexpr double kZoomStep = 1.5;
// Pixels the mouse moves, button down, before a click becomes a drag.
constexpr int kDragStart = 4;

const char* const SWindowMask = "Quenara, resultados de &elecc; de &tipo;, &anio;";

// Used both as the image's tooltip and as its accessible description whenever no shape is
// selected.
const char* const kMapKeysHelp =
    "Tab: elegir un elemento; flechas: el vecino más cercano; Intro: su información; "
    "Esc: ninguno; Ctrl+flechas: mover el mapa; + y -: acercar y alejar";

// Adds a checkable layer button to bar as a widget; the caller connects its clicked signal.
QToolButton* LayerToolButton(QToolBar* bar, const char* text, const char* hint) {
    auto* b = new QToolButton(bar);
    b->setText(QString::fromUtf8(text));
    b->setToolTip(QString::fromUtf8(hint));
    b->setCheckable(true);
    // 27 pixels square as designed; wider and taller when the font needs it.
    b->setFixedSize(b->sizeHint().expandedTo(QSize(27, 27)));
    bar->addWidget(b);
    return b;
}

// A tool bar shows and hides its widgets through their actions.
void ShowInToolBar(QToolBar* bar, QWidget* widget, bool visible) {
    // Searches every action of the bar; a widget not in the bar is left untouched.
    for (QAction* a : bar->actions())
        if (bar->widgetForAction(a) == widget) a->setVisible(visible);
}

// A check item of the label menu; toggling repaints.
QAction* LabelItem(QMenu* menu, const char* text, bool checked, bool& option, TThematicMap& map) {
    QAction* a = menu->addAction(QString::fromUtf8(text));
    a->setCheckable(true);
    a->setChecked(checked);
    // The map option starts equal to the item's check, so the first paint already matches the
    // menu.
    option = checked;
    // The lambda holds option and map by reference, so both must outlive the action and its menu.
    QObject::connect(a, &QAction::toggled, menu, [&option, &map](bool on) {
        option = on;
        map.Repaint();
    });
    return a;
}

} // namespace

// Order matters: FMap must exist before SelectionChanged and the label items, which write into
// FMap->Labels, and SetPalette runs last because it needs both FPaletteItems and FMap.
TVelaMapaFrame::TVelaMapaFrame(TVelaDataMod& dm, TOvdaResultadosServer& server,
                               TOvdaResultadosVirtualDrawTree& tree, QWidget* parent)
    : QWidget(parent), FDM(dm), FServer(server), FTree(tree) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* top = new QWidget(this);
    top->setMinimumHeight(54);
    // The fixed vertical policy keeps the top strip at its own height, so the image below takes
    // all spare height through its stretch of 1.
    top->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(2, 2, 2, 2);
    FGeo = new QToolBar(top);
    FGeo->setIconSize(QSize(27, 27));
    topLayout->addWidget(FGeo);
    FTabs = new QTabBar(top);
    FTabs->setIconSize(QSize(TOvdaImageList::kSize, TOvdaImageList::kSize));
    // The tabs are shown only for the strength and change maps; see SetMapTypeByTag.
    FTabs->hide();
    topLayout->addWidget(FTabs, 1);
    layout->addWidget(top);

    FImage = new TImage32(this);
    FImage->SetColor(0xFFFFFFFF);
    // Sends all of the image's events through eventFilter to MapEvent.
    FImage->installEventFilter(this);
    layout->addWidget(FImage, 1);
    FMap = std::make_unique<TThematicMap>(dm, server, *FImage, &tree.Model());
    // A busy call pushes a wait cursor. An idle call pops only when an override cursor is set, so
    // an idle call without a matching busy call leaves the cursor stack unchanged.
    FMap->OnBusy = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else if (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    };
    // Wheel, drag, double-click and keys zoom and pan (eventFilter); a click
    // without a drag opens the information panel. Tab and the arrows choose
    // a shape, Return opens its panel.
    FImage->setFocusPolicy(Qt::StrongFocus);
    FImage->setObjectName(QStringLiteral("imgMapa"));
    FImage->setToolTip(QString::fromUtf8(kMapKeysHelp));
    // Gives the image its plain accessible name and key help before anything is selected; this
    // needs the FMap created above.
    SelectionChanged();

    FActZoomOut = FGeo->addAction(QStringLiteral("Encajar"));
    FActZoomOut->setToolTip(
        QString::fromUtf8("Cancela el zoom y muestra<br/>\r\nel estado completo"));
    connect(FActZoomOut, &QAction::triggered, this, [this] {
        FMap->ZoomOut();
        UpdateZoomOut();
    });
    auto* labels = new QToolButton(FGeo);
    labels->setText(QStringLiteral("Etiquetas"));
    labels->setToolTip(QString::fromUtf8("Muestra u oculta los<br/>\r\nnombres de los objetos"));
    labels->setPopupMode(QToolButton::InstantPopup);
    FLabelsMenu = new QMenu(labels);
    labels->setMenu(FLabelsMenu);
    FGeo->addWidget(labels);
    // LabelItem binds each menu item by reference to one of these flags.
    auto& L = FMap->Labels;
    FMenuDto = FLabelsMenu->addMenu(QStringLiteral("Etiquetas Distritales"));
    LabelItem(FMenuDto, "Cabecera", true, L.DtoLabels, *FMap);
    LabelItem(FMenuDto, "Porcentajes", false, L.DtoPct, *FMap);
    FMenuMun = FLabelsMenu->addMenu(QStringLiteral("Etiquetas Municipales"));
    LabelItem(FMenuMun, "Nombres", true, L.MunLabels, *FMap);
    LabelItem(FMenuMun, "Porcentajes", false, L.MunPct, *FMap);
    FMenuSec = FLabelsMenu->addMenu(QStringLiteral("Etiquetas Seccionales"));
    LabelItem(FMenuSec, "Numeros", true, L.SecLabels, *FMap);
    LabelItem(FMenuSec, "Porcentajes", false, L.SecPct, *FMap);
    // SetupMapLayers shows this menu when the election has the section level.
    FMenuSec->menuAction()->setVisible(false);
    auto* palette = new QToolButton(FGeo);
    palette->setText(QStringLiteral("Paleta"));
    palette->setToolTip(QString::fromUtf8(
        "Colores de las escalas de participación,<br/>\r\nfuerza electoral y cambio"));
    palette->setPopupMode(QToolButton::InstantPopup);
    FPaletteMenu = new QMenu(palette);
    palette->setMenu(FPaletteMenu);
    FGeo->addWidget(palette);
    // The action group makes the palette items exclusive.
    auto* paletteGroup = new QActionGroup(FPaletteMenu);
    const std::pair<const char*, TMapPalette> palettes[] = {{"Estándar", mpEstandar},
                                                            {"Apta para daltonismo", mpDaltonismo}};
    for (const auto& [text, value] : palettes) {
        QAction* a = FPaletteMenu->addAction(QString::fromUtf8(text));
        a->setCheckable(true);
        paletteGroup->addAction(a);
        // The array has two entries, so each palette value used as an index must be 0 or 1.
        FPaletteItems[value] = a;
        // The init-capture is needed because C++17 lambdas cannot capture a structured binding.
        // The choice is applied and written to the settings file at once.
        connect(a, &QAction::triggered, this, [this, value = value] {
            SetPalette(value);
            WriteMapPalette(SettingsFile(), value);
        });
    }
    FGeo->addSeparator();
    FBtnDto = LayerToolButton(FGeo, "Dto", "Muestra u oculta<br/>\r\nla capa Distrital");
    FBtnMun = LayerToolButton(FGeo, "Mun", "Muestra u oculta<br/>\r\nla capa Municipal");
    FBtnSec = LayerToolButton(FGeo, "Sec", "Muestra u oculta<br/>\r\nla capa Seccional");
    connect(FBtnDto, &QToolButton::clicked, this, [this] { LayerButtonClicked(slDistrital); });
    connect(FBtnMun, &QToolButton::clicked, this, [this] { LayerButtonClicked(slMunicipal); });
    connect(FBtnSec, &QToolButton::clicked, this, [this] { LayerButtonClicked(slSeccional); });
    ShowInToolBar(FGeo, FBtnSec, false); // until an election with sections

    FCartografia = new QToolBar(this);
    FCartografia->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The tags are those of SetMapTypeByTag and do not follow button order: turnout (4) comes
    // before strength (3).
    const std::pair<const char*, int> types[] = {
        {"Primer lugar", 0},     {"Segundo lugar", 1}, {"Tercer lugar", 2}, {"Partic. Elect.", 4},
        {"Fuerza electoral", 3}, {"Margen", 5},        {"Cambio", 6}};
    for (const auto& [text, tag] : types) {
        QAction* a = FCartografia->addAction(QString::fromUtf8(text));
        connect(a, &QAction::triggered, this, [this, tag = tag] { SetMapTypeByTag(tag); });
    }
    FBounds = new QToolButton(FCartografia);
    FBounds->setText(QStringLiteral(" 0% - 100% "));
    FBounds->setCheckable(true);
    // addWidget returns the button's action, which hides the button until a map type with tag 3 or
    // above is chosen.
    FCartografia->addWidget(FBounds)->setVisible(false);
    // Checked means relative bounds; the caption follows through UpdateBoundsText.
    connect(FBounds, &QToolButton::toggled, this, [this](bool relative) {
        FMap->SetRelativeBounds(relative);
        UpdateBoundsText();
    });
    // SetMapTypeByTag also calls TabChanged for tags 3 and 6. SetupMapLayers blocks this signal
    // while it rebuilds the tabs.
    connect(FTabs, &QTabBar::currentChanged, this, [this] { TabChanged(); });

    // The information panel over the map.
    FInfo = new QFrame(FImage);
    FInfo->setFrameShape(QFrame::Panel);
    FInfo->setAutoFillBackground(true);
    FInfo->resize(303, 261);
    auto* info = new QVBoxLayout(FInfo);
    info->setContentsMargins(4, 2, 4, 4);
    info->setSpacing(2);
    auto* bar = new QHBoxLayout;
    FDragBar = new QLabel(QString::fromUtf8("Información"), FInfo);
    FDragBar->setCursor(Qt::SizeAllCursor);
    // eventFilter moves the panel while this title label is dragged.
    FDragBar->installEventFilter(this);
    bar->addWidget(FDragBar, 1);
    auto* close = new QToolButton(FInfo);
    close->setText(QStringLiteral("×"));
    close->setAutoRaise(true);
    // Closing only hides the panel; ShowShapeInfo shows it again where it was.
    connect(close, &QToolButton::clicked, FInfo, &QWidget::hide);
    bar->addWidget(close);
    info->addLayout(bar);
    FInfoTitle = new QLabel(FInfo);
    FInfoTitle->setWordWrap(true);
    info->addWidget(FInfoTitle);
    FChart = new TBarChart(FInfo);
    FChart->setFixedSize(290, 132);
    TChartOptions& o = FChart->Chart().Options();
    o.LegendVisible = false;
    o.Title.Text.clear();
    // Too narrow for the acronyms side by side under the bars: each bar
    // carries its own above it.
    o.BottomLabelsVisible = false;
    info->addWidget(FChart);
    FInfoText = new QLabel(FInfo);
    // Turnout, and the margin or change when those maps are shown.
    FInfoText->setFixedWidth(286);
    FInfoText->setAlignment(Qt::AlignCenter);
    FInfoText->setWordWrap(true);
    QFont bold = FInfoText->font();
    bold.setBold(true);
    FInfoText->setFont(bold);
    // 64 pixels as designed, or four lines of a larger font.
    FInfoText->setFixedHeight(std::max(64, 4 * QFontMetrics(bold).lineSpacing()));
    info->addWidget(FInfoText);
    auto* buttons = new QHBoxLayout;
    FBtnChart = new QPushButton(QString::fromUtf8("Ampliar gráfica"), FInfo);
    FBtnChart->setObjectName(QStringLiteral("btnAmpliarGrafica"));
    FBtnChart->setToolTip(QString::fromUtf8("Los votos de este elemento<br/>\r\nen la gráfica"));
    connect(FBtnChart, &QPushButton::clicked, this,
            [this] { emit OnShowHistory(FMap->InfoLevel(), FMap->InfoKey()); });
    buttons->addWidget(FBtnChart);
    FBtnHistory = new QPushButton(QStringLiteral("Historia"), FInfo);
    FBtnHistory->setObjectName(QStringLiteral("btnHistoria"));
    FBtnHistory->setToolTip(QString::fromUtf8(
        "Cómo votó este elemento en todas<br/>\r\nlas elecciones del mismo tipo"));
    connect(FBtnHistory, &QPushButton::clicked, this,
            [this] { emit OnShowElementHistory(FMap->InfoLevel(), FMap->InfoKey()); });
    buttons->addWidget(FBtnHistory);
    info->addLayout(buttons);
    // 303 x 261 as designed; what a larger font needs beyond that.
    FInfo->resize(FInfo->sizeHint().expandedTo(QSize(303, 261)));
    FInfo->hide();
    FInfo->setObjectName(QStringLiteral("FInfo"));
    FInfo->setAccessibleName(QString::fromUtf8("Información"));
    close->setObjectName(QStringLiteral("btnInfoCerrar"));
    close->setAccessibleName(QString::fromUtf8("Cerrar la información"));
    FInfoTitle->setObjectName(QStringLiteral("lblInfoTitulo"));
    FInfoText->setObjectName(QStringLiteral("lblInfoTexto"));
    FChart->setAccessibleName(QString::fromUtf8("Gráfica del elemento"));
    // Escape in the panel closes it and returns to the map and its selection.
    auto* leave = new QShortcut(QKeySequence(Qt::Key_Escape), FInfo);
    // The shortcut is active while focus is anywhere inside the panel, including its buttons.
    leave->setContext(Qt::WidgetWithChildrenShortcut);
    connect(leave, &QShortcut::activated, this, [this] {
        FInfo->hide();
        // Focus returns to the image, so the keyboard selection can go on.
        FImage->setFocus(Qt::OtherFocusReason);
    });
    // Tool bars give the buttons of their actions no focus: every one must
    // be reachable with Tab.
    for (QToolBar* bar : {FGeo, FCartografia})
        for (QAction* a : bar->actions())
            if (QWidget* w = a->isSeparator() ? nullptr : bar->widgetForAction(a))
                w->setFocusPolicy(Qt::TabFocus);
    // Names a listener can tell apart, where the captions are abridged.
    FBtnDto->setAccessibleName(QStringLiteral("Capa distrital"));
    FBtnMun->setAccessibleName(QStringLiteral("Capa municipal"));
    FBtnSec->setAccessibleName(QStringLiteral("Capa seccional"));
    FBounds->setAccessibleName(QStringLiteral("Límites de la escala"));
    FGeo->setAccessibleName(QStringLiteral("Capas del mapa"));
    FCartografia->setAccessibleName(QStringLiteral("Tipos de mapa"));
    FTabs->setAccessibleName(QStringLiteral("Partidos"));
    DescribeControls(this);
    // Restores the stored palette and checks its menu item.
    SetPalette(ReadMapPalette(SettingsFile()));
}

TVelaMapaFrame::~TVelaMapaFrame() = default;

// Affects every frame, existing or later, because the slot is shared.
void TVelaMapaFrame::SetSettingsFile(const QString& file) {
    SettingsFileSlot() = file;
}

QString TVelaMapaFrame::SettingsFile() {
    const QString& file = SettingsFileSlot();
    // An empty slot falls back to the file that SettingsFileFor gives for the executable's
    // directory.
    return file.isEmpty() ? SettingsFileFor(QCoreApplication::applicationDirPath()) : file;
}

void TVelaMapaFrame::SetPalette(TMapPalette palette) {
    // setChecked emits toggled, not triggered, so this call does not write the choice back to the
    // settings file; only a menu click does.
    FPaletteItems[palette]->setChecked(true);
    FMap->SetPalette(palette);
}

QToolButton* TVelaMapaFrame::LayerButton(TSourceLevel level) const {
    // Any level other than district or municipal, slUndef included, gives the section button.
    return level == slDistrital ? FBtnDto : level == slMunicipal ? FBtnMun : FBtnSec;
}

bool TVelaMapaFrame::LayerButtonShown(TSourceLevel level) const {
    // Visibility is kept on the action that wraps the button in the tool bar. A button not found
    // there gives false.
    for (QAction* a : FGeo->actions())
        if (FGeo->widgetForAction(a) == LayerButton(level)) return a->isVisible();
    return false;
}

void TVelaMapaFrame::SetupMapLayers(int key) {
    const TOvdaImageList& emblems = TOvdaImageList::Emblems();
    FMap->SetupMapLayers(key, nullptr, SWindowMask);
    // The buttons are checked from the map's initial layer state before they are shown or hidden
    // by level.
    FMap->SetInitialLayerState();
    SyncLayerButtons();
    ShowInToolBar(FGeo, FBtnDto, FMap->HasLevel(slDistrital));
    FMenuDto->menuAction()->setVisible(FMap->HasLevel(slDistrital));
    ShowInToolBar(FGeo, FBtnMun, FMap->HasLevel(slMunicipal));
    // Of the three buttons, only the municipal one is also disabled when its level is absent.
    FBtnMun->setEnabled(FMap->HasLevel(slMunicipal));
    FMenuMun->menuAction()->setVisible(FMap->HasLevel(slMunicipal));
    // The layer exists only where the election has section results.
    ShowInToolBar(FGeo, FBtnSec, FMap->HasLevel(slSeccional));
    FMenuSec->menuAction()->setVisible(FMap->HasLevel(slSeccional));
    // One tab per party of the election, with its emblem.
    const QSignalBlocker block(FTabs);
    while (FTabs->count() > 0)
        FTabs->removeTab(0);
    // FTabColumns stays parallel to the tabs: entry i holds the column of tab i.
    FTabColumns.clear();
    // Without an active server holding records there are no tabs, and TabChanged then passes a
    // null column.
    if (FServer.Active() && FServer.RecordCount() > 0) {
        // Columns are read at the server's current record, so the cursor moves to the first one.
        // The valid columns of the estatal level give one tab each.
        FServer.First();
        for (TOvdaColumnasItem* c : FServer.GetValidCurrentColumns(slEstatal)) {
            FTabColumns.push_back(c);
            const int i = FTabs->addTab(QString::fromStdString(c->Acronimo()));
            // The full name, as the table's heading hint gives it.
            FTabs->setTabToolTip(i, QString::fromStdString(c->Encabezado()).trimmed());
            const QImage emblem = emblems.Image(c->ImageIndex());
            if (!emblem.isNull()) FTabs->setTabIcon(i, QIcon(QPixmap::fromImage(emblem)));
        }
    }
    // Fits the view only after the layers and tabs are set, then refreshes the zoom-out action.
    FMap->FitAll();
    UpdateZoomOut();
}

void TVelaMapaFrame::SyncLayerButtons() {
    // setChecked does not emit clicked, so syncing never runs LayerButtonClicked.
    for (TSourceLevel l : {slDistrital, slMunicipal, slSeccional})
        LayerButton(l)->setChecked(FMap->LevelVisible(l));
}

void TVelaMapaFrame::LayerButtonClicked(TSourceLevel level) {
    QToolButton* self = LayerButton(level);
    // One of the layers stays on.
    bool other = false;
    // Example: only Dto is checked and the user unchecks it. No other existing level is checked,
    // so Dto is checked again and the district layer stays visible. Levels the map lacks never
    // count, even with a checked hidden button.
    for (TSourceLevel l : {slDistrital, slMunicipal, slSeccional})
        other = other || (l != level && FMap->HasLevel(l) && LayerButton(l)->isChecked());
    if (!other) self->setChecked(true);
    FMap->SetLevelVisible(level, self->isChecked());
    FMap->Repaint();
}

void TVelaMapaFrame::SetMapTypeByTag(int tag) {
    // TabChanged and UpdateBoundsText read FTag, so it is set before either runs.
    FTag = tag;
    // The strength and change maps show one party: the one of the tab.
    FTabs->setVisible(tag == 3 || tag == 6);
    ShowInToolBar(FCartografia, FBounds, tag >= 3);
    // Tags 0 to 2 become places 1 to 3, 4 is turnout and 5 is margin. Any other tag, 3 and 6
    // included, goes through TabChanged to use the current tab's party.
    if (tag <= 2)
        FMap->SetPlaceMap(tag + 1);
    else if (tag == 4)
        FMap->SetParticipacionMap();
    else if (tag == 5)
        FMap->SetMargenMap();
    else
        TabChanged();
    // Runs after the type is set, because the caption depends on FTag.
    UpdateBoundsText();
}

void TVelaMapaFrame::TabChanged() {
    // currentIndex is -1 when there are no tabs; any index outside FTabColumns gives a null
    // column.
    const int i = FTabs->currentIndex();
    TOvdaColumnasItem* col =
        i >= 0 && i < int(FTabColumns.size()) ? FTabColumns[size_t(i)] : nullptr;
    // Tag 6 gives the change map; any other tag reaching here, such as 3, gives the strength map.
    if (FTag == 6)
        FMap->SetCambioMap(col);
    else
        FMap->SetPresenciaMap(col);
}

void TVelaMapaFrame::UpdateBoundsText() {
    // Absolute bounds depend on the type: margin (5) uses 0 to 50 points, change (6) uses ±25
    // points, and the rest use percentages. When the button is checked, the caption reads minimum
    // to maximum.
    const char* absolute = FTag == 5 ? " 0 - 50 pts " : FTag == 6 ? " ±25 pts " : " 0% - 100% ";
    FBounds->setText(QString::fromUtf8(FBounds->isChecked() ? "Mín - Máx" : absolute));
}

void TVelaMapaFrame::ActPrimerLugar() {
    SetMapTypeByTag(0);
}

void TVelaMapaFrame::SetFiltering(bool on) {
    FMap->SetFiltering(on);
}

bool TVelaMapaFrame::Localizar(TResultadosNode* node) {
    const bool found = FMap->Localizar(node);
    // The buttons are re-read from the map after locating, so they match its layer visibility; the
    // signal is emitted only on success.
    SyncLayerButtons();
    UpdateZoomOut();
    if (found) emit OnActivateMap();
    return found;
}

void TVelaMapaFrame::LinkNodeToShape(TResultadosNode* node) {
    FMap->LinkNodeToShape(node);
}

QImage TVelaMapaFrame::MapPicture() {
    return FImage->Snapshot();
}

void TVelaMapaFrame::SavePicture(const std::string& fileName) {
    // Only names that IsVectorPictureName accepts are drawn as vectors; all others get a pixel
    // snapshot saved by extension.
    if (!IsVectorPictureName(fileName)) {
        SavePictureByExtension(MapPicture(), fileName);
        return;
    }
    // The legend supplies the title when there is one; otherwise the title is empty.
    const std::string title = FMap->Legend() ? FMap->Legend()->Title() : std::string();
    // The callback repaints the image control onto the vector painter at its shown size.
    SaveVectorPicture(fileName, FImage->size(), title,
                      [this](QPainter& painter) { FImage->PaintOn(painter); });
}

QImage TVelaMapaFrame::PrintPicture(QSize wanted) {
    const QSize shown = FImage->size();
    // An empty size on either side falls back to the plain snapshot, which also keeps the
    // divisions below away from zero.
    if (shown.isEmpty() || wanted.isEmpty()) return MapPicture();
    // Beyond four times the screen the picture only grows in memory; below a
    // quarter its type is too small to read.
    const double ratio = std::clamp(
        std::min(double(wanted.width()) / shown.width(), double(wanted.height()) / shown.height()),
        0.25, 4.0);
    return FImage->Snapshot(ratio);
}

void TVelaMapaFrame::UpdateZoomOut() {
    FActZoomOut->setEnabled(FMap->ZoomOutEnabled());
}

void TVelaMapaFrame::MapClick(int x, int y, Qt::KeyboardModifiers mods) {
    // HitTest gives the record hit, or a negative value for no shape, and sets level to that
    // shape's level.
    TSourceLevel level = slUndef;
    const int hit = FMap->HitTest(x, y, level);
    if (hit < 0) return;
    // A Ctrl-click while filtering also selects the shape's row: the signal goes first, then the
    // tree row is made current and scrolled into view. A shape with no linked node skips this
    // step.
    if (FMap->Filtering() && (mods & Qt::ControlModifier)) {
        if (TResultadosNode* node = FMap->LinkedNode(level, hit)) {
            emit OnShowNode(node);
            const QModelIndex index = FTree.Model().IndexOf(node);
            FTree.setCurrentIndex(index);
            FTree.scrollTo(index);
        }
    }
    // The hit level's shape set moves to the hit record before ShowShapeInfo reads it; levels
    // other than district and municipal use the section shapes.
    FMap->Shape(level == slDistrital   ? TThematicMap::kDistrito
                : level == slMunicipal ? TThematicMap::kMunicipio
                                       : TThematicMap::kSeccion)
        ->SetRecNo(hit);
    ShowShapeInfo(level);
}

void TVelaMapaFrame::ShowShapeInfo(TSourceLevel level) {
    // An element that is not found leaves the panel and chart as they were.
    const TShapeInfo info = FMap->ShapeInfo(level);
    if (!info.Found) return;
    TChart& chart = FChart->Chart();
    // The chart is rebuilt with one unstacked series holding one bar per entry of info.Bars.
    chart.ClearSeries();
    TChartSeries series;
    series.SelfStacked = false;
    for (const auto& b : info.Bars) {
        const TColor32 c = MapOpaqueColor(b.Bgr);
        series.Points.push_back({QString::fromStdString(b.Label), b.Value, QColor::fromRgba(c)});
    }
    chart.AddSeries(std::move(series));
    FChart->Refresh();
    FInfoTitle->setText(QString::fromStdString(info.Title));
    FInfoText->setText(QString::fromStdString(info.Text).trimmed());
    // A long name in a large font wraps: the panel grows to hold it.
    const int tall = FInfo->hasHeightForWidth() ? FInfo->heightForWidth(FInfo->width())
                                                : FInfo->sizeHint().height();
    // Example: with a height for width of 290 the panel becomes 290; with 240 it stays at 261. It
    // never goes below its minimum size hint.
    FInfo->resize(FInfo->width(), std::max({261, tall, FInfo->minimumSizeHint().height()}));
    // First shown in the top right corner, clear of the legend; later where
    // the user left it, pulled back inside when the map became smaller.
    const int right = FImage->width() - FInfo->width() - 10;
    const QPoint at = FInfoPlaced ? FInfo->pos() : QPoint(right, 10);
    // x is clamped so the panel's right edge stays within the image, and y so its bottom does;
    // std::max pins the panel at 0 when the image is smaller than it.
    FInfo->move(std::clamp(at.x(), 0, std::max(0, right + 10)),
                std::clamp(at.y(), 0, std::max(0, FImage->height() - FInfo->height())));
    // From here on, the panel opens where it last was, including after a drag of its title.
    FInfoPlaced = true;
    FInfo->show();
    FInfo->raise();
}

void TVelaMapaFrame::ZoomAt(QPointF at, double factor) {
    FMap->ZoomAt(at.x(), at.y(), factor);
    UpdateZoomOut();
}

void TVelaMapaFrame::PanBy(QPointF delta) {
    FMap->PanBy(delta.x(), delta.y());
    UpdateZoomOut();
}

bool TVelaMapaFrame::MapEvent(QEvent* event) {
    // Keyboard zoom works about the image's centre.
    const QPointF centre(FImage->width() / 2.0, FImage->height() / 2.0);
    switch (event->type()) {
    // Returns false so the image still handles its own resize.
    case QEvent::Resize:
        // The map tab is laid out when it first shows, which is also when
        // "Localizar" brings it forward: the located element stays in view.
        FMap->Refit();
        UpdateZoomOut();
        return false;
    case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        // One notch is 120 units: +120 gives a factor of 1.5 and −240 gives 1/2.25. A purely
        // horizontal wheel gives 0 notches, and the event is taken without zooming.
        const double notches = e->angleDelta().y() / 120.0;
        if (notches != 0) ZoomAt(e->position(), std::pow(kZoomStep, notches));
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        FPressAt = FLastAt = e->position();
        // Only the left button can start a drag. The press is not taken, so the image still
        // receives it.
        FPressed = e->button() == Qt::LeftButton;
        FPanned = false;
        return false;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!FPressed || !(e->buttons() & Qt::LeftButton)) return false;
        // A small shake of the hand is still a click.
        if (!FPanned && (e->position() - FPressAt).manhattanLength() < kDragStart) return false;
        FPanned = true;
        FImage->setCursor(Qt::ClosedHandCursor);
        // Each move pans by the step since the previous one, so the map follows the cursor.
        PanBy(e->position() - FLastAt);
        FLastAt = e->position();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        const bool click = FPressed && !FPanned;
        FPressed = false;
        if (FPanned) FImage->unsetCursor();
        FPanned = false;
        // A release of any button other than the left also counts as a click and opens the panel;
        // a finished drag does not.
        if (click || e->button() != Qt::LeftButton)
            MapClick(int(e->position().x()), int(e->position().y()), e->modifiers());
        return false;
    }
    case QEvent::MouseButtonDblClick:
        // A double-click zooms one step about the clicked point.
        ZoomAt(static_cast<QMouseEvent*>(event)->position(), kZoomStep);
        return true;
    case QEvent::KeyPress: {
        const auto* e = static_cast<QKeyEvent*>(event);
        const int key = e->key();
        // Selection keys go first, so with a shape selected the arrows move the selection, not the
        // map.
        if (SelectionKey(*e)) return true;
        // Past the last shape (or before the first) Tab leaves the map.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return false;
        // Example: an 800 x 600 image pans 75 pixels per arrow press.
        const double step = std::min(FImage->width(), FImage->height()) / 8.0;
        switch (key) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            ZoomAt(centre, kZoomStep);
            return true;
        case Qt::Key_Minus:
            ZoomAt(centre, 1 / kZoomStep);
            return true;
        // An arrow moves the view that way: the map the other way.
        case Qt::Key_Left:
            PanBy({step, 0});
            return true;
        case Qt::Key_Right:
            PanBy({-step, 0});
            return true;
        case Qt::Key_Up:
            PanBy({0, step});
            return true;
        case Qt::Key_Down:
            PanBy({0, -step});
            return true;
        default:
            return false;
        }
    }
    default:
        return false;
    }
}

bool TVelaMapaFrame::SelectionKey(const QKeyEvent& e) {
    // SelectionRecNo is negative when nothing is selected.
    const bool selected = FMap->SelectionRecNo() >= 0;
    const bool ctrl = e.modifiers().testFlag(Qt::ControlModifier);
    TShapeStep step;
    switch (e.key()) {
    case Qt::Key_Tab:
        // Ctrl+Tab and Shift+Tab are left to others; plain Tab steps forward.
        if (ctrl || e.modifiers().testFlag(Qt::ShiftModifier)) return false;
        step = TShapeStep::Next;
        break;
    case Qt::Key_Backtab:
        if (ctrl) return false;
        step = TShapeStep::Previous;
        break;
    // With a shape selected the arrows go to its neighbours; Ctrl and the
    // arrows, or the arrows with nothing selected, move the map.
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (!selected || ctrl) return false;
        step = e.key() == Qt::Key_Left    ? TShapeStep::Left
               : e.key() == Qt::Key_Right ? TShapeStep::Right
               : e.key() == Qt::Key_Up    ? TShapeStep::Up
                                          : TShapeStep::Down;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!selected) return false;
        OpenSelectionInfo();
        return true;
    case Qt::Key_Escape:
        if (!selected) return false;
        FMap->ClearSelection();
        SelectionChanged();
        return true;
    default:
        return false;
    }
    // A successful step changes the selection, so the zoom-out action and the accessible text are
    // refreshed and the key is taken.
    if (FMap->StepSelection(step)) {
        UpdateZoomOut();
        SelectionChanged();
        return true;
    }
    // The step failed; for Tab and Backtab this means the end of the shapes in that direction.
    if (step == TShapeStep::Next || step == TShapeStep::Previous) {
        // Tab goes on to the next control; coming back starts afresh.
        FMap->ClearSelection();
        SelectionChanged();
        return false;
    }
    return true; // no neighbour that way: the selection stays
}

void TVelaMapaFrame::OpenSelectionInfo() {
    const TSourceLevel level = FMap->SelectionLevel();
    // Moves the record the same way MapClick does, with the selection in place of a hit.
    FMap->Shape(level == slDistrital   ? TThematicMap::kDistrito
                : level == slMunicipal ? TThematicMap::kMunicipio
                                       : TThematicMap::kSeccion)
        ->SetRecNo(FMap->SelectionRecNo());
    // ShowShapeInfo may find nothing and leave the panel hidden, hence the visibility check below.
    ShowShapeInfo(level);
    // The panel's buttons are the next keys' work; Escape returns to the map.
    if (FInfo->isVisible()) FBtnChart->setFocus(Qt::TabFocusReason);
}

// What a screen reader says of the map: the selected shape's name and its
// result, as the information panel would show them.
void TVelaMapaFrame::SelectionChanged() {
    const TShapeInfo info = FMap->SelectionInfo();
    if (!info.Found) {
        FImage->setAccessibleName(QStringLiteral("Mapa"));
        FImage->setAccessibleDescription(QString::fromUtf8(kMapKeysHelp));
        return;
    }
    QStringList parts;
    // Only the first three bars are read out, as places in order.
    static const char* const places[] = {"Primer lugar", "Segundo lugar", "Tercer lugar"};
    // Vote counts use Mexican Spanish digit grouping and no decimals.
    const QLocale numbers(QLocale::Spanish, QLocale::Mexico);
    for (size_t i = 0; i < info.Bars.size() && i < 3; ++i)
        parts << QStringLiteral("%1 %2, %3 votos")
                     .arg(QString::fromUtf8(places[i]), QString::fromStdString(info.Bars[i].Label),
                          numbers.toString(info.Bars[i].Value, 'f', 0));
    // Each non-blank line of the text becomes one part, with inner whitespace collapsed by
    // simplified.
    for (const QString& line : QString::fromStdString(info.Text).split(u'\n', Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty()) parts << line.simplified();
    FImage->setAccessibleName(QStringLiteral("Mapa: ") + QString::fromStdString(info.Title));
    FImage->setAccessibleDescription(parts.join(QStringLiteral("; ")));
}

bool TVelaMapaFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FImage) {
        // Nothing may leave an event handler: damaged shapes are reported.
        try {
            if (MapEvent(event)) return true;
        } catch (const std::exception& e) {
            // The exception is reported and the event taken, so the image does not also handle it.
            ReportMapError(e.what());
            return true;
        }
    } else if (watched == FDragBar) {
        // A mouse event's position; only a mouse event may be taken for one.
        const auto at = [event] {
            return static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        };
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            FDragging = true;
            // The offset mixes screen and image coordinates, which works because only differences
            // count. Example: panel at (600, 10) and press at (900, 300) give an offset of (300,
            // 290); the cursor at (950, 320) then moves the panel to (650, 30).
            FDragFrom = at() - FInfo->pos();
            return true;
        case QEvent::MouseMove:
            // Moves over the bar without a press are taken too.
            if (FDragging) FInfo->move(at() - FDragFrom);
            return true;
        case QEvent::MouseButtonRelease:
            FDragging = false;
            return true;
        default:
            break;
        }
    }
    // Other events and watched objects go to QWidget's default filter.
    return QWidget::eventFilter(watched, event);
}
