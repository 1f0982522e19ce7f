// Landing in the test universe over QUIC on loopback: a warp to a planet ends
// in its nearest approach circle, where the flight camera sees the planet
// below the ship; a landing there is answered with the site's surface,
// refused with the reason otherwise; on the surface the pilot walks to its
// parked ship and no farther than the site's edge; boarding the parked ship
// prepares the space at the takeoff point and puts the ship there once the
// client is ready.

#include "assetfmt/asset_root.h"
#include "client/connection.h"
#include "client/ground/ground_interactions.h"
#include "engine/camera.h"
#include "net/character_world_rules.h"
#include "net/snapshot_assembly.h"
#include "sim/game_data.h"
#include "sim/zone_rules.h"
#include "station_exterior/recipe.h"
#include "station_exterior/zone_exteriors.h"
#include "tests/client/universe/universe_connection.h"
#include "tests/support/io_thread.h"
#include "tests/support/universe/universe_landing.h"
#include "tests/support/universe/universe_server.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
namespace sr = net::server_reliable;
namespace cr = net::client_reliable;
namespace csr = net::character_server_reliable;
namespace ccr = net::character_client_reliable;

constexpr char lander_name[] = "Lander";
net::PlanetId const vesta_prime { 401 };
net::SurfaceRegionId const harbour_flats { 5001 };

// Which side of a parked ship's box a point stands off (0 and 1 behind and
// ahead, 2 and 3 to starboard and port), and how far beyond that side.
struct OffTheBox {
    int side = 0;
    double beyond = 0;
};

OffTheBox off_the_box(const net::ParkedShipInfo& ship, const net::Vec3& pos)
{
    double const yaw = ship.transform.yaw;
    glm::dvec2 const off { pos.x - ship.collider_center.x, pos.y - ship.collider_center.y };
    glm::dvec2 const local { off.x * std::cos(yaw) + off.y * std::sin(yaw), -off.x * std::sin(yaw) + off.y * std::cos(yaw) };
    glm::dvec2 const beyond { std::abs(local.x) - ship.collider_half_extents[0],
        std::abs(local.y) - ship.collider_half_extents[1] };
    int const axis = beyond.x > beyond.y ? 0 : 1;
    return { axis * 2 + (local[axis] > 0 ? 1 : 0), std::max(beyond.x, beyond.y) };
}

class UniverseLanding : public UniverseConnectionTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(enter_the_universe("Vesta Reach")); }

    void enter_the_universe(std::string zone)
    {
        test::UniverseServerOptions options;
        options.universe.assets_dir = assetfmt::default_asset_root();
        options.universe.start_zone = std::move(zone);
        ASSERT_NO_FATAL_FAILURE(connect(std::move(options), lander_name));
        ASSERT_TRUE(wait_for<sr::Welcome>());
        welcome = *last_of<sr::Welcome>();
        received.clear();
    }

    // Reliable messages are kept; of the own character's snapshots, the last.
    void take(ConnectionEvent& event) override
    {
        UniverseConnectionTest::take(event);
        if (auto* snapshot = std::get_if<connection_event::CharacterSnapshot>(&event))
            if (auto const* owner = std::get_if<net::character_snapshot::Owner>(&snapshot->message))
                walked = owner->value;
    }

    const net::LandingSiteInfo& site(net::PlanetId planet, net::SurfaceRegionId region) const
    {
        for (const net::PlanetInfo& p : welcome.zone.planets)
            for (const net::LandingSiteInfo& s : p.landing_sites)
                if (p.id == planet && s.region == region)
                    return s;
        throw std::runtime_error("no such landing site");
    }

    glm::dvec2 approach(net::PlanetId planet, net::SurfaceRegionId region) const
    {
        auto const& pos = site(planet, region).approach_pos;
        return { pos.x, pos.y };
    }

    // Lands at the site (Harbour Flats unless told) from rest at its
    // approach point and enters the surface.
    csr::PrepareWorld land_and_enter(net::PlanetId planet = vesta_prime, net::SurfaceRegionId region = harbour_flats)
    {
        EXPECT_TRUE(server->place_ship(lander_name, approach(planet, region)));
        send(cr::Land { planet, region });
        EXPECT_TRUE(run_until([&] { return last_character<csr::PrepareWorld>() != nullptr; }));
        csr::PrepareWorld prepared = *last_character<csr::PrepareWorld>();
        send(cr::Character { ccr::WorldReady { { prepared.visit, prepared.info.content_hash } } });
        EXPECT_TRUE(run_until([&] { return last_character<csr::EnteredCharacterWorld>() != nullptr; }));
        if (auto const* entered = last_character<csr::EnteredCharacterWorld>())
            input_tick = entered->server_tick;
        return prepared;
    }

    // Where the universe last put the pilot's feet, in metres.
    glm::dvec3 feet() const
    {
        return walked ? glm::dvec3 { walked->state.x, walked->state.y, walked->state.z } * 0.001 : glm::dvec3 { 0, 0, 0 };
    }

    // Jogs toward `target` on the ground, a few steps at a time, turning to it
    // after each: until the feet stand within `near` metres of it, or for at
    // most `steps` inputs. The feet's last place.
    glm::dvec3 walk_toward(const net::WorldVisit& visit, glm::dvec2 target, double near, int steps)
    {
        for (int sent = 0; sent < steps;) {
            glm::dvec2 const at { feet().x, feet().y };
            if (walked && glm::length(target - at) <= near)
                break;
            net::CharacterAction action;
            action.move_dir = { 0, 1 };
            action.look_yaw = float(std::atan2(target.y - at.y, target.x - at.x));
            action.face_look = true;
            for (int i = 0; i < 6; ++i, ++sent)
                test::run_on(io, [&]() -> asio::awaitable<void> {
                    (void)send_character_input(*connection, { visit, ++input_tick, action });
                    co_return;
                });
            if (!run_until([&] { return walked && walked->last_input_tick >= input_tick; }))
                break;
        }
        return feet();
    }

    uint64_t input_tick = 0;
    std::optional<net::CharacterOwnerSnapshot> walked;
    sr::Welcome welcome;
};

