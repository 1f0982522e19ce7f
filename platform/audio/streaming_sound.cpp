/*
 * Plays a file while a second thread decodes it. The Decoder reads chunks, tags each frame with a
 * seek generation and its file index, and pushes it into a ring; process pulls frames out, drops
 * those of other generations and interpolates between neighbours to reach the output rate.
 * StreamShared carries seek requests to the decoder and its served, ended and failed states back
 * through atomics. A seek leaves the ring alone and merely changes the generation. create
 * publishes the first request before starting the thread, and the destructor stops and joins it.
 */
#include "platform/audio/streaming_sound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace tervanix::audio {

namespace {

// A tag has the generation in its top 16 bits and the frame index in the low 48: generation 3,
// frame 5 is 0x0003000000000005.
constexpr int generation_shift = 48;
constexpr uint64_t index_mask = (uint64_t(1) << generation_shift) - 1;
constexpr uint32_t generation_mask = 0xffff;
// Wider than 16 bits, so it equals no generation and StreamProbe stays unready until the first
// request is served.
constexpr uint64_t nothing_served = ~uint64_t(0);
constexpr size_t decode_chunk_frames = 1024;
constexpr auto decoder_nap = std::chrono::milliseconds(2);

uint64_t make_tag(uint32_t generation, uint64_t index)
{
    return (uint64_t(generation & generation_mask) << generation_shift) | (index & index_mask);
}

uint32_t tag_generation(uint64_t tag) { return static_cast<uint32_t>(tag >> generation_shift); }

} // namespace

namespace detail {

// A request packs generation and frame into one 64-bit word, so the decoder cannot pair a new
// generation with an old frame. A later request overwrites one not yet taken, and only the newest
// is decoded.
struct StreamShared {
    // Written by the audio thread: the generation and frame to decode from.
    std::atomic<uint64_t> seek_request { 0 };
    // Written by the decoder: the generation it decodes now.
    std::atomic<uint64_t> served { nothing_served };
    // The decoder has put the last frame of a file it does not loop.
    std::atomic<bool> ended { false };
    std::atomic<bool> failed { false };
    std::atomic<bool> stop { false };
    char error[256] {};
    RingObserver<TaggedFrame> frames;

    void fail(std::string const& message)
    {
        size_t const length = std::min(message.size(), sizeof(error) - 1);
        std::memcpy(error, message.data(), length);
        error[length] = '\0';
        // Set after the text is in place, so an acquire load that sees true also sees the message.
        // Nothing clears it: decoding does not resume after a failure, even when a later seek is
        // served.
        failed.store(true, std::memory_order_release);
    }
};

} // namespace detail

namespace {

// Runs on the decoder thread until the sound is dropped.
class Decoder {
public:
    Decoder(std::shared_ptr<detail::StreamShared> shared, std::unique_ptr<SoundFileReader> reader,
        RingProducer<detail::TaggedFrame> producer, bool looping)
        : m_shared(std::move(shared))
        , m_reader(std::move(reader))
        , m_producer(std::move(producer))
        , m_looping(looping)
        , m_chunk(decode_chunk_frames)
    {
    }

    void run()
    {
        auto& shared = *m_shared;
        while (!shared.stop.load(std::memory_order_acquire)) {
            if (serve_seek())
                continue;
            // Stops at the first reason to wait: a failure, the end, no chunk or a full ring.
            // While frames still fit, the loop runs on without a nap.
            bool const idle = shared.failed.load(std::memory_order_relaxed)
                || shared.ended.load(std::memory_order_relaxed) || !fill_chunk() || !push_chunk();
            if (idle)
                std::this_thread::sleep_for(decoder_nap);
        }
    }

private:
    // True when a new seek was taken (or failed).
    bool serve_seek()
    {
        auto& shared = *m_shared;
        uint64_t const request = shared.seek_request.load(std::memory_order_acquire);
        uint32_t const generation = tag_generation(request);
        if (generation == m_generation)
            return false;
        m_generation = generation;
        m_chunk_length = m_chunk_position = 0;
        m_cursor = request & index_mask;
        // Cleared before served is released, so a thread that sees the new generation there cannot
        // mistake the previous one's ended flag for its own.
        shared.ended.store(false, std::memory_order_relaxed);
        if (auto seeked = m_reader->seek(m_cursor); !seeked)
            shared.fail("seeking: " + seeked.error().one_line());
        shared.served.store(generation, std::memory_order_release);
        return true;
    }

