/*
 * Wraps the shared panel widgets and ImGui controls in the fonts, sizes and colours of the station
 * screens. The functions keep no state: text and access choices belong to the caller and are
 * changed in place through references. The text field and the radio row also report each item to
 * the UI item log right after drawing it.
 */
#include "client/player_station/station_screen_widgets.h"

#include "client/player_station/player_station_session.h"
#include "client/ui/panel_frame.h"
#include "client/ui/panel_palette.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/ui_item_log.h"
#include "client/ui/ui_style.h"
#include "common/utf8.h"

#include <array>

namespace tervanix::client {

namespace pp = panel_palette;

namespace {

constexpr float body_size = 13;
constexpr float screen_heading_size = 16;

// Keeps whole characters only.
std::string clip_characters(std::string_view text, size_t max_chars)
{
    size_t count = 0;
    size_t end = 0;
    while (end < text.size() && count < max_chars) {
        // Steps by the length the lead byte announces, and by at least 1 so the loop always
        // advances. For "aéb" and a limit of 2, end goes 0, 1, 3 and three bytes are kept. A
        // sequence cut off at the end of the text can push end past its size, hence the min below.
        end += std::max<size_t>(1, utf8_sequence_length(uint8_t(text[end])));
        ++count;
    }
    return std::string(text.substr(0, std::min(end, text.size())));
}

} // namespace

ScopedUiStyle station_window_style()
{
    return ScopedUiStyle(panel_ui_style(current_ui_style()));
}

void station_text(std::string_view text)
{
    panel_text(body_family, body_size, pp::text_body, text);
}

void station_heading(std::string_view text)
{
    panel_text(body_strong_family, screen_heading_size, pp::text_bright, text);
}

void station_coloured_text(ImU32 colour, std::string_view text)
{
    panel_text_wrapped(body_family, body_size, colour, text);
}

void station_status_line(const std::optional<std::string>& text)
{
    if (text)
        station_coloured_text(station_error_colour, station_display_text(*text));
}

bool station_button(bool enabled, std::string_view text, std::string_view hover)
{
    UiResponse const response = show_panel_button(enabled, { text, { 0, 0 }, PanelButtonVariant::Secondary });
    // The hover text is offered for a disabled button as well, so it can explain why the button is
    // off.
    if (!hover.empty())
        show_hover_text(response, hover);
    return response.clicked && enabled;
}

void station_text_field(const char* id, const char* hint, std::string& text, size_t max_chars, float width)
{
    std::array<char, 1024> buffer {};
    std::string const shown = clip_characters(text, max_chars);
    // At most 1023 bytes are copied into the zeroed buffer, which leaves a terminator for ImGui.
    std::copy_n(shown.begin(), std::min(shown.size(), buffer.size() - 1), buffer.begin());
    if (width > 0)
        ImGui::SetNextItemWidth(width);
    // The caller's text changes only on an edit, so an overlong value survives merely being shown.
    // ImGui limits bytes, not characters, so the result is clipped again.
    if (ImGui::InputTextWithHint(id, hint, buffer.data(), buffer.size()))
        text = clip_characters(buffer.data(), max_chars);
    note_ui_item(id, last_item_response(false));
}

bool station_access_radios(net::StationAccess& access)
{
    constexpr std::array<std::pair<const char*, net::StationAccess>, 3> choices { {
        { "Owner", net::StationAccess::OwnerOnly },
        { "Allowlist", net::StationAccess::Allowlist },
        { "Public", net::StationAccess::Public },
    } };
    bool changed = false;
    for (size_t i = 0; i < choices.size(); ++i) {
        if (i > 0)
            ImGui::SameLine();
        bool const clicked = ImGui::RadioButton(choices[i].first, access == choices[i].second);
        note_ui_item(choices[i].first, last_item_response(clicked));
        // Clicking the choice already set reports no change. A new choice takes effect at once, so
        // the buttons after it are drawn against the new value.
        if (clicked && access != choices[i].second) {
            access = choices[i].second;
            changed = true;
        }
    }
    return changed;
}

void station_spinner(std::string_view text)
{
    show_spinner(14, pp::accent);
    if (!text.empty()) {
        ImGui::SameLine();
        station_text(text);
    }
}

} // namespace tervanix::client
