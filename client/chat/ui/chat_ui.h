#pragma once
// The chat panels: the chat HUD in the lower-left corner with the chat window
// inside it (header, channel tabs, direct picker, transcript, notice and
// completion strips, composer), and the red critical notice banner at the top
// centre. The window reads and writes the chat state every frame and returns
// the chat requests its clicks and the composer produced; it never sends.
//
//     std::vector<net::ChatRequest> requests = show_chat_hud(play.chat, ui, now);
//     send_chat_result(play.chat, play.chat_requests, std::move(requests));
//     bool const over_chat = chat_hud_contains_cursor(play.chat, frame.ui, frame.input.cursor);
//
// The pure rules the panels draw from (completion, labels, time of day, the
// transcript's lines, the stick rule, the banner, the panel's rectangle) are
// declared first and have no UI context.

#include "client/chat/chat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ImGuiContext;

namespace tervanix::client::chat {

// ---- pure rules ----

// The slash-command words the draft may be completed to: the server's command
// names and aliases and the client's own words that start with what follows
// the slash (bytes, case kept), sorted by bytes, no two alike. Empty unless
// the draft is a slash and one word without white space.
std::vector<std::string> complete_chat_command(const ChatState& chat);
std::vector<std::string> complete_chat_command(
    std::string_view draft, const std::vector<net::ChatCommandSpec>& commands);

// "SYSTEM" without a membership; else "SYSTEM: " and the system's name in
// ASCII capitals, cut to 9 characters and "..." when longer than 12.
std::string chat_system_label(const std::optional<net::ChatSystemMembership>& membership);
// The tab's text: the label, or the label, two blanks and the unread count.
std::string chat_tab_text(std::string_view label, uint32_t unread);
// "HH:MM" of the UTC day of a Unix millisecond time, before 1970 too.
std::string chat_time_of_day(int64_t sent_at_ms);

// The channel the current tab shows: none for System without a membership
// and for a direct peer without a conversation summary; none for Party too.
std::optional<net::ChatChannelRef> transcript_channel(const ChatState& chat);
// The channel's history, then the server notices for every system and for the
// current one; sorted by sending time and id, each id once.
std::vector<net::ChatMessage> collect_transcript_lines(
    const ChatStore& store, const std::optional<net::ChatChannelRef>& channel);

// Whether a scrolled transcript is at its newest line: its content fits (2
// points of slack) or the view's bottom is within 4 points of the content's.
bool transcript_at_newest(float content_height, float visible_height, float scroll_offset);

// The composer's hint for the current tab.
std::string composer_hint(const ChatState& chat);
// Whether the composer takes text: not locked, and the pilot known or the lane ready.
bool composer_enabled(const ChatState& chat);

// The critical notice the banner shows, if any: severity critical and, while
// the server clock is known, not yet expired on it.
const net::ChatMessage* choose_critical_notice(const ChatStore& store, ChatClock::time_point now);
// " · {}s" with the seconds left rounded up, or empty without a deadline or a
// server clock.
std::string critical_notice_countdown(const ChatStore& store, const net::ChatMessage& notice, ChatClock::time_point now);

// The chat panel's rectangle for pointer tests, in points: 12 in from the
// left and 12 up from the bottom, 64 high while minimised, else the
// transcript height and 154.
struct ChatHudRect {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool contains(float x, float y) const { return left <= x && x <= right && top <= y && y <= bottom; }
};
ChatHudRect chat_hud_rect(float screen_width, float screen_height, ChatWindowMode mode);

// ---- the UI (main thread, inside a UI frame) ----

// The pending history load the transcript left for the composer.
struct ChatHistoryRequest {
    net::ChatChannelRef channel;
    std::optional<uint64_t> before;
};
// Stores the request under "chat_history_request", replacing any there.
void store_chat_history_request(const ChatHistoryRequest& request);
// Removes and returns it, or none.
std::optional<ChatHistoryRequest> take_chat_history_request();

// The composer field's toolkit id, the same in every window.
unsigned int chat_composer_field_id();
// Takes the keyboard focus from the composer field when it has it.
void release_chat_composer_focus(ImGuiContext* ui);
// Removes the text typed this frame from the toolkit's queue of `ui` and
// returns it as UTF-8. The composer field takes the keyboard a frame after it
// asks for it, and the toolkit drops the text of frames in which no field has
// the keyboard: at a few frames a second those are whole letters ("/blocked"
// arriving as "/locked"), so until the field has it the text goes to the
// draft by this call.
std::string take_typed_text(ImGuiContext* ui);

// The composer: its keys, the field, submission and the history request.
void show_chat_composer(ChatState& chat, std::vector<net::ChatRequest>& requests);
// The whole window inside the chat panel.
void show_chat_window(ChatState& chat, float transcript_height, std::vector<net::ChatRequest>& requests);
// The banner and the panel for this frame; returns the frame's chat requests:
// the window's and composer's, then everything queued in `outgoing`.
std::vector<net::ChatRequest> show_chat_hud(ChatState& chat, ImGuiContext* ui, ChatClock::time_point now);
// Moves the queued requests, in order, to the end of `requests`.
void drain_chat_requests(ChatState& chat, std::vector<net::ChatRequest>& requests);
// Whether the pointer (physical pixels) is over the chat panel.
bool chat_hud_contains_cursor(const ChatState& chat, ImGuiContext* ui, const double cursor[2]);

} // namespace tervanix::client::chat
