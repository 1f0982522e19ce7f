/*
 * Founds player stations, keeps their state in memory and answers pilots' requests about them,
 * from choosing a site to editing layouts and running a fabricator. answer() finds the station and
 * checks its owner first; the branch for the request type then refuses with a reason or changes
 * the station. What the asking pilot is told is returned, and news for others is appended to
 * broadcast. A new station takes two requests, since CommitPlacement needs the preview that
 * PreviewPlacement stored for the same pilot before found() runs. Edits are guarded by revision
 * numbers, so one based on an outdated view is refused as StaleRevision. The fabricator has no
 * timer: advance() catches it up whenever its state is viewed or commanded.
 */
#include "tests/support/universe/universe_player_stations.h"

#include "sim/player_station.h"
#include "tests/support/station_samples.h"
#include "station_exterior/construction.h"

#include <algorithm>
#include <cmath>

namespace tervanix::test {

namespace {

namespace psm = net::player_station_message;
namespace req = net::station_request;
using Reason = net::PlayerStationRefusalReason;
using Clock = std::chrono::steady_clock;

constexpr double preview_reach = 2500; // metres from the ship
// The plot a claim gives: the 400 x 400 m building zone that the placement
// showed, and room above and below the core.
constexpr net::Footprint claimed_plot { 200.0f, 60.0f };
// Running time one batch needs. A batch takes 80 ore and 35 gas when it starts and yields 50 parts
// when it ends.
constexpr uint64_t batch_ms = 30000;

// The station stays empty for refusals that concern no existing station, such as those of a
// placement.
net::PlayerStationServerMessage refused(
    net::StationRequestKind kind, Reason reason, std::optional<net::StationId> station = std::nullopt)
{
    return psm::Refused { kind, reason, station };
}

// Finds the station by the shape of the request: a request type with a `station` member yields it,
// others yield nothing. Since answer() bases its owner check on this, giving a request type such a
// member also makes it owner-only.
std::optional<net::StationId> station_of(const net::StationRequest& request)
{
    return std::visit(
        [](const auto& r) -> std::optional<net::StationId> {
            if constexpr (requires { r.station; })
                return r.station;
            else
                return std::nullopt;
        },
        request);
}

// The owner's view, built afresh from the station on each call. The two occupancy values are fixed
// here and do not follow who is aboard.
net::StationManagementView management_of(const UniversePlayerStation& station)
{
    net::StationManagementView view;
    view.info = station.info;
    view.allowlist = station.allowlist;
    view.occupancy.can_decommission = true;
    view.occupancy.owner_present = false;
    return view;
}

// The committed layout history, begun with the station's layout.
std::vector<net::StationLayoutRevisionView>& committed_layouts(UniversePlayerStation& station)
{
    // The history is seeded on first use from the station's current layout and revision, so it
    // must be called before either of them changes. After it the list is never empty, which
    // callers using back() rely on.
    auto& committed = station.interior.committed;
    if (committed.empty())
        committed.push_back({ station.info.layout_revision, 0, {}, station.layout });
    return committed;
}

// Shows the saved draft, or the newest committed layout when there is none. The validation issues
// travel with it, so an invalid draft can be shown and worked on; only CommitDraft turns it away.
net::PlayerStationServerMessage draft_of(UniversePlayerStation& station)
{
    auto view = std::make_unique<net::StationDraftView>();
    view->station = station.info.id;
    view->draft_revision = net::StationDraftRevision { station.interior.draft_revision };
    view->base_layout_revision = station.info.layout_revision;
    // The argument of value_or is evaluated even when a draft exists, so asking for a draft also
    // seeds the history.
    view->layout = station.interior.draft.value_or(committed_layouts(station).back().layout);
    view->issues = sim::validate_station_layout(view->layout);
    return psm::Draft { std::move(view) };
}

net::PlayerStationServerMessage history_of(UniversePlayerStation& station)
{
    auto view = std::make_unique<net::StationLayoutHistoryView>();
    view->station = station.info.id;
    view->current_revision = station.info.layout_revision;
    // Oldest first, as commit_layout appends at the end and trims from the front.
    for (const net::StationLayoutRevisionView& entry : committed_layouts(station))
        (void)view->revisions.push_back(entry);
    return psm::History { std::move(view) };
}

// A new committed layout: the next revision, the draft dropped.
void commit_layout(UniversePlayerStation& station, net::StationLayout layout)
{
    // Fetched before the revision and layout change below; otherwise an empty history would be
    // seeded with the new layout and the original would be lost.
    auto& committed = committed_layouts(station);
    station.info.layout_revision = net::StationLayoutRevision { station.info.layout_revision.value + 1 };
    // Copied here, because the next line moves the parameter away.
    station.layout = layout; // the interior pilots walk from now on
    committed.push_back({ station.info.layout_revision, 0, {}, std::move(layout) });
    // One entry was added, so dropping the oldest one brings the list back to its capacity.
    if (committed.size() > net::layout_history_capacity)
        committed.erase(committed.begin());
    station.interior.draft.reset();
    // The draft revision rises although the draft is gone, so a commit still quoting the dropped
    // draft is refused as stale.
    ++station.interior.draft_revision;
}

// Runs the fabricator's batches for the time since it last looked.
void advance(UniverseFactory& factory, Clock::time_point now)
{
    net::FactoryState& s = factory.state;
    // A `now` earlier than the last look counts as zero; without the clamp the negative difference
    // would become a huge unsigned time.
    auto const elapsed = uint64_t(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(now - factory.advanced_at).count()));
    // Moved on before the early returns, so time spent uncommissioned, disabled, short of input or
    // blocked is never credited to a later batch.
    factory.advanced_at = now;
    if (!s.commissioned)
        return;
    // A batch in progress keeps its progress while disabled and goes on from there once enabled
    // again.
    if (!s.enabled) {
        s.status = net::FactoryStatus::Disabled;
        return;
    }
    if (!s.work_in_progress) {
        // Both inputs must cover a whole batch: 80 ore with 34 gas still reports NoInput and takes
        // nothing.
        if (s.ore < 80 || s.gas < 35) {
            s.status = net::FactoryStatus::NoInput;
            return;
        }
        // Room for the result is checked before the inputs are taken. With 450 in the output a
        // batch may start and fill it to 500; with 451 it is blocked.
        if (s.output + 50 > 500) {
            s.status = net::FactoryStatus::OutputBlocked;
            return;
        }
        // Inputs are taken at the start, so unloading during a batch gives back only what is still
        // waiting.
        s.ore -= 80;
        s.gas -= 35;
        s.work_in_progress = true;
        s.progress_ms = 0;
    }
    s.status = net::FactoryStatus::Running;
    s.progress_ms += elapsed;
    // With 20 000 ms done and 12 000 ms elapsed, progress reaches 32 000, the 50 parts are added
    // and progress returns to 0. The next batch is started by a later call.
    if (s.progress_ms >= batch_ms) {
        s.output += 50;
        s.work_in_progress = false;
        s.progress_ms = 0;
    }
    ++s.revision;
}

// The four starter cells, with the fabricator on a floor of its own east of
// them and a crate beside the airlock.
net::StationLayout starter_layout()
{
    net::StationLayout layout;
    // The last two cells carry the props placed below: the fabricator on 9,1 and the crate on 9,0.
    for (net::StationCell const cell : { net::StationCell { 7, 0 }, net::StationCell { 8, 0 },
             net::StationCell { 7, 1 }, net::StationCell { 8, 1 }, net::StationCell { 9, 1 }, net::StationCell { 9, 0 } })
        (void)layout.floors.push_back(cell);
    (void)layout.props.push_back({ { 9, 1 }, net::StationPropKind::PartsFabricator, net::StationRotation::West });
    (void)layout.props.push_back({ { 9, 0 }, net::StationPropKind::Crate, net::StationRotation::North });
    layout.appearance = { net::StationStyle::Frontier, net::StationFinish::Blue };
    return layout;
}

net::PlayerStationServerMessage factory_view(net::StationId id, UniversePlayerStation& station)
{
    // The state is brought up to date before it is copied, so even a plain view request can start
    // or finish a batch and raise the factory revision.
    advance(station.factory, Clock::now());
    auto view = std::make_unique<net::StationFactoryView>();
    view->station = id;
    view->machine_id = 1;
    view->state = station.factory.state;
    view->installed = true;
    view->active = true;
    view->inventory_ore = station.factory.ore;
    view->inventory_gas = station.factory.gas;
    view->inventory_parts = station.factory.parts;
    return psm::Factory { std::move(view) };
}

// Applies one action, returning nothing on success or the reason it was refused. Each refusal is
// decided before anything is changed, so a refused action leaves storage and machine as they were.
// The caller advances the factory beforehand and raises the revision afterwards.
std::optional<std::string> run_factory_command(UniverseFactory& factory, const net::FactoryAction& action)
{
    net::FactoryState& s = factory.state;
    return std::visit(
        [&](const auto& a) -> std::optional<std::string> {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, net::factory_action::Commission>) {
                if (s.commissioned)
                    return "Already commissioned";
                // Commissioning is paid from station storage, 100 ore and 20 parts, not from the
                // inputs loaded into the machine.
                if (factory.ore < 100 || factory.parts < 20)
                    return "Not enough ore or parts in station storage";
                factory.ore -= 100;
                factory.parts -= 20;
                s.commissioned = true;
                s.enabled = true;
                s.status = net::FactoryStatus::NoInput;
            } else if constexpr (std::is_same_v<A, net::factory_action::LoadInputs>) {
                // Takes whole units only, up to the room left below 800 ore and 350 gas. With 750
                // ore loaded and 120.7 in storage, 50 move; with none loaded and 90.6 in storage,
                // 90 move and 0.6 stays behind.
                auto const ore = uint32_t(std::min<double>(800 - s.ore, std::floor(factory.ore)));
                auto const gas = uint32_t(std::min<double>(350 - s.gas, std::floor(factory.gas)));
                // Refused only when neither input can move; ore alone or gas alone is enough.
                if (ore == 0 && gas == 0)
                    return "Nothing to load";
                s.ore += ore;
                s.gas += gas;
                factory.ore -= ore;
                factory.gas -= gas;
            } else if constexpr (std::is_same_v<A, net::factory_action::UnloadInputs>) {
                factory.ore += s.ore;
                factory.gas += s.gas;
                s.ore = s.gas = 0;
            } else if constexpr (std::is_same_v<A, net::factory_action::CollectOutput>) {
                factory.parts += s.output;
                s.output = 0;
            } else {
                // Takes every action type not named above, so a new one needs its own branch
                // unless its `value` is meant to switch the machine on or off.
                s.enabled = a.value;
            }
            return std::nullopt;
        },
        action);
}

} // namespace

