// The windows from the keyboard alone and through a screen reader's eyes:
// Tab reaches every control and menu of every window, in the order shown;
// the shortcuts do what their hints say; the side menu, the table and the
// map answer their keys; and the accessibility tree names the tool buttons,
// the table's cells with their headings and levels, the map's selected shape
// and the chart's values.
#include "AppTestSupport.h"

#include "TestSupport.h"

#include "app/ActionToolBar.h"
#include "app/SideBar.h"
#include "app/VelaAbout.h"
#include "app/VelaAgregarEleccion.h"
#include "app/VelaHistoryPanel.h"
#include "app/VelaMenuFrame.h"
#include "presentation/BarChart.h"
#include "presentation/ImageControl.h"
#include "presentation/Pages.h"
#include "presentation/ResultadosVirtualTree.h"
#include "presentation/VelaPrintPrev.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

void Activate(QWidget* window) {
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QCoreApplication::processEvents();
}

// With VELAMAR_SHOTS_DIR set, the window as the keys left it, to be looked at.
void Shot(QWidget* window, const char* name) {
    const QString dir = qEnvironmentVariable("VELAMAR_SHOTS_DIR");
    if (!dir.isEmpty()) window->grab().save(dir + u'/' + QString::fromLatin1(name) + ".png");
}

QString Named(const QObject* o) {
    if (const auto* a = qobject_cast<const QAction*>(o))
        return a->objectName().isEmpty() ? a->text().remove(u'&') : a->objectName();
    const auto* w = qobject_cast<const QWidget*>(o);
    QString name = o->objectName();
    if (name.isEmpty() && w) name = w->accessibleName();
    if (const auto* b = qobject_cast<const QAbstractButton*>(o); name.isEmpty() && b)
        name = b->text().remove(u'&').trimmed();
    if (name.isEmpty()) name = QString::fromLatin1(o->metaObject()->className());
    // The action a tool bar button runs, where there is one.
    if (const QAction* a = TActionToolBar::ActionOf(qobject_cast<const QToolButton*>(o)))
        name += QStringLiteral(" (%1)").arg(a->objectName());
    return name;
}

// What a person acts on: buttons, fields, lists, tabs, the map and the print
// preview's pages, where they are shown and enabled. The parts of other
// controls (a field's clear button, a tab bar's scroll buttons), scroll bars
// and the table's heading (the arrows and the table's own keys do its work)
// are left out.
bool IsControl(QWidget* w) {
    if (!w->isVisible() || !w->isEnabled()) return false;
    if (qobject_cast<QScrollBar*>(w) || qobject_cast<QHeaderView*>(w)) return false;
    if (w->objectName() == QLatin1String("qt_toolbar_ext_button")) return false;
    QWidget* p = w->parentWidget();
    if (qobject_cast<QLineEdit*>(p) || qobject_cast<QTabBar*>(p) ||
        qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p) ||
        qobject_cast<QAbstractItemView*>(p))
        return false;
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
           qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
           qobject_cast<QAbstractItemView*>(w) || qobject_cast<QTabBar*>(w) ||
           qobject_cast<TImage32*>(w) || qobject_cast<TPages*>(w);
}

struct TWalk {
    std::vector<QWidget*> Order; // as reached, each once
    bool CameBack = false;       // Tab returned to where it began
};

// Tab from the window's focus until the focus comes back to the first
// control it reached.
TWalk TabWalk(QWidget* window, int limit = 1500) {
    Activate(window);
    TWalk walk;
    if (!QApplication::focusWidget()) QTest::keyClick(window, Qt::Key_Tab);
    QWidget* first = nullptr;
    for (int i = 0; i < limit; ++i) {
        QWidget* at = QApplication::focusWidget();
        if (!at) break;
        QTest::keyClick(at, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now) break;
        if (now == first) {
            walk.CameBack = true;
            break;
        }
        if (!first) first = now;
        if (std::find(walk.Order.begin(), walk.Order.end(), now) == walk.Order.end())
            walk.Order.push_back(now);
    }
    return walk;
}

