// The live backend over a mixer without a device: the test renders the
// mixer itself, so what the engine asks for can be heard in the samples.

#include "engine/audio.h"
#include "tests/engine/audio_test_support.h"
#include "tests/support/alloc_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace tervanix::engine::tests {
namespace {

constexpr size_t block = 128;
// The tests treat index tween_frames - 1 as the last frame still moving and index tween_frames as
// the first one settled, so this must stay equal to 10 ms at the test rate.
constexpr size_t tween_frames = 480; // 10 ms

class LiveAudioTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves SetUp before the result is dereferenced, and GoogleTest then skips
    // the test body, so no test runs on a half-built system.
    void SetUp() override
    {
        auto output = open_offline_audio_output(rate);
        ASSERT_TRUE(output.has_value()) << output.error().one_line();
        audio = live_audio_system(std::move(*output));
    }

    // std::get throws if the backend holds another alternative, so this works while the system is
    // live. The reference goes stale once the backend is replaced.
    AudioOutput& output() { return *std::get<std::unique_ptr<AudioOutput>>(audio.backend); }

    // Rendering is what moves time forward here: sounds, tweens and fades advance by the frames
    // asked for, even when a caller throws the samples away. It needs a live system, since the
    // mixer pointer is used unchecked.
    std::vector<audio::Frame> render(size_t frames)
    {
        std::vector<audio::Frame> out(frames);
        audio_mixer(audio)->render(out);
        return out;
    }

    AudioSystem audio;
};

// The expected levels are plain products: 0.5 sample times 0.5 gain is 0.25, and master 0.5 times
// game 0.5 brings that down to 0.0625.
TEST_F(LiveAudioTest, OneShotPlaysAtItsGainThroughTheBuses)
{
    auto id = play_one_shot(audio, constant_sound(0.5f, rate), 1, 0.5f);
    ASSERT_TRUE(id.has_value()) << id.error().one_line();
    EXPECT_EQ(*id, 1u);
    EXPECT_NEAR(render(block)[10].left, 0.25f, 1e-6f);

    // Bus volumes multiply, and reach their value over 10 ms.
    ASSERT_TRUE(set_bus_volumes(audio, { .master = 0.5f, .game = 0.5f }).has_value());
    // The ramp starts from the old value, so frame 0 is still 0.25. Frame 479 must lie above
    // 0.0625, which shows that the change takes the whole 480 frames and does not jump early.
    auto out = render(tween_frames + block);
    EXPECT_NEAR(out[0].left, 0.25f, 1e-6f);
    EXPECT_GT(out[tween_frames - 1].left, 0.0625f + 1e-6f);
    EXPECT_NEAR(out[tween_frames].left, 0.0625f, 1e-6f);

    // The voice and music buses do not touch the game bus.
    ASSERT_TRUE(set_bus_volumes(audio, { .master = 0.5f, .game = 0.5f, .voice = 0, .music = 0 }).has_value());
    // Rendering past another full tween gives a wrongly routed voice or music volume time to reach
    // zero before the sample is read.
    EXPECT_NEAR(render(tween_frames + block)[tween_frames].left, 0.0625f, 1e-6f);
}

// The sound has 100 frames, so a single 128-frame block plays it out. The entry goes in
// update_audio, after which its id is unknown and stopping it returns false.
TEST_F(LiveAudioTest, OneShotsEndAndAreDropped)
{
    auto id = play_one_shot(audio, constant_sound(0.5f, 100), 1, 1);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(output().one_shots.size(), 1u);
    render(block);
    update_audio(audio);
    EXPECT_TRUE(output().one_shots.empty());
    EXPECT_FALSE(stop_one_shot(audio, *id, 0s));
}

