/*
 * Keeps the inventory window's state in step with the server's replies. A request gets its id and
 * start time from begin_inventory_request, and the reply with that id ends it. Views carried by
 * snapshots, changes and refusals all pass through replace_view, which drops older revisions and
 * then repairs the draft, selection and tab. If no answer comes, expire_inventory_request gives up
 * and returns a Refresh, again at intervals until the state is settled. Nothing is sent from here:
 * the caller sends what it is handed and must keep calling the expiry check.
 */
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
    // The cast truncates, so 9.9 s counts as 9 and has not yet timed out.
    return std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
}

bool holds_weapon(const net::GroundInventoryView& view, net::GroundWeaponId id)
{
    return std::ranges::any_of(view.weapons, [id](const net::GroundWeaponAssembly& w) { return w.id == id; });
}

// Looks at loose parts only. A part built into a weapon does not count, so a selected part is
// deselected once it is fitted.
bool holds_part(const net::GroundInventoryView& view, net::GroundPartId id)
{
    auto const is = [id](const net::GroundPartInstance& p) { return p.id == id; };
    return std::ranges::any_of(view.secured_parts, is) || std::ranges::any_of(view.unsecured_parts, is);
}

bool selection_in_view(const InventorySelection& selection, const net::GroundInventoryView& view)
{
    if (auto const* part = std::get_if<net::GroundPartId>(&selection))
        return holds_part(view, *part);
    if (auto const* weapon = std::get_if<net::GroundWeaponId>(&selection))
        return holds_weapon(view, *weapon);
    // Other alternatives, such as no selection, have nothing that could go missing.
    return true;
}

bool nothing_selected(const GroundInventoryState& state)
{
    return std::holds_alternative<NoInventorySelection>(state.selection);
}

// A chosen part that left the pool leaves its slot empty.
void prune_draft_slots(GroundInventoryState& state)
{
    // The pool is read from state.view, so the new view must already be stored.
    std::vector<net::GroundPartInstance> const pool = draft_part_pool(state);
    for (auto& slot : state.draft_slots) {
        if (slot && std::ranges::none_of(pool, [&](const net::GroundPartInstance& p) { return p.id == *slot; }))
            slot.reset();
    }
}

// Stores the view unless it is older than the one held, then brings the
// window's draft, selection and tab in line with it.
bool replace_view(GroundInventoryState& state, const net::GroundInventoryView& view,
    std::optional<net::GroundWeaponId> weapon_to_select = std::nullopt)
{
    // An equal revision is accepted: with 7 held, 6 is dropped and another 7 is stored.
    if (state.view && view.revision < state.view->revision)
        return false;
    // Must be read before the assignment below, which makes it true for good.
    bool const had_view = state.view.has_value();
    state.view = view;
    prune_draft_slots(state);
    if (!selection_in_view(state.selection, view))
        state.selection = NoInventorySelection {};
    // A first view with nothing carried but a weapon opens on the weapons.
    if (!had_view && state.tab == InventoryTab::Carried && view.unsecured_parts.empty() && !view.weapons.empty())
        state.tab = InventoryTab::Weapons;
    // The caller must have found this weapon in the view, as it is selected here without a check.
    // The finished draft is cleared along with the filter.
    if (weapon_to_select) {
        reset_weapon_draft(state);
        state.tab = InventoryTab::Weapons;
        state.selection = *weapon_to_select;
        state.filter.clear();
    } else if (nothing_selected(state)) {
        // Runs after the tab may have changed, because the default depends on the tab.
        default_selection(state);
    }
    return true;
}

// After a build answered on the workbench: the first weapon the held view
// did not have.
std::optional<net::GroundWeaponId> first_new_weapon(const GroundInventoryState& state,
    const net::GroundInventoryView& view)
{
    // Only a draft without a base makes a new weapon, and only a strictly newer view can show it.
    // This has to run before replace_view, while the old view is still there to compare with:
    // weapons 3 and 5 held against 3, 5 and 9 received gives 9.
    if (!state.view || state.draft_base || state.tab != InventoryTab::Workbench
        || state.view->revision >= view.revision)
        return std::nullopt;
    for (const net::GroundWeaponAssembly& weapon : view.weapons) {
        if (!holds_weapon(*state.view, weapon.id))
            return weapon.id;
    }
    return std::nullopt;
}

