#pragma once
// How a pilot's character looks to others: the suit colour, three raw bytes
// (red, green, blue) on the wire.

#include "net/codec.h"

#include <array>
#include <cstdint>

namespace tervanix::net {

struct CharacterAppearance {
    std::array<uint8_t, 3> suit_rgb {};
    bool operator==(const CharacterAppearance&) const = default;
};
TERVANIX_RECORD(CharacterAppearance, field("suit_rgb", &CharacterAppearance::suit_rgb));

TERVANIX_WIRE_EXTERN(CharacterAppearance);

} // namespace tervanix::net
