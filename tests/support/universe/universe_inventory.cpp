/*
 * Answers a client's ground inventory requests against one UniverseGroundInventory, which holds
 * the view the client sees, the loot still in the container and the next weapon id.
 * answer_ground_inventory picks the handler by request type; a handler makes its checks first and
 * changes the inventory only after they have passed, so a refusal leaves it untouched. A
 * successful change ends in `changed`, which raises the revision that the next workbench request
 * has to name. Parts are identified by id as they move between loot, storage and weapons.
 */
#include "tests/support/universe/universe_inventory.h"

#include "net/ground_weapon_rules.h"

#include <algorithm>

namespace tervanix::test {

namespace {

namespace gim = net::ground_inventory_message;
namespace gir = net::ground_inventory_request;
using D = net::GroundPartDefinition;

net::GroundPartInstance part(uint64_t id, D definition, uint8_t quality)
{
    return { net::GroundPartId { id }, definition, quality };
}

// The refusal carries the current view, so a client turned down for an old revision receives the
// current one with it.
gim::Refused refuse(uint64_t request_id, std::string reason, const UniverseGroundInventory& inventory)
{
    return gim::Refused { request_id, std::move(reason), inventory.view };
}

// Call this last, once the change is complete, as the reply is built from the view at this point.
// A change at revision 4 is sent as 5, and a workbench request still expecting 4 is then refused.
gim::Changed changed(uint64_t request_id, UniverseGroundInventory& inventory)
{
    ++inventory.view.revision;
    return gim::Changed { request_id, inventory.view };
}

// Takes the parts named by `ids` out of secured storage and, when changing a
// weapon, out of that weapon; none when a part is in neither.
std::optional<std::vector<net::GroundPartInstance>> take_parts(UniverseGroundInventory& inventory,
    const gir::WeaponPartIds& ids, const net::GroundWeaponAssembly* changing)
{
    // The pool is a copy, so nothing leaves the inventory here; mount moves the parts after the
    // remaining checks. Unsecured parts are not in the pool and so cannot be built into a weapon.
    std::vector<net::GroundPartInstance> pool(inventory.view.secured_parts.begin(), inventory.view.secured_parts.end());
    if (changing)
        pool.insert(pool.end(), changing->parts.begin(), changing->parts.end());
    std::vector<net::GroundPartInstance> taken;
    for (net::GroundPartId id : ids) {
        auto const found = std::ranges::find_if(pool, [id](const auto& p) { return p.id == id; });
        // One unknown id fails the whole selection, so a caller gets either a part for each id, in
        // the order asked, or nothing.
        if (found == pool.end())
            return std::nullopt;
        taken.push_back(*found);
    }
    return taken;
}

// The weapon's new parts leave secured storage, its old parts that are not
// reused go back there.
void mount(UniverseGroundInventory& inventory, net::GroundWeaponAssembly& weapon,
    const std::vector<net::GroundPartInstance>& parts)
{
    // The old parts are compared before weapon.parts is overwritten at the end. Changing a weapon
    // from parts 1, 2, 3, 4 to 1, 2, 103, 4 puts 3 into secured storage, removes 103 from it and
    // leaves the others mounted. `parts` holds copies, so erasing from storage does not disturb
    // it.
    auto& secured = inventory.view.secured_parts;
    for (const auto& old : weapon.parts) {
        if (std::ranges::none_of(parts, [&](const auto& p) { return p.id == old.id; }))
            secured.push_back(old);
    }
    std::erase_if(secured, [&](const auto& s) { return std::ranges::any_of(parts, [&](const auto& p) { return p.id == s.id; }); });
    weapon.parts.assign(parts.begin(), parts.end());
}

// Returns nothing when the request may go on. It is a template because the build, modify and equip
// requests are separate types that share the visit, request id and expected revision read here.
template<typename Request>
std::optional<gim::Refused> check_workbench(const UniverseGroundInventory& inventory, const Request& request,
    const std::optional<net::WorldVisit>& visit, bool at_workbench)
{
    if (!visit || request.visit != *visit || !at_workbench)
        return refuse(request.request_id, "Not at a workbench", inventory);
    // The request was made against an older or different view, so the parts or weapons it names
    // may have moved since.
    if (request.expected_revision != inventory.view.revision)
        return refuse(request.request_id, "Inventory changed", inventory);
    return std::nullopt;
}

std::vector<net::GroundInventoryMessage> build(UniverseGroundInventory& inventory, const gir::BuildWeapon& request,
    const std::optional<net::WorldVisit>& visit, bool at_workbench)
{
    if (auto refused = check_workbench(inventory, request, visit, at_workbench))
        return { std::move(*refused) };
    // The rack holds 16 weapons: with 15 a build still passes, with 16 it is refused before any
    // part is looked up.
    if (inventory.view.weapons.size() >= 16)
        return { refuse(request.request_id, "Weapon rack full", inventory) };
    auto parts = take_parts(inventory, request.parts, nullptr);
    // The missing-parts test has to come first, since the assembly check dereferences `parts`.
    if (!parts || !net::validate_ground_weapon_assembly(*parts)
        || net::validate_ground_weapon_name(request.name) != net::GroundWeaponCheck::Valid)
        return { refuse(request.request_id, "Invalid weapon", inventory) };
    // The id is drawn after all checks, so a refused build uses none up. The weapon starts without
    // parts, so mount returns nothing to storage and only takes the new parts out.
    net::GroundWeaponAssembly weapon { net::GroundWeaponId { inventory.next_weapon_id++ }, request.name, {} };
    mount(inventory, weapon, *parts);
    // The weapon is moved into the rack, so it has to be mounted before this.
    inventory.view.weapons.push_back(std::move(weapon));
    return { changed(request.request_id, inventory) };
}

std::vector<net::GroundInventoryMessage> modify(UniverseGroundInventory& inventory, const gir::ModifyWeapon& request,
    const std::optional<net::WorldVisit>& visit, bool at_workbench)
{
    if (auto refused = check_workbench(inventory, request, visit, at_workbench))
        return { std::move(*refused) };
    auto weapon = std::ranges::find_if(inventory.view.weapons, [&](const auto& w) { return w.id == request.weapon_id; });
    if (weapon == inventory.view.weapons.end())
        return { refuse(request.request_id, "No such weapon", inventory) };
    // Passing the weapon lets the request name parts already mounted on it, which is how unchanged
    // parts are kept.
    auto parts = take_parts(inventory, request.parts, &*weapon);
    if (!parts || !net::validate_ground_weapon_assembly(*parts)
        || net::validate_ground_weapon_name(request.name) != net::GroundWeaponCheck::Valid)
        return { refuse(request.request_id, "Invalid weapon", inventory) };
    // Works out how full storage will be before mount changes it. Parts that stay on the weapon
    // count neither as taken nor as released.
    auto const& secured = inventory.view.secured_parts;
    auto const taken = std::ranges::count_if(*parts,
        [&](const auto& p) { return std::ranges::any_of(secured, [&](const auto& s) { return s.id == p.id; }); });
    auto const released = std::ranges::count_if(weapon->parts,
        [&](const auto& old) { return std::ranges::none_of(*parts, [&](const auto& p) { return p.id == old.id; }); });
    // With 64 parts stored, swapping one for another gives 64 - 1 + 1 = 64 and passes, while
    // removing one without a replacement gives 65 and is refused.
    if (std::ptrdiff_t(secured.size()) - taken + released > 64)
        return { refuse(request.request_id, "Secured storage full", inventory) };
    // mount alters storage and this weapon's parts but not the list of weapons, so the iterator is
    // still valid for the rename.
    mount(inventory, *weapon, *parts);
    weapon->name = request.name;
    return { changed(request.request_id, inventory) };
}

std::vector<net::GroundInventoryMessage> equip(UniverseGroundInventory& inventory, const gir::EquipWeapon& request,
    const std::optional<net::WorldVisit>& visit, bool at_workbench)
{
    if (auto refused = check_workbench(inventory, request, visit, at_workbench))
        return { std::move(*refused) };
    if (std::ranges::none_of(inventory.view.weapons, [&](const auto& w) { return w.id == request.weapon_id; }))
        return { refuse(request.request_id, "No such weapon", inventory) };
    // Equipping the weapon that is already equipped also counts as a change and raises the
    // revision.
    inventory.view.equipped = request.weapon_id;
    return { changed(request.request_id, inventory) };
}

std::vector<net::GroundInventoryMessage> collect(UniverseGroundInventory& inventory, const gir::CollectLoot& request,
    const std::optional<net::WorldVisit>& visit, const net::Vec3& loot_at)
{
    // Collecting needs the current visit but neither a workbench nor an expected revision. A
    // repeated request is refused because the first one emptied the loot.
    if (!visit || request.visit != *visit || request.container_id != universe_loot_container || inventory.loot.empty())
        return { refuse(request.request_id, "Nothing to collect", inventory) };
    // Counts as if all the loot went to the carried parts, so the loop below cannot run out of
    // room halfway. With 126 carried and 3 in the container the request is refused, even if
    // secured storage has space.
    if (inventory.view.unsecured_parts.size() + inventory.loot.size() > 128)
        return { refuse(request.request_id, "Carried parts full", inventory) };
    // Collected parts go straight to secured storage while it has room.
    for (const auto& p : inventory.loot) {
        // The size is read again for each part: with 63 secured and 3 collected, the first fills
        // storage and the other two are carried.
        if (inventory.view.secured_parts.size() < 64)
            inventory.view.secured_parts.push_back(p);
        else
            inventory.view.unsecured_parts.push_back(p);
    }
    // Cleared before the reply is built, so the loot snapshot that follows the change shows no
    // container.
    inventory.loot.clear();
    return { changed(request.request_id, inventory), ground_loot_snapshot(inventory, *visit, loot_at) };
}

} // namespace

UniverseGroundInventory starting_ground_inventory()
{
    UniverseGroundInventory inventory;
    inventory.view.revision = 1;
    // These match the starter's frame, grip and blaster but include no Ammo1; part 301 in the loot
    // supplies it. Part ids must differ across storage, carried parts, weapons and loot, because
    // parts are looked up by id alone.
    inventory.view.secured_parts = { part(101, D::Frame2, 1), part(102, D::Grip3, 0), part(103, D::Blaster, 2),
        part(104, D::ScopeSquare, 3) };
    inventory.view.unsecured_parts = { part(201, D::Supporter2, 1) };
    net::GroundWeaponAssembly starter { net::GroundWeaponId { inventory.next_weapon_id++ }, "Starter Rifle",
        { part(1, D::Frame2, 0), part(2, D::Grip3, 0), part(3, D::Blaster, 0), part(4, D::Ammo1, 0) } };
    // Read before the starter is moved into the list on the next line.
    inventory.view.equipped = starter.id;
    inventory.view.weapons = { std::move(starter) };
    // What a second weapon still lacks: a magazine, and a few extras.
    inventory.loot = { part(301, D::Ammo1, 2), part(302, D::Comp3, 1), part(303, D::Grip3, 2) };
    return inventory;
}

net::GroundInventoryMessage ground_loot_snapshot(const UniverseGroundInventory& inventory, const net::WorldVisit& visit,
    const net::Vec3& at)
{
    gim::LootSnapshot snapshot { visit, {} };
    // With no loot left the snapshot is still sent, with an empty container list, which tells the
    // client that the container is gone.
    if (!inventory.loot.empty()) {
        net::GroundLootContainerInfo container;
        container.id = universe_loot_container;
        container.position = at;
        container.is_public = false;
        container.parts.assign(inventory.loot.begin(), inventory.loot.end());
        snapshot.containers.push_back(std::move(container));
    }
    return snapshot;
}

std::vector<net::GroundInventoryMessage> answer_ground_inventory(UniverseGroundInventory& inventory,
    const std::optional<net::WorldVisit>& visit, bool at_workbench, const net::Vec3& loot_at,
    const net::GroundInventoryRequest& request)
{
    // A refresh is answered without a visit or a workbench and leaves the revision alone.
    if (std::holds_alternative<gir::Refresh>(request))
        return { gim::Snapshot { inventory.view } };
    if (auto const* b = std::get_if<gir::BuildWeapon>(&request))
        return build(inventory, *b, visit, at_workbench);
    if (auto const* m = std::get_if<gir::ModifyWeapon>(&request))
        return modify(inventory, *m, visit, at_workbench);
    if (auto const* e = std::get_if<gir::EquipWeapon>(&request))
        return equip(inventory, *e, visit, at_workbench);
    if (auto const* c = std::get_if<gir::CollectLoot>(&request))
        return collect(inventory, *c, visit, loot_at);
    // No space loot is kept in this inventory, so the request is refused whatever it names.
    if (auto const* s = std::get_if<gir::CollectSpaceLoot>(&request))
        return { refuse(s->request_id, "Nothing to collect", inventory) };
    if (auto const* v = std::get_if<gir::VisitOnly>(&request))
        return { refuse(v->request_id, "Not supported", inventory) };
    // Any other kind of request gets no message at all, not even a refusal.
    return {};
}

} // namespace tervanix::test
