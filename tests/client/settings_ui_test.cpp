// The settings window and the session menu, driven headless with synthetic
// pointer input, and pictures of both under build/artifacts/play/.
#include "client/play/session_menu.h"
#include "client/settings/ui/settings_ui.h"
#include "tests/client/account_ui_harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tervanix::client {
namespace {

// Each case gives a screen width and height, the expected window size and the expected page region
// height. 1280x720 gets 760x548; 640x480 leaves 32 of the width and 48 of the height free, giving
// 608x432. 400x300 expects 420x320, larger than the screen, so the size has a floor. The region is
// 116 below the second size number (548 to 432, 432 to 316) until it meets its own floor: 320
// would give 204, but 260 is expected.
TEST(SettingsWindowRules, SizeFollowsTheScreen)
{
    struct Case {
        float sw, sh;
        SettingsWindowSize size;
        float region;
    };
    std::vector<Case> const cases {
        { 1280, 720, { 760, 548 }, 432 },
        { 640, 480, { 608, 432 }, 316 },
        { 400, 300, { 420, 320 }, 260 },
    };
    for (Case const& c : cases) {
        EXPECT_EQ(settings_window_size(c.sw, c.sh), c.size) << c.sw;
        EXPECT_EQ(settings_page_region_height(c.size.content_height), c.region) << c.sw;
    }
}

TEST(SettingsWindowRules, PercentTextAndLevelMeter)
{
    // The text is padded on the left to four characters, so 50 gets one space and 0 gets two. 0.4
    // shows as 0, and 200 is printed as it is, not capped at 100.
    EXPECT_EQ(percent_text(50), " 50%");
    EXPECT_EQ(percent_text(100), "100%");
    EXPECT_EQ(percent_text(0.4f), "  0%");
    EXPECT_EQ(percent_text(200), "200%");

    struct Case {
        std::optional<float> level;
        InputLevelLook look;
    };
    float const nan = std::nanf("");
    // 0.68 and 0.6799 pin the colour boundary: 0.68 itself already takes the second colour. 1.7 is
    // cut to a full bar of 1.0, while a missing level and NaN both give an empty bar in the lowest
    // colour.
    std::vector<Case> const cases {
        { 0.9f, { 0.9f, 0xFF5A48 } },
        { 0.68f, { 0.68f, 0x7CC98F } },
        { 0.6799f, { 0.6799f, 0x54B9EA } },
        { 1.7f, { 1.0f, 0xFF5A48 } },
        { std::nullopt, { 0.0f, 0x54B9EA } },
        { nan, { 0.0f, 0x54B9EA } },
    };
    // A failure prints the level, with -1 standing for the case that has none.
    for (Case const& c : cases)
        EXPECT_EQ(input_level_look(c.level), c.look) << c.level.value_or(-1);
}

TEST(SettingsWindowRules, DeviceListsShowAndOffer)
{
    // The second entry has an id of spaces only, and the third has spaces around a usable id.
    std::vector<AudioDeviceEntry> const devices { { "hw:1", "Desk speakers" }, { "   ", "Blank" },
        { "  hw:2 ", "Headset" } };
    EXPECT_EQ(device_selection_text(std::nullopt, devices), "System default");
    EXPECT_EQ(device_selection_text("hw:1", devices), "Desk speakers");
    EXPECT_EQ(device_selection_text("gone", devices), "gone") << "a missing device shows its stored name";
    // The blank id is dropped and the padded one kept, so three devices become two and the headset
    // moves from index 2 to index 1.
    std::vector<AudioDeviceEntry> const offered = offered_devices(devices);
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[1].label, "Headset");
}

TEST(SettingsWindowRules, RestoringDefaults)
{
    ClientSettings settings;
    // Both restore functions return whether they changed anything, so fresh settings must give
    // false.
    EXPECT_FALSE(restore_audio_defaults(settings.audio));
    EXPECT_FALSE(restore_control_defaults(settings));

    // Any binding other than the default T will do here; the restore must then return true and put
    // T back.
    settings.audio.push_to_talk = MouseRight {};
    EXPECT_TRUE(restore_audio_defaults(settings.audio));
    EXPECT_EQ(settings.audio.push_to_talk, (InputBinding { KeyboardKey { BindingKey::KeyT } }));

    settings.planet_tilt = false;
    EXPECT_TRUE(restore_control_defaults(settings));
    EXPECT_TRUE(settings.planet_tilt);
    EXPECT_EQ(settings.contract_log, (InputBinding { KeyboardKey { BindingKey::KeyL } }));
}

