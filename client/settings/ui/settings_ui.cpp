/*
 * Draws the client's settings window with Dear ImGui, one call of show_settings_window per frame,
 * and reports what the player did. Edits go straight into the ClientSettings passed in; the result
 * tells the caller that something changed and which action, such as closing or starting a key
 * capture, it has to carry out. Pages are built from shared row widgets that take a Canvas, which
 * also logs drawn texts and control rectangles when a record was asked for. The helpers without
 * drawing calls hold the sizing, formatting, device and defaults rules. Fonts must be installed
 * before a frame can draw.
 */
#include "client/settings/ui/settings_ui.h"

#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tervanix::client {

namespace {

namespace pp = panel_palette;

// Sizes are in ImGui points. The slider is narrower than the control cell so that its percentage
// fits beside it: 244 plus a gap of 12 leaves 74 of the 330 for the text.
constexpr float label_column_width = 172;
constexpr float control_cell_width = 330;
constexpr float settings_row_height = 32;
constexpr float slider_width = 244;

// The record of what a frame drew, when the caller asked for one.
struct Canvas {
    // Not owned, and null when the caller wants no record; the note methods then do nothing, so
    // widgets call them without a test.
    SettingsWindowDrawn* drawn = nullptr;

    void text(std::string_view family, float size, ImU32 colour, std::string_view value) const
    {
        panel_text(family, size, colour, value);
        note_text(value);
    }
    void note_text(std::string_view value) const
    {
        if (drawn)
            drawn->texts.emplace_back(value);
    }
    // Stores the rectangle of the item submitted last, so it has to follow its control before
    // another item is added. Drawing through the draw list in between does no harm, since that
    // adds no item.
    void note_control(std::string_view label) const
    {
        if (drawn)
            drawn->controls.emplace_back(std::string(label), last_item_rect());
    }
};

void space(float height)
{
    ImGui::Dummy({ 0, height });
}

// Joins a page's result to the window's. A page without an action leaves an earlier one in place,
// such as Close from the back row; a page with an action replaces it.
void merge(SettingsWindowResult& into, SettingsWindowResult page)
{
    into.changed = into.changed || page.changed;
    if (page.action != SettingsAction::None)
        into.action = page.action;
}

// Fonts first: the window draws from the frame after the families exist.
bool fonts_ready()
{
    // One family stands for the whole set. When it is missing, the fonts are installed and false
    // is returned, so the caller draws nothing in this frame and tries again in the next.
    if (has_font_family(display_family))
        return true;
    install_ui_fonts();
    return false;
}

// Opens the look shared by both pages. pop_settings_style closes it by number, so a push added or
// removed here needs the matching count changed there.
void push_settings_style()
{
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, { 8, 8 });
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, { 12, 8 });
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabRounding, 3.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, 14.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, pp::text_body);
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, pp::text_muted);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, pp::surface);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, pp::surface);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, pp::surface);
    ImGui::PushStyleColor(ImGuiCol_Border, pp::line);
    ImGui::PushStyleColor(ImGuiCol_SliderGrab, pp::accent);
    ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, pp::accent_pressed);
    ImGui::PushStyleColor(ImGuiCol_CheckMark, pp::accent);
    ImGui::PushStyleColor(ImGuiCol_Button, pp::surface);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, pp::accent_tint);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, pp::accent_tint);
    ImGui::PushStyleColor(ImGuiCol_Header, pp::accent_tint);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, pp::accent_tint);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, pp::accent_tint);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, IM_COL32(11, 13, 17, 245));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, pp::line);
}

void pop_settings_style()
{
    // 19 colours and 6 style variables, the exact number pushed above. Popping fewer would leak
    // this look into other windows; popping more would take entries that belong to the caller.
    ImGui::PopStyleColor(19);
    ImGui::PopStyleVar(6);
}

// ---- shared row widgets ----

void show_section_heading(const Canvas& canvas, std::string_view title, std::string_view subtitle)
{
    space(8);
    canvas.text(display_family, 18, pp::text_bright, title);
    canvas.text(body_family, 12, pp::text_muted, subtitle);
}

