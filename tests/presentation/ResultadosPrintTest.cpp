/*
 * Checks how the results tree reaches paper and files: the rows and columns a printout takes, the
 * header lines, the pages recorded by the preview engine, the plan that turns or splits the table,
 * and the workbook XML and CSV exports. Each test builds a TTreeFixture over the small table from
 * ResultadosTestSupport.h, expands some nodes, and compares the print rows, recorded page texts or
 * file contents with values worked out from that table. Several tests switch the default QLocale
 * and the C numeric locale to German to show that exported numbers keep a full stop, and then
 * switch both back. ReadAll, Count, ShownRows, WorkbookCells and CsvCells turn the outputs into
 * strings and cell grids that the tests can compare.
 */
#include "presentation/ResultadosPrint.h"
#include "ResultadosTestSupport.h"
#include "storage/Exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <regex>

#include <gtest/gtest.h>

namespace {

// The result of open is not checked, so a file that is missing or unreadable shows up as an empty
// string in the expectations that follow.
std::string ReadAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll().toStdString();
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // The search restarts one character after each hit, so overlapping hits count: Count("aaa",
    // "aa") is 2.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// Takes one print row per node that ForEachShownNode visits, in its order, keeping only the cell
// texts.
std::vector<QStringList> ShownRows(TOvdaResultadosModel& m) {
    std::vector<QStringList> rows;
    ForEachShownNode(m, [&](TResultadosNode& n) { rows.push_back(MakePrintRow(m, n).Texts); });
    return rows;
}

TEST(ResultadosPrint, RowsAreTheShownOnes) {
    TTreeFixture f(kFields, kRows);
    TOvdaResultadosModel& m = f.Model();
    // Only the root, its branch built but collapsed.
    ASSERT_EQ(ShownRows(m).size(), 1u);
    EXPECT_EQ(ShownRows(m)[0][0], "Quenara");

    // Built deep, then collapsed in the middle: that branch is left out.
    m.LoadFullTree();
    f.tree->SetExpanded(f.Root(), true);
    TResultadosNode* d1 = &f.Root()->Child(0);
    f.tree->SetExpanded(d1, true);
    f.tree->SetExpanded(&d1->Child(0), true);
    f.tree->SetExpanded(&d1->Child(0).Child(0), true);
    EXPECT_EQ(ShownRows(m).size(), 1u + 2 + 2 + 1 + 2);
    // Collapsing municipality 1 hides its section and both stations, leaving root, two districts
    // and two municipalities.
    f.tree->SetExpanded(&d1->Child(0), false);
    const auto rows = ShownRows(m);
    ASSERT_EQ(rows.size(), 1u + 2 + 2);
    EXPECT_EQ(rows[1][0], "   Centro") << "the district passes through its lookup list";
    // At this point the district is expanded and its first municipality is collapsed, and only the
    // district row is bold.
    EXPECT_FALSE(MakePrintRow(m, d1->Child(0)).Bold);
    EXPECT_TRUE(MakePrintRow(m, *d1).Bold);

    // A depth-3 row: nine blanks before the name. A value: grouped, padded to six.
    f.tree->SetExpanded(&d1->Child(0), true);
    // Root is depth 0, district 1, municipality 2 and section 3, so section 101 gets three blanks
    // per level.
    const TPrintRow section = MakePrintRow(m, d1->Child(0).Child(0));
    EXPECT_EQ(section.Texts[0], "         101");
    // District 2 sums PAN over its two stations, 70 + 1234 = 1304, which prints as " 1,304".
    const TPrintRow d2 = MakePrintRow(m, f.Root()->Child(1));
    EXPECT_EQ(d2.Texts[f.ColumnOf("PAN")], " 1,304");
    // No NA votes in municipality 2: printed as "-".
    EXPECT_EQ(MakePrintRow(m, d1->Child(1)).Texts[f.ColumnOf("NA")], "-");
}

TEST(ResultadosPrint, ColumnsScaleToThePrintableWidthHiddenOnesIncluded) {
    TTreeFixture f(kFields, kRows);
    // The options include no visible flag, so the Nulos column starts hidden in the header; the
    // asserts below show that it still gets print width and cells.
    f.list->GetOvdaColumnasByName("Nulos")->SetTreeOpts({coEnabled, coResizable});
    f.tree->SetActive(true);
    TOvdaResultadosModel& m = f.Model();
    const int nulos = f.ColumnOf("Nulos");
    EXPECT_TRUE(f.tree->header()->isSectionHidden(nulos));
    // Widths 240 + 6 x 80, gaps 5: total 750 over 190 printable millimetres.
    const auto cols = PrintColumns(m, 210, QMargins(10, 10, 10, 10));
    // Gives one entry more than the model has columns, and the last entry ends at the paper width
    // of 210.
    ASSERT_EQ(cols.size(), size_t(m.ColumnCount()) + 1);
    EXPECT_EQ(cols[0].Left, 10);
    // 240 * 190 / 750 is 60 in integer arithmetic, so the level column spans 10 to 70.
    EXPECT_EQ(cols[0].Right, 10 + 240 * 190 / 750);
    EXPECT_FALSE(cols[0].AlignRight);
    EXPECT_TRUE(cols[1].AlignRight);
    // The scaled gap is 190 * 5 / 750 = 1 mm, and the width of a value column is 80 * 190 / 750 =
    // 20 mm.
    EXPECT_EQ(cols[1].Left, cols[0].Right + 190 * 5 / 750);
    EXPECT_EQ(cols[nulos].Right - cols[nulos].Left, 80 * 190 / 750);
    EXPECT_EQ(cols.back().Right, 210);
    EXPECT_EQ(ShownRows(m)[0].size(), m.ColumnCount()) << "the hidden column is printed";
}

TEST(ResultadosPrint, HeaderLines) {
    EXPECT_EQ(SplitPrintHeader("KORVA"), QStringList{"KORVA"});
    EXPECT_EQ(SplitPrintHeader("KORVA\rGobernador 2011"),
              (QStringList{"KORVA", "Gobernador 2011"}));
    // An empty line is kept between two breaks and at the start, and the closing "\r\n" counts as
    // a single break that leaves one empty last line.
    EXPECT_EQ(SplitPrintHeader("\rA\r\rB\r\n"), (QStringList{"", "A", "", "B", ""}));
}

// The pages: header, logo, columns, rows and footer land on them.
TEST(ResultadosPrint, PrintsIntoThePreviewEngine) {
    TTreeFixture f(kFields, kRows);
    f.tree->SetExpanded(f.Root(), true);
    TPageLayout pages;
    TPrintInfo& info = f.tree->PrintInfo();
    // Points printing at the recording layout, so the pages can be read back instead of going to a
    // printer.
    info.SetPrintPreview(&pages);
    info.SetPrintHeader(QStringLiteral("KORVA\rGobernador 2011"));
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    info.SetPrintLogo(logo);
    info.SetLogoAlign(laRight);
    // With the root expanded, the page holds the root and its two district rows.
    f.tree->Print(false);
    ASSERT_EQ(pages.PageCount(), 1);
    const TRecording page = RecordPage(pages, 0);
    QStringList texts;
    for (const auto& t : page.Texts)
        texts << t.Text.trimmed();
    // "1,544" is the root's PAN total over all five stations: 100 + 90 + 50 + 70 + 1234.
    for (const char* want : {"KORVA", "Gobernador 2011", "Quenara", "Niveles de agregación", "PAN",
                             "Vudez Electoral de Quenara, 1977-2005  ~  Página 1", "1,544"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(want))) << want;
    // The logo: 20 mm wide (40 x 10 / 20), 10 mm high, against the right edge.
    ASSERT_EQ(page.Images.size(), 1u);
    const QRectF logoRect = page.Images[0];
    EXPECT_NEAR(logoRect.height(), pages.MmToPrinterPxY(10), 2);
    EXPECT_NEAR(logoRect.width(), pages.MmToPrinterPxX(20), 2);
    // A tolerance of a few printer pixels allows for rounding in the mm-to-pixel conversion.
    EXPECT_NEAR(logoRect.right(), pages.MmToPrinterPxX(pages.PaperSize().width()), 3);

    // A logo without height is left out.
    info.SetPrintLogo(QImage(10, 0, QImage::Format_RGB32));
    // Printing again replaces the recorded pages, so page 0 now shows the result of the
    // zero-height logo.
    f.tree->Print(false);
    EXPECT_TRUE(RecordPage(pages, 0).Images.empty());
}

// Where the table goes on paper: as it stands, turned, or split evenly over pages.
TEST(ResultadosPrint, PlanTurnsThePageAndThenSplitsTheColumns) {
    const QSize a4(210, 297);
    const QMargins m(10, 10, 10, 10);
    const std::vector<int> widths = {240, 80, 80, 80, 80, 80, 80};
    struct TCase {
        // The width in mm that each value column needs; the level column is given 0 below.
        int need; // mm, every value column
        bool landscape;
        std::vector<std::vector<int>> parts;
    } cases[] = {
        {19, false, {{0, 1, 2, 3, 4, 5, 6}}},
        {25, true, {{0, 1, 2, 3, 4, 5, 6}}},
        {40, true, {{0, 1, 2, 3}, {0, 4, 5, 6}}},
        {500, true, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}}},
    };
    // Cases, in order: 19 mm fits the standing sheet, 25 mm fits only when turned, 40 mm splits
    // into two parts of three value columns, and 500 mm leaves one value column per part. Column 0
    // is repeated at the front of every part.
    for (const TCase& c : cases) {
        std::vector<int> need(widths.size(), c.need);
        need[0] = 0;
        const TPrintPlan plan = PlanPrintColumns(widths, need, true, a4, m);
        EXPECT_EQ(plan.Landscape, c.landscape) << c.need;
        EXPECT_EQ(plan.Parts, c.parts) << c.need;
    }
}