// Keeps the settings, tab and inputs alive between frames, as the window's caller would. Clicks
// are aimed with the rectangles in drawn, so at least one frame that draws the page has to run
// before click or scroll_page_down.
struct SettingsDriver {
    test::AccountUiHarness harness { 1280, 720 };
    ClientSettings settings;
    SettingsTab tab = SettingsTab::Audio;
    SettingsWindowInputs inputs;
    SettingsWindowDrawn drawn;

    SettingsWindowResult frame()
    {
        SettingsWindowResult result;
        // The window is drawn inside the harness's frame, so its result leaves through the
        // captured variable. The empty event list means the callback adds no shell events.
        harness.frame([&] {
            result = show_settings_window(harness.context, settings, tab, inputs, &drawn);
            return std::vector<ShellEvent> {};
        });
        return result;
    }
    // One frame is not enough, since the first one draws no text; three leave drawn filled with
    // the page.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            frame();
    }
    // The audio page is taller than its region: wheel it to its end, with the
    // pointer over the page (beside its first row).
    void scroll_page_down()
    {
        // A failed ASSERT leaves only this helper; the calling test carries on with the page
        // unscrolled.
        ASSERT_TRUE(drawn.panel);
        const UiRect* first_row = drawn.control("Master volume");
        ASSERT_TRUE(first_row);
        harness.move_pointer(drawn.panel->x0 + 60, (first_row->y0 + first_row->y1) / 2);
        // ImGui::GetIO works on the current context, so the harness's own has to be selected
        // before the wheel is set.
        ImGui::SetCurrentContext(harness.context);
        ImGui::GetIO().MouseWheel = -40;
        frame();
        frame();
    }
    // Press and release at a point; the results of both frames merged.
    SettingsWindowResult click_at(float x, float y)
    {
        // The pointer gets a frame of its own before the press, and press and release fall in
        // separate frames so that ImGui sees both edges.
        harness.move_pointer(x, y);
        frame();
        harness.pointer_down(true);
        SettingsWindowResult result = frame();
        harness.pointer_down(false);
        SettingsWindowResult const released = frame();
        // A change in either frame counts. An action from the release replaces one from the press,
        // but a release that reports None keeps the earlier one.
        result.changed = result.changed || released.changed;
        if (released.action != SettingsAction::None)
            result.action = released.action;
        return result;
    }
    SettingsWindowResult click(std::string_view control)
    {
        // An undrawn control fails the test and returns an empty result, because ASSERT cannot be
        // used in a function that returns a value. The centre is worked out before click_at runs
        // frames that refill drawn.
        const UiRect* rect = drawn.control(control);
        EXPECT_TRUE(rect) << control;
        if (!rect)
            return {};
        return click_at((rect->x0 + rect->x1) / 2, (rect->y0 + rect->y1) / 2);
    }
};

TEST(SettingsWindow, FirstFrameInstallsFontsAndReportsNothing)
{
    SettingsDriver driver;
    EXPECT_EQ(driver.frame(), SettingsWindowResult {});
    EXPECT_TRUE(driver.drawn.texts.empty());
    driver.settle();
    EXPECT_TRUE(driver.drawn.has_text("CLIENT CONFIGURATION"));
    EXPECT_TRUE(driver.drawn.has_text("AUDIO SYSTEMS"));
    EXPECT_TRUE(driver.drawn.has_text("T")) << "the push-to-talk binding's label";
    ASSERT_TRUE(driver.drawn.panel);
    // 760 is the width that settings_window_size gives for the harness's 1280x720 screen.
    EXPECT_EQ(driver.drawn.panel->width(), 760);
}

