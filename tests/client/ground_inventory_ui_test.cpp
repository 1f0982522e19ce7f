// The inventory window's rules apart from drawing: labels and the filter,
// the window's place, the workbench draft (its parts, staleness, auto-fill,
// the secured-storage rule, the commit's reasons and requests), the weapon
// stat lines and quality modifiers, and what the item preview shows.
#include "client/ground/ground_inventory_ui.h"
#include "client/ground/item_preview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
using D = net::GroundPartDefinition;
namespace gir = net::ground_inventory_request;

// A fixed instant, handed in wherever a call takes the time, so that no result here depends on the
// real clock.
InventoryInstant const bench_t0 = InventoryClock::time_point {} + 100s;
net::WorldVisit const bench_visit { net::character_world_key::Station { net::StationId { 4 } }, 2 };

// Quality defaults to 0, the grade without modifiers (see QualityModifierLines), so a call names a
// quality just where the grade matters to its test.
net::GroundPartInstance bench_part(uint64_t id, D definition, uint8_t quality = 0)
{
    return { net::GroundPartId { id }, definition, quality };
}

// A ready inventory with the four required parts secured and one weapon.
GroundInventoryState bench_state()
{
    GroundInventoryState state;
    net::GroundInventoryView view;
    // Requests must carry this revision as expected_revision, and a draft based on any other
    // counts as stale: CommitReasons uses 8 for a stale base and 9 for a current one.
    view.revision = 9;
    // Ids 11 to 14 share no number with the weapon's mounted parts, so an expected id tells
    // storage and weapon apart. Frame 11 and barrel 13 are of better quality than the mounted
    // ones; grip 12 and magazine 14 equal theirs.
    view.secured_parts = { bench_part(11, D::Frame2, 1), bench_part(12, D::Grip3), bench_part(13, D::Blaster, 2),
        bench_part(14, D::Ammo1) };
    // The stock (6) stands last, out of slot order, so loading the weapon has to place parts by
    // their slot and not by their position. Tests below rely on this order: parts[1] is the grip,
    // and the last two are the magazine and the stock.
    view.weapons = { { net::GroundWeaponId { 5 }, "Old Faithful",
        { bench_part(1, D::Frame2), bench_part(2, D::Grip3), bench_part(3, D::Blaster), bench_part(4, D::Ammo1),
            bench_part(6, D::Supporter2) } } };
    view.equipped = net::GroundWeaponId { 5 };
    state.view = view;
    return state;
}

// Slots 0, 2, 4 and 7 are the frame, grip, barrel and magazine, the four headings that
// LabelsAndRows expects with a star. The draft's name is left as it was; its default is valid, as
// the "complete" commit case shows.
void choose_required(GroundInventoryState& state)
{
    state.draft_slots[0] = net::GroundPartId { 11 };
    state.draft_slots[2] = net::GroundPartId { 12 };
    state.draft_slots[4] = net::GroundPartId { 13 };
    state.draft_slots[7] = net::GroundPartId { 14 };
}

TEST(GroundInventoryUi, LabelsAndRows)
{
    EXPECT_EQ(ground_part_label(bench_part(12, D::Frame2, 1)), "R2 Receiver  /  Refined  #12");
    // A quality outside the known grades must still give a label, here "Invalid".
    EXPECT_EQ(ground_part_label(bench_part(7, D::Ammo1, 9)), "A1 Magazine  /  Invalid  #7");
    // 16777217 is 2^24 + 1 and the row shows 1: the row's number wraps at 24 bits, then is written
    // in decimal padded to six digits, as 42 shows below. Ids that far apart can therefore share a
    // row number.
    EXPECT_EQ(ground_part_row_text(bench_part(16777217, D::Blaster, 2)), "Blaster Barrel\nBarrel / Superior / #000001");
    EXPECT_EQ(ground_part_row_text(bench_part(42, D::Comp3, 3)), "C3 Compensator\nMuzzle / Exceptional / #000042");
    EXPECT_EQ(part_quality_colour(3), (InventoryColour { 233, 196, 98 }));
    // 4 is one past Exceptional (3), and must still get a defined colour.
    EXPECT_EQ(part_quality_colour(4), (InventoryColour { 205, 213, 224 }));
    std::string headings;
    for (size_t slot = 0; slot < weapon_slot_count; ++slot)
        headings += weapon_slot_heading(slot) + ",";
    EXPECT_EQ(headings, "Frame *,Stock,Grip *,Underbarrel,Barrel *,Sight,Muzzle,Magazine *,");
}

