/*
 * Presents a results server as a Qt item model built lazily as a tree. A hidden FRoot holds one
 * visible root node, and each node's children are found by scanning records from the node's record
 * number until its grouping keys change. Nodes live in arrays owned by their parent; each keeps
 * its record number, row and depth, and packs its check and expanded state into one byte. Columns
 * are rebuilt from the server's active columns on activation and reordered by SetFieldOrder;
 * BindColumnValues follows each change so the value table matches them. Values and texts are read
 * by moving the server's cursor.
 */
#include "presentation/ResultadosModel.h"

#include "presentation/OvdaImageList.h"
#include "presentation/WaitCursor.h"
#include "storage/ScopeGuard.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

namespace {

const char* const SLevelCaption = "Niveles de agregación";
const char* const SSuma = "Suma";
const char* const SNoValue = "-";
const char* const SNoShare = "n/d";

// Server strings are UTF-8; passing the length avoids scanning for a terminator.
QString Q(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

TOvdaResultadosModel::TOvdaResultadosModel(QObject* parent) : QAbstractItemModel(parent) {}

TOvdaResultadosModel::~TOvdaResultadosModel() = default;

void TOvdaResultadosModel::SetResultadosDataSource(TOvdaResultadosServer* server) {
    // Setting the same server again keeps the tree.
    if (server == FServer) return;
    beginResetModel();
    FServer = server;
    FActive = false;
    // The new server leaves the model inactive and empty; SetActive(true) builds the tree.
    Clear();
    FColumns.clear();
    BindColumnValues();
    endResetModel();
    emit columnsChanged();
}

void TOvdaResultadosModel::Clear() {
    FRoot.Children.reset();
    // -1 marks children not yet built, as distinct from built and empty.
    FRoot.ChildCount = -1;
}

// ---------------------------------------------------------------------------
// activation and columns

void TOvdaResultadosModel::SetActive(bool v) {
    beginResetModel();
    Clear();
    FColumns.clear();
    BindColumnValues();
    FActive = v;
    if (v && FServer && FServer->Active()) {
        // A failure part-way keeps what was built; the tree stays active.
        try {
            FServer->First();
            // FRoot gets exactly one child, the visible root, placed at the server's first record
            // and ticked.
            FRoot.Children = std::make_unique<TResultadosNode[]>(1);
            FRoot.ChildCount = 1;
            TResultadosNode& root = FRoot.Child(0);
            root.Parent = &FRoot;
            root.RecNo = FServer->RecNo();
            root.State = Qt::Checked;
            // FResetting stops BuildChildren from announcing inserted rows while a reset is
            // already in progress.
            FResetting = true;
            InitDataNode(&root);
            FResetting = false;
            BuildColumns();
        } catch (const std::exception&) {
            FResetting = false;
        }
    }
    endResetModel();
    emit columnsChanged();
}

void TOvdaResultadosModel::BuildColumns() {
    // A level column, with no descriptor, is added only when the server groups.
    if (GroupingCount() > 0) {
        TResultadosColumn level;
        level.Caption = QString::fromUtf8(SLevelCaption);
        level.Margin = 10;
        level.MinWidth = level.Width = 240;
        level.MaxWidth = 10000;
        level.Clickable = level.Draggable = false;
        level.Alignment = level.CaptionAlignment = Qt::AlignLeft;
        FColumns.push_back(level);
    }
    FFieldOrder.clear();
    for (int i = 0; i < FServer->ActiveColumnsCount(); ++i) {
        TOvdaColumnasItem* d = FServer->ActiveColumns(i);
        // Aggregate descriptors get no column.
        if (d->EsAgregado()) continue;
        TResultadosColumn c;
        c.Descriptor = d;
        c.Hint = " " + Q(d->Encabezado()) + " ";
        c.ImageIndex = d->ImageIndex();
        c.Visible = d->TreeOpts().Contains(coVisible);
        // The descriptor's width is kept between the column's default minimum and maximum.
        c.Width = std::clamp(d->Width(), c.MinWidth, c.MaxWidth);
        if (d->EsPadron()) {
            c.Caption = Q(d->Encabezado());
            c.ImageIndex = -1;
        } else if (d->EsGrupo()) {
            c.Caption = QString::fromUtf8(SSuma);
            c.Alignment = c.CaptionAlignment = Qt::AlignHCenter;
            c.GlyphPos = gpBottom;
            if (auto* g = dynamic_cast<TOvdaColumnasItemGroup*>(d); g && g->GroupSource())
                c.ImageIndex = g->GroupSource()->ImageIndex();
        } else if (d->EsSumatoria() || d->Tipo() == tcNumerico) {
            c.Caption = Q(d->Encabezado());
            c.GlyphPos = gpLeft;
        }
        FColumns.push_back(c);
        // The field order is a comma list of value column field names, such as "A,B,C" once the
        // trailing comma is dropped.
        FFieldOrder += d->FieldName() + ",";
    }
    if (!FFieldOrder.empty()) FFieldOrder.pop_back();
    BindColumnValues();
}

void TOvdaResultadosModel::SetFieldOrder(const std::string& t) {
    FFieldOrder = t;
    if (!FServer) return;
    const std::vector<std::string> names = CommaTextToList(t);
    // Columns already moved stay moved when a later name fails.
    beginResetModel();
    // TEnd ends the reset and signals even when an unknown name throws part-way.
    struct TEnd {
        TOvdaResultadosModel* m;
        ~TEnd() {
            m->endResetModel();
            emit m->columnsChanged();
        }
    } end{this};
    const int first = HasLevelColumn() ? 1 : 0;
    // Names are applied last to first, each moved to the first value column, so the first name
    // ends up leftmost: "B,A" moves A, then B in front of it.
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        TOvdaColumnasItem* d = FServer->ColumnasList()
                                   ? FServer->ColumnasList()->GetOvdaColumnasByFieldName(*name)
                                   : nullptr;
        if (!d)
            throw Exception("La columna del descriptor \"" + *name +
                            "\" especificada dentro del FieldOrder no existe");
        const auto it = std::find_if(FColumns.begin(), FColumns.end(),
                                     [&](const TResultadosColumn& c) { return c.Descriptor == d; });
        if (it != FColumns.end()) MoveColumn(static_cast<int>(it - FColumns.begin()), first);
    }
}

void TOvdaResultadosModel::MoveColumn(int from, int to) {
    if (from == to) return;
    // One column moves: with A B C D, from 3 to 1 gives A D B C, and from 1 to 3 gives A C D B.
    const auto f = FColumns.begin() + from, t = FColumns.begin() + to;
    if (from > to)
        std::rotate(t, f, f + 1);
    else
        std::rotate(f, f + 1, t + 1);
    // Column positions changed, so the value table is bound again.
    BindColumnValues();
}

void TOvdaResultadosModel::SetDisplayKind(TDisplayKind v) {
    if (v == FDisplayKind) return;
    FDisplayKind = v;
    ApplyCaptions();
    // Only captions change: the views keep the columns where the user put them.
    if (ColumnCount() > 0) emit headerDataChanged(Qt::Horizontal, 0, ColumnCount() - 1);
}

void TOvdaResultadosModel::ApplyCaptions() {
    for (TResultadosColumn& c : FColumns) {
        if (!c.Descriptor) continue;
        const std::string enc = c.Descriptor->Encabezado(), pct = c.Descriptor->PctEncabezado();
        // Columns whose two headings match keep the caption BuildColumns gave them.
        if (enc == pct) continue;
        c.Caption = Q(FDisplayKind == dkNumeric ? enc : pct);
    }
}

void TOvdaResultadosModel::SetRootDisplayLabel(const QString& v) {
    if (v == FRootDisplayLabel) return;
    FRootDisplayLabel = v;
    if (TResultadosNode* root = StateRootNode()) {
        const QModelIndex i = IndexOf(root);
        emit dataChanged(i, i, {Qt::DisplayRole});
    }
}

void TOvdaResultadosModel::SetCheckSupport(bool v) {
    if (v == FCheckSupport) return;
    beginResetModel();
    FCheckSupport = v;
    endResetModel();
}

void TOvdaResultadosModel::SetColumnWidth(int column, int width) {
    TResultadosColumn& c = Column(column);
    // A MaxWidth below MinWidth is raised to it, so clamp always gets a valid range.
    c.Width = std::clamp(width, c.MinWidth, std::max(c.MinWidth, c.MaxWidth));
}

void TOvdaResultadosModel::SetColumnVisible(int column, bool visible) {
    Column(column).Visible = visible;
    emit columnsChanged();
}

// ---------------------------------------------------------------------------
// nodes

bool TOvdaResultadosModel::InitDataNode(TResultadosNode* node) {
    return BuildChildren(node, nullptr);
}

// A child starts where the node's level key changes, read on from the node's
// record while the two nearest ancestor keys keep the node's values (only
// they bound the group). Keys come from the cursor, or from the key columns
// read whole when many nodes are built at once.
bool TOvdaResultadosModel::BuildChildren(TResultadosNode* node, TKeyColumns* keys) {
    if (!node || node == &FRoot || !FServer) return false;
    const int L = node->Depth;
    // Nodes at depth GroupingCount are leaves.
    if (L > GroupingCount() - 1) return false;
    if (node->ChildrenBuilt()) return true;

    // The two bounding ancestor levels: at depth 3 these are grouping levels 1 and 2; at depths 0
    // and 1 both are level 0, and depth 0 ignores them.
    const int la = L >= 2 ? L - 2 : 0, lb = L >= 2 ? L - 1 : 0;
    std::vector<int32_t> recs;
    if (keys) {
        auto column = [&](int l) -> const std::vector<int64_t>& {
            // Each level's key column is read once and shared by every node built in the same
            // batch.
            if (keys->size() < size_t(l) + 1) keys->resize(size_t(l) + 1);
            std::vector<int64_t>& c = (*keys)[size_t(l)];
            if (c.empty()) c = FServer->IntegersInRecordOrder(FServer->GetGroupingField(l));
            return c;
        };
        const std::vector<int64_t>&k = column(L), &a = column(la), &b = column(lb);
        const size_t n = k.size();
        // Record numbers count from 1; a record number below 1 is read from the first record.
        size_t p = static_cast<size_t>(std::max(node->RecNo, 1) - 1);
        if (p < n) {
            const int64_t A = a[p], B = b[p];
            // previous starts as the bitwise complement of the first key, so the first record
            // always starts a child; keys 5, 5, 7 under one parent give children at records p+1
            // and p+3.
            for (int64_t previous = ~k[p]; p < n && (L == 0 || (a[p] == A && b[p] == B)); ++p) {
                if (k[p] != previous) recs.push_back(static_cast<int32_t>(p + 1));
                previous = k[p];
            }
        }
    } else {
        // The cursor is moved only while the guard is held.
        TControlsGuard guard(*FServer);
        FServer->SetRecNo(node->RecNo);
        TField& k = FServer->GetGroupingField(L);
        TField& a = FServer->GetGroupingField(la);
        TField& b = FServer->GetGroupingField(lb);
        const int64_t A = a.AsInteger(), B = b.AsInteger();
        int64_t previous = ~k.AsInteger();
        // At depth 0 the scan runs to the end of the data; deeper, it stops when either bounding
        // ancestor key changes.
        while (!FServer->Eof() && (L == 0 || (a.AsInteger() == A && b.AsInteger() == B))) {
            const int64_t K = k.AsInteger();
            if (K != previous) recs.push_back(FServer->RecNo());
            FServer->Next();
            previous = K;
        }
    }
    const int n = static_cast<int>(recs.size());
    // Views hear of the insertion only outside a reset, since a reset already tells them
    // everything.
    if (n > 0 && !FResetting) beginInsertRows(IndexOf(node), 0, n - 1);
    if (n > 0) node->Children = std::make_unique<TResultadosNode[]>(static_cast<size_t>(n));
    // New children follow an unticked parent; otherwise they start ticked.
    const uint8_t state = node->CheckState() == Qt::Unchecked ? Qt::Unchecked : Qt::Checked;
    for (int i = 0; i < n; ++i) {
        TResultadosNode& c = node->Child(i);
        c.Parent = node;
        c.RecNo = recs[static_cast<size_t>(i)];
        c.Row = i;
        c.Depth = static_cast<uint8_t>(L + 1);
        c.State = state;
    }
    node->ChildCount = n;
    if (n > 0 && !FResetting) endInsertRows();
    return true;
}

void TOvdaResultadosModel::LoadBranch(TResultadosNode* node, TKeyColumns& keys) {
    if (!BuildChildren(node, &keys)) return;
    for (int i = 0; i < node->Count(); ++i)
        LoadBranch(&node->Child(i), keys);
}

void TOvdaResultadosModel::LoadAllChildren(TResultadosNode* node) {
    if (!node || node == &FRoot || !FServer) return;
    TKeyColumns keys;
    // Inside a reset no layout signals are sent; the reset covers them.
    if (FResetting) return LoadBranch(node, keys);
    // Views hear of the whole branch at once: nodes never move, so their
    // indexes (expanded, selected, current) stay valid across the change.
    emit layoutAboutToBeChanged();
    FResetting = true;
    // The flag is cleared and layoutChanged sent even if loading throws.
    const auto done = ScopeExit([this] {
        FResetting = false;
        emit layoutChanged();
    });
    LoadBranch(node, keys);
}

void TOvdaResultadosModel::LoadFullTree() {
    TWaitCursor wait;
    LoadAllChildren(StateRootNode());
}

void TOvdaResultadosModel::JumpToSourceRecord(const TResultadosNode* node) const {
    if (node && FServer) FServer->SetRecNo(node->RecNo);
}

TSourceLevel TOvdaResultadosModel::GetNodeSourceLevel(const TResultadosNode* node) const {
    if (!node || node == &FRoot || !FServer) return slUndef;
    return FServer->IntegerToSourceLevel(node->Depth);
}

TResultadosNode* TOvdaResultadosModel::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TResultadosNode*>(index.internalPointer()) : nullptr;
}

