/*
 * Headless tests of the panel buttons, their colour tables, the palette arithmetic, the style
 * scopes, the panel text and the accent line. A drawing test runs a lambda in UiHarness::frame and
 * afterwards looks up what was drawn through item(), the log or the painted pixels. Click tests
 * draw one frame first, then hand the same lambda to click() and count what the button reported.
 * Styles are installed inside the lambda, so they are in force just for what is drawn there.
 */
#include "client/ui/panel_frame.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/ui_style.h"
#include "tests/client/ui_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace tervanix::client::test {
namespace {

namespace pp = panel_palette;

// The panel style, or a style whose interact height (18) is below the
// requested button height, with small button padding.
UiStyle low_interact_style()
{
    // Copying the current style leaves the fonts and colours as they are. With a vertical padding
    // of 1 the label adds little height of its own, so the requested 32 decides the button's
    // height.
    UiStyle style = current_ui_style();
    style.interact_size = { 40, 18 };
    style.toolkit.FramePadding = { 4, 1 };
    return style;
}

// A button's height is the larger of the requested height and the style's interact height: 32
// becomes 40 under the panel style and stays 32 when the interact height is 18. Its width grows
// from the requested 104 when the label needs more.
TEST(PanelButton, SizeFollowsTheMinimumTheLabelAndTheInteractHeight)
{
    struct Case {
        const char* name;
        bool panel_style;
        std::string_view text;
        float width, height; // expected; 0 width: wider than 104
    };
    Case const cases[] {
        { "panel style raises 32 to the interact height", true, "Apply", 104, 40 },
        { "panel style, long label widens", true, "Confirm unlock all technology", 0, 40 },
        { "low interact height keeps 104 x 32", false, "Apply", 104, 32 },
        { "low interact height, long label widens", false, "Confirm unlock all technology", 0, 32 },
    };
    UiHarness ui;
    for (const Case& c : cases) {
        // Two cases share the label "Apply" but expect heights of 40 and 32, so the lookup after
        // this call has to find the button of the frame just drawn.
        ui.frame([&] {
            ScopedUiStyle scope(c.panel_style ? panel_ui_style(current_ui_style()) : low_interact_style());
            show_panel_button(true, { c.text, { 104, 32 }, PanelButtonVariant::Primary });
        });
        const UiItemRecord* button = ui.item(c.text);
        // An ASSERT, because the checks below read through the pointer.
        ASSERT_NE(button, nullptr) << c.name;
        // The exact width of a long label depends on the font, so those cases ask just that it
        // passed the minimum.
        if (c.width > 0)
            EXPECT_FLOAT_EQ(button->rect.width(), c.width) << c.name;
        else
            EXPECT_GT(button->rect.width(), 104) << c.name;
        EXPECT_FLOAT_EQ(button->rect.height(), c.height) << c.name;
    }
}

// The frame is 420 wide with a margin of 24 on both sides, which leaves 420 - 48 = 372 for a
// button. The number given with a wide button is its minimum height, not its width.
TEST(WideButton, SpansTheRemainingWidthAndKeepsTheInteractHeight)
{
    UiHarness ui(1600, 900);
    ui.frame([&] {
        ScopedUiStyle scope(panel_ui_style(current_ui_style()));
        ImGui::SetCursorScreenPos({ 100, 100 });
        begin_panel_frame({ pp::window_fill, pp::line, 1, 3, FrameMargin::same(24) }, 420);
        show_wide_button({ "Settings", 30, WideButtonVariant::Secondary });
        show_wide_button({ "OK", 48, WideButtonVariant::Ghost });
        end_panel_frame();
    });
    const UiItemRecord* settings = ui.item("Settings");
    const UiItemRecord* ok = ui.item("OK");
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_FLOAT_EQ(settings->rect.width(), 420 - 48);
    EXPECT_FLOAT_EQ(settings->rect.height(), 40); // 30 raised to the interact height
    EXPECT_FLOAT_EQ(ok->rect.width(), 420 - 48);  // a short label still spans the width
    EXPECT_FLOAT_EQ(ok->rect.height(), 48);
}

// Both buttons are drawn in one frame, the disabled one first, so a disabled state that was not
// ended would reach the second.
TEST(PanelButton, DisabledButtonNeitherClicksNorDisablesWhatFollows)
{
    UiHarness ui;
    int clicks = 0;
    bool next_enabled = false;
    auto draw = [&] {
        ScopedUiStyle scope(panel_ui_style(current_ui_style()));
        if (show_panel_button(false, { "Refund all", { 104, 32 }, PanelButtonVariant::Danger }).clicked)
            ++clicks;
        next_enabled = show_panel_button(true, { "Close", { 104, 32 }, PanelButtonVariant::Secondary }).enabled;
    };
    ui.frame(draw);
    // click() returns true although the counter stays at 0, so its result is not the button's own
    // answer. The counter is what tells whether the button reacted.
    ASSERT_TRUE(ui.click("Refund all", draw));
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(ui.item("Refund all")->enabled);
    EXPECT_TRUE(next_enabled);
    EXPECT_TRUE(ui.item("Close")->enabled);
}

// Passing true as the enabled flag cannot lift a disabled region around the button: the
// surrounding state wins.
TEST(PanelButton, EnabledButtonInADisabledUiStaysDisabled)
{
    UiHarness ui;
    int clicks = 0;
    auto draw = [&] {
        // ImGui keeps disabled regions on a stack, so this has to be matched by EndDisabled before
        // the frame ends.
        ImGui::BeginDisabled();
        if (show_panel_button(true, { "Apply", { 104, 32 }, PanelButtonVariant::Primary }).clicked)
            ++clicks;
        ImGui::EndDisabled();
    };
    ui.frame(draw);
    ASSERT_TRUE(ui.click("Apply", draw));
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(ui.item("Apply")->enabled);
}

// The counterpart of the two tests above: their zero counts would prove little if a synthetic
// click never reached a button. A count of exactly 1 also rules out one click being reported
// twice.
TEST(PanelButton, AClickIsReported)
{
    UiHarness ui;
    int clicks = 0;
    auto draw = [&] {
        if (show_panel_button(true, { "Apply", { 104, 32 }, PanelButtonVariant::Primary }).clicked)
            ++clicks;
    };
    ui.frame(draw);
    ASSERT_TRUE(ui.click("Apply", draw));
    EXPECT_EQ(clicks, 1);
}

// The fields a button could leak: colours, spacing, padding, rounding, alpha.
bool same_style(const ImGuiStyle& a, const ImGuiStyle& b)
{
    // memcmp compares the colours bit for bit, which is stricter than == on floats. That suits
    // styles that are copies of one another, where an untouched colour keeps its exact bits.
    return std::memcmp(a.Colors, b.Colors, sizeof(a.Colors)) == 0 && a.ItemSpacing.x == b.ItemSpacing.x
        && a.ItemSpacing.y == b.ItemSpacing.y && a.FramePadding.x == b.FramePadding.x
        && a.FramePadding.y == b.FramePadding.y && a.FrameRounding == b.FrameRounding && a.Alpha == b.Alpha
        && a.FrameBorderSize == b.FrameBorderSize;
}

TEST(PanelButton, NoStyleLeaksPastAButton)
{
    UiHarness ui;
    for (auto variant : { PanelButtonVariant::Primary, PanelButtonVariant::Secondary, PanelButtonVariant::Danger }) {
        // Declared outside the lambda so that the copies taken in mid-frame can still be compared
        // once the frame is over.
        ImGuiStyle before, after;
        UiStyle kit_before, kit_after;
        ui.frame([&] {
            ScopedUiStyle scope(panel_ui_style(current_ui_style()));
            // A copy is needed: GetStyle returns a reference to the live style, and comparing that
            // with itself would never show a difference.
            before = ImGui::GetStyle();
            kit_before = current_ui_style();
            show_panel_button(true, { "Apply", { 104, 32 }, variant });
            after = ImGui::GetStyle();
            kit_after = current_ui_style();
            show_wide_button({ "Resume flight", 40, WideButtonVariant::Danger });
            // The wide button comes after both copies, so it is checked against the live style
            // here, while the scope is still open.
            EXPECT_TRUE(same_style(before, ImGui::GetStyle()));
        });
        EXPECT_TRUE(same_style(before, after));
        EXPECT_EQ(kit_before.widgets, kit_after.widgets);
        EXPECT_EQ(kit_before.interact_size.y, kit_after.interact_size.y);
        // The panel style's body text colour is in force after the button, so the comparison ran
        // under the panel style and the button's own label colour was taken back.
        EXPECT_EQ(after.Colors[ImGuiCol_Text].x, ImGui::ColorConvertU32ToFloat4(pp::text_body).x);
    }
}

TEST(PanelButton, ShowsTheStatesTextColourInARegionWithATextOverride)
{
    UiHarness ui(400, 200);
    ui.frame([&] {
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 255, 0, 255));
        ImGui::SetCursorScreenPos({ 20, 20 });
        // Eight wide letters cover many pixels, so a label drawn in the overriding green would
        // show up in the count.
        show_panel_button(true, { "MMMMMMMM", { 300, 80 }, PanelButtonVariant::Primary });
        ImGui::PopStyleColor();
    });
    // The Primary label is ink on the accent fill; no green reaches it.
    RgbaImage const image = ui.paint();
    int green = 0;
    // Four bytes make a pixel, red first and then green. Pure green (0, 255, 0) passes both
    // limits, while the accent (255, 160, 60) fails them with its red of 255 and its green of 160.
    for (size_t p = 0; p < image.pixels.size(); p += 4)
        if (image.pixels[p + 1] > 200 && image.pixels[p] < 80)
            ++green;
    EXPECT_EQ(green, 0);
}