// Wide numbers on a standing sheet: no text of the printout covers another or
// is cut by its column, the header lines included.
TEST(ResultadosPrint, NoTextOverlapsOrLeavesItsColumn) {
    // Six stations across two districts (i / 3 gives 1,1,1,2,2,2), each with five value fields of
    // 1999999999, so a total needs more than 32 bits.
    std::vector<std::vector<O>> rows;
    for (int i = 0; i < 6; ++i)
        rows.push_back({1 + i / 3, 1 + i, 100 + i, 0, 1999999999, 1999999999, 1999999999,
                        1999999999, 1999999999});
    TTreeFixture f(kFields, rows);
    f.tree->SetExpanded(f.Root(), true);
    f.tree->SetExpanded(&f.Root()->Child(0), true);
    TPageLayout pages;
    TPrintInfo& info = f.tree->PrintInfo();
    info.SetPrintPreview(&pages);
    info.SetPrintHeader(QStringLiteral("KORVA\rGobernador de Quenara, elección ordinaria 2011"));
    f.tree->Print(false);
    ASSERT_GE(pages.PageCount(), 1);
    // The page is turned to landscape for this printout, but the requested orientation stays
    // Portrait for later documents.
    EXPECT_GT(pages.PaperSize().width(), pages.PaperSize().height()) << "turned to fit";
    EXPECT_EQ(pages.RequestedOrientation(), QPageLayout::Portrait) << "only for this document";
    for (int page = 0; page < pages.PageCount(); ++page) {
        const std::vector<TRecordedText> texts = TextsOf(pages, page);
        // The box is measured from the baseline: up by the ascent, across by the text width, down
        // by the descent.
        auto box = [](const TRecordedText& t) {
            const QFontMetricsF fm(t.Font);
            return QRectF(t.Baseline.x(), t.Baseline.y() - fm.ascent(), t.Width(),
                          fm.ascent() + fm.descent());
        };
        for (size_t i = 0; i < texts.size(); ++i) {
            const QRectF a = box(texts[i]);
            // An empty clip means the text was drawn unclipped; otherwise it may go at most one
            // pixel past its clip.
            if (!texts[i].Clip.isEmpty()) {
                EXPECT_GE(a.left(), texts[i].Clip.left() - 1) << texts[i].Text.toStdString();
                EXPECT_LE(a.right(), texts[i].Clip.right() + 1) << texts[i].Text.toStdString();
            }
            for (size_t j = i + 1; j < texts.size(); ++j) {
                // Rows touch; a pixel of shared edge is no overlap.
                const QRectF overlap =
                    a.adjusted(1, 1, -1, -1) & box(texts[j]).adjusted(1, 1, -1, -1);
                EXPECT_TRUE(overlap.isEmpty())
                    << texts[i].Text.toStdString() << " / " << texts[j].Text.toStdString();
            }
        }
    }
    const std::vector<TRecordedText> first = TextsOf(pages, 0);
    // The root sums six values of 1999999999 into 11,999,999,994, and the text must be printed in
    // full without overflow or truncation.
    EXPECT_NE(FindText(first, QStringLiteral("11,999,999,994")), nullptr) << "numbers whole";
}

