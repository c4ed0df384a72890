/*
 * Implements the byte streams. TStream's shared helpers build all-or-nothing transfers, chunked
 * copies and little-endian typed values on top of the three virtual calls Read, Write and Seek, so
 * a subclass gets them all by supplying those. TMemoryStream keeps its bytes in a string that
 * grows on write, and TReadOnlyMemoryStream reads a borrowed buffer and refuses writes by
 * answering 0. TFileStream wraps a POSIX descriptor, looping over partial reads and writes, and
 * reports failures as exceptions naming the file and the system's reason.
 */
#include "storage/Streams.h"

#include "storage/Exception.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Bounds every buffer here: copies and string reads never hold more than 64 KiB at a time.
constexpr int64_t kChunk = 64 * 1024;
}

// Learns the size by seeking to the end and then back, so the position is unchanged afterwards;
// streams that know their size override this.
int64_t TStream::GetSize() {
    const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

// The default for streams whose size is fixed; the memory and file streams override it.
void TStream::SetSize(int64_t) {
    throw EStreamError("Stream size cannot be changed");
}

// A count of zero or less passes without calling Read; any short answer raises.
void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// Example: count 0 with a 200 KiB source rewinds it and copies four passes of 64, 64, 64 and 8
// KiB; the buffer is min(count, chunk) bytes, so a small copy allocates little.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    std::vector<char> buffer(static_cast<size_t>(std::min(count, kChunk)));
    int64_t done = 0;
    while (done < count) {
        const int64_t n = std::min(count - done, kChunk);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        done += n;
    }
    return done;
}

// Stops only when Read answers 0 or less, not at GetSize, so a stream whose size is unknown or
// wrong is still read fully.
std::string TStream::ReadToEnd() {
    std::string out;
    std::vector<char> buffer(kChunk);
    for (;;) {
        const int64_t n = Read(buffer.data(), kChunk);
        if (n <= 0) break;
        out.append(buffer.data(), static_cast<size_t>(n));
    }
    return out;
}

void TStream::ReadExact(void* buffer, int64_t count) {
    if (Read(buffer, count) != count) throw EReadError("Error reading from stream");
}

void TStream::WriteExact(const void* buffer, int64_t count) {
    if (Write(buffer, count) != count) throw EWriteError("Error writing to stream");
}

// The byte order on disk is little-endian, as is every machine we build for.
static_assert(std::endian::native == std::endian::little);

// The value's bytes go out as they lie in memory; the static_assert above makes that
// little-endian.
void TStream::WriteInteger(int32_t value) {
    WriteExact(&value, 4);
}
int32_t TStream::ReadInteger() {
    int32_t value = 0;
    ReadExact(&value, 4);
    return value;
}
void TStream::WriteWord(uint16_t value) {
    WriteExact(&value, 2);
}
uint16_t TStream::ReadWord() {
    uint16_t value = 0;
    ReadExact(&value, 2);
    return value;
}
void TStream::WriteDateTime(double value) {
    WriteExact(&value, 8);
}
double TStream::ReadDateTime() {
    double value = 0;
    ReadExact(&value, 8);
    return value;
}
// Example: "abc" becomes 03 00 00 00 and then the three bytes; an empty string writes only the
// four zero bytes.
void TStream::WriteString(const std::string& value) {
    WriteInteger(static_cast<int32_t>(value.size()));
    if (!value.empty()) WriteExact(value.data(), static_cast<int64_t>(value.size()));
}
std::string TStream::ReadString() {
    const int32_t length = ReadInteger();
    if (length < 0) throw EReadError("Error reading from stream");
    // Grow with what really arrives: a lying length must not reserve gigabytes.
    std::string value;
    int64_t left = length;
    // Example: a length of 150000 grows the string to 65536, 131072, then 150000, reading each
    // piece; a stream that ends early raises at the first short chunk, before more memory is
    // taken.
    while (left > 0) {
        const int64_t n = std::min(left, kChunk);
        const size_t at = value.size();
        value.resize(at + static_cast<size_t>(n));
        ReadExact(value.data() + at, n);
        left -= n;
    }
    return value;
}

