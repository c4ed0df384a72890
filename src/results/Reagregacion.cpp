#include "results/Reagregacion.h"

#include "results/ResultadosServer.h"
#include "storage/DataValues.h"
#include "storage/RowStore.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

int ColumnNamed(const TRowStore& store, std::string_view name) {
    for (int i = 0; i < store.ColumnCount(); ++i)
        if (dsutil::SameText(store.Defs()[static_cast<size_t>(i)].Name, name)) return i;
    return -1;
}

int IntCell(const TRowStore& store, int col, int32_t row) {
    return col < 0 || store.IsNull(col, row)
               ? 0
               : static_cast<int>(store.Column(col).Int(static_cast<size_t>(row)));
}

std::string NameList(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() ? " y " : ", ") + names[i];
    return out;
}

// One sum per source group and value field: integers exactly, others as they come.
struct TSums {
    bool Integer = true;
    std::vector<int64_t> Ints;
    std::vector<double> Floats;
    std::vector<uint8_t> Has;
};

// A share of a group's sums that goes to one row of the outcome.
struct TShare {
    size_t Row;
    double Weight;
};

// Splits whole votes among the parts by weight: floors, then the largest
// remainders (the earlier part on a tie), so that the parts add up to v.
void Allocate(int64_t v, const TShare* parts, size_t count, std::vector<int64_t>& out) {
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
    for (size_t i = 0; given < v && !rest.empty(); ++i, ++given)
        ++out[rest[i % rest.size()].second];
}

} // namespace

// ---------------------------------------------------------------------------
// the plans' maps and the lineage

void TPlanosSeccionales::AddSeccion(const std::string& plano, int seccion, int municipio,
                                    int distrito) {
    auto [it, fresh] = FPlanos.try_emplace(plano);
    if (fresh) FOrder.push_back(plano);
    it->second[seccion] = {municipio, distrito};
}

void TPlanosSeccionales::AddParte(int anio, int anterior, int nueva, double electores) {
    FLinaje[anio][anterior].push_back({nueva, electores});
}

