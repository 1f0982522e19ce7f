/*
 * Judges ground shots, encounter layouts and ground inventory messages, and turns character errors
 * into text. A check stops at its first broken rule, so the order of the tests decides which error
 * a value with several faults yields. Inventory checks nest: a message is dispatched by its
 * variant to the view or container checks, and these run every loose part through check_part with
 * a set of ids that the caller owns. List limits are tested ahead of the loops they bound. No
 * state outlives a call.
 */
#include "net/character_checks.h"

#include "common/error.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <unordered_set>

namespace tervanix::net {

namespace cse = character_snapshot_error;

std::string fmt_character_snapshot_error(const CharacterSnapshotError& error)
{
    // std::visit needs an overload for every alternative of the variant, so a new error kind won't
    // compile until it has a text here.
    struct Text {
        std::string operator()(const cse::NotFinite& e) const
        {
            return fmt::format("character {} is not finite", e.name);
        }
        std::string operator()(const cse::OutOfRange& e) const
        {
            return fmt::format("character {} is outside the quantized range", e.name);
        }
        std::string operator()(const cse::UnknownGait& e) const
        {
            return fmt::format("unknown quantized gait {}", e.value);
        }
        std::string operator()(const cse::UnknownAction& e) const
        {
            return fmt::format("unknown quantized action {}", e.value);
        }
        std::string operator()(const cse::UnknownActorKind& e) const
        {
            return fmt::format("unknown quantized actor kind {}", e.value);
        }
    };
    return std::visit(Text {}, error);
}

uint16_t ground_actor_kind_maximum(const GroundActorKind& kind)
{
    if (std::holds_alternative<ground_actor_kind::Pilot>(kind))
        return 100;
    if (std::holds_alternative<ground_actor_kind::GreyAlien>(kind))
        return 60;
    // Any kind that is neither pilot nor grey alien ends up here, so a kind added to the variant
    // gets 240 unless it has a test above.
    return 240;
}

uint8_t ground_actor_kind_variant(const GroundActorKind& kind)
{
    if (auto const* alien = std::get_if<ground_actor_kind::GreyAlien>(&kind))
        return alien->variant;
    if (auto const* commander = std::get_if<ground_actor_kind::GreyCommander>(&kind))
        return commander->variant;
    // Kinds without a variant report 0, which has_known_variant accepts, so a pilot passes the
    // look test.
    return 0;
}

// ---- ground shots and encounters ----

namespace {

constexpr double MAX_WORLD_COORDINATE = 100'000;
constexpr double MAX_SHOT_LENGTH = 50.01;
constexpr float NORMAL_LENGTH_TOLERANCE = 0.02f;
constexpr uint8_t MAX_LOOK_VARIANT = 2;
constexpr float MAX_PROTECTED_RADIUS = 1000;
constexpr size_t MAX_ENCOUNTER_ENEMIES = 32;
constexpr double RELAY_CLEARANCE = 2.5;

bool is_finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool is_within_world(const Vec3& v)
{
    return std::fabs(v.x) <= MAX_WORLD_COORDINATE && std::fabs(v.y) <= MAX_WORLD_COORDINATE
        && std::fabs(v.z) <= MAX_WORLD_COORDINATE;
}

// NotFinite or OutOfRange naming the point, or nothing for a sound point.
std::expected<void, CharacterSnapshotError> check_world_point(const Vec3& point, std::string_view name)
{
    // Tested first because an infinity or NaN would fail the world bound too and be reported as
    // OutOfRange.
    if (!is_finite(point))
        return std::unexpected(cse::NotFinite { name });
    if (!is_within_world(point))
        return std::unexpected(cse::OutOfRange { name });
    return {};
}

bool has_known_variant(const GroundActorKind& kind)
{
    return ground_actor_kind_variant(kind) <= MAX_LOOK_VARIANT;
}

bool is_unit_normal(const std::array<float, 3>& n)
{
    if (!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2]))
        return false;
    float const squared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    // The tolerance applies to the squared length, which saves a square root and is about 1% of
    // the length: 1.005 squares to about 1.010 and passes, 1.02 squares to 1.0404 and fails.
    return std::fabs(squared - 1.0f) < NORMAL_LENGTH_TOLERANCE;
}

// Ties the impact to the hit and kill fields: a hit is present exactly when an actor took damage,
// and a kill needs such damage. A grey alien struck for 60 with a hit passes; 61 exceeds its
// maximum, and 0 with a hit contradicts itself.
bool impact_agrees(const GroundShotEvent& shot)
{
    namespace impact = ground_shot_impact;
    if (auto const* world = std::get_if<impact::World>(&shot.impact))
        return is_unit_normal(world->normal) && !shot.hit && !shot.killed;
    if (auto const* actor = std::get_if<impact::Actor>(&shot.impact)) {
        bool const dealt = actor->damage > 0;
        return has_known_variant(actor->kind) && actor->damage <= ground_actor_kind_maximum(actor->kind)
            && shot.hit.has_value() == dealt && (dealt || !shot.killed);
    }
    return !shot.hit && !shot.killed;
}

