/*
 * Draws the account screens with Dear ImGui anew each frame and returns what the user did as
 * ShellEvents. show_account_shell builds one Frame, which carries the flow, the form, the event
 * list and the frame's focus state through the drawing helpers; a legacy window and a full-screen
 * shell presentation share the same screen bodies. The flow is read here and moves when the caller
 * feeds the events, apart from a local notice about differing passwords. Texts and item rectangles
 * are noted in AccountUiState as they are drawn. Order matters within a form: its fields must be
 * drawn before its main button, which asks whether one of them has the keyboard.
 */
#include "client/shell/account_ui/account_ui.h"

#include "client/shell/shell.h"
#include "client/ui/ui_fonts.h"
#include "common/secret.h"
#include "common/unix_clock.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <functional>
#include <memory>

namespace tervanix::client {

// ---- pure rules ----

namespace {

// Height comes first, so a row of workspace_sizes reads { height, width }.
struct WorkspaceSize {
    float height;
    float width;
};

// Indexed by the numeric value of AccountScreen, as are focus_phases and screen_headings, so a new
// or moved screen needs its row in the same place in the three tables. SelectPilot has the value 5
// and gets 700 by 680. The sizes are upper limits: compute_account_shell_layout cuts them to the
// room that is left.
constexpr std::array<WorkspaceSize, 19> workspace_sizes { {
    { 340, 444 }, // Connecting
    { 540, 444 }, // SignIn
    { 620, 444 }, // CreateAccount
    { 620, 444 }, // ResetPassword
    { 540, 444 }, // SaveRecoveryKey
    { 700, 680 }, // SelectPilot
    { 460, 444 }, // CreatePilot
    { 560, 444 }, // DeletePilot
    { 460, 444 }, // AccountSecurity
    { 620, 444 }, // ChangePassword
    { 540, 444 }, // ReplaceRecoveryKey
    { 540, 444 }, // DeleteAccount
    { 560, 444 }, // CancelAccountDeletion
    { 340, 444 }, // EnteringWorld
    { 340, 444 }, // InWorld
    { 340, 444 }, // ReturningToPilotSelect
    { 340, 444 }, // SigningOut
    { 340, 444 }, // Reconnecting
    { 480, 444 }, // ConnectionLost
} };

// One number per screen, with two uses: show_account_shell compares it with the phase stored in
// the state to learn whether this screen has had its autofocus, and show_workspace puts it into
// the name of the scroll region. The numbers must differ, or two screens would share a scroll
// position and the second would get no autofocus.
constexpr std::array<uint8_t, 19> focus_phases { 0, 1, 2, 4, 3, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 17, 18, 19, 20 };

size_t screen_index(AccountScreen screen)
{
    // A value past the last screen is held to the last row, so the lookups in the per-screen
    // tables stay within their bounds.
    return std::min<size_t>(static_cast<size_t>(screen), workspace_sizes.size() - 1);
}

constexpr int64_t hour_ms = 3'600'000;

// One is the sole singular, so a count of 0 reads "0 HOURS".
std::string plural(int64_t count, std::string_view one, std::string_view many)
{
    return fmt::format("{} {}", count, count == 1 ? one : many);
}

// The difference of two clock readings without wrapping, held to 64 bits.
int64_t difference_ms(uint64_t later, int64_t earlier)
{
    // The later reading is unsigned and the earlier one signed, so plain 64-bit arithmetic would
    // turn a negative difference into a huge positive one. In 128 bits 1000 minus 1500 is -500,
    // and a difference too large for the result type is held at its limit.
    __int128 const d = static_cast<__int128>(later) - earlier;
    return static_cast<int64_t>(std::clamp<__int128>(d, INT64_MIN, INT64_MAX));
}

} // namespace

// At 1280 by 800 on SignIn the side margin is 0.055 * 1280 = 70.4, the header spans y 24 to 92 and
// the footer 756 to 776. Between the gaps 632 points are available, of which the card takes 540 in
// height and 444 in width. Of the 92 left over, 44 percent go above it, so the card starts at y
// 148.48.
AccountShellLayout compute_account_shell_layout(UiRect screen, AccountScreen current)
{
    float const w = screen.width(), h = screen.height();
    AccountShellLayout layout;
    layout.screen = screen;
    // Either a narrow or a low screen is enough: 700 by 900 is compact, and so is 1280 by 500.
    layout.compact = w < 720 || h < 540;
    float const side = layout.compact ? 16.0f : std::clamp(0.055f * w, 28.0f, 88.0f);
    float const top = layout.compact ? 16.0f : 24.0f;
    float const bottom = layout.compact ? 16.0f : 24.0f;
    float const header_height = layout.compact ? 48.0f : 68.0f;
    float const gap = layout.compact ? 12.0f : 16.0f;
    float const left = screen.x0 + side, right = screen.x1 - side;
    layout.header = { left, screen.y0 + top, right, screen.y0 + top + header_height };
    layout.footer = { left, screen.y1 - bottom - 20, right, screen.y1 - bottom };
    float t = layout.header.y1 + gap;
    float const available = (layout.footer.y0 - gap) - t;
    WorkspaceSize const size = workspace_sizes[screen_index(current)];
    // A card cut to less than its wanted height still shows its whole content, because
    // show_workspace draws the body in a scrolling child region.
    float const height = std::min(size.height, available);
    float const width = layout.compact ? right - left : std::min(size.width, right - left);
    // Less than half of the spare height goes above the card, so it sits a little higher than the
    // middle. In the compact layout it starts right below the header.
    if (!layout.compact && available - height > 0)
        t += (available - height) * 0.44f;
    layout.workspace = { left, t, left + width, t + height };
    return layout;
}

// Places the legacy window at the upper left. At 1280 by 720 the margin is 96, the width is held
// to 410 and the top is at 61.2, so the panel ends at y 696. On a very low screen the panel keeps
// at least 200 points of height, even past the screen's edge.
UiRect account_window_panel(UiRect screen)
{
    float const w = screen.width(), h = screen.height();
    float const margin = w < 900 ? 28.0f : std::clamp(0.075f * w, 52.0f, 120.0f);
    float const width = std::clamp(w - 2 * margin, 280.0f, 410.0f);
    float const top = std::clamp(0.085f * h, 32.0f, 76.0f);
    return { screen.x0 + margin, screen.y0 + top, screen.x0 + margin + width, std::max(screen.y1 - 24, screen.y0 + top + 200) };
}

uint8_t account_focus_phase(AccountScreen screen)
{
    return focus_phases[screen_index(screen)];
}

// The caption is matched exactly, so a caption changed in a show_ function needs the same change
// in this table. "Password" and "Current password" have no entry and are masked, so they get
// "Account password"; an unmasked caption without an entry gets no hint. The results point to
// string literals and outlive the call.
std::string_view account_field_hint(std::string_view label, bool masked)
{
    struct Hint {
        std::string_view label, hint;
    };
    static constexpr Hint hints[] {
        { "Username", "pilot_7" },
        { "Pilot handle", "3 to 24 characters" },
        { "New password", "8 to 128 characters" },
        { "Recovery key", "Saved recovery key" },
        { "Confirm password", "Repeat password" },
        { "Confirm new password", "Repeat password" },
        { "Type DELETE to confirm", "DELETE" },
        { "Enter the Pilot handle exactly", "Exact Pilot handle" },
    };
    for (Hint const& entry : hints)
        if (entry.label == label)
            return entry.hint;
    return masked ? "Account password" : "";
}

bool is_success_notice(const AccountNotice& notice)
{
    // A notice with a server code reports an error, whatever its text says.
    if (notice.code)
        return false;
    // Success is known by the wording alone, so these texts must equal those that the gateway's
    // message handlers pass to show_account_notice. A wording changed on one side alone would turn
    // the green panel red. The client's own complaints, such as differing passwords, are not in
    // the list and stay red.
    return notice.text == "Password changed." || notice.text == "Account deletion cancelled. You may sign in."
        || notice.text == "Password changed. Sign in and create a new recovery key in Account Security.";
}

std::string pilot_status_text(const net::PilotSummary& pilot, std::optional<int64_t> now_ms)
{
    bool const pending = pilot.deletion_scheduled_for_unix_ms.has_value();
    // Without a clock reading no span can be worked out, so these texts say merely that a date
    // exists or does not.
    if (!now_ms) {
        if (pending)
            return "DELETION PENDING";
        return pilot.last_played_at_unix_ms ? "LAST ACTIVE // RECORDED" : "NO LAST-ACTIVE RECORD";
    }
    if (pending) {
        int64_t const left = difference_ms(*pilot.deletion_scheduled_for_unix_ms, *now_ms);
        if (left <= 0)
            return "DELETION WINDOW ELAPSED";
        // Hours are rounded up so that the text does not promise less time than is left: 90
        // minutes is one hour with a remainder and reads "2 HOURS". As the span is above zero
        // here, the smallest result is 1.
        int64_t const hours = left / hour_ms + (left % hour_ms != 0 ? 1 : 0);
        if (hours < 24)
            return fmt::format("DELETION PENDING // {} REMAINING", plural(hours, "HOUR", "HOURS"));
        // The rounded hours are split, not the milliseconds: 25 hours read "1 DAY 1 HOUR", and 48
        // hours leave no rest and read "2 DAYS".
        int64_t const days = hours / 24, rest = hours - 24 * days;
        if (rest == 0)
            return fmt::format("DELETION PENDING // {} REMAINING", plural(days, "DAY", "DAYS"));
        return fmt::format("DELETION PENDING // {} {} REMAINING", plural(days, "DAY", "DAYS"), plural(rest, "HOUR", "HOURS"));
    }
    if (!pilot.last_played_at_unix_ms)
        return "NO LAST-ACTIVE RECORD";
    int64_t const ahead = difference_ms(*pilot.last_played_at_unix_ms, *now_ms);
    // A last-played time ahead of the local clock means that the two clocks differ. Up to five
    // minutes of that is taken as just now; beyond it no age is given.
    if (ahead > 0)
        return ahead <= 300'000 ? "LAST ACTIVE // JUST NOW" : "LAST ACTIVE // TIME UNAVAILABLE";
    // The smallest 64-bit value has no positive counterpart and negating it would overflow, so the
    // largest value stands in for it.
    int64_t const ago = ahead == INT64_MIN ? INT64_MAX : -ahead;
    if (ago < 60'000)
        return "LAST ACTIVE // JUST NOW";
    // Minutes are rounded down: 90,000 ms gives "1 MINUTE", and the plural starts at 120,000 ms.
    if (ago < hour_ms)
        return fmt::format("LAST ACTIVE // {} {} AGO", ago / 60'000, ago < 120'000 ? "MINUTE" : "MINUTES");
    // Hours are counted up to 48, so 30 hours read "30 HOURS" and not one day. The days below
    // therefore start at 2 and need no singular.
    if (ago < 172'800'000)
        return fmt::format("LAST ACTIVE // {} {} AGO", ago / hour_ms, ago < 7'200'000 ? "HOUR" : "HOURS");
    return fmt::format("LAST ACTIVE // {} DAYS AGO", ago / 86'400'000);
}

// Both numbers are padded to two digits, so 2 of 5 reads "PILOT SLOTS // 02/05"; longer numbers
// are not cut.
std::string pilot_slots_text(size_t count, uint16_t limit)
{
    return fmt::format("PILOT SLOTS // {:02}/{:02}", count, limit);
}

// ---- drawing ----

namespace {

constexpr ImU32 amber = IM_COL32(255, 160, 60, 255);
constexpr ImU32 primary_text = IM_COL32(238, 241, 244, 255);
constexpr ImU32 muted_text = IM_COL32(121, 129, 140, 255);
constexpr ImU32 notice_text = IM_COL32(201, 206, 212, 255);
constexpr ImU32 danger = IM_COL32(255, 90, 72, 255);
constexpr ImU32 panel_fill = IM_COL32(11, 13, 17, 255);
constexpr ImU32 faint_outline = IM_COL32(255, 255, 255, 31);
constexpr ImU32 hover_tint = IM_COL32(255, 255, 255, 10);
constexpr ImU32 success_green = IM_COL32(124, 201, 143, 255);

constexpr std::string_view waiting_text = "Waiting for account gateway";
constexpr std::string_view mismatch_text = "Passwords do not match.";

// Made afresh for each frame. The flags act as tokens: the first widget that uses
// autofocus_pending, submit_pressed or back_pressed clears it, so one key press does not set off
// two actions.
struct AccountFocusState {
    std::string_view realm;
    // The widget that was active before this frame's widgets ran. ImGui ends a single-line edit
    // when Enter is pressed in it, so by the time the main button is drawn the field no longer
    // counts as active; this id still tells that the key was meant for the form.
    ImGuiID focused_at_start = 0;
    AccountShellLayout layout;
    AccountScreen screen = AccountScreen::Connecting;
    bool autofocus_pending = false;
    bool submit_pressed = false;
    bool back_pressed = false;
    bool form_field_focused = false;
};

// The references belong to the caller and last for one show_account_shell call. That function
// fills the members by position, so their order here must match its initializer.
struct Frame {
    AccountUiState& state;
    AccountFlow& flow;
    AccountForm& form;
    std::vector<ShellEvent>& events;
    AccountFocusState focus;
    bool legacy = false;
    // Set while a request is outstanding and also during a cooldown, so a wait asked for by the
    // server disables the forms in the same way.
    bool busy = false;
    bool keeps_no_login = false;
};

// Swaps the alpha byte and keeps the colour. alpha must be 0 to 255: tone_frame uses 18 for a
// faint fill in the same tint as its opaque outline.
ImU32 with_alpha(ImU32 packed, int alpha)
{
    return (packed & ~IM_COL32_A_MASK) | (ImU32(alpha) << IM_COL32_A_SHIFT);
}

bool region_enabled()
{
    // Reads ImGui's own flag for the enclosing BeginDisabled blocks, which needs the internal
    // header. The answer holds for the place of the call, so it has to be asked before the
    // matching EndDisabled. Keyboard shortcuts and hand-drawn rows depend on it, because their key
    // checks bypass ImGui's disabling.
    return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
}

bool key_pressed(ImGuiKey key)
{
    ImGuiIO const& io = ImGui::GetIO();
    // Key repeat is off, so a held Enter submits once, and a combination such as Alt+Enter does
    // not count as Enter.
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false) && !io.KeyAlt && !io.KeyCtrl && !io.KeyShift && !io.KeySuper;
}

// Reads the rectangle of the last item submitted, so it must follow that item directly and come
// before EndDisabled for the enabled flag to be right. A second item with the same caption in one
// frame replaces the first.
void remember_item(Frame& frame, std::string_view caption)
{
    ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    frame.state.items.insert_or_assign(std::string(caption), AccountUiItem { { min.x, min.y, max.x, max.y }, region_enabled() });
}

// Widens the gap to the next item by `points`. The dummy brings one ItemSpacing of its own, which
// is therefore taken off its height: with a spacing of 4, 12 points make a dummy of 8. A request
// below the spacing still costs one spacing.
void account_space(float points)
{
    ImGui::Dummy({ 0.0f, std::max(0.0f, points - ImGui::GetStyle().ItemSpacing.y) });
}

// Text in a named family; the legacy window keeps the toolkit's default look.
void account_label(Frame& frame, std::string_view family, float size, ImU32 text_colour, std::string_view text, bool wrap = false)
{
    frame.state.texts.emplace_back(text);
    bake_letters_of(text);
    if (!frame.legacy)
        ImGui::PushFont(ui_font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, text_colour);
    if (wrap)
        ImGui::PushTextWrapPos(0.0f);
    // A string view need not end in a zero byte, so the end is passed along; the draw list calls
    // for views in this code do the same.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap)
        ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (!frame.legacy)
        ImGui::PopFont();
}

// Wraps at the window's edge and keeps the current font, whereas account_label picks a font family
// in the shell presentation and wraps on request.
void plain_text(Frame& frame, std::string_view text, ImU32 text_colour = IM_COL32(255, 255, 255, 255))
{
    frame.state.texts.emplace_back(text);
    bake_letters_of(text);
    ImGui::PushStyleColor(ImGuiCol_Text, text_colour);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void legacy_heading(Frame& frame, std::string_view text)
{
    frame.state.texts.emplace_back(text);
    // The scale belongs to the window and not to the text, so it must be set back to 1 or all that
    // follows in the window would be larger.
    ImGui::SetWindowFontScale(1.35f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::SetWindowFontScale(1.0f);
}

void mono_text(Frame& frame, std::string_view text, ImU32 text_colour)
{
    account_label(frame, mono_family, 10.5f, text_colour, text);
}

void account_spinner(Frame& frame)
{
    frame.state.texts.emplace_back("(spinner)");
    float const radius = 8.0f;
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({ radius * 2, radius * 2 });
    // The start angle advances 6 radians a second, a little under one turn. The arc covers 4.2 of
    // the 6.28 radians, and the gap makes the turning visible.
    float const start = float(ImGui::GetTime()) * 6.0f;
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.PathArcTo({ at.x + radius, at.y + radius }, radius - 1.5f, start, start + 4.2f, 16);
    draw.PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.5f);
}

// A frame of the full width around `content`, with 12 points of margin left
// and right and 8 above and below; the frame is painted under the content.
void framed(ImU32 fill, ImU32 stroke, const std::function<void()>& content)
{
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    // The frame's size is known when the content has been laid out, yet the frame must lie beneath
    // it. The content is therefore drawn into channel 1 and the frame afterwards into channel 0,
    // and the merge puts channel 0 first. ImGui does not support splitting a draw list twice at
    // once, so framed must not be called from within `content`.
    draw.ChannelsSplit(2);
    draw.ChannelsSetCurrent(1);
    ImGui::BeginGroup();
    ImGui::Dummy({ 0, 8 - ImGui::GetStyle().ItemSpacing.y });
    ImGui::Indent(12);
    content();
    ImGui::Unindent(12);
    // This dummy does two jobs: its height is the lower margin, and its width stretches the group,
    // and with it the frame, to the full width even around a short text.
    ImGui::Dummy({ ImGui::GetContentRegionAvail().x, 8 - ImGui::GetStyle().ItemSpacing.y });
    ImGui::EndGroup();
    draw.ChannelsSetCurrent(0);
    ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    draw.AddRectFilled(min, max, fill, 3);
    draw.AddRect(min, max, stroke, 3, 0, 1);
    draw.ChannelsMerge();
}

// A framed panel tinted by a tone: 0 orange, 1 red, 2 green.
void tone_frame(Frame& frame, int tone, std::string_view text)
{
    static constexpr ImU32 tones[] { IM_COL32(255, 160, 60, 255), IM_COL32(255, 91, 72, 255), IM_COL32(124, 201, 143, 255) };
    // The legacy window has no panels and knows two tones here: light red for tone 1, yellow for
    // the others.
    if (frame.legacy) {
        plain_text(frame, text, tone == 1 ? IM_COL32(255, 128, 128, 255) : IM_COL32(255, 255, 0, 255));
        return;
    }
    ImU32 const tint = tones[std::clamp(tone, 0, 2)];
    framed(with_alpha(tint, 18), tint, [&] {
        // The wrap position counts from the window's left edge. It is set 12 points short of the
        // right edge to match the frame's margin, so the label itself is called without wrapping.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 12);
        account_label(frame, body_family, 13, notice_text, text);
        ImGui::PopTextWrapPos();
    });
}

// The edit of a form text. The buffer grows by copying into a larger one and
// wiping the old, so no freed block keeps what was typed.
int grow_text(ImGuiInputTextCallbackData* data)
{
    if (data->EventFlag != ImGuiInputTextFlags_CallbackResize)
        return 0;
    auto* text = static_cast<std::string*>(data->UserData);
    // Runs when the new length does not fit. The new block is at least twice as large, which keeps
    // such copies rare while typing. The old block is overwritten over its full capacity before
    // the swap, and is then freed when `grown` goes out of scope.
    if (size_t(data->BufTextLen) > text->capacity()) {
        std::string grown;
        grown.reserve(std::max<size_t>(size_t(data->BufTextLen), text->capacity() * 2));
        grown.assign(*text);
        wipe_bytes(text->data(), text->capacity());
        text->swap(grown);
    }
    // Fits the string's size to the edited text, so the form needs no later trimming at a zero
    // byte. The pointer goes back to ImGui because the block may have moved; ImGui then writes the
    // new text there itself.
    text->resize(size_t(data->BufTextLen));
    data->Buf = text->data();
    return 0;
}

bool edit_text(const char* id, std::string_view hint, std::string& value, bool masked)
{
    if (value.capacity() < 64)
        value.reserve(64); // never the string's inline buffer, which moves would copy around
    ImGuiInputTextFlags const flags = ImGuiInputTextFlags_CallbackResize | (masked ? ImGuiInputTextFlags_Password : 0);
    std::string const hint_text(hint);
    // The size passed is the capacity plus the terminating zero, so ImGui can use the whole block
    // before it asks grow_text for more. The hint is copied into a string first because ImGui
    // wants zero-terminated text.
    return ImGui::InputTextWithHint(id, hint_text.c_str(), value.data(), value.capacity() + 1, flags, grow_text, &value);
}

// Gives the keyboard to the first enabled item offered on a newly shown screen. It must be called
// right after that item, since both calls below refer to the last item. While the region is
// disabled nothing is taken and the phase stays unrecorded, so the next frame tries again.
void take_autofocus(Frame& frame, bool text_field)
{
    if (frame.legacy || !frame.focus.autofocus_pending || !region_enabled())
        return;
    frame.focus.autofocus_pending = false;
    // A text field is made ready for typing. A button or row gets the focus without being pressed.
    if (text_field)
        ImGui::SetKeyboardFocusHere(-1);
    else
        ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    // Recording the phase is what keeps later frames of the same screen from taking the focus back
    // from the user.
    frame.state.focus_phase = account_focus_phase(frame.focus.screen);
}

// The caption has three roles: the label above the box, the widget's id behind "##", and the key
// under which account_field_hint finds the hint. The value is edited in place in the form.
void field(Frame& frame, std::string_view caption, std::string& value, bool masked)
{
    if (frame.legacy) {
        plain_text(frame, caption);
        ImGui::SetNextItemWidth(-1);
        edit_text(fmt::format("##{}", caption).c_str(), "", value, masked);
        remember_item(frame, caption);
        return;
    }
    account_label(frame, mono_medium_family, 11, muted_text, caption);
    account_space(5);
    ImGui::PushID("tervanix_account_field");
    // The screen is part of the id, so "Password" on SignIn and on CreateAccount are different
    // widgets to ImGui and an edit does not carry over from one to the other.
    ImGui::PushID(int(frame.focus.screen));
    ImFont* font = ui_font(body_family, 13);
    ImGui::PushFont(font);
    // The padding fills the box up to a height of 40: a font size of 13 gets 13.5 points above and
    // below. A font taller than 40 gets none.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, { 12, std::max(0.0f, (40 - font->FontSize) / 2) });
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, panel_fill);
    ImGui::PushStyleColor(ImGuiCol_Border, faint_outline);
    ImGui::PushStyleColor(ImGuiCol_Text, primary_text);
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, muted_text);
    ImGui::SetNextItemWidth(-1);
    edit_text(fmt::format("##{}", caption).c_str(), account_field_hint(caption, masked), value, masked);
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(3);
    ImGui::PopFont();
    ImGui::PopID();
    ImGui::PopID();
    // The calls from here to the outline ask ImGui about the last item, which is still the text
    // box. The closing account_space submits an item of its own and so has to come last.
    remember_item(frame, caption);
    take_autofocus(frame, true);
    bool const active = ImGui::IsItemActive();
    // The second test covers the frame in which Enter has just ended the edit. Without it
    // primary_button would find no focused field and the key would be lost.
    if (active || ImGui::GetItemID() == frame.focus.focused_at_start)
        frame.focus.form_field_focused = true;
    if (active) {
        ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddRect({ min.x - 1, min.y - 1 }, { max.x + 1, max.y + 1 }, amber, 3, 0, 2);
    }
    account_space(13);
}

void checkbox(Frame& frame, std::string_view caption, bool& value)
{
    frame.state.texts.emplace_back(caption);
    // The four colours, the style variable and the font are pushed and popped under the same
    // condition, so a push added here needs its pop below.
    if (!frame.legacy) {
        ImGui::PushFont(ui_font(body_family, 13));
        ImGui::PushStyleColor(ImGuiCol_Text, notice_text);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, panel_fill);
        ImGui::PushStyleColor(ImGuiCol_CheckMark, amber);
        // The box's fill is close to the card's: an outline shows it unticked.
        ImGui::PushStyleColor(ImGuiCol_Border, muted_text);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    }
    ImGui::Checkbox(std::string(caption).c_str(), &value);
    if (!frame.legacy) {
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(4);
        ImGui::PopFont();
    }
    remember_item(frame, caption);
}

