// velamar-data results: a headless view of the results table. Loads a results
// file and a column list, opens a results server over them and prints, for
// every group of one grouping level, the key texts, the value of every active
// column and the winner.
#include "cli/Commands.h"
#include "cli/Json.h"
#include "datamodule/UserData.h"
#include "datamodule/VelaDataModule.h"
#include "results/ColumnasFile.h"
#include "results/ResultadosServer.h"
#include "storage/DataValues.h"
#include "storage/SuperClientDataSet.h"

#include <cmath>
#include <filesystem>
#include <ostream>

namespace {

struct TGroupRow {
    std::vector<std::string> Keys;
    std::vector<double> Values;
    const TOvdaColumnasItem* Winner = nullptr;
};

std::string NumberText(double v) {
    return std::isnan(v) ? "-" : dsutil::FormatDouble(v);
}

int CmdResults(const TCommandLine& args, std::ostream& out, std::ostream& err) {
    const TArgs& files = args.Positional(2);
    const bool json = args.Flag("--json");
    const int level = static_cast<int>(args.Number("--level", 0));

    TSuperClientDataSet source;
    TOvdaColumnasList list;
    TOvdaResultadosServer server;
    source.LoadFromFile(files[0]); // a protected container or a plain datapacket
    LoadColumnasListFromFile(list, files[1]);
    // An added election's new parties are described beside it, as the
    // program finds them: DIR/db/FILE, DIR/columnas.xml.
    if (const std::filesystem::path db = std::filesystem::path(files[0]).parent_path();
        db.filename() == "db")
        MergeAddedColumns(list, (db.parent_path() / "columnas.xml").string());
    list.CreateCandComSumItems();
    // The polling-station key reads as the table shows it.
    for (int i = 0; i < list.ColumnCount(); ++i) {
        TOvdaColumnasItem& c = list.GetOvdaColumnasByIndex(i);
        if (c.EsCasilla())
            c.OnGetText = [](TOvdaColumnasItem&, TField& field, std::string& text, bool display) {
                if (display && !field.IsNull())
                    text = CveCasillaDisplayText(static_cast<uint16_t>(field.AsInteger()), false);
            };
    }
    server.SetColumnasList(&list);
    server.SetSourceDataSet(&source);
    server.Open();
    // On the error stream: the table on the output stays machine-readable.
    err << TVelaDataMod::MissingMembersWarning(server);
    const int levels = server.GroupingColumnsCount();
    if (level > levels)
        args.Fail("level " + std::to_string(level) + " out of range (0 to " +
                  std::to_string(levels) + ")");

    std::vector<const TOvdaColumnasItem*> columns;
    for (int i = 0; i < server.ActiveColumnsCount(); ++i)
        if (!server.ActiveColumns(i)->EsAgregado()) columns.push_back(server.ActiveColumns(i));
    std::vector<TField*> keyFields;
    for (int i = 0; i < level; ++i)
        keyFields.push_back(&server.GetGroupingField(i));

    // Walk the rows in index order; a group starts where one of its keys changes.
    std::vector<TGroupRow> groups;
    std::vector<TValue> previous;
    for (server.First(); !server.Eof(); server.Next()) {
        std::vector<TValue> keys;
        for (TField* f : keyFields)
            keys.push_back(f->Value());
        if (!groups.empty() && keys == previous) continue;
        previous = keys;
        TGroupRow g;
        for (TField* f : keyFields)
            g.Keys.push_back(f->DisplayText());
        for (const TOvdaColumnasItem* c : columns)
            g.Values.push_back(server.GetColumnAbsoluteValue(*c, level));
        if (!server.GetValidCurrentColumns(level).empty())
            g.Winner = server.GetColumnaGanadora(level);
        groups.push_back(std::move(g));
        if (level == 0) break;
    }

    if (json) {
        TJsonWriter j;
        j.BeginObject().Value("level", int64_t{level});
        j.BeginArray("columns");
        for (const TOvdaColumnasItem* c : columns)
            j.Element(c->FieldName());
        j.EndArray().BeginArray("groups");
        for (const TGroupRow& g : groups) {
            j.BeginObject().BeginArray("keys");
            for (const std::string& k : g.Keys)
                j.Element(k);
            j.EndArray().BeginObject("values");
            for (size_t i = 0; i < columns.size(); ++i)
                j.Value(columns[i]->FieldName(), g.Values[i]);
            j.EndObject();
            if (g.Winner)
                j.Value("winner", g.Winner->FieldName());
            else
                j.Null("winner");
            j.EndObject();
        }
        j.EndArray().EndObject();
        out << j.Text() << "\n";
        return kExitOk;
    }
    const TSourceLevel named = server.IntegerToSourceLevel(level);
    out << "level " << level << " (" << SourceLevelNames[named] << "), " << groups.size()
        << " groups\n";
    for (const TGroupRow& g : groups) {
        std::string line;
        for (size_t i = 0; i < g.Keys.size(); ++i)
            line += (i ? " / " : "") + g.Keys[i];
        out << (line.empty() ? std::string("(total)") : line) << ":";
        for (size_t i = 0; i < columns.size(); ++i)
            out << " " << columns[i]->FieldName() << "=" << NumberText(g.Values[i]);
        out << " winner=" << (g.Winner ? g.Winner->FieldName() : std::string("-")) << "\n";
    }
    return kExitOk;
}

} // namespace

const TCommand kResultsCommand{
    {"results",
     "FILE COLUMNS [--level N] [--json]",
     {{"--json"}, {"--level", okNumber, 0, 64, "--level takes a grouping level (0 = the state)"}}},
    "values and winner of every group of a level",
    CmdResults};
