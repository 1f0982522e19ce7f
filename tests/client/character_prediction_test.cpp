/*
 * Checks the client's character predictor through hand-made inputs and snapshots, with no network.
 * Most tests start from a predictor that has taken one owner snapshot; predicted ticks then join
 * its pending list, and a later snapshot drops the acknowledged ones and replays the rest on top
 * of the server's state. The drawing side is checked on the same object: the smoothing offset that
 * hides a correction, its decay, and the blend between the previous pose and the current state.
 * The last tests feed other characters' states into per-actor histories and check when those are
 * sampled, trimmed and forgotten.
 */
#include "client/ground/character_prediction.h"

#include "tests/character/character_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tervanix::client {
namespace {

using character::CharacterInput;
using character::CharacterState;
namespace fixtures = character::fixtures;

// The local character's id. Snapshots default to it, while ids such as 8 and 20 to 22 below belong
// to characters that the predictor must refuse as its own or treat as remote.
constexpr uint32_t PILOT = 7;

// Two visits made here differ in their epoch alone, so visit(4) against the default 3 is enough to
// make a message belong to another visit.
net::WorldVisit visit(uint64_t epoch = 3)
{
    net::WorldVisit v;
    v.epoch = epoch;
    return v;
}

// The predictor returned here has had no owner snapshot, so it has no state yet: it refuses ticks
// and has nothing to draw. Use authorised_predictor() where a test needs to walk.
CharacterPredictor make_predictor(bool equipment_allowed = true, bool aiming_allowed = true)
{
    net::character_server_reliable::EnteredCharacterWorld entered { visit(), net::NetId { PILOT }, 500 };
    net::CharacterWorldInfo info;
    info.controller = fixtures::test_config();
    info.rules.equipment_allowed = equipment_allowed;
    info.rules.aiming_allowed = aiming_allowed;
    auto predictor = new_character_predictor(entered, info, 9, fixtures::flat_world());
    // An ASSERT macro returns without a value, which a function with a result cannot do, hence the
    // EXPECT in this helper.
    EXPECT_TRUE(predictor.has_value());
    return std::move(*predictor);
}

// The snapshot form of a state: millimetres, centimetres a second, 65536 yaw
// steps a turn.
net::QuantCharacterState quantize(const CharacterState& s, uint32_t net_id = PILOT)
{
    net::QuantCharacterState q;
    q.net_id = net::NetId { net_id };
    q.combat = s.combat;
    q.weapon_profile = s.weapon_profile;
    // Rounding to the nearest step keeps the error within half a millimetre; a plain cast would
    // cut towards zero and could lose nearly a whole one.
    q.x = static_cast<int32_t>(std::lround(s.position.x * 1000));
    q.y = static_cast<int32_t>(std::lround(s.position.y * 1000));
    q.z = static_cast<int32_t>(std::lround(s.position.z * 1000));
    // The mask wraps the angle into one turn: a yaw of -pi/2 gives -16384 steps, which becomes
    // 49152, and a full turn of 65536 becomes 0.
    q.yaw = static_cast<uint16_t>(std::lround(s.yaw / (2 * std::numbers::pi) * 65536) & 0xffff);
    q.vx = static_cast<int16_t>(std::lround(s.velocity.x * 100));
    q.vy = static_cast<int16_t>(std::lround(s.velocity.y * 100));
    q.vz = static_cast<int16_t>(std::lround(s.velocity.z * 100));
    // The pitch is not read from the state, so each snapshot made here carries this same value.
    q.look_pitch = 32768;
    // Flag number n goes into bit n of the byte: flags 0 and 2 set give 1 + 4 = 5.
    for (unsigned bit = 0; bit < 4; ++bit)
        q.flags |= static_cast<uint8_t>(s.flags[bit] << bit);
    q.gait = s.gait;
    // Zero is kept for "no action", so an action is sent as its enum value plus one; without the
    // shift the enumerator with value 0 would read as none.
    q.action = s.action ? static_cast<uint8_t>(static_cast<uint8_t>(*s.action) + 1) : 0;
    q.action_seq = s.action_seq;
    q.action_start_tick = s.action_start_tick;
    return q;
}

// The two ticks are separate counts: tick is the server's own, which decides whether the snapshot
// is new, and last_input_tick is the newest input the server has used, which decides what leaves
// the pending list.
net::CharacterOwnerSnapshot owner_snapshot(
    const CharacterState& s, uint64_t tick, uint64_t last_input_tick, uint32_t net_id = PILOT)
{
    return { visit(), tick, last_input_tick, quantize(s, net_id) };
}

// Forward is relative to the facing, so with the yaw of 0 that these tests start from it walks
// along +x, not +y.
CharacterInput forward()
{
    CharacterInput input;
    input.move_dir = { 0, 1 };
    return input;
}

// An empty callback, passed wherever a test has no doors to move before a tick is stepped.
const DoorAdvance no_doors;

// A predictor that has its first authority: the pilot standing at the origin.
CharacterPredictor authorised_predictor(bool equipment_allowed = true)
{
    CharacterPredictor predictor = make_predictor(equipment_allowed);
    // This sets the baseline for the tests: a later snapshot needs a server tick above 1000 to
    // apply, and with input 0 acknowledged the first input may have tick 1.
    auto outcome = reconcile_character_prediction(predictor, owner_snapshot(fixtures::standing_character(), 1000, 0),
        no_doors);
    EXPECT_EQ(outcome, ReconcileStatus::AppliedFirst);
    return predictor;
}

// Walks through the three refusals: no authority yet, a tick that is not newer, and a full
// history. A refused tick must leave the pending list as it was, or a replay would run an input
// that was never predicted.
TEST(CharacterPrediction, TickRefusals)
{
    CharacterPredictor fresh = make_predictor();
    auto refused = predict_local_character_tick(fresh, 1, forward(), no_doors, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(prediction_error_text(refused.error()), "character prediction has not received owner authority yet");
    EXPECT_TRUE(fresh.pending.empty());

    CharacterPredictor predictor = authorised_predictor();
    // Stops one short of the bound, so that the repeat of tick 255 can only be refused for its
    // tick and not for a full history.
    for (uint64_t tick = 1; tick <= 255; ++tick) {
        auto stepped = predict_local_character_tick(predictor, tick, forward(), no_doors, tick);
        ASSERT_TRUE(stepped) << prediction_error_text(stepped.error());
    }
    auto same = predict_local_character_tick(predictor, 255, forward(), no_doors, 255);
    ASSERT_FALSE(same);
    EXPECT_EQ(prediction_error_text(same.error()), "character input tick 255 is not newer than prediction history");
    ASSERT_TRUE(predict_local_character_tick(predictor, 256, forward(), no_doors, 256)); // the 256th
    auto full = predict_local_character_tick(predictor, 257, forward(), no_doors, 257);
    ASSERT_FALSE(full);
    EXPECT_EQ(prediction_error_text(full.error()), "character input history reached its 256-tick safety bound");
    EXPECT_EQ(predictor.pending.size(), 256u);

    // Acknowledging everything empties the ring; the acknowledged tick itself stays refused.
    CharacterState server = *predictor.state;
    ASSERT_TRUE(reconcile_character_prediction(predictor, owner_snapshot(server, 1300, 256), no_doors));
    EXPECT_TRUE(predictor.pending.empty());
    auto acknowledged = predict_local_character_tick(predictor, 256, forward(), no_doors, 256);
    ASSERT_FALSE(acknowledged);
    EXPECT_EQ(acknowledged.error(), PredictionError { prediction_error::StaleInputTick { 256 } });
    EXPECT_TRUE(predict_local_character_tick(predictor, 257, forward(), no_doors, 257));
}

// Snapshots that are late or from another visit are ordinary on a network and come back as a
// status; a wrong actor or an unreadable state comes back as an error. Neither kind may change the
// state or the authority tick, and the half metre in moved would show it if one did.
TEST(CharacterPrediction, SnapshotsIgnoredOrRefused)
{
    CharacterPredictor predictor = authorised_predictor();
    CharacterState moved = fixtures::standing_character(0.5, 0);
    const auto before = *predictor.state;

    auto other = owner_snapshot(moved, 1100, 0);
    // The tick 1100 is newer than the authority's 1000, so the visit is the one thing that can
    // turn this snapshot away.
    other.visit = visit(4);
    EXPECT_EQ(reconcile_character_prediction(predictor, other, no_doors), ReconcileStatus::OtherVisit);
    // An equal tick already counts as stale: 1000 against 1000 must not be applied a second time.
    EXPECT_EQ(reconcile_character_prediction(predictor, owner_snapshot(moved, 1000, 0), no_doors),
        ReconcileStatus::Stale);
    auto wrong = reconcile_character_prediction(predictor, owner_snapshot(moved, 1100, 0, 8), no_doors);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(prediction_error_text(wrong.error()), "owner snapshot is for NetId#8, expected NetId#7");
    auto bad = owner_snapshot(moved, 1100, 0);
    // Visit, tick and actor are all right in this snapshot, so the refusal has to come from
    // converting the state.
    bad.state.gait = 6;
    auto unconvertible = reconcile_character_prediction(predictor, bad, no_doors);
    ASSERT_FALSE(unconvertible);
    // The expected text is made by running the conversion on the same state, so the test follows
    // the converter's wording instead of repeating it.
    EXPECT_EQ(prediction_error_text(unconvertible.error()),
        net::fmt_character_snapshot_error(net::dequantize_character_state(bad.state, 1100).error()));
    EXPECT_EQ(*predictor.state, before);
    EXPECT_EQ(predictor.authority_tick, 1000u);
}

TEST(CharacterPrediction, ReplayRebuildsThePendingTicks)
{
    CharacterPredictor predictor = authorised_predictor();
    CharacterState at_four;
    for (uint64_t tick = 1; tick <= 10; ++tick) {
        ASSERT_TRUE(predict_local_character_tick(predictor, tick, forward(), no_doors, tick));
        // Kept as the state the server would have after using inputs 1 to 4, with which it then
        // answers.
        if (tick == 4)
            at_four = *predictor.state;
    }
    const CharacterState predicted = *predictor.state;

    // The server agrees up to input 4: replaying 5..10 lands where the
    // prediction was, within the snapshot's millimetre rounding.
    auto outcome = reconcile_character_prediction(predictor, owner_snapshot(at_four, 1004, 4), no_doors);
    ASSERT_EQ(outcome, ReconcileStatus::Applied);
    // Ten inputs less the four acknowledged leave 5 to 10.
    EXPECT_EQ(predictor.pending.size(), 6u);
    EXPECT_EQ(predictor.pending.front().tick, 5u);
    EXPECT_EQ(predictor.last_acknowledged_tick, 4u);
    EXPECT_NEAR(predictor.state->position.x, predicted.position.x, 0.01);
    // Shows that the replay really ran: without it the character would stand at the server's
    // position for tick 4.
    EXPECT_GT(predictor.state->position.x, at_four.position.x + 0.5); // yaw 0 walks along +x

    // An older acknowledgement removes nothing but its state still applies.
    CharacterState server = fixtures::standing_character(0, 0.3);
    ASSERT_EQ(reconcile_character_prediction(predictor, owner_snapshot(server, 1005, 2), no_doors),
        ReconcileStatus::Applied);
    EXPECT_EQ(predictor.pending.size(), 6u);
    EXPECT_EQ(predictor.last_acknowledged_tick, 4u);
    EXPECT_EQ(predictor.authority_tick, 1005u);
    // An owner snapshot moves both ticks. They are kept apart because remote parts raise
    // latest_server_tick too, and the age of remote characters is counted from it.
    EXPECT_EQ(predictor.latest_server_tick, 1005u);
}

TEST(CharacterPrediction, CorrectionSnapsOnlyAboveOneMetre)
{
    struct Case {
        int32_t server_x_mm;
        bool snaps;
    };
    // The limit itself still smooths: 1000 mm is eased out, 1001 mm snaps. The negative case shows
    // that the distance counts, not the sign.
    for (const Case& c : { Case { 300, false }, Case { 1000, false }, Case { 1001, true }, Case { -4000, true } }) {
        SCOPED_TRACE(c.server_x_mm);
        CharacterPredictor predictor = authorised_predictor();
        // With the state at 0 and the previous pose at -0.1, the half blend is drawn at -0.05, so
        // the check covers the previous pose as well as the state.
        predictor.previous_pose = CharacterPose { -0.1, 0, 0, 0 };
        const auto drawn_before = blend_local_character_pose(predictor, 0.5);
        auto snapshot = owner_snapshot(*predictor.state, 1001, 0);
        // Written straight in millimetres, so that the cases on either side of the limit are exact
        // and owe nothing to rounding.
        snapshot.state.x = c.server_x_mm;
        ASSERT_EQ(reconcile_character_prediction(predictor, snapshot, no_doors), ReconcileStatus::Applied);
        const double server_x = c.server_x_mm * 0.001;
        if (c.snaps) {
            EXPECT_EQ(predictor.smoothing_offset, net::Vec3 {});
            // A snap must move the previous pose too; otherwise the next blend would sweep the
            // character from -0.1 to -4 within one tick.
            EXPECT_EQ(predictor.previous_pose, (CharacterPose { server_x, 0, 0, 0 }));
        } else {
            // The offset is the old position less the new one: predicted 0 and server 0.3 give
            // -0.3, which keeps the drawn position at -0.05.
            EXPECT_DOUBLE_EQ(predictor.smoothing_offset.x, -server_x);
            // What is drawn does not jump.
            EXPECT_NEAR(blend_local_character_pose(predictor, 0.5)->position.x, drawn_before->position.x, 1e-12);
        }
    }
}

TEST(CharacterPrediction, SmoothingDecay)
{
    // The offset shrinks by exp(-dt / 0.1), so three frames of 0.023105 s leave the same half as
    // one of 0.0693147 s and the easing does not depend on the frame rate. NaN and negative frame
    // times leave it alone, since either would spoil it or make it grow.
    struct Case {
        std::vector<double> frames;
        double remaining; // share of the offset left
    };
    const Case cases[] = {
        { { 0.0693147 }, 0.5 },              // the half-life of a 0.1 s time constant
        { { 0.023105, 0.023105, 0.023105 }, 0.5 },
        { { 1.0 }, std::exp(-2.5) },         // a long frame counts as 0.25 s
        { { std::nan("") }, 1.0 },
        { { -1.0 }, 1.0 },
    };
    for (const Case& c : cases) {
        CharacterPredictor predictor = authorised_predictor();
        predictor.smoothing_offset = { 0.4, -0.2, 0.1 };
        for (double dt : c.frames)
            decay_prediction_smoothing(predictor, dt);
        EXPECT_NEAR(predictor.smoothing_offset.x, 0.4 * c.remaining, 1e-6);
        EXPECT_NEAR(predictor.smoothing_offset.y, -0.2 * c.remaining, 1e-6);
    }
    CharacterPredictor predictor = authorised_predictor();
    predictor.smoothing_offset = { 1e-5, 0, 0 }; // squared length below 1e-10 after decay
    // One frame of 0.01 s leaves about 0.905e-5, whose square is 8.2e-11. The offset is then set
    // to exactly zero, which a decay by factors would approach but not reach.
    decay_prediction_smoothing(predictor, 0.01);
    EXPECT_EQ(predictor.smoothing_offset, net::Vec3 {});
}

TEST(CharacterPrediction, BlendYawTakesTheShortWay)
{
    struct Case {
        double from, to, alpha, expected_abs;
    };
    // From 3.1 to -3.1 the short way is 0.083 rad across pi, so halfway lies pi, where a plain
    // average would give 0 and turn the character round. The absolute value is compared because pi
    // and -pi are one heading. An alpha of NaN or 7.0 must still land on one of the two ends, both
    // 3.1 in size.
    for (const Case& c : { Case { 3.1, -3.1, 0.5, std::numbers::pi }, Case { -3.1, 3.1, 0.5, std::numbers::pi },
             Case { 0.2, -0.2, 0.5, 0.0 }, Case { 3.1, -3.1, std::nan(""), 3.1 }, Case { 3.1, -3.1, 7.0, 3.1 } }) {
        CharacterPredictor predictor = authorised_predictor();
        predictor.previous_pose = CharacterPose { 0, 0, 0, c.from };
        predictor.state->yaw = c.to;
        auto drawn = blend_local_character_pose(predictor, c.alpha);
        ASSERT_TRUE(drawn);
        EXPECT_NEAR(std::abs(drawn->yaw), c.expected_abs, 1e-9) << c.from << " to " << c.to << " at " << c.alpha;
    }
    // Without a first authority there is no state, hence no pose to draw.
    EXPECT_FALSE(blend_local_character_pose(make_predictor(), 0.5));
}

TEST(CharacterPrediction, EquipmentRulesHoldThroughReplay)
{
    for (bool allowed : { true, false }) {
        SCOPED_TRACE(allowed);
        CharacterPredictor predictor = authorised_predictor(allowed);
        CharacterInput press = forward();
        press.equip_seq = 1;
        for (uint64_t tick = 1; tick <= 3; ++tick)
            ASSERT_TRUE(predict_local_character_tick(predictor, tick, press, no_doors, tick));
        const bool equipping = predictor.state->action == net::CharacterActionKind::Equip;
        EXPECT_EQ(equipping, allowed);
        // The rule is applied as a tick is stepped and not to the stored input, so each replay has
        // to apply it again.
        EXPECT_EQ(predictor.pending.back().input.equip_seq, 1); // kept as the player gave it

        // The server has seen none of the inputs yet; the replay must not start it either.
        CharacterState server = fixtures::standing_character();
        // Acknowledging input 0 keeps all three presses pending, and the server's state has no
        // equip under way. Whatever action stands afterwards therefore comes from the replay.
        ASSERT_TRUE(reconcile_character_prediction(predictor, owner_snapshot(server, 1001, 0), no_doors));
        EXPECT_EQ(predictor.state->action == net::CharacterActionKind::Equip, allowed);
    }
}

TEST(CharacterPrediction, DoorsBroughtToEachTick)
{
    CharacterPredictor predictor = authorised_predictor();
    std::vector<uint64_t> ticks;
    DoorAdvance record = [&](character::CharacterCollisionWorld&, uint64_t tick) { ticks.push_back(tick); };
    ASSERT_TRUE(predict_local_character_tick(predictor, 5, forward(), record, 5));
    ASSERT_TRUE(predict_local_character_tick(predictor, 6, forward(), record, 6));
    // Input 4 acknowledged leaves 5 and 6 pending, so the doors are asked for at both ticks again.
    // A replay against doors left at their latest position could collide where the first
    // prediction did not.
    ASSERT_TRUE(reconcile_character_prediction(predictor, owner_snapshot(*predictor.state, 1006, 4), record));
    EXPECT_EQ(ticks, (std::vector<uint64_t> { 5, 6, 5, 6 }));
}

TEST(CharacterPrediction, RemoteParts)
{
    CharacterPredictor predictor = authorised_predictor();
    net::CharacterRemoteSnapshotPart part { visit(), 1200, 0, 1, {} };
    // The pilot's own state sits between two others, to show that it is skipped without ending the
    // part: the local character is predicted, not drawn from remote states.
    part.states = { quantize(fixtures::standing_character(1, 1), 20), quantize(fixtures::standing_character(), PILOT),
        quantize(fixtures::standing_character(2, 2), 21) };
    EXPECT_EQ(feed_remote_character_states(predictor, part), RemoteFeedStatus::Done);
    EXPECT_EQ(predictor.remote_actors.size(), 2u);
    EXPECT_FALSE(predictor.remote_actors.contains(PILOT));
    EXPECT_EQ(predictor.latest_server_tick, 1200u);

    net::CharacterRemoteSnapshotPart bad = part;
    bad.tick = 1201;
    // The bad state comes last, after a good one for actor 20. That actor's history must not grow,
    // so a part is checked as a whole before any of it is stored.
    bad.states[2].gait = 9;
    auto refused = feed_remote_character_states(predictor, bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(predictor.remote_actors.at(20).size(), 1u); // nothing of the bad part stored

    // The state is still unreadable, yet the answer is a status and not an error: the visit is
    // compared before the states are looked at.
    bad.visit = visit(9);
    EXPECT_EQ(feed_remote_character_states(predictor, bad), RemoteFeedStatus::OtherVisit);
}

// Three characters stream in one tick after another: a pilot walking east, a
// crewmate who stops being sent, and a trooper lying dead, sent like the
// living. Then the remote parts stop altogether while owner snapshots go on.
TEST(CharacterPrediction, ACharacterNotNamedForTwoSecondsIsForgottenUntilNamedAgain)
{
    constexpr uint32_t WALKER = 20, CREWMATE = 21, TROOPER = 22;
    CharacterPredictor predictor = authorised_predictor();
    CharacterState walker = fixtures::standing_character(0, 0);
    walker.velocity.x = 3;
    net::QuantCharacterState trooper = quantize(fixtures::standing_character(5, 5), TROOPER);
    trooper.actor_kind = 1;
    trooper.combat.counters = { 0, 0, 0 };
    auto part = [&](uint64_t tick, bool with_crewmate) {
        // At 30 ticks a second, 0.1 m a tick is the walker's 3 m/s, so position and velocity
        // agree; at tick 1260 it stands at 6.0.
        walker.position.x = 0.1 * double(tick - 1200);
        net::CharacterRemoteSnapshotPart p { visit(), tick, 0, 1, { quantize(walker, WALKER), trooper } };
        if (with_crewmate)
            p.states.push_back(quantize(fixtures::standing_character(2, 0), CREWMATE));
        EXPECT_EQ(feed_remote_character_states(predictor, p), RemoteFeedStatus::Done) << tick;
    };
    // Samples at the newest server tick seen, so time moves here only as parts and snapshots
    // arrive, with no clock involved.
    auto drawn = [&](uint32_t actor) { return sample_remote_actor(predictor, double(predictor.latest_server_tick), actor); };

    part(1200, true);
    for (uint64_t tick = 1201; tick < 1260; ++tick)
        part(tick, false);
    ASSERT_TRUE(drawn(CREWMATE)) << "59 ticks unnamed: still drawn";
    EXPECT_EQ(predictor.remote_actors.at(CREWMATE).size(), 1u);
    part(1260, false);
    EXPECT_FALSE(drawn(CREWMATE)) << "60 ticks (2 s) unnamed: forgotten";
    EXPECT_FALSE(predictor.remote_actors.contains(CREWMATE));
    part(1200, true);
    EXPECT_FALSE(drawn(CREWMATE)) << "a part 2 s late brings it not back";

    // The ones still named keep their 32 newest states and their drawing:
    // 3 ticks past the newest the walker has moved on 3 ticks of its speed,
    // and 5 ticks past it no further.
    ASSERT_TRUE(drawn(WALKER));
    EXPECT_EQ(predictor.remote_actors.at(WALKER).size(), MAX_ACTOR_HISTORY);
    // Thirty-two states ending at 1260 begin at 1260 - 31 = 1229.
    EXPECT_EQ(predictor.remote_actors.at(WALKER).front().first, 1229u);
    auto const ahead = [&](double ticks) {
        return sample_remote_actor(predictor, 1260 + ticks, WALKER)->second.position.x;
    };
    EXPECT_NEAR(ahead(3), 6.0 + 0.3, 1e-6);
    EXPECT_NEAR(ahead(5), 6.0 + 0.3, 1e-6);
    auto const body = drawn(TROOPER);
    ASSERT_TRUE(body) << "the dead trooper, still sent, still lies there";
    EXPECT_EQ(body->second.combat.counters[0], 0);

    // Only owner snapshots from here: the server's ticks still run, and the
    // characters last named at 1260 go at 1320.
    for (uint64_t tick = 1261; tick < 1320; ++tick)
        ASSERT_TRUE(reconcile_character_prediction(predictor, owner_snapshot(*predictor.state, tick, 0), no_doors));
    EXPECT_TRUE(drawn(WALKER));
    EXPECT_TRUE(drawn(TROOPER));
    ASSERT_TRUE(reconcile_character_prediction(predictor, owner_snapshot(*predictor.state, 1320, 0), no_doors));
    EXPECT_TRUE(predictor.remote_actors.empty());

    part(1321, true);
    auto const back = drawn(CREWMATE);
    ASSERT_TRUE(back) << "named again: drawn again";
    EXPECT_NEAR(back->second.position.x, 2, 1e-9);
    EXPECT_EQ(predictor.remote_actors.at(CREWMATE).size(), 1u) << "a fresh history, nothing of the one before";
}

TEST(CharacterPrediction, ActorHistory)
{
    std::map<uint32_t, ActorHistory> histories;
    auto at = [](double x, double vx = 0) {
        CharacterState s = fixtures::standing_character(x, 0);
        s.velocity.x = vx;
        return s;
    };
    EXPECT_TRUE(ground_actor_slot(histories, 1, 10, at(0)));
    EXPECT_TRUE(ground_actor_slot(histories, 1, 12, at(1, 3)));
    // Tick 11 arrives after 12 and is turned away, which keeps a history in rising tick order for
    // sampling.
    EXPECT_FALSE(ground_actor_slot(histories, 1, 11, at(9)));
    EXPECT_TRUE(ground_actor_slot(histories, 1, 12, at(2, 3))); // same tick replaces
    const ActorHistory& history = histories.at(1);
    ASSERT_EQ(history.size(), 2u);

    struct Case {
        double time, x;
    };
    // Before the first state its position holds; 11 lies halfway between 0 and 2. Past the newest
    // state it runs on at 3 m/s, 0.1 m a tick, for three ticks at most: 13 gives 2.1, and 40 stops
    // at 2.3.
    for (const Case& c : { Case { 5, 0 }, Case { 10, 0 }, Case { 11, 1 }, Case { 12, 2 }, Case { 13, 2.1 },
             Case { 40, 2.3 } })
        EXPECT_NEAR(sample_actor_history(history, c.time)->position.x, c.x, 1e-9) << c.time;
    EXPECT_EQ(sample_actor_history(history, 13.5)->tick, 13u);
    EXPECT_FALSE(sample_actor_history(ActorHistory {}, 1));

    // Ticks 10 and 12 and these 47 make 49 states; the newest 32 are 28 to 59.
    for (uint64_t tick = 13; tick < 60; ++tick)
        ground_actor_slot(histories, 1, tick, at(0));
    EXPECT_EQ(histories.at(1).size(), 32u);
    EXPECT_EQ(histories.at(1).front().first, 28u);
}

} // namespace
} // namespace tervanix::client