// Every action of the window, named: its controls and the items of the menus
// they open (openers: menus opened by a button's click rather than its menu).
// Returns the actions the walk did not reach; all names go to `all`.
QStringList Unreached(QWidget* window, const TWalk& walk, QStringList& all,
                      const std::map<QAbstractButton*, QMenu*>& openers = {}) {
    const std::set<QWidget*> reached(walk.Order.begin(), walk.Order.end());
    QStringList missing;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    std::set<QMenu*> menus, openersShown;
    for (QWidget* w : widgets) {
        if (!IsControl(w)) continue;
        all << Named(w);
        if (!reached.count(w)) missing << Named(w);
        QMenu* menu = nullptr;
        if (auto* b = qobject_cast<QToolButton*>(w)) menu = b->menu();
        if (auto* b = qobject_cast<QPushButton*>(w)) menu = b->menu();
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && openers.count(b))
            menu = openers.at(b);
        if (menu) openersShown.insert(menu);
        if (menu && reached.count(w)) menus.insert(menu);
    }
    // Menus opened from the keyboard are walked with the arrows: their items
    // and submenus are reached with the button that opens them.
    for (QMenu* menu : window->findChildren<QMenu*>()) {
        // The menus of the controls shown, and their submenus.
        bool shown = false, open = false;
        for (QWidget* m = menu; m; m = m->parentWidget()) {
            open = open || menus.count(qobject_cast<QMenu*>(m)) > 0;
            shown = shown || openersShown.count(qobject_cast<QMenu*>(m)) > 0;
        }
        if (!shown) continue;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator() || !a->isVisible() || a->menu()) continue;
            all << menu->title() + u'/' + Named(a);
            if (!open && a->shortcut().isEmpty()) missing << menu->title() + u'/' + Named(a);
        }
    }
    return missing;
}

class KeyboardAccess : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        if (!fs::exists(fs::path(SampleDir()) / "config.xml")) NO_SAMPLE_DATA();
        dm = SampleDataModule();
        main = std::make_unique<TVelamarMainForm>(*dm, MapSetup(*dm, log));
        main->resize(1280, 900);
        Activate(main.get());
    }
    TInfoTableForm* OpenGobernador() {
        TInfoTableForm* form = OpenResults(*main, *dm, "Gobernador", 2011);
        form->Dialogs().OnAskSaveFileName = [](const QString&, const QString&) {
            return QString();
        };
        return form;
    }
    TVelaMapaFrame* Frame(TInfoTableForm* form) {
        return qobject_cast<TVelaMapaFrame*>(form->Mapa() ? form->Mapa()->Widget() : nullptr);
    }
    std::unique_ptr<TVelaDataMod> dm;
    TPageLog log;
    std::unique_ptr<TVelamarMainForm> main;
};

} // namespace

