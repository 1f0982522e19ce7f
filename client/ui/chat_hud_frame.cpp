/*
 * Turns the screen size and the chat's state into per-frame numbers, then draws the two framed
 * panels. The sizing and countdown functions are pure, while the show functions draw into the
 * current ImGui window. ChatHudFrameInputs carries the results to the chat panel; the notice takes
 * its texts straight from the caller. Both frames are closed before their accent is painted,
 * because the accent is placed by the rectangle that end_panel_frame returns.
 */
#include "client/ui/chat_hud_frame.h"

#include "client/ui/panel_palette.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/ui_style.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tervanix::client {

namespace {

namespace pp = panel_palette;

constexpr float chat_hud_accent_length = 64;

FrameLook chat_panel_look(const ChatHudFrameInputs& inputs)
{
    return { .fill = inputs.fill,
        .stroke = inputs.stroke,
        .stroke_width = 1,
        .corner_radius = 3,
        .margin = FrameMargin::same(8),
        .shadow = FrameShadow { 0, 6, 18, 0, 112 } };
}

constexpr FrameLook critical_notice_look {
    .fill = IM_COL32(22, 9, 9, 236),
    .stroke = pp::danger,
    .stroke_width = 1,
    .corner_radius = 3,
    .margin = { 12, 12, 8, 8 },
    .shadow = FrameShadow { 0, 4, 16, 0, 128 },
};

} // namespace

float chat_hud_width(float screen_width)
{
    // A NaN fails both comparisons in std::clamp and would come out unchanged, so it gets the
    // lower bound here.
    if (std::isnan(screen_width))
        return 1;
    // A 400-point screen gives 376; 464 or more gives 440, and 25 or less gives 1.
    return std::clamp(screen_width - 24, 1.0f, 440.0f);
}

float chat_hud_height(float screen_height)
{
    if (std::isnan(screen_height))
        return 110;
    // A height of 500 gives 140; the bounds take over below about 393 and above about 786.
    return std::clamp(screen_height * 0.28f, 110.0f, 220.0f);
}

ChatHudFrameInputs chat_hud_frame_inputs(ImVec2 screen, bool composing, bool unavailable)
{
    return { .width = chat_hud_width(screen.x),
        .height = chat_hud_height(screen.y),
        .fill = composing ? from_premultiplied(10, 12, 15, 230) : from_premultiplied(8, 10, 13, 196),
        .stroke = composing ? from_premultiplied(158, 99, 37, 158) : pp::line,
        .unavailable = unavailable };
}

std::string critical_countdown_suffix(std::optional<uint64_t> deadline_ms, std::optional<uint64_t> server_now_ms)
{
    if (!deadline_ms || !server_now_ms)
        return {};
    // Compared before subtracting, since the unsigned difference would wrap to a huge count once
    // the deadline has passed.
    uint64_t const left_ms = *deadline_ms > *server_now_ms ? *deadline_ms - *server_now_ms : 0;
    // Rounds up without adding to left_ms, which could overflow: 1500 ms gives 1 + 1 = 2, and 2000
    // ms gives 2.
    uint64_t const seconds = left_ms / 1000 + (left_ms % 1000 != 0 ? 1 : 0);
    return fmt::format(" \u00b7 {}s", seconds);
}

void show_chat_hud_frame(const ChatHudFrameInputs& inputs, const std::function<void(float height)>& chat_window_body)
{
    // An unavailable chat still shows its history, dimmed; nothing in it
    // reacts. Its fill keeps its own alpha: a disabled scope fades whatever
    // it paints, and the world behind would read through a faded fill.
    bool const disable = inputs.unavailable && !ui_disabled();
    begin_panel_frame(chat_panel_look(inputs), inputs.width);
    if (disable)
        ImGui::BeginDisabled();
    {
        // The body's style changes stay inside the frame.
        ScopedUiStyle body_scope(current_ui_style());
        // Calling an empty std::function would throw, so a missing body leaves the frame empty.
        if (chat_window_body)
            chat_window_body(inputs.height);
    }
    // The saved flag keeps this balanced with BeginDisabled; asking ui_disabled() again inside the
    // scope could give another answer.
    if (disable)
        ImGui::EndDisabled();
    UiRect const frame = end_panel_frame();
    paint_top_accent_line(frame, chat_hud_accent_length, 2, pp::accent);
}

void show_critical_notice_frame(std::string_view message, std::string_view suffix)
{
    begin_panel_frame(critical_notice_look);
    {
        // Named so that it lives until the row is drawn; an unnamed temporary would be gone before
        // it.
        auto const hud_style = apply_hud_panel_style();
        show_critical_notice_line(message, suffix);
    }
    UiRect const frame = end_panel_frame();
    paint_left_accent_bar(frame, 3, pp::danger);
}

void show_critical_notice_line(std::string_view message, std::string_view suffix)
{
    panel_text(display_family, 10.5f, pp::danger, "CRITICAL");
    ImGui::SameLine();
    // Server text goes to the toolkit as an argument, never as a format.
    std::string line;
    line.reserve(message.size() + suffix.size());
    line.append(message).append(suffix);
    panel_text(body_strong_family, 12, pp::text_bright, line);
}

} // namespace tervanix::client
