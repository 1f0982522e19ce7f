#pragma once
// The seams between the player-station session and its two builders (the
// interior Station Builder and the exterior builder). The session decides
// when a builder opens, takes a new draft, shows a notice or closes; the
// builder windows decide what that means for their own editing state. A
// builder keeps its state in a type derived from OpenStationBuilder, held in
// the session's interior_builder or exterior_builder slot.
//
//     session.builders.open_interior_builder = [](PlayerStationSession& s, const net::StationDraftView& d,
//                                                 std::string name, const auto& root) { ... };

#include "common/error.h"
#include "net/player_station_records.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tervanix::client {

struct PlayerStationSession;

// What the session reads of an open builder.
struct OpenStationBuilder {
    virtual ~OpenStationBuilder() = default;
    net::StationId station;
    std::string station_name;
    std::optional<std::string> status_line; // the builder's own notice or refusal
    bool busy = false;                      // a request it queued awaits an answer
};

// The bare exterior builder record: the document the server last gave.
struct ExteriorBuilderRecord : OpenStationBuilder {
    net::Document document;
    net::Footprint footprint;
};

// The bare interior builder record: the draft the server last gave.
struct InteriorBuilderRecord : OpenStationBuilder {
    uint64_t draft_revision = 0;
    uint64_t base_layout_revision = 0;
    net::StationLayout layout;
    std::vector<net::StationLayoutRevisionView> history;
};

struct StationBuilderHooks {
    // A Draft for a station without an open builder: open one (replacing a
    // builder of another station).
    std::function<void(PlayerStationSession&, const net::StationDraftView&, std::string name,
        const std::optional<std::filesystem::path>& assets_root)>
        open_interior_builder;
    // A Draft for the open builder's station: take it as the saved layout.
    std::function<void(PlayerStationSession&, const net::StationDraftView&)> replace_builder_draft;
    // A refusal naming the open builder's station.
    std::function<void(PlayerStationSession&, std::string text)> show_builder_notice;
    // A History for the open builder's station.
    std::function<void(PlayerStationSession&, const net::StationLayoutHistoryView&)> show_builder_history;

    // An accepted exterior draft with no builder open; an error's text is
    // shown instead of a builder.
    std::function<Result<void>(PlayerStationSession&, net::StationId, std::string name, const net::Document&,
        const net::Footprint&)>
        open_exterior_builder;
    // An accepted exterior draft for the open builder's station.
    std::function<void(PlayerStationSession&, const net::StationExteriorDraftView&)> reload_exterior_builder_document;
    // Whether the open exterior builder holds exactly this station and document.
    std::function<bool(const PlayerStationSession&, net::StationId, const net::Document&)> matches_builder_document;
};

// Hooks that keep the bare records above; the exterior builder, which needs
// its window to be closed again, refuses to open until a window binds it.
StationBuilderHooks default_station_builder_hooks();
// An exterior builder hook that keeps the bare record.
Result<void> keep_exterior_builder_record(PlayerStationSession& session, net::StationId station, std::string name,
    const net::Document& document, const net::Footprint& footprint);

} // namespace tervanix::client
