// The ground inventory's request bookkeeping: request ids, the time-out and
// its repeated Refresh on a steady clock, and what Snapshot, Changed and
// Refused do to a waiting request, a due refresh, the status line and the
// held view.
#include "client/ground/ground_inventory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
namespace gim = net::ground_inventory_message;

// Checks the inventory's request bookkeeping without a server: requests, clock readings and
// messages are handed to a plain state, and its fields are compared afterwards. One request can
// wait at a time, and a message answers it only by carrying its id. A request left unanswered
// turns into a due refresh, which repeats until a snapshot or a fitting refusal ends it. Revisions
// decide independently of this whether a message's view replaces the held one, and an accepted
// view then adjusts selection, tab and weapon draft.
constexpr uint64_t ceiling = (uint64_t { 1 } << 62) - 1;
// A fixed instant, so no test depends on the real clock. It lies far enough from the epoch for
// readings a few seconds earlier to be ordinary values too.
InventoryInstant const t0 = InventoryClock::time_point {} + 5000s;

net::GroundPartInstance part(uint64_t id, net::GroundPartDefinition definition = net::GroundPartDefinition::Frame2)
{
    return { net::GroundPartId { id }, definition, 1 };
}

net::GroundWeaponAssembly rifle(uint64_t id)
{
    using D = net::GroundPartDefinition;
    // Ten ids are set aside per weapon: rifle 3 has parts 31 to 34 and rifle 4 has 41 to 44. They
    // stay apart from each other and from the carried parts, which start at 1000.
    uint64_t const base = id * 10;
    return { net::GroundWeaponId { id }, "Rifle",
        { part(base + 1, D::Frame2), part(base + 2, D::Grip3), part(base + 3, D::Blaster), part(base + 4, D::Ammo1) } };
}

// A view whose revision and number of carried parts tell it apart.
net::GroundInventoryView view(uint64_t revision, size_t carried = 1, std::vector<uint64_t> weapons = {})
{
    net::GroundInventoryView v;
    v.revision = revision;
    // Carried parts get the ids 1000, 1001 and so on. Part 1000 is therefore what a default
    // selection on the carried tab finds.
    for (size_t i = 0; i < carried; ++i)
        v.unsecured_parts.push_back(part(1000 + i));
    for (uint64_t w : weapons)
        v.weapons.push_back(rifle(w));
    return v;
}

TEST(GroundInventory, RequestIdsStayWithinOneToTheCeiling)
{
    struct Case {
        uint64_t counter, id, next;
    };
    // The counter is first brought into the range from 1 to the ceiling, then used as the id, and
    // then moved on. 0 is lifted to 1, anything above the ceiling is lowered to it, and after the
    // ceiling the next id is 1 again, so 0 is never handed out.
    const Case cases[] = {
        { 0, 1, 2 },
        { 1, 1, 2 },
        { 41, 41, 42 },
        { ceiling - 1, ceiling - 1, ceiling },
        { ceiling, ceiling, 1 },
        { uint64_t { 1 } << 63, ceiling, 1 },
        { UINT64_MAX, ceiling, 1 },
    };
    for (const Case& c : cases) {
        GroundInventoryState state;
        state.next_request_id = c.counter;
        // A weapon choice left over from an earlier request, which could otherwise be applied to
        // the answer of the new one.
        state.pending_select = PendingWeaponSelect { 3, net::GroundWeaponId { 4 } };
        EXPECT_EQ(begin_inventory_request(state, t0), c.id) << c.counter;
        EXPECT_EQ(state.next_request_id, c.next) << c.counter;
        ASSERT_TRUE(state.pending);
        EXPECT_EQ(state.pending->request_id, c.id);
        EXPECT_EQ(state.pending->sent_at, t0);
        EXPECT_FALSE(state.pending_select) << "a new request drops the weapon to select";
    }
}

