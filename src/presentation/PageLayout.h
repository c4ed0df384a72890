// Page layout and print engine without a window. TPageLayout lays documents out on
// printer pages and prints them or writes them to PDF. Each page is recorded once as
// vector pictures in printer pixels; the same pictures are replayed for a preview, the
// printer and PDF files. It needs a QGuiApplication, never a widget, so printouts can be
// built in batch and in tests; TPages (Pages.h) shows its pages on screen.
#pragma once

#include "storage/Exception.h"

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QPageLayout>
#include <QPen>
#include <QPicture>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QFontMetrics;
class QPagedPaintDevice;
class QPainter;

enum TColAlign { caLeft, caRight, caCurrency };
enum TLineSpacing { lsSingle, lsOneAndHalf, lsDouble };
enum TTextAlign { taLeft, taRight, taCenter, taJustified };
// What happened to the document as a whole, for whoever shows its pages.
enum TDocumentChange { dcCleared, dcBegun, dcEnded };

// Failures of the page engine.
class EPagesError : public Exception {
    using Exception::Exception;
};

// One header or footer line. Margins are printer pixels.
struct THdrFtrRec {
    std::uint32_t Format = 0;
    QString FontName;
    int LeftMargin = 0;
    int RightMargin = 0;
};

// One column: printer pixels inside the engine, millimetres from GetColumnInfo.
struct TColRec {
    int ColLeft = 0;
    int ColRight = 0;
    TColAlign ColAlign = caLeft;
};

// Format word of header and footer lines and column heading rows.
namespace PagesFormat {
constexpr std::uint32_t SizeMask = 0xFF;
constexpr int AlignShift = 8;
constexpr std::uint32_t Bold = 1u << 10;
constexpr std::uint32_t Underline = 1u << 11;
constexpr std::uint32_t Italic = 1u << 12;
constexpr std::uint32_t DoubleRule = 1u << 14;
constexpr std::uint32_t SingleRule = 1u << 15;
constexpr int PosShift = 16;
} // namespace PagesFormat

class TPageLayout {
public:
    using TNewPageEvent = std::function<void(TPageLayout& sender, int pageNumber)>;
    using TDocumentChangeEvent = std::function<void(TPageLayout& sender, TDocumentChange change)>;

    TPageLayout();
    ~TPageLayout();
    TPageLayout(const TPageLayout&) = delete;
    TPageLayout& operator=(const TPageLayout&) = delete;

    bool NegsToParenthesesInCurrCols() const { return fNegsToParenthesesInCurrCols; }
    void SetNegsToParenthesesInCurrCols(bool v) { fNegsToParenthesesInCurrCols = v; }
    int HangIndent() const { return fHangIndent; }
    void SetHangIndent(int mm) { fHangIndent = mm; }
    TLineSpacing LineSpacing() const { return fLineSpacing; }
    void SetLineSpacing(TLineSpacing v) { fLineSpacing = v; }
    // Landscape when the page is wider than high; writing takes effect at the next BeginDoc.
    QPageLayout::Orientation Orientation() const;
    void SetOrientation(QPageLayout::Orientation v) { fOrientation = v; }
    // What the next BeginDoc will set up.
    QPageLayout::Orientation RequestedOrientation() const { return fOrientation; }
    TTextAlign TextAlign() const { return fAlign; }
    void SetTextAlign(TTextAlign v) { fAlign = v; }

    // After each page start, with the number of pages so far.
    TNewPageEvent OnNewPage;
    // Cleared, begun, ended: a preview follows the document through this one.
    TDocumentChangeEvent OnDocumentChange;

