// The graphical client plays in a real window against the test universe: a
// new account and pilot enter the world through the shell, and the in-world
// frame docks and undocks; then Escape opens the session menu, its settings
// window changes a volume with the pointer and the change reaches the settings
// file; Enter opens the chat line and Escape closes it. Another pilot flies on
// the autopilot and warps over a planet. Each step's frame is read back into
// build/artifacts/play/window-*.png for a person to look at.

#include "tests/client/play_window_harness.h"

#include "client/hud/flight_hud.h"
#include "client/hud/hud_models.h"
#include "client/hud/target_panel.h"
#include "client/play/chat_open_keys.h"
#include "client/play/play_events.h"
#include "client/play/session_menu.h"
#include "client/settings/settings_storage.h"
#include "client/settings/ui/settings_ui.h"
#include "engine/draw_list.h"
#include "tests/client/account_ui_harness.h"
#include "tests/client/window_events.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <glm/geometric.hpp>

#include <algorithm>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;

// The pointer really moves (the interface reads its position from the
// window system); the button arrives as the window's event.
void move_pointer(float x, float y)
{
    if (SDL_Window* window = game_window())
        SDL_WarpMouseInWindow(window, int(x), int(y));
}

// Where the session menu and the settings window put their controls on a
// screen of `screen`: the same drawing in a headless interface of that size.
struct ModalLayout {
    play::SessionMenuDrawn menu;
    SettingsWindowDrawn settings;
};

ModalLayout modal_layout(ImVec2 screen, ClientSettings settings, SettingsTab tab, const SettingsWindowInputs& inputs)
{
    ImGuiContext* const running = ImGui::GetCurrentContext();
    ModalLayout layout;
    {
        test::AccountUiHarness harness { screen.x, screen.y };
        harness.move_pointer(-100, -100);
        for (int i = 0; i < 3; ++i)
            harness.frame([&] {
                play::show_session_menu(harness.context, &layout.menu);
                return std::vector<ShellEvent> {};
            });
    }
    {
        test::AccountUiHarness harness { screen.x, screen.y };
        harness.move_pointer(-100, -100);
        for (int i = 0; i < 3; ++i)
            harness.frame([&] {
                show_settings_window(harness.context, settings, tab, inputs, &layout.settings);
                return std::vector<ShellEvent> {};
            });
    }
    ImGui::SetCurrentContext(running);
    return layout;
}

ModalLayout layout_of(PlayRun& run)
{
    ImGui::SetCurrentContext(run.ui);
    ImVec2 const screen = ImGui::GetIO().DisplaySize;
    play::PlayState const& state = *run.play();
    return modal_layout(screen, state.settings, state.menu.settings_tab, play::settings_window_inputs(state));
}

