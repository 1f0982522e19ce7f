// Entering and leaving a character world, the one readiness answer a
// prepared visit gets, and the server's character world messages, on the
// on-foot play state with recording stand-ins for the asset store and the
// network and a loader whose results the test queues itself.

#include "client/ground/character_messages.h"
#include "client/ground/world_entry.h"
#include "client/ground/world_readiness.h"

#include "tests/character/character_fixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
namespace csr = net::character_server_reliable;
namespace ccr = net::character_client_reliable;
namespace key = net::character_world_key;

// Repeats one byte through the whole hash, so two hashes are equal exactly when their bytes are. 7
// is the default on the announced, installed and loaded side alike, and a test passes 8 or 9 to
// make one side disagree.
ContentHash hash_of(uint8_t byte)
{
    ContentHash hash;
    hash.bytes.fill(byte);
    return hash;
}

// The epoch tells repeated visits to one place apart: station(4) equals station(4, 1) but not
// station(4, 2).
net::WorldVisit station(uint64_t id, uint64_t epoch = 1)
{
    return { key::Station { net::StationId { id } }, epoch };
}

// Planet and region are both part of the key, so surface(1, 2) differs from surface(1, 3) as well
// as from surface(9, 2).
net::WorldVisit surface(uint64_t planet, uint64_t region, uint64_t epoch = 1)
{
    return { key::Surface { net::PlanetId { planet }, net::SurfaceRegionId { region } }, epoch };
}

// A hangar can carry the same number as a station; the key's alternative keeps hangar(4) and
// station(4) apart.
net::WorldVisit hangar(uint64_t id, uint64_t epoch = 1)
{
    return { key::Hangar { net::HangarInstanceId { id } }, epoch };
}

// What the stand-ins saw and what they answer.
struct Outside {
    std::vector<net::CharacterClientReliable> sent;
    // Repeated requests are logged again even when the handle is already known, so a test can
    // count how often the code asked.
    std::vector<std::string> requests; // "kind:id", in order
    std::map<std::string, uint32_t> handles;
    std::map<uint32_t, std::string> installed_scenes; // handle -> content hash text
    std::map<uint32_t, std::string> prefab_errors;
    // A prefab counts as pending until its handle is put in here, whether or not it also has an
    // entry in prefab_errors.
    std::set<uint32_t> loaded_prefabs;
    int visual_loads = 0;
    std::vector<std::optional<net::WorldVisit>> music_targets;
    std::vector<std::pair<uint32_t, net::Vec3>> door_sounds;

    // Gives each distinct kind and id pair a handle counted up from 1 and returns the same one on
    // repeats. Asking for scene a, prefab a and scene a again yields 1, 2 and 1, with three
    // entries in requests. The size is read before the insertion, hence the + 1.
    uint32_t handle(const std::string& kind, std::string_view id)
    {
        std::string const name = kind + ":" + std::string(id);
        requests.push_back(name);
        auto [found, added] = handles.try_emplace(name, static_cast<uint32_t>(handles.size() + 1));
        return found->second;
    }
    // Picks the text out of the TextRequest messages in the order they were sent and skips the
    // rest, so comparing with a one-element vector also proves that there was just one failure.
    std::vector<std::string> failures() const
    {
        std::vector<std::string> texts;
        for (auto const& message : sent)
            if (auto const* failed = std::get_if<ccr::TextRequest>(&message))
                texts.push_back(failed->text);
        return texts;
    }
    // Counts instead of returning a flag, because the tests need to tell one WorldReady from
    // several for the same visit.
    size_t ready_count() const
    {
        return static_cast<size_t>(std::ranges::count_if(
            sent, [](auto const& m) { return std::holds_alternative<ccr::WorldReady>(m); }));
    }
};

// The service callbacks hold the given Outside by reference, so it must outlive the returned
// state. The tests declare it first, which also destroys it last.
CharacterPlayState new_state(Outside& outside)
{
    CharacterPlayState state;
    // No loader thread is started on these queues. Requests stay queued until a test pops them,
    // and results appear only when a test pushes them, which makes the arrival order
    // deterministic.
    state.collision_loader.requests = std::make_shared<BlockingQueue<CollisionLoadRequest>>();
    state.collision_loader.results = std::make_shared<BlockingQueue<CollisionLoadResult>>();
    auto& s = state.services;
    s.request_scene = [&](std::string_view id) { return outside.handle("scene", id); };
    s.request_prefab = [&](std::string_view id) { return outside.handle("prefab", id); };
    s.request_audio = [&](std::string_view id) { return outside.handle("audio", id); };
    s.request_animation = [&](std::string_view id) { return outside.handle("animation", id); };
    // No value means that the scene is not installed yet, which readiness has to treat as pending
    // and not as a failure.
    s.scene_content_hash = [&](uint32_t scene) -> std::optional<std::string> {
        auto found = outside.installed_scenes.find(scene);
        return found == outside.installed_scenes.end() ? std::nullopt : std::optional(found->second);
    };
    s.prefab_load_error = [&](uint32_t prefab) -> std::optional<std::string> {
        auto found = outside.prefab_errors.find(prefab);
        return found == outside.prefab_errors.end() ? std::nullopt : std::optional(found->second);
    };
    s.prefab_pending = [&](uint32_t prefab) { return !outside.loaded_prefabs.contains(prefab); };
    s.send = [&](net::CharacterClientReliable message) { outside.sent.push_back(std::move(message)); };
    // The returned map already holds relaxed_idle, so a crew member with that clip can be served
    // without an animation request; the counter shows how often the map was asked for.
    s.load_visual_clips = [&] {
        ++outside.visual_loads;
        return std::map<std::string, uint32_t> { { "relaxed_idle", 900 } };
    };
    s.set_music_target = [&](std::optional<net::WorldVisit> visit) { outside.music_targets.push_back(visit); };
    s.play_door_sound = [&](uint32_t sound, const net::Vec3& at) { outside.door_sounds.emplace_back(sound, at); };
    return state;
}

