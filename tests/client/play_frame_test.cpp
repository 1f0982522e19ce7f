// The in-world frame: the order of its steps with recording steps, the view
// that owns the frame, the settings save debounce on an injected clock, the
// camera distance clamp, the diagnostics request cadence and the audio
// output switch with a stand-in device.

#include "client/play/play_events.h"
#include "client/play/play_frame.h"
#include "engine/gpu.h"
#include "engine/input.h"
#include "tests/client/game_fixture.h"
#include "tests/client/play_fixture.h"
#include "tests/support/asset_writers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace tervanix::client::play {
namespace {

using namespace std::chrono_literals;

using fixture::FakeEngine;

// Every hook records its name; some also report to the frame.
InWorldSteps recording_steps(std::vector<std::string>& calls)
{
    // Returns a hook that holds its name by value, because the parameter is gone once this call
    // ends, and holds the list by reference. The caller's vector must therefore outlive the steps
    // built here.
    auto const record = [&calls](std::string name) {
        return [&calls, name](PlayState&, const engine::FrameContext&, engine::DrawList&, PlayInstant) {
            calls.push_back(name);
        };
    };
    InWorldSteps steps;
    // Each hook is recorded under its member's own name. A test that replaces a hook also removes
    // its record, so the replaced step is missing from that test's expected list even though it
    // ran.
    steps.ground_combat_audio = record("ground_combat_audio");
    steps.expire_inventory_request = record("expire_inventory_request");
    steps.show_universe_economy = record("show_universe_economy");
    steps.update_space_music = record("update_space_music");
    steps.chat_input = record("chat_input");
    steps.inventory_key = record("inventory_key");
    steps.chat_party_pointer = record("chat_party_pointer");
    steps.session_menu = record("session_menu");
    steps.contract_log_binding = record("contract_log_binding");
    steps.party_voice = record("party_voice");
    steps.character_world_readiness = record("character_world_readiness");
    steps.space_readiness = record("space_readiness");
    steps.show_world_transition = record("show_world_transition");
    steps.update_ground_play = record("update_ground_play");
    steps.update_exterior_builder = record("update_exterior_builder");
    steps.flush_station_requests = record("flush_station_requests");
    steps.flight_view = record("flight_view");
    steps.show_play_ui = record("show_play_ui");
    steps.update_party_hud = record("update_party_hud");
    steps.update_chat_hud = record("update_chat_hud");
    steps.loot_markers = record("loot_markers");
    steps.update_inventory_window = record("update_inventory_window");
    return steps;
}

// Each test gets a fresh play state, engine and command queue. Time is passed in as an instant, so
// delays are tested without waiting, and what the client sends is read back from the queue.
class PlayFrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Ties the state to this fixture's receiver, so that what the state sends can be taken out
        // of the queue by the tests.
        play = fixture::play_state(commands);
        // Any save the frame makes lands in this test's own folder, where its presence or absence
        // can be checked.
        play.frame.settings_path = folder / "settings.ron";
    }

    // Runs exactly one frame at the fixed instant and returns the names of the recording steps in
    // the order they ran. The adjust callback may swap hooks first. State in play and engine
    // carries over to the next call, so a test that sets a flag has to account for it in later
    // frames.
    std::vector<std::string> frame_calls(const std::function<void(InWorldSteps&)>& adjust = {})
    {
        std::vector<std::string> calls;
        InWorldSteps steps = recording_steps(calls);
        // The default argument is an empty function, and calling an empty std::function throws,
        // hence the test.
        if (adjust)
            adjust(steps);
        engine::DrawList draw;
        run_play_frame(play, engine.context(), draw, steps, start);
        return calls;
    }

    // The economy diagnostics requests sent since the last call, by the sequence they carry.
    std::vector<uint64_t> diagnostics_requests()
    {
        std::vector<uint64_t> out;
        // Drains the whole queue and drops every command of another kind, so a test that also
        // cares about those must read them before calling this.
        while (auto command = commands.try_receive())
            if (auto const* reliable = std::get_if<net_command::Reliable>(&*command))
                if (auto const* request = std::get_if<net::client_reliable::RequestEconomyDiagnostics>(&reliable->message))
                    out.push_back(request->value);
        return out;
    }

    // Members are initialised in the order of declaration, and the folder below takes its path
    // from this one, so this must stay above it.
    TempDir const scratch; // one per test: ctest runs them side by side
    std::filesystem::path const folder = scratch.path();
    Receiver<NetCommand> commands;
    PlayState play;
    FakeEngine engine;
    // Lies 1000 s after the clock's zero, so a time point left at its default value is well in the
    // past and cannot pass for the current instant.
    PlayInstant const start = PlayClock::time_point {} + 1000s;
};

