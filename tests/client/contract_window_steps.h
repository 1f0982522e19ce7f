#pragma once
// Steps of the window runs that take contracts: the concourse with a
// Contracts Agent at its console, the contract state and windows of the
// running client, and opening the agent where the character stands.

#include "tests/client/client_test_namespace.h"
#include "client/contracts/contract_state.h"
#include "client/ui/ui_item_log.h"
#include "tests/support/universe/universe_interior.h"

#include <optional>

namespace tervanix::client::test {

struct PlayRun;

inline constexpr uint64_t concourse_dock_control = 1;
inline constexpr uint64_t concourse_contracts_agent = 3;
inline constexpr const char* agent_window = "Contracts Agent###contracts_agent_window";
inline constexpr const char* log_window = "Contract Log###contract_log_window";

// The concourse with its dock control and a Contracts Agent at the console;
// none when the cooked scene's collision world does not build.
std::optional<tervanix::test::StationInteriorSettings> agent_concourse();

client::contracts::ContractUiState* contracts(PlayRun& run);
// The toolkit window of that name, when it was drawn in the last frame.
std::optional<UiRect> window_rect(PlayRun& run, const char* name);
// The pilot's only active contract, as the client holds its log.
const net::ActiveQuestView* only_contract(PlayRun& run);
// Uses the Contracts Agent from where the character stands in the concourse,
// until its board for this visit is shown.
void use_the_agent(PlayRun& run);

} // namespace tervanix::client::test
