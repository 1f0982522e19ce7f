/*
 * Settles, frame by frame, whether the world the server announced is loaded, and produces the one
 * answer for that visit. The advance function drains the collision loader into the play state,
 * reduces kit and jukebox to one asset status, and folds that into the render side before the
 * hashes are compared. What lasts between frames is the stored collision result or failure and the
 * entry's readiness_verdict, where 2 is undecided, 0 ready and 1 refused.
 */
#include "client/ground/world_readiness.h"

#include "net/character_checks.h"

#include <fmt/format.h>

namespace tervanix::client {

namespace ccr = net::character_client_reliable;

std::expected<ContentHash, std::string> parse_content_hash_hex(std::string_view text)
{
    auto parsed = ContentHash::from_hex(text);
    if (!parsed)
        return std::unexpected("content hash must contain exactly 64 lowercase hexadecimal digits");
    return *parsed;
}

namespace {

net::CharacterClientReliable world_load_failed(const net::WorldVisit& visit, std::string reason)
{
    // The second message of the character stream carries the visit and a
    // reason text: the failure answer to PrepareWorld.
    return ccr::TextRequest { visit, std::move(reason) };
}

} // namespace

std::optional<net::CharacterClientReliable> check_world_content_hashes(
    PendingWorldEntry& entry, const LoadStatus& render, const LoadStatus& collision)
{
    if (entry.readiness_verdict != 2)
        return std::nullopt;
    // Every refusal goes through here so that the verdict leaves 2 together with the message;
    // later frames then stop at the first test and no second answer is made.
    auto const refuse = [&](std::string reason) {
        entry.readiness_verdict = 1;
        return world_load_failed(entry.visit, std::move(reason));
    };
    // Tested before the pending check, so bad encounter metadata refuses the visit without waiting
    // for either load.
    if (entry.info.encounter && !net::validate_mission_spawns(*entry.info.encounter))
        return refuse("invalid ground encounter metadata");
    // Nothing more is decided until both sides have settled: a failed render side is held back
    // while collision is still pending. Past the two failure tests below, both variants must hold
    // Ready, so the std::get calls cannot throw.
    if (std::holds_alternative<load_status::Pending>(render) || std::holds_alternative<load_status::Pending>(collision))
        return std::nullopt;
    if (auto const* failed = std::get_if<load_status::Failed>(&render))
        return refuse(failed->reason);
    if (auto const* failed = std::get_if<load_status::Failed>(&collision))
        return refuse(failed->reason);
    ContentHash const render_hash = std::get<load_status::Ready>(render).hash;
    ContentHash const collision_hash = std::get<load_status::Ready>(collision).hash;
    if (render_hash != collision_hash)
        return refuse("render and collision content hashes differ");
    // The two hashes are equal by now, so one comparison with the announced hash covers both.
    if (render_hash != entry.info.content_hash)
        return refuse("loaded content hash does not match PrepareWorld");
    entry.readiness_verdict = 0;
    return ccr::WorldReady { net::CharacterWorldReady { entry.visit, render_hash } };
}

namespace {

// Takes every waiting loader result; only those of the prepared visit count.
void take_collision_results(CharacterPlayState& state)
{
    while (auto result = poll_collision_loader(state.collision_loader)) {
        PendingWorldEntry const* pending = pending_world(state);
        // A result for another visit is dropped and the loop goes on, so it cannot replace the
        // current visit's world.
        if (!pending || result->visit != pending->visit)
            continue;
        if (auto* loaded = std::get_if<LoadedCollisionWorld>(&result->outcome)) {
            // Has to come before the move on the next line. Each branch clears the other's slot,
            // so a load and a failure are not left stored together.
            character::refresh_collision_world(loaded->world);
            state.loaded_collision = std::move(*loaded);
            state.collision_failure.reset();
        } else {
            state.loaded_collision.reset();
            state.collision_failure = CollisionLoadFailure { result->visit, std::get<std::string>(result->outcome) };
        }
    }
}

// The visit is compared again because a result kept from an earlier visit may still be stored;
// without a match the status is Pending.
LoadStatus collision_status(const CharacterPlayState& state, const PendingWorldEntry& pending)
{
    if (state.loaded_collision && state.loaded_collision->visit == pending.visit)
        return load_status::Ready { state.loaded_collision->content_hash };
    if (state.collision_failure && state.collision_failure->visit == pending.visit)
        return load_status::Failed { state.collision_failure->reason };
    return load_status::Pending {};
}

// The first source that can answer wins: recorded failure, no interior, visuals, then the service
// callback. An interior with neither visuals nor callback counts as ready.
StationKitStatus kit_status(const CharacterPlayState& state, GroundInstant now)
{
    if (state.kit_failure)
        return { StationKitStatus::Kind::Failed, *state.kit_failure };
    if (!state.kit_interior)
        return {};
    if (state.kit_visuals) {
        auto ready = station_kit_readiness(*state.kit_visuals, state.services.prefab_pending, now);
        if (!ready)
            return { StationKitStatus::Kind::Failed, std::move(ready).error() };
        return { *ready ? StationKitStatus::Kind::Ready : StationKitStatus::Kind::Loading, {} };
    }
    if (!state.services.station_kit_status)
        return { StationKitStatus::Kind::Ready, {} };
    return state.services.station_kit_status(*state.kit_interior);
}

StationKitStatus jukebox_status(const CharacterPlayState& state, GroundInstant now)
{
    if (!state.jukebox_console)
        return {};
    uint32_t const prefab = state.jukebox_console->prefab;
    if (state.services.prefab_load_error)
        if (auto error = state.services.prefab_load_error(prefab))
            return { StationKitStatus::Kind::Failed, fmt::format("Jukebox model could not load: {}", *error) };
    // Without a prefab_pending callback the model counts as pending and runs into the time limit
    // below.
    bool const pending = !state.services.prefab_pending || state.services.prefab_pending(prefab);
    if (!pending)
        return { StationKitStatus::Kind::Ready, {} };
    // The cast drops fractions: 11.9 seconds becomes 11 and is still loading, 12.0 reaches the
    // limit and fails.
    auto const waited = std::chrono::duration_cast<std::chrono::seconds>(now - state.jukebox_console->requested_at);
    if (waited.count() < JUKEBOX_LOAD_LIMIT_SECONDS)
        return { StationKitStatus::Kind::Loading, {} };
    return { StationKitStatus::Kind::Failed, "Jukebox model did not load. Re-cook the station kit and reconnect." };
}

// The kit's failure first, then the jukebox's; ready when neither still loads.
StationKitStatus asset_status(const StationKitStatus& kit, const StationKitStatus& jukebox)
{
    using Kind = StationKitStatus::Kind;
    if (kit.kind == Kind::Failed)
        return kit;
    if (jukebox.kind == Kind::Failed)
        return jukebox;
    if (kit.kind == Kind::Loading || jukebox.kind == Kind::Loading)
        return { Kind::Loading, {} };
    return { Kind::Ready, {} };
}

// The scene hash is not asked for until the assets are ready. A missing callback or hash means
// Pending, while a hash text that does not parse is a failure.
LoadStatus render_status(const CharacterPlayState& state, const PendingWorldEntry& pending, const StationKitStatus& assets)
{
    if (assets.kind == StationKitStatus::Kind::Failed)
        return load_status::Failed { assets.failure };
    if (assets.kind == StationKitStatus::Kind::Loading)
        return load_status::Pending {};
    auto hash_text = state.services.scene_content_hash ? state.services.scene_content_hash(pending.scene) : std::nullopt;
    if (!hash_text)
        return load_status::Pending {};
    auto hash = parse_content_hash_hex(*hash_text);
    if (!hash)
        return load_status::Failed { hash.error() };
    return load_status::Ready { *hash };
}

} // namespace

void advance_character_world_readiness(CharacterPlayState& state, GroundInstant now)
{
    // Drained first, so a collision world that arrived since the last frame counts in this frame's
    // comparison.
    take_collision_results(state);
    if (PendingWorldEntry* pending = pending_world(state)) {
        LoadStatus const collision = collision_status(state, *pending);
        StationKitStatus const assets = asset_status(kit_status(state, now), jukebox_status(state, now));
        LoadStatus const render = render_status(state, *pending, assets);
        if (auto answer = check_world_content_hashes(*pending, render, collision); answer && state.services.send)
            state.services.send(std::move(*answer));
    }
    enter_character_world(state);
}

} // namespace tervanix::client
