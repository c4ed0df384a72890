// Layout of the page engine, read back from the recorded pages.
#include "PagesTestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh TPages in Pages. TestApp() runs first so the application object exists
// before any engine is built. The helpers measure on separate engines and never touch the document
// under test.
class PagesLayout : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        Pages = std::make_unique<TPages>();
    }

    // Baseline-to-baseline distance of two plain body lines.
    int BodyLineHeight() {
        // A separate TPages keeps this measurement out of Pages' document. It uses a fresh
        // engine's font and spacing, so it gives the single-spaced step even when a test has
        // changed Pages' settings. The two baselines lie one line apart, in printer pixels.
        TPages probe;
        probe.BeginDoc();
        probe.DrawText(QStringLiteral("a\nb"));
        probe.EndDoc();
        const auto texts = TextsOf(probe, 0);
        return int(FindText(texts, "b")->Baseline.y() - FindText(texts, "a")->Baseline.y());
    }

    // Takes the physical page height and subtracts the bottom margin converted from millimetres,
    // giving the printer-pixel y where footer text must end.
    int PageBottomPx() const {
        return Pages->PhysicalSizePx().y() - Pages->MmToPrinterPxY(Pages->PageMargins().bottom());
    }

    std::unique_ptr<TPages> Pages;
};

// Runs only where no printer is installed. The engine then falls back to the screen's vertical
// resolution on both axes and to A4 portrait, 210 by 297 mm, and printing must fail with the
// driver message.
TEST_F(PagesLayout, WithoutPrinterLaysOutOnA4AtScreenResolution) {
    if (Pages->HasPrinterInstalled()) GTEST_SKIP() << "a printer is installed here";
    const int ppi = Pages->ScreenPxPerInchY();
    EXPECT_EQ(Pages->PrinterPxPerInch(), QPoint(ppi, ppi));
    EXPECT_EQ(Pages->PaperSize(), QSize(210, 297));
    EXPECT_EQ(Pages->Orientation(), QPageLayout::Portrait);
    // The orientation is set before BeginDoc, and PaperSize shows the swap to 297 by 210 only once
    // BeginDoc has run.
    Pages->SetOrientation(QPageLayout::Landscape);
    Pages->BeginDoc();
    EXPECT_EQ(Pages->PaperSize(), QSize(297, 210));
    EXPECT_EQ(Pages->Orientation(), QPageLayout::Landscape);
    Pages->EndDoc();
    try {
        // FAIL() returns from the test, so reaching it means PrintPages did not throw.
        Pages->PrintPages(1, 0);
        FAIL() << "no exception";
    } catch (const EPagesError& e) {
        EXPECT_STREQ(e.what(), "No printer driver is currently installed.");
    }
}

// Body text starts at the 10 mm top margin and the 10 mm left margin. CR LF, a lone CR and a lone
// LF each end one line.
TEST_F(PagesLayout, BodyTextStartsAtTopMarginAndSplitsAtLineBreaks) {
    Pages->BeginDoc();
    const int top = Pages->CurrentYPosPx();
    EXPECT_EQ(top, Pages->MmToPrinterPxY(10));
    // If "\r\n" counted as two breaks, "dos" would land on row 2 instead of row 1. The double "\n"
    // gives an empty row that records no text but still advances, so "cinco" sits at top + 4 * h.
    Pages->DrawText(QStringLiteral("uno\r\ndos\rtres\n\ncinco"));
    Pages->EndDoc();
    const auto texts = TextsOf(*Pages, 0);
    ASSERT_EQ(texts.size(), 4u);
    const int h = BodyLineHeight();
    const QStringList expected{"uno", "dos", "tres", "cinco"};
    const int rows[] = {0, 1, 2, 4}; // the empty line between "tres" and "cinco" stays
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(texts[size_t(i)].Text, expected[i]);
        // The one-pixel tolerance absorbs rounding between Top() and the accumulated line steps.
        EXPECT_NEAR(texts[size_t(i)].Top(), top + rows[i] * h, 1.0) << i;
        EXPECT_EQ(texts[size_t(i)].Baseline.x(), Pages->MmToPrinterPxX(10));
    }
}

