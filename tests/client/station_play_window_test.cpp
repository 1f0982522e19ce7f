// The docked station operations window in the graphical client, in a real
// window on an Xvfb server of the test's own, against the test universe over
// QUIC: a pilot docks, sells the hold on the market, buys a commodity, loads
// and unloads cargo and undocks; in a second run a pilot repairs the ship,
// rebuilds a lost drone, builds a named hull at the shipyard and undocks. Each page is saved as
// build/artifacts/station/window-station-*.png. A third run docks, goes back
// to pilot select and enters again, docked at once
// (build/artifacts/station/window-reentry-docked.png).

#include "tests/client/play_window_harness.h"

#include "client/station/station_ui_model.h"
#include "client/ui/ui_item_log.h"
#include "tests/client/window_events.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <set>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* pilot_name = "Dockhand_3";
constexpr const char* window_name = "###tervanix_station_operations";

UiItemLog& drawn_items()
{
    static UiItemLog log;
    return log;
}

// The first widget drawn under a label that starts with `prefix`, in the
// frames since the log was last cleared.
const UiItemRecord* drawn_item(std::string_view prefix)
{
    for (const UiItemRecord& item : drawn_items().items)
        if (item.label.starts_with(prefix))
            return &item;
    return nullptr;
}

const net::StationView* docked(PlayRun& run) { return run.play() && run.play()->game.docked ? &*run.play()->game.docked : nullptr; }

double units_of(const std::vector<net::ResourceAmount>& list, std::string_view kind)
{
    for (auto const& [id, units] : list)
        if (id == kind)
            return units;
    return 0;
}

// The `nth` widget (from 0) drawn under exactly this label in one frame.
const UiItemRecord* nth_item(std::string_view label, size_t nth)
{
    std::vector<const UiItemRecord*> found;
    for (const UiItemRecord& item : drawn_items().items)
        if (item.label == label) {
            // A label seen again starts the next frame's rows.
            if (!found.empty() && found.front()->rect == item.rect)
                break;
            found.push_back(&item);
        }
    return nth < found.size() ? found[nth] : nullptr;
}

// Points at the widget and clicks it; the step fails when it is missing or
// disabled. With `nth` the label must match exactly.
void click(PlayRun& run, std::string prefix, std::optional<size_t> nth = std::nullopt)
{
    click_logged_item(run, drawn_items(), prefix,
        [prefix, nth](const UiItemLog&) { return nth ? nth_item(prefix, *nth) : drawn_item(prefix); });
}

void answered(PlayRun& run, std::string name, std::function<bool(const net::StationView&)> done)
{
    run.until(name, [&run, done] {
        const net::StationView* view = docked(run);
        return view && !run.play()->station_window.pending && done(*view);
    }, 30s);
}

// Before a payment: the balance it starts from.
std::shared_ptr<int64_t> note_balance(PlayRun& run)
{
    auto const before = std::make_shared<int64_t>(0);
    run.act("note the balance", [&run, before] { *before = docked(run)->credits; });
    return before;
}

// After it: the balance changed, and the open tab's header shows the paid
// balance without the tab being left.
void paid_balance_shown(PlayRun& run, std::string tab, std::shared_ptr<const int64_t> before)
{
    run.act("look at the " + tab + "'s header again", [] { drawn_items().clear(); });
    run.until("the " + tab + " shows the paid balance", [&run, before] {
        const net::StationView* view = docked(run);
        return view && view->credits != *before && drawn_items().has_text(station::credits_text(view->credits))
            && !drawn_items().has_text(station::credits_text(*before));
    }, 10s);
}

void show_tab(PlayRun& run, std::string tab, std::string picture)
{
    click(run, tab);
    run.pause(400ms);
    if (!picture.empty())
        run.picture(std::move(picture));
}

void dock(PlayRun& run)
{
    run.act("watch the interface", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(&drawn_items());
    });
    run.act("the ship at the station", [&run] {
        auto const& stations = run.play()->game.zone->stations;
        if (stations.empty() || !run.server->place_ship(pilot_name, { stations[0].pos.x, stations[0].pos.y })) {
            run.failures.push_back("the ship is placed at a station");
            run.steps.clear();
        }
    });
    run.pause(1500ms);
    run.act("F docks", [] {
        push_key(SDL_SCANCODE_F, true);
        push_key(SDL_SCANCODE_F, false);
    });
    run.until("docked", [&run] { return docked(run) != nullptr; }, 60s);
    run.until("the charter price is known", [&run] { return run.play()->player_station.charter_price > 0; }, 30s);
    run.pause(800ms);
    run.picture("station-hangar");
}

