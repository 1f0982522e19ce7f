// The chat window: header, channel tabs, direct picker, transcript, the
// notice and completion strips and the composer, drawn inside the chat panel.
#include "client/chat/ui/chat_ui.h"

#include "client/ui/panel_frame.h"
#include "client/ui/panel_palette.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/ui_item_log.h"
#include "client/ui/ui_style.h"
#include "common/utf8.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

namespace tervanix::client::chat {

namespace {

namespace pp = panel_palette;
namespace ccr = net::chat_channel_ref;
namespace cek = net::chat_entry_kind;

// Shared by pilot names and the sender of Info notices, so a change here recolours both.
constexpr ImU32 pilot_blue = IM_COL32(84, 185, 234, 255);
constexpr ImU32 disabled_tab_text = IM_COL32(121, 129, 140, 140);
constexpr float header_button_size = 22;
constexpr float tab_min_height = 26;
// Counted from the end of the notice list, whereas completions_shown counts from the front of the
// word list.
constexpr size_t notices_shown = 3;
constexpr size_t completions_shown = 5;

// Server text as the interface shows it: no control or bidirectional
// formatting characters, bounded.
std::string safe(std::string_view text)
{
    // The returned view may point into scratch, which dies with this call, so the text is copied
    // into a string of its own.
    std::string scratch;
    return std::string(display_safe_text(text, scratch));
}

// A label that reacts to the pointer: its text in `colour`, a click reported.
UiResponse clickable_label(std::string_view id, std::string_view family, float size, ImU32 colour, std::string_view text)
{
    // The text extent is the click area. The position is taken before the button is submitted
    // because the button moves the cursor, and the text has to be painted over the button, not
    // after it.
    ImVec2 const extent = ui_text_size(family, size, text);
    ImVec2 const at = ImGui::GetCursorScreenPos();
    // The id goes in as a begin and end pointer because a string_view need not end in a null. It
    // also tells the labels apart, since they all use the same "##label" name.
    ImGui::PushID(id.data(), id.data() + id.size());
    // Dear ImGui asserts on a button with a zero side, so a text that measures nothing, such as an
    // empty name, still gets one pixel each way.
    bool const clicked = ImGui::InvisibleButton("##label", { std::max(extent.x, 1.0f), std::max(extent.y, 1.0f) });
    ImGui::PopID();
    UiResponse const response = last_item_response(clicked);
    if (response.hovered && response.enabled)
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    paint_ui_text(at, family, size, colour, text);
    note_ui_item(text, response);
    note_ui_text(text);
    return response;
}

// ---- header ----

// A 22 x 22 glyph button; hovered, an accent outline.
constexpr std::string_view restore_icon = "restore";

UiResponse show_header_icon_button(std::string_view glyph)
{
    // The glyph is both the picture and the id, so two buttons with the same glyph under one id
    // scope would clash. The minimise button therefore changes id when it changes icon.
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImGui::PushID(glyph.data(), glyph.data() + glyph.size());
    bool const clicked = ImGui::InvisibleButton("##icon", { header_button_size, header_button_size });
    ImGui::PopID();
    UiResponse const response = last_item_response(clicked);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 const centre { at.x + header_button_size / 2, at.y + header_button_size / 2 };
    if (glyph == restore_icon) {
        // The restore square, drawn: the faces carry no geometric shapes, so
        // the icon has a plain name rather than a glyph.
        draw->AddRect({ centre.x - 4, centre.y - 4 }, { centre.x + 4, centre.y + 4 }, pp::text_muted, 0, 0, 1.2f);
    } else {
        // Centres the glyph by its measured size: one 8 pixels wide starts 4 left of the centre,
        // which is 7 pixels in from the button's left edge.
        ImVec2 const extent = ui_text_size(mono_medium_family, 12, glyph);
        paint_ui_text({ centre.x - extent.x / 2, centre.y - extent.y / 2 }, mono_medium_family, 12, pp::text_muted, glyph);
    }
    if (response.hovered && response.enabled) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        draw->AddRect(at, { at.x + header_button_size, at.y + header_button_size }, pp::accent, 3, 0, 1);
    }
    note_ui_item(glyph, response);
    return response;
}

// Draws both buttons first and applies their clicks afterwards, so the icons of this frame all
// reflect the mode it began with.
void show_window_buttons(ChatState& chat)
{
    float const spacing = ImGui::GetStyle().ItemSpacing.x;
    float const right = available_right_edge();
    float const y = ImGui::GetCursorScreenPos().y;
    // Right-aligns the pair by leaving room for two buttons and one gap. With the right edge at
    // 400 and a spacing of 8 the first starts at 348 and the second at 378, ending exactly at 400.
    ImGui::SetCursorScreenPos({ right - 2 * header_button_size - spacing, y });
    UiResponse const compose = show_header_icon_button("+");
    show_hover_text(compose, "New direct message");
    ImGui::SameLine(0, spacing);
    // Read once so that the icon, the hover text and the toggle agree. Restoring leads to Open
    // even if the window was Composing when it was minimised.
    bool const minimised = chat.mode == ChatWindowMode::Minimised;
    UiResponse const minimise = show_header_icon_button(minimised ? restore_icon : "_");
    show_hover_text(minimise, minimised ? "Restore chat" : "Minimize chat");
    if (minimise.clicked)
        chat.mode = minimised ? ChatWindowMode::Open : ChatWindowMode::Minimised;
    if (compose.clicked) {
        chat.mode = ChatWindowMode::Composing;
        // The completion strip stays hidden while this flag is set, so an earlier dismissal must
        // not carry over into the new message.
        chat.completion_dismissed = false;
        std::string& draft = current_draft_mut(chat);
        // Only an empty draft is given the whisper command; text already typed is kept as it is.
        if (draft.empty())
            draft = "/w ";
    }
}

void show_chat_header(ChatState& chat)
{
    auto const [status_text, status_colour] = [&]() -> std::pair<std::string_view, ImU32> {
        switch (chat.store.status) {
        case ChatLinkStatus::Syncing:
            return { "SYNC", pp::accent };
        case ChatLinkStatus::Ready:
            return { "LINK", pp::success };
        case ChatLinkStatus::Offline:
            break;
        }
        // Offline breaks out of the switch to get here, and so would a status value that has no
        // case, which makes OFFLINE the fallback.
        return { "OFFLINE", pp::danger };
    }();
    float const row_y = ImGui::GetCursorScreenPos().y;
    float const row_height = header_button_size;
    // Centres each piece on the 22 pixel row by its own nominal height: the title moves down (22 -
    // 11) / 2 = 5.5 pixels, the status (22 - 9) / 2 = 6.5. Both offsets start from row_y, so they
    // don't add up along the row.
    ImGui::SetCursorScreenPos({ ImGui::GetCursorScreenPos().x, row_y + (row_height - 11) / 2 });
    panel_text(display_family, 10.5f, pp::text_bright, "COMMS");
    ImGui::SameLine();
    ImGui::SetCursorScreenPos({ ImGui::GetCursorScreenPos().x, row_y + (row_height - 9) / 2 });
    panel_text(mono_medium_family, 8.5f, status_colour, status_text);
    ImGui::SameLine();
    // show_window_buttons takes its vertical position from the cursor, so the status text's offset
    // has to be undone first.
    ImGui::SetCursorScreenPos({ ImGui::GetCursorScreenPos().x, row_y });
    show_window_buttons(chat);
}

// ---- tabs ----

UiResponse show_chat_tab_button(bool selected, bool enabled, bool highlighted, std::string_view label)
{
    ImVec2 const padding = ImGui::GetStyle().FramePadding;
    ImVec2 const extent = ui_text_size(mono_medium_family, 10.5f, label);
    // The padded text sets the size, with a floor on the height: text 11 high with padding 4 needs
    // 19 and is raised to 26.
    ImVec2 const size { extent.x + 2 * padding.x, std::max(tab_min_height, extent.y + 2 * padding.y) };
    ImVec2 const at = ImGui::GetCursorScreenPos();
    if (!enabled)
        ImGui::BeginDisabled();
    ImGui::PushID(label.data(), label.data() + label.size());
    bool const clicked = ImGui::InvisibleButton("##tab", size);
    // Asks about the last submitted item, so it must stay ahead of any other widget.
    bool const held = ImGui::IsItemActive();
    ImGui::PopID();
    if (!enabled)
        ImGui::EndDisabled();
    UiResponse response = last_item_response(clicked);
    // The caller's flag is written into the response, so the hover test below and the logged item
    // both go by it.
    response.enabled = enabled;
    bool const hover = response.hovered && enabled;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 const end { at.x + size.x, at.y + size.y };
    // The first match wins: disabled, then held, then hovered. A tab being pressed is also
    // hovered, so testing hover first would hide the pressed look.
    ImU32 const fill = !enabled ? pp::transparent : held ? pp::accent_tint : hover ? pp::wash : pp::surface;
    ImU32 const border = !enabled ? pp::line_faint : hover || held ? pp::accent : pp::line;
    draw->AddRectFilled(at, end, fill, 3);
    draw->AddRect(at, end, border, 3, 0, 1);
    // Unread messages give a tab the same accent text as selection does; the line along the bottom
    // edge is what marks the selected one.
    ImU32 const colour = !enabled ? disabled_tab_text : selected || highlighted ? pp::accent : pp::text_muted;
    paint_ui_text({ at.x + padding.x, at.y + (size.y - extent.y) / 2 }, mono_medium_family, 10.5f, colour, label);
    if (selected)
        draw->AddLine({ at.x, end.y - 1 }, { end.x, end.y - 1 }, pp::accent, 2);
    else if (hover)
        draw->AddRect(at, end, pp::accent, 3, 0, 1);
    if (hover)
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    note_ui_item(label, response);
    note_ui_text(label);
    return response;
}

// Prefers the reply target, then the last conversation in the summary list. With neither, nothing
// is opened and the current tab stays.
void reopen_direct_conversation(ChatState& chat)
{
    if (chat.reply_target)
        open_direct_conversation(chat, net::ChatParticipant(*chat.reply_target));
    else if (!chat.store.summaries.empty())
        open_direct_conversation(chat, net::ChatParticipant(chat.store.summaries.back().peer));
}

void show_chat_tabs(ChatState& chat)
{
    std::optional<net::ChatSystemMembership> const& membership = chat.store.membership;
    // A system channel is identified by its zone, so without a membership there is nothing to look
    // up and the count is zero. The tab is still drawn and can be clicked.
    uint32_t const system_unread = membership ? channel_unread(chat.store, ccr::System { membership->zone }) : 0;
    uint32_t const global_unread = channel_unread(chat.store, ccr::Global {});
    uint32_t const direct_unread = direct_unread_total(chat.store);
    using Kind = ChatTab::Kind;

    // The system label is cleaned before display, unlike the other three tab labels, which are
    // fixed words.
    std::string const system_label = safe(chat_system_label(membership));
    if (show_chat_tab_button(chat.tab.kind == Kind::System, true, system_unread != 0,
            chat_tab_text(system_label, system_unread)).clicked)
        switch_tab(chat, ChatTab::system());
    ImGui::SameLine();
    if (show_chat_tab_button(chat.tab.kind == Kind::Global, true, global_unread != 0,
            chat_tab_text("GLOBAL", global_unread)).clicked)
        switch_tab(chat, ChatTab::global());
    ImGui::SameLine();
    // The party tab is the only one that can be disabled. Its unread count is kept in ChatState
    // itself, while the other three come from the store.
    bool const in_party = chat.party.has_value();
    UiResponse const party = show_chat_tab_button(chat.tab.kind == Kind::Party, in_party, chat.party_unread != 0,
        chat_tab_text("PARTY", chat.party_unread));
    if (!in_party)
        show_hover_text(party, "Join a party to use Party chat");
    // Testing in_party again means that a switch to the party tab needs a party, whatever the
    // button reports.
    if (party.clicked && in_party) {
        chat.party_unread = 0;
        switch_tab(chat, ChatTab::party());
    }
    ImGui::SameLine();
    if (show_chat_tab_button(chat.tab.kind == Kind::Direct, true, direct_unread != 0,
            chat_tab_text("DIRECT", direct_unread)).clicked)
        reopen_direct_conversation(chat);
}

// ---- direct picker ----

struct PickerRow {
    // Kept as received. The picker cleans it for display but hands the original to
    // open_direct_conversation.
    std::string name;
    uint64_t pilot = 0;
};

// Copies names and ids in summary order, so the picker's loop holds no references into the store
// while open_direct_conversation works on the chat state.
std::vector<PickerRow> collect_direct_picker_rows(const std::deque<net::ChatConversationSummary>& summaries)
{
    std::vector<PickerRow> rows;
    rows.reserve(summaries.size());
    for (const net::ChatConversationSummary& summary : summaries)
        rows.push_back({ summary.peer.name, summary.peer.id.value });
    return rows;
}

void show_direct_picker(ChatState& chat, const std::vector<PickerRow>& rows)
{
    panel_text(mono_medium_family, 8.5f, pp::text_muted, "DIRECT LINK");
    ImGui::SameLine();
    // The tab's pilot is taken as the open conversation's peer, which relies on show_chat_top_bar
    // calling this only for a Direct tab.
    net::PilotId const peer { chat.tab.pilot };
    // The title comes from the reply target if it is this peer, else from the peer's summary, and
    // stays "Direct" if neither knows the pilot.
    std::string selected = "Direct";
    if (chat.reply_target && chat.reply_target->id == peer)
        selected = chat.reply_target->name;
    else if (auto const* summary = find_summary_by_peer(chat.store, peer))
        selected = summary->peer.name;
    selected = safe(selected);
    ImGui::SetNextItemWidth(std::max(available_width(), 40.0f));
    ImGui::PushFont(ui_font(body_medium_family, 11));
    ImGui::PushStyleColor(ImGuiCol_Text, pp::text_body);
    bool const open = ImGui::BeginCombo("##chat_direct_picker", selected.c_str());
    // Popped before the early return so the font and colour stacks balance whether or not the list
    // is open. Each row pushes its own.
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (!open)
        return;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string const name = safe(rows[i].name);
        bool const is_selected = chat.tab.kind == ChatTab::Kind::Direct && chat.tab.pilot == rows[i].pilot;
        // Two pilots can show the same name, and Selectable takes its id from that text, so the
        // row index keeps the ids distinct.
        ImGui::PushID(int(i));
        ImGui::PushFont(ui_font(body_family, 11));
        ImGui::PushStyleColor(ImGuiCol_Text, pp::text_body);
        bool const chosen = ImGui::Selectable(name.c_str(), is_selected);
        ImGui::PopStyleColor();
        ImGui::PopFont();
        ImGui::PopID();
        if (chosen)
            open_direct_conversation(chat, net::ChatParticipant { net::PilotId { rows[i].pilot }, rows[i].name });
    }
    // Dear ImGui wants EndCombo only after a BeginCombo that returned true, hence the return above
    // for a closed list.
    ImGui::EndCombo();
}