// Two 40-word paragraphs wrap at least three times each and test hanging indents in both
// directions. The indent is reset to 0 before the tab line so it does not shift the tabbed pieces.
TEST_F(PagesLayout, WordWrapHangingIndentAndTabs) {
    Pages->BeginDoc();
    auto paragraph = [](const QString& word) {
        QString p;
        for (int i = 0; i < 40; ++i)
            p += word + ' ';
        return p;
    };
    Pages->SetHangIndent(15);
    Pages->DrawText(paragraph("alfa"));
    Pages->SetHangIndent(-15);
    Pages->DrawText(paragraph("beta"));
    Pages->SetHangIndent(0);
    Pages->SetTabStops({30, 60});
    Pages->DrawText(QStringLiteral("a\tb\tc"));
    Pages->EndDoc();
    const auto texts = TextsOf(*Pages, 0);
    // right is the inner edge of the right margin, and every wrapped line must end within one
    // pixel of it.
    const int margin = Pages->MmToPrinterPxX(10), indent = Pages->MmToPrinterPxX(15);
    const int right = Pages->PhysicalSizePx().x() - margin;
    // A positive indent moves all lines but the first; a negative one only the first.
    for (const QString word : {"alfa", "beta"}) {
        std::vector<const TRecordedText*> lines;
        for (const auto& t : texts)
            if (t.Text.startsWith(word)) lines.push_back(&t);
        ASSERT_GE(lines.size(), 3u);
        const bool hang = word == "alfa";
        for (size_t i = 0; i < lines.size(); ++i) {
            // "alfa" was drawn with the positive indent, so every line after its first is
            // indented. "beta" had the negative one, so only its first line is.
            const bool indented = hang ? i > 0 : i == 0;
            EXPECT_EQ(lines[i]->Baseline.x(), margin + (indented ? indent : 0)) << i;
            EXPECT_LE(lines[i]->Baseline.x() + lines[i]->Width(), right + 1);
            // The blank at which a line was wrapped is not kept at its end.
            EXPECT_FALSE(lines[i]->Text.endsWith(' '));
            if (i + 1 < lines.size()) { // wrapped where the next word would not fit
                // This is the greedy rule. Had a line taken one more " " plus word, measured in
                // that line's own font, it would have crossed right.
                EXPECT_GT(lines[i]->Baseline.x() + lines[i]->Width() +
                              QFontMetricsF(lines[i]->Font).horizontalAdvance(" " + word),
                          right);
            }
        }
    }
    // Tabs: the text after each tab starts at the stop.
    const TRecordedText* a = FindText(texts, "a ");
    const TRecordedText* b = FindText(texts, "b ");
    const TRecordedText* c = FindText(texts, "c");
    ASSERT_TRUE(a && b && c);
    // Stops count from the paper's left edge, not from the margin: "b" starts at 30 mm and "c" at
    // 60 mm. "a" and "c" share a baseline, so tabs never start a new line.
    EXPECT_EQ(b->Baseline.x(), Pages->MmToPrinterPxX(30));
    EXPECT_EQ(c->Baseline.x(), Pages->MmToPrinterPxX(60));
    EXPECT_EQ(a->Baseline.y(), c->Baseline.y());
}

// The 200 x's form a single word. It must be cut into pieces that each end inside the right
// margin, and no character may be lost or doubled, so the piece lengths add up to 200.
TEST_F(PagesLayout, WordsWiderThanTheLineAreCutAndNarrowLinesStillAdvance) {
    Pages->BeginDoc();
    Pages->DrawText(QString(200, u'x')); // one word wider than the line
    // A first-line indent wider than the page leaves it no room: one character goes there
    // rather than none (which would stall), the rest follows at full width.
    Pages->SetHangIndent(-300);
    Pages->DrawText(QStringLiteral("abc de"));
    Pages->EndDoc();
    const auto texts = TextsOf(*Pages, 0);
    const int right = Pages->PhysicalSizePx().x() - Pages->MmToPrinterPxX(10);
    // xs sums the characters over all cut pieces of the long word.
    int xs = 0;
    for (const auto& t : texts) {
        if (!t.Text.startsWith('x')) continue;
        xs += int(t.Text.size());
        EXPECT_LE(t.Baseline.x() + t.Width(), right + 1);
    }
    EXPECT_EQ(xs, 200);
    QStringList narrow;
    for (const auto& t : texts)
        if (!t.Text.startsWith('x')) narrow << t.Text;
    // "a" is the one character forced onto the over-indented first line. "bc de" then fits whole
    // on the next line at full width.
    EXPECT_EQ(narrow, (QStringList{"a", "bc de"}));
}

