/*
 * Builds a WAV file in memory, header fields first and samples after them, and writes it into a
 * folder that belongs to the test process. The folder is made by the first call that needs it and
 * lives as long as the process's static objects.
 */
#include "tests/support/wav_file.h"

#include <cstring>
#include <fstream>
#include <unistd.h>

namespace tervanix::test {

namespace {

// Low byte first, as RIFF wants: 0x1234 is written as 34 12.
void put_u16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// The array of five takes a four-letter literal with its terminator, which is not written; "fmt "
// needs its trailing space to fill the tag.
void put_tag(std::vector<uint8_t>& out, char const (&tag)[5])
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(tag[i]));
}

} // namespace

std::vector<uint8_t> wav_bytes(uint32_t sample_rate, uint16_t channels, std::span<float const> interleaved)
{
    constexpr uint16_t ieee_float = 3;
    uint32_t const data_size = static_cast<uint32_t>(interleaved.size() * sizeof(float));
    std::vector<uint8_t> out;
    put_tag(out, "RIFF");
    // Counts the bytes after this field: the WAVE tag, the 8 + 16 byte format chunk and the data
    // chunk with its own 8. Two mono samples are 8 data bytes, so 44 here and 52 in the whole
    // file.
    put_u32(out, 4 + (8 + 16) + (8 + data_size));
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, ieee_float);
    put_u16(out, channels);
    put_u32(out, sample_rate);
    // Bytes a second: 48000 Hz in stereo gives 48000 * 2 * 4 = 384000.
    put_u32(out, sample_rate * channels * sizeof(float));
    put_u16(out, static_cast<uint16_t>(channels * sizeof(float)));
    put_u16(out, 32);
    put_tag(out, "data");
    put_u32(out, data_size);
    size_t const start = out.size();
    out.resize(start + data_size);
    // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
    if (data_size > 0)
        std::memcpy(out.data() + start, interleaved.data(), data_size); // little-endian host
    return out;
}

namespace {

// Removed with everything in it when the test process ends.
struct TempDir {
    TempDir()
        : path(std::filesystem::temp_directory_path() / ("tervanix-test-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path);
    }
    ~TempDir()
    {
        // With the error code overload a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

} // namespace

std::filesystem::path test_temp_dir()
{
    // The function's static is made once, on the first call, and destroyed at normal process exit.
    static TempDir const dir;
    return dir.path;
}

std::filesystem::path write_wav_file(std::string const& name, uint32_t sample_rate, uint16_t channels,
    std::span<float const> interleaved)
{
    auto const path = test_temp_dir() / name;
    auto const bytes = wav_bytes(sample_rate, channels, interleaved);
    // A file of the same name is replaced. The stream closes on return, so the caller gets the
    // path of a finished file.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace tervanix::test
