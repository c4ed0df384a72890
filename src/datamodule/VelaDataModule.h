// TVelaDataMod: what every window of the program shares. The elections
// catalogue and the questions it answers, the shared column descriptors with
// their text and turnout handlers, the district-name sets, the cache of
// loaded results files. Qt-free, so the command-line tool and the tests use
// it without a window; the program adds its pictures on top.
#pragma once

#include "carto/ESRIShape.h"
#include "results/OvdaColumnas.h"
#include "results/ResultadosServer.h"
#include "storage/SuperClientDataSet.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

enum TTipoEleccion {
    teIndefinido,
    teAyuntamiento,
    teDiputadosLocal,
    teDiputadosFederal,
    tePresidente,
    teSenadores,
    teGobernador
};

// The kind of an election from its Tipo text, read by character position.
TTipoEleccion TipoEleccionFromTipo(const std::string& tipo);

// One election of the catalogue, as the read-only questions of the data
// module give it.
struct TCatalogueEntry {
    int Key = 0, Anio = 0, Precedencia = 0;
    std::string Tipo, Grupo, NombreTabla, Descripcion, Plano;
    TTipoEleccion Kind() const { return TipoEleccionFromTipo(Tipo); }
    // Any second letter of Tipo but "O".
    bool Extraordinaria() const { return Tipo.size() > 1 && Tipo[1] != 'O'; }
};

// The district plan (the name of its district-name set) whose numbers an
// election's districts follow: the local plans for local elections, councils
// included (their results carry the local districts of their year), the
// federal ones otherwise; "" for an unknown kind.
std::string DistrictPlanOf(TTipoEleccion kind, int year);

// The catalogue could not be opened; the program cannot go on.
class EConfigMissing : public Exception {
    using Exception::Exception;
};

// Results datasets of one data folder by file name, loaded on first use from
// its db folder and kept (owned) as long as the cache; every window of an
// election shares one.
class TClientDatasetFactory {
public:
    explicit TClientDatasetFactory(std::string dataDir) : FDataDir(std::move(dataDir)) {}
    const std::string& DataDir() const { return FDataDir; }
    // A results file that lives in another data folder's db (an election
    // the user added).
    void SetFolderOf(const std::string& SourceFileName, const std::string& dataDir) {
        FFolders[SourceFileName] = dataDir;
    }
    // The data folder whose db holds that results file.
    std::string FolderOf(const std::string& SourceFileName) const;
    // The open dataset of that results file; a failed load caches nothing.
    TSuperClientDataSet* GetClientDataSet(const std::string& SourceFileName);
    int Count() const { return static_cast<int>(FItems.size()); }

private:
    std::string FDataDir;
    std::map<std::string, std::string> FFolders;
    std::vector<std::pair<std::string, std::unique_ptr<TSuperClientDataSet>>> FItems;
};

// Per-election clones of the built-in layers: for each catalogue key (as
// "%4.4d"), the layers of its plan by name (ESTADO, MUNICIPIO, DISTRITO,
// SECCION, CABECERA_MUNICIPAL). Clones share the built-in layers' records
// through second cursors and keep their own per-record blocks; the cache owns
// them all.
class TShapeFactory {
public:
    struct TSources {
        TCDSESRIShape *Estatal, *DtosLoc, *Municipios, *Secciones, *Cabecera;
    };
    explicit TShapeFactory(TSources sources) : FSources(sources) {}
    // The layer of that name for the election, its blocks cleared; none when
    // the election's plan has no such layer. The first request for a key fixes
    // the clones' DataSize.
    TCDSESRIShape* GetShape(int key, const std::string& tipo, int anio, const std::string& plano,
                            const std::string& name, uint32_t dataSize);
    // Frees the election's clones of every plan but those kept; nothing may
    // hold them.
    void ReleaseOthers(int key, const std::vector<std::string>& keep);
    // Sets of clones held, one per election and plan.
    size_t Count() const { return FItems.size(); }
    // The layer names an election gets, in order.
    static std::vector<std::string> LayerNames(const std::string& tipo, int anio,
                                               const std::string& plano);
    static std::string KeyText(int key);

private:
    std::unique_ptr<TCDSESRIShape> Clone(TCDSESRIShape& source, uint32_t dataSize);
    TSources FSources;
    std::vector<
        std::pair<std::string, std::vector<std::pair<std::string, std::unique_ptr<TCDSESRIShape>>>>>
        FItems;
};

