// Party voice at the frame rates players have. One pilot talks into a
// microphone fed from a sound file on a thread of its own (10 ms buffers in
// real time); the other pilot's mixer is rendered in real time as a device
// would; both run their voice steps once a frame at a fixed frame rate, and
// the listener draws its party HUD every frame. The talk changes its pitch
// every 20 ms, so no packet sounds like the one before it. From the captured
// output the test measures how much of the talk is heard, the time from the
// talk key to the first sound, and whether the HUD says "VOICE" on the
// talker's card while the talker is heard; from the two pilots' voice
// counters it accounts for every packet the talker sent: played, rejected as
// late, concealed or lost on the way. A talker whose microphone runs 5 %
// slow (as SDL's disk driver's does) is heard by the playout's own rules: a
// concealed frame now and then, each answered by its packet turned away as
// late, and nothing lost. The figures go to
// build/artifacts/audio/voice-continuity.txt.

#include "client/play/chat_party_frame.h"
#include "platform/audio/sound_file.h"
#include "tests/client/ui_harness.h"
#include "tests/client/voice_pilots.h"
#include "tests/support/wav_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <numbers>
#include <thread>

namespace tervanix::client::test::voice_continuity {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t rate = voice_output_rate;
constexpr size_t device_block = 480; // 10 ms, a sound device's buffer
constexpr float heard_rms = 0.05f;   // the tone's RMS is 0.35; silence and codec noise stay far below
constexpr auto quiet_before = 300ms;
constexpr auto held_for = 1500ms;
constexpr size_t playout_frame = 960; // 20 ms
// After a talk's last packet the playout conceals for up to (jitter target
// + 2) ticks before it calls the talk over.
constexpr uint64_t talk_end_concealment = 3 + 2;
// Long enough after the release for the slowest rate's late sound.
constexpr auto quiet_after = 1500ms;
// The speaking state comes from the playout tick, which runs a frame or two
// ahead of the sound leaving the device: frames this close to a change
// between heard and silent are not judged.
constexpr size_t hud_margin = rate * 60 / 1000; // 60 ms

size_t sample_index(Clock::time_point start, Clock::time_point at)
{
    return static_cast<size_t>(std::chrono::duration<double>(at - start).count() * rate);
}

double milliseconds_of(size_t samples)
{
    return double(samples) * 1000.0 / rate;
}

// A spoken stand-in at half scale, written as a 48 kHz mono file: a tone
// that steps through sixteen pitches from 500 Hz, one every 20 ms, its phase
// running on across the steps.
std::filesystem::path write_talk_file()
{
    std::vector<float> samples(2 * rate);
    double phase = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        double const pitch = 500.0 + 60.0 * double((i / playout_frame) % 16);
        phase += 2 * std::numbers::pi * pitch / rate;
        samples[i] = 0.5f * float(std::sin(phase));
    }
    return tervanix::test::write_wav_file("voice-continuity-talk.wav", rate, 1, samples);
}

