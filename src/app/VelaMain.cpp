/*
 * Builds the main window from the election catalogue and opens elections and documents as tabbed
 * pages. The side bar gets one item per run of rows with the same year in the catalogue's forward
 * order, above the fixed document items. Each item's frame is filled with buttons only when the
 * side bar asks for it. A button opens a page through the setup's seams and is linked back to that
 * page by a guarded pointer, so a second click only reselects the page. The catalogue cursor is
 * shared by every method that reads a row. Settings are restored in the constructor and saved in
 * the destructor, and the unclosable home page opens at the first show.
 */
#include "app/VelaMain.h"

#include "app/Accessibility.h"
#include "app/SideBar.h"
#include "app/VelaAbout.h"
#include "app/VelaAgregarEleccion.h"
#include "app/VelaDocFrames.h"
#include "app/VelaMenuFrame.h"
#include "app/VelaPictures.h"
#include "datamodule/VelaDataModule.h"
#include "datamodule/VelaProduct.h"
#include "presentation/UiScale.h"
#include "storage/Exception.h"
#include "storage/ScopeGuard.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The list is read once, on the first call, and kept in a function-local static. If the resource
// cannot be opened, the list stays empty for the rest of the run, and DocumentEntry answers false
// for every index.
const QStringList& DocumentList() {
    // One resource string: entries split by ",", each "resource|caption".
    static const QStringList list = [] {
        QFile file(QStringLiteral(":/velamar/documentos.lst"));
        if (!file.open(QIODevice::ReadOnly)) return QStringList();
        // Only the file as a whole is trimmed. Each entry keeps its own spaces until DocumentEntry
        // trims its two halves.
        return QString::fromUtf8(file.readAll()).trimmed().split(QLatin1Char(','));
    }();
    return list;
}

} // namespace

// The entry is split at its first bar only: "a|b|c" gives resource "a" and caption "b|c". An entry
// with no bar is all resource and has an empty caption.
bool DocumentEntry(int index, QString& resource, QString& caption) {
    const QStringList& list = DocumentList();
    if (index < 0 || index >= list.size()) return false;
    const QString& entry = list[index];
    const qsizetype bar = entry.indexOf(QLatin1Char('|'));
    resource = (bar < 0 ? entry : entry.left(bar)).trimmed();
    caption = bar < 0 ? QString() : entry.mid(bar + 1).trimmed();
    return true;
}

// For a tab at (0,0) sized 100×28, bottom is 28 and the square is (5,8,16,16), covering columns
// 5..20 and rows 8..23.
QRect CloseSquare(const QRect& tab) {
    const int bottom = tab.y() + tab.height(); // one past the last row
    return {tab.x() + 5, bottom - 20, 16, 16};
}

// This must agree with CloseSquare. For the same 100×28 tab, the point (5,23) gives dx 0 and dy 0,
// so it is inside, while (5,24) gives dy −1 and is outside.
bool InCloseSquare(const QRect& tab, const QPoint& p) {
    const int bottom = tab.y() + tab.height();
    const int dx = p.x() - tab.x() - 5, dy = bottom - p.y() - 5;
    return dx >= 0 && dx < 16 && dy >= 0 && dy < 16;
}

// ---------------------------------------------------------------------------

