/*
 * Builds the print preview dialog: a column of buttons on the left, and on the right the TPages
 * engine's preview with page arrows under it. Each PrintPreview overload stores a refresh
 * callback, either the caller's table layout or the landscape picture page, and shows the dialog
 * modally. Every non-spontaneous show runs FormShow, which lays the pages out again and resets the
 * arrows to the new page count. Printing goes to a PDF file when no printer is installed,
 * otherwise through the print dialog to PrintToPrinter. Each On… hook, when set, replaces the Qt
 * dialog it stands for.
 */
#include "presentation/VelaPrintPrev.h"

#include "presentation/UiScale.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include <climits>

namespace {

// Window widths for each page orientation; SetOrientation resizes to these only when the
// orientation actually changes.
constexpr int kPortraitWidth = 370;
constexpr int kLandscapeWidth = 530;

} // namespace

// ---------------------------------------------------------------- arrows

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    FLeft = new QToolButton(this);
    FLeft->setArrowType(Qt::LeftArrow);
    FRight = new QToolButton(this);
    FRight->setArrowType(Qt::RightArrow);
    for (QToolButton* b : {FLeft, FRight}) {
        // Holding an arrow down keeps stepping through pages.
        b->setAutoRepeat(true);
        b->setFixedSize(18, 18);
        row->addWidget(b);
    }
    connect(FLeft, &QToolButton::clicked, this, [this] { Step(-1); });
    connect(FRight, &QToolButton::clicked, this, [this] { Step(1); });
}

void TUpDown::SetRange(int min, int max) {
    FMin = min;
    // A maximum below the minimum collapses the range to one value, so SetRange(1, 0) with no
    // pages gives 1..1 and the position becomes 1.
    FMax = std::max(min, max);
    FPosition = std::clamp(FPosition, FMin, FMax);
}

void TUpDown::SetPosition(int v) {
    FPosition = std::clamp(v, FMin, FMax);
}

void TUpDown::Step(int delta) {
    const int next = std::clamp(FPosition + delta, FMin, FMax);
    // At either end of the range no signal is emitted, so the shown page is not set again.
    if (next == FPosition) return;
    FPosition = next;
    emit OnChanging(next);
}

// ---------------------------------------------------------------- form

TPrintPreviewForm::TPrintPreviewForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Vista preliminar..."));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QFont formFont(QStringLiteral("DejaVu Sans"));
    formFont.setPointSizeF(8 * UiFontScale());
    setFont(formFont);
    // The form's own light brown, with its own dark text on it, on any palette.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xD2, 0xB8, 0x7D));
    pal.setColor(QPalette::WindowText, QColor(0x2B, 0x21, 0x10));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* sPanel1 = new QWidget(this);
    // Provisional width; the panel is widened below once its buttons give it a size hint.
    sPanel1->setFixedWidth(105);
    auto* buttons = new QVBoxLayout(sPanel1);
    sBitBtnPrint = new QPushButton(QStringLiteral("Imprimir"), sPanel1);
    sBitBtnCancel = new QPushButton(QStringLiteral("Cancelar"), sPanel1);
    // Two lines; Qt breaks at "\n" and would show the "\r" of "\r\n".
    sBitBtn1 = new QPushButton(QStringLiteral("Configurar\nimpresora"), sPanel1);
    for (QPushButton* b : {sBitBtnPrint, sBitBtnCancel, sBitBtn1}) {
        b->setAutoDefault(false);
        b->setMinimumHeight(36);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    // 105 pixels as designed, wider when a larger font needs it.
    sPanel1->setFixedWidth(std::max(105, sPanel1->sizeHint().width()));
    outer->addWidget(sPanel1);

    auto* sPanel2 = new QWidget(this);
    auto* right = new QVBoxLayout(sPanel2);
    right->setContentsMargins(4, 4, 4, 4);
    pagPreview = new TPages(sPanel2);
    QPalette silver = pagPreview->palette();
    silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    pagPreview->setPalette(silver);
    pagPreview->setFocusPolicy(Qt::StrongFocus);
    QFont pagesFont(QStringLiteral("Liberation Mono"));
    pagesFont.setPixelSize(16);
    pagPreview->setFont(pagesFont);
    pagPreview->SetNegsToParenthesesInCurrCols(false);
    pagPreview->SetHangIndent(0);
    pagPreview->SetLineSpacing(lsSingle);
    pagPreview->SetOrientation(QPageLayout::Portrait);
    pagPreview->SetTextAlign(taLeft);
    pagPreview->SetZoom(100);
    connect(pagPreview, &TPages::OnPreviewPageChanged, this,
            &TPrintPreviewForm::pagPreviewPreviewPageChanged);
    right->addWidget(pagPreview, 1);

    auto* bottom = new QHBoxLayout();
    sUpDown1 = new TUpDown(sPanel2);
    connect(sUpDown1, &TUpDown::OnChanging, this, &TPrintPreviewForm::sUpDown1ChangingEx);
    slblPage = new QLabel(QStringLiteral("Pg"), sPanel2);
    slblPage->setAlignment(Qt::AlignCenter);
    QFont bold = slblPage->font();
    bold.setBold(true);
    slblPage->setFont(bold);
    bottom->addWidget(sUpDown1);
    bottom->addWidget(slblPage, 1);
    right->addLayout(bottom);
    outer->addWidget(sPanel2, 1);

    connect(sBitBtnPrint, &QPushButton::clicked, this, [this] { sBitBtnPrintClick(); });
    connect(sBitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });

    // The engine already starts in portrait, so the table variant's SetOrientation(Portrait)
    // returns early and keeps this width of 366; only the picture variant resizes, to 530.
    resize(kPortraitWidth - 4, 361);
}

