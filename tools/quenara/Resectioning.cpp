/*
 * Invents one resectioning event in 2001 over the sample sections and works out what it means for
 * earlier years. BuildResectioning picks neighbouring section pairs to treat as splits of one
 * older section, plus sections that absorbed a now-retired section. SectionsAsOf rebuilds the
 * section list for a year before the event, and LineageRows lists old-to-new section numbers with
 * their electors. The two Write functions save each plan's district for every section, and the
 * lineage rows, as UTF-8 XML datasets.
 */
#include "Resectioning.h"

#include "Elections.h"
#include "Random.h"
#include "storage/SuperClientDataSet.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

constexpr int kEventYear = 2001;
// At most 12 splits whose parts LOC2001 puts in different districts, 12 whose parts share a
// district, and 12 merges.
constexpr size_t kCrossingSplits = 12, kInsideSplits = 12, kMerges = 12;
// Plans drawn before the event: a split section lay in one district of each.
const char* const kEarlierPlans[] = {"LOC1977", "LOC1980", "FED1979", "FED1997"};
const char* const kLaterPlan = "LOC2001";
// The later plan's district whose history the event should reach.
constexpr int kShownDistrict = 4;

// Electors of a part at the event: the roll of the last election before it.
int64_t RollAtEvent(double electors) {
    // Scales by the factor of the year before the event and rounds to the nearest whole elector.
    return static_cast<int64_t>(std::llround(electors * ElectorsFactor(kEventYear - 1)));
}

} // namespace

TResectioning BuildResectioning(const TQuenaraGeo& geo) {
    TResectioning event;
    event.Anio = kEventYear;
    const size_t n = geo.Sections.size();
    std::vector<const TPlan*> earlier;
    for (const char* name : kEarlierPlans)
        earlier.push_back(&geo.Plan(name));
    const TPlan& later = geo.Plan(kLaterPlan);

    // Candidate pairs in a shuffled but fixed order.
    struct TPair {
        size_t a, b;
        bool crossing, shown;
        uint64_t order;
    };
    std::vector<TPair> pairs;
    TRandom rng(20010101);
    // Each unordered neighbour pair is taken once, with b greater than a. A pair qualifies only if
    // both sections are in the same municipality and in the same district of every earlier plan,
    // so no earlier plan can tell the two parts apart.
    for (size_t a = 0; a < n; ++a)
        for (int nb : geo.Sections[a].Neighbours) {
            const auto b = static_cast<size_t>(nb);
            if (b <= a || geo.Sections[a].Municipio != geo.Sections[b].Municipio) continue;
            bool together = true;
            for (const TPlan* p : earlier)
                together = together && p->SectionDistrict[a] == p->SectionDistrict[b];
            if (!together) continue;
            const bool crossing = later.SectionDistrict[a] != later.SectionDistrict[b];
            const bool shown = later.SectionDistrict[a] == kShownDistrict ||
                               later.SectionDistrict[b] == kShownDistrict;
            // The random order key is drawn here in scan order, so the fixed seed gives the same
            // shuffle on every run.
            pairs.push_back({a, b, crossing, shown, rng.Next()});
        }
    // Swapping shown between the two tuples makes true sort ahead of false; pairs with equal shown
    // fall back to ascending random key.
    std::sort(pairs.begin(), pairs.end(), [](const TPair& x, const TPair& y) {
        // Crossings of the shown district first, so that its history shows one.
        return std::tie(y.shown, x.order) < std::tie(x.shown, y.order);
    });
    std::vector<bool> used(n, false);
    size_t crossing = 0, inside = 0;
    for (const TPair& p : pairs) {
        // Greedy pass: a section joins at most one split, and pairs of a kind whose cap is already
        // full are skipped.
        if (used[p.a] || used[p.b]) continue;
        size_t& count = p.crossing ? crossing : inside;
        if (count >= (p.crossing ? kCrossingSplits : kInsideSplits)) continue;
        ++count;
        used[p.a] = used[p.b] = true;
        // Each split has two parts with the lower index first, because b is always greater than a.
        event.Splits.push_back({{p.a, p.b}});
    }
    // Merges: sections that took in a neighbour section, whose old number is
    // retired (numbered past the last section).
    int retired = 0;
    // Retired numbers start just past the highest section number, so they never clash with a
    // current section.
    for (const TSectionGeo& s : geo.Sections)
        retired = std::max(retired, s.Number);
    for (size_t i = 0; event.Merges.size() < kMerges && i < n; ++i) {
        // Stepping by 7919 spreads the picks over the list. For example, with n of 1000, i of 0, 1
        // and 2 visit 13, 932 and 851. Sections already used by a split or merge are skipped.
        const size_t at = (i * 7919 + 13) % n;
        if (used[at]) continue;
        used[at] = true;
        // Share is drawn between 0.25 and 0.45 and rounded to two decimals, so 0.3371 becomes
        // 0.34. It is the fraction of the section's electors credited to the retired number.
        event.Merges.push_back({at, ++retired, std::round(rng.Uniform(0.25, 0.45) * 100) / 100});
    }
    // Sorting by parts and by Into makes the output order follow section index rather than
    // selection order.
    std::sort(event.Splits.begin(), event.Splits.end(),
              [](const auto& x, const auto& y) { return x.Parts < y.Parts; });
    std::sort(event.Merges.begin(), event.Merges.end(),
              [](const auto& x, const auto& y) { return x.Into < y.Into; });
    return event;
}

