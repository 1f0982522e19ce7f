// The on-foot rules: which visit takes a message, the controller tuning, the
// interactable in reach, door histories, snapshot order, shot order, the
// objective, the HUD's two requests and the technology window.
#include "net/character_world_rules.h"
#include "net/ground_play_rules.h"
#include "tests/support/character_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tervanix::net {
namespace {

namespace sr = character_server_reliable;
namespace cr = character_client_reliable;

// Comparisons with NaN are false, so a rule written as "refuse when too small or too large" would
// let it through. The rows using it make sure that it is caught on purpose.
constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();
constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();

WorldVisit station(uint64_t id, uint64_t epoch)
{
    return { character_world_key::Station { StationId { id } }, epoch };
}

WorldVisit surface(uint64_t planet, uint64_t region, uint64_t epoch)
{
    return { character_world_key::Surface { PlanetId { planet }, SurfaceRegionId { region } }, epoch };
}

// Routing depends on the message's type and its visit. World updates must match a visit exactly,
// in kind of world, ids and epoch, while preparing, entering and technology messages are taken for
// a visit that is neither active nor being prepared.
TEST(CharacterWorldRules, MessagesGoToTheirVisit)
{
    // The two visits differ in kind, so no row can match both by accident. The near misses in the
    // table change just the epoch or just the region of this one.
    WorldVisit const active = surface(4, 41, 7);
    WorldVisit const preparing = station(9, 1);
    // The door state is left at its defaults, because only the visit decides the route.
    auto door = [](WorldVisit v) { return CharacterServerReliable { sr::DoorState { v, {} } }; };
    auto upsert = [](WorldVisit v) { return CharacterServerReliable { sr::ParkedShipUpsert { v, {} } }; };
    struct Case {
        const char* what;
        CharacterServerReliable message;
        CharacterMessageRoute expected;
    };
    // Doors and parked ships differ on purpose: a door reaches only the active world, but a parked
    // ship also reaches the one being prepared. Its epoch still has to match, so station 9 with
    // epoch 2 is dropped where epoch 1 is applied.
    std::vector<Case> const cases = {
        { "a door of the active visit", door(active), CharacterMessageRoute::ApplyToWorld },
        { "the same world, another epoch", door(surface(4, 41, 8)), CharacterMessageRoute::Drop },
        { "the same planet, another region", door(surface(4, 42, 7)), CharacterMessageRoute::Drop },
        { "a door of the world being prepared", door(preparing), CharacterMessageRoute::Drop },
        { "a parked ship of the world being prepared", upsert(preparing), CharacterMessageRoute::ApplyToWorld },
        { "a parked ship of another visit", upsert(station(9, 2)), CharacterMessageRoute::Drop },
        { "a world to prepare", sr::PrepareWorld { station(1, 1), {} }, CharacterMessageRoute::Prepare },
        { "an entry", sr::EnteredCharacterWorld { station(1, 1), {}, 0 }, CharacterMessageRoute::Enter },
        { "a technology view of any visit", sr::TechnologyView { { station(1, 1), {} } },
            CharacterMessageRoute::Technology },
        { "a refusal", sr::TechnologyRefused { station(1, 1), "", std::nullopt }, CharacterMessageRoute::Technology },
    };
    for (const Case& c : cases)
        EXPECT_EQ(route_character_message(c.message, active, preparing), c.expected) << c.what;
    // Without any visit at all there is nothing to match, and an absent visit must not count as
    // equal to the message's.
    EXPECT_EQ(route_character_message(door(active), std::nullopt, std::nullopt), CharacterMessageRoute::Drop);
}

// Walks the edges of the controller tuning. Each row edits a fresh copy of a valid sample, so the
// error it expects comes from that edit alone.
TEST(CharacterWorldRules, ControllerConfig)
{
    using Edit = std::function<void(CharacterControllerConfig&)>;
    struct Case {
        const char* what;
        Edit edit;
        std::string expected;
    };
    // Stands for "no error", so that accepted and refused rows share one expected column.
    std::string const valid = "valid";
    // The speeds may be equal but not zero or out of order. The crouched height may be exactly
    // twice the radius, yet must stay below the standing height. The slope may be 0 but not reach
    // a right angle; 1.5707964f lies just above half of pi. Values that are not finite are
    // reported first: the NaN row also has a bad radius and a bad walk speed.
    std::vector<Case> const cases = {
        { "the sample", [](auto&) {}, valid },
        { "walk = jog = sprint", [](auto& c) { c.walk_speed = c.jog_speed = c.sprint_speed = 3.0f; }, valid },
        { "walk 0", [](auto& c) { c.walk_speed = 0; }, CONTROLLER_BAD_SPEEDS },
        { "jog above sprint", [](auto& c) { c.jog_speed = c.sprint_speed + 1; }, CONTROLLER_BAD_SPEEDS },
        { "crouch speed 0", [](auto& c) { c.crouch_speed = 0; }, CONTROLLER_BAD_SPEEDS },
        { "crouched height exactly twice the radius", [](auto& c) { c.crouched_height = 2 * c.radius; }, valid },
        { "crouched height below twice the radius", [](auto& c) { c.crouched_height = 2 * c.radius - 0.01f; },
            CONTROLLER_BAD_CAPSULE },
        { "crouched as high as standing", [](auto& c) { c.crouched_height = c.standing_height; },
            CONTROLLER_BAD_CAPSULE },
        { "skin width 0", [](auto& c) { c.skin_width = 0; }, CONTROLLER_BAD_CAPSULE },
        { "slope 0", [](auto& c) { c.max_slope_angle = 0; }, valid },
        { "slope of a right angle", [](auto& c) { c.max_slope_angle = 1.5707964f; }, CONTROLLER_BAD_TUNING },
        { "gravity 0", [](auto& c) { c.gravity = 0; }, CONTROLLER_BAD_TUNING },
        { "air acceleration 0", [](auto& c) { c.air_acceleration = 0; }, valid },
        { "braking 0", [](auto& c) { c.braking = 0; }, CONTROLLER_BAD_TUNING },
        { "a NaN beside other faults", [](auto& c) { c.terminal_velocity = not_a_number; c.radius = -1; c.walk_speed = 0; },
            CONTROLLER_NOT_FINITE },
        { "an infinite jump speed", [](auto& c) { c.jump_speed = std::numeric_limits<float>::infinity(); },
            CONTROLLER_NOT_FINITE },
    };
    for (const Case& c : cases) {
        CharacterControllerConfig config = samples::controller_config();
        c.edit(config);
        auto const result = validate_controller_config(config);
        EXPECT_EQ(result ? valid : std::string(result.error()), c.expected) << c.what;
    }
}

// The check and the request are tested on the same rows, because a world may be reported ready
// only when its content passes the check.
TEST(CharacterWorldRules, WorldReadiness)
{
    CharacterWorldInfo const info = samples::character_world_info();
    ContentHash const prepared = info.content_hash;
    ContentHash other = prepared;
    // Flips one bit in the last byte, so a comparison that stopped before the end of the hash
    // would take the two for equal.
    other.bytes[31] ^= 1;
    CharacterWorldInfo bad_encounter = info;
    // A protected radius that makes the encounter invalid while the content hash stays as it was,
    // so only the encounter can be the cause of the refusal.
    bad_encounter.encounter->protected_radius = 1000.5f;
    CharacterWorldInfo no_encounter = info;
    no_encounter.encounter.reset();
    struct Case {
        const char* what;
        const CharacterWorldInfo* info;
        ContentHash render;
        ContentHash collision;
        std::string expected;
    };
    // The rows fix which error wins. Two hashes that disagree with each other give
    // SCENE_HASHES_DIFFER; two that agree with each other but not with the preparation give
    // SCENE_HASH_NOT_PREPARED. The last row has differing hashes as well, and the encounter is
    // still reported first.
    std::vector<Case> const cases = {
        { "both hashes as prepared", &info, prepared, prepared, "ready" },
        { "no encounter to test", &no_encounter, prepared, prepared, "ready" },
        { "the render scene differs", &info, other, prepared, SCENE_HASHES_DIFFER },
        { "both differ from the preparation", &info, other, other, SCENE_HASH_NOT_PREPARED },
        { "an invalid encounter first", &bad_encounter, other, prepared, INVALID_ENCOUNTER },
    };
    WorldVisit const visit = samples::surface_visit();
    for (const Case& c : cases) {
        auto const checked = check_world_content_hashes(*c.info, c.render, c.collision);
        EXPECT_EQ(checked ? "ready" : std::string(checked.error()), c.expected) << c.what;
        // No request may exist for content that failed the check, whatever the reason was.
        auto const sent = world_ready_request(visit, *c.info, c.render, c.collision);
        EXPECT_EQ(sent.has_value(), c.expected == "ready") << c.what;
    }
    // The request names the visit and carries the prepared hash.
    EXPECT_EQ(world_ready_request(visit, info, prepared, prepared),
        (CharacterClientReliable { cr::WorldReady { { visit, prepared } } }));
}

// An entry can arrive before its world has finished loading. It then waits and is not refused, and
// it goes ahead only when the prepared visit is the entered one and is ready.
TEST(CharacterWorldRules, EntryWaitsForItsPreparedWorld)
{
    WorldVisit const visit = surface(4, 41, 7);
    sr::EnteredCharacterWorld const entered { visit, NetId { 9 }, 1000 };
    struct Case {
        const char* what;
        std::optional<WorldVisit> prepared;
        bool ready;
        CharacterEntry expected;
    };
    // `ready` speaks of the prepared world, not of the one being entered. The last two rows are
    // ready but belong to another epoch or region, so the visits have to be compared as well.
    std::vector<Case> const cases = {
        { "nothing prepared yet", std::nullopt, false, CharacterEntry::Wait },
        { "its world still loading", visit, false, CharacterEntry::Wait },
        { "its world ready", visit, true, CharacterEntry::Enter },
        { "another epoch ready", surface(4, 41, 8), true, CharacterEntry::Wait },
        { "another region ready", surface(4, 42, 7), true, CharacterEntry::Wait },
    };
    for (const Case& c : cases)
        EXPECT_EQ(decide_character_entry(c.prepared, c.ready, entered), c.expected) << c.what;
}

// The nearest interactable within its own radius wins, with the lower id breaking a tie. Entries
// or positions that are not finite never match.
TEST(CharacterWorldRules, InteractableInReach)
{
    // Places the interactable on the x axis, so for a character at the origin the distance is
    // simply |x|.
    auto at = [](uint64_t id, double x, float radius) {
        return CharacterInteractableInfo { InteractableId { id }, "", { x, 0, 0 }, radius, CharacterService::Market };
    };
    struct Case {
        const char* what;
        std::vector<CharacterInteractableInfo> interactables;
        std::array<double, 3> position;
        std::optional<uint64_t> expected;
    };
    // In the first row both are 1 m away and id 9 is listed first, so list order cannot be what
    // chooses 4. The negative radius sits at distance 0, where comparing squares would accept it,
    // since 0 is less than (-1) * (-1). The 3D row is level in x and out of reach only through z.
    std::vector<Case> const cases = {
        { "equal distances: the lower id", { at(9, 1, 2), at(4, -1, 2) }, { 0, 0, 0 }, 4 },
        { "the nearer wins over the lower id", { at(1, 1.5, 2), at(9, 1, 2) }, { 0, 0, 0 }, 9 },
        { "exactly on the radius", { at(3, 2, 2) }, { 0, 0, 0 }, 3 },
        { "just outside", { at(3, 2.001, 2) }, { 0, 0, 0 }, std::nullopt },
        { "a negative radius is never in reach", { at(3, 0, -1) }, { 0, 0, 0 }, std::nullopt },
        { "a NaN radius", { at(3, 0, not_a_number) }, { 0, 0, 0 }, std::nullopt },
        { "a NaN position is skipped", { at(3, nan_d, 5), at(5, 1, 5) }, { 0, 0, 0 }, 5 },
        { "the character's position not finite", { at(3, 0, 5) }, { nan_d, 0, 0 }, std::nullopt },
        { "distance in 3D", { at(3, 0, 1) }, { 0, 0, 1.5 }, std::nullopt },
        { "nothing to reach", {}, { 0, 0, 0 }, std::nullopt },
    };
    for (const Case& c : cases) {
        const CharacterInteractableInfo* found = find_interactable_in_reach(c.interactables, c.position);
        // No interactable in reach comes back as a null pointer, so the id is read only behind
        // this check.
        std::optional<uint64_t> id = found ? std::optional(found->id.value) : std::nullopt;
        EXPECT_EQ(id, c.expected) << c.what;
    }
}

TEST(CharacterWorldRules, Prompts)
{
    // A sample without a staged ship would throw here and fail the test, instead of quietly
    // skipping the boarding prompts.
    StagedShipInfo ship = samples::character_world_info().staged_ship.value();
    EXPECT_EQ(character_service_prompt(CharacterService::Market, std::nullopt, false), "E · MARKET");
    EXPECT_EQ(character_service_prompt(CharacterService::Jukebox, std::nullopt, false), "E · JUKEBOX");
    EXPECT_EQ(character_service_prompt(CharacterService::Boarding, ship, false), "E · BOARD Second Wind");
    EXPECT_EQ(character_service_prompt(CharacterService::Boarding, ship, true), "E · BOARD Second Wind / TAKE OFF");
    // Boarding without a staged ship has no prompt at all, even when the take-off flag is set,
    // because there is no ship to name.
    EXPECT_EQ(character_service_prompt(CharacterService::Boarding, std::nullopt, true), std::nullopt);
}

// One state goes through a whole interaction, so the order of these calls matters: a request sets
// it pending, the matching answer opens it, and the end clears it.
TEST(CharacterWorldRules, InteractAndEndInteraction)
{
    WorldVisit const visit = station(7, 2);
    std::vector<CharacterInteractableInfo> const interactables = {
        { InteractableId { 31 }, "", { 0, 0, 0 }, 2.0f, CharacterService::Technology },
    };
    InteractionState state;
    EXPECT_EQ(end_interaction_request(state, visit), std::nullopt) << "nothing open, nothing pending";
    EXPECT_EQ(state, InteractionState {});
    // 5 m away with a radius of 2 m. Nothing is sent and nothing becomes pending; otherwise the
    // request from 1 m below would be refused too.
    EXPECT_EQ(interact_request(state, visit, interactables, { 5, 0, 0 }), std::nullopt) << "out of reach";

    auto sent = interact_request(state, visit, interactables, { 1, 0, 0 });
    EXPECT_EQ(sent, (CharacterClientReliable { cr::Interact { visit, InteractableId { 31 } } }));
    // The first request is still unanswered, so the same call that has just succeeded gives
    // nothing.
    EXPECT_EQ(interact_request(state, visit, interactables, { 1, 0, 0 }), std::nullopt) << "one pending at a time";

    // The answer is for target 30 while 31 is pending. Taking it would clear a request that has
    // not been answered.
    apply_interaction_result(state, { visit, InteractableId { 30 }, character_interaction_result::Refused { "x" } });
    ASSERT_TRUE(state.pending) << "another target's answer changes nothing";
    apply_interaction_result(state,
        { visit, InteractableId { 31 }, character_interaction_result::Authorized { CharacterService::Technology } });
    EXPECT_FALSE(state.pending);
    ASSERT_TRUE(state.open);
    EXPECT_EQ(state.open->service, CharacterService::Technology);

    // The state is cleared as the request is made, without waiting for an answer. That allows the
    // next interaction to start from an empty state.
    EXPECT_EQ(end_interaction_request(state, visit), (CharacterClientReliable { cr::EndInteraction { { visit } } }));
    EXPECT_EQ(state, InteractionState {}) << "forgotten at once";
}

TEST(CharacterWorldRules, DoorTimeline)
{
    std::vector<DoorGroupInfo> const doors = samples::character_world_info().doors; // 11 sounds both ways, 12 closing only
    DoorHistories histories;
    // The histories are captured by reference, so every step adds to the same ones and later rows
    // depend on the earlier rows.
    auto apply = [&](uint64_t door, DoorPhase phase, uint64_t tick) {
        return apply_door_state(histories, doors, { door, phase, tick });
    };
    struct Step {
        const char* what;
        uint64_t door;
        DoorPhase phase;
        uint64_t tick;
        bool applied;
        std::optional<std::string> sound;
    };
    // A state is applied when the world has the door and the state is neither a repeat nor older
    // than the newest one: tick 120 comes after 160 and is refused. A sound belongs to the change
    // into Opening or Closing, so the second Closing at 80 is applied but silent, and an empty
    // sound name gives none.
    std::vector<Step> const steps = {
        { "opening at 100", 11, DoorPhase::Opening, 100, true, "sfx/door_open" },
        { "the same state again", 11, DoorPhase::Opening, 100, false, std::nullopt },
        { "closing at 160", 11, DoorPhase::Closing, 160, true, "sfx/door_close" },
        { "an older state", 11, DoorPhase::Open, 120, false, std::nullopt },
        { "closed at 205", 11, DoorPhase::Closed, 205, true, std::nullopt },
        { "a door the world lacks", 99, DoorPhase::Opening, 300, false, std::nullopt },
        { "opening with an empty sound", 12, DoorPhase::Opening, 10, true, std::nullopt },
        { "closing with its sound", 12, DoorPhase::Closing, 40, true, "sfx/hatch" },
        { "closing again sounds no second time", 12, DoorPhase::Closing, 80, true, std::nullopt },
    };
    for (const Step& step : steps) {
        DoorStateOutcome const outcome = apply(step.door, step.phase, step.tick);
        EXPECT_EQ(outcome.applied, step.applied) << step.what;
        // Reduces the sound to its name, so that a missing sound and a wrong sound both show up in
        // one comparison.
        EXPECT_EQ(outcome.sound ? std::optional(outcome.sound->sound) : std::nullopt, step.sound) << step.what;
    }
    struct At {
        uint64_t tick;
        std::optional<DoorPhase> phase;
        bool blocks;
    };
    // The phase at a tick is that of the last entry which started at or before it: 159 is still
    // Opening and 160 is already Closing. Before the first entry there is no phase and the door
    // blocks, as it does when Closed; a moving door does not block.
    std::vector<At> const timeline = {
        { 99, std::nullopt, true },
        { 100, DoorPhase::Opening, false },
        { 159, DoorPhase::Opening, false },
        { 160, DoorPhase::Closing, false },
        { 204, DoorPhase::Closing, false },
        { 205, DoorPhase::Closed, true },
    };
    const DoorHistory& history = histories.at(11);
    for (const At& at : timeline) {
        EXPECT_EQ(door_phase_at(history, at.tick), at.phase) << at.tick;
        EXPECT_EQ(door_colliders_stand(&history, at.tick), at.blocks) << at.tick;
    }
    EXPECT_TRUE(door_colliders_stand(nullptr, 0)) << "a door without states blocks";
    // The refused state for door 99 must not leave an empty history behind.
    EXPECT_FALSE(histories.contains(99));

    // Two phases at one tick: the one added last holds.
    apply(11, DoorPhase::Opening, 300);
    // An equal tick is taken here because the phase is different, whereas the repeat in the steps
    // above had the same tick and the same phase.
    apply(11, DoorPhase::Open, 300);
    EXPECT_EQ(door_phase_at(histories.at(11), 300), DoorPhase::Open);
}

TEST(CharacterWorldRules, DoorHistoryIsBounded)
{
    std::vector<DoorGroupInfo> const doors = samples::character_world_info().doors;
    DoorHistories histories;
    // Adds ten times as many states as the history keeps. The phases alternate, so each one is a
    // real change and none is dropped as a repeat.
    for (uint64_t tick = 0; tick < 10 * DOOR_HISTORY_LIMIT; ++tick)
        apply_door_state(histories, doors, { 11, tick % 2 ? DoorPhase::Open : DoorPhase::Closed, tick * 10 });
    const DoorHistory& history = histories.at(11);
    // The entries are read next, so a wrong size ends the test here.
    ASSERT_EQ(history.entries.size(), DOOR_HISTORY_LIMIT);
    // The loop counts from 0 to 10 * DOOR_HISTORY_LIMIT - 1 and only the last DOOR_HISTORY_LIMIT
    // states remain. The oldest one left is number 9 * DOOR_HISTORY_LIMIT, and each number stands
    // for 10 ticks.
    EXPECT_EQ(history.entries.front().started_tick, (9 * DOOR_HISTORY_LIMIT) * 10) << "the oldest went first";
    // The last number in the loop is odd, which makes the phase Open, and the tick asked for lies
    // after it.
    EXPECT_EQ(door_phase_at(history, 10 * DOOR_HISTORY_LIMIT * 10), DoorPhase::Open);
}

TEST(CharacterWorldRules, ParkedShipsAndCrew)
{
    ParkedShipInfo ship = samples::character_world_info().parked_ships[0];
    EXPECT_TRUE(check_parked_ship_collider(ship));
    EXPECT_EQ(parked_ship_prefab(ship), "ships/hauler");
    struct Case {
        const char* what;
        std::function<void(ParkedShipInfo&)> edit;
    };
    // One fault per row, each on a fresh copy of a ship that passes. The yaw is included because
    // it belongs to the collider check even though it is stored in the transform.
    std::vector<Case> const broken = {
        { "a NaN centre", [](auto& s) { s.collider_center.z = nan_d; } },
        { "a centre past 100 km", [](auto& s) { s.collider_center.x = 100'001; } },
        { "a NaN yaw", [](auto& s) { s.transform.yaw = nan_d; } },
        { "a zero half extent", [](auto& s) { s.collider_half_extents[1] = 0; } },
        { "a huge half extent", [](auto& s) { s.collider_half_extents[0] = 1e6f; } },
        { "an infinite half extent", [](auto& s) { s.collider_half_extents[2] = std::numeric_limits<float>::infinity(); } },
    };
    for (const Case& c : broken) {
        ParkedShipInfo edited = ship;
        c.edit(edited);
        auto const checked = check_parked_ship_collider(edited);
        ASSERT_FALSE(checked) << c.what;
        // The message has to name the ship, since a world can hold several; 900 is the sample's
        // id.
        EXPECT_TRUE(checked.error().starts_with("ShipId(900) has ")) << checked.error();
    }

    // Adds a copy of the first member with another clip and an exact copy of the second. The first
    // needs one new request; the second must not cause any.
    std::vector<AmbientCrewInfo> crew = samples::character_world_info().ambient_crew;
    crew.push_back(crew[0]);
    crew.back().clip = "walk";
    crew.push_back(crew[1]);
    // Each clip is requested once, in the order in which the crew first uses it.
    EXPECT_EQ(crew_clip_requests(crew), (std::vector<std::string> { "characters/ue4_mannequin/idle", "crew/idle_a",
                                            "characters/ue4_mannequin/walk" }));
}

TEST(CharacterWorldRules, StationMusicAndAppearance)
{
    StationMusicCatalog catalog { "music/station/drift", { { "music/station/drift", "Drift", 1000 },
                                                              { "music/station/hum", "Hum", 2000 } } };
    std::optional<StationMusicState> held;
    // Nothing is held yet, so the first state is taken whatever its revision is, as long as its
    // track is in the catalogue.
    EXPECT_TRUE(accept_station_music_state(held, { "music/station/drift", 5, 100 }, catalog));
    EXPECT_FALSE(accept_station_music_state(held, { "music/station/hum", 4, 0 }, catalog)) << "a lower revision";
    // Revision 9 is newer than 5, so only the unknown track can be the reason for this refusal.
    EXPECT_FALSE(accept_station_music_state(held, { "music/station/none", 9, 0 }, catalog)) << "not in the catalogue";
    // Neither refusal may touch the held state. If revision 9 had been stored, the next call with
    // revision 5 would fail.
    EXPECT_EQ(held->revision, 5u);
    EXPECT_TRUE(accept_station_music_state(held, { "music/station/hum", 5, 0 }, catalog)) << "an equal revision";

    // Applying needs a colour that differs from the current one and the last flag unset; a
    // difference in a single colour byte is enough.
    EXPECT_TRUE(appearance_apply_enabled({ { 1, 2, 3 } }, { { 1, 2, 4 } }, false));
    EXPECT_FALSE(appearance_apply_enabled({ { 1, 2, 3 } }, { { 1, 2, 3 } }, false));
    EXPECT_FALSE(appearance_apply_enabled({ { 1, 2, 3 } }, { { 1, 2, 4 } }, true));
}

// ---- snapshots ----

TEST(GroundPlayRules, OwnerSnapshotOrder)
{
    WorldVisit const visit = samples::surface_visit();
    NetId const controlled { 9 };
    // The last input tick is set two below the snapshot's tick, so a mix-up of the two would show:
    // 98 against 100.
    auto owner = [&](uint64_t tick, uint32_t net_id) {
        return CharacterOwnerSnapshot { visit, tick, tick - 2, samples::quant_character_state(net_id) };
    };
    CharacterSnapshotOrder order;
    // The result has two layers: an error for a snapshot that is wrong, and an empty value for one
    // that is merely old or belongs to another visit. Both layers must be filled before the update
    // can be read.
    auto first = apply_owner_snapshot(order, visit, controlled, owner(100, 9));
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->last_input_tick, 98u);
    EXPECT_EQ((*first)->state.tick, 100u);
    EXPECT_EQ(apply_owner_snapshot(order, visit, controlled, owner(100, 9)), std::nullopt) << "not newer";
    EXPECT_EQ(apply_owner_snapshot(order, visit, controlled, owner(99, 9)), std::nullopt) << "older";
    // Tick 200 would be new enough, so only the visit causes the drop. It must not move the order
    // either, or the later snapshots would count as old.
    EXPECT_EQ(apply_owner_snapshot(order, station(1, 1), controlled, owner(200, 9)), std::nullopt) << "another visit";
    // The tick is newer and the visit matches, so a different net id is reported as an error and
    // not dropped quietly.
    EXPECT_EQ(apply_owner_snapshot(order, visit, controlled, owner(101, 4)).error(),
        "character snapshot: owner snapshot is for NetId(4), expected NetId(9)");
    CharacterOwnerSnapshot broken = owner(102, 9);
    broken.state.gait = 6;
    EXPECT_EQ(apply_owner_snapshot(order, visit, controlled, broken).error(),
        "character snapshot: unknown quantized gait 6");
    // The broken snapshot had tick 102. Had it been recorded, tick 101 in the next line would be
    // refused as old.
    EXPECT_EQ(order.last_owner_tick, 100u) << "failures apply nothing";
    EXPECT_TRUE(apply_owner_snapshot(order, visit, controlled, owner(101, 9)).value());
}

TEST(GroundPlayRules, RemoteSnapshotSkipsTheOwnCharacter)
{
    WorldVisit const visit = samples::surface_visit();
    // The own character, id 9, sits between two others, so skipping it must neither end the list
    // early nor change the order of the rest.
    CharacterRemoteSnapshotPart part { visit, 500, 0, 1,
        { samples::quant_character_state(300), samples::quant_character_state(9), samples::quant_character_state(301) } };
    auto const updates = apply_remote_snapshot(visit, NetId { 9 }, part);
    ASSERT_TRUE(updates);
    ASSERT_EQ(updates->size(), 2u);
    EXPECT_EQ((*updates)[0].net_id, NetId { 300 });
    EXPECT_EQ((*updates)[1].net_id, NetId { 301 });
    // The states in a part have no tick of their own; they take the part's tick of 500.
    EXPECT_EQ((*updates)[1].state.tick, 500u);
    EXPECT_TRUE(apply_remote_snapshot(station(1, 1), NetId { 9 }, part).value().empty());
    // Only the last state is broken, yet the whole part fails: the valid states before it are not
    // handed out.
    part.states[2].actor_kind = 7;
    EXPECT_EQ(apply_remote_snapshot(visit, NetId { 9 }, part).error(),
        "character snapshot: unknown quantized actor kind 7");
}

// ---- shots ----

TEST(GroundPlayRules, ShotSequencesWrap)
{
    struct Case {
        uint16_t seq;
        uint16_t last;
        bool newer;
    };
    // A sequence is newer when it is 1 to 32767 steps ahead, counted modulo 65536. From 65500 to
    // 100 is 136 steps, so it is newer; from 0 to 32768 is exactly half the range, which no longer
    // counts.
    std::vector<Case> const cases = {
        { 0, 65535, true }, { 65535, 65534, true }, { 5, 7, false }, { 7, 7, false }, { 8, 7, true },
        { 32767, 0, true }, { 32768, 0, false }, { 100, 65500, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(shot_sequence_is_newer(c.seq, c.last), c.newer) << c.seq << " after " << c.last;
}

TEST(GroundPlayRules, ShotOrder)
{
    GroundShotOrder order;
    auto shot = [](uint32_t shooter, uint64_t tick, uint16_t seq) {
        GroundShotEvent s = samples::ground_shot();
        s.shooter = NetId { shooter };
        s.tick = tick;
        s.seq = seq;
        return s;
    };
    // Its end point is the only fault. When its turn comes, shooter 1 was last at sequence 0 and
    // the newest tick is 102, so with a valid end it would be accepted.
    GroundShotEvent invalid = shot(1, 100, 1);
    invalid.end = { 1000, 0, 0 };
    struct Step {
        const char* what;
        GroundShotEvent shot;
        ShotVerdict verdict;
    };
    // Sequences are kept per shooter, but the newest tick is shared: shooter 3 moves it to 200,
    // and shooter 2 is then measured against it. 200 - 188 = 12 still passes and 200 - 187 = 13 is
    // stale, although sequence 9 is newer than 8. A later tick does not rescue a repeated sequence
    // either.
    std::vector<Step> const steps = {
        { "the first", shot(1, 100, 65535), ShotVerdict::Accepted },
        { "0 follows 65535", shot(1, 101, 0), ShotVerdict::Accepted },
        { "a repeat", shot(1, 102, 0), ShotVerdict::OutOfOrder },
        { "another shooter", shot(2, 102, 7), ShotVerdict::Accepted },
        { "5 after 7", shot(2, 103, 5), ShotVerdict::OutOfOrder },
        { "an invalid shot", invalid, ShotVerdict::Invalid },
        { "newest tick 200", shot(3, 200, 1), ShotVerdict::Accepted },
        { "12 ticks older", shot(2, 188, 8), ShotVerdict::Accepted },
        { "13 ticks older", shot(2, 187, 9), ShotVerdict::Stale },
    };
    for (const Step& step : steps)
        EXPECT_EQ(accept_ground_shot(order, step.shot), step.verdict) << step.what;
}

TEST(GroundPlayRules, ShootersAreBounded)
{
    GroundShotOrder order;
    GroundShotEvent s = samples::ground_shot();
    // The bound is inclusive, so one shooter more than the limit fires and exactly one has to be
    // removed.
    for (uint32_t shooter = 0; shooter <= SHOT_SHOOTER_LIMIT; ++shooter) {
        s.shooter = NetId { shooter };
        // The tick never goes down, so no shot is stale. Neighbouring shooters share a tick, 0 and
        // 1 both having 1000, so the removal also has to cope with a tie.
        s.tick = 1000 + shooter / 8;
        ASSERT_EQ(accept_ground_shot(order, s), ShotVerdict::Accepted);
    }
    EXPECT_EQ(order.shooters.size(), SHOT_SHOOTER_LIMIT);
    EXPECT_FALSE(order.shooters.contains(NetId { 0 })) << "the one heard from longest ago went";
}

// ---- the objective ----

TEST(GroundPlayRules, ObjectiveOrder)
{
    using P = GroundObjectivePhase;
    auto status = [](uint64_t generation, P phase) { return GroundObjectiveStatus { generation, phase, 0, {}, {} }; };
    // Carries over from step to step. A refused status must not be stored, so the generation 5
    // rows that fail leave room for the valid one after them.
    std::optional<GroundObjectiveStatus> stored;
    struct Step {
        const char* what;
        GroundObjectiveStatus status;
        ObjectiveVerdict verdict;
    };
    // The generation is compared first and the phase only within the same generation, so
    // generation 4 may start again at a lower phase. An equal status is taken again because its
    // guards or channel may have changed. The later rows test consistency: activator and channel
    // end come together, there are at most 32 guards, and a channel needs the relay online with no
    // guards left.
    std::vector<Step> const steps = {
        { "the first", status(3, P::Cleared), ObjectiveVerdict::Accepted },
        { "same generation, lower phase", status(3, P::CommanderActive), ObjectiveVerdict::Older },
        { "lower generation", status(2, P::Cleared), ObjectiveVerdict::Older },
        { "same generation and phase", status(3, P::Cleared), ObjectiveVerdict::Accepted },
        { "higher generation, lower phase", status(4, P::RelayOnline), ObjectiveVerdict::Accepted },
        { "activator without a channel end", { 5, P::RelayOnline, 0, NetId { 9 }, std::nullopt },
            ObjectiveVerdict::Inconsistent },
        { "channel end without an activator", { 5, P::RelayOnline, 0, std::nullopt, 10 },
            ObjectiveVerdict::Inconsistent },
        { "33 guards", { 5, P::RelayOnline, 33, {}, {} }, ObjectiveVerdict::Inconsistent },
        { "32 guards", { 5, P::RelayOnline, 32, {}, {} }, ObjectiveVerdict::Accepted },
        { "guards and a channel", { 6, P::RelayOnline, 1, NetId { 9 }, 10 }, ObjectiveVerdict::Inconsistent },
        { "commander with guards", { 6, P::CommanderActive, 1, {}, {} }, ObjectiveVerdict::Inconsistent },
        { "cleared with a channel", { 6, P::Cleared, 0, NetId { 9 }, 10 }, ObjectiveVerdict::Inconsistent },
        { "a channel, no guards", { 6, P::RelayOnline, 0, NetId { 9 }, 10 }, ObjectiveVerdict::Accepted },
    };
    for (const Step& step : steps)
        EXPECT_EQ(accept_ground_objective(stored, step.status, true), step.verdict) << step.what;
    EXPECT_EQ(stored->generation, 6u);
    // The last stored status is RelayOnline with a running channel, which is enough to end the
    // wait. The next two lines show the same phase without a channel, which is not, and a later
    // phase, which is.
    EXPECT_TRUE(objective_resets_relay_wait(*stored));
    EXPECT_FALSE(objective_resets_relay_wait(status(1, P::RelayOnline)));
    EXPECT_TRUE(objective_resets_relay_wait(status(1, P::CommanderActive)));
    std::optional<GroundObjectiveStatus> none;
    // The last argument says whether the world has a relay. Without one, even a consistent first
    // status is refused.
    EXPECT_EQ(accept_ground_objective(none, status(1, P::Cleared), false), ObjectiveVerdict::NoRelay);
}

TEST(GroundPlayRules, RelayActivation)
{
    // The contexts below only point to this status and its variants, so these have to live until
    // the last check has run.
    GroundObjectiveStatus const online { 1, GroundObjectivePhase::RelayOnline, 0, {}, {} };
    // Builds a context in which everything allows the activation, with nothing sent before. Each
    // row can then break a single condition.
    auto context = [&] {
        RelayActivationContext c;
        c.objective_in_current_visit = true;
        c.status = &online;
        c.health = 50;
        c.character_position = { 0, 0, 0 };
        c.relay_position = { 2.5, 0, 0 };
        c.now_ms = 10'000;
        return c;
    };
    GroundObjectiveStatus guarded = online;
    guarded.guards_remaining = 1;
    GroundObjectiveStatus channelling = online;
    channelling.activator = NetId { 3 };
    channelling.channel_end_tick = 99;
    GroundObjectiveStatus commander = online;
    commander.phase = GroundObjectivePhase::CommanderActive;
    struct Case {
        const char* what;
        std::function<void(RelayActivationContext&)> edit;
        bool allowed;
    };
    // The 3D row gives a distance of about 2.55 m: the square root of 2.5 * 2.5 + 0.5 * 0.5. At
    // 10,000 ms a last request at 9,001 is 999 ms old and at 9,000 a full second. A last request
    // at 20,000 lies in the future, where an unsigned subtraction would wrap to a huge age and
    // wrongly allow it.
    std::vector<Case> const cases = {
        { "every condition met, exactly 2.5 m away", [](auto&) {}, true },
        { "another visit's objective", [](auto& c) { c.objective_in_current_visit = false; }, false },
        { "no status yet", [](auto& c) { c.status = nullptr; }, false },
        { "guards remain", [&](auto& c) { c.status = &guarded; }, false },
        { "somebody channels", [&](auto& c) { c.status = &channelling; }, false },
        { "the relay is down", [&](auto& c) { c.status = &commander; }, false },
        { "the pilot is dead", [](auto& c) { c.health = 0; }, false },
        { "3D distance above 2.5 m", [](auto& c) { c.character_position = { 0, 0, 0.5 }; }, false },
        { "a position that is not finite", [](auto& c) { c.character_position = { nan_d, 0, 0 }; }, false },
        { "999 ms after the last", [](auto& c) { c.last_sent_ms = 9'001; }, false },
        { "a whole second after the last", [](auto& c) { c.last_sent_ms = 9'000; }, true },
        { "a clock that went back", [](auto& c) { c.last_sent_ms = 20'000; }, false },
    };
    for (const Case& c : cases) {
        RelayActivationContext edited = context();
        c.edit(edited);
        EXPECT_EQ(may_activate_relay(edited), c.allowed) << c.what;
    }
    // Twice within one second: only the first is sent.
    std::optional<uint64_t> last_sent;
    RelayActivationContext c = context();
    WorldVisit const visit = station(7, 2);
    EXPECT_TRUE(activate_relay_request(c, visit, last_sent));
    // The request writes its time to `last_sent`, while the check reads the context. The caller
    // has to copy it across, or the second request would not know about the first.
    c.last_sent_ms = last_sent;
    c.now_ms += 500;
    EXPECT_FALSE(activate_relay_request(c, visit, last_sent));
    // The refused request must not restart the second, so the time of the first one stays.
    EXPECT_EQ(last_sent, 10'000u);
}

TEST(GroundPlayRules, BoardingButton)
{
    GroundCombatState damaged;
    damaged.damage_tick = 1000;
    // The 5 only marks the state as damaged. That the first label also shows 5 is a coincidence:
    // that number comes from the ticks still to wait.
    damaged.damage_value = 5;
    struct Case {
        uint64_t after;
        bool enabled;
        std::string label;
    };
    // Boarding opens 150 ticks after the damage, and the label counts the rest in steps of 30,
    // rounded up. After 119 ticks 31 are left, which shows 2; after 120 there are 30, which shows
    // 1. It stays at 1 until the button is enabled, so 0 is never shown.
    std::vector<Case> const cases = {
        { 0, false, "Return to Boarding (5)" },
        { 119, false, "Return to Boarding (2)" },
        { 120, false, "Return to Boarding (1)" },
        { 121, false, "Return to Boarding (1)" },
        { 149, false, "Return to Boarding (1)" },
        { 150, true, "Return to Boarding" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(boarding_button(damaged, 1000 + c.after, false), (BoardingButton { c.enabled, c.label })) << c.after;
    // The current tick 10 lies before the damage at 1000. This counts as no time passed, so the
    // full wait is shown and not the result of a wrapped subtraction.
    EXPECT_EQ(boarding_button(damaged, 10, false), (BoardingButton { false, "Return to Boarding (5)" }))
        << "a state older than the damage";
    EXPECT_EQ(boarding_button({}, 0, false), (BoardingButton { true, "Return to Boarding" })) << "never damaged";
    // A request already made disables the button without a countdown, because there is no wait to
    // show.
    EXPECT_EQ(boarding_button({}, 0, true), (BoardingButton { false, "Return to Boarding" })) << "already requested";
}

} // namespace
} // namespace tervanix::net
