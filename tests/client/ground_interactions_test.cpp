// The pilot's use of the station's services on foot: which service point is
// in reach, its prompt, the labels over the points on screen, the interact
// and close keys with the guard on a pending request, and ending a service.

#include "client/ground/ground_interactions.h"

#include "tests/character/character_fixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace tervanix::client {
namespace {

namespace ccr = net::character_client_reliable;
using S = net::CharacterService;

// Checks how a pilot on foot finds, opens and leaves station services, by driving the interaction
// functions on a hand-made play state and reading what they send. Each walker holds a predictor
// for a flat world with chosen service points, and its send callback stores messages in a list
// instead of passing them on. Pressing interact sends a request and leaves it pending, and the
// tests grant a service by writing the authorised state directly. Ending the service sends one
// message and clears the panel, provided that a world is active.
net::WorldVisit visit()
{
    return { net::character_world_key::Station { net::StationId { 4 } }, 1 };
}

net::CharacterInteractableInfo point(uint64_t id, net::Vec3 at, float radius, S service)
{
    net::CharacterInteractableInfo info;
    info.id = net::InteractableId { id };
    info.position = at;
    info.radius = radius;
    info.service = service;
    return info;
}

// The pilot standing at the origin of a world with these service points; what it sends is kept.
struct Walker {
    // The state under test. Its send callback writes into the list below.
    CharacterPlayState ground;
    std::vector<net::CharacterClientReliable> sent;

