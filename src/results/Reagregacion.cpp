/*
 * Sums a results dataset into the districts of another plan, using the per-plan section maps and
 * re-sectioning lineage held by TPlanosSeccionales, which must be filled through LoadPlanos,
 * LoadLinaje or the Add methods before Reagregar reads them. Reagregar puts each live row in a
 * group (a section within its municipality, or a whole municipality), sums every numeric field per
 * group, and gives each group one or more weighted shares keyed by a packed district, municipality
 * and section. The sorted distinct keys become the outcome's rows, and sums flow to them share by
 * share; integer sums of split sections are apportioned by largest remainders. The outcome also
 * records estimated sections, municipalities and districts, districts that whole municipalities
 * cannot make, and warnings about unplaced sections or municipalities.
 */
#include "results/Reagregacion.h"

#include "results/ResultadosServer.h"
#include "storage/DataValues.h"
#include "storage/RowStore.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// Compares each field definition's name with dsutil::SameText and returns the first match's index,
// or -1, which the caller reads as a missing key column.
int ColumnNamed(const TRowStore& store, std::string_view name) {
    for (int i = 0; i < store.ColumnCount(); ++i)
        if (dsutil::SameText(store.Defs()[static_cast<size_t>(i)].Name, name)) return i;
    return -1;
}

// An integer column read row by row, straight from its 32-bit values where
// it has no empty cell (a results file's keys); 0 for an empty cell or a
// missing column.
class TIntReader {
public:
    TIntReader(const TRowStore& store, int col) {
        if (col < 0) return;
        FCol = &store.Column(col);
        const auto slots = static_cast<size_t>(store.SlotCount());
        // The raw 32-bit array is used only when it covers every slot and no slot below SlotCount
        // is empty, so operator() can index it with no null test.
        if (FCol->Narrow && FCol->Ints32.size() >= slots && !FCol->Nulls.AnyBelow(slots))
            FNarrow = FCol->Ints32.data();
    }
    // A reader built with col < 0 has neither pointer set and yields 0 for every row; this is how
    // a missing Seccion column reads as section 0.
    int operator()(size_t row) const {
        if (FNarrow) return FNarrow[row];
        return !FCol || FCol->Nulls[row] ? 0 : static_cast<int>(FCol->Int(row));
    }

private:
    const TColumn* FCol = nullptr;
    const int32_t* FNarrow = nullptr;
};

// Example: ["a"] gives "a", ["a", "b"] gives "a y b", and ["a", "b", "c"] gives "a, b y c"; an
// empty list gives "".
std::string NameList(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() ? " y " : ", ") + names[i];
    return out;
}

// One sum per source group and value field: integers exactly, others as they come.
struct TSums {
    // Integer picks which of Ints or Floats is sized. Has marks groups with at least one non-empty
    // cell, so a group whose cells were all empty leaves its output cell empty, not 0.
    bool Integer = true;
    std::vector<int64_t> Ints;
    std::vector<double> Floats;
    std::vector<uint8_t> Has;
};

// A share of a group's sums that goes to one row of the outcome.
struct TShare {
    // Row is filled in only in step 4, once the output keys are sorted.
    size_t Row;
    double Weight;
};

// Splits whole votes among the parts by weight: floors, then the largest
// remainders (the earlier part on a tie), so that the parts add up to v.
void Allocate(int64_t v, const TShare* parts, size_t count, std::vector<int64_t>& out) {
    // Example: v = 7 with weights 0.5, 0.25, 0.25 gives exact 3.5, 1.75, 1.75 and floors 3, 1, 1
    // (5 given). The remainders sort as part 1 (0.75), part 2 (0.75) and part 0 (0.5), so the two
    // missing votes go to parts 1 and 2, giving 3, 2, 2.
    out.assign(count, 0);
    std::vector<std::pair<double, size_t>> rest;
    int64_t given = 0;
    for (size_t i = 0; i < count; ++i) {
        const double exact = static_cast<double>(v) * parts[i].Weight;
        out[i] = static_cast<int64_t>(std::floor(exact));
        given += out[i];
        rest.push_back({exact - static_cast<double>(out[i]), i});
    }
    std::stable_sort(rest.begin(), rest.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // The index wraps round the parts, so weights adding up to less than 1 still get all of v
    // handed out; with no parts the loop stops at once.
    for (size_t i = 0; given < v && !rest.empty(); ++i, ++given)
        ++out[rest[i % rest.size()].second];
}

} // namespace

