// The Qt-free fuzz targets' kept corpora.
#include "RunCatalogue.h"
#include "RunCommandLine.h"
#include "RunResults.h"
#include "TestSupport.h"

#include <functional>

TEST(FuzzCorpus, Results) {
    ReplayCorpus("fuzz_results", fuzzrun::RunResults);
}
TEST(FuzzCorpus, Catalogue) {
    ReplayCorpus("fuzz_catalogue", fuzzrun::RunCatalogue);
}
TEST(FuzzCorpus, CommandLine) {
    ReplayCorpus("fuzz_command_line", fuzzrun::RunCommandLine);
}

// The results target's first finding: a packet whose only field definition
// is not one (a misspelt element) opens with no fields, and reading a field
// there is a clear error.
TEST(FuzzCorpus, IndexesOutOfRangeAreErrors) {
    const std::string bytes =
        FileBytes(std::string(VELAMAR_TEST_DATA) + "/fuzz_results/no-fields.xml");
    TClientDataSet ds;
    ds.SetData(bytes);
    ASSERT_TRUE(ds.Active());
    EXPECT_EQ(ds.FieldCount(), 0);
    TOvdaColumnasList list;
    list.OvdaColumnas().AddOvdaColumn("PAN", tcPartido, {});
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { ds.Fields(0); }, "Field index 0 out of range: there are 0"},
        {[&] { ds.Fields(-1); }, "Field index -1 out of range: there are 0"},
        {[&] { ds.Aggregate(0); }, "Aggregate index 0 out of range: there are 0"},
        {[&] { list.GetOvdaColumnasByIndex(1); }, "Column index 1 out of range: there are 1"},
        {[&] { list.OvdaColumnas()[-1]; }, "Column index -1 out of range: there are 1"},
    };
    for (const auto& [call, message] : cases) {
        SCOPED_TRACE(message);
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    EXPECT_THROW(ds.Fields(0), EDatabaseError);
}
