/*
 * Prints the results tree and exports it as spreadsheet XML or CSV, all three reading the same
 * rows: the nodes ForEachShownNode visits, each read after JumpToSourceRecord puts the server on
 * that node's record. Printing first gathers every row's texts and measures the widest text of
 * each value column. PlanPrintColumns then chooses between the sheet as asked, the sheet turned to
 * landscape, or value columns shared over several pages that each repeat the level column.
 * PrintResultados borrows the layout's page event and orientation for the document and gives both
 * back on exit. The two exports share WalkExportTable for headers and cells, and each writes
 * through TSafeFileWriter and ends with Commit.
 */
#include "presentation/ResultadosPrint.h"

#include "presentation/PageLayout.h"
#include "presentation/WaitCursor.h"
#include "storage/SafeFile.h"
#include "storage/ScopeGuard.h"

#include <QFontMetrics>

#include <charconv>
#include <cmath>
#include <memory>
#include <numeric>

// The footer line added under the rule line; <<pagenumber>> is handed to the layout unchanged.
const char* const SResultadosFooter =
    "Vudez Electoral de Quenara, 1977-2005  ~  Página <<pagenumber>>";

namespace {

// A value column captioned exactly with this word gets its acronym appended in export headers.
const char* const SSumaHeader = "Suma";

// UTF-8 bytes of a QString, for the std::string based exports.
std::string U(const QString& s) {
    return s.toStdString();
}

// Fixed notation with two decimals and a full stop, whatever the locale:
// the spreadsheet reads nothing else.
std::string SheetNumber(double v) {
    char buf[64];
    // to_chars ignores the locale: 1234.5 gives 1234.50, with no thousands separator; the sBody
    // style's number format does the grouping on display.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

// A pixel-sized font's size in points at the engine's screen resolution.
int PointSize(const QFont& f, const TPageLayout& pages) {
    // A font set in points keeps its size; one set in pixels is converted at 72 points per inch,
    // e.g. 11 px at 96 px per inch is 8.25 pt, rounded to 8.
    const double pt =
        f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize() * 72.0 / pages.ScreenPxPerInchY();
    return std::max(1, int(std::lround(pt)));
}

// A point-sized font as the page engine draws it: in pixels at its resolution.
QFont PrinterFont(QFont f, const TPageLayout& pages) {
    // Expects a point-sized font, as WithPointSize returns: 8 pt at 600 px per inch becomes 8 ×
    // 600 / 72 ≈ 66.7, so 67 px, and QFontMetrics on it measures what the page will show.
    f.setPixelSize(
        std::max(1, int(std::lround(f.pointSizeF() * pages.PrinterPxPerInch().y() / 72.0))));
    return f;
}

QFont WithPointSize(QFont f, int pt) {
    // Clamped to 1 because callers subtract the node depth from the body size, which can reach
    // zero or less on deep levels.
    f.setPointSize(std::max(1, pt));
    return f;
}

} // namespace

// ---------------------------------------------------------------------------

TPrintInfo::TPrintInfo() {
    // Both defaults are in pixels; PrintResultados turns the body size into points through
    // PointSize before deriving heading and row sizes.
    FPrintBodyFont = QFont(QStringLiteral("Liberation Sans"));
    FPrintBodyFont.setPixelSize(11);
    FPrintHeadFont = QFont(QStringLiteral("Liberation Sans"));
    FPrintHeadFont.setPixelSize(21);
    FPrintHeadFont.setBold(true);
    FPrintHeadFont.setItalic(true);
}

// Runs from the page event on every page: the logo is drawn 10 mm tall at the top margin, its
// width kept in proportion.
void TPrintInfo::PaintLogo(TPageLayout& sender) const {
    // A picture without height has no width either: nothing to draw.
    if (FPrintLogo.isNull() || FPrintLogo.height() <= 0) return;
    const QMargins m = sender.PageMargins();
    const QSize paper = sender.PaperSize();
    // Width in millimetres for a 10 mm height: a 300 by 100 picture gets 30 mm.
    const int width = FPrintLogo.width() * 10 / FPrintLogo.height();
    int left = m.left();
    const int right = left + width;
    // Centring uses the span from the left margin to the paper edge: paper 210, margin 10, width
    // 30 give right 40 and left 10 + 85 = 95; laRight sets left to 180, so the logo ends on the
    // paper edge.
    if (FLogoAlign == laCenter)
        left += (paper.width() - right) / 2;
    else if (FLogoAlign == laRight)
        left += paper.width() - right;
    // The two corners are converted separately, so the drawn size follows the layout's own
    // millimetre to pixel rounding.
    const QPoint topLeft(sender.MmToPrinterPxX(left), sender.MmToPrinterPxY(m.top()));
    const QPoint bottomRight(sender.MmToPrinterPxX(left + width),
                             sender.MmToPrinterPxY(m.top() + 10));
    sender.DrawBMP(
        QRect(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y())),
        FPrintLogo);
}

