// Small helpers shared by the tests.
#pragma once

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

// The message an action raises, or "" when it raises nothing.
inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A folder of its own under the system's temporary folder, made with a
// unique name (tests run in parallel, and by several users on one machine)
// and removed with everything in it when the object goes.
class TTempFolder {
public:
    TTempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velamar-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder from " + pattern);
        FPath = pattern;
    }
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    // The full name of a file in the folder.
    std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

// Runs `outcome` on every file of a corpus folder under tests/data and checks
// it against the folder's expected.txt: lines "file<TAB>message", where "ok"
// means the file reads cleanly ("" from `outcome`). A file the index does not
// name fails too, and the failure prints the line to add.
inline void CheckCorpus(const std::string& folder,
                        const std::function<std::string(const std::string& path)>& outcome) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(VELAMAR_TEST_DATA) / folder;
    std::map<std::string, std::string> expected;
    std::ifstream index(dir / "expected.txt");
    ASSERT_TRUE(index.good()) << "no index in " << dir;
    for (std::string line; std::getline(index, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        expected[line.substr(0, tab)] = line.substr(tab + 1);
    }
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name == "expected.txt") continue;
        ++files;
        // Messages name the file by its full path: the index holds its name.
        std::string actual = outcome(entry.path().string());
        for (size_t at; (at = actual.find(entry.path().string())) != std::string::npos;)
            actual.replace(at, entry.path().string().size(), name);
        const auto it = expected.find(name);
        if (it == expected.end()) {
            ADD_FAILURE() << folder << " has no line for " << name << ":\n"
                          << name << "\t" << (actual.empty() ? "ok" : actual);
            continue;
        }
        EXPECT_EQ(actual, it->second == "ok" ? "" : it->second) << folder << "/" << name;
        expected.erase(it);
    }
    for (const auto& [name, message] : expected)
        ADD_FAILURE() << folder << "/expected.txt names a missing file " << name;
    EXPECT_GT(files, 0) << folder;
}
