/*
 * Supplies the lines for ineligible offers and refused requests, and finds the tracked contract in
 * a log. Both texts come from tables indexed by the reason's numeric value, so table order must be
 * enumerator order.
 */
#include "net/quest_messages.h"

#include "net/wire_rules.h"

namespace tervanix::net {

std::string_view quest_ineligible_text(QuestIneligibleReason reason)
{
    static constexpr std::string_view texts[] = {
        "Already accepted this cycle",
        "Active contract limit reached",
        "Overlaps an active objective",
    };
    return texts[static_cast<size_t>(reason)];
}

std::string_view quest_refusal_text(QuestRefusalReason reason)
{
    // StaleBoard, the fifth reason, picks the fifth line. A reason inserted mid-enum needs its
    // text at the same place, or later reasons show a neighbour's line.
    static constexpr std::string_view texts[] = {
        "The contract request was invalid",
        "That Contracts Agent visit is no longer active",
        "A Contracts Agent is required",
        "The contract board is unavailable",
        "The contract board has refreshed",
        "That offer is no longer available",
        "That offer was already accepted this cycle",
        "The active contract limit is three",
        "That objective overlaps an active contract",
        "That active contract was not found",
        "The contract changed; the latest state is shown",
        "Return to the issuing Contracts Agent",
        "The objective is not complete",
        "The issuing warehouse lacks the required supply",
        "That contract cannot be tracked",
        "The reward could not be granted",
        "The contract service could not complete the request",
    };
    return texts[static_cast<size_t>(reason)];
}

// The result points into the log's own list, so it holds only while that log lives and the list is
// unchanged. A tracked id with no match gives null, just as no tracked id does.
const ActiveQuestView* find_active_quest(const QuestLogView& log)
{
    if (!log.tracked)
        return nullptr;
    for (const ActiveQuestView& quest : log.active)
        if (quest.id == *log.tracked)
            return &quest;
    return nullptr;
}

TERVANIX_WIRE_INSTANTIATE(QuestServerMessage);
TERVANIX_WIRE_INSTANTIATE(QuestClientRequest);
TERVANIX_WIRE_INSTANTIATE(QuestBoardView);
TERVANIX_WIRE_INSTANTIATE(QuestLogView);
TERVANIX_WIRE_INSTANTIATE(QuestDetailsView);

} // namespace tervanix::net