QModelIndex TOvdaResultadosModel::IndexOf(const TResultadosNode* node, int column) const {
    if (!node || node == &FRoot) return {};
    return createIndex(node->Row, column, const_cast<TResultadosNode*>(node));
}

bool TOvdaResultadosModel::IsShown(const TResultadosNode* node) {
    // Every ancestor below FRoot must be open; the visible root's parent is FRoot, which is not
    // checked, and a null node is never shown.
    for (const TResultadosNode* p = node ? node->Parent : nullptr; p && p->Parent; p = p->Parent)
        if (!p->Expanded()) return false;
    return node != nullptr;
}

void TOvdaResultadosModel::SetExpandedFlag(TResultadosNode* node, bool expanded) {
    if (!node || node == &FRoot) return;
    node->State = static_cast<uint8_t>(expanded ? node->State | TResultadosNode::kExpandedBit
                                                : node->State & ~TResultadosNode::kExpandedBit);
}

void TOvdaResultadosModel::SetNodeFlags(TResultadosNode* node, uint16_t flags) {
    if (node && node != &FRoot) node->Flags = flags;
}

// ---------------------------------------------------------------------------
// checks

bool TOvdaResultadosModel::IsCheckable(const TResultadosNode* node) const {
    if (!FCheckSupport || !node || node == &FRoot) return false;
    const TSourceLevel l = GetNodeSourceLevel(node);
    // Only nodes whose source level lies between slEstatal and slSeccional carry check boxes.
    return l >= slEstatal && l <= slSeccional;
}