// ---------------------------------------------------------------------------

void TRVTExcelProperties::InitStyles() {
    // The same four one-point borders go on heading, first-column and body cells, not on the
    // titles.
    const std::string borders =
        "<Borders><Border ss:Position=\"Bottom\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/>"
        "<Border ss:Position=\"Left\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/>"
        "<Border ss:Position=\"Right\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/>"
        "<Border ss:Position=\"Top\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/></Borders>";
    // Each entry is a style ID, an equals sign and that style's XML; export cells name styles by
    // ID, and sBody's #,##0 shows numbers grouped without decimals.
    Styles = {
        "sTitle=<Alignment ss:Horizontal=\"Center\" ss:Vertical=\"Center\" ss:WrapText=\"0\"/>"
        "<Font ss:Size=\"16\" ss:Bold=\"1\"/>",
        "sSubtit=<Alignment ss:Horizontal=\"Center\" ss:Vertical=\"Center\" ss:WrapText=\"1\"/>"
        "<Font ss:Size=\"12\" ss:Bold=\"1\"/>",
        "sHead=<Alignment ss:Horizontal=\"Center\" ss:Vertical=\"Center\" ss:WrapText=\"1\"/>"
        "<Font ss:Size=\"8\" ss:Bold=\"1\"/><Interior ss:Color=\"#C0C0C0\"/>" +
            borders,
        "sFCol=<Alignment ss:Horizontal=\"Left\" ss:Vertical=\"Center\" ss:WrapText=\"0\"/>"
        "<Font ss:Size=\"8\" ss:Bold=\"1\"/><Interior ss:Color=\"#C0C0C0\"/>" +
            borders,
        "sBody=<Alignment ss:Horizontal=\"Center\" ss:Vertical=\"Center\" ss:WrapText=\"1\"/>"
        "<Font ss:Size=\"8\"/><NumberFormat ss:Format=\"#,##0\"/>" +
            borders,
    };
}

// ---------------------------------------------------------------------------

QStringList SplitPrintHeader(const QString& header) {
    // Splits on carriage returns, then drops line feeds: "A\r\nB" gives A and B, while "A\nB"
    // without a carriage return becomes the single line AB.
    QStringList lines = header.split(u'\r');
    for (QString& l : lines)
        l.remove(u'\n');
    return lines;
}

// Visits in preorder, each parent before its children, the order the table lists them.
void ForEachShownNode(const TOvdaResultadosModel& model,
                      const std::function<void(TResultadosNode& node)>& visit) {
    std::function<void(TResultadosNode&)> walk = [&](TResultadosNode& n) {
        visit(n);
        // Children of a collapsed node are not shown, built or not.
        if (n.Count() == 0 || !TOvdaResultadosModel::IsShown(&n.Child(0))) return;
        for (int i = 0; i < n.Count(); ++i)
            walk(n.Child(i));
    };
    // Nothing is visited while the model has no state root.
    if (TResultadosNode* root = model.StateRootNode()) walk(*root);
}

