/*
 * Turns the generated geography and election catalogue into the program's data folder as client
 * datasets. WriteDataFolder creates db and resources and pins the clock hook. It then writes the
 * catalogue, one results file per election, and the column, district-name, plan-map and lineage
 * resources, and finally clears the hook. DistrictNameSets feeds both the columns file and the
 * district-names file, so their lines share one numbering.
 */
#include "Output.h"

#include "Columns.h"
#include "Resectioning.h"
#include "datamodule/CatalogueFields.h"
#include "storage/SuperClientDataSet.h"

#include <filesystem>

namespace {

// Joins with CRLF and adds no trailing break. An empty list gives an empty string, which SetText
// then leaves unassigned.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\r\n" : "") + lines[i];
    return out;
}

// Empty strings are skipped, so the field is never assigned rather than being given an empty
// value.
void SetText(TClientDataSet& ds, const char* field, const std::string& value) {
    if (!value.empty()) ds.FieldByName(field).SetAsString(value);
}

} // namespace

// The order of plan names is fixed, and WriteColumnsFile relies on index 2 being LOC2001.
std::vector<std::pair<std::string, std::vector<std::string>>>
DistrictNameSets(const TQuenaraGeo& geo) {
    std::vector<std::pair<std::string, std::vector<std::string>>> sets;
    for (const char* name : {"LOC1977", "LOC1980", "LOC2001", "FED1979", "FED1997", "FED2005"}) {
        const TPlan& plan = geo.Plan(name);
        std::vector<std::string> lines{"Distrito inválido"};
        for (int d = 1; d <= plan.Count; ++d)
            lines.push_back(plan.DistrictName(d, geo.Municipios));
        // Only LOC2001 gains the entry keyed 999 for votes cast abroad.
        if (plan.Name == "LOC2001") lines.push_back("999=Voto en el extranjero");
        sets.emplace_back(name, lines);
    }
    return sets;
}

void WriteColumnsFile(const TQuenaraGeo& geo, const std::string& fileName) {
    std::vector<TColumnRow> rows = ColumnRows();
    for (TColumnRow& r : rows) {
        if (r.Nombre == "Distrito") {
            // The district column starts with the current plan's names; the
            // program swaps the list for the plan of each election.
            r.LookupList = DistrictNameSets(geo)[2].second;
            // Drops the 999 abroad entry, which DistrictNameSets appends last to LOC2001's list.
            r.LookupList.pop_back();
        } else if (r.Nombre == "Municipio") {
            r.LookupList = {"0=Inválido"};
            for (const TMunicipioGeo& m : geo.Municipios)
                r.LookupList.push_back(m.Name);
            r.LookupList.push_back("999=Mexicanos en el extranjero");
            r.LookupList.push_back("998=Quenarenses en el extranjero");
        }
    }
    TSuperClientDataSet ds;
    ds.AddFieldDef("Nombre", TFieldType::ftString, 40);
    ds.AddFieldDef("FieldName", TFieldType::ftString, 40);
    ds.AddFieldDef("Tipo", TFieldType::ftInteger);
    ds.AddFieldDef("Opciones", TFieldType::ftInteger);
    ds.AddFieldDef("Acronimo", TFieldType::ftString, 40);
    ds.AddFieldDef("Encabezado", TFieldType::ftString, 100);
    ds.AddFieldDef("PctEncabezado", TFieldType::ftString, 100);
    ds.AddFieldDef("Color", TFieldType::ftInteger);
    ds.AddFieldDef("ImageIndex", TFieldType::ftInteger);
    ds.AddFieldDef("Width", TFieldType::ftInteger);
    ds.AddFieldDef("TreeOpts", TFieldType::ftInteger);
    ds.AddFieldDef("Grouping", TFieldType::ftString, 60);
    ds.AddFieldDef("Miembros", TFieldType::ftString, 60);
    ds.AddFieldDef("LookupList", TFieldType::ftMemo);
    ds.CreateDataSet();
    for (const TColumnRow& r : rows) {
        ds.Append();
        SetText(ds, "Nombre", r.Nombre);
        SetText(ds, "FieldName", r.FieldName);
        ds.FieldByName("Tipo").SetAsInteger(r.Tipo);
        ds.FieldByName("Opciones").SetAsInteger(r.Opciones);
        SetText(ds, "Acronimo", r.Acronimo);
        SetText(ds, "Encabezado", r.Encabezado);
        SetText(ds, "PctEncabezado", r.PctEncabezado);
        ds.FieldByName("Color").SetAsInteger(r.Color);
        ds.FieldByName("ImageIndex").SetAsInteger(r.ImageIndex);
        // Every column gets width 80; the row's own data is not consulted for width.
        ds.FieldByName("Width").SetAsInteger(80);
        ds.FieldByName("TreeOpts").SetAsInteger(r.TreeOpts);
        SetText(ds, "Grouping", r.Grouping);
        SetText(ds, "Miembros", r.Miembros);
        SetText(ds, "LookupList", JoinLines(r.LookupList));
        ds.Post();
    }
    ds.SaveToFile(fileName, dfXMLUTF8);
}