    // The font a document starts with; outside a document it measures the line height.
    QFont BaseFont() const { return fBaseFont; }
    void SetBaseFont(const QFont& font);
    // Canvas is the painter of the page (or group) being written, nullptr outside a
    // document; it belongs to the layout. Its pen and brush carry over to the next page;
    // fonts are set with SetFont, which the layout measures with.
    QPainter* Canvas() const { return fCanvas.get(); }
    // The canvas font, sized in points; applied to the canvas at the printer's resolution.
    QFont Font() const { return fFont; }
    void SetFont(const QFont& font);
    int ColumnCount() const { return int(fColumns.size()); }
    int CurrentYPos() const;
    void SetCurrentYPos(int mm);
    int LineHeight() const; // mm
    QString PrinterName() const { return fCurrentPrinter; }
    int PageCount() const { return int(fPages.size()); }
    QMargins PageMargins() const; // mm
    void SetPageMargins(const QMargins& mm);
    QSize PaperSize() const; // mm
    int VirtualPageNum() const { return fVirtualPageNum; }
    void SetVirtualPageNum(int v) { fVirtualPageNum = v; }
    bool InGroup() const { return fGroupPage != nullptr; }
    bool HasPrinterInstalled() const { return fHasPrinterInstalled; }
    // Printer pixels of the layout: resolution, physical page, unprintable offsets.
    QPoint PrinterPxPerInch() const { return fPrinterPxPerInch; }
    QPoint PhysicalSizePx() const { return fPhysicalSizePx; }
    QPoint PhysicalOffsetPx() const { return fPhysicalOffsetPx; }
    // Current position in printer pixels (from the top of the page or of the open group).
    int CurrentYPosPx() const { return fCurrentYPos; }
    // Height of one single-spaced line of the current font, in printer pixels.
    int BaseLineHeightPx() const { return BaseLineHeight(); }
    // Tab stops in millimetres, 20 of them (0 = no stop).
    std::array<int, 20> TabStops() const;

    // Operations; positions and sizes in millimetres unless said otherwise.
    void BeginDoc();
    void DrawText(const QString& s);
    void DrawTextAt(const QString& s, int XPos);
    void DrawAngledTextAt(const QString& s, int XPos, int Angle);
    void DrawBox(int left, int top, int right, int bottom);
    void DrawBox(const QRect& rect); // edges left(), top(), right(), bottom()
    // rec is in printer pixels; the picture is stretched into it.
    void DrawBMP(const QRect& rec, const QImage& bmp);
    void DrawArrow(const QPoint& Point1, const QPoint& Point2, int HeadSize, bool SolidHead);
    void DrawLine(bool doubleline);
    void NewLine(int count = 1);
    void NewPage();
    void BeginGroup();
    void EndGroup();
    void EndDoc();
    // Pages PrintFrom..PrintTo (1-based; PrintTo 0 = to the end) on the current printer.
    void PrintPages(int PrintFrom, int PrintTo);
    // The same pages into a PDF file at the layout's full resolution; works without a printer.
    void PrintPagesToPdf(const QString& fileName, int PrintFrom, int PrintTo);
    void SetTabStops(const std::vector<int>& tabs);
    bool HasSpaceForLines(int Count) const;
    void AddLineToHeader(bool doubleline);
    void AddLineToFooter(bool doubleline);
    void AddTextToHeader(const QString& s);
    void AddTextToFooter(const QString& s);
    void AddTextToHeaderAt(const QString& s, int XPos);
    void AddTextToFooterAt(const QString& s, int XPos);
    void AddColumn(int left, int right, TColAlign align);
    void AddColumns(const std::vector<int>& Pct, const std::vector<TColAlign>& Aligns);
    TColRec GetColumnInfo(int index) const;
    void AddColumnHeaders(const QStringList& headers);
    void DrawTextAcrossCols(const QStringList& strings);
    void DrawMultilineCols(const QStringList& strings);
    void DrawLinesInCurrencyCols(bool doublelines);
    void ColumnHeadersNeeded() { fColumnHeaderPrinted = false; }
    void Clear();
    void ClearHeaders();
    void ClearFooters();
    void ClearColumns();
    void ClearColumnHeaders();

    int MmToPrinterPxX(int mm) const;
    int MmToPrinterPxY(int mm) const;
    int PrinterPxToMmX(int px) const;
    int PrinterPxToMmY(int px) const;

    // Replays page `index` (0-based) with its top-left corner at the painter's origin,
    // one unit per printer pixel of the layout.
    void DrawPageTo(int index, QPainter& painter) const;
    // Size of page `index` as it was recorded, in printer pixels; empty when out of range.
    QSize PageSizePx(int index) const;
    // Screen pixels per inch: the resolution of the layout when there is no printer.
    static int ScreenPxPerInchX();
    static int ScreenPxPerInchY();

private:
    // A page is a list of pictures replayed in order, each at its offset: reopening
    // a page (after a group) starts a new picture instead of copying the old one.
    struct TPagePart {
        QPoint Offset;
        std::shared_ptr<QPicture> Picture;
    };
    struct TPage {
        QSize SizePx;
        std::vector<TPagePart> Parts;
    };
    struct THdrFtrLine {
        QString Text;
        THdrFtrRec Rec;
    };
    struct TColumnHeaderRow {
        QStringList Texts;
        std::uint32_t Format = 0;
    };

