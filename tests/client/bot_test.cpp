/*
 * Drives the bot's logic by hand: a test builds a BotState, feeds it reliable messages, snapshots
 * and ticks with a made-up time, and reads back the state, the outbox and the final report. The
 * order matters, because a welcome in space creates the predictor, a snapshot holding the own ship
 * syncs it, and only then does a tick send inputs. A respawn, a jump or a second welcome drops the
 * sync, so a new snapshot must follow. The small helpers near the top put a bot into the flying
 * state and sort its outbox by kind of message.
 */
#include "client/bots/bot.h"

#include "client/bots/bot_steering.h"
#include "tests/client/game_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

namespace tervanix::client {
namespace {

namespace sr = net::server_reliable;
namespace cr = net::client_reliable;
using namespace fixture;
using namespace std::chrono_literals;

// Every test counts its time from this instant, so deadlines and delays are exact and no test has
// to sleep.
BotInstant const t0 {};

// The 10 second running time puts the deadline at t0 + 10s. Tests that need the deadline elsewhere
// overwrite the field.
BotLaunch launch(std::string name = "pilot_0")
{
    BotLaunch launch;
    launch.name = std::move(name);
    launch.seconds = 10;
    return launch;
}

// The outbox mixes datagram inputs with reliable messages. This keeps the inputs alone, in sending
// order, as copies that stay valid after the outbox is cleared.
std::vector<net::client_datagram::ShipInput> inputs_in(const BotOutbox& out)
{
    std::vector<net::client_datagram::ShipInput> inputs;
    for (BotSend const& send : out)
        if (auto const* input = std::get_if<net::client_datagram::ShipInput>(&send))
            inputs.push_back(*input);
    return inputs;
}

std::vector<net::ClientReliable> messages_in(const BotOutbox& out)
{
    std::vector<net::ClientReliable> messages;
    for (BotSend const& send : out)
        if (auto const* message = std::get_if<net::ClientReliable>(&send))
            messages.push_back(*message);
    return messages;
}

// Delivers a message that must not end the run. Whatever the bot sends in answer is lost with the
// local outbox, so tests that look at replies call bot_on_reliable themselves. A failed assertion
// leaves only this helper, and the calling test goes on.
void receive(BotState& bot, net::ServerReliable message, BotInstant now = t0)
{
    BotOutbox out;
    ASSERT_EQ(bot_on_reliable(bot, std::move(message), now, out), BotFlow::run);
}

// Welcomed in space and synced by a snapshot of the own ship at (x, 0).
BotState flying_bot(BotLaunch how = launch(), double x = 0)
{
    BotState bot = start_bot_state(how, t0);
    // The welcome has to come first, since the predictor exists only after it. The snapshot then
    // has to name entity 1, the own ship, or the bot stays unsynced.
    receive(bot, welcome_in_space());
    receive(bot, spawn(1, ship(how.name)));
    bot_on_snapshot(bot, snapshot(101, { entity_at(1, x, 0) }));
    return bot;
}

// Half the round trip is counted in ticks of a thirtieth of a second and rounded up, and a
// negative time counts as zero.
TEST(BotLead, HalfRoundTripTicks)
{
    struct Case {
        std::chrono::nanoseconds rtt;
        uint64_t ticks;
    };
    // 100 ms gives 50 ms one way, or 1.5 ticks, so 2. 200 ms gives exactly 3, which a period cut
    // to whole nanoseconds would push to 4. 66,666,667 ns is a hair over one tick each way, so 2.
    // The largest duration checks that scaling to ticks does not overflow 64 bits.
    for (Case const c : {
             Case { 0ns, 0 },
             Case { -5ms, 0 },
             Case { 1ns, 1 },
             Case { 100ms, 2 },
             Case { 200ms, 3 },
             Case { 66'666'667ns, 2 },
             Case { std::chrono::nanoseconds::max(), 138'350'580'553 },
         }) {
        SCOPED_TRACE(c.rtt.count());
        EXPECT_EQ(half_round_trip_ticks(c.rtt), c.ticks);
    }
}

// The lead is the input tick less the acknowledged tick, and h is half the round trip in ticks.
// Leads from h + 2 to h + 8 send one input, smaller ones two, larger ones none.
TEST(BotLead, InputsPerTick)
{
    struct Case {
        uint64_t input_tick;
        uint64_t acked_tick;
        std::chrono::nanoseconds rtt;
        InputLead lead;
    };
    // A default InputLead means the ordinary case of one input in the tick.
    InputLead const one {};
    InputLead const two { .count = 2, .speedup = true };
    InputLead const none { .count = 0, .skip = true };
    // With 100 ms h is 2: a lead of 3 sends two, 4 and 10 send one, 11 sends none. With 0 ms h is
    // 0 and the band runs from 2 to 8. For 90 against 100 the unsigned difference must not wrap,
    // or it would look like a huge lead and send nothing.
    for (Case const c : {
             Case { 500, 0, 100ms, one }, // nothing acknowledged yet
             Case { 103, 100, 100ms, two },
             Case { 104, 100, 100ms, one }, // h = 2: held between 4 and 10
             Case { 110, 100, 100ms, one },
             Case { 111, 100, 100ms, none },
             Case { 90, 100, 100ms, two }, // an acknowledgement ahead never stalls the bot
             Case { 101, 100, 0ms, two },
             Case { 102, 100, 0ms, one },
             Case { 108, 100, 0ms, one },
             Case { 109, 100, 0ms, none },
             Case { std::numeric_limits<uint64_t>::max(), 1, std::chrono::nanoseconds::max(), none },
         }) {
        SCOPED_TRACE(testing::Message() << c.input_tick << " over " << c.acked_tick);
        EXPECT_EQ(decide_input_lead(c.input_tick, c.acked_tick, c.rtt), c.lead);
    }
}

// The two clocks treat lateness differently: missed input ticks are dropped, while missed status
// ticks are all delivered.
TEST(BotClocksTest, InputTicksKeepTheirRhythmButNeverCatchUp)
{
    using std::chrono::milliseconds;
    // Both clocks are due at once, which is why the step at 0 ms already takes a tick.
    BotClocks clocks { t0, t0 };
    struct Step {
        milliseconds at;
        bool tick;
    };
    // Period 33.33 ms: on time, a little late (rhythm kept), then 50 ms late
    // (one tick, the next a full period after it; the missed ones are gone).
    Step const steps[] = {
        { milliseconds(0), true }, { milliseconds(20), false }, { milliseconds(34), true }, { milliseconds(68), true },
        { milliseconds(99), false }, { milliseconds(150), true }, { milliseconds(160), false },
        { milliseconds(183), false }, { milliseconds(184), true },
    };
    for (Step const& step : steps)
        EXPECT_EQ(clocks.take_tick(t0 + step.at), step.tick) << step.at.count() << " ms";
    // The late tick at 150 ms restarted the rhythm, making the next one due at 183.33 ms. The one
    // taken at 184 ms was less than a period late, so the following tick counts from 183.33 and
    // not from 184.
    EXPECT_EQ(clocks.next_tick, t0 + milliseconds(150) + bot_tick_period * 2);

    // Status ticks missed while the bot was busy come one after another.
    EXPECT_TRUE(clocks.take_status(t0 + milliseconds(2500)));
    EXPECT_TRUE(clocks.take_status(t0 + milliseconds(2500)));
    EXPECT_TRUE(clocks.take_status(t0 + milliseconds(2500)));
    // Three status ticks had come due by 2.5 s and each call took one, so a fourth call finds the
    // next still ahead.
    EXPECT_FALSE(clocks.take_status(t0 + milliseconds(2500)));
    // The input tick is due near 217 ms and the next status tick after 2.5 s, so the earlier of
    // the two is the input tick.
    EXPECT_EQ(clocks.next_due(), clocks.next_tick);
}

TEST(Bot, StartState)
{
    BotState const bot = start_bot_state(launch("pilot_3"), t0);
    EXPECT_EQ(bot.id, fnv1a_hash_bytes("pilot_3"));
    // Inputs start two ticks past the last known server tick, which is 0 before a welcome. A
    // respawn at 400 gives 402 and a jump at 700 gives 702 in the same way.
    EXPECT_EQ(bot.input_tick, 2u);
    EXPECT_EQ(bot.deadline, t0 + 10s);
    EXPECT_FALSE(bot.predictor);
    BotLaunch endless = launch();
    endless.seconds = 1e18;
    // A finite time too long for the clock is held at its last instant, so adding it to the start
    // cannot wrap into the past.
    EXPECT_EQ(start_bot_state(endless, t0).deadline, BotInstant::max());
    BotLaunch at_once = launch();
    at_once.seconds = 0;
    EXPECT_EQ(start_bot_state(at_once, t0).deadline, t0) << "a run of no time ends at its first tick";
}

// The command line lets through only finite seconds that are not negative,
// so any other running time is a fault of the program and stops it.
TEST(BotDeathTest, ARunningTimeThatIsNoDurationStopsTheProgram)
{
    // The threadsafe style runs the statement in a freshly started copy of the test program, so
    // threads of other tests cannot disturb the exit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c : { Case { -1, "cannot run a bot for -1 seconds: the value is negative" },
             Case { std::numeric_limits<double>::quiet_NaN(), "cannot run a bot for nan seconds: the value is not a number" },
             Case { 1e300, "the value overflows the clock" } }) {
        BotLaunch how = launch();
        how.seconds = c.seconds;
        EXPECT_EXIT(start_bot_state(how, t0), testing::ExitedWithCode(101), c.text) << c.seconds;
    }
}

// A snapshot without the own ship is counted but does not sync the bot, so it ticks silently. The
// deadline itself already belongs to the end: 9 s runs on, 10 s finishes.
TEST(Bot, NoOwnShipSnapshotNoInputsUntilTheDeadline)
{
    BotState bot = start_bot_state(launch(), t0);
    receive(bot, welcome_in_space());
    ASSERT_TRUE(bot.predictor);
    EXPECT_EQ(bot.input_tick, 102u);
    bot_on_snapshot(bot, snapshot(101, { entity_at(8, 0, 0) }));
    EXPECT_EQ(bot.report.snapshots, 1u);
    EXPECT_FALSE(bot.synced);

    BotOutbox out;
    EXPECT_EQ(bot_on_tick(bot, 100ms, t0 + 9s, out), BotFlow::run);
    EXPECT_EQ(bot_on_tick(bot, 100ms, t0 + 10s, out), BotFlow::finish);
    EXPECT_TRUE(out.empty());
    BotReport const report = finish_bot_report(bot, 100ms);
    EXPECT_EQ(report.inputs_sent, 0u);
    EXPECT_EQ(report.final_pos, report.first_pos);
    EXPECT_TRUE(bot_says_goodbye(report));
}

// Each call of bot_on_tick is one tick, even with the time standing still. Pacing is left to the
// caller's clocks.
TEST(Bot, OneInputPerTickBeforeTheFirstAcknowledgement)
{
    BotState bot = flying_bot();
    ASSERT_TRUE(bot.synced);
    EXPECT_EQ(bot.acked_tick, 0u);
    for (int tick = 0; tick < 5; ++tick) {
        BotOutbox out;
        bot_on_tick(bot, 100ms, t0, out);
        std::vector<net::client_datagram::ShipInput> const inputs = inputs_in(out);
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0].tick, 103u + static_cast<uint64_t>(tick));
        // view_tick names the newest snapshot received, so it stays at 101 while the input tick
        // runs on.
        EXPECT_EQ(inputs[0].input.view_tick, 101u);
    }
    EXPECT_EQ(bot.report.inputs_sent, 5u);
    // Inputs stay pending until a snapshot acknowledges them, so all five are still kept.
    EXPECT_EQ(bot.predictor->pending_inputs.size(), 5u);
    EXPECT_EQ(bot.bot_tick, 5u);
}