// Describes a world that passes the readiness checks as it stands: its hash matches the defaults
// of install_scene and queue_world, and it has no encounter or jukebox. Tests change the one field
// they are about.
net::CharacterWorldInfo world_info(ContentHash hash = hash_of(7))
{
    net::CharacterWorldInfo info;
    info.scene = "interiors/concourse";
    info.collision = "interiors/concourse";
    info.content_hash = hash;
    info.controller = character::fixtures::test_config();
    info.rules.equipment_allowed = true;
    info.rules.aiming_allowed = true;
    return info;
}

// The default info is built afresh for each call, so a test that alters its own copy does not
// affect later preparations.
csr::PrepareWorld prepare(const net::WorldVisit& visit, net::CharacterWorldInfo info = world_info())
{
    return { visit, std::move(info) };
}

// NetId 7 becomes the controlled character, which the snapshot tests rely on. The default tick of
// 500 leads to a next tick of 501 and a view clock of 498.
csr::EnteredCharacterWorld entered(const net::WorldVisit& visit, uint64_t server_tick = 500)
{
    return { visit, net::NetId { 7 }, server_tick };
}

// Queues a successful build without looking at the request queue, so a test can deliver a world
// early, late or for the wrong visit. Nothing changes in the state until
// advance_character_world_readiness takes the result.
void queue_world(CharacterPlayState& state, const net::WorldVisit& visit, ContentHash hash = hash_of(7))
{
    state.collision_loader.results->push(
        { visit, "interiors/concourse", LoadedCollisionWorld { hash, visit, {}, {}, "interiors/concourse",
                                           character::fixtures::flat_world() } });
}

// The same result type as in queue_world, but holding a string in place of the loaded world, which
// marks the build as failed for that reason.
void queue_failure(CharacterPlayState& state, const net::WorldVisit& visit, std::string reason)
{
    state.collision_loader.results->push({ visit, "interiors/concourse", std::move(reason) });
}

// The scene of the pending world installed with this hash.
void install_scene(Outside& outside, CharacterPlayState& state, ContentHash hash = hash_of(7))
{
    // Needs a pending world, since the pointer is dereferenced unchecked: call it after
    // PrepareWorld and before the world is entered. The hash is stored as hex text, the form in
    // which scene_content_hash hands it out.
    outside.installed_scenes[pending_world(state)->scene] = hash.to_hex();
}

// The jukebox console's model, when the prepared world asked for one, loaded.
void load_jukebox_model(Outside& outside, const CharacterPlayState& state)
{
    // Does nothing for a world without a console, so active_state can call it for any info. With a
    // console it must run before readiness is advanced, or the model is still pending and no
    // WorldReady goes out.
    if (state.jukebox_console)
        outside.loaded_prefabs.insert(state.jukebox_console->prefab);
}

// One shared instant for messages and frames keeps the elapsed time at zero, so no timeout can
// fire unless a test adds to it.
GroundInstant const t0 = GroundClock::now();

// Entry needs both the server's message and the collision world. Whichever comes first is kept in
// the state, and the arrival of the other completes the entry with the same end result.
TEST(CharacterWorld, EntryInEitherArrivalOrder)
{
    for (bool entry_first : { true, false }) {
        SCOPED_TRACE(entry_first ? "entry first" : "collision world first");
        Outside outside;
        CharacterPlayState state = new_state(outside);
        net::WorldVisit const visit = station(4);
        apply_character_server_message(state, prepare(visit), t0);
        install_scene(outside, state);
        if (entry_first) {
            apply_character_server_message(state, entered(visit), t0);
            EXPECT_NE(pending_world(state), nullptr) << "nothing to enter without the collision world";
            EXPECT_TRUE(state.pending_entry);
        }
        queue_world(state, visit);
        // With the entry already waiting, this one call both reports readiness and enters the
        // world, as no further message follows. In the other order it reports readiness and only
        // keeps the collision world.
        advance_character_world_readiness(state, t0);
        EXPECT_EQ(outside.ready_count(), 1u);
        if (!entry_first) {
            EXPECT_NE(pending_world(state), nullptr) << "the world waits for the server's entry";
            EXPECT_TRUE(state.loaded_collision);
            apply_character_server_message(state, entered(visit), t0);
        }
        CharacterPredictor const* predictor = active_predictor(state);
        ASSERT_NE(predictor, nullptr);
        EXPECT_EQ(predictor->visit, visit);
        EXPECT_EQ(predictor->controlled_net_id, net::NetId { 7 });
        // Entering consumes both halves; one left behind could be paired with a later visit.
        EXPECT_FALSE(state.pending_entry);
        EXPECT_FALSE(state.loaded_collision);
        // Derived from the server tick of 500: prediction continues one tick after it, and the
        // view clock starts two ticks behind it.
        EXPECT_EQ(state.next_tick, 501u);
        EXPECT_EQ(state.view_clock, 498.0);
        EXPECT_EQ(state.doors.visit, visit);
        EXPECT_FALSE(state.notice);
    }
}

