#pragma once
// CharacterServerReliable: the server's reliable messages about the on-foot
// character world, carried whole by the Character variant of ServerReliable.
// The visit that a world is prepared for and entered under, and the answers
// and updates while the character is in it: interactions, appearance,
// technology views, doors, parked ships, ground shots, the ground objective
// and the station jukebox. Every message begins with its WorldVisit; a
// receiver applies a message only for the visit of the world it holds
// (route_character_message, net/character_world_rules.h).
//
// The client only reads this family; the writer serves the loopback test
// server.

#include "net/character_appearance.h"
#include "net/character_world.h"
#include "net/ground_combat.h"
#include "net/ids.h"
#include "net/technology_views.h"
#include "net/wire_shapes.h"
#include "net/world_visit.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace tervanix::net {

// The answer to an interaction request for one interactable.
namespace character_interaction_result {

struct Authorized {
    CharacterService service; // the service of the target that may now be used
    bool operator==(const Authorized&) const = default;
};
TERVANIX_RECORD(Authorized, field("service", &Authorized::service));

using TransitionPending = Unit<"TransitionPending">; // the character moves to another world

struct Refused {
    std::string reason; // for the player
    bool operator==(const Refused&) const = default;
};
TERVANIX_RECORD(Refused, field("reason", &Refused::reason));

using CharacterInteractionResult = std::variant<Authorized, TransitionPending, Refused>;
TERVANIX_VARIANT(CharacterInteractionResult);

} // namespace character_interaction_result

using character_interaction_result::CharacterInteractionResult;

// The station jukebox of the current world. A state of a lower revision than
// the one held, or naming a track missing from the catalogue, is ignored.
struct StationMusicState {
    std::string track_id;
    uint64_t revision = 0;
    uint64_t position_ms = 0; // playback position when the server sent it
    bool operator==(const StationMusicState&) const = default;
};
TERVANIX_RECORD(StationMusicState,
    field("track_id", &StationMusicState::track_id),
    field("revision", &StationMusicState::revision),
    field("position_ms", &StationMusicState::position_ms));

