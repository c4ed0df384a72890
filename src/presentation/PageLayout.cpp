/*
 * Lays out text, rules, boxes, pictures and rows of column cells onto pages recorded as QPictures
 * in printer pixels, then plays them back to a printer, a PDF or any painter. Public positions are
 * in millimetres and go through fPrinterPxPerInch, so RefreshPrinterInfo has to run before the
 * conversions mean anything. BeginDoc resets the state and opens the first page. Drawing calls
 * advance fCurrentYPos, and EnsureLineSpace breaks the page when HasSpaceForLines fails;
 * StartNewPage draws the footer, closes the canvas and pushes a page whose header is drawn by its
 * first output. A group records into a picture of its own and moves whole to the next page when it
 * overflows. EndDoc closes any open group, draws the last footer and drops an untouched trailing
 * page.
 */
#include "presentation/PageLayout.h"
#include "storage/DataValues.h"
#include "storage/SafeFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPolygon>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Only the first occurrence in a text is replaced, in any letter case.
const QString PageNumberMarker = QStringLiteral("<<pagenumber>>");
// Column header rows are cut to this many texts when printed.
constexpr int MaxHeadingTexts = 20;

using dsutil::MulDiv;

int RoundNearest(double v) {
    return static_cast<int>(std::lround(v));
}

// The layout's notion of the screen: the primary one, as no window is involved.
int ScreenDpi(bool horizontal) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the layout falls back to 96 dots per inch.
    if (!screen) return 96;
    const double dpi = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    // Never below 1, since it is used as a divisor.
    return std::max(RoundNearest(dpi), 1);
}

// Plays a recorded picture so that one picture unit lands on one painter unit.
// QPicture scales by (device dpi / picture dpi) on replay; undo that here.
void PlayPicture(QPainter& painter, const QPicture& picture, QPoint offset) {
    QPaintDevice* device = painter.device();
    painter.save();
    painter.translate(offset);
    if (device) {
        // Worked: a picture recorded at 96 dpi played on a 600 dpi device would be enlarged by
        // 600/96; scaling by 96/600 cancels that, so one recorded printer pixel stays one device
        // pixel.
        const double sx = double(picture.logicalDpiX()) / device->logicalDpiX();
        const double sy = double(picture.logicalDpiY()) / device->logicalDpiY();
        if (sx != 1.0 || sy != 1.0) painter.scale(sx, sy);
    }
    painter.drawPicture(0, 0, picture);
    painter.restore();
}

} // namespace

// ---------------------------------------------------------------- creation

TPageLayout::TPageLayout() {
    // Courier New at 12 points is the base font until SetBaseFont changes it.
    QFont font(QStringLiteral("Courier New"));
    font.setPointSize(12);
    fBaseFont = font;
    // Printer detection comes first because RefreshPrinterInfo reads it; tab stops come last
    // because they convert millimetres with the resolution found there.
    fHasPrinterInstalled = DetectPrinter();
    RefreshPrinterInfo();
    SetTabStops({});
}

TPageLayout::~TPageLayout() {
    // The painter must end before the picture it records into goes away.
    fCanvas.reset();
}