TEST(Bot, LeadControlCatchesUpAndReconciles)
{
    BotState bot = flying_bot();
    BotOutbox out;
    bot_on_tick(bot, 100ms, t0, out); // input 103
    // The server acknowledges 103: a lead of 0 asks for two inputs a tick.
    bot_on_snapshot(bot, snapshot(102, { entity_at(1, 0, 0) }, 103));
    EXPECT_EQ(bot.acked_tick, 103u);
    EXPECT_EQ(bot.report.reconciles, 0u); // counted at the finish
    EXPECT_EQ(bot.predictor->reconciles, 1u);
    out.clear();
    bot_on_tick(bot, 100ms, t0, out);
    EXPECT_EQ(inputs_in(out).size(), 2u);
    // Counts ticks that sent two inputs, not the extra inputs.
    EXPECT_EQ(bot.speedups, 1u);
    bot_on_tick(bot, 100ms, t0, out); // lead 3 -> 5
    bot_on_tick(bot, 100ms, t0, out); // lead 5: one
    // The outbox was not cleared after the previous check, so this is 2 + 2 + 1 inputs.
    EXPECT_EQ(inputs_in(out).size(), 5u);
    EXPECT_EQ(bot.speedups, 2u);

    BotReport const report = finish_bot_report(bot, 100ms);
    EXPECT_EQ(report.reconciles, 1u);
    EXPECT_EQ(report.speedups, 2u);
    EXPECT_EQ(report.rtt_ms, 100.0);
    EXPECT_EQ(report.final_pos, report.first_pos);
    // Two empty positions would also compare equal, so this makes sure that the comparison above
    // was between real ones.
    ASSERT_TRUE(report.final_pos);
}