// Creates the station with its starter layout, sample exterior and idle fabricator, and returns a
// reference to the info stored in m_stations, not a copy. It makes no checks of its own;
// CommitPlacement does them before calling.
const net::PlayerStationInfo& UniversePlayerStations::found(const StationFounding& founding)
{
    UniversePlayerStation created;
    net::PlayerStationInfo& info = created.info;
    info.id = net::StationId { m_next_station++ };
    info.owner = founding.owner;
    // An owner name that the bounded string does not accept becomes an empty one instead of
    // stopping the founding.
    info.owner_name = net::BoundedString<net::owner_name_capacity>::from(founding.owner_name)
                          .value_or(net::BoundedString<net::owner_name_capacity> {});
    info.zone = founding.zone;
    info.name = founding.name;
    info.pos = founding.pos;
    info.heading = founding.heading;
    info.radius = 180;
    info.dock_radius = 450;
    info.access = founding.access;
    info.capabilities = net::StationCapabilities { 0x3e };
    info.metadata_revision = 1;
    info.layout_revision = net::StationLayoutRevision { 1 };
    net::Footprint const plot = claimed_plot;
    // Starts as 0 and false; PublishExterior replaces these with the new exterior revision and
    // true.
    info.exterior = net::PlayerStationExteriorSummary { plot, 0, false };
    created.allowlist = founding.allowlist;
    created.exterior = { info.id, plot, 0, 1, net::samples::exterior_document() };
    created.layout = starter_layout();
    // Time is counted from the founding; advance() measures from this point on its first call.
    created.factory.advanced_at = Clock::now();
    // Raised by founding, renaming and decommissioning, which change what the directory lists.
    ++m_directory_revision;
    return m_stations.emplace(info.id, std::move(created)).first->second.info;
}