// Contrasts the two ways of stopping: a zero fade removes the entry within the call, while a 10 ms
// fade keeps it until the mixer has rendered the fade and update_audio has run.
TEST_F(LiveAudioTest, StoppingAOneShot)
{
    auto faded = play_one_shot(audio, constant_sound(1, rate), 1, 1);
    auto cut = play_one_shot(audio, constant_sound(1, rate), 1, 1);
    ASSERT_TRUE(faded && cut);
    EXPECT_TRUE(stop_one_shot(audio, *cut, 0s));
    EXPECT_FALSE(output().one_shots.contains(*cut)) << "a zero fade forgets it at once";
    EXPECT_TRUE(stop_one_shot(audio, *faded, 10ms));
    EXPECT_TRUE(output().one_shots.contains(*faded)) << "kept until its fade has ended";
    auto out = render(tween_frames + block);
    // Exactly one sound is left at full level here. Had the cut one still been audible, the first
    // frame would read 2.0.
    EXPECT_NEAR(out[0].left, 1.0f, 1e-6f);
    EXPECT_EQ(out[tween_frames].left, 0.0f);
    update_audio(audio);
    EXPECT_TRUE(output().one_shots.empty());
}

// Nothing is rendered between the calls, so no sound can end and make room. The accepted sounds
// take ids 1 to 128 and the refused one uses up 129, which leaves the counter at 130.
TEST_F(LiveAudioTest, TheGameTrackRefusesItsHundredAndTwentyNinthSound)
{
    auto sound = constant_sound(0.001f, rate);
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE(play_one_shot(audio, sound, 1, 1).has_value());
    auto refused = play_one_shot(audio, sound, 1, 1);
    EXPECT_EQ(error_of(refused), "playing one-shot audio: the track already holds its 128 sounds");
    EXPECT_EQ(audio.next_sound_id, 130u) << "the refused one-shot's id stays taken";
}

TEST_F(LiveAudioTest, EmittersSitRelativeToTheListener)
{
    // Far from the origin, 3 m to the listener's right (it faces +Y, up +Z).
    update_listener(audio, { .position = { 1e6, 0, 0 }, .forward = { 0, 1, 0 }, .up = { 0, 0, 1 } });
    auto id = play_spatial(audio, constant_sound(1, rate),
        { .position = { 1e6 + 3, 0, 0 }, .min_distance = 0, .max_distance = 30, .looping = true });
    ASSERT_TRUE(id.has_value()) << id.error().one_line();
    // Listener and emitter changes are smoothed, so the first stretch is discarded and the levels
    // are read from a later block.
    render(tween_frames + block);
    auto out = render(block);
    // Linear attenuation 1 - 3/30; the far (left) side is lowered by the 0.75 strength.
    EXPECT_NEAR(out[64].right, 0.9f, 1e-5f);
    // A strength of 0.75 leaves the far ear a quarter of the level: 0.9 * 0.25 = 0.225.
    EXPECT_NEAR(out[64].left, 0.9f * 0.25f, 1e-5f);

    // Turning round puts it on the left; moving next to it makes it full and centred.
    update_listener(audio, { .position = { 1e6, 0, 0 }, .forward = { 0, -1, 0 }, .up = { 0, 0, 1 } });
    render(tween_frames + block);
    out = render(block);
    EXPECT_NEAR(out[64].left, 0.9f, 1e-5f);
    EXPECT_NEAR(out[64].right, 0.9f * 0.25f, 1e-5f);
    // At zero distance there is no attenuation and no direction to pan towards, so both ears get
    // the full 1.0.
    update_listener(audio, { .position = { 1e6 + 3, 0, 0 }, .forward = { 0, -1, 0 }, .up = { 0, 0, 1 } });
    render(tween_frames + block);
    out = render(block);
    EXPECT_NEAR(out[64].left, 1.0f, 1e-5f);
    EXPECT_NEAR(out[64].right, 1.0f, 1e-5f);
}

// An f32 ends near 3.4e38, so an offset of about 1e40 cannot be expressed in the listener's frame.
// This is found after the id was taken: the counter stands at 2 although no emitter was stored.
TEST_F(LiveAudioTest, EmittersOutsideTheF32FrameAreRefused)
{
    update_listener(audio, { .position = { 1e40, 0, 0 } });
    auto refused = play_spatial(audio, constant_sound(1, rate), { .max_distance = 30 });
    EXPECT_EQ(error_of(refused), "audio emitter is outside the f32 listener frame");
    EXPECT_EQ(audio.next_sound_id, 2u);
    EXPECT_TRUE(output().emitters.empty());
}