// Gives a built-in layer the settings it ships with (legend name, font, frame,
// thickness, scale, viewport) by its name.
void ConfigureBuiltInLayer(TCDSESRIShape& layer, const std::string& name);

class TVelaDataMod {
public:
    // Opens dataDir/config.xml and loads the shared resources from
    // resourceDir (columnas.xml, distritos.xml). A missing or damaged
    // catalogue raises EConfigMissing with the message the user is shown:
    // a damaged one is named with what is wrong.
    // The elections of each added folder (the user's data folder) are merged
    // in; descriptors the user added (columnas.xml of dataDir and of each
    // added folder) join the shared list.
    TVelaDataMod(const std::string& dataDir, const std::string& resourceDir,
                 const std::vector<std::string>& addedFolders = {});
    // The same with the resources read by name (the program reads them from
    // those compiled into it); a resource that is not there answers nullopt.
    using TResourceReader = std::function<std::optional<std::string>(const std::string& name)>;
    TVelaDataMod(const std::string& dataDir, const TResourceReader& resources,
                 const std::vector<std::string>& addedFolders = {});
    // Reads resources from a folder.
    static TResourceReader FolderReader(const std::string& dir);
    TVelaDataMod(const TVelaDataMod&) = delete;
    TVelaDataMod& operator=(const TVelaDataMod&) = delete;

    TSuperClientDataSet cdsTablesIndex;
    TOvdaColumnasList colListGlobalDefs;
    // The built-in layers, loaded from the resources when present.
    TCDSESRIShape esrishpEstatal, esrishpDtosLoc, esrishpMunicipios, esrishpSecciones,
        esrishpCabecera;
    // Named district-name lists; line 0 is "Distrito inválido".
    std::map<std::string, std::vector<std::string>> distritosNamesStrHoldr;
    // The plans' section maps and the section lineage (VelaPlanos.h); none
    // without the resource planos.xml. Read on first use: a megabyte that most
    // runs never need.
    const class TPlanosSeccionales* PlanosSeccionales() const;

    // Catalogue questions: each makes the row of Key current (-1: the row
    // that is current now) and reads it. An unknown key leaves the row as it was.
    bool LocateTableIndexRecord(int Key);
    std::string GetAnio(int Key);
    int GetAnioAsInt(int Key);
    std::string GetTipo(int Key);
    bool GetEsTipoLocal(int Key);
    TTipoEleccion GetTipoEleccion(int Key);
    std::string GetGrupo(int Key);
    std::string GetNombreTabla(int Key);
    std::string GetIndexFields(int Key);
    std::string GetDescripcion(int Key);
    std::string GetComentarios(int Key);
    std::string GetOrden(int Key);
    std::string GetPlano(int Key);
    bool HidePlano(int Key);
    // The mask with &elecc;, &tipo; and &anio; filled in (any letter case).
    std::string GetHeader(int Key, const std::string& Mask);

    // Catalogue questions that never move the current row (a look-up over
    // the rows), for code that reads the catalogue behind the getters' back.
    // The key names an election; there is no -1 form.
    std::optional<TCatalogueEntry> FindElection(int Key) const;
    // The elections of a kind, oldest first (year, then precedence).
    std::vector<TCatalogueEntry> ElectionsOfKind(TTipoEleccion kind) const;
    // The latest ordinary election of the same kind held in an earlier year
    // (what a change is measured against), or 0.
    int PreviousElectionKey(int Key) const;
    // DistrictPlanOf the election; "" for an unknown key.
    std::string DistrictPlan(int Key) const;
    // Whether the two elections number their districts under one plan.
    bool SameDistrictPlan(int a, int b) const;

