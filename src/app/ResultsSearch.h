// The results window's search: the field (Ctrl+F) with its list of
// suggestions, and behind it the open election's districts, municipalities
// and sections, read once per dataset. Districts and municipalities are found
// by name, without regard to accents or case, districts and sections by number.
#pragma once

#include "presentation/ElementSearch.h"

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <vector>

class QCompleter;
class QLineEdit;
class QStringListModel;
class QWidget;
class TClientDataSet;
class TOvdaResultadosServer;
class TOvdaResultadosVirtualDrawTree;
struct TResultadosNode;

class TResultsSearch : public QObject {
    Q_OBJECT
public:
    // Makes field the search field, with its Ctrl+F shortcut in window (the
    // field's parent or one of its ancestors). The server, the tree and the
    // field outlive this.
    TResultsSearch(TOvdaResultadosServer& server, TOvdaResultadosVirtualDrawTree& tree,
                   QLineEdit& field, QWidget* window);

    // The suggestions for a text, best first.
    QStringList Suggestions(const QString& text);
    // The row of suggestion i of the last Suggestions, built, its branch
    // open; nullptr when there is none.
    TResultadosNode* Node(int i);

signals:
    // The person chose suggestion i: from the list, or the best with Enter.
    void Chosen(int i);

private:
    // Where each element's group starts (record number) and its depth in the table.
    struct TTarget {
        int32_t RecNo;
        int Depth;
    };
    TOvdaResultadosServer& FServer;
    TOvdaResultadosVirtualDrawTree& FTree;
    TElementSearch FSearch;
    std::vector<TTarget> FTargets;
    QStringList FLabels;       // per search position, as the list shows it
    std::vector<size_t> FHits; // the suggestions shown, as search positions
    const TClientDataSet* FIndexOf = nullptr;
    QLineEdit* FField;
    QStringListModel* FModel;
    QCompleter* FCompleter;

    void BuildIndex();
};
