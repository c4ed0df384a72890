// A tool bar of text buttons built from a table: each row names an action,
// the button's caption, its hint (the small HTML of the tool tips), its
// object name and, if it has one, its shortcut. A button runs its action and
// mirrors it (enabled, checked), so a window's bars read as their tables.
// The hint names the shortcut and is the button's description for screen
// readers.
#pragma once

#include <QToolBar>

#include <initializer_list>

class QAction;
class QToolButton;

class TActionToolBar : public QToolBar {
    Q_OBJECT
public:
    struct TRow {
        QToolButton** Button; // where the window keeps the button (nullptr: nowhere)
        QAction* Action;      // nullptr: a button that only shows its menu
        const char* Caption;
        const char* Hint;
        const char* Name;
        // Keys in QKeySequence's portable form ("Ctrl+P"); the shortcut works
        // wherever the bar's parent shows.
        const char* Shortcut = nullptr;
    };

    TActionToolBar(const char* name, QWidget* parent);
    // Adds the rows' buttons at the end, in order.
    void AddButtons(std::initializer_list<TRow> rows);
    // The action a button of such a bar runs (nullptr: none, or another button).
    static QAction* ActionOf(const QToolButton* button);
};