TEST_F(UniverseLanding, EveryPlanetListsItsLandingSitesWithTheirApproachCircles)
{
    ASSERT_EQ(welcome.zone.name, "Vesta Reach");
    auto const& planets = welcome.zone.planets;
    auto const prime = std::ranges::find(planets, vesta_prime, &net::PlanetInfo::id);
    ASSERT_NE(prime, planets.end());
    ASSERT_EQ(prime->landing_sites.size(), 2u);
    EXPECT_EQ(prime->landing_sites[0].display, "Harbour Flats");
    EXPECT_EQ(prime->landing_sites[1].display, "Ridge Camp");
    // (80, -4180) from the centre, turned by the planet's heading of 20 degrees.
    double const h = 20 * std::numbers::pi / 180;
    EXPECT_NEAR(prime->landing_sites[0].approach_pos.x, -14000 + 80 * std::cos(h) + 4180 * std::sin(h), 1e-6);
    EXPECT_NEAR(prime->landing_sites[0].approach_pos.y, -9000 + 80 * std::sin(h) - 4180 * std::cos(h), 1e-6);
    // The README promises a circle of 1.5 km round every approach point.
    for (const net::LandingSiteInfo& site : prime->landing_sites)
        EXPECT_EQ(site.approach_radius, 1500.0) << site.display;
    for (const net::PlanetInfo& planet : planets) {
        if (planet.id != vesta_prime) {
            EXPECT_TRUE(planet.landing_sites.empty()) << planet.display;
        }
    }
}

TEST_F(UniverseLanding, AWarpToAPlanetEndsInsideItsNearestApproachCircle)
{
    send(cr::Warp { net::poi_target::Planet { vesta_prime } });
    ASSERT_TRUE(run_until([&] { return server->pilot(lander_name)->drive != 0; }));
    ASSERT_TRUE(run_until([&] { return server->pilot(lander_name)->drive == 0; }, 60s));
    glm::dvec2 const at = *server->pilot(lander_name)->position;
    glm::dvec2 const centre = approach(vesta_prime, harbour_flats);
    EXPECT_LT(std::hypot(at.x - centre.x, at.y - centre.y), test::landing_approach_radius);
}

// The share of a flight view, looking north from above the point as the
// flight camera always does, that the planet's sphere fills.
double planet_share_of_view(const sim::SceneryDef& planet, glm::dvec2 ship, double pitch, double distance)
{
    engine::OrbitCamera orbit;
    orbit.target_x = ship.x;
    orbit.target_y = ship.y;
    orbit.distance = distance;
    orbit.pitch = pitch;
    orbit.aspect = 16.0 / 9.0;
    engine::Camera const camera = engine::orbit_camera(orbit);
    // Its top lies `depth` below the flight plane.
    glm::dvec3 const centre { planet.pos[0], planet.pos[1], -(planet.radius + planet.planet->body->depth) };
    int const across = 64, down = 36;
    int hits = 0;
    for (int i = 0; i < across; ++i)
        for (int j = 0; j < down; ++j) {
            auto const ray = engine::camera_screen_ray(camera, i + 0.5, j + 0.5, across, down);
            if (!ray)
                continue;
            glm::dvec3 const to_centre = centre - ray->origin;
            double const along = glm::dot(to_centre, ray->direction);
            double const miss = glm::length(to_centre - ray->direction * along);
            hits += along > 0 && miss <= planet.radius;
        }
    return double(hits) / (across * down);
}