bool TPageLayout::DetectPrinter() {
    // Any installed printer counts, not just a default one.
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

void TPageLayout::RefreshPrinterInfo() {
    fLineHeight = 0; // measured anew at the new resolution
    if (fHasPrinterInstalled) {
        // The default printer, else the first one listed.
        QString name = QPrinterInfo::defaultPrinterName();
        if (name.isEmpty()) name = QPrinterInfo::availablePrinterNames().value(0);
        fCurrentPrinter = name;
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(name);
        // An invalid printer or one reporting no resolution or paper falls through to the A4
        // fallback, with fHasPrinterInstalled cleared.
        if (printer.isValid()) {
            // The orientation is set before the sizes are read, so that the paper's width and
            // height follow fOrientation.
            if (printer.pageLayout().orientation() != fOrientation)
                printer.setPageOrientation(fOrientation);
            const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
            const QRectF page = printer.pageRect(QPrinter::DevicePixel);
            const int res = printer.resolution();
            if (res > 0 && paper.width() > 0 && paper.height() > 0) {
                fPrinterPxPerInch = QPoint(res, res);
                fPhysicalSizePx = QPoint(RoundNearest(paper.width()), RoundNearest(paper.height()));
                // The offset is the printable area's corner measured from the sheet's corner.
                fPhysicalOffsetPx = QPoint(RoundNearest(page.left() - paper.left()),
                                           RoundNearest(page.top() - paper.top()));
                // A quarter of a millimetre in printer pixels: at 600 dpi, 600 / 25.4 × 0.25 is
                // about 5.9, rounded to 6.
                fDefaultLineWidth = RoundNearest(res / 25.4 * 0.25);
                return;
            }
        }
        fHasPrinterInstalled = false;
    }
    // No printer: an A4 sheet at screen resolution keeps the layout working.
    const int ppi = ScreenPxPerInchY();
    // 210 by 297 millimetres, written in tenths over 254 tenths per inch.
    int w = MulDiv(2100, ppi, 254);
    int h = MulDiv(2970, ppi, 254);
    if (fOrientation == QPageLayout::Landscape) std::swap(w, h);
    fPhysicalSizePx = QPoint(w, h);
    // 6 millimetres of unprintable edge on each side.
    const int off = MulDiv(60, ppi, 254);
    fPhysicalOffsetPx = QPoint(off, off);
    fPrinterPxPerInch = QPoint(ppi, ppi);
    fDefaultLineWidth = RoundNearest(ppi / 25.4 * 0.3);
}

int TPageLayout::ScreenPxPerInchX() {
    return ScreenDpi(true);
}
int TPageLayout::ScreenPxPerInchY() {
    return ScreenDpi(false);
}

// ---------------------------------------------------------------- units

int TPageLayout::MmToPrinterPxX(int mm) const {
    // Worked at 600 ppi: 10 mm is 236.2, rounded to 236 pixels; back again 236 pixels is 9.99,
    // rounded to 10 mm.
    return RoundNearest(mm * fPrinterPxPerInch.x() / 25.4);
}
int TPageLayout::MmToPrinterPxY(int mm) const {
    return RoundNearest(mm * fPrinterPxPerInch.y() / 25.4);
}
int TPageLayout::PrinterPxToMmX(int px) const {
    return RoundNearest(px * 25.4 / fPrinterPxPerInch.x());
}
int TPageLayout::PrinterPxToMmY(int px) const {
    return RoundNearest(px * 25.4 / fPrinterPxPerInch.y());
}

QSize TPageLayout::PaperSize() const {
    // The sheet in whole millimetres, worked out from pixels through tenths of a millimetre.
    return QSize(MulDiv(fPhysicalSizePx.x(), 254, fPrinterPxPerInch.x() * 10),
                 MulDiv(fPhysicalSizePx.y(), 254, fPrinterPxPerInch.y() * 10));
}

QPageLayout::Orientation TPageLayout::Orientation() const {
    // Read from the sheet's sizes, not from fOrientation.
    return fPhysicalSizePx.y() < fPhysicalSizePx.x() ? QPageLayout::Landscape
                                                     : QPageLayout::Portrait;
}

int TPageLayout::CurrentYPos() const {
    return PrinterPxToMmY(fCurrentYPos);
}

void TPageLayout::SetCurrentYPos(int mm) {
    // Only output that already went past the whole sheet's height, not just the bottom margin,
    // breaks the page here, and only while a canvas is open.
    if (fCanvas && fCurrentYPos >= fPhysicalSizePx.y()) StartNewPage();
    fCurrentYPos = MmToPrinterPxY(mm);
}

int TPageLayout::LineHeight() const {
    return PrinterPxToMmY(CurrentLineHeight());
}

QMargins TPageLayout::PageMargins() const {
    return QMargins(PrinterPxToMmX(fPageMarginsPx.left()), PrinterPxToMmY(fPageMarginsPx.top()),
                    PrinterPxToMmX(fPageMarginsPx.right()),
                    PrinterPxToMmY(fPageMarginsPx.bottom()));
}

void TPageLayout::SetPageMargins(const QMargins& mm) {
    fPageMarginsPx = QMargins(MmToPrinterPxX(mm.left()), MmToPrinterPxY(mm.top()),
                              MmToPrinterPxX(mm.right()), MmToPrinterPxY(mm.bottom()));
    // Until the header is drawn, the position follows the new top margin.
    if (!fHeaderDone) fCurrentYPos = fPageMarginsPx.top();
}

std::array<int, 20> TPageLayout::TabStops() const {
    std::array<int, 20> mm{};
    // A zero stop stays zero rather than being converted.
    for (size_t i = 0; i < fTab.size(); ++i)
        mm[i] = fTab[i] ? PrinterPxToMmX(fTab[i]) : 0;
    return mm;
}

// ---------------------------------------------------------------- canvas

QFont TPageLayout::PixelFont(const QFont& pointFont) const {
    QFont f(pointFont);
    double pt = pointFont.pointSizeF();
    // A font sized in pixels is taken as screen pixels: 16 px at 96 ppi is 12 pt, which becomes
    // 100 px at 600 ppi.
    if (pt <= 0) pt = pointFont.pixelSize() * 72.0 / ScreenPxPerInchY();
    f.setPixelSize(std::max(1, RoundNearest(pt * fPrinterPxPerInch.y() / 72.0)));
    return f;
}

void TPageLayout::SetBaseFont(const QFont& font) {
    fBaseFont = font;
    fLineHeight = 0; // measured anew with this font
}

void TPageLayout::SetFont(const QFont& font) {
    fFont = font;
    // A pixel-sized font is given a point size, so that FontSizePt and PixelFont can use the
    // points.
    if (fFont.pointSizeF() <= 0)
        fFont.setPointSizeF(std::max(1.0, font.pixelSize() * 72.0 / ScreenPxPerInchY()));
    ApplyCanvasFont();
}

void TPageLayout::ApplyCanvasFont() {
    if (fCanvas) fCanvas->setFont(PixelFont(fFont));
}

int TPageLayout::FontSizePt() const {
    return RoundNearest(fFont.pointSizeF());
}

void TPageLayout::OpenCanvas(QPicture* picture) {
    // Pen and brush carry from one canvas to the next, since CloseCanvas saves them, so a colour
    // set before a page break or group still holds after it.
    fCanvas = std::make_unique<QPainter>(picture);
    fCanvas->setPen(fCanvasPen);
    fCanvas->setBrush(fCanvasBrush);
    fCanvas->setBackgroundMode(Qt::TransparentMode);
    fCanvas->setRenderHint(QPainter::TextAntialiasing);
    ApplyCanvasFont();
}

void TPageLayout::CloseCanvas() {
    if (!fCanvas) return;
    fCanvasPen = fCanvas->pen();
    fCanvasBrush = fCanvas->brush();
    fCanvas->end();
    fCanvas.reset();
}

// Opens a new recording picture on the last page, after what it already holds.
void TPageLayout::OpenPageCanvas() {
    auto picture = std::make_shared<QPicture>();
    // A page is a list of parts, each with an offset, so a group's picture can be inserted between
    // two body pictures at its own height.
    fPages.back().Parts.push_back({QPoint(0, 0), picture});
    OpenCanvas(picture.get());
}

void TPageLayout::AppendPart(const std::shared_ptr<QPicture>& picture, QPoint offset) {
    fPages.back().Parts.push_back({offset, picture});
}

const QFontMetrics& TPageLayout::Metrics() const {
    // Rows of cells measure many texts in one font: keep its metrics.
    if (!fMetrics || fMetricsFont != fFont || fMetricsRes != fPrinterPxPerInch.y()) {
        // The cache is refreshed whenever the font or the vertical resolution has changed since it
        // was built.
        fMetricsFont = fFont;
        fMetricsRes = fPrinterPxPerInch.y();
        fMetrics = std::make_unique<QFontMetrics>(PixelFont(fFont));
    }
    return *fMetrics;
}

int TPageLayout::TextWidth(const QString& s) const {
    if (s.isEmpty()) return 0;
    return Metrics().horizontalAdvance(s);
}

int TPageLayout::TextAscent() const {
    return Metrics().ascent();
}

void TPageLayout::DrawStr(int x, int y, const QString& s) {
    // y is the top of the line box; the ascent moves it to the baseline.
    if (fCanvas && !s.isEmpty()) fCanvas->drawText(x, y + TextAscent(), s);
}

int TPageLayout::BaseLineHeight() const {
    // Zero means not measured; RefreshPrinterInfo and SetBaseFont reset it. Once measured, the
    // height stays until then, even if SetFont changes the font.
    if (fLineHeight == 0) {
        // The canvas font when a document is open, else the one documents start with.
        const QFont f = fCanvas ? PixelFont(fFont) : PixelFont(fBaseFont);
        const QFontMetrics fm(f);
        // A negative leading counts as none.
        fLineHeight = std::max(1, fm.height() + std::max(fm.leading(), 0));
    }
    return fLineHeight;
}

int TPageLayout::FontLineHeight() const {
    const QFontMetrics& fm = Metrics();
    return std::max(1, fm.height() + std::max(fm.leading(), 0));
}

int TPageLayout::CurrentLineHeight() const {
    const int base = BaseLineHeight();
    // A header or footer line in a larger type than the document's needs its
    // own height, or the next line is written over it.
    if (fInHeaderOrFooter) return std::max(base, FontLineHeight());
    switch (fLineSpacing) {
    case lsOneAndHalf:
        // Rounded half away from zero: a base of 41 gives 61.5, which becomes 62.
        return RoundNearest(base * 1.5);
    case lsDouble:
        return base * 2;
    default:
        return base;
    }
}

// ---------------------------------------------------------------- document

void TPageLayout::Clear() {
    // The canvas closes before the pages it records into are dropped.
    CloseCanvas();
    fGroupPage.reset();
    fPages.clear();
    ClearHeaders();
    ClearFooters();
    ClearColumns();
    SetTabStops({});
    Notify(dcCleared);
}

void TPageLayout::ClearHeaders() {
    fHeaderLines.clear();
}

void TPageLayout::ClearFooters() {
    fFooterLines.clear();
    fFooterHeight = 0;
    fFooterGap = 0;
}

void TPageLayout::ClearColumns() {
    fColumns.clear();
    ClearColumnHeaders();
}

void TPageLayout::ClearColumnHeaders() {
    fColumnHeaderList.clear();
}

void TPageLayout::BeginDoc() {
    Clear();
    RefreshPrinterInfo();
    fHangIndent = 0;
    fAlign = taLeft;
    fVirtualPageNum = 0;
    // The pen is about one screen pixel wide at printer resolution: 600 / 96 gives 6 printer
    // pixels.
    fCanvasPen = QPen(Qt::black, std::max(1, fPrinterPxPerInch.y() / ScreenPxPerInchY()));
    fCanvasBrush = QBrush(Qt::NoBrush);
    fFont = fBaseFont;
    SetFont(fFont);
    // Every document starts with 10 mm margins all round.
    fPageMarginsPx =
        QMargins(MmToPrinterPxX(10), MmToPrinterPxY(10), MmToPrinterPxX(10), MmToPrinterPxY(10));
    // The window repaints, but takes no input: a click now could close the
    // window whose pages are being made.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // With no pages yet, StartNewPage draws no footer.
    StartNewPage();
    Notify(dcBegun);
}

void TPageLayout::EndDoc() {
    if (!fCanvas) return;
    // An open group would otherwise be lost with the document's end.
    if (fGroupPage) EndGroup();
    DrawFooter();
    CloseCanvas();
    // A page that a break opened but that got no output still has fHeaderDone false; it is dropped
    // unless it is the document's only page.
    if (fPages.size() > 1 && !fHeaderDone) fPages.pop_back();
    Notify(dcEnded);
}

void TPageLayout::Notify(TDocumentChange change) {
    if (OnDocumentChange) OnDocumentChange(*this, change);
}

void TPageLayout::StartNewPage() {
    std::shared_ptr<QPicture> group;
    int groupPos = 0;
    // Inside a group, fCurrentYPos counts from the group's top, so it holds the group's height so
    // far. The group picture is taken out, and a body canvas is opened on the old page so that its
    // footer can be drawn there.
    if (fGroupPage) {
        groupPos = fCurrentYPos;
        CloseCanvas();
        group = std::move(fGroupPage);
        fGroupPage.reset();
        OpenPageCanvas();
    }
    // When this is not the first page, its footer is drawn and the canvas closed before the next
    // page is pushed.
    if (!fPages.empty()) {
        DrawFooter();
        CloseCanvas();
    }
    fPages.push_back({QSize(fPhysicalSizePx.x(), fPhysicalSizePx.y()), {}});
    OpenPageCanvas();
    ++fVirtualPageNum;
    fCurrentYPos = fPageMarginsPx.top();
    // OnNewPage hears of the page after it exists and before its header is drawn.
    if (OnNewPage) OnNewPage(*this, PageCount());
    fHeaderDone = false;
    fColumnHeaderPrinted = false;
    if (group) {
        // The group moves whole to the top of the new page; what follows goes below it.
        DrawHeader();
        // If the group itself printed the column headers they travel with it; if it only used the
        // columns, the headers are printed above it on the new page.
        if (fColumnsUsedInGroup) {
            if (fColumnHeaderInGroup)
                fColumnHeaderPrinted = true;
            else
                PrintColumnHeaders();
        }
        CloseCanvas();
        // Worked: the header ends at 300 px and the group is 500 high, so the group sits at 300
        // and the next output starts at 800.
        AppendPart(group, QPoint(0, fCurrentYPos));
        OpenPageCanvas();
        fCurrentYPos += groupPos;
    }
}

void TPageLayout::EnsureLineSpace() {
    // Header and footer lines, and calls made with no open canvas, never break the page.
    if (fInHeaderOrFooter || !fCanvas) return;
    if (!fHeaderDone) DrawHeader();
    // The header is drawn before the check so that its height is counted.
    if (!HasSpaceForLines(1)) {
        StartNewPage();
        if (!fHeaderDone) DrawHeader();
    }
}

bool TPageLayout::HasSpaceForLines(int Count) const {
    // In a group the limit is the space left when the group began, as fCurrentYPos counts from its
    // top; the comparison is strict, so a line ending exactly on the limit does not fit.
    const int limit = fGroupPage ? fGroupVerticalSpace
                                 : fPhysicalSizePx.y() - fPageMarginsPx.bottom() - fFooterHeight;
    return Count * CurrentLineHeight() + fCurrentYPos < limit;
}

void TPageLayout::NewLine(int count) {
    if (count <= 0 || !fCanvas) return;
    if (!fHeaderDone) DrawHeader();
    // Past the page end is as good as any further: the next output breaks the page.
    const long long y = fCurrentYPos + static_cast<long long>(count) * CurrentLineHeight();
    // The cap keeps a large count from overflowing the int position.
    fCurrentYPos = int(std::min<long long>(y, 2LL * fPhysicalSizePx.y()));
}

void TPageLayout::NewPage() {
    if (fGroupPage) throw EPagesError("Cannot call NewPage within a group block.");
    if (!fCanvas) return;
    if (!fHeaderDone) DrawHeader();
    StartNewPage();
}

void TPageLayout::BeginGroup() {
    if (!fCanvas) return;
    if (!fHeaderDone) DrawHeader();
    if (fGroupPage) throw EPagesError("Group already started!");
    // With fewer than two lines left the page breaks and no group opens; what follows is written
    // as plain output on the new page, and EndGroup finds no group.
    if (!HasSpaceForLines(2)) {
        StartNewPage();
        return;
    }
    // The space from the group's top down to the footer reserve.
    fGroupVerticalSpace =
        fPhysicalSizePx.y() - fCurrentYPos - fPageMarginsPx.bottom() - fFooterHeight;
    fColumnHeaderInGroup = false;
    fColumnsUsedInGroup = false;
    // The body canvas closes so that the group records into a picture of its own; pen and brush
    // carry over.
    CloseCanvas();
    fGroupPage = std::make_shared<QPicture>();
    OpenCanvas(fGroupPage.get());
    fGroupVerticalPos = fCurrentYPos;
    fCurrentYPos = 0;
}

void TPageLayout::EndGroup() {
    if (!fGroupPage) return;
    CloseCanvas();
    AppendPart(fGroupPage, QPoint(0, fGroupVerticalPos));
    fGroupPage.reset();
    OpenPageCanvas();
    // The position after the group is its offset on the page plus its height.
    fCurrentYPos = fGroupVerticalPos + fCurrentYPos;
}

// ---------------------------------------------------------------- headers and footers

std::uint32_t TPageLayout::MakeFormat(int xPosMm) const {
    using namespace PagesFormat;
    // The point size is clamped to 4..255 before it is packed with the alignment, style and
    // position.
    const std::uint32_t size = std::uint32_t(std::clamp(FontSizePt(), 4, 255));
    std::uint32_t w = size | (std::uint32_t(fAlign) << AlignShift);
    if (fFont.bold()) w |= Bold;
    if (fFont.underline()) w |= Underline;
    if (fFont.italic()) w |= Italic;
    // The position is kept as 16 bits; 0 means no position, and DrawFormattedLine then flows or
    // aligns the text.
    w |= (std::uint32_t(xPosMm) & 0xFFFFu) << PosShift;
    return w;
}

void TPageLayout::ApplyFormat(std::uint32_t format) {
    using namespace PagesFormat;
    fFont.setPointSize(int(format & SizeMask));
    fFont.setBold(format & Bold);
    fFont.setUnderline(format & Underline);
    fFont.setItalic(format & Italic);
    // Two bits of alignment.
    fAlign = TTextAlign((format >> AlignShift) & 3);
    ApplyCanvasFont();
}

void TPageLayout::AddHdrFtrLine(std::vector<THdrFtrLine>& list, const QString& text,
                                std::uint32_t format) {
    // Each line remembers the font family and the margins in force when it was added, so later
    // margin changes do not move it.
    list.push_back({text, {format, fFont.family(), fPageMarginsPx.left(), fPageMarginsPx.right()}});
}

void TPageLayout::AddFooterReserve(bool addLine) {
    // The first footer entry adds a quarter-line gap above the footer: with a base of 40 px the
    // gap is 10.
    if (fFooterLines.size() == 1) {
        fFooterGap = BaseLineHeight() / 4;
        fFooterHeight = fFooterGap;
    }
    // Each footer line reserves the larger of the body's and its own font's line height.
    if (addLine) fFooterHeight += std::max(CurrentLineHeight(), FontLineHeight());
}

void TPageLayout::AddLineToHeader(bool doubleline) {
    AddHdrFtrLine(fHeaderLines, QString(),
                  MakeFormat(0) | (doubleline ? PagesFormat::DoubleRule : PagesFormat::SingleRule));
}

void TPageLayout::AddLineToFooter(bool doubleline) {
    AddHdrFtrLine(fFooterLines, QString(),
                  MakeFormat(0) | (doubleline ? PagesFormat::DoubleRule : PagesFormat::SingleRule));
    AddFooterReserve(true);
}

void TPageLayout::AddTextToHeader(const QString& s) {
    AddHdrFtrLine(fHeaderLines, s, MakeFormat(0));
}

void TPageLayout::AddTextToFooter(const QString& s) {
    AddHdrFtrLine(fFooterLines, s, MakeFormat(0));
    AddFooterReserve(true);
}

void TPageLayout::AddTextToHeaderAt(const QString& s, int XPos) {
    AddHdrFtrLine(fHeaderLines, s, MakeFormat(XPos));
}

void TPageLayout::AddTextToFooterAt(const QString& s, int XPos) {
    AddHdrFtrLine(fFooterLines, s, MakeFormat(XPos));
    AddFooterReserve(false); // shares the line of the entry that follows
}

void TPageLayout::SaveBodyState() {
    // The body's size, style, family, alignment and side margins are kept, since each header or
    // footer line sets its own.
    fSavedFlags = MakeFormat(0);
    fSavedFontName = fFont.family();
    fSavedAlign = fAlign;
    fSavedLeftMargin = fPageMarginsPx.left();
    fSavedRightMargin = fPageMarginsPx.right();
}

void TPageLayout::RestoreBodyState() {
    fFont.setFamily(fSavedFontName);
    ApplyFormat(fSavedFlags);
    fAlign = fSavedAlign;
    fPageMarginsPx.setLeft(fSavedLeftMargin);
    fPageMarginsPx.setRight(fSavedRightMargin);
}

void TPageLayout::DrawHdrFtrLines(const std::vector<THdrFtrLine>& lines) {
    fInHeaderOrFooter = true;
    for (const THdrFtrLine& line : lines) {
        fFont.setFamily(line.Rec.FontName);
        ApplyCanvasFont();
        fPageMarginsPx.setLeft(line.Rec.LeftMargin);
        fPageMarginsPx.setRight(line.Rec.RightMargin);
        DrawFormattedLine(line.Text, line.Rec.Format);
    }
    fInHeaderOrFooter = false;
}

void TPageLayout::DrawHeader() {
    fHeaderDone = true;
    // The flag is set even when there are no header lines, so later output does not test again.
    if (fHeaderLines.empty() || !fCanvas) return;
    SaveBodyState();
    DrawHdrFtrLines(fHeaderLines);
    // Half a line of space separates the header from the body.
    fCurrentYPos += BaseLineHeight() / 2;
    RestoreBodyState();
}

void TPageLayout::DrawFooter() {
    if (fFooterLines.empty() || !fCanvas) return;
    SaveBodyState();
    const int savedY = fCurrentYPos;
    // Worked: page 7016 px, bottom margin 236, footer reserve 110 and gap 10 give a first footer
    // line at 6680; the gap lies above it.
    fCurrentYPos = fPhysicalSizePx.y() + fFooterGap - fPageMarginsPx.bottom() - fFooterHeight;
    DrawHdrFtrLines(fFooterLines);
    // The body continues from where it stood before the footer.
    fCurrentYPos = savedY;
    RestoreBodyState();
}

QString TPageLayout::ReplacePageNumber(QString text, int number) {
    const int at = text.indexOf(PageNumberMarker, 0, Qt::CaseInsensitive);
    if (at >= 0) text.replace(at, PageNumberMarker.size(), QString::number(number));
    return text;
}

// ---------------------------------------------------------------- text

void TPageLayout::DrawFormattedLine(QString text, std::uint32_t format) {
    using namespace PagesFormat;
    int end = text.size();
    // Trailing blanks and tabs are dropped before measuring.
    while (end > 0 && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    text.truncate(end);
    text = ReplacePageNumber(text, fVirtualPageNum);
    // Format 0, as body text uses, keeps the current font and alignment.
    if (format != 0) ApplyFormat(format);
    // A rule's pen width follows the font size the format just set.
    if (format & (SingleRule | DoubleRule)) {
        EnsureLineSpace();
        DrawRule(fPageMarginsPx.left(), fPhysicalSizePx.x() - fPageMarginsPx.right(), fCurrentYPos,
                 CurrentLineHeight(), (format & SingleRule) == 0);
        NextLine();
        return;
    }
    // A nonzero position, in millimetres, places the text at that x without wrapping.
    const int pos = int(format >> PosShift);
    if (pos != 0) {
        DrawTextAt(text, pos);
    } else if (text.isEmpty()) {
        NextLine();
    } else if (fAlign == taRight || fAlign == taCenter) {
        DrawAlignedText(text);
    } else {
        DrawFlowingLine(text);
    }
}

void TPageLayout::DrawText(const QString& s) {
    if (!fCanvas) return;
    EnsureLineSpace();
    if (s.isEmpty()) {
        NextLine();
        return;
    }
    const int n = s.size();
    int i = 0;
    while (i < n) {
        int j = i;
        // Each line ends at CR, LF or CRLF; a CRLF pair counts as one break.
        while (j < n && s[j] != u'\r' && s[j] != u'\n')
            ++j;
        DrawFormattedLine(s.mid(i, j - i), 0);
        i = j;
        if (i < n && s[i] == u'\r') ++i;
        if (i < n && s[i] == u'\n') ++i;
    }
}

void TPageLayout::WrapText(const QString& text, int width, QString& first, QString& rest) const {
    // Fractional advances: rounding each character would lose a glyph per line or two.
    const QFontMetricsF fm(PixelFont(fFont));
    const int n = text.size();
    double used = 0;
    int fit = 0;
    while (fit < n) {
        const double cw = fm.horizontalAdvance(text[fit]);
        // Widths are in printer pixels; characters are added until the next one would overflow.
        if (used + cw > width) break;
        used += cw;
        ++fit;
    }
    if (fit >= n) {
        first = text;
        rest.clear();
        return;
    }
    // The search starts at the first character that did not fit, so a blank right there breaks the
    // line. Worked: "one two" with "one t" fitting gives fit 5; the search stops on the blank at
    // 3, so the line is "one" and the rest "two". Any character code up to 32 counts as a blank.
    int brk = std::min(fit, n - 1);
    while (brk >= 0 && text[brk].unicode() > 32)
        --brk;
    int restStart;
    if (brk < 0) {
        // No blank to break at: cut inside the word, keeping at least one character
        // so that a column narrower than a glyph cannot stall the layout.
        brk = std::max(fit, 1);
        restStart = brk;
    } else {
        restStart = brk + 1;
    }
    first = text.left(brk);
    int e = first.size();
    // Blanks are trimmed from the end of the line and the start of the rest.
    while (e > 0 && first[e - 1] == u' ')
        --e;
    first.truncate(e);
    while (restStart < n && text[restStart] == u' ')
        ++restStart;
    rest = text.mid(restStart);
}

void TPageLayout::DrawFlowingLine(const QString& text) {
    // A negative hang indent moves the first line right by its size; a positive one moves the
    // following lines, and only when it is narrower than the line.
    const int h = MmToPrinterPxX(fHangIndent);
    bool first = true;
    QString t = text;
    for (;;) {
        EnsureLineSpace();
        int x1 = fPageMarginsPx.left();
        const int x2 = fPhysicalSizePx.x() - fPageMarginsPx.right();
        int w = x2 - x1;
        if (h != 0) {
            if (first) {
                if (h < 0) {
                    x1 -= h;
                    w += h;
                }
            } else if (h > 0 && h < w) {
                x1 += h;
                w -= h;
            }
        }
        QString line, rest;
        WrapText(t, w, line, rest);
        // Text after tabs that no longer fits is put back in front of rest.
        DrawTabbedLine(line, rest, x1, x2);
        if (rest.isEmpty()) break;
        t = rest;
        NextLine();
        first = false;
    }
    NextLine();
}

void TPageLayout::DrawTabbedLine(QString text, QString& rest, int x1, int x2) {
    int x = x1;
    QString aside;
    // For each tab, the text before it is drawn at x and x moves to the first stop past that text;
    // the text after the tab is wrapped into the width that is left, and any overflow waits in
    // aside, which ends up in front of rest.
    for (int tab = text.indexOf(u'\t'); tab >= 0; tab = text.indexOf(u'\t')) {
        const QString after = text.mid(tab + 1);
        aside = aside.isEmpty() ? after : after + u' ' + aside;
        text = text.left(tab) + u' ';
        const int w = TextWidth(text);
        int stop = 0;
        for (int t : fTab)
            if (t > x + w) {
                stop = t;
                break;
            }
        // With no stop past the text, or a stop within 5 px of the right edge, the tab goes no
        // further and what follows it moves to the next line.
        if (stop == 0 || stop >= x2 - 5) {
            text.chop(1);
            break;
        }
        DrawStr(x, fCurrentYPos, text);
        x = stop;
        QString over;
        WrapText(aside, x2 - x, text, over);
        aside = over;
    }
    if (!aside.isEmpty()) rest = rest.isEmpty() ? aside : aside + u' ' + rest;
    // Any alignment other than left that reaches here is justified, except the paragraph's last
    // line, which stays ragged.
    if (fAlign == taLeft || rest.isEmpty()) {
        DrawStr(x, fCurrentYPos, text);
        return;
    }
    // Justified: spread the free width over the blanks of the line. Words are placed one
    // by one, so the free width is reckoned from the same widths that place them.
    const QStringList words = text.split(u' ');
    const int spaces = int(words.size()) - 1;
    const int spaceWidth = TextWidth(QStringLiteral(" "));
    int natural = spaces * spaceWidth;
    for (const QString& w : words)
        natural += TextWidth(w);
    const int extra = x2 - x - natural;
    // A single word, or a line already as wide as the space, is drawn as it is.
    if (spaces == 0 || extra <= 0) {
        DrawStr(x, fCurrentYPos, text);
        return;
    }
    int cx = x;
    // Worked: 10 spare pixels over 3 gaps give gaps wider by 4, 3 and 3; the first extra % spaces
    // gaps take one pixel more.
    for (int i = 0; i < words.size(); ++i) {
        DrawStr(cx, fCurrentYPos, words[i]);
        cx += TextWidth(words[i]);
        if (i < spaces) cx += spaceWidth + extra / spaces + (i < extra % spaces ? 1 : 0);
    }
}

void TPageLayout::DrawAlignedText(QString text) {
    // Aligned lines ignore tab stops: each tab becomes four spaces.
    text.replace(u'\t', QStringLiteral("    "));
    const int x1 = fPageMarginsPx.left();
    const int x2 = fPhysicalSizePx.x() - fPageMarginsPx.right();
    for (;;) {
        QString line, rest;
        WrapText(text, x2 - x1, line, rest);
        const int w = TextWidth(line);
        // Right-aligned text ends one pixel inside the margin; centred text is split evenly on
        // both sides.
        const int x = fAlign == taRight ? x2 - w - 1 : x1 + (x2 - x1 - w) / 2;
        EnsureLineSpace();
        // Drawn in the same line box as flowing text: standing on the position as a
        // baseline would lift it one ascent and run it into a rule above (header, footer).
        DrawStr(x, fCurrentYPos, line);
        if (rest.isEmpty()) break;
        text = rest;
        NextLine();
    }
    NextLine();
}

void TPageLayout::DrawTextAt(const QString& s, int XPos) {
    if (s.isEmpty() || !fCanvas) return;
    EnsureLineSpace();
    const QString text = ReplacePageNumber(s, fVirtualPageNum);
    const int x = MmToPrinterPxX(XPos);
    // With right alignment the text ends at the position instead of starting there.
    if (fAlign == taRight)
        DrawStr(x - TextWidth(text) - 1, fCurrentYPos, text);
    else
        DrawStr(x, fCurrentYPos, text);
}

void TPageLayout::DrawAngledTextAt(const QString& s, int XPos, int Angle) {
    if (s.isEmpty() || !fCanvas) return;
    EnsureLineSpace();
    fCanvas->save();
    fCanvas->translate(MmToPrinterPxX(XPos), fCurrentYPos);
    fCanvas->rotate(-Angle); // counter-clockwise, as the angle is given
    fCanvas->drawText(0, TextAscent(), s);
    fCanvas->restore();
}

// ---------------------------------------------------------------- graphics

int TPageLayout::RulePenWidth(bool withBold) const {
    // The rule width scales with the point size, 8 pt giving the default width: a default of 6 at
    // 12 pt gives 9, plus one for a bold font.
    int w = MulDiv(fDefaultLineWidth, FontSizePt(), 8);
    if (withBold && fFont.bold()) ++w;
    return std::max(w, 1);
}

void TPageLayout::DrawRule(int x1, int x2, int y, int h, bool doubleline) {
    if (!fCanvas) return;
    const int pw = RulePenWidth(true);
    QPen pen = fCanvas->pen();
    const QPen saved = pen;
    pen.setWidth(pw);
    pen.setCapStyle(Qt::FlatCap);
    fCanvas->setPen(pen);
    // The pen is centred on the line; shift so that its top edge sits where wanted.
    const double half = pw / 2.0;
    if (doubleline) {
        // The two lines are each pw thick with a gap of pw between them, centred on the line box's
        // middle.
        const int y0 = y + h / 2 - pw;
        fCanvas->drawLine(QLineF(x1, y0 + half, x2, y0 + half));
        fCanvas->drawLine(QLineF(x1, y0 + 2 * pw + half, x2, y0 + 2 * pw + half));
    } else {
        const int y0 = y + h / 2 - pw / 2;
        fCanvas->drawLine(QLineF(x1, y0 + half, x2, y0 + half));
    }
    fCanvas->setPen(saved);
}

void TPageLayout::DrawLine(bool doubleline) {
    if (!fCanvas) return;
    if (!fHeaderDone) DrawHeader();
    // The rule is drawn through the middle of the current line box, then the line is used up.
    DrawRule(fPageMarginsPx.left(), fPhysicalSizePx.x() - fPageMarginsPx.right(), fCurrentYPos,
             CurrentLineHeight(), doubleline);
    NextLine();
}

void TPageLayout::DrawBox(int left, int top, int right, int bottom) {
    if (!fCanvas) return;
    if (!fHeaderDone) DrawHeader();
    QPen pen = fCanvas->pen();
    const QPen saved = pen;
    const QBrush savedBrush = fCanvas->brush();
    pen.setWidth(RulePenWidth(true));
    pen.setJoinStyle(Qt::MiterJoin);
    fCanvas->setPen(pen);
    fCanvas->setBrush(Qt::NoBrush);
    // Box corners are in millimetres, converted here.
    fCanvas->drawRect(QRect(QPoint(MmToPrinterPxX(left), MmToPrinterPxY(top)),
                            QPoint(MmToPrinterPxX(right), MmToPrinterPxY(bottom))));
    fCanvas->setPen(saved);
    fCanvas->setBrush(savedBrush);
}

void TPageLayout::DrawBox(const QRect& rect) {
    DrawBox(rect.left(), rect.top(), rect.right(), rect.bottom());
}

void TPageLayout::DrawBMP(const QRect& rec, const QImage& bmp) {
    if (!fCanvas) return;
    if (!fHeaderDone) DrawHeader();
    if (bmp.isNull()) return;
    // Recorded with the drawing: the preview's and printer's painters replay
    // the page's hints, not their own. A picture drawn for print resolution
    // goes down to the preview's smoothly.
    fCanvas->save();
    fCanvas->setRenderHint(QPainter::SmoothPixmapTransform);
    fCanvas->drawImage(rec, bmp);
    fCanvas->restore();
}

void TPageLayout::DrawArrow(const QPoint& Point1, const QPoint& Point2, int HeadSize,
                            bool SolidHead) {
    if (!fCanvas) return;
    if (!fHeaderDone) DrawHeader();
    // The head size is in millimetres; a negative size counts as none.
    const int h = MmToPrinterPxX(std::max(HeadSize, 0));
    const QPoint p1(MmToPrinterPxX(Point1.x()), MmToPrinterPxY(Point1.y()));
    const QPoint p2(MmToPrinterPxX(Point2.x()), MmToPrinterPxY(Point2.y()));
    const QPen saved = fCanvas->pen();
    const QBrush savedBrush = fCanvas->brush();
    QPen pen = saved;
    pen.setWidth(RulePenWidth(false));
    fCanvas->setPen(pen);
    fCanvas->drawLine(p1, p2);
    const double dx = p2.x() - p1.x(), dy = p2.y() - p1.y();
    const double len = std::hypot(dx, dy);
    // A zero-length arrow has no direction: only its point is drawn, no head.
    if (len > 0 && h > 0) {
        const double ux = dx / len, uy = dy / len;
        // The head's base lies h back from the tip, and its corners lie h to either side across
        // the shaft, making a head 2h wide and h long.
        const double bx = p2.x() - h * ux, by = p2.y() - h * uy;
        QPolygon head;
        head << p2 << QPoint(RoundNearest(bx + h * uy), RoundNearest(by - h * ux))
             << QPoint(RoundNearest(bx - h * uy), RoundNearest(by + h * ux));
        fCanvas->setBrush(SolidHead ? QBrush(pen.color()) : QBrush(Qt::NoBrush));
        fCanvas->drawPolygon(head);
    }
    fCanvas->setPen(saved);
    fCanvas->setBrush(savedBrush);
}

// ---------------------------------------------------------------- tabs and columns

void TPageLayout::SetTabStops(const std::vector<int>& tabs) {
    // At most 20 stops; trailing zeros are ignored. Two or more stops are taken as given and must
    // be positive and rising, or the call throws with the stops set so far kept.
    fTab.fill(0);
    int n = int(std::min<size_t>(tabs.size(), fTab.size()));
    while (n > 0 && tabs[n - 1] == 0)
        --n;
    fTabCount = 0;
    if (n > 1) {
        if (tabs[0] <= 0) throw EPagesError("Tabs stops must be greater than 0.");
        fTab[0] = MmToPrinterPxX(tabs[0]);
        fTabCount = 1;
        for (int i = 1; i < n; ++i) {
            if (tabs[i] <= tabs[i - 1]) throw EPagesError("Tabs stops must be in ascending order");
            fTab[i] = MmToPrinterPxX(tabs[i]);
            fTabCount = i + 1;
        }
        return;
    }
    // Zero or one stop fills all 20 at even steps: {15} gives 15, 30, and so on up to 300 mm; none
    // gives every 20 mm.
    const int step = n == 1 ? tabs[0] : 20;
    for (int i = 0; i < int(fTab.size()); ++i)
        fTab[i] = MmToPrinterPxX(step * (i + 1));
    fTabCount = int(fTab.size());
}

void TPageLayout::AddColumn(int left, int right, TColAlign align) {
    const int l = MmToPrinterPxX(left), r = MmToPrinterPxX(right);
    // Columns must be added left to right; one starting left of the previous column's right edge
    // throws.
    if (!fColumns.empty() && l < fColumns.back().ColRight) throw EPagesError("Columns overlap!");
    fColumns.push_back({l, r, align});
}

void TPageLayout::AddColumns(const std::vector<int>& Pct, const std::vector<TColAlign>& Aligns) {
    if (Pct.empty()) return; // no positions, no columns
    const int W = PaperSize().width();
    const int L = PrinterPxToMmX(fPageMarginsPx.left());
    auto alignOf = [&](size_t k) { return k < Aligns.size() ? Aligns[k] : caLeft; };
    // Positions are percentages of the paper width measured from the left margin, and the last
    // column runs to the paper width. Worked: W 210, L 10, Pct {0, 50} give columns 10..115 and
    // 115..210. Missing alignments are left.
    int prev = L + Pct[0] * W / 100;
    for (size_t k = 1; k < Pct.size(); ++k) {
        const int xk = L + W * Pct[k] / 100;
        AddColumn(prev, xk, alignOf(k - 1));
        prev = xk;
    }
    AddColumn(prev, W, alignOf(Pct.size() - 1));
}

TColRec TPageLayout::GetColumnInfo(int index) const {
    if (index < 0 || index >= ColumnCount()) throw EPagesError("GetColumnInfo: index out of range");
    const TColRec& c = fColumns[size_t(index)];
    return {PrinterPxToMmX(c.ColLeft), PrinterPxToMmX(c.ColRight), c.ColAlign};
}

void TPageLayout::AddColumnHeaders(const QStringList& headers) {
    // The row keeps the font and alignment in force now; clearing the flag makes the next cell row
    // print the headers.
    fColumnHeaderList.push_back({headers, MakeFormat(0)});
    fColumnHeaderPrinted = false;
}

void TPageLayout::PrintColumnHeaders() {
    if (fColumnHeaderList.empty() || fColumns.empty() || !fCanvas) return;
    EnsureLineSpace();
    fColumnHeaderPrinted = true;
    const QFont savedFont = fFont;
    const TTextAlign savedAlign = fAlign;
    for (const TColumnHeaderRow& row : fColumnHeaderList) {
        ApplyFormat(row.Format);
        // Each row is drawn in the format it was added with.
        DrawCellRow(row.Texts.mid(0, MaxHeadingTexts));
    }
    // A third of a line of space below the headers.
    fCurrentYPos += BaseLineHeight() / 3;
    fFont = savedFont;
    fAlign = savedAlign;
    ApplyCanvasFont();
    // Headers printed inside a group travel with it if it moves to a new page.
    if (fGroupPage) fColumnHeaderInGroup = true;
}

void TPageLayout::DrawPendingColumnHeaders() {
    if (fColumnHeaderList.empty() || fColumnHeaderPrinted) return;
    // The headers plus two lines must fit, so that headers never stand alone at the bottom of a
    // page.
    if (!HasSpaceForLines(int(fColumnHeaderList.size()) + 2)) {
        StartNewPage();
        if (fColumnHeaderPrinted) return; // a moving group brought them along
    }
    PrintColumnHeaders();
}

void TPageLayout::DrawCellRow(const QStringList& strings) {
    const int h = CurrentLineHeight();
    const int y = fCurrentYPos;
    // Strings beyond the column count are dropped, and empty cells draw nothing, background
    // included.
    const int n = std::min(int(strings.size()), ColumnCount());
    const int pageRight = fPhysicalSizePx.x() - fPageMarginsPx.right();
    for (int i = 0; i < n; ++i) {
        QString s = strings[i];
        if (s.isEmpty()) continue;
        const TColRec& col = fColumns[size_t(i)];
        const QBrush brush = fCanvas->brush();
        // A brush fills from the column's left edge to the sheet's right edge.
        if (brush.style() != Qt::NoBrush)
            fCanvas->fillRect(QRect(col.ColLeft, y, fPhysicalSizePx.x() - col.ColLeft, h), brush);
        int x = col.ColLeft;
        QRect clip;
        bool asRight = col.ColAlign == caRight;
        // Left-aligned text is clipped only at the page's right margin, so it can run over the
        // columns after it; right-aligned text is clipped to its column.
        if (col.ColAlign == caLeft) {
            clip = QRect(col.ColLeft, y, pageRight - col.ColLeft, h);
        } else if (col.ColAlign == caCurrency) {
            // With the option set, "-12" is written as "(12)".
            if (fNegsToParenthesesInCurrCols && s.startsWith(u'-')) s = u'(' + s.mid(1) + u')';
            if (s.endsWith(u')')) {
                // The amount lines up with the others; only the ")" passes the edge.
                const int pw = TextWidth(QStringLiteral(")"));
                // Worked: column right 1000, ")" 10 px wide and the text 60: x is 949, so the
                // digits end at 999 like right-aligned text and only the ")" overhangs.
                x = col.ColRight + pw - TextWidth(s) - 1;
                clip = QRect(col.ColLeft, y, col.ColRight + pw - col.ColLeft, h);
            } else {
                asRight = true;
            }
        }
        if (asRight) {
            x = col.ColRight - TextWidth(s) - 1;
            clip = QRect(col.ColLeft, y, col.ColRight - col.ColLeft, h);
        }
        fCanvas->save();
        fCanvas->setClipRect(clip);
        DrawStr(x, y, s);
        fCanvas->restore();
    }
    NextLine();
}

void TPageLayout::DrawTextAcrossCols(const QStringList& strings) {
    if (!fCanvas) return;
    EnsureLineSpace();
    if (!fHeaderDone) DrawHeader();
    DrawPendingColumnHeaders();
    // Columns used in a group tell StartNewPage to print the headers above the group if it moves.
    if (fGroupPage) fColumnsUsedInGroup = true;
    DrawCellRow(strings);
}

void TPageLayout::DrawMultilineCols(const QStringList& strings) {
    // Each cell's text is split at CRLF and the pieces are drawn row by row until every cell runs
    // out; shorter cells get blanks. Worked: {"a\r\nb", "c"} gives rows {a, c} and {b, ""}.
    std::vector<int> pos(size_t(strings.size()), 0);
    for (;;) {
        QStringList row;
        bool any = false;
        for (int i = 0; i < strings.size(); ++i) {
            const QString& s = strings[i];
            int& p = pos[size_t(i)];
            if (p >= s.size()) {
                row << QString();
                continue;
            }
            any = true;
            int e = s.indexOf(QStringLiteral("\r\n"), p);
            if (e < 0) e = int(s.size());
            row << s.mid(p, e - p);
            // Stepping past the CRLF; at the text's end p goes beyond the size, which marks the
            // cell as finished.
            p = e + 2;
        }
        if (!any) break;
        DrawTextAcrossCols(row);
    }
}

void TPageLayout::DrawLinesInCurrencyCols(bool doublelines) {
    if (!fCanvas) return;
    EnsureLineSpace();
    DrawPendingColumnHeaders();
    const int h = CurrentLineHeight();
    // Rules go only under currency columns, spanning each column's width.
    for (const TColRec& col : fColumns)
        if (col.ColAlign == caCurrency)
            DrawRule(col.ColLeft, col.ColRight, fCurrentYPos, h, doublelines);
    NextLine();
}

// ---------------------------------------------------------------- output

void TPageLayout::DrawPageTo(int index, QPainter& painter) const {
    // Out-of-range pages draw nothing.
    if (index < 0 || index >= PageCount()) return;
    for (const TPagePart& part : fPages[size_t(index)].Parts)
        PlayPicture(painter, *part.Picture, part.Offset);
}

QSize TPageLayout::PageSizePx(int index) const {
    if (index < 0 || index >= PageCount()) return QSize();
    return fPages[size_t(index)].SizePx;
}

void TPageLayout::PrintRange(QPagedPaintDevice& device, int PrintFrom, int PrintTo, QPoint origin,
                             bool stretch) {
    // Page numbers are 1-based; PrintTo 0 means the last page, and a larger one is cut to it.
    const int first = std::max(PrintFrom - 1, 0);
    const int last = PrintTo == 0 ? PageCount() - 1 : std::min(PrintTo - 1, PageCount() - 1);
    if (first > last) return;
    QPainter painter;
    if (!painter.begin(&device)) throw EPagesError("Cannot start the print job.");
    // The wait cursor is restored by the destructor, even when drawing throws.
    struct TWaitCursor {
        TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
        ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    } waitCursor;
    for (int i = first; i <= last; ++i) {
        // Each page after the first starts a new device page.
        if (i > first) device.newPage();
        painter.save();
        painter.translate(origin);
        const QSize src = fPages[size_t(i)].SizePx;
        // Stretching maps each recorded page's size onto the current sheet's size.
        if (stretch && src.width() > 0 && src.height() > 0)
            painter.scale(double(fPhysicalSizePx.x()) / src.width(),
                          double(fPhysicalSizePx.y()) / src.height());
        DrawPageTo(i, painter);
        painter.restore();
    }
    painter.end();
}

void TPageLayout::PrintPages(int PrintFrom, int PrintTo) {
    if (!fHasPrinterInstalled) throw EPagesError("No printer driver is currently installed.");
    QString name = QPrinterInfo::defaultPrinterName();
    if (name.isEmpty()) name = QPrinterInfo::availablePrinterNames().value(0);
    // When the default printer changed since layout, the sizes are read again and the pages are
    // stretched to the new paper from then on.
    if (name != fCurrentPrinter) {
        RefreshPrinterInfo();
        fStretchPages = true;
        if (!fHasPrinterInstalled) throw EPagesError("No printer driver is currently installed.");
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(fCurrentPrinter);
    printer.setDocName(QGuiApplication::applicationDisplayName() + QStringLiteral(" document"));
    // The orientation comes from the sheet's sizes.
    printer.setPageOrientation(Orientation());
    // Full-page mode puts the origin at the sheet's corner, where the recorded pages start.
    printer.setFullPage(true);
    PrintRange(printer, PrintFrom, PrintTo, QPoint(0, 0), fStretchPages);
}

void TPageLayout::PrintPagesToPdf(const QString& fileName, int PrintFrom, int PrintTo) {
    if (PageCount() == 0) return;
    // Made in memory and written whole: a failure leaves no half document.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // The writer's resolution matches the printer pixels, so one recorded pixel is one PDF unit.
    writer.setResolution(fPrinterPxPerInch.y());
    // Every PDF page takes the first page's size.
    const QSize px = fPages.front().SizePx;
    writer.setPageSize(QPageSize(QSizeF(px.width() * 25.4 / fPrinterPxPerInch.x(),
                                        px.height() * 25.4 / fPrinterPxPerInch.y()),
                                 QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(QGuiApplication::applicationDisplayName() + QStringLiteral(" document"));
    PrintRange(writer, PrintFrom, PrintTo, QPoint(0, 0), false);
    WriteFileSafely(fileName.toStdString(),
                    std::string_view(bytes.constData(), size_t(bytes.size())));
}
