/*
 * These tests cover the layered stream filters. TSmartFilter writes a 32-byte header, then an
 * optional user-data block, then the payload, which may be scrambled by a password and compressed
 * by zlib. WriteContainer and ReadContainer wrap it over memory streams, and the header's CRC and
 * size are checked against the bytes they produce. Round trips go through every password, level
 * and user-data combination, and damaged or cut input must end in set messages. The CRC, compress,
 * scramble and bypass filters, the typed stream values and stream ownership are also tested on
 * their own.
 */
#include "storage/Filters.h"

#include "TestSupport.h"
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <zlib.h>

namespace {

// MakeSignature pads a short text with zero bytes, as the "AB" check near the end shows.
const TSmartFilterSignature kSig = TSmartFilter::MakeSignature("TEST");

// The seeded mt19937 makes the bytes repeatable between runs. The compressible form draws only
// from 'a' to 'd' so that zlib shrinks it, while the other form keeps whole random bytes.
std::string RandomBytes(size_t n, unsigned seed, bool compressible) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(compressible ? 'a' + rng() % 4 : rng());
    return s;
}

// User data: a small block of text that the read handler reads back exactly.
struct UserBlock {
    // The block holds 20 characters, which the offset arithmetic in the password test depends on.
    std::string written = "creation;description";
    std::string read;
    // Both lambdas capture this, so the UserBlock must outlive any filter given them.
    TUserDataRWEvent Writer() {
        return [this](TSmartFilter&, TStream& s) { s.WriteString(written); };
    }
    TUserDataRWEvent Reader() {
        return [this](TSmartFilter&, TStream& s) { read = s.ReadString(); };
    }
};

// The read-side callback is passed even when writing, and the bytes are taken only after Close has
// finished the container.
std::string WriteContainer(const std::string& payload, const std::string& password,
                           TZCompressionLevel level, UserBlock* ud = nullptr,
                           TSmartFilterSignature sig = kSig) {
    TMemoryStream out;
    TSmartFilter f(out, fmWrite, sig, password, level, ud ? ud->Reader() : nullptr,
                   ud ? ud->Writer() : nullptr);
    f.WriteBuffer(payload.data(), static_cast<int64_t>(payload.size()));
    f.Close();
    return out.Bytes();
}

// Reads the whole payload and closes; answers the payload or throws.
std::string ReadContainer(const std::string& bytes, const std::string& password,
                          UserBlock* ud = nullptr, TSmartFilterSignature sig = kSig) {
    TMemoryStream in(bytes);
    // The read side always passes zcNone, yet compressed containers load, so the compression in
    // use comes from the stored header.
    TSmartFilter f(in, fmRead, sig, password, zcNone, ud ? ud->Reader() : nullptr,
                   ud ? ud->Writer() : nullptr);
    // Close follows the full read because the trailing-data and CRC checks tested below report
    // through this path.
    std::string payload = f.ReadToEnd();
    f.Close();
    return payload;
}

} // namespace

// A plain container is a default THeaderRecord with "TEST" as its signature, followed by the raw
// payload. The CRC covers the header, with its CRC and size fields still zero, plus the payload.
// The size counts both parts: 32 + 12 = 44.
TEST(Container, PlainContainerMatchesTheLayoutByteForByte) {
    const std::string payload = "Quenara 1977";
    const std::string bytes = WriteContainer(payload, "", zcNone);

    THeaderRecord h;
    std::memcpy(h.Signature.data(), "TEST", 4);
    // The header struct's 32 bytes are copied straight out, which depends on its packed layout.
    std::string expected(reinterpret_cast<const char*>(&h), 32);
    expected += payload;
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(expected.data()),
                               static_cast<uInt>(expected.size()));
    const uint32_t size = static_cast<uint32_t>(expected.size());
    // The CRC and size go in at offsets 6 and 10, in the host byte order that memcpy copies.
    std::memcpy(&expected[6], &crc, 4);
    std::memcpy(&expected[10], &size, 4);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(bytes[14], 0); // EncoType
    EXPECT_EQ(bytes[15], 0); // CompType
}

