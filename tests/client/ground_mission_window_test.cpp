// The station assault in the graphical client, in a real window on an Xvfb
// server of the test's own, against the test universe over QUIC: a pilot
// docks at the station under assault and boards its hangar deck on foot.
// In the first run it draws its rifle with Q, steps out of the boarding zone
// on to the open floor west of the crates, turns to the trooper that closes
// in with the pointer and shoots it down with the left button while the
// trooper shoots back, and sees its body drawn lying on the floor by the end
// of its death clip and after. In the second
// run it walks to the relay console, starts the override with E, is shot down by
// the commander that leaves its bay once the relay falls, and returns to the
// boarding zone with the "Return to Boarding" button once its countdown has
// run. In the third, at the universe's own damage and whatever frame rate
// the software renderer gives, a newcomer wins the whole assault by holding
// the trigger: the trooper, the relay override, then the commander. In the
// fourth, a newcomer wins it from the deck's cover without falling: it shoots
// the trooper from behind the crates on the way, overrides the relay and
// shoots the commander from behind the crates by the console. In the fifth,
// heard through SDL's disk driver with music off, the pilot stands in the
// trooper's fire, stows and draws the rifle, empties it into the deck, pulls
// the trigger on the empty rifle, reloads and shoots the trooper down; every
// cue of the fight is heard. In the sixth, two members of a party, each in a
// window of its own, dock and board one assault: each window draws the other
// pilot where it walked to. The pictures go to
// build/artifacts/ground/window-*.png.

#include "tests/client/play_window_harness.h"

#include "assetfmt/asset_root.h"
#include "client/ground/character_visual_assets.h"
#include "client/ground/ground_combat_hud.h"
#include "client/ground/ground_interactions.h"
#include "client/ground/ground_mission_hud.h"
#include "client/ground/world_entry.h"
#include "client/play/play_audio.h"
#include "client/ui/account_backdrop.h"
#include "engine/assets.h"
#include "engine/audio.h"
#include "engine/draw_list.h"
#include "tests/client/concourse_fixture.h"
#include "tests/client/window_events.h"
#include "tests/support/universe/cooked_worlds.h"

#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ranges>
#include <numbers>
#include <set>
#include <string>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;
using Phase = net::GroundObjectivePhase;

// The relay deck of the test universe (tests/support/universe/cooked_worlds.h).
constexpr net::Vec3 boarding_zone = tervanix::test::relay_deck_boarding_zone;
constexpr net::Vec3 relay_console = tervanix::test::relay_deck_console;

// The relay run boards a few steps from the console, so that its walk there
// is short; the zone where no alien engages the pilot is small enough for
// the commander to engage it at the console.
constexpr net::Vec3 console_boarding_zone { 7, 12, 0 };
// South of the crates by the console, where the commander's fire reaches
// with a metre to spare on either crate pair, and far enough from the
// boarding zone that a slow frame's overshoot cannot carry the pilot back
// into it (where no alien shoots); the walk there from the console heads
// south-west, away from the zone.
constexpr net::Vec3 in_the_open_by_the_relay { 8.5, 9.8, 0 };
// West of the first crate pair and south of the console's: the trooper's
// line to it is open from its post and from wherever it comes forward to.
constexpr net::Vec3 in_the_troopers_fire { 2.8, 12, 0 };

std::optional<tervanix::test::GroundMissionSettings> relay_deck(bool with_trooper)
{
    auto settings = tervanix::test::cooked_relay_deck(assetfmt::default_asset_root(), with_trooper);
    if (!settings)
        return std::nullopt;
    if (!with_trooper) {
        settings->world.spawn = console_boarding_zone;
        auto& encounter = *settings->world.info.encounter;
        encounter.safe_spawn = console_boarding_zone;
        encounter.protected_radius = 1.2f;
    }
    return std::move(*settings);
}

const CharacterPredictor* assault_walker(PlayRun& run) { return walking_character(run); }

const character::CharacterState* assault_pilot(PlayRun& run)
{
    auto const* walker = assault_walker(run);
    return walker && walker->state ? &*walker->state : nullptr;
}

std::optional<Phase> assault_phase(PlayRun& run)
{
    if (!run.play())
        return std::nullopt;
    auto const& status = run.play()->character_play.objective.status;
    return status ? std::optional(status->phase) : std::nullopt;
}

// The first remote actor the client draws that `wanted` picks.
std::optional<character::CharacterState> assault_actor(
    PlayRun& run, const std::function<bool(const character::CharacterState&)>& wanted)
{
    auto const* walker = assault_walker(run);
    if (!walker)
        return std::nullopt;
    for (auto const& [actor, history] : walker->remote_actors)
        if (auto state = sample_actor_history(history, run.play()->character_play.view_clock))
            if (wanted(*state))
                return state;
    return std::nullopt;
}

// The nearest living alien of that kind as the client draws it.
std::optional<character::CharacterState> assault_alien(PlayRun& run)
{
    return assault_actor(run, [](const character::CharacterState& state) {
        return std::holds_alternative<net::ground_actor_kind::GreyAlien>(state.actor_kind);
    });
}

// The dead trooper as the client draws it.
std::optional<character::CharacterState> dead_trooper(PlayRun& run)
{
    return assault_actor(run, [](const character::CharacterState& state) {
        return std::holds_alternative<net::ground_actor_kind::GreyAlien>(state.actor_kind)
            && state.combat.counters[0] == 0;
    });
}

// The living commander as the client draws it.
std::optional<character::CharacterState> assault_commander(PlayRun& run)
{
    return assault_actor(run, [](const character::CharacterState& state) {
        return std::holds_alternative<net::ground_actor_kind::GreyCommander>(state.actor_kind)
            && state.combat.counters[0] > 0;
    });
}

// "at (x, y) with N HP"
std::string standing_of(const character::CharacterState& who)
{
    char text[96];
    std::snprintf(
        text, sizeof text, "at (%.1f, %.1f) with %d HP", who.position.x, who.position.y, int(who.combat.counters[0]));
    return text;
}

// "the pilot at (x, y) with N HP, the alien at (x, y) with M HP", for a fight
// that did not go as the run expected.
std::string assault_whereabouts(PlayRun& run, const std::optional<character::CharacterState>& alien)
{
    auto const* pilot = assault_pilot(run);
    return "the pilot " + (pilot ? standing_of(*pilot) : std::string("unknown")) + ", the alien "
        + (alien ? standing_of(*alien) : std::string("out of sight"));
}

engine::Camera assault_camera(PlayRun& run)
{
    return engine::default_camera_looking_at(run.play()->character_play.camera.view);
}

glm::ivec2 assault_window_size()
{
    int w = 0, h = 0;
    SDL_GetWindowSize(game_window(), &w, &h);
    return { w, h };
}

// How high the pelvis of the alien body drawn where `alien` stands is above
// the point the body rests on, metres, as the frame's draw list carries it:
// its skinning palette taken back through the skeleton's bind, then its model
// matrix. None while no alien body is drawn there.
std::optional<float> drawn_pelvis_height(
    PlayRun& run, const engine::DrawList& draw, const character::CharacterState& alien)
{
    auto const& visuals = run.play()->character_play.combat_visuals;
    const SkeletonData* skeleton = run.assets ? loaded_skeleton(*run.assets, visuals.alien_skeleton) : nullptr;
    if (!skeleton)
        return std::nullopt;
    auto const pelvis = std::ranges::find(skeleton->bones, "pelvis", &SkeletonBone::name);
    if (pelvis == skeleton->bones.end())
        return std::nullopt;
    size_t const bone = size_t(pelvis - skeleton->bones.begin());
    glm::dvec3 const eye = assault_camera(run).eye;
    for (auto const& instance : draw.skinned) {
        glm::vec3 const at(instance.model[3]);
        if (std::ranges::count(visuals.alien_meshes, instance.handle) == 0 || instance.palette.size() <= bone
            || std::hypot(at.x - (alien.position.x - eye.x), at.y - (alien.position.y - eye.y)) > 0.05)
            continue;
        glm::vec4 const joint = instance.model * instance.palette[bone]
            * glm::inverse(glm::make_mat4(pelvis->inverse_bind.data())) * glm::vec4(0, 0, 0, 1);
        return joint.z - at.z;
    }
    return std::nullopt;
}

// The longer of the alien death clips, seconds; 0 while neither has loaded.
double alien_death_clip_seconds(PlayRun& run)
{
    auto const& visuals = run.play()->character_play.combat_visuals;
    double longest = 0;
    if (run.assets)
        for (const AnimationData* clip : loaded_clip_pair(*run.assets, visuals.alien_death_clips))
            if (clip)
                longest = std::max(longest, double(clip->duration));
    return longest;
}

// Watches the killed trooper's drawn body, its pelvis, until a frame past the
// end of its death clip (counted from the universe's time of death, the
// trooper's damage tick) draws it lying. The clip's first moments still show
// it on its feet as the fall begins; a body not down by the clip's end, or
// up again once down, ends the run.
struct FallWatch {
    bool down = false;
    bool reported = false;

