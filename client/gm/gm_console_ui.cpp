/*
 * Draws the duty console with Dear ImGui once per frame and turns clicks, keys and pointer moves
 * into changes of the one GmDutyConsole that the functions share. The queues are drained first,
 * then the status variant picks either the pairing window or the on-duty screen, and after that
 * come camera input, NPC steering and the 3D world. Widgets keep little of their own: fields are
 * refilled from the console on each frame and edits are written straight back. Helpers that only
 * display take the console as const, while the others change it directly or through the gm_*
 * calls. The order matters, because later steps read the selection, orbit and open windows that
 * earlier ones left.
 */
#include "client/gm/gm_console_ui.h"

#include "client/gm/gm_inspector.h"
#include "client/gm/gm_tactical_map.h"
#include "client/ui/gm_capability_labels.h"
#include "client/ui/ui_fonts.h"
#include "common/unix_clock.h"
#include "common/utf8.h"
#include "engine/input.h"

#include <SDL_scancode.h>
#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <cmath>
#include <cstring>

namespace tervanix::client {

namespace {

// Shared by the bar's own size, the top of the inspector column and the hit test in
// pointer_over_view, so changing it moves all three together.
constexpr float top_bar_height = 48.0f;
// Also the strip on the right that pointer_over_view refuses, so the 3D view ignores the pointer
// there.
constexpr float inspector_width = 310.0f;
constexpr Rgb amber { 220, 176, 82 };
constexpr Rgb rule_red { 220, 112, 102 };
constexpr Rgb control_green { 108, 190, 132 };
constexpr Rgb ring_gold { 231, 193, 90 };
// The pairing field holds a formatted code: 23 characters and the terminator.
constexpr size_t pairing_field_bytes = 24;
// The reason field takes 1024 characters of up to 4 bytes each.
constexpr size_t reason_field_bytes = 4 * GM_REASON_MAX_BYTES + 1;

// ImGui style colours want floats from 0 to 1, so a channel of 220 becomes about 0.863. Draw lists
// take packed integers instead, which the next helper provides.
ImVec4 color_of(Rgb c, uint8_t alpha = 255)
{
    return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, alpha / 255.0f);
}

ImU32 packed(Rgb c, uint8_t alpha = 255)
{
    return IM_COL32(c.r, c.g, c.b, alpha);
}

void colored_text(Rgb c, std::string_view text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, color_of(c));
    // Passing the end pointer means the view needs no terminator, and the text is not read as a
    // format string, so a percent sign in server data prints as it is.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void text(std::string_view text)
{
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

// Values in the toolkit's monospace face, so digits line up row under row.
void mono_text(std::string_view text)
{
    ImGui::PushFont(ui_font(monospace_family, ImGui::GetFontSize()));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopFont();
}

void caption(std::string_view text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void heading(std::string_view text)
{
    colored_text({ 235, 240, 245 }, text);
}

// Draws a button that greys out when not enabled and reports a click only when enabled. The flag
// is taken by value, so BeginDisabled and EndDisabled stay paired even if the caller's state
// changes.
bool button(const char* label, bool enabled)
{
    if (!enabled)
        ImGui::BeginDisabled();
    bool const clicked = ImGui::Button(label);
    if (!enabled)
        ImGui::EndDisabled();
    return clicked && enabled;
}

void insecure_marker(const GmDutyConsole& console)
{
    if (console.insecure)
        colored_text({ 235, 110, 70 }, "INSECURE TLS: certificate not checked");
}

// Used by the off-duty window and by the inspector's "Duty session" section. The status line is
// drawn for every state; only OnDuty, Refused and Revoked add details below it, read from the
// variant's active alternative.
void show_gm_presence_status(const GmDutyConsole& console)
{
    text("Status");
    ImGui::SameLine();
    colored_text(gm_status_color(console.status), gm_status_label(console.status));
    if (console.presence_healthy_at) {
        ImGui::SameLine();
        colored_text(control_green, "Presence healthy");
    }
    if (auto const* on_duty = std::get_if<gm_status::OnDuty>(&console.status)) {
        auto const& presence = on_duty->presence;
        ImGui::Dummy(ImVec2(0, 12));
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(9, 4));
        if (ImGui::BeginTable("gm_presence", 2)) {
            auto const now = static_cast<uint64_t>(unix_now_ms().value_or(0));
            // The comparison comes before the subtraction because both values are unsigned and an
            // expired presence would wrap to a huge number. Division rounds down: 119,999 ms left
            // shows 1 min, and an expired presence shows 0.
            uint64_t const minutes = presence.expires_at_ms > now ? (presence.expires_at_ms - now) / 60000 : 0;
            std::string capabilities;
            for (std::string_view label : gm_capability_labels(presence.capabilities)) {
                if (!capabilities.empty())
                    capabilities += ", ";
                capabilities += label;
            }
            std::array<std::pair<const char*, std::string>, 4> const rows { {
                { "Operator", fmt::format("#{}", presence.operator_id) },
                { "Presence", fmt::format("#{}", presence.session_id.value) },
                { "Expires", fmt::format("{} min", minutes) },
                { "Capabilities", capabilities },
            } };
            for (auto const& [label, value] : rows) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                text(label);
                ImGui::TableNextColumn();
                // TextWrapped takes a format string, so the value goes in as an argument and its
                // own percent signs stay plain text.
                ImGui::TextWrapped("%s", value.c_str());
            }
            ImGui::EndTable();
        }
        // Stands outside the table's block because the padding was pushed whether or not
        // BeginTable returned true, while EndTable may only follow a true result.
        ImGui::PopStyleVar();
    } else if (auto const* refused = std::get_if<gm_status::Refused>(&console.status)) {
        ImGui::Dummy(ImVec2(0, 10));
        text(refused->message);
        text(gm_refusal_code_name(refused->code));
    } else if (auto const* revoked = std::get_if<gm_status::Revoked>(&console.status)) {
        ImGui::Dummy(ImVec2(0, 10));
        text("This duty session is no longer active.");
        text(gm_refusal_code_name(revoked->code));
    }
}

// The pairing field works on a stack buffer, wiped before the frame goes on.
void show_pairing_field(GmDutyConsole& console, bool input_open)
{
    // Masking lasts until the code has been emptied while input is open, so a masked code is not
    // revealed by editing part of it.
    if (console.pairing_masked && console.pairing_text.empty() && input_open)
        console.pairing_masked = false;
    std::array<char, pairing_field_bytes> field {};
    // Copies at most 23 bytes into the zeroed array, so the last byte stays zero and terminates
    // the text for InputText.
    std::memcpy(field.data(), console.pairing_text.data(), std::min(console.pairing_text.size(), field.size() - 1));
    ImGui::SetNextItemWidth(260);
    if (!input_open)
        ImGui::BeginDisabled();
    ImGuiInputTextFlags const flags = console.pairing_masked ? ImGuiInputTextFlags_Password : ImGuiInputTextFlags_None;
    if (ImGui::InputText("##gm_pairing_code", field.data(), field.size(), flags)) {
        std::string formatted = format_pairing_code_input(field.data());
        // The old code is overwritten in place before the assignment, since assign may move the
        // string to new storage and leave the earlier bytes behind in freed memory. The formatted
        // temporary is wiped for the same reason once it has been copied.
        wipe_bytes(console.pairing_text.data(), console.pairing_text.size());
        console.pairing_text.assign(formatted);
        wipe_bytes(formatted.data(), formatted.size());
    }
    if (!input_open)
        ImGui::EndDisabled();
    // Runs on every frame, edited or not, because the stored code was copied into the buffer above
    // in either case.
    wipe_bytes(field.data(), field.size());
}

// The screen for every status other than OnDuty, so it also serves connecting, refused, revoked
// and lost sessions. Which parts respond depends on gm_input_open and on the status variant.
void show_off_duty(GmDutyConsole& console, const engine::FrameContext& frame)
{
    ImGuiIO const& io = ImGui::GetIO();
    // The background list lies behind all windows, and the pairing window has no background of its
    // own, so this rectangle is what shows behind its text.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), io.DisplaySize, IM_COL32(20, 24, 29, 255));
    ImGui::SetNextWindowPos(ImVec2(32, 28));
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(640, io.DisplaySize.y));
    ImGuiWindowFlags const flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
        | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("gm_duty_pairing", nullptr, flags)) {
        // Read once, so the pairing field, "Enter Duty" and "Close" agree within a frame even if
        // submitting the code changes the status in between.
        bool const input_open = gm_input_open(console.status);
        heading("GM DUTY");
        ImGui::SameLine();
        text("|");
        ImGui::SameLine();
        text(console.server_address);
        insecure_marker(console);
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 18));
        show_gm_presence_status(console);
        ImGui::Dummy(ImVec2(0, 24));
        text("Pairing code");
        show_pairing_field(console, input_open);
        ImGui::Dummy(ImVec2(0, 8));
        // Parsed after the field is drawn, so an edit made in this frame already decides whether
        // the button can be pressed.
        bool const parses = parse_gm_pairing_code(console.pairing_text).has_value();
        if (button("Enter Duty", parses && input_open))
            submit_gm_pairing_code(console);
        if (console.was_on_duty && std::holds_alternative<gm_status::ConnectionLost>(console.status)) {
            // The status moves on only when the command was accepted by the queue. Otherwise it
            // stays ConnectionLost, and the button is still there for another try on the next
            // frame.
            if (ImGui::Button("Reconnect Duty") && enqueue_gm_duty_command(console, gm_command::Reconnect {}))
                console.status = gm_status::Reconnecting {};
        }
        if (console.notice) {
            ImGui::Dummy(ImVec2(0, 12));
            colored_text(amber, *console.notice);
        }
        ImGui::Dummy(ImVec2(0, 24));
        if (button("Close", input_open))
            frame.exit = true;
    }
    // ImGui requires End after every Begin, even one that returned false, so it sits outside the
    // block here and in the other windows.
    ImGui::End();
}

