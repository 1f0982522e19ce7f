#pragma once
// The small pieces the contract windows are built from, each with its look
// fixed once: the tone frame (a tinted message box), the tier badge, the
// notice panel, the card frame, the progress bar and the workspace header.
// Each draws at the cursor of the current window.
//
//     show_tone_frame(tone_red, "The contract board has refreshed");
//     begin_contract_card(); ... end_contract_card();
//     show_progress_bar(0.4f, panel_palette::info);

#include "net/quest_messages.h"

#include <imgui.h>

#include <cstdint>
#include <string_view>

namespace tervanix::client::contracts {

inline constexpr uint8_t tone_amber = 0;
inline constexpr uint8_t tone_red = 1;
inline constexpr uint8_t tone_green = 2;

// A frame tinted by the tone (alpha 18) with a 1-point outline in it and the
// text wrapped inside, body 13 in the body text colour.
void show_tone_frame(uint8_t tone, std::string_view text);

// The tier's name in upper case, mono-medium 9 in the tier's tone, in a
// frame tinted by it.
void show_tier_badge(net::QuestTier tier);
ImU32 tier_tone(net::QuestTier tier);

// A dark notice: the title in mono-medium 10 in `title_colour`, the body
// under it in body 13, dim.
void show_dark_panel_frame(std::string_view title, std::string_view body, ImU32 title_colour);

// The frame of an offer or an active contract card, over the full width.
void begin_contract_card();
void end_contract_card();

// A 3-point track over the available width, filled `fraction` (0..1) of the
// way in `colour`.
void show_progress_bar(float fraction, ImU32 colour);

// The window header: kicker and title on the left, a status on the right.
void layout_contract_workspace(std::string_view kicker, std::string_view title, std::string_view status);

// The inset well that holds a window's scroll area.
void begin_contract_well();
void end_contract_well();

} // namespace tervanix::client::contracts