    bool lies_in_frame(PlayRun& run, const engine::DrawList& draw)
    {
        constexpr float lying_pelvis_height = 0.35f; // metres; standing it is near 0.8
        auto const trooper = dead_trooper(run);
        if (reported || !trooper)
            return false;
        auto const pelvis = drawn_pelvis_height(run, draw, *trooper);
        double const dead_for = (run.play()->character_play.view_clock - double(trooper->combat.damage_tick))
            * character::CHARACTER_TICK_SECONDS;
        double const clip = alien_death_clip_seconds(run);
        bool const lying = pelvis && *pelvis < lying_pelvis_height;
        if (lying || (!down && dead_for < clip)) {
            down = down || lying;
            return lying && dead_for >= clip;
        }
        reported = true;
        run.failures.push_back(std::string(down ? "once fallen, the killed trooper stays lying"
                                                : "the killed trooper lies on the floor by the end of its death clip")
            + " (" + (pelvis ? "its pelvis " + std::to_string(*pelvis) + " m up" : std::string("not drawn")) + ", "
            + std::to_string(dead_for) + " s after its death, the clip " + std::to_string(clip) + " s long)");
        run.steps.clear();
        return false;
    }
};

bool assault_weapon_drawn(PlayRun& run)
{
    auto const* pilot = assault_pilot(run);
    return pilot && character::weapon_is_held(*pilot);
}

// The hit markers the pilot's shots put on screen this frame, newest first.
std::vector<HitMarker> assault_hit_markers(PlayRun& run)
{
    auto const* walker = assault_walker(run);
    if (!walker)
        return {};
    glm::ivec2 const size = assault_window_size();
    return hit_markers(run.play()->character_play.combat_visuals, assault_camera(run), uint32_t(size.x),
        uint32_t(size.y), walker->controlled_net_id.value);
}

bool hit_markers_show(PlayRun& run) { return !assault_hit_markers(run).empty(); }

// How long the longest tracer of the shots on record shows, seconds.
double longest_tracer_on_record(PlayRun& run)
{
    double longest = 0;
    for (auto const& record : run.play()->character_play.combat_visuals.shots) {
        auto const &from = record.event.origin, &to = record.event.end;
        longest = std::max(longest, tracer_duration(std::hypot(to.x - from.x, to.y - from.y, to.z - from.z)));
    }
    return longest;
}

// A frame of the firefight while it is alive: a hit marker on the trooper
// that has barely begun to fade and a tracer in flight.
// A tracer shows for 0.025 s plus its flight at 800 m/s, 0.12 s at most, and
// a shot ages by the whole frame before it is first drawn. A frame slower
// than the longest tracer on record cannot show one: at the trooper's few
// metres that is any frame slower than about 30 a second.
bool firefight_in_frame(PlayRun& run, const engine::DrawList& draw, double frame_seconds)
{
    auto const markers = assault_hit_markers(run);
    bool const tracer = std::ranges::any_of(draw.beams, [](const engine::BeamInstance& beam) { return beam.width < 0.02f; });
    return (tracer || frame_seconds >= longest_tracer_on_record(run)) && !markers.empty()
        && !markers.front().killed && markers.front().fade > 0.6f;
}

// A frame that shows the killing shot's marker. At a frame or less a second
// the kill may land while the firefight's picture is read back, so the first
// frame this looks at may already show its marker fading.
bool kill_marker_in_frame(PlayRun& run)
{
    return std::ranges::any_of(
        assault_hit_markers(run), [](const HitMarker& marker) { return marker.killed && marker.fade > 0; });
}

// Holds the keys that lead towards `target` until the pilot stands within
// `reach` metres of it (3D, from the feet). Near it the pilot walks rather
// than jogs, on the gamepad's stick, as a player at a frame or two a second
// slows down to land on a spot: the keys jog, two metres a frame at that
// pace, and no press is shorter than a frame.
void assault_walk_to(PlayRun& run, std::string name, net::Vec3 target, double reach)
{
    struct Walk {
        std::optional<PlayClock::time_point> last;
        bool let_go = false;
        // The velocity across the floor the keys or the stick ask for since
        // the last frame: the client acts on them a frame after they change,
        // so they carry the pilot through the frame under way whatever it
        // does next.
        double asked_x = 0, asked_y = 0;
    };
    run.until(std::move(name), [&run, target, reach, walk = Walk {}]() mutable {
        auto const now = PlayClock::now();
        std::optional<double> const frame = walk.last
            ? std::optional(std::chrono::duration<double>(now - *walk.last).count())
            : std::nullopt;
        walk.last = now;
        auto const* pilot = assault_pilot(run);
        if (!pilot)
            return false;
        auto const stand = [&] {
            hold_movement_keys({});
            walk_stick_towards(run, 0, 0, 0);
            walk.asked_x = walk.asked_y = 0;
        };
        double const dx = target.x - pilot->position.x;
        double const dy = target.y - pilot->position.y;
        double const dz = target.z - pilot->position.z;
        // In reach the keys and the stick go, and the pilot has arrived once
        // they went at an earlier frame: then it only slows to a halt, ten
        // centimetres at most at the stick's pace.
        if (std::hypot(dx, dy, dz) <= reach) {
            bool const arrived = walk.let_go;
            stand();
            walk.let_go = true;
            return arrived;
        }
        walk.let_go = false;
        // The first frame only sets the pace the rest are measured by.
        if (!frame)
            return false;
        // Where the frame under way leaves the pilot, measured as the reach
        // is, height included: a target above the floor (a console) is
        // farther than its footprint, and a pilot at rest between the two
        // would let the keys go for good.
        double const coast_x = dx - walk.asked_x * *frame;
        double const coast_y = dy - walk.asked_y * *frame;
        if (std::hypot(coast_x, coast_y, dz) <= reach) {
            stand();
            walk.let_go = true;
            return false;
        }
        // Farther than a frame's jog, the keys; within it, the stick, a
        // frame's walk covering half the way left at most.
        auto const& controller = assault_walker(run)->info.controller;
        double const left = std::hypot(coast_x, coast_y);
        if (left > double(controller.jog_speed) * *frame) {
            walk_stick_towards(run, 0, 0, 0);
            auto const keys = movement_keys_towards(dx, dy);
            hold_movement_keys(keys);
            auto const [x, y] = movement_keys_heading(keys);
            walk.asked_x = x * double(controller.jog_speed);
            walk.asked_y = y * double(controller.jog_speed);
            return false;
        }
        double const speed = std::min(left / 2 / std::max(*frame, character::CHARACTER_TICK_SECONDS),
            double(controller.walk_speed));
        hold_movement_keys({});
        walk_stick_towards(run, coast_x, coast_y, speed);
        walk.asked_x = coast_x / left * speed;
        walk.asked_y = coast_y / left * speed;
        return false;
    }, 60s, [&run] { return assault_whereabouts(run, std::nullopt); });
}

// Walks towards `towards` until the pilot stands a metre or more clear of
// the boarding zone, where its rifle cannot fire. The keys go once it is that
// far out, heading away from the zone: at a loaded renderer's frame a second
// the pilot may be carried on by metres, but only farther out, where a walk
// to a point could overshoot it and come back into the zone.
void step_out_of_the_boarding_zone(PlayRun& run, net::Vec3 towards)
{
    run.until("step out of the boarding zone", [&run, towards] {
        auto const* walker = assault_walker(run);
        auto const* pilot = assault_pilot(run);
        if (!pilot || !walker->info.encounter)
            return false;
        auto const& encounter = *walker->info.encounter;
        double const from_zone = std::hypot(pilot->position.x - encounter.safe_spawn.x,
            pilot->position.y - encounter.safe_spawn.y, pilot->position.z - encounter.safe_spawn.z);
        if (from_zone >= double(encounter.protected_radius) + 1) {
            hold_movement_keys({});
            return std::hypot(pilot->velocity.x, pilot->velocity.y) < 0.05;
        }
        hold_movement_keys(movement_keys_towards(towards.x - pilot->position.x, towards.y - pilot->position.y));
        return false;
    }, 60s);
}

// Out of the boarding zone and on to the open floor west of the first
// crates, until the pilot stands there. The trooper comes forward from its
// post straight at the pilot: at a pilot east of the first crates, where a
// frame or two a second carries the pilot metres past any spot it makes
// for, its way runs into the first of the console's crates and it stays
// pressed against their far side, where its fire down over them reaches the
// pilot and the pilot's fire at its chest strikes them. Coming at a pilot
// west of the first crates, its way and its line of fire clear every crate.
void step_into_the_troopers_fire(PlayRun& run)
{
    step_out_of_the_boarding_zone(run, in_the_troopers_fire);
    assault_walk_to(run, "into the trooper's fire", in_the_troopers_fire, 0.8);
}

// Points at an alien's chest so that the pilot turns to it; false while it
// cannot be seen.
bool aim_at_alien(PlayRun& run, const std::optional<character::CharacterState>& alien)
{
    if (!alien)
        return false;
    glm::ivec2 const size = assault_window_size();
    glm::dvec3 const chest { alien->position.x, alien->position.y, alien->position.z + 1.2 };
    auto const at = project_to_screen(assault_camera(run), chest, uint32_t(size.x), uint32_t(size.y));
    if (!at)
        return false;
    push_pointer(at->x, at->y);
    return true;
}