TTabSheet::TTabSheet(QWidget* parent) : QWidget(parent) {
    // OpenResultsPage and OpenDocumentPage add their window to this layout through page->layout().
    // The zero margins let that window fill the page.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

TPageTabBar::TPageTabBar(QWidget* parent) : QTabBar(parent) {
    // Tabs keep their full text and natural width; scroll buttons appear once they overflow the
    // bar.
    setElideMode(Qt::ElideNone);
    setExpanding(false);
    setUsesScrollButtons(true);
}

QSize TPageTabBar::tabSizeHint(int index) const {
    QSize s = QTabBar::tabSizeHint(index);
    // A tab is at least 28 pixels tall, which leaves room for the close square 20 rows above its
    // bottom.
    s.setHeight(std::max(s.height(), 28));
    return s;
}

void TPageTabBar::tabInserted(int index) {
    // Room for the image that paintEvent draws in the close square.
    auto* room = new QWidget(this);
    room->setFixedSize(18, 16);
    // Being transparent lets presses and releases over the image reach the tab bar itself, which
    // reports them through Released.
    room->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The left-side widget pushes the tab text clear of the square that paintEvent draws over.
    setTabButton(index, QTabBar::LeftSide, room);
    QTabBar::tabInserted(index);
}

void TPageTabBar::paintEvent(QPaintEvent* e) {
    // The base tabs are painted first, so each image lands on top of its tab.
    QTabBar::paintEvent(e);
    QPainter p(this);
    for (int i = 0; i < count(); ++i) {
        QIcon image;
        // The connected slot fills image during the emit. With no slot, or no page at that index,
        // the icon stays null and paint draws nothing.
        emit OnGetImage(i, image);
        image.paint(&p, CloseSquare(tabRect(i)));
    }
}

void TPageTabBar::mouseReleaseEvent(QMouseEvent* e) {
    QTabBar::mouseReleaseEvent(e);
    // The position is in tab-bar coordinates, the same ones tabRect uses. The press before it has
    // already made the tab under the mouse current.
    emit Released(e->position().toPoint());
}

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {
    setObjectName(QStringLiteral("sPageCtlContainer"));
    FBar = new TPageTabBar(this);
    // QTabWidget takes a replacement tab bar only before tabs exist, so this is done here in the
    // constructor.
    setTabBar(FBar);
    setDocumentMode(true);
}

// ---------------------------------------------------------------------------

TVelamarMainForm::TVelamarMainForm(TVelaDataMod& dataModule, TMainFormSetup setup, QWidget* parent)
    : QMainWindow(parent), FData(dataModule), FSetup(std::move(setup)) {
    setObjectName(QStringLiteral("VelamarMainForm"));
    setWindowTitle(QString::fromUtf8(kProductFullTitle));
    resize(1024, 720);

    spltr1 = new QSplitter(Qt::Horizontal, this);
    spltr1->setObjectName(QStringLiteral("spltr1"));
    spltr1->setChildrenCollapsible(false);
    sFrBarMainMenu = new TSideBar(spltr1);
    sFrBarMainMenu->setMinimumWidth(190);
    sPageCtlContainer = new TPageControl(spltr1);
    spltr1->addWidget(sFrBarMainMenu);
    spltr1->addWidget(sPageCtlContainer);
    // Only the page area stretches when the window is resized; the side bar keeps its width.
    spltr1->setStretchFactor(0, 0);
    spltr1->setStretchFactor(1, 1);
    // 190 matches the default FRestoredSideBarWidth. RestorePlacement and the first showEvent set
    // these sizes again.
    spltr1->setSizes({190, 834});
    setCentralWidget(spltr1);
    sStatusBar1 = new QStatusBar(this);
    setStatusBar(sStatusBar1);
    sStatusBar1->hide();

    // The caption-bar button of the original sits at the tab bar's corner.
    pmConfig = new QMenu(this);
    pmConfig->setObjectName(QStringLiteral("pmConfig"));
    // This item is hidden and disabled, yet its check state is still restored, saved and read by
    // MuestraUbicacion.
    Mostrarubicacin1 = pmConfig->addAction(QStringLiteral("&Mostrar ubicación emergente"));
    Mostrarubicacin1->setCheckable(true);
    Mostrarubicacin1->setChecked(true);
    Mostrarubicacin1->setEnabled(false);
    Mostrarubicacin1->setVisible(false);
    Animarmenulateral1 = pmConfig->addAction(QStringLiteral("A&nimar menu lateral"));
    Animarmenulateral1->setCheckable(true);
    Animarmenulateral1->setChecked(true);
    mniAgregarEleccion = pmConfig->addAction(QStringLiteral("A&gregar elección…"));
    // The item is shown only when the setup names a folder for added elections.
    mniAgregarEleccion->setVisible(!FSetup.AddedFolder.empty());
    N1 = pmConfig->addSeparator();
    Acercade1 = pmConfig->addAction(UpBtnImage(14), QStringLiteral("&Acerca de..."));
    mniAjustar800x600 = pmConfig->addAction(QStringLiteral("Ajustar a 800 x 600"));
    mniAjustar1024x768 = pmConfig->addAction(QStringLiteral("Ajustar a 1024 x 768"));
    mniAjustar1280x800 = pmConfig->addAction(QStringLiteral("Ajustar a 1280 x 800"));
    connect(Animarmenulateral1, &QAction::triggered, this,
            &TVelamarMainForm::Animarmenulateral1Click);
    connect(Acercade1, &QAction::triggered, this, &TVelamarMainForm::Acercade1Click);
    connect(mniAgregarEleccion, &QAction::triggered, this, &TVelamarMainForm::AgregarEleccionClick);
    // FormCreate hides these three items, so they fire only if they are made visible again.
    connect(mniAjustar800x600, &QAction::triggered, this, [this] { SetWindowSize(800, 600); });
    connect(mniAjustar1024x768, &QAction::triggered, this, [this] { SetWindowSize(1024, 768); });
    connect(mniAjustar1280x800, &QAction::triggered, this, [this] { SetWindowSize(1280, 800); });
    // The button is given to the page control, which then places it in the tab bar's corner.
    btnConfig = new QToolButton(sPageCtlContainer);
    btnConfig->setObjectName(QStringLiteral("btnConfig"));
    btnConfig->setIcon(ConfigGlyph());
    btnConfig->setAutoRaise(true);
    btnConfig->setToolTip(QStringLiteral("Configuración"));
    sPageCtlContainer->setCornerWidget(btnConfig, Qt::TopRightCorner);
    // Under the button: from the keyboard the mouse may be anywhere.
    connect(btnConfig, &QToolButton::clicked, this, [this] {
        pmConfig->popup(btnConfig->underMouse()
                            ? QCursor::pos()
                            : btnConfig->mapToGlobal(QPoint(0, btnConfig->height())));
    });

    // Pages: the image of each tab, the close square, the active election.
    connect(sPageCtlContainer->Bar(), &TPageTabBar::OnGetImage, this,
            [this](int index, QIcon& image) {
                // ImageIndex is 10 from NewPage and 11 on the home page. A widget that is not a
                // TTabSheet leaves the image null.
                if (const TTabSheet* page = Page(index)) image = UpBtnImage(page->ImageIndex);
            });
    // Any release on the bar goes to ResultsFormatMouseDown, which closes the current page only
    // when the release is inside that tab's square.
    connect(sPageCtlContainer->Bar(), &TPageTabBar::Released, this,
            &TVelamarMainForm::ResultsFormatMouseDown);
    // With no tabs left, index is −1 and widget() returns null, which sTabSheet1Show ignores.
    connect(sPageCtlContainer, &QTabWidget::currentChanged, this,
            [this](int index) { sTabSheet1Show(sPageCtlContainer->widget(index)); });

    // The fixed items; year items go above them. Their frames are kept, like
    // the years', so a page's button never dies under it.
    auto keep = [](TSideBarItem&, QWidget*) { return false; };
    ParticipacionItem = sFrBarMainMenu->AddItem(QStringLiteral("Participación electoral"));
    ParticipacionItem->SetImage(2, LocFedImage(2));
    // The participation item is added but kept hidden.
    ParticipacionItem->SetShown(false);
    ParticipacionItem->OnCreateFrame = [](TSideBarItem&) { return new TParticipacionFrame; };
    ParticipacionItem->OnFrameDestroy = keep;
    CandidatosItem = sFrBarMainMenu->AddItem(QStringLiteral("Candidatos electos"));
    CandidatosItem->SetImage(3, LocFedImage(3));
    // Buttons in the document frames route to xpbDocumentosItems0Click, where each button's Tag is
    // an index into the document list.
    CandidatosItem->OnCreateFrame = [this](TSideBarItem&) {
        auto* frame = new TCandidatosFrame;
        connect(frame, &TDocumentButtonsFrame::OnButtonClick, this,
                &TVelamarMainForm::xpbDocumentosItems0Click);
        return frame;
    };
    CandidatosItem->OnFrameDestroy = keep;
    LegislacionItem = sFrBarMainMenu->AddItem(QStringLiteral("Legislación"));
    LegislacionItem->SetImage(1, LocFedImage(1));
    LegislacionItem->OnCreateFrame = [this](TSideBarItem&) {
        auto* frame = new TLegislacionFrame;
        connect(frame, &TDocumentButtonsFrame::OnButtonClick, this,
                &TVelamarMainForm::xpbDocumentosItems0Click);
        return frame;
    };
    LegislacionItem->OnFrameDestroy = keep;

    // The order matters. FormCreate moves the year items above the three fixed items.
    // CreateKeyboardAccess must create the page actions before any NewPage reads their shortcuts.
    // RestorePlacement runs last because it sets the splitter and the check states already built.
    FormCreate();
    CreateKeyboardAccess();
    RestorePlacement();
}

void TVelamarMainForm::CreateKeyboardAccess() {
    Acercade1->setShortcut(QKeySequence(Qt::Key_F1));
    Acercade1->setShortcutContext(Qt::WindowShortcut);
    // Adding the action to the window makes F1 work while the menu is closed.
    addAction(Acercade1);
    const auto pageAction = [this](const char* caption, const char* name, QKeySequence keys) {
        auto* a = new QAction(QString::fromUtf8(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(keys);
        // Each page action is added to the window, so its shortcut works with the window's default
        // context.
        addAction(a);
        return a;
    };
    actCerrarPagina =
        pageAction("Cerrar la página", "actCerrarPagina", QKeySequence(Qt::CTRL | Qt::Key_W));
    actPaginaSiguiente =
        pageAction("Página siguiente", "actPaginaSiguiente", QKeySequence(Qt::CTRL | Qt::Key_Tab));
    actPaginaAnterior = pageAction("Página anterior", "actPaginaAnterior",
                                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab));
    connect(actCerrarPagina, &QAction::triggered, this, [this] {
        TTabSheet* page = Page(sPageCtlContainer->currentIndex());
        if (page && GetLinkedMenuItem(page)) ClosePage(page); // the home page stays
    });
    connect(actPaginaSiguiente, &QAction::triggered, this, [this] { StepPage(1); });
    connect(actPaginaAnterior, &QAction::triggered, this, [this] { StepPage(-1); });
    btnConfig->setAccessibleName(QString::fromUtf8("Configuración"));
    sPageCtlContainer->setAccessibleName(QString::fromUtf8("Páginas"));
    sFrBarMainMenu->setAccessibleName(QString::fromUtf8("Menú de elecciones y documentos"));
    DescribeControls(this);
}

// Round the pages, as Ctrl+Tab goes round a browser's tabs.
void TVelamarMainForm::StepPage(int by) {
    // Adding n keeps the operand non-negative, since % of a negative number stays negative in C++.
    // With 3 pages, stepping −1 from page 0 gives (0 − 1 + 3) % 3 = 2, the last page. With fewer
    // than 2 pages there is nowhere to go.
    const int n = PageCount();
    if (n < 2) return;
    sPageCtlContainer->setCurrentIndex((sPageCtlContainer->currentIndex() + by + n) % n);
}

TVelamarMainForm::~TVelamarMainForm() {
    // The child widgets are still alive here, because QWidget deletes its children only after this
    // body has run.
    SaveSettings();
}

void TVelamarMainForm::FormCreate() {
    BuildElectionMenu();
    mniAjustar800x600->setVisible(false);
    mniAjustar1024x768->setVisible(false);
    mniAjustar1280x800->setVisible(false);
}

void TVelamarMainForm::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (FShown) return;
    FShown = true;
    // The sizes are set again here because the real width is known only once the window is shown.
    // For a width of 1024 and a restored width of 200, they become {200, 824}. max keeps the page
    // area at least 1 pixel wide in a narrow window.
    spltr1->setSizes({FRestoredSideBarWidth, std::max(1, width() - FRestoredSideBarWidth)});
    FormShow();
}

void TVelamarMainForm::FormShow() {
    try {
        // The home page has no button. So it has no linked item, its tooltip lists no close key,
        // and neither the close square nor Ctrl+W can close it.
        TTabSheet* home =
            OpenDocumentPage(QStringLiteral("HOME"), QStringLiteral("Presentación"), nullptr);
        home->ImageIndex = 11;
        // Tab images are asked for at paint time, so the bar is repainted to show the new
        // ImageIndex.
        sPageCtlContainer->Bar()->update();
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(e.what()));
    }
}

