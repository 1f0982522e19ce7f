#include "tests/client/concourse_fixture.h"

#include "assetfmt/asset_root.h"
#include "client/ground/world_entry.h"
#include "client/ui/account_backdrop.h"
#include "client/ground/ground_interactions.h"
#include "client/ground/loot_markers.h"
#include "client/play/service_windows.h"
#include "tests/client/play_window_harness.h"
#include "tests/client/window_events.h"
#include "tests/support/universe/test_universe.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

namespace tervanix::client::test {

net::CharacterInteractableInfo concourse_point(
    uint64_t id, std::string actor, net::Vec3 at, net::CharacterService service, float radius)
{
    return tervanix::test::service_point(id, std::move(actor), at, service, radius);
}

std::optional<tervanix::test::StationInteriorSettings> concourse_interior(std::string display,
    std::vector<net::CharacterInteractableInfo> points,
    std::function<void(character::CharacterCollisionWorld&)> add_colliders)
{
    auto settings = tervanix::test::cooked_concourse(
        assetfmt::default_asset_root(), std::move(display), std::move(points), std::move(add_colliders));
    if (!settings)
        return std::nullopt;
    return std::move(*settings);
}

void serve_player_station_interiors(tervanix::test::UniverseSettings& settings)
{
    (void)tervanix::test::offer_player_station_interiors(settings, assetfmt::default_asset_root());
}

const CharacterPredictor* walking_character(PlayRun& run)
{
    return run.play() ? active_predictor(run.play()->character_play) : nullptr;
}

std::optional<net::CharacterService> service_in_reach(PlayRun& run)
{
    if (!run.play())
        return std::nullopt;
    auto const prompt = interaction_prompt(run.play()->character_play);
    return prompt ? std::optional(prompt->service) : std::nullopt;
}

void tap_key(PlayRun& run, std::string name, SDL_Scancode key)
{
    run.act(name + " down", [key] { push_key(key, true); });
    run.pause(std::chrono::milliseconds(150));
    run.act(name + " up", [key] { push_key(key, false); });
}

void press_e_until(PlayRun& run, std::string name, std::function<bool()> done, std::chrono::seconds limit,
    std::function<std::string()> where)
{
    struct Presses {
        bool held = false;
        std::optional<PlayClock::time_point> last;
        int frames_since = 0;
    };
    run.until(std::move(name), [&run, done = std::move(done), presses = Presses {}]() mutable {
        if (presses.held) {
            push_key(SDL_SCANCODE_E, false);
            presses.held = false;
        }
        if (done())
            return true;
        auto const now = PlayClock::now();
        bool const landed = !presses.last || (++presses.frames_since > 3 && now - *presses.last >= std::chrono::seconds(1));
        if (landed && !run.play()->character_play.pending_request) {
            push_key(SDL_SCANCODE_E, true);
            presses = { .held = true, .last = now, .frames_since = 0 };
        }
        return false;
    }, limit, std::move(where));
}

void open_station_screens_at_dock_control(PlayRun& run)
{
    press_e_until(run, "E opens the station's screens once the loot beside the console is taken", [&run] {
        return play::open_service(play::character_ui_facts(*run.play())) == net::CharacterService::DockControl
            && run.play()->game.docked;
    }, std::chrono::seconds(60));
}

void walk_back_from_the_service(PlayRun& run)
{
    // The close button stands alone in its area, 12 points in from the top
    // right corner, 92 x 32 points.
    run.act("point at CLOSE", [] {
        int width = 0, height = 0;
        SDL_GetWindowSize(game_window(), &width, &height);
        push_pointer(float(width) - 12 - 46, 12 + 16);
    });
    run.pause(std::chrono::milliseconds(300));
    auto const pressed = std::make_shared<bool>(false);
    run.until("CLOSE leaves the service for the concourse", [&run, pressed] {
        if (*pressed) {
            push_button(false);
            *pressed = false;
        } else if (run.play()->character_play.active_service && !run.play()->character_play.pending_request) {
            push_button(true);
            *pressed = true;
        }
        return !run.play()->character_play.active_service && !run.play()->character_play.service_panel_open
            && walking_character(run) && walking_character(run)->state;
    }, std::chrono::seconds(30));
    run.act("move the pointer off the close button", [] { push_pointer(960, 540); });
}

namespace {

// `dx`, `dy` metres across the floor as the screen shows them, right and up:
// screen up is north-east, screen right south-east.
std::pair<double, double> on_screen(double dx, double dy)
{
    return { (dx - dy) / std::sqrt(2.0), (dx + dy) / std::sqrt(2.0) };
}

} // namespace

std::set<SDL_Scancode> movement_keys_towards(double dx, double dy)
{
    auto const [right, up] = on_screen(dx, dy);
    double const length = std::hypot(up, right);
    std::set<SDL_Scancode> keys;
    if (up > 0.35 * length)
        keys.insert(SDL_SCANCODE_W);
    if (up < -0.35 * length)
        keys.insert(SDL_SCANCODE_S);
    if (right > 0.35 * length)
        keys.insert(SDL_SCANCODE_D);
    if (right < -0.35 * length)
        keys.insert(SDL_SCANCODE_A);
    return keys;
}

void hold_movement_keys(const std::set<SDL_Scancode>& wanted)
{
    // One keyboard: the keys a run holds stay held across its steps.
    static std::set<SDL_Scancode> held;
    for (SDL_Scancode key : { SDL_SCANCODE_W, SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D }) {
        bool const want = wanted.contains(key);
        if (want == held.contains(key))
            continue;
        push_key(key, want);
        if (want)
            held.insert(key);
        else
            held.erase(key);
    }
}

std::pair<double, double> movement_keys_heading(const std::set<SDL_Scancode>& keys)
{
    double const right = double(keys.contains(SDL_SCANCODE_D)) - double(keys.contains(SDL_SCANCODE_A));
    double const up = double(keys.contains(SDL_SCANCODE_W)) - double(keys.contains(SDL_SCANCODE_S));
    double const length = std::hypot(right, up);
    if (!(length > 0))
        return { 0, 0 };
    // Screen right and up back onto the floor.
    return { (right + up) / std::sqrt(2.0) / length, (up - right) / std::sqrt(2.0) / length };
}

void walk_stick_towards(PlayRun& run, double dx, double dy, double speed)
{
    const CharacterPredictor* walker = walking_character(run);
    auto const [right, up] = on_screen(dx, dy);
    double const length = std::hypot(right, up);
    if (!walker || !(speed > 0) || !(length > 0)) {
        tilt_left_stick(0, 0);
        return;
    }
    auto const& bindings = run.play()->character_play.bindings;
    auto const stick = std::ranges::find_if(bindings, [](const engine::ControlBinding& binding) {
        auto const* stick = std::get_if<engine::StickAxisBinding>(&binding);
        return stick && stick->slot == 0;
    });
    if (stick == bindings.end()) {
        tilt_left_stick(0, 0);
        return;
    }
    // The character walks at twice its walking speed times the stick's
    // reading, up to a reading of a half, and the reading is the tilt past
    // the dead zone, as a share of the rest of the way, raised to the
    // exponent.
    auto const& move = std::get<engine::StickAxisBinding>(*stick);
    double const reading = std::min(speed / (2 * double(walker->info.controller.walk_speed)), 0.5);
    double const tilt = move.dead_zone + (1 - move.dead_zone) * std::pow(reading, 1 / move.exponent);
    tilt_left_stick(right / length * tilt, up / length * tilt);
}

namespace {

// How a walk goes round what stands in its way: a walker that has pushed
// against a bench or a box for a second steps to one side for a little
// while, the other side the next time, as a player would.
struct ConcourseWalkDetour {
    double from_x = 0, from_y = 0; // where the walker last made headway
    std::optional<PlayClock::time_point> headway; // none before the walk's first frame
    int frames_without_headway = 0;
    PlayClock::time_point detour_until {};
    double side = 1; // +1 turns left of the way, -1 right
    std::set<SDL_Scancode> keys;
};

constexpr auto concourse_walk_blocked_for = std::chrono::milliseconds(1200);
constexpr auto concourse_walk_detour_for = std::chrono::milliseconds(900);
constexpr double concourse_walk_headway_metres = 0.15;
// A script's keys reach the game two frames after the frame it looked at
// (its step runs before the frame's update, on events polled before it), so
// a walker seen standing still for fewer frames may not have had its keys
// yet. At a frame a second that is longer than the blocked time above.
constexpr int script_key_lag_frames = 2;
// How near the target the walker steps rather than walks: a step is at most
// a second of walking (the on-foot ticks' backlog), about four metres.
constexpr double concourse_walk_step_near_metres = 6;
constexpr std::array<double, 4> step_slants { 0, std::numbers::pi / 4, 0, -std::numbers::pi / 4 };

std::set<SDL_Scancode> concourse_walk_keys(ConcourseWalkDetour& detour, double x, double y, double dx, double dy)
{
    PlayClock::time_point const now = PlayClock::now();
    if (!detour.headway || std::hypot(x - detour.from_x, y - detour.from_y) >= concourse_walk_headway_metres) {
        detour.from_x = x;
        detour.from_y = y;
        detour.headway = now;
        detour.frames_without_headway = 0;
    } else {
        ++detour.frames_without_headway;
    }
    if (now < detour.detour_until)
        return detour.keys;
    if (now - *detour.headway >= concourse_walk_blocked_for && detour.frames_without_headway > script_key_lag_frames) {
        detour.headway = now;
        detour.frames_without_headway = 0;
        detour.detour_until = now + concourse_walk_detour_for;
        detour.keys = movement_keys_towards(-dy * detour.side, dx * detour.side);
        detour.side = -detour.side;
        return detour.keys;
    }
    return movement_keys_towards(dx, dy);
}

// "the walker at (x, y), d m from (tx, ty)", or that none walks.
std::string walker_whereabouts(PlayRun& run, net::Vec3 target)
{
    const CharacterPredictor* walker = walking_character(run);
    if (!walker || !walker->state)
        return "no character walks";
    auto const& at = walker->state->position;
    char text[128];
    std::snprintf(text, sizeof text, "the walker at (%.1f, %.1f), %.1f m from (%.1f, %.1f)", at.x, at.y,
        std::hypot(target.x - at.x, target.y - at.y), target.x, target.y);
    return text;
}

} // namespace

std::string interaction_whereabouts(PlayRun& run, net::Vec3 target)
{
    std::string text = walker_whereabouts(run, target);
    const CharacterPredictor* walker = walking_character(run);
    if (!walker || !walker->state)
        return text;
    auto const prompt = service_in_reach(run);
    auto const& at = walker->state->position;
    bool const loot = find_loot_container_in_reach(run.play()->loot_markers, walker->visit, { at.x, at.y, at.z }).has_value();
    auto const& ground = run.play()->character_play;
    text += std::string(", the prompt for ") + (prompt ? std::string(enum_variant_name(*prompt)) : "nothing")
        + (loot ? ", a loot box in reach" : ", no loot box in reach")
        + (ground.pending_request ? ", a request on its way" : "")
        + (ground.service_panel_open ? ", a service panel open" : "")
        + (ground.notice ? ", the notice \"" + *ground.notice + "\"" : "");
    return text;
}

void walk_until(PlayRun& run, std::string name, net::Vec3 target, std::function<bool()> arrived,
    std::chrono::seconds limit)
{
    auto const detour = std::make_shared<ConcourseWalkDetour>();
    // Frames the walker has been in reach with the keys let go; the walk
    // ends only once the last keys it held have reached the game and it
    // still stands in reach, at rest.
    auto const frames_let_go = std::make_shared<int>(0);
    // Near the target the walker goes in steps, as a player at a frame a
    // second taps the keys and looks: one frame's keys, then hands off until
    // they have reached the game, so each step is chosen from where the last
    // one ended. Held keys would carry it a frame of walking past its aim.
    auto const pulse_frame = std::make_shared<int>(0);
    run.until(std::move(name), [&run, target, arrived = std::move(arrived), detour, frames_let_go, pulse_frame] {
        const CharacterPredictor* walker = walking_character(run);
        if (!walker || !walker->state)
            return false;
        if (arrived()) {
            hold_movement_keys({});
            auto const& v = walker->state->velocity;
            return ++*frames_let_go > script_key_lag_frames && std::hypot(v.x, v.y) < 0.05;
        }
        *frames_let_go = 0;
        auto const& at = walker->state->position;
        double const dx = target.x - at.x, dy = target.y - at.y;
        if (std::hypot(dx, dy) >= concourse_walk_step_near_metres) {
            hold_movement_keys(concourse_walk_keys(*detour, at.x, at.y, dx, dy));
            return false;
        }
        // A step to one side is held for its whole time, as it is far from
        // the target: pulsed, it would cover a third of the ground at a few
        // frames a second and less the faster the frames come, too little to
        // clear a console's corner, and the next one, to the other side,
        // would bring the walker back to where it was blocked.
        if (PlayClock::now() < detour->detour_until) {
            hold_movement_keys(detour->keys);
            return false;
        }
        int const frame = (*pulse_frame)++;
        if (frame % (script_key_lag_frames + 1) != 0) {
            hold_movement_keys({});
            return false;
        }
        // A step can be longer than the spot where the service is the one
        // in reach, and straight steps would then hop across it for ever; a
        // slanting step every other time lands elsewhere, often sliding along
        // the counter into the spot.
        double const slant = step_slants[size_t(frame / (script_key_lag_frames + 1)) % step_slants.size()];
        double const c = std::cos(slant), s = std::sin(slant);
        hold_movement_keys(concourse_walk_keys(*detour, at.x, at.y, c * dx - s * dy, s * dx + c * dy));
        return false;
    }, limit, [&run, target] { return walker_whereabouts(run, target); });
}

void walk_to_service(PlayRun& run, std::string name, net::Vec3 target, net::CharacterService service,
    std::chrono::seconds limit)
{
    walk_until(run, std::move(name), target, [&run, service] { return service_in_reach(run) == service; }, limit);
}

std::optional<std::string> dark_world_picture(const RgbaImage& image)
{
    uint64_t sum = 0, count = 0;
    for (uint32_t y = image.height / 4; y < image.height * 3 / 4; y += 4)
        for (uint32_t x = image.width / 4; x < image.width * 3 / 4; x += 4) {
            size_t const p = (size_t(y) * image.width + x) * 4;
            sum += image.pixels[p] + image.pixels[p + 1] + image.pixels[p + 2];
            count += 3;
        }
    double const brightness = count ? double(sum) / double(count) : 0;
    if (brightness < 25)
        return "shows a dark world (brightness " + std::to_string(brightness) + ")";
    return std::nullopt;
}

} // namespace tervanix::client::test
