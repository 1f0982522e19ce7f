/*
 * Turns the play state into the plain view structs that the HUD draws: the target card, the
 * notices, the drone line and the flight HUD's whole view. The functions read a const play state
 * and return new values, except track_travel_notice, which writes play.hud.notice_seen and has to
 * run before error_notice reads it in the same frame. build_flight_hud_view joins the notices, the
 * drone line, the hold and the gauges. The target card is built separately, and the view is only
 * told whether it exists. Where the zone, the game data or the own ship is missing, the result is
 * an empty optional or a fallback value.
 */
#include "client/hud/hud_models.h"

#include "client/bots/bot_steering.h"
#include "client/hud/hud_text.h"
#include "client/hud/world_markers.h"
#include "client/play/play_events.h"
#include "client/play/view_helpers.h"
#include "client/play/world_transition.h"
#include "sim/game_data.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace tervanix::client::hud {
namespace {

bool finite(glm::dvec2 p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The pointer leads into play.game.entities and is only good until that entry is removed.
const EntityRecord* entity(const play::PlayState& play, net::NetId id)
{
    auto const found = play.game.entities.find(id);
    return found == play.game.entities.end() ? nullptr : &found->second;
}

// The own ship's state as the server gave it: the entity record's latest state first, then
// own_ship_server. Without an own net id the result is null, even if own_ship_server is set. The
// pointer refers into the play state.
const net::EntityState* own_status(const play::PlayState& play)
{
    if (!play.game.own_net_id)
        return nullptr;
    const EntityRecord* own = entity(play, *play.game.own_net_id);
    if (own && own->latest)
        return &*own->latest;
    return play.game.own_ship_server ? &play.game.own_ship_server->state : nullptr;
}

// Falls back to the hull's key itself when the game data is absent or does not list it.
std::string hull_display(const play::PlayState& play, const std::string& hull)
{
    if (play.game_data)
        if (auto const def = sim::find_hull_def(*play.game_data, hull))
            return def->display_name;
    return hull;
}

// The owner ship's name and NPC identity, when it has a ship track.
struct OwnerShip {
    std::string name;
    // Set only for an NPC owner; drone_card takes the status and the faction class from it.
    std::optional<net::NpcIdentity> npc;
};
std::optional<OwnerShip> owner_ship(const play::PlayState& play, net::NetId id)
{
    const EntityRecord* record = entity(play, id);
    auto const* ship = record ? std::get_if<net::entity_static::Ship>(&record->static_data) : nullptr;
    if (!ship)
        return std::nullopt;
    if (auto const* npc = std::get_if<net::actor_identity::Npc>(&ship->actor))
        return OwnerShip { play::npc_label(npc->value).name, npc->value };
    return OwnerShip { std::get<net::actor_identity::Player>(ship->actor).name, std::nullopt };
}

// Builds the card from two sources: the position comes from drawn_ships, while shield and hull
// come from the entity record. A ship without a finite drawn position gets no card.
std::optional<TargetPanelView> ship_card(const play::PlayState& play, net::NetId id,
    const net::entity_static::Ship& ship, const EntityRecord& record, std::optional<glm::dvec2> own_position)
{
    auto const drawn = play.drawn_ships.find(id);
    if (drawn == play.drawn_ships.end() || !finite(drawn->second))
        return std::nullopt;
    TargetPanelView view;
    view.has_shield = view.has_hull = true;
    // Until a first state has arrived the gauges show full.
    view.shield = record.latest ? record.latest->shield : 1.0f;
    view.hull = record.latest ? record.latest->hp : 1.0f;
    view.type_line = hull_display(play, ship.hull);
    view.distance = play::format_range(own_position, drawn->second.x, drawn->second.y);
    // An NPC fills in a subtitle, a standing and its faction's class. A player's card leaves
    // detail and status at their defaults and is neutral.
    if (auto const* npc = std::get_if<net::actor_identity::Npc>(&ship.actor)) {
        play::NpcLabel const label = play::npc_label(npc->value);
        view.name = label.name;
        view.detail = label.subtitle;
        view.status = std::string(label.standing);
        view.target_class = faction_class(npc->value.faction);
    } else {
        view.name = std::get<net::actor_identity::Player>(ship.actor).name;
        view.target_class = TargetClass::Neutral;
    }
    return view;
}

std::optional<TargetPanelView> drone_card(const play::PlayState& play, net::NetId id,
    const net::entity_static::Drone& spawn, std::optional<glm::dvec2> own_position)
{
    auto const drawn = play.drawn_drones.find(id);
    if (drawn == play.drawn_drones.end() || !finite(drawn->second.position))
        return std::nullopt;
    const play::DrawnDrone& drone = drawn->second;
    // The owner may have no ship among the entities; the card then names the drone by its owner's
    // id, as in "drone · ship 42".
    auto const owner = owner_ship(play, drone.owner);
    std::string name = spawn.drone;
    if (play.game_data)
        if (auto const def = sim::find_drone_def(*play.game_data, spawn.drone))
            name = def->display_name;
    TargetPanelView view;
    view.name = owner ? fmt::format("{}'s drone", owner->name) : fmt::format("drone · ship {}", drone.owner.value);
    view.type_line = "COMBAT DRONE";
    // Slots count from 0 and bays from 1, so slot 0 reads "BAY 1".
    view.detail = fmt::format("{} · BAY {}", name, drone.slot + 1);
    view.distance = play::format_range(own_position, drone.position.x, drone.position.y);
    // At a shield of 0 the shield gauge is left out and only the hull is shown.
    view.has_shield = drone.shield > 0;
    view.shield = drone.shield;
    view.has_hull = true;
    view.hull = drone.hull;
    bool const owned = play.game.own_net_id && *play.game.own_net_id == drone.owner;
    if (owner && owner->npc)
        view.status = std::string(play::npc_label(*owner->npc).standing);
    // The pilot's own drones are matched first. Then an NPC owner's faction decides, and a drone
    // of another player or of an unknown owner is neutral.
    view.target_class = owned ? TargetClass::OwnedDrone
        : owner && owner->npc ? faction_class(owner->npc->faction)
                              : TargetClass::Neutral;
    return view;
}

struct Destination {
    std::string name;
    glm::dvec2 position;
};

// The zone's points of interest first; a station that is not among them is
// one of the known stations: the zone's own, or a player station (one's own
// included), which the zone's list never holds.
std::optional<Destination> find_destination(const play::PlayState& play, const std::optional<net::PoiTarget>& target)
{
    if (!target)
        return std::nullopt;
    if (play.game.zone)
        for (const net::PoiInfo& poi : play.game.zone->pois)
            if (poi.target == *target)
                return Destination { poi.name, { poi.pos.x, poi.pos.y } };
    auto const* station = std::get_if<net::poi_target::Station>(&*target);
    if (!station)
        return std::nullopt;
    if (play.game.zone)
        for (const net::StationInfo& info : play.game.zone->stations)
            if (info.id == station->value)
                return Destination { info.display, { info.pos.x, info.pos.y } };
    // This lookup needs no zone, so a player station is found even while play.game.zone is unset.
    if (auto const found = play.game.player_stations.find(station->value); found != play.game.player_stations.end())
        return Destination { std::string(found->second.name.view()), { found->second.pos.x, found->second.pos.y } };
    return std::nullopt;
}

// The dots stand for a target that is not set or cannot be resolved.
std::string destination_name(const std::optional<Destination>& destination)
{
    return destination ? destination->name : "...";
}

std::optional<std::string> landing_approach_text(const play::PlayState& play, glm::dvec2 at)
{
    if (!play.game.zone)
        return std::nullopt;
    // The site found is matched by planet id and then by region to get the display names. If
    // either match fails there is no text, and state_notice goes on to its next check.
    auto const site = play::find_landing_site_in_range(*play.game.zone, at.x, at.y);
    if (!site)
        return std::nullopt;
    for (const net::PlanetInfo& planet : play.game.zone->planets)
        if (planet.id == site->planet)
            for (const net::LandingSiteInfo& info : planet.landing_sites)
                if (info.region == site->region)
                    return fmt::format("LANDING APPROACH — F to land · {} / {}", planet.display, info.display);
    return std::nullopt;
}

// Also false while the own ship's record or the game data is absent, which is why drone_line looks
// at the drawn drones as well.
bool own_hull_has_drone_bay(const play::PlayState& play)
{
    if (!play.game.own_net_id || !play.game_data)
        return false;
    const EntityRecord* own = entity(play, *play.game.own_net_id);
    auto const* ship = own ? std::get_if<net::entity_static::Ship>(&own->static_data) : nullptr;
    if (!ship)
        return false;
    auto const def = sim::find_hull_def(*play.game_data, ship->hull);
    return def && def->drone_bay.has_value();
}

} // namespace

// Maps the drive byte's mode to the HUD's phase; None and values without a case end up as Idle.
TravelPhase travel_phase(uint8_t drive)
{
    switch (net::drive_mode(drive)) {
    case net::DriveMode::Align:
        return TravelPhase::Aligning;
    case net::DriveMode::Cruise:
        return TravelPhase::Warp;
    case net::DriveMode::Jump:
        return TravelPhase::Jumping;
    case net::DriveMode::None:
        break;
    }
    return TravelPhase::Idle;
}

std::optional<TargetPanelView> build_target_panel_view(const play::PlayState& play,
    std::optional<glm::dvec2> own_position)
{
    if (!play.target_lock)
        return std::nullopt;
    const EntityRecord* record = entity(play, *play.target_lock);
    if (!record)
        return std::nullopt;
    if (auto const* ship = std::get_if<net::entity_static::Ship>(&record->static_data))
        return ship_card(play, *play.target_lock, *ship, *record, own_position);
    if (auto const* drone = std::get_if<net::entity_static::Drone>(&record->static_data))
        return drone_card(play, *play.target_lock, *drone, own_position);
    // Deposits and wrecks take their position from the static data, not from a map of drawn
    // objects, and leave the shield and hull gauges unset.
    if (auto const* scenery = std::get_if<net::entity_static::Scenery>(&record->static_data)) {
        glm::dvec2 const at { scenery->transform.pos.x, scenery->transform.pos.y };
        // Scenery without a deposit gives no card, even when it is locked.
        if (!scenery->deposit || !finite(at))
            return std::nullopt;
        TargetPanelView view;
        view.name = play.game_data ? play::resource_display_name(*play.game_data, scenery->deposit->kind)
                                   : scenery->deposit->kind;
        view.type_line = "RESOURCE DEPOSIT";
        // A fraction of 0.25 reads "25% REMAINING".
        view.detail = fixed_text(scenery->deposit->fraction * 100.0, 0) + "% REMAINING";
        view.distance = play::format_range(own_position, at.x, at.y);
        view.target_class = TargetClass::Resource;
        return view;
    }
    if (auto const* wreck = std::get_if<net::entity_static::Wreck>(&record->static_data)) {
        glm::dvec2 const at { wreck->transform.pos.x, wreck->transform.pos.y };
        if (!finite(at))
            return std::nullopt;
        // Adds up the amounts of every kind on board: 12 of one and 8 of another read "20 CARGO
        // UNITS".
        float units = 0;
        for (auto const& [kind, amount] : wreck->cargo)
            units += amount;
        TargetPanelView view;
        view.name = "Cargo Wreck";
        view.type_line = "RECOVERABLE WRECK";
        view.detail = fixed_text(units, 0) + " CARGO UNITS";
        view.distance = play::format_range(own_position, at.x, at.y);
        view.target_class = TargetClass::Wreck;
        return view;
    }
    return std::nullopt;
}

// The result points into zone.gates and must not outlive the zone.
const net::GateInfo* nearest_gate_in_range(const net::ZoneInfo& zone, double x, double y)
{
    const net::GateInfo* best = nullptr;
    double best_distance = 0;
    for (const net::GateInfo& gate : zone.gates) {
        double const d = std::hypot(gate.pos.x - x, gate.pos.y - y);
        // A gate exactly at its jump radius still counts. Being negated, the test also drops a NaN
        // distance.
        if (!(d <= gate.jump_radius))
            continue;
        // With gates at 800 and 500, both in range, the second replaces the first. At equal
        // distances the earlier one in the list stays.
        if (!best || d < best_distance) {
            best = &gate;
            best_distance = d;
        }
    }
    return best;
}

bool point_in_safe_circle(const play::PlayState& play, double x, double y)
{
    if (!play.game.zone)
        return false;
    // The circle's edge belongs to it, and a NaN position is in no circle.
    return std::ranges::any_of(play.game.zone->safe_circles,
        [&](const net::Circle& c) { return std::hypot(c.x - x, c.y - y) <= c.radius; });
}

// Picks a single notice by rank. A running travel phase comes before everything that depends on
// place; after it come a gate in range, a landing site and last a safe circle.
std::optional<HudNotice> state_notice(const play::PlayState& play, const HudFrameFacts& facts)
{
    const net::EntityState* own = own_status(play);
    TravelPhase const phase = own ? travel_phase(own->drive) : TravelPhase::Idle;
    // A position that is not finite is treated as no position, so the distance and range checks
    // below never see it.
    std::optional<glm::dvec2> const at = facts.own_position && finite(*facts.own_position) ? facts.own_position
                                                                                            : std::nullopt;
    switch (phase) {
    case TravelPhase::Aligning:
        return HudNotice { "ALIGNING → " + destination_name(find_destination(play, facts.travel_target)), "X cancel",
            NoticeTone::Info };
    case TravelPhase::Warp: {
        auto const destination = find_destination(play, facts.travel_target);
        // Shows 0.0 km when either the own position or the destination is unknown; 12500 m reads
        // "12.5 km".
        double const km = at && destination ? glm::distance(*at, destination->position) / 1000 : 0.0;
        return HudNotice { "WARP → " + destination_name(destination), fixed_text(km, 1) + " km", NoticeTone::Info };
    }
    case TravelPhase::Jumping: {
        // The gate's name is derived from where the ship is: the nearest gate in range, or "?"
        // when there is none.
        const net::GateInfo* gate = at && play.game.zone ? nearest_gate_in_range(*play.game.zone, at->x, at->y) : nullptr;
        double const elapsed = play.jump_start ? std::chrono::duration<double>(facts.now - *play.jump_start).count() : 0.0;
        // Counts down from 2 s: half a second after jump_start it reads "1.5 s", and later it
        // stays at 0. Without a start instant it stays at 2.0.
        return HudNotice { "JUMPING → " + (gate ? gate->display : std::string("?")),
            fixed_text(std::max(0.0, 2.0 - elapsed), 1) + " s", NoticeTone::Info };
    }
    case TravelPhase::Idle:
        break;
    }
    if (!at || !play.game.zone)
        return std::nullopt;
    if (const net::GateInfo* gate = nearest_gate_in_range(*play.game.zone, at->x, at->y))
        return HudNotice { "JUMP RANGE", "J to jump → " + gate->display, NoticeTone::Success };
    if (auto text = landing_approach_text(play, *at))
        return HudNotice { std::move(*text), std::nullopt, NoticeTone::Success };
    // The dock test is only made inside a safe circle, so the dock text never shows outside one.
    if (point_in_safe_circle(play, at->x, at->y))
        return HudNotice { point_in_any_circle(play.game, at->x, at->y) ? "DOCK RANGE — F to dock" : "ENFORCED ZONE",
            std::nullopt, NoticeTone::Success };
    return std::nullopt;
}

// Remembers when the current notice text was first seen, which gives error_notice an age to judge
// by.
void track_travel_notice(play::PlayState& play, play::PlayInstant now)
{
    if (!play.flight_notice) {
        // Forgetting the text lets the same words, set again later, count as new and show again.
        play.hud.notice_seen.reset();
        return;
    }
    // An unchanged text keeps its first instant, so it ages out even while flight_notice stays
    // set. A different text starts afresh.
    if (!play.hud.notice_seen || play.hud.notice_seen->first != *play.flight_notice)
        play.hud.notice_seen.emplace(*play.flight_notice, now);
}

std::optional<HudNotice> error_notice(const play::PlayState& play, play::PlayInstant now)
{
    std::vector<std::string> parts;
    if (play.hud.notice_seen) {
        auto const whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(now - play.hud.notice_seen->second);
        // duration_cast drops the fraction, so 2.9 s counts as 2 and the text shows until 3 s have
        // passed.
        if (whole_seconds.count() <= 2)
            parts.push_back(play.hud.notice_seen->first);
    }
    if (play.world_transition.error_text)
        parts.push_back(*play.world_transition.error_text);
    if (auto silence = play::input_silence_notice(play, now))
        parts.push_back(std::move(*silence));
    if (parts.empty())
        return std::nullopt;
    // Parts are joined in the order they were added, as in "first · second". The check above makes
    // sure that parts[0] exists.
    std::string title = parts[0];
    for (size_t i = 1; i < parts.size(); ++i)
        title += " · " + parts[i];
    return HudNotice { std::move(title), std::nullopt, NoticeTone::Danger };
}

// Sums up the pilot's drones as a mode, a key hint and one pip for each drone, using drawn_drones
// for ownership and health and the entity records for what each one is doing.
DroneLine drone_line(const play::PlayState& play)
{
    DroneLine line;
    std::vector<std::pair<net::NetId, play::DrawnDrone>> own;
    if (play.game.own_net_id)
        for (auto const& [id, drone] : play.drawn_drones)
            if (drone.owner == *play.game.own_net_id)
                own.emplace_back(id, drone);
    // Orders the pips by bay rather than by the container's order.
    std::ranges::stable_sort(own, {}, [](const auto& entry) { return entry.second.slot; });
    // Without a known bay and without drones the line stays at its defaults. Drones already in
    // flight are listed even when the bay cannot be confirmed.
    if (!own_hull_has_drone_bay(play) && own.empty())
        return line;
    bool engaged = false, closing = false;
    for (auto const& [id, drone] : own) {
        // A drone that fires is engaged; one with a target and no fire closes on it.
        const EntityRecord* record = entity(play, id);
        // Only the lowest bit of `firing` is tested: 1 and 3 count as engaged, 2 does not. A drone
        // without a latest state is neither engaged nor closing.
        bool const drone_engaged = record && record->latest && (record->latest->firing & 1) != 0;
        bool const drone_closing = !drone_engaged && record && record->latest && record->latest->target.has_value();
        engaged |= drone_engaged;
        closing |= drone_closing;
        // The pip shows the weaker of hull and shield: hull 0.8 with shield 0.3 gives 0.3. A
        // shield of 0 is replaced by 1, so the hull decides and the pip shows 0.8.
        float const health = std::fmin(drone.hull, drone.shield > 0 ? drone.shield : 1.0f);
        line.pips.push_back({ health, drone_engaged || drone_closing });
    }
    // The most active drone sets the mode for all: one firing and one closing give "ENGAGED".
    line.mode = own.empty() ? "STOWED" : engaged ? "ENGAGED" : closing ? "CLOSING" : "GUARD";
    // The emptiness test comes first because "R" deploys when no drone is out and recalls
    // otherwise. "G" is only offered while all are on guard.
    line.hint = own.empty() ? "R deploy" : line.mode == "GUARD" ? "G engage · R recall" : "R recall";
    return line;
}

// Half a unit of slack lets a nearly full hold count: at a capacity of 50, 49.5 is full. Without
// mining the result is false however much is loaded.
bool hold_is_full(float used, float capacity, bool mining)
{
    return capacity > 0 && mining && used >= capacity - 0.5f;
}

FlightHudView build_flight_hud_view(const play::PlayState& play, const HudFrameFacts& facts, bool target_panel_built)
{
    FlightHudView view;
    view.show_net_line = !target_panel_built;
    view.visible_entities = play.game.entities.size();
    // The cast lets the lead be negative: with 64-bit unsigned ticks, 100 minus 103 wraps round
    // and comes out as -3.
    view.input_lead = static_cast<int64_t>(play.input_tick - play.acked_input_tick);
    view.round_trip_ms = static_cast<float>(std::chrono::duration<double, std::milli>(play.round_trip).count());
    view.prediction_error_m = play.predictor ? static_cast<float>(play.predictor->last_correction) : 0.0f;
    view.frames_per_second = static_cast<float>(play.frame.frame_rate_average);
    view.assets_loading = facts.assets_loading;
    view.assets_failed = facts.assets_failed;
    view.asset_bytes = facts.asset_bytes;
    // Shown only while something is loading or has failed.
    view.show_asset_line = !target_panel_built && (facts.assets_loading != 0 || facts.assets_failed != 0);
    // A lock can exist without a card, for example when the locked entity is gone; the line then
    // names the lock by its id.
    if (!target_panel_built) {
        if (play.target_lock)
            view.target_line = HudTargetLine { "lock " + net::display_text(*play.target_lock), std::nullopt };
        else
            view.target_line = HudTargetLine { "NO TARGET", "Tab: lock a ship or rock" };
    }
    view.notices[0] = state_notice(play, facts);
    view.notices[1] = error_notice(play, facts.now);
    view.pilot_name = play.game.pilot_name;
    view.location = play.status_text;
    DroneLine drones = drone_line(play);
    view.drone_mode = std::move(drones.mode);
    view.drone_pips = std::move(drones.pips);
    view.drone_hint = std::move(drones.hint);
    for (auto const& [kind, amount] : play.game.hold)
        view.cargo_rows.push_back(
            { play.game_data ? play::resource_display_name(*play.game_data, kind) : kind, amount });
    view.credits = play.game.credits;
    // Without a predictor the speed stays 0 and both maxima stay 1, the view's defaults.
    if (play.predictor) {
        view.speed = static_cast<float>(glm::length(play.predictor->motion.velocity));
        view.max_speed = static_cast<float>(play.predictor->hull_stats.max_speed);
        // A maximum of 200 with a multiplier of 1.5 gives 300.
        view.boost_max_speed = static_cast<float>(play.predictor->hull_stats.max_speed * play.predictor->hull_stats.boost_mult);
    }
    view.throttle = play.throttle_setting;
    // Between snapshots, and before the first of a resumed session, the
    // gauges keep the server's last word rather than defaults.
    const net::EntityState* own = own_status(play);
    // Tried only after own_status has found nothing, so a current state wins over the remembered
    // one.
    if (!own && play.own_ship_last_word)
        own = &*play.own_ship_last_word;
    // With neither source, shield and hull stay full and missile_rounds stays empty, which means
    // that the launcher's state is unknown.
    if (own) {
        view.shield = own->shield;
        view.hull = own->hp;
        view.missile_rounds = own->rounds;
        view.missile_reload = own->reload;
    }
    float used = 0;
    for (auto const& [kind, amount] : play.game.hold)
        used += amount;
    view.hold_used = used;
    // A capacity of 1 or less, or NaN, becomes 1. An empty hold with capacity 0 is therefore not
    // reported as full, because 0 is below 1 - 0.5.
    view.hold_capacity = play.game.hold_capacity > 1.0f ? play.game.hold_capacity : 1.0f;
    view.boost = facts.boost_held;
    view.hold_full = hold_is_full(used, view.hold_capacity, facts.mining_held);
    return view;
}

} // namespace tervanix::client::hud
