/*
 * Builds the history of one element across every catalogue election of a kind. For each election
 * it opens the results through the data module's dataset cache, or through a re-summed server when
 * the district plan differs, and a TElementReader sums the element's groups into a
 * THistoryElection. BuildHistories opens each election once and reads every requested key from
 * that one open. BuildHistory and ReadHistoryElement are narrower entry points over the same
 * reader. An order map built from the shared column list decides where each value sorts, and one
 * kind table answers both the code and the name look-ups.
 */
#include "datamodule/VelaHistory.h"

#include "datamodule/VelaPlanos.h"
#include "results/ResultadosServer.h"
#include "storage/DataValues.h"
#include "storage/Exception.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_map>

namespace {

struct TKindCode {
    TTipoEleccion Kind;
    const char *Code, *Name;
};
// Each kind has one row, so the look-ups below stop at the first match. teIndefinido has no row,
// which is why KindCode and KindName answer empty for it.
constexpr TKindCode kKindCodes[] = {
    {teGobernador, "LOG", "Gobernador"},      {teDiputadosLocal, "LOD", "Diputados Locales"},
    {teAyuntamiento, "LOA", "Ayuntamientos"}, {tePresidente, "FOP", "Presidente"},
    {teSenadores, "FOS", "Senadores"},        {teDiputadosFederal, "FOD", "Diputados Federales"}};

// The total the shares are taken of: every vote cast at the element.
constexpr const char* kTotal = "VotTot";
// Valid votes, summed next to the total through the same aggregate look-up; no share is taken of
// it.
constexpr const char* kValid = "VotVal";

// True when any comma-separated entry of the column's Grouping equals kTotal ignoring letter case,
// that is, when the column is summed into the total votes.
bool NamesTotal(const TOvdaColumnasItem& c) {
    for (const std::string& g : CommaTextToList(c.Grouping()))
        if (dsutil::FoldCase(g) == dsutil::FoldCase(kTotal)) return true;
    return false;
}

// Sums the server's values over every group of the element (a municipality
// split between districts is one group per district).
class TElementReader {
public:
    // FOrder is held by reference, so the map must outlive the reader. Sums accumulate across
    // calls, so each Read gets a freshly built reader.
    TElementReader(TOvdaResultadosServer& server,
                   const std::unordered_map<const TOvdaColumnasItem*, int>& order)
        : FServer(server), FOrder(order) {
        // Active numeric columns that feed VotTot become FOthers: they are read at every group
        // besides the contenders, and Read marks them as not contending.
        for (int i = 0; i < server.ActiveColumnsCount(); ++i) {
            TOvdaColumnasItem* c = server.ActiveColumns(i);
            if (c->Tipo() == tcNumerico && NamesTotal(*c)) FOthers.push_back(c);
        }
    }

