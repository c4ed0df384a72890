/*
 * Writes a set of files as one unit. Add queues each file with a staged path (".nuevo") and a
 * backup path (".anterior"). Commit runs each phase over all items in turn: create missing
 * folders, write and flush the staged files, keep backups of existing targets, then rename the
 * staged files into place. Any failure calls Rollback, which puts back the files already placed
 * and removes staged files, backups and created folders. After success the backups are deleted.
 */
#include "storage/FileSetWriter.h"

#include "storage/Exception.h"
#include "storage/SafeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

void TFileSetWriter::Add(const std::string& fileName, std::string bytes) {
    TItem item;
    item.FileName = fileName;
    item.Bytes = std::move(bytes);
    item.Staged = fileName + ".nuevo";
    item.Backup = fileName + ".anterior";
    FItems.push_back(std::move(item));
}

void TFileSetWriter::Step(const std::string& name, const TItem& item) {
    if (OnStep) OnStep(name + " " + fs::path(item.FileName).filename().string());
}

void TFileSetWriter::Commit() {
    std::vector<std::string> madeDirs;
    try {
        for (TItem& item : FItems) {
            // The folders a new file needs, outermost first.
            std::vector<fs::path> missing;
            // Walks up the parent folders until one exists, inserting each at the front so the
            // outermost is created first.
            for (fs::path dir = fs::path(item.FileName).parent_path();
                 !dir.empty() && !fs::exists(dir); dir = dir.parent_path())
                missing.insert(missing.begin(), dir);
            for (const fs::path& dir : missing) {
                Step("folder", item);
                fs::create_directory(dir);
                madeDirs.push_back(dir.string());
            }
        }
        for (TItem& item : FItems) {
            Step("write", item);
            TSafeFileWriter writer(item.Staged);
            writer.Stream().WriteBuffer(item.Bytes.data(), static_cast<int64_t>(item.Bytes.size()));
            Step("flush", item);
            writer.Commit();
        }
        for (TItem& item : FItems) {
            item.Existed = fs::exists(item.FileName);
            if (!item.Existed) continue;
            Step("keep", item);
            ::unlink(item.Backup.c_str());
            if (::link(item.FileName.c_str(), item.Backup.c_str()) != 0)
                fs::copy_file(item.FileName, item.Backup, fs::copy_options::overwrite_existing);
        }
        for (TItem& item : FItems) {
            Step("place", item);
            if (std::rename(item.Staged.c_str(), item.FileName.c_str()) != 0)
                throw EFCreateError("Cannot create file \"" + item.FileName + "\". " +
                                    std::strerror(errno));
            item.Placed = true;
        }
    } catch (...) {
        Rollback(madeDirs);
        throw;
    }
    // Backups are deleted only after every file is in place, so a failure before then can still
    // restore them.
    for (TItem& item : FItems)
        if (item.Existed) ::unlink(item.Backup.c_str());
}

// Works newest first. A placed file that replaced an existing one gets its backup renamed back,
// and a new file is deleted. Folders are removed innermost first; rmdir leaves non-empty folders
// alone.
void TFileSetWriter::Rollback(std::vector<std::string>& madeDirs) {
    for (auto item = FItems.rbegin(); item != FItems.rend(); ++item) {
        if (item->Placed) {
            if (item->Existed)
                std::rename(item->Backup.c_str(), item->FileName.c_str());
            else
                ::unlink(item->FileName.c_str());
            item->Placed = false;
        }
        ::unlink(item->Staged.c_str());
        if (item->Existed) ::unlink(item->Backup.c_str());
    }
    for (auto dir = madeDirs.rbegin(); dir != madeDirs.rend(); ++dir)
        ::rmdir(dir->c_str());
}
