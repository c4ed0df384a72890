// Print preview control. TPages owns a page layout (PageLayout.h) and shows its pages
// in a scrollable, zoomable preview. The layout's operations are also offered here,
// delegated, so a caller can write a document through the control or, for printing
// without a window, through Layout() alone; either way the preview follows.
#pragma once

#include "presentation/PageLayout.h"

#include <QAbstractScrollArea>
#include <QWidget>

#include <memory>

class QTimer;

enum TZoomStatus { zsPercent, zsFit, zsWidth };

class TPages;

// The child surface on which the preview page is painted.
class TPagesSurface : public QWidget {
    Q_OBJECT
public:
    explicit TPagesSurface(TPages* owner);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TPages* FOwner;
};

class TPages : public QAbstractScrollArea {
    Q_OBJECT
    friend class TPagesSurface;

public:
    explicit TPages(QWidget* parent = nullptr);
    ~TPages() override;

    // The pages shown. The layout's OnDocumentChange belongs to this control, and so does
    // its OnNewPage while the control's own OnNewPage is to be signalled.
    TPageLayout& Layout() { return *fLayout; }
    const TPageLayout& Layout() const { return *fLayout; }

    // Published properties.
    bool NegsToParenthesesInCurrCols() const { return fLayout->NegsToParenthesesInCurrCols(); }
    void SetNegsToParenthesesInCurrCols(bool v) { fLayout->SetNegsToParenthesesInCurrCols(v); }
    int HangIndent() const { return fLayout->HangIndent(); }
    void SetHangIndent(int mm) { fLayout->SetHangIndent(mm); }
    TLineSpacing LineSpacing() const { return fLayout->LineSpacing(); }
    void SetLineSpacing(TLineSpacing v) { fLayout->SetLineSpacing(v); }
    // Landscape when the page is wider than high; writing takes effect at the next BeginDoc.
    QPageLayout::Orientation Orientation() const { return fLayout->Orientation(); }
    void SetOrientation(QPageLayout::Orientation v) { fLayout->SetOrientation(v); }
    TTextAlign TextAlign() const { return fLayout->TextAlign(); }
    void SetTextAlign(TTextAlign v) { fLayout->SetTextAlign(v); }
    int Zoom() const { return fZoom; }
    // -2 fits the page, -1 the width, 10..200 is a percentage; anything else is ignored.
    void SetZoom(int z);
    TZoomStatus ZoomStatus() const { return fZoomStatus; }

    // Public properties; the control's own font is the one documents start with.
    QPainter* Canvas() const { return fLayout->Canvas(); }
    QFont Font() const { return fLayout->Font(); }
    void SetFont(const QFont& font) { fLayout->SetFont(font); }
    int ColumnCount() const { return fLayout->ColumnCount(); }
    int CurrentYPos() const { return fLayout->CurrentYPos(); }
    void SetCurrentYPos(int mm) { fLayout->SetCurrentYPos(mm); }
    int LineHeight() const { return fLayout->LineHeight(); }
    QString PrinterName() const { return fLayout->PrinterName(); }
    // The previewed page, from 1 (0 before any document).
    int Page() const { return fCurrPreviewPage; }
    void SetPage(int page);
    int PageCount() const { return fLayout->PageCount(); }
    QMargins PageMargins() const { return fLayout->PageMargins(); }
    void SetPageMargins(const QMargins& mm) { fLayout->SetPageMargins(mm); }
    QSize PaperSize() const { return fLayout->PaperSize(); }
    int VirtualPageNum() const { return fLayout->VirtualPageNum(); }
    void SetVirtualPageNum(int v) { fLayout->SetVirtualPageNum(v); }
    bool InGroup() const { return fLayout->InGroup(); }
    bool HasPrinterInstalled() const { return fLayout->HasPrinterInstalled(); }
    QPoint PrinterPxPerInch() const { return fLayout->PrinterPxPerInch(); }
    QPoint PhysicalSizePx() const { return fLayout->PhysicalSizePx(); }
    QPoint PhysicalOffsetPx() const { return fLayout->PhysicalOffsetPx(); }
    int CurrentYPosPx() const { return fLayout->CurrentYPosPx(); }
    std::array<int, 20> TabStops() const { return fLayout->TabStops(); }

