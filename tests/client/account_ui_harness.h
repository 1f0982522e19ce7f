#pragma once
// A headless Dear ImGui context for the account screens: frames driven with
// synthetic pointer and keyboard input, and a small software painter that
// turns a frame's output into RGBA pixels for pictures.
#include "tests/client/client_test_namespace.h"
#include "client/shell/account_ui/account_ui.h"

#include <imgui.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tervanix::client::test {

class AccountUiHarness {
public:
    explicit AccountUiHarness(float width = 1920, float height = 1080);
    ~AccountUiHarness();
    AccountUiHarness(const AccountUiHarness&) = delete;
    AccountUiHarness& operator=(const AccountUiHarness&) = delete;

    // One UI frame around `draw`; returns what it returned.
    std::vector<ShellEvent> frame(const std::function<std::vector<ShellEvent>()>& draw);

    // Input for the next frame.
    void move_pointer(float x, float y);
    void pointer_down(bool down);
    void key_down(ImGuiKey key, bool down);
    void type(std::string_view text);

    void resize(float width, float height);
    // The image registered as a UI texture, by its id.
    void* register_texture(const RgbaImage& image);
    // Paints the last frame's output; pixels are RGBA, rows top to bottom.
    RgbaImage paint() const;

    ImGuiContext* context = nullptr;

private:
    std::vector<std::pair<void*, RgbaImage>> textures;
    RgbaImage atlas;
};

// Writes an RGBA picture as PNG.
bool write_png(const std::filesystem::path& path, const RgbaImage& image);

// The account screens with a flow and form of their own, over the harness.
struct AccountScreensDriver {
    explicit AccountScreensDriver(AccountUi presentation, float width = 1920, float height = 1080);
    // Shows `screen`, past the frame that installs the fonts.
    AccountScreensDriver(AccountUi presentation, AccountScreen screen);

    // One frame of show_account_shell.
    std::vector<ShellEvent> frame();
    // Frames until the first one that draws the screen (the fonts install first).
    void settle();
    // Pointer to the centre of the control, press, release: the release frame's events.
    std::vector<ShellEvent> click(std::string_view caption);
    // Key down for one frame, then up: the events of the frame it was down in.
    std::vector<ShellEvent> press(ImGuiKey key);
    std::vector<ShellEvent> type(std::string_view text);
    bool has_text(std::string_view text) const;

    AccountUiHarness harness;
    AccountUiState ui;
    AccountFlow flow = initial_account_flow();
    AccountForm form;
    std::optional<std::string> login_error;
    AccountUi presentation;
    std::string realm = "localhost";
    bool keeps_no_login = false;
};

// "SubmitSignIn" and the like, in order.
std::vector<std::string> event_names(const std::vector<ShellEvent>& events);

} // namespace tervanix::client::test