TEST(Container, EmptyPayloadChecksumCoversTheZeroedHeaderOnly) {
    const std::string bytes = WriteContainer("", "", zcNone);
    // An empty payload leaves just the 32 header bytes.
    ASSERT_EQ(bytes.size(), 32u);
    std::string zeroed = bytes;
    // Zeroing bytes 6 to 13 rebuilds the state the checksum was computed over.
    std::memset(&zeroed[6], 0, 8);
    uint32_t stored;
    std::memcpy(&stored, &bytes[6], 4);
    EXPECT_EQ(stored, crc32(0, reinterpret_cast<const Bytef*>(zeroed.data()), 32));
    EXPECT_EQ(ReadContainer(bytes, ""), "");
    // Compressed and with user data, an empty payload still reads back.
    UserBlock ud;
    // Even with compression, a password and user data, the empty payload must read back and the
    // user block must match.
    EXPECT_EQ(ReadContainer(WriteContainer("", "k", zcMax, &ud), "k", &ud), "");
    EXPECT_EQ(ud.read, ud.written);
}

// The loops give 2 passwords × 4 levels × 2 user-data settings × 4 payloads = 64 cases. They cover
// an empty payload, a single byte, 300000 compressible bytes and 70000 random bytes.
TEST(Container, RoundTripsEveryCombination) {
    const std::string payloads[] = {"", "x", RandomBytes(300000, 1, true),
                                    RandomBytes(70000, 2, false)};
    for (const std::string& password : {std::string(), std::string("abc")})
        for (TZCompressionLevel level : {zcNone, zcFastest, zcDefault, zcMax})
            for (bool withUserData : {false, true})
                for (const std::string& payload : payloads) {
                    SCOPED_TRACE(testing::Message()
                                 << "password '" << password << "' level " << level << " ud "
                                 << withUserData << " size " << payload.size());
                    UserBlock ud;
                    const std::string bytes =
                        WriteContainer(payload, password, level, withUserData ? &ud : nullptr);
                    // Byte 14 is 1 exactly when a password is set. Byte 15 is 1 for any level
                    // other than zcNone.
                    EXPECT_EQ(bytes[14], password.empty() ? 0 : 1);
                    EXPECT_EQ(bytes[15], level == zcNone ? 0 : 1);
                    EXPECT_EQ(ReadContainer(bytes, password, withUserData ? &ud : nullptr),
                              payload);
                    if (withUserData) {
                        EXPECT_EQ(ud.read, ud.written);
                    }
                }
}

TEST(Container, PasswordKeyIsAlignedToThePayloadStart) {
    UserBlock ud; // user data moves the payload away from offset 32
    const std::string payload(9, '\0');
    const std::string bytes = WriteContainer(payload, "xyz", zcNone, &ud);
    // The user data takes 4 bytes and then its 20 characters, so the payload starts at 32 + 4 + 20
    // = 56.
    const size_t start = 32 + 4 + ud.written.size();
    ASSERT_EQ(bytes.size(), start + 9);
    // Nine zero bytes come out as the password repeated, so the key's first byte lines up with the
    // payload's first byte rather than with the file start.
    EXPECT_EQ(bytes.substr(start), "xyzxyzxyz");
    EXPECT_EQ(bytes.substr(32, 4 + ud.written.size()).substr(4), ud.written); // not scrambled

    // Scrambling twice with the same password restores the bytes.
    TMemoryStream raw;
    {
        // Each filter is scoped so that it is gone before its stream is read or copied.
        TEncoDecoFilter enc(raw, fmWrite, "xyz");
        enc.WriteBuffer("hello", 5);
    }
    TMemoryStream twice;
    {
        TEncoDecoFilter enc(twice, fmWrite, "xyz");
        enc.WriteBuffer(raw.Memory(), raw.Size());
    }
    // Applying the scramble a second time with the same password gives back the original bytes.
    EXPECT_EQ(twice.Bytes(), "hello");
}