TEST(SettingsWindow, ButtonsReportTheirActions)
{
    SettingsDriver driver;
    driver.settle();
    // The push-to-talk row lies further down the page, so it is scrolled into view before its
    // rectangle is clicked.
    driver.scroll_page_down();
    EXPECT_EQ(driver.click("Push to talk").action, SettingsAction::CapturePushToTalk);
    EXPECT_EQ(driver.click("<  BACK").action, SettingsAction::Close);
    EXPECT_EQ(driver.click_at(10, 10).action, SettingsAction::Close) << "a click on the backdrop";

    // The click above only reported a request; the capturing state comes in through inputs. The
    // frame after it redraws the row, so the cancel control exists before it is looked up.
    driver.inputs.capturing_push_to_talk = true;
    driver.frame();
    EXPECT_TRUE(driver.drawn.has_text("LISTENING FOR INPUT"));
    EXPECT_EQ(driver.click("Push to talk CANCEL").action, SettingsAction::CancelPushToTalkCapture);
}

TEST(SettingsWindow, ControlsTabAndItsRows)
{
    SettingsDriver driver;
    driver.settle();
    driver.click("CONTROLS");
    EXPECT_EQ(driver.tab, SettingsTab::Controls);
    // The tab changes during the click, so another frame is run before the new page's texts are
    // checked.
    driver.frame();
    EXPECT_TRUE(driver.drawn.has_text("CONTROL BINDINGS"));
    EXPECT_FALSE(driver.drawn.has_text("AUDIO SYSTEMS"));
    EXPECT_EQ(driver.click("Contract Log").action, SettingsAction::CaptureContractLog);

    // Planet tilt starts on, so one click turns it off and gives the restore button something to
    // undo.
    SettingsWindowResult const tilt = driver.click("Planet tilt");
    EXPECT_TRUE(tilt.changed);
    EXPECT_FALSE(driver.settings.planet_tilt);
    SettingsWindowResult const restored = driver.click("RESTORE CONTROL DEFAULTS");
    EXPECT_TRUE(restored.changed);
    EXPECT_TRUE(driver.settings.planet_tilt);
    EXPECT_FALSE(driver.click("RESTORE CONTROL DEFAULTS").changed) << "defaults already in place";
}

TEST(SettingsWindow, SliderWritesTheVolume)
{
    SettingsDriver driver;
    driver.settle();
    const UiRect* slider = driver.drawn.control("Game volume");
    ASSERT_TRUE(slider);
    // A click near the slider's left end drags the value down.
    SettingsWindowResult const result = driver.click_at(slider->x0 + 4, (slider->y0 + slider->y1) / 2);
    EXPECT_TRUE(result.changed);
    // Four pixels from the left end must land below 0.1. The master volume staying at 1.0 shows
    // that the drag wrote to this slider's value alone.
    EXPECT_LT(driver.settings.audio.game_volume, 0.1f);
    EXPECT_EQ(driver.settings.audio.master_volume, 1.0f);
}

TEST(SettingsWindow, PartyVoiceRowsFollowTheCheckBox)
{
    SettingsDriver driver;
    // Voice is switched off before the first frame, so the row is disabled from the start. Ticking
    // the box must then make the same click report a capture, with no other step between.
    driver.settings.audio.voice_enabled = false;
    driver.settle();
    driver.scroll_page_down();
    EXPECT_EQ(driver.click("Push to talk").action, SettingsAction::None) << "disabled while voice is off";
    SettingsWindowResult const ticked = driver.click("Enable party voice chat");
    EXPECT_TRUE(ticked.changed);
    EXPECT_TRUE(driver.settings.audio.voice_enabled);
    EXPECT_EQ(driver.click("Push to talk").action, SettingsAction::CapturePushToTalk);
}

// The session menu's counterpart of SettingsDriver; it needs no settings, as the menu only returns
// an action.
struct MenuDriver {
    test::AccountUiHarness harness { 1280, 720 };
    play::SessionMenuDrawn drawn;

    play::SessionMenuAction frame()
    {
        play::SessionMenuAction action = play::SessionMenuAction::None;
        harness.frame([&] {
            action = play::show_session_menu(harness.context, &drawn);
            return std::vector<ShellEvent> {};
        });
        return action;
    }
    play::SessionMenuAction click_at(float x, float y)
    {
        harness.move_pointer(x, y);
        frame();
        harness.pointer_down(true);
        play::SessionMenuAction const pressed = frame();
        harness.pointer_down(false);
        play::SessionMenuAction const released = frame();
        // The release's action wins, and the press's is used only when the release reports None.
        return released != play::SessionMenuAction::None ? released : pressed;
    }
};

