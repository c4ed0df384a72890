// The kept corpora of the fuzz targets that read with Qt Core.
#include "RunRes.h"
#include "RunSettings.h"
#include "TestSupport.h"

TEST(FuzzCorpus, ResAddresses) {
    ReplayCorpus("fuzz_res", fuzzrun::RunRes);
}
TEST(FuzzCorpus, Settings) {
    ReplayCorpus("fuzz_settings", fuzzrun::RunSettings);
}