bool aim_at_trooper(PlayRun& run) { return aim_at_alien(run, assault_alien(run)); }

// The trigger held on an alien the way a player holds it, with a reload (R)
// whenever the magazine runs dry; the pressed keys alternate frame by frame.
struct HeldFire {
    bool reload_down = false;
    bool reload_asked = false; // once for each empty magazine
    uint64_t frames = 0;
    PlayClock::time_point first = PlayClock::now();

    void hold_on(PlayRun& run, const std::optional<character::CharacterState>& alien)
    {
        if (frames++ == 0)
            first = PlayClock::now();
        auto const* pilot = assault_pilot(run);
        bool const empty = pilot && pilot->combat.counters[1] == 0;
        if (reload_down) {
            push_key(SDL_SCANCODE_R, false);
            reload_down = false;
        } else if (empty && !reload_asked) {
            push_button(false);
            push_key(SDL_SCANCODE_R, true);
            reload_down = reload_asked = true;
            return;
        }
        if (!empty)
            reload_asked = false;
        bool const aimed = !empty && aim_at_alien(run, alien);
        if (aimed)
            push_button(true);
    }

    double seconds() const { return std::chrono::duration<double>(PlayClock::now() - first).count(); }

    double frames_per_second() const { return seconds() > 0 ? double(frames) / seconds() : 0; }

    // How the fight stands, for a run that loses it.
    std::string standing(PlayRun& run, const std::optional<character::CharacterState>& alien) const
    {
        auto const* pilot = assault_pilot(run);
        std::string const own = pilot ? std::to_string(pilot->combat.counters[0]) + " HP with "
                + std::to_string(pilot->combat.counters[1]) + " rounds loaded"
                                      : "no state";
        std::string const other = alien ? std::to_string(alien->combat.counters[0]) + " HP" : "out of sight";
        return "the pilot at " + own + ", the alien at " + other + ", after " + std::to_string(int(seconds()))
            + " s at " + std::to_string(frames_per_second()) + " frames a second; " + assault_whereabouts(run, alien);
    }

    // Ends the run when the pilot is down or the fight has gone on for
    // `limit` seconds since the first shot, saying how it stands; true when
    // it did.
    bool lost(PlayRun& run, const std::optional<character::CharacterState>& alien, std::string fight, double limit)
    {
        auto const* pilot = assault_pilot(run);
        bool const fallen = pilot && pilot->combat.counters[0] == 0;
        if (!fallen && seconds() < limit)
            return false;
        run.failures.push_back((fallen ? "the newcomer stands through " + fight + "'s fire"
                                       : "held fire brings " + fight + " down within " + std::to_string(int(limit)) + " s")
            + " (" + standing(run, alien) + ")");
        run.steps.clear();
        return true;
    }
};

// Holds fire on the trooper until a frame shows the killing shot's marker.
// A watch that outlasts `limit` seconds ends the run, saying whether the
// universe counted the kill and how the fight stands.
struct KillWatch {
    std::string pilot_name;
    std::shared_ptr<HeldFire> fire;
    std::chrono::seconds limit = 58s;
    std::optional<PlayClock::time_point> began;
    bool reported = false;

    bool shows_the_kill(PlayRun& run)
    {
        if (!began)
            began = PlayClock::now();
        if (kill_marker_in_frame(run))
            return true;
        auto const trooper = assault_alien(run);
        if (PlayClock::now() - *began < limit || reported) {
            fire->hold_on(run, trooper);
            return false;
        }
        reported = true;
        auto const pilot = run.server->pilot(pilot_name);
        bool const counted = pilot && pilot->aliens_down >= 1;
        run.failures.push_back("a frame shows the kill's marker within " + std::to_string(limit.count()) + " s ("
            + (counted ? "the universe counted the kill, " : "the universe counted no kill, ")
            + fire->standing(run, trooper) + ")");
        run.steps.clear();
        return false;
    }
};

// Docks, boards the assault and waits until its deck is drawn.
void board_the_deck(PlayRun& run)
{
    run.act("dock", [&run] { send_dock(*run.shell().net); });
    run.until("boarded the assault on docking", [&run] { return assault_pilot(run) && assault_phase(run); });
    run.until("the deck's scene has loaded", [&run] {
        auto const* walker = assault_walker(run);
        auto const& hash = run.play()->character_play.services.scene_content_hash;
        return walker && hash && hash(walker->scene).has_value();
    });
    run.act("move the pointer off the interface", [] { push_pointer(1100, 400); });
    run.frames(5);
}

void board_the_assault(PlayRun& run, std::string account, std::string pilot)
{
    run.sign_in_and_enter(std::move(account), std::move(pilot));
    board_the_deck(run);
}

void fight_a_trooper(PlayRun& run)
{
    board_the_assault(run, "Deck_Gunner", "Gunner_4");
    run.picture("assault-deck");

    run.until("the pilot boards with the rifle in hand", [&run] { return assault_weapon_drawn(run); }, 10s);
    step_into_the_troopers_fire(run);
    run.until("the trooper is in sight", [&run] { return aim_at_trooper(run); }, 10s);
    run.act("pull the trigger", [] { push_button(true); });
    // The rifle fires at its pace in every tick a frame carries, so at a
    // loaded renderer's frame or two a second the trooper falls two or three
    // frames after the first hit: the firefight is pictured in the first
    // frame that shows a hit on it while it still stands. The trigger stays
    // pulled, with a reload whenever the magazine runs dry, while the
    // pictures wait for their frame.
    auto const fire = std::make_shared<HeldFire>();
    run.picture_when("firefight", [&run, fire, previous = -1.0f](const engine::DrawList& draw) mutable {
        fire->hold_on(run, assault_alien(run));
        double const frame_seconds = previous < 0 ? 1.0 : double(draw.time - previous);
        previous = draw.time;
        return firefight_in_frame(run, draw, frame_seconds);
    }, 60s);
    run.picture_when("trooper-killed", [&run, watch = KillWatch { "Gunner_4", fire }](const engine::DrawList&) mutable {
        return watch.shows_the_kill(run);
    }, 60s);
    run.picture_when("trooper-fallen", [&run, watch = FallWatch {}](const engine::DrawList& draw) mutable {
        return watch.lies_in_frame(run, draw);
    }, 20s);
    run.until("the trooper falls", [&run] {
        auto const pilot = run.server->pilot("Gunner_4");
        return pilot && pilot->aliens_down >= 1;
    }, 60s);
    run.act("release the trigger", [] { push_button(false); });
    run.until("the guards are down", [&run] {
        auto const& status = run.play()->character_play.objective.status;
        return status && status->guards_remaining == 0;
    }, 10s);
    run.pause(1500ms);
    run.picture("trooper-down");
}

// The "Return to Boarding" button: the last line of the combat panel.
std::optional<glm::vec2> return_button(PlayRun& run)
{
    if (!run.ui)
        return std::nullopt;
    ImGui::SetCurrentContext(run.ui);
    ImGuiWindow* window = ImGui::FindWindowByName("ground_combat_hud");
    if (!window || !(window->Active || window->WasActive))
        return std::nullopt;
    return glm::vec2 { window->Pos.x + 40, window->Pos.y + window->Size.y - 20 };
}

void override_the_relay(PlayRun& run)
{
    board_the_assault(run, "Deck_Runner", "Runner_8");
    assault_walk_to(run, "walk to the relay console", relay_console, 2.0);
    run.until("at rest by the console", [&run] {
        auto const* pilot = assault_pilot(run);
        return pilot && std::hypot(pilot->velocity.x, pilot->velocity.y) < 0.05;
    }, 10s);
    run.picture_once_loaded("relay-reach");
    // The override is pictured in the first frame that shows it running: on a
    // loaded machine a few slow frames may outlast the whole channel.
    run.act("E down", [] { push_key(SDL_SCANCODE_E, true); });
    run.picture_when("relay-override", [&run](const engine::DrawList&) {
        auto const& status = run.play()->character_play.objective.status;
        return status && status->activator.has_value();
    }, 10s);
    run.act("E up", [] { push_key(SDL_SCANCODE_E, false); });
    run.until("the relay falls and the commander comes", [&run] { return assault_phase(run) == Phase::CommanderActive; }, 10s);
    // Out of the cover by the console, into the commander's line of fire.
    assault_walk_to(run, "step into the open", in_the_open_by_the_relay, 0.8);
    run.until("the commander shoots the pilot down", [&run] {
        auto const* pilot = assault_pilot(run);
        return pilot && pilot->combat.counters[0] == 0;
    }, 20s, [&run] { return assault_whereabouts(run, assault_commander(run)); });
    // The fallen pilot, once its fall has played, while the countdown runs.
    run.until("two seconds of the countdown have run", [&run] {
        auto const* pilot = assault_pilot(run);
        return pilot && return_countdown_seconds(*pilot) <= 3;
    }, 10s);
    run.picture_once_loaded("defeated");
    run.until("the countdown has run", [&run] {
        auto const* pilot = assault_pilot(run);
        return pilot && return_countdown_seconds(*pilot) == 0 && return_button(run);
    }, 10s);
    run.act("point at Return to Boarding", [&run] {
        auto const at = *return_button(run);
        push_pointer(at.x, at.y);
    });
    run.frames(3);
    run.act("press", [] { push_button(true); });
    run.frames(3);
    run.act("release", [] { push_button(false); });
    run.until("back in the boarding zone", [&run] {
        auto const* pilot = assault_pilot(run);
        return pilot && pilot->combat.counters[0] == 100
            && std::hypot(pilot->position.x - console_boarding_zone.x, pilot->position.y - console_boarding_zone.y) < 1;
    }, 10s);
    run.act("move the pointer off the interface", [] { push_pointer(1100, 400); });
    run.picture_once_loaded("returned", 5);
}

