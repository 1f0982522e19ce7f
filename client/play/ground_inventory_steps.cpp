/*
 * Runs the per-frame steps that turn loot markers, the collect key and the inventory key into
 * inventory requests. A marker pick and the collect key both end in open_loot_container, which
 * starts a collection only while no other request is pending, and every request leaves through
 * send_ground_inventory_request on the reliable path. The timeout step must keep running, as it is
 * what expires a pending request here. Ground markers need a predicted character, space markers an
 * undocked ship in a known zone.
 */
#include "client/play/ground_inventory_steps.h"

#include "client/ground/ground_inventory.h"
#include "client/play/ground_play.h"
#include "client/play/loot_marker_view.h"
#include "client/play/play_events.h"

namespace tervanix::client::play {

namespace {

namespace gir = net::ground_inventory_request;

bool workbench_open(const CharacterPlayState& ground)
{
    return ground.active_service && ground.active_service->service == net::CharacterService::GroundWorkbench;
}

// Gates picking only; the markers are drawn either way and are told whether they may be picked.
bool picks_offered(const PlayState& play)
{
    return !play.frame.inventory_open && !play.menu.menu_open && !play.destroyed_at;
}

bool collect_key_pressed(const engine::InputState& input)
{
    return engine::key_pressed(input, engine::scan::e) || (input.gamepad.pressed & engine::pad_bit(engine::PadButton::West)) != 0;
}

// The own ship's place in open space with a known zone, for the space markers.
struct OpenSpace {
    net::ZoneId zone;
    glm::dvec2 ship;
};
// Gives nothing while docked, in a character world, without a zone or without a ship pose, so
// callers can use both fields unchecked.
std::optional<OpenSpace> open_space_of(const PlayState& play)
{
    if (play.game.docked || play.game.character_world || !play.game.zone)
        return std::nullopt;
    auto const pose = own_ship_visual_pose(play);
    if (!pose)
        return std::nullopt;
    return OpenSpace { play.game.zone->id, pose->position };
}

void run_ground_loot(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant now)
{
    CharacterPredictor const* predictor = active_predictor(play.character_play);
    if (!predictor || !predictor->state)
        return;
    net::WorldVisit const visit = predictor->visit;
    net::Vec3 const& at = predictor->state->position;
    std::array<double, 3> const character { at.x, at.y, at.z };
    bool const offered = picks_offered(play);
    auto const pick = draw_ground_loot_markers(play.loot_markers, play_assets_of(frame.assets), frame.ui, draw, visit,
        character, screen_camera_of(frame), offered);
    // The frame flag keeps a container already opened in this frame, and a marker pick in the same
    // frame, from both being acted on.
    if (pick && offered && !play.frame.loot_opened_this_frame)
        open_loot_container(play, *pick, now);
}

void run_space_loot(PlayState& play, const engine::FrameContext& frame, PlayInstant now)
{
    auto const space = open_space_of(play);
    if (!space)
        return;
    bool const offered = picks_offered(play);
    auto const pick
        = draw_space_loot_markers(play.loot_markers, frame.ui, space->zone, space->ship, screen_camera_of(frame), offered);
    if (pick && offered)
        open_loot_container(play, *pick, now);
}

} // namespace

void send_ground_inventory_request(PlayState& play, net::GroundInventoryRequest request)
{
    send_reliable(play, net::client_reliable::GroundInventory { net::Box<net::GroundInventoryRequest>(std::move(request)) });
}

// A pick is never queued. Without a view it only asks for a refresh, and during a pending request
// or a due refresh it is dropped, so the player has to pick again.
void open_loot_container(PlayState& play, const LootAction& action, PlayInstant now)
{
    GroundInventoryState& inventory = play.ground_inventory;
    if (!inventory.view) {
        send_ground_inventory_request(play, gir::Refresh {});
        return;
    }
    if (inventory.pending || inventory.refresh_due)
        return;
    // The request names the revision the client is looking at, which is why a view must exist
    // before anything can be collected.
    uint64_t const revision = inventory.view->revision;
    uint64_t const id = begin_inventory_request(inventory, now);
    // A visit marks a container in a character world; an action without one refers to a container
    // in space, whose request carries no visit.
    if (action.visit)
        send_ground_inventory_request(play,
            gir::CollectLoot {
                .visit = *action.visit, .request_id = id, .expected_revision = revision, .container_id = action.container });
    else
        send_ground_inventory_request(play,
            gir::CollectSpaceLoot { .request_id = id, .expected_revision = revision, .container_id = action.container });
}

// Expiry may hand back a follow-up request, which is sent at once; otherwise nothing goes out. The
// time must come from the same clock that open_loot_container passes when it begins a request.
void run_inventory_timeout_step(PlayState& play, PlayInstant now)
{
    if (auto request = expire_inventory_request(play.ground_inventory, now))
        send_ground_inventory_request(play, std::move(*request));
}

// Opening asks for fresh contents. Closing also ends the workbench service if that is the active
// one, and leaves any other service alone.
void run_inventory_key_step(PlayState& play, const engine::InputState& input)
{
    if (!engine::key_pressed(input, engine::scan::i))
        return;
    play.frame.inventory_open = !play.frame.inventory_open;
    if (play.frame.inventory_open)
        send_ground_inventory_request(play, gir::Refresh {});
    else if (workbench_open(play.character_play))
        close_character_service(play.character_play);
}

// Returns true once a container in reach has been handed on, even if open_loot_container then
// drops it because a request is pending. True therefore means the key press was used, not that a
// collection was sent.
bool open_ground_loot_in_reach(PlayState& play, const engine::InputState& input, PlayInstant now)
{
    CharacterPredictor const* predictor = active_predictor(play.character_play);
    if (!predictor || !predictor->state)
        return false;
    if (play.frame.inventory_open || play.menu.menu_open || play.frame.chat_has_keyboard || !collect_key_pressed(input))
        return false;
    net::Vec3 const& at = predictor->state->position;
    auto const pick = find_loot_container_in_reach(play.loot_markers, predictor->visit, { at.x, at.y, at.z });
    if (!pick)
        return false;
    open_loot_container(play, *pick, now);
    return true;
}

// Exactly one kind of marker runs per frame, chosen by whether the on-foot view owns it.
void run_loot_markers_step(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant now)
{
    if (play.frame.on_foot_owned_frame)
        run_ground_loot(play, frame, draw, now);
    else
        run_space_loot(play, frame, now);
}

// Uses the same zone, ship position and camera as the drawing step, so the test matches where the
// panels appear. It ignores whether picks are offered.
bool pointer_over_space_loot(const PlayState& play, const engine::FrameContext& frame)
{
    auto const space = open_space_of(play);
    if (!space)
        return false;
    return pointer_over_space_loot_panel(play.loot_markers, frame.ui, space->zone, space->ship, screen_camera_of(frame));
}

} // namespace tervanix::client::play
