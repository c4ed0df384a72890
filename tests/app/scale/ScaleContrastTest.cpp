// The windows on a screen scaled by two (QT_SCALE_FACTOR=2, set before the
// application exists) with a font half as large again as the design's, and
// under dark palettes: every text fits its room without running into its
// neighbours, and stands out from what it is drawn on. Both are judged on
// what the widgets report and draw, window by window.
#include "../AppTestSupport.h"
#include "GoldenImage.h"
#include "app/SideBar.h"
#include "app/VelaAbout.h"
#include "app/VelaAgregarEleccion.h"
#include "app/VelaHistoryPanel.h"
#include "app/VelaMapaFrame.h"
#include "app/VelaMapaHost.h"
#include "app/VelaMenuFrame.h"
#include "app/VelaPalette.h"
#include "app/VelaPictures.h"
#include "presentation/BarChart.h"
#include "presentation/OvdaImageList.h"
#include "presentation/ResultadosVirtualTree.h"
#include "presentation/UiScale.h"
#include "presentation/VelaPrintPrev.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <cstdlib>
#include <map>

namespace {

// Before any test builds the application.
const bool kScaled = [] {
    // Qt reads this variable when the application object is built, so it is set in a
    // namespace-scope initializer that runs before any test creates that object; set any later, it
    // would leave the device pixel ratio at 1, and the scale tests assert 2.
    qputenv("QT_SCALE_FACTOR", "2");
    return true;
}();

// The application at scale 2, its font half as large again (once).
QApplication& LargeApplication() {
    // Every test calls this first, so the style and the larger font are in place before any window
    // is built.
    QApplication& app = TestApplication();
    // A function-local static runs its initializer only once, so a second test does not grow the
    // font again (1.5 × 1.5 would make it 2.25 times the design's).
    static const bool grown = [] {
        // Fusion draws the same on every platform and takes its colours from the application
        // palette, so the palettes the contrast tests set are what the widgets paint with.
        QApplication::setStyle(QStringLiteral("Fusion"));
        QFont f = QApplication::font();
        // A font given in pixels reports a point size of -1, so its pixel size grows instead: 9 pt
        // becomes 13.5 pt, 12 px becomes 18 px.
        if (f.pointSizeF() > 0)
            f.setPointSizeF(f.pointSizeF() * 1.5);
        else
            f.setPixelSize(f.pixelSize() * 3 / 2);
        // Widgets created afterwards take the application font; the large-font test checks the
        // growth through UiFontScale, allowing 1.4 for rounding.
        QApplication::setFont(f);
        return true;
    }();
    (void)grown;
    return app;
}

// Builds the name a problem is reported under: class, object name, and the quoted text of a label
// or button; tests look for these strings, as in "\"Uno\" over".
QString NameOf(const QWidget* w) {
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) name += u' ' + w->objectName();
    // A widget is never both a label and a button, so at most one quoted text is added.
    if (auto* l = qobject_cast<const QLabel*>(w)) name += QStringLiteral(" \"%1\"").arg(l->text());
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        name += QStringLiteral(" \"%1\"").arg(b->text());
    return name;
}

// Judged against the window, not the screen: visible relative to it, not of empty size, and with
// some part not covered by parents or siblings, so hidden pages of a stack or tab are not judged.
bool Shown(const QWidget* w, const QWidget* window) {
    return w->isVisibleTo(window) && !w->size().isEmpty() && !w->visibleRegion().isEmpty();
}

