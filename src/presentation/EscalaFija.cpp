/*
 * Computes fixed colour bounds for turnout, margin and change maps from every election of one kind
 * at one level. ElectionValues opens a results server for an election and sums each element's
 * groups through AddGroup into votes and base per column. It then turns those sums into one value
 * per element with Share, or with MarginOf for the margin. EscalaFijaBounds caches these maps by
 * election key, so an election needed again as a previous one is read only once. RoundEscalaFija
 * rounds the overall extremes out to whole steps, or returns the absolute defaults when no
 * election gave a value.
 */
#include "presentation/EscalaFija.h"

#include "datamodule/VelaDataModule.h"
#include "presentation/MapValues.h"
#include "presentation/ThematicMap.h"
#include "results/ResultadosServer.h"
#include "storage/DataValues.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace {

// Bounds snap to multiples of this; as a share, 0.05 is five points.
constexpr double kStep = 0.05;

// One element's value in one election, over all its groups (the parts of a
// municipality split among districts): the share of col, or for the margin
// the first two shares, summed as the map sums parts.
struct TElementSums {
    // The first value is the votes; the second is the base, the total those votes are a share of.
    std::unordered_map<const TOvdaColumnasItem*, std::pair<double, double>> Cols; // votes, base
};

void AddGroup(TOvdaResultadosServer& server, TSourceLevel level, TElementSums& sums) {
    for (TOvdaColumnasItem* c : server.GetValidCurrentColumns(level)) {
        const double a = server.GetColumnAbsoluteValue(*c, level);
        const double r = server.GetColumnRelativeValue(*c, level);
        // A non-positive share would make a / r useless, so such a column is skipped. The base is
        // recovered as votes over share: 300 votes at 0.25 give a base of 1200. Dividing the
        // summed votes by the summed bases gives the share of the whole element, not an average of
        // the parts' shares.
        if (std::isnan(a) || std::isnan(r) || r <= 0) continue;
        auto& [votes, base] = sums.Cols[c];
        votes += a;
        base += a / r;
    }
}

// Yields NaN when the column was never summed or its base is not positive, and callers then drop
// the element.
double Share(const TElementSums& sums, const TOvdaColumnasItem* col) {
    const auto at = sums.Cols.find(col);
    return at == sums.Cols.end() || at->second.second <= 0 ? std::nan("")
                                                           : at->second.first / at->second.second;
}

// Returns the first active column whose acronym matches by SameText, or nullptr.
TOvdaColumnasItem* ByAcronym(TOvdaResultadosServer& server, const std::string& acronym) {
    for (int i = 0; i < server.ActiveColumnsCount(); ++i)
        if (dsutil::SameText(server.ActiveColumns(i)->Acronimo(), acronym))
            return server.ActiveColumns(i);
    return nullptr;
}

// The value of every element of the level in one election: turnout, margin,
// or the chosen party's share (for the change).
std::map<int, double> ElectionValues(TVelaDataMod& dm, const TCatalogueEntry& row,
                                     TMapInfoType type, TSourceLevel level,
                                     const std::string& acronym) {
    std::map<int, double> values;
    TOvdaResultadosServer server;
    server.SetColumnasList(&dm.colListGlobalDefs);
    server.SetSourceDataSet(dm.GetClientDataSet(row.NombreTabla));
    server.Open();
    server.SetResultadosGroup(row.Grupo);
    TElementRows rows;
    rows.Build(server);
    // Maps the district, municipal and section levels to entries 0, 1 and 2 of RowOf. This needs a
    // level inside that range, which EscalaFijaBounds checks.
    const auto slot = static_cast<size_t>(int(level) - int(slDistrital));
    TOvdaColumnasItem* total = server.ColumnByName("VotosTotales");
    TOvdaColumnasItem* party = type == miCambio ? ByAcronym(server, acronym) : nullptr;
    // When the needed column is missing, the map stays empty and this election adds nothing to the
    // bounds.
    if ((type == miParticipacion && !total) || (type == miCambio && !party)) return values;
    for (const auto& [key, first] : rows.RowOf[slot]) {
        TElementSums sums;
        const std::vector<int>* parts = level == slMunicipal ? rows.Parts(key) : nullptr;
        // At the municipal level a municipality is summed over all its part rows; at other levels
        // only its own row is used.
        for (int r : parts ? *parts : std::vector<int>{first}) {
            server.SetRecNo(r);
            AddGroup(server, level, sums);
            if (type == miParticipacion) {
                // Turnout is not a contender: its share by itself.
                const double a = server.GetColumnAbsoluteValue(*total, level);
                const double s = server.GetColumnRelativeValue(*total, level);
                if (!std::isnan(a) && !std::isnan(s) && s > 0) {
                    auto& [votes, base] = sums.Cols[total];
                    votes += a;
                    base += a / s;
                }
            }
        }
        double v = std::nan("");
        if (type == miParticipacion) {
            v = Share(sums, total);
        } else if (type == miCambio) {
            v = Share(sums, party);
        } else {
            // For the margin, the columns are sorted by summed votes, highest first. The top two
            // votes and shares go to MarginOf, and with a single column the second votes and share
            // are 0.
            std::vector<std::pair<const TOvdaColumnasItem*, double>> votes;
            for (const auto& [c, vb] : sums.Cols)
                votes.emplace_back(c, vb.first);
            std::sort(votes.begin(), votes.end(),
                      [](const auto& a, const auto& b) { return a.second > b.second; });
            if (!votes.empty()) {
                const double s2 = votes.size() > 1 ? Share(sums, votes[1].first) : 0.0;
                v = MarginOf(votes[0].second, votes.size() > 1 ? votes[1].second : 0.0,
                             Share(sums, votes[0].first), s2)
                        .Margin;
            }
        }
        // Elements whose value is NaN are left out of the map.
        if (!std::isnan(v)) values[key] = v;
    }
    return values;
}

} // namespace

