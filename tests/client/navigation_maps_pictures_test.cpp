// The navigation window against the test universe over QUIC on loopback: a
// pilot signs in through the shell, the play session takes the welcome, the
// zone and the universe catalogue, and the window is drawn with the
// project's fonts: the universe map with a route to a system four jumps away,
// then the system map of the start zone, whose texts must not cover each
// other at the fitted view. Both pictures are saved under
// build/artifacts/maps/ for a person to look at.

#include "assetfmt/asset_root.h"
#include "client/hud/maps/navigation_window.h"
#include "client/play/play_events.h"
#include "client/shell/shell.h"
#include "tests/client/account_ui_harness.h"
#include "tests/client/play_fixture.h"
#include "tests/support/universe/universe_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace tervanix::client::hud {
namespace {

namespace se = shell_event;
using namespace std::chrono_literals;

net::UniverseSystemInfo charted(uint32_t id, const char* name, const char* region, double x, double y,
    net::SecurityLevel security)
{
    return { net::ZoneId { id }, name, region, { x, y }, security };
}

// The two zones of the test universe placed on the map, and a handful of
// charted systems around them.
tervanix::test::UniverseSettings charted_universe()
{
    using S = net::SecurityLevel;
    tervanix::test::UniverseSettings settings;
    settings.data_dir = tervanix::test::source_data_dir();
    settings.charted_systems = {
        charted(1, "Vesta Reach", "Core Worlds", 0, 0, S::High),
        charted(2, "Kharon Drift", "Outer Rim", 14, 6, S::Low),
        charted(3, "Ceres Gate", "Core Worlds", -10, 9, S::High),
        charted(4, "Halcyon", "Core Worlds", -5, -10, S::High),
        charted(5, "Morrow's Verge", "Outer Rim", 25, 15, S::Low),
        charted(6, "Sable Expanse", "Outer Rim", 24, -5, S::Lawless),
        charted(7, "Ashfall", "Frontier March", 36, 3, S::Lawless),
        charted(8, "Tessellate", "Frontier March", 38, 19, S::Low),
        charted(9, "Hollow Crown", "Frontier March", 50, 11, S::Lawless),
        charted(10, "Lumen Deep", "Core Worlds", -19, -1, S::High),
        charted(11, "Pallas Rise", "Frontier March", 49, -7, S::Low),
    };
    uint64_t gate = 9001;
    auto link = [&](uint32_t a, uint32_t b) {
        uint64_t const there = gate++, back = gate++;
        settings.charted_gates.push_back({ net::ZoneId { a }, net::GateId { there }, net::ZoneId { b }, net::GateId { back } });
        settings.charted_gates.push_back({ net::ZoneId { b }, net::GateId { back }, net::ZoneId { a }, net::GateId { there } });
    };
    std::initializer_list<std::pair<int, int>> const links { { 1, 3 }, { 1, 4 }, { 3, 10 }, { 4, 10 }, { 2, 5 }, { 2, 6 },
        { 2, 6 }, { 5, 8 }, { 6, 7 }, { 7, 9 }, { 8, 9 }, { 7, 11 }, { 9, 11 } };
    for (auto [a, b] : links)
        link(uint32_t(a), uint32_t(b));
    return settings;
}

class NavigationMapsPictures : public testing::Test {
protected:
    void SetUp() override
    {
        tervanix::test::UniverseServerOptions options;
        options.universe = charted_universe();
        auto started = tervanix::test::UniverseServer::start(std::move(options));
        ASSERT_TRUE(started) << started.error().one_line();
        server = std::move(*started);
    }

