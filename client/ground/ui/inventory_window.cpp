/*
 * Draws the inventory window with Dear ImGui, rebuilding it each frame, and gathers the requests
 * that clicks produce for the caller to handle. Each run first settles the selection, the item
 * preview and an expired request, then draws the header, tabs and status, and below them either
 * the ship cargo or a list pane and a detail pane. The panes meet in the shared inventory state:
 * the list writes the selection and the detail reads it, while the workbench edits a draft held
 * there. Both read one copy of the view, so a click in one can't remove items the other is still
 * drawing.
 */
#include "client/ground/ui/inventory_window.h"

#include "client/ground/ground_inventory_ui.h"
#include "client/ground/ui/item_preview_render.h"
#include "client/ui/ground_panels.h"
#include "client/ui/panel_frame.h"
#include "client/ui/panel_palette.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/ui_item_log.h"
#include "client/ui/ui_style.h"
#include "net/character_checks.h"
#include "net/ground_weapon_rules.h"

#include <fmt/format.h>

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

namespace tervanix::client {

namespace {

namespace gir = net::ground_inventory_request;
namespace pp = panel_palette;

constexpr ImU32 window_fill = IM_COL32(11, 13, 17, 255);
constexpr ImU32 title_colour = IM_COL32(238, 241, 244, 255);
constexpr ImU32 status_colour = IM_COL32(238, 164, 102, 255);
constexpr ImU32 warning_colour = IM_COL32(255, 90, 72, 255);
constexpr ImU32 muted_colour = IM_COL32(121, 129, 140, 255);
constexpr ImU32 gain_colour = IM_COL32(124, 201, 143, 255);
constexpr ImU32 loss_colour = IM_COL32(255, 90, 72, 255);
constexpr ImU32 even_colour = IM_COL32(201, 206, 212, 255);
constexpr float row_height = 38;
constexpr float heading_size = 18;

ImU32 quality_colour(uint8_t quality)
{
    InventoryColour const c = part_quality_colour(quality);
    return IM_COL32(c.r, c.g, c.b, 255);
}

// ---- small widgets that tell the item log what they drew ----

UiResponse logged(std::string_view label, bool clicked)
{
    // Describes the item just submitted, so this has to run straight after the widget, before
    // another item is added.
    UiResponse const response = last_item_response(clicked);
    note_ui_item(label, response);
    return response;
}

UiResponse text_button(std::string_view label, bool enabled, ImVec2 min_size = { 0, 0 })
{
    return show_panel_button(enabled, { label, min_size, PanelButtonVariant::Secondary });
}

// The size text_button gives a weapon action.
ImVec2 weapon_action_size(std::string_view label)
{
    // The minimum size and variant must match those text_button uses for these labels, or the room
    // reserved for the buttons would differ from what they take.
    return panel_button_size({ label, { 0, 0 }, PanelButtonVariant::Secondary });
}

// The id is kept apart from the text so that two rows with the same text, such as two weapons of
// one name, remain separate items to ImGui. The colour is pushed and popped under the same test to
// keep the style stack balanced.
UiResponse selectable_row(std::string_view id, std::string_view text, bool selected, float height,
    std::optional<ImU32> colour = std::nullopt)
{
    if (colour)
        ImGui::PushStyleColor(ImGuiCol_Text, *colour);
    ImGui::PushID(id.data(), id.data() + id.size());
    std::string const label(text);
    bool const clicked = ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_None, { 0, height });
    ImGui::PopID();
    if (colour)
        ImGui::PopStyleColor();
    return logged(text, clicked);
}

void label(std::string_view text, ImU32 colour = pp::text_body)
{
    panel_text(current_ui_style().text.body.family, current_ui_style().text.body.size, colour, text);
}

void heading(std::string_view text)
{
    panel_text(display_family, heading_size, title_colour, text);
}

// Carries the string and its limit through ImGui's single user-data pointer. It can live on the
// stack of text_field because the callback runs only inside the input call.
struct BoundText {
    std::string* text = nullptr;
    size_t limit = 0; // characters; 0 for none
};

// Where the character after the first `limit` ends, in bytes.
int cut_after_characters(const char* text, int length, size_t limit)
{
    size_t count = 0;
    for (int i = 0; i < length; ++i) {
        // UTF-8 continuation bytes start with bits 10 and belong to a character already counted.
        // For the bytes C3 A9 61 and limit 1, C3 is counted, A9 is skipped and 61 at index 2 is
        // the cut.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (count == limit)
            return i;
        ++count;
    }
    return length;
}

// Grows the bound string with the field and stops it at its limit while it
// is typed, never inside a character.
int bound_text_callback(ImGuiInputTextCallbackData* data)
{
    auto* bound = static_cast<BoundText*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        // Resizing may move the string's storage, so ImGui must be given the new pointer before it
        // writes on.
        bound->text->resize(size_t(data->BufTextLen));
        data->Buf = bound->text->data();
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit && bound->limit) {
        int const cut = cut_after_characters(data->Buf, data->BufTextLen, bound->limit);
        // The removal goes through ImGui's own call, which keeps its buffer and text length in
        // step; changing the string directly here would not.
        if (cut < data->BufTextLen)
            data->DeleteChars(cut, data->BufTextLen - cut);
    }
    return 0;
}