double distance(const Vec3& a, const Vec3& b)
{
    double const dx = a.x - b.x;
    double const dy = a.y - b.y;
    double const dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

std::expected<void, CharacterSnapshotError> validate_ground_shot(const GroundShotEvent& shot)
{
    TRY(check_world_point(shot.origin, "shot_origin"));
    TRY(check_world_point(shot.end, "shot_end"));
    bool const consistent = impact_agrees(shot) && has_known_variant(shot.shooter_kind)
        && distance(shot.origin, shot.end) <= MAX_SHOT_LENGTH && (!shot.killed || shot.hit);
    if (!consistent)
        return std::unexpected(cse::OutOfRange { "ground_shot" });
    return {};
}

std::expected<void, CharacterSnapshotError> validate_mission_spawns(const GroundEncounterInfo& encounter)
{
    TRY(check_world_point(encounter.safe_spawn, "safe_spawn"));
    float const radius = encounter.protected_radius;
    if (!(std::isfinite(radius) && radius >= 0 && radius <= MAX_PROTECTED_RADIUS))
        return std::unexpected(cse::OutOfRange { "protected_radius" });
    // Caps the pairwise id search below: 32 enemies need at most 496 comparisons.
    if (encounter.enemies.size() > MAX_ENCOUNTER_ENEMIES)
        return std::unexpected(cse::OutOfRange { "enemy_count" });

    std::vector<const GroundEnemySpawn*> commanders;
    for (size_t i = 0; i < encounter.enemies.size(); ++i) {
        const GroundEnemySpawn& enemy = encounter.enemies[i];
        TRY(check_world_point(enemy.position, "enemy_position"));
        // Only the enemies before this one are searched, so an enemy never matches itself and the
        // second holder of an id is the one refused.
        auto const earlier = std::span(encounter.enemies).first(i);
        bool const id_taken = std::ranges::find(earlier, enemy.id, &GroundEnemySpawn::id) != earlier.end();
        if (!std::isfinite(enemy.yaw) || enemy.variant > MAX_LOOK_VARIANT || id_taken)
            return std::unexpected(cse::OutOfRange { "enemy_spawn" });
        if (enemy.role == GroundEnemyRole::Commander)
            commanders.push_back(&enemy);
    }

    // Without an objective no commander may exist; with one, the test further down demands exactly
    // one, so the two come together.
    if (!encounter.objective) {
        if (!commanders.empty())
            return std::unexpected(cse::OutOfRange { "commander_without_objective" });
        return {};
    }
    const GroundRelayObjective& relay = *encounter.objective;
    TRY(check_world_point(relay.position, "relay_position"));
    // z is left out, so a relay straight above the safe spawn has a clearance of 0. With a radius
    // of 10 the clearance must exceed 12.5, and exactly 12.5 is refused.
    double const clearance = std::hypot(relay.position.x - encounter.safe_spawn.x,
        relay.position.y - encounter.safe_spawn.y);
    // The size test comes first because front() on an empty vector is undefined.
    if (commanders.size() != 1 || commanders.front()->id != relay.commander
        || !(clearance > static_cast<double>(radius) + RELAY_CLEARANCE))
        return std::unexpected(cse::OutOfRange { "relay_objective" });
    return {};
}

// ---- ground inventory ----

namespace {

namespace gii = ground_inventory_issue;

constexpr size_t MAX_REFUSAL_REASON_BYTES = 256;
constexpr size_t MAX_SECURED_PARTS = 64;
constexpr size_t MAX_UNSECURED_PARTS = 128;
constexpr size_t MAX_WEAPONS = 16;
constexpr size_t MAX_CONTAINER_PARTS = 128;
constexpr size_t MAX_LOOT_CONTAINERS = 32;

using IdSet = std::unordered_set<uint64_t>;

// A part's id and quality, and its id new to `seen` (which it then joins).
std::expected<void, GroundInventoryIssue> check_part(const GroundPartInstance& part, IdSet& seen)
{
    if (part.id.value == 0)
        return std::unexpected(gii::ZeroId {});
    if (part.quality > MAX_PART_QUALITY)
        return std::unexpected(gii::QualityOutOfRange {});
    // insert reports false when the id is already there; a part joins the set only after its other
    // tests have passed.
    if (!seen.insert(part.id.value).second)
        return std::unexpected(gii::DuplicateId {});
    return {};
}

} // namespace

std::expected<void, GroundInventoryIssue> validate_ground_inventory_view(const GroundInventoryView& view)
{
    if (view.secured_parts.size() > MAX_SECURED_PARTS || view.unsecured_parts.size() > MAX_UNSECURED_PARTS
        || view.weapons.size() > MAX_WEAPONS)
        return std::unexpected(gii::TooMany {});

    // A part exists in exactly one place: loose or in one weapon.
    IdSet parts;
    parts.reserve(view.secured_parts.size() + view.unsecured_parts.size() + view.weapons.size() * MAX_WEAPON_PARTS);
    // One set runs through both loose lists and the weapon parts, so an id that is secured and
    // also sits in a weapon is a duplicate.
    for (const GroundPartInstance& part : view.secured_parts)
        TRY(check_part(part, parts));
    for (const GroundPartInstance& part : view.unsecured_parts)
        TRY(check_part(part, parts));

    // Weapon ids have a set of their own: a weapon and a part may share a number.
    IdSet weapons;
    weapons.reserve(view.weapons.size());
    for (const GroundWeaponAssembly& weapon : view.weapons) {
        // Weapon parts don't go through check_part. The weapon rules run first, and the loop below
        // adds only the test that no id is used elsewhere in the view.
        if (GroundWeaponCheck const check = validate_ground_weapon(weapon); check != GroundWeaponCheck::Valid)
            return std::unexpected(gii::Weapon { check });
        if (!weapons.insert(weapon.id.value).second)
            return std::unexpected(gii::DuplicateId {});
        for (const GroundPartInstance& part : weapon.parts) {
            if (!parts.insert(part.id.value).second)
                return std::unexpected(gii::DuplicateId {});
        }
    }

    // Must follow the loop that fills the weapon set. Having nothing equipped is valid.
    if (view.equipped && !weapons.contains(view.equipped->value))
        return std::unexpected(gii::UnknownEquippedWeapon {});
    return {};
}

std::expected<void, GroundInventoryIssue> validate_loot_container(const GroundLootContainerInfo& container)
{
    if (container.id.value == 0)
        return std::unexpected(gii::ZeroContainerId {});
    // Only finiteness is judged here; the world bound depends on the kind of message and is left
    // to check_loot_containers.
    if (!is_finite(container.position))
        return std::unexpected(gii::BadPosition {});
    if (container.parts.size() > MAX_CONTAINER_PARTS)
        return std::unexpected(gii::TooMany {});
    IdSet parts;
    parts.reserve(container.parts.size());
    for (const GroundPartInstance& part : container.parts)
        TRY(check_part(part, parts));
    return {};
}

namespace {

// The containers of one loot message; those of a character world must also
// lie within its bounds.
std::expected<void, GroundInventoryIssue> check_loot_containers(
    std::span<const GroundLootContainerInfo> containers, bool in_character_world)
{
    if (containers.size() > MAX_LOOT_CONTAINERS)
        return std::unexpected(gii::TooMany {});
    // Container ids must differ within one message; part ids are compared only inside their own
    // container.
    IdSet ids;
    ids.reserve(containers.size());
    for (const GroundLootContainerInfo& container : containers) {
        TRY(validate_loot_container(container));
        if (in_character_world && !is_within_world(container.position))
            return std::unexpected(gii::BadPosition {});
        if (!ids.insert(container.id.value).second)
            return std::unexpected(gii::DuplicateId {});
    }
    return {};
}

} // namespace

std::expected<void, GroundInventoryIssue> validate_ground_inventory_message(const GroundInventoryMessage& message)
{
    namespace gim = ground_inventory_message;
    struct Check {
        std::expected<void, GroundInventoryIssue> operator()(const gim::Snapshot& m) const
        {
            return validate_ground_inventory_view(m.value);
        }
        std::expected<void, GroundInventoryIssue> operator()(const gim::Changed& m) const
        {
            return validate_ground_inventory_view(m.view);
        }
        std::expected<void, GroundInventoryIssue> operator()(const gim::Refused& m) const
        {
            if (m.reason.size() > MAX_REFUSAL_REASON_BYTES)
                return std::unexpected(gii::TooMany {});
            // A refusal may come without a view; when it has one, the view obeys the same rules as
            // a snapshot's.
            if (m.view)
                return validate_ground_inventory_view(*m.view);
            return {};
        }
        std::expected<void, GroundInventoryIssue> operator()(const gim::LootSnapshot& m) const
        {
            // The flag is the only difference between the two loot kinds: true holds positions to
            // the world bound, false accepts any finite one.
            return check_loot_containers(m.containers, true);
        }
        std::expected<void, GroundInventoryIssue> operator()(const gim::SpaceLootSnapshot& m) const
        {
            return check_loot_containers(m.containers, false);
        }
    };
    return std::visit(Check {}, message);
}

// The pointer refers into view.weapons and is valid only while the view lives and its weapon list
// isn't changed. For a view that passed validate_ground_inventory_view, null means that nothing is
// equipped.
const GroundWeaponAssembly* find_equipped_weapon(const GroundInventoryView& view)
{
    if (!view.equipped)
        return nullptr;
    auto const found = std::ranges::find(view.weapons, *view.equipped, &GroundWeaponAssembly::id);
    return found == view.weapons.end() ? nullptr : &*found;
}

} // namespace tervanix::net
