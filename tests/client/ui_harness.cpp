/*
 * Drives a headless Dear ImGui context for tests. Every frame passes through frame(), which
 * empties the item log and then runs the caller's drawing code, so lookups by label see only the
 * latest frame. hover() and click() find their widget in that log, so a frame that draws it has to
 * run before them. Pixels are read back by painting the base harness.
 */
#include "tests/client/ui_harness.h"

#include "client/ui/ui_fonts.h"

#include <imgui_internal.h>

#include <string>

namespace tervanix::client::test {

UiHarness::UiHarness(float width, float height) : m_base(width, height)
{
    ImGui::SetCurrentContext(m_base.context);
    attach_ui_item_log(&m_log);
    // The first frame installs the families, the next ones draw with them.
    for (int i = 0; i < 2 && !has_font_family(display_family); ++i)
        frame([] { ensure_ui_fonts(); }, true);
}

UiHarness::~UiHarness()
{
    // m_log is declared after m_base and so is destroyed first; detaching it here keeps the
    // toolkit from holding a pointer to a dead log.
    ImGui::SetCurrentContext(m_base.context);
    attach_ui_item_log(nullptr);
}

void UiHarness::frame(const std::function<void()>& draw, bool bare)
{
    m_base.frame([&] {
        m_log.clear();
        if (bare) {
            draw();
            return std::vector<ShellEvent> {};
        }
        ImVec2 const screen = ImGui::GetIO().DisplaySize;
        ImGui::SetNextWindowPos({ 0, 0 });
        ImGui::SetNextWindowSize(screen);
        // NoBringToFrontOnFocus keeps this full-screen window behind those that draw opens, even
        // when a click lands on it.
        constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings
            | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground;
        ImGui::Begin("ui_harness", nullptr, flags);
        draw();
        ImGui::End();
        return std::vector<ShellEvent> {};
    });
}

void UiHarness::frames(int count, const std::function<void()>& draw, bool bare)
{
    for (int i = 0; i < count; ++i)
        frame(draw, bare);
}

void UiHarness::move_pointer(float x, float y)
{
    m_base.move_pointer(x, y);
}

void UiHarness::pointer_down(bool down)
{
    m_base.pointer_down(down);
}

void UiHarness::key_down(ImGuiKey key, bool down)
{
    m_base.key_down(key, down);
}

void UiHarness::type(std::string_view text)
{
    m_base.type(text);
}

bool UiHarness::hover(std::string_view label, const std::function<void()>& draw, bool bare)
{
    const UiItemRecord* found = item(label);
    if (!found)
        return false;
    // Copied before the next frame, which clears the log this record belongs to.
    UiRect const rect = found->rect;
    move_pointer((rect.x0 + rect.x1) * 0.5f, (rect.y0 + rect.y1) * 0.5f);
    frame(draw, bare);
    return true;
}

bool UiHarness::click(std::string_view label, const std::function<void()>& draw, bool bare)
{
    if (!hover(label, draw, bare))
        return false;
    // Press and release need a frame each, because ImGui sees a click as a change between frames.
    // With the one in hover(), draw runs three times per click.
    pointer_down(true);
    frame(draw, bare);
    pointer_down(false);
    frame(draw, bare);
    return true;
}

void UiHarness::press(ImGuiKey key, const std::function<void()>& draw, bool bare)
{
    key_down(key, true);
    frame(draw, bare);
    key_down(key, false);
    frame(draw, bare);
}

std::optional<std::array<uint8_t, 3>> UiHarness::title_bar_colour(std::string_view name) const
{
    ImGui::SetCurrentContext(m_base.context);
    // The string copy supplies the terminating null that a string_view need not have.
    ImGuiWindow const* window = ImGui::FindWindowByName(std::string(name).c_str());
    if (!window || !window->WasActive || (window->Flags & ImGuiWindowFlags_NoTitleBar))
        return std::nullopt;
    ImRect const bar = window->TitleBarRect();
    RgbaImage const image = paint();
    // A bar starting at x = 100 and 200 wide is sampled at x = 230, halfway down.
    auto const x = uint32_t(bar.Min.x + bar.GetWidth() * 0.65f), y = uint32_t(bar.GetCenter().y);
    if (x >= image.width || y >= image.height)
        return std::nullopt;
    // Rows are packed at four bytes a pixel: x = 230, y = 10 in a 1600-wide image starts at byte
    // 64920.
    uint8_t const* pixel = &image.pixels[(size_t(y) * image.width + x) * 4];
    return std::array<uint8_t, 3> { pixel[0], pixel[1], pixel[2] };
}

std::filesystem::path UiHarness::save_picture(std::string_view area, std::string_view name) const
{
    auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / area / (std::string(name) + ".png");
    write_png(path, paint());
    return path;
}

} // namespace tervanix::client::test