TEST_F(PlayFrameTest, StepsRunInOrderAndOneViewOwnsTheFrame)
{
    // The twelve steps that run ahead of the branch between flight, ground and transition views.
    // The lists for the exterior builder and the pending asset set are spelled out in full because
    // they leave out some of these.
    std::vector<std::string> const common { "ground_combat_audio", "expire_inventory_request", "show_universe_economy",
        "update_space_music", "chat_input", "inventory_key", "chat_party_pointer", "session_menu",
        "contract_log_binding", "party_voice", "character_world_readiness", "space_readiness" };
    auto const with = [&](std::vector<std::string> tail) {
        std::vector<std::string> all = common;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    auto const set_flag = [](bool PlayFrameState::*flag) {
        return [flag](PlayState& p, const engine::FrameContext&, engine::DrawList&, PlayInstant) { p.frame.*flag = true; };
    };

    EXPECT_EQ(frame_calls(), with({ "update_ground_play", "flight_view", "show_play_ui", "update_party_hud",
                                 "update_chat_hud", "loot_markers", "update_inventory_window" }))
        << "in open space";

    // The flag is raised in the middle of the frame and must act in that same frame: the flight
    // view, next in line, no longer runs. The test never lowers this flag, yet later frames with
    // the plain recording step expect the flight view again, so the frame itself must not carry it
    // over.
    EXPECT_EQ(frame_calls([&](InWorldSteps& s) { s.update_ground_play = set_flag(&PlayFrameState::on_foot_owned_frame); }),
        with({ "show_play_ui", "update_party_hud", "update_chat_hud", "loot_markers", "update_inventory_window" }))
        << "on foot";

    // The technology window takes the chat panel's place, on foot and in
    // flight; any other service keeps it.
    for (auto const service : { net::CharacterService::Technology, net::CharacterService::Market }) {
        // The service is set directly in the state, and both frames of each round see it, first on
        // foot and then in flight.
        play.character_play.active_service = ActiveService { {}, net::InteractableId { 4 }, service };
        bool const technology = service == net::CharacterService::Technology;
        std::vector<std::string> on_foot { "show_play_ui", "update_party_hud", "update_chat_hud", "loot_markers",
            "update_inventory_window" };
        std::vector<std::string> in_flight { "update_ground_play", "flight_view", "show_play_ui", "update_party_hud",
            "update_chat_hud", "loot_markers", "update_inventory_window" };
        if (technology) {
            // Only the chat panel's step drops out. For the market both lists stay whole, which
            // shows that it is the kind of service that matters and not merely having one active.
            std::erase(on_foot, "update_chat_hud");
            std::erase(in_flight, "update_chat_hud");
        }
        EXPECT_EQ(frame_calls([&](InWorldSteps& s) { s.update_ground_play = set_flag(&PlayFrameState::on_foot_owned_frame); }),
            with(on_foot))
            << "on foot at " << (technology ? "the technology specialist" : "the market");
        EXPECT_EQ(frame_calls(), with(in_flight)) << (technology ? "the technology specialist" : "the market");
    }
    // The cases below expect the chat panel's step again, so no service may remain active.
    play.character_play.active_service.reset();

    // The flag is raised by the readiness step itself and takes effect at once. The transition
    // then stands in for the flight view and the play windows, while ground play still runs before
    // it and the party and chat panels after it.
    EXPECT_EQ(frame_calls([&](InWorldSteps& s) { s.space_readiness = set_flag(&PlayFrameState::space_asset_set_pending); }),
        std::vector<std::string>({ "ground_combat_audio", "expire_inventory_request", "show_universe_economy",
            "update_space_music", "chat_input", "inventory_key", "chat_party_pointer", "session_menu",
            "contract_log_binding", "party_voice", "character_world_readiness", "update_ground_play",
            "show_world_transition", "update_party_hud", "update_chat_hud" }))
        << "an asset set is being prepared";
    // The recording hooks change no state, so the test lowers the flag by hand before the next
    // case.
    play.frame.space_asset_set_pending = false;

    // Unlike the pending asset set, this skips ground play as well: the transition follows
    // directly after the common steps.
    play.frame.leaving_character_world = true;
    EXPECT_EQ(frame_calls(), with({ "show_world_transition", "update_party_hud", "update_chat_hud" }))
        << "leaving a character world";
    play.frame.leaving_character_world = false;

    // Everything the builder has to shut is opened first: menu, inventory, station list, throttle
    // and mouse capture. Starting from the defaults, the checks after the frame would pass even if
    // the builder did nothing.
    play.frame.exterior_builder_open = true;
    play.menu.menu_open = true;
    play.frame.inventory_open = true;
    play.owned_station_list_open = true;
    play.throttle_setting = 0.7f;
    engine.input.capture_wish = true;
    EXPECT_EQ(frame_calls(),
        std::vector<std::string>({ "ground_combat_audio", "expire_inventory_request", "show_universe_economy",
            "update_space_music", "chat_input", "chat_party_pointer", "party_voice", "character_world_readiness",
            "space_readiness", "update_ground_play", "update_exterior_builder", "flush_station_requests" }))
        << "the exterior builder: no inventory key, no Escape chain, no contract-log binding";
    EXPECT_FALSE(play.menu.menu_open || play.frame.inventory_open || play.owned_station_list_open);
    EXPECT_EQ(play.throttle_setting, 0.0f);
    EXPECT_FALSE(engine.input.capture_wish);
}

// The builder holds the ship still, yet the server keeps getting its inputs:
// neutral ones, one per fixed step.
TEST_F(PlayFrameTest, TheBuilderKeepsSendingTheHeldShipsNeutralInput)
{
    fixture::RecordingAssets assets;
    // The predictor asserted below comes from handling the welcome. The event goes through the
    // normal handler, so the ship is set up as it would be in a session.
    handle_play_event(play, assets.bind(), start, net_event::Reliable { client::fixture::welcome_in_space() });
    ASSERT_TRUE(play.predictor);
    play.flight_control_active = true;
    // Empties the queue of whatever was sent before the frame, so that the inputs counted below
    // come from that frame alone.
    while (commands.try_receive()) { }
    play.frame.exterior_builder_open = true;
    // A non-neutral input is left standing, so the zero throttle and the released trigger seen
    // below must be the builder's doing.
    play.current_input.throttle = 0.8f;
    play.current_input.fire = true;

    std::vector<std::string> calls;
    engine::DrawList draw;
    run_play_frame(play, engine.context(0.2), draw, recording_steps(calls), start);
    std::vector<net::FlightInput> sent;
    while (auto command = commands.try_receive())
        if (auto const* input = std::get_if<net_command::ShipInput>(&*command))
            sent.push_back(input->input);
    // 0.2 s divided by 1/30 s gives 6 steps. Asking for at least 5 tolerates a last step lost to
    // floating point rounding, and also ensures the loop below has inputs to check.
    ASSERT_GE(sent.size(), 5u) << "0.2 s is six steps of 1/30 s";
    for (net::FlightInput const& input : sent) {
        EXPECT_EQ(input.throttle, 0.0f);
        EXPECT_FALSE(input.fire);
    }
}

TEST_F(PlayFrameTest, TheBuilderClosesOutsideFreeOpenSpace)
{
    play.frame.exterior_builder_open = true;
    // Being docked is enough to close the builder, and the frame goes on as an ordinary one: its
    // last step is the inventory window, whereas a builder frame ends with the station requests.
    play.game.docked.emplace();
    std::vector<std::string> const calls = frame_calls();
    EXPECT_FALSE(play.frame.exterior_builder_open);
    EXPECT_EQ(calls.back(), "update_inventory_window") << "the flight view ran instead";
}

TEST_F(PlayFrameTest, ChatWithTheKeyboardSkipsTheInventoryKey)
{
    // The chat step runs before the inventory key, so a flag it raises already counts in the same
    // frame. The session menu is checked too, since only the inventory key may be held back.
    auto const calls = frame_calls([](InWorldSteps& s) {
        s.chat_input = [](PlayState& p, const engine::FrameContext&, engine::DrawList&, PlayInstant) {
            p.frame.chat_has_keyboard = true;
        };
    });
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "inventory_key"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "session_menu"), 1);
}

