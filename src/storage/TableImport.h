// A table of text cells from a file that people bring: CSV (comma or
// semicolon, UTF-8 with or without a byte-order mark, or windows-1252), a
// dBASE table, or the spreadsheet XML that the system exports. Each row keeps
// the line it came from, so that whoever checks the cells can say where a
// fault is. Cells are UTF-8; an empty cell is an empty text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TImportedRow {
    int Line = 0; // CSV: the line the record starts on; workbook: the row; dBASE: record + 1
    std::vector<std::string> Cells;
};

struct TImportedTable {
    std::string Format;   // "CSV", "dBASE", "hoja de cálculo XML"
    std::string Encoding; // "UTF-8", "UTF-8 con BOM", "Windows-1252" (CSV only)
    char Delimiter = 0;   // ',' or ';' (CSV only)
    int HeadingLine = 1;
    std::vector<std::string> Headings;
    std::vector<TImportedRow> Rows;
    // "CSV, Windows-1252, separador ';'" and the like, for reports.
    std::string Describe() const;
};

// A ".dbf" file is a dBASE table, text that starts with "<?xml" a workbook,
// anything else CSV.
// An empty file, or one without a heading line, raises Exception.
TImportedTable ReadImportedTable(const std::string& fileName);
TImportedTable ReadCsvTable(std::string_view bytes);
TImportedTable ReadWorkbookTable(std::string_view bytes);