void TOvdaResultadosModel::SetCheckState(TResultadosNode* node, Qt::CheckState state) {
    if (!node || node == &FRoot) return;
    // A partial state cannot be set directly; it becomes checked and spreads to the descendants.
    if (state == Qt::PartiallyChecked) state = Qt::Checked;
    node->State = static_cast<uint8_t>((node->State & ~TResultadosNode::kCheckMask) | state);
    NotifyCheck(node);
    SetChildrenState(node, state);
    // Children are set before parents are recounted, so the counts see the new states.
    UpdateParents(node->Parent);
}

void TOvdaResultadosModel::NotifyCheck(TResultadosNode* node) {
    const QModelIndex i = IndexOf(node);
    emit dataChanged(i, i, {Qt::CheckStateRole});
}

void TOvdaResultadosModel::SetChildrenState(TResultadosNode* node, Qt::CheckState state) {
    // Stops at a node without children or whose children carry no check boxes.
    if (node->Count() == 0 || !IsCheckable(&node->Child(0))) return;
    for (int i = 0; i < node->Count(); ++i) {
        TResultadosNode& c = node->Child(i);
        c.State = static_cast<uint8_t>((c.State & ~TResultadosNode::kCheckMask) | state);
        SetChildrenState(&c, state);
    }
    emit dataChanged(IndexOf(&node->Child(0)), IndexOf(&node->Child(node->Count() - 1)),
                     {Qt::CheckStateRole});
}