// Every approach point of every zone lies where the flight camera, which
// always looks north, sees its planet fill most of the view below the ship:
// at either pitch the camera takes and from near to far.
TEST(UniverseLandingApproach, EveryApproachShowsItsPlanetBelowTheShip)
{
    auto const zones = sim::load_zone_folder(test::source_data_dir() / "zones", station_exterior::zone_station_exterior_ids());
    ASSERT_TRUE(zones) << zones.error().one_line();
    int sites = 0;
    for (const sim::ZoneDef& zone : *zones)
        for (const sim::SceneryDef& entry : zone.scenery)
            for (const test::UniverseLandingSite& site : test::landing_sites_of(entry)) {
                ASSERT_TRUE(entry.planet->body) << site.info.display;
                ++sites;
                glm::dvec2 const at { site.info.approach_pos.x, site.info.approach_pos.y };
                for (double pitch : { 52.0, 60.0 })
                    for (double distance : { 30.0, 100.0, 400.0, 900.0 })
                        EXPECT_GE(planet_share_of_view(entry, at, pitch, distance), 0.6)
                            << zone.name << " / " << site.info.display << " at pitch " << pitch << ", " << distance
                            << " m back: " << site.planet_display << " fills too little of the view";
            }
    EXPECT_EQ(sites, 5);
}

struct Refusal {
    const char* name;
    // Puts the ship where the case needs it and sends what comes before the landing request.
    std::function<void(UniverseLanding&)> before;
    net::SurfaceRegionId region;
    std::string reason;
};

void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

class UniverseLandingRefusal : public UniverseLanding, public testing::WithParamInterface<Refusal> {
public:
    void place_at_harbour_flats() { ASSERT_TRUE(server->place_ship(lander_name, approach(vesta_prime, harbour_flats))); }
    void warp_away() { send(cr::Warp { net::poi_target::Gate { net::GateId { 101 } } }); }
    // A second and a half at full throttle from rest: well past the landing speed.
    void speed_up()
    {
        uint64_t const from = welcome.server_tick + 2;
        net::FlightInput full;
        full.throttle = 1;
        for (uint64_t tick = from; tick < from + 45; ++tick)
            test::run_on(io, [&]() -> asio::awaitable<void> {
                (void)send_ship_input(*connection, tick, full);
                co_return;
            });
        ASSERT_TRUE(run_until([&] { return server->pilot(lander_name)->last_input_tick >= from + 40; }));
    }
};

TEST_P(UniverseLandingRefusal, IsRefusedWithItsReason)
{
    GetParam().before(*this);
    send(cr::Land { vesta_prime, GetParam().region });
    ASSERT_TRUE(wait_for<sr::LandingRefused>());
    EXPECT_EQ(last_of<sr::LandingRefused>()->reason, GetParam().reason);
    EXPECT_FALSE(last_character<csr::PrepareWorld>());
    EXPECT_FALSE(server->pilot(lander_name)->on_foot);
    EXPECT_TRUE(server->pilot(lander_name)->position.has_value()) << "the ship stays in space";
}

INSTANTIATE_TEST_SUITE_P(Cases, UniverseLandingRefusal,
    testing::Values(
        Refusal { "OutOfRange", [](UniverseLanding&) {}, harbour_flats, "not in landing range" },
        Refusal { "UnknownSite",
            [](UniverseLanding& t) { static_cast<UniverseLandingRefusal&>(t).place_at_harbour_flats(); },
            net::SurfaceRegionId { 6021 }, "unknown landing site" },
        Refusal { "InWarp",
            [](UniverseLanding& t) {
                auto& r = static_cast<UniverseLandingRefusal&>(t);
                r.place_at_harbour_flats();
                r.warp_away();
            },
            harbour_flats, "cannot land in warp" },
        Refusal { "TooFast",
            [](UniverseLanding& t) {
                auto& r = static_cast<UniverseLandingRefusal&>(t);
                r.place_at_harbour_flats();
                r.speed_up();
            },
            harbour_flats, "too fast to land" }),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(UniverseLanding, ALandingPreparesTheSurfaceWithTheShipParkedAndStagedForBoarding)
{
    csr::PrepareWorld const prepared = land_and_enter();
    auto const* surface = std::get_if<net::character_world_key::Surface>(&prepared.visit.key);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->planet, vesta_prime);
    EXPECT_EQ(surface->region, harbour_flats);
    auto const& info = prepared.info;
    EXPECT_EQ(info.display, "Harbour Flats");
    EXPECT_EQ(info.scene, "surface/vesta_harbour");
    EXPECT_EQ(info.collision, "surface/vesta_harbour_collision");
    ASSERT_EQ(info.parked_ships.size(), 1u);
    ASSERT_TRUE(info.staged_ship);
    EXPECT_EQ(info.staged_ship->ship, info.parked_ships[0].ship);
    EXPECT_EQ(info.staged_ship->name, "Lander's Skiff");
    // The site parks the ship at (40, -22) on the ground, turned half round.
    EXPECT_EQ(info.parked_ships[0].transform.pos.x, 40);
    EXPECT_EQ(info.parked_ships[0].transform.pos.y, -22);
    EXPECT_NEAR(info.parked_ships[0].transform.yaw, std::numbers::pi, 1e-9);
    // The staged boarding point first, and others off every side of the ship.
    ASSERT_EQ(info.interactables.size(), 5u);
    EXPECT_EQ(info.interactables[0].id, info.staged_ship->boarding);
    for (const net::CharacterInteractableInfo& point : info.interactables)
        EXPECT_EQ(point.service, net::CharacterService::Boarding) << point.actor;

    auto const pilot = server->pilot(lander_name);
    EXPECT_TRUE(pilot->on_foot);
    EXPECT_EQ(pilot->surface_region, harbour_flats.value);
    EXPECT_FALSE(pilot->position) << "the ship left space";
}