// ---------------------------------------------------------------------------

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t size = GetSize();
    // A position at or beyond the end, which Seek allows, answers 0.
    if (count <= 0 || FPosition >= size) return 0;
    const int64_t n = std::min(count, size - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const int64_t end = FPosition + count;
    // Writing past the end grows the data and resize zero-fills any gap: size 4, position 10,
    // writing 2 bytes gives size 12 with bytes 4 to 9 zero.
    if (end > GetSize()) FData.resize(static_cast<size_t>(end));
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
    case TSeekOrigin::soBeginning:
        FPosition = offset;
        break;
    case TSeekOrigin::soCurrent:
        FPosition += offset;
        break;
    case TSeekOrigin::soEnd:
        FPosition = GetSize() + offset;
        break;
    }
    // Seeking before the start clamps to 0; beyond the end is allowed and left to Read and Write.
    if (FPosition < 0) FPosition = 0;
    return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
    FData.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
    // Shrinking pulls the position back to the new end.
    if (FPosition > newSize) FPosition = newSize;
}

void TMemoryStream::Clear() {
    FData.clear();
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, TFileStream::fmOpenRead);
    LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
    TFileStream file(fileName, TFileStream::fmCreate);
    SaveToStream(file);
}

void TMemoryStream::LoadFromStream(TStream& source) {
    // Rewinds the source first, so its current position does not matter.
    source.SetPosition(0);
    FData = source.ReadToEnd();
    FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& target) {
    // Writes all the bytes, whatever this stream's own position is.
    target.WriteBuffer(FData.data(), GetSize());
}

// ---------------------------------------------------------------------------

int64_t TReadOnlyMemoryStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || FPosition >= FSize) return 0;
    const int64_t n = std::min(count, FSize - FPosition);
    std::memcpy(buffer, FData + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TReadOnlyMemoryStream::Write(const void*, int64_t) {
    // Every write answers 0, so WriteBuffer over this stream raises.
    return 0;
}

int64_t TReadOnlyMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
    case TSeekOrigin::soBeginning:
        FPosition = offset;
        break;
    case TSeekOrigin::soCurrent:
        FPosition += offset;
        break;
    case TSeekOrigin::soEnd:
        FPosition = FSize + offset;
        break;
    }
    if (FPosition < 0) FPosition = 0;
    return FPosition;
}

// ---------------------------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, TMode mode) : FFileName(fileName) {
    int flags = O_RDONLY;
    if (mode == fmOpenReadWrite) flags = O_RDWR;
    if (mode == fmCreate) flags = O_RDWR | O_CREAT | O_TRUNC;
    // O_CLOEXEC keeps the descriptor out of child processes; the 0644 mode matters only when
    // fmCreate makes a new file.
    FHandle = ::open(fileName.c_str(), flags | O_CLOEXEC, 0644);
    if (FHandle < 0) {
        const std::string reason = std::strerror(errno);
        if (mode == fmCreate)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
    }
    struct stat st {};
    // Opening a directory read-only can succeed; this turns it into the open error with its own
    // reason.
    if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        throw EFOpenError("Cannot open file \"" + fileName + "\". Is a directory");
    }
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    int64_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
        const ssize_t n = ::read(FHandle, out + done, static_cast<size_t>(count - done));
        // An interrupted call is retried; an error or end of file stops the loop with the count so
        // far, leaving callers to see a short answer.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(FHandle, in + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        // A short count leaves errno as the system set it, which the safe writer's stream reads to
        // name the reason.
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    const off_t pos = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    if (pos < 0) throw EStreamError("Cannot seek in file \"" + FFileName + "\"");
    return pos;
}

int64_t TFileStream::GetSize() {
    struct stat st {};
    // When fstat fails, falls back to the seek-based size.
    if (::fstat(FHandle, &st) != 0) return TStream::GetSize();
    return st.st_size;
}

void TFileStream::SetSize(int64_t newSize) {
    if (::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0)
        throw EStreamError("Cannot change the size of \"" + FFileName + "\". " +
                           std::strerror(errno));
    // Moves the position back only when it lay beyond the new end.
    if (Position() > newSize) Seek(newSize, TSeekOrigin::soBeginning);
}

void TFileStream::Flush() {
    // EINVAL and EROFS, a descriptor that cannot be synced or a read-only file system, are
    // ignored; any other failure raises.
    if (::fsync(FHandle) != 0 && errno != EINVAL && errno != EROFS)
        throw EWriteError("Cannot write file \"" + FFileName + "\". " + std::strerror(errno));
}