void trade(PlayRun& run)
{
    show_tab(run, "Market", "");
    auto const before_sale = note_balance(run);
    click(run, "Sell", 3); // the water ice row: iron ore, copper ore, silicate, water ice
    answered(run, "the hold is sold", [](const net::StationView& view) { return view.ship.cargo.empty(); });
    paid_balance_shown(run, "Market", before_sale);
    run.pause(200ms);
    run.picture("station-market");
    click(run, "Buy 15 CR"); // one unit of iron ore at its ask
    answered(run, "a unit of iron ore is bought",
        [](const net::StationView& view) { return units_of(view.warehouse, "iron_ore") >= 151; });
}

void move_cargo(PlayRun& run)
{
    show_tab(run, "Cargo", "");
    click(run, "Load");
    answered(run, "the hold is loaded", [](const net::StationView& view) { return !view.ship.cargo.empty(); });
    run.pause(200ms);
    run.picture("station-cargo");
    click(run, "Unload all");
    answered(run, "the hold is unloaded", [](const net::StationView& view) { return view.ship.cargo.empty(); });
}

void repair_and_rebuild(PlayRun& run)
{
    show_tab(run, "Drone Bay", "");
    run.picture("station-drone-bay");
    click(run, "Rebuild");
    answered(run, "the drone is rebuilt", [](const net::StationView& view) {
        return view.ship.drone_bay && std::ranges::all_of(view.ship.drone_bay->slots, [](auto const& slot) {
            return std::holds_alternative<net::drone_slot_state::Ready>(slot.state);
        });
    });
    show_tab(run, "Hangar", "");
    auto const before_repair = note_balance(run);
    click(run, "Repair ");
    answered(run, "the hull is repaired", [](const net::StationView& view) { return view.ship.hull_hp >= 1.0f; });
    paid_balance_shown(run, "Hangar", before_repair);
}

// The cards are drawn cheapest first; the prospector's name field comes
// right before its button.
const UiItemRecord* prospector_build_button()
{
    bool after_field = false;
    for (const UiItemRecord& item : drawn_items().items) {
        if (item.label == "ship_name:prospector")
            after_field = true;
        else if (after_field && item.label == "Build hull")
            return &item;
    }
    return nullptr;
}

// Scrolls the workspace until the widget last logged under `label` ends 24
// points above its foot, as a player scrolls to a card below the fold.
void scroll_into_view(PlayRun& run, std::string label)
{
    run.act("find " + label, [] { drawn_items().clear(); });
    run.pause(300ms);
    run.act("scroll " + label + " into view", [&run, label] {
        const UiItemRecord* item = drawn_items().find(label);
        ImGui::SetCurrentContext(run.ui);
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
            if (item && std::string_view(window->Name).find("station_workspace_scroll") != std::string_view::npos) {
                float const below = item->rect.y1 + 24 - window->InnerRect.Max.y;
                if (below > 0)
                    ImGui::SetScrollY(window, window->Scroll.y + below);
            }
    });
    run.pause(300ms);
}

void build_a_hull(PlayRun& run)
{
    show_tab(run, "Shipyard", "");
    scroll_into_view(run, "ship_name:prospector");
    click(run, "ship_name:prospector");
    run.pause(200ms);
    run.act("type the name", [] { push_text("Nova 7"); });
    run.until("the name is typed",
        [&run] { return run.play()->station_window.ship_names["prospector"] == "Nova 7"; }, 10s);
    run.pause(300ms);
    run.picture("station-shipyard");
    run.act("find the prospector's button", [] { drawn_items().clear(); });
    run.pause(300ms);
    run.act("scroll its card into view", [&run] {
        const UiItemRecord* button = prospector_build_button();
        ImGui::SetCurrentContext(run.ui);
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
            if (button && std::string_view(window->Name).find("station_workspace_scroll") != std::string_view::npos) {
                float const below = button->rect.y1 + 24 - window->InnerRect.Max.y;
                if (below > 0)
                    ImGui::SetScrollY(window, window->Scroll.y + below);
            }
        drawn_items().clear();
    });
    run.pause(400ms);
    run.act("point at its Build hull", [&run] {
        const UiItemRecord* button = prospector_build_button();
        if (!button || !button->enabled) {
            run.failures.push_back("the prospector's Build hull is drawn and enabled");
            run.steps.clear();
            return;
        }
        push_pointer((button->rect.x0 + button->rect.x1) / 2, (button->rect.y0 + button->rect.y1) / 2);
    });
    run.pause(200ms);
    run.act("click Build hull", [] {
        push_button(true);
        push_button(false);
    });
    answered(run, "Nova 7 is berthed", [](const net::StationView& view) {
        return std::ranges::any_of(view.hangar, [](auto const& ship) { return ship.name == "Nova 7"; });
    });
    show_tab(run, "Hangar", "station-hangar-new-ship");
}