    // Makes sure a chunk with frames left is ready; false when there is none.
    bool fill_chunk()
    {
        if (m_chunk_position < m_chunk_length)
            return true;
        auto& shared = *m_shared;
        uint64_t const length = m_reader->frame_count();
        if (m_cursor >= length) {
            if (!m_looping) {
                // The previous chunk is used up by now, so the last frame went into the ring
                // before this flag is released.
                shared.ended.store(true, std::memory_order_release);
                return false;
            }
            if (auto seeked = m_reader->seek(0); !seeked) {
                shared.fail("seeking: " + seeked.error().one_line());
                return false;
            }
            m_cursor = 0;
        }
        size_t const want = static_cast<size_t>(std::min<uint64_t>(m_chunk.size(), length - m_cursor));
        auto read = m_reader->read(std::span<Frame>(m_chunk.data(), want));
        if (!read) {
            shared.fail(read.error().one_line());
            return false;
        }
        // Counted as a failure because the header promised more; otherwise the loop would keep
        // retrying the same read.
        if (*read == 0) {
            shared.fail("the file ended at frame " + std::to_string(m_cursor) + " of " + std::to_string(length));
            return false;
        }
        m_chunk_length = *read;
        m_chunk_position = 0;
        return true;
    }

    // False when the ring filled up before the chunk was written.
    bool push_chunk()
    {
        while (m_chunk_position < m_chunk_length) {
            // m_cursor counts pushed frames, not decoded ones. If a chunk starting at 1024 stops
            // after 300 frames, it stays at 1324 and the next call resumes at chunk position 300.
            if (!m_producer.push({ make_tag(m_generation, m_cursor), m_chunk[m_chunk_position] }))
                return false;
            ++m_chunk_position;
            ++m_cursor;
        }
        return true;
    }

    std::shared_ptr<detail::StreamShared> m_shared;
    std::unique_ptr<SoundFileReader> m_reader;
    RingProducer<detail::TaggedFrame> m_producer;
    bool m_looping;
    std::vector<Frame> m_chunk;
    size_t m_chunk_length = 0;
    size_t m_chunk_position = 0;
    uint64_t m_cursor = 0;
    // Outside the 16-bit range, so even the first request, generation 0, counts as new.
    uint32_t m_generation = ~uint32_t(0);
};

} // namespace

bool StreamProbe::ready(size_t frames) const
{
    auto const& shared = *m_shared;
    uint64_t const requested = tag_generation(shared.seek_request.load(std::memory_order_acquire));
    if (shared.served.load(std::memory_order_acquire) != requested)
        return false;
    // A failure or an early end counts as ready, or a waiting caller might never be released.
    // Asking for more than the ring can hold is met by a full ring.
    return shared.failed.load(std::memory_order_acquire) || shared.ended.load(std::memory_order_acquire)
        || shared.frames.size() >= std::min(frames, shared.frames.capacity());
}

Result<std::unique_ptr<StreamingSound>> StreamingSound::create(std::unique_ptr<SoundFileReader> reader,
    StreamingSoundSettings const& settings)
{
    std::unique_ptr<StreamingSound> sound(new StreamingSound());
    sound->m_length = reader->frame_count();
    sound->m_sample_rate = reader->sample_rate();
    if (sound->m_length == 0 || sound->m_sample_rate == 0)
        return make_error("the file has no frames to stream");
    if (sound->m_length > index_mask)
        return make_error("the file is too long to stream");
    sound->m_rate = std::isfinite(settings.playback_rate) && settings.playback_rate > 0 ? settings.playback_rate : 1;
    sound->m_looping = settings.looping;

    auto ring = make_spsc_ring<detail::TaggedFrame>(std::max<size_t>(settings.buffer_frames, 2));
    sound->m_shared = std::make_shared<detail::StreamShared>();
    sound->m_shared->frames = ring.producer.observer();
    sound->m_frames = std::move(ring.consumer);
    uint64_t const start = sound->frame_at(settings.start_position_s);
    sound->m_start_index = start;
    sound->m_shared->seek_request.store(make_tag(0, start), std::memory_order_release);

    auto decoder = std::make_unique<Decoder>(sound->m_shared, std::move(reader), std::move(ring.producer), sound->m_looping);
    try {
        sound->m_decoder = std::thread([decoder = std::move(decoder)] { decoder->run(); });
    } catch (std::system_error const& error) {
        return make_error(std::string("starting the decoder thread: ") + error.what());
    }
    return sound;
}

