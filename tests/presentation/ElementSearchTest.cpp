#include "presentation/ElementSearch.h"

#include <gtest/gtest.h>

namespace {

TEST(ElementSearch, FoldsAccentsCaseAndBlanks) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Atoco", "atoco"},
        {"  MINERAL   del\tMezquital ", "mineral del mezquital"},
        {"Ñuñoa Ángel Pérez Güémez Ýñigo", "nunoa angel perez guemez ynigo"},
        {"ÀÉÎÕÜÇ àéîõüç ÿ", "aeiouc aeiouc y"},
        {"×÷ ß Æ", "×÷ ß Æ"}, // not letters with an accent: kept
        {"São 12", "sao 12"},
        {"京都", "京都"},
        {"\xC3", "\xC3"}, // a cut sequence passes through
    };
    for (const auto& c : cases)
        EXPECT_EQ(FoldSearchText(c.in), c.out) << c.in;
}

TEST(ElementSearch, FindsByNameAndNumberBestFirst) {
    TElementSearch s;
    // Districts (name and number), municipalities (name), sections (number).
    s.Add({"Mineral del Mezquital", -1}); // 0
    s.Add({"Atoco", -1});                 // 1
    s.Add({"San Pedro Atocolco", -1});    // 2
    s.Add({"Ciudad Quenara", 3});         // 3
    s.Add({"", 31});                      // 4
    s.Add({"", 3});                       // 5
    s.Add({"", 1203});                    // 6
    s.Add({"Tlalcuatoco", -1});           // 7
    using V = std::vector<size_t>;
    const struct {
        const char* query;
        V want;
    } cases[] = {
        {"atoco", {1, 2, 7}},    // exact, word start, inside a word
        {"ATÓCO", {1, 2, 7}},    // accents and case of the query too
        {"mezquital", {0}},      // a later word
        {" mineral  DEL ", {0}}, // blanks folded
        {"3", {3, 5, 4}},        // exact numbers, then leading digits
        {"003", {3, 5, 4}},      // leading zeros
        {"120", {6}},            // leading digits of a section
        {"203", {}},             // numbers match from the start only
        {"quenara", {3}},        // a district by name
        {"", {}},
        {"   ", {}},
        {"xyz", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.Find(c.query, 50), c.want) << '"' << c.query << '"';
    EXPECT_EQ(s.Find("atoco", 2), (V{1, 2})) << "the limit keeps the best";
    EXPECT_EQ(s.Find("atoco", 0), V{});
}

} // namespace