// The tick box that asks to keep the login. Where the client keeps none for
// this server whatever is ticked, the player reads why under the box, once,
// in the card's quiet tone, rather than as a failure after the sign-in.
void keep_signed_in_box(Frame& frame, bool& remember_login)
{
    checkbox(frame, frame.legacy ? "Keep me signed in" : "Keep me signed in on this device", remember_login);
    if (frame.keeps_no_login)
        account_label(frame, body_family, 12, muted_text, insecure_login_not_kept_text, true);
}

// The values index the heights in styled_button and, for the first three, the rows of
// button_looks. Quiet has no row there, so code that reads the table must rule it out first.
enum class Variant { Primary, Secondary, Danger, Quiet };

// The table below relies on this member order: stroke, text, fill.
struct ButtonLook {
    ImU32 stroke, text, fill;
};

// Disabled, idle, hovered, pressed.
constexpr ButtonLook button_looks[3][4] {
    { { IM_COL32(255, 160, 60, 72), muted_text, IM_COL32(255, 160, 60, 56) }, { amber, IM_COL32(7, 8, 11, 255), amber },
        { amber, IM_COL32(7, 8, 11, 255), IM_COL32(255, 176, 91, 255) }, { amber, IM_COL32(7, 8, 11, 255), IM_COL32(232, 141, 47, 255) } },
    { { IM_COL32(255, 255, 255, 15), muted_text, panel_fill }, { faint_outline, IM_COL32(201, 206, 212, 255), panel_fill },
        { amber, primary_text, IM_COL32(255, 160, 60, 36) }, { amber, amber, IM_COL32(255, 160, 60, 36) } },
    { { IM_COL32(255, 90, 72, 72), muted_text, IM_COL32(255, 90, 72, 56) }, { danger, primary_text, danger },
        { danger, IM_COL32(255, 255, 255, 255), IM_COL32(255, 114, 99, 255) }, { danger, IM_COL32(255, 255, 255, 255), IM_COL32(221, 73, 58, 255) } },
};