// Four blocks are 512 frames, well past the 100 frames of each sound. The plain emitter has ended
// by then and is dropped by update_audio, while the looping one has wrapped around and stays until
// it is stopped.
TEST_F(LiveAudioTest, EmittersEndAndReleaseTheirTracks)
{
    auto short_one = play_spatial(audio, constant_sound(1, 100), { .max_distance = 30 });
    auto looping = play_spatial(audio, constant_sound(1, 100), { .max_distance = 30, .looping = true });
    ASSERT_TRUE(short_one && looping);
    render(block * 4);
    update_audio(audio);
    EXPECT_FALSE(output().emitters.contains(*short_one));
    EXPECT_TRUE(output().emitters.contains(*looping));
    EXPECT_TRUE(stop_emitter(audio, *looping, 0s));
    EXPECT_TRUE(output().emitters.empty());
    EXPECT_FALSE(stop_emitter(audio, *looping, 0s));
    // The bookkeeping alone would not show that the mixer let go of the sound, so the output is
    // checked for silence too.
    EXPECT_EQ(render(block)[64].left, 0.0f);
}

double seconds(Duration duration) { return std::chrono::duration<double>(duration).count(); }

// Music is decoded while the test renders, so a loop that renders as fast as it can would outrun
// the decoder and hear gaps. This fixture paces the rendering, which makes the samples repeatable.
class LiveMusicTest : public LiveAudioTest {
protected:
    // Renders block by block, letting the current track's decoder catch up
    // before each block.
    std::vector<audio::Frame> render_music(size_t frames)
    {
        // Returns exactly the frames asked for by shortening the last block: 12128 frames are 94
        // blocks of 128 and one of 96. The five-second limit applies to each block. When it
        // passes, the block is rendered anyway, so a stuck decoder shows up as a failed
        // expectation and not as a hang.
        std::vector<audio::Frame> out;
        while (out.size() < frames) {
            auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!decoders_ready() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            auto part = render(std::min(block, frames - out.size()));
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }

    // With no current track and no fading ones this is true at once, so render_music also works
    // after the music has stopped. The margin asks for two frames more than the largest block
    // rendered.
    bool decoders_ready()
    {
        if (output().music && !output().music->decoder.ready(block + 2))
            return false;
        for (audio::StreamProbe const& probe : fading)
            if (!probe.ready(block + 2))
                return false;
        return true;
    }

    // Tracks still fading out, whose decoders must keep up as well.
    std::vector<audio::StreamProbe> fading;

    // The fixture is built anew for each test, so both 4 s files are written before SetUp runs.
    // Their levels differ so that a single sample tells which track is heard.
    std::filesystem::path const low = constant_wav_file("music-low.wav", 0.2f, rate * 4);
    std::filesystem::path const high = constant_wav_file("music-high.wav", 0.6f, rate * 4);
};

TEST_F(LiveMusicTest, CrossfadeAndTheRefusedThirdStart)
{
    ASSERT_TRUE(play_music_track(audio, low, 0s, 1, 0s).has_value());
    EXPECT_NEAR(render_music(block)[0].left, 0.2f, 1e-6f);

    // The probe has to be taken before the next start, because from then on output().music stands
    // for the new track and the fading one could no longer be waited for.
    fading.push_back(output().music->decoder);
    ASSERT_TRUE(play_music_track(audio, high, 0s, 1, 250ms).has_value());
    // The old and the new track both still hold a place during the crossfade. The refusal must
    // leave that crossfade untouched, which the loop below confirms.
    auto third = play_music_track(audio, low, 0s, 1, 250ms);
    EXPECT_EQ(error_of(third), "previous music transition is still finishing");

    // Over the 250 ms (12000 frames) the two tracks sum to a straight line from 0.2 to 0.6.
    auto out = render_music(12000 + block);
    // Halfway, at k = 6000, t is 0.5 and the sum is 0.1 + 0.3 = 0.4. From k = 12000 on t is held
    // at 1, so the last block must sit at 0.6.
    for (size_t k = 0; k < out.size(); ++k) {
        float const t = std::min(1.0f, static_cast<float>(k) / 12000.0f);
        ASSERT_NEAR(out[k].left, 0.2f * (1 - t) + 0.6f * t, 1e-5f) << k;
    }
    update_audio(audio);
    EXPECT_EQ(output().music_track.sound_count(), 1u);
    EXPECT_TRUE(play_music_track(audio, low, 0s, 1, 0s).has_value()) << "room again once the fade ended";
}

// The second track has level 0.6 at volume 0.5, so the very first frame must be 0.3. If the old
// track still sounded, it would be 0.5.
TEST_F(LiveMusicTest, AZeroFadeSwitchesAtOnce)
{
    ASSERT_TRUE(play_music_track(audio, low, 0s, 1, 0s).has_value());
    render_music(block);
    ASSERT_TRUE(play_music_track(audio, high, 0s, 0.5f, 0s).has_value());
    // The old track goes with the next block; the new one plays at its full volume.
    EXPECT_NEAR(render_music(block)[0].left, 0.3f, 1e-5f);
    update_audio(audio);
    EXPECT_EQ(output().music_track.sound_count(), 1u);
}

TEST_F(LiveMusicTest, PositionSeekAndStop)
{
    ASSERT_TRUE(play_music_track(audio, low, 5s, 1, 0s).has_value()); // 5 s of a 4 s track: 1 s
    EXPECT_EQ(music_position(audio), 1s);
    // Half a second is 24000 frames, and the position moves by exactly what was rendered: 1 s +
    // 0.5 s.
    render_music(rate / 2);
    EXPECT_EQ(music_position(audio), 1500ms);

    // A seek wraps like a start position: 6.5 s in a 4 s track is 2.5 s.
    EXPECT_TRUE(seek_music(audio, 6500ms));
    render_music(block); // takes the seek
    // One block lasts about 2.7 ms, so the position may lie anywhere from 2.5 s to just under
    // 2.503 s, and the tolerance covers that.
    EXPECT_NEAR(seconds(*music_position(audio)), 2.5, 0.003); // the decoder may catch up inside that block
    render_music(rate / 4);
    EXPECT_NEAR(seconds(*music_position(audio)), 2.75, 0.01);

    EXPECT_TRUE(stop_music(audio, 0s));
    EXPECT_FALSE(stop_music(audio, 0s));
    EXPECT_EQ(music_position(audio), std::nullopt);
    EXPECT_FALSE(seek_music(audio, 1s));
    // Reads the first frame of the second block, leaving the block before it for the stop to take
    // effect.
    EXPECT_EQ(render_music(block * 2)[block].left, 0.0f);
}

TEST_F(LiveMusicTest, ADecoderErrorStopsTheMusic)
{
    auto const path = constant_wav_file("music-truncated.wav", 0.2f, rate * 10);
    ASSERT_TRUE(play_music_track(audio, path, 0s, 1, 0s).has_value());
    render_music(block);
    std::filesystem::resize_file(path, 44); // the data is gone under the decoder
    // Frames decoded before the cut may still play, so the error can surface some blocks later.
    // 2000 blocks are about 5.3 s, less than the 10 s track, so the music cannot have disappeared
    // by reaching its end.
    for (int i = 0; i < 2000 && output().music; ++i) {
        render_music(block);
        update_audio(audio);
    }
    EXPECT_FALSE(output().music.has_value());
    EXPECT_EQ(music_position(audio), std::nullopt);
}

class LiveVoiceTest : public LiveAudioTest { };

// The 512 samples outlast the two blocks rendered, so both levels come from real samples: 0.5 *
// 0.5 = 0.25, then 0.5 at gain 1. The new gain is already in force by frame 10, well before a bus
// tween would have finished.
TEST_F(LiveVoiceTest, SamplesReachTheVoiceBus)
{
    auto sink = attach_voice_stream(audio, 1024, 0.5f, false);
    ASSERT_TRUE(sink.has_value()) << sink.error().one_line();
    std::vector<float> const samples(512, 0.5f);
    EXPECT_EQ(push_voice_samples(*sink, samples), 512u);
    EXPECT_NEAR(render(block)[10].left, 0.25f, 1e-6f);
    ASSERT_TRUE(set_voice_stream_gain(audio, sink->id(), 1, false).value());
    EXPECT_NEAR(render(block)[10].left, 0.5f, 1e-6f);
}

TEST_F(LiveVoiceTest, TheVoiceTrackRefusesItsSeventeenthStream)
{
    // The sinks are kept alive on purpose. A stream whose sink is gone counts as abandoned, and
    // dropping it would make room for the seventeenth.
    std::vector<VoiceStreamSink> sinks;
    for (int i = 0; i < 16; ++i)
        sinks.push_back(*attach_voice_stream(audio, 64, 1, false));
    auto refused = attach_voice_stream(audio, 64, 1, false);
    EXPECT_EQ(error_of(refused), "attaching voice PCM stream: the track already holds its 16 sounds");
    EXPECT_EQ(output().voice_streams.size(), 16u);
}

TEST_F(LiveVoiceTest, AnAbandonedStreamEndsAndIsDropped)
{
    auto sink = attach_voice_stream(audio, 1024, 1, false);
    ASSERT_TRUE(sink.has_value());
    // The id is read before the sink is moved from, and it is still needed after the last sink has
    // been destroyed.
    SoundId const id = sink->id();
    push_voice_samples(*sink, std::vector<float>(100, 0.5f));
    // Moving a sink hands the stream over without abandoning it. The 100 samples run out early in
    // the 512 frames rendered next, yet starving does not end the stream.
    VoiceStreamSink watcher = std::move(*sink); // still alive
    render(block * 4);
    update_audio(audio);
    EXPECT_TRUE(output().voice_streams.contains(id)) << "a starving stream with its sink never ends";
    EXPECT_TRUE(voice_stream_is_live(watcher));
    // Assigning an empty sink destroys the real one, which abandons the stream. The mixer then has
    // to render before update_audio can find the stream finished.
    watcher = VoiceStreamSink();
    render(block * 2);
    update_audio(audio);
    EXPECT_FALSE(output().voice_streams.contains(id));
}

// 20 ms are 960 frames and the fade is linear, so frame 480 is at half level. The 4096 samples
// exceed the 1088 frames rendered, so the silence at frame 960 comes from the fade and not from an
// empty ring.
TEST_F(LiveVoiceTest, DetachingFadesAndFreesTheSink)
{
    auto sink = attach_voice_stream(audio, 4096, 1, false);
    ASSERT_TRUE(sink.has_value());
    push_voice_samples(*sink, std::vector<float>(4096, 1.0f));
    EXPECT_TRUE(detach_voice_stream(audio, sink->id(), 20ms));
    auto out = render(960 + block);
    EXPECT_NEAR(out[480].left, 0.5f, 1e-3f);
    EXPECT_EQ(out[960].left, 0.0f);
    update_audio(audio);
    EXPECT_TRUE(output().voice_streams.empty());
    // The producer still holds its sink, and this is how it learns that the stream has ended.
    EXPECT_FALSE(voice_stream_is_live(*sink));
    EXPECT_FALSE(detach_voice_stream(audio, sink->id(), 0s));
}

// One sound of each kind but music is set up, with a pitch of 1.5 and a moved listener, so that
// resampling and spatial work are part of the render.
TEST_F(LiveVoiceTest, TheMixerRendersVoiceWithoutTheHeap)
{
    auto sink = attach_voice_stream(audio, 4096, 1, false);
    ASSERT_TRUE(sink.has_value());
    push_voice_samples(*sink, std::vector<float>(4096, 0.25f));
    play_one_shot(audio, constant_sound(0.1f, rate), 1.5, 1);
    play_spatial(audio, constant_sound(0.1f, rate), { .max_distance = 30, .looping = true });
    update_listener(audio, { .position = { 1, 2, 3 }, .forward = { 1, 0, 0 } });
    // The buffer is allocated before the guard starts counting, and the mixer is called directly
    // because the render helper would allocate a vector of its own.
    std::vector<audio::Frame> out(2048);
    tervanix::test::AllocationGuard guard;
    audio_mixer(audio)->render(out);
    EXPECT_EQ(guard.count(), 0u);
}

// SDL's dummy driver stands in for the sound card.
class OutputDeviceTest : public ::testing::Test {
protected:
    // SDL reads this variable when its audio starts, so it is set before the first test of the
    // suite. It holds for the whole process, and a test that changes it must put it back.
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST_F(OutputDeviceTest, InitOpensTheDefaultOutput)
{
    auto audio = init_audio();
    EXPECT_TRUE(audio_is_live(audio));
    // An empty output_device stands for the system default, not for a missing device.
    EXPECT_EQ(audio.output_device, std::nullopt);
    EXPECT_TRUE(audio_mixer(audio)->has_device());
}

// An unknown driver name makes opening fail, and init_audio answers with a silent system instead
// of an error. Playing on it still succeeds.
TEST_F(OutputDeviceTest, InitWithoutAnOutputRunsSilently)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    auto audio = init_audio();
    // Restored before any expectation, so the tests that follow get the dummy driver again
    // whatever happens here.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_FALSE(audio_is_live(audio));
    EXPECT_TRUE(play_one_shot(audio, constant_sound(1, 10), 1, 1).has_value());
}

TEST_F(OutputDeviceTest, ListsDevicesSortedWithTheirIds)
{
    auto devices = list_output_devices();
    ASSERT_TRUE(devices.has_value()) << devices.error().one_line();
    ASSERT_EQ(devices->size(), 1u);
    EXPECT_EQ((*devices)[0].id, "System audio output device");
    EXPECT_EQ((*devices)[0].name, "System audio output device");
}

TEST_F(OutputDeviceTest, OpeningNamedDevices)
{
    // The opened output is a temporary that is destroyed at the end of this statement, which
    // closes the device before the next attempt.
    EXPECT_TRUE(open_audio_output("System audio output device").has_value());
    auto missing = open_audio_output("Headphones");
    EXPECT_EQ(error_of(missing), "audio output device Headphones is not available");
    // An empty id is rejected while it is parsed, with a different error from a well-formed name
    // that matches no device.
    auto empty = open_audio_output("");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message(), "parsing audio output device id");
}

