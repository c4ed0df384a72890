/*
 * Builds the catalogue of elections and generates a synthetic results table for any one of them.
 * Catalogue fixes each election's year, kind, parties, depth, district plan and storage file.
 * GenerateResults takes one of those rows and the geography, makes the units that become rows
 * (district–municipio pieces, sections or polling stations), then draws turnout and shares for
 * each unit and turns them into whole votes. Every random draw comes from a generator seeded by
 * hashing a label with the election key and a unit or municipio number, not from one shared
 * stream, so each number depends only on its own election and unit.
 */
#include "Elections.h"

#include "Columns.h"
#include "Random.h"
#include "Resectioning.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace {

// Folds each byte into the state by XOR, then multiplies by a fixed odd constant. The salt is
// XORed into the starting value, so the same text gives a different seed under each salt.
uint64_t Hash(const std::string& text, uint64_t salt = 0) {
    uint64_t h = 1469598103934665603ULL ^ salt;
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ULL;
    return h;
}

// A fresh generator per call, seeded from the label and the pair (a, b), so calls with the same
// arguments seed it the same way. For example, every row of municipio 7 in one election gets the
// same "munPAN" draw, which makes it a shift for that municipio rather than row noise.
double NormalFor(const std::string& what, uint64_t a, uint64_t b = 0) {
    TRandom rng(Hash(what, a * 1000003ULL + b));
    return rng.Normal();
}

// A party's geography: the same smooth pattern in every election.
double Pattern(const std::string& field, TPt p) {
    // The seed depends on the field alone, never on the election or the unit, so each party's five
    // waves are the same in every year. Each wave is a plane sine across the map, with a random
    // wavelength, direction, phase and weight.
    TRandom rng(Hash(field, 77));
    double v = 0, norm = 0;
    for (int i = 0; i < 5; ++i) {
        const double length = rng.Uniform(60000, 220000), angle = rng.Uniform(0, M_PI);
        const double phase = rng.Uniform(0, 2 * M_PI), amp = rng.Uniform(0.5, 1.0);
        v += amp *
             std::sin(2 * M_PI / length * (std::cos(angle) * p.x + std::sin(angle) * p.y) + phase);
        norm += amp;
    }
    // Dividing by the summed weights keeps the value within [-1, 1], and the factor stretches it
    // to [-1.6, 1.6]. Callers that want a unit range divide by 1.6 again.
    return v / norm * 1.6;
}

// Strength is the base logit of a party's share. GenerateResults multiplies urban by (urbanness −
// 0.3) × 1.6, so a positive value favours dense places and a negative one rural places.
struct TEraParty {
    const char* field;
    double strength, urban;
};

using TList = std::vector<TEraParty>;

