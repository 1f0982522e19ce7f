// The silent backend: every operation checks its arguments and keeps the same
// bookkeeping as the live one, against a clock instead of a device.

#include "engine/audio.h"
#include "tests/engine/audio_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tervanix::engine::tests {
namespace {

// Time stands still unless a test adds to clock.now, and entries that have run out stay listed
// until update_audio or another call that does the upkeep.
class SilentAudioTest : public ::testing::Test {
protected:
    void SetUp() override { clock.attach(audio); }

    // std::get throws if the system is not silent, so this also guards against a test that has
    // switched the backend.
    SilentAudio& silent() { return std::get<SilentAudio>(audio.backend); }

    AudioSystem audio = silent_audio_system();
    ManualClock clock;
    SoundData one_second = constant_sound(0.5f, rate);
};

// Ids start at 1, and the mixer pointer is null because nothing is rendered. The tests below
// therefore look at the bookkeeping and not at samples.
TEST_F(SilentAudioTest, StartsLikeALiveSystem)
{
    EXPECT_FALSE(audio_is_live(audio));
    EXPECT_EQ(audio.next_sound_id, 1u);
    EXPECT_EQ(audio.listener_position, glm::dvec3(0.0));
    EXPECT_EQ(audio.output_device, std::nullopt);
    EXPECT_EQ(audio.volumes.master, 1.0f);
    EXPECT_EQ(audio.volumes.music, 1.0f);
    EXPECT_EQ(audio_mixer(audio), nullptr);
}

// One-shots, emitters and voice streams draw from the same counter, so an id is never shared
// between two kinds here: the four calls give 1, 2, 3 and 4.
TEST_F(SilentAudioTest, OneCounterServesEveryKindOfSound)
{
    EXPECT_EQ(play_one_shot(audio, one_second, 1, 1), 1u);
    EXPECT_EQ(play_spatial(audio, one_second, { .max_distance = 10 }), 2u);
    auto sink = attach_voice_stream(audio, 16, 1, false);
    ASSERT_TRUE(sink.has_value());
    EXPECT_EQ(sink->id(), 3u);
    EXPECT_EQ(play_one_shot(audio, one_second, 1, 1), 4u);
}

// The largest id is still handed out. The unsigned counter would then wrap to 0, which is passed
// over, so the next sound gets 1.
TEST_F(SilentAudioTest, TheCounterSkipsZeroWhenItWraps)
{
    audio.next_sound_id = std::numeric_limits<SoundId>::max();
    EXPECT_EQ(play_one_shot(audio, one_second, 1, 1), std::numeric_limits<SoundId>::max());
    EXPECT_EQ(play_one_shot(audio, one_second, 1, 1), 1u);
    EXPECT_EQ(play_one_shot(audio, one_second, 1, 1), 2u);
}

// Arguments are checked before an id is drawn. That differs from refusals further down in the live
// backend, such as a full track, where the id stays taken.
TEST_F(SilentAudioTest, RefusedCallsTakeNoId)
{
    EXPECT_FALSE(play_one_shot(audio, one_second, 1, -1).has_value());
    EXPECT_FALSE(play_spatial(audio, one_second, { .max_distance = 0 }).has_value());
    EXPECT_FALSE(attach_voice_stream(audio, 1, 1, false).has_value());
    EXPECT_EQ(audio.next_sound_id, 1u);
}

TEST_F(SilentAudioTest, OneShotArguments)
{
    struct Case {
        double pitch;
        float gain;
        char const* error; // empty when accepted
    };
    // Both pitch limits are accepted themselves. Negative zero passes because it does not compare
    // below zero, and NaN fails both checks. The first row breaks both rules and so pins which
    // error is reported.
    Case const cases[] = {
        { 10, -1, "audio gain must be finite and nonnegative" }, // the gain is checked first
        { 1, NAN, "audio gain must be finite and nonnegative" },
        { 1, INFINITY, "audio gain must be finite and nonnegative" },
        { 1, -0.0f, "" },
        { 1, 10, "" }, // no upper bound on a one-shot
        { 0.01, 1, "" },
        { 4.0, 1, "" },
        { 0.0099, 1, "audio pitch must be within 0.01..=4.0" },
        { 4.01, 1, "audio pitch must be within 0.01..=4.0" },
        { NAN, 1, "audio pitch must be within 0.01..=4.0" },
    };
    // The traces add pitch and gain to a failure message, since the rows share one expectation.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.pitch);
        SCOPED_TRACE(c.gain);
        EXPECT_EQ(error_of(play_one_shot(audio, one_second, c.pitch, c.gain)), c.error);
    }
}

