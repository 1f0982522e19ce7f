#pragma once
// A pilot's technology record and suit colour as the test universe keeps
// them: ranks over the trees of the game data's technology catalogue, the
// points to spend, and the answers to the on-foot technology and appearance
// requests (allocate, refund, the development tools, a new suit colour),
// each checked as a server would, with refusals for the rest.

#include "net/character_client_messages.h"
#include "net/character_server_messages.h"
#include "sim/tech_defs.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tervanix::test {

struct PilotTechnology {
    std::map<std::string, uint32_t> ranks; // node id -> rank held
    uint64_t available_points = 12;
    uint64_t lifetime_points = 12;
    uint64_t revision = 1;
    std::set<std::string> grant_keys; // grants already made, by source key
};

// The record as the pilot's window shows it; `dev_controls` for a
// development sign-in.
net::TechnologyView technology_view_of(const sim::TechCatalog& catalog, const PilotTechnology& pilot, bool dev_controls);

// The answer to a technology request of `visit`'s pilot (TechnologyUpdated
// or TechnologyRefused with the current view); none for other requests.
std::optional<net::CharacterServerReliable> answer_technology_request(const sim::TechCatalog& catalog,
    PilotTechnology& pilot, bool dev_controls, const net::WorldVisit& visit, const net::CharacterClientReliable& request);

// The answer to UpdateAppearance for the visit: the colour is stored and
// confirmed; a request of another visit is refused. None for other requests.
std::optional<net::CharacterServerReliable> answer_appearance_request(
    std::array<uint8_t, 3>& suit_rgb, const net::WorldVisit& visit, const net::CharacterClientReliable& request);

} // namespace tervanix::test