// Right alignment ends text one pixel before x2, and centring puts the text's middle at (x1 + x2)
// / 2. Justification stretches every line but the last.
TEST_F(PagesLayout, AlignedAndJustifiedText) {
    Pages->BeginDoc();
    const int x1 = Pages->MmToPrinterPxX(10);
    const int x2 = Pages->PhysicalSizePx().x() - x1;
    const int y = Pages->CurrentYPosPx();
    Pages->SetTextAlign(taRight);
    Pages->DrawText(QStringLiteral("derecha"));
    Pages->SetTextAlign(taCenter);
    Pages->DrawText(QStringLiteral("centro"));
    Pages->SetTextAlign(taJustified);
    QString para;
    for (int i = 0; i < 30; ++i)
        para += QStringLiteral("justo ");
    Pages->DrawText(para);
    Pages->SetTextAlign(taRight);
    // Under taRight, DrawTextAt's 100 mm is where the text ends, not where it starts, as the check
    // at the end shows.
    Pages->DrawTextAt(QStringLiteral("fin"), 100);
    Pages->EndDoc();
    const auto texts = TextsOf(*Pages, 0);
    const auto* r = FindText(texts, "derecha");
    const auto* c = FindText(texts, "centro");
    ASSERT_TRUE(r && c);
    EXPECT_NEAR(r->Baseline.x() + r->Width(), x2 - 1, 1.0);
    EXPECT_EQ(r->Top(), y); // same line box as flowing text
    EXPECT_NEAR(c->Baseline.x() + c->Width() / 2, (x1 + x2) / 2.0, 1.0);
    // The first justified line reaches the right margin; the last one does not.
    double firstRight = 0, lastRight = 0, firstY = -1, lastY = 0;
    for (const auto& t : texts) {
        if (!t.Text.startsWith("justo")) continue;
        if (firstY < 0) firstY = t.Baseline.y();
        if (t.Baseline.y() == firstY) firstRight = std::max(firstRight, t.Baseline.x() + t.Width());
        if (t.Baseline.y() >= lastY) {
            // A lower baseline starts a new last line, so the right edge gathered for the previous
            // line is dropped.
            if (t.Baseline.y() > lastY) lastRight = 0;
            lastY = t.Baseline.y();
            lastRight = std::max(lastRight, t.Baseline.x() + t.Width());
        }
    }
    EXPECT_GT(lastY, firstY);
    EXPECT_NEAR(firstRight, x2, 2.0);
    // The last line ends more than 50 px short of x2, which shows it was left unstretched.
    EXPECT_LT(lastRight, x2 - 50);
    const auto* fin = FindText(texts, "fin");
    ASSERT_TRUE(fin);
    EXPECT_NEAR(fin->Baseline.x() + fin->Width(), Pages->MmToPrinterPxX(100) - 1, 1.0);
}

// Footers added after BeginDoc still reach page 1. The <<PageNumber>> placeholder is replaced
// whatever its letter case, both inside longer text and alone, giving 1, 2 and 3 on the three
// pages.
TEST_F(PagesLayout, FooterPageNumberInAnyLetterCase) {
    Pages->BeginDoc();
    Pages->AddTextToFooter(QStringLiteral("Página <<PageNumber>> de prueba"));
    Pages->AddTextToFooter(QStringLiteral("<<PAGENUMBER>>"));
    for (int i = 0; i < 3; ++i) {
        Pages->DrawText(QStringLiteral("cuerpo"));
        // NewPage is called only between pages, so no trailing page is opened.
        if (i < 2) Pages->NewPage();
    }
    Pages->EndDoc();
    ASSERT_EQ(Pages->PageCount(), 3);
    for (int p = 0; p < 3; ++p) {
        const auto texts = TextsOf(*Pages, p);
        EXPECT_TRUE(FindText(texts, QStringLiteral("Página %1 de prueba").arg(p + 1))) << p;
        EXPECT_TRUE(FindText(texts, QString::number(p + 1))) << p;
    }
}

// Positioned header text does not advance the line: it shares the line of the next header entry.
// Two pairs appear here: "Izquierda" with "Título", and "Pos" with the right-aligned "Derecha".
TEST_F(PagesLayout, HeaderTextAtPositionSharesTheLineOfTheNext) {
    Pages->BeginDoc();
    Pages->AddTextToHeaderAt(QStringLiteral("Izquierda"), 15);
    Pages->AddTextToHeader(QStringLiteral("Título"));
    Pages->AddTextToHeader(QStringLiteral("Segunda"));
    Pages->AddTextToHeaderAt(QStringLiteral("Pos"), 20);
    Pages->SetTextAlign(taRight);
    Pages->AddTextToHeader(QStringLiteral("Derecha"));
    Pages->SetTextAlign(taLeft);
    Pages->DrawText(QStringLiteral("cuerpo"));
    Pages->EndDoc();
    const auto texts = TextsOf(*Pages, 0);
    const auto* at = FindText(texts, "Izquierda");
    const auto* title = FindText(texts, "Título");
    const auto* second = FindText(texts, "Segunda");
    const auto* body = FindText(texts, "cuerpo");
    const auto* pos = FindText(texts, "Pos");
    const auto* right = FindText(texts, "Derecha");
    ASSERT_TRUE(at && title && second && body && pos && right);
    // h is measured once, and the halves below use integer division. For example, h = 19 puts the
    // body baseline 19 + 9 = 28 px under the last header baseline.
    const int h = BodyLineHeight();
    EXPECT_EQ(at->Baseline.x(), Pages->MmToPrinterPxX(15));
    EXPECT_EQ(at->Baseline.y(), title->Baseline.y());
    // The first header line starts at the 10 mm top margin, and the next one follows a single step
    // h below.
    EXPECT_EQ(title->Top(), Pages->MmToPrinterPxY(10));
    EXPECT_EQ(second->Baseline.y(), title->Baseline.y() + h);
    // A right-aligned line shares its line box with the positioned text before it.
    EXPECT_EQ(pos->Top(), second->Top() + h);
    EXPECT_EQ(right->Top(), pos->Top());
    // Right-aligned header text ends one pixel inside the right margin, like body text.
    EXPECT_NEAR(right->Baseline.x() + right->Width(),
                Pages->PhysicalSizePx().x() - Pages->MmToPrinterPxX(10) - 1, 1.0);
    // Half a line separates the header from the body.
    EXPECT_EQ(body->Baseline.y(), right->Baseline.y() + h + h / 2);
}

