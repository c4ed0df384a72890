// The program's main window: the side bar with one item per election year
// (one button per election inside) and the document items, and the page area
// where every opened election or document lives on a page of its own. The
// windows on the pages come through the seams the program wires up, so the
// window itself knows only their few calls.
#pragma once

#include "app/VelaSettings.h"

#include <QAbstractButton>
#include <QMainWindow>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>

#include <functional>
#include <string>

class QAction;
class QMenu;
class QSplitter;
class QStatusBar;
class QToolButton;
class TSideBar;
class TSideBarItem;
class TSideButton;
class TVelaDataMod;

// How the main window makes a results window and talks to it. Create answers
// a new, hidden window whose parent is the given page; InitializeMe loads the
// election and raises when it cannot; the page takes the window's title as
// its caption afterwards.
struct TResultsPageSeam {
    std::function<QWidget*(QWidget* page)> Create;
    std::function<void(QWidget* form, const std::string& TableName, const std::string& aIndexFields,
                       int IdxKey, const QString& Capt)>
        InitializeMe;
    std::function<void(QWidget* form)> SelectAsActiveResults;
};

// How it makes a document window: Create as above, LoadDocument shows the
// document resource of that name (raising only for what the viewer raises).
struct TDocumentPageSeam {
    std::function<QWidget*(QWidget* page)> Create;
    std::function<void(QWidget* form, const QString& resourceName)> LoadDocument;
};

struct TMainFormSetup {
    TResultsPageSeam Results;
    TDocumentPageSeam Documents;
    QString SettingsFile; // empty: nothing is restored or kept
    // Where "Agregar elección…" writes; empty: the menu has no such item.
    std::string AddedFolder;
    // Shows a failure to the user; a message box unless replaced.
    std::function<void(QWidget* parent, const QString& message)> ShowError;
};

// The document list: entry index → resource name and tab caption; false when
// there is no such entry.
bool DocumentEntry(int index, QString& resource, QString& caption);

// The close square of a tab: 16 × 16, its left edge 5 pixels right of the
// tab's left edge, its bottom edge 5 pixels above the tab's bottom edge.
QRect CloseSquare(const QRect& tab);
bool InCloseSquare(const QRect& tab, const QPoint& p);

// A page of the page area: the menu button that opened it (none for the home
// page) and its tab image.
class TTabSheet : public QWidget {
    Q_OBJECT
public:
    explicit TTabSheet(QWidget* parent = nullptr);
    QPointer<QAbstractButton> Tag;
    int ImageIndex = 10;
    QPointer<QWidget> ResultsForm; // the results window on it, if any
};

// The tab bar: draws each page's image in the close square, asking for it by
// OnGetImage, and reports releases.
class TPageTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit TPageTabBar(QWidget* parent = nullptr);
signals:
    // The image of tab index, to be put in image (left null: none drawn).
    void OnGetImage(int index, QIcon& image);
    void Released(QPoint pos);

protected:
    QSize tabSizeHint(int index) const override;
    void tabInserted(int index) override;
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
};

class TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* parent = nullptr);
    TPageTabBar* Bar() const { return FBar; }

private:
    TPageTabBar* FBar;
};

class TVelamarMainForm : public QMainWindow {
    Q_OBJECT
public:
    // The data module outlives the window.
    TVelamarMainForm(TVelaDataMod& dataModule, TMainFormSetup setup, QWidget* parent = nullptr);
    ~TVelamarMainForm() override;

    TSideBar* sFrBarMainMenu;
    QSplitter* spltr1;
    TPageControl* sPageCtlContainer;
    QStatusBar* sStatusBar1;
    QToolButton* btnConfig; // pops up pmConfig from the tab bar's corner
    QMenu* pmConfig;
    QAction *Mostrarubicacin1, *Animarmenulateral1, *mniAgregarEleccion, *N1, *Acercade1;
    QAction *mniAjustar800x600, *mniAjustar1024x768, *mniAjustar1280x800;
    // The pages from the keyboard: Ctrl+W, Ctrl+Tab, Ctrl+Shift+Tab (F1 is "Acerca de...").
    QAction *actCerrarPagina, *actPaginaSiguiente, *actPaginaAnterior;
    TSideBarItem *ParticipacionItem, *CandidatosItem, *LegislacionItem;

    bool MuestraUbicacion() const;

    // Handlers.
    void CreateElecWindow(TSideButton* sender);
    void xpbDocumentosItems0Click(TSideButton* sender);
    void ResultsFormatMouseDown(QPoint pos); // a release over the tabs
    void sTabSheet1Show(QWidget* page);
    void Animarmenulateral1Click();
    void Acercade1Click();
    void AgregarEleccionClick();

    // Operations; the two Open… raise what their windows raise, leaving no
    // page behind.
    bool FindPageOfButton(QAbstractButton* button, bool activate);
    TTabSheet* OpenResultsPage(int key, const std::string& tableName, QAbstractButton* button,
                               const QString& caption, const std::string& indexFields);
    TTabSheet* OpenDocumentPage(const QString& resourceName, const QString& caption,
                                QAbstractButton* button);
    // Shows an election just merged into the catalogue in the side menu: a
    // button in its year's item (a new item when the year is new), opened.
    TSideBarItem* AddElectionToMenu(int key);
    static QAbstractButton* GetLinkedMenuItem(QWidget* page);
    static void SetLinkedMenuItem(QWidget* page, QAbstractButton* button);
    TTabSheet* Page(int index) const;
    int PageCount() const;
    // Keeps the settings now (the window also does when it is destroyed).
    void SaveSettings();
    int SideBarWidth() const;

protected:
    void showEvent(QShowEvent*) override;

private:
    // A new page for the tab bar, made current, linked to the button that opened it.
    TTabSheet* NewPage(const QString& caption, QAbstractButton* button);
    void DiscardPage(TTabSheet* page);
    void FormCreate();
    void FormShow();
    void BuildElectionMenu();
    TSideBarItem* AddYearItem(bool local, const QString& caption);
    QWidget* EleccionCreateFrame(TSideBarItem& item);
    TSideButton* NewElectionButton(); // for the catalogue's current row
    void RestorePlacement();
    void JvFormStorageRestorePlacement(TMainFormSettings& settings);
    void ShowError(const QString& message);
    void ClosePage(TTabSheet* page);
    void CreateKeyboardAccess();
    void StepPage(int by);
    void SetWindowSize(int width, int height);

    TVelaDataMod& FData;
    TMainFormSetup FSetup;
    bool FShown = false;
    int FRestoredSideBarWidth = 190;
};
