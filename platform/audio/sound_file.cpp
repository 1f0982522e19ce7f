/*
 * Decodes sound files with libsndfile into stereo float frames by two routes. decode_sound_memory
 * serves a byte span through virtual I/O callbacks and gathers the whole sound in one buffer,
 * while SoundFileReader keeps a file open and decodes as much as each read asks for. Both pass the
 * header through check_format before using its numbers, decode interleaved floats in steps of at
 * most 1024 frames and narrow them with to_stereo. A read continues where the previous read or
 * seek left the handle.
 */
#include "platform/audio/sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace tervanix::audio {

// libsndfile's own ceiling; checked again so that a chunk buffer stays small.
static constexpr int max_channels = 1024;
// Scratch buffers hold this many frames times the channel count: at 1024 channels, 1,048,576
// floats or 4 MiB.
static constexpr size_t chunk_frames = 1024;

namespace {

// Serves libsndfile's reads from a byte span.
struct MemorySource {
    // Borrowed, so the bytes must outlive the open SNDFILE.
    std::span<uint8_t const> bytes;
    sf_count_t position = 0;

    static sf_count_t length(void* user) { return static_cast<sf_count_t>(self(user).bytes.size()); }
    static sf_count_t seek(sf_count_t offset, int whence, void* user)
    {
        auto& source = self(user);
        sf_count_t const size = static_cast<sf_count_t>(source.bytes.size());
        sf_count_t base = 0;
        if (whence == SEEK_CUR)
            base = source.position;
        else if (whence == SEEK_END)
            base = size;
        else if (whence != SEEK_SET)
            return -1;
        // Offsets come from the file's own chunk sizes: refuse what would leave the buffer.
        if ((offset < 0 && -offset > base) || (offset > 0 && offset > size - base))
            return -1;
        // With 100 bytes and a base of 40, offsets from -40 to 60 pass. The position may therefore
        // equal the size, where read returns 0, but never exceed it.
        source.position = base + offset;
        return source.position;
    }
    static sf_count_t read(void* destination, sf_count_t count, void* user)
    {
        auto& source = self(user);
        sf_count_t const left = static_cast<sf_count_t>(source.bytes.size()) - source.position;
        sf_count_t const taken = std::clamp<sf_count_t>(count, 0, left);
        if (taken > 0)
            std::memcpy(destination, source.bytes.data() + source.position, static_cast<size_t>(taken));
        source.position += taken;
        return taken;
    }
    static sf_count_t write(void const*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* user) { return self(user).position; }

private:
    static MemorySource& self(void* user) { return *static_cast<MemorySource*>(user); }
};

// A null handle asks for the error of the last failed open. The copy into a string keeps the text
// after the file is closed.
std::string sndfile_error(SNDFILE* file)
{
    return sf_strerror(file);
}

// Must run before the counts are cast to unsigned, where a negative one would turn huge. Zero
// frames and a zero rate pass, so callers have to cope with both.
Result<void> check_format(SF_INFO const& info)
{
    if (info.channels < 1 || info.channels > max_channels)
        return make_error("unsupported channel count " + std::to_string(info.channels));
    if (info.samplerate < 0)
        return make_error("negative sample rate");
    if (info.frames < 0)
        return make_error("negative frame count");
    return {};
}

// Turns `frames` interleaved frames of `channels` channels into stereo.
void to_stereo(float const* interleaved, size_t frames, uint32_t channels, Frame* out)
{
    for (size_t i = 0; i < frames; ++i) {
        // Frame 2 of a six-channel file starts at float 12; floats 12 and 13 are kept.
        float const* in = interleaved + i * channels;
        out[i] = channels == 1 ? Frame { in[0], in[0] } : Frame { in[0], in[1] };
    }
}

} // namespace

