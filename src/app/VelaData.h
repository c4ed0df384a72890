// The results window: one per opened election, with its table, map and chart
// tabs, printing and export. The table is built node by node in idle time so
// that the window opens at once and nothing stalls while the rest loads.
#pragma once

#include "app/VelaMapHost.h"
#include "datamodule/VelaHistory.h"
#include "presentation/ElementSearch.h"
#include "presentation/ResultadosModel.h"
#include "results/ResultadosServer.h"
#include "storage/SuperClientDataSet.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QCompleter;
class QHBoxLayout;
class QLineEdit;
class QStringListModel;
class QFrame;
class QLabel;
class QMenu;
class QProgressDialog;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class TBarChart;
class THistoryPanel;
class TOvdaResultadosVirtualDrawTree;
class TPlanoDistritalChoice;
class TPrintPreviewForm;
class TVelaDataMod;
class TVelamarMainForm;

enum TTabType { tbNumerico, tbCartografia, tbGrafico };

// The application's one idle handler: called again and again while the event
// loop has nothing else to do, until it reports done. Whoever installs one
// keeps the handler it replaced and puts it back when finished.
namespace ApplicationIdle {
using THandler = std::function<void(bool& done)>;
const THandler& Handler();
void SetHandler(THandler handler);
} // namespace ApplicationIdle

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

    TSuperClientDataSet* ActiveDataSet() const { return FActiveDataSet; }
    void SetActiveDataSet(TSuperClientDataSet* v);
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
    bool WalkRunning() const { return FWalking; }

    // Charts an element: the server is positioned on it, then the chart built.
    void ShowHistory(int key, TSourceLevel level);
    void BuildHistoryChart(TSourceLevel level);
    // "Ampliar gráfica" of the map's panel: that element on the chart tab.
    void sbtnGoHistoryClick(int key, TSourceLevel level);

    // "Historia": the focused element over every election of a kind, on the
    // chart tab with the panel of years beside it.
    void actHistoriaExecute();
    // The history of the open election's element at level (key: its number)
    // over the elections of the open one's kind, on the chart tab; a
    // district's number is one of the open election's district plan. False
    // when cancelled.
    bool ShowHistoryOf(TSourceLevel level, int key);
    // Builds and shows the history of the request (an undefined kind: the
    // open election's); false when cancelled, leaving the chart as it was.
    bool ShowElementHistory(THistoryRequest request);
    const THistory& ElementHistory() const { return FHistory; }
    QAction* actHistoria;
    QToolButton* btnHistoria;
    THistoryPanel* FHistoryPanel; // beside the chart, shown with a history only
    QLabel* slblHistoriaOmitidos; // the damaged files, under the chart

    // "Plano distrital", on the main tool bar.
    TPlanoDistritalChoice* PlanoDistrital;
    // Search: the suggestions for a text (districts and municipalities by
    // name, districts and sections by number), and going to one of them:
    // its row is built, shown and focused, and located on the map when the
    // map has its level. Returns the row's node (nullptr: none).
    QStringList SearchSuggestions(const QString& text);
    TResultadosNode* GoToSuggestion(int i);

    // Dialogs, replaceable so that the window runs without a person.
    // The export file name (empty: cancelled), given a default suffix and a filter.
    std::function<QString(const QString& defaultSuffix, const QString& filter)> OnAskSaveFileName;
    // Called with each print preview before it shows (tests replace its dialogs).
    std::function<void(TPrintPreviewForm& preview)> OnPreparePreview;
    // Called with the progress dialog of each history load before it starts.
    std::function<void(QProgressDialog& progress)> OnPrepareHistoryProgress;

    // Components.
    QWidget* sPanel1;
    QToolBar* stbMainMenu;
    QToolBar* stbTabla;
    QToolBar* stbHistorico;
    QToolBar* stbCartografia;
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
    QWidget* FMapHost; // the map frame's place
    QVBoxLayout* FMapHostLayout;
    QMenu* pmFilter;
    QToolButton *ToolButton4, *btnPrint, *btnBarras, *ToolButton2, *btnLocalizarMapa, *btnFiltrar,
        *btnHistorico, *btnFilter;
    QAction *actBarMode, *actExpand, *actMostrarMapa, *actHistorico, *actFiltrar, *actPrint,
        *actSaveAs, *actPrimerLugar, *actSegundoLugar, *actTercerLugar, *actParticipacion,
        *actFuerzaElectoral, *actMargen, *actCambio, *actZoomOut;
    QAction *Mostraren3D1, *mniMostrarlneasdereferencia1, *mniMostrarejedeporcentaje1;

    // Handlers.
    void FormShow();
    void UpdateActions();
    void UpdateToolBars();
    void actBarModeExecute();
    void actExpandExecute();
    void Mostrarenelplano1Click();
    void Mostrarhistrico1Click();
    void actFiltrarExecute();
    void actPrintExecute();
    void actExportExecute(const QString& fileName);
    void actSaveAsExecute();
    void Mostraren3D1Click();
    void mniMostrarlneasdereferencia1Click();
    void mniMostrarejedeporcentaje1Click();
    // The idle handler: one slice of the table walk.
    void ApplicationEventsIdle(bool& done);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TVelaDataMod& FData;
    TVelaMapaFactory FMapFactory;
    std::unique_ptr<IVelaMapa> FMapa;
    TOvdaResultadosServer ResServer;
    std::unique_ptr<TOvdaResultadosServer> FCloneResServer;
    bool FHasSpecialStations = false; // whether the clone is to be built
    TSuperClientDataSet* FActiveDataSet = nullptr;
    int FIndexKey = -1;
    TResultadosNode* FIdleNode = nullptr;
    ApplicationIdle::THandler FIdleEventSave;
    bool FWalking = false;
    // The walk leaves the first screen of the table to be painted first.
    bool FTablePainted = false;
    QElapsedTimer FWalkClock;
    bool FShown = false;

    // The search's elements, read once per dataset: where each one's group
    // starts (record number) and its depth in the table.
    struct TSearchTarget {
        int32_t RecNo;
        int Depth;
    };
    TElementSearch FSearch;
    std::vector<TSearchTarget> FSearchTargets;
    QStringList FSearchLabels;       // per search position, as the list shows it
    std::vector<size_t> FSearchHits; // the suggestions shown, as search positions
    const TSuperClientDataSet* FSearchIndexOf = nullptr;
    QStringListModel* FSearchModel = nullptr;
    QCompleter* FSearchCompleter = nullptr;
    void CreateSearchField(QHBoxLayout* heading);
    void BuildSearchIndex();

    void StopWalk();
    void FitLevelColumn();
    void ResDataTreeChecked(TResultadosNode* node);
    QImage ChartPicture() const;

    THistory FHistory; // the one on the chart tab; empty while it shows the bars
    void CreateHistoryParts(QVBoxLayout* chartLayout);
    TResultadosNode* FocusedElement(TSourceLevel& level, int& key);
    void LeaveElementHistory();
};
