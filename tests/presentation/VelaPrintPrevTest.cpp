// The print preview window, driven without a person: its dialogs are replaced and its
// modal showing becomes a plain show that the test inspects and closes.
#include "presentation/VelaPrintPrev.h"
#include "PageLayoutTestSupport.h"

#include <QFile>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Shows the form, runs `inside` while it is on screen, then closes it.
void ShowRunning(TPrintPreviewForm& form, const std::function<void()>& inside) {
    // PrintPreview shows the form through this hook instead of running it modally, so `inside`
    // runs while the form is on screen. The hook hands back the form's result, read before
    // closing; the PDF test expects PrintPreview to return it as Accepted.
    form.OnShowModal = [inside](TPrintPreviewForm& f) {
        f.show();
        // `inside` needs the window exposed before it measures widgets or clicks buttons, so the
        // test fails here if the window never appears.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
        inside();
        const int result = f.result();
        f.close();
        return result;
    };
}

// A document of `lines` numbered lines under the given header.
TPrintPreviewForm::TLayoutProc Lines(int lines, int* calls = nullptr) {
    // The form runs this procedure each time it builds pages. `calls` counts those builds: the
    // set-up test expects one on first show and two after a landscape set-up.
    return [lines, calls](TPages& p, const QString& header) {
        if (calls) ++*calls;
        p.BeginDoc();
        // An empty header adds no header text, so a blank header leaves the page with only the
        // numbered lines.
        if (!header.isEmpty()) p.AddTextToHeader(header);
        for (int i = 1; i <= lines; ++i)
            p.DrawText(QStringLiteral("Renglón %1").arg(i));
        p.EndDoc();
    };
}

TEST(PrintPreview, PictureUnderOneCentredLinePerHeaderPart) {
    TestApp();
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const struct {
        const char* Header;
        QStringList Lines;
    } cases[] = {
        {"a\rb", {"a", "b"}},
        {"a", {"a"}},
        {"Velamar\rQuenara, resultados de Gobernador",
         {"Velamar", "Quenara, resultados de Gobernador"}},
        {"", {}},
    };
    // Each case gets a fresh form, so no page or header carries over from the case before.
    for (const auto& c : cases) {
        TPrintPreviewForm form;
        TRecording page;
        QPoint sizePx, ppi;
        // The hook is set before PrintPreview because PrintPreview is what shows the form. Values
        // are copied out while it is shown and checked after it closes.
        ShowRunning(form, [&] {
            ASSERT_EQ(form.pagPreview->PageCount(), 1);
            page = RecordPage(form.pagPreview->Layout(), 0);
            sizePx = form.pagPreview->PhysicalSizePx();
            ppi = form.pagPreview->PrinterPxPerInch();
        });
        form.PrintPreview(picture, QString::fromUtf8(c.Header));
        SCOPED_TRACE(c.Header);
        EXPECT_GT(sizePx.x(), sizePx.y()); // landscape
        // Header texts, top to bottom, each centred on the sheet.
        std::vector<TRecordedText> texts;
        // Blank recorded texts are dropped, so the empty header yields no lines, as its case
        // expects.
        for (const TRecordedText& t : page.Texts)
            if (!t.Text.trimmed().isEmpty()) texts.push_back(t);
        ASSERT_EQ(int(texts.size()), c.Lines.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i].Text, c.Lines[int(i)]);
            // A text's centre is its baseline x plus half its width; it may miss the sheet's
            // centre by 0.15 inch in printer pixels.
            EXPECT_NEAR(texts[i].Baseline.x() + texts[i].Width() / 2, sizePx.x() / 2.0,
                        ppi.x() * 0.15);
            if (i > 0) {
                EXPECT_GT(texts[i].Baseline.y(), texts[i - 1].Baseline.y());
            }
        }
        // The picture fills (15 mm, 20 mm) to (width - 20 mm, height - 10 mm).
        ASSERT_EQ(page.Images.size(), 1u);
        const QRectF r = page.Images[0];
        // Printer pixels per millimetre: at 600 ppi a millimetre is about 23.6 px, so the left
        // edge is expected near 354 px.
        const double mm = ppi.x() / 25.4;
        EXPECT_NEAR(r.left(), 15 * mm, 2);
        EXPECT_NEAR(r.top(), 20 * mm, 2);
        // The right and bottom margins allow one millimetre plus 2 px, against 2 px for left and
        // top.
        EXPECT_NEAR(sizePx.x() - r.right(), 20 * mm, mm + 2);
        EXPECT_NEAR(sizePx.y() - r.bottom(), 10 * mm, mm + 2);
        for (const TRecordedText& t : texts)
            EXPECT_LT(t.Baseline.y(), r.top()); // the header stays above the picture
    }
}

