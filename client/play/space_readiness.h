#pragma once
// The answer to the server's PrepareSpace: the client proves that its copy of
// every asset the destination needs has the hash the server expects (against
// the manifest read at session start), loads the environment and the prefabs,
// and answers once: ready (client message 19, with the set's hash) when all
// are resident, or failed (client message 20, with the reason) at the first
// mismatch or load failure. A new PrepareSpace replaces whatever is pending.
//
//     handle_prepare_space(play.space_readiness, play.manifest, loads, order); // on the message
//     if (auto answer = poll_space_preparation(play.space_readiness, loads))    // every frame
//         send(*answer);

#include "assetfmt/manifest.h"
#include "engine/assets.h"
#include "net/client_messages.h"
#include "net/space_records.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tervanix::engine {
struct DrawList;
struct FrameContext;
} // namespace tervanix::engine

namespace tervanix::client::play {

struct PlayState;

// Where one requested asset stands.
namespace asset_load {
struct Loading {
    bool operator==(const Loading&) const = default;
};
struct Resident {
    bool operator==(const Resident&) const = default;
};
struct Failed {
    std::string reason;
    bool operator==(const Failed&) const = default;
};
} // namespace asset_load
using AssetLoadState = std::variant<asset_load::Loading, asset_load::Resident, asset_load::Failed>;

// What the check asks of the asset store; the graphical client binds the
// engine's store (space_loads_of), tests a scripted one.
struct SpaceLoads {
    std::function<engine::AssetHandle(std::string_view id)> request_environment;
    std::function<engine::AssetHandle(std::string_view id)> request_prefab;
    std::function<AssetLoadState(engine::AssetHandle)> environment_state;
    std::function<AssetLoadState(engine::AssetHandle)> prefab_state;
};
SpaceLoads space_loads_of(engine::AssetStore& store);

namespace space_progress {
struct Waiting {
    std::vector<engine::AssetHandle> prefabs; // in request order
    bool operator==(const Waiting&) const = default;
};
struct Failed {
    std::string reason;
    bool operator==(const Failed&) const = default;
};
struct Done {
    bool operator==(const Done&) const = default;
};
} // namespace space_progress
using SpaceProgress = std::variant<space_progress::Waiting, space_progress::Failed, space_progress::Done>;

struct SpacePreparation {
    net::PrepareSpace order;
    SpaceProgress progress;
    engine::AssetHandle environment = 0; // meaningless when failed before loading
};

struct SpaceReadiness {
    std::optional<SpacePreparation> pending;
};

// The manifest the check verifies against, or why it could not be read.
using ManifestSlot = std::variant<assetfmt::Manifest, std::string>;

// Checks the order against the manifest and starts its loads; replaces any
// preparation that was pending.
void handle_prepare_space(SpaceReadiness& readiness, const ManifestSlot& manifest, const SpaceLoads& loads,
    net::PrepareSpace order);

// Once per frame: the answer to send, once per preparation; none while the
// loads go on and after the answer.
std::optional<net::ClientReliable> poll_space_preparation(SpaceReadiness& readiness, const SpaceLoads& loads);

void clear_space_preparation(SpaceReadiness& readiness);

// A destination's assets are being checked or loaded (the transition overlay
// shows meanwhile): a preparation is pending and not yet answered.
bool space_asset_set_pending(const SpaceReadiness& readiness);

// The in-world frame's step: polls with the frame's asset store and sends the
// answer on the play state's command channel.
void run_space_readiness_step(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw,
    std::chrono::steady_clock::time_point now);

} // namespace tervanix::client::play