TEST(ButtonVisuals, TablesGiveEachVariantsStates)
{
    struct Case {
        const char* name;
        WidgetVisuals got;
        WidgetVisuals want; // fill, border, text
    };
    // The first two colours of WidgetVisuals are both given the fill, so a row in the table needs
    // just fill, border and text.
    auto const row = [](ImU32 fill, ImU32 border, ImU32 text) { return WidgetVisuals { fill, fill, border, text }; };
    auto const& primary = wide_button_visuals(WideButtonVariant::Primary);
    auto const& secondary = wide_button_visuals(WideButtonVariant::Secondary);
    auto const& ghost = wide_button_visuals(WideButtonVariant::Ghost);
    auto const& danger = wide_button_visuals(WideButtonVariant::Danger);
    Case const cases[] {
        { "primary disabled", primary.non_interactive,
            row(IM_COL32(255, 160, 60, 56), IM_COL32(255, 160, 60, 72), pp::text_muted) },
        { "primary hovered", primary.hovered, row(pp::accent_hover, pp::accent, pp::ink) },
        { "primary open", primary.open, row(pp::accent_pressed, pp::accent, pp::ink) },
        { "secondary rest", secondary.inactive, row(pp::surface, pp::line, pp::text_body) },
        { "secondary pressed", secondary.active, row(pp::accent_tint, pp::accent, pp::accent) },
        { "ghost disabled", ghost.non_interactive, row(IM_COL32(0, 0, 0, 0), pp::wash, pp::text_muted) },
        { "ghost hovered", ghost.hovered, row(pp::wash, pp::line, pp::text_bright) },
        { "danger rest", danger.inactive, row(pp::danger, pp::danger, pp::text_bright) },
        { "danger hovered", danger.hovered, row(pp::danger_hover, pp::danger, IM_COL32(255, 255, 255, 255)) },
        { "danger pressed", danger.active, row(pp::danger_pressed, pp::danger, IM_COL32(255, 255, 255, 255)) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
    // The panel buttons' Danger and Secondary equal the wide buttons' sets in every state, so the
    // rows above for those two hold for both kinds of button.
    EXPECT_EQ(panel_button_visuals(PanelButtonVariant::Danger), danger);
    EXPECT_EQ(panel_button_visuals(PanelButtonVariant::Secondary), secondary);
}

TEST(ButtonVisuals, ApplyTakesEveryUnknownVariantAsDanger)
{
    // The variant is a plain number here: 0 gives Primary, 1 gives Secondary, and 2, 3 and 200 all
    // give Danger.
    for (uint8_t variant : { 0, 1, 2, 3, 200 }) {
        UiStyle style;
        // A new style for each number, so that no colours are left over from the one before.
        apply_button_visuals(style, variant);
        auto const want = variant == 0 ? PanelButtonVariant::Primary
            : variant == 1              ? PanelButtonVariant::Secondary
                                        : PanelButtonVariant::Danger;
        // Without the cast the stream would print the uint8_t as a character instead of a number.
        EXPECT_EQ(style.widgets, panel_button_visuals(want)) << int(variant);
    }
}

// Going back to straight colour divides a channel by alpha / 255 and keeps the alpha: (31, 31, 31,
// 31) gives 31 * 255 / 31 = 255 in each colour channel, so white at alpha 31.
TEST(PanelPalette, PremultipliedColoursConvertToTheStraightOnesTheToolkitBlends)
{
    EXPECT_EQ(from_premultiplied(36, 23, 8, 36), pp::accent_tint);
    EXPECT_EQ(from_premultiplied(9, 11, 14, 209), pp::window_fill);
    EXPECT_EQ(from_premultiplied(31, 31, 31, 31), pp::line);
    // Alpha 0 has no such quotient; the result must be transparent black.
    EXPECT_EQ(from_premultiplied(0, 0, 0, 0), IM_COL32(0, 0, 0, 0));
    // at_alpha replaces the alpha and leaves red, green and blue alone.
    EXPECT_EQ(at_alpha(pp::accent, 56), IM_COL32(255, 160, 60, 56));
}

TEST(UiStyle, HudStyleLivesOnlyInItsScope)
{
    UiHarness ui;
    ui.frame([&] {
        ImVec2 const spacing = ImGui::GetStyle().ItemSpacing;
        {
            // The returned object keeps the HUD style in force until the closing brace. If it were
            // not held in a variable it would be destroyed at the end of this statement, before
            // the checks.
            auto const hud = apply_hud_panel_style();
            EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 6);
            EXPECT_EQ(ImGui::GetStyle().ItemSpacing.y, 4);
            EXPECT_EQ(current_ui_style().interact_size.y, 24);
            EXPECT_EQ(current_ui_style().text.body, (TextRole { body_family, 11.5f }));
            EXPECT_EQ(current_ui_style().widgets.hovered.border, pp::accent);
        }
        // The spacing must be back at the value copied before the scope.
        EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, spacing.x);
        EXPECT_NE(current_ui_style().interact_size.y, 24);
    });
}