void show_chat_top_bar(ChatState& chat)
{
    show_chat_header(chat);
    ImGui::Dummy({ 0, 4 - ImGui::GetStyle().ItemSpacing.y });
    show_chat_tabs(chat);
    if (chat.tab.kind != ChatTab::Kind::Direct)
        return;
    std::vector<PickerRow> const rows = collect_direct_picker_rows(chat.store.summaries);
    // With fewer than two conversations there is nothing to choose between, so the picker is left
    // out.
    if (rows.size() < 2)
        return;
    ImGui::Dummy({ 0, 4 - ImGui::GetStyle().ItemSpacing.y });
    show_direct_picker(chat, rows);
}

// ---- transcript ----

void request_earlier_history(const net::ChatChannelRef& channel, const ChannelRecord& record)
{
    // The record's own cursor comes first, then the sequence of the first stored line: history
    // starting at 120 without a cursor asks for what lies before 120. With neither, the request
    // carries no bound.
    std::optional<uint64_t> before = record.next_before;
    if (!before && !record.history.empty())
        before = record.history.front().sequence;
    store_chat_history_request({ channel, before });
}

// Messages that aren't server notices get the plain body colour. Critical leaves the switch and
// shares the final danger colour.
ImU32 server_sender_colour(const net::ChatMessage& message)
{
    auto const* notice = std::get_if<cek::ServerNotice>(&message.kind);
    if (!notice)
        return pp::text_body;
    switch (notice->severity) {
    case net::ChatNoticeSeverity::Info:
        return pilot_blue;
    case net::ChatNoticeSeverity::Warning:
        return pp::accent;
    case net::ChatNoticeSeverity::Critical:
        break;
    }
    return pp::danger;
}

