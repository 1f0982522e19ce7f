// The pure rules of the chat panels: nothing here touches the UI toolkit.
#include "client/chat/ui/chat_ui.h"

#include "client/ui/chat_hud_frame.h"
#include "common/saturating.h"
#include "common/unicode_tables.h"
#include "common/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

namespace tervanix::client::chat {

namespace {

namespace ccr = net::chat_channel_ref;
namespace cek = net::chat_entry_kind;

// The words the client acts on itself, offered beside the server's commands.
constexpr std::array<std::string_view, 12> local_command_words {
    "clear", "help", "party", "p", "invite", "partyinvite", "accept", "decline", "leaveparty", "partyleave",
    "partykick", "partypromote",
};

constexpr size_t system_label_max = 12;
// Nine characters and three dots make 12 again, so a cut name is no longer than the longest uncut
// one.
constexpr size_t system_label_cut = 9;

// The text must be valid UTF-8: decode_utf8 advances p by itself, and the loop checks the end only
// between characters. complete_chat_command validates the draft before calling this.
bool has_white_space(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        if (is_unicode_whitespace(decode_utf8(p)))
            return true;
    }
    return false;
}

bool notice_scope_shown(const net::ChatNoticeScope& scope, const std::optional<net::ChatSystemMembership>& membership)
{
    if (std::holds_alternative<net::chat_notice_scope::Global>(scope))
        return true;
    // Whatever is not Global is read as System; std::get throws if the scope ever holds another
    // alternative.
    auto const& system = std::get<net::chat_notice_scope::System>(scope);
    return membership && membership->zone == system.value;
}

const cek::ServerNotice* critical_of(const net::ChatMessage& message)
{
    auto const* notice = std::get_if<cek::ServerNotice>(&message.kind);
    return notice && notice->severity == net::ChatNoticeSeverity::Critical ? notice : nullptr;
}

} // namespace

