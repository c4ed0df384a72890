// Stream filters and the protected container built from them.
//
// A container is a 32-byte header, an optional caller-defined user-data block
// and a payload that is checksummed (CRC-32 over header, user data and plain
// payload), optionally zlib-compressed and optionally scrambled with a
// repeating key. TSmartFilter writes and checks the header and stacks the
// other filters below itself; every filter is itself a stream.
#pragma once

#include "storage/Exception.h"
#include "storage/Streams.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct z_stream_s;

enum TFilterMode { fmReadWrite, fmRead, fmWrite };
enum TEncodeType : uint8_t { enNone = 0, enSimple = 1 };
enum TComprType : uint8_t { cmNone = 0, cmZLib = 1, cmUCL = 2 };
// The four levels of the zlib binding, mapped to zlib levels 0, 1, -1 and 9.
enum TZCompressionLevel { zcNone, zcFastest, zcDefault, zcMax };
int ZLibLevel(TZCompressionLevel level);

// zlib reported damaged data or could not work.
class EZLibError : public EStreamError {
    using EStreamError::EStreamError;
};

using TSmartFilterSignature = std::array<char, 4>;
// 16-bit set sfDummy0..sfDummy15; always written as 0, never read.
using TSmartFilterFlags = uint16_t;

#pragma pack(push, 1)
struct THeaderRecord {
    TSmartFilterSignature Signature{};
    TSmartFilterFlags Flags = 0;
    uint32_t Checksum = 0;
    uint32_t StrmSize = 0;
    uint8_t EncoType = enNone;
    uint8_t CompType = cmNone;
    uint8_t Reserved[14] = {};
    uint16_t UserSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(THeaderRecord) == 32, "the container header is 32 bytes on disk");

// The stream below a filter: a reference is borrowed (the caller keeps it
// alive longer than the filter), a std::unique_ptr is owned by the filter.
class TFilterStream {
public:
    TFilterStream(TStream& stream) : FStream(&stream) {}
    template <class S>
    TFilterStream(std::unique_ptr<S> stream) : FOwned(std::move(stream)), FStream(FOwned.get()) {}

private:
    friend class TCustomFilter;
    std::unique_ptr<TStream> FOwned;
    TStream* FStream;
};

// Base of every filter: a stream over the stream below. Positions are relative
// to where the stream below stood when the filter was created (StreamOfs).
class TCustomFilter : public TStream {
public:
    TCustomFilter(TFilterStream aStream, TFilterMode aMode);
    ~TCustomFilter() override;
    TCustomFilter(const TCustomFilter&) = delete;
    TCustomFilter& operator=(const TCustomFilter&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;

    virtual void SetEnabled(bool value) { FEnabled = value; }
    virtual bool GetEnabled() const { return FEnabled; }
    bool Enabled() const { return GetEnabled(); }
    TFilterMode Mode() const { return FMode; }
    TStream* Stream() const { return FStream; }
    int64_t StreamOfs() const { return FStreamOfs; }

protected:
    virtual int64_t FilterRead(void* buffer, int64_t count) = 0;
    virtual int64_t FilterWrite(const void* buffer, int64_t count) = 0;
    // Default: seek the stream below, positions relative to StreamOfs.
    virtual int64_t FilterSeek(int64_t offset, TSeekOrigin origin);
    int64_t SeekBelow(int64_t offset, TSeekOrigin origin);
    // Frees the stream below when owned (for filters that must close it early).
    void ReleaseStream();

private:
    std::unique_ptr<TStream> FOwnedStream;
    TStream* FStream;
    TFilterMode FMode;
    int64_t FStreamOfs;
    bool FEnabled = true;
};

// Passes bytes unchanged.
class TBypassFilter : public TCustomFilter {
public:
    using TCustomFilter::TCustomFilter;

protected:
    int64_t FilterRead(void* buffer, int64_t count) override;
    int64_t FilterWrite(const void* buffer, int64_t count) override;
};

// Repeating-key scrambling, the same in both directions. The key is aligned to
// the filter's own start: byte p is combined with password byte p mod length.
class TEncoDecoFilter : public TCustomFilter {
public:
    TEncoDecoFilter(TFilterStream aStream, TFilterMode aMode, const std::string& Password);

protected:
    int64_t FilterRead(void* buffer, int64_t count) override;
    int64_t FilterWrite(const void* buffer, int64_t count) override;
    int64_t FilterSeek(int64_t offset, TSeekOrigin origin) override;

private:
    void Scramble(uint8_t* bytes, int64_t count);

    std::string FPassword;
    int64_t FPasswordLength;
    int64_t FKeyOffset = 1; // 1-based index of the next key byte
};

// Passes bytes unchanged while keeping their CRC-32 (IEEE 802.3 / zlib).
class TCRCFilter : public TCustomFilter {
public:
    TCRCFilter(TFilterStream aStream, TFilterMode aMode);

