/*
 * Moves a column list between a TOvdaColumnasList and a client dataset whose fields follow
 * kFields. LoadColumnasList looks up every field first, then clears the list's columns and adds
 * one item per record, range-checking each integer cell through IntIn. The list's loading flag
 * stays set while records are read. SaveColumnasList rebuilds the dataset's fields from the same
 * table and appends one record per non-group column. The file variants wrap these with a dataset
 * read from a file, or written to one as UTF-8 XML.
 */
#include "results/ColumnasFile.h"

#include "storage/DataSet.h"
#include "storage/ScopeGuard.h"

namespace {

using F = TFieldType;

// One field of the stored layout; Size is 0 for the integer and memo fields.
struct TColumnField {
    const char* Name;
    TFieldType Type;
    int Size;
};

// In the order the loader sets them.
const TColumnField kFields[] = {
    {"Nombre", F::ftString, 40},         {"FieldName", F::ftString, 40},
    {"Tipo", F::ftInteger, 0},           {"Opciones", F::ftInteger, 0},
    {"Acronimo", F::ftString, 40},       {"Encabezado", F::ftString, 100},
    {"PctEncabezado", F::ftString, 100}, {"Color", F::ftInteger, 0},
    {"ImageIndex", F::ftInteger, 0},     {"Width", F::ftInteger, 0},
    {"TreeOpts", F::ftInteger, 0},       {"Grouping", F::ftString, 60},
    {"Miembros", F::ftString, 60},       {"LookupList", F::ftMemo, 0},
};

// A null cell returns nullValue without the range check; any other value outside lo..hi throws,
// naming the row counted from 1. For example, a Color of 0x1000000 is one past its upper bound
// 0xFFFFFF and throws.
int64_t IntIn(const TField& f, int row, int64_t nullValue, int64_t lo, int64_t hi) {
    if (f.IsNull()) return nullValue;
    const int64_t v = f.AsInteger();
    if (v < lo || v > hi)
        throw EColumnasFileError("Column list row " + std::to_string(row) + ": " + f.FieldName() +
                                 " " + std::to_string(v) + " is out of range");
    return v;
}

} // namespace

void LoadColumnasList(TOvdaColumnasList& list, TClientDataSet& ds) {
    if (!ds.Active()) ds.Open();
    // Indexed like kFields, so f[4] is Acronimo and f[13] LookupList. All fields are found before
    // Clear, so a missing one throws while the existing columns are still untouched.
    TField* f[std::size(kFields)];
    for (size_t i = 0; i < std::size(kFields); ++i) {
        f[i] = ds.FindField(kFields[i].Name);
        if (!f[i])
            throw EColumnasFileError(std::string("Column list: field '") + kFields[i].Name +
                                     "' missing");
    }
    TOvdaColumnas& cols = list.OvdaColumnas();
    cols.Clear();
    list.SetLoading(true);
    // Clears the loading flag on every exit, including an out-of-range throw. After such a throw
    // the list keeps the rows already added.
    const auto loaded = ScopeExit([&] { list.SetLoading(false); });
    int row = 1;
    for (ds.First(); !ds.Eof(); ds.Next(), ++row) {
        TOvdaColumnasItem& d = cols.Add();
        d.SetNombre(f[0]->AsString());
        d.SetFieldName(f[1]->AsString());
        d.SetTipo(static_cast<TTipoCampo>(IntIn(*f[2], row, tcIndefinido, 0, TipoCampoCount - 1)));
        d.SetOpciones(TOpciones::FromMask(
            static_cast<uint8_t>(IntIn(*f[3], row, 0, 0, OpcionesMaskLimit - 1))));
        // An empty cell keeps what the name filled in: a party binds to its field by acronym.
        if (!f[4]->AsString().empty()) d.SetAcronimo(f[4]->AsString());
        d.SetEncabezado(f[5]->AsString());
        d.SetPctEncabezado(f[6]->AsString());
        d.SetColor(static_cast<uint32_t>(IntIn(*f[7], row, 0, 0, 0xFFFFFF)));
        d.SetImageIndex(static_cast<int>(IntIn(*f[8], row, -1, -1, INT32_MAX)));
        d.SetWidth(static_cast<int>(IntIn(*f[9], row, DefaultColumnWidth, 0, INT32_MAX)));
        d.SetTreeOpts(TColumnOption::FromMask(static_cast<uint16_t>(
            IntIn(*f[10], row, DefaultTreeOpts.Mask(), 0, ColumnOptionMaskLimit - 1))));
        d.SetGrouping(f[11]->AsString());
        d.SetMiembros(f[12]->AsString());
        d.SetLookupList(dsutil::SplitLines(f[13]->AsString()));
    }
}

void LoadColumnasListFromFile(TOvdaColumnasList& list, const std::string& fileName) {
    TClientDataSet ds;
    ds.LoadFromFile(fileName);
    LoadColumnasList(list, ds);
}

void SaveColumnasList(const TOvdaColumnasList& list, TClientDataSet& ds) {
    ds.ClearFields();
    for (const TColumnField& c : kFields)
        ds.AddFieldDef(c.Name, c.Type, c.Size);
    ds.CreateDataSet();
    const TOvdaColumnas& cols = list.OvdaColumnas();
    for (int i = 0; i < cols.Count(); ++i) {
        const TOvdaColumnasItem& d = cols.GetColumnas(i);
        if (d.EsGrupo()) continue;
        ds.Append();
        // An empty string leaves the cell unset instead of writing an empty value.
        auto text = [&](int field, const std::string& v) {
            if (!v.empty()) ds.Fields(field).SetAsString(v);
        };
        text(0, d.Nombre());
        text(1, d.StoredFieldName());
        ds.Fields(2).SetAsInteger(d.Tipo());
        ds.Fields(3).SetAsInteger(d.Opciones().Mask());
        text(4, d.Acronimo());
        text(5, d.StoredEncabezado());
        text(6, d.StoredPctEncabezado());
        ds.Fields(7).SetAsInteger(d.Color());
        ds.Fields(8).SetAsInteger(d.ImageIndex());
        ds.Fields(9).SetAsInteger(d.Width());
        ds.Fields(10).SetAsInteger(d.TreeOpts().Mask());
        text(11, d.Grouping());
        text(12, d.Miembros());
        std::string lookup;
        // Joins the lines with CRLF and no trailing separator: {"a","b"} becomes "a\r\nb", which
        // the loader splits again with SplitLines.
        for (size_t l = 0; l < d.LookupList().size(); ++l)
            lookup += (l ? "\r\n" : "") + d.LookupList()[l];
        text(13, lookup);
        ds.Post();
    }
    // Leaves the cursor on the first record once all rows are posted.
    ds.First();
}

void SaveColumnasListToFile(const TOvdaColumnasList& list, const std::string& fileName) {
    TClientDataSet ds;
    SaveColumnasList(list, ds);
    ds.SaveToFile(fileName, dfXMLUTF8);
}
