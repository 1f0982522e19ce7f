#pragma once
// A pilot over QUIC in a loopback universe with the cooked station interiors:
// docking at a station walks it into the concourse, where it opens the
// Contracts Agent; undocking takes it back to space. For the tests that take
// contracts and use the station's services as a player does.

#include "tests/client/universe/universe_connection.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace tervanix::client {

class UniverseStationVisitTest : public UniverseConnectionTest {
protected:
    const net::QuestServerMessage* last_quest() const
    {
        for (auto it = received.rbegin(); it != received.rend(); ++it)
            if (auto const* q = std::get_if<net::server_reliable::Quest>(&*it))
                return q->value.get();
        return nullptr;
    }

    // The log of the last contract message.
    const net::QuestLogView* last_log() const
    {
        const net::QuestServerMessage* quest = last_quest();
        if (!quest)
            return nullptr;
        return std::visit([](const auto& message) { return &message.log; }, *quest);
    }

    // Docks at the station of that name, from its centre; the view it shows.
    net::StationView dock_at(std::string_view display)
    {
        auto const* welcome = last_of<net::server_reliable::Welcome>();
        EXPECT_TRUE(welcome);
        if (!welcome)
            return {};
        auto const& stations = welcome->zone.stations;
        auto const station = std::ranges::find(stations, display, &net::StationInfo::display);
        EXPECT_NE(station, stations.end()) << display;
        if (station == stations.end())
            return {};
        EXPECT_TRUE(server->place_ship(pilot_name(), { station->pos.x, station->pos.y }));
        size_t const before = count_of<net::server_reliable::Docked>();
        m_docked_at = received.size();
        send(net::client_reliable::Dock {});
        EXPECT_TRUE(run_until([&] { return count_of<net::server_reliable::Docked>() > before; }))
            << "docked at " << display;
        return last_of<net::server_reliable::Docked>()->view;
    }

    // Undocks in the ship `ship`, the flown one when none is named.
    void undock(std::optional<net::ShipId> ship = std::nullopt)
    {
        size_t const before = count_of<net::server_reliable::Welcome>();
        send(net::client_reliable::Undock { ship.value_or(last_of<net::server_reliable::Docked>()->view.ship.id) });
        EXPECT_TRUE(run_until([&] { return count_of<net::server_reliable::Welcome>() > before; }));
    }

    // Steps into the concourse the pilot walked into on docking and opens
    // the Contracts Agent: the visit.
    std::optional<net::WorldVisit> at_the_contracts_agent()
    {
        namespace csr = net::character_server_reliable;
        namespace ccr = net::character_client_reliable;
        if (!run_until([&] { return character_since<csr::PrepareWorld>(m_docked_at) != nullptr; }))
            return std::nullopt;
        auto const prepared = *character_since<csr::PrepareWorld>(m_docked_at);
        send(net::client_reliable::Character { ccr::WorldReady { { prepared.visit, prepared.info.content_hash } } });
        if (!run_until([&] {
                auto const* entered = last_character<csr::EnteredCharacterWorld>();
                return entered && entered->visit == prepared.visit;
            }))
            return std::nullopt;
        auto const agent = std::ranges::find(
            prepared.info.interactables, net::CharacterService::Contracts, &net::CharacterInteractableInfo::service);
        if (agent == prepared.info.interactables.end())
            return std::nullopt;
        send(net::client_reliable::Character { ccr::Interact { prepared.visit, agent->id } });
        if (!run_until([&] {
                auto const* board = last_quest() ? std::get_if<net::quest_server::Board>(last_quest()) : nullptr;
                return board && board->visit == prepared.visit;
            }))
            return std::nullopt;
        return prepared.visit;
    }

    virtual std::string pilot_name() const = 0;

private:
    // The last character message of this kind from `mark` on.
    template<typename T>
    const T* character_since(size_t mark) const
    {
        for (size_t i = received.size(); i-- > mark;)
            if (auto const* c = std::get_if<net::server_reliable::Character>(&received[i]))
                if (auto const* m = std::get_if<T>(&c->value))
                    return m;
        return nullptr;
    }

    size_t m_docked_at = 0; // where the messages of the last docking begin
};

} // namespace tervanix::client