namespace character_server_reliable {

// A world to load for a visit; the client answers with WorldReady.
struct PrepareWorld {
    WorldVisit visit;
    CharacterWorldInfo info;
    bool operator==(const PrepareWorld&) const = default;
};
TERVANIX_RECORD(PrepareWorld, field("visit", &PrepareWorld::visit), field("info", &PrepareWorld::info));

// The visit has begun; equal to the visit of the PrepareWorld it follows.
struct EnteredCharacterWorld {
    WorldVisit visit;
    NetId controlled_net_id; // the character the player controls
    uint64_t server_tick = 0; // the prediction's tick base
    bool operator==(const EnteredCharacterWorld&) const = default;
};
TERVANIX_RECORD(EnteredCharacterWorld,
    field("visit", &EnteredCharacterWorld::visit),
    field("controlled_net_id", &EnteredCharacterWorld::controlled_net_id),
    field("server_tick", &EnteredCharacterWorld::server_tick));

struct InteractionResult {
    WorldVisit visit;
    InteractableId target;
    CharacterInteractionResult result;
    bool operator==(const InteractionResult&) const = default;
};
TERVANIX_RECORD(InteractionResult,
    field("visit", &InteractionResult::visit),
    field("target", &InteractionResult::target),
    field("result", &InteractionResult::result));

struct AppearanceUpdated {
    WorldVisit visit;
    CharacterAppearance appearance;
    bool operator==(const AppearanceUpdated&) const = default;
};
TERVANIX_RECORD(AppearanceUpdated,
    field("visit", &AppearanceUpdated::visit),
    field("appearance", &AppearanceUpdated::appearance));

// A visit and a reason text for the player.
struct VisitReason {
    WorldVisit visit;
    std::string reason;
    bool operator==(const VisitReason&) const = default;
};
TERVANIX_RECORD(VisitReason, field("visit", &VisitReason::visit), field("reason", &VisitReason::reason));

// A visit and the whole technology record.
struct VisitTechnology {
    WorldVisit visit;
    TechnologyView view;
    bool operator==(const VisitTechnology&) const = default;
};
TERVANIX_RECORD(VisitTechnology, field("visit", &VisitTechnology::visit), field("view", &VisitTechnology::view));

using AppearanceUpdateRefused = Named<"AppearanceUpdateRefused", VisitReason>;
using TechnologyView = Named<"TechnologyView", VisitTechnology>;
using TechnologyUpdated = Named<"TechnologyUpdated", VisitTechnology>; // after a change

struct TechnologyRefused {
    WorldVisit visit;
    std::string reason;
    std::optional<net::TechnologyView> view; // the current record, when sent
    bool operator==(const TechnologyRefused&) const = default;
};
TERVANIX_RECORD(TechnologyRefused,
    field("visit", &TechnologyRefused::visit),
    field("reason", &TechnologyRefused::reason),
    field("view", &TechnologyRefused::view));

struct DoorState {
    WorldVisit visit;
    CharacterDoorState state;
    bool operator==(const DoorState&) const = default;
};
TERVANIX_RECORD(DoorState, field("visit", &DoorState::visit), field("state", &DoorState::state));

struct ParkedShipUpsert {
    WorldVisit visit;
    ParkedShipInfo ship;
    bool operator==(const ParkedShipUpsert&) const = default;
};
TERVANIX_RECORD(ParkedShipUpsert, field("visit", &ParkedShipUpsert::visit), field("ship", &ParkedShipUpsert::ship));

struct ParkedShipRemoved {
    WorldVisit visit;
    ShipId ship; // the parked ship that left
    bool operator==(const ParkedShipRemoved&) const = default;
};
TERVANIX_RECORD(ParkedShipRemoved, field("visit", &ParkedShipRemoved::visit), field("ship", &ParkedShipRemoved::ship));

struct GroundShot {
    WorldVisit visit;
    GroundShotEvent shot;
    bool operator==(const GroundShot&) const = default;
};
TERVANIX_RECORD(GroundShot, field("visit", &GroundShot::visit), field("shot", &GroundShot::shot));

struct GroundObjective {
    WorldVisit visit;
    GroundObjectiveStatus status;
    bool operator==(const GroundObjective&) const = default;
};
TERVANIX_RECORD(GroundObjective, field("visit", &GroundObjective::visit), field("status", &GroundObjective::status));

struct StationMusic {
    WorldVisit visit;
    StationMusicState state;
    bool operator==(const StationMusic&) const = default;
};
TERVANIX_RECORD(StationMusic, field("visit", &StationMusic::visit), field("state", &StationMusic::state));

using StationMusicRefused = Named<"StationMusicRefused", VisitReason>;

using CharacterServerReliable = std::variant<
    PrepareWorld,
    EnteredCharacterWorld,
    InteractionResult,
    AppearanceUpdated,
    AppearanceUpdateRefused,
    TechnologyView,
    TechnologyUpdated,
    TechnologyRefused,
    DoorState,
    ParkedShipUpsert,
    ParkedShipRemoved,
    GroundShot,
    GroundObjective,
    StationMusic,
    StationMusicRefused>;
TERVANIX_VARIANT(CharacterServerReliable);

} // namespace character_server_reliable

using character_server_reliable::CharacterServerReliable;

// The visit the message belongs to: every variant carries one first.
const WorldVisit& character_message_visit(const CharacterServerReliable& message);

TERVANIX_WIRE_EXTERN(CharacterInteractionResult);
TERVANIX_WIRE_EXTERN(StationMusicState);
TERVANIX_WIRE_EXTERN(character_server_reliable::PrepareWorld);
TERVANIX_WIRE_EXTERN(CharacterServerReliable);

} // namespace tervanix::net