TEST(GroundInventoryUi, FilterMatching)
{
    std::string const receiver = ground_part_label(bench_part(12, D::Frame2, 1));
    // Some texts are built by the call in the row, so the row owns them.
    struct Case {
        std::string text;
        std::string_view filter;
        bool matches;
    };
    // The filter is trimmed, folded to lower case and sought anywhere in the text. A blank one
    // matches, and "#12" also finds #125, since nothing anchors the number's end.
    const Case cases[] = {
        { receiver, "  r2 ", true },
        { receiver, "receiver", true },
        { receiver, "", true },
        { receiver, "   ", true },
        { receiver, "#12", true },
        { ground_part_label(bench_part(125, D::Frame2)), "#12", true },
        { ground_part_label(bench_part(13, D::Frame2)), "#12", false },
        { "\xc3\x89lan", "\xc3\x89", true },                  // É byte for byte
        { "\xc3\xa9lan", "\xc3\x89", false },                 // no folding beyond ASCII
        { "Old Faithful", "FAITH", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(inventory_item_matches(c.text, c.filter), c.matches) << c.text << " / " << c.filter;
    EXPECT_EQ(inventory_filter_key("  AbC-\xc3\x89 "), "abc-\xc3\x89");
}

TEST(GroundInventoryUi, WindowPlacementAndLayout)
{
    // Centred at its full size: (1920 - 1020) / 2 = 450 and (1080 - 680) / 2 = 200.
    EXPECT_EQ(inventory_window_rect(1920, 1080), (InventoryWindowRect { 450, 200, 1020, 680 }));
    // Too small for the full size, the window keeps a margin of 12 on each side: 600 - 24 = 576
    // and 400 - 24 = 376.
    EXPECT_EQ(inventory_window_rect(600, 400), (InventoryWindowRect { 12, 12, 576, 376 }));
    // The margins alone would leave 10 - 24 = -14, so the width is held at 1 or more.
    EXPECT_EQ(inventory_window_rect(10, 10).width, 1);
    EXPECT_FALSE(inventory_uses_two_columns(576));
    // The limit is 650 itself, inclusive; a width just short of it must not round up into two
    // columns.
    EXPECT_FALSE(inventory_uses_two_columns(649.9f));
    EXPECT_TRUE(inventory_uses_two_columns(650));
}

TEST(GroundInventoryUi, ATabClickEmptiesTheFilterAndTakesTheDefault)
{
    GroundInventoryState state = bench_state();
    state.tab = InventoryTab::Secured;
    state.filter = "grip";
    // Grip 12 is not the tab's default, so a selection left untouched would show.
    state.selection = net::GroundPartId { 12 };
    // The tab clicked is the one already open: a click resets the filter and selection even
    // without a change of tab.
    select_inventory_tab(state, InventoryTab::Secured);
    EXPECT_TRUE(state.filter.empty());
    EXPECT_EQ(state.selection, InventorySelection { net::GroundPartId { 11 } });
    select_inventory_tab(state, InventoryTab::Weapons);
    EXPECT_EQ(state.selection, InventorySelection { net::GroundWeaponId { 5 } });
}

TEST(GroundInventoryUi, DraftPartsSkipWhatThePoolDoesNotHoldInThatSlot)
{
    GroundInventoryState state = bench_state();
    choose_required(state);
    state.draft_slots[1] = net::GroundPartId { 13 }; // a barrel chosen in the stock slot
    state.draft_slots[5] = net::GroundPartId { 99 }; // not in the pool
    auto const parts = resolve_draft_parts(state);
    // Just slots 0, 2, 4 and 7 resolve. Part 13 is still counted once, for its own slot, although
    // slot 1 names it too.
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].id.value, 11u);
    EXPECT_EQ(parts[3].id.value, 14u);
    // All four required parts do resolve here. The commit is blocked all the same, because
    // otherwise the weapon would be built without parts the player had chosen.
    EXPECT_EQ(commit_block_reason(state, bench_visit), std::optional<std::string_view>("Required components missing"))
        << "a slot that resolves to nothing blocks the commit";
}

