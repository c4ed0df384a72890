// The Qt-free fuzz targets' kept corpora.
#include "CorpusReplay.h"
#include "RunCatalogue.h"
#include "RunCommandLine.h"
#include "RunResults.h"

TEST(FuzzCorpus, Results) {
    ReplayCorpus("fuzz_results", fuzzrun::RunResults);
}
TEST(FuzzCorpus, Catalogue) {
    ReplayCorpus("fuzz_catalogue", fuzzrun::RunCatalogue);
}
TEST(FuzzCorpus, CommandLine) {
    ReplayCorpus("fuzz_command_line", fuzzrun::RunCommandLine);
}