void undock(PlayRun& run)
{
    click(run, "Undock");
    run.until("undocked", [&run] { return !run.play()->game.docked && run.play()->flight_control_active; }, 60s);
}

// Two visits, each a window run of its own so that each stays short: one
// pilot trades and moves cargo, another repairs, rebuilds a drone and buys a
// hull.
// Types `units` into the Units field of the market row `row` (from 0):
// Ctrl and a click open the field for typing with its text selected.
void type_buy_units(PlayRun& run, size_t row, std::string units)
{
    auto const field = std::make_shared<std::optional<UiRect>>();
    run.act("look for the units fields", [] { drawn_items().clear(); });
    run.pause(300ms);
    run.act("press Ctrl on the units field", [&run, row, field] {
        const UiItemRecord* item = nullptr;
        size_t seen = 0;
        for (const UiItemRecord& candidate : drawn_items().items)
            if (candidate.label == "##units" && seen++ == row) {
                item = &candidate;
                break;
            }
        if (!item) {
            run.failures.push_back("the units field of row " + std::to_string(row) + " is drawn");
            run.steps.clear();
            return;
        }
        *field = item->rect;
        push_pointer((item->rect.x0 + item->rect.x1) / 2, (item->rect.y0 + item->rect.y1) / 2);
        push_key(SDL_SCANCODE_LCTRL, true);
    });
    run.pause(200ms);
    run.act("click", [] { push_button(true); });
    run.pause(150ms);
    run.act("release", [] {
        push_button(false);
        push_key(SDL_SCANCODE_LCTRL, false);
    });
    run.pause(300ms);
    run.act("type the units", [units] { push_text(units); });
    run.pause(200ms);
    run.act("Enter", [] { push_key(SDL_SCANCODE_RETURN, true); });
    run.pause(150ms);
    run.act("Enter up", [] { push_key(SDL_SCANCODE_RETURN, false); });
    run.pause(300ms);
}

// The market sells what is held of a row whole, and its Units field is the
// quantity the row's Buy buys: units typed on the copper row, then its Sell,
// sell all 50 units of copper ore in the warehouse and buy nothing. The Buy
// of the iron ore row, aimed at while the sale's notice shows and clicked
// after it has gone, still lands on the iron ore row and buys the 3 units
// typed there.
void sell_and_buy_under_the_notice(PlayRun& run)
{
    show_tab(run, "Market", "");
    type_buy_units(run, 0, "3"); // iron ore: iron ore, copper ore, silicate, water ice
    type_buy_units(run, 1, "4");
    run.until("the typed units are the rows' quantities", [&run] {
        auto const& quantities = run.play()->station_window.buy_quantities;
        return quantities.contains("iron_ore") && quantities.at("iron_ore") == 3 && quantities.contains("copper_ore")
            && quantities.at("copper_ore") == 4;
    }, 10s);
    click(run, "Sell", 1);
    // The notice shows for 1.5 s, a frame or two of a slow window: the log is
    // read afresh from the frame the sale's answer is drawn in.
    auto const looked = std::make_shared<bool>(false);
    run.until("the copper ore is sold and iron ore's Buy aimed at", [&run, looked] {
        const net::StationView* view = docked(run);
        if (!view || run.play()->station_window.pending || units_of(view->warehouse, "copper_ore") != 0)
            return false;
        if (!*looked) {
            drawn_items().clear();
            *looked = true;
            return false;
        }
        const UiItemRecord* buy = drawn_items().find("Buy 45 CR"); // three units at 15 CR
        if (!buy)
            return false;
        std::printf("iron ore's Buy aimed at %s the sale's notice\n",
            run.play()->station_window.credits_notice.shown_at ? "under" : "after");
        push_pointer((buy->rect.x0 + buy->rect.x1) / 2, (buy->rect.y0 + buy->rect.y1) / 2);
        return true;
    }, 30s);
    run.picture("market-sell-typed-units");
    run.until("the notice has gone", [&run] { return !run.play()->station_window.credits_notice.shown_at; }, 10s);
    run.pause(300ms);
    run.act("click where iron ore's Buy was aimed at", [] { push_button(true); });
    run.pause(150ms);
    run.act("release", [] { push_button(false); });
    answered(run, "the typed units of iron ore are bought, nothing else", [](const net::StationView& view) {
        return units_of(view.warehouse, "iron_ore") == 153;
    });
    run.act("nothing but iron ore was bought", [&run] {
        const net::StationView* view = docked(run);
        if (units_of(view->warehouse, "copper_ore") != 0 || units_of(view->ship.cargo, "copper_ore") != 0)
            run.failures.push_back("no copper ore was bought");
    });
}

void market_visit(PlayRun& run)
{
    run.sign_in_and_enter("Station_Seller", pilot_name);
    dock(run);
    sell_and_buy_under_the_notice(run);
}

