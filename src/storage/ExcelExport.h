// The spreadsheet workbook (XML Spreadsheet 2003) that the system writes: its
// start (properties and styles) and the hooks that a dataset export or the
// results-table export fill with title rows and sheet names.
#pragma once

#include "storage/Streams.h"

#include <string>
#include <vector>

// Escapes text for the workbook: & < > always, the double quote inside attributes.
std::string ExcelXmlEscape(const std::string& text, bool attribute = false);
// Writes UTF-8 text to a stream (a full disk raises from here).
void WriteText(TStream& stream, const std::string& text);

class TExcelProperties {
public:
    TExcelProperties();
    virtual ~TExcelProperties() = default;

    std::string Autor = "Autor";
    std::string Compania = "Compañía";
    std::string Version = "0.0";
    std::string SheetTitle = "Título";
    // name=content lines; InitStyles fills them on first use unless the caller already has.
    std::vector<std::string> Styles;

    virtual void InitStyles();
    // The workbook's start, up to and including the style list.
    virtual void OutputExcelXMLHeader(TStream& stream);
    // Cells of title row index (from 0); empty when there are no more.
    virtual std::string GetHeaderLine(int index);
    virtual std::string GetNombreHoja(int index);
    // Content of style index and its name; both empty beyond the list.
    virtual std::string GetStyle(int index, std::string& name);

private:
    void EnsureStyles();
    bool FStylesReady = false;
};