TEST(PrintPreview, LandscapeSetUpWidensTheWindowAndRebuilds) {
    TestApp();
    TPrintPreviewForm form;
    int calls = 0;
    QString headerSeen;
    // Returning true reports the set-up dialog as accepted, with the printer switched to
    // landscape.
    form.OnPageSetupDialog = [](QPrinter& printer) {
        printer.setPageOrientation(QPageLayout::Landscape);
        return true;
    };
    ShowRunning(form, [&] {
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(form.pagPreview->Orientation(), QPageLayout::Portrait);
        // Accepting a landscape set-up rebuilds the pages once, widens the form to 530 and returns
        // the zoom to fit on page 1.
        QTest::mouseClick(form.sBitBtn1, Qt::LeftButton);
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(form.width(), 530);
        EXPECT_EQ(form.pagPreview->Orientation(), QPageLayout::Landscape);
        EXPECT_EQ(form.pagPreview->ZoomStatus(), zsFit);
        EXPECT_EQ(form.slblPage->text(), QStringLiteral("Página 1"));
        // Back to portrait narrows it again; a cancelled set-up changes nothing.
        form.OnPageSetupDialog = [](QPrinter& printer) {
            printer.setPageOrientation(QPageLayout::Portrait);
            return true;
        };
        form.sBitBtn1Click();
        EXPECT_EQ(form.width(), 370);
        EXPECT_EQ(form.pagPreview->Orientation(), QPageLayout::Portrait);
        // Returning false is a cancelled set-up: the width stays 370. Across the two direct clicks
        // the layout has run three times in all.
        form.OnPageSetupDialog = [](QPrinter& printer) {
            printer.setPageOrientation(QPageLayout::Landscape);
            return false;
        };
        form.sBitBtn1Click();
        EXPECT_EQ(calls, 3);
        EXPECT_EQ(form.width(), 370);
    });
    // The header reaches the layout procedure unchanged, with its carriage return still in it.
    form.PrintPreview(
        [&](TPages& p, const QString& header) {
            headerSeen = header;
            Lines(5, &calls)(p, header);
        },
        QStringLiteral("Velamar\rGobernador 2011"));
    EXPECT_EQ(headerSeen, QStringLiteral("Velamar\rGobernador 2011"));
}

TEST(PrintPreview, PageLabelAndArrowsFollowThePages) {
    TestApp();
    {
        TPrintPreviewForm form;
        ShowRunning(form, [&] {
            EXPECT_EQ(form.pagPreview->PageCount(), 1);
            EXPECT_EQ(form.slblPage->text(), QStringLiteral("Página 1"));
            EXPECT_EQ(form.pagPreview->ZoomStatus(), zsFit);
            // The up-down shows two arrow buttons. On a one-page document, clicking both leaves
            // position, page and label at 1.
            auto arrows = form.sUpDown1->findChildren<QToolButton*>();
            ASSERT_EQ(arrows.size(), 2);
            for (QToolButton* b : arrows)
                QTest::mouseClick(b, Qt::LeftButton);
            EXPECT_EQ(form.sUpDown1->Position(), 1);
            EXPECT_EQ(form.pagPreview->Page(), 1);
            EXPECT_EQ(form.slblPage->text(), QStringLiteral("Página 1"));
        });
        form.PrintPreview(Lines(3), QString());
    }
    {
        TPrintPreviewForm form;
        ShowRunning(form, [&] {
            const int pages = form.pagPreview->PageCount();
            ASSERT_GE(pages, 3);
            EXPECT_EQ(form.sUpDown1->Max(), pages);
            // The second arrow moves forward: two clicks take page 1 to page 3.
            QToolButton* next = form.sUpDown1->findChildren<QToolButton*>().at(1);
            QTest::mouseClick(next, Qt::LeftButton);
            QTest::mouseClick(next, Qt::LeftButton);
            EXPECT_EQ(form.pagPreview->Page(), 3);
            EXPECT_EQ(form.slblPage->text(), QStringLiteral("Página 3"));
            // Paging in the preview itself moves the arrows.
            form.pagPreview->SetPage(pages);
            EXPECT_EQ(form.sUpDown1->Position(), pages);
            EXPECT_EQ(form.slblPage->text(), QStringLiteral("Página ") + QString::number(pages));
        });
        // Two hundred lines are expected to fill at least three pages.
        form.PrintPreview(Lines(200), QStringLiteral("Velamar"));
    }
}

// Without a printer "Imprimir" writes the pages to a PDF file instead of failing.
TEST(PrintPreview, WithoutPrinterPrintingWritesPdf) {
    TestApp();
    {
        TPrintPreviewForm probe;
        // The PDF path is taken only without a printer, so the test is skipped when one is
        // installed.
        if (probe.pagPreview->HasPrinterInstalled()) GTEST_SKIP() << "a printer is installed";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.filePath(QStringLiteral("tabla"));

    TPrintPreviewForm cancelled;
    // An empty file name counts as cancelling: nothing is written and the form stays open.
    cancelled.OnAskPdfFileName = [] { return QString(); };
    bool stillOpen = false;
    ShowRunning(cancelled, [&] {
        cancelled.sBitBtnPrintClick();
        stillOpen = cancelled.isVisible();
    });
    cancelled.PrintPreview(Lines(10), QStringLiteral("Velamar"));
    EXPECT_TRUE(stillOpen);

    TPrintPreviewForm form;
    form.OnAskPdfFileName = [&] { return base; };
    // Without a printer, the print dialog must never be shown.
    form.OnPrintDialog = [](QPrinter&) -> bool {
        ADD_FAILURE() << "no print dialog without a printer";
        return false;
    };
    ShowRunning(form, [&] { QTest::mouseClick(form.sBitBtnPrint, Qt::LeftButton); });
    EXPECT_EQ(form.PrintPreview(Lines(200), QStringLiteral("Velamar")), int(QDialog::Accepted));
    // The form adds ".pdf" to the name it was given.
    QFile pdf(base + QStringLiteral(".pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // Page objects are counted by what follows "/Type /Page": a space, a newline or a carriage
    // return. "/Type /Pages" is never counted. The count must equal the preview's page count.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") +
                  bytes.count("/Type /Page "),
              form.pagPreview->PageCount());
}

} // namespace
