// velamar-data results: a headless view of the results table. Loads a results
// file and a column list, opens a results server over them and prints, for
// every group of one grouping level, the key texts, the value of every active
// column and the winner.
#include "cli/Commands.h"
#include "cli/Json.h"
#include "datamodule/UserData.h"
#include "datamodule/VelaDataModule.h"
#include "datamodule/VelaPlanos.h"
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

// The results file summed into a plan's districts. The plans' maps come from
// the folder of the column list (the resources), the election's year and
// plan from the catalogue beside the file's db folder.
TReagregado InPlan(const TClientDataSet& source, const std::string& file,
                   const std::string& columns, const std::string& plan, TOvdaColumnasList& list) {
    namespace fs = std::filesystem;
    const fs::path resources = fs::absolute(columns).parent_path();
    const auto maps = LoadPlanosSeccionales(TVelaDataMod::FolderReader(resources.string()));
    if (!maps) throw Exception("--plan needs planos.xml beside " + columns);
    const fs::path path = fs::absolute(file);
    TClientDataSet catalogue;
    catalogue.LoadFromFile((path.parent_path().parent_path() / "config.xml").string());
    TReagregacionParams params;
    params.Plano = plan;
    for (catalogue.First(); !catalogue.Eof(); catalogue.Next())
        if (dsutil::SameText(catalogue.FieldByName("NombreTabla").AsString(),
                             path.filename().string())) {
            params.Anio = static_cast<int>(catalogue.FieldByName("Anio").AsInteger());
            params.PlanoPropio = DistrictPlanOf(
                TipoEleccionFromTipo(catalogue.FieldByName("Tipo").AsString()), params.Anio);
        }
    if (params.Anio == 0)
        throw Exception("--plan needs the file in the catalogue " +
                        (path.parent_path().parent_path() / "config.xml").string());
    // The district column names the plan's districts.
    if (fs::exists(resources / "distritos.xml")) {
        TClientDataSet names;
        names.LoadFromFile((resources / "distritos.xml").string());
        for (names.First(); !names.Eof(); names.Next())
            if (TOvdaColumnasItem* d = list.GetOvdaColumnasByName("Distrito");
                d && names.FieldByName("Lista").AsString() == plan)
                d->SetLookupList(dsutil::SplitLines(names.FieldByName("Lineas").AsString()));
    }
    return Reagregar(source, *maps, params);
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
    // Declared before the server is opened on it: the server reads its rows.
    TReagregado reagregado;
    if (const auto plan = args.Value("--plan")) {
        reagregado = InPlan(source, files[0], files[1], *plan, list);
        server.SetSourceDataSet(reagregado.Datos.get());
        err << reagregado.Metodo << "\n";
        for (const std::string& w : reagregado.Avisos)
            err << w << "\n";
    } else {
        server.SetSourceDataSet(&source);
    }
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
     "FILE COLUMNS [--level N] [--plan PLAN] [--json]",
     {{"--json"},
      {"--level", okNumber, 0, 64, "--level takes a grouping level (0 = the state)"},
      {"--plan", okText}}},
    "values and winner of every group of a level; --plan PLAN: in the districts of\n"
    "that plan, summed from the file's sections (or whole municipalities), with the\n"
    "plans' maps beside COLUMNS and the catalogue beside the file's folder",
    CmdResults};
