/*
 * Supplies builder callbacks that work without a window, keeping what they are given as plain
 * records in the session's two builder slots. A draft fills the interior slot, and later drafts,
 * notices and histories update whatever sits there. Callbacks that touch a record's own fields
 * first cast the slot to the bare type, so those fields are written only when the slot holds such
 * a record. On the exterior side the default refuses to open, while reloading and matching work
 * once something has put a bare record in the slot.
 */
#include "client/player_station/station_builder_hooks.h"

#include "client/player_station/player_station_session.h"

namespace tervanix::client {

namespace {

// Null both for an empty slot and for a builder of another derived type, so callers test the
// result before using it.
template<typename Record>
Record* record_of(const std::unique_ptr<OpenStationBuilder>& builder)
{
    return dynamic_cast<Record*>(builder.get());
}

} // namespace

// Has the signature of the open_exterior_builder hook, so it can be assigned there directly. The
// document and footprint are copied, and the move into the slot destroys the builder that was
// there.
Result<void> keep_exterior_builder_record(PlayerStationSession& session, net::StationId station, std::string name,
    const net::Document& document, const net::Footprint& footprint)
{
    auto record = std::make_unique<ExteriorBuilderRecord>();
    record->station = station;
    record->station_name = std::move(name);
    record->document = document;
    record->footprint = footprint;
    session.exterior_builder = std::move(record);
    return {};
}

StationBuilderHooks default_station_builder_hooks()
{
    StationBuilderHooks hooks;
    // Fills the record completely before it enters the slot, replacing the previous builder
    // whatever its station. The assets root is ignored because nothing is drawn.
    hooks.open_interior_builder = [](PlayerStationSession& session, const net::StationDraftView& draft,
                                      std::string name, const std::optional<std::filesystem::path>&) {
        auto record = std::make_unique<InteriorBuilderRecord>();
        record->station = draft.station;
        record->station_name = std::move(name);
        record->draft_revision = draft.draft_revision.value;
        record->base_layout_revision = draft.base_layout_revision.value;
        record->layout = draft.layout;
        session.interior_builder = std::move(record);
    };
    hooks.replace_builder_draft = [](PlayerStationSession& session, const net::StationDraftView& draft) {
        if (auto* record = record_of<InteriorBuilderRecord>(session.interior_builder)) {
            record->draft_revision = draft.draft_revision.value;
            record->base_layout_revision = draft.base_layout_revision.value;
            record->layout = draft.layout;
        }
        // These two fields belong to the base type, so they are reset even when the cast above
        // found a different kind of builder.
        if (session.interior_builder) {
            session.interior_builder->busy = false;
            session.interior_builder->status_line.reset();
        }
    };
    hooks.show_builder_notice = [](PlayerStationSession& session, std::string text) {
        if (session.interior_builder) {
            session.interior_builder->busy = false;
            session.interior_builder->status_line = std::move(text);
        }
    };
    hooks.show_builder_history = [](PlayerStationSession& session, const net::StationLayoutHistoryView& history) {
        if (auto* record = record_of<InteriorBuilderRecord>(session.interior_builder)) {
            record->base_layout_revision = history.current_revision.value;
            // Replaces the earlier list instead of appending, so a repeated history leaves no
            // duplicates. The draft revision and layout stay as they were.
            record->history.assign(history.revisions.begin(), history.revisions.end());
            record->busy = false;
        }
    };
    // Until the exterior builder window is bound, an accepted draft says so
    // instead of opening a builder nobody could close.
    hooks.open_exterior_builder = [](PlayerStationSession&, net::StationId, std::string, const net::Document&,
                                      const net::Footprint&) -> Result<void> {
        return std::unexpected(Error::msg("The exterior builder is not available"));
    };
    hooks.reload_exterior_builder_document = [](PlayerStationSession& session,
                                                 const net::StationExteriorDraftView& view) {
        // The view's station is not compared here, so the caller must already know that the draft
        // belongs to the open builder.
        if (auto* record = record_of<ExteriorBuilderRecord>(session.exterior_builder)) {
            record->document = view.document;
            record->footprint = view.footprint;
        }
    };
    hooks.matches_builder_document = [](const PlayerStationSession& session, net::StationId station,
                                         const net::Document& document) {
        auto const* record = record_of<ExteriorBuilderRecord>(session.exterior_builder);
        return record && record->station == station && record->document == document;
    };
    return hooks;
}

} // namespace tervanix::client
