// The exterior builder's editing model: undo and redo with their cap, the
// equal-document no-op, reloads, attachment previews and their messages,
// branch rotation and removal, and Save Draft, Publish and Close through the
// player-station session.

#include "client/player_station/exterior/exterior_builder.h"
#include "client/player_station/exterior/exterior_placement.h"
#include "client/player_station/player_station_session.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

namespace tervanix::client::exterior {
namespace {

namespace se = station_exterior;
namespace req = net::station_request;

constexpr net::StationId builder_station { 7 };
// Large enough for the layouts the tests build on it, so a refusal there comes from the document
// or the attachment and not from the plot.
constexpr Footprint roomy_plot { 200.0f, 80.0f };

// A hub core with one habitat on its "out" socket.
Document hub_with_habitat()
{
    Document document = se::create_document(ModuleKind::Hub);
    document.name = "Quell Spire";
    // The fields are parent module, parent socket, kind, mount socket and roll. Module 0 is the
    // core and addition n becomes module n + 1, so this habitat is module 1. Selections, rotations
    // and removals below use these module numbers.
    document.additions.push_back({ 0, "out", ModuleKind::Habitat, "in", 0 });
    return document;
}

ExteriorBuilder opened_builder(const Document& document = hub_with_habitat())
{
    auto builder = open_exterior_builder(builder_station, "Quell Spire 7", document, roomy_plot);
    // An ASSERT cannot be used in a function that returns a value, so this is an EXPECT. The error
    // text is read only when the check fails.
    EXPECT_TRUE(builder.has_value()) << (builder ? "" : builder.error().one_line());
    return std::move(*builder);
}

Document renamed(const Document& document, int edit)
{
    // A new name is enough to make two documents unequal and leaves the modules alone, so it
    // serves as an edit that still builds. Different numbers give different documents.
    Document next = document;
    next.name = "Edit " + std::to_string(edit);
    return next;
}

TEST(ExteriorBuilderModel, OpensFramedOnTheCoreWithCleanState)
{
    ExteriorBuilder const builder = opened_builder();
    EXPECT_EQ(builder.selection, 0u);
    EXPECT_EQ(builder.assembly.modules.size(), 2u);
    EXPECT_EQ(builder.yaw, -0.95);
    EXPECT_EQ(builder.pitch, 0.75);
    EXPECT_EQ(builder.zoom, 1.05);
    EXPECT_FALSE(exterior_document_is_dirty(builder.editor));
    EXPECT_EQ(builder.editor.armed_kind, ModuleKind::Connector);
    EXPECT_EQ(builder.editor.mount_socket, "in");
    EXPECT_FALSE(builder.editor.placing);

    Document broken = hub_with_habitat();
    // The hub has no socket of this name, so the document cannot be built. Later tests use the
    // same addition whenever they need a document that fails.
    broken.additions.push_back({ 0, "nowhere", ModuleKind::Habitat, "in", 0 });
    EXPECT_FALSE(open_exterior_builder(builder_station, "x", broken, roomy_plot)) << "a document that fails does not open";
}

TEST(ExteriorBuilderModel, SeventyEditsKeepTheLastSixtyFourForUndo)
{
    ExteriorBuilder builder = opened_builder();
    ExteriorEditor& editor = builder.editor;
    std::vector<Document> after_edit { editor.document }; // after_edit[n]: the document after edit n
    for (int edit = 1; edit <= 70; ++edit) {
        after_edit.push_back(renamed(editor.document, edit));
        ASSERT_TRUE(apply_document_edit(editor, after_edit.back()));
    }
    // Undo stores the document from before each edit, so 70 edits push after_edit[0] to
    // after_edit[69]. The cap of 64 drops the oldest six, leaving [6] to [69].
    ASSERT_EQ(editor.undo.size(), 64u);
    EXPECT_EQ(editor.undo.front(), after_edit[6]);
    EXPECT_EQ(editor.undo.back(), after_edit[69]);
    for (int undo = 0; undo < 64; ++undo)
        ASSERT_EQ(undo_exterior_edit(editor).kind, EditOutcome::Kind::Built);
    EXPECT_EQ(editor.document, after_edit[6]);
    EXPECT_EQ(undo_exterior_edit(editor).kind, EditOutcome::Kind::Unchanged) << "a 65th undo does nothing";
    EXPECT_EQ(editor.redo.size(), 64u);
    // An undo moves one step from undo to redo, so the two stacks together stay within the cap of
    // 64.
    EXPECT_LE(editor.undo.size() + editor.redo.size(), 64u);

    ASSERT_EQ(redo_exterior_edit(editor).kind, EditOutcome::Kind::Built);
    EXPECT_EQ(editor.document, after_edit[7]);
    // The redo above left 63 steps to redo. They lead away from a document that this edit
    // replaces, so they have to go.
    ASSERT_TRUE(apply_document_edit(editor, renamed(editor.document, 99)));
    EXPECT_TRUE(editor.redo.empty()) << "a new edit empties redo";
}

TEST(ExteriorBuilderModel, AnEqualDocumentChangesNothing)
{
    ExteriorBuilder builder = opened_builder();
    ExteriorEditor& editor = builder.editor;
    // One edit and its undo leave undo empty and one step in redo, so a no-op that recorded a step
    // or cleared redo would show. The notice and preview are put in by hand as markers for the
    // same purpose.
    ASSERT_TRUE(apply_document_edit(editor, renamed(editor.document, 1)));
    ASSERT_EQ(undo_exterior_edit(editor).kind, EditOutcome::Kind::Built);
    editor.notice = "kept";
    editor.preview = AttachmentPreview { se::kit::module(ModuleKind::Connector, glm::mat4(1.0f), 2), {}, "kept" };
    uint64_t const revision = editor.revision;

    auto const same = apply_document_edit(editor, editor.document);
    ASSERT_TRUE(same);
    // The call still returns the assembly of the unchanged document, so a caller can use the
    // result as after a real edit.
    EXPECT_EQ(same->modules.size(), 2u);
    EXPECT_TRUE(editor.undo.empty());
    EXPECT_EQ(editor.redo.size(), 1u);
    EXPECT_EQ(editor.notice, "kept");
    EXPECT_TRUE(editor.preview);
    EXPECT_EQ(editor.revision, revision);
}

TEST(ExteriorBuilderModel, ReloadKeepsHistoryOnlyForTheSameDocument)
{
    struct Case {
        const char* name;
        bool same_document;
        size_t undo_after;
    };
    // If the server sends back what the editor holds, the one undo step still fits and stays.
    // Another document makes that step meaningless, so history is cleared. Both cases end with the
    // server's document as the saved one.
    for (Case const c : { Case { "the edited document comes back", true, 1 }, Case { "another document", false, 0 } }) {
        SCOPED_TRACE(c.name);
        ExteriorBuilder builder = opened_builder();
        ASSERT_TRUE(apply_document_edit(builder.editor, renamed(builder.editor.document, 1)));
        // Busy and selection are moved away from their expected values first, so the checks below
        // prove that the reload itself resets them and selects the core again.
        builder.busy = true;
        builder.selection.reset();
        Document const server = c.same_document ? builder.editor.document : renamed(builder.editor.document, 2);
        reload_exterior_builder_document(builder, server);
        EXPECT_EQ(builder.editor.undo.size(), c.undo_after);
        EXPECT_EQ(builder.editor.saved, server);
        EXPECT_FALSE(exterior_document_is_dirty(builder.editor));
        EXPECT_FALSE(builder.busy);
        EXPECT_EQ(builder.selection, 0u);
    }

    ExteriorBuilder builder = opened_builder();
    Document broken = hub_with_habitat();
    broken.additions.push_back({ 0, "nowhere", ModuleKind::Habitat, "in", 0 });
    Document const before = builder.editor.document;
    reload_exterior_builder_document(builder, broken);
    EXPECT_EQ(builder.editor.document, before) << "a draft that fails the check is not taken";
    EXPECT_TRUE(builder.editor.notice);
}

TEST(ExteriorBuilderModel, AnUndoWhoseDocumentFailsLeavesEverything)
{
    ExteriorBuilder builder = opened_builder();
    Document broken = hub_with_habitat();
    broken.additions.push_back({ 0, "nowhere", ModuleKind::Habitat, "in", 0 });
    // The failing document is put straight onto the undo stack, so the build fails during the undo
    // itself.
    builder.editor.undo.push_back(broken);
    Document const before = builder.editor.document;
    EditOutcome const outcome = undo_exterior_edit(builder.editor);
    EXPECT_EQ(outcome.kind, EditOutcome::Kind::Failed);
    EXPECT_FALSE(outcome.error.empty());
    // The step stays on the stack and nothing reaches redo: history moves only once the older
    // document has been built.
    EXPECT_EQ(builder.editor.undo.size(), 1u);
    EXPECT_TRUE(builder.editor.redo.empty());
    EXPECT_EQ(builder.editor.document, before);
    // Storing a failed outcome puts its error into the notice, which is how the message reaches
    // the builder.
    store_exterior_build_result(builder, outcome);
    EXPECT_EQ(builder.editor.notice, outcome.error);
}

TEST(ExteriorBuilderModel, PreviewsAreComputedOncePerKey)
{
    ExteriorBuilder builder = opened_builder();
    ExteriorEditor& editor = builder.editor;
    select_palette_module_kind(editor, ModuleKind::Connector);
    EXPECT_TRUE(editor.placing);
    EXPECT_EQ(editor.mount_socket, "in");

    update_attachment_preview(editor, builder.assembly, 0, "port");
    ASSERT_TRUE(editor.preview);
    ASSERT_TRUE(editor.preview->document) << editor.preview->error.value_or("");
    EXPECT_EQ(editor.preview->module.kind, ModuleKind::Connector);

    // The same key finds the stored preview; a marked copy survives.
    editor.preview->error = "marker";
    update_attachment_preview(editor, builder.assembly, 0, "port");
    EXPECT_EQ(editor.preview->error, "marker");
    editor.roll = 1;
    update_attachment_preview(editor, builder.assembly, 0, "port");
    EXPECT_FALSE(editor.preview->error) << "a new roll is a new key";

    struct Case {
        const char* name;
        uint64_t parent;
        std::string socket;
        std::string mount;
    };
    // When the parent, its socket or the armed module's mount cannot be found, the earlier preview
    // is dropped too. Otherwise a later commit could attach at a place that is no longer pointed
    // at.
    for (Case const& c : { Case { "a socket the parent lacks", 0, "aft", "in" }, Case { "a missing parent", 9, "out", "in" },
             Case { "a mount the armed module lacks", 0, "port", "side" } }) {
        SCOPED_TRACE(c.name);
        editor.mount_socket = c.mount;
        update_attachment_preview(editor, builder.assembly, c.parent, c.socket);
        EXPECT_FALSE(editor.preview) << "no preview and no message";
    }
}

TEST(ExteriorBuilderModel, CommittingAttachesAndKeepsTheKindArmed)
{
    ExteriorBuilder builder = opened_builder();
    ExteriorEditor& editor = builder.editor;
    EXPECT_EQ(commit_pending_attachment(editor).kind, EditOutcome::Kind::Unchanged) << "no preview";

    // This preview has no document to apply and an empty error, so the commit falls back to its
    // fixed message.
    editor.preview = AttachmentPreview { se::kit::module(ModuleKind::Connector, glm::mat4(1.0f), 2), {}, "" };
    EditOutcome const refused = commit_pending_attachment(editor);
    EXPECT_EQ(refused.kind, EditOutcome::Kind::Failed);
    EXPECT_EQ(refused.error, "Invalid attachment");

    select_palette_module_kind(editor, ModuleKind::Connector);
    update_attachment_preview(editor, builder.assembly, 0, "port");
    EditOutcome built = commit_pending_attachment(editor);
    ASSERT_EQ(built.kind, EditOutcome::Kind::Built) << built.error;
    // The commit works on the editor alone. The builder's assembly and selection follow when the
    // outcome is stored: core, habitat and connector make 3 modules, and nothing is selected.
    store_exterior_build_result(builder, std::move(built));
    EXPECT_EQ(builder.assembly.modules.size(), 3u);
    EXPECT_FALSE(builder.selection);
    EXPECT_TRUE(exterior_document_is_dirty(editor));
    // Placing stays on with the same kind, so another connector can be attached without going back
    // to the palette.
    EXPECT_TRUE(editor.placing);
    EXPECT_EQ(editor.armed_kind, ModuleKind::Connector);
    EXPECT_FALSE(editor.preview) << "the applied edit drops the preview";
}

TEST(ExteriorBuilderModel, RemovalCountsTheBranchAndRotationTurnsIt)
{
    Document document = hub_with_habitat();
    document.additions.push_back({ 1, "out", ModuleKind::Connector, "in", 0 });
    ExteriorBuilder builder = opened_builder(document);
    ExteriorEditor& editor = builder.editor;
    // The count includes the module itself: the habitat, module 1, carries the connector, module
    // 2. The core gives 0 because it is not an addition.
    EXPECT_EQ(removal_count(editor, 1), 2u);
    EXPECT_EQ(removal_count(editor, 0), 0u) << "the core cannot be removed";

    EditOutcome const core = rotate_selected_branch(editor, 0);
    EXPECT_EQ(core.kind, EditOutcome::Kind::Failed);

    EditOutcome rotated = rotate_selected_branch(editor, 2);
    ASSERT_EQ(rotated.kind, EditOutcome::Kind::Built) << rotated.error;
    // Module 2 is additions[1], and one rotation takes its roll from 0 to 1.
    EXPECT_EQ(editor.document.additions[1].roll, 1);

    EditOutcome removed = remove_selected_branch(editor, 1);
    ASSERT_EQ(removed.kind, EditOutcome::Kind::Built) << removed.error;
    store_exterior_build_result(builder, std::move(removed));
    EXPECT_EQ(builder.assembly.modules.size(), 1u);
    // The rotation and the removal are one undo step each; the refused rotation of the core adds
    // none. Removing the habitat took the connector along in the same step.
    EXPECT_EQ(editor.undo.size(), 2u);
}

// ---- Save Draft, Publish and Close ----

struct ExteriorSessionCase : ::testing::Test {
    PlayerStationSession session;
    // Borrowed from session.exterior_builder, which owns the object. Once a Close has reset that
    // owner, this pointer must not be used.
    ExteriorBuilder* builder = nullptr;