// One second at pitch 2 lasts 500 ms. The sound is still listed at 499 ms and gone at exactly 500
// ms, so its end time counts as over.
TEST_F(SilentAudioTest, OneShotLastsItsDurationOverPitch)
{
    auto id = play_one_shot(audio, one_second, 2, 1);
    ASSERT_TRUE(id.has_value());
    clock.now += 499ms;
    update_audio(audio);
    EXPECT_TRUE(silent().one_shots.contains(*id));
    clock.now += 1ms;
    update_audio(audio);
    EXPECT_FALSE(silent().one_shots.contains(*id));
}

// Nothing is audible, so the fade is not waited for: the first stop forgets the sound at once and
// the second finds nothing. The live backend keeps a fading one-shot until its fade has ended.
TEST_F(SilentAudioTest, StoppingAOneShot)
{
    auto id = play_one_shot(audio, one_second, 1, 1);
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(stop_one_shot(audio, *id, 100ms));
    EXPECT_FALSE(stop_one_shot(audio, *id, 100ms));
    EXPECT_FALSE(stop_one_shot(audio, 999, 0ms));
}

// There is no update_audio call here. The second play drops the first sound, which ended a second
// earlier, before it adds its own.
TEST_F(SilentAudioTest, PlayingRunsTheUpkeepFirst)
{
    play_one_shot(audio, one_second, 1, 1);
    clock.now += 2s;
    play_one_shot(audio, one_second, 1, 1);
    EXPECT_EQ(silent().one_shots.size(), 1u);
}

TEST_F(SilentAudioTest, GainToDecibels)
{
    struct Case {
        float gain;
        float db;
    };
    for (auto const& c : { Case { 0, -60 }, Case { 0.0005f, -60 }, Case { 0.001f, -60 }, Case { 0.01f, -40 },
             Case { 0.5f, -6.0206f }, Case { 1, 0 }, Case { 4, 12.0412f } }) {
        SCOPED_TRACE(c.gain);
        EXPECT_NEAR(gain_to_db(c.gain), c.db, 1e-3f);
    }
}

TEST_F(SilentAudioTest, BusVolumesStayWithin0To4)
{
    // The values are in the order master, game, voice, music. Both ends of the range are allowed,
    // and negative zero counts as 0.
    ASSERT_TRUE(set_bus_volumes(audio, { 0.5f, 4.0f, 0.0f, -0.0f }).has_value());
    struct Case {
        BusVolumes volumes;
        char const* error;
    };
    Case const cases[] = {
        { { 1, 5, 1, 1 }, "game audio gain must be within 0..=4" },
        { { NAN, 1, 1, 1 }, "master audio gain must be within 0..=4" },
        { { 1, 1, -0.1f, 1 }, "voice audio gain must be within 0..=4" },
        { { 1, 1, 1, INFINITY }, "music audio gain must be within 0..=4" },
        { { 9, 9, 9, 9 }, "master audio gain must be within 0..=4" }, // the first bus reports
    };
    // The volumes are checked before any is stored. The first row has a valid master of 1 but a
    // game volume of 5, and the stored master must still be 0.5 afterwards.
    for (auto const& c : cases) {
        EXPECT_EQ(error_of(set_bus_volumes(audio, c.volumes)), c.error);
        EXPECT_EQ(audio.volumes.master, 0.5f) << "a refused change keeps all four";
        EXPECT_EQ(audio.volumes.game, 4.0f);
    }
    // The label passed in becomes the start of the message, which lets buses, voice streams and
    // music tracks share one range check.
    EXPECT_EQ(error_of(check_gain("voice stream", 4.5f)), "voice stream audio gain must be within 0..=4");
}

