// Walking the station in the graphical client, in a real window on an Xvfb
// server of the test's own, against the test universe over QUIC: a new pilot
// docks and walks into the lit concourse, walks with the movement keys to the
// jukebox, uses it with E and picks a song with the pointer, walks to the
// market terminal and opens it, closes it with Escape, opens the station's
// screens at the dock control and walks on with CLOSE. On the way a second pilot invites the walker into a party:
// the invite card and the party HUD stand left of the LOCATION card, and
// behind the session menu W leaves the walker where it stood. The pictures
// go to build/artifacts/ground/window-*.png.

#include "tests/client/play_window_harness.h"

#include "client/ground/ground_interactions.h"
#include "client/hud/party/party_ui.h"
#include "client/play/foot_hud.h"
#include "client/play/play_audio.h"
#include "client/play/service_windows.h"
#include "client/ui/account_backdrop.h"
#include "client/ui/ui_item_log.h"
#include "tests/client/concourse_fixture.h"
#include "tests/client/window_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <string>

namespace tervanix::client::test {
namespace {

constexpr float reach = tervanix::test::service_reach;

using namespace std::chrono_literals;
using S = net::CharacterService;

constexpr std::string_view pilot_name = "Rook_9";
constexpr std::string_view party_mate = "Wren_Bot";
std::string const first_track = "music/station/harbour_lights";
std::string const chosen_track = "music/station/quiet_dock";

// Where the service points stand in the concourse (8 m across, 24 m deep).
net::Vec3 const jukebox_at { -2, 8, 1 };
net::Vec3 const market_at { 1.5, 16.5, 0.8 };
net::Vec3 const dock_control_at { 3, 12, 0.8 };

// The concourse with its dock control, a jukebox (whose box the universe's
// world holds as the client's does) and a market terminal.
std::optional<tervanix::test::StationInteriorSettings> walk_concourse()
{
    // Named after the station the run docks at: window runs start in Kharon Drift.
    auto settings = concourse_interior("Drift Harbor Concourse",
        { concourse_point(1, "Console_0", dock_control_at, S::DockControl, reach),
            concourse_point(2, "Jukebox_0", jukebox_at, S::Jukebox, reach),
            concourse_point(3, "Market_0", market_at, S::Market, reach) },
        [](character::CharacterCollisionWorld& world) {
            (void)character::add_box_collider(world, { jukebox_at.x, jukebox_at.y, jukebox_at.z }, { 0.5, 0.5, 0.5 });
            character::refresh_collision_world(world);
        });
    if (settings) {
        settings->jukebox_tracks = { first_track, chosen_track, "music/station/night_market" };
        settings->walk_in_on_dock = true;
    }
    return settings;
}


play::PlayAudio* play_audio(PlayRun& run) { return run.play() ? run.play()->audio.get() : nullptr; }

const JukeboxRow* row_of(PlayRun& run, const std::string& track)
{
    auto* audio = play_audio(run);
    if (!audio || !audio->jukebox_drawn)
        return nullptr;
    auto const& rows = audio->jukebox_drawn->rows;
    auto found = std::ranges::find(rows, track, &JukeboxRow::track_id);
    return found == rows.end() ? nullptr : &*found;
}

bool station_plays(PlayRun& run, const std::string& track)
{
    auto* audio = play_audio(run);
    return audio && audio->music.state && audio->music.state->state.track_id == track;
}

// What the interface drew, for the party invite's ACCEPT.
UiItemLog& walk_log()
{
    static UiItemLog log;
    return log;
}

// The LOCATION card's left edge must lie right of everything the party HUD drew.
void check_location_card_clears_the_party_hud(PlayRun& run, std::string when)
{
    run.act("the LOCATION card clears the party HUD (" + when + ")", [&run, when] {
        float const card_left = play::location_card_offset(play::character_world_facts(*run.play()));
        auto const party_hud = hud::read_party_hud_area_rect(run.ui);
        if (!party_hud || !(party_hud->x1 <= card_left))
            run.failures.push_back(when + ": the LOCATION card starts right of the party HUD");
    });
}

// A second pilot invites the walker; the invite card and then the party HUD
// take the top-left corner and the LOCATION card moves right of them.
void join_a_party_on_foot(PlayRun& run)
{
    run.act("log the interface; a second pilot invites the walker", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(&walk_log());
        if (!run.server->add_bot_pilot(std::string(party_mate))
            || !run.server->bot_invite(party_mate, std::string(pilot_name)))
            run.failures.push_back("the second pilot's invitation goes out");
    });
    run.until("the invite card shows", [&run] {
        return run.play()->party_invite && hud::read_party_hud_area_rect(run.ui).has_value();
    }, 20s);
    run.pause(500ms);
    check_location_card_clears_the_party_hud(run, "invited");
    run.picture("party-invite-on-foot");
    click_logged_item(run, walk_log(), "ACCEPT");
    run.until("the party HUD shows both pilots", [&run] {
        play::PlayState const& play = *run.play();
        return play.party && play.party->members.size() == 2 && !play.party_invite;
    }, 20s);
    run.pause(1000ms); // the portraits bake
    check_location_card_clears_the_party_hud(run, "in the party");
    run.picture("party-on-foot");
    run.act("the interface stops logging; the pointer leaves it", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(nullptr);
        push_pointer(960, 200);
    });
}

