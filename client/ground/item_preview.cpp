/*
 * Turns the inventory's state into a small comparable subject and answers what is needed to draw
 * it. preview_subject picks the tab's draft or the selected item; the resulting value alone then
 * decides the prefab in preview_prefab_id and the visible nodes in preview_draws_node. A selection
 * that matches no item in the view, or a weapon whose parts fail validation, falls back to
 * NoPreview.
 */
#include "client/ground/item_preview.h"

#include "client/ground/ground_inventory_ui.h"
#include "net/ground_weapon_rules.h"

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

namespace tervanix::client {

namespace {

// Indexed by a part's definition, so the order of the names is the mapping and must follow the
// definitions; preview_prefab_id checks the bound before it looks here.
constexpr std::array<std::string_view, weapon_slot_count> part_models { "frame2", "supporter2", "grip3", "extra_grip",
    "blaster", "scope_square", "comp3", "ammo1" };
constexpr double steps_per_radian = 60;

} // namespace

PreviewSubject preview_subject(const GroundInventoryState& state)
{
    if (state.tab == InventoryTab::Workbench) {
        auto const parts = resolve_draft_parts(state);
        if (parts.empty())
            return NoPreview {};
        // The draft's qualities stay 0, so only a change in its filled slots makes the subject
        // compare unequal.
        return WeaponPreview { draft_slot_mask(parts), 0 };
    }
    if (!state.view)
        return NoPreview {};
    net::GroundInventoryView const& view = *state.view;
    if (auto const* weapon_id = std::get_if<net::GroundWeaponId>(&state.selection)) {
        for (const net::GroundWeaponAssembly& weapon : view.weapons) {
            if (weapon.id != *weapon_id)
                continue;
            auto const profile = net::validate_ground_weapon_parts(weapon);
            if (!profile)
                return NoPreview {};
            return WeaponPreview { profile->slot_mask, profile->tier_bits };
        }
        return NoPreview {};
    }
    if (auto const* part_id = std::get_if<net::GroundPartId>(&state.selection)) {
        using PartVector = std::vector<net::GroundPartInstance>;
        for (const PartVector* list : { static_cast<const PartVector*>(&view.secured_parts),
                 static_cast<const PartVector*>(&view.unsecured_parts) }) {
            for (const net::GroundPartInstance& part : *list) {
                if (part.id == *part_id)
                    return PartPreview { uint8_t(part.definition) };
            }
        }
    }
    return NoPreview {};
}

int32_t preview_rotation_step(float rotation)
{
    if (std::isnan(rotation))
        return 0;
    // 0.03 rad gives 1.8 and so step 2. The limits are compared as doubles before the cast,
    // because converting an out-of-range double to int32_t is undefined; infinities saturate here
    // too.
    double const step = std::round(double(rotation) * steps_per_radian);
    if (step >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (step <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(step);
}

std::string preview_prefab_id(const PreviewSubject& subject)
{
    if (std::holds_alternative<WeaponPreview>(subject))
        return "characters/weapons/modular_starter_rifle";
    if (auto const* part = std::get_if<PartPreview>(&subject)) {
        if (part->definition < part_models.size())
            return "characters/weapons/modular/" + std::string(part_models[part->definition]);
    }
    return {};
}

bool preview_draws_node(const PreviewSubject& subject, size_t node)
{
    if (std::holds_alternative<PartPreview>(subject))
        return true;
    // The bound comes first so that a large node index never becomes an oversized shift. A mask of
    // 5 draws nodes 0 and 2.
    if (auto const* weapon = std::get_if<WeaponPreview>(&subject))
        return node < weapon_slot_count && ((weapon->slot_mask >> node) & 1u) != 0;
    return false;
}

} // namespace tervanix::client