TEST(GroundInventory, SeededFromTheWallClock)
{
    EXPECT_EQ(new_ground_inventory_state(0).next_request_id, 1u);
    // Each unit of the clock is worth 65536 ids, so a state created one unit later starts that
    // much higher and does not soon meet the ids used before.
    EXPECT_EQ(new_ground_inventory_state(1000).next_request_id, 1000u * 65536);
    // 2^50 * 65536 is 2^66, which does not fit 64 bits and would wrap to 0. The seed has to be
    // limited to the ceiling instead.
    EXPECT_EQ(new_ground_inventory_state(int64_t { 1 } << 50).next_request_id, ceiling);
}

TEST(GroundInventory, ReadyOnlyWithAViewAndNothingWaiting)
{
    // Three conditions must hold together: a view is held, no refresh is due and no request waits.
    // The steps below change one of them at a time.
    GroundInventoryState state;
    EXPECT_FALSE(inventory_ready(state));
    state.view = view(1);
    EXPECT_TRUE(inventory_ready(state));
    state.refresh_due = true;
    EXPECT_FALSE(inventory_ready(state));
    state.refresh_due = false;
    begin_inventory_request(state, t0);
    EXPECT_FALSE(inventory_ready(state));
}

// Frames at growing times after a request sent at t0: when the Refresh goes out.
TEST(GroundInventory, AnUnansweredRequestIsAbandonedAfterTenWholeSecondsThenRefreshRepeats)
{
    GroundInventoryState state;
    state.view = view(1);
    begin_inventory_request(state, t0);
    struct Frame {
        std::chrono::nanoseconds at;
        bool refresh;
        const char* why;
    };
    // Elapsed time is cut to whole seconds and compared with 10. The next wait starts at the frame
    // that really sent the last Refresh, not on a fixed grid: the second goes out at 20.2 s, so
    // 30.1 s is still too early and 30.2 s is due.
    const Frame frames[] = {
        { -3s, false, "a clock reading earlier counts as no time" },
        { 0s, false, "just sent" },
        { 9990ms, false, "9.99 s is 9 whole seconds" },
        { 10s, true, "abandoned at the first frame at 10 s" },
        { 10500ms, false, "the next Refresh waits 10 s" },
        { 19999ms, false, "9 whole seconds since the last Refresh" },
        { 20200ms, true, "10 s after the frame that sent the last one" },
        { 30100ms, false, "9.9 s after it" },
        { 30200ms, true, "10 s after it" },
    };
    // One state runs through all frames, so their order matters: each result depends on the
    // Refresh sent before it.
    for (const Frame& f : frames) {
        auto const request = expire_inventory_request(state, t0 + f.at);
        EXPECT_EQ(request.has_value(), f.refresh) << f.why;
        if (request) {
            EXPECT_TRUE(std::holds_alternative<net::ground_inventory_request::Refresh>(*request));
        }
    }
    // The first time-out already ended the request. What keeps the Refresh repeating afterwards is
    // the due flag, which sending one does not clear.
    EXPECT_FALSE(state.pending);
    EXPECT_TRUE(state.refresh_due);
    EXPECT_EQ(state.status, std::optional<std::string>(inventory_timeout_text));
    EXPECT_EQ(state.last_refresh, t0 + 30200ms);
}

TEST(GroundInventory, TheTimeOutDropsTheWeaponToSelect)
{
    GroundInventoryState state;
    begin_inventory_request(state, t0);
    // Set after the request has begun, because beginning one clears this field.
    state.pending_select = PendingWeaponSelect { state.pending->request_id, net::GroundWeaponId { 2 } };
    ASSERT_TRUE(expire_inventory_request(state, t0 + 10s));
    EXPECT_FALSE(state.pending_select);
    EXPECT_EQ(state.last_refresh, t0 + 10s);
}

TEST(GroundInventory, NothingIsDueWhileIdle)
{
    GroundInventoryState state;
    state.view = view(1);
    // Even 1000 s without a request cause no Refresh, since time counts only from a request sent
    // or a refresh due.
    EXPECT_FALSE(expire_inventory_request(state, t0 + 1000s));
    state.refresh_due = true; // due without a Refresh sent yet: at once
    EXPECT_TRUE(expire_inventory_request(state, t0));
}

