// The document viewer in the real web engine (under a virtual X server):
// documents load through the res scheme with their style sheets and
// scripts, action links stay on the page, and the lock-down holds.
//   docviewer_engine_tests                  run the tests
//   docviewer_engine_tests --screenshots DIR  grab every document as DIR/NAME.png
#include "app/ResSchemeHandler.h"
#include "app/UDecBrowser.h"
#include "app/UWebBrowserWrapper.h"
#include "app/VelaDocument.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEnginePage>

#include <gtest/gtest.h>

namespace {

// Runs events until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    QEventLoop loop;
    QTimer tick;
    tick.start(20);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!done()) loop.exec();
    return done();
}

QVariant Js(TDecBrowser& b, const QString& code) {
    QVariant result;
    bool ready = false;
    b.page()->runJavaScript(code, [&](const QVariant& v) { result = v, ready = true; });
    WaitFor([&] { return ready; });
    return result;
}

// Loads a document in a shown window and waits for the engine to finish.
struct TShownDocument {
    TVelaDocumentForm form;
    bool ok = false, finished = false;
    explicit TShownDocument(const QString& name) {
        form.resize(1000, 720);
        form.show();
        QObject::connect(form.dbrowDocumento, &QWebEngineView::loadFinished, &form,
                         [this](bool good) { ok = good, finished = true; });
        form.LoadDocument(name);
        WaitFor([this] { return finished; });
    }
};

} // namespace

TEST(DocEngine, CouncilsPageRunsItsScriptsAndPagesTheTables) {
    TShownDocument d(QStringLiteral("AYUNTAMIENTOS"));
    ASSERT_TRUE(d.ok);
    TDecBrowser& b = *d.form.dbrowDocumento;
    EXPECT_EQ(
        Js(b, QStringLiteral("typeof jQuery === 'function' ? jQuery.fn.jquery.split('.')[0] : ''"))
            .toString(),
        u"3");
    EXPECT_EQ(Js(b, QStringLiteral("document.characterSet")).toString(), u"UTF-8");
    EXPECT_EQ(Js(b, QStringLiteral("$('.municipio').length")).toInt(), 113);
    EXPECT_EQ(Js(b, QStringLiteral("$('.municipio:visible').length")).toInt(), 10);
    EXPECT_EQ(Js(b, QStringLiteral("$('body').attr('data-paginas')")).toString(), u"12");
    // The style sheet came through its relative address.
    EXPECT_EQ(
        Js(b, QStringLiteral("getComputedStyle(document.querySelector('h1')).color")).toString(),
        u"rgb(20, 56, 107)");
    Js(b, QStringLiteral("$('.paginador:first button').eq(11).click(); 0"));
    EXPECT_EQ(Js(b, QStringLiteral("$('body').attr('data-pagina')")).toString(), u"12");
    EXPECT_EQ(Js(b, QStringLiteral("$('.municipio:visible').length")).toInt(), 3);
    EXPECT_EQ(Js(b, QStringLiteral("$('.municipio:visible').first().attr('id')")).toString(),
              u"mun111");
}

TEST(DocEngine, LawsLinkInsideAndAcrossDocuments) {
    TShownDocument d(QStringLiteral("CONSTITUCION_QUEN"));
    ASSERT_TRUE(d.ok);
    TDecBrowser& b = *d.form.dbrowDocumento;
    // Scripts are on for res pages; every link of the table of contents has its target.
    EXPECT_EQ(
        Js(b, QStringLiteral("Array.from(document.querySelectorAll('.indice a'))"
                             ".filter(a => !document.getElementById(a.hash.slice(1))).length"))
            .toInt(),
        0);
    EXPECT_GT(Js(b, QStringLiteral("document.querySelectorAll('.articulo').length")).toInt(), 30);
    const QUrl before = b.url();
    Js(b, QStringLiteral("document.querySelector('a[href^=\"CEEQUEN\"]').click(); 0"));
    ASSERT_TRUE(WaitFor([&] { return b.url() != before && b.DocumentComplete(); }));
    EXPECT_TRUE(b.url().path().endsWith(u"/CEEQUEN")) << b.url().toString().toStdString();
    EXPECT_EQ(b.url().fragment(), u"art23");
    // Without history: there is no way back.
    EXPECT_FALSE(b.history()->canGoBack());
    EXPECT_EQ(b.history()->count(), 1);
}

// The right button offers copying and selecting, nothing that navigates,
// saves the page or shows its source.
TEST(DocEngine, TheContextMenuNeitherNavigatesNorSavesNorShowsTheSource) {
    TShownDocument d(QStringLiteral("CONSTITUCION_QUEN"));
    ASSERT_TRUE(d.ok);
    TDecBrowser& b = *d.form.dbrowDocumento;
    const auto shownMenu = []() -> QMenu* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) return m;
        return nullptr;
    };
    // On selected text, so that copying is on offer.
    Js(b, QStringLiteral("getSelection().selectAllChildren(document.body); 0"));
    QWidget* target = b.focusProxy() ? b.focusProxy() : &b;
    const QPoint at(300, 300);
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(t, at, target->mapToGlobal(at), Qt::RightButton,
                      t == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, {});
        QApplication::sendEvent(target, &e);
    }
    ASSERT_TRUE(WaitFor([&] { return shownMenu() != nullptr; }, 10000));
    QMenu* menu = shownMenu();
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    for (QWebEnginePage::WebAction w :
         {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload,
          QWebEnginePage::SavePage, QWebEnginePage::ViewSource})
        EXPECT_FALSE(menu->actions().contains(b.pageAction(w))) << texts.join(u'|').toStdString();
    EXPECT_FALSE(texts.isEmpty());
    menu->close();
}

