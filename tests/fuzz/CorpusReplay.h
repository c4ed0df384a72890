// Replays one kept fuzz corpus: tests/data/DIR/expected.txt names each file
// and the outcome its run must give ("\r", "\n" and "\t" written escaped).
// Every file of the folder must be listed, so that no seed or finding goes
// unchecked.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

inline std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

inline void ReplayCorpus(const std::string& dirName,
                         const std::function<std::string(const std::string&)>& run) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(VELAMAR_TEST_DATA) / dirName;
    std::ifstream index(dir / "expected.txt");
    ASSERT_TRUE(index.good()) << dir;
    std::set<std::string> listed;
    std::string line;
    while (std::getline(index, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string name = line.substr(0, tab);
        SCOPED_TRACE(dirName + "/" + name);
        listed.insert(name);
        std::ifstream in(dir / name, std::ios::binary);
        ASSERT_TRUE(in.good());
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        EXPECT_EQ(run(bytes), Unescape(line.substr(tab + 1)));
    }
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name != "expected.txt") {
            EXPECT_TRUE(listed.count(name)) << name << " has no expected outcome";
        }
    }
    EXPECT_GE(listed.size(), 3u);
}