TEST(GroundInventoryUi, CommitReasons)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture; each works on the
        // state it is handed.
        void (*prepare)(GroundInventoryState&);
        bool visit;
        std::optional<std::string_view> reason;
    };
    // The last two cases choose no parts and still expect "Inventory changed", so staleness has to
    // be tested before missing components. A draft is stale in two ways: its base revision differs
    // from the view's (8 against 9), or the revision agrees but the weapon, 77, is no longer
    // there.
    const Case cases[] = {
        { "complete", [](GroundInventoryState& s) { choose_required(s); }, true, std::nullopt },
        { "no workbench", [](GroundInventoryState& s) { choose_required(s); }, false, "Workbench unavailable" },
        { "no magazine",
            [](GroundInventoryState& s) {
                choose_required(s);
                s.draft_slots[7].reset();
            },
            true, "Required components missing" },
        { "blank name",
            [](GroundInventoryState& s) {
                choose_required(s);
                s.draft_name = "   ";
            },
            true, "Invalid weapon name" },
        { "waiting",
            [](GroundInventoryState& s) {
                choose_required(s);
                s.pending = PendingInventoryRequest { 3, bench_t0 };
            },
            true, "Waiting for inventory response" },
        { "refresh due",
            [](GroundInventoryState& s) {
                choose_required(s);
                s.refresh_due = true;
            },
            true, "Waiting for inventory response" },
        { "stale draft",
            [](GroundInventoryState& s) {
                s.draft_base = WeaponDraftBase { "Old Faithful", {}, net::GroundWeaponId { 5 }, 8 };
            },
            true, "Inventory changed" },
        { "base weapon gone",
            [](GroundInventoryState& s) {
                s.draft_base = WeaponDraftBase { "Gone", {}, net::GroundWeaponId { 77 }, 9 };
            },
            true, "Inventory changed" },
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that one case's pending request or draft cannot block the
        // next.
        GroundInventoryState state = bench_state();
        c.prepare(state);
        auto const visit = c.visit ? std::optional(bench_visit) : std::nullopt;
        EXPECT_EQ(commit_block_reason(state, visit), c.reason) << c.name;
    }
}

TEST(GroundInventoryUi, BuildGunSendsTheTrimmedNameAndThePartsInSlotOrder)
{
    GroundInventoryState state = bench_state();
    // The slots are filled in the order 7, 4, 0, 2, so the parts can come out as 11, 12, 13, 14
    // only if the request follows the slots and not the order of choosing.
    state.draft_slots[7] = net::GroundPartId { 14 };
    state.draft_slots[4] = net::GroundPartId { 13 };
    state.draft_slots[0] = net::GroundPartId { 11 };
    state.draft_slots[2] = net::GroundPartId { 12 };
    state.draft_name = "  Long Arm ";
    state.next_request_id = 40;
    auto const request = commit_weapon_draft(state, bench_visit, bench_t0);
    ASSERT_TRUE(request);
    auto const* build = std::get_if<gir::BuildWeapon>(&*request);
    ASSERT_TRUE(build);
    EXPECT_EQ(build->visit, bench_visit);
    EXPECT_EQ(build->request_id, 40u);
    EXPECT_EQ(build->expected_revision, 9u);
    EXPECT_EQ(build->name, "Long Arm");
    ASSERT_EQ(build->parts.size(), 4u);
    EXPECT_EQ(build->parts[0].value, 11u);
    EXPECT_EQ(build->parts[1].value, 12u);
    EXPECT_EQ(build->parts[2].value, 13u);
    EXPECT_EQ(build->parts[3].value, 14u);
    // The request's own id is kept as pending, so that its answer can be matched. While it is set,
    // a second commit yields no request.
    EXPECT_EQ(state.pending->request_id, 40u);
    // A build has no weapon id yet to select, unlike the change of an existing weapon in the next
    // test.
    EXPECT_FALSE(state.pending_select);
    EXPECT_FALSE(commit_weapon_draft(state, bench_visit, bench_t0)) << "one request at a time";
}