InventoryMessageOutcome apply_snapshot(GroundInventoryState& state, const net::GroundInventoryView& view)
{
    // A snapshot that is not older ends the refresh cycle, but it does not answer a pending
    // request, so that request and its status stay.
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
    // A change with another request id still updates the view, but leaves the pending request
    // waiting.
    if (state.pending && state.pending->request_id == changed.request_id) {
        // A weapon named in advance wins if the new view holds it. Otherwise the two views are
        // compared to find a newly built one.
        if (state.pending_select && state.pending_select->request_id == changed.request_id && state.view
            && state.view->revision <= changed.view.revision && holds_weapon(changed.view, state.pending_select->weapon_id))
            select = state.pending_select->weapon_id;
        else
            select = first_new_weapon(state, changed.view);
        // The request is finished even if its view turns out to be too old to store. The refresh
        // cycle is left as it is.
        state.pending.reset();
        state.pending_select.reset();
        state.status.reset();
    }
    bool const replaced = replace_view(state, changed.view, select);
    // A selection is reported only when the view was stored, since otherwise the window did not
    // move to it.
    return { .view_replaced = replaced, .weapon_to_select = replaced ? select : std::nullopt };
}

bool refusal_answers(const GroundInventoryState& state, const std::optional<uint64_t>& request_id)
{
    // While a request waits, only a refusal with its id counts. With none waiting, only one
    // without an id does, so a late refusal of an abandoned request cannot replace the timeout
    // text.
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
    // A view sent along is used even when the refusal answers nothing here.
    if (!refused.view)
        return {};
    return { .view_replaced = replace_view(state, *refused.view) };
}

} // namespace

void reset_weapon_draft(GroundInventoryState& state)
{
    state.draft_base.reset();
    state.draft_slots = {};
    state.draft_name = default_weapon_draft_name;
}

void default_selection(GroundInventoryState& state)
{
    // Cleared first, so an empty list, a missing view or a tab without a default leaves nothing
    // selected.
    state.selection = NoInventorySelection {};
    if (!state.view)
        return;
    net::GroundInventoryView const& view = *state.view;
    switch (state.tab) {
    case InventoryTab::Weapons:
        // The equipped weapon comes before the first in the list.
        if (auto const* equipped = net::find_equipped_weapon(view))
            state.selection = equipped->id;
        else if (!view.weapons.empty())
            state.selection = view.weapons.front().id;
        break;
    case InventoryTab::Secured:
        if (!view.secured_parts.empty())
            state.selection = view.secured_parts.front().id;
        break;
    case InventoryTab::Carried:
        if (!view.unsecured_parts.empty())
            state.selection = view.unsecured_parts.front().id;
        break;
    case InventoryTab::ShipCargo:
    case InventoryTab::Workbench:
        break;
    }
}

std::vector<net::GroundPartInstance> draft_part_pool(const GroundInventoryState& state)
{
    std::vector<net::GroundPartInstance> pool;
    if (!state.view)
        return pool;
    // Carried parts that are not secured stay out of the pool.
    pool.assign(state.view->secured_parts.begin(), state.view->secured_parts.end());
    if (!state.draft_base)
        return pool;
    // A weapon being rebuilt offers its own fitted parts as well: 4 secured parts and a base with
    // 3 give 7. If that weapon has left the view, the secured parts alone remain.
    for (const net::GroundWeaponAssembly& weapon : state.view->weapons) {
        if (weapon.id == state.draft_base->weapon_id)
            pool.insert(pool.end(), weapon.parts.begin(), weapon.parts.end());
    }
    return pool;
}

GroundInventoryState new_ground_inventory_state(int64_t unix_ms)
{
    GroundInventoryState state;
    state.next_request_id = net::seed_ground_request_ids(unix_ms);
    return state;
}

// Does not check for a waiting request: a second call replaces the first, whose answer then no
// longer matches. Callers can ask inventory_ready beforehand. Because pending_select is cleared
// here, it must be set after this call, with the returned id.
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
    // An invalid message changes nothing and gives the same outcome as one that replaced no view.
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
    // A request sent at 0 s is given up at 10 s with a first Refresh, and the next follows at 20 s
    // if none of the replies has ended the cycle.
    if (state.pending && whole_seconds_since(state.pending->sent_at, now) >= request_timeout_s) {
        state.pending.reset();
        state.pending_select.reset();
        // Whether the lost request took effect is unknown, so inventory_ready stays false until
        // the refresh is settled.
        state.refresh_due = true;
        state.last_refresh = now;
        state.status = inventory_timeout_text;
        return net::ground_inventory_request::Refresh {};
    }
    if (!state.refresh_due)
        return std::nullopt;
    // With no last_refresh, a due refresh goes out at once.
    if (state.last_refresh && whole_seconds_since(*state.last_refresh, now) < request_timeout_s)
        return std::nullopt;
    state.last_refresh = now;
    // Not recorded as pending, so a refusal without an id can end the cycle.
    return net::ground_inventory_request::Refresh {};
}

} // namespace tervanix::client