// ---------------------------------------------------------------------------
// The side menu

void TVelamarMainForm::BuildElectionMenu() {
    TSuperClientDataSet& cds = FData.cdsTablesIndex;
    // The build assumes that ForwardIndex puts rows of the same year next to each other. A new
    // item starts whenever a row's year differs from the previous row's.
    cds.SetIndexName("ForwardIndex");
    cds.First();
    // Repaints are held off while the items are added and moved, then Arrange lays them out once.
    sFrBarMainMenu->setUpdatesEnabled(false);
    int added = 0, previousYear = 0;
    for (bool first = true; !cds.Eof(); first = false, cds.Next()) {
        const int year = FData.GetAnioAsInt(-1);
        if (first || year != previousYear) {
            // Caption and image come from the year's first row.
            const std::string tipo = FData.GetTipo(-1);
            // Any tipo shorter than two characters gets the extraordinary-election caption.
            const QString kind = tipo.size() > 1 && tipo[1] == 'O'
                                     ? QStringLiteral("electorales ")
                                     : QStringLiteral("de la Elección Extraordinaria ");
            auto* item = static_cast<TsMyTitleItem*>(
                AddYearItem(FData.GetEsTipoLocal(-1),
                            QStringLiteral("Resultados ") + kind + QString::number(year)));
            // Tag is the key of the year's first row. EleccionCreateFrame locates that row and
            // walks forward from it.
            item->Tag = static_cast<int>(cds.FieldByName("Key").AsInteger());
            // The fixed items were added first. Moving year items to indexes 0, 1, 2… in turn puts
            // every year above the fixed items, in catalogue order.
            sFrBarMainMenu->MoveItem(item, added++);
        }
        previousYear = year;
    }
    sFrBarMainMenu->setUpdatesEnabled(true);
    sFrBarMainMenu->Arrange();
}

