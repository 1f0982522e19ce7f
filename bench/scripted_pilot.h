#pragma once
// The clicks of a pilot who knows the way through the account screens, one
// screen at a time: a new account and its pilot (`create`), or a returning
// pilot signing in to them. The window benchmarks hand these clicks to the
// shell beside the screens' own events.

#include "client/shell/shell.h"

#include <string_view>
#include <vector>

namespace tervanix::bench {

inline constexpr std::string_view bench_account_name = "Startup_Bench";
inline constexpr std::string_view bench_account_password = "correct horse";
inline constexpr std::string_view bench_pilot_handle = "Vega_7";

struct ScriptedPilot {
    bool create = false;
    bool account_sent = false;
    bool key_saved = false;
    bool pilot_sent = false;
    bool play_sent = false;

    std::vector<client::ShellEvent> clicks(const client::ShellState& shell)
    {
        namespace se = client::shell_event;
        using client::AccountScreen;
        client::AccountFlow const& flow = shell.flow;
        std::vector<client::ShellEvent> out;
        if (flow.busy)
            return out;
        if (flow.screen == AccountScreen::SignIn && !account_sent) {
            account_sent = true;
            if (create) {
                out.push_back(se::OpenCreateAccount {});
                out.push_back(se::SubmitCreateAccount { std::string(bench_account_name),
                    SecretString(std::string(bench_account_password)), false });
            } else {
                out.push_back(se::SubmitSignIn { std::string(bench_account_name),
                    SecretString(std::string(bench_account_password)), false });
            }
        } else if (flow.screen == AccountScreen::SaveRecoveryKey && !key_saved) {
            key_saved = true;
            out.push_back(se::RecoveryKeySaved {});
        } else if (flow.screen == AccountScreen::SelectPilot && flow.roster.empty() && !pilot_sent) {
            pilot_sent = true;
            out.push_back(se::OpenCreatePilot {});
            out.push_back(se::SubmitCreatePilot { std::string(bench_pilot_handle) });
        } else if (flow.screen == AccountScreen::SelectPilot && !flow.roster.empty() && !play_sent) {
            play_sent = true;
            out.push_back(se::PlayPilot { flow.selected_pilot.value_or(flow.roster.front().id) });
        }
        return out;
    }
};

} // namespace tervanix::bench
