/*
 * Turns the small HTML of tool tips into one plain line for screen readers, and adds a shortcut's
 * keys in the platform's own naming under a hint. DescribeControls gives that plain text as the
 * description of every control under a widget whose description is still empty.
 */
#include "app/Accessibility.h"

#include <QAbstractButton>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QWidget>

QString PlainHint(const QString& html) {
    if (!Qt::mightBeRichText(html)) return html.simplified();
    return QTextDocumentFragment::fromHtml(html).toPlainText().simplified();
}

QString HintWithShortcut(const QString& html, const QKeySequence& keys) {
    if (keys.isEmpty()) return html;
    // Escaped because the key names go into HTML next to the hint.
    const QString named = keys.toString(QKeySequence::NativeText).toHtmlEscaped();
    if (html.isEmpty()) return named;
    return html + QStringLiteral("<br>\r\n<i>%1</i>").arg(named);
}

void DescribeControls(QWidget* root) {
    QList<QWidget*> controls = root->findChildren<QWidget*>();
    controls.prepend(root);
    for (QWidget* w : controls)
        if (w->accessibleDescription().isEmpty() && !w->toolTip().isEmpty())
            w->setAccessibleDescription(PlainHint(w->toolTip()));
}