TEST_F(PlayFrameTest, PendingCameraDistanceIsClampedAndAppliedOnce)
{
    struct Case {
        double asked;
        double distance;
    };
    // The range is 30 to 900 with both ends allowed: 10 is raised to 30, 5000 is lowered to 900,
    // and 30, 250 and 900 pass unchanged.
    for (Case const c : { Case { 10, 30 }, Case { 5000, 900 }, Case { 250, 250 }, Case { 30, 30 }, Case { 900, 900 } }) {
        engine::OrbitCamera orbit;
        play.frame.pending_camera_distance = c.asked;
        apply_pending_camera_distance(play, orbit);
        EXPECT_EQ(orbit.distance, c.distance) << c.asked;
        EXPECT_FALSE(play.frame.pending_camera_distance);
        // 123 lies inside the range and matches no case, so a request applied a second time would
        // show as a changed distance.
        orbit.distance = 123;
        apply_pending_camera_distance(play, orbit);
        EXPECT_EQ(orbit.distance, 123) << "taken once";
    }
    engine::OrbitCamera orbit;
    // Every ordered comparison with NaN is false, so a plain clamp could let it through to the
    // camera. The expected 100 is the distance a newly made camera starts with.
    play.frame.pending_camera_distance = std::numeric_limits<double>::quiet_NaN();
    apply_pending_camera_distance(play, orbit);
    EXPECT_EQ(orbit.distance, 100) << "a distance that is no number is dropped";
}

