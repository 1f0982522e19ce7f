#pragma once
// The party HUD in the top-left corner: the "CREW LINK" roster with one card
// per member (portrait, name and badge, shield and health bars, activity,
// voice button) and, below it, a pending invitation with "ACCEPT" and
// "DECLINE". It draws from what it is handed and changes nothing: the clicks
// come back as party commands and voice mute toggles for the caller to send
// and apply.
//
//     PartyHudActions const actions = show_party_hud(ui, play.party, play.party_invite, own, portraits, voice);
//     for (const net::PartyCommand& command : actions.commands) send(command);
//
// The rules the cards draw from (flags, initials, health colour and percent,
// the pointer rectangle) are pure functions declared first.

#include "client/hud/party_portraits.h"
#include "client/ui/account_backdrop.h"
#include "net/party_messages.h"

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::client::hud {

// What the voice session shows of the members this frame.
struct PartyHudVoice {
    std::vector<uint64_t> speaking; // heard in the last playout tick, and the local pilot while transmitting
    std::vector<uint64_t> muted;    // muted in the voice session or blocked in chat
    bool voice_enabled = true;
};

struct PartyHudActions {
    std::vector<net::PartyCommand> commands; // Accept or Decline of the pending invite
    std::vector<uint64_t> mute_toggles;      // pilot ids, in click order
};

// ---- pure rules ----

struct MemberFlags {
    bool leader = false;
    bool self = false;
    bool present = false;
    bool muted = false;
    bool speaking = false; // heard and not muted
    bool operator==(const MemberFlags&) const = default;
};
MemberFlags party_member_flags(const net::PartySnapshot& party, const net::PartyMember& member,
    std::optional<uint64_t> own_pilot, const PartyHudVoice& voice);

// The first character of each of the first two words, or the first two of a
// one-word name, upper-cased; "?" for a name without one.
std::string party_member_initials(std::string_view name);

// The health bar's fill: none at 0 or without presence; red at a quarter or
// less; else red in space, green on foot, orange in transit.
std::optional<ImU32> health_fill_colour(const std::optional<net::PartyPresence>& presence);
// "--" without presence, else the health as a whole percentage ("25%").
std::string health_percent_text(const std::optional<net::PartyPresence>& presence);
// "{:02} LINKED" is the roster header's; the status word of a member:
// "IN SPACE", "ON FOOT", "IN TRANSIT" or "OFFLINE".
std::string_view party_activity_text(const std::optional<net::PartyPresence>& presence);

// The HUD's rectangle before the toolkit has shown it once, in points.
UiRect party_hud_estimated_rect(size_t member_count, bool has_party, bool has_invite);

// ---- the UI ----

// The rectangle the toolkit remembers for "party_hud", none before it was shown.
std::optional<UiRect> read_party_hud_area_rect(ImGuiContext* ui);
// Whether the pointer (physical pixels) rests on the HUD; false with nothing shown.
bool party_hud_contains_pointer(ImGuiContext* ui, const double cursor[2], const std::optional<net::PartySnapshot>& party,
    const std::optional<net::PartyInvite>& invite);

PartyHudActions show_party_hud(ImGuiContext* ui, const std::optional<net::PartySnapshot>& party,
    const std::optional<net::PartyInvite>& invite, std::optional<uint64_t> own_pilot, const PortraitCache* portraits,
    const PartyHudVoice& voice);

} // namespace tervanix::client::hud
