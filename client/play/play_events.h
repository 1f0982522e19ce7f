#pragma once
// The play session's side of the server's events: snapshots go to the entity
// tracks and then to the own ship's predictor; reliable messages go through
// the game state and their changes become visual records, transitions and
// the predictor's life. The flight events the game state keeps are played
// here too, once due at the render tick.

#include "client/play/play_state.h"

#include <functional>
#include <optional>

namespace tervanix::client::play {

// The owners of what the handler passes on: the character world, contracts,
// the ground inventory, the player station, party voice and the world
// asset-set readiness check. An empty owner drops what it would be given.
struct PlayEventOwners {
    std::function<void(PlayState&, const net::PrepareSpace&)> handle_prepare_space;
    std::function<void(PlayState&, const CharacterSnapshotMessage&)> feed_character_prediction;
    // The message applied to the character world and its follow-ups (the
    // identity workshop's and the technology windows' answers).
    std::function<void(PlayState&, const net::CharacterServerReliable&, PlayInstant)> apply_character_message;
    std::function<void(PlayState&, const net::QuestServerMessage&, PlayInstant)> apply_quest_message;
    // A checked ground inventory message: inventory and loot views.
    std::function<void(PlayState&, const net::GroundInventoryMessage&)> apply_ground_inventory_message;
    std::function<bool(const net::GroundInventoryMessage&)> validate_ground_inventory_message;
    std::function<void(PlayState&, const net::PlayerStationServerMessage&)> apply_player_station_message;
    std::function<void(PlayState&)> clear_player_station_session;
    std::function<void(PlayState&)> clear_space_preparation;
    // The pending space preparation's zone, when one is pending with a zone.
    std::function<std::optional<net::ZoneInfo>(const PlayState&)> pending_space_zone;
    std::function<void(PlayState&)> reset_character_world_state;
    std::function<void(PlayState&)> open_contract_visit;
    std::function<void(PlayState&)> close_contract_visit;
    // Dock control in a player station interior the pilot may edit: asks
    // for the station's management view.
    std::function<void(PlayState&, net::StationId)> request_station_management;
    std::function<void(PlayState&)> sync_party_voice;
    std::function<void(PlayState&)> detach_party_voice;
};

// Owners that drop everything.
const PlayEventOwners& no_play_event_owners();

void handle_play_event(PlayState& play, const PlayAssets& assets, PlayInstant now, NetEvent event,
    const PlayEventOwners& owners = no_play_event_owners());

// The chat lane's events and the party's voice, routed by the shell.
void route_chat_event(PlayState& play, const ChatEvent& event, PlayInstant now);
void route_voice_packet(PlayState& play, const net::VoiceServerPacket& packet);

// The colour of a wreck's first cargo line's resource (white when the kind is
// unknown); none for a wreck without cargo or another entity.
std::optional<glm::vec3> wreck_cargo_colour(const EntityRecord& entity, const sim::GameData& game_data);

// After a snapshot was applied: acknowledgement, then reset, reconcile or
// seed the predictor by the own ship's drive.
void own_ship_step_after_snapshot(PlayState& play, PlayInstant now);

// Whether the server owes this session space snapshots now: the pilot is in
// the world and alive in a zone's open space, with no dock, character world
// or change of world under way. The universe sends them many times a second
// there, so a long gap means the link carries nothing of the world.
bool awaits_space_snapshots(const PlayState& play);

// How long the inputs of a pilot flying in space may go unacknowledged before
// the pilot is told: the link may carry the world to this client while what
// the client sends is lost, and the ship then no longer answers its pilot.
inline constexpr std::chrono::seconds input_silence_limit { 3 };
// What the pilot is told then, while it lasts; none otherwise.
std::optional<std::string> input_silence_notice(const PlayState& play, PlayInstant now);

// A resumed session starts on a new play state: the own ship's last word
// carries over from the one it replaces, so the HUD goes on showing what the
// server last said until the new session's snapshots speak. The target lock
// does not: the new session starts with nothing locked, as every world entry.
void carry_over_server_word(PlayState& next, const PlayState& previous);

// Where the own ship is drawn: its track while the server moves it, else the
// predicted pose with the visual correction; none when neither exists.
struct OwnVisualPose {
    glm::dvec2 position { 0, 0 };
    double heading = 0;
    glm::dvec2 velocity { 0, 0 };
    double turn_rate = 0;
};
std::optional<OwnVisualPose> own_ship_visual_pose(const PlayState& play);

// The position of own_ship_visual_pose.
std::optional<glm::dvec2> own_position(const PlayState& play);

} // namespace tervanix::client::play
