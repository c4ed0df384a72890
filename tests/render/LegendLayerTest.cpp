// The map legend drawn into a plain bitmap: party list order, swatches and box
// geometry, the ramp's gradient and marks, the title block, and one picture
// of each legend kind compared with its control.
#include "render/LegendLayer.h"
#include "GoldenImage.h"
#include "RenderTestSupport.h"
#include "results/OvdaColumnas.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct TTextOut {
    int X;
    int Y;
    QString Text;
};

// Records every text the legend writes, then writes it as usual.
class TRecordingLegend : public TLegendLayer {
public:
    using TLegendLayer::TLegendLayer;
    std::vector<TTextOut> Texts;

protected:
    void OutputText(TBitmap32& buffer, int x, int y, const QString& text) override {
        Texts.push_back({x, y, text});
        TLegendLayer::OutputText(buffer, x, y, text);
    }
};

std::unique_ptr<TOvdaColumnasItem> Partido(const std::string& encabezado, uint32_t bgr) {
    auto p = std::make_unique<TOvdaColumnasItem>(nullptr);
    p->SetAcronimo(encabezado);
    p->SetColor(bgr);
    return p;
}

// The legend's type at a size in pixels.
QFont PixelFont(int pixels, uint8_t style = 0) {
    TShapeFont f;
    f.Family = "DejaVu Sans";
    f.Height = -pixels;
    f.Style = style;
    return ToQFont(f);
}

int Red(TColor32 c) {
    return (c >> 16) & 0xFF;
}
int Blue(TColor32 c) {
    return c & 0xFF;
}

class LegendLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGuiApp();
        Legend = &Layers.Add<TRecordingLegend>(QRect(10, 10, 80, 230),
                                               nullptr); // the collection owns it
    }

    // The legend over a plain background, as the map window repaints it.
    void Draw(TColor32 background = 0xFFFFFFFF) {
        Legend->Texts.clear();
        Bitmap.Clear(background);
        Layers.PaintTo(Bitmap);
        Bitmap.EndCanvas();
    }

    std::vector<QString> TextsOnly() const {
        std::vector<QString> r;
        for (const TTextOut& t : Legend->Texts)
            r.push_back(t.Text);
        return r;
    }

    TBitmap32 Bitmap{400, 300};
    TLayerCollection Layers;
    TRecordingLegend* Legend = nullptr;
};

TEST_F(LegendLayerTest, LocationIsKeptTruncatedAndTakesNoClicks) {
    EXPECT_EQ(Legend->Position(), (TPixelRect{10, 10, 90, 240}));
    Legend->SetLocation(QRectF(10.7, -3.7, 50.9, 30.5));
    EXPECT_EQ(Legend->Position(), (TPixelRect{10, -3, 61, 26}));
    // A click over the legend belongs to the map below it.
    EXPECT_EQ(Layers.HitTest(20, 10), nullptr);
}

TEST_F(LegendLayerTest, AddPartidoCountsRepeatsAndIgnoresNothing) {
    auto a = Partido("A", 0);
    auto b = Partido("B", 0);
    for (const TOvdaColumnasItem* p :
         std::vector<const TOvdaColumnasItem*>{a.get(), nullptr, b.get(), a.get()})
        Legend->AddPartido(p);
    ASSERT_EQ(Legend->PartidoCount(), 2);
    EXPECT_EQ(Legend->GetPartido(0), a.get());
    EXPECT_EQ(Legend->PartidoCnt(0), 2);
    EXPECT_EQ(Legend->PartidoCnt(1), 1);
    Legend->Reset();
    EXPECT_EQ(Legend->PartidoCount(), 0);
}