void TOvdaResultadosModel::UpdateParents(TResultadosNode* node) {
    // Walks up while nodes are checkable and recounts each one from its children: 2 of 3 children
    // checked gives PartiallyChecked. It stops at the first node whose state is unchanged, since
    // its ancestors then need no change.
    for (; node && node != &FRoot && IsCheckable(node); node = node->Parent) {
        int checked = 0, unchecked = 0;
        for (int i = 0; i < node->Count(); ++i) {
            const Qt::CheckState s = node->Child(i).CheckState();
            checked += s == Qt::Checked;
            unchecked += s == Qt::Unchecked;
        }
        const Qt::CheckState s = checked == node->Count()     ? Qt::Checked
                                 : unchecked == node->Count() ? Qt::Unchecked
                                                              : Qt::PartiallyChecked;
        if (s == node->CheckState()) return;
        node->State = static_cast<uint8_t>((node->State & ~TResultadosNode::kCheckMask) | s);
        NotifyCheck(node);
    }
}

// ---------------------------------------------------------------------------
// texts and values

QString TOvdaResultadosModel::LevelText(const TResultadosNode* node) const {
    if (!node || !FServer) return {};
    if (node->Depth == 0) return FRootDisplayLabel;
    JumpToSourceRecord(node);
    // Depth d shows grouping field d-1, read at the node's record.
    return Q(FServer->GetGroupingField(node->Depth - 1).DisplayText());
}

