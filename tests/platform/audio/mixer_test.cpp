/*
 * Renders offline mixers and compares single frames with values worked out from the gain, tween
 * and distance formulas. A test plays sounds and changes them through handles, then calls render
 * and reads the output and the reported state, because the changes take effect in render.
 * Rendering goes in blocks of 128 frames, which is why many tests render a block or two before
 * they act. MixerTest holds the mixer and the play helpers; SpatialTest adds a listener and builds
 * emitters around it.
 */
#include "platform/audio/mixer.h"
#include "platform/audio/static_sound.h"
#include "tests/platform/audio/mixer_test_support.h"
#include "tests/support/alloc_guard.h"

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace tervanix::audio::tests {
namespace {

// gtest builds a new fixture for each test, so each one starts with its own mixer. Tests that need
// other settings, or a fresh mixer per case, assign a new one to the member.
class MixerTest : public ::testing::Test {
protected:
    std::unique_ptr<Mixer> mixer = Mixer::create_offline(rate, {});

    SoundHandle play(std::unique_ptr<Sound> sound, PlaySettings const& settings = {})
    {
        return play_on(mixer->main_track(), std::move(sound), settings);
    }
    // A refused sound marks the test as failed but does not end it: the caller gets an empty
    // handle and goes on. A test that expects a refusal calls mixer->play directly and looks at
    // the error.
    SoundHandle play_on(TrackRef track, std::unique_ptr<Sound> sound, PlaySettings const& settings = {})
    {
        auto handle = mixer->play(track, std::move(sound), settings);
        EXPECT_TRUE(handle.has_value()) << handle.error().one_line();
        return handle ? *handle : SoundHandle();
    }
};

TEST_F(MixerTest, DbToAmplitude)
{
    EXPECT_FLOAT_EQ(db_to_amplitude(0), 1.0f);
    EXPECT_NEAR(db_to_amplitude(-6.0206f), 0.5f, 1e-5f);
    EXPECT_NEAR(db_to_amplitude(12.0412f), 4.0f, 1e-4f);
    // By the formula -60 dB would be 0.001, but the conversion treats this level as silence and
    // returns exactly 0. NaN gives 0 too, so it mutes instead of spreading into the mix.
    EXPECT_EQ(db_to_amplitude(-60.0f), 0.0f);
    EXPECT_EQ(db_to_amplitude(-80.0f), 0.0f);
    EXPECT_EQ(db_to_amplitude(NAN), 0.0f);
}

TEST_F(MixerTest, OneShotReachesTheOutputAtItsGain)
{
    for (float gain : { 1.0f, 0.5f, 0.25f, 3.0f }) {
        SCOPED_TRACE(gain);
        mixer = Mixer::create_offline(rate, {});
        auto samples = ramp_samples(1000);
        // A gain of 3 takes the top of the ramp to 0.999 * 3 = 2.997, so the comparison also shows
        // that this mixer does not clip at full scale.
        play(static_sound(samples), { .volume_db = amplitude_db(gain) });
        auto out = render(*mixer, 1200);
        for (size_t k = 0; k < 1000; ++k) {
            ASSERT_NEAR(out[k].left, samples->frames[k].left * gain, 1e-5f) << k;
            ASSERT_NEAR(out[k].right, samples->frames[k].right * gain, 1e-5f) << k;
        }
        // Past its end the sound is silent.
        EXPECT_EQ(out[1100].left, 0.0f);
    }
}

TEST_F(MixerTest, SilenceVolumePlaysNothing)
{
    // The samples are at full scale, so a zero in the output can come only from the volume.
    play(static_sound(constant_samples(1, 1, 1000)), { .volume_db = silence_db });
    auto out = render(*mixer, 256);
    EXPECT_EQ(out[10].left, 0.0f);
}

TEST_F(MixerTest, PlaybackRateAndSampleRateResample)
{
    struct Case {
        double playback_rate;
        uint32_t sample_rate;
        double source_frames_per_output_frame;
    };
    // Both rates multiply: the step is playback_rate * sample_rate / 48000, so 44100 Hz at normal
    // speed advances 0.91875 source frames per output frame. The fastest case reads up to source
    // frame 1998 of 4000, so no case runs off the end of its ramp.
    for (auto const& c : { Case { 2.0, rate, 2.0 }, Case { 0.5, rate, 0.5 }, Case { 1.0, 24000, 0.5 },
             Case { 1.0, 44100, 44100.0 / 48000.0 } }) {
        SCOPED_TRACE(c.playback_rate);
        SCOPED_TRACE(c.sample_rate);
        mixer = Mixer::create_offline(rate, {});
        play(static_sound(ramp_samples(4000, c.sample_rate), { .playback_rate = c.playback_rate }));
        auto out = render(*mixer, 1000);
        for (size_t k = 0; k < 1000; ++k) {
            // The ramp is linear, so linear interpolation lands on it exactly.
            float const expected = static_cast<float>(k * c.source_frames_per_output_frame) / 1000.0f;
            ASSERT_NEAR(out[k].left, expected, 1e-4f) << k;
        }
    }
}

TEST_F(MixerTest, VolumeTweenReachesItsTargetIn10Ms)
{
    auto game = mixer->add_sub_track(mixer->main_track(), {});
    ASSERT_TRUE(game.has_value());
    auto sound = play_on(game->ref(), static_sound(constant_samples(1, 1, rate)));
    // The sound has to be playing at full level before the tween is set, so that frame 0 of the
    // measured render is the start of the tween.
    render(*mixer, 256);

    // The same tween on a sound and on the track that holds it.
    for (int on_track : { 0, 1 }) {
        SCOPED_TRACE(on_track);
        if (on_track)
            game->set_volume(amplitude_db(0.25f), Tween { 0.010 });
        else
            sound.set_volume(amplitude_db(0.5f), Tween { 0.010 });
        // The passes build on each other: the first leaves the sound at 0.5, and the second scales
        // that by the track's fall from 1 to 0.25, ending at 0.5 * 0.25 = 0.125.
        float const start = on_track ? 0.5f : 1.0f;
        float const target = on_track ? 0.125f : 0.5f;
        auto out = render(*mixer, 1024);
        EXPECT_FLOAT_EQ(out[0].left, start);
        // The tween is linear in amplitude, not in decibels. Halfway from 1 to 0.5 it stands at
        // 0.75; halfway in decibels would be about 0.707.
        EXPECT_NEAR(out[240].left, (start + target) / 2, 1e-5f);
        // 480 frames are 3.75 blocks, so the tween ends inside a block. One frame before its end,
        // 1/480 of the way is still to go, about 0.001 in the first pass; a tween rounded to whole
        // blocks would fail here.
        EXPECT_GT(out[tween_frames - 1].left, target + 1e-5f);
        EXPECT_NEAR(out[tween_frames].left, target, 1e-6f);
        EXPECT_NEAR(out[1023].left, target, 1e-6f);
        for (size_t k = 1; k <= tween_frames; ++k)
            ASSERT_LT(out[k].left, out[k - 1].left) << "linear, falling: " << k;
    }
}

TEST_F(MixerTest, StopFadesLinearlyThenEnds)
{
    auto sound = play(static_sound(constant_samples(1, 1, rate)));
    render(*mixer, 128);
    sound.stop(Tween { 0.010 });
    // The stop is applied at the start of this block, and 128 of the 480 fade frames pass in it,
    // so the sound is still fading afterwards.
    render(*mixer, 128);
    EXPECT_EQ(sound.state(), PlaybackState::stopping);
    auto rest = render(*mixer, 512);
    // 128 frames already faded; frame k of the fade is 1 - k / 480.
    EXPECT_NEAR(rest[0].left, 1.0f - 128.0f / 480.0f, 1e-5f);
    // Index 351 is fade frame 128 + 351 = 479, the last one with a level left. Index 352 is fade
    // frame 480, where the sound is silent and ends.
    EXPECT_NEAR(rest[tween_frames - 128 - 1].left, 1.0f / 480.0f, 1e-5f);
    EXPECT_EQ(rest[tween_frames - 128].left, 0.0f);
    EXPECT_EQ(sound.state(), PlaybackState::stopped);
}

TEST_F(MixerTest, StopWithoutFadeSilencesTheNextBlock)
{
    auto sound = play(static_sound(constant_samples(1, 1, rate)));
    render(*mixer, 128);
    // A default Tween has no length: the sound is gone from frame 0 of the next block, without a
    // ramp.
    sound.stop(Tween {});
    auto out = render(*mixer, 128);
    EXPECT_EQ(out[0].left, 0.0f);
    EXPECT_EQ(sound.state(), PlaybackState::stopped);
}

TEST_F(MixerTest, CrossfadeSumsToTheLinearEnvelope)
{
    float const old_level = 0.8f;
    float const new_level = 0.4f;
    auto old_sound = play(static_sound(constant_samples(old_level, old_level, rate)));
    render(*mixer, 256);
    // No render runs between this play and the stop below, so both ramps start at frame 0 of the
    // same block. A render in between would shift one against the other and break the sum.
    play(static_sound(constant_samples(new_level, new_level, rate)), { .fade_in_s = 0.010 });
    old_sound.stop(Tween { 0.010 });
    auto out = render(*mixer, 1024);
    for (size_t k = 0; k < 1024; ++k) {
        // Frame 240 gives 0.8 * 0.5 + 0.4 * 0.5 = 0.6. From frame 480 on, t stays at 1 and only
        // the new sound is left.
        float const t = std::min(1.0f, static_cast<float>(k) / tween_frames);
        ASSERT_NEAR(out[k].left, old_level * (1 - t) + new_level * t, 1e-5f) << k;
    }
}

TEST_F(MixerTest, LoopingStaticSoundWraps)
{
    auto samples = ramp_samples(300);
    // 100 / 48000 s is source frame 100. Output frame 200 therefore wraps to source frame 0, and
    // the 1000 frames cross the loop end three times.
    play(static_sound(samples, { .looping = true, .start_position_s = 100.0 / rate }));
    auto out = render(*mixer, 1000);
    for (size_t k = 0; k < 1000; ++k)
        ASSERT_FLOAT_EQ(out[k].left, samples->frames[(100 + k) % 300].left) << k;
}

TEST_F(MixerTest, SeekAndPosition)
{
    auto samples = ramp_samples(rate);
    auto sound = play(static_sound(samples));
    render(*mixer, 256);
    EXPECT_DOUBLE_EQ(sound.position(), 256.0 / rate);
    // 0.5 s at 48 kHz is frame 24000. The seek lands on the first frame of the next render, and
    // the position counts on from there to 24128 / 48000 s.
    sound.seek(0.5);
    auto out = render(*mixer, 128);
    EXPECT_FLOAT_EQ(out[0].left, samples->frames[24000].left);
    EXPECT_DOUBLE_EQ(sound.position(), (24000.0 + 128) / rate);
}

TEST_F(MixerTest, TrackCapacityRefusesAndFreesAgain)
{
    auto track = mixer->add_sub_track(mixer->main_track(), { .sound_capacity = 2 });
    ASSERT_TRUE(track.has_value());
    // 64 frames are half a block, so this sound ends within the single render below, while the
    // other one, a second long, keeps its place.
    auto short_sound = play_on(track->ref(), static_sound(constant_samples(1, 1, 64)));
    play_on(track->ref(), static_sound(constant_samples(1, 1, rate)));
    auto refused = mixer->play(track->ref(), static_sound(constant_samples(1, 1, 64)), {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().one_line(), "the track already holds its 2 sounds");
    EXPECT_EQ(track->sound_count(), 2u);

    render(*mixer, 128);
    EXPECT_EQ(short_sound.state(), PlaybackState::stopped);
    // The count drops with the render that ends the sound, before collect runs.
    EXPECT_EQ(track->sound_count(), 1u);
    mixer->collect();
    EXPECT_TRUE(mixer->play(track->ref(), static_sound(constant_samples(1, 1, 64)), {}).has_value());
}

TEST_F(MixerTest, SubTrackCapacity)
{
    auto parent = mixer->add_sub_track(mixer->main_track(), { .sub_track_capacity = 1 });
    ASSERT_TRUE(parent.has_value());
    auto first = mixer->add_sub_track(parent->ref(), {});
    ASSERT_TRUE(first.has_value());
    auto second = mixer->add_sub_track(parent->ref(), {});
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().one_line(), "the track already holds its 1 sub-tracks");
    *first = TrackHandle();
    // Dropping the handle asks for the removal; this render carries it out and frees the place for
    // the next sub-track.
    render(*mixer, 128);
    EXPECT_TRUE(mixer->add_sub_track(parent->ref(), {}).has_value());
}

TEST_F(MixerTest, DroppingATrackStopsItsSounds)
{
    auto track = mixer->add_sub_track(mixer->main_track(), {});
    ASSERT_TRUE(track.has_value());
    auto sound = play_on(track->ref(), static_sound(constant_samples(1, 1, rate)));
    EXPECT_EQ(render(*mixer, 128)[0].left, 1.0f);
    *track = TrackHandle();
    // The track was dropped after the previous render, so this block is silent from frame 0. The
    // sound reports stopped although its own handle still exists.
    EXPECT_EQ(render(*mixer, 128)[0].left, 0.0f);
    EXPECT_EQ(sound.state(), PlaybackState::stopped);
    mixer->collect();
}

TEST_F(MixerTest, CommandsWaitWhileTheQueueIsFull)
{
    // With room for two commands, five plays cannot all be queued at once; each still has to
    // succeed and wait its turn.
    mixer = Mixer::create_offline(rate, { .command_capacity = 2 });
    for (int i = 0; i < 5; ++i)
        play(static_sound(constant_samples(0.1f, 0.1f, rate)));
    // Each round drains the queue in render and lets the calling side run in collect. Two commands
    // a round make 2 + 2 + 1, so three rounds are enough for the five sounds, which then add up to
    // 5 * 0.1 = 0.5.
    for (int round = 0; round < 3; ++round) {
        render(*mixer, 128);
        mixer->collect();
    }
    EXPECT_NEAR(render(*mixer, 128)[0].left, 0.5f, 1e-6f);
}

// A custom sound: counts its calls and plays `length` frames of 0.25.
class CountingSound final : public Sound {
public:
    CountingSound(size_t length, std::atomic<int>& starts)
        : m_length(length)
        , m_starts(starts)
    {
    }
    // Counts blocks, not sounds: the mixer calls this once for each block it takes from the sound.
    void on_start_processing() override { ++m_starts; }
    void process(std::span<Frame> out, double dt) override
    {
        m_dt = dt;
        // Frames past the length are silent but still counted, so m_played ends on a block border:
        // 384 for a length of 300.
        for (auto& frame : out) {
            frame = m_played < m_length ? Frame { 0.25f, -0.25f } : Frame {};
            ++m_played;
        }
    }
    bool finished() const override { return m_played >= m_length; }
    // The text appears after the second block, at 256 frames, while a sound of 300 frames is not
    // yet finished. It still has to play through frame 299, so an error alone does not cut it
    // short.
    char const* error() const override { return m_played > 200 ? "ran too long" : nullptr; }

    double m_dt = 0;

private:
    size_t m_length;
    size_t m_played = 0;
    // A reference, because the sound moves into the mixer and the test still reads the count
    // afterwards. The counter must outlive the processing calls.
    std::atomic<int>& m_starts;
};

TEST_F(MixerTest, CustomSoundRendersUntilItFinishes)
{
    std::atomic<int> starts = 0;
    auto sound = play(std::make_unique<CountingSound>(300, starts));
    auto out = render(*mixer, 512);
    EXPECT_EQ(out[0].left, 0.25f);
    EXPECT_EQ(out[0].right, -0.25f);
    EXPECT_EQ(out[299].left, 0.25f);
    EXPECT_EQ(out[300].left, 0.0f);
    EXPECT_EQ(starts.load(), 3); // three blocks of 128 frames reach frame 300
    EXPECT_EQ(sound.state(), PlaybackState::stopped);
    EXPECT_EQ(sound.error(), "ran too long");
}

TEST_F(MixerTest, ProcessOneRendersOneFrame)
{
    std::atomic<int> starts = 0;
    CountingSound sound(1, starts);
    // process_one comes from Sound and has to reach the process override here: the value is the
    // one CountingSound writes, and dt arrives unchanged. One frame uses up the length of 1.
    EXPECT_EQ(sound.process_one(1.0 / rate).left, 0.25f);
    EXPECT_DOUBLE_EQ(sound.m_dt, 1.0 / rate);
    EXPECT_TRUE(sound.finished());
}

class SpatialTest : public MixerTest {
protected:
    void SetUp() override
    {
        // glm::quat takes w first, so (1, 0, 0, 0) is no rotation: +X is to the listener's right.
        auto added = mixer->add_listener(glm::vec3(0.0f), glm::quat(1, 0, 0, 0));
        ASSERT_TRUE(added.has_value());
        listener = std::move(*added);
    }

    // Returns a track with a full-scale sound on it, so the output is the spatial gain itself. The
    // sound's handle is discarded, which does not stop the sound; dropping the returned track
    // handle does.
    TrackHandle emitter_at(glm::vec3 position)
    {
        auto track = mixer->add_spatial_sub_track(mixer->main_track(), listener,
            { .position = position, .min_distance = 2, .max_distance = 10 }, {});
        EXPECT_TRUE(track.has_value());
        play_on(track->ref(), static_sound(constant_samples(1, 1, rate)));
        return std::move(*track);
    }

    ListenerHandle listener;
};

TEST_F(SpatialTest, GainFallsOffLinearlyWithDistance)
{
    struct Case {
        float distance;
        float gain;
    };
    // Between the two distances the gain is 1 - (d - 2) / (10 - 2): 0.75 at 4, 0.125 at 9. Nearer
    // than 2 it stays at 1, beyond 10 at 0.
    for (auto const& c : { Case { 0, 1 }, Case { 1, 1 }, Case { 2, 1 }, Case { 4, 0.75f }, Case { 6, 0.5f },
             Case { 9, 0.125f }, Case { 10, 0 }, Case { 50, 0 } }) {
        SCOPED_TRACE(c.distance);
        // Straight ahead (the listener looks along -Z): no panning.
        auto track = emitter_at({ 0, 0, -c.distance });
        // The emitter of the previous pass lost its handle at the end of that pass, so only the
        // new one is heard here.
        auto out = render(*mixer, 128);
        EXPECT_NEAR(out[64].left, c.gain, 1e-6f);
        EXPECT_NEAR(out[64].right, c.gain, 1e-6f);
    }
}

TEST_F(SpatialTest, PansWithTheListenerOrientation)
{
    auto track = emitter_at({ 4, 0, 0 }); // to the listener's right, gain 0.75
    auto out = render(*mixer, 128);
    EXPECT_NEAR(out[64].left, 0.75f * 0.25f, 1e-6f); // strength 0.75 lowers the far side to 0.25
    EXPECT_NEAR(out[64].right, 0.75f, 1e-6f);

    // Turned around (half a turn about +Y), the emitter is on the left.
    listener.set_orientation(glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0)), Tween {});
    render(*mixer, 128); // the gains move across one block
    out = render(*mixer, 128);
    EXPECT_NEAR(out[64].left, 0.75f, 1e-5f);
    EXPECT_NEAR(out[64].right, 0.75f * 0.25f, 1e-5f);

    // Moving the listener next to the emitter: full volume, centred.
    listener.set_position({ 4, 0, 0 }, Tween {});
    render(*mixer, 128);
    out = render(*mixer, 128);
    // At distance 0 there is no direction to pan by, so both sides have to get the full gain.
    EXPECT_NEAR(out[64].left, 1.0f, 1e-6f);
    EXPECT_NEAR(out[64].right, 1.0f, 1e-6f);
}

