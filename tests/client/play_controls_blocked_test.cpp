// The ship's keys under the windows that take the keyboard: with the
// inventory, the contract log, the station editor, the chat line or the
// session menu open, the held steering keys and the fire button reach nothing
// and the ship gets the neutral input.

#include "client/play/flight_controls.h"
#include "client/play/flight_frame.h"
#include "client/play/play_frame.h"
#include "client/play/session_menu.h"
#include "client/settings/input_bindings.h"
#include "tests/client/play_fixture.h"

#include <gtest/gtest.h>

namespace tervanix::client::play {
namespace {

using fixture::FakeEngine;

// One way of taking the keyboard from the ship. The name goes into the failure messages. The
// opener is a plain function pointer, so the lambdas in the table below must capture nothing; a
// capturing one would not convert.
struct BlockerCase {
    const char* name;
    void (*open)(PlayState&);
};

// Each opener sets a single flag, three of them in play.frame and two in play.menu, so a failing
// row points at one blocker. Two tests loop over this table: a row added here is checked both for
// blocking and for the neutral input it has to produce.
const BlockerCase blocker_cases[] = {
    { "inventory", [](PlayState& play) { play.frame.inventory_open = true; } },
    { "contract log", [](PlayState& play) { play.menu.contract_log_open = true; } },
    { "station editor", [](PlayState& play) { play.frame.exterior_builder_open = true; } },
    { "chat line", [](PlayState& play) { play.frame.chat_has_keyboard = true; } },
    { "session menu", [](PlayState& play) { play.menu.menu_open = true; } },
};

TEST(ControlsBlocked, EachWindowBlocksAndNothingOpenLeavesTheKeys)
{
    EXPECT_FALSE(controls_blocked(ControlBlockers {}));
    for (auto const& c : blocker_cases) {
        // Declared before the state that is made with it, so the receiver is destroyed after it.
        Receiver<NetCommand> commands;
        PlayState play = fixture::play_state(commands);
        // The same state is asked before and after the opener runs. If a fresh state already
        // blocked, the true answer afterwards would prove nothing about the flag.
        EXPECT_FALSE(controls_blocked(control_blockers_of(play))) << c.name;
        c.open(play);
        EXPECT_TRUE(controls_blocked(control_blockers_of(play))) << c.name;
    }
}

// A second of W, A, Shift, E and the left button held in the flight view.
void hold_flight_keys(PlayState& play, FakeEngine& engine)
{
    // Set once before the loop, so the keys count as held through the whole run of frames and are
    // not pressed anew in each one.
    engine.input.held_keys = {
        key_to_window_key_code(BindingKey::KeyW),
        key_to_window_key_code(BindingKey::KeyA),
        key_to_window_key_code(BindingKey::ShiftLeft),
        key_to_window_key_code(BindingKey::KeyE),
    };
    engine.input.held_buttons = { engine::ButtonId { engine::ButtonKind::Left } };
    // A fixed cursor gives the frames something to aim at. With a window open the aim must keep
    // its earlier value in spite of it, which the blocked cases check.
    engine.input.cursor[0] = 800;
    engine.input.cursor[1] = 450;
    auto const start = PlayInstant {} + std::chrono::seconds(10);
    for (int frame = 0; frame < 60; ++frame) {
        engine::DrawList draw;
        // The frame length and the clock are given separately: sixty frames of 1/60 s add up to
        // one second, while the last instant passed is 59 * 16 = 944 ms after the start.
        run_flight_view(play, engine.context(1.0 / 60.0), draw, start + std::chrono::milliseconds(frame * 16));
    }
}

// The block with nothing open is the control for the loop after it: the same keys must produce
// throttle, turn, boost, mining and fire there, or the zeros expected under a window would hold
// for any broken key as well.
TEST(ControlsBlocked, HeldKeysFlyTheShipOnlyWithNothingOpen)
{
    {
        Receiver<NetCommand> commands;
        PlayState play = fixture::play_state(commands);
        FakeEngine engine;
        hold_flight_keys(play, engine);
        // The throttle setting and the throttle sent are separate values. A window has to zero the
        // second and leave the first alone, so both are checked.
        EXPECT_GT(play.throttle_setting, 0.0f);
        EXPECT_GT(play.current_input.throttle, 0.0f);
        EXPECT_EQ(play.current_input.turn, 1.0f);
        EXPECT_TRUE(play.current_input.boost);
        EXPECT_TRUE(play.current_input.mine);
        EXPECT_TRUE(play.current_input.fire);
    }
    for (auto const& c : blocker_cases) {
        Receiver<NetCommand> commands;
        PlayState play = fixture::play_state(commands);
        // Values unlike the neutral ones are planted first. A key that got through would move the
        // setting away from 0.25, and an input built from nothing would lose the launch count 9
        // and the aim at 120, -40.
        play.throttle_setting = 0.25f;
        play.launch_counter = 9;
        play.current_input.aim_x = 120;
        play.current_input.aim_y = -40;
        // The window has to be open before the first frame: a single frame that still saw W could
        // raise the throttle setting and spoil the comparison with 0.25.
        c.open(play);
        FakeEngine engine;
        hold_flight_keys(play, engine);
        net::FlightInput const& input = play.current_input;
        EXPECT_EQ(play.throttle_setting, 0.25f) << c.name << ": the held throttle is kept for later";
        EXPECT_EQ(input.throttle, 0.0f) << c.name;
        EXPECT_EQ(input.turn, 0.0f) << c.name;
        EXPECT_FALSE(input.boost) << c.name;
        EXPECT_FALSE(input.fire) << c.name;
        EXPECT_FALSE(input.mine) << c.name;
        // Neutral does not mean zero here: the launch number must come out as the planted
        // launch_counter, so an open window does not turn the count back.
        EXPECT_EQ(input.launch_seq, 9) << c.name;
        EXPECT_EQ(input.aim_x, 120.0) << c.name;
        EXPECT_EQ(input.aim_y, -40.0) << c.name;
    }
}

TEST(ControlsBlocked, NeutralInputFollowsTheRenderTick)
{
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    // Halfway between two ticks, so that the whole part, 412, and the fraction can be told apart
    // in the input. The fraction is compared through view_tick_of, which leaves its encoding to
    // that function.
    play.render_tick = 412.5;
    play.target_lock = net::NetId { 77 };
    net::FlightInput const input = blocked_ship_input(play);
    EXPECT_EQ(input.target, std::optional(net::NetId { 77 })) << "the lock stays the target";
    EXPECT_EQ(input.view_tick, 412u);
    EXPECT_EQ(input.view_frac, view_tick_of(412.5).second);
}

TEST(PushToTalkBlocked, SettingsCaptureChatAndContractLogSilenceTheHeldBinding)
{
    // The expected answer is part of the row because push-to-talk and the flight keys have
    // different blockers: the open inventory stops the ship's keys in the tests above but leaves
    // the talk key working.
    struct Case {
        const char* name;
        void (*open)(PlayState&);
        bool held;
    };
    const Case cases[] = {
        { "nothing open", [](PlayState&) { }, true },
        { "settings window", [](PlayState& play) { play.menu.settings_open = true; }, false },
        { "push-to-talk capture", [](PlayState& play) { play.menu.capturing_push_to_talk = true; }, false },
        { "contract-log capture", [](PlayState& play) { play.menu.capturing_contract_log = true; }, false },
        { "contract log", [](PlayState& play) { play.menu.contract_log_open = true; }, false },
        { "chat line", [](PlayState& play) { play.frame.chat_has_keyboard = true; }, false },
        { "inventory (flight keys only)", [](PlayState& play) { play.frame.inventory_open = true; }, true },
    };
    // The key and the binding stay the same for all rows, so a different answer can come only from
    // the flag the row sets. The binding is passed in as V, which keeps the test independent of
    // the pilot's settings.
    engine::InputState v_down;
    v_down.held_keys.insert(key_to_window_key_code(BindingKey::KeyV));
    InputBinding const binding = KeyboardKey { BindingKey::KeyV };
    for (auto const& c : cases) {
        Receiver<NetCommand> commands;
        PlayState play = fixture::play_state(commands);
        c.open(play);
        EXPECT_EQ(voice::push_to_talk_held(v_down, binding, push_to_talk_blockers_of(play)), c.held) << c.name;
    }
}

TEST(SessionMenuVoice, TheSettingsMeterAndNoticeReadTheVoiceSession)
{
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    SessionMenuServices const services = default_session_menu_services();
    EXPECT_EQ(services.voice_input_level(play), std::nullopt) << "no capture, no meter";
    // The level is an optional: an empty one means there is no meter to draw, which differs from a
    // live microphone at level 0.
    play.voice.capture_live = true;
    play.voice.input_level = 0.4f;
    EXPECT_EQ(services.voice_input_level(play), std::optional(0.4f));
    EXPECT_EQ(services.voice_notice(play), std::nullopt);
    play.voice.error = "Could not open the microphone";
    EXPECT_EQ(services.voice_notice(play), std::optional<std::string>("Could not open the microphone"));
}

TEST(SessionMenuVoice, TheSettingsNoticeGoesBeforeTheVoiceNotice)
{
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    EXPECT_EQ(shown_settings_notice(play), std::nullopt);
    play.voice.error = "voice trouble";
    EXPECT_EQ(shown_settings_notice(play), std::optional<std::string>("voice trouble"));
    play.frame.settings_notice = "Could not save settings: disk full";
    // Both notices are present at this point, so this is the check that fixes their order.
    EXPECT_EQ(shown_settings_notice(play), play.frame.settings_notice) << "only the settings notice shows";
    // The voice error was never cleared, only covered. Taking the settings notice away must bring
    // it back, so the choice has to be made anew at each call.
    play.frame.settings_notice.reset();
    EXPECT_EQ(shown_settings_notice(play), std::optional<std::string>("voice trouble")) << "then the voice notice";
}

} // namespace
} // namespace tervanix::client::play
