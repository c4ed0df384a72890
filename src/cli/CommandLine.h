// The command line of one velamar-data command: positional arguments, flags
// and options followed by a value, in any order. Whatever is wrong with it is
// a usage error (EUsage), which the tool reports with exit status 2.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using TArgs = std::vector<std::string>;

// A usage error; what() is the whole text the tool writes to stderr.
class EUsage : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum TOptionKind { okFlag, okText, okNumber };

struct TOption {
    TOption(std::string name, TOptionKind kind = okFlag, int64_t min = 0, int64_t max = 0,
            std::string error = {})
        : name(std::move(name)), kind(kind), min(min), max(max), error(std::move(error)) {}
    std::string name; // with its dashes: "--json"
    TOptionKind kind = okFlag;
    int64_t min = 0, max = 0; // a number's range
    std::string error;        // a number's message for a missing or bad value
};

struct TCommandSpec {
    std::string name;
    std::string synopsis; // the arguments, as the usage line shows them
    std::vector<TOption> options;
};

class TCommandLine {
public:
    // Reads args (without the command's name) against spec: an unknown
    // option, or one whose value is missing or out of range, is an EUsage.
    TCommandLine(const TCommandSpec& spec, const TArgs& args);

    bool Flag(const std::string& name) const { return FValues.count(name) > 0; }
    // An option's value when given; the last one given wins.
    std::optional<std::string> Value(const std::string& name) const;
    // A number option's value, checked against its range; fallback when absent.
    int64_t Number(const std::string& name, int64_t fallback) const;

    const TArgs& Positional() const { return FPositional; }
    // Exactly count positional arguments, else the usage line.
    const TArgs& Positional(size_t count) const;
    // count positional arguments after an optional data folder, which is the
    // tool's own folder when left out.
    TArgs WithDataDir(size_t count) const;

    // "velamar-data NAME: message" as a usage error.
    [[noreturn]] void Fail(const std::string& message) const;
    // "usage: velamar-data NAME SYNOPSIS" as a usage error.
    [[noreturn]] void FailUsage() const;

private:
    const TCommandSpec& FSpec;
    TArgs FPositional;
    std::map<std::string, std::string> FValues; // flags map to ""
};
