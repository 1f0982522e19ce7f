/*
 * Keeps the edited exterior document and the assembly built from it in step. An edit produces a
 * candidate document, which check_document must accept before apply_document_edit or step_history
 * swaps it in, so a refused edit leaves document and history as they were. Each swap passes
 * through invalidate_exterior_preview, and the new assembly travels back in an EditOutcome for
 * store_exterior_build_result to install. Save and publish go the other way: they are checked
 * against the session's last known revisions, recorded as the one pending request and then queued.
 */
#include "client/player_station/exterior/exterior_builder.h"

#include "client/player_station/exterior/exterior_placement.h"
#include "client/player_station/player_station_session.h"

#include <glm/matrix.hpp>

#include <algorithm>

namespace tervanix::client::exterior {

namespace {

namespace se = station_exterior;
namespace req = net::station_request;

constexpr const char* publish_dirty_text = "Save the draft before publishing";
constexpr const char* invalid_attachment_text = "Invalid attachment";

// The plot check when the plot is known, else the document's own rules.
Result<Assembly> check_document(const ExteriorEditor& editor, const Document& document)
{
    if (editor.plot)
        return se::validate_document(*editor.plot, document);
    return se::build(document);
}

EditOutcome failed(std::string message)
{
    return EditOutcome { EditOutcome::Kind::Failed, std::move(message), std::nullopt };
}

EditOutcome outcome_of(Result<Assembly> result)
{
    if (!result)
        return failed(result.error().message());
    return EditOutcome { EditOutcome::Kind::Built, {}, std::move(*result) };
}

void invalidate_exterior_preview(ExteriorEditor& editor)
{
    // The revision is part of PreviewKey, so raising it makes the next update_attachment_preview
    // compute afresh even when the pointer has not moved.
    ++editor.revision;
    editor.preview.reset();
    editor.preview_key.reset();
    // A removal confirmed against the old document must not carry over to the new one.
    editor.confirm_removal = false;
    editor.notice.reset();
}

// The pointer leads into module.sockets, so it is valid only while that module lives; null means
// no socket has the name.
const se::Socket* find_socket(const Module& module, const std::string& name)
{
    auto const found = std::ranges::find(module.sockets, name, &se::Socket::name);
    return found == module.sockets.end() ? nullptr : &*found;
}

// Undo and redo: the newest entry of `from` becomes the document, which goes
// onto `to`.
EditOutcome step_history(ExteriorEditor& editor, std::vector<Document>& from, std::vector<Document>& to)
{
    if (from.empty())
        return {};
    // The check comes before any move, so a refused entry stays on its stack and the document is
    // untouched.
    auto checked = check_document(editor, from.back());
    if (!checked)
        return failed(checked.error().message());
    // With undo [A, B] and document C, an undo leaves undo [A], document B and redo [C]. The
    // current document has to be moved out before the entry is moved in. No limit is needed here,
    // because a step shifts one entry between the stacks and their total stays the same.
    to.push_back(std::move(editor.document));
    editor.document = std::move(from.back());
    from.pop_back();
    invalidate_exterior_preview(editor);
    return EditOutcome { EditOutcome::Kind::Built, {}, std::move(*checked) };
}

} // namespace

Result<ExteriorBuilder> open_exterior_builder(
    net::StationId station, std::string station_name, const Document& document, const Footprint& plot)
{
    ExteriorBuilder builder;
    // Set before the check, because check_document picks the plot validation only when editor.plot
    // holds a value.
    builder.editor.plot = plot;
    builder.assembly = TRY(check_document(builder.editor, document));
    // Document and saved start out equal, so the builder opens without unsaved changes.
    builder.editor.document = document;
    builder.editor.saved = document;
    builder.selection = 0;
    builder.station = station;
    builder.station_name = std::move(station_name);
    // The plot is held twice: editor.plot steers the checks, while this one is read for the camera
    // framing and the grid.
    builder.plot = plot;
    return builder;
}

void reload_exterior_builder_document(ExteriorBuilder& builder, const Document& document)
{
    ExteriorEditor& editor = builder.editor;
    auto checked = check_document(editor, document);
    if (!checked) {
        editor.notice = checked.error().message();
        return;
    }
    // This comparison has to run before the assignment below. When the draft that comes back
    // equals what is being edited, the undo steps still lead somewhere sensible and are kept;
    // otherwise they belong to a different line of edits.
    if (!(document == editor.document)) {
        editor.undo.clear();
        editor.redo.clear();
    }
    editor.document = document;
    editor.saved = document;
    invalidate_exterior_preview(editor);
    builder.assembly = std::move(*checked);
    builder.selection = 0;
    builder.busy = false;
}

// Compares contents rather than counting edits, so undoing back to the saved document makes it
// clean again.
bool exterior_document_is_dirty(const ExteriorEditor& editor)
{
    return !(editor.document == editor.saved);
}

void select_palette_module_kind(ExteriorEditor& editor, ModuleKind kind)
{
    editor.armed_kind = kind;
    // Built at the identity only to read its socket names; nothing is added to the document.
    Module const module = se::kit::module(kind, glm::mat4(1.0f), 0);
    const se::Socket* in = find_socket(module, "in");
    editor.mount_socket = in ? in->name : module.sockets.front().name;
    editor.roll = 0;
    editor.placing = true;
    clear_attachment_preview(editor);
}

void clear_attachment_preview(ExteriorEditor& editor)
{
    editor.preview.reset();
    // The key must go with the preview. If it stayed, an update with the same inputs would return
    // early and leave no preview.
    editor.preview_key.reset();
}

void update_attachment_preview(
    ExteriorEditor& editor, const Assembly& assembly, uint64_t parent, const std::string& parent_socket)
{
    PreviewKey key { editor.revision, editor.roll, parent, parent_socket, editor.armed_kind, editor.mount_socket };
    if (editor.preview_key == key)
        return;
    // Stored before the work, so a refused or impossible placement is also remembered and not
    // recomputed every frame.
    editor.preview_key = std::move(key);
    editor.preview.reset();

    // A stale index or unknown socket leaves no preview at all, unlike a failed check, which
    // leaves one with an error.
    if (parent >= assembly.modules.size())
        return;
    Module const& parent_module = assembly.modules[parent];
    const se::Socket* parent_frame = find_socket(parent_module, parent_socket);
    Module const armed = se::kit::module(editor.armed_kind, glm::mat4(1.0f), 0);
    const se::Socket* mount = find_socket(armed, editor.mount_socket);
    if (!parent_frame || !mount)
        return;

    // Read from right to left: the inverse brings the mount socket to the origin, the mating
    // transform applies the roll, and the parent's socket and module transforms carry the result
    // into the world. The armed module was built at the identity, so its socket transform is
    // local, as the inverse requires.
    glm::mat4 const world = parent_module.transform * parent_frame->transform * se::mating_transform(editor.roll)
        * glm::inverse(mount->transform);
    // The new module takes the next free index: with modules 0 to 4 in place it gets 5.
    AttachmentPreview preview { se::kit::module(editor.armed_kind, world, uint32_t(assembly.modules.size())),
        std::nullopt, std::nullopt };
    // Stores the module with an error and no document, so it can still be drawn, in the invalid
    // colour. It moves the preview away, so the caller must return at once.
    auto const refuse = [&](std::string message) {
        preview.error = std::move(message);
        editor.preview = std::move(preview);
    };

    auto attached = se::preview_attach(
        editor.document, parent, parent_socket, editor.armed_kind, editor.mount_socket, editor.roll);
    if (!attached)
        return refuse(attached.error().message());
    if (editor.plot) {
        if (auto fits = se::validate_document(*editor.plot, attached->document); !fits)
            return refuse(fits.error().message());
    }
    auto const& modules = attached->assembly.modules;
    Module const& added = modules.back();
    // Only the added module, last in the list, is tested against the others; with four modules i
    // runs from 0 to 2.
    for (size_t i = 0; i + 1 < modules.size(); ++i)
        if (test_exterior_placement(added, modules[i]))
            return refuse("Overlaps " + modules[i].name);
    preview.document = std::move(attached->document);
    editor.preview = std::move(preview);
}

EditOutcome commit_pending_attachment(ExteriorEditor& editor)
{
    if (!editor.preview)
        return {};
    if (!editor.preview->document)
    {
        std::string const error = editor.preview->error.value_or("");
        return failed(error.empty() ? invalid_attachment_text : error);
    }
    // A copy, because apply_document_edit resets editor.preview, which owns the original.
    Document const candidate = *editor.preview->document;
    return outcome_of(apply_document_edit(editor, candidate));
}

EditOutcome rotate_selected_branch(ExteriorEditor& editor, uint64_t module)
{
    auto rotated = se::rotate_branch(editor.document, module, 1);
    if (!rotated)
        return failed(rotated.error().message());
    auto checked = check_document(editor, *rotated);
    if (!checked)
        return failed(checked.error().message());
    auto const& modules = checked->modules;
    // Turning a branch can move several modules, so every pair is tested once: four modules give
    // six pairs. The editor is not changed until all of them pass.
    for (size_t i = 0; i < modules.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (test_exterior_placement(modules[i], modules[j]))
                return failed(modules[i].name + " overlaps " + modules[j].name);
    return outcome_of(apply_document_edit(editor, *rotated));
}

EditOutcome remove_selected_branch(ExteriorEditor& editor, uint64_t module)
{
    auto removed = se::remove_branch(editor.document, module);
    if (!removed)
        return failed(removed.error().message());
    return outcome_of(apply_document_edit(editor, *removed));
}

// A trial removal on the const document; 7 additions with 4 left over give 3.
size_t removal_count(const ExteriorEditor& editor, uint64_t module)
{
    auto const removed = se::remove_branch(editor.document, module);
    if (!removed)
        return 0;
    return editor.document.additions.size() - removed->additions.size();
}

EditOutcome undo_exterior_edit(ExteriorEditor& editor)
{
    return step_history(editor, editor.undo, editor.redo);
}

EditOutcome redo_exterior_edit(ExteriorEditor& editor)
{
    return step_history(editor, editor.redo, editor.undo);
}

// An equal document still returns its assembly, but adds no undo entry and keeps the redo stack
// and preview.
Result<Assembly> apply_document_edit(ExteriorEditor& editor, const Document& document)
{
    Assembly assembly = TRY(check_document(editor, document));
    if (document == editor.document)
        return assembly;
    editor.undo.push_back(std::move(editor.document));
    // The 65th entry pushes out the oldest, leaving 64.
    if (editor.undo.size() > undo_limit)
        editor.undo.erase(editor.undo.begin());
    editor.redo.clear();
    editor.document = document;
    invalidate_exterior_preview(editor);
    return assembly;
}

void store_exterior_build_result(ExteriorBuilder& builder, EditOutcome outcome)
{
    switch (outcome.kind) {
    case EditOutcome::Kind::Unchanged: return;
    case EditOutcome::Kind::Failed: builder.editor.notice = std::move(outcome.error); return;
    case EditOutcome::Kind::Built:
        builder.assembly = std::move(*outcome.built);
        // The selection is an index into the replaced assembly and could now point at another
        // module or past the end.
        builder.selection.reset();
        return;
    }
}

ExteriorBuilder* exterior_builder_of(PlayerStationSession& session)
{
    // The cast gives null for an empty slot as well as for another builder type, so callers test
    // one result.
    return dynamic_cast<ExteriorBuilder*>(session.exterior_builder.get());
}

void handle_exterior_builder_result(PlayerStationSession& session, const ExteriorBuilderAction& action)
{
    if (std::holds_alternative<builder_action::Close>(action)) {
        // An answer still on its way finds no request to match and is dropped.
        session.exterior_builder.reset();
        session.last_exterior.reset();
        session.exterior_request.reset();
        return;
    }
    // One request at a time; Close is handled above so that it does not wait for the answer.
    if (session.exterior_request)
        return;
    ExteriorBuilder* builder = exterior_builder_of(session);
    if (!builder || !session.last_exterior || session.last_exterior->station != builder->station)
        return;
    LastExterior const last = *session.last_exterior;
    std::optional<net::StationRequest> request;
    net::StationRequestKind kind {};
    if (auto const* save = std::get_if<builder_action::SaveDraft>(&action)) {
        // A save whose document no longer matches the editor is dropped without a notice.
        if (!(save->document == builder->editor.document))
            return;
        request = req::SaveExterior { builder->station, last.revision, last.draft_revision, net::Box<Document> { save->document } };
        kind = net::StationRequestKind::SaveExterior;
    } else {
        // The publish request carries only revisions and no document, so unsaved edits would be
        // left out of it.
        if (exterior_document_is_dirty(builder->editor)) {
            builder->editor.notice = publish_dirty_text;
            return;
        }
        request = req::PublishExterior { builder->station, last.revision, last.draft_revision };
        kind = net::StationRequestKind::PublishExterior;
    }
    builder->busy = true;
    builder->editor.notice.reset();
    builder->status_line.reset();
    session.exterior_request = PendingExteriorRequest {
        .expected = std::pair { last.revision, last.draft_revision }, .station = builder->station, .kind = kind };
    queue_station_request(session, std::move(*request));
}

} // namespace tervanix::client::exterior