Result<SampleBuffer> decode_sound_memory(std::span<uint8_t const> bytes)
{
    MemorySource source { bytes };
    SF_VIRTUAL_IO io {
        &MemorySource::length, &MemorySource::seek, &MemorySource::read, &MemorySource::write, &MemorySource::tell
    };
    SF_INFO info {};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &source);
    if (!file)
        return make_error(sndfile_error(nullptr));
    // Declared after source, so on every later return the file closes before the object its
    // callbacks read from is destroyed.
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closer(file, &sf_close);
    TRY(check_format(info));

    SampleBuffer buffer;
    buffer.sample_rate = static_cast<uint32_t>(info.samplerate);
    uint32_t const channels = static_cast<uint32_t>(info.channels);
    // The header's count is only a hint: PCM holds at least one byte per frame,
    // so never reserve more frames than there are bytes.
    uint64_t const hint = std::min<uint64_t>({ static_cast<uint64_t>(info.frames), bytes.size(), max_decoded_frames });
    buffer.frames.reserve(static_cast<size_t>(hint));
    std::vector<float> interleaved(chunk_frames * channels);
    for (;;) {
        sf_count_t const got = sf_readf_float(file, interleaved.data(), static_cast<sf_count_t>(chunk_frames));
        // Checked even when frames arrived, so an error fails the whole decode instead of yielding
        // a partial sound.
        if (got < 0 || sf_error(file) != SF_ERR_NO_ERROR)
            return make_error(sndfile_error(file));
        if (got == 0)
            break;
        size_t const count = static_cast<size_t>(got);
        // Counts the frames really decoded, whatever the header claimed, and does so before the
        // buffer grows.
        if (buffer.frames.size() + count > max_decoded_frames)
            return make_error("sound is longer than " + std::to_string(max_decoded_frames) + " frames");
        size_t const start = buffer.frames.size();
        buffer.frames.resize(start + count);
        to_stereo(interleaved.data(), count, channels, buffer.frames.data() + start);
    }
    return buffer;
}

Result<std::unique_ptr<SoundFileReader>> SoundFileReader::open(std::filesystem::path const& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return make_error(sndfile_error(nullptr));
    std::unique_ptr<SoundFileReader> reader(new SoundFileReader());
    // Handed over before check_format, so that a rejected header still closes the file through the
    // destructor.
    reader->m_file = file;
    TRY(check_format(info));
    reader->m_frames = static_cast<uint64_t>(info.frames);
    reader->m_sample_rate = static_cast<uint32_t>(info.samplerate);
    reader->m_channels = static_cast<uint32_t>(info.channels);
    reader->m_interleaved.resize(chunk_frames * reader->m_channels);
    return reader;
}

SoundFileReader::~SoundFileReader()
{
    if (m_file)
        sf_close(static_cast<SNDFILE*>(m_file));
}

// Loops until out is full or the data ends, so a short count means the end. A request for 2500
// frames is read as 1024, 1024 and 452. After an error the caller gets no count of the frames
// already written.
Result<size_t> SoundFileReader::read(std::span<Frame> out)
{
    auto* file = static_cast<SNDFILE*>(m_file);
    size_t done = 0;
    while (done < out.size()) {
        size_t const want = std::min(out.size() - done, chunk_frames);
        sf_count_t const got = sf_readf_float(file, m_interleaved.data(), static_cast<sf_count_t>(want));
        if (got < 0 || sf_error(file) != SF_ERR_NO_ERROR)
            return make_error(sndfile_error(file));
        if (got == 0)
            break;
        to_stereo(m_interleaved.data(), static_cast<size_t>(got), m_channels, out.data() + done);
        done += static_cast<size_t>(got);
    }
    return done;
}

Result<void> SoundFileReader::seek(uint64_t frame)
{
    if (frame > m_frames)
        return make_error("seek beyond the end of the file");
    if (sf_seek(static_cast<SNDFILE*>(m_file), static_cast<sf_count_t>(frame), SEEK_SET) < 0)
        return make_error(sndfile_error(static_cast<SNDFILE*>(m_file)));
    return {};
}

} // namespace tervanix::audio
