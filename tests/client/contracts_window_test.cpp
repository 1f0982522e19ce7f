// Contracts in the graphical client, in a real window on an Xvfb server of
// the test's own, against the test universe over QUIC: a pilot with ore in
// the hold docks, walks into the station, uses its Contracts Agent and
// accepts the delivery offer; the Contract Log opens by its key and tracks
// it, and the tracker follows it; the pilot unloads the ore into the
// station's warehouse, the tracker shows the contract ready, and turning it in at the agent pays
// its credits. The frames are saved as build/artifacts/contracts/window-*.png.

#include "tests/client/play_window_harness.h"

#include "assetfmt/asset_root.h"
#include "client/ground/collision_loader.h"
#include "client/net_thread.h"
#include "client/ui/ui_item_log.h"
#include "tests/client/concourse_fixture.h"
#include "tests/client/contract_window_steps.h"
#include "tests/client/window_events.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view pilot_name = "Kepler_5";
constexpr float ore_units = 8;

// What the panel kit drew in the running client's interface, frame by frame.
UiItemLog& drawn()
{
    static UiItemLog log;
    return log;
}

const CharacterPredictor* on_foot(PlayRun& run) { return walking_character(run); }

// Takes the log of the frame just drawn and starts the next one.
bool drawn_shows(std::string_view text)
{
    bool const shown = drawn().has_text(text);
    return shown;
}

// The first widget of that label in the last frame's log.
std::optional<UiRect> first_item(std::string_view label)
{
    auto const found = std::ranges::find(drawn().items, std::string(label), &UiItemRecord::label);
    if (found == drawn().items.end())
        return std::nullopt;
    return found->rect;
}

// A step that holds once `done` holds of one whole frame's log.
void until_drawn(PlayRun& run, std::string name, std::function<bool()> done)
{
    run.act("start a frame's log", [] { drawn().clear(); });
    run.until(std::move(name), [done = std::move(done)] {
        bool const held = done();
        drawn().clear();
        return held;
    });
}

void click_at(PlayRun& run, std::string name, std::string label)
{
    auto target = std::make_shared<std::optional<UiRect>>();
    until_drawn(run, "find " + name, [target, label] {
        *target = first_item(label);
        return target->has_value();
    });
    run.act("point at " + name, [target] {
        UiRect const r = **target;
        push_pointer((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    });
    run.pause(100ms);
    run.act("press " + name, [] { push_button(true); });
    run.pause(100ms);
    run.act("release " + name, [] { push_button(false); });
}

void take_and_complete_a_contract(PlayRun& run)
{
    run.sign_in_and_enter("Contract_Runner", std::string(pilot_name));
    run.act("log what the interface draws", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(&drawn());
    });
    run.act("dock", [&run] { send_dock(*run.shell().net); });
    run.until("docked", [&run] { return run.play() && run.play()->game.docked.has_value(); });
    run.act("walk into the station", [&run] {
        if (!run.server->enter_station_interior(pilot_name))
            run.failures.push_back("the universe lets the docked pilot into the interior");
    });
    run.until("on foot in the concourse", [&run] { return on_foot(run) && on_foot(run)->state; });

    use_the_agent(run);
    until_drawn(run, "the agent shows the station's offers", [] {
        return drawn_shows("Refinery Restock") && drawn_shows("CYCLE 01");
    });
    run.picture("agent-offers");

    click_at(run, "the delivery's Accept", "Accept");
    run.until("the server's board holds the accepted contract", [&run] {
        auto* state = contracts(run);
        return only_contract(run) && !state->pending && !state->refusal;
    });
    click_at(run, "the Active tab", "Active 1/3");
    until_drawn(run, "the active card offers turning the delivery in", [] {
        auto const turn_in = std::ranges::find(drawn().items, std::string("Turn In"), &UiItemRecord::label);
        return turn_in != drawn().items.end() && turn_in->enabled;
    });

    // The log's key closes the agent's service and opens the log.
    run.act("press the Contract Log key", [] { push_key(SDL_SCANCODE_L, true); });
    run.pause(100ms);
    run.act("release it", [] { push_key(SDL_SCANCODE_L, false); });
    run.until("the log is open and the agent closed", [&run] {
        return run.play()->menu.contract_log_open && window_rect(run, log_window) && !window_rect(run, agent_window)
            && !run.play()->character_play.service_panel_open;
    });
    click_at(run, "Track", "Track");
    run.until("the server tracks the contract", [&run] {
        auto* state = contracts(run);
        return only_contract(run) && state->log->tracked == only_contract(run)->id && !state->pending;
    });
    until_drawn(run, "the tracker follows it", [] { return drawn_shows("CONTRACT LINK") && drawn_shows("TRACKED"); });
    run.picture("log-tracked");

    run.act("close the log by its key", [] { push_key(SDL_SCANCODE_L, true); });
    run.pause(100ms);
    run.act("release the key", [] { push_key(SDL_SCANCODE_L, false); });
    run.until("the log is closed", [&run] { return !run.play()->menu.contract_log_open && !window_rect(run, log_window); });

    // The delivery: the ore stored in the warehouse is what it counts.
    run.act("unload the hold into the warehouse",
        [&run] { play::send_reliable(*run.play(), net::client_reliable::Unload {}); });
    run.until("the delivery is ready to turn in", [&run] {
        auto const* quest = only_contract(run);
        return quest && quest->status == net::QuestStatus::ReadyToTurnIn;
    });
    until_drawn(run, "the tracker shows it ready", [] { return drawn_shows("READY TO TURN IN"); });
    run.picture("tracker-ready");

    auto credits_before = std::make_shared<int64_t>(0);
    run.act("note the credits", [&run, credits_before] { *credits_before = run.server->pilot(pilot_name)->credits; });
    use_the_agent(run);
    until_drawn(run, "the agent opens on the active tab", [] { return first_item("Turn In").has_value(); });
    click_at(run, "Turn In", "Turn In");
    run.until("the contract is turned in and paid", [&run, credits_before] {
        auto* state = contracts(run);
        auto const pilot = run.server->pilot(pilot_name);
        return state && state->log && state->log->active.empty() && !state->pending && pilot
            && pilot->credits == *credits_before + 1500;
    });
    until_drawn(run, "the agent shows no active contract", [] { return drawn_shows("NO ACTIVE CONTRACTS"); });
    run.picture("turned-in");
    run.act("stop logging", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(nullptr);
    });
}

