// The results window: one per opened election, with its table, map and chart
// tabs. The table is built node by node in idle time (ResultadosWalk.h) so
// that the window opens at once and nothing stalls while the rest loads;
// printing and export (ResultsOutput.h), the search (ResultsSearch.h) and the
// map (IVelaMapa.h) live apart, and this class wires them to its tabs,
// tool bars and actions.
#pragma once

#include "app/IVelaMapa.h"
#include "app/ResultsDialogs.h"
#include "datamodule/VelaHistory.h"
#include "presentation/ResultadosModel.h"
#include "results/ResultadosServer.h"
#include "storage/SuperClientDataSet.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>

class QAction;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class TBarChart;
class THistoryPanel;
class TOvdaResultadosVirtualDrawTree;
class TPlanoDistritalChoice;
class TResultadosWalk;
class TResultsOutput;
class TResultsSearch;
class TVelaDataMod;
class TVelamarMainForm;

enum TTabType { tbNumerico, tbCartografia, tbGrafico };

class TInfoTableForm : public QWidget {
    Q_OBJECT
public:
    TInfoTableForm(TVelaDataMod& dataModule, QWidget* parent = nullptr,
                   TVelaMapaFactory mapFactory = {});
    ~TInfoTableForm() override;

    // Binds the window to one election; raises what loading it raises, and
    // then leaves nothing registered. aIndexFields is accepted and unused.
    void InitializeMe(const std::string& TableName, const std::string& aIndexFields, int IdxKey,
                      const QString& Capt);
    void SelectAsActiveResults();
    // The first showing: the tabs that have something to show, the state's chart.
    void FormShow();

    TSuperClientDataSet* ActiveDataSet() const { return FActiveDataSet; }
    void SetActiveDataSet(TSuperClientDataSet* v);
    // The same election's rows from another dataset (its sums in another
    // plan, or its own file again), without opening the window anew: the
    // table, the map's layers and the background walk follow.
    void ShowDataSetInPlace(TSuperClientDataSet* v);
    int IndexKey() const { return FIndexKey; }
    void SetIndexKey(int v);
    TDisplayKind TableInfoKind() const;
    void SetTableInfoKind(TDisplayKind v);
    TTabType ResultTabIndex() const;
    void SetResultTabIndex(TTabType v);
    TVelamarMainForm* ContainerForm() const;
    TVelaDataMod& DataModule() const { return FData; }
    TOvdaResultadosServer& ResServerRef() { return ResServer; }
    // The special polling stations; nullptr when the election has no such
    // level. Built on first need, or once the background walk is through.
    TOvdaResultadosServer* CloneResServer();
    IVelaMapa* Mapa() const { return FMapa.get(); }
    bool WalkRunning() const;
    // The dialogs, replaceable so that the window runs without a person.
    TResultsDialogs& Dialogs() { return FDialogs; }

    // The actions' rules: which are enabled for the tab and the focused row.
    void UpdateActions();
    // Charts an element: the server is positioned on it, then the chart built.
    void ShowHistory(int key, TSourceLevel level);
    void BuildHistoryChart(TSourceLevel level);
    // "Ampliar gráfica" of the map's panel: that element on the chart tab.
    void sbtnGoHistoryClick(int key, TSourceLevel level);
    // The history of the open election's element at level (key: its number)
    // over the elections of the open one's kind, on the chart tab; a
    // district's number is one of the open election's district plan. False
    // when cancelled.
    bool ShowHistoryOf(TSourceLevel level, int key);
    // Builds and shows the history of the request (an undefined kind: the
    // open election's); false when cancelled, leaving the chart as it was.
    bool ShowElementHistory(THistoryRequest request);
    const THistory& ElementHistory() const { return FHistory; }
    // Search: the suggestions for a text (districts and municipalities by
    // name, districts and sections by number), and going to one of them:
    // its row is built, shown and focused, and located on the map when the
    // map has its level. Returns the row's node (nullptr: none).
    QStringList SearchSuggestions(const QString& text);
    TResultadosNode* GoToSuggestion(int i);
    // Writes the tab shown to the file, as the export does once a name is chosen.
    void actExportExecute(const QString& fileName);