TEST_F(UniverseLanding, ThePilotWalksFromTheSpawnToTheBoardingPointAndBoards)
{
    csr::PrepareWorld const prepared = land_and_enter();
    ASSERT_TRUE(prepared.info.staged_ship);
    net::CharacterTransform const boarding = prepared.info.staged_ship->boarding_transform;
    // The boarding point stands clear of the ship's box, wings included.
    EXPECT_GT(off_the_box(prepared.info.parked_ships[0], boarding.pos).beyond, 0.5) << "the boarding point is under the ship";

    glm::dvec3 const reached = walk_toward(prepared.visit, { boarding.pos.x, boarding.pos.y }, 0.5, 900);
    EXPECT_LT(glm::length(glm::dvec2 { reached.x - boarding.pos.x, reached.y - boarding.pos.y }), 1.0)
        << "the pilot stopped at (" << reached.x << ", " << reached.y << ")";
    send(cr::Character { ccr::Interact { prepared.visit, prepared.info.staged_ship->boarding } });
    ASSERT_TRUE(run_until([&] { return last_character<csr::InteractionResult>() != nullptr; }));
    EXPECT_TRUE(std::holds_alternative<net::character_interaction_result::TransitionPending>(
        last_character<csr::InteractionResult>()->result));
}

// Every landing site of every zone, as the universe loads them: its zone,
// planet and region, and its name for the test's.
struct SiteToLand {
    std::string zone;
    net::PlanetId planet;
    net::SurfaceRegionId region;
    std::string display;
};

void PrintTo(const SiteToLand& site, std::ostream* out)
{
    *out << site.display;
}

std::vector<SiteToLand> every_landing_site()
{
    std::vector<SiteToLand> sites;
    auto const zones = sim::load_zone_folder(test::source_data_dir() / "zones", station_exterior::zone_station_exterior_ids());
    if (!zones)
        return sites;
    for (const sim::ZoneDef& zone : *zones)
        for (const sim::SceneryDef& entry : zone.scenery)
            for (const test::UniverseLandingSite& site : test::landing_sites_of(entry))
                sites.push_back({ zone.name, site.planet, site.info.region, site.info.display });
    return sites;
}

// At every site a newcomer walks from where it set foot straight at the
// middle of its parked ship until the hull stops it: by then its feet have
// come within reach of a boarding point, the one the client marks "IN RANGE"
// is the nearest of them to the pilot, and the universe boards from it.
class UniverseLandingEverySite : public UniverseLanding, public testing::WithParamInterface<SiteToLand> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(enter_the_universe(GetParam().zone)); }
};