std::vector<TSectionAsOf> SectionsAsOf(const TQuenaraGeo& geo, int year) {
    std::vector<TSectionAsOf> out;
    const TResectioning* event = geo.Resectioning.get();
    // Roles are filled only for a year before the event. For the event year or later, or when
    // there is no event, every section passes through unchanged.
    const bool before = event && year < event->Anio;
    std::vector<int> role(geo.Sections.size(), 0); // 1 first part, 2 other part, 3 merged into
    std::vector<const TResectioning::TSplit*> splitOf(geo.Sections.size(), nullptr);
    std::vector<const TResectioning::TMerge*> mergeOf(geo.Sections.size(), nullptr);
    if (before) {
        for (const auto& s : event->Splits)
            for (size_t k = 0; k < s.Parts.size(); ++k) {
                role[s.Parts[k]] = k == 0 ? 1 : 2;
                splitOf[s.Parts[k]] = &s;
            }
        for (const auto& m : event->Merges) {
            role[m.Into] = 3;
            mergeOf[m.Into] = &m;
        }
    }
    for (size_t i = 0; i < geo.Sections.size(); ++i) {
        const TSectionGeo& s = geo.Sections[i];
        switch (role[i]) {
        case 0:
            out.push_back({i, s.Number, s.Center, s.Electors});
            break;
        case 1: { // the old section: all its later parts
            TSectionAsOf whole{i, s.Number, {}, 0};
            for (size_t p : splitOf[i]->Parts) {
                const TSectionGeo& part = geo.Sections[p];
                // The centre is the elector-weighted mean of the parts. For example, parts at x 0
                // and 10 with 100 and 300 electors give x 7.5 and 400 electors.
                whole.Center.x += part.Center.x * part.Electors;
                whole.Center.y += part.Center.y * part.Electors;
                whole.Electors += part.Electors;
            }
            whole.Center.x /= whole.Electors;
            whole.Center.y /= whole.Electors;
            out.push_back(whole);
            break;
        }
        // Parts after the first are folded into the first part's entry, so they add no row of
        // their own.
        case 2:
            break;
        case 3: {
            const double share = mergeOf[i]->Share;
            // Before the event a merged section appears twice, at the same centre: under its own
            // number with 1 minus share of the electors, and under the retired number with the
            // share. For example, 1000 electors and a share of 0.3 give 700 and 300.
            out.push_back({i, s.Number, s.Center, s.Electors * (1 - share)});
            out.push_back({i, mergeOf[i]->Retired, s.Center, s.Electors * share});
            break;
        }
        }
    }
    return out;
}

