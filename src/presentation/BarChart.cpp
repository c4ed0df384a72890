#include "presentation/BarChart.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

TBarChart::TBarChart(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Reached with Tab, so that a screen reader reads the values.
    setFocusPolicy(Qt::TabFocus);
}

void TBarChart::Refresh() {
    const QString words = FChart.TextAlternative();
    if (words != accessibleDescription()) setAccessibleDescription(words);
    update();
}

void TBarChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    FChart.Draw(painter, QRectF(rect()));
    if (hasFocus() && FKeyboardFocus) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -1.5, -1.5));
    }
}

void TBarChart::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Framed only for the keys: a chart shown as a window of its own gets
    // the focus too, and must look as its exported picture does.
    FKeyboardFocus = event->reason() == Qt::TabFocusReason ||
                     event->reason() == Qt::BacktabFocusReason ||
                     event->reason() == Qt::ShortcutFocusReason;
    update();
}

void TBarChart::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

bool TBarChart::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = FChart.HintText(FChart.HitTest(QRectF(rect()), help->pos()));
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), text, this);
    }
    return true;
}