TEST_F(SilentAudioTest, EmitterArguments)
{
    struct Case {
        SpatialEmitterSpec spec;
        char const* error;
    };
    double const inf = std::numeric_limits<double>::infinity();
    // The checks run in the order position, gain, pitch, distance range, and rows with several
    // faults pin that order. The range needs finite distances with 0 <= min < max, so equal
    // distances are refused and 0 to 30 is accepted.
    Case const cases[] = {
        { { .position = { inf, 0, 0 }, .gain = -1 }, "audio emitter position is not finite" },
        { { .position = { 0, NAN, 0 } }, "audio emitter position is not finite" },
        { { .gain = -1, .min_distance = 5, .max_distance = 5 }, "audio gain must be finite and nonnegative" },
        { { .pitch = 5, .min_distance = 5, .max_distance = 5 }, "audio pitch must be within 0.01..=4.0" },
        { { .min_distance = 0, .max_distance = 0 }, "audio emitter distance range is invalid" },
        { { .min_distance = 5, .max_distance = 5 }, "audio emitter distance range is invalid" },
        { { .min_distance = -1, .max_distance = 5 }, "audio emitter distance range is invalid" },
        { { .min_distance = NAN, .max_distance = 5 }, "audio emitter distance range is invalid" },
        { { .min_distance = 0, .max_distance = INFINITY }, "audio emitter distance range is invalid" },
        { { .min_distance = 0, .max_distance = 30 }, "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(error_of(play_spatial(audio, one_second, c.spec)), c.error);
}

// At pitch 0.5 the one-second sound lasts 2 s, so it is there at 1999 ms and gone at 2000 ms.
// Looping emitters have no end time and survive the extra hour.
TEST_F(SilentAudioTest, LoopingEmittersStayUntilStopped)
{
    auto looping = play_spatial(audio, one_second, { .max_distance = 10, .looping = true });
    auto once = play_spatial(audio, one_second, { .pitch = 0.5, .max_distance = 10 });
    ASSERT_TRUE(looping.has_value() && once.has_value());
    clock.now += 1999ms;
    update_audio(audio);
    EXPECT_EQ(silent().emitters.size(), 2u);
    clock.now += 1ms;
    update_audio(audio);
    EXPECT_FALSE(silent().emitters.contains(*once));
    clock.now += 1h;
    update_audio(audio);
    EXPECT_TRUE(silent().emitters.contains(*looping));
    // The one-second fade is not waited for, so a second stop finds nothing.
    EXPECT_TRUE(stop_emitter(audio, *looping, 1s));
    EXPECT_FALSE(stop_emitter(audio, *looping, 1s));
}

// The position is kept in doubles, so 1e40 is stored unchanged. The same listener makes the live
// backend refuse an emitter.
TEST_F(SilentAudioTest, ListenerMovesWithoutAnOutput)
{
    update_listener(audio, { .position = { 1e40, 2, 3 } });
    EXPECT_EQ(audio.listener_position, glm::dvec3(1e40, 2, 3));
    // The silent backend has no f32 frame: any finite emitter is accepted.
    EXPECT_TRUE(play_spatial(audio, one_second, { .max_distance = 10 }).has_value());
}

// An empty table entry means the sound is not there yet. The call then returns nothing and takes
// no id, so the cue that does play gets id 1.
TEST_F(SilentAudioTest, SpatialCueWaitsForItsSound)
{
    std::vector<std::optional<SoundData>> table { std::nullopt, one_second };
    EXPECT_FALSE(play_spatial_cue(audio, table, 0, { .max_distance = 10 }).has_value());
    EXPECT_EQ(audio.next_sound_id, 1u);
    auto played = play_spatial_cue(audio, table, 1, { .max_distance = 10 });
    ASSERT_TRUE(played.has_value());
    EXPECT_EQ(*played, 1u);
}

// Index 2 is one past the end of a two-entry table. Unlike an empty entry this ends the process,
// so EXPECT_DEATH runs the call in a child process and looks for the text in its error output.
TEST_F(SilentAudioTest, SpatialCueOutsideTheTableIsABrokenInvariant)
{
    std::vector<std::optional<SoundData>> table(2);
    EXPECT_DEATH(play_spatial_cue(audio, table, 2, { .max_distance = 10 }), "outside the audio table");
}

// The files use a rate of 100 Hz, so 6000 frames make a 60 s track and 300 frames a 3 s one. The
// length comes from frames over rate, and the files stay small.
class SilentMusicTest : public SilentAudioTest {
protected:
    std::filesystem::path const track_60s = constant_wav_file("silent-60s.wav", 0.1f, 60 * 100, 100);
    std::filesystem::path const track_3s = constant_wav_file("silent-3s.wav", 0.1f, 3 * 100, 100);
};

// Music loops, so a position is start plus elapsed time, modulo the length: 130 s in a 60 s track
// is 10 s, and 2.5 s later 12.5 s. A seek sets a new starting point and wraps the same way.
TEST_F(SilentMusicTest, PositionsRunModuloTheLength)
{
    ASSERT_TRUE(play_music_track(audio, track_60s, 130s, 1, 0s).has_value());
    EXPECT_EQ(music_position(audio), 10s);
    clock.now += 2500ms;
    EXPECT_EQ(music_position(audio), 12500ms);
    EXPECT_TRUE(seek_music(audio, 61s));
    EXPECT_EQ(music_position(audio), 1s);

    // A new track replaces the old one's clock and length at once, even with a fade.
    ASSERT_TRUE(play_music_track(audio, track_3s, 1s, 1, 250ms).has_value());
    clock.now += 5s;
    EXPECT_EQ(music_position(audio), 0s); // 6 s mod 3 s
}

// Seeking, stopping and asking for the position all report the absence of music instead of
// failing. Once stopped, the position is gone immediately, although a 200 ms fade was asked for.
TEST_F(SilentMusicTest, StopSeekAndPositionWithoutMusic)
{
    EXPECT_FALSE(seek_music(audio, 1s));
    EXPECT_EQ(music_position(audio), std::nullopt);
    ASSERT_TRUE(play_music_track(audio, track_3s, 0s, 1, 0s).has_value());
    EXPECT_TRUE(stop_music(audio, 200ms));
    EXPECT_FALSE(stop_music(audio, 200ms));
    EXPECT_EQ(music_position(audio), std::nullopt);
}

TEST_F(SilentMusicTest, Refusals)
{
    auto const missing = tervanix::test::test_temp_dir() / "no-such-music.wav";
    auto const empty = constant_wav_file("silent-empty.wav", 0, 0);
    // The file does not exist either, so getting the gain error shows that the volume is checked
    // before the file is opened.
    EXPECT_EQ(error_of(play_music_track(audio, missing, 0s, 5, 0s)), "music track audio gain must be within 0..=4");
    // A track without frames has no length to take positions modulo, so it is refused at the
    // start.
    EXPECT_EQ(error_of(play_music_track(audio, empty, 0s, 1, 0s)), "music file has no frames");
    auto const opened = play_music_track(audio, missing, 0s, 1, 0s);
    ASSERT_FALSE(opened.has_value());
    // message() gives the outermost text alone. The cause beneath it comes from the system, so the
    // test does not depend on its wording.
    EXPECT_EQ(opened.error().message(), "opening music file " + missing.string());
    // Nothing started: the refusals left the music as it was.
    EXPECT_EQ(music_position(audio), std::nullopt);
}

// The units may differ, as in 1500 ms against 1 s. A zero divisor yields zero, where a plain
// integer remainder would be undefined.
TEST(DurationRem, RemaindersOfDurations)
{
    EXPECT_EQ(duration_rem(130s, 60s), 10s);
    EXPECT_EQ(duration_rem(61s, 60s), 1s);
    EXPECT_EQ(duration_rem(59s, 60s), 59s);
    EXPECT_EQ(duration_rem(1500ms, 1s), 500ms);
    EXPECT_EQ(duration_rem(5s, 0s), 0s);
}

class SilentVoiceTest : public SilentAudioTest { };

// Two frames is the smallest ring accepted. A gain of 4 and a muted stream at gain 0 are both
// valid.
TEST_F(SilentVoiceTest, Arguments)
{
    EXPECT_EQ(error_of(attach_voice_stream(audio, 1, 1, false)), "voice PCM capacity must be at least two frames");
    EXPECT_EQ(error_of(attach_voice_stream(audio, 2, 4.5f, false)), "voice stream audio gain must be within 0..=4");
    EXPECT_TRUE(attach_voice_stream(audio, 2, 4.0f, false).has_value());
    EXPECT_TRUE(attach_voice_stream(audio, 2, 0.0f, true).has_value());
}

// All four slots can be filled, and the fifth sample is left out of the count. Finite samples are
// clamped to -4..4, while NaN and infinity become 0, so infinity is not turned into 4.
TEST_F(SilentVoiceTest, PushingStopsAtAFullRingAndCleansSamples)
{
    auto sink = attach_voice_stream(audio, 4, 1, false);
    ASSERT_TRUE(sink.has_value());
    float const samples[] = { 7.0f, -9.0f, NAN, INFINITY, 0.5f };
    EXPECT_EQ(push_voice_samples(*sink, samples), 4u);
    // The test takes the consumer's place here and reads the samples oldest first, as they were
    // stored after cleaning.
    auto& consumer = silent().voice_streams.at(sink->id()).consumer;
    for (float expected : { 4.0f, -4.0f, 0.0f, 0.0f })
        EXPECT_EQ(consumer.pop(), expected);
}

// No mixer drains the ring, so without the upkeep the second push would find it full and return 0.
// Emptying it does not end the stream.
TEST_F(SilentVoiceTest, TheUpkeepDiscardsSamplesSoProducersNeverBlock)
{
    auto sink = attach_voice_stream(audio, 4, 1, false);
    ASSERT_TRUE(sink.has_value());
    std::vector<float> const samples(10, 0.25f);
    EXPECT_EQ(push_voice_samples(*sink, samples), 4u);
    update_audio(audio);
    EXPECT_EQ(push_voice_samples(*sink, samples), 4u);
    EXPECT_TRUE(voice_stream_is_live(*sink));
}

TEST_F(SilentVoiceTest, StreamsEndWhenStoppedOrAbandoned)
{
    auto detached_now = attach_voice_stream(audio, 8, 1, false);
    auto detached_later = attach_voice_stream(audio, 8, 1, false);
    auto abandoned = attach_voice_stream(audio, 8, 1, false);
    ASSERT_TRUE(detached_now && detached_later && abandoned);
    // The id must be saved now, because the sink is replaced by an empty one further down.
    SoundId const abandoned_id = abandoned->id();

    EXPECT_TRUE(detach_voice_stream(audio, detached_now->id(), 0s));
    EXPECT_FALSE(voice_stream_is_live(*detached_now)) << "a zero fade forgets the stream at once";
    EXPECT_FALSE(detach_voice_stream(audio, detached_now->id(), 0s));

    // A non-zero fade leaves the stream live until the next upkeep. The clock is not moved in this
    // test, so it is the upkeep and not the 50 ms that ends it.
    EXPECT_TRUE(detach_voice_stream(audio, detached_later->id(), 50ms));
    EXPECT_TRUE(voice_stream_is_live(*detached_later));
    *abandoned = VoiceStreamSink();
    // Dropping the sink does not touch the backend's own entry, which the next update_audio
    // removes.
    EXPECT_TRUE(silent().voice_streams.contains(abandoned_id));

    update_audio(audio);
    EXPECT_FALSE(voice_stream_is_live(*detached_later));
    EXPECT_FALSE(silent().voice_streams.contains(abandoned_id));
    // Pushing to an ended stream is allowed and takes nothing, so a producer can notice the end by
    // the count as well.
    EXPECT_EQ(push_voice_samples(*detached_later, std::vector<float>(3, 0.1f)), 0u);
}

// The call has three outcomes: true when the stream was found, false for an unknown id, and an
// error for a bad gain. An error leaves the stored gain at 2.
TEST_F(SilentVoiceTest, GainChanges)
{
    auto sink = attach_voice_stream(audio, 8, 1, false);
    ASSERT_TRUE(sink.has_value());
    EXPECT_EQ(set_voice_stream_gain(audio, sink->id(), 2, true), true);
    // The reference points into the stream's entry and so holds while the stream stays attached.
    // The fields are atomics, hence the load calls.
    auto const& control = *silent().voice_streams.at(sink->id()).control;
    EXPECT_EQ(control.gain.load(), 2.0f);
    EXPECT_TRUE(control.muted.load());
    EXPECT_EQ(set_voice_stream_gain(audio, 12345, 1, false), false);
    EXPECT_EQ(error_of(set_voice_stream_gain(audio, sink->id(), 4.5f, false)),
        "voice stream audio gain must be within 0..=4");
    EXPECT_EQ(control.gain.load(), 2.0f);
}

// The mono samples are copied to both sides, so the right channel of frame 1 is -0.5. The file's
// own rate is kept, and 3 frames at 24000 Hz last 125 microseconds.
TEST(DecodeWav, DecodesWavBytes)
{
    std::vector<float> const samples { 0.25f, -0.5f, 0.75f };
    auto sound = decode_wav(tervanix::test::wav_bytes(24000, 1, samples));
    ASSERT_TRUE(sound.has_value()) << sound.error().one_line();
    EXPECT_EQ(sound->samples->sample_rate, 24000u);
    ASSERT_EQ(sound->samples->frames.size(), 3u);
    EXPECT_EQ(sound->samples->frames[1].right, -0.5f);
    EXPECT_EQ(sound_duration(*sound), 125us);
}

// A well-formed file without samples and bytes that are no WAV at all fail with different errors.
// For the second, the outer message alone is compared.
TEST(DecodeWav, Failures)
{
    EXPECT_EQ(error_of(decode_wav(tervanix::test::wav_bytes(48000, 1, {}))), "decoded audio has no frames");
    std::vector<uint8_t> const garbage(64, 0x33);
    auto failed = decode_wav(garbage);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "decoding WAV audio");
}

// The read has already happened, and its result is passed in. A failure gets the path put in front
// of its cause, while bytes from a successful read come back unchanged.
TEST(ReadAudioFile, NamesThePathOfAFailedRead)
{
    Result<std::vector<uint8_t>> failed = make_error("No such file or directory");
    auto result = read_audio_file(std::move(failed), "assets/sounds/boom.wav");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().one_line(), "reading assets/sounds/boom.wav: No such file or directory");
    auto passed = read_audio_file(std::vector<uint8_t> { 1, 2, 3 }, "x.wav");
    EXPECT_EQ(passed, (std::vector<uint8_t> { 1, 2, 3 }));
}

