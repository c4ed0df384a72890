// The document viewer without a web engine: resource addresses, look-up of
// the compiled-in documents, parameters, action links, the lock-down rule,
// the bounded wait, and the 2011 documents against the results files.
#include "app/DecNavigation.h"
#include "app/ResProtocol.h"
#include "storage/Exception.h"

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace resproto;

namespace {

// Builds one QGuiApplication on the first call and returns the same one after that. The static
// argc and argv stay valid for the application's whole lifetime, as Qt requires. Tests that
// connect signals of Qt objects call it first.
QGuiApplication& App() {
    static int argc = 1;
    static char name[] = "docviewer_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

// Looks up a compiled-in HTM document through the resource index and decodes it as UTF-8. If the
// name is not found or the open fails, a failure naming the document is recorded, but the call
// still returns. The caller then gets an empty string, not a crash.
QString Document(const QString& name) {
    QFile f(TResourceIndex().Find(QStringLiteral("HTM"), name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(f.readAll());
}

} // namespace

// The module path becomes the host part with each character percent-encoded. Type and name follow
// as path segments. Numeric ids are written as # plus the number, so 23 and 5 give #23 and #5. A
// character beyond one byte is written as four hex digits, so U+4E2D gives %4E2D, not its UTF-8
// bytes.
TEST(ResAddress, EncodesTheProgramPathTypeAndName) {
    struct {
        QString module;
        TResId type, name;
        QString expected;
    } cases[] = {
        {QStringLiteral("C:\\A B\\p.exe"), QStringLiteral("HTM"), QStringLiteral("HOME"),
         QStringLiteral("res://C%3A%5CA%20B%5Cp.exe/HTM/HOME")},
        // A blank and letters beyond ASCII: each written by its character code.
        {QStringLiteral("/opt/Año nuevo/velamár"), QStringLiteral("HTM"), QStringLiteral("HOME"),
         QStringLiteral("res://%2Fopt%2FA%F1o%20nuevo%2Fvelam%E1r/HTM/HOME")},
        {QStringLiteral("/p/\u4E2D~"), 23, 5, QStringLiteral("res://%2Fp%2F%4E2D%7E/#23/#5")},
    };
    // Streaming the expected address tells apart which case failed.
    for (const auto& c : cases)
        EXPECT_EQ(ResourceAddress(c.module, c.type, c.name), c.expected)
            << c.expected.toStdString();
    // An empty module and an empty name both throw Exception instead of producing an address with
    // an empty segment.
    EXPECT_THROW(ResourceAddress(QString(), QStringLiteral("HTM"), QStringLiteral("HOME")),
                 Exception);
    EXPECT_THROW(ResourceAddress(QStringLiteral("/p"), QStringLiteral("HTM"), QString()),
                 Exception);
}

// EngineUrl turns the res address into a QUrl the engine can resolve against. ParseEngineUrl
// splits it back into the module, the type and the name. The module it gives back equals
// ModuleSegment of the original path.
TEST(ResAddress, EngineFormSplitsBackAndResolvesRelativeReferences) {
    const QString module = QStringLiteral("/opt/Año nuevo/velamar");
    const QUrl home =
        EngineUrl(ResourceAddress(module, QStringLiteral("HTM"), QStringLiteral("AYUNTAMIENTOS")));
    ASSERT_TRUE(home.isValid()) << home.errorString().toStdString();
    // ParseEngineUrl accepts only res addresses that have no host and exactly three path segments:
    // module, type and name. The loop below checks that a host, too few or too many segments, and
    // another scheme are all refused.
    const auto parsed = ParseEngineUrl(home);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Module, ModuleSegment(module));
    EXPECT_EQ(parsed->Type, u"HTM");
    EXPECT_EQ(parsed->Name, u"AYUNTAMIENTOS");

    // Resolving ../css/stylesheet.css against .../HTM/AYUNTAMIENTOS replaces the HTM segment and
    // keeps the module. The result parses as type css, name stylesheet.css. Because of this, style
    // sheets and scripts with relative addresses reach their own resources.
    const auto css = ParseEngineUrl(home.resolved(QUrl(QStringLiteral("../css/stylesheet.css"))));
    ASSERT_TRUE(css);
    EXPECT_EQ(css->Module, parsed->Module);
    EXPECT_EQ(css->Type, u"css");
    EXPECT_EQ(css->Name, u"stylesheet.css");
    // The index matches the lower-case type and name to the upper-case resource path.
    EXPECT_EQ(TResourceIndex().Find(css->Type, css->Name), u":/res/CSS/STYLESHEET.CSS");

    // Not of the form module/type/name.
    for (const char* bad :
         {"res:///m/HTM", "res:///m/a/b/c", "http://m/HTM/HOME", "res://host/HTM/HOME"})
        EXPECT_FALSE(ParseEngineUrl(QUrl(QString::fromLatin1(bad)))) << bad;
}

// Find compares type and name without case and returns a path under :/res/ in upper case. A name
// not in the index, such as GLOSARIO, gives an empty string. So does a type or name that contains
// .. or a slash, so a look-up cannot climb into another folder.
TEST(ResIndex, FindsTypeAndNameInAnyCaseAndNothingElse) {
    const TResourceIndex index;
    EXPECT_EQ(index.Find(QStringLiteral("htm"), QStringLiteral("home")), u":/res/HTM/HOME");
    EXPECT_EQ(index.Find(QStringLiteral("Js"), QStringLiteral("jQuery.js")), u":/res/JS/JQUERY.JS");
    EXPECT_EQ(index.Find(QStringLiteral("img"), QStringLiteral("geo_img.png")),
              u":/res/IMG/GEO_IMG.PNG");
    EXPECT_TRUE(index.Find(QStringLiteral("HTM"), QStringLiteral("GLOSARIO")).isEmpty());
    EXPECT_TRUE(
        index.Find(QStringLiteral("HTM"), QStringLiteral("../CSS/STYLESHEET.CSS")).isEmpty());
    EXPECT_TRUE(index.Find(QStringLiteral("CSS/.."), QStringLiteral("HOME")).isEmpty());
    // Every named supporting file is there.
    for (const char* r :
         {"CSS/JQUERY-UI-CUSTOM.CSS", "CSS/NORMALIZE.CSS", "CSS/STABS.CSS", "JS/JQUERY-GIT.JS",
          "JS/JQUERY-UI.JS", "JS/STABS.JS", "IMG/BAR_IMG.PNG", "IMG/UI-ICONS_444444_256X240.PNG"}) {
        // Each entry has exactly one slash, which splits it into type and name for Find.
        const QStringList p = QString::fromLatin1(r).split(u'/');
        EXPECT_FALSE(index.Find(p[0], p[1]).isEmpty()) << r;
    }
}

// HOME has no extension and still gets text/html, so HTM resources take their type from the
// resource type. Both lower-case and upper-case types work.
TEST(ResIndex, MimeTypes) {
    EXPECT_EQ(MimeTypeOf(QStringLiteral("HTM"), QStringLiteral("HOME")), "text/html");
    EXPECT_EQ(MimeTypeOf(QStringLiteral("css"), QStringLiteral("stylesheet.css")), "text/css");
    EXPECT_EQ(MimeTypeOf(QStringLiteral("JS"), QStringLiteral("JQUERY.JS")), "text/javascript");
    EXPECT_EQ(MimeTypeOf(QStringLiteral("IMG"), QStringLiteral("BAR_IMG.PNG")), "image/png");
}

// Everything after the first ? is split at & into parameters, and the part before the ? goes to
// cut. Without a ?, the list is empty and cut is the whole address. The cut pointer may be left
// out. A second ? stays inside its parameter, so a?b?c gives the single parameter b?c.
TEST(DecNavigation, ParametrosAreTheQueryLines) {
    QString cut;
    EXPECT_EQ(decnav::SplitParametros(QStringLiteral("res:///m/HTM/X?x=1&y=2"), &cut),
              (QStringList{QStringLiteral("x=1"), QStringLiteral("y=2")}));
    EXPECT_EQ(cut, u"res:///m/HTM/X");
    EXPECT_TRUE(decnav::SplitParametros(QStringLiteral("res:///m/HTM/X"), &cut).isEmpty());
    EXPECT_EQ(cut, u"res:///m/HTM/X");
    EXPECT_EQ(decnav::SplitParametros(QStringLiteral("a?b?c")), QStringList{QStringLiteral("b?c")});
}

TEST(DecNavigation, ActionLinkRunsItsActionAndCancelsTheNavigation) {
    App();
    QActionGroup group(nullptr);
    // With no exclusion, triggering one action leaves the other action's state alone.
    group.setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    auto* abrir = new QAction(&group);
    abrir->setObjectName(QStringLiteral("Abrir"));
    auto* cerrar = new QAction(&group);
    cerrar->setObjectName(QStringLiteral("Cerrar"));
    int opened = 0, closed = 0;
    QObject::connect(abrir, &QAction::triggered, [&] { ++opened; });
    QObject::connect(cerrar, &QAction::triggered, [&] { ++closed; });

    decnav::TNavigationHandler h;
    int userCalls = 0;
    // The user hook runs on every BeforeNavigate2 call, whether or not the address is an action
    // link. That is why userCalls reaches 2 below.
    h.OnBeforeNavigate2 = [&](const QString&, bool&) { ++userCalls; };
    EXPECT_TRUE(h.Enlaces().isEmpty());
    h.SetAcciones(&group);
    // The link's host is the action's object name. With a pattern and a placeholder, the
    // placeholder in the pattern is replaced by an anchor whose text is the placeholder itself. So
    // <li>%S</li> wraps an anchor that reads %S.
    EXPECT_EQ(decnav::TNavigationHandler::EnlacePorAccion(*abrir, QStringLiteral("Abrir el mapa")),
              u"<a href=\"http://Abrir\">Abrir el mapa</a>");
    EXPECT_EQ(decnav::TNavigationHandler::EnlacePorAccion(*abrir, QStringLiteral("<li>%S</li>"),
                                                          QStringLiteral("%S")),
              u"<li><a href=\"http://Abrir\">%S</a></li>");
    // Before SetAcciones, Enlaces is empty. After it, Enlaces gives one link per action in the
    // group's order, labelled with the object name.
    EXPECT_EQ(h.Enlaces(), (QStringList{QStringLiteral("<a href=\"http://Abrir\">Abrir</a>"),
                                        QStringLiteral("<a href=\"http://Cerrar\">Cerrar</a>")}));

    // The engine hands over the link's address normalised to lower case with a slash.
    EXPECT_TRUE(h.BeforeNavigate2(QStringLiteral("http://abrir/?desde=inicio")));
    // The lower-case host abrir still triggered the action named Abrir. The true return cancels
    // the navigation, and the query after the slash became the parameters.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(h.Parametros(), QStringList{QStringLiteral("desde=inicio")});
    // A host that only starts with an action name, abrir.mx, is not an action link. The call
    // returns false, so the navigation goes on and no action triggers.
    EXPECT_FALSE(h.BeforeNavigate2(QStringLiteral("http://abrir.mx/")));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(userCalls, 2);

    // A list that goes away is forgotten.
    decnav::TNavigationHandler h2;
    {
        // The group is destroyed at the closing brace. The handler drops its pointer, so Acciones
        // is null and a later action link triggers nothing.
        QActionGroup shortLived(nullptr);
        h2.SetAcciones(&shortLived);
    }
    EXPECT_EQ(h2.Acciones(), nullptr);
    EXPECT_FALSE(h2.BeforeNavigate2(QStringLiteral("http://abrir/")));
}

// Only about:blank and res addresses whose module segment equals the program's own pass. Other
// schemes, about:config, another module's path and a res address with a host are all refused.
TEST(DecNavigation, OnlyTheProgramsOwnResourcesAreAllowed) {
    const QString own = ModuleSegment(QStringLiteral("/opt/velamar"));
    const QString home = ResourceAddress(QStringLiteral("/opt/velamar"), QStringLiteral("HTM"),
                                         QStringLiteral("HOME"));
    EXPECT_TRUE(decnav::IsAllowedAddress(EngineUrl(home), own));
    EXPECT_TRUE(decnav::IsAllowedAddress(QUrl(QStringLiteral("about:blank")), own));
    for (const char* refused :
         {"http://example.com/", "https://example.com/HTM/HOME", "file:///etc/passwd",
          "ftp://host/x", "data:text/html,<script>alert(1)</script>", "about:config",
          "res:///%2Fopt%2Fother/HTM/HOME", "javascript:alert(1)", "res://example.com/HTM/HOME"})
        EXPECT_FALSE(decnav::IsAllowedAddress(EngineUrl(QString::fromLatin1(refused)), own))
            << refused;
}

// While the view is showing, completion is checked before each of at most ten waits of 1000 ms,
// each with an event pump, and once more after the last. A document that finishes during the tenth
// wait does not throw; one still loading throws with its address. A hidden view never waits and
// never throws.
TEST(DecNavigation, TimesOutOnlyAfterTheTenthWait) {
    struct {
        bool showing;
        int completesAfter; // waits; -1 never
        int expectedWaits;
        bool throws;
    } cases[] = {
        {true, 0, 0, false},   {true, 3, 3, false},
        {true, 10, 10, false},                        // done during the last wait
        {true, -1, 10, true},  {false, -1, 0, false}, // hidden: no wait
    };
    for (const auto& c : cases) {
        // The counters are fresh for each case, so the clock must equal 1000 times the number of
        // waits.
        int waits = 0, pumps = 0, clock = 0;
        decnav::TWaitHooks hooks;
        hooks.Showing = [&] { return c.showing; };
        hooks.Complete = [&] { return c.completesAfter >= 0 && waits >= c.completesAfter; };
        hooks.Pump = [&] { ++pumps; };
        hooks.Wait = [&](int ms) { clock += ms, ++waits; };
        try {
            decnav::WaitForDocument(hooks, QStringLiteral("res:///m/HTM/HOME"));
            EXPECT_FALSE(c.throws);
        } catch (const Exception& e) {
            EXPECT_TRUE(c.throws);
            EXPECT_STREQ(e.what(), "Timed out loading res:///m/HTM/HOME");
        }
        EXPECT_EQ(waits, c.expectedWaits);
        EXPECT_EQ(pumps, c.expectedWaits);
        EXPECT_EQ(clock, 1000 * c.expectedWaits);
    }
}

// ---------------------------------------------------------------------------
// The 2011 documents say what the results files say.

namespace {

// Runs the data tool's results command on a database file at the given level and parses its JSON
// output. A timeout or a nonzero exit records a failure. Unreadable output gives an empty object,
// so later look-ups read as empty.
QJsonObject Results(const QString& file, int level) {
    QProcess p;
    p.start(QStringLiteral(VELAMAR_BIN_DIR "/velamar-data"),
            {QStringLiteral("results"), QStringLiteral(VELAMAR_BIN_DIR "/db/") + file,
             QStringLiteral(VELAMAR_BIN_DIR "/resources/columnas.xml"), QStringLiteral("--level"),
             QString::number(level), QStringLiteral("--json")});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// data-<key>="..." attributes of every element that carries data-campo.
QList<QMap<QString, QString>> Rows(const QString& html) {
    QList<QMap<QString, QString>> rows;
    // Each tag that carries data-campo becomes one row, and its attributes are read from that tag
    // alone. The patterns are static, so they compile only once.
    static const QRegularExpression tag(QStringLiteral("<[a-z]+ [^>]*data-campo=[^>]*>"));
    static const QRegularExpression attr(QStringLiteral("data-([a-z]+)=\"([^\"]*)\""));
    for (auto m = tag.globalMatch(html); m.hasNext();) {
        QMap<QString, QString> row;
        for (auto a = attr.globalMatch(m.next().captured(0)); a.hasNext();) {
            const auto am = a.next();
            // If a key repeats within one tag, the last value wins.
            row[am.captured(1)] = am.captured(2);
        }
        rows << row;
    }
    return rows;
}

// A missing field reads as 0. A fraction is cut off, not rounded, before printing.
QString Votes(const QJsonObject& group, const QString& field) {
    return QString::number(
        static_cast<qint64>(group[QStringLiteral("values")].toObject()[field].toDouble()));
}

} // namespace

TEST(Documents2011, AgreeWithTheResultsFiles) {
    // Governor: the winner and every candidacy's votes.
    const QJsonObject gob =
        Results(QStringLiteral("GOB2011.cds"), 0)[QStringLiteral("groups")].toArray()[0].toObject();
    const auto gobRows = Rows(Document(QStringLiteral("GOBERNADOR")));
    ASSERT_GT(gobRows.size(), 3);
    // The first data-campo element, the winner's paragraph, must name the same winner as the
    // results.
    EXPECT_EQ(gobRows[0][QStringLiteral("campo")], gob[QStringLiteral("winner")].toString());
    for (const auto& r : gobRows)
        EXPECT_EQ(r[QStringLiteral("votos")], Votes(gob, r[QStringLiteral("campo")]));
    // The home page's chart: a bar per candidacy, named under it and with its
    // share of the total above it.
    const QString home = Document(QStringLiteral("HOME"));
    const double total =
        gob[QStringLiteral("values")].toObject()[QStringLiteral("VotTot")].toDouble();
    // Each bar is a <g> with data-campo, then a valor text, then a sigla text. The lazy .*? keeps
    // one match from running into the next bar.
    static const QRegularExpression bar(QStringLiteral(
        "<g data-campo=\"([^\"]+)\"[^>]*>.*?<text class=\"valor\"[^>]*>([^<]*)</text>"
        "<text class=\"sigla\"[^>]*>(.+?)</text></g>"));
    int bars = 0;
    for (auto m = bar.globalMatch(home); m.hasNext(); ++bars) {
        const auto b = m.next();
        const double votes = Votes(gob, b.captured(1)).toDouble();
        // For example, 250000 votes out of a total of 1000000 must read 25.00 %.
        EXPECT_EQ(b.captured(2), QString::asprintf("%.2f %%", 100 * votes / total));
        // The acronym, perhaps in lines.
        const QString sigla = b.captured(3).remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        EXPECT_FALSE(sigla.trimmed().isEmpty());
        EXPECT_FALSE(sigla.contains(u'_')) << sigla.toStdString();
    }
    EXPECT_EQ(bars, gobRows.size() - 1); // the first "row" is the winner's paragraph

    // Relative majority: the winner of every district.
    const QJsonArray districts =
        Results(QStringLiteral("DIPLOC2010.cds"), 1)[QStringLiteral("groups")].toArray();
    // There is one row per district in the results' group order, so rows and groups pair by index.
    const auto mrRows = Rows(Document(QStringLiteral("DIPMR2011")));
    ASSERT_EQ(mrRows.size(), districts.size());
    for (int i = 0; i < districts.size(); ++i) {
        const QJsonObject d = districts[i].toObject();
        EXPECT_EQ(mrRows[i][QStringLiteral("campo")], d[QStringLiteral("winner")].toString());
        EXPECT_EQ(mrRows[i][QStringLiteral("votos")], Votes(d, mrRows[i][QStringLiteral("campo")]));
    }

    // Proportional representation: each party's state votes; eleven seats in all.
    const QJsonObject state = Results(QStringLiteral("DIPLOC2010.cds"), 0)[QStringLiteral("groups")]
                                  .toArray()[0]
                                  .toObject();
    int seats = 0;
    for (const auto& r : Rows(Document(QStringLiteral("DIPRP2011")))) {
        EXPECT_EQ(r[QStringLiteral("votos")], Votes(state, r[QStringLiteral("campo")]));
        // A row without data-escanos adds 0 seats.
        seats += r[QStringLiteral("escanos")].toInt();
    }
    EXPECT_EQ(seats, 11);

    // Councils: the winner of every municipality, its groups under each
    // district added up. A candidacy's sum stands for the candidacy and its
    // member parties, as in the results table.
    QMap<QString, QMap<QString, double>> byMun;
    for (const QJsonValue v :
         Results(QStringLiteral("AYU2010.cds"), 2)[QStringLiteral("groups")].toArray()) {
        // The second key of each group names its municipality. Null values are skipped.
        const QJsonObject g = v.toObject();
        const QJsonObject values = g[QStringLiteral("values")].toObject();
        for (auto it = values.begin(); it != values.end(); ++it)
            if (!it.value().isNull())
                byMun[g[QStringLiteral("keys")].toArray()[1].toString()][it.key()] +=
                    it.value().toDouble();
    }
    // These fields are counts, not candidacies, so none of them can win.
    const QStringList notVotes{QStringLiteral("Instalada"), QStringLiteral("ListaNominal"),
                               QStringLiteral("NoReg"), QStringLiteral("Nulos"),
                               QStringLiteral("VotTot")};
    const auto ayuRows = Rows(Document(QStringLiteral("AYUNTAMIENTOS")));
    EXPECT_EQ(ayuRows.size(), 113);
    for (const auto& r : ayuRows) {
        const QString name = r[QStringLiteral("nombre")];
        ASSERT_TRUE(byMun.contains(name)) << name.toStdString();
        const QMap<QString, double>& m = byMun[name];
        QStringList replaced;
        for (const QString& f : m.keys())
            if (f.startsWith(u"SUMA_CC_")) {
                replaced << f.mid(5);
                replaced << f.mid(8).split(u'_');
            }
        QString best;
        // Keys come in sorted order, and only a strictly larger count replaces the best. On a tie,
        // the key that sorts first wins.
        for (const QString& f : m.keys())
            if (!notVotes.contains(f) && !replaced.contains(f) &&
                (best.isEmpty() || m[f] > m[best]))
                best = f;
        EXPECT_EQ(r[QStringLiteral("campo")], best) << name.toStdString();
        // The votes are cut to a whole number, the same way Votes does it.
        EXPECT_EQ(r[QStringLiteral("votos")], QString::number(static_cast<qint64>(m[best])))
            << name.toStdString();
    }
}
