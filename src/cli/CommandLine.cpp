/*
 * Parses one command's arguments against its spec into positional arguments and an option map,
 * then answers Flag, Value and Number from that map. Commands check their positional count with
 * Positional or WithDataDir. Every failure is thrown as an EUsage, carrying either "velamar-data
 * NAME: message" or the spec's usage line.
 */
#include "cli/CommandLine.h"

#include "cli/Commands.h"
#include "storage/DataValues.h"

#include <algorithm>

TCommandLine::TCommandLine(const TCommandSpec& spec, const TArgs& args) : FSpec(spec) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Only an argument starting with '-' is looked up as an option, so a negative number such
        // as "-5" given as a positional argument is rejected as an unknown option.
        if (a.empty() || a[0] != '-') {
            FPositional.push_back(a);
            continue;
        }
        const auto option = std::find_if(spec.options.begin(), spec.options.end(),
                                         [&](const TOption& o) { return o.name == a; });
        if (option == spec.options.end()) Fail("unknown option '" + a + "'");
        if (option->kind == okFlag) {
            // A flag is stored with an empty value; giving it twice changes nothing.
            FValues[a];
            continue;
        }
        // The spec's own message wins; otherwise a number option gets its range, e.g. min 64 and
        // max 16384 give "--width takes a number from 64 to 16384".
        const std::string error = !option->error.empty() ? option->error
                                  : option->kind == okNumber
                                      ? a + " takes a number from " + std::to_string(option->min) +
                                            " to " + std::to_string(option->max)
                                      : a + " needs a value";
        if (i + 1 >= args.size()) Fail(error);
        // The next argument is taken as the value even if it starts with '-', so "--legend
        // --compress" makes "--compress" the legend text.
        const std::string& value = args[++i];
        int64_t n = 0;
        if (option->kind == okNumber &&
            (!dsutil::ParseInt64(value, n) || n < option->min || n > option->max))
            Fail(error);
        // A repeated option overwrites the earlier value, so the last one given wins.
        FValues[a] = value;
    }
}

std::optional<std::string> TCommandLine::Value(const std::string& name) const {
    const auto it = FValues.find(name);
    if (it == FValues.end()) return std::nullopt;
    return it->second;
}

int64_t TCommandLine::Number(const std::string& name, int64_t fallback) const {
    int64_t n = fallback;
    // Number options were range-checked in the constructor, so the fallback is returned only when
    // the option is absent.
    if (const std::optional<std::string> v = Value(name)) dsutil::ParseInt64(*v, n);
    return n;
}

const TArgs& TCommandLine::Positional(size_t count) const {
    if (FPositional.size() != count) FailUsage();
    return FPositional;
}

TArgs TCommandLine::WithDataDir(size_t count) const {
    if (FPositional.size() != count && FPositional.size() != count + 1) FailUsage();
    TArgs args = FPositional;
    // The data folder is inserted only when it was left out, so args[0] is always the folder.
    if (args.size() == count) args.insert(args.begin(), ToolDir());
    return args;
}

void TCommandLine::Fail(const std::string& message) const {
    throw EUsage("velamar-data " + FSpec.name + ": " + message);
}

void TCommandLine::FailUsage() const {
    throw EUsage("usage: velamar-data " + FSpec.name + " " + FSpec.synopsis);
}