// Choosing a system only records the slot. Nothing is requested until "Observe" or "Switch" is
// pressed, so the highlighted slot can differ from the system being observed.
void show_observer_controls(GmDutyConsole& console)
{
    text("System");
    // A selectable's highlight reaches half the item spacing past its text on
    // each side: the first one keeps a full spacing clear of the label.
    float const spacing = ImGui::GetStyle().ItemSpacing.x;
    // Slots count from 1 while the choice table counts from 0: slot 3 reads entry 2. Raising the
    // upper bound needs a table entry to match.
    for (uint8_t slot = 1; slot <= 3; ++slot) {
        ImGui::SameLine(0, slot == 1 ? spacing * 1.5f : spacing);
        std::string const name(net::GM_ZONE_CHOICES[slot - 1].name);
        // The explicit size keeps each selectable as wide as its name; with a zero width it would
        // stretch over the rest of the bar and push the buttons after it away.
        if (ImGui::Selectable(name.c_str(), console.system_slot == slot, 0, ImGui::CalcTextSize(name.c_str())))
            console.system_slot = slot;
    }
    ImGui::SameLine();
    if (ImGui::Button(console.world.observing ? "Switch" : "Observe"))
        observe_gm_system(console);
    ImGui::SameLine();
    if (button("Detach", console.world.observing))
        detach_gm_observer(console);
    ImGui::SameLine();
    // The same flag is cleared by the map window's close box, and while it is set
    // handle_view_input leaves wheel and clicks in the 3D view alone.
    ImGui::Checkbox("Map", &console.tactical_map_open);
}

