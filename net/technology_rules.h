#pragma once
// What the technology window does with the server's technology messages and
// what its controls may ask: which messages it takes for its visit, how each
// node's two buttons read, and the requests they make.
//
// The window holds at most one record, the last one taken for its visit; each
// view replaces it whole, with no revision comparison.

#include "net/character_client_messages.h"
#include "net/character_server_messages.h"
#include "net/technology_views.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tervanix::net {

struct TechnologyWindowState {
    std::optional<WorldVisit> visit;      // adopted from the first view taken
    std::optional<TechnologyView> view;   // the record on screen
    std::optional<std::string> refusal;   // the server's last reason, shown until a view is taken
    bool operator==(const TechnologyWindowState&) const = default;
};

// TechnologyView is taken when the window has no visit yet (adopting the
// message's) or for its own visit; TechnologyUpdated and TechnologyRefused
// only for its own visit. A refusal shows its reason and replaces the record
// when it carries one; a view clears the reason. Returns whether the message
// was taken; other messages are never taken.
bool apply_technology_message(TechnologyWindowState& window, const CharacterServerReliable& message);

struct TechnologyNodeButtons {
    bool allocate_enabled = false;
    std::string allocate_label; // "Apply 3 pt", or "Apply" without a next rank cost
    bool refund_enabled = false;
    std::string refund_label; // "Refund +2 pt", or "Refund" without refund points
    // Why allocating is not possible: the locked reason, else "Maximum rank"
    // at the node's maximum, else "Not available".
    std::optional<std::string> allocate_note;
    // Why refunding is not possible: "Nothing to refund" at rank 0, else
    // "Needed by another node".
    std::optional<std::string> refund_note;
    bool operator==(const TechnologyNodeButtons&) const = default;
};

TechnologyNodeButtons technology_node_buttons(const TechnologyNodeView& node);

// Allocate asks for the next rank, never past the largest u32; refund for the
// rank below, never below 0. Nothing when the node's button is disabled. Both
// carry the revision of the view on screen.
std::optional<CharacterClientReliable> allocate_technology_request(
    const WorldVisit& visit, const TechnologyView& view, const TechnologyNodeView& node);
std::optional<CharacterClientReliable> refund_technology_request(
    const WorldVisit& visit, const TechnologyView& view, const TechnologyNodeView& node);

inline constexpr uint64_t TECHNOLOGY_GRANT_MIN = 1;
inline constexpr uint64_t TECHNOLOGY_GRANT_MAX = 1000;

// "technology-ui:{epoch}:{revision}:{points}", all in decimal.
std::string technology_grant_source_key(uint64_t epoch, uint64_t revision, uint64_t points);

// The development tools' grant of 1 to 1000 points; nothing outside that range.
std::optional<CharacterClientReliable> grant_technology_request(
    const WorldVisit& visit, const TechnologyView& view, uint64_t points);

} // namespace tervanix::net