    // With the state left out, the world is active but holds no character yet, which is the
    // situation before the pilot's position is known.
    explicit Walker(std::vector<net::CharacterInteractableInfo> points, bool with_state = true)
    {
        net::CharacterWorldInfo info;
        info.controller = character::fixtures::test_config();
        info.interactables = std::move(points);
        auto predictor = new_character_predictor({ visit(), net::NetId { 7 }, 100 }, info, 1, character::fixtures::flat_world());
        EXPECT_TRUE(predictor);
        if (with_state)
            predictor->state = character::fixtures::standing_character();
        ground.world_slot = character_world_slot::Active { std::make_unique<CharacterPredictor>(std::move(*predictor)) };
        // The callback keeps the address of this walker, so a walker must stay where it was built:
        // after a copy or a move, messages would still go to the old object's list.
        ground.services.send = [this](net::CharacterClientReliable message) { sent.push_back(std::move(message)); };
    }
    // Puts the state where a granted request would leave it: service active, panel open, nothing
    // pending. No message is sent, so a test's list still starts empty.
    void authorise(uint64_t id, S service)
    {
        ground.active_service = ActiveService { visit(), net::InteractableId { id }, service };
        ground.service_panel_open = true;
        ground.pending_request.reset();
    }
};

TEST(GroundInteractions, TheNearestPointInReachWinsAndTiesGoToTheSmallerId)
{
    struct Case {
        const char* name;
        std::vector<net::CharacterInteractableInfo> points;
        std::optional<uint64_t> chosen;
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // In the tie both points are 1 m away and the larger id comes first, so list order cannot give
    // the right answer. In the second case the smaller id is the farther one, which shows that
    // distance is compared before the id. The negative radius is tried at distance 0, where
    // comparing squares, 0 against 1, would wrongly accept it.
    Case const cases[] = {
        { "equal distances: the smaller id", { point(9, { 1, 0, 0 }, 2, S::Market), point(3, { 0, 1, 0 }, 2, S::Cargo) }, 3 },
        { "the nearer one", { point(1, { 1.5, 0, 0 }, 2, S::Market), point(2, { 1, 0, 0 }, 2, S::Cargo) }, 2 },
        { "exactly at its radius is in reach", { point(5, { 2, 0, 0 }, 2, S::Jukebox) }, 5 },
        { "just beyond its radius", { point(5, { 2.001, 0, 0 }, 2, S::Jukebox) }, std::nullopt },
        { "a negative radius never", { point(5, { 0, 0, 0 }, -1, S::Jukebox) }, std::nullopt },
        { "a radius of no number never", { point(5, { 0, 0, 0 }, nan, S::Jukebox) }, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Walker walker(c.points);
        auto const* found = interactable_in_reach(walker.ground);
        EXPECT_EQ(found ? std::optional(found->id.value) : std::nullopt, c.chosen);
    }
    // The point lies right at the origin, so only the absent character can keep it from being
    // found.
    Walker without_state({ point(5, { 0, 0, 0 }, 2, S::Jukebox) }, false);
    EXPECT_EQ(interactable_in_reach(without_state.ground), nullptr) << "no character, nothing in reach";
}

TEST(GroundInteractions, PromptsNameTheServiceAndTheStagedShip)
{
    Walker jukebox({ point(2, { 1, 0, 0 }, 3, S::Jukebox) });
    ASSERT_TRUE(interaction_prompt(jukebox.ground));
    EXPECT_EQ(interaction_prompt(jukebox.ground)->text, "E · JUKEBOX");
    jukebox.authorise(2, S::Jukebox);
    // Unlike the world labels, which vanish while a panel is open, the prompt is still returned.
    // Hiding it is left to whoever draws it.
    EXPECT_TRUE(interaction_prompt(jukebox.ground)) << "the prompt is computed with a panel open";

    Walker boarding({ point(4, { 1, 0, 0 }, 3, S::Boarding) });
    EXPECT_FALSE(interaction_prompt(boarding.ground)) << "no staged ship, no boarding prompt";
    net::StagedShipInfo ship;
    ship.name = "Kestrel";
    // The ship is written into the running predictor's world info, and the next call picks it up,
    // so the prompt follows a ship staged after arrival.
    active_predictor(boarding.ground)->info.staged_ship = ship;
    EXPECT_EQ(interaction_prompt(boarding.ground)->text, "E · BOARD Kestrel");
}

TEST(GroundInteractions, InteractAsksOnceUntilTheServerAnswers)
{
    Walker walker({ point(2, { 1, 0, 0 }, 3, S::Market) });
    GroundInstant const now = GroundClock::now();
    handle_interaction_keys(walker.ground, false, true, now);
    // The same instant as before, so no time passes and only the pending request can hold this
    // press back.
    handle_interaction_keys(walker.ground, false, true, now);
    ASSERT_EQ(walker.sent.size(), 1u) << "a pending request holds further presses";
    EXPECT_EQ(walker.sent[0], net::CharacterClientReliable(ccr::Interact { visit(), net::InteractableId { 2 } }));
    ASSERT_TRUE(walker.ground.pending_request);
    // The pending request remembers which point it asked for.
    EXPECT_EQ(walker.ground.pending_request->target.value, 2u);

    Walker far({ point(2, { 10, 0, 0 }, 3, S::Market) });
    handle_interaction_keys(far.ground, false, true, now);
    // A press that finds no point within its radius, here 10 m against 3 m, is dropped without
    // leaving a message.
    EXPECT_TRUE(far.sent.empty()) << "nothing in reach, nothing asked";
}

TEST(GroundInteractions, CloseAndInteractInOneFrameEndTheServiceOnce)
{
    struct Case {
        const char* name;
        bool close;
        bool interact;
    };
    Case const cases[] = {
        { "close", true, false },
        { "interact", false, true },
        { "both in one frame", true, true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The point stays in reach after the service ends, so if the interact key were handled a
        // second time in the same frame, it would at once ask for the service again.
        Walker walker({ point(2, { 1, 0, 0 }, 3, S::Jukebox) });
        walker.authorise(2, S::Jukebox);
        // A preview of colours belongs to the open service and must not outlive it, whichever key
        // ends it.
        walker.ground.appearance_preview = std::array<uint8_t, 3> { 1, 2, 3 };
        handle_interaction_keys(walker.ground, c.close, c.interact, GroundClock::now());
        // Exactly one message, also with both keys down: neither a second ending nor a new
        // request.
        ASSERT_EQ(walker.sent.size(), 1u);
        EXPECT_EQ(walker.sent[0], net::CharacterClientReliable(ccr::EndInteraction { { visit() } }));
        EXPECT_FALSE(walker.ground.service_panel_open);
        EXPECT_FALSE(walker.ground.active_service);
        EXPECT_FALSE(walker.ground.appearance_preview);
    }
}

TEST(GroundInteractions, EndingAServiceTellsTheServerOnlyWhenThereIsOne)
{
    Walker open({ point(2, { 1, 0, 0 }, 3, S::Jukebox) });
    open.authorise(2, S::Jukebox);
    end_service_interaction(open.ground);
    EXPECT_EQ(open.sent.size(), 1u);

    Walker idle({ point(2, { 1, 0, 0 }, 3, S::Jukebox) });
    // A panel without an active service has nothing to end on the server, so it is closed locally
    // and in silence.
    idle.ground.service_panel_open = true;
    end_service_interaction(idle.ground);
    EXPECT_TRUE(idle.sent.empty());
    EXPECT_FALSE(idle.ground.service_panel_open);

    // This state has no active world. Ending then returns before it touches anything, so even the
    // open panel stays open.
    CharacterPlayState gone;
    std::vector<net::CharacterClientReliable> sent;
    gone.services.send = [&](net::CharacterClientReliable m) { sent.push_back(std::move(m)); };
    gone.active_service = ActiveService { visit(), net::InteractableId { 2 }, S::Jukebox };
    gone.service_panel_open = true;
    end_service_interaction(gone);
    EXPECT_TRUE(sent.empty()) << "no world, nothing sent";
    EXPECT_TRUE(gone.service_panel_open) << "and the fields stay as they are";
}

TEST(GroundInteractions, LabelsStandOverThePointsOnScreenAndNotWhileAPanelIsOpen)
{
    // Point 2 is within its radius of 3 m and is highlighted. Point 3, at 5 m with a radius of 1
    // m, is out of reach and yet gets a plain label: being labelled depends on distance and
    // screen, being highlighted on reach.
    Walker walker({ point(2, { 1, 0, 0 }, 3, S::Jukebox), point(3, { 5, 0, 0 }, 1, S::Market),
        point(4, { 40, 0, 0 }, 1, S::Cargo) });
    engine::FollowCamera follow;
    follow.target = { 0, 0, 0.9 };
    follow.aspect = 1280.0 / 720.0;
    engine::Camera const camera = engine::default_camera_looking_at(follow);
    auto const labels = collect_world_interactables(walker.ground, camera, 1280, 720);
    ASSERT_EQ(labels.size(), 2u) << "the point 40 m away has none";
    EXPECT_EQ(labels[0].id, 2u);
    EXPECT_TRUE(labels[0].highlighted);
    EXPECT_EQ(labels[0].tag, uint8_t(S::Jukebox));
    EXPECT_FALSE(labels[1].highlighted);
    // The middle of the 720 pixel high screen is 360, and smaller values are higher up.
    EXPECT_LT(labels[0].screen.y, 360.0f) << "the label stands above the point";

    engine::FollowCamera wide = follow;
    // The wider view keeps a point 32 m away well inside the screen, so the two checks below
    // differ by the distance limit alone: 32 m is included, 32.01 m is not.
    wide.view_height = 80;
    engine::Camera const zoomed_out = engine::default_camera_looking_at(wide);
    EXPECT_TRUE(place_actor_label({ 0, 0, 0 }, zoomed_out, 1280, 720, std::nullopt, 1, { 32, 0, 0 }, 0)) << "32 m";
    EXPECT_FALSE(place_actor_label({ 0, 0, 0 }, zoomed_out, 1280, 720, std::nullopt, 1, { 32.01, 0, 0 }, 0));

    walker.authorise(2, S::Jukebox);
    EXPECT_TRUE(collect_world_interactables(walker.ground, camera, 1280, 720).empty());
}

} // namespace
} // namespace tervanix::client