// While an entity's drive is set, the server flies the ship. The bot takes over the server's
// position as it is, and still sends one input a tick to keep the input ticks running.
TEST(Bot, ServerDrivenFlightResetsAndHoldsTheControls)
{
    BotState bot = flying_bot();
    net::QuantEntity aligning = entity_at(1, 50, 0);
    aligning.drive = 1;
    bot_on_snapshot(bot, snapshot(102, { aligning }, 0));
    EXPECT_TRUE(bot.reset_pending);
    EXPECT_EQ(bot.predictor->pose.position, glm::dvec2(50, 0));

    BotOutbox out;
    bot_on_tick(bot, 100ms, t0, out);
    std::vector<net::client_datagram::ShipInput> const inputs = inputs_in(out);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].input.throttle, 0);
    EXPECT_EQ(inputs[0].input.turn, 0);
    EXPECT_FALSE(inputs[0].input.boost);
    EXPECT_NE(inputs[0].input.aim_x, 0); // the aim stays
    // Sent, not predicted.
    EXPECT_TRUE(bot.predictor->pending_inputs.empty());

    // The first snapshot with the drive off resets the pose once more, from 50 straight to 60, and
    // only then ends the pending reset.
    bot_on_snapshot(bot, snapshot(103, { entity_at(1, 60, 0) }, 0));
    EXPECT_FALSE(bot.reset_pending);
    EXPECT_EQ(bot.predictor->pose.position, glm::dvec2(60, 0));
}

