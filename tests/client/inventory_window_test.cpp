// The ground inventory window drawn headless: the tab row, the filter and
// the lists, the spinner before the first view, the narrow layout, and the
// workbench from auto-fill to the Build Gun request; each state is saved as
// a picture under build/artifacts/ground/inventory/ for a person to look at.
#include "client/ground/ground_inventory_ui.h"
#include "client/ground/ui/inventory_window.h"
#include "tests/client/ui_harness.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;
using D = net::GroundPartDefinition;
namespace gir = net::ground_inventory_request;

net::WorldVisit const window_bench_visit { net::character_world_key::Station { net::StationId { 4 } }, 2 };
// Passed as the current time in each frame, so no time passes for the window however many frames a
// test draws, and a pending request cannot time out.
InventoryInstant const window_t0 = InventoryClock::time_point {} + 500s;

// Quality is an index that the window shows as a word: the tests below expect 1 to read "Refined"
// and 2 to read "Superior".
net::GroundPartInstance window_part(uint64_t id, D definition, uint8_t quality)
{
    return { net::GroundPartId { id }, definition, quality };
}

// Builds the stock that the tests count and look up by id. Loose secured parts are 101 to 106,
// carried ones 201 and 202, and parts inside weapons 1 to 9, so an id in a label tells where the
// part came from. Changing a list here changes expected texts such as "2 / 128 parts", "6 / 64
// parts" and "2 weapons".
GroundInventoryState window_state()
{
    GroundInventoryState state;
    net::GroundInventoryView view;
    view.revision = 12;
    view.secured_parts = { window_part(101, D::Frame2, 1), window_part(102, D::Grip3, 0), window_part(103, D::Blaster, 2),
        window_part(104, D::ScopeSquare, 3), window_part(105, D::Ammo1, 2), window_part(106, D::Comp3, 1) };
    view.unsecured_parts = { window_part(201, D::Supporter2, 1), window_part(202, D::ExtraGrip, 3) };
    view.weapons = { { net::GroundWeaponId { 1 }, "Starter Rifle",
                         { window_part(1, D::Frame2, 0), window_part(2, D::Grip3, 0), window_part(3, D::Blaster, 0),
                             window_part(4, D::Ammo1, 0) } },
        { net::GroundWeaponId { 2 }, "Marksman",
            { window_part(5, D::Frame2, 2), window_part(6, D::Grip3, 1), window_part(7, D::Blaster, 3),
                window_part(8, D::Ammo1, 1), window_part(9, D::ScopeSquare, 2) } } };
    // The Weapons tab selects the equipped weapon by default, so this decides which one the tests
    // find selected there.
    view.equipped = net::GroundWeaponId { 1 };
    // As the play session applies it: the first view makes the default selection.
    apply_ground_inventory_message(state, net::ground_inventory_message::Snapshot { view });
    return state;
}

// What a pilot's scroll wheel does: the window's list and detail panes go to
// their ends, or back to their tops (applied with the next frame).
void scroll_inventory_panes_down(ImGuiContext* context, bool down = true)
{
    ImGui::SetCurrentContext(context);
    for (ImGuiWindow* window : context->Windows) {
        // Matches anywhere in the name because ImGui builds a child window's name from its
        // parent's name and its own id. The huge offset is only a target: ImGui limits it to the
        // pane's real scroll range when the pane is next drawn, which is why callers draw frames
        // afterwards.
        if (std::string_view(window->Name).find("inventory-") != std::string_view::npos)
            ImGui::SetScrollY(window, down ? 1e6f : 0.0f);
    }
}

// Stands in for the caller of the window: it supplies the inputs for each frame and gathers what
// the window asks for. The state is held by reference, so a test can change it between frames and
// the next frame shows the change.
struct WindowRun {
    GroundInventoryState& state;
    std::optional<net::WorldVisit> visit;
    // The fraction in 12.6 is there to test rounding: the cargo tab is expected to show 13.
    std::vector<std::pair<std::string, double>> cargo { { "Ferrite ore", 12.6 }, { "Hydrogen ice", 3 } };
    std::vector<net::GroundInventoryRequest> sent;
    bool closed = false;