TEST(DocEngine, ActionLinkRunsTheActionAndKeepsThePage) {
    TShownDocument d(QStringLiteral("HOME"));
    ASSERT_TRUE(d.ok);
    TDecBrowser& b = *d.form.dbrowDocumento;
    QActionGroup group(nullptr);
    group.setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    auto* abrir = new QAction(&group);
    abrir->setObjectName(QStringLiteral("Abrir"));
    int opened = 0;
    QObject::connect(abrir, &QAction::triggered, [&] { ++opened; });
    b.SetAcciones(&group);

    b.EscribirHtml(QStringLiteral("<html><body><h1>Acciones</h1>%1</body></html>")
                       .arg(b.EnlacePorAccion(*abrir, QStringLiteral("Abrir"))));
    ASSERT_TRUE(WaitFor([&] { return b.DocumentComplete(); }));
    ASSERT_TRUE(WaitFor([&] {
        return Js(b, QStringLiteral("document.querySelector('h1') ? 1 : 0")).toInt() == 1;
    }));
    const QUrl page = b.url();
    const int handled = b.RefusedCount();
    Js(b, QStringLiteral("document.querySelector('a').click(); 0"));
    ASSERT_TRUE(WaitFor([&] { return opened == 1; }));
    WaitFor([] { return false; }, 300); // a load, had one started, would show by now
    EXPECT_EQ(b.url(), page);
    EXPECT_EQ(Js(b, QStringLiteral("document.querySelector('h1').textContent")).toString(),
              u"Acciones");
    EXPECT_EQ(b.RefusedCount(), handled); // run as an action, not refused
}

TEST(DocEngine, ForeignAddressesAreRefusedWithoutARequest) {
    TShownDocument d(QStringLiteral("HOME"));
    ASSERT_TRUE(d.ok);
    TDecBrowser& b = *d.form.dbrowDocumento;
    const QUrl home = b.url();
    const int blocked = DocumentInterceptor()->BlockedCount();
    const int served = DocumentSchemeHandler()->RequestCount();
    for (const char* address :
         {"http://example.com/", "file:///etc/passwd", "https://example.com/x.js"}) {
        const int refused = b.RefusedCount();
        TWebBrowserWrapper w(b);
        w.NavigateToURL(QString::fromLatin1(address));
        WaitFor([&] { return b.RefusedCount() > refused; }, 5000);
        EXPECT_EQ(b.RefusedCount(), refused + 1) << address;
        EXPECT_EQ(b.url(), home) << address;
    }
    // Refused at the navigation check: nothing reached the network layer or the handler.
    EXPECT_EQ(DocumentInterceptor()->BlockedCount(), blocked);
    EXPECT_EQ(DocumentSchemeHandler()->RequestCount(), served);
    // A script of a res page cannot reach outside either.
    Js(b, QStringLiteral(
              "window.r1 = ''; window.r2 = '';"
              "fetch('http://example.com/x').then(() => r1 = 'ok', () => r1 = 'no');"
              "var i = new Image(); i.onload = () => r2 = 'ok'; i.onerror = () => r2 = 'no';"
              "i.src = 'file:///etc/hostname'; 0"));
    EXPECT_TRUE(
        WaitFor([&] { return Js(b, QStringLiteral("r1 + r2")).toString() == u"nono"; }, 5000))
        << Js(b, QStringLiteral("r1 + '/' + r2")).toString().toStdString();
}

TEST(DocEngine, MissingResourceShowsTheEnginesErrorPage) {
    TShownDocument d(QStringLiteral("GLOSARIO"));
    EXPECT_TRUE(d.finished);
    EXPECT_FALSE(d.ok);
}

namespace {

int Screenshots(const QString& dir) {
    QDir().mkpath(dir);
    int failures = 0;
    for (const char* name : {"HOME", "CONSTITUCION_MEX", "CONSTITUCION_QUEN", "CEEQUEN", "LJEPCEQ",
                             "GOBERNADOR", "DIPMR2011", "DIPRP2011", "AYUNTAMIENTOS"}) {
        TShownDocument d(QString::fromLatin1(name));
        WaitFor([] { return false; }, 1500); // let the engine paint
        if (!d.ok || !d.form.grab().save(dir + QLatin1Char('/') + QString::fromLatin1(name) +
                                         QStringLiteral(".png")))
            ++failures;
        // The home page's chart lies below the first screen.
        if (d.ok && QLatin1String(name) == QLatin1String("HOME")) {
            Js(*d.form.dbrowDocumento,
               QStringLiteral("document.querySelector('svg.grafica').scrollIntoView(); 0"));
            WaitFor([] { return false; }, 800);
            if (!d.form.grab().save(dir + QStringLiteral("/HOME-grafica.png"))) ++failures;
        }
    }
    return failures;
}

} // namespace

int main(int argc, char** argv) {
    RegisterResScheme(); // before the application, as the program's main does
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype shots = args.indexOf(QStringLiteral("--screenshots"));
    if (shots > 0 && shots + 1 < args.size()) return Screenshots(args[shots + 1]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