std::optional<ImVec2> menu_button_centre(PlayRun& run, std::string_view label)
{
    ModalLayout const drawn = layout_of(run);
    for (auto const& [text, rect] : drawn.menu.buttons)
        if (text == label)
            return ImVec2 { (rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2 };
    return std::nullopt;
}

bool interface_window_shown(PlayRun& run, const char* name)
{
    ImGui::SetCurrentContext(run.ui);
    ImGuiWindow const* window = ImGui::FindWindowByName(name);
    return window && window->WasActive;
}

void press_key(PlayRun& run, std::string name, SDL_Scancode code)
{
    run.act(name + " (down)", [code] { push_key(code, true); });
    run.pause(100ms);
    run.act(name + " (up)", [code] { push_key(code, false); });
}

// Points at the spot `where` gives (computed when the step runs), lets the
// interface see the pointer there, then presses and releases.
void click(PlayRun& run, std::string name, std::function<std::optional<ImVec2>()> where)
{
    run.act(name + " (point)", [&run, name, where] {
        std::optional<ImVec2> const at = where();
        if (!at) {
            run.failures.push_back(name + ": the control is drawn");
            run.steps.clear();
            return;
        }
        move_pointer(at->x, at->y);
    });
    run.pause(300ms);
    run.act(name + " (press)", [] { push_button(true); });
    run.pause(100ms);
    run.act(name + " (release)", [] { push_button(false); });
}

// The list open over the panel, if one is: its window.
ImGuiWindow* open_list(PlayRun& run)
{
    ImGui::SetCurrentContext(run.ui);
    ImGuiContext const& context = *GImGui;
    return context.OpenPopupStack.empty() ? nullptr : context.OpenPopupStack.back().Window;
}

// The Output device list opens with a click and stays open; its first entry,
// "System default", replaces a device that was chosen before.
void pick_the_system_default_output(PlayRun& run)
{
    run.act("a device was chosen before", [&run] { run.play()->settings.audio.output_device = "Headphones"; });
    click(run, "the Output device list", [&run]() -> std::optional<ImVec2> {
        ModalLayout const drawn = layout_of(run);
        const UiRect* list = drawn.settings.control("Output device");
        if (!list)
            return std::nullopt;
        return ImVec2 { (list->x0 + list->x1) / 2, (list->y0 + list->y1) / 2 };
    });
    run.until("the list opens", [&run] {
        ImGuiWindow const* list = open_list(run);
        return list && list->WasActive;
    }, 5s);
    run.pause(500ms);
    run.until("the list stays open", [&run] {
        ImGuiWindow const* list = open_list(run);
        return list && list->WasActive;
    }, 1s);
    run.picture("settings-output-list");
    click(run, "System default", [&run]() -> std::optional<ImVec2> {
        ImGuiWindow const* list = open_list(run);
        if (!list)
            return std::nullopt;
        // A few points into the first row, below the list's padding.
        return ImVec2 { list->Pos.x + list->Size.x / 2, list->Pos.y + list->WindowPadding.y + 6 };
    });
    run.until("the system default is chosen and the list closes",
        [&run] { return !run.play()->settings.audio.output_device && !open_list(run); }, 5s);
}

// Escape opens the session menu; its Settings button opens the settings
// window, where a click near the left end of the game volume slider turns it
// down; Escape closes the window, which saves.
void change_a_setting_through_the_session_menu(PlayRun& run)
{
    press_key(run, "Escape", SDL_SCANCODE_ESCAPE);
    run.until("the session menu shows",
        [&run] { return run.play()->menu.menu_open && interface_window_shown(run, "session_menu"); });
    run.act("the menu reads FLIGHT CONTROL", [&run] {
        ModalLayout const drawn = layout_of(run);
        if (std::ranges::find(drawn.menu.texts, "FLIGHT CONTROL") == drawn.menu.texts.end())
            run.failures.push_back("the session menu's title is FLIGHT CONTROL");
    });
    run.picture("session-menu");
    click(run, "Settings", [&run] { return menu_button_centre(run, "Settings"); });
    run.until("the settings window shows",
        [&run] { return run.play()->menu.settings_open && interface_window_shown(run, "client_settings_window"); });
    click(run, "the game volume slider", [&run]() -> std::optional<ImVec2> {
        ModalLayout const drawn = layout_of(run);
        const UiRect* slider = drawn.settings.control("Game volume");
        if (!slider)
            return std::nullopt;
        return ImVec2 { slider->x0 + (slider->x1 - slider->x0) * 0.25f, (slider->y0 + slider->y1) / 2 };
    });
    // The save it arms may already have run when a slow frame ends.
    run.until("the game volume turns down", [&run] { return run.play()->settings.audio.game_volume < 0.5f; }, 5s);
    run.picture("settings");
    pick_the_system_default_output(run);
    press_key(run, "Escape", SDL_SCANCODE_ESCAPE);
    run.until("the settings window closes",
        [&run] { return run.play()->menu.menu_open && !run.play()->menu.settings_open; });
    run.pause(play::settings_save_delay + 400ms);
    run.until("the settings file holds the new volume", [&run] {
        play::PlayState const& play = *run.play();
        LoadedSettings const stored = load_client_settings(play.frame.settings_path);
        return !stored.load_error && !play.frame.save_deadline
            && stored.settings.audio.game_volume == play.settings.audio.game_volume
            && stored.settings.audio.game_volume < 0.5f;
    }, 5s);
    click(run, "Resume flight", [&run] { return menu_button_centre(run, "Resume flight"); });
    run.until("flight resumes", [&run] { return !run.play()->menu.menu_open && run.play()->flight_control_active; });
}

// Enter opens the chat line, which takes the keyboard from the flight keys;
// Escape closes it and gives them back.
void open_and_close_the_chat_line(PlayRun& run)
{
    press_key(run, "Enter", SDL_SCANCODE_RETURN);
    run.until("the chat line opens", [&run] {
        return run.play()->chat.mode == chat::ChatWindowMode::Composing && run.play()->frame.chat_has_keyboard
            && interface_window_shown(run, "chat_hud");
    });
    run.picture("chat-line");
    press_key(run, "Escape", SDL_SCANCODE_ESCAPE);
    run.until("the chat line closes", [&run] {
        return run.play()->chat.mode == chat::ChatWindowMode::Open && !run.play()->frame.chat_has_keyboard
            && !run.play()->menu.menu_open;
    });
}

// I opens the inventory in flight; W held under it leaves the throttle and
// the ship's input at rest; I again closes it.
void hold_w_under_the_open_inventory(PlayRun& run)
{
    press_key(run, "I", SDL_SCANCODE_I);
    run.until("the inventory opens", [&run] { return run.play()->frame.inventory_open; });
    run.act("W (down)", [] { push_key(SDL_SCANCODE_W, true); });
    run.pause(1500ms);
    run.act("W held moves nothing", [&run] {
        play::PlayState const& play = *run.play();
        if (play.throttle_setting != 0.0f || play.current_input.throttle != 0.0f)
            run.failures.push_back("W under the open inventory leaves the throttle at 0");
    });
    run.picture("inventory-holds-the-ship");
    run.act("W (up)", [] { push_key(SDL_SCANCODE_W, false); });
    press_key(run, "I", SDL_SCANCODE_I);
    run.until("the inventory closes", [&run] { return !run.play()->frame.inventory_open; });
}

// A failed save shows the red notice at the bottom centre with the session
// menu, and never over the flight itself.
void show_the_settings_notice(PlayRun& run)
{
    run.act("a save fails", [&run] {
        run.play()->frame.settings_notice = "Could not save settings: the settings folder is read-only";
    });
    run.frames(3);
    run.act("no notice over the flight", [&run] {
        if (interface_window_shown(run, "settings_notice"))
            run.failures.push_back("the settings notice waits for the session menu");
    });
    press_key(run, "Escape", SDL_SCANCODE_ESCAPE);
    run.until("the notice shows with the menu",
        [&run] { return run.play()->menu.menu_open && interface_window_shown(run, "settings_notice"); }, 5s);
    run.picture("settings-notice");
    run.act("the notice clears", [&run] { run.play()->frame.settings_notice.reset(); });
    click(run, "Resume flight", [&run] { return menu_button_centre(run, "Resume flight"); });
    run.until("flight resumes", [&run] { return !run.play()->menu.menu_open && run.play()->flight_control_active; });
}

// A tracked survey in this system rings its area with sparks in flight.
void mark_a_tracked_survey(PlayRun& run)
{
    run.act("the contract log tracks a survey beside the ship", [&run] {
        play::PlayState& play = *run.play();
        glm::dvec2 const ship = play::own_position(play).value_or(glm::dvec2 { 0, 0 });
        net::ActiveQuestView quest;
        quest.id = net::QuestInstanceId { 1 };
        quest.details.title = *net::QuestNameText::from("Quiet Drift Survey");
        quest.details.objective = net::quest_objective::Survey {
            net::QuestZoneView { play.game.zone->id, *net::QuestNameText::from(play.game.zone->name) },
            { ship.x + 90, ship.y + 40 }, 60, 30000 };
        quest.progress = net::quest_progress::Survey { 0 };
        net::QuestLogView log;
        log.tracked = quest.id;
        log.active.push_back(quest);
        play.play_ui.contracts.log = log;
    });
    run.picture_when("tracked-survey-marker", [](const engine::DrawList& draw) {
        return std::ranges::any_of(draw.particles, [](const auto& spark) {
            return glm::distance(glm::vec3(spark.color), glm::vec3(0.7f, 1.0f, 0.95f)) < 1e-3f;
        });
    });
    run.act("the log forgets it", [&run] { run.play()->play_ui.contracts.log.reset(); });
}

// The card of the locked target and the STATIONS shortcut share the
// bottom-right corner: the shortcut stands clear of the card.
void lock_a_target_beside_the_stations_shortcut(PlayRun& run)
{
    run.act("lock the nearest thing that has a card", [&run] {
        play::PlayState& flying = *run.play();
        for (auto const& [id, record] : flying.game.entities) {
            flying.target_lock = id;
            if (hud::build_target_panel_view(flying, play::own_position(flying)))
                return;
        }
        flying.target_lock.reset();
        run.failures.push_back("something near the spawn point has a target card");
        run.steps.clear();
    });
    run.until("the card and the shortcut are drawn", [&run] { return interface_window_shown(run, "owned_station_shortcut"); });
    run.frames(3);
    run.act("the shortcut keeps clear of the card", [&run] {
        play::PlayState const& flying = *run.play();
        ImGui::SetCurrentContext(run.ui);
        ImGuiWindow const* shortcut = ImGui::FindWindowByName("owned_station_shortcut");
        auto const card = hud::build_target_panel_view(flying, play::own_position(flying));
        if (!shortcut || !card) {
            run.failures.push_back("the card and the shortcut are there to compare");
            return;
        }
        ImVec2 const screen = ImGui::GetIO().DisplaySize;
        hud::HudRect const rect
            = hud::target_card_rect(hud::compute_flight_hud_layout({ 0, 0, screen.x, screen.y }), *card);
        ImVec2 const min = shortcut->Pos, max { shortcut->Pos.x + shortcut->Size.x, shortcut->Pos.y + shortcut->Size.y };
        if (min.x < rect.x1 && rect.x0 < max.x && min.y < rect.y1 && rect.y0 < max.y)
            run.failures.push_back("the STATIONS shortcut covers the target card");
    });
    run.picture("target-card-and-stations");
    run.act("let the target go", [&run] { run.play()->target_lock.reset(); });
}

void dock_undock_and_use_the_menus(PlayRun& run)
{
    run.sign_in_and_enter("Window_Flyer", "Lyra_9");
    run.picture("in-world");

    // The spawn point lies in the station's docking circle.
    run.act("dock", [&run] { send_dock(*run.shell().net); });
    run.until("docked", [&run] { return run.play() && run.play()->game.docked.has_value(); });
    run.picture("docked");
    run.act("undock", [&run] {
        send_client_message(*run.shell().net, net::client_reliable::Undock { run.play()->game.docked->ship.id });
    });
    run.until("undocked",
        [&run] { return run.play() && !run.play()->game.docked && run.play()->flight_control_active; });
    run.picture("undocked");
    lock_a_target_beside_the_stations_shortcut(run);
    hold_w_under_the_open_inventory(run);
    mark_a_tracked_survey(run);
    show_the_settings_notice(run);

    change_a_setting_through_the_session_menu(run);
    open_and_close_the_chat_line(run);
}

void fly_and_warp_over_a_planet(PlayRun& run)
{
    run.sign_in_and_enter("Window_Warper", "Lyra_8");

    run.act("fly on the autopilot", [&run] { run.play()->autopilot = true; });
    run.pause(5000ms);
    run.picture("flying");

    run.act("warp over a planet", [&run] {
        auto const& zone = *run.play()->game.zone;
        if (zone.planets.empty()) {
            run.failures.push_back("the zone has a planet");
            return;
        }
        send_warp(*run.shell().net, net::poi_target::Planet { zone.planets[0].id });
    });
    run.until("the warp starts", [&run] { return run.play()->own_ship_from_snapshots; });
    run.picture("warping");
    run.until("the warp ends", [&run] { return !run.play()->own_ship_from_snapshots; });
    run.picture("over-planet");
}

// The speed the flight HUD's gauge reads.
double gauge_speed(PlayRun& run)
{
    return run.play() ? hud::build_flight_hud_view(*run.play(), {}, false).speed : 0.0;
}

// The speed the server last gave the own ship.
double server_speed(PlayRun& run)
{
    if (!run.play() || !run.play()->game.own_ship_server)
        return 0.0;
    auto const& velocity = run.play()->game.own_ship_server->state.velocity;
    return glm::length(glm::dvec2 { velocity.x, velocity.y });
}

// The session is left while the ship flies on the autopilot (the link lost,
// or back to pilot select); once it is resumed and the ship flies again, the speed gauge reads
// what the server says the ship does.
void resume_while_flying(PlayRun& run, const std::function<void(PlayRun&)>& leave,
    const std::function<void(PlayRun&)>& again)
{
    run.sign_in_and_enter("Window_Resumer", "Lyra_7");
    run.act("fly on the autopilot", [&run] { run.play()->autopilot = true; });
    run.until("flying at speed", [&run] { return server_speed(run) > 20.0; });
    // The universe launches the resumed pilot's ship anew, under a new id.
    auto const first_ship = std::make_shared<std::optional<net::NetId>>();
    run.act("leave the session", [&run, first_ship, leave] {
        *first_ship = run.play()->game.own_net_id;
        leave(run);
    });
    if (again)
        again(run);
    run.until("the session resumed", [&run, first_ship] {
        return run.shell().flow.screen == AccountScreen::InWorld && run.play() && run.play()->world_ready
            && run.play()->game.own_net_id != *first_ship && run.play()->flight_control_active;
    });
    run.act("fly on the autopilot again", [&run] { run.play()->autopilot = true; });
    run.until("flying at speed again", [&run] { return server_speed(run) > 20.0; });
    // The gauge shows the predicted speed, a few ticks ahead of the server's
    // word, so the two are compared by their highest over a few seconds of flight.
    struct Highest {
        double gauge = 0;
        double server = 0;
        int frames = 0;
    };
    auto const highest = std::make_shared<Highest>();
    run.until("the gauge and the server watched", [&run, highest] {
        highest->gauge = std::max(highest->gauge, gauge_speed(run));
        highest->server = std::max(highest->server, server_speed(run));
        return ++highest->frames >= 60;
    });
    run.act("the gauge reads the speed", [&run, highest] {
        if (highest->gauge < 0.5 * highest->server)
            run.failures.push_back("the gauge reads at most " + std::to_string(highest->gauge)
                + " m/s while the server says " + std::to_string(highest->server) + " m/s");
    });
    run.picture("resumed-speed");
}

using PlayWindow = PlayWindowTest;

TEST_F(PlayWindow, SignsInDocksUndocksAndUsesTheMenus)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "play ok", .script = dock_undock_and_use_the_menus, .pictures = 11 }),
        testing::ExitedWithCode(0), "play ok");
}