// Behind the session menu the movement keys move nothing.
void hold_w_behind_the_session_menu(PlayRun& run)
{
    static net::Vec3 stood {};
    tap_key(run, "Escape", SDL_SCANCODE_ESCAPE);
    run.until("the session menu shows", [&run] { return run.play()->menu.menu_open; }, 10s);
    run.act("hold W", [] {
        stood = walking_character(play_run())->state->position;
        push_key(SDL_SCANCODE_W, true);
    });
    run.pause(1500ms);
    run.act("the walker stood still", [&run] {
        net::Vec3 const now = walking_character(run)->state->position;
        if (std::hypot(now.x - stood.x, now.y - stood.y) > 0.05)
            run.failures.push_back("W behind the session menu leaves the walker where it stood");
    });
    run.picture("session-menu-holds-the-walker");
    run.act("release W", [] { push_key(SDL_SCANCODE_W, false); });
    tap_key(run, "Escape", SDL_SCANCODE_ESCAPE);
    run.until("the session menu closes", [&run] { return !run.play()->menu.menu_open; }, 10s);
}

// The LOCATION card's accent bar, 3 px wide from `left`, down the card's
// first rows (the window draws at one pixel per point).
bool location_bar_at(const RgbaImage& image, uint32_t left)
{
    for (uint32_t y = 20; y < 50; y += 5) {
        size_t const p = (size_t(y) * image.width + left + 1) * 4;
        if (p + 2 >= image.pixels.size())
            return false;
        int const r = image.pixels[p], g = image.pixels[p + 1], b = image.pixels[p + 2];
        if (std::abs(r - 255) > 12 || std::abs(g - 160) > 12 || std::abs(b - 60) > 12)
            return false;
    }
    return true;
}

// Besides a lit world: alone, the LOCATION card stands at the top left; with
// the invite card or the party HUD there, right of them. The pictures are
// told apart by their order in the walk.
std::optional<std::string> walk_picture_fault(const RgbaImage& image)
{
    if (auto const dark = dark_world_picture(image))
        return dark;
    size_t const taken = play_run().pictures.size();
    bool const alone = taken == 0;                                 // the concourse
    bool const in_party = taken == 1 || taken == 2 || taken == 4; // invited, joined, at the jukebox
    if (alone && !location_bar_at(image, 12))
        return "shows the LOCATION card at the top left";
    if (in_party && (!location_bar_at(image, 272) || location_bar_at(image, 12)))
        return "shows the LOCATION card right of the party HUD, not under it";
    return std::nullopt;
}

std::optional<S> open_service(PlayRun& run)
{
    return run.play() ? play::open_service(play::character_ui_facts(*run.play())) : std::nullopt;
}

void walk_the_station(PlayRun& run)
{
    run.sign_in_and_enter("Station_Walker", std::string(pilot_name));
    run.act("dock", [&run] { send_dock(*run.shell().net); });
    run.until("walked in on docking", [&run] { return walking_character(run) && walking_character(run)->state; });
    run.until("the interior's scene has loaded", [&run] {
        auto const* walker = walking_character(run);
        auto const& hash = run.play()->character_play.services.scene_content_hash;
        return walker && hash && hash(walker->scene).has_value();
    });
    run.pause(1500ms);
    run.picture("concourse");
    join_a_party_on_foot(run);
    hold_w_behind_the_session_menu(run);

    walk_to_service(run, "walk to the jukebox", jukebox_at, S::Jukebox, room_walk_limit);
    run.pause(500ms);
    run.until("the prompt stands in the location card", [&run] { return service_in_reach(run) == S::Jukebox; }, 5s);
    run.picture("jukebox-prompt");
    tap_key(run, "E", SDL_SCANCODE_E);
    run.until("the jukebox window lists the tracks", [&run] { return row_of(run, chosen_track) != nullptr; }, 20s);
    run.act("point at a song", [&run] {
        UiRect const r = row_of(run, chosen_track)->rect;
        push_pointer((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    });
    run.pause(200ms);
    run.act("press", [] { push_button(true); });
    run.pause(200ms);
    run.act("release", [] { push_button(false); });
    run.until("the station plays the chosen song", [&run] { return station_plays(run, chosen_track); }, 20s);
    run.picture("jukebox");
    tap_key(run, "Escape", SDL_SCANCODE_ESCAPE);
    run.until("the jukebox closed", [&run] { return !open_service(run); }, 10s);
    run.act("move the pointer off the interface", [] { push_pointer(960, 200); });

    walk_to_service(run, "walk to the market terminal", market_at, S::Market, room_walk_limit);
    // The walk can end where the loot box beside the dock control is in
    // reach too; E takes the box's parts first, so it is pressed again.
    press_e_until(run, "E opens the market", [&run] { return open_service(run) == S::Market; }, 30s,
        [&run] { return interaction_whereabouts(run, market_at); });
    run.pause(500ms);
    run.picture("market");
    tap_key(run, "Escape", SDL_SCANCODE_ESCAPE);
    run.until("the market closed", [&run] { return !open_service(run); }, 10s);

    walk_to_service(run, "walk to the dock control", dock_control_at, S::DockControl, room_walk_limit);
    open_station_screens_at_dock_control(run);
    walk_back_from_the_service(run);
}

using OnFootWindow = PlayWindowTest;

TEST_F(OnFootWindow, APilotWalksTheLitConcourseUsesItsServicesAndLeaves)
{
    auto const interior = walk_concourse();
    ASSERT_TRUE(interior.has_value()) << "the concourse's collision world builds";
    EXPECT_EXIT(run_play_in_window({ .ok_line = "walked ok",
                    .universe = [&](tervanix::test::UniverseServerOptions& universe) {
                        universe.universe.station_interior = interior;
                    },
                    .script = walk_the_station,
                    .pictures = 7,
                    .artifact_folder = "ground",
                    .picture_fault = walk_picture_fault }),
        testing::ExitedWithCode(0), "walked ok");
}

} // namespace
} // namespace tervanix::client::test
