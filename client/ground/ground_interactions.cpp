/*
 * Finds the service point the character can reach and turns key presses into messages about it,
 * with prompts and labels drawn from the same lookup. Positions, the visit and the interactables
 * come from the active predictor, and without one nothing is sent or shown. A press sends the
 * request and records it as pending, which blocks another service request until that record is
 * cleared. Closing tells the server first and then clears the local service state.
 */
#include "client/ground/ground_interactions.h"

#include "net/character_world_rules.h"

#include <cmath>

namespace tervanix::client {

namespace ccr = net::character_client_reliable;

namespace {

constexpr double label_reach = 32;   // metres
constexpr double interaction_label_height = 2.2; // metres above the labelled point

glm::dvec3 feet_of(const character::CharacterState& state)
{
    return { state.position.x, state.position.y, state.position.z };
}

// The result points into the predictor's own state, so use it at once and do not keep it. A
// non-null result also proves that there is an active predictor, which the callers rely on when
// they dereference it.
const character::CharacterState* character_of(const CharacterPlayState& ground)
{
    CharacterPredictor const* predictor = active_predictor(ground);
    return predictor && predictor->state ? &*predictor->state : nullptr;
}

void send_interaction(const CharacterPlayState& ground, net::CharacterClientReliable message)
{
    // Without a sender the message is dropped, while the callers still change their local state.
    if (ground.services.send)
        ground.services.send(std::move(message));
}

void clear_service(CharacterPlayState& ground)
{
    ground.active_service.reset();
    ground.pending_request.reset();
    ground.service_panel_open = false;
    ground.appearance_preview.reset();
}

} // namespace

const net::CharacterInteractableInfo* interactable_in_reach(const CharacterPlayState& ground)
{
    const character::CharacterState* character = character_of(ground);
    if (!character)
        return nullptr;
    auto const& p = character->position;
    return net::find_interactable_in_reach(active_predictor(ground)->info.interactables, { p.x, p.y, p.z });
}

std::optional<InteractionPrompt> interaction_prompt(const CharacterPlayState& ground)
{
    const net::CharacterInteractableInfo* point = interactable_in_reach(ground);
    if (!point)
        return std::nullopt;
    // A point was found, so the predictor exists.
    CharacterPredictor const& predictor = *active_predictor(ground);
    bool const on_surface = std::holds_alternative<net::character_world_key::Surface>(predictor.visit.key);
    auto text = net::character_service_prompt(point->service, predictor.info.staged_ship, on_surface);
    if (!text)
        return std::nullopt;
    return InteractionPrompt { std::move(*text), point->service };
}

std::optional<ActorLabel> place_actor_label(glm::dvec3 viewer, const engine::Camera& camera, uint32_t width,
    uint32_t height, std::optional<uint64_t> highlighted, uint64_t id, glm::dvec3 position, uint8_t tag)
{
    // Written as a negation so that a NaN distance is refused too.
    if (!(glm::distance(viewer, position) <= label_reach))
        return std::nullopt;
    // The eye is subtracted in double precision before narrowing to float, which keeps labels
    // steady far from the world's origin. The matrix is thus applied to a position relative to the
    // eye.
    glm::dvec3 const above = position + glm::dvec3(0, 0, interaction_label_height) - camera.eye;
    glm::vec4 const clip = engine::camera_view_proj(camera) * glm::vec4(glm::vec3(above), 1.0f);
    // Guards the division below.
    if (!(std::abs(clip.w) > 1e-6f))
        return std::nullopt;
    glm::vec3 const ndc = glm::vec3(clip) / clip.w;
    // The 5 percent margin lets a label slide past the edge before it vanishes.
    if (!(std::abs(ndc.x) <= 1.05f && std::abs(ndc.y) <= 1.05f && ndc.z >= 0 && ndc.z <= 1))
        return std::nullopt;
    float const w = float(std::max(width, 1u));
    float const h = float(std::max(height, 1u));
    // Screen y runs down, so it is flipped: ndc (0.5, 0.5) on 1920 by 1080 lands at (1440, 270).
    // An empty highlighted equals no id.
    return ActorLabel { id, { (ndc.x + 1) * 0.5f * w, (1 - ndc.y) * 0.5f * h }, tag, highlighted == id };
}

std::vector<ActorLabel> collect_world_interactables(
    const CharacterPlayState& ground, const engine::Camera& camera, uint32_t width, uint32_t height)
{
    std::vector<ActorLabel> labels;
    const character::CharacterState* character = character_of(ground);
    if (ground.service_panel_open || !character)
        return labels;
    // Looked up once before the loop, so at most one point's id is highlighted.
    const net::CharacterInteractableInfo* nearest = interactable_in_reach(ground);
    std::optional<uint64_t> const highlighted = nearest ? std::optional(nearest->id.value) : std::nullopt;
    for (const net::CharacterInteractableInfo& point : active_predictor(ground)->info.interactables)
        if (auto label = place_actor_label(feet_of(*character), camera, width, height, highlighted, point.id.value,
                { point.position.x, point.position.y, point.position.z }, static_cast<uint8_t>(point.service)))
            labels.push_back(*label);
    return labels;
}

void handle_interaction_keys(CharacterPlayState& ground, bool close_pressed, bool interact_pressed, GroundInstant now)
{
    CharacterPredictor* predictor = active_predictor(ground);
    if (!predictor)
        return;
    // With no panel open a close press is ignored, and an interact press in the same frame still
    // counts.
    if (close_pressed && ground.service_panel_open) {
        // A panel with neither an active nor a pending service closes locally, without a message.
        if (ground.active_service || ground.pending_request)
            send_interaction(ground, ccr::EndInteraction { { predictor->visit } });
        clear_service(ground);
        return;
    }
    if (!interact_pressed)
        return;
    if (ground.service_panel_open) {
        end_service_interaction(ground);
        return;
    }
    if (!predictor->state)
        return;
    net::WorldVisit const visit = predictor->visit;
    // The relay is tried before the pending check, so a waiting service request does not block it.
    // When it starts, the same press asks for no service.
    bool const relay = try_start_interaction(ground.objective, visit, *predictor->state, now,
        [&](const net::WorldVisit& v) { send_interaction(ground, ccr::ActivateRelay { { v } }); });
    if (relay || ground.pending_request)
        return;
    if (const net::CharacterInteractableInfo* point = interactable_in_reach(ground)) {
        send_interaction(ground, ccr::Interact { visit, point->id });
        // Set as soon as the request goes out. The panel is not opened here.
        ground.pending_request = PendingInteractionRequest { visit, point->id };
    }
}

void end_service_interaction(CharacterPlayState& ground)
{
    CharacterPredictor const* predictor = active_predictor(ground);
    if (!predictor)
        return;
    // The message has to go before clear_service, which resets the very fields tested here.
    if (ground.active_service || ground.pending_request)
        send_interaction(ground, ccr::EndInteraction { { predictor->visit } });
    clear_service(ground);
}

} // namespace tervanix::client
