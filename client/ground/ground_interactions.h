#pragma once
// The pilot's side of the station's services on foot: the interactable in
// reach, its prompt ("E · MARKET"), the labels over the service points on
// screen, the interact and close keys with the guard that holds further
// presses while a request is pending, and ending an open service.
//
//   handle_interaction_keys(ground, close_pressed, interact_pressed, now); // in the on-foot frame
//   auto prompt = interaction_prompt(ground);                             // in the on-foot HUD
//   end_service_interaction(ground);                                      // a service window closed

#include "client/ground/world_entry.h"
#include "engine/camera.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tervanix::client {

// The nearest interactable whose radius holds the character; none when the
// world is not active or the character has no state yet.
const net::CharacterInteractableInfo* interactable_in_reach(const CharacterPlayState& ground);

struct InteractionPrompt {
    std::string text;
    net::CharacterService service = net::CharacterService::Cargo;
};
// The prompt of the interactable in reach, computed whether or not a panel is open.
std::optional<InteractionPrompt> interaction_prompt(const CharacterPlayState& ground);

// A label over an actor or a service point.
struct ActorLabel {
    uint64_t id = 0;
    glm::vec2 screen { 0.0f }; // pixels from the top-left
    uint8_t tag = 0;           // passed through for the caller's drawing
    bool highlighted = false;
};

// Where the label of something at `position` goes on screen: 2.2 m above it,
// none when it is more than 32 m from the viewer or off screen.
std::optional<ActorLabel> place_actor_label(glm::dvec3 viewer, const engine::Camera& camera, uint32_t width,
    uint32_t height, std::optional<uint64_t> highlighted, uint64_t id, glm::dvec3 position, uint8_t tag);

// One label per service point on screen, in the world's order, the one in
// reach highlighted; none while a service panel is open. The tag carries the
// service's index.
std::vector<ActorLabel> collect_world_interactables(
    const CharacterPlayState& ground, const engine::Camera& camera, uint32_t width, uint32_t height);

// Close (Escape) and interact (E) of one frame. Close wins while a panel is
// open; interact ends an open panel, else tries the relay objective, else
// asks for the service in reach, once, until the server answers.
void handle_interaction_keys(CharacterPlayState& ground, bool close_pressed, bool interact_pressed, GroundInstant now);

// Ends the open or asked-for service: the server hears of it when there was
// one; the local service state and the appearance preview go. Nothing while
// no world is active.
void end_service_interaction(CharacterPlayState& ground);

} // namespace tervanix::client