    std::function<void()> draw()
    {
        // The closure captures this object by pointer, so it must not outlive the run or be used
        // after the run is moved.
        return [this] {
            InventoryWindowResult result
                = run_inventory_window(state, { ImGui::GetCurrentContext(), nullptr, visit, &cargo, window_t0 });
            // A request is returned only in the result of the frame that raised it, so results are
            // added up here; keeping just the last one would lose a click followed by another
            // frame. The closed flag is latched for the same reason.
            for (auto& request : result.requests)
                sent.push_back(std::move(request));
            closed |= result.closed;
        };
    }
};

TEST(InventoryWindow, TabsListsAndFilter)
{
    UiHarness ui(1600, 900);
    GroundInventoryState state = window_state();
    // With no visit there is no workbench at hand, which is what disables Equip Gun further down.
    WindowRun run { state, std::nullopt };
    ui.frames(3, run.draw(), true);
    EXPECT_TRUE(ui.log().has_text("INVENTORY"));
    EXPECT_TRUE(ui.log().has_text("2 / 128 parts"));
    EXPECT_TRUE(ui.log().has_text("QUALITY MODIFIERS")) << "the first carried part is selected";
    EXPECT_TRUE(ui.log().has_text("Range +0.50 m")) << "a Refined stock";
    ui.save_picture("ground/inventory", "carried");

    ASSERT_TRUE(ui.click("Secured", run.draw(), true));
    ui.frame(run.draw(), true);
    EXPECT_EQ(state.tab, InventoryTab::Secured);
    EXPECT_TRUE(ui.log().has_text("6 / 64 parts"));
    // Changing tab moves the selection to the new list's first part, so it never points at the
    // carried part chosen before.
    EXPECT_EQ(state.selection, InventorySelection { net::GroundPartId { 101 } });

    state.filter = "barrel";
    ui.frame(run.draw(), true);
    // Items are found by their whole label: name, line break, slot, quality and the id padded to
    // six digits. The lower-case filter still finds "Barrel", so matching ignores case.
    EXPECT_NE(ui.item("Blaster Barrel\nBarrel / Superior / #000103"), nullptr);
    EXPECT_EQ(ui.item("R2 Receiver\nFrame / Refined / #000101"), nullptr) << "filtered out";
    EXPECT_TRUE(ui.log().has_text("6 / 64 parts")) << "the count is the whole list";
    ASSERT_TRUE(ui.click("Blaster Barrel\nBarrel / Superior / #000103", run.draw(), true));
    ui.frame(run.draw(), true);
    EXPECT_EQ(state.selection, InventorySelection { net::GroundPartId { 103 } });
    EXPECT_TRUE(ui.log().has_text("Damage +2.00"));
    EXPECT_TRUE(ui.log().has_text("Range +3.00 m"));
    ui.save_picture("ground/inventory", "secured-filtered");

    ASSERT_TRUE(ui.click("Weapons", run.draw(), true));
    ui.frame(run.draw(), true);
    // The filter was "barrel" when the tab was clicked; leaving the Secured tab has to clear it,
    // or the text would go on hiding entries in the next list.
    EXPECT_TRUE(state.filter.empty());
    EXPECT_TRUE(ui.log().has_text("2 weapons"));
    EXPECT_EQ(state.selection, InventorySelection { net::GroundWeaponId { 1 } }) << "the equipped weapon";
    ASSERT_TRUE(ui.click("Marksman\nSecured weapon", run.draw(), true));
    ui.frame(run.draw(), true);
    EXPECT_EQ(state.selection, InventorySelection { net::GroundWeaponId { 2 } });
    scroll_inventory_panes_down(ui.context());
    ui.frames(2, run.draw(), true);
    ASSERT_TRUE(ui.hover("Equip Gun", run.draw(), true));
    EXPECT_TRUE(ui.log().has_hover_text("Workbench unavailable"));
    ui.save_picture("ground/inventory", "weapons");

    ASSERT_TRUE(ui.click("Ship Cargo", run.draw(), true));
    ui.frame(run.draw(), true);
    EXPECT_TRUE(ui.log().has_text("Ferrite ore"));
    EXPECT_TRUE(ui.log().has_text("13"));
    ui.save_picture("ground/inventory", "ship-cargo");

    ASSERT_TRUE(ui.click("refresh", run.draw(), true));
    // Exactly one request also proves that the tab changes, selections, filter and hover above
    // sent nothing.
    ASSERT_EQ(run.sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<gir::Refresh>(run.sent[0]));

    ASSERT_TRUE(ui.click("close_inventory", run.draw(), true));
    EXPECT_TRUE(run.closed);
}

