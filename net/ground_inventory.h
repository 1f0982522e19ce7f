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

TERVANIX_WIRE_EXTERN(GroundPartDefinition);
TERVANIX_WIRE_EXTERN(GroundPartInstance);
TERVANIX_WIRE_EXTERN(GroundWeaponAssembly);
TERVANIX_WIRE_EXTERN(GroundInventoryView);
TERVANIX_WIRE_EXTERN(GroundLootContainerInfo);
TERVANIX_WIRE_EXTERN(GroundInventoryMessage);

} // namespace tervanix::net
