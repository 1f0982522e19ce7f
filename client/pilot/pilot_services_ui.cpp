/*
 * Draws an ImGui window for editing a suit colour and keeps its state in step with the server. A
 * frame enters at show_pilot_services, which syncs the state, draws the controls straight onto
 * edited_rgb and hands back a request when the pilot applies. From then on the state counts as
 * synchronizing until an answer for the same visit arrives through apply_appearance_updated or
 * apply_appearance_refused, or the state closes or changes visit. The drawing helpers share
 * current_drawn, which points at the caller's record while a frame is being drawn.
 */
#include "client/pilot/pilot_services_ui.h"

#include "client/contracts/contract_widgets.h"
#include "client/ui/panel_frame.h"
#include "client/ui/panel_palette.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/ui_style.h"
#include "common/utf8.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace tervanix::client::pilot {

namespace {

namespace pp = panel_palette;

constexpr char const* window_id = "###pilot_services_window";
// With the window padding of 16 on both sides this makes a window 480 wide.
constexpr float body_width = 448;

// Null when the caller wants no record, so the helpers test it before writing. It points at the
// caller's object and is valid only inside show_pilot_services.
PilotServicesDrawn* current_drawn = nullptr;

void space(float points)
{
    ImGui::Dummy({ 0, points });
}

void shown_label(std::string_view family, float size, ImU32 colour, std::string_view text)
{
    panel_text(family, size, colour, text);
    if (current_drawn)
        current_drawn->texts.emplace_back(text);
}

// Call it straight after the widget it names, before another item is submitted, since it takes the
// rectangle of the last item.
void record_control(std::string_view caption)
{
    if (current_drawn)
        current_drawn->controls.emplace_back(std::string(caption), last_item_rect());
}

ImU32 opaque(const SuitRgb& rgb)
{
    return IM_COL32(rgb[0], rgb[1], rgb[2], 255);
}

// Pushes four colours and three style variables; pop_window_look pops by those counts, so change
// both together.
void push_window_look()
{
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(from_premultiplied(7, 8, 11, 246)));
    ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(pp::line));
    ImGui::PushStyleColor(ImGuiCol_TitleBg, ImGui::ColorConvertU32ToFloat4(pp::ink));
    ImGui::PushStyleColor(ImGuiCol_TitleBgActive, ImGui::ColorConvertU32ToFloat4(pp::ink));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { 16, 16 });
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 3);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
}

void pop_window_look()
{
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(4);
}

// Exactly width x height, no interaction: the colour, then its edge.
void paint_selection_frame(const SuitRgb& rgb, float width, float height, bool selected)
{
    ImVec2 const at = ImGui::GetCursorScreenPos();
    // Reserves the layout space and moves the cursor on, which is why the position is read first.
    ImGui::Dummy({ width, height });
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, { at.x + width, at.y + height }, opaque(rgb), 3);
    float const stroke = selected ? 2.0f : 1.0f;
    // AddRect centres its stroke on the path. Moving the path in by half the stroke keeps the edge
    // inside the frame: a stroke of 2 is inset by 1 and covers the outer 2 points.
    float const inset = stroke / 2;
    draw->AddRect({ at.x + inset, at.y + inset }, { at.x + width - inset, at.y + height - inset },
        selected ? pp::accent : pp::line, 3, ImDrawFlags_None, stroke);
}

// The caption over a 72 x 32 drag field, placed with its top-left at `at`.
void show_channel_field(ImVec2 at, std::string_view caption, uint8_t& channel)
{
    ImGui::SetCursorScreenPos(at);
    shown_label(mono_medium_family, 10, pp::text_muted, caption);
    ImGui::SetCursorScreenPos({ at.x, at.y + ui_text_size(mono_medium_family, 10, caption).y + 4 });
    int value = channel;
    ImGui::SetNextItemWidth(72);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, { 8, 8 });
    // The caption makes the ImGui id, so fields in the same window need different captions; the
    // leading ## keeps it from being drawn as a label.
    std::string const id = fmt::format("##channel_{}", caption);
    // AlwaysClamp also limits values typed in with Ctrl+click, which DragInt would otherwise let
    // past the range.
    ImGui::DragInt(id.c_str(), &value, 1.0f, 0, 255, "%d", ImGuiSliderFlags_AlwaysClamp);
    ImGui::PopStyleVar();
    record_control(caption);
    channel = clamp_suit_channel(value);
}

