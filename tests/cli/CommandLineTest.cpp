/*
 * Checks the command-line reader and the mapping from failures to exit statuses. kDemo declares a
 * command with two positionals, a bare flag, a text option and a number option bounded 1 to 9, and
 * UsageErrorOf turns the EUsage a parse raises into its message, or "" when nothing is raised. The
 * tests cover reading in any order, each usage error's exact text, and how RunCommand turns a
 * body's result or exception into a status and a line on the error stream.
 */
#include "CliTestSupport.h"
#include "storage/Exception.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// The bounds 1 and 9 reappear in the error text checked below, so a change here must change those
// expected messages too.
const TCommandSpec kDemo{"demo",
                         "A B [--n N] [--t TEXT] [--f]",
                         {{"--f"}, {"--t", okText}, {"--n", okNumber, 1, 9, ""}}};

// The usage error a command line raises, or "" when it reads.
std::string UsageErrorOf(const std::function<void()>& action) {
    // Only EUsage is caught; any other exception leaves this function and fails the test that
    // called it.
    try {
        action();
    } catch (const EUsage& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(CommandLine, ReadsPositionalsFlagsAndValuesInAnyOrder) {
    // --t appears twice: the second value wins, and "-y" is taken as its value rather than as an
    // unknown option.
    const TCommandLine line(kDemo, {"a", "--f", "b", "--t", "x", "--n", "3", "--t", "-y"});
    EXPECT_EQ(line.Positional(2), (TArgs{"a", "b"}));
    EXPECT_TRUE(line.Flag("--f"));
    EXPECT_EQ(line.Value("--t"), "-y") << "the last one wins; a value may start with a dash";
    EXPECT_EQ(line.Number("--n", 7), 3);

    const TCommandLine bare(kDemo, {"a", "b"});
    EXPECT_FALSE(bare.Flag("--f"));
    EXPECT_EQ(bare.Value("--t"), std::nullopt);
    EXPECT_EQ(bare.Number("--n", 7), 7);
    // With exactly two positionals ToolDir() is put in front as the data folder; with three, the
    // first is taken as the data folder.
    EXPECT_EQ(bare.WithDataDir(2), (TArgs{ToolDir(), "a", "b"}));
    EXPECT_EQ(TCommandLine(kDemo, {"d", "a", "b"}).WithDataDir(2), (TArgs{"d", "a", "b"}));
}

TEST(CommandLine, UsageErrors) {
    const std::string usage = "usage: velamar-data demo A B [--n N] [--t TEXT] [--f]";
    const struct {
        TArgs args;
        std::string error;
    } cases[] = {
        {{"a", "--g"}, "velamar-data demo: unknown option '--g'"},
        {{"-"}, "velamar-data demo: unknown option '-'"},
        {{"a", "b", "--t"}, "velamar-data demo: --t needs a value"},
        {{"a", "b", "--n"}, "velamar-data demo: --n takes a number from 1 to 9"},
        {{"a", "b", "--n", "0"}, "velamar-data demo: --n takes a number from 1 to 9"},
        {{"a", "b", "--n", "3x"}, "velamar-data demo: --n takes a number from 1 to 9"},
        {{"a"}, usage},
        {{"a", "b", "c"}, usage},
    };
    // Positional(2) is called so that a wrong positional count is checked as well as the options;
    // the last argument labels a failing case.
    for (const auto& c : cases)
        EXPECT_EQ(UsageErrorOf([&] { TCommandLine(kDemo, c.args).Positional(2); }), c.error)
            << c.args.back();
    // WithDataDir(2) takes two or three positionals, so one or four gives the plain usage line.
    EXPECT_EQ(UsageErrorOf([] { TCommandLine(kDemo, {"a"}).WithDataDir(2); }), usage);
    EXPECT_EQ(UsageErrorOf([] {
                  TCommandLine(kDemo, {"a", "b", "c", "d"}).WithDataDir(2);
              }),
              usage);
}

TEST(CommandLine, ExitStatusSaysWhatWentWrong) {
    const struct {
        std::function<int()> body;
        int status;
        std::string err;
    } cases[] = {
        {[] { return 0; }, kExitOk, ""},
        {[]() -> int { throw EUsage("usage: velamar-data demo A"); }, kExitUsage,
         "usage: velamar-data demo A\n"},
        {[]() -> int { throw EReadError("truncated"); }, kExitDamaged,
         "velamar-data demo: truncated\n"},
        // A fault of the tool must not pass for a damaged file.
        {[]() -> int { throw std::logic_error("bad index"); }, kExitInternal,
         "velamar-data demo: internal error: bad index\n"},
        {[]() -> int { throw 42; }, kExitInternal,
         "velamar-data demo: internal error: an unknown failure\n"},
    };
    // EUsage prints its message unchanged, while every other failure is prefixed with the command
    // name, and anything not an EUsage or EReadError, even a non-standard throw, counts as
    // internal.
    for (const auto& c : cases) {
        std::ostringstream err;
        EXPECT_EQ(RunCommand("demo", c.body, err), c.status) << c.err;
        EXPECT_EQ(err.str(), c.err);
    }
    const TRun help = RunTool({"--help"});
    EXPECT_EQ(help.status, kExitOk);
    // The help text must describe status 3 as an internal error.
    EXPECT_NE(help.out.find("3  an internal error"), std::string::npos) << help.out;
}
