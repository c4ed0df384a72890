// Layout of the page engine, read back from the recorded pages.
#include "PageLayoutTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh TPageLayout, built only after the shared application object exists.
// Results are read back by replaying pages onto the recording device, so every expectation is in
// device pixels, while the layout calls take millimetres.
class PageLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TestApp must run before any TPageLayout is built, because fonts and font metrics need a
        // QGuiApplication. Its function-local static keeps one instance for the whole process.
        TestApp();
        Layout = std::make_unique<TPageLayout>();
    }

    // Baseline-to-baseline distance of two plain body lines.
    int BodyLineHeight() {
        // A separate probe layout is used so the fixture's own document stays untouched. It
        // measures with default settings: single spacing and no header.
        TPageLayout probe;
        probe.BeginDoc();
        probe.DrawText(QStringLiteral("a\nb"));
        probe.EndDoc();
        const auto texts = TextsOf(probe, 0);
        // Both lines share one font, so the baseline difference equals the top difference. For
        // example, baselines at 38 and 53 give 15.
        return int(FindText(texts, "b")->Baseline.y() - FindText(texts, "a")->Baseline.y());
    }

    // This is the y where footer text must end: the physical page height minus the bottom margin,
    // converted from mm to printer pixels.
    int PageBottomPx() const {
        return Layout->PhysicalSizePx().y() -
               Layout->MmToPrinterPxY(Layout->PageMargins().bottom());
    }

    std::unique_ptr<TPageLayout> Layout;
};

TEST_F(PageLayoutTest, WithoutPrinterLaysOutOnA4AtScreenResolution) {
    // The fallback values checked below only apply when no printer exists, so the test cannot run
    // on a machine that has one.
    if (Layout->HasPrinterInstalled()) GTEST_SKIP() << "a printer is installed here";
    const int ppi = Layout->ScreenPxPerInchY();
    // Without a printer, the printer resolution falls back to the screen's vertical resolution on
    // both axes.
    EXPECT_EQ(Layout->PrinterPxPerInch(), QPoint(ppi, ppi));
    EXPECT_EQ(Layout->PaperSize(), QSize(210, 297));
    EXPECT_EQ(Layout->Orientation(), QPageLayout::Portrait);
    // The orientation is set before BeginDoc and takes effect there: the paper size swaps from
    // 210x297 to 297x210 mm.
    Layout->SetOrientation(QPageLayout::Landscape);
    Layout->BeginDoc();
    EXPECT_EQ(Layout->PaperSize(), QSize(297, 210));
    EXPECT_EQ(Layout->Orientation(), QPageLayout::Landscape);
    Layout->EndDoc();
    try {
        // Printing has nowhere to go, so it must throw EPagesError with this exact text. FAIL ends
        // the test if nothing is thrown.
        Layout->PrintPages(1, 0);
        FAIL() << "no exception";
    } catch (const EPagesError& e) {
        EXPECT_STREQ(e.what(), "No printer driver is currently installed.");
    }
}

TEST_F(PageLayoutTest, BodyTextStartsAtTopMarginAndSplitsAtLineBreaks) {
    Layout->BeginDoc();
    const int top = Layout->CurrentYPosPx();
    // The default top margin is 10 mm.
    EXPECT_EQ(top, Layout->MmToPrinterPxY(10));
    // "\r\n", a lone "\r" and "\n" each count as one break. "\n\n" leaves an empty row that
    // records no text, which is why only four texts exist but "cinco" lands on row 4.
    Layout->DrawText(QStringLiteral("uno\r\ndos\rtres\n\ncinco"));
    Layout->EndDoc();
    const auto texts = TextsOf(*Layout, 0);
    ASSERT_EQ(texts.size(), 4u);
    const int h = BodyLineHeight();
    const QStringList expected{"uno", "dos", "tres", "cinco"};
    const int rows[] = {0, 1, 2, 4}; // the empty line between "tres" and "cinco" stays
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(texts[size_t(i)].Text, expected[i]);
        // A tolerance of 1 px is allowed because Top() is the baseline minus a fractional font
        // ascent.
        EXPECT_NEAR(texts[size_t(i)].Top(), top + rows[i] * h, 1.0) << i;
        // Every line starts at the 10 mm left margin.
        EXPECT_EQ(texts[size_t(i)].Baseline.x(), Layout->MmToPrinterPxX(10));
    }
}