    void Read(const THistoryRequest& request, THistoryElection& e) {
        const int level =
            request.Level == slEstatal ? 0 : FServer.SourceLevelToInteger(request.Level);
        if (level < 0) {
            e.Status = hsSinNivel;
            return;
        }
        FServer.First();
        if (level == 0) {
            if (!FServer.Eof()) AddGroup(0);
        } else {
            // The grouping field at level-1 carries the element key of that level; a null key
            // never matches.
            TField& keyField = FServer.GetGroupingField(level - 1);
            bool previousMatched = false;
            for (; !FServer.Eof(); FServer.Next()) {
                const bool match = !keyField.IsNull() && keyField.AsInteger() == request.ElementKey;
                // Rows of a group stand together in the index: a new run of
                // matching rows is a new group.
                if (match && !previousMatched) {
                    // Only the first group names the element; later groups of a split element keep
                    // that name.
                    if (FGroups == 0) e.Nombre = keyField.DisplayText();
                    AddGroup(level);
                }
                previousMatched = match;
            }
        }
        if (FGroups == 0) {
            e.Status = hsSinElemento;
            return;
        }
        e.Status = hsPresente;
        e.VotosTotales = FTotal;
        e.VotosValidos = FValid;
        // ListaNominal is set whenever a roll aggregate existed, even if all its values were null
        // (it is then 0). Turnout needs a roll above zero: a 1200 total over a 1500 roll gives
        // 0.8.
        if (FHasRoll) e.ListaNominal = FRoll;
        if (FHasRoll && FRoll > 0) e.Participacion = FTotal / FRoll;
        for (const auto& [column, votes] : FVotes) {
            THistoryValue v;
            v.FieldName = column->FieldName();
            v.Acronimo = column->Acronimo();
            v.Color = column->Color();
            const auto at = FOrder.find(column);
            v.Order = at == FOrder.end() ? 0 : at->second;
            v.Contendiente = std::find(FOthers.begin(), FOthers.end(), column) == FOthers.end();
            v.Votes = votes;
            // A zero total gives NaN shares instead of dividing by zero; for example, 300 votes of
            // a 1200 total give 0.25.
            v.Share = FTotal > 0 ? votes / FTotal : std::nan("");
            e.Values.push_back(std::move(v));
        }
        // Contenders sort first, because !Contendiente is false for them, and each part follows
        // column-list order. The stable sort keeps first-seen order among columns missing from the
        // map, which all share Order 0.
        std::stable_sort(
            e.Values.begin(), e.Values.end(), [](const THistoryValue& a, const THistoryValue& b) {
                return std::tuple(!a.Contendiente, a.Order) < std::tuple(!b.Contendiente, b.Order);
            });
        for (const TOvdaColumnasItem* m : FShared)
            e.SharedMembers.push_back(m->FieldName());
    }

private:
    // NaN values are dropped. A column already seen adds to its sum, so a municipality split over
    // three district groups ends as one entry with three parts summed, in first-seen order.
    void Add(const TOvdaColumnasItem* c, double v) {
        if (std::isnan(v)) return;
        for (auto& [column, votes] : FVotes)
            if (column == c) {
                votes += v;
                return;
            }
        FVotes.emplace_back(c, v);
    }

    static void AddValue(double& sum, double v) {
        if (!std::isnan(v)) sum += v;
    }

    // The current row's group at `level`: the contenders as the table lets them
    // contend (a candidacy group in place of its members), the other columns of
    // the total, the totals and the roll.
    void AddGroup(int level) {
        ++FGroups;
        const std::vector<TOvdaColumnasItem*> contenders = FServer.GetValidCurrentColumns(level);
        std::vector<const TOvdaColumnasItem*> members;
        // members is local to this group. A member met in a second contending group, such as a
        // party in coalitions A and B, enters FShared once, because the table counted its votes in
        // both.
        for (const TOvdaColumnasItem* c : contenders) {
            Add(c, FServer.GetColumnAbsoluteValue(*c, level));
            if (const auto* group = c->MemberItems())
                for (const TOvdaColumnasItem* m : *group) {
                    const bool again =
                        std::find(members.begin(), members.end(), m) != members.end();
                    if (again && std::find(FShared.begin(), FShared.end(), m) == FShared.end())
                        FShared.push_back(m);
                    members.push_back(m);
                }
        }
        for (const TOvdaColumnasItem* c : FOthers)
            Add(c, FServer.GetColumnAbsoluteValue(*c, level));
        AddValue(FTotal, FServer.GroupAggregateValue(kTotal, level));
        AddValue(FValid, FServer.GroupAggregateValue(kValid, level));
        // The roll as the turnout handler takes it: the list, else the register.
        const TAggregate* roll = FServer.GetAggregates("LISTANOMINAL", level);
        if (!roll) roll = FServer.GetAggregates("PADRON", level);
        // Finding a roll aggregate marks the roll present even when its value is null; only
        // non-null values are summed across groups.
        if (roll) {
            FHasRoll = true;
            const TValue v = roll->Value();
            if (!v.IsNull()) FRoll += v.AsFloat();
        }
    }

    TOvdaResultadosServer& FServer;
    const std::unordered_map<const TOvdaColumnasItem*, int>& FOrder;
    std::vector<const TOvdaColumnasItem*> FOthers;
    std::vector<const TOvdaColumnasItem*> FShared; // members of two or more contending groups
    std::vector<std::pair<const TOvdaColumnasItem*, double>> FVotes;
    int FGroups = 0;
    double FTotal = 0, FValid = 0, FRoll = 0;
    bool FHasRoll = false;
};

std::string ElementName(TVelaDataMod& dm, const THistoryRequest& request,
                        const THistoryElection& e) {
    // The state level always takes this fixed name, whatever the election calls it.
    if (request.Level == slEstatal) return "Quenara";
    if (request.Level == slDistrital) {
        // The district column's names follow the active window; the plan's own
        // set names the district of this election (the requested plan's when
        // the election was summed into it).
        const auto set =
            dm.distritosNamesStrHoldr.find(e.Reagregado ? request.DistrictPlan : e.Plano);
        // Index 0 of a name set is the invalid-district line, so valid keys start at 1. A key
        // outside the set, or a plan with no set, falls back to a numbered label.
        if (set != dm.distritosNamesStrHoldr.end() && request.ElementKey > 0 &&
            request.ElementKey < static_cast<int>(set->second.size()))
            return set->second[static_cast<size_t>(request.ElementKey)];
        return "Distrito " + std::to_string(request.ElementKey);
    }
    // Municipalities and sections keep the grouping field's display text that the reader stored.
    return e.Nombre;
}

} // namespace