    bool reach(AccountScreen screen)
    {
        auto const until = ShellClock::now() + 15s;
        bool exit = false;
        while (ShellClock::now() < until) {
            shell_frame(*shell, { ShellClock::now(), exit });
            if (shell->flow.screen == screen && !shell->flow.busy)
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Through the account gateway to the chosen pilot; the play session takes over.
    void sign_in()
    {
        LaunchOptions launch;
        launch.tls_server_name = "localhost";
        launch.server_addr = server->address();
        launch.insecure = true; // the test certificate is not in the system's trust
        ShellServices services;
        services.login_store = std::make_unique<MemoryLoginStore>(std::make_shared<MemoryCredentials>(), "localhost:1");
        services.spawn_net = [](ConnectTarget target, std::optional<SecretString> token) {
            return spawn_net_thread(std::move(target), std::move(token));
        };
        services.show_account_screens = [this](ShellState&) {
            std::vector<ShellEvent> events(std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
            pending.clear();
            return events;
        };
        shell.emplace(new_shell_state(launch, nullptr, std::move(services), ShellClock::now()));
        ASSERT_TRUE(reach(AccountScreen::SignIn));
        pending.push_back(se::OpenCreateAccount {});
        pending.push_back(se::SubmitCreateAccount { "Map_Test", SecretString("correct horse"), true });
        ASSERT_TRUE(reach(AccountScreen::SaveRecoveryKey));
        pending.push_back(se::RecoveryKeySaved {});
        ASSERT_TRUE(reach(AccountScreen::SelectPilot));
        pending.push_back(se::OpenCreatePilot {});
        pending.push_back(se::SubmitCreatePilot { "Navigator" });
        auto const until = ShellClock::now() + 15s;
        bool exit = false;
        while (!(shell->flow.screen == AccountScreen::SelectPilot && !shell->flow.busy && shell->flow.roster.size() == 1)) {
            ASSERT_LT(ShellClock::now(), until);
            shell_frame(*shell, { ShellClock::now(), exit });
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(shell->flow.selected_pilot);
        pending.push_back(se::PlayPilot { *shell->flow.selected_pilot });
        shell_frame(*shell, { ShellClock::now(), exit });
        ASSERT_TRUE(shell->net);
        play.emplace(play::enter_play_session(shell->net->commands, shell->net->chat_requests, shell->net->voice_out,
            play::fixture::shipped_game_data(), assetfmt::default_asset_root()));
    }

    // Takes the network's events until `done` or 15 s.
    bool receive_until(const std::function<bool()>& done)
    {
        auto const until = play::PlayClock::now() + 15s;
        while (play::PlayClock::now() < until) {
            while (auto event = try_recv_net_event(*shell->net))
                if (!std::holds_alternative<net_event::Reliable>(*event)
                    || !std::holds_alternative<net::server_reliable::Auth>(std::get<net_event::Reliable>(*event).message))
                    play::handle_play_event(*play, assets, play::PlayClock::now(), std::move(*event));
            if (done())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    NavigationAction frame(NavigationDrawn* drawn = nullptr)
    {
        NavigationAction action;
        NavigationInputs const inputs = navigation_inputs_of(*play);
        harness.frame([&] {
            action = show_navigation_map(inputs, navigation, drawn);
            return std::vector<ShellEvent> {};
        });
        return action;
    }

    void save(const std::string& name)
    {
        auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "maps" / (name + ".png");
        std::filesystem::create_directories(path.parent_path());
        EXPECT_TRUE(test::write_png(path, harness.paint())) << path;
    }

    std::unique_ptr<tervanix::test::UniverseServer> server;
    std::deque<ShellEvent> pending;
    std::optional<ShellState> shell;
    std::optional<play::PlayState> play;
    play::fixture::RecordingAssets recording;
    play::PlayAssets assets = recording.bind();
    test::AccountUiHarness harness { 1600, 900 };
    NavigationMapState navigation;
};

TEST_F(NavigationMapsPictures, UniverseMapWithARouteAndTheSystemMap)
{
    sign_in();
    ASSERT_TRUE(play);
    ASSERT_TRUE(receive_until([&] { return play->game.zone && !play->game.universe_catalog.systems.empty(); }))
        << "no welcome or catalogue";
    EXPECT_EQ(play->game.universe_catalog.systems.size(), 11u);
    EXPECT_EQ(play->game.zone->name, "Vesta Reach");

    // The universe map with a route to Hollow Crown, which the pilot also inspects.
    navigation.open = true;
    navigation.scope = MapScope::Universe;
    navigation.universe.destination = net::ZoneId { 9 };
    NavigationDrawn drawn;
    for (int i = 0; i < 4; ++i)
        frame(&drawn);
    navigation.universe.inspected_system = net::ZoneId { 9 };
    frame(&drawn);
    ASSERT_TRUE(navigation.universe.route);
    EXPECT_EQ(navigation.universe.route->size(), 4u) << "Vesta, Kharon, Morrow's Verge, Tessellate, Hollow Crown";
    EXPECT_TRUE(drawn.has_text("04 JUMPS"));
    EXPECT_TRUE(drawn.has_text("Hollow Crown  /  DESTINATION"));
    EXPECT_TRUE(drawn.has_text("Vesta Reach  /  CURRENT"));
    EXPECT_TRUE(drawn.has_text("Kharon Drift")) << "the neighbour is named without being selected";
    long route_links = std::ranges::count(drawn.universe.links, LinkLook::Route, &CanvasLink::look);
    EXPECT_EQ(route_links, 4);
    save("universe_map");

    // The system map of the start zone.
    navigation.scope = MapScope::System;
    frame(&drawn);
    frame(&drawn);
    EXPECT_TRUE(drawn.has_text("LOCAL SPACE // VESTA REACH"));
    EXPECT_TRUE(drawn.has_text("> KHARON DRIFT"));
    // Every name sits beside its own marker, the exchange's too, where the
    // pilot starts; the crowd round the Inner Belt moves none of them.
    ASSERT_TRUE(drawn.system.view);
    EXPECT_TRUE(drawn.has_text("VESTA EXCHANGE"));
    ASSERT_FALSE(drawn.system.marker_labels.empty());
    for (const DrawnMarkerLabel& label : drawn.system.marker_labels) {
        glm::vec2 const size { label.box.max_x - label.box.min_x, label.box.max_y - label.box.min_y };
        EXPECT_FLOAT_EQ(label.box.min_y, label.marker.y - size.y / 2) << label.text << " is off its marker's row";
        EXPECT_GT(label.box.min_x, label.marker.x) << label.text;
        EXPECT_LE(label.box.min_x, label.marker.x + 19) << label.text << " has drifted from its marker";
    }
    // At the opening view, which is the fitted one, every text on the chart
    // can be read: no name, landing site, gate destination or the pilot's tag
    // covers another. The names stay beside their markers, so it is the
    // zone's layout that keeps them apart.
    EXPECT_EQ(navigation.system_zoom, 1.0);
    auto const overlap = [](const MapLabelBox& a, const MapLabelBox& b) {
        return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y;
    };
    auto const where = [](const DrawnMapText& t) {
        return fmt::format("{} ({:.1f}, {:.1f})-({:.1f}, {:.1f})", t.text, t.box.min_x, t.box.min_y, t.box.max_x,
            t.box.max_y);
    };
    const std::vector<DrawnMapText>& texts = drawn.system.text_boxes;
    EXPECT_GE(texts.size(), 15u) << "the zone's names, its landing sites, the gate's destination and the pilot";
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_FALSE(overlap(texts[i].box, texts[j].box)) << where(texts[i]) << " overlaps " << where(texts[j]);
    save("system_map");
}

// The survey the pilot tracks is charted on the system map: its area lies
// outside the system's bound, so the opening view widens to take it in; it
// is named by its contract, and its tooltip tells the scan done so far.
TEST_F(NavigationMapsPictures, TheTrackedSurveyIsChartedOnTheSystemMap)
{
    sign_in();
    ASSERT_TRUE(play);
    ASSERT_TRUE(receive_until([&] { return play->game.zone.has_value(); })) << "no welcome";
    glm::dvec2 const area { 52000, -21000 };
    double const radius = 4000;
    net::ActiveQuestView quest;
    quest.id = net::QuestInstanceId { 1 };
    quest.details.title = *net::QuestNameText::from("Quiet Drift Survey");
    quest.details.objective = net::quest_objective::Survey {
        net::QuestZoneView { play->game.zone->id, *net::QuestNameText::from(play->game.zone->name) }, { area.x, area.y },
        radius, 30000 };
    quest.progress = net::quest_progress::Survey { 12000 };
    net::QuestLogView log;
    log.tracked = quest.id;
    log.active.push_back(quest);
    play->play_ui.contracts.log = log;

    navigation.open = true;
    navigation.scope = MapScope::System;
    NavigationDrawn drawn;
    // The fonts install first, then the window settles on its size.
    for (int i = 0; i < 4; ++i)
        frame(&drawn);
    EXPECT_TRUE(drawn.has_text("QUIET DRIFT SURVEY")) << "the survey's area is named by its contract";
    ASSERT_TRUE(drawn.system.view);
    MapView const view = *drawn.system.view;
    for (glm::dvec2 const edge : { area + glm::dvec2(radius, 0), area - glm::dvec2(radius, 0), area + glm::dvec2(0, radius),
             area - glm::dvec2(0, radius) }) {
        glm::vec2 const at = view.project(edge);
        EXPECT_TRUE(at.x >= view.square.min_x && at.x <= view.square.max_x && at.y >= view.square.min_y
            && at.y <= view.square.max_y)
            << "the survey's circle lies inside the opening view, at (" << at.x << ", " << at.y << ")";
    }

    glm::vec2 const centre = view.project(area);
    harness.move_pointer(centre.x, centre.y);
    for (int i = 0; i < 3; ++i)
        frame(&drawn);
    ASSERT_TRUE(drawn.system.tooltip) << "hovering the survey's area";
    EXPECT_TRUE(drawn.system.tooltip->starts_with("Mission anomaly  ")) << *drawn.system.tooltip;
    EXPECT_TRUE(drawn.system.tooltip->ends_with(" km\nScan 40%")) << *drawn.system.tooltip;
    save("system_map_survey");

    play->play_ui.contracts.log->active[0].status = net::QuestStatus::ReadyToTurnIn;
    frame(&drawn);
    EXPECT_FALSE(drawn.has_text("QUIET DRIFT SURVEY")) << "a finished survey leaves the map";
}

} // namespace
} // namespace tervanix::client::hud
