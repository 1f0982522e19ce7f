// The ground inventory and the weapon workbench in the graphical client, in
// a real window on an Xvfb server of the test's own, against the test
// universe over QUIC: a new pilot docks and walks into the concourse, opens
// the inventory with I, collects the loot container beside the spawn with E,
// walks to the workbench and uses it, auto-fills a new weapon from the
// collected parts, builds it and equips it, then closes the window with one
// click and, opened again, with Escape. The pictures go to
// build/artifacts/ground/inventory/window-*.png.

#include "tests/client/play_window_harness.h"

#include "assetfmt/asset_root.h"
#include "client/ground/collision_loader.h"
#include "client/ground/ground_interactions.h"
#include "client/ui/ui_item_log.h"
#include "tests/client/concourse_fixture.h"
#include "tests/client/window_events.h"
#include "tests/support/universe/universe_inventory.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>

namespace tervanix::client::test {
namespace {

constexpr float reach = tervanix::test::service_reach;

using namespace std::chrono_literals;
using S = net::CharacterService;

constexpr std::string_view bench_pilot = "Gunsmith_4";
net::Vec3 const bench_at { -1.5, 14.5, 0.8 };
net::Vec3 const bench_exit_at { 3, 12, 0.8 };
constexpr const char* bench_window = "Inventory###ground_inventory";

std::optional<tervanix::test::StationInteriorSettings> bench_interior()
{
    // Named after the station the run docks at: window runs start in Kharon Drift.
    auto settings = concourse_interior("Drift Harbor Concourse",
        { concourse_point(1, "Console_0", bench_exit_at, S::DockControl, reach),
            concourse_point(2, "Workbench_0", bench_at, S::GroundWorkbench, reach) });
    if (settings)
        settings->walk_in_on_dock = true;
    return settings;
}

UiItemLog& bench_drawn()
{
    static UiItemLog log;
    return log;
}

GroundInventoryState* bench_inventory(PlayRun& run)
{
    return run.play() ? &run.play()->ground_inventory : nullptr;
}

// Where the loot button's tooltip was drawn, for its picture's check.
std::optional<UiRect>& loot_tooltip_drawn()
{
    static std::optional<UiRect> rect;
    return rect;
}

std::optional<UiRect> bench_window_rect(PlayRun& run)
{
    if (!run.ui)
        return std::nullopt;
    ImGui::SetCurrentContext(run.ui);
    ImGuiWindow* window = ImGui::FindWindowByName(bench_window);
    if (!window || !(window->Active || window->WasActive))
        return std::nullopt;
    return UiRect { window->Pos.x, window->Pos.y, window->Pos.x + window->Size.x, window->Pos.y + window->Size.y };
}

bool bench_has_secured(PlayRun& run, uint64_t part)
{
    auto* inventory = bench_inventory(run);
    return inventory && inventory->view
        && std::ranges::any_of(inventory->view->secured_parts, [part](const auto& p) { return p.id.value == part; });
}

// What the pilot's scroll wheel does: the inventory's list and detail panes
// go to their ends.
void bench_scroll_panes_down(PlayRun& run)
{
    run.act("scroll the inventory panes down", [&run] {
        ImGui::SetCurrentContext(run.ui);
        for (ImGuiWindow* window : run.ui->Windows) {
            if (std::string_view(window->Name).find("inventory-") != std::string_view::npos)
                ImGui::SetScrollY(window, 1e6f);
        }
    });
    run.pause(300ms);
}

// Finds the enabled widget of that label in one frame's log, then clicks it.
void bench_click(PlayRun& run, std::string label)
{
    auto target = std::make_shared<std::optional<UiRect>>();
    run.act("start a frame's log", [] { bench_drawn().clear(); });
    run.until("find " + label, [target, label] {
        auto const found = std::ranges::find(bench_drawn().items, label, &UiItemRecord::label);
        if (found != bench_drawn().items.end() && found->enabled)
            *target = found->rect;
        bench_drawn().clear();
        return target->has_value();
    }, 30s);
    run.act("point at " + label, [target] {
        UiRect const r = **target;
        push_pointer((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    });
    run.pause(100ms);
    run.act("press " + label, [] { push_button(true); });
    run.pause(100ms);
    run.act("release " + label, [] { push_button(false); });
}

void assemble_a_weapon(PlayRun& run)
{
    run.sign_in_and_enter("Bench_Worker", std::string(bench_pilot));
    run.act("log what the interface draws", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(&bench_drawn());
    });
    run.act("dock", [&run] { send_dock(*run.shell().net); });
    run.until("walked in on docking", [&run] { return walking_character(run) && walking_character(run)->state; });
    run.until("the interior's scene has loaded", [&run] {
        auto const* walker = walking_character(run);
        auto const& hash = run.play()->character_play.services.scene_content_hash;
        return walker && hash && hash(walker->scene).has_value();
    });
    run.until("the loot container is announced", [&run] { return !run.play()->loot_markers.ground_containers.empty(); });
    run.pause(1000ms);
    run.act("move the pointer off the interface", [] { push_pointer(1700, 150); });

    tap_key(run, "I", SDL_SCANCODE_I);
    run.until("the inventory window shows the view", [&run] {
        auto* inventory = bench_inventory(run);
        return run.play()->frame.inventory_open && inventory->view && bench_window_rect(run);
    }, 20s);
    run.pause(500ms);
    run.picture("inventory-carried");
    bench_click(run, "Secured");
    run.pause(300ms);
    run.picture("inventory-secured");
    tap_key(run, "I", SDL_SCANCODE_I);
    run.until("the inventory closed", [&run] { return !run.play()->frame.inventory_open; }, 10s);

    run.picture("loot-marker");
    // Resting the pointer on the marker's collect button names its parts.
    run.until("the loot marker's collect button shows", [&run] {
        ImGui::SetCurrentContext(run.ui);
        for (ImGuiWindow* window : run.ui->Windows)
            if (std::string_view(window->Name).starts_with("##ground-loot-") && window->WasActive) {
                push_pointer(window->Pos.x + window->Size.x - 20, window->Pos.y + window->Size.y / 2);
                return true;
            }
        return false;
    }, 20s);
    // The tooltip's place is noted afresh just before the picture: on the
    // frame it first shows, the toolkit has not yet sized and placed it.
    auto note_the_tooltip = [&run] {
        ImGui::SetCurrentContext(run.ui);
        ImGuiWindow const* tooltip = ImGui::FindWindowByName("##Tooltip_00");
        bool const named = tooltip && tooltip->WasActive
            && std::ranges::any_of(bench_drawn().hover_texts,
                [](const std::string& text) { return text.find("A1 Magazine") != std::string::npos; });
        if (named)
            loot_tooltip_drawn() = UiRect { tooltip->Pos.x, tooltip->Pos.y, tooltip->Pos.x + tooltip->Size.x,
                tooltip->Pos.y + tooltip->Size.y };
        return named;
    };
    run.until("the tooltip names the parts", note_the_tooltip, 10s);
    run.frames(3);
    run.until("the tooltip still names the parts", note_the_tooltip, 10s);
    run.picture("loot-tooltip");
    run.act("move the pointer off the marker", [] { push_pointer(1700, 150); });
    tap_key(run, "E", SDL_SCANCODE_E);
    run.until("the loot is collected into secured storage", [&run] {
        return bench_has_secured(run, 301) && !bench_inventory(run)->pending;
    }, 20s);

    walk_to_service(run, "walk to the workbench", bench_at, S::GroundWorkbench, room_walk_limit);
    tap_key(run, "E", SDL_SCANCODE_E);
    run.until("the workbench opens the inventory on its tab", [&run] {
        auto* inventory = bench_inventory(run);
        return run.play()->frame.inventory_open && inventory->tab == InventoryTab::Workbench
            && inventory_ready(*inventory) && bench_window_rect(run);
    }, 20s);
    run.act("move the pointer off the preview", [] { push_pointer(1700, 150); });
    bench_click(run, "Auto-fill");
    run.until("the draft is complete", [&run] {
        auto* inventory = bench_inventory(run);
        return inventory->draft_slots[7] && inventory->draft_slots[7]->value == 301;
    }, 10s);
    run.pause(500ms);
    run.picture("workbench-draft");

    bench_scroll_panes_down(run);
    bench_click(run, "Build Gun");
    run.until("the new weapon is built and selected", [&run] {
        auto* inventory = bench_inventory(run);
        return inventory->view && inventory->view->weapons.size() == 2 && inventory->tab == InventoryTab::Weapons
            && inventory->selection == InventorySelection { inventory->view->weapons[1].id } && !inventory->pending;
    }, 20s);
    run.pause(500ms);
    run.picture("weapon-built");

    bench_scroll_panes_down(run);
    bench_click(run, "Equip Gun");
    run.until("the new weapon is equipped", [&run] {
        auto* inventory = bench_inventory(run);
        return inventory->view && inventory->view->equipped == inventory->view->weapons[1].id && !inventory->pending;
    }, 20s);
    run.pause(500ms);
    run.picture("weapon-equipped");

    // One click on the close button closes the window and ends the workbench.
    bench_click(run, "close_inventory");
    run.until("one click on the close button closes the window and ends the workbench", [&run] {
        auto const& service = run.play()->character_play.active_service;
        return !run.play()->frame.inventory_open && !service && !bench_window_rect(run);
    }, 10s);

    tap_key(run, "E", SDL_SCANCODE_E);
    run.until("the workbench opens the inventory again", [&run] {
        return run.play()->frame.inventory_open && bench_window_rect(run);
    }, 20s);
    tap_key(run, "Escape", SDL_SCANCODE_ESCAPE);
    run.until("Escape closes the window and ends the workbench", [&run] {
        auto const& service = run.play()->character_play.active_service;
        return !run.play()->frame.inventory_open && !service;
    }, 10s);
    run.act("stop logging", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(nullptr);
    });
}

// A picture must not be blank: the interior or the window with its text.
std::optional<std::string> bench_picture_fault(const RgbaImage& image)
{
    std::set<uint32_t> colours;
    for (uint32_t y = 0; y < image.height; y += 5)
        for (uint32_t x = 0; x < image.width; x += 5) {
            size_t const p = (size_t(y) * image.width + x) * 4;
            colours.insert(uint32_t(image.pixels[p]) << 16 | uint32_t(image.pixels[p + 1]) << 8 | image.pixels[p + 2]);
        }
    if (colours.size() < 64)
        return "looks blank (" + std::to_string(colours.size()) + " colours)";
    // The fourth picture is the loot tooltip: a dark box with light text over the lit floor.
    if (play_run().pictures.size() == 3 && loot_tooltip_drawn()) {
        UiRect const box = *loot_tooltip_drawn();
        size_t dark = 0, light = 0, all = 0;
        for (auto y = uint32_t(std::max(box.y0 + 2, 0.0f)); y < uint32_t(std::max(box.y1 - 2, 0.0f)) && y < image.height; ++y)
            for (auto x = uint32_t(std::max(box.x0 + 2, 0.0f)); x < uint32_t(std::max(box.x1 - 2, 0.0f)) && x < image.width; ++x) {
                size_t const p = (size_t(y) * image.width + x) * 4;
                int const sum = image.pixels[p] + image.pixels[p + 1] + image.pixels[p + 2];
                dark += sum < 120;
                light += sum > 540;
                ++all;
            }
        if (all == 0 || dark * 2 < all || light == 0)
            return "shows the loot tooltip's dark box with its part names";
    }
    return std::nullopt;
}

using InventoryWorkbenchWindow = PlayWindowTest;

TEST_F(InventoryWorkbenchWindow, APilotCollectsPartsAndAssemblesAWeaponAtTheWorkbench)
{
    auto const interior = bench_interior();
    ASSERT_TRUE(interior.has_value()) << "the concourse's collision world builds";
    EXPECT_EXIT(run_play_in_window({ .ok_line = "workbench ok",
                    .universe = [&](tervanix::test::UniverseServerOptions& universe) {
                        universe.universe.station_interior = interior;
                    },
                    .script = assemble_a_weapon,
                    .pictures = 7,
                    .artifact_folder = "ground/inventory",
                    .picture_fault = bench_picture_fault }),
        testing::ExitedWithCode(0), "workbench ok");
}

} // namespace
} // namespace tervanix::client::test