// A width of 0 or less means the rest of the line. The result is true in the frame of the click,
// and the button counts as enabled if both its own flag and the region around it allow it.
bool styled_button(Frame& frame, bool enabled, std::string_view text, Variant variant, float width = 0)
{
    std::string const caption(text);
    if (frame.legacy) {
        ImGui::BeginDisabled(!enabled);
        bool const clicked = ImGui::Button(caption.c_str());
        remember_item(frame, text);
        ImGui::EndDisabled();
        return clicked;
    }
    static constexpr float heights[] { 42, 38, 38, 32 };
    if (width <= 0)
        width = ImGui::GetContentRegionAvail().x;
    bool const drawn_enabled = enabled && region_enabled();
    ImGui::BeginDisabled(!enabled);
    ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3);
    // Either branch pushes one style variable, five colours and one font, so the shared pops
    // further down fit both. A change to one branch needs the same count in the other.
    if (variant == Variant::Quiet) {
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
        ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hover_tint);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, hover_tint);
        ImGui::PushStyleColor(ImGuiCol_Text, muted_text);
        ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(0, 0, 0, 0));
        ImGui::PushFont(ui_font(body_family, 12));
    } else {
        auto const& looks = button_looks[static_cast<int>(variant)];
        // The text and the outline stay those of the idle look under the mouse; hovering and
        // pressing change the fill.
        ButtonLook const idle = drawn_enabled ? looks[1] : looks[0];
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
        ImGui::PushStyleColor(ImGuiCol_Button, idle.fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, looks[2].fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, looks[3].fill);
        ImGui::PushStyleColor(ImGuiCol_Text, idle.text);
        ImGui::PushStyleColor(ImGuiCol_Border, idle.stroke);
        ImGui::PushFont(ui_font(display_family, 14));
    }
    bool const clicked = ImGui::Button(caption.c_str(), { width, heights[static_cast<int>(variant)] });
    ImGui::PopFont();
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(3);
    // Noted before EndDisabled, so that the item's enabled flag includes this button's own state.
    remember_item(frame, text);
    ImGui::EndDisabled();
    if (drawn_enabled) {
        take_autofocus(frame, false);
        // The focus outline uses the stroke of the pressed look, which Quiet does not have.
        if (ImGui::IsItemFocused() && variant != Variant::Quiet) {
            ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
            ImGui::GetWindowDrawList()->AddRect(min, max, button_looks[static_cast<int>(variant)][3].stroke, 3, 0, 2);
        }
    }
    return clicked && drawn_enabled;
}

bool shell_button(Frame& frame, std::string_view text, Variant variant, bool enabled = true)
{
    return styled_button(frame, enabled, text, variant);
}

// A form's main action: a click, or Enter while one of the form's fields has the keyboard.
bool primary_button(Frame& frame, std::string_view text, Variant variant = Variant::Primary, bool enabled = true)
{
    bool clicked = shell_button(frame, text, variant, enabled);
    // Enter counts when a field has the keyboard. On a focused button ImGui handles the key
    // itself, and a second route would act twice. The screens without text fields, such as
    // ConnectionLost, therefore get no Enter shortcut from here.
    if (!frame.legacy && region_enabled() && enabled && frame.focus.form_field_focused && frame.focus.submit_pressed) {
        frame.focus.submit_pressed = false;
        clicked = true;
    }
    return clicked;
}

