// velamar-data table: one election's results table built as the results
// window builds it (the same table document, with no widget), expanded to a
// depth, and written as the window would: the workbook export, the printout
// as a PDF through the page engine, and/or a picture of the table. Needs no
// display.
#include "cli/Commands.h"
#include "cli/WindowCommands.h"
#include "datamodule/VelaDataModule.h"
#include "datamodule/VelaProduct.h"
#include "presentation/OvdaImageList.h"
#include "presentation/PageLayout.h"
#include "presentation/ResultadosDocument.h"
#include "storage/DataValues.h"
#include "storage/SafeFile.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <cstdlib>
#include <ostream>

namespace {

// The title of the program, which heads printouts and workbooks.
const char* const SAppTitle = kProductAcronym;

// The table's picture over a line that says how its figures were made.
QImage WithNote(const TResultadosDocument& table, QSize size, const QFont& font,
                const std::string& note) {
    // The note's band is one font line plus 8 pixels, and the table gets the rest: at 900 pixels
    // tall with a 20-pixel line, the table is drawn 872 pixels high.
    const int band = QFontMetrics(font).height() + 8;
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::white);
    QPainter p(&out);
    // When the image is no taller than the band, the table is left out and only the white
    // background and the note remain.
    if (size.height() > band)
        p.drawImage(0, 0, table.Picture(QSize(size.width(), size.height() - band), font));
    QFont italic = font;
    italic.setItalic(true);
    p.setFont(italic);
    p.setPen(Qt::black);
    // The note sits in the bottom band, inset 6 pixels on each side and centred vertically, in an
    // italic copy of the font.
    p.drawText(QRect(6, size.height() - band, size.width() - 12, band),
               Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(note));
    return out;
}

} // namespace

int CmdTable(const TCommandLine& args, std::ostream& out, std::ostream& err) {
    // The data folder comes in pos[0] and the key text in pos[1]; a key that is not an integer
    // ends with the usage message.
    const TArgs pos = args.WithDataDir(1);
    int64_t key = 0;
    if (!dsutil::ParseInt64(pos[1], key)) args.FailUsage();
    const int64_t expand = args.Number("--expand", 1);
    const int64_t width = args.Number("--width", 1600), height = args.Number("--height", 900);
    const bool bars = args.Flag("--bars");
    const std::string xml = args.Value("--xml").value_or(""),
                      pdf = args.Value("--pdf").value_or(""),
                      png = args.Value("--png").value_or("");
    // At least one output is required, and this is checked before any Qt object is made.
    if (xml.empty() && pdf.empty() && png.empty())
        args.Fail("nothing to write (--xml, --pdf or --png)");
    // Every output needs QtGui's application object for fonts, images and painting; without it the
    // command exits with the usage code.
    if (!EnsureGuiApplication("table", err)) return kExitUsage;
    {
        // TOpenElection opens the data module, any summed dataset and the server, and raises its
        // error here for an unknown key or plan.
        TOpenElection election(pos[0], pos[1], static_cast<int>(key),
                               args.Value("--plan").value_or(""));
        TVelaDataMod& dm = election.dm;
        TOvdaResultadosServer& server = election.server;
        const int k = election.key;

        // The table as the results window sets it up.
        TResultadosDocument table;
        TOvdaResultadosModel& model = table.Model();
        // Emblem images are attached only when the global column list has none, so a list set
        // earlier is kept.
        if (!dm.colListGlobalDefs.Images())
            dm.colListGlobalDefs.SetImages(&TOvdaImageList::Emblems());
        model.SetResultadosDataSource(&server);
        model.SetRootDisplayLabel(QStringLiteral("Quenara"));
        model.SetActive(true);
        model.SetFieldOrder(dm.GetOrden(k));
        model.SetDisplayKind(bars ? dkGraphic : dkNumeric);
        // Expansion happens before counting, so the row count reflects the expanded tree; per the
        // usage text, 1 leaves only the root open.
        table.ExpandAbove(static_cast<int>(expand));
        int rows = 0;
        ForEachShownNode(model, [&](TResultadosNode&) { ++rows; });
        // The window's caption: the description, a comma and the year.
        const std::string caption =
            dm.GetDescripcion(k) + ", " + std::to_string(dm.GetAnioAsInt(k));
        // In another plan's districts, every output says how it was summed.
        const std::string method = election.Nota();

        if (!xml.empty()) {
            // The workbook is titled through the window title mask, and its subtitle is the
            // description with the method appended after a full stop.
            table.ExportToXLS(xml, dm.GetHeader(-1, kWindowTitleMask),
                              dm.GetDescripcion(k) + (method.empty() ? "" : ". " + method),
                              QGuiApplication::applicationDisplayName().toStdString());
            out << xml << ": " << rows << " rows\n";
        }
        if (!pdf.empty()) {
            // The print goes into the page layout, set as the preview. The preview is cleared
            // afterwards so the print info keeps no pointer to this local object, and the pages
            // are then written as a PDF.
            TPageLayout pages;
            TPrintInfo& info = table.PrintInfo();
            info.SetLogoAlign(laLeft);
            // Header lines are joined by carriage returns: program title, caption, then the method
            // when summing into another plan.
            info.SetPrintHeader(
                QString::fromUtf8(SAppTitle) + u'\r' + QString::fromStdString(caption) +
                (method.empty() ? QString() : u'\r' + QString::fromStdString(method)));
            info.SetPrintPreview(&pages);
            table.Print();
            info.SetPrintPreview(nullptr);
            pages.PrintPagesToPdf(QString::fromStdString(pdf), 1, 0);
            out << pdf << ": " << pages.PageCount() << " pages\n";
        }
        if (!png.empty()) {
            const QFont font = TResultadosDocument::CellFont();
            const QSize size(static_cast<int>(width), static_cast<int>(height));
            const QImage picture =
                method.empty() ? table.Picture(size, font) : WithNote(table, size, font, method);
            // The PNG is encoded in memory first, so an encoding failure throws before the output
            // file is written; the bytes then go out through TSafeFileWriter on Commit.
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            if (!picture.save(&buffer, "PNG")) throw Exception("Could not encode the picture");
            TSafeFileWriter file(png);
            file.Stream().WriteBuffer(bytes.constData(), bytes.size());
            file.Commit();
            out << png << ": " << width << "x" << height << " pixels\n";
        }
        if (!method.empty()) out << method << "\n";
        for (const std::string& w : election.reagregado.Avisos)
            err << "velamar-data table: " << w << "\n";
    }
    return kExitOk;
}

// Width and height take 64 to 16384 pixels, and --expand takes 0 to 16.
const TCommand kTableCommand{
    {"table",
     "[DIR] KEY [--expand N] [--bars] [--plan PLAN] [--xml OUT] [--pdf OUT] [--png OUT] "
     "[--width W] [--height H]",
     {RangeOption("--expand", 0, 16),
      PlanOption(),
      {"--bars"},
      {"--xml", okText},
      {"--pdf", okText},
      {"--png", okText},
      RangeOption("--width", 64, 16384),
      RangeOption("--height", 64, 16384)}},
    "an election's results table as the window builds it, expanded above depth N\n"
    "(1: the root open): workbook, printout (PDF) and/or picture; --plan PLAN: in\n"
    "the districts of another plan of its kind, summed from its sections",
    CmdTable};