const THistoryValue* THistoryElection::Find(const std::string& fieldName) const {
    for (const THistoryValue& v : Values)
        if (v.FieldName == fieldName) return &v;
    return nullptr;
}

// Strict greater-than keeps the first of equal contenders. Values are sorted contenders first in
// column order, so that is the earlier column. Columns that are not contending never win.
const THistoryValue* THistoryElection::Winner() const {
    const THistoryValue* winner = nullptr;
    for (const THistoryValue& v : Values)
        if (v.Contendiente && (!winner || v.Votes > winner->Votes)) winner = &v;
    return winner;
}

// Identical lines are dropped, keeping the order in which they were first met.
std::vector<std::string> THistory::Damaged() const {
    std::vector<std::string> out;
    for (const THistoryElection& e : Elections) {
        if (e.Status != hsDanado) continue;
        std::string line = e.NombreTabla + ": " + e.Error;
        if (std::find(out.begin(), out.end(), line) == out.end()) out.push_back(std::move(line));
    }
    return out;
}

std::string KindCode(TTipoEleccion kind) {
    for (const TKindCode& k : kKindCodes)
        if (k.Kind == kind) return k.Code;
    return {};
}

std::string KindName(TTipoEleccion kind) {
    for (const TKindCode& k : kKindCodes)
        if (k.Kind == kind) return k.Name;
    return {};
}

// A value outside the listed cases falls through to empty text, the same as hsPresente.
std::string HistoryStatusText(THistoryStatus status) {
    switch (status) {
    case hsPresente:
        return {};
    case hsSinElemento:
        return "sin datos";
    case hsSinNivel:
        return "sin ese nivel";
    case hsOtroPlano:
        return "no existía en esa forma";
    case hsDanado:
        return "archivo dañado";
    case hsNoCalculable:
        return "no calculable";
    }
    return {};
}

// Case-insensitive: "loa" and "LOA" both give teAyuntamiento.
TTipoEleccion KindFromCode(const std::string& code) {
    const std::string folded = dsutil::FoldCase(code);
    for (const TKindCode& k : kKindCodes)
        if (folded == dsutil::FoldCase(k.Code)) return k.Kind;
    return teIndefinido;
}

void ReadHistoryElement(TVelaDataMod& dm, TOvdaResultadosServer& server,
                        const THistoryRequest& request, THistoryElection& e) {
    // Each descriptor's place is its index in the shared list, keyed by address; columns outside
    // that list take Order 0.
    std::unordered_map<const TOvdaColumnasItem*, int> order;
    for (int i = 0; i < dm.colListGlobalDefs.ColumnCount(); ++i)
        order[&dm.colListGlobalDefs.GetOvdaColumnasByIndex(i)] = i;
    // Unlike BuildHistories, no district-name set is consulted: Nombre stays as the grouping field
    // gives it.
    TElementReader(server, order).Read(request, e);
}

THistory BuildHistory(TVelaDataMod& dm, const THistoryRequest& request,
                      const THistoryProgress& progress) {
    // One key always yields exactly one history, so front() exists.
    std::vector<THistory> one = BuildHistories(dm, request, {request.ElementKey}, progress);
    return std::move(one.front());
}