// A back or quit action: a click, or Escape while the region is enabled.
bool back_button(Frame& frame, std::string_view text, Variant variant = Variant::Quiet)
{
    bool clicked = shell_button(frame, text, variant);
    // Escape follows the disabled state of the place where the button stands: within a form's busy
    // block it does nothing, while the sign-in screen's Quit lies outside that block and still
    // answers.
    if (!frame.legacy && region_enabled() && frame.focus.back_pressed) {
        frame.focus.back_pressed = false;
        clicked = true;
    }
    return clicked;
}

std::pair<bool, bool> button_pair(Frame& frame, std::string_view left, std::string_view right)
{
    if (frame.legacy) {
        bool const a = shell_button(frame, left, Variant::Secondary);
        ImGui::SameLine();
        bool const b = shell_button(frame, right, Variant::Secondary);
        return { a, b };
    }
    // The spacing between the two buttons is taken off first: 388 points with a spacing of 8 give
    // two buttons of 190.
    float const column = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
    ImGui::BeginGroup();
    bool const a = styled_button(frame, true, left, Variant::Secondary, column);
    ImGui::SameLine();
    bool const b = styled_button(frame, true, right, Variant::Secondary, column);
    ImGui::EndGroup();
    return { a, b };
}

void busy_tail(Frame& frame);

void status_strip(Frame& frame, std::string_view message)
{
    framed(panel_fill, faint_outline, [&] {
        account_label(frame, mono_medium_family, 10, amber, "PROCESSING");
        ImGui::SameLine();
        account_label(frame, body_family, 13, notice_text, message);
    });
}

void busy_tail(Frame& frame)
{
    // Since busy covers a cooldown too, the strip also shows while the client waits before it may
    // try again.
    if (!frame.busy)
        return;
    if (frame.legacy) {
        account_spinner(frame);
        return;
    }
    account_space(8);
    status_strip(frame, waiting_text);
}

// ---- screens ----

void account_heading(Frame& frame, std::string_view eyebrow, std::string_view title, std::string_view subtitle)
{
    // The legacy window shows the title alone; the eyebrow and the subtitle belong to the shell
    // presentation.
    if (frame.legacy) {
        legacy_heading(frame, title);
        return;
    }
    mono_text(frame, eyebrow, amber);
    account_space(8);
    account_label(frame, display_family, 22, primary_text, title);
    if (!subtitle.empty())
        account_label(frame, body_family, 13, muted_text, subtitle, true);
    account_space(4);
    ImGui::PushStyleColor(ImGuiCol_Separator, faint_outline);
    ImGui::Separator();
    ImGui::PopStyleColor();
    account_space(22);
}

struct ScreenHeading {
    std::string_view eyebrow, title, subtitle;
};

// In the order of AccountScreen. The InWorld row is empty because that screen has no body. The
// DeletePilot row is not drawn: show_delete_pilot builds its own heading so that the title can
// name the pilot.
constexpr std::array<ScreenHeading, 19> screen_headings { {
    { "CONNECTION", "Connecting", "Opening a secure session with the account gateway." },
    { "ACCOUNT ACCESS", "Sign in", "Access your Pilots and resume from the last synchronized state." },
    { "NEW ACCOUNT", "Create account", "Create one account for your Tervanix Pilots and persistent progress." },
    { "ACCOUNT RECOVERY", "Reset password", "Your saved recovery key is required. No key means no password recovery." },
    { "ACCOUNT RECOVERY", "Save your recovery key", "Shown once. Keep it in a password manager. Anyone with this key can reset your password." },
    { "PILOT DIRECTORY", "Select Pilot", "Choose the identity that will enter the persistent universe." },
    { "PILOT CREATION", "Create Pilot", "Choose the persistent handle used by this Pilot identity." },
    { "PILOT CONTROL", "Delete {}", "Confirm the seven-day Pilot deletion window." },
    { "ACCOUNT CONTROL", "Account Security", "Manage credentials and recovery details for this account." },
    { "ACCOUNT CONTROL", "Change password", "Replace the credential used to access this account." },
    { "ACCOUNT CONTROL", "Replace recovery key", "Your previous recovery key will stop working immediately." },
    { "ACCOUNT CONTROL", "Delete Account", "Revoke access and begin the 30-day account deletion window." },
    { "ACCOUNT RECOVERY", "Cancel Account deletion", "Restore access to an account that is still inside its deletion window." },
    { "SESSION HANDOFF", "Entering Tervanix", "Waiting for the synchronized Pilot state from the universe server." },
    { "", "", "" },
    { "SESSION HANDOFF", "Returning to Pilot Select", "Closing the active world session and restoring the Pilot directory." },
    { "ACCOUNT ACCESS", "Signing out", "Closing the account session and removing local session access." },
    { "CONNECTION", "Reconnecting", "Restoring the interrupted Pilot session within its reconnect window." },
    { "CONNECTION", "Connection lost", "The account gateway connection ended before the session completed." },
} };

void screen_heading(Frame& frame)
{
    ScreenHeading const& h = screen_headings[screen_index(frame.focus.screen)];
    account_heading(frame, h.eyebrow, h.title, h.subtitle);
}

// Queues an event and changes nothing else, so the screen being drawn stays consistent to the end
// of the frame, and several events of one frame keep their order.
template<typename Event>
void push(Frame& frame, Event event)
{
    frame.events.emplace_back(std::move(event));
}

void show_status_screen(Frame& frame, std::string_view window_heading, bool quit_button)
{
    if (frame.legacy) {
        legacy_heading(frame, window_heading);
        account_space(8);
        account_spinner(frame);
    } else {
        screen_heading(frame);
        status_strip(frame, window_heading);
        account_space(8);
    }
    // Without the button Escape has no effect either, since back_button is what reads it.
    // SigningOut is drawn that way, so a sign-out under way offers no quit.
    if (quit_button && back_button(frame, "Quit to Desktop"))
        push(frame, shell_event::QuitRequested {});
}

void show_connection_lost(Frame& frame)
{
    if (frame.legacy) {
        legacy_heading(frame, "Connection lost");
        account_space(12);
    } else {
        screen_heading(frame);
    }
    // This screen does not look at busy, so its three ways out stay usable during a cooldown.
    if (primary_button(frame, "Retry"))
        push(frame, shell_event::RetryConnection {});
    if (shell_button(frame, "Sign in without remembered login", Variant::Secondary))
        push(frame, shell_event::SignInWithoutRememberedLogin {});
    if (back_button(frame, "Quit"))
        push(frame, shell_event::QuitRequested {});
}

void show_sign_in(Frame& frame)
{
    field(frame, "Username", frame.form.username, false);
    field(frame, "Password", frame.form.password, true);
    keep_signed_in_box(frame, frame.form.remember_login);
    if (!frame.legacy)
        account_space(14);
    // The fields and the tick box above stay editable while a request runs; the block stops a
    // second submission and navigation.
    ImGui::BeginDisabled(frame.busy);
    // The event takes copies, and the form keeps what was typed until feed_shell_event wipes it.
    // The order of the values follows SubmitSignIn: username, password, remember.
    if (primary_button(frame, "Sign in"))
        push(frame, shell_event::SubmitSignIn { frame.form.username, SecretString(frame.form.password), frame.form.remember_login });
    auto const [create, forgot] = button_pair(frame, "Create account", "Forgot password");
    if (create)
        push(frame, shell_event::OpenCreateAccount {});
    if (forgot)
        push(frame, shell_event::OpenResetPassword {});
    if (shell_button(frame, "Cancel account deletion", frame.legacy ? Variant::Secondary : Variant::Quiet))
        push(frame, shell_event::OpenCancelAccountDeletion {});
    ImGui::EndDisabled();
    busy_tail(frame);
    // Outside the disabled block, so that a click or Escape can quit while the gateway has not
    // answered.
    if (back_button(frame, "Quit"))
        push(frame, shell_event::QuitRequested {});
}

// Writes the local notice instead of submitting when the two texts differ.
bool passwords_match(Frame& frame, const std::string& password, const std::string& confirmation)
{
    // Compares the two texts and nothing more: two empty ones match and are submitted, and the
    // length rule is left to the flow's checks.
    if (password == confirmation)
        return true;
    // No event goes out in this case, so nothing is sent and the typed texts stay in the form for
    // correction.
    show_account_notice(frame.flow, mismatch_text);
    return false;
}

// The pointer to member lets a form list its fields as data, and show_form applies it to the
// current form.
struct FormField {
    std::string_view caption;
    std::string AccountForm::*value;
    bool masked = false;
};

// on_primary runs within the show_form call, so the lambdas may capture the caller's locals by
// reference. back_event is queued as it is and needs no code.
struct FormActions {
    std::string_view primary;
    Variant primary_variant = Variant::Primary;
    std::function<void()> on_primary;
    std::string_view back;
    ShellEvent back_event;
};

// The shape every form screen shares: its fields, whatever stands between
// them and the buttons, the primary and back actions in a group disabled
// while busy, and the busy tail.
void show_form(Frame& frame, std::initializer_list<FormField> fields, const FormActions& actions,
    const std::function<void()>& before_buttons = {})
{
    // Drawn ahead of the buttons because field sets form_field_focused, which primary_button reads
    // in the same frame. They lie outside the disabled block and can be edited while a request
    // runs.
    for (FormField const& entry : fields)
        field(frame, entry.caption, frame.form.*entry.value, entry.masked);
    if (before_buttons)
        before_buttons();
    // Covers the keyboard as well as the mouse, as primary_button and back_button both ask
    // region_enabled before they accept Enter or Escape.
    ImGui::BeginDisabled(frame.busy);
    if (primary_button(frame, actions.primary, actions.primary_variant))
        actions.on_primary();
    if (back_button(frame, actions.back))
        frame.events.push_back(actions.back_event);
    ImGui::EndDisabled();
    busy_tail(frame);
}