QString PrintLevelText(const TOvdaResultadosModel& model, const TResultadosNode& node) {
    // The root prints the model's root label instead of its level text; deeper rows are indented
    // three blanks per level, six at depth 2.
    if (node.Depth == 0) return model.RootDisplayLabel();
    return QString(3 * node.Depth, u' ') + model.LevelText(&node);
}

TPrintRow MakePrintRow(const TOvdaResultadosModel& model, TResultadosNode& node) {
    // AbsoluteValue takes only a column and a depth, so the server is first put on this node's
    // record before any value is read.
    model.JumpToSourceRecord(&node);
    // Expanded nodes print bold.
    TPrintRow row{&node, {}, node.Expanded()};
    for (int i = 0; i < model.ColumnCount(); ++i) {
        const TResultadosColumn& c = model.Column(i);
        // Texts hold one entry per model column, hidden ones too, so their indexes match the
        // column numbers in a print plan.
        row.Texts << (c.Descriptor ? TOvdaResultadosModel::NumberText(
                                         model.AbsoluteValue(*c.Descriptor, node.Depth))
                                   : PrintLevelText(model, node));
    }
    return row;
}

std::vector<TPrintColumn> PrintColumns(const std::vector<int>& widths,
                                       const std::vector<bool>& alignRight, int paperWidth,
                                       const QMargins& margins) {
    // Tree widths scaled to the printable width, 5 pixels between columns.
    std::vector<TPrintColumn> cols;
    // Starts at -5 so n columns add n-1 gaps: widths 100, 80, 80 give total 270.
    int total = -5;
    for (const int w : widths)
        total += w + 5;
    const int printable = paperWidth - margins.left() - margins.right();
    int x = margins.left();
    if (total > 0)
        for (size_t i = 0; i < widths.size(); ++i) {
            // Integer scaling to the printable width: paper 210 and margins 10 leave 190, so
            // columns come out 70, 56 and 56 with gaps of 3, at 10-80, 83-139 and 142-198.
            const int wi = widths[i] * printable / total;
            cols.push_back({x, x + wi, alignRight[i]});
            x = x + printable * 5 / total + wi;
        }
    // A left-aligned filler column from the table's end to the paper edge (201-210 in the example)
    // is always added; with no widths or a zero total it is the only column and starts at the left
    // margin.
    cols.push_back({x, paperWidth, false});
    return cols;
}

std::vector<TPrintColumn> PrintColumns(const TOvdaResultadosModel& model, int paperWidth,
                                       const QMargins& margins) {
    // Hidden columns count too.
    std::vector<int> widths;
    std::vector<bool> right;
    for (int i = 0; i < model.ColumnCount(); ++i) {
        widths.push_back(model.Column(i).Width);
        // The level column, having no descriptor, is left-aligned; value columns are
        // right-aligned.
        right.push_back(model.Column(i).Descriptor != nullptr);
    }
    return PrintColumns(widths, right, paperWidth, margins);
}

