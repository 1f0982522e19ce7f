// Escape, the session menu, the settings window's results, binding capture
// and the contract-log binding, over a play state whose neighbouring services
// are recording stand-ins.
#include "client/play/session_menu.h"
#include "client/play/ground_play.h"
#include "client/play/play_frame.h"
#include "client/settings/settings_storage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace tervanix::client::play {
namespace {

using namespace std::chrono_literals;
using engine::ButtonId;
using engine::ButtonKind;
using engine::KeyId;

// The raw scan code of the key. The capture cases further down pass the same 41 through
// `other_keys`, since Escape has no binding value to convert from.
constexpr KeyId escape { 41 };

// What the menu asked of its neighbours.
struct Calls {
    // The four counters record how often the menu called a service. A test reads them after a
    // frame or an action to see both that a call was made and that it was not repeated.
    int saves = 0;
    int detaches = 0;
    int inventory_closes = 0;
    int panel_closes = 0;
    // The flags from here on run the other way: a test sets them, and the lambdas in `MenuFixture`
    // hand them to the menu as the state of its neighbours.
    bool chat_keyboard = false;
    bool inventory = false;
    bool service_panel = false;
    bool builder = false;
};

// Joins a play state to recording services. The lambdas capture `this`, so a fixture must stay
// where it was built; copying or moving one would leave them writing to the old object. The tests
// here construct it in place.
struct MenuFixture {
    PlayState play;
    Calls calls;
    engine::InputState input;
    // A fixed time that no frame advances, so deadlines can be compared exactly, for example with
    // `f.now + 350ms`.
    PlayInstant now = PlayInstant {} + 10s;

    MenuFixture()
    {
        SessionMenuServices& s = play.menu.services;
        // Counts each call, whether or not a save was pending, and clears the deadline as a
        // finished save would. Tests can therefore tell a save made at once from one that is
        // merely armed.
        s.save_settings_now = [this](PlayState& p) {
            ++calls.saves;
            p.frame.save_deadline.reset();
        };
        s.detach_party_voice = [this](PlayState&) { ++calls.detaches; };
        s.list_output_devices = [] { return Result<std::vector<AudioDeviceEntry>>(std::vector<AudioDeviceEntry> { { "hw:1", "Desk speakers" } }); };
        s.list_input_devices = [] { return Result<std::vector<AudioDeviceEntry>>(std::vector<AudioDeviceEntry> { { "sdl:Mic", "Mic" } }); };
        s.chat_has_keyboard = [this](const PlayState&) { return calls.chat_keyboard; };
        s.inventory_open = [this](const PlayState&) { return calls.inventory; };
        // Clearing the flag matters as much as counting: the next frame asks `inventory_open`
        // again and must find the inventory gone, or Escape would keep going to it.
        s.close_inventory = [this](PlayState&) {
            ++calls.inventory_closes;
            calls.inventory = false;
        };
        s.service_panel_open = [this](const PlayState&) { return calls.service_panel; };
        // Works like the inventory's close: the count shows the call, and the cleared flag lets
        // the next Escape reach whatever comes after the panel.
        s.close_service_panel = [this](PlayState&) {
            ++calls.panel_closes;
            calls.service_panel = false;
        };
        s.exterior_builder_open = [this](const PlayState&) { return calls.builder; };
    }

