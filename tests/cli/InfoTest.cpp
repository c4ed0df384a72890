/*
 * Builds a container with a made-up signature and a user data block, and checks that info --json
 * recognises and verifies it. After one byte is appended, the same file must fail with status 1
 * and the stream message. Bad invocations exit with 2, and an unreadable file exits with 1 and a
 * JSON error. The sample's embedded layer must be recognised, and a copy one byte longer or
 * shorter must fail.
 */
#include "CliTestSupport.h"
#include "TestSupport.h"
#include "storage/Filters.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace {

std::string TempPath(const std::string& name) {
    // Made on the first call and shared by every later call in this program.
    static const TTempFolder folder; // this run's own, removed at exit
    return folder.File(name);
}

} // namespace

TEST(InfoCommand, ContainerOfUnknownSignatureWithUserDataIsVerified) {
    const std::string path = TempPath("info.bin");
    {
        TFileStream file(path, TFileStream::fmCreate);
        TUserDataRWEvent none;
        TUserDataRWEvent block = [](TSmartFilter&, TStream& s) { s.WriteString("bloque"); };
        TSmartFilter f(file, fmWrite, TSmartFilter::MakeSignature("ABCD"), "", zcMax, none, block);
        f.WriteBuffer("payload", 7);
        // Closing the filter before the file stream goes out of scope makes the container complete
        // when info reads it.
        f.Close();
    }
    const TRun r = RunTool({"info", "--json", path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\"kind\": \"container\", \"ok\": true"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"signature\": \"ABCD\""), std::string::npos);
    // userSize is the size of the block the user data event wrote.
    EXPECT_NE(r.out.find("\"compType\": 1, \"userSize\": 10}"), std::string::npos) << r.out;

    // One byte more and the tool says so, exit status 1.
    {
        TFileStream file(path, TFileStream::fmOpenReadWrite);
        // Seeks to the end so the extra byte lands after the container.
        file.Seek(0, TSeekOrigin::soEnd);
        file.WriteBuffer("!", 1);
    }
    const TRun damaged = RunTool({"info", path});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.out.find("error: ¡Error! ¡El stream no terminó de leerse!"),
              std::string::npos)
        << damaged.out;
    std::filesystem::remove(path);
}

TEST(InfoCommand, UsageAndUnreadableFiles) {
    // No command, an unknown command, info with no file and an unknown option all exit with the
    // usage status.
    EXPECT_EQ(RunTool({}).status, 2);
    EXPECT_EQ(RunTool({"frobnicate"}).status, 2);
    EXPECT_EQ(RunTool({"info"}).status, 2);
    EXPECT_EQ(RunTool({"info", "--bogus", "x"}).status, 2);
    const TRun missing = RunTool({"info", "--json", "/nonexistent/file.bin"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(
        missing.out.find("\"kind\": \"unknown\", \"ok\": false, \"error\": \"Cannot open file"),
        std::string::npos)
        << missing.out;
}

TEST(InfoCommand, EmbeddedLayersAreRecognisedAndTheirLengthChecked) {
    const std::filesystem::path layer =
        std::filesystem::path(VELAMAR_DATA_DIR) / "resources" / "estatal.lay";
    if (!std::filesystem::exists(layer)) NO_SAMPLE_DATA();
    const TRun whole = RunTool({"info", layer.string()});
    EXPECT_EQ(whole.status, 0) << whole.out << whole.err;
    EXPECT_NE(whole.out.find("kind: embedded-layer"), std::string::npos) << whole.out;
    EXPECT_NE(whole.out.find("rows: 1"), std::string::npos) << whole.out;

    // One byte more than the stated length, then one byte less.
    const std::string path = TempPath("layer.lay");
    // +1 pads the copy with a zero byte and -1 cuts off its last byte. Either way the stated
    // length no longer matches the file.
    for (int delta : {1, -1}) {
        {
            TFileStream in(layer.string(), TFileStream::fmOpenRead);
            std::string bytes = in.ReadToEnd();
            bytes.resize(bytes.size() + delta, '\0');
            TFileStream out(path, TFileStream::fmCreate);
            out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        }
        const TRun damaged = RunTool({"info", path});
        EXPECT_EQ(damaged.status, 1) << damaged.out;
    }
    std::filesystem::remove(path);
}