double TOvdaResultadosModel::AbsoluteValue(const TOvdaColumnasItem& col, int depth) const {
    if (!FServer || depth > GroupingCount()) return std::numeric_limits<double>::quiet_NaN();
    return FServer->GetColumnAbsoluteValue(col, depth);
}

double TOvdaResultadosModel::AbsoluteValue(int column, int depth) const {
    if (!FServer || depth > GroupingCount()) return std::numeric_limits<double>::quiet_NaN();
    // Read from the value table bound to the columns, by column position.
    return FValues.Value(static_cast<size_t>(column), depth);
}

void TOvdaResultadosModel::BindColumnValues() {
    std::vector<const TOvdaColumnasItem*> descriptors;
    // The level column's null descriptor keeps its place, so positions match the model's columns.
    for (const TResultadosColumn& c : FColumns)
        descriptors.push_back(c.Descriptor);
    FValues.SetColumns(FServer, std::move(descriptors));
}

namespace {

// Every cell of a screen formats a number: the locale's separators are read
// once, and the digits written here, where the locale groups by threes with
// Latin digits (checked against its own output); any other locale formats itself.
struct TNumberFormat {
    QLocale Locale;
    bool Fast = false;
    QString Group, Decimal, Minus;

    TNumberFormat() : Locale() {
        Group = Locale.groupSeparator();
        Decimal = Locale.decimalPoint();
        Minus = Locale.negativeSign();
        // The fast path needs the locale's own output to match: with "," grouping and "."
        // decimals, -1234567.25 must read -1,234,567.25.
        const QString probe = Locale.toString(-1234567.25, 'f', 2);
        Fast = probe == Minus + u'1' + Group + QStringLiteral("234") + Group +
                            QStringLiteral("567") + Decimal + QStringLiteral("25") &&
               !(Locale.numberOptions() & QLocale::OmitGroupSeparator);
    }

    static const TNumberFormat& Current() {
        static thread_local std::unique_ptr<TNumberFormat> f;
        // Rebuilt whenever the default locale changes; there is one per thread.
        if (!f || !(f->Locale == QLocale())) f = std::make_unique<TNumberFormat>();
        return *f;
    }