TEST(Bot, HostileLaunchCounterWraps)
{
    BotLaunch hostile = launch();
    hostile.hostile = true;
    BotState bot = flying_bot(hostile);
    receive(bot, spawn(5, ship("target")));
    net::QuantEntity own = entity_at(1, 0, 0);
    own.rounds = 4;
    bot_on_snapshot(bot, snapshot(102, { own, entity_at(5, 300, 0) }));
    // The highest value of an eight-bit counter, so that the next launch has to wrap to 0.
    bot.launch_seq = 255;

    BotOutbox out;
    bot_on_tick(bot, 100ms, t0, out); // bot_tick 0: a launch
    std::vector<net::client_datagram::ShipInput> const inputs = inputs_in(out);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].input.target, net::NetId { 5 });
    EXPECT_TRUE(inputs[0].input.fire);
    EXPECT_EQ(inputs[0].input.launch_seq, 0);
    EXPECT_EQ(bot.report.launches, 1u);

    out.clear();
    bot_on_tick(bot, 100ms, t0, out); // bot_tick 1: none
    // An input without a launch repeats the last counter value, so only a change of the value
    // marks a new launch.
    EXPECT_EQ(inputs_in(out)[0].input.launch_seq, 0);
    EXPECT_EQ(bot.report.launches, 1u);
}

