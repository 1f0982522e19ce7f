// Runs a fuzz target's seed corpus through its entry as an ordinary test.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Each regular file directly inside TERVANIX_FUZZ_CORPUS_DIR is read whole, in binary, and passed
// to the one entry linked into this test. A target that aborts on a broken rule ends the process,
// so the seeds after it don't run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzCorpus, EverySeedRunsCleanly)
{
    size_t seeds = 0;
    for (auto const& entry : std::filesystem::directory_iterator(TERVANIX_FUZZ_CORPUS_DIR)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        ++seeds;
    }
    // Without this, an empty folder would pass having tested nothing.
    EXPECT_GT(seeds, 0u);
}
