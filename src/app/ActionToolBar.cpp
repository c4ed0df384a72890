#include "app/ActionToolBar.h"

#include <QAction>
#include <QToolButton>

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
        b->setToolTip(QString::fromUtf8(row.Hint));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setAutoRaise(true);
        if (QAction* action = row.Action) {
            b->setCheckable(action->isCheckable());
            connect(b, &QToolButton::clicked, action, [action] {
                if (action->isEnabled()) action->trigger();
            });
            const auto sync = [b, action] {
                b->setEnabled(action->isEnabled());
                b->setChecked(action->isChecked());
            };
            connect(action, &QAction::changed, b, sync);
            sync();
        }
        addWidget(b);
        if (row.Button) *row.Button = b;
    }
}
