/*
 * Reads the district plans' section maps from the data resources and uses them to re-aggregate an
 * election into the districts of another plan. LoadPlanosSeccionales builds the shared map set
 * that the data module hands out, and the other functions return nothing or raise an error when
 * that set is null. ReagregarEleccion ties an election's catalogue entry and open table to
 * Reagregar. AbrirReagregado keeps the re-aggregated rows and a results server reading them in one
 * owned object. UsarNombresDePlano points the district column's names at the chosen plan.
 */
#include "datamodule/VelaPlanos.h"

#include "storage/Exception.h"

std::shared_ptr<const TPlanosSeccionales>
LoadPlanosSeccionales(const TVelaDataMod::TResourceReader& resources) {
    // A missing planos.xml gives a null map set rather than an error, so callers must test the
    // pointer before using it.
    const std::optional<std::string> planos = resources("planos.xml");
    if (!planos) return nullptr;
    auto maps = std::make_shared<TPlanosSeccionales>();
    TClientDataSet ds;
    ds.SetData(*planos);
    maps->LoadPlanos(ds);
    // The lineage is optional: without linaje.xml the map set holds only the plans.
    if (const std::optional<std::string> linaje = resources("linaje.xml")) {
        TClientDataSet lineage;
        lineage.SetData(*linaje);
        maps->LoadLinaje(lineage);
    }
    return maps;
}

std::vector<std::string> PlanosDeEleccion(const TVelaDataMod& dm, int key) {
    std::vector<std::string> out;
    const std::string own = dm.DistrictPlan(key);
    // An election without a plan name gets no plans at all, not even its own.
    if (!dm.PlanosSeccionales() || own.empty()) return out;
    out.push_back(own);
    // Plans of one kind share the first three letters of their names.
    for (const std::string& p : dm.PlanosSeccionales()->Planos())
        if (p != own && p.compare(0, 3, own, 0, 3) == 0) out.push_back(p);
    return out;
}

std::string CapasDePlano(const std::string& plano) {
    if (plano == "LOC2001") return "DL01,MUNI,SECC,CAMU";
    if (plano == "FED1997") return "DF97,MUNI,SECC";
    if (plano == "FED2005") return "DF05,MUNI,SECC";
    return "MUNI";
}

std::string NombreMunicipio(const TVelaDataMod& dm, int code) {
    const TOvdaColumnasItem* col =
        const_cast<TVelaDataMod&>(dm).colListGlobalDefs.GetOvdaColumnasByName("Municipio");
    // Code 0 and codes past the end of the lookup list fall back to a generic label: code 0 gives
    // "municipio 0".
    if (col && code > 0 && static_cast<size_t>(code) < col->LookupList().size())
        return col->LookupList()[static_cast<size_t>(code)];
    return "municipio " + std::to_string(code);
}

TReagregado ReagregarEleccion(TVelaDataMod& dm, int key, const std::string& plano) {
    if (!dm.PlanosSeccionales())
        throw Exception("Faltan los mapas de secciones de los planos distritales (planos.xml)");
    const std::optional<TCatalogueEntry> e = dm.FindElection(key);
    if (!e) throw Exception("No election with key " + std::to_string(key));
    TReagregacionParams params;
    params.Plano = plano;
    params.PlanoPropio = dm.DistrictPlan(key);
    params.Anio = e->Anio;
    // The lambda holds dm by reference, so the data module must outlive any use of params.
    params.NombreMunicipio = [&dm](int code) { return NombreMunicipio(dm, code); };
    TSuperClientDataSet* source = dm.GetClientDataSet(e->NombreTabla);
    // The table is opened on demand and is left open afterwards.
    if (!source->Active()) source->Open();
    return Reagregar(*source, *dm.PlanosSeccionales(), params);
}

std::unique_ptr<TResultadosReagregados> AbrirReagregado(TVelaDataMod& dm, int key,
                                                        const std::string& plano) {
    auto r = std::make_unique<TResultadosReagregados>();
    r->Reagregado = ReagregarEleccion(dm, key, plano);
    r->Server.SetColumnasList(&dm.colListGlobalDefs);
    // The server reads the dataset owned by Reagregado in the same object, so the object must stay
    // alive as long as the server is in use.
    r->Server.SetSourceDataSet(r->Reagregado.Datos.get());
    r->Server.Open();
    // The catalogue's current row stays where the caller left it.
    if (const std::optional<TCatalogueEntry> e = dm.FindElection(key))
        r->Server.SetResultadosGroup(e->Grupo);
    return r;
}

const char* const SMarcaEstimado = " (estimado)";

void UsarNombresDePlano(TVelaDataMod& dm, const TReagregado& r) {
    // The estimated sections are set even when the district names below cannot be replaced.
    dm.SetSeccionesEstimadas(r.SeccionesEstimadas);
    TOvdaColumnasItem* distrito = dm.colListGlobalDefs.GetOvdaColumnasByName("Distrito");
    const auto set = dm.distritosNamesStrHoldr.find(r.Plano);
    if (!distrito || set == dm.distritosNamesStrHoldr.end()) return;
    std::vector<std::string> names = set->second;
    if (!names.empty()) names[0] = "No calculable";
    // Example: with DistritosEstimados {0, 3, 40} and 10 names, only names[3] gets the mark; 0 is
    // row "No calculable" and 40 is out of range.
    for (int d : r.DistritosEstimados)
        if (d > 0 && static_cast<size_t>(d) < names.size())
            names[static_cast<size_t>(d)] += SMarcaEstimado;
    distrito->SetLookupList(names);
}