TEST_F(PlayFrameTest, FrameRateFollowsTheMeasuredFrameTimeNotTheCappedStep)
{
    // Frames of 0.3 s: the simulation steps 0.1 s, the counter must read 3.3.
    InWorldSteps const steps;
    // The reading is an average, so it gets 400 equal frames to settle within 0.01 of 1 / 0.3,
    // about 3.33. Had it followed the 0.1 s step instead, it would come out at 10.
    for (int i = 0; i < 400; ++i) {
        engine::FrameContext frame = engine.context(0.1);
        frame.frame_time = 0.3;
        engine::DrawList draw;
        run_play_frame(play, frame, draw, steps, start);
    }
    EXPECT_NEAR(play.frame.frame_rate_average, 1.0 / 0.3, 0.01);

    double const before = play.frame.frame_rate_average;
    engine::FrameContext frame = engine.context(0.0);
    // Dividing by this zero would give infinity, which an average could not shake off. The reading
    // must stay exactly equal, not just close.
    frame.frame_time = 0.0;
    engine::DrawList draw;
    run_play_frame(play, frame, draw, steps, start);
    EXPECT_EQ(play.frame.frame_rate_average, before) << "a frame of no measured time leaves the reading";
}

TEST_F(PlayFrameTest, TwoChangesApartAreWrittenOnceAfterTheSecond)
{
    // The save is triggered from inside the frame, so moving this instant forward is all it takes
    // to reach the deadline.
    auto const frame_at = [&](PlayInstant now) {
        engine::DrawList draw;
        run_play_frame(play, engine.context(), draw, InWorldSteps {}, now);
    };
    play.frame.audio_changed = false;
    play.settings.audio.music_volume = 0.25f;
    note_settings_changed(play, start);
    frame_at(start + 100ms);
    play.settings.audio.music_volume = 0.75f;
    // Each change moves the deadline to 350 ms after itself. The first set it to 350 ms, this one
    // moves it to 550 ms, so the frame at 400 ms writes nothing although the first deadline has
    // passed. The frame at 549 ms is still early, and 550 ms itself counts as due.
    note_settings_changed(play, start + 200ms);
    frame_at(start + 400ms);
    EXPECT_FALSE(std::filesystem::exists(play.frame.settings_path)) << "350 ms after the first change: not yet";
    frame_at(start + 549ms);
    EXPECT_FALSE(std::filesystem::exists(play.frame.settings_path));
    frame_at(start + 550ms);
    ASSERT_TRUE(std::filesystem::exists(play.frame.settings_path)) << "350 ms after the second";
    EXPECT_FALSE(play.frame.save_deadline);
    EXPECT_EQ(load_client_settings(play.frame.settings_path).settings.audio.music_volume, 0.75f);

    // With the file gone, a second write would show by its return.
    std::filesystem::remove(play.frame.settings_path);
    frame_at(start + 2s);
    EXPECT_FALSE(std::filesystem::exists(play.frame.settings_path)) << "written once";
}