TEST_F(SpatialTest, EmitterPositionTweens)
{
    auto track = emitter_at({ 0, 0, -2 });
    render(*mixer, 128);
    // From the minimum to the maximum distance, so the gain goes from 1 to 0.
    track.set_position({ 0, 0, -10 }, Tween { 0.010 });
    render(*mixer, 128 * 4); // 512 frames: the 480-frame tween has ended
    EXPECT_NEAR(render(*mixer, 128)[64].left, 0.0f, 1e-6f);
}

TEST_F(SpatialTest, WithoutItsListenerAnEmitterPlaysPlain)
{
    auto track = emitter_at({ 0, 0, -6 });
    EXPECT_NEAR(render(*mixer, 128)[64].left, 0.5f, 1e-6f);
    listener = ListenerHandle();
    // One block for the gain to move from 0.5 to 1; the next one is measured.
    render(*mixer, 128);
    EXPECT_NEAR(render(*mixer, 128)[64].left, 1.0f, 1e-6f);
}

TEST_F(SpatialTest, ListenerCapacity)
{
    mixer = Mixer::create_offline(rate, { .listener_capacity = 1 });
    // The new mixer holds no listeners yet: the one added in SetUp belonged to the mixer it
    // replaced, so this call takes the only place.
    auto first = mixer->add_listener(glm::vec3(0.0f), glm::quat(1, 0, 0, 0));
    ASSERT_TRUE(first.has_value());
    auto second = mixer->add_listener(glm::vec3(0.0f), glm::quat(1, 0, 0, 0));
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().one_line(), "the mixer already holds its 1 listeners");
}

