/*
 * Works out what the inventory window and its workbench show and allow, without drawing anything.
 * A workbench draft keeps only part ids in its slots; the rules look them up afresh in the draft
 * pool through resolve_draft_parts, where a part that has gone drops out of the result. Commit and
 * equip each pair a block reason, the text for a disabled button, with a request builder, and
 * commit_weapon_draft asks for the reason again before it builds. A builder marks its request
 * pending in the state passed in, so the request it returns has to be sent.
 */
#include "client/ground/ground_inventory_ui.h"

#include "character/ground_weapon_stats.h"
#include "net/ground_weapon_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tervanix::client {

namespace {

namespace gir = net::ground_inventory_request;

// A definition's number is also its slot, so this table and slot_names run in parallel: index 4 is
// the Blaster Barrel, which goes in the Barrel slot. Reordering one without the other, or without
// the definitions, mislabels parts.
constexpr std::array<std::string_view, weapon_slot_count> part_names { "R2 Receiver", "S2 Stock", "G3 Grip",
    "Stabilizer Grip", "Blaster Barrel", "Square Optic", "C3 Compensator", "A1 Magazine" };
constexpr std::array<std::string_view, weapon_slot_count> slot_names { "Frame", "Stock", "Grip", "Underbarrel",
    "Barrel", "Sight", "Muzzle", "Magazine" };
constexpr std::array<std::string_view, 4> quality_names { "Common", "Refined", "Superior", "Exceptional" };
constexpr std::array<InventoryColour, 4> quality_colours { InventoryColour { 205, 213, 224 },
    InventoryColour { 113, 205, 155 }, InventoryColour { 102, 185, 232 }, InventoryColour { 233, 196, 98 } };

constexpr float screen_inset = 12;
constexpr float max_window_width = 1020;
constexpr float max_window_height = 680;
// Ids in a row wrap here: 16777217 is shown as #000001, so the short id is for reading and two
// parts may share it.
constexpr uint64_t row_id_modulus = uint64_t { 1 } << 24;
constexpr double inventory_ticks_per_second = 30;

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string ascii_lower(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return lowered;
}

size_t slot_of(const net::GroundPartInstance& part)
{
    return size_t(part.definition);
}

bool contains_part(const std::vector<net::GroundPartInstance>& parts, net::GroundPartId id)
{
    return std::ranges::any_of(parts, [id](const net::GroundPartInstance& p) { return p.id == id; });
}

const net::GroundWeaponAssembly* find_weapon(const net::GroundInventoryView& view, net::GroundWeaponId id)
{
    auto const found = std::ranges::find_if(view.weapons, [id](const net::GroundWeaponAssembly& w) { return w.id == id; });
    // The pointer aims into the view's own list and dies when the view is replaced, so it is not
    // to be kept across messages.
    return found == view.weapons.end() ? nullptr : &*found;
}

size_t filled_slot_count(const GroundInventoryState& state)
{
    return size_t(std::ranges::count_if(state.draft_slots, [](const auto& slot) { return slot.has_value(); }));
}

// What step 5 of the commit asks besides the visit and readiness: a valid
// assembly with every chosen slot resolved, a valid name and, when changing a
// weapon, a draft that is current and fits secured storage.
bool draft_assembly_valid(const GroundInventoryState& state)
{
    std::vector<net::GroundPartInstance> const parts = resolve_draft_parts(state);
    // The count catches a chosen part that has left the pool: with six slots chosen and five
    // resolved the draft is refused, even if the five would make a valid weapon, instead of being
    // built without the missing one.
    return net::validate_ground_weapon_assembly(parts).has_value() && parts.size() == filled_slot_count(state);
}

bool draft_name_valid(const GroundInventoryState& state)
{
    return net::validate_ground_weapon_name(state.draft_name) == net::GroundWeaponCheck::Valid;
}

// Best first: quality, then (changing a weapon) a part it mounted, then the lowest id.
bool better_fill(const net::GroundPartInstance& a, const net::GroundPartInstance& b,
    const std::optional<WeaponDraftBase>& base)
{
    // Quality decides first, so a Refined part from storage beats a Common one already mounted.
    if (a.quality != b.quality)
        return a.quality > b.quality;
    if (base) {
        bool const a_mounted = contains_part(base->parts, a.id);
        bool const b_mounted = contains_part(base->parts, b.id);
        if (a_mounted != b_mounted)
            return a_mounted;
    }
    return a.id.value < b.id.value;
}

} // namespace