// Runs `step(block_number)` once per `period` of real time from `start` on a
// thread of its own, catching up on blocks a late wake-up missed, until
// stopped: how a sound device calls its capture and output callbacks, a
// device of a slow clock with a longer period.
class DeviceClock {
public:
    DeviceClock(Clock::time_point start, std::function<void(size_t)> step, Clock::duration period = 10ms)
        : m_thread([this, start, period, step = std::move(step)] {
            size_t done = 0;
            while (!m_stop.load()) {
                size_t const due = size_t((Clock::now() - start) / period);
                for (; done < due; ++done)
                    step(done);
                std::this_thread::sleep_until(start + (done + 1) * period);
            }
        })
    {
    }
    ~DeviceClock()
    {
        m_stop.store(true);
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

struct HudSample {
    size_t at = 0; // output sample index of the frame
    bool voice_shown = false;
};

struct TalkRecord {
    std::vector<float> heard; // the listener's output, one sample per 1/48000 s from the start
    size_t pressed_at = 0;
    size_t released_at = 0;
    std::vector<HudSample> hud;
    // Packets the talker's encoder queue let go because the frames did not
    // take them in time.
    uint64_t talker_packets_dropped = 0;
    uint64_t packets_sent = 0; // by the talker, to the network
    // The listener's playout over the talk.
    voice::VoiceStatus listener_before;
    voice::VoiceStatus listener_after;
};

// Where every packet the talker sent went, by the listener's counters.
struct PacketAccount {
    uint64_t sent = 0;
    uint64_t played = 0;    // decoded into a frame
    uint64_t late = 0;      // turned away: its frame was played or concealed already
    uint64_t concealed = 0; // frames made up for a missing packet
    uint64_t dropped = 0;   // by the talker's encoder queue or the listener's received queue
    uint64_t decode_errors = 0;
    uint64_t lost = 0;             // sent, yet neither played nor turned away
    uint64_t partial_samples = 0; // of frames the output took only in part
};

PacketAccount account_packets(const TalkRecord& record)
{
    voice::VoiceStatus const& before = record.listener_before;
    voice::VoiceStatus const& after = record.listener_after;
    PacketAccount account;
    account.sent = record.packets_sent;
    uint64_t const samples = after.samples_played - before.samples_played;
    account.concealed = after.concealed_frames - before.concealed_frames;
    account.late = after.rejected_packets - before.rejected_packets;
    account.dropped = record.talker_packets_dropped + (after.received_dropped - before.received_dropped);
    account.decode_errors = after.decode_errors - before.decode_errors;
    account.partial_samples = samples % playout_frame;
    uint64_t const frames = samples / playout_frame;
    account.played = frames > account.concealed ? frames - account.concealed : 0;
    uint64_t const accounted = account.played + account.late;
    account.lost = account.sent > accounted ? account.sent - accounted : 0;
    return account;
}

struct RateFigures {
    double fps = 0;
    double heard_share = 0;    // of the talk span, 0..1
    double first_sound_ms = -1; // from the talk key; -1 when nothing was heard
    double hud_share = 0;      // of the listener's frames while heard, those showing "VOICE" for the talker
    size_t hud_frames = 0;     // frames judged
    uint64_t talker_packets_dropped = 0;
    // Of all the listener's frames in the talk span, those showing "VOICE".
    double hud_share_in_span = 0;
    PacketAccount packets;
};

// Frames of both pilots at `fps` while the talker is quiet, holds the talk
// key and is quiet again; the talker's microphone plays the file and the
// listener's output is captured throughout.
TalkRecord talk_at(double fps, VoicePilot& talker, VoicePilot& listener, UiHarness& ui,
    const std::filesystem::path& talk_file, double microphone_speed = 1.0, Clock::duration talk_length = held_for)
{
    auto reader = tervanix::audio::SoundFileReader::open(talk_file);
    EXPECT_TRUE(reader) << reader.error().one_line();
    if (!reader)
        return {};
    tervanix::audio::Mixer* mixer = engine::audio_mixer(*listener.audio);
    EXPECT_NE(mixer, nullptr);
    if (!mixer)
        return {};

    TalkRecord record;
    uint64_t const dropped_before = voice::voice_status(*talker.session.media).encoded_dropped;
    uint64_t const sent_before = talker.voice_packets_sent;
    record.listener_before = voice::voice_status(*listener.session.media);
    Clock::time_point const start = Clock::now();
    auto total = quiet_before + talk_length + quiet_after;
    record.heard.reserve(sample_index(start, start + total + 1s));
    {
        DeviceClock microphone(start, [&](size_t) {
            std::vector<tervanix::audio::Frame> frames(device_block);
            auto read = (*reader)->read(frames);
            if (read && *read < frames.size()) {
                (void)(*reader)->seek(0); // the talk goes round the file
                read = (*reader)->read(std::span(frames).subspan(*read));
            }
            std::vector<float> mono(device_block);
            for (size_t i = 0; i < mono.size(); ++i)
                mono[i] = frames[i].left;
            talker.host->last_stream->feed(mono);
        }, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(0.010 / microphone_speed)));
        DeviceClock output(start, [&](size_t) {
            std::vector<tervanix::audio::Frame> frames(device_block);
            mixer->render(frames);
            for (const tervanix::audio::Frame& frame : frames)
                record.heard.push_back(frame.left);
        });

        auto const listener_hud = [&] {
            hud::show_party_hud(ui.context(), listener.party, std::nullopt, listener.own_pilot, nullptr,
                play::party_hud_voice(
                    listener.session, listener.chat, listener.party, listener.settings.voice_enabled));
        };
        auto const frame_length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / fps));
        bool was_held = false;
        for (Clock::time_point frame_at = start; frame_at < start + total; frame_at += frame_length) {
            std::this_thread::sleep_until(frame_at);
            auto const since = Clock::now() - start;
            bool const held = since >= quiet_before && since < quiet_before + talk_length;
            if (held != was_held)
                (held ? record.pressed_at : record.released_at) = sample_index(start, Clock::now());
            was_held = held;
            talker.frame(held);
            listener.frame(false);
            ui.frame(listener_hud, true);
            record.hud.push_back({ sample_index(start, Clock::now()), ui.log().has_text("VOICE") });
        }
    }
    record.talker_packets_dropped = voice::voice_status(*talker.session.media).encoded_dropped - dropped_before;
    record.packets_sent = talker.voice_packets_sent - sent_before;
    record.listener_after = voice::voice_status(*listener.session.media);
    return record;
}

