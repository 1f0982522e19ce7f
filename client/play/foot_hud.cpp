/*
 * Lays out and draws one frame of the HUD for a walking pilot. show_foot_hud takes a snapshot of
 * facts from the play state, turns it into texts and panel positions with functions that read
 * nothing but their arguments, and passes the results to the callees. The callees bound here read
 * the play state and the predicted character, while the card drawing ones stay empty until another
 * layer binds them. Projected positions arrive in pixels and the layout works in points, so they
 * are divided by the framebuffer scale before they meet.
 */
#include "client/play/foot_hud.h"

#include "client/ground/ground_combat_hud.h"
#include "client/ground/ground_interactions.h"
#include "client/ground/ground_mission_hud.h"

#include <glm/glm.hpp>
#include <imgui.h>

#include <algorithm>

namespace tervanix::client::play {

namespace {

constexpr float margin = 12;               // points from the screen's edge
constexpr float location_beside_party = 272;
constexpr float objective_top = 92;
constexpr float wide_screen = 504;         // points: room for the party HUD and the panel side by side
constexpr float party_hud_base = 48;       // estimated party HUD height without members
constexpr float party_member_height = 48;
constexpr float party_invite_height = 100;

// The service label's card as drawn (two lines under 12 x 9 padding),
// points, with a little room.
constexpr float service_card_half_width = 76;
// The card stands on its anchor, so this height is measured upwards, towards smaller y.
constexpr float service_card_height = 56;
constexpr double pilot_figure_height = 1.9; // metres above the feet
// Head and feet project to nearly the same x, so the figure has almost no width of its own until
// this is added on either side.
constexpr float pilot_figure_half_width = 14; // points either side of the body's line

// Without a bound send service the request is dropped silently.
void send_relay_request(const CharacterPlayState& ground, const net::WorldVisit& visit)
{
    if (ground.services.send)
        ground.services.send(net::character_client_reliable::ActivateRelay { { visit } });
}

std::optional<std::string> prompt_text(const PlayState& play)
{
    auto prompt = interaction_prompt(play.character_play);
    return prompt ? std::optional(std::move(prompt->text)) : std::nullopt;
}

// A label's tag carries the service as a number and is cast back here; a value that names no
// service still gets the fallback text of service_label.
std::vector<ServicePoint> service_points(const PlayState& play, uint32_t width, uint32_t height)
{
    CharacterPlayState const& ground = play.character_play;
    std::vector<ServicePoint> points;
    engine::Camera const camera = engine::default_camera_looking_at(ground.camera.view);
    for (const ActorLabel& label : collect_world_interactables(ground, camera, width, height))
        points.push_back({ label.id, label.screen, static_cast<net::CharacterService>(label.tag), label.highlighted });
    return points;
}

// Returns false, the same as an unclicked panel, while there is no predicted character state to
// measure against.
bool station_objective(PlayState& play, ImGuiContext* ui, glm::vec2 position, bool interactive)
{
    CharacterPlayState const& ground = play.character_play;
    CharacterPredictor const* predictor = active_predictor(ground);
    if (!predictor || !predictor->state)
        return false;
    return show_ground_station_objective(ground.objective, ui, position.x, position.y, *predictor->state,
        predictor->controlled_net_id, interactive, GroundClock::now());
}

// Looks the predictor up again instead of relying on the drawing step, since the two are separate
// callees. The callback holds the ground state by reference, so it must not outlive the play
// state.
void start_relay_override(PlayState& play)
{
    CharacterPlayState& ground = play.character_play;
    CharacterPredictor const* predictor = active_predictor(ground);
    if (!predictor || !predictor->state)
        return;
    try_start_interaction(ground.objective, predictor->visit, *predictor->state, GroundClock::now(),
        [&ground](const net::WorldVisit& visit) { send_relay_request(ground, visit); });
}

// Projects the feet and a point 1.9 m higher along z, which is up in the character's world. If
// either end does not project there is no figure, so no label fades.
std::optional<PilotFigure> own_pilot_figure(const PlayState& play, uint32_t width, uint32_t height)
{
    CharacterPlayState const& ground = play.character_play;
    CharacterPredictor const* predictor = active_predictor(ground);
    if (!predictor || !predictor->state)
        return std::nullopt;
    engine::Camera const camera = engine::default_camera_looking_at(ground.camera.view);
    auto const& p = predictor->state->position;
    auto const feet = client::project_to_screen(camera, { p.x, p.y, p.z }, width, height);
    auto const head = client::project_to_screen(camera, { p.x, p.y, p.z + pilot_figure_height }, width, height);
    if (!feet || !head)
        return std::nullopt;
    // Taking the minimum and maximum per axis orders the corners whichever way the body leans:
    // feet (400, 600) and head (402, 480) give (400, 480) to (402, 600).
    return PilotFigure { glm::min(*feet, *head), glm::max(*feet, *head) };
}

} // namespace

// Two rectangles overlap when they overlap on both axes; edges that merely touch do not count. For
// a figure at x 400 from y 300 to 400, the anchor covers it with x between 310 and 490 (76 + 14
// either side) and y between 300 and 456.
bool service_label_covers_pilot(glm::vec2 anchor, const PilotFigure& pilot)
{
    return anchor.x - service_card_half_width < pilot.max.x + pilot_figure_half_width
        && pilot.min.x - pilot_figure_half_width < anchor.x + service_card_half_width
        && anchor.y - service_card_height < pilot.max.y && pilot.min.y < anchor.y;
}

FootHudFacts character_world_facts(const PlayState& play)
{
    CharacterPlayState const& ground = play.character_play;
    FootHudFacts facts;
    facts.on_surface = play.game.character_world
        && std::holds_alternative<net::character_world_key::Surface>(*play.game.character_world);
    // Without an active predictor the name and visit stay empty and no own character is reported;
    // a predictor without state still gives the name and visit.
    if (CharacterPredictor const* predictor = active_predictor(ground)) {
        facts.world_name = predictor->info.display;
        facts.visit = predictor->visit;
        facts.own_character_exists = predictor->state.has_value();
    }
    // A party with an empty member list stores 0, which the layout still treats as a party because
    // it tests presence, not the count.
    if (play.party)
        facts.party_members = play.party->members.size();
    facts.party_invite_pending = play.party_invite.has_value();
    facts.window_blocks_interaction = ground.service_panel_open;
    facts.character_error = ground.notice;
    return facts;
}

LocationTexts location_texts(const FootHudFacts& facts, std::optional<std::string> prompt)
{
    return {
        .title = facts.world_name.value_or("Character world"),
        .subtitle = facts.on_surface ? std::optional<std::string>("PLANETARY SURFACE") : std::nullopt,
        .prompt = std::move(prompt),
    };
}

float location_card_offset(const FootHudFacts& facts)
{
    return facts.party_members || facts.party_invite_pending ? location_beside_party : margin;
}

float location_card_height(bool surface_line, bool prompt)
{
    return (surface_line ? 68.0f : 54.0f) + (prompt ? 40.0f : 0.0f);
}

// With no party, a surface line and a prompt, the card ends at 12 + 108 = 120, so the panel moves
// from 92 to 132. With neither line it ends at 66, and the panel stays at 92.
glm::vec2 objective_panel_below_location(glm::vec2 position, const FootHudFacts& facts, const LocationTexts& texts)
{
    // Exact float comparison works because both sides come from the same constants. A panel in the
    // other column cannot meet the card and keeps its place.
    if (position.x != location_card_offset(facts))
        return position;
    float const card_bottom = location_card_top + location_card_height(texts.subtitle.has_value(), texts.prompt.has_value());
    return { position.x, std::max(position.y, card_bottom + margin) };
}

glm::vec2 objective_panel_position(const FootHudFacts& facts, float screen_width, std::optional<float> party_hud_bottom)
{
    if (!facts.party_members && !facts.party_invite_pending)
        return { margin, objective_top };
    if (screen_width >= wide_screen)
        return { location_beside_party, objective_top };
    // Stands in for the party HUD's bottom edge until that is known: two members and an invite
    // give 48 + 96 + 100 = 244, which puts the panel at y 256.
    float party_height = party_hud_base + party_member_height * float(facts.party_members.value_or(0));
    if (facts.party_invite_pending)
        party_height += party_invite_height;
    return { margin, margin + party_hud_bottom.value_or(party_height) };
}

std::string_view service_label(net::CharacterService service)
{
    using S = net::CharacterService;
    // Leaving out a default case lets the compiler warn when a new service has no label here.
    switch (service) {
    case S::Cargo: return "CARGO";
    case S::Market: return "MARKET";
    case S::ShipyardRepair: return "SHIPYARD + REPAIR";
    case S::PilotServices: return "PILOT SERVICES";
    case S::Technology: return "TECHNOLOGY";
    case S::Contracts: return "CONTRACTS";
    case S::HangarElevator: return "SHIP PAD";
    case S::Boarding: return "BOARD SHIP";
    case S::DockControl: return "DOCK CONTROL";
    case S::GroundWorkbench: return "WORKBENCH";
    case S::Jukebox: return "JUKEBOX";
    }
    return "SERVICE";
}

// Built from the point and not the service, so two points offering the same service keep separate
// cards.
std::string service_label_id(uint64_t point_id)
{
    return "character_service_label" + std::to_string(point_id);
}

FootHudCallees default_foot_hud_callees()
{
    return {
        .facts = character_world_facts,
        .interaction_prompt_text = prompt_text,
        .collect_world_interactables = service_points,
        .show_ground_station_objective = station_objective,
        .try_start_interaction = start_relay_override,
        .pilot_figure = own_pilot_figure,
    };
}

// facts, interaction_prompt_text and collect_world_interactables, as well as the two objective
// callees, are called without a check wherever they are reached, so they must be bound; the others
// may be empty.
void show_foot_hud(PlayState& play, const FootHudFrame& frame, const FootHudCallees& callees)
{
    FootHudFacts const facts = callees.facts(play);
    LocationTexts const texts = location_texts(facts, callees.interaction_prompt_text(play));
    if (callees.show_character_location)
        callees.show_character_location(frame.ui, location_card_offset(facts), texts);

    // GetIO reads the current context, so this has to come first.
    ImGui::SetCurrentContext(frame.ui);
    ImGuiIO const& io = ImGui::GetIO();
    // The floor keeps the divisions below from blowing up on a zero scale. At scale 2, pixel (800,
    // 600) becomes point (400, 300).
    float const scale = std::max(io.DisplayFramebufferScale.x, 0.1f);
    if (facts.own_character_exists) {
        std::optional<float> const party_bottom
            = callees.party_hud_bottom ? callees.party_hud_bottom(frame.ui) : std::nullopt;
        glm::vec2 const position
            = objective_panel_below_location(objective_panel_position(facts, io.DisplaySize.x, party_bottom), facts, texts);
        // An open window does not hide the panel; it is still drawn but told not to take clicks.
        bool const interactive = !play.menu.contract_log_open && !play.frame.inventory_open
            && !facts.window_blocks_interaction;
        if (callees.show_ground_station_objective(play, frame.ui, position, interactive))
            callees.try_start_interaction(play);
    }
    std::optional<PilotFigure> pilot;
    if (callees.pilot_figure)
        if (auto const figure = callees.pilot_figure(play, frame.width_px, frame.height_px))
            pilot = PilotFigure { figure->min / scale, figure->max / scale };
    // With no card to draw, the points are not collected at all.
    if (callees.show_range_card)
        for (const ServicePoint& point : callees.collect_world_interactables(play, frame.width_px, frame.height_px)) {
            glm::vec2 const anchor = point.position / scale;
            // A label over the pilot fades, so that the pilot it stands in
            // front of still shows.
            bool const covers = pilot && service_label_covers_pilot(anchor, *pilot);
            callees.show_range_card(frame.ui, service_label_id(point.id), service_label(point.service), anchor,
                point.in_range, covers ? covering_label_alpha : 1.0f);
        }
    // The text comes from the snapshot taken at the start, so a notice raised by a click in this
    // frame shows from the next one.
    if (facts.character_error && callees.show_character_error)
        callees.show_character_error(frame.ui, *facts.character_error);
}

} // namespace tervanix::client::play
