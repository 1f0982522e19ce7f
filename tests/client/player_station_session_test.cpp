// The player-station session: what each server answer does to it, in
// sequences that follow the requests the screens queue; the outbox's order
// and what clearing the session keeps; and the time limit on every
// outstanding marker.

#include "client/player_station/player_station_session.h"
#include "client/player_station/station_placement.h"
#include "tests/support/station_samples.h"

#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace tervanix::client {
namespace {

namespace psm = net::player_station_message;
namespace req = net::station_request;
namespace samples = net::samples;
using Kind = net::StationRequestKind;
using Reason = net::PlayerStationRefusalReason;
using namespace std::chrono_literals;

// Passed as the local pilot to every apply_player_station_message call here. Cases that need
// somebody else's station overwrite the sample's owner with another id, such as 7 or 9.
constexpr net::PilotId session_pilot { 42 }; // the samples' owner
constexpr net::ZoneId session_zone { 3 };
// One hour past the clock's epoch, so it differs from a default-constructed time point. The tests
// pass times explicitly and never read the real clock.
StationTime const session_t0 = StationClock::time_point {} + 1h;

// Reduces the outbox to request kinds in queue order, so a test can compare what was asked and in
// which order without spelling out each payload.
std::vector<Kind> outbox_kinds(const PlayerStationSession& session)
{
    std::vector<Kind> kinds;
    for (const net::StationRequest& request : session.outbox)
        kinds.push_back(net::station_request_kind(request));
    return kinds;
}

// Builds one page of the directory walk. An empty after marks the page from the top of the list,
// and an empty next marks the last page; a middle page has both. The revision ties the pages of
// one walk together.
net::OwnedStationDirectoryPage directory_page(uint64_t revision, std::optional<uint64_t> after,
    std::vector<uint64_t> ids, std::optional<uint64_t> next)
{
    net::OwnedStationDirectoryPage page;
    page.directory_revision = revision;
    if (after)
        page.after = net::StationId { *after };
    for (uint64_t id : ids)
        (void)page.stations.push_back(samples::player_station_info(id));
    if (next)
        page.next = net::StationId { *next };
    return page;
}

// The page travels behind a unique_ptr, which makes the whole message type move-only. That is why
// the tests fill their vectors with push_back: an initializer list would have to copy its
// elements.
net::PlayerStationServerMessage page_message(net::OwnedStationDirectoryPage page)
{
    return psm::DirectoryPage { std::make_unique<net::OwnedStationDirectoryPage>(std::move(page)) };
}

// Two revisions are in play: revision belongs to the published exterior and draft_revision to the
// saved draft. The footprint comes from the same station's sample record, so draft and record
// agree on it.
net::StationExteriorDraftView exterior_draft(uint64_t station, uint64_t revision, uint64_t draft_revision)
{
    return { net::StationId { station }, samples::player_station_info(station).exterior->footprint, revision,
        draft_revision, samples::exterior_document() };
}

net::PlayerStationServerMessage exterior_draft_message(net::StationExteriorDraftView view)
{
    return psm::ExteriorDraft { std::make_unique<net::StationExteriorDraftView>(std::move(view)) };
}

// Leaves the station empty unless one is given. The placement refusals below use that form, while
// refusals about an existing station name it so that they can be matched to a builder or marker.
net::PlayerStationServerMessage refused_message(Kind kind, Reason reason, std::optional<uint64_t> station = {})
{
    psm::Refused refused { kind, reason, std::nullopt };
    if (station)
        refused.station = net::StationId { *station };
    return refused;
}

// The two allowlist ids are what the management form later has to show as the text "12, 40", so
// changing them means changing that expectation too.
net::StationManagementView management_view(uint64_t station)
{
    net::StationManagementView view;
    view.info = samples::player_station_info(station);
    view.allowlist = { net::PilotId { 12 }, net::PilotId { 40 } };
    return view;
}

net::PlayerStationServerMessage management_message(uint64_t station)
{
    return psm::Management { std::make_unique<net::StationManagementView>(management_view(station)) };
}

// The revision is the part that matters to the command cases: it is compared with the revision a
// pending factory command was sent against.
net::PlayerStationServerMessage factory_message(uint64_t station, uint64_t revision)
{
    auto view = std::make_unique<net::StationFactoryView>();
    view->station = net::StationId { station };
    view->state.revision = revision;
    view->installed = view->active = true;
    return psm::Factory { std::move(view) };
}

// A placement whose preview the server has approved at the sample station's spot.
void open_approved_placement(PlayerStationSession& session)
{
    // Station 9 supplies both the name and the spot, and committed_body uses the same sample, so
    // an unchanged committed body agrees with this placement.
    net::PlayerStationInfo const info = samples::player_station_info(9);
    session.charter_name_text = std::string(info.name.view());
    // Creates the placement that the lines below dereference, so it has to run first. The zeros
    // are only a starting spot and are replaced by the sample's position.
    submit_station_charter(session, session_zone, 0, 0, 0, session_t0);
    session.placement->current = { info.pos.x, info.pos.y, info.heading, info.zone };
    // Making previewed equal to current and clearing preview_pending puts the session where an
    // accepted preview would leave it, without applying a preview message.
    session.placement->previewed = session.placement->current;
    session.placement->preview_pending = false;
    // Drops what the charter queued, so later steps start from an empty outbox.
    session.outbox.clear();
}

// Echoes the session's own preview id, so it needs a live placement and must be built before the
// message is applied, since an accepted commit resets the placement. Cases then alter one field to
// see whether that field decides the match.
psm::PlacementCommittedBody committed_body(const PlayerStationSession& session)
{
    psm::PlacementCommittedBody body;
    body.request = session.placement->preview_id;
    body.info = samples::player_station_info(9);
    body.exterior = exterior_draft(9, 1, 1);
    return body;
}

// Moves the message in with push_back because a braced vector would try to copy it, and messages
// holding a unique_ptr cannot be copied.
std::vector<net::PlayerStationServerMessage> single_message(net::PlayerStationServerMessage message)
{
    std::vector<net::PlayerStationServerMessage> messages;
    messages.push_back(std::move(message));
    return messages;
}

// One row of a table test. given prepares the session, messages builds the server's answers, and
// expect checks the result. messages sees the session after given has run, so an answer can echo
// ids the session has just made up.
struct SequenceCase {
    const char* name;
    std::function<void(PlayerStationSession&)> given;
    std::function<std::vector<net::PlayerStationServerMessage>(const PlayerStationSession&)> messages;
    std::function<void(const PlayerStationSession&)> expect;
};

// All messages of a case are built before the first is applied, so a later message cannot depend
// on what an earlier one changed. A failed ASSERT inside given or expect leaves only that lambda,
// and the remaining rows still run; the trace names the row that failed.
void run_sequence(const SequenceCase& c)
{
    SCOPED_TRACE(c.name);
    PlayerStationSession session;
    // Must be set before given runs, because some cases open the exterior builder there through
    // this same callable. The interior opener keeps its default.
    session.builders.open_exterior_builder = keep_exterior_builder_record;
    c.given(session);
    for (const net::PlayerStationServerMessage& message : c.messages(session))
        apply_player_station_message(session, message, session_pilot);
    c.expect(session);
}

// Walks the paged directory: each page either continues the walk, ends it or sends it back to the
// top, depending on its cursor and revision.
TEST(PlayerStationMessages, DirectoryWalk)
{
    SequenceCase const cases[] = {
        { "a first page starts the table and asks for the next",
            [](PlayerStationSession& s) {
                // Opening the directory queues the first request. Clearing the outbox afterwards
                // leaves only the follow-up request for expect to count.
                open_station_directory(s);
                s.outbox.clear();
            },
            [](const auto&) {
                std::vector<net::PlayerStationServerMessage> m;
                m.push_back(page_message(directory_page(5, {}, { 1, 2 }, 2)));
                return m;
            },
            [](const PlayerStationSession& s) {
                EXPECT_EQ(s.owned_stations.size(), 2u);
                EXPECT_EQ(s.directory_revision, 5u);
                // The page named a next station, so the walk is still running although two
                // stations are already listed.
                EXPECT_TRUE(s.directory_refreshing);
                ASSERT_EQ(s.outbox.size(), 1u);
                // The follow-up carries the page's next id, 2, as its cursor and revision 5, which
                // ties it to the list the first page came from.
                EXPECT_EQ(std::get<req::RequestDirectory>(s.outbox[0]),
                    (req::RequestDirectory { net::StationId { 2 }, 5 }));
            } },
        { "the last page ends the walk",
            [](PlayerStationSession& s) { open_station_directory(s); },
            [](const auto&) {
                std::vector<net::PlayerStationServerMessage> m;
                m.push_back(page_message(directory_page(5, {}, { 1, 2 }, 2)));
                // This page starts after station 2, exactly where the first one said to go on, and
                // has the same revision, so station 3 joins 1 and 2. Its empty next ends the walk.
                m.push_back(page_message(directory_page(5, 2, { 3 }, {})));
                return m;
            },
            [](const PlayerStationSession& s) {
                EXPECT_EQ(s.owned_stations.size(), 3u);
                EXPECT_FALSE(s.directory_refreshing);
            } },
        { "a page of another revision restarts from the top without its stations",
            [](PlayerStationSession& s) { open_station_directory(s); },
            [](const auto&) {
                std::vector<net::PlayerStationServerMessage> m;
                m.push_back(page_message(directory_page(5, {}, { 1, 2 }, 2)));
                // Revision 6 arrives in the middle of a walk at revision 5. Joining the two could
                // mix different states of the list, so stations 1 and 2 are dropped along with 3.
                m.push_back(page_message(directory_page(6, 2, { 3 }, {})));
                return m;
            },
            [](const PlayerStationSession& s) {
                EXPECT_TRUE(s.owned_stations.empty());
                EXPECT_TRUE(s.directory_refreshing);
                // Forgetting the revision lets the restarted walk take whichever revision its
                // first page brings.
                EXPECT_FALSE(s.directory_revision);
                ASSERT_EQ(s.outbox.size(), 3u) << "first, next, restart";
                // A default request has neither cursor nor revision, which is how the walk asks
                // for the top of the list.
                EXPECT_EQ(std::get<req::RequestDirectory>(s.outbox.back()), req::RequestDirectory {});
            } },
        { "a later page with no walk started restarts too",
            [](PlayerStationSession&) {},
            [](const auto&) {
                std::vector<net::PlayerStationServerMessage> m;
                // The page claims to follow station 2, but no walk has been started. Taking it
                // would show a list without its beginning, so station 3 is not kept and the first
                // page is requested instead.
                m.push_back(page_message(directory_page(5, 2, { 3 }, {})));
                return m;
            },
            [](const PlayerStationSession& s) {
                EXPECT_TRUE(s.owned_stations.empty());
                EXPECT_EQ(outbox_kinds(s), std::vector { Kind::RequestDirectory });
            } },
    };
    for (auto const& c : cases)
        run_sequence(c);
}

TEST(PlayerStationMessages, PlacementPreviewsAndClaims)
{
    // Answers the preview the session is waiting for, shifted by the given offsets, so 0 and 0
    // give an exact echo. It reads the placement, so the charter must have been submitted first.
    auto const preview_of = [](const PlayerStationSession& s, double dx, double heading_offset) {
        psm::PlacementPreview preview;
        preview.request = s.placement->preview_id;
        PlacementSpot const& spot = s.placement->previewed;
        preview.placement = { spot.zone, { spot.x + dx, spot.y }, spot.heading + heading_offset };
        (void)preview.issues.push_back(net::placement_issue::GateClearance { net::GateId { 1 } });
        return preview;
    };
    auto const charter = [](PlayerStationSession& s) {
        s.charter_name_text = "Outpost Nine";
        // The heading of 0.25 is echoed by preview_of. In the full-turn case the answer is
        // therefore 0.25 + 2π - 1e-12, about 6.533, which is the same direction although the
        // number is far from 0.25.
        submit_station_charter(s, session_zone, 0, 0, 0.25, session_t0);
    };
    SequenceCase const cases[] = {
        { "a preview a full turn less a hair away is this preview",
            charter,
            [&](const PlayerStationSession& s) {
                // Headings have to be compared as angles with a small tolerance. A plain
                // comparison of the numbers would drop this answer and leave the preview pending.
                return single_message(preview_of(s, 0, 2 * std::numbers::pi - 1e-12));
            },
            [](const PlayerStationSession& s) {
                EXPECT_FALSE(s.placement->preview_pending);
                EXPECT_EQ(s.placement->issues.size(), 1u);
            } },
        { "a preview of another x is dropped",
            charter,
            [&](const PlayerStationSession& s) {
                // Positions get no such leeway: 1e-9 already counts as another spot. The charter's
                // x is 0, so the tiny offset is not lost to rounding when it is added.
                return single_message(preview_of(s, 1e-9, 0));
            },
            [](const PlayerStationSession& s) {
                EXPECT_TRUE(s.placement->preview_pending);
                EXPECT_TRUE(s.placement->issues.empty());
            } },
        { "a preview of an older id is dropped",
            charter,
            [&](const PlayerStationSession& s) {
                auto preview = preview_of(s, 0, 0);
                // The spot is an exact echo and only the id is one too low, so the id alone must
                // be enough to reject an answer to an earlier preview.
                preview.request.value -= 1;
                return single_message(preview);
            },
            [](const PlayerStationSession& s) { EXPECT_TRUE(s.placement->preview_pending); } },
        { "an accepted claim adds the station, ends the placement and opens the exterior builder",
            [](PlayerStationSession& s) {
                open_approved_placement(s);
                commit_station_placement(s);
            },
            [](const PlayerStationSession& s) {
                return single_message(psm::PlacementCommitted { committed_body(s) });
            },
            [](const PlayerStationSession& s) {
                // One message does all of this. The committed body carries both the station record
                // and its first exterior draft, so the builder opens without a separate exterior
                // request and no exterior marker is left behind.
                EXPECT_FALSE(s.placement);
                EXPECT_TRUE(s.owned_stations.contains(net::StationId { 9 }));
                EXPECT_FALSE(s.pending_request);
                EXPECT_TRUE(s.charter_name_text.empty());
                ASSERT_TRUE(s.exterior_builder);
                EXPECT_EQ(s.exterior_builder->station, net::StationId { 9 });
                EXPECT_FALSE(s.exterior_request);
                EXPECT_EQ(s.last_exterior->draft_revision, 1u);
            } },
        { "a claim whose spot and name differ is still taken, with the server's values",
            [](PlayerStationSession& s) {
                open_approved_placement(s);
                commit_station_placement(s);
            },
            [](const PlayerStationSession& s) {
                auto body = committed_body(s);
                // The claim is matched by preview id and owner, not by spot or name. The server's
                // record is stored as it came, so the list shows its name and not the one typed
                // in.
                body.info.pos.x += 0.5;
                body.info.name = samples::station_name("Renamed By Server");
                return single_message(psm::PlacementCommitted { body });
            },
            [](const PlayerStationSession& s) {
                EXPECT_FALSE(s.placement);
                ASSERT_TRUE(s.owned_stations.contains(net::StationId { 9 }));
                EXPECT_EQ(s.owned_stations.at(net::StationId { 9 }).name.view(), "Renamed By Server");
            } },
        { "a claim for another pilot changes nothing",
            [](PlayerStationSession& s) {
                open_approved_placement(s);
                commit_station_placement(s);
            },
            [](const PlayerStationSession& s) {
                auto body = committed_body(s);
                // Pilot 7 is not the session's pilot 42. The preview id matches, yet the claim is
                // ignored and the commit stays pending, so the proper answer can still settle it.
                body.info.owner = net::PilotId { 7 };
                return single_message(psm::PlacementCommitted { body });
            },
            [](const PlayerStationSession& s) {
                ASSERT_TRUE(s.placement);
                EXPECT_TRUE(s.placement->commit_pending);
                EXPECT_TRUE(s.owned_stations.empty());
            } },
        { "a claim of another preview id changes nothing",
            [](PlayerStationSession& s) {
                open_approved_placement(s);
                commit_station_placement(s);
            },
            [](const PlayerStationSession& s) {
                auto body = committed_body(s);
                // The owner is right but the id is one too high, so the message answers some other
                // placement and must not end this one.
                body.request.value += 1;
                return single_message(psm::PlacementCommitted { body });
            },
            [](const PlayerStationSession& s) { EXPECT_TRUE(s.placement && s.placement->commit_pending); } },
        { "a stale claim asks for a preview again",
            [](PlayerStationSession& s) {
                open_approved_placement(s);
                commit_station_placement(s);
            },
            [](const auto&) {
                return single_message(refused_message(
                    Kind::CommitPlacement, Reason::StalePlacement));
            },
            [](const PlayerStationSession& s) {
                ASSERT_TRUE(s.placement);
                // Only the approval is lost. The placement stays open, its preview state goes back
                // to Needed and the last preview time is forgotten, so the pilot can have the same
                // spot checked again without starting over.
                EXPECT_FALSE(s.placement->commit_pending);
                EXPECT_EQ(s.placement->preview_state, PreviewState::Needed);
                EXPECT_FALSE(s.placement->last_preview_at);
                EXPECT_EQ(s.status_message, "Placement preview expired; check it again");
                EXPECT_FALSE(s.pending_request);
            } },
        { "a name refusal keeps the preview",
            [](PlayerStationSession& s) {
                open_approved_placement(s);
                commit_station_placement(s);
            },
            [](const auto&) {
                return single_message(refused_message(
                    Kind::CommitPlacement, Reason::NameTaken));
            },
            [](const PlayerStationSession& s) {
                EXPECT_FALSE(s.placement->commit_pending);
                // The refusal concerns the name, not the spot, so the preview state is left as it
                // was. Compare the stale claim above, which sets it to Needed.
                EXPECT_EQ(s.placement->preview_state, PreviewState::Requested);
                EXPECT_EQ(s.status_message, "That name is already used in this system");
            } },
    };
    for (auto const& c : cases)
        run_sequence(c);
}

TEST(PlayerStationMessages, ExteriorAnswers)
{
    // Plants the exterior marker directly instead of going through a request. expected holds the
    // published revision first and the draft revision second; it is empty when the exterior is
    // being asked for the first time.
    auto const asked = [](Kind kind, std::optional<std::pair<uint64_t, uint64_t>> expected) {
        return [=](PlayerStationSession& s) {
            // The station record has to be in place because a first draft brings no name of its
            // own: the builder's title is taken from here.
            s.owned_stations.emplace(net::StationId { 7 }, samples::player_station_info(7));
            s.exterior_request = PendingExteriorRequest { expected, net::StationId { 7 }, kind };
        };
    };
    // As asked, but with the exterior builder already open, which is the state in which a save or
    // publish is sent. It relies on the opener that run_sequence installs beforehand.
    auto const with_builder = [&](Kind kind, std::optional<std::pair<uint64_t, uint64_t>> expected) {
        return [=](PlayerStationSession& s) {
            asked(kind, expected)(s);
            ASSERT_TRUE(s.builders.open_exterior_builder(s, net::StationId { 7 }, "Quell Spire 7",
                samples::exterior_document(), samples::player_station_info(7).exterior->footprint));
            // Stands for a builder waiting on its answer. The cases then check whether the message
            // releases it or leaves it waiting.
            s.exterior_builder->busy = true;
        };
    };
    // A std::function needs a copyable callable, but a message may hold a unique_ptr and cannot be
    // captured by value in one. The message is therefore kept behind a shared_ptr, and each call
    // hands out a fresh copy of it.
    auto const one = [](net::PlayerStationServerMessage m) {
        return [m = std::make_shared<net::PlayerStationServerMessage>(std::move(m))](const auto&) {
            std::vector<net::PlayerStationServerMessage> v;
            // The visitor names its return type because its branches yield different types, and
            // std::visit needs one common result for all alternatives.
            v.push_back(net::PlayerStationServerMessage(std::visit(
                [](const auto& value) -> net::PlayerStationServerMessage {
                    using T = std::decay_t<decltype(value)>;
                    // Tells at compile time whether this alternative's value is a smart pointer.
                    // If so, the pointed-to body is copied into a new unique_ptr and null stays
                    // null; other alternatives are simply copied.
                    if constexpr (requires { value.value.get(); })
                        return T { value.value ? std::make_unique<std::decay_t<decltype(*value.value)>>(*value.value)
                                               : nullptr };
                    else
                        return value;
                },
                *m)));
            return v;
        };
    };
    // Published revision 4 is newer than the 3 in the pair { 3, 4 }, so it answers that publish.
    // Against the pair { 4, 4 } it is not newer, and the builder stays open.
    net::StationExteriorView published { net::StationId { 7 }, samples::player_station_info(7).exterior->footprint, 4,
        samples::exterior_document() };
    net::StationExteriorView normalised = published;
    // Only the document's name differs from what the builder holds, which is enough to make a
    // comparison of the two documents fail.
    normalised.document->name = "Quell Spire (normalised)";
    SequenceCase const cases[] = {
        { "a first draft opens the builder with the station's name", asked(Kind::RequestExterior, {}),
            one(exterior_draft_message(exterior_draft(7, 3, 1))),
            [](const PlayerStationSession& s) {
                ASSERT_TRUE(s.exterior_builder);
                // The draft message has no station name, so this one comes from the record that
                // asked put into owned_stations.
                EXPECT_EQ(s.exterior_builder->station_name, "Quell Spire 7");
                EXPECT_FALSE(s.exterior_request);
                EXPECT_FALSE(s.directory_open);
            } },
        { "a first draft of revision 0 opens nothing", asked(Kind::RequestExterior, {}),
            one(exterior_draft_message(exterior_draft(7, 3, 0))),
            [](const PlayerStationSession& s) {
                EXPECT_FALSE(s.exterior_builder);
                // The request ends even though the draft is unusable. Otherwise the marker would
                // go on waiting for an answer that has already come.
                EXPECT_FALSE(s.exterior_request);
                EXPECT_EQ(s.status_message, "The server returned an invalid exterior draft");
            } },
        { "a draft of another station is not this answer", asked(Kind::RequestExterior, {}),
            one(exterior_draft_message(exterior_draft(8, 3, 1))),
            [](const PlayerStationSession& s) {
                EXPECT_FALSE(s.exterior_builder);
                // The marker names station 7 and the draft is for 8. Keeping the marker lets the
                // real answer still be recognised when it arrives.
                EXPECT_TRUE(s.exterior_request);
            } },
        { "a saved draft reloads the builder", with_builder(Kind::SaveExterior, std::pair { 3u, 4u }),
            one(exterior_draft_message(exterior_draft(7, 3, 5))),
            [](const PlayerStationSession& s) {
                // The save went out against draft revision 4 and the answer carries 5. That growth
                // is what identifies it as the result of the save.
                EXPECT_EQ(s.exterior_builder->status_line, "Draft saved");
                EXPECT_FALSE(s.exterior_builder->busy);
                EXPECT_EQ(s.last_exterior->draft_revision, 5u);
            } },
        { "a save answer that did not grow the draft is ignored",
            with_builder(Kind::SaveExterior, std::pair { 3u, 4u }),
            one(exterior_draft_message(exterior_draft(7, 3, 4))),
            [](const PlayerStationSession& s) {
                // Draft revision 4 equals the one the save was sent against, so this draft cannot
                // contain the save. The marker and the busy flag both stay until a newer one
                // arrives.
                EXPECT_TRUE(s.exterior_request);
                EXPECT_TRUE(s.exterior_builder->busy);
            } },
        { "a stale save says to reopen the builder", with_builder(Kind::SaveExterior, std::pair { 3u, 4u }),
            one(refused_message(Kind::SaveExterior, Reason::StaleRevision, 7)),
            [](const PlayerStationSession& s) {
                EXPECT_EQ(s.status_message, "Exterior changed; close and reopen the builder to reload");
                // The same text goes to the session's status and to the builder's own line. The
                // builder stays open, so the pilot's work is not thrown away, but it no longer
                // waits.
                EXPECT_EQ(s.exterior_builder->status_line, s.status_message);
                EXPECT_FALSE(s.exterior_builder->busy);
                EXPECT_FALSE(s.exterior_request);
            } },
        { "an exterior refusal of another kind is ignored", with_builder(Kind::SaveExterior, std::pair { 3u, 4u }),
            one(refused_message(Kind::PublishExterior, Reason::OutOfBuildRange, 7)),
            [](const PlayerStationSession& s) {
                // A save is outstanding and the refusal is about a publish. The station matches
                // but the kind does not, so neither the marker nor the status text changes.
                EXPECT_TRUE(s.exterior_request);
                EXPECT_FALSE(s.status_message);
            } },
        { "a publish of the builder's document closes it", with_builder(Kind::PublishExterior, std::pair { 3u, 4u }),
            one(psm::ExteriorUpdated { std::make_unique<net::StationExteriorView>(published) }),
            [](const PlayerStationSession& s) {
                EXPECT_FALSE(s.exterior_builder);
                EXPECT_FALSE(s.exterior_request);
            } },
        { "a publish of an older revision keeps the builder", with_builder(Kind::PublishExterior, std::pair { 4u, 4u }),
            one(psm::ExteriorUpdated { std::make_unique<net::StationExteriorView>(published) }),
            [](const PlayerStationSession& s) { EXPECT_TRUE(s.exterior_builder); } },
        { "a publish the server normalised still closes the builder",
            with_builder(Kind::PublishExterior, std::pair { 3u, 4u }),
            one(psm::ExteriorUpdated { std::make_unique<net::StationExteriorView>(normalised) }),
            [](const PlayerStationSession& s) {
                // The station and the newer revision decide, not the content. If the documents had
                // to be equal, any change made by the server would leave the builder open after a
                // successful publish.
                EXPECT_FALSE(s.exterior_builder);
                EXPECT_FALSE(s.exterior_request);
            } },
    };
    for (auto const& c : cases)
        run_sequence(c);
}

TEST(PlayerStationMessages, StationsManagementAndRefusals)
{
    // Wraps a function that fills a vector, so the move-only messages are made anew on each call.
    // Nothing has to be captured and copied as in the exterior test's helper.
    auto const msgs = [](auto make) {
        return [make](const auto&) {
            std::vector<net::PlayerStationServerMessage> v;
            make(v);
            return v;
        };
    };
    SequenceCase const cases[] = {
        { "a charter status ends the purchase", [](PlayerStationSession& s) { s.charter_price = 10, s.credits = 50,
                                                    queue_charter_purchase(s); },
            msgs([](auto& v) { v.push_back(psm::CharterStatus { std::nullopt, 2, 25000, 1000 }); }),
            [](const PlayerStationSession& s) {
                // The count and price replace what the session had, here a price of 10, and the
                // status itself counts as the answer that ends the pending purchase.
                EXPECT_EQ(s.charter_count, 2u);
                EXPECT_EQ(s.charter_price, 25000);
                EXPECT_FALSE(s.pending_request);
            } },
        { "another pilot's station is not added", [](PlayerStationSession&) {},
            msgs([](auto& v) {
                auto info = samples::player_station_info(5);
                // Owner 9 is not the session's pilot 42, so the record must stay out of the list
                // of owned stations.
                info.owner = net::PilotId { 9 };
                v.push_back(psm::StationUpsert { info });
            }),
            [](const PlayerStationSession& s) { EXPECT_TRUE(s.owned_stations.empty()); } },
        { "an upsert renews the management view's record",
            [](PlayerStationSession& s) { s.management = management_view(5); },
            msgs([](auto& v) {
                auto info = samples::player_station_info(5);
                // A recognisable revision. The management view keeps its own copy of the station
                // record, so an upsert has to renew that copy as well as the entry in
                // owned_stations.
                info.metadata_revision = 13;
                v.push_back(psm::StationUpsert { info });
            }),
            [](const PlayerStationSession& s) {
                EXPECT_EQ(s.management->info.metadata_revision, 13u);
                EXPECT_TRUE(s.owned_stations.contains(net::StationId { 5 }));
            } },
        { "a management view loads the forms once per station",
            [](PlayerStationSession& s) { request_station_management(s, net::StationId { 5 }); },
            msgs([](auto& v) {
                v.push_back(management_message(5));
                v.push_back(management_message(5));
            }),
            [](const PlayerStationSession& s) {
                EXPECT_FALSE(s.management_requested);
                // The forms are text, filled from the view: the name from its station record and
                // the allowlist as the ids 12 and 40 joined by a comma and a space.
                EXPECT_EQ(s.rename_text, "Quell Spire 5");
                EXPECT_EQ(s.allowlist_text, "12, 40");
            } },
        { "a decommissioned station leaves every view",
            [](PlayerStationSession& s) {
                // Puts station 5 into the list, the selection, the management view and a pending
                // command, so that removal has something to clear in each of them.
                s.owned_stations.emplace(net::StationId { 5 }, samples::player_station_info(5));
                s.selected_station = net::StationId { 5 };
                s.management = management_view(5);
                queue_station_request(s, req::Decommission { net::StationId { 5 }, 12 });
            },
            msgs([](auto& v) {
                // Applied first so that a factory view exists when the removal arrives; without it
                // the check on s.factory would prove nothing.
                v.push_back(factory_message(5, 1));
                v.push_back(psm::StationRemoved { { net::StationId { 5 } } });
            }),
            [](const PlayerStationSession& s) {
                EXPECT_TRUE(s.owned_stations.empty());
                // The removal also ends the pending decommission, so no separate answer to that
                // command is needed.
                EXPECT_FALSE(s.selected_station || s.management || s.factory || s.pending_request);
            } },
        { "a factory refusal leaves the station screens alone",
            [](PlayerStationSession& s) {
                // A rename is outstanding for the same station the factory refusal names. Matching
                // by station alone would end the wrong request.
                queue_station_request(s, req::Rename { net::StationId { 5 }, samples::station_name("New Name"), 12 });
                s.status_message = "earlier";
            },
            msgs([](auto& v) { v.push_back(refused_message(Kind::RequestFactory, Reason::Internal, 5)); }),
            [](const PlayerStationSession& s) {
                EXPECT_EQ(s.pending_request, Kind::Rename);
                EXPECT_EQ(s.status_message, "earlier");
                // Factory refusals have a text of their own, so the earlier status message
                // survives on the station screens.
                EXPECT_EQ(s.factory_message, "Station service unavailable");
            } },
        { "a factory view of a new revision ends the command",
            [](PlayerStationSession& s) { s.pending_factory_command = PendingFactoryCommand { net::StationId { 5 }, 3 }; },
            msgs([](auto& v) { v.push_back(factory_message(5, 4)); }),
            [](const PlayerStationSession& s) {
                // The command was sent against revision 3 and the view shows 4, so the factory has
                // moved on. In the next case the view still shows 3, which proves nothing about
                // the command, and it stays pending.
                EXPECT_FALSE(s.pending_factory_command);
                EXPECT_EQ(s.factory->state.revision, 4u);
            } },
        { "a factory view of the same revision keeps the command",
            [](PlayerStationSession& s) { s.pending_factory_command = PendingFactoryCommand { net::StationId { 5 }, 3 }; },
            msgs([](auto& v) { v.push_back(factory_message(5, 3)); }),
            [](const PlayerStationSession& s) { EXPECT_TRUE(s.pending_factory_command); } },
        { "a factory refusal's text is cleaned",
            [](PlayerStationSession& s) { s.pending_factory_command = PendingFactoryCommand { net::StationId { 5 }, 3 }; },
            msgs([](auto& v) {
                // The direction mark and the escape character have to go while the printable
                // characters around them stay, so "[31m" is still there as harmless text. The text
                // must fit factory_reason_capacity, because the result of from is dereferenced
                // unchecked. A hex escape runs on through any hex digits, so mind the letter that
                // follows one.
                v.push_back(psm::FactoryRefused { net::StationId { 5 },
                    *net::BoundedString<net::factory_reason_capacity>::from("No \xe2\x80\xaeore\x1b[31m here") });
            }),
            [](const PlayerStationSession& s) {
                EXPECT_EQ(s.factory_message, "No ore[31m here");
                EXPECT_FALSE(s.pending_factory_command);
            } },
        { "a draft opens the interior builder under the management name",
            [](PlayerStationSession& s) {
                // Station 5 is not in owned_stations here, so the management view is the only
                // place the builder's name can come from.
                s.management = management_view(5);
                queue_station_request(s, req::RequestDraft { { net::StationId { 5 } } });
            },
            msgs([](auto& v) {
                auto draft = std::make_unique<net::StationDraftView>();
                draft->station = net::StationId { 5 };
                draft->draft_revision.value = 2;
                v.push_back(psm::Draft { std::move(draft) });
            }),
            [](const PlayerStationSession& s) {
                ASSERT_TRUE(s.interior_builder);
                EXPECT_EQ(s.interior_builder->station_name, "Quell Spire 5");
                EXPECT_FALSE(s.pending_request);
            } },
        { "a refusal naming the builder's station reaches the builder",
            [](PlayerStationSession& s) {
                // The builder is opened directly for station 5, and the commit is queued for the
                // same station. The refusal names that station too, which is how it finds its way
                // to this builder.
                auto draft = net::StationDraftView {};
                draft.station = net::StationId { 5 };
                s.builders.open_interior_builder(s, draft, "Here", std::nullopt);
                queue_station_request(s, req::CommitDraft { net::StationId { 5 }, 2, 1 });
            },
            msgs([](auto& v) { v.push_back(refused_message(Kind::CommitDraft, Reason::Occupied, 5)); }),
            [](const PlayerStationSession& s) {
                // The builder stays open with the reason on its status line, so the layout can be
                // committed again later.
                EXPECT_EQ(s.interior_builder->status_line, "Other Pilots are still inside");
                EXPECT_FALSE(s.pending_request);
            } },
        { "a committed layout closes the builder and asks for management",
            [](PlayerStationSession& s) {
                auto draft = net::StationDraftView {};
                draft.station = net::StationId { 5 };
                s.builders.open_interior_builder(s, draft, "Here", std::nullopt);
                // A layout commit has no answer of its own in this exchange: the station's upsert,
                // arriving while the commit is pending, is taken as success. The outbox is cleared
                // next so that only the follow-up remains to be checked.
                queue_station_request(s, req::CommitDraft { net::StationId { 5 }, 2, 1 });
                s.outbox.clear();
            },
            msgs([](auto& v) { v.push_back(psm::StationUpsert { samples::player_station_info(5) }); }),
            [](const PlayerStationSession& s) {
                EXPECT_FALSE(s.interior_builder);
                EXPECT_FALSE(s.pending_request);
                // The marker and the queued request go together. The marker is what keeps a
                // repeated call for the same station from asking twice.
                EXPECT_EQ(s.management_requested, net::StationId { 5 });
                EXPECT_EQ(outbox_kinds(s), std::vector { Kind::RequestManagement });
            } },
        { "an evacuation is noted", [](PlayerStationSession&) {},
            msgs([](auto& v) {
                v.push_back(psm::ConstructionEvacuation { net::StationId { 5 }, net::EvacuationReason::Construction, 99 });
            }),
            [](const PlayerStationSession& s) { EXPECT_EQ(s.evacuation_notice->deadline_unix_ms, 99); } },
    };
    for (auto const& c : cases)
        run_sequence(c);
}

TEST(PlayerStationOutbox, DrainsInQueueOrder)
{
    PlayerStationSession session;
    request_station_management(session, net::StationId { 1 });
    // Repeats the line above while its answer is still outstanding, so it must add nothing to the
    // outbox.
    request_station_management(session, net::StationId { 1 });
    open_station_directory(session);
    queue_station_request(session, req::Rename { net::StationId { 1 }, samples::station_name("Abc Def"), 3 });
    std::vector<Kind> sent;
    // The callback receives each request by value, in the order they were queued, and the outbox
    // is empty afterwards.
    drain_station_outbox(session, [&](net::StationRequest r) { sent.push_back(net::station_request_kind(r)); });
    EXPECT_EQ(sent, (std::vector { Kind::RequestManagement, Kind::RequestDirectory, Kind::Rename }))
        << "the repeat asked nothing";
    EXPECT_TRUE(session.outbox.empty());
}

TEST(PlayerStationOutbox, ClearKeepsRequestsOfOtherScreens)
{
    PlayerStationSession session;
    // Mixes requests of different screens: a management request, a placement and a rename.
    // Clearing must pick out what belongs to the placement and leave the others queued.
    request_station_management(session, net::StationId { 1 });
    session.charter_name_text = "Outpost Nine";
    submit_station_charter(session, session_zone, 0, 0, 0, session_t0);
    queue_station_request(session, req::Rename { net::StationId { 1 }, samples::station_name("Abc Def"), 3 });
    session.exterior_request = PendingExteriorRequest { std::nullopt, net::StationId { 1 }, Kind::RequestExterior };
    clear_player_station_session(session);
    // The two survivors keep their order, and the request queued for the placement between them is
    // gone.
    EXPECT_EQ(outbox_kinds(session), (std::vector { Kind::RequestManagement, Kind::Rename }));
    EXPECT_FALSE(session.placement || session.exterior_request);
    // The rename is still in the outbox and will be sent, so its marker has to survive too;
    // otherwise its answer would find nothing waiting.
    EXPECT_EQ(session.pending_request, Kind::Rename) << "not a placement request";
}

TEST(PlayerStationOutbox, EveryMarkerEndsOnReconnectAndAfterItsTimeLimit)
{
    // Sets every kind of marker at once. Most of these calls take no time, so the session cannot
    // know from them when the wait began; only the charter and the factory request are given
    // session_t0.
    auto const outstanding = [] {
        PlayerStationSession s;
        s.charter_name_text = "Outpost Nine";
        submit_station_charter(s, session_zone, 0, 0, 0, session_t0);
        request_station_management(s, net::StationId { 1 });
        queue_station_request(s, req::Rename { net::StationId { 1 }, samples::station_name("Abc Def"), 3 });
        s.pending_factory_command = PendingFactoryCommand { net::StationId { 1 }, 2 };
        s.factory_requested = StationMarker { net::StationId { 1 }, session_t0 };
        s.exterior_request = PendingExteriorRequest { std::nullopt, net::StationId { 1 }, Kind::RequestExterior };
        return s;
    };
    // The placement itself must survive, since only its pending preview ends, and the last check
    // dereferences it. factory_requested is checked separately after the reconnect.
    auto const all_ended = [](const PlayerStationSession& s) {
        EXPECT_FALSE(s.pending_request);
        EXPECT_FALSE(s.management_requested);
        EXPECT_FALSE(s.pending_factory_command);
        EXPECT_FALSE(s.exterior_request);
        EXPECT_FALSE(s.placement->preview_pending);
    };
    PlayerStationSession reconnected = outstanding();
    // A reconnect ends the waits at once, whatever their age, because no time is passed in.
    reset_station_requests(reconnected);
    all_ended(reconnected);
    EXPECT_FALSE(reconnected.factory_requested);

    PlayerStationSession waiting = outstanding();
    // The first sweep runs at session_t0, and the limit is measured from there for the markers
    // that were queued without a time.
    expire_station_requests(waiting, session_t0);
    // One millisecond short of the limit nothing may end yet. The sweep at exactly the limit ends
    // the waits, so the bound is inclusive.
    expire_station_requests(waiting, session_t0 + station_request_time_limit - 1ms);
    EXPECT_EQ(waiting.pending_request, Kind::Rename) << "still inside the limit";
    expire_station_requests(waiting, session_t0 + station_request_time_limit);
    all_ended(waiting);
    // A wait that runs out is reported to the pilot, with the same text that an internal refusal
    // gives for the factory.
    EXPECT_EQ(waiting.status_message, "Station service unavailable");
}

TEST(StationDisplayText, RemovesControlsAndDirectionMarks)
{
    // Covers a direction mark of three bytes, a control character encoded in two bytes and one of
    // a single byte. Each must vanish whole, since leaving part of a sequence would give broken
    // UTF-8.
    EXPECT_EQ(station_display_text("Quell \xe2\x80\xaeSpire\xc2\x85\x07"), "Quell Spire");
    EXPECT_EQ(station_display_text("plain"), "plain");
    // Overlong text is cut: 600 characters must come back as at most 256 bytes. The check is an
    // upper bound, so it does not fix the exact length.
    EXPECT_LE(station_display_text(std::string(600, 'a')).size(), 256u);
}

} // namespace
} // namespace tervanix::client
