#pragma once
// Proves to the server that the client holds the prepared character world:
// once the render scene, the collision world and any station kit or jukebox
// model are there, the render, collision and announced content hashes are
// compared and the server is answered once per prepared visit, WorldReady or
// WorldLoadFailed with the first failing reason. Runs once a frame; always
// ends by trying to enter the world.
//
//   advance_character_world_readiness(ground, now); // every in-world frame

#include "client/ground/world_entry.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tervanix::client {

// A jukebox model still pending this long (whole seconds) fails the visit.
inline constexpr int64_t JUKEBOX_LOAD_LIMIT_SECONDS = 12;

namespace load_status {
struct Pending { };
struct Ready {
    ContentHash hash;
};
struct Failed {
    std::string reason;
};
} // namespace load_status
using LoadStatus = std::variant<load_status::Pending, load_status::Ready, load_status::Failed>;

// 32 bytes from exactly 64 lowercase hexadecimal digits.
std::expected<ContentHash, std::string> parse_content_hash_hex(std::string_view text);

// The answer for the prepared visit, once: none while undecided or after the
// verdict; sets the entry's verdict when it decides.
std::optional<net::CharacterClientReliable> check_world_content_hashes(
    PendingWorldEntry& entry, const LoadStatus& render, const LoadStatus& collision);

void advance_character_world_readiness(CharacterPlayState& state, GroundInstant now);

} // namespace tervanix::client
