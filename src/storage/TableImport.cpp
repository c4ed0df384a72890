/*
 * Turns a user-supplied file into a table of UTF-8 text cells, each row tagged with where it came
 * from. ReadImportedTable picks the reader: a .dbf name goes through
 * TSuperClientDataSet::ImportFromBDE, content starting with "<?xml" after an optional byte-order
 * mark and blanks goes to the workbook reader, and anything else goes to the CSV reader. The CSV
 * reader settles the encoding, then the delimiter, then splits records with a quote-aware scan;
 * the workbook reader walks Row and Cell elements. Both pass their rows to SetTable, which takes
 * the first non-blank row as headings, trims cells and drops blank rows.
 */
#include "storage/TableImport.h"

#include "storage/DataValues.h"
#include "storage/Exception.h"
#include "storage/Streams.h"
#include "storage/SuperClientDataSet.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>

namespace {

// Strict UTF-8: a windows-1252 file with accents fails this almost surely.
bool ValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        // The lead byte fixes the sequence length; continuation bytes and invalid lead bytes give
        // 0 and fail.
        const size_t len = b < 0x80                ? 1
                           : b >= 0xC2 && b < 0xE0 ? 2
                           : b >= 0xE0 && b < 0xF0 ? 3
                           : b >= 0xF0 && b < 0xF5 ? 4
                                                   : 0;
        // A sequence cut off by the end of the text also fails.
        if (len == 0 || i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

bool BlankRow(const std::vector<std::string>& cells) {
    return std::all_of(cells.begin(), cells.end(), [](const std::string& c) {
        // Only spaces and tabs count as blank; a row with no cells, or only empty cells, is blank
        // too.
        return c.find_first_not_of(" \t") == std::string::npos;
    });
}

// Trims spaces and tabs only; a cell of nothing but blanks becomes empty.
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// The delimiter of the heading line: whichever of ',' and ';' it holds more
// of outside quotes (a single-column file has neither and reads as ',').
char DetectDelimiter(std::string_view text) {
    int commas = 0, semicolons = 0;
    bool quoted = false;
    for (char c : text) {
        // A quote opens or closes a quoted run, so delimiters and line ends inside quotes are not
        // counted.
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n' || c == '\r') break;
        commas += c == ',';
        semicolons += c == ';';
    }
    // Ties go to ',': "a;b,c" has one of each and reads as comma-separated.
    return semicolons > commas ? ';' : ',';
}

void SetTable(TImportedTable& table, std::vector<TImportedRow>&& rows) {
    // Leading blank rows are dropped so that the heading is the first row with content; its Line
    // becomes HeadingLine.
    while (!rows.empty() && BlankRow(rows.front().Cells))
        rows.erase(rows.begin());
    if (rows.empty()) throw Exception("El archivo no tiene una línea de encabezados");
    table.HeadingLine = rows.front().Line;
    for (const std::string& h : rows.front().Cells)
        table.Headings.push_back(Trim(h));
    for (size_t i = 1; i < rows.size(); ++i) {
        // Blank data rows are skipped, but the rows that are kept keep their original Line, so the
        // numbering shows the gaps.
        if (BlankRow(rows[i].Cells)) continue;
        for (std::string& c : rows[i].Cells)
            c = Trim(c);
        table.Rows.push_back(std::move(rows[i]));
    }
}

} // namespace

std::string TImportedTable::Describe() const {
    std::string s = Format;
    if (!Encoding.empty()) s += ", " + Encoding;
    if (Delimiter) s += std::string(", separador '") + Delimiter + "'";
    return s;
}

TImportedTable ReadCsvTable(std::string_view bytes) {
    TImportedTable table;
    table.Format = "CSV";
    std::string text;
    // A byte-order mark settles UTF-8 outright and is cut off; otherwise valid UTF-8 is taken as
    // it is, and anything else is converted from windows-1252.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        table.Encoding = "UTF-8 con BOM";
        text = bytes.substr(3);
    } else if (ValidUtf8(bytes)) {
        table.Encoding = "UTF-8";
        text = bytes;
    } else {
        table.Encoding = "Windows-1252";
        text = dsutil::Cp1252ToUtf8(bytes);
    }
    // Checked after conversion and mark removal, so a file with only a mark and line ends counts
    // as empty too.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw Exception("El archivo está vacío");
    table.Delimiter = DetectDelimiter(text);

