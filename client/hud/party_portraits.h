#pragma once
// Portraits of the party members for the party HUD: the pilot character
// rendered offscreen at 128 x 128 in the member's suit colour, read back and
// uploaded as a UI picture. Members who wear the same colour share one
// picture; at most one capture is in flight and no frame waits for the GPU.
//
//   update_party_portraits(cache, services, members);   // once a frame, before the party HUD
//   if (const PortraitEntry* e = find_portrait(cache, key); e && e->texture) draw(*e->texture);

#include "engine/ui.h"
#include "net/party_messages.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tervanix::engine {
struct FrameContext;
}

namespace tervanix::client::hud {

struct PortraitKey {
    uint16_t version = 1;
    std::array<uint8_t, 3> rgb {};
    auto operator<=>(const PortraitKey&) const = default;
};

// "party-portrait-v1-ff8800".
std::string portrait_texture_name(const PortraitKey& key);

enum class PortraitState : uint8_t { Pending, Baking, Ready, Failed };

struct PortraitEntry {
    PortraitState state = PortraitState::Pending;
    std::optional<engine::UiTextureId> texture; // while Ready
    uint64_t last_used = 0;
};

inline constexpr size_t portrait_capacity = 32;

struct PortraitCache {
    std::map<PortraitKey, PortraitEntry> entries;
    std::deque<PortraitKey> queue;
    std::optional<PortraitKey> in_flight;
    uint64_t use_counter = 0;
    std::shared_ptr<void> baker; // the engine's offscreen target and assets, made on the first bake
};

namespace bake_start {
struct Waiting { }; // the assets are still loading
struct Started { };
struct Failed {
    std::string error;
};
} // namespace bake_start
using BakeStart = std::variant<bake_start::Waiting, bake_start::Started, bake_start::Failed>;

namespace bake_poll {
struct NotReady { };
struct Failed {
    std::string error;
};
struct Pixels {
    std::vector<uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
};
} // namespace bake_poll
using BakePoll = std::variant<bake_poll::NotReady, bake_poll::Failed, bake_poll::Pixels>;

// The GPU side of baking, bound to the engine by engine_portrait_services.
struct PortraitServices {
    std::function<BakeStart(PortraitCache&, const PortraitKey&)> begin_bake;
    std::function<BakePoll(PortraitCache&)> poll;
    // Uploads straight-alpha RGBA; none or an error text on failure.
    std::function<std::variant<engine::UiTextureId, std::string>(const std::string& name, const bake_poll::Pixels&)> upload;
    std::function<void(engine::UiTextureId)> free_texture;
};

// Keeps the cache in line with the party (none: no party) and advances the
// baking by at most one step.
void update_party_portraits(PortraitCache& cache, const PortraitServices& services,
    const std::vector<net::PartyMember>* members);

// Records a bake's outcome: a texture for Ready, none for Failed. A key no
// longer in the cache frees the texture and stores nothing.
void store_portrait_result(PortraitCache& cache, const PortraitServices& services, const PortraitKey& key,
    std::optional<engine::UiTextureId> texture);

const PortraitEntry* find_portrait(const PortraitCache& cache, const PortraitKey& key);

// The engine binding: the pilot character's skinned mesh, skeleton and idle
// animation from the asset store, rendered through the frame's offscreen
// capture and uploaded through its UI pictures.
PortraitServices engine_portrait_services(const engine::FrameContext& frame);

} // namespace tervanix::client::hud