// Who ran, by year and level. Strength is a share logit; urban tilts it.
TList PartiesOf(int year, bool federal, char kind) {
    // The year bands are tested in ascending order and the first match wins, so each year falls in
    // exactly one band and any year after 2011 gets the 2012 list. The federal flag matters only
    // for 1997–1999, where local races add PSDE. The kind matters only for council races in
    // 2007–2008 and 2010–2011.
    if (year <= 1978)
        return {{"PRI", 2.9, -0.3}, {"PAN", 0.6, 0.8}, {"PPS", -0.9, 0}, {"PARM", -1.1, -0.2}};
    if (year <= 1981)
        return {{"PRI", 2.8, -0.3},  {"PAN", 0.7, 0.8},  {"PPS", -0.8, 0},  {"PARM", -1.0, -0.2},
                {"PDM", -0.6, -0.4}, {"PCM", -0.7, 0.6}, {"PST", -0.8, 0.1}};
    if (year <= 1984)
        return {{"PRI", 2.6, -0.3},   {"PAN", 0.9, 0.9},   {"PPS", -0.9, 0},
                {"PARM", -1.1, -0.2}, {"PDM", -0.5, -0.4}, {"PSUM", -0.4, 0.7},
                {"PST", -0.7, 0.1},   {"PRT", -1.2, 0.5},  {"PSD", -1.6, 0.3}};
    if (year <= 1987)
        return {{"PRI", 2.5, -0.3},   {"PAN", 1.0, 0.9},   {"PPS", -0.9, 0},
                {"PARM", -1.0, -0.2}, {"PDM", -0.6, -0.4}, {"PSUM", -0.5, 0.7},
                {"PST", -0.7, 0.1},   {"PRT", -1.1, 0.5},  {"PMT", -1.0, 0.5}};
    if (year == 1988)
        return {{"PRI", 2.0, -0.4}, {"PAN", 1.0, 0.8},   {"FDN", 1.7, 0.4},
                {"PMS", -0.2, 0.6}, {"PDM", -0.8, -0.3}, {"PRT", -1.2, 0.4}};
    if (year <= 1990)
        return {{"PRI", 2.3, -0.3},   {"PAN", 1.1, 0.8},  {"PRD", 1.3, 0.3},  {"PPS", -0.8, 0},
                {"PARM", -0.9, -0.2}, {"PFCRN", -0.6, 0}, {"PDM", -0.9, -0.3}};
    if (year <= 1993)
        return {{"PRI", 2.3, -0.3},  {"PAN", 1.2, 0.8},  {"PRD", 1.1, 0.3},    {"PT", -0.4, 0.2},
                {"PVEM", -0.6, 0.6}, {"PPS", -1.0, 0},   {"PARM", -1.1, -0.2}, {"PFCRN", -0.7, 0},
                {"PDM", -1.1, -0.3}, {"PRT", -1.4, 0.4}, {"PEM", -1.6, 0.5}};
    if (year <= 1996)
        return {{"PRI", 2.1, -0.3},   {"PAN", 1.4, 0.8},   {"PRD", 1.2, 0.3},
                {"PT", -0.2, 0.2},    {"PVEM", -0.4, 0.6}, {"PPS", -1.2, 0},
                {"PARM", -1.2, -0.2}, {"PFCRN", -0.9, 0},  {"UNO_PDM", -1.2, -0.3}};
    if (year <= 1999) {
        TList l{{"PRI", 1.8, -0.4},  {"PAN", 1.6, 0.8}, {"PRD", 1.5, 0.3}, {"PT", -0.1, 0.2},
                {"PVEM", -0.1, 0.6}, {"PC", -0.9, 0},   {"PPS", -1.4, 0},  {"PDM", -1.3, -0.3}};
        if (!federal) l.push_back({"PSDE", -1.5, 0.3});
        return l;
    }
    if (year == 2000)
        return {{"AC", 1.9, 0.7},   {"PRI", 1.8, -0.4}, {"AM", 1.4, 0.3},
                {"PCD", -1.0, 0.3}, {"PARM", -1.4, 0},  {"DSPPN", -0.9, 0.6}};
    if (year <= 2002)
        return {{"PAN", 1.7, 0.8},   {"PRI", 1.8, -0.4}, {"PRD", 1.4, 0.3},
                {"AXQ", 0.2, 0.2},   {"PT", -0.4, 0.2},  {"PVEM", -0.3, 0.6},
                {"CONV", -0.4, 0.3}, {"PSN", -1.1, 0.1}, {"PAS", -1.0, 0.1}};
    if (year == 2003)
        return {{"PAN", 1.6, 0.8},  {"PRI", 1.3, -0.4},  {"CPRI", 1.0, -0.2}, {"PRD", 1.4, 0.3},
                {"PT", -0.4, 0.2},  {"PVEM", -0.5, 0.6}, {"CONV", -0.4, 0.3}, {"PSN", -1.4, 0.1},
                {"PAS", -1.3, 0.1}, {"MP", -1.2, 0.6},   {"PLM", -1.5, 0},    {"FC", -1.4, 0.4}};
    if (year <= 2005)
        return {{"PAN", 1.6, 0.8}, {"PRI", 1.8, -0.4},  {"PRD", 1.5, 0.3},  {"FCQ", 0.3, 0.1},
                {"PT", -0.3, 0.2}, {"PVEM", -0.2, 0.6}, {"CONV", -0.2, 0.3}};
    if (year == 2006)
        return {{"PAN", 1.8, 0.8},
                {"APM", 1.5, -0.4},
                {"PBT", 1.8, 0.3},
                {"NA", -0.3, 0.2},
                {"ASDC", -0.7, 0.6}};
    if (year <= 2008) {
        TList l{{"PAN", 1.7, 0.8},   {"PRI", 1.7, -0.4},  {"PRD", 1.4, 0.3}, {"PT", -0.3, 0.2},
                {"PVEM", -0.2, 0.6}, {"CONV", -0.3, 0.3}, {"NA", -0.2, 0.2}, {"ASDC", -0.8, 0.6}};
        if (kind == 'A')
            l.insert(l.end(), {{"CC_PAN_NA", -1.4, 0.5}, {"CC_PRD_PT_CONV", -1.3, 0.3}});
        return l;
    }
    if (year == 2009)
        return {{"PAN", 1.6, 0.8},   {"PRI", 1.5, -0.4}, {"C_PRI_PVEM", 1.0, -0.2},
                {"PRD", 1.1, 0.3},   {"PT", -0.1, 0.2},  {"PVEM", -0.3, 0.6},
                {"CONV", -0.4, 0.3}, {"NA", -0.2, 0.2},  {"PSD", -0.9, 0.6},
                {"SM", -1.3, 0.3}};
    if (year <= 2011) {
        TList l{{"PAN", 1.6, 0.8},       {"PRI", 1.9, -0.4},
                {"PRD", 1.2, 0.3},       {"PT", -0.3, 0.2},
                {"PVEM", -0.2, 0.6},     {"CONV", -0.3, 0.3},
                {"NA", -0.2, 0.2},       {"C_PRD_PT_CONV", 0.3, 0.3},
                {"UXQ", 0.4, -0.1},      {"CC_PRI_PVEM_NA", -1.2, -0.2},
                {"CC_PRD_PT", -1.5, 0.3}};
        if (kind == 'A')
            l.insert(l.end(), {{"CC_PAN_PRI", -2.2, 0.2},
                               {"CC_PT_CONV", -1.8, 0.3},
                               {"CC_PRD_PT_CONV_PAS", -2.0, 0.2},
                               {"PMC", -1.6, 0.5}});
        return l;
    }
    // 2012
    return {{"PAN", 1.5, 0.8},           {"PRI", 1.7, -0.4},        {"PRD", 1.4, 0.3},
            {"PT", -0.2, 0.2},           {"PVEM", -0.3, 0.6},       {"PMC", -0.4, 0.5},
            {"NA", -0.5, 0.2},           {"C_PRI_PVEM", 0.6, -0.2}, {"C_PRD_PT_CONV", 0.4, 0.3},
            {"CC_PRD_PT_PMC", -1.4, 0.3}};
}

