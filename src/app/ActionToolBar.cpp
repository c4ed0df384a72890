/*
 * Builds text-only tool buttons from table rows. A click triggers the row's action, but only while
 * the action is enabled. The action's changed signal copies its enabled and checked state back to
 * the button. Each button keeps its action in a dynamic property, which ActionOf reads back.
 */
#include "app/ActionToolBar.h"

#include "app/Accessibility.h"

#include <QAction>
#include <QToolButton>

namespace {

const char* const kActionProperty = "velamarAction";

} // namespace

TActionToolBar::TActionToolBar(const char* name, QWidget* parent) : QToolBar(parent) {
    setObjectName(QString::fromLatin1(name));
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setMovable(false);
    setFloatable(false);
}

void TActionToolBar::AddButtons(std::initializer_list<TRow> rows) {
    for (const TRow& row : rows) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(row.Name));
        b->setText(QString::fromUtf8(row.Caption));
        // Keys count only when a row has an action to carry them. A row with keys but no action
        // gets an empty sequence, so its hint names no shortcut.
        const QKeySequence keys = row.Shortcut && row.Action
                                      ? QKeySequence(QString::fromLatin1(row.Shortcut))
                                      : QKeySequence();
        b->setToolTip(HintWithShortcut(QString::fromUtf8(row.Hint), keys));
        // The caption without its padding and mnemonic mark, the hint as prose.
        b->setAccessibleName(QString::fromUtf8(row.Caption).remove(u'&').trimmed());
        b->setAccessibleDescription(PlainHint(QString::fromUtf8(row.Hint)));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setAutoRaise(true);
        if (QAction* action = row.Action) {
            // Stored so that ActionOf can find the action from the button alone; buttons made
            // elsewhere have no such property and give nullptr.
            b->setProperty(kActionProperty, QVariant::fromValue(action));
            if (!keys.isEmpty()) {
                action->setShortcut(keys);
                // Not on the button: a tool button with actions grows a menu.
                if (QWidget* host = parentWidget()) host->addAction(action);
            }
            b->setCheckable(action->isCheckable());
            connect(b, &QToolButton::clicked, action, [action] {
                if (action->isEnabled()) action->trigger();
            });
            const auto sync = [b, action] {
                b->setEnabled(action->isEnabled());
                b->setChecked(action->isChecked());
            };
            connect(action, &QAction::changed, b, sync);
            // Run once now, so the button starts in the action's present state rather than waiting
            // for the action's first change.
            sync();
        }
        addWidget(b);
        // The button is handed back only after it is in the bar; a row whose Button is nullptr
        // keeps no pointer to it.
        if (row.Button) *row.Button = b;
    }
}

QAction* TActionToolBar::ActionOf(const QToolButton* button) {
    return button ? button->property(kActionProperty).value<QAction*>() : nullptr;
}
