// What the command-line fuzz target does with one input, shared with the test
// that replays the kept corpus: the first line names a velamar-data command,
// every further line is one argument; the arguments are read against that
// command's options and every option, number and positional form is asked.
// Answers "ok" or the usage error.
#pragma once

#include "cli/Commands.h"

#include <string>

namespace fuzzrun {

inline std::string RunCommandLine(const std::string& bytes) {
    const TCommand* const commands[] = {&kInfoCommand,   &kConvertCommand, &kCatalogueCommand,
                                        &kExportCommand, &kResultsCommand, &kImportShpCommand};
    TArgs lines;
    size_t from = 0;
    for (size_t at; (at = bytes.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(bytes.substr(from, at - from));
    lines.push_back(bytes.substr(from));
    const TCommand* command = nullptr;
    for (const TCommand* c : commands)
        if (c->spec.name == lines[0]) command = c;
    if (!command) return "no such command";
    try {
        const TCommandLine args(command->spec, TArgs(lines.begin() + 1, lines.end()));
        for (const TOption& o : command->spec.options) {
            (void)args.Flag(o.name);
            (void)args.Value(o.name);
            if (o.kind == okNumber) (void)args.Number(o.name, o.min);
        }
        const size_t n = args.Positional().size();
        (void)args.Positional(n);
        if (n > 0) (void)args.WithDataDir(n - 1);
    } catch (const EUsage& e) {
        return e.what();
    }
    return "ok";
}

} // namespace fuzzrun