void WriteDistrictNamesFile(const TQuenaraGeo& geo, const std::string& fileName) {
    TSuperClientDataSet ds;
    ds.AddFieldDef("Lista", TFieldType::ftString, 10);
    ds.AddFieldDef("Lineas", TFieldType::ftMemo);
    ds.CreateDataSet();
    for (const auto& [name, lines] : DistrictNameSets(geo)) {
        ds.Append();
        ds.FieldByName("Lista").SetAsString(name);
        ds.FieldByName("Lineas").SetAsString(JoinLines(lines));
        ds.Post();
    }
    ds.SaveToFile(fileName, dfXMLUTF8);
}

void WriteCatalogue(const std::vector<TElectionDef>& elections, const std::string& fileName) {
    TSuperClientDataSet ds;
    CreateCatalogueDataSet(ds);
    // Each election's values are copied straight into the catalogue fields that
    // CreateCatalogueDataSet defines, one record per election, in catalogue order.
    for (const TElectionDef& e : elections) {
        ds.Append();
        ds.FieldByName("Key").SetAsInteger(e.Key);
        ds.FieldByName("Anio").SetAsInteger(e.Anio);
        ds.FieldByName("Tipo").SetAsString(e.Tipo);
        ds.FieldByName("Precedencia").SetAsInteger(e.Precedencia);
        ds.FieldByName("Grupo").SetAsString(e.Grupo);
        ds.FieldByName("NombreTabla").SetAsString(e.NombreTabla);
        ds.FieldByName("IndexFields").SetAsString(e.IndexFields);
        ds.FieldByName("Descripcion").SetAsString(e.Descripcion);
        ds.FieldByName("Comentarios").SetAsString(e.Comentarios);
        ds.FieldByName("Plano").SetAsString(e.Plano);
        ds.FieldByName("Orden").SetAsString(e.Orden);
        ds.Post();
    }
    // The catalogue is a plain XML datapacket in the code-page form.
    ds.SaveToFile(fileName, dfXML);
}

// Field types follow the names: Instalada is a small integer and every other field is an integer.
// Each row's cells must line up with t.Fields by index. Cells equal to kNull are left unassigned.
int WriteResultsFile(const TElectionDef& e, const TResultsTable& t, const std::string& fileName) {
    TSuperClientDataSet ds;
    for (const std::string& f : t.Fields)
        ds.AddFieldDef(f, f == "Instalada" ? TFieldType::ftSmallint : TFieldType::ftInteger);
    ds.CreateDataSet();
    std::vector<TField*> fields;
    for (const std::string& f : t.Fields)
        fields.push_back(&ds.FieldByName(f));
    for (const auto& row : t.Rows) {
        ds.Append();
        for (size_t i = 0; i < row.size(); ++i)
            if (row[i] != kNull) fields[i]->SetAsInteger(row[i]);
        ds.Post();
    }
    ds.SetDescription(e.Descripcion + ", " + std::to_string(e.Anio));
    ds.SetCompressionLevel(zcMax);
    // Storage picks the saved format. Container elections use the binary container only for 2012
    // and the UTF-8 XML container for any other year. A value outside the switch keeps the UTF-8
    // container default.
    int format = sfContainerXMLUTF8;
    switch (e.Storage) {
    case TStorage::XmlCodePage:
        format = sfXML;
        break;
    case TStorage::XmlUtf8:
        format = sfXMLUTF8;
        break;
    case TStorage::Binary:
        format = sfBinary;
        break;
    case TStorage::Container:
        format = e.Anio == 2012 ? sfContainerBinary : sfContainerXMLUTF8;
        break;
    }
    ds.SaveToFile(fileName, static_cast<TDataPacketFormat>(format));
    return static_cast<int>(t.Rows.size());
}

void WriteDataFolder(const TQuenaraGeo& geo, const std::string& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(dir) / "db");
    fs::create_directories(fs::path(dir) / "resources");
    // Files carry the date the sample data stands for, not the build's.
    ClockHook() = [] { return 41275.5; }; // 1 January 2013, noon
    // The catalogue order sets the order in which results are generated and written. Each table is
    // saved in db under its NombreTabla as file name.
    const std::vector<TElectionDef> elections = Catalogue();
    WriteCatalogue(elections, (fs::path(dir) / "config.xml").string());
    for (const TElectionDef& e : elections)
        WriteResultsFile(e, GenerateResults(e, geo),
                         (fs::path(dir) / "db" / e.NombreTabla).string());
    WriteColumnsFile(geo, (fs::path(dir) / "resources" / "columnas.xml").string());
    WriteDistrictNamesFile(geo, (fs::path(dir) / "resources" / "distritos.xml").string());
    WritePlanMapsFile(geo, (fs::path(dir) / "resources" / "planos.xml").string());
    WriteLineageFile(geo, (fs::path(dir) / "resources" / "linaje.xml").string());
    // Clears the hook so that datasets written afterwards use the normal clock again.
    ClockHook() = nullptr;
}
