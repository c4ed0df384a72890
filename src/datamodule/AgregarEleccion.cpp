/*
 * Checks a new election's results file against the column list and the state's geography, then
 * writes it into a folder as an added election. The constructor runs every check in order:
 * election type, year and text lengths, the imported table, an optional parties file that adds new
 * party columns, sorting the headings into TColumna entries, and a row pass that keeps the parsed
 * rows only if no problem at all was found. Problems are counted without limit, but only the first
 * kMaxProblemas are kept for Informe. Escribir builds the results dataset, merges the new parties
 * into the folder's column file, appends a catalogue row and commits all of these files through
 * one writer, while QuitarEleccion removes a catalogue row and its table file.
 */
#include "datamodule/AgregarEleccion.h"

#include "datamodule/CatalogueFields.h"
#include "datamodule/UserData.h"
#include "datamodule/VelaDataModule.h"
#include "results/ColumnasFile.h"
#include "storage/DataValues.h"
#include "storage/FileSetWriter.h"
#include "storage/TextFold.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

// The key columns in their grouping order.
const char* const kLlaves[] = {"Distrito", "Municipio", "Seccion", "CveCasilla"};
// Marks a cell that did not read as a whole count, and fills the key levels the file has no column
// for; a section of -1 read from the file is kept as a real value instead of this marker.
constexpr int kSinValor = -1;

// How a cell reads: empty, a whole count, not a number, a negative whole count, or a count with a
// non-zero fraction.
enum class TLectura { Vacia, Entero, NoNumero, Negativo, Fraccion };

// A count as people write it: digits, a sign, perhaps a decimal point or
// comma with a fraction that must be zero.
TLectura LeerCantidad(const std::string& cell, int64_t& value) {
    // Worked cases: "12" and "12,0" give Entero 12, "12.5" gives Fraccion with value 12, "-3"
    // gives Negativo -3, "-0" gives Entero 0, "1." gives Entero 1, and "." and "-" give NoNumero.
    if (cell.empty()) return TLectura::Vacia;
    size_t i = 0;
    const bool negative = cell[0] == '-';
    if (cell[0] == '-' || cell[0] == '+') ++i;
    const size_t digits = i;
    while (i < cell.size() && cell[i] >= '0' && cell[i] <= '9')
        ++i;
    const size_t whole = i;
    bool fraction = false;
    if (i < cell.size() && (cell[i] == '.' || cell[i] == ',')) {
        ++i;
        const size_t start = i;
        while (i < cell.size() && cell[i] >= '0' && cell[i] <= '9')
            fraction = fraction || cell[i++] != '0';
        // A point with no digits before or after it is not a number, but "5." still reads as 5.
        if (i == start && whole == digits) return TLectura::NoNumero;
    }
    // Any trailing text is rejected, and so is a cell with no whole digits unless a non-zero
    // fraction follows, which is why ".5" reaches Fraccion with value 0.
    if (i != cell.size() || (whole == digits && !fraction)) return TLectura::NoNumero;
    // More than 15 digits is refused, which keeps the loop below well inside int64.
    if (whole - digits > 15) return TLectura::NoNumero;
    value = 0;
    for (size_t k = digits; k < whole; ++k)
        value = value * 10 + (cell[k] - '0');
    if (negative) value = -value;
    if (fraction) return TLectura::Fraccion;
    // A negative zero reads as a plain Entero.
    return negative && value != 0 ? TLectura::Negativo : TLectura::Entero;
}

std::string Numero(int64_t v) {
    return std::to_string(v);
}

// Codes a lookup list names as "code=text" (the voters abroad).
void CodigosDeLista(const std::vector<std::string>& lines, std::set<int64_t>& codes) {
    // Lines with no '=' or with a non-integer code are skipped; codes are added to the set the
    // caller passes in, next to any codes already there.
    for (const std::string& line : lines) {
        const size_t eq = line.find('=');
        int64_t code = 0;
        if (eq != std::string::npos && dsutil::ParseInt64(line.substr(0, eq), code))
            codes.insert(code);
    }
}

// The district plan whose numbers an election's rows carry: municipal
// councils are counted in the local plan of their year.
std::string PlanDe(const std::string& tipo, int anio) {
    TTipoEleccion kind = TipoEleccionFromTipo(tipo);
    // An undefined type also falls back to the local deputies' plan.
    if (kind == teAyuntamiento || kind == teIndefinido) kind = teDiputadosLocal;
    return TVelaDataMod::DistrictSetFor(kind, anio);
}

// What the state's geography says about the keys: the sections of the
// section layer and their municipality; the districts of a plan, taken from
// the deepest and latest installed election of that plan (the section layer's
// own districts when the catalogue has none).
struct TGeografia {
    // Each Hay flag says whether the matching check can run in RevisarFilas; when its set is
    // empty, that level is not checked against geography at all.
    bool HaySecciones = false, HayMunicipios = false, HayDistritos = false;
    std::unordered_map<int64_t, int64_t> MunicipioDeSeccion;
    std::unordered_map<int64_t, int64_t> DistritoDeSeccion;
    std::set<int64_t> Municipios, Distritos;
    std::set<std::pair<int64_t, int64_t>> DistritoMunicipio;
    std::string Plan;

