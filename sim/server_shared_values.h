#pragma once
// Values of the game rules that must equal the server's exactly. Shared with
// the server: change them only together with it.

#include <cstdint>

namespace tervanix::sim {

// The identity of a station entry without a station block is derived from
// its position and this tag: the bytes "navpost" and a zero byte, read as a
// big-endian 64-bit number.
inline constexpr uint64_t outpost_identity_tag = 0x6E6176706F737400;

} // namespace tervanix::sim