// ---------------------------------------------------------------------------
// the plans' maps and the lineage

namespace {

// Accepts 0 through kMaxSeccion inclusive, which bounds the flat vectors indexed by section
// number.
void CheckSeccion(int seccion) {
    if (seccion < 0 || seccion > TPlanosSeccionales::kMaxSeccion)
        throw EResultadosError("Sección " + std::to_string(seccion) + " fuera de rango");
}

} // namespace

void TPlanosSeccionales::AddSeccion(const std::string& plano, int seccion, int municipio,
                                    int distrito) {
    CheckSeccion(seccion);
    // try_emplace creates an empty plan only the first time a name appears, and only then is the
    // name appended, so FOrder lists each plan once.
    auto [it, fresh] = FPlanos.try_emplace(plano);
    if (fresh) FOrder.push_back(plano);
    std::vector<TPlano::TUbicacion>& secciones = it->second.FSecciones;
    // Growing to the section's index fills any gap with zeroed locations, which read as unplaced;
    // a later row for the same plan and section overwrites the earlier one.
    if (static_cast<size_t>(seccion) >= secciones.size())
        secciones.resize(static_cast<size_t>(seccion) + 1);
    secciones[static_cast<size_t>(seccion)] = {municipio, distrito};
}

void TPlanosSeccionales::AddParte(int anio, int anterior, int nueva, double electores) {
    // Only the old number is range-checked; the new number is stored as given.
    CheckSeccion(anterior);
    FLinaje[anio][anterior].push_back({nueva, electores});
    if (static_cast<size_t>(anterior) >= FUltimoCambio.size())
        FUltimoCambio.resize(static_cast<size_t>(anterior) + 1, 0);
    // Keeping the latest year per old section lets Cambiada answer with one comparison; slots
    // grown here start at 0, meaning unchanged.
    int32_t& last = FUltimoCambio[static_cast<size_t>(anterior)];
    last = std::max(last, static_cast<int32_t>(anio));
}

void TPlanosSeccionales::LoadPlanos(TClientDataSet& ds) {
    // The fields are looked up once, before the loop, and read for each row from First to Eof.
    TField& plano = ds.FieldByName("Plano");
    TField& seccion = ds.FieldByName("Seccion");
    TField& municipio = ds.FieldByName("Municipio");
    TField& distrito = ds.FieldByName("Distrito");
    for (ds.First(); !ds.Eof(); ds.Next())
        AddSeccion(plano.AsString(), static_cast<int>(seccion.AsInteger()),
                   static_cast<int>(municipio.AsInteger()), static_cast<int>(distrito.AsInteger()));
}

void TPlanosSeccionales::LoadLinaje(TClientDataSet& ds) {
    TField& anio = ds.FieldByName("Anio");
    TField& anterior = ds.FieldByName("Anterior");
    TField& nueva = ds.FieldByName("Nueva");
    TField& electores = ds.FieldByName("Electores");
    for (ds.First(); !ds.Eof(); ds.Next())
        AddParte(static_cast<int>(anio.AsInteger()), static_cast<int>(anterior.AsInteger()),
                 static_cast<int>(nueva.AsInteger()), electores.AsFloat());
}

const TPlanosSeccionales::TPlano* TPlanosSeccionales::Plano(const std::string& plano) const {
    const auto plan = FPlanos.find(plano);
    return plan == FPlanos.end() ? nullptr : &plan->second;
}

int TPlanosSeccionales::DistritoDe(const std::string& plano, int seccion) const {
    const TPlano* p = Plano(plano);
    return p ? p->Distrito(seccion) : 0;
}

