// Docking and jumping end the flight view: the docking burst, the kept
// docked-since instant, the credit-gain notice, the previous zone name and
// the jump flash.

#include "client/play/transitions.h"
#include "tests/client/game_fixture.h"
#include "tests/client/play_fixture.h"

#include <gtest/gtest.h>

namespace tervanix::client::play {
namespace {

namespace cf = client::fixture;

// The tests call the two transition functions directly on a PlayState whose game is already
// flying. m_t0 is taken once per test, so the instants a transition stores can be compared exactly
// with the one passed in.
class TransitionsTest : public ::testing::Test {
protected:
    TransitionsTest()
        : m_play(fixture::play_state(m_commands))
        , m_bound(m_assets.bind())
    {
        m_play.game = cf::flying_game();
    }

    Receiver<NetCommand> m_commands;
    PlayState m_play;
    fixture::RecordingAssets m_assets;
    PlayAssets m_bound;
    PlayInstant const m_t0 = PlayClock::now();
};

TEST_F(TransitionsTest, DockingTwiceKeepsTheFirstStayAndItsCaches)
{
    m_play.predictor = init_own_ship_predictor({ 0, 0 }, 0, cf::hull_stats());
    m_play.flight_control_active = true;
    m_play.visuals.ships[net::NetId { 3 }] = ShipVisual {};
    m_play.target_lock = net::NetId { 3 };
    m_play.station_window.ship_names["a"] = "b";

    enter_docked_view(m_play, m_t0, glm::dvec2(10, 20));
    EXPECT_EQ(m_play.particles.particles.size(), docking_burst_particles);
    EXPECT_FALSE(m_play.predictor);
    EXPECT_FALSE(m_play.flight_control_active);
    EXPECT_TRUE(m_play.visuals.ships.empty());
    EXPECT_FALSE(m_play.target_lock);
    EXPECT_TRUE(m_play.station_window.ship_names.empty()) << "a fresh stay starts with empty caches";
    EXPECT_EQ(m_play.docked_since, m_t0);

    m_play.station_window.ship_names["c"] = "d";
    // This second entry happens while already docked: it must keep the instant and the entry "c"
    // written during the stay, where the first entry had cleared "a".
    enter_docked_view(m_play, m_t0 + std::chrono::seconds(5), std::nullopt);
    EXPECT_EQ(m_play.docked_since, m_t0) << "the first docked-since instant stays";
    EXPECT_EQ(m_play.station_window.ship_names.size(), 1u);
    EXPECT_EQ(m_play.particles.particles.size(), docking_burst_particles) << "no pose, no second burst";
}

TEST_F(TransitionsTest, DestroyedShipDocksWithoutBurst)
{
    // A pose is passed here as well, so the missing burst can only come from destroyed_at.
    m_play.destroyed_at = m_t0;
    enter_docked_view(m_play, m_t0, glm::dvec2(0, 0));
    EXPECT_TRUE(m_play.particles.particles.empty());
}

TEST_F(TransitionsTest, SaleThatRaisedCreditsLeavesACreditGainNotice)
{
    struct Case {
        int64_t before, after;
        bool sale;
        std::optional<int64_t> gain;
    };
    // A notice needs both a pending sale and a rise: 1250 - 1000 gives 250, while an unchanged
    // balance or a rise without a sale gives none.
    Case const cases[] = {
        { 1000, 1250, true, 250 },
        { 1000, 1000, true, std::nullopt },
        { 1000, 1250, false, std::nullopt },
    };
    for (auto const& c : cases) {
        m_play.station_window.credits_notice = {};
        m_play.remembered_credits = c.before;
        m_play.station_window.pending_sale = c.sale;
        m_play.game.docked = net::StationView {};
        m_play.game.docked->credits = c.after;
        enter_docked_view(m_play, m_t0, std::nullopt);
        if (c.gain) {
            ASSERT_TRUE(m_play.station_window.credits_notice.shown_at);
            EXPECT_EQ(m_play.station_window.credits_notice.amount, *c.gain);
        } else {
            EXPECT_FALSE(m_play.station_window.credits_notice.shown_at) << c.before << " -> " << c.after;
        }
        // The new balance is remembered and the sale flag used up in each row, notice or not;
        // otherwise the same gain could be announced again at the next docking.
        EXPECT_EQ(m_play.remembered_credits, c.after);
        EXPECT_FALSE(m_play.station_window.pending_sale);
    }
}

TEST_F(TransitionsTest, JumpKeepsThePreviousZoneNameAndFlashes)
{
    struct Case {
        std::string status;
        std::optional<std::string> previous;
    };
    // The old name is what follows "in " in the status text. With nothing after it the name is an
    // empty string, which still counts as present; a status without that prefix gives no name.
    Case const cases[] = {
        { "in Kestrel Reach", "Kestrel Reach" },
        { "in ", "" },
        { "connecting\u2026", std::nullopt },
    };
    for (auto const& c : cases) {
        m_play.status_text = c.status;
        m_play.game.zone = cf::zone(net::ZoneId { 501 }, "Vesk");
        enter_jumped_zone(m_play, m_bound, m_t0);
        // The last row follows one that left an empty name, so it also shows that an older name is
        // removed.
        EXPECT_EQ(m_play.previous_zone_name, c.previous) << c.status;
        EXPECT_EQ(m_play.status_text, "in Vesk");
        EXPECT_EQ(m_play.jump_flash_start, m_t0);
        EXPECT_TRUE(m_play.predictor) << "the respawn reset made a new predictor";
        EXPECT_EQ(m_play.input_tick, m_play.game.server_tick + 2);
    }
}

TEST_F(TransitionsTest, JumpIntoAnUnknownZoneKeepsStatusAndEnvironment)
{
    m_play.status_text = "in Kestrel Reach";
    // An arbitrary mark: it is still 77 afterwards just if the jump left the environment alone.
    m_play.zone_environment = 77;
    m_play.game.zone.reset();
    // The flash starts even without a zone; the status text and the environment, which need one,
    // are left as they were.
    enter_jumped_zone(m_play, m_bound, m_t0);
    EXPECT_EQ(m_play.status_text, "in Kestrel Reach");
    EXPECT_EQ(m_play.zone_environment, 77u);
    EXPECT_EQ(m_play.jump_flash_start, m_t0);
    EXPECT_TRUE(m_assets.environment_requests.empty());
}

} // namespace
} // namespace tervanix::client::play