TEST(Container, DamageIsReportedAtClose) {
    const std::string payload = RandomBytes(5000, 3, true);
    const std::string plain = WriteContainer(payload, "", zcNone);
    const std::string packed = WriteContainer(payload, "", zcMax);

    // A byte past the declared end is reported as a stream that was not read to its end.
    EXPECT_EQ(ErrorOf([&] { ReadContainer(plain + "!", ""); }),
              "¡Error! ¡El stream no terminó de leerse!");
    std::string flipped = plain;
    // Byte 100 lies inside the 5000-byte payload, which starts at 32, so only the CRC can notice
    // the flipped bit.
    flipped[100] ^= 1;
    EXPECT_EQ(ErrorOf([&] { ReadContainer(flipped, ""); }),
              "¡Error! ¡El CRC del archivo no coincide!");
    // In a compressed payload zlib may notice first; either way it fails.
    std::string flippedPacked = packed;
    // In the compressed copy, zlib rejects the flipped bit before any checksum is reached, and the
    // test pins its message.
    flippedPacked[60] ^= 0x40;
    const std::string err = ErrorOf([&] { ReadContainer(flippedPacked, ""); });
    EXPECT_EQ(err, "Decompression error: invalid bit length repeat");
    // A truncated compressed payload ends early and fails a check too.
    EXPECT_EQ(ErrorOf([&] { ReadContainer(packed.substr(0, packed.size() - 10), ""); }),
              "¡Error! ¡El stream no terminó de leerse!");
    // A wrong password does not decrypt: the checksum (or zlib) catches it.
    const std::string secret = WriteContainer(payload, "right", zcNone);
    // A wrong password yields wrong bytes that fail the CRC. An empty password on a scrambled
    // stream gets its own message instead.
    EXPECT_EQ(ErrorOf([&] { ReadContainer(secret, "wrong"); }),
              "¡Error! ¡El CRC del archivo no coincide!");
    EXPECT_EQ(ErrorOf([&] { ReadContainer(secret, ""); }),
              "The stream is scrambled and no password was given");
}

TEST(Container, OpeningFailures) {
    const std::string bytes = WriteContainer("abc", "", zcNone);
    // A different signature and a stream shorter than the 32-byte header both fail as an invalid
    // stream.
    EXPECT_EQ(
        ErrorOf([&] { ReadContainer(bytes, "", nullptr, TSmartFilter::MakeSignature("SCDS")); }),
        "Invalid file stream");
    EXPECT_EQ(ErrorOf([&] { ReadContainer(bytes.substr(0, 31), ""); }), "Invalid file stream");
    std::string ucl = bytes;
    // A compression type of 2 at byte 15 is refused, since only 0 and 1 are accepted.
    ucl[15] = 2;
    EXPECT_EQ(ErrorOf([&] { ReadContainer(ucl, ""); }), "¡Invalid compressíon mode!");

    UserBlock ud;
    const std::string withUd = WriteContainer("abc", "", zcNone, &ud);
    // The reader takes 4 of the 24 stored user-data bytes. The error comes from constructing the
    // filter alone, so the user-data size is checked while the container is opened.
    TUserDataRWEvent shortReader = [](TSmartFilter&, TStream& s) { s.ReadInteger(); };
    EXPECT_EQ(ErrorOf([&] {
                  TMemoryStream in(withUd);
                  TSmartFilter f(in, fmRead, kSig, "", zcNone, shortReader, ud.Writer());
              }),
              "User data bytes read differ from stream user size");
}

TEST(Container, CheckSignatureLeavesThePositionAlone) {
    TMemoryStream s("junk" + WriteContainer("abc", "", zcNone));
    // The container starts 4 bytes into the stream, after the junk prefix.
    s.SetPosition(4);
    EXPECT_TRUE(TSmartFilter::CheckSignature(s, kSig));
    EXPECT_FALSE(TSmartFilter::CheckSignature(s, TSmartFilter::MakeSignature('S', 'C', 'D', 'S')));
    // The two-argument form only peeks: the position stays at 4 whether or not the signature
    // matches.
    EXPECT_EQ(s.Position(), 4);
    THeaderRecord h;
    // The form with a header argument consumes the 32 header bytes, so the position moves from 4
    // to 36.
    EXPECT_TRUE(TSmartFilter::CheckSignature(s, kSig, h));
    EXPECT_EQ(s.Position(), 36);
    const uint32_t strmSize = h.StrmSize; // packed field: copy before binding
    // 35 is the 32-byte header plus the three payload bytes.
    EXPECT_EQ(strmSize, 35u);
    EXPECT_TRUE(TSmartFilter::CheckSignature(h, kSig));
    // Two bytes are too few for a signature, so the answer is false and the position is left
    // unmoved.
    TMemoryStream tiny("TE");
    EXPECT_FALSE(TSmartFilter::CheckSignature(tiny, kSig));
    EXPECT_EQ(tiny.Position(), 0);
    // A container opened with the other signature and its header accessors.
    s.SetPosition(4);
    // A filter opened at offset 4 reads the container from there. Size() reports 35, the same as
    // StrmSize.
    TSmartFilter f(s, fmRead, kSig, "", zcNone);
    EXPECT_TRUE(f.SignatureOk(kSig));
    EXPECT_EQ(f.SavedUserDataSize(), 0);
    EXPECT_EQ(f.Size(), 35);
    EXPECT_EQ(TSmartFilter::MakeSignature("AB"), (TSmartFilterSignature{'A', 'B', 0, 0}));
}

