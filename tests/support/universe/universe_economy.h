#pragma once
// The test universe's answer to an economy diagnostics request: a small,
// believable economy sample made from the game data (the resource kinds as
// commodities) and the loaded zones (their stations as economy nodes), with
// facilities, orders, firms, fleets, opportunities, assignments, shipments,
// a conservation ledger and an event feed. The figures move with the tick,
// so successive samples differ; nothing is simulated.
//
//     send(client, sr::EconomyDiagnostics { universe_economy_sample(game, zones, ++sequence, tick) });

#include "net/economy_diagnostics.h"
#include "net/zone_records.h"
#include "sim/game_data.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tervanix::test {

std::unique_ptr<net::EconomyDiagnosticsSnapshot> universe_economy_sample(const sim::GameData& game,
    const std::vector<net::ZoneInfo>& zones, uint64_t sequence, uint64_t tick);

} // namespace tervanix::test
