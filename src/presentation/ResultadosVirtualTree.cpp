/*
 * The results window: a tree view over the document's model, with a header that paints its own
 * captions and fixes its height to the tallest one. The tree owns the document, and the model and
 * the cell delegate come from it. The header's resizes and moves are written back into the model.
 * The model's columnsChanged signal runs SyncColumns, which sets the header from the model again
 * and re-expands every flagged branch. FSyncing is set while this code resizes or moves sections
 * itself, so the header handlers skip those changes. Printing and workbook export go through the
 * document, and a preview lays the pages into a TPages widget shown in a maximized dialog.
 */
#include "presentation/ResultadosVirtualTree.h"

#include "presentation/OvdaImageList.h"
#include "presentation/Pages.h"
#include "presentation/ResultadosPrint.h"
#include "presentation/UiScale.h"
#include "storage/ScopeGuard.h"

#include <QDialog>
#include <QGuiApplication>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QVBoxLayout>

#include <algorithm>

// ---------------------------------------------------------------------------
// header

TOvdaResultadosHeader::TOvdaResultadosHeader(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent) {
    setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void TOvdaResultadosHeader::paintSection(QPainter* painter, const QRect& rect,
                                         int logicalIndex) const {
    // With an invalid rect or no model, nothing is drawn, not even the section background.
    if (!rect.isValid() || !model()) return;
    // The style's section without text: caption and emblem are placed here.
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    // Text and icon are cleared so the style draws only the background and the sort arrow, and
    // PaintResultadosHeading then draws the caption over it.
    opt.text.clear();
    opt.icon = QIcon();
    if (isSortIndicatorShown() && sortIndicatorSection() == logicalIndex)
        opt.sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder
                                ? QStyleOptionHeader::SortDown
                                : QStyleOptionHeader::SortUp;
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);

    auto* m = qobject_cast<const TOvdaResultadosModel*>(model());
    // A section past the model's columns, or a model of another type, keeps the bare styled
    // section.
    if (!m || logicalIndex >= m->ColumnCount()) return;
    // The save and restore keep the font and pen from reaching the next section the view paints.
    painter->save();
    painter->setFont(font());
    painter->setPen(palette().color(QPalette::ButtonText));
    PaintResultadosHeading(*painter, *m, logicalIndex, rect);
    painter->restore();
}

QSize TOvdaResultadosHeader::sectionSizeFromContents(int logicalIndex) const {
    QSize s = QHeaderView::sectionSizeFromContents(logicalIndex);
    // Every section gets the same height, computed from all the captions, so the header row stays
    // even.
    s.setHeight(HeadingHeight());
    return s;
}

// The height starts at 64 px and grows to the tallest wrapped caption plus any bottom glyph plus 6
// px. For example, 45 px of text with no glyph stays at 64, while 80 px of text gives 86.
int TOvdaResultadosHeader::HeadingHeight() const {
    constexpr int kDesigned = 64;
    auto* m = qobject_cast<const TOvdaResultadosModel*>(model());
    if (!m) return kDesigned;
    const QFontMetrics fm(font());
    int need = kDesigned;
    // The room PaintResultadosHeading gives each caption, at the column's widest.
    for (int i = 0; i < m->ColumnCount(); ++i) {
        const TResultadosColumn& c = m->Column(i);
        if (c.Caption.isEmpty()) continue;
        // The larger of the model's width and the shown section is used, less the column margin
        // and 2 px.
        int width = std::max(c.Width, sectionSize(i)) - c.Margin - 2;
        int glyph = 0;
        // A bottom glyph adds to the height. A side image instead takes half its size plus 3 px
        // from the text width.
        if (c.GlyphPos == gpBottom)
            glyph = TOvdaImageList::kSize;
        else if (c.ImageIndex >= 0)
            width -= TOvdaImageList::kSize / 2 + 3;
        // std::max keeps the rect valid when the margins eat the whole width, and the 10000 px
        // height lets wrapping run unclipped.
        const QRect text =
            fm.boundingRect(QRect(0, 0, std::max(1, width), 10000),
                            int(c.CaptionAlignment | Qt::AlignTop) | Qt::TextWordWrap, c.Caption);
        need = std::max(need, text.height() + glyph + 4 + 2);
    }
    return need;
}