TEST(InventoryWindow, SpinnerBeforeTheFirstViewAndTheNarrowLayout)
{
    UiHarness ui(600, 400);
    // A fresh state has had no snapshot applied, so the window has no view to list and shows only
    // the status, without the filter field.
    GroundInventoryState state;
    state.status = "Request timed out. Refreshing inventory.";
    WindowRun run { state, std::nullopt };
    ui.frames(2, run.draw(), true);
    EXPECT_TRUE(ui.log().has_text("Request timed out. Refreshing inventory."));
    EXPECT_FALSE(ui.log().has_text("Filter items"));
    ui.save_picture("ground/inventory", "waiting");

    // The run refers to this same variable, so assigning to it is enough to move the window from
    // waiting to a filled list.
    state = window_state();
    ui.frames(2, run.draw(), true);
    EXPECT_TRUE(ui.log().has_text("2 / 128 parts"));
    EXPECT_NE(ui.item("item-preview"), nullptr);
    ui.save_picture("ground/inventory", "narrow");
}

TEST(InventoryWindow, WorkbenchAutoFillBuildsAGun)
{
    UiHarness ui(1600, 900);
    GroundInventoryState state = window_state();
    // An unusual start value makes it clear that the request takes its id from the state and not
    // from a default.
    state.next_request_id = 77;
    WindowRun run { state, window_bench_visit };
    state.tab = InventoryTab::Workbench;
    ui.frames(2, run.draw(), true);
    EXPECT_TRUE(ui.log().has_text("ASSEMBLY"));
    EXPECT_TRUE(ui.log().has_text("Incomplete assembly"));
    scroll_inventory_panes_down(ui.context());
    ui.frames(2, run.draw(), true);
    ASSERT_TRUE(ui.hover("Build Gun", run.draw(), true));
    EXPECT_TRUE(ui.log().has_hover_text("Required components missing"));
    // The panes were scrolled to their ends to reach Build Gun, so they go back to the top before
    // Auto-fill is clicked.
    scroll_inventory_panes_down(ui.context(), false);
    ui.frames(2, run.draw(), true);

    ASSERT_TRUE(ui.click("Auto-fill", run.draw(), true));
    ui.frame(run.draw(), true);
    EXPECT_TRUE(ui.log().has_text("R2 Receiver  /  Refined  #101"));
    EXPECT_TRUE(ui.log().has_text("Damage"));
    ui.save_picture("ground/inventory", "workbench-filled");
    scroll_inventory_panes_down(ui.context());
    ui.frames(2, run.draw(), true);

    ASSERT_TRUE(ui.click("Build Gun", run.draw(), true));
    ASSERT_EQ(run.sent.size(), 1u);
    // This points into run.sent, which may reallocate when another request is added, so it is read
    // before the next frame is drawn.
    auto const* build = std::get_if<gir::BuildWeapon>(&run.sent[0]);
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build->name, "Custom Rifle");
    EXPECT_EQ(build->request_id, 77u);
    // Six is the number of secured loose parts. The two carried parts would fill two further slots
    // and make eight, so the count shows that Auto-fill leaves them alone.
    EXPECT_EQ(build->parts.size(), 6u);
    ui.frame(run.draw(), true);
    // No snapshot has answered the request, so the button must stay blocked; otherwise a second
    // click could send the same parts twice.
    ASSERT_TRUE(ui.hover("Build Gun", run.draw(), true));
    EXPECT_TRUE(ui.log().has_hover_text("Waiting for inventory response"));
}