// A one-line field bound to `text`; `limit` characters at most when not 0.
void text_field(std::string_view id, std::string_view hint, std::string& text, size_t limit, bool enabled)
{
    ImGui::BeginDisabled(!enabled);
    // A tiny negative width makes the field reach the right edge of its region.
    ImGui::SetNextItemWidth(-FLT_MIN);
    std::string const name = fmt::format("##{}", id);
    std::string const hint_text(hint);
    BoundText bound { &text, limit };
    // The buffer size counts the terminator, for which a string has room beyond its capacity.
    ImGui::InputTextWithHint(name.c_str(), hint_text.c_str(), text.data(), text.capacity() + 1,
        ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackEdit, bound_text_callback, &bound);
    ImGui::EndDisabled();
    logged(hint, false);
}

// ---- the view's items ----

const net::GroundWeaponAssembly* weapon_in(const net::GroundInventoryView& view, net::GroundWeaponId id)
{
    // The result points into the view, so it is good only while that view lives and its weapons
    // are unchanged.
    auto const found = std::ranges::find_if(view.weapons, [id](const auto& w) { return w.id == id; });
    return found == view.weapons.end() ? nullptr : &*found;
}

// Holds a copy of the part, independent of the view it came from, together with which of the two
// lists held it.
struct FoundPart {
    net::GroundPartInstance part;
    bool secured = false;
};
std::optional<FoundPart> part_in(const net::GroundInventoryView& view, net::GroundPartId id)
{
    // Secured parts are searched first, so an id present in both lists is reported as secured.
    for (const auto& part : view.secured_parts) {
        if (part.id == id)
            return FoundPart { part, true };
    }
    for (const auto& part : view.unsecured_parts) {
        if (part.id == id)
            return FoundPart { part, false };
    }
    return std::nullopt;
}

// ---- header, tabs, status ----

void show_inventory_header(bool& open, const GroundInventoryState& state)
{
    constexpr float close_side = 26;
    ImVec2 const top = ImGui::GetCursorScreenPos();
    panel_text(display_family, heading_size, title_colour, "INVENTORY");
    ImVec2 const below = ImGui::GetCursorScreenPos();
    float const right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    bool const busy = state.pending || state.refresh_due;
    // 26 is the 18 spinner plus the gap of 8. Starting that much further left keeps the close
    // button's right edge in the same place whether or not the spinner shows.
    float const spinner_room = busy ? 26 : 0;
    ImGui::SetCursorScreenPos({ right - close_side - spinner_room, top.y });
    if (busy) {
        show_spinner(18, pp::text_muted);
        ImGui::SameLine(0, 8);
    }
    UiResponse const close = show_framed_button({ "\u00d7", { close_side, close_side }, { display_family, 20 }, false,
        "close_inventory" });
    show_hover_text(close, "Close inventory");
    if (close.clicked)
        open = false;
    // Continues below the taller of the title and the button, since the button was placed by hand
    // beside the title.
    ImGui::SetCursorScreenPos({ below.x, std::max(below.y, close.rect.y1) });
    ImGui::Dummy({ 0, 8 });
}