// Follows one system through its switches. The result has three outcomes: an error when the device
// cannot be opened, nullopt when nothing needed switching, and otherwise the number of voice
// streams lost with the old backend.
TEST_F(OutputDeviceTest, SelectingADevice)
{
    auto audio = silent_audio_system();
    ASSERT_TRUE(set_bus_volumes(audio, { .master = 0.5f }).has_value());
    auto sink = attach_voice_stream(audio, 64, 1, false);
    ASSERT_TRUE(sink.has_value());

    // While silent, even the same (default) device is tried again.
    auto reopened = select_output_device(audio, std::nullopt);
    ASSERT_TRUE(reopened.has_value()) << reopened.error().one_line();
    EXPECT_EQ(*reopened, std::optional<size_t>(1)) << "the voice streams the old backend carried";
    EXPECT_TRUE(audio_is_live(audio));
    // Streams do not move to the new backend, so the producer has to attach again. The bus volumes
    // do carry over.
    EXPECT_FALSE(voice_stream_is_live(*sink));
    EXPECT_EQ(audio.volumes.master, 0.5f);

    // The system is live on the default device by now, so the same request changes nothing.
    auto same = select_output_device(audio, std::nullopt);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same, std::nullopt);

    auto played = play_one_shot(audio, constant_sound(1, rate), 1, 1);
    ASSERT_TRUE(played.has_value());
    // The new device is opened before the old backend is given up, so a failure leaves the device
    // choice and the playing sounds as they were.
    auto failed = select_output_device(audio, "Headphones");
    EXPECT_EQ(error_of(failed), "audio output device Headphones is not available");
    EXPECT_EQ(audio.output_device, std::nullopt);
    EXPECT_TRUE(stop_one_shot(audio, *played, 0s)) << "the failed switch kept the sounds";

    // The dummy driver opens one device at a time, so the named device is
    // chosen from a silent system here, once the first one is closed.
    audio = silent_audio_system();
    auto other = silent_audio_system();
    other.next_sound_id = 7;
    auto named = select_output_device(other, "System audio output device");
    ASSERT_TRUE(named.has_value()) << named.error().one_line();
    // Zero is not nullopt: a switch did take place, but there were no voice streams to lose.
    EXPECT_EQ(*named, std::optional<size_t>(0));
    EXPECT_EQ(other.output_device, "System audio output device");
    EXPECT_EQ(other.next_sound_id, 7u) << "ids go on across backends";
    EXPECT_EQ(*select_output_device(other, "System audio output device"), std::nullopt);
}

} // namespace
} // namespace tervanix::engine::tests
