// The results table as an item model: a tree that follows the results
// server's grouping levels (state, districts, municipalities, sections,
// polling stations), built lazily, whose nodes hold one record number each
// and never copy a value. Columns, check states, node flags and which nodes
// are expanded live here too, so that printing, export and the map work
// without a visible window.
#pragma once

#include "results/ResultadosServer.h"

#include <QAbstractItemModel>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TDisplayKind { dkNumeric, dkGraphic };

// Flags a user of the tree keeps per node (the map marks the nodes it linked).
enum TNodeFlag : uint16_t { nfMapLinked = 1 << 0, nfUser1 = 1 << 1, nfUser2 = 1 << 2 };

// Where the emblem goes relative to the header caption.
enum TGlyphPos { gpLeft, gpRight, gpBottom };

// One node: the record number (1-based, "MainIndex" order) of the first row
// of its group. Children are built at once and never moved, so node
// addresses are stable until the tree is emptied.
struct TResultadosNode {
    TResultadosNode* Parent = nullptr;
    std::unique_ptr<TResultadosNode[]> Children;
    int32_t RecNo = 0;
    int32_t ChildCount = -1; // -1: children not built yet
    int32_t Row = 0;         // position under the parent
    uint16_t Flags = 0;      // TNodeFlag bits
    uint8_t Depth = 0;       // the grouping level
    uint8_t State = 0;       // Qt::CheckState, plus kExpandedBit
    static constexpr uint8_t kCheckMask = 0x03;
    static constexpr uint8_t kExpandedBit = 0x04;

    bool ChildrenBuilt() const { return ChildCount >= 0; }
    int Count() const { return ChildCount > 0 ? ChildCount : 0; }
    TResultadosNode& Child(int i) const { return Children[static_cast<size_t>(i)]; }
    bool Expanded() const { return (State & kExpandedBit) != 0; }
    Qt::CheckState CheckState() const { return static_cast<Qt::CheckState>(State & kCheckMask); }
};

// A column of the table: the level column (no descriptor) or one value column.
struct TResultadosColumn {
    TOvdaColumnasItem* Descriptor = nullptr; // not owned; nullptr for the level column
    QString Caption;
    QString Hint;
    int ImageIndex = -1;
    int Width = 80;
    int MinWidth = 64;
    int MaxWidth = 80;
    int Margin = 4;
    bool Visible = true;
    bool Draggable = true;
    bool Clickable = true;
    Qt::Alignment Alignment = Qt::AlignRight;
    Qt::Alignment CaptionAlignment = Qt::AlignRight;
    TGlyphPos GlyphPos = gpRight;
};

class TOvdaResultadosModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // Roles beyond Qt's: the node pointer, the column's descriptor.
    enum { NodeRole = Qt::UserRole + 1, DescriptorRole };

    explicit TOvdaResultadosModel(QObject* parent = nullptr);
    ~TOvdaResultadosModel() override;

    TOvdaResultadosServer* ResultadosDataSource() const { return FServer; }
    // Not owned; the owner keeps the server alive while the model uses it.
    void SetResultadosDataSource(TOvdaResultadosServer* server);

    bool Active() const { return FActive; }
    // Builds root, first level and columns from an open server; anything else empties.
    void SetActive(bool v);
    TDisplayKind DisplayKind() const { return FDisplayKind; }
    void SetDisplayKind(TDisplayKind v);
    const std::string& FieldOrder() const { return FFieldOrder; }
    void SetFieldOrder(const std::string& t);
    const QString& RootDisplayLabel() const { return FRootDisplayLabel; }
    void SetRootDisplayLabel(const QString& v);
    // Check boxes on the levels from the state down to the section.
    bool CheckSupport() const { return FCheckSupport; }
    void SetCheckSupport(bool v);

    TResultadosNode* StateRootNode() const {
        return FRoot.ChildCount > 0 ? &FRoot.Child(0) : nullptr;
    }
    bool InitDataNode(TResultadosNode* node);
    void LoadAllChildren(TResultadosNode* node);
    void LoadFullTree();
    void JumpToSourceRecord(const TResultadosNode* node) const;
    TSourceLevel GetNodeSourceLevel(const TResultadosNode* node) const;
    int GroupingCount() const { return FServer ? FServer->GroupingColumnsCount() : 0; }

    // Nodes and indexes.
    TResultadosNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const TResultadosNode* node, int column = 0) const;
    // A node is shown when every ancestor is expanded.
    static bool IsShown(const TResultadosNode* node);
    void SetExpandedFlag(TResultadosNode* node, bool expanded);

    // Checks: setting a node sets its built checkable descendants and brings
    // its ancestors to the state of their children.
    bool IsCheckable(const TResultadosNode* node) const;
    void SetCheckState(TResultadosNode* node, Qt::CheckState state);
    uint16_t NodeFlags(const TResultadosNode* node) const { return node ? node->Flags : 0; }
    void SetNodeFlags(TResultadosNode* node, uint16_t flags);

    // Columns in table order.
    int ColumnCount() const { return static_cast<int>(FColumns.size()); }
    const TResultadosColumn& Column(int i) const { return FColumns.at(static_cast<size_t>(i)); }
    TResultadosColumn& Column(int i) { return FColumns.at(static_cast<size_t>(i)); }
    bool HasLevelColumn() const { return !FColumns.empty() && !FColumns[0].Descriptor; }
    void SetColumnWidth(int column, int width);
    void SetColumnVisible(int column, bool visible);

    // Texts as the table shows them.
    QString LevelText(const TResultadosNode* node) const;
    // The absolute value of a column at a depth; NaN beyond the grouping columns.
    double AbsoluteValue(const TOvdaColumnasItem& col, int depth) const;
    // The same for the model's column (not the level column), read through
    // that column's aggregates, looked up once: the table reads one per cell.
    double AbsoluteValue(int column, int depth) const;
    // The number as shown ("-" for NaN, else grouped digits without decimals).
    static QString NumberText(double v);
    // r x 100 with two decimals and a per cent sign; "n/d" for NaN or infinite.
    static QString ShareText(double r);
    // The winner for the current row's group at depth, or nullptr when no column contends.
    TOvdaColumnasItem* Winner(int depth) const;

    // QAbstractItemModel.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // Columns were rebuilt or reordered: views re-read them.
    void columnsChanged();

private:
    TOvdaResultadosServer* FServer = nullptr;
    bool FActive = false;
    TDisplayKind FDisplayKind = dkNumeric;
    std::string FFieldOrder;
    QString FRootDisplayLabel;
    bool FCheckSupport = false;
    bool FResetting = false; // inside a reset or a branch load: no row signals
    // The invisible top: its only child is the state root.
    mutable TResultadosNode FRoot;
    std::vector<TResultadosColumn> FColumns;
    // The columns' values in table order (the level column has none).
    mutable TOvdaColumnReader FValues;
    void BindColumnValues();

    // Grouping keys by level in record order, read as a load first needs them.
    using TKeyColumns = std::vector<std::vector<int64_t>>;
    bool BuildChildren(TResultadosNode* node, TKeyColumns* keys);
    void LoadBranch(TResultadosNode* node, TKeyColumns& keys);

    void Clear();
    void BuildColumns();
    void MoveColumn(int from, int to);
    void ApplyCaptions();
    void SetChildrenState(TResultadosNode* node, Qt::CheckState state);
    void UpdateParents(TResultadosNode* node);
    void NotifyCheck(TResultadosNode* node);
};
