// The results table's delegate: the cell painter (ResultadosCellPainter.h)
// put into a tree view, with the style's selection, focus and check boxes.
#pragma once

#include "presentation/ResultadosCellPainter.h"
#include "presentation/ResultadosModel.h"

#include <QStyledItemDelegate>

class TOvdaResultadosDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TOvdaResultadosDelegate(TOvdaResultadosModel* model, QObject* parent = nullptr);

    TResultadosCellPainter& CellPainter() { return FPainter; }
    void SetRowHeight(int h) { FRowHeight = h; }
    int RowHeight() const { return FRowHeight; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    // Each cell once painted, with its column's descriptor (null for the name column).
    void OnDrawNode(const TVTPaintInfo& info, const TOvdaColumnasItem* col) const;

private:
    TOvdaResultadosModel* FModel;
    mutable TResultadosCellPainter FPainter;
    int FRowHeight = 18;
};
