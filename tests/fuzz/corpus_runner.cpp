// Runs every file of one fuzz target's seed corpus through its entry point, so
// the default build keeps the seeds decoding without a crash or a sanitizer
// report. The corpus folder comes from the build (TERVANIX_FUZZ_CORPUS).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size);

namespace {

TEST(FuzzCorpus, EverySeedRuns)
{
    std::filesystem::path const corpus = TERVANIX_FUZZ_CORPUS;
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus << " is missing";
    size_t seeds = 0;
    for (auto const& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> const bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GT(seeds, 0u) << "no seeds in " << corpus;
}

} // namespace
