/*
 * Implements the stream filters and the protected container. Each filter is a TStream over the
 * stream below it. Its positions count from where that stream stood at construction. When disabled
 * it passes bytes straight through; otherwise it transforms them in FilterRead and FilterWrite.
 * TSmartFilter builds its own stack at open time: CRC on top, zlib compression below it, and key
 * scrambling next to the stream below. So the checksum sees plain payload and scrambling sees
 * compressed bytes. Opening writes or reads the 32-byte header and user-data block and primes the
 * CRC with them. Close tears the stack down, then patches the header (writing) or checks size and
 * CRC (reading).
 */
#include "storage/Filters.h"

#include "storage/ScopeGuard.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>
#include <zlib.h>

namespace {
// Each compression filter has one buffer of this size. Compressed output collects here before it
// is written below, and compressed input is read into it before inflating.
constexpr int64_t kZBufferSize = 64 * 1024;
const char* const kInvalidOperation = "Invalid stream operation";
} // namespace

// -1 is zlib's default level. It is also returned for any value outside the enum.
int ZLibLevel(TZCompressionLevel level) {
    switch (level) {
    case zcNone:
        return 0;
    case zcFastest:
        return 1;
    case zcDefault:
        return -1;
    case zcMax:
        return 9;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// TCustomFilter

TCustomFilter::TCustomFilter(TFilterStream aStream, TFilterMode aMode)
    : FOwnedStream(std::move(aStream.FOwned)), FStream(aStream.FStream), FMode(aMode),
      FStreamOfs(FStream->Position()) {}

TCustomFilter::~TCustomFilter() = default;

// Drops the owned stream below, if there is one; a borrowed stream is left alone.
void TCustomFilter::ReleaseStream() {
    FOwnedStream.reset();
}

// A zero or negative count returns 0 without touching the filter or the stream below. A disabled
// filter passes the call straight to the stream below.
int64_t TCustomFilter::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    return GetEnabled() ? FilterRead(buffer, count) : FStream->Read(buffer, count);
}

int64_t TCustomFilter::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    return GetEnabled() ? FilterWrite(buffer, count) : FStream->Write(buffer, count);
}

int64_t TCustomFilter::Seek(int64_t offset, TSeekOrigin origin) {
    return GetEnabled() ? FilterSeek(offset, origin) : SeekBelow(offset, origin);
}

// Only absolute seeks are shifted by StreamOfs, but the result is always turned back into a
// filter-relative position. Example: with StreamOfs 100, Seek(10, soBeginning) moves the stream
// below to 110 and returns 10. soCurrent and soEnd offsets go through unchanged.
int64_t TCustomFilter::SeekBelow(int64_t offset, TSeekOrigin origin) {
    if (origin == TSeekOrigin::soBeginning) offset += FStreamOfs;
    return FStream->Seek(offset, origin) - FStreamOfs;
}

int64_t TCustomFilter::FilterSeek(int64_t offset, TSeekOrigin origin) {
    return SeekBelow(offset, origin);
}

// Size is seen from the filter's start, so bytes before StreamOfs are not counted.
int64_t TCustomFilter::GetSize() {
    return FStream->Size() - FStreamOfs;
}

// ---------------------------------------------------------------------------
// TBypassFilter

int64_t TBypassFilter::FilterRead(void* buffer, int64_t count) {
    return Stream()->Read(buffer, count);
}

int64_t TBypassFilter::FilterWrite(const void* buffer, int64_t count) {
    return Stream()->Write(buffer, count);
}

// ---------------------------------------------------------------------------
// TEncoDecoFilter

TEncoDecoFilter::TEncoDecoFilter(TFilterStream aStream, TFilterMode aMode,
                                 const std::string& Password)
    : TCustomFilter(std::move(aStream), aMode), FPassword(Password),
      FPasswordLength(static_cast<int64_t>(Password.size())) {
    // Without a key there is nothing to undo the scrambling with; reading
    // on would only produce garbage that fails later with a misleading error.
    if (FPasswordLength == 0)
        throw EStreamError("The stream is scrambled and no password was given");
}

