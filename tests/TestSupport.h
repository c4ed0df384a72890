// Small helpers shared by the tests.
#pragma once

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

// For a test that reads the generated sample state and found it missing. A
// build configured without the sample (no generator, no sample folder given)
// skips the test; one configured with it fails it, so that data the build
// should have made can never pass for a skipped test.
#ifdef VELAMAR_SAMPLE_CONFIGURED
#define NO_SAMPLE_DATA()                                                                           \
    do {                                                                                           \
        if (!VELAMAR_SAMPLE_CONFIGURED) GTEST_SKIP() << "no generated data in this build";         \
        FAIL() << "the generated data is missing from " VELAMAR_DATA_DIR                           \
                  ", which this build was configured with";                                        \
    } while (0)
#endif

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

// "\r", "\n" and "\t" of an index line as the characters they stand for.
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

// Runs `outcome` on every file of a corpus folder under tests/data and checks
// it against the folder's expected.txt: lines "file<TAB>outcome" ("\r", "\n"
// and "\t" written escaped), where "ok" means the file reads cleanly ("" or
// "ok" from `outcome`). Messages name the file by its full path: the index
// holds its name. A file the index does not name fails with the line to add,
// so that no seed or kept finding goes unchecked.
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
        expected[line.substr(0, tab)] = Unescape(line.substr(tab + 1));
    }
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name == "expected.txt") continue;
        ++files;
        std::string actual = outcome(entry.path().string());
        for (size_t at; (at = actual.find(entry.path().string())) != std::string::npos;)
            actual.replace(at, entry.path().string().size(), name);
        if (actual.empty()) actual = "ok";
        const auto it = expected.find(name);
        if (it == expected.end()) {
            ADD_FAILURE() << folder << " has no line for " << name << ":\n"
                          << name << "\t" << actual;
            continue;
        }
        EXPECT_EQ(actual, it->second) << folder << "/" << name;
        expected.erase(it);
    }
    for (const auto& [name, message] : expected)
        ADD_FAILURE() << folder << "/expected.txt names a missing file " << name;
    EXPECT_GE(files, 3) << folder << ": a corpus this small was probably cut short";
}

// The bytes of a file.
inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// CheckCorpus for an outcome of the file's bytes, as a fuzz target sees them.
inline void ReplayCorpus(const std::string& folder,
                         const std::function<std::string(const std::string& bytes)>& run) {
    CheckCorpus(folder, [&](const std::string& path) { return run(FileBytes(path)); });
}