TPrintPlan PlanPrintColumns(const std::vector<int>& widths, const std::vector<int>& needMm,
                            bool levelColumn, const QSize& paper, const QMargins& margins) {
    // A value column fits when its widest text does; level names are shortened to theirs.
    auto fits = [&](const std::vector<int>& part, int paperWidth) {
        std::vector<int> w;
        std::vector<bool> right;
        for (const int c : part) {
            w.push_back(widths[size_t(c)]);
            // Only the level column counts as left-aligned, and left-aligned columns are never
            // checked against needMm.
            right.push_back(!(levelColumn && c == 0));
        }
        const std::vector<TPrintColumn> cols = PrintColumns(w, right, paperWidth, margins);
        // The filler column PrintColumns appends lies past part.size() and is never checked.
        for (size_t i = 0; i < part.size(); ++i)
            if (cols[i].AlignRight && cols[i].Right - cols[i].Left < needMm[size_t(part[i])])
                return false;
        return true;
    };
    const int n = int(widths.size());
    std::vector<int> all(static_cast<size_t>(n));
    std::iota(all.begin(), all.end(), 0);
    TPrintPlan plan;
    plan.PaperWidth = paper.width();
    if (fits(all, paper.width())) {
        plan.Parts = {all};
        return plan;
    }
    // A table too wide for a standing page is turned; wider still, its value
    // columns go onto further pages side by side, each with the level column.
    plan.Landscape = paper.width() < paper.height();
    plan.PaperWidth = std::max(paper.width(), paper.height());
    if (fits(all, plan.PaperWidth)) {
        plan.Parts = {all};
        return plan;
    }
    // The fewest pages side by side, the value columns shared out evenly.
    const int first = levelColumn ? 1 : 0, values = n - first;
    for (int pages = 2; pages <= values; ++pages) {
        // Ceiling division: 10 value columns on 3 pages give parts of 4, 4 and 2; on 4 pages 3, 3,
        // 3 and 1.
        const int each = (values + pages - 1) / pages;
        plan.Parts.clear();
        bool ok = true;
        for (int c = first; c < n; c += each) {
            // Every part starts with the level column when there is one.
            std::vector<int> part(all.begin(), all.begin() + first);
            for (int j = c; j < std::min(n, c + each); ++j)
                part.push_back(j);
            ok = ok && fits(part, plan.PaperWidth);
            plan.Parts.push_back(std::move(part));
        }
        if (ok) break; // else with one column a page: as good as it gets
    }
    // With fewer than two value columns the loop never runs, so the whole table goes on one page
    // even when it does not fit.
    if (plan.Parts.empty()) plan.Parts = {all};
    return plan;
}