int TPlanosSeccionales::MunicipioDe(const std::string& plano, int seccion) const {
    const TPlano* p = Plano(plano);
    return p ? p->Municipio(seccion) : 0;
}

std::map<int, std::set<int>> TPlanosSeccionales::TPlano::DistritosPorMunicipio() const {
    std::map<int, std::set<int>> out;
    // Sections with both municipality and district at 0 are gaps of the flat vector and are
    // skipped.
    for (const TUbicacion& u : FSecciones)
        if (u.Municipio != 0 || u.Distrito != 0) out[u.Municipio].insert(u.Distrito);
    return out;
}

std::vector<TPlanosSeccionales::TParte> TPlanosSeccionales::SeccionesActuales(int anio,
                                                                              int seccion) const {
    // The whole section is carried through each event later than anio in ascending year order
    // (upper_bound excludes anio itself); a part whose current number an event does not touch
    // passes through as it is.
    std::vector<TParte> parts{{seccion, 1.0}};
    for (auto event = FLinaje.upper_bound(anio); event != FLinaje.end(); ++event) {
        std::vector<TParte> next;
        for (const TParte& p : parts) {
            const auto old = event->second.find(p.Nueva);
            if (old == event->second.end()) {
                next.push_back(p);
                continue;
            }
            double total = 0;
            for (const TParte& q : old->second)
                total += q.Electores;
            // Example: section 100 of 2010, split in 2015 into 101 (300 electors) and 102 (100),
            // then 102 split in 2020 into 103 and 104 with no electors on record, gives 101 at
            // 0.75 and 103 and 104 at 0.125 each.
            for (const TParte& q : old->second) {
                // A part without electors on record shares equally.
                const double share =
                    total > 0 ? q.Electores / total : 1.0 / static_cast<double>(old->second.size());
                // In the result, Electores holds the part's fraction of the original section, not
                // a count of electors.
                next.push_back({q.Nueva, p.Electores * share});
            }
        }
        parts = std::move(next);
    }
    return parts;
}

// ---------------------------------------------------------------------------
// the outcome

bool TReagregado::Estimado(TSourceLevel level, int key) const {
    switch (level) {
    case slDistrital:
        return DistritosEstimados.count(key) > 0;
    case slMunicipal:
        return MunicipiosEstimados.count(key) > 0;
    case slSeccional:
        return SeccionesEstimadas.count(key) > 0;
    default:
        return false;
    }
}

std::string TReagregado::NoCalculable(int distrito) const {
    const auto at = NoCalculables.find(distrito);
    return at == NoCalculables.end() ? std::string() : at->second;
}

std::string TReagregado::Nota() const {
    // Municipalities and districts are flagged only alongside a split section, so the section set
    // alone decides whether any estimate exists.
    return HayEstimados() ? Metodo + ". Estimado: secciones divididas, repartidas por sus electores"
                          : Metodo;
}

std::string MetodoReagregacion(const std::string& plano, bool porSecciones) {
    return std::string(porSecciones ? "Calculado por secciones"
                                    : "Calculado por municipios completos") +
           " con los distritos del plano " + plano;
}

