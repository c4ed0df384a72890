#include "storage/SafeFile.h"

#include "storage/Exception.h"
#include "storage/ScopeGuard.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int64_t gWriteLimit = -1;

} // namespace

// The temporary file as the writer's users see it: a write the disk refuses
// raises at once, naming the file the user asked for and the system's reason
// (a full disk, a file-size limit), rather than a bare short count. Under a
// test's limit it takes only so many bytes, as a full disk would.
class TSafeFileWriter::TTargetStream : public TStream {
public:
    TTargetStream(TFileStream& file, const std::string& target, int64_t limit)
        : FFile(file), FTarget(target), FLeft(limit < 0 ? INT64_MAX : limit) {}
    int64_t Read(void* buffer, int64_t count) override { return FFile.Read(buffer, count); }
    int64_t Write(const void* buffer, int64_t count) override {
        errno = 0;
        const int64_t n = FFile.Write(buffer, std::min(count, FLeft));
        FLeft -= n;
        if (n < count) {
            const int reason = errno != 0 ? errno : ENOSPC;
            throw EWriteError("Cannot write file \"" + FTarget + "\". " + std::strerror(reason));
        }
        return n;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FFile.Seek(offset, origin); }
    int64_t GetSize() override { return FFile.GetSize(); }
    void SetSize(int64_t newSize) override { FFile.SetSize(newSize); }

private:
    TFileStream& FFile;
    const std::string& FTarget;
    int64_t FLeft;
};

void TSafeFileWriter::SetWriteLimitForTesting(int64_t bytes) {
    gWriteLimit = bytes;
}

void WriteFileSafely(const std::string& fileName, std::string_view bytes) {
    TSafeFileWriter file(fileName);
    file.Stream().WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    file.Commit();
}

TSafeFileWriter::TSafeFileWriter(const std::string& fileName) : FFileName(fileName) {
    std::string pattern = fileName + ".tmp-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    // mkstemp makes the file private; give it the mode a new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    FTempName = pattern;
    auto removeOnError = ScopeFail([this] { ::unlink(FTempName.c_str()); });
    FFile = std::make_unique<TFileStream>(FTempName, TFileStream::fmOpenReadWrite);
    FStream = std::make_unique<TTargetStream>(*FFile, FFileName, gWriteLimit);
}

TSafeFileWriter::~TSafeFileWriter() {
    FStream.reset();
    FFile.reset();
    if (!FCommitted) ::unlink(FTempName.c_str());
}

TStream& TSafeFileWriter::Stream() {
    return *FStream;
}

void TSafeFileWriter::Commit() {
    FFile->Flush();
    FStream.reset();
    FFile.reset();
    if (std::rename(FTempName.c_str(), FFileName.c_str()) != 0)
        throw EFCreateError("Cannot create file \"" + FFileName + "\". " + std::strerror(errno));
    FCommitted = true;
}
