#include "storage/SafeFile.h"

#include "storage/Exception.h"
#include "storage/ScopeGuard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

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
    FStream = std::make_unique<TFileStream>(FTempName, TFileStream::fmOpenReadWrite);
}

TSafeFileWriter::~TSafeFileWriter() {
    FStream.reset();
    if (!FCommitted) ::unlink(FTempName.c_str());
}

void TSafeFileWriter::Commit() {
    FStream->Flush();
    FStream.reset();
    if (std::rename(FTempName.c_str(), FFileName.c_str()) != 0)
        throw EFCreateError("Cannot create file \"" + FFileName + "\". " + std::strerror(errno));
    FCommitted = true;
}
