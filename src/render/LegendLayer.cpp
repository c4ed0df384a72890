#include "render/LegendLayer.h"

#include "results/OvdaColumnas.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

const std::string LegendFontFamily = "DejaVu Sans";
// Texts of the legend.
const char* const SPartidoEntry = "%s (%d)";
const char* const SRampMark = "%2.2f%%";

constexpr TColor32 BoxFill = 0xA0FFFFFF;
constexpr TColor32 ListFrame = 0xA0000000;
constexpr TColor32 SwatchFrame = 0x7F000000;
constexpr TColor32 RampFrame = 0x7F000000;
constexpr TColor32 TitleFrame = 0x60000000;
constexpr TColor32 TextColor = 0xFF000000;

constexpr int RowHeight = 18;
constexpr int SwatchSize = 15;

// Towards zero; a coordinate beyond the int range stops at its end.
int Truncate(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(
        std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

} // namespace

TLegendLayer::TLegendLayer(const QRect& aPos, const QImage* aLogo) : FLogo(aLogo) {
    FPartidos.reserve(20);
    FPartCnt.reserve(20);
    FTitle = "Título";
    FSubtitle = "Subtítulo";
    // QRect's right and bottom are inclusive; the legend's are exclusive.
    SetLocation(QRectF(aPos.left(), aPos.top(), aPos.width(), aPos.height()));
}

TLegendLayer::~TLegendLayer() = default;

void TLegendLayer::DoSetLocation(const QRectF& r) {
    TPositionedLayer::DoSetLocation(r);
    FPosition = {Truncate(r.left()), Truncate(r.top()), Truncate(r.right()), Truncate(r.bottom())};
}

void TLegendLayer::Reset() {
    FPartidos.clear();
    FPartCnt.clear();
}

void TLegendLayer::AddPartido(const TOvdaColumnasItem* Itm) {
    if (!Itm) return;
    const auto it = std::find(FPartidos.begin(), FPartidos.end(), Itm);
    if (it != FPartidos.end()) {
        ++FPartCnt[static_cast<size_t>(it - FPartidos.begin())];
        return;
    }
    FPartidos.push_back(Itm);
    FPartCnt.push_back(1);
}

void TLegendLayer::OutputText(TBitmap32& buffer, int x, int y, const QString& text) {
    buffer.Textout(x, y, text);
}

void TLegendLayer::Paint(TBitmap32& buffer) {
    FBoxes.clear();
    switch (FType) {
    case miLugar:
        PaintPartidos(buffer);
        break;
    case miParticipacion:
    case miPresencia:
        PaintRamp(buffer);
        break;
    default:
        break;
    }
    PaintTitle(buffer);
}

QFont TLegendLayer::LegendFont(const TBitmap32& buffer, int points, uint8_t style) {
    TShapeFont f;
    f.Family = LegendFontFamily;
    f.Height = -std::max(1, buffer.Px(MulDiv(points, 96, 72)));
    f.Style = style;
    return ToQFont(f);
}

void TLegendLayer::Frame(TBitmap32& buffer, int x1, int y1, int x2, int y2, TColor32 color) {
    for (int i = 0; i < std::max(1, buffer.Px(1)); ++i)
        buffer.FrameRectTS(x1 + i, y1 + i, x2 - i, y2 - i, color);
}

std::vector<QRect> TLegendLayer::ScreenRects() const {
    if (!FBoxes.empty()) return FBoxes;
    return TPositionedLayer::ScreenRects();
}

void TLegendLayer::NoteBox(const TBitmap32& buffer, int x1, int y1, int x2, int y2) {
    const double r = buffer.PixelRatio();
    const int left = static_cast<int>(std::floor(x1 / r)),
              top = static_cast<int>(std::floor(y1 / r));
    FBoxes.push_back(QRect(left, top, static_cast<int>(std::ceil(x2 / r)) - left,
                           static_cast<int>(std::ceil(y2 / r)) - top));
}

TPixelRect TLegendLayer::ScaledPosition(const TBitmap32& buffer) const {
    return {buffer.Px(FPosition.Left), buffer.Px(FPosition.Top), buffer.Px(FPosition.Right),
            buffer.Px(FPosition.Bottom)};
}

void TLegendLayer::PaintPartidos(TBitmap32& buffer) {
    // Laid out in the bitmap's own pixels: a picture for a printer gets the
    // screen's legend scaled, its text measured in the type it is drawn in.
    buffer.SetFont(LegendFont(buffer, 8));
    buffer.SetFontColor(TextColor);

    const size_t n = FPartidos.size();
    int w = 0;
    for (size_t i = 0; i < n; ++i)
        w = std::max(w, buffer.TextWidth(QString::asprintf(
                            SPartidoEntry, FPartidos[i]->Encabezado().c_str(), FPartCnt[i])));
    const int swatch = buffer.Px(SwatchSize);
    // A row holds its swatch and its line of text, whatever the type's height.
    const int row = std::max(
        {buffer.Px(RowHeight), swatch + buffer.Px(3), buffer.TextHeight("H") + buffer.Px(2)});

    TPixelRect p = ScaledPosition(buffer);
    p.Right = p.Left + w + buffer.Px(20);
    // The box as the map knows it, in screen pixels, widened to its entries.
    FPosition.Right =
        FPosition.Left + Truncate(std::ceil((w + buffer.Px(20)) / buffer.PixelRatio()));
    const int boxBottom = p.Top + static_cast<int>(n) * row + buffer.Px(7);
    FListBottom = boxBottom;
    buffer.FillRectTS(p.Left - buffer.Px(5), p.Top, p.Right + buffer.Px(5), boxBottom, BoxFill);
    NoteBox(buffer, p.Left - buffer.Px(5), p.Top, p.Right + buffer.Px(5), boxBottom);
    Frame(buffer, p.Left - buffer.Px(5), p.Top, p.Right + buffer.Px(5), boxBottom, ListFrame);

    // Most frequent first, sorted in place: GetPartido reads this order afterwards.
    for (size_t i = 0; i + 1 < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (FPartCnt[j] > FPartCnt[i]) {
                std::swap(FPartCnt[i], FPartCnt[j]);
                std::swap(FPartidos[i], FPartidos[j]);
            }

    int y = p.Top + buffer.Px(5);
    for (size_t i = 0; i < n; ++i) {
        // The swatch replaces what is below it: the party's colour as the map shows it.
        buffer.FillRect(p.Left, y, p.Left + swatch, y + swatch,
                        Color32FromBGR(FPartidos[i]->Color()));
        Frame(buffer, p.Left, y, p.Left + swatch, y + swatch, SwatchFrame);
        OutputText(
            buffer, p.Left + buffer.Px(18), y,
            QString::asprintf(SPartidoEntry, FPartidos[i]->Encabezado().c_str(), FPartCnt[i]));
        y += row;
    }
}

void TLegendLayer::PaintRamp(TBitmap32& buffer) {
    buffer.SetFont(LegendFont(buffer, 8, fsItalic));
    buffer.SetFontColor(TextColor);
    const TPixelRect p = ScaledPosition(buffer);

    buffer.FillRectTS(p, BoxFill);
    NoteBox(buffer, p.Left, p.Top, p.Right, p.Bottom);
    // Transparent at the top row, the full colour at the bottom one.
    const int n = p.Bottom - p.Top - 1;
    for (int i = 0; i <= n && p.Right > p.Left; ++i)
        buffer.HorzLineTS(p.Left, p.Top + i, p.Right - 1,
                          SetAlpha(FColor, static_cast<uint8_t>(n > 0 ? MulDiv(255, i, n) : 255)));
    Frame(buffer, p.Left, p.Top, p.Right, p.Bottom, RampFrame);

    // Steps marks between the minimum at the top and the maximum at the
    // bottom. Below zero steps there is no sensible spacing: no marks.
    const long long k = static_cast<long long>(FSteps) + 1;
    if (k <= 0) return;
    const int th = buffer.TextHeight("H");
    const long long span = static_cast<long long>(p.Bottom) - p.Top - th - buffer.Px(10);
    for (long long a = 0; a <= k; ++a) {
        const int y = static_cast<int>(p.Top + a * span / k);
        const double value =
            ((FMaxValue - FMinValue) * static_cast<double>(a) / static_cast<double>(k) +
             FMinValue) *
            100;
        const QString text = QString::asprintf(SRampMark, value);
        OutputText(buffer, (p.Left + p.Right - buffer.TextWidth(text)) / 2, y + buffer.Px(3), text);
    }
}

void TLegendLayer::PaintTitle(TBitmap32& buffer) {
    const int W = buffer.Width();
    const int H = buffer.Height();
    const QString title = QString::fromStdString(FTitle);
    buffer.SetFontColor(TextColor);
    buffer.SetFont(LegendFont(buffer, 9, fsBold));
    const int tw = buffer.TextWidth(title);
    const int th = buffer.TextHeight("H");

    // The background follows the title alone; a longer subtitle or source
    // runs out past its left edge.
    const int left = W - tw - buffer.Px(15), top = H - 4 * th - buffer.Px(10);
    const int right = W - buffer.Px(2), bottom = H - buffer.Px(2);
    buffer.FillRectTS(left, top, right, bottom, BoxFill);
    NoteBox(buffer, left, top, right, bottom);
    Frame(buffer, left, top, right, bottom, TitleFrame);

    const auto line = [&](int lineNo, const QString& text) {
        OutputText(buffer, W - buffer.TextWidth(text) - buffer.Px(10),
                   H - lineNo * buffer.TextHeight("H") - buffer.Px(5), text);
    };
    line(4, title);
    buffer.SetFont(LegendFont(buffer, 8, fsBold | fsItalic));
    line(3, QString::fromStdString(FSubtitle));
    buffer.SetFont(LegendFont(buffer, 7));
    line(2, QString::fromStdString(FFuente));
    buffer.SetFont(LegendFont(buffer, 7, fsItalic));
    if (!FNota.empty()) line(1, QString::fromStdString(FNota));
    buffer.SetFont(LegendFont(buffer, 6));
}
