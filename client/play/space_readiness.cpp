/*
 * Prepares the assets a PrepareSpace order names and produces one answer to it.
 * handle_prepare_space checks the order against the local manifest, requests the loads and stores
 * the result as the pending preparation. poll_space_preparation, run each frame, moves it from
 * Waiting or Failed to Done and returns SpaceReady or SpaceFailed on that change. Done stays in
 * place afterwards, so the answer is not repeated before a new order arrives.
 */
#include "client/play/space_readiness.h"

#include "client/play/play_state.h"
#include "engine/frame.h"
#include "net/snapshot_assembly.h"
#include "station_exterior/recipe.h"

#include <algorithm>

namespace tervanix::client::play {

namespace {

namespace cr = net::client_reliable;

constexpr assetfmt::AssetKind asset_kind_of(net::SpaceAssetKind kind)
{
    return static_cast<assetfmt::AssetKind>(net::asset_kind_number(kind));
}

// The cast above relies on both enums sharing their numbers; a mismatch in these three kinds stops
// the build instead of looking up the wrong asset.
static_assert(asset_kind_of(net::SpaceAssetKind::Prefab) == assetfmt::AssetKind::Prefab
    && asset_kind_of(net::SpaceAssetKind::Cubemap) == assetfmt::AssetKind::Cubemap
    && asset_kind_of(net::SpaceAssetKind::Lut) == assetfmt::AssetKind::Lut);

// The verified requirements, or the reason the order cannot be prepared.
std::variant<std::vector<net::SpaceAssetRequirement>, std::string> verify_requirements(
    const assetfmt::Manifest& manifest, const net::PrepareSpace& order)
{
    std::vector<net::SpaceAssetRequirement> kept;
    kept.reserve(order.assets.size());
    for (net::SpaceAssetRequirement const& requirement : order.assets) {
        auto const hash = station_exterior::resolve_content_hash(manifest, asset_kind_of(requirement.kind), requirement.id);
        if (!hash)
            return requirement.id + ": " + hash.error().one_line();
        if (*hash != requirement.content_hash)
            return "destination asset hash mismatch: " + requirement.id;
        kept.push_back(requirement);
    }
    // Every requirement has passed by now, so kept equals the order's list in the same sequence.
    // The fold checks that this list is the one the order's overall hash was made for.
    if (net::fold_content_hashes(kept) != order.content_hash)
        return std::string("destination asset-set hash mismatch");
    return kept;
}

// The hull prefab and every required prefab, once each, in byte order.
std::vector<std::string> prefab_set(const net::PrepareSpace& order)
{
    std::vector<std::string> ids { order.hull_prefab };
    for (net::SpaceAssetRequirement const& requirement : order.assets)
        if (requirement.kind == net::SpaceAssetKind::Prefab)
            ids.push_back(requirement.id);
    // unique drops only adjacent repeats, so the sort has to come first. A hull "b" with required
    // prefabs "a" and "b" gives "a", "b", and the hull is requested once.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Loads are requested only after the whole order has been verified, so a rejected order starts
// none and leaves environment as the caller set it.
SpaceProgress start_preparation(const ManifestSlot& manifest, const SpaceLoads& loads, const net::PrepareSpace& order,
    engine::AssetHandle& environment)
{
    if (auto const* error = std::get_if<std::string>(&manifest))
        return space_progress::Failed { *error };
    auto verified = verify_requirements(std::get<assetfmt::Manifest>(manifest), order);
    if (auto* reason = std::get_if<std::string>(&verified))
        return space_progress::Failed { std::move(*reason) };
    environment = loads.request_environment(order.environment);
    space_progress::Waiting waiting;
    for (std::string const& id : prefab_set(order))
        waiting.prefabs.push_back(loads.request_prefab(id));
    return waiting;
}

std::optional<std::string> first_failure(const SpacePreparation& preparation, const space_progress::Waiting& waiting,
    const SpaceLoads& loads)
{
    // The state is held in the if statement because failed points into it. A failure is reported
    // even while other assets are still loading.
    if (auto const state = loads.environment_state(preparation.environment);
        auto const* failed = std::get_if<asset_load::Failed>(&state))
        return failed->reason;
    for (engine::AssetHandle const prefab : waiting.prefabs)
        if (auto const state = loads.prefab_state(prefab); auto const* failed = std::get_if<asset_load::Failed>(&state))
            return failed->reason;
    return std::nullopt;
}

bool all_resident(const SpacePreparation& preparation, const space_progress::Waiting& waiting, const SpaceLoads& loads)
{
    if (!std::holds_alternative<asset_load::Resident>(loads.environment_state(preparation.environment)))
        return false;
    return std::all_of(waiting.prefabs.begin(), waiting.prefabs.end(), [&](engine::AssetHandle prefab) {
        return std::holds_alternative<asset_load::Resident>(loads.prefab_state(prefab));
    });
}

} // namespace

SpaceLoads space_loads_of(engine::AssetStore& store)
{
    // The lambdas keep a reference to the store, so the result must not outlive it; the frame step
    // builds a new set on each call.
    return SpaceLoads {
        .request_environment = [&store](std::string_view id) { return engine::request_environment(store, id); },
        .request_prefab = [&store](std::string_view id) { return engine::request_prefab(store, id); },
        .environment_state = [&store](engine::AssetHandle handle) -> AssetLoadState {
            // The error is checked before readiness, since a failed load that is merely not ready
            // would otherwise count as Loading and be waited on without end.
            if (auto error = engine::environment_load_error(store, handle))
                return asset_load::Failed { std::move(*error) };
            if (!engine::environment_ready(store, handle))
                return asset_load::Loading {};
            return asset_load::Resident {};
        },
        .prefab_state = [&store](engine::AssetHandle handle) -> AssetLoadState {
            if (auto error = engine::prefab_load_error(store, handle))
                return asset_load::Failed { std::move(*error) };
            if (!engine::get_prefab(store, handle))
                return asset_load::Loading {};
            return asset_load::Resident {};
        },
    };
}

void handle_prepare_space(SpaceReadiness& readiness, const ManifestSlot& manifest, const SpaceLoads& loads,
    net::PrepareSpace order)
{
    engine::AssetHandle environment = 0;
    // This reads the order, so it must run before the order is moved into the preparation. A
    // failure is stored here, not sent; the next poll reports it. Any earlier pending order is
    // replaced without an answer.
    SpaceProgress progress = start_preparation(manifest, loads, order, environment);
    readiness.pending = SpacePreparation { std::move(order), std::move(progress), environment };
}

std::optional<net::ClientReliable> poll_space_preparation(SpaceReadiness& readiness, const SpaceLoads& loads)
{
    if (!readiness.pending)
        return std::nullopt;
    SpacePreparation& preparation = *readiness.pending;
    if (auto const* waiting = std::get_if<space_progress::Waiting>(&preparation.progress)) {
        if (auto failure = first_failure(preparation, *waiting, loads)) {
            // Replacing the progress destroys the Waiting value, so waiting must not be used after
            // this. Control then falls through to the Failed branch, which answers in the same
            // call.
            preparation.progress = space_progress::Failed { std::move(*failure) };
        } else {
            if (!all_resident(preparation, *waiting, loads))
                return std::nullopt;
            // The handles go; the assets stay loaded in the store.
            preparation.progress = space_progress::Done {};
            return cr::SpaceReady { preparation.order.transition, preparation.order.content_hash };
        }
    }
    if (auto* failed = std::get_if<space_progress::Failed>(&preparation.progress)) {
        // The reason is moved into the answer before progress becomes Done, because failed points
        // into the value that assignment destroys.
        net::ClientReliable answer = cr::SpaceFailed { preparation.order.transition, std::move(failed->reason) };
        preparation.progress = space_progress::Done {};
        return answer;
    }
    return std::nullopt;
}

// Dropping an unanswered order this way means neither SpaceReady nor SpaceFailed is produced for
// it.
void clear_space_preparation(SpaceReadiness& readiness)
{
    readiness.pending.reset();
}

// A failure that has not been reported yet still counts as pending; a Done preparation does not,
// although it is still stored.
bool space_asset_set_pending(const SpaceReadiness& readiness)
{
    return readiness.pending && !std::holds_alternative<space_progress::Done>(readiness.pending->progress);
}

void run_space_readiness_step(PlayState& play, const engine::FrameContext& frame, engine::DrawList&,
    std::chrono::steady_clock::time_point)
{
    if (auto answer = poll_space_preparation(play.space_readiness, space_loads_of(frame.assets)))
        send_reliable(play, std::move(*answer));
}

} // namespace tervanix::client::play