TEST_F(SpatialTest, TheRenderPathNeverTouchesTheHeap)
{
    // Everything the audio thread does: take new sounds and tracks, tween,
    // fade, stop, end sounds, drop tracks and hand them back.
    std::vector<TrackHandle> emitters;
    std::vector<SoundHandle> sounds;
    for (int i = 0; i < 8; ++i)
        emitters.push_back(emitter_at({ static_cast<float>(i), 0, -3 }));
    // Lengths and rates grow together, and each sound ends in under 500 output frames: the last,
    // 950 frames at rate 2.0, after 475. So all of them end inside the guarded render.
    for (int i = 0; i < 16; ++i)
        sounds.push_back(play(static_sound(ramp_samples(200 + 50 * i), { .playback_rate = 0.5 + 0.1 * i }),
            { .fade_in_s = 0.002 }));
    sounds[0].set_volume(-6, Tween { 0.010 });
    sounds[1].stop(Tween { 0.005 });
    sounds[2].seek(0.001);
    listener.set_orientation(glm::angleAxis(1.0f, glm::vec3(0, 1, 0)), Tween { 0.010 });
    emitters[0].set_position({ 1, 1, 1 }, Tween { 0.010 });
    emitters.pop_back(); // queues the removal of a track

    // Allocated before the guard starts. 4096 frames are 32 blocks, long enough for the 480-frame
    // tweens and the 240-frame stop to finish.
    std::vector<Frame> out(4096);
    {
        // The guard covers only the render and the reading of its count; the setup above
        // allocates, and collect runs after the guard is gone.
        tervanix::test::AllocationGuard guard;
        mixer->render(out);
        EXPECT_EQ(guard.count(), 0u);
    }
    EXPECT_EQ(sounds[1].state(), PlaybackState::stopped);
    mixer->collect();
}

} // namespace
} // namespace tervanix::audio::tests