std::string_view body_prefix(const net::ChatMessage& message)
{
    auto const* notice = std::get_if<cek::ServerNotice>(&message.kind);
    // Info notices and ordinary messages get no prefix. Past this point a severity other than
    // Warning reads as CRITICAL.
    if (!notice || notice->severity == net::ChatNoticeSeverity::Info)
        return {};
    return notice->severity == net::ChatNoticeSeverity::Warning ? "WARNING: " : "CRITICAL: ";
}

void show_chat_line(ChatState& chat, const net::ChatMessage& message)
{
    panel_text(mono_family, 8.5f, pp::text_muted, chat_time_of_day(message.sent_at_ms));
    ImGui::SameLine();
    if (auto const* server = std::get_if<net::chat_sender::Server>(&message.sender)) {
        panel_text(mono_medium_family, 9, server_sender_colour(message), safe(server->name));
    } else {
        // std::get throws if the sender is not a Pilot, so a further kind of sender would need its
        // own branch before this one.
        auto const& pilot = std::get<net::chat_sender::Pilot>(message.sender);
        // The id is built from the message, not the name, because one pilot can have many lines on
        // screen and each label needs its own id.
        UiResponse const name = clickable_label(fmt::format("sender{}", message.id), body_strong_family, 11,
            pilot_blue, safe(pilot.name));
        show_hover_text(name, "Open direct conversation");
        if (name.clicked)
            open_direct_conversation(chat, net::ChatParticipant { pilot.id, pilot.name });
    }
    ImGui::SameLine();
    // The time and sender of a removed message still show; only its body is replaced.
    if (message.redacted) {
        panel_text(mono_family, 9, pp::text_muted, "[MESSAGE REMOVED]");
        return;
    }
    // The prefix is added outside safe(), so the length bound there applies to the body alone and
    // can't cut the severity off.
    std::string body(body_prefix(message));
    body += safe(message.body);
    panel_text_wrapped(body_family, 11.5f, pp::text_body, body);
}