// With a rule and one text line in the footer, body text must stop above PageBottomPx() - (h / 4 +
// 2 * h). For h = 20 that is 45 px above the bottom margin line.
TEST_F(PagesLayout, FooterOfRuleAndTextReservesQuarterLinePlusTwoLines) {
    Pages->BeginDoc();
    Pages->AddLineToFooter(false);
    Pages->AddTextToFooter(QStringLiteral("pie"));
    const int h = BodyLineHeight();
    const int limit = PageBottomPx() - (h / 4 + 2 * h);
    // Fill the first page and a bit of the second.
    while (Pages->PageCount() == 1)
        Pages->DrawText(QStringLiteral("linea"));
    // The loop ended once DrawText opened page 2, so page 1 holds as many lines as fit above the
    // footer area.
    Pages->EndDoc();
    const auto page = RecordPage(*Pages, 0);
    double lastBodyBottom = 0;
    for (const auto& t : page.Texts)
        if (t.Text == "linea") lastBodyBottom = std::max(lastBodyBottom, t.Top() + h);
    // A body line's bottom is its Top() plus h. The last one stays above limit, yet one more would
    // reach it, so the page broke no earlier than needed.
    EXPECT_LT(lastBodyBottom, limit);
    EXPECT_GE(lastBodyBottom + h, limit); // one more line would not have fitted
    // The footer text ends at the bottom margin, the rule sits a quarter line under the limit.
    const auto* foot = FindText(page.Texts, "pie");
    ASSERT_TRUE(foot);
    // The footer text takes the last h pixels above the bottom margin.
    EXPECT_EQ(foot->Top(), PageBottomPx() - h);
    // The rule is the page's only shape. It lies in a band one line high that starts a quarter
    // line below limit.
    ASSERT_EQ(page.Shapes.size(), 1u);
    EXPECT_GT(page.Shapes[0].top(), limit + h / 4);
    EXPECT_LT(page.Shapes[0].bottom(), limit + h / 4 + h);
}

TEST_F(PagesLayout, LineSpacingScalesBodyLinesButNotHeaders) {
    const int base = BodyLineHeight();
    struct Case {
        TLineSpacing Spacing;
        int Expected;
    };
    const Case cases[] = {
        {lsSingle, base}, {lsOneAndHalf, int(std::lround(base * 1.5))}, {lsDouble, 2 * base}};
    for (const Case& c : cases) {
        // Each case builds its own engine with the spacing set before BeginDoc, leaving Pages
        // untouched.
        TPages pages;
        pages.SetLineSpacing(c.Spacing);
        pages.BeginDoc();
        pages.AddTextToHeader(QStringLiteral("h1"));
        pages.AddTextToHeader(QStringLiteral("h2"));
        pages.DrawText(QStringLiteral("a\nb"));
        pages.EndDoc();
        const auto texts = TextsOf(pages, 0);
        EXPECT_EQ(FindText(texts, "b")->Top() - FindText(texts, "a")->Top(), c.Expected);
        EXPECT_EQ(FindText(texts, "h2")->Top() - FindText(texts, "h1")->Top(), base);
    }
}

// OnNewPage fires with the new page's number, and it fires for page 1 too, so three pages give 1,
// 2, 3. CurrentYPos and SetCurrentYPos work in millimetres here.
TEST_F(PagesLayout, PositionMarginsAndNewPageEvents) {
    std::vector<int> events;
    Pages->OnNewPage = [&](TPages&, int n) { events.push_back(n); };
    Pages->BeginDoc();
    Pages->SetPageMargins(QMargins(20, 30, 20, 15));
    EXPECT_EQ(Pages->CurrentYPos(), 30); // the header is not out yet: back to the top
    Pages->DrawText(QStringLiteral("uno"));
    // Once text is out, a larger top margin no longer moves the position. It stays one line under
    // 30 mm, so below 40.
    Pages->SetPageMargins(QMargins(20, 40, 20, 15));
    EXPECT_GT(Pages->CurrentYPos(), 30);
    EXPECT_LT(Pages->CurrentYPos(), 40);
    Pages->SetCurrentYPos(297); // at the page end
    EXPECT_EQ(Pages->PageCount(), 1);
    Pages->SetCurrentYPos(100); // written at the end: a new page first
    EXPECT_EQ(Pages->PageCount(), 2);
    EXPECT_EQ(Pages->CurrentYPos(), 100);
    Pages->DrawText(QStringLiteral("dos"));
    Pages->NewLine(1000000); // far past the end; the next output breaks the page
    Pages->DrawText(QStringLiteral("tres"));
    Pages->EndDoc();
    EXPECT_EQ(events, (std::vector<int>{1, 2, 3}));
    const auto second = TextsOf(*Pages, 1);
    const auto* dos = FindText(second, "dos");
    ASSERT_TRUE(dos);
    // "dos" starts exactly at the 100 mm set on page 2, at the new 20 mm left margin.
    EXPECT_EQ(dos->Top(), Pages->MmToPrinterPxY(100));
    EXPECT_EQ(dos->Baseline.x(), Pages->MmToPrinterPxX(20));
    const auto third = TextsOf(*Pages, 2);
    ASSERT_TRUE(FindText(third, "tres"));
    // The 40 mm top margin set on page 1 carries over to page 3.
    EXPECT_EQ(FindText(third, "tres")->Top(), Pages->MmToPrinterPxY(40));
}