void show_heading(const PilotServicesState& state)
{
    ImVec2 const start = ImGui::GetCursorScreenPos();
    float const right = available_right_edge();
    ImGui::BeginGroup();
    shown_label(mono_medium_family, 9.5f, pp::accent, "IDENTITY WORKSHOP");
    shown_label(display_family, 22, pp::text_bright, "Suit appearance");
    ImGui::EndGroup();
    float const bottom = ImGui::GetCursorScreenPos().y;
    std::string_view const status = pilot_services_status(state);
    ImU32 const colour = status == "SYNCHRONIZED" ? pp::success : pp::accent;
    ImVec2 const size = ui_text_size(mono_medium_family, 9, status);
    // Ends the status at the right edge, centred on the heading's height: from 100 to 150 with
    // text 10 high it starts at 120.
    ImGui::SetCursorScreenPos({ right - size.x, (start.y + bottom - size.y) / 2 });
    shown_label(mono_medium_family, 9, colour, status);
    ImGui::SetCursorScreenPos({ start.x, bottom });
    // ImGui wants an item after the cursor is moved by hand before it extends the bounds of the
    // enclosing group.
    ImGui::Dummy({ 0, 0 });
}

void show_editor(PilotServicesState& state)
{
    begin_panel_frame({ .fill = IM_COL32(9, 11, 15, 255), .stroke = pp::line, .margin = FrameMargin::same(16) },
        available_width());
    // Drawn before the controls below, so an edit reaches this swatch on the next frame. The thick
    // accent edge marks an unsaved colour.
    paint_selection_frame(state.edited_rgb, 108, 108, pilot_services_unsaved(state));
    ImGui::SameLine(0, 12);
    ImGui::BeginGroup();
    shown_label(mono_medium_family, 9, pp::text_muted, "24-BIT RGB // LIVE PREVIEW");
    space(4);
    float colour[3] = { state.edited_rgb[0] / 255.0f, state.edited_rgb[1] / 255.0f, state.edited_rgb[2] / 255.0f };
    // Returns true only when the picker changed the colour, so otherwise the bytes are not
    // rewritten from floats.
    if (ImGui::ColorEdit3("##suit_colour", colour, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel
                                                         | ImGuiColorEditFlags_Uint8 | ImGuiColorEditFlags_DisplayRGB)) {
        // Rounds because a byte that went through a float may come back slightly low: 61.99999
        // must give 62, not 61.
        for (size_t i = 0; i < 3; ++i)
            state.edited_rgb[i] = clamp_suit_channel(int(std::lround(std::clamp(colour[i], 0.0f, 1.0f) * 255.0f)));
    }
    record_control("colour");
    ImGui::SameLine();
    shown_label(mono_medium_family, 16, pp::text_bright, suit_hex_text(state.edited_rgb));
    space(8);
    // The three fields share one top edge, 80 points apart.
    ImVec2 const fields = ImGui::GetCursorScreenPos();
    // Fields 72 wide at steps of 80 leave gaps of 8. They run after the picker and so show its new
    // value in the same frame.
    show_channel_field(fields, "R", state.edited_rgb[0]);
    show_channel_field({ fields.x + 80, fields.y }, "G", state.edited_rgb[1]);
    show_channel_field({ fields.x + 160, fields.y }, "B", state.edited_rgb[2]);
    // Closing the group makes the right column one item beside the swatch, so what follows starts
    // below the taller of the two.
    ImGui::EndGroup();
    space(12);
    panel_separator();
    space(8);
    ImGui::AlignTextToFramePadding();
    shown_label(mono_medium_family, 9, pp::text_muted, "STORED");
    ImGui::SameLine();
    paint_selection_frame(state.stored_rgb, 20, 20, false);
    ImGui::SameLine();
    shown_label(mono_family, 10, pp::text_body, suit_hex_text(state.stored_rgb));
    end_panel_frame();
}