// The list of every window's actions is compared with what Tab reached; the
// lists go to the log so that a reviewer sees what was walked.
TEST_F(KeyboardAccess, TabReachesEveryActionOfEveryWindow) {
    // The side menu with one year open, and the configuration menu behind
    // its button, which Space opens under it.
    TsMyTitleItem* year = nullptr;
    for (TSideBarItem* item : main->sFrBarMainMenu->Items())
        if (item->Caption().endsWith(QStringLiteral("2011")))
            year = qobject_cast<TsMyTitleItem*>(item);
    ASSERT_NE(year, nullptr);
    year->Open();
    TInfoTableForm* form = OpenGobernador();
    ASSERT_NE(form, nullptr);
    ASSERT_NE(Frame(form), nullptr);

    main->btnConfig->setFocus(Qt::TabFocusReason);
    QTest::keyClick(main->btnConfig, Qt::Key_Space);
    EXPECT_EQ(QApplication::activePopupWidget(), main->pmConfig);
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    const std::map<QAbstractButton*, QMenu*> config{{main->btnConfig, main->pmConfig}};

    struct {
        const char* Window;
        std::function<void()> Prepare;
    } const views[] = {
        {"main window, table tab",
         [&] {
             // A district focused: the buttons that act on it are enabled.
             form->SetResultTabIndex(tbNumerico);
             QAbstractItemModel& m = *form->Ui().ResDataTree->model();
             form->Ui().ResDataTree->expand(m.index(0, 0));
             form->Ui().ResDataTree->setCurrentIndex(m.index(0, 0, m.index(0, 0)));
         }},
        {"main window, map tab with its information panel",
         [&] {
             form->SetResultTabIndex(tbCartografia);
             TVelaMapaFrame& frame = *Frame(form);
             const QPoint at = MunicipalityPixel(frame);
             frame.MapClick(at.x(), at.y(), {});
         }},
        {"main window, chart tab with a history",
         [&] { ASSERT_TRUE(form->ShowHistoryOf(slEstatal, 0)); }},
    };
    for (const auto& view : views) {
        view.Prepare();
        QCoreApplication::processEvents();
        // From the top of the side menu, where Tab begins.
        main->sFrBarMainMenu->Items()[0]->TitleButton()->setFocus(Qt::TabFocusReason);
        const TWalk walk = TabWalk(main.get());
        QStringList all;
        const QStringList missing = Unreached(main.get(), walk, all, config);
        EXPECT_TRUE(walk.CameBack) << view.Window << ": Tab never came back";
        EXPECT_TRUE(missing.isEmpty())
            << view.Window << ": not reached: " << missing.join(QStringLiteral(", ")).toStdString();
        std::cout << view.Window << ", " << all.size()
                  << " actions: " << all.join(QStringLiteral(", ")).toStdString() << "\n";
        // In the results window Tab goes the way the eye does.
        const auto& ui = form->Ui();
        std::vector<QWidget*> shown = {
            ui.edtBuscar, ui.ToolButton4, ui.btnPrint,
            ui.sPgCtlResultados->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)};
        if (form->ResultTabIndex() == tbNumerico) {
            shown.insert(shown.end() - 1, {ui.btnBarras, ui.btnHistoria});
            shown.push_back(ui.ResDataTree);
        }
        std::vector<long> at;
        for (QWidget* w : shown)
            at.push_back(std::find(walk.Order.begin(), walk.Order.end(), w) - walk.Order.begin());
        EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << view.Window;
    }

    // The dialogs.
    TAboutBox about(main.get());
    TAgregarEleccionForm add(*dm, (fs::temp_directory_path() / "velamar-kb").string(), main.get());
    for (QWidget* dialog : std::initializer_list<QWidget*>{&about, &add}) {
        const TWalk walk = TabWalk(dialog);
        QStringList all;
        const QStringList missing = Unreached(dialog, walk, all);
        EXPECT_TRUE(walk.CameBack) << Named(dialog).toStdString();
        EXPECT_TRUE(missing.isEmpty())
            << Named(dialog).toStdString()
            << ": not reached: " << missing.join(QStringLiteral(", ")).toStdString();
        std::cout << Named(dialog).toStdString() << ", " << all.size()
                  << " actions: " << all.join(QStringLiteral(", ")).toStdString() << "\n";
        dialog->hide();
    }
    bool previewWalked = false;
    form->Dialogs().OnPreparePreview = [&](TPrintPreviewForm& preview) {
        preview.OnShowModal = [&](TPrintPreviewForm& p) {
            p.FormShow();
            const TWalk walk = TabWalk(&p);
            QStringList all;
            const QStringList missing = Unreached(&p, walk, all);
            EXPECT_TRUE(walk.CameBack) << "print preview";
            EXPECT_TRUE(missing.isEmpty()) << "print preview: not reached: "
                                           << missing.join(QStringLiteral(", ")).toStdString();
            std::cout << "print preview, " << all.size()
                      << " actions: " << all.join(QStringLiteral(", ")).toStdString() << "\n";
            previewWalked = true;
            p.hide();
            return 0;
        };
    };
    form->SetResultTabIndex(tbNumerico);
    Activate(main.get());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(previewWalked) << "Ctrl+P opened no preview";
}