// Equal minimum and maximum stop layouts from stretching the header, so this is called again after
// any font or column change.
void TOvdaResultadosHeader::FitHeight() {
    const int h = HeadingHeight();
    setMinimumHeight(h);
    setMaximumHeight(h);
}

// ---------------------------------------------------------------------------
// tree

TOvdaResultadosVirtualDrawTree::TOvdaResultadosVirtualDrawTree(QWidget* parent)
    : QTreeView(parent), FDocument(std::make_unique<TResultadosDocument>(this)),
      FModel(&FDocument->Model()), FDelegate(new TOvdaResultadosDelegate(FModel, this)) {
    // The custom header is installed before setModel so that it receives the model.
    setHeader(new TOvdaResultadosHeader(this));
    setModel(FModel);
    setItemDelegate(FDelegate);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIndentation(18);
    setFont(TResultadosDocument::CellFont());

    connect(FDelegate, &TOvdaResultadosDelegate::OnDrawNode, this,
            &TOvdaResultadosVirtualDrawTree::OnDrawNode);
    // The nodes' expanded flags follow the view, so RestoreExpanded and the printed rows
    // (collapsed branches are left out) match what is on screen.
    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex& i) { FModel->SetExpandedFlag(FModel->NodeOf(i), true); });
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex& i) { FModel->SetExpandedFlag(FModel->NodeOf(i), false); });
    connect(FModel, &TOvdaResultadosModel::columnsChanged, this,
            &TOvdaResultadosVirtualDrawTree::SyncColumns);
    // The model may clamp the width. When it keeps, say, 20 for a dragged 5, the section is
    // resized back to 20, with FSyncing blocking re-entry.
    connect(header(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (FSyncing || logical >= FModel->ColumnCount()) return;
        // Widths stay within the column's limits.
        FModel->SetColumnWidth(logical, size);
        const int kept = FModel->Column(logical).Width;
        if (kept != size) {
            FSyncing = true;
            header()->resizeSection(logical, kept);
            FSyncing = false;
        }
    });
    // Moving the level column back to visual 0 raises sectionMoved again, and FSyncing stops that
    // second pass.
    connect(header(), &QHeaderView::sectionMoved, this, [this](int, int, int) {
        // The level column is neither dragged nor passed.
        if (FSyncing || !FModel->HasLevelColumn() || header()->visualIndex(0) == 0) return;
        FSyncing = true;
        header()->moveSection(header()->visualIndex(0), 0);
        FSyncing = false;
    });
}

TOvdaResultadosVirtualDrawTree::~TOvdaResultadosVirtualDrawTree() = default;

void TOvdaResultadosVirtualDrawTree::SetResultadosDataSource(TOvdaResultadosServer* server) {
    FModel->SetResultadosDataSource(server);
    // A null server reaches the model but leaves the header as it was.
    if (!server) return;
    QHeaderView* h = header();
    h->setStretchLastSection(false);
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setSectionsMovable(true);
    h->setSectionsClickable(true);
    h->setHighlightSections(true);
    static_cast<TOvdaResultadosHeader*>(h)->FitHeight();
    h->setMinimumSectionSize(10);
    h->setVisible(true);
}

void TOvdaResultadosVirtualDrawTree::SetActive(bool v) {
    FModel->SetActive(v);
    if (FModel->Active() && FModel->ResultadosDataSource()) {
        TOvdaColumnasList* list = FModel->ResultadosDataSource()->ColumnasList();
        // Emblems are attached only when the list has no images, so a list's own images are kept.
        if (list && !list->Images()) list->SetImages(&TOvdaImageList::Emblems());
        // 8 points as designed, larger with the user's font.
        QFont hf = header()->font();
        // At a scale of 1.25, the header font is 10 points.
        hf.setPointSizeF(8 * UiFontScale());
        header()->setFont(hf);
        static_cast<TOvdaResultadosHeader*>(header())->FitHeight();
    }
}

