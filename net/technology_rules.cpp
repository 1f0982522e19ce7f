/*
 * Keeps the technology window in step with the server and builds the requests its controls make.
 * apply_technology_message fills the window state, the nodes of the view held there supply the
 * button texts, and the same view supplies the revision that allocate, refund and grant requests
 * carry. Building a request changes no rank or points locally; the window state changes only when
 * a message is taken.
 */
#include "net/technology_rules.h"

#include <fmt/format.h>
#include <limits>

namespace tervanix::net {

namespace sr = character_server_reliable;
namespace cr = character_client_reliable;

bool apply_technology_message(TechnologyWindowState& window, const CharacterServerReliable& message)
{
    // False while the window has no visit, so an update or refusal that arrives before the first
    // view is dropped.
    auto const own_visit = [&](const WorldVisit& visit) { return window.visit && *window.visit == visit; };
    if (const auto* view = std::get_if<sr::TechnologyView>(&message)) {
        // Unlike the other two messages, a view also passes when no visit is set; once one is
        // adopted, nothing here clears it.
        if (window.visit && !own_visit(view->visit))
            return false;
        window.visit = view->visit;
        window.view = view->view;
        window.refusal.reset();
        return true;
    }
    if (const auto* updated = std::get_if<sr::TechnologyUpdated>(&message)) {
        if (!own_visit(updated->visit))
            return false;
        window.view = updated->view;
        window.refusal.reset();
        return true;
    }
    if (const auto* refused = std::get_if<sr::TechnologyRefused>(&message)) {
        if (!own_visit(refused->visit))
            return false;
        window.refusal = refused->reason;
        // A refusal without a view leaves the record on screen as it was, with only the reason
        // changed.
        if (refused->view)
            window.view = *refused->view;
        return true;
    }
    return false;
}

TechnologyNodeButtons technology_node_buttons(const TechnologyNodeView& node)
{
    TechnologyNodeButtons buttons;
    buttons.allocate_enabled = node.can_allocate;
    buttons.allocate_label = node.next_rank_cost ? fmt::format("Apply {} pt", *node.next_rank_cost) : "Apply";
    buttons.refund_enabled = node.can_refund;
    buttons.refund_label = node.refund_points ? fmt::format("Refund +{} pt", *node.refund_points) : "Refund";
    // The locked reason is noted even if can_allocate is set; the other notes appear only on a
    // disabled button.
    if (node.locked_reason)
        buttons.allocate_note = *node.locked_reason;
    else if (!node.can_allocate)
        buttons.allocate_note = node.rank == node.max_rank ? "Maximum rank" : "Not available";
    if (!node.can_refund)
        buttons.refund_note = node.rank == 0 ? "Nothing to refund" : "Needed by another node";
    return buttons;
}

std::optional<CharacterClientReliable> allocate_technology_request(
    const WorldVisit& visit, const TechnologyView& view, const TechnologyNodeView& node)
{
    // At the largest u32, rank + 1 would wrap to 0 and ask for the wrong rank.
    if (!node.can_allocate || node.rank == std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    // The request names the target rank, not a step: from rank 2 it asks for 3, and a refund asks
    // for 1.
    return cr::AllocateTechnology { { visit, node.id, node.rank + 1, view.revision } };
}

std::optional<CharacterClientReliable> refund_technology_request(
    const WorldVisit& visit, const TechnologyView& view, const TechnologyNodeView& node)
{
    if (!node.can_refund || node.rank == 0)
        return std::nullopt;
    return cr::RefundTechnology { { visit, node.id, node.rank - 1, view.revision } };
}

std::string technology_grant_source_key(uint64_t epoch, uint64_t revision, uint64_t points)
{
    // Built from its inputs alone, so repeating a grant at the same revision gives the same key:
    // epoch 4, revision 9 and 50 points always make "technology-ui:4:9:50".
    return fmt::format("technology-ui:{}:{}:{}", epoch, revision, points);
}

std::optional<CharacterClientReliable> grant_technology_request(
    const WorldVisit& visit, const TechnologyView& view, uint64_t points)
{
    if (points < TECHNOLOGY_GRANT_MIN || points > TECHNOLOGY_GRANT_MAX)
        return std::nullopt;
    return cr::GrantTechnologyPoints {
        visit, points, technology_grant_source_key(visit.epoch, view.revision, points), view.revision
    };
}

} // namespace tervanix::net
