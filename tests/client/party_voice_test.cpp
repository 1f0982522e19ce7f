/*
 * Tests the party voice session: whose voice is attached, which packets are let in, push-to-talk,
 * mutes, errors and restarts. SessionFixture ties a session to a fake capture host and a silent
 * audio system, so no sound hardware is needed. Its sync() has to come first, because that is what
 * creates session.media, which the other steps and checks use. Time is a field that tests set by
 * hand. The playout thread does run, however, so a test that looks at data it touches stops it or
 * swaps the queue first.
 */
#include "client/voice/party_voice.h"
#include "tests/client/fake_capture_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace tervanix::client::voice {
namespace {

using namespace std::chrono_literals;
using test::FakeCaptureHost;

constexpr uint64_t own = 1;
constexpr uint64_t party_id = 10;

// Having a presence at all is what makes a member online; its contents stay at their defaults.
net::PartyMember member(uint64_t pilot, bool online)
{
    net::PartyMember out { .pilot = { pilot }, .name = "pilot " + std::to_string(pilot) };
    if (online)
        out.presence = net::PartyPresence {};
    return out;
}

// The local pilot 1 in party 10 with 2 and 4 online, 3 offline.
struct SessionFixture {
    SessionFixture()
        : audio(engine::silent_audio_system())
    {
        // The devices and the host are in place before the first sync, so that starting voice
        // finds them.
        host->devices = { { "mic", "Mic" }, { "usb", "USB" } };
        session.host = host;
        party = net::PartySnapshot { .id = { party_id }, .leader = { own },
            .members = { member(own, true), member(2, true), member(3, false), member(4, true) } };
    }
    // Runs before the members are destroyed, so the session and the audio system are both still
    // there to be taken apart.
    ~SessionFixture() { detach_party_voice(session, audio); }

    void sync(bool settings_open = false) { sync_party_voice(session, audio, party, own, settings, settings_open, now); }
    // One frame of the client. The sync comes first because the safety mute works on the streams
    // it attaches and the transmit update on the media it creates.
    void frame(bool ptt)
    {
        sync();
        apply_party_voice_safety_mute(session, audio, chat);
        update_voice_transmit(session, voice_out, ptt, chat);
    }
    // Holds the transmit bit together with the talk spurt's number in the low 32 bits. It must not
    // be called before a sync has made the media.
    uint64_t word() const { return session.media->transmit.load(); }
    bool stream_muted(uint64_t pilot)
    {
        auto& silent = std::get<engine::SilentAudio>(audio.backend);
        // at() throws for a pilot with no attached stream, so asking about the wrong pilot fails
        // the test instead of reading as unmuted.
        return silent.voice_streams.at(session.attached.at(pilot)).control->muted.load();
    }