    void SetUp() override
    {
        session.exterior_builder = std::make_unique<ExteriorBuilder>(opened_builder());
        builder = exterior_builder_of(session);
        // The station has to match the builder's, or the session drops its actions. The two
        // numbers are the revision and the draft revision that a save sends along.
        session.last_exterior = LastExterior { builder_station, 3, 4 };
    }
};

TEST_F(ExteriorSessionCase, SaveQueuesTheDocumentWithTheRevisionsTaken)
{
    ASSERT_TRUE(apply_document_edit(builder->editor, renamed(builder->editor.document, 1)));
    handle_exterior_builder_result(session, builder_action::SaveDraft { builder->editor.document });
    ASSERT_EQ(session.outbox.size(), 1u);
    auto const* save = std::get_if<req::SaveExterior>(&session.outbox.front());
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->station, builder_station);
    EXPECT_EQ(save->revision, 3u);
    EXPECT_EQ(save->draft_revision, 4u);
    EXPECT_EQ(*save->document, builder->editor.document);
    EXPECT_TRUE(builder->busy);
    ASSERT_TRUE(session.exterior_request);
    EXPECT_EQ(session.exterior_request->kind, net::StationRequestKind::SaveExterior);

    // The save is still waiting for its answer, so this Publish is neither queued nor kept for
    // later.
    handle_exterior_builder_result(session, builder_action::Publish {});
    EXPECT_EQ(session.outbox.size(), 1u) << "nothing more while a request is outstanding";
}

TEST_F(ExteriorSessionCase, PublishNeedsASavedDocument)
{
    ASSERT_TRUE(apply_document_edit(builder->editor, renamed(builder->editor.document, 1)));
    handle_exterior_builder_result(session, builder_action::Publish {});
    EXPECT_TRUE(session.outbox.empty());
    EXPECT_EQ(builder->editor.notice, "Save the draft before publishing");

    // Dirtiness follows from comparing with the saved document, so undoing back to it is enough
    // and Publish goes through without a save.
    ASSERT_EQ(undo_exterior_edit(builder->editor).kind, EditOutcome::Kind::Built);
    handle_exterior_builder_result(session, builder_action::Publish {});
    ASSERT_EQ(session.outbox.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<req::PublishExterior>(session.outbox.front()));
}

TEST_F(ExteriorSessionCase, CloseWorksWhileARequestIsOutstanding)
{
    handle_exterior_builder_result(session, builder_action::Publish {});
    ASSERT_TRUE(session.exterior_request);
    // Close drops the builder, the outstanding request and the remembered revisions together, so
    // nothing is left for a late answer to be matched with.
    handle_exterior_builder_result(session, builder_action::Close {});
    EXPECT_FALSE(session.exterior_builder);
    EXPECT_FALSE(session.exterior_request);
    EXPECT_FALSE(session.last_exterior);
}

TEST_F(ExteriorSessionCase, ActionsForAnotherStationAreDropped)
{
    // The session now remembers station 8 while the builder edits station 7. The action is dropped
    // before busy is set, as no answer would come to clear it.
    session.last_exterior = LastExterior { net::StationId { 8 }, 3, 4 };
    handle_exterior_builder_result(session, builder_action::Publish {});
    EXPECT_TRUE(session.outbox.empty());
    EXPECT_FALSE(builder->busy);
}

} // namespace
} // namespace tervanix::client::exterior

