// Every record and enum of the server messages, fully populated, written and
// read back: the same value, the same bytes again, the same text; and every
// proper prefix of its bytes refused as cut short.
#include "net/server_datagrams.h"
#include "net/server_messages.h"
#include "net/wire_rules.h"
#include "tests/net/server_wire_bytes.h"
#include "tests/support/server_samples.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace tervanix::net {
namespace {

using test::Bytes;

// Drives sample values through encode, decode and encode again, and compares value, bytes and text
// at both ends. Tables of named cases hide the differing record types behind one callable, so a
// single loop can run them, while the message lists go straight to the shared check. That check
// then cuts the encoding at each shorter length and expects an end-of-input refusal. Its
// assertions leave just the current check, so a broken record does not keep later ones from
// running. The message test also compares the set of variants present in the samples with a fixed
// list of indexes.
template<typename T>
void check_round_trip(const T& value)
{
    // The encoding is the reference for the later steps. Comparing bytes as well as values matters
    // because == on doubles takes -0.0 and 0.0 as equal, so a lost sign would show in the second
    // encoding but not in the comparison.
    Bytes const bytes = encode_message(value);
    auto const decoded = decode_message<T>(bytes);
    ASSERT_TRUE(decoded) << decoded.error().display();
    EXPECT_TRUE(*decoded == value) << wire_text(*decoded);
    EXPECT_EQ(encode_message(*decoded), bytes);
    EXPECT_EQ(wire_text(*decoded), wire_text(value));
    // Length 0 is included, so a value must encode to at least one byte and an empty input must be
    // refused. Assertions rather than expectations stop at the first bad length, which avoids one
    // failure for each remaining prefix of a large record.
    for (size_t length = 0; length < bytes.size(); ++length) {
        auto const prefix = decode_message<T>(std::span(bytes).first(length));
        ASSERT_FALSE(prefix) << "a prefix of " << length << " bytes decoded";
        ASSERT_TRUE(prefix.error().text.starts_with("UnexpectedEnd")) << length << ": " << prefix.error().text;
    }
}

// The callable takes and returns nothing, which lets rows for unrelated record types share one
// vector.
struct RoundTripCase {
    std::string what;
    std::function<void()> check;
};

// T must be spelled out by the caller, because a lambda does not deduce std::function<T()>. It
// also fixes the type that is decoded: a Gate target is read back as a PoiTarget, with its variant
// index, not as a bare Gate.
template<typename T>
RoundTripCase row(std::string what, std::function<T()> make)
{
    // The maker is copied into the closure and runs when the check does, so building the table
    // creates no sample records for these rows.
    return { std::move(what), [make] { check_round_trip(make()); } };
}

// The lambdas return by value, so an element taken from a temporary such as zone_info() is copied
// out before that temporary dies. The fixed indexes and the dereferenced optionals rely on the
// samples staying large and full enough; nothing here checks that.
std::vector<RoundTripCase> record_cases()
{
    using namespace samples;
    // Variant types get a row per alternative listed. Several numbers are chosen wide: 300 does
    // not fit in one byte, 70000 not in two and 1 << 50 not in four, so a reader that narrows them
    // would return a different value.
    std::vector<RoundTripCase> cases = {
        row<Vec2>("Vec2", [] { return Vec2 { -1.5, 1e300 }; }),
        row<Vec3>("Vec3", [] { return Vec3 { 0.5, -0.0, 3.0 }; }),
        row<Circle>("Circle", [] { return zone_info().safe_circles[1]; }),
        row<LightColor>("LightColor", [] { return zone_info().star_color; }),
        row<StationInfo>("StationInfo", [] { return zone_info().stations[1]; }),
        row<GateInfo>("GateInfo", [] { return zone_info().gates[0]; }),
        row<PoiTarget>("PoiTarget::Gate", [] { return PoiTarget { poi_target::Gate { GateId { 70000 } } }; }),
        row<PoiTarget>("PoiTarget::Field", [] { return PoiTarget { poi_target::Field { { ZoneId { 1 }, 300 } } }; }),
        row<PoiTarget>("PoiTarget::Cloud", [] { return PoiTarget { poi_target::Cloud { { ZoneId { 2 }, 1 } } }; }),
        row<PoiKind>("PoiKind", [] { return PoiKind::Cloud; }),
        row<PoiInfo>("PoiInfo", [] { return zone_info().pois[2]; }),
        row<PlanetClass>("PlanetClass", [] { return PlanetClass::Volcanic; }),
        row<RingSpec>("RingSpec", [] { return RingSpec { 1.3, 2.5 }; }),
        row<PlanetBodySpec>("PlanetBodySpec", [] { return *zone_info().planets[0].body; }),
        row<LandingSiteInfo>("LandingSiteInfo", [] { return zone_info().planets[0].landing_sites[1]; }),
        row<PlanetInfo>("PlanetInfo", [] { return zone_info().planets[0]; }),
        row<ZoneInfo>("ZoneInfo", zone_info),
        row<SecurityLevel>("SecurityLevel", [] { return SecurityLevel::Low; }),
        row<UniverseSystemInfo>("UniverseSystemInfo", [] { return universe_catalog().systems[1]; }),
        row<UniverseGateConnectionInfo>("UniverseGateConnectionInfo", [] { return universe_catalog().gates[1]; }),
        row<UniverseCatalogInfo>("UniverseCatalogInfo", universe_catalog),
        row<DepositInfo>("DepositInfo", [] { return DepositInfo { "ice", 0.25f }; }),
        row<WeaponTechStat>("WeaponTechStat", [] { return WeaponTechStat::MissileTurnRate; }),
        row<PilotCombatProfile>("PilotCombatProfile", combat_profile),
        row<NpcFaction>("NpcFaction", [] { return NpcFaction::StarwardVigil; }),
        row<NpcRole>("NpcRole", [] { return NpcRole::Hauler; }),
        row<NpcIdentity>("NpcIdentity", [] { return std::get<actor_identity::Npc>(npc_actor()).value; }),
        row<ActorIdentity>("ActorIdentity::Player", player_actor),
        row<ActorIdentity>("ActorIdentity::Npc", npc_actor),
        row<Transform2>("Transform2", [] { return Transform2 { { 1.0, 2.0 }, -3.0 }; }),
        row<SceneryKind>("SceneryKind", [] { return SceneryKind::Planet; }),
        row<CharacterWorldKey>("CharacterWorldKey::Station",
            [] { return CharacterWorldKey { character_world_key::Station { StationId { 7 } } }; }),
        row<CharacterWorldKey>("CharacterWorldKey::Hangar",
            [] { return CharacterWorldKey { character_world_key::Hangar { HangarInstanceId { uint64_t(1) << 50 } } }; }),
        row<CharacterWorldKey>("CharacterWorldKey::Surface",
            [] { return CharacterWorldKey { character_world_key::Surface { PlanetId { 4 }, SurfaceRegionId { 41 } } }; }),
        row<CharacterTransform>("CharacterTransform", [] { return staged_ship().transform; }),
        row<HullStats>("HullStats", hull_stats),
        row<StationCapabilities>("StationCapabilities", [] { return StationCapabilities { 0xFFFF }; }),
        row<DroneSlotState>("DroneSlotState::Ready", [] { return DroneSlotState { drone_slot_state::Ready { 1.0f, 2.0f } }; }),
        row<DroneSlotState>("DroneSlotState::Empty", [] { return DroneSlotState { drone_slot_state::Empty {} }; }),
        row<DroneSlotSnapshot>("DroneSlotSnapshot", [] { return ship_summary().drone_bay->slots[0]; }),
        row<DroneBaySnapshot>("DroneBaySnapshot", [] { return *ship_summary().drone_bay; }),
        row<ShipSummary>("ShipSummary", ship_summary),
        row<HullOffer>("HullOffer", hull_offer),
        row<MarketRow>("MarketRow", [] { return station_view().market[1]; }),
        row<StagedShipInfo>("StagedShipInfo", staged_ship),
        row<StationView>("StationView", station_view),
        row<ContentHash>("ContentHash", [] { return prepare_space().content_hash; }),
        row<SpaceTransition>("SpaceTransition", [] { return prepare_space().transition; }),
        row<SpaceAssetKind>("SpaceAssetKind", [] { return SpaceAssetKind::Cubemap; }),
        row<SpaceAssetRequirement>("SpaceAssetRequirement", [] { return prepare_space().assets[1]; }),
        row<PrepareSpace>("PrepareSpace", prepare_space),
        row<DriveMode>("DriveMode", [] { return DriveMode::Jump; }),
        row<QuantEntity>("QuantEntity", [] { return quant_entity(7); }),
        row<Snapshot>("Snapshot", [] { return snapshot(4); }),
        row<VoiceServerPacket>("VoiceServerPacket", voice_packet),
    };
    // The record is captured by copy because the range is a temporary that is gone when the loop
    // ends, while the check runs later. The counter keeps the names apart: "EntityStatic 0",
    // "EntityStatic 1" and so on.
    for (size_t i = 0; EntityStatic const& data : entity_statics())
        cases.push_back(row<EntityStatic>("EntityStatic " + std::to_string(i++), [data] { return data; }));
    return cases;
}

TEST(ServerWireRecords, EveryRecordRoundTrips)
{
    for (const RoundTripCase& c : record_cases()) {
        // Failures are reported at the same lines of the shared template whatever the type, so the
        // trace is what names the record.
        SCOPED_TRACE(c.what);
        c.check();
    }
}

TEST(ServerWireRecords, EveryMessageRoundTrips)
{
    std::vector<ServerReliable> const messages = samples::server_reliables();
    // A set, so several samples of one variant count once.
    std::set<size_t> variants;
    for (const ServerReliable& message : messages)
        variants.insert(message.index());
    // Every variant but the message families that bring their own readers.
    std::set<size_t> const readable = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22 };
    // Equality works both ways: a variant that lost its sample fails, and so does a sample whose
    // index is not listed. Indexes follow the order of alternatives, so inserting one in the
    // middle shifts those after it and this list must follow.
    EXPECT_EQ(variants, readable);
    for (const ServerReliable& message : messages) {
        // The text form stands in for a name and is cut to 60 characters to keep large messages
        // out of the trace; substr from 0 also accepts shorter texts.
        SCOPED_TRACE(wire_text(message).substr(0, 60));
        check_round_trip(message);
    }
    for (const ServerDatagram& datagram : samples::server_datagrams()) {
        SCOPED_TRACE(wire_text(datagram).substr(0, 60));
        check_round_trip(datagram);
    }
}

} // namespace
} // namespace tervanix::net
