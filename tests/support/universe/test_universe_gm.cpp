#include "tests/support/universe/universe_state.h"

namespace tervanix::test {

std::optional<UniverseZoneView> TestUniverse::zone_view(net::ZoneId zone_id, std::pair<int64_t, int64_t> origin) const
{
    auto const& state = *m_state;
    for (size_t index = 0; index < state.zones.size(); ++index) {
        Zone const& zone = state.zones[index];
        if (zone.info.id != zone_id)
            continue;
        UniverseZoneView view;
        view.zone = zone_id;
        view.spawn_point = zone.spawn_point;
        view.tick = state.tick;
        for (SceneryEntity const& scenery : zone.scenery)
            view.entities.emplace_back(scenery.id, scenery.data);
        for (auto const& [net_id, owner] : state.ship_owners) {
            const Pilot* pilot = state.ship_pilot(net_id);
            if (!pilot || pilot->zone != index)
                continue;
            view.entities.emplace_back(net::NetId { net_id }, state.ship_static(*pilot));
            view.ships.push_back(state.quantize(*pilot->ship, origin));
        }
        for (NpcShip const& npc : state.npc_ships) {
            if (npc.zone != index || !npc.in_space())
                continue;
            view.entities.emplace_back(npc.ship.id, state.npc_static(npc));
            view.ships.push_back(state.quantize(npc.ship, origin));
        }
        return view;
    }
    return std::nullopt;
}

} // namespace tervanix::test
