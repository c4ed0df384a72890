/*
 * Finds the key of the 2011 election of kind LOG in the catalogue JSON, exports that election to
 * CSV in a temporary folder, and checks the result. The heading row must have no repeated heading
 * and at least one "Suma " heading. Each data row gives its depth through the blanks that lead its
 * first cell, and a stack of open rows rebuilds the tree as rows arrive. When a group closes, its
 * values are compared column by column with the sum of its children's values. The count of rows at
 * each of five levels must match what the sample data holds.
 */
#include "TestSupport.h"
#include "cli/Commands.h"
#include "storage/Streams.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The sample data folder comes from the build. Each test skips through NO_SAMPLE_DATA when
// config.xml is not there.
const fs::path kDataDir = VELAMAR_DATA_DIR;

// Splits one CSV line on the commas that lie outside quotes and drops the quote marks themselves.
// For example, a,"b,""c""" gives the two cells a and b,"c". An empty line gives one empty cell,
// and a trailing '\r' stays in the last cell.
std::vector<std::string> CsvCells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // The doubled quote is tested before the toggle, so "" inside a quoted cell adds one quote
        // instead of closing the cell.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            cell += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            cells.push_back(cell);
            cell.clear();
        } else {
            cell += c;
        }
    }
    // The last cell is always pushed, so n commas outside quotes give n + 1 cells.
    cells.push_back(cell);
    return cells;
}

} // namespace

TEST(ExportCommand, GovernorTwentyElevenAddsUpAtEveryLevel) {
    if (!fs::exists(kDataDir / "config.xml")) NO_SAMPLE_DATA();
    std::ostringstream out, err;
    ASSERT_EQ(RunVelamarData({"catalogue", kDataDir.string(), "--json"}, out, err), 0) << err.str();
    const std::string catalogue = out.str();
    // Matches the exact spacing the catalogue's JSON writer uses for the year and kind of an
    // entry.
    const size_t at = catalogue.find("\"year\": 2011, \"tipo\": \"LOG\"");
    ASSERT_NE(at, std::string::npos);
    // Searches back from that match to the nearest key, so the key must come before the year
    // within the entry. The 7 skips `"key": ` and stoi stops at the comma after the digits.
    const size_t keyAt = catalogue.rfind("\"key\": ", at);
    const int key = std::stoi(catalogue.substr(keyAt + 7));

    const TTempFolder folder;
    const std::string csvName = folder.File("gob2011.csv");
    ASSERT_EQ(RunVelamarData({"export", kDataDir.string(), std::to_string(key), csvName}, out, err),
              0)
        << err.str();
    TMemoryStream file;
    file.LoadFromFile(csvName);
    std::istringstream lines(file.Bytes());
    std::string line;
    std::getline(lines, line);
    // A trailing '\r' changes only the last cell's text, never the count, so the width can be
    // taken before it is stripped.
    const size_t columns = CsvCells(line).size();
    {
        // A common candidacy's sum is headed "Suma" and the acronym, apart from the candidacy.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> headings = CsvCells(line);
        const std::set<std::string> distinct(headings.begin(), headings.end());
        // A set as large as the list means no two headings are equal.
        EXPECT_EQ(distinct.size(), headings.size()) << line;
        EXPECT_TRUE(std::any_of(headings.begin(), headings.end(), [](const std::string& h) {
            // rfind from position 0 tests whether the heading starts with "Suma ".
            return h.rfind("Suma ", 0) == 0;
        })) << line;
    }

    // Rows carry their depth as three blanks per level; each group's values
    // must equal the sum of its children's.
    struct TOpen {
        // own holds the row's values; children holds the sum of its children's values, and stays
        // empty for a leaf.
        std::vector<double> own, children;
    };
    // stack[d] is the open row at depth d, so a row at depth d is a child of stack[d - 1].
    std::vector<TOpen> stack;
    // One counter for each of the five depths named in the checks at the end.
    std::vector<int> perLevel(5, 0);
    int mismatches = 0;
    // Pops rows until only `depth` remain, so a new row at depth d closes every open row at depth
    // d or deeper. Each popped row that has children is checked within 1e-6, then adds its own
    // values to its parent. Example: root A, then B(5) and C(7) at depth 1. C's arrival closes B
    // and adds 5 to A; the final close(0) adds 7, then checks A's value against 12.
    auto close = [&](size_t depth) {
        while (stack.size() > depth) {
            TOpen done = stack.back();
            stack.pop_back();
            if (!done.children.empty())
                for (size_t c = 0; c < done.own.size(); ++c)
                    if (std::fabs(done.own[c] - done.children[c]) > 1e-6) ++mismatches;
            if (!stack.empty()) {
                // The parent's sums start at zero the first time a child closes, so an empty
                // children vector marks a row that is checked as a leaf.
                if (stack.back().children.empty()) stack.back().children.assign(done.own.size(), 0);
                for (size_t c = 0; c < done.own.size(); ++c)
                    stack.back().children[c] += done.own[c];
            }
        }
    };
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> cells = CsvCells(line);
        ASSERT_EQ(cells.size(), columns);
        // Three blanks per level: six leading blanks give depth 2. A first cell of only blanks
        // gives npos, and the assert on the next line rejects it.
        const size_t depth = cells[0].find_first_not_of(' ') / 3;
        ASSERT_LT(depth, perLevel.size());
        ++perLevel[depth];
        close(depth);
        TOpen row;
        for (size_t c = 1; c < cells.size(); ++c)
            row.own.push_back(cells[c].empty() ? 0 : std::stod(cells[c]));
        stack.push_back(row);
    }
    // Closes every row still open, the root last, so the root's own totals are checked too.
    close(0);
    EXPECT_EQ(perLevel[0], 1);
    EXPECT_EQ(perLevel[1], 24) << "districts";
    EXPECT_GE(perLevel[2], 113) << "municipalities, the capital in several districts";
    EXPECT_GT(perLevel[3], 2500) << "sections";
    EXPECT_GT(perLevel[4], perLevel[3]) << "polling stations";
    EXPECT_EQ(mismatches, 0);
}