std::string_view ground_part_name(net::GroundPartDefinition definition)
{
    size_t const index = size_t(definition);
    return index < part_names.size() ? part_names[index] : "Unknown part";
}

std::string_view weapon_slot_name(size_t slot)
{
    return slot < slot_names.size() ? slot_names[slot] : "Unknown";
}

bool weapon_slot_required(size_t slot)
{
    return slot < weapon_slot_count && ((net::REQUIRED_WEAPON_SLOTS >> slot) & 1u) != 0;
}

std::string weapon_slot_heading(size_t slot)
{
    std::string heading(weapon_slot_name(slot));
    if (weapon_slot_required(slot))
        heading += " *";
    return heading;
}

std::string_view part_quality_name(uint8_t quality)
{
    return quality < quality_names.size() ? quality_names[quality] : "Invalid";
}

InventoryColour part_quality_colour(uint8_t quality)
{
    return quality < quality_colours.size() ? quality_colours[quality] : quality_colours[0];
}

std::string ground_part_label(const net::GroundPartInstance& part)
{
    return fmt::format("{}  /  {}  #{}", ground_part_name(part.definition), part_quality_name(part.quality),
        part.id.value);
}

std::string ground_part_row_text(const net::GroundPartInstance& part)
{
    return fmt::format("{}\n{} / {} / #{:06}", ground_part_name(part.definition), weapon_slot_name(slot_of(part)),
        part_quality_name(part.quality), part.id.value % row_id_modulus);
}

std::string inventory_filter_key(std::string_view filter)
{
    return ascii_lower(trim(filter));
}

bool inventory_item_matches(std::string_view match_text, std::string_view filter)
{
    std::string const key = inventory_filter_key(filter);
    // The item's text is lowered as well, and the key may stand anywhere in it: " FIN " finds
    // "Refined".
    return key.empty() || ascii_lower(match_text).find(key) != std::string::npos;
}

InventoryWindowRect inventory_window_rect(float screen_width, float screen_height)
{
    float const inner_width = screen_width - 2 * screen_inset;
    float const inner_height = screen_height - 2 * screen_inset;
    // The lower bound of 1 keeps the size positive on a tiny screen. On a 1280 by 720 screen the
    // inner area is 1256 by 696, so the window is 1020 by 680 with its corner at 130, 20.
    float const width = std::clamp(inner_width, 1.0f, max_window_width);
    float const height = std::clamp(inner_height, 1.0f, max_window_height);
    float const centre_x = screen_inset + inner_width / 2;
    float const centre_y = screen_inset + inner_height / 2;
    return { centre_x - width / 2, centre_y - height / 2, width, height };
}

bool inventory_uses_two_columns(float window_width)
{
    return window_width >= inventory_two_column_width;
}

void select_inventory_tab(GroundInventoryState& state, InventoryTab tab)
{
    // The tab is set before default_selection runs, because that picks the item by the current
    // tab.
    state.tab = tab;
    state.filter.clear();
    default_selection(state);
}

std::vector<net::GroundPartInstance> resolve_draft_parts(const GroundInventoryState& state)
{
    std::vector<net::GroundPartInstance> const pool = draft_part_pool(state);
    std::vector<net::GroundPartInstance> parts;
    for (size_t slot = 0; slot < weapon_slot_count; ++slot) {
        auto const& chosen = state.draft_slots[slot];
        if (!chosen)
            continue;
        // Both the id and the slot must match, so an id put in the wrong slot resolves to nothing
        // and leaves a shorter list, which draft_assembly_valid then notices.
        auto const found = std::ranges::find_if(pool,
            [&](const net::GroundPartInstance& p) { return p.id == *chosen && slot_of(p) == slot; });
        if (found != pool.end())
            parts.push_back(*found);
    }
    return parts;
}

bool draft_is_stale(const GroundInventoryState& state)
{
    if (!state.draft_base)
        return false;
    // Any other revision makes the draft stale, even one that left this weapon alone. The test for
    // a view stands first because the other two read through it.
    return !state.view || state.view->revision != state.draft_base->revision
        || !find_weapon(*state.view, state.draft_base->weapon_id);
}

bool draft_editable(const GroundInventoryState& state)
{
    return inventory_ready(state) && !draft_is_stale(state);
}