// Texts cut by their widget's edges, and text widgets lying over their siblings.
QStringList FitProblems(QWidget* window) {
    QStringList problems;
    // findChildren searches every level, and the window is added in front so its own direct
    // children also get the overlap check below, which looks at each widget's children.
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        if (!Shown(w, window)) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            // Rich text would be measured with its markup as characters, which is not what the
            // label draws, so only plain labels are judged.
            if (l->text().isEmpty() || Qt::mightBeRichText(l->text())) continue;
            const int m = l->margin();
            // The room left inside the frame and the margin on each side: a 200x30 label with
            // margin 2 and no frame leaves 196x26.
            const QRect room = l->contentsRect().adjusted(m, m, -m, -m);
            if (l->wordWrap()) {
                // heightForWidth gives the height the wrapped text needs at the label's present
                // width; one pixel of slack allows for rounding.
                if (l->heightForWidth(l->width()) > l->height() + 1)
                    problems << NameOf(l) + QStringLiteral(": %1 pixels high for %2")
                                                .arg(l->height())
                                                .arg(l->heightForWidth(l->width()));
            } else {
                // TextShowMnemonic measures the text as drawn, with an ampersand marker shown as
                // an underline rather than a character.
                const QSize need = l->fontMetrics().size(Qt::TextShowMnemonic, l->text());
                // A single-line label is cut when its text is wider or taller than the room; the
                // judges' own test puts "Participación electoral" in 40 pixels to be caught here.
                if (need.width() > room.width() || need.height() > room.height())
                    problems << NameOf(l) + QStringLiteral(": %1x%2 in %3x%4")
                                                .arg(need.width())
                                                .arg(need.height())
                                                .arg(room.width())
                                                .arg(room.height());
            }
        } else if (auto* s = qobject_cast<TSideButton*>(w)) {
            // As the button paints it: word-wrapped beside its icon, within its margins.
            const int left =
                s->Margin +
                (s->icon().isNull() ? s->TextOffset : s->iconSize().width() + s->TextOffset);
            // The text width left between the icon (or the text offset alone) and the right
            // margin.
            const int width = s->width() - left - s->Margin;
            // Only a top-aligned button gives up a margin above and below; others offer their
            // whole height.
            const int height = s->TopAligned ? s->height() - 2 * s->Margin : s->height();
            // A rectangle 10000 high leaves wrapping bound only by the width; a single word wider
            // than the width still shows as need.width() over width.
            const QRect need = s->fontMetrics().boundingRect(QRect(0, 0, width, 10000),
                                                             Qt::TextWordWrap, s->text());
            if (need.height() > height || need.width() > width)
                problems << NameOf(s) + QStringLiteral(": %1x%2 in %3x%4")
                                            .arg(need.width())
                                            .arg(need.height())
                                            .arg(width)
                                            .arg(height);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w);
                   b && !b->text().isEmpty() &&
                   (qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w))) {
            // A push or tool button's minimum size hint includes its text at the present font, so
            // a button smaller than it cuts its text.
            const QSize need = b->minimumSizeHint();
            if (b->width() < need.width() || b->height() < need.height())
                problems << NameOf(b) + QStringLiteral(": %1x%2, needs %3x%4")
                                            .arg(b->width())
                                            .arg(b->height())
                                            .arg(need.width())
                                            .arg(need.height());
        }
        // Text widgets side by side must not cover one another.
        QList<QWidget*> texts;
        // children() holds only direct children, so overlaps are checked between siblings only;
        // separate windows are skipped, since they do not share their parent's area.
        for (QObject* o : w->children())
            if (auto* c = qobject_cast<QWidget*>(o);
                c && Shown(c, window) && !c->isWindow() &&
                (qobject_cast<QLabel*>(c) || qobject_cast<QAbstractButton*>(c)))
                texts << c;
        // Each pair once, in the order of the children: the button created first is named first,
        // hence "\"Uno\" over" in the judges' test.
        for (int i = 0; i < texts.size(); ++i)
            for (int j = i + 1; j < texts.size(); ++j)
                if (texts[i]->geometry().intersects(texts[j]->geometry()))
                    problems << NameOf(texts[i]) + QStringLiteral(" over ") + NameOf(texts[j]);
    }
    return problems;
}

// The contrast of a patch of a picture: its most frequent colour is the
// background, the text the colour (of at least a few pixels) that differs
// most from it.
double PatchContrast(const QImage& patch, QColor* background = nullptr, QColor* text = nullptr) {
    // Alpha is forced opaque, so one colour at different alphas counts as one; the map keeps
    // colours in ascending order.
    std::map<QRgb, int> counts;
    for (int y = 0; y < patch.height(); ++y)
        for (int x = 0; x < patch.width(); ++x)
            ++counts[patch.pixel(x, y) | 0xFF000000u];
    QRgb back = 0;
    int most = 0;
    // Only a strictly larger count replaces the background, so of two equally frequent colours the
    // lower QRgb value wins.
    for (const auto& [c, n] : counts)
        if (n > most) most = n, back = c;
    // A text colour needs at least 3 pixels or a five-hundredth of the patch, so stray antialiased
    // pixels are not taken for text: a 200x60 patch needs 24.
    const int enough = std::max(3, patch.width() * patch.height() / 500);
    // 1 is a colour's contrast with itself; a patch of one colour returns 1 and reports the
    // background as the text too.
    double best = 1;
    QRgb front = back;
    for (const auto& [c, n] : counts)
        if (n >= enough && ContrastRatio(QColor(c), QColor(back)) > best)
            best = ContrastRatio(QColor(c), QColor(back)), front = c;
    if (background) *background = QColor(back);
    if (text) *text = QColor(front);
    return best;
}

