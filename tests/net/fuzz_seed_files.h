#pragma once
// The seed files of the decoder fuzz targets (tests/fuzz/corpus/<target>/),
// made from sample messages: written again by a disabled test of each seed
// list, and checked to be current by another.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tervanix::test {

struct FuzzSeed {
    std::string corpus; // the fuzz target's name
    std::string file;
    std::vector<uint8_t> bytes;
};

inline std::filesystem::path fuzz_corpus_folder(const std::string& corpus)
{
    return std::filesystem::path(TERVANIX_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / corpus;
}

// False at the first file that cannot be written.
inline bool write_fuzz_seeds(const std::vector<FuzzSeed>& seeds)
{
    for (const FuzzSeed& seed : seeds) {
        std::filesystem::create_directories(fuzz_corpus_folder(seed.corpus));
        std::ofstream out(fuzz_corpus_folder(seed.corpus) / seed.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        if (!out)
            return false;
    }
    return true;
}

// The files that are missing or differ from their seed's bytes.
inline std::vector<std::string> stale_fuzz_seeds(const std::vector<FuzzSeed>& seeds)
{
    std::vector<std::string> stale;
    for (const FuzzSeed& seed : seeds) {
        auto const path = fuzz_corpus_folder(seed.corpus) / seed.file;
        std::ifstream file(path, std::ios::binary);
        std::vector<uint8_t> const stored { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
        if (!file.is_open() || stored != seed.bytes)
            stale.push_back(path.string());
    }
    return stale;
}

} // namespace tervanix::test