TEST(PanelText, ServerTextIsNeverReadAsAFormat)
{
    UiHarness ui;
    // Holds both printf specifiers and brace fields. Read as a format, %s and %n would use
    // arguments that were not passed.
    constexpr std::string_view hostile = "%s%n{}{0}";
    ui.frame([&] {
        panel_text(body_family, 13, pp::text_body, hostile);
        panel_text_wrapped(body_family, 13, pp::text_body, hostile);
        show_panel_button(true, { hostile, { 104, 32 }, PanelButtonVariant::Secondary });
        // The hovered state is set by hand, so no pointer has to be moved for the hover text to
        // show.
        show_hover_text({ .hovered = true }, hostile);
    });
    // The two are panel_text and panel_text_wrapped. The button's label is found through its item
    // record and the hover text in a log of its own.
    EXPECT_EQ(std::count(ui.log().texts.begin(), ui.log().texts.end(), std::string(hostile)), 2);
    EXPECT_NE(ui.item(hostile), nullptr);
    EXPECT_TRUE(ui.log().has_hover_text(hostile));
}

TEST(PanelFrame, AccentLineIsTheWantedLengthOrTheWholeEdge)
{
    struct Case {
        float width, wanted, length;
    };
    // The length is the smaller of the two numbers: 440 wide with 64 wanted gives 64, 50 wide
    // gives 50, and a frame of width 0 gives no line.
    Case const cases[] { { 440, 64, 64 }, { 50, 64, 50 }, { 64, 64, 64 }, { 292, 68, 68 }, { 40, 68, 40 }, { 0, 64, 0 } };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(accent_line_length(c.width, c.wanted), c.length) << c.width;
}

} // namespace
} // namespace tervanix::client::test
