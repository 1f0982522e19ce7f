#pragma once
// The pilot's ground inventory as the server sends it: weapon parts in
// secured storage and outside it, the weapons assembled from parts, the
// equipped weapon, and the loot containers of character worlds and space
// zones.
//
// Every list is refused as soon as its count passes its limit. Reading checks
// nothing else beyond the wire rules: ids of 0, qualities above 3, repeated
// ids and the weapon rules are judged by validate_ground_inventory_message
// (net/character_checks.h) before anything is applied.

#include "net/ids.h"
#include "net/wire_shapes.h"
#include "net/world_visit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tervanix::net {

// What a part is; its index is also the weapon slot it fills (Frame, Stock,
// Grip, Underbarrel, Barrel, Sight, Muzzle, Magazine).
TERVANIX_ENUM(GroundPartDefinition, uint8_t, Frame2, Supporter2, Grip3, ExtraGrip, Blaster, ScopeSquare, Comp3, Ammo1);

struct GroundPartInstance {
    GroundPartId id;
    GroundPartDefinition definition = GroundPartDefinition::Frame2;
    uint8_t quality = 0; // 0 to 3, higher is better
    bool operator==(const GroundPartInstance&) const = default;
};
TERVANIX_RECORD(GroundPartInstance,
    field("id", &GroundPartInstance::id),
    field("definition", &GroundPartInstance::definition),
    field("quality", &GroundPartInstance::quality));

inline constexpr char GROUND_INVENTORY_LIMIT_TEXT[] = "ground inventory collection exceeds its limit";

template<size_t Limit>
using GroundPartList = CountedList<GroundPartInstance, Limit, GROUND_INVENTORY_LIMIT_TEXT>;

struct GroundWeaponAssembly {
    GroundWeaponId id;
    std::string name; // the pilot's name for it
    CountedList<GroundPartInstance, 8, "too many weapon parts"> parts; // at most one a slot
    bool operator==(const GroundWeaponAssembly&) const = default;
};
TERVANIX_RECORD(GroundWeaponAssembly,
    field("id", &GroundWeaponAssembly::id),
    field("name", &GroundWeaponAssembly::name),
    field("parts", &GroundWeaponAssembly::parts));

// The whole inventory at one revision; an older revision than the one held is
// stale.
struct GroundInventoryView {
    uint64_t revision = 0;
    GroundPartList<64> secured_parts;
    GroundPartList<128> unsecured_parts;
    CountedList<GroundWeaponAssembly, 16, GROUND_INVENTORY_LIMIT_TEXT> weapons;
    std::optional<GroundWeaponId> equipped;
    bool operator==(const GroundInventoryView&) const = default;
};
TERVANIX_RECORD(GroundInventoryView,
    field("revision", &GroundInventoryView::revision),
    field("secured_parts", &GroundInventoryView::secured_parts),
    field("unsecured_parts", &GroundInventoryView::unsecured_parts),
    field("weapons", &GroundInventoryView::weapons),
    field("equipped", &GroundInventoryView::equipped));

struct GroundLootContainerInfo {
    GroundLootContainerId id;
    Vec3 position; // metres, in the character world's or the space zone's coordinates
    bool is_public = false; // a shared container ("Salvage"), else the pilot's own ("Loot")
    GroundPartList<128> parts;
    bool operator==(const GroundLootContainerInfo&) const = default;
};
TERVANIX_RECORD(GroundLootContainerInfo,
    field("id", &GroundLootContainerInfo::id),
    field("position", &GroundLootContainerInfo::position),
    field("public", &GroundLootContainerInfo::is_public),
    field("parts", &GroundLootContainerInfo::parts));

using GroundLootContainers = CountedList<GroundLootContainerInfo, 32, GROUND_INVENTORY_LIMIT_TEXT>;

namespace ground_inventory_message {

// The full inventory, applied whenever it arrives.
using Snapshot = Single<"Snapshot", GroundInventoryView>;

// The answer to the request with this id: the inventory after the change.
struct Changed {
    uint64_t request_id = 0;
    GroundInventoryView view;
    bool operator==(const Changed&) const = default;
};
TERVANIX_RECORD(Changed, field("request_id", &Changed::request_id), field("view", &Changed::view));

// A request turned down; the id is absent when the refusal answers none, and
// the view, when present, lets the client resynchronise.
struct Refused {
    std::optional<uint64_t> request_id;
    std::string reason; // for the pilot; at most 256 bytes
    std::optional<GroundInventoryView> view;
    bool operator==(const Refused&) const = default;
};
TERVANIX_RECORD(Refused,
    field("request_id", &Refused::request_id),
    field("reason", &Refused::reason),
    field("view", &Refused::view));

// Every loot container of one visit of a character world.
struct LootSnapshot {
    WorldVisit visit;
    GroundLootContainers containers;
    bool operator==(const LootSnapshot&) const = default;
};
TERVANIX_RECORD(LootSnapshot, field("visit", &LootSnapshot::visit), field("containers", &LootSnapshot::containers));

// Every loot container of one space zone.
struct SpaceLootSnapshot {
    ZoneId zone;
    GroundLootContainers containers;
    bool operator==(const SpaceLootSnapshot&) const = default;
};
TERVANIX_RECORD(SpaceLootSnapshot,
    field("zone", &SpaceLootSnapshot::zone),
    field("containers", &SpaceLootSnapshot::containers));

using GroundInventoryMessage = std::variant<Snapshot, Changed, Refused, LootSnapshot, SpaceLootSnapshot>;
TERVANIX_VARIANT(GroundInventoryMessage);

} // namespace ground_inventory_message

