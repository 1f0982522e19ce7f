#pragma once
// The full-screen overlay shown while the pilot is between flight and a
// character world: a dark backdrop over the whole screen and a card with the
// transition's title, its status line and, while a world loads, its progress.
// The pointer is free while it is up; the in-world frame ends after it.
//
//   show_world_transition(play, frame, draw, now);   // a step of the in-world frame

#include "client/play/play_state.h"
#include "client/play/world_transition.h"
#include "engine/draw_list.h"
#include "engine/frame.h"

#include <optional>
#include <string_view>

struct ImGuiContext;

namespace tervanix::client::play {

// The backdrop's colour, (3, 5, 9) at full opacity, as 0..1 RGBA.
inline constexpr float transition_backdrop_rgba[4] { 3.0f / 255.0f, 5.0f / 255.0f, 9.0f / 255.0f, 1.0f };

// Draws the backdrop area "world_transition_backdrop" over the whole
// `width` x `height` screen and the card area "world_transition" above it,
// with the character world's error under the status while it holds one.
void draw_world_transition_overlay(ImGuiContext* ui, float width, float height, const TransitionOverlayTexts& texts,
    std::optional<float> progress, std::optional<std::string_view> error_text = std::nullopt);

// What the character world's state says of an exit or a load under way: the
// world's name and kind, the loading world's name and how far its content
// has loaded. The play session binds it as the overlay's facts.
TransitionOverlayFacts character_world_transition_facts(const PlayState& play);

// The facts the overlay's texts are chosen by: the owner's, when bound.
TransitionOverlayFacts world_transition_facts(const PlayState& play);

void show_world_transition(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant now);

} // namespace tervanix::client::play
