#pragma once
// Fully populated server messages and records, for the message tests, the
// fuzz seeds and the snapshot benchmark. Every field is set away from its
// default, and every list holds more than one item, so that a reader that
// skips or swaps a field cannot pass a round trip.

#include "net/server_datagrams.h"
#include "net/server_messages.h"

#include <vector>

namespace tervanix::net::samples {

HullStats hull_stats();
ZoneInfo zone_info();
UniverseCatalogInfo universe_catalog();
ActorIdentity player_actor();
ActorIdentity npc_actor();
PilotCombatProfile combat_profile();
// One description of each of the six entity kinds, in variant order.
std::vector<EntityStatic> entity_statics();
ShipSummary ship_summary();
HullOffer hull_offer();
StagedShipInfo staged_ship();
StationView station_view();
PrepareSpace prepare_space();

// An entity of a busy zone: a ship moving, turning, firing two turrets.
QuantEntity quant_entity(uint32_t net_id);
// A whole snapshot of `count` such entities around an origin far from 0.
Snapshot snapshot(size_t count);
VoiceServerPacket voice_packet();

// One message of every variant that has a reader in this build, in variant
// order (a Spawn of each entity kind).
std::vector<ServerReliable> server_reliables();
std::vector<ServerDatagram> server_datagrams();

} // namespace tervanix::net::samples