void show_create_account(Frame& frame)
{
    AccountForm& form = frame.form;
    show_form(frame, { { "Username", &AccountForm::username }, { "Password", &AccountForm::password, true }, { "Confirm password", &AccountForm::confirm_password, true } },
        { "Create account", Variant::Primary,
            [&] {
                // The confirmation ends its work here; the event carries the password once.
                if (passwords_match(frame, form.password, form.confirm_password))
                    push(frame, shell_event::SubmitCreateAccount { form.username, SecretString(form.password), form.remember_login });
            },
            "Back to sign in", shell_event::OpenSignIn {} },
        [&] {
            if (!frame.legacy) {
                tone_frame(frame, 0, "Username: 3-32 letters, numbers, _ or -. Save the recovery key after registration.");
                account_space(14);
            }
            keep_signed_in_box(frame, form.remember_login);
        });
}

void show_reset_password(Frame& frame)
{
    AccountForm& form = frame.form;
    show_form(frame,
        { { "Username", &AccountForm::username }, { "Recovery key", &AccountForm::recovery_key, true },
            { "New password", &AccountForm::new_password, true }, { "Confirm new password", &AccountForm::confirm_new_password, true } },
        { "Change password", Variant::Primary,
            [&] {
                // Compares the new password with its repetition. The recovery key is passed on as
                // typed, for the server to judge.
                if (passwords_match(frame, form.new_password, form.confirm_new_password))
                    push(frame, shell_event::SubmitResetPassword { form.username, SecretString(form.recovery_key), SecretString(form.new_password) });
            },
            "Back to sign in", shell_event::OpenSignIn {} });
}

void show_save_recovery_key(Frame& frame)
{
    if (frame.flow.recovery_key) {
        // A view into the flow's own secret. It stays valid during the frame because the flow
        // drops the key while handling events, not while drawing.
        std::string_view const key = frame.flow.recovery_key->reveal();
        ImGui::PushTextWrapPos(0.0f);
        account_label(frame, mono_family, 13, primary_text, key);
        ImGui::PopTextWrapPos();
        account_space(12);
        if (shell_button(frame, "Copy recovery key", Variant::Secondary))
            ImGui::SetClipboardText(std::string(key).c_str());
        // The copy's feedback is the clipboard itself: while it holds the key,
        // the screen says so.
        char const* clipboard = ImGui::GetClipboardText();
        if (clipboard && key == clipboard) {
            account_label(frame, body_family, 13, notice_text, "Copied to the clipboard.");
            account_space(6);
        }
    }
    checkbox(frame, "I saved my recovery key", frame.form.recovery_key_saved);
    // Both are required: a tick without a key on show does not open the way on.
    bool const may_continue = frame.form.recovery_key_saved && frame.flow.recovery_key.has_value();
    ImGui::BeginDisabled(frame.busy);
    // The inner block applies to Continue alone. Sign out stays usable without the tick, and the
    // flow asks once more before it discards the key.
    ImGui::BeginDisabled(!may_continue);
    if (primary_button(frame, "Continue"))
        push(frame, shell_event::RecoveryKeySaved {});
    ImGui::EndDisabled();
    if (back_button(frame, "Sign out"))
        push(frame, shell_event::StartSignOut {});
    ImGui::EndDisabled();
    busy_tail(frame);
}

void show_cancel_account_deletion(Frame& frame)
{
    AccountForm& form = frame.form;
    // Uses the same username and password texts as the sign-in form. wipe_account_form keeps the
    // username, so it is still filled in when the user goes back to sign in.
    show_form(frame, { { "Username", &AccountForm::username }, { "Password", &AccountForm::password, true } },
        { "Cancel deletion", Variant::Primary,
            [&] { push(frame, shell_event::SubmitCancelAccountDeletion { form.username, SecretString(form.password) }); },
            "Back to sign in", shell_event::OpenSignIn {} });
}

// ---- pilot directory ----

enum class PilotRowOutcome { Select, Delete, CancelDeletion, None };

// The pilot and security rows are drawn by hand and check these keys themselves when they have the
// focus.
bool activation_key_pressed()
{
    return key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_Space);
}

// Lays two invisible buttons over a hand-drawn row of 58 points, one for the row and one for its
// action, and reports at most one outcome per frame. The caller turns that into an event. A
// pending pilot cannot be selected; its action cancels the deletion instead.
PilotRowOutcome show_pilot_row(Frame& frame, const net::PilotSummary& pilot, bool selected)
{
    bool const pending = pilot.deletion_scheduled_for_unix_ms.has_value();
    bool const busy = frame.busy;
    float const width = ImGui::GetContentRegionAvail().x;
    ImVec2 const at = ImGui::GetCursorScreenPos();
    float const x0 = at.x, y0 = at.y, x1 = at.x + width, y1 = at.y + 58;
    float const action_width = pending ? 116.0f : 72.0f;
    // The action box is inset by 10 and the row's own area ends 6 points before it, so they do not
    // overlap. In a row 600 wide that is not pending, the row takes x 0 to 512 and the action 518
    // to 590.
    ImRect const action { x1 - action_width - 10, y0 + 10, x1 - 10, y1 - 10 };
    ImRect const main { x0, y0, x1 - action_width - 16, y1 };

    ImGui::PushID("tervanix_pilot_row");
    ImGui::PushID(static_cast<int>(pilot.id.value));
    ImGuiID const row_id = ImGui::GetID("row");
    ImGuiID const action_id = ImGui::GetID("action");
    ImGui::PopID();
    ImGui::PopID();

    // The action first, so the row beneath it does not take its clicks.
    ImGui::SetCursorScreenPos(action.Min);
    ImGui::BeginDisabled(busy);
    bool const action_clicked = ImGui::InvisibleButton(fmt::format("##action{}", pilot.id.value).c_str(), action.GetSize());
    bool const action_hovered = ImGui::IsItemHovered();
    ImGuiID const action_item = ImGui::GetItemID();
    frame.state.items.insert_or_assign(fmt::format("{} {}", pending ? "CANCEL DELETE" : "DELETE", pilot.handle),
        AccountUiItem { { action.Min.x, action.Min.y, action.Max.x, action.Max.y }, !busy });
    // A pending pilot's row is disabled, so its action is offered the autofocus in its place. For
    // other pilots the row below takes it, and the focus does not start on Delete.
    if (!busy && pending)
        take_autofocus(frame, false);
    ImGui::EndDisabled();
    (void)action_id;

    ImGui::SetCursorScreenPos(main.Min);
    bool const row_enabled = !pending && !busy;
    ImGui::BeginDisabled(!row_enabled);
    bool const row_clicked = ImGui::InvisibleButton(fmt::format("##row{}", pilot.id.value).c_str(), main.GetSize());
    // Hovering is asked for even while disabled, so a pending row still lights up under the mouse
    // although it cannot be chosen.
    bool const row_hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImGuiID const row_item = ImGui::GetItemID();
    frame.state.items.insert_or_assign(pilot.handle, AccountUiItem { { main.Min.x, main.Min.y, main.Max.x, main.Max.y }, row_enabled });
    if (row_enabled)
        take_autofocus(frame, false);
    ImGui::EndDisabled();
    (void)row_id;

    ImDrawList& draw = *ImGui::GetWindowDrawList();
    ImU32 fill = panel_fill;
    if (selected && !pending)
        fill = IM_COL32(255, 160, 60, 36);
    else if ((row_hovered || action_hovered) && !busy)
        fill = hover_tint;
    // Pending outranks selected, so a pilot awaiting deletion keeps its red outline in either
    // case.
    ImU32 const stroke = pending ? danger : selected ? amber : faint_outline;
    draw.AddRectFilled({ x0, y0 }, { x1, y1 }, fill, 3);
    draw.AddRect({ x0, y0 }, { x1, y1 }, stroke, 3, 0, 1);
    // NavId covers focus moved by keyboard; the second test covers an item that was active when
    // the frame began.
    bool const row_focused = GImGui->NavId == row_item || frame.focus.focused_at_start == row_item;
    bool const action_focused = GImGui->NavId == action_item || frame.focus.focused_at_start == action_item;
    if (row_focused && row_enabled)
        draw.AddRect({ main.Min.x + 2, main.Min.y + 2 }, { main.Max.x - 2, main.Max.y - 2 }, primary_text, 3, 0, 2);
    if (selected && !pending)
        draw.AddRectFilled({ x0, y0 }, { x0 + 3, y1 }, amber);

    // A time set in the state takes the clock's place, which makes the status text repeatable.
    std::optional<int64_t> const now = frame.state.now_ms_override ? frame.state.now_ms_override : unix_now_ms();
    std::string const status = pilot_status_text(pilot, now);
    frame.state.texts.push_back(pilot.handle);
    bake_letters_of(pilot.handle);
    frame.state.texts.push_back(status);
    // A long handle is cut off at the edge of the row's area instead of running under the action
    // box.
    draw.PushClipRect({ main.Min.x + 6, main.Min.y + 6 }, { main.Max.x - 6, main.Max.y - 6 }, true);
    ImFont* handle_font = ui_font(body_medium_family, 14);
    draw.AddText(handle_font, handle_font->FontSize, { x0 + 14, y0 + 12 }, pending ? muted_text : primary_text, pilot.handle.c_str());
    ImFont* status_font = ui_font(mono_family, 9.5f);
    draw.AddText(status_font, status_font->FontSize, { x0 + 14, y0 + 34 }, pending ? danger : muted_text, status.c_str());
    draw.PopClipRect();

    if (action_hovered && !busy) {
        draw.AddRectFilled(action.Min, action.Max, pending ? IM_COL32(255, 90, 72, 24) : hover_tint, 3);
    }
    draw.AddRect(action.Min, action.Max, pending ? danger : faint_outline, 3, 0, 1);
    if (action_focused && !busy)
        draw.AddRect({ action.Min.x - 1, action.Min.y - 1 }, { action.Max.x + 1, action.Max.y + 1 }, primary_text, 3, 0, 2);
    std::string_view const action_text = pending ? "CANCEL DELETE" : "DELETE";
    frame.state.texts.emplace_back(action_text);
    ImFont* action_font = ui_font(mono_medium_family, 9.5f);
    ImVec2 const text_size = action_font->CalcTextSizeA(action_font->FontSize, FLT_MAX, 0, action_text.data(), action_text.data() + action_text.size());
    draw.AddText(action_font, action_font->FontSize, { action.GetCenter().x - text_size.x / 2, action.GetCenter().y - text_size.y / 2 },
        pending ? danger : muted_text, action_text.data(), action_text.data() + action_text.size());

    // Both buttons were placed with absolute positions, so the layout cursor is moved to the row's
    // lower edge. The empty item makes ImGui count the row in the content's size, without which
    // the scroll range could be short.
    ImGui::SetCursorScreenPos({ x0, y1 });
    ImGui::Dummy({ width, 0 });
    account_space(8);

    if (busy)
        return PilotRowOutcome::None;
    // Checked ahead of the row, so a frame in which both would answer yields the action.
    if (action_clicked || (action_focused && activation_key_pressed()))
        return pending ? PilotRowOutcome::CancelDeletion : PilotRowOutcome::Delete;
    if (row_clicked)
        return pending ? PilotRowOutcome::None : PilotRowOutcome::Select;
    if (row_focused && !pending && activation_key_pressed())
        return PilotRowOutcome::Select;
    return PilotRowOutcome::None;
}

