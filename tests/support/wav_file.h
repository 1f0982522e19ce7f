#pragma once
// Small WAV files made at test time: 32-bit float samples, so the values a
// test writes are the values the decoder reads back.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tervanix::test {

// The bytes of a WAV file holding `interleaved` samples of `channels` channels.
std::vector<uint8_t> wav_bytes(uint32_t sample_rate, uint16_t channels, std::span<float const> interleaved);

// Writes such a file and returns its path under the test's temporary folder.
std::filesystem::path write_wav_file(std::string const& name, uint32_t sample_rate, uint16_t channels,
    std::span<float const> interleaved);

// A folder for this test process's files, made on first use.
std::filesystem::path test_temp_dir();

} // namespace tervanix::test