TEST(GroundInventoryUi, ApplyChangesSelectsTheWeaponOnItsAnswer)
{
    GroundInventoryState state = bench_state();
    ASSERT_TRUE(load_weapon_into_draft(state, net::GroundWeaponId { 5 }, bench_visit));
    EXPECT_EQ(state.tab, InventoryTab::Workbench);
    EXPECT_EQ(state.draft_name, "Old Faithful");
    // The stock lands in slot 1 although the weapon lists it last.
    EXPECT_EQ(state.draft_slots[1], std::optional(net::GroundPartId { 6 }));
    state.draft_slots[0] = net::GroundPartId { 11 }; // a better frame from storage
    auto const request = commit_weapon_draft(state, bench_visit, bench_t0);
    ASSERT_TRUE(request);
    auto const* modify = std::get_if<gir::ModifyWeapon>(&*request);
    ASSERT_TRUE(modify);
    EXPECT_EQ(modify->weapon_id.value, 5u);
    // One part from storage and four still mounted: a draft based on a weapon resolves its mounted
    // parts as well as the secured ones, or part 6 would drop out here.
    ASSERT_EQ(modify->parts.size(), 5u);
    EXPECT_EQ(modify->parts[0].value, 11u);
    EXPECT_EQ(modify->parts[1].value, 6u);
    ASSERT_TRUE(state.pending_select);
    EXPECT_EQ(state.pending_select->weapon_id.value, 5u);
    EXPECT_FALSE(load_weapon_into_draft(state, net::GroundWeaponId { 5 }, bench_visit)) << "not while waiting";
}

TEST(GroundInventoryUi, AutoFillTakesQualityThenTheMountedPartThenTheLowestId)
{
    GroundInventoryState state = bench_state();
    // Part 40 goes in before 17, so that taking the first of the best grips would give the wrong
    // one. Both beat grip 12, which has quality 0.
    state.view->secured_parts.push_back(bench_part(40, D::Grip3, 2));
    state.view->secured_parts.push_back(bench_part(17, D::Grip3, 2));
    state.draft_name = "Kept";
    auto_fill_weapon_draft(state);
    EXPECT_EQ(state.draft_slots[2], std::optional(net::GroundPartId { 17 })) << "ties go to the lowest id";
    EXPECT_EQ(state.draft_slots[0], std::optional(net::GroundPartId { 11 }));
    EXPECT_FALSE(state.draft_slots[1]) << "no stock in the pool";
    // Auto-fill changes the slots and leaves the name the player typed.
    EXPECT_EQ(state.draft_name, "Kept");

    // The workbench builds from secured storage: a carried stock, however
    // good, and a carried better grip stay out of the draft.
    GroundInventoryState carrying = bench_state();
    carrying.view->unsecured_parts = { bench_part(60, D::Supporter2, 3), bench_part(61, D::Grip3, 3) };
    auto_fill_weapon_draft(carrying);
    EXPECT_FALSE(carrying.draft_slots[1]) << "the carried stock";
    EXPECT_EQ(carrying.draft_slots[2], std::optional(net::GroundPartId { 12 })) << "the secured grip";

    // Changing a weapon that mounts grip 40: that grip wins the tie.
    GroundInventoryState modifying = bench_state();
    // Grips 17 and 40 are both of quality 2, and 17 has the lower id: only the preference for the
    // mounted part can choose 40.
    modifying.view->secured_parts.push_back(bench_part(17, D::Grip3, 2));
    modifying.view->weapons[0].parts[1] = bench_part(40, D::Grip3, 2);
    ASSERT_TRUE(load_weapon_into_draft(modifying, net::GroundWeaponId { 5 }, bench_visit));
    auto_fill_weapon_draft(modifying);
    EXPECT_EQ(modifying.draft_slots[2], std::optional(net::GroundPartId { 40 }));
    EXPECT_EQ(modifying.draft_slots[4], std::optional(net::GroundPartId { 13 })) << "quality beats the mounted part";
}