    // v with `decimals` places, grouped; nullopt where the locale must do it.
    std::optional<QString> Format(double v, int decimals) const {
        // Beyond 2^53 digits are not exact; a tie at the last place may round
        // differently here and in the locale.
        if (!Fast || !(std::fabs(v) < 9.0e15)) return std::nullopt;
        const double scale = decimals == 0 ? 1 : 100, tie = v * scale * 10;
        // An exact tie at the next digit goes to the locale: 2.5 with no decimals gives tie 25,
        // which ends in 5.
        if (tie == std::trunc(tie) && std::fmod(std::fabs(tie), 10) == 5) return std::nullopt;
        char buf[64];
        // printf does the rounding; separators and grouping are added below.
        const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        if (n <= 0 || n >= int(sizeof buf)) return std::nullopt;
        std::string_view digits(buf, size_t(n));
        QString out;
        out.reserve(n + 8);
        if (digits.front() == '-') {
            digits.remove_prefix(1);
            // How a negative zero reads is the locale's business.
            if (digits.find_first_not_of("0.") == std::string_view::npos) return std::nullopt;
            out += Minus;
        }
        const size_t point = digits.find('.');
        const size_t whole = point == std::string_view::npos ? digits.size() : point;
        for (size_t i = 0; i < whole; ++i) {
            // A group separator goes before each run of three digits from the right: 1234567
            // becomes 1,234,567.
            if (i > 0 && (whole - i) % 3 == 0) out += Group;
            out += QLatin1Char(digits[i]);
        }
        if (point != std::string_view::npos) {
            out += Decimal;
            out +=
                QLatin1StringView(digits.data() + point + 1, qsizetype(digits.size() - point - 1));
        }
        return out;
    }
};

} // namespace

QString TOvdaResultadosModel::NumberText(double v) {
    if (std::isnan(v)) return QString::fromUtf8(SNoValue);
    const TNumberFormat& f = TNumberFormat::Current();
    std::optional<QString> text = f.Format(v, 0);
    // Right-justified to six characters so that short numbers line up: 42 gets four leading
    // spaces.
    return (text ? *text : f.Locale.toString(v, 'f', 0)).rightJustified(6, u' ');
}

QString TOvdaResultadosModel::ShareText(double r) {
    if (!std::isfinite(r)) return QString::fromUtf8(SNoShare);
    const TNumberFormat& f = TNumberFormat::Current();
    std::optional<QString> text = f.Format(r * 100, 2);
    // A share of 0.4567 reads 45.67%.
    return (text ? *text : f.Locale.toString(r * 100, 'f', 2)) + u'%';
}

TOvdaColumnasItem* TOvdaResultadosModel::Winner(int depth) const {
    if (!FServer) return nullptr;
    try {
        return FServer->GetColumnaGanadora(depth);
    } catch (const EResultadosError&) {
        return nullptr; // no column contends at this level
    }
}

// ---------------------------------------------------------------------------
// QAbstractItemModel

QModelIndex TOvdaResultadosModel::index(int row, int column, const QModelIndex& parent) const {
    const TResultadosNode* p = parent.isValid() ? NodeOf(parent) : &FRoot;
    // Rows and columns out of range, or an index with no node behind it, give an invalid index.
    if (!p || row < 0 || row >= p->Count() || column < 0 || column >= ColumnCount()) return {};
    return createIndex(row, column, &p->Child(row));
}

QModelIndex TOvdaResultadosModel::parent(const QModelIndex& child) const {
    const TResultadosNode* n = NodeOf(child);
    return n ? IndexOf(n->Parent) : QModelIndex();
}

int TOvdaResultadosModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children, as tree views expect.
    if (parent.column() > 0) return 0;
    const TResultadosNode* p = parent.isValid() ? NodeOf(parent) : &FRoot;
    return p ? p->Count() : 0;
}

int TOvdaResultadosModel::columnCount(const QModelIndex&) const {
    return ColumnCount();
}

bool TOvdaResultadosModel::hasChildren(const QModelIndex& parent) const {
    if (parent.column() > 0) return false;
    const TResultadosNode* p = parent.isValid() ? NodeOf(parent) : &FRoot;
    if (!p) return false;
    // Built nodes and FRoot report their real children. An unbuilt node above the last grouping
    // level reports children, so the view shows an expander and later calls fetchMore.
    if (p->ChildrenBuilt() || p == &FRoot) return p->Count() > 0;
    return p->Depth < GroupingCount();
}