TEST(Bot, DockedMinerSellsThenUndocksAndRetriesAfterARefusal)
{
    BotLaunch miner = launch();
    miner.miner = true;
    BotState bot = start_bot_state(miner, t0);
    BotOutbox out;
    sr::Welcome docked = welcome_docked();
    docked.docked->ship.cargo = { { "ore", 12.0 } };
    // Called directly and not through receive, because the sale is requested in answer to the
    // welcome itself. The message is passed as a copy, and the docked view is used again below.
    bot_on_reliable(bot, docked, t0, out);
    EXPECT_FALSE(bot.predictor);
    ASSERT_EQ(messages_in(out).size(), 1u);
    EXPECT_TRUE(std::holds_alternative<cr::Sell>(messages_in(out)[0]));
    // With no kind named, the request is not limited to one sort of cargo.
    EXPECT_EQ(std::get<cr::Sell>(messages_in(out)[0]).kind, std::nullopt);

    // Nothing more while the request is pending.
    out.clear();
    bot_on_tick(bot, 100ms, t0, out);
    EXPECT_TRUE(out.empty());

    // The sale: credits rise, cargo gone.
    net::StationView sold = *docked.docked;
    sold.ship.cargo.clear();
    sold.credits += 300;
    bot_on_reliable(bot, sr::StationUpdated { { sold } }, t0, out);
    EXPECT_EQ(bot.report.sales, 1u);
    // Being welcomed at a station does not count as docking; only a Docked message does.
    EXPECT_EQ(bot.report.docks, 0u);
    ASSERT_EQ(messages_in(out).size(), 1u);
    EXPECT_EQ(messages_in(out)[0], net::ClientReliable { cr::Undock { net::ShipId { 555 } } });

    // A refusal: the next request waits a second.
    out.clear();
    // The refusal only sets the waiting time. The retry comes from a later tick, and one exactly a
    // second on is already allowed.
    bot_on_reliable(bot, sr::StationRefused { { "busy" } }, t0, out);
    EXPECT_TRUE(out.empty());
    bot_on_tick(bot, 100ms, t0 + 999ms, out);
    EXPECT_TRUE(out.empty());
    bot_on_tick(bot, 100ms, t0 + 1s, out);
    ASSERT_EQ(messages_in(out).size(), 1u);
    EXPECT_TRUE(std::holds_alternative<cr::Undock>(messages_in(out)[0]));
}

TEST(Bot, MinerCountsMinedUnitsAndDocks)
{
    BotLaunch miner = launch();
    miner.miner = true;
    BotState bot = flying_bot(miner, 1000); // inside the station's docking circle
    receive(bot, sr::Hold { { { "ore", 40.0f } }, 100.0f });
    receive(bot, sr::Hold { { { "ore", 30.0f } }, 100.0f });
    receive(bot, sr::Hold { { { "ore", 99.5f } }, 100.0f });
    // Only growth of the hold counts. From 0 to 40 adds 40, the fall to 30 adds nothing but
    // becomes the new base, and 30 to 99.5 adds 69.5, which makes 109.5.
    EXPECT_DOUBLE_EQ(bot.report.mined, 40.0 + 69.5);

    BotOutbox out;
    bot_on_tick(bot, 100ms, t0, out);
    std::vector<net::ClientReliable> const messages = messages_in(out);
    // A hold of 99.5 out of 100 is already full enough to dock; waiting for exactly 100 could
    // leave a miner drilling for a last fraction.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<cr::Dock>(messages[0]));
    EXPECT_EQ(bot.dock_attempt, 0u);
    // Not again within 30 inputs.
    for (int i = 0; i < 29; ++i)
        bot_on_tick(bot, 100ms, t0, out);
    EXPECT_EQ(messages_in(out).size(), 1u);

    net::StationView view;
    view.credits = 5;
    view.ship.cargo = { { "ore", 99.5 } };
    receive(bot, sr::Docked { { view } });
    EXPECT_EQ(bot.report.docks, 1u);
    EXPECT_FALSE(bot.predictor);
    // Later growth is measured from the cargo still on board, so these 99.5 units are not counted
    // as mined a second time.
    EXPECT_EQ(bot.previous_hold, 99.5f);
}

TEST(Bot, JumperRemembersTheZoneItLeft)
{
    BotLaunch jumper = launch();
    jumper.jumper = true;
    BotState bot = flying_bot(jumper, 19800); // within the gate's jump radius
    BotOutbox out;
    bot_on_tick(bot, 100ms, t0, out);
    std::vector<net::ClientReliable> const messages = messages_in(out);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<cr::Jump>(messages[0]));
    // While asking for the jump the bot leaves its controls at their defaults. Only the view tick
    // is filled in.
    EXPECT_EQ(inputs_in(out)[0].input, (net::FlightInput { .view_tick = 101 }));

    net::ZoneInfo vesk = zone(net::ZoneId { 501 }, "Vesk");
    vesk.gates = { { net::GateId { 1 }, "back", "Kestrel Reach", { 0, 0 }, 500 }, { net::GateId { 2 }, "on", "Far", { 9000, 0 }, 500 } };
    receive(bot, sr::Jumped { vesk, net::NetId { 3 }, 700, hull_stats() });
    EXPECT_EQ(bot.report.jumps, 1u);
    EXPECT_EQ(bot.previous_zone, "Kestrel Reach");
    EXPECT_EQ(bot.input_tick, 702u);
    // The ship has a new entity id, 3, in the new zone, so the old sync no longer holds and no
    // input goes out until a snapshot shows that id.
    EXPECT_FALSE(bot.synced);
    EXPECT_EQ(bot.report.respawns, 0u);

    bot_on_snapshot(bot, snapshot(701, { entity_at(3, 100, 0) }, 0, net::ZoneId { 501 }));
    out.clear();
    bot_on_tick(bot, 100ms, t0, out);
    // At x = 100 the gate at 0 is much nearer, but it leads back to the zone just left, so the bot
    // aims for the other one at 9000.
    EXPECT_EQ(inputs_in(out)[0].input.aim_x, 9000);
}