// The refresh button: a framed button with a turning arrow painted on it
// (the faces have no glyph for it).
UiResponse show_refresh_button()
{
    UiResponse const button = show_framed_button({ "", { 32, 28 }, { display_family, 18 }, true, "refresh" });
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 const centre { (button.rect.x0 + button.rect.x1) / 2, (button.rect.y0 + button.rect.y1) / 2 };
    constexpr float radius = 7;
    // The arc spans 5.4 radians, about 309 degrees, and leaves a gap of some 51 degrees. The arrow
    // head sits at the start angle, roughly 2.5 right of and 6.5 above the centre.
    constexpr float start = -1.2f, end = 4.2f; // radians, clockwise on screen
    ImU32 const colour = button.enabled ? pp::text_body : pp::text_muted;
    draw->PathArcTo(centre, radius, start, end, 20);
    draw->PathStroke(colour, ImDrawFlags_None, 1.6f);
    ImVec2 const tip { centre.x + radius * std::cos(start), centre.y + radius * std::sin(start) };
    draw->AddTriangleFilled({ tip.x - 4, tip.y - 3.5f }, { tip.x + 3.5f, tip.y + 1.5f }, { tip.x - 3, tip.y + 4 }, colour);
    return button;
}

void show_inventory_tabs(GroundInventoryState& state, std::vector<net::GroundInventoryRequest>& requests)
{
    for (size_t i = 0; i < inventory_tab_names.size(); ++i) {
        // The index is cast straight to the enum, so the order of the names must match the order
        // of the tab values.
        auto const tab = InventoryTab(i);
        std::string_view const name = inventory_tab_names[i];
        // The width is given explicitly because a selectable of width 0 fills the row and would
        // leave no room for the next tab.
        ImVec2 const size = ImGui::CalcTextSize(name.data(), name.data() + name.size());
        std::string const id(name);
        bool const clicked = ImGui::Selectable(id.c_str(), state.tab == tab, ImGuiSelectableFlags_None, { size.x, 0 });
        if (logged(name, clicked).clicked)
            select_inventory_tab(state, tab);
        // Also runs after the last tab, which puts the refresh button on the same row.
        ImGui::SameLine(0, 16);
    }
    UiResponse const refresh = show_refresh_button();
    show_hover_text(refresh, "Refresh inventory");
    if (refresh.clicked)
        requests.push_back(gir::Refresh {});
}

// ---- lists ----

void show_weapon_list(GroundInventoryState& state, const net::GroundInventoryView& view)
{
    // Counts every weapon in the view, including those the filter hides.
    label(fmt::format("{} weapons", view.weapons.size()));
    for (const net::GroundWeaponAssembly& weapon : view.weapons) {
        if (!inventory_item_matches(weapon.name, state.filter))
            continue;
        bool const equipped = view.equipped == weapon.id;
        std::string const text = fmt::format("{}\n{}", weapon.name, equipped ? "Equipped" : "Secured weapon");
        // The selection holds the kind of item as well as its id, so a part with the same number
        // does not highlight a weapon.
        bool const selected = state.selection == InventorySelection { weapon.id };
        if (selectable_row(fmt::format("weapon-{}", weapon.id.value), text, selected, row_height).clicked)
            state.selection = weapon.id;
    }
}

void show_part_list(GroundInventoryState& state, const std::vector<net::GroundPartInstance>& parts, size_t limit)
{
    // The limit is only displayed; longer lists are still drawn in full.
    label(fmt::format("{} / {} parts", parts.size(), limit));
    // Concerns the list itself: when the filter hides every part, only the count remains above an
    // empty list.
    if (parts.empty()) {
        label("No parts", pp::text_muted);
        return;
    }
    for (const net::GroundPartInstance& part : parts) {
        if (!inventory_item_matches(ground_part_label(part), state.filter))
            continue;
        bool const selected = state.selection == InventorySelection { part.id };
        if (selectable_row(fmt::format("part-{}", part.id.value), ground_part_row_text(part), selected, row_height,
                quality_colour(part.quality))
                .clicked)
            state.selection = part.id;
    }
}

