#pragma once
// The two bodies of the chat HUD: the chat panel's frame in the bottom-left
// corner (its size, fill and stroke follow the screen and the composer; the
// chat window's own body is drawn inside it by its owner) and the red strip of
// a critical server notice at the top centre. The chat HUD works out the
// per-frame inputs with the pure functions below and opens the two areas.
//
//     ChatHudFrameInputs const inputs = chat_hud_frame_inputs(screen, composing, unavailable);
//     if (begin_ui_area(chat_hud_area_id, { 0, 1 }, { 12, -12 }))
//         show_chat_hud_frame(inputs, [&](float height) { show_chat_window(chat, height, results); });
//     end_ui_area();

#include "client/ui/panel_frame.h"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tervanix::client {

inline constexpr std::string_view chat_hud_area_id = "chat_hud";
inline constexpr std::string_view critical_notice_area_id = "critical_server_notice";
// Where the chat HUD opens its areas: anchor and offset, points.
inline const ImVec2 chat_hud_anchor { 0, 1 }, chat_hud_offset { 12, -12 };
inline const ImVec2 critical_notice_anchor { 0.5f, 0 }, critical_notice_offset { 0, 12 };

// The panel's width: the screen width less 24, within 1 ... 440 points.
float chat_hud_width(float screen_width);
// The chat window body's height: 0.28 of the screen height, within 110 ... 220.
float chat_hud_height(float screen_height);

struct ChatHudFrameInputs {
    float width = 1;
    float height = 110;
    ImU32 fill = 0;
    ImU32 stroke = 0;
    bool unavailable = false; // the chat cannot be used: nothing in the panel reacts
};
ChatHudFrameInputs chat_hud_frame_inputs(ImVec2 screen, bool composing, bool unavailable);

// " · {}s" with the whole seconds left until `deadline_ms`, rounded up and
// never below 0, for a timed notice while the server time is known; empty
// for a notice without a deadline or while no server clock is held.
std::string critical_countdown_suffix(std::optional<uint64_t> deadline_ms, std::optional<uint64_t> server_now_ms);

// The chat panel: a frame of the given width, fill and stroke holding the
// chat window body (called with the height to hand on), then a 2-point accent
// line on its top edge, 64 points long or the frame's width.
void show_chat_hud_frame(const ChatHudFrameInputs& inputs, const std::function<void(float height)>& chat_window_body);

// The critical notice strip: a dark red frame holding one row
// (show_critical_notice_line) in the compact HUD style, then a 3-point danger
// bar on its left edge.
void show_critical_notice_frame(std::string_view message, std::string_view suffix);
// "CRITICAL" in display 10.5 in danger, then the message and the suffix in
// body-strong 12 in text_bright.
void show_critical_notice_line(std::string_view message, std::string_view suffix);

} // namespace tervanix::client