bool secured_storage_rule_holds(const GroundInventoryState& state)
{
    if (!state.draft_base || !state.view)
        return true;
    std::vector<net::GroundPartInstance> const parts = resolve_draft_parts(state);
    std::vector<net::GroundPartInstance> const secured(state.view->secured_parts.begin(),
        state.view->secured_parts.end());
    auto const taken = std::ranges::count_if(parts, [&](const auto& p) { return contains_part(secured, p.id); });
    auto const released
        = std::ranges::count_if(state.draft_base->parts, [&](const auto& p) { return !contains_part(parts, p.id); });
    auto const left = std::max<std::ptrdiff_t>(std::ptrdiff_t(secured.size()) - taken, 0);
    // With 64 secured parts, swapping one mounted part for a secured one gives 63 + 1 = 64 and
    // passes; taking off a second part with no replacement gives 65 and fails.
    return size_t(left + released) <= secured_part_limit;
}

std::optional<std::string_view> commit_block_reason(const GroundInventoryState& state,
    const std::optional<net::WorldVisit>& workbench)
{
    bool const modifying = state.draft_base.has_value();
    // The first reason that applies wins. The stale and storage checks come before readiness, so
    // with a request pending a draft that is out of date says so instead of asking the player to
    // wait.
    if (!workbench)
        return "Workbench unavailable";
    if (modifying && draft_is_stale(state))
        return "Inventory changed";
    if (modifying && !secured_storage_rule_holds(state))
        return "Secured storage full";
    if (!inventory_ready(state))
        return "Waiting for inventory response";
    if (draft_assembly_valid(state) && draft_name_valid(state))
        return std::nullopt;
    if (draft_name_valid(state))
        return "Required components missing";
    return "Invalid weapon name";
}

std::optional<net::GroundInventoryRequest> commit_weapon_draft(GroundInventoryState& state,
    const std::optional<net::WorldVisit>& workbench, InventoryInstant now)
{
    if (commit_block_reason(state, workbench))
        return std::nullopt;
    // Having no block reason implies inventory_ready, which requires a view, so the view can be
    // read here without another check.
    uint64_t const revision = state.view->revision;
    gir::WeaponPartIds ids;
    for (const net::GroundPartInstance& part : resolve_draft_parts(state))
        ids.push_back(part.id);
    std::string name(trim(state.draft_name));
    uint64_t const request_id = begin_inventory_request(state, now);
    if (!state.draft_base)
        return gir::BuildWeapon { *workbench, request_id, revision, std::move(name), std::move(ids) };
    net::GroundWeaponId const weapon = state.draft_base->weapon_id;
    // begin_inventory_request drops a pending weapon selection, so this one is recorded after it,
    // under the new id; set earlier it would be lost.
    state.pending_select = PendingWeaponSelect { request_id, weapon };
    return gir::ModifyWeapon { *workbench, request_id, revision, weapon, std::move(name), std::move(ids) };
}

void auto_fill_weapon_draft(GroundInventoryState& state)
{
    std::vector<net::GroundPartInstance> const pool = draft_part_pool(state);
    for (size_t slot = 0; slot < weapon_slot_count; ++slot) {
        const net::GroundPartInstance* best = nullptr;
        for (const net::GroundPartInstance& part : pool) {
            if (slot_of(part) == slot && (!best || better_fill(part, *best, state.draft_base)))
                best = &part;
        }
        state.draft_slots[slot] = best ? std::optional(best->id) : std::nullopt;
    }
}

bool load_weapon_into_draft(GroundInventoryState& state, net::GroundWeaponId weapon_id,
    const std::optional<net::WorldVisit>& workbench)
{
    if (!workbench || !inventory_ready(state))
        return false;
    // The pointer leads into the view. The lines below change only the draft and the window's
    // state, so it stays valid until the weapon's parts are copied into the base.
    const net::GroundWeaponAssembly* weapon = find_weapon(*state.view, weapon_id);
    if (!weapon)
        return false;
    state.draft_name = weapon->name;
    state.draft_slots = {};
    for (const net::GroundPartInstance& part : weapon->parts) {
        if (slot_of(part) < weapon_slot_count)
            state.draft_slots[slot_of(part)] = part.id;
    }
    state.draft_base = WeaponDraftBase { weapon->name, { weapon->parts.begin(), weapon->parts.end() }, weapon->id,
        state.view->revision };
    // The tab is set directly, not through select_inventory_tab, so the filter and the selection
    // stay as they were.
    state.tab = InventoryTab::Workbench;
    state.status.reset();
    return true;
}

