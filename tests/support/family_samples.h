#pragma once
// Fully populated messages of the economy diagnostics, contract, party and GM
// duty families: every field away from its default, every optional present,
// every list holding rows, so a reader that skips or swaps a field cannot pass
// a round trip.

#include "net/economy_diagnostics.h"
#include "net/gm_messages.h"
#include "net/party_messages.h"
#include "net/quest_messages.h"

#include <string_view>
#include <vector>

namespace tervanix::net::samples {

// A text of the type's full capacity, made of `fill`.
template<typename Text>
Text full_text(char fill)
{
    return *Text::from(std::string(Text::capacity, fill));
}

template<typename Text>
Text short_text(std::string_view text)
{
    return *Text::from(text);
}

EconomyNodeView economy_node();
EconomyFleetView economy_fleet();
EconomyDiagnosticsSnapshot economy_snapshot();

QuestDetailsView quest_details(size_t objective_index);
QuestBoardView quest_board();
QuestLogView quest_log();
// One of each variant, in variant order.
std::vector<QuestServerMessage> quest_server_messages();
std::vector<QuestClientRequest> quest_client_requests();

PartySnapshot party_snapshot();
std::vector<PartyServerMessage> party_server_messages();
std::vector<PartyCommand> party_commands();

std::vector<GmServerMessage> gm_server_messages();

} // namespace tervanix::net::samples