// One message applied to a state: the bookkeeping and the view after it.
TEST(GroundInventory, MessagesAnswerTheWaitingRequestAndReplaceTheView)
{
    // The id of the waiting request. Cases use this number for an answer and the next one for a
    // message about something else.
    constexpr uint64_t waiting = 7;
    struct Before {
        std::optional<uint64_t> held_revision;
        std::optional<uint64_t> pending;
        bool refresh_due = false;
        const char* status; // none when null
    };
    struct After {
        std::optional<uint64_t> revision;
        size_t carried;
        bool pending;
        bool refresh_due;
        const char* status; // none when null
    };
    struct Case {
        const char* name;
        Before before;
        net::GroundInventoryMessage message;
        After after;
    };
    // Its revision 9 is newer than any held one, so only the invalid part id 0 can be the reason
    // for turning the message away.
    net::GroundInventoryView bad = view(9);
    bad.unsecured_parts[0].id = net::GroundPartId { 0 };
    // The held view carries one part, so a count of 2 or 3 afterwards shows that it was replaced.
    // That happens for an equal or newer revision, whether or not the message answers. An older
    // view is ignored, yet the answer carrying it still ends the request. A snapshot ends a
    // refresh but never a request, and clears the status only when none waits. Changed ends a
    // request but not a refresh. A refusal shows its text if it has the waiting id, or has no id
    // while nothing waits.
    const Case cases[] = {
        { "first snapshot", { std::nullopt, std::nullopt, false, "old" }, gim::Snapshot { view(5, 2) },
            { 5, 2, false, false, nullptr } },
        { "older snapshot changes nothing at all", { 5, std::nullopt, true, "old" }, gim::Snapshot { view(4, 2) },
            { 5, 1, false, true, "old" } },
        { "same revision replaces and ends the refresh", { 5, std::nullopt, true, "old" },
            gim::Snapshot { view(5, 3) }, { 5, 3, false, false, nullptr } },
        { "snapshot while waiting keeps the status", { 5, waiting, true, "old" }, gim::Snapshot { view(6, 2) },
            { 6, 2, true, false, "old" } },
        { "changed answers", { 5, waiting, true, "old" }, gim::Changed { waiting, view(6, 2) },
            { 6, 2, false, true, nullptr } },
        { "changed for another id", { 5, waiting, false, "old" }, gim::Changed { waiting + 1, view(6, 2) },
            { 6, 2, true, false, "old" } },
        { "changed answers with an older view", { 5, waiting, false, "old" }, gim::Changed { waiting, view(4, 2) },
            { 5, 1, false, false, nullptr } },
        { "refusal answers", { 5, waiting, true, nullptr },
            gim::Refused { waiting, "Inventory is full", std::nullopt }, { 5, 1, false, false, "Inventory is full" } },
        { "refusal without id while waiting", { 5, waiting, true, "old" },
            gim::Refused { std::nullopt, "Too far", view(6, 2) }, { 6, 2, true, true, "old" } },
        { "refusal without id while idle ends the refresh", { 5, std::nullopt, true, nullptr },
            gim::Refused { std::nullopt, "Too far", std::nullopt }, { 5, 1, false, false, "Too far" } },
        { "refusal for another id keeps waiting", { 5, waiting, false, nullptr },
            gim::Refused { waiting + 1, "Too far", view(6, 2) }, { 6, 2, true, false, nullptr } },
        { "refusal with an id while idle answers nothing", { 5, std::nullopt, true, nullptr },
            gim::Refused { waiting, "Too far", view(4, 2) }, { 5, 1, false, true, nullptr } },
        { "a message the check refuses", { 5, waiting, true, "old" }, gim::Snapshot { bad },
            { 5, 1, true, true, "old" } },
        { "loot is not the inventory's", { 5, waiting, true, "old" }, gim::LootSnapshot {},
            { 5, 1, true, true, "old" } },
    };
    for (const Case& c : cases) {
        GroundInventoryState state;
        if (c.before.held_revision)
            state.view = view(*c.before.held_revision);
        if (c.before.pending)
            state.pending = PendingInventoryRequest { *c.before.pending, t0 };
        // A due refresh and the time of its last sending are set together, because the comparison
        // below expects the time to be present exactly while a refresh is due.
        state.refresh_due = c.before.refresh_due;
        if (c.before.refresh_due)
            state.last_refresh = t0;
        if (c.before.status)
            state.status.emplace(c.before.status);

        // The returned outcome is not looked at here. The weapon it may name has a test of its
        // own.
        apply_ground_inventory_message(state, c.message);
        ASSERT_EQ(state.view.has_value(), c.after.revision.has_value()) << c.name;
        if (state.view) {
            EXPECT_EQ(state.view->revision, *c.after.revision) << c.name;
            EXPECT_EQ(state.view->unsecured_parts.size(), c.after.carried) << c.name;
        }
        EXPECT_EQ(state.pending.has_value(), c.after.pending) << c.name;
        EXPECT_EQ(state.refresh_due, c.after.refresh_due) << c.name;
        EXPECT_EQ(state.last_refresh.has_value(), c.after.refresh_due) << c.name;
        EXPECT_EQ(state.status, c.after.status ? std::optional<std::string>(c.after.status) : std::nullopt) << c.name;
    }
}