// Text widgets whose text does not stand out from what is drawn around it,
// judged on the window as it is drawn.
QStringList ContrastProblems(QWidget* window, double minimum = 4.5) {
    QStringList problems;
    // The whole window is painted once into one picture at the screen's device pixel ratio; at
    // scale 2 it has twice the pixels of the window in each direction.
    const QImage shot = window->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!Shown(w, window)) continue;
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        // Widgets with no visible text, or disabled, are not judged.
        if (text.trimmed().isEmpty() || !w->isEnabled()) continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        // Widget coordinates are logical pixels; multiplying by the ratio selects the same area of
        // the grabbed picture: a label at 10,20 of 100x30 becomes 20,40 of 200x60 at ratio 2.
        const QImage patch = shot.copy(QRect((r.topLeft() * ratio), r.size() * ratio));
        QColor back, front;
        const double c = PatchContrast(patch, &back, &front);
        // The ratio is printed with two decimals, beside the text and background colours found.
        if (c < minimum)
            problems << NameOf(w) + QStringLiteral(": %1 on %2, %3:1")
                                        .arg(front.name(), back.name())
                                        .arg(c, 0, 'f', 2);
    }
    return problems;
}

// The two judges see the faults they are for: white on white, a label too
// narrow for its text, two buttons one over the other.
TEST(Scale, JudgesSeeClippingOverlapAndLowContrast) {
    LargeApplication();
    QWidget window;
    window.resize(300, 100);
    // White on white has a contrast of 1, but 200 pixels are room enough, so only the contrast
    // judge must name it.
    auto* pale = new QLabel(QStringLiteral("Blanco sobre blanco"), &window);
    pale->setGeometry(0, 0, 200, 30);
    pale->setStyleSheet(QStringLiteral("color: white; background: white"));
    auto* narrow = new QLabel(QStringLiteral("Participación electoral"), &window);
    narrow->setGeometry(0, 40, 40, 30);
    auto* a = new QPushButton(QStringLiteral("Uno"), &window);
    auto* b = new QPushButton(QStringLiteral("Dos"), &window);
    // The two buttons share the area from 220,50 to 289,79.
    a->setGeometry(200, 40, 90, 40);
    b->setGeometry(220, 50, 90, 40);
    window.show();
    // A window not yet exposed would grab as a blank picture.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString fit = FitProblems(&window).join(u'\n');
    EXPECT_TRUE(fit.contains(QStringLiteral("Participación electoral"))) << fit.toStdString();
    EXPECT_TRUE(fit.contains(QStringLiteral("\"Uno\" over"))) << fit.toStdString();
    EXPECT_FALSE(fit.contains(QStringLiteral("Blanco"))) << fit.toStdString();
    const QString contrast = ContrastProblems(&window).join(u'\n');
    EXPECT_TRUE(contrast.contains(QStringLiteral("Blanco sobre blanco"))) << contrast.toStdString();
    // The cut label still draws in the palette's own text colour, so contrast does not report it.
    EXPECT_FALSE(contrast.contains(QStringLiteral("Participación"))) << contrast.toStdString();
}

// Members are built in order of declaration, so the data module exists when the main window takes
// it and is destroyed after it.
struct TWindows {
    std::unique_ptr<TVelaDataMod> dm = SampleDataModule();
    TPageLog log;
    TVelamarMainForm main{*dm, MapSetup(*dm, log)};
    TInfoTableForm* form = nullptr;

