#pragma once
// Fully populated on-foot messages and records, for the message tests, the
// fuzz seeds and the loopback connection tests. Every field is set away from
// its default and every list holds more than one item, so that a reader that
// skips or swaps a field cannot pass a round trip.

#include "net/character_client_messages.h"
#include "net/character_server_messages.h"
#include "net/character_snapshots.h"
#include "net/client_messages.h"

#include <vector>

namespace tervanix::net::samples {

WorldVisit surface_visit();
CharacterControllerConfig controller_config(); // a valid one
GroundEncounterInfo ground_encounter();         // a valid one, with a relay
CharacterWorldInfo character_world_info();
TechnologyView technology_view();
QuantCharacterState quant_character_state(uint32_t net_id);
GroundShotEvent ground_shot();

// One message of each variant, in variant order.
std::vector<CharacterServerReliable> character_server_messages();
std::vector<CharacterClientReliable> character_client_messages();
std::vector<CharacterSnapshot> character_snapshots();
client_datagram::CharacterInput character_input();

} // namespace tervanix::net::samples