// The remembered weapon is reported only if the answer's view was accepted and still lists it.
TEST(GroundInventory, AnAnswerSelectsTheChangedWeaponWhileItIsStillThere)
{
    struct Case {
        const char* name;
        uint64_t answer_revision;
        std::vector<uint64_t> weapons;
        std::optional<uint64_t> selected;
    };
    // In the last case the held view also lists weapon 3, but revision 4 is older than 5, so the
    // answer is stale and selects nothing.
    const Case cases[] = {
        { "still listed", 6, { 2, 3 }, 3 },
        { "gone", 6, { 2 }, std::nullopt },
        { "older answer", 4, { 3 }, std::nullopt },
    };
    for (const Case& c : cases) {
        GroundInventoryState state;
        state.view = view(5, 1, { 3 });
        uint64_t const id = begin_inventory_request(state, t0);
        // The id ties the choice to this one request. It has to follow the begin call, which would
        // wipe it.
        state.pending_select = PendingWeaponSelect { id, net::GroundWeaponId { 3 } };
        auto const outcome = apply_ground_inventory_message(state, gim::Changed { id, view(c.answer_revision, 1, c.weapons) });
        EXPECT_EQ(outcome.weapon_to_select, c.selected ? std::optional(net::GroundWeaponId { *c.selected }) : std::nullopt)
            << c.name;
        // The choice is used up by the answer even when nothing could be selected, so it cannot
        // act on a later one.
        EXPECT_FALSE(state.pending_select) << c.name;
        EXPECT_FALSE(state.pending) << c.name;
    }
}

TEST(GroundInventory, AnAnswerAfterTheTimeOutIsNoLongerTheAnswer)
{
    GroundInventoryState state;
    state.view = view(5);
    uint64_t const id = begin_inventory_request(state, t0);
    // After this the state knows no waiting id, so the Changed below matches nothing although it
    // carries the right number.
    ASSERT_TRUE(expire_inventory_request(state, t0 + 10s));
    apply_ground_inventory_message(state, gim::Changed { id, view(6, 2) });
    // The late message is still useful as news: its view is newer and is taken, while the refresh
    // and the time-out text stay.
    EXPECT_EQ(state.view->revision, 6u);
    EXPECT_TRUE(state.refresh_due) << "only a snapshot or an answering refusal ends the refresh";
    EXPECT_EQ(state.status, std::optional<std::string>(inventory_timeout_text));
    // Revision 6 again, equal to the held one. That suffices to end the refresh, which matters
    // when nothing changed on the server in the meantime.
    apply_ground_inventory_message(state, gim::Snapshot { view(6, 2) });
    EXPECT_FALSE(state.refresh_due);
    EXPECT_FALSE(state.status);
    EXPECT_TRUE(inventory_ready(state));
}