    // Adds bytes to the checksum without passing them anywhere.
    void AddBuffer(const void* buffer, int64_t size);
    // The checksum of everything added so far (register xor 0xFFFFFFFF).
    uint32_t CRC() const { return FCRC; }
    void ResetCRC();
    // Bytes that passed through (read or written) since the last rewind.
    int64_t Transferred() const { return FTransferred; }

protected:
    int64_t FilterRead(void* buffer, int64_t count) override;
    int64_t FilterWrite(const void* buffer, int64_t count) override;
    // Only a position query or a rewind before any byte passed is allowed.
    int64_t FilterSeek(int64_t offset, TSeekOrigin origin) override;

private:
    uint32_t FCRC = 0;
    int64_t FTransferred = 0;
};

// zlib (RFC 1950, window bits 15, memory level 8, default strategy): compresses
// on write, decompresses on read. Cannot be disabled.
class TZCompressFilter : public TCustomFilter {
public:
    TZCompressFilter(TFilterStream aStream, TFilterMode aMode,
                     TZCompressionLevel aCompressionLevel);
    ~TZCompressFilter() override;

    void SetEnabled(bool value) override;
    // Writing: flushes the rest of the compressed data to the stream below.
    // Called by the destructor too, where failures can only be dropped, so a
    // writer that cares about errors calls it first.
    void Finish();
    // Reading: whether the end of the zlib stream was reached.
    bool AtEnd() const { return FStreamEnd; }

protected:
    int64_t FilterRead(void* buffer, int64_t count) override;
    int64_t FilterWrite(const void* buffer, int64_t count) override;
    int64_t FilterSeek(int64_t offset, TSeekOrigin origin) override;

private:
    void Check(int code, bool deflating);
    bool Reading() const { return Mode() == fmRead; }

    std::unique_ptr<z_stream_s> FZStream;
    std::unique_ptr<uint8_t[]> FBuffer;
    TZCompressionLevel FLevel;
    bool FStreamEnd = false;
    bool FFinished = false;
    int64_t FTotal = 0; // plain bytes delivered or accepted
};

class TSmartFilter;
// User-data handler: the write handler writes its block into the stream it is
// given, the read handler reads exactly that block back.
using TUserDataRWEvent = std::function<void(TSmartFilter& Sender, TStream& Stream)>;

// The protected container. Open for reading (fmRead) or writing (any other
// mode) at the stream's current position; payload bytes go through Read or
// Write; Close finishes the header (writing) or runs the size and checksum
// checks (reading) and raises on failure. The destructor closes a container
// that was not closed, dropping any error: readers must call Close.
class TSmartFilter : public TCustomFilter {
public:
    TSmartFilter(TFilterStream aStream, TFilterMode aMode, const TSmartFilterSignature& aSignature,
                 const std::string& aPassword, TZCompressionLevel aCompressionLevel,
                 TUserDataRWEvent OnReadUD = nullptr, TUserDataRWEvent OnWriteUD = nullptr);
    // The same with the default signature.
    TSmartFilter(TFilterStream aStream, TFilterMode aMode, const std::string& aPassword,
                 TZCompressionLevel aCompressionLevel, TUserDataRWEvent OnReadUD = nullptr,
                 TUserDataRWEvent OnWriteUD = nullptr);
    ~TSmartFilter() override;

    void Close();
    bool Closed() const { return FClosed; }

    int64_t GetSize() override;

    static TSmartFilterSignature MakeSignature(char c1, char c2, char c3, char c4);
    static TSmartFilterSignature MakeSignature(const std::string& s);
    static TSmartFilterSignature DefaultSignature();
    // Reads a header at the stream's position, compares its signature and puts
    // the stream back where it was. A stream too short for a header answers false.
    static bool CheckSignature(TStream& aStream, const TSmartFilterSignature& aSignature);
    // The same, giving the header read and leaving the stream after it.
    static bool CheckSignature(TStream& aStream, const TSmartFilterSignature& aSignature,
                               THeaderRecord& aHeader);
    static bool CheckSignature(const THeaderRecord& aHeader,
                               const TSmartFilterSignature& aSignature);
    bool SignatureOk(const TSmartFilterSignature& aSignature) const;

    uint16_t SavedUserDataSize() const { return FHeader.UserSize; }
    const THeaderRecord& Header() const { return FHeader; }
    int64_t ContainerStart() const { return FStart; }
    // The checksum of what has passed so far, priming included.
    uint32_t CurrentCRC() const;

    const TUserDataRWEvent& OnReadUserData() const { return FOnReadUserData; }
    const TUserDataRWEvent& OnWriteUserData() const { return FOnWriteUserData; }

protected:
    int64_t FilterRead(void* buffer, int64_t count) override;
    int64_t FilterWrite(const void* buffer, int64_t count) override;
    int64_t FilterSeek(int64_t offset, TSeekOrigin origin) override;

private:
    void OpenForWriting(const TSmartFilterSignature& signature, const std::string& password,
                        TZCompressionLevel level);
    void OpenForReading(const TSmartFilterSignature& signature, const std::string& password);
    void BuildStack(bool reading, const std::string& password, TZCompressionLevel level);
    void PrimeChecksum();
    void FreeStack();
    void CloseAfterWriting();
    void CloseAfterReading();

    THeaderRecord FHeader;
    int64_t FStart = 0;
    bool FReading;
    bool FClosed = false;
    std::unique_ptr<TCustomFilter> FEncoFilter;
    std::unique_ptr<TCustomFilter> FCompFilter;
    std::unique_ptr<TCRCFilter> FCRCFilter;
    TUserDataRWEvent FOnReadUserData;
    TUserDataRWEvent FOnWriteUserData;
};