// Each shortcut does what its hint says, wherever the focus is in the window.
TEST_F(KeyboardAccess, ShortcutsActWhereverTheFocusIs) {
    TInfoTableForm* form = OpenGobernador();
    ASSERT_NE(form, nullptr);
    const auto& ui = form->Ui();
    int printed = 0, exported = 0;
    QObject::connect(ui.actPrint, &QAction::triggered, [&] { ++printed; });
    QObject::connect(ui.actSaveAs, &QAction::triggered, [&] { ++exported; });
    form->Dialogs().OnPreparePreview = [](TPrintPreviewForm& preview) {
        preview.OnShowModal = [](TPrintPreviewForm&) { return 0; };
    };
    struct {
        QKeyCombination Keys;
        std::function<bool()> Done;
    } const cases[] = {
        {Qt::ALT | Qt::Key_2, [&] { return form->ResultTabIndex() == tbCartografia; }},
        {Qt::ALT | Qt::Key_3, [&] { return form->ResultTabIndex() == tbGrafico; }},
        {Qt::ALT | Qt::Key_1, [&] { return form->ResultTabIndex() == tbNumerico; }},
        {Qt::CTRL | Qt::Key_F, [&] { return QApplication::focusWidget() == ui.edtBuscar; }},
        {Qt::CTRL | Qt::Key_P, [&] { return printed == 1; }},
        {Qt::CTRL | Qt::Key_E, [&] { return exported == 1; }},
    };
    for (QWidget* focus :
         {static_cast<QWidget*>(ui.ResDataTree),
          static_cast<QWidget*>(main->sFrBarMainMenu->Items()[0]->TitleButton())}) {
        printed = exported = 0;
        for (const auto& c : cases) {
            focus->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(QApplication::focusWidget(), c.Keys.key(), c.Keys.keyboardModifiers());
            EXPECT_TRUE(c.Done()) << QKeySequence(c.Keys).toString().toStdString() << " from "
                                  << Named(focus).toStdString();
        }
    }
    ui.btnPrint->setFocus(Qt::TabFocusReason);
    Shot(ui.sPanel1, "keyboard-tool-button");
    // The hints and the menu name the keys.
    EXPECT_TRUE(ui.btnPrint->toolTip().contains(QStringLiteral("Ctrl+P")));
    EXPECT_TRUE(ui.ToolButton4->toolTip().contains(QStringLiteral("Ctrl+E")));
    EXPECT_TRUE(ui.edtBuscar->toolTip().contains(QStringLiteral("Ctrl+F")));
    EXPECT_TRUE(ui.sPgCtlResultados->tabToolTip(1).contains(QStringLiteral("Alt+2")));
    EXPECT_EQ(main->Acercade1->shortcut(), QKeySequence(Qt::Key_F1));

    // The pages: the home page, this one and one opened from the side menu;
    // round with Ctrl+Tab, closed with Ctrl+W (never the home page).
    TsMyTitleItem* year = nullptr;
    for (TSideBarItem* item : main->sFrBarMainMenu->Items())
        if (item->Caption().endsWith(QStringLiteral("2005")))
            year = qobject_cast<TsMyTitleItem*>(item);
    ASSERT_NE(year, nullptr);
    year->Open();
    auto* frame = qobject_cast<TEleccionFrame*>(year->Frame());
    ASSERT_NE(frame, nullptr);
    frame->Buttons()[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(frame->Buttons()[0], Qt::Key_Return);
    QTabWidget* pages = main->sPageCtlContainer;
    ASSERT_EQ(pages->count(), 3);
    EXPECT_TRUE(pages->tabToolTip(2).contains(QStringLiteral("Ctrl+W")));
    const auto key = [&](QKeyCombination k) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : main.get(),
                        k.key(), k.keyboardModifiers());
        return pages->currentIndex();
    };
    EXPECT_EQ(pages->currentIndex(), 2);
    EXPECT_EQ(key(Qt::CTRL | Qt::Key_Tab), 0);
    EXPECT_EQ(key(Qt::CTRL | Qt::Key_Tab), 1);
    EXPECT_EQ(key(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), 0);
    EXPECT_EQ(key(Qt::CTRL | Qt::Key_W), 0); // the home page stays
    EXPECT_EQ(pages->count(), 3);
    EXPECT_EQ(key(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), 2);
    key(Qt::CTRL | Qt::Key_W);
    EXPECT_EQ(pages->count(), 2);

    // F1: the about box, closed again with Escape.
    bool about = false;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        about = qobject_cast<TAboutBox*>(box) != nullptr;
        if (box) QTest::keyClick(box, Qt::Key_Escape);
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    EXPECT_TRUE(about);
}