void PrintResultados(TOvdaResultadosModel& model, const TPrintInfo& info) {
    // Without a layout of the caller's the pages go to one of our own.
    std::unique_ptr<TPageLayout> own;
    TPageLayout* P = info.PrintPreview();
    if (!P) {
        own = std::make_unique<TPageLayout>();
        P = own.get();
    }
    // The layout's page event may belong to a preview control: lent for the document.
    TPageLayout::TNewPageEvent saved = std::move(P->OnNewPage);
    // Declared after own, so on any exit the event is handed back before an owned layout is
    // destroyed; saved, captured by reference in the handler below, lives until then.
    auto restore = ScopeExit([&] { P->OnNewPage = std::move(saved); });
    // The handlers chain: the lent one runs first, then the logo is painted.
    P->OnNewPage = [&info, &saved](TPageLayout& sender, int n) {
        if (saved) saved(sender, n);
        info.PaintLogo(sender);
    };

    // The rows and the widest text of every column first: they decide whether
    // the table fits the page as it stands.
    const int bodyPt = PointSize(info.PrintBodyFont(), *P);
    const QFont headFont = WithPointSize(info.PrintHeadFont(), bodyPt + 1);
    QStringList headers;
    std::vector<int> widths, needPx(size_t(model.ColumnCount()), 0);
    for (int i = 0; i < model.ColumnCount(); ++i) {
        const TResultadosColumn& c = model.Column(i);
        // Printed headings use the descriptor's acronym, the level column its caption.
        headers << (c.Descriptor ? QString::fromStdString(c.Descriptor->Acronimo()) : c.Caption);
        widths.push_back(c.Width);
    }
    // Each row keeps the font it will print with, so measuring and drawing agree.
    struct TRow {
        TPrintRow Row;
        QFont Font;
    };
    std::vector<TRow> rows;
    {
        TWaitCursor wait;
        ForEachShownNode(model, [&](TResultadosNode& node) {
            TRow r{MakePrintRow(model, node),
                   WithPointSize(info.PrintBodyFont(), bodyPt - node.Depth)};
            r.Font.setBold(r.Row.Bold);
            rows.push_back(std::move(r));
        });
    }
    const auto measure = [&](const QFont& f, const QString& s) {
        // Measured in printer pixels with blanks trimmed, as the page engine sets the text.
        return QFontMetrics(PrinterFont(f, *P)).horizontalAdvance(s.trimmed());
    };
    for (int i = 0; i < model.ColumnCount(); ++i) {
        // The level column keeps a need of 0, so it never decides the plan: its names are elided
        // below instead.
        if (!model.Column(i).Descriptor) continue;
        int& need = needPx[size_t(i)];
        // Headings may wrap at their blanks: the longest word must fit.
        for (const QString& word : headers[i].split(u' ', Qt::SkipEmptyParts))
            need = std::max(need, measure(headFont, word));
        for (const TRow& r : rows)
            need = std::max(need, measure(r.Font, r.Row.Texts[i]));
    }
    // In millimetres, with room to tell one number from the next.
    std::vector<int> needMm;
    for (const int px : needPx)
        needMm.push_back(px > 0 ? P->PrinterPxToMmX(px) + 2 : 0);
    // The sheet as the caller asked for it; turned for this document only.
    const QMargins margins(10, 10, 10, 10);
    const QPageLayout::Orientation asked = P->RequestedOrientation();
    const QSize sheet = P->PaperSize();
    const int shortSide = std::min(sheet.width(), sheet.height()),
              longSide = std::max(sheet.width(), sheet.height());
    // The requested orientation decides which side is the width, whichever way PaperSize reports
    // the sheet.
    const QSize paper =
        asked == QPageLayout::Portrait ? QSize(shortSide, longSide) : QSize(longSide, shortSide);
    const TPrintPlan plan =
        PlanPrintColumns(widths, needMm, model.HasLevelColumn(), paper, margins);
    // Turned only when the plan says so; unturn restores the requested orientation after the
    // document, on an early exit too.
    P->SetOrientation(plan.Landscape ? QPageLayout::Landscape : asked);
    auto unturn = ScopeExit([&] { P->SetOrientation(asked); });

    P->BeginDoc();
    P->SetPageMargins(margins);
    P->SetTabStops({2, 4, 6, 8});
    P->SetTextAlign(taCenter);
    P->SetFont(info.PrintHeadFont());
    for (const QString& line : SplitPrintHeader(info.PrintHeader()))
        P->AddTextToHeader(line);
    // The footer uses the current font, the heading face just set, at 8 points.
    P->SetFont(WithPointSize(P->Font(), 8));
    P->AddLineToFooter(false);
    P->AddTextToFooter(QString::fromUtf8(SResultadosFooter));

    // Each part has its own column set; parts after the first start on a fresh page with the
    // previous part's columns cleared.
    for (size_t k = 0; k < plan.Parts.size(); ++k) {
        const std::vector<int>& part = plan.Parts[k];
        if (k > 0) {
            P->NewPage();
            P->ClearColumns();
        }
        std::vector<int> w;
        std::vector<bool> right;
        QStringList partHeaders;
        for (const int c : part) {
            w.push_back(widths[size_t(c)]);
            right.push_back(model.Column(c).Descriptor != nullptr);
            partHeaders << headers[c];
        }
        const std::vector<TPrintColumn> cols =
            PrintColumns(w, right, P->PaperSize().width(), P->PageMargins());
        // The filler column is added too, left-aligned.
        for (const TPrintColumn& c : cols)
            P->AddColumn(c.Left, c.Right, c.AlignRight ? caRight : caLeft);
        P->SetFont(headFont);
        // A heading wider than its column goes on as many heading rows as it needs.
        const QFontMetrics headMetrics(PrinterFont(headFont, *P));
        // Greedy wrap: words join the current line while it still fits the column less one pixel,
        // so a three-word heading whose column fits only two words gives two lines; a single word
        // wider than the column still gets its own line.
        std::vector<QStringList> headLines;
        for (size_t i = 0; i < part.size(); ++i) {
            const int room = P->MmToPrinterPxX(cols[i].Right) - P->MmToPrinterPxX(cols[i].Left) - 1;
            QStringList lines;
            for (const QString& word : partHeaders[int(i)].split(u' ', Qt::SkipEmptyParts)) {
                if (!lines.isEmpty() &&
                    headMetrics.horizontalAdvance(lines.back() + u' ' + word) <= room)
                    lines.back() += u' ' + word;
                else
                    lines << word;
            }
            headLines.push_back(lines);
        }
        // As many heading rows as the tallest heading needs; shorter headings fill the rest with
        // the empty strings value() returns.
        size_t headRows = 1;
        for (const QStringList& l : headLines)
            headRows = std::max(headRows, size_t(l.size()));
        for (size_t r = 0; r < headRows; ++r) {
            QStringList row;
            for (const QStringList& l : headLines)
                row << l.value(int(r));
            P->AddColumnHeaders(row);
        }
        // The body font set here is replaced by each row's own font before it is drawn.
        P->SetFont(info.PrintBodyFont());
        TWaitCursor wait;
        for (const TRow& r : rows) {
            QStringList texts;
            for (size_t i = 0; i < part.size(); ++i) {
                // Texts are indexed by model column, so part[i] picks this part's columns.
                const QString& text = r.Row.Texts[part[i]];
                // A name longer than its column ends in an ellipsis, never under the numbers.
                texts << (right[i] ? text
                                   : QFontMetrics(PrinterFont(r.Font, *P))
                                         .elidedText(text, Qt::ElideRight,
                                                     P->MmToPrinterPxX(cols[i].Right) -
                                                         P->MmToPrinterPxX(cols[i].Left) - 1));
            }
            P->SetFont(r.Font);
            P->DrawTextAcrossCols(texts);
        }
    }
    P->EndDoc();
}