std::optional<std::string_view> equip_block_reason(const GroundInventoryState& state, net::GroundWeaponId weapon,
    const std::optional<net::WorldVisit>& workbench)
{
    if (!workbench)
        return "Workbench unavailable";
    if (state.view && state.view->equipped == weapon)
        return "Already equipped";
    if (!inventory_ready(state))
        return "Waiting for inventory response";
    return std::nullopt;
}

net::GroundInventoryRequest equip_weapon_request(GroundInventoryState& state, net::GroundWeaponId weapon,
    const net::WorldVisit& workbench, InventoryInstant now)
{
    // The conditions for equipping are the caller's to ask beforehand through equip_block_reason;
    // without a view the revision goes out as 0.
    uint64_t const revision = state.view ? state.view->revision : 0;
    uint64_t const request_id = begin_inventory_request(state, now);
    return gir::EquipWeapon { workbench, request_id, revision, weapon };
}

std::array<WeaponStatLine, 4> weapon_stat_lines(const net::GroundWeaponProfile& profile)
{
    character::GroundWeaponStats const stats = character::ground_weapon_stats(profile);
    // The interval is in ticks, at 30 a second: 5 ticks give 6.0 shots a second. An interval of 0
    // shows a rate of 0 instead of dividing by zero.
    double const fire_rate = stats.fire_interval_ticks ? inventory_ticks_per_second / double(stats.fire_interval_ticks) : 0.0;
    return { WeaponStatLine { "Damage", double(stats.damage) }, WeaponStatLine { "Fire rate", fire_rate },
        WeaponStatLine { "Magazine", double(stats.magazine_capacity) }, WeaponStatLine { "Range", stats.range_m } };
}

std::string weapon_stat_grid_text(size_t line, double value)
{
    // The cases follow the order of weapon_stat_lines, 1 being Fire rate and 3 Range. The default
    // cuts off a fraction, where weapon_stat_comparison_text rounds: 12.9 is 12 here and 13 there.
    switch (line) {
    case 1:
        return fmt::format("{:.1f} / sec", value);
    case 3:
        return fmt::format("{:.0f} m", value);
    default:
        return fmt::format("{}", int64_t(value));
    }
}

std::string weapon_stat_comparison_text(size_t line, double value)
{
    switch (line) {
    case 1:
        return fmt::format("{:.1f} / s", value);
    case 3:
        return fmt::format("{:.2f} m", value);
    default:
        return fmt::format("{:.0f}", value);
    }
}

std::vector<std::string> quality_modifier_lines(const net::GroundPartInstance& part)
{
    if (part.quality == 0)
        return { "Standard specification" };
    constexpr uint16_t every_slot = 0xFF;
    size_t const slot = slot_of(part);
    auto const standard = weapon_stat_lines({ every_slot, 0 });
    // Qualities are packed two bits to a slot: quality 2 in slot 3 is 2 << 6 = 128. The other
    // slots stay at 0, so the difference comes from this part alone. A slot out of range gives 0,
    // hence two equal weapons and no lines.
    auto const improved = weapon_stat_lines(
        { every_slot, uint16_t(slot < weapon_slot_count ? (part.quality & 3u) << (2 * slot) : 0u) });
    constexpr std::array<std::string_view, 4> units { "", " / sec", "", " m" };
    std::vector<std::string> lines;
    for (size_t i = 0; i < standard.size(); ++i) {
        double const difference = improved[i].value - standard[i].value;
        // Damage and Magazine show any change; Fire rate and Range only a gain.
        bool const shown = (i == 0 || i == 2) ? difference != 0 : difference > 0;
        if (shown)
            lines.push_back(fmt::format("{} +{:.2f}{}", standard[i].name, difference, units[i]));
    }
    return lines;
}

uint16_t draft_slot_mask(const std::vector<net::GroundPartInstance>& parts)
{
    uint16_t mask = 0;
    for (const net::GroundPartInstance& part : parts) {
        // Parts in slots 0, 1 and 7 give 1 + 2 + 128 = 131. A number outside the slots has no bit
        // and is left out.
        if (slot_of(part) < weapon_slot_count)
            mask |= uint16_t(1u << slot_of(part));
    }
    return mask;
}

} // namespace tervanix::client
