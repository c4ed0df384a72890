/*
 * Holds the results model without a view and produces output from it: expanding branches,
 * printing, workbook export and a rendered picture of the table. Picture lays out the visible
 * columns from left to right and paints their headings with PaintResultadosHeading. It then walks
 * the shown nodes row by row with a TResultadosCellPainter of its own, so no view's painter or
 * caches are touched.
 */
#include "presentation/ResultadosDocument.h"

#include "presentation/ResultadosCellPainter.h"

#include <QPainter>

#include <functional>
#include <vector>

// With modelParent, the Qt parent owns the model and FOwnModel stays empty; without it, the
// document owns the model. FOwnModel is declared first, so it is built before FModel reads it.
TResultadosDocument::TResultadosDocument(QObject* modelParent)
    : FOwnModel(modelParent ? nullptr : std::make_unique<TOvdaResultadosModel>()),
      FModel(modelParent ? new TOvdaResultadosModel(modelParent) : FOwnModel.get()) {}

TResultadosDocument::~TResultadosDocument() = default;

void TResultadosDocument::SetExpanded(TResultadosNode* node, bool expanded) {
    if (!node) return;
    // Children are built before the flag is set, so an opened branch has rows to show.
    if (expanded) FModel->InitDataNode(node);
    FModel->SetExpandedFlag(node, expanded);
}

void TResultadosDocument::ExpandAbove(int depth) {
    // Nodes at depth or below are left as they are: with depth 2, the root (depth 0) and its
    // children (depth 1) are opened, and each opened node builds the children the walk then
    // visits.
    const std::function<void(TResultadosNode*)> walk = [&](TResultadosNode* n) {
        if (!n || n->Depth >= depth) return;
        SetExpanded(n, true);
        for (int i = 0; i < n->Count(); ++i)
            walk(&n->Child(i));
    };
    walk(FModel->StateRootNode());
}

void TResultadosDocument::Print() {
    PrintResultados(*FModel, FPrintInfo);
}

void TResultadosDocument::ExportToXLS(const std::string& FileName, const std::string& Titulo,
                                      const std::string& Subtitulo, const std::string& AppTitle) {
    // The template name and the empty argument are fixed here.
    ExportResultadosToXLS(*FModel, "Template.xls", FileName, "", Titulo, Subtitulo, AppTitle);
}

QFont TResultadosDocument::CellFont() {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(11);
    return f;
}

QImage TResultadosDocument::Picture(const QSize& size, const QFont& font) const {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    std::vector<std::pair<int, QRect>> columns; // table column, cell left and width
    // Hidden columns take no room; layout stops once x reaches the picture's width, though the
    // last column may extend past the edge.
    for (int c = 0, x = 0; c < FModel->ColumnCount() && x < size.width(); ++c) {
        const TResultadosColumn& col = FModel->Column(c);
        if (!col.Visible) continue;
        columns.emplace_back(c, QRect(x, 0, col.Width, kRowHeight));
        x += col.Width;
    }

    // Headings on a light panel, a line under them.
    p.fillRect(QRect(0, 0, size.width(), kHeadingHeight), QColor(0xF0, 0xF0, 0xF0));
    QFont heading = font;
    heading.setPointSize(8);
    for (const auto& [c, cell] : columns) {
        const QRect r(cell.left(), 0, cell.width(), kHeadingHeight);
        p.save();
        p.setFont(heading);
        p.setPen(Qt::black);
        PaintResultadosHeading(p, *FModel, c, r);
        p.restore();
        p.setPen(QColor(0xC8, 0xC8, 0xC8));
        // A light separator on each column's right edge.
        p.drawLine(r.right(), 0, r.right(), kHeadingHeight - 1);
    }
    p.setPen(QColor(0xA0, 0xA0, 0xA0));
    p.drawLine(0, kHeadingHeight - 1, size.width(), kHeadingHeight - 1);

    TResultadosCellPainter cells(FModel);
    cells.SetFont(font);
    // A fresh pass, so no sums or winner are carried over from elsewhere.
    cells.BeginPass();
    int y = kHeadingHeight;
    ForEachShownNode(*FModel, [&](TResultadosNode& node) {
        // Rows past the bottom are skipped; the callback cannot stop the walk itself.
        if (y >= size.height()) return;
        for (const auto& [c, cell] : columns) {
            const QRect r(cell.left(), y, cell.width(), kRowHeight);
            QRect content = r;
            // The level column indents each level, as the tree does.
            if (c == 0 && FModel->HasLevelColumn())
                content.setLeft(r.left() + kIndentation * (node.Depth + 1) + 6);
            else
                content.setLeft(r.left() + FModel->Column(c).Margin);
            p.save();
            // r as Bounds keeps each cell's text inside its cell.
            cells.Paint(p, &node, c, content, r);
            p.restore();
        }
        y += kRowHeight;
    });
    p.end();
    return image;
}
