// Results summed into the districts of another district plan. Sections are
// the building blocks of every plan: an election's section rows, carried over
// any re-sectioning by the section lineage, are summed into the target plan's
// districts; an election with municipal results only is summed by whole
// municipalities. The outcome is a results dataset like a file's (keys
// Distrito, Municipio[, Seccion] and the same value fields), which a results
// server opens as it opens any election.
#pragma once

#include "results/Levels.h"
#include "storage/SuperClientDataSet.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// The district and municipality of every section in every plan, and the
// lineage of the sections that a re-sectioning changed. Both are kept by
// section number in flat vectors: summing a national file looks up every one
// of its sections.
class TPlanosSeccionales {
public:
    // A part of an old section in the sections of a later year.
    struct TParte {
        int Nueva = 0;
        double Electores = 0;
    };
    // Section numbers a map may name: 0 to this.
    static constexpr int kMaxSeccion = 1 << 21;

    // One plan's sections.
    class TPlano {
    public:
        // 0 when the plan does not place the section.
        int Distrito(int seccion) const { return At(seccion).Distrito; }
        int Municipio(int seccion) const { return At(seccion).Municipio; }
        // The districts each municipality's sections lie in.
        std::map<int, std::set<int>> DistritosPorMunicipio() const;

    private:
        friend class TPlanosSeccionales;
        struct TUbicacion {
            int32_t Municipio = 0, Distrito = 0;
        };
        const TUbicacion& At(int seccion) const {
            static const TUbicacion none;
            return seccion >= 0 && static_cast<size_t>(seccion) < FSecciones.size()
                       ? FSecciones[static_cast<size_t>(seccion)]
                       : none;
        }
        std::vector<TUbicacion> FSecciones; // by number; zeros where the plan has none
    };

    // Rows Plano, Seccion, Municipio, Distrito (the resource planos.xml).
    void LoadPlanos(TClientDataSet& ds);
    // Rows Anio, Anterior, Nueva, Electores (the resource linaje.xml): from
    // year Anio on, section Anterior is Nueva, or is split among several
    // Nueva rows by their electors.
    void LoadLinaje(TClientDataSet& ds);
    // Both raise EResultadosError for a section number beyond kMaxSeccion.
    void AddSeccion(const std::string& plano, int seccion, int municipio, int distrito);
    void AddParte(int anio, int anterior, int nueva, double electores);

    // Plan names in the order first seen.
    const std::vector<std::string>& Planos() const { return FOrder; }
    bool HasPlano(const std::string& plano) const { return FPlanos.count(plano) > 0; }
    // nullptr for a plan the maps do not know.
    const TPlano* Plano(const std::string& plano) const;
    // 0 when the plan does not place the section.
    int DistritoDe(const std::string& plano, int seccion) const;
    int MunicipioDe(const std::string& plano, int seccion) const;
    // Whether a re-sectioning after year anio changed section `seccion`.
    bool Cambiada(int anio, int seccion) const {
        return seccion >= 0 && static_cast<size_t>(seccion) < FUltimoCambio.size() &&
               FUltimoCambio[static_cast<size_t>(seccion)] > anio;
    }
    // What section `seccion`, as an election of `anio` numbers it, is in
    // today's sections: each later re-sectioning applied in turn; the parts'
    // electors are shares of the section (adding up to 1).
    std::vector<TParte> SeccionesActuales(int anio, int seccion) const;

private:
    std::map<std::string, TPlano> FPlanos;
    std::vector<std::string> FOrder;
    // Re-sectioning year -> old section -> its parts.
    std::map<int, std::unordered_map<int, std::vector<TParte>>> FLinaje;
    // By old section number: the year of the latest re-sectioning that
    // changed it, 0 where none did.
    std::vector<int32_t> FUltimoCambio;
};

// An election in another plan's districts.
struct TReagregado {
    std::string Plano;  // the target plan
    std::string Metodo; // "Calculado por secciones con los distritos del plano LOC2001"
    // Keys Distrito, Municipio and (with section results) Seccion, then the
    // election's value fields. Owned here; a server opened on it shares its rows.
    std::unique_ptr<TSuperClientDataSet> Datos;
    // Figures built by splitting an old section by its parts' electors:
    // sections that got part of one, and municipalities and districts whose
    // totals depend on where the split fell (parts on both sides of a line).
    std::set<int> SeccionesEstimadas, MunicipiosEstimados, DistritosEstimados;
    // Districts that whole municipalities cannot make, with the reason; their
    // municipalities are summed under district 0, so that the state keeps its total.
    std::map<int, std::string> NoCalculables;
    // Sections the plan does not place (summed under district 0), one line each.
    std::vector<std::string> Avisos;

    bool Estimado(TSourceLevel level, int key) const;
    bool HayEstimados() const { return !SeccionesEstimadas.empty(); }
    // The line every output carries: the method, and that some figures are
    // estimates when they are.
    std::string Nota() const;
    // "" when the district is calculable.
    std::string NoCalculable(int distrito) const;
};

struct TReagregacionParams {
    std::string Plano;       // target plan
    std::string PlanoPropio; // the election's own plan: its municipal rows stand as they are
    int Anio = 0;            // the election's year: which sections its numbers name
    // Names a municipality in the reasons; "municipio N" when not set.
    std::function<std::string(int municipio)> NombreMunicipio;
};

// The method line of a plan: by sections or by whole municipalities.
std::string MetodoReagregacion(const std::string& plano, bool porSecciones);

// Sums the live rows of source (a results dataset: keys Distrito and
// Municipio, Seccion when it has section results, any polling-station key is
// summed away) into the plan's districts. Raises EResultadosError for a plan
// the maps do not know or a source without those keys.
TReagregado Reagregar(const TClientDataSet& source, const TPlanosSeccionales& planos,
                      const TReagregacionParams& params);