    // One frame with Escape pressed (window focused), no UI drawn.
    void escape_frame()
    {
        // Replaces the whole set instead of adding to it, so each call is one fresh Escape press
        // with no other key down. Calling this twice therefore means two separate presses.
        input.pressed_keys = { escape };
        run_session_menu_frame(play, input, nullptr, now);
        engine::clear_frame_edges(input);
    }
};

// Tests the order as a pure function of the view, with no play state. Each view has one more flag
// off than the view before it, so each expected effect belongs to the first flag still set.
TEST(EscapeChain, FirstOpenThingWins)
{
    struct Case {
        const char* name;
        EscapeView view;
        EscapeEffect expected;
    };
    // One `true` for each field, by position. A field added to `EscapeView` would start at its
    // default here and stay out of the order unless this list grows with it.
    EscapeView const all { true, true, true, true, true, true, true };
    // Takes the view by value, so the caller's view stays as it was and each step of the chain can
    // still be used as its own case.
    auto without = [](EscapeView view, bool EscapeView::*field) {
        view.*field = false;
        return view;
    };
    // The order of these lines is the order under test. For example `no_log` has capture, chat,
    // inventory and log off, so the station list is the first thing left. `no_panel` has six of
    // the seven flags off, which leaves the settings window.
    EscapeView const no_capture = without(all, &EscapeView::capturing);
    EscapeView const no_chat = without(no_capture, &EscapeView::chat_has_keyboard);
    EscapeView const no_inventory = without(no_chat, &EscapeView::inventory_open);
    EscapeView const no_log = without(no_inventory, &EscapeView::contract_log_open);
    EscapeView const no_list = without(no_log, &EscapeView::station_list_open);
    EscapeView const no_panel = without(no_list, &EscapeView::service_panel_open);
    std::vector<Case> const cases {
        { "a capture wins over everything", all, EscapeEffect::CancelCapture },
        { "chat keeps its Escape", no_capture, EscapeEffect::LeaveToChat },
        { "inventory", no_chat, EscapeEffect::CloseInventory },
        { "contract log", no_inventory, EscapeEffect::CloseContractLog },
        { "station list", no_log, EscapeEffect::CloseStationList },
        { "service panel", no_list, EscapeEffect::CloseServicePanel },
        { "settings window", no_panel, EscapeEffect::CloseSettings },
        { "nothing open", EscapeView {}, EscapeEffect::FlipSessionMenu },
    };
    for (Case const& c : cases)
        EXPECT_EQ(escape_effect(c.view), c.expected) << c.name;
}

// Three layers are open at once: a listening row, the settings window and the menu beneath it.
// Each Escape may remove one layer, so closing them takes three presses, and a fourth starts again
// from nothing open.
TEST(EscapeChain, CaptureThenSettingsWindowThenMenu)
{
    MenuFixture f;
    f.play.menu.menu_open = true;
    f.play.menu.settings_open = true;
    f.play.menu.capturing_contract_log = true;
    // A save is pending but not due, because `now` stands still. The save counted below must then
    // come from closing the window, not from the deadline running out.
    f.play.frame.save_deadline = f.now + 100ms;

    f.escape_frame();
    EXPECT_FALSE(f.play.menu.capturing_contract_log);
    EXPECT_TRUE(f.play.menu.settings_open) << "the first Escape only ends the capture";
    // Ending a capture changes no setting and closes no window, so it must not bring the pending
    // save forward.
    EXPECT_EQ(f.calls.saves, 0);

    f.escape_frame();
    EXPECT_FALSE(f.play.menu.settings_open);
    // Closing the settings window uncovers the menu it was opened from instead of closing both.
    EXPECT_TRUE(f.play.menu.menu_open);
    EXPECT_EQ(f.calls.saves, 1) << "closing the window saves at once";

    f.escape_frame();
    EXPECT_FALSE(f.play.menu.menu_open);
    f.escape_frame();
    EXPECT_TRUE(f.play.menu.menu_open) << "with nothing open Escape opens the menu again";
}

// The same order, now through real frames and the services that close each panel. Four things are
// open, and after each press the test checks that the next one in line was left alone.
TEST(EscapeChain, ClosesPanelsOfOtherAreasOneAtATime)
{
    MenuFixture f;
    f.calls.inventory = true;
    f.calls.service_panel = true;
    f.play.menu.contract_log_open = true;
    f.play.owned_station_list_open = true;

    f.escape_frame();
    EXPECT_EQ(f.calls.inventory_closes, 1);
    EXPECT_TRUE(f.play.menu.contract_log_open);
    f.escape_frame();
    EXPECT_FALSE(f.play.menu.contract_log_open);
    EXPECT_TRUE(f.play.owned_station_list_open);
    f.escape_frame();
    EXPECT_FALSE(f.play.owned_station_list_open);
    // The service panel was open all along, yet after three presses nothing has asked it to close,
    // because the log and the station list come before it.
    EXPECT_EQ(f.calls.panel_closes, 0);
    f.escape_frame();
    EXPECT_EQ(f.calls.panel_closes, 1);
    // The press that closes the last panel is used up by it. The menu needs a press of its own,
    // which follows.
    EXPECT_FALSE(f.play.menu.menu_open);
    f.escape_frame();
    EXPECT_TRUE(f.play.menu.menu_open);
}

// Two separate reasons for the menu to stay shut, tried one after the other on the same fixture.
TEST(EscapeChain, IgnoredWhileChatTypesOrWithoutFocus)
{
    MenuFixture f;
    f.calls.chat_keyboard = true;
    f.escape_frame();
    EXPECT_FALSE(f.play.menu.menu_open);

    // Chat is released first, so that the missing focus is the one thing left to hold the second
    // press back.
    f.calls.chat_keyboard = false;
    f.input.focused = false;
    f.escape_frame();
    EXPECT_FALSE(f.play.menu.menu_open);
}

// The service panel's flag stays up when the walk ends with the panel open
// (an undock from Dock Control's screens); in space, Escape opens the menu.
TEST(EscapeChain, APanelLeftUpByAnEndedWalkDoesNotHoldEscapeInSpace)
{
    PlayState play;
    // Uses the real services instead of the fixture's lambdas, so the answer about the panel is
    // worked out from `character_play` and the game state.
    play.menu.services = default_session_menu_services();
    play.character_play.service_panel_open = true;
    play.character_play.active_service = ActiveService { net::WorldVisit {}, net::InteractableId { 1 }, net::CharacterService::DockControl };
    // Both the flag and the active service say the panel is open. The view must still report it
    // closed, because the play state holds no character world.
    EXPECT_FALSE(escape_view(play).service_panel_open) << "no character world: no panel";
    EXPECT_EQ(escape_effect(escape_view(play)), EscapeEffect::FlipSessionMenu);
}

// The walk ends with Dock Control's panel up (an undock from its screens):
// the play session's reset, run where the walk ends, closes the panel, so in
// space Escape opens the menu and the flight keys are the pilot's again.
TEST(EscapeChain, TheEndOfAWalkClosesItsServicePanel)
{
    PlayState play;
    play.menu.services = default_session_menu_services();
    play.world_ready = true;
    // The panel counts as open only on foot, so the test needs a ready world and a character world
    // besides the flag. The two ASSERTs prove that this setup took hold before the walk is ended.
    play.game.character_world = net::character_world_key::Station { net::StationId { 4 } };
    play.character_play.service_panel_open = true;
    play.character_play.active_service = ActiveService { net::WorldVisit {}, net::InteractableId { 1 }, net::CharacterService::DockControl };
    ASSERT_TRUE(escape_view(play).service_panel_open) << "on foot, the panel is open";
    ASSERT_FALSE(flight_owns_keys(play));

    // The order follows the end of a walk: the character world goes first, then the reset runs.
    play.game.character_world.reset();
    reset_character_world_state(play);
    // Reads the stored flag itself. `escape_view` would report no panel without the reset too, as
    // the test before this one shows, so the view alone could not prove that the flag was cleared.
    EXPECT_FALSE(play.character_play.service_panel_open) << "the flag does not outlive the walk";
    EXPECT_EQ(escape_effect(escape_view(play)), EscapeEffect::FlipSessionMenu);
    EXPECT_TRUE(flight_owns_keys(play)) << "in space the flight keys are the pilot's";
}

TEST(EscapeChain, TheMenuFreesTheCursor)
{
    MenuFixture f;
    // Starts as true so that the frame has to clear it; a default of false would prove nothing.
    f.input.capture_wish = true;
    f.escape_frame();
    ASSERT_TRUE(f.play.menu.menu_open);
    EXPECT_FALSE(f.input.capture_wish);
}

// The leaving actions each save and detach party voice once, and differ in the exit request and in
// whether the menu stays up. Resume, settings and none do neither.
TEST(SessionMenu, ActionsAndTheirEffects)
{
    struct Case {
        SessionMenuAction action;
        bool menu_open;
        bool settings_open;
        // The exit request expected in `frame.exit_request`, where `exit_request_none` means that
        // the player stays in the session.
        uint8_t leave;
        int saves;
        int detaches;
    };
    std::vector<Case> const cases {
        { SessionMenuAction::ResumeFlight, false, false, exit_request_none, 0, 0 },
        { SessionMenuAction::Settings, true, true, exit_request_none, 0, 0 },
        { SessionMenuAction::ReturnToPilotSelect, false, false, exit_request_pilot_select, 1, 1 },
        // The menu stays up for the frame in which the shell leaves.
        { SessionMenuAction::QuitToDesktop, true, false, exit_request_quit, 1, 1 },
        { SessionMenuAction::None, true, false, exit_request_none, 0, 0 },
    };
    for (Case const& c : cases) {
        MenuFixture f;
        // Each case starts with the menu open, so a false in the `menu_open` column means that the
        // action closed it, and a true that it was left up.
        f.play.menu.menu_open = true;
        apply_session_menu_action(f.play, c.action);
        SCOPED_TRACE(static_cast<int>(c.action));
        EXPECT_EQ(f.play.menu.menu_open, c.menu_open);
        EXPECT_EQ(f.play.menu.settings_open, c.settings_open);
        EXPECT_EQ(f.play.frame.exit_request, c.leave);
        EXPECT_EQ(f.calls.saves, c.saves);
        EXPECT_EQ(f.calls.detaches, c.detaches);
    }
}

// The device lists are asked for when the settings window opens. The rows are read back through
// `settings_window_inputs`, the same values the window is given.
TEST(SessionMenu, OpeningSettingsRefreshesTheDeviceRows)
{
    MenuFixture f;
    apply_session_menu_action(f.play, SessionMenuAction::Settings);
    SettingsWindowInputs const inputs = settings_window_inputs(f.play);
    EXPECT_EQ(inputs.output_devices, (std::vector<AudioDeviceEntry> { { "hw:1", "Desk speakers" } }));
    EXPECT_EQ(inputs.input_devices, (std::vector<AudioDeviceEntry> { { "sdl:Mic", "Mic" } }));
    // With both lists read there is nothing to tell the player, so no notice may appear.
    EXPECT_FALSE(f.play.frame.settings_notice);
}

// A device layer that cannot list its devices must not lock the player out of the settings. The
// window opens, the failing side keeps its earlier rows, and the notice gives the reason.
TEST(SessionMenu, DeviceListFailuresKeepTheOldRowsAndStillOpen)
{
    struct Case {
        bool input_fails;
        bool output_fails;
        const char* notice;
    };
    std::vector<Case> const cases {
        { true, false, "Could not list input devices: no capture layer" },
        { false, true, "Could not list output devices: no output layer" },
        // The output list is asked last, so its failure is the one shown.
        { true, true, "Could not list output devices: no output layer" },
    };
    for (Case const& c : cases) {
        MenuFixture f;
        // Rows from an earlier listing. Without them a failure that emptied the list would look
        // the same as one that left it alone.
        f.play.audio_output_devices = { { "Old speakers", "hw:0" } };
        f.play.voice_input_devices = { { "Old mic", "sdl:Old" } };
        // Only the failing side is replaced, so the other keeps the fixture's working list. This
        // shows that one failure does not stop the other list from being asked.
        if (c.input_fails)
            f.play.menu.services.list_input_devices = [] {
                return Result<std::vector<AudioDeviceEntry>>(make_error("no capture layer"));
            };
        if (c.output_fails)
            f.play.menu.services.list_output_devices = [] {
                return Result<std::vector<AudioDeviceEntry>>(make_error("no output layer"));
            };
        apply_session_menu_action(f.play, SessionMenuAction::Settings);
        EXPECT_TRUE(f.play.menu.settings_open);
        // The notice is a fixed lead for the side that failed, followed by the error's own text.
        // It holds one message, so when both sides fail the later one replaces the earlier.
        EXPECT_EQ(f.play.frame.settings_notice, std::optional<std::string>(c.notice));
        if (c.input_fails) {
            EXPECT_EQ(f.play.voice_input_devices.front().second, "sdl:Old");
        }
        if (c.output_fails) {
            EXPECT_EQ(f.play.audio_output_devices.front().second, "hw:0");
        }
    }
}

// The two capture flags exclude each other: starting one capture ends the other, as the rows with
// the opposite flag set beforehand show. Closing ends a capture and saves at once, while `None`
// leaves a running capture alone.
TEST(SettingsResult, ActionsSetTheCaptureFlags)
{
    struct Case {
        SettingsAction action;
        bool ptt_before, log_before;
        bool ptt_after, log_after;
        bool open_after;
        int saves;
    };
    std::vector<Case> const cases {
        { SettingsAction::Close, true, false, false, false, false, 1 },
        { SettingsAction::CapturePushToTalk, false, true, true, false, true, 0 },
        { SettingsAction::CancelPushToTalkCapture, true, false, false, false, true, 0 },
        { SettingsAction::CaptureContractLog, true, false, false, true, true, 0 },
        { SettingsAction::CancelContractLogCapture, false, true, false, false, true, 0 },
        { SettingsAction::None, false, true, false, true, true, 0 },
    };
    for (Case const& c : cases) {
        MenuFixture f;
        f.play.menu.menu_open = true;
        f.play.menu.settings_open = true;
        f.play.menu.capturing_push_to_talk = c.ptt_before;
        f.play.menu.capturing_contract_log = c.log_before;
        // The leading `false` says that no setting changed. The save counted for `Close` comes
        // from the action itself, and no row may leave a deadline behind.
        apply_settings_window_result(f.play, { false, c.action }, f.now);
        SCOPED_TRACE(static_cast<int>(c.action));
        EXPECT_EQ(f.play.menu.capturing_push_to_talk, c.ptt_after);
        EXPECT_EQ(f.play.menu.capturing_contract_log, c.log_after);
        EXPECT_EQ(f.play.menu.settings_open, c.open_after);
        EXPECT_TRUE(f.play.menu.menu_open);
        EXPECT_EQ(f.calls.saves, c.saves);
        EXPECT_FALSE(f.play.frame.save_deadline) << "no change, no save armed";
    }
}

// A reported change is cleaned up before anything else uses it. The version rises from 2 to 3, a
// volume of 1.7 is cut to 1.0, and the spaces around the device name go.
TEST(SettingsResult, ChangeClampsMarksAudioAndArmsTheSave)
{
    MenuFixture f;
    f.play.settings.version = 2;
    f.play.settings.audio.master_volume = 1.7f;
    f.play.settings.audio.output_device = "  Desk speakers ";
    apply_settings_window_result(f.play, { true, SettingsAction::None }, f.now);
    EXPECT_EQ(f.play.settings.version, 3u);
    EXPECT_EQ(f.play.settings.audio.master_volume, 1.0f);
    EXPECT_EQ(f.play.settings.audio.output_device, std::optional<std::string>("Desk speakers"));
    EXPECT_TRUE(f.play.frame.audio_changed);
    // The file is not written yet; the change only sets the time at which a save falls due.
    EXPECT_EQ(f.play.frame.save_deadline, f.now + 350ms);
}

// Two changes 200 ms apart are written once, 350 ms after the second.
TEST(SettingsResult, SaveIsDebounced)
{
    MenuFixture f;
    PlayInstant const start = f.now;
    int writes = 0;
    // The change at 0 ms sets the deadline to 350 ms, and the one at 200 ms moves it to 550 ms.
    // The tick at 350 ms must therefore find nothing due. The tick at 550 ms meets the deadline
    // exactly, so a save is due from that instant on, not just after it.
    for (auto t = 0ms; t <= 1000ms; t += 10ms) {
        PlayInstant const now = start + t;
        if (t == 0ms || t == 200ms)
            apply_settings_window_result(f.play, { true, SettingsAction::None }, now);
        if (settings_save_due(f.play, now)) {
            EXPECT_EQ(t, 550ms);
            ++writes;
            // The loop plays the part of the writer, which clears the deadline, so that the ticks
            // from 560 ms to 1000 ms find nothing left to write.
            f.play.frame.save_deadline.reset();
        }
    }
    EXPECT_EQ(writes, 1);
}

// One frame of raw input and the binding it should give. An empty `expected` means that nothing in
// the frame can be bound.
struct CaptureCase {
    const char* name;
    std::vector<BindingKey> keys;
    std::vector<uint8_t> other_keys; // scan codes of keys that cannot be bound
    std::vector<ButtonId> buttons;
    bool focused;
    std::optional<InputBinding> expected;
};

// Builds the frame's input from a case. Bindable keys are converted to window key codes, while
// `other_keys` go in as bare scan codes because they have no `BindingKey`.
engine::InputState capture_input(const CaptureCase& c)
{
    engine::InputState input;
    input.focused = c.focused;
    for (BindingKey const key : c.keys)
        input.pressed_keys.insert(key_to_window_key_code(key));
    for (uint8_t const code : c.other_keys)
        input.pressed_keys.insert(KeyId { code });
    for (ButtonId const button : c.buttons)
        input.pressed_buttons.insert(button);
    return input;
}

// Fixes which input wins when several arrive in one frame: keys before buttons, keys in table
// order, the right button before a numbered one. Space and Z together give Z, so the order in
// which the test lists the keys does not count.
TEST(BindingCapture, FirstUsableInputOfTheFrame)
{
    // The second member is a button number. It matters for `Other`, where 7 is carried over into
    // `MouseOther { 7 }`; the named buttons leave it at 0.
    ButtonId const left { ButtonKind::Left, 0 }, right { ButtonKind::Right, 0 }, back { ButtonKind::Back, 0 };
    ButtonId const other7 { ButtonKind::Other, 7 };
    std::vector<CaptureCase> const cases {
        { "a key", { BindingKey::KeyG }, {}, {}, true, KeyboardKey { BindingKey::KeyG } },
        { "keys before mouse buttons", { BindingKey::F5 }, {}, { right }, true, KeyboardKey { BindingKey::F5 } },
        { "the key table's order among keys", { BindingKey::Space, BindingKey::KeyZ }, {}, {}, true,
            KeyboardKey { BindingKey::KeyZ } },
        { "Escape is no binding", {}, { 41 }, {}, true, std::nullopt },
        { "an unbindable key leaves the button", {}, { 41 }, { back }, true, MouseBack {} },
        { "the left button is never taken", {}, {}, { left }, true, std::nullopt },
        { "another button besides the left one", {}, {}, { left, other7 }, true, MouseOther { 7 } },
        { "right before a numbered button", {}, {}, { other7, right }, true, MouseRight {} },
        { "nothing without window focus", { BindingKey::KeyG }, {}, { right }, false, std::nullopt },
        { "nothing pressed", {}, {}, {}, true, std::nullopt },
    };
    for (CaptureCase const& c : cases)
        EXPECT_EQ(captured_binding(capture_input(c)), c.expected) << c.name;
}

// Runs twice with the roles swapped, once with push-to-talk listening and once with the contract
// log, so a press stored in the wrong binding would show in either direction.
TEST(BindingCapture, StoresIntoTheListeningBindingAndArmsTheSave)
{
    for (bool push_to_talk : { true, false }) {
        MenuFixture f;
        f.play.menu.menu_open = true;
        f.play.menu.settings_open = true;
        f.play.menu.capturing_push_to_talk = push_to_talk;
        f.play.menu.capturing_contract_log = !push_to_talk;
        f.input.pressed_buttons.insert({ ButtonKind::Middle, 0 });
        run_session_menu_frame(f.play, f.input, nullptr, f.now);
        // The binding that was not listening must keep its default, T for push-to-talk and L for
        // the log. One arm is wrapped in `InputBinding` because the two arms of `?:` need a common
        // type, which `MouseMiddle` and `KeyboardKey` alone do not give.
        InputBinding const expected_ptt = push_to_talk ? InputBinding { MouseMiddle {} } : KeyboardKey { BindingKey::KeyT };
        InputBinding const expected_log = push_to_talk ? InputBinding { KeyboardKey { BindingKey::KeyL } } : MouseMiddle {};
        EXPECT_EQ(f.play.settings.audio.push_to_talk, expected_ptt);
        EXPECT_EQ(f.play.settings.contract_log, expected_log);
        EXPECT_FALSE(f.play.menu.capturing_push_to_talk);
        EXPECT_FALSE(f.play.menu.capturing_contract_log);
        EXPECT_EQ(f.play.frame.save_deadline, f.now + 350ms);
        EXPECT_TRUE(f.play.menu.settings_open);
    }
}

// A refused input is not an answer. The row goes on listening, the old binding stays, and no save
// is armed.
TEST(BindingCapture, LeftClickLeavesTheRowListening)
{
    MenuFixture f;
    f.play.menu.menu_open = true;
    f.play.menu.settings_open = true;
    f.play.menu.capturing_contract_log = true;
    f.input.pressed_buttons.insert({ ButtonKind::Left, 0 });
    run_session_menu_frame(f.play, f.input, nullptr, f.now);
    EXPECT_TRUE(f.play.menu.capturing_contract_log);
    EXPECT_EQ(f.play.settings.contract_log, (InputBinding { KeyboardKey { BindingKey::KeyL } }));
    EXPECT_FALSE(f.play.frame.save_deadline);
}

// The log starts closed, so being open after one step means that the press was taken. The D-pad
// opens it although the binding is a key, and L does nothing once the binding has been moved to
// the right mouse button.
TEST(ContractLogBinding, FlipsTheLogUnlessTheMenuOrChatHoldsInput)
{
    struct Case {
        const char* name;
        InputBinding binding;
        bool key_l, right_button, dpad_up, menu_open, chat;
        bool opens;
    };
    InputBinding const l = KeyboardKey { BindingKey::KeyL };
    std::vector<Case> const cases {
        { "its key", l, true, false, false, false, false, true },
        { "the gamepad's D-pad up", l, false, false, true, false, false, true },
        { "a mouse binding", MouseRight {}, false, true, false, false, false, true },
        { "another input", MouseRight {}, true, false, false, false, false, false },
        { "menu open", l, true, false, false, true, false, false },
        { "chat has the keyboard", l, true, false, false, false, true, false },
    };
    for (Case const& c : cases) {
        MenuFixture f;
        f.play.settings.contract_log = c.binding;
        f.play.menu.menu_open = c.menu_open;
        f.calls.chat_keyboard = c.chat;
        if (c.key_l)
            f.input.pressed_keys.insert(key_to_window_key_code(BindingKey::KeyL));
        if (c.right_button)
            f.input.pressed_buttons.insert({ ButtonKind::Right, 0 });
        if (c.dpad_up)
            f.input.gamepad.pressed = engine::pad_bit(engine::PadButton::DPadUp);
        run_contract_log_binding_step(f.play, f.input);
        EXPECT_EQ(f.play.menu.contract_log_open, c.opens) << c.name;
    }
}

// Opening the log clears the station list and the service panel out of the way and frees the
// cursor. Closing it is no mirror image of that and leaves the other state alone.
TEST(ContractLogBinding, OpeningClosesTheStationListAndAServicePanel)
{
    MenuFixture f;
    f.play.owned_station_list_open = true;
    f.calls.service_panel = true;
    f.input.capture_wish = true;
    f.input.pressed_keys.insert(key_to_window_key_code(BindingKey::KeyL));
    run_contract_log_binding_step(f.play, f.input);
    EXPECT_TRUE(f.play.menu.contract_log_open);
    EXPECT_FALSE(f.play.owned_station_list_open);
    EXPECT_EQ(f.calls.panel_closes, 1);
    EXPECT_FALSE(f.input.capture_wish);

    // Closing touches nothing else.
    f.play.owned_station_list_open = true;
    // Set to true again so that the second step could be caught clearing it.
    f.input.capture_wish = true;
    // The L press is still in `pressed_keys`, because nothing cleared it between the steps. The
    // same input therefore flips the log a second time, now to closed.
    run_contract_log_binding_step(f.play, f.input);
    EXPECT_FALSE(f.play.menu.contract_log_open);
    EXPECT_TRUE(f.play.owned_station_list_open);
    EXPECT_TRUE(f.input.capture_wish);
}

// The default save writes the settings file under the user's data folder,
// and only when a save is pending.
TEST(SessionMenuSettingsFile, ChangedSettingPersistsOnlyWhenPending)
{
    std::random_device random;
    // The random part keeps runs at the same time out of each other's folder.
    auto const home = std::filesystem::temp_directory_path() / ("tervanix-menu-" + std::to_string(random()));
    std::filesystem::create_directories(home);
    char const* previous = std::getenv("XDG_DATA_HOME");
    // Copied into a string straight away, because the pointer from `getenv` may no longer be valid
    // after the `setenv` below.
    std::optional<std::string> const saved_env = previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    // Must come after `setenv`, since the path is worked out from the environment at the time of
    // the call.
    std::filesystem::path const file = settings_file_path();

    PlayState play;
    play.frame.settings_path = file;
    // The party voice service is the one that is replaced. The save service stays as `PlayState`
    // sets it up, because the file it writes is what is being tested.
    play.menu.services.detach_party_voice = [](PlayState&) { };
    apply_session_menu_action(play, SessionMenuAction::ReturnToPilotSelect);
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing pending, nothing written";

    play.settings.audio.music_volume = 0.25f;
    // Arms a save for 350 ms later. The close on the next line comes at the same instant, so a
    // file on disk proves that closing does not wait for the deadline.
    apply_settings_window_result(play, { true, SettingsAction::None }, PlayInstant {});
    apply_settings_window_result(play, { false, SettingsAction::Close }, PlayInstant {});
    EXPECT_FALSE(play.frame.save_deadline);
    EXPECT_FALSE(play.frame.settings_notice);
    LoadedSettings const loaded = load_client_settings(file);
    EXPECT_FALSE(loaded.load_error);
    EXPECT_EQ(loaded.settings.audio.music_volume, 0.25f);

    // Puts the variable back, or removes it if it was not set, so that later tests in this process
    // see the environment they started with. The checks above are EXPECTs, so a failed one still
    // gets here.
    if (saved_env)
        setenv("XDG_DATA_HOME", saved_env->c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(home);
}

} // namespace
} // namespace tervanix::client::play