void show_empty_roster(Frame& frame)
{
    float const width = ImGui::GetContentRegionAvail().x;
    ImVec2 const at = ImGui::GetCursorScreenPos();
    // Takes up the layout space first; the box and its texts are then painted over it with the
    // draw list, which does not move the cursor.
    ImGui::Dummy({ width, 132 });
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddRectFilled(at, { at.x + width, at.y + 132 }, panel_fill, 3);
    draw.AddRect(at, { at.x + width, at.y + 132 }, faint_outline, 3, 0, 1);
    ImVec2 const centre { at.x + width / 2, at.y + 66 };
    // Centres a text on the box's middle, shifted by dy: the two lines sit 12 points above and 12
    // below it.
    auto centred = [&](std::string_view family, float size, ImU32 text_colour, std::string_view text, float dy) {
        frame.state.texts.emplace_back(text);
        ImFont* font = ui_font(family, size);
        ImVec2 const extent = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.data(), text.data() + text.size());
        draw.AddText(font, font->FontSize, { centre.x - extent.x / 2, centre.y + dy - extent.y / 2 }, text_colour, text.data(), text.data() + text.size());
    };
    centred(body_medium_family, 14, primary_text, "NO PILOTS YET", -12);
    centred(mono_family, 9.5f, muted_text, "CREATE A PILOT TO ENTER TERVANIX", 12);
}

void show_pilot_slots(Frame& frame, size_t count, uint16_t limit)
{
    // At or above the limit counts as full, so a limit of 0, the flow's value before a roster has
    // arrived, shows as reached.
    bool const full = count >= limit;
    mono_text(frame, pilot_slots_text(count, limit), full ? danger : muted_text);
    if (full) {
        std::string_view const text = "SLOT LIMIT REACHED";
        ImFont* font = ui_font(mono_family, 10.5f);
        float const text_width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
        // Starts the text so that it ends at the right edge of the content. In a window narrower
        // than the text it starts at 0.
        ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - text_width));
        mono_text(frame, text, danger);
    }
}

void show_select_pilot(Frame& frame)
{
    bool const busy = frame.busy;
    const auto& roster = frame.flow.roster;
    if (frame.legacy) {
        screen_heading(frame);
        account_space(8);
        for (const net::PilotSummary& pilot : roster) {
            bool const pending = pilot.deletion_scheduled_for_unix_ms.has_value();
            bool const selected = frame.flow.selected_pilot == pilot.id;
            // The button captions repeat from row to row, and the pilot's id in the id stack keeps
            // their widgets apart.
            ImGui::PushID(static_cast<int>(pilot.id.value));
            ImGui::BeginDisabled(pending || busy);
            bool const chosen = ImGui::Selectable(pilot.handle.c_str(), selected, 0, { 160, 0 });
            remember_item(frame, pilot.handle);
            ImGui::EndDisabled();
            frame.state.texts.push_back(pilot.handle);
            ImGui::SameLine();
            if (pending) {
                plain_text(frame, "Deletion pending");
                ImGui::SameLine();
                if (styled_button(frame, !busy, "Cancel deletion", Variant::Secondary))
                    push(frame, shell_event::SubmitCancelPilotDeletion { pilot.id });
            } else if (styled_button(frame, !busy, "Delete", Variant::Secondary)) {
                push(frame, shell_event::OpenDeletePilot { pilot.id });
            }
            ImGui::PopID();
            if (chosen && !pending && !busy)
                push(frame, shell_event::HighlightPilot { pilot.id });
        }
        if (roster.empty())
            plain_text(frame, "No Pilots yet");
        account_space(12);
        ImGui::BeginDisabled(busy);
        // The button is enabled with a selection present, so a click implies that selected_pilot
        // holds a value.
        if (styled_button(frame, frame.flow.selected_pilot.has_value(), "Play", Variant::Primary))
            push(frame, shell_event::PlayPilot { *frame.flow.selected_pilot });
        if (styled_button(frame, roster.size() < frame.flow.slot_limit, "Create Pilot", Variant::Secondary))
            push(frame, shell_event::OpenCreatePilot {});
        if (shell_button(frame, "Sign Out", Variant::Quiet))
            push(frame, shell_event::StartSignOut {});
        if (shell_button(frame, "Account Security", Variant::Secondary))
            push(frame, shell_event::OpenAccountSecurity {});
        if (shell_button(frame, "Quit to Desktop", Variant::Quiet))
            push(frame, shell_event::QuitRequested {});
        ImGui::EndDisabled();
        return;
    }

    screen_heading(frame);
    account_space(8);
    for (const net::PilotSummary& pilot : roster) {
        // The row reports what was asked and the event is chosen here, so show_pilot_row needs no
        // knowledge of the flow's events.
        switch (show_pilot_row(frame, pilot, frame.flow.selected_pilot == pilot.id)) {
        case PilotRowOutcome::Select: push(frame, shell_event::HighlightPilot { pilot.id }); break;
        case PilotRowOutcome::Delete: push(frame, shell_event::OpenDeletePilot { pilot.id }); break;
        case PilotRowOutcome::CancelDeletion: push(frame, shell_event::SubmitCancelPilotDeletion { pilot.id }); break;
        case PilotRowOutcome::None: break;
        }
    }
    if (roster.empty())
        show_empty_roster(frame);
    // Pending pilots are still in the roster and so take up a slot, here and in the test that
    // enables Create Pilot.
    show_pilot_slots(frame, roster.size(), frame.flow.slot_limit);
    account_space(12);

    ImGui::BeginDisabled(busy);
    bool const has_selection = frame.flow.selected_pilot.has_value();
    if (shell_button(frame, "Enter Tervanix", Variant::Primary, has_selection) && has_selection)
        push(frame, shell_event::PlayPilot { *frame.flow.selected_pilot });
    if (shell_button(frame, "Create Pilot", Variant::Secondary, roster.size() < frame.flow.slot_limit))
        push(frame, shell_event::OpenCreatePilot {});
    if (shell_button(frame, "Account Security", Variant::Secondary))
        push(frame, shell_event::OpenAccountSecurity {});
    if (shell_button(frame, "Sign Out", Variant::Quiet))
        push(frame, shell_event::StartSignOut {});
    // A plain shell_button, because back_button would ignore Escape within this disabled block;
    // the key is read after the block has ended.
    bool quit = shell_button(frame, "Quit to Desktop", Variant::Quiet);
    ImGui::EndDisabled();
    // Escape quits from the directory even while a request is outstanding.
    if (!quit && frame.focus.back_pressed) {
        frame.focus.back_pressed = false;
        quit = true;
    }
    if (quit)
        push(frame, shell_event::QuitRequested {});
}

void show_create_pilot(Frame& frame)
{
    // The handle goes out as typed; the rules for it are checked when the flow takes the event.
    show_form(frame, { { "Pilot handle", &AccountForm::pilot_handle } },
        { "Create Pilot", Variant::Primary, [&] { push(frame, shell_event::SubmitCreatePilot { frame.form.pilot_handle }); }, "Back",
            shell_event::OpenSelectPilot {} });
}

void show_delete_pilot(Frame& frame)
{
    auto target = std::ranges::find_if(frame.flow.roster, [&](const net::PilotSummary& pilot) {
        return frame.flow.delete_pilot_target == pilot.id;
    });
    // Without a target, or with one that has left the roster, there is nothing to confirm. The
    // screen stays empty for this frame and asks the flow to go back to the directory.
    if (!frame.flow.delete_pilot_target || target == frame.flow.roster.end()) {
        push(frame, shell_event::OpenSelectPilot {});
        return;
    }
    // The event carries this handle next to the typed one, so the comparison can be made by the
    // flow; nothing is compared here.
    std::string const handle = target->handle;
    net::PilotId const id = target->id;
    std::string const title = fmt::format("Delete {}", handle);
    account_heading(frame, "PILOT CONTROL", title, "Confirm the seven-day Pilot deletion window.");
    if (frame.legacy)
        plain_text(frame, "This Pilot becomes unavailable for seven days before final deletion.");
    else
        account_label(frame, body_family, 13, notice_text, "This Pilot becomes unavailable for seven days before final deletion.", true);
    account_space(8);
    show_form(frame,
        { { "Enter the Pilot handle exactly", &AccountForm::pilot_handle_confirmation }, { "Account password", &AccountForm::password, true } },
        { "Schedule deletion", Variant::Danger,
            [&] {
                push(frame, shell_event::SubmitDeletePilot { handle, frame.form.pilot_handle_confirmation, SecretString(frame.form.password), id });
            },
            "Back", shell_event::OpenSelectPilot {} });
}

// ---- account security ----