    TWindows() {
        main.resize(1280, 800);
        main.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&main));
        main.sFrBarMainMenu->SetAnimation(false);
        // A year, the candidates and the legislation open in the side menu.
        for (TSideBarItem* item : main.sFrBarMainMenu->Items())
            if (item->Caption().endsWith(QStringLiteral("2012")) ||
                item->Caption() == QStringLiteral("Candidatos electos") ||
                item->Caption() == QStringLiteral("Legislación"))
                QTest::mouseClick(item->TitleButton(), Qt::LeftButton);
        // Null when the results could not be opened; each test asserts that before using the form.
        form = OpenResults(main, *dm, "Gobernador", 2011);
        QTest::qWait(100);
    }
    TVelaMapaFrame* Frame() const {
        // Null also when the map page's widget is not a TVelaMapaFrame.
        return form ? qobject_cast<TVelaMapaFrame*>(form->Mapa()->Widget()) : nullptr;
    }
    // The map with the information panel of a municipality open.
    void OpenMapPanel() {
        // The map tab is shown first, so its frame is laid out before its layer button is clicked
        // and the map clicked.
        form->SetResultTabIndex(tbCartografia);
        QTest::qWait(100);
        TVelaMapaFrame* frame = Frame();
        frame->LayerButton(slMunicipal)->click();
        const QPoint at = MunicipalityPixel(*frame);
        frame->MapClick(at.x(), at.y(), Qt::NoModifier);
        QTest::qWait(50);
    }
};

// Each tab of the results window, the map's panel and the history: the
// main window's state for `step`, named.
const char* const kSteps[] = {"tabla", "mapa con panel", "grafica", "historia"};

// Each step changes what the main window shows; kSteps gives the same steps their names for
// failure messages.
void ShowStep(TWindows& w, int step) {
    switch (step) {
    case 0:
        w.form->SetResultTabIndex(tbNumerico);
        break;
    case 1:
        w.OpenMapPanel();
        break;
    case 2:
        w.form->SetResultTabIndex(tbGrafico);
        break;
    case 3:
        // ASSERT in a void helper returns only from the helper; the failure is recorded, and the
        // test goes on to judge what is shown.
        ASSERT_TRUE(w.form->ShowElementHistory({slMunicipal, 1, teGobernador, ""}));
        w.form->SetResultTabIndex(tbGrafico);
        break;
    }
    // Lets layouts and repaints that the change queued run before the window is judged.
    QTest::qWait(100);
}

TEST(Scale, EveryWindowFitsItsTextAtScaleTwoWithALargeFont) {
    LargeApplication();
    ASSERT_GE(UiFontScale(), 1.4) << "the font did not grow";
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    TWindows w;
    ASSERT_NE(w.form, nullptr);
    for (int step = 0; step < 4; ++step) {
        ShowStep(w, step);
        // Comparing with an empty string prints every problem found when it fails, tagged with the
        // step's name.
        EXPECT_EQ(FitProblems(&w.main).join(u'\n').toStdString(), "") << kSteps[step];
    }
    TAboutBox about(&w.main);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_EQ(FitProblems(&about).join(u'\n').toStdString(), "") << "about box";
    TPrintPreviewForm preview(&w.main);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    EXPECT_EQ(FitProblems(&preview).join(u'\n').toStdString(), "") << "print preview";
    TAgregarEleccionForm add(*w.dm, "/nonexistent", &w.main);
    add.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&add));
    EXPECT_EQ(FitProblems(&add).join(u'\n').toStdString(), "") << "add election";
}

// The table's header: 64 pixels in the design's font; taller with a larger
// one, every caption and emblem inside it.
TEST(Scale, TableHeaderGrowsWithItsFont) {
    LargeApplication();
    TWindows w;
    ASSERT_NE(w.form, nullptr);
    auto* header = static_cast<TOvdaResultadosHeader*>(w.form->Ui().ResDataTree->header());
    QFont font = header->font();
    font.setPointSize(8);
    header->setFont(font);
    // At 8 points the header fits to 64 pixels, the design's height; at 14 it must be taller.
    header->FitHeight();
    EXPECT_EQ(header->height(), 64);
    font.setPointSize(14);
    header->setFont(font);
    header->FitHeight();
    QTest::qWait(50);
    const int tall = header->height();
    EXPECT_GT(tall, 64);
    // "Votos totales" and "Suma" (above its emblem) are the tallest captions.
    const TOvdaResultadosModel& m = w.form->Ui().ResDataTree->Model();
    const QFontMetrics fm(font);
    int captions = 0;
    for (int i = 0; i < m.ColumnCount(); ++i) {
        const TResultadosColumn& c = m.Column(i);
        if (c.Caption.isEmpty() || header->isSectionHidden(i)) continue;
        ++captions;
        // Width left for a caption: its section less the column's margin and 2 pixels, and less 19
        // more when its emblem is not below the text.
        const QRect text = fm.boundingRect(
            QRect(0, 0, header->sectionSize(i) - c.Margin - 2 - (c.GlyphPos == gpBottom ? 0 : 19),
                  1000),
            Qt::TextWordWrap, c.Caption);
        // Wrapped text height, plus the emblem's size when the emblem sits below, plus 4, must fit
        // the grown header.
        EXPECT_LE(text.height() + (c.GlyphPos == gpBottom ? TOvdaImageList::kSize : 0) + 4, tall)
            << c.Caption.toStdString();
    }
    // Without this the loop would pass with no caption checked.
    EXPECT_GT(captions, 0);
}