// How many distinct colours a rectangle holds, sampled coarsely.
size_t colours_in(const RgbaImage& image, const UiRect& rect)
{
    std::set<uint32_t> colours;
    for (uint32_t y = uint32_t(std::max(0.0f, rect.y0)); y < std::min<uint32_t>(image.height, uint32_t(rect.y1)); y += 3)
        for (uint32_t x = uint32_t(std::max(0.0f, rect.x0)); x < std::min<uint32_t>(image.width, uint32_t(rect.x1)); x += 3) {
            size_t const p = (size_t(y) * image.width + x) * 4;
            colours.insert(uint32_t(image.pixels[p]) << 16 | uint32_t(image.pixels[p + 1]) << 8 | image.pixels[p + 2]);
        }
    return colours.size();
}

// Each picture must show a contract window or the tracker with text in it.
std::optional<std::string> contract_picture_fault(const RgbaImage& image)
{
    PlayRun& run = play_run();
    std::optional<UiRect> shown = window_rect(run, agent_window);
    if (!shown)
        shown = window_rect(run, log_window);
    if (!shown)
        shown = window_rect(run, "contract_tracker");
    if (!shown)
        return "shows no contract window or tracker";
    size_t const colours = colours_in(image, *shown);
    if (colours <= 8)
        return "does not show the window's text (" + std::to_string(colours) + " colours)";
    return std::nullopt;
}

using ContractsWindow = PlayWindowTest;

TEST_F(ContractsWindow, PilotTakesADeliveryTracksItMeetsItAndIsPaid)
{
    auto const interior = agent_concourse();
    ASSERT_TRUE(interior.has_value()) << "the concourse's collision world builds";
    EXPECT_EXIT(run_play_in_window({ .ok_line = "contracts ok",
                    .universe = [&](tervanix::test::UniverseServerOptions& universe) {
                        universe.universe.station_interior = interior;
                        universe.universe.station.start_hold = { { "iron_ore", ore_units } };
                    },
                    .script = take_and_complete_a_contract,
                    .pictures = 4,
                    .artifact_folder = "contracts",
                    .picture_fault = contract_picture_fault }),
        testing::ExitedWithCode(0), "contracts ok");
}

} // namespace
} // namespace tervanix::client::test
