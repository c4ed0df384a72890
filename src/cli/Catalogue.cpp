// velamar-data catalogue and export: the elections catalogue, and the whole
// results table of one election as the results window shows it fully
// expanded, written as a workbook or CSV. Both see the elections the user
// added, as the program does.
#include "cli/Commands.h"
#include "cli/Json.h"
#include "datamodule/VelaDataModule.h"
#include "storage/DataValues.h"
#include "storage/SafeFile.h"

#include <cmath>
#include <filesystem>
#include <ostream>
#include <unistd.h>

namespace {

// Lowercases through unsigned char, since std::tolower on a negative char is undefined; ".CSV"
// becomes ".csv".
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One output line. Level 0 is the state and each grouping adds one. The label already carries the
// indent, and values line up with the headings after "Nivel"; NaN marks a missing value.
struct TTableRow {
    int level;
    std::string label;
    std::vector<double> values;
};

// The table of one election in tree order: the state, then each group
// followed by its children, down to the file's depth.
struct TElectionTable {
    std::vector<std::string> headings;
    std::vector<TTableRow> rows;
};

// Positions the data module on the election, opens a results server over its table with the
// election's grouping, and walks the server's records once, adding a row wherever a grouping value
// changes.
TElectionTable BuildTable(TVelaDataMod& dm, int key) {
    if (!dm.LocateTableIndexRecord(key))
        throw Exception("No election with key " + std::to_string(key));
    dm.SetActiveResultsKey(key);
    // -1 reads the catalogue's current record, the one located above.
    TSuperClientDataSet* source = dm.GetClientDataSet(dm.GetNombreTabla(-1));
    const std::vector<std::string> order = CommaTextToList(dm.GetOrden(key));
    TOvdaResultadosServer server;
    server.SetColumnasList(&dm.colListGlobalDefs);
    server.SetSourceDataSet(source);
    server.Open();
    server.SetResultadosGroup(dm.GetGrupo(key));

    // Value columns: the catalogue's order first, then the others as created.
    std::vector<TOvdaColumnasItem*> columns;
    // Aggregate columns are left out.
    for (int i = 0; i < server.ActiveColumnsCount(); ++i)
        if (!server.ActiveColumns(i)->EsAgregado()) columns.push_back(server.ActiveColumns(i));
    // Walking the order backwards and rotating each match to the front leaves the named columns
    // first, in that order: order A,B over X,B,A gives B,X,A and then A,B,X. Names not found are
    // skipped, and the other columns keep their relative order.
    for (auto name = order.rbegin(); name != order.rend(); ++name) {
        const auto it = std::find_if(columns.begin(), columns.end(), [&](TOvdaColumnasItem* c) {
            return dsutil::SameText(c->FieldName(), *name);
        });
        if (it != columns.end()) std::rotate(columns.begin(), it, it + 1);
    }
    TElectionTable table;
    table.headings.push_back("Nivel");
    // A candidacy's sum is headed as the results table heads it, apart from the candidacy itself.
    for (TOvdaColumnasItem* c : columns)
        table.headings.push_back(c->EsGrupo() ? "Suma " + c->Acronimo() : c->Encabezado());

    // One key field per grouping level; level l reads keys[l-1].
    const int levels = server.GroupingColumnsCount();
    std::vector<TField*> keys;
    for (int i = 0; i < levels; ++i)
        keys.push_back(&server.GetGroupingField(i));
    auto addRow = [&](int level, const std::string& label) {
        // Three spaces per level, e.g. six before a level-2 label.
        TTableRow row{level, std::string(static_cast<size_t>(3 * level), ' ') + label, {}};
        for (TOvdaColumnasItem* c : columns)
            row.values.push_back(server.GetColumnAbsoluteValue(*c, level));
        table.rows.push_back(std::move(row));
    };
    server.First();
    // With no records the table keeps its headings but gets no rows, not even the state line.
    if (server.Eof()) return table;
    addRow(0, "Quenara");
    // Last value seen per level; the first flag forces every level through on the first record.
    std::vector<TValue> previous(static_cast<size_t>(levels));
    bool first = true;
    for (; !server.Eof(); server.Next()) {
        // Once a level changes, every deeper level counts as changed too, so a new group is always
        // followed by its children, even when a child's key repeats the previous one.
        bool changed = first;
        for (int l = 1; l <= levels; ++l) {
            const TValue v = keys[static_cast<size_t>(l - 1)]->Value();
            changed = changed || !(v == previous[static_cast<size_t>(l - 1)]);
            previous[static_cast<size_t>(l - 1)] = v;
            // The row is taken on the group's first record, while the server sits on it.
            if (changed) addRow(l, keys[static_cast<size_t>(l - 1)]->DisplayText());
        }
        first = false;
    }
    return table;
}

std::string Number(double v) {
    // NaN becomes an empty string, i.e. an empty field.
    return std::isnan(v) ? std::string() : dsutil::FormatDouble(v);
}

// Writes a SpreadsheetML workbook: the header from TExcelProperties, one worksheet with a title
// row merged across all columns, the headings, one row per table row, and the closing tags.
void WriteWorkbook(TStream& stream, const TElectionTable& t, const std::string& title) {
    TExcelProperties props;
    props.SheetTitle = title;
    props.OutputExcelXMLHeader(stream);
    std::string s = " <Worksheet ss:Name=\"" + ExcelXmlEscape(props.GetNombreHoja(1), true) +
                    "\">\r\n  <Table>\r\n";
    // MergeAcross counts the extra columns, hence size minus 1; headings always holds at least
    // "Nivel", so this does not underflow.
    s += "<Row><Cell ss:MergeAcross=\"" + std::to_string(t.headings.size() - 1) +
         "\" ss:StyleID=\"sTitle\"><Data ss:Type=\"String\">" + ExcelXmlEscape(title) +
         "</Data></Cell></Row>\r\n";
    s += "   <Row>\r\n";
    for (const std::string& h : t.headings)
        s += "    <Cell ss:StyleID=\"sHead\"><Data ss:Type=\"String\">" + ExcelXmlEscape(h) +
             "</Data></Cell>\r\n";
    s += "   </Row>\r\n";
    WriteText(stream, s);
    for (const TTableRow& r : t.rows) {
        s = "   <Row>\r\n    <Cell ss:StyleID=\"sBody\"><Data ss:Type=\"String\">" +
            ExcelXmlEscape(r.label) + "</Data></Cell>\r\n";
        for (double v : r.values)
            s += std::isnan(v) ? std::string("    <Cell ss:StyleID=\"sBody\"/>\r\n")
                               : "    <Cell ss:StyleID=\"sBody\"><Data ss:Type=\"Number\">" +
                                     Number(v) + "</Data></Cell>\r\n";
        WriteText(stream, s + "   </Row>\r\n");
    }
    WriteText(
        stream,
        "  </Table>\r\n  <WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\"/>\r\n"
        " </Worksheet>\r\n</Workbook>\r\n");
}

// Every field is quoted with inner quotes doubled (a"b becomes "a""b"), and each line ends in
// CRLF.
void WriteCsv(TStream& stream, const TElectionTable& t) {
    auto quote = [](const std::string& s) {
        std::string q = "\"";
        for (char c : s)
            q += c == '"' ? std::string("\"\"") : std::string(1, c);
        return q + "\"";
    };
    std::string s;
    for (size_t i = 0; i < t.headings.size(); ++i)
        s.append(i ? "," : "").append(quote(t.headings[i]));
    WriteText(stream, s + "\r\n");
    for (const TTableRow& r : t.rows) {
        s = quote(r.label);
        for (double v : r.values)
            s.append(",").append(quote(Number(v)));
        WriteText(stream, s + "\r\n");
    }
}

// Lists every catalogue record in ForwardIndex order, one tab-separated line each, or as one JSON
// array with --json.
int CmdCatalogue(const TCommandLine& args, std::ostream& out, std::ostream& err) {
    const std::string dir = args.WithDataDir(0)[0];
    const bool json = args.Flag("--json");
    TVelaDataMod dm(dir, dir + "/resources", AddedFoldersOf(dir));
    WarnLines("catalogue", dm.AddedFolderErrors(), err);
    dm.cdsTablesIndex.SetIndexName("ForwardIndex");
    static const char* const kKinds[] = {"teIndefinido",       "teAyuntamiento", "teDiputadosLocal",
                                         "teDiputadosFederal", "tePresidente",   "teSenadores",
                                         "teGobernador"};
    TJsonWriter j;
    j.BeginArray();
    // The getters called with -1 read the record this loop's cursor is on.
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next()) {
        const int key = static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
        const char* kind = kKinds[dm.GetTipoEleccion(-1)];
        if (json) {
            j.BeginObject()
                .Value("key", int64_t{key})
                .Value("year", int64_t{dm.GetAnioAsInt(-1)})
                .Value("tipo", dm.GetTipo(-1))
                .Value("kind", kind)
                .Value("descripcion", dm.GetDescripcion(-1))
                .Value("nombreTabla", dm.GetNombreTabla(-1))
                .Value("indexFields", dm.GetIndexFields(-1))
                .Value("plano", dm.GetPlano(-1))
                .EndObject();
        } else {
            out << key << "\t" << dm.GetAnio(-1) << "\t" << dm.GetTipo(-1) << "\t" << kind << "\t"
                << dm.GetDescripcion(-1) << "\t" << dm.GetNombreTabla(-1) << "\t"
                << dm.GetIndexFields(-1) << "\t" << dm.GetPlano(-1) << "\n";
        }
    }
    // The array is always closed, but it is printed only with --json.
    j.EndArray();
    if (json) out << j.Text() << "\n";
    return kExitOk;
}