    // Quoted fields may hold delimiters, doubled quotes and line ends.
    std::vector<TImportedRow> rows;
    TImportedRow row{1, {}};
    std::string cell;
    int line = 1;
    bool quoted = false, any = false;
    // Closes the record: the pending cell is always pushed, so "a,b," yields three cells, and the
    // next row starts on the current line.
    auto endRow = [&] {
        row.Cells.push_back(std::move(cell));
        cell.clear();
        rows.push_back(std::move(row));
        row = TImportedRow{line, {}};
        any = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote stands for one quote character, and a single one
            // closes the quoted run.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                // Line feeds inside quotes stay in the cell but still advance the count, so later
                // rows report their true line.
                if (c == '\n') ++line;
                cell += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == table.Delimiter) {
            row.Cells.push_back(std::move(cell));
            cell.clear();
            any = true;
        } else if (c == '\r' || c == '\n') {
            // CRLF counts as one line end; a lone CR or LF also ends the record.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++line;
            endRow();
        } else {
            cell += c;
            any = true;
        }
    }
    // A last record without a line end is kept when it had any content, quote or delimiter.
    if (any || !cell.empty()) endRow();
    SetTable(table, std::move(rows));
    return table;
}

TImportedTable ReadWorkbookTable(std::string_view bytes) {
    TImportedTable table;
    table.Format = "hoja de cálculo XML";
    pugi::xml_document doc;
    // The bytes are parsed as UTF-8 whatever encoding the document declares.
    if (!doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8))
        throw Exception("La hoja de cálculo XML no se puede leer");
    // Elements are matched by local name: writers differ in their prefixes.
    auto local = [](const pugi::xml_node& n) {
        const std::string name = n.name();
        const size_t colon = name.find(':');
        return colon == std::string::npos ? name : name.substr(colon + 1);
    };
    // Attributes are matched by local name too, so ss:Index and Index are treated alike.
    auto attr = [](const pugi::xml_node& n, const char* name) {
        for (const pugi::xml_attribute& a : n.attributes()) {
            const std::string an = a.name();
            const size_t colon = an.find(':');
            if ((colon == std::string::npos ? an : an.substr(colon + 1)) == name) return a;
        }
        return pugi::xml_attribute();
    };
    pugi::xml_node sheet;
    // Uses the first Worksheet under Workbook that holds a Table; the other worksheets are
    // ignored.
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (local(n) == "Workbook")
            for (pugi::xml_node w = n.first_child(); w && !sheet; w = w.next_sibling())
                if (local(w) == "Worksheet")
                    for (pugi::xml_node t = w.first_child(); t; t = t.next_sibling())
                        if (local(t) == "Table") sheet = t;
    if (!sheet) throw Exception("La hoja de cálculo XML no tiene ninguna tabla");

    std::vector<TImportedRow> rows;
    int rowNumber = 0;
    for (pugi::xml_node r = sheet.first_child(); r; r = r.next_sibling()) {
        if (local(r) != "Row") continue;
        // ss:Index gives the 1-based row number; without it rows count on from the previous one,
        // so a row with Index="5" after row 2 is row 5, and the next row is row 6.
        if (pugi::xml_attribute index = attr(r, "Index")) rowNumber = index.as_int() - 1;
        ++rowNumber;
        TImportedRow row{rowNumber, {}};
        bool title = false;
        for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
            if (local(c) != "Cell") continue;
            // A cell Index pads skipped columns with empty cells: Index="4" after one cell resizes
            // the row to 3, so the value lands in the fourth column.
            if (pugi::xml_attribute index = attr(c, "Index"))
                row.Cells.resize(static_cast<size_t>(std::max(0, index.as_int() - 1)));
            title = title || attr(c, "MergeAcross");
            std::string value;
            for (pugi::xml_node d = c.first_child(); d; d = d.next_sibling())
                if (local(d) == "Data") value = d.text().get();
            row.Cells.push_back(std::move(value));
        }
        // The export's title spans the columns above the headings.
        if (rows.empty() && title && row.Cells.size() == 1) continue;
        rows.push_back(std::move(row));
    }
    SetTable(table, std::move(rows));
    return table;
}

TImportedTable ReadImportedTable(const std::string& fileName) {
    std::string ext = fileName.size() >= 4 ? fileName.substr(fileName.size() - 4) : "";
    // The extension is compared without regard to case; only names of four or more characters can
    // match.
    if (dsutil::SameText(ext, ".dbf")) {
        TSuperClientDataSet ds;
        ds.ImportFromBDE(fileName);
        TImportedTable table;
        table.Format = "dBASE";
        for (int i = 0; i < ds.FieldCount(); ++i)
            table.Headings.push_back(ds.Fields(i).FieldName());
        int line = 1;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            TImportedRow row{++line, {}};
            for (int i = 0; i < ds.FieldCount(); ++i)
                row.Cells.push_back(ds.Fields(i).IsNull() ? std::string()
                                                          : ds.Fields(i).AsString());
            table.Rows.push_back(std::move(row));
        }
        return table;
    }
    TMemoryStream m;
    m.LoadFromFile(fileName);
    const std::string bytes = m.Bytes();
    const size_t start =
        bytes.find_first_not_of(" \t\r\n", bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0);
    if (start != std::string::npos && bytes.compare(start, 5, "<?xml") == 0)
        return ReadWorkbookTable(bytes);
    return ReadCsvTable(bytes);
}
