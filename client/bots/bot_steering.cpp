/*
 * Turns what a bot knows of the world into its next flight input, warp choice or gate step. The
 * collect functions copy ships, deposits, mining fields and docking circles out of the GameState.
 * The choosing functions then work on such lists, or on a zone's points and gates, together with
 * the pilot's position and heading. Chasing and mining fall back on wander_steering when they find
 * no goal. Nothing is kept between calls, so equal arguments give equal results.
 */
#include "client/bots/bot_steering.h"

#include "client/game_state/game_state.h"
#include "sim/flight_model.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

namespace tervanix::client {

namespace {

// The parameters of 64-bit FNV-1a. Changing either one changes every hash, and with it the courses
// and phases that wander_steering derives from a pilot's id.
constexpr uint64_t fnv_offset_basis = 0xcbf29ce484222325;
constexpr uint64_t fnv_prime = 0x100000001b3;

// Distances in metres. The chase bands overlap: at 500 m a bot flies at full throttle, boosts and
// fires; at 300 m it no longer boosts; at 100 m it also drops to 0.3 throttle.
constexpr double chase_range = 3000;
constexpr double fire_range = 800;
constexpr double close_range = 150;
constexpr double chase_boost_range = 400;
constexpr double approach_boost_gap = 800;
constexpr double warp_gap = 3000;
constexpr double wander_aim_distance = 300;
// At 30 inputs a second, one window lasts three seconds.
constexpr uint64_t boost_window_inputs = 90;
// The first index that no longer fits the uint16_t a warp choice carries; the largest usable one
// is 65535.
constexpr size_t point_index_limit = 65536;

double distance(glm::dvec2 a, glm::dvec2 b)
{
    double const dx = b.x - a.x;
    double const dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

// In radians, from -pi to pi. Two equal positions give 0 rather than an error.
double bearing_to(glm::dvec2 from, glm::dvec2 to)
{
    return std::atan2(to.y - from.y, to.x - from.x);
}

// Distances may be NaN for broken positions; the total order keeps the choice
// well defined (NaN sorts after every number).
bool nearer(double candidate, double best)
{
    return std::strong_order(candidate, best) < 0;
}

// The index of the element nearest to `position` under `center_of`, or none
// for an empty list.
template<typename T, typename CenterOf>
std::optional<size_t> nearest_index(std::span<const T> items, glm::dvec2 position, CenterOf center_of)
{
    // An optional, not a sentinel distance, marks the start, so the first item is taken whatever
    // its distance. On a tie the earlier item stays.
    std::optional<size_t> best;
    double best_distance = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        double const d = distance(position, center_of(items[i]));
        if (!best || nearer(d, best_distance)) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

glm::dvec2 circle_center(const net::Circle& circle)
{
    return { circle.x, circle.y };
}

// Full throttle and boost toward a point, with no target.
net::FlightInput head_for(const SteeringPilot& pilot, glm::dvec2 point)
{
    // Reads just the position and heading, which choose_gate_step relies on: it passes a pilot
    // with no other field set.
    net::FlightInput input;
    input.aim_x = point.x;
    input.aim_y = point.y;
    input.throttle = 1.0f;
    input.turn = turn_toward(bearing_to(pilot.position, point), pilot.heading);
    input.boost = true;
    return input;
}

// The bot's tick count starts again after a respawn or jump, so the straight cruise is flown again
// each time. With cruise_ticks at 0 there is none.
bool cruising(const SteeringPilot& pilot)
{
    return pilot.bot_tick < pilot.cruise_ticks;
}

} // namespace

uint64_t fnv1a_hash_bytes(std::span<const uint8_t> bytes)
{
    uint64_t hash = fnv_offset_basis;
    for (uint8_t byte : bytes) {
        // FNV-1a mixes the byte in before multiplying; the other order would be plain FNV-1. The
        // product wraps modulo 2^64, and empty input returns the offset basis.
        hash ^= byte;
        hash *= fnv_prime;
    }
    return hash;
}

uint64_t fnv1a_hash_bytes(std::string_view text)
{
    // Viewing the text as unsigned bytes keeps characters above 127 from being sign-extended where
    // char is signed.
    return fnv1a_hash_bytes(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

float turn_toward(double bearing, double heading)
{
    // fmod keeps the sign of its first argument, so the difference is first lifted into 0 to two
    // pi, then folded to the shorter way round. Bearing -3 and heading 3 differ by -6, which
    // becomes about 0.28 and a turn of 0.57. From half a radian off, the turn is at full strength.
    double wrap = std::fmod(bearing - heading, sim::two_pi);
    if (wrap < 0)
        wrap += sim::two_pi;
    if (wrap > sim::pi)
        wrap -= sim::two_pi;
    // NaN passes the clamp unchanged; as a float it stays NaN, which the
    // flight model reads as no turn.
    return static_cast<float>(std::clamp(2 * wrap, -1.0, 1.0));
}

net::FlightInput wander_steering(const SteeringPilot& pilot)
{
    // Bots with different ids weave out of step with each other.
    double const phase = static_cast<double>(pilot.id % 1000) * 0.37;
    double const t = static_cast<double>(pilot.bot_tick);

    net::FlightInput input;
    // The aim point swings up to 0.6 rad to either side of the nose. It is set before the cruise
    // branch, so a cruising bot has one too.
    double const theta = pilot.heading + 0.6 * std::sin(0.03 * t + phase);
    input.aim_x = pilot.position.x + wander_aim_distance * std::cos(theta);
    input.aim_y = pilot.position.y + wander_aim_distance * std::sin(theta);

    if (cruising(pilot)) {
        // The id picks a fixed course in whole degrees, which spreads the bots out from a shared
        // start: id 450 flies at 90 degrees.
        double const bearing = static_cast<double>(pilot.id % 360) * sim::two_pi / 360.0;
        input.turn = turn_toward(bearing, pilot.heading);
        input.throttle = 1.0f;
        input.boost = false;
        return input;
    }
    // Throttle swings between 0.2 and 1.0 and so never stops the ship.
    input.throttle = static_cast<float>(0.6 + 0.4 * std::sin(0.05 * t + phase));
    input.turn = static_cast<float>(0.8 * std::sin(0.02 * t + phase));
    // Unsigned wrapping keeps the sum's remainder by 4 exact.
    input.boost = (pilot.id + pilot.bot_tick / boost_window_inputs) % 4 == 0;
    return input;
}

net::FlightInput choose_bot_heading(const SteeringPilot& pilot, std::span<const TargetShip> targets)
{
    if (cruising(pilot))
        return wander_steering(pilot);

    const TargetShip* nearest = nullptr;
    double nearest_distance = 0;
    for (TargetShip const& target : targets) {
        double const d = distance(pilot.position, target.position);
        // Written as a negation so that a NaN distance is rejected along with one out of range;
        // nearest_distance is therefore a real number below.
        if (!(d <= chase_range))
            continue;
        if (!nearest || nearer(d, nearest_distance)) {
            nearest = &target;
            nearest_distance = d;
        }
    }
    if (!nearest)
        return wander_steering(pilot);

    net::FlightInput input;
    input.target = nearest->net_id;
    input.aim_x = nearest->position.x;
    input.aim_y = nearest->position.y;
    input.throttle = nearest_distance > close_range ? 1.0f : 0.3f;
    input.turn = turn_toward(bearing_to(pilot.position, nearest->position), pilot.heading);
    input.boost = nearest_distance > chase_boost_range;
    input.fire = nearest_distance <= fire_range;
    input.mine = false;
    return input;
}

net::FlightInput choose_nearest_waypoint(const SteeringPilot& pilot, const WorldCircles& circles, bool hold_full,
    double mining_range)
{
    if (cruising(pilot))
        return wander_steering(pilot);

    if (hold_full) {
        // Zone stations precede player stations in this list, so at equal distance the zone's
        // station wins.
        auto const station = nearest_index(std::span(circles.docking), pilot.position, circle_center);
        if (!station)
            return wander_steering(pilot);
        return head_for(pilot, circle_center(circles.docking[*station]));
    }

    auto const deposit_center = [](const DepositCircle& deposit) { return deposit.center; };
    if (auto const index = nearest_index(std::span(circles.deposits), pilot.position, deposit_center)) {
        DepositCircle const& deposit = circles.deposits[*index];
        // The nearest deposit is picked by its centre, but mining and boost go by the gap to its
        // edge.
        double const gap = distance(pilot.position, deposit.center) - deposit.radius;
        net::FlightInput input;
        input.target = deposit.net_id;
        input.aim_x = deposit.center.x;
        input.aim_y = deposit.center.y;
        // The 0.8 leaves a margin inside the mining range. With a range of 500 m, mining starts at
        // a gap of 400 m; throttle and turn then keep their default values.
        if (mining_range * 0.8 >= gap) {
            input.mine = true;
            return input;
        }
        input.throttle = 1.0f;
        input.turn = turn_toward(bearing_to(pilot.position, deposit.center), pilot.heading);
        input.boost = gap > approach_boost_gap;
        return input;
    }

    if (auto const field = nearest_index(std::span(circles.mining_fields), pilot.position, circle_center))
        return head_for(pilot, circle_center(circles.mining_fields[*field]));

    return wander_steering(pilot);
}

std::vector<TargetShip> collect_target_ships(const GameState& game)
{
    std::vector<TargetShip> ships;
    for (auto const& [id, record] : game.entities) {
        if (game.own_net_id && id == *game.own_net_id)
            continue;
        // Ships without a received state have no position to chase yet.
        if (!std::holds_alternative<net::entity_static::Ship>(record.static_data) || !record.latest)
            continue;
        ships.push_back(TargetShip { { record.latest->position.x, record.latest->position.y }, id });
    }
    return ships;
}

namespace {

// The zone's stations as docking circles, in the zone's order, then the
// player stations the game state knows of.
void collect_docking_circles(const GameState& game, std::vector<net::Circle>& out)
{
    // Without a zone the list stays empty, even when player stations are known.
    if (!game.zone)
        return;
    for (net::StationInfo const& station : game.zone->stations)
        out.push_back(net::Circle { station.pos.x, station.pos.y, station.dock_radius });
    for (auto const& [id, station] : game.player_stations)
        out.push_back(net::Circle { station.pos.x, station.pos.y, station.dock_radius });
}

} // namespace

WorldCircles collect_world_circles(const GameState& game)
{
    WorldCircles circles;
    for (auto const& [id, record] : game.entities) {
        auto const* scenery = std::get_if<net::entity_static::Scenery>(&record.static_data);
        if (!scenery || !scenery->deposit)
            continue;
        // Deposits come from the entity table, so only those the client currently holds are found;
        // mining fields come from the zone and give a miner somewhere to look meanwhile.
        glm::dvec2 const center { scenery->transform.pos.x, scenery->transform.pos.y };
        circles.deposits.push_back(DepositCircle { center, id, scenery->radius });
    }
    if (game.zone)
        circles.mining_fields = game.zone->mining_fields;
    collect_docking_circles(game, circles.docking);
    return circles;
}

bool point_in_any_circle(const GameState& game, double x, double y)
{
    std::vector<net::Circle> docking;
    collect_docking_circles(game, docking);
    glm::dvec2 const point { x, y };
    // Only docking circles count here, not deposits or fields. The edge itself is inside, and a
    // NaN coordinate is inside none.
    return std::ranges::any_of(docking, [&](const net::Circle& circle) { return circle.radius >= distance(point, circle_center(circle)); });
}

WarpChoice find_nearest_entity_of_kind(const net::ZoneInfo& zone, double x, double y, bool hold_full, bool deposits_known)
{
    // A miner with room in its hold and a deposit already known has no need to warp.
    if (!hold_full && deposits_known)
        return {};
    net::PoiKind const wanted = hold_full ? net::PoiKind::Station : net::PoiKind::Field;
    glm::dvec2 const position { x, y };

    std::optional<size_t> best;
    double best_gap = 0;
    size_t const count = std::min(zone.pois.size(), point_index_limit);
    for (size_t i = 0; i < count; ++i) {
        net::PoiInfo const& point = zone.pois[i];
        if (point.kind != wanted)
            continue;
        // Measured to the edge of the arrival circle: a point 3400 m away with a radius of 500 m
        // has a gap of 2900 m and is not far.
        double const gap = distance(position, { point.pos.x, point.pos.y }) - point.arrive_radius;
        if (!best || nearer(gap, best_gap)) {
            best = i;
            best_gap = gap;
        }
    }
    if (!best)
        return {};
    // The index refers to the zone's full list of points, not to those of the wanted kind.
    return WarpChoice { .far = best_gap > warp_gap, .point_index = static_cast<uint16_t>(*best) };
}

GateStep choose_gate_step(const net::ZoneInfo& zone, std::optional<std::string_view> arrived_from, glm::dvec2 position,
    double heading)
{
    if (zone.gates.empty())
        return gate_step::Steer {};

    // The lowest id first; the gates themselves are not copied.
    std::vector<const net::GateInfo*> gates;
    // The pointers refer into zone.gates and are used only within this call.
    gates.reserve(zone.gates.size());
    for (net::GateInfo const& gate : zone.gates)
        gates.push_back(&gate);
    std::stable_sort(gates.begin(), gates.end(), [](const net::GateInfo* a, const net::GateInfo* b) { return a->id < b->id; });

    const net::GateInfo* chosen = gates.front();
    if (arrived_from) {
        // Takes the lowest gate that does not lead straight back. If all of them do, the front
        // gate stays chosen, so a dead end is left the way it was entered.
        auto const onward = std::find_if(gates.begin(), gates.end(),
            [&](const net::GateInfo* gate) { return gate->to_zone != *arrived_from; });
        if (onward != gates.end())
            chosen = *onward;
    }

    glm::dvec2 const gate_pos { chosen->pos.x, chosen->pos.y };
    double const d = distance(position, gate_pos);
    // Tested first, so a bot already in range jumps rather than warps or steers.
    if (chosen->jump_radius >= d)
        return gate_step::Jump {};

    auto const point = std::find_if(zone.pois.begin(), zone.pois.end(), [&](const net::PoiInfo& poi) {
        // A gate and its point are matched by exactly equal coordinates, without tolerance; if
        // none match, the bot flies there.
        return poi.kind == net::PoiKind::Gate && poi.pos.x == chosen->pos.x && poi.pos.y == chosen->pos.y;
    });
    if (point != zone.pois.end()) {
        auto const index = static_cast<size_t>(point - zone.pois.begin());
        // With a jump radius of 200 m, 3200 m leaves 3060 and warps, while 3100 m leaves 2960 and
        // is flown.
        if (index < point_index_limit && d - 0.7 * chosen->jump_radius > warp_gap)
            return gate_step::Warp { static_cast<uint16_t>(index) };
    }

    SteeringPilot const pilot { .position = position, .heading = heading };
    return gate_step::Steer { head_for(pilot, gate_pos) };
}

} // namespace tervanix::client