// A NewPage followed by no output is dropped at EndDoc, and the current page goes back to 1.
TEST_F(PagesLayout, NoEmptyLastPageAfterFinalNewPage) {
    Pages->BeginDoc();
    Pages->DrawText(QStringLiteral("uno"));
    Pages->NewPage();
    Pages->DrawText(QStringLiteral("dos"));
    Pages->NewPage();
    Pages->EndDoc();
    EXPECT_EQ(Pages->PageCount(), 2);
    EXPECT_EQ(Pages->Page(), 1);
    // A document with nothing written keeps its single page.
    Pages->BeginDoc();
    // BeginDoc on the same engine starts over, so none of the two earlier pages remain.
    Pages->EndDoc();
    EXPECT_EQ(Pages->PageCount(), 1);
}

// A single stop repeats at every multiple: 25 mm gives 25, 50, … 500 in the first 20 slots.
TEST_F(PagesLayout, TabStopRules) {
    Pages->BeginDoc();
    Pages->SetTabStops({25});
    const auto single = Pages->TabStops();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(single[size_t(i)], 25 * (i + 1)) << i;
    Pages->SetTabStops({15, 40, 0, 0}); // trailing zeros do not count
    // With two stops nothing repeats, and the slot after 40 stays 0.
    EXPECT_EQ(Pages->TabStops()[1], 40);
    EXPECT_EQ(Pages->TabStops()[2], 0);
    struct Case {
        std::vector<int> Tabs;
        const char* Message;
    };
    // Stops must rise strictly, so an equal pair fails like a falling one. A first stop of 0 or
    // below fails with its own message.
    const Case cases[] = {{{30, 20}, "Tabs stops must be in ascending order"},
                          {{10, 20, 20}, "Tabs stops must be in ascending order"},
                          {{0, 10}, "Tabs stops must be greater than 0."},
                          {{-5, 10}, "Tabs stops must be greater than 0."}};
    for (const Case& c : cases) {
        try {
            Pages->SetTabStops(c.Tabs);
            ADD_FAILURE() << "no exception for " << c.Message;
        } catch (const EPagesError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
    Pages->Clear(); // back to a stop every 20 mm
    // Slot 19 is the twentieth stop: 20 * 20 = 400.
    EXPECT_EQ(Pages->TabStops()[19], 400);
}

// Inside a group, NewPage and a second BeginGroup both throw. Neither error closes the group:
// "dentro" is still drawn in it, and EndGroup then ends it.
TEST_F(PagesLayout, GroupsAndTheirErrors) {
    Pages->BeginDoc();
    Pages->BeginGroup();
    EXPECT_TRUE(Pages->InGroup());
    try {
        Pages->NewPage();
        ADD_FAILURE() << "NewPage in a group";
    } catch (const EPagesError& e) {
        EXPECT_STREQ(e.what(), "Cannot call NewPage within a group block.");
    }
    try {
        Pages->BeginGroup();
        ADD_FAILURE() << "nested group";
    } catch (const EPagesError& e) {
        EXPECT_STREQ(e.what(), "Group already started!");
    }
    Pages->DrawText(QStringLiteral("dentro"));
    Pages->EndGroup();
    EXPECT_FALSE(Pages->InGroup());
    Pages->DrawText(QStringLiteral("fuera"));
    Pages->EndDoc();
    const auto texts = TextsOf(*Pages, 0);
    const auto* in = FindText(texts, "dentro");
    const auto* out = FindText(texts, "fuera");
    ASSERT_TRUE(in && out);
    // A group that fits stays where it began, at the 10 mm top, and the text after it follows one
    // line below.
    EXPECT_EQ(in->Top(), Pages->MmToPrinterPxY(10));
    EXPECT_EQ(out->Top(), in->Top() + BodyLineHeight());
}

// With room for one line but not two, BeginGroup breaks the page itself and opens no group. The
// EndGroup that follows has nothing to close and does not throw.
TEST_F(PagesLayout, BeginGroupWithoutRoomStartsNewPageAndOpensNoGroup) {
    Pages->BeginDoc();
    while (Pages->HasSpaceForLines(2))
        Pages->DrawText(QStringLiteral("relleno"));
    // The loop stops once fewer than two lines are free; this makes sure at least one still is.
    ASSERT_TRUE(Pages->HasSpaceForLines(1));
    Pages->BeginGroup();
    EXPECT_EQ(Pages->PageCount(), 2);
    EXPECT_FALSE(Pages->InGroup());
    Pages->EndGroup(); // nothing to end
    Pages->DrawText(QStringLiteral("siguiente"));
    Pages->EndDoc();
    const auto second = TextsOf(*Pages, 1);
    const auto* next = FindText(second, "siguiente");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Top(), Pages->MmToPrinterPxY(10));
}

// Twelve rows cannot fit once fewer than eight lines remain, so the group overflows. It is moved
// whole to page 2, below the page header and a single copy of the column headings.
TEST_F(PagesLayout, GroupOutgrowingItsPageMovesWholeWithHeadingsRepeated) {
    Pages->BeginDoc();
    Pages->AddTextToHeader(QStringLiteral("Encabezado"));
    Pages->AddColumn(10, 60, caLeft);
    Pages->AddColumn(60, 100, caRight);
    Pages->AddColumnHeaders({QStringLiteral("Nombre"), QStringLiteral("Votos")});
    int filler = 0;
    while (Pages->HasSpaceForLines(8))
        Pages->DrawTextAcrossCols({QStringLiteral("relleno%1").arg(filler++), "1"});
    Pages->BeginGroup();
    for (int i = 0; i < 12; ++i)
        Pages->DrawTextAcrossCols({QStringLiteral("grupo%1").arg(i), "2"});
    EXPECT_FALSE(Pages->InGroup()); // it overflowed and moved
    Pages->EndGroup();
    Pages->DrawTextAcrossCols({QStringLiteral("despues"), "3"});
    Pages->EndDoc();
    ASSERT_EQ(Pages->PageCount(), 2);
    const auto first = TextsOf(*Pages, 0);
    const auto second = TextsOf(*Pages, 1);
    for (const auto& t : first)
        EXPECT_FALSE(t.Text.startsWith("grupo")) << t.Text.toStdString();
    const auto* header = FindText(second, "Encabezado");
    const auto* heading = FindText(second, "Nombre");
    const auto* g0 = FindText(second, "grupo0");
    const auto* g11 = FindText(second, "grupo11");
    const auto* after = FindText(second, "despues");
    ASSERT_TRUE(header && heading && g0 && g11 && after);
    const int h = BodyLineHeight();
    EXPECT_LT(header->Baseline.y(), heading->Baseline.y());
    // Rows start a third of a line under the headings: for h = 18 that is 18 + 6 = 24 px. The
    // following rows and the row after the group come with no further gap.
    EXPECT_EQ(g0->Top(), heading->Top() + h + h / 3);
    EXPECT_EQ(g11->Top(), g0->Top() + 11 * h);
    EXPECT_EQ(after->Top(), g11->Top() + h);
    int headingCount = 0;
    for (const auto& t : second)
        headingCount += t.Text == "Nombre";
    EXPECT_EQ(headingCount, 1);
}

// Page 1 gets only DrawText filler and no heading. The headings first come out inside the group,
// move with it to page 2, and appear there just once.
TEST_F(PagesLayout, GroupHoldingItsHeadingsIsNotGivenASecondSet) {
    Pages->BeginDoc();
    Pages->AddColumn(10, 60, caLeft);
    Pages->AddColumnHeaders({QStringLiteral("Nombre")});
    while (Pages->HasSpaceForLines(10))
        Pages->DrawText(QStringLiteral("relleno"));
    Pages->BeginGroup();
    for (int i = 0; i < 12; ++i)
        Pages->DrawTextAcrossCols({QStringLiteral("grupo%1").arg(i)});
    Pages->EndDoc();
    ASSERT_EQ(Pages->PageCount(), 2);
    int headings = 0;
    for (const auto& t : TextsOf(*Pages, 1))
        headings += t.Text == "Nombre";
    EXPECT_EQ(headings, 1);
    const auto first = TextsOf(*Pages, 0);
    EXPECT_FALSE(FindText(first, "Nombre"));
}

// A column reaching into another is refused and not added. Columns that only touch at 50 mm are
// accepted.
TEST_F(PagesLayout, ColumnsOverlapAndColumnInfo) {
    Pages->BeginDoc();
    Pages->AddColumn(10, 50, caLeft);
    try {
        Pages->AddColumn(40, 80, caRight);
        FAIL() << "no exception";
    } catch (const EPagesError& e) {
        EXPECT_STREQ(e.what(), "Columns overlap!");
    }
    EXPECT_EQ(Pages->ColumnCount(), 1);
    Pages->AddColumn(50, 80, caCurrency); // touching edges are fine
    const TColRec c = Pages->GetColumnInfo(1);
    EXPECT_EQ(c.ColLeft, 50);
    EXPECT_EQ(c.ColRight, 80);
    EXPECT_EQ(c.ColAlign, caCurrency);
    // With two columns, both -1 and 2 are out of range.
    for (int bad : {-1, 2}) {
        try {
            Pages->GetColumnInfo(bad);
            ADD_FAILURE() << bad;
        } catch (const EPagesError& e) {
            EXPECT_STREQ(e.what(), "GetColumnInfo: index out of range");
        }
    }
    Pages->ClearColumns();
    // Only one alignment is given for two columns, so the second column gets caLeft. The bounds 10
    // to 115 mm and the right edge of 210 mm are pinned here as they stand.
    Pages->AddColumns({0, 50}, {caRight});
    ASSERT_EQ(Pages->ColumnCount(), 2);
    EXPECT_EQ(Pages->GetColumnInfo(0).ColLeft, 10);
    EXPECT_EQ(Pages->GetColumnInfo(0).ColRight, 10 + 105);
    EXPECT_EQ(Pages->GetColumnInfo(0).ColAlign, caRight);
    EXPECT_EQ(Pages->GetColumnInfo(1).ColRight, 210);
    EXPECT_EQ(Pages->GetColumnInfo(1).ColAlign, caLeft);
    Pages->EndDoc();
}

// In a currency column, a negative amount shows in parentheses without its minus sign. Its digits
// end at the column edge like a positive amount's, and only the ")" hangs past it.
TEST_F(PagesLayout, CellAlignmentAndNegativeCurrencyInParentheses) {
    Pages->BeginDoc();
    Pages->SetNegsToParenthesesInCurrCols(true);
    Pages->AddColumn(10, 60, caLeft);
    Pages->AddColumn(60, 100, caRight);
    Pages->AddColumn(100, 140, caCurrency);
    Pages->DrawTextAcrossCols({"izq", "der", "-12.50"});
    Pages->DrawTextAcrossCols({"", "", "7.25"});
    Pages->EndDoc();
    const auto texts = TextsOf(*Pages, 0);
    const auto* left = FindText(texts, "izq");
    const auto* right = FindText(texts, "der");
    const auto* neg = FindText(texts, "(12.50)");
    const auto* pos = FindText(texts, "7.25");
    ASSERT_TRUE(left && right && neg && pos);
    EXPECT_EQ(left->Baseline.x(), Pages->MmToPrinterPxX(10));
    EXPECT_NEAR(right->Baseline.x() + right->Width(), Pages->MmToPrinterPxX(100) - 1, 1.0);
    // For example, with the edge at 529 px and a 5 px ")", "(12.50)" must end near 533 px and
    // "7.25" near 528 px.
    const double paren = QFontMetricsF(neg->Font).horizontalAdvance(")");
    const int edge = Pages->MmToPrinterPxX(140);
    // "12.50" lines up with "7.25" at the edge; only the ")" goes beyond it, unclipped.
    EXPECT_NEAR(neg->Baseline.x() + neg->Width(), edge + paren - 1, 1.0);
    EXPECT_NEAR(pos->Baseline.x() + pos->Width(), edge - 1, 1.0);
    // The currency cell's clip is widened to keep the ")" whole. The right-aligned column stays
    // clipped at its own 100 mm edge.
    EXPECT_GE(neg->Clip.right(), edge + paren - 1);
    EXPECT_LE(right->Clip.right(), Pages->MmToPrinterPxX(100) + 1);
    EXPECT_FALSE(FindText(texts, "")); // empty cells draw nothing
}

// Each cell splits on "\r\n" into rows, and the row count is the tallest cell's, here 3. A
// trailing break, as in "a\r\n", adds no empty row, while the final one-character "x" is kept.
TEST_F(PagesLayout, MultilineColumnsKeepTheLastOneCharacterLine) {
    Pages->BeginDoc();
    Pages->AddColumn(10, 60, caLeft);
    Pages->AddColumn(60, 100, caLeft);
    Pages->DrawMultilineCols({"uno\r\ndos\r\nx", "a\r\n"});
    const int y = Pages->CurrentYPosPx();
    Pages->EndDoc();
    const auto texts = TextsOf(*Pages, 0);
    const auto* x = FindText(texts, "x");
    const auto* uno = FindText(texts, "uno");
    const auto* a = FindText(texts, "a");
    ASSERT_TRUE(x && uno && a);
    const int h = BodyLineHeight();
    EXPECT_EQ(a->Baseline.y(), uno->Baseline.y());
    EXPECT_EQ(x->Top(), uno->Top() + 2 * h);
    EXPECT_EQ(y, Pages->MmToPrinterPxY(10) + 3 * h); // three rows, no empty fourth
}

// DrawLine draws at the current line, and DrawBox and DrawArrow take millimetre coordinates.
// DrawBMP's rectangle is recorded exactly as given. An arrow whose two ends coincide has no
// direction, so only its line is drawn.
TEST_F(PagesLayout, RulesBoxesArrowsAndPictures) {
    Pages->BeginDoc();
    const int y = Pages->CurrentYPosPx();
    Pages->DrawLine(false);
    Pages->DrawLine(true);
    Pages->DrawBox(20, 30, 60, 50);
    Pages->DrawArrow(QPoint(20, 100), QPoint(60, 100), 5, true);
    Pages->DrawArrow(QPoint(20, 120), QPoint(20, 120), 5, true); // no direction, no head
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    Pages->DrawBMP(QRect(100, 200, 300, 150), img);
    Pages->DrawAngledTextAt(QStringLiteral("girado"), 50, 90);
    Pages->EndDoc();
    const auto page = RecordPage(*Pages, 0);
    const int h = BodyLineHeight();
    const int mm10 = Pages->MmToPrinterPxX(10);
    // single rule, two strokes of the double rule, box, arrow line, arrow head, the
    // headless arrow's line
    ASSERT_EQ(page.Shapes.size(), 7u);
    const QRectF single = page.Shapes[0];
    // The single rule lies half a line below the starting y and spans from margin to margin. The
    // double rule comes on the next line as two strokes with a gap between them.
    EXPECT_NEAR(single.center().y(), y + h / 2, 2.0);
    EXPECT_EQ(single.left(), mm10);
    EXPECT_EQ(single.right(), Pages->PhysicalSizePx().x() - mm10);
    EXPECT_GT(page.Shapes[2].top(), page.Shapes[1].bottom()); // the double rule's gap
    EXPECT_NEAR(page.Shapes[1].center().y(), y + h + h / 2, h / 2.0);
    const QRectF box = page.Shapes[3];
    // The box from 20,30 to 60,50 mm is centred at 40,40 mm.
    EXPECT_NEAR(box.center().x(), Pages->MmToPrinterPxX(40), 1.0);
    EXPECT_NEAR(box.center().y(), Pages->MmToPrinterPxY(40), 1.0);
    const QRectF head = page.Shapes[5];
    // The 5 mm head ends at the 60 mm tip, reaches back to 55 mm, and is about twice 5 mm tall.
    EXPECT_NEAR(head.right(), Pages->MmToPrinterPxX(60), 2.0);
    EXPECT_NEAR(head.left(), Pages->MmToPrinterPxX(55), 2.0);
    EXPECT_NEAR(head.height(), 2 * Pages->MmToPrinterPxX(5), 3.0);
    ASSERT_EQ(page.Images.size(), 1u);
    EXPECT_EQ(page.Images[0], QRectF(100, 200, 300, 150));
    ASSERT_TRUE(FindText(page.Texts, "girado"));
}

TEST_F(PagesLayout, ReplayIsOneToOneWhateverTheDeviceResolution) {
    // Pictures replay scaled by device dpi / 96 unless the engine undoes it; a printer at
    // 300 or 600 dpi would otherwise get pages several times too large.
    Pages->BeginDoc();
    Pages->DrawBox(20, 30, 60, 50);
    Pages->EndDoc();
    const QPoint phys = Pages->PhysicalSizePx();
    // The same page is replayed into images of its own pixel size but tagged 96, 300 and 600 dpi.
    // At each resolution, the dark pixels' bounds must match the box's millimetre corners within 2
    // px.
    for (int dpi : {96, 300, 600}) {
        QImage img(phys.x(), phys.y(), QImage::Format_RGB32);
        // Dots per metre are dpi / 0.0254, so 300 dpi becomes 11811.
        img.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        img.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
        img.fill(Qt::white);
        {
            // The painter lives in its own scope so that painting has ended before the pixels are
            // read.
            QPainter painter(&img);
            Pages->DrawPageTo(0, painter);
        }
        // The union of every dark pixel's 1 by 1 rectangle gives their bounding box.
        QRect dark;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 128) dark |= QRect(x, y, 1, 1);
        EXPECT_NEAR(dark.left(), Pages->MmToPrinterPxX(20), 2) << dpi;
        EXPECT_NEAR(dark.top(), Pages->MmToPrinterPxY(30), 2) << dpi;
        EXPECT_NEAR(dark.right(), Pages->MmToPrinterPxX(60), 2) << dpi;
        EXPECT_NEAR(dark.bottom(), Pages->MmToPrinterPxY(50), 2) << dpi;
    }
}