// Icons and emblems come with pictures of twice their pixels; the map and the
// chart export at their size in pixels, not the screen's device pixels.
TEST(Scale, PicturesSharpAndExportsAtTheirPixelSize) {
    LargeApplication();
    const QIcon icon = TipoElecImage(4);
    // A 24x24 icon asked for at ratio 2 gives 48x48 device pixels.
    EXPECT_EQ(icon.pixmap(QSize(24, 24), 2.0).size(), QSize(48, 48));
    const QImage emblem = TOvdaImageList::Emblems().ImageForRatio(2, 2.0);
    // 64x64 pixels at ratio 2 is 32x32 logical pixels, the same size the ratio-1 image has in
    // pixels.
    EXPECT_EQ(emblem.size(), QSize(64, 64));
    EXPECT_EQ(emblem.devicePixelRatio(), 2.0);
    EXPECT_EQ(TOvdaImageList::Emblems().ImageForRatio(2, 1.0).size(), QSize(32, 32));

    TWindows w;
    ASSERT_NE(w.form, nullptr);
    QTemporaryDir dir;
    w.form->SetResultTabIndex(tbCartografia);
    QTest::qWait(100);
    const QSize map = w.Frame()->ImageControl().size();
    w.form->actExportExecute(dir.filePath("mapa.png"));
    // The export matches the widget's logical size; at scale 2 the screen holds twice as many
    // pixels each way.
    EXPECT_EQ(QImage(dir.filePath("mapa.png")).size(), map);
    w.form->SetResultTabIndex(tbGrafico);
    QTest::qWait(100);
    const QSize chart = w.form->Ui().chartHistoric->size();
    w.form->actExportExecute(dir.filePath("grafica.png"));
    EXPECT_EQ(QImage(dir.filePath("grafica.png")).size(), chart);
}

