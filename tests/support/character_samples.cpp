/*
 * Builds fixed character-world records and wraps them in one list per message family. Each call
 * makes a fresh value, so a test can change its copy freely. The list functions join the records
 * with the visit from surface_visit(), which also goes into the snapshots and the input datagram.
 * Ids recur between records and messages, so an id changed in one place should be changed in the
 * others.
 */
#include "tests/support/character_samples.h"

#include "tests/support/server_samples.h"

namespace tervanix::net::samples {

namespace sr = character_server_reliable;
namespace cr = character_client_reliable;

// 70001 does not fit in 16 bits, so a reader that narrows the visit number gets 70001 - 65536 =
// 4465.
WorldVisit surface_visit()
{
    return { character_world_key::Surface { PlanetId { 4 }, SurfaceRegionId { 41 } }, 70001 };
}

CharacterControllerConfig controller_config()
{
    // Filled by position with 18 floats, so moving a field in the struct shifts the values without
    // a compile error.
    return { 0.35f, 1.8f, 1.1f, 0.02f, 0.4f, 0.1f, 0.8f, 0.25f, 2.0f, 4.0f, 6.5f, 1.5f, 30.0f, 6.0f, 25.0f, -19.6f,
        5.0f, 55.0f };
}

GroundEncounterInfo ground_encounter()
{
    GroundEncounterInfo encounter;
    encounter.safe_spawn = { 10.0, -20.0, 1.5 };
    encounter.protected_radius = 12.5f;
    encounter.enemies = {
        { 1, { 40.0, 5.0, 0.0 }, 1.25f, 2, GroundEnemyRole::Trooper },
        { 300, { 60.0, -5.0, 2.0 }, -0.5f, 1, GroundEnemyRole::Commander },
    };
    // The 300 repeats the id of the commander in the list above.
    encounter.objective = GroundRelayObjective { { 55.0, 0.5, 1.0 }, 300 };
    return encounter;
}

CharacterWorldInfo character_world_info()
{
    CharacterWorldInfo info;
    info.display = "Aster · North plateau";
    info.scene = "scenes/surface/plateau";
    info.collision = "collision/surface/plateau";
    // Byte 0 is 200, byte 1 is 199 and so on, so shifted or reversed bytes change the hash. It is
    // not computed from any content.
    for (size_t i = 0; i < info.content_hash.bytes.size(); ++i)
        info.content_hash.bytes[i] = static_cast<uint8_t>(200 - i);
    info.scene_version = 70000;
    info.controller = controller_config();
    info.rules = { true, true, CombatPolicy::Hostile };
    info.encounter = ground_encounter();
    info.interactables = {
        { InteractableId { 31 }, "ship_ramp", { 1.0, 2.0, 0.0 }, 2.5f, CharacterService::Boarding },
        { InteractableId { 1ull << 40 }, "jukebox", { -3.0, 4.5, 0.25 }, 1.5f, CharacterService::Jukebox },
    };
    info.staged_ship = staged_ship();
    info.parked_ships = {
        { ShipId { 900 }, "hauler", "rust", "Slow Mule", { { 30.0, 40.0, 0.0 }, 1.0 }, { 30.0, 40.0, 3.0 },
            { 6.0f, 12.0f, 3.0f } },
        { ShipId { 901 }, "corvette", "ochre", "Dart", { { -30.0, 40.0, 0.0 }, -2.0 }, { -30.0, 40.0, 2.0 },
            { 4.0f, 8.0f, 2.0f } },
    };
    info.ambient_crew = {
        { 7, "crew_a", { 5.0, 6.0, 0.0 }, 0.5f, { 1.0f, 0.5f, 0.25f, 1.0f }, "idle" },
        { 8, "crew_b", { -5.0, 6.0, 0.0 }, -0.5f, { 0.2f, 0.4f, 0.6f, 0.8f }, "crew/idle_a" },
    };
    // The doors differ in the number of moving parts, two against one, so a reader cannot get by
    // with a fixed length.
    info.doors = {
        { 11, { { "door_left", "mesh" }, { "door_right", "mesh" } }, { 0.0, 10.0, 1.0 }, 3.0f, { 0.0f, 0.0f, 2.5f },
            45, "sfx/door_open", "sfx/door_close" },
        { 12, { { "hatch", "panel" } }, { 0.0, -10.0, 1.0 }, 2.0f, { 1.5f, 0.0f, 0.0f }, 30, "", "sfx/hatch" },
    };
    PlayerStationInteriorInfo interior;
    interior.station = StationId { 1ull << 41 };
    interior.owner = PilotId { 42 };
    interior.can_edit = true;
    interior.layout_revision = StationLayoutRevision { 17 };
    // A fixed fill, not a digest of the layout below, so the sample suits a round trip but not a
    // check of the digest against the layout.
    interior.layout_digest.bytes.fill(0xAB);
    // The floor is the 2 x 2 block of cells 7..8 by 0..1, and both props stand on cells of it;
    // keep that when moving either.
    interior.layout.floors = { { 7, 0 }, { 8, 0 }, { 7, 1 }, { 8, 1 } };
    interior.layout.edges = { { { 7, 1, StationGridAxis::Vertical }, StationEdgeKind::Opening },
        { { 8, 2, StationGridAxis::Horizontal }, StationEdgeKind::Wall } };
    interior.layout.props = { { { 7, 1 }, StationPropKind::PartsFabricator, StationRotation::West },
        { { 8, 1 }, StationPropKind::Bench, StationRotation::East } };
    interior.layout.appearance = { StationStyle::Alien, StationFinish::Yellow };
    info.player_station = interior;
    return info;
}

TechnologyView technology_view()
{
    // The two nodes take opposite paths through the optional fields: the first fills the two
    // optional numbers and leaves out the reason, while the second leaves out the numbers, has an
    // empty nested list and gives a reason.
    TechnologyNodeView scanner { "scanner_range", "Scanner Range", "See further.", 2, 5, 300, 250, 120, 10,
        { { "basic_optics", 1 }, { "sensor_suite", 3 } }, true, true, std::nullopt };
    TechnologyNodeView locked { "deep_core", "Deep Core", "Mine deeper.", 0, 3, 0, std::nullopt, std::nullopt, 500,
        {}, false, false, "Needs 500 points in the tree" };
    return { 1200, 1ull << 33, 9, true,
        { { TechTreeId::Exploration, 300, { scanner, locked } }, { TechTreeId::Combat, 0, {} } } };
}

QuantCharacterState quant_character_state(uint32_t net_id)
{
    QuantCharacterState state;
    state.net_id = NetId { net_id };
    state.suit_rgb = { 200, 100, 50 };
    state.actor_kind = 0;
    state.combat = { { 90, 30, 600 }, 4000, 1, 3990, 2 };
    state.weapon_profile = { 0x95, 0x4000 };
    state.x = -123456;
    state.y = 654321;
    state.z = 1500;
    // As 16-bit values, yaw 32768 and vx -32768 have the same bits, 0x8000, so only the right
    // signedness gives back both.
    state.yaw = 32768;
    state.vx = -32768;
    state.vy = 250;
    state.vz = -1;
    state.look_yaw = 16384;
    state.look_pitch = 40000;
    state.flags = 0b1100;
    state.gait = 5;
    state.action = 3;
    state.action_seq = 65535;
    state.action_start_tick = 3995;
    return state;
}

GroundShotEvent ground_shot()
{
    // The shot runs 20 units along x, from 1 to 21, at constant y and z, and names the actor with
    // net id 300.
    return { NetId { 9 }, ground_actor_kind::Pilot {}, { 1.0, 2.0, 1.5 }, { 21.0, 2.0, 1.5 }, NetId { 300 }, 4000,
        65535, true, ground_shot_impact::Actor { ground_actor_kind::GreyCommander { 1 }, 240 } };
}

std::vector<CharacterServerReliable> character_server_messages()
{
    WorldVisit const visit = surface_visit();
    // The order has to follow the variant's alternatives, so a new message goes in at the matching
    // place, not simply at the end.
    std::vector<CharacterServerReliable> all;
    all.emplace_back(sr::PrepareWorld { visit, character_world_info() });
    all.emplace_back(sr::EnteredCharacterWorld { visit, NetId { 9 }, 1ull << 35 });
    all.emplace_back(sr::InteractionResult { visit, InteractableId { 31 },
        character_interaction_result::Authorized { CharacterService::GroundWorkbench } });
    all.emplace_back(sr::AppearanceUpdated { visit, { { 10, 200, 255 } } });
    all.emplace_back(sr::AppearanceUpdateRefused { { visit, "Colour is on cooldown" } });
    all.emplace_back(sr::TechnologyView { { visit, technology_view() } });
    all.emplace_back(sr::TechnologyUpdated { { visit, technology_view() } });
    all.emplace_back(sr::TechnologyRefused { visit, "Not enough points", technology_view() });
    all.emplace_back(sr::DoorState { visit, { 11, DoorPhase::Closing, 5000 } });
    // Index 1 is ship 901 and needs the list to hold two ships; the removal below names the other
    // one, 900.
    all.emplace_back(sr::ParkedShipUpsert { visit, character_world_info().parked_ships[1] });
    all.emplace_back(sr::ParkedShipRemoved { visit, ShipId { 900 } });
    all.emplace_back(sr::GroundShot { visit, ground_shot() });
    all.emplace_back(sr::GroundObjective { visit, { 3, GroundObjectivePhase::RelayOnline, 0, NetId { 9 }, 4090 } });
    all.emplace_back(sr::StationMusic { visit, { "music/station/drift", 12, 93000 } });
    all.emplace_back(sr::StationMusicRefused { { visit, "The jukebox is busy" } });
    return all;
}

std::vector<CharacterClientReliable> character_client_messages()
{
    WorldVisit const visit = surface_visit();
    // Taken from the same record that PrepareWorld carries, so the client's answer matches what
    // the server sent.
    ContentHash hash = character_world_info().content_hash;
    std::vector<CharacterClientReliable> all;
    all.emplace_back(cr::WorldReady { { visit, hash } });
    all.emplace_back(cr::TextRequest { visit, "hello there" });
    all.emplace_back(cr::Interact { visit, InteractableId { 1ull << 40 } });
    all.emplace_back(cr::EndInteraction { { visit } });
    all.emplace_back(cr::UpdateAppearance { visit, { 1, 128, 255 } });
    all.emplace_back(cr::AllocateTechnology { { visit, "scanner_range", 3, 9 } });
    all.emplace_back(cr::RefundTechnology { { visit, "scanner_range", 1, 9 } });
    // The key text repeats the visit 70001, the 9 and the 25 of the other fields, so they have to
    // change together.
    all.emplace_back(cr::GrantTechnologyPoints { visit, 25, "technology-ui:70001:9:25", 9 });
    all.emplace_back(cr::UnlockAllTechnology { { visit, 9 } });
    all.emplace_back(cr::RefundAllTechnology { { visit, 10 } });
    all.emplace_back(cr::ReturnToBoarding { { visit } });
    all.emplace_back(cr::ActivateRelay { { visit } });
    all.emplace_back(cr::SelectStationMusic { visit, InteractableId { 1ull << 40 }, "music/station/drift" });
    return all;
}

std::vector<CharacterSnapshot> character_snapshots()
{
    WorldVisit const visit = surface_visit();
    // Gets its own kind and counters as well as its own id, so swapping the two remote actors is
    // noticed.
    QuantCharacterState alien = quant_character_state(301);
    alien.actor_kind = 6;
    alien.combat.counters = { 240, 42, 900 };
    // The owner's id 9 is the one EnteredCharacterWorld hands out, and the remote ids 300 and 301
    // stay clear of it.
    return {
        character_snapshot::Owner { { visit, 4001, 3999, quant_character_state(9) } },
        character_snapshot::Remote { { visit, 4001, 1, 2, { quant_character_state(300), alien } } },
    };
}

client_datagram::CharacterInput character_input()
{
    CharacterAction action;
    action.move_dir = { 0.5f, -1.0f };
    action.look_yaw = 1.25f;
    action.look_pitch = -0.5f;
    action.sprint = true;
    action.crouch = false;
    action.face_look = true;
    action.aim = true;
    action.fire = true;
    action.jump_seq = 255;
    action.equip_seq = 1;
    action.reload_seq = 2;
    action.view_tick = 3998;
    action.view_frac = 128;
    return { surface_visit(), 4002, action };
}

} // namespace tervanix::net::samples