// ---------------------------------------------------------------------------

namespace {

// One exported cell: the level column's text, or a value (NaN: no value).
struct TExportCell {
    std::string Text;
    double Value = 0;
    bool IsLevel = false;
};

// The rows and columns both exports write: the headers, then every shown row.
void WalkExportTable(TOvdaResultadosModel& model,
                     const std::function<void(const std::vector<std::string>&)>& header,
                     const std::function<void(const std::vector<TExportCell>&)>& row) {
    const int C = model.ColumnCount();
    std::vector<std::string> headers;
    for (int i = 0; i < C; ++i) {
        const TResultadosColumn& c = model.Column(i);
        QString h = c.Caption;
        // A value column with no caption gets its acronym alone, the leading blank trimmed away;
        // one captioned with SSumaHeader becomes that word plus the acronym.
        if (c.Descriptor && (h.isEmpty() || h == QString::fromUtf8(SSumaHeader)))
            h = (h + u' ' + QString::fromStdString(c.Descriptor->Acronimo())).trimmed();
        headers.push_back(U(h));
    }
    header(headers);
    // One cell vector serves every row: each field is rewritten, Text emptied for value cells and
    // Value set to 0 for the level cell.
    std::vector<TExportCell> cells(static_cast<size_t>(C));
    ForEachShownNode(model, [&](TResultadosNode& node) {
        // The same jump as in printing, before any value of this row is read.
        model.JumpToSourceRecord(&node);
        for (int i = 0; i < C; ++i) {
            const TResultadosColumn& c = model.Column(i);
            TExportCell& cell = cells[static_cast<size_t>(i)];
            cell.IsLevel = !c.Descriptor;
            cell.Text = cell.IsLevel ? U(PrintLevelText(model, node)) : std::string();
            cell.Value = cell.IsLevel ? 0 : model.AbsoluteValue(*c.Descriptor, node.Depth);
        }
        row(cells);
    });
}

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& text) {
    // Fields with no comma, quote, CR or LF go out as they are.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        // Quotes are doubled inside the quoting: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

} // namespace

