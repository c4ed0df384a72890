// A sample results document laid out by the page engine: header, footer with page
// numbers, columns with headings, districts kept together (one of them moves to the
// next page), graphics. Its pages match control pictures; the PDF file is written to
// PAGES_SAMPLE_PDF as well.
#include "GoldenImage.h"
#include "PageLayoutTestSupport.h"

#include <QFile>
#include <QLinearGradient>
#include <gtest/gtest.h>

namespace {

// The family name is read as Latin-1.
QFont MakeFont(const char* family, int points, bool bold = false) {
    QFont f(QString::fromLatin1(family));
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

// The function cycles through twelve names and appends the row number, so every row's text is
// distinct; row 13 reads "Tlacoxtla 13".
QString RowName(int n) {
    static const char* const names[] = {"San Miguel", "Tlacoxtla", "Río Verde",  "La Loma",
                                        "Ocotlán",    "El Palmar", "Tepexco",    "Santa Rita",
                                        "Chalma",     "Atoyac",    "Las Cruces", "Zapotal"};
    return QString::fromUtf8(names[n % 12]) + QStringLiteral(" %1").arg(n);
}

// The absolute value is formatted with two decimals and the sign is put back in front, so -81
// gives "-0.81" and 5 gives "0.05".
QString Amount(int cents) {
    const QString s = QString::number(std::abs(cents) / 100.0, 'f', 2);
    return cents < 0 ? u'-' + s : s;
}

// Holds the number of a district's first row and its row count, so the test can look for those
// rows on the laid-out pages.
struct TDistrict {
    int FirstRow = 0, Rows = 0;
};

// Lays the sample out and returns where each district's rows are numbered.
std::vector<TDistrict> BuildSample(TPageLayout& pages) {
    std::vector<TDistrict> districts;
    pages.BeginDoc();
    // Header: a centred title; a positioned text sharing the line of a right-aligned one.
    pages.SetFont(MakeFont("Arial", 14, true));
    pages.SetTextAlign(taCenter);
    pages.AddTextToHeader(QStringLiteral("Estado de Quenara · Ayuntamientos 1998"));
    pages.SetFont(MakeFont("Arial", 9));
    pages.SetTextAlign(taLeft);
    pages.AddTextToHeaderAt(QStringLiteral("KORVA"), 10);
    pages.SetTextAlign(taRight);
    pages.AddTextToHeader(QStringLiteral("Resultados por municipio"));
    pages.SetTextAlign(taLeft);
    pages.AddLineToHeader(false);
    // Footer: a double rule over the centred page number.
    pages.AddLineToFooter(true);
    pages.SetTextAlign(taCenter);
    // The test expects "Página N" on each page N, so the placeholder is filled in page by page.
    pages.AddTextToFooter(QStringLiteral("Página <<pagenumber>>"));
    pages.SetTextAlign(taLeft);

    pages.SetFont(MakeFont("Times New Roman", 11));
    pages.SetTextAlign(taJustified);
    // The negative hanging indent applies to this paragraph only and is reset right after it.
    pages.SetHangIndent(-8);
    pages.DrawText(QStringLiteral(
        "Este documento de muestra reúne los resultados de la elección de ayuntamientos "
        "por distrito y municipio. Cada distrito se mantiene unido en una página; cuando no "
        "cabe en lo que queda de una, pasa entero a la siguiente, con los encabezados de "
        "columna repetidos. Las diferencias negativas aparecen entre paréntesis y las "
        "páginas llevan su número al pie."));
    pages.SetHangIndent(0);
    pages.SetTextAlign(taLeft);
    pages.NewLine(1);

    // Each column is given by its left and right bounds; negative amounts in the currency column
    // are drawn in parentheses.
    pages.SetNegsToParenthesesInCurrCols(true);
    pages.AddColumn(12, 80, caLeft);
    pages.AddColumn(80, 110, caRight);
    pages.AddColumn(110, 145, caRight);
    pages.AddColumn(145, 180, caCurrency);
    pages.SetFont(MakeFont("Arial", 10, true));
    // These headings are expected on every page that holds district rows.
    pages.AddColumnHeaders({QStringLiteral("Municipio"), QStringLiteral("Casillas"),
                            QStringLiteral("Votos"), QStringLiteral("Diferencia")});
    int n = 0;
    for (int d = 1; d <= 7; ++d) {
        // BeginGroup and EndGroup enclose a district's heading and rows so that the district is
        // placed whole on one page.
        pages.BeginGroup();
        pages.SetFont(MakeFont("Arial", 10, true));
        pages.DrawTextAcrossCols({QStringLiteral("Distrito %1").arg(d)});
        pages.SetFont(MakeFont("Arial", 10));
        // Rows per district vary from 6 to 12: district 1 has 11, district 4 has 12 and district 7
        // has 6, 63 rows in all.
        const int rows = 6 + (d * 5) % 7;
        districts.push_back({n, rows});
        for (int r = 0; r < rows; ++r, ++n) {
            // The amount always lies between -8000 and 11999 cents, so some rows are negative. Row
            // 0 gives -8000 and row 1 gives 7919 - 8000 = -81.
            const int diff = ((n * 7919) % 20000) - 8000;
            pages.DrawTextAcrossCols({RowName(n), QString::number(10 + n % 40),
                                      QString::number(1200 + (n * 397) % 9000), Amount(diff)});
        }
        pages.DrawLinesInCurrencyCols(false);
        pages.EndGroup();
        pages.NewLine(1);
    }

    // Last page: graphics.
    pages.NewPage();
    pages.SetFont(MakeFont("Arial", 12, true));
    pages.DrawText(QStringLiteral("Figuras"));
    pages.SetFont(MakeFont("Arial", 10));
    pages.DrawBox(20, 40, 100, 90);
    pages.DrawArrow(QPoint(30, 80), QPoint(90, 50), 5, true);
    pages.DrawArrow(QPoint(120, 80), QPoint(180, 80), 4, false);
    QImage picture(200, 100, QImage::Format_RGB32);
    {
        QPainter p(&picture);
        QLinearGradient g(0, 0, 200, 0);
        g.setColorAt(0, QColor(30, 90, 200));
        g.setColorAt(1, QColor(240, 200, 40));
        p.fillRect(picture.rect(), g);
    }
    // The picture's rectangle is given in printer pixels, converted from millimetre positions.
    pages.DrawBMP(QRect(QPoint(pages.MmToPrinterPxX(20), pages.MmToPrinterPxY(110)),
                        QPoint(pages.MmToPrinterPxX(100), pages.MmToPrinterPxY(150))),
                  picture);
    pages.SetCurrentYPos(170);
    pages.DrawAngledTextAt(QStringLiteral("Texto a 30 grados"), 40, 30);
    pages.EndDoc();
    return districts;
}

TEST(PageLayoutSample, LaysOutAndWritesTheSamplePdf) {
    TestApp();
    TPageLayout pages;
    const std::vector<TDistrict> districts = BuildSample(pages);
    ASSERT_GE(pages.PageCount(), 3);
    std::vector<std::vector<TRecordedText>> texts;
    for (int p = 0; p < pages.PageCount(); ++p)
        texts.push_back(TextsOf(pages, p));
    // Every page carries its number and, when it holds rows, the column headings.
    for (int p = 0; p < pages.PageCount(); ++p) {
        // Page numbers in the footer are 1-based.
        EXPECT_TRUE(FindText(texts[size_t(p)], QStringLiteral("Página %1").arg(p + 1))) << p;
        bool hasRows = false;
        for (const auto& t : texts[size_t(p)])
            hasRows |= t.Text.startsWith("Distrito");
        if (hasRows) {
            EXPECT_TRUE(FindText(texts[size_t(p)], "Municipio")) << p;
        }
    }
    // Every district sits whole on one page; some open a page right under the headings.
    int startingAPage = 0;
    for (size_t d = 0; d < districts.size(); ++d) {
        const QString label = QStringLiteral("Distrito %1").arg(d + 1);
        size_t page = 0;
        while (page < texts.size() && !FindText(texts[page], label))
            ++page;
        ASSERT_LT(page, texts.size()) << label.toStdString();
        for (int r = 0; r < districts[d].Rows; ++r)
            EXPECT_TRUE(FindText(texts[page], RowName(districts[d].FirstRow + r)))
                << label.toStdString() << " row " << r;
        // nothingBetween holds when no text lies strictly between the headings and the district
        // label, allowing one unit of slack. A district found past the first page with nothing
        // between them has opened a page.
        const TRecordedText* heading = FindText(texts[page], "Municipio");
        const TRecordedText* first = FindText(texts[page], label);
        bool nothingBetween = heading != nullptr;
        for (const auto& t : texts[page])
            if (heading && t.Top() > heading->Top() + 1 && t.Top() < first->Top() - 1)
                nothingBetween = false;
        startingAPage += page > 0 && nothingBetween;
    }
    // At least one district must have moved to start a later page.
    EXPECT_GE(startingAPage, 1);
    const QString file = QStringLiteral(PAGES_SAMPLE_PDF);
    // The old file is removed so that the check reads this run's output.
    QFile::remove(file);
    pages.PrintPagesToPdf(file, 1, 0);
    QFile pdf(file);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));

    for (int p = 0; p < pages.PageCount(); ++p) {
        QImage page(pages.PageSizePx(p), QImage::Format_ARGB32);
        // The image starts uninitialised, so it is filled white before the page is drawn onto it.
        page.fill(Qt::white);
        {
            QPainter painter(&page);
            pages.DrawPageTo(p, painter);
        }
        // Control names use 1-based page numbers.
        EXPECT_TRUE(MatchesGolden(page, QStringLiteral("pages_sample_%1").arg(p + 1), 24, 40));
    }
}

} // namespace