TEST(SessionMenuWindow, TextsButtonsAndClicks)
{
    MenuDriver driver;
    for (int i = 0; i < 3; ++i)
        driver.frame();
    // The whole list is compared, so an added, missing or reordered text fails here.
    EXPECT_EQ(driver.drawn.texts, (std::vector<std::string> { "Session paused", "FLIGHT CONTROL",
                                      "Flight controls are suspended while the live world continues." }));
    // ASSERT, because the loop below indexes four buttons.
    ASSERT_EQ(driver.drawn.buttons.size(), 4u);
    ASSERT_TRUE(driver.drawn.panel);
    EXPECT_EQ(driver.drawn.panel->width(), 380);
    std::vector<play::SessionMenuAction> const expected { play::SessionMenuAction::ResumeFlight,
        play::SessionMenuAction::Settings, play::SessionMenuAction::ReturnToPilotSelect,
        play::SessionMenuAction::QuitToDesktop };
    float previous_top = 0;
    for (size_t i = 0; i < 4; ++i) {
        // This copies the button's entry, so label and rect stay valid while click_at runs frames
        // that refill drawn.
        auto const [label, rect] = driver.drawn.buttons[i];
        EXPECT_EQ(rect.height(), 40) << label;
        EXPECT_GT(rect.y0, previous_top) << label << " below the one before";
        previous_top = rect.y0;
        EXPECT_EQ(driver.click_at((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2), expected[i]) << label;
    }
    EXPECT_EQ(driver.drawn.buttons[3].first, "Quit to Desktop");
    EXPECT_EQ(driver.click_at(20, 20), play::SessionMenuAction::ResumeFlight) << "a click beside the panel";
}

// Paints what the harness last drew, so the caller runs its frames first. It writes the PNG and
// then checks that the picture isn't blank.
void picture(test::AccountUiHarness& harness, std::string_view name)
{
    auto const path = std::filesystem::path(TERVANIX_SOURCE_DIR) / "build/artifacts/play" / (std::string(name) + ".png");
    std::filesystem::create_directories(path.parent_path());
    RgbaImage const image = harness.paint();
    ASSERT_TRUE(test::write_png(path, image)) << path;
    // Pixels are four bytes each, and the first three are summed. A pixel counts as bright above
    // 600 of 765: 201 in each channel gives 603 and counts, 200 gives 600 and does not.
    size_t bright = 0;
    for (size_t p = 0; p < image.pixels.size(); p += 4)
        bright += image.pixels[p] + image.pixels[p + 1] + image.pixels[p + 2] > 600 ? 1 : 0;
    EXPECT_GT(bright, 300u) << name << ": text on the panel";
}

TEST(SessionMenuPicture, MenuAndSettingsWindow)
{
    MenuDriver menu;
    // The pointer is parked off the screen so that no control is drawn as hovered.
    menu.harness.move_pointer(-100, -100);
    for (int i = 0; i < 3; ++i)
        menu.frame();
    picture(menu.harness, "session_menu");

    SettingsDriver settings;
    settings.settings.audio.music_volume = 0.35f;
    // The stored id matches the first device offered below, so the two lines belong together.
    settings.settings.audio.output_device = "hw:1";
    settings.inputs.output_devices = { { "hw:1", "Desk speakers" }, { "hw:2", "Headset" } };
    settings.inputs.input_level = 0.42f;
    settings.inputs.capturing_push_to_talk = true;
    settings.harness.move_pointer(-100, -100);
    settings.settle();
    picture(settings.harness, "settings_window");

    // The same driver goes on to the second page, so it is settled again before painting.
    settings.tab = SettingsTab::Controls;
    settings.inputs.capturing_push_to_talk = false;
    settings.settings.contract_log = MouseBack {};
    settings.settle();
    picture(settings.harness, "settings_window_controls");
}

} // namespace
} // namespace tervanix::client
