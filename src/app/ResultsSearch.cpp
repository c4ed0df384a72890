/*
 * Builds a search index over the server's grouping levels and maps a chosen suggestion back to a
 * row of the tree. BuildIndex walks the records in order and, each time a district, municipality
 * or section group starts, adds a search item, a target (the group's first record number and its
 * depth) and a label, so that position p means the same element in FSearch, FTargets and FLabels.
 * Suggestions rebuilds that index when the dataset differs from the one indexed or nothing was
 * indexed, then keeps the hit positions in FHits. Node(i) reads FHits, so it must follow the
 * Suggestions call whose list the person chose from.
 */
#include "app/ResultsSearch.h"

#include "app/Accessibility.h"

#include "presentation/ResultadosVirtualTree.h"
#include "results/ResultadosServer.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QShortcut>
#include <QStringListModel>
#include <QTimer>

#include <algorithm>

// Parenting to window lets Qt delete this object together with the window.
TResultsSearch::TResultsSearch(TOvdaResultadosServer& server, TOvdaResultadosVirtualDrawTree& tree,
                               QLineEdit& field, QWidget* window)
    : QObject(window), FServer(server), FTree(tree), FField(&field) {
    FField->setObjectName(QStringLiteral("edtBuscar"));
    FField->setPlaceholderText(QStringLiteral("Buscar (Ctrl+F)"));
    const QString hint = QString::fromUtf8(
        "<b><font size=\"+1\">Buscar</font></b><br>\r\nUn distrito por su nombre o número, un "
        "municipio<br>\r\npor su nombre o una sección por su número.");
    FField->setToolTip(HintWithShortcut(hint, QKeySequence(QKeySequence::Find)));
    FField->setAccessibleName(QStringLiteral("Buscar"));
    FField->setAccessibleDescription(PlainHint(hint));
    FField->setClearButtonEnabled(true);
    FField->setFixedWidth(230);

    // The matching is ours (accents and case do not count): the completer
    // only shows what it is given.
    FModel = new QStringListModel(this);
    FCompleter = new QCompleter(FModel, this);
    FCompleter->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    FCompleter->setMaxVisibleItems(12);
    FField->setCompleter(FCompleter);
    connect(FField, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Each edit recomputes the suggestions, which also replaces FHits, so the rows of the
        // popup and the indexes that Node takes stay in step.
        FModel->setStringList(Suggestions(text));
        if (FModel->rowCount() == 0) {
            FCompleter->popup()->hide();
            return;
        }
        // Wider than the field, to its left (the labels name the level above
        // too): after the field's own showing of the list, which sizes it to the field.
        QTimer::singleShot(0, this, [this] {
            // Runs later, so the list may have emptied or the field lost focus meanwhile.
            if (FModel->rowCount() == 0 || !FField->hasFocus()) return;
            QRect under = FField->rect();
            // With the field 230 wide, rect() has right 229, and the left edge becomes 229 − 440 =
            // −211: the popup ends at the field's right edge and reaches about 210 pixels past its
            // left.
            under.setLeft(under.right() - std::max(under.width(), 440));
            FCompleter->complete(under);
        });
    });
    // The activated row is the row in FModel, which is also the index into FHits that Node
    // expects.
    connect(FCompleter, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& index) { emit Chosen(index.row()); });
    // Enter without choosing: the best suggestion.
    connect(FField, &QLineEdit::returnPressed, this, [this] {
        // Suggestions runs again for the text as it stands, refreshing FHits so that row 0 in Node
        // is this text's best match.
        if (!Suggestions(FField->text()).isEmpty()) emit Chosen(0);
    });
    // Placed on window, not on the field, so that Ctrl+F reaches the field from anywhere in that
    // window.
    auto* find = new QShortcut(QKeySequence::Find, window);
    connect(find, &QShortcut::activated, FField, [this] {
        FField->setFocus(Qt::ShortcutFocusReason);
        FField->selectAll();
    });
}

