#pragma once
// The player stations of the test universe: enough of the server's side to
// play them end to end. Placement previews check the zone and the distance
// from the ship; a claim spends a charter and must rest on the pilot's last
// clean preview of exactly that spot; the owner's directory, management view,
// access, allowlist, rename, construction and decommission follow the
// metadata revision; each station has one parts fabricator with the single
// recipe, advanced by the wall clock while it runs; an exterior draft is saved
// and published against its two revisions, and a published exterior is shown
// to every pilot, as each station's record is.

#include "net/player_station_messages.h"
#include "net/station_requests.h"

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace tervanix::test {

// What a request may read and spend of the pilot who sent it.
struct StationPilot {
    net::PilotId id;
    std::string name;
    net::ZoneId zone;
    std::optional<net::Vec2> ship; // in space
    uint32_t& charters;
};

struct UniverseFactory {
    net::FactoryState state;
    double ore = 500;  // the station's stock
    double gas = 200;
    double parts = 40;
    std::chrono::steady_clock::time_point advanced_at;
};

// The interior builder's side: the owner's draft and the committed layouts,
// oldest first (at most the history's capacity).
struct UniverseInteriorDrafts {
    uint64_t draft_revision = 1;
    std::optional<net::StationLayout> draft; // none: the committed layout
    std::vector<net::StationLayoutRevisionView> committed;
};

struct UniversePlayerStation {
    net::PlayerStationInfo info;
    net::StationAllowlist allowlist;
    net::StationExteriorDraftView exterior;
    std::optional<net::StationExteriorView> published; // the exterior pilots see, once one is published
    net::StationLayout layout; // the committed interior, with the fabricator
    UniverseFactory factory;
    UniverseInteriorDrafts interior;
};

// Who founds a station and where.
struct StationFounding {
    net::PilotId owner;
    std::string owner_name;
    net::ZoneId zone;
    net::StationName name;
    net::Vec2 pos;
    double heading = 0;
    net::StationAccess access = net::StationAccess::OwnerOnly;
    net::StationAllowlist allowlist;
};

class UniversePlayerStations {
public:
    // The answers to one request, in order; `broadcast` receives what every
    // pilot sees (a station's record, its published exterior or its removal).
    std::vector<net::PlayerStationServerMessage> answer(StationPilot pilot, const net::StationRequest& request,
        std::vector<net::PlayerStationServerMessage>& broadcast);

    const std::map<net::StationId, UniversePlayerStation>& stations() const { return m_stations; }

    // What a pilot arriving in `zone` is told of its stations: each record,
    // then its published exterior when it has one. A welcome or a jump
    // empties the client's stations and exteriors, so both follow each one.
    std::vector<net::PlayerStationServerMessage> zone_stations(net::ZoneId zone) const;

    // A new station as a claim makes it, without charter or preview: the
    // record everyone is shown.
    const net::PlayerStationInfo& found(const StationFounding& founding);

private:
    struct Preview {
        net::StationPlacementRequestId id;
        net::StationPlacement placement;
        bool clean = false;
    };
    std::map<net::StationId, UniversePlayerStation> m_stations;
    std::map<net::PilotId, Preview> m_previews;
    uint64_t m_next_station = 9001;
    uint64_t m_directory_revision = 1;
};

} // namespace tervanix::test