// Clicks are gathered while drawing and acted on after EndGroup, so no return leaves the group
// open.
std::optional<net::CharacterClientReliable> show_identity_workshop(PilotServicesState& state, const net::WorldVisit& visit)
{
    ScopedUiStyle const panel(panel_ui_style(current_ui_style()));
    ImGui::BeginGroup();
    // An item without height that holds the auto-sized window at its full width even when the
    // contents are narrower.
    ImGui::Dummy({ body_width, 0 });
    show_heading(state);
    space(8);
    panel_separator();
    space(8);
    show_editor(state);
    if (state.refusal) {
        space(12);
        std::string scratch;
        // The record gets this processed text, so a test has to look for it rather than for the
        // raw refusal.
        std::string const reason(display_safe_text(*state.refusal, scratch));
        contracts::show_tone_frame(contracts::tone_red, reason);
        if (current_drawn)
            current_drawn->texts.push_back(reason);
    }
    space(12);
    // Worked out after the editor has run, so an edit enables the buttons in the same frame. The
    // colour controls stay usable while an update is out.
    bool const enabled = !state.synchronizing && pilot_services_unsaved(state);
    bool const apply = show_panel_button(enabled, { "Apply color", { 156, 40 }, PanelButtonVariant::Primary }).clicked;
    record_control("Apply color");
    ImGui::SameLine();
    bool const revert = show_panel_button(enabled, { "Revert", { 112, 40 }, PanelButtonVariant::Secondary }).clicked;
    record_control("Revert");
    ImGui::EndGroup();
    if (apply)
        return apply_suit_colour(state, visit);
    if (revert)
        revert_suit_colour(state);
    return std::nullopt;
}

// Stands in while the fonts are not ready. The id after ### equals the real window's, so ImGui
// treats both as one window despite the different titles.
void show_placeholder_window()
{
    push_window_look();
    if (ImGui::Begin("Pilot Services###pilot_services_window", nullptr,
            ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(pp::text_muted));
        ImGui::TextUnformatted("INITIALIZING PILOT SERVICES");
        ImGui::PopStyleColor();
    }
    // ImGui needs End after every Begin, even one that returned false.
    ImGui::End();
    pop_window_look();
}

} // namespace

// Matches a whole recorded text, not a part of one.
bool PilotServicesDrawn::shows(std::string_view text) const
{
    return std::ranges::find(texts, text) != texts.end();
}

// With repeated captions the first one drawn wins.
std::optional<UiRect> PilotServicesDrawn::control(std::string_view caption) const
{
    for (auto const& [name, rect] : controls)
        if (name == caption)
            return rect;
    return std::nullopt;
}

// Compares values, so editing back to the stored colour by hand counts as saved.
bool pilot_services_unsaved(const PilotServicesState& state)
{
    return state.edited_rgb != state.stored_rgb;
}

void sync_pilot_services(PilotServicesState& state, const net::WorldVisit& visit, const SuitRgb& server_rgb)
{
    // An empty optional differs from any visit, so a closed state takes this branch too.
    if (state.visit != visit) {
        state.visit = visit;
        state.stored_rgb = server_rgb;
        state.edited_rgb = server_rgb;
        state.synchronizing = false;
        state.refusal.reset();
    } else if (!state.synchronizing && state.stored_rgb != server_rgb) {
        // Reached only when the server's colour differs from the stored one; an unchanged colour
        // leaves the pilot's edit alone from frame to frame.
        state.stored_rgb = server_rgb;
        state.edited_rgb = server_rgb;
    }
}

void close_pilot_services(PilotServicesState& state)
{
    // Makes the next sync reload both colours, and makes answers that arrive while closed fail the
    // visit check.
    state.visit.reset();
    state.synchronizing = false;
    state.refusal.reset();
}