std::vector<THistory> BuildHistories(TVelaDataMod& dm, const THistoryRequest& request,
                                     const std::vector<int>& keys,
                                     const THistoryProgress& progress) {
    std::vector<THistory> all(keys.size());
    THistoryRequest common = request;
    const std::vector<TCatalogueEntry> rows = dm.ElectionsOfKind(request.Kind);
    // With no plan given, districts follow the last row's plan. Rows run oldest first, so that is
    // the latest election's plan, and every key shares this completed request.
    if (request.Level == slDistrital && common.DistrictPlan.empty() && !rows.empty())
        common.DistrictPlan = dm.DistrictPlan(rows.back().Key);
    for (size_t k = 0; k < keys.size(); ++k) {
        all[k].Request = common;
        all[k].Request.ElementKey = keys[k];
    }

    std::unordered_map<const TOvdaColumnasItem*, int> order;
    for (int i = 0; i < dm.colListGlobalDefs.ColumnCount(); ++i)
        order[&dm.colListGlobalDefs.GetOvdaColumnasByIndex(i)] = i;

    // Each election is opened once for every element: an atlas asks for a
    // hundred of them.
    const int total = static_cast<int>(rows.size());
    // progress sees i elections done out of total before row i loads. A false answer marks every
    // history cancelled and returns the elections already read.
    for (int i = 0; i < total; ++i) {
        const TCatalogueEntry& row = rows[static_cast<size_t>(i)];
        if (progress && !progress(i, total, row.NombreTabla)) {
            for (THistory& h : all)
                h.Cancelled = true;
            return all;
        }
        THistoryElection proto;
        proto.Key = row.Key;
        proto.Anio = row.Anio;
        proto.Tipo = row.Tipo;
        proto.Descripcion = row.Descripcion;
        proto.NombreTabla = row.NombreTabla;
        proto.Plano = dm.DistrictPlan(row.Key);
        // Every key starts from the same catalogue fields; the reads below fill status and values
        // per key.
        std::vector<THistoryElection> read(keys.size(), proto);
        // Applied to every key because one open serves them all. A throw after some keys were read
        // also discards those keys.
        const auto failed = [&read](const std::exception& ex) {
            // One unreadable year leaves the rest of the history standing.
            for (THistoryElection& e : read) {
                e.Status = hsDanado;
                e.Error = ex.what();
                e.Nombre.clear();
                e.Values.clear();
            }
        };
        // A district under another plan is readable only when the section maps know the requested
        // plan. Otherwise it becomes hsOtroPlano without its file being opened.
        const bool otherPlan = request.Level == slDistrital && proto.Plano != common.DistrictPlan;
        if (otherPlan &&
            !(dm.PlanosSeccionales() && dm.PlanosSeccionales()->HasPlano(common.DistrictPlan))) {
            for (THistoryElection& e : read)
                e.Status = hsOtroPlano; // not read: its numbers name other districts
        } else if (otherPlan) {
            try {
                // One re-summed server serves every key. A key the re-summing cannot compute gets
                // hsNoCalculable, with its reason as Error, in place of values.
                const auto r = AbrirReagregado(dm, row.Key, common.DistrictPlan);
                for (size_t k = 0; k < keys.size(); ++k) {
                    THistoryElection& e = read[k];
                    e.Reagregado = true;
                    e.Metodo = r->Reagregado.Metodo;
                    e.Error = r->Reagregado.NoCalculable(keys[k]);
                    if (!e.Error.empty()) {
                        e.Status = hsNoCalculable;
                    } else {
                        TElementReader(r->Server, order).Read(all[k].Request, e);
                        e.Estimado = r->Reagregado.Estimado(slDistrital, keys[k]);
                    }
                }
            } catch (const std::exception& ex) {
                failed(ex);
            }
        } else {
            try {
                // Same plan: the file comes from the data module's cache, and one server over the
                // shared column list serves every key.
                TOvdaResultadosServer server;
                server.SetColumnasList(&dm.colListGlobalDefs);
                server.SetSourceDataSet(dm.GetClientDataSet(row.NombreTabla));
                server.Open();
                for (size_t k = 0; k < keys.size(); ++k)
                    TElementReader(server, order).Read(all[k].Request, read[k]);
            } catch (const std::exception& ex) {
                failed(ex);
            }
        }
        for (size_t k = 0; k < keys.size(); ++k) {
            THistoryElection& e = read[k];
            // A gap names nothing: under another plan the number is another district.
            if (e.Status == hsPresente) e.Nombre = ElementName(dm, all[k].Request, e);
            all[k].Elections.push_back(std::move(e));
        }
    }
    // The closing call reports completion; its answer is ignored.
    if (progress) progress(total, total, {});
    return all;
}