TEST(Container, UserDataTooLargeForTheHeaderIsRefused) {
    TMemoryStream out;
    TUserDataRWEvent big = [](TSmartFilter&, TStream& s) {
        const std::string block(65536, 'u');
        s.WriteBuffer(block.data(), 65536);
    };
    // The user-data size must fit in 16 bits, so 65536 bytes are refused while the filter is being
    // built.
    EXPECT_EQ(ErrorOf([&] { TSmartFilter f(out, fmWrite, kSig, "", zcNone, nullptr, big); }),
              "User data of 65536 bytes does not fit in the stream header (at most 65535)");
    TUserDataRWEvent largest = [](TSmartFilter&, TStream& s) {
        const std::string block(65535, 'u');
        s.WriteBuffer(block.data(), 65535);
    };
    TUserDataRWEvent readLargest = [](TSmartFilter&, TStream& s) {
        std::string block(65535, 0);
        s.ReadBuffer(block.data(), 65535);
    };
    TMemoryStream ok;
    {
        // Exactly 65535 bytes fit. The matching reader takes them all, so opening, reading and
        // closing succeed.
        TSmartFilter f(ok, fmWrite, kSig, "", zcDefault, readLargest, largest);
        f.WriteBuffer("x", 1);
        f.Close();
    }
    ok.SetPosition(0);
    TSmartFilter r(ok, fmRead, kSig, "", zcNone, readLargest, largest);
    EXPECT_EQ(r.SavedUserDataSize(), 65535);
    EXPECT_EQ(r.ReadToEnd(), "x");
    EXPECT_NO_THROW(r.Close());
}

TEST(Container, PositionQueriesAndRewinds) {
    TMemoryStream out;
    TSmartFilter w(out, fmWrite, kSig, "", zcDefault);
    // The CRC is captured before any write and must stay unchanged through position queries and a
    // seek to 0.
    const uint32_t primed = w.CurrentCRC();
    EXPECT_EQ(w.Position(), 0);
    EXPECT_EQ(w.CurrentCRC(), primed);
    // Seeking to 0 is allowed only while nothing has been written.
    EXPECT_EQ(w.Seek(0, TSeekOrigin::soBeginning), 0); // nothing passed yet: allowed
    EXPECT_EQ(w.CurrentCRC(), primed);
    w.WriteBuffer("abcdef", 6);
    // Position counts payload bytes only, giving 6 rather than 32 + 6.
    EXPECT_EQ(w.Position(), 6);
    // Once data has passed, every seek fails, whether it goes back, forward or to the end.
    EXPECT_EQ(ErrorOf([&] { w.Seek(0, TSeekOrigin::soBeginning); }), "Invalid stream operation");
    EXPECT_EQ(ErrorOf([&] { w.Seek(2, TSeekOrigin::soCurrent); }), "Invalid stream operation");
    EXPECT_EQ(ErrorOf([&] { w.Seek(0, TSeekOrigin::soEnd); }), "Invalid stream operation");
    w.Close();
    EXPECT_EQ(ReadContainer(out.Bytes(), ""), "abcdef");
}