bool show_security_row(Frame& frame, std::string_view title, std::string_view description, bool is_danger)
{
    float const width = ImGui::GetContentRegionAvail().x;
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImGui::PushID("tervanix_security_row");
    ImGui::PushID(int(frame.focus.screen));
    bool const clicked = ImGui::InvisibleButton(std::string(title).c_str(), { width, 56 });
    ImGui::PopID();
    ImGui::PopID();
    remember_item(frame, title);
    bool const enabled = region_enabled();
    // Offered for each row, and taken by the first enabled one, since that clears the pending flag
    // for the rest.
    take_autofocus(frame, false);
    bool const hovered = ImGui::IsItemHovered();
    ImGuiID const id = ImGui::GetItemID();
    bool const focused = GImGui->NavId == id || frame.focus.focused_at_start == id;
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    ImVec2 const end { at.x + width, at.y + 56 };
    ImU32 const fill = hovered && is_danger ? IM_COL32(255, 90, 72, 24) : hovered ? hover_tint : panel_fill;
    draw.AddRectFilled(at, end, fill, 3);
    draw.AddRect(at, end, is_danger ? danger : faint_outline, 3, 0, 1);
    if (focused && enabled)
        draw.AddRect({ at.x + 2, at.y + 2 }, { end.x - 2, end.y - 2 }, primary_text, 3, 0, 2);
    ImFont* title_font = ui_font(mono_medium_family, 11);
    ImFont* body_font = ui_font(body_family, 11);
    ImFont* arrow_font = ui_font(mono_medium_family, 14);
    frame.state.texts.emplace_back(title);
    frame.state.texts.emplace_back(description);
    draw.AddText(title_font, title_font->FontSize, { at.x + 14, at.y + 11 }, is_danger ? danger : primary_text, title.data(), title.data() + title.size());
    // Measured up from the lower edge, so the description keeps its 11 points of margin whatever
    // the font's real size.
    draw.AddText(body_font, body_font->FontSize, { at.x + 14, end.y - 11 - body_font->FontSize }, muted_text, description.data(),
        description.data() + description.size());
    draw.AddText(arrow_font, arrow_font->FontSize, { end.x - 14 - arrow_font->CalcTextSizeA(arrow_font->FontSize, FLT_MAX, 0, ">").x, at.y + 28 - arrow_font->FontSize / 2 },
        is_danger ? danger : amber, ">");
    account_space(8);
    // The key check below does not pass through ImGui's disabling, so a disabled row has to leave
    // here, or Enter would still act on it while busy.
    if (!enabled)
        return false;
    return clicked || (focused && activation_key_pressed());
}

void show_account_line(Frame& frame, std::string_view account)
{
    // Without a known username the line reads just "Account"; with "pilot" it reads "Account //
    // pilot".
    tone_frame(frame, 2, account.empty() ? std::string("Account") : fmt::format("Account // {}", account));
    account_space(14);
}

void show_account_security(Frame& frame)
{
    screen_heading(frame);
    if (!frame.legacy)
        show_account_line(frame, frame.flow.last_username);
    ImGui::BeginDisabled(frame.busy);
    struct Row {
        std::string_view title, description;
        bool danger;
        ShellEvent event;
    };
    // Both presentations walk this table, so a row added here appears in the legacy window as a
    // button and in the shell as a described row.
    Row const rows[] {
        { "Change password", "Replace the credential used at sign in", false, shell_event::OpenChangePassword {} },
        { "Replace recovery key", "Invalidate the previous key and create a new one", false, shell_event::OpenReplaceRecoveryKey {} },
        { "Delete Account", "Revoke access and begin the 30-day deletion window", true, shell_event::OpenDeleteAccount {} },
    };
    for (Row const& row : rows) {
        bool const activated = frame.legacy ? shell_button(frame, row.title, Variant::Secondary)
                                            : show_security_row(frame, row.title, row.description, row.danger);
        if (activated)
            frame.events.push_back(row.event);
    }
    // The shell version also answers Escape. Both are within the busy block, so neither leaves the
    // screen while a request runs.
    if (frame.legacy ? shell_button(frame, "Back to Pilot Select", Variant::Secondary) : back_button(frame, "Back to Pilot Select", Variant::Primary))
        push(frame, shell_event::OpenSelectPilot {});
    ImGui::EndDisabled();
}

void show_change_password(Frame& frame)
{
    AccountForm& form = frame.form;
    show_form(frame,
        { { "Current password", &AccountForm::password, true }, { "New password", &AccountForm::new_password, true },
            { "Confirm new password", &AccountForm::confirm_new_password, true } },
        { "Change password", Variant::Primary,
            [&] {
                if (passwords_match(frame, form.new_password, form.confirm_new_password))
                    push(frame, shell_event::SubmitChangePassword { SecretString(form.password), SecretString(form.new_password) });
            },
            "Back", shell_event::OpenAccountSecurity {} });
}

void show_replace_recovery_key(Frame& frame)
{
    // On success the gateway's RecoveryKeyCreated message moves the flow to SaveRecoveryKey, so
    // this screen does not navigate by itself.
    show_form(frame, { { "Current password", &AccountForm::password, true } },
        { "Create new recovery key", Variant::Primary,
            [&] { push(frame, shell_event::SubmitReplaceRecoveryKey { SecretString(frame.form.password) }); }, "Back",
            shell_event::OpenAccountSecurity {} });
}

void show_delete_account(Frame& frame)
{
    std::string_view const warning = "Access is revoked immediately. Final deletion occurs after 30 days.";
    if (frame.legacy)
        plain_text(frame, warning);
    else
        account_label(frame, body_family, 13, notice_text, warning, true);
    account_space(8);
    show_form(frame, { { "Current password", &AccountForm::password, true }, { "Type DELETE to confirm", &AccountForm::deletion_confirmation } },
        { "Schedule Account deletion", Variant::Danger,
            [&] { push(frame, shell_event::SubmitDeleteAccount { SecretString(frame.form.password), frame.form.deletion_confirmation }); }, "Back",
            shell_event::OpenAccountSecurity {} });
}

// The screen's own content; the shell presentation has drawn nothing yet.
void show_screen_body(Frame& frame)
{
    // Called for the screens whose functions draw no heading. The status screens, ConnectionLost,
    // SelectPilot, DeletePilot and AccountSecurity bring their own and would otherwise show two.
    auto shell_heading = [&] { screen_heading(frame); };
    switch (frame.focus.screen) {
    case AccountScreen::Connecting: show_status_screen(frame, "Connecting", true); break;
    case AccountScreen::EnteringWorld: show_status_screen(frame, "Entering world", true); break;
    case AccountScreen::ReturningToPilotSelect: show_status_screen(frame, "Returning to Pilot Select", true); break;
    case AccountScreen::Reconnecting: show_status_screen(frame, "Reconnecting", true); break;
    case AccountScreen::SigningOut: show_status_screen(frame, "Signing out", false); break;
    case AccountScreen::ConnectionLost: show_connection_lost(frame); break;
    case AccountScreen::InWorld: break;
    case AccountScreen::SignIn: shell_heading(); show_sign_in(frame); break;
    case AccountScreen::CreateAccount: shell_heading(); show_create_account(frame); break;
    case AccountScreen::ResetPassword: shell_heading(); show_reset_password(frame); break;
    case AccountScreen::SaveRecoveryKey: shell_heading(); show_save_recovery_key(frame); break;
    case AccountScreen::CancelAccountDeletion: shell_heading(); show_cancel_account_deletion(frame); break;
    case AccountScreen::SelectPilot: show_select_pilot(frame); break;
    case AccountScreen::CreatePilot: shell_heading(); show_create_pilot(frame); break;
    case AccountScreen::DeletePilot: show_delete_pilot(frame); break;
    case AccountScreen::AccountSecurity: show_account_security(frame); break;
    case AccountScreen::ChangePassword: shell_heading(); show_change_password(frame); break;
    case AccountScreen::ReplaceRecoveryKey: shell_heading(); show_replace_recovery_key(frame); break;
    case AccountScreen::DeleteAccount: shell_heading(); show_delete_account(frame); break;
    }
}

// The remembered-login error outlives the screen it appeared on: a failed
// save comes with the sign-in, and the pilot directory, a long card, follows
// at once. Each screen that shows the error scrolls down to it once, so it
// never waits unseen under the fold.
void show_login_error(Frame& frame, const std::optional<std::string>& login_error)
{
    if (!login_error) {
        // Forgetting the pair when the error is gone lets the same error scroll into view again if
        // it comes back later.
        frame.state.login_error_in_view.reset();
        return;
    }
    account_space(8);
    tone_frame(frame, 0, *login_error);
    remember_item(frame, *login_error);
    // The screen is part of the pair: an error seen on SignIn counts as new when SelectPilot
    // follows, and that card scrolls down once as well. Later frames find the pair unchanged and
    // leave the user's scrolling alone.
    std::pair<AccountScreen, std::string> shown { frame.focus.screen, *login_error };
    if (frame.state.login_error_in_view != shown) {
        // Lines up the bottom of the view with the item just drawn, so it must come after the
        // error's panel.
        ImGui::SetScrollHereY(1.0f);
        frame.state.login_error_in_view = std::move(shown);
    }
}

void show_notice_tail(Frame& frame, const std::optional<std::string>& login_error)
{
    if (frame.flow.notice) {
        account_space(12);
        if (frame.legacy)
            plain_text(frame, frame.flow.notice->text, IM_COL32(255, 128, 128, 255));
        else
            tone_frame(frame, is_success_notice(*frame.flow.notice) ? 2 : 1, frame.flow.notice->text);
        // The notice sits below the form and a short card would hide it
        // under its fold: a new notice scrolls the card down to it once.
        if (frame.state.notice_in_view != frame.flow.notice->text) {
            ImGui::SetScrollHereY(1.0f);
            frame.state.notice_in_view = frame.flow.notice->text;
        }
    } else {
        frame.state.notice_in_view.reset();
    }
    // Drawn last, so when a notice and a login error are both new, the later scroll request wins
    // and the card ends at the login error.
    show_login_error(frame, login_error);
}

// Shared by the header and the footer, which lie directly on the backdrop. Nothing about their
// place is saved, because it is worked out anew each frame.
constexpr ImGuiWindowFlags fixed_area = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings
    | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus;

