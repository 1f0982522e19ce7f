// Names in Cyrillic and Chinese on the surfaces of the flight view that show
// names from outside, in a real window on an Xvfb server of the test's own,
// against the test universe: a parked ship's callsign on the target card, a
// player station's name in the tooltip the pointer raises over it on the
// system map, and a charted system's name as its label on the universe map
// and on the search result, the row the pilot clicks to inspect the system.
// Each surface's own draw is checked apart, letter by letter, against the
// letter rasterised from the face file that holds it. The frames are kept as
// build/artifacts/letters/window-*.png.

#include "client/hud/flight_hud.h"
#include "client/hud/hud_models.h"
#include "client/hud/maps/navigation_window.h"
#include "client/hud/target_panel.h"
#include "client/play/play_events.h"
#include "client/play/view_geometry.h"
#include "tests/client/drawn_letters.h"
#include "tests/client/map_window_steps.h"
#include "tests/client/play_window_harness.h"
#include "tests/client/window_events.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <map>
#include <memory>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;

constexpr char lettered_pilot[] = "Lyra_Letters";
// Each name holds Cyrillic and Chinese; 東 and 京 side by side are the pair a
// wrong glyph in the atlas is most easily taken for.
constexpr char lettered_callsign[] = "\u0421\u0442\u0440\u0430\u0436 \u5317\u6597";   // Страж 北斗
constexpr char lettered_station[] = "\u0417\u0412\u0415\u0417\u0414\u0410 \u6771\u4eac"; // ЗВЕЗДА 東京
constexpr char lettered_system[] = "\u0417\u0430\u0440\u044f \u9577\u5b89";           // Заря 長安
constexpr uint32_t lettered_system_id = 7301;

// What each picture must show, by the picture's name.
std::map<std::string, std::vector<LetterCheck>>& letters_of_pictures()
{
    static std::map<std::string, std::vector<LetterCheck>> letters;
    return letters;
}

std::optional<std::string> names_not_in_picture(RgbaImage const& image)
{
    if (auto fault = not_showing_the_world(image))
        return fault;
    auto const wanted = letters_of_pictures().find(play_run().picture_in_hand);
    if (wanted == letters_of_pictures().end())
        return std::nullopt;
    ImGui::SetCurrentContext(play_run().ui);
    return letters_not_shown(image, wanted->second);
}

// Waits until each check's surface draws every letter of its text, each from
// a glyph of its own, then takes the picture `picture`, which must show them.
void picture_letters(PlayRun& run, std::string what, std::string picture, std::vector<LetterCheck> checks)
{
    letters_of_pictures()["window-" + picture] = checks;
    until_letters_drawn(run, std::move(what), std::move(checks), 30s);
    run.picture(picture);
}

std::optional<net::NetId> parked_ship(PlayRun& run)
{
    for (auto const& [id, position] : run.play()->drawn_ships) {
        auto const record = run.play()->game.entities.find(id);
        if (record == run.play()->game.entities.end())
            continue;
        auto const* ship = std::get_if<net::entity_static::Ship>(&record->second.static_data);
        auto const* npc = ship ? std::get_if<net::actor_identity::Npc>(&ship->actor) : nullptr;
        if (npc && npc->value.callsign == lettered_callsign)
            return id;
    }
    return std::nullopt;
}

std::optional<ImVec2> parked_ship_on_screen(PlayRun& run)
{
    ImGui::SetCurrentContext(run.ui);
    ImVec2 const size = ImGui::GetIO().DisplaySize;
    auto const id = parked_ship(run);
    if (!id)
        return std::nullopt;
    glm::dvec2 const at = run.play()->drawn_ships.at(*id);
    auto const pixel = play::project_to_screen(run.play()->orbit, at.x, at.y, uint32_t(size.x), uint32_t(size.y));
    return pixel ? std::optional(ImVec2 { pixel->x, pixel->y }) : std::nullopt;
}

// The pointer rests on the ship and Tab locks it; while the camera still
// settles after the world's entry the ship slips from under the pointer, so
// the pointer follows it and Tab is pressed again each second, a frame after
// the pointer came, until the lock holds.
void lock_the_parked_ship(PlayRun& run)
{
    run.until("the parked ship is in view", [&run] { return parked_ship_on_screen(run).has_value(); }, 60s);
    struct Tries {
        PlayClock::time_point pointed {};
        bool pressed = true;
    };
    run.until("Tab locks the parked ship", [&run, tries = std::make_shared<Tries>()] {
        if (run.play()->target_lock && run.play()->target_lock == parked_ship(run))
            return true;
        if (!tries->pressed) {
            push_key(SDL_SCANCODE_TAB, true);
            push_key(SDL_SCANCODE_TAB, false);
            tries->pressed = true;
        } else if (PlayClock::now() - tries->pointed >= 1s) {
            if (auto const at = parked_ship_on_screen(run))
                push_pointer(at->x, at->y);
            tries->pointed = PlayClock::now();
            tries->pressed = false;
        }
        return false;
    }, 60s);
}

