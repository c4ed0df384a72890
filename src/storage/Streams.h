// Byte streams: the abstraction every reader and writer of the storage layer
// works on (files, memory, and the container filters stacked on top of them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;

    // Transfer up to count bytes; the answer is how many passed (0 at the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position and answers the new one.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t GetSize();
    virtual void SetSize(int64_t newSize);

    int64_t Size() { return GetSize(); }
    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

    // All-or-nothing transfers ("Stream read error" / "Stream write error").
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source's position; count 0 copies all of source
    // from its beginning. Answers the bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);
    // Reads from the position to the end, never trusting a size it cannot see.
    std::string ReadToEnd();

    // Typed values, little-endian. They use only Read and Write, so they serve
    // on any stream; a short transfer raises "Error reading from stream" or
    // "Error writing to stream".
    void WriteInteger(int32_t value);
    int32_t ReadInteger();
    void WriteWord(uint16_t value);
    uint16_t ReadWord();
    // The platform's date-time: days since 30 December 1899, as an IEEE double.
    void WriteDateTime(double value);
    double ReadDateTime();
    // 8-bit text: 32-bit length, then the bytes, no terminator.
    void WriteString(const std::string& value);
    std::string ReadString();

private:
    void ReadExact(void* buffer, int64_t count);
    void WriteExact(const void* buffer, int64_t count);
};

// A growable stream in memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string bytes) : FData(std::move(bytes)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t newSize) override;

    void Clear();
    const std::string& Bytes() const { return FData; }
    std::string& Bytes() { return FData; }
    const char* Memory() const { return FData.data(); }
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);
    void LoadFromStream(TStream& source);
    void SaveToStream(TStream& target);

private:
    std::string FData;
    int64_t FPosition = 0;
};

// Read-only stream over bytes owned by someone else (resources, fuzz input).
class TReadOnlyMemoryStream : public TStream {
public:
    TReadOnlyMemoryStream(const void* data, int64_t size)
        : FData(static_cast<const uint8_t*>(data)), FSize(size) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return FSize; }

private:
    const uint8_t* FData;
    int64_t FSize;
    int64_t FPosition = 0;
};

// A file on disk. fmOpenRead never writes; fmCreate creates or truncates.
class TFileStream : public TStream {
public:
    enum TMode { fmOpenRead, fmOpenReadWrite, fmCreate };
    TFileStream(const std::string& fileName, TMode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;

    const std::string& FileName() const { return FFileName; }
    // Writes buffered data to the disk; raises when the system refuses.
    void Flush();

private:
    std::string FFileName;
    int FHandle = -1;
};
