#pragma once
// The test universe: the scripted server that tests and a person playing with
// scripts/run meet over the loopback test server. Include this header to serve
// it; the map below says where each area is answered.
//
//   auto universe = UniverseServer::start(options).value();
//   ... a client against universe->address(), name "localhost" ...
//
// The transport and the 30 Hz loop:
//   universe_server.*        connections, the chat and GM lanes, stepping
//   test_universe.h          the universe's calls (what tests steer and look at)
//   universe_state.h         the private state every area file shares
//   test_universe.cpp        loading the zones, sessions and sign-in, the
//                            request dispatch, the tick
// The areas (the glue on State first, then the area's own module):
//   accounts   account_gateway.*: accounts, pilots, sign-in, resuming
//   flight     test_universe_flight.cpp: warps, gate jumps, ships, mining,
//              what each pilot sees and its snapshots; wire_quantize.h
//   stations   test_universe_stations.cpp: docking, the station view, selling,
//              undocking, player stations in space; universe_station.*,
//              universe_player_stations.*, universe_economy.*
//   fleet      universe_fleet.*: the ships a pilot owns and boarding them
//   combat     test_universe_combat.cpp: missiles, drones and what they hit;
//              universe_combat.*
//   on foot    test_universe_on_foot.cpp: the station interior, the character
//              requests, the assault, the other pilots each walker is shown; universe_interior.*, cooked_worlds.*,
//              universe_inventory.*, universe_technology.*,
//              universe_ground_mission.*
//   landing    test_universe_landing.cpp: landing sites, the surface and
//              takeoff; universe_landing.*
//   contracts  universe_contracts.* (answered from test_universe_on_foot.cpp;
//              mining, kills and surveys counted from flight and combat)
//   party      test_universe_party.cpp: parties and voice; universe_party.*
//   chat       universe_chat.* (answered from universe_server.cpp)
//   GM         gm_duty_desk.*, test_universe_gm.cpp: the duty stream's zone view
// The program: server_tool/tervanix_test_server.cpp.

#include "tests/support/universe/test_universe.h"
#include "tests/support/universe/universe_server.h"
