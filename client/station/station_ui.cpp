/*
 * Draws the docked station window for one frame and returns the last station action the player
 * clicked in it, or none. show_station_operations settles the tab and the notices, opens the
 * window, stacks header, ship row, notice band and tabs, then hands the page to show_page. The
 * page functions turn the read-only station view into row models and write a clicked action into
 * one shared slot; charter purchases and the dock control page work through the station session
 * instead. What must outlive the frame, such as typed quantities, ship names, hull colours and the
 * chosen tab, lives in StationWindowState.
 */
#include "client/station/station_ui.h"

#include "client/play/view_helpers.h"
#include "client/player_station/station_management_panel.h"
#include "client/station/station_ui_model.h"
#include "client/ui/contract_panels.h"
#include "client/ui/panel_frame.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/ui_item_log.h"
#include "client/ui/ui_style.h"
#include "common/utf8.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace tervanix::client::station {

namespace pp = panel_palette;

namespace {

using ActionSlot = std::optional<StationAction>;

// Outer width of the framed sections, margins included. The header's right edge, the split of the
// notices and the scroll area (992 less twice the 16 point margin, so 960) are all derived from
// it.
constexpr float body_width = 992;
ImVec2 const station_button_size { 104, 32 };
ImVec2 const tab_button_size { 124, 36 };
constexpr ImU32 workspace_fill = IM_COL32(9, 11, 15, 255);

FrameLook const card_frame { .fill = pp::surface, .stroke = pp::line_faint, .margin = FrameMargin::same(12) };

// Server text as the window may show it: no controls, no reordering marks.
std::string shown(std::string_view text)
{
    std::string scratch;
    return std::string(display_safe_text(text, scratch));
}

void label(std::string_view family, float size, ImU32 colour, std::string_view text)
{
    panel_text(family, size, colour, text);
}

void station_table_header(std::string_view text) { label(mono_medium_family, 10, pp::text_muted, text); }

void empty_cell() { ImGui::Dummy({ 0, 0 }); }

UiResponse station_button(bool enabled, std::string_view text, PanelButtonVariant variant)
{
    return show_panel_button(enabled, { text, station_button_size, variant });
}

// Moves the cursor so that an item `width` points wide ends at the right edge.
void align_right(float width)
{
    // available_right_edge works in screen coordinates while SetCursorPosX wants window
    // coordinates, so the window's position is taken off and its scroll put back. With the edge at
    // 1000, the window at 200, no scroll and a width of 100, x becomes 700.
    float const right = available_right_edge();
    float const x = right - width - ImGui::GetWindowPos().x + ImGui::GetScrollX();
    // The cursor moves to the right only. An item too wide for the space left starts where the
    // cursor already is and does not slide back over what was drawn before it.
    if (x > ImGui::GetCursorPosX())
        ImGui::SetCursorPosX(x);
}

// Width a station button with this text will take, for placing it with align_right before it is
// drawn. The size is computed while `scope` keeps the button visuals in force, and from the same
// minimum size that station_button uses.
float panel_button_width(std::string_view text)
{
    UiStyle style = current_ui_style();
    apply_button_visuals(style, 1);
    ScopedUiStyle scope(std::move(style));
    return framed_button_size({ text, station_button_size, { display_family, 14 } }).x;
}

// The heading of every page: title at the left, caption at the right.
void show_service_section_header(std::string_view title, std::string_view caption)
{
    label(display_family, 18, pp::text_bright, title);
    ImGui::SameLine();
    // The caption is measured in the very font it is drawn with below; another font would give
    // another width and miss the right edge. Both ends are passed because a string_view need not
    // end in a null.
    ImGui::PushFont(ui_font(mono_family, 11));
    float const caption_width = ImGui::CalcTextSize(caption.data(), caption.data() + caption.size()).x;
    ImGui::PopFont();
    align_right(caption_width);
    label(mono_family, 11, pp::text_muted, caption);
    ImGui::Dummy({ 0, 4 });
    panel_separator();
    ImGui::Dummy({ 0, 8 });
}

// Opens a striped grid with its own cell padding. When this returns true the caller must call
// end_station_grid; when it returns false the padding is already popped here and end_station_grid
// must not be called.
bool begin_station_grid(const char* id, int columns)
{
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, { 8, 6 });
    bool const open = ImGui::BeginTable(id, columns, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp);
    if (!open)
        ImGui::PopStyleVar();
    return open;
}

void end_station_grid()
{
    // The table closes before its padding is popped, the reverse of the order in
    // begin_station_grid.
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

// Writes the headings as an ordinary first row. An empty string still takes up its column, so the
// button columns stay without a heading; the list should have as many entries as the grid has
// columns.
void header_row(std::initializer_list<std::string_view> cells)
{
    ImGui::TableNextRow();
    for (std::string_view const cell : cells) {
        ImGui::TableNextColumn();
        if (cell.empty())
            empty_cell();
        else
            station_table_header(cell);
    }
}

} // namespace

// ---- Hangar ----