TSideBarItem* TVelamarMainForm::AddYearItem(bool local, const QString& caption) {
    auto* item = sFrBarMainMenu->AddItem<TsMyTitleItem>(caption);
    item->SetImage(local ? 0 : 1, LocFedImage(local ? 0 : 1));
    // The frame is not built here. The side bar calls EleccionCreateFrame when it needs the frame.
    item->OnCreateFrame = [this](TSideBarItem& i) { return EleccionCreateFrame(i); };
    // Frames live as long as the window: their buttons are the pages' links.
    item->OnFrameDestroy = [](TSideBarItem&, QWidget*) { return false; };
    return item;
}

QWidget* TVelamarMainForm::EleccionCreateFrame(TSideBarItem& item) {
    auto* frame = new TEleccionFrame;
    TSuperClientDataSet& cds = FData.cdsTablesIndex;
    // The index is set before locating so that Next walks the same order BuildElectionMenu used.
    cds.SetIndexName("ForwardIndex");
    const int tag = static_cast<TsMyTitleItem&>(item).Tag;
    // When the key cannot be found, the frame is returned without buttons.
    if (!FData.LocateTableIndexRecord(tag)) return frame;
    const int year = FData.GetAnioAsInt(-1);
    // One button is added per row until the year changes. Each button reads the row under the
    // cursor.
    while (!cds.Eof() && FData.GetAnioAsInt(-1) == year) {
        frame->AddButton(NewElectionButton());
        cds.Next();
    }
    return frame;
}

