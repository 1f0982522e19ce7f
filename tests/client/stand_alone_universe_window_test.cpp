// The universe the stand-alone test server offers a person (scripts/run), in
// the graphical client, in a real window on an Xvfb server of the test's own,
// over QUIC: its on-foot worlds come from the cooked asset set alone. A pilot
// docks at Vesta Exchange and walks into its concourse, walks to the
// technology specialist, opens the weapon workbench and Pilot Services,
// chooses a song at the jukebox, opens the station's screens at the dock
// control and closes them, walking on in the concourse;
// another docks at the alien-occupied Hollow Spire and boards the station
// assault; a third walks to the specialist, goes back to pilot select and is
// welcomed on foot there again. The pictures go to
// build/artifacts/ground/window-*.png.

#include "tests/client/play_window_harness.h"

#include "assetfmt/asset_root.h"
#include "client/ground/world_entry.h"
#include "client/net_thread.h"
#include "client/pilot/pilot_services_ui.h"
#include "client/play/play_audio.h"
#include "client/ui/ui_item_log.h"
#include "tests/client/concourse_fixture.h"
#include "tests/client/window_events.h"
#include "tests/support/universe/cooked_worlds.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;
using S = net::CharacterService;

// The service points of the stand-alone concourse (tests/support/universe/cooked_worlds.cpp).
constexpr net::Vec3 stand_alone_specialist { 2.5, 6, 0.8 };
constexpr net::Vec3 stand_alone_dock_control { 3, 12, 0.8 };
constexpr net::Vec3 stand_alone_workbench { 2.5, 9, 0.8 };
constexpr net::Vec3 stand_alone_pilot_services { 2.5, 3, 0.8 };
constexpr net::Vec3 stand_alone_jukebox { -1.5, 8, 1 };
std::string const stand_alone_second_track = "music/station/quiet_dock";

void offer_stand_alone_universe(tervanix::test::UniverseServerOptions& options)
{
    options.universe = tervanix::test::stand_alone_universe(
        tervanix::test::source_data_dir(), assetfmt::default_asset_root());
}

// Puts the pilot's ship at the station called `station` and docks there.
void dock_at_stand_alone_station(PlayRun& run, std::string pilot, std::string station)
{
    run.act("the ship at " + station, [&run, pilot, station] {
        auto const& stations = run.play()->game.zone->stations;
        auto const found = std::ranges::find(stations, station, &net::StationInfo::display);
        if (found == stations.end() || !run.server->place_ship(pilot, { found->pos.x, found->pos.y })) {
            run.failures.push_back("the ship is placed at " + station);
            run.steps.clear();
        }
    });
    run.pause(1500ms);
    run.act("dock", [&run] { send_dock(*run.shell().net); });
}

void until_walking_the_loaded_scene(PlayRun& run)
{
    run.until("walked in on docking", [&run] { return walking_character(run) && walking_character(run)->state; }, 40s);
    run.until("the world's scene has loaded", [&run] {
        auto const* walker = walking_character(run);
        auto const& hash = run.play()->character_play.services.scene_content_hash;
        return walker && hash && hash(walker->scene).has_value();
    }, 40s);
}

// The service windows cover the middle of the picture, where the lit world
// stands, so a picture of one only has to show more than a blank surface.
bool stand_alone_window_pictured = false;

std::optional<std::string> stand_alone_picture_fault(const RgbaImage& image)
{
    if (!stand_alone_window_pictured)
        return dark_world_picture(image);
    int darkest = 255 * 3, brightest = 0;
    for (uint32_t y = 0; y < image.height; y += 8)
        for (uint32_t x = 0; x < image.width; x += 8) {
            size_t const p = (size_t(y) * image.width + x) * 4;
            int const sum = image.pixels[p] + image.pixels[p + 1] + image.pixels[p + 2];
            darkest = std::min(darkest, sum);
            brightest = std::max(brightest, sum);
        }
    if (brightest - darkest < 120)
        return "shows a blank surface";
    return std::nullopt;
}

