#pragma once
// The exterior builder's editing state: the station's exterior document with
// undo and redo, the armed module kind and the attachment preview under the
// pointer, and the road from Save Draft, Publish and Close to the session's
// requests. Every operation returns its outcome as a value; the window hands
// it to store_exterior_build_result, which turns a failure into the notice.
//
//     select_palette_module_kind(builder.editor, ModuleKind::Habitat);
//     update_attachment_preview(builder.editor, builder.assembly, 0, "out");
//     store_exterior_build_result(builder, commit_pending_attachment(builder.editor));

#include "client/player_station/station_builder_hooks.h"
#include "station_exterior/construction.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tervanix::client {
struct PlayerStationSession;
}

namespace tervanix::client::exterior {

using station_exterior::Assembly;
using station_exterior::Footprint;
using station_exterior::Module;
using station_exterior::ModuleKind;
using net::Document;

// At most this many earlier documents are kept for undo.
inline constexpr size_t undo_limit = 64;

inline constexpr double opening_yaw = -0.95;  // radians
inline constexpr double opening_pitch = 0.75; // radians
inline constexpr double opening_zoom = 1.05;
inline constexpr double min_zoom = 0.65;
inline constexpr double max_zoom = 4.0;

// The armed module placed where the attachment would sit; `document` is the
// edited document with the attachment appended, present only when every
// check passed (a valid preview).
struct AttachmentPreview {
    Module module;
    std::optional<Document> document;
    std::optional<std::string> error;
};

// The inputs of the last preview computation.
struct PreviewKey {
    uint64_t revision = 0;
    uint8_t roll = 0;
    uint64_t parent = 0;
    std::string parent_socket;
    ModuleKind armed_kind = ModuleKind::Connector;
    std::string mount_socket;
    bool operator==(const PreviewKey&) const = default;
};

struct ExteriorEditor {
    Document document;
    Document saved; // as last taken from the server
    std::vector<Document> undo; // newest last
    std::vector<Document> redo; // newest last
    std::optional<Footprint> plot;
    bool placing = false;
    ModuleKind armed_kind = ModuleKind::Connector;
    std::string mount_socket = "in";
    uint8_t roll = 0; // quarter turns, 0..3
    std::optional<AttachmentPreview> preview;
    std::optional<PreviewKey> preview_key;
    std::optional<std::string> notice;
    uint64_t revision = 0; // raised by every applied change
    bool confirm_removal = false;
};

// The open builder, held in the session's exterior_builder slot. `busy` and
// `status_line` of the base are written by the session; the frame moves a
// status line into the editor's notice.
struct ExteriorBuilder : OpenStationBuilder {
    std::optional<uint64_t> selection; // a module index of `assembly`
    ExteriorEditor editor;
    Assembly assembly;
    Footprint plot;
    double yaw = opening_yaw;     // radians
    double pitch = opening_pitch; // radians
    double zoom = opening_zoom;
    bool plan_view = false;
    bool show_sockets = false;
    bool close_confirm = false;
};

namespace builder_action {
struct SaveDraft {
    Document document;
};
struct Publish { };
struct Close { };
} // namespace builder_action
using ExteriorBuilderAction =
    std::variant<builder_action::SaveDraft, builder_action::Publish, builder_action::Close>;

// The result of one editing operation.
struct EditOutcome {
    enum class Kind : uint8_t { Unchanged, Failed, Built };
    Kind kind = Kind::Unchanged;
    std::string error;           // Failed
    std::optional<Assembly> built; // Built
};

// ---- Opening and reloading ----

Result<ExteriorBuilder> open_exterior_builder(
    net::StationId station, std::string station_name, const Document& document, const Footprint& plot);
// A newer server draft: kept history when it equals the edited document.
void reload_exterior_builder_document(ExteriorBuilder& builder, const Document& document);

// ---- Editing ----

bool exterior_document_is_dirty(const ExteriorEditor& editor);
void select_palette_module_kind(ExteriorEditor& editor, ModuleKind kind);
void clear_attachment_preview(ExteriorEditor& editor);
// Recomputes only when the key (revision, roll, parent, socket, kind, mount)
// changed since the last call.
void update_attachment_preview(
    ExteriorEditor& editor, const Assembly& assembly, uint64_t parent, const std::string& parent_socket);
EditOutcome commit_pending_attachment(ExteriorEditor& editor);
EditOutcome rotate_selected_branch(ExteriorEditor& editor, uint64_t module);
EditOutcome remove_selected_branch(ExteriorEditor& editor, uint64_t module);
// The number of modules that removing this one takes with it; 0 when it cannot be removed.
size_t removal_count(const ExteriorEditor& editor, uint64_t module);
EditOutcome undo_exterior_edit(ExteriorEditor& editor);
EditOutcome redo_exterior_edit(ExteriorEditor& editor);
// The one way a new document replaces the edited one; an equal document
// changes nothing.
Result<Assembly> apply_document_edit(ExteriorEditor& editor, const Document& document);
void store_exterior_build_result(ExteriorBuilder& builder, EditOutcome outcome);

// ---- Requests ----

// Save Draft, Publish and Close through the session's outbox. Close also
// works while a request is outstanding (its answer is then dropped).
void handle_exterior_builder_result(PlayerStationSession& session, const ExteriorBuilderAction& action);

// The builder held by the session, when it is the exterior builder.
ExteriorBuilder* exterior_builder_of(PlayerStationSession& session);

} // namespace tervanix::client::exterior
