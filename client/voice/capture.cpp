/*
 * Turns voice settings and a device's configuration list into a checked stream choice, then raw
 * device buffers into mono samples. The choice filters ranges by format and rate and leaves the
 * ranking to one comparison function. During capture, the callback picks a loop compiled for the
 * sample format; that loop reads gain and the transmit word once per buffer, tags each sample with
 * its talk spurt, pushes it into the ring and wakes the encoder at the end. Level, gain and
 * overruns are relaxed atomics, while error texts and the speaking list sit behind mutexes the
 * callback does not take.
 */
#include "client/voice/capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tervanix::client::voice {

namespace {

// Copies the bytes out because a device buffer is plain bytes: a cast pointer could be misaligned
// for T and would break the aliasing rules.
template<typename T>
T load(const std::byte* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Best first; `Other` is not among them.
constexpr std::array format_order {
    SampleFormat::F32, SampleFormat::F64, SampleFormat::I32, SampleFormat::U32, SampleFormat::I24, SampleFormat::U24,
    SampleFormat::I16, SampleFormat::U16, SampleFormat::I64, SampleFormat::U64, SampleFormat::I8, SampleFormat::U8,
};

// Counts back from the end of the list, so F32 ranks 12, U8 ranks 1 and a format not listed gets
// -1, which best_of uses to skip it.
int format_rank(SampleFormat format)
{
    auto const found = std::find(format_order.begin(), format_order.end(), format);
    return found == format_order.end() ? -1 : static_cast<int>(format_order.end() - found);
}

bool contains_rate(const InputConfigRange& range, uint32_t rate)
{
    return range.min_rate <= rate && rate <= range.max_rate;
}

int compare(bool a, bool b) { return int(a) - int(b); }

template<typename T>
int compare(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The result points into `ranges`, so it is valid only as long as the caller's array; null means
// no range passed the filter.
const InputConfigRange* best_of(std::span<const InputConfigRange> ranges, bool only_48k)
{
    const InputConfigRange* best = nullptr;
    for (const InputConfigRange& range : ranges) {
        if (format_rank(range.format) < 0 || (only_48k && !contains_rate(range, VOICE_RATE)))
            continue;
        // `>=` rather than `>` is what lets the later of two equal ranges win.
        if (!best || compare_config_ranges(range, *best) >= 0)
            best = &range;
    }
    return best;
}

} // namespace

Result<void> check_microphone_gain(float gain)
{
    // The finite test is needed for NaN, which would pass both range comparisons because each of
    // them is false for it.
    if (!std::isfinite(gain) || gain < 0 || gain > 4)
        return make_error("microphone gain must be within 0..=4");
    return {};
}

Result<void> check_voice_capture_config(const VoiceCaptureConfig& config)
{
    if (auto gain = check_microphone_gain(config.microphone_gain); !gain)
        return gain;
    if (config.capture_queue_samples < VOICE_FRAME_SAMPLES)
        return make_error("capture queue must hold at least one voice frame");
    if (config.encoded_queue_packets == 0)
        return make_error("encoded voice queue must be nonzero");
    if (config.bitrate < 6000 || config.bitrate > 128000)
        return make_error("voice bitrate must be within 6000..=128000");
    if (config.jitter_target == 0)
        return make_error("voice jitter target must be nonzero");
    // Together with the limit of 50 below, this also bounds the target: a target of 60 needs a
    // maximum of at least 60, which the next check refuses.
    if (config.jitter_max < config.jitter_target)
        return make_error("voice jitter maximum must cover its target");
    if (config.jitter_max > 50)
        return make_error("voice jitter maximum is unreasonably large");
    return {};
}

// Compares one criterion at a time and moves on only at a tie, so an earlier one outweighs all
// later ones: stereo I16 beats mono F32 because channels come before format. Stereo ranks first,
// then mono, then the larger channel count, so 6 channels beat 4 but lose to 1.
int compare_config_ranges(const InputConfigRange& a, const InputConfigRange& b)
{
    int order = compare(a.channels == 2, b.channels == 2);
    if (order == 0)
        order = compare(a.channels == 1, b.channels == 1);
    if (order == 0)
        order = compare(a.channels, b.channels);
    if (order == 0)
        order = compare(format_rank(a.format), format_rank(b.format));
    if (order == 0)
        order = compare(contains_rate(a, 48000), contains_rate(b, 48000));
    if (order == 0)
        order = compare(contains_rate(a, 44100), contains_rate(b, 44100));
    if (order == 0)
        order = compare(a.max_rate, b.max_rate);
    return order;
}

std::optional<InputStreamConfig> choose_stream_config(std::span<const InputConfigRange> ranges)
{
    // Having 48 kHz outweighs the ranking: a mono range reaching 48000 is taken over a stereo
    // range that ends at 44100. This spares the encoder its resampler.
    if (const InputConfigRange* at_48k = best_of(ranges, true))
        return InputStreamConfig { at_48k->channels, VOICE_RATE, at_48k->format };
    // Here no readable range contains 48 kHz, so a range of 8000..44100 is opened at 44100 and
    // VoiceEncoder resamples it.
    if (const InputConfigRange* best = best_of(ranges, false))
        return InputStreamConfig { best->channels, best->max_rate, best->format };
    return std::nullopt;
}

// Integer formats land in -1..1: I16 -32768 gives -1 and 16384 gives 0.5. Unsigned formats first
// have their midpoint subtracted, so U8 128 gives 0 and 255 gives 127/128. Float formats are
// passed on unscaled and may lie outside that range, which is why capture_frames clamps after
// mixing.
float sample_to_float(SampleFormat format, const std::byte* sample)
{
    // The integer becomes a float first, then is scaled by a power of two.
    switch (format) {
    case SampleFormat::I8:
        return static_cast<float>(load<int8_t>(sample)) * 0x1p-7f;
    case SampleFormat::I16:
        return static_cast<float>(load<int16_t>(sample)) * 0x1p-15f;
    case SampleFormat::I24:
        return static_cast<float>(load<int32_t>(sample)) * 0x1p-23f;
    case SampleFormat::I32:
        return static_cast<float>(load<int32_t>(sample)) * 0x1p-31f;
    case SampleFormat::I64:
        return static_cast<float>(load<int64_t>(sample)) * 0x1p-63f;
    case SampleFormat::U8:
        return static_cast<float>(int32_t(load<uint8_t>(sample)) - 128) * 0x1p-7f;
    case SampleFormat::U16:
        return static_cast<float>(int32_t(load<uint16_t>(sample)) - 32768) * 0x1p-15f;
    case SampleFormat::U24:
        return static_cast<float>(int64_t(load<uint32_t>(sample)) - 8388608) * 0x1p-23f;
    case SampleFormat::U32:
        // The subtraction wraps in unsigned arithmetic and the cast reads the result as signed: 0
        // becomes 0x80000000, the lowest int32_t, and so -1.0.
        return static_cast<float>(static_cast<int32_t>(load<uint32_t>(sample) - 0x80000000u)) * 0x1p-31f;
    case SampleFormat::U64:
        return static_cast<float>(static_cast<int64_t>(load<uint64_t>(sample) - 0x8000000000000000u)) * 0x1p-63f;
    case SampleFormat::F32:
        return load<float>(sample);
    case SampleFormat::F64:
        return static_cast<float>(load<double>(sample));
    case SampleFormat::Other:
        break;
    }
    return 0;
}

void VoiceCaptureShared::set_capture_error(std::string text)
{
    capture_failed.store(true, std::memory_order_relaxed);
    std::lock_guard lock(m_error_mutex);
    m_capture_error = std::move(text);
}

std::optional<std::string> VoiceCaptureShared::capture_error_copy() const
{
    std::lock_guard lock(m_error_mutex);
    return m_capture_error;
}

// One slot, the latest text wins. The encoder writes here both for a single frame it skips and for
// failures that end its thread, so a text alone does not mean encoding has stopped.
void VoiceMediaShared::set_media_error(std::string text)
{
    std::lock_guard lock(m_error_mutex);
    m_media_error = std::move(text);
}

std::optional<std::string> VoiceMediaShared::media_error_copy() const
{
    std::lock_guard lock(m_error_mutex);
    return m_media_error;
}

void VoiceMediaShared::replace_speaking(std::vector<uint64_t> speaking)
{
    // Swapping keeps the locked part short whatever the list's length, and a reader gets either
    // the old list or the new one whole.
    std::lock_guard lock(m_speaking_mutex);
    m_speaking.swap(speaking);
    // The old list is released after the lock, by `speaking`'s destructor.
}

std::vector<uint64_t> VoiceMediaShared::speaking_copy() const
{
    std::lock_guard lock(m_speaking_mutex);
    return m_speaking;
}

namespace {

// With the format as a template argument, the sample size and the switch in sample_to_float can be
// settled at compile time instead of per sample.
template<SampleFormat Format>
void capture_frames(CaptureCallbackState& state, std::span<const std::byte> buffer)
{
    // Zero channels count as one, since the number divides both the frame count and the sum.
    size_t const channels = state.channels == 0 ? 1 : state.channels;
    size_t const bytes = sample_format_bytes(Format);
    // A stereo F32 buffer of 3840 bytes is 3840 / 4 / 2 = 480 frames; 3845 bytes give 480 as well.
    size_t const frames = buffer.size() / bytes / channels;
    float const gain = state.shared->gain.load(std::memory_order_relaxed);
    // Read once, so the flag and the spurt id belong together and the whole buffer goes to one
    // spurt. The word 0x8000000000000007 means transmitting in spurt 7; the cast below keeps the
    // low 32 bits.
    uint64_t const word = state.transmit->load(std::memory_order_acquire);
    bool const transmitting = (word & TRANSMIT_BIT) != 0;
    auto const spurt = static_cast<uint32_t>(word);

    float peak = 0;
    bool pushed = false;
    const std::byte* at = buffer.data();
    for (size_t frame = 0; frame < frames; ++frame) {
        float sum = 0;
        for (size_t channel = 0; channel < channels; ++channel, at += bytes)
            sum += sample_to_float(Format, at);
        // Averages the channels before applying gain: 0.5 and 0.3 at gain 4 give 1.6, clamped to
        // 1. A NaN passes through the clamp, hence the two guards that follow.
        float value = std::clamp(sum / static_cast<float>(channels) * gain, -1.0f, 1.0f);
        // A NaN fails the comparison and never becomes the peak.
        if (std::fabs(value) > peak)
            peak = std::fabs(value);
        // Placed after the peak so the level meter keeps working while nothing is transmitted.
        if (!transmitting)
            continue;
        // A NaN from a broken driver would poison the encoder's state.
        if (std::isnan(value))
            value = 0;
        // When the ring is full the new sample is the one lost, and each lost sample counts as one
        // overrun.
        if (state.ring.push(CapturedSample { spurt, value }))
            pushed = true;
        else
            state.shared->overruns.fetch_add(1, std::memory_order_relaxed);
    }
    state.shared->level.store(peak, std::memory_order_relaxed);
    // One wake per buffer is enough because the encoder drains the ring until it is empty.
    if (pushed && state.encoder_wake)
        state.encoder_wake->unpark();
}

} // namespace

void capture_callback(CaptureCallbackState& state, std::span<const std::byte> buffer)
{
    switch (state.format) {
#define TERVANIX_CAPTURE_FORMAT(F)                         \
    case SampleFormat::F:                                  \
        return capture_frames<SampleFormat::F>(state, buffer);
        TERVANIX_CAPTURE_FORMAT(I8)
        TERVANIX_CAPTURE_FORMAT(I16)
        TERVANIX_CAPTURE_FORMAT(I24)
        TERVANIX_CAPTURE_FORMAT(I32)
        TERVANIX_CAPTURE_FORMAT(I64)
        TERVANIX_CAPTURE_FORMAT(U8)
        TERVANIX_CAPTURE_FORMAT(U16)
        TERVANIX_CAPTURE_FORMAT(U24)
        TERVANIX_CAPTURE_FORMAT(U32)
        TERVANIX_CAPTURE_FORMAT(U64)
        TERVANIX_CAPTURE_FORMAT(F32)
        TERVANIX_CAPTURE_FORMAT(F64)
#undef TERVANIX_CAPTURE_FORMAT
    case SampleFormat::Other:
        // Must not reach capture_frames: the sample size of `Other` is 0 and would be a divisor
        // there.
        break;
    }
}

} // namespace tervanix::client::voice
