#pragma once
// The on-foot input of one fixed step of 1/30 s, as the character input
// datagram carries it after the visit and the tick.

#include "net/codec.h"

#include <array>
#include <cstdint>

namespace tervanix::net {

struct CharacterAction {
    std::array<float, 2> move_dir {}; // stick direction: right, then forward; length at most 1
    float look_yaw = 0;               // radians
    float look_pitch = 0;             // radians
    bool sprint = false;
    bool crouch = false;
    bool face_look = false; // the body turns to the view's yaw
    bool aim = false;
    bool fire = false;
    // Wrapping request counters: each increment asks for one jump, equip
    // change or reload.
    uint8_t jump_seq = 0;
    uint8_t equip_seq = 0;
    uint8_t reload_seq = 0;
    uint64_t view_tick = 0; // whole part of the tick the player was viewing
    uint8_t view_frac = 0;  // its fraction in 1/255 steps
    bool operator==(const CharacterAction&) const = default;
};
TERVANIX_RECORD(CharacterAction,
    field("move_dir", &CharacterAction::move_dir),
    field("look_yaw", &CharacterAction::look_yaw),
    field("look_pitch", &CharacterAction::look_pitch),
    field("sprint", &CharacterAction::sprint),
    field("crouch", &CharacterAction::crouch),
    field("face_look", &CharacterAction::face_look),
    field("aim", &CharacterAction::aim),
    field("fire", &CharacterAction::fire),
    field("jump_seq", &CharacterAction::jump_seq),
    field("equip_seq", &CharacterAction::equip_seq),
    field("reload_seq", &CharacterAction::reload_seq),
    field("view_tick", &CharacterAction::view_tick),
    field("view_frac", &CharacterAction::view_frac));

TERVANIX_WIRE_EXTERN(CharacterAction);

} // namespace tervanix::net
