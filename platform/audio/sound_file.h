#pragma once
// Decoding sound files (WAV and the other PCM formats libsndfile reads) into
// stereo float frames: whole from memory, or chunk by chunk from a file.

#include "common/error.h"
#include "platform/audio/mixer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace tervanix::audio {

// Longest sound decoded whole into memory: about 23 minutes at 48 kHz.
inline constexpr uint64_t max_decoded_frames = uint64_t(1) << 26;

// Decoded frames in memory; mono files play on both channels, files with more
// than two channels keep the first two.
struct SampleBuffer {
    uint32_t sample_rate = 0;
    std::vector<Frame> frames;
};

// Decodes a whole file held in memory.
Result<SampleBuffer> decode_sound_memory(std::span<uint8_t const> bytes);

// Reads a sound file chunk by chunk, for streaming.
class SoundFileReader {
public:
    static Result<std::unique_ptr<SoundFileReader>> open(std::filesystem::path const& path);
    ~SoundFileReader();
    SoundFileReader(SoundFileReader const&) = delete;
    SoundFileReader& operator=(SoundFileReader const&) = delete;

    // As the file's header says.
    uint64_t frame_count() const { return m_frames; }
    uint32_t sample_rate() const { return m_sample_rate; }

    // Reads up to out.size() frames; 0 at the end of the file.
    Result<size_t> read(std::span<Frame> out);
    Result<void> seek(uint64_t frame);

private:
    SoundFileReader() = default;

    void* m_file = nullptr;
    uint64_t m_frames = 0;
    uint32_t m_sample_rate = 0;
    uint32_t m_channels = 0;
    std::vector<float> m_interleaved;
};

} // namespace tervanix::audio
