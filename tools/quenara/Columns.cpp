/*
 * Builds the ordered column descriptors for the sample state's results files. The order is: four
 * grouping keys, the installed flag, the two roll counts, one row per entry of kParties, one row
 * per common candidacy in kCommon, then unregistered, null and total votes. That gives 4 + 1 + 2 +
 * 48 + 17 + 3 = 75 rows. The two tables are fixed data that ColumnRows expands into TColumnRow
 * values. For common candidacies, the descriptor name, acronym, heading and member list are all
 * derived from a single "_"-joined member string.
 */
#include "Columns.h"

namespace {

// Used as TreeOpts by every row except Instalada, which uses 52.
constexpr int kDefaultTreeOpts = 180; // enabled, parent colour, resizable, visible
// Shared by ListaNominal, Padron and VotosTotales.
constexpr int kRollColor = 0x004080;

// One party or coalition. nombre becomes the descriptor name and field the results-file field;
// they can differ, as in "AxQuenara" and "AXQ". acronimo is the short label and heading the full
// name.
struct TPartyRow {
    const char* nombre;
    const char* field;
    const char* acronimo;
    const char* heading;
    // Blue is in the high byte. For example, 0xFF8000 is blue 0xFF, green 0x80, red 0x00.
    int color; // 0x00BBGGRR
    // Copied into ImageIndex. Rows for the same set of parties repeat a number; for example,
    // "PRI-PVEM" and "C_PRI_PVEM" both use 46.
    int emblem;
};

// Parties and coalitions in list order. Colours are our own, chosen to tell
// neighbours apart on a map. Each party, coalition and common candidacy has
// an emblem of its own (two coalitions of the same parties share one).
const TPartyRow kParties[] = {
    {"PAN", "PAN", "PAN", "Partido Acción Nacional", 0xFF8000, 2},
    {"AC", "AC", "AC", "Alianza por el Cambio", 0xD08830, 3},
    {"PRI", "PRI", "PRI", "Partido Revolucionario Institucional", 0x02A841, 13},
    {"PRD", "PRD", "PRD", "Partido de la Revolución Democrática", 0x00C8FF, 12},
    {"AxQuenara", "AXQ", "AxQ", "Alianza por Quenara", 0x3A7FD9, 4},
    {"AM", "AM", "AM", "Alianza por México", 0x1E90E8, 5},
    {"PC", "PC", "PC", "Partido Cardenista", 0x2A52BE, 6},
    {"PVEM", "PVEM", "PVEM", "Partido Verde Ecologista de México", 0x30C030, 15},
    {"PT", "PT", "PT", "Partido del Trabajo", 0x1818D0, 14},
    {"PPS", "PPS", "PPS", "Partido Popular Socialista", 0x5050A0, 16},
    {"PDM", "PDM", "PDM", "Partido Demócrata Mexicano", 0x404080, 17},
    {"PCD", "PCD", "PCD", "Partido de Centro Democrático", 0xA0A020, 18},
    {"PFCRN", "PFCRN", "PFCRN", "Partido del Frente Cardenista de Reconstrucción Nacional",
     0x2040C0, 19},
    {"PARM", "PARM", "PARM", "Partido Auténtico de la Revolución Mexicana", 0x6060C8, 20},
    {"DSPPN", "DSPPN", "DSPPN", "Democracia Social Partido Político Nacional", 0x8040A0, 21},
    {"FPV", "FPV", "FPV", "Frente Popular Villista", 0x207070, 22},
    {"FCQuenara", "FCQ", "FCQ", "Frente Cívico Quenarense", 0x906030, 23},
    {"PLM", "PLM", "PLM", "Partido Liberal Mexicano", 0x609060, 24},
    {"PMS", "PMS", "PMS", "Partido Mexicano Socialista", 0x3030E0, 25},
    {"PRT", "PRT", "PRT", "Partido Revolucionario de los Trabajadores", 0x2828A8, 26},
    {"PSD", "PSD", "PSD", "Partido Socialdemócrata", 0xC070B0, 27},
    {"PSDE", "PSDE", "PSDE", "Partido Social Demócrata Estatal", 0xB090C0, 28},
    {"PSN", "PSN", "PSN", "Partido de la Sociedad Nacionalista", 0x7090B0, 29},
    {"PST", "PST", "PST", "Partido Socialista de los Trabajadores", 0x4848F0, 30},
    {"PCM", "PCM", "PCM", "Partido Comunista Mexicano", 0x0000B0, 31},
    {"PSUM", "PSUM", "PSUM", "Partido Socialista Unificado de México", 0x1010C0, 32},
    {"PEM", "PEM", "PEM", "Partido Ecologista Mexicano", 0x50B050, 33},
    {"CONV", "CONV", "CONV", "Convergencia", 0x0090F0, 34},
    {"UNO_PDM", "UNO_PDM", "UNO-PDM", "Unión Nacional Opositora - PDM", 0x506090, 35},
    {"APM", "APM", "APM", "Alianza por México", 0x10A060, 36},
    {"PMT", "PMT", "PMT", "Partido Mexicano de los Trabajadores", 0x3850D0, 37},
    {"PBT", "PBT", "PBT", "Por el Bien de Todos", 0x00A0E0, 38},
    {"NA", "NA", "NA", "Nueva Alianza", 0xA0A000, 39},
    {"ASDC", "ASDC", "ASDC", "Alternativa Socialdemócrata y Campesina", 0x8000C0, 40},
    {"PAS", "PAS", "PAS", "Partido Alianza Social", 0x9060C0, 41},
    {"MP", "MP", "MP", "México Posible", 0xC080E0, 42},
    {"FC", "FC", "FC", "Fuerza Ciudadana", 0xC0C080, 43},
    {"PRI-PVEM", "CPRI", "PRI-PVEM", "Coalición PRI-VERDE", 0x02A841, 46},
    {"FDN", "FDN", "FDN", "Frente Democrático Nacional", 0x2060F0, 44},
    {"PM", "PM", "PM", "Partido Moralista", 0x708090, 45},
    {"SM", "SM", "SM", "Salvemos México", 0x90A0B0, 47},
    {"PMC", "PMC", "PMC", "Partido Movimiento Ciudadano", 0x0070FF, 48},
    {"C_PAN_NA", "C_PAN_NA", "PAN-NA", "Coalición PAN, Nueva Alianza", 0xE09050, 49},
    {"C_PRI_PVEM", "C_PRI_PVEM", "PRI-PVEM", "Coalición PRI, PVEM", 0x20B060, 46},
    {"C_PRD_PT", "C_PRD_PT", "PRD-PT", "Coalición PRD, PT", 0x0070E0, 50},
    {"C_PRD_CONV", "C_PRD_CONV", "PRD-CONV", "Coalición PRD, Convergencia", 0x00B0F8, 58},
    {"C_PRD_PT_CONV", "C_PRD_PT_CONV", "PRD-PT-CONV", "Coalición PRD, PT, Convergencia", 0x0098F0,
     59},
    {"UxQuenara", "UXQ", "UxQ", "Unidos por Quenara", 0x6040D0, 60},
};

// One common candidacy. Its descriptor name, acronym and member list are all derived from members.
struct TCommonRow {
    // Upper-case party fields joined by "_"; ColumnRows turns each "_" into ", " or ",".
    const char* members; // "_"-joined
    // Appended to "Candidatura común " to form the heading.
    const char* names;   // the heading's member names
    int color;
    int emblem;
};

// The table order is the order of the CC_ rows in the output.
const TCommonRow kCommon[] = {
    {"PAN_NA", "PAN, Nueva Alianza", 0xD2A895, 51},
    {"PAN_PRI", "PAN, PRI", 0x90A060, 52},
    {"PAN_PRI_PVEM", "PAN, PRI, PVEM", 0x80B070, 61},
    {"PAN_PRI_PVEM_NA", "PAN, PRI, PVEM, Nueva Alianza", 0x88B080, 62},
    {"PAN_PVEM", "PAN, PVEM", 0xB0C060, 53},
    {"PAN_PRI_NA", "PAN, PRI, Nueva Alianza", 0x98A888, 63},
    {"PAN_PVEM_NA", "PAN, PVEM, Nueva Alianza", 0xC0C890, 64},
    {"PRI_PVEM", "PRI, PVEM", 0x40C070, 54},
    {"PRI_NA", "PRI, Nueva Alianza", 0x50B890, 65},
    {"PRI_PVEM_NA", "PRI, PVEM, Nueva Alianza", 0x60C8A0, 66},
    {"PRI_PRD_PVEM_CONV_NA", "PRI, PRD, PVEM, Convergencia, Nueva Alianza", 0x70A0C0, 55},
    {"PRD_PT", "PRD, PT", 0x4080F0, 56},
    {"PRD_PT_CONV", "PRD, PT, Convergencia", 0x40A8F8, 67},
    {"PRD_PT_CONV_PAS", "PRD, PT, Convergencia, PAS", 0x50B8F8, 68},
    {"PRD_CONV", "PRD, Convergencia", 0x30C0FF, 69},
    {"PT_CONV", "PT, Convergencia", 0x3070E8, 57},
    {"PRD_PT_PMC", "PRD, PT, Movimiento Ciudadano", 0x2898F8, 70},
};

// Takes s by value and returns the changed copy; the caller's string is untouched.
std::string Replace(std::string s, char from, char to) {
    for (char& c : s)
        if (c == from) c = to;
    return s;
}

} // namespace