void show_hangar_table(const net::StationView& view, bool pending, std::optional<StationAction>& slot)
{
    // Six cells, matching the six columns show_page asks for. Every row below must also fill six
    // cells, or the next values shift under the wrong heading.
    header_row({ "Ship", "Hull", "Integrity", "Cargo", "", "" });
    int index = 0;
    for (const HangarRowModel& row : hangar_rows(view, pending)) {
        // Rows repeat the same button texts, and ImGui tells items apart by id, so each row gets
        // its index as an id scope.
        ImGui::PushID(index++);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        label(body_strong_family, 13, row.name_colour, shown(row.name));
        ImGui::TableNextColumn();
        label(body_family, 13, pp::text_muted, shown(row.hull_display));
        ImGui::TableNextColumn();
        label(mono_medium_family, 11, row.integrity_colour, row.integrity);
        ImGui::TableNextColumn();
        label(mono_family, 11, pp::text_body, row.cargo);
        ImGui::TableNextColumn();
        // The click is only recorded here. The row's id says which ship to undock, while the
        // repair action below carries no id at all.
        if (station_button(row.undock_enabled, row.undock_label, PanelButtonVariant::Primary).clicked)
            slot = UndockShip { row.id };
        ImGui::TableNextColumn();
        // A row without a repair label gets an empty cell instead of a button, so the row still
        // fills its last column.
        if (row.repair_label) {
            if (station_button(row.repair_enabled, *row.repair_label, PanelButtonVariant::Secondary).clicked)
                slot = RepairShip {};
        } else {
            empty_cell();
        }
        ImGui::PopID();
    }
}