// XORs each byte with the key byte at the current 1-based offset, wrapping after the last key
// byte. FKeyOffset is left at the key byte for the next call, so consecutive calls continue the
// key where the last one stopped. Applying it twice from the same offset gives the original bytes
// back.
void TEncoDecoFilter::Scramble(uint8_t* bytes, int64_t count) {
    const auto* key = reinterpret_cast<const uint8_t*>(FPassword.data());
    int64_t k = FKeyOffset - 1;
    for (int64_t i = 0; i < count; ++i) {
        bytes[i] ^= key[k];
        if (++k == FPasswordLength) k = 0;
    }
    FKeyOffset = k + 1;
}

int64_t TEncoDecoFilter::FilterRead(void* buffer, int64_t count) {
    // The key advances only by the bytes actually read, so a short read stays aligned with the
    // next byte of the stream.
    const int64_t n = Stream()->Read(buffer, count);
    if (n > 0) Scramble(static_cast<uint8_t*>(buffer), n);
    return n;
}

int64_t TEncoDecoFilter::FilterWrite(const void* buffer, int64_t count) {
    // The caller's buffer is const, so the bytes are scrambled in a copy.
    std::vector<uint8_t> scrambled(static_cast<const uint8_t*>(buffer),
                                   static_cast<const uint8_t*>(buffer) + count);
    const int64_t keyStart = FKeyOffset;
    Scramble(scrambled.data(), count);
    const int64_t n = Stream()->Write(scrambled.data(), count);
    // Keep the key aligned with what really reached the stream.
    FKeyOffset = (keyStart - 1 + std::max<int64_t>(n, 0)) % FPasswordLength + 1;
    return n;
}

int64_t TEncoDecoFilter::FilterSeek(int64_t offset, TSeekOrigin origin) {
    const int64_t pos = SeekBelow(offset, origin);
    // Realigns the key to the new filter-relative position. Position 12 with a 5-byte key gives
    // FKeyOffset 3, key index 2, which is 12 mod 5.
    FKeyOffset = pos % FPasswordLength + 1;
    return pos;
}

// ---------------------------------------------------------------------------
// TCRCFilter

TCRCFilter::TCRCFilter(TFilterStream aStream, TFilterMode aMode)
    : TCustomFilter(std::move(aStream), aMode) {}

void TCRCFilter::AddBuffer(const void* buffer, int64_t size) {
    // zlib's crc32 is the same table-driven CRC-32, only faster.
    const auto* bytes = static_cast<const Bytef*>(buffer);
    // zlib's crc32 takes a uInt length, so large buffers are fed in chunks of at most 2^30 bytes.
    // The running value carries across chunks.
    while (size > 0) {
        const uInt n = static_cast<uInt>(std::min<int64_t>(size, 1 << 30));
        FCRC = static_cast<uint32_t>(crc32(FCRC, bytes, n));
        bytes += n;
        size -= n;
    }
}

// 0 is the value crc32 starts a new checksum from. The byte count since the last rewind is
// forgotten too.
void TCRCFilter::ResetCRC() {
    FCRC = 0;
    FTransferred = 0;
}

int64_t TCRCFilter::FilterRead(void* buffer, int64_t count) {
    const int64_t n = Stream()->Read(buffer, count);
    // Only bytes that really passed are added, so after a short or failed read the checksum still
    // matches the data delivered.
    if (n > 0) {
        AddBuffer(buffer, n);
        FTransferred += n;
    }
    return n;
}

int64_t TCRCFilter::FilterWrite(const void* buffer, int64_t count) {
    const int64_t n = Stream()->Write(buffer, count);
    // As in FilterRead, the checksum covers only the bytes the stream below accepted.
    if (n > 0) {
        AddBuffer(buffer, n);
        FTransferred += n;
    }
    return n;
}

int64_t TCRCFilter::FilterSeek(int64_t offset, TSeekOrigin origin) {
    // A position query is forwarded to the layer below and changes nothing.
    if (offset == 0 && origin == TSeekOrigin::soCurrent) return Stream()->Seek(0, origin);
    // A rewind restarts the checksum; once bytes have passed, the layers below
    // (compression, scrambling) cannot be rewound with it.
    if (offset == 0 && origin == TSeekOrigin::soBeginning && FTransferred == 0) {
        ResetCRC();
        // After the reset the position below is only queried, not moved, because no byte has
        // passed yet.
        return Stream()->Seek(0, TSeekOrigin::soCurrent);
    }
    // Any other seek is refused, because the CRC register cannot be wound back.
    throw EStreamError(kInvalidOperation);
}

// ---------------------------------------------------------------------------
// TZCompressFilter