// The key and the extension are checked before anything is loaded. The table is built before the
// output file is opened, and Commit comes after the last write.
int CmdExport(const TCommandLine& args, std::ostream& out, std::ostream& err) {
    const TArgs pos = args.WithDataDir(2);
    int64_t key = 0;
    if (!dsutil::ParseInt64(pos[1], key)) args.FailUsage();
    // The extension is compared in lowercase, so OUT.CSV is accepted.
    const std::string ext = Lower(std::filesystem::path(pos[2]).extension().string());
    if (ext != ".xml" && ext != ".xls" && ext != ".csv")
        args.Fail("OUT must end in .xml, .xls or .csv");
    TVelaDataMod dm(pos[0], pos[0] + "/resources", AddedFoldersOf(pos[0]));
    WarnLines("export", dm.AddedFolderErrors(), err);
    const TElectionTable table = BuildTable(dm, static_cast<int>(key));
    TSafeFileWriter file(pos[2]);
    // Only .csv selects CSV; .xml and .xls both get the workbook text.
    if (ext == ".csv")
        WriteCsv(file.Stream(), table);
    else
        WriteWorkbook(file.Stream(), table,
                      dm.GetHeader(static_cast<int>(key),
                                   "Quenara, resultados de &elecc; de &tipo;, &anio;"));
    file.Commit();
    out << pos[2] << ": " << table.rows.size() << " rows\n";
    return kExitOk;
}

} // namespace

const TCommand kCatalogueCommand{{"catalogue", "[DIR] [--json]", {{"--json"}}},
                                 "the elections catalogue in year order",
                                 CmdCatalogue};
const TCommand kExportCommand{{"export", "[DIR] KEY OUT(.xml|.xls|.csv)", {}},
                              "an election's whole results table (.xml/.xls workbook or .csv)",
                              CmdExport};