    std::shared_ptr<FakeCaptureHost> host = std::make_shared<FakeCaptureHost>();
    engine::AudioSystem audio;
    PartyVoiceSession session;
    chat::ChatState chat = chat::new_chat_state();
    ClientAudioSettings settings;
    std::optional<net::PartySnapshot> party;
    VoiceInstant now = VoiceInstant {} + 1h;
    // Room for 8 packets, which the full-channel test counts on. It stands before voice_out
    // because that reference is bound to its sender.
    ChannelEnds<net::OutgoingVoicePacket> channel = make_bounded_channel<net::OutgoingVoicePacket>(8);
    Sender<net::OutgoingVoicePacket>& voice_out = channel.sender;
};

TEST(PartyVoice, FollowsThePartyOnlineMembersOnly)
{
    SessionFixture f;
    f.sync();
    ASSERT_TRUE(f.session.media);
    EXPECT_TRUE(f.session.voice_active);
    // The local pilot and the offline pilot 3 are left out.
    EXPECT_EQ(f.session.voice_peers, (std::set<uint64_t> { 2, 4 }));
    EXPECT_EQ(f.session.attached.size(), 2u);
    EXPECT_EQ(f.session.party, party_id);

    f.party->members.pop_back(); // 4 leaves
    f.sync();
    EXPECT_EQ(f.session.voice_peers, (std::set<uint64_t> { 2 }));
    EXPECT_EQ(f.session.attached.size(), 1u);

    // With no party and the settings window closed nothing needs voice any more, so the media goes
    // too, not just the streams.
    f.party.reset();
    f.sync();
    EXPECT_FALSE(f.session.media);
    EXPECT_FALSE(f.session.voice_active);
    EXPECT_TRUE(f.session.attached.empty());
}

TEST(PartyVoice, RoutesOnlyPacketsThePartyShouldHear)
{
    struct Case {
        const char* name;
        uint64_t sender;
        uint64_t party;
        bool queued;
    };
    const Case cases[] = {
        { "online member", 2, party_id, true },
        { "another party", 2, party_id + 1, false },
        { "offline member", 3, party_id, false },
        { "muted member", 4, party_id, false },
        { "blocked in chat", 5, party_id, false },
        { "the local pilot", own, party_id, false },
        { "a stranger", 99, party_id, false },
    };
    SessionFixture f;
    // Pilot 5 is online and in the party, so the block in chat is the one thing that can keep the
    // packet out.
    f.party->members.push_back(member(5, true));
    f.chat.store.blocked.emplace(5, "pilot 5");
    f.sync();
    // Pilot 4 is online as well and is kept out by this mute alone.
    set_party_member_mute(f.session, f.audio, 4);
    ASSERT_TRUE(f.session.media);
    for (const Case& c : cases) {
        // A queue nobody drains, to see what was handed over.
        f.session.media->received = std::make_shared<ReceivedVoiceQueue>(50);
        route_voice_packet(f.session, { .sender = c.sender, .party = c.party }, f.chat);
        EXPECT_EQ(f.session.media->received->size(), c.queued ? 1u : 0u) << c.name;
    }

    // A closed queue means that nobody will take packets any more; routing one then must leave an
    // error in the session.
    f.session.media->received->close();
    route_voice_packet(f.session, { .sender = 2, .party = party_id }, f.chat);
    EXPECT_EQ(f.session.error, "voice media worker has stopped");
}

TEST(PartyVoice, NoPartyOrVoiceOffRoutesNothing)
{
    SessionFixture f;
    f.party.reset();
    f.sync(true); // the settings window keeps capture running for the level meter
    ASSERT_TRUE(f.session.media);
    EXPECT_FALSE(f.session.voice_active);
    f.session.media->received = std::make_shared<ReceivedVoiceQueue>(50);
    route_voice_packet(f.session, { .sender = 2, .party = party_id }, f.chat);
    EXPECT_EQ(f.session.media->received->size(), 0u);
    // Push-to-talk is held and capture is running, but without a party nothing may be sent.
    update_voice_transmit(f.session, f.voice_out, true, f.chat);
    EXPECT_EQ(f.word() & TRANSMIT_BIT, 0u);

    // Turning voice off outweighs the open settings window.
    f.settings.voice_enabled = false;
    f.sync(true);
    EXPECT_FALSE(f.session.media);
}

TEST(PartyVoice, FailedStartWaitsThreeSecondsBeforeTryingAgain)
{
    SessionFixture f;
    // A gain above 4 makes the start fail without any fault in the fake devices.
    f.settings.microphone_gain = 5;
    f.sync();
    EXPECT_FALSE(f.session.media);
    EXPECT_EQ(f.session.error, "Could not start party voice: microphone gain must be within 0..=4");
    // The cause is removed at once, yet the wait counts from the failed start: at 2999 ms voice is
    // still off, at 3000 ms it starts.
    f.settings.microphone_gain = 1;
    struct Step {
        std::chrono::milliseconds after;
        bool started;
    };
    for (Step step : { Step { 16ms, false }, Step { 2999ms, false }, Step { 3000ms, true } }) {
        // Counted from the fixture's starting time, not from the step before.
        f.now = VoiceInstant {} + 1h + step.after;
        f.sync();
        EXPECT_EQ(f.session.media != nullptr, step.started) << step.after.count();
    }
    // A start that works clears both the error and the waiting time.
    EXPECT_EQ(f.session.error, std::nullopt);
    EXPECT_EQ(f.session.retry_after, std::nullopt);
}

TEST(PartyVoice, AStartErrorGoesOnceVoiceIsNoLongerWanted)
{
    struct Case {
        const char* what;
        std::function<void(SessionFixture&)> stop_wanting;
    };
    Case const cases[] = {
        { "voice turned off", [](SessionFixture& f) { f.settings.voice_enabled = false; } },
        { "party left", [](SessionFixture& f) { f.party.reset(); } },
    };
    for (Case const& c : cases) {
        SessionFixture f;
        f.host->devices.clear(); // no microphone: voice starts listening only
        f.frame(false);
        // Here an error and running media exist side by side, unlike after a failed start, which
        // leaves no media.
        ASSERT_TRUE(f.session.media) << c.what;
        ASSERT_EQ(f.session.error, "no default voice input device is available") << c.what;
        f.frame(false); // still wanted: the error stays
        EXPECT_TRUE(f.session.error) << c.what;

        c.stop_wanting(f);
        f.frame(false);
        EXPECT_EQ(f.session.error, std::nullopt) << c.what;
        EXPECT_FALSE(f.session.media) << c.what;
        // One more frame, to see that the error does not come back once it is gone.
        f.frame(false);
        EXPECT_EQ(f.session.error, std::nullopt) << c.what;
    }
}

TEST(PartyVoice, ADeviceChangeRestartsAndAGainChangeDoesNot)
{
    SessionFixture f;
    f.sync();
    VoiceMedia const* first = f.session.media.get();
    f.settings.microphone_gain = 2;
    f.sync();
    // The same object, so the gain reached the running capture without a restart.
    EXPECT_EQ(f.session.media.get(), first);
    EXPECT_FLOAT_EQ(f.session.media->capture_shared->gain.load(), 2.0f);

    f.settings.input_device = "fake:usb";
    f.sync();
    ASSERT_TRUE(f.session.media);
    // The restart is recognised by the device, not by the pointer: a new object may be given the
    // old one's address.
    EXPECT_EQ(voice_status(*f.session.media).capture_device, "fake:usb");
    // The new media has its members attached again within the same sync.
    EXPECT_EQ(f.session.attached.size(), 2u);
}

TEST(PartyVoice, PushToTalkKeepsOneSpurtPerPress)
{
    SessionFixture f;
    struct Step {
        bool held;
        bool transmitting;
        uint32_t spurt;
    };
    // The number goes up when the key goes down, not while it is held or when it is released. It
    // starts at 0 and keeps its value between presses.
    const Step steps[] = {
        { false, false, 0 }, { true, true, 1 }, { true, true, 1 }, { true, true, 1 },
        { false, false, 1 }, { true, true, 2 }, { false, false, 2 },
    };
    for (const Step& step : steps) {
        f.frame(step.held);
        EXPECT_EQ((f.word() & TRANSMIT_BIT) != 0, step.transmitting);
        // The cast keeps the low 32 bits and so drops the transmit bit.
        EXPECT_EQ(static_cast<uint32_t>(f.word()), step.spurt);
    }
    EXPECT_EQ(next_talk_spurt(0xFFFFFFFE), 0xFFFFFFFFu);
    // Wrapping skips 0, the value that stands before the first press.
    EXPECT_EQ(next_talk_spurt(0xFFFFFFFF), 1u);
}

TEST(PartyVoice, SpeakingLeavesOutMutedAndBlockedAndAddsTheTransmittingPilot)
{
    SessionFixture f;
    f.party->members.push_back(member(5, true));
    f.sync();
    f.session.media->media_shared->replace_speaking({ 2, 4, 5 });
    set_party_member_mute(f.session, f.audio, 4);
    f.chat.store.blocked.emplace(5, "pilot 5");
    // The playout thread replaces the list every tick; pin it for the check.
    f.session.media->stop->store(true);
    f.session.media->playout_wake->unpark();
    f.session.media->playout.join();
    f.session.media->media_shared->replace_speaking({ 2, 4, 5 });
    f.frame(true);
    // Pilot 4 is muted and 5 is blocked, so 2 is left of the three. The own pilot is added because
    // push-to-talk is held.
    EXPECT_EQ(f.session.speaking, (std::vector<uint64_t> { 2, own }));
    EXPECT_TRUE(f.session.capture_live);
    EXPECT_TRUE(f.stream_muted(4));
    EXPECT_TRUE(f.stream_muted(5)); // the safety mute of a blocked pilot
    EXPECT_FALSE(f.stream_muted(2));

    set_party_member_mute(f.session, f.audio, own); // does nothing
    EXPECT_FALSE(f.session.muted.contains(own));
    // The call toggles: a second one for the same pilot lifts the mute.
    set_party_member_mute(f.session, f.audio, 4);
    EXPECT_FALSE(f.stream_muted(4));
}

TEST(PartyVoice, EncodedPacketsGoOutAndAFullChannelDropsThem)
{
    SessionFixture f;
    f.sync();
    for (uint32_t i = 0; i < 8; ++i)
        f.session.media->encoded->push(EncodedVoicePacket { .talk_spurt = 1, .sequence = i });
    // Six of the channel's 8 places are taken, so of the 8 encoded packets 2 still fit and 6 are
    // dropped.
    for (uint32_t i = 0; i < 6; ++i)
        ASSERT_TRUE(f.voice_out.try_send(EncodedVoicePacket {}));
    update_voice_transmit(f.session, f.voice_out, false, f.chat);
    // The queue is emptied in any case: packets that find no room are not kept for a later frame.
    EXPECT_EQ(f.session.media->encoded->size(), 0u);
    size_t received = 0;
    while (f.channel.receiver.try_receive())
        ++received;
    // The 6 that were there before and the 2 that fitted.
    EXPECT_EQ(received, 8u);
}

TEST(PartyVoice, FlushReattachesEveryMemberOnTheNextSync)
{
    SessionFixture f;
    f.sync();
    // A copy, because the flush empties the map itself.
    auto const before = f.session.attached;
    flush_party_voice_peers(f.session);
    EXPECT_TRUE(f.session.attached.empty());
    f.sync();
    EXPECT_EQ(f.session.attached.size(), 2u);
    // The pilots are the same, so a difference means that they were given new streams.
    EXPECT_NE(f.session.attached, before);
}

TEST(PartyVoice, ErrorsFromTheThreadsAreShownCaptureFirst)
{
    SessionFixture f;
    f.sync();
    f.session.media->media_shared->set_media_error("media trouble");
    update_voice_transmit(f.session, f.voice_out, false, f.chat);
    EXPECT_EQ(f.session.error, "media trouble");
    // The media error is still set at this point; the capture error is shown in its place.
    f.session.media->capture_shared->set_capture_error("capture trouble");
    update_voice_transmit(f.session, f.voice_out, false, f.chat);
    EXPECT_EQ(f.session.error, "capture trouble");
    EXPECT_FALSE(f.session.capture_live);
}

TEST(PartyVoice, PushToTalkHoldFollowsTheBindingAndItsBlockers)
{
    engine::InputState enter_down;
    enter_down.held_keys.insert(key_to_window_key_code(BindingKey::Enter));
    engine::InputState numpad_enter_down;
    numpad_enter_down.held_keys.insert(key_to_window_key_code(BindingKey::NumpadEnter));
    // The copies of enter_down each change one flag, so a different answer can have no other
    // cause.
    engine::InputState unfocused = enter_down;
    unfocused.focused = false;
    engine::InputState ui_keyboard = enter_down;
    ui_keyboard.ui_wants_keyboard = true;
    engine::InputState side_button;
    side_button.held_buttons.insert({ engine::ButtonKind::Back, 0 });

    struct Case {
        const char* name;
        const engine::InputState* input;
        InputBinding binding;
        PushToTalkBlockers blockers;
        bool held;
    };
    InputBinding const enter = KeyboardKey { BindingKey::Enter };
    InputBinding const numpad_enter = KeyboardKey { BindingKey::NumpadEnter };
    // The blockers are set one at a time with the key held, so each has to be enough by itself.
    const Case cases[] = {
        { "held key", &enter_down, enter, {}, true },
        { "numpad enter is another key", &enter_down, numpad_enter, {}, false },
        { "and the reverse", &numpad_enter_down, enter, {}, false },
        { "numpad enter bound and held", &numpad_enter_down, numpad_enter, {}, true },
        { "window without focus", &unfocused, enter, {}, false },
        { "the UI's wish for the keyboard does not matter", &ui_keyboard, enter, {}, true },
        { "settings window open", &enter_down, enter, { .settings_window_open = true }, false },
        { "listening for a binding", &enter_down, enter, { .listening_for_binding = true }, false },
        { "chat composer open", &enter_down, enter, { .chat_composer_open = true }, false },
        { "contract log open", &enter_down, enter, { .contract_log_open = true }, false },
        { "mouse back button", &side_button, MouseBack {}, {}, true },
        { "mouse forward not held", &side_button, MouseForward {}, {}, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(push_to_talk_held(*c.input, c.binding, c.blockers), c.held) << c.name;
}

TEST(PartyVoice, FrameEntryPointRunsTheStepsInOrder)
{
    SessionFixture f;
    // The frame points into the fixture and must not outlive it. The time is a copy and stays the
    // same for both calls.
    PartyVoiceFrame frame { .party = &f.party, .own_pilot = own, .settings = &f.settings,
        .push_to_talk_held = true, .chat = &f.chat, .voice_out = &f.voice_out, .now = f.now };
    run_party_voice_frame(f.session, f.audio, frame);
    ASSERT_TRUE(f.session.media);
    // The first call already transmits, which needs the media to have been created earlier in that
    // same call.
    EXPECT_NE(f.word() & TRANSMIT_BIT, 0u);
    // A reopened output needs its members attached anew. Both are there after one call, so
    // dropping the old streams has to come before the sync; the other way round the map would be
    // empty.
    frame.output_reopened = true;
    frame.push_to_talk_held = false;
    run_party_voice_frame(f.session, f.audio, frame);
    EXPECT_EQ(f.session.attached.size(), 2u);
    EXPECT_EQ(f.word() & TRANSMIT_BIT, 0u);
}

} // namespace
} // namespace tervanix::client::voice