TEST_F(PlayWindow, FliesOnTheAutopilotAndWarpsOverAPlanet)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "play ok", .script = fly_and_warp_over_a_planet, .pictures = 3 }),
        testing::ExitedWithCode(0), "play ok");
}

TEST_F(PlayWindow, ReadsTheSpeedAfterAResumedSession)
{
    auto const lose_link = [](PlayRun& run) {
        if (!run.server->drop_connection("Lyra_7"))
            run.failures.push_back("the link is dropped");
    };
    auto const to_pilot_select = [](PlayRun& run) { run.play()->frame.exit_request = play::exit_request_pilot_select; };
    auto const enter_again = [](PlayRun& run) {
        run.until("pilot select", [&run] {
            return run.shell().flow.screen == AccountScreen::SelectPilot && run.ready() && run.shell().flow.selected_pilot;
        });
        run.act("enter again", [&run] { run.pending.push_back(shell_event::PlayPilot { *run.shell().flow.selected_pilot }); });
    };
    EXPECT_EXIT(run_play_in_window({ .ok_line = "play ok",
                    .script = [&](PlayRun& run) { resume_while_flying(run, to_pilot_select, enter_again); },
                    .pictures = 1 }),
        testing::ExitedWithCode(0), "play ok");
    EXPECT_EXIT(run_play_in_window({ .ok_line = "play ok",
                    .script = [&](PlayRun& run) { resume_while_flying(run, lose_link, nullptr); },
                    .pictures = 1 }),
        testing::ExitedWithCode(0), "play ok");
}

} // namespace
} // namespace tervanix::client::test