// The button reads the cursor's current row, so callers must first position the cursor on the
// election's row.
TSideButton* TVelamarMainForm::NewElectionButton() {
    auto* button = new TSideButton;
    button->setFixedHeight(UiPixels(32));
    const QString descripcion = QString::fromStdString(FData.GetDescripcion(-1));
    button->setText(descripcion);
    button->setToolTip(
        QStringLiteral("Haga click para consultar los resultados de<br>%1 para el año de %2")
            .arg(descripcion)
            .arg(FData.GetAnioAsInt(-1)));
    button->setToolTipDuration(10000);
    button->Margin = 5;
    button->TextOffset = 5;
    button->ImageIndex = TipoElecImageIndex(FData.GetTipoEleccion(-1));
    // A negative image index means the button gets no icon.
    if (button->ImageIndex >= 0) button->setIcon(TipoElecImage(button->ImageIndex));
    // Tag holds the row's Key, which CreateElecWindow later uses to find the row again.
    button->Tag = static_cast<int>(FData.cdsTablesIndex.FieldByName("Key").AsInteger());
    connect(button, &QAbstractButton::clicked, this, [this, button] { CreateElecWindow(button); });
    return button;
}

TSideBarItem* TVelamarMainForm::AddElectionToMenu(int key) {
    // The first locate is only to learn the new election's year.
    if (!FData.LocateTableIndexRecord(key)) return nullptr;
    const int year = FData.GetAnioAsInt(-1);
    TsMyTitleItem* item = nullptr;
    int before = 0;
    for (TSideBarItem* i : sFrBarMainMenu->Items()) {
        auto* yearItem = qobject_cast<TsMyTitleItem*>(i);
        if (!yearItem) continue;
        // Reading a year by an item's key is not assumed to leave the cursor alone, which is why
        // the new row is located again afterward.
        const int itemYear = FData.GetAnioAsInt(yearItem->Tag);
        if (itemYear == year) item = yearItem;
        // before counts the year items with an earlier year. With items for 2018 and 2021 and a
        // new year of 2024, before is 2, so the new item goes after both.
        if (itemYear < year) ++before;
    }
    FData.cdsTablesIndex.SetIndexName("ForwardIndex");
    FData.LocateTableIndexRecord(key);
    if (!item) {
        const std::string tipo = FData.GetTipo(-1);
        const QString kind = tipo.size() > 1 && tipo[1] == 'O'
                                 ? QStringLiteral("electorales ")
                                 : QStringLiteral("de la Elección Extraordinaria ");
        item = static_cast<TsMyTitleItem*>(
            AddYearItem(FData.GetEsTipoLocal(-1),
                        QStringLiteral("Resultados ") + kind + QString::number(year)));
        // The new item's Tag is the added election's key, so its frame walk starts at that row.
        item->Tag = key;
        sFrBarMainMenu->MoveItem(item, before);
        sFrBarMainMenu->Arrange();
    } else if (auto* frame = qobject_cast<TEleccionFrame*>(item->Frame())) {
        // A frame made before the election came lacks its button; one not
        // made yet is made from the catalogue with it.
        frame->AddButton(NewElectionButton());
    }
    item->Open();
    return item;
}

