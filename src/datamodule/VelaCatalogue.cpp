// The data module's read-only catalogue questions. They read the catalogue's
// rows straight from its store, so that no caller has to move the shared
// cursor and put it back: the getters of VelaDataModule.cpp answer from the
// current row, and windows rely on where it stands.
#include "datamodule/VelaDataModule.h"

#include "storage/DataValues.h"

#include <algorithm>
#include <tuple>

namespace {

// Column of the store's field of that name (any letter case), or -1.
int ColumnOf(const TRowStore& store, const char* name) {
    const std::string folded = dsutil::FoldCase(name);
    for (int i = 0; i < store.ColumnCount(); ++i)
        if (dsutil::FoldCase(store.Defs()[static_cast<size_t>(i)].Name) == folded) return i;
    return -1;
}

// Calls row(entry) for every live row of the catalogue, in store order; a
// false answer stops the walk.
template <class TVisit>
void ForEachRow(const TSuperClientDataSet& catalogue, TVisit visit) {
    const TRowStore* store = catalogue.Store().get();
    if (!store) return;
    const int key = ColumnOf(*store, "Key"), anio = ColumnOf(*store, "Anio"),
              precedencia = ColumnOf(*store, "Precedencia"), tipo = ColumnOf(*store, "Tipo"),
              grupo = ColumnOf(*store, "Grupo"), tabla = ColumnOf(*store, "NombreTabla"),
              descripcion = ColumnOf(*store, "Descripcion"), plano = ColumnOf(*store, "Plano");
    const auto integer = [store](int col, int32_t row) {
        return col < 0 ? 0 : static_cast<int>(store->Cell(col, row).AsInteger());
    };
    const auto text = [store](int col, int32_t row) {
        return col < 0 ? std::string() : store->Cell(col, row).AsString();
    };
    for (int32_t r = 0; r < store->SlotCount(); ++r) {
        if (store->IsDeleted(r)) continue;
        TCatalogueEntry e{integer(key, r),      integer(anio, r), integer(precedencia, r),
                          text(tipo, r),        text(grupo, r),   text(tabla, r),
                          text(descripcion, r), text(plano, r)};
        if (!visit(std::move(e))) return;
    }
}

} // namespace

std::string DistrictPlanOf(TTipoEleccion kind, int year) {
    // Councils are elected by municipality, but their results carry the local
    // districts of their year.
    return TVelaDataMod::DistrictSetFor(kind == teAyuntamiento ? teDiputadosLocal : kind, year);
}

std::optional<TCatalogueEntry> TVelaDataMod::FindElection(int Key) const {
    std::optional<TCatalogueEntry> found;
    ForEachRow(cdsTablesIndex, [&](TCatalogueEntry e) {
        if (e.Key != Key) return true;
        found = std::move(e);
        return false;
    });
    return found;
}

std::vector<TCatalogueEntry> TVelaDataMod::ElectionsOfKind(TTipoEleccion kind) const {
    std::vector<TCatalogueEntry> rows;
    ForEachRow(cdsTablesIndex, [&](TCatalogueEntry e) {
        if (e.Kind() == kind) rows.push_back(std::move(e));
        return true;
    });
    std::sort(rows.begin(), rows.end(), [](const TCatalogueEntry& a, const TCatalogueEntry& b) {
        return std::tie(a.Anio, a.Precedencia) < std::tie(b.Anio, b.Precedencia);
    });
    return rows;
}

int TVelaDataMod::PreviousElectionKey(int Key) const {
    const std::optional<TCatalogueEntry> e = FindElection(Key);
    if (!e || e->Kind() == teIndefinido) return 0;
    int previous = 0;
    // An extraordinary election covers a few municipalities: the comparison
    // is with the last ordinary one.
    for (const TCatalogueEntry& r : ElectionsOfKind(e->Kind()))
        if (r.Anio < e->Anio && !r.Extraordinaria()) previous = r.Key;
    return previous;
}

std::string TVelaDataMod::DistrictPlan(int Key) const {
    const std::optional<TCatalogueEntry> e = FindElection(Key);
    return e ? DistrictPlanOf(e->Kind(), e->Anio) : std::string();
}

bool TVelaDataMod::SameDistrictPlan(int a, int b) const {
    const std::string plan = DistrictPlan(a);
    return !plan.empty() && plan == DistrictPlan(b);
}
