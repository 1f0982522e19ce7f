#pragma once
// The test universe's answer to an economy diagnostics request: its own
// economy as it stands. Its stations are trade nodes quoting the market's
// prices (the bid it pays below the ask it charges), each with a treasury
// that pays pilots and takes their payments and a market stock that pilots
// buy from and sell into, besides what pilots store there; its mining fields
// are extraction nodes; the ledger of each commodity sets what the stations
// and pilots opened with and what pilots mined and delivered against what
// the markets, the warehouses and every pilot's ships hold now, the pilots
// out of the world among them; the event feed tells the last trades and
// hauls. The universe plans no production or freight, so it reports no
// facilities, orders, firms or fleets.
//
//     note_mined(ledger, { zone, "Field 1" }, ore, units, tick);      // as a pilot mines
//     note_trade(ledger, trade, tick);                                 // as a pilot buys or sells
//     note_delivery(ledger, delivery, tick);                           // as a delivery is turned in
//     send(client, sr::EconomyDiagnostics { universe_economy_sample(game, zones, ledger, holdings, clock) });

#include "net/economy_diagnostics.h"
#include "net/zone_records.h"
#include "sim/game_data.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tervanix::test {

// How much of each commodity has moved each way, in units, and the credits
// that changed hands for it.
struct CommodityFlow {
    double mined = 0;
    double bought = 0; // from a station's market
    double sold = 0;   // to a station's market
    double delivered = 0; // handed over to a station for a delivery contract
    double spent = 0; // on a station's services: the ships it built, the drones it rebuilt
    // Taken out of the universe by pilots who left it for good, with what
    // they opened with.
    double withdrawn = 0;
    double withdrawn_opening = 0;
    int64_t paid = 0;   // credits pilots paid the market
    int64_t earned = 0; // credits the market paid pilots
    int64_t rewarded = 0; // credits stations paid for deliveries
};

// The mining field a rock lies in: its zone and its name there.
struct MiningFieldKey {
    net::ZoneId zone;
    std::string field;
    auto operator<=>(const MiningFieldKey&) const = default;
};

// What the universe's pilots have done with commodities since it started.
struct UniverseEconomyLedger {
    std::map<std::string, CommodityFlow, std::less<>> commodities;
    std::map<std::pair<uint64_t, std::string>, CommodityFlow> at_stations;  // by station id and commodity
    std::map<std::pair<MiningFieldKey, std::string>, double> mined_at_fields; // units, by field and commodity
    // Credits pilots paid each station (by id) for its services: repairs,
    // ship builds, drone rebuilds.
    std::map<uint64_t, int64_t> services_paid;
    std::deque<net::EconomyEventView> events; // the newest last
    uint64_t next_event = 1;
};

// What every station's books open with: its treasury, and its market's
// stock of each commodity the market sells (none of those it only buys).
inline constexpr int64_t station_opening_treasury = 2'000'000; // credits
inline constexpr double station_opening_market_units = 5000;

// The events the ledger keeps: the newest this many.
inline constexpr size_t economy_event_window = 64;
// A field's haul is told in the feed each time this many more units were mined there.
inline constexpr double economy_haul_units = 50;

// A pilot's haul of `units` of `commodity` (its display name `shown`) from a
// rock of `field` (none outside every field).
void note_mined(UniverseEconomyLedger& ledger, const std::optional<MiningFieldKey>& field, const std::string& commodity,
    const std::string& shown, double units, uint64_t tick);

// The mining field of the zone whose circle holds (x, y), if any.
std::optional<MiningFieldKey> mining_field_at(const net::ZoneInfo& zone, double x, double y);

// Units of a commodity that changed hands between a pilot and a station,
// and the credits paid for them.
struct StationDeal {
    std::string pilot;
    net::StationId station;
    std::string station_name;
    std::string commodity;
    std::string shown; // the commodity's display name
    double units = 0;
    int64_t credits = 0;
};

// One purchase from or sale to a station's market.
struct MarketTrade : StationDeal {
    bool bought = false; // else sold
};
void note_trade(UniverseEconomyLedger& ledger, const MarketTrade& trade, uint64_t tick);

// A delivery contract turned in: its units leave the pilot's warehouse for
// the station's own use, and the station pays the reward, its `credits`.
void note_delivery(UniverseEconomyLedger& ledger, const StationDeal& delivery, uint64_t tick);

// What pilots hold: in the holds of all their ships, and stored in their
// warehouses (by station id), and the stock their holds and warehouses
// opened with.
struct EconomyHoldings {
    std::map<std::string, double, std::less<>> cargo;
    std::map<std::pair<uint64_t, std::string>, double> stored;
    std::map<std::string, double, std::less<>> opening_stock;
};

// A station's service took `credits` and the units of `spent` (by
// commodity) from the pilot.
void note_service(UniverseEconomyLedger& ledger, net::StationId station, int64_t credits,
    const std::map<std::string, double, std::less<>>& spent);

// A pilot leaves the universe for good with what it holds.
void note_departure(UniverseEconomyLedger& ledger, const EconomyHoldings& taken);

struct EconomyClock {
    uint64_t sequence = 0;
    uint64_t tick = 0;
    uint64_t now_unix_ms = 0;
};

std::unique_ptr<net::EconomyDiagnosticsSnapshot> universe_economy_sample(const sim::GameData& game,
    const std::vector<net::ZoneInfo>& zones, const UniverseEconomyLedger& ledger, const EconomyHoldings& holdings,
    const EconomyClock& clock);

} // namespace tervanix::test