// The third character of tipo is the kind that the rest of this file switches on. The first
// character separates local from federal and also sets their order within a year.
struct TElectionSpec {
    int year;
    const char* tipo;
};

std::string KindWord(char kind, bool federal) {
    switch (kind) {
    case 'A':
        return "Ayuntamientos";
    case 'D':
        return federal ? "Diputados Federales" : "Diputados Locales";
    case 'G':
        return "Gobernador";
    case 'P':
        return "Presidente";
    case 'S':
        return "Senadores";
    }
    return "Elección";
}

// This becomes the stem of the table's file name, as in DIPFED1985 for federal deputies in 1985.
std::string FilePrefix(char kind, bool federal) {
    switch (kind) {
    case 'A':
        return "AYU";
    case 'D':
        return federal ? "DIPFED" : "DIPLOC";
    case 'G':
        return "GOB";
    case 'P':
        return "PRES";
    case 'S':
        return "SEN";
    }
    return "ELEC";
}

// Returns an index into the column descriptor list, which is loaded once into a static and then
// scanned linearly. Every field named in PartiesOf must have a descriptor, or sorting the
// contenders in Catalogue throws.
int ColumnPosition(const std::string& field) {
    static const std::vector<TColumnRow> rows = ColumnRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].FieldName == field) return static_cast<int>(i);
    throw std::runtime_error("no column descriptor for field " + field);
}