TEST(GroundInventory, AViewPrunesTheDraftAndKeepsTheSelectionInLine)
{
    using D = net::GroundPartDefinition;
    GroundInventoryState state;
    // The draft may name parts that a later view no longer has. Parts 50 and 51 start in the
    // secured pool, both are put into draft slots, and 51 is also selected.
    net::GroundInventoryView first = view(5, 1, { 3 });
    first.secured_parts = { part(50, D::Frame2), part(51, D::Grip3) };
    apply_ground_inventory_message(state, gim::Snapshot { first });
    state.draft_slots[0] = net::GroundPartId { 50 };
    state.draft_slots[2] = net::GroundPartId { 51 };
    state.selection = net::GroundPartId { 51 };

    net::GroundInventoryView second = first;
    // The newer revision makes the state accept the view in which only part 50 is left.
    second.revision = 6;
    second.secured_parts = { part(50, D::Frame2) };
    apply_ground_inventory_message(state, gim::Snapshot { second });
    // Slots are checked one by one: a part that is still there keeps its place, and only the
    // missing one is cleared.
    EXPECT_EQ(state.draft_slots[0], std::optional(net::GroundPartId { 50 }));
    EXPECT_FALSE(state.draft_slots[2]) << "the grip left the pool";
    EXPECT_EQ(state.selection, InventorySelection { net::GroundPartId { 1000 } })
        << "a vanished selection falls back to the tab's default";
}

TEST(GroundInventory, TheFirstViewMovesAnEmptyCarriedTabToTheWeaponsOnce)
{
    struct Case {
        const char* name;
        bool held_before;
        InventoryTab tab;
        size_t carried;
        std::vector<uint64_t> weapons;
        InventoryTab after;
    };
    // The tab moves only if all of this holds: no view was held, the carried tab is open, nothing
    // is carried, and there is a weapon to show. Each other case breaks one condition.
    const Case cases[] = {
        { "first view, weapons only", false, InventoryTab::Carried, 0, { 3 }, InventoryTab::Weapons },
        { "first view with carried parts", false, InventoryTab::Carried, 1, { 3 }, InventoryTab::Carried },
        { "first view, nothing at all", false, InventoryTab::Carried, 0, {}, InventoryTab::Carried },
        { "first view on another tab", false, InventoryTab::Secured, 0, { 3 }, InventoryTab::Secured },
        { "a later view", true, InventoryTab::Carried, 0, { 3 }, InventoryTab::Carried },
    };
    for (const Case& c : cases) {
        GroundInventoryState state;
        state.tab = c.tab;
        // The earlier view is empty of carried parts too, so holding a view at all is what makes
        // the difference. A player who later returns to an empty carried tab is not moved off it.
        if (c.held_before)
            state.view = view(4, 0);
        apply_ground_inventory_message(state, gim::Snapshot { view(5, c.carried, c.weapons) });
        EXPECT_EQ(state.tab, c.after) << c.name;
    }
}

TEST(GroundInventory, DefaultSelectionByTab)
{
    using D = net::GroundPartDefinition;
    net::GroundInventoryView v = view(5, 2, { 3, 4 });
    v.secured_parts = { part(60, D::Blaster) };
    struct Case {
        InventoryTab tab;
        std::optional<uint64_t> equipped;
        InventorySelection expected;
    };
    // The part tabs take the first entry of their list. The weapons tab prefers the equipped
    // weapon, here 4, over the first one, 3. The remaining two tabs have no default and clear the
    // selection.
    const Case cases[] = {
        { InventoryTab::Carried, std::nullopt, net::GroundPartId { 1000 } },
        { InventoryTab::Secured, std::nullopt, net::GroundPartId { 60 } },
        { InventoryTab::Weapons, std::nullopt, net::GroundWeaponId { 3 } },
        { InventoryTab::Weapons, 4, net::GroundWeaponId { 4 } },
        { InventoryTab::ShipCargo, std::nullopt, NoInventorySelection {} },
        { InventoryTab::Workbench, std::nullopt, NoInventorySelection {} },
    };
    for (const Case& c : cases) {
        GroundInventoryState state;
        state.view = v;
        if (c.equipped)
            state.view->equipped = net::GroundWeaponId { *c.equipped };
        state.tab = c.tab;
        // An id that is in none of the lists, so a selection left untouched would fail every case.
        state.selection = net::GroundPartId { 9999 };
        default_selection(state);
        EXPECT_EQ(state.selection, c.expected) << int(c.tab);
    }
    GroundInventoryState empty;
    empty.view = view(5, 0);
    default_selection(empty);
    EXPECT_EQ(empty.selection, InventorySelection {}) << "an empty list selects nothing";
}