TEST_P(UniverseLandingEverySite, WalkingFromTheSpawnStraightAtTheShipReachesTheBoardingPoint)
{
    csr::PrepareWorld const prepared = land_and_enter(GetParam().planet, GetParam().region);
    EXPECT_EQ(prepared.info.display, GetParam().display);
    auto const& points = prepared.info.interactables;
    ASSERT_FALSE(points.empty());
    ASSERT_EQ(prepared.info.parked_ships.size(), 1u);
    net::ParkedShipInfo const& ship = prepared.info.parked_ships[0];
    glm::dvec2 const middle { ship.collider_center.x, ship.collider_center.y };
    auto const in_reach = [&](glm::dvec3 feet) {
        return net::find_interactable_in_reach(points, { feet.x, feet.y, feet.z });
    };
    // Walks on in short stretches until a stretch gains no ground.
    glm::dvec3 at = feet();
    glm::dvec3 const set_foot = at;
    for (int stretch = 0; stretch < 150 && !in_reach(at); ++stretch) {
        glm::dvec3 const before = at;
        at = walk_toward(prepared.visit, middle, 0, 6);
        if (glm::length(glm::dvec2 { at.x - before.x, at.y - before.y }) < 0.02)
            break;
    }
    auto const gap = [&](const net::CharacterInteractableInfo& point) {
        return glm::length(glm::dvec3 { at.x - point.position.x, at.y - point.position.y, at.z - point.position.z });
    };
    auto const nearest = std::ranges::min_element(points, {}, gap);
    const net::CharacterInteractableInfo* const marked = in_reach(at);
    ASSERT_TRUE(marked) << "walking from (" << set_foot.x << ", " << set_foot.y << ") the ship stopped the pilot at ("
                        << at.x << ", " << at.y << ", " << at.z << "), " << gap(*nearest) << " m from the nearest boarding point "
                        << nearest->actor << " at (" << nearest->position.x << ", " << nearest->position.y << ", "
                        << nearest->position.z << "), whose reach is " << nearest->radius << " m; the ship stands off side "
                        << off_the_box(ship, { at.x, at.y, at.z }).side << " of its box";
    EXPECT_EQ(marked->id, nearest->id) << marked->actor << " is marked in range, but " << nearest->actor
                                       << " stands nearer the pilot";

    send(cr::Character { ccr::Interact { prepared.visit, marked->id } });
    ASSERT_TRUE(run_until([&] { return last_character<csr::InteractionResult>() != nullptr; }));
    EXPECT_TRUE(std::holds_alternative<net::character_interaction_result::TransitionPending>(
        last_character<csr::InteractionResult>()->result));
}

// Where the pilot sets foot the client labels a boarding point well inside
// the screen (as it places its labels, for a 1600 x 900 window with the
// on-foot camera on the pilot's chest; a label anchored at the edge is drawn
// half off it, so a tenth of each side does not count); walking straight at
// the nearest labelled one reaches it, and it is the label that turns
// "IN RANGE" there.
TEST_P(UniverseLandingEverySite, ThePilotSetsFootInSightOfABoardingPointAndWalksStraightToIt)
{
    csr::PrepareWorld const prepared = land_and_enter(GetParam().planet, GetParam().region);
    auto const& points = prepared.info.interactables;
    ASSERT_TRUE(run_until([&] { return walked.has_value(); }));
    glm::dvec3 const set_foot = feet();
    engine::FollowCamera view;
    view.target = set_foot + glm::dvec3 { 0, 0, 0.9 };
    engine::Camera const camera = engine::default_camera_looking_at(view);
    auto const gap = [](glm::dvec3 from, const net::CharacterInteractableInfo& point) {
        return glm::length(glm::dvec3 { point.position.x, point.position.y, point.position.z } - from);
    };
    auto const well_inside = [](const ActorLabel& label) {
        return label.screen.x >= 160 && label.screen.x <= 1440 && label.screen.y >= 90 && label.screen.y <= 810;
    };
    const net::CharacterInteractableInfo* in_sight = nullptr;
    for (const net::CharacterInteractableInfo& point : points) {
        auto const label = place_actor_label(set_foot, camera, 1600, 900, std::nullopt, point.id.value,
            { point.position.x, point.position.y, point.position.z }, static_cast<uint8_t>(point.service));
        if (label && well_inside(*label) && (!in_sight || gap(set_foot, point) < gap(set_foot, *in_sight)))
            in_sight = &point;
    }
    ASSERT_TRUE(in_sight) << "where the pilot sets foot, at (" << set_foot.x << ", " << set_foot.y
                          << "), no boarding point is labelled on the screen; the nearest stands "
                          << gap(set_foot, *std::ranges::min_element(points, {}, [&](auto const& p) { return gap(set_foot, p); }))
                          << " m away";

    glm::dvec3 const at = walk_toward(prepared.visit, { in_sight->position.x, in_sight->position.y }, 0.5, 900);
    const net::CharacterInteractableInfo* const marked
        = net::find_interactable_in_reach(points, { at.x, at.y, at.z });
    ASSERT_TRUE(marked) << "walking straight at " << in_sight->actor << " the pilot stopped at (" << at.x << ", " << at.y
                        << "), " << gap(at, *in_sight) << " m from it";
    EXPECT_EQ(marked->id, in_sight->id) << marked->actor << " turns \"IN RANGE\" at the end of the walk to "
                                        << in_sight->actor;
}

INSTANTIATE_TEST_SUITE_P(Sites, UniverseLandingEverySite, testing::ValuesIn(every_landing_site()),
    [](const testing::TestParamInfo<SiteToLand>& info) {
        std::string name;
        for (char c : info.param.display)
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
        return name;
    });