// Before 1997 the rate follows the year alone. From 1997 on, years with year % 6 == 2, which match
// the catalogue's presidential years 1982, 1988 and so on, and governor races get 0.62, and all
// others get 0.49. Local races other than governor lose 0.03, so local deputies in 2003 get 0.49 −
// 0.03 = 0.46.
double TurnoutBase(int year, bool federal, char kind) {
    double t = year < 1988    ? 0.56
               : year == 1988 ? 0.50
               : year <= 1993 ? 0.58
               : year == 1994 ? 0.71
                              : 0.60;
    if (year >= 1997)
        t = (year % 6 == 2 || kind == 'G') ? 0.62
                                           : 0.49; // presidential and governor elections draw more
    if (!federal && kind != 'G') t -= 0.03;
    return t;
}

} // namespace

// Runs linearly from 0.48 in 1977 up to 0.48 + 0.52 × 35/35 = 1.0 in 2012. It scales the
// geography's elector counts back to the size of each year's roll.
double ElectorsFactor(int year) {
    return 0.48 + 0.52 * (year - 1977) / 35.0;
}

std::vector<TElectionDef> Catalogue() {
    std::vector<TElectionSpec> specs;
    // Local deputies and councils run every three years from 1977 through 2010. Governors run
    // every six years from 1981, federal deputies every three years from 1979, and president and
    // senate every six years from 1982.
    for (int y = 1977; y <= 2010; y += 3) {
        specs.push_back({y, "LOD"});
        specs.push_back({y, "LOA"});
    }
    for (int y = 1981; y <= 2011; y += 6)
        specs.push_back({y, "LOG"});
    for (int y = 1979; y <= 2012; y += 3)
        specs.push_back({y, "FOD"});
    for (int y = 1982; y <= 2012; y += 6) {
        specs.push_back({y, "FOP"});
        specs.push_back({y, "FOS"});
    }
    specs.push_back({1996, "LEA"}); // extraordinary councils after an annulled election
    // The comparator orders rows by year, then by kind in GPSDA order. Within a kind it sorts the
    // first letter descending, so 'L' comes before 'F'. Key and Precedencia are assigned after
    // this sort, so they follow this order.
    std::sort(specs.begin(), specs.end(), [](const TElectionSpec& a, const TElectionSpec& b) {
        static const std::string order = "GPSDA"; // precedence within a year
        if (a.year != b.year) return a.year < b.year;
        const char ka = a.tipo[2], kb = b.tipo[2];
        if (ka != kb) return order.find(ka) < order.find(kb);
        return a.tipo[0] > b.tipo[0]; // local before federal
    });

    std::vector<TElectionDef> out;
    std::map<int, int> precedence;
    for (const TElectionSpec& s : specs) {
        TElectionDef e;
        e.Key = static_cast<int>(out.size()) + 1;
        e.Anio = s.year;
        e.Tipo = s.tipo;
        // Precedencia counts from 1 within each year. In 1982, for example, the rows are FOP = 1,
        // FOS = 2 and FOD = 3.
        e.Precedencia = ++precedence[s.year];
        const char kind = e.Tipo[2];
        const bool federal = e.Federal();
        e.Grupo = federal ? "F" : (kind == 'G' ? "G" : "L");
        const std::string word = KindWord(kind, federal);
        // The year is the catalogue's own column: captions and the side menu's
        // hints add it to the description.
        e.Descripcion = word + (e.Extraordinary() ? " (extraordinaria)" : "");
        e.Comentarios = std::string("Fuente: ") +
                        (federal ? "cómputos distritales de la elección federal en Quenara"
                                 : "Instituto Electoral de Quenara, cómputos " +
                                       std::string(kind == 'A' ? "municipales" : "distritales")) +
                        " (datos de muestra).";
        // The depth decides the key columns: municipios before 1991, sections through 2000,
        // polling stations after that. IndexFields must list the same keys that GenerateResults
        // writes for that depth.
        if (s.year < 1991)
            e.Depth = TDepth::Municipio;
        else if (s.year <= 2000)
            e.Depth = TDepth::Seccion;
        else
            e.Depth = TDepth::Casilla;
        e.IndexFields = e.Depth == TDepth::Municipio ? "Distrito;Municipio"
                        : e.Depth == TDepth::Seccion ? "Distrito;Municipio;Seccion"
                                                     : "Distrito;Municipio;Seccion;CveCasilla";
        // These names must match plans held by the geography, because GenerateResults looks up
        // e.Plan to assign each section to a district.
        if (federal)
            e.Plan = s.year <= 1996 ? "FED1979" : s.year <= 2004 ? "FED1997" : "FED2005";
        else
            e.Plan = s.year <= 1979 ? "LOC1977" : s.year <= 2000 ? "LOC1980" : "LOC2001";
        // Only elections before 1994 get the extra Padron column.
        e.Padron = s.year < 1994;
        for (const TEraParty& p : PartiesOf(s.year, federal, kind))
            e.Contenders.push_back({p.field, p.strength, p.urban});
        // The contenders take the order of the column descriptors. The sort is stable, and
        // ColumnPosition rescans the list on every comparison.
        std::stable_sort(e.Contenders.begin(), e.Contenders.end(),
                         [](const TContender& a, const TContender& b) {
                             return ColumnPosition(a.Field) < ColumnPosition(b.Field);
                         });
        // The leading columns: the three strongest, strongest first.
        std::vector<TContender> top = e.Contenders;
        std::stable_sort(top.begin(), top.end(), [](const TContender& a, const TContender& b) {
            return a.Strength > b.Strength;
        });
        for (size_t i = 0; i < 3 && i < top.size(); ++i)
            e.Orden += (i ? "," : "") + top[i].Field;

        const std::string base =
            FilePrefix(kind, federal) + (e.Extraordinary() ? "EXT" : "") + std::to_string(s.year);
        // The tests run in order. Local rows up to 1980 go to code-page XML. Any row in 1985 goes
        // to UTF-8 XML, and any row in 1991 to the binary format. All other rows get a .cds name
        // and leave Storage at its default.
        if (s.year <= 1980 && !federal) {
            e.Storage = TStorage::XmlCodePage;
            e.NombreTabla = base + ".xml";
        } else if (s.year == 1985) {
            e.Storage = TStorage::XmlUtf8;
            e.NombreTabla = base + ".xml";
        } else if (s.year == 1991) {
            e.Storage = TStorage::Binary;
            e.NombreTabla = base + ".bin";
        } else {
            e.NombreTabla = base + ".cds";
        }
        // Most rows leave the plan to the defaults; a few name theirs.
        if (e.Extraordinary()) e.Plano = "MUNI";
        if (s.year == 2012 && kind == 'P') e.Plano = "SECC,MUNI";
        out.push_back(std::move(e));
    }
    return out;
}

