// Runs every seed of each fuzz target's corpus through its entry point, so the
// default build checks the seeds without libFuzzer. Every target is compiled
// into this one program with its entry renamed to <name>_fuzz_entry (see the
// CMakeLists), and fuzz_entries.inc names them all.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#define TERVANIX_FUZZ_ENTRY(name) extern "C" int name##_fuzz_entry(const uint8_t* data, size_t size);
#include "fuzz_entries.inc"
#undef TERVANIX_FUZZ_ENTRY

namespace {

struct FuzzTarget {
    const char* name; // the corpus folder's name, as the target's file names it
    int (*entry)(const uint8_t* data, size_t size);
};

#define TERVANIX_FUZZ_ENTRY(name) FuzzTarget { #name, name##_fuzz_entry },
constexpr FuzzTarget fuzz_targets[] = {
#include "fuzz_entries.inc"
};
#undef TERVANIX_FUZZ_ENTRY

// Names the target in a failure, not its bytes.
void PrintTo(const FuzzTarget& target, std::ostream* out) { *out << target.name; }

class FuzzCorpus : public testing::TestWithParam<FuzzTarget> { };

TEST_P(FuzzCorpus, EverySeedRunsThroughTheEntry)
{
    std::filesystem::path const folder = std::filesystem::path(TERVANIX_FUZZ_CORPORA) / GetParam().name;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<uint8_t> const bytes { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(GetParam().entry(bytes.data(), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GT(seeds, 0u);
}

INSTANTIATE_TEST_SUITE_P(EachTarget, FuzzCorpus, testing::ValuesIn(fuzz_targets),
    [](const testing::TestParamInfo<FuzzTarget>& info) { return std::string(info.param.name); });

} // namespace