void show_top_bar(GmDutyConsole& console, const engine::OrbitCamera& orbit)
{
    ImGuiIO const& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x, top_bar_height));
    ImGui::SetNextWindowBgAlpha(218.0f / 255.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 255));
    ImGuiWindowFlags const flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
        | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar;
    if (ImGui::Begin("gm_duty_top", nullptr, flags)) {
        ImGui::SetCursorPosY(14);
        // The labels share their line with buttons: they sit on the buttons' text line.
        ImGui::AlignTextToFramePadding();
        heading("GM DUTY");
        ImGui::SameLine();
        text(console.server_address);
        if (console.insecure) {
            ImGui::SameLine();
            colored_text({ 235, 110, 70 }, "INSECURE TLS");
        }
        ImGui::SameLine();
        ImGui::TextDisabled("|");
        ImGui::SameLine();
        show_observer_controls(console);
        if (console.world.observing) {
            ImGui::SameLine();
            ImGui::TextDisabled("|");
            ImGui::SameLine();
            // The camera is stored in centimetres and shown in whole metres, so 12,345 cm reads as
            // 123. The bar is drawn before handle_view_input, so the zoom figure follows a wheel
            // step one frame later.
            text(fmt::format("X {:.0f}  Y {:.0f}  ZOOM {:.0f} m", double(console.world.camera_cm.x_cm) / 100.0,
                double(console.world.camera_cm.y_cm) / 100.0, orbit.distance));
        }
    }
    ImGui::End();
    ImGui::PopStyleColor();
}