// The window of the pane whose id is `id`, as drawn in the last frame.
const ImGuiWindow* inventory_pane(ImGuiContext* context, std::string_view id)
{
    // ImGui keeps windows in this list after they stop being drawn, so WasActive is needed to skip
    // panes left over from another tab. The result is null when no pane matches, and callers must
    // check it.
    for (const ImGuiWindow* window : context->Windows) {
        std::string_view const name = window->Name;
        // For a name ending in "/inventory-details_1A2B3C4D" this leaves
        // "inventory-details_1A2B3C4D". With no slash, rfind gives npos, and adding 1 wraps to 0,
        // which keeps the whole name.
        std::string_view const last = name.substr(name.rfind('/') + 1); // a child's name ends in "/id_hash"
        // The underscore must follow the id directly, so asking for "inventory-weapon" would not
        // return "inventory-weapon-detail".
        if (window->WasActive && last.starts_with(id) && last.substr(id.size()).starts_with('_'))
            return window;
    }
    return nullptr;
}

// A weapon of every slot, at the window's sizes: Modify and Equip Gun stand
// inside the window without a scroll, under the part list. The detail pane
// itself never scrolls: only the part list does, wholly inside the pane, so
// its last rows come into view at the end of its own scroll and the buttons
// are never clipped.
TEST(InventoryWindow, AWeaponsActionsStayInsideTheWindow)
{
    for (ImVec2 const screen : { ImVec2 { 1600, 900 }, ImVec2 { 1280, 720 }, ImVec2 { 1920, 1080 } }) {
        SCOPED_TRACE(screen.y);
        UiHarness ui(screen.x, screen.y);
        GroundInventoryState state = window_state();
        net::GroundInventoryView view = *state.view;
        // Eight parts make the longest part list, the case most likely to push the buttons out of
        // the window.
        view.weapons.push_back({ net::GroundWeaponId { 3 }, "Full Kit",
            { window_part(11, D::Frame2, 1), window_part(12, D::Supporter2, 1), window_part(13, D::Grip3, 1),
                window_part(14, D::ExtraGrip, 1), window_part(15, D::Blaster, 1), window_part(16, D::ScopeSquare, 1),
                window_part(17, D::Comp3, 1), window_part(18, D::Ammo1, 1) } });
        apply_ground_inventory_message(state, net::ground_inventory_message::Snapshot { view });
        select_inventory_tab(state, InventoryTab::Weapons);
        // Set after the tab is chosen, because opening the Weapons tab selects the equipped weapon
        // and would replace this choice.
        state.selection = net::GroundWeaponId { 3 };
        WindowRun run { state, window_bench_visit };
        // ImGui works out scroll ranges from content measured in an earlier frame, so the sizes
        // checked below are settled only after more than one frame.
        ui.frames(3, run.draw(), true);
        InventoryWindowRect const window = inventory_window_rect(screen.x, screen.y);
        for (char const* button : { "Modify", "Equip Gun" }) {
            const UiItemRecord* item = ui.item(button);
            ASSERT_TRUE(item) << button;
            EXPECT_GT(item->rect.y0, window.y) << button;
            EXPECT_LE(item->rect.y1, window.y + window.height) << button << " lies inside the window";
        }
        const ImGuiWindow* pane = inventory_pane(ui.context(), "inventory-details");
        const ImGuiWindow* parts = inventory_pane(ui.context(), "inventory-weapon-detail");
        ASSERT_TRUE(pane && parts);
        EXPECT_EQ(pane->ScrollMax.y, 0) << "the detail pane has no scroll of its own";
        EXPECT_LE(parts->Pos.y + parts->Size.y, pane->InnerClipRect.Max.y) << "the part list ends inside the pane";
        // Lying inside the window is not enough: the pane clips its content to a smaller
        // rectangle, so the buttons are measured against that as well.
        for (char const* button : { "Modify", "Equip Gun" })
            EXPECT_LE(ui.item(button)->rect.y1, pane->InnerClipRect.Max.y) << button << " is not clipped";
        // The picture has one fixed name, so only one of the three screen sizes saves it.
        if (screen.y == 900)
            ui.save_picture("ground/inventory", "weapon-actions");
    }
}

