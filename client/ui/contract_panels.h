#pragma once
// The small bodies the contract displays share: the tracker's frame in the
// top-right corner, the right-hand part of its "CONTRACT LINK" header (the
// "OPEN LOG" button and the active count), the two sides of the Contract Log
// and Contracts Agent window headers, a contract row's tier word, an offer
// card's tier badge and its "Accept" button with the reasons it is disabled.
// The tracker, the log and the agent's board own their state and hand it in.
//
//     show_offer_accept_button(board_busy, offer_eligibility(offer.eligibility), chosen, offer.id, board.cycle, visit);
//     if (chosen) send(*chosen);

#include "client/ui/ui_style.h"
#include "net/quest_messages.h"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tervanix::client {

inline constexpr std::string_view contract_tracker_area_id = "contract_tracker";
// The tracker sits at the screen's top-right corner, 12 points in; its
// vertical offset is the in-world UI layer's.
inline const ImVec2 contract_tracker_anchor { 1, 0 };
inline constexpr float contract_tracker_offset_x = -12;
inline constexpr float contract_tracker_width = 292;

// The tracker's frame, 292 points wide, holding its body, then a 2-point
// accent line on its top edge, 68 points long or the frame's width.
void show_contract_tracker_frame(const std::function<void()>& tracker_body);

// "{:02}/03": at most three contracts are active.
std::string active_contract_count_text(size_t active_count);
// Right to left at the row's right edge: the "OPEN LOG" button (a click sets
// `open_log`), then the active count in text_muted.
void show_contract_link_actions(bool& open_log, size_t active_count);

// The header's left column: the kicker in mono-medium 10 in accent, the
// title in display 26 in text_bright.
void show_contract_header_titles(std::string_view kicker, std::string_view title);
// The header's status at the row's right edge, centred on the item drawn
// before it on the row (the title column): mono-medium 10 in text_muted.
void show_contract_header_status(std::string_view status);

// "Routine", "Frontier", "Hazardous".
std::string_view contract_tier_word(net::QuestTier tier);
// The tier word at the row's right edge, in mono-medium 8.5 in text_muted.
void show_contract_tier_text(net::QuestTier tier);

// A tinted badge holding `text`: tone 0 green (111, 191, 143), 1 blue
// (103, 174, 219), 2 red (225, 119, 94); fill the tone at alpha 18, a 1-point
// outline in it, margin 8 by 4, corner radius 3.
void show_status_badge(uint8_t tone, std::string_view text);
// The offer's tier as a badge, the tier as the tone.
void show_offer_tier_badge(net::QuestTier tier);

// An offer's eligibility as the card reads it.
enum class OfferEligibility : uint8_t { AcceptedThisCycle = 0, ActiveLimitReached = 1, OverlapsActiveQuest = 2, Eligible = 3 };
OfferEligibility offer_eligibility(const net::QuestEligibility& eligibility);
// Why "Accept" is disabled for an ineligible offer; none for an eligible one.
std::optional<std::string_view> offer_refusal_text(OfferEligibility eligibility);
bool offer_accept_enabled(bool busy, OfferEligibility eligibility);

// The toolkit's "Accept" button, 108 x 32 at least, in the surrounding
// style; enabled only while not busy and eligible. A click sets `chosen` to
// accept `offer` of board `cycle` on `visit`. Hovering shows the refusal
// text of an ineligible offer.
UiResponse show_offer_accept_button(bool busy, OfferEligibility eligibility,
    std::optional<net::quest_request::Accept>& chosen, net::QuestOfferId offer, uint64_t cycle, const net::WorldVisit& visit);

} // namespace tervanix::client