    // Plan is set first because CargarPlanDeEleccion keeps only catalogue rows of this plan.
    void Cargar(TVelaDataMod& dm, const std::string& tipo, int anio) {
        Plan = PlanDe(tipo, anio);
        std::unordered_map<int64_t, int64_t> layerDistrict;
        if (dm.esrishpSecciones.HasData()) {
            TClientDataSet s;
            s.CloneCursor(dm.esrishpSecciones, true);
            TField* sec = s.FindField("SECCION");
            TField* mun = s.FindField("MUNICIPIO");
            TField* dis = s.FindField("DISTRITO");
            if (sec && mun)
                for (s.First(); !s.Eof(); s.Next()) {
                    // Layer numbers are read as floats and rounded to the nearest integer.
                    const auto n = static_cast<int64_t>(std::llround(sec->AsFloat()));
                    MunicipioDeSeccion[n] = static_cast<int64_t>(std::llround(mun->AsFloat()));
                    if (dis) layerDistrict[n] = dis->AsInteger();
                }
            HaySecciones = !MunicipioDeSeccion.empty();
        }
        if (dm.esrishpMunicipios.HasData()) {
            TClientDataSet m;
            m.CloneCursor(dm.esrishpMunicipios, true);
            if (TField* mun = m.FindField("MUNICIPIO"))
                for (m.First(); !m.Eof(); m.Next())
                    Municipios.insert(static_cast<int64_t>(std::llround(mun->AsFloat())));
        }
        // Municipalities reached through sections count as existing even if the municipal layer
        // lacks them.
        for (const auto& [sec, mun] : MunicipioDeSeccion)
            Municipios.insert(mun);
        // Codes from the Municipio column's lookup list are counted as well.
        if (TOvdaColumnasItem* m = dm.colListGlobalDefs.GetOvdaColumnasByName("Municipio"))
            CodigosDeLista(m->LookupList(), Municipios);
        HayMunicipios = !Municipios.empty();

        // The section layer's districts are used only when no catalogued election of the plan
        // could be read.
        if (!CargarPlanDeEleccion(dm) && !layerDistrict.empty()) {
            DistritoDeSeccion = layerDistrict;
            for (const auto& [sec, dis] : layerDistrict) {
                Distritos.insert(dis);
                DistritoMunicipio.insert({dis, MunicipioDeSeccion[sec]});
            }
        }
        // The plan's list of district names adds its codes to whichever source filled Distritos.
        const auto set = dm.distritosNamesStrHoldr.find(Plan);
        if (set != dm.distritosNamesStrHoldr.end()) CodigosDeLista(set->second, Distritos);
        HayDistritos = !Distritos.empty();
    }

    // Picks the catalogued table of this plan with the most index fields. A later year breaks a
    // tie, and the first row scanned breaks a full tie. For example, "Distrito;Municipio;Seccion"
    // counts 3 and beats a two-level table of any year.
    bool CargarPlanDeEleccion(TVelaDataMod& dm) {
        TSuperClientDataSet& cds = dm.cdsTablesIndex;
        const TBookmark here = cds.GetBookmark();
        std::string best;
        int bestDepth = 0, bestYear = 0;
        for (cds.First(); !cds.Eof(); cds.Next()) {
            // Rows of other plans are skipped, each row's type and year being mapped through
            // PlanDe just as for the new election.
            if (PlanDe(dm.GetTipo(-1), dm.GetAnioAsInt(-1)) != Plan) continue;
            const std::string fields = dm.GetIndexFields(-1);
            const int depthFields =
                fields.empty()
                    ? 0
                    : static_cast<int>(std::count(fields.begin(), fields.end(), ';')) + 1;
            const int year = dm.GetAnioAsInt(-1);
            if (depthFields > bestDepth || (depthFields == bestDepth && year > bestYear)) {
                best = dm.GetNombreTabla(-1);
                bestDepth = depthFields;
                bestYear = year;
            }
        }
        // The shared index cursor goes back to its earlier row if that row still exists, since
        // other code reads through it.
        if (cds.BookmarkValid(here)) cds.GotoBookmark(here);
        if (best.empty()) return false;
        TSuperClientDataSet* ds = nullptr;
        try {
            ds = dm.GetClientDataSet(best);
        } catch (const std::exception&) {
            return false; // a damaged installed file: the layer's districts serve
        }
        TClientDataSet r;
        r.CloneCursor(*ds, true);
        TField* dis = r.FindField("Distrito");
        TField* mun = r.FindField("Municipio");
        TField* sec = r.FindField("Seccion");
        // A table with no Distrito field returns false before adding anything, which leaves the
        // layer as the fallback.
        if (!dis) return false;
        for (r.First(); !r.Eof(); r.Next()) {
            const int64_t d = dis->AsInteger();
            Distritos.insert(d);
            if (mun) DistritoMunicipio.insert({d, mun->AsInteger()});
            // A section that appears in several rows keeps the district of the last of them.
            if (sec) DistritoDeSeccion[sec->AsInteger()] = d;
        }
        return true;
    }
};

} // namespace

// ---------------------------------------------------------------------------

struct TAgregarEleccion::TColumna {
    int Celda = -1;         // index in the file's rows
    std::string Encabezado; // as the file heads it
    const TOvdaColumnasItem* Item = nullptr;
    std::string FieldName; // as stored
    int Llave = -1;        // 0..3 for a key column
    bool Total = false;    // checked, then left out of the file
    // False only for totals. Only saved columns become fields of the results file and values in
    // FRows, in FColumnas order.
    bool Guardada = true;
};