// Draws label and value columns from pairs that hold the value first and the label second, hence
// the order in the loop's binding. With elide set, a value wider than its column is cut and the
// full text moves to a tooltip.
void show_table_rows(const char* id, const std::vector<std::pair<std::string, std::string>>& rows, bool elide)
{
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(7, 3));
    if (ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
        for (auto const& [value, label] : rows) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            caption(label);
            ImGui::TableNextColumn();
            float const room = ImGui::GetContentRegionAvail().x;
            if (elide && ImGui::CalcTextSize(value.c_str()).x > room) {
                std::string shown = value;
                // Drops bytes from the end until the text with its dots measures no wider than the
                // column. The empty check ends the loop when even the dots alone do not fit.
                while (!shown.empty() && ImGui::CalcTextSize((shown + "...").c_str()).x > room)
                    shown.pop_back();
                mono_text(shown + "...");
                if (ImGui::IsItemHovered())
                    ImGui::SetTooltip("%s", value.c_str());
            } else {
                mono_text(value);
            }
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// The caller must have checked table.pilot, which is dereferenced here without a test. Rescue and
// Repair each need their own capability, and the buttons only create a draft; the action is sent
// after show_confirmation.
void show_pilot_support(GmDutyConsole& console, const GmEntityTable& table)
{
    auto const* on_duty = std::get_if<gm_status::OnDuty>(&console.status);
    bool const rescue = on_duty && gm_has_capability(on_duty->presence, net::GmCapability::WorldRescue);
    bool const repair = on_duty && gm_has_capability(on_duty->presence, net::GmCapability::WorldRepair);
    net::PilotId const pilot = *table.pilot;
    // An action pending for any pilot blocks both buttons, while the waiting text below appears
    // only for the pilot it concerns.
    if (button("Rescue", rescue && !console.pending_action))
        set_gm_pilot_action_draft(console, table, net::GmSupportAction::Rescue);
    ImGui::SameLine();
    if (button("Repair", repair && !console.pending_action))
        set_gm_pilot_action_draft(console, table, net::GmSupportAction::Repair);
    if (!rescue && !repair)
        caption("Player Support duty required");
    if (console.pending_action && console.pending_action->pilot == pilot)
        text("... Awaiting authoritative result");
    if (console.last_action_result && console.last_action_result->pilot == pilot) {
        auto const& result = *console.last_action_result;
        static constexpr std::array<Rgb, 5> outcome_colors { control_green, control_green, rule_red, amber, rule_red };
        // The outcome's numeric value is the index, so the colour array must keep the enum's
        // order. A value beyond the array, such as 7, is held to index 4 and shown in red.
        colored_text(outcome_colors[std::min<size_t>(size_t(result.outcome), 4)],
            fmt::format("{}: {}", gm_support_action_label(result.action), gm_action_outcome_label(result.outcome)));
        if (ImGui::CollapsingHeader("Action record")) {
            caption("Request ID");
            text(result.request_id);
        }
    }
}

void show_npc_control(GmDutyConsole& console)
{
    auto const* on_duty = std::get_if<gm_status::OnDuty>(&console.status);
    bool const capable = on_duty && gm_has_capability(on_duty->presence, net::GmCapability::NpcPossess);
    ImGui::Separator();
    heading("NPC CONTROL");
    std::string line = "No NPC selected";
    if (console.selected_npc)
        for (auto const& [net_id, record] : console.world.records)
            if (gm_record_npc(record) == console.selected_npc) {
                auto const& ship = std::get<net::entity_static::Ship>(record);
                // std::get throws on the wrong alternative, so this relies on gm_record_npc giving
                // an id only for a ship whose actor is an NPC.
                line = fmt::format("{}  #{}", std::get<net::actor_identity::Npc>(ship.actor).value.callsign,
                    console.selected_npc->value);
            }
    text(line);
    if (button("Possess", capable && console.world.observing && console.selected_npc && !console.possession_requested
                && !console.possessing))
        possess_selected_npc(console);
    ImGui::SameLine();
    if (button("Release", capable && console.possessing))
        release_gm_npc(console);
    if (!capable)
        colored_text({ 150, 158, 164 }, "Capability required");
    else if (console.possession_requested)
        text("REQUESTING");
    else if (console.possessing)
        colored_text(control_green, fmt::format("CONTROL #{}", console.possessed_npc.value));
}

// Shows the selected entity, treating no selection and a selection whose record has gone alike
// through the end iterator. The NPC controls come after both branches, so a possessed NPC can be
// released with nothing selected.
void show_inspector(GmDutyConsole& console)
{
    heading("INSPECTOR");
    auto record = console.selection ? console.world.records.find(*console.selection) : console.world.records.end();
    if (record == console.world.records.end()) {
        caption("Select an entity in the viewport");
    } else {
        auto state = console.world.states.find(record->first);
        // A record can exist without a state entry; the table is then built from the record alone,
        // with a null state pointer.
        GmEntityTable const table = build_gm_entity_table(record->first, record->second,
            state == console.world.states.end() ? nullptr : &state->second);
        colored_text({ 245, 245, 245 }, table.title);
        caption(table.kind);
        ImGui::SameLine();
        text(fmt::format("NET #{}", table.net_id));
        ImGui::Dummy(ImVec2(0, 8));
        show_table_rows("gm_entity_inspection", table.rows, true);
        if (table.pilot) {
            ImGui::Dummy(ImVec2(0, 8));
            text(fmt::format("PILOT #{}", table.pilot->value));
            ImGui::Separator();
            heading("PILOT SUPPORT");
            show_pilot_support(console, table);
        }
        if (table.npc)
            text(fmt::format("NPC #{}", table.npc->value));
    }
    show_npc_control(console);
}

void show_inspector_column(GmDutyConsole& console)
{
    ImGuiIO const& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x - inspector_width, top_bar_height));
    // The lower bound of 100 keeps the height positive when the display is shorter than the bar,
    // for example while the window is being shrunk.
    ImGui::SetNextWindowSize(ImVec2(inspector_width, std::max(100.0f, io.DisplaySize.y - top_bar_height)));
    ImGui::SetNextWindowBgAlpha(218.0f / 255.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 255));
    ImGuiWindowFlags const flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
        | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("gm_duty_inspector", nullptr, flags)) {
        // The inspector scrolls on its own, above "Exit Duty", which stays in
        // reach however long the inspected tables grow.
        float const exit_row = ImGui::GetFrameHeightWithSpacing() + 12;
        // A negative child height means all the remaining space less that amount, which reserves
        // the row for the button below.
        ImGui::BeginChild("gm_duty_inspector_body", ImVec2(0, -exit_row));
        show_inspector(console);
        ImGui::Dummy(ImVec2(0, 16));
        if (ImGui::CollapsingHeader("Duty session"))
            show_gm_presence_status(console);
        ImGui::EndChild();
        ImGui::Dummy(ImVec2(0, 8));
        // Leaving OnDuty here takes effect on screen in the next frame, since show_gm_duty_console
        // decided on its branch before drawing this column.
        if (ImGui::Button("Exit Duty") && enqueue_gm_duty_command(console, gm_command::ExitDuty {}))
            console.status = gm_status::EndingDuty {};
    }
    ImGui::End();
    ImGui::PopStyleColor();
}

