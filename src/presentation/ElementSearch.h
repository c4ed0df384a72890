// Looking elements of an election up by what the user types: names without
// regard to accents or letter case, numbers by their leading digits. Plain
// C++ so that the matching is tested on its own, away from the window.
#pragma once

#include "storage/TextFold.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One element the user may look for.
struct TSearchItem {
    std::string Name;    // UTF-8 as shown; empty: not found by name
    int64_t Number = -1; // < 0: not found by number
};

class TElementSearch {
public:
    void Clear();
    void Add(TSearchItem item);
    size_t Size() const { return FItems.size(); }
    const TSearchItem& Item(size_t i) const { return FItems[i].Item; }

    // Positions of the items that match, best first, at most limit of them:
    // an exact number or name, then a number or a word that starts with the
    // query, then a name that contains it; ties keep the order of Add.
    // An empty query matches nothing.
    std::vector<size_t> Find(std::string_view query, size_t limit) const;

private:
    struct TEntry {
        TSearchItem Item;
        std::string Folded;
        std::string Digits;
    };
    std::vector<TEntry> FItems;
};