// A goodbye is sent only over a connection the bot ends itself. After a kick or a lost connection
// the report says so and none is sent.
TEST(Bot, KickFinishesWithoutGoodbye)
{
    BotState bot = flying_bot();
    BotOutbox out;
    EXPECT_EQ(bot_on_reliable(bot, sr::Kick { { "server full" } }, t0, out), BotFlow::finish);
    BotReport const report = finish_bot_report(bot, 0ms);
    EXPECT_EQ(report.kicked, "server full");
    EXPECT_FALSE(bot_says_goodbye(report));

    BotState ended = flying_bot();
    bot_on_connection_ended(ended, "connection task ended");
    EXPECT_FALSE(bot_says_goodbye(finish_bot_report(ended, 0ms)));
}

TEST(Bot, AWelcomeThatNeverComesEndsTheRunAtTheConnectionsTimeLimit)
{
    BotLaunch long_run = launch();
    // The running time must be longer than the 10 second limit for a welcome, or the deadline
    // would end the run first and hide it.
    long_run.seconds = 60;
    BotState waiting = start_bot_state(long_run, t0);
    BotOutbox out;
    EXPECT_EQ(bot_on_tick(waiting, 0ms, t0 + 9s, out), BotFlow::run);
    EXPECT_EQ(bot_on_tick(waiting, 0ms, t0 + 10s, out), BotFlow::finish);
    // The end-to-end tests expect this same text after "bot failed: ", so a change of wording has
    // to be made in both places.
    EXPECT_EQ(bot_welcome_failure(waiting, t0 + 10s), "not welcomed within 10 s");

    // A run shorter than the time limit ends at its deadline, just as unwelcomed.
    long_run.seconds = 2;
    BotState short_run = start_bot_state(long_run, t0);
    EXPECT_EQ(bot_on_tick(short_run, 0ms, t0 + 2s, out), BotFlow::finish);
    EXPECT_EQ(bot_welcome_failure(short_run, t0 + 2s), "not welcomed before the run ended");

    // Welcomed, kicked or cut off: no welcome failure.
    BotState welcomed = start_bot_state(long_run, t0);
    receive(welcomed, welcome_docked());
    EXPECT_EQ(bot_on_tick(welcomed, 0ms, t0 + 1s, out), BotFlow::run);
    EXPECT_EQ(bot_welcome_failure(welcomed, t0 + 2s), std::nullopt);
    BotState kicked = start_bot_state(long_run, t0);
    EXPECT_EQ(bot_on_reliable(kicked, sr::Kick { { "protocol version 1 is not supported" } }, t0, out), BotFlow::finish);
    EXPECT_EQ(bot_welcome_failure(kicked, t0), std::nullopt);
    BotState ended = start_bot_state(long_run, t0);
    bot_on_connection_ended(ended, "connection task ended");
    // A recorded end of the connection counts before the time that has passed, so even at 20 s the
    // missing welcome is not named as the cause.
    EXPECT_EQ(bot_welcome_failure(ended, t0 + 20s), std::nullopt);
}