void show_chat_history(ChatState& chat, const std::optional<net::ChatChannelRef>& channel,
    const std::vector<net::ChatMessage>& lines)
{
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, { ImGui::GetStyle().ItemSpacing.x, 4 });
    if (channel) {
        // The button needs a channel, a stored record for it and a record that reports more before
        // what it holds.
        if (const ChannelRecord* record = find_channel(chat.store, *channel); record && record->more_before) {
            UiResponse const load = clickable_label("load_earlier", mono_medium_family, 8.5f, pp::accent, "LOAD EARLIER");
            if (load.clicked)
                request_earlier_history(*channel, *record);
        }
    }
    // The lines are the caller's copies, so a click on a name that opens another conversation
    // doesn't disturb the rest of this loop.
    for (const net::ChatMessage& line : lines)
        show_chat_line(chat, line);
    if (lines.empty())
        panel_text(mono_family, 9, pp::text_muted, "NO TRAFFIC ON THIS CHANNEL");
    ImGui::PopStyleVar();
}

void show_party_transcript(const ChatState& chat)
{
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, { ImGui::GetStyle().ItemSpacing.x, 4 });
    for (const PartyLine& line : chat.party_lines) {
        panel_text(mono_family, 8.5f, pp::text_muted, chat_time_of_day(line.sent_at_ms));
        ImGui::SameLine();
        // A party line without a sender name is shown as coming from the party itself.
        if (line.sender_name)
            panel_text(body_strong_family, 11, pp::success, safe(*line.sender_name));
        else
            panel_text(mono_medium_family, 9, pp::accent, "PARTY");
        ImGui::SameLine();
        panel_text_wrapped(body_family, 11.5f, pp::text_body, safe(line.body));
    }
    if (chat.party_lines.empty())
        panel_text(mono_family, 9, pp::text_muted, chat.party ? "NO PARTY TRAFFIC" : "PARTY LINK UNAVAILABLE");
    ImGui::PopStyleVar();
}

