/*
 * Checks the atomic-replace writer. A TSafeFileWriter writes into a temporary file beside the
 * target, and only Commit puts the new bytes in place. Leaving scope without Commit, or a failed
 * write, keeps the old file and leaves no temporary. Each test counts the folder's entries to
 * prove that.
 */
#include "storage/SafeFile.h"
#include "TestSupport.h"
#include "storage/ExcelExport.h"
#include "storage/Exception.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(SafeFile, ReplacesOnlyWhenCommitted) {
    const TTempFolder folder;
    const fs::path& dir = folder.Path();
    const std::string target = (dir / "datos.xml").string();
    TMemoryStream("old contents").SaveToFile(target);

    // The writer leaves scope through the exception before Commit is reached, so the half-written
    // text must be dropped.
    try {
        TSafeFileWriter w(target);
        WriteText(w.Stream(), "half of the new");
        throw std::runtime_error("disk full"); // as a failing write would
    } catch (const std::runtime_error&) {
    }
    TMemoryStream read;
    read.LoadFromFile(target);
    EXPECT_EQ(read.Bytes(), "old contents");
    // One entry means the target alone; a leftover temporary would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "no temporary file is left behind";

    {
        TSafeFileWriter w(target);
        WriteText(w.Stream(), "new contents");
        w.Commit();
    }
    read.LoadFromFile(target);
    EXPECT_EQ(read.Bytes(), "new contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // Construction itself raises EFCreateError when the target's folder does not exist.
    EXPECT_THROW(TSafeFileWriter((dir / "missing" / "x.xml").string()), EFCreateError);
}

// A disk that fills up half-way: the write raises with the target's name and
// the reason, and the good file it was to replace stays as it was.
TEST(SafeFile, FullDiskKeepsTheOldFile) {
    const TTempFolder folder;
    const std::string target = folder.File("tabla.csv");
    TMemoryStream("old contents").SaveToFile(target);
    // Writes past 5 bytes fail as a full disk would, and the 20-byte text goes past that limit.
    // ErrorOf catches the error, so the reset below still runs and later tests write normally.
    TSafeFileWriter::SetWriteLimitForTesting(5);
    const std::string error = ErrorOf([&] { WriteFileSafely(target, "new contents, longer"); });
    TSafeFileWriter::SetWriteLimitForTesting(-1);
    EXPECT_EQ(error, "Cannot write file \"" + target + "\". No space left on device");
    TMemoryStream read;
    read.LoadFromFile(target);
    EXPECT_EQ(read.Bytes(), "old contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}