TEST(ResultadosPrint, WorkbookExport) {
    TTreeFixture f(kFields, kRows);
    QTemporaryDir dir;
    const QString file = dir.filePath("t.xml");
    const std::string name = file.toStdString();
    // Root only, no title or subtitle: one title row, the header row, one data row.
    ExportResultadosToXLS(f.Model(), "Template.xls", name, "Hoja", "", "", "KORVA & co");
    std::string x = ReadAll(file);
    EXPECT_EQ(Count(x, "<Row>"), 3);
    EXPECT_EQ(Count(x, "ss:StyleID=\"sTitle\""), 1);
    // MergeAcross="6" spans the title over the seven columns: the level column plus six values.
    EXPECT_NE(x.find("    <Cell ss:StyleID=\"sTitle\" ss:MergeAcross=\"6\"><Data "
                     "ss:Type=\"String\">KORVA &amp; co</Data></Cell>"),
              std::string::npos);
    EXPECT_NE(x.find("<Style ss:ID=\"sFCol\"><Alignment ss:Horizontal=\"Left\""),
              std::string::npos);
    EXPECT_NE(x.find("<Data ss:Type=\"String\">PAN</Data>"), std::string::npos)
        << "a party column gives its acronym";
    EXPECT_NE(x.find("<Data ss:Type=\"String\">Votos totales</Data>"), std::string::npos);
    EXPECT_NE(
        x.find("    <Cell ss:StyleID=\"sFCol\"><Data ss:Type=\"String\">Quenara</Data></Cell>"),
        std::string::npos);
    EXPECT_NE(x.find("<Data ss:Type=\"Number\">1544.00</Data>"), std::string::npos);
    // The whole workbook is one line, and WorkbookCells below relies on that, because "." in its
    // regex does not match a line break.
    EXPECT_EQ(x.find('\n'), std::string::npos) << "lines carry no terminator";
    EXPECT_EQ(x.substr(x.size() - 11), "</Workbook>");

    // Title and subtitle rows; a NaN value is an empty text cell; a full stop whatever the locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    setlocale(LC_NUMERIC, "de_DE.UTF-8");
    f.tree->SetExpanded(f.Root(), true);
    f.tree->SetExpanded(&f.Root()->Child(0), true);
    ExportResultadosToXLS(f.Model(), "", name, "", "Gobernador", "Resultados <2011>", "KORVA");
    setlocale(LC_NUMERIC, "C");
    x = ReadAll(file);
    // "Gobernador" and "KORVA" both use the title style, and the subtitle is a third row in its
    // own style.
    EXPECT_EQ(Count(x, "ss:StyleID=\"sTitle\""), 2);
    EXPECT_NE(x.find("<Cell ss:StyleID=\"sSubtit\" ss:MergeAcross=\"6\"><Data "
                     "ss:Type=\"String\">Resultados &lt;2011&gt;</Data>"),
              std::string::npos);
    // Nine rows: three title rows, the header, and the five shown nodes (root, two districts, two
    // municipalities of district 1).
    EXPECT_EQ(Count(x, "<Row>"), 3 + 2 + 1 + 2 + 1);
    // Municipality 2 has no NA votes, so that cell comes out as an empty String rather than a
    // Number.
    EXPECT_NE(x.find("<Cell ss:StyleID=\"sBody\"><Data ss:Type=\"String\"></Data></Cell>"),
              std::string::npos);
    EXPECT_NE(x.find("<Data ss:Type=\"Number\">1304.00</Data>"), std::string::npos);
    EXPECT_NE(x.find("<Data ss:Type=\"String\">   Centro</Data>"), std::string::npos);

    // A file that cannot be written raises the file error naming it and leaves nothing behind.
    const std::string unwritable = dir.filePath("no/such/dir/t.xml").toStdString();
    try {
        ExportResultadosToXLS(f.Model(), "", unwritable, "", "", "", "");
        ADD_FAILURE() << "no error writing " << unwritable;
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + unwritable + "\". No such file or directory");
    }
    // The failed export must not have created any part of the missing path.
    EXPECT_FALSE(QDir(dir.filePath("no")).exists());
}