// Where the cliffs round every site stand, this far from its middle along x or y.
constexpr double site_edge = 62;

TEST(UniverseLandingSites, EveryZoneSiteIsInTheTable)
{
    EXPECT_EQ(every_landing_site().size(), 5u);
}

// Whichever side of the ship a pilot comes up against, a boarding point
// stands a step off that side, clear of the box, and the universe boards
// from each of them.
class UniverseLandingBoardingPoint : public UniverseLanding, public testing::WithParamInterface<size_t> {};

TEST_P(UniverseLandingBoardingPoint, StandsOffItsOwnSideOfTheShipAndBoards)
{
    csr::PrepareWorld const prepared = land_and_enter();
    auto const& points = prepared.info.interactables;
    // The staged point, one off the middle of each other side, and one for
    // the stretch of the staged side that the staged point, off its middle,
    // leaves out of reach.
    ASSERT_EQ(points.size(), 5u);
    ASSERT_EQ(prepared.info.parked_ships.size(), 1u);
    std::set<int> sides;
    for (const net::CharacterInteractableInfo& point : points) {
        auto const [side, beyond] = off_the_box(prepared.info.parked_ships[0], point.position);
        sides.insert(side);
        EXPECT_GT(beyond, 0.5) << point.actor << " is under the ship";
        EXPECT_LT(beyond, 2.0) << point.actor << " is " << beyond << " m off the ship";
    }
    EXPECT_EQ(sides.size(), 4u) << "the boarding points stand off " << sides.size() << " of the ship's four sides";

    net::InteractableId const chosen = points.at(GetParam()).id;
    send(cr::Character { ccr::Interact { prepared.visit, chosen } });
    ASSERT_TRUE(run_until([&] { return last_character<csr::InteractionResult>() != nullptr; }));
    EXPECT_EQ(last_character<csr::InteractionResult>()->target, chosen);
    EXPECT_TRUE(std::holds_alternative<net::character_interaction_result::TransitionPending>(
        last_character<csr::InteractionResult>()->result));
}

INSTANTIATE_TEST_SUITE_P(Sides, UniverseLandingBoardingPoint, testing::Values(0u, 1u, 2u, 3u, 4u));