TEST(GroundInventoryUi, SecuredStorageRuleAtTheLimit)
{
    // 64 secured parts, one of them a grip; the weapon mounts grip 2 and a stock.
    auto const full = [] {
        GroundInventoryState state = bench_state();
        state.view->secured_parts.clear();
        // This grip and the 63 sights from the loop make 64, exactly the limit.
        state.view->secured_parts.push_back(bench_part(500, D::Grip3, 1));
        for (uint64_t i = 1; i < 64; ++i)
            state.view->secured_parts.push_back(bench_part(500 + i, D::ScopeSquare));
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a lambda
        // returning a state does not allow.
        EXPECT_TRUE(load_weapon_into_draft(state, net::GroundWeaponId { 5 }, bench_visit));
        return state;
    };
    GroundInventoryState swapped = full();
    // Grip 500 leaves storage for the weapon and the mounted grip 2 takes its place, so the count
    // stays at the limit, which is allowed.
    swapped.draft_slots[2] = net::GroundPartId { 500 };
    EXPECT_TRUE(secured_storage_rule_holds(swapped)) << "64 - 1 + 1 = 64";
    EXPECT_EQ(commit_block_reason(swapped, bench_visit), std::nullopt);

    GroundInventoryState removed = full();
    // The stock goes back to storage and nothing leaves it in exchange, one part over the limit.
    removed.draft_slots[1].reset();
    EXPECT_FALSE(secured_storage_rule_holds(removed)) << "64 + 1 = 65";
    EXPECT_EQ(commit_block_reason(removed, bench_visit), std::optional<std::string_view>("Secured storage full"));
}

TEST(GroundInventoryUi, EquipReasons)
{
    GroundInventoryState state = bench_state();
    // A weapon without parts: the equip reasons look at the equipped weapon, the visit and the
    // pending request, not at what is mounted.
    state.view->weapons.push_back({ net::GroundWeaponId { 6 }, "Spare", {} });
    EXPECT_EQ(equip_block_reason(state, net::GroundWeaponId { 5 }, bench_visit),
        std::optional<std::string_view>("Already equipped"));
    EXPECT_EQ(equip_block_reason(state, net::GroundWeaponId { 6 }, std::nullopt),
        std::optional<std::string_view>("Workbench unavailable"));
    EXPECT_EQ(equip_block_reason(state, net::GroundWeaponId { 6 }, bench_visit), std::nullopt);
    // Making the request also marks the state as waiting, which the last check of this test relies
    // on.
    auto const request = equip_weapon_request(state, net::GroundWeaponId { 6 }, bench_visit, bench_t0);
    auto const& equip = std::get<gir::EquipWeapon>(request);
    EXPECT_EQ(equip.weapon_id.value, 6u);
    EXPECT_EQ(equip.expected_revision, 9u);
    EXPECT_EQ(equip_block_reason(state, net::GroundWeaponId { 6 }, bench_visit),
        std::optional<std::string_view>("Waiting for inventory response"));
}

TEST(GroundInventoryUi, WeaponStatLines)
{
    struct Case {
        const char* name;
        net::GroundWeaponProfile profile;
        std::array<std::string, 4> grid;
    };
    // A profile is a mask with a bit for each filled slot, then the qualities at two bits a slot.
    // 0x95 is bits 0, 2, 4 and 7, the required slots. In "tuned", the barrel is slot 4, so its
    // quality is shifted by 8, and the magazine, slot 7, by 14.
    const Case cases[] = {
        { "required slots, common", { 0x95, 0 }, { "11", "4.3 / sec", "30", "31 m" } },
        { "every slot, common", { 0xFF, 0 }, { "12", "5.0 / sec", "30", "35 m" } },
        // Frame 3, Stock 2, Grip 2, Barrel 2, Magazine 1.
        { "tuned", { 0xFF, 0x3 | (2 << 2) | (2 << 4) | (2 << 8) | (1 << 14) },
            { "20", "7.5 / sec", "34", "40 m" } },
    };
    for (const Case& c : cases) {
        auto const lines = weapon_stat_lines(c.profile);
        EXPECT_EQ(lines[0].name, "Damage");
        EXPECT_EQ(lines[3].name, "Range");
        // The line's index picks the unit and rounding, so the order of the lines is part of the
        // contract.
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(weapon_stat_grid_text(i, lines[i].value), c.grid[i]) << c.name << " line " << i;
    }
    EXPECT_EQ(weapon_stat_comparison_text(1, 30.0 / 7), "4.3 / s");
    // The comparison text keeps the fraction, where the grid's ranges above are whole metres.
    EXPECT_EQ(weapon_stat_comparison_text(3, 34.75), "34.75 m");
    EXPECT_EQ(weapon_stat_comparison_text(0, 12), "12");
}