// Takes the picture of a service window.
void picture_stand_alone_window(PlayRun& run, std::string name)
{
    run.act("a window's picture", [] { stand_alone_window_pictured = true; });
    run.picture(std::move(name));
    run.act("the world's pictures", [] { stand_alone_window_pictured = false; });
}

// Opens the service in reach with E and waits for its window.
void use_stand_alone_service(PlayRun& run, std::string name, std::function<bool()> open)
{
    press_e_until(run, name + " opens", std::move(open), 20s);
    run.act("move the pointer off the window", [] { push_pointer(1800, 120); });
    run.pause(800ms);
}

void close_stand_alone_service(PlayRun& run, std::string name)
{
    tap_key(run, "Escape", SDL_SCANCODE_ESCAPE);
    run.until("Escape closes " + name, [&run] {
        return !run.play()->frame.inventory_open && !run.play()->character_play.active_service
            && !run.play()->pilot_services.visit.has_value();
    }, 10s);
}

const JukeboxRow* stand_alone_jukebox_row(PlayRun& run, const std::string& track)
{
    auto* audio = run.play() ? run.play()->audio.get() : nullptr;
    if (!audio || !audio->jukebox_drawn)
        return nullptr;
    auto const& rows = audio->jukebox_drawn->rows;
    auto const found = std::ranges::find(rows, track, &JukeboxRow::track_id);
    return found == rows.end() ? nullptr : &*found;
}