void TVelamarMainForm::AgregarEleccionClick() {
    TAgregarEleccionForm dialog(FData, FSetup.AddedFolder, this);
    // Every OnAdded the modal dialog emits goes to AddElectionToMenu, whose return value is
    // dropped.
    connect(&dialog, &TAgregarEleccionForm::OnAdded, this, &TVelamarMainForm::AddElectionToMenu);
    dialog.exec();
}

// ---------------------------------------------------------------------------
// Pages

TTabSheet* TVelamarMainForm::Page(int index) const {
    // Returns null for an index out of range or for a widget that is not a TTabSheet.
    return qobject_cast<TTabSheet*>(sPageCtlContainer->widget(index));
}
int TVelamarMainForm::PageCount() const {
    return sPageCtlContainer->count();
}

QAbstractButton* TVelamarMainForm::GetLinkedMenuItem(QWidget* page) {
    auto* sheet = qobject_cast<TTabSheet*>(page);
    // Tag is a QPointer, so if the button is destroyed this becomes null. The page is then treated
    // like the home page and cannot be closed.
    return sheet ? sheet->Tag.data() : nullptr;
}

void TVelamarMainForm::SetLinkedMenuItem(QWidget* page, QAbstractButton* button) {
    if (auto* sheet = qobject_cast<TTabSheet*>(page)) sheet->Tag = button;
}

bool TVelamarMainForm::FindPageOfButton(QAbstractButton* button, bool activate) {
    // A null button would match the home page, whose Tag is null, so both callers reject a null
    // sender first.
    for (int i = 0; i < PageCount(); ++i)
        if (GetLinkedMenuItem(Page(i)) == button) {
            if (activate) sPageCtlContainer->setCurrentIndex(i);
            return true;
        }
    return false;
}

void TVelamarMainForm::CreateElecWindow(TSideButton* sender) {
    if (!sender || FindPageOfButton(sender, true)) return;
    if (!FData.LocateTableIndexRecord(sender->Tag)) return;
    // Everything from the row before anything else can move the catalogue.
    const int key = static_cast<int>(FData.cdsTablesIndex.FieldByName("Key").AsInteger());
    const std::string table = FData.GetNombreTabla(-1), indexFields = FData.GetIndexFields(-1);
    const QString caption = QString::fromStdString(FData.GetDescripcion(-1)) +
                            QStringLiteral(", ") + QString::number(FData.GetAnioAsInt(-1));
    try {
        OpenResultsPage(key, table, sender, caption, indexFields);
    } catch (const std::exception& e) {
        // The file's name first: a reader's message need not carry it.
        ShowError(QString::fromStdString(table + ": " + e.what()));
    }
}

