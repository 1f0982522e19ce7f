#include "client/ground/ground_inventory.h"

#include "net/character_checks.h"

#include <algorithm>

namespace tervanix::client {

namespace {

namespace gim = net::ground_inventory_message;

// A request is abandoned once this many whole seconds have passed without an
// answer, and Refresh is repeated at the same interval.
constexpr int64_t request_timeout_s = 10;

// Whole seconds from `since` to `now`; 0 when the clock reads earlier.
int64_t whole_seconds_since(InventoryInstant since, InventoryInstant now)
{
    if (now <= since)
        return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
}

bool holds_weapon(const net::GroundInventoryView& view, net::GroundWeaponId id)
{
    return std::ranges::any_of(view.weapons, [id](const net::GroundWeaponAssembly& w) { return w.id == id; });
}

// Stores the view unless it is older than the one held.
bool replace_view(GroundInventoryState& state, const net::GroundInventoryView& view)
{
    if (state.view && view.revision < state.view->revision)
        return false;
    state.view = view;
    return true;
}

InventoryMessageOutcome apply_snapshot(GroundInventoryState& state, const net::GroundInventoryView& view)
{
    if (!state.view || view.revision >= state.view->revision) {
        state.refresh_due = false;
        state.last_refresh.reset();
        if (!state.pending)
            state.status.reset();
    }
    return { .view_replaced = replace_view(state, view) };
}

InventoryMessageOutcome apply_changed(GroundInventoryState& state, const gim::Changed& changed)
{
    std::optional<net::GroundWeaponId> select;
    if (state.pending && state.pending->request_id == changed.request_id) {
        if (state.pending_select && state.pending_select->request_id == changed.request_id && state.view
            && state.view->revision <= changed.view.revision && holds_weapon(changed.view, state.pending_select->weapon_id))
            select = state.pending_select->weapon_id;
        state.pending.reset();
        state.pending_select.reset();
        state.status.reset();
    }
    bool const replaced = replace_view(state, changed.view);
    return { .view_replaced = replaced, .weapon_to_select = replaced ? select : std::nullopt };
}

bool refusal_answers(const GroundInventoryState& state, const std::optional<uint64_t>& request_id)
{
    if (state.pending)
        return request_id && *request_id == state.pending->request_id;
    return !request_id;
}

InventoryMessageOutcome apply_refused(GroundInventoryState& state, const gim::Refused& refused)
{
    if (refusal_answers(state, refused.request_id)) {
        state.pending.reset();
        state.pending_select.reset();
        state.refresh_due = false;
        state.last_refresh.reset();
        state.status = refused.reason;
    }
    if (!refused.view)
        return {};
    return { .view_replaced = replace_view(state, *refused.view) };
}

} // namespace

GroundInventoryState new_ground_inventory_state(int64_t unix_ms)
{
    GroundInventoryState state;
    state.next_request_id = net::seed_ground_request_ids(unix_ms);
    return state;
}

uint64_t begin_inventory_request(GroundInventoryState& state, InventoryInstant now)
{
    uint64_t const id = net::take_ground_request_id(state.next_request_id);
    state.pending = PendingInventoryRequest { id, now };
    state.pending_select.reset();
    return id;
}

bool inventory_ready(const GroundInventoryState& state)
{
    return state.view && !state.pending && !state.refresh_due;
}

InventoryMessageOutcome apply_ground_inventory_message(GroundInventoryState& state,
    const net::GroundInventoryMessage& message)
{
    if (!net::validate_ground_inventory_message(message))
        return {};
    if (auto const* snapshot = std::get_if<gim::Snapshot>(&message))
        return apply_snapshot(state, snapshot->value);
    if (auto const* changed = std::get_if<gim::Changed>(&message))
        return apply_changed(state, *changed);
    if (auto const* refused = std::get_if<gim::Refused>(&message))
        return apply_refused(state, *refused);
    return {};
}

std::optional<net::GroundInventoryRequest> expire_inventory_request(GroundInventoryState& state, InventoryInstant now)
{
    if (state.pending && whole_seconds_since(state.pending->sent_at, now) >= request_timeout_s) {
        state.pending.reset();
        state.pending_select.reset();
        state.refresh_due = true;
        state.last_refresh = now;
        state.status = inventory_timeout_text;
        return net::ground_inventory_request::Refresh {};
    }
    if (!state.refresh_due)
        return std::nullopt;
    if (state.last_refresh && whole_seconds_since(*state.last_refresh, now) < request_timeout_s)
        return std::nullopt;
    state.last_refresh = now;
    return net::ground_inventory_request::Refresh {};
}

} // namespace tervanix::client
