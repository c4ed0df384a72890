// The history of one place across elections: for the state, a district, a
// municipality or a section, the votes and shares of every contender and the
// turnout in every election of one kind of the catalogue, oldest first. Files
// load through the data module's cache; values are the results server's own
// sums, so a year of the history reads as the results table of that election.
#pragma once

#include "datamodule/VelaDataModule.h"
#include "results/Levels.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TOvdaResultadosServer;

// How one election stands in a history. Everything but hsPresente is a gap,
// never a zero.
enum THistoryStatus {
    hsPresente,    // the element has results
    hsSinElemento, // the election has the level but not this element
    hsSinNivel,    // the election's results do not go down to the level
    hsOtroPlano,   // districts: another district plan, so the number names another district
    hsDanado,      // the results file could not be read
    hsNoCalculable // districts: municipal results only, and the district cuts a municipality
};

// One column's votes at the element: a contender (party, coalition or
// candidacy group, as the results table lets it contend) or one of the other
// columns that make up the total votes (unregistered candidates, null votes).
struct THistoryValue {
    std::string FieldName; // as the results table heads its column
    std::string Acronimo;
    uint32_t Color = 0; // 0x00BBGGRR
    int Order = 0;      // place in the shared column list
    bool Contendiente = true;
    double Votes = 0;
    double Share = 0; // of the total votes (VotTot): the shares add up to 1
};

struct THistoryElection {
    int Key = 0;
    int Anio = 0;
    std::string Tipo, Descripcion, NombreTabla;
    std::string Plano; // district plan (name of its district-name set)
    THistoryStatus Status = hsSinElemento;
    std::string Nombre; // the element as that election names it; empty in a gap
    std::string Error;  // hsDanado: the library's message; hsNoCalculable: the reason
    // Districts of another plan: the election's results summed into the
    // requested plan's districts (Metodo says how); Estimado when the sum
    // rests on sections split by their electors.
    bool Reagregado = false, Estimado = false;
    std::string Metodo;
    std::vector<THistoryValue>
        Values; // contenders, then the others, each in column-list order; empty in a gap
    // Parties that stand in more than one contending candidacy group at the
    // element: the table counts their votes in each group, so there the
    // shares add up to more than 1. Empty when the shares add up.
    std::vector<std::string> SharedMembers;
    double VotosTotales = 0, VotosValidos = 0;
    std::optional<double> ListaNominal;  // the roll (list, else register)
    std::optional<double> Participacion; // VotTot over the roll; none without a usable roll
    bool Extraordinaria() const { return Tipo.size() > 1 && Tipo[1] != 'O'; }
    const THistoryValue* Find(const std::string& fieldName) const;
    // The contender with most votes, the earlier column on a tie (as the
    // table picks its winner); none in a gap.
    const THistoryValue* Winner() const;
};

struct THistoryRequest {
    TSourceLevel Level = slEstatal;
    int ElementKey = 0; // ignored for the state
    TTipoEleccion Kind = teIndefinido;
    // Districts: the plan whose numbering the key follows; empty takes the
    // plan of the latest election of the kind. Elections of other plans are
    // summed into its districts where the plans' section maps allow it.
    std::string DistrictPlan;
};

struct THistory {
    THistoryRequest Request;
    std::vector<THistoryElection> Elections; // oldest first
    bool Cancelled = false; // the progress callback stopped the load; Elections holds what was read
    // Damaged files, each once: "FILE: message".
    std::vector<std::string> Damaged() const;
};

// Called before each election is read with the count done, the count in all
// and the file about to load, and once more at the end; false cancels.
using THistoryProgress = std::function<bool(int done, int total, const std::string& file)>;

// The kind's three-letter code (LOA, LOD, LOG, FOD, FOP, FOS) and back;
// teIndefinido for an unknown code.
std::string KindCode(TTipoEleccion kind);
TTipoEleccion KindFromCode(const std::string& code);
// "Gobernador", "Ayuntamientos" ... as titles name the kind.
std::string KindName(TTipoEleccion kind);
// What a gap shows in place of values: "sin datos", "sin ese nivel", "no
// existía en esa forma", "archivo dañado", "no calculable"; empty for hsPresente.
std::string HistoryStatusText(THistoryStatus status);

// Reads the catalogue's elections of the request's kind and the element's
// values in each. The catalogue's current row is kept.
THistory BuildHistory(TVelaDataMod& dm, const THistoryRequest& request,
                      const THistoryProgress& progress = {});
// The histories of several elements of one level at once, in the order of
// keys (request's ElementKey is ignored): each election is read once for all
// of them. progress counts elections.
std::vector<THistory> BuildHistories(TVelaDataMod& dm, const THistoryRequest& request,
                                     const std::vector<int>& keys,
                                     const THistoryProgress& progress = {});

// One element's values in an election already open on server, read as a
// history reads them (status, name, values, totals, roll, turnout); e's
// catalogue fields are left as they are. Moves the server's cursor.
void ReadHistoryElement(TVelaDataMod& dm, TOvdaResultadosServer& server,
                        const THistoryRequest& request, THistoryElection& e);