TTabSheet* TVelamarMainForm::OpenResultsPage(int key, const std::string& tableName,
                                             QAbstractButton* button, const QString& caption,
                                             const std::string& indexFields) {
    // NewPage has already made the page current before the form exists.
    TTabSheet* page = NewPage(caption, button);
    // A step that fails leaves no page behind (the form goes with it).
    auto discard = ScopeFail([&] { DiscardPage(page); });
    // If there is no Create, the page is discarded as the exception leaves this method.
    if (!FSetup.Results.Create) throw Exception("No hay ventana de resultados");
    QWidget* form = FSetup.Results.Create(page);
    // The form stays hidden while it is laid out and loaded, and is shown only once it is ready.
    form->hide();
    page->layout()->addWidget(form);
    if (FSetup.Results.InitializeMe)
        FSetup.Results.InitializeMe(form, tableName, indexFields, key, caption);
    // A non-empty title from the loaded form replaces the caption on the tab.
    if (!form->windowTitle().isEmpty())
        sPageCtlContainer->setTabText(sPageCtlContainer->indexOf(page), form->windowTitle());
    // This must be set before a later tab switch, so that sTabSheet1Show can find the form. The
    // currentChanged fired inside NewPage came too early, which is why the form is selected
    // explicitly on the next line.
    page->ResultsForm = form;
    if (FSetup.Results.SelectAsActiveResults) FSetup.Results.SelectAsActiveResults(form);
    form->show();
    return page;
}

TTabSheet* TVelamarMainForm::NewPage(const QString& caption, QAbstractButton* button) {
    auto* page = new TTabSheet;
    page->ImageIndex = 10;
    // Adding the first tab makes it current at once, which fires currentChanged.
    const int index = sPageCtlContainer->addTab(page, caption);
    // The page keys, where the pages are.
    sPageCtlContainer->setTabToolTip(
        index,
        QStringLiteral("%1<br>\r\n<i>%2%3</i>")
            .arg(caption.toHtmlEscaped(),
                 button ? QStringLiteral("%1: cerrar; ")
                              .arg(actCerrarPagina->shortcut().toString(QKeySequence::NativeText))
                        : QString(),
                 QString::fromUtf8("%1 y %2: otra página")
                     .arg(actPaginaSiguiente->shortcut().toString(QKeySequence::NativeText),
                          actPaginaAnterior->shortcut().toString(QKeySequence::NativeText))));
    SetLinkedMenuItem(page, button);
    sPageCtlContainer->setCurrentWidget(page);
    return page;
}

void TVelamarMainForm::DiscardPage(TTabSheet* page) {
    // removeTab does not delete the widget, so the page is deleted explicitly along with its
    // children.
    sPageCtlContainer->removeTab(sPageCtlContainer->indexOf(page));
    delete page; // with whatever window was put on it
}

void TVelamarMainForm::sTabSheet1Show(QWidget* page) {
    auto* sheet = qobject_cast<TTabSheet*>(page);
    // Switching to a document page or to the home page leaves the active results window as it was.
    if (sheet && sheet->ResultsForm && FSetup.Results.SelectAsActiveResults)
        FSetup.Results.SelectAsActiveResults(sheet->ResultsForm);
}

void TVelamarMainForm::xpbDocumentosItems0Click(TSideButton* sender) {
    if (!sender || FindPageOfButton(sender, true)) return;
    QString resource, caption;
    // The button's Tag is the entry index in the document list. An index with no entry does
    // nothing.
    if (!DocumentEntry(sender->Tag, resource, caption)) return;
    try {
        OpenDocumentPage(resource, caption, sender);
    } catch (const std::exception& e) {
        ShowError(QString::fromStdString(e.what()));
    }
}

TTabSheet* TVelamarMainForm::OpenDocumentPage(const QString& resourceName, const QString& caption,
                                              QAbstractButton* button) {
    TTabSheet* page = NewPage(caption, button);
    // This follows the same pattern as OpenResultsPage, but no ResultsForm is recorded.
    auto discard = ScopeFail([&] { DiscardPage(page); });
    if (!FSetup.Documents.Create) throw Exception("No hay visor de documentos");
    QWidget* form = FSetup.Documents.Create(page);
    form->hide();
    page->layout()->addWidget(form);
    if (FSetup.Documents.LoadDocument) FSetup.Documents.LoadDocument(form, resourceName);
    form->show();
    return page;
}