// The readable type words; TipoDeEleccion also accepts their plurals and three-letter codes.
const std::vector<std::string>& PalabrasDeTipo() {
    static const std::vector<std::string> words{"ayuntamiento",      "diputados-local",
                                                "diputados-federal", "gobernador",
                                                "presidente",        "senadores"};
    return words;
}

// Maps a type word, compared after FoldSearchText, or a three-letter code to the stored code. For
// example, "ayuntamientos" gives LOA, and with extraordinaria the second letter becomes E, giving
// LEA. Unknown text gives an empty string.
std::string TipoDeEleccion(const std::string& text, bool extraordinaria) {
    static const std::pair<const char*, const char*> kWords[] = {
        {"ayuntamiento", "LOA"},      {"ayuntamientos", "LOA"},     {"diputados-local", "LOD"},
        {"diputados-locales", "LOD"}, {"diputados-federal", "FOD"}, {"diputados-federales", "FOD"},
        {"gobernador", "LOG"},        {"presidente", "FOP"},        {"senadores", "FOS"}};
    const std::string folded = FoldSearchText(text);
    std::string tipo;
    for (const auto& [word, code] : kWords)
        if (folded == word) tipo = code;
    // A three-letter code passes when it starts with L or F, has a letter in the middle and ends
    // in A, D, G, P or S; "fod" becomes FOD.
    if (tipo.empty() && text.size() == 3) {
        std::string upper = text;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if ((upper[0] == 'L' || upper[0] == 'F') &&
            std::string("ADGPS").find(upper[2]) != std::string::npos &&
            std::isalpha(static_cast<unsigned char>(upper[1])))
            tipo = upper;
    }
    if (tipo.empty()) return {};
    if (extraordinaria) tipo[1] = 'E';
    return tipo;
}

TAgregarEleccion::~TAgregarEleccion() = default;

// Every check runs here. Problems are collected rather than thrown, so one pass reports all of
// them.
TAgregarEleccion::TAgregarEleccion(TVelaDataMod& dm, TEleccionNueva eleccion)
    : FDm(dm), FEleccion(std::move(eleccion)), FNuevos(std::make_unique<TOvdaColumnasList>()) {
    FTipo = TipoDeEleccion(FEleccion.Tipo, FEleccion.Extraordinaria);
    if (FTipo.empty())
        Problema(0, "",
                 "El tipo de elección \"" + FEleccion.Tipo + "\" no es ninguno de los conocidos");
    if (FEleccion.Anio < 1900 || FEleccion.Anio > 2999)
        Problema(0, "", "El año " + std::to_string(FEleccion.Anio) + " no es válido");
    // Lengths are counted after conversion to Windows-1252, one byte per character, so an accented
    // letter counts once rather than as two UTF-8 bytes.
    if (FEleccion.Descripcion.empty())
        Problema(0, "", "Falta la descripción de la elección");
    else if (dsutil::Utf8ToCp1252(FEleccion.Descripcion).size() > 40)
        Problema(0, "", "La descripción tiene más de 40 caracteres");
    if (dsutil::Utf8ToCp1252(FEleccion.Plano).size() > 10)
        Problema(0, "", "El plano tiene más de 10 caracteres");
    // Nothing else can be checked without a readable table, so the constructor stops after
    // recording why.
    try {
        FTable = ReadImportedTable(FEleccion.Resultados);
        FFormato = FTable.Describe();
    } catch (const std::exception& e) {
        Problema(0, "", e.what());
        return;
    }
    // Parties are read before the headings are sorted, so that their field names are recognised as
    // columns.
    if (!FEleccion.Partidos.empty()) LeerPartidos();
    ClasificarColumnas();
    if (FTable.Rows.empty()) Problema(0, "", "El archivo no tiene filas de resultados");
    if (dsutil::Utf8ToCp1252(FEleccion.Orden).size() > 60)
        Problema(0, "", "El orden de columnas tiene más de 60 caracteres");
    // Each name in a given column order must be the field name of a sorted heading.
    for (const std::string& name : CommaTextToList(FEleccion.Orden))
        if (std::none_of(FColumnas.begin(), FColumnas.end(),
                         [&](const TColumna& c) { return dsutil::SameText(c.FieldName, name); }))
            Problema(0, "", "La columna " + name + " del orden no está en el archivo");
    // Rows are checked unless earlier problems left no usable column.
    if (FProblemCount == 0 || !FColumnas.empty()) RevisarFilas();
}

void TAgregarEleccion::Problema(int linea, const std::string& columna, const std::string& mensaje) {
    // Only the first kMaxProblemas are kept, but every problem is counted, and the count also
    // decides whether rows are stored.
    if (FProblemas.size() < kMaxProblemas) FProblemas.push_back({linea, columna, mensaje});
    ++FProblemCount;
}

// One line per kept problem, prefixed by its line and column where known, as in "línea 7, columna
// Seccion: ...", followed by a count of the dropped problems.
std::string TAgregarEleccion::Informe() const {
    std::string text;
    for (const TProblema& p : FProblemas) {
        std::string where;
        if (p.Linea > 0) where = "línea " + std::to_string(p.Linea);
        if (!p.Columna.empty()) where += (where.empty() ? "" : ", ") + ("columna " + p.Columna);
        text += (where.empty() ? "" : where + ": ") + p.Mensaje + "\n";
    }
    if (FProblemCount > FProblemas.size())
        text += "… y " + std::to_string(FProblemCount - FProblemas.size()) + " problemas más\n";
    return text;
}