// With no dataset, or the server inactive, the index stays empty while FIndexOf still records the
// dataset seen.
void TResultsSearch::BuildIndex() {
    FSearch.Clear();
    FTargets.clear();
    FLabels.clear();
    FIndexOf = FServer.SourceDataSet();
    if (!FIndexOf || !FServer.Active()) return;
    // Grouping column g stands for source level g + 1 and for tree depth g + 1; Node compares that
    // depth with each node's Depth.
    const int G = FServer.GroupingColumnsCount();
    std::vector<TField*> fields;
    std::vector<TSourceLevel> levels;
    for (int g = 0; g < G; ++g) {
        fields.push_back(&FServer.GetGroupingField(g));
        levels.push_back(FServer.IntegerToSourceLevel(g + 1));
    }
    // Carriage returns become spaces and line feeds go, so that each label stays on one line of
    // the list.
    const auto text = [](const TField& f) {
        return QString::fromStdString(f.DisplayText()).replace(u'\r', u' ').remove(u'\n');
    };
    TControlsGuard guard(FServer);
    // Keys start at 0, but first forces a change on the first record, so groups whose key is 0 are
    // still indexed there.
    std::vector<int64_t> previous(size_t(G), 0);
    bool first = true;
    for (FServer.First(); !FServer.Eof(); FServer.Next()) {
        // Once one level changes, every level below it starts a group as well: from keys (3, 7,
        // 12) to (3, 8, 12), section 12 is indexed again under 8.
        bool changed = first;
        for (int g = 0; g < G; ++g) {
            const int64_t k = fields[size_t(g)]->AsInteger();
            // A group starts where its key or any key above it changes.
            changed = changed || k != previous[size_t(g)];
            previous[size_t(g)] = k;
            const TSourceLevel level = levels[size_t(g)];
            // Other levels still update previous, but only these three levels produce entries.
            if (!changed || (level != slDistrital && level != slMunicipal && level != slSeccional))
                continue;
            const QString name = text(*fields[size_t(g)]);
            const QString above = g > 0 ? text(*fields[size_t(g - 1)]) : QString();
            QString label;
            TSearchItem item;
            if (level == slDistrital) {
                // Names of districts mostly carry their number already.
                label = name.startsWith(QStringLiteral("Distrito"))
                            ? name
                            : QStringLiteral("Distrito %1 · %2").arg(k).arg(name);
                item = {name.toStdString(), k};
            } else if (level == slMunicipal) {
                label = QStringLiteral("%1 · municipio").arg(name);
                item = {name.toStdString(), -1};
            } else {
                label = QStringLiteral("Sección %1").arg(k);
                item = {std::string(), k};
            }
            // The top level has no level above it, so its label carries no parentheses; a section
            // gets, say, "Sección 12 (Norte)".
            if (!above.isEmpty()) label += QStringLiteral(" (%1)").arg(above);
            FSearch.Add(std::move(item));
            // RecNo is the record where this group starts, since the group starts at the current
            // record.
            FTargets.push_back({FServer.RecNo(), g + 1});
            FLabels << label;
        }
        first = false;
    }
}

QStringList TResultsSearch::Suggestions(const QString& text) {
    if (FIndexOf != FServer.SourceDataSet() || FTargets.empty()) BuildIndex();
    // At most 50 hits; FLabels.value yields an empty string for a position out of range.
    FHits = FSearch.Find(text.toStdString(), 50);
    QStringList out;
    for (const size_t i : FHits)
        out << FLabels.value(int(i));
    return out;
}

// Returns nullptr for an index outside the last hits, or when a node on the way down has no
// children.
TResultadosNode* TResultsSearch::Node(int i) {
    if (i < 0 || size_t(i) >= FHits.size()) return nullptr;
    const TTarget t = FTargets[FHits[size_t(i)]];
    TOvdaResultadosModel& m = FTree.Model();
    TResultadosNode* n = FTree.StateRootNode();
    while (n && n->Depth < t.Depth) {
        // Children exist only once the node is initialised, so this precedes Count and Child.
        m.InitDataNode(n);
        if (n->Count() == 0) return nullptr;
        // Children start their groups in record order: the one holding the
        // record is the last that starts at or before it.
        int lo = 0, hi = n->Count() - 1;
        while (lo < hi) {
            // Rounding mid up makes lo advance whenever the test holds: with lo 0 and hi 1, mid is
            // 1; rounding down would leave lo at 0 and loop forever.
            const int mid = (lo + hi + 1) / 2;
            if (n->Child(mid).RecNo <= t.RecNo)
                lo = mid;
            else
                hi = mid - 1;
        }
        // Every ancestor on the path is expanded, so the row returned is visible in the tree.
        FTree.SetExpanded(n, true);
        n = &n->Child(lo);
    }
    return n;
}