void use_the_stand_alone_services(PlayRun& run)
{
    walk_to_service(run, "walk to the weapon workbench", stand_alone_workbench, S::GroundWorkbench, room_walk_limit);
    use_stand_alone_service(run, "the workbench", [&run] {
        return run.play()->frame.inventory_open && run.play()->ground_inventory.tab == InventoryTab::Workbench
            && run.play()->ground_inventory.view.has_value();
    });
    picture_stand_alone_window(run, "stand-alone-workbench");
    close_stand_alone_service(run, "the workbench");

    walk_to_service(run, "walk to Pilot Services", stand_alone_pilot_services, S::PilotServices, room_walk_limit);
    use_stand_alone_service(run, "Pilot Services", [&run] { return run.play()->pilot_services.visit.has_value(); });
    picture_stand_alone_window(run, "stand-alone-pilot-services");
    close_stand_alone_service(run, "Pilot Services");

    walk_to_service(run, "walk to the jukebox", stand_alone_jukebox, S::Jukebox, room_walk_limit);
    run.act("move the pointer off the world", [] { push_pointer(1800, 120); });
    run.picture("jukebox-prompt");
    use_stand_alone_service(run, "the jukebox", [&run] { return stand_alone_jukebox_row(run, stand_alone_second_track) != nullptr; });
    run.act("point at the second song", [&run] {
        UiRect const r = stand_alone_jukebox_row(run, stand_alone_second_track)->rect;
        push_pointer((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    });
    run.pause(300ms);
    run.act("press", [] { push_button(true); });
    run.pause(200ms);
    run.act("release", [] { push_button(false); });
    run.until("the jukebox plays the chosen song", [&run] {
        auto* audio = run.play()->audio.get();
        return audio && audio->music.state && audio->music.state->state.track_id == stand_alone_second_track;
    }, 20s);
    run.pause(500ms);
    picture_stand_alone_window(run, "stand-alone-jukebox");
    close_stand_alone_service(run, "the jukebox");
}

void visit_the_stand_alone_concourse(PlayRun& run)
{
    std::string const pilot = "Dock_Walker";
    run.sign_in_and_enter("Stand_Alone_Walker", pilot);
    dock_at_stand_alone_station(run, pilot, "Vesta Exchange");
    until_walking_the_loaded_scene(run);
    run.act("the concourse", [&run] {
        if (walking_character(run)->info.scene != tervanix::test::concourse_scene_id)
            run.failures.push_back("docking at Vesta Exchange walks into the concourse");
    });
    run.pause(1500ms);
    run.picture("stand-alone-concourse");

    walk_to_service(run, "walk to the technology specialist", stand_alone_specialist, S::Technology, room_walk_limit);
    run.pause(500ms);
    run.picture("stand-alone-specialist");
    use_the_stand_alone_services(run);

    walk_to_service(run, "walk to the dock control", stand_alone_dock_control, S::DockControl, room_walk_limit);
    open_station_screens_at_dock_control(run);
    walk_back_from_the_service(run);
}

void board_the_stand_alone_assault(PlayRun& run)
{
    std::string const pilot = "Spire_Raider";
    run.sign_in_and_enter("Stand_Alone_Raider", pilot);
    dock_at_stand_alone_station(run, pilot, "Hollow Spire");
    until_walking_the_loaded_scene(run);
    run.until("the assault's objective is known",
        [&run] { return run.play()->character_play.objective.status.has_value(); }, 20s);
    run.act("the relay deck", [&run] {
        if (walking_character(run)->info.scene != tervanix::test::relay_deck_scene_id)
            run.failures.push_back("docking at Hollow Spire boards the relay deck");
    });
    run.pause(1500ms);
    run.picture("stand-alone-assault");
}

// On foot by the technology specialist, back to pilot select and into the
// world again: the pilot is welcomed on foot in the concourse, where it
// stood, and drawn there with its rig.
void return_to_the_stand_alone_concourse(PlayRun& run)
{
    std::string const pilot = "Dock_Returner";
    run.sign_in_and_enter("Stand_Alone_Returner", pilot);
    dock_at_stand_alone_station(run, pilot, "Vesta Exchange");
    until_walking_the_loaded_scene(run);
    walk_to_service(run, "walk to the technology specialist", stand_alone_specialist, S::Technology, room_walk_limit);
    static UiItemLog drawn;
    run.act("watch the interface", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(&drawn);
    });
    return_to_pilot_select_and_enter_again(run, drawn);
    run.act("welcomed on foot", [&run] {
        if (!run.play()->game.character_world || !run.play()->game.docked)
            run.failures.push_back("the welcome puts the pilot back on foot in the station it docked at");
    });
    run.act("stop watching", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(nullptr);
    });
    until_walking_the_loaded_scene(run);
    run.act("where it stood, drawn with its rig", [&run] {
        auto const& feet = walking_character(run)->state->position;
        if (std::hypot(feet.x - stand_alone_specialist.x, feet.y - stand_alone_specialist.y) > 3)
            run.failures.push_back("the pilot stands by the specialist again");
        auto const& clips = run.play()->character_play.visual_clips;
        if (!clips || clips->empty())
            run.failures.push_back("the pilot's rig is loaded to draw it");
    });
    run.pause(1500ms);
    run.picture("reentry-on-foot");
}

using StandAloneUniverseWindow = PlayWindowTest;

TEST_F(StandAloneUniverseWindow, DockingWalksIntoTheConcourse)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "concourse ok",
                    .universe = offer_stand_alone_universe,
                    .script = visit_the_stand_alone_concourse,
                    .pictures = 6,
                    .artifact_folder = "ground",
                    .picture_fault = stand_alone_picture_fault }),
        testing::ExitedWithCode(0), "concourse ok");
}

TEST_F(StandAloneUniverseWindow, DockingAtTheOccupiedStationBoardsTheAssault)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "assault ok",
                    .universe = offer_stand_alone_universe,
                    .script = board_the_stand_alone_assault,
                    .pictures = 1,
                    .artifact_folder = "ground",
                    .picture_fault = dark_world_picture }),
        testing::ExitedWithCode(0), "assault ok");
}

TEST_F(StandAloneUniverseWindow, APilotWhoLeftOnFootIsWelcomedBackOnFootWhereItStood)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "return on foot ok",
                    .universe = offer_stand_alone_universe,
                    .script = return_to_the_stand_alone_concourse,
                    .pictures = 1,
                    .artifact_folder = "ground",
                    .picture_fault = stand_alone_picture_fault }),
        testing::ExitedWithCode(0), "return on foot ok");
}

} // namespace
} // namespace tervanix::client::test