// The pilot turns one weapon's preview; the turn is the preview's, not the
// item's: the next item and the next tab are shown at the same turn.
TEST(InventoryWindow, ThePreviewKeepsItsTurnAcrossItems)
{
    UiHarness ui(1600, 900);
    GroundInventoryState state = window_state();
    WindowRun run { state, std::nullopt };
    select_inventory_tab(state, InventoryTab::Weapons);
    ui.frames(2, run.draw(), true);
    // The value is not zero, so a reset to the starting turn would be noticed. A different value
    // is set before the tab change, which shows that the current turn is kept and not an earlier
    // one.
    state.preview_rotation = 1.25f; // as a drag over the preview leaves it
    ui.frames(2, run.draw(), true);
    EXPECT_FLOAT_EQ(state.preview_rotation, 1.25f) << "the same weapon";
    ASSERT_TRUE(ui.click("Marksman\nSecured weapon", run.draw(), true));
    ui.frame(run.draw(), true);
    EXPECT_EQ(state.selection, InventorySelection { net::GroundWeaponId { 2 } });
    EXPECT_FLOAT_EQ(state.preview_rotation, 1.25f) << "the next weapon";
    state.preview_rotation = -0.5f;
    ASSERT_TRUE(ui.click("Secured", run.draw(), true));
    ui.frame(run.draw(), true);
    EXPECT_FLOAT_EQ(state.preview_rotation, -0.5f) << "the next tab's part";
}

TEST(InventoryWindow, ModifyComparesBeforeAndAfter)
{
    UiHarness ui(1600, 900);
    GroundInventoryState state = window_state();
    WindowRun run { state, window_bench_visit };
    // Loading a weapon also opens the workbench, since the test sets no tab and still expects the
    // "MODIFY" heading. It has to come before the slot change below, which edits the loaded draft.
    ASSERT_TRUE(load_weapon_into_draft(state, net::GroundWeaponId { 1 }, window_bench_visit));
    // Slot 4 holds the barrel. Secured part 103 takes the place of the rifle's own part 3, so the
    // two sides of the comparison differ by that part alone.
    state.draft_slots[4] = net::GroundPartId { 103 }; // a Superior barrel
    ui.frames(2, run.draw(), true);
    EXPECT_TRUE(ui.log().has_text("MODIFY"));
    EXPECT_TRUE(ui.log().has_text("Before"));
    EXPECT_TRUE(ui.log().has_text("34.00 m")) << "the range after the barrel";
    ui.save_picture("ground/inventory", "workbench-modify");

    // Cancelling must return to the weapon being modified and drop the draft's base, or the next
    // visit to the workbench would still be modifying weapon 1.
    ASSERT_TRUE(ui.click("Cancel", run.draw(), true));
    EXPECT_EQ(state.tab, InventoryTab::Weapons);
    EXPECT_EQ(state.selection, InventorySelection { net::GroundWeaponId { 1 } });
    EXPECT_FALSE(state.draft_base);
}

} // namespace
} // namespace tervanix::client::test