void TAgregarEleccion::LeerPartidos() {
    TImportedTable parties;
    try {
        parties = ReadImportedTable(FEleccion.Partidos);
    } catch (const std::exception& e) {
        Problema(0, "", "Archivo de partidos: " + std::string(e.what()));
        return;
    }
    // Reads #RRGGBB or RRGGBB into the stored blue-green-red order: #FF8000 gives 0x0080FF.
    auto color = [](const std::string& text, uint32_t& bgr) {
        std::string hex = text.rfind('#', 0) == 0 ? text.substr(1) : text;
        if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        const uint32_t rgb = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
        bgr = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
        return true;
    };
    // A first line whose third cell is a colour is a party, not headings.
    std::vector<TImportedRow> rows = parties.Rows;
    uint32_t probe = 0;
    // A parties file may have no heading line: when the third heading cell reads as a colour, the
    // heading line is taken as the first party.
    if (parties.Headings.size() >= 3 && color(parties.Headings[2], probe))
        rows.insert(rows.begin(), TImportedRow{parties.HeadingLine, parties.Headings});
    // New emblems continue after the highest image index in the global list. With indexes up to 11
    // the first new party gets 12; if every index is -1 it gets 0.
    int emblem = -1;
    for (int i = 0; i < FDm.colListGlobalDefs.ColumnCount(); ++i)
        emblem = std::max(emblem, FDm.colListGlobalDefs.GetOvdaColumnasByIndex(i).ImageIndex());
    for (const TImportedRow& row : rows) {
        const std::string where = "partidos, línea " + std::to_string(row.Line);
        uint32_t bgr = 0;
        // Each bad party row is reported with its line in the parties file and skipped, so the
        // remaining rows still load.
        if (row.Cells.size() < 3 || row.Cells[0].empty() || row.Cells[1].empty()) {
            Problema(0, "", "Archivo de " + where + ": se esperan acrónimo, nombre y color");
            continue;
        }
        const std::string& acronym = row.Cells[0];
        if (!color(row.Cells[2], bgr)) {
            Problema(0, "",
                     "Archivo de " + where + ": el color \"" + row.Cells[2] +
                         "\" no es de la forma #RRGGBB");
            continue;
        }
        if (acronym.size() > 20 ||
            acronym.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") !=
                std::string::npos) {
            Problema(0, "",
                     "Archivo de " + where + ": el acrónimo \"" + acronym +
                         "\" debe tener hasta 20 letras, cifras, '_' o '-'");
            continue;
        }
        // An acronym already used as a name or field name in the column list is refused.
        if (FDm.colListGlobalDefs.GetOvdaColumnasByName(acronym) ||
            FDm.colListGlobalDefs.GetOvdaColumnasByFieldName(acronym)) {
            Problema(0, "",
                     "Archivo de " + where + ": el partido " + acronym +
                         " ya está en la lista de columnas");
            continue;
        }
        TOvdaColumnasItem* item = &FNuevos->OvdaColumnas().Add();
        item->SetNombre(acronym);
        item->SetFieldName(acronym);
        item->SetTipo(tcPartido);
        item->SetAcronimo(acronym);
        item->SetEncabezado(row.Cells[1]);
        item->SetPctEncabezado(row.Cells[1]);
        // Through these groups, RevisarFilas counts the new party among the votes cast and in any
        // total column whose field name is VotTot or VotVal.
        item->SetGrouping("VotTot,VotVal");
        item->SetColor(bgr);
        item->SetImageIndex(++emblem);
    }
}

void TAgregarEleccion::ClasificarColumnas() {
    const TOvdaColumnasList& list = FDm.colListGlobalDefs;
    // Field names first, then acronyms: an acronym may repeat another's field name.
    auto find = [&](const std::string& heading) -> const TOvdaColumnasItem* {
        const std::string h = FoldSearchText(heading);
        // Parties from the parties file are matched first, by field name only.
        for (int i = 0; i < FNuevos->ColumnCount(); ++i)
            if (FoldSearchText(FNuevos->GetOvdaColumnasByIndex(i).FieldName()) == h)
                return &FNuevos->GetOvdaColumnasByIndex(i);
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < list.ColumnCount(); ++i) {
                const TOvdaColumnasItem& c = list.GetOvdaColumnasByIndex(i);
                // Groups and items without a field name never match a heading.
                if (c.EsGrupo() || c.FieldName().empty()) continue;
                if (FoldSearchText(pass == 0 ? c.FieldName() : c.Acronimo()) == h) return &c;
            }
        return nullptr;
    };
    std::map<std::string, int> seen;
    for (size_t i = 0; i < FTable.Headings.size(); ++i) {
        const std::string& heading = FTable.Headings[i];
        if (heading.empty()) {
            Problema(FTable.HeadingLine, "",
                     "La columna " + std::to_string(i + 1) + " no tiene encabezado");
            continue;
        }
        const TOvdaColumnasItem* item = find(heading);
        if (!item) {
            Problema(FTable.HeadingLine, heading,
                     "Columna desconocida: no es una clave, una candidatura ni un total de la "
                     "lista de columnas, ni un partido del archivo de partidos");
            continue;
        }
        // A key item that cannot group is refused, except Instalada.
        if (item->EsLlave() && !item->Opciones().Contains(opAgrupar) &&
            item->Nombre() != "Instalada") {
            Problema(FTable.HeadingLine, heading, "Columna desconocida");
            continue;
        }
        // Two headings that resolve to the same field, such as a field name and its acronym, are
        // reported against the first heading.
        const auto [at, fresh] =
            seen.emplace(dsutil::FoldCase(item->FieldName()), static_cast<int>(i));
        if (!fresh) {
            Problema(FTable.HeadingLine, heading,
                     "Columna repetida: " + FTable.Headings[static_cast<size_t>(at->second)] +
                         " ya es " + item->FieldName());
            continue;
        }
        TColumna c;
        c.Celda = static_cast<int>(i);
        c.Encabezado = heading;
        c.Item = item;
        c.FieldName = item->FieldName();
        // Llave is the item's position in kLlaves, or -1 for a value column.
        for (int k = 0; k < 4; ++k)
            if (dsutil::SameText(c.FieldName, kLlaves[k])) c.Llave = k;
        // Totals are checked against their parts on every row but are not saved.
        c.Total = item->Tipo() == tcSumatoria;
        c.Guardada = !c.Total;
        FColumnas.push_back(std::move(c));
    }
    // The keys must be the first levels of the state's hierarchy.
    std::vector<bool> has(4, false);
    for (const TColumna& c : FColumnas)
        if (c.Llave >= 0) has[static_cast<size_t>(c.Llave)] = true;
    // The keys present must be a leading run of Distrito, Municipio, Seccion, CveCasilla. With
    // Distrito and Seccion only, depth is 1 and the message names Municipio, the first key
    // missing.
    size_t depth = 0;
    while (depth < 4 && has[depth])
        ++depth;
    if (depth == 0 ||
        std::find(has.begin() + static_cast<long>(depth), has.end(), true) != has.end())
        Problema(FTable.HeadingLine, "", std::string("Falta la columna clave ") + kLlaves[depth]);
    // Keys first, in their order; the rest as the file has them.
    std::stable_sort(FColumnas.begin(), FColumnas.end(), [](const TColumna& a, const TColumna& b) {
        // Value columns rank 4, after every key; the stable sort keeps file order within a rank.
        return (a.Llave < 0 ? 4 : a.Llave) < (b.Llave < 0 ? 4 : b.Llave);
    });
}

