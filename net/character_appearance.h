#pragma once
// The look of the pilot's character: its suit colour. The server confirms an
// appearance change with one, and the station views name a visitor's with it.

#include "net/codec.h"

#include <array>
#include <cstdint>

namespace tervanix::net {

struct CharacterAppearance {
    std::array<uint8_t, 3> suit_rgb {}; // red, green, blue; three raw bytes on the wire
    bool operator==(const CharacterAppearance&) const = default;
};
TERVANIX_RECORD(CharacterAppearance, field("suit_rgb", &CharacterAppearance::suit_rgb));

TERVANIX_WIRE_EXTERN(CharacterAppearance);

} // namespace tervanix::net