namespace tervanix::client::exterior {
namespace {

// An editor without a plot: only the document's rules and the builder's own
// overlap test refuse an edit, so their messages show.
ExteriorBuilder unplotted_builder(const Document& document)
{
    ExteriorBuilder builder;
    builder.editor.document = document;
    builder.editor.saved = document;
    // Builds the assembly directly instead of through open_exterior_builder, which takes a plot.
    // Document and saved copy are equal, so the builder starts clean.
    auto assembly = se::build(document);
    EXPECT_TRUE(assembly);
    builder.assembly = std::move(*assembly);
    return builder;
}

TEST(ExteriorBuilderModel, OverlapsAreNamedByTheModuleInTheWay)
{
    Document document = se::create_document(ModuleKind::Hub);
    document.additions.push_back({ 0, "out", ModuleKind::Dock, "in", 0 });
    ExteriorBuilder builder = unplotted_builder(document);
    ExteriorEditor& editor = builder.editor;
    // The first armed kind, socket and roll whose preview runs into a module.
    auto const find_refusal = [&]() -> std::optional<std::string> {
        // Searches instead of fixing one case, so the test does not depend on the exact shape of a
        // single module kind. Each kind is tried on five sockets of the core with four rolls, 20
        // previews in all.
        for (ModuleKind const kind : se::all_module_kinds) {
            select_palette_module_kind(editor, kind);
            for (std::string const socket : { "port", "starboard", "dorsal", "ventral", "in" }) {
                for (uint8_t roll = 0; roll < 4; ++roll) {
                    editor.roll = roll;
                    update_attachment_preview(editor, builder.assembly, 0, socket);
                    // Refusals for other reasons are passed over. Returning here leaves the
                    // refused preview in the editor, and the commit further down relies on finding
                    // it there.
                    if (editor.preview && editor.preview->error && editor.preview->error->starts_with("Overlaps "))
                        return editor.preview->error;
                }
            }
        }
        return std::nullopt;
    };
    std::optional<std::string> const refusal = find_refusal();
    ASSERT_TRUE(refusal) << "some attachment beside the hangar runs into it";
    bool const names_a_module = std::ranges::any_of(
        builder.assembly.modules, [&](const Module& m) { return *refusal == "Overlaps " + m.name; });
    EXPECT_TRUE(names_a_module) << *refusal;
    EXPECT_FALSE(editor.preview->document);
    // A preview with a message of its own hands that message to the commit, in place of the
    // general "Invalid attachment".
    EditOutcome const committed = commit_pending_attachment(editor);
    EXPECT_EQ(committed.error, *refusal);
}

TEST(ExteriorBuilderModel, ARotationIntoAnotherModuleNamesBoth)
{
    std::optional<std::string> refusal;
    for (ModuleKind const kind : se::all_module_kinds) {
        Document document = se::create_document(ModuleKind::Hub);
        document.additions.push_back({ 0, "out", ModuleKind::Dock, "in", 0 });
        document.additions.push_back({ 0, "port", kind, "in", 0 });
        // The starting layout has to be valid, so that a later refusal is caused by the turn.
        // Kinds that do not fit on this socket are skipped.
        if (!se::build(document))
            continue;
        ExteriorBuilder builder = unplotted_builder(document);
        // Three turns reach rolls 1, 2 and 3; a fourth would come back to the start.
        for (int turn = 0; turn < 3 && !refusal; ++turn) {
            EditOutcome const outcome = rotate_selected_branch(builder.editor, 2);
            if (outcome.kind == EditOutcome::Kind::Failed && outcome.error.find(" overlaps ") != std::string::npos) {
                refusal = outcome.error;
                // The roll equals the number of turns taken so far: if the second attempt is
                // refused, turn is 1 and the roll is still 1.
                EXPECT_EQ(builder.editor.document.additions[1].roll, turn) << "the refused turn changes nothing";
            }
        }
        if (refusal)
            break;
    }
    ASSERT_TRUE(refusal) << "some branch turned beside the hangar runs into it";
    // The number in a name is the module's position plus one, so the core is 01 and the hangar 02.
    // The turned branch may run into either, depending on which kind is refused first.
    EXPECT_TRUE(refusal->ends_with("overlaps Pressure junction 01") || refusal->ends_with("overlaps Service hangar 02"))
        << *refusal;
}

} // namespace
} // namespace tervanix::client::exterior