namespace {

// ---- Cargo ----

// A cargo row's resource and amount, centred on the height of the row's
// buttons; the row's next item starts level with the row's top.
void show_cargo_row_label(const sim::GameData& data, const net::ResourceAmount& entry)
{
    // The top is kept because the text is drawn lower than the row's buttons start. With a text
    // height of 16, the 32 point button leaves (32 - 16) / 2 = 8 points above it; the lower limit
    // of 0 stops a tall font from climbing out of the row.
    float const top = ImGui::GetCursorPosY();
    ImGui::PushFont(ui_font(body_family, 13));
    float const text_height = ImGui::GetTextLineHeight();
    ImGui::PopFont();
    ImGui::SetCursorPosY(top + std::max((station_button_size.y - text_height) / 2, 0.0f));
    label(body_family, 13, pp::text_body,
        shown(play::resource_display_name(data, entry.first)) + "  " + fixed_text(entry.second, 1));
    ImGui::SameLine();
    // SameLine alone would leave the next item at the lowered height of the text, so the row's top
    // is set again after it.
    ImGui::SetCursorPosY(top);
}

void show_hold_row(const sim::GameData& data, const net::ResourceAmount& entry, bool pending, ActionSlot& slot)
{
    show_cargo_row_label(data, entry);
    align_right(panel_button_width("Unload"));
    // The action names the resource but no amount; hold rows offer no quantity to choose.
    if (station_button(unload_enabled(entry.second, pending), "Unload", PanelButtonVariant::Secondary).clicked)
        slot = UnloadCargo { entry.first };
}

// `quantity` refers to the value kept in the window state, so what the field writes survives to
// the next frame. `loadable` plays no part in the field's range and only helps decide whether the
// button is enabled.
void show_warehouse_row(const sim::GameData& data, const net::ResourceAmount& entry, double loadable,
    double& quantity, bool pending, ActionSlot& slot)
{
    show_cargo_row_label(data, entry);
    // The field and its button end at the column's right edge, so that the
    // rows line up whatever their names.
    constexpr float load_field_width = 96;
    // Field, gap and button are reserved together: with an item spacing of 8 that is 96 + 8 + the
    // width of the button.
    align_right(load_field_width + ImGui::GetStyle().ItemSpacing.x + panel_button_width("Load"));
    double const low = 0;
    double const high = drag_upper_bound(entry.second);
    ImGui::SetNextItemWidth(load_field_width);
    // AlwaysClamp holds typed numbers to the range as well as dragged ones. The upper bound comes
    // from the amount in the warehouse, not from what the ship can take.
    ImGui::DragScalar("##load", ImGuiDataType_Double, &quantity, 1.0f, &low, &high, "%.1f",
        ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    // Checked after the field has been drawn, so an edit made in this frame already counts for the
    // button and for the amount sent.
    if (station_button(load_enabled(loadable, quantity, pending), "Load", PanelButtonVariant::Primary).clicked)
        slot = LoadCargo { entry.first, quantity };
}

void show_cargo_transfer(const net::StationView& view, const sim::GameData& data, StationWindowState& state,
    ActionSlot& slot)
{
    // When ImGui does not open the table, EndTable must not be called, hence the return before
    // anything is drawn.
    if (!ImGui::BeginTable("station_cargo_columns", 2, ImGuiTableFlags_SizingStretchSame))
        return;
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    label(mono_medium_family, 11, pp::info,
        "SHIP HOLD  " + fixed_text(hold_used(view.ship), 0) + " / " + fixed_text(view.ship.cargo_capacity, 0));
    ImGui::Dummy({ 0, 8 });
    if (view.ship.cargo.empty())
        label(body_family, 13, pp::text_muted, "Hold is empty");
    for (size_t i = 0; i < view.ship.cargo.size(); ++i) {
        // Hold rows take the ids from 0 upwards within the table's scope.
        ImGui::PushID(int(i));
        show_hold_row(data, view.ship.cargo[i], state.pending, slot);
        ImGui::PopID();
    }
    ImGui::Dummy({ 0, 8 });
    // An unload action with no resource stands for the whole hold, where the rows above name one
    // resource each.
    if (station_button(unload_all_enabled(view.ship, state.pending), "Unload all", PanelButtonVariant::Secondary)
            .clicked)
        slot = UnloadCargo { std::nullopt };

    ImGui::TableNextColumn();
    label(mono_medium_family, 11, pp::info, "STATION WAREHOUSE");
    ImGui::Dummy({ 0, 8 });
    if (view.warehouse.empty())
        label(body_family, 13, pp::text_muted, "Warehouse is empty");
    for (size_t i = 0; i < view.warehouse.size(); ++i) {
        const net::ResourceAmount& entry = view.warehouse[i];
        double const loadable = loadable_units(view, entry.first);
        // The loadable amount is only the starting value, set the first time a resource turns up.
        // Later frames keep the player's figure even if the loadable amount has changed since,
        // which is why load_enabled is given both.
        auto quantity = state.load_quantities.try_emplace(entry.first, loadable).first;
        // Both columns share one table and so one id scope. Starting at 1000 keeps these rows
        // apart from the hold rows: the third warehouse row is 1002, the third hold row 2.
        ImGui::PushID(int(1000 + i));
        show_warehouse_row(data, entry, loadable, quantity->second, state.pending, slot);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

// ---- Market ----

void show_market_table(const net::StationView& view, StationWindowState& state, ActionSlot& slot)
{
    header_row({ "Resource", "Held", "Sell", "", "Buy", "Units", "" });
    for (size_t i = 0; i < view.market.size(); ++i) {
        const net::MarketRow& row = view.market[i];
        // A resource seen for the first time starts at one unit. The reference points into the
        // window state, so the field below edits the stored value directly and it is still there
        // on the next frame.
        double& quantity = state.buy_quantities.try_emplace(row.kind, 1.0).first->second;
        // The model is built from the quantity as it stood before this frame's edit, since the
        // field is drawn further down the same row.
        MarketRowModel const model = market_row(view, row, quantity, state.pending);
        ImGui::PushID(int(i));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        label(body_strong_family, 13, pp::text_body, shown(model.display));
        ImGui::TableNextColumn();
        label(mono_family, 11, pp::text_body, model.held_text);
        ImGui::TableNextColumn();
        label(mono_family, 11, model.sell_colour, model.sell_text);
        ImGui::TableNextColumn();
        // Sells by resource with no amount, so the Units field has no bearing on this button; it
        // belongs to the purchase alone.
        if (station_button(model.sell_enabled, "Sell", PanelButtonVariant::Secondary).clicked)
            slot = SellResource { row.kind };
        ImGui::TableNextColumn();
        label(mono_family, 11, model.ask_colour, model.ask_text);
        ImGui::TableNextColumn();
        double const low = 0;
        // A fixed ceiling for the field, independent of stock and credits; whether the purchase is
        // possible is left to buy_enabled.
        double const high = 1'000'000;
        ImGui::SetNextItemWidth(96);
        bool const edited = ImGui::DragScalar("##units", ImGuiDataType_Double, &quantity, 1.0f, &low, &high, "%.1f",
            ImGuiSliderFlags_AlwaysClamp);
        // Must directly follow the field: last_item_response reports on the item drawn last, and
        // anything drawn in between would be logged in its place.
        note_ui_item("##units", last_item_response(edited));
        ImGui::TableNextColumn();
        // The quantity is passed again beside the model because the field may have changed it
        // since the model was built. The button is thus judged on the same number that goes into
        // the action.
        if (station_button(buy_enabled(model, quantity, view.credits, state.pending), model.buy_label,
                PanelButtonVariant::Primary)
                .clicked)
            slot = BuyResource { row.kind, quantity };
        ImGui::PopID();
    }
}

void show_liquidation_row(const net::StationView& view, bool pending, ActionSlot& slot)
{
    label(mono_medium_family, 11, pp::text_body,
        "TOTAL HOLD LIQUIDATION  " + credits_text(liquidation_total(view)));
    ImGui::SameLine();
    align_right(panel_button_width("Sell all"));
    // As with unloading, an action without a resource means everything in the hold.
    if (station_button(sell_all_enabled(view, pending), "Sell all", PanelButtonVariant::Secondary).clicked)
        slot = SellResource { std::nullopt };
}

// ---- Drone bay ----

void show_drone_bay_table(const std::vector<DroneBayRow>& rows, const sim::GameData& data,
    const net::StationView& view, bool pending, ActionSlot& slot)
{
    header_row({ "Slot", "Drone", "State", "Rebuild cost", "" });
    for (const DroneBayRow& row : rows) {
        DroneRowModel const model = drone_row(data, view, row, pending);
        // The bay slot serves as the id, and the same number goes into the rebuild action, so a
        // row stays the same item for ImGui even if its place in the list changes.
        ImGui::PushID(row.slot);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        label(mono_medium_family, 11, pp::info, model.slot);
        ImGui::TableNextColumn();
        label(body_strong_family, 13, pp::text_body, shown(model.drone));
        ImGui::TableNextColumn();
        ImGui::BeginGroup();
        label(mono_medium_family, 10, model.state_colour, model.state);
        if (model.condition)
            label(mono_family, 10, pp::text_muted, *model.condition);
        ImGui::EndGroup();
        ImGui::TableNextColumn();
        // Both branches fill the two remaining columns. An occupied slot has nothing to rebuild
        // and leaves them blank; an empty one lists the cost and offers the button.
        if (!model.empty) {
            empty_cell();
            ImGui::TableNextColumn();
            empty_cell();
        } else {
            ImGui::BeginGroup();
            // The warning does not replace the cost: credits and resource lines are drawn after it
            // whenever the model supplies them.
            if (!model.known)
                label(mono_medium_family, 10, pp::danger, "UNKNOWN DRONE DEFINITION");
            if (model.credits)
                label(mono_medium_family, 10, model.credits->colour, model.credits->text);
            for (const CostLine& line : model.resources)
                label(mono_family, 10, line.colour, shown(line.text));
            ImGui::EndGroup();
            ImGui::TableNextColumn();
            UiResponse const rebuild = station_button(model.rebuild_enabled, "Rebuild", PanelButtonVariant::Secondary);
            if (rebuild.clicked)
                slot = RebuildDrone { row.slot };
            // Drawn after the button because the hover text is tied to that button's response.
            if (model.rebuild_reason)
                show_hover_text(rebuild, *model.rebuild_reason);
        }
        ImGui::PopID();
    }
}

// ---- Shipyard ----

// A filled square in the colour's swatch, one text line high.
void show_swatch(std::string_view colour_name)
{
    // The square is 0.7 of the line height and centred in it: a 20 point line gives a side of 14
    // with 3 points above and below.
    float const side = ImGui::GetTextLineHeight() * 0.7f;
    ImVec2 const at = ImGui::GetCursorScreenPos();
    float const top = at.y + (ImGui::GetTextLineHeight() - side) * 0.5f;
    ImGui::GetWindowDrawList()->AddRectFilled({ at.x, top }, { at.x + side, top + side },
        marker_color_from_name(colour_name), 1.0f);
    // Painting into the draw list does not move the cursor, so this reserves the space; without it
    // the next item would cover the swatch.
    ImGui::Dummy({ side, ImGui::GetTextLineHeight() });
}

// Lets ImGui grow the std::string behind a text field. UserData must be the string whose storage
// was handed to that field.
int grow_name(ImGuiInputTextCallbackData* data)
{
    if (data->EventFlag != ImGuiInputTextFlags_CallbackResize)
        return 0;
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(size_t(data->BufTextLen));
    // Resizing can move the string's storage. ImGui goes on writing through Buf, so it has to be
    // pointed at the new place or it would write into freed memory.
    data->Buf = text->data();
    return 0;
}

// Changes `chosen` in place, with no action sent; the colour travels later with the build action.
void show_hull_color_picker(std::string& chosen, const net::HullOffer& offer)
{
    show_swatch(chosen);
    ImGui::SameLine();
    ImGui::PushID("build_color");
    // The combo's own label is the same on every card, so the hull's name is added to its id.
    ImGui::PushID(offer.hull.c_str());
    ImGui::SetNextItemWidth(160);
    if (ImGui::BeginCombo("##color", shown(chosen).c_str())) {
        for (size_t i = 0; i < offer.colors.size(); ++i) {
            std::string const& name = offer.colors[i];
            // The index keeps two entries apart even when their names look alike once cleaned for
            // display.
            ImGui::PushID(int(i));
            show_swatch(name);
            ImGui::SameLine();
            // Only the text on screen is cleaned. Comparison and choice use the name as it was
            // received, so that name is what ends up in the action.
            if (ImGui::Selectable(shown(name).c_str(), name == chosen))
                chosen = name;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    ImGui::PopID();
}

void show_hull_offer(const net::HullOffer& offer, const net::StationView& view, const sim::GameData& data,
    StationWindowState& state, ActionSlot& slot)
{
    // The first offered colour is the default, or an empty name when the offer has none.
    // try_emplace leaves an existing entry alone, so the player's choice is not reset on the next
    // frame.
    std::string& colour
        = state.hull_colors.try_emplace(offer.hull, offer.colors.empty() ? std::string() : offer.colors.front())
              .first->second;
    // Names are kept per hull and start empty, so text typed on one card does not appear on
    // another.
    std::string& name = state.ship_names.try_emplace(offer.hull).first->second;
    HullOfferModel const model = hull_offer_model(data, view, offer, name, state.pending);

    label(display_family, 17, pp::text_bright, shown(offer.display));
    if (model.prerequisite)
        label(mono_medium_family, 10, pp::danger, shown(*model.prerequisite));
    for (size_t i = 0; i < model.stats.size(); ++i) {
        if (i > 0) {
            // The cursor is put on the current line first, to learn where the stat would begin.
            // With the right edge at 900, a start at 860 and a width of 60 it would reach 920, so
            // NewLine moves it down. The first stat skips this and stays on its own line.
            ImGui::SameLine();
            ImGui::PushFont(ui_font(mono_family, 10));
            float const width = ImGui::CalcTextSize(model.stats[i].c_str()).x;
            ImGui::PopFont();
            // The stats wrap onto the next line once the card's width is used.
            if (ImGui::GetCursorScreenPos().x + width > available_right_edge())
                ImGui::NewLine();
        }
        label(mono_family, 10, pp::text_muted, model.stats[i]);
    }
    label(mono_medium_family, 11, model.price.colour, model.price.text);
    for (const CostLine& line : model.recipe)
        label(mono_family, 10, line.colour, shown(line.text));
    show_hull_color_picker(colour, offer);
    std::string const hint = shown(offer.display) + " name (optional)";
    ImGui::SetNextItemWidth(260);
    // The field edits the string's own storage. capacity() leaves out the closing null, which
    // ImGui's buffer size includes, hence the + 1; longer text goes through grow_name.
    ImGui::InputTextWithHint("##ship_name", hint.c_str(), name.data(), name.capacity() + 1,
        ImGuiInputTextFlags_CallbackResize, grow_name, &name);
    // The field's label is the same on every card, so the log entry carries the hull to tell them
    // apart.
    note_ui_item("ship_name:" + offer.hull, last_item_response(false));
    UiResponse const build = station_button(model.build_enabled, "Build hull", PanelButtonVariant::Primary);
    // Colour and name are taken as stored, not in their cleaned display form. The name may be
    // empty, as the hint calls it optional.
    if (build.clicked)
        slot = BuildHull { offer.hull, colour, name };
    if (model.build_reason)
        show_hover_text(build, shown(*model.build_reason));
}

// ---- Charter ----

void show_charter_card(PlayerStationSession& panel)
{
    // The last argument is true when no request of the session is waiting, so a purchase in flight
    // bears on whether another can be made.
    CharterCardModel const model = charter_card_model(panel.charter_count, panel.charter_price, panel.credits,
        !panel.pending_request.has_value());
    UiStyle const style = current_ui_style();
    label(body_strong_family, style.text.body.size, pp::text_bright, "Station Charter");
    ImGui::SameLine();
    label(style.text.body.family, style.text.body.size, pp::text_body, model.held);
    label(style.text.body.family, style.text.body.size, pp::text_body, model.price);
    ImGui::BeginDisabled(!model.purchase_enabled);
    bool const clicked = ImGui::Button("Purchase Charter");
    // Logged while the disabled scope is still open and straight after the button, so the entry
    // describes the button in the state it was drawn.
    note_ui_item("Purchase Charter", last_item_response(clicked));
    ImGui::EndDisabled();
    // Unlike the other purchases, this does not fill the action slot: the request is queued on the
    // session. The enabled flag is tested again so that the queue depends on the model and not on
    // the widget alone.
    if (clicked && model.purchase_enabled)
        queue_charter_purchase(panel);
    if (model.insufficient)
        label(style.text.body.family, style.text.body.size, IM_COL32(255, 128, 128, 255), "Insufficient credits");
}

// ---- Window ----

void show_active_ship_row(const net::StationView& view, bool pending)
{
    label(mono_medium_family, 10, pp::info, "ACTIVE SHIP");
    ImGui::SameLine();
    label(body_strong_family, 14, pp::text_bright, shown(view.ship.name));
    ImGui::SameLine();
    label(body_family, 13, pp::text_muted, shown(view.ship.hull_display));
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    // The hull value is a fraction of 1, so 0.75 reads as HULL 75%.
    label(mono_medium_family, 11, integrity_colour(view.ship.hull_hp),
        "HULL " + fixed_text(view.ship.hull_hp * 100.0f, 0) + "%");
    // The reminder is measured in its own font and pushed to the right edge of the row, so it does
    // not shift the ship's details when it appears.
    if (pending) {
        ImGui::SameLine();
        ImGui::PushFont(ui_font(mono_medium_family, 10));
        float const width = ImGui::CalcTextSize("PROCESSING").x;
        ImGui::PopFont();
        align_right(width);
        label(mono_medium_family, 10, pp::accent, "PROCESSING");
    }
}

void show_header(const net::StationView& view)
{
    // The header is two columns laid out by hand: the names at the left, then the cursor returns
    // to this point for credits and access at the right.
    ImVec2 const start = ImGui::GetCursorPos();
    ImGui::BeginGroup();
    label(mono_medium_family, 10, pp::accent, "DOCKED // STATION OPERATIONS");
    label(display_family, 28, pp::text_bright, shown(view.display));
    ImGui::EndGroup();
    float const bottom = ImGui::GetCursorPosY();

    std::string const credits = credits_text(view.credits);
    std::string_view const access = view.visitor ? "VISITOR ACCESS" : "AUTHORIZED BERTH";
    ImGui::PushFont(ui_font(mono_medium_family, 17));
    float const credits_width = ImGui::CalcTextSize(credits.c_str()).x;
    ImGui::PopFont();
    ImGui::PushFont(ui_font(mono_family, 10));
    float const access_width = ImGui::CalcTextSize(access.data(), access.data() + access.size()).x;
    ImGui::PopFont();
    // Counted from the starting cursor, so it is in window coordinates, as SetCursorPos expects.
    // Each text is set back from here by its own width, which makes the two lines end flush.
    float const right = start.x + body_width;
    ImGui::SetCursorPos({ right - credits_width, start.y });
    label(mono_medium_family, 17, pp::accent, credits);
    ImGui::SetCursorPosX(right - access_width);
    label(mono_family, 10, pp::text_muted, access);
    // Continues below the taller of the two columns; going by the right one alone could draw the
    // next section over the station's name.
    ImGui::SetCursorPosY(std::max(bottom, ImGui::GetCursorPosY()));
}

constexpr FrameMargin tone_frame_margin { 12, 12, 8, 8 };
constexpr float notice_gap = 8; // points between two notices side by side

void show_tone_frame(ImU32 tone, std::string_view text, float width = body_width)
{
    // The fill is the border's colour at alpha 18 of 255, about 7 percent, so the text stays
    // readable on it.
    begin_panel_frame({ .fill = at_alpha(tone, 18), .stroke = tone, .margin = tone_frame_margin }, width);
    label(body_family, 13, pp::text_body, text);
    end_panel_frame();
}

// The band under the active ship row that holds the answer to the last
// request: the space before it and one line of notice in its tone frame.
float notice_band_height()
{
    float const line = ui_font(body_family, 13)->FontSize;
    return ImGui::GetStyle().ItemSpacing.y * 2 + tone_frame_margin.top + line + tone_frame_margin.bottom;
}

// The refusal and the credits received, side by side when both show. The
// band keeps its height whether or not a notice shows: a notice that comes
// and goes must not move the tabs and the page under the pointer, where the
// next click would land on another row.
void show_notice_band(const StationWindowState& state)
{
    float const top = ImGui::GetCursorPosY();
    bool const both = state.error_notice && state.credits_notice.shown_at;
    // Two notices share the width less the gap: (992 - 8) / 2 = 492 each, and 492 + 8 + 492 fills
    // the 992 again. A single notice takes it all.
    float const width = both ? (body_width - notice_gap) / 2 : body_width;
    ImGui::Dummy({ 0, 0 });
    if (state.error_notice) {
        show_tone_frame(pp::danger, shown(state.error_notice->text), width);
        if (both)
            ImGui::SameLine(0, notice_gap);
    }
    if (state.credits_notice.shown_at)
        show_tone_frame(pp::success, "+" + std::to_string(state.credits_notice.amount) + " CR received", width);
    float const band_end = top + notice_band_height();
    // Pads the band when the notices are missing or short. A notice that runs past the band is
    // left at its full height, and the caller measures the result.
    if (ImGui::GetCursorPosY() < band_end) {
        // The empty item that follows adds one item spacing, so the cursor is set that much
        // higher. With a spacing of 8 and a band end of 200 it goes to 192 and lands on 200.
        ImGui::SetCursorPosY(band_end - ImGui::GetStyle().ItemSpacing.y);
        ImGui::Dummy({ 0, 0 });
    }
}

bool show_tab_button(StationTab tab, bool selected)
{
    UiStyle style = current_ui_style();
    WidgetVisuals const look = selected ? WidgetVisuals { pp::accent_tint, pp::accent_tint, pp::accent, pp::accent }
                                        : WidgetVisuals { 0, 0, pp::line_faint, pp::text_body };
    // Hovering changes the border alone; fill and text stay as they are for a selected or an
    // unselected tab.
    WidgetVisuals hovered = look;
    hovered.border = pp::accent;
    style.widgets = { look, look, hovered, hovered, look };
    ScopedUiStyle scope(std::move(style));
    return show_framed_button({ station_tab_label(tab), tab_button_size, { display_family, 13 } }).clicked;
}

// Draws the page of the selected tab. Each page fills `slot` on a click and otherwise leaves it
// untouched, so an empty slot afterwards means that no station action was asked for.
void show_page(const StationWindowInputs& in, ActionSlot& slot)
{
    const net::StationView& view = in.view;
    StationWindowState& state = in.state;
    switch (state.selected_tab) {
    case StationTab::Hangar:
        show_service_section_header("Hangar", std::to_string(view.hangar.size()) + " BERTHS");
        if (begin_station_grid("station_hangar", 6)) {
            show_hangar_table(view, state.pending, slot);
            end_station_grid();
        }
        return;
    case StationTab::DroneBay: {
        // Built once and used for both the ready count and the table, so the caption and the rows
        // agree. No rows means the hull has no bay, and the page ends with a sentence instead of a
        // grid.
        std::vector<DroneBayRow> const rows = build_drone_bay_rows(in.game_data, view.ship);
        if (rows.empty()) {
            show_service_section_header("Drone Bay", "NO INSTALLED BAY");
            label(body_family, 13, pp::text_muted, "This hull has no drone bay.");
            return;
        }
        size_t const ready = size_t(std::count_if(rows.begin(), rows.end(), [](auto const& r) { return r.ready; }));
        show_service_section_header(
            "Drone Bay", std::to_string(ready) + " / " + std::to_string(rows.size()) + " READY");
        if (begin_station_grid("station_drone_bay", 5)) {
            show_drone_bay_table(rows, in.game_data, view, state.pending, slot);
            end_station_grid();
        }
        return;
    }
    case StationTab::Cargo:
        show_service_section_header("Cargo Transfer", "SHIP / STATION");
        show_cargo_transfer(view, in.game_data, state, slot);
        return;
    case StationTab::Market: {
        show_service_section_header("Commodity Market", "LIVE STATION RATES");
        // The liquidation row sits directly below the grid, in the workspace's
        // one scroll area: a long market scrolls down to "Sell all", which is
        // never cut by an inner area sized for a shorter button.
        if (begin_station_grid("station_market", 7)) {
            show_market_table(view, state, slot);
            end_station_grid();
        }
        show_liquidation_row(view, state.pending, slot);
        return;
    }
    case StationTab::Shipyard:
        show_service_section_header("Shipyard", std::to_string(view.catalogue.size()) + " HULL OFFERS");
        // The charter card reads its credits from the session, so the station's current balance is
        // copied there before the card is drawn. Without this the card would judge the price
        // against an older balance.
        in.station_session.credits = view.credits;
        begin_panel_frame(card_frame, ImGui::GetContentRegionAvail().x);
        show_charter_card(in.station_session);
        end_panel_frame();
        ImGui::Dummy({ 0, 12 });
        for (size_t i = 0; i < view.catalogue.size(); ++i) {
            // The cards repeat the same field and button labels, so each one is drawn under its
            // own id.
            ImGui::PushID(int(i));
            begin_panel_frame(card_frame, ImGui::GetContentRegionAvail().x);
            show_hull_offer(view.catalogue[i], view, in.game_data, state, slot);
            end_panel_frame();
            ImGui::Dummy({ 0, 8 });
            ImGui::PopID();
        }
        return;
    case StationTab::Control:
        // The tab is offered only to the owner's side, docked from space or
        // standing at the console alike.
        show_service_section_header("Dock Control", "OWNER OPERATIONS");
        // This page gets the session rather than the slot, so nothing done on it comes back as a
        // station action.
        show_station_management_panel(in.station_session, in.ui, view.station, in.now);
        return;
    }
}

// A soft black shadow 12 points below the window, blurred over 32 points,
// painted under every window.
void paint_window_shadow(ImVec2 position, ImVec2 size)
{
    constexpr int steps = 8;
    constexpr float blur = 32;
    constexpr float offset = 12;
    constexpr float total_alpha = 170;
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    // Eight stacked rectangles from the largest to the smallest, with spreads of 16, 14 and so on
    // down to 2 points. Each has alpha 170 / 8, cut to 21. Only one covers the outer rim and all
    // eight cover the middle, which makes the edge fade.
    for (int i = steps; i >= 1; --i) {
        float const spread = blur * float(i) / steps / 2;
        auto const alpha = uint8_t(total_alpha / steps);
        draw->AddRectFilled({ position.x - spread, position.y + offset - spread },
            { position.x + size.x + spread, position.y + size.y + offset + spread }, IM_COL32(0, 0, 0, alpha),
            3 + spread);
    }
}

// ImGui derives a window's id from the part starting at ###, so this finds the window although
// Begin puts a readable name in front. The two must keep the same ending, or the lookups below
// find nothing.
constexpr char station_window_id[] = "###tervanix_station_operations";

// The window's width as last drawn; its first size before it ever was.
float station_window_width()
{
    ImGuiWindow const* window = ImGui::FindWindowByName(station_window_id);
    return window && window->Size.x > 0 ? window->Size.x : 1040 + 2 * 24;
}

// The contract tracker's left edge when the tracker, as last drawn, sits at
// the height of the station window's rows; none when it does not.
std::optional<float> tracker_left_beside_station_window()
{
    // The id is copied into a std::string because FindWindowByName needs text that ends in a null.
    ImGuiWindow const* tracker = ImGui::FindWindowByName(std::string(contract_tracker_area_id).c_str());
    ImGuiWindow const* window = ImGui::FindWindowByName(station_window_id);
    // ImGui keeps a window's record after it stops being drawn, with its old position. WasActive
    // rules out a tracker that was not drawn in the last frame.
    if (!tracker || !tracker->WasActive || !window)
        return std::nullopt;
    // Two vertical spans overlap when each starts above the other's end. A tracker from 100 to 300
    // and a window from 250 to 700 pass, as 100 < 700 and 250 < 300; spans that merely touch do
    // not.
    bool const level = tracker->Pos.y < window->Pos.y + window->Size.y && window->Pos.y < tracker->Pos.y + tracker->Size.y;
    return level ? std::optional(tracker->Pos.x) : std::nullopt;
}

} // namespace

// Draws the window and returns the action to carry out, with nothing sent from here. There is one
// slot for the whole frame, so a later click in the drawing order would replace an earlier one.
std::optional<StationAction> show_station_operations(const StationWindowInputs& in)
{
    // Comes first because the ImGui calls that follow work on whichever context is current.
    ImGui::SetCurrentContext(in.ui);
    StationWindowState& state = in.state;
    std::vector<StationTab> const tabs = available_station_tabs(in.view);
    // The tabs on offer depend on the view and may change between frames. A selected tab that is
    // no longer offered is replaced before a page is drawn for it.
    state.selected_tab = available_tab_or_hangar(state.selected_tab, tabs);
    // Notices age before the font check, so they expire even in frames where nothing can be drawn.
    expire_station_notices(state, in.now);
    // Leaves before Begin and the style pushes, so there is nothing to close or pop.
    if (!ensure_ui_fonts())
        return std::nullopt;

    ImGuiIO const& io = ImGui::GetIO();
    float const workspace = station_workspace_height(io.DisplaySize.y);
    // The pivot of 0.5 makes this the window's centre: on a screen 1080 high it sits at 540. The
    // window sizes itself to its content, so the width used here is the one last drawn.
    ImGui::SetNextWindowPos({ station_window_centre_x(io.DisplaySize.x, station_window_width(), tracker_left_beside_station_window()),
                                io.DisplaySize.y / 2 },
        ImGuiCond_Always, { 0.5f, 0.5f });
    ImGui::SetNextWindowSize({ 1040, 420 }, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints({ 96, 32 }, { FLT_MAX, FLT_MAX });
    ImGui::PushStyleColor(ImGuiCol_WindowBg, from_premultiplied(7, 8, 11, 246));
    ImGui::PushStyleColor(ImGuiCol_Border, pp::line);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { 24, 24 });
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 3);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ActionSlot slot;
    bool const open = ImGui::Begin("station_operations###tervanix_station_operations", nullptr,
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings
            | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove);
    // These settings are meant for the window's own frame, which Begin has now read. They are
    // popped whether or not the window is open, and the counts must match the three style values
    // and two colours pushed above.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    if (open) {
        // Position and size are known only after Begin. The background draw list lies beneath the
        // windows, so painting now does not cover this one.
        paint_window_shadow(ImGui::GetWindowPos(), ImGui::GetWindowSize());
        ScopedUiStyle panel(panel_ui_style(current_ui_style()));
        show_header(in.view);
        // ImGui adds the item spacing after this item, so it is taken off beforehand and the gap
        // comes to 8 in total: with a spacing of 4, the item is 4 high.
        ImGui::Dummy({ 0, 8 - ImGui::GetStyle().ItemSpacing.y });
        begin_panel_frame({ .fill = pp::surface, .stroke = pp::line_faint, .margin = { 12, 12, 8, 8 } }, body_width);
        show_active_ship_row(in.view, state.pending);
        end_panel_frame();
        float const notices_top = ImGui::GetCursorPosY();
        show_notice_band(state);
        // The workspace gives up the height the notices take, so that the
        // window, centred on the screen, still ends on it and the foot of the
        // page ("Sell all") stays in view under a notice.
        float const page_height = std::max(workspace - (ImGui::GetCursorPosY() - notices_top), 160.0f);
        ImGui::Dummy({ 0, 4 });
        bool first = true;
        // Walks the fixed order and uses the available tabs only as a filter, so the buttons keep
        // their order whatever order the list has.
        for (StationTab const tab : station_tab_order) {
            if (std::find(tabs.begin(), tabs.end(), tab) == tabs.end())
                continue;
            if (!first)
                ImGui::SameLine();
            first = false;
            // The page is drawn after the tabs, so it switches in the same frame as the click; the
            // clicked button was already drawn and gets its selected look one frame later.
            if (show_tab_button(tab, tab == state.selected_tab))
                state.selected_tab = tab;
        }
        begin_panel_frame(
            { .fill = workspace_fill, .stroke = pp::line, .margin = FrameMargin::same(16) }, body_width);
        // The scroll area holds the page alone, so header and tabs stay in place while a long page
        // moves.
        if (ImGui::BeginChild("station_workspace_scroll", { body_width - 32, page_height }, false)) {
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, { 8, 8 });
            show_page(in, slot);
            ImGui::PopStyleVar();
        }
        // ImGui requires EndChild even when BeginChild returns false, so it stands outside the
        // condition; the same holds for End below.
        ImGui::EndChild();
        end_panel_frame();
    }
    ImGui::End();
    return slot;
}

} // namespace tervanix::client::station