// The columns are laid out as the key fields, then Instalada (stations only), ListaNominal,
// optionally Padron, one column per contender in catalogue order, then NoReg and Nulos. KeyCount
// counts only the leading key fields. Each row pushed below must follow exactly this order.
TResultsTable GenerateResults(const TElectionDef& e, const TQuenaraGeo& geo) {
    const TPlan& plan = geo.Plan(e.Plan);
    const char kind = e.Tipo[2];
    const double factor = ElectorsFactor(e.Anio);
    TResultsTable t;
    t.Fields = {"Distrito", "Municipio"};
    if (e.Depth != TDepth::Municipio) t.Fields.push_back("Seccion");
    if (e.Depth == TDepth::Casilla) t.Fields.push_back("CveCasilla");
    t.KeyCount = static_cast<int>(t.Fields.size());
    if (e.Depth == TDepth::Casilla) t.Fields.push_back("Instalada");
    t.Fields.push_back("ListaNominal");
    if (e.Padron) t.Fields.push_back("Padron");
    // Marks the first vote column. A station that was not installed fills everything from here to
    // the end with kNull, which covers the contenders, NoReg and Nulos.
    const size_t firstVote = t.Fields.size();
    for (const TContender& c : e.Contenders)
        t.Fields.push_back(c.Field);
    t.Fields.push_back("NoReg");
    t.Fields.push_back("Nulos");

    // The units a row stands for.
    struct TUnit {
        int distrito, municipio, seccion = 0, casilla = -1;
        TPt at;
        double electors;
    };
    std::vector<TUnit> units;
    const uint64_t electionSalt = static_cast<uint64_t>(e.Key);
    // An extraordinary election repeats the councils of a few municipalities only.
    auto municipioRuns = [&](int code) {
        if (!e.Extraordinary()) return true;
        return code % 23 == 5;
    };
    if (e.Depth == TDepth::Municipio) {
        // The pieces are keyed by (district, municipio), so a municipio split between districts
        // yields one row per part. The map also yields them sorted by district, then municipio.
        // Positions are summed weighted by electors, which gives each piece an elector-weighted
        // centre.
        std::map<std::pair<int, int>, TUnit> pieces;
        for (size_t i = 0; i < geo.Sections.size(); ++i) {
            const TSectionGeo& s = geo.Sections[i];
            if (!municipioRuns(s.Municipio)) continue;
            TUnit& u = pieces[{plan.SectionDistrict[i], s.Municipio}];
            u.distrito = plan.SectionDistrict[i];
            u.municipio = s.Municipio;
            u.at.x += s.Center.x * s.Electors;
            u.at.y += s.Center.y * s.Electors;
            u.electors += s.Electors;
        }
        for (auto& [k, u] : pieces) {
            u.at.x /= u.electors;
            u.at.y /= u.electors;
            // The elector count is scaled and rounded only after the centre has been divided out,
            // so the unscaled sum serves as the weight.
            u.electors = std::round(u.electors * factor);
            units.push_back(u);
        }
    } else {
        // The sections as they were that year (before the re-sectioning, the old ones).
        for (const TSectionAsOf& s : SectionsAsOf(geo, e.Anio)) {
            const int municipio = geo.Sections[s.Index].Municipio;
            if (!municipioRuns(municipio)) continue;
            // Each section gets at least 40 electors, whatever the scaling gives.
            const double electors = std::max(40.0, std::round(s.Electors * factor));
            TUnit u{plan.SectionDistrict[s.Index], municipio, s.Number, -1, s.Center, electors};
            if (e.Depth == TDepth::Seccion) {
                units.push_back(u);
                continue;
            }
            // Polling stations of about 750 electors; remote sections get an
            // extraordinary station, busy ones special stations.
            const double density = geo.Density(s.Center);
            // Seeded by the election and the section number, so the station layout of a section is
            // fixed within one election.
            TRandom rng(Hash("casillas", electionSalt * 100000 + static_cast<uint64_t>(s.Number)));
            double rest = electors;
            // With low density and a 10% chance, 15–35% of the section goes to extraordinary
            // stations numbered 0x0200 + k. For example, 2000 electors at 25% gives away = 500 and
            // n = 1, which leaves rest = 1500. That rest makes two basic stations, 0 and 1, of 750
            // each.
            if (density < 12 && rng.Chance(0.10)) {
                const double away = std::round(electors * rng.Uniform(0.15, 0.35));
                const int n = static_cast<int>(std::ceil(away / 750));
                for (int k = 0; k < n; ++k)
                    units.push_back({u.distrito, u.municipio, u.seccion, 0x0200 + k, s.Center,
                                     std::round(away / n)});
                rest -= std::round(away / n) * n;
            }
            // There is always at least one basic station, even when the remainder is small.
            const int n = std::max(1, static_cast<int>(std::ceil(rest / 750)));
            for (int k = 0; k < n; ++k)
                units.push_back(
                    {u.distrito, u.municipio, u.seccion, k, s.Center, std::round(rest / n)});
            // These stations have a fixed 750 electors on top of the section's own. 0x0100 is
            // added from the first year, 0x0120 from 2006 and 0x0140 from 2009.
            if (density > 800 && rng.Chance(0.03)) {
                units.push_back({u.distrito, u.municipio, u.seccion, 0x0100, s.Center, 750});
                if (e.Anio >= 2006)
                    units.push_back({u.distrito, u.municipio, u.seccion, 0x0120, s.Center, 750});
                if (e.Anio >= 2009)
                    units.push_back({u.distrito, u.municipio, u.seccion, 0x0140, s.Center, 750});
            }
            // From 2006, each capital section whose number is a multiple of 97 also gets station
            // 0xFF00 with 400 electors.
            if (e.Anio >= 2006 && municipio == geo.CapitalCode() && s.Number % 97 == 0)
                units.push_back({u.distrito, u.municipio, u.seccion, 0xFF00, s.Center, 400});
        }
        // Extraordinary stations are pushed before the basic ones, so this sort restores key
        // order. Within a section, the order becomes basic 0..n−1, then 0x0100 and up, then 0x0200
        // and up.
        std::stable_sort(units.begin(), units.end(), [](const TUnit& a, const TUnit& b) {
            return std::tie(a.distrito, a.municipio, a.seccion, a.casilla) <
                   std::tie(b.distrito, b.municipio, b.seccion, b.casilla);
        });
    }

    const double turnoutBase = TurnoutBase(e.Anio, e.Federal(), kind);
    for (const TUnit& u : units) {
        std::vector<int64_t> row;
        row.push_back(u.distrito);
        row.push_back(u.municipio);
        if (e.Depth != TDepth::Municipio) row.push_back(u.seccion);
        if (e.Depth == TDepth::Casilla) row.push_back(u.casilla);
        // This combines the keys into one number that seeds the unit's generator. Adding 1 to
        // casilla maps the −1 used for non-station units to 0.
        const uint64_t unitId =
            static_cast<uint64_t>(u.seccion) * 70000 + static_cast<uint64_t>(u.casilla + 1) * 7 +
            static_cast<uint64_t>(u.municipio) * 1000003ULL + static_cast<uint64_t>(u.distrito);
        TRandom rng(Hash("unidad", electionSalt * 0x9E3779B97F4A7C15ULL + unitId));
        // Only at station depth, with a chance of 0.2%, is a station marked as not installed.
        const bool installed = !(e.Depth == TDepth::Casilla && rng.Chance(0.002));
        if (e.Depth == TDepth::Casilla) row.push_back(installed ? 1 : 0);
        const auto roll = static_cast<int64_t>(u.electors);
        row.push_back(roll);
        // Padron is ListaNominal plus 4%, rounded.
        if (e.Padron) row.push_back(static_cast<int64_t>(std::round(u.electors * 1.04)));

        const double density = geo.Density(u.at);
        // Maps log10 of density onto [0, 1]. A density of 10 gives 0, 100 gives about 0.42, and
        // about 2512 or more gives 1.
        const double urban = std::clamp((std::log10(density) - 1.0) / 2.4, 0.0, 1.0);
        if (!installed) {
            for (size_t f = firstVote; f < t.Fields.size(); ++f)
                row.push_back(kNull);
            t.Rows.push_back(std::move(row));
            continue;
        }
        // The pattern is divided back to [-1, 1], so it moves turnout by at most 0.07. Urbanness
        // lowers it by up to 0.04. The municipio term is shared by every row of that municipio in
        // the election.
        double turnout =
            turnoutBase + 0.07 * Pattern("participacion", u.at) / 1.6 - 0.04 * urban +
            0.03 * NormalFor("part-mun", electionSalt, static_cast<uint64_t>(u.municipio)) +
            0.015 * rng.Normal();
        turnout = std::clamp(turnout, 0.40, 0.75);
        // Votes cast are floored. For example, 750 electors at 0.6 turnout gives 450. With a 3%
        // null draw that is round(13.5) = 14 null votes, and valid is what remains after nulls and
        // unregistered votes.
        const int64_t total = static_cast<int64_t>(std::floor(turnout * static_cast<double>(roll)));
        const int64_t nulos = static_cast<int64_t>(std::round(total * rng.Uniform(0.015, 0.045)));
        const int64_t noreg = static_cast<int64_t>(std::round(total * rng.Uniform(0.0, 0.002)));
        const int64_t valid = total - nulos - noreg;

        std::vector<double> weight(e.Contenders.size());
        double sum = 0;
        for (size_t c = 0; c < e.Contenders.size(); ++c) {
            const TContender& k = e.Contenders[c];
            // Small parties register no candidate in some municipalities.
            const bool absent = !e.Federal() && k.Strength < -0.3 &&
                                std::fabs(NormalFor("ausente" + k.Field, electionSalt,
                                                    static_cast<uint64_t>(u.municipio))) > 1.9;
            if (absent) {
                // A weight of −1 marks an absent party. It is left out of sum and later written as
                // kNull.
                weight[c] = -1;
                continue;
            }
            // The urban tilt is centred at 0.3 urbanness. Municipio and section shifts are fixed
            // per election, and only the last term varies from row to row.
            const double logit =
                k.Strength + 0.55 * Pattern(k.Field, u.at) + k.Urban * (urban - 0.3) * 1.6 +
                0.25 *
                    NormalFor("mun" + k.Field, electionSalt, static_cast<uint64_t>(u.municipio)) +
                0.10 * NormalFor("sec" + k.Field, electionSalt, static_cast<uint64_t>(u.seccion)) +
                0.06 * rng.Normal();
            // Exponentiating and dividing by sum turns the logits into shares that add up to 1
            // over the parties present.
            weight[c] = std::exp(logit);
            sum += weight[c];
        }
        // Whole votes that add up to the valid total: floors, then the largest remainders.
        std::vector<int64_t> votes(e.Contenders.size(), 0);
        std::vector<std::pair<double, size_t>> remainders;
        int64_t given = 0;
        for (size_t c = 0; c < votes.size(); ++c) {
            if (weight[c] < 0) continue;
            const double exact = static_cast<double>(valid) * weight[c] / sum;
            votes[c] = static_cast<int64_t>(std::floor(exact));
            given += votes[c];
            remainders.push_back({exact - static_cast<double>(votes[c]), c});
        }
        std::sort(remainders.begin(), remainders.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        // Each present party lost less than one vote to flooring, so the shortfall is smaller than
        // the number of remainders. The loop therefore stops once given reaches valid.
        for (size_t i = 0; given < valid && i < remainders.size(); ++i, ++given)
            ++votes[remainders[i].second];
        // Votes are written in contender order, then NoReg and Nulos, matching the order of
        // Fields.
        for (size_t c = 0; c < votes.size(); ++c)
            row.push_back(weight[c] < 0 ? kNull : votes[c]);
        row.push_back(noreg);
        row.push_back(nulos);
        t.Rows.push_back(std::move(row));
    }
    return t;
}