int TPrintPreviewForm::PrintPreview(TLayoutProc layout, const QString& aHeader) {
    FTableLayout = std::move(layout);
    FHeader = aHeader;
    SetOrientation(QPageLayout::Portrait);
    // Runs at every showing through FormShow and again after each confirmed printer set-up, so the
    // layout must be repeatable.
    FRefresh = [this] {
        if (FTableLayout) FTableLayout(*pagPreview, FHeader);
    };
    return OnShowModal ? OnShowModal(*this) : exec();
}

int TPrintPreviewForm::PrintPreview(const QImage& bitMap, const QString& aHeader) {
    // Shared, not copied.
    return PrintPreview([bitMap](QSize) { return bitMap; }, aHeader);
}

int TPrintPreviewForm::PrintPreview(TPictureProc picture, const QString& aHeader) {
    FPicture = std::move(picture);
    FHeader = aHeader;
    // Storing the refresh before the orientation change costs nothing, because the page is only
    // laid out when the window is shown.
    FRefresh = [this] { RefreshPicturePage(); };
    SetOrientation(QPageLayout::Landscape);
    return OnShowModal ? OnShowModal(*this) : exec();
}

void TPrintPreviewForm::SetOrientation(QPageLayout::Orientation orientation) {
    // The engine's orientation changes at its next BeginDoc; the window follows now.
    if (orientation == pagPreview->Orientation()) return;
    pagPreview->SetOrientation(orientation);
    resize(orientation == QPageLayout::Landscape ? kLandscapeWidth : kPortraitWidth, height());
}

void TPrintPreviewForm::RefreshPicturePage() {
    TPages& p = *pagPreview;
    p.BeginDoc();
    // Margins and paper size are in millimetres, as the conversions below show; on 297 by 210
    // paper the picture spans x 15..277 mm and y 20..200 mm.
    p.SetPageMargins(QMargins(10, 10, 10, 10));
    const QMargins m = p.PageMargins();
    const QSize paper = p.PaperSize();
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(12);
    font.setBold(true);
    p.SetFont(font);
    // Only done when the engine currently has a canvas to draw on.
    if (p.Canvas()) p.Canvas()->setBackgroundMode(Qt::TransparentMode);
    p.SetTextAlign(taCenter);
    // The header lines go in before the picture: the first drawing on a page draws
    // the header, and lines added after it would never appear.
    if (!FHeader.isEmpty())
        for (const QString& line : FHeader.split(QLatin1Char('\r')))
            p.AddTextToHeader(line);
    const QRect target(QPoint(p.MmToPrinterPxX(m.left() + 5), p.MmToPrinterPxY(m.top() + 10)),
                       QPoint(p.MmToPrinterPxX(paper.width() - m.right() - 10),
                              p.MmToPrinterPxY(paper.height() - m.bottom())));
    // The picture for the area at print resolution, whatever the page's pixels.
    const QPoint ppi = p.PrinterPxPerInch();
    const auto atPrintDpi = [](int px, int perInch) {
        // A target 2000 printer pixels wide at 600 pixels per inch asks for 2000 × 300 / 600 =
        // 1000 pixels; the max keeps a zero resolution from dividing by zero.
        return qRound(double(px) * kPictureDpi / std::max(perInch, 1));
    };
    const QSize wanted(atPrintDpi(target.width(), ppi.x()), atPrintDpi(target.height(), ppi.y()));
    // Without a picture callback an empty image is drawn in the area.
    p.DrawBMP(target, FPicture ? FPicture(wanted) : QImage());
    p.DrawText(QStringLiteral(" "));
    p.EndDoc();
}

void TPrintPreviewForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window, and do not trigger a new layout.
    if (!event->spontaneous()) FormShow();
}

void TPrintPreviewForm::FormShow() {
    if (FRefresh) FRefresh();
    // The range depends on the layout just made, so it is set after the refresh.
    sUpDown1->SetRange(1, pagPreview->PageCount());
    sUpDown1->SetPosition(pagPreview->Page());
    pagPreview->SetZoom(-2);
}

void TPrintPreviewForm::pagPreviewPreviewPageChanged() {
    sUpDown1->SetPosition(pagPreview->Page());
    slblPage->setText(QStringLiteral("Página ") + QString::number(pagPreview->Page()));
}

void TPrintPreviewForm::sUpDown1ChangingEx(int newValue) {
    pagPreview->SetPage(newValue);
}

void TPrintPreviewForm::sBitBtn1Click() {
    QPrinter printer(QPrinter::HighResolution);
    // With no printer installed, the set-up dialog configures a PDF printer instead.
    if (pagPreview->HasPrinterInstalled())
        printer.setPrinterName(pagPreview->PrinterName());
    else
        printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageOrientation(pagPreview->Orientation());
    const bool confirmed = OnPageSetupDialog
                               ? OnPageSetupDialog(printer)
                               : QPageSetupDialog(&printer, this).exec() == QDialog::Accepted;
    if (!confirmed) return;
    // The dialog's orientation may differ; the pages are cleared and laid out again, and the
    // window is resized to fit.
    SetOrientation(printer.pageLayout().orientation());
    pagPreview->Clear();
    FormShow();
    pagPreview->update();
}

void TPrintPreviewForm::sBitBtnPrintClick() {
    if (!pagPreview->HasPrinterInstalled()) {
        // No printer here: the pages go to a PDF file the user names.
        QString file =
            OnAskPdfFileName
                ? OnAskPdfFileName()
                : QFileDialog::getSaveFileName(this, QStringLiteral("Guardar como PDF"), QString(),
                                               QStringLiteral("Documento PDF (*.pdf)"));
        if (file.isEmpty()) return;
        // "mapa" becomes "mapa.pdf"; "MAPA.PDF" is left as it is.
        if (!file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
            file += QStringLiteral(".pdf");
        // Every page is written: the range runs from 1 to INT_MAX.
        pagPreview->PrintPagesToPdf(file, 1, INT_MAX);
        accept();
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(pagPreview->PrinterName());
    printer.setPageOrientation(pagPreview->Orientation());
    // A range of 0 to 0 means no choice has been made, and PrintToPrinter then prints every page.
    printer.setFromTo(0, 0);
    const bool confirmed = OnPrintDialog ? OnPrintDialog(printer) : [&] {
        QPrintDialog dialog(&printer, this);
        // Keeps the dialog's range valid even when the layout produced no pages.
        dialog.setMinMax(1, std::max(1, pagPreview->PageCount()));
        return dialog.exec() == QDialog::Accepted;
    }();
    if (!confirmed) return;
    PrintToPrinter(printer);
    accept();
}

// The pages chosen in the print dialog on the printer chosen there, each stretched
// over the sheet: the layout may have been made for another printer's resolution.
void TPrintPreviewForm::PrintToPrinter(QPrinter& printer) {
    const int count = pagPreview->PageCount();
    const int first = printer.fromPage() > 0 ? printer.fromPage() : 1;
    // With 3 pages and a chosen range of 2..5, pages 2..3 are printed; a range of 0..0 prints
    // 1..3; with no pages, first exceeds last and nothing prints.
    const int last = printer.toPage() > 0 ? std::min(printer.toPage(), count) : count;
    if (first > last) return;
    printer.setFullPage(true);
    QPainter painter;
    // When the job cannot start, no page is drawn and the caller receives EPagesError.
    if (!painter.begin(&printer)) throw EPagesError("Cannot start the print job.");
    const QRectF sheet = printer.paperRect(QPrinter::DevicePixel);
    const QPoint src = pagPreview->PhysicalSizePx();
    for (int page = first; page <= last; ++page) {
        if (page > first) printer.newPage();
        painter.save();
        // Each axis is scaled on its own, so a page laid out for another resolution fills the
        // sheet exactly; a zero source size is drawn unscaled.
        if (src.x() > 0 && src.y() > 0)
            painter.scale(sheet.width() / src.x(), sheet.height() / src.y());
        // The page engine numbers pages from zero.
        pagPreview->DrawPageTo(page - 1, painter);
        painter.restore();
    }
    painter.end();
}