// A build is recognised by comparing views: the answer has a newer revision and lists a weapon the
// held view did not have, while the workbench tab is open.
TEST(GroundInventory, AnAnsweredBuildSelectsTheNewWeaponOnlyFromTheWorkbench)
{
    struct Case {
        const char* name;
        InventoryTab tab;
        bool modifying;
        uint64_t answer_revision;
        std::optional<uint64_t> selected;
    };
    const Case cases[] = {
        { "on the workbench", InventoryTab::Workbench, false, 6, 5 },
        { "left the workbench", InventoryTab::Secured, false, 6, std::nullopt },
        { "same revision", InventoryTab::Workbench, false, 5, std::nullopt },
    };
    for (const Case& c : cases) {
        GroundInventoryState state;
        state.view = view(5, 1, { 3 });
        state.tab = c.tab;
        state.filter = "rifle";
        state.draft_name = "Long Arm";
        // The request is begun without saying what it is for, so the outcome can rest only on the
        // tab and the two views.
        uint64_t const id = begin_inventory_request(state, t0);
        // Weapons 5 and 6 are both new compared with the held 3, and the first of them in the list
        // is the one selected.
        apply_ground_inventory_message(state, gim::Changed { id, view(c.answer_revision, 1, { 3, 5, 6 }) });
        if (c.selected) {
            EXPECT_EQ(state.selection, InventorySelection { net::GroundWeaponId { *c.selected } }) << c.name;
            EXPECT_EQ(state.tab, InventoryTab::Weapons) << c.name;
            // A filter left in place could hide the newly selected weapon from the list.
            EXPECT_TRUE(state.filter.empty()) << c.name;
            EXPECT_EQ(state.draft_name, default_weapon_draft_name) << c.name << ": the draft is reset";
        } else {
            // Without a recognised build the player's place is kept, even though the answer ends
            // the request as usual.
            EXPECT_EQ(state.tab, c.tab) << c.name;
            EXPECT_EQ(state.filter, "rifle") << c.name;
        }
    }
}

TEST(GroundInventory, ResettingTheDraftLeavesTheWindowAlone)
{
    // Draft fields and window fields both get values that differ from the defaults, so that a
    // reset reaching too far or not far enough shows up.
    GroundInventoryState state;
    state.tab = InventoryTab::Secured;
    state.selection = net::GroundPartId { 4 };
    state.status.emplace("Refused");
    state.draft_name = "Long Arm";
    state.draft_slots[4] = net::GroundPartId { 9 };
    state.draft_base = WeaponDraftBase { "Long Arm", {}, net::GroundWeaponId { 2 }, 3 };
    reset_weapon_draft(state);
    // Written out here, while the build test compares with the named constant. Changing the
    // default name therefore breaks this test on purpose of pinning the visible text.
    EXPECT_EQ(state.draft_name, "Custom Rifle");
    EXPECT_FALSE(state.draft_base);
    // Clears every slot, not only those a rifle of four parts would fill: the one set above has
    // index 4.
    EXPECT_TRUE(std::ranges::none_of(state.draft_slots, [](const auto& s) { return s.has_value(); }));
    // Tab, selection and status belong to the window, not to the draft, so a player who discards a
    // draft keeps his place and the last message.
    EXPECT_EQ(state.tab, InventoryTab::Secured);
    EXPECT_EQ(state.selection, InventorySelection { net::GroundPartId { 4 } });
    EXPECT_EQ(state.status, std::optional<std::string>("Refused"));
}

} // namespace
} // namespace tervanix::client
