#pragma once
// The cooked concourse interior as the test universe offers it to the window
// runs on foot (built by tests/support/universe/cooked_worlds.h): the service points a
// run places in it, and the character standing at the spawn point.
//
//     auto interior = concourse_interior("Concourse", { concourse_point(1, "Console_0", { 3, 12, 0.8 }, S::DockControl) });
//     universe.universe.station_interior = interior;

#include "character/collision_world.h"
#include "net/character_world.h"
#include "tests/support/universe/cooked_worlds.h"
#include "tests/support/universe/universe_interior.h"

namespace tervanix::test {
struct UniverseSettings;
}

#include <SDL2/SDL_scancode.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tervanix::client {
struct CharacterPredictor;
struct RgbaImage;
}

namespace tervanix::client::test {

struct PlayRun;

// One service point of the concourse: `radius` metres of reach round `at`.
net::CharacterInteractableInfo concourse_point(
    uint64_t id, std::string actor, net::Vec3 at, net::CharacterService service, float radius = 3.0f);

// The concourse called `display` with `points`, spawning at the concourse's
// spawn point; `add_colliders` adds what the run places in it to the world
// the universe walks the character in. None when the cooked scene's
// collision world does not build.
std::optional<tervanix::test::StationInteriorSettings> concourse_interior(std::string display,
    std::vector<net::CharacterInteractableInfo> points,
    std::function<void(character::CharacterCollisionWorld&)> add_colliders = {});

// Where a player station's interior puts its entrance floor and its Dock
// Control console (layout metres, the grid's centre at the origin).
inline constexpr net::Vec3 station_entrance_point = tervanix::test::player_station_entrance;
inline constexpr net::Vec3 station_dock_control_point = tervanix::test::player_station_dock_control;

// Lets pilots walk into the player stations they dock at: the concourse's
// scene names the content, each station's own layout gives the world both
// sides walk in, and the character enters on the entrance floor with the
// Dock Control console in reach of a few steps.
void serve_player_station_interiors(tervanix::test::UniverseSettings& settings);

// A window picture's fault when its middle, where the character's world
// stands, is dark: an average brightness under 25 of 255 shows no lit world.
std::optional<std::string> dark_world_picture(const RgbaImage& image);

// The pilot's own character while it walks a world, else null.
const CharacterPredictor* walking_character(PlayRun& run);

// The service whose prompt the walking character stands in reach of.
std::optional<net::CharacterService> service_in_reach(PlayRun& run);

// A press and release of `key` 150 ms apart, as a player taps it.
void tap_key(PlayRun& run, std::string name, SDL_Scancode key);

// Presses E, as a player would, until `done` holds or `limit` runs out. E
// takes a loot box in reach before the service, so a walk that stops beside
// the box takes its parts with the first press and needs a second. A press
// reaches the game two frames after the frame that makes it, so the next
// comes only once the last has landed, no request is on its way and a second
// has passed: no press lands on the window the last one opened and closes it.
// `where` says, on a failure, how far the run got.
void press_e_until(PlayRun& run, std::string name, std::function<bool()> done, std::chrono::seconds limit,
    std::function<std::string()> where = {});

// Presses E at the dock control until the station's screens are open on
// foot. The universe's loot container stands within reach of the console,
// and E takes the container first: the inventory is asked for, the parts are
// collected, and only then does E reach the console.
void open_station_screens_at_dock_control(PlayRun& run);

// Clicks the open service's CLOSE, at the top right of the screen, until the
// pilot walks again with no service open.
void walk_back_from_the_service(PlayRun& run);

// The movement keys (W, A, S, D) that lead `dx`, `dy` metres across the
// floor: screen up is north-east, screen right south-east.
std::set<SDL_Scancode> movement_keys_towards(double dx, double dy);

// Holds exactly the movement keys in `wanted` and releases the others.
void hold_movement_keys(const std::set<SDL_Scancode>& wanted);

// The way across the floor, a unit vector (x, y), that the movement keys in
// `keys` lead; (0, 0) for none or keys that cancel out.
std::pair<double, double> movement_keys_heading(const std::set<SDL_Scancode>& keys);

// Tilts the gamepad's left stick so that the walking character heads `dx`,
// `dy` metres across the floor at `speed` m/s, at most its walking speed: a
// stick tilted part way walks, the slower the less it leans, where the
// movement keys always jog. No speed lets the stick go.
void walk_stick_towards(PlayRun& run, double dx, double dy, double speed);

// How long a walk across a room may take before the run fails. The limit
// only catches a walker that is stuck: with several software-rendered
// windows on one machine a frame can take seconds, and a frame carries at
// most a second of walking.
inline constexpr std::chrono::seconds room_walk_limit { 90 };

// Where the walker stands against `target`, what its prompt offers, whether a
// loot box is in reach (E takes it first) and what is under way: for a
// failed wait on a service to tell.
std::string interaction_whereabouts(PlayRun& run, net::Vec3 target);

// Walks towards `target` with the movement keys until `arrived` holds, then
// lets go and waits until the last keys held have reached the game and the
// character rests with `arrived` still holding (a slow frame can carry it
// out again, and it walks back); the run fails after `limit`.
void walk_until(PlayRun& run, std::string name, net::Vec3 target, std::function<bool()> arrived,
    std::chrono::seconds limit);

// Walks towards `target` until `service` is in reach and the character rests.
void walk_to_service(PlayRun& run, std::string name, net::Vec3 target, net::CharacterService service,
    std::chrono::seconds limit);

} // namespace tervanix::client::test