TEST_F(PagesLayout, PrintRangeToPdf) {
    Pages->BeginDoc();
    for (int i = 0; i < 3; ++i) {
        Pages->DrawText(QStringLiteral("página"));
        if (i < 2) Pages->NewPage();
    }
    Pages->EndDoc();
    ASSERT_EQ(Pages->PageCount(), 3);
    struct Case {
        int From, To, Expected;
    };
    // A To of 0 means up to the last page, and a From of 0 starts at the first. A To past the end,
    // even INT_MAX, stops at page 3, so (3, 99) prints one page.
    const Case cases[] = {{2, 0, 2}, {1, 0, 3}, {0, 2, 2}, {3, 99, 1}, {1, 2147483647, 3}};
    for (const Case& c : cases) {
        const QString file = QDir::temp().filePath(QStringLiteral("pages_range.pdf"));
        // The old file is removed first, so a failed print cannot pass with the previous case's
        // output.
        QFile::remove(file);
        Pages->PrintPagesToPdf(file, c.From, c.To);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray pdf = f.readAll();
        // Each page object carries "/Type /Page" followed by whitespace. Requiring a newline, CR
        // or space after it excludes the "/Type /Pages" of the page tree.
        EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") +
                      pdf.count("/Type /Page "),
                  c.Expected)
            << c.From << ".." << c.To;
    }
}

} // namespace