// A scrolling view at most `height` high (shorter when its content is), kept
// at its newest line while `stick` holds; returns whether it is at its newest
// line afterwards.
template<typename Content>
bool show_scroll_area(ImGuiID id, float height, bool stick, Content&& content)
{
    // Fetched before BeginChild, so the remembered height is stored with the parent window and can
    // be read before the child exists.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    ImGuiID const content_key = id + 1;
    // Uses the height measured last time. In a 300 pixel area, content of 120 gets the full 300 on
    // its first frame and 120 on the next.
    float const last_content = storage->GetFloat(content_key, height);
    // BeginChild reads a size of zero as all the remaining space, so an empty view must be held at
    // one pixel or more.
    float const area_height = std::max(1.0f, std::min(height, last_content));
    float const width = std::max(1.0f, available_width());
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 6.0f);
    // If BeginChild returns false the content is not run or measured, and the caller gets its own
    // value back.
    bool at_newest = stick;
    if (ImGui::BeginChild(id, { width, area_height }, false, ImGuiWindowFlags_NoBackground)) {
        content();
        // The cursor ends one item spacing below the last item, and that trailing gap is not part
        // of the content.
        float const content_height = std::max(0.0f, ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
        storage->SetFloat(content_key, content_height);
        float const visible = ImGui::GetWindowHeight();
        if (stick)
            ImGui::SetScrollY(std::max(0.0f, content_height - visible));
        // While sticking the view is taken to be at the end already; the
        // scroll itself lands at the next frame's start.
        float const offset = stick ? std::max(0.0f, content_height - visible) : ImGui::GetScrollY();
        at_newest = transcript_at_newest(content_height, visible, offset);
    }
    // EndChild has to follow BeginChild even when that returned false.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    return at_newest;
}