TZCompressFilter::TZCompressFilter(TFilterStream aStream, TFilterMode aMode,
                                   TZCompressionLevel aCompressionLevel)
    : TCustomFilter(std::move(aStream), aMode), FZStream(std::make_unique<z_stream_s>()),
      FBuffer(new uint8_t[kZBufferSize]), FLevel(aCompressionLevel) {
    // Zeroing the z_stream leaves zalloc, zfree and opaque null, which makes zlib use its default
    // allocator.
    std::memset(FZStream.get(), 0, sizeof(z_stream_s));
    if (Reading()) {
        // Window bits 15 means inflate expects a zlib header and trailer; deflateInit2 below uses
        // the same. A writer starts with the whole buffer as its output window.
        Check(inflateInit2(FZStream.get(), 15), false);
    } else {
        Check(
            deflateInit2(FZStream.get(), ZLibLevel(FLevel), Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY),
            true);
        FZStream->next_out = FBuffer.get();
        FZStream->avail_out = static_cast<uInt>(kZBufferSize);
    }
}

// A writer flushes unfinished compressed data before the zlib state is released. An error from
// Finish cannot leave a destructor, so it is dropped.
TZCompressFilter::~TZCompressFilter() {
    if (!Reading()) {
        try {
            Finish();
        } catch (const std::exception&) {
            // Only a caller that did not call Finish gets here; it chose not to hear.
        }
        deflateEnd(FZStream.get());
    } else {
        inflateEnd(FZStream.get());
    }
}

// Non-negative codes are success, and Z_BUF_ERROR only means no progress was possible, so both
// return. Other codes raise EZLibError. The message is zlib's own when it set one, otherwise
// zError's text for the code.
void TZCompressFilter::Check(int code, bool deflating) {
    if (code >= 0 || code == Z_BUF_ERROR) return;
    std::string message = FZStream->msg ? FZStream->msg : zError(code);
    throw EZLibError((deflating ? "Compression error: " : "Decompression error: ") + message);
}

// A disabled compression filter would pass plain bytes where compressed ones are expected, so only
// enabling is accepted.
void TZCompressFilter::SetEnabled(bool value) {
    if (!value) throw EStreamError("Compress filter can't be disabled");
    TCustomFilter::SetEnabled(value);
}

int64_t TZCompressFilter::FilterWrite(const void* buffer, int64_t count) {
    if (Reading() || FFinished) throw EStreamError(kInvalidOperation);
    z_stream_s& z = *FZStream;
    const auto* in = static_cast<const Bytef*>(buffer);
    int64_t left = count;
    while (left > 0) {
        // avail_in is a uInt, so input is handed to zlib in chunks of at most 2^30 bytes.
        const uInt chunk = static_cast<uInt>(std::min<int64_t>(left, 1 << 30));
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = chunk;
        // deflate runs until the chunk is consumed. Whenever the output window fills, it is
        // written below in full and reset. A partly filled window stays in the buffer for later
        // writes or Finish.
        while (z.avail_in > 0) {
            Check(deflate(&z, Z_NO_FLUSH), true);
            if (z.avail_out == 0) {
                Stream()->WriteBuffer(FBuffer.get(), kZBufferSize);
                z.next_out = FBuffer.get();
                z.avail_out = static_cast<uInt>(kZBufferSize);
            }
        }
        in += chunk;
        left -= chunk;
    }
    // All input was consumed, so the full count is reported. FTotal counts plain bytes accepted,
    // and FilterSeek reports it as the position.
    FTotal += count;
    return count;
}

void TZCompressFilter::Finish() {
    if (Reading() || FFinished) return;
    // Set before any work, so a failed Finish is not retried by the destructor and any later write
    // is refused.
    FFinished = true;
    z_stream_s& z = *FZStream;
    z.next_in = nullptr;
    z.avail_in = 0;
    // Z_FINISH is repeated until zlib reports the stream end. Each round writes whatever output it
    // produced, even a partly filled buffer, and gives zlib a fresh window.
    for (;;) {
        const int code = deflate(&z, Z_FINISH);
        Check(code, true);
        const int64_t pending = kZBufferSize - z.avail_out;
        if (pending > 0) Stream()->WriteBuffer(FBuffer.get(), pending);
        z.next_out = FBuffer.get();
        z.avail_out = static_cast<uInt>(kZBufferSize);
        if (code == Z_STREAM_END) break;
    }
}

