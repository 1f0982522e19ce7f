/*
 * Decodes WAV data from memory and from disk, and checks how channels map to stereo frames, what
 * counts as a sound file and where reading ends. The inputs are built by the WAV test helpers,
 * some of them then cut short.
 */
#include "platform/audio/sound_file.h"
#include "tests/support/wav_file.h"

#include <gtest/gtest.h>

namespace tervanix::audio::tests {
namespace {

TEST(DecodeSoundMemory, ChannelsBecomeStereo)
{
    struct Case {
        uint16_t channels;
        std::vector<float> interleaved;
        std::vector<Frame> frames;
    };
    // A single channel is copied to both sides. Of three channels the first two are kept and the
    // third is dropped, so six samples give two frames.
    std::vector<Case> const cases {
        { 1, { 0.5f, -0.25f }, { { 0.5f, 0.5f }, { -0.25f, -0.25f } } },
        { 2, { 0.5f, -0.25f, 1, 0 }, { { 0.5f, -0.25f }, { 1, 0 } } },
        { 3, { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f }, { { 0.1f, 0.2f }, { 0.4f, 0.5f } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.channels);
        auto bytes = tervanix::test::wav_bytes(22050, c.channels, c.interleaved);
        auto decoded = decode_sound_memory(bytes);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().one_line();
        EXPECT_EQ(decoded->sample_rate, 22050u);
        ASSERT_EQ(decoded->frames.size(), c.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_EQ(decoded->frames[i].left, c.frames[i].left);
            EXPECT_EQ(decoded->frames[i].right, c.frames[i].right);
        }
    }
}

TEST(DecodeSoundMemory, EmptyDataDecodesToNoFrames)
{
    // A valid header without samples is a sound of no frames, not an error; a span without any
    // bytes is refused in the next test.
    auto decoded = decode_sound_memory(tervanix::test::wav_bytes(48000, 1, {}));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().one_line();
    EXPECT_TRUE(decoded->frames.empty());
}

TEST(DecodeSoundMemory, RefusesWhatIsNotASoundFile)
{
    std::vector<uint8_t> garbage(100, 0x5a);
    EXPECT_FALSE(decode_sound_memory(garbage).has_value());
    EXPECT_FALSE(decode_sound_memory({}).has_value());
    auto bytes = tervanix::test::wav_bytes(48000, 1, std::vector<float>(10, 0.5f));
    bytes.resize(20); // cut inside the header
    EXPECT_FALSE(decode_sound_memory(bytes).has_value());
}

TEST(DecodeSoundMemory, AHeaderThatOverstatesItsDataReadsWhatIsThere)
{
    auto bytes = tervanix::test::wav_bytes(48000, 1, std::vector<float>(10, 0.5f));
    // Ten mono floats take 40 bytes; cutting 20 leaves five whole samples, and those have to be
    // decoded.
    bytes.resize(bytes.size() - 5 * sizeof(float)); // the data chunk still claims 10 samples
    auto decoded = decode_sound_memory(bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().one_line();
    EXPECT_EQ(decoded->frames.size(), 5u);
}

TEST(SoundFileReader, ReadsAndSeeks)
{
    std::vector<float> samples;
    for (int i = 0; i < 3000; ++i)
        samples.push_back(float(i));
    // Sample i holds the value i, so a value read back tells its frame number.
    auto path = tervanix::test::write_wav_file("reader.wav", 44100, 1, samples);
    auto reader = SoundFileReader::open(path);
    ASSERT_TRUE(reader.has_value()) << reader.error().one_line();
    EXPECT_EQ((*reader)->frame_count(), 3000u);
    EXPECT_EQ((*reader)->sample_rate(), 44100u);
    std::vector<Frame> frames(2000);
    EXPECT_EQ((*reader)->read(frames), 2000u);
    EXPECT_EQ(frames[1999].left, 1999.0f);
    ASSERT_TRUE((*reader)->seek(2500).has_value());
    // Only 3000 - 2500 = 500 frames are left, so the read is short and fills just the front of the
    // buffer. The next one returns 0, which marks the end.
    EXPECT_EQ((*reader)->read(frames), 500u);
    // The right side is checked because the file is mono: the reader has to copy the channel too.
    EXPECT_EQ(frames[0].right, 2500.0f);
    EXPECT_EQ((*reader)->read(frames), 0u);
    EXPECT_FALSE((*reader)->seek(3001).has_value());
}

TEST(SoundFileReader, MissingFileFails)
{
    EXPECT_FALSE(SoundFileReader::open(tervanix::test::test_temp_dir() / "absent.wav").has_value());
}

} // namespace
} // namespace tervanix::audio::tests
