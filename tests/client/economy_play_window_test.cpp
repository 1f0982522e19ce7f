// The Universe Economy window in the graphical client, in a real window on an
// Xvfb server of the test's own, against the test universe over QUIC: a new
// pilot in flight presses F4, the window opens and asks for the economy
// sample at once, the universe answers with a sample of its own economy,
// the window shows it, keeps asking every 2 s while open, and F4
// closes it. Each tab is saved as build/artifacts/economy/window-*.png.

#include "tests/client/play_window_harness.h"

#include "client/economy/economy_debug_ui.h"
#include "tests/client/window_events.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;
using economy::EconomyDebugTab;

const net::EconomyDiagnosticsSnapshot* held_sample(PlayRun& run)
{
    return run.play() ? run.play()->game.economy_diagnostics.get() : nullptr;
}

void press_f4(PlayRun& run)
{
    run.act("F4 (down)", [] { push_key(SDL_SCANCODE_F4, true); });
    run.pause(100ms);
    run.act("F4 (up)", [] { push_key(SDL_SCANCODE_F4, false); });
}

void show_tab(PlayRun& run, EconomyDebugTab tab, std::string picture)
{
    run.act("show the tab", [&run, tab] { run.play()->economy_debug.tab = tab; });
    run.pause(300ms);
    run.picture(std::move(picture));
}

void browse_the_economy(PlayRun& run)
{
    run.sign_in_and_enter("Economy_Watcher", "Quill_5");
    press_f4(run);
    run.until("F4 opens the window and the first sample arrives", [&run] {
        return run.play()->economy_debug.open && held_sample(run) && held_sample(run)->sequence >= 1;
    }, 30s);
    run.pause(300ms);
    run.picture("economy-window");
    run.act("the sample is the universe's", [&run] {
        const net::EconomyDiagnosticsSnapshot& sample = *held_sample(run);
        // The universe's own economy: its stations and fields as nodes, a
        // ledger for every commodity, no planner's orders or freight.
        if (sample.nodes.size() < 3 || sample.conservation.size() != sample.commodities.size()
            || sample.commodities.empty())
            run.failures.push_back("the universe's sample has its stations as nodes and a ledger per commodity");
    });
    show_tab(run, EconomyDebugTab::Overview, "economy-overview");
    show_tab(run, EconomyDebugTab::Nodes, "economy-nodes");
    run.act("select the second node", [&run] {
        run.play()->economy_debug.selected_node = held_sample(run)->nodes[1].id;
    });
    run.pause(300ms);
    run.picture("economy-nodes-stalled");
    show_tab(run, EconomyDebugTab::Orders, "economy-orders");
    show_tab(run, EconomyDebugTab::Logistics, "economy-logistics");
    show_tab(run, EconomyDebugTab::Conservation, "economy-conservation");
    run.until("requests go on every 2 s while open", [&run] { return held_sample(run)->sequence >= 3; }, 30s);
    press_f4(run);
    run.until("F4 closes the window", [&run] { return !run.play()->economy_debug.open; }, 10s);
}

// Along the window's left side, between its border and the reach of its rows'
// highlights, the window paints only its fill: whatever lies behind (the HUD,
// the backdrop) may show no brighter than through the fill at its alpha,
// blended in sRGB values. The fill is the window's first drawn colour.
std::optional<std::string> read_through_fault(const RgbaImage& image, const ImGuiWindow& window)
{
    if (!window.DrawList || window.DrawList->VtxBuffer.empty())
        return "has no fill drawn";
    ImVec4 const fill = ImGui::ColorConvertU32ToFloat4(window.DrawList->VtxBuffer[0].col);
    std::array<double, 3> const brightest { 255 * (fill.x * fill.w + 1 - fill.w), 255 * (fill.y * fill.w + 1 - fill.w),
        255 * (fill.z * fill.w + 1 - fill.w) };
    ImRect const r = window.Rect();
    uint32_t const top = uint32_t(std::max(0.0f, r.Min.y + window.TitleBarHeight() + 4));
    uint32_t const bottom = std::min<uint32_t>(image.height, uint32_t(std::max(0.0f, r.Max.y - 4)));
    float const x0 = r.Min.x + 2; // the right side holds the scroll bar
    for (uint32_t y = top; y < bottom; ++y)
        for (uint32_t x = uint32_t(std::max(0.0f, x0)); x < std::min<uint32_t>(image.width, uint32_t(x0 + 2)); ++x) {
            size_t const p = (size_t(y) * image.width + x) * 4;
            for (size_t c = 0; c < 3; ++c)
                if (image.pixels[p + c] > brightest[c] + 2)
                    return "lets what lies behind read through its fill at " + std::to_string(x) + "," + std::to_string(y)
                        + " (" + std::to_string(image.pixels[p + c]) + " > " + std::to_string(int(brightest[c])) + ")";
        }
    return std::nullopt;
}

// A picture must show the economy window with text in it, over what lies
// behind at the fill's own alpha.
std::optional<std::string> economy_window_fault(const RgbaImage& image)
{
    ImGuiContext* ui = play_run().ui;
    if (!ui)
        return "has no interface";
    ImGui::SetCurrentContext(ui);
    ImGuiWindow const* window = ImGui::FindWindowByName(economy::economy_window_name);
    if (!window || !(window->Active || window->WasActive))
        return "has no economy window drawn";
    std::set<uint32_t> colours;
    ImRect const r = window->Rect();
    for (uint32_t y = uint32_t(std::max(0.0f, r.Min.y)); y < std::min<uint32_t>(image.height, uint32_t(r.Max.y)); y += 3)
        for (uint32_t x = uint32_t(std::max(0.0f, r.Min.x)); x < std::min<uint32_t>(image.width, uint32_t(r.Max.x)); x += 3) {
            size_t const p = (size_t(y) * image.width + x) * 4;
            colours.insert(uint32_t(image.pixels[p]) << 16 | uint32_t(image.pixels[p + 1]) << 8 | image.pixels[p + 2]);
        }
    if (colours.size() <= 8)
        return "does not show the window's text (" + std::to_string(colours.size()) + " colours)";
    return read_through_fault(image, *window);
}

using EconomyPlayWindow = PlayWindowTest;

TEST_F(EconomyPlayWindow, F4InFlightShowsTheUniverseEconomyTabByTab)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "economy ok",
                    .script = browse_the_economy,
                    .pictures = 7,
                    .artifact_folder = "economy",
                    .picture_fault = economy_window_fault }),
        testing::ExitedWithCode(0), "economy ok");
}

} // namespace
} // namespace tervanix::client::test