// Each push_back fills TColumnRow's thirteen fields in declaration order: Nombre, FieldName, Tipo,
// Opciones, Acronimo, Encabezado, PctEncabezado, Color, ImageIndex, TreeOpts, Grouping, Miembros,
// LookupList.
std::vector<TColumnRow> ColumnRows() {
    std::vector<TColumnRow> rows;
    // Builds a grouping-key row: kLlave kind, the name reused as acronym, no colour, emblem 0, no
    // grouping, members or lookup list.
    auto key = [&](const char* nombre, const char* field, const char* heading, int opciones) {
        rows.push_back({nombre,
                        field,
                        kLlave,
                        opciones,
                        nombre,
                        heading,
                        "",
                        0,
                        0,
                        kDefaultTreeOpts,
                        "",
                        "",
                        {}});
    };
    key("Distrito", "Distrito", "Distrito", kOpAgrupar);
    key("Municipio", "Municipio", "Municipio", kOpAgrupar);
    // The descriptor name keeps the accent while the field name does not, so the two can differ
    // for the same column.
    key("Sección", "Seccion", "Seccion", kOpAgrupar);
    // The only row that also carries kOpCasilla.
    key("Casilla", "CveCasilla", "Casilla", kOpAgrupar | kOpCasilla);
    // A key row with no options, tree options 52 in place of the default, and a two-entry lookup
    // list ("No", "Sí").
    rows.push_back({"Instalada",
                    "Instalada",
                    kLlave,
                    0,
                    "Instalada",
                    "Instalada",
                    "",
                    0,
                    0,
                    52,
                    "",
                    "",
                    {"No", "Sí"}});
    // The only row carrying kOpDenomParticip. Both roll rows use emblem 1 and the roll colour.
    rows.push_back({"ListaNominal",
                    "ListaNominal",
                    kPadron,
                    kOpDenomParticip,
                    "L.N.",
                    "Lista Nominal",
                    "",
                    kRollColor,
                    1,
                    kDefaultTreeOpts,
                    "",
                    "",
                    {}});
    // Same shape as ListaNominal but with no options.
    rows.push_back({"Padron",
                    "Padron",
                    kPadron,
                    0,
                    "Padrón",
                    "Padrón",
                    "",
                    kRollColor,
                    1,
                    kDefaultTreeOpts,
                    "",
                    "",
                    {}});
    // Every party or coalition row is kPartido, uses its full name as both heading and percentage
    // heading, and belongs to the VotTot and VotVal groupings.
    for (const TPartyRow& p : kParties) {
        TColumnRow r{p.nombre,        p.field,   kPartido, 0,        p.acronimo,
                     p.heading,       p.heading, p.color,  p.emblem, kDefaultTreeOpts,
                     "VotTot,VotVal", "",        {}};
        // PAN is the only party row given a lookup list.
        if (std::string(p.nombre) == "PAN") r.LookupList = {"Nada!"};
        rows.push_back(r);
    }
    for (const TCommonRow& c : kCommon) {
        const std::string members = c.members;
        // For example, members "PRD_PT" gives name "CC_PRD_PT", acronym "CC.PRD, PT", heading
        // "Candidatura común PRD, PT" and Miembros "PRD,PT".
        const std::string name = "CC_" + members;
        std::string acronym = "CC.";
        for (char ch : members)
            acronym += ch == '_' ? std::string(", ") : std::string(1, ch);
        TColumnRow r{name,
                     name,
                     kCandidaturaComun,
                     0,
                     acronym,
                     std::string("Candidatura común ") + c.names,
                     "",
                     c.color,
                     c.emblem,
                     kDefaultTreeOpts,
                     "VotTot,VotVal",
                     Replace(members, '_', ','),
                     {}};
        // One candidacy names fewer members than its name lists.
        if (members == "PRD_PT_CONV_PAS") r.Miembros = "PRD,PT,CONV";
        rows.push_back(r);
    }
    // Unregistered-candidate votes belong to both the VotTot and VotVal groupings, like party
    // votes.
    rows.push_back({"NoReg",
                    "NoReg",
                    kNumerico,
                    0,
                    "NoReg",
                    "Candidatos no registrados",
                    "",
                    0x808080,
                    0,
                    kDefaultTreeOpts,
                    "VotTot,VotVal",
                    "",
                    {}});
    // Null votes belong only to VotTot, so they count in the total but not in the valid vote.
    rows.push_back({"Nulos",
                    "Nulos",
                    kNumerico,
                    0,
                    "Nulos",
                    "Votos nulos",
                    "",
                    0x404040,
                    0,
                    kDefaultTreeOpts,
                    "VotTot",
                    "",
                    {}});
    // The only kSumatoria row. Its field is "VotTot", the same name the other rows list in their
    // Grouping, and its emblem index is -1.
    rows.push_back({"VotosTotales",
                    "VotTot",
                    kSumatoria,
                    0,
                    "VotTot",
                    "Votos totales",
                    "Particip. electoral",
                    kRollColor,
                    -1,
                    kDefaultTreeOpts,
                    "",
                    "",
                    {}});
    return rows;
}