void show_card_header(const Canvas& canvas, std::string_view title, std::string_view subtitle)
{
    // The position is read before the Dummy, which reserves room for the accent bar and moves the
    // cursor on. SameLine then puts the title beside the bar.
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({ 2, 13 });
    ImGui::GetWindowDrawList()->AddRectFilled(at, { at.x + 2, at.y + 13 }, pp::accent);
    ImGui::SameLine();
    canvas.text(display_family, 11, pp::text_bright, title);
    ImGui::SameLine();
    canvas.text(mono_family, 9, pp::text_muted, subtitle);
    space(8);
    panel_separator();
    space(8);
}

// Opens the two-column table of a card: fixed labels on the left, controls in the remaining width.
// The caller must call ImGui::EndTable after true and must not after false.
bool begin_card_grid(std::string_view id)
{
    // ImGui needs a terminated string, which a string_view does not promise, hence the copy.
    std::string const name(id);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, { 10, 4 });
    bool const open = ImGui::BeginTable(name.c_str(), 2, ImGuiTableFlags_None);
    // Popped before the test of `open`, so the style stack is balanced on both ways out.
    ImGui::PopStyleVar();
    if (!open)
        return false;
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, label_column_width);
    ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch);
    return true;
}

// Starts a new table row, fills its left cell and leaves the cursor in the right one, where the
// caller draws the control next. The row height is a minimum, so taller content makes the row
// grow.
void show_settings_label_cell(const Canvas& canvas, std::string_view label, std::string_view caption)
{
    ImGui::TableNextRow(ImGuiTableRowFlags_None, settings_row_height);
    ImGui::TableSetColumnIndex(0);
    // Without vertical spacing the caption sits directly under its label, which keeps the two
    // lines together in a 32-point row.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, { 8, 0 });
    canvas.text(body_medium_family, 12, pp::text_body, label);
    canvas.text(mono_family, 8.5f, pp::text_muted, caption);
    ImGui::PopStyleVar();
    ImGui::TableSetColumnIndex(1);
}

// Shows a binding as a button, or a listening box with CANCEL while a capture runs. It does not
// touch the binding: a click merely puts `start` or `cancel` into the result, and the caller shows
// the progress through `listening` in a later frame.
void show_binding_cell(const Canvas& canvas, std::string_view row_label, const InputBinding& binding,
    bool listening, SettingsAction start, SettingsAction cancel, SettingsWindowResult& result)
{
    std::string const id(row_label);
    // The row label scopes the fixed "##binding" id, so that several binding rows in one window
    // stay distinct to ImGui.
    ImGui::PushID(id.c_str());
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (!listening) {
        std::string const text = binding_display_label(binding);
        bool const clicked = ImGui::InvisibleButton("##binding", { 186, 32 });
        canvas.note_control(row_label);
        bool const hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
        ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        draw->AddRectFilled(min, max, hot ? pp::accent_tint : pp::surface, 3.0f);
        draw->AddRect(min, max, hot ? pp::accent : pp::line, 3.0f, 0, 1.0f);
        ImFont* font = ui_font(mono_medium_family, 10);
        // An invisible button has no text of its own, so the label is measured without a wrap
        // limit and centred by hand: half of (min + max - text size) is the text's top left
        // corner.
        ImVec2 const size = font->CalcTextSizeA(10, FLT_MAX, 0, text.c_str());
        draw->AddText(font, 10, { (min.x + max.x - size.x) * 0.5f, (min.y + max.y - size.y) * 0.5f },
            pp::text_bright, text.c_str());
        canvas.note_text(text);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Select a new binding");
        if (clicked)
            result.action = start;
    } else {
        // The box is a plain Dummy and takes no clicks; during a capture the button beside it is
        // the row's one control.
        ImVec2 const at = ImGui::GetCursorScreenPos();
        ImGui::Dummy({ 154 + 24, 30 });
        draw->AddRectFilled(at, { at.x + 178, at.y + 30 }, pp::accent_tint, 3.0f);
        draw->AddRect(at, { at.x + 178, at.y + 30 }, pp::accent, 3.0f, 0, 1.0f);
        ImFont* font = ui_font(mono_medium_family, 9.5f);
        char const* listening_text = "LISTENING FOR INPUT";
        ImVec2 const size = font->CalcTextSizeA(9.5f, FLT_MAX, 0, listening_text);
        draw->AddText(font, 9.5f, { at.x + 12, at.y + (30 - size.y) * 0.5f }, pp::accent, listening_text);
        canvas.note_text(listening_text);
        ImGui::SameLine();
        if (show_wide_button({ "CANCEL", 30, WideButtonVariant::Ghost }, 76).clicked)
            result.action = cancel;
        canvas.note_control(id + " CANCEL");
    }
    ImGui::PopID();
}