void show_header(Frame& frame)
{
    UiRect const header = frame.focus.layout.header;
    ImGui::SetNextWindowPos({ header.x0, header.y0 });
    ImGui::SetNextWindowSize({ header.width(), header.height() });
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { 0, 0 });
    // Takes no input, so the strip does not catch clicks or hovering.
    ImGui::Begin("tervanix_account_header", nullptr, fixed_area | ImGuiWindowFlags_NoInputs);
    account_label(frame, display_family, frame.focus.layout.compact ? 24.0f : 28.0f, primary_text, "TERVANIX");
    // The compact header is 48 points high instead of 68, and this second line is left out there.
    if (!frame.focus.layout.compact)
        mono_text(frame, "ACCOUNT GATEWAY", muted_text);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    float const y = header.y1 - 1;
    draw.AddLine({ header.x0, y }, { header.x1, y }, IM_COL32(255, 255, 255, 15), 1);
    draw.AddLine({ header.x0, y }, { header.x0 + 72, y }, amber, 2);
    ImGui::End();
    ImGui::PopStyleVar();
}

void show_account_footer(Frame& frame)
{
    UiRect const footer = frame.focus.layout.footer;
    AccountScreen const screen = frame.focus.screen;
    std::string_view status = "ACCOUNT GATEWAY READY";
    ImU32 status_colour = IM_COL32(124, 201, 143, 255);
    // The state shown is derived from the screen alone. A screen not named here reads as ready,
    // and that includes forms waiting for an answer.
    if (screen == AccountScreen::Connecting || screen == AccountScreen::Reconnecting) {
        status = "GATEWAY CONNECTING";
        status_colour = amber;
    } else if (screen == AccountScreen::ConnectionLost) {
        status = "GATEWAY UNAVAILABLE";
        status_colour = danger;
    }
    // A compact footer has no room for the realm and an empty one would leave a bare label, so in
    // both cases the status stands by itself.
    std::string const line = !frame.focus.layout.compact && !frame.focus.realm.empty()
        ? fmt::format("REALM {} // {}", frame.focus.realm, status)
        : std::string(status);
    ImGui::SetNextWindowPos({ footer.x0, footer.y0 });
    ImGui::SetNextWindowSize({ footer.width(), footer.height() });
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { 0, 0 });
    ImGui::Begin("tervanix_account_footer", nullptr, fixed_area | ImGuiWindowFlags_NoInputs);
    mono_text(frame, "BUILD 0.1.0 // PRE-ALPHA", muted_text);
    ImFont* font = ui_font(mono_family, 10.5f);
    // Measured so that the line ends at the footer's right edge; the coloured dot is then placed
    // to the left of the text.
    float const line_width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, line.c_str()).x;
    float const line_x = footer.x1 - line_width;
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    float const mid = footer.y0 + footer.height() / 2;
    draw.AddCircleFilled({ line_x - ImGui::GetStyle().ItemSpacing.x - 4.5f, mid }, 3, status_colour);
    draw.AddText(font, font->FontSize, { line_x, mid - font->FontSize / 2 }, muted_text, line.c_str());
    frame.state.texts.push_back(line);
    ImGui::End();
    ImGui::PopStyleVar();
}

void show_workspace(Frame& frame, const std::optional<std::string>& login_error)
{
    UiRect const workspace = frame.focus.layout.workspace;
    float const margin = frame.focus.layout.compact ? 16.0f : 28.0f;
    ImGui::SetNextWindowPos({ workspace.x0, workspace.y0 });
    ImGui::SetNextWindowSize({ workspace.width(), workspace.height() });
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { margin, margin });
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 3);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(9, 11, 14, 209));
    ImGui::PushStyleColor(ImGuiCol_Border, faint_outline);
    ImDrawList& back = *ImGui::GetBackgroundDrawList();
    // Six faint layers lie on top of each other, which makes the shadow darkest near the card. The
    // first has the card's size and is moved down by 8; the sixth has a spread of 24 and reaches
    // 20 points beyond each side. They go to the background list and so stay behind the windows.
    for (int i = 1; i <= 6; ++i) { // a soft shadow below the frame
        float const spread = float(i) * 4;
        back.AddRectFilled({ workspace.x0 - spread + 4, workspace.y0 + 8 - spread + 4 }, { workspace.x1 + spread - 4, workspace.y1 + 8 + spread - 4 },
            IM_COL32(0, 0, 0, 128 / 8), 3 + spread);
    }
    ImGui::Begin("tervanix_account_workspace", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PushStyleColor(ImGuiCol_Text, primary_text);
    // The phase in the name gives each screen its own region, so a screen does not inherit how far
    // another was scrolled. The scroll requests of the notice tail act on this child and must be
    // made before EndChild.
    ImGui::BeginChild(fmt::format("tervanix_account_scroll{}", account_focus_phase(frame.focus.screen)).c_str(), { 0, 0 }, false,
        ImGuiWindowFlags_NoBackground);
    show_screen_body(frame);
    show_notice_tail(frame, login_error);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
}

void show_legacy_window(Frame& frame, UiRect screen, const std::optional<std::string>& login_error)
{
    ImGui::GetBackgroundDrawList()->AddRectFilled({ screen.x0, screen.y0 }, { screen.x1, screen.y1 }, IM_COL32(0, 0, 0, 122));
    UiRect const panel = account_window_panel(screen);
    ImGui::SetNextWindowPos({ panel.x0, panel.y0 });
    // The width is fixed and the height follows the content up to the panel's height.
    ImGui::SetNextWindowSizeConstraints({ panel.width(), 0 }, { panel.width(), panel.height() });
    ImGui::Begin("account_shell", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize
            | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse);
    // An automatically sized window shrinks to its content, so an empty item holds the width open:
    // a panel of 410 with a window padding of 8 gives 392 - 16 = 376 points.
    ImGui::Dummy({ std::max(panel.width() - 18, 260.0f) - 2 * ImGui::GetStyle().WindowPadding.x, 0 });
    legacy_heading(frame, "VORLANE");
    account_space(14);
    show_screen_body(frame);
    // The legacy window shows a notice in light red whether it reports success or not, and does
    // not scroll to it.
    if (frame.flow.notice) {
        account_space(12);
        plain_text(frame, frame.flow.notice->text, IM_COL32(255, 128, 128, 255));
    }
    show_login_error(frame, login_error);
    ImGui::End();
}

} // namespace

// ImGui keeps one edit state for its text boxes, and what was typed stays in it after a box loses
// the focus. The buffers are overwritten over their full capacity, since deleted characters can
// remain beyond the current length. TextW counts wide characters, hence the multiplication.
void wipe_ui_text_buffers()
{
    ImGuiContext& g = *GImGui;
    ImGuiInputTextState& edit = g.InputTextState;
    wipe_bytes(edit.TextW.Data, size_t(edit.TextW.Capacity) * sizeof(ImWchar));
    wipe_bytes(edit.TextA.Data, size_t(edit.TextA.Capacity));
    wipe_bytes(edit.InitialTextA.Data, size_t(edit.InitialTextA.Capacity));
    wipe_bytes(&edit.Stb, sizeof(edit.Stb)); // its undo records hold typed characters
    // With no owner and no length, the next text box to be activated loads its text from the form
    // instead of taking up the old edit.
    edit.ID = 0;
    edit.CurLenA = edit.CurLenW = 0;
    // A box still active would go on with the state just emptied, so it is released.
    if (g.ActiveId != 0)
        ImGui::ClearActiveID();
}

// One call draws one frame. The returned events are in the order in which they arose, and the
// state carries over what the next frame needs: the screen drawn, the focus phase, and what has
// been scrolled into view.
std::vector<ShellEvent> show_account_shell(AccountUiState& state, AccountUiInput input)
{
    std::vector<ShellEvent> events;
    // These two lists describe the current frame, so they are emptied before anything is drawn.
    state.items.clear();
    state.texts.clear();
    AccountScreen const screen = input.flow.screen;
    // Compared with the screen of the previous frame. The first frame has none and wipes nothing.
    // The wipe comes before the new screen's widgets run, so none of them sees the old edit.
    if (state.drawn_screen && *state.drawn_screen != screen)
        wipe_ui_text_buffers(); // what was typed on the screen left stays in the form only
    state.drawn_screen = screen;

    ImGuiIO const& io = ImGui::GetIO();
    UiRect const display { 0, 0, io.DisplaySize.x, io.DisplaySize.y };
    bool const legacy = input.presentation == AccountUi::Legacy;
    AccountShellLayout const layout = compute_account_shell_layout(display, screen);

    Frame frame { state, input.flow, input.form, events, {}, legacy, input.flow.busy || input.flow.cooldown,
        input.keeps_no_login };
    if (!legacy)
        load_account_backdrop(state.backdrop, display, layout.workspace, layout.compact);
    // The first frame ends here with no screen drawn and no events. The focus phase is not
    // recorded either, so the autofocus still happens in the first frame that shows the screen.
    if (!state.fonts_ready) {
        install_ui_fonts(); // in effect from the next frame
        state.fonts_ready = true;
        return events;
    }
    frame.focus.realm = input.realm;
    frame.focus.layout = layout;
    frame.focus.screen = screen;
    // Stays set frame after frame until take_autofocus records this screen's phase, which covers a
    // screen that opens while busy.
    frame.focus.autofocus_pending = state.focus_phase != account_focus_phase(screen);
    // The keys are read once for the frame and handed out as flags, so a widget that uses one can
    // withhold it from the widgets after it.
    frame.focus.submit_pressed = key_pressed(ImGuiKey_Enter);
    frame.focus.back_pressed = key_pressed(ImGuiKey_Escape);
    // Has to be read before the widgets are drawn, because a text box gives up its active state
    // while handling Enter or Escape.
    frame.focus.focused_at_start = GImGui->ActiveId;

    if (legacy) {
        show_legacy_window(frame, display, input.login_error);
    } else {
        show_header(frame);
        show_account_footer(frame);
        show_workspace(frame, input.login_error);
    }
    return events;
}

std::function<std::vector<ShellEvent>(ShellState& shell)> account_screens(std::shared_ptr<AccountUiState> state,
    AccountUi presentation)
{
    // The closure shares ownership of the state, so focus, scroll and screen memory last from
    // frame to frame as long as the function is kept. The shell is borrowed anew for each call.
    return [state, presentation](ShellState& shell) {
        return show_account_shell(*state,
            { shell.flow, shell.form, shell.login_error, presentation, shell.target.tls_server_name, shell.target.insecure });
    };
}

} // namespace tervanix::client
