/*
 * Matches typed queries against the folded names and decimal numbers of the added items. Add folds
 * each name once and keeps the number's digits, so Find folds only the query. Find gives each item
 * rank 0, 1 or 2, or no rank at all, and then returns the items' positions rank by rank.
 */
#include "presentation/ElementSearch.h"

#include <algorithm>
#include <array>

namespace {

bool AllDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

void TElementSearch::Clear() {
    FItems.clear();
}

void TElementSearch::Add(TSearchItem item) {
    TEntry e;
    e.Folded = FoldSearchText(item.Name);
    // A negative number leaves Digits empty, so such an item can only be found by its name.
    if (item.Number >= 0) e.Digits = std::to_string(item.Number);
    e.Item = std::move(item);
    FItems.push_back(std::move(e));
}

std::vector<size_t> TElementSearch::Find(std::string_view query, size_t limit) const {
    const std::string q = FoldSearchText(query);
    if (q.empty() || limit == 0) return {};
    // A query of digits is a number: "007" is section 7.
    std::string qNumber;
    // Leading zeros are stripped, and a query made only of zeros, such as "000", keeps a single
    // "0".
    if (AllDigits(q)) {
        const size_t nz = q.find_first_not_of('0');
        qNumber = nz == std::string::npos ? "0" : q.substr(nz);
    }
    auto rank = [&](const TEntry& e) -> int {
        if (!qNumber.empty() && !e.Digits.empty()) {
            if (e.Digits == qNumber) return 0;
            if (e.Digits.starts_with(qNumber)) return 1;
        }
        // The number is tested before the name, so a number match at rank 0 or 1 wins even when
        // the name would not match.
        if (e.Folded.empty()) return -1;
        if (e.Folded == q) return 0;
        const size_t at = e.Folded.find(q);
        if (at == std::string::npos) return -1;
        // At the start of the name or of one of its words.
        for (size_t p = at; p != std::string::npos; p = e.Folded.find(q, p + 1))
            if (p == 0 || e.Folded[p - 1] == ' ') return 1;
        // The query occurs only inside a word, as "ana" does in "mariana", so the item gets rank
        // 2.
        return 2;
    };
    std::array<std::vector<size_t>, 3> byRank;
    for (size_t i = 0; i < FItems.size(); ++i) {
        const int r = rank(FItems[i]);
        if (r >= 0) byRank[static_cast<size_t>(r)].push_back(i);
    }
    std::vector<size_t> out;
    for (const auto& list : byRank)
        for (const size_t i : list) {
            // The limit is checked before each push, so lower ranks are cut first and the result
            // never holds more than limit positions.
            if (out.size() == limit) return out;
            out.push_back(i);
        }
    return out;
}