// At every site, with each hull a pilot may land in parked, a pilot who walks at the ship from
// any side until the hull stops it, whether at its middle, its nose, its
// tail or a wing tip, ends in reach of a boarding point. Walked with the
// universe's own controller in the site's cooked world, from a ring of
// starts a few metres off the ship's box.
TEST(UniverseLandingApproach, APilotWalkingAtTheShipFromAnySideEndsInReachOfABoardingPoint)
{
    auto const game = sim::load_game_data(test::source_data_dir());
    ASSERT_TRUE(game) << game.error().one_line();
    auto const zones = sim::load_zone_folder(test::source_data_dir() / "zones", station_exterior::zone_station_exterior_ids());
    ASSERT_TRUE(zones) << zones.error().one_line();
    net::WorldVisit const visit { net::character_world_key::Surface { net::PlanetId { 1 }, net::SurfaceRegionId { 1 } }, 1 };
    std::vector<std::string> stuck;
    int walks = 0;
    for (const sim::ZoneDef& zone : *zones)
        for (const sim::SceneryDef& entry : zone.scenery)
            for (const test::UniverseLandingSite& site : test::landing_sites_of(entry))
                for (auto const& hull : { sim::find_hull_def(*game, "skiff"), sim::find_hull_def(*game, "prospector"),
                         sim::find_hull_def(*game, "hauler"), sim::find_hull_def(*game, "corvette"),
                         sim::find_hull_def(*game, "lancer_frigate") }) {
                    ASSERT_TRUE(hull);
                    test::ParkedShipLook const look { net::ShipId { 1 }, hull->id, "", "Ship", hull->stats.collision_radius };
                    auto const world = test::cooked_surface(assetfmt::default_asset_root(), site, look);
                    ASSERT_TRUE(world) << world.error().one_line();
                    auto const& points = world->info.interactables;
                    net::ParkedShipInfo const& ship = world->info.parked_ships.at(0);
                    double const yaw = ship.transform.yaw;
                    glm::dvec2 const forward { std::cos(yaw), std::sin(yaw) }, port { -std::sin(yaw), std::cos(yaw) };
                    glm::dvec2 const centre { ship.collider_center.x, ship.collider_center.y };
                    double const half_x = ship.collider_half_extents[0], half_y = ship.collider_half_extents[1];
                    // The ship's middle, nose, tail and wing tips, a little inside the box.
                    glm::dvec2 const aims[] { centre, centre + forward * (half_x * 0.9), centre - forward * (half_x * 0.9),
                        centre + port * (half_y * 0.9), centre - port * (half_y * 0.9) };
                    for (int around = 0; around < 8; ++around) {
                        double const angle = around * std::numbers::pi / 4;
                        glm::dvec2 const out = forward * std::cos(angle) + port * std::sin(angle);
                        // Three metres off the box along this direction.
                        double const to_box = std::min(std::abs(std::cos(angle)) > 1e-9 ? half_x / std::abs(std::cos(angle)) : 1e9,
                            std::abs(std::sin(angle)) > 1e-9 ? half_y / std::abs(std::sin(angle)) : 1e9);
                        glm::dvec2 const start = centre + out * (to_box + 3.0);
                        // Past the cliffs round the site (a long hull parked near them) no pilot stands.
                        if (std::max(std::abs(start.x), std::abs(start.y)) > site_edge)
                            continue;
                        for (glm::dvec2 const aim : aims) {
                            test::OnFootCharacter walker = test::start_on_foot(*world, visit, net::NetId { 1 }, 0);
                            ASSERT_TRUE(test::accept_world_ready(walker, *world, { visit, world->info.content_hash }, 0));
                            // Dropped from above, onto whatever ground lies there.
                            double const ground = site.spec.parked_ship.pos[2];
                            walker.state.position = { start.x, start.y, ground + 2.0 };
                            uint64_t tick = 0;
                            for (; tick < 45; ++tick) {
                                test::queue_character_input(walker, { visit, tick + 1, net::CharacterAction {} });
                                test::step_on_foot(walker, tick + 1);
                            }
                            // A start off the site's level ground (in a cliff, on a rock) is no start.
                            if (std::abs(walker.state.position.z - ground) > 1.0)
                                continue;
                            ++walks;
                            glm::dvec3 feet { walker.state.position.x, walker.state.position.y, walker.state.position.z };
                            for (int step = 0, resting = 0; step < 600 && resting < 10; ++step) {
                                net::CharacterAction action;
                                action.move_dir = { 0, 1 };
                                action.look_yaw = float(std::atan2(aim.y - feet.y, aim.x - feet.x));
                                action.face_look = true;
                                test::queue_character_input(walker, { visit, ++tick, action });
                                test::step_on_foot(walker, tick);
                                glm::dvec3 const now { walker.state.position.x, walker.state.position.y, walker.state.position.z };
                                resting = step > 10 && glm::length(glm::dvec2 { now.x - feet.x, now.y - feet.y }) < 0.005 ? resting + 1 : 0;
                                feet = now;
                            }
                            if (!net::find_interactable_in_reach(points, { feet.x, feet.y, feet.z }))
                                stuck.push_back(fmt::format("{} with a {}: from {:.0f} degrees round the ship, walking at ({:.1f}, {:.1f}), held at ({:.1f}, {:.1f}, {:.1f})",
                                    site.info.display, hull->id, angle * 180 / std::numbers::pi, aim.x, aim.y, feet.x, feet.y, feet.z));
                        }
                    }
                }
    EXPECT_GT(walks, 100) << "most starts lie on the sites' level ground";
    EXPECT_TRUE(stuck.empty()) << stuck.size() << " of " << walks << " walks end out of reach of every boarding point:\n"
                               << fmt::format("{}", fmt::join(stuck, "\n"));
}

// Walking on toward a point far past one of the site's edges, the pilot ends
// held on the site, near that edge, on the ground. (East of the spawn the
// parked ship stands in the way.)
class UniverseLandingEdge : public UniverseLanding, public testing::WithParamInterface<glm::dvec2> {};

TEST_P(UniverseLandingEdge, WalkingTowardTheEdgeStaysOnTheSite)
{
    csr::PrepareWorld const prepared = land_and_enter();
    glm::dvec3 const start = feet();
    glm::dvec2 const away = GetParam();
    glm::dvec3 const held = walk_toward(prepared.visit, away * 1000.0, 0, 900);
    double const edge = site_edge;
    EXPECT_LE(std::max(std::abs(held.x), std::abs(held.y)), edge) << "walked off the site to (" << held.x << ", " << held.y << ")";
    EXPECT_GT(std::max(std::abs(held.x), std::abs(held.y)), edge - 4)
        << "held at (" << held.x << ", " << held.y << "), short of the edge";
    EXPECT_GT(held.z, start.z - 1) << "fell to " << held.z;
}

INSTANTIATE_TEST_SUITE_P(Edges, UniverseLandingEdge,
    testing::Values(glm::dvec2 { 0, -1 }, glm::dvec2 { 0, 1 }, glm::dvec2 { -1, 0 }),
    [](const testing::TestParamInfo<glm::dvec2>& info) {
        return std::string(info.param.x < 0 ? "West" : info.param.y > 0 ? "North" : "South");
    });

