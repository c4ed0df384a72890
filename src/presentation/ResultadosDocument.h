// The results table without a window: the model over a results server, its
// print settings and which branches are open. The printout, the workbook and
// a picture of the rows come from here and need no widget; the tree view
// (ResultadosVirtualTree.h) shows the same document on the screen.
#pragma once

#include "presentation/ResultadosModel.h"
#include "presentation/ResultadosPrint.h"

#include <QFont>
#include <QImage>
#include <QSize>

#include <memory>
#include <string>

class TResultadosDocument {
public:
    // The model is the document's own, or modelParent's when one is given
    // (a view that must outlive its model's last use).
    explicit TResultadosDocument(QObject* modelParent = nullptr);
    ~TResultadosDocument();
    TResultadosDocument(const TResultadosDocument&) = delete;
    TResultadosDocument& operator=(const TResultadosDocument&) = delete;

    TOvdaResultadosModel& Model() const { return *FModel; }
    TPrintInfo& PrintInfo() { return FPrintInfo; }

    // Opens (building its children first) or closes a branch.
    void SetExpanded(TResultadosNode* node, bool expanded);
    // Every built node above depth open (depth 1: the root open).
    void ExpandAbove(int depth);

    // Lays the shown rows out on pages (see TPrintInfo::PrintPreview).
    void Print();
    // The shown rows as a workbook, headed by appTitle.
    void ExportToXLS(const std::string& FileName, const std::string& Titulo,
                     const std::string& Subtitulo, const std::string& AppTitle);
    // The headings and the shown rows from the top, as the table shows them
    // at that size, cells in font's family.
    QImage Picture(const QSize& size, const QFont& font) const;

    // The table's measures on the screen.
    static constexpr int kHeadingHeight = 64, kRowHeight = 18, kIndentation = 18;
    // The font of its cells on the screen.
    static QFont CellFont();

private:
    std::unique_ptr<TOvdaResultadosModel> FOwnModel;
    TOvdaResultadosModel* FModel;
    TPrintInfo FPrintInfo;
};