int64_t TZCompressFilter::FilterRead(void* buffer, int64_t count) {
    if (!Reading()) throw EStreamError(kInvalidOperation);
    z_stream_s& z = *FZStream;
    auto* out = static_cast<Bytef*>(buffer);
    int64_t done = 0;
    while (done < count && !FStreamEnd) {
        // Input is refilled only once zlib has used all of the previous read.
        if (z.avail_in == 0) {
            const int64_t n = Stream()->Read(FBuffer.get(), kZBufferSize);
            if (n <= 0) break; // the zlib stream ends early: the caller sees a short read
            z.next_in = FBuffer.get();
            z.avail_in = static_cast<uInt>(n);
        }
        // inflate writes straight into the caller's buffer. Each call is capped at 2^30 bytes
        // because avail_out is a uInt.
        const uInt want = static_cast<uInt>(std::min<int64_t>(count - done, 1 << 30));
        z.next_out = out + done;
        z.avail_out = want;
        const int code = inflate(&z, Z_NO_FLUSH);
        // No preset dictionary is ever supplied, so a stream that asks for one is treated as
        // damaged data.
        if (code == Z_NEED_DICT) Check(Z_DATA_ERROR, false);
        Check(code, false);
        // Progress is how much of the output window inflate filled. Once the zlib stream has
        // ended, later reads return 0.
        done += want - z.avail_out;
        if (code == Z_STREAM_END) FStreamEnd = true;
    }
    FTotal += done;
    return done;
}

int64_t TZCompressFilter::FilterSeek(int64_t offset, TSeekOrigin origin) {
    // The position is the count of plain bytes passed, not a position in the compressed stream
    // below. A rewind is allowed only before any byte has passed.
    if (offset == 0 && origin == TSeekOrigin::soCurrent) return FTotal;
    if (offset == 0 && origin == TSeekOrigin::soBeginning && FTotal == 0) return 0;
    throw EStreamError(kInvalidOperation);
}

// ---------------------------------------------------------------------------
// TSmartFilter

TSmartFilter::TSmartFilter(TFilterStream aStream, TFilterMode aMode,
                           const TSmartFilterSignature& aSignature, const std::string& aPassword,
                           TZCompressionLevel aCompressionLevel, TUserDataRWEvent OnReadUD,
                           TUserDataRWEvent OnWriteUD)
    : TCustomFilter(std::move(aStream), aMode), FReading(aMode == fmRead),
      FOnReadUserData(std::move(OnReadUD)), FOnWriteUserData(std::move(OnWriteUD)) {
    // Only fmRead opens for reading; fmWrite and fmReadWrite both write a new container.
    if (FReading)
        OpenForReading(aSignature, aPassword);
    else
        OpenForWriting(aSignature, aPassword, aCompressionLevel);
}

TSmartFilter::TSmartFilter(TFilterStream aStream, TFilterMode aMode, const std::string& aPassword,
                           TZCompressionLevel aCompressionLevel, TUserDataRWEvent OnReadUD,
                           TUserDataRWEvent OnWriteUD)
    : TSmartFilter(std::move(aStream), aMode, DefaultSignature(), aPassword, aCompressionLevel,
                   std::move(OnReadUD), std::move(OnWriteUD)) {}

TSmartFilter::~TSmartFilter() {
    if (!FClosed) {
        try {
            Close();
        } catch (const std::exception&) {
            // Close() is where errors are reported; a destructor cannot raise.
        }
    }
}

TSmartFilterSignature TSmartFilter::MakeSignature(char c1, char c2, char c3, char c4) {
    return {c1, c2, c3, c4};
}

TSmartFilterSignature TSmartFilter::MakeSignature(const std::string& s) {
    TSmartFilterSignature sig{};
    for (size_t i = 0; i < sig.size() && i < s.size(); ++i)
        sig[i] = s[i];
    return sig;
}

TSmartFilterSignature TSmartFilter::DefaultSignature() {
    return MakeSignature('\x11', '\x08', '\x13', '\x60');
}

bool TSmartFilter::CheckSignature(TStream& aStream, const TSmartFilterSignature& aSignature) {
    const int64_t pos = aStream.Position();
    THeaderRecord header;
    // The position is put back on every path, including a short read that returns false.
    const auto back = ScopeExit([&] { aStream.SetPosition(pos); });
    return CheckSignature(aStream, aSignature, header);
}

