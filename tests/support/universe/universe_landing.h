#pragma once
// Landing on a planet and taking off again, as the test universe serves it.
// Each planet's landing sites come from its zone entry; a ship out of warp,
// slow enough and inside a site's approach circle lands there: the universe
// takes it out of space and prepares the site's surface (PrepareWorld), where
// the pilot walks as in the concourse and finds its ship parked. Boarding the
// ship takes off: the universe prepares the space at the site's takeoff
// point (PrepareSpace) and, once the client is ready, puts the ship there
// (Respawn).
//
//   auto sites = landing_sites_of(planet_entry);                 // on loading a zone
//   auto site = clear_for_landing(sites, ship, land_request);    // a site, or the refusal's reason
//   auto world = TRY(cooked_surface(assets, **site, parked));    // where the pilot walks
//   Landing landing = start_landing(**site, std::move(world), visit, net_id, tick);
//
// Flight-plane metres and radians; on the surface metres, z up.

#include "common/error.h"
#include "net/client_messages.h"
#include "net/server_messages.h"
#include "sim/zone_defs.h"
#include "tests/support/universe/universe_interior.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tervanix::test {

// A ship inside this many metres of a site's approach point is in range of
// it: 1.5 km, a circle a newcomer flying by hand finds on the map and stays
// inside while it slows down.
inline constexpr double landing_approach_radius = 1500;
// Above this speed (metres a second) a landing is refused as too fast.
inline constexpr double landing_speed_limit = 40;
// A warp to a planet with landing sites ends at its approach point nearest
// the ship, this share of the approach radius short of it.
inline constexpr double approach_arrival_share = 0.5;

struct UniverseLandingSite {
    net::PlanetId planet;
    std::string planet_display;
    net::LandingSiteInfo info; // as pilots see it: approach point and radius
    sim::LandingSiteSpec spec; // its surface: scenes, spawn, parked ship
    glm::dvec2 takeoff { 0, 0 }; // where a ship taking off comes out
    double takeoff_heading = 0;  // facing away from the planet's centre
};

// The landing sites of a planet scenery entry, in file order; none for an
// entry without a planet block.
std::vector<UniverseLandingSite> landing_sites_of(const sim::SceneryDef& entry);

// The infos a planet of the zone description lists.
std::vector<net::LandingSiteInfo> landing_site_infos(std::span<const UniverseLandingSite> sites, net::PlanetId planet);

// The site of `planet` whose approach point lies nearest `from`; none for a
// planet without sites.
const UniverseLandingSite* nearest_landing_site(
    std::span<const UniverseLandingSite> sites, net::PlanetId planet, glm::dvec2 from);

struct LandingShip {
    glm::dvec2 position { 0, 0 };
    glm::dvec2 velocity { 0, 0 };
    bool in_warp = false;
};

// The site a landing request names when the ship may land there; otherwise
// the refusal's reason: "cannot land in warp", "unknown landing site",
// "not in landing range" or "too fast to land".
std::expected<const UniverseLandingSite*, std::string> clear_for_landing(
    std::span<const UniverseLandingSite> sites, const LandingShip& ship, const net::client_reliable::Land& request);

// The pilot's ship as it stands on the pad: its id and look, and the
// collision radius of its hull (metres), which sizes the cooked hull and so
// its box.
struct ParkedShipLook {
    net::ShipId ship;
    std::string hull;
    std::string color;
    std::string name;
    double collision_radius = 0;
};

// The ship of this hull as the site parks it: resting on the ground, its
// box the cooked hull's (wings included).
net::ParkedShipInfo parked_ship(const sim::LandingSiteSpec& site, const std::string& hull, double collision_radius);

// Where the pilot boards its ship parked at the site: a step off the side of
// the ship's box that faces the spawn, at waist height.
net::Vec3 boarding_point(const sim::LandingSiteSpec& site, const std::string& hull, double collision_radius);

// The surface of a site from the cooked asset set: its scene and collision,
// the pilot's ship parked (and staged for boarding) where the site parks it,
// the boarding point on the ship's flank nearer the spawn, and the character
// entering at the site's spawn. Fails when the cooked scene's world does not
// build.
Result<StationInteriorSettings> cooked_surface(
    const std::filesystem::path& assets, const UniverseLandingSite& site, const ParkedShipLook& ship);

// The takeoff's preparation: the zone, its environment and the pilot's hull,
// with the hashes of the cooked copies of the hull prefab, the sky's cubemaps
// and the shared look-up table (an asset the set does not hold is left out).
Result<net::PrepareSpace> takeoff_space(const std::filesystem::path& assets, const net::ZoneInfo& zone,
    std::string hull_prefab, uint64_t epoch);

// A pilot on a planet's surface.
struct Landing {
    UniverseLandingSite site;
    StationInteriorSettings world;
    OnFootCharacter walker;
    // The takeoff under way: its preparation, answered by the client.
    std::optional<net::PrepareSpace> takeoff;
};

Landing start_landing(
    UniverseLandingSite site, StationInteriorSettings world, const net::WorldVisit& visit, net::NetId net_id, uint64_t tick);

struct SurfaceAnswer {
    std::vector<net::CharacterServerReliable> messages;
    bool take_off = false; // the pilot boarded its ship
};

// The entry for the announced WorldReady; an interaction with the boarding
// point is a transition pending, and asks to take off. Nothing otherwise.
SurfaceAnswer answer_on_surface(Landing& landing, const net::CharacterClientReliable& request, uint64_t tick);

} // namespace tervanix::test