// The vertical part of the view is dropped and the rest scaled to length 1: (3, 4, -10) becomes
// (3, 4, 0) / 5 = (0.6, 0.8, 0). Straight down leaves nothing to scale, and NaN cannot be scaled,
// so both fall back to +Y.
TEST(ListenerPose, FromCameraStaysLevel)
{
    struct Case {
        glm::dvec3 camera_forward;
        glm::dvec3 forward;
    };
    Case const cases[] = {
        { { 0, 0, -1 }, { 0, 1, 0 } }, // straight down
        { { 3, 4, -10 }, { 0.6, 0.8, 0 } },
        { { -2, 0, 0 }, { -1, 0, 0 } },
        { { NAN, 1, 0 }, { 0, 1, 0 } },
    };
    for (auto const& c : cases) {
        auto const pose = listener_pose_from_camera({ 1, 2, 1.55 }, Camera { .forward = c.camera_forward });
        EXPECT_EQ(pose.position, glm::dvec3(1, 2, 1.55));
        EXPECT_NEAR(pose.forward.x, c.forward.x, 1e-12);
        EXPECT_NEAR(pose.forward.y, c.forward.y, 1e-12);
        EXPECT_EQ(pose.forward.z, 0.0);
        EXPECT_EQ(pose.up, glm::dvec3(0, 0, 1));
    }
}

// Facing +Y with +Z up, local -Z must map to forward, +Y to up and +X to forward cross up, which
// is +X. Rotated vectors are compared and not the quaternion's components, because q and -q are
// the same rotation.
TEST(ListenerPose, OrientationLooksAlongLocalMinusZ)
{
    glm::quat const q = listener_orientation({ 0, 1, 0 }, { 0, 0, 1 });
    glm::vec3 const looks = q * glm::vec3(0, 0, -1);
    glm::vec3 const up = q * glm::vec3(0, 1, 0);
    glm::vec3 const right = q * glm::vec3(1, 0, 0);
    EXPECT_NEAR(glm::distance(looks, glm::vec3(0, 1, 0)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::distance(up, glm::vec3(0, 0, 1)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::distance(right, glm::vec3(1, 0, 0)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::length(q), 1.0f, 1e-6f);
}

} // namespace
} // namespace tervanix::engine::tests