std::vector<TLineageRow> LineageRows(const TQuenaraGeo& geo) {
    std::vector<TLineageRow> rows;
    const TResectioning* event = geo.Resectioning.get();
    // No event yields no lineage rows.
    if (!event) return rows;
    for (const auto& s : event->Splits) {
        // Every part of a split takes the first part's number as its old number; for example,
        // parts numbered 120 and 121 give rows 120 to 120 and 120 to 121.
        const int old = geo.Sections[s.Parts.front()].Number;
        for (size_t p : s.Parts)
            rows.push_back(
                {event->Anio, old, geo.Sections[p].Number, RollAtEvent(geo.Sections[p].Electors)});
    }
    for (const auto& m : event->Merges) {
        const TSectionGeo& s = geo.Sections[m.Into];
        // A merge gives two rows into the surviving number, one from itself and one from the
        // retired number. Their electors are split by Share and then scaled to the roll at the
        // event.
        rows.push_back({event->Anio, s.Number, s.Number, RollAtEvent(s.Electors * (1 - m.Share))});
        rows.push_back({event->Anio, m.Retired, s.Number, RollAtEvent(s.Electors * m.Share)});
    }
    // Rows are ordered by old number, then by new number, so the rows of one split stay together.
    std::sort(rows.begin(), rows.end(), [](const TLineageRow& a, const TLineageRow& b) {
        return std::tie(a.Anterior, a.Nueva) < std::tie(b.Anterior, b.Nueva);
    });
    return rows;
}

void WritePlanMapsFile(const TQuenaraGeo& geo, const std::string& fileName) {
    TSuperClientDataSet ds;
    ds.AddFieldDef("Plano", TFieldType::ftString, 10);
    ds.AddFieldDef("Seccion", TFieldType::ftInteger);
    ds.AddFieldDef("Municipio", TFieldType::ftInteger);
    ds.AddFieldDef("Distrito", TFieldType::ftInteger);
    ds.CreateDataSet();
    TField& plano = ds.FieldByName("Plano");
    TField& seccion = ds.FieldByName("Seccion");
    TField& municipio = ds.FieldByName("Municipio");
    TField& distrito = ds.FieldByName("Distrito");
    // Writes one row per plan per section, so the file holds the number of plans times the number
    // of sections rows. SectionDistrict must be indexed in the same order as geo.Sections.
    for (const TPlan& plan : geo.Plans)
        for (size_t i = 0; i < geo.Sections.size(); ++i) {
            ds.Append();
            plano.SetAsString(plan.Name);
            seccion.SetAsInteger(geo.Sections[i].Number);
            municipio.SetAsInteger(geo.Sections[i].Municipio);
            distrito.SetAsInteger(plan.SectionDistrict[i]);
            ds.Post();
        }
    ds.SaveToFile(fileName, dfXMLUTF8);
}

void WriteLineageFile(const TQuenaraGeo& geo, const std::string& fileName) {
    TSuperClientDataSet ds;
    ds.AddFieldDef("Anio", TFieldType::ftInteger);
    ds.AddFieldDef("Anterior", TFieldType::ftInteger);
    ds.AddFieldDef("Nueva", TFieldType::ftInteger);
    ds.AddFieldDef("Electores", TFieldType::ftInteger);
    ds.CreateDataSet();
    // The rows arrive already sorted by old number, then new number, from LineageRows.
    for (const TLineageRow& r : LineageRows(geo)) {
        ds.Append();
        ds.FieldByName("Anio").SetAsInteger(r.Anio);
        ds.FieldByName("Anterior").SetAsInteger(r.Anterior);
        ds.FieldByName("Nueva").SetAsInteger(r.Nueva);
        ds.FieldByName("Electores").SetAsInteger(r.Electores);
        ds.Post();
    }
    ds.SaveToFile(fileName, dfXMLUTF8);
}
