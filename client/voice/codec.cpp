/*
 * Turns captured samples into Opus voice packets, and packets back into mono frames. The encoder
 * thread drains the capture ring into VoiceEncoder, which resamples if the device does not run at
 * 48 kHz, gathers samples in one buffer and queues a packet for each full frame. The talk spurt id
 * on the samples drives its state: a new id drops leftovers, resets the codec and restarts the
 * numbering. A failure on one frame is counted and skipped, while other failures end the thread.
 * The classes own raw library handles and pass them on by move, so a moved-from object may only be
 * destroyed or assigned to.
 */
#include "client/voice/codec.h"

#include "net/value_checks.h"
#include "platform/os/thread_name.h"

#include <opus/opus.h>
#include <samplerate.h>

#include <string>
#include <utility>

namespace tervanix::client::voice {

namespace {

// The frame buffer is compacted once this much of it has been encoded.
constexpr size_t COMPACT_AFTER = 2 * VOICE_FRAME_SAMPLES;

Error opus_error(std::string_view call, int code)
{
    return Error::msg(std::string(call) + ": " + opus_strerror(code));
}

Result<void> check_ctl(int result, std::string_view call, std::string_view context)
{
    if (result != OPUS_OK)
        return std::unexpected(opus_error(call, result).context(std::string(context)));
    return {};
}

// The returned pointer is owned by the caller, which must destroy it; VoiceEncoder does so in its
// destructor.
Result<OpusEncoder*> make_opus_encoder(uint32_t bitrate)
{
    if (bitrate < 6000 || bitrate > 128000)
        return make_error("voice bitrate must be within 6000..=128000");
    int code = OPUS_OK;
    OpusEncoder* encoder = opus_encoder_create(VOICE_RATE, 1, OPUS_APPLICATION_VOIP, &code);
    if (!encoder || code != OPUS_OK)
        return std::unexpected(opus_error("opus_encoder_create", code).context("creating Opus voice encoder"));
    // Each later setting is tried only while `configured` holds success, so the first error
    // survives and a single place below frees the encoder.
    Result<void> configured = check_ctl(opus_encoder_ctl(encoder, OPUS_SET_BITRATE(int(bitrate))),
        "opus_encoder_ctl", "setting Opus voice bitrate");
    if (configured)
        configured = check_ctl(opus_encoder_ctl(encoder, OPUS_SET_VBR(1)), "opus_encoder_ctl", "enabling Opus VBR");
    if (configured)
        configured = check_ctl(opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE)),
            "opus_encoder_ctl", "setting Opus voice signal");
    if (configured)
        configured = check_ctl(opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(5)), "opus_encoder_ctl",
            "setting Opus voice complexity");
    if (!configured) {
        opus_encoder_destroy(encoder);
        return std::unexpected(std::move(configured).error());
    }
    return encoder;
}

// Flattens an error and its contexts into one line, as the shared media error is a plain string.
std::string chain_text(std::string_view prefix, const Error& error)
{
    return std::string(prefix) + ": " + error.one_line();
}

} // namespace

// ---- resampler ----

Result<VoiceResampler> VoiceResampler::create(uint32_t input_rate, uint32_t output_rate)
{
    // Zero would be the divisor of the ratio below.
    if (input_rate == 0)
        return make_error("capture sample rate must be nonzero");
    VoiceResampler resampler;
    int code = 0;
    resampler.m_state = src_new(SRC_SINC_FASTEST, 1, &code);
    if (!resampler.m_state)
        return std::unexpected(Error::msg(src_strerror(code)).context("constructing the voice resampler"));
    resampler.m_ratio = double(output_rate) / double(input_rate);
    // Room for one converted chunk: from 24000 to 48000 Hz the ratio is 2, so two chunks' worth.
    // The 16 extra cover rounding and samples held back from earlier chunks.
    resampler.m_output.resize(static_cast<size_t>(INPUT_CHUNK * resampler.m_ratio) + 16);
    return resampler;
}

