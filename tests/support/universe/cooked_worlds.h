#pragma once
// The character worlds the test universe offers, built from the cooked asset
// set as the client builds them: the concourse a docked pilot walks, the
// relay deck of the station assault and a player station's own interior.
//
//   TRY(offer_cooked_worlds(settings, assetfmt::default_asset_root()));
//   // or one of them, with the service points a run places in it:
//   auto concourse = cooked_concourse(assets, "Concourse", { service_point(1, "Console_0", { 3, 12, 0.8 }, S::DockControl) });
//
// Metres, z up.

#include "character/collision_world.h"
#include "common/error.h"
#include "net/character_world.h"
#include "net/station_layout.h"
#include "tests/support/universe/universe_ground_mission.h"
#include "tests/support/universe/universe_interior.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tervanix::test {

struct UniverseSettings;

// The concourse is 8 m across (x from -4 to 4) and 24 m deep (y from 0 to
// 24), its doors in the front and back walls at x = 2; benches stand along
// the left wall and consoles against the right one, at y = 3, 6, 9, 12,
// 20.5 and 22.6. The on-foot view looks over the left and front walls, 3 m
// high: the floor within 3 m of them is hidden.
inline constexpr char concourse_scene_id[] = "interiors/concourse";
inline constexpr net::Vec3 concourse_spawn { 0.5, 12, 0 };
// The pilot's loot crate stands in the open floor between Dock Control and
// the contracts agent, more than two reaches from every service point, so
// that E at a console never takes the crate first, and far enough from the
// left wall for the view to see it and the pilot beside it.
inline constexpr net::Vec3 concourse_loot_crate { -0.3, 16.1, 0.4 };

// The hangar deck is 24 m square, x from -12 to 12 and y from 0 to 24; the
// pilot boards by the hangar door at the front, the relay console stands
// against the right wall and the commander's bay is at the back.
inline constexpr char relay_deck_scene_id[] = "interiors/hangar_bay";
inline constexpr net::Vec3 relay_deck_boarding_zone { 3, 3, 0 };
inline constexpr net::Vec3 relay_deck_console { 11, 12, 0.8 };
// Dock Control, by the hangar door, takes the pilot back to its ship.
inline constexpr net::Vec3 relay_deck_dock_control { -2, 3.5, 0.8 };
// The trooper guards the right side of the deck, away from the ceiling
// lights, where hit markers stand out against the floor.
inline constexpr net::Vec3 relay_deck_trooper_post { 8, 17, 0 };
inline constexpr net::Vec3 relay_deck_commander_bay { 2, 20, 0 };
// Cover on the deck, as the cook stands its crates: two north of the way from
// the boarding zone to the relay, out of the trooper's line of fire from its
// post, and two north-west of the console, out of the commander's from its
// bay. A pilot stands at the first place, behind the first pair, leaves it
// east along their south side to the second and goes up to the third, by the
// console behind the second pair.
inline constexpr net::Vec3 relay_deck_cover_on_the_way { 5.2, 7.6, 0 };
inline constexpr net::Vec3 relay_deck_past_the_cover { 8, 8, 0 };
inline constexpr net::Vec3 relay_deck_cover_at_the_relay { 9.7, 12.3, 0 };
// The cover crates are 1.5 m square and 1.3 m high: a pilot close behind one
// fires over it at an alien six metres off, whose fire down at its chest the
// crate stops. The middles of the crates by the console:
inline constexpr net::Vec3 relay_deck_console_crates[] { { 8.2, 13.8, 0.65 }, { 9.7, 14.3, 0.65 } };
inline constexpr uint16_t relay_deck_commander_id = 9;
// The commander's hit on the pilot: a fresh pilot outlasts its fire by holding
// its own, even at a loaded software renderer's one or two frames a second,
// where the aim trails a moving commander, every other shot misses and each
// reload costs a few slow frames besides its own two seconds.
inline constexpr uint16_t relay_deck_commander_damage = 3;

// Where a player station's interior puts its entrance floor and its Dock
// Control console (layout metres, the grid's centre at the origin).
inline constexpr net::Vec3 player_station_entrance { -2, -25, 0 };
inline constexpr net::Vec3 player_station_dock_control { -2, -16.45, 0.8 };

// How far from a service point's middle a character's feet may stand to use
// it. A console stands waist-high behind its counter, so the floor in reach
// is a band of a metre or more in front of it: wide enough that a player,
// or a window at a frame a second, stops in it rather than walking through.
inline constexpr float service_reach = 2.5f;

// One service point: `radius` metres of reach round `at`.
net::CharacterInteractableInfo service_point(
    uint64_t id, std::string actor, net::Vec3 at, net::CharacterService service, float radius = 3.0f);

// The concourse called `display` with `points`, spawning at its spawn point;
// `add_colliders` adds what a run places in it to the world the universe
// walks the character in. Fails when the cooked scene's world does not build.
Result<StationInteriorSettings> cooked_concourse(const std::filesystem::path& assets, std::string display,
    std::vector<net::CharacterInteractableInfo> points,
    std::function<void(character::CharacterCollisionWorld&)> add_colliders = {});

// The concourse as a player finds it: walked into on docking, with its dock
// control, a jukebox playing the station's tracks, a market terminal, a
// technology specialist and a contracts agent.
Result<StationInteriorSettings> cooked_station_interior(const std::filesystem::path& assets);

// The relay deck's back door, which slides open while the pilot stands before it.
net::DoorGroupInfo relay_deck_back_door();

// The station assault on the relay deck: a commander in its bay and, with
// `with_trooper`, a trooper guarding the relay; the dock control by the
// boarding zone leaves. Boarded on docking at any station.
Result<GroundMissionSettings> cooked_relay_deck(const std::filesystem::path& assets, bool with_trooper);

// The world a player station's layout builds (one box per solid piece); an
// empty world for a layout that breaks the layout rules.
character::CharacterCollisionWorld player_station_world(const net::StationLayout& layout);

// Lets pilots walk into the player stations they dock at: the concourse's
// scene names the content, each station's own layout gives the world both
// sides walk in, and the character enters on the entrance floor with the
// Dock Control console in reach of a few steps.
Result<void> offer_player_station_interiors(UniverseSettings& settings, const std::filesystem::path& assets);

// Fills the worlds `settings` does not set yet: the station interior, the
// station assault (boarded on docking at an alien-occupied station) and the
// player stations' interiors.
Result<void> offer_cooked_worlds(UniverseSettings& settings, const std::filesystem::path& assets);

} // namespace tervanix::test
