#include "presentation/ResultadosPrint.h"

#include "presentation/Pages.h"
#include "presentation/WaitCursor.h"
#include "storage/SafeFile.h"
#include "storage/ScopeGuard.h"

#include <QDialog>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <memory>

const char* const SResultadosFooter =
    "Vudez Electoral de Quenara, 1977-2005  ~  Página <<pagenumber>>";

namespace {

const char* const SSumaHeader = "Suma";

std::string U(const QString& s) {
    return s.toStdString();
}

// Fixed notation with two decimals and a full stop, whatever the locale:
// the spreadsheet reads nothing else.
std::string SheetNumber(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

// A pixel-sized font's size in points at the engine's screen resolution.
int PointSize(const QFont& f, const TPageLayout& pages) {
    const double pt =
        f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize() * 72.0 / pages.ScreenPxPerInchY();
    return std::max(1, int(std::lround(pt)));
}

QFont WithPointSize(QFont f, int pt) {
    f.setPointSize(std::max(1, pt));
    return f;
}

} // namespace

// ---------------------------------------------------------------------------

TPrintInfo::TPrintInfo() {
    FPrintBodyFont = QFont(QStringLiteral("Liberation Sans"));
    FPrintBodyFont.setPixelSize(11);
    FPrintHeadFont = QFont(QStringLiteral("Liberation Sans"));
    FPrintHeadFont.setPixelSize(21);
    FPrintHeadFont.setBold(true);
    FPrintHeadFont.setItalic(true);
}

void TPrintInfo::PaintLogo(TPageLayout& sender) const {
    // A picture without height has no width either: nothing to draw.
    if (FPrintLogo.isNull() || FPrintLogo.height() <= 0) return;
    const QMargins m = sender.PageMargins();
    const QSize paper = sender.PaperSize();
    const int width = FPrintLogo.width() * 10 / FPrintLogo.height();
    int left = m.left();
    const int right = left + width;
    if (FLogoAlign == laCenter)
        left += (paper.width() - right) / 2;
    else if (FLogoAlign == laRight)
        left += paper.width() - right;
    const QPoint topLeft(sender.MmToPrinterPxX(left), sender.MmToPrinterPxY(m.top()));
    const QPoint bottomRight(sender.MmToPrinterPxX(left + width),
                             sender.MmToPrinterPxY(m.top() + 10));
    sender.DrawBMP(
        QRect(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y())),
        FPrintLogo);
}

// ---------------------------------------------------------------------------

void TRVTExcelProperties::InitStyles() {
    const std::string borders =
        "<Borders><Border ss:Position=\"Bottom\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/>"
        "<Border ss:Position=\"Left\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/>"
        "<Border ss:Position=\"Right\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/>"
        "<Border ss:Position=\"Top\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/></Borders>";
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
    QStringList lines = header.split(u'\r');
    for (QString& l : lines)
        l.remove(u'\n');
    return lines;
}

void ForEachShownNode(const TOvdaResultadosModel& model,
                      const std::function<void(TResultadosNode& node)>& visit) {
    std::function<void(TResultadosNode&)> walk = [&](TResultadosNode& n) {
        visit(n);
        // Children of a collapsed node are not shown, built or not.
        if (n.Count() == 0 || !TOvdaResultadosModel::IsShown(&n.Child(0))) return;
        for (int i = 0; i < n.Count(); ++i)
            walk(n.Child(i));
    };
    if (TResultadosNode* root = model.StateRootNode()) walk(*root);
}

QString PrintLevelText(const TOvdaResultadosModel& model, const TResultadosNode& node) {
    if (node.Depth == 0) return model.RootDisplayLabel();
    return QString(3 * node.Depth, u' ') + model.LevelText(&node);
}

TPrintRow MakePrintRow(const TOvdaResultadosModel& model, TResultadosNode& node) {
    model.JumpToSourceRecord(&node);
    TPrintRow row{&node, {}, node.Expanded()};
    for (int i = 0; i < model.ColumnCount(); ++i) {
        const TResultadosColumn& c = model.Column(i);
        row.Texts << (c.Descriptor ? TOvdaResultadosModel::NumberText(
                                         model.AbsoluteValue(*c.Descriptor, node.Depth))
                                   : PrintLevelText(model, node));
    }
    return row;
}

std::vector<TPrintColumn> PrintColumns(const TOvdaResultadosModel& model, int paperWidth,
                                       const QMargins& margins) {
    // Tree widths scaled to the printable width, 5 pixels between columns;
    // hidden columns count too.
    std::vector<TPrintColumn> cols;
    int total = -5;
    for (int i = 0; i < model.ColumnCount(); ++i)
        total += model.Column(i).Width + 5;
    const int printable = paperWidth - margins.left() - margins.right();
    int x = margins.left();
    if (total > 0)
        for (int i = 0; i < model.ColumnCount(); ++i) {
            const int wi = model.Column(i).Width * printable / total;
            cols.push_back({x, x + wi, model.Column(i).Descriptor != nullptr});
            x = x + printable * 5 / total + wi;
        }
    cols.push_back({x, paperWidth, false});
    return cols;
}

