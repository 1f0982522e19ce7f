#pragma once
// The small pieces every player-station screen draws the same way: body
// text, the red status line, buttons that log themselves for headless tests,
// bounded text fields bound to a std::string, and the access radio row.
//
//     station_status_line(session.status_message);
//     if (station_button(enabled, "Rename")) ...

#include "client/ui/ui_style.h"
#include "net/player_station_records.h"

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

namespace tervanix::client {

inline constexpr ImU32 station_error_colour = IM_COL32(255, 128, 128, 255);
inline constexpr ImU32 station_warning_colour = IM_COL32(235, 185, 80, 255);
inline constexpr ImU32 station_valid_colour = IM_COL32(144, 238, 144, 255);

// The in-game panel look (colours, margins, widget visuals) for a
// player-station window, from before its Begin until after its End.
ScopedUiStyle station_window_style();

void station_text(std::string_view text);
void station_heading(std::string_view text);
void station_coloured_text(ImU32 colour, std::string_view text);
// Server text in red, through the display sanitiser; nothing when absent.
void station_status_line(const std::optional<std::string>& text);
bool station_button(bool enabled, std::string_view text, std::string_view hover = {});
// A single-line field holding at most `max_chars` characters.
void station_text_field(const char* id, const char* hint, std::string& text, size_t max_chars, float width = 0);
// "Owner", "Allowlist", "Public"; whether the choice changed.
bool station_access_radios(net::StationAccess& access);
void station_spinner(std::string_view text = {});

} // namespace tervanix::client