std::vector<std::string> complete_chat_command(
    std::string_view draft, const std::vector<net::ChatCommandSpec>& commands)
{
    // The empty test must come before front(), and the UTF-8 test before the white space scan. A
    // lone slash passes and leaves an empty prefix, which matches every word.
    if (draft.empty() || draft.front() != '/' || !is_valid_utf8(draft))
        return {};
    std::string_view const prefix = draft.substr(1);
    if (has_white_space(prefix))
        return {};
    std::vector<std::string> words;
    auto const offer = [&](std::string_view word) {
        // A fully typed word still matches itself, so "/help" keeps offering "help".
        if (word.starts_with(prefix))
            words.emplace_back(word);
    };
    for (const net::ChatCommandSpec& command : commands) {
        offer(command.name);
        for (const std::string& alias : command.aliases)
            offer(alias);
    }
    for (std::string_view word : local_command_words)
        offer(word);
    // unique removes only neighbouring duplicates, so the sort has to come first. A word known to
    // both the server and the client is then offered once.
    std::stable_sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

std::vector<std::string> complete_chat_command(const ChatState& chat)
{
    return complete_chat_command(current_draft(chat), chat.commands);
}

std::string chat_system_label(const std::optional<net::ChatSystemMembership>& membership)
{
    if (!membership)
        return "SYSTEM";
    std::string name = membership->display;
    // Only ASCII letters change. The bytes of longer UTF-8 characters lie outside a to z, so they
    // stay intact and the length is unchanged.
    for (char& c : name) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    // "Proxima Centauri" has 16 characters and becomes "PROXIMA C..."; a name of exactly 12 is
    // kept whole.
    if (count_utf8_characters(name) > system_label_max) {
        // Cut on a character boundary: the ninth character's end.
        size_t bytes = 0;
        for (size_t kept = 0; kept < system_label_cut && bytes < name.size(); ++kept)
            bytes += utf8_sequence_length(uint8_t(name[bytes]));
        name = name.substr(0, std::min(bytes, name.size())) + "...";
    }
    return "SYSTEM: " + name;
}

std::string chat_tab_text(std::string_view label, uint32_t unread)
{
    if (unread == 0)
        return std::string(label);
    return fmt::format("{}  {}", label, unread);
}

std::string chat_time_of_day(int64_t sent_at_ms)
{
    // Rounds down for negative times too: -1 ms gives second -1, which is 23:59 of the day before,
    // where plain division would give 0 and 00:00. Adding 1 before negating keeps the smallest
    // int64_t from overflowing.
    int64_t const seconds = sent_at_ms >= 0 ? sent_at_ms / 1000 : -((-(sent_at_ms + 1)) / 1000) - 1;
    // The remainder of a negative number is negative or zero, so a day is added and the remainder
    // taken again: -1 becomes 86399.
    int64_t const of_day = ((seconds % 86400) + 86400) % 86400;
    return fmt::format("{:02}:{:02}", of_day / 3600, (of_day / 60) % 60);
}

std::optional<net::ChatChannelRef> transcript_channel(const ChatState& chat)
{
    switch (chat.tab.kind) {
    case ChatTab::Kind::System:
        if (chat.store.membership)
            return ccr::System { chat.store.membership->zone };
        return std::nullopt;
    case ChatTab::Kind::Global:
        return ccr::Global {};
    case ChatTab::Kind::Direct:
        if (auto const* summary = find_summary_by_peer(chat.store, net::PilotId { chat.tab.pilot }))
            return ccr::Direct { summary->conversation };
        return std::nullopt;
    case ChatTab::Kind::Party:
        break;
    }
    return std::nullopt;
}

std::vector<net::ChatMessage> collect_transcript_lines(
    const ChatStore& store, const std::optional<net::ChatChannelRef>& channel)
{
    std::vector<net::ChatMessage> lines;
    if (channel) {
        if (const ChannelRecord* record = find_channel(store, *channel))
            lines.assign(record->history.begin(), record->history.end());
    }
    for (const auto& [ref, record] : store.channels) {
        auto const* notices = std::get_if<ccr::ServerNotices>(&ref);
        if (!notices || !notice_scope_shown(notices->value, store.membership))
            continue;
        lines.insert(lines.end(), record.history.begin(), record.history.end());
    }
    if (lines.size() < 2)
        return lines;
    // Copies of one message share time and id, so sorting on both puts them side by side for the
    // unique below, which compares ids alone.
    std::stable_sort(lines.begin(), lines.end(), [](const net::ChatMessage& a, const net::ChatMessage& b) {
        return std::pair(a.sent_at_ms, a.id) < std::pair(b.sent_at_ms, b.id);
    });
    lines.erase(std::unique(lines.begin(), lines.end(),
                    [](const net::ChatMessage& a, const net::ChatMessage& b) { return a.id == b.id; }),
        lines.end());
    return lines;
}

bool transcript_at_newest(float content_height, float visible_height, float scroll_offset)
{
    // With content 500 high and 200 visible, an offset of 296 counts as newest and 295 does not.
    return content_height <= visible_height + 2 || scroll_offset + visible_height >= content_height - 4;
}

std::string composer_hint(const ChatState& chat)
{
    switch (chat.tab.kind) {
    case ChatTab::Kind::System:
        if (chat.store.membership)
            return fmt::format("Message {} system", chat.store.membership->display);
        return "System chat unavailable";
    case ChatTab::Kind::Global:
        return "Message Global";
    case ChatTab::Kind::Party:
        return "Message Party";
    case ChatTab::Kind::Direct:
        break;
    }
    net::PilotId const peer { chat.tab.pilot };
    std::string name = "Pilot";
    // The reply target comes first because it can name a peer who has no conversation summary yet;
    // "Pilot" remains when neither knows the name.
    if (chat.reply_target && chat.reply_target->id == peer)
        name = chat.reply_target->name;
    else if (auto const* summary = find_summary_by_peer(chat.store, peer))
        name = summary->peer.name;
    return "Message @" + name;
}

bool composer_enabled(const ChatState& chat)
{
    return !chat.composer_locked && (chat.own_pilot.has_value() || chat.store.status == ChatLinkStatus::Ready);
}

const net::ChatMessage* choose_critical_notice(const ChatStore& store, ChatClock::time_point now)
{
    int64_t const server_now = estimated_server_now(store, now);
    for (const auto& [id, message] : store.active_notices) {
        auto const* notice = critical_of(message);
        if (!notice)
            continue;
        // A notice expires at the very millisecond of its deadline. Without a server clock
        // deadlines are not applied, so the notice stays up.
        if (store.server_clock && notice->active_until_ms && server_now >= *notice->active_until_ms)
            continue;
        // The first match in the container's order wins. The pointer refers into the store, so use
        // it before active_notices changes.
        return &message;
    }
    return nullptr;
}

std::string critical_notice_countdown(const ChatStore& store, const net::ChatMessage& notice, ChatClock::time_point now)
{
    auto const* kind = std::get_if<cek::ServerNotice>(&notice.kind);
    if (!kind || !kind->active_until_ms || !store.server_clock)
        return {};
    int64_t remaining = 0;
    // With a positive deadline the difference can overflow only upwards, so it becomes the largest
    // value; any other overflow counts as no time left.
    if (__builtin_sub_overflow(*kind->active_until_ms, estimated_server_now(store, now), &remaining))
        remaining = *kind->active_until_ms > 0 ? std::numeric_limits<int64_t>::max() : 0;
    remaining = std::max<int64_t>(remaining, 0);
    // 2000 ms shows 2s and 2001 ms shows 3s. Testing the remainder instead of adding 999 first
    // avoids an overflow at the largest value.
    int64_t const seconds = remaining / 1000 + (remaining % 1000 != 0 ? 1 : 0);
    return fmt::format(" \u00b7 {}s", seconds);
}

ChatHudRect chat_hud_rect(float screen_width, float screen_height, ChatWindowMode mode)
{
    // On a screen 800 points high the minimised panel spans 724 to 788.
    float const height = mode == ChatWindowMode::Minimised ? 64 : chat_hud_height(screen_height) + 154;
    ChatHudRect rect;
    rect.left = 12;
    rect.right = rect.left + chat_hud_width(screen_width);
    rect.bottom = screen_height - 12;
    rect.top = rect.bottom - height;
    return rect;
}

} // namespace tervanix::client::chat