// The target card is painted under the windows with the rest of the HUD
// while the chat window and the station shortcut show, as here, into the
// list the world's tags go to first: its own is the name line on the card,
// 18 points high, not the ship's tag under the card.
LetterSurface target_card_surface(PlayRun& run)
{
    ImVec2 const size = ImGui::GetIO().DisplaySize;
    auto const view = hud::build_target_panel_view(*run.play(), play::own_position(*run.play()));
    if (!view)
        return { "target card", {}, std::nullopt, std::nullopt };
    hud::HudRect const card
        = hud::target_card_rect(hud::compute_flight_hud_layout({ 0, 0, size.x, size.y }), *view);
    LetterSurface surface = viewport_letter_surface("target card", false, { card.x0, card.y0, card.x1, card.y1 });
    surface.pixel_height = 18;
    return surface;
}

// The universe map's canvas is the navigation window's own list; the
// window's header, which shares it, names no charted system.
LetterSurface map_label_surface()
{
    return own_window_letter_surface("map label", navigation_window_name);
}

LetterSurface result_button_surface()
{
    return window_letter_surface_named_with("result button", "universe_details");
}

void read_names_in_two_scripts(PlayRun& run)
{
    run.sign_in_and_enter("Letters_Window", lettered_pilot);
    lock_the_parked_ship(run);
    picture_letters(run, "the target card draws the callsign's letters", "letters-target",
        { { [&run] { return target_card_surface(run); }, lettered_callsign } });

    run.act("the pilot is given a station beside the ship", [&run] {
        auto const pilot = run.server->pilot(lettered_pilot);
        if (!pilot || !pilot->position
            || !run.server->give_player_station(lettered_pilot, lettered_station, *pilot->position + glm::dvec2 { 2500, 1800 })) {
            run.failures.push_back("the pilot is given a station");
            run.steps.clear();
        }
    });
    run.until("the client knows the station", [&run] { return !run.play()->game.player_stations.empty(); }, 20s);
    open_the_map(run);
    point_at(run, "hover the station", [&run]() -> std::optional<ImVec2> {
        auto const marker = map_marker(run, lettered_station);
        return marker ? on_system_map(run, marker->pos) : std::nullopt;
    });
    run.until("the station's tooltip shows", [&run] { return tooltip_shown(run); }, 30s);
    picture_letters(run, "the tooltip names the station", "letters-tooltip",
        { { [] { return own_window_letter_surface("tooltip", tooltip_window_name); }, lettered_station } });

    // The universe map, its search field holding the charted system's id:
    // the canvas labels the system, and the system's row in the results is
    // the button that inspects it.
    run.act("the universe map searches the system's id", [&run] {
        push_pointer(4, 4);
        run.play()->navigation.scope = hud::MapScope::Universe;
        run.play()->navigation.universe.search_text = std::to_string(lettered_system_id);
    });
    run.until("the search result shows", [&run] {
        ImGui::SetCurrentContext(run.ui);
        return find_drawn_letters({ { result_button_surface, lettered_system } }).faults.empty();
    }, 30s);
    point_at(run, "hover the result", [&run]() -> std::optional<ImVec2> {
        ImGui::SetCurrentContext(run.ui);
        LettersDrawn const drawn = find_drawn_letters({ { result_button_surface, lettered_system } });
        if (drawn.glyphs.empty())
            return std::nullopt;
        DrawnGlyph const& first = drawn.glyphs.front();
        return ImVec2 { float(first.x0 + first.x1) / 2, float(first.y0 + first.y1) / 2 };
    });
    picture_letters(run, "the canvas and the hovered result name the system", "letters-universe",
        { { map_label_surface, lettered_system }, { result_button_surface, lettered_system } });
}

void chart_a_system_and_park_a_ship(tervanix::test::UniverseServerOptions& options)
{
    options.universe.npc_ships.push_back({ net::NpcIdentity { net::NpcId { 41 }, lettered_callsign,
                                               net::NpcFaction::Civilian, net::NpcRole::Miner },
        "Kharon Drift", { -1000, 450 }, 2.4 });
    options.universe.charted_systems.push_back({ net::ZoneId { lettered_system_id }, lettered_system,
        "\u041a\u0440\u0430\u0439 \u5357", { 30, 10 }, net::SecurityLevel::Low });
}

using LettersWindow = PlayWindowTest;

TEST_F(LettersWindow, NamesInCyrillicAndChineseOnTheTargetCardTheMapATooltipAndAButton)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "letters on every surface ok",
                    .launch = [](LaunchOptions& options) { options.zoom = 1200; },
                    .universe = chart_a_system_and_park_a_ship,
                    .script = read_names_in_two_scripts,
                    .pictures = 3,
                    .artifact_folder = "letters",
                    .picture_fault = names_not_in_picture }),
        testing::ExitedWithCode(0), "letters on every surface ok");
}

} // namespace
} // namespace tervanix::client::test