void trading_visit(PlayRun& run)
{
    run.sign_in_and_enter("Station_Trader", pilot_name);
    dock(run);
    trade(run);
    move_cargo(run);
    show_tab(run, "Hangar", "");
    undock(run);
}

void shipyard_visit(PlayRun& run)
{
    run.sign_in_and_enter("Station_Regular", pilot_name);
    dock(run);
    repair_and_rebuild(run);
    build_a_hull(run);
    undock(run);
}

// Docked, back to pilot select and into the world again: the first frame
// of the new session is docked at the same station, with no flight between.
void reentry_visit(PlayRun& run)
{
    run.sign_in_and_enter("Station_Returner", pilot_name);
    dock(run);
    auto const station = std::make_shared<net::StationId>();
    run.act("note the station", [&run, station] { *station = docked(run)->station; });
    return_to_pilot_select_and_enter_again(run, drawn_items());
    run.act("docked at once", [&run, station] {
        if (!docked(run) || docked(run)->station != *station || run.play()->game.own_net_id)
            run.failures.push_back("the welcome puts the pilot back docked at the station it left");
    });
    run.act("watch the interface again", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(&drawn_items());
        drawn_items().clear();
    });
    run.until("the station window is drawn again", [] { return drawn_item("Undock") != nullptr; }, 60s);
    run.pause(800ms);
    run.picture("reentry-docked");
    undock(run);
}

void stocked_pilot(tervanix::test::UniverseServerOptions& options)
{
    options.universe.start_zone = "Vesta Reach";
    options.universe.hull = "prospector";
    options.universe.start_credits = 30000;
    options.universe.station.start_hull_fraction = 0.62f;
    options.universe.station.start_hold = { { "water_ice", 10.0f } };
    options.universe.station.start_warehouse = { { "iron_ore", 150 }, { "copper_ore", 50 }, { "electronics", 6 } };
    options.universe.station.lost_drone_slots = { 1 };
}

// A picture must show the station window with text in it.
std::optional<std::string> station_window_fault(const RgbaImage& image)
{
    ImGuiContext* ui = play_run().ui;
    if (!ui)
        return "has no interface";
    ImGui::SetCurrentContext(ui);
    ImGuiWindow const* window = ImGui::FindWindowByName(window_name);
    if (!window || !(window->Active || window->WasActive))
        return "has no station window drawn";
    std::set<uint32_t> colours;
    ImRect const r = window->Rect();
    for (uint32_t y = uint32_t(std::max(0.0f, r.Min.y)); y < std::min<uint32_t>(image.height, uint32_t(r.Max.y)); y += 3)
        for (uint32_t x = uint32_t(std::max(0.0f, r.Min.x)); x < std::min<uint32_t>(image.width, uint32_t(r.Max.x)); x += 3) {
            size_t const p = (size_t(y) * image.width + x) * 4;
            colours.insert(uint32_t(image.pixels[p]) << 16 | uint32_t(image.pixels[p + 1]) << 8 | image.pixels[p + 2]);
        }
    if (colours.size() <= 8)
        return "does not show the window's text (" + std::to_string(colours.size()) + " colours)";
    return std::nullopt;
}

using StationPlayWindow = PlayWindowTest;

TEST_F(StationPlayWindow, DocksTradesOnTheMarketMovesCargoAndUndocks)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "station ok",
                    .universe = stocked_pilot,
                    .script = trading_visit,
                    .pictures = 3,
                    .artifact_folder = "station",
                    .picture_fault = station_window_fault }),
        testing::ExitedWithCode(0), "station ok");
}

TEST_F(StationPlayWindow, SellsARowWholeAndTheNextClickLandsOnTheRowAimedAt)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "market ok",
                    .universe = stocked_pilot,
                    .script = market_visit,
                    .pictures = 2,
                    .artifact_folder = "station",
                    .picture_fault = station_window_fault }),
        testing::ExitedWithCode(0), "market ok");
}

TEST_F(StationPlayWindow, DocksRepairsRebuildsADroneBuildsAHullAndUndocks)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "station ok",
                    .universe = stocked_pilot,
                    .script = shipyard_visit,
                    .pictures = 4,
                    .artifact_folder = "station",
                    .picture_fault = station_window_fault }),
        testing::ExitedWithCode(0), "station ok");
}

TEST_F(StationPlayWindow, DocksGoesToPilotSelectAndIsDockedAtOnceOnEnteringAgain)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "reentry ok",
                    .universe = stocked_pilot,
                    .script = reentry_visit,
                    .pictures = 2,
                    .artifact_folder = "station",
                    .picture_fault = station_window_fault }),
        testing::ExitedWithCode(0), "reentry ok");
}

} // namespace
} // namespace tervanix::client::test