void TPlanosSeccionales::LoadPlanos(TClientDataSet& ds) {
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

const TPlanosSeccionales::TUbicacion* TPlanosSeccionales::Find(const std::string& plano,
                                                               int seccion) const {
    const auto plan = FPlanos.find(plano);
    if (plan == FPlanos.end()) return nullptr;
    const auto at = plan->second.find(seccion);
    return at == plan->second.end() ? nullptr : &at->second;
}

int TPlanosSeccionales::DistritoDe(const std::string& plano, int seccion) const {
    const TUbicacion* u = Find(plano, seccion);
    return u ? u->Distrito : 0;
}

int TPlanosSeccionales::MunicipioDe(const std::string& plano, int seccion) const {
    const TUbicacion* u = Find(plano, seccion);
    return u ? u->Municipio : 0;
}

std::map<int, std::set<int>>
TPlanosSeccionales::DistritosPorMunicipio(const std::string& plano) const {
    std::map<int, std::set<int>> out;
    const auto plan = FPlanos.find(plano);
    if (plan != FPlanos.end())
        for (const auto& [seccion, u] : plan->second)
            out[u.Municipio].insert(u.Distrito);
    return out;
}

std::vector<TPlanosSeccionales::TParte> TPlanosSeccionales::SeccionesActuales(int anio,
                                                                              int seccion) const {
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
            for (const TParte& q : old->second) {
                // A part without electors on record shares equally.
                const double share =
                    total > 0 ? q.Electores / total : 1.0 / static_cast<double>(old->second.size());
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

std::string MetodoReagregacion(const std::string& plano, bool porSecciones) {
    return std::string(porSecciones ? "Calculado por secciones"
                                    : "Calculado por municipios completos") +
           " con los distritos del plano " + plano;
}

TReagregado Reagregar(const TClientDataSet& source, const TPlanosSeccionales& planos,
                      const TReagregacionParams& params) {
    if (!planos.HasPlano(params.Plano))
        throw EResultadosError("No se conoce el plano distrital \"" + params.Plano + "\"");
    const std::shared_ptr<TRowStore>& storePtr = source.Store();
    if (!storePtr) throw EResultadosError("Los resultados no están abiertos");
    const TRowStore& store = *storePtr;
    const int colDistrito = ColumnNamed(store, SourceLevelFieldNames[slDistrital]);
    const int colMunicipio = ColumnNamed(store, SourceLevelFieldNames[slMunicipal]);
    const int colSeccion = ColumnNamed(store, SourceLevelFieldNames[slSeccional]);
    const int colCasilla = ColumnNamed(store, SourceLevelFieldNames[slCasilla]);
    if (colDistrito < 0 || colMunicipio < 0)
        throw EResultadosError("Los resultados no tienen los campos Distrito y Municipio");
    const bool porSecciones = colSeccion >= 0;
    const bool propio = params.Plano == params.PlanoPropio;

    TReagregado r;
    r.Plano = params.Plano;
    r.Metodo = MetodoReagregacion(params.Plano, porSecciones);
    const auto nombre = [&](int m) {
        return params.NombreMunicipio ? params.NombreMunicipio(m)
                                      : "municipio " + std::to_string(m);
    };

    std::vector<int> values;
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
    std::unordered_map<int64_t, int32_t> groupOf;
    const auto slots = static_cast<size_t>(store.SlotCount());
    std::vector<int32_t> rowGroup(slots, -1);
    // Rows of a group mostly stand together: the last key is checked first.
    int64_t lastKey = 0;
    int32_t lastGroup = -1;
    for (int32_t row = 0; row < store.SlotCount(); ++row) {
        if (store.IsDeleted(row)) continue;
        const int d = IntCell(store, colDistrito, row), m = IntCell(store, colMunicipio, row);
        const int s = porSecciones ? IntCell(store, colSeccion, row) : 0;
        const int64_t key = porSecciones
                                ? (int64_t{m} << 32 | static_cast<uint32_t>(s))
                                : (int64_t{propio ? d : 0} << 32 | static_cast<uint32_t>(m));
        if (lastGroup < 0 || key != lastKey) {
            const auto [at, fresh] = groupOf.try_emplace(key, static_cast<int32_t>(groups.size()));
            if (fresh) groups.push_back({d, m, s});
            lastKey = key;
            lastGroup = at->second;
        }
        rowGroup[static_cast<size_t>(row)] = lastGroup;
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
            if (g < 0 || col.Nulls[row]) continue;
            if (s.Integer)
                s.Ints[static_cast<size_t>(g)] += col.Int(row);
            else
                s.Floats[static_cast<size_t>(g)] += col.Floats[row];
            s.Has[static_cast<size_t>(g)] = 1;
        }
    }

    // 3. Where each group goes in the target plan.
    struct TOutRow {
        int Distrito, Municipio, Seccion;
    };
    std::vector<TOutRow> outRows;
    std::unordered_map<uint64_t, size_t> outOf;
    outOf.reserve(groups.size());
    const auto outRow = [&](int d, int m, int s) {
        // Districts and municipalities are numbered below 65,536 in any state.
        if (d < 0 || d > 0xFFFF || m < 0 || m > 0xFFFF)
            throw EResultadosError("Distrito " + std::to_string(d) + " o municipio " +
                                   std::to_string(m) + " fuera de rango");
        const uint64_t key = uint64_t(d) << 48 | uint64_t(m) << 32 | static_cast<uint32_t>(s);
        const auto [at, fresh] = outOf.try_emplace(key, outRows.size());
        if (fresh) outRows.push_back({d, m, s});
        return at->second;
    };
    // The shares of group g: shareList[shareStart[g] .. shareStart[g + 1]).
    std::vector<TShare> shareList;
    std::vector<size_t> shareStart(groups.size() + 1, 0);
    shareList.reserve(groups.size());
    if (porSecciones) {
        for (size_t g = 0; g < groups.size(); ++g) {
            shareStart[g] = shareList.size();
            const TGroup& grp = groups[g];
            const std::vector<TPlanosSeccionales::TParte> parts =
                planos.SeccionesActuales(params.Anio, grp.Seccion);
            std::set<int> districts, municipalities;
            const bool split = parts.size() > 1;
            for (const TPlanosSeccionales::TParte& p : parts) {
                int d = planos.DistritoDe(params.Plano, p.Nueva);
                int m = planos.MunicipioDe(params.Plano, p.Nueva);
                if (m == 0) m = grp.Municipio;
                if (d == 0) {
                    // The own plan keeps what the election itself says.
                    if (propio) {
                        d = grp.Distrito;
                    } else {
                        r.Avisos.push_back("La sección " + std::to_string(p.Nueva) +
                                           " no tiene distrito en el plano " + params.Plano);
                    }
                }
                shareList.push_back({outRow(d, m, p.Nueva), p.Electores});
                if (!split) continue;
                districts.insert(d);
                municipalities.insert(m);
            }
            if (!split) continue;
            for (const TPlanosSeccionales::TParte& p : parts)
                r.SeccionesEstimadas.insert(p.Nueva);
            if (districts.size() > 1)
                r.DistritosEstimados.insert(districts.begin(), districts.end());
            if (municipalities.size() > 1)
                r.MunicipiosEstimados.insert(municipalities.begin(), municipalities.end());
        }
    } else {
        const std::map<int, std::set<int>> where = planos.DistritosPorMunicipio(params.Plano);
        std::map<int, std::vector<std::string>> cuts;
        if (!propio)
            for (const auto& [m, ds] : where)
                if (ds.size() > 1)
                    for (int d : ds)
                        cuts[d].push_back(nombre(m));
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
                d = at != where.end() && at->second.size() == 1 ? *at->second.begin() : 0;
                if (at == where.end())
                    r.Avisos.push_back("El municipio " + nombre(grp.Municipio) +
                                       " no tiene secciones en el plano " + params.Plano);
                if (r.NoCalculables.count(d)) d = 0;
            }
            shareList.push_back({outRow(d, grp.Municipio, 0), 1.0});
        }
    }
    shareStart[groups.size()] = shareList.size();
    std::sort(r.Avisos.begin(), r.Avisos.end());
    r.Avisos.erase(std::unique(r.Avisos.begin(), r.Avisos.end()), r.Avisos.end());

    // 4. The outcome's rows in key order, then the sums poured into them.
    // Keys pack as outRow made them: sorting them sorts by district,
    // municipality and section.
    std::vector<std::pair<uint64_t, size_t>> keyed;
    keyed.reserve(outRows.size());
    for (const auto& [key, at] : outOf)
        keyed.emplace_back(key, at);
    std::sort(keyed.begin(), keyed.end());
    std::vector<size_t> order(outRows.size()), rank(outRows.size());
    for (size_t i = 0; i < keyed.size(); ++i) {
        order[i] = keyed[i].second;
        rank[keyed[i].second] = i;
    }

    r.Datos = std::make_unique<TSuperClientDataSet>();
    TSuperClientDataSet& ds = *r.Datos;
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
        def.Required = false;
        // Sums outgrow the narrow integer types.
        if (StorageKindOf(def.DataType) == TStorageKind::skInt &&
            def.DataType != TFieldType::ftLargeint)
            def.DataType = TFieldType::ftInteger;
        ds.FieldDefs().push_back(def);
    }
    ds.CreateDataSet();
    TRowStore& out = *ds.Store();
    out.Reserve(outRows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const TOutRow& o = outRows[order[i]];
        const int32_t row = out.AppendRow();
        out.SetInt(0, row, o.Distrito);
        out.SetInt(1, row, o.Municipio);
        if (porSecciones) out.SetInt(2, row, o.Seccion);
    }
    const int first = porSecciones ? 3 : 2;
    std::vector<int64_t> whole;
    std::vector<int64_t> ints(outRows.size());
    std::vector<double> floats(outRows.size());
    std::vector<uint8_t> has(outRows.size());
    for (size_t v = 0; v < values.size(); ++v) {
        const TSums& s = sums[v];
        std::fill(ints.begin(), ints.end(), 0);
        std::fill(floats.begin(), floats.end(), 0.0);
        std::fill(has.begin(), has.end(), 0);
        for (size_t g = 0; g < groups.size(); ++g) {
            if (!s.Has[g]) continue;
            const TShare* to = shareList.data() + shareStart[g];
            const size_t count = shareStart[g + 1] - shareStart[g];
            if (count == 1) {
                const size_t at = rank[to[0].Row];
                s.Integer ? void(ints[at] += s.Ints[g]) : void(floats[at] += s.Floats[g]);
                has[at] = 1;
                continue;
            }
            if (s.Integer) Allocate(s.Ints[g], to, count, whole);
            for (size_t k = 0; k < count; ++k) {
                const size_t at = rank[to[k].Row];
                s.Integer ? void(ints[at] += whole[k])
                          : void(floats[at] += s.Floats[g] * to[k].Weight);
                has[at] = 1;
            }
        }
        const int col = first + static_cast<int>(v);
        for (size_t i = 0; i < outRows.size(); ++i) {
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