void TAgregarEleccion::RevisarFilas() {
    TGeografia geo;
    // Geography is loaded only for a recognised type, since the plan comes from the type;
    // otherwise every geography check is skipped.
    if (!FTipo.empty()) geo.Cargar(FDm, FTipo, FEleccion.Anio);
    const size_t n = FColumnas.size();
    // Which stored columns add up to each total, and to the votes cast.
    std::vector<std::vector<size_t>> parts(n);
    std::vector<size_t> votes;
    int roll = -1, padron = -1;
    // A total's parts are the value columns whose Grouping list names the total's field; columns
    // in the VotTot group make up the votes cast.
    for (size_t t = 0; t < n; ++t) {
        const TOvdaColumnasItem* item = FColumnas[t].Item;
        // The roll is ListaNominal when present, otherwise the last other tcPadron column.
        if (item->Tipo() == tcPadron)
            (dsutil::SameText(item->FieldName(), "ListaNominal") ? roll : padron) =
                static_cast<int>(t);
        if (FColumnas[t].Llave >= 0 || FColumnas[t].Total) continue;
        const std::vector<std::string> groups = CommaTextToList(item->Grouping());
        for (const std::string& g : groups)
            if (dsutil::SameText(g, "VotTot")) votes.push_back(t);
        for (size_t s = 0; s < n; ++s)
            if (FColumnas[s].Total)
                for (const std::string& g : groups)
                    if (dsutil::SameText(g, FColumnas[s].FieldName)) parts[s].push_back(t);
    }
    if (roll < 0) roll = padron;

    // Combines all four key levels, including levels that are absent as -1.
    struct TKeyHash {
        size_t operator()(const std::array<int64_t, 4>& k) const {
            size_t h = 0;
            for (int64_t v : k)
                h = h * 1000003u ^ std::hash<int64_t>()(v);
            return h;
        }
    };
    std::unordered_map<std::array<int64_t, 4>, int, TKeyHash> keys;
    keys.reserve(FTable.Rows.size());
    FRows.reserve(FTable.Rows.size());
    std::vector<int64_t> values(n);
    std::vector<bool> present(n);
    // Cells are read in FColumnas order, so values and present line up with FColumnas.
    for (const TImportedRow& row : FTable.Rows) {
        bool keysOk = true;
        for (size_t c = 0; c < n; ++c) {
            const TColumna& col = FColumnas[c];
            // A short row reads its missing cells as empty.
            const std::string& cell = static_cast<size_t>(col.Celda) < row.Cells.size()
                                          ? row.Cells[static_cast<size_t>(col.Celda)]
                                          : std::string();
            int64_t v = 0;
            const TLectura r = LeerCantidad(cell, v);
            // Only an Entero reading counts as present; every other reading stores kSinValor and
            // adds nothing to sums.
            present[c] = r == TLectura::Entero;
            values[c] = present[c] ? v : kSinValor;
            const bool key = col.Llave >= 0;
            switch (r) {
            case TLectura::Entero:
                break;
            case TLectura::Vacia:
                // An empty value cell is no problem and simply stays absent, but an empty key
                // makes the row's key unusable.
                if (key) {
                    Problema(row.Line, col.Encabezado, "Falta el valor de la clave");
                    keysOk = false;
                }
                break;
            case TLectura::NoNumero:
                Problema(row.Line, col.Encabezado, "\"" + cell + "\" no es un número");
                // A bad key cell stops the key checks for the row, while a bad value cell leaves
                // the key usable.
                keysOk = keysOk && !key;
                break;
            case TLectura::Fraccion:
                Problema(row.Line, col.Encabezado,
                         "La cantidad " + cell + " no es un número entero");
                keysOk = keysOk && !key;
                break;
            case TLectura::Negativo:
                // Section -1 stands for the single-member constituency.
                if (col.Llave == 2 && v == -1) {
                    present[c] = true;
                    values[c] = v;
                    break;
                }
                Problema(row.Line, col.Encabezado, "La cantidad " + cell + " es negativa");
                keysOk = keysOk && !key;
                break;
            }
        }
        // Levels without a column stay kSinValor, so a file keyed by district and municipality
        // gives keys like {3, 12, -1, -1}.
        std::array<int64_t, 4> key{kSinValor, kSinValor, kSinValor, kSinValor};
        for (size_t c = 0; c < n; ++c)
            if (FColumnas[c].Llave >= 0) key[static_cast<size_t>(FColumnas[c].Llave)] = values[c];
        auto column = [&](int k) {
            for (const TColumna& c : FColumnas)
                if (c.Llave == k) return c.Encabezado;
            return std::string();
        };
        // Whether the file has section and municipality columns decides which geography checks
        // apply.
        const bool hasSec = !column(2).empty(), hasMun = !column(1).empty();
        if (keysOk) {
            const int64_t d = key[0], m = key[1], s = key[2];
            if (geo.HayDistritos && !geo.Distritos.count(d))
                Problema(row.Line, column(0),
                         "El distrito " + Numero(d) + " no existe en el plano " + geo.Plan);
            if (hasMun && geo.HayMunicipios && !geo.Municipios.count(m))
                Problema(row.Line, column(1), "El municipio " + Numero(m) + " no existe");
            // Section -1 skips the layer checks. A known section must also lie in the row's
            // municipality and, where the chosen source maps it, in the row's district.
            if (hasSec && s != -1 && geo.HaySecciones) {
                const auto at = geo.MunicipioDeSeccion.find(s);
                if (at == geo.MunicipioDeSeccion.end()) {
                    Problema(row.Line, column(2), "La sección " + Numero(s) + " no existe");
                } else {
                    if (hasMun && at->second != m)
                        Problema(row.Line, column(2),
                                 "La sección " + Numero(s) + " está en el municipio " +
                                     Numero(at->second) + ", no en el " + Numero(m));
                    const auto dis = geo.DistritoDeSeccion.find(s);
                    if (dis != geo.DistritoDeSeccion.end() && dis->second != d)
                        Problema(row.Line, column(2),
                                 "La sección " + Numero(s) + " está en el distrito " +
                                     Numero(dis->second) + " del plano " + geo.Plan +
                                     ", no en el " + Numero(d));
                }
            } else if (hasMun && !hasSec && !geo.DistritoMunicipio.empty() &&
                       geo.Distritos.count(d) && geo.Municipios.count(m) &&
                       !geo.DistritoMunicipio.count({d, m})) {
                // Without sections, a municipality is checked against its district only when both
                // are known and some district-municipality pairs were loaded.
                Problema(row.Line, column(1),
                         "El municipio " + Numero(m) + " no está en el distrito " + Numero(d) +
                             " del plano " + geo.Plan);
            }
            // CveCasilla must fit in 0 to 65535, the range of 16 bits.
            for (size_t c = 0; c < n; ++c)
                if (FColumnas[c].Llave == 3 && (values[c] < 0 || values[c] > 0xFFFF))
                    Problema(row.Line, FColumnas[c].Encabezado,
                             "La clave de casilla " + Numero(values[c]) + " no cabe en 16 bits");
            // A repeated key points back to the first line that had it; the message names the
            // deepest level the file has.
            const auto [at, fresh] = keys.emplace(key, row.Line);
            if (!fresh)
                Problema(row.Line, "",
                         std::string(hasSec   ? (column(3).empty() ? "Sección" : "Casilla")
                                     : hasMun ? "Municipio"
                                              : "Distrito") +
                             " repetida: la misma clave está en la línea " +
                             std::to_string(at->second));
        }
        // Totals against their parts, and votes against the roll.
        for (size_t t = 0; t < n; ++t) {
            // An absent total is not checked, and absent parts add 0: a total of 100 with parts
            // 40, 50 and an empty cell sums to 90 and is reported.
            if (!FColumnas[t].Total || !present[t]) continue;
            int64_t sum = 0;
            for (size_t p : parts[t])
                sum += present[p] ? values[p] : 0;
            if (sum != values[t])
                Problema(row.Line, FColumnas[t].Encabezado,
                         "El total " + Numero(values[t]) +
                             " no coincide con la suma de sus partes (" + Numero(sum) + ")");
        }
        // The votes cast, summed over the VotTot columns, may not exceed the roll whenever the
        // roll cell is present.
        if (roll >= 0 && present[static_cast<size_t>(roll)]) {
            int64_t cast = 0;
            for (size_t p : votes)
                cast += present[p] ? values[p] : 0;
            if (cast > values[static_cast<size_t>(roll)])
                Problema(row.Line, FColumnas[static_cast<size_t>(roll)].Encabezado,
                         "Los votos (" + Numero(cast) + ") superan " +
                             (roll == padron ? "el padrón (" : "la lista nominal (") +
                             Numero(values[static_cast<size_t>(roll)]) + ")");
        }
        // Rows are kept only while there are no problems at all, counting those from the
        // constructor and from earlier rows. The list is cleared at the end if any problem arose
        // later, so FRows is either complete or empty.
        if (FProblemCount == 0) {
            std::vector<int64_t> stored;
            stored.reserve(n);
            for (size_t c = 0; c < n; ++c)
                if (FColumnas[c].Guardada) stored.push_back(present[c] ? values[c] : INT64_MIN);
            FRows.push_back(std::move(stored));
        }
    }
    if (FProblemCount) FRows.clear();
}

