/*
 * Paints each cell of the results tree view. The style draws the hover, selection and focus panel
 * and the check box, and the shared TResultadosCellPainter draws the content into the rectangle
 * left over, in colours from the option's palette. After each cell, OnDrawNode reports the cell
 * and the descriptor it shows. Size hints come from the column's stored width and a fixed row
 * height, not from the content.
 */
#include "presentation/ResultadosDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

TOvdaResultadosDelegate::TOvdaResultadosDelegate(TOvdaResultadosModel* model, QObject* parent)
    : QStyledItemDelegate(parent), FModel(model), FPainter(model) {}

void TOvdaResultadosDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    TResultadosNode* node = FModel->NodeOf(index);
    // An index without a node paints nothing, not even a selection panel.
    if (!node) return;
    // The style draws selection and focus; the content is ours. The option is
    // filled by hand: asking the model for the display text would compute
    // every value twice.
    QStyleOptionViewItem opt = option;
    opt.index = index;
    if (index.column() == 0 && FModel->IsCheckable(node)) {
        opt.features |= QStyleOptionViewItem::HasCheckIndicator;
        opt.checkState = node->CheckState();
    }
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Plain cells skip the panel so that the view's own background shows through.
    if (opt.state & (QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver))
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    QRect content = option.rect;
    if (index.column() == 0) {
        int left = option.rect.left() + 2;
        if (opt.features & QStyleOptionViewItem::HasCheckIndicator) {
            QStyleOptionViewItem check = opt;
            // The style places the check box; the content then starts after it.
            check.rect = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
            // Focus is shown by the panel, so the indicator is drawn without it.
            check.state = check.state & ~QStyle::State_HasFocus;
            switch (opt.checkState) {
            case Qt::Unchecked:
                check.state |= QStyle::State_Off;
                break;
            case Qt::PartiallyChecked:
                check.state |= QStyle::State_NoChange;
                break;
            case Qt::Checked:
                check.state |= QStyle::State_On;
                break;
            }
            style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);
            left = check.rect.right() + 1;
        }
        // Content starts 4 pixels after the check box or after the 2-pixel inset.
        content.setLeft(left + 4);
    } else if (index.column() < FModel->ColumnCount()) {
        // The content starts after the column's margin; the cell keeps its right edge.
        content.setLeft(option.rect.left() + FModel->Column(index.column()).Margin);
    }
    // A cell's text never runs into its neighbours.
    FPainter.SetFont(option.font);
    FPainter.SetTextColor((option.state & QStyle::State_Selected)
                              ? option.palette.color(QPalette::HighlightedText)
                              : option.palette.color(QPalette::Text));
    FPainter.SetBackground((option.state & QStyle::State_Selected)
                               ? option.palette.color(QPalette::Highlight)
                               : option.palette.color(QPalette::Base));
    const TOvdaColumnasItem* d =
        FPainter.Paint(*painter, node, index.column(), content, option.rect);
    emit OnDrawNode({painter, node, index.column(), option.rect, content}, d);
}

QSize TOvdaResultadosDelegate::sizeHint(const QStyleOptionViewItem&,
                                        const QModelIndex& index) const {
    const int c = index.column();
    // A column out of range gets a nominal width of 10.
    const int w = c >= 0 && c < FModel->ColumnCount() ? FModel->Column(c).Width : 10;
    return QSize(w, FRowHeight);
}