TEST_F(PageLayoutTest, WordWrapHangingIndentAndTabs) {
    Layout->BeginDoc();
    // The lambda builds 40 repeats of the word, each followed by a space. That is long enough to
    // wrap onto three or more lines, and the trailing spaces must be dropped at each break.
    auto paragraph = [](const QString& word) {
        QString p;
        for (int i = 0; i < 40; ++i)
            p += word + ' ';
        return p;
    };
    // The indent is in mm.
    Layout->SetHangIndent(15);
    Layout->DrawText(paragraph("alfa"));
    Layout->SetHangIndent(-15);
    Layout->DrawText(paragraph("beta"));
    Layout->SetHangIndent(0);
    // With more than one stop given, the stops are used as listed: 30 mm and 60 mm.
    Layout->SetTabStops({30, 60});
    // Each segment before a tab is recorded with a trailing space, which is why the lookups below
    // ask for "a " and "b ".
    Layout->DrawText(QStringLiteral("a\tb\tc"));
    Layout->EndDoc();
    const auto texts = TextsOf(*Layout, 0);
    // The indent goes through the same mm-to-pixel conversion as the margin.
    const int margin = Layout->MmToPrinterPxX(10), indent = Layout->MmToPrinterPxX(15);
    // The right edge is the page width minus the 10 mm right margin.
    const int right = Layout->PhysicalSizePx().x() - margin;
    // A positive indent moves all lines but the first; a negative one only the first.
    for (const QString word : {"alfa", "beta"}) {
        std::vector<const TRecordedText*> lines;
        for (const auto& t : texts)
            if (t.Text.startsWith(word)) lines.push_back(&t);
        // At least three lines are needed so that both the first line and the lines after it are
        // checked.
        ASSERT_GE(lines.size(), 3u);
        const bool hang = word == "alfa";
        for (size_t i = 0; i < lines.size(); ++i) {
            const bool indented = hang ? i > 0 : i == 0;
            EXPECT_EQ(lines[i]->Baseline.x(), margin + (indented ? indent : 0)) << i;
            // The +1 px allows for rounding of fractional text widths.
            EXPECT_LE(lines[i]->Baseline.x() + lines[i]->Width(), right + 1);
            EXPECT_FALSE(lines[i]->Text.endsWith(' '));
            if (i + 1 < lines.size()) { // wrapped where the next word would not fit
                // A line break is only correct if adding a space and one more word would cross the
                // right edge; otherwise the line was broken too early.
                EXPECT_GT(lines[i]->Baseline.x() + lines[i]->Width() +
                              QFontMetricsF(lines[i]->Font).horizontalAdvance(" " + word),
                          right);
            }
        }
    }
    // Tabs: the text after each tab starts at the stop.
    const auto [a, b, c] = FindTexts(texts, {"a ", "b ", "c"});
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b->Baseline.x(), Layout->MmToPrinterPxX(30));
    EXPECT_EQ(c->Baseline.x(), Layout->MmToPrinterPxX(60));
    // Tabs move along the line and never start a new one, so all three segments share a baseline.
    EXPECT_EQ(a->Baseline.y(), c->Baseline.y());
}

TEST_F(PageLayoutTest, WordsWiderThanTheLineAreCutAndNarrowLinesStillAdvance) {
    Layout->BeginDoc();
    // 200 'x' characters with no space cannot be broken at a word, so the layout has to cut the
    // word into pieces across several lines.
    Layout->DrawText(QString(200, u'x')); // one word wider than the line
    // A first-line indent wider than the page leaves it no room: one character goes there
    // rather than none (which would stall), the rest follows at full width.
    Layout->SetHangIndent(-300);
    Layout->DrawText(QStringLiteral("abc de"));
    Layout->EndDoc();
    const auto texts = TextsOf(*Layout, 0);
    const int right = Layout->PhysicalSizePx().x() - Layout->MmToPrinterPxX(10);
    // The characters of all pieces are summed. A total of exactly 200 shows nothing was lost or
    // repeated at the cuts.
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
    // Only "a" fits the exhausted first line. "abc" continues as "bc", and " de" still fits beside
    // it at full width.
    EXPECT_EQ(narrow, (QStringList{"a", "bc de"}));
}