// Walks to Dock Control by the hangar door as a player does, until its E
// prompt shows, and leaves the deck with E.
void extract_through_the_dock_control(PlayRun& run)
{
    walk_to_service(run, "walk to Dock Control", tervanix::test::relay_deck_dock_control,
        net::CharacterService::DockControl, room_walk_limit);
    run.act("move the pointer off the interface", [] { push_pointer(1100, 400); });
    run.picture_once_loaded("assault-extract-prompt");
    run.act("Dock Control's prompt", [&run] {
        auto const prompt = interaction_prompt(run.play()->character_play);
        if (!prompt || prompt->service != net::CharacterService::DockControl)
            run.failures.push_back("in reach of Dock Control the location card offers its E prompt");
    });
    tap_key(run, "E", SDL_SCANCODE_E);
    run.until("E at Dock Control leaves the deck for the docked view",
        [&run] { return !walking_character(run) && run.play()->game.docked; }, 20s);
}

// Open floor west of the console's crates, between them and the commander's
// bay, where neither side's fire crosses a crate.
constexpr net::Vec3 commander_meeting_place { 6.5, 12.6, 0 };

void win_the_assault(PlayRun& run)
{
    board_the_assault(run, "Deck_Newcomer", "Newcomer_3");
    run.until("the pilot boards with the rifle in hand", [&run] { return assault_weapon_drawn(run); }, 10s);
    // Where the trooper coming down from its post meets the newcomer's fire
    // with no crate on the line between.
    step_into_the_troopers_fire(run);
    // The left button alone, as the README tells a newcomer: held fire aims too.
    auto const fire = std::make_shared<HeldFire>();
    run.picture_when("assault-left-button", [&run, fire](const engine::DrawList&) {
        auto const trooper = assault_alien(run);
        fire->hold_on(run, trooper);
        auto const pilot = run.server->pilot("Newcomer_3");
        return (pilot && pilot->aliens_down >= 1) || fire->lost(run, trooper, "the trooper", 58);
    }, 60s);
    run.act("release the trigger", [fire] {
        push_button(false);
        std::printf("trooper down at %.1f frames a second\n", fire->frames_per_second());
    });
    run.until("the guards are down", [&run] {
        auto const& status = run.play()->character_play.objective.status;
        return status && status->guards_remaining == 0;
    }, 10s);
    assault_walk_to(run, "walk to the relay console", relay_console, 2.0);
    run.act("E down", [] { push_key(SDL_SCANCODE_E, true); });
    run.until("the override runs", [&run] {
        auto const& status = run.play()->character_play.objective.status;
        return (status && status->activator.has_value()) || assault_phase(run) == Phase::CommanderActive;
    }, 10s);
    run.act("E up", [] { push_key(SDL_SCANCODE_E, false); });
    run.until("the relay falls and the commander comes", [&run] { return assault_phase(run) == Phase::CommanderActive; }, 20s);
    // Behind the console's crates the commander, close behind them, fires
    // over them while they stop the pilot's fire at its chest: the newcomer
    // meets it in the open west of them.
    assault_walk_to(run, "step out past the console's crates", commander_meeting_place, 1.0);
    auto const commander_fire = std::make_shared<HeldFire>();
    run.picture_when("assault-commander", [&run, commander_fire](const engine::DrawList&) {
        commander_fire->hold_on(run, assault_commander(run));
        return hit_markers_show(run);
    }, 30s);
    run.until("held fire brings the commander down", [&run, commander_fire] {
        auto const commander = assault_commander(run);
        commander_fire->hold_on(run, commander);
        // From the first shot at it, the picture's wait included.
        return assault_phase(run) == Phase::Cleared || commander_fire->lost(run, commander, "the commander", 118);
    }, 120s);
    run.act("release the trigger", [&run, commander_fire] {
        push_button(false);
        auto const* pilot = assault_pilot(run);
        std::printf("commander down at %.1f frames a second, the pilot at %d HP\n", commander_fire->frames_per_second(),
            pilot ? int(pilot->combat.counters[0]) : -1);
    });
    run.pause(1500ms);
    run.picture_once_loaded("assault-won");
    extract_through_the_dock_control(run);
}

constexpr auto const& console_cover_crates = tervanix::test::relay_deck_console_crates;
constexpr double crate_half = 0.75;

// The won assault from cover, with the crates by the console, and where the
// crates' middles fall on it; filled by the run, looked at by the picture
// check of the same view without them.
std::optional<RgbaImage> g_won_from_cover;
std::vector<glm::vec2> g_console_crates_on_screen;

// While `hidden`, every frame is drawn without the crates by the console.
void hide_console_cover(PlayRun& run, bool hidden)
{
    if (!hidden) {
        run.alter_frame = nullptr;
        return;
    }
    run.alter_frame = [&run](engine::DrawList& draw) {
        glm::dvec3 const eye = assault_camera(run).eye;
        std::erase_if(draw.rigid, [&](const engine::RigidInstance& r) {
            glm::dvec3 const at = glm::dvec3(glm::vec3(r.model[3])) + eye;
            return std::ranges::any_of(console_cover_crates, [&](const net::Vec3& crate) {
                return std::abs(at.x - crate.x) <= crate_half && std::abs(at.y - crate.y) <= crate_half
                    && std::abs(at.z - crate.z) <= crate_half;
            });
        });
    };
}

void note_console_crates_on_screen(PlayRun& run)
{
    glm::ivec2 const size = assault_window_size();
    g_console_crates_on_screen.clear();
    for (net::Vec3 const& crate : console_cover_crates)
        if (auto const at = project_to_screen(
                assault_camera(run), { crate.x, crate.y, crate.z }, uint32_t(size.x), uint32_t(size.y)))
            g_console_crates_on_screen.push_back(*at);
}

// How much the pictures differ round `at`: the mean of the absolute
// differences of the colour channels over a square 41 pixels wide.
double difference_round(const RgbaImage& a, const RgbaImage& b, glm::vec2 at)
{
    double sum = 0;
    size_t count = 0;
    for (int dy = -20; dy <= 20; ++dy)
        for (int dx = -20; dx <= 20; ++dx) {
            int const x = int(at.x) + dx, y = int(at.y) + dy;
            if (x < 0 || y < 0 || x >= int(a.width) || y >= int(a.height))
                continue;
            size_t const i = (size_t(y) * a.width + size_t(x)) * 4;
            for (size_t c = 0; c < 3; ++c)
                sum += std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c]));
            count += 3;
        }
    return count ? sum / double(count) : 0;
}

// The won assault shows the crates the pilot took cover behind: where each
// stands, the picture differs from the same view drawn without them.
std::optional<std::string> cover_picture_fault(const RgbaImage& image)
{
    if (auto const dark = dark_world_picture(image))
        return dark;
    if (play_run().picture_in_hand == "window-assault-won-from-cover") {
        g_won_from_cover = image;
        return std::nullopt;
    }
    if (play_run().picture_in_hand != "window-assault-won-cover-hidden")
        return std::nullopt;
    if (!g_won_from_cover || g_console_crates_on_screen.size() != std::size(console_cover_crates))
        return std::string("the crates by the console lie off the won assault's picture");
    for (glm::vec2 const at : g_console_crates_on_screen) {
        double const difference = difference_round(*g_won_from_cover, image, at);
        std::printf("crate at (%.0f, %.0f): the view without it differs by %.1f\n", at.x, at.y, difference);
        if (difference < 12)
            return "the crate at (" + std::to_string(int(at.x)) + ", " + std::to_string(int(at.y))
                + ") is not drawn in the won assault's picture (it differs by "
                + std::to_string(difference) + " from the view without it)";
    }
    return std::nullopt;
}

// Ends the run in the first frame that finds the pilot at 0 HP, in its own
// state or in the universe's (at a frame or two a second the client may
// draw no frame of the fall before the pilot is back, whole, in the boarding
// zone); notes the lowest health it saw.
void watch_the_pilot_stand(PlayRun& run, std::shared_ptr<int> lowest, std::string name)
{
    run.alter_frame = [&run, lowest, name](engine::DrawList&) {
        auto const* pilot = assault_pilot(run);
        if (!pilot || *lowest == 0)
            return;
        *lowest = std::min(*lowest, int(pilot->combat.counters[0]));
        if (auto const fighting = run.server->pilot(name); fighting && fighting->ground_objective)
            *lowest = std::min(*lowest, int(fighting->ground_health));
        if (*lowest > 0)
            return;
        // The step it fell in tells a fall on a walk a starved frame rate
        // carried out of cover from one under fire at the cover.
        std::string const step = run.steps.empty() ? std::string("no step") : run.steps.front().first;
        run.failures.push_back("the pilot in cover never falls (its own state shows 0 HP at \"" + step + "\""
            + run.step_pace() + "; " + assault_whereabouts(run, assault_alien(run)) + ")");
        run.steps.clear();
    };
}

