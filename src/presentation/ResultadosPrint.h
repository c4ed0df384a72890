// The results table on paper and in a spreadsheet, as the user sees it: the
// rows of the expanded branches, every column in table order (hidden ones
// too), absolute numbers. Printing lays the rows out through the page engine
// with a header, a logo on every page and a numbered footer; export writes a
// workbook in the spreadsheet XML format, or the same cells as CSV.
#pragma once

#include "presentation/ResultadosModel.h"
#include "storage/ExcelExport.h"

#include <QFont>
#include <QImage>
#include <QMargins>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class TPageLayout;

enum TLogoAlign { laLeft, laCenter, laRight };

// Print settings of a results tree. Its fonts by default are the table's
// print fonts, the window's and the table command's alike.
class TPrintInfo {
public:
    TPrintInfo();

    TLogoAlign LogoAlign() const { return FLogoAlign; }
    void SetLogoAlign(TLogoAlign v) { FLogoAlign = v; }
    const QFont& PrintBodyFont() const { return FPrintBodyFont; }
    void SetPrintBodyFont(const QFont& f) { FPrintBodyFont = f; }
    // Carriage returns separate the header's lines.
    const QString& PrintHeader() const { return FPrintHeader; }
    void SetPrintHeader(const QString& v) { FPrintHeader = v; }
    const QFont& PrintHeadFont() const { return FPrintHeadFont; }
    void SetPrintHeadFont(const QFont& f) { FPrintHeadFont = f; }
    // May be empty: no logo then.
    const QImage& PrintLogo() const { return FPrintLogo; }
    void SetPrintLogo(const QImage& v) { FPrintLogo = v; }
    // Not owned. When set, printing lays the pages out here (a preview's layout, or one
    // without any window).
    TPageLayout* PrintPreview() const { return FPrintPreview; }
    void SetPrintPreview(TPageLayout* v) { FPrintPreview = v; }

    // The logo painter: attached as the page layout's new-page event.
    void PaintLogo(TPageLayout& sender) const;

private:
    TLogoAlign FLogoAlign = laLeft;
    QFont FPrintBodyFont;
    QString FPrintHeader;
    QFont FPrintHeadFont;
    QImage FPrintLogo;
    TPageLayout* FPrintPreview = nullptr;
};

// The workbook styles of the results table.
class TRVTExcelProperties : public TExcelProperties {
public:
    void InitStyles() override;
};

// The fixed footer of every printed page.
extern const char* const SResultadosFooter;

// Header lines: the text split at carriage returns, empty pieces kept.
QStringList SplitPrintHeader(const QString& header);
// Printed and exported rows, depth first: a branch is left out when it is collapsed.
void ForEachShownNode(const TOvdaResultadosModel& model,
                      const std::function<void(TResultadosNode& node)>& visit);
// Level column text: the root label, or three blanks per level and the group's name.
QString PrintLevelText(const TOvdaResultadosModel& model, const TResultadosNode& node);

// One printed row: its texts (one per table column), body font size less the
// depth, bold when expanded.
struct TPrintRow {
    TResultadosNode* Node;
    QStringList Texts;
    bool Bold;
};
TPrintRow MakePrintRow(const TOvdaResultadosModel& model, TResultadosNode& node);
// The table's columns scaled to the printable width (millimetres), plus the
// one that runs to the paper's edge.
struct TPrintColumn {
    int Left, Right;
    bool AlignRight;
};
std::vector<TPrintColumn> PrintColumns(const TOvdaResultadosModel& model, int paperWidth,
                                       const QMargins& margins);
std::vector<TPrintColumn> PrintColumns(const std::vector<int>& widths,
                                       const std::vector<bool>& alignRight, int paperWidth,
                                       const QMargins& margins);
// How the columns go onto paper: the table as it stands when every value
// column's widest text (needMm, 0 for the level column) fits its scaled width;
// else on a turned page; else its value columns split over pages side by
// side, each part led by the level column. Parts hold table column numbers.
struct TPrintPlan {
    bool Landscape = false;
    int PaperWidth = 0; // mm
    std::vector<std::vector<int>> Parts;
};
TPrintPlan PlanPrintColumns(const std::vector<int>& widths, const std::vector<int>& needMm,
                            bool levelColumn, const QSize& paper, const QMargins& margins);

// Lays the shown rows out on pages (see TPrintInfo); no window.
void PrintResultados(TOvdaResultadosModel& model, const TPrintInfo& info);
// Writes the shown rows as a workbook; TemplateName and SheetName are not used.
// AppTitle heads the sheet (the application's title by default).
void ExportResultadosToXLS(TOvdaResultadosModel& model, const std::string& TemplateName,
                           const std::string& FileName, const std::string& SheetName,
                           const std::string& Titulo, const std::string& Subtitulo,
                           const std::string& AppTitle = {});
// The same rows and columns as the workbook, as CSV: UTF-8, a header row,
// numbers with a full stop whatever the locale, lines ended by CR LF. A note
// (how the figures were made) follows the rows as a line of its own.
void ExportResultadosToCSV(TOvdaResultadosModel& model, const std::string& FileName,
                           const std::string& Note = {});
// A CSV number: the shortest text that reads back as the same value, full stop, no grouping.
std::string CsvNumber(double v);