void show_notice(const GmDutyConsole& console)
{
    if (!console.notice)
        return;
    ImGuiIO const& io = ImGui::GetIO();
    // The pivot of (0.5, 1) places the window's bottom centre at this point, so a longer notice
    // grows sideways and upwards and keeps its 18-point gap from the edge.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y - 18), 0, ImVec2(0.5f, 1.0f));
    ImGui::SetNextWindowBgAlpha(220.0f / 255.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 255));
    // NoFocusOnAppearing lets a notice pop up without taking the keyboard from a field being typed
    // in, such as the operator reason.
    ImGuiWindowFlags const flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
        | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing;
    if (ImGui::Begin("gm_duty_notice", nullptr, flags))
        colored_text(amber, *console.notice);
    ImGui::End();
    ImGui::PopStyleColor();
}

// "Range" and its slider in one row; the map drawn after it in the same
// frame already uses the new value.
void show_gm_world_view_range(double& range_m)
{
    text("Range");
    ImGui::SameLine();
    ImGui::SliderScalar("##gm_world_view_range", ImGuiDataType_Double, &range_m, &gm_map_range_min_m,
        &gm_map_range_max_m, "%.0f m");
    // A Ctrl-click entry is not held to the ends by the slider itself.
    range_m = clamp_gm_map_range(range_m);
}