std::string CsvNumber(double v) {
    char buf[64];
    // Shortest text that reads back as the same double, whatever the locale: 0.1 gives 0.1, 1234
    // gives 1234. The CSV export never passes NaN here; it writes an empty field instead.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

void ExportResultadosToXLS(TOvdaResultadosModel& model, const std::string& /*TemplateName*/,
                           const std::string& FileName, const std::string& /*SheetName*/,
                           const std::string& Titulo, const std::string& Subtitulo,
                           const std::string& AppTitle) {
    // Written beside and put in place at the end: a failure keeps the old file.
    TSafeFileWriter file(FileName);
    TWaitCursor wait;
    TStream& s = file.Stream();
    TRVTExcelProperties props;
    props.OutputExcelXMLHeader(s);

    const int C = model.ColumnCount();
    auto titleRow = [&](const char* style, const std::string& text) {
        WriteText(s, "   <Row>");
        // Titles span every column: MergeAcross counts the extra cells, 9 for a 10-column table.
        WriteText(s, std::string("    <Cell ss:StyleID=\"") + style + "\" ss:MergeAcross=\"" +
                         std::to_string(C - 1) + "\"><Data ss:Type=\"String\">" +
                         ExcelXmlEscape(text) + "</Data></Cell>");
        WriteText(s, "   </Row>");
    };
    WriteText(s, " <Worksheet ss:Name=\"Resultados\">");
    WriteText(s, "  <Table>");
    // Only the first column, the level names, gets a set width.
    WriteText(s, "    <Column ss:Width=\"200\"/>");
    // The application title always comes first; title and subtitle only when given.
    titleRow("sTitle", AppTitle);
    if (!Titulo.empty()) titleRow("sTitle", Titulo);
    if (!Subtitulo.empty()) titleRow("sSubtit", Subtitulo);

    auto cell = [&](const char* style, const char* type, const std::string& text) {
        WriteText(s, std::string("    <Cell ss:StyleID=\"") + style + "\"><Data ss:Type=\"" + type +
                         "\">" + ExcelXmlEscape(text) + "</Data></Cell>");
    };
    WalkExportTable(
        model,
        [&](const std::vector<std::string>& headers) {
            WriteText(s, "   <Row>");
            for (const std::string& h : headers)
                cell("sHead", "String", h);
            WriteText(s, "   </Row>");
        },
        [&](const std::vector<TExportCell>& cells) {
            WriteText(s, "   <Row>");
            for (const TExportCell& c : cells) {
                if (c.IsLevel)
                    cell("sFCol", "String", c.Text);
                else if (std::isnan(c.Value))
                    cell("sBody", "String", "");
                else
                    cell("sBody", "Number", SheetNumber(c.Value));
            }
            WriteText(s, "   </Row>");
        });
    WriteText(s, "  </Table>");
    WriteText(s, "  <WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\"/>");
    WriteText(s, " </Worksheet>");
    WriteText(s, "</Workbook>");
    file.Commit();
}

void ExportResultadosToCSV(TOvdaResultadosModel& model, const std::string& FileName,
                           const std::string& Note) {
    TSafeFileWriter file(FileName);
    TWaitCursor wait;
    TStream& s = file.Stream();
    auto line = [&s](const std::vector<std::string>& fields) {
        std::string text;
        for (size_t i = 0; i < fields.size(); ++i)
            text.append(i ? "," : "").append(CsvField(fields[i]));
        // Every line, headers included, ends in CR LF.
        text += "\r\n";
        s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    };
    // The header line goes through the same line writer, so headings get CSV quoting too.
    WalkExportTable(model, line, [&](const std::vector<TExportCell>& cells) {
        std::vector<std::string> fields;
        for (const TExportCell& c : cells)
            fields.push_back(c.IsLevel             ? c.Text
                             : std::isnan(c.Value) ? std::string()
                                                   : CsvNumber(c.Value));
        line(fields);
    });
    // An optional note goes last as a one-field line, quoted when it holds a comma, quote or line
    // break.
    if (!Note.empty()) line({Note});
    file.Commit();
}