// Key field names in hierarchy order joined by ';', such as "Distrito;Municipio;Seccion", the form
// CargarPlanDeEleccion counts.
std::string TAgregarEleccion::IndexFields() const {
    std::string text;
    for (const TColumna& c : FColumnas)
        if (c.Llave >= 0) text += (text.empty() ? "" : ";") + c.FieldName;
    return text;
}

std::vector<std::string> TAgregarEleccion::PartidosNuevos() const {
    std::vector<std::string> names;
    for (int i = 0; i < FNuevos->ColumnCount(); ++i)
        names.push_back(FNuevos->GetOvdaColumnasByIndex(i).Nombre());
    return names;
}

// The three contenders with the most votes in the state, as the catalogue's
// column order leads with them.
std::string TAgregarEleccion::Orden() const {
    // An order given with the election takes precedence; otherwise it is derived from FRows.
    if (!FEleccion.Orden.empty()) return FEleccion.Orden;
    std::vector<std::pair<int64_t, std::string>> totals;
    size_t stored = 0;
    for (const TColumna& c : FColumnas) {
        if (!c.Guardada) continue;
        // at indexes the stored row, which skips totals, so it advances for every saved column,
        // party or not.
        const size_t at = stored++;
        if (c.Item->Tipo() != tcPartido && c.Item->Tipo() != tcCandidaturaComun) continue;
        int64_t sum = 0;
        for (const std::vector<int64_t>& row : FRows)
            if (row[at] != INT64_MIN) sum += row[at];
        totals.push_back({sum, c.FieldName});
    }
    // Ties keep file order: sums of 500, 700, 700 and 200 pick the second, third and first
    // columns.
    std::stable_sort(totals.begin(), totals.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string text;
    for (size_t i = 0; i < totals.size() && i < 3; ++i)
        text += (i ? "," : "") + totals[i].second;
    return text;
}

// Picks the first of the type code plus the year, then the same with _2, _3 and so on before
// ".cds", that is neither in the catalogue (compared with case folded) nor present in either db
// folder.
std::string TAgregarEleccion::ElegirNombreTabla(const std::string& folder) const {
    std::set<std::string> taken;
    TSuperClientDataSet& cds = FDm.cdsTablesIndex;
    const TBookmark here = cds.GetBookmark();
    for (cds.First(); !cds.Eof(); cds.Next())
        taken.insert(dsutil::FoldCase(cds.FieldByName("NombreTabla").AsString()));
    if (cds.BookmarkValid(here)) cds.GotoBookmark(here);
    const std::string base = FTipo + std::to_string(FEleccion.Anio);
    for (int i = 1;; ++i) {
        const std::string name = base + (i > 1 ? "_" + std::to_string(i) : "") + ".cds";
        // An existence check that fails with an error code counts as absent.
        std::error_code ec;
        if (!taken.count(dsutil::FoldCase(name)) &&
            !fs::exists(fs::path(folder) / "db" / name, ec) &&
            !fs::exists(fs::path(FDm.DataDir()) / "db" / name, ec))
            return name;
    }
}

// Builds every file in memory and commits them together through one TFileSetWriter; onStep is
// handed to it as the progress callback.
int TAgregarEleccion::Escribir(const std::string& folder,
                               const std::function<void(const std::string& step)>& onStep) {
    if (!Correcta()) throw Exception("La elección tiene problemas: no se escribió nada");
    const fs::path dir(folder);
    TFileSetWriter writer;
    writer.OnStep = onStep;

    // The results file: a protected container of a binary datapacket.
    TSuperClientDataSet results;
    // Fields follow the saved columns in FColumnas order, the same order as each FRows row, so
    // fields[i] matches row[i].
    for (const TColumna& c : FColumnas)
        if (c.Guardada)
            results.AddFieldDef(c.FieldName, dsutil::SameText(c.FieldName, "Instalada")
                                                 ? TFieldType::ftSmallint
                                                 : TFieldType::ftInteger);
    results.CreateDataSet();
    std::vector<TField*> fields;
    for (int i = 0; i < results.FieldCount(); ++i)
        fields.push_back(&results.Fields(i));
    for (const std::vector<int64_t>& row : FRows) {
        results.Append();
        for (size_t i = 0; i < row.size(); ++i)
            if (row[i] != INT64_MIN) fields[i]->SetAsInteger(row[i]);
        results.Post();
    }
    results.SetDescription(FEleccion.Descripcion);
    // zlib's default level: its highest spends twice the time on the binary
    // payload's short repeats for a few per cent of size.
    results.SetCompressionLevel(zcDefault);
    TMemoryStream resultBytes;
    results.SaveToStream(resultBytes, static_cast<TDataPacketFormat>(sfContainerBinary));
    // The name is chosen against the catalogue as it is now and kept in FNombreTabla.
    FNombreTabla = ElegirNombreTabla(folder);
    writer.Add((dir / "db" / FNombreTabla).string(), resultBytes.Bytes());

    // New parties join the folder's own descriptors.
    if (FNuevos->ColumnCount() > 0) {
        TOvdaColumnasList added;
        const fs::path file = dir / "columnas.xml";
        // The folder's previously added parties are kept, and the new ones are appended after
        // them.
        if (fs::is_regular_file(file)) LoadColumnasListFromFile(added, file.string());
        for (int i = 0; i < FNuevos->ColumnCount(); ++i)
            added.OvdaColumnas().Add().Assign(FNuevos->GetOvdaColumnasByIndex(i));
        TClientDataSet ds;
        SaveColumnasList(added, ds);
        TMemoryStream bytes;
        ds.SaveToStream(bytes, dfXMLUTF8);
        writer.Add(file.string(), bytes.Bytes());
        // Emblem pictures are drawn only when a DibujarEmblema callback is set.
        if (DibujarEmblema)
            for (int i = 0; i < FNuevos->ColumnCount(); ++i) {
                const TOvdaColumnasItem& c = FNuevos->GetOvdaColumnasByIndex(i);
                writer.Add(ArchivoDeEmblema(folder, c.ImageIndex()),
                           DibujarEmblema(c.ImageIndex(), c.Acronimo(), c.Color()));
            }
    }

    // The catalogue row, after every election of its year.
    TSuperClientDataSet catalogue;
    const fs::path catalogueFile = dir / "config.xml";
    if (fs::is_regular_file(catalogueFile)) {
        catalogue.LoadFromFile(catalogueFile.string());
        if (!catalogue.Active()) catalogue.Open();
    } else {
        CreateCatalogueDataSet(catalogue);
    }
    // The new key is one above the largest key in both the loaded index and the folder's
    // catalogue, and never below kFirstAddedKey. Precedence is one above the largest among
    // elections of the same year.
    int64_t key = kFirstAddedKey - 1, precedence = 0;
    auto scan = [&](TClientDataSet& cds) {
        const TBookmark here = cds.GetBookmark();
        for (cds.First(); !cds.Eof(); cds.Next()) {
            key = std::max(key, cds.FieldByName("Key").AsInteger());
            if (cds.FieldByName("Anio").AsInteger() == FEleccion.Anio)
                precedence = std::max(precedence, cds.FieldByName("Precedencia").AsInteger());
        }
        if (cds.BookmarkValid(here)) cds.GotoBookmark(here);
    };
    scan(FDm.cdsTablesIndex);
    scan(catalogue);
    // Any federal code gives group F, a local governor's G gives G, and everything else gives L.
    const char kind = FTipo[2];
    // Appended after the last row, so the new election follows the rows already in the file.
    catalogue.Last();
    catalogue.Append();
    catalogue.FieldByName("Key").SetAsInteger(key + 1);
    catalogue.FieldByName("Anio").SetAsInteger(FEleccion.Anio);
    catalogue.FieldByName("Tipo").SetAsString(FTipo);
    catalogue.FieldByName("Precedencia").SetAsInteger(precedence + 1);
    catalogue.FieldByName("Grupo").SetAsString(FTipo[0] == 'F' ? "F" : kind == 'G' ? "G" : "L");
    catalogue.FieldByName("NombreTabla").SetAsString(FNombreTabla);
    catalogue.FieldByName("IndexFields").SetAsString(IndexFields());
    catalogue.FieldByName("Descripcion").SetAsString(FEleccion.Descripcion);
    catalogue.FieldByName("Comentarios").SetAsString(FEleccion.Comentarios);
    catalogue.FieldByName("Plano").SetAsString(FEleccion.Plano);
    catalogue.FieldByName("Orden").SetAsString(Orden());
    catalogue.Post();
    TMemoryStream catalogueBytes;
    catalogue.SaveToStream(catalogueBytes, dfXML);
    writer.Add(catalogueFile.string(), catalogueBytes.Bytes());

    writer.Commit();
    return static_cast<int>(key + 1);
}

// Where the emblem of an image index lives: index 12 gives emblemas/12.png under the folder.
std::string ArchivoDeEmblema(const std::string& folder, int imageIndex) {
    return (fs::path(folder) / "emblemas" / (std::to_string(imageIndex) + ".png")).string();
}

// Only keys from kFirstAddedKey up can be removed. The catalogue is rewritten first, and the table
// file is deleted after.
void QuitarEleccion(const std::string& folder, int key) {
    const fs::path catalogueFile = fs::path(folder) / "config.xml";
    if (key < kFirstAddedKey)
        throw Exception("La elección " + std::to_string(key) +
                        " es de las instaladas y no se puede quitar");
    if (!fs::is_regular_file(catalogueFile))
        throw Exception("No hay ninguna elección agregada con la clave " + std::to_string(key));
    TSuperClientDataSet catalogue;
    catalogue.LoadFromFile(catalogueFile.string());
    if (!catalogue.Active()) catalogue.Open();
    if (!catalogue.Locate("Key", TValue(static_cast<int64_t>(key))))
        throw Exception("No hay ninguna elección agregada con la clave " + std::to_string(key));
    const std::string table = catalogue.FieldByName("NombreTabla").AsString();
    catalogue.Delete();
    TMemoryStream bytes;
    catalogue.SaveToStream(bytes, dfXML);
    TFileSetWriter writer;
    writer.Add(catalogueFile.string(), bytes.Bytes());
    writer.Commit();
    // Without its row the file is no election any more; one left behind
    // (a failed removal) harms nothing.
    std::error_code ec;
    // Any error while deleting is absorbed by the error code.
    fs::remove(fs::path(folder) / "db" / table, ec);
}