void show_tactical_map(GmDutyConsole& console)
{
    if (!console.tactical_map_open)
        return;
    ImGui::SetNextWindowSize(ImVec2(520, 420), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(40, 70), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Tactical map", &console.tactical_map_open)) {
        show_gm_world_view_range(console.map_range_m);
        float const width = std::max(ImGui::GetContentRegionAvail().x, 320.0f);
        ImVec2 const min = ImGui::GetCursorScreenPos();
        ImVec2 const max(min.x + width, min.y + 360);
        // Reserves the canvas area and takes its mouse input, so dragging on the map does not move
        // the window. Hover and click must be read right after it, because those queries refer to
        // the last item submitted.
        ImGui::InvisibleButton("gm_map_canvas", ImVec2(width, 360));
        bool const hovered = ImGui::IsItemHovered();
        bool const clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
        ImDrawList* canvas = ImGui::GetWindowDrawList();
        canvas->AddRectFilled(min, max, IM_COL32(10, 14, 18, 255), 2);
        canvas->AddRect(min, max, IM_COL32(58, 67, 76, 255), 2);
        for (int i = -4; i <= 4; ++i) {
            // Maps the nine steps onto 0 to 1 across the canvas: i = -4 gives 0, i = -2 gives
            // 0.25, i = 0 gives 0.5 and i = 4 gives 1. The middle pair is drawn brighter.
            float const t = (i * 0.25f + 1) * 0.5f;
            ImU32 const line = i == 0 ? IM_COL32(70, 88, 98, 255) : IM_COL32(29, 38, 44, 255);
            float const x = min.x * (1 - t) + max.x * t;
            float const y = min.y * (1 - t) + max.y * t;
            canvas->AddLine(ImVec2(x, min.y), ImVec2(x, max.y), line);
            canvas->AddLine(ImVec2(min.x, y), ImVec2(max.x, y), line);
        }
        // One frame serves the markers, the centre cross and the pointer's ground point, so they
        // share a scale. It is built after the slider and therefore uses this frame's range.
        GmMapFrame const frame = gm_map_frame({ min.x, min.y }, { max.x, max.y }, console.world.camera_cm,
            console.map_range_m);
        std::vector<GmMapMarker> const markers = gm_map_markers(console.world, frame);
        for (auto const& marker : markers) {
            ImVec2 const at(float(marker.point.x), float(marker.point.y));
            canvas->AddCircleFilled(at, marker.radius, packed(marker.color));
            // The marker's own id is tested first because two empty optionals compare equal, and
            // without the test every marker lacking an NPC would be ringed when none is selected.
            if (marker.npc && marker.npc == console.selected_npc)
                canvas->AddCircle(at, 8, IM_COL32_WHITE, 0, 1.5f);
            if (marker.npc && console.possessing && *marker.npc == console.possessed_npc)
                canvas->AddCircle(at, 11, IM_COL32(108, 220, 145, 255), 0, 2.0f);
        }
        ImVec2 const c(float(frame.centre.x), float(frame.centre.y));
        canvas->AddLine(ImVec2(c.x - 8, c.y), ImVec2(c.x + 8, c.y), IM_COL32_WHITE);
        canvas->AddLine(ImVec2(c.x, c.y - 8), ImVec2(c.x, c.y + 8), IM_COL32_WHITE);
        std::string const status = gm_map_status_text(console.world);
        canvas->AddText(ImVec2(min.x + 10, min.y + 8), IM_COL32(180, 194, 202, 255), status.c_str());
        ImVec2 const mouse = ImGui::GetIO().MousePos;
        // This value survives the frame: with the map open, handle_view_input returns before it
        // would write its own ground point.
        if (hovered && ImGui::IsMousePosValid(&mouse))
            console.pointer_ground_cm = gm_map_ground_cm(frame, { mouse.x, mouse.y });
        if (clicked) {
            std::optional<net::NpcId> const npc = gm_map_pick(markers, { mouse.x, mouse.y });
            std::optional<uint32_t> ship;
            // Without this test an empty pick would equal the empty result of any record that is
            // not an NPC, and a click on bare map would select one of those. As it stands, such a
            // click clears both selections.
            if (npc)
                for (auto const& [net_id, record] : console.world.records)
                    if (gm_record_npc(record) == npc)
                        ship = net_id;
            // Compared before the selection is overwritten. Clicking the ship already selected
            // keeps the open draft and its typed reason, while a different ship or none drops it,
            // since the draft belongs to the earlier selection.
            bool const changed = ship != console.selection;
            console.selected_npc = npc;
            console.selection = ship;
            if (changed)
                console.action_draft.reset();
        }
    }
    ImGui::End();
}