void show_ship_cargo_list(const std::vector<std::pair<std::string, double>>& cargo)
{
    if (cargo.empty()) {
        label(empty_cargo_hold_text);
        return;
    }
    for (auto const& [resource, units] : cargo) {
        // The row reads 32-bit amounts; a larger hold shows the largest.
        double const shown = std::isnan(units) ? 0.0 : std::clamp(units, -double(FLT_MAX), double(FLT_MAX));
        // NaN is handled before the clamp because clamp would pass it through. An amount of 1e300
        // becomes FLT_MAX, as a double beyond float's range has no defined conversion.
        show_ship_cargo_row(resource, float(shown));
    }
}

// ---- workbench ----

void show_workbench_header(GroundInventoryState& state, bool editable)
{
    heading(state.draft_base ? "MODIFY" : "ASSEMBLY");
    UiResponse const fill = text_button("Auto-fill", editable);
    show_hover_text(fill, "Select highest-quality available parts");
    if (fill.clicked)
        auto_fill_weapon_draft(state);
    if (!state.draft_base)
        return;
    // New Gun and Cancel follow the inventory's readiness, not the `editable` flag that governs
    // Auto-fill.
    bool const ready = inventory_ready(state);
    ImGui::SameLine();
    if (text_button("New Gun", ready).clicked) {
        reset_weapon_draft(state);
        // Leaves before the Cancel code, which reads the draft's base weapon and so can't run
        // after a reset.
        return;
    }
    ImGui::SameLine();
    if (text_button("Cancel", ready).clicked) {
        // Copied before the reset, because the id lives in the draft being reset.
        net::GroundWeaponId const base = state.draft_base->weapon_id;
        reset_weapon_draft(state);
        state.tab = InventoryTab::Weapons;
        state.selection = base;
        // A leftover filter could hide the weapon just selected in the list being returned to.
        state.filter.clear();
    }
}

void show_build_slot_choices(GroundInventoryState& state, size_t slot, const std::vector<net::GroundPartInstance>& pool)
{
    // A reference into the draft, so a choice below takes effect at once.
    auto& chosen = state.draft_slots[slot];
    if (ImGui::Selectable("Empty", !chosen.has_value()))
        chosen.reset();
    for (const net::GroundPartInstance& part : pool) {
        // The part definition's number doubles as its slot index: a part with definition 2 is
        // offered in slot 2 alone.
        if (size_t(part.definition) != slot)
            continue;
        std::string const text = ground_part_label(part);
        // Parts with equal labels need distinct ids. The mask keeps the low 31 bits so that the
        // value fits a non-negative int.
        ImGui::PushID(int(part.id.value & 0x7fffffff));
        if (ImGui::Selectable(text.c_str(), chosen == part.id))
            chosen = part.id;
        ImGui::PopID();
    }
}

