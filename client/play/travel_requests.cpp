/*
 * Gathers the navigation map's inputs from the play state and turns the map's answer into a
 * reliable message or a landing request. The drive check comes first; what was asked is then noted
 * in PlayState, and apply_navigation_action closes the map.
 */
#include "client/play/travel_requests.h"

namespace tervanix::client::play {

namespace {

} // namespace

// The zone, record and catalog pointers point into `play`, so the result must not outlive it or
// the removal of an entity.
NavigationMapInputs navigation_map_inputs(const PlayState& play)
{
    NavigationMapInputs inputs;
    if (play.game.zone)
        inputs.zone = &*play.game.zone;
    inputs.own_pose = own_ship_visual_pose(play);
    for (auto const& [net_id, record] : play.game.entities) {
        inputs.listed_records.push_back(&record);
        if (!std::holds_alternative<net::entity_static::Ship>(record.static_data) || !record.latest)
            continue;
        // While the own net id is unknown nothing is skipped here, so the own ship can appear
        // among the others.
        if (play.game.own_net_id && net_id == *play.game.own_net_id)
            continue;
        inputs.other_ships.emplace_back(record.latest->position.x, record.latest->position.y);
    }
    if (!play.game.universe_catalog.systems.empty())
        inputs.catalog = &play.game.universe_catalog;
    return inputs;
}

bool own_ship_idle(const PlayState& play)
{
    return own_ship_mode(play.game) == net::DriveMode::None;
}

bool send_travel_request(PlayState& play, const net::PoiTarget& target)
{
    if (!own_ship_idle(play))
        return false;
    send_reliable(play, net::client_reliable::Warp { target });
    play.play_ui.travel_target = target;
    play.play_ui.travel_request_sent_at = play.inputs_sent;
    // Keeps just the kind of target, as its position among the variant's alternatives; the full
    // target is in play_ui.travel_target.
    play.pending_travel = uint16_t(target.index());
    play.travel_pending = true;
    play.flight_notice.reset();
    return true;
}

void apply_navigation_action(PlayState& play, const NavigationAction& action)
{
    if (std::holds_alternative<navigation_action::None>(action) || !own_ship_idle(play))
        return;
    if (auto const* travel = std::get_if<navigation_action::Travel>(&action)) {
        send_travel_request(play, travel->target);
        play.play_ui.navigation_map_open = false;
    } else if (std::holds_alternative<navigation_action::Jump>(action)) {
        send_reliable(play, net::client_reliable::Jump {});
        play.play_ui.jump_request_sent_at = play.inputs_sent;
        play.flight_notice.reset();
        play.play_ui.navigation_map_open = false;
    } else if (auto const* land = std::get_if<navigation_action::Land>(&action)) {
        // request_landing holds its own checks (no drive, no transition under way).
        if (play.world_transition.state != WorldTransitionState::Idle)
            return;
        // request_landing returns nothing, so the state test above is what keeps the map open and
        // the travel target set when a transition blocks the landing.
        request_landing(play, land->site.planet, land->site.region);
        play.play_ui.navigation_map_open = false;
        play.play_ui.travel_target.reset();
    }
}

} // namespace tervanix::client::play