using ground_inventory_message::GroundInventoryMessage;

// What the client asks of its ground inventory. A request that changes the
// inventory quotes the revision of the view held, and its request_id is
// echoed by the Changed or Refused that answers it.
namespace ground_inventory_request {

using Refresh = Unit<"Refresh">;

// The parts a weapon mounts, in slot order, one a filled slot.
using WeaponPartIds = CountedList<GroundPartId, 8, "too many weapon parts">;

struct BuildWeapon {
    WorldVisit visit;
    uint64_t request_id = 0;
    uint64_t expected_revision = 0;
    std::string name; // trimmed
    WeaponPartIds parts;
    bool operator==(const BuildWeapon&) const = default;
};
TERVANIX_RECORD(BuildWeapon,
    field("visit", &BuildWeapon::visit),
    field("request_id", &BuildWeapon::request_id),
    field("expected_revision", &BuildWeapon::expected_revision),
    field("name", &BuildWeapon::name),
    field("parts", &BuildWeapon::parts));

struct EquipWeapon {
    WorldVisit visit;
    uint64_t request_id = 0;
    uint64_t expected_revision = 0;
    GroundWeaponId weapon_id;
    bool operator==(const EquipWeapon&) const = default;
};
TERVANIX_RECORD(EquipWeapon,
    field("visit", &EquipWeapon::visit),
    field("request_id", &EquipWeapon::request_id),
    field("expected_revision", &EquipWeapon::expected_revision),
    field("weapon_id", &EquipWeapon::weapon_id));

// Tag 3: a visit, an id and a revision and nothing else. This client never
// sends it; it is carried so that every request a peer writes reads.
struct VisitOnly {
    WorldVisit visit;
    uint64_t request_id = 0;
    uint64_t expected_revision = 0;
    bool operator==(const VisitOnly&) const = default;
};
TERVANIX_RECORD(VisitOnly,
    field("visit", &VisitOnly::visit),
    field("request_id", &VisitOnly::request_id),
    field("expected_revision", &VisitOnly::expected_revision));

struct CollectLoot {
    WorldVisit visit;
    uint64_t request_id = 0;
    uint64_t expected_revision = 0;
    GroundLootContainerId container_id;
    bool operator==(const CollectLoot&) const = default;
};
TERVANIX_RECORD(CollectLoot,
    field("visit", &CollectLoot::visit),
    field("request_id", &CollectLoot::request_id),
    field("expected_revision", &CollectLoot::expected_revision),
    field("container_id", &CollectLoot::container_id));

// In space there is no character world, so no visit.
struct CollectSpaceLoot {
    uint64_t request_id = 0;
    uint64_t expected_revision = 0;
    GroundLootContainerId container_id;
    bool operator==(const CollectSpaceLoot&) const = default;
};
TERVANIX_RECORD(CollectSpaceLoot,
    field("request_id", &CollectSpaceLoot::request_id),
    field("expected_revision", &CollectSpaceLoot::expected_revision),
    field("container_id", &CollectSpaceLoot::container_id));

struct ModifyWeapon {
    WorldVisit visit;
    uint64_t request_id = 0;
    uint64_t expected_revision = 0;
    GroundWeaponId weapon_id; // the weapon being changed
    std::string name;
    WeaponPartIds parts;
    bool operator==(const ModifyWeapon&) const = default;
};
TERVANIX_RECORD(ModifyWeapon,
    field("visit", &ModifyWeapon::visit),
    field("request_id", &ModifyWeapon::request_id),
    field("expected_revision", &ModifyWeapon::expected_revision),
    field("weapon_id", &ModifyWeapon::weapon_id),
    field("name", &ModifyWeapon::name),
    field("parts", &ModifyWeapon::parts));

using GroundInventoryRequest
    = std::variant<Refresh, BuildWeapon, EquipWeapon, VisitOnly, CollectLoot, CollectSpaceLoot, ModifyWeapon>;
TERVANIX_VARIANT(GroundInventoryRequest);

} // namespace ground_inventory_request

using ground_inventory_request::GroundInventoryRequest;

// The request-id counter of a play session, seeded from the wall clock (m
// milliseconds since the epoch, 0 before it): m x 65536 while m fits in 48
// bits, capped at 2^62 - 1, and 1 when m is 0.
inline constexpr uint64_t ground_request_id_ceiling = (uint64_t { 1 } << 62) - 1;
uint64_t seed_ground_request_ids(int64_t unix_ms);
// Takes the counter's value as the next id (0 gives 1, at or above the
// ceiling gives the ceiling) and advances the counter past it, back to 1
// after the ceiling.
uint64_t take_ground_request_id(uint64_t& counter);

TERVANIX_WIRE_EXTERN(GroundPartDefinition);
TERVANIX_WIRE_EXTERN(GroundPartInstance);
TERVANIX_WIRE_EXTERN(GroundWeaponAssembly);
TERVANIX_WIRE_EXTERN(GroundInventoryView);
TERVANIX_WIRE_EXTERN(GroundLootContainerInfo);
TERVANIX_WIRE_EXTERN(GroundInventoryMessage);
TERVANIX_WIRE_EXTERN(GroundInventoryRequest);

} // namespace tervanix::net