void show_build_slot(GroundInventoryState& state, size_t slot, const std::vector<net::GroundPartInstance>& pool,
    bool editable)
{
    ImGui::Dummy({ 0, 8 });
    label(weapon_slot_heading(slot));
    auto const& chosen = state.draft_slots[slot];
    // An empty slot matches nothing and reads "Empty"; so does a chosen part absent from the pool,
    // although the draft still holds its id.
    auto const in_pool = std::ranges::find_if(pool, [&](const auto& p) { return chosen && p.id == *chosen; });
    std::string const closed = in_pool != pool.end() ? ground_part_label(*in_pool) : std::string("Empty");
    ImGui::BeginDisabled(!editable);
    ImGui::SetNextItemWidth(-FLT_MIN);
    std::string const id = fmt::format("##build-slot{}", slot);
    if (ImGui::BeginCombo(id.c_str(), closed.c_str())) {
        show_build_slot_choices(state, slot, pool);
        // EndCombo belongs only to a combo that opened, whereas EndDisabled below must run either
        // way.
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    // The text was fixed before the list opened, so a part picked in this frame shows on the
    // closed combo in the next.
    note_ui_text(closed);
}

void show_workbench_editor(GroundInventoryState& state, const std::optional<net::WorldVisit>& workbench,
    InventoryInstant now, std::vector<net::GroundInventoryRequest>& requests)
{
    // Taken once, before the header's buttons can replace the draft, so the fields below use this
    // value for the rest of the frame.
    bool const editable = draft_editable(state);
    show_workbench_header(state, editable);
    // The base is tested afresh because New Gun or Cancel may have reset the draft a moment ago.
    if (state.draft_base && draft_is_stale(state)) {
        panel_text_wrapped(current_ui_style().text.body.family, current_ui_style().text.body.size, warning_colour,
            "Inventory changed. Draft requires review.");
        UiResponse const reload = text_button("Reload Weapon", workbench && inventory_ready(state));
        show_hover_text(reload, "Discard draft and reload the current weapon");
        if (reload.clicked && state.draft_base)
            load_weapon_into_draft(state, state.draft_base->weapon_id, workbench);
    }
    text_field("weapon-name", "Weapon name", state.draft_name, net::MAX_WEAPON_NAME_CHARACTERS, editable);
    // Gathered after a possible reload, so the slots offer parts for the draft as it now stands.
    std::vector<net::GroundPartInstance> const pool = draft_part_pool(state);
    for (size_t slot = 0; slot < weapon_slot_count; ++slot)
        show_build_slot(state, slot, pool, editable);
    ImGui::Dummy({ 0, 12 });
    // Asked after the name and slots are drawn, so edits made in this frame count. No reason means
    // the button is enabled.
    auto const blocked = commit_block_reason(state, workbench);
    UiResponse const commit = show_panel_button(!blocked,
        { state.draft_base ? "Apply Changes" : "Build Gun", { 130, 34 }, PanelButtonVariant::Primary });
    if (blocked)
        show_hover_text(commit, *blocked);
    if (commit.clicked) {
        // The commit may still give no request, and then nothing is queued.
        if (auto request = commit_weapon_draft(state, workbench, now))
            requests.push_back(std::move(*request));
    }
}

void show_ground_inventory_window(GroundInventoryState& state, const net::GroundInventoryView& view,
    const std::optional<net::WorldVisit>& workbench, InventoryInstant now,
    std::vector<net::GroundInventoryRequest>& requests)
{
    // The workbench takes over the whole pane and shows no filter field.
    if (state.tab == InventoryTab::Workbench) {
        show_workbench_editor(state, workbench, now, requests);
        return;
    }
    text_field("filter", "Filter items", state.filter, 0, true);
    ImGui::Dummy({ 0, 8 });
    switch (state.tab) {
    case InventoryTab::Weapons:
        show_weapon_list(state, view);
        break;
    case InventoryTab::Secured:
        show_part_list(state, { view.secured_parts.begin(), view.secured_parts.end() }, secured_part_limit);
        break;
    // Means carried parts here: the workbench returned above, and the cargo tab is drawn by
    // show_inventory_body without the panes.
    default:
        show_part_list(state, { view.unsecured_parts.begin(), view.unsecured_parts.end() }, carried_part_limit);
        break;
    }
}

// ---- detail ----

void show_weapon_stat_rows(const net::GroundWeaponProfile& profile)
{
    // Each pass begins in the name cell and ends by stepping to the next row's name cell, so the
    // caller must already have opened the first.
    auto const lines = weapon_stat_lines(profile);
    for (size_t i = 0; i < lines.size(); ++i) {
        label(lines[i].name, pp::text_muted);
        ImGui::TableNextColumn();
        label(weapon_stat_grid_text(i, lines[i].value));
        ImGui::TableNextColumn();
    }
}

void show_weapon_stats(const net::GroundWeaponProfile& profile)
{
    // The padding is popped outside the table's test, because it was pushed even if the table is
    // not drawn.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, { 10, 4 });
    if (ImGui::BeginTable("ground-weapon-stats", 2)) {
        ImGui::TableNextColumn();
        show_weapon_stat_rows(profile);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void show_weapon_comparison_rows(const net::GroundWeaponProfile& before, const net::GroundWeaponProfile& after)
{
    auto const old_lines = weapon_stat_lines(before);
    auto const new_lines = weapon_stat_lines(after);
    // Rows are paired by index, which relies on both profiles giving their lines in the same order
    // and number. Unlike show_weapon_stat_rows, each pass opens its own name cell.
    for (size_t i = 0; i < old_lines.size(); ++i) {
        ImGui::TableNextColumn();
        label(old_lines[i].name, pp::text_muted);
        ImGui::TableNextColumn();
        label(weapon_stat_comparison_text(i, old_lines[i].value));
        ImGui::TableNextColumn();
        double const was = old_lines[i].value, now = new_lines[i].value;
        // Colour follows the raw values, not the printed text: 10 to 12 shows as a gain, 12 to 10
        // as a loss, and equal values stay neutral.
        label(weapon_stat_comparison_text(i, now), now > was ? gain_colour : now < was ? loss_colour : even_colour);
    }
}

void show_weapon_comparison(const net::GroundWeaponProfile& before, const net::GroundWeaponProfile& after)
{
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, { 7, 4 });
    if (ImGui::BeginTable("ground-weapon-comparison", 3)) {
        // Two steps in a row leave the heading above the stat names blank.
        ImGui::TableNextColumn();
        ImGui::TableNextColumn();
        label("Before", pp::text_muted);
        ImGui::TableNextColumn();
        label("After", pp::text_muted);
        show_weapon_comparison_rows(before, after);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void show_workbench_detail(const GroundInventoryState& state)
{
    // The draft's parts must pass validation before there is a profile to show. A new gun then
    // gets plain stats, and a modified one a comparison with its base.
    std::vector<net::GroundPartInstance> const parts = resolve_draft_parts(state);
    auto const draft = net::validate_ground_weapon_assembly(parts);
    if (!draft) {
        label("Incomplete assembly", pp::text_muted);
        return;
    }
    if (!state.draft_base) {
        show_weapon_stats(*draft);
        return;
    }
    heading(state.draft_base->name);
    // If the base weapon's parts don't validate, only its name is shown.
    if (auto const before = net::validate_ground_weapon_assembly(state.draft_base->parts))
        show_weapon_comparison(*before, *draft);
}

void show_part_detail(const FoundPart& found)
{
    net::GroundPartInstance const& part = found.part;
    heading(ground_part_name(part.definition));
    label(part_quality_name(part.quality), quality_colour(part.quality));
    label(weapon_slot_name(size_t(part.definition)));
    label(found.secured ? "Secured" : "Unsecured");
    // Pads to eight digits: id 42 reads "Part 00000042", and longer ids appear in full.
    panel_text(current_ui_style().text.small.family, current_ui_style().text.small.size, pp::text_muted,
        fmt::format("Part {:08}", part.id.value));
    panel_separator();
    panel_text(mono_family, 10, muted_colour, "QUALITY MODIFIERS");
    for (std::string const& line : quality_modifier_lines(part))
        label(line);
}

void show_weapon_detail(const net::GroundWeaponAssembly& weapon)
{
    heading(weapon.name);
    // A weapon whose parts don't validate loses only its stats; the part list is drawn regardless.
    if (auto const profile = net::validate_ground_weapon_parts(weapon))
        show_weapon_stats(*profile);
    panel_separator();
    for (const net::GroundPartInstance& part : weapon.parts)
        label(ground_part_label(part), quality_colour(part.quality));
}

void show_weapon_actions(GroundInventoryState& state, const net::GroundInventoryView& view,
    const net::GroundWeaponAssembly& weapon, const std::optional<net::WorldVisit>& workbench, InventoryInstant now,
    std::vector<net::GroundInventoryRequest>& requests)
{
    UiResponse const modify = text_button("Modify", workbench && inventory_ready(state));
    if (!modify.enabled)
        show_hover_text(modify, "Workbench unavailable");
    net::GroundWeaponId const id = weapon.id; // the weapon may go with the view below
    if (modify.clicked) {
        load_weapon_into_draft(state, id, workbench);
        // The draft has just been loaded, so Equip Gun is neither drawn nor handled for the rest
        // of this frame.
        return;
    }
    ImGui::SameLine();
    auto const equip_blocked = equip_block_reason(state, id, workbench);
    UiResponse const equip = text_button("Equip Gun", !equip_blocked);
    if (equip_blocked)
        show_hover_text(equip, *equip_blocked);
    // The workbench is tested again because it is dereferenced to make the request.
    if (equip.clicked && workbench) {
        auto request = equip_weapon_request(state, id, *workbench, now);
        // Ties the request to the revision of the view the player was looking at. std::get throws
        // for another kind of request, so equip_weapon_request must return an EquipWeapon.
        std::get<gir::EquipWeapon>(request).expected_revision = view.revision;
        requests.push_back(std::move(request));
    }
}

void show_inventory_item_detail(GroundInventoryState& state, const net::GroundInventoryView& view,
    const std::optional<net::WorldVisit>& workbench, InventoryInstant now,
    std::vector<net::GroundInventoryRequest>& requests)
{
    const net::GroundWeaponAssembly* weapon = nullptr;
    // On the workbench tab the draft is shown instead, even if a weapon is still selected.
    if (auto const* weapon_id = std::get_if<net::GroundWeaponId>(&state.selection);
        weapon_id && state.tab != InventoryTab::Workbench)
        weapon = weapon_in(view, *weapon_id);
    if (weapon) {
        net::GroundWeaponAssembly const shown = *weapon; // the weapon may go with the view its actions change
        // Modify and Equip Gun stay at the pane's foot, under the part list
        // that scrolls, so that a long assembly never pushes them out of the
        // window. Below the part list come two rows of item spacing (the
        // list's own and the empty row) and the buttons; were that room short,
        // the pane itself would scroll, clipping the buttons and hiding the
        // list's last rows behind a second scroll bar.
        float const spacing = ImGui::GetStyle().ItemSpacing.y;
        float const buttons = std::max(weapon_action_size("Modify").y, weapon_action_size("Equip Gun").y);
        float const actions_height = 2 * spacing + buttons;
        // With 400 available, spacing 4 and buttons 28 high, the actions take 36 and the detail
        // 364. With only 100 available, the 64 left over is raised to 80.
        float const detail_height = std::max(ImGui::GetContentRegionAvail().y - actions_height, 80.0f);
        if (ImGui::BeginChild("inventory-weapon-detail", { 0, detail_height }, false)) {
            show_item_preview_area(state);
            ImGui::Dummy({ 0, 10 });
            show_weapon_detail(shown);
        }
        ImGui::EndChild();
        ImGui::Dummy({ 0, 0 });
        show_weapon_actions(state, view, shown, workbench, now, requests);
        return;
    }
    show_item_preview_area(state);
    ImGui::Dummy({ 0, 10 });
    if (state.tab == InventoryTab::Workbench) {
        show_workbench_detail(state);
        return;
    }
    if (auto const* part_id = std::get_if<net::GroundPartId>(&state.selection)) {
        // A selected part that has gone from the view leaves just the preview area.
        if (auto const found = part_in(view, *part_id))
            show_part_detail(*found);
    } else if (!std::holds_alternative<net::GroundWeaponId>(state.selection)) {
        // Shown only for an empty selection; a selected weapon no longer in the view gets no text.
        label("No item selected", pp::text_muted);
    }
}

// ---- layout ----

void show_inventory_columns(const std::function<void()>& list, const std::function<void()>& detail)
{
    // Both columns get equal width and the table takes all the space left. Each holds a child
    // window, so the list and the detail scroll separately.
    if (ImGui::BeginTable("inventory-columns", 2, ImGuiTableFlags_SizingStretchSame, ImGui::GetContentRegionAvail())) {
        ImGui::TableNextColumn();
        if (ImGui::BeginChild(inventory_list_pane_id.data(), { 0, 0 }, false))
            show_inventory_list_pane(list);
        // Unlike EndTable, EndChild is due even when its Begin call returned false.
        ImGui::EndChild();
        ImGui::TableNextColumn();
        if (ImGui::BeginChild(inventory_detail_pane_id.data(), { 0, 0 }, false))
            show_inventory_detail_pane(detail);
        ImGui::EndChild();
        ImGui::EndTable();
    }
}

void show_inventory_rows(const std::function<void()>& list, const std::function<void()>& detail)
{
    float const remaining = ImGui::GetContentRegionAvail().y;
    // The list gets 38 percent of the height but at least 40: 600 gives 228, while 90 would give
    // 34.2 and is raised to 40. The detail takes the rest.
    float const list_height = std::max(remaining * 0.38f, 40.0f);
    if (ImGui::BeginChild(inventory_list_narrow_pane_id.data(), { 0, list_height }, false))
        show_inventory_list_pane(list);
    ImGui::EndChild();
    panel_separator();
    if (ImGui::BeginChild(inventory_detail_narrow_pane_id.data(), { 0, 0 }, false))
        show_inventory_detail_pane(detail);
    ImGui::EndChild();
}

void show_inventory_body(bool& open, GroundInventoryState& state, const InventoryWindowInput& input, float width,
    std::vector<net::GroundInventoryRequest>& requests)
{
    show_inventory_header(open, state);
    show_inventory_tabs(state, requests);
    panel_separator();
    if (state.status)
        panel_text_wrapped(current_ui_style().text.body.family, current_ui_style().text.body.size, status_colour,
            *state.status);
    // Until a view exists only the spinner stands here, but the header and tabs are already drawn,
    // so closing and refreshing still work.
    if (!state.view) {
        show_spinner(24, pp::text_muted);
        return;
    }
    // The cargo comes from the input, not from the view, yet it too waits for the first view
    // because of the test above.
    if (state.tab == InventoryTab::ShipCargo) {
        if (ImGui::BeginChild("inventory-cargo", { 0, 0 }, false)) {
            // A lasting empty list gives the expression below something to refer to when there is
            // no cargo.
            static const std::vector<std::pair<std::string, double>> no_cargo;
            show_ship_cargo_list(input.cargo ? *input.cargo : no_cargo);
        }
        ImGui::EndChild();
        return;
    }
    net::GroundInventoryView const view = *state.view; // the panes read the view as the body began
    // Both functions capture local variables by reference, so they may be called only while this
    // body runs.
    auto const list = [&] { show_ground_inventory_window(state, view, input.workbench, input.now, requests); };
    auto const detail = [&] { show_inventory_item_detail(state, view, input.workbench, input.now, requests); };
    if (inventory_uses_two_columns(width))
        show_inventory_columns(list, detail);
    else
        show_inventory_rows(list, detail);
}

bool nothing_selected(const GroundInventoryState& state)
{
    return std::holds_alternative<NoInventorySelection>(state.selection);
}

} // namespace

// Runs one frame of the window and returns the requests made in it and whether the player closed
// it. Without an ImGui context it returns at once, so pending requests don't expire and the
// preview isn't updated either.
InventoryWindowResult run_inventory_window(GroundInventoryState& state, const InventoryWindowInput& input)
{
    InventoryWindowResult result;
    if (!input.ui)
        return result;
    // Must come before any other ImGui call, since they all act on the current context.
    ImGui::SetCurrentContext(input.ui);
    // Done before the preview update so that the preview can already use the default item in this
    // frame.
    if (nothing_selected(state) && state.view)
        default_selection(state);
    if (input.frame)
        update_item_preview(state, *input.frame);
    if (auto again = expire_inventory_request(state, input.now))
        result.requests.push_back(std::move(*again));
    // Repeated because handling the expired request may change the state, and the panes should not
    // open on an empty selection.
    if (nothing_selected(state) && state.view)
        default_selection(state);

    ImVec2 const screen = ImGui::GetIO().DisplaySize;
    InventoryWindowRect const rect = inventory_window_rect(screen.x, screen.y);
    ImGui::SetNextWindowPos({ rect.x, rect.y });
    ImGui::SetNextWindowSize({ rect.width, rect.height });
    ImGui::PushStyleColor(ImGuiCol_WindowBg, window_fill);
    bool open = true;
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize
        | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings
        | ImGuiWindowFlags_NoScrollbar;
    // The part after ### alone sets the window's identity. No open flag is passed; closing goes
    // through the header's own button and `open`.
    if (ImGui::Begin("Inventory###ground_inventory", nullptr, flags)) {
        // Lasts to the end of this block, so the panel style covers the window's contents and
        // nothing drawn afterwards.
        ScopedUiStyle panel(panel_ui_style(current_ui_style()));
        show_inventory_body(open, state, input, rect.width, result.requests);
    }
    // Needed even when Begin returned false, and the colour pushed above is popped after it in
    // both cases.
    ImGui::End();
    ImGui::PopStyleColor();
    result.closed = !open;
    return result;
}

} // namespace tervanix::client