TEST_F(LegendLayerTest, PartyListMostFrequentFirstWithOpaqueSwatches) {
    // The count-3 party comes first and has the widest entry.
    auto amplio = Partido("Partido Amplio", 0x0000FF); // red
    auto verde = Partido("PV", 0x00FF00);
    for (int i = 0; i < 3; ++i)
        Legend->AddPartido(amplio.get());
    for (int i = 0; i < 5; ++i)
        Legend->AddPartido(verde.get());
    Legend->SetPosition({40, 20, 0, 0});
    Draw(0xFF808080);

    EXPECT_EQ(Legend->GetPartido(0), verde.get());
    EXPECT_EQ(Legend->PartidoCnt(0), 5);
    ASSERT_GE(Legend->Texts.size(), 2u);
    EXPECT_EQ(Legend->Texts[0].Text, "PV (5)");
    EXPECT_EQ(Legend->Texts[0].X, 58);
    EXPECT_EQ(Legend->Texts[0].Y, 25);
    EXPECT_EQ(Legend->Texts[1].Text, "Partido Amplio (3)");
    EXPECT_EQ(Legend->Texts[1].Y, 43);

    // Swatches in list order, written over the translucent box at full strength.
    EXPECT_EQ(Bitmap.Pixel(47, 32), 0xFF00FF00u);
    EXPECT_EQ(Bitmap.Pixel(47, 50), 0xFFFF0000u);
    // Their frames darken the colour.
    EXPECT_LT(Red(Bitmap.Pixel(40, 43)), 0xC0);
    EXPECT_EQ(Bitmap.Pixel(47, 38), 0xFF00FF00u);
    EXPECT_NE(Bitmap.Pixel(47, 40), 0xFF00FF00u) << "swatch is 15 pixels high";

    // The box follows the widest entry.
    const int w = QFontMetrics(MakeFont("DejaVu Sans", 8)).horizontalAdvance("Partido Amplio (3)");
    EXPECT_EQ(Legend->Position().Right, 40 + w + 20);
}

TEST_F(LegendLayerTest, PartyBoxHeightFollowsTheNumberOfParties) {
    auto a = Partido("A", 0xFF0000);
    auto b = Partido("B", 0x00FF00);
    const std::vector<const TOvdaColumnasItem*> all{a.get(), b.get()};
    for (int n : {0, 1, 2}) {
        SCOPED_TRACE(n);
        Legend->Reset();
        for (int i = 0; i < n; ++i)
            Legend->AddPartido(all[static_cast<size_t>(i)]);
        Legend->SetPosition({40, 20, 0, 0});
        Draw();
        const int bottom = 20 + n * 18 + 7;
        const int right = Legend->Position().Right + 5;
        if (n == 0) {
            EXPECT_EQ(right, 40 + 25) << "an empty list still has its margins";
        }
        const TColor32 white = 0xFFFFFFFF;
        // Frame corners (translucent black over white) and the pixels just outside.
        EXPECT_NE(Bitmap.Pixel(35, 20), white);
        EXPECT_NE(Bitmap.Pixel(right - 1, bottom - 1), white);
        EXPECT_EQ(Bitmap.Pixel(34, 20), white);
        EXPECT_EQ(Bitmap.Pixel(right, 20), white);
        EXPECT_EQ(Bitmap.Pixel(36, bottom), white);
        EXPECT_EQ(Bitmap.Pixel(36, bottom - 2), white) << "inside the box, white fill over white";
    }
}

TEST_F(LegendLayerTest, RampFadesFromTransparentAtTheTopToTheColourAtTheBottom) {
    Legend->SetLegendType(miParticipacion);
    Legend->SetColor(0xFF0000FF); // blue
    Draw();
    // Column x = 12 is inside the frame and clear of the centred marks.
    // Row i of the box carries alpha 255 * i / 229 over white.
    for (int i = 1; i < 229; i += 19) {
        SCOPED_TRACE(i);
        const TColor32 c = Bitmap.Pixel(12, 10 + i);
        EXPECT_EQ(Blue(c), 255);
        EXPECT_NEAR(Red(c), 255 - 255 * i / 229, 2);
    }
    EXPECT_LE(Red(Bitmap.Pixel(12, 238)), 1) << "all but opaque on the last row inside the frame";
    // Frame: translucent black over the fill and ramp; outside the box untouched.
    EXPECT_LT(Red(Bitmap.Pixel(10, 20)), 0xA0);
    EXPECT_EQ(Bitmap.Pixel(90, 20), 0xFFFFFFFFu);
    EXPECT_EQ(Bitmap.Pixel(12, 240), 0xFFFFFFFFu);

    // A box without width draws no ramp beside it.
    Legend->SetPosition({10, 10, 10, 240});
    Draw();
    EXPECT_EQ(Bitmap.Pixel(9, 230), 0xFFFFFFFFu);
}

