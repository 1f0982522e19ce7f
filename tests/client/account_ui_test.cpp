// The account screens driven headless: layout tables, the pilot directory's
// texts, the backdrop's crop, and the events and notices each screen gives
// for synthetic pointer and keyboard input in both presentations.
#include "client/shell/account_ui/account_ui.h"
#include "tests/client/account_ui_harness.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>

namespace tervanix::client {
namespace {

using test::AccountScreensDriver;
using test::event_names;
using Names = std::vector<std::string>;
using S = AccountScreen;

// Compares edge by edge with a tolerance of 0.01, because expected edges such as 271.68 have no
// exact float value. A failure is reported from the line in here, so it names the edge but not the
// calling check.
void expect_rect(UiRect actual, UiRect expected)
{
    EXPECT_NEAR(actual.x0, expected.x0, 0.01f);
    EXPECT_NEAR(actual.y0, expected.y0, 0.01f);
    EXPECT_NEAR(actual.x1, expected.x1, 0.01f);
    EXPECT_NEAR(actual.y1, expected.y1, 0.01f);
}

TEST(AccountShellLayout, FullHdSignIn)
{
    AccountShellLayout const layout = compute_account_shell_layout({ 0, 0, 1920, 1080 }, S::SignIn);
    EXPECT_FALSE(layout.compact);
    expect_rect(layout.header, { 88, 24, 1832, 92 });
    expect_rect(layout.footer, { 88, 1036, 1832, 1056 });
    // The free band runs from 108, 16 under the header, to 1020, 16 above the footer. The 540 high
    // workspace leaves 912 - 540 = 372 of it unused, and 44% of that goes above: 108 + 163.68 =
    // 271.68.
    expect_rect(layout.workspace, { 88, 271.68f, 532, 811.68f });
    // The same 44% rule with a workspace 700 high and 680 wide: 912 - 700 leaves 212 to share out.
    // The height and the width depend on the screen, so a change to one screen's size also moves
    // its top edge.
    expect_rect(compute_account_shell_layout({ 0, 0, 1920, 1080 }, S::SelectPilot).workspace, { 88, 108 + 212 * 0.44f, 768, 108 + 212 * 0.44f + 700 });
}

TEST(AccountShellLayout, CompactEdges)
{
    AccountShellLayout const narrow = compute_account_shell_layout({ 0, 0, 719, 1000 }, S::SignIn);
    EXPECT_TRUE(narrow.compact);
    expect_rect(narrow.header, { 16, 16, 703, 64 });
    expect_rect(narrow.workspace, { 16, 76, 703, 76 + 540 }); // full width, right under the header
    // 720 by 540 is still the roomy layout. One pixel less in either direction makes it compact,
    // so both limits are inclusive and each counts alone.
    EXPECT_FALSE(compute_account_shell_layout({ 0, 0, 720, 540 }, S::SignIn).compact);
    EXPECT_TRUE(compute_account_shell_layout({ 0, 0, 720, 539 }, S::SignIn).compact);

    // Too low for the table height: the workspace takes the free height and sits at its top.
    AccountShellLayout const low = compute_account_shell_layout({ 0, 0, 1280, 600 }, S::CreateAccount);
    EXPECT_NEAR(low.workspace.y0, 108, 0.01f);
    // The footer, its margin and the gap above it take 60 of the 600 pixels, so the band from 108
    // to 540 leaves 432. That is less than the 540 the sign-in screen uses at full HD, and with
    // nothing left over the 44% share adds nothing to the top edge.
    EXPECT_NEAR(low.workspace.height(), (600 - 24 - 20 - 16) - 108, 0.01f);
}

TEST(AccountWindowPanel, MarginsAndWidths)
{
    // The panel is 410 wide, from 120 to 530, starts at 76 and ends 24 above the lower edge of the
    // window. The left margin shrinks with the window, to 28 at a width of 800, while the panel
    // keeps its 410.
    expect_rect(account_window_panel({ 0, 0, 1920, 1080 }), { 120, 76, 530, 1056 });
    EXPECT_EQ(account_window_panel({ 0, 0, 800, 600 }).width(), 410);
    EXPECT_EQ(account_window_panel({ 0, 0, 800, 600 }).x0, 28);
    // A window narrower than the panel squeezes it: 300 wide leaves 280, which is 20 less than the
    // window.
    EXPECT_EQ(account_window_panel({ 0, 0, 300, 600 }).width(), 280);
    UiRect const low = account_window_panel({ 0, 0, 1280, 100 });
    // The full HD margins of 76 and 24 would leave nothing of a window 100 high, so a floor of 200
    // decides and the panel runs past the lower edge.
    EXPECT_EQ(low.height(), 200);
}

TEST(AccountFocusPhase, BytesPerScreen)
{
    // The phase byte is not the enumerator's value: the fourth and fifth screens have 4 and 3, and
    // 11 and 13 are not used. Inserting or reordering a screen shifts the casts in the loop, so
    // the loop bound and this list have to change together with the enum.
    std::vector<int> bytes;
    for (int s = 0; s < 19; ++s)
        bytes.push_back(account_focus_phase(static_cast<S>(s)));
    EXPECT_EQ(bytes, (std::vector<int> { 0, 1, 2, 4, 3, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 17, 18, 19, 20 }));
}

TEST(AccountFieldHint, ByLabelAndMask)
{
    EXPECT_EQ(account_field_hint("Username", false), "pilot_7");
    EXPECT_EQ(account_field_hint("Current password", true), "Account password");
    // An unmasked label that the table does not know gives an empty hint, not a default text.
    EXPECT_EQ(account_field_hint("Something else", false), "");
    EXPECT_EQ(account_field_hint("Type DELETE to confirm", false), "DELETE");
}

TEST(AccountNotices, SuccessToneOnlyWithoutCode)
{
    EXPECT_TRUE(is_success_notice({ "Password changed.", std::nullopt, std::nullopt }));
    // The text is the same as above; the code alone takes the success tone away. A
    // value-initialised code still counts, because the optional holds a value.
    EXPECT_FALSE(is_success_notice({ "Password changed.", net::AuthErrorCode {}, std::nullopt }));
    EXPECT_FALSE(is_success_notice({ "Passwords do not match.", std::nullopt, std::nullopt }));
}

TEST(PilotStatusText, DeletionAndLastActive)
{
    // Times are milliseconds since the epoch. A fixed now makes every age and every remaining time
    // below exact to the millisecond, so each limit can be hit from both sides.
    constexpr int64_t now = 1'800'000'000'000;
    constexpr int64_t hour = 3'600'000;
    // A negative ahead puts the deadline in the past, and -now puts it at 0, the epoch. In played
    // below the sign works the other way: a negative ago is a time in the future.
    auto pending = [&](int64_t ahead) { return net::PilotSummary { {}, "p", std::nullopt, uint64_t(now + ahead) }; };
    auto played = [&](int64_t ago) { return net::PilotSummary { {}, "p", uint64_t(now - ago), std::nullopt }; };
    struct Case {
        net::PilotSummary pilot;
        std::string text;
    };
    // Remaining time rounds up to whole hours: 24 hours and 1 ms become 25 hours, shown as 1 day 1
    // hour, and 7 days less 1 ms still read as 7 days. Time since the last activity rounds down:
    // 119,999 ms is 1 minute. It stays in hours until 48 hours are full, so 172,799,999 ms reads
    // as 47 hours. A last activity up to 300,000 ms ahead of now passes as just now; one
    // millisecond more makes the time unavailable.
    Case const cases[] {
        { pending(1), "DELETION PENDING // 1 HOUR REMAINING" },
        { pending(5 * hour), "DELETION PENDING // 5 HOURS REMAINING" },
        { pending(24 * hour), "DELETION PENDING // 1 DAY REMAINING" },
        { pending(24 * hour + 1), "DELETION PENDING // 1 DAY 1 HOUR REMAINING" },
        { pending(47 * hour), "DELETION PENDING // 1 DAY 23 HOURS REMAINING" },
        { pending(48 * hour), "DELETION PENDING // 2 DAYS REMAINING" },
        { pending(7 * 24 * hour - 1), "DELETION PENDING // 7 DAYS REMAINING" },
        { pending(167 * hour), "DELETION PENDING // 6 DAYS 23 HOURS REMAINING" },
        { pending(0), "DELETION WINDOW ELAPSED" },
        { pending(-now), "DELETION WINDOW ELAPSED" },
        { played(59'999), "LAST ACTIVE // JUST NOW" },
        { played(60'000), "LAST ACTIVE // 1 MINUTE AGO" },
        { played(119'999), "LAST ACTIVE // 1 MINUTE AGO" },
        { played(120'000), "LAST ACTIVE // 2 MINUTES AGO" },
        { played(3'600'000), "LAST ACTIVE // 1 HOUR AGO" },
        { played(172'799'999), "LAST ACTIVE // 47 HOURS AGO" },
        { played(172'800'000), "LAST ACTIVE // 2 DAYS AGO" },
        { played(-300'000), "LAST ACTIVE // JUST NOW" },
        { played(-300'001), "LAST ACTIVE // TIME UNAVAILABLE" },
        { played(now), "LAST ACTIVE // 20833 DAYS AGO" }, // the epoch itself
        { net::PilotSummary { {}, "p", std::nullopt, std::nullopt }, "NO LAST-ACTIVE RECORD" },
        // Times beyond the signed range neither wrap nor overflow.
        { net::PilotSummary { {}, "p", std::numeric_limits<uint64_t>::max(), std::nullopt }, "LAST ACTIVE // TIME UNAVAILABLE" },
        { net::PilotSummary { {}, "p", std::nullopt, std::numeric_limits<uint64_t>::max() }, "DELETION PENDING // 106751991167 DAYS 8 HOURS REMAINING" },
    };
    // The last row shows where the limit applies. The remaining time itself is capped at the
    // largest int64_t, 9,223,372,036,854,775,807 ms, which is 106,751,991,167 days and 7.2 hours,
    // rounded up to 8. Capping the deadline first and then subtracting now would give 20,833 days
    // fewer.
    for (const Case& c : cases)
        EXPECT_EQ(pilot_status_text(c.pilot, now), c.text);

    // Without a current time no span can be worked out, so the texts drop their figures but still
    // tell a pending deletion, a recorded activity and a missing record apart.
    EXPECT_EQ(pilot_status_text(pending(hour), std::nullopt), "DELETION PENDING");
    EXPECT_EQ(pilot_status_text(played(hour), std::nullopt), "LAST ACTIVE // RECORDED");
    EXPECT_EQ(pilot_status_text(net::PilotSummary {}, std::nullopt), "NO LAST-ACTIVE RECORD");
    EXPECT_EQ(pilot_slots_text(3, 5), "PILOT SLOTS // 03/05");
    // Two digits are the least width, not a limit: 120 is written in full, and a count above the
    // slot limit is shown as it is.
    EXPECT_EQ(pilot_slots_text(120, 5), "PILOT SLOTS // 120/05");
}

TEST(AccountBackdrop, WhenThePictureShows)
{
    EXPECT_FALSE(account_backdrop_shows_picture({ 0, 0, 1099, 600 }, false));
    // The width must be at least 1100, and the window must also be wide enough for its height:
    // 1100 by 758, a ratio of about 1.451, passes, while 1100 by 759, about 1.449, does not.
    EXPECT_TRUE(account_backdrop_shows_picture({ 0, 0, 1100, 758 }, false));
    EXPECT_FALSE(account_backdrop_shows_picture({ 0, 0, 1100, 759 }, false));
    // The flag rules the picture out even at a size that would otherwise show it.
    EXPECT_FALSE(account_backdrop_shows_picture({ 0, 0, 1920, 1080 }, true));
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // Comparisons with NaN are false, so a test of the form "smaller than the limit" would let it
    // through. The limits have to be written so that only a size proven large enough passes.
    EXPECT_FALSE(account_backdrop_shows_picture({ 0, 0, nan, 1080 }, false));
    EXPECT_FALSE(account_backdrop_shows_picture({ 0, 0, 1920, nan }, false));
    // A height of zero needs its own check, because 1920 / 0 is infinity in floating point and
    // would pass any lowest ratio.
    EXPECT_FALSE(account_backdrop_shows_picture({ 0, 0, 1920, 0 }, false));
    EXPECT_FALSE(account_backdrop_shows_picture({ 0, 0, 1920, -5 }, false));
}

TEST(AccountBackdrop, CropExamples)
{
    struct Case {
        float w, h;
        BackdropCrop crop;
    };
    // The picture fills the window and the excess is cut off, with uneven shares. At 2560 by 1080
    // only 0.7496 of its height is visible, with 0.1152 cut above and 0.1352 below. At 1600 by
    // 1100 0.8186 of its width is visible and the whole cut falls on the left, so the right edge
    // stays in view. At 1920 by 1080 the excess is half a row of 941 and comes off the bottom.
    Case const cases[] {
        { 1920, 1080, { 0, 0, 1, 0.9995f } },
        { 2560, 1080, { 0, 0.1152f, 1, 0.8648f } },
        { 1600, 1100, { 0.1814f, 0, 1, 1 } },
    };
    for (const Case& c : cases) {
        BackdropCrop const crop = account_backdrop_crop(1672, 941, c.w, c.h);
        EXPECT_NEAR(crop.u0, c.crop.u0, 1e-4f) << c.w << "x" << c.h;
        EXPECT_NEAR(crop.v0, c.crop.v0, 1e-4f);
        EXPECT_NEAR(crop.u1, c.crop.u1, 1e-4f);
        EXPECT_NEAR(crop.v1, c.crop.v1, 1e-4f);
    }
    // A picture without a width has no ratio to fit, so the crop ends at the full picture instead
    // of coming from a division by zero.
    BackdropCrop const whole = account_backdrop_crop(0, 941, 1920, 1080);
    EXPECT_EQ(whole.u1, 1);
    EXPECT_EQ(whole.v1, 1);
}

TEST(AccountBackdrop, GradientStops)
{
    // 532 is the right edge of the full HD sign-in workspace. The second stop lies 24 to its right
    // and the third a further 18% of the window's width on, at 901.6.
    BackdropGradient const g = account_backdrop_gradient({ 0, 0, 1920, 1080 }, 532);
    EXPECT_FLOAT_EQ(g.x[1], 556);
    EXPECT_FLOAT_EQ(g.x[2], 556 + 0.18f * 1920);
    // 2500 + 24 lies outside the window, so both stops are held at its right edge.
    BackdropGradient const beyond = account_backdrop_gradient({ 0, 0, 1920, 1080 }, 2500);
    EXPECT_FLOAT_EQ(beyond.x[1], 1920);
    EXPECT_FLOAT_EQ(beyond.x[2], 1920);
}

TEST(AccountBackdrop, PaintedOnceAndOnlyOnWideLayouts)
{
    // 1099 is one pixel short of the width at which the picture shows, so the run starts on a
    // layout that has no use for it.
    AccountScreensDriver d(AccountUi::Tervanix, 1099, 800);
    int uploads = 0;
    // Counts the uploads and passes the image on to the harness, so the backdrop gets a real
    // texture handle and can keep it.
    d.ui.backdrop.upload = [&](const RgbaImage& image) -> std::optional<void*> {
        ++uploads;
        EXPECT_EQ(image.width, backdrop_width);
        return d.harness.register_texture(image);
    };
    d.settle();
    // Decoding waits for the first layout that shows the picture; a window that stays narrow never
    // pays for it.
    EXPECT_FALSE(d.ui.backdrop.decode_attempted);
    d.harness.resize(1920, 1080);
    d.settle();
    d.harness.resize(700, 500); // compact: graphite, the picture kept
    d.settle();
    d.harness.resize(1920, 1080);
    d.settle();
    // The window was wide twice with a compact spell between, so a second upload here would mean
    // that the texture had been dropped or not reused.
    EXPECT_EQ(uploads, 1);
    EXPECT_TRUE(d.ui.backdrop.texture.has_value());
}

TEST(AccountBackdrop, TooSmallATextureLimitLeavesGraphiteForGood)
{
    AccountScreensDriver d(AccountUi::Tervanix);
    d.ui.backdrop.max_texture_side = 1024;
    d.settle();
    d.settle();
    // The attempt is recorded although no texture came of it. The two members have to be read
    // apart: decode_attempted says that the work was tried, texture says whether there is
    // something to draw.
    EXPECT_TRUE(d.ui.backdrop.decode_attempted);
    EXPECT_FALSE(d.ui.backdrop.texture.has_value());
}

// ---- screens ----

class SignInScreen : public testing::TestWithParam<AccountUi> {
protected:
    // GoogleTest builds a new fixture for each test and parameter, so flow, form and typed texts
    // never carry over from one case to the next.
    AccountScreensDriver d { GetParam() };
    void SetUp() override
    {
        d.flow.screen = S::SignIn;
        // A new screen's first frame can be bare backdrop with no items, so a click before
        // settling could find nothing to hit.
        d.settle();
    }
};

TEST_P(SignInScreen, ButtonsGiveTheirEvents)
{
    // Clicks only return events; nothing here applies them to the flow. The sign-in screen
    // therefore stays up after OpenCreateAccount, and the next button can be tried without setting
    // the screen again.
    EXPECT_EQ(event_names(d.click("Create account")), Names { "OpenCreateAccount" });
    EXPECT_EQ(event_names(d.click("Forgot password")), Names { "OpenResetPassword" });
    EXPECT_EQ(event_names(d.click("Cancel account deletion")), Names { "OpenCancelAccountDeletion" });
    EXPECT_EQ(event_names(d.click("Quit")), Names { "QuitRequested" });
    // Empty fields do not stop the submission: the screen sends them as they are.
    auto events = d.click("Sign in");
    ASSERT_EQ(event_names(events), Names { "SubmitSignIn" });
    auto const& submit = std::get<shell_event::SubmitSignIn>(events[0]);
    EXPECT_EQ(submit.username, "");
    EXPECT_TRUE(submit.password.empty());
}

TEST_P(SignInScreen, TypedTextsAreSubmittedAsTyped)
{
    d.click("Username");
    // The leading space has to survive into the event, since the screen does not trim what is
    // typed.
    d.type(" Pilot_7");
    d.click("Password");
    d.type("hunter2!");
    d.click("Keep me signed in on this device");
    d.click("Keep me signed in");
    auto events = d.click("Sign in");
    ASSERT_EQ(event_names(events), Names { "SubmitSignIn" });
    auto const& submit = std::get<shell_event::SubmitSignIn>(events[0]);
    EXPECT_EQ(submit.username, " Pilot_7");
    EXPECT_EQ(submit.password.reveal(), "hunter2!");
    EXPECT_FALSE(submit.remember);
}

TEST_P(SignInScreen, WhileBusyOnlyQuitWorks)
{
    d.flow.busy = true;
    // Draws once with the new busy value, so that the clicks below meet the disabled buttons and
    // not those of the frame before.
    d.frame();
    EXPECT_TRUE(d.click("Sign in").empty());
    EXPECT_TRUE(d.click("Create account").empty());
    EXPECT_TRUE(d.click("Cancel account deletion").empty());
    EXPECT_EQ(event_names(d.click("Quit")), Names { "QuitRequested" });
    // The presentations show the wait in different ways, a text in one and a spinner in the other.
    // Only the first also listens to Escape, which works like Quit and so stays alive while busy.
    if (GetParam() == AccountUi::Tervanix) {
        EXPECT_TRUE(d.has_text("Waiting for account gateway"));
        EXPECT_EQ(event_names(d.press(ImGuiKey_Escape)), Names { "QuitRequested" });
    } else {
        EXPECT_TRUE(d.has_text("(spinner)"));
    }
}

// The generator's text becomes part of the test name, so account_ui_text must give a different
// result for each presentation, made of letters, digits or underscores only, or GoogleTest rejects
// the suite.
INSTANTIATE_TEST_SUITE_P(BothPresentations, SignInScreen, testing::Values(AccountUi::Tervanix, AccountUi::Legacy),
    [](const auto& info) { return account_ui_text(info.param); });

TEST(SignInKeyboard, AutofocusedUsernameThenEnterSubmitsOnce)
{
    AccountScreensDriver d(AccountUi::Tervanix, S::SignIn);
    d.type("pilot_7"); // the username field took the focus on entry
    EXPECT_EQ(d.form.username, "pilot_7");
    d.click("Password");
    d.type("hunter2!");
    // Enter submits because the password field is being edited, and submitting ends the edit. That
    // is why a second press gives nothing and one entry cannot be sent twice.
    auto events = d.press(ImGuiKey_Enter);
    ASSERT_EQ(event_names(events), Names { "SubmitSignIn" });
    EXPECT_EQ(std::get<shell_event::SubmitSignIn>(events[0]).password.reveal(), "hunter2!");
    EXPECT_TRUE(d.press(ImGuiKey_Enter).empty()); // no field focused any more
    EXPECT_EQ(event_names(d.press(ImGuiKey_Escape)), Names { "QuitRequested" });
}

// In the legacy window the typed password is there, yet neither key does anything; its forms are
// sent and left with the buttons.
TEST(SignInKeyboard, LegacyWindowHasNoKeyboardSubmit)
{
    AccountScreensDriver d(AccountUi::Legacy, S::SignIn);
    d.click("Password");
    d.type("hunter2!");
    EXPECT_TRUE(d.press(ImGuiKey_Enter).empty());
    EXPECT_TRUE(d.press(ImGuiKey_Escape).empty());
    EXPECT_TRUE(d.has_text("VORLANE"));
}

TEST(CreateAccountScreen, MismatchWritesTheNoticeAndSendsNothing)
{
    for (AccountUi presentation : { AccountUi::Tervanix, AccountUi::Legacy }) {
        AccountScreensDriver d(presentation);
        d.flow.screen = S::CreateAccount;
        // Starts with an older notice that carries a code, to show that the mismatch replaces the
        // whole notice and does not just change its text.
        d.flow.notice = AccountNotice { "Username already taken.", net::AuthErrorCode {}, std::nullopt };
        d.settle();
        d.click("Password");
        d.type("secret123");
        d.click("Confirm password");
        // The trailing space is the only difference, so the comparison has to be exact; trimming
        // either side would make the passwords equal.
        d.type("secret123 ");
        EXPECT_TRUE(d.click("Create account").empty());
        // The screen writes this notice into the flow itself. No event is sent, so whoever handles
        // events never hears of the mismatch.
        ASSERT_TRUE(d.flow.notice);
        EXPECT_EQ(d.flow.notice->text, "Passwords do not match.");
        EXPECT_FALSE(d.flow.notice->code);
        // The notice came out of handling the click, so it takes another frame for its text to be
        // drawn.
        d.frame();
        EXPECT_TRUE(d.has_text("Passwords do not match."));
        d.click("Confirm password");
        // Press and release go into separate frames so that ImGui sees one whole key stroke. It
        // removes the trailing space, both fields hold secret123, and the same button now submits.
        d.harness.key_down(ImGuiKey_Backspace, true);
        d.frame();
        d.harness.key_down(ImGuiKey_Backspace, false);
        d.frame();
        EXPECT_EQ(event_names(d.click("Create account")), Names { "SubmitCreateAccount" });
        // Submitting neither sets busy nor leaves the screen. That is up to the handler of the
        // event, so the way back still works here.
        EXPECT_EQ(event_names(d.click("Back to sign in")), Names { "OpenSignIn" });
    }
}

TEST(ResetPasswordScreen, EqualPasswordsSubmitKeyAndPassword)
{
    AccountScreensDriver d(AccountUi::Tervanix, S::ResetPassword);
    d.type("pilot_7");
    d.click("Recovery key");
    d.type("KEY-1");
    // Enter is pressed in the recovery key field, with the password fields never touched. The
    // screen checks only that the two new passwords match, not that there is one.
    auto events = d.press(ImGuiKey_Enter); // two empty new passwords are equal
    ASSERT_EQ(event_names(events), Names { "SubmitResetPassword" });
    auto const& submit = std::get<shell_event::SubmitResetPassword>(events[0]);
    EXPECT_EQ(submit.username, "pilot_7");
    EXPECT_EQ(submit.recovery_key.reveal(), "KEY-1");
    EXPECT_EQ(event_names(d.press(ImGuiKey_Escape)), Names { "OpenSignIn" });
}

TEST(SaveRecoveryKeyScreen, ContinueOnlyWhenTickedAndAKeyIsShown)
{
    AccountScreensDriver d(AccountUi::Tervanix);
    d.flow.screen = S::SaveRecoveryKey;
    d.flow.recovery_key = SecretString("ABCD-EFGH-IJKL");
    d.settle();
    EXPECT_TRUE(d.has_text("ABCD-EFGH-IJKL"));
    // A key is shown but the box is not ticked, so Continue stays dead. Further down the box stays
    // ticked and the key is taken away instead: each condition blocks on its own.
    EXPECT_TRUE(d.click("Continue").empty());
    EXPECT_FALSE(d.has_text("Copied to the clipboard."));
    // Copying is done by the screen itself: it gives no event, and its effects are the clipboard
    // and a text that shows after another frame.
    EXPECT_TRUE(d.click("Copy recovery key").empty());
    EXPECT_STREQ(ImGui::GetClipboardText(), "ABCD-EFGH-IJKL");
    d.frame();
    EXPECT_TRUE(d.has_text("Copied to the clipboard.")) << "the copy says it was made";
    d.click("I saved my recovery key");
    EXPECT_TRUE(d.form.recovery_key_saved);
    EXPECT_EQ(event_names(d.click("Continue")), Names { "RecoveryKeySaved" });
    d.flow.recovery_key.reset();
    d.frame();
    EXPECT_TRUE(d.click("Continue").empty());
    // Escape signs out here, whereas on the forms reached from sign-in it goes back a screen.
    EXPECT_EQ(event_names(d.press(ImGuiKey_Escape)), Names { "StartSignOut" });
}

TEST(CancelAccountDeletionScreen, KeepsTheSignInTextsAndSubmits)
{
    AccountScreensDriver d(AccountUi::Tervanix);
    // The name is set before the screen is entered and must still be in the form afterwards, so
    // the user only has to type the password.
    d.form.username = "pilot_7";
    d.flow.screen = S::CancelAccountDeletion;
    d.settle();
    d.click("Password");
    d.type("hunter2!");
    auto events = d.press(ImGuiKey_Enter);
    ASSERT_EQ(event_names(events), Names { "SubmitCancelAccountDeletion" });
    EXPECT_EQ(std::get<shell_event::SubmitCancelAccountDeletion>(events[0]).username, "pilot_7");
    EXPECT_EQ(event_names(d.press(ImGuiKey_Escape)), Names { "OpenSignIn" });
}

TEST(StatusScreens, HeadingsStripsAndKeys)
{
    struct Case {
        S screen;
        std::string title, strip;
        Names escape;
    };
    // Each row gives the screen, its title, its strip and the events for Escape. Signing out is
    // the one row where Escape does nothing, since that screen offers no quit.
    Case const cases[] {
        { S::Connecting, "Connecting", "Connecting", { "QuitRequested" } },
        { S::EnteringWorld, "Entering Tervanix", "Entering world", { "QuitRequested" } },
        { S::ReturningToPilotSelect, "Returning to Pilot Select", "Returning to Pilot Select", { "QuitRequested" } },
        { S::Reconnecting, "Reconnecting", "Reconnecting", { "QuitRequested" } },
        { S::SigningOut, "Signing out", "Signing out", {} },
        { S::ConnectionLost, "Connection lost", "", { "QuitRequested" } },
    };
    for (const Case& c : cases) {
        AccountScreensDriver d(AccountUi::Tervanix);
        d.flow.screen = c.screen;
        d.settle();
        EXPECT_TRUE(d.has_text(c.title)) << c.title;
        // An empty strip marks a screen for which no strip text is looked up.
        if (!c.strip.empty()) {
            EXPECT_TRUE(d.has_text(c.strip)) << c.strip;
        }
        EXPECT_EQ(event_names(d.press(ImGuiKey_Escape)), c.escape) << c.title;
    }
    AccountScreensDriver d(AccountUi::Tervanix, S::ConnectionLost);
    EXPECT_TRUE(d.has_text("REALM localhost // GATEWAY UNAVAILABLE"));
    EXPECT_EQ(event_names(d.click("Retry")), Names { "RetryConnection" });
    EXPECT_EQ(event_names(d.click("Sign in without remembered login")), Names { "SignInWithoutRememberedLogin" });
}

TEST(StatusScreens, InWorldShowsOnlyTheNoticeAndTheLoginError)
{
    for (AccountUi presentation : { AccountUi::Tervanix, AccountUi::Legacy }) {
        AccountScreensDriver d(presentation);
        d.flow.screen = S::InWorld;
        // The two messages come from different places, the flow's notice and the separate login
        // error, and both must appear in the world, where the menu does not.
        d.flow.notice = AccountNotice { "World entry timed out.", std::nullopt, std::nullopt };
        d.login_error = "Could not store remembered login: no keyring";
        d.settle();
        EXPECT_TRUE(d.has_text("World entry timed out."));
        EXPECT_TRUE(d.has_text("Could not store remembered login: no keyring"));
        EXPECT_FALSE(d.has_text("Quit to Desktop"));
    }
}

// Where no login is kept for the server, the forms with the tick box say so
// under it, once; the other screens, and a server whose logins are kept, do not.
TEST(AccountShell, TheTickBoxSaysWhenNoLoginIsKept)
{
    struct Case {
        AccountUi presentation;
        S screen;
        bool keeps_no_login;
        size_t notes;
    };
    for (Case c : { Case { AccountUi::Tervanix, S::SignIn, true, 1 }, Case { AccountUi::Tervanix, S::CreateAccount, true, 1 },
             Case { AccountUi::Legacy, S::SignIn, true, 1 }, Case { AccountUi::Tervanix, S::SignIn, false, 0 },
             Case { AccountUi::Tervanix, S::SelectPilot, true, 0 } }) {
        AccountScreensDriver d(c.presentation);
        d.keeps_no_login = c.keeps_no_login;
        d.flow.screen = c.screen;
        d.settle();
        // Counts the entries instead of asking whether the text is there, because a note drawn
        // twice must fail as well.
        EXPECT_EQ(std::ranges::count(d.ui.texts, std::string(insecure_login_not_kept_text)), ptrdiff_t(c.notes))
            << int(c.screen) << " " << c.keeps_no_login;
    }
}

TEST(AccountShell, FirstFrameShowsOnlyTheBackdrop)
{
    AccountScreensDriver d(AccountUi::Tervanix);
    d.flow.screen = S::SignIn;
    // Uses single frames where the other cases settle: the first frame of a new screen records no
    // items and no texts, and the second one draws it.
    d.frame();
    EXPECT_TRUE(d.ui.items.empty());
    EXPECT_TRUE(d.ui.texts.empty());
    d.frame();
    EXPECT_TRUE(d.has_text("TERVANIX"));
    EXPECT_TRUE(d.has_text("REALM localhost // ACCOUNT GATEWAY READY"));
}

// The last activity lies 120,000 ms before 1,800,000,000,000. The directory shows it as 2 minutes
// ago, which holds only while the driver's clock stands at that same instant.
net::PilotSummary roster_pilot(uint64_t id, std::string handle, std::optional<uint64_t> deletion = std::nullopt)
{
    return { net::PilotId { id }, std::move(handle), uint64_t(1'800'000'000'000 - 120'000), deletion };
}

class PilotDirectory : public testing::TestWithParam<AccountUi> {
protected:
    AccountScreensDriver d { GetParam() };
    void SetUp() override
    {
        d.flow.screen = S::SelectPilot;
        // One playable pilot and one whose deletion is 5 hours away, so that each kind of row and
        // its own button appear exactly once.
        d.flow.roster = { roster_pilot(1, "pilot_7"), roster_pilot(2, "old_hand", 1'800'000'000'000 + 5 * 3'600'000) };
        d.flow.slot_limit = 5;
        d.settle();
    }
    // Items are looked up by caption. Tervanix puts the handle into it, but the legacy captions
    // are the same for every pilot and stay unambiguous only while the roster has one row of each
    // kind.
    std::string cancel_caption() const { return GetParam() == AccountUi::Legacy ? "Cancel deletion" : "CANCEL DELETE old_hand"; }
    std::string delete_caption() const { return GetParam() == AccountUi::Legacy ? "Delete" : "DELETE pilot_7"; }
    std::string play_caption() const { return GetParam() == AccountUi::Legacy ? "Play" : "Enter Tervanix"; }
};

TEST_P(PilotDirectory, RowsAndMenu)
{
    // The click only asks for the highlight. What counts as selected is the flow's selected_pilot,
    // which is set by hand further down before Play gives an event.
    auto highlighted = d.click("pilot_7");
    ASSERT_EQ(event_names(highlighted), Names { "HighlightPilot" });
    EXPECT_EQ(std::get<shell_event::HighlightPilot>(highlighted[0]).pilot_id, net::PilotId { 1 });
    EXPECT_TRUE(d.click("old_hand").empty()); // pending pilots cannot be chosen
    EXPECT_EQ(event_names(d.click(delete_caption())), Names { "OpenDeletePilot" });
    EXPECT_EQ(event_names(d.click(cancel_caption())), Names { "SubmitCancelPilotDeletion" });

    EXPECT_TRUE(d.click(play_caption()).empty()); // nothing selected
    d.flow.selected_pilot = net::PilotId { 1 };
    d.frame();
    auto play = d.click(play_caption());
    ASSERT_EQ(event_names(play), Names { "PlayPilot" });
    EXPECT_EQ(std::get<shell_event::PlayPilot>(play[0]).pilot_id, net::PilotId { 1 });
    EXPECT_EQ(event_names(d.click("Create Pilot")), Names { "OpenCreatePilot" });
    EXPECT_EQ(event_names(d.click("Account Security")), Names { "OpenAccountSecurity" });
    EXPECT_EQ(event_names(d.click("Sign Out")), Names { "StartSignOut" });
    EXPECT_EQ(event_names(d.click("Quit to Desktop")), Names { "QuitRequested" });
}

TEST_P(PilotDirectory, BusyDisablesEverything)
{
    d.flow.busy = true;
    // A pilot is selected so that Play is dead because of busy and not for want of a selection.
    d.flow.selected_pilot = net::PilotId { 1 };
    d.frame();
    for (std::string caption : { std::string("pilot_7"), delete_caption(), cancel_caption(), play_caption(), std::string("Create Pilot"),
             std::string("Sign Out"), std::string("Quit to Desktop") })
        EXPECT_TRUE(d.click(caption).empty()) << caption;
    Names const escape = GetParam() == AccountUi::Tervanix ? Names { "QuitRequested" } : Names {};
    EXPECT_EQ(event_names(d.press(ImGuiKey_Escape)), escape);
}

// The row that took the screen's focus is chosen with Enter or Space, as a
// click would choose it; Enter does not play the pilot.
TEST(PilotDirectoryKeyboard, EnterOrSpaceOnTheFocusedRowSelectsIt)
{
    for (ImGuiKey key : { ImGuiKey_Enter, ImGuiKey_Space }) {
        SCOPED_TRACE(key == ImGuiKey_Enter ? "Enter" : "Space");
        AccountScreensDriver d(AccountUi::Tervanix);
        d.flow.screen = S::SelectPilot;
        d.flow.roster = { roster_pilot(1, "pilot_7"), roster_pilot(2, "pilot_8") };
        // Selecting the second pilot beforehand shows that the key acts on the row with the focus
        // and not on the selected one.
        d.flow.selected_pilot = net::PilotId { 2 };
        d.flow.slot_limit = 5;
        d.settle();
        d.frame(); // the autofocus lands on the first row
        auto const events = d.press(key);
        ASSERT_EQ(event_names(events), Names { "HighlightPilot" });
        EXPECT_EQ(std::get<shell_event::HighlightPilot>(events[0]).pilot_id, net::PilotId { 1 });
    }
}

INSTANTIATE_TEST_SUITE_P(BothPresentations, PilotDirectory, testing::Values(AccountUi::Tervanix, AccountUi::Legacy),
    [](const auto& info) { return account_ui_text(info.param); });

TEST(PilotDirectoryTexts, StatusSlotsAndEmptyRoster)
{
    AccountScreensDriver d(AccountUi::Tervanix);
    d.flow.screen = S::SelectPilot;
    d.flow.slot_limit = 2;
    d.settle();
    EXPECT_TRUE(d.has_text("NO PILOTS YET"));
    EXPECT_TRUE(d.has_text("PILOT SLOTS // 00/02"));
    // A pilot waiting for deletion still takes up a slot, so these two fill the limit of 2.
    d.flow.roster = { roster_pilot(1, "pilot_7"), roster_pilot(2, "old_hand", 1'800'000'000'000 + 5 * 3'600'000) };
    d.frame();
    EXPECT_TRUE(d.has_text("LAST ACTIVE // 2 MINUTES AGO"));
    EXPECT_TRUE(d.has_text("DELETION PENDING // 5 HOURS REMAINING"));
    EXPECT_TRUE(d.has_text("PILOT SLOTS // 02/02"));
    EXPECT_TRUE(d.has_text("SLOT LIMIT REACHED"));
    // With no slot free the button is still drawn, only disabled; the lookup needs the item to be
    // there.
    EXPECT_FALSE(d.ui.items.at("Create Pilot").enabled);
    EXPECT_TRUE(d.click("Create Pilot").empty());
}

TEST(CreatePilotScreen, EnterInTheHandleSubmitsOnce)
{
    AccountScreensDriver d(AccountUi::Tervanix, S::CreatePilot);
    d.type("Nova_1");
    auto events = d.press(ImGuiKey_Enter);
    ASSERT_EQ(event_names(events), Names { "SubmitCreatePilot" });
    EXPECT_EQ(std::get<shell_event::SubmitCreatePilot>(events[0]).handle, "Nova_1");
    EXPECT_EQ(event_names(d.press(ImGuiKey_Escape)), Names { "OpenSelectPilot" });
    d.flow.busy = true;
    d.frame();
    // While busy, Escape does nothing here, because it would leave the form during a request. On
    // screens where it means quit, it keeps working.
    EXPECT_TRUE(d.press(ImGuiKey_Escape).empty());
    EXPECT_TRUE(d.click("Create Pilot").empty());
    EXPECT_TRUE(d.has_text("Waiting for account gateway"));
}

TEST(DeletePilotScreen, TargetTitleAndSubmit)
{
    AccountScreensDriver d(AccountUi::Tervanix);
    d.flow.screen = S::DeletePilot;
    d.flow.roster = { roster_pilot(7, "pilot_7") };
    d.flow.delete_pilot_target = net::PilotId { 7 };
    d.settle();
    EXPECT_TRUE(d.has_text("Delete pilot_7"));
    // Deliberately not the pilot's handle. The screen does not compare the two: the event carries
    // the real handle and the typed one, and the decision is left to whoever receives it.
    d.type("pilot_X");
    d.click("Account password");
    d.type("hunter2!");
    auto events = d.press(ImGuiKey_Enter);
    ASSERT_EQ(event_names(events), Names { "SubmitDeletePilot" });
    auto const& submit = std::get<shell_event::SubmitDeletePilot>(events[0]);
    EXPECT_EQ(submit.pilot_handle, "pilot_7");
    EXPECT_EQ(submit.typed_handle, "pilot_X");
    EXPECT_EQ(submit.password.reveal(), "hunter2!");
    EXPECT_EQ(submit.pilot_id, net::PilotId { 7 });

    // No pilot in the roster has id 8. The screen then draws no form and asks for the directory in
    // each frame until the flow changes screens, so a handler has to cope with repeated requests.
    d.flow.delete_pilot_target = net::PilotId { 8 };
    EXPECT_EQ(event_names(d.frame()), Names { "OpenSelectPilot" });
    EXPECT_EQ(event_names(d.frame()), Names { "OpenSelectPilot" });
    EXPECT_FALSE(d.ui.items.contains("Account password"));
}

TEST(AccountSecurityScreens, RowsFormsAndBack)
{
    AccountScreensDriver d(AccountUi::Tervanix);
    d.flow.screen = S::AccountSecurity;
    d.flow.last_username = "pilot_7";
    d.settle();
    EXPECT_TRUE(d.has_text("Account // pilot_7"));
    EXPECT_EQ(event_names(d.click("Change password")), Names { "OpenChangePassword" });
    EXPECT_EQ(event_names(d.click("Replace recovery key")), Names { "OpenReplaceRecoveryKey" });
    EXPECT_EQ(event_names(d.click("Delete Account")), Names { "OpenDeleteAccount" });
    EXPECT_EQ(event_names(d.press(ImGuiKey_Escape)), Names { "OpenSelectPilot" });

    d.flow.screen = S::ChangePassword;
    d.settle();
    // Typed without a click, since the first field takes the focus when the screen is entered.
    d.type("old-password");
    d.click("New password");
    d.type("new-password1");
    d.click("Confirm new password");
    d.type("new-password2");
    EXPECT_TRUE(d.press(ImGuiKey_Enter).empty());
    EXPECT_EQ(d.flow.notice->text, "Passwords do not match.");
    EXPECT_EQ(event_names(d.press(ImGuiKey_Escape)), Names { "OpenAccountSecurity" });

    d.flow.screen = S::DeleteAccount;
    d.settle();
    d.click("Type DELETE to confirm");
    // The password field is left empty and the form is sent all the same, with the confirmation
    // text passed on as typed.
    d.type("DELETE");
    auto events = d.press(ImGuiKey_Enter);
    ASSERT_EQ(event_names(events), Names { "SubmitDeleteAccount" });
    EXPECT_EQ(std::get<shell_event::SubmitDeleteAccount>(events[0]).confirmation, "DELETE");

    d.flow.screen = S::ReplaceRecoveryKey;
    d.settle();
    EXPECT_EQ(event_names(d.click("Create new recovery key")), Names { "SubmitReplaceRecoveryKey" });
}

TEST(AccountSecurityScreens, LegacyButtons)
{
    AccountScreensDriver d(AccountUi::Legacy, S::AccountSecurity);
    EXPECT_EQ(event_names(d.click("Delete Account")), Names { "OpenDeleteAccount" });
    EXPECT_EQ(event_names(d.click("Back to Pilot Select")), Names { "OpenSelectPilot" });
}

TEST(TypedSecrets, EditBuffersAreWipedWhenTheScreenIsLeft)
{
    AccountScreensDriver d(AccountUi::Tervanix, S::SignIn);
    d.click("Password");
    d.type("hunter2!");
    // ImGui edits in a buffer of its own, apart from the form's strings, so clearing the form
    // alone would leave the password in it. The reference keeps showing the current state through
    // later frames.
    ImGuiInputTextState const& edit = GImGui->InputTextState;
    ASSERT_NE(edit.ID, 0u);
    auto holds = [&](std::string_view secret) {
        // Searches the whole capacity, not just the current length: setting the length to zero
        // would leave the old characters in memory. The pointer is read anew on each call because
        // ImGui may move or free the buffer, and a null pointer counts as empty text.
        std::string_view const text(edit.TextA.Data ? edit.TextA.Data : "", size_t(std::max(0, edit.TextA.Capacity)));
        return text.find(secret) != std::string_view::npos;
    };
    EXPECT_TRUE(holds("hunter2!"));
    d.flow.screen = S::CreateAccount;
    d.frame();
    EXPECT_FALSE(holds("hunter2!"));
    // The field must also have lost the focus; otherwise ImGui would still treat it as being
    // edited.
    EXPECT_EQ(GImGui->ActiveId, 0u);
}

} // namespace
} // namespace tervanix::client