TEST_F(UniverseLanding, BoardingTheParkedShipTakesOffToTheTakeoffPointOnceTheSpaceIsReady)
{
    csr::PrepareWorld const prepared = land_and_enter();
    ASSERT_TRUE(prepared.info.staged_ship);
    send(cr::Character { ccr::Interact { prepared.visit, prepared.info.staged_ship->boarding } });
    ASSERT_TRUE(wait_for<sr::PrepareSpace>());
    auto const* result = last_character<csr::InteractionResult>();
    ASSERT_TRUE(result);
    EXPECT_TRUE(std::holds_alternative<net::character_interaction_result::TransitionPending>(result->result));

    net::PrepareSpace const order = last_of<sr::PrepareSpace>()->value;
    EXPECT_EQ(order.transition.zone, welcome.zone.id);
    EXPECT_EQ(order.environment, welcome.zone.skybox);
    EXPECT_EQ(order.hull_prefab, "ships/skiff");
    ASSERT_FALSE(order.assets.empty());
    EXPECT_EQ(net::fold_content_hashes(order.assets), order.content_hash);
    auto const manifest = assetfmt::load_manifest(assetfmt::default_asset_root() / "manifest.ron");
    ASSERT_TRUE(manifest);
    for (const net::SpaceAssetRequirement& asset : order.assets) {
        auto const kind = static_cast<assetfmt::AssetKind>(net::asset_kind_number(asset.kind));
        EXPECT_EQ(station_exterior::resolve_content_hash(*manifest, kind, asset.id), asset.content_hash) << asset.id;
    }
    // Everything the space needs drawn is listed: the hull, the sky's three
    // cubemaps and the shared look-up table, each one the cooked set holds.
    std::set<std::pair<net::SpaceAssetKind, std::string>> listed;
    for (const net::SpaceAssetRequirement& asset : order.assets)
        listed.emplace(asset.kind, asset.id);
    std::string const sky = welcome.zone.skybox;
    std::set<std::pair<net::SpaceAssetKind, std::string>> const wanted { { net::SpaceAssetKind::Prefab, "ships/skiff" },
        { net::SpaceAssetKind::Cubemap, sky }, { net::SpaceAssetKind::Cubemap, sky + "/irradiance" },
        { net::SpaceAssetKind::Cubemap, sky + "/specular" }, { net::SpaceAssetKind::Lut, "brdf_lut" } };
    EXPECT_EQ(listed, wanted) << "the takeoff lists " << listed.size() << " of the " << wanted.size() << " assets";
    // Until the client is ready the ship stays out of space.
    EXPECT_FALSE(server->pilot(lander_name)->position) << "the ship waits for the client";
    EXPECT_FALSE(last_of<sr::Respawn>()) << "the ship waits for the client";

    send(cr::SpaceReady { order.transition, order.content_hash });
    ASSERT_TRUE(wait_for<sr::Respawn>());
    auto const pilot = server->pilot(lander_name);
    ASSERT_TRUE(pilot->position);
    EXPECT_FALSE(pilot->on_foot);
    EXPECT_FALSE(pilot->surface_region);
    // (1500, 5500) from Vesta Prime's centre, turned by its heading of 20 degrees.
    double const h = 20 * std::numbers::pi / 180;
    EXPECT_NEAR(pilot->position->x, -14000 + 1500 * std::cos(h) - 5500 * std::sin(h), 1e-6);
    EXPECT_NEAR(pilot->position->y, -9000 + 1500 * std::sin(h) + 5500 * std::cos(h), 1e-6);
}

TEST_F(UniverseLanding, ATakeoffTheClientCannotPrepareLeavesThePilotOnTheSurface)
{
    csr::PrepareWorld const prepared = land_and_enter();
    send(cr::Character { ccr::Interact { prepared.visit, prepared.info.staged_ship->boarding } });
    ASSERT_TRUE(wait_for<sr::PrepareSpace>());
    net::PrepareSpace const order = last_of<sr::PrepareSpace>()->value;
    send(cr::SpaceFailed { order.transition, "destination asset-set hash mismatch" });
    ASSERT_TRUE(run_until([&] {
        auto const* result = last_character<csr::InteractionResult>();
        return result && std::holds_alternative<net::character_interaction_result::Refused>(result->result);
    }));
    EXPECT_EQ(std::get<net::character_interaction_result::Refused>(last_character<csr::InteractionResult>()->result).reason,
        "takeoff failed: destination asset-set hash mismatch");
    EXPECT_FALSE(last_of<sr::Respawn>());
    EXPECT_EQ(server->pilot(lander_name)->surface_region, harbour_flats.value);
}

} // namespace
} // namespace tervanix::client
