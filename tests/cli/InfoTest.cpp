#include "CliTestSupport.h"
#include "storage/Filters.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace {

std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("velamar_cli_" + name)).string();
}

} // namespace

TEST(InfoCommand, ContainerOfUnknownSignatureWithUserDataIsVerified) {
    const std::string path = TempPath("info.bin");
    {
        TFileStream file(path, TFileStream::fmCreate);
        TUserDataRWEvent none;
        TUserDataRWEvent block = [](TSmartFilter&, TStream& s) { s.WriteString("bloque"); };
        TSmartFilter f(&file, fmWrite, TSmartFilter::MakeSignature("ABCD"), "", zcMax, false,
                       none, block);
        f.WriteBuffer("payload", 7);
        f.Close();
    }
    const TRun r = RunTool({"info", "--json", path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\"kind\": \"container\", \"ok\": true"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"signature\": \"ABCD\""), std::string::npos);
    EXPECT_NE(r.out.find("\"compType\": 1, \"userSize\": 10}"), std::string::npos) << r.out;

    // One byte more and the tool says so, exit status 1.
    {
        TFileStream file(path, TFileStream::fmOpenReadWrite);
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
    EXPECT_EQ(RunTool({}).status, 2);
    EXPECT_EQ(RunTool({"frobnicate"}).status, 2);
    EXPECT_EQ(RunTool({"info"}).status, 2);
    EXPECT_EQ(RunTool({"info", "--bogus", "x"}).status, 2);
    const TRun missing = RunTool({"info", "--json", "/nonexistent/file.bin"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("\"kind\": \"unknown\", \"ok\": false, \"error\": \"Cannot open file"),
              std::string::npos)
        << missing.out;
}
