// Start-up, from process start to what the user first sees: our program
// against minimal Qt programs on the same platform (startup/StartupPeer.cpp),
// in the same run.
// - The splash: velamar until its splash window first paints, against a
//   minimal program that shows the same picture in a frameless window.
// - The home document: velamar until its main window's home document has
//   loaded and the page has painted, against a minimal program that shows
//   the same page (the same text and picture, read from files) in a web view
//   filling the screen. Ours also reads the elections catalogue and builds
//   the main window with its side menu first: that is what is measured.
// Each run starts a new process; the same plugin (startup/FirstPaint.cpp),
// loaded into either side by Qt, reports the moment and a checksum of what
// was shown: the window's picture, or the document's text and the number of
// its pictures decoded. Times are wall time from just before the process is
// started to that moment; then the process and its helpers are ended.
// Runs under the display in DISPLAY, else on Qt's offscreen platform.
#include "BenchRatio.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const fs::path kBin = VELAMAR_BIN_DIR;
const char* const kSplash = "the first window painted";
const char* const kHome = "the home document painted";

int64_t Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Under the display in DISPLAY (scripts/bench.sh runs this benchmark under
// xvfb-run), else on Qt's offscreen platform.
const std::vector<std::string>& DisplayEnv() {
    static const std::vector<std::string> env = [] {
        if (const char* d = std::getenv("DISPLAY"); d && *d) return std::vector<std::string>{};
        std::fprintf(stderr, "no display: Qt's offscreen platform\n");
        return std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"};
    }();
    return env;
}

// A folder of this run: the programs' settings and user data, and the
// minimal program's copy of the home document.
const fs::path& Scratch() {
    static const fs::path dir = [] {
        std::string name = (fs::temp_directory_path() / "velamar-startup-XXXXXX").string();
        if (!mkdtemp(name.data())) throw std::runtime_error("no temporary folder");
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(Scratch(), ignored);
        });
        return fs::path(name);
    }();
    return dir;
}

// The home document as files: the page, and its picture where the page's
// relative address finds it.
fs::path HomeDocument() {
    const fs::path docs = kBin / "resources" / "documentos";
    const fs::path page = Scratch() / "htm" / "home.html";
    if (!fs::exists(page)) {
        fs::create_directories(page.parent_path());
        fs::create_directories(Scratch() / "img");
        fs::copy_file(docs / "HTM" / "HOME", page);
        fs::copy_file(docs / "IMG" / "GEO_IMG.PNG", Scratch() / "img" / "geo_img.png");
    }
    return page;
}

// ": " and the last line a program wrote, if any.
std::string LastLine(const std::string& log) {
    std::ifstream in(log);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last.empty() ? "" : ": " + last;
}

struct TShown {
    double Seconds = -1;
    uint64_t Checksum = 0;
    std::string Error;
};

// Starts program with args and the plugin named by key, and waits for its report.
TShown Launch(const fs::path& program, const std::vector<std::string>& args, const char* key) {
    TShown shown;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QT_QPA_", 7) != 0 && std::strncmp(*e, "VELAMAR_FIRSTPAINT", 18) != 0)
            env.emplace_back(*e);
    for (const std::string& e : DisplayEnv())
        env.push_back(e);
    env.push_back(std::string("QT_PLUGIN_PATH=") + VELAMAR_STARTUP_PLUGINS);
    env.push_back(std::string("QT_QPA_GENERIC_PLUGINS=") + key);
    env.push_back("VELAMAR_FIRSTPAINT_FD=3");
    env.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    env.push_back("XDG_CONFIG_HOME=" + (Scratch() / "config").string());
    env.push_back("XDG_DATA_HOME=" + (Scratch() / "data").string());
    std::vector<char*> envp, argv;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // What the program says goes to a file, named when it fails.
    const std::string logPath = (Scratch() / (program.filename().string() + ".log")).string();
    int fds[2];
    if (pipe(fds) != 0) return {-1, 0, "no pipe"};
    const int64_t start = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0); // the program and its helpers end together
        dup2(fds[1], 3);
        if (fds[0] != 3) close(fds[0]);
        if (fds[1] != 3) close(fds[1]);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, 1);
        dup2(log, 2);
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    std::string line;
    const int64_t deadline = start + 120ll * 1000000000;
    for (char ch = 0; ch != '\n';) {
        pollfd p{fds[0], POLLIN, 0};
        const int64_t left = (deadline - Now()) / 1000000;
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1 || read(fds[0], &ch, 1) != 1) {
            shown.Error = path + " reported nothing (ended, or nothing painted in two minutes)" +
                          LastLine(logPath);
            break;
        }
        line += ch;
    }
    close(fds[0]);
    if (pid > 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    int64_t painted = 0;
    if (shown.Error.empty() &&
        std::sscanf(line.c_str(), "painted %" SCNd64 " %" SCNx64, &painted, &shown.Checksum) != 2)
        shown.Error = "an unreadable report: " + line;
    if (shown.Error.empty()) shown.Seconds = static_cast<double>(painted - start) * 1e-9;
    return shown;
}

void Case(benchmark::State& state, const char* side, const char* comparison,
          const fs::path& program, const std::vector<std::string>& args, const char* key) {
    TShown shown;
    for (auto _ : state) {
        shown = Launch(program, args, key);
        if (!shown.Error.empty()) return state.SkipWithError(shown.Error.c_str());
        state.SetIterationTime(shown.Seconds);
    }
    ReportChecksum(side, comparison, shown.Checksum);
}

void BM_VelamarSplash(benchmark::State& state) {
    Case(state, __func__, kSplash, kBin / "velamar", {}, "velamarfirstpaint");
}

void BM_MinimalWindow(benchmark::State& state) {
    Case(state, __func__, kSplash, kBin / "velamar_startup_peer",
         {"window", (kBin / "pictures" / "splash.png").string()}, "velamarfirstpaint");
}

void BM_VelamarHomeDocument(benchmark::State& state) {
    Case(state, __func__, kHome, kBin / "velamar", {}, "velamardocpaint");
}

void BM_MinimalWebView(benchmark::State& state) {
    Case(state, __func__, kHome, kBin / "velamar_startup_peer",
         {"document", HomeDocument().string()}, "velamardocpaint");
}

} // namespace

BENCHMARK(BM_VelamarSplash)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_MinimalWindow)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_VelamarHomeDocument)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_MinimalWebView)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    return RunWithRatios(argc, argv,
                         {{"BM_VelamarSplash", "BM_MinimalWindow", 1.1},
                          {"BM_VelamarHomeDocument", "BM_MinimalWebView", 1.3}},
                         7);
}
