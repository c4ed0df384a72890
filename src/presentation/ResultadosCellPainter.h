// How the results table paints its cells: the level names, the numbers, the
// share bars, the totals background and the winner's highlight, all read from
// the results server for each cell painted; and the content of a column's
// heading. Works on any QPainter (the view's delegate and header, a picture
// of the table, a benchmark), with no widget.
#pragma once

#include "presentation/ResultadosModel.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QRect>

#include <array>
#include <map>
#include <memory>

class QPainter;

// What a cell notification is told: canvas, node, column, cell and content rectangles.
struct TVTPaintInfo {
    QPainter* Canvas = nullptr;
    TResultadosNode* Node = nullptr;
    int Column = 0;
    QRect CellRect;
    QRect ContentRect;
};

// Colour rules of the table. Colours of descriptors are 0x00BBGGRR.
QColor ColorFromBGR(uint32_t bgr);
// Each channel of a moves towards b by p per cent (truncated toward zero).
QColor Blend(const QColor& a, const QColor& b, int p);
// Black on light colours, white on dark ones.
QColor ContrastColor(const QColor& c);
// The winner's text colour.
inline QColor WinnerColor() {
    return QColor(202, 0, 101);
}

class TResultadosCellPainter {
public:
    explicit TResultadosCellPainter(const TOvdaResultadosModel* model) : FModel(model) {}

    // Family and colour of the text; sizes follow each row's height and depth.
    void SetFont(const QFont& font) {
        if (font == FFont) return;
        FFont = font;
        FFonts.clear();
    }
    const QFont& Font() const { return FFont; }
    void SetTextColor(const QColor& c) { FTextColor = c; }
    // What the cell stands on. On a dark one (a dark or high-contrast palette)
    // the total column, the bars and the winner's colour are drawn for it.
    void SetBackground(const QColor& c) { FBackground = c; }
    // Forgets what the last pass remembered: the winner of the last row and the
    // sums each column reads (the server may have been reopened since).
    void BeginPass() {
        FWinnerNode = nullptr;
        FSums.clear();
    }

    // Paints the content of one cell into rect R (the cell of a value column,
    // the area after the indent and check box of the level column). Text that
    // would pass the edges of Bounds (when not empty) is clipped to it.
    // Answers the descriptor the cell shows (the grouping column for the level column).
    TOvdaColumnasItem* Paint(QPainter& p, TResultadosNode* node, int column, const QRect& R,
                             const QRect& Bounds = {});

    // A font whose text cell (ascent + descent) is h pixels high.
    QFont FontForCellHeight(int h, bool bold) const;

private:
    const TOvdaResultadosModel* FModel;
    QFont FFont;
    QColor FTextColor = Qt::black;
    QColor FBackground = Qt::white;
    // The winner of the last row painted: every cell of a row asks for it.
    const TResultadosNode* FWinnerNode = nullptr;
    TOvdaColumnasItem* FWinner = nullptr;
    mutable QString FRatioFamily;
    mutable double FRatio = 0; // em size per pixel of text cell height
    // Fonts and their metrics by text cell height and weight: every cell of a
    // screen uses one of a handful.
    struct TFontEntry {
        QFont Font;
        QFontMetrics Metrics;
        // Advances of the ASCII characters: a cheap width that only decides
        // whether a text needs clipping (measuring a text shapes it).
        std::array<int, 128> Ascii{};
        int RoughWidth(const QString& text) const;
    };
    std::map<int, std::unique_ptr<TFontEntry>> FFonts;
    const TFontEntry& Cached(int h, bool bold);
    // The sums a column reads at a depth, looked up once per pass instead of by
    // name for every cell: its own and, for a plain share, its group's total.
    struct TColumnSums {
        const TAggregate* Value = nullptr;
        const TAggregate* Total = nullptr;
    };
    std::map<std::pair<const TOvdaColumnasItem*, int>, TColumnSums> FSums;
    const TColumnSums& Sums(const TOvdaColumnasItem& d, int depth);
    double AbsoluteValue(const TOvdaColumnasItem& d, int depth);
    double RelativeValue(TOvdaColumnasItem& d, int depth);

    void PaintBar(QPainter& p, double r, const QColor& c, const QRect& R, const QRect& bounds,
                  const TFontEntry& font);
};

// The content of column's heading in rect (emblem and wrapped caption,
// placed as the column says), in the painter's font and pen.
void PaintResultadosHeading(QPainter& painter, const TOvdaResultadosModel& model, int column,
                            const QRect& rect);
