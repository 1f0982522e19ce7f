#pragma once
// A second pilot's view of the characters around it, kept by a character
// predictor of its own without the on-foot session around it: for tests that
// watch what a client would keep of a crewmate from a LoopbackPilot's
// snapshots.

#include "client/connection.h"
#include "client/ground/character_prediction.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tervanix::client {

// Takes one character snapshot as the on-foot session does, with no doors to
// advance: an owner snapshot is reconciled, a remote part fed. Gives what went
// wrong, if anything.
inline std::optional<std::string> feed_bare_predictor(CharacterPredictor& predictor,
    const CharacterSnapshotMessage& message)
{
    if (auto const* owner = std::get_if<net::character_snapshot::Owner>(&message)) {
        auto const outcome = reconcile_character_prediction(predictor, owner->value, {});
        if (!outcome)
            return prediction_error_text(outcome.error());
        return std::nullopt;
    }
    auto const fed = feed_remote_character_states(predictor, std::get<net::character_snapshot::Remote>(message).value);
    if (!fed)
        return net::fmt_character_snapshot_error(fed.error());
    return std::nullopt;
}

// How many server ticks the predictor's newest word on another character lies
// behind the newest server tick it has seen; none while it does not keep that
// character at all.
inline std::optional<uint64_t> ticks_unnamed(const CharacterPredictor& predictor, uint32_t other)
{
    auto const found = predictor.remote_actors.find(other);
    if (found == predictor.remote_actors.end())
        return std::nullopt;
    uint64_t const named = found->second.back().first;
    return predictor.latest_server_tick - std::min(predictor.latest_server_tick, named);
}

} // namespace tervanix::client