// The cells of a workbook's rows after its title rows, and of a CSV's lines.
std::vector<std::vector<std::string>> WorkbookCells(const std::string& x, size_t titleRows) {
    std::vector<std::vector<std::string>> rows;
    // Each row is matched non-greedily, and cell values stop at the first "<", so escaped text
    // such as "&amp;" stays escaped in the result.
    const std::regex row("<Row>(.*?)</Row>"), data("<Data ss:Type=\"\\w+\">([^<]*)</Data>");
    for (auto r = std::sregex_iterator(x.begin(), x.end(), row); r != std::sregex_iterator(); ++r) {
        const std::string body = (*r)[1];
        rows.emplace_back();
        for (auto d = std::sregex_iterator(body.begin(), body.end(), data);
             d != std::sregex_iterator(); ++d)
            rows.back().push_back((*d)[1]);
    }
    // Drops the leading title rows so that the first row left is the header, which lines up with
    // the first CSV line.
    rows.erase(rows.begin(), rows.begin() + std::ptrdiff_t(titleRows));
    return rows;
}

std::vector<std::vector<std::string>> CsvCells(const std::string& text) {
    // Starts with one empty row, which each line end closes and follows with a new one.
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one literal quote; a single quote closes
            // the quoted part.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(std::exchange(field, {}));
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.back().push_back(std::exchange(field, {}));
            rows.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    // This expects the text to end with CR LF: a last line without one loses its final field and
    // is then dropped with the row.
    rows.pop_back(); // after the last line's end
    return rows;
}