TEscalaFijaBounds RoundEscalaFija(TMapInfoType type, double lo, double hi, int elections) {
    TEscalaFijaBounds b;
    b.Elections = elections;
    // The 1e-9 tolerance keeps a value a rounding error off a step, such as 0.35, from being moved
    // a whole step.
    const auto down = [](double v) { return std::floor(v / kStep + 1e-9) * kStep; };
    const auto up = [](double v) { return std::ceil(v / kStep - 1e-9) * kStep; };
    if (type == miMargen) {
        b.Lo = 0;
        // The margin starts at 0 and rises to at least one step and at most 1. With no elections
        // it falls back to 0.5.
        b.Hi = elections ? std::clamp(up(hi), kStep, 1.0) : 0.5;
    } else if (type == miCambio) {
        // The change scale is symmetric: lo -0.12 and hi 0.07 give a largest magnitude of 0.12,
        // which rounds up to 0.15, so the bounds are -0.15 to 0.15. With no elections they are
        // ±0.25.
        const double m =
            elections ? std::clamp(up(std::max(std::abs(lo), std::abs(hi))), kStep, 1.0) : 0.25;
        b.Lo = -m;
        b.Hi = m;
    } else {
        b.Lo = elections ? std::clamp(down(lo), 0.0, 1.0) : 0.0;
        b.Hi = elections ? std::clamp(up(hi), 0.0, 1.0) : 1.0;
        // Widens an empty range to one step. If every value is 0.60, the bounds become 0.60 to
        // 0.65. At 1.0 they become 0.95 to 1.0.
        if (b.Hi <= b.Lo) {
            b.Hi = std::min(1.0, b.Lo + kStep);
            b.Lo = b.Hi - kStep;
        }
    }
    return b;
}

TEscalaFijaBounds EscalaFijaBounds(TVelaDataMod& dm, int key, TMapInfoType type, TSourceLevel level,
                                   const std::string& acronym) {
    const std::optional<TCatalogueEntry> self = dm.FindElection(key);
    // An unknown election, a level outside district to section, or another map type returns the
    // absolute defaults with Elections 0.
    if (!self || level < slDistrital || level > slSeccional ||
        (type != miParticipacion && type != miMargen && type != miCambio))
        return RoundEscalaFija(type, 0, 0, 0);
    // The infinities survive only when counted stays 0, and RoundEscalaFija then ignores lo and
    // hi.
    double lo = INFINITY, hi = -INFINITY;
    int counted = 0;
    std::map<int, std::map<int, double>> read; // election -> element -> value
    // Each election is read at most once, whether as the one measured or as another's previous
    // election.
    const auto valuesOf = [&](const TCatalogueEntry& row) -> const std::map<int, double>* {
        auto at = read.find(row.Key);
        if (at == read.end()) {
            try {
                at = read.emplace(row.Key, ElectionValues(dm, row, type, level, acronym)).first;
            } catch (const std::exception&) {
                // A damaged file leaves its values out; the map itself says so.
                at = read.emplace(row.Key, std::map<int, double>{}).first;
            }
        }
        return &at->second;
    };
    for (const TCatalogueEntry& row : dm.ElectionsOfKind(self->Kind())) {
        const std::map<int, double>* now = valuesOf(row);
        bool any = false;
        if (type == miCambio) {
            const std::optional<TCatalogueEntry> prev =
                dm.FindElection(dm.PreviousElectionKey(row.Key));
            // A change needs a previous election, and at the district level both elections must
            // share a district plan. Skipped elections are not counted.
            if (!prev || (level == slDistrital && !dm.SameDistrictPlan(row.Key, prev->Key)))
                continue;
            const std::map<int, double>* before = valuesOf(*prev);
            // Only elements present in both elections give a change.
            for (const auto& [element, share] : *now) {
                const auto b = before->find(element);
                if (b == before->end()) continue;
                const double change = ShareChange(share, b->second);
                if (std::isnan(change)) continue;
                lo = std::min(lo, change);
                hi = std::max(hi, change);
                any = true;
            }
        } else {
            for (const auto& [element, v] : *now) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                any = true;
            }
        }
        // Counts the elections that gave at least one value.
        counted += any;
    }
    return RoundEscalaFija(type, lo, hi, counted);
}