TEST_F(LegendLayerTest, RampMarksRunFromMinimumToMaximumTopToBottom) {
    struct Case {
        int steps;
        double min, max;
        std::vector<QString> marks;
    };
    const std::vector<Case> cases{
        {3, 0.0, 1.0, {"0.00%", "25.00%", "50.00%", "75.00%", "100.00%"}},
        {1, 0.2, 0.6, {"20.00%", "40.00%", "60.00%"}},
        {0, 0.0, 0.5, {"0.00%", "50.00%"}},
        {-1, 0.0, 1.0, {}}, // no spacing to share out: no marks, no failure
    };
    Legend->SetLegendType(miPresencia);
    Legend->SetTitle("");
    Legend->SetSubtitle("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        Legend->SetSteps(c.steps);
        Legend->SetMinValue(c.min);
        Legend->SetMaxValue(c.max);
        Draw();
        std::vector<QString> marks = TextsOnly();
        marks.resize(marks.size() - 3); // the title block's three lines
        EXPECT_EQ(marks, c.marks);
        for (size_t a = 1; a < marks.size(); ++a)
            EXPECT_LT(Legend->Texts[a - 1].Y, Legend->Texts[a].Y);
    }
    // Steps 3 over the box (10, 10)-(90, 240): y = 10 + a * (230 - th - 10) / 4, text 3 below.
    Legend->SetSteps(3);
    Legend->SetMinValue(0.0);
    Legend->SetMaxValue(1.0);
    Draw();
    const int th = QFontMetrics(MakeFont("DejaVu Sans", 8, fsItalic)).height();
    EXPECT_EQ(Legend->Texts[0].Y, 13);
    EXPECT_EQ(Legend->Texts[4].Y, 10 + (230 - th - 10) + 3);
    const int w = QFontMetrics(MakeFont("DejaVu Sans", 8, fsItalic)).horizontalAdvance("100.00%");
    EXPECT_EQ(Legend->Texts[4].X, (100 - w) / 2) << "centred in the box";
}

TEST_F(LegendLayerTest, TitleBlockSitsBottomRightAndALongSubtitleSpillsLeft) {
    Legend->SetLegendType(static_cast<TMapInfoType>(7));
    Legend->SetTitle("Mapa");
    Legend->SetSubtitle("Subtítulo bastante más largo que el título");
    Legend->SetFuente("Fuente: prueba");
    Draw(0xFF606060);

    ASSERT_EQ(TextsOnly(),
              (std::vector<QString>{"Mapa", "Subtítulo bastante más largo que el título",
                                    "Fuente: prueba"}));
    const int W = 400, H = 300;
    const int tw = QFontMetrics(MakeFont("DejaVu Sans", 9, fsBold)).horizontalAdvance("Mapa");
    const int th = QFontMetrics(MakeFont("DejaVu Sans", 9, fsBold)).height();
    const int boxLeft = W - tw - 15, boxTop = H - 4 * th - 10;
    // Background and frame from (boxLeft, boxTop) to (W - 2, H - 2).
    const TColor32 gray = 0xFF606060;
    EXPECT_EQ(Bitmap.Pixel(boxLeft - 1, H - 3), gray);
    EXPECT_EQ(Bitmap.Pixel(W - 2, H - 3), gray);
    EXPECT_EQ(Bitmap.Pixel(W - 3, H - 2), gray);
    const int fill = Red(Bitmap.Pixel(W - 4, H - 4));
    EXPECT_GT(fill, 0xB0) << "light fill inside";
    EXPECT_LT(Red(Bitmap.Pixel(W - 3, H - 3)), fill) << "darker frame";
    EXPECT_LT(Red(Bitmap.Pixel(boxLeft, boxTop)), fill);
    EXPECT_EQ(Bitmap.Pixel(boxLeft, boxTop), Bitmap.Pixel(W - 3, H - 3));

    // Each line ends 10 pixels from the right edge, the title above the others.
    const int widths[] = {
        tw,
        QFontMetrics(MakeFont("DejaVu Sans", 8, fsBold | fsItalic))
            .horizontalAdvance(Legend->Texts[1].Text),
        QFontMetrics(MakeFont("DejaVu Sans", 7)).horizontalAdvance("Fuente: prueba")};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Legend->Texts[static_cast<size_t>(i)].X + widths[i], W - 10) << i;
    EXPECT_EQ(Legend->Texts[0].Y, H - 4 * th - 5);
    EXPECT_LT(Legend->Texts[0].Y, Legend->Texts[1].Y);
    EXPECT_LT(Legend->Texts[1].Y, Legend->Texts[2].Y);

    // The subtitle's black letters run out over the gray left of the box.
    const int subY = Legend->Texts[1].Y;
    bool inkLeftOfBox = false;
    for (int x = Legend->Texts[1].X; x < boxLeft && !inkLeftOfBox; ++x)
        for (int y = subY; y < subY + 12; ++y)
            if (Red(Bitmap.Pixel(x, y)) < 0x30) inkLeftOfBox = true;
    EXPECT_TRUE(inkLeftOfBox);

    // A note takes the block's last line, under the source, inside the box.
    Legend->SetNota("Calculado por secciones");
    Draw(0xFF606060);
    ASSERT_EQ(TextsOnly().size(), 4u);
    const auto& note = Legend->Texts[3];
    EXPECT_EQ(note.Text, QStringLiteral("Calculado por secciones"));
    EXPECT_EQ(note.X +
                  QFontMetrics(MakeFont("DejaVu Sans", 7, fsItalic)).horizontalAdvance(note.Text),
              W - 10);
    EXPECT_LT(Legend->Texts[2].Y, note.Y);
    EXPECT_LE(note.Y + QFontMetrics(MakeFont("DejaVu Sans", 7, fsItalic)).height(), H - 2);
}

