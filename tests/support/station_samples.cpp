/*
 * Builds fixed station and ground inventory values and wraps them in lists of server messages and
 * client requests. The small builders for the name, layout, exterior, station info and inventory
 * feed the list functions further down, so station 7, its revision numbers and the part ids recur
 * and agree between messages. Nothing is kept between calls: a call builds new objects, and the
 * caller owns what it gets. Entries are appended in variant order, so an entry for a new variant
 * belongs at that variant's place and not simply at the end.
 */
#include "tests/support/station_samples.h"

#include "tests/support/character_samples.h"

#include <cstdlib>

namespace tervanix::net::samples {

namespace {

// Counts the bytes up from `seed`, wrapping from 255 to 0, so digest(9) starts 9, 10, 11. It is
// not computed from a layout, and nothing ties it to the layout stored beside it.
StationLayoutDigest digest(uint8_t seed)
{
    StationLayoutDigest out;
    for (size_t i = 0; i < out.bytes.size(); ++i)
        out.bytes[i] = static_cast<uint8_t>(seed + i);
    return out;
}

// Shared by the station info, the exterior draft and the exterior view, so they agree on 120 by
// 60. exterior_document() has to keep fitting if this changes.
Footprint footprint()
{
    return { 120.0f, 60.0f };
}

} // namespace

StationName station_name(std::string_view text)
{
    // Applies the real name rule instead of building the type directly. A sample text that breaks
    // the rule stops the program here, because the caller has no error to look at.
    auto name = validate_station_name(text);
    if (!name)
        std::abort();
    return *name;
}

StationLayout station_layout()
{
    StationLayout layout;
    // A two by two block with one more cell at (7, 2), so the floor is in one piece. Taking out
    // (7, 1) would cut (7, 2) off from the rest.
    for (StationCell const cell : { StationCell { 7, 0 }, StationCell { 8, 0 }, StationCell { 7, 1 },
             StationCell { 8, 1 }, StationCell { 7, 2 } })
        layout.floors.push_back(cell);
    layout.edges.push_back({ { 7, 0, StationGridAxis::Vertical }, StationEdgeKind::Wall });
    layout.edges.push_back({ { 7, 2, StationGridAxis::Horizontal }, StationEdgeKind::Opening });
    layout.edges.push_back({ { 9, 1, StationGridAxis::Vertical }, StationEdgeKind::Rail });
    // Both props stand on cells from the floor list above; a prop that is moved needs a floor cell
    // under it.
    layout.props.push_back({ { 7, 1 }, StationPropKind::PartsFabricator, StationRotation::East });
    layout.props.push_back({ { 8, 1 }, StationPropKind::Crate, StationRotation::West });
    layout.appearance = { StationStyle::Occupied, StationFinish::Blue };
    return layout;
}

Document exterior_document()
{
    Document document; // a hub core; it builds and fits the sample footprint
    document.name = "Quell Spire";
    // A unit quaternion, since 0.36 + 0.64 = 1, and not the identity.
    document.core_rotation = { 0.0f, 0.0f, 0.6f, 0.8f };
    // Both additions give 0 as their first value and are told apart by "out" and "dorsal", by
    // module kind and by the last number.
    document.additions.push_back({ 0, "out", ModuleKind::Habitat, "in", 1 });
    document.additions.push_back({ 0, "dorsal", ModuleKind::Solar, "in", 3 });
    return document;
}

// Only the id and the name follow `id`; the other fields are the same for each station. Stations 7
// and 8 thus differ in exactly two fields when they share a directory page.
PlayerStationInfo player_station_info(uint64_t id)
{
    PlayerStationInfo info;
    info.id = StationId { id };
    info.owner = PilotId { 42 };
    // The text has to fit owner_name_capacity, because the result is dereferenced straight away.
    info.owner_name = *BoundedString<owner_name_capacity>::from("Mara Quell");
    info.zone = ZoneId { 3 };
    info.name = station_name("Quell Spire " + std::to_string(id));
    info.pos = { 1500.5, -2200.25 };
    info.heading = 1.5;
    info.radius = 180;
    info.dock_radius = 450;
    info.access = StationAccess::Allowlist;
    info.lifecycle = StationLifecycle::ClosedForConstruction;
    // 0x3e is binary 111110: bit 0 is clear and bits 1 to 5 are set.
    info.capabilities = StationCapabilities { 0x3e };
    info.metadata_revision = 12;
    // Revision 5 is also the base of the sample drafts and the current revision of the sample
    // history, so change them together.
    info.layout_revision = StationLayoutRevision { 5 };
    info.exterior = PlayerStationExteriorSummary { footprint(), 4, true };
    return info;
}

GroundInventoryView ground_inventory_view()
{
    GroundInventoryView view;
    view.revision = 9;
    view.secured_parts = { { GroundPartId { 1 }, GroundPartDefinition::Blaster, 3 },
        { GroundPartId { 2 }, GroundPartDefinition::ScopeSquare, 1 } };
    view.unsecured_parts = { { GroundPartId { 3 }, GroundPartDefinition::Comp3, 2 } };
    // The weapon's parts have ids 10 to 13, apart from the loose parts 1 to 3, so no part is
    // listed in two places.
    GroundWeaponAssembly weapon { GroundWeaponId { 20 }, "Custom Rifle", {} };
    weapon.parts = { { GroundPartId { 10 }, GroundPartDefinition::Frame2, 0 },
        { GroundPartId { 11 }, GroundPartDefinition::Grip3, 1 },
        { GroundPartId { 12 }, GroundPartDefinition::Blaster, 2 },
        { GroundPartId { 13 }, GroundPartDefinition::Ammo1, 3 } };
    view.weapons = { weapon };
    // Names the one weapon in `weapons`; an id that is not listed there would make the view
    // contradict itself.
    view.equipped = GroundWeaponId { 20 };
    return view;
}

std::vector<PlayerStationServerMessage> player_station_messages()
{
    namespace m = player_station_message;
    StationPlacement const placement { ZoneId { 3 }, { 1500.5, -2200.25 }, 4.71238898 };

    // The page starts after station 6, lists 7 and 8, and gives 8, the last id listed, as the
    // point to go on from.
    auto page = std::make_unique<OwnedStationDirectoryPage>();
    page->directory_revision = 77;
    page->after = StationId { 6 };
    page->stations.push_back(player_station_info(7));
    page->stations.push_back(player_station_info(8));
    page->next = StationId { 8 };

    // Takes one issue of each kind listed below, with differing numbers where a kind carries any.
    // InvalidTransform carries none, which covers an issue that is a bare tag.
    m::PlacementPreview preview { StationPlacementRequestId { 3 }, placement, {} };
    preview.issues.push_back(placement_issue::WrongSystem { ZoneId { 3 }, ZoneId { 4 } });
    preview.issues.push_back(placement_issue::InvalidTransform {});
    preview.issues.push_back(placement_issue::TooFarFromShip { 2500 });
    preview.issues.push_back(placement_issue::OutsideBuildBoundary { 20000 });
    preview.issues.push_back(placement_issue::SystemFull { 8 });
    preview.issues.push_back(placement_issue::StationClearance { StationId { 2 } });
    preview.issues.push_back(placement_issue::GateClearance { GateId { 11 } });
    preview.issues.push_back(placement_issue::SiteClearance { 4 });
    preview.issues.push_back(placement_issue::ResourceFieldClearance { 5 });
    preview.issues.push_back(placement_issue::GasCloudClearance { 6 });
    preview.issues.push_back(placement_issue::LandingApproachOverlap { PlanetId { 4 }, SurfaceRegionId { 41 } });

    // Const because it is used twice, by PlacementCommitted and by ExteriorDraft; each takes a
    // copy, the second one on the heap.
    StationExteriorDraftView const draft { StationId { 7 }, footprint(), 2, 3, exterior_document() };

    auto management = std::make_unique<StationManagementView>();
    management->info = player_station_info(7);
    management->allowlist = { PilotId { 12 }, PilotId { 40 } };
    management->occupancy = { 2, 1, true, 3, 4, 250.5, true, false, true };
    // Draft revision 6 on layout revision 5, the same pair as in layout_draft below. One issue has
    // no fields and the other has a cell and a number.
    management->draft = StationDraftSummary { StationDraftRevision { 6 }, StationLayoutRevision { 5 },
        { station_layout_issue::TooManyPartsFabricators {},
            station_layout_issue::DisconnectedFloor { { 3, 4 }, 2 } } };

    auto layout_draft = std::make_unique<StationDraftView>();
    layout_draft->station = StationId { 7 };
    layout_draft->draft_revision = StationDraftRevision { 6 };
    layout_draft->base_layout_revision = StationLayoutRevision { 5 };
    layout_draft->layout = station_layout();
    layout_draft->digest = digest(9);
    // The issue is not derived from the layout: station_layout() lists cell (7, 0) once. It is
    // there to fill the list.
    layout_draft->issues = { station_layout_issue::DuplicateFloor { { 7, 0 } } };

    auto history = std::make_unique<StationLayoutHistoryView>();
    history->station = StationId { 7 };
    history->current_revision = StationLayoutRevision { 5 };
    // The two times cover both signs, and the second needs more than 32 bits. The second entry
    // also has an empty layout, so zero-length lists are covered beside filled ones.
    history->revisions.push_back({ StationLayoutRevision { 4 }, -1000, digest(1), station_layout() });
    history->revisions.push_back({ StationLayoutRevision { 5 }, 1765000000000, digest(2), StationLayout {} });

    auto factory = std::make_unique<StationFactoryView>();
    *factory = { StationId { 7 }, 99, { 14, true, true, 80, 30, 50, true, 12000, 1765000000123, FactoryStatus::Running },
        true, true, 120.5, 45.25, 10 };

    std::vector<PlayerStationServerMessage> messages;
    // The request id is 2^64 + 5, which puts 1 in the upper 64 bits and 5 in the lower, so losing
    // or swapping the halves changes it. PurchaseCharter does the same with 7 and 3.
    messages.emplace_back(m::CharterStatus { StationRequestId { (u128 { 1 } << 64) + 5 }, 2, 25000, 31000 });
    // The large views are moved into their messages, so `page`, `preview` and the other locals
    // must not be read after their line.
    messages.emplace_back(m::DirectoryPage { std::move(page) });
    messages.emplace_back(std::move(preview));
    messages.emplace_back(m::PlacementCommitted { { StationPlacementRequestId { 3 }, player_station_info(7), draft } });
    messages.emplace_back(m::ExteriorDraft { std::make_unique<StationExteriorDraftView>(draft) });
    messages.emplace_back(m::ExteriorUpdated {
        std::make_unique<StationExteriorView>(StationExteriorView { StationId { 7 }, footprint(), 3, exterior_document() }) });
    messages.emplace_back(m::StationUpsert { player_station_info(8) });
    messages.emplace_back(m::StationRemoved { { StationId { 8 } } });
    messages.emplace_back(m::Management { std::move(management) });
    messages.emplace_back(m::Draft { std::move(layout_draft) });
    messages.emplace_back(m::DraftDiscarded { { StationId { 7 } } });
    messages.emplace_back(m::History { std::move(history) });
    messages.emplace_back(m::ConstructionEvacuation { StationId { 7 }, EvacuationReason::Construction, -5 });
    messages.emplace_back(m::Refused { StationRequestKind::CommitDraft, PlayerStationRefusalReason::OutOfBuildRange,
        StationId { 7 } });
    messages.emplace_back(m::Factory { std::move(factory) });
    messages.emplace_back(
        m::FactoryRefused { StationId { 7 }, *BoundedString<factory_reason_capacity>::from("Output full") });
    return messages;
}

std::vector<StationRequest> station_requests()
{
    namespace r = station_request;
    StationPlacement const placement { ZoneId { 3 }, { 1500.5, -2200.25 }, 3.14159 };
    StationAllowlist const allowlist { PilotId { 12 }, PilotId { 40 } };
    std::vector<StationRequest> requests;
    requests.emplace_back(r::PurchaseCharter { StationRequestId { (u128 { 7 } << 64) + 3 } });
    // Station 8 and revision 77 are the `next` and `directory_revision` of the sample directory
    // page, so this asks for the page that follows it.
    requests.emplace_back(r::RequestDirectory { StationId { 8 }, 77 });
    requests.emplace_back(r::PreviewPlacement { StationPlacementRequestId { 3 }, placement });
    requests.emplace_back(r::CommitPlacement { StationPlacementRequestId { 3 }, StationRequestId { 99 }, placement,
        station_name("Quell Spire"), StationAccess::Allowlist, allowlist });
    requests.emplace_back(r::RequestExterior { { StationId { 7 } } });
    requests.emplace_back(r::SaveExterior { StationId { 7 }, 2, 3,
        Box<Document>(exterior_document()) });
    requests.emplace_back(r::PublishExterior { StationId { 7 }, 2, 4 });
    requests.emplace_back(r::RequestManagement { { StationId { 7 } } });
    // From here to Decommission the last number runs from 12 to 16, starting at the
    // metadata_revision of player_station_info(), so no two of these requests share it.
    requests.emplace_back(r::SetAccess { StationId { 7 }, StationAccess::Public, 12 });
    requests.emplace_back(r::SetAllowlist { StationId { 7 }, allowlist, 13 });
    requests.emplace_back(r::Rename { StationId { 7 }, station_name("Quell Haven"), 14 });
    requests.emplace_back(r::SetConstructionClosed { StationId { 7 }, true, 15 });
    requests.emplace_back(r::Decommission { StationId { 7 }, 16 });
    requests.emplace_back(r::RequestDraft { { StationId { 7 } } });
    requests.emplace_back(r::SaveDraft { StationId { 7 }, StationDraftRevision { 6 },
        Box<StationLayout>(station_layout()) });
    requests.emplace_back(r::DiscardDraft { StationId { 7 }, 6 });
    requests.emplace_back(r::CommitDraft { StationId { 7 }, StationDraftRevision { 6 }, StationLayoutRevision { 5 } });
    requests.emplace_back(r::RequestHistory { { StationId { 7 } } });
    requests.emplace_back(r::RollbackLayout { StationId { 7 }, StationLayoutRevision { 4 }, StationLayoutRevision { 5 } });
    requests.emplace_back(r::RequestFactory { { StationId { 7 } } });
    requests.emplace_back(r::FactoryCommand { StationId { 7 }, 14, factory_action::SetEnabled { true } });
    return requests;
}

std::vector<GroundInventoryMessage> ground_inventory_messages()
{
    namespace m = ground_inventory_message;
    GroundLootContainerInfo const container { GroundLootContainerId { 5 }, { 1.5, -2.0, 3.25 }, true,
        { { GroundPartId { 30 }, GroundPartDefinition::Supporter2, 2 },
            { GroundPartId { 31 }, GroundPartDefinition::ExtraGrip, 1 } } };
    std::vector<GroundInventoryMessage> messages;
    messages.emplace_back(m::Snapshot { ground_inventory_view() });
    // 65536001 is above 65535, so a reader that keeps only 16 bits of it gives a different number.
    messages.emplace_back(m::Changed { 65536001, ground_inventory_view() });
    messages.emplace_back(m::Refused { 65536002, "Workbench busy", ground_inventory_view() });
    // The same container is listed twice; the list tests the count and repeated items, not
    // distinct ids.
    messages.emplace_back(m::LootSnapshot { surface_visit(), { container, container } });
    messages.emplace_back(m::SpaceLootSnapshot { ZoneId { 3 }, { container } });
    return messages;
}

std::vector<GroundInventoryRequest> ground_inventory_requests()
{
    namespace r = ground_inventory_request;
    // Three of the sample weapon's own parts, with loose Blaster 1 in place of its Blaster 12, so
    // the ids are not one plain run.
    r::WeaponPartIds const parts { GroundPartId { 10 }, GroundPartId { 11 }, GroundPartId { 1 }, GroundPartId { 13 } };
    std::vector<GroundInventoryRequest> requests;
    requests.emplace_back(r::Refresh {});
    // The numbers 101 to 106 differ from request to request, while the 9 after them equals the
    // sample inventory's revision. ModifyWeapon, the last one, uses 10 instead.
    requests.emplace_back(r::BuildWeapon { surface_visit(), 101, 9, "Custom Rifle", parts });
    requests.emplace_back(r::EquipWeapon { surface_visit(), 102, 9, GroundWeaponId { 20 } });
    requests.emplace_back(r::VisitOnly { surface_visit(), 103, 9 });
    requests.emplace_back(r::CollectLoot { surface_visit(), 104, 9, GroundLootContainerId { 5 } });
    requests.emplace_back(r::CollectSpaceLoot { 105, 9, GroundLootContainerId { 6 } });
    requests.emplace_back(r::ModifyWeapon { surface_visit(), 106, 10, GroundWeaponId { 20 }, "Long Rifle", parts });
    return requests;
}

} // namespace tervanix::net::samples