TEST_F(PageLayoutTest, AlignedAndJustifiedText) {
    Layout->BeginDoc();
    const int x1 = Layout->MmToPrinterPxX(10);
    const int x2 = Layout->PhysicalSizePx().x() - x1;
    // This is read before any output, so it is the top of the first line box.
    const int y = Layout->CurrentYPosPx();
    Layout->SetTextAlign(taRight);
    Layout->DrawText(QStringLiteral("derecha"));
    Layout->SetTextAlign(taCenter);
    Layout->DrawText(QStringLiteral("centro"));
    Layout->SetTextAlign(taJustified);
    QString para;
    for (int i = 0; i < 30; ++i)
        para += QStringLiteral("justo ");
    Layout->DrawText(para);
    Layout->SetTextAlign(taRight);
    // With taRight, DrawTextAt treats 100 mm as the point where the text ends, not where it
    // starts.
    Layout->DrawTextAt(QStringLiteral("fin"), 100);
    Layout->EndDoc();
    const auto texts = TextsOf(*Layout, 0);
    const auto* r = FindText(texts, "derecha");
    const auto* c = FindText(texts, "centro");
    ASSERT_TRUE(r && c);
    // Right-aligned text ends one pixel inside the right edge x2.
    EXPECT_NEAR(r->Baseline.x() + r->Width(), x2 - 1, 1.0);
    EXPECT_EQ(r->Top(), y); // same line box as flowing text
    // The middle of the centred text lies halfway between the two margins.
    EXPECT_NEAR(c->Baseline.x() + c->Width() / 2, (x1 + x2) / 2.0, 1.0);
    // The first justified line reaches the right margin; the last one does not.
    double firstRight = 0, lastRight = 0, firstY = -1, lastY = 0;
    // firstY is the baseline of the first "justo" item. lastY follows the lowest baseline, and
    // lastRight restarts whenever a lower line appears. The maximum is taken because one justified
    // line can be drawn as several text items.
    for (const auto& t : texts) {
        if (!t.Text.startsWith("justo")) continue;
        if (firstY < 0) firstY = t.Baseline.y();
        if (t.Baseline.y() == firstY) firstRight = std::max(firstRight, t.Baseline.x() + t.Width());
        if (t.Baseline.y() >= lastY) {
            if (t.Baseline.y() > lastY) lastRight = 0;
            lastY = t.Baseline.y();
            lastRight = std::max(lastRight, t.Baseline.x() + t.Width());
        }
    }
    EXPECT_GT(lastY, firstY);
    EXPECT_NEAR(firstRight, x2, 2.0);
    // The last line of a justified paragraph stays ragged, ending more than 50 px short of the
    // margin.
    EXPECT_LT(lastRight, x2 - 50);
    const auto* fin = FindText(texts, "fin");
    ASSERT_TRUE(fin);
    EXPECT_NEAR(fin->Baseline.x() + fin->Width(), Layout->MmToPrinterPxX(100) - 1, 1.0);
}

TEST_F(PageLayoutTest, FooterPageNumberInAnyLetterCase) {
    Layout->BeginDoc();
    // The page number placeholder is matched in any letter case, which is shown by a mixed-case
    // and an all-capitals spelling.
    Layout->AddTextToFooter(QStringLiteral("Página <<PageNumber>> de prueba"));
    Layout->AddTextToFooter(QStringLiteral("<<PAGENUMBER>>"));
    for (int i = 0; i < 3; ++i) {
        Layout->DrawText(QStringLiteral("cuerpo"));
        // NewPage is called only between pages, so there are three pages rather than four.
        if (i < 2) Layout->NewPage();
    }
    Layout->EndDoc();
    ASSERT_EQ(Layout->PageCount(), 3);
    for (int p = 0; p < 3; ++p) {
        const auto texts = TextsOf(*Layout, p);
        // Page index p is 0-based, so its footer shows p + 1.
        EXPECT_TRUE(FindText(texts, QStringLiteral("Página %1 de prueba").arg(p + 1))) << p;
        EXPECT_TRUE(FindText(texts, QString::number(p + 1))) << p;
    }
}

TEST_F(PageLayoutTest, HeaderTextAtPositionSharesTheLineOfTheNext) {
    Layout->BeginDoc();
    // A positioned header text does not advance the line. It lands at 15 mm on the same baseline
    // as the next header line, "Título".
    Layout->AddTextToHeaderAt(QStringLiteral("Izquierda"), 15);
    Layout->AddTextToHeader(QStringLiteral("Título"));
    Layout->AddTextToHeader(QStringLiteral("Segunda"));
    // "Pos" at 20 mm followed by a right-aligned "Derecha" forms a second shared line.
    Layout->AddTextToHeaderAt(QStringLiteral("Pos"), 20);
    Layout->SetTextAlign(taRight);
    Layout->AddTextToHeader(QStringLiteral("Derecha"));
    Layout->SetTextAlign(taLeft);
    Layout->DrawText(QStringLiteral("cuerpo"));
    Layout->EndDoc();
    const auto texts = TextsOf(*Layout, 0);
    const auto [at, title, second, body, pos, right] =
        FindTexts(texts, {"Izquierda", "Título", "Segunda", "cuerpo", "Pos", "Derecha"});
    ASSERT_TRUE(at && title && second && body && pos && right);
    const int h = BodyLineHeight();
    EXPECT_EQ(at->Baseline.x(), Layout->MmToPrinterPxX(15));
    EXPECT_EQ(at->Baseline.y(), title->Baseline.y());
    // The header begins at the 10 mm top margin.
    EXPECT_EQ(title->Top(), Layout->MmToPrinterPxY(10));
    EXPECT_EQ(second->Baseline.y(), title->Baseline.y() + h);
    // A right-aligned line shares its line box with the positioned text before it.
    EXPECT_EQ(pos->Top(), second->Top() + h);
    EXPECT_EQ(right->Top(), pos->Top());
    EXPECT_NEAR(right->Baseline.x() + right->Width(),
                Layout->PhysicalSizePx().x() - Layout->MmToPrinterPxX(10) - 1, 1.0);
    // Half a line separates the header from the body.
    EXPECT_EQ(body->Baseline.y(), right->Baseline.y() + h + h / 2);
}