// Enters only if the kind of place, its ids and the epoch all agree between PrepareWorld and
// EnteredCharacterWorld. Each refused case differs in a single one of these, so leaving one out of
// the comparison fails a named case.
TEST(CharacterWorld, VisitsMatchByKeyPayloadAndEpoch)
{
    struct Case {
        const char* name;
        net::WorldVisit prepared;
        net::WorldVisit entered;
        bool enters;
    };
    Case const cases[] = {
        { "same surface", surface(1, 2), surface(1, 2), true },
        { "surface of another region", surface(1, 2), surface(1, 3), false },
        { "surface of another planet", surface(1, 2), surface(9, 2), false },
        { "station of another epoch", station(4, 1), station(4, 2), false },
        { "another station", station(4), station(5), false },
        { "hangar with the same id", hangar(4), hangar(4), true },
        { "hangar and station of one id", hangar(4), station(4), false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Outside outside;
        CharacterPlayState state = new_state(outside);
        apply_character_server_message(state, prepare(c.prepared), t0);
        install_scene(outside, state);
        queue_world(state, c.prepared);
        // Readiness is finished for the prepared visit first, so a mismatched entry is the only
        // thing left that can keep the world from being entered.
        advance_character_world_readiness(state, t0);
        apply_character_server_message(state, entered(c.entered), t0);
        EXPECT_EQ(active_predictor(state) != nullptr, c.enters);
        if (!c.enters) {
            EXPECT_TRUE(state.loaded_collision) << "a mismatch leaves everything as it was";
            // The entry is stored even though it does not match, and it does not displace the
            // pending world, which can still be entered by the right message.
            EXPECT_TRUE(state.pending_entry);
            EXPECT_NE(pending_world(state), nullptr);
        }
    }
}

// Covers the life of one verdict: nothing is sent while loading, one answer goes out once render
// and collision are known, and later results change nothing.
TEST(CharacterWorld, TheVerdictIsDecidedOnce)
{
    Outside outside;
    CharacterPlayState state = new_state(outside);
    net::WorldVisit const visit = station(4);
    apply_character_server_message(state, prepare(visit), t0);
    advance_character_world_readiness(state, t0);
    EXPECT_TRUE(outside.sent.empty()) << "pending while nothing has loaded";

    // A failure and then a success of the same visit in one frame: the success counts.
    queue_failure(state, visit, "collision mesh m is absent from the manifest");
    queue_world(state, visit);
    install_scene(outside, state);
    advance_character_world_readiness(state, t0);
    // Both queued results are drained before the verdict is taken. Judging after the first would
    // have sent the failure and made it final.
    ASSERT_EQ(outside.ready_count(), 1u);
    EXPECT_FALSE(state.collision_failure);
    auto const& ready = std::get<ccr::WorldReady>(outside.sent[0]).value;
    EXPECT_EQ(ready.visit, visit);
    EXPECT_EQ(ready.content_hash, hash_of(7));

    // This build's hash differs from the announced 7 and would count as a failure if it were
    // judged. It arrives after the verdict, so three further frames send nothing.
    queue_world(state, visit, hash_of(9));
    for (int frame = 0; frame < 3; ++frame)
        advance_character_world_readiness(state, t0);
    EXPECT_EQ(outside.sent.size(), 1u) << "nothing more is sent for the visit";
    // In readiness_verdict 0 stands for ready, 1 for failed and 2 for undecided, as the table in
    // the next test shows.
    EXPECT_EQ(pending_world(state)->readiness_verdict, 0);
}

// Calls the check directly with made-up statuses, without a play state or queues, to fix which
// reason is reported when several apply.
TEST(CharacterWorld, ContentChecksGiveTheirReasonsInOrder)
{
    using namespace load_status;
    net::GroundEncounterInfo bad_encounter; // no objective, a zero protected radius
    bad_encounter.protected_radius = -1;
    struct Case {
        const char* name;
        LoadStatus render;
        LoadStatus collision;
        std::optional<net::GroundEncounterInfo> encounter;
        std::optional<std::string> failure; // none: WorldReady or nothing
        bool ready;
    };
    // The cases set the precedence: encounter metadata comes first, even with both halves pending,
    // then a render failure, then a collision failure. Loaded hashes are compared with each other
    // before the announcement, so 7 and 8 against an announced 7 are reported as differing and not
    // as a mismatch with PrepareWorld.
    Case const cases[] = {
        { "both ready and equal to the announcement", Ready { hash_of(7) }, Ready { hash_of(7) }, {}, {}, true },
        { "render still pending", Pending {}, Ready { hash_of(7) }, {}, {}, false },
        { "collision still pending", Ready { hash_of(7) }, Pending {}, {}, {}, false },
        { "an invalid encounter is refused before anything loads", Pending {}, Pending {}, bad_encounter,
            "invalid ground encounter metadata", false },
        { "render failure before collision failure", Failed { "render" }, Failed { "collision" }, {}, "render", false },
        { "collision failure", Ready { hash_of(7) }, Failed { "collision" }, {}, "collision", false },
        { "loaded hashes differ, whatever was announced", Ready { hash_of(7) }, Ready { hash_of(8) }, {},
            "render and collision content hashes differ", false },
        { "both equal but not the announced one", Ready { hash_of(8) }, Ready { hash_of(8) }, {},
            "loaded content hash does not match PrepareWorld", false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        net::CharacterWorldInfo info = world_info();
        info.encounter = c.encounter;
        PendingWorldEntry entry { station(4), info, 1, 2 };
        auto answer = check_world_content_hashes(entry, c.render, c.collision);
        if (c.ready) {
            ASSERT_TRUE(answer && std::holds_alternative<ccr::WorldReady>(*answer));
            EXPECT_EQ(entry.readiness_verdict, 0);
        } else if (c.failure) {
            ASSERT_TRUE(answer && std::holds_alternative<ccr::TextRequest>(*answer));
            EXPECT_EQ(std::get<ccr::TextRequest>(*answer).text, *c.failure);
            // The failure names the visit it belongs to, so that it can be matched to its
            // PrepareWorld.
            EXPECT_EQ(std::get<ccr::TextRequest>(*answer).visit, station(4));
            EXPECT_EQ(entry.readiness_verdict, 1);
        } else {
            EXPECT_FALSE(answer);
            EXPECT_EQ(entry.readiness_verdict, 2);
        }
        // The second call offers two hashes that match the announcement. If the verdict were not
        // final, a failed entry would turn ready here and a ready one would be reported twice.
        if (entry.readiness_verdict != 2) {
            EXPECT_FALSE(check_world_content_hashes(entry, Ready { hash_of(7) }, Ready { hash_of(7) }))
                << "a decided entry is never decided again";
        }
    }
    // The input breaks both rules at once, being too short and in upper case; one message covers
    // both. 64 digits are two for each of the 32 bytes.
    EXPECT_EQ(parse_content_hash_hex("ABC").error(), "content hash must contain exactly 64 lowercase hexadecimal digits");
}

// A station's jukebox model is a further condition for readiness next to the two hashes. While it
// loads nothing is sent, and a load error, a kit failure or the time limit each end the wait with
// a text for the server.
TEST(CharacterWorld, JukeboxModelAndKitStatuses)
{
    net::CharacterInteractableInfo jukebox;
    jukebox.id = net::InteractableId { 3 };
    jukebox.position = { 2, 0, 1 };
    jukebox.service = net::CharacterService::Jukebox;
    struct Case {
        const char* name;
        // Measured from t0, when PrepareWorld was applied, to the single readiness frame that the
        // case runs.
        std::chrono::milliseconds waited;
        std::optional<std::string> load_error;
        std::optional<std::string> kit_failure;
        std::optional<std::string> expected; // none: still waiting
    };
    // The limit is inclusive: 11900 ms still waits and 12000 ms fails. The last two cases use 1000
    // ms so that the time limit cannot be what produced their text.
    Case const cases[] = {
        { "pending after 11.9 s keeps waiting", 11900ms, {}, {}, {} },
        { "pending at 12 s fails", 12000ms, {}, {}, "Jukebox model did not load. Re-cook the station kit and reconnect." },
        { "a load error is passed on", 1000ms, "disk on fire", {}, "Jukebox model could not load: disk on fire" },
        { "the kit's failure comes first", 1000ms, "disk on fire", "kit broke", "kit broke" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Outside outside;
        CharacterPlayState state = new_state(outside);
        net::CharacterWorldInfo info = world_info();
        info.interactables = { jukebox };
        apply_character_server_message(state, prepare(station(4), info), t0);
        ASSERT_TRUE(state.jukebox_console);
        // Keyed by the handle that the preparation received, so this can be set only after
        // PrepareWorld has created the console. The prefab is not marked as loaded in any case, so
        // it also counts as pending.
        if (c.load_error)
            outside.prefab_errors[state.jukebox_console->prefab] = *c.load_error;
        state.kit_failure = c.kit_failure;
        // Scene and collision are both made ready with matching hashes, which leaves the jukebox
        // and the kit as the only reasons not to send WorldReady.
        install_scene(outside, state);
        queue_world(state, station(4));
        advance_character_world_readiness(state, t0 + c.waited);
        // The empty case checks everything sent and not only the failures, because an early
        // WorldReady would be just as wrong as a failure while the model is pending.
        if (c.expected)
            EXPECT_EQ(outside.failures(), std::vector<std::string> { *c.expected });
        else
            EXPECT_TRUE(outside.sent.empty());
    }
}

// A second PrepareWorld replaces the first without a reset in between. What belongs to the visit
// is rebuilt, what belongs to the session is reused, and results for the first visit no longer
// count.
TEST(CharacterWorld, TwoPreparationsInARow)
{
    Outside outside;
    CharacterPlayState state = new_state(outside);
    net::CharacterWorldInfo info = world_info();
    net::DoorGroupInfo door;
    door.id = 1;
    door.open_sound = "sounds/door_open";
    door.close_sound = "sounds/door_close";
    info.doors = { door };
    net::ParkedShipInfo ship;
    ship.ship = net::ShipId { 12 };
    ship.hull = "skiff";
    info.parked_ships = { ship };
    net::AmbientCrewInfo crew;
    crew.clip = "relaxed_idle";
    net::AmbientCrewInfo guard;
    // The slash makes this a full animation id that is requested directly; relaxed_idle has none
    // and is found among the rig's loaded clips.
    guard.clip = "characters/other/guard_idle";
    info.ambient_crew = { crew, guard };

    apply_character_server_message(state, prepare(station(4, 1), info), t0);
    // Set between the two preparations to show that the second clears the notice and the jump
    // counter.
    state.notice = "old notice";
    state.jump_seq = 9;
    apply_character_server_message(state, prepare(station(4, 2), info), t0);

    ASSERT_NE(pending_world(state), nullptr);
    EXPECT_EQ(pending_world(state)->visit, station(4, 2));
    EXPECT_EQ(outside.visual_loads, 1) << "the rig's visuals load once";
    EXPECT_EQ(std::ranges::count(outside.requests, std::string("animation:characters/other/guard_idle")), 1)
        << "a clip with a slash is requested as is, and once";
    EXPECT_EQ(std::ranges::count(outside.requests, std::string("animation:characters/ue4_mannequin/relaxed_idle")), 0);
    // Two entries, for the opening and the closing sound, and not four: preparing the same door
    // again does not add to the map.
    EXPECT_EQ(state.door_sounds.size(), 2u);
    EXPECT_EQ(state.parked_ship_visuals.size(), 1u);
    EXPECT_FALSE(state.notice);
    // PrepareWorld sets the counter back to 0, whereas reset_character_world_state leaves it
    // alone, as the reset test checks.
    EXPECT_EQ(state.jump_seq, 0);
    int requests = 0;
    // Draining the queue counts the builds asked for. Both preparations name the same collision id
    // but different epochs, and each needs its own build because a result is matched by visit.
    while (state.collision_loader.requests->try_pop())
        ++requests;
    EXPECT_EQ(requests, 2);

    // The first visit's world arrives late: dropped; the second stays pending.
    install_scene(outside, state);
    // The scene is already installed, so accepting this result by station id alone would complete
    // readiness and send WorldReady for an epoch that has been replaced.
    queue_world(state, station(4, 1));
    advance_character_world_readiness(state, t0);
    EXPECT_FALSE(state.loaded_collision);
    EXPECT_TRUE(outside.sent.empty());
}

// Music and the console need a station, a jukebox and no encounter. Each refused case breaks one
// of these conditions.
TEST(CharacterWorld, StationMusicAndJukeboxOnlyWithoutAnEncounter)
{
    net::CharacterInteractableInfo jukebox;
    jukebox.service = net::CharacterService::Jukebox;
    // A default encounter is enough here, since its mere presence switches the music off at
    // preparation; its metadata is judged later, by the readiness check.
    net::GroundEncounterInfo encounter;
    struct Case {
        const char* name;
        net::WorldVisit visit;
        bool with_encounter;
        bool music;
    };
    Case const cases[] = {
        { "station with a jukebox", station(4), false, true },
        { "station with a jukebox and an encounter", station(4), true, false },
        { "hangar with a jukebox", hangar(4), false, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Outside outside;
        CharacterPlayState state = new_state(outside);
        net::CharacterWorldInfo info = world_info();
        info.interactables = { jukebox };
        if (c.with_encounter)
            info.encounter = encounter;
        apply_character_server_message(state, prepare(c.visit, info), t0);
        // The target is set exactly once in each case, to no visit where music is not allowed, so
        // a preparation also ends the music of an earlier visit.
        ASSERT_EQ(outside.music_targets.size(), 1u);
        EXPECT_EQ(outside.music_targets[0].has_value(), c.music);
        EXPECT_EQ(state.jukebox_console.has_value(), c.music);
    }
}

// A state with an active world of station 4.
CharacterPlayState active_state(Outside& outside, net::CharacterWorldInfo info = world_info(), uint64_t server_tick = 500)
{
    CharacterPlayState state = new_state(outside);
    // The steps depend on each other: PrepareWorld creates the pending world and the console that
    // the two install helpers look up, and the readiness frame must take the queued collision
    // world before the entry message can use it.
    apply_character_server_message(state, prepare(station(4), std::move(info)), t0);
    install_scene(outside, state);
    load_jukebox_model(outside, state);
    queue_world(state, station(4));
    advance_character_world_readiness(state, t0);
    apply_character_server_message(state, entered(station(4), server_tick), t0);
    // ASSERT_NE cannot be used in a function that returns a value, so a failure here does not stop
    // the caller. Tests that dereference the predictor should check it themselves if their info
    // could prevent entry.
    EXPECT_NE(active_predictor(state), nullptr);
    return state;
}

// Both values derived from the server tick are clamped: the next tick is tick + 1 but stays at the
// maximum, and the view clock is tick - 2 but not below zero. Without the clamps, tick 1 would
// wrap to a huge clock and the maximum would wrap to tick 0.
TEST(CharacterWorld, ServerTickEdges)
{
    struct Case {
        uint64_t server_tick;
        uint64_t next_tick;
        double view_clock;
    };
    uint64_t const max = std::numeric_limits<uint64_t>::max();
    // Ticks 2 and 3 sit on either side of the lower clamp, giving clocks 0 and 1. At the maximum a
    // double cannot represent the difference of 2, so that row checks the next tick exactly and
    // the clock only to double precision.
    Case const cases[] = { { 1, 2, 0 }, { 2, 3, 0 }, { 3, 4, 1 }, { max, max, static_cast<double>(max - 2) } };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.server_tick);
        Outside outside;
        CharacterPlayState state = active_state(outside, world_info(), c.server_tick);
        EXPECT_EQ(state.next_tick, c.next_tick);
        EXPECT_EQ(state.view_clock, c.view_clock);
    }
}

// Console colliders are added to the loaded world at entry, one for each jukebox, although only
// one console model is tracked in the state.
TEST(CharacterWorld, JukeboxBoxesAtEntry)
{
    net::CharacterInteractableInfo jukebox;
    jukebox.service = net::CharacterService::Jukebox;
    jukebox.position = { 2, 0, 1 };
    net::CharacterInteractableInfo second = jukebox;
    second.position = { -2, 0, 1 };
    {
        Outside outside;
        net::CharacterWorldInfo info = world_info();
        info.interactables = { jukebox, second };
        CharacterPlayState state = active_state(outside, info);
        ASSERT_NE(active_predictor(state), nullptr);
        // The flat test world brings one collider, the floor, so two consoles make 3.
        EXPECT_EQ(character::static_collider_count(active_predictor(state)->world), 3u) << "floor and two consoles";
    }
    {
        Outside outside;
        CharacterPlayState state = new_state(outside);
        net::CharacterWorldInfo info = world_info();
        // A coordinate of 200000 makes the second box fail while the first is fine, which shows
        // that one bad console stops the whole entry.
        second.position = { 200000, 0, 1 };
        info.interactables = { jukebox, second };
        apply_character_server_message(state, prepare(station(4), info), t0);
        install_scene(outside, state);
        load_jukebox_model(outside, state);
        queue_world(state, station(4));
        advance_character_world_readiness(state, t0);
        // Readiness has already been reported at this point: the boxes are built only on entry, so
        // their failure shows up as a notice and not as a text to the server.
        ASSERT_EQ(outside.ready_count(), 1u);
        apply_character_server_message(state, entered(station(4)), t0);
        EXPECT_EQ(active_predictor(state), nullptr);
        ASSERT_TRUE(state.notice);
        EXPECT_TRUE(state.notice->starts_with("Preparing jukebox collision: ")) << *state.notice;
        EXPECT_FALSE(state.loaded_collision) << "the collision world was consumed";
        EXPECT_TRUE(state.pending_entry);
        // The pending world and the entry stay, but the collision world is gone, so entry cannot
        // be completed again without a new build.
        EXPECT_NE(pending_world(state), nullptr);
    }
}

// The controller settings are checked when the world is activated, not when it is prepared, so the
// bad value gets as far as the entry message.
TEST(CharacterWorld, BadControllerLeavesTheSlotEmpty)
{
    Outside outside;
    net::CharacterWorldInfo info = world_info();
    info.controller.walk_speed = 9; // faster than jogging
    CharacterPlayState state = new_state(outside);
    apply_character_server_message(state, prepare(station(4), info), t0);
    install_scene(outside, state);
    queue_world(state, station(4));
    advance_character_world_readiness(state, t0);
    apply_character_server_message(state, entered(station(4)), t0);
    // This failure comes later than the jukebox one: the pending world has already been taken out
    // of the slot and is not put back, while the entry message is still held.
    EXPECT_TRUE(std::holds_alternative<character_world_slot::None>(state.world_slot));
    EXPECT_TRUE(state.pending_entry);
    ASSERT_TRUE(state.notice);
    EXPECT_TRUE(state.notice->starts_with("activating character world: ")) << *state.notice;
}

// Any answer to the open request clears it; the kind of answer decides the rest. Authorization
// clears the old notice, a transition keeps it and a refusal replaces it.
TEST(CharacterWorld, InteractionResults)
{
    struct Case {
        const char* name;
        net::CharacterInteractionResult result;
        bool service;
        bool panel;
        bool transition;
        bool preview_kept;
        std::optional<std::string> notice;
    };
    namespace cir = net::character_interaction_result;
    // Market and Boarding are both authorized and become the active service, but only Market opens
    // the panel. The appearance preview survives authorization and is dropped by the other two
    // results.
    Case const cases[] = {
        { "authorized market", cir::Authorized { net::CharacterService::Market }, true, true, false, true, std::nullopt },
        { "authorized boarding opens no panel", cir::Authorized { net::CharacterService::Boarding }, true, false, false,
            true, std::nullopt },
        { "transition pending", cir::TransitionPending {}, false, false, true, false, "before" },
        { "refused", cir::Refused { "too far away" }, false, false, false, false, "too far away" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Outside outside;
        CharacterPlayState state = active_state(outside);
        // The request has to match the result in both visit and interactable for the result to be
        // applied.
        state.pending_request = PendingInteractionRequest { station(4), net::InteractableId { 5 } };
        state.appearance_preview = std::array<uint8_t, 3> { 1, 2, 3 };
        state.notice = "before";
        apply_character_server_message(state, csr::InteractionResult { station(4), net::InteractableId { 5 }, c.result }, t0);
        EXPECT_FALSE(state.pending_request);
        EXPECT_EQ(state.active_service.has_value(), c.service);
        EXPECT_EQ(state.service_panel_open, c.panel);
        EXPECT_EQ(state.transition_pending, c.transition);
        EXPECT_EQ(state.appearance_preview.has_value(), c.preview_kept);
        EXPECT_EQ(state.notice, c.notice);
    }
    Outside outside;
    CharacterPlayState state = active_state(outside);
    state.pending_request = PendingInteractionRequest { station(4), net::InteractableId { 5 } };
    // Only the epoch differs from the request, 9 instead of 1, so this fails if the results are
    // matched by station and interactable alone.
    apply_character_server_message(state,
        csr::InteractionResult { station(4, 9), net::InteractableId { 5 }, cir::Refused { "x" } }, t0);
    EXPECT_TRUE(state.pending_request) << "another visit's result is dropped";
}

TEST(CharacterWorld, ObjectiveStatusAcceptAndRefuse)
{
    using Phase = net::GroundObjectivePhase;
    // Activator and end tick are separate arguments, so the table can build statuses with just one
    // of the two.
    auto status = [](uint64_t generation, Phase phase, uint16_t guards, std::optional<uint32_t> activator = {},
                      std::optional<uint64_t> end = {}) {
        net::GroundObjectiveStatus s;
        s.generation = generation;
        s.phase = phase;
        s.guards_remaining = guards;
        if (activator)
            s.activator = net::NetId { *activator };
        s.channel_end_tick = end;
        return s;
    };
    struct Case {
        const char* name;
        std::optional<net::GroundObjectiveStatus> held;
        net::GroundObjectiveStatus status;
        bool accepted;
    };
    // A status must first be consistent in itself: at most 32 guards, activator and end tick only
    // together, channelling and the commander phase only with no guards left, and no activator
    // once cleared. It must then not go back: an older generation is refused, as is a lower phase
    // in the same generation, while a newer generation may start again at RelayOnline.
    Case const cases[] = {
        { "first status", {}, status(1, Phase::RelayOnline, 4), true },
        { "33 guards", {}, status(1, Phase::RelayOnline, 33), false },
        { "32 guards", {}, status(1, Phase::RelayOnline, 32), true },
        { "activator without an end tick", {}, status(1, Phase::RelayOnline, 0, 3), false },
        { "end tick without an activator", {}, status(1, Phase::RelayOnline, 0, {}, 90), false },
        { "channelling with guards left", {}, status(1, Phase::RelayOnline, 2, 3, 90), false },
        { "channelling, guards down", {}, status(1, Phase::RelayOnline, 0, 3, 90), true },
        { "commander active with guards", {}, status(1, Phase::CommanderActive, 1), false },
        { "cleared with an activator", {}, status(1, Phase::Cleared, 0, 3, 90), false },
        { "cleared", {}, status(1, Phase::Cleared, 0), true },
        { "older generation", status(5, Phase::RelayOnline, 0), status(4, Phase::Cleared, 0), false },
        { "same generation, lower phase", status(5, Phase::Cleared, 0), status(5, Phase::CommanderActive, 0), false },
        { "same generation, same phase", status(5, Phase::CommanderActive, 0), status(5, Phase::CommanderActive, 0),
            true },
        { "newer generation, phase 0", status(5, Phase::Cleared, 0), status(6, Phase::RelayOnline, 0), true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accept_objective_status(c.held, c.status), c.accepted);
    }

    // Through the message: only for the prepared visit, only with a relay.
    Outside outside;
    net::CharacterWorldInfo info = world_info();
    net::GroundEncounterInfo encounter;
    encounter.objective = net::GroundRelayObjective { { 3, 4, 0 }, 1 };
    info.encounter = encounter;
    CharacterPlayState state = new_state(outside);
    apply_character_server_message(state, prepare(station(4), info), t0);
    // Set beforehand so that its disappearance can be traced to the Cleared status accepted below.
    state.objective.last_request = GroundClock::now();
    // The status is valid in itself and differs from the accepted one below only in the epoch, so
    // the visit is what refuses it.
    apply_character_server_message(state, csr::GroundObjective { station(4, 2), status(1, Phase::Cleared, 0) }, t0);
    EXPECT_FALSE(state.objective.status) << "another visit";
    apply_character_server_message(state, csr::GroundObjective { station(4), status(1, Phase::Cleared, 0) }, t0);
    ASSERT_TRUE(state.objective.status);
    EXPECT_FALSE(state.objective.last_request) << "a cleared relay takes no more requests";

    CharacterPlayState without = new_state(outside);
    apply_character_server_message(without, prepare(station(4)), t0);
    apply_character_server_message(without, csr::GroundObjective { station(4), status(1, Phase::Cleared, 0) }, t0);
    EXPECT_FALSE(without.objective.status) << "a world without an objective";
}

// The box lies away from the origin and the ship is turned by 0.5, so the collider is built from a
// real offset and rotation. Tests vary only the id and the half extents.
net::ParkedShipInfo parked(uint64_t id, std::array<float, 3> half_extents)
{
    net::ParkedShipInfo ship;
    ship.ship = net::ShipId { id };
    ship.hull = "skiff";
    ship.collider_center = { 5, 5, 2 };
    ship.collider_half_extents = half_extents;
    ship.transform.yaw = 0.5;
    return ship;
}

TEST(CharacterWorld, ParkedShipUpsertAndRemoval)
{
    Outside outside;
    CharacterPlayState state = active_state(outside);
    // Refers into the state's world slot, so it is valid only while this world stays active;
    // nothing in the test replaces or resets it.
    CharacterPredictor& predictor = *active_predictor(state);
    // Taken as a baseline, so the checks count added boxes and do not depend on what the test
    // world contains.
    size_t const colliders = character::static_collider_count(predictor.world);

    // Ship 30 is sent before ship 20 so that arrival order and id order differ. After sorting 20
    // is at index 0 and 30 at index 1, which the later checks use.
    apply_character_server_message(state, csr::ParkedShipUpsert { station(4), parked(30, { 2, 3, 1 }) }, t0);
    apply_character_server_message(state, csr::ParkedShipUpsert { station(4), parked(20, { 2, 3, 1 }) }, t0);
    EXPECT_EQ(character::static_collider_count(predictor.world), colliders + 2);
    ASSERT_EQ(predictor.info.parked_ships.size(), 2u);
    EXPECT_EQ(predictor.info.parked_ships[0].ship, net::ShipId { 20 }) << "sorted by ship id";

    // A zero half extent: visual and description change, the old box goes, no new one.
    apply_character_server_message(state, csr::ParkedShipUpsert { station(4), parked(30, { 0, 3, 1 }) }, t0);
    ASSERT_TRUE(state.notice);
    EXPECT_TRUE(state.notice->starts_with("parked ship collision: ")) << *state.notice;
    EXPECT_FALSE(state.parked_ship_colliders.contains(30));
    EXPECT_EQ(state.parked_ship_visuals.at(30).ship.collider_half_extents[0], 0.0f);
    EXPECT_EQ(predictor.info.parked_ships[1].collider_half_extents[0], 0.0f);
    // Only the box of ship 20 remains. Keeping the old box of 30 would give baseline + 2 and let
    // players collide with a shape that the description no longer has.
    EXPECT_EQ(character::static_collider_count(predictor.world), colliders + 1);

    // Removal has to clear the collider, the visual and the description together; the three checks
    // below cover one each.
    apply_character_server_message(state, csr::ParkedShipRemoved { station(4), net::ShipId { 20 } }, t0);
    EXPECT_EQ(character::static_collider_count(predictor.world), colliders);
    EXPECT_FALSE(state.parked_ship_visuals.contains(20));
    EXPECT_EQ(predictor.info.parked_ships.size(), 1u);

    // While the world is only pending, an upsert refreshes the visual alone.
    CharacterPlayState pending = new_state(outside);
    apply_character_server_message(pending, prepare(station(4)), t0);
    apply_character_server_message(pending, csr::ParkedShipUpsert { station(4), parked(40, { 2, 3, 1 }) }, t0);
    EXPECT_TRUE(pending.parked_ship_visuals.contains(40));
    EXPECT_TRUE(pending.parked_ship_colliders.empty());
}

// A reset forgets the world and what was held or open in it, but keeps the counters, the tick, the
// notice and the loader's queues, which outlive a single visit.
TEST(CharacterWorld, ResetDropsTheVisitAndKeepsTheSession)
{
    Outside outside;
    CharacterPlayState state = active_state(outside);
    state.notice = "kept";
    state.equip_seq = 3;
    state.reload_seq = 4;
    state.dry_fire_seq = 5;
    state.jump_seq = 6;
    state.service_panel_open = true;
    state.active_service = ActiveService { station(4), net::InteractableId { 1 }, net::CharacterService::Market };
    state.appearance_confirmation = AppearanceConfirmation { station(4), { 1, 2, 3 } };
    state.tick_accumulator = 0.02;
    state.fire_held = true;
    state.parked_ship_visuals[1] = {};
    state.door_sounds["a"] = 1;
    // The bare address is kept only for comparison, to prove that the reset keeps this very queue
    // and does not create a new one the loader would not be reading.
    auto* loader_queue = state.collision_loader.requests.get();
    uint64_t const next_tick = state.next_tick;

    reset_character_world_state(state);

    EXPECT_TRUE(std::holds_alternative<character_world_slot::None>(state.world_slot));
    EXPECT_FALSE(state.active_service);
    EXPECT_FALSE(state.appearance_confirmation);
    EXPECT_FALSE(state.prepared_visit);
    EXPECT_FALSE(state.objective.visit);
    EXPECT_FALSE(state.fire_held);
    EXPECT_EQ(state.tick_accumulator, 0);
    EXPECT_TRUE(state.parked_ship_visuals.empty());
    EXPECT_TRUE(state.door_sounds.empty());
    EXPECT_FALSE(state.doors.visit);

    // From here on the checks cover what survives. Each value was set to something other than its
    // starting value, so a reset that went too far would show.
    EXPECT_EQ(state.notice, "kept");
    EXPECT_EQ(state.next_tick, next_tick);
    EXPECT_EQ(state.equip_seq, 3);
    EXPECT_EQ(state.reload_seq, 4);
    EXPECT_EQ(state.dry_fire_seq, 5);
    EXPECT_EQ(state.jump_seq, 6);
    EXPECT_TRUE(state.service_panel_open);
    EXPECT_EQ(state.collision_loader.requests.get(), loader_queue);

    // A reset while a world is pending and its build is waiting: the late result enters nothing.
    apply_character_server_message(state, prepare(station(4, 2)), t0);
    apply_character_server_message(state, entered(station(4, 2)), t0);
    reset_character_world_state(state);
    // Both the visit and its entry message were known before the reset. Had either survived it,
    // this result would be kept or would enter a world the player has left.
    queue_world(state, station(4, 2));
    advance_character_world_readiness(state, t0);
    EXPECT_FALSE(state.loaded_collision);
    EXPECT_TRUE(std::holds_alternative<character_world_slot::None>(state.world_slot));
}

// Follows snapshot parts through dispatch: dropped without a world, reported as a notice when they
// cannot be decoded or belong to someone else, and otherwise applied to the predictor.
TEST(CharacterWorld, SnapshotDispatch)
{
    net::QuantCharacterState quant;
    quant.net_id = net::NetId { 7 };
    quant.combat.counters = { 100, 30, 60 };
    quant.weapon_profile = { 0x95, 0 };
    quant.flags = 1;
    quant.look_pitch = 32768;
    quant.suit_rgb = { 10, 20, 30 };
    net::QuantCharacterState broken = quant;
    broken.net_id = net::NetId { 8 };
    // A gait that decoding refuses, so a notice reveals whether a part was decoded at all.
    broken.gait = 9;

    Outside outside;
    CharacterPlayState idle = new_state(outside);
    // Silence proves that the part was dropped before decoding, since the same part raises a
    // notice once a world is active.
    feed_character_prediction(idle, net::character_snapshot::Remote { { station(4), 600, 0, 1, { broken } } });
    EXPECT_FALSE(idle.notice) << "no world: the part is dropped";

    CharacterPlayState state = active_state(outside);
    feed_character_prediction(state, net::character_snapshot::Remote { { station(4), 600, 0, 1, { broken } } });
    EXPECT_EQ(state.notice, "character snapshot: unknown quantized gait 9");

    // The colour equals the suit_rgb of the owner snapshot sent next, which is what settles the
    // confirmation.
    state.appearance_confirmation = AppearanceConfirmation { station(4), { 10, 20, 30 } };
    // Carries NetId 7, the id given on entry, so it is accepted as the controlled character and
    // gives the predictor its first state.
    feed_character_prediction(state, net::character_snapshot::Owner { { station(4), 601, 0, quant } });
    EXPECT_TRUE(active_predictor(state)->state);
    EXPECT_FALSE(state.appearance_confirmation) << "the owner state carries the confirmed colour";

    net::QuantCharacterState other = quant;
    other.net_id = net::NetId { 9 };
    // Well formed apart from its id: an owner part for NetId 9 must not overwrite the predicted
    // state of 7. Its notice replaces the earlier one about the gait.
    feed_character_prediction(state, net::character_snapshot::Owner { { station(4), 602, 0, other } });
    EXPECT_EQ(state.notice, "character snapshot: owner snapshot is for NetId#9, expected NetId#7");
}

} // namespace
} // namespace tervanix::client