bool TSmartFilter::CheckSignature(TStream& aStream, const TSmartFilterSignature& aSignature,
                                  THeaderRecord& aHeader) {
    THeaderRecord header;
    // aHeader is changed only when a whole header was read.
    if (aStream.Read(&header, sizeof header) != static_cast<int64_t>(sizeof header)) return false;
    aHeader = header;
    return CheckSignature(aHeader, aSignature);
}

bool TSmartFilter::CheckSignature(const THeaderRecord& aHeader,
                                  const TSmartFilterSignature& aSignature) {
    return aHeader.Signature == aSignature;
}

bool TSmartFilter::SignatureOk(const TSmartFilterSignature& aSignature) const {
    return CheckSignature(FHeader, aSignature);
}

uint32_t TSmartFilter::CurrentCRC() const {
    return FCRCFilter ? FCRCFilter->CRC() : 0;
}

void TSmartFilter::OpenForWriting(const TSmartFilterSignature& signature,
                                  const std::string& password, TZCompressionLevel level) {
    // The header is first written with Checksum and StrmSize still 0. CloseAfterWriting rewrites
    // it in place once both are known.
    FStart = Stream()->Position();
    FHeader = THeaderRecord{};
    FHeader.Signature = signature;
    FHeader.CompType = level != zcNone ? cmZLib : cmNone;
    FHeader.EncoType = password.empty() ? enNone : enSimple;
    Stream()->WriteBuffer(&FHeader, sizeof FHeader);
    // The user-data block goes straight to the stream below before any filter exists, so it is
    // neither compressed nor scrambled. Its size is measured from the change in position.
    if (FOnWriteUserData) {
        const int64_t before = Stream()->Position();
        FOnWriteUserData(*this, *Stream());
        const int64_t written = Stream()->Position() - before;
        // The header keeps the block's size in 16 bits; a larger block would
        // give a container that can never be read back.
        if (written > 0xFFFF)
            throw EStreamError("User data of " + std::to_string(written) +
                               " bytes does not fit in the stream header (at most 65535)");
        // UserSize is set after the header reached the stream; the rewrite at Close stores it.
        FHeader.UserSize = static_cast<uint16_t>(written);
    }
    BuildStack(false, password, level);
    PrimeChecksum();
}

void TSmartFilter::OpenForReading(const TSmartFilterSignature& signature,
                                  const std::string& password) {
    FStart = Stream()->Position();
    // The header and user data are read raw from the stream below, before the filter stack exists.
    if (Stream()->Read(&FHeader, sizeof FHeader) != static_cast<int64_t>(sizeof FHeader) ||
        !CheckSignature(FHeader, signature))
        throw EStreamError("Invalid file stream");
    // The read handler must consume exactly UserSize bytes, or the payload would start at the
    // wrong byte.
    if (FHeader.UserSize != 0 && FOnReadUserData) {
        const int64_t before = Stream()->Position();
        FOnReadUserData(*this, *Stream());
        if (Stream()->Position() - before != FHeader.UserSize)
            throw EReadError("User data bytes read differ from stream user size");
    }
    // BuildStack would treat cmUCL as uncompressed, so such a container is refused before the
    // stack is built.
    if (FHeader.CompType == cmUCL) throw EStreamError("¡Invalid compressíon mode!");
    // The level matters only to a deflating filter, so reading passes zcDefault.
    BuildStack(true, password, zcDefault);
    PrimeChecksum();
}

// The stack is built from the header, not from the arguments. Scrambling lies next to the stream
// below, compression above it and the CRC filter on top, each borrowing the one beneath. Writes go
// checksum, compress, scramble; reads run the other way. An absent step becomes a bypass filter,
// so there are always three layers.
void TSmartFilter::BuildStack(bool reading, const std::string& password, TZCompressionLevel level) {
    const TFilterMode mode = reading ? fmRead : fmWrite;
    if (FHeader.EncoType == enSimple)
        FEncoFilter = std::make_unique<TEncoDecoFilter>(*Stream(), mode, password);
    else
        FEncoFilter = std::make_unique<TBypassFilter>(*Stream(), mode);
    if (FHeader.CompType == cmZLib)
        FCompFilter = std::make_unique<TZCompressFilter>(*FEncoFilter, mode, level);
    else
        FCompFilter = std::make_unique<TBypassFilter>(*FEncoFilter, mode);
    FCRCFilter = std::make_unique<TCRCFilter>(*FCompFilter, mode);
}

