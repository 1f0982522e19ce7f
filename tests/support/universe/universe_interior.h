#pragma once
// A docked pilot's walk inside the station, as the test universe serves it:
// the universe announces the interior (PrepareWorld), lets the character in
// when the client answers WorldReady with the announced hash, steps the
// character with the shared controller once per received input, at the
// input's own tick, and sends the owner snapshot every tick, and with it the
// other pilots walking the same world (remote_walkers). The dock control
// opens the station's screens on foot; a jukebox plays the station's tracks
// and changes the song on request.

#include "character/character_controller.h"
#include "character/collision_world.h"
#include "common/content_hash.h"
#include "net/character_client_messages.h"
#include "net/character_server_messages.h"
#include "net/character_snapshots.h"
#include "net/client_messages.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tervanix::test {

// What the universe needs to serve a station interior.
struct StationInteriorSettings {
    net::CharacterWorldInfo info; // announced as is: scenes, content hash, controller, interactables
    // The interior's collision world as the universe holds it.
    std::function<character::CharacterCollisionWorld()> build_world;
    net::Vec3 spawn; // the character's feet on entry
    // Where the pilot's loot container stands; none: beside the spawn.
    std::optional<net::Vec3> loot_at;
    // The station music track ids the jukebox offers; the first plays from
    // the entry on. Empty: no station music is sent.
    std::vector<std::string> jukebox_tracks;
    // The pilot walks into the interior as soon as it docks, as a player
    // finds it; otherwise only when a test asks (enter_station_interior).
    bool walk_in_on_dock = false;
};

struct OnFootCharacter {
    net::WorldVisit visit;
    net::NetId net_id;
    bool entered = false;
    std::optional<character::CharacterCollisionWorld> world;
    std::optional<character::CharacterController> controller;
    character::CharacterState state;
    std::map<uint64_t, character::CharacterInput> pending; // by input tick
    uint64_t last_input_tick = 0;
    std::optional<net::StationMusicState> music; // what the station plays, once entered
    std::array<uint8_t, 3> suit_rgb { 62, 126, 185 }; // the pilot's stored suit colour
};

// Where a character stood in a world it left, kept for its return: the
// world is known by its content, so that a changed world is not walked from
// a spot that may no longer be floor.
struct OnFootSpot {
    ContentHash world;
    net::Vec3 position;
    double yaw = 0;
    float look_yaw = 0;
};

// The spot of a character that has entered its world; none before that.
std::optional<OnFootSpot> spot_of(const OnFootCharacter& character, const StationInteriorSettings& settings);

// Stands the character at `spot` when it was taken in this very world; where
// the world changed or there is no spot, it keeps the world's entry point.
void stand_at(OnFootCharacter& character, const StationInteriorSettings& settings, const std::optional<OnFootSpot>& spot);

// The pilot's body and gaits as every world the universe serves announces
// them: the cooked mannequin's 1.8 m, a step over a kerb, slopes to 45
// degrees, walking, jogging and sprinting speeds.
net::CharacterControllerConfig pilot_controller();

// In the steps QuantCharacterState declares, under the snapshots' one
// saturation rule (wire_quantize.h).
net::QuantCharacterState quantize_character_state(const character::CharacterState& state, net::NetId net_id);

OnFootCharacter start_on_foot(const StationInteriorSettings& settings, const net::WorldVisit& visit, net::NetId net_id,
    uint64_t tick);

// The entry for a WorldReady of the visit with the announced hash; none otherwise.
std::optional<net::character_server_reliable::EnteredCharacterWorld> accept_world_ready(OnFootCharacter& character,
    const StationInteriorSettings& settings, const net::CharacterWorldReady& ready, uint64_t tick);

void queue_character_input(OnFootCharacter& character, const net::client_datagram::CharacterInput& input);

// Steps the character with the input made for `input_tick`, at that tick:
// an action the input starts is stamped with the tick before it, in the
// universe's clock, however many ticks the client's inputs skipped since the
// last one. An input of a tick not after the character's own is stepped at
// the character's tick.
void step_at_input_tick(OnFootCharacter& character, uint64_t input_tick, const character::CharacterInput& input);

// Steps every queued input in tick order; the owner snapshot of the tick once entered.
std::optional<net::CharacterOwnerSnapshot> step_on_foot(OnFootCharacter& character, uint64_t tick);

// The other pilots walking the viewer's world, as the viewer's client is
// shown them each tick: every entered character of `walkers` in the same
// world (the same world key) except the viewer itself, under the viewer's own
// visit, split into parts small enough for one datagram each. Nothing while
// the viewer has not entered or walks alone; a pilot who left is simply no
// longer among the states.
std::vector<net::CharacterRemoteSnapshotPart> remote_walkers(const OnFootCharacter& viewer,
    std::span<const OnFootCharacter* const> walkers, uint64_t tick);

// Other characters' states as a client of the visit is shown them at `tick`:
// in parts small enough for one datagram each; none for no states.
std::vector<net::CharacterRemoteSnapshotPart> remote_snapshot_parts(
    const net::WorldVisit& visit, uint64_t tick, const std::vector<net::QuantCharacterState>& states);

// The station's music right after the entry: the first track from its start
// (revision 1); none without jukebox tracks.
std::optional<net::character_server_reliable::StationMusic> start_station_music(OnFootCharacter& character,
    const StationInteriorSettings& settings);

// The answers to the jukebox's requests: an interaction with a jukebox is
// authorized; a song choice for that jukebox starts the track from its start
// under the next revision, or is refused for a track the jukebox does not
// have. Nothing for any other request.
std::vector<net::CharacterServerReliable> answer_jukebox(OnFootCharacter& character,
    const StationInteriorSettings& settings, const net::CharacterClientReliable& request);

// An interaction with any other service point of the interior (a market
// terminal, a specialist, a contracts agent, the dock control) is authorized
// for its service: at the dock control the station's screens open on foot,
// and closing them leaves the pilot walking. Nothing for the jukebox or any
// other request.
std::optional<net::CharacterServerReliable> authorize_service_point(const OnFootCharacter& character,
    const StationInteriorSettings& settings, const net::CharacterClientReliable& request);

// Whether a request asks to leave a world through its dock control (the
// station assault's way back to the docked view).
bool asks_to_leave(const OnFootCharacter& character, const StationInteriorSettings& settings,
    const net::CharacterClientReliable& request);

} // namespace tervanix::test
