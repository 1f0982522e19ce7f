#pragma once
// Weapons and missiles: the records of "weapons.ron" and "missiles.ron".
// A weapon is a laser or a missile launcher; a launcher names the missile it
// fires by the missile's id.

#include "common/error.h"
#include "common/record.h"
#include "sim/game_data_files.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tervanix::sim {

struct Laser {
    double range = 0; // metres
    double dps = 0;   // damage per second
    bool operator==(const Laser&) const = default;
};
TERVANIX_RECORD(Laser, field("range", &Laser::range), field("dps", &Laser::dps));

struct Launcher {
    uint8_t magazine = 0; // rounds in one magazine
    double reload_s = 0;
    std::string missile; // a missile id of "missiles.ron"
    bool operator==(const Launcher&) const = default;
};
TERVANIX_RECORD(Launcher, field("magazine", &Launcher::magazine), field("reload_s", &Launcher::reload_s),
    field("missile", &Launcher::missile));

using WeaponKind = std::variant<Laser, Launcher>;
TERVANIX_VARIANT(WeaponKind);

struct WeaponDef {
    std::string id;
    std::string prefab;
    WeaponKind kind;
    double slew_rate_deg = 0;                  // turret turning speed, degrees per second
    std::array<double, 3> barrel_pivot {};     // (x, y, z) in the turret model, metres
    double barrel_pitch_deg = 0;
    bool operator==(const WeaponDef&) const = default;
};
TERVANIX_RECORD(WeaponDef, field("id", &WeaponDef::id), field("prefab", &WeaponDef::prefab),
    field("kind", &WeaponDef::kind), field("slew_rate_deg", &WeaponDef::slew_rate_deg),
    defaulted("barrel_pivot", &WeaponDef::barrel_pivot), defaulted("barrel_pitch_deg", &WeaponDef::barrel_pitch_deg));

struct MissileDef {
    std::string id;
    std::string prefab;
    double speed = 0; // metres per second
    double turn_rate = 0;
    double lifetime_s = 0;
    double damage = 0;
    double collision_radius = 0; // metres
    double visual_scale = 1;
    bool operator==(const MissileDef&) const = default;
};
TERVANIX_RECORD(MissileDef, field("id", &MissileDef::id), field("prefab", &MissileDef::prefab),
    field("speed", &MissileDef::speed), field("turn_rate", &MissileDef::turn_rate),
    field("lifetime_s", &MissileDef::lifetime_s), field("damage", &MissileDef::damage),
    field("collision_radius", &MissileDef::collision_radius), defaulted("visual_scale", &MissileDef::visual_scale));

using WeaponDefMap = DefMap<WeaponDef>;
using MissileDefMap = DefMap<MissileDef>;

// The whole text of "weapons.ron" / "missiles.ron" to its list in file order;
// a reading error under "parsing weapons.ron" / "parsing missiles.ron".
Result<std::vector<WeaponDef>> read_weapons_file(std::string_view text);
Result<std::vector<MissileDef>> read_missiles_file(std::string_view text);

// The id maps; a later definition with an id already present replaces the
// earlier one. Each takes its list over whole.
WeaponDefMap index_weapon_defs(std::vector<WeaponDef>&& weapons);
MissileDefMap index_missile_defs(std::vector<MissileDef>&& missiles);

} // namespace tervanix::sim