void show_chat_transcript(ChatState& chat, float height)
{
    bool const stick_before = chat.stick_to_newest;
    if (chat.tab.kind == ChatTab::Kind::Party) {
        // Party messages count as read only while the view is kept at its newest line.
        if (stick_before)
            chat.party_unread = 0;
        chat.stick_to_newest = show_scroll_area(ImGui::GetID("party_chat_transcript"), height, stick_before,
            [&] { show_party_transcript(chat); });
        return;
    }
    std::optional<net::ChatChannelRef> const channel = transcript_channel(chat);
    set_active_channel(chat.store, channel, stick_before);
    // An owned list, collected once the store knows the active channel and whether the view is at
    // the newest line.
    std::vector<net::ChatMessage> const lines = collect_transcript_lines(chat.store, channel);
    ImGuiID id = ImGui::GetID("chat_transcript");
    if (channel) {
        ChannelKey const key = channel_key(*channel);
        // Each channel gets an id of its own, and with it its own scroll position and remembered
        // height. Kind and payload are hashed one after the other, which leaves out any padding
        // between them.
        id = ImHashData(&key.payload, sizeof key.payload, ImHashData(&key.kind, sizeof key.kind, id));
    }
    chat.stick_to_newest = show_scroll_area(id, height, stick_before, [&] { show_chat_history(chat, channel, lines); });
}

// ---- strips ----

void show_recent_chat_notices(const ChatState& chat)
{
    // Finds the start of the last three: of five notices, indices 2, 3 and 4 are shown. The
    // comparison keeps the unsigned subtraction from wrapping on shorter lists.
    size_t const first = chat.notices.size() > notices_shown ? chat.notices.size() - notices_shown : 0;
    for (size_t i = first; i < chat.notices.size(); ++i)
        panel_text_wrapped(mono_family, 9, pp::accent, safe(chat.notices[i]));
}

void show_command_completions(const ChatState& chat)
{
    if (chat.mode != ChatWindowMode::Composing || chat.completion_dismissed)
        return;
    std::vector<std::string> const words = complete_chat_command(chat);
    if (words.empty())
        return;
    // The index may exceed a list that has become shorter, so it wraps: 7 with three words picks
    // word 1. The empty check above also keeps this from dividing by zero.
    size_t const highlighted = chat.completion_index % words.size();
    for (size_t i = 0; i < std::min(words.size(), completions_shown); ++i) {
        if (i > 0)
            ImGui::SameLine();
        std::string const text = "/" + words[i];
        if (i == highlighted)
            panel_text(mono_medium_family, 9, pp::accent, text);
        else
            panel_text(mono_family, 9, pp::text_muted, text);
    }
}

void show_window_separator()
{
    float const width = std::max(1.0f, available_width());
    // Taken before Dummy moves the cursor, so the line falls in the middle of the 7 pixels it
    // reserves.
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({ width, 7 });
    ImGui::GetWindowDrawList()->AddLine({ at.x, at.y + 3.5f }, { at.x + width, at.y + 3.5f }, pp::line_faint, 1);
}

} // namespace

void show_chat_window(ChatState& chat, float transcript_height, std::vector<net::ChatRequest>& requests)
{
    // Held in a local until the function returns, so it spans everything drawn here, including the
    // early return for a minimised window.
    auto const style = apply_hud_panel_style();
    show_chat_top_bar(chat);
    // Tested after the top bar, which keeps the restore button reachable and lets a click on
    // minimise hide the rest in the same frame.
    if (chat.mode == ChatWindowMode::Minimised)
        return;
    show_window_separator();
    show_chat_transcript(chat, transcript_height);
    ImGui::BeginGroup();
    show_recent_chat_notices(chat);
    show_command_completions(chat);
    ImGui::EndGroup();
    show_window_separator();
    show_chat_composer(chat, requests);
}

} // namespace tervanix::client::chat