bool window_heard(const std::vector<float>& heard, size_t window)
{
    size_t const begin = window * device_block;
    if (begin + device_block > heard.size())
        return false;
    double sum = 0;
    for (size_t i = begin; i < begin + device_block; ++i)
        sum += double(heard[i]) * heard[i];
    return std::sqrt(sum / device_block) > heard_rms;
}

RateFigures measure(double fps, const TalkRecord& record)
{
    RateFigures figures {
        .fps = fps, .talker_packets_dropped = record.talker_packets_dropped, .packets = account_packets(record)
    };
    auto const pressed = record.heard.begin() + std::ptrdiff_t(std::min(record.pressed_at, record.heard.size()));
    auto const first
        = std::find_if(pressed, record.heard.end(), [](float s) { return std::fabs(s) > heard_rms; });
    if (first == record.heard.end() || record.released_at <= record.pressed_at)
        return figures;
    size_t const first_sound = size_t(first - record.heard.begin());
    figures.first_sound_ms = milliseconds_of(first_sound - record.pressed_at);

    // The talk span is as long as the key was held, from the first sound on.
    size_t const span_end = first_sound + (record.released_at - record.pressed_at);
    size_t const first_window = first_sound / device_block;
    size_t const end_window = span_end / device_block;
    size_t heard_windows = 0;
    for (size_t window = first_window; window < end_window; ++window)
        heard_windows += window_heard(record.heard, window);
    figures.heard_share = double(heard_windows) / double(end_window - first_window);

    // A frame is judged when the sound is heard throughout the margin around it.
    size_t const margin = hud_margin;
    size_t shown = 0;
    size_t in_span = 0;
    size_t shown_in_span = 0;
    for (const HudSample& sample : record.hud) {
        if (sample.at >= first_sound && sample.at < span_end) {
            ++in_span;
            shown_in_span += sample.voice_shown;
        }
        if (sample.at < first_sound + margin || sample.at + margin > span_end)
            continue;
        bool heard_around = true;
        size_t const last_window = (sample.at + margin) / device_block;
        for (size_t window = (sample.at - margin) / device_block; window <= last_window; ++window)
            heard_around = heard_around && window_heard(record.heard, window);
        if (!heard_around)
            continue;
        ++figures.hud_frames;
        shown += sample.voice_shown;
    }
    figures.hud_share = figures.hud_frames ? double(shown) / double(figures.hud_frames) : 0;
    figures.hud_share_in_span = in_span ? double(shown_in_span) / double(in_span) : 0;
    return figures;
}

std::string figures_line(const RateFigures& figures)
{
    PacketAccount const& p = figures.packets;
    return fmt::format("fps={} heard_percent={:.1f} first_sound_ms={:.0f} hud_voice_while_heard_percent={:.1f} "
                       "hud_frames_while_heard={} hud_voice_in_talk_span_percent={:.1f} talker_packets_dropped={} "
                       "packets_sent={} played={} late={} concealed={} dropped={} decode_errors={} lost={} "
                       "partial_samples={}",
        figures.fps, figures.heard_share * 100, figures.first_sound_ms, figures.hud_share * 100, figures.hud_frames,
        figures.hud_share_in_span * 100, figures.talker_packets_dropped, p.sent, p.played, p.late, p.concealed,
        p.dropped, p.decode_errors, p.lost, p.partial_samples);
}

// Nothing the talker sent goes missing between the two pilots, whatever the
// playout's rules make of it.
void expect_every_packet_accounted_for(const PacketAccount& packets)
{
    EXPECT_GT(packets.sent, 0u);
    EXPECT_EQ(packets.dropped, 0u) << "packets dropped by a queue";
    EXPECT_EQ(packets.decode_errors, 0u);
    EXPECT_EQ(packets.lost, 0u) << "packets sent but neither played nor turned away as late";
    EXPECT_EQ(packets.partial_samples, 0u) << "a frame the output took only in part";
}

void write_figures(const std::string& name, const std::string& report)
{
    std::filesystem::path const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "audio" / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << report;
    std::cout << report;
}