    // Printer and units.
    static bool DetectPrinter();
    void RefreshPrinterInfo();

    // Canvas handling.
    void OpenCanvas(QPicture* picture);
    void CloseCanvas();
    void OpenPageCanvas();
    void AppendPart(const std::shared_ptr<QPicture>& picture, QPoint offset);
    QFont PixelFont(const QFont& pointFont) const;
    void ApplyCanvasFont();
    int FontSizePt() const;
    const QFontMetrics& Metrics() const;
    int TextWidth(const QString& s) const;
    int TextAscent() const;
    void DrawStr(int x, int y, const QString& s); // y = top of the text
    int BaseLineHeight() const;
    int FontLineHeight() const; // of the current font
    int CurrentLineHeight() const;
    void NextLine() { fCurrentYPos += CurrentLineHeight(); }
    void Notify(TDocumentChange change);

    // Layout.
    void StartNewPage();
    void EnsureLineSpace();
    void DrawHeader();
    void DrawFooter();
    void DrawHdrFtrLines(const std::vector<THdrFtrLine>& lines);
    void SaveBodyState();
    void RestoreBodyState();
    std::uint32_t MakeFormat(int xPosMm) const;
    void ApplyFormat(std::uint32_t format);
    void DrawFormattedLine(QString text, std::uint32_t format);
    void WrapText(const QString& text, int width, QString& first, QString& rest) const;
    void DrawFlowingLine(const QString& text);
    void DrawTabbedLine(QString text, QString& rest, int x1, int x2);
    void DrawAlignedText(QString text);
    int RulePenWidth(bool withBold) const;
    void DrawRule(int x1, int x2, int y, int h, bool doubleline);
    void AddHdrFtrLine(std::vector<THdrFtrLine>& list, const QString& text, std::uint32_t format);
    void AddFooterReserve(bool addLine);
    void PrintColumnHeaders();
    void DrawPendingColumnHeaders();
    void DrawCellRow(const QStringList& strings);
    void PrintRange(QPagedPaintDevice& device, int PrintFrom, int PrintTo, QPoint origin,
                    bool stretch);
    static QString ReplacePageNumber(QString text, int number);

    std::unique_ptr<QPainter> fCanvas;
    std::shared_ptr<QPicture> fGroupPage;
    std::vector<TPage> fPages;
    std::vector<THdrFtrLine> fHeaderLines, fFooterLines;
    std::vector<TColRec> fColumns;
    std::vector<TColumnHeaderRow> fColumnHeaderList;
    std::array<int, 20> fTab{};
    int fTabCount = 0;
    QString fCurrentPrinter;
    QPageLayout::Orientation fOrientation = QPageLayout::Portrait;
    int fDefaultLineWidth = 1;
    int fVirtualPageNum = 0;
    mutable int fLineHeight = 0; // 0 = to be measured
    TLineSpacing fLineSpacing = lsSingle;
    int fCurrentYPos = 0;
    int fHangIndent = 0;
    TTextAlign fAlign = taLeft;
    QMargins fPageMarginsPx;
    bool fHasPrinterInstalled = false;
    QPoint fPrinterPxPerInch;
    QPoint fPhysicalSizePx;
    QPoint fPhysicalOffsetPx;
    bool fNegsToParenthesesInCurrCols = false;
    bool fHeaderDone = false;
    int fFooterHeight = 0, fFooterGap = 0;
    bool fInHeaderOrFooter = false;
    bool fColumnHeaderPrinted = false;
    bool fColumnHeaderInGroup = false, fColumnsUsedInGroup = false;
    int fGroupVerticalSpace = 0;
    int fGroupVerticalPos = 0;
    std::uint32_t fSavedFlags = 0;
    QString fSavedFontName;
    TTextAlign fSavedAlign = taLeft;
    int fSavedLeftMargin = 0, fSavedRightMargin = 0;

    // Canvas state carried from one recording picture to the next.
    QFont fBaseFont;
    QFont fFont;
    mutable QFont fMetricsFont;
    mutable int fMetricsRes = 0;
    mutable std::unique_ptr<QFontMetrics> fMetrics;
    QPen fCanvasPen;
    QBrush fCanvasBrush{Qt::NoBrush};
    // Set when the printer changed after the layout: pages are stretched to the new sheet.
    bool fStretchPages = false;
};
