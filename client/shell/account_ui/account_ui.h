#pragma once
// The account screens: the gateway's interface while no pilot is in the world,
// in two presentations ("tervanix", the full-screen account shell over the
// account backdrop, and "legacy", a plain window at the left of the screen).
//
// Drawing never changes screens and never talks to the network: every click or
// key appends a ShellEvent to the list that show_account_shell returns, in the
// order the controls were drawn. Its one direct write to the flow is the local
// notice "Passwords do not match.". Layout, focus phases, hints and the pilot
// directory's texts are pure functions, so they are tested without a frame.
//
//     AccountUiState ui;                                  // lives with the shell
//     auto events = show_account_shell(ui, { flow, form, login_error, AccountUi::Tervanix, realm });

#include "client/command_line.h"
#include "client/shell/account_flow.h"
#include "client/ui/account_backdrop.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tervanix::client {

struct ShellState;

struct AccountShellLayout {
    UiRect screen;
    UiRect header;
    UiRect workspace;
    UiRect footer;
    bool compact = false;
};

AccountShellLayout compute_account_shell_layout(UiRect screen, AccountScreen current);
// The legacy window's panel.
UiRect account_window_panel(UiRect screen);
// The byte that names a screen's focus phase and salts its scroll area.
uint8_t account_focus_phase(AccountScreen screen);
// The grey hint shown in an empty account field.
std::string_view account_field_hint(std::string_view label, bool masked);
// Whether a notice is shown in the success tone.
bool is_success_notice(const AccountNotice& notice);

// The second line of a pilot row, "LAST ACTIVE // 2 MINUTES AGO" and the like.
std::string pilot_status_text(const net::PilotSummary& pilot, std::optional<int64_t> now_ms);
// "PILOT SLOTS // 03/05".
std::string pilot_slots_text(size_t count, uint16_t limit);

// Where a control was drawn in the last frame, for tests and scripted input.
struct AccountUiItem {
    UiRect rect;
    bool enabled = true;
};

struct AccountUiState {
    bool fonts_ready = false;
    std::optional<uint8_t> focus_phase; // the screen whose first widget last took the focus
    std::optional<AccountScreen> drawn_screen;
    AccountBackdrop backdrop;
    // Filled each frame: the controls by caption (and the remembered-login
    // error's box by its text) and the texts drawn, in order.
    std::map<std::string, AccountUiItem, std::less<>> items;
    std::vector<std::string> texts;
    std::optional<int64_t> now_ms_override; // a fixed clock for tests
    std::optional<std::string> notice_in_view; // the notice the card last scrolled into view
    // The remembered-login error last scrolled into view, with its screen.
    std::optional<std::pair<AccountScreen, std::string>> login_error_in_view;
};

struct AccountUiInput {
    AccountFlow& flow;
    AccountForm& form;
    const std::optional<std::string>& login_error;
    AccountUi presentation = AccountUi::Tervanix;
    std::string_view realm; // the server's name, may be empty
    // The server's certificate is not checked, so no login is kept for it
    // whatever "Keep me signed in" says.
    bool keeps_no_login = false;
};

// Shown under "Keep me signed in" where no login is kept for the server.
inline constexpr std::string_view insecure_login_not_kept_text =
    "This server's certificate is not checked (--insecure), so no login is kept for it.";

// One frame of the account screens over the whole display, inside an open
// UI frame. The first frame installs the interface's fonts and shows only the
// backdrop.
std::vector<ShellEvent> show_account_shell(AccountUiState& state, AccountUiInput input);

// Overwrites the text edit buffers the UI toolkit keeps of the field being
// edited (they can hold a typed password) and drops the edit.
void wipe_ui_text_buffers();

// The shell's account screens drawn with show_account_shell in the current
// UI context, on `state` (its backdrop's uploader set by the caller).
std::function<std::vector<ShellEvent>(ShellState& shell)> account_screens(std::shared_ptr<AccountUiState> state,
    AccountUi presentation);

} // namespace tervanix::client
