#pragma once
// The steps between flight and a planet surface: the landing request, the
// surface visit the server assigns, its preparation and the server's word
// that it is ready. WorldTransition tracks them; the play event handler and
// the flight controls drive it, and the overlay texts say where it stands.
//
//   if (auto site = find_landing_site_in_range(zone, x, y)) request_landing(play, site->planet, site->region);
//   begin_world_preparation(play.world_transition, prepared);   // server: preparing
//   mark_world_ready(play.world_transition, ready);              // server: ready

#include "net/world_visit.h"
#include "net/zone_records.h"

#include <optional>
#include <string>

namespace tervanix::client::play {

struct PlayState;

enum class WorldTransitionState : uint8_t {
    Idle,             // the flight view runs
    LandingRequested, // waiting for the landing clearance
    VisitAssigned,    // the server named the surface visit
    Preparing,        // the visit's world is being prepared
    Ready,            // the server reported it ready
};

struct LandingSite {
    net::PlanetId planet;
    net::SurfaceRegionId region;
    bool operator==(const LandingSite&) const = default;
};

struct WorldTransition {
    WorldTransitionState state = WorldTransitionState::Idle;
    std::optional<LandingSite> landing; // while a landing is requested
    std::optional<net::WorldVisit> visit; // once a visit is assigned; its epoch counts from preparation on
    std::optional<std::string> error_text; // why the last transition was cancelled
};

// Between the landing request and the server's word that the surface is
// ready; a landing that is ready is over, with the pilot on the surface once
// its world is entered.
bool world_transition_under_way(const WorldTransition& tracker);

// Asks the server for landing clearance at a site, unless the ship is under
// a drive or a transition is already under way.
void request_landing(PlayState& play, net::PlanetId planet, net::SurfaceRegionId region);

// The visit the server put the pilot in: a surface visit waits for its
// preparation, any other kind returns the tracker to idle.
void request_world_transition(WorldTransition& tracker, const net::CharacterWorldKey& key);
// Only a surface visit starts a preparation.
void begin_world_preparation(WorldTransition& tracker, const net::WorldVisit& prepared);
// Only the prepared surface visit (same planet, region and epoch) becomes ready.
void mark_world_ready(WorldTransition& tracker, const net::WorldVisit& ready);
// A refusal while a transition is under way keeps its reason; otherwise the
// reason is dropped.
void cancel_world_transition(WorldTransition& tracker, std::string reason);
void reset_world_transition(WorldTransition& tracker);

// The site whose approach circle holds the point (its edge included), the
// nearest when several do; equal distances go to the smaller planet id, then
// the smaller region id. Sites with a negative or non-finite radius never count.
std::optional<LandingSite> find_landing_site_in_range(const net::ZoneInfo& zone, double x, double y);

// What else holds the transition overlay up, besides the tracker.
struct TransitionOverlayFacts {
    bool world_exit_under_way = false;
    // The character world the pilot is in (during an exit) or loading.
    std::optional<std::string> current_world_name;
    bool current_world_is_surface = false;
    std::optional<std::string> loading_world_name;
    std::optional<float> loading_progress; // 0..1 while a world's content loads, when known
};

struct TransitionOverlayTexts {
    std::string title;
    std::string status;
    bool operator==(const TransitionOverlayTexts&) const = default;
};
TransitionOverlayTexts world_transition_texts(
    const WorldTransition& tracker, const TransitionOverlayFacts& facts, const std::optional<net::ZoneInfo>& zone);

} // namespace tervanix::client::play
