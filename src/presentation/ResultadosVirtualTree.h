// TOvdaResultadosVirtualDrawTree: one election's results as a grouped,
// expandable table (state, districts, municipalities, sections, polling
// stations) over a results server. The model builds nodes as they are
// needed, the delegate paints every cell from the server, the header shows
// the parties' emblems. Printing and export are the document's
// (ResultadosDocument.h), which the command-line tool uses without a view.
#pragma once

#include "presentation/ResultadosDelegate.h"
#include "presentation/ResultadosDocument.h"
#include "presentation/ResultadosModel.h"

#include <QHeaderView>
#include <QTreeView>

#include <memory>
#include <string>

// The header: emblem and wrapped caption per column, placed as the column says.
class TOvdaResultadosHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TOvdaResultadosHeader(QWidget* parent = nullptr);

    // The height the headings need in the header's font: 64 pixels as
    // designed, more when a larger font wraps a caption over more lines.
    int HeadingHeight() const;
    // Fixes the header's height to HeadingHeight.
    void FitHeight();

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;
};

class TOvdaResultadosVirtualDrawTree : public QTreeView {
    Q_OBJECT
public:
    explicit TOvdaResultadosVirtualDrawTree(QWidget* parent = nullptr);
    ~TOvdaResultadosVirtualDrawTree() override;

    TOvdaResultadosModel& Model() const { return *FModel; }

    bool Active() const { return FModel->Active(); }
    void SetActive(bool v);
    TDisplayKind DisplayKind() const { return FModel->DisplayKind(); }
    void SetDisplayKind(TDisplayKind v);
    const std::string& FieldOrder() const { return FModel->FieldOrder(); }
    // Raises when a name matches no descriptor; columns moved before it stay moved.
    void SetFieldOrder(const std::string& t) { FModel->SetFieldOrder(t); }
    TPrintInfo& PrintInfo() const { return FDocument->PrintInfo(); }
    TResultadosDocument& Document() const { return *FDocument; }
    TOvdaResultadosServer* ResultadosDataSource() const { return FModel->ResultadosDataSource(); }
    // Not owned. Giving a server also sets the header up.
    void SetResultadosDataSource(TOvdaResultadosServer* server);
    const QString& RootDisplayLabel() const { return FModel->RootDisplayLabel(); }
    void SetRootDisplayLabel(const QString& v) { FModel->SetRootDisplayLabel(v); }
    TResultadosNode* StateRootNode() const { return FModel->StateRootNode(); }
    bool CheckSupport() const { return FModel->CheckSupport(); }
    void SetCheckSupport(bool v) { FModel->SetCheckSupport(v); }

    bool InitDataNode(TResultadosNode* node) { return FModel->InitDataNode(node); }
    void LoadAllChildren(TResultadosNode* node) { FModel->LoadAllChildren(node); }
    // Every level at once, with the busy cursor and without repainting meanwhile.
    void LoadFullTree();
    void JumpToSourceRecord(const TResultadosNode* node) const { FModel->JumpToSourceRecord(node); }
    TSourceLevel GetNodeSourceLevel(const TResultadosNode* node) const {
        return FModel->GetNodeSourceLevel(node);
    }
    void SetExpanded(TResultadosNode* node, bool expanded);
    // Expands every built node above depth (depth 1: the root open).
    void ExpandAbove(int depth);

    // Printing and export (see ResultadosPrint.h). A preview without a page
    // layout of the print settings' shows the pages in a window of its own.
    void Print(bool preview);
    void ExportToXLS(const std::string& TemplateName, const std::string& FileName,
                     const std::string& SheetName, const std::string& Titulo,
                     const std::string& Subtitulo);

    TOvdaResultadosDelegate& Delegate() const { return *FDelegate; }

signals:
    // Each cell once painted, as the delegate paints it.
    void OnDrawNode(const TVTPaintInfo& info, const TOvdaColumnasItem* col);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<TResultadosDocument> FDocument; // its model is this view's child
    TOvdaResultadosModel* FModel;
    TOvdaResultadosDelegate* FDelegate;
    bool FSyncing = false;

    void SyncColumns();
    void RestoreExpanded(TResultadosNode* node);
};
