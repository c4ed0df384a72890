// What the results fuzz target does with one input, shared with the test that
// replays the kept corpus: the bytes read as a column list, then as a results
// file opened by a results server with a small list (keys, parties, a common
// candidacy, totals), every value, field text and winner read at every level.
// Answers "ok" or the error of each part that failed.
#pragma once

#include "results/ColumnasFile.h"
#include "results/ResultadosServer.h"

#include <string>

namespace fuzzrun {

inline TOvdaColumnasList& ResultsList() {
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

inline std::string RunResults(const std::string& bytes) {
    std::string outcome;
    try {
        TClientDataSet ds;
        ds.SetData(bytes);
        TOvdaColumnasList list;
        LoadColumnasList(list, ds);
        list.CreateCandComSumItems();
    } catch (const Exception& e) {
        outcome = std::string("columns: ") + e.what();
    }
    try {
        TClientDataSet ds;
        ds.SetData(bytes);
        TOvdaResultadosServer server;
        server.SetColumnasList(&ResultsList());
        server.SetSourceDataSet(&ds);
        server.Open();
        for (server.First(); !server.Eof(); server.Next())
            for (int level = -1; level <= server.GroupingColumnsCount() + 1; ++level) {
                for (int i = 0; i < server.ActiveColumnsCount(); ++i)
                    server.GetColumnRelativeValue(*server.ActiveColumns(i), level);
                for (int i = 0; i < server.FieldCount(); ++i)
                    (void)server.Fields(i).DisplayText();
                if (!server.GetValidCurrentColumns(level).empty())
                    (void)server.GetColumnaGanadora(level);
            }
    } catch (const Exception& e) {
        outcome += (outcome.empty() ? "" : "; ") + std::string("server: ") + e.what();
    }
    return outcome.empty() ? "ok" : outcome;
}

} // namespace fuzzrun