void apply_appearance_updated(PilotServicesState& state, const net::WorldVisit& visit, const SuitRgb& suit_rgb)
{
    if (state.visit != visit)
        return;
    // The confirmed colour replaces edited_rgb as well, including edits made while waiting.
    state.stored_rgb = suit_rgb;
    state.edited_rgb = suit_rgb;
    state.synchronizing = false;
    state.refusal.reset();
}

// Leaves edited_rgb as it is, so the pilot can apply the same colour again or revert it.
void apply_appearance_refused(PilotServicesState& state, const net::WorldVisit& visit, std::string reason)
{
    if (state.visit != visit)
        return;
    state.synchronizing = false;
    state.refusal = std::move(reason);
}

// The caller must send the result: the flag set here blocks both buttons until an answer, a close
// or another visit clears it. stored_rgb waits for the confirmation.
net::CharacterClientReliable apply_suit_colour(PilotServicesState& state, const net::WorldVisit& visit)
{
    state.synchronizing = true;
    state.refusal.reset();
    return net::character_client_reliable::UpdateAppearance { visit, state.edited_rgb };
}

void revert_suit_colour(PilotServicesState& state)
{
    state.edited_rgb = state.stored_rgb;
    state.refusal.reset();
}

std::string suit_hex_text(const SuitRgb& rgb)
{
    // Pads to two digits, so { 7, 0, 255 } gives "#0700FF".
    return fmt::format("#{:02X}{:02X}{:02X}", rgb[0], rgb[1], rgb[2]);
}

uint8_t clamp_suit_channel(int value)
{
    // Clamps before narrowing; a bare cast would turn 300 into 44.
    return uint8_t(std::clamp(value, 0, 255));
}

std::string_view pilot_services_status(const PilotServicesState& state)
{
    // Tested first because the edited colour still differs from the stored one while an update is
    // out, which would read as unsaved.
    if (state.synchronizing)
        return "SYNCHRONIZING";
    if (pilot_services_unsaved(state))
        return "UNSAVED";
    return "SYNCHRONIZED";
}

std::optional<net::CharacterClientReliable> show_pilot_services(ImGuiContext* ui, const net::WorldVisit& visit,
    const SuitRgb& server_rgb, PilotServicesState& state, PilotServicesDrawn* drawn)
{
    // Runs before the font check, so the state opens on this visit even when only the placeholder
    // is drawn.
    sync_pilot_services(state, visit, server_rgb);
    ImGui::SetCurrentContext(ui);
    if (!ensure_ui_fonts()) {
        show_placeholder_window();
        return std::nullopt;
    }
    // Empties the previous frame's record, since the helpers only append.
    if (drawn)
        *drawn = {};
    current_drawn = drawn;
    std::optional<net::CharacterClientReliable> request;
    ImGuiIO const& io = ImGui::GetIO();
    // The pivot of 0.5 centres the window when it appears; after that the pilot may move it.
    ImGui::SetNextWindowPos({ io.DisplaySize.x / 2, io.DisplaySize.y / 2 }, ImGuiCond_Appearing, { 0.5f, 0.5f });
    ImGui::SetNextWindowSizeConstraints({ 96, 32 }, { 480 + 32, 100000 });
    push_window_look();
    // Font and text colour surround Begin alone, which draws the title bar, and are popped before
    // the contents.
    ImGui::PushFont(ui_font(display_family, 15));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(pp::text_bright));
    bool const open = ImGui::Begin("PILOT SERVICES###pilot_services_window", nullptr,
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings
            | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (open) {
        if (drawn) {
            ImVec2 const at = ImGui::GetWindowPos();
            ImVec2 const size = ImGui::GetWindowSize();
            drawn->window = UiRect { at.x, at.y, at.x + size.x, at.y + size.y };
        }
        request = show_identity_workshop(state, visit);
    }
    ImGui::End();
    pop_window_look();
    // The record belongs to the caller and may be gone by the next frame, so the pointer must not
    // outlast this one.
    current_drawn = nullptr;
    return request;
}

} // namespace tervanix::client::pilot
