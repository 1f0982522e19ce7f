#pragma once
// A headless Dear ImGui context for the panel kit and every window drawn with
// it: the client's font families baked on the CPU, a screen of a given size,
// frames driven with synthetic pointer moves, clicks and keys, the widgets
// and texts the kit logged in the last frame (found by label: rectangle,
// enabled, hovered, clicked), and the last frame painted to RGBA pixels.
//
//     UiHarness ui(1600, 900);
//     auto draw = [&] { clicked |= show_panel_button(true, { "Apply", { 104, 32 } }).clicked; };
//     ui.click("Apply", draw);                       // pointer over it, press, release
//     EXPECT_EQ(ui.item("Apply")->rect.height(), 40);

#include "tests/client/client_test_namespace.h"
#include "client/ui/ui_item_log.h"
#include "tests/client/account_ui_harness.h"

#include <imgui.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace tervanix::client::test {

class UiHarness {
public:
    // The fonts are installed and usable once the constructor returns.
    explicit UiHarness(float width = 1600, float height = 900);
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    // One frame around `draw`, inside a full-screen window ("ui_harness")
    // unless `bare`; the log then holds what this frame drew.
    void frame(const std::function<void()>& draw, bool bare = false);
    void frames(int count, const std::function<void()>& draw, bool bare = false);

    void move_pointer(float x, float y);
    void pointer_down(bool down);
    void key_down(ImGuiKey key, bool down);
    // Text typed into the widget that has the keyboard, in the next frame.
    void type(std::string_view text);
    // Moves the pointer to the centre of the widget logged under `label` in
    // the last frame and runs a frame: false when there is none.
    bool hover(std::string_view label, const std::function<void()>& draw, bool bare = false);
    // hover, then a frame with the button down and one with it up.
    bool click(std::string_view label, const std::function<void()>& draw, bool bare = false);
    // The key down for one frame, then up for one.
    void press(ImGuiKey key, const std::function<void()>& draw, bool bare = false);

    const UiItemLog& log() const { return m_log; }
    const UiItemRecord* item(std::string_view label) const { return m_log.find(label); }

    // The colour painted in the last frame on the title bar of the window
    // `name` (as given to the toolkit), clear of its title and close button;
    // none when no such window with a title bar showed.
    std::optional<std::array<uint8_t, 3>> title_bar_colour(std::string_view name) const;

    // The last frame's pixels, and a PNG of them under the artifacts folder.
    RgbaImage paint() const { return m_base.paint(); }
    std::filesystem::path save_picture(std::string_view area, std::string_view name) const;

    ImGuiContext* context() const { return m_base.context; }

private:
    AccountUiHarness m_base;
    UiItemLog m_log;
};

} // namespace tervanix::client::test