void show_confirmation(GmDutyConsole& console)
{
    if (!console.action_draft)
        return;
    // A reference into the optional, so the draft must outlive the whole window. The buttons
    // therefore only set flags, and the reset or confirmation waits until after End.
    GmPilotActionDraft& draft = *console.action_draft;
    bool open = true;
    bool cancel = false;
    bool confirm = false;
    // ImGui takes the window's identity from the part after ###, so Rescue and Repair share one
    // window with its position and size although the visible title changes.
    std::string const title = fmt::format("Confirm {}###gm_pilot_action", gm_support_action_label(draft.action));
    ImGui::SetNextWindowSize(ImVec2(420, 420), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x * 0.5f - 360, 120), ImGuiCond_FirstUseEver);
    if (ImGui::Begin(title.c_str(), &open)) {
        colored_text({ 245, 245, 245 }, draft.target);
        caption(fmt::format("Pilot #{}", draft.pilot.value));
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextWrapped("%s", draft.action == net::GmSupportAction::Rescue
                ? "Move this Pilot through the authoritative transition path to the system's safe authored anchor."
                : "Restore this Pilot's current ship hull through its authoritative session owner.");
        if (!draft.rows.empty()) {
            ImGui::Dummy(ImVec2(0, 8));
            heading("CURRENT REPLICATED STATE");
            show_table_rows("gm_pilot_action_preview", draft.rows, false);
        }
        ImGui::Dummy(ImVec2(0, 10));
        text("Operator reason");
        std::vector<char> field(reason_field_bytes, '\0');
        std::memcpy(field.data(), draft.reason.data(), std::min(draft.reason.size(), field.size() - 1));
        if (ImGui::InputTextMultiline("##gm_reason", field.data(), field.size(),
                ImVec2(ImGui::GetContentRegionAvail().x, 90))) {
            std::string edited(field.data());
            // At most 1024 characters.
            size_t chars = 0, end = 0;
            // Walks whole UTF-8 sequences, so a two-byte letter moves end by 2 and chars by 1, and
            // the cut falls between characters.
            while (end < edited.size() && chars < GM_REASON_MAX_BYTES) {
                end += utf8_sequence_length(static_cast<uint8_t>(edited[end]));
                ++chars;
            }
            // If the last sequence is incomplete, end can lie past the text; taking the smaller
            // value stops resize from padding it with zero bytes.
            edited.resize(std::min(end, edited.size()));
            draft.reason = std::move(edited);
        }
        bool const valid = gm_reason_valid(draft.reason);
        // An empty reason gets no red line, so a new draft does not open with an error. The
        // Confirm button still follows the validity result alone.
        if (!draft.reason.empty() && !valid)
            colored_text(rule_red, "Reason must be trimmed and at most 1024 bytes");
        ImGui::Dummy(ImVec2(0, 10));
        cancel = ImGui::Button("Cancel");
        ImGui::SameLine();
        confirm = button("Confirm action", valid);
    }
    ImGui::End();
    // Closing or cancelling is checked first and wins over a confirmation. While the window is
    // collapsed both button flags stay false, so the draft is kept.
    if (!open || cancel)
        console.action_draft.reset();
    else if (confirm)
        confirm_gm_pilot_action(console);
}

// True inside the area left free by the top bar and the inspector. On a 1280 by 720 display that
// is x from 0 to 970 and y from 48 to 720; a display no wider than the inspector has no such area.
bool pointer_over_view(const ImGuiIO& io, ImVec2 pointer)
{
    return ImGui::IsMousePosValid(&pointer) && io.DisplaySize.x > inspector_width
        && pointer.x <= io.DisplaySize.x - inspector_width && pointer.x >= 0 && pointer.y >= top_bar_height
        && pointer.y <= io.DisplaySize.y;
}

// Camera follow, wheel zoom, arrow keys, then the pointer's ground point and
// click selection in the 3D view.
void handle_view_input(GmDutyConsole& console, const engine::FrameContext& frame, GmClock::time_point now)
{
    ImGuiIO const& io = ImGui::GetIO();
    engine::OrbitCamera& orbit = frame.orbit;
    // The orbit follows the world's camera, stored in centimetres, on every frame, so a camera
    // change that arrived through the queues shows at once. Orbit units are metres.
    orbit.target_x = double(console.world.camera_cm.x_cm) / 100.0;
    orbit.target_y = double(console.world.camera_cm.y_cm) / 100.0;
    bool const over_view = pointer_over_view(io, io.MousePos);
    // The map and the confirmation float over the view, so while either is open the wheel and
    // clicks are not applied to the world behind them.
    bool const view_free = over_view && !console.tactical_map_open && !console.action_draft;
    if (view_free)
        engine::zoom_orbit_camera(orbit, frame.input.wheel);
    // Keeps arrow keys typed into a text field from moving the camera. Panning comes after the
    // zoom and so works with the new distance.
    if (!io.WantCaptureKeyboard) {
        GmArrowKeys const keys { engine::key_held(frame.input, engine::KeyId(SDL_SCANCODE_LEFT)),
            engine::key_held(frame.input, engine::KeyId(SDL_SCANCODE_RIGHT)),
            engine::key_held(frame.input, engine::KeyId(SDL_SCANCODE_UP)),
            engine::key_held(frame.input, engine::KeyId(SDL_SCANCODE_DOWN)) };
        // The moved position is put into the orbit straight away, so the ray and the picking below
        // use the same camera as the world drawn later in this frame.
        if (auto moved = pan_gm_camera(console, keys, orbit.distance, now)) {
            orbit.target_x = double(moved->x_cm) / 100.0;
            orbit.target_y = double(moved->y_cm) / 100.0;
        }
    }
    if (!view_free)
        return;
    // Points to pixels once: the pointer as the surface sees it.
    double const pixels_per_point = io.DisplaySize.x > 0 ? frame.surface_size.width / double(io.DisplaySize.x) : 1.0;
    glm::dvec2 const cursor_px(io.MousePos.x * pixels_per_point, io.MousePos.y * pixels_per_point);
    double const width = frame.surface_size.width, height = frame.surface_size.height;
    if (auto ground = engine::orbit_screen_ray(orbit, cursor_px.x, cursor_px.y, width, height)) {
        auto clamp_cm = [](double m) {
            // Rounds metres to whole centimetres, so 12.346 m becomes 1235. Clamping happens
            // before the cast, because a ray near the horizon can hit very far away and an
            // out-of-range double has no defined integer value.
            return static_cast<int64_t>(std::clamp(std::round(m * 100.0), -double(GM_CAMERA_LIMIT_CM), double(GM_CAMERA_LIMIT_CM)));
        };
        console.pointer_ground_cm = net::GmCameraPosition { clamp_cm(ground->x), clamp_cm(ground->y) };
    } else {
        // A ray that misses the ground clears the point, so no stale position from an earlier
        // frame remains.
        console.pointer_ground_cm.reset();
    }
    for (auto const& button : engine::mouse_buttons_pressed(frame.input))
        if (button.kind == engine::ButtonKind::Left && frame.input.focused)
            select_gm_entity(console,
                pick_gm_entity(console.world, orbit_projector(orbit, width, height), cursor_px));
}

