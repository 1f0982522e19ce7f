#pragma once
// Voice capture: the settings check of a voice pipeline, the choice of a
// microphone's stream configuration, and the capture callback that mixes each
// device buffer down to mono, applies the microphone gain, meters the level
// and, while the pilot transmits, feeds the lock-free capture ring that the
// encoder thread drains. Also the records the voice threads share.
//
//     TRY(check_voice_capture_config(config));
//     auto chosen = choose_stream_config(ranges); // 48 kHz where the device can

#include "client/voice/capture_device.h"
#include "client/voice/queue.h"
#include "common/error.h"
#include "platform/audio/ring.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tervanix::client::voice {

inline constexpr uint32_t VOICE_RATE = 48000;     // Hz, of every encoded frame
inline constexpr size_t VOICE_FRAME_SAMPLES = 960; // 20 ms at 48 kHz

// Bit 63 of the transmit word: the pilot is transmitting. Its low 32 bits
// hold the current talk spurt id.
inline constexpr uint64_t TRANSMIT_BIT = uint64_t(1) << 63;

struct VoiceCaptureConfig {
    std::optional<std::string> input_device; // a device id text; none: the default device
    float microphone_gain = 1;
    uint64_t capture_queue_samples = 4800;
    uint64_t encoded_queue_packets = 8;
    uint32_t bitrate = 24000; // bits per second
    uint64_t jitter_target = 3; // packets
    uint64_t jitter_max = 10;
};

// The checks in their order; the first that fails is the error.
Result<void> check_voice_capture_config(const VoiceCaptureConfig& config);
Result<void> check_microphone_gain(float gain);

// Above zero when `a` ranks above `b`, below zero when under, zero when equal.
int compare_config_ranges(const InputConfigRange& a, const InputConfigRange& b);
// The best range containing 48 kHz, used at 48 kHz; otherwise the best of all
// at its maximum rate. Ranges in formats voice cannot read are skipped; none
// is left: none. Of equal ranges the later one wins.
std::optional<InputStreamConfig> choose_stream_config(std::span<const InputConfigRange> ranges);

// One raw sample of the format, as the float the capture callback mixes.
float sample_to_float(SampleFormat format, const std::byte* sample);

// One slot of the capture ring.
struct CapturedSample {
    uint32_t talk_spurt = 0;
    float sample = 0; // mono, after gain, within -1..1
};

struct VoiceCaptureShared {
    void set_capture_error(std::string text);
    std::optional<std::string> capture_error_copy() const;

    std::atomic<uint64_t> overruns { 0 };
    std::atomic<float> level { 0 };
    std::atomic<float> gain { 1 };
    std::atomic<bool> capture_failed { false };

private:
    mutable std::mutex m_error_mutex;
    std::optional<std::string> m_capture_error;
};

enum class VoiceCounter : uint8_t {
    EncodedDropped,
    ReceivedDropped,
    RejectedPackets,
    ConcealedFrames,
    EncodeFailures,
    DecodeErrors,
    SamplesPlayed,
    UnknownSender,
};
inline constexpr size_t VOICE_COUNTER_COUNT = 8;

struct VoiceMediaShared {
    void set_media_error(std::string text);
    std::optional<std::string> media_error_copy() const;
    void replace_speaking(std::vector<uint64_t> speaking);
    std::vector<uint64_t> speaking_copy() const;

    void count(VoiceCounter counter, uint64_t amount = 1)
    {
        counters[static_cast<size_t>(counter)].fetch_add(amount, std::memory_order_relaxed);
    }
    uint64_t counter(VoiceCounter counter) const
    {
        return counters[static_cast<size_t>(counter)].load(std::memory_order_relaxed);
    }

    std::array<std::atomic<uint64_t>, VOICE_COUNTER_COUNT> counters {};

private:
    mutable std::mutex m_speaking_mutex;
    std::vector<uint64_t> m_speaking;
    mutable std::mutex m_error_mutex;
    std::optional<std::string> m_media_error;
};

// What the capture callback holds. It takes no lock and allocates nothing.
struct CaptureCallbackState {
    VoiceCaptureShared* shared = nullptr;
    const std::atomic<uint64_t>* transmit = nullptr;
    audio::RingProducer<CapturedSample> ring;
    Parker* encoder_wake = nullptr;
    uint16_t channels = 1;
    SampleFormat format = SampleFormat::F32;
};

// One device buffer of interleaved samples in the state's format. Only whole
// frames are used; a partial frame at the end is ignored.
void capture_callback(CaptureCallbackState& state, std::span<const std::byte> buffer);

} // namespace tervanix::client::voice