// The side menu: the arrows go down the titles and the open year's buttons,
// Right opens a year, Return opens an election; Tab goes the same way.
TEST_F(KeyboardAccess, TheSideMenuFromTheKeys) {
    TSideBar& bar = *main->sFrBarMainMenu;
    bar.SetAnimation(false);
    QAbstractButton* first = bar.Items()[0]->TitleButton();
    first->setFocus(Qt::TabFocusReason);
    Shot(&bar, "keyboard-side-menu-title");
    QTest::keyClick(first, Qt::Key_Right);
    ASSERT_TRUE(bar.Items()[0]->IsOpen());
    const std::vector<QAbstractButton*> order = bar.KeyboardOrder();
    ASSERT_GT(order.size(), 2u);
    EXPECT_EQ(order[0], first);
    // The open year's buttons follow its title, top to bottom.
    auto* frame = qobject_cast<TEleccionFrame*>(bar.Items()[0]->Frame());
    ASSERT_NE(frame, nullptr);
    const std::vector<TSideButton*> buttons = frame->Buttons();
    for (size_t i = 0; i < buttons.size(); ++i)
        EXPECT_EQ(order[i + 1], buttons[i]);
    QTest::keyClick(first, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), order[1]);
    Shot(&bar, "keyboard-side-menu-button");
    QTest::keyClick(order[1], Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), first);
    for (size_t i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << i;
    }
    const int before = main->PageCount();
    buttons[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(buttons[0], Qt::Key_Return);
    EXPECT_EQ(main->PageCount(), before + 1);
    EXPECT_EQ(main->sPageCtlContainer->tabText(main->PageCount() - 1).left(10),
              buttons[0]->text().left(10));
    QTest::keyClick(first, Qt::Key_Left);
    EXPECT_FALSE(bar.Items()[0]->IsOpen());
}

// Home, End, Page Up and Page Down move the table's focused row.
TEST_F(KeyboardAccess, TheTableMovesWithHomeEndAndPages) {
    TInfoTableForm* form = OpenGobernador();
    ASSERT_NE(form, nullptr);
    TOvdaResultadosVirtualDrawTree& tree = *form->Ui().ResDataTree;
    tree.setFocus(Qt::TabFocusReason);
    tree.setCurrentIndex(tree.model()->index(0, 0));
    QTest::keyClick(&tree, Qt::Key_Plus); // the state's districts
    const QModelIndex state = tree.model()->index(0, 0);
    const int districts = tree.model()->rowCount(state);
    ASSERT_GT(districts, 10);
    const auto row = [&] {
        const QModelIndex i = tree.currentIndex();
        return i.parent().isValid() ? i.row() + 1 : 0; // 0: the state
    };
    QTest::keyClick(&tree, Qt::Key_End);
    EXPECT_EQ(row(), districts);
    QTest::keyClick(&tree, Qt::Key_Home);
    EXPECT_EQ(row(), 0);
    QTest::keyClick(&tree, Qt::Key_PageDown);
    const int page = row();
    EXPECT_GT(page, 1);
    QTest::keyClick(&tree, Qt::Key_PageUp);
    EXPECT_LT(row(), page);
}

