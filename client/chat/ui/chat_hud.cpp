// The chat HUD: the critical notice banner at the top centre and the chat
// panel in the lower-left corner around the chat window.
#include "client/chat/ui/chat_ui.h"

#include "client/ui/chat_hud_frame.h"
#include "client/ui/panel_frame.h"
#include "client/ui/ui_fonts.h"
#include "common/utf8.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace tervanix::client::chat {

namespace {

void show_critical_banner(const ChatState& chat, ChatClock::time_point now)
{
    const net::ChatMessage* notice = choose_critical_notice(chat.store, now);
    if (!notice)
        return;
    std::string const countdown = critical_notice_countdown(chat.store, *notice, now);
    // Declared outside the call so that a view into it stays valid until the banner is drawn.
    std::string scratch;
    std::string_view const body = display_safe_text(notice->body, scratch);
    if (begin_ui_area(critical_notice_area_id, critical_notice_anchor, critical_notice_offset))
        show_critical_notice_frame(body, countdown);
    end_ui_area();
}

} // namespace

void drain_chat_requests(ChatState& chat, std::vector<net::ChatRequest>& requests)
{
    // The moved-from requests stay in the queue until the clear below, without which they would be
    // passed on again next frame.
    for (net::ChatRequest& request : chat.outgoing)
        requests.push_back(std::move(request));
    chat.outgoing.clear();
}

std::vector<net::ChatRequest> show_chat_hud(ChatState& chat, ImGuiContext* ui, ChatClock::time_point now)
{
    std::vector<net::ChatRequest> requests;
    if (ui) {
        ImGui::SetCurrentContext(ui);
        // Without a UI context or fonts nothing is drawn, but the queue is still drained below.
        if (ensure_ui_fonts()) {
            show_critical_banner(chat, now);
            // Read before the window runs, so a mode change made inside it affects the frame's
            // layout only from the next frame.
            bool const composing = chat.mode == ChatWindowMode::Composing;
            ChatHudFrameInputs const inputs
                = chat_hud_frame_inputs(ImGui::GetIO().DisplaySize, composing, chat.composer_locked);
            if (begin_ui_area(chat_hud_area_id, chat_hud_anchor, chat_hud_offset)) {
                keep_ui_area_beneath_windows();
                show_chat_hud_frame(inputs, [&](float height) { show_chat_window(chat, height, requests); });
            }
            end_ui_area();
            // The composer releases the focus itself only in frames where it runs. This covers the
            // frames where the area was not drawn, so a closed composer cannot keep the keyboard.
            if (chat.mode != ChatWindowMode::Composing)
                release_chat_composer_focus(ui);
        }
    }
    drain_chat_requests(chat, requests);
    return requests;
}

bool chat_hud_contains_cursor(const ChatState& chat, ImGuiContext* ui, const double cursor[2])
{
    if (!ui)
        return false;
    ImGuiIO const& io = ui->IO;
    // The horizontal scale serves both axes, and the floor of 0.1 prevents a division by zero. At
    // scale 2 a cursor at pixel (300, 1900) is tested as point (150, 950).
    float const scale = std::max(io.DisplayFramebufferScale.x, 0.1f);
    ChatHudRect const rect = chat_hud_rect(io.DisplaySize.x, io.DisplaySize.y, chat.mode);
    return rect.contains(float(cursor[0] / scale), float(cursor[1] / scale));
}

} // namespace tervanix::client::chat