// The checksum starts with the header with Checksum and StrmSize zeroed, since a writer only knows
// these at Close, and then the user-data block. In both modes that block is produced again in
// memory through the write handler. Reading therefore matches only when the reader's write handler
// gives the same bytes as the writer's, or both have none.
void TSmartFilter::PrimeChecksum() {
    THeaderRecord zeroed = FHeader;
    zeroed.Checksum = 0;
    zeroed.StrmSize = 0;
    FCRCFilter->ResetCRC();
    FCRCFilter->AddBuffer(&zeroed, sizeof zeroed);
    if (FOnWriteUserData) {
        TMemoryStream block;
        FOnWriteUserData(*this, block);
        FCRCFilter->AddBuffer(block.Memory(), block.Size());
    }
}

int64_t TSmartFilter::FilterRead(void* buffer, int64_t count) {
    if (!FReading || FClosed) throw EStreamError(kInvalidOperation);
    return FCRCFilter->Read(buffer, count);
}

int64_t TSmartFilter::FilterWrite(const void* buffer, int64_t count) {
    if (FReading || FClosed) throw EStreamError(kInvalidOperation);
    return FCRCFilter->Write(buffer, count);
}

int64_t TSmartFilter::FilterSeek(int64_t offset, TSeekOrigin origin) {
    if (FClosed) throw EStreamError(kInvalidOperation);
    // The CRC filter allows only a position query, or a rewind before any payload has passed.
    const int64_t pos = FCRCFilter->Seek(offset, origin);
    if (origin == TSeekOrigin::soBeginning) PrimeChecksum(); // a rewind restarted the register
    return pos;
}

int64_t TSmartFilter::GetSize() {
    // A reader reports the recorded StrmSize, which covers the whole container from its start,
    // header and user data included. A writer reports what has reached the stream below so far.
    if (FReading) return FHeader.StrmSize;
    return Stream()->Size() - FStart;
}

void TSmartFilter::FreeStack() {
    FCRCFilter.reset();
    FCompFilter.reset();
    FEncoFilter.reset();
}

void TSmartFilter::Close() {
    if (FClosed) return;
    // FClosed is set first, so a failed Close is not attempted again by a later call or by the
    // destructor.
    FClosed = true;
    // Tear everything down first; a failure is raised only afterwards.
    std::exception_ptr failure;
    try {
        if (FReading)
            CloseAfterReading();
        else
            CloseAfterWriting();
    } catch (...) {
        failure = std::current_exception();
    }
    FreeStack();
    ReleaseStream();
    if (failure) std::rethrow_exception(failure);
}

void TSmartFilter::CloseAfterWriting() {
    // The CRC is taken before its filter goes. Compression must be finished while the scrambling
    // filter below still exists, because Finish writes the last compressed bytes through it.
    const uint32_t crc = FCRCFilter->CRC();
    FCRCFilter.reset();
    if (auto* z = dynamic_cast<TZCompressFilter*>(FCompFilter.get())) z->Finish();
    FCompFilter.reset();
    FEncoFilter.reset();
    FHeader.Checksum = crc;
    // StrmSize covers the whole container from FStart, header and user data included, and must fit
    // in 32 bits.
    const int64_t size = Stream()->Size() - FStart;
    if (size > 0xFFFFFFFFLL)
        throw EStreamError("The stream is too large for its header (" + std::to_string(size) +
                           " bytes)");
    FHeader.StrmSize = static_cast<uint32_t>(size);
    // The header is rewritten at FStart, and the position is restored afterwards even if that
    // write raises.
    const int64_t pos = Stream()->Position();
    const auto back = ScopeExit([&] { Stream()->SetPosition(pos); });
    Stream()->SetPosition(FStart);
    Stream()->WriteBuffer(&FHeader, sizeof FHeader);
}

void TSmartFilter::CloseAfterReading() {
    // The CRC is read before the stack is freed. The checks compare the full size of the stream
    // below from FStart with StrmSize, then the computed CRC with the recorded one. A size
    // mismatch is reported first.
    const uint32_t crc = FCRCFilter->CRC();
    FreeStack();
    if (Stream()->Size() - FStart != static_cast<int64_t>(FHeader.StrmSize))
        throw EStreamError("¡Error! ¡El stream no terminó de leerse!");
    if (crc != FHeader.Checksum) throw EStreamError("¡Error! ¡El CRC del archivo no coincide!");
}