void TVelamarMainForm::ResultsFormatMouseDown(QPoint pos) {
    const int index = sPageCtlContainer->currentIndex();
    if (index < 0) return;
    // Only the current tab is tested. The press that came before the release has already made the
    // tab under the mouse current.
    if (!InCloseSquare(sPageCtlContainer->Bar()->tabRect(index), pos)) return;
    TTabSheet* page = Page(index);
    if (!page || !GetLinkedMenuItem(page)) return; // the home page stays
    ClosePage(page);
}

void TVelamarMainForm::ClosePage(TTabSheet* page) {
    // Taking the tab out moves to the next page; the page goes with its window.
    page->hide();
    // Removing the tab makes another tab current, which runs sTabSheet1Show for that page.
    sPageCtlContainer->removeTab(sPageCtlContainer->indexOf(page));
    delete page;
}

// ---------------------------------------------------------------------------
// Configuration menu and settings

void TVelamarMainForm::Animarmenulateral1Click() {
    sFrBarMainMenu->SetAnimation(Animarmenulateral1->isChecked());
}

void TVelamarMainForm::Acercade1Click() {
    TAboutBox box(this);
    // The about box is modal and is destroyed when it returns.
    box.exec();
}

void TVelamarMainForm::SetWindowSize(int width, int height) {
    // The window leaves the maximized state first, so the new size takes effect.
    showNormal();
    resize(width, height);
}

bool TVelamarMainForm::MuestraUbicacion() const {
    return Mostrarubicacin1->isChecked();
}

int TVelamarMainForm::SideBarWidth() const {
    // Before the first show, the splitter's sizes do not reflect the layout, so the restored width
    // is answered. value falls back to it as well if sizes is empty.
    return FShown ? spltr1->sizes().value(0, FRestoredSideBarWidth) : FRestoredSideBarWidth;
}

void TVelamarMainForm::RestorePlacement() {
    if (FSetup.SettingsFile.isEmpty()) return;
    TMainFormSettings s = ReadMainFormSettings(FSetup.SettingsFile);
    // This keeps the side bar from being restored nearly closed.
    JvFormStorageRestorePlacement(s);
    if (s.HasPlacement) {
        setGeometry(s.NormalGeometry);
        // Maximizing after setGeometry keeps that geometry as the normal one to return to.
        if (s.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
    } else if (const QScreen* screen = this->screen()) {
        // A first start uses the whole screen: on a tall one the documents'
        // items sit below the year items, out of a fixed-size window's sight.
        const QRect room = screen->availableGeometry();
        // For example, 1024×720 on an available area of 1366×700 becomes 1024×700 before the
        // window is maximized.
        resize(size().boundedTo(room.size()));
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    FRestoredSideBarWidth = s.SideBarWidth;
    // This is done now for the window as restored; the first showEvent repeats it with the shown
    // width.
    spltr1->setSizes({FRestoredSideBarWidth, std::max(1, width() - FRestoredSideBarWidth)});
    Animarmenulateral1->setChecked(s.SideBarAnimation);
    sFrBarMainMenu->SetAnimation(s.SideBarAnimation);
    Mostrarubicacin1->setChecked(s.MuestraUbicacion);
}

void TVelamarMainForm::JvFormStorageRestorePlacement(TMainFormSettings& settings) {
    // Any width under 5 becomes 200: 0 gives 200, while 5 is kept.
    if (settings.SideBarWidth < 5) settings.SideBarWidth = 200;
}

void TVelamarMainForm::SaveSettings() {
    if (FSetup.SettingsFile.isEmpty()) return;
    TMainFormSettings s;
    // The saved settings always have a placement, so the next start skips the
    // maximize-on-first-start branch.
    s.HasPlacement = true;
    s.Maximized = isMaximized();
    // While maximized, the normal geometry is kept so the unmaximized size survives a restart. It
    // falls back to geometry when the normal geometry is invalid.
    s.NormalGeometry = isMaximized() && normalGeometry().isValid() ? normalGeometry() : geometry();
    s.SideBarWidth = SideBarWidth();
    s.SideBarAnimation = Animarmenulateral1->isChecked();
    s.MuestraUbicacion = Mostrarubicacin1->isChecked();
    WriteMainFormSettings(FSetup.SettingsFile, s);
}

void TVelamarMainForm::ShowError(const QString& message) {
    // A message box titled with the product acronym is the fallback when the setup supplies no
    // ShowError.
    if (FSetup.ShowError)
        FSetup.ShowError(this, message);
    else
        QMessageBox::critical(this, QString::fromLatin1(kProductAcronym), message);
}