struct RateCase {
    double fps;
    bool players_rate; // the figures must hold; the others are only written down
};

using VoiceContinuity = TwoPilotsInOneParty;

TEST_F(VoiceContinuity, TalkIsHeardWholeAndShownOnTheHudAtSixtyAndThirtyFramesASecond)
{
    UiHarness ui { 1280, 720 };
    std::filesystem::path const talk_file = write_talk_file();

    // 5 and 3 frames a second are what a software renderer reaches; their
    // figures are written down beside the others.
    std::vector<RateCase> const cases { { 60, true }, { 30, true }, { 5, false }, { 3, false } };
    std::string report;
    for (const RateCase& rate_case : cases) {
        RateFigures figures = measure(rate_case.fps, talk_at(rate_case.fps, *alice, *bob, ui, talk_file));
        // A machine busy enough to hold a packet up past the playout's
        // margin makes it late, as the playout's rules say: the talk is
        // tried again, at most twice. A fault makes every try late.
        for (int again = 0; rate_case.players_rate && figures.packets.late > 0 && again < 2; ++again) {
            report += figures_line(figures) + " (tried again: a packet came late)\n";
            figures = measure(rate_case.fps, talk_at(rate_case.fps, *alice, *bob, ui, talk_file));
        }
        report += figures_line(figures) + "\n";
        if (!rate_case.players_rate)
            continue;
        SCOPED_TRACE(figures_line(figures));
        EXPECT_GE(figures.first_sound_ms, 0) << "nothing heard";
        EXPECT_GE(figures.heard_share, 0.95);
        EXPECT_LE(figures.first_sound_ms, 400);
        EXPECT_GT(figures.hud_frames, 10u);
        // A frame held up on a busy machine is placed by the time it ended,
        // not by when it read the state: nearly every frame, not all.
        EXPECT_GE(figures.hud_share, 0.95) << "the talker's card must say VOICE while the talker is heard";
        // Heard whole: every packet played in its turn, none made up but the
        // few the end of the talk is waited out with.
        expect_every_packet_accounted_for(figures.packets);
        EXPECT_EQ(figures.packets.late, 0u) << "packets that came after their turn";
        EXPECT_LE(figures.packets.concealed, talk_end_concealment) << "frames made up inside the talk";
        EXPECT_EQ(figures.packets.played, figures.packets.sent);
    }
    write_figures("voice-continuity.txt", report);
}

// A microphone 5 % slow gives the listener 47.5 packets a second for its 50
// ticks. The talk's first packets of margin absorb the difference for a
// while; once they are played out, a tick finds its packet not yet there and
// conceals the frame, and that packet, coming after its turn, is turned away
// as late. Each packet after it comes later still against its own tick, so
// the concealment goes on for as long as the talk, broken only where the
// packets come bunched up: the playout's own loss, which never drops a
// packet without having made up its frame. A fault of drift (packets that
// vanish, frames left unmade, frames taken only in part) is told from it by
// the account: one late packet for every frame made up inside the talk, and
// nothing else missing.
TEST_F(VoiceContinuity, ATalkerOfASlowClockIsConcealedAPacketForAPacketAndLosesNothingElse)
{
    UiHarness ui { 1280, 720 };
    std::filesystem::path const talk_file = write_talk_file();
    RateFigures const figures = measure(60, talk_at(60, *alice, *bob, ui, talk_file, 0.95, 4s));
    write_figures("voice-continuity-slow-microphone.txt", figures_line(figures) + "\n");
    SCOPED_TRACE(figures_line(figures));
    PacketAccount const& packets = figures.packets;
    expect_every_packet_accounted_for(packets);
    EXPECT_GE(figures.first_sound_ms, 0) << "nothing heard";
    // 4 s of talk are 200 ticks for 190 packets: more than the margin of
    // three packets the talk starts with.
    EXPECT_GE(packets.late, 1u) << "a slow clock runs the playout short";
    // Three packets of margin against 5 % drift carry some 60 packets; half
    // of that leaves room for a busy machine.
    EXPECT_GE(packets.played, 30u) << "the margin carries the talk's first second or so";
    // Each concealed frame inside the talk is answered by its late packet;
    // only the end of the talk is concealed with nothing to answer it.
    EXPECT_GE(packets.concealed, packets.late);
    EXPECT_LE(packets.concealed, packets.late + talk_end_concealment);
}

} // namespace
} // namespace tervanix::client::test::voice_continuity