bool TOvdaResultadosModel::canFetchMore(const QModelIndex& parent) const {
    const TResultadosNode* p = NodeOf(parent);
    return p && parent.column() == 0 && !p->ChildrenBuilt() && p->Depth < GroupingCount();
}

void TOvdaResultadosModel::fetchMore(const QModelIndex& parent) {
    // Children are built on first expansion only, through InitDataNode.
    if (canFetchMore(parent)) InitDataNode(NodeOf(parent));
}

QVariant TOvdaResultadosModel::data(const QModelIndex& index, int role) const {
    const TResultadosNode* n = NodeOf(index);
    if (!n || index.column() >= ColumnCount()) return {};
    const TResultadosColumn& c = Column(index.column());
    switch (role) {
    case Qt::DisplayRole:
        if (!c.Descriptor) return LevelText(n);
        JumpToSourceRecord(n);
        if (FDisplayKind == dkGraphic && c.Descriptor->CanGraph())
            return ShareText(FServer->GetColumnRelativeValue(*c.Descriptor, n->Depth));
        return NumberText(AbsoluteValue(index.column(), n->Depth)).trimmed();
    case Qt::AccessibleTextRole:
        // What a screen reader speaks: the shown text on one line.
        return data(index, Qt::DisplayRole).toString().replace(u'\r', u' ').simplified();
    case Qt::AccessibleDescriptionRole: {
        // The column's heading and the row's level: a number read alone says nothing.
        static const char* const levels[] = {"",          "Estado",  "Distrito",
                                             "Municipio", "Sección", "Casilla"};
        const TSourceLevel level = GetNodeSourceLevel(n);
        const QString heading = QString(c.Caption).replace(u'\r', u' ').simplified();
        QStringList parts;
        if (!heading.isEmpty()) parts << QStringLiteral("Columna ") + heading;
        if (level > slUndef && level <= slCasilla) parts << QString::fromUtf8(levels[level]);
        // Heading and level are joined with a comma, and either one is left out when empty or
        // unknown.
        return parts.join(QStringLiteral(", "));
    }
    case Qt::CheckStateRole:
        if (index.column() == 0 && IsCheckable(n)) return n->CheckState();
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(c.Alignment | Qt::AlignVCenter);
    case NodeRole:
        // The node's address as an integer, for code that needs the node behind an index.
        return QVariant::fromValue(reinterpret_cast<quintptr>(n));
    case DescriptorRole:
        return QVariant::fromValue(reinterpret_cast<quintptr>(c.Descriptor));
    default:
        return {};
    }
}

bool TOvdaResultadosModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    TResultadosNode* n = NodeOf(index);
    // Any role other than the check state, any column but 0, or a node without a check box is
    // refused.
    if (role != Qt::CheckStateRole || index.column() != 0 || !IsCheckable(n)) return false;
    SetCheckState(n, static_cast<Qt::CheckState>(value.toInt()));
    return true;
}

Qt::ItemFlags TOvdaResultadosModel::flags(const QModelIndex& index) const {
    const TResultadosNode* n = NodeOf(index);
    if (!n) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0 && IsCheckable(n)) f |= Qt::ItemIsUserCheckable;
    // Nodes at the last grouping level never show an expander.
    if (n->Depth >= GroupingCount()) f |= Qt::ItemNeverHasChildren;
    return f;
}

QVariant TOvdaResultadosModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount()) return {};
    const TResultadosColumn& c = Column(section);
    switch (role) {
    case Qt::DisplayRole:
        return c.Caption;
    case Qt::ToolTipRole:
        return c.Hint.isEmpty() ? QVariant() : QVariant(c.Hint);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(c.CaptionAlignment | Qt::AlignVCenter);
    case Qt::DecorationRole: {
        const auto* images =
            FServer && FServer->ColumnasList()
                ? dynamic_cast<const TOvdaImageList*>(FServer->ColumnasList()->Images())
                : nullptr;
        // An added party's emblem lies beyond the compiled-in ones.
        const QImage emblem = images ? images->Image(c.ImageIndex) : QImage();
        // A null emblem gives no decoration, so the heading shows its caption alone.
        return emblem.isNull() ? QVariant() : QVariant(emblem);
    }
    default:
        return {};
    }
}