VoiceResampler::VoiceResampler(VoiceResampler&& other) noexcept
    : m_state(std::exchange(other.m_state, nullptr))
    , m_ratio(other.m_ratio)
    , m_output(std::move(other.m_output))
{
}

VoiceResampler& VoiceResampler::operator=(VoiceResampler&& other) noexcept
{
    // Without this test, self-assignment would delete the state and then keep the dangling
    // pointer.
    if (this != &other) {
        if (m_state)
            src_delete(m_state);
        m_state = std::exchange(other.m_state, nullptr);
        m_ratio = other.m_ratio;
        m_output = std::move(other.m_output);
    }
    return *this;
}

VoiceResampler::~VoiceResampler()
{
    if (m_state)
        src_delete(m_state);
}

void VoiceResampler::reset()
{
    // Clears the filter's history, so the end of one talk spurt does not sound in the start of the
    // next.
    src_reset(m_state);
}

Result<void> VoiceResampler::process(std::span<const float> chunk, std::vector<float>& out)
{
    // Zero-initialising leaves end_of_input at 0, which tells the converter that more follows; it
    // then treats successive chunks as one continuous signal.
    SRC_DATA data {};
    data.data_in = chunk.data();
    data.input_frames = static_cast<long>(chunk.size());
    data.data_out = m_output.data();
    data.output_frames = static_cast<long>(m_output.size());
    data.src_ratio = m_ratio;
    // The converter keeps what it could not use yet; the whole chunk is
    // always taken because the output buffer holds a chunk's worth.
    if (int const code = src_process(m_state, &data); code != 0)
        return std::unexpected(Error::msg(src_strerror(code)).context("processing voice resampler chunk"));
    // Appends to what `out` already holds. The number generated varies from call to call and can
    // be 0 while the filter fills.
    out.insert(out.end(), m_output.begin(), m_output.begin() + data.output_frames_gen);
    return {};
}

// ---- encoder ----

Result<VoiceEncoder> VoiceEncoder::create(uint32_t capture_rate, uint32_t bitrate)
{
    VoiceEncoder encoder;
    auto opus = make_opus_encoder(bitrate);
    if (!opus)
        return make_error(chain_text("starting Opus voice encoder", opus.error()));
    // From here the encoder object owns the handle, so the early return for a failed resampler
    // frees it too.
    encoder.m_opus = *opus;
    // At 48 kHz there is no resampler, and push_sample writes straight to the frame buffer.
    if (capture_rate != VOICE_RATE) {
        auto resampler = VoiceResampler::create(capture_rate, VOICE_RATE);
        if (!resampler)
            return make_error(chain_text("starting voice capture resampler", resampler.error()));
        encoder.m_resampler = std::move(*resampler);
        encoder.m_chunk.reserve(VoiceResampler::INPUT_CHUNK);
    }
    // Without a resampler the buffer grows to 1920 samples at most before it is compacted, so 2880
    // avoid reallocation while encoding.
    encoder.m_frames.reserve(3 * VOICE_FRAME_SAMPLES);
    return encoder;
}

VoiceEncoder::VoiceEncoder(VoiceEncoder&& other) noexcept
    : m_opus(std::exchange(other.m_opus, nullptr))
    , m_resampler(std::move(other.m_resampler))
    , m_chunk(std::move(other.m_chunk))
    , m_frames(std::move(other.m_frames))
    , m_read(other.m_read)
    , m_talk_spurt(other.m_talk_spurt)
    , m_sequence(other.m_sequence)
{
}

VoiceEncoder& VoiceEncoder::operator=(VoiceEncoder&& other) noexcept
{
    if (this != &other) {
        // The handle held so far is freed first, as the assignment below would otherwise lose it.
        if (m_opus)
            opus_encoder_destroy(m_opus);
        m_opus = std::exchange(other.m_opus, nullptr);
        m_resampler = std::move(other.m_resampler);
        m_chunk = std::move(other.m_chunk);
        m_frames = std::move(other.m_frames);
        m_read = other.m_read;
        m_talk_spurt = other.m_talk_spurt;
        m_sequence = other.m_sequence;
    }
    return *this;
}