void PrintResultados(TOvdaResultadosModel& model, const TPrintInfo& info, bool preview) {
    // Without a layout of the caller's the pages go to a preview control of our own.
    std::unique_ptr<TPages> own;
    TPageLayout* P = info.PrintPreview();
    if (!P) {
        own = std::make_unique<TPages>();
        P = &own->Layout();
    }
    // The layout's page event may belong to a preview control: lent for the document.
    TPageLayout::TNewPageEvent saved = std::move(P->OnNewPage);
    auto restore = ScopeExit([&] { P->OnNewPage = std::move(saved); });
    P->OnNewPage = [&info, &saved](TPageLayout& sender, int n) {
        if (saved) saved(sender, n);
        info.PaintLogo(sender);
    };

    P->BeginDoc();
    P->SetPageMargins(QMargins(10, 10, 10, 10));
    P->SetTabStops({2, 4, 6, 8});
    P->SetTextAlign(taCenter);
    P->SetFont(info.PrintHeadFont());
    for (const QString& line : SplitPrintHeader(info.PrintHeader()))
        P->AddTextToHeader(line);
    P->SetFont(WithPointSize(P->Font(), 8));
    P->AddLineToFooter(false);
    P->AddTextToFooter(QString::fromUtf8(SResultadosFooter));

    for (const TPrintColumn& c : PrintColumns(model, P->PaperSize().width(), P->PageMargins()))
        P->AddColumn(c.Left, c.Right, c.AlignRight ? caRight : caLeft);

    const int bodyPt = PointSize(info.PrintBodyFont(), *P);
    P->SetFont(WithPointSize(info.PrintHeadFont(), bodyPt + 1));
    QStringList headers;
    for (int i = 0; i < model.ColumnCount(); ++i) {
        const TResultadosColumn& c = model.Column(i);
        headers << (c.Descriptor ? QString::fromStdString(c.Descriptor->Acronimo()) : c.Caption);
    }
    P->AddColumnHeaders(headers);
    P->SetFont(info.PrintBodyFont());
    {
        TWaitCursor wait;
        const QFont body = info.PrintBodyFont();
        ForEachShownNode(model, [&](TResultadosNode& node) {
            const TPrintRow row = MakePrintRow(model, node);
            QFont f = WithPointSize(body, bodyPt - node.Depth);
            f.setBold(row.Bold);
            P->SetFont(f);
            P->DrawTextAcrossCols(row.Texts);
        });
    }
    P->EndDoc();

    if (own && preview) {
        QDialog window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(own.get());
        window.setWindowState(Qt::WindowMaximized);
        window.exec();
        layout->removeWidget(own.get());
        own->setParent(nullptr); // the engine outlives the window and is freed below
    }
}

// ---------------------------------------------------------------------------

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
        WriteText(s, std::string("    <Cell ss:StyleID=\"") + style + "\" ss:MergeAcross=\"" +
                         std::to_string(C - 1) + "\"><Data ss:Type=\"String\">" +
                         ExcelXmlEscape(text) + "</Data></Cell>");
        WriteText(s, "   </Row>");
    };
    WriteText(s, " <Worksheet ss:Name=\"Resultados\">");
    WriteText(s, "  <Table>");
    WriteText(s, "    <Column ss:Width=\"200\"/>");
    titleRow("sTitle", AppTitle);
    if (!Titulo.empty()) titleRow("sTitle", Titulo);
    if (!Subtitulo.empty()) titleRow("sSubtit", Subtitulo);

    WriteText(s, "   <Row>");
    for (int i = 0; i < C; ++i) {
        const TResultadosColumn& c = model.Column(i);
        QString header = c.Caption;
        if (c.Descriptor && (header.isEmpty() || header == QString::fromUtf8(SSumaHeader)))
            header = (header + u' ' + QString::fromStdString(c.Descriptor->Acronimo())).trimmed();
        WriteText(s, "    <Cell ss:StyleID=\"sHead\"><Data ss:Type=\"String\">" +
                         ExcelXmlEscape(U(header)) + "</Data></Cell>");
    }
    WriteText(s, "   </Row>");

    auto cell = [&](const char* style, const char* type, const std::string& text) {
        WriteText(s, std::string("    <Cell ss:StyleID=\"") + style + "\"><Data ss:Type=\"" + type +
                         "\">" + ExcelXmlEscape(text) + "</Data></Cell>");
    };
    ForEachShownNode(model, [&](TResultadosNode& node) {
        model.JumpToSourceRecord(&node);
        WriteText(s, "   <Row>");
        for (int i = 0; i < C; ++i) {
            const TResultadosColumn& c = model.Column(i);
            if (!c.Descriptor) {
                cell("sFCol", "String", U(PrintLevelText(model, node)));
                continue;
            }
            const double v = model.AbsoluteValue(*c.Descriptor, node.Depth);
            if (std::isnan(v))
                cell("sBody", "String", "");
            else
                cell("sBody", "Number", SheetNumber(v));
        }
        WriteText(s, "   </Row>");
    });
    WriteText(s, "  </Table>");
    WriteText(s, "  <WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\"/>");
    WriteText(s, " </Worksheet>");
    WriteText(s, "</Workbook>");
    file.Commit();
}
