// Reads arbitrary bytes as a column list and as a results file opened by a
// results server with a small list (keys, parties, a common candidacy,
// totals), then reads every value and winner at every level. Errors are fine;
// crashes, hangs and runaway allocations are not.
#include "results/ColumnasFile.h"
#include "results/ResultadosServer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

TOvdaColumnasList& List() {
    static TOvdaColumnasList list;
    if (list.ColumnCount()) return list;
    TOvdaColumnas& c = list.OvdaColumnas();
    c.AddOvdaColumn("Distrito", tcLlave, {opAgrupar}).SetLookupList({"Cero", "Uno", "2=Dos"});
    c.AddOvdaColumn("Municipio", tcLlave, {opAgrupar});
    c.AddOvdaColumn("Seccion", tcLlave, {opAgrupar});
    c.AddOvdaColumn("Casilla", "CveCasilla", tcLlave, {opAgrupar, opCasilla});
    for (const char* p : {"PAN", "PRI", "NA"})
        c.AddOvdaColumn(p, tcPartido, {}).SetGrouping("VotTot,VotVal");
    TOvdaColumnasItem& cc = c.AddOvdaColumn("CC_PAN_NA", tcCandidaturaComun, {});
    cc.SetMiembros("PAN,NA");
    cc.SetGrouping("VotTot,VotVal");
    c.AddOvdaColumn("Nulos", tcNumerico, {}).SetGrouping("VotTot");
    c.AddOvdaColumn("VotosTotales", "VotTot", tcSumatoria, {});
    list.CreateCandComSumItems();
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        TClientDataSet ds;
        ds.SetData(bytes);
        TOvdaColumnasList list;
        LoadColumnasList(list, ds);
        list.CreateCandComSumItems();
    } catch (const Exception&) {
    }
    try {
        TClientDataSet ds;
        ds.SetData(bytes);
        TOvdaResultadosServer server;
        server.SetColumnasList(&List());
        server.SetSourceDataSet(&ds);
        server.Open();
        for (server.First(); !server.Eof(); server.Next())
            for (int level = -1; level <= server.GroupingColumnsCount() + 1; ++level) {
                for (int i = 0; i < server.ActiveColumnsCount(); ++i) {
                    server.GetColumnRelativeValue(*server.ActiveColumns(i), level);
                    (void)server.Fields(0).DisplayText();
                }
                if (!server.GetValidCurrentColumns(level).empty())
                    (void)server.GetColumnaGanadora(level);
            }
    } catch (const Exception&) {
    }
    return 0;
}