VoiceEncoder::~VoiceEncoder()
{
    if (m_opus)
        opus_encoder_destroy(m_opus);
}

EncoderStep VoiceEncoder::start_spurt(uint32_t id, VoiceMediaShared& shared)
{
    // What the previous spurt left short of a frame is dropped.
    m_frames.clear();
    // Must go back together with the clear: with a stale offset, size() - m_read would wrap around
    // to a huge count and frames would be read past the end.
    m_read = 0;
    if (m_resampler)
        m_resampler->reset();
    // Samples waiting for a full resampler chunk belong to the old spurt as well.
    m_chunk.clear();
    if (int const code = opus_encoder_ctl(m_opus, OPUS_RESET_STATE); code != OPUS_OK) {
        shared.set_media_error(chain_text("resetting Opus encoder", opus_error("opus_encoder_ctl", code)));
        return EncoderStep::Stop;
    }
    // Set only after the reset succeeded. Packet numbers start at 0 in each spurt, so a packet is
    // identified by spurt and sequence together.
    m_talk_spurt = id;
    m_sequence = 0;
    return EncoderStep::Continue;
}

EncoderStep VoiceEncoder::push_sample(
    CapturedSample sample, VoiceQueue<EncodedVoicePacket>& queue, VoiceMediaShared& shared)
{
    // The first sample ever, or a changed id, starts a spurt. Nothing marks the end of one, so its
    // last partial frame stays buffered until the next spurt drops it.
    if (!m_talk_spurt || *m_talk_spurt != sample.talk_spurt)
        if (start_spurt(sample.talk_spurt, shared) == EncoderStep::Stop)
            return EncoderStep::Stop;
    if (m_resampler) {
        m_chunk.push_back(sample.sample);
        // The converter gets whole chunks, the size its output buffer was made for; until one is
        // full, no new samples reach m_frames.
        if (m_chunk.size() == VoiceResampler::INPUT_CHUNK) {
            auto processed = m_resampler->process(m_chunk, m_frames);
            // Cleared before the result is looked at, as the chunk is used up either way; the
            // capacity stays for the next one.
            m_chunk.clear();
            if (!processed) {
                shared.set_media_error(chain_text("resampling voice capture", processed.error()));
                return EncoderStep::Stop;
            }
        }
    } else {
        m_frames.push_back(sample.sample);
    }
    return encode_ready_frames(queue, shared);
}

EncoderStep VoiceEncoder::encode_ready_frames(VoiceQueue<EncodedVoicePacket>& queue, VoiceMediaShared& shared)
{
    // Handles several frames in one call: 2000 unread samples give two packets and leave 80.
    while (m_frames.size() - m_read >= VOICE_FRAME_SAMPLES) {
        int const bytes = opus_encode_float(m_opus, m_frames.data() + m_read, int(VOICE_FRAME_SAMPLES),
            m_output.data(), opus_int32(m_output.size()));
        // Advanced before the error checks, so a frame that fails is skipped by `continue` and not
        // encoded again without end.
        m_read += VOICE_FRAME_SAMPLES;
        if (bytes < 0) {
            // No packet, and no gap in the numbering either.
            shared.count(VoiceCounter::EncodeFailures);
            shared.set_media_error(chain_text("encoding Opus voice frame", opus_error("opus_encode_float", bytes)));
            continue;
        }
        // push_sample has always set the spurt before coming here. Only the bytes Opus wrote are
        // passed on, not the whole output buffer.
        auto packet = net::make_voice_packet(*m_talk_spurt, m_sequence, std::span(m_output.data(), size_t(bytes)));
        if (!packet) {
            shared.count(VoiceCounter::EncodeFailures);
            shared.set_media_error(net::fmt_voice_packet_error(packet.error()));
            continue;
        }
        VoicePush const pushed = queue.push(*packet);
        // Once the queue is closed no packet can be delivered, so the encoder thread ends.
        if (pushed == VoicePush::Closed)
            return EncoderStep::Stop;
        // The new packet was still queued; the lost one had already used its number, so this drop
        // does leave a gap in the sequence.
        if (pushed == VoicePush::QueuedDroppedOldest)
            shared.count(VoiceCounter::EncodedDropped);
        ++m_sequence;
    }
    // Erasing moves the unread rest to the front, so it waits for two encoded frames instead of
    // shifting after each one. In the example above, 1920 samples go and 80 move.
    if (m_read >= COMPACT_AFTER) {
        m_frames.erase(m_frames.begin(), m_frames.begin() + static_cast<std::ptrdiff_t>(m_read));
        m_read = 0;
    }
    return EncoderStep::Continue;
}