    const std::string& DataDir() const { return FDatasets.DataDir(); }
    // Merges the elections and descriptors of a folder of added elections
    // (config.xml, columnas.xml, db/): rows whose key the catalogue already
    // has are left out, the others follow the catalogue's rows of their year.
    // Also after start, so that an election added now shows at once. Answers
    // the number of rows merged.
    int MergeAddedFolder(const std::string& folder);
    // What kept added folders out at start, one line each ("" when nothing).
    const std::string& AddedFolderErrors() const { return FAddedFolderErrors; }

    int ActiveResultsKey() const { return FActiveResultsKey; }
    // Records the active election and gives the district column its names.
    void SetActiveResultsKey(int key);
    // Name of the district-name set for a kind and year ("" when none applies).
    static std::string DistrictSetFor(TTipoEleccion kind, int year);

    // The results file from this module's db folder, through its own cache.
    TSuperClientDataSet* GetClientDataSet(const std::string& SourceFileName);
    const TClientDatasetFactory& Datasets() const { return FDatasets; }
    // The election's clone of a layer (see TShapeFactory), or none.
    TCDSESRIShape* GetShape(int Key, const std::string& Name, uint32_t DataSize);
    // Whether the election's plan has the layer of that name, without making
    // any clone.
    bool HasShape(int Key, const std::string& Name);
    // An election shown in another plan's districts takes that plan's layers:
    // codes as the catalogue's Plano column writes them ("DL01,MUNI"); empty
    // goes back to the catalogue's own. The note (how the results were summed
    // into that plan) goes under the map's title.
    void SetLayerPlan(int Key, const std::string& codes, const std::string& note = {});
    std::string LayerPlanNote(int Key) const;
    // Frees the election's layer clones of the plans it shows no more: a map
    // calls it once it has let go of its old layers. Those of its own plan
    // and of the layer plan set now stay.
    void ReleaseOtherPlanShapes(int Key);
    size_t ShapeCloneSets() const { return FShapeFactory->Count(); }
    // Sections whose figures were estimated, marked " (estimado)" where the
    // section column names them; the next active election clears them.
    void SetSeccionesEstimadas(std::set<int> secciones) {
        FSeccionesEstimadas = std::move(secciones);
    }

    // The special polling stations that a results window attaches to its
    // server; the turnout handler positions it along with the server. The
    // source is asked for it only then, so that it may be built on first need.
    using TCompanionSource = std::function<TClientDataSet*()>;
    void AttachCompanion(const TOvdaResultadosServer* server, TCompanionSource companion);
    void DetachCompanion(const TOvdaResultadosServer* server);
    // Candidacy sums whose members the open results file lacks, one line
    // each ("" when none): the sum then counts only the members it has.
    static std::string MissingMembersWarning(const TOvdaResultadosServer& server);

    // Turnout: VotosTotales over the roll aggregate of the level.
    void TurnoutRelativeValue(TOvdaResultadosServer& server, int groupLevel, double& value);

private:
    TResourceReader FResources; // kept for what is read on first use
    mutable std::shared_ptr<const TPlanosSeccionales> FPlanos;
    mutable bool FPlanosRead = false;
    void InstallHandlers();
    void CheckCatalogueFields();
    void CheckCatalogueOrder();
    void MergeAddedColumns(const std::string& fileName);
    void PositionCompanion(TOvdaResultadosServer& server, int groupLevel);
    std::string Text(int Key, const char* field);

    int FActiveResultsKey = 0;
    std::string FAddedFolderErrors;
    // Each data module has its own caches: two modules over different
    // folders never hand out each other's files.
    TClientDatasetFactory FDatasets;
    std::unique_ptr<TShapeFactory> FShapeFactory;
    std::map<const TOvdaResultadosServer*, TCompanionSource> FCompanions;
    struct TLayerPlan {
        std::string Codes, Note;
    };
    std::map<int, TLayerPlan> FLayerPlans;
    std::set<int> FSeccionesEstimadas;
    // The layer codes of the current catalogue row's election.
    std::string LayerPlan();
};