TEST_F(PlayFrameTest, AFailedSaveSaysSoAndDoesNotRetry)
{
    play.frame.settings_path = folder / "missing" / "deeper" / "settings.ron";
    std::filesystem::create_directories(folder / "missing");
    // A regular file takes the place of the parent folder, so the settings can neither be written
    // there nor the folder be created. The folder above it has to exist first, or this file could
    // not be made.
    std::ofstream(folder / "missing" / "deeper") << "a file where a folder should be";
    note_settings_changed(play, start);
    save_client_settings_now(play);
    ASSERT_TRUE(play.frame.settings_notice);
    EXPECT_TRUE(play.frame.settings_notice->starts_with("Could not save settings: ")) << *play.frame.settings_notice;
    // The deadline is dropped even though the save failed; otherwise each following frame would
    // try again.
    EXPECT_FALSE(play.frame.save_deadline);

    play.frame.settings_path = folder / "settings.ron";
    // The path is good now, but the failed save used up the pending change. Only a new change
    // makes this call write.
    save_client_settings_now(play);
    EXPECT_FALSE(std::filesystem::exists(play.frame.settings_path)) << "nothing pending: nothing written";
    note_settings_changed(play, start);
    save_client_settings_now(play);
    EXPECT_TRUE(std::filesystem::exists(play.frame.settings_path));
    EXPECT_FALSE(play.frame.settings_notice) << "a good save clears the notice";
}

// The player's own settings in a file the client cannot read, with nowhere to
// keep a copy: a change of settings in the session leaves the file as it was.
TEST_F(PlayFrameTest, ASettingsFileTheClientCannotReadIsLeftAsItWasAfterAChange)
{
    // The byte 0xE9 directly before a quote is not valid UTF-8. The other values differ from one
    // another and are readable, so any rewriting of the file would show in the comparison.
    std::string const players_own = "(version: 3, audio: (music_volume: 0.2, push_to_talk: \"keyboard:key_y\","
                                    " input_device: Some(\"Mikrofon \xe9\")))";
    std::filesystem::path const path = folder / "settings.ron";
    std::ofstream(path, std::ios::binary) << players_own;
    // A folder with something in it occupies the name the copy would take, and a file can neither
    // be renamed over it nor replace it by a simple removal.
    std::filesystem::create_directories(folder / "settings.ron.invalid" / "taken");

    load_play_settings(play, path);
    EXPECT_TRUE(play.frame.settings_saves_held);
    ASSERT_TRUE(play.frame.settings_notice);
    std::string const told = *play.frame.settings_notice;
    EXPECT_NE(told.find("settings changes will not be saved over it"), std::string::npos) << told;

    play.settings.audio.music_volume = 0.9f;
    note_settings_changed(play, start);
    // While saves are held, this call still clears the deadline but writes nothing and leaves the
    // notice in place, unlike a successful save, which clears it.
    save_client_settings_now(play);
    std::ifstream in(path, std::ios::binary);
    std::string const after { std::istreambuf_iterator<char>(in), {} };
    EXPECT_EQ(after, players_own);
    EXPECT_EQ(play.frame.settings_notice, told) << "the player is still told why";
    EXPECT_FALSE(play.frame.save_deadline);
    std::set<std::string> names;
    // Listing the whole folder also catches a temporary file or a copy under another name.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string> { "settings.ron", "settings.ron.invalid" })) << "nothing saved beside it";
}