void run_voice_encoder(EncoderThreadInputs inputs)
{
    os::set_current_thread_name("voice-encode");
    auto encoder = VoiceEncoder::create(inputs.capture_rate, inputs.bitrate);
    if (!encoder) {
        inputs.shared->set_media_error(encoder.error().message());
        return;
    }
    // The flag is read between drains: a drain in progress runs until the ring is empty or a step
    // asks to stop.
    while (!inputs.stop->load(std::memory_order_acquire)) {
        bool popped = false;
        while (std::optional<CapturedSample> sample = inputs.ring.pop()) {
            popped = true;
            if (encoder->push_sample(*sample, *inputs.queue, *inputs.shared) == EncoderStep::Stop)
                return;
        }
        // Parks only after finding the ring empty. The 5 ms limit bounds how long a missed wake or
        // a stop request can go unnoticed.
        if (!popped)
            inputs.wake->park_for(std::chrono::milliseconds(5));
    }
}

// ---- decoder ----

Result<VoiceDecoder> VoiceDecoder::create()
{
    VoiceDecoder decoder;
    int code = OPUS_OK;
    // Rate and channel count match the encoder's, so one voice frame decodes to
    // VOICE_FRAME_SAMPLES floats.
    decoder.m_opus = opus_decoder_create(VOICE_RATE, 1, &code);
    if (!decoder.m_opus || code != OPUS_OK)
        return std::unexpected(opus_error("opus_decoder_create", code));
    return decoder;
}

VoiceDecoder::VoiceDecoder(VoiceDecoder&& other) noexcept
    : m_opus(std::exchange(other.m_opus, nullptr))
{
}

VoiceDecoder& VoiceDecoder::operator=(VoiceDecoder&& other) noexcept
{
    if (this != &other) {
        if (m_opus)
            opus_decoder_destroy(m_opus);
        m_opus = std::exchange(other.m_opus, nullptr);
    }
    return *this;
}

VoiceDecoder::~VoiceDecoder()
{
    if (m_opus)
        opus_decoder_destroy(m_opus);
}

// Opus carries state from packet to packet, so a decoder must be fed one sender's packets in
// order. The result is the number of samples written, which can be below 960 for a shorter packet;
// one that decodes to more is an error because the frame has no room.
Result<size_t> VoiceDecoder::decode(std::span<const uint8_t> packet, std::span<float, VOICE_FRAME_SAMPLES> frame)
{
    int const samples = opus_decode_float(
        m_opus, packet.data(), opus_int32(packet.size()), frame.data(), int(VOICE_FRAME_SAMPLES), 0);
    if (samples < 0)
        return std::unexpected(opus_error("opus_decode_float", samples));
    return size_t(samples);
}

Result<size_t> VoiceDecoder::conceal(std::span<float, VOICE_FRAME_SAMPLES> frame)
{
    // Null data tells Opus the packet was lost, and it extrapolates from its state. The frame size
    // is then the length of the gap, here 20 ms.
    int const samples = opus_decode_float(m_opus, nullptr, 0, frame.data(), int(VOICE_FRAME_SAMPLES), 0);
    if (samples < 0)
        return std::unexpected(opus_error("opus_decode_float", samples));
    return size_t(samples);
}

void VoiceDecoder::reset()
{
    // Drops the history but keeps the handle, so the next packet decodes as the first of a new
    // stream.
    opus_decoder_ctl(m_opus, OPUS_RESET_STATE);
}

} // namespace tervanix::client::voice