TEST_F(PageLayoutTest, FooterOfRuleAndTextReservesQuarterLinePlusTwoLines) {
    Layout->BeginDoc();
    // false asks for a single rule, as DrawLine(false) does in the rules test.
    Layout->AddLineToFooter(false);
    Layout->AddTextToFooter(QStringLiteral("pie"));
    const int h = BodyLineHeight();
    // The footer reserves a quarter line for the rule plus two lines. For example, h = 16 reserves
    // 4 + 32 = 36 px above the page bottom.
    const int limit = PageBottomPx() - (h / 4 + 2 * h);
    // Fill the first page and a bit of the second.
    while (Layout->PageCount() == 1)
        Layout->DrawText(QStringLiteral("linea"));
    Layout->EndDoc();
    const auto page = RecordPage(*Layout, 0);
    double lastBodyBottom = 0;
    for (const auto& t : page.Texts)
        if (t.Text == "linea") lastBodyBottom = std::max(lastBodyBottom, t.Top() + h);
    EXPECT_LT(lastBodyBottom, limit);
    EXPECT_GE(lastBodyBottom + h, limit); // one more line would not have fitted
    // The footer text ends at the bottom margin, the rule sits a quarter line under the limit.
    const auto* foot = FindText(page.Texts, "pie");
    ASSERT_TRUE(foot);
    // The footer text's top is one line above the bottom margin, so its box ends exactly at the
    // margin.
    EXPECT_EQ(foot->Top(), PageBottomPx() - h);
    ASSERT_EQ(page.Shapes.size(), 1u);
    // The rule's box must lie between limit + h/4 and one line further down.
    EXPECT_GT(page.Shapes[0].top(), limit + h / 4);
    EXPECT_LT(page.Shapes[0].bottom(), limit + h / 4 + h);
}

TEST_F(PageLayoutTest, LineSpacingScalesBodyLinesButNotHeaders) {
    const int base = BodyLineHeight();
    struct Case {
        TLineSpacing Spacing;
        int Expected;
    };
    const Case cases[] = {
        {lsSingle, base}, {lsOneAndHalf, int(std::lround(base * 1.5))}, {lsDouble, 2 * base}};
    for (const Case& c : cases) {
        // A fresh layout for each case keeps one spacing from leaking into the next.
        TPageLayout pages;
        pages.SetLineSpacing(c.Spacing);
        pages.BeginDoc();
        pages.AddTextToHeader(QStringLiteral("h1"));
        pages.AddTextToHeader(QStringLiteral("h2"));
        pages.DrawText(QStringLiteral("a\nb"));
        pages.EndDoc();
        const auto texts = TextsOf(pages, 0);
        EXPECT_EQ(FindText(texts, "b")->Top() - FindText(texts, "a")->Top(), c.Expected);
        // Header lines stay at single spacing whatever the body spacing is.
        EXPECT_EQ(FindText(texts, "h2")->Top() - FindText(texts, "h1")->Top(), base);
    }
}

TEST_F(PageLayoutTest, PositionMarginsAndNewPageEvents) {
    std::vector<int> events;
    // The callback fires once for each page, including the first, with 1-based numbers. That is
    // why three pages give {1, 2, 3}.
    Layout->OnNewPage = [&](TPageLayout&, int n) { events.push_back(n); };
    Layout->BeginDoc();
    // The margins are in mm: left 20, top 30, right 20, bottom 15.
    Layout->SetPageMargins(QMargins(20, 30, 20, 15));
    EXPECT_EQ(Layout->CurrentYPos(), 30); // the header is not out yet: back to the top
    Layout->DrawText(QStringLiteral("uno"));
    // Once output has started, raising the top margin does not move the cursor back. It stays one
    // line below 30 mm.
    Layout->SetPageMargins(QMargins(20, 40, 20, 15));
    EXPECT_GT(Layout->CurrentYPos(), 30);
    EXPECT_LT(Layout->CurrentYPos(), 40);
    // Moving down to the page end does not break the page yet.
    Layout->SetCurrentYPos(297); // at the page end
    EXPECT_EQ(Layout->PageCount(), 1);
    // Setting a y above the current position opens a new page and puts the cursor at 100 mm on it.
    Layout->SetCurrentYPos(100); // written at the end: a new page first
    EXPECT_EQ(Layout->PageCount(), 2);
    EXPECT_EQ(Layout->CurrentYPos(), 100);
    Layout->DrawText(QStringLiteral("dos"));
    // The huge advance fires no event by itself; the page break waits for "tres".
    Layout->NewLine(1000000); // far past the end; the next output breaks the page
    Layout->DrawText(QStringLiteral("tres"));
    Layout->EndDoc();
    EXPECT_EQ(events, (std::vector<int>{1, 2, 3}));
    const auto second = TextsOf(*Layout, 1);
    const auto* dos = FindText(second, "dos");
    ASSERT_TRUE(dos);
    EXPECT_EQ(dos->Top(), Layout->MmToPrinterPxY(100));
    // The 20 mm left margin set earlier still applies on page 2.
    EXPECT_EQ(dos->Baseline.x(), Layout->MmToPrinterPxX(20));
    const auto third = TextsOf(*Layout, 2);
    ASSERT_TRUE(FindText(third, "tres"));
    // Page 3 starts at the top margin now in force, 40 mm.
    EXPECT_EQ(FindText(third, "tres")->Top(), Layout->MmToPrinterPxY(40));
}