// What a pilot needs to see a zone's stations: each station's info, followed by its exterior if
// one has been published. Unpublished exterior drafts are not included.
std::vector<net::PlayerStationServerMessage> UniversePlayerStations::zone_stations(net::ZoneId zone) const
{
    std::vector<net::PlayerStationServerMessage> told;
    for (auto const& [id, station] : m_stations) {
        if (station.info.zone != zone)
            continue;
        told.push_back(psm::StationUpsert { station.info });
        if (station.published)
            told.push_back(psm::ExteriorUpdated { std::make_unique<net::StationExteriorView>(*station.published) });
    }
    return told;
}

std::vector<net::PlayerStationServerMessage> UniversePlayerStations::answer(
    StationPilot pilot, const net::StationRequest& request, std::vector<net::PlayerStationServerMessage>& broadcast)
{
    using Kind = net::StationRequestKind;
    std::vector<net::PlayerStationServerMessage> out;
    Kind const kind = net::station_request_kind(request);

    // Every request about one station is the owner's alone.
    UniversePlayerStation* station = nullptr;
    // `station` is set only for requests that name one. The branches below that dereference it
    // depend on this, and those for the directory and placements must not touch it.
    if (auto const id = station_of(request)) {
        auto found = m_stations.find(*id);
        if (found == m_stations.end()) {
            out.push_back(refused(kind, Reason::StationNotFound, id));
            return out;
        }
        if (found->second.info.owner != pilot.id) {
            out.push_back(refused(kind, Reason::NotOwner, id));
            return out;
        }
        station = &found->second;
    }
    // A metadata change quoting an older revision is stale.
    auto const stale = [&](uint64_t revision) {
        // Any difference counts, a higher number too. The refusal is already queued when this
        // returns true, so the caller just skips its change.
        if (revision == station->info.metadata_revision)
            return false;
        out.push_back(refused(kind, Reason::StaleRevision, station->info.id));
        return true;
    };
    // Called after the change has been made: it raises the metadata revision, broadcasts the new
    // info and answers the owner with a management view holding the revision to quote next.
    auto const changed = [&] {
        ++station->info.metadata_revision;
        broadcast.push_back(psm::StationUpsert { station->info });
        out.push_back(psm::Management { std::make_unique<net::StationManagementView>(management_of(*station)) });
    };

    // A branch leaves early with `return out.push_back(...)`, which works because push_back
    // returns void, like the lambda itself.
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, req::RequestDirectory>) {
                auto page = std::make_unique<net::OwnedStationDirectoryPage>();
                page->directory_revision = m_directory_revision;
                for (auto const& [id, s] : m_stations)
                    if (s.info.owner == pilot.id)
                        (void)page->stations.push_back(s.info);
                out.push_back(psm::DirectoryPage { std::move(page) });
            } else if constexpr (std::is_same_v<R, req::PreviewPlacement>) {
                psm::PlacementPreview preview { r.request, r.placement, {} };
                // Refused before anything is stored, so an earlier preview of this pilot remains
                // as it was.
                if (!pilot.ship)
                    return out.push_back(refused(kind, Reason::NotInSpace));
                if (r.placement.zone != pilot.zone)
                    (void)preview.issues.push_back(net::placement_issue::WrongSystem { pilot.zone, r.placement.zone });
                double const distance = std::hypot(r.placement.pos.x - pilot.ship->x, r.placement.pos.y - pilot.ship->y);
                // Written as a negated comparison so that a distance that is not a number also
                // raises the issue. An offset of 1500 by 2000 gives exactly 2500 and passes.
                if (!(distance <= preview_reach))
                    (void)preview.issues.push_back(net::placement_issue::TooFarFromShip { preview_reach });
                // One preview is kept per pilot and a new one replaces it. It is stored even with
                // issues, which lets a commit tell InvalidPlacement from StalePlacement.
                m_previews[pilot.id] = Preview { r.request, r.placement, preview.issues.empty() };
                out.push_back(preview);
            } else if constexpr (std::is_same_v<R, req::CommitPlacement>) {
                // The commit must repeat both the request id and the placement of the latest
                // preview. The distance to the ship is not measured again; the result stored with
                // the preview decides.
                auto const preview = m_previews.find(pilot.id);
                if (preview == m_previews.end() || preview->second.id != r.request
                    || !(preview->second.placement == r.placement))
                    return out.push_back(refused(kind, Reason::StalePlacement));
                if (!preview->second.clean)
                    return out.push_back(refused(kind, Reason::InvalidPlacement));
                if (pilot.charters == 0)
                    return out.push_back(refused(kind, Reason::NoCharter));
                // Names need to be unique only within a zone and are compared exactly. A refusal
                // here leaves the preview in place, so the pilot can commit again under another
                // name.
                for (auto const& [id, s] : m_stations)
                    if (s.info.zone == r.placement.zone && s.info.name.view() == r.name.view())
                        return out.push_back(refused(kind, Reason::NameTaken));
                --pilot.charters;
                // A preview serves one station: sending the same commit again finds none and is
                // refused as StalePlacement.
                m_previews.erase(preview);
                net::PlayerStationInfo const& info = found({ pilot.id, pilot.name, r.placement.zone, r.name,
                    r.placement.pos, r.placement.heading, r.access, r.allowlist });
                out.push_back(psm::PlacementCommitted { { r.request, info, m_stations.at(info.id).exterior } });
                broadcast.push_back(psm::StationUpsert { info });
            } else if constexpr (std::is_same_v<R, req::RequestExterior>) {
                out.push_back(psm::ExteriorDraft { std::make_unique<net::StationExteriorDraftView>(station->exterior) });
            } else if constexpr (std::is_same_v<R, req::SaveExterior>) {
                net::StationExteriorDraftView& draft = station->exterior;
                // Both numbers must match: the published revision and that of the saved draft.
                // Each save raises the second, so of two edits made from the same draft the later
                // one is refused.
                if (r.revision != draft.revision || r.draft_revision != draft.draft_revision)
                    return out.push_back(refused(kind, Reason::StaleRevision, r.station));
                // The missing document is tested first, since the validation dereferences it.
                if (!r.document || !station_exterior::validate_document(draft.footprint, *r.document))
                    return out.push_back(refused(kind, Reason::ExteriorInvalid, r.station));
                draft.document = *r.document;
                ++draft.draft_revision;
                out.push_back(psm::ExteriorDraft { std::make_unique<net::StationExteriorDraftView>(draft) });
            } else if constexpr (std::is_same_v<R, req::PublishExterior>) {
                net::StationExteriorDraftView& draft = station->exterior;
                if (r.revision != draft.revision || r.draft_revision != draft.draft_revision)
                    return out.push_back(refused(kind, Reason::StaleRevision, r.station));
                ++draft.revision;
                station->info.exterior = net::PlayerStationExteriorSummary { draft.footprint, draft.revision, true };
                // A copy of the draft as it stands now. Later saves alter only the draft, and
                // zone_stations() goes on sending this copy until the next publish.
                station->published = net::StationExteriorView { r.station, draft.footprint, draft.revision, draft.document };
                // The owner hears of it with everyone else: its builder closes on the exterior.
                broadcast.push_back(psm::StationUpsert { station->info });
                broadcast.push_back(psm::ExteriorUpdated { std::make_unique<net::StationExteriorView>(*station->published) });
            } else if constexpr (std::is_same_v<R, req::RequestManagement>) {
                out.push_back(psm::Management { std::make_unique<net::StationManagementView>(management_of(*station)) });
            } else if constexpr (std::is_same_v<R, req::SetAccess>) {
                if (!stale(r.metadata_revision)) {
                    station->info.access = r.access;
                    changed();
                }
            } else if constexpr (std::is_same_v<R, req::SetAllowlist>) {
                if (!stale(r.metadata_revision)) {
                    station->allowlist = r.allowlist;
                    changed();
                }
            } else if constexpr (std::is_same_v<R, req::Rename>) {
                if (!stale(r.metadata_revision)) {
                    station->info.name = r.name;
                    ++m_directory_revision;
                    changed();
                }
            } else if constexpr (std::is_same_v<R, req::SetConstructionClosed>) {
                if (!stale(r.metadata_revision)) {
                    station->info.lifecycle =
                        r.closed ? net::StationLifecycle::ClosedForConstruction : net::StationLifecycle::Open;
                    changed();
                }
            } else if constexpr (std::is_same_v<R, req::Decommission>) {
                if (!stale(r.metadata_revision)) {
                    // Copied out before the erase, after which `station` points at nothing. For
                    // the same reason this branch cannot end with changed().
                    net::StationId const id = station->info.id;
                    m_stations.erase(id);
                    ++m_directory_revision;
                    broadcast.push_back(psm::StationRemoved { { id } });
                }
            } else if constexpr (std::is_same_v<R, req::RequestFactory>) {
                out.push_back(factory_view(r.station, *station));
            } else if constexpr (std::is_same_v<R, req::FactoryCommand>) {
                // Settles the time up to now under the old settings, so a command that switches
                // the machine off does not lose the running time before it.
                advance(station->factory, Clock::now());
                if (r.factory_revision != station->factory.state.revision)
                    return out.push_back(refused(kind, Reason::StaleRevision, r.station));
                // A refused command skips the revision step below. Reason text that the bounded
                // string does not accept is sent empty.
                if (auto refusal = run_factory_command(station->factory, r.command))
                    return out.push_back(psm::FactoryRefused { r.station,
                        net::BoundedString<net::factory_reason_capacity>::from(*refusal).value_or(
                            net::BoundedString<net::factory_reason_capacity> {}) });
                ++station->factory.state.revision;
                // Building the view advances the factory again, so inputs just loaded can start a
                // batch at once and the answer already shows it with the final revision.
                out.push_back(factory_view(r.station, *station));
            } else if constexpr (std::is_same_v<R, req::RequestDraft>) {
                out.push_back(draft_of(*station));
            } else if constexpr (std::is_same_v<R, req::SaveDraft>) {
                auto& interior = station->interior;
                // The expected revision is optional; without one the save replaces whatever draft
                // is there.
                if (r.expected_draft_revision && r.expected_draft_revision->value != interior.draft_revision)
                    return out.push_back(refused(kind, Reason::StaleRevision, r.station));
                // Stored without validation. The answer lists the issues, so unfinished work can
                // be saved and mended later.
                interior.draft = *r.layout;
                ++interior.draft_revision;
                out.push_back(draft_of(*station));
            } else if constexpr (std::is_same_v<R, req::CommitDraft>) {
                if (r.draft_revision.value != station->interior.draft_revision
                    || r.layout_revision != station->info.layout_revision)
                    return out.push_back(refused(kind, Reason::StaleRevision, r.station));
                // Reached when the quoted revisions are current but nothing has been saved since
                // the station was founded or its last layout was committed.
                if (!station->interior.draft)
                    return out.push_back(refused(kind, Reason::DraftNotFound, r.station));
                if (!sim::validate_station_layout(*station->interior.draft).empty())
                    return out.push_back(refused(kind, Reason::DraftInvalid, r.station));
                // Passed by value, as commit_layout() resets the draft it was taken from.
                commit_layout(*station, *station->interior.draft);
                broadcast.push_back(psm::StationUpsert { station->info });
            } else if constexpr (std::is_same_v<R, req::RequestHistory>) {
                out.push_back(history_of(*station));
            } else if constexpr (std::is_same_v<R, req::RollbackLayout>) {
                if (r.layout_revision != station->info.layout_revision)
                    return out.push_back(refused(kind, Reason::StaleRevision, r.station));
                auto const& committed = committed_layouts(*station);
                // Only layouts still held in the history can be restored; older ones have been
                // trimmed away.
                auto const found = std::ranges::find(committed, r.revision, &net::StationLayoutRevisionView::revision);
                if (found == committed.end())
                    return out.push_back(refused(kind, Reason::LayoutRevisionNotFound, r.station));
                // A rollback is a new commit of an old layout: going back to revision 2 from 4
                // creates revision 5, keeps the entries between and drops any draft. The layout is
                // copied because commit_layout() alters the list that `found` points into.
                commit_layout(*station, net::StationLayout(found->layout));
                broadcast.push_back(psm::StationUpsert { station->info });
            } else if constexpr (!std::is_same_v<R, req::PurchaseCharter>) {
                // Request types without a branch above are refused here. PurchaseCharter is left
                // out of this and gets neither an answer nor a broadcast.
                out.push_back(refused(kind, Reason::InvalidRequest, station_of(request)));
            }
        },
        request);
    return out;
}

} // namespace tervanix::test