bool show_restore_defaults_button(const Canvas& canvas, std::string_view label)
{
    bool const clicked = show_wide_button({ label, 30, WideButtonVariant::Secondary }, 220).clicked;
    canvas.note_control(label);
    return clicked;
}

// Edits a fraction as a percentage. With limits 0 and 2 the slider runs from 0 to 200, a value of
// 1 stands at 100, and dragging to 150 stores 1.5. Returns true when the player moved the slider
// in this frame.
bool show_percent_slider_row(const Canvas& canvas, std::string_view label, std::string_view caption, float& value,
    float minimum, float maximum)
{
    show_settings_label_cell(canvas, label, caption);
    float const low = 100 * minimum, high = 100 * maximum;
    // Infinities are clamped to a limit, but NaN passes through clamp unchanged, so the test that
    // follows is what turns it into the lowest percentage.
    float percent = std::clamp(100 * value, low, high);
    if (!std::isfinite(percent))
        percent = low;
    std::string const id = "##" + std::string(label);
    ImGui::SetNextItemWidth(slider_width);
    // The empty format hides ImGui's own number, as the text is drawn to the right instead.
    // AlwaysClamp also holds values typed with Ctrl+click within the limits.
    bool const moved = ImGui::SliderFloat(id.c_str(), &percent, low, high, "", ImGuiSliderFlags_AlwaysClamp);
    canvas.note_control(label);
    // The rail is filled in the accent colour from its start to the handle.
    ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    // Equal limits would divide by zero, so they give an empty rail. For 100 on a scale of 0 to
    // 200 the fraction is 0.5, which fills 121 of the 242 points inside the slider's edges.
    float const fraction = high > low ? (percent - low) / (high - low) : 0;
    ImGui::GetWindowDrawList()->AddRectFilled({ min.x + 1, max.y - 4 },
        { min.x + 1 + (max.x - min.x - 2) * fraction, max.y - 1 }, pp::accent, 1.5f);
    ImGui::SameLine(0, 12);
    std::string const shown = percent_text(percent);
    canvas.text(mono_medium_family, 11, pp::text_body, shown);
    // `value` is written only after a real move. A stored value outside the limits is shown
    // clamped but stays as it is, so merely opening the page does not count as a change.
    if (!moved)
        return false;
    value = percent / 100;
    return true;
}