void TOvdaResultadosVirtualDrawTree::SetDisplayKind(TDisplayKind v) {
    FModel->SetDisplayKind(v);
    viewport()->update();
}

void TOvdaResultadosVirtualDrawTree::SyncColumns() {
    FSyncing = true;
    QHeaderView* h = header();
    // A reset leaves the user's order behind: sections go back to the model's.
    for (int i = 0; i < FModel->ColumnCount(); ++i)
        if (h->visualIndex(i) != i) h->moveSection(h->visualIndex(i), i);
    for (int i = 0; i < FModel->ColumnCount(); ++i) {
        const TResultadosColumn& c = FModel->Column(i);
        h->resizeSection(i, c.Width);
        h->setSectionHidden(i, !c.Visible);
    }
    FSyncing = false;
    static_cast<TOvdaResultadosHeader*>(h)->FitHeight();
    h->viewport()->update();
    // A column reset can collapse rows, and the flags restore them.
    RestoreExpanded(nullptr);
}

// Only expanded nodes are descended into. Below a collapsed node, the flags stay but the view is
// not expanded.
void TOvdaResultadosVirtualDrawTree::RestoreExpanded(TResultadosNode* node) {
    if (!node) node = FModel->StateRootNode();
    if (!node || !node->Expanded()) return;
    QTreeView::setExpanded(FModel->IndexOf(node), true);
    for (int i = 0; i < node->Count(); ++i)
        RestoreExpanded(&node->Child(i));
}

void TOvdaResultadosVirtualDrawTree::SetExpanded(TResultadosNode* node, bool expanded) {
    if (!node) return;
    FDocument->SetExpanded(node, expanded);
    QTreeView::setExpanded(FModel->IndexOf(node), expanded);
}

void TOvdaResultadosVirtualDrawTree::ExpandAbove(int depth) {
    FDocument->ExpandAbove(depth);
    RestoreExpanded(nullptr);
}

// Updates stay off during the load, and TRestore puts back the earlier state even if LoadFullTree
// throws.
void TOvdaResultadosVirtualDrawTree::LoadFullTree() {
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    struct TRestore {
        QWidget* w;
        bool on;
        ~TRestore() { w->setUpdatesEnabled(on); }
    } restore{this, updates};
    FModel->LoadFullTree();
}

void TOvdaResultadosVirtualDrawTree::paintEvent(QPaintEvent* event) {
    // The cell painter is told a pass begins before the view draws any cell of it.
    FDelegate->CellPainter().BeginPass();
    QTreeView::paintEvent(event);
}

void TOvdaResultadosVirtualDrawTree::Print(bool preview) {
    TPrintInfo& info = FDocument->PrintInfo();
    // Without a preview, or when the caller has already set a layout, the document prints into
    // whatever the print info holds.
    if (!preview || info.PrintPreview()) {
        FDocument->Print();
        return;
    }
    TPages pages;
    info.SetPrintPreview(&pages.Layout());
    {
        // The layout is cleared on leaving the scope, so later prints never draw into this TPages
        // once it is gone.
        const auto forget = ScopeExit([&info] { info.SetPrintPreview(nullptr); });
        FDocument->Print();
    }
    QDialog window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&pages);
    window.setWindowState(Qt::WindowMaximized);
    window.exec();
    // pages lives on the stack and window is destroyed first. Without detaching, the dialog would
    // delete pages as its child.
    layout->removeWidget(&pages);
    pages.setParent(nullptr); // the preview outlives the window
}

void TOvdaResultadosVirtualDrawTree::ExportToXLS(const std::string& TemplateName,
                                                 const std::string& FileName,
                                                 const std::string& SheetName,
                                                 const std::string& Titulo,
                                                 const std::string& Subtitulo) {
    (void)TemplateName; // the workbook is written whole: no template, one sheet
    (void)SheetName;
    // The template and sheet names are dropped, and the application's display name heads the
    // sheet.
    FDocument->ExportToXLS(FileName, Titulo, Subtitulo,
                           QGuiApplication::applicationDisplayName().toStdString());
}