TEST_F(LegendLayerTest, EachKindDrawsItsOwnLegendAndAlwaysTheTitle) {
    auto a = Partido("A", 0x0000FF);
    Legend->AddPartido(a.get());
    Legend->SetColor(0xFF0000FF);
    struct Case {
        TMapInfoType type;
        bool list, ramp;
    };
    for (const Case c :
         {Case{miLugar, true, false}, Case{miParticipacion, false, true},
          Case{miPresencia, false, true}, Case{static_cast<TMapInfoType>(3), false, false}}) {
        SCOPED_TRACE(int(c.type));
        Legend->SetLegendType(c.type);
        Legend->SetPosition({10, 10, 90, 240});
        Draw();
        EXPECT_EQ(Bitmap.Pixel(17, 22) == 0xFFFF0000u, c.list) << "party swatch";
        EXPECT_EQ(Red(Bitmap.Pixel(12, 238)) < 0x10, c.ramp) << "foot of the ramp";
        EXPECT_EQ(Legend->Texts.back().Text, "") << "the title block's source line comes last";
        EXPECT_NE(Bitmap.Pixel(397, 297), 0xFFFFFFFFu) << "title block frame";
    }
}

// A picture for a printer, drawn at several times the screen's pixels: the
// party list is the screen's scaled, laid out in the type it is drawn in, so
// that no row runs into the next and the box holds its longest name.
TEST_F(LegendLayerTest, AtAPrinterRatioThePartyListIsTheScreensScaled) {
    auto largo = Partido("Candidatura común PRI, PVEM, Nueva Alianza", 0x30A030);
    auto corto = Partido("PAN", 0xC06000);
    auto otro = Partido("Candidatura común PRD, PT", 0x2020D0);
    for (auto [p, n] : {std::pair{largo.get(), 15}, {corto.get(), 8}, {otro.get(), 1}})
        for (int i = 0; i < n; ++i)
            Legend->AddPartido(p);
    Legend->SetTitle("Quenara, resultados de la elección de Gobernador, 2011");
    const TColor32 background = 0xFFD8E4C8;
    int screenRight = 0;
    for (double ratio : {1.0, 2.0, 3.5}) {
        SCOPED_TRACE(ratio);
        Bitmap.SetPixelRatio(ratio);
        Bitmap.SetSize(Bitmap.Px(400), Bitmap.Px(300));
        Legend->SetPosition({10, 10, 90, 240});
        Draw(background);
        ASSERT_EQ(Legend->Texts.size(), 6u); // three entries, then the title block
        // The screen's 8 and 9 points are 11 and 12 pixels.
        const QFontMetrics drawn(PixelFont(Bitmap.Px(11)));
        // The box as the map knows it stays in screen pixels, scaled on the picture.
        if (ratio == 1.0) screenRight = Legend->Position().Right;
        EXPECT_NEAR(Legend->Position().Right, screenRight, screenRight * 0.06);
        for (size_t i = 0; i < 3; ++i) {
            const TTextOut& t = Legend->Texts[i];
            EXPECT_EQ(t.X, Bitmap.Px(28)) << i;
            EXPECT_NEAR(t.Y, ratio * (15 + 18 * double(i)), 2) << i;
            if (i > 0) {
                EXPECT_GE(t.Y - Legend->Texts[i - 1].Y, drawn.height()) << "rows overlap";
            }
            // The box's right frame is the last thing on the row, and the
            // name ends inside it.
            const int mid = t.Y + drawn.height() / 2;
            int frame = Bitmap.Width() - 1;
            while (frame > 0 && Bitmap.Pixel(frame, mid) == background)
                --frame;
            // A frame as wide as the screen's pixel, darker than the fill inside it.
            const int inside = frame - Bitmap.Px(1);
            EXPECT_EQ(Bitmap.Pixel(inside + 1, mid), Bitmap.Pixel(frame, mid));
            EXPECT_LT(Red(Bitmap.Pixel(frame, mid)), Red(Bitmap.Pixel(inside, mid)));
            EXPECT_LT(t.X + drawn.horizontalAdvance(t.Text), frame) << "name cut";
        }
        // Swatches where the screen has them, at the party's colour.
        EXPECT_EQ(Bitmap.Pixel(Bitmap.Px(17), Bitmap.Px(22)), 0xFF30A030u);
        EXPECT_EQ(Bitmap.Pixel(Bitmap.Px(17), Bitmap.Px(58)), 0xFFD02020u);
        // The title block keeps its margin from the picture's corner.
        const QFontMetrics title(PixelFont(Bitmap.Px(12), fsBold));
        EXPECT_EQ(Legend->Texts[3].X + title.horizontalAdvance(Legend->Texts[3].Text),
                  Bitmap.Width() - Bitmap.Px(10));
    }
}