    // The window's widgets and actions by their form names, for those that
    // act on the window as a person would: the tests, the screenshots, the
    // random walk. The window's own parts never reach each other through it.
    struct TUi {
        QWidget* sPanel1;
        QToolBar* stbMainMenu;
        QToolBar* stbTabla;
        QToolBar* stbHistorico;
        QToolBar* stbCartografia; // the map's own, or an empty one
        QLabel* sLblFXTitulo;
        QLineEdit* edtBuscar; // the search field, Ctrl+F
        QFrame* FAviso;       // warnings about the opened file, under the top panel
        QLabel* slblAviso;
        QTabWidget* sPgCtlResultados;
        QWidget* sTabShNumerico;
        QWidget* sTabShCartografia;
        QWidget* sTabShHistorico;
        TOvdaResultadosVirtualDrawTree* ResDataTree;
        QLabel* slfxComentarios;
        TBarChart* chartHistoric;
        THistoryPanel* FHistoryPanel; // beside the chart, shown with a history only
        QLabel* slblHistoriaOmitidos; // the damaged files, under the chart
        QWidget* FMapHost;            // the map frame's place
        QMenu* pmFilter;
        TPlanoDistritalChoice* PlanoDistrital; // "Plano distrital", on the main tool bar
        QToolButton *ToolButton4, *btnPrint, *btnBarras, *ToolButton2, *btnLocalizarMapa,
            *btnFiltrar, *btnHistorico, *btnHistoria, *btnFilter;
        QAction *actBarMode, *actExpand, *actMostrarMapa, *actHistorico, *actHistoria, *actFiltrar,
            *actPrint, *actSaveAs, *actPrimerLugar, *actSegundoLugar, *actTercerLugar,
            *actParticipacion, *actFuerzaElectoral, *actMargen, *actCambio, *actZoomOut,
            *actAtlas; // "Imprimir atlas…"
        QAction *Mostraren3D1, *mniMostrarlneasdereferencia1, *mniMostrarejedeporcentaje1;
    };
    const TUi& Ui() const { return FUi; }

signals:
    // Another result tab came up (by a click or by SetResultTabIndex).
    void ResultTabChanged(TTabType tab);

protected:
    void showEvent(QShowEvent* event) override;

private:
    TVelaDataMod& FData;
    TUi FUi{};
    TResultsDialogs FDialogs;
    TVelaMapaFactory FMapFactory;
    TOvdaResultadosServer ResServer;
    std::unique_ptr<TOvdaResultadosServer> FCloneResServer;
    bool FHasSpecialStations = false; // whether the clone is to be built
    TSuperClientDataSet* FActiveDataSet = nullptr;
    int FIndexKey = -1;
    bool FShown = false;
    QHBoxLayout* FToolBarRow = nullptr; // the top panel's row of tool bars
    THistory FHistory;                  // the one on the chart tab; empty while it shows the bars
    // Declared after the server they work on, so that they go first; the
    // map goes before them all, by hand (see the destructor).
    std::unique_ptr<TResultadosWalk> FWalk;
    std::unique_ptr<TResultsOutput> FOutput;
    TResultsSearch* FSearch; // a child
    std::unique_ptr<IVelaMapa> FMapa;

    void CreateActions();
    void CreateTopPanel();
    void CreateTableTab();
    void CreateMapTab();
    void CreateChartTab();
    void CreateAviso();
    void CreateKeyboardAccess();

    void AttachSpecialStations();
    void UpdateToolBars();
    void actBarModeExecute();
    void actExpandExecute();
    void Mostrarenelplano1Click();
    void Mostrarhistrico1Click();
    void actHistoriaExecute();
    void actFiltrarExecute();
    void Mostraren3D1Click();
    void mniMostrarlneasdereferencia1Click();
    void mniMostrarejedeporcentaje1Click();
    void ResDataTreeChecked(TResultadosNode* node);
    void FitLevelColumn();
    TResultadosNode* FocusedElement(TSourceLevel& level, int& key);
    void LeaveElementHistory();
};