StreamingSound::~StreamingSound()
{
    if (m_shared)
        m_shared->stop.store(true, std::memory_order_release);
    if (m_decoder.joinable())
        m_decoder.join();
}

// In a file of 480000 frames at 48 kHz, 12.5 seconds gives frame 120000 when looping and 480000,
// the end, otherwise. Negative or non-finite times give 0.
uint64_t StreamingSound::frame_at(double seconds) const
{
    double frame = seconds * m_sample_rate;
    if (!std::isfinite(frame) || frame < 0)
        return 0;
    double const length = static_cast<double>(m_length);
    if (m_looping)
        frame = std::fmod(frame, length);
    return frame >= length ? m_length : static_cast<uint64_t>(frame);
}

void StreamingSound::seek(double seconds)
{
    uint64_t const frame = frame_at(seconds);
    // Frames still in the ring now carry an old generation, which pull skips. The count wraps from
    // 65535 to 0 to match the tag's 16 bits.
    m_generation = (m_generation + 1) & generation_mask;
    m_shared->seek_request.store(make_tag(m_generation, frame), std::memory_order_release);
    m_have = 0;
    m_fraction = 0;
    m_padded = false;
    m_finished = false;
    m_start_index = frame;
}

double StreamingSound::position() const
{
    double frame = static_cast<double>(m_start_index);
    // Until a pair has been pulled, the seek target stands in. The fraction can exceed 1 while
    // starved, hence the cap.
    if (m_have == 2)
        frame = static_cast<double>(m_previous_index) + std::min(m_fraction, 1.0);
    if (m_looping)
        frame = std::fmod(frame, static_cast<double>(m_length));
    return frame / m_sample_rate;
}

char const* StreamingSound::error() const
{
    return m_shared->failed.load(std::memory_order_acquire) ? m_shared->error : nullptr;
}

bool StreamingSound::pull(Frame& frame, uint64_t& index)
{
    while (auto const* tagged = m_frames.peek()) {
        bool const current = tag_generation(tagged->tag) == m_generation;
        if (current) {
            frame = tagged->frame;
            index = tagged->tag & index_mask;
        }
        // The frame is copied out first, because a discarded slot may be written again by the
        // decoder.
        m_frames.discard_one();
        if (current)
            return true;
    }
    return false;
}

// The decoder has served this generation, put its last frame, and the ring is dry.
bool StreamingSound::end_reached()
{
    auto const& shared = *m_shared;
    // Emptiness is tested last: checked before ended, it could miss a final frame pushed between
    // the two tests.
    return !m_looping && shared.served.load(std::memory_order_acquire) == m_generation
        && shared.ended.load(std::memory_order_acquire) && m_frames.empty();
}

void StreamingSound::process(std::span<Frame> out, double dt)
{
    double const step = m_rate * m_sample_rate * dt;
    for (auto& frame : out) {
        // Each whole unit of m_fraction costs one source frame: 0.5 plus a step of 2.5 gives 3.0,
        // so three pulls bring it back to 0.
        while (!m_finished && (m_have < 2 || m_fraction >= 1)) {
            Frame pulled;
            uint64_t index = 0;
            if (!pull(pulled, index)) {
                if (!end_reached())
                    break;
                // Play the last frame out against silence, then end.
                if (m_padded || m_have == 0) {
                    // Either the silent frame has been played up to, or no frame came since the
                    // seek and there is nothing to fade.
                    m_finished = true;
                    break;
                }
                m_padded = true;
                pulled = {};
                index = m_next_index + 1;
            }
            if (m_have < 2)
                ++m_have;
            else
                m_fraction -= 1;
            // The first pull after a seek shifts in a frame that does not belong to it, which is
            // why output waits until m_have is 2.
            m_previous = m_next;
            m_previous_index = m_next_index;
            m_next = pulled;
            m_next_index = index;
        }
        if (m_finished || m_have < 2 || m_fraction >= 1) {
            // Starved (the decoder is behind) or ended: silence, and time stands still.
            frame = {};
            continue;
        }
        frame = lerp(m_previous, m_next, static_cast<float>(m_fraction));
        m_fraction += step;
    }
}

} // namespace tervanix::audio