TEST_F(PlayFrameTest, DiagnosticsRequestsGoOutOnOpeningAndEveryTwoSeconds)
{
    play.game.economy_diagnostics->sequence = 41;
    struct Step {
        std::chrono::milliseconds at;
        bool f4;
        std::vector<uint64_t> sent;
    };
    // The key is a press that toggles the window, not a held state. Opening at 10 ms makes the
    // next request due at 2010 ms, so 2009 ms is too early. The one after that would be due at
    // 4010 ms, but the window closes at 3000 ms, so 6000 ms sends nothing, and reopening does not
    // wait for the old rhythm.
    std::vector<Step> const steps {
        { 0ms, false, {} },
        { 10ms, true, { 41 } }, // opened: at once
        { 20ms, false, {} },
        { 2009ms, false, {} },
        { 2010ms, false, { 41 } },
        { 3000ms, true, {} }, // closed
        { 6000ms, false, {} },
        { 6001ms, true, { 41 } }, // opened again: at once
    };
    for (Step const& step : steps) {
        run_economy_diagnostics_requests(play, step.f4, start + step.at);
        // Reading the queue empties it, so each step is compared only with its own requests.
        EXPECT_EQ(diagnostics_requests(), step.sent) << step.at.count() << " ms";
    }
}

TEST_F(PlayFrameTest, F4TogglesTheEconomyWindowOnlyWhileTheGameWindowHasFocus)
{
    play.game.economy_diagnostics->sequence = 6;
    // The press stays in the set for the whole test, so every focused frame sees it as new and
    // toggles the window: the second frame opens it and the third closes it.
    engine.input.pressed_keys.insert(engine::scan::f4);
    engine.input.focused = false;
    frame_calls();
    EXPECT_FALSE(play.economy_debug.open) << "without focus";
    EXPECT_TRUE(diagnostics_requests().empty());

    engine.input.focused = true;
    frame_calls();
    EXPECT_TRUE(play.economy_debug.open);
    EXPECT_EQ(diagnostics_requests(), std::vector<uint64_t> { 6 }) << "opening asks at once";
    // The window's filter field may hold the keyboard: F4 still closes it.
    play.economy_debug.filter = "kharon";
    frame_calls();
    EXPECT_FALSE(play.economy_debug.open);
    EXPECT_EQ(play.economy_debug.filter, "kharon") << "the filter survives closing";
}

// An audio device that records its calls and fails as it is told.
struct FakeDevice {
    std::vector<std::string> calls;
    std::set<std::string> failing; // device names; "" is the default device
    bool recreates = true;
    bool volumes_fail = false;

    // The callbacks hold a pointer to this object, so it must stay in place and outlive the device
    // it returns.
    AudioDevice bind()
    {
        return AudioDevice {
            .set_bus_volumes = [this](const engine::BusVolumes& v) -> Result<void> {
                calls.push_back(fmt::format("volumes {} {} {} {}", v.master, v.game, v.voice, v.music));
                if (volumes_fail)
                    return make_error("gain out of range");
                return {};
            },
            .select_output_device = [this](const std::optional<std::string>& device) -> Result<std::optional<size_t>> {
                std::string const name = device.value_or("");
                // Recorded before the failure check, so attempts that fail also appear in the list
                // and the order of the fallback can be checked.
                calls.push_back("select " + (device ? name : std::string("default")));
                if (failing.contains(name))
                    return make_error("no such device");
                return recreates ? std::optional<size_t>(2) : std::nullopt;
            },
            .flush_party_voice_peers = [this] { calls.push_back("flush"); },
        };
    }
};

