// The checks of on-foot values: ground shots, encounter layouts, ground
// inventory messages and the weapon rules they apply.
#include "net/character_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tervanix::net {
namespace {

namespace impact = ground_shot_impact;
namespace kind = ground_actor_kind;
namespace gii = ground_inventory_issue;
namespace gim = ground_inventory_message;

// The double constants feed positions, whose coordinates are doubles. The float pair below feeds
// normals, yaw and the protected radius, so brace initialisation there needs no narrowing
// conversion.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// Turns a check's result into text so that success and failure can sit in one table column. The
// branch on E is decided at compile time: a CharacterSnapshotError is formatted as its message,
// while another error type has to be a variant, since its index is printed. The branch not taken
// is discarded, so E need not support both.
template<typename E>
std::string outcome(const std::expected<void, E>& result)
{
    if (result)
        return "valid";
    if constexpr (std::is_same_v<E, CharacterSnapshotError>)
        return fmt_character_snapshot_error(result.error());
    else
        return "issue " + std::to_string(result.error().index());
}

// Many different faults of a shot share this one message. A case that expects it proves that the
// shot was refused but not which rule refused it, so a new case should break a single rule and
// leave the rest of the shot valid.
std::string const shot_error = "character ground_shot is outside the quantized range";

// The valid baseline that the shot cases modify: 10 m long along x, nothing hit, nobody killed.
// The initialiser is positional, so a change to the order of the fields in GroundShotEvent has to
// be followed here.
GroundShotEvent miss()
{
    return { NetId { 1 }, kind::Pilot {}, { 0, 0, 1 }, { 10, 0, 1 }, std::nullopt, 5, 1, false, impact::Miss {} };
}

// Builds on miss() and sets the hit id and the actor impact together, because the check ties them:
// nonzero damage needs a hit, and a hit needs nonzero damage. The target's id 2 differs from the
// shooter's id 1. With damage 0 the result is invalid until the caller also resets the hit.
GroundShotEvent actor_hit(GroundActorKind struck, uint16_t damage)
{
    GroundShotEvent shot = miss();
    shot.hit = NetId { 2 };
    shot.impact = impact::Actor { struck, damage };
    return shot;
}

TEST(GroundShot, Cases)
{
    // A row holds an edit to a valid shot rather than a whole shot, which keeps the broken value
    // visible. The text in `what` is printed on failure, as the loop gives no other hint of the
    // row.
    struct Case {
        const char* what;
        std::function<void(GroundShotEvent&)> change;
        std::string expected;
    };
    // Adapts a finished shot to the table's edit signature by overwriting the baseline. The inner
    // lambda captures by value because it outlives the parameter `shot`; a reference would dangle
    // by the time the loop runs it.
    auto with = [](GroundShotEvent shot) { return [shot](GroundShotEvent& s) { s = shot; }; };
    // Limits are probed from both sides: a length of 50.01 passes and 50.02 fails, a world normal
    // of length 1.009 passes and 1.011 fails. Damage may reach 100 on a pilot, 60 on a grey alien
    // and 240 on a grey commander. Order matters too: the origin is reported before the end, and
    // the coordinate checks come before the length. An origin at z = -100000.5 with the end left
    // at { 10, 0, 1 } is also far too long, yet the message names shot_origin.
    std::vector<Case> const cases = {
        { "a miss", [](auto&) {}, "valid" },
        { "50.01 m long", [](auto& s) { s.origin = { 0, 0, 0 }; s.end = { 50.01, 0, 0 }; }, "valid" },
        { "50.02 m long", [](auto& s) { s.origin = { 0, 0, 0 }; s.end = { 0, -50.02, 0 }; }, shot_error },
        { "origin at 100000", [](auto& s) { s.origin = { 100000, 0, 0 }; s.end = { 99990, 0, 0 }; }, "valid" },
        { "origin at 100000.5", [](auto& s) { s.origin = { 0, 0, -100000.5 }; },
            "character shot_origin is outside the quantized range" },
        { "origin infinite", [](auto& s) { s.origin = { inf, 0, 0 }; }, "character shot_origin is not finite" },
        { "origin not a number before end", [](auto& s) { s.origin = { nan, 0, 0 }; s.end = { inf, 0, 0 }; },
            "character shot_origin is not finite" },
        { "end not a number", [](auto& s) { s.end = { 0, nan, 0 }; }, "character shot_end is not finite" },
        { "end out of range", [](auto& s) { s.end = { 0, 0, 200000 }; },
            "character shot_end is outside the quantized range" },
        { "a killing miss", [](auto& s) { s.killed = true; s.hit = NetId { 2 }; }, shot_error },
        { "a miss with a hit", [](auto& s) { s.hit = NetId { 2 }; }, shot_error },
        { "a world impact", [](auto& s) { s.impact = impact::World { { 0, 0, 1.009f } }; }, "valid" },
        { "a world normal too long", [](auto& s) { s.impact = impact::World { { 0, 0, 1.011f } }; }, shot_error },
        { "a world normal of length 1.1", [](auto& s) { s.impact = impact::World { { 1.1f, 0, 0 } }; }, shot_error },
        { "a world normal not finite",
            [](auto& s) { s.impact = impact::World { { nan_f, 0, 1 } }; }, shot_error },
        { "a world impact with a hit",
            [](auto& s) { s.impact = impact::World { { 0, 1, 0 } }; s.hit = NetId { 2 }; }, shot_error },
        { "100 damage on a pilot", with(actor_hit(kind::Pilot {}, 100)), "valid" },
        { "101 damage on a pilot", with(actor_hit(kind::Pilot {}, 101)), shot_error },
        { "60 damage on a grey alien", with(actor_hit(kind::GreyAlien { 2 }, 60)), "valid" },
        { "61 damage on a grey alien", with(actor_hit(kind::GreyAlien { 0 }, 61)), shot_error },
        { "240 damage on a grey commander", with(actor_hit(kind::GreyCommander { 1 }, 240)), "valid" },
        { "241 damage on a grey commander", with(actor_hit(kind::GreyCommander { 1 }, 241)), shot_error },
        { "a struck alien of variant 3", with(actor_hit(kind::GreyAlien { 3 }, 10)), shot_error },
        { "damage without a hit", [](auto& s) { s = actor_hit(kind::Pilot {}, 10); s.hit.reset(); }, shot_error },
        { "a hit without damage", with(actor_hit(kind::Pilot {}, 0)), shot_error },
        { "no hit, no damage", [](auto& s) { s = actor_hit(kind::Pilot {}, 0); s.hit.reset(); }, "valid" },
        { "a kill", [](auto& s) { s = actor_hit(kind::GreyAlien { 1 }, 30); s.killed = true; }, "valid" },
        { "a kill without damage",
            [](auto& s) { s = actor_hit(kind::Pilot {}, 0); s.hit.reset(); s.killed = true; }, shot_error },
        { "a shooter of variant 3", [](auto& s) { s.shooter_kind = kind::GreyCommander { 3 }; }, shot_error },
        { "a shooter of variant 2", [](auto& s) { s.shooter_kind = kind::GreyCommander { 2 }; }, "valid" },
    };
    for (const Case& c : cases) {
        // Starting again from miss() for each row keeps one row's edit from leaking into the next,
        // so rows can be reordered or removed freely.
        GroundShotEvent shot = miss();
        c.change(shot);
        EXPECT_EQ(outcome(validate_ground_shot(shot)), c.expected) << c.what;
    }
}

// A valid assault: a trooper with id 1, a commander with id 2 and a relay whose objective names
// that commander. The relay stands 20 from the safe spawn, beyond the 12.5 that a protected radius
// of 10 demands. Cases that change the radius, the roles or the ids must keep these ties intact
// unless breaking one is their point.
GroundEncounterInfo encounter()
{
    GroundEncounterInfo e;
    e.safe_spawn = { 0, 0, 0 };
    e.protected_radius = 10;
    e.enemies = { { 1, { 30, 0, 0 }, 0.5f, 0, GroundEnemyRole::Trooper },
        { 2, { 40, 5, 0 }, 0, 2, GroundEnemyRole::Commander } };
    e.objective = GroundRelayObjective { { 20, 0, 0 }, 2 };
    return e;
}

// Builds the expected text with the same formatter that outcome() uses, so these rows pin down the
// field name and the kind of error, not the wording. The rows for values that are not finite spell
// out their message in full instead.
std::string spawn_error(const char* name)
{
    return fmt_character_snapshot_error(character_snapshot_error::OutOfRange { name });
}

TEST(MissionSpawns, Cases)
{
    struct Case {
        const char* what;
        std::function<void(GroundEncounterInfo&)> change;
        std::string expected;
    };
    // Makes troopers with ids 0 to count - 1, distinct so that the duplicate id rule stays quiet.
    // That 32 of them pass also shows that enemy id 0 is accepted and that enemies may share a
    // position. There is no commander among them, so the callers drop the objective as well.
    auto troopers = [](size_t count) {
        std::vector<GroundEnemySpawn> enemies;
        for (size_t i = 0; i < count; ++i)
            enemies.push_back({ static_cast<uint16_t>(i), { 30, 0, 0 }, 0, 0, GroundEnemyRole::Trooper });
        return enemies;
    };
    // The relay must lie farther from the safe spawn than the radius plus 2.5, measured without
    // height. With radius 10, a distance of exactly 12.5 fails and 12.51 passes; { 12, 0, 500 }
    // fails because its horizontal distance is 12. The radius 1000 row therefore moves the relay
    // to 1003, past 1002.5, and its enemies at 30 and 40 still pass inside the radius. The row
    // with two equal ids repoints the objective to 1, so that the objective still names the
    // commander's id.
    std::vector<Case> const cases = {
        { "an assault", [](auto&) {}, "valid" },
        { "no enemies, no objective", [](auto& e) { e.enemies.clear(); e.objective.reset(); }, "valid" },
        { "safe spawn not finite", [](auto& e) { e.safe_spawn.z = nan; }, "character safe_spawn is not finite" },
        { "safe spawn far out", [](auto& e) { e.safe_spawn.x = -100001; }, spawn_error("safe_spawn") },
        { "negative radius", [](auto& e) { e.protected_radius = -0.5f; }, spawn_error("protected_radius") },
        { "radius 1000", [](auto& e) { e.protected_radius = 1000; e.objective->position = { 1003, 0, 0 }; },
            "valid" },
        { "radius above 1000", [](auto& e) { e.protected_radius = 1000.5f; }, spawn_error("protected_radius") },
        { "radius not a number",
            [](auto& e) { e.protected_radius = nan_f; }, spawn_error("protected_radius") },
        { "radius infinite",
            [](auto& e) { e.protected_radius = inf_f; }, spawn_error("protected_radius") },
        { "32 enemies", [=](auto& e) { e.enemies = troopers(32); e.objective.reset(); }, "valid" },
        { "33 enemies", [=](auto& e) { e.enemies = troopers(33); e.objective.reset(); }, spawn_error("enemy_count") },
        { "an enemy not finite", [](auto& e) { e.enemies[1].position.y = inf; },
            "character enemy_position is not finite" },
        { "an enemy far out", [](auto& e) { e.enemies[0].position.z = 100000.5; }, spawn_error("enemy_position") },
        { "an enemy facing nowhere", [](auto& e) { e.enemies[0].yaw = inf_f; },
            spawn_error("enemy_spawn") },
        { "an enemy of variant 3", [](auto& e) { e.enemies[1].variant = 3; }, spawn_error("enemy_spawn") },
        { "two enemies with one id", [](auto& e) { e.enemies[1].id = 1; e.objective->commander = 1; },
            spawn_error("enemy_spawn") },
        { "a commander without an objective", [](auto& e) { e.objective.reset(); },
            spawn_error("commander_without_objective") },
        { "relay not finite", [](auto& e) { e.objective->position.x = nan; },
            "character relay_position is not finite" },
        { "relay far out", [](auto& e) { e.objective->position.y = 1e6; }, spawn_error("relay_position") },
        { "relay exactly at radius + 2.5", [](auto& e) { e.objective->position = { 12.5, 0, 0 }; },
            spawn_error("relay_objective") },
        { "relay just past radius + 2.5", [](auto& e) { e.objective->position = { 0, -12.51, 0 }; }, "valid" },
        { "relay height is not measured", [](auto& e) { e.objective->position = { 12, 0, 500 }; },
            spawn_error("relay_objective") },
        { "two commanders", [](auto& e) { e.enemies[0].role = GroundEnemyRole::Commander; },
            spawn_error("relay_objective") },
        { "no commander", [](auto& e) { e.enemies[1].role = GroundEnemyRole::Trooper; },
            spawn_error("relay_objective") },
        { "the objective names a trooper", [](auto& e) { e.objective->commander = 1; },
            spawn_error("relay_objective") },
    };
    for (const Case& c : cases) {
        GroundEncounterInfo e = encounter();
        c.change(e);
        EXPECT_EQ(outcome(validate_mission_spawns(e)), c.expected) << c.what;
    }
}

// The slot number is cast straight to a GroundPartDefinition, so the tests rely on definition n
// occupying slot n. Nothing is checked here: id 0 or a quality above 3 goes through, which the
// failing cases need.
GroundPartInstance part(uint64_t id, uint8_t slot, uint8_t quality = 0)
{
    return { GroundPartId { id }, static_cast<GroundPartDefinition>(slot), quality };
}

// Frame, Grip, Barrel and Magazine, the required four, from id `first` on.
std::vector<GroundPartInstance> required_parts(uint64_t first, uint8_t quality = 0)
{
    // Slots 0, 2, 4 and 7 give the mask 1 + 4 + 16 + 128 = 149, or 0x95, the number that the
    // assembly and profile tables expect. The ids run from first to first + 3.
    return { part(first, 0, quality), part(first + 1, 2, quality), part(first + 2, 4, quality),
        part(first + 3, 7, quality) };
}

// Takes up four part ids in a row, so two weapons in one view need first_part values at least 4
// apart, or the view is refused for a duplicate id.
GroundWeaponAssembly weapon(uint64_t id, uint64_t first_part)
{
    GroundWeaponAssembly w { GroundWeaponId { id }, "Custom Rifle", {} };
    for (const GroundPartInstance& p : required_parts(first_part))
        w.parts.push_back(p);
    return w;
}

// Gives the name of the error, or on success "mask/tiers" with both numbers in decimal. This lets
// the table compare the computed profile as well as the verdict.
std::string assembly(std::vector<GroundPartInstance> parts)
{
    auto const result = validate_ground_weapon_assembly(parts);
    if (!result)
        return std::string(enum_variant_name(result.error()));
    return std::to_string(result->slot_mask) + "/" + std::to_string(result->tier_bits);
}

TEST(GroundWeaponRules, Assembly)
{
    // Fills slots 0 to 7 with distinct ids 10 to 17 at quality 3, the highest accepted. With two
    // tier bits per slot this sets all 16 bits, hence 65535.
    std::vector<GroundPartInstance> all_eight;
    for (uint8_t slot = 0; slot < 8; ++slot)
        all_eight.push_back(part(10 + slot, slot, 3));
    // The ninth part repeats the first, so it breaks the duplicate rules too. Expecting
    // TooManyParts fixes that the count is examined first.
    auto nine = all_eight;
    nine.push_back(all_eight[0]);
    auto with_zero_last = required_parts(1);
    with_zero_last.push_back(part(0, 5));
    // The next lists pin the order of the checks by breaking two rules at once. Quality 4 in the
    // occupied slot 0 must report the quality, and a part repeating both id 1 and slot 0 must
    // report the id. The last list repeats slot 4 under the fresh id 9, so the slot alone is at
    // fault.
    auto quality_and_slot = required_parts(1);
    quality_and_slot.push_back(part(9, 0, 4));
    auto same_id_same_slot = required_parts(1);
    same_id_same_slot.push_back(part(1, 0));
    auto same_slot = required_parts(1);
    same_slot.push_back(part(9, 4));

    struct Case {
        const char* what;
        std::vector<GroundPartInstance> parts;
        std::string expected;
    };
    // Tier bits hold each part's quality at twice its slot number. A magazine of quality 3 sits in
    // slot 7, so 3 << 14 = 49152, while the mask remains 149. The rows without parts or without a
    // magazine show that the required slots are checked even when every part given is sound.
    std::vector<Case> const cases = {
        { "the four required at quality 0", required_parts(1), "149/0" },
        { "all eight at quality 3", all_eight, "255/65535" },
        { "magazine quality 3", { part(1, 0), part(2, 2), part(3, 4), part(4, 7, 3) }, "149/49152" },
        { "nine parts, the ninth a repeat", nine, "TooManyParts" },
        { "no parts", {}, "MissingRequiredSlots" },
        { "no magazine", { part(1, 0), part(2, 2), part(3, 4) }, "MissingRequiredSlots" },
        { "id 0 at the end", with_zero_last, "InvalidId" },
        { "quality 4 on a repeated slot", quality_and_slot, "InvalidQuality" },
        { "same id and same slot", same_id_same_slot, "DuplicatePart" },
        { "two barrels", same_slot, "DuplicateSlot" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(assembly(c.parts), c.expected) << c.what;
}

TEST(GroundWeaponRules, NamesAndWeapons)
{
    struct Case {
        const char* what;
        std::string name;
        GroundWeaponCheck expected;
    };
    auto const valid = GroundWeaponCheck::Valid;
    auto const invalid = GroundWeaponCheck::InvalidName;
    // Each of these characters takes two bytes in UTF-8, so the string has 32 characters in 64
    // bytes. Its acceptance shows that the limit of 32 counts characters and not bytes.
    std::string two_byte_32;
    for (int i = 0; i < 32; ++i)
        two_byte_32 += "\u00e9";
    // Blanks at the ends are counted and not trimmed: 1 + 31 + 1 = 33 is too long. A name of
    // blanks alone is refused, as are control characters, including DEL and U+0085, and malformed
    // UTF-8. When adding a row with a \x escape, mind that it swallows all hex digits after it;
    // here the letter l ends it.
    std::vector<Case> const cases = {
        { "a plain name", "Custom Rifle", valid },
        { "96 ASCII letters", std::string(96, 'a'), invalid },
        { "32 letters", std::string(32, 'a'), valid },
        { "33 letters", std::string(33, 'a'), invalid },
        { "32 two-byte characters", two_byte_32, valid },
        { "three blanks", "   ", invalid },
        { "empty", "", invalid },
        { "a tab inside", "Rif\tle", invalid },
        { "U+0085 inside", "Rif\u0085le", invalid },
        { "DEL inside", "Rif\x7fle", invalid },
        { "one blank at each end", " Rifle ", valid },
        { "31 letters and two blanks count 33", " " + std::string(31, 'a') + " ", invalid },
        { "not UTF-8", "Rif\xffle", invalid },
    };
    for (const Case& c : cases)
        EXPECT_EQ(validate_ground_weapon_name(c.name), c.expected) << c.what;

    // One weapon is now broken and repaired step by step, so these lines depend on their order. At
    // each stage the faults that remain show which check comes first.
    GroundWeaponAssembly w = weapon(5, 1);
    EXPECT_EQ(validate_ground_weapon(w), valid);
    // Both the id and the name are bad from here, and the id must be reported.
    w.id = GroundWeaponId { 0 };
    w.name = "";
    EXPECT_EQ(validate_ground_weapon(w), GroundWeaponCheck::InvalidId) << "the id is checked first";
    w.id = GroundWeaponId { 5 };
    // The id is sound again, but the name is still empty and now the parts are gone too. The name
    // must win; once it is repaired below, the missing slots are what is left to report.
    w.parts.clear();
    EXPECT_EQ(validate_ground_weapon(w), invalid) << "the name before the parts";
    w.name = "Rifle";
    EXPECT_EQ(validate_ground_weapon(w), GroundWeaponCheck::MissingRequiredSlots);
}

TEST(GroundWeaponRules, Profile)
{
    struct Case {
        uint16_t mask;
        uint16_t tiers;
        GroundWeaponCheck expected;
    };
    auto const valid = GroundWeaponCheck::Valid;
    auto const invalid = GroundWeaponCheck::InvalidProfile;
    // An all-zero profile passes although the required slots are absent. Any other mask must
    // contain 0x95 and stay within eight bits: 0x94 lacks slot 0, 0x15 lacks slot 7, and 0x195
    // adds a ninth bit. Tier bits may be set just for occupied slots: 0x4000 belongs to slot 7 and
    // passes with 0x95, while 0x000C belongs to slot 1, which 0x95 leaves empty.
    std::vector<Case> const cases = {
        { 0, 0, valid },
        { 0x95, 0, valid },
        { 0x95, 0x0003, valid },
        { 0x95, 0x4000, valid },
        { 0xFF, 0xFFFF, valid },
        { 0x100, 0, invalid },
        { 0x195, 0, invalid },
        { 0x94, 0, invalid },
        { 0x15, 0, invalid },
        { 0x95, 0x000C, invalid },
        { 0, 0x4000, invalid },
    };
    // The failure text prints the mask and tiers in decimal, so a failing row with mask 0x95 shows
    // up as 149.
    for (const Case& c : cases)
        EXPECT_EQ(validate_ground_weapon_profile(c.mask, c.tiers), c.expected) << c.mask << "/" << c.tiers;
}

// Maps an issue to a name through one overload per alternative. There is no catch-all, so an
// alternative added to GroundInventoryIssue stops this from compiling until it is named here.
std::string issue_name(const std::expected<void, GroundInventoryIssue>& result)
{
    if (result)
        return "valid";
    struct Name {
        std::string operator()(const gii::ZeroId&) const { return "ZeroId"; }
        std::string operator()(const gii::QualityOutOfRange&) const { return "QualityOutOfRange"; }
        std::string operator()(const gii::TooMany&) const { return "TooMany"; }
        std::string operator()(const gii::DuplicateId&) const { return "DuplicateId"; }
        std::string operator()(const gii::UnknownEquippedWeapon&) const { return "UnknownEquippedWeapon"; }
        std::string operator()(const gii::ZeroContainerId&) const { return "ZeroContainerId"; }
        std::string operator()(const gii::BadPosition&) const { return "BadPosition"; }
        // A fault found by the weapon rules arrives wrapped, and the inner name is kept. The
        // tables can thus tell a part repeated within one weapon, Weapon(DuplicatePart), from a
        // part shared between places, DuplicateId.
        std::string operator()(const gii::Weapon& w) const
        {
            return "Weapon(" + std::string(enum_variant_name(w.check)) + ")";
        }
    };
    return std::visit(Name {}, result.error());
}

// A valid view in which all part ids differ: 100 and 101 secured, 200 unsecured, 10 to 13 in
// weapon 1 and 20 to 23 in weapon 2. The cases create collisions by copying one of these ids, so
// keep the ranges apart when adding parts.
GroundInventoryView inventory()
{
    GroundInventoryView view;
    view.revision = 3;
    view.secured_parts = { part(100, 1), part(101, 5, 3) };
    view.unsecured_parts = { part(200, 6) };
    view.weapons = { weapon(1, 10), weapon(2, 20) };
    view.equipped = GroundWeaponId { 2 };
    return view;
}

TEST(GroundInventory, Views)
{
    struct Case {
        const char* what;
        std::function<void(GroundInventoryView&)> change;
        std::string expected;
    };
    // Part ids must be unique across the secured list, the unsecured list and the weapons. Id 22
    // is the barrel of weapon 2, so giving it to a secured part collides; id 11 is the grip of
    // weapon 1, so it collides when weapon 2 takes it. Id 10 on the second part of weapon 1
    // repeats that weapon's own frame and is caught by the weapon rules instead.
    std::vector<Case> const cases = {
        { "an inventory", [](auto&) {}, "valid" },
        { "nothing equipped", [](auto& v) { v.equipped.reset(); }, "valid" },
        { "an empty view", [](auto& v) { v = {}; }, "valid" },
        { "64 secured parts",
            [](auto& v) {
                v.secured_parts.clear();
                // All 64 parts use slot 0 and pass, since loose parts, unlike those in a weapon,
                // may share a slot. The ids from 1000 up stay clear of the ones in the weapons.
                for (uint64_t i = 0; i < 64; ++i)
                    v.secured_parts.push_back(part(1000 + i, 0));
            },
            "valid" },
        { "65 secured parts",
            [](auto& v) {
                v.secured_parts.clear();
                // These parts also have id 0 and quality 9, so the expected TooMany shows that the
                // count is checked before the parts themselves.
                for (uint64_t i = 0; i < 65; ++i)
                    v.secured_parts.push_back(part(0, 0, 9));
            },
            "TooMany" },
        { "129 unsecured parts", [](auto& v) { v.unsecured_parts.resize(129); }, "TooMany" },
        { "17 weapons", [](auto& v) { v.weapons.resize(17); }, "TooMany" },
        { "a secured part with id 0", [](auto& v) { v.secured_parts[1].id = GroundPartId { 0 }; }, "ZeroId" },
        { "an unsecured part of quality 4", [](auto& v) { v.unsecured_parts[0].quality = 4; }, "QualityOutOfRange" },
        { "a part both secured and unsecured", [](auto& v) { v.unsecured_parts[0].id = GroundPartId { 100 }; },
            "DuplicateId" },
        { "a part both loose and in a weapon", [](auto& v) { v.secured_parts[0].id = GroundPartId { 22 }; },
            "DuplicateId" },
        { "a part in two weapons", [](auto& v) { v.weapons[1].parts[3].id = GroundPartId { 11 }; }, "DuplicateId" },
        { "two weapons with one id", [](auto& v) { v.weapons[1].id = GroundWeaponId { 1 }; }, "DuplicateId" },
        { "a weapon with id 0", [](auto& v) { v.weapons[0].id = GroundWeaponId { 0 }; }, "Weapon(InvalidId)" },
        { "a weapon with a blank name", [](auto& v) { v.weapons[1].name = " \t "; }, "Weapon(InvalidName)" },
        { "a weapon without a magazine", [](auto& v) { v.weapons[0].parts.pop_back(); },
            "Weapon(MissingRequiredSlots)" },
        { "a weapon part of quality 4", [](auto& v) { v.weapons[0].parts[0].quality = 4; }, "Weapon(InvalidQuality)" },
        { "a weapon repeating its own part", [](auto& v) { v.weapons[0].parts[1].id = GroundPartId { 10 }; },
            "Weapon(DuplicatePart)" },
        { "equipped names no weapon", [](auto& v) { v.equipped = GroundWeaponId { 3 }; }, "UnknownEquippedWeapon" },
        { "equipped without weapons", [](auto& v) { v.weapons.clear(); }, "UnknownEquippedWeapon" },
    };
    for (const Case& c : cases) {
        GroundInventoryView view = inventory();
        c.change(view);
        EXPECT_EQ(issue_name(validate_ground_inventory_view(view)), c.expected) << c.what;
        // Wrapping the view in a message must neither hide nor alter its issue, so both message
        // kinds are held to the same expectation as the bare view. The 4 given to Changed differs
        // from the view's revision of 3, and the sound view still passes.
        EXPECT_EQ(issue_name(validate_ground_inventory_message(gim::Snapshot { view })), c.expected) << c.what;
        EXPECT_EQ(issue_name(validate_ground_inventory_message(gim::Changed { 4, view })), c.expected) << c.what;
    }
}

// Every crate carries the same part ids 1 and 2. A snapshot of several crates therefore passes
// only because part ids need to be unique within a container and not across containers.
GroundLootContainerInfo crate(uint64_t id, Vec3 position)
{
    GroundLootContainerInfo c { GroundLootContainerId { id }, position, false, {} };
    c.parts = { part(1, 0), part(2, 3, 3) };
    return c;
}

TEST(GroundInventory, LootAndRefusals)
{
    WorldVisit const visit {};
    // These two wrappers put the same containers into an on-foot message or a space message, so
    // that the table can show where the rules of the two differ.
    auto loot = [&](std::vector<GroundLootContainerInfo> containers) {
        return GroundInventoryMessage { gim::LootSnapshot { visit, { containers.begin(), containers.end() } } };
    };
    auto space = [](std::vector<GroundLootContainerInfo> containers) {
        GroundLootContainers list(containers.begin(), containers.end());
        return GroundInventoryMessage { gim::SpaceLootSnapshot { ZoneId { 4 }, std::move(list) } };
    };
    // Takes the container by value, so adding a part leaves the caller's copy alone; `full` is
    // used again after being passed here.
    auto with_part = [](GroundLootContainerInfo c, GroundPartInstance p) {
        c.parts.push_back(p);
        return c;
    };
    // The ids run from 1 to 33 and the crates are otherwise valid, so the count is the one fault.
    // Dropping the last crate gives the largest list that is accepted.
    std::vector<GroundLootContainerInfo> thirty_three;
    for (uint64_t i = 1; i <= 33; ++i)
        thirty_three.push_back(crate(i, {}));
    std::vector<GroundLootContainerInfo> thirty_two(thirty_three.begin(), thirty_three.end() - 1);
    // Holds exactly 128 parts with ids 1 to 128, the most a container may have. The cases that go
    // over add id 500 or 600, which is new, so no duplicate can be the cause of the refusal.
    GroundLootContainerInfo full = crate(9, {});
    full.parts.clear();
    for (uint64_t i = 1; i <= 128; ++i)
        full.parts.push_back(part(i, 2));

    struct Case {
        const char* what;
        GroundInventoryMessage message;
        std::string expected;
    };
    // Container positions on foot are limited to 100000 per axis, while in space 200000 passes and
    // just a value that is not finite is shown to fail. A container's own faults are found before
    // its id is compared: the second crate with id 1 and a nan position reports BadPosition. A
    // refusal's text may have 256 bytes, and a view sent with it is checked by the view rules.
    std::vector<Case> const cases = {
        { "loot", loot({ crate(1, { 5, 5, 0 }), crate(2, { -5, 0, 1 }) }), "valid" },
        { "no loot", loot({}), "valid" },
        { "32 containers", loot(thirty_two), "valid" },
        { "33 containers", loot(thirty_three), "TooMany" },
        { "33 containers in space", space(thirty_three), "TooMany" },
        { "128 parts in a container", loot({ full }), "valid" },
        { "129 parts in a container", loot({ with_part(full, part(500, 0)) }), "TooMany" },
        { "a container with id 0", loot({ crate(0, {}) }), "ZeroContainerId" },
        { "a container at x = 100000", loot({ crate(1, { 100000, 0, 0 }) }), "valid" },
        { "a container at x = 100000.5", loot({ crate(1, { 100000.5, 0, 0 }) }), "BadPosition" },
        { "a container at 200000 in space", space({ crate(1, { 0, 200000, 0 }) }), "valid" },
        { "a container at 200000 on foot", loot({ crate(1, { 0, 200000, 0 }) }), "BadPosition" },
        { "a container position not a number", space({ crate(1, { nan, 0, 0 }) }), "BadPosition" },
        { "a container position infinite on foot", loot({ crate(1, { 0, 0, -inf }) }), "BadPosition" },
        { "a container part with id 0", loot({ with_part(crate(1, {}), part(0, 1)) }), "ZeroId" },
        { "a container part of quality 4", space({ with_part(crate(1, {}), part(7, 1, 4)) }), "QualityOutOfRange" },
        { "a part twice in a container", loot({ with_part(crate(1, {}), part(2, 1)) }), "DuplicateId" },
        { "a part id in two containers", loot({ crate(1, {}), crate(2, {}) }), "valid" },
        { "a container id twice", space({ crate(1, {}), crate(1, {}) }), "DuplicateId" },
        { "the container check comes before the id", loot({ crate(1, {}), crate(1, { nan, 0, 0 }) }), "BadPosition" },
        { "a refusal of 256 bytes", gim::Refused { 1, std::string(256, 'r'), std::nullopt }, "valid" },
        { "a refusal of 257 bytes", gim::Refused { std::nullopt, std::string(257, 'r'), std::nullopt }, "TooMany" },
        { "a refusal of 257 bytes with a sound view", gim::Refused { 1, std::string(257, 'r'), inventory() },
            "TooMany" },
        { "a refusal with a bad view",
            gim::Refused { 1, "no", [] {
                              // The lambda is called on the spot, which allows a view to be
                              // altered inside the table. Id 9 matches neither weapon 1 nor weapon
                              // 2.
                              auto v = inventory();
                              v.equipped = GroundWeaponId { 9 };
                              return v;
                          }() },
            "UnknownEquippedWeapon" },
        { "a refusal with a sound view", gim::Refused { 1, "no", inventory() }, "valid" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(issue_name(validate_ground_inventory_message(c.message)), c.expected) << c.what;

    // Called directly, the container check accepts x = 1e9, so the on-foot range is applied by the
    // loot message check and not here. The limit of 128 parts, by contrast, already belongs to the
    // container check.
    EXPECT_EQ(issue_name(validate_loot_container(crate(3, { 1e9, 0, 0 }))), "valid");
    EXPECT_EQ(issue_name(validate_loot_container(with_part(full, part(600, 1)))), "TooMany");
}

TEST(GroundInventory, FindEquippedWeapon)
{
    GroundInventoryView view = inventory();
    // ASSERT ends the test at once on a null result, before the pointer comparisons that follow.
    ASSERT_NE(find_equipped_weapon(view), nullptr);
    // Comparing addresses proves that the result points into the view itself and is not a copy.
    // Such a pointer is good only while the view lives and its weapon list is not reallocated.
    EXPECT_EQ(find_equipped_weapon(view), &view.weapons[1]);
    view.equipped = GroundWeaponId { 1 };
    EXPECT_EQ(find_equipped_weapon(view), &view.weapons[0]);
    // An equipped id that matches no weapon yields null, the same as nothing equipped. The lookup
    // does not report the difference; validate_ground_inventory_view does, as
    // UnknownEquippedWeapon.
    view.equipped = GroundWeaponId { 7 };
    EXPECT_EQ(find_equipped_weapon(view), nullptr);
    view.equipped.reset();
    EXPECT_EQ(find_equipped_weapon(view), nullptr);
}

} // namespace
} // namespace tervanix::net
