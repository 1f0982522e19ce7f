/*
 * Tracks the move to a planet's surface as a small state machine, picks the landing site within
 * reach and words the transition overlay. A landing can run from Idle through LandingRequested,
 * VisitAssigned and Preparing to Ready; cancelling or resetting returns it to Idle.
 * request_landing also messages the server and clears the flight input, while the other steps
 * change just the tracker.
 */
#include "client/play/world_transition.h"

#include "client/play/play_state.h"

#include <cmath>
#include <tuple>

namespace tervanix::client::play {

namespace {

const net::character_world_key::Surface* surface_of(const net::CharacterWorldKey& key)
{
    return std::get_if<net::character_world_key::Surface>(&key);
}

// "<planet> / <site>" when the zone names both, else none.
std::optional<std::string> landing_title(const LandingSite& site, const std::optional<net::ZoneInfo>& zone)
{
    if (!zone)
        return std::nullopt;
    for (auto const& planet : zone->planets) {
        if (planet.id != site.planet)
            continue;
        for (auto const& landing : planet.landing_sites)
            if (landing.region == site.region)
                return planet.display + " / " + landing.display;
    }
    return std::nullopt;
}

} // namespace

// Ready does not count as under way, so cancel_world_transition leaves a Ready tracker as it is.
bool world_transition_under_way(const WorldTransition& tracker)
{
    WorldTransitionState const state = tracker.state;
    return state == WorldTransitionState::LandingRequested || state == WorldTransitionState::VisitAssigned
        || state == WorldTransitionState::Preparing;
}

void request_landing(PlayState& play, net::PlanetId planet, net::SurfaceRegionId region)
{
    // Any state but Idle refuses the request, Ready included, so a second landing cannot overwrite
    // the first.
    if (own_ship_mode(play.game) != net::DriveMode::None || play.world_transition.state != WorldTransitionState::Idle)
        return;
    play.world_transition.state = WorldTransitionState::LandingRequested;
    play.world_transition.landing = LandingSite { planet, region };
    play.world_transition.error_text.reset();
    send_reliable(play, net::client_reliable::Land { planet, region });
    play.owned_station_list_open = false;
    play.throttle_setting = 0;
    play.current_input = {};
    play.flight_notice.reset();
}

void request_world_transition(WorldTransition& tracker, const net::CharacterWorldKey& key)
{
    tracker.error_text.reset();
    tracker.visit = net::WorldVisit { key, 0 };
    tracker.landing.reset();
    // A key that is not a surface puts the tracker straight back to Idle, with the visit still
    // stored.
    tracker.state = surface_of(key) ? WorldTransitionState::VisitAssigned : WorldTransitionState::Idle;
}

void begin_world_preparation(WorldTransition& tracker, const net::WorldVisit& prepared)
{
    // Other keys leave the tracker untouched. The previous state is not tested, so a newer
    // preparation replaces an older one.
    if (!surface_of(prepared.key))
        return;
    tracker.state = WorldTransitionState::Preparing;
    tracker.visit = prepared;
    tracker.landing.reset();
    tracker.error_text.reset();
}

void mark_world_ready(WorldTransition& tracker, const net::WorldVisit& ready)
{
    if (tracker.state != WorldTransitionState::Preparing || !tracker.visit)
        return;
    auto const* stored = surface_of(tracker.visit->key);
    auto const* reported = surface_of(ready.key);
    // Both surface and epoch must match, so a late report about an earlier visit is ignored: with
    // epoch 3 stored, a report for epoch 2 leaves the state at Preparing.
    if (!stored || !reported || *stored != *reported || tracker.visit->epoch != ready.epoch)
        return;
    tracker.state = WorldTransitionState::Ready;
    tracker.visit = ready;
}

void cancel_world_transition(WorldTransition& tracker, std::string reason)
{
    if (!world_transition_under_way(tracker))
        return;
    tracker.state = WorldTransitionState::Idle;
    tracker.error_text = std::move(reason);
}

void reset_world_transition(WorldTransition& tracker)
{
    // Unlike a cancel, this applies in every state and leaves no error text; the visit and landing
    // stay stored.
    tracker.state = WorldTransitionState::Idle;
    tracker.error_text.reset();
}

std::optional<LandingSite> find_landing_site_in_range(const net::ZoneInfo& zone, double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    // Tuples compare element by element, so the nearest site wins and equal distances go to the
    // lower planet id, then the lower region id, whatever the order of the lists.
    std::optional<std::tuple<double, uint64_t, uint64_t>> best; // squared distance, planet, region
    for (auto const& planet : zone.planets) {
        for (auto const& site : planet.landing_sites) {
            double const radius = site.approach_radius;
            // A negative radius has to be dropped here, because squaring it below would make -50
            // reach as far as 50.
            if (!std::isfinite(site.approach_pos.x) || !std::isfinite(site.approach_pos.y) || !std::isfinite(radius)
                || radius < 0)
                continue;
            double const dx = x - site.approach_pos.x;
            double const dy = y - site.approach_pos.y;
            double const squared = dx * dx + dy * dy;
            // Comparing squares needs no root, and the edge counts as inside: an offset of (30,
            // 40) gives 2500, just within a radius of 50.
            if (!(squared <= radius * radius))
                continue;
            auto const candidate = std::tuple { squared, planet.id.value, site.region.value };
            if (!best || candidate < *best)
                best = candidate;
        }
    }
    if (!best)
        return std::nullopt;
    return LandingSite { net::PlanetId { std::get<1>(*best) }, net::SurfaceRegionId { std::get<2>(*best) } };
}

TransitionOverlayTexts world_transition_texts(
    const WorldTransition& tracker, const TransitionOverlayFacts& facts, const std::optional<net::ZoneInfo>& zone)
{
    // Checked first, so an exit under way outranks both a loading world and the tracker's state.
    if (facts.world_exit_under_way) {
        if (facts.current_world_name)
            return { *facts.current_world_name,
                facts.current_world_is_surface ? "Preparing takeoff" : "Preparing transition" };
        return { "Character world", "Preparing transition" };
    }
    if (facts.loading_world_name)
        return { *facts.loading_world_name, "Loading world content" };
    switch (tracker.state) {
    case WorldTransitionState::LandingRequested: {
        // No title comes back when the zone is unknown or lists no such planet and site, and the
        // generic name is used.
        auto title = tracker.landing ? landing_title(*tracker.landing, zone) : std::nullopt;
        return { title.value_or("Planetary surface"), "Requesting landing clearance" };
    }
    case WorldTransitionState::VisitAssigned: return { "Planetary surface", "Rejoining world" };
    case WorldTransitionState::Preparing: return { "Planetary surface", "Loading world content" };
    case WorldTransitionState::Ready: return { "Planetary surface", "Entering world" };
    case WorldTransitionState::Idle: break;
    }
    return { "Character world", "Loading world content" }; // a pending space asset set
}

} // namespace tervanix::client::play