// A desktop's dark palette, and ours for high contrast.
QPalette DarkDesktopPalette() {
    // The two-colour constructor derives every role from a button and a window colour; the roles
    // set below replace those it derived.
    QPalette p(QColor(0xE0, 0xE0, 0xE0), QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    p.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
    p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    p.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, QColor(0xE0, 0xE0, 0xE0));
    p.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

class Contrast : public ::testing::TestWithParam<int> {};

TEST_P(Contrast, EveryWindowIsReadableUnderADarkPalette) {
    LargeApplication();
    const QPalette palette = GetParam() == 0 ? HighContrastPalette() : DarkDesktopPalette();
    // Set before the windows are built; the inner braces destroy them before the standard palette
    // is put back, so later tests start from it.
    QApplication::setPalette(palette);
    {
        TWindows w;
        ASSERT_NE(w.form, nullptr);
        for (int step = 0; step < 4; ++step) {
            ShowStep(w, step);
            EXPECT_EQ(ContrastProblems(&w.main).join(u'\n').toStdString(), "") << kSteps[step];
        }
        // Every cell of the first rows of the table, as numbers and as bars.
        w.form->SetResultTabIndex(tbNumerico);
        TOvdaResultadosVirtualDrawTree& tree = *w.form->Ui().ResDataTree;
        for (TDisplayKind kind : {dkNumeric, dkGraphic}) {
            tree.SetDisplayKind(kind);
            QTest::qWait(50);
            const QImage shot = tree.viewport()->grab().toImage();
            // The first top-level row and its first child.
            const QModelIndex root = tree.model()->index(0, 0);
            for (const QModelIndex& row : {root, tree.model()->index(0, 0, root)})
                for (int c = 1; c < tree.model()->columnCount(); ++c) {
                    const QRect r = tree.visualRect(row.siblingAtColumn(c));
                    // Cells hidden or running past the viewport's right edge are not judged.
                    if (r.isEmpty() || r.right() > tree.viewport()->width()) continue;
                    QColor back, front;
                    const double ratio = PatchContrast(
                        shot.copy(QRect(r.topLeft() * 2, r.size() * 2)), &back, &front);
                    EXPECT_GE(ratio, 4.5) << "cell " << c << " " << front.name().toStdString()
                                          << " on " << back.name().toStdString();
                }
        }
        TAboutBox about(&w.main);
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        EXPECT_EQ(ContrastProblems(&about).join(u'\n').toStdString(), "") << "about box";
        TPrintPreviewForm preview(&w.main);
        preview.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
        EXPECT_EQ(ContrastProblems(&preview).join(u'\n').toStdString(), "") << "print preview";
    }
    QApplication::setPalette(QApplication::style()->standardPalette());
}

// Parameter 0 is the high-contrast palette, 1 the dark desktop one; the names become the test
// names' suffixes.
INSTANTIATE_TEST_SUITE_P(Palettes, Contrast, ::testing::Values(0, 1), [](const auto& info) {
    return std::string(info.param == 0 ? "AltoContraste" : "Oscura");
});

// The map keeps its own light paper and dark labels under any palette: the
// picture is the same as under the light one.
TEST(Contrast, MapIsDrawnAloneOfThePalette) {
    LargeApplication();
    TWindows w;
    ASSERT_NE(w.form, nullptr);
    w.form->SetResultTabIndex(tbCartografia);
    QTest::qWait(100);
    const QImage light = w.Frame()->MapPicture();
    QApplication::setPalette(HighContrastPalette());
    // The map is repainted under the new palette; equal pictures show the palette has no part in
    // its drawing.
    w.Frame()->Map().Repaint();
    QTest::qWait(100);
    const QImage dark = w.Frame()->MapPicture();
    QApplication::setPalette(QApplication::style()->standardPalette());
    EXPECT_FALSE(light.isNull());
    EXPECT_EQ(light, dark);
}

TEST(Contrast, SwitchAsksForTheHighContrastPalette) {
    EXPECT_TRUE(WantsHighContrast({"velamar", "--alto-contraste"}));
    EXPECT_FALSE(WantsHighContrast({"velamar"}));
    const QPalette p = HighContrastPalette();
    // Each text role against the role it is drawn on needs at least 7:1.
    for (const auto& [fg, bg] : {std::pair{QPalette::WindowText, QPalette::Window},
                                 {QPalette::Text, QPalette::Base},
                                 {QPalette::ButtonText, QPalette::Button},
                                 {QPalette::HighlightedText, QPalette::Highlight}})
        EXPECT_GE(ContrastRatio(p.color(fg), p.color(bg)), 7.0);
    // Black on white is 21:1, the top of the WCAG contrast scale.
    EXPECT_DOUBLE_EQ(ContrastRatio(Qt::black, Qt::white), 21.0);
    // ReadableOn must turn this colour into one that reaches 4.5:1 on black.
    EXPECT_GE(ContrastRatio(ReadableOn(QColor(202, 0, 101), Qt::black), Qt::black), 4.5);
}

// Two of the pictures people look at, kept: the about box and the results
// table, at scale 2 with the large font under the high-contrast palette.
TEST(Golden, AboutBoxAndTableUnderHighContrast) {
    LargeApplication();
    QApplication::setPalette(HighContrastPalette());
    {
        TWindows w;
        ASSERT_NE(w.form, nullptr);
        TAboutBox about(&w.main);
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        EXPECT_TRUE(MatchesGolden(about.grab().toImage(), "escala2_acerca_de", 8, 40));
        w.form->SetResultTabIndex(tbNumerico);
        // A fixed window size keeps the table's picture the same size as the kept one.
        w.main.resize(900, 560);
        QTest::qWait(100);
        EXPECT_TRUE(
            MatchesGolden(w.form->grab().toImage(), "escala2_tabla_alto_contraste", 8, 400));
    }
    // Put back outside the braces, after every window built under the high-contrast palette is
    // gone.
    QApplication::setPalette(QApplication::style()->standardPalette());
}

} // namespace