TEST(ResultadosPrint, CsvHasTheWorkbooksCellsWithFullStops) {
    TTreeFixture f(kFields, kRows);
    f.tree->SetExpanded(f.Root(), true);
    f.tree->SetExpanded(&f.Root()->Child(0), true);
    // The caption holds a comma, quotes and a non-ASCII letter, so the CSV must quote it, double
    // the quotes and write UTF-8.
    f.Model().Column(0).Caption = QStringLiteral("Nivel, \"ámbito\"");
    QTemporaryDir dir;
    const QString xml = dir.filePath("t.xml"), csv = dir.filePath("t.csv");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    setlocale(LC_NUMERIC, "de_DE.UTF-8");
    ExportResultadosToXLS(f.Model(), "", xml.toStdString(), "", "", "", "KORVA");
    ExportResultadosToCSV(f.Model(), csv.toStdString());
    setlocale(LC_NUMERIC, "C");
    // One title row, "KORVA", comes before the workbook header.
    const auto sheet = WorkbookCells(ReadAll(xml), 1);
    const std::string text = ReadAll(csv);
    const auto lines = CsvCells(text);
    ASSERT_EQ(lines.size(), sheet.size());
    ASSERT_EQ(lines.size(), 1u + 1 + 2 + 2) << "header, state, two districts, two municipalities";
    EXPECT_EQ(lines[0][0], "Nivel, \"ámbito\"") << "quoted, quotes doubled, UTF-8";
    for (size_t r = 0; r < lines.size(); ++r) {
        ASSERT_EQ(lines[r].size(), sheet[r].size()) << r;
        for (size_t c = 0; c < lines[r].size(); ++c) {
            const std::string& a = lines[r][c];
            const std::string& b = sheet[r][c];
            // Numbers as numbers (the workbook writes two decimals), texts byte for byte.
            char* end = nullptr;
            // Only data cells, leaving out the header row and the level column, are parsed as
            // numbers; end stays null for every other cell, so they are compared as text.
            const double v = r > 0 && c > 0 && !b.empty() ? std::strtod(b.c_str(), &end) : 0;
            if (end && *end == '\0') {
                EXPECT_EQ(std::strtod(a.c_str(), nullptr), v) << r << "," << c;
                EXPECT_EQ(a.find_first_not_of("0123456789.-"), std::string::npos) << a;
            } else if (b.find("&") == std::string::npos) {
                EXPECT_EQ(a, b) << r << "," << c;
            }
        }
    }
    EXPECT_NE(text.find("\r\n   Centro,"), std::string::npos);
    EXPECT_NE(text.find("1304"), std::string::npos);
    // A whole number drops the ".00" that the workbook writes.
    EXPECT_EQ(text.find("1304.00"), std::string::npos) << "whole numbers without decimals";

    setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // Under the German numeric locale CsvNumber still writes full stops, gives no decimals for
    // whole values, and switches to exponent form for very small values.
    for (const auto& [v, want] : {std::pair{0.5, "0.5"}, std::pair{1234567.25, "1234567.25"},
                                  std::pair{-3.0, "-3"}, std::pair{1e-7, "1e-07"}})
        EXPECT_EQ(CsvNumber(v), want);
    setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}

} // namespace