// On the map Tab and the arrows choose shapes, Return opens the chosen one's
// panel (its buttons next), Escape returns; Tab past the last shape leaves.
TEST_F(KeyboardAccess, TheMapChoosesShapesFromTheKeys) {
    TInfoTableForm* form = OpenGobernador();
    ASSERT_NE(form, nullptr);
    form->SetResultTabIndex(tbCartografia);
    QCoreApplication::processEvents();
    TVelaMapaFrame& frame = *Frame(form);
    TThematicMap& map = frame.Map();
    QWidget* image = &frame.ImageControl();
    image->setFocus(Qt::TabFocusReason);
    QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(image);
    ASSERT_NE(acc, nullptr);
    EXPECT_EQ(acc->text(QAccessible::Name), QStringLiteral("Mapa"));

    QTest::keyClick(image, Qt::Key_Tab);
    ASSERT_GE(map.SelectionRecNo(), 1);
    const TSourceLevel level = map.SelectionLevel();
    EXPECT_EQ(QApplication::focusWidget(), image);
    const QString firstName = acc->text(QAccessible::Name);
    EXPECT_TRUE(firstName.startsWith(QStringLiteral("Mapa: "))) << firstName.toStdString();
    EXPECT_TRUE(acc->text(QAccessible::Description).contains(QStringLiteral("Primer lugar")))
        << acc->text(QAccessible::Description).toStdString();
    // The arrows go to neighbours, and the map's name follows.
    std::set<int> visited{map.SelectionRecNo()};
    std::set<QString> names{firstName};
    for (Qt::Key k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Up, Qt::Key_Left}) {
        QTest::keyClick(image, k);
        visited.insert(map.SelectionRecNo());
        names.insert(acc->text(QAccessible::Name));
    }
    EXPECT_GT(visited.size(), 2u);
    EXPECT_EQ(names.size(), visited.size());
    Shot(main.get(), "keyboard-map-selection");

    // Return: the panel of the chosen shape, named as the map names it.
    QTest::keyClick(image, Qt::Key_Return);
    ASSERT_TRUE(frame.InfoPanel()->isVisible());
    EXPECT_EQ(QStringLiteral("Mapa: ") + frame.InfoTitle()->text(), acc->text(QAccessible::Name));
    EXPECT_EQ(QApplication::focusWidget(), frame.ChartButton());
    QTest::keyClick(frame.ChartButton(), Qt::Key_Escape);
    EXPECT_FALSE(frame.InfoPanel()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), image);

    // Tab visits every shape of the layer once, then leaves the map.
    map.ClearSelection();
    std::set<int> shapes;
    int steps = 0;
    for (; QApplication::focusWidget() == image && steps < 5000; ++steps) {
        QTest::keyClick(image, Qt::Key_Tab);
        if (map.SelectionRecNo() > 0) shapes.insert(map.SelectionRecNo());
    }
    EXPECT_NE(QApplication::focusWidget(), image);
    EXPECT_EQ(map.SelectionRecNo(), -1);
    EXPECT_EQ(int(shapes.size()), steps - 1);
    EXPECT_EQ(int(shapes.size()),
              map.Shape(level == slDistrital ? TThematicMap::kDistrito : TThematicMap::kMunicipio)
                  ->RecordCount());
}