// One picture per legend kind over a map-like background, each matching its
// control picture.
TEST_F(LegendLayerTest, EachKindMatchesItsControlPicture) {
    auto a = Partido("PQA", 0xC06000);
    auto b = Partido("PQB", 0x2020D0);
    auto c = Partido("Coalición Verde", 0x30A030);
    for (auto [p, n] : {std::pair{a.get(), 4}, {b.get(), 9}, {c.get(), 2}})
        for (int i = 0; i < n; ++i)
            Legend->AddPartido(p);
    Legend->SetSteps(3);
    Legend->SetTitle("Ayuntamientos 2006");
    Legend->SetFuente("Fuente: cómputos municipales");
    struct Kind {
        TMapInfoType type;
        const char* name;
        const char* subtitle;
        TColor32 color;
        double min, max;
    };
    for (const Kind& k :
         {Kind{miLugar, "lugar", "Primer lugar por municipio", 0, 0, 1},
          Kind{miParticipacion, "participacion", "Participación", 0xFF2040B0, 0.35, 0.78},
          Kind{miPresencia, "presencia", "Votación de PQB", Color32FromBGR(0x2020D0), 0.05, 0.6}}) {
        Legend->SetLegendType(k.type);
        Legend->SetSubtitle(k.subtitle);
        Legend->SetColor(k.color);
        Legend->SetMinValue(k.min);
        Legend->SetMaxValue(k.max);
        Legend->SetPosition({10, 10, 90, 240});
        Draw(0xFFD8E4C8);
        // The legend box and the title block both cover the background.
        EXPECT_NE(Bitmap.Pixel(12, 12), 0xFFD8E4C8u);
        EXPECT_NE(Bitmap.Pixel(Bitmap.Width() - 5, Bitmap.Height() - 5), 0xFFD8E4C8u);
        EXPECT_TRUE(MatchesGolden(Bitmap.Image(), QStringLiteral("legend_") + k.name));
    }
}

} // namespace