// Holds fire on an alien until `down` holds; ends the run after `limit`
// seconds of it, saying how the fight stands.
void hold_fire_until(PlayRun& run, std::string name, std::function<std::optional<character::CharacterState>()> alien,
    std::function<bool()> down, double limit)
{
    auto const fire = std::make_shared<HeldFire>();
    run.until("hold fire on " + name + " from cover", [&run, fire, alien, down, name, limit] {
        auto const target = alien();
        fire->hold_on(run, target);
        return down() || fire->lost(run, target, name, limit);
    }, std::chrono::seconds(int(limit) + 2));
    run.act("release the trigger", [] { push_button(false); });
}

// Notes the pilot's health as it settles behind cover, and after `fight`
// checks that the crates stopped the alien's fire: crates that stopped
// nothing would let the pilot win all the same, at a lower health. One shot
// may get through: at a frame or two a second the pilot's walk may leave it
// a little off its spot for a moment.
struct UnhurtInCover {
    std::shared_ptr<int> health = std::make_shared<int>(-1);

    void note(PlayRun& run) const
    {
        run.act("note the pilot's health in cover", [&run, health = health] {
            auto const* pilot = assault_pilot(run);
            *health = pilot ? int(pilot->combat.counters[0]) : -1;
        });
    }

    void check(PlayRun& run, std::string fight, int one_shot) const
    {
        run.act("the crates stopped the fire", [&run, health = health, fight, one_shot] {
            auto const* pilot = assault_pilot(run);
            int const now = pilot ? int(pilot->combat.counters[0]) : -1;
            if (*health < 0 || now < 0 || *health - now > one_shot)
                run.failures.push_back("the crates stop " + fight + "'s fire: the pilot behind them went from "
                    + std::to_string(*health) + " to " + std::to_string(now) + " HP");
        });
    }
};

void win_from_cover(PlayRun& run)
{
    auto const lowest = std::make_shared<int>(100);
    board_the_assault(run, "Deck_Sheltered", "Sheltered_5");
    run.until("the pilot boards with the rifle in hand", [&run] { return assault_weapon_drawn(run); }, 10s);
    run.act("watch the pilot's health", [&run, lowest] { watch_the_pilot_stand(run, lowest, "Sheltered_5"); });
    // Straight there, and up against the crates: the trooper engages the
    // pilot once it leaves the boarding zone and closes in to its distance
    // from wherever the pilot then is, so at a frame or two a second it
    // stands a metre or so behind the crates. Only close against them does
    // the pilot's fire still clear them while the trooper's does not.
    auto const cover = tervanix::test::relay_deck_cover_on_the_way;
    assault_walk_to(run, "into cover on the way", { cover.x, cover.y + 1, cover.z }, 0.4);
    UnhurtInCover const on_the_way;
    on_the_way.note(run);
    hold_fire_until(run, "the trooper", [&run] { return assault_alien(run); }, [&run] {
        auto const pilot = run.server->pilot("Sheltered_5");
        return pilot && pilot->aliens_down >= 1;
    }, 58);
    on_the_way.check(run, "the trooper", tervanix::test::GroundMissionSettings {}.trooper_damage);
    run.until("the guards are down", [&run] {
        auto const& status = run.play()->character_play.objective.status;
        return status && status->guards_remaining == 0;
    }, 10s);
    assault_walk_to(run, "east along the crates", tervanix::test::relay_deck_past_the_cover, 0.8);
    // Up against the corner of the crates between the console and the
    // commander's bay, for the same reason: from where the cover place is
    // taken to be, the pilot's fire only just clears them.
    auto const relay_cover = tervanix::test::relay_deck_cover_at_the_relay;
    assault_walk_to(run, "into cover by the console", { relay_cover.x - 0.6, relay_cover.y + 0.6, relay_cover.z }, 0.4);
    // Pressed again while the override has not started: at a frame or two a
    // second the pilot may still be settling when the first press lands.
    press_e_until(run, "the override runs", [&run] {
        auto const& status = run.play()->character_play.objective.status;
        return (status && status->activator.has_value()) || assault_phase(run) == Phase::CommanderActive;
    }, 20s, [&run] { return assault_whereabouts(run, std::nullopt); });
    run.until("the relay falls and the commander comes", [&run] { return assault_phase(run) == Phase::CommanderActive; }, 20s);
    UnhurtInCover const at_the_console;
    at_the_console.note(run);
    hold_fire_until(run, "the commander", [&run] { return assault_commander(run); },
        [&run] { return assault_phase(run) == Phase::Cleared; }, 118);
    at_the_console.check(run, "the commander", tervanix::test::relay_deck_commander_damage);
    run.act("the pilot stood throughout", [&run, lowest] {
        run.alter_frame = nullptr;
        std::printf("won from cover, the pilot at %d HP at the lowest\n", *lowest);
        if (*lowest <= 0)
            run.failures.push_back("the pilot stands throughout the assault");
    });
    run.act("move the pointer off the interface", [] { push_pointer(1100, 400); });
    run.pause(1500ms);
    run.act("note where the crates are", [&run] { note_console_crates_on_screen(run); });
    run.picture_once_loaded("assault-won-from-cover");
    run.act("hide the crates by the console", [&run] { hide_console_cover(run, true); });
    run.picture_once_loaded("assault-won-cover-hidden");
    run.act("show them again", [&run] { hide_console_cover(run, false); });
}

// ---- The fight as the pilot hears it ----
//
// The client's mixed output goes to a file through SDL's disk driver: 48 kHz
// stereo 32-bit floats from the moment the output opened, written at the
// output's own pace. Where the output stands is the file's length, read as
// each shot reaches the client (just before the frame's ground audio plays
// it) and as each frame begins (just before the voices the last frame queued
// play).

constexpr double capture_rate = 48000;
constexpr uint64_t capture_frame_bytes = 2 * sizeof(float);
constexpr uint64_t window_bytes = uint64_t(capture_rate / 10) * capture_frame_bytes; // 100 ms
// The cues a fight at the deck makes the pilot hear.
constexpr GroundAudioCue fight_cues[] = { GroundAudioCue::PlayerFire, GroundAudioCue::AlienFire,
    GroundAudioCue::ImpactWorld, GroundAudioCue::ImpactBody, GroundAudioCue::Equip, GroundAudioCue::Stow,
    GroundAudioCue::ReloadIn, GroundAudioCue::DryFire, GroundAudioCue::AlienPain, GroundAudioCue::AlienDeath };

std::filesystem::path fight_capture() { return std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "audio" / "ground-combat.raw"; }

struct HeardSound {
    std::string what;
    double seconds = 0; // since the listening began
    uint64_t at = 0;    // where the output stood when it was due
    // Where it stood as the next frame began: a shot that reached the client
    // ahead of the server's clock sounds in the frame that brings the clock
    // to it.
    std::optional<uint64_t> next_frame_at;
};

// What the fight sent to the output and where in it, for the figures.
struct FightEar {
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    uint64_t frame_at = 0; // where the output stood as the last frame began
    std::vector<HeardSound> shots;   // the pilot's, the aliens' and those that hit someone, as they arrived
    int aliens_hits = 0;    // alien shots that struck the pilot
    int aliens_covered = 0; // alien shots the world stopped short of the pilot
    std::map<uint64_t, HeardSound> voices; // the ground audio's voices, by sound id
    uint64_t listen_from = 0;              // where the output stood as the listening began

    static uint64_t output_bytes()
    {
        std::error_code error;
        auto const size = std::filesystem::file_size(fight_capture(), error);
        return error ? 0 : uint64_t(size);
    }
    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(); }

    void note_frame(PlayRun& run)
    {
        uint64_t const now = output_bytes();
        for (HeardSound& shot : shots)
            if (!shot.next_frame_at)
                shot.next_frame_at = now;
        if (run.play() && run.play()->audio)
            for (const GroundAudioVoice& voice : run.play()->audio->ground.voices)
                if (!voices.contains(voice.sound))
                    voices[voice.sound] = { std::string(enum_variant_name(voice.cue)), seconds(), frame_at };
        frame_at = now;
    }
    void note_shot(const net::GroundShotEvent& shot)
    {
        bool const alien = !std::holds_alternative<net::ground_actor_kind::Pilot>(shot.shooter_kind);
        auto note = [&](std::string what) { shots.push_back({ std::move(what), seconds(), output_bytes() }); };
        note(alien ? "AlienFire" : "PlayerFire");
        if (std::holds_alternative<net::ground_shot_impact::Actor>(shot.impact)) {
            note("ImpactBody");
            aliens_hits += alien;
        }
        if (alien && std::holds_alternative<net::ground_shot_impact::World>(shot.impact))
            ++aliens_covered;
    }
    // Music off, as a player turns it down in the settings, and every shot
    // noted as it arrives, before the ground audio takes it.
    void attach(PlayRun& run)
    {
        play::PlayState& play = *run.play();
        listen_from = output_bytes();
        play.settings.audio.music_volume = 0;
        play.frame.audio_changed = true;
        auto& record = play.character_play.services.record_ground_shot_audio;
        record = [this, inner = record](const net::GroundShotEvent& shot, net::NetId id) {
            note_shot(shot);
            if (inner)
                inner(shot, id);
        };
        run.each_frame = [this, &run] { note_frame(run); };
    }
    bool heard(GroundAudioCue cue) const
    {
        return std::ranges::any_of(voices, [&](const auto& v) { return v.second.what == enum_variant_name(cue); });
    }
};