TEST_F(PlayFrameTest, OutputDeviceChangesAndTheirFailures)
{
    // The applied device is the one in use before the call, and the wanted one is what the
    // settings ask for. The fields after the failures are what must hold once the change has been
    // handled.
    struct Case {
        std::string name;
        std::optional<std::string> applied;
        std::optional<std::string> wanted;
        std::set<std::string> failing;
        bool volumes_fail;
        std::vector<std::string> calls;
        std::optional<std::string> applied_after;
        std::optional<std::string> setting_after;
        std::optional<std::string> notice;
        bool save_pending;
    };
    std::string const volumes = "volumes 1 1 1 0.5";
    // Volumes are set first in each case, and a device is selected only if the wanted one differs
    // from the applied one. If usb fails, the default is tried and the setting falls back to it,
    // which is why only those cases leave a save pending. If the default fails too, nothing was
    // opened, so the voice peers are not flushed.
    std::vector<Case> const cases {
        { "the applied device again", "usb", "usb", {}, false, { volumes }, "usb", "usb", std::nullopt, false },
        { "back to the default", "usb", std::nullopt, {}, false, { volumes, "select default", "flush" }, std::nullopt,
            std::nullopt, std::nullopt, false },
        { "a new device", std::nullopt, "usb", {}, false, { volumes, "select usb", "flush" }, "usb", "usb",
            std::nullopt, false },
        { "a device that cannot open", std::nullopt, "usb", { "usb" }, false,
            { volumes, "select usb", "select default", "flush" }, std::nullopt, std::nullopt,
            "Could not open the selected output device: no such device", true },
        { "neither opens", "hdmi", "usb", { "usb", "" }, false, { volumes, "select usb", "select default" },
            std::nullopt, std::nullopt, "Could not open the selected output device: no such device", true },
        { "volumes refused", std::nullopt, std::nullopt, {}, true, { volumes }, std::nullopt, std::nullopt,
            "Could not apply audio volumes: gain out of range", false },
    };
    for (Case const& c : cases) {
        // A new state for each case keeps a notice or a deadline of one case from showing up in
        // the next.
        PlayState p = fixture::play_state(commands);
        p.frame.applied_output_device = c.applied;
        p.settings.audio.output_device = c.wanted;
        p.frame.audio_changed = true;
        FakeDevice device;
        device.failing = c.failing;
        device.volumes_fail = c.volumes_fail;
        apply_audio_changes(p, device.bind(), start);
        EXPECT_EQ(device.calls, c.calls) << c.name;
        EXPECT_EQ(p.frame.applied_output_device, c.applied_after) << c.name;
        EXPECT_EQ(p.settings.audio.output_device, c.setting_after) << c.name;
        EXPECT_EQ(p.frame.settings_notice, c.notice) << c.name;
        EXPECT_EQ(p.frame.save_deadline.has_value(), c.save_pending) << c.name;
        if (c.save_pending) {
            // The fallback changes the setting through the same 350 ms delay as a change by the
            // player, counted from the instant passed in.
            EXPECT_EQ(*p.frame.save_deadline, start + 350ms) << c.name;
        }
        EXPECT_FALSE(p.frame.audio_changed) << c.name;

        device.calls.clear();
        // The first call lowers the flag even when it failed, so a device that will not open is
        // not tried again on every frame.
        apply_audio_changes(p, device.bind(), start);
        EXPECT_TRUE(device.calls.empty()) << c.name << ": only when the audio changed";
    }
}

TEST_F(PlayFrameTest, MusicFollowsWhereThePilotIs)
{
    // The checks build on one another, each changing one thing in the state left by the last.
    play.world_ready = true;
    EXPECT_EQ(space_music_context(play), MusicContext::None) << "no zone yet";
    play.game.zone.emplace();
    EXPECT_EQ(space_music_context(play), MusicContext::Space);
    play.game.docked.emplace();
    EXPECT_EQ(space_music_context(play), MusicContext::None);
    play.game.docked.reset();
    // The zone is still set here, so a station world takes precedence over open space.
    play.game.character_world = net::CharacterWorldKey { net::character_world_key::Station {} };
    EXPECT_EQ(space_music_context(play), MusicContext::Station);
    play.frame.character_world_loading = true;
    EXPECT_EQ(space_music_context(play), MusicContext::None);
    play.frame.character_world_loading = false;
    // The station world is still set and no longer loading, so the silence can only come from the
    // ended session.
    play.session_ended = "gone";
    EXPECT_EQ(space_music_context(play), MusicContext::None);
}

} // namespace
} // namespace tervanix::client::play
