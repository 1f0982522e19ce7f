/*
 * Builds fixed sample values for the server's messages, with no randomness or stored state, so
 * each call returns the same data for the same arguments. Small builders supply the parts of
 * larger ones: hull stats, zones, actors and ships go into station views and entity data, and
 * these end up in server_reliables() and server_datagrams(). The figures mix negative numbers, ids
 * wider than 16 or 32 bits, and optional fields both set and missing. Many values are filled by
 * position, so their order must follow the field order of the types.
 */
#include "tests/support/server_samples.h"

namespace tervanix::net::samples {

namespace sr = server_reliable;

HullStats hull_stats()
{
    // The numbers are matched to fields by position alone; if two fields of the same type changed
    // places, this would still compile with the values swapped.
    return { 220.5, 40.0, 0.25, 1.75, 1.6, 18.0, 900.0, 2.5, 450.0, 12.0, 80.0, 350.0, 4.5, 1200.0, 2600.0 };
}

ZoneInfo zone_info()
{
    ZoneInfo zone;
    // 70000 is above 65535, so this id does not survive being narrowed to 16 bits.
    zone.id = ZoneId { 70000 };
    zone.name = "Kestrel Reach";
    zone.skybox = "skyboxes/kestrel";
    zone.star_direction = { 0.6, -0.8, 0.1 };
    zone.star_color = { 1.0f, 0.9f, 0.75f };
    zone.star_intensity = 3.5f;
    zone.safe_circles = { { 0.0, 0.0, 2500.0 }, { -12000.5, 400.0, 800.0 } };
    zone.mining_fields = { { 8000.0, -3000.0, 1500.0 } };
    // The second id is 2^40, too large for 32 bits. The cast comes before the shift because
    // shifting a plain int that far is undefined.
    zone.stations = {
        { StationId { 7 }, "Halden Port", { 100.0, -250.5 }, 300.0 },
        { StationId { uint64_t(1) << 40 }, "Outer Ring", { -9000.0, 9000.0 }, 450.0 },
    };
    zone.gates = { { GateId { 12 }, "Gate to Vesk", "Vesk", { 15000.0, 0.0 }, 600.0 } };
    // Each entry uses a different target type. The station and planet entries repeat the ids,
    // names, positions and radii of station 7 above and planet 4 below, so change them together.
    // The scenery index 65535 is the largest 16-bit value.
    zone.pois = {
        { poi_target::Station { StationId { 7 } }, PoiKind::Station, "Halden Port", { 100.0, -250.5 }, 300.0, 350.0 },
        { poi_target::Site { { ZoneId { 300 }, 2 } }, PoiKind::Site, "Derelict", { 50.0, 60.0 }, 40.0, 90.0 },
        { poi_target::PlanetScenery { { ZoneId { 70000 }, 65535 } }, PoiKind::Planet, "Moonlet", { -1.0, 2.0 }, 5.0,
            6.0 },
        { poi_target::Planet { PlanetId { 4 } }, PoiKind::Planet, "Aster", { 30000.0, 1000.0 }, 9000.0, 9500.0 },
    };
    PlanetBodySpec body;
    body.planet_class = PlanetClass::GasGiant;
    // This seed takes 48 bits, so a 32-bit field would cut it.
    body.seed = 0xDEAD'BEEF'1234;
    body.depth = 4000.0;
    body.axial_tilt_deg = 12.5;
    body.spin_period_s = -900.0;
    body.atmosphere = 0.8f;
    body.sea_level = 0.4f;
    body.rings = RingSpec { 1.4, 2.2 };
    body.parent = 3;
    // One planet has two regions and a body, the other an empty region list and no body, so both
    // the filled and the missing form appear in a single zone.
    zone.planets = {
        { PlanetId { 4 }, "Aster", { 30000.0, 1000.0 }, 9000.0,
            { { SurfaceRegionId { 41 }, "North plateau", { 29000.0, 500.0 }, 700.0 },
                { SurfaceRegionId { 42 }, "Salt flats", { 31000.0, 1500.0 }, 650.0 } },
            body },
        { PlanetId { 5 }, "Cinder", { -30000.0, 0.0 }, 3000.0, {}, std::nullopt },
    };
    return zone;
}

UniverseCatalogInfo universe_catalog()
{
    // The two links describe one connection from both ends: zone 1 gate 12 leads to zone 70000
    // gate 13, and the second entry is its reverse.
    return {
        9,
        {
            { ZoneId { 1 }, "Kestrel Reach", "Inner Verge", { 10.5, -20.0 }, SecurityLevel::High },
            { ZoneId { 70000 }, "Vesk", "Outer Verge", { -1e6, 3e5 }, SecurityLevel::Lawless },
        },
        {
            { ZoneId { 1 }, GateId { 12 }, ZoneId { 70000 }, GateId { 13 } },
            { ZoneId { 70000 }, GateId { 13 }, ZoneId { 1 }, GateId { 12 } },
        },
    };
}

ActorIdentity player_actor()
{
    return actor_identity::Player { PilotId { 42 }, "Mara Quell" };
}

ActorIdentity npc_actor()
{
    return actor_identity::Npc { NpcIdentity { NpcId { 9001 }, "Rust Jackal", NpcFaction::HollowCrown, NpcRole::Pirate } };
}

PilotCombatProfile combat_profile()
{
    // One positive and one negative modifier, so a lost sign would show.
    return { { { WeaponTechStat::LaserDps, 1500 }, { WeaponTechStat::MissileDamage, -250 } }, 3 };
}

std::vector<EntityStatic> entity_statics()
{
    // One entry for each of six entity kinds; server_reliables() turns each into a spawn message.
    // The drone's last figure, 255, is the largest 8-bit value, and the wreck's last, 2^33, needs
    // more than 32 bits.
    return {
        entity_static::Ship { "kestrel_mk2", "crimson", npc_actor(), combat_profile() },
        entity_static::Scenery { SceneryKind::Station, "prefabs/station_a", 120.0, 1.5, { { -40.0, 75.25 }, 1.25 },
            DepositInfo { "ice", 0.75f } },
        entity_static::Missile { "hornet", NetId { 77 } },
        entity_static::Drone { "wasp", NetId { 78 }, 255 },
        entity_static::GasCloud { { { 900.0, 901.0 }, -0.5 }, 2500.0, "xenon", 0.5f },
        entity_static::Wreck { "prefabs/wreck", { { 5.0, 6.0 }, 3.0 }, 22.0, { { "ore", 12.5f }, { "scrap", 1.0f } },
            uint64_t(1) << 33 },
    };
}

ShipSummary ship_summary()
{
    // The two slots carry different states, one with figures and one without, and their leading
    // numbers 0 and 3 are not consecutive, so a list position cannot stand in for them.
    DroneBaySnapshot bay { 300,
        { { 0, 70000, "wasp", drone_slot_state::Ready { 40.0f, 12.5f } }, { 3, 1, "wasp", drone_slot_state::Empty {} } } };
    return { ShipId { 555 }, "Dawn Treader", "kestrel_mk2", "Kestrel Mk II", "crimson", 812.5f,
        { { "ore", 40.0 }, { "ice", 2.25 } }, 120.0, -35, bay };
}

HullOffer hull_offer()
{
    return { "hauler_l", "Hauler L", false, "Reach trade rank 3", hull_stats(), 2, { "white", "olive" }, 125000,
        { { "alloy", 40.0 }, { "circuits", 6.5 } } };
}

StagedShipInfo staged_ship()
{
    return { ShipId { 556 }, "kestrel_mk2", "olive", "Second Wind", { { 1.0, 2.0, 3.0 }, 0.5 }, InteractableId { 31 },
        { { -4.0, 5.5, 0.0 }, -1.5 } };
}

StationView station_view()
{
    // Starts as a copy of the ship also passed on its own below, then gets another id and loses
    // its drone bay. The view thus holds one ship with a bay and one without.
    ShipSummary hangared = ship_summary();
    hangared.id = ShipId { 556 };
    hangared.drone_bay = std::nullopt;
    // In the last list each of the two optional figures is set once and missing once: ore has only
    // the first, ice only the second, and that one is negative.
    return { StationId { 7 }, "Halden Port", StationCapabilities { 0x3E }, PilotId { 42 }, true, -1, ship_summary(),
        { hangared }, { { "ore", 1500.0 }, { "ice", 0.5 } }, { hull_offer() },
        { { "ore", "Iron ore", 12, std::nullopt }, { "ice", "Water ice", std::nullopt, -3 } } };
}

static ContentHash counting_hash(uint8_t start)
{
    ContentHash hash;
    // Each byte is 7 more than the one before, modulo 256: a start of 1 gives 1, 8, 15, and a
    // start of 200 reaches 256 at index 8 and wraps to 0. The result is a pattern, not a digest of
    // any content.
    for (size_t i = 0; i < hash.bytes.size(); ++i)
        hash.bytes[i] = static_cast<uint8_t>(start + i * 7);
    return hash;
}

PrepareSpace prepare_space()
{
    // The three hashes start from 1, 200 and 90, so they differ from their first byte on and a
    // mix-up between them can be seen.
    return { { ZoneId { 70000 }, uint64_t(1) << 35 }, zone_info(), "environments/vesk", "prefabs/kestrel_mk2",
        { { SpaceAssetKind::Prefab, "prefabs/kestrel_mk2", counting_hash(1) },
            { SpaceAssetKind::Lut, "luts/vesk", counting_hash(200) } },
        counting_hash(90) };
}

QuantEntity quant_entity(uint32_t net_id)
{
    // A ship within 300 m of the origin, moving at cruise speed: most figures
    // take the 3-byte varint form, as in a busy zone.
    int32_t const spread = static_cast<int32_t>(net_id % 17) * 1'500;
    QuantEntity entity;
    entity.net_id = NetId { net_id };
    // The spread runs from 0 to 24,000, which keeps dx between -12,000 and 12,000, with dy its
    // exact negative. Id 100 leaves 15 modulo 17, so the spread is 22,500, dx is -10,500 and dy is
    // 10,500.
    entity.dx = 12'000 - spread;
    entity.dy = -12'000 + spread;
    // The cast keeps the low 16 bits: id 100 gives 273,100, which becomes 10,956.
    entity.heading = static_cast<uint16_t>(net_id * 2'731);
    entity.vx = 1'200;
    entity.vy = -850;
    entity.ang_vel = -300;
    entity.throttle = 200;
    entity.aim_x = 1'600;
    entity.aim_y = -400;
    entity.hp = 230;
    entity.shield = 128;
    entity.firing = 1;
    // The target is simply the next id, so the last entity of a snapshot points at one that the
    // snapshot does not contain.
    entity.target = net_id + 1;
    entity.turrets = { static_cast<uint16_t>(net_id * 97), 40'000 };
    entity.beam_hits = { net_id + 1, 0 };
    entity.rounds = 6;
    entity.reload = 255;
    // Only ids divisible by 3 get a nonzero value: 102 gives 104, while 100 and 101 give 0.
    entity.mining = net_id % 3 == 0 ? net_id + 2 : 0;
    entity.drive = static_cast<uint8_t>(net_id % 4);
    return entity;
}

Snapshot snapshot(size_t count)
{
    Snapshot snapshot;
    snapshot.zone = ZoneId { 70000 };
    snapshot.tick = 1'234'567;
    snapshot.last_input_tick = 1'234'560;
    snapshot.origin = { -120'000'000, 45'000'000 };
    // Always a single part, whatever `count` is; a large count makes a larger snapshot, not more
    // parts.
    snapshot.part = 0;
    snapshot.parts = 1;
    // Ids run upward from 100, so a count of 3 gives 100, 101 and 102; a count of 0 leaves the
    // list empty.
    for (size_t i = 0; i < count; ++i)
        snapshot.entities.push_back(quant_entity(static_cast<uint32_t>(100 + i)));
    return snapshot;
}

VoiceServerPacket voice_packet()
{
    VoiceServerPacket packet { 42, 77, 3, 70000, {} };
    // A repeatable pattern of 120 bytes, not encoded audio. Values wrap at 256: index 19 gives 247
    // and index 20 gives 4.
    for (size_t i = 0; i < 120; ++i)
        packet.opus.push_back(static_cast<uint8_t>(i * 13));
    return packet;
}

std::vector<ServerReliable> server_reliables()
{
    std::vector<ServerReliable> messages;
    // Takes the message by value and moves it into the list, so each temporary passed in is not
    // copied again.
    auto add = [&](ServerReliable message) { messages.push_back(std::move(message)); };
    add(sr::UniverseCatalog { universe_catalog() });
    add(sr::Welcome { PilotId { 42 }, "Mara Quell", NetId { 9 }, uint64_t(1) << 32, hull_stats(), zone_info(), -1,
        station_view(), character_world_key::Surface { PlanetId { 4 }, SurfaceRegionId { 41 } } });
    // The loop keeps the returned vector alive, so its elements can be moved from. Each of these
    // spawns carries net id 300: the list is a set of separate samples, not a session to replay in
    // order.
    for (EntityStatic& data : entity_statics())
        add(sr::Spawn { NetId { 300 }, std::move(data) });
    add(sr::Despawn { NetId { 9 } });
    add(sr::Kick { { "Server restarting" } });
    add(sr::ShipDestroyed { NetId { 300 }, 99, player_actor(), npc_actor() });
    add(sr::MissileDetonated { NetId { 301 }, 100, { 1.5, -2.5 }, NetId { 300 } });
    add(sr::DroneDestroyed { { NetId { 302 }, 101, { 3.0, 4.0 } } });
    add(sr::YouDied { player_actor(), 90 });
    add(sr::Respawn { NetId { 10 }, 5000, hull_stats() });
    add(sr::DepositChanged { NetId { 303 }, 128 });
    add(sr::DepositDepleted { { NetId { 303 }, 102, { -7.0, 8.0 } } });
    add(sr::WreckChanged { NetId { 304 }, { { "ore", 3.0f }, { "scrap", 0.5f } } });
    add(sr::Hold { { { "ore", 40.0f }, { "ice", 2.25f } }, 120.0f });
    add(sr::Docked { { station_view() } });
    add(sr::StationUpdated { { station_view() } });
    add(sr::StationRefused { { "Not enough credits" } });
    add(sr::TravelRefused { { "Gate is closed" } });
    add(sr::Jumped { zone_info(), NetId { 11 }, 6000, hull_stats() });
    add(sr::LandingRefused { { "Too fast to land" } });
    add(sr::PrepareSpace { prepare_space() });
    // The middle figure is far above the 32-bit range, so it needs a 64-bit field.
    add(sr::Auth { auth_server::Authenticated { SecretString("refresh-token-1"), 1'800'000'000'000,
        SecretString("recovery-key-1") } });
    return messages;
}

std::vector<ServerDatagram> server_datagrams()
{
    // One snapshot with three entities and one voice packet, each wrapped in its own datagram
    // type.
    return { server_datagram::Snapshot { snapshot(3) }, server_datagram::Voice { voice_packet() } };
}

} // namespace tervanix::net::samples