// The RMS of the captured output over [from, from + 100 ms), both channels.
double output_rms(std::ifstream& file, uint64_t from)
{
    std::vector<float> samples(window_bytes / sizeof(float));
    file.clear();
    file.seekg(std::streamoff(from / capture_frame_bytes * capture_frame_bytes));
    file.read(reinterpret_cast<char*>(samples.data()), std::streamsize(window_bytes));
    size_t const read = size_t(file.gcount()) / sizeof(float);
    double sum = 0;
    for (size_t i = 0; i < read; ++i)
        sum += double(samples[i]) * samples[i];
    return read ? std::sqrt(sum / double(read)) : 0;
}

// The loudest sample of the captured output over [from, to), both channels.
double output_peak(std::ifstream& file, uint64_t from, uint64_t to)
{
    std::vector<float> samples(window_bytes / sizeof(float));
    double peak = 0;
    file.clear();
    file.seekg(std::streamoff(from / capture_frame_bytes * capture_frame_bytes));
    for (uint64_t at = from; at < to; at += window_bytes) {
        file.read(reinterpret_cast<char*>(samples.data()), std::streamsize(std::min(window_bytes, to - at)));
        size_t const read = size_t(file.gcount()) / sizeof(float);
        if (read == 0)
            break;
        for (size_t i = 0; i < read; ++i)
            peak = std::max(peak, double(std::abs(samples[i])));
    }
    return peak;
}

double dbfs(double amplitude) { return amplitude > 0 ? 20 * std::log10(amplitude) : -200; }

struct CueFigure {
    std::string cue;
    double seconds = 0;
    double before = 0;
    double after = 0;
    bool quiet = false; // the output was silent in the 100 ms before
    double peak = 0;    // the loudest sample of the 100 ms after
    // Of the cue's recordings played alone through the engine's mixer at the
    // cue's gain: the RMS of the quietest over its first 100 ms, and the
    // loudest sample of any. None for a shot as it arrived.
    std::optional<double> alone;
    double alone_peak = 0;
};

constexpr double silence_rms = 0.001;

// Of `sounds` named `what`, the one met in silence that rose the most (the
// 100 ms after it was due, or after the next frame began), or the first of
// them when the output met none in silence.
std::optional<CueFigure> cue_figure(std::ifstream& file, std::string_view what, const std::vector<HeardSound>& sounds)
{
    std::optional<CueFigure> first, loudest;
    for (const HeardSound& sound : sounds) {
        if (sound.what != what)
            continue;
        uint64_t const before = sound.at > window_bytes ? sound.at - window_bytes : 0;
        double after = output_rms(file, sound.at);
        double peak = output_peak(file, sound.at, sound.at + window_bytes);
        if (sound.next_frame_at) {
            after = std::max(after, output_rms(file, *sound.next_frame_at));
            peak = std::max(peak, output_peak(file, *sound.next_frame_at, *sound.next_frame_at + window_bytes));
        }
        CueFigure figure { sound.what, sound.seconds, output_rms(file, before), after, false, peak };
        figure.quiet = figure.before < silence_rms;
        if (!first)
            first = figure;
        if (figure.quiet && (!loudest || figure.after > loudest->after))
            loudest = figure;
    }
    return loudest ? loudest : first;
}

// The RMS of the quietest of `cue`'s recordings over its first 100 ms and the
// loudest sample of any, each played alone at the cue's gain.
std::pair<std::optional<double>, double> cue_alone(PlayRun& run, GroundAudioCue cue)
{
    const GroundCombatAudio& ground = run.play()->audio->ground;
    auto const entry = std::ranges::find(ground.config.cues, cue, &GroundAudioCueConfig::cue);
    if (entry == ground.config.cues.end() || entry->variants.empty() || !run.assets)
        return { std::nullopt, 0.0 };
    std::optional<double> quietest;
    double loudest = 0;
    for (const GroundAudioVariant& variant : entry->variants) {
        auto const handle = ground.clip_handles.find(variant.asset);
        if (handle == ground.clip_handles.end())
            return { 0.0, 0.0 };
        const std::optional<engine::SoundData>& sound = engine::get_sound(*run.assets, handle->second);
        auto output = engine::open_offline_audio_output(uint32_t(capture_rate));
        if (!sound || !output)
            return { 0.0, 0.0 };
        engine::AudioSystem alone = engine::live_audio_system(std::move(*output));
        if (!engine::play_one_shot(alone, *sound, 1.0, variant.gain * entry->gain))
            return { 0.0, 0.0 };
        std::vector<tervanix::audio::Frame> out(size_t(capture_rate / 10));
        engine::audio_mixer(alone)->render(out);
        double sum = 0;
        for (const tervanix::audio::Frame& frame : out)
            sum += double(frame.left) * frame.left + double(frame.right) * frame.right;
        double const rms = std::sqrt(sum / double(2 * out.size()));
        quietest = quietest ? std::min(*quietest, rms) : rms;
        for (const tervanix::audio::Frame& frame : out)
            loudest = std::max({ loudest, double(std::abs(frame.left)), double(std::abs(frame.right)) });
    }
    return { quietest, loudest };
}

// Into `figure`: each recording the client loaded for `cue`, played alone
// through a mixer of the engine's (its master limiter included) at the cue's
// gain. Where cues of one shot sound together (at a few frames a second a
// frame starts them all at once) the output cannot tell them apart; alone, a
// silent recording reads silent.
void measure_cue_alone(PlayRun& run, GroundAudioCue cue, CueFigure& figure)
{
    auto const [rms, peak] = cue_alone(run, cue);
    figure.alone = rms;
    figure.alone_peak = peak;
}

// Writes build/artifacts/audio/ground-combat-rms.txt, a line a cue, and
// checks that each shot's 100 ms rise above the silence before it, that
// every cue of the fight sounded, that each cue's recordings sound alone,
// that no sample of the fight passes full scale and that a rifle shot alone
// peaks at -6 dBFS or below.
void check_the_fight_sounded(PlayRun& run, const FightEar& ear)
{
    std::ifstream file(fight_capture(), std::ios::binary);
    std::vector<HeardSound> voices;
    for (auto const& [id, voice] : ear.voices)
        voices.push_back(voice);
    std::vector<CueFigure> figures;
    for (std::string_view shot : { "PlayerFire", "AlienFire", "ImpactBody" }) {
        auto figure = cue_figure(file, shot, ear.shots);
        if (!figure) {
            run.failures.push_back("the fight had a shot for " + std::string(shot));
            continue;
        }
        figures.push_back(*figure);
        if (figure->after < 0.005 || figure->after < 4 * figure->before)
            run.failures.push_back(std::string(shot) + "'s 100 ms at " + std::to_string(figure->seconds)
                + " s rise above the silence before it: RMS " + std::to_string(figure->before) + " before, "
                + std::to_string(figure->after) + " after" + (figure->quiet ? "" : " (another sound before it)"));
    }
    for (GroundAudioCue cue : fight_cues) {
        auto figure = cue_figure(file, enum_variant_name(cue), voices);
        if (!figure) {
            run.failures.push_back("the fight's " + std::string(enum_variant_name(cue)) + " cue sounds (it never played)");
            continue;
        }
        measure_cue_alone(run, cue, *figure);
        figures.push_back(*figure);
        if (figure->after < 0.002)
            run.failures.push_back("the fight's " + figure->cue + " cue is heard in the output: RMS "
                + std::to_string(figure->after) + " in the 100 ms after it played");
        if (!figure->alone || *figure->alone < 0.002)
            run.failures.push_back("the fight's " + figure->cue + " cue sounds alone through the mixer: RMS "
                + std::to_string(figure->alone.value_or(0)) + " over its first 100 ms");
    }
    for (size_t i = 0; i < GROUND_AUDIO_CUE_COUNT; ++i) {
        auto const cue = GroundAudioCue(i);
        if (std::ranges::find(fight_cues, cue) == std::end(fight_cues))
            if (auto figure = cue_figure(file, enum_variant_name(cue), voices)) {
                measure_cue_alone(run, cue, *figure);
                figures.push_back(*figure);
            }
    }
    double const fight_peak = output_peak(file, ear.listen_from, FightEar::output_bytes());
    if (fight_peak > 1.0)
        run.failures.push_back("no sample of the fight passes full scale: the loudest is "
            + std::to_string(fight_peak) + " (" + std::to_string(dbfs(fight_peak)) + " dBFS)");
    for (const CueFigure& f : figures)
        if (f.cue == "PlayerFire" && f.alone && dbfs(f.alone_peak) > -6.0)
            run.failures.push_back("a rifle shot alone peaks at -6 dBFS or below: "
                + std::to_string(dbfs(f.alone_peak)) + " dBFS");
    auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "audio" / "ground-combat-rms.txt";
    std::ofstream out(path);
    out << "# cue, seconds into the fight, RMS of the 100 ms before and after (the first met in silence) and the "
           "loudest sample after, in dBFS; the first three from the shots as they reached the client, the rest from "
           "the ground audio's voices, each with the RMS of its quietest recording alone through the mixer over its "
           "first 100 ms and (in dBFS) the loudest sample of its recordings alone\n";
    for (const CueFigure& f : figures) {
        char line[200];
        char alone[48] = "";
        if (f.alone)
            std::snprintf(alone, sizeof alone, "  alone=%.6f (%.2f)", *f.alone, dbfs(f.alone_peak));
        std::snprintf(line, sizeof line, "%-14s t=%8.3f s  before=%.6f  after=%.6f  peak=%7.2f%s%s\n", f.cue.c_str(),
            f.seconds, f.before, f.after, dbfs(f.peak), alone, f.quiet ? "" : "  (no silence before any)");
        out << line;
        std::fputs(line, stdout);
    }
    char peak_line[120];
    std::snprintf(peak_line, sizeof peak_line, "# the fight's loudest sample: %.6f (%.2f dBFS)\n", fight_peak,
        dbfs(fight_peak));
    out << peak_line;
    std::fputs(peak_line, stdout);
    auto const& c = run.play()->audio->ground.counters;
    char counted[320];
    std::snprintf(counted, sizeof counted,
        "# ground audio: %llu played; dropped: %llu stale, %llu budget, %llu cooldown, %llu out of range, %llu action "
        "ended, %llu unready, %llu silent, %llu no output; %llu playback failures\n",
        static_cast<unsigned long long>(c.played), static_cast<unsigned long long>(c.dropped_stale),
        static_cast<unsigned long long>(c.dropped_budget), static_cast<unsigned long long>(c.dropped_cooldown),
        static_cast<unsigned long long>(c.dropped_out_of_range), static_cast<unsigned long long>(c.dropped_action_ended),
        static_cast<unsigned long long>(c.dropped_unready), static_cast<unsigned long long>(c.dropped_silent),
        static_cast<unsigned long long>(c.dropped_no_output), static_cast<unsigned long long>(c.playback_failures));
    out << counted;
    std::fputs(counted, stderr);
}

