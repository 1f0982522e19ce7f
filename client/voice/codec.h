#pragma once
// The voice codec: the encoder that turns captured samples into numbered
// 20 ms Opus packets (through the sample-rate converter when the microphone
// runs at another rate than 48 kHz), the body of the "voice-encode" thread,
// and the Opus decoder the playout uses.
//
//     auto encoder = VoiceEncoder::create(44100, 24000);
//     encoder->push_sample(sample, queue, shared); // a packet per 960 samples at 48 kHz

#include "client/voice/capture.h"
#include "client/voice/queue.h"
#include "common/error.h"
#include "net/client_messages.h"
#include "platform/audio/ring.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct OpusEncoder;
struct OpusDecoder;
struct SRC_STATE_tag;

namespace tervanix::client::voice {

using EncodedVoicePacket = net::OutgoingVoicePacket;

// A fixed-ratio mono converter that takes its input in chunks of 480 samples.
class VoiceResampler {
public:
    static constexpr size_t INPUT_CHUNK = 480;

    static Result<VoiceResampler> create(uint32_t input_rate, uint32_t output_rate);
    VoiceResampler(VoiceResampler&&) noexcept;
    VoiceResampler& operator=(VoiceResampler&&) noexcept;
    ~VoiceResampler();

    void reset();
    // One chunk of INPUT_CHUNK samples; the produced samples are appended.
    Result<void> process(std::span<const float> chunk, std::vector<float>& out);

private:
    VoiceResampler() = default;
    SRC_STATE_tag* m_state = nullptr;
    double m_ratio = 1;
    std::vector<float> m_output;
};

// What push_sample tells the thread.
enum class EncoderStep : uint8_t { Continue, Stop };

class VoiceEncoder {
public:
    // A failure is the text the thread reports ("starting Opus voice encoder:
    // ...", "starting voice capture resampler: ...").
    static Result<VoiceEncoder> create(uint32_t capture_rate, uint32_t bitrate);
    VoiceEncoder(VoiceEncoder&&) noexcept;
    VoiceEncoder& operator=(VoiceEncoder&&) noexcept;
    ~VoiceEncoder();

    // One sample from the capture ring: a new talk spurt id starts the packet
    // numbering again at 0; every 960 samples at 48 kHz become one packet on
    // the queue. Stop after a failure (reported) or on a closed queue.
    EncoderStep push_sample(CapturedSample sample, VoiceQueue<EncodedVoicePacket>& queue, VoiceMediaShared& shared);

    std::optional<uint32_t> talk_spurt() const { return m_talk_spurt; }
    uint32_t next_sequence() const { return m_sequence; }

private:
    VoiceEncoder() = default;
    EncoderStep start_spurt(uint32_t id, VoiceMediaShared& shared);
    EncoderStep encode_ready_frames(VoiceQueue<EncodedVoicePacket>& queue, VoiceMediaShared& shared);

    OpusEncoder* m_opus = nullptr;
    std::optional<VoiceResampler> m_resampler;
    std::vector<float> m_chunk;  // converter input, up to INPUT_CHUNK
    std::vector<float> m_frames; // 48 kHz samples waiting to be encoded
    size_t m_read = 0;
    std::optional<uint32_t> m_talk_spurt;
    uint32_t m_sequence = 0;
    std::array<uint8_t, net::VOICE_PAYLOAD_MAX_BYTES> m_output {};
};

struct EncoderThreadInputs {
    audio::RingConsumer<CapturedSample> ring;
    uint32_t capture_rate = VOICE_RATE;
    uint32_t bitrate = 24000;
    std::shared_ptr<VoiceQueue<EncodedVoicePacket>> queue;
    std::shared_ptr<VoiceMediaShared> shared;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<Parker> wake;
};

// The body of "voice-encode": drains the ring, parks at most 5 ms when it was
// empty, ends when the stop flag is seen after a pass.
void run_voice_encoder(EncoderThreadInputs inputs);

// A 48 kHz mono Opus decoder.
class VoiceDecoder {
public:
    static Result<VoiceDecoder> create();
    VoiceDecoder(VoiceDecoder&&) noexcept;
    VoiceDecoder& operator=(VoiceDecoder&&) noexcept;
    ~VoiceDecoder();

    // Samples written into `frame` (at most 960), or the libopus error.
    Result<size_t> decode(std::span<const uint8_t> packet, std::span<float, VOICE_FRAME_SAMPLES> frame);
    // Packet loss concealment: the frame that most likely followed.
    Result<size_t> conceal(std::span<float, VOICE_FRAME_SAMPLES> frame);
    void reset();

private:
    VoiceDecoder() = default;
    OpusDecoder* m_opus = nullptr;
};

} // namespace tervanix::client::voice
