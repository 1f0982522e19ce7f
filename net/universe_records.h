#pragma once
// The universe catalogue: every star system with its place on the universe map
// and security level, and every gate connection between two systems. Reading
// checks only the wire rules; the catalogue's own rules (counts, unique ids,
// names, paired gates) are checked on the read catalogue as a whole.

#include "net/ids.h"
#include "net/wire_shapes.h"

#include <string>
#include <string_view>
#include <vector>

namespace tervanix::net {

TERVANIX_ENUM(SecurityLevel, uint8_t, High, Low, Lawless);

// "High security", "Low security", "Lawless".
std::string_view security_label(SecurityLevel level);

struct UniverseSystemInfo {
    ZoneId id;
    std::string name;
    std::string region;
    Vec2 map_pos;
    SecurityLevel security = SecurityLevel::High;
    bool operator==(const UniverseSystemInfo&) const = default;
};
TERVANIX_RECORD(UniverseSystemInfo,
    field("id", &UniverseSystemInfo::id),
    field("name", &UniverseSystemInfo::name),
    field("region", &UniverseSystemInfo::region),
    field("map_pos", &UniverseSystemInfo::map_pos),
    field("security", &UniverseSystemInfo::security));

// One direction of travel through a gate; the departure gate names it.
struct UniverseGateConnectionInfo {
    ZoneId from_zone;
    GateId departure_gate;
    ZoneId to_zone;
    GateId arrival_gate;
    bool operator==(const UniverseGateConnectionInfo&) const = default;
};
TERVANIX_RECORD(UniverseGateConnectionInfo,
    field("from_zone", &UniverseGateConnectionInfo::from_zone),
    field("departure_gate", &UniverseGateConnectionInfo::departure_gate),
    field("to_zone", &UniverseGateConnectionInfo::to_zone),
    field("arrival_gate", &UniverseGateConnectionInfo::arrival_gate));

struct UniverseCatalogInfo {
    uint64_t generation = 0;
    std::vector<UniverseSystemInfo> systems;
    std::vector<UniverseGateConnectionInfo> gates;
    bool operator==(const UniverseCatalogInfo&) const = default;
};
TERVANIX_RECORD(UniverseCatalogInfo,
    field("generation", &UniverseCatalogInfo::generation),
    field("systems", &UniverseCatalogInfo::systems),
    field("gates", &UniverseCatalogInfo::gates));

TERVANIX_WIRE_EXTERN(SecurityLevel);
TERVANIX_WIRE_EXTERN(UniverseSystemInfo);
TERVANIX_WIRE_EXTERN(UniverseGateConnectionInfo);
TERVANIX_WIRE_EXTERN(UniverseCatalogInfo);

} // namespace tervanix::net