// A point `metres` from the pilot, away from the trooper, on the screen.
bool aim_away_from_trooper(PlayRun& run, double metres)
{
    auto const* pilot = assault_pilot(run);
    auto const trooper = assault_alien(run);
    if (!pilot || !trooper)
        return false;
    double const dx = pilot->position.x - trooper->position.x, dy = pilot->position.y - trooper->position.y;
    double const length = std::hypot(dx, dy);
    if (length < 0.1)
        return false;
    glm::ivec2 const size = assault_window_size();
    glm::dvec3 const away { pilot->position.x + dx / length * metres, pilot->position.y + dy / length * metres,
        pilot->position.z + 1.2 };
    auto const at = project_to_screen(assault_camera(run), away, uint32_t(size.x), uint32_t(size.y));
    if (!at)
        return false;
    push_pointer(at->x, at->y);
    return true;
}

// An equip, holster or reload still under way.
bool weapon_action_runs(const character::CharacterState& state)
{
    auto const length = state.action ? ground_action_length(*state.action) : std::nullopt;
    return length && state.tick >= state.action_start_tick && state.tick - state.action_start_tick < *length;
}

// Taps Q, as a player does, until the rifle is in hand (`drawn`) or put
// away with no action under way; again a second after a tap that did not
// take, as at a frame or two a second a tap may land while the last action
// still runs.
void press_q_until(PlayRun& run, std::string name, bool drawn)
{
    run.until(std::move(name), [&run, drawn, held = false, frames = 0, last = std::optional<PlayClock::time_point>()]() mutable {
        auto const* pilot = assault_pilot(run);
        if (held && ++frames >= 2) {
            push_key(SDL_SCANCODE_Q, false);
            held = false;
        }
        if (!pilot || held || weapon_action_runs(*pilot))
            return false;
        if (character::weapon_is_held(*pilot) == drawn)
            return true;
        if (last && PlayClock::now() - *last < 1s)
            return false;
        push_key(SDL_SCANCODE_Q, true);
        held = true;
        frames = 0;
        last = PlayClock::now();
        return false;
    }, 30s);
}

uint16_t rounds_loaded(PlayRun& run)
{
    auto const* pilot = assault_pilot(run);
    return pilot ? pilot->combat.counters[1] : 0;
}

// Stands where the trooper fires at it, holsters and draws the rifle, empties the
// magazine into the deck away from the trooper, pulls the trigger on the
// empty rifle, reloads, and shoots the trooper down; then measures what was
// heard.
void hear_the_fight(PlayRun& run, std::shared_ptr<FightEar> ear)
{
    board_the_assault(run, "Deck_Listener", "Listener_2");
    run.until("the pilot boards with the rifle in hand", [&run] { return assault_weapon_drawn(run); }, 10s);
    run.act("listen", [&run, ear] { ear->attach(run); });
    // West of the first crates the trooper's line is open, from its post and
    // as it comes forward; a hit heard out of silence is one of its shots on
    // the pilot, who holds its fire meanwhile.
    step_into_the_troopers_fire(run);
    run.until("the trooper fires at the pilot twice and hits it", [ear] {
        return ear->aliens_hits >= 1 && std::ranges::count(ear->shots, std::string("AlienFire"), &HeardSound::what) >= 2;
    }, 60s, [&run, ear] {
        return assault_whereabouts(run, assault_alien(run)) + ", " + std::to_string(ear->aliens_covered)
            + " of its shots stopped by the world";
    });
    press_q_until(run, "Q puts the rifle away", false);
    press_q_until(run, "Q draws the rifle", true);
    // The first shot comes out of silence: nothing the client plays sounds,
    // and the trooper fired last not long ago, so that its next shot comes
    // well after the pilot's (its shots are three seconds apart).
    run.until("the deck falls quiet just after one of the trooper's shots", [&run, ear] {
        auto const shots = ear->shots | std::views::reverse;
        auto const last = std::ranges::find(shots, std::string("AlienFire"), &HeardSound::what);
        return run.play()->audio->ground.voices.empty() && last != shots.end() && ear->seconds() - last->seconds < 1.5;
    }, 20s);
    run.until("fire into the deck until the magazine runs dry", [&run] {
        if (rounds_loaded(run) == 0) {
            push_button(false);
            return true;
        }
        push_button(aim_away_from_trooper(run, 6));
        return false;
    }, 60s);
    run.frames(3);
    run.act("pull the trigger on the empty rifle", [] { push_button(true); });
    run.frames(3);
    run.act("let go", [] { push_button(false); });
    run.frames(3);
    tap_key(run, "R: reload", SDL_SCANCODE_R);
    run.until("the magazine is full again", [&run] {
        auto const* pilot = assault_pilot(run);
        return pilot && rounds_loaded(run) > 0 && !weapon_action_runs(*pilot);
    }, 20s);
    auto const fire = std::make_shared<HeldFire>();
    run.until("held fire brings the trooper down", [&run, fire] {
        auto const trooper = assault_alien(run);
        fire->hold_on(run, trooper);
        auto const pilot = run.server->pilot("Listener_2");
        return (pilot && pilot->aliens_down >= 1) || fire->lost(run, trooper, "the trooper", 58);
    }, 60s);
    run.act("release the trigger", [] { push_button(false); });
    // The last sound's 100 ms reach the file.
    run.until("the output has run on past the fight", [ear] {
        uint64_t last = 0;
        for (const HeardSound& shot : ear->shots)
            last = std::max(last, shot.at);
        for (auto const& [id, voice] : ear->voices)
            last = std::max(last, voice.at);
        return FightEar::output_bytes() > last + 3 * window_bytes;
    }, 10s);
    run.act("measure what was heard", [&run, ear] {
        run.each_frame = nullptr;
        check_the_fight_sounded(run, *ear);
    });
}

using GroundMissionWindow = PlayWindowTest;

TEST_F(GroundMissionWindow, APilotBoardsTheAssaultDrawsItsRifleAndShootsATrooperDown)
{
    auto mission = relay_deck(true);
    ASSERT_TRUE(mission.has_value()) << "the deck's collision world builds";
    mission->trooper_damage = 3;
    EXPECT_EXIT(run_play_in_window({ .ok_line = "fought ok",
                    .universe = [&](tervanix::test::UniverseServerOptions& universe) {
                        universe.universe.ground_mission = mission;
                    },
                    .script = fight_a_trooper,
                    .pictures = 5,
                    .artifact_folder = "ground",
                    .picture_fault = dark_world_picture }),
        testing::ExitedWithCode(0), "fought ok");
}

