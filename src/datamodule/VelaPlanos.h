// Elections shown in another district plan's districts: the plans' section
// maps and the section lineage read from the resources, the plans an election
// may be shown in, and an election re-aggregated into one of them with the
// district names of that plan.
#pragma once

#include "datamodule/VelaDataModule.h"
#include "results/Reagregacion.h"

#include <memory>
#include <string>
#include <vector>

// planos.xml and linaje.xml among the resources; none when planos.xml is
// missing (a data folder made before the plans' maps were written).
std::shared_ptr<const TPlanosSeccionales>
LoadPlanosSeccionales(const TVelaDataMod::TResourceReader& resources);

// The plans of the election's kind that it can be shown in: its own plan
// first, then the others of its kind (local or federal) in resource order.
// Empty when the maps are missing or the election is unknown.
std::vector<std::string> PlanosDeEleccion(const TVelaDataMod& dm, int key);

// The election's results summed into the plan's districts. Raises the
// library's error for an unknown election or plan, or missing maps.
TReagregado ReagregarEleccion(TVelaDataMod& dm, int key, const std::string& plano);

// The map layers of a plan, as the catalogue's Plano column writes them:
// only the plans drawn with their districts' shapes have a district layer.
std::string CapasDePlano(const std::string& plano);

// A municipality's name as the municipality column shows it.
std::string NombreMunicipio(const TVelaDataMod& dm, int code);

// A results server open on a re-aggregated election, which it owns with the
// rows it reads; the district column names the plan's districts.
struct TResultadosReagregados {
    TReagregado Reagregado;
    TOvdaResultadosServer Server;
};
std::unique_ptr<TResultadosReagregados> AbrirReagregado(TVelaDataMod& dm, int key,
                                                        const std::string& plano);
// Gives the district column the names of the re-aggregation's plan: line 0
// (what no district of the plan could take) "No calculable", and each
// estimated district marked " (estimado)", so that the table, its printout
// and its exports all show the mark; the section column marks the sections
// a split shared out.
void UsarNombresDePlano(TVelaDataMod& dm, const TReagregado& r);
extern const char* const SMarcaEstimado;