bool show_device_row(const Canvas& canvas, std::string_view label, std::string_view caption, std::string_view combo_id,
    std::span<const AudioDeviceEntry> devices, std::optional<std::string>& stored)
{
    show_settings_label_cell(canvas, label, caption);
    // Kept for the comparison at the end: picking the entry that is already stored returns false
    // and so causes no needless change report.
    std::optional<std::string> const before = stored;
    std::string const preview = device_selection_text(stored, devices);
    std::string const id = "##" + std::string(combo_id);
    ImGui::SetNextItemWidth(control_cell_width);
    bool const open = ImGui::BeginCombo(id.c_str(), preview.c_str());
    canvas.note_control(label);
    canvas.note_text(preview);
    if (open) {
        // An empty `stored` means the system default, so choosing this entry clears the key
        // instead of storing a name.
        if (ImGui::Selectable("System default", !stored))
            stored.reset();
        for (AudioDeviceEntry const& entry : offered_devices(devices)) {
            // Keys are stored in normalized form, so the entry's key is normalized before it is
            // compared or stored. offered_devices has already dropped entries whose key normalizes
            // to none; such a choice would read as the system default.
            std::optional<std::string> choice = entry.key;
            normalize_device_name(choice);
            // The key serves as the id because two devices may carry the same label, which would
            // otherwise give two selectables one id.
            ImGui::PushID(entry.key.c_str());
            if (ImGui::Selectable(entry.label.c_str(), stored == choice))
                stored = choice;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return stored != before;
}

void show_input_level_meter(const Canvas& canvas, std::optional<float> level)
{
    InputLevelLook const look = input_level_look(level);
    ImVec2 const at = ImGui::GetCursorScreenPos();
    // The bar is centred in the 32-point row: 11 above, 10 for the bar, 11 below.
    ImGui::SetCursorScreenPos({ at.x, at.y + 11 });
    ImGui::Dummy({ 268, 10 });
    canvas.note_control("Input level");
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    draw->AddRectFilled(min, max, pp::ink, 3.0f);
    draw->AddRect(min, max, pp::line, 3.0f, 0, 1.0f);
    if (look.fraction > 0) {
        // The look gives its colour as 0xRRGGBB, while ImGui packs channels in an order of its
        // own, so they are taken apart and rebuilt: 0x54B9EA becomes red 0x54, green 0xB9, blue
        // 0xEA.
        ImU32 const fill = IM_COL32((look.colour >> 16) & 0xff, (look.colour >> 8) & 0xff, look.colour & 0xff, 255);
        draw->AddRectFilled(min, { min.x + (max.x - min.x) * look.fraction, max.y }, fill, 3.0f);
    }
    std::string const shown = percent_text(100 * look.fraction);
    if (ImGui::IsItemHovered()) {
        char hover[40];
        std::snprintf(hover, sizeof hover, "Input level: %.0f%%", double(100 * look.fraction));
        // Passed through "%s" because the text holds a percent sign, which would be read as a
        // conversion if it were the format itself.
        ImGui::SetTooltip("%s", hover);
    }
    ImGui::SameLine(0, 12);
    // SameLine supplies the x position after the bar; y is then taken from the row's top, since
    // the text is taller than the bar and has to start higher.
    ImGui::SetCursorScreenPos({ ImGui::GetCursorScreenPos().x, at.y + 8 });
    canvas.text(mono_medium_family, 10, pp::text_body, shown);
}

// ---- the pages ----

// The page scrolls within `height` points.
SettingsWindowResult show_audio_page(const Canvas& canvas, ClientAudioSettings& audio, const SettingsWindowInputs& inputs,
    float height)
{
    SettingsWindowResult result;
    if (!fonts_ready())
        return result;
    // ImGui reads a child height of 0 as "the rest of the window" and a negative one as a distance
    // from the bottom, so the height is held at 1 or more. EndChild is due whatever BeginChild
    // returns, which is why its result is not tested.
    ImGui::BeginChild("settings_audio_page", { 0, std::max(1.0f, height) }, false,
        ImGuiWindowFlags_AlwaysVerticalScrollbar);
    show_section_heading(canvas, "AUDIO SYSTEMS", "Output mix and crew communications.");
    space(16);

    show_card_header(canvas, "OUTPUT", "Local playback");
    if (begin_card_grid("settings_audio_output")) {
        // The `|=` form calls every row even after an earlier one reported a change. With `||` the
        // remaining rows would be skipped and vanish for that frame.
        result.changed |= show_percent_slider_row(canvas, "Master volume", "All client audio", audio.master_volume, 0, 1);
        result.changed |= show_percent_slider_row(canvas, "Game volume", "World and interface", audio.game_volume, 0, 1);
        result.changed |= show_percent_slider_row(canvas, "Music volume", "Output level", audio.music_volume, 0, 1);
        result.changed
            |= show_percent_slider_row(canvas, "Party voice", "Incoming crew comms", audio.party_voice_volume, 0, 1);
        result.changed |= show_device_row(canvas, "Output device", "Playback destination", "settings_output_device",
            inputs.output_devices, audio.output_device);
        ImGui::EndTable();
    }

    space(20);
    show_card_header(canvas, "PARTY VOICE", "Crew communication link");
    ImGui::PushFont(ui_font(body_family, 13));
    result.changed |= ImGui::Checkbox("Enable party voice chat", &audio.voice_enabled);
    ImGui::PopFont();
    canvas.note_control("Enable party voice chat");
    canvas.note_text("Enable party voice chat");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Enable voice capture and party playback");
    space(12);
    // The checkbox stands outside the disabled block so that voice can be switched on again. Its
    // new value is read here, so the rows grey out in the same frame as the click; they are still
    // drawn and recorded.
    ImGui::BeginDisabled(!audio.voice_enabled);
    if (begin_card_grid("settings_party_voice")) {
        result.changed |= show_device_row(canvas, "Input device", "Capture source", "settings_input_device",
            inputs.input_devices, audio.input_device);
        result.changed
            |= show_percent_slider_row(canvas, "Microphone gain", "Capture amplification", audio.microphone_gain, 0, 2);
        show_settings_label_cell(canvas, "Input level", "Post-gain signal");
        show_input_level_meter(canvas, inputs.input_level);
        show_settings_label_cell(canvas, "Push to talk", "Transmission binding");
        show_binding_cell(canvas, "Push to talk", audio.push_to_talk, inputs.capturing_push_to_talk,
            SettingsAction::CapturePushToTalk, SettingsAction::CancelPushToTalkCapture, result);
        ImGui::EndTable();
    }
    // Stands outside the table's `if`, because BeginDisabled was called whether or not the table
    // opened.
    ImGui::EndDisabled();

    space(20);
    // Restoring comes after the rows were drawn, so the restored values appear on screen in the
    // next frame.
    if (show_restore_defaults_button(canvas, "RESTORE AUDIO DEFAULTS"))
        result.changed |= restore_audio_defaults(audio);
    ImGui::EndChild();
    return result;
}

// Draws the interface binding and camera cards. It takes the whole ClientSettings, since its
// fields lie beside the audio part, and its restore button leaves the audio part alone.
SettingsWindowResult show_controls_page(const Canvas& canvas, ClientSettings& settings,
    const SettingsWindowInputs& inputs)
{
    SettingsWindowResult result;
    if (!fonts_ready())
        return result;
    // No scroll area and no clipping: the page is drawn whole even where it
    // runs below the page region.
    ImGui::PushID("settings_controls_page");
    ImGui::BeginGroup();
    show_section_heading(canvas, "CONTROL BINDINGS", "Configure local interface shortcuts.");
    space(16);
    show_card_header(canvas, "INTERFACE", "Keyboard and mouse");
    if (begin_card_grid("settings_controls")) {
        show_settings_label_cell(canvas, "Contract Log", "Open active contracts");
        show_binding_cell(canvas, "Contract Log", settings.contract_log, inputs.capturing_contract_log,
            SettingsAction::CaptureContractLog, SettingsAction::CancelContractLogCapture, result);
        ImGui::EndTable();
    }
    space(16);
    show_card_header(canvas, "CAMERA", "Flight view");
    if (begin_card_grid("settings_camera")) {
        show_settings_label_cell(canvas, "Planet tilt", "Ease the camera lower over planets");
        // The "##" prefix hides the checkbox's own text, as the label already stands in the left
        // cell.
        result.changed |= ImGui::Checkbox("##planet_tilt", &settings.planet_tilt);
        canvas.note_control("Planet tilt");
        ImGui::EndTable();
    }
    space(20);
    if (show_restore_defaults_button(canvas, "RESTORE CONTROL DEFAULTS"))
        result.changed |= restore_control_defaults(settings);
    ImGui::EndGroup();
    ImGui::PopID();
    return result;
}

// ---- the shell ----

bool show_back_row(const Canvas& canvas)
{
    ImVec2 const row = ImGui::GetCursorScreenPos();
    float const width = ImGui::GetContentRegionAvail().x;
    // One point down centres the 28-point button in the 30-point row.
    ImGui::SetCursorScreenPos({ row.x, row.y + 1 });
    bool const clicked = ImGui::InvisibleButton("##back", { 118, 28 });
    canvas.note_control("<  BACK");
    bool const hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Back to Session");
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    draw->AddRectFilled(min, max, hot ? pp::accent_tint : pp::surface, 3.0f);
    draw->AddRect(min, max, hot ? pp::accent : pp::line, 3.0f, 0, 1.0f);
    ImFont* mono = ui_font(mono_medium_family, 9.5f);
    char const* back = "<  BACK";
    ImVec2 const back_size = mono->CalcTextSizeA(9.5f, FLT_MAX, 0, back);
    draw->AddText(mono, 9.5f, { (min.x + max.x - back_size.x) * 0.5f, (min.y + max.y - back_size.y) * 0.5f },
        hot ? pp::text_bright : pp::text_body, back);
    canvas.note_text(back);

    ImFont* small = ui_font(mono_medium_family, 9);
    char const* profile = "LOCAL PROFILE";
    ImVec2 const profile_size = small->CalcTextSizeA(9, FLT_MAX, 0, profile);
    // The right side is laid out backwards from the row's edge: the text ends there, and the dot
    // sits 8 points before the text's start at half the row height.
    float const right = row.x + width;
    draw->AddText(small, 9, { right - profile_size.x, row.y + (30 - profile_size.y) * 0.5f }, pp::text_muted, profile);
    draw->AddCircleFilled({ right - profile_size.x - 8, row.y + 15 }, 2.5f, pp::accent);
    canvas.note_text(profile);
    // The cursor is put under the row by hand, because the last item ended a point higher. The
    // empty item then makes the enclosing group take in the new position and the full width.
    ImGui::SetCursorScreenPos({ row.x, row.y + 30 });
    ImGui::Dummy({ width, 0 });
    panel_separator();
    return clicked;
}

// Draws one tab and writes `value` into `tab` when it is clicked. The look is decided before the
// click is read, so the underline moves one frame later.
void show_settings_tab(const Canvas& canvas, SettingsTab& tab, SettingsTab value, std::string_view label)
{
    // Audio counts as selected for every value other than Controls, the same rule by which
    // show_settings_window picks the page, so an unexpected value still marks one tab.
    bool const selected = tab == value || (value == SettingsTab::Audio && tab != SettingsTab::Controls);
    std::string const text(label);
    ImGui::PushID(text.c_str());
    if (ImGui::InvisibleButton("##tab", { 112, 30 }))
        tab = value;
    ImGui::PopID();
    canvas.note_control(label);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImFont* font = ui_font(display_family, 11);
    ImVec2 const size = font->CalcTextSizeA(11, FLT_MAX, 0, text.c_str());
    draw->AddText(font, 11, { (min.x + max.x - size.x) * 0.5f, (min.y + max.y - size.y) * 0.5f },
        selected ? pp::text_bright : pp::text_muted, text.c_str());
    canvas.note_text(text);
    if (selected)
        draw->AddLine({ min.x, max.y - 1 }, { max.x, max.y - 1 }, pp::accent, 2.0f);
    else if (ImGui::IsItemHovered())
        draw->AddRect(min, max, pp::accent, 3.0f, 0, 1.0f);
}

void show_settings_tab_bar(const Canvas& canvas, SettingsTab& tab)
{
    // The background is drawn first, so the tabs lie on top of it. Its 46 points are 8 above, 30
    // for a tab and 8 below.
    ImVec2 const at = ImGui::GetCursorScreenPos();
    float const width = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilled(at, { at.x + width, at.y + 46 }, IM_COL32(7, 8, 11, 225));
    ImGui::SetCursorScreenPos({ at.x + 18, at.y + 8 });
    // Both tabs judge "selected" by the value at the start of the bar.
    SettingsTab const shown = tab;
    SettingsTab next = tab;
    // `held` is a scratch copy handed to one tab at a time. It is reset to `shown` before the
    // second tab, which would otherwise see a click on the first and draw itself by the new value.
    SettingsTab held = shown;
    show_settings_tab(canvas, held, SettingsTab::Audio, "AUDIO");
    if (held != shown)
        next = held;
    ImGui::SameLine(0, 8);
    held = shown;
    show_settings_tab(canvas, held, SettingsTab::Controls, "CONTROLS");
    if (held != shown)
        next = held;
    tab = next;
    ImGui::SetCursorScreenPos({ at.x, at.y + 46 });
    ImGui::Dummy({ width, 0 });
    panel_separator();
}

} // namespace

// ---- pure parts ----

SettingsWindowSize settings_window_size(float screen_width, float screen_height)
{
    return { std::min(760.0f, std::max(420.0f, screen_width - 32)), std::min(548.0f, std::max(320.0f, screen_height - 48)) };
}

// Takes 116 points off the content height but does not go below 260: 548 gives 432, and a height
// of 376 or less gives 260.
float settings_page_region_height(float content_height)
{
    return std::max(260.0f, content_height - 116);
}

// Rounds to a whole percentage padded to three places, so "  7%" and "100%" have the same length
// and the text keeps its place in a monospaced font. NaN and infinities print as "  0%".
std::string percent_text(float percent)
{
    char text[32];
    std::snprintf(text, sizeof text, "%3.0f%%", std::isfinite(percent) ? double(percent) : 0.0);
    return text;
}

std::string device_selection_text(const std::optional<std::string>& stored, std::span<const AudioDeviceEntry> devices)
{
    if (!stored)
        return "System default";
    for (AudioDeviceEntry const& entry : devices)
        if (entry.key == *stored)
            return entry.label;
    // A stored device that is not in the list, for example one that is unplugged, is shown by its
    // key, so the player's choice stays visible and is not replaced.
    return *stored;
}

// Keeps the entries whose key survives normalization, in their given order. The entry is copied
// with its original key, so a caller that stores the key has to normalize it again, as
// show_device_row does.
std::vector<AudioDeviceEntry> offered_devices(std::span<const AudioDeviceEntry> devices)
{
    std::vector<AudioDeviceEntry> offered;
    for (AudioDeviceEntry const& entry : devices) {
        std::optional<std::string> key = entry.key;
        normalize_device_name(key);
        if (key)
            offered.push_back(entry);
    }
    return offered;
}

// Returns false when the record already equals the defaults, so pressing the button twice reports
// one change.
bool restore_audio_defaults(ClientAudioSettings& audio)
{
    ClientAudioSettings const defaults;
    if (audio == defaults)
        return false;
    audio = defaults;
    return true;
}

bool restore_control_defaults(ClientSettings& settings)
{
    ClientSettings const defaults;
    // Names the page's own fields, which keeps the rest of the settings untouched. A control
    // setting added later must appear both in this comparison and in the copies below.
    if (settings.contract_log == defaults.contract_log && settings.planet_tilt == defaults.planet_tilt)
        return false;
    settings.contract_log = defaults.contract_log;
    settings.planet_tilt = defaults.planet_tilt;
    return true;
}

// Turns a level into a bar fraction from 0 to 1 and a 0xRRGGBB colour. 0.5 keeps the first colour,
// 0.7 takes the one for 0.68 and above, and 1.4 is cut to 1 and takes the one for 0.9 and above.
InputLevelLook input_level_look(std::optional<float> level)
{
    // No level, NaN and infinity all read as silence; an infinite level therefore shows an empty
    // bar, not a full one.
    float x = level && std::isfinite(*level) ? *level : 0.0f;
    x = std::clamp(x, 0.0f, 1.0f);
    uint32_t colour = 0x54B9EA;
    // The higher threshold is tested first, since a level of 0.9 or more would pass the lower test
    // too.
    if (x >= 0.9f)
        colour = 0xFF5A48;
    else if (x >= 0.68f)
        colour = 0x7CC98F;
    return { x, colour };
}

// Finds the first control recorded under exactly this label, or null. The pointer leads into the
// record's own list, so it must not be used after the record is cleared or filled again.
const UiRect* SettingsWindowDrawn::control(std::string_view label) const
{
    for (auto const& [name, rect] : controls)
        if (name == label)
            return &rect;
    return nullptr;
}

bool SettingsWindowDrawn::has_text(std::string_view text) const
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// ---- the window ----

SettingsWindowResult show_settings_window(ImGuiContext* ui, ClientSettings& settings, SettingsTab& tab,
    const SettingsWindowInputs& inputs, SettingsWindowDrawn* drawn)
{
    // A null `ui` leaves the current ImGui context in force.
    if (ui)
        ImGui::SetCurrentContext(ui);
    // Cleared before the font test, so a frame that draws nothing leaves an empty record and not
    // the previous frame's.
    if (drawn)
        *drawn = {};
    SettingsWindowResult result;
    if (!fonts_ready())
        return result;
    Canvas const canvas { drawn };
    ImVec2 const screen = ImGui::GetIO().DisplaySize;
    SettingsWindowSize const size = settings_window_size(screen.x, screen.y);

    bool backdrop_clicked = false;
    if (begin_modal_panel("client_settings_window", size.width, size.content_height + 48, IM_COL32(4, 5, 9, 140),
            &backdrop_clicked)) {
        if (drawn) {
            // Position and size belong to the current ImGui window, so they are read while the
            // panel is open.
            ImVec2 const at = ImGui::GetWindowPos(), extent = ImGui::GetWindowSize();
            drawn->panel = UiRect { at.x, at.y, at.x + extent.x, at.y + extent.y };
        }
        show_panel_title_block("Settings", "CLIENT CONFIGURATION",
            "Audio, communication, and interface controls for this device.");
        // The title block draws without the canvas, so its text is noted by hand.
        canvas.note_text("CLIENT CONFIGURATION");
        // Pushed after the title block, which keeps the panel's own style, and popped before
        // end_modal_panel so that the stacks are level when the panel closes.
        push_settings_style();
        // The page region is a layout, not a clipping window: the audio page
        // scrolls inside its bottom, the controls page may run past it.
        // It reaches down to the panel's inner edge whatever height the title
        // block took, so the audio page is not cut off above the panel's foot.
        float const region_bottom = ImGui::GetWindowPos().y + ImGui::GetWindowContentRegionMax().y;
        ImGui::PushID("settings_region");
        ImGui::BeginGroup();
        if (show_back_row(canvas))
            result.action = SettingsAction::Close;
        // The tab bar may change `tab` before the page is chosen below, so a click shows the new
        // page in the same frame.
        show_settings_tab_bar(canvas, tab);
        space(8);
        if (tab == SettingsTab::Controls)
            merge(result, show_controls_page(canvas, settings, inputs));
        else
            merge(result, show_audio_page(canvas, settings.audio, inputs, region_bottom - ImGui::GetCursorScreenPos().y));
        ImGui::EndGroup();
        ImGui::PopID();
        pop_settings_style();
    }
    // Called whether or not begin_modal_panel returned true.
    end_modal_panel();

    // An open popup, such as a device list, keeps Escape from closing the window, while a click on
    // the backdrop closes it without this test. The key is read without repeat, so holding it
    // counts once.
    bool const popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    bool const escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    // Decided last, so closing replaces an action that a page set in the same frame; the `changed`
    // flag is kept, and edits made in this frame are still reported.
    if (backdrop_clicked || (escape && !popup_open))
        result.action = SettingsAction::Close;
    return result;
}

} // namespace tervanix::client