TEST(GroundInventoryUi, QualityModifierLines)
{
    EXPECT_EQ(quality_modifier_lines(bench_part(1, D::Blaster, 0)), std::vector<std::string> { "Standard specification" });
    EXPECT_EQ(quality_modifier_lines(bench_part(1, D::Blaster, 2)),
        (std::vector<std::string> { "Damage +2.00", "Range +3.00 m" }));
    // Four rounds a step of quality: 3 * 4 = 12 here, and 30 + 4 = 34 for the magazine of quality
    // 1 in "tuned" above.
    EXPECT_EQ(quality_modifier_lines(bench_part(1, D::Ammo1, 3)), std::vector<std::string> { "Magazine +12.00" });
    EXPECT_EQ(quality_modifier_lines(bench_part(1, D::Supporter2, 2)),
        (std::vector<std::string> { "Fire rate +1.00 / sec", "Range +1.00 m" }));
}

TEST(GroundInventoryUi, PreviewSubjects)
{
    GroundInventoryState state = bench_state();
    state.tab = InventoryTab::Secured;
    EXPECT_EQ(preview_subject(state), PreviewSubject { NoPreview {} });
    state.selection = net::GroundPartId { 13 };
    // A part is previewed by its slot; 4 is the barrel's.
    EXPECT_EQ(preview_subject(state), PreviewSubject { PartPreview { 4 } });
    EXPECT_EQ(preview_prefab_id(preview_subject(state)), "characters/weapons/modular/blaster");
    // The tab is still Secured: outside the workbench the selection's kind decides what is shown.
    state.selection = net::GroundWeaponId { 5 };
    // 0x97 is bits 0, 1, 2, 4 and 7: the required slots and the stock.
    EXPECT_EQ(preview_subject(state), (PreviewSubject { WeaponPreview { 0x97, 0 } }));
    EXPECT_EQ(preview_prefab_id(preview_subject(state)), "characters/weapons/modular_starter_rifle");
    // This takes the stock, which is listed last; the second pop reaches the magazine.
    state.view->weapons[0].parts.pop_back();
    state.view->weapons[0].parts.pop_back(); // no magazine: not a weapon
    EXPECT_EQ(preview_subject(state), PreviewSubject { NoPreview {} });

    // The workbench draws the draft by its slots, even incomplete.
    state.tab = InventoryTab::Workbench;
    // Weapon 5 is still selected, but the workbench looks at the draft, which is empty.
    EXPECT_EQ(preview_subject(state), PreviewSubject { NoPreview {} });
    state.draft_slots[0] = net::GroundPartId { 11 };
    state.draft_slots[7] = net::GroundPartId { 14 };
    PreviewSubject const draft = preview_subject(state);
    // Bits 0 and 7. The second value stays 0 although frame 11 has quality 1.
    EXPECT_EQ(draft, (PreviewSubject { WeaponPreview { 0x81, 0 } }));
    std::string drawn;
    // Ten nodes, two more than there are slots: the mask must draw nodes 0 and 7 and leave 8 and 9
    // out.
    for (size_t node = 0; node < 10; ++node)
        drawn += preview_draws_node(draft, node) ? '1' : '0';
    EXPECT_EQ(drawn, "1000000100");
    // A single part's preview is not cut down by slot: node 9 is drawn for a part of slot 2.
    EXPECT_TRUE(preview_draws_node(PartPreview { 2 }, 9));
}

TEST(GroundInventoryUi, PreviewRotationSteps)
{
    // A step is a sixtieth, rounded to the nearest: 0.0083 * 60 = 0.498 gives 0, 0.0084 * 60 =
    // 0.504 gives 1, and 0.6 * 60 = 36.
    EXPECT_EQ(preview_rotation_step(0.0083f), 0);
    EXPECT_EQ(preview_rotation_step(0.0084f), 1);
    EXPECT_EQ(preview_rotation_step(-0.0084f), -1);
    EXPECT_EQ(preview_rotation_step(0.6f), 36);
    // NaN and values beyond int32_t have no defined conversion to an integer, so they must be
    // caught first: NaN becomes no turn, and the others stop at the type's ends.
    EXPECT_EQ(preview_rotation_step(std::nanf("")), 0);
    EXPECT_EQ(preview_rotation_step(1e30f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(preview_rotation_step(-1e30f), std::numeric_limits<int32_t>::min());
}

} // namespace
} // namespace tervanix::client