TEST(Filters, SmallPieces) {
    TMemoryStream below;
    TZCompressFilter z(below, fmWrite, zcMax);
    // A compress filter refuses to be disabled.
    EXPECT_EQ(ErrorOf([&] { z.SetEnabled(false); }), "Compress filter can't be disabled");

    // A disabled filter passes straight through, positions relative to its start.
    TMemoryStream s("0123456789");
    // The CRC filter starts at offset 4, so its Size is 10 - 4 = 6, and Seek(1) reaches the '5' at
    // offset 5.
    s.SetPosition(4);
    TCRCFilter crc(s, fmRead);
    crc.SetEnabled(false);
    EXPECT_EQ(crc.Size(), 6);
    EXPECT_EQ(crc.Seek(1, TSeekOrigin::soBeginning), 1);
    char c;
    crc.ReadBuffer(&c, 1);
    EXPECT_EQ(c, '5');
    // Nothing is summed while the filter is disabled, so the CRC stays 0.
    EXPECT_EQ(crc.CRC(), 0u);
    crc.SetEnabled(true);
    crc.ReadBuffer(&c, 1);
    // After it is enabled again, the CRC covers only the '6' read since then.
    EXPECT_EQ(crc.CRC(), crc32(0, reinterpret_cast<const Bytef*>("6"), 1));

    // Typed values and their short-transfer errors.
    TMemoryStream t;
    // The typed values are read back in the order they were written.
    t.WriteInteger(-7);
    t.WriteWord(65535);
    t.WriteDateTime(45000.5);
    t.WriteString("Quenara");
    t.SetPosition(0);
    EXPECT_EQ(t.ReadInteger(), -7);
    EXPECT_EQ(t.ReadWord(), 65535);
    EXPECT_EQ(t.ReadDateTime(), 45000.5);
    EXPECT_EQ(t.ReadString(), "Quenara");
    // Reading past the written data fails with the stream's read error.
    EXPECT_EQ(ErrorOf([&] { t.ReadWord(); }), "Error reading from stream");
    TMemoryStream liar;
    // A length prefix of 0x7FFFFFFF with nothing behind it must fail as a short read.
    liar.WriteInteger(0x7FFFFFFF); // claims 2 GB, holds nothing
    liar.SetPosition(0);
    EXPECT_EQ(ErrorOf([&] { liar.ReadString(); }), "Error reading from stream");
    // A read-only memory stream refuses any write.
    TReadOnlyMemoryStream ro("abc", 3);
    EXPECT_EQ(ErrorOf([&] { ro.WriteInteger(1); }), "Error writing to stream");
}

// Damaged containers kept as files: each line of the index names a file and
// the message that reading it must end with.
TEST(Container, DamagedFilesGiveTheirMessages) {
    const std::string dir = std::string(VELAMAR_TEST_DATA) + "/fuzz_container/";
    std::ifstream index(dir + "expected.txt");
    ASSERT_TRUE(index.good());
    std::string line;
    int count = 0;
    // Each index line is a file name, a tab and the expected message. Blank lines and lines
    // starting with # are skipped.
    while (std::getline(index, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        const std::string name = line.substr(0, tab), message = line.substr(tab + 1);
        SCOPED_TRACE(name);
        TMemoryStream file;
        file.LoadFromFile(dir + name);
        // An expected message of "ok" means the file must read without error, which ErrorOf shows
        // as an empty string.
        EXPECT_EQ(ErrorOf([&] { ReadContainer(file.Bytes(), "", nullptr); }),
                  message == "ok" ? "" : message);
        ++count;
    }
    // Requiring at least 6 entries stops an empty or missing index from passing without checking
    // anything.
    EXPECT_GE(count, 6);
}

TEST(Filters, AnOwnedStreamGoesWithItsFilterABorrowedOneStays) {
    struct TCountedStream : TMemoryStream {
        explicit TCountedStream(int& alive) : TMemoryStream("abc"), Alive(alive) { ++Alive; }
        ~TCountedStream() override { --Alive; }
        int& Alive;
    };
    int alive = 0;
    {
        // A filter given a unique_ptr owns that stream, so the counter drops back to 0 when the
        // filter goes out of scope.
        TCRCFilter owning(std::make_unique<TCountedStream>(alive), fmRead);
        char c[3];
        owning.ReadBuffer(c, 3);
        EXPECT_EQ(owning.CRC(), crc32(0, reinterpret_cast<const Bytef*>("abc"), 3));
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
    // A filter given a reference leaves the stream alive and usable after the filter is gone.
    TCountedStream below(alive);
    { TBypassFilter borrowing(below, fmRead); }
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(below.Size(), 3);
}
