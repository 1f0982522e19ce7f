// The Technology Specialist window: its state across visits, the server's
// answers, the graph's depths (cycles and a very long chain included) and
// box positions, the rank buttons and their requests, the development tools'
// confirmations, and the window drawn in a headless interface, where clicks
// return the requests a player makes.

#include "client/technology/dev_tools_panel.h"
#include "client/technology/tech_details.h"
#include "client/technology/tech_graph.h"
#include "client/technology/tech_tree_ui.h"
#include "client/technology/tech_view_updates.h"
#include "tests/client/ui_harness.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tervanix::client::technology {
namespace {

namespace cr = net::character_client_reliable;
using net::TechTreeId;

// Checks the window's logic in layers: the state as visits and answers change it, then functions
// that derive depths, layout, texts and requests from a view, then the drawn window. A WorldVisit
// and the view's revision tie these together: an answer is matched by its visit, and a rank
// request carries both back. In the headless tests a frame draws from the state, records what it
// drew and may return one request, which the fixture collects. Marking a request as sent sets
// pending, and an accepted answer clears it.
net::WorldVisit tech_visit(uint64_t station, uint64_t epoch)
{
    return { net::character_world_key::Station { net::StationId { station } }, epoch };
}

net::TechnologyNodeView tech_node(std::string id, std::vector<net::TechPrerequisiteView> prerequisites = {})
{
    net::TechnologyNodeView node;
    // The name is built before the id is moved away in the next statement; swapped, it would be
    // made from a moved-from string.
    node.display_name = "Node " + id;
    node.id = std::move(id);
    node.max_rank = 3;
    node.prerequisites = std::move(prerequisites);
    return node;
}

net::TechnologyTreeView tech_tree(TechTreeId kind, std::vector<net::TechnologyNodeView> nodes)
{
    return { kind, 0, std::move(nodes) };
}

net::TechnologyView tech_view(uint64_t revision, std::vector<net::TechnologyTreeView> trees)
{
    net::TechnologyView view;
    // The header texts checked further down expect these 7 available and 12 lifetime points.
    view.available_points = 7;
    view.lifetime_points = 12;
    view.revision = revision;
    view.trees = std::move(trees);
    return view;
}

// Tests lean on the order here: Exploration and its node thrusters come first and so become the
// selection when a view arrives. Combat is absent, which the missing-tree cases rely on.
net::TechnologyView explorer_view(uint64_t revision = 4)
{
    return tech_view(revision,
        { tech_tree(TechTreeId::Exploration, { tech_node("thrusters"), tech_node("optics") }),
            tech_tree(TechTreeId::Crafting, { tech_node("forge") }) });
}

// ---- state ----

TEST(TechnologyWindowState, AVisitChangeResetsAndClosingKeepsTreeAndGrant)
{
    TechnologyWindowState state;
    apply_technology_view(state, tech_visit(1, 1), explorer_view());
    // These fields are moved off their starting values, so that a reset can be told from a field
    // that was left alone.
    state.selected_tree = TechTreeId::Crafting;
    state.selected_node = "forge";
    state.notice = "No";
    state.pending = true;
    state.points_to_grant = 50;
    state.unlock_all_armed = true;

    // Whole states are compared, so a change to a field not named in this test would show as well.
    TechnologyWindowState same = state;
    sync_technology_visit(same, tech_visit(1, 1));
    EXPECT_EQ(same, state) << "the same visit changes nothing";

    struct Case {
        const char* what;
        net::WorldVisit visit;
    };
    // A visit is the station and the epoch together, and a change in either one makes it a new
    // visit.
    for (const Case& c : { Case { "another epoch", tech_visit(1, 2) }, Case { "another station", tech_visit(2, 1) } }) {
        TechnologyWindowState changed = state;
        sync_technology_visit(changed, c.visit);
        TechnologyWindowState expected;
        expected.visit = c.visit;
        // The grant amount alone is carried across; the tree, node, view, notice, pending and
        // armed flags go back to their defaults.
        expected.points_to_grant = 50;
        EXPECT_EQ(changed, expected) << c.what;
    }

    TechnologyWindowState closed = state;
    // Unlike a change of visit, closing clears the visit itself, so an update or refusal that
    // comes later finds no open window to apply to.
    close_technology_window(closed);
    EXPECT_FALSE(closed.visit || closed.view || closed.selected_node || closed.notice);
    EXPECT_FALSE(closed.pending || closed.unlock_all_armed || closed.refund_all_armed);
    EXPECT_EQ(closed.selected_tree, TechTreeId::Crafting) << "the tree is kept";
    EXPECT_EQ(closed.points_to_grant, 50u) << "the grant amount is kept";
}

TEST(TechnologyWindowState, TreeCardReselectsTheFirstNodeAndDisarms)
{
    TechnologyWindowState state;
    apply_technology_view(state, tech_visit(1, 1), explorer_view());
    state.selected_node = "optics";
    state.refund_all_armed = true;
    // Exploration is already the selected tree, and choosing it again still goes back to its first
    // node, so optics is dropped.
    select_technology_tree(state, TechTreeId::Exploration);
    EXPECT_EQ(state.selected_node, "thrusters");
    EXPECT_FALSE(state.refund_all_armed);
    // The choice is taken even though the view lacks this tree. The node has to be emptied, or it
    // would still name one from the tree before.
    select_technology_tree(state, TechTreeId::Combat);
    EXPECT_EQ(state.selected_tree, TechTreeId::Combat);
    EXPECT_EQ(state.selected_node, std::nullopt) << "no such tree in the view";
}

// ---- view updates ----

TEST(TechnologyViewUpdates, AcceptanceByVisit)
{
    // The two differ in epoch alone, so an answer from another stay at the same station must not
    // pass for this one.
    net::WorldVisit const mine = tech_visit(1, 1);
    net::WorldVisit const other = tech_visit(1, 2);
    struct Case {
        const char* what;
        bool open;             // the state holds `mine`
        int kind;              // 0 view, 1 updated, 2 refused
        net::WorldVisit visit; // the message's
        bool taken;
    };
    // A view can open a closed window and brings its visit with it, which is why the first row is
    // taken with `other`. An update or a refusal needs a window already open for the same visit.
    const Case cases[] = {
        { "view while closed", false, 0, other, true },
        { "view for the same visit", true, 0, mine, true },
        { "view for another visit", true, 0, other, false },
        { "update while closed", false, 1, mine, false },
        { "update for the same visit", true, 1, mine, true },
        { "update for another visit", true, 1, other, false },
        { "refusal while closed", false, 2, mine, false },
        { "refusal for the same visit", true, 2, mine, true },
        { "refusal for another visit", true, 2, other, false },
    };
    for (const Case& c : cases) {
        TechnologyWindowState state;
        if (c.open) {
            apply_technology_view(state, mine, explorer_view(1));
            state.pending = true;
        }
        // Copied after pending is set, so the rows that are not taken also show that a stray
        // answer leaves the window waiting for its own.
        TechnologyWindowState const before = state;
        // Revision 9 differs from the held 1, which is how the checks below see that the view was
        // replaced.
        net::TechnologyView const fresh = explorer_view(9);
        switch (c.kind) {
        case 0: apply_technology_view(state, c.visit, fresh); break;
        case 1: apply_technology_updated(state, c.visit, fresh); break;
        default: apply_technology_refused(state, c.visit, "Not enough points", fresh); break;
        }
        if (!c.taken) {
            EXPECT_EQ(state, before) << c.what;
            continue;
        }
        EXPECT_EQ(state.visit, c.visit) << c.what;
        EXPECT_EQ(state.view->revision, 9u) << c.what;
        EXPECT_FALSE(state.pending) << c.what;
        EXPECT_EQ(state.notice.has_value(), c.kind == 2) << c.what;
    }
}

TEST(TechnologyViewUpdates, SelectionFollowsTheNewView)
{
    net::WorldVisit const visit = tech_visit(1, 1);
    TechnologyWindowState state;
    apply_technology_view(state, visit, explorer_view());
    EXPECT_EQ(state.selected_node, "thrusters") << "the first node of the selected tree";

    state.selected_node = "optics";
    net::TechnologyView moved = explorer_view(5);
    // After the swap, a selection held by index would land on thrusters, so this passes because
    // the id is what is kept.
    std::swap(moved.trees[0].nodes[0], moved.trees[0].nodes[1]);
    apply_technology_updated(state, visit, moved);
    EXPECT_EQ(state.selected_node, "optics") << "kept though its place changed";

    state.unlock_all_armed = true;
    // Neither the selected tree nor its node is in this view, so both fall back: first the tree,
    // then the first node of that tree.
    apply_technology_updated(state, visit, tech_view(6, { tech_tree(TechTreeId::Combat, { tech_node("laser") }) }));
    EXPECT_EQ(state.selected_tree, TechTreeId::Combat) << "the view's first tree";
    EXPECT_EQ(state.selected_node, "laser");
    EXPECT_FALSE(state.unlock_all_armed) << "an accepted answer disarms";

    apply_technology_refused(state, visit, "Stale", std::nullopt);
    EXPECT_EQ(state.view->revision, 6u) << "a refusal without a view keeps the held one";
    EXPECT_EQ(state.notice, "Stale");
    // This view has no Combat tree. In an update that would move the selection to the first tree,
    // as above, but a refusal replaces the data and leaves the selection where it was.
    apply_technology_refused(state, visit, "Stale again", explorer_view(7));
    EXPECT_EQ(state.view->revision, 7u);
    EXPECT_EQ(state.selected_tree, TechTreeId::Combat) << "a refusal's view does not move the selection";
}

// ---- graph ----

TEST(TechnologyGraph, DepthsWithoutRecursion)
{
    using P = net::TechPrerequisiteView;
    struct Case {
        const char* what;
        net::TechnologyTreeView tree;
        // One depth for each node, in the order the tree lists them.
        std::vector<uint32_t> depths;
    };
    // A depth is 1 more than the deepest prerequisite: a is 0, b 1, c 2, so d is 3, and the listed
    // order gives 3, 0, 1, 2. A prerequisite missing from the tree counts as 0, which puts its
    // dependent at 1. A node met again while still being worked out counts as 0 too: from a the
    // walk reaches b, b takes a as 0 and gets 1, and a gets 2. b keeps that 1, so in a cycle the
    // listed order decides the result.
    std::vector<Case> const cases = {
        { "no prerequisites", tech_tree(TechTreeId::Exploration, { tech_node("a"), tech_node("b") }), { 0, 0 } },
        { "mixed depths",
            tech_tree(TechTreeId::Exploration,
                { tech_node("d", { P { "a", 1 }, P { "c", 1 } }), tech_node("a"), tech_node("b", { P { "a", 1 } }),
                    tech_node("c", { P { "b", 1 } }) }),
            { 3, 0, 1, 2 } },
        { "another tree's prerequisite", tech_tree(TechTreeId::Exploration, { tech_node("a", { P { "forge", 1 } }) }),
            { 1 } },
        { "a 2-cycle", tech_tree(TechTreeId::Exploration, { tech_node("a", { P { "b", 1 } }), tech_node("b", { P { "a", 1 } }) }),
            { 2, 1 } },
        { "a self-loop", tech_tree(TechTreeId::Exploration, { tech_node("a", { P { "a", 1 } }) }), { 1 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(technology_node_depths(c.tree), c.depths) << c.what;

    // Asking for d alone works out a, b and c on the way, hence four entries. Passing the same
    // memo again lets later calls reuse them.
    TechDepthMemo memo;
    EXPECT_EQ(technology_node_depth(cases[1].tree, "d", memo), 3u);
    EXPECT_EQ(memo.size(), 4u) << "every depth computed is kept";
    // An id that is not in the tree answers 0 instead of failing.
    EXPECT_EQ(technology_node_depth(cases[1].tree, "nowhere", memo), 0u);
}

TEST(TechnologyGraph, AHundredThousandLongChainDoesNotOverflowTheStack)
{
    constexpr uint32_t length = 100'000;
    net::TechnologyTreeView tree;
    tree.nodes.reserve(length);
    // Listed from the deepest down, so the walk from the first node goes all the way.
    for (uint32_t i = length; i-- > 0;) {
        // The loop tests i and lowers it in one step, so the body sees 99999 down to 0, and the
        // wrap of the unsigned counter after the last pass is never used.
        net::TechnologyNodeView node;
        node.id = std::to_string(i);
        // Node 0 ends the chain; without this check i - 1 would wrap there and name a node that
        // does not exist.
        if (i > 0)
            node.prerequisites.push_back({ std::to_string(i - 1), 1 });
        tree.nodes.push_back(std::move(node));
    }
    std::vector<uint32_t> const depths = technology_node_depths(tree);
    EXPECT_EQ(depths.front(), length - 1);
    EXPECT_EQ(depths.back(), 0u);
    TechGraphLayout const layout = layout_technology_graph(tree, 600, 400);
    EXPECT_EQ(layout.rows.size(), length);
    // With one box to a row this is 100000 x 96 + 24 = 9600024, a whole number that a float still
    // holds exactly.
    EXPECT_FLOAT_EQ(layout.content_height, float(length) * 96 + 24);
}

TEST(TechnologyGraph, BoxPositionsAndContentSize)
{
    using P = net::TechPrerequisiteView;
    net::TechnologyTreeView const tree = tech_tree(TechTreeId::Exploration,
        { tech_node("a"), tech_node("b"), tech_node("c", { P { "a", 1 } }) });
    TechGraphLayout const layout = layout_technology_graph(tree, 612, 500);
    EXPECT_FLOAT_EQ(layout.content_width, 600) << "G - 12";
    EXPECT_FLOAT_EQ(layout.content_height, 488) << "H - 12 over 2 rows";
    // Row 0: two boxes, gap (600 - 300) / 3 = 100; row 1: one, gap 225.
    EXPECT_EQ(layout.boxes.at("a"), (UiRect { 100, 14, 250, 76 }));
    EXPECT_EQ(layout.boxes.at("b"), (UiRect { 350, 14, 500, 76 }));
    // Rows are 96 apart, so c starts at 14 + 96 = 110. The spare height of the 488 canvas stays
    // below the rows and is not spread between them.
    EXPECT_EQ(layout.boxes.at("c"), (UiRect { 225, 110, 375, 172 }));

    // 100 is too small in both directions, so the content takes its own minimum of 354 by 216, and
    // the gap stops shrinking at 18.
    TechGraphLayout const narrow = layout_technology_graph(tree, 100, 100);
    EXPECT_FLOAT_EQ(narrow.content_width, 2 * 150 + 3 * 18) << "two boxes and three smallest gaps";
    EXPECT_FLOAT_EQ(narrow.content_height, 2 * 96 + 24);
    EXPECT_EQ(narrow.boxes.at("a").x0, 18);

    // An empty tree still gets the canvas of one row with one box: 150 + 2 x 18 = 186 wide and 96
    // + 24 = 120 high.
    TechGraphLayout const empty = layout_technology_graph(tech_tree(TechTreeId::Combat, {}), 100, 100);
    EXPECT_FLOAT_EQ(empty.content_width, 186);
    EXPECT_FLOAT_EQ(empty.content_height, 120);
    EXPECT_TRUE(empty.boxes.empty());
}

// Five boxes side by side (the Combat tree's first row): in a column too
// narrow for them they keep their gaps and the canvas grows past the column,
// so the scroll area reaches the last box whole; with room they spread out.
TEST(TechnologyGraph, AWideRowKeepsItsGapsAndScrollsToItsLastBox)
{
    struct Case {
        const char* name;
        float width;
        float content_width;
        float first_x;
    };
    // Five boxes and six gaps of 18 need 858. A column of 798 offers 786 once 12 is taken off, so
    // the content stays at 858 and is wider than the column; 870 offers exactly 858. 900 offers
    // 888, and the spare goes into the gaps: (888 - 750) / 6 = 23.
    Case const cases[] = {
        { "the widest window's column: it scrolls", 798, 858, 18 },
        { "exactly the usual gaps", 12 + 5 * 150 + 6 * 18, 858, 18 },
        { "room to spare", 900, 888, 23 },
    };
    std::vector<net::TechnologyNodeView> nodes;
    for (char const id : std::string("abcde"))
        nodes.push_back(tech_node(std::string(1, id)));
    net::TechnologyTreeView const tree = tech_tree(TechTreeId::Combat, nodes);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TechGraphLayout const layout = layout_technology_graph(tree, c.width, 400);
        EXPECT_FLOAT_EQ(layout.content_width, c.content_width);
        EXPECT_FLOAT_EQ(layout.boxes.at("a").x0, c.first_x);
        // The gap after the last box must equal the one before the first. The tolerance takes up
        // the float error of adding up widths and gaps.
        EXPECT_NEAR(layout.boxes.at("e").x1, layout.content_width - c.first_x, 1e-3f) << "the last box lies inside";
    }
}

TEST(TechnologyGraph, PrerequisiteMetByRankInThisTree)
{
    net::TechnologyTreeView tree = tech_tree(TechTreeId::Exploration, { tech_node("a") });
    // A prerequisite is met when the rank held is at least the rank asked, so 2 meets 2 but not 3.
    // A node missing from the tree is held at 0, which still meets a demand for 0.
    tree.nodes[0].rank = 2;
    EXPECT_TRUE(technology_prerequisite_met(tree, { "a", 2 }));
    EXPECT_FALSE(technology_prerequisite_met(tree, { "a", 3 }));
    EXPECT_FALSE(technology_prerequisite_met(tree, { "forge", 1 })) << "another tree's node holds rank 0 here";
    EXPECT_TRUE(technology_prerequisite_met(tree, { "forge", 0 }));
}

// ---- details ----

TEST(TechnologyDetails, RankButtonTextsAndTooltips)
{
    auto node = [](uint32_t rank, uint32_t max_rank, bool allocate, bool refund) {
        net::TechnologyNodeView n = tech_node("scanner");
        n.rank = rank;
        n.max_rank = max_rank;
        n.can_allocate = allocate;
        n.can_refund = refund;
        return n;
    };
    // Prices are set on this node alone; where they are absent, the buttons read plain Apply and
    // Refund with no figure.
    net::TechnologyNodeView priced = node(2, 5, true, true);
    priced.next_rank_cost = 300;
    priced.refund_points = 250;
    net::TechnologyNodeView locked = node(0, 5, false, false);
    locked.locked_reason = "Needs Optics 1";
    using O = std::optional<std::string>;
    struct Case {
        const char* what;
        net::TechnologyNodeView node;
        bool busy;
        TechRankButtons expected;
    };
    // In these rows Apply gives the node's own locked_reason where it has one, the maximum text at
    // 5 of 5, and a general text otherwise. Refund at rank 0 has nothing to give back, while a
    // rank above 0 that cannot be refunded is put down to a technology depending on it. While a
    // request is pending both buttons are off with no reason, although the node itself allows
    // both.
    std::vector<Case> const cases = {
        { "priced both ways", priced, false, { "Apply 300 pt", true, O {}, "Refund +250 pt", true, O {} } },
        { "no prices", node(2, 5, true, true), false, { "Apply", true, O {}, "Refund", true, O {} } },
        { "locked", locked, false, { "Apply", false, "Needs Optics 1", "Refund", false, "No rank to refund" } },
        { "at its maximum", node(5, 5, false, true), false, { "Apply", false, "Maximum rank reached", "Refund", true, O {} } },
        { "not available", node(1, 5, false, false), false,
            { "Apply", false, "This rank is not currently available", "Refund", false,
                "An allocated technology depends on this rank" } },
        { "pending: disabled without a reason", node(2, 5, true, true), true, { "Apply", false, O {}, "Refund", false, O {} } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(tech_rank_buttons(c.node, c.busy), c.expected) << c.what;
}

TEST(TechnologyDetails, RankRequestsStayWithinU32)
{
    net::WorldVisit const visit = tech_visit(7, 7);
    net::TechnologyNodeView n = tech_node("scanner");
    n.rank = 2;
    // The request names the rank to arrive at, not a step: from rank 2, allocating asks for 3 and
    // refunding asks for 1. The last value is the revision passed in.
    EXPECT_EQ(allocate_technology_request(visit, n, 3),
        (net::CharacterClientReliable { cr::AllocateTechnology { { visit, "scanner", 3, 3 } } }));
    EXPECT_EQ(refund_technology_request(visit, n, 3),
        (net::CharacterClientReliable { cr::RefundTechnology { { visit, "scanner", 1, 3 } } }));
    // One more than this would wrap to 0, and one less than 0 would wrap to the largest value, so
    // at both ends no request is built.
    n.rank = std::numeric_limits<uint32_t>::max();
    EXPECT_EQ(allocate_technology_request(visit, n, 3), std::nullopt) << "no rank past the largest u32";
    n.rank = 0;
    EXPECT_EQ(refund_technology_request(visit, n, 3), std::nullopt) << "no rank below 0";
}

TEST(TechnologyDetails, RequirementLines)
{
    net::TechnologyTreeView tree = tech_tree(TechTreeId::Crafting, { tech_node("forge"), tech_node("press") });
    tree.spent_points = 10;
    tree.nodes[0].rank = 1;
    // A reference into the tree's vector: adding a node while it is in use could leave it
    // dangling.
    net::TechnologyNodeView& press = tree.nodes[1];
    EXPECT_EQ(tree_points_line(tree, press), std::nullopt) << "no tree points asked";
    // Without a minimum there is no line at all. With 15 asked and 10 spent the line appears and
    // is marked as unmet.
    press.min_tree_points = 15;
    EXPECT_EQ(tree_points_line(tree, press), (TechRequirementLine { "10 / 15 POINTS IN CRAFTING", false }));
    // forge is in the tree, so its display name and its rank of 1 are shown. laser is not, so the
    // line falls back to the bare id and rank 0, which fails a demand for 1 and meets one for 0.
    press.prerequisites = { { "forge", 1 }, { "laser", 1 }, { "laser", 0 } };
    EXPECT_EQ(prerequisite_lines(tree, press),
        (std::vector<TechRequirementLine> { { "Node forge 1/1", true }, { "laser 0/1", false }, { "laser 0/0", true } }));
    EXPECT_EQ(shown_technology_node(tree, std::string("gone"))->id, "forge") << "the first node stands in";
    EXPECT_FLOAT_EQ(technology_rank_fraction(tree.nodes[0]), 1.0f / 3);
    // A maximum of 0 has to give a fraction of 0 instead of a division by zero.
    tree.nodes[0].max_rank = 0;
    EXPECT_FLOAT_EQ(technology_rank_fraction(tree.nodes[0]), 0);
}

// ---- development tools ----

TEST(TechnologyDevTools, ConfirmationStateMachine)
{
    net::WorldVisit const visit = tech_visit(3, 7);
    using C = DevToolsClick;
    // One click with the flags and the request expected right after it; the steps of a case run on
    // one shared state.
    struct Step {
        C click;
        bool unlock_armed, refund_armed;
        std::optional<net::CharacterClientReliable> request;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // Arming one action disarms the other, so the two are never armed together here. A confirm
    // returns the request with revision 12 but leaves its flag set; clearing it is left to the
    // step that marks the request as sent.
    std::vector<Case> const cases = {
        { "unlock then cancel", { { C::UnlockAll, true, false, {} }, { C::CancelUnlockAll, false, false, {} } } },
        { "unlock then refund", { { C::UnlockAll, true, false, {} }, { C::RefundAll, false, true, {} } } },
        { "refund then unlock", { { C::RefundAll, false, true, {} }, { C::UnlockAll, true, false, {} } } },
        { "confirm unlock",
            { { C::UnlockAll, true, false, {} },
                { C::ConfirmUnlockAll, true, false, cr::UnlockAllTechnology { { visit, 12 } } } } },
        { "confirm refund",
            { { C::RefundAll, false, true, {} },
                { C::ConfirmRefundAll, false, true, cr::RefundAllTechnology { { visit, 12 } } } } },
    };
    for (const Case& c : cases) {
        // Made anew for each case but outside the inner loop, so that one click's arming carries
        // over to the next.
        TechnologyWindowState state;
        for (const Step& step : c.steps) {
            EXPECT_EQ(apply_dev_tools_click(state, visit, 12, step.click), step.request) << c.what;
            EXPECT_EQ(state.unlock_all_armed, step.unlock_armed) << c.what;
            EXPECT_EQ(state.refund_all_armed, step.refund_armed) << c.what;
        }
    }
    // The window disarms both once a request leaves.
    TechnologyWindowState state;
    state.unlock_all_armed = true;
    mark_technology_request_sent(state);
    EXPECT_FALSE(state.unlock_all_armed);
    EXPECT_TRUE(state.pending);
}

TEST(TechnologyDevTools, GrantKeyAndClamp)
{
    // The key joins the visit's epoch, the view's revision and the amount, in that order.
    EXPECT_EQ(technology_grant_source_key(7, 12, 50), "technology-ui:7:12:50");
    EXPECT_EQ(clamp_points_to_grant(5000), 1000u);
    EXPECT_EQ(clamp_points_to_grant(0), 1u);
    EXPECT_EQ(clamp_points_to_grant(42), 42u);

    net::WorldVisit const visit = tech_visit(3, 7);
    TechnologyWindowState state;
    state.points_to_grant = 5000;
    // The amount is clamped before the request is put together, so 5000 turns into 1000 both in
    // the points and in the key. The key is built from these values alone, which is why a repeated
    // click gives an equal request.
    auto const request = apply_dev_tools_click(state, visit, 12, DevToolsClick::GrantPoints);
    EXPECT_EQ(request,
        (std::optional<net::CharacterClientReliable> { cr::GrantTechnologyPoints { visit, 1000, "technology-ui:7:12:1000", 12 } }));
    EXPECT_EQ(apply_dev_tools_click(state, visit, 12, DevToolsClick::GrantPoints), request)
        << "the same grant names itself the same way";
}

// ---- geometry and texts ----

TEST(TechnologyWindowGeometry, DefaultRectangleAndColumns)
{
    // The window is 1180 x 760 and centred: (1920 - 1180) / 2 = 370 and (1080 - 760) / 2 = 160.
    // Where that size plus 12 on each side does not fit, the window fills the area less a margin
    // of 12.
    EXPECT_EQ(technology_window_rect({ 0, 0, 1920, 1080 }), (UiRect { 370, 160, 1550, 920 }));
    EXPECT_EQ(technology_window_rect({ 0, 0, 1000, 700 }), (UiRect { 12, 12, 988, 688 })) << "below 1204 x 784";
    // A gap of 14 lies between the columns: 1132 - 320 - 14 = 798, the width used by the scrolling
    // case of the wide row, and 400 - 160 - 14 = 226. A height of 100 is raised to 160.
    EXPECT_EQ(technology_columns(1132, 500), (TechnologyColumns { 1132 - 320 - 14, 320, 500 }));
    EXPECT_EQ(technology_columns(400, 100), (TechnologyColumns { 226, 160, 160 }));
}

TEST(TechnologyWindowTexts, HeaderAndCards)
{
    net::TechnologyView view = explorer_view();
    // Set on the Exploration tree alone; the Combat card has no tree to read from and must fall
    // back to 0.
    view.trees[0].spent_points = 4;
    EXPECT_EQ(tree_card_text(TechTreeId::Exploration, view), "EXPLORATION  //  4 SPENT");
    EXPECT_EQ(tree_card_text(TechTreeId::Combat, view), "COMBAT  //  0 SPENT") << "no Combat tree in the view";
    EXPECT_EQ(points_available_text(view), "7 POINTS AVAILABLE");
    EXPECT_EQ(lifetime_points_text(view, false), "12 LIFETIME");
    EXPECT_EQ(lifetime_points_text(view, true), "12 LIFETIME  //  PROCESSING");
}

// ---- the window, headless ----

struct TechnologyUi {
    // 1600 x 900 is above the 1204 x 784 the window needs for its full size.
    test::UiHarness ui { 1600, 900 };
    TechnologyWindowState state;
    TechnologyWindowDrawn drawn;
    net::WorldVisit visit = tech_visit(5, 3);
    std::vector<net::CharacterClientReliable> sent;
    // The lambda captures this, so a TechnologyUi has to stay where it was built; a copy's draw
    // would still work on the original's state.
    std::function<void()> draw = [this] {
        if (auto request = show_technology_specialist(ui.context(), visit, state, &drawn))
            sent.push_back(std::move(*request));
    };
    void frames(int count) { ui.frames(count, draw, true); }
    // Looks the label up in what the last frame drew, so at least one frame must have run before.
    // Moving, pressing and releasing each get a frame of their own, so the interface sees them one
    // after another. True means that the button was found and clicked, not that it was enabled or
    // sent anything.
    bool click(std::string_view label)
    {
        const DrawnTechnologyButton* button = drawn.button(label);
        if (!button)
            return false;
        // The button points into `drawn`, which the next frame fills again, so its rectangle is
        // read before any frame runs.
        ui.move_pointer((button->rect.x0 + button->rect.x1) / 2, (button->rect.y0 + button->rect.y1) / 2);
        ui.frame(draw, true);
        ui.pointer_down(true);
        ui.frame(draw, true);
        ui.pointer_down(false);
        ui.frame(draw, true);
        return true;
    }
};

TEST(TechnologyWindowUi, SynchronizesThenAllocatesAndShowsProcessing)
{
    TechnologyUi t;
    // The state holds no view yet, so the window has to show that it is waiting and must not send
    // a request of its own.
    t.frames(2);
    EXPECT_TRUE(t.drawn.shows("SYNCHRONIZING TECHNOLOGY PROFILE"));
    EXPECT_TRUE(t.sent.empty());

    net::TechnologyView view = explorer_view(4);
    view.trees[0].nodes[0].can_allocate = true;
    view.trees[0].nodes[0].next_rank_cost = 1;
    apply_technology_view(t.state, t.visit, view);
    t.frames(2);
    EXPECT_TRUE(t.drawn.shows("Technology Grid"));
    EXPECT_TRUE(t.drawn.shows("7 POINTS AVAILABLE"));
    EXPECT_FALSE(t.drawn.shows("DEVELOPMENT TOOLS")) << "no development tools without dev_controls";
    // Stops the test if the button is missing, because the next line dereferences the pointer.
    ASSERT_TRUE(t.drawn.button("Apply 1 pt"));
    EXPECT_TRUE(t.drawn.button("Apply 1 pt")->enabled);
    ASSERT_TRUE(t.click("Apply 1 pt"));
    ASSERT_EQ(t.sent.size(), 1u);
    // thrusters goes from rank 0 to 1, and 4 is the revision of the view the player was looking
    // at.
    EXPECT_EQ(t.sent[0], (net::CharacterClientReliable { cr::AllocateTechnology { { t.visit, "thrusters", 1, 4 } } }));
    // One more frame, so that the recorded texts and buttons were drawn after the state turned
    // pending.
    t.frames(1);
    EXPECT_TRUE(t.state.pending);
    EXPECT_TRUE(t.drawn.shows("12 LIFETIME  //  PROCESSING"));
    EXPECT_FALSE(t.drawn.button("Apply 1 pt")->enabled) << "disabled while pending";
}

TEST(TechnologyWindowUi, MissingTreeAndSelectedNodeFromTheGraph)
{
    TechnologyUi t;
    apply_technology_view(t.state, t.visit, explorer_view());
    t.frames(2);
    ASSERT_EQ(t.drawn.nodes.size(), 2u);
    // Nodes are recorded in the tree's order, so index 1 is optics. The rectangle is copied
    // because later frames fill the list again.
    UiRect const optics = t.drawn.nodes[1].rect;
    t.ui.move_pointer((optics.x0 + optics.x1) / 2, (optics.y0 + optics.y1) / 2);
    t.frames(1);
    t.ui.pointer_down(true);
    t.frames(1);
    t.ui.pointer_down(false);
    t.frames(1);
    EXPECT_EQ(t.state.selected_node, "optics");
    EXPECT_TRUE(t.drawn.shows("Node optics"));

    // The card's text is also its button label, so a change to the wording or to the spent points
    // would break this lookup.
    ASSERT_TRUE(t.click("COMBAT  //  0 SPENT"));
    // Checked without a further frame: the last frame of the click must already show the newly
    // chosen tree.
    EXPECT_TRUE(t.drawn.shows("TREE UNAVAILABLE"));
}

TEST(TechnologyWindowUi, DevToolsWinTheSlotOverTheDetails)
{
    TechnologyUi t;
    net::TechnologyView view = explorer_view(12);
    view.dev_controls = true;
    // The first node can be allocated, so the details would have a live button of their own to
    // offer in the same place.
    view.trees[0].nodes[0].can_allocate = true;
    apply_technology_view(t.state, t.visit, view);
    t.frames(2);
    EXPECT_TRUE(t.drawn.shows("DEVELOPMENT TOOLS"));
    ASSERT_TRUE(t.click("Unlock all"));
    EXPECT_TRUE(t.state.unlock_all_armed);
    // The label changes with the armed flag, so a frame is drawn after arming before the confirm
    // button is looked up.
    t.frames(1);
    ASSERT_TRUE(t.drawn.button("Confirm unlock all"));
    EXPECT_TRUE(t.drawn.button("Refund all")) << "the other group stays idle";
    ASSERT_TRUE(t.click("Confirm unlock all"));
    // One request after two clicks shows that arming sent nothing by itself.
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.sent[0], (net::CharacterClientReliable { cr::UnlockAllTechnology { { t.visit, 12 } } }));
    // Sending is what clears the flag; the confirm click alone would have left it set.
    EXPECT_FALSE(t.state.unlock_all_armed);

    // A request already in the window's slot keeps the details' out of it.
    TechnologyRequestSlot slot = cr::GrantTechnologyPoints { t.visit, 1, "technology-ui:3:12:1", 12 };
    net::TechnologyTreeView const tree = view.trees[0];
    // The slot holds at most one request, so the one that fills it first in a frame takes
    // precedence over the details panel's.
    t.ui.frame([&] { show_technology_details(tree, std::nullopt, false, slot, t.visit, 12, 300, 400); });
    EXPECT_TRUE(std::holds_alternative<cr::GrantTechnologyPoints>(*slot));
}

} // namespace
} // namespace tervanix::client::technology