    // Operations, as the layout's.
    void BeginDoc() { fLayout->BeginDoc(); }
    void DrawText(const QString& s) { fLayout->DrawText(s); }
    void DrawTextAt(const QString& s, int XPos) { fLayout->DrawTextAt(s, XPos); }
    void DrawAngledTextAt(const QString& s, int XPos, int Angle) {
        fLayout->DrawAngledTextAt(s, XPos, Angle);
    }
    void DrawBox(int left, int top, int right, int bottom) {
        fLayout->DrawBox(left, top, right, bottom);
    }
    void DrawBox(const QRect& rect) { fLayout->DrawBox(rect); }
    void DrawBMP(const QRect& rec, const QImage& bmp) { fLayout->DrawBMP(rec, bmp); }
    void DrawArrow(const QPoint& Point1, const QPoint& Point2, int HeadSize, bool SolidHead) {
        fLayout->DrawArrow(Point1, Point2, HeadSize, SolidHead);
    }
    void DrawLine(bool doubleline) { fLayout->DrawLine(doubleline); }
    void NewLine(int count = 1) { fLayout->NewLine(count); }
    void NewPage() { fLayout->NewPage(); }
    void BeginGroup() { fLayout->BeginGroup(); }
    void EndGroup() { fLayout->EndGroup(); }
    void EndDoc() { fLayout->EndDoc(); }
    void PrintPages(int PrintFrom, int PrintTo) { fLayout->PrintPages(PrintFrom, PrintTo); }
    void PrintPagesToPdf(const QString& fileName, int PrintFrom, int PrintTo) {
        fLayout->PrintPagesToPdf(fileName, PrintFrom, PrintTo);
    }
    void SetTabStops(const std::vector<int>& tabs) { fLayout->SetTabStops(tabs); }
    bool HasSpaceForLines(int Count) const { return fLayout->HasSpaceForLines(Count); }
    void AddLineToHeader(bool doubleline) { fLayout->AddLineToHeader(doubleline); }
    void AddLineToFooter(bool doubleline) { fLayout->AddLineToFooter(doubleline); }
    void AddTextToHeader(const QString& s) { fLayout->AddTextToHeader(s); }
    void AddTextToFooter(const QString& s) { fLayout->AddTextToFooter(s); }
    void AddTextToHeaderAt(const QString& s, int XPos) { fLayout->AddTextToHeaderAt(s, XPos); }
    void AddTextToFooterAt(const QString& s, int XPos) { fLayout->AddTextToFooterAt(s, XPos); }
    void AddColumn(int left, int right, TColAlign align) { fLayout->AddColumn(left, right, align); }
    void AddColumns(const std::vector<int>& Pct, const std::vector<TColAlign>& Aligns) {
        fLayout->AddColumns(Pct, Aligns);
    }
    TColRec GetColumnInfo(int index) const { return fLayout->GetColumnInfo(index); }
    void AddColumnHeaders(const QStringList& headers) { fLayout->AddColumnHeaders(headers); }
    void DrawTextAcrossCols(const QStringList& strings) { fLayout->DrawTextAcrossCols(strings); }
    void DrawMultilineCols(const QStringList& strings) { fLayout->DrawMultilineCols(strings); }
    void DrawLinesInCurrencyCols(bool doublelines) {
        fLayout->DrawLinesInCurrencyCols(doublelines);
    }
    void ColumnHeadersNeeded() { fLayout->ColumnHeadersNeeded(); }
    void Clear() { fLayout->Clear(); }
    void ClearHeaders() { fLayout->ClearHeaders(); }
    void ClearFooters() { fLayout->ClearFooters(); }
    void ClearColumns() { fLayout->ClearColumns(); }
    void ClearColumnHeaders() { fLayout->ClearColumnHeaders(); }

    int PrinterPxToScreenPxX(int px) const;
    int PrinterPxToScreenPxY(int px) const;
    int MmToPrinterPxX(int mm) const { return fLayout->MmToPrinterPxX(mm); }
    int MmToPrinterPxY(int mm) const { return fLayout->MmToPrinterPxY(mm); }
    int PrinterPxToMmX(int px) const { return fLayout->PrinterPxToMmX(px); }
    int PrinterPxToMmY(int px) const { return fLayout->PrinterPxToMmY(px); }

    void DrawPageTo(int index, QPainter& painter) const { fLayout->DrawPageTo(index, painter); }
    // Screen pixels per inch of the preview.
    int ScreenPxPerInchX() const;
    int ScreenPxPerInchY() const;

signals:
    // The layout began page pageNumber (from 1).
    void OnNewPage(int pageNumber);
    // Page() changed: another page is shown, or a document ended on its first.
    void OnPreviewPageChanged();
    void OnZoomChanged(int zoom, TZoomStatus status);
    // A mouse button on the page. While anything is connected the click is
    // the receiver's, and the preview does not zoom.
    void OnMouseDown(Qt::MouseButton button, QPoint pos);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void DocumentChanged(TDocumentChange change);
    void PlaceSurface();
    void PaintPreview(QPainter& painter);
    void SurfaceMouseDown(Qt::MouseButton button, QPoint pos);
    void SurfaceMouseUp();
    void ZoomStep(QPoint pos);
    void ApplyZoom(int z);
    void ReapplyZoom();
    int ScreenLineStep() const;
    void ShowPageAt(int page, bool atBottom);

    std::unique_ptr<TPageLayout> fLayout;
    TPagesSurface* fPreviewSurface = nullptr;
    QTimer* fZoomTimer = nullptr;
    int fCurrPreviewPage = 0;
    bool fZoomIn = false;
    int fZoom = 100;
    TZoomStatus fZoomStatus = zsPercent;
};