// A respawn works like a fresh start with the new entity id and server tick, while the counts in
// the report carry on.
TEST(Bot, DeathsRespawnsAndKills)
{
    BotState bot = flying_bot(launch("pilot_1"));
    receive(bot, sr::YouDied { std::nullopt, 30 });
    receive(bot, sr::Respawn { net::NetId { 9 }, 400, hull_stats() });
    EXPECT_EQ(bot.report.deaths, 1u);
    EXPECT_EQ(bot.report.respawns, 1u);
    EXPECT_EQ(bot.input_tick, 402u);
    EXPECT_FALSE(bot.synced);

    auto const player = [](std::string name) { return net::actor_identity::Player { net::PilotId { 1 }, std::move(name) }; };
    receive(bot, sr::ShipDestroyed { net::NetId { 5 }, 1, player("x"), player("pilot_1") });
    receive(bot, sr::ShipDestroyed { net::NetId { 6 }, 1, player("y"), player("pilot_1") });
    receive(bot, sr::ShipDestroyed { net::NetId { 7 }, 1, player("z"), player("pilot_10") });
    // Kills are matched by the killer's whole name. All three killers share one pilot id, and
    // pilot_10 must not count although it begins with pilot_1.
    EXPECT_EQ(finish_bot_report(bot, 0ms).kills, 2u);
}

// Only a bot launched as single has a status line. The lead in it is the input tick less the
// acknowledged one, here 102 - 0.
TEST(Bot, StatusTextOfASingleBot)
{
    BotLaunch single = launch("solo");
    single.single = true;
    BotState bot = flying_bot(single, 12.5);
    bot.predictor->last_correction = 0.0125;
    // Positions round halves away from zero, so 12.5 becomes 13, where printf would round to the
    // even 12.
    EXPECT_EQ(bot_status_text(bot, 104ms), "name=solo pos=(13, 0) visible=1 err=0.013 lead=102 rtt_ms=104");
    EXPECT_FALSE(bot_status_text(flying_bot(), 104ms));
    bot.predictor->pose.position = { -0.4, -7.5 };
    // -7.5 rounds away from zero to -8, and -0.4 becomes a plain 0 without a minus sign.
    EXPECT_EQ(bot_status_text(bot, 0ms), "name=solo pos=(0, -8) visible=1 err=0.013 lead=102 rtt_ms=0");
    // A name from the command line cannot forge a log line.
    bot.name = "solo\nINFO forged";
    EXPECT_EQ(bot_status_text(bot, 0ms), "name=solo\\nINFO forged pos=(0, -8) visible=1 err=0.013 lead=102 rtt_ms=0");
}

// The collision circles are a cached selection of the scenery near the ship. They are refreshed by
// a tick, and only the nearby asteroid at 100 gets in at first, not the one at 5000.
TEST(Bot, ThePredictionMeetsTheSceneryAroundTheShip)
{
    BotState bot = flying_bot();
    receive(bot, spawn(7, asteroid(100, 0, 30)));
    receive(bot, spawn(8, asteroid(5000, 0, 30)));
    auto const centres = [&] {
        std::vector<double> xs;
        for (auto const& circle : bot.predictor->collision_circles)
            xs.push_back(circle.center.x);
        return xs;
    };
    BotOutbox out;
    bot_on_tick(bot, 100ms, t0, out);
    EXPECT_EQ(centres(), std::vector<double> { 100 });

    // A despawn is a reliable message: the circles are gathered anew.
    receive(bot, sr::Despawn { net::NetId { 7 } });
    bot_on_tick(bot, 100ms, t0, out);
    EXPECT_TRUE(centres().empty());

    // So they are once the ship is far from where they were gathered.
    bot.predictor->pose.position = { 4700, 0 };
    // No message has arrived since the last gathering, so the distance moved is the only thing
    // that can bring in the asteroid at 5000, now 300 away.
    bot_on_tick(bot, 100ms, t0, out);
    EXPECT_EQ(centres(), std::vector<double> { 5000 });
}

// The second welcome replaces the predictor. Were the old sync kept, the next snapshot would be
// compared with a predictor that was never placed, and a jump to x = 500 would show up as a
// prediction error.
TEST(Bot, ASecondWelcomeInSpaceStartsUnsynced)
{
    BotState bot = flying_bot(launch(), 500);
    ASSERT_TRUE(bot.synced);
    receive(bot, welcome_in_space());
    EXPECT_FALSE(bot.synced);
    // The first snapshot seeds the new predictor; nothing is counted as an error.
    bot_on_snapshot(bot, snapshot(101, { entity_at(1, 500, 0) }));
    EXPECT_TRUE(bot.synced);
    EXPECT_EQ(bot.predictor->reconciles, 0u);
    EXPECT_EQ(bot.report.max_error, 0);
}

} // namespace
} // namespace tervanix::client