// What a screen reader is told: the tool buttons' names and hints, a cell's
// text with its heading and its row's level, the chart's values.
TEST_F(KeyboardAccess, TheAccessibilityTreeNamesAndDescribes) {
    TInfoTableForm* form = OpenGobernador();
    ASSERT_NE(form, nullptr);
    const auto& ui = form->Ui();
    // Every tool button of the window and of the main window: a name, and a
    // description where it has a hint.
    QList<QToolButton*> buttons = main->findChildren<QToolButton*>();
    int described = 0;
    for (QToolButton* b : buttons) {
        if (qobject_cast<QTabBar*>(b->parentWidget()) ||
            qobject_cast<QLineEdit*>(b->parentWidget()) ||
            b->objectName() == QLatin1String("qt_toolbar_ext_button"))
            continue;
        QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(b);
        ASSERT_NE(acc, nullptr);
        EXPECT_FALSE(acc->text(QAccessible::Name).trimmed().isEmpty()) << Named(b).toStdString();
        if (!b->toolTip().isEmpty()) {
            const QString description = acc->text(QAccessible::Description);
            EXPECT_FALSE(description.contains(u'<')) << description.toStdString();
            EXPECT_FALSE(description.isEmpty()) << Named(b).toStdString();
            ++described;
        }
    }
    EXPECT_GT(described, 20);
    struct {
        QToolButton* Button;
        const char* Name;
        const char* DescriptionStart;
    } const named[] = {
        {ui.btnPrint, "Imprimir", "Imprimir Imprime la tabla de resultados o el plano"},
        {ui.ToolButton4, "Exportar", "Exportar Exporta la información"},
        {ui.btnBarras, "Porcentajes", "Porcentajes En la tabla, alterna"},
        {ui.btnHistoria, "Historia", "Historia Muestra cómo votó"},
        {main->btnConfig, "Configuración", "Configuración"},
    };
    for (const auto& n : named) {
        QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(n.Button);
        EXPECT_EQ(acc->text(QAccessible::Name), QString::fromUtf8(n.Name));
        EXPECT_TRUE(
            acc->text(QAccessible::Description).startsWith(QString::fromUtf8(n.DescriptionStart)))
            << acc->text(QAccessible::Description).toStdString();
    }

    // A cell: its text, its column's heading and its row's level.
    TOvdaResultadosVirtualDrawTree& tree = *ui.ResDataTree;
    tree.expand(tree.model()->index(0, 0));
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&tree);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    QAccessibleTableInterface& cells = *table->tableInterface();
    int column = -1; // the first party's
    for (int c = 1; c < tree.model()->columnCount() && column < 0; ++c)
        if (!tree.model()->headerData(c, Qt::Horizontal).toString().trimmed().isEmpty()) column = c;
    ASSERT_GE(column, 1);
    const QModelIndex district = tree.model()->index(0, column, tree.model()->index(0, 0));
    QAccessibleInterface* cell = cells.cellAt(1, column); // row 0: the state
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), district.data().toString());
    const QString heading =
        tree.model()->headerData(column, Qt::Horizontal).toString().simplified();
    EXPECT_EQ(cell->text(QAccessible::Description),
              QStringLiteral("Columna %1, Distrito").arg(heading));
    QAccessibleTableCellInterface* asCell = cell->tableCellInterface();
    ASSERT_NE(asCell, nullptr);
    const QList<QAccessibleInterface*> headers = asCell->columnHeaderCells();
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(headers[0]->text(QAccessible::Name).simplified(), heading);
    QAccessibleInterface* level = cells.cellAt(1, 0);
    EXPECT_EQ(level->text(QAccessible::Name), tree.model()
                                                  ->index(0, 0, tree.model()->index(0, 0))
                                                  .data()
                                                  .toString()
                                                  .replace(u'\r', u' ')
                                                  .simplified());

    // The chart in words: its title and every bar's value.
    form->SetResultTabIndex(tbGrafico);
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(ui.chartHistoric);
    const QString words = chart->text(QAccessible::Description);
    EXPECT_EQ(chart->text(QAccessible::Name), QString::fromUtf8("Gráfica"));
    EXPECT_TRUE(words.startsWith(ui.chartHistoric->Chart().Options().Title.Text.simplified()))
        << words.toStdString();
    ASSERT_FALSE(ui.chartHistoric->Chart().Series().empty());
    for (const TChartPoint& p : ui.chartHistoric->Chart().Series()[0].Points)
        if (!std::isnan(p.Value)) {
            EXPECT_TRUE(words.contains(p.Label.simplified())) << p.Label.toStdString();
        }
    EXPECT_EQ(words, ui.chartHistoric->Chart().TextAlternative());
}
