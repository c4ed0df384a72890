// Writing several files of one folder as one change: every file is written
// whole beside its target first (through TSafeFileWriter), the files it
// replaces are kept as links, and only then are the new files moved into
// place. A failure at any step puts back what was there, so the folder is
// either fully changed or byte for byte as it was (folders made for the
// change are removed again).
#pragma once

#include <functional>
#include <string>
#include <vector>

class TFileSetWriter {
public:
    // Files are moved into place in the order they were added: add the one
    // that makes the others visible (a catalogue) last.
    void Add(const std::string& fileName, std::string bytes);
    // Writes everything or nothing; raises what made it fail.
    void Commit();

    // Called before every step with its name ("write db/x.cds", "place
    // config.xml", ...); a test throws from it to fail the change there.
    std::function<void(const std::string& step)> OnStep;

private:
    struct TItem {
        std::string FileName, Bytes, Staged, Backup;
        bool Existed = false, Placed = false;
    };
    void Step(const std::string& name, const TItem& item);
    void Rollback(std::vector<std::string>& madeDirs);
    std::vector<TItem> FItems;
};