TReagregado Reagregar(const TClientDataSet& source, const TPlanosSeccionales& planos,
                      const TReagregacionParams& params) {
    // Both checks run before any work, so step 3 can dereference planos.Plano(params.Plano)
    // without a null test.
    if (!planos.HasPlano(params.Plano))
        throw EResultadosError("No se conoce el plano distrital \"" + params.Plano + "\"");
    const std::shared_ptr<TRowStore>& storePtr = source.Store();
    if (!storePtr) throw EResultadosError("Los resultados no están abiertos");
    const TRowStore& store = *storePtr;
    const int colDistrito = ColumnNamed(store, SourceLevelFieldNames[slDistrital]);
    const int colMunicipio = ColumnNamed(store, SourceLevelFieldNames[slMunicipal]);
    const int colSeccion = ColumnNamed(store, SourceLevelFieldNames[slSeccional]);
    const int colCasilla = ColumnNamed(store, SourceLevelFieldNames[slCasilla]);
    // Seccion and the polling-station column are optional; only district and municipality are
    // required.
    if (colDistrito < 0 || colMunicipio < 0)
        throw EResultadosError("Los resultados no tienen los campos Distrito y Municipio");
    const bool porSecciones = colSeccion >= 0;
    // When the target is the election's own plan, the source rows' districts stand where the plan
    // places nothing.
    const bool propio = params.Plano == params.PlanoPropio;

    TReagregado r;
    r.Plano = params.Plano;
    r.Metodo = MetodoReagregacion(params.Plano, porSecciones);
    const auto nombre = [&](int m) {
        return params.NombreMunicipio ? params.NombreMunicipio(m)
                                      : "municipio " + std::to_string(m);
    };

    std::vector<int> values;
    // Every integer or float column other than the four keys becomes a summed field; columns of
    // other kinds are left out of the outcome.
    for (int c = 0; c < store.ColumnCount(); ++c) {
        if (c == colDistrito || c == colMunicipio || c == colSeccion || c == colCasilla) continue;
        const TStorageKind kind = store.Column(c).Kind;
        if (kind == TStorageKind::skInt || kind == TStorageKind::skFloat) values.push_back(c);
    }

    // 1. The source's groups: a section (municipality and number) or a
    // municipality (with its district, for the election's own plan).
    struct TGroup {
        int Distrito, Municipio, Seccion;
    };
    std::vector<TGroup> groups;
    // A section's group by its number, which names one section in the whole
    // state; the hashed keys take the rest (municipal groups, a number found
    // in two municipalities, one out of range).
    std::vector<int32_t> bySeccion;
    std::unordered_map<int64_t, int32_t> groupOf;
    // Example: section 450 seen first in municipality 12 takes bySeccion[450]; the same number
    // later in municipality 30 fails the municipality test and gets the hashed key 30 << 32 | 450,
    // while rows of 12 keep the fast slot.
    const auto groupFor = [&](int d, int m, int s) {
        const auto fresh = [&] {
            groups.push_back({d, m, s});
            return static_cast<int32_t>(groups.size() - 1);
        };
        if (porSecciones && s >= 0 && s <= TPlanosSeccionales::kMaxSeccion) {
            const auto at = static_cast<size_t>(s);
            if (at >= bySeccion.size())
                bySeccion.resize(std::max(at + 1, bySeccion.size() * 2), -1);
            const int32_t g = bySeccion[at];
            if (g < 0) return bySeccion[at] = fresh();
            if (groups[static_cast<size_t>(g)].Municipio == m) return g;
        }
        // Section keys ignore the district, so a section's rows form one group keeping the first
        // row's district; municipal keys for a foreign plan use district 0, merging a municipality
        // across the election's districts.
        const int64_t key = porSecciones
                                ? (int64_t{m} << 32 | static_cast<uint32_t>(s))
                                : (int64_t{propio ? d : 0} << 32 | static_cast<uint32_t>(m));
        const auto [at, added] = groupOf.try_emplace(key, -1);
        if (added) at->second = fresh();
        return at->second;
    };
    const auto slots = static_cast<size_t>(store.SlotCount());
    // Deleted slots stay at -1 and are skipped when summing.
    std::vector<int32_t> rowGroup(slots, -1);
    const TIntReader distrito(store, colDistrito), municipio(store, colMunicipio),
        seccion(store, porSecciones ? colSeccion : -1);
    // Rows of a group mostly stand together: the last key is checked first.
    int lastD = 0, lastM = 0, lastS = 0;
    int32_t lastGroup = -1;
    for (size_t row = 0; row < slots; ++row) {
        if (store.IsDeleted(static_cast<int32_t>(row))) continue;
        const int d = distrito(row), m = municipio(row), s = seccion(row);
        // Municipal groups of another plan do not tell districts apart.
        if (lastGroup < 0 || m != lastM || s != lastS || (d != lastD && propio && !porSecciones)) {
            lastGroup = groupFor(d, m, s);
            lastD = d;
            lastM = m;
            lastS = s;
        }
        rowGroup[row] = lastGroup;
    }

    // 2. Sums per group and field, one field at a time over the column.
    std::vector<TSums> sums(values.size());
    for (size_t v = 0; v < values.size(); ++v) {
        const TColumn& col = store.Column(values[v]);
        TSums& s = sums[v];
        s.Integer = col.Kind == TStorageKind::skInt;
        (s.Integer ? s.Ints.assign(groups.size(), 0) : s.Floats.assign(groups.size(), 0.0));
        s.Has.assign(groups.size(), 0);
        if (s.Integer && col.Narrow && !col.Nulls.AnyBelow(slots)) {
            // The common column: 32-bit values, none empty.
            const int32_t* values32 = col.Ints32.data();
            for (size_t row = 0; row < slots; ++row) {
                const int32_t g = rowGroup[row];
                if (g < 0) continue;
                s.Ints[static_cast<size_t>(g)] += values32[row];
                s.Has[static_cast<size_t>(g)] = 1;
            }
            continue;
        }
        for (size_t row = 0; row < slots; ++row) {
            const int32_t g = rowGroup[row];
            // An empty cell adds nothing and leaves Has unset, which keeps it apart from a 0.
            if (g < 0 || col.Nulls[row]) continue;
            if (s.Integer)
                s.Ints[static_cast<size_t>(g)] += col.Int(row);
            else
                s.Floats[static_cast<size_t>(g)] += col.Floats[row];
            s.Has[static_cast<size_t>(g)] = 1;
        }
    }

    // 3. Where each group goes in the target plan: one share of its sums
    // per section of today that it makes, under the packed key of the row
    // that takes it.
    const TPlanosSeccionales::TPlano& plan = *planos.Plano(params.Plano);
    const auto pack = [](int d, int m, int s) {
        // Districts and municipalities are numbered below 65,536 in any state.
        if (d < 0 || d > 0xFFFF || m < 0 || m > 0xFFFF)
            throw EResultadosError("Distrito " + std::to_string(d) + " o municipio " +
                                   std::to_string(m) + " fuera de rango");
        // Example: district 3, municipality 12, section 450 packs to 3 << 48 | 12 << 32 | 450; the
        // section goes in as its unsigned 32-bit pattern.
        return uint64_t(d) << 48 | uint64_t(m) << 32 | static_cast<uint32_t>(s);
    };
    // The shares of group g: shareList[shareStart[g] .. shareStart[g + 1]).
    std::vector<TShare> shareList;
    std::vector<uint64_t> shareKey;
    // The extra slot is set after the loop, so every group's range is shareStart[g] to
    // shareStart[g + 1].
    std::vector<size_t> shareStart(groups.size() + 1, 0);
    shareList.reserve(groups.size());
    shareKey.reserve(groups.size());
    if (porSecciones) {
        // Where a section of today lies in the plan; the own plan keeps what
        // the election itself says of a section it does not place.
        const auto place = [&](const TGroup& grp, int s, int& d, int& m) {
            // The plan's location wins; a missing municipality falls back to the group's, and a
            // missing district takes the source's district on the own plan, or stays 0 with a
            // warning.
            d = plan.Distrito(s);
            m = plan.Municipio(s);
            if (m == 0) m = grp.Municipio;
            if (d != 0) return;
            if (propio)
                d = grp.Distrito;
            else
                r.Avisos.push_back("La sección " + std::to_string(s) +
                                   " no tiene distrito en el plano " + params.Plano);
        };
        for (size_t g = 0; g < groups.size(); ++g) {
            shareStart[g] = shareList.size();
            const TGroup& grp = groups[g];
            int d = 0, m = 0;
            // An unchanged section keeps its number and takes its whole sums in one share of
            // weight 1.
            if (!planos.Cambiada(params.Anio, grp.Seccion)) {
                place(grp, grp.Seccion, d, m);
                shareList.push_back({0, 1.0});
                shareKey.push_back(pack(d, m, grp.Seccion));
                continue;
            }
            const std::vector<TPlanosSeccionales::TParte> parts =
                planos.SeccionesActuales(params.Anio, grp.Seccion);
            std::set<int> districts, municipalities;
            for (const TPlanosSeccionales::TParte& p : parts) {
                place(grp, p.Nueva, d, m);
                // Each part's fraction becomes its share's weight; two parts reaching the same new
                // section get one share each and meet in one row later.
                shareList.push_back({0, p.Electores});
                shareKey.push_back(pack(d, m, p.Nueva));
                districts.insert(d);
                municipalities.insert(m);
            }
            // A single part is a renumbering, not a split, so nothing is flagged.
            if (parts.size() < 2) continue;
            for (const TPlanosSeccionales::TParte& p : parts)
                r.SeccionesEstimadas.insert(p.Nueva);
            // A district or municipality is flagged only when the parts fall on more than one,
            // since a split inside one leaves its total exact.
            if (districts.size() > 1)
                r.DistritosEstimados.insert(districts.begin(), districts.end());
            if (municipalities.size() > 1)
                r.MunicipiosEstimados.insert(municipalities.begin(), municipalities.end());
        }
    } else {
        const std::map<int, std::set<int>> where = plan.DistritosPorMunicipio();
        std::map<int, std::vector<std::string>> cuts;
        // For a foreign plan, a municipality whose sections lie in several districts cannot go to
        // any of them whole; each of those districts collects its name.
        if (!propio)
            for (const auto& [m, ds] : where)
                if (ds.size() > 1)
                    for (int d : ds)
                        cuts[d].push_back(nombre(m));
        // Example: if municipalities A and B both reach into district 5, district 5 gets "divide
        // los municipios A y B".
        for (const auto& [d, names] : cuts)
            r.NoCalculables[d] =
                (names.size() == 1 ? "divide el municipio " : "divide los municipios ") +
                NameList(names);
        for (size_t g = 0; g < groups.size(); ++g) {
            shareStart[g] = shareList.size();
            const TGroup& grp = groups[g];
            int d = grp.Distrito;
            if (!propio) {
                const auto at = where.find(grp.Municipio);
                // A municipality goes to a district only when all its placed sections lie in that
                // one; otherwise, or when the plan lacks it, it goes to 0.
                d = at != where.end() && at->second.size() == 1 ? *at->second.begin() : 0;
                if (at == where.end())
                    r.Avisos.push_back("El municipio " + nombre(grp.Municipio) +
                                       " no tiene secciones en el plano " + params.Plano);
                // A municipality lying wholly in a non-calculable district also moves to 0, so
                // such a district gets no partial total.
                if (r.NoCalculables.count(d)) d = 0;
            }
            shareList.push_back({0, 1.0});
            // Municipal keys use section 0, which is never written since this outcome has no
            // Seccion column.
            shareKey.push_back(pack(d, grp.Municipio, 0));
        }
    }
    shareStart[groups.size()] = shareList.size();
    // Sorting first lets unique collapse repeats, such as one unplaced section reached from
    // several groups.
    std::sort(r.Avisos.begin(), r.Avisos.end());
    r.Avisos.erase(std::unique(r.Avisos.begin(), r.Avisos.end()), r.Avisos.end());

    // 4. The outcome's rows: the shares' keys in order, each once (sorting
    // the packed keys sorts by district, municipality and section); each
    // share learns its row. A file in the plan's own order needs no sort.
    std::vector<std::pair<uint64_t, uint32_t>> keyed(shareKey.size());
    for (size_t i = 0; i < shareKey.size(); ++i)
        keyed[i] = {shareKey[i], static_cast<uint32_t>(i)};
    if (!std::is_sorted(keyed.begin(), keyed.end())) std::sort(keyed.begin(), keyed.end());
    std::vector<uint64_t> outKeys;
    outKeys.reserve(keyed.size());
    for (const auto& [key, share] : keyed) {
        // After the sort equal keys are adjacent, so they map to the same output row.
        if (outKeys.empty() || outKeys.back() != key) outKeys.push_back(key);
        shareList[share].Row = outKeys.size() - 1;
    }

    r.Datos = std::make_unique<TSuperClientDataSet>();
    TSuperClientDataSet& ds = *r.Datos;
    // Key fields keep the source's column names but are always written as plain integers.
    const auto keyDef = [&](int col) {
        TFieldDef def;
        def.Name = store.Defs()[static_cast<size_t>(col)].Name;
        def.DataType = TFieldType::ftInteger;
        return def;
    };
    ds.FieldDefs().push_back(keyDef(colDistrito));
    ds.FieldDefs().push_back(keyDef(colMunicipio));
    if (porSecciones) ds.FieldDefs().push_back(keyDef(colSeccion));
    for (int c : values) {
        TFieldDef def = store.Defs()[static_cast<size_t>(c)];
        // Required is cleared because a row that no group with a value reaches leaves its cell
        // empty.
        def.Required = false;
        // Sums outgrow the narrow integer types.
        if (StorageKindOf(def.DataType) == TStorageKind::skInt &&
            def.DataType != TFieldType::ftLargeint)
            def.DataType = TFieldType::ftInteger;
        ds.FieldDefs().push_back(def);
    }
    ds.CreateDataSet();
    TRowStore& out = *ds.Store();
    const size_t rows = outKeys.size();
    out.Reserve(rows);
    for (const uint64_t key : outKeys) {
        const int32_t row = out.AppendRow();
        // Decoding mirrors pack: the top 16 bits are the district, the next 16 the municipality,
        // and the low 32 bits are read back as a signed section number.
        out.SetInt(0, row, static_cast<int>(key >> 48));
        out.SetInt(1, row, static_cast<int>((key >> 32) & 0xFFFF));
        if (porSecciones) out.SetInt(2, row, static_cast<int32_t>(static_cast<uint32_t>(key)));
    }
    // Value columns follow the two or three key columns in the order of values, matching the
    // definitions pushed above.
    const int first = porSecciones ? 3 : 2;
    std::vector<int64_t> whole;
    std::vector<int64_t> ints(rows);
    std::vector<double> floats(rows);
    // These buffers are reused by every field and cleared at its start.
    std::vector<uint8_t> has(rows);
    for (size_t v = 0; v < values.size(); ++v) {
        const TSums& s = sums[v];
        std::fill(ints.begin(), ints.end(), 0);
        std::fill(floats.begin(), floats.end(), 0.0);
        std::fill(has.begin(), has.end(), 0);
        for (size_t g = 0; g < groups.size(); ++g) {
            if (!s.Has[g]) continue;
            const TShare* to = shareList.data() + shareStart[g];
            const size_t count = shareStart[g + 1] - shareStart[g];
            // A single share takes the group's whole sum, integer or float, without applying its
            // weight.
            if (count == 1) {
                const size_t at = to[0].Row;
                s.Integer ? void(ints[at] += s.Ints[g]) : void(floats[at] += s.Floats[g]);
                has[at] = 1;
                continue;
            }
            // Integer sums of a split section are apportioned so the parts add up exactly to the
            // group's sum; float sums are scaled by each share's weight, and whole is filled only
            // for integers.
            if (s.Integer) Allocate(s.Ints[g], to, count, whole);
            for (size_t k = 0; k < count; ++k) {
                const size_t at = to[k].Row;
                s.Integer ? void(ints[at] += whole[k])
                          : void(floats[at] += s.Floats[g] * to[k].Weight);
                has[at] = 1;
            }
        }
        const int col = first + static_cast<int>(v);
        for (size_t i = 0; i < rows; ++i) {
            // A row no group with a value reached stays empty in this column.
            if (!has[i]) continue;
            if (s.Integer)
                out.SetInt(col, static_cast<int32_t>(i), ints[i]);
            else
                out.SetFloat(col, static_cast<int32_t>(i), floats[i]);
        }
    }
    out.Touch();
    ds.First();
    return r;
}