// Rings the selected entity in the 3D view, and draws nothing when it has no position or does not
// project to the screen. The radius is fixed in points, so the ring keeps its size at any zoom.
void draw_selection_ring(const GmDutyConsole& console, const engine::FrameContext& frame)
{
    if (!console.world.observing || !console.selection)
        return;
    auto position = gm_entity_position(console.world, *console.selection);
    if (!position)
        return;
    auto screen = orbit_projector(frame.orbit, frame.surface_size.width, frame.surface_size.height)(*position);
    if (!screen)
        return;
    ImGuiIO const& io = ImGui::GetIO();
    double const pixels_per_point = io.DisplaySize.x > 0 ? frame.surface_size.width / double(io.DisplaySize.x) : 1.0;
    // The projector answers in surface pixels and ImGui draws in points, so this divides where
    // handle_view_input multiplies: pixel 800 at a ratio of 2 lands at 400. The background list
    // keeps the ring beneath the windows.
    ImGui::GetBackgroundDrawList()->AddCircle(
        ImVec2(float(screen->x / pixels_per_point), float(screen->y / pixels_per_point)), 14, packed(ring_gold), 0,
        1.5f);
}

} // namespace

void show_gm_duty_console(GmDutyConsole& console, const engine::FrameContext& frame, engine::DrawList& draw)
{
    // One reading of the clock serves the queue drain, the camera pan and the NPC steering, so all
    // three work from the same moment.
    auto const now = GmClock::now();
    // Must come before the status is read, so that a report received since the last frame already
    // decides which screen is drawn.
    drain_gm_duty_queues(console, now);
    frame.input.capture_wish = false;
    // Held for the whole frame. A button that changes the status part way through does not switch
    // screens until the next call.
    bool const on_duty = std::holds_alternative<gm_status::OnDuty>(console.status);
    if (on_duty) {
        show_top_bar(console, frame.orbit);
        show_inspector_column(console);
        show_notice(console);
        show_tactical_map(console);
        show_confirmation(console);
    } else {
        show_off_duty(console, frame);
    }
    // Follows the windows because it depends on whether the map or a draft is open, which they may
    // just have changed.
    if (on_duty && console.world.observing)
        handle_view_input(console, frame, now);
    auto held = [&](SDL_Scancode key) { return engine::key_held(frame.input, engine::KeyId(key)); };
    // Filled by position, so the order W, S, A, D, either Shift, Space has to match the struct's
    // fields.
    net::GmControlKeys const keys { held(SDL_SCANCODE_W), held(SDL_SCANCODE_S), held(SDL_SCANCODE_A),
        held(SDL_SCANCODE_D), held(SDL_SCANCODE_LSHIFT) || held(SDL_SCANCODE_RSHIFT), held(SDL_SCANCODE_SPACE) };
    // Called in every state, on duty or not, and told about keyboard capture rather than being
    // skipped when a text field has the keys.
    steer_gm_npc(console, keys, ImGui::GetIO().WantCaptureKeyboard, now);
    if (console.world.observing) {
        // Depends on observing alone, not on the duty status. It comes after the camera input, so
        // the world and the ring drawn next share this frame's final orbit.
        update_gm_world_view(console.view, frame.assets, frame.orbit, draw, console.world);
        draw_selection_ring(console, frame);
    }
}

} // namespace tervanix::client