TEST_F(GroundMissionWindow, APilotDisablesTheRelayFallsToTheCommanderAndReturnsToBoarding)
{
    auto mission = relay_deck(false);
    ASSERT_TRUE(mission.has_value()) << "the deck's collision world builds";
    mission->commander_damage = 34;
    EXPECT_EXIT(run_play_in_window({ .ok_line = "relay ok",
                    .universe = [&](tervanix::test::UniverseServerOptions& universe) {
                        universe.universe.ground_mission = mission;
                    },
                    .script = override_the_relay,
                    .pictures = 4,
                    .artifact_folder = "ground",
                    .picture_fault = dark_world_picture }),
        testing::ExitedWithCode(0), "relay ok");
}

// At the damage the test universe deals to everyone who runs it.
TEST_F(GroundMissionWindow, ANewcomerWinsTheAssaultByHeldFireAtTheSoftwareRenderersFrameRate)
{
    auto mission = relay_deck(true);
    ASSERT_TRUE(mission.has_value()) << "the deck's collision world builds";
    EXPECT_EXIT(run_play_in_window({ .ok_line = "assault won",
                    .universe = [&](tervanix::test::UniverseServerOptions& universe) {
                        universe.universe.ground_mission = mission;
                    },
                    .script = win_the_assault,
                    .pictures = 4,
                    .artifact_folder = "ground",
                    .picture_fault = dark_world_picture }),
        testing::ExitedWithCode(0), "assault won");
}

// At the damage the test universe deals to everyone who runs it.
TEST_F(GroundMissionWindow, ANewcomerWinsTheAssaultFromCoverWithoutFalling)
{
    auto mission = relay_deck(true);
    ASSERT_TRUE(mission.has_value()) << "the deck's collision world builds";
    EXPECT_EXIT(run_play_in_window({ .ok_line = "won from cover",
                    .universe = [&](tervanix::test::UniverseServerOptions& universe) {
                        universe.universe.ground_mission = mission;
                    },
                    .script = win_from_cover,
                    .pictures = 2,
                    .artifact_folder = "ground",
                    .picture_fault = cover_picture_fault }),
        testing::ExitedWithCode(0), "won from cover");
}

// The fight heard through SDL's disk driver, with music off: each shot's
// 100 ms rise above the silence before it and every cue of the fight sounds.
TEST_F(GroundMissionWindow, ThePilotHearsEveryCueOfTheFight)
{
    auto mission = relay_deck(true);
    ASSERT_TRUE(mission.has_value()) << "the deck's collision world builds";
    mission->trooper_damage = 3;
    // Three seconds between the trooper's shots leave room for the pilot's
    // first shot between two of them, even at two frames a second.
    mission->alien_fire_ticks = 90;
    std::filesystem::create_directories(fight_capture().parent_path());
    std::filesystem::remove(fight_capture());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", fight_capture().c_str(), 1);
    auto const ear = std::make_shared<FightEar>();
    EXPECT_EXIT(run_play_in_window({ .ok_line = "heard ok",
                    .universe = [&](tervanix::test::UniverseServerOptions& universe) {
                        universe.universe.ground_mission = mission;
                    },
                    .script = [ear](PlayRun& run) { hear_the_fight(run, ear); },
                    .artifact_folder = "ground",
                    .picture_fault = dark_world_picture }),
        testing::ExitedWithCode(0), "heard ok");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");
    if (!HasFailure()) // a failed run keeps what it heard
        std::filesystem::remove(fight_capture());
}

// ---- two members of a party in one assault ----

constexpr char party_lead[] = "Lead_5";
constexpr char party_wing[] = "Wing_6";
// Where each steps to inside the boarding zone (3 m round it), where no
// alien engages: the lead down and to the right on the screen, the wing up
// and to the left.
constexpr net::Vec3 lead_aside { 4.1, 1.9, 0 };
constexpr net::Vec3 wing_aside { 1.6, 4.4, 0 };

// The other pilot's character as the window draws it.
std::optional<character::CharacterState> drawn_crewmate(PlayRun& run)
{
    return assault_actor(run, [](const character::CharacterState& state) {
        return std::holds_alternative<net::ground_actor_kind::Pilot>(state.actor_kind);
    });
}

bool rests_at(const character::CharacterState& state, net::Vec3 spot, double near)
{
    return std::hypot(state.position.x - spot.x, state.position.y - spot.y) < near
        && std::hypot(state.velocity.x, state.velocity.y) < 0.05;
}

// How many pilots' bodies the frame draws: the aliens have meshes of their own.
size_t pilot_bodies(PlayRun& run, const engine::DrawList& draw)
{
    auto const& rig = run.play()->character_play.visual_assets;
    return rig ? size_t(std::ranges::count(draw.skinned, rig->skinned_mesh, &engine::SkinnedInstance::handle)) : 0;
}

// The two windows share one display, where the keys reach the window that
// has the keyboard: the one that walks takes it first.
void step_within_the_boarding_zone(PlayRun& run, std::string name, net::Vec3 spot)
{
    run.act("take the keyboard", [] {
        SDL_RaiseWindow(game_window());
        SDL_SetWindowInputFocus(game_window());
    });
    run.until("the window has the keyboard", [] { return SDL_GetKeyboardFocus() == game_window(); }, 30s);
    // Within what the other window checks it rests at (0.6 m). Two windows
    // side by side on a loaded machine draw under a frame a second each,
    // where a jog carries the pilot past the spot: the walk slows near it.
    assault_walk_to(run, std::move(name), spot, 0.5);
}

// The lead's window: once the wing is in the world both ships are put at one
// station and the two form a party; the lead boards, and once the wing has boarded and stepped aside the lead's
// window draws it there; then the lead steps aside in turn and waits for the
// wing's window to have drawn it there.
void lead_the_party_into_the_assault(PlayRun& run)
{
    run.sign_in_and_enter("Party_Lead", party_lead);
    run.until("the wing is in the world", [&run] { return run.server->pilot(party_wing).has_value(); });
    // Each starts at a spot of its own round the zone's spawn point: both
    // are put at the zone's first station, and only then is the party
    // formed, which the wing waits for to dock.
    run.act("both ships at one station, and the two form a party", [&run] {
        auto const& station = run.play()->game.zone->stations.at(0).pos;
        if (!run.server->place_ship(party_lead, { station.x, station.y })
            || !run.server->place_ship(party_wing, { station.x, station.y }))
            run.failures.push_back("both ships are put at the zone's first station");
        if (!run.server->form_party({ party_lead, party_wing }))
            run.failures.push_back("the lead and the wing form a party");
    });
    board_the_deck(run);
    run.until("the wing is drawn where it stepped aside", [&run] {
        auto const wing = drawn_crewmate(run);
        return wing && rests_at(*wing, wing_aside, 0.6);
    }, 240s, [&run] {
        auto const wing = drawn_crewmate(run);
        auto const universe = run.server->pilot(party_wing);
        return std::string(universe && universe->ground_objective ? "the wing fights in an assault" : "the wing is in no assault")
            + (wing ? ", drawn at (" + std::to_string(wing->position.x) + ", " + std::to_string(wing->position.y) + ")"
                    : ", not drawn");
    });
    run.picture_when(
        "party-assault-lead", [&run](const engine::DrawList& draw) { return pilot_bodies(run, draw) >= 2; }, 60s);
    step_within_the_boarding_zone(run, "the lead steps aside", lead_aside);
    run.until("the wing's window has drawn the lead where it stepped aside", [&run] { return run.companion_ended(); }, 240s);
}

// The wing's window, a process of its own: it joins the lead's party, boards
// the lead's assault, steps aside and draws the lead where it stepped to.
void follow_the_lead_into_the_assault(PlayRun& run)
{
    run.sign_in_and_enter("Party_Wing", party_wing);
    run.until("in the lead's party", [&run] { return run.play()->party && run.play()->party->members.size() == 2; });
    board_the_deck(run);
    run.until("the lead is drawn in the deck", [&run] { return drawn_crewmate(run).has_value(); });
    step_within_the_boarding_zone(run, "the wing steps aside", wing_aside);
    run.until("the lead is drawn where it stepped aside", [&run] {
        auto const lead = drawn_crewmate(run);
        return lead && rests_at(*lead, lead_aside, 0.6);
    }, 240s);
    run.picture_when(
        "party-assault-wing", [&run](const engine::DrawList& draw) { return pilot_bodies(run, draw) >= 2; }, 60s);
}

TEST_F(GroundMissionWindow, TwoMembersOfAPartyBoardOneAssaultAndEachWindowDrawsTheOther)
{
    auto mission = relay_deck(true);
    ASSERT_TRUE(mission.has_value()) << "the deck's collision world builds";
    EXPECT_EXIT(run_play_in_window({ .ok_line = "party assault ok",
                    .universe = [&](tervanix::test::UniverseServerOptions& universe) {
                        universe.universe.ground_mission = mission;
                    },
                    .script = lead_the_party_into_the_assault,
                    .pictures = 1,
                    .companion = follow_the_lead_into_the_assault,
                    .companion_pictures = 1,
                    .artifact_folder = "ground",
                    .picture_fault = dark_world_picture }),
        testing::ExitedWithCode(0), "party assault ok");
}

} // namespace
} // namespace tervanix::client::test