TEST_F(PageLayoutTest, NoEmptyLastPageAfterFinalNewPage) {
    Layout->BeginDoc();
    Layout->DrawText(QStringLiteral("uno"));
    Layout->NewPage();
    Layout->DrawText(QStringLiteral("dos"));
    // A final NewPage with nothing after it must not leave a blank trailing page.
    Layout->NewPage();
    Layout->EndDoc();
    EXPECT_EQ(Layout->PageCount(), 2);
    // A document with nothing written keeps its single page.
    Layout->BeginDoc();
    Layout->EndDoc();
    EXPECT_EQ(Layout->PageCount(), 1);
}

TEST_F(PageLayoutTest, TabStopRules) {
    Layout->BeginDoc();
    Layout->SetTabStops({25});
    // A single stop repeats: 25, 50, up to 500 for the first 20 entries.
    const auto single = Layout->TabStops();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(single[size_t(i)], 25 * (i + 1)) << i;
    // With several stops, nothing repeats, and entries past the last real stop read 0.
    Layout->SetTabStops({15, 40, 0, 0}); // trailing zeros do not count
    EXPECT_EQ(Layout->TabStops()[1], 40);
    EXPECT_EQ(Layout->TabStops()[2], 0);
    struct Case {
        std::vector<int> Tabs;
        const char* Message;
    };
    // Equal neighbours count as not ascending, and zero and negative stops are rejected. The exact
    // messages are compared.
    const Case cases[] = {{{30, 20}, "Tabs stops must be in ascending order"},
                          {{10, 20, 20}, "Tabs stops must be in ascending order"},
                          {{0, 10}, "Tabs stops must be greater than 0."},
                          {{-5, 10}, "Tabs stops must be greater than 0."}};
    for (const Case& c : cases) {
        try {
            Layout->SetTabStops(c.Tabs);
            ADD_FAILURE() << "no exception for " << c.Message;
        } catch (const EPagesError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
    // Clear restores a stop every 20 mm, so index 19 holds 400.
    Layout->Clear(); // back to a stop every 20 mm
    EXPECT_EQ(Layout->TabStops()[19], 400);
}

TEST_F(PageLayoutTest, GroupsAndTheirErrors) {
    Layout->BeginDoc();
    Layout->BeginGroup();
    EXPECT_TRUE(Layout->InGroup());
    try {
        // The failed NewPage leaves the group open, which the following "Group already started!"
        // shows.
        Layout->NewPage();
        ADD_FAILURE() << "NewPage in a group";
    } catch (const EPagesError& e) {
        EXPECT_STREQ(e.what(), "Cannot call NewPage within a group block.");
    }
    try {
        Layout->BeginGroup();
        ADD_FAILURE() << "nested group";
    } catch (const EPagesError& e) {
        EXPECT_STREQ(e.what(), "Group already started!");
    }
    Layout->DrawText(QStringLiteral("dentro"));
    Layout->EndGroup();
    EXPECT_FALSE(Layout->InGroup());
    Layout->DrawText(QStringLiteral("fuera"));
    Layout->EndDoc();
    const auto texts = TextsOf(*Layout, 0);
    const auto* in = FindText(texts, "dentro");
    const auto* out = FindText(texts, "fuera");
    ASSERT_TRUE(in && out);
    // Opening a group adds no space: its text starts at the top margin.
    EXPECT_EQ(in->Top(), Layout->MmToPrinterPxY(10));
    // The text after the group follows directly, one line lower.
    EXPECT_EQ(out->Top(), in->Top() + BodyLineHeight());
}

TEST_F(PageLayoutTest, BeginGroupWithoutRoomStartsNewPageAndOpensNoGroup) {
    Layout->BeginDoc();
    // Filling stops once fewer than two lines remain. The assertion below confirms that at least
    // one line is still free.
    while (Layout->HasSpaceForLines(2))
        Layout->DrawText(QStringLiteral("relleno"));
    ASSERT_TRUE(Layout->HasSpaceForLines(1));
    // With room for one line but not two, BeginGroup breaks the page instead of opening a group.
    Layout->BeginGroup();
    EXPECT_EQ(Layout->PageCount(), 2);
    EXPECT_FALSE(Layout->InGroup());
    // EndGroup without an open group must not throw.
    Layout->EndGroup(); // nothing to end
    Layout->DrawText(QStringLiteral("siguiente"));
    Layout->EndDoc();
    const auto second = TextsOf(*Layout, 1);
    const auto* next = FindText(second, "siguiente");
    ASSERT_TRUE(next);
    // The next text starts at the top of page 2.
    EXPECT_EQ(next->Top(), Layout->MmToPrinterPxY(10));
}

TEST_F(PageLayoutTest, GroupOutgrowingItsPageMovesWholeWithHeadingsRepeated) {
    Layout->BeginDoc();
    Layout->AddTextToHeader(QStringLiteral("Encabezado"));
    // Column edges are in mm: 10 to 60 left-aligned and 60 to 100 right-aligned.
    Layout->AddColumn(10, 60, caLeft);
    Layout->AddColumn(60, 100, caRight);
    Layout->AddColumnHeaders({QStringLiteral("Nombre"), QStringLiteral("Votos")});
    int filler = 0;
    // This leaves fewer than eight free lines, so a 12-row group cannot fit on page 1.
    while (Layout->HasSpaceForLines(8))
        Layout->DrawTextAcrossCols({QStringLiteral("relleno%1").arg(filler++), "1"});
    Layout->BeginGroup();
    for (int i = 0; i < 12; ++i)
        Layout->DrawTextAcrossCols({QStringLiteral("grupo%1").arg(i), "2"});
    // The overflow moved the group to a new page and closed it, so the later EndGroup has nothing
    // to end.
    EXPECT_FALSE(Layout->InGroup()); // it overflowed and moved
    Layout->EndGroup();
    Layout->DrawTextAcrossCols({QStringLiteral("despues"), "3"});
    Layout->EndDoc();
    ASSERT_EQ(Layout->PageCount(), 2);
    const auto first = TextsOf(*Layout, 0);
    const auto second = TextsOf(*Layout, 1);
    for (const auto& t : first)
        EXPECT_FALSE(t.Text.startsWith("grupo")) << t.Text.toStdString();
    const auto [header, heading, g0, g11, after] =
        FindTexts(second, {"Encabezado", "Nombre", "grupo0", "grupo11", "despues"});
    ASSERT_TRUE(header && heading && g0 && g11 && after);
    const int h = BodyLineHeight();
    EXPECT_LT(header->Baseline.y(), heading->Baseline.y());
    // The headings are followed by one line plus a third of a line. For example, h = 15 gives 15 +
    // 5 = 20 px.
    EXPECT_EQ(g0->Top(), heading->Top() + h + h / 3);
    // The group rows are single-spaced, one line apart.
    EXPECT_EQ(g11->Top(), g0->Top() + 11 * h);
    EXPECT_EQ(after->Top(), g11->Top() + h);
    int headingCount = 0;
    for (const auto& t : second)
        headingCount += t.Text == "Nombre";
    // Exactly one set of column headings appears on page 2.
    EXPECT_EQ(headingCount, 1);
}

TEST_F(PageLayoutTest, GroupHoldingItsHeadingsIsNotGivenASecondSet) {
    Layout->BeginDoc();
    Layout->AddColumn(10, 60, caLeft);
    Layout->AddColumnHeaders({QStringLiteral("Nombre")});
    // The filler uses DrawText, so page 1 shows no headings. The group's first row brings them,
    // and they move together with the group.
    while (Layout->HasSpaceForLines(10))
        Layout->DrawText(QStringLiteral("relleno"));
    Layout->BeginGroup();
    for (int i = 0; i < 12; ++i)
        Layout->DrawTextAcrossCols({QStringLiteral("grupo%1").arg(i)});
    Layout->EndDoc();
    ASSERT_EQ(Layout->PageCount(), 2);
    int headings = 0;
    for (const auto& t : TextsOf(*Layout, 1))
        headings += t.Text == "Nombre";
    EXPECT_EQ(headings, 1);
    const auto first = TextsOf(*Layout, 0);
    EXPECT_FALSE(FindText(first, "Nombre"));
}

TEST_F(PageLayoutTest, ColumnsOverlapAndColumnInfo) {
    Layout->BeginDoc();
    Layout->AddColumn(10, 50, caLeft);
    try {
        // 40 lies inside the existing 10 to 50 column, so it is rejected and the count stays at 1.
        Layout->AddColumn(40, 80, caRight);
        FAIL() << "no exception";
    } catch (const EPagesError& e) {
        EXPECT_STREQ(e.what(), "Columns overlap!");
    }
    EXPECT_EQ(Layout->ColumnCount(), 1);
    // A left edge equal to the previous right edge (50) is accepted.
    Layout->AddColumn(50, 80, caCurrency); // touching edges are fine
    const TColRec c = Layout->GetColumnInfo(1);
    EXPECT_EQ(c.ColLeft, 50);
    EXPECT_EQ(c.ColRight, 80);
    EXPECT_EQ(c.ColAlign, caCurrency);
    // Both -1 and 2, which equals the column count, are out of range.
    for (int bad : {-1, 2}) {
        try {
            Layout->GetColumnInfo(bad);
            ADD_FAILURE() << bad;
        } catch (const EPagesError& e) {
            EXPECT_STREQ(e.what(), "GetColumnInfo: index out of range");
        }
    }
    Layout->ClearColumns();
    // The missing second alignment defaults to caLeft. The first column starts at the 10 mm margin
    // and ends at 10 + 105 = 115 mm, and the last one reaches 210 mm.
    Layout->AddColumns({0, 50}, {caRight});
    ASSERT_EQ(Layout->ColumnCount(), 2);
    EXPECT_EQ(Layout->GetColumnInfo(0).ColLeft, 10);
    EXPECT_EQ(Layout->GetColumnInfo(0).ColRight, 10 + 105);
    EXPECT_EQ(Layout->GetColumnInfo(0).ColAlign, caRight);
    EXPECT_EQ(Layout->GetColumnInfo(1).ColRight, 210);
    EXPECT_EQ(Layout->GetColumnInfo(1).ColAlign, caLeft);
    Layout->EndDoc();
}

TEST_F(PageLayoutTest, CellAlignmentAndNegativeCurrencyInParentheses) {
    Layout->BeginDoc();
    // With this option, a negative value in a currency column is drawn as "(12.50)" instead of
    // "-12.50".
    Layout->SetNegsToParenthesesInCurrCols(true);
    Layout->AddColumn(10, 60, caLeft);
    Layout->AddColumn(60, 100, caRight);
    Layout->AddColumn(100, 140, caCurrency);
    Layout->DrawTextAcrossCols({"izq", "der", "-12.50"});
    Layout->DrawTextAcrossCols({"", "", "7.25"});
    Layout->EndDoc();
    const auto texts = TextsOf(*Layout, 0);
    const auto [left, right, neg, pos] = FindTexts(texts, {"izq", "der", "(12.50)", "7.25"});
    ASSERT_TRUE(left && right && neg && pos);
    EXPECT_EQ(left->Baseline.x(), Layout->MmToPrinterPxX(10));
    EXPECT_NEAR(right->Baseline.x() + right->Width(), Layout->MmToPrinterPxX(100) - 1, 1.0);
    // This is the width of ")" in the recorded font, used to find where the digits end.
    const double paren = QFontMetricsF(neg->Font).horizontalAdvance(")");
    const int edge = Layout->MmToPrinterPxX(140);
    // "12.50" lines up with "7.25" at the edge; only the ")" goes beyond it, unclipped.
    EXPECT_NEAR(neg->Baseline.x() + neg->Width(), edge + paren - 1, 1.0);
    EXPECT_NEAR(pos->Baseline.x() + pos->Width(), edge - 1, 1.0);
    // The clip of the negative cell widens enough to keep the ")" visible.
    EXPECT_GE(neg->Clip.right(), edge + paren - 1);
    // The plain right-aligned cell stays clipped at its own column edge.
    EXPECT_LE(right->Clip.right(), Layout->MmToPrinterPxX(100) + 1);
    EXPECT_FALSE(FindText(texts, "")); // empty cells draw nothing
}

TEST_F(PageLayoutTest, MultilineColumnsKeepTheLastOneCharacterLine) {
    Layout->BeginDoc();
    Layout->AddColumn(10, 60, caLeft);
    Layout->AddColumn(60, 100, caLeft);
    // The trailing "\r\n" in the second cell adds no empty row. The row count follows the taller
    // column: three rows.
    Layout->DrawMultilineCols({"uno\r\ndos\r\nx", "a\r\n"});
    // This is read before EndDoc: the cursor position just after the multiline row.
    const int y = Layout->CurrentYPosPx();
    Layout->EndDoc();
    const auto texts = TextsOf(*Layout, 0);
    const auto [x, uno, a] = FindTexts(texts, {"x", "uno", "a"});
    ASSERT_TRUE(x && uno && a);
    const int h = BodyLineHeight();
    // The first lines of both columns share one baseline.
    EXPECT_EQ(a->Baseline.y(), uno->Baseline.y());
    EXPECT_EQ(x->Top(), uno->Top() + 2 * h);
    EXPECT_EQ(y, Layout->MmToPrinterPxY(10) + 3 * h); // three rows, no empty fourth
}

TEST_F(PageLayoutTest, RulesBoxesArrowsAndPictures) {
    Layout->BeginDoc();
    const int y = Layout->CurrentYPosPx();
    // A rule takes a line box, with its centre half a line below y.
    Layout->DrawLine(false);
    Layout->DrawLine(true);
    // DrawBox takes mm: left 20, top 30, right 60, bottom 50, so the centre is at (40, 40).
    Layout->DrawBox(20, 30, 60, 50);
    // The arrowhead size is 5 mm: the tip lies at 60 mm, the base at 55 mm, and the height spans 2
    // x 5 mm.
    Layout->DrawArrow(QPoint(20, 100), QPoint(60, 100), 5, true);
    // The start equals the end, so only the line is recorded and no head is drawn.
    Layout->DrawArrow(QPoint(20, 120), QPoint(20, 120), 5, true); // no direction, no head
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    // DrawBMP's rectangle is in device pixels and is recorded unchanged.
    Layout->DrawBMP(QRect(100, 200, 300, 150), img);
    Layout->DrawAngledTextAt(QStringLiteral("girado"), 50, 90);
    Layout->EndDoc();
    const auto page = RecordPage(*Layout, 0);
    const int h = BodyLineHeight();
    const int mm10 = Layout->MmToPrinterPxX(10);
    // single rule, two strokes of the double rule, box, arrow line, arrow head, the
    // headless arrow's line
    ASSERT_EQ(page.Shapes.size(), 7u);
    const QRectF single = page.Shapes[0];
    EXPECT_NEAR(single.center().y(), y + h / 2, 2.0);
    EXPECT_EQ(single.left(), mm10);
    EXPECT_EQ(single.right(), Layout->PhysicalSizePx().x() - mm10);
    // Shapes 1 and 2 are the two strokes of the double rule, with a gap between them.
    EXPECT_GT(page.Shapes[2].top(), page.Shapes[1].bottom()); // the double rule's gap
    EXPECT_NEAR(page.Shapes[1].center().y(), y + h + h / 2, h / 2.0);
    const QRectF box = page.Shapes[3];
    EXPECT_NEAR(box.center().x(), Layout->MmToPrinterPxX(40), 1.0);
    EXPECT_NEAR(box.center().y(), Layout->MmToPrinterPxY(40), 1.0);
    const QRectF head = page.Shapes[5];
    EXPECT_NEAR(head.right(), Layout->MmToPrinterPxX(60), 2.0);
    EXPECT_NEAR(head.left(), Layout->MmToPrinterPxX(55), 2.0);
    EXPECT_NEAR(head.height(), 2 * Layout->MmToPrinterPxX(5), 3.0);
    ASSERT_EQ(page.Images.size(), 1u);
    EXPECT_EQ(page.Images[0], QRectF(100, 200, 300, 150));
    ASSERT_TRUE(FindText(page.Texts, "girado"));
}

TEST_F(PageLayoutTest, ReplayIsOneToOneWhateverTheDeviceResolution) {
    // Pictures replay scaled by device dpi / 96 unless the engine undoes it; a printer at
    // 300 or 600 dpi would otherwise get pages several times too large.
    Layout->BeginDoc();
    Layout->DrawBox(20, 30, 60, 50);
    Layout->EndDoc();
    const QPoint phys = Layout->PhysicalSizePx();
    for (int dpi : {96, 300, 600}) {
        // The image matches the page's pixel size. Its resolution is set in dots per metre, dpi /
        // 0.0254; for example, 300 gives 11811.
        QImage img(phys.x(), phys.y(), QImage::Format_RGB32);
        img.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        img.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
        img.fill(Qt::white);
        {
            QPainter painter(&img);
            // The painter is scoped so that it finishes before the pixels are read.
            Layout->DrawPageTo(0, painter);
        }
        QRect dark;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 128) dark |= QRect(x, y, 1, 1);
        // A tolerance of 2 px allows for the pen width.
        EXPECT_NEAR(dark.left(), Layout->MmToPrinterPxX(20), 2) << dpi;
        EXPECT_NEAR(dark.top(), Layout->MmToPrinterPxY(30), 2) << dpi;
        EXPECT_NEAR(dark.right(), Layout->MmToPrinterPxX(60), 2) << dpi;
        EXPECT_NEAR(dark.bottom(), Layout->MmToPrinterPxY(50), 2) << dpi;
    }
}

TEST_F(PageLayoutTest, PrintRangeToPdf) {
    Layout->BeginDoc();
    for (int i = 0; i < 3; ++i) {
        Layout->DrawText(QStringLiteral("página"));
        if (i < 2) Layout->NewPage();
    }
    Layout->EndDoc();
    ASSERT_EQ(Layout->PageCount(), 3);
    struct Case {
        int From, To, Expected;
    };
    // The cases are From, To and the expected page count. As the cases show, To 0 means the last
    // page, From 0 counts like 1, and a To beyond the count, up to INT_MAX, is clamped.
    const Case cases[] = {{2, 0, 2}, {1, 0, 3}, {0, 2, 2}, {3, 99, 1}, {1, 2147483647, 3}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        const QString file = dir.filePath(QStringLiteral("pages_range.pdf"));
        // The file from the previous case is removed first, so a stale file cannot pass the check.
        QFile::remove(file);
        Layout->PrintPagesToPdf(file, c.From, c.To);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray pdf = f.readAll();
        // "/Type /Page" is counted only when followed by a newline, CR or space, so "/Type /Pages"
        // is not counted.
        EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") +
                      pdf.count("/Type /Page "),
                  c.Expected)
            << c.From << ".." << c.To;
    }
}

} // namespace
