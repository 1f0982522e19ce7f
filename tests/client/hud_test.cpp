// The flight HUD's views and drawings with a recording painter: the layout
// and card edges, markers by faction and role, the waypoint box, the nearest
// gate, the notices' lifetimes, the hold-full edge, the jump flash and the
// recovery countdown, the credit balance, and the portrait cache.
#include "client/hud/flight_hud_layer.h"
#include "client/hud/flight_moments.h"
#include "client/hud/hud_text.h"
#include "client/hud/party_portraits.h"
#include "client/hud/utility_hud.h"
#include "client/play/stations_shortcut.h"
#include "client/ui/panel_widgets.h"
#include "tests/client/account_ui_harness.h"
#include "tests/client/play_fixture.h"
#include "tests/client/ui_harness.h"
#include "tests/support/station_samples.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tervanix::client::hud {
namespace {

using namespace std::chrono_literals;

// Stands for fonts that are already in place: the first callable answers whether they are there,
// the second would install them and does nothing here. Tests that aren't about installation pass
// it with a ready flag of true, so their first frame already draws.
HudFontAccess installed_fonts()
{
    return { [] { return true; }, [] {} };
}

// Each NPC made here carries the same NpcId 1, so tests with several of them tell them apart by
// the net id given to ship(). The default callsign is what the marker and card tests later expect,
// as in "Kestrel Nine's drone".
net::ActorIdentity npc(net::NpcFaction faction, net::NpcRole role, std::string callsign = "Kestrel Nine")
{
    return net::actor_identity::Npc { net::NpcIdentity { net::NpcId { 1 }, std::move(callsign), faction, role } };
}

// The pilot id is the same for each player, so only the name and the ship's net id differ. Being
// the own ship is a matter of own_net_id, not of this identity.
net::ActorIdentity player(std::string name)
{
    return net::actor_identity::Player { net::PilotId { 5 }, std::move(name) };
}

// A play state that tests fill by hand. The receiver is declared before the play state because
// members are initialised in declaration order and play_state() takes the receiver; swapping the
// two would pass an unconstructed object.
struct HudPlay {
    Receiver<NetCommand> commands;
    play::PlayState play = play::fixture::play_state(commands);

    // Enters a ship in both places the HUD code reads: the entity record, with identity, shield
    // and hull, and drawn_ships, with the position on screen. Both use the same net id, and a
    // second call with that id replaces the first ship. The fractions default to 1, an undamaged
    // ship.
    void ship(uint32_t id, net::ActorIdentity actor, glm::dvec2 at, float shield = 1, float hull = 1)
    {
        EntityRecord record;
        record.net_id = net::NetId { id };
        record.static_data = net::entity_static::Ship { "skiff", "", std::move(actor), {} };
        net::EntityState state;
        state.shield = shield;
        state.hp = hull;
        record.latest = state;
        // The record is moved from here, so anything a test still wants to change must be changed
        // through play.game.entities, as the jump and warp tests do with latest.
        play.game.entities[net::NetId { id }] = std::move(record);
        play.drawn_ships[net::NetId { id }] = at;
    }
    // Unlike a ship, a drone's shield and hull go into its DrawnDrone and the record's latest
    // state stays at its defaults. The owner is stored in both, as a net id that needn't belong to
    // any ship entered. Slots count from 0 while the texts count bays from 1, so slot 2 reads "BAY
    // 3".
    void drone(uint32_t id, uint32_t owner, glm::dvec2 at, float shield, float hull, uint8_t slot = 0)
    {
        EntityRecord record;
        record.net_id = net::NetId { id };
        record.static_data = net::entity_static::Drone { "guard_drone", net::NetId { owner }, slot };
        record.latest = net::EntityState {};
        play.game.entities[net::NetId { id }] = std::move(record);
        // The aggregate takes hull before shield, the reverse of this function's parameters. Both
        // are floats, so a swap would compile and only show up as wrong bars.
        play.drawn_drones[net::NetId { id }] = play::DrawnDrone { at, hull, shield, net::NetId { owner }, slot };
    }
    // Scenery gets no drawn position: its place is the transform inside the static data, which the
    // caller sets beforehand.
    void scenery(uint32_t id, net::entity_static::Scenery scenery)
    {
        EntityRecord record;
        record.net_id = net::NetId { id };
        record.static_data = std::move(scenery);
        play.game.entities[net::NetId { id }] = std::move(record);
    }
};

// Makes world coordinates and screen coordinates the same numbers, so expected boxes can be read
// straight off a ship's position. It returns a point for any input, NaN included, which means a
// marker left out for a NaN position was left out by build_world_markers and not by the
// projection.
MarkerProjection identity_projection()
{
    return [](double x, double y) { return std::optional<HudPoint>(HudPoint { float(x), float(y) }); };
}

// Pins the layout in pixels, then the widths and heights at which parts of it switch.
TEST(FlightHudLayout, EdgesOfTheScreenSizes)
{
    FlightHudLayout const wide = compute_flight_hud_layout({ 0, 0, 1600, 900 });
    // The core is 236 wide about the middle of the screen, 800 - 118 = 682 to 918, and ends 16
    // above the bottom edge. The cargo and systems cards are 224 wide and stand 12 clear of it on
    // either side: 682 - 12 = 670 and 918 + 12 = 930. The notices end 12 above the core's top, 668
    // - 12 = 656.
    EXPECT_EQ(wide.core, (HudRect { 682, 668, 918, 884 }));
    EXPECT_EQ(wide.cargo, (HudRect { 446, 728, 670, 872 }));
    EXPECT_EQ(wide.systems, (HudRect { 930, 728, 1154, 872 }));
    EXPECT_EQ(wide.notices, (HudRect { 540, 576, 1060, 656 }));
    EXPECT_EQ(wide.diagnostics, (HudRect { 1316, 780, 1584, 826 }));
    EXPECT_TRUE(wide.side_panels && wide.diagnostics_shown && !wide.narrow);

    struct Case {
        float width, height;
        bool narrow, side_panels, diagnostics;
        float notices_width;
    };
    // The rows sit on both sides of each limit. Narrow ends at a width of 1180, side panels begin
    // at 760, and diagnostics need a layout that isn't narrow and a height of at least 640, so
    // 1179.5 x 2000 has none. The notices are 520 wide or the screen less 32, whichever is
    // smaller, and not below zero: 300 gives 268, and 20 gives 0 rather than -12.
    const Case cases[] = {
        { 1179.5f, 2000, true, true, false, 520 },
        { 1180, 639, false, true, false, 520 },
        { 1180, 640, false, true, true, 520 },
        { 759, 900, true, false, false, 520 },
        { 760, 900, true, true, false, 520 },
        { 20, 900, true, false, false, 0 },
        { 300, 900, true, false, false, 268 },
    };
    for (const Case& c : cases) {
        FlightHudLayout const layout = compute_flight_hud_layout({ 0, 0, c.width, c.height });
        EXPECT_EQ(layout.narrow, c.narrow) << c.width << "x" << c.height;
        EXPECT_EQ(layout.side_panels, c.side_panels) << c.width << "x" << c.height;
        EXPECT_EQ(layout.diagnostics_shown, c.diagnostics) << c.width << "x" << c.height;
        EXPECT_EQ(layout.notices.width(), c.notices_width) << c.width << "x" << c.height;
        // The core's width follows the narrow flag alone; it doesn't shrink step by step with the
        // screen.
        EXPECT_EQ(layout.core.width(), c.narrow ? 212 : 236) << c.width;
    }
}

// The button's place and the HUD layout are computed by separate functions, so a change to either
// can make them collide. The widths include both sides of the 1180 limit and the smallest one with
// side panels, 760.
TEST(FlightHudLayout, TheStationsShortcutKeepsClearOfTheShipSystemsCard)
{
    for (float width : { 760.0f, 800.0f, 891.0f, 892.0f, 1024.0f, 1179.0f, 1180.0f, 1600.0f })
        for (float height : { 500.0f, 640.0f, 900.0f }) {
            FlightHudLayout const layout = compute_flight_hud_layout({ 0, 0, width, height });
            float const bottom = play::stations_button_bottom(width, height);
            // Rebuilds the button from its bottom edge: 124 wide, 36 high and 12 from the right
            // edge of the screen. These numbers are repeated here by hand and must follow the
            // button if its size changes.
            HudRect const button { width - 12 - 124, bottom - 36, width - 12, bottom };
            // The comparisons are strict, so rectangles that only share an edge don't count as
            // overlapping.
            bool const overlaps = button.x0 < layout.systems.x1 && layout.systems.x0 < button.x1
                && button.y0 < layout.systems.y1 && layout.systems.y0 < button.y1;
            // An overlap matters only when the side panels are shown, since otherwise the systems
            // card isn't on the screen.
            EXPECT_FALSE(layout.side_panels && overlaps) << width << " x " << height;
            // Moving the button up to avoid a card must not push it past the top, which the 500
            // high screens would show first.
            EXPECT_GE(button.y0, 0) << width << " x " << height;
        }
    // 888 is the screen height less the same margin of 12 that the button keeps on the right.
    EXPECT_EQ(play::stations_button_bottom(1600, 900), 888) << "the corner where there is room";
}

TEST(FlightHudLayout, TheStationsShortcutKeepsClearOfTheSelectedTargetsCard)
{
    // The two views give cards of different heights: a ship with both bars and a status line has
    // the tall one, a deposit with only a detail line the short one.
    TargetPanelView ship;
    ship.has_shield = ship.has_hull = true;
    ship.status = "OUTLAW";
    TargetPanelView deposit;
    deposit.detail = "40% REMAINING";
    for (float width : { 760.0f, 1024.0f, 1180.0f, 1600.0f, 1920.0f })
        for (const TargetPanelView& view : { ship, deposit }) {
            float const height = 900;
            FlightHudLayout const layout = compute_flight_hud_layout({ 0, 0, width, height });
            HudRect const card = target_card_rect(layout, view);
            // With the card as third argument the button avoids both the selected target's card
            // and the systems card, so the loop below tests it against each.
            float const bottom = play::stations_button_bottom(width, height, card);
            HudRect const button { width - 12 - 124, bottom - 36, width - 12, bottom };
            for (const HudRect& other : { card, layout.systems }) {
                bool const overlaps = button.x0 < other.x1 && other.x0 < button.x1 && button.y0 < other.y1
                    && other.y0 < button.y1;
                EXPECT_FALSE(overlaps) << width << " wide";
            }
        }
    FlightHudLayout const wide = compute_flight_hud_layout({ 0, 0, 1600, 900 });
    // At 1600 wide the button spans 1464 to 1588 and the card 1166 to 1486, so they share columns
    // and the button has to rise. The card's top is 708, which puts the button's bottom at 700.
    HudRect const card = target_card_rect(wide, ship);
    EXPECT_EQ(play::stations_button_bottom(1600, 900, card), card.y0 - 8) << "just above the card";
    // At 1920 wide the button starts at 1784, well right of the card's end, so it stays in the
    // corner: 1080 - 12 = 1068.
    EXPECT_EQ(play::stations_button_bottom(1920, 1080, target_card_rect(compute_flight_hud_layout({ 0, 0, 1920, 1080 }),
                  ship)),
        1068)
        << "the corner where the card leaves room";
}

// Fixes the card's rectangle for each kind of content, then where the bars lie within it.
TEST(TargetCard, RectanglesBesideTheHud)
{
    FlightHudLayout const wide = compute_flight_hud_layout({ 0, 0, 1600, 900 });
    TargetPanelView ship;
    ship.has_shield = ship.has_hull = true;
    TargetPanelView with_status = ship;
    with_status.status = "OUTLAW";
    TargetPanelView deposit;
    deposit.detail = "40% REMAINING";
    struct Case {
        const char* name;
        FlightHudLayout layout;
        TargetPanelView view;
        HudRect card;
    };
    // On the wide screen the card starts 12 right of the systems card, 1154 + 12 = 1166, is 320
    // wide and shares its bottom edge, 872. Content changes only the top: 148 high with two bars,
    // 16 more with a status line, 112 for a deposit without bars.
    const Case cases[] = {
        { "ship", wide, ship, { 1166, 724, 1486, 872 } },
        { "ship with a status", wide, with_status, { 1166, 708, 1486, 872 } },
        { "deposit", wide, deposit, { 1166, 760, 1486, 872 } },
        { "narrow screen", compute_flight_hud_layout({ 0, 0, 700, 600 }), ship, { 468, 436, 788, 584 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(target_card_rect(c.layout, c.view), c.card) << c.name;

    // The bars are inset by 14 on both sides, 1166 + 14 = 1180 and 1486 - 14 = 1472, and are 5
    // high. The hull bar starts 26 below the shield bar.
    TargetPanelLayout const bars = compute_target_panel_layout(target_card_rect(wide, ship), ship);
    EXPECT_EQ(bars.shield_bar, (HudRect { 1180, 821, 1472, 826 }));
    EXPECT_EQ(bars.hull_bar, (HudRect { 1180, 847, 1472, 852 }));
    TargetPanelLayout const lower = compute_target_panel_layout(target_card_rect(wide, with_status), with_status);
    // A status line pushes the bars 16 further from the card's top, and the card's top is itself
    // 16 higher, 708 against 724. The bars therefore stay at the same height on the screen when a
    // status appears.
    EXPECT_EQ(lower.shield_bar.y0 - lower.panel.y0, 16 + bars.shield_bar.y0 - bars.panel.y0);
}

// Covers the text helpers at their limits, where an off-by-one or a byte count would show.
TEST(HudText, CreditsAndShortening)
{
    struct Case {
        int64_t credits;
        const char* text;
    };
    // The groups of three are counted from the right and the sign stays outside them. The last row
    // matters because the smallest int64_t has no positive counterpart in that type, so text made
    // by plain negation would overflow there.
    const Case cases[] = {
        { 0, "0" },
        { 999, "999" },
        { 1000, "1,000" },
        { -12345, "-12,345" },
        { -1234567, "-1,234,567" },
        { std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807" },
        { std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(credits_text(c.credits), c.text) << c.credits;

    // truncate_label shortens as soon as the text reaches the limit: 19 letters with a limit of 19
    // become 18 and the dots, while the 18 letters on the next line stay whole.
    EXPECT_EQ(truncate_label("ABCDEFGHIJKLMNOPQRS", 19), "ABCDEFGHIJKLMNOPQR...");
    EXPECT_EQ(truncate_label("ABCDEFGHIJKLMNOPQR", 19), "ABCDEFGHIJKLMNOPQR");
    // The limit counts letters, not bytes. Each of these letters takes two bytes in UTF-8, so a
    // byte count of 4 would keep far less than the three expected.
    EXPECT_EQ(truncate_label("ÄÖÜäöü", 4), "ÄÖÜ...");
    // truncate_hud_label has a different limit rule from truncate_label: a text of exactly 54 is
    // kept whole and one of 55 is cut to 54 and the dots. The two can't be exchanged without
    // shifting every cut by one.
    EXPECT_EQ(truncate_hud_label(std::string(54, 'x'), 54), std::string(54, 'x'));
    EXPECT_EQ(truncate_hud_label(std::string(55, 'x'), 54), std::string(54, 'x') + "...");
    // Letters outside ASCII are raised too, and the dot between the words passes through
    // unchanged.
    EXPECT_EQ(to_upper_text("in kharon drift · é"), "IN KHARON DRIFT · É");
    // NaN becomes zero with the requested number of decimals, so no "nan" reaches the screen.
    EXPECT_EQ(fixed_text(std::nan(""), 1), "0.0");
}

// Follows one view through the font frame and the frames after it, then through notices of
// different lengths and a small screen.
TEST(FlightHud, LayersInOrderAndTheFontFrame)
{
    FlightHudView view;
    view.pilot_name = "Vega_7";
    view.location = "in Kharon Drift";
    view.notices[0] = HudNotice { "JUMP RANGE", "J to jump → Vesper", NoticeTone::Success };
    view.credits = -1234567;

    RecordingCanvas first;
    bool fonts_ready = false;
    int installs = 0;
    // This access says on each call that the fonts aren't there and counts the installations, so
    // the count shows whether show_flight_hud asks again after the first frame.
    HudFontAccess const missing { [] { return false; }, [&] { ++installs; } };
    // The frame draws nothing but still returns its layout, so a caller can place other things by
    // it even while the fonts load.
    FlightHudLayout const layout = show_flight_hud(first, missing, fonts_ready, { 0, 0, 1600, 900 }, view);
    EXPECT_TRUE(first.entries.empty()) << "the frame that installs the fonts draws nothing";
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(fonts_ready);
    EXPECT_EQ(layout.core, (HudRect { 682, 668, 918, 884 }));

    RecordingCanvas canvas;
    // The access still answers false here, yet the frame draws and installs nothing. It is the
    // caller's fonts_ready flag, set by the first call, that decides, so the same variable has to
    // be kept from frame to frame.
    show_flight_hud(canvas, missing, fonts_ready, { 0, 0, 1600, 900 }, view);
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(canvas.layer_order(),
        (std::vector<std::string> { "tervanix_flight_hud_core", "tervanix_flight_hud_cargo",
            "tervanix_flight_hud_systems", "tervanix_flight_hud_notices", "tervanix_flight_hud_diagnostics" }));
    // All five layers share one order, so their sequence among themselves comes only from the
    // order in which they are painted.
    for (const auto& entry : canvas.entries)
        EXPECT_EQ(entry.layer.order, HudLayerOrder::Foreground);
    auto const texts = canvas.texts();
    // The location is given as "in Kharon Drift" and drawn in capitals, while the notice's detail
    // and the pilot's name keep their case. "EMPTY" is there because the view lists no cargo.
    for (const char* text : { "IN KHARON DRIFT", "-1,234,567 CR", "EMPTY", "JUMP RANGE", "J to jump → Vesper" })
        EXPECT_TRUE(canvas.find_text(text) || std::ranges::find(texts, std::string(text)) != texts.end()) << text;
    EXPECT_TRUE(canvas.find_text("Vega_7"));
    EXPECT_TRUE(canvas.find_text("IN KHARON DRIFT"));

    // A gate's name is read whole beside a short title; a detail beside the
    // longest title keeps its own limit.
    view.notices[0] = HudNotice { "JUMP RANGE", "J to jump → Gate to Kharon Drift", NoticeTone::Success };
    // Both texts are longer than their room. The detail is cut to 27 letters and the dots, while
    // the 32 letters of the gate notice above fit because its title is only ten letters long.
    view.notices[1] = HudNotice { std::string(40, 'T'), std::string(40, 'd'), NoticeTone::Info };
    RecordingCanvas gate;
    show_flight_hud(gate, missing, fonts_ready, { 0, 0, 1600, 900 }, view);
    EXPECT_TRUE(gate.find_text("J to jump → Gate to Kharon Drift"));
    EXPECT_TRUE(gate.find_text(std::string(27, 'd') + "..."));

    // A title alone in its box takes the detail's room: the landing notice
    // names the planet and the site whole.
    std::string const landing = "LANDING APPROACH — F to land · Vesta Prime / Harbour Flats";
    view.notices[0] = HudNotice { landing, std::nullopt, NoticeTone::Success };
    // A title without a detail may run to 61 letters: the landing text has 58 and stays whole,
    // these 70 are cut.
    view.notices[1] = HudNotice { std::string(70, 'T'), std::nullopt, NoticeTone::Danger };
    RecordingCanvas approach;
    show_flight_hud(approach, missing, fonts_ready, { 0, 0, 1600, 900 }, view);
    EXPECT_TRUE(approach.find_text(landing));
    EXPECT_TRUE(approach.find_text(std::string(61, 'T') + "..."));

    // A narrow, short screen: no side panels, no diagnostics.
    RecordingCanvas narrow;
    // 700 is below the 760 that side panels need, and far below the 1180 by 640 that diagnostics
    // need, so only the core and the notices remain.
    show_flight_hud(narrow, missing, fonts_ready, { 0, 0, 700, 500 }, view);
    EXPECT_EQ(narrow.layer_order(),
        (std::vector<std::string> { "tervanix_flight_hud_core", "tervanix_flight_hud_notices" }));
}

// The launcher and the hull gauges show what the server last said: the own
// ship's latest snapshot entry, else the game state's copy, else the word kept
// over a flight started afresh or a resumed session; never made-up values.
TEST(FlightHud, GaugesShowTheServersLastWord)
{
    // The four values differ from one another, so a gauge wired to the wrong field fails. The
    // fractions are exact in binary, which lets the checks below use plain equality.
    net::EntityState heard;
    heard.rounds = 3;
    heard.reload = 0.5f;
    heard.shield = 0.25f;
    heard.hp = 0.75f;
    struct Case {
        const char* name;
        bool in_snapshot;     // the own record's latest state
        bool server_copy;     // the game state's own ship copy
        bool kept;            // the play state's last word
        // No value means the server has said nothing yet, which is different from zero rounds and
        // reads "--".
        std::optional<uint32_t> rounds;
        const char* rounds_text;
        size_t reload_bars;
    };
    // Each of the first three rows switches on one source only, so every source is shown to be
    // enough by itself. The rows don't test which one wins when several are present.
    const Case cases[] = {
        { "in the latest snapshot", true, false, false, 3, "3 RD", 1 },
        { "the game state's copy", false, true, false, 3, "3 RD", 1 },
        { "kept over a resumed session", false, false, true, 3, "3 RD", 1 },
        { "nothing said yet", false, false, false, std::nullopt, "-- RD", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HudPlay h;
        h.play.game.own_net_id = net::NetId { 1 };
        EntityRecord own;
        own.net_id = net::NetId { 1 };
        if (c.in_snapshot)
            own.latest = heard;
        // The own ship has a record in all four rows, even where its latest state is empty. A
        // known ship without a state must not be taken for one with default values.
        h.play.game.entities[net::NetId { 1 }] = std::move(own);
        if (c.server_copy)
            h.play.game.own_ship_server = OwnShipServerState { 10, 10, heard };
        if (c.kept)
            h.play.own_ship_last_word = heard;
        FlightHudView const view = build_flight_hud_view(h.play, {}, false);
        EXPECT_EQ(view.missile_rounds, c.rounds);
        // In the row without any word only the rounds are checked; the view's shield and hull
        // aren't compared with anything.
        if (c.rounds) {
            EXPECT_EQ(view.missile_reload, 0.5f);
            EXPECT_EQ(view.shield, 0.25f);
            EXPECT_EQ(view.hull, 0.75f);
        }

        RecordingCanvas canvas;
        // Starting with the flag at true skips the font frame, so one call is enough to get a
        // drawing.
        bool ready = true;
        show_flight_hud(canvas, installed_fonts(), ready, { 0, 0, 1600, 900 }, view);
        EXPECT_TRUE(canvas.find_text(c.rounds_text));
        size_t reload_bars = 0;
        // The reload bar is recognised by its colour, as the one orange filled rectangle expected
        // in the systems layer. Another orange fill in that layer would break this count.
        for (const PaintOp* op : canvas.ops("tervanix_flight_hud_systems", PaintKind::FillRect))
            reload_bars += op->colour == palette::orange ? 1 : 0;
        EXPECT_EQ(reload_bars, c.reload_bars) << "the reload bar";
    }
}

// Checks that gauges turn fractions into whole marks in the same way at the ends and for bad
// input.
TEST(FlightHud, GaugeTicksArcsAndPips)
{
    struct Case {
        float throttle;
        bool boost;
        size_t lit;
        size_t boost_lit;
    };
    // The throttle has 30 ticks. Half lights 15, and 0.01 would be 0.3 of a tick but still lights
    // one, so a running engine never looks idle. NaN lights none. With boost at full throttle all
    // 30 are lit and five of them take the boost colour.
    const Case cases[] = {
        { 0.5f, false, 15, 0 }, { 0.01f, false, 1, 0 }, { std::nanf(""), false, 0, 0 }, { 1.0f, true, 30, 5 },
    };
    for (const Case& c : cases) {
        FlightHudView view;
        view.throttle = c.throttle;
        view.boost = c.boost;
        RecordingCanvas canvas;
        bool ready = true;
        show_flight_hud(canvas, installed_fonts(), ready, { 0, 0, 1600, 900 }, view);
        size_t lit = 0, boost_lit = 0;
        for (const PaintOp* op : canvas.ops("tervanix_flight_hud_core", PaintKind::Line)) {
            // Lit ticks are told from unlit lines by being wider than 2 and in one of the two
            // orange shades. The boost ticks are counted here as well, so the 30 in the last row
            // includes the five.
            lit += op->width > 2 && (op->colour == palette::orange || op->colour == palette::boost_orange) ? 1 : 0;
            boost_lit += op->colour == palette::boost_orange ? 1 : 0;
        }
        EXPECT_EQ(lit, c.lit) << c.throttle;
        EXPECT_EQ(boost_lit, c.boost_lit) << c.throttle;
    }

    struct Arc {
        float fraction;
        size_t polylines;
        size_t value_points;
    };
    // The track is drawn for any fraction. At 0 there is no value line at all, at 0.01 it has two
    // points, the fewest that make a line, and at 1 it has 56, as many as the track.
    for (const Arc& a : { Arc { 0, 1, 0 }, Arc { 0.01f, 2, 2 }, Arc { 1, 2, 56 } }) {
        RecordingCanvas canvas;
        HudPainter p(canvas, { HudLayerOrder::Foreground, "gauge" });
        draw_arc_gauge(p, { 0, 0 }, 0, 1, 10, a.fraction, 8, palette::shield_blue, palette::bar_track);
        auto const lines = canvas.ops("gauge", PaintKind::Polyline);
        // This has to stop the test on failure, because the lines are indexed right after it. The
        // track comes first and the value is painted over it.
        ASSERT_EQ(lines.size(), a.polylines) << a.fraction;
        EXPECT_EQ(lines[0]->points.size(), 56u);
        if (a.polylines == 2) {
            EXPECT_EQ(lines[1]->points.size(), a.value_points) << a.fraction;
        }
    }
}

// Checks that the two readouts stand free of the gauge's lines, by comparing positions instead of
// fixed coordinates.
TEST(FlightHud, ShieldAndHullReadoutsClearOfTheArcsAndTheLockHintWhole)
{
    FlightHudView view;
    view.target_line = HudTargetLine { "NO TARGET", "Tab: lock a ship or rock" };
    RecordingCanvas canvas;
    bool ready = true;
    show_flight_hud(canvas, installed_fonts(), ready, { 0, 0, 1600, 900 }, view);
    EXPECT_TRUE(canvas.find_text("Tab: lock a ship or rock")) << "the hint is not cut";

    // A generous box round each readout (monospaced letters are about 0.6 of
    // their size wide) meets no point of an arc and no tick.
    std::vector<HudPoint> ink;
    for (const PaintOp* op : canvas.ops("tervanix_flight_hud_core", PaintKind::Polyline))
        ink.insert(ink.end(), op->points.begin(), op->points.end());
    for (const PaintOp* op : canvas.ops("tervanix_flight_hud_core", PaintKind::Line))
        ink.insert(ink.end(), op->points.begin(), op->points.end());
    // Without this the loops below would pass on an empty list, for instance if the layer were
    // renamed.
    ASSERT_GT(ink.size(), 100u);
    for (const char* readout : { "SHD 100", "HULL 100" }) {
        const PaintOp* text = canvas.find_text(readout);
        ASSERT_TRUE(text) << readout;
        // The box below is built about the text's point, which is only right when the text is
        // centred on it in both directions.
        ASSERT_EQ(text->anchor, TextAnchor::CentreCentre);
        // Half of the estimated width and 2 to spare. For example, the seven letters of "SHD 100"
        // at a size of 10 would give 7 * 10 * 0.6 / 2 + 2 = 23. Counting bytes is right here
        // because both readouts are plain ASCII.
        float const half_width = text->text.size() * text->size * 0.6f / 2 + 2;
        float const half_height = text->size / 2 + 2;
        HudPoint const at = text->points[0];
        for (HudPoint p : ink)
            EXPECT_FALSE(std::fabs(p.x - at.x) < half_width && std::fabs(p.y - at.y) < half_height)
                << readout << " crosses the gauge at " << p.x << ", " << p.y;
    }
}

// A bar has 18 segments and its percent text is made from the same fraction, but the two round
// differently.
TEST(TargetCard, SegmentBars)
{
    struct Case {
        float fraction;
        size_t lit;
        const char* percent;
    };
    // 0.001 lights one segment although the text rounds to "0%", so a last trace of shield stays
    // visible. 1.2 is held at 18 segments and "100%", and NaN counts as zero in both.
    const Case cases[] = { { 0.5f, 9, "50%" }, { 0.001f, 1, "0%" }, { 1.2f, 18, "100%" }, { std::nanf(""), 0, "0%" } };
    for (const Case& c : cases) {
        RecordingCanvas canvas;
        HudPainter p(canvas, { HudLayerOrder::Foreground, "bar" });
        draw_segment_bar(p, { 0, 0, 214, 5 }, "SHIELD", c.fraction, palette::shield_blue);
        size_t lit = 0;
        for (const PaintOp* op : canvas.ops("bar", PaintKind::FillRect))
            lit += op->colour == palette::shield_blue ? 1 : 0;
        EXPECT_EQ(lit, c.lit) << c.fraction;
        EXPECT_TRUE(canvas.find_text(c.percent)) << c.fraction;
    }
}

// A marker's class comes from the actor: civilians and other players are neutral, the pirate is
// hostile and the police are friendly.
TEST(WorldMarkers, CategoryByFactionAndRole)
{
    struct Case {
        const char* name;
        net::ActorIdentity actor;
        TargetClass expected;
    };
    const Case cases[] = {
        { "civilian miner", npc(net::NpcFaction::Civilian, net::NpcRole::Miner), TargetClass::Neutral },
        { "civilian hauler", npc(net::NpcFaction::Civilian, net::NpcRole::Hauler), TargetClass::Neutral },
        { "crown pirate", npc(net::NpcFaction::HollowCrown, net::NpcRole::Pirate), TargetClass::Hostile },
        { "vigil police", npc(net::NpcFaction::StarwardVigil, net::NpcRole::Police), TargetClass::Friendly },
        { "player", player("Orrin"), TargetClass::Neutral },
    };
    for (const Case& c : cases) {
        // A new play state for each row keeps the ships of earlier rows out of the marker count.
        HudPlay h;
        h.ship(10, c.actor, { 100, 200 });
        auto const markers = build_world_markers(h.play, identity_projection(), glm::dvec2 { 0, 0 });
        ASSERT_EQ(markers.size(), 1u) << c.name;
        EXPECT_EQ(markers[0].target_class, c.expected) << c.name;
        // The box is 48 on a side and centred on the ship: 100 - 24 = 76 to 124 across, 200 - 24 =
        // 176 to 224 down. The bars are 44 wide, 2 narrower than the box at each end.
        EXPECT_EQ(markers[0].box, (HudRect { 76, 176, 124, 224 })) << c.name;
        EXPECT_EQ(markers[0].bar_width, 44) << c.name;
    }
}

// Takes one crowded scene through three states: nothing locked, a ship locked, then a drone
// locked.
TEST(WorldMarkers, TextsOnlyWhenSelected)
{
    HudPlay h;
    // Net id 1 is the own ship. This both hides its marker and makes drone 20, owned by 1, an own
    // drone; drone 21 belongs to the pirate, ship 10.
    h.play.game.own_net_id = net::NetId { 1 };
    h.ship(1, player("Vega_7"), { 0, 0 });
    h.ship(10, npc(net::NpcFaction::HollowCrown, net::NpcRole::Pirate), { 300, 400 });
    h.ship(11, player("Orrin"), { 50, 50 }, 0.5f, 1.0f);
    h.ship(12, player("Nan"), { 60, 60 }, std::nanf(""), 1.0f);
    h.drone(20, 1, { 10, 10 }, 1, 1);
    h.drone(21, 10, { 20, 20 }, 0, 0.4f, 2);
    h.ship(13, player("Lost"), { std::nan(""), 0 });

    auto markers = build_world_markers(h.play, identity_projection(), glm::dvec2 { 0, 0 });
    // Seven things were entered; ship 1 is the own one and ship 13 has a NaN position, which
    // leaves five. The indices below are ships 10, 11 and 12, then drones 20 and 21.
    ASSERT_EQ(markers.size(), 5u) << "no marker on the own ship or at a NaN place";
    for (const auto& m : markers)
        EXPECT_FALSE(m.title || m.line2 || m.line3 || m.brackets);
    EXPECT_FALSE(markers[0].has_hull) << "a whole ship has no bars";
    // Ship 11 has lost only shield, yet its full hull gets a bar too: damage to either one shows
    // both.
    EXPECT_TRUE(markers[1].has_shield && markers[1].has_hull) << "a damaged ship has both bars";
    EXPECT_FALSE(markers[2].has_hull) << "a NaN fraction is not damage";
    EXPECT_EQ(markers[3].target_class, TargetClass::OwnedDrone);
    EXPECT_EQ(markers[3].box.width(), 32);
    EXPECT_TRUE(markers[4].has_hull && !markers[4].has_shield) << "no shield bar without a shield";
    EXPECT_EQ(markers[4].target_class, TargetClass::Hostile) << "the owner's faction";

    h.play.target_lock = net::NetId { 10 };
    markers = build_world_markers(h.play, identity_projection(), glm::dvec2 { 0, 0 });
    // Ship 10 is undamaged and had no bars a moment ago; being locked gives it the texts, the
    // brackets and both bars. The distance is that of a 300 by 400 triangle, so 500 metres.
    EXPECT_EQ(markers[0].title, "Kestrel Nine");
    EXPECT_EQ(markers[0].line2, "Skiff");
    EXPECT_EQ(markers[0].line3, "OUTLAW · 500 M");
    EXPECT_TRUE(markers[0].brackets && markers[0].has_shield && markers[0].has_hull);

    h.play.target_lock = net::NetId { 21 };
    // Without an own position there is nothing to measure from, so the range reads "--" while the
    // rest of the text stays.
    markers = build_world_markers(h.play, identity_projection(), std::nullopt);
    EXPECT_EQ(markers[4].title, "Guard Drone");
    // The owner's name is found through the owner's net id, here ship 10. The title comes from the
    // drone's type, "guard_drone", with its words capitalised.
    EXPECT_EQ(markers[4].line2, "Kestrel Nine's drone");
    EXPECT_EQ(markers[4].line3, "BAY 3 · RANGE --");

    // Drawn: texts only once the display family is there.
    RecordingCanvas without, with;
    HudPainter a(without, { HudLayerOrder::Background, "world_overlay" });
    HudPainter b(with, { HudLayerOrder::Background, "world_overlay" });
    // The same marker is painted twice with only the last argument changed. The second line is put
    // in capitals when it is painted, not in the marker itself, which is why it differs from the
    // check above.
    show_hud_status_panel(a, markers[4], false);
    show_hud_status_panel(b, markers[4], true);
    EXPECT_TRUE(without.texts().empty());
    EXPECT_EQ(with.texts(), (std::vector<std::string> { "Guard Drone", "KESTREL NINE'S DRONE", "BAY 3 · RANGE --" }));
}

// Locks three things that aren't ships or drones in turn: a deposit, a wreck and a gas cloud.
TEST(WorldMarkers, SelectedDepositAndWreck)
{
    HudPlay h;
    net::entity_static::Scenery rock;
    rock.transform.pos = { 1500, 0 };
    rock.deposit = net::DepositInfo { "iron_ore", 0.4f };
    // rock is copied into the record, so changing it after this call would have no effect on the
    // scene.
    h.scenery(30, rock);
    h.play.target_lock = net::NetId { 30 };
    auto markers = build_world_markers(h.play, identity_projection(), glm::dvec2 { 0, 0 });
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].title, "Iron Ore");
    EXPECT_EQ(markers[0].line2, "40% REMAINING");
    // 1500 metres read as "1.5 KM", while the 500 of the earlier test stayed in metres.
    EXPECT_EQ(markers[0].line3, "1.5 KM");
    EXPECT_EQ(markers[0].target_class, TargetClass::Resource);
    auto card = build_target_panel_view(h.play, glm::dvec2 { 0, 0 });
    ASSERT_TRUE(card);
    EXPECT_EQ(card->type_line, "RESOURCE DEPOSIT");
    // A deposit has neither shield nor hull, so its card goes without bars and is the short one of
    // the card tests.
    EXPECT_FALSE(card->has_shield || card->has_hull);

    EntityRecord wreck;
    // The cargo adds up over its kinds and is shown in whole units: 3 + 4.5 = 7.5 reads as 8.
    wreck.static_data = net::entity_static::Wreck { "wreck", { { 10, 0 }, 0 }, 5, { { "iron_ore", 3 }, { "silicate", 4.5f } }, 0 };
    h.play.game.entities[net::NetId { 31 }] = std::move(wreck);
    h.play.target_lock = net::NetId { 31 };
    card = build_target_panel_view(h.play, glm::dvec2 { 0, 0 });
    ASSERT_TRUE(card);
    EXPECT_EQ(card->name, "Cargo Wreck");
    EXPECT_EQ(card->detail, "8 CARGO UNITS");
    EXPECT_EQ(card->target_class, TargetClass::Wreck);

    EntityRecord cloud;
    cloud.static_data = net::entity_static::GasCloud {};
    h.play.game.entities[net::NetId { 32 }] = std::move(cloud);
    h.play.target_lock = net::NetId { 32 };
    EXPECT_FALSE(build_target_panel_view(h.play, glm::dvec2 { 0, 0 })) << "no card for a gas cloud";
    // The lock itself isn't dropped when there is no card. The core's target line then falls back
    // to the raw net id and offers no hint, since a target is locked.
    FlightHudView const view = build_flight_hud_view(h.play, {}, false);
    ASSERT_TRUE(view.target_line);
    EXPECT_EQ(view.target_line->name, "lock NetId#32");
    EXPECT_FALSE(view.target_line->hint);
}

// Covers the card's texts for a ship and for drones, and what it needs to know about a drone.
TEST(TargetCard, ShipsAndDrones)
{
    HudPlay h;
    h.play.game.own_net_id = net::NetId { 1 };
    h.ship(10, npc(net::NpcFaction::Civilian, net::NpcRole::Hauler), { 0, 600 });
    h.drone(21, 10, { 0, 0 }, 0, 0.8f, 0);
    // Drone 22 belongs to net id 1, which has no ship in this scene. It still counts as an own
    // drone, because ownership compares the owner with own_net_id.
    h.drone(22, 1, { 0, 0 }, 0.5f, 1, 1);
    h.play.target_lock = net::NetId { 10 };
    auto card = build_target_panel_view(h.play, glm::dvec2 { 0, 0 });
    ASSERT_TRUE(card);
    EXPECT_EQ(card->detail, "HAULER · CIVILIAN");
    EXPECT_EQ(card->status, "PROTECTED TRAFFIC");
    EXPECT_EQ(card->target_class, TargetClass::Neutral);
    // A hauler has two bars and a status line, so its card has 148 + 16 = 164.
    EXPECT_EQ(target_card_rect(compute_flight_hud_layout({ 0, 0, 1600, 900 }), *card).height(), 164);

    h.play.target_lock = net::NetId { 21 };
    card = build_target_panel_view(h.play, glm::dvec2 { 0, 0 });
    ASSERT_TRUE(card);
    // A shield fraction of 0 on a drone means no shield bar, not an empty one. The hull bar is
    // still shown.
    EXPECT_FALSE(card->has_shield);
    EXPECT_TRUE(card->has_hull);
    // The card names the owner first and puts the drone's type in the detail, the other way round
    // from the marker, whose title is the type.
    EXPECT_EQ(card->name, "Kestrel Nine's drone");
    EXPECT_EQ(card->detail, "Guard Drone · BAY 1");
    // The drone is neutral because its owner is a civilian; with the pirate as owner the marker
    // test gets a hostile one.
    EXPECT_EQ(card->target_class, TargetClass::Neutral);

    h.play.target_lock = net::NetId { 22 };
    card = build_target_panel_view(h.play, glm::dvec2 { 0, 0 });
    ASSERT_TRUE(card);
    EXPECT_EQ(card->target_class, TargetClass::OwnedDrone);

    // Only the drawn status is removed; the entity record and the lock remain. The card therefore
    // depends on drawn_drones and has to cope with a drone that is known but not drawn.
    h.play.drawn_drones.erase(net::NetId { 22 });
    EXPECT_FALSE(build_target_panel_view(h.play, glm::dvec2 { 0, 0 })) << "a drone without a status has no card";
}

TEST(WorldMarkers, StatusPanelGeometry)
{
    struct Bars {
        bool shield, hull;
        HudRect shield_bar, hull_bar;
    };
    // The bars are 44 wide about the anchor, 100 - 22 = 78 to 122, and 3 high. A single bar of
    // either kind takes the place 7 above the box. With both, the hull keeps that place and the
    // shield goes 5 higher, which leaves 2 between them. A bar that isn't shown has an empty
    // rectangle.
    const Bars bars[] = {
        { false, true, {}, { 78, 90, 122, 93 } },
        { true, false, { 78, 90, 122, 93 }, {} },
        { true, true, { 78, 85, 122, 88 }, { 78, 90, 122, 93 } },
    };
    for (const Bars& b : bars) {
        HudStatusPanelView view;
        view.box = { 76, 100, 124, 148 };
        view.anchor = { 100, 124 };
        view.bar_width = 44;
        view.has_shield = b.shield;
        view.has_hull = b.hull;
        RecordingCanvas canvas;
        HudPainter p(canvas, { HudLayerOrder::Background, "world_overlay" });
        HudStatusPanelLayout const layout = show_hud_status_panel(p, view);
        EXPECT_EQ(layout.shield_bar, b.shield_bar);
        EXPECT_EQ(layout.hull_bar, b.hull_bar);
    }
    struct Arm {
        HudRect box;
        float length;
    };
    // The bracket arms follow the shorter side of the box within limits. The expected lengths fit
    // 0.26 of that side held between 5 and 12: 20 gives 5.2, 48 would give 12.48 and stops at 12,
    // 10 would give 2.6 and is raised to 5.
    for (const Arm& a : { Arm { { 0, 0, 20, 100 }, 5.2f }, Arm { { 0, 0, 48, 48 }, 12 }, Arm { { 0, 0, 10, 10 }, 5 } }) {
        HudStatusPanelView view;
        view.box = a.box;
        view.brackets = true;
        RecordingCanvas canvas;
        HudPainter p(canvas, { HudLayerOrder::Background, "world_overlay" });
        show_hud_status_panel(p, view);
        auto const lines = canvas.ops("world_overlay", PaintKind::Line);
        // Two lines for each of the four corners. The first is a horizontal one, so its length is
        // the difference in x.
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_NEAR(lines[0]->points[1].x - lines[0]->points[0].x, a.length, 1e-5);
    }
    HudStatusPanelView drone;
    drone.target_class = TargetClass::OwnedDrone;
    RecordingCanvas canvas;
    HudPainter p(canvas, { HudLayerOrder::Background, "world_overlay" });
    // The diamond marks an own drone even when it isn't selected; the ring comes only with the
    // brackets.
    EXPECT_TRUE(show_hud_status_panel(p, drone).diamond_shown);
    EXPECT_TRUE(canvas.ops("world_overlay", PaintKind::StrokeCircle).empty()) << "no ring without brackets";
    EXPECT_EQ(canvas.ops("world_overlay", PaintKind::ClosedPolyline).size(), 1u);
}

TEST(SurveyWaypoint, ClampedIntoTheBox)
{
    struct Case {
        const char* name;
        HudPoint size;
        std::optional<HudPoint> projected;
        glm::dvec2 offset;
        HudPoint point;
        bool on_screen;
        HudPoint direction;
    };
    // Points are kept 40 from the left and right edges, so 900 becomes 760, and a point exactly at
    // 40 still counts as on screen. At 60 wide the two limits cross and the left one wins. Without
    // a projection the offset gives the direction, world y pointing up the screen, and the marker
    // goes to the edge that way. With no offset either, it stays in the middle and points up.
    const Case cases[] = {
        { "inside", { 800, 600 }, HudPoint { 400, 100 }, { 0, 3000 }, { 400, 100 }, true, { 0, -1 } },
        { "on the edge", { 800, 600 }, HudPoint { 40, 300 }, { 0, 0 }, { 40, 300 }, true, { -1, 0 } },
        { "past the right", { 800, 600 }, HudPoint { 900, 300 }, { 0, 0 }, { 760, 300 }, false, { 1, 0 } },
        { "narrow window", { 60, 600 }, HudPoint { 55, 300 }, { 0, 0 }, { 40, 300 }, false, { 0, -1 } },
        { "behind the camera", { 800, 600 }, std::nullopt, { 0, 5000 }, { 400, 54 }, false, { 0, -1 } },
        { "at the own ship", { 800, 600 }, std::nullopt, { 0, 0 }, { 400, 300 }, false, { 0, -1 } },
    };
    for (const Case& c : cases) {
        SurveyWaypoint const w = place_survey_waypoint(c.size, c.projected, c.offset);
        EXPECT_EQ(w.point, c.point) << c.name;
        EXPECT_EQ(w.on_screen, c.on_screen) << c.name;
        // Directions are unit vectors from the middle of the screen, so a tolerance allows for the
        // division by the length.
        EXPECT_NEAR(w.direction.x, c.direction.x, 1e-6) << c.name;
        EXPECT_NEAR(w.direction.y, c.direction.y, 1e-6) << c.name;
    }
    WaypointMarkerGeometry const g = waypoint_marker_geometry({ "ANOMALY", "1.0 km", { 100, 100 }, { 0, 0 }, false });
    // The arrow belongs to a waypoint that is off the screen. A zero direction would leave it
    // without a heading, so it points up, with the tip 9 above the point: 100 - 9 = 91.
    EXPECT_TRUE(g.arrow);
    EXPECT_EQ(g.tip, (HudPoint { 100, 91 }));
    EXPECT_FALSE(waypoint_marker_geometry({ "ANOMALY", "", { 1, 1 }, { 1, 0 }, true }).arrow);
}

TEST(FlightHudModel, NearestGateAndTies)
{
    net::ZoneInfo zone;
    // Builds a gate on the x axis. All gates have y = 0, so the distances below are plain
    // differences in x.
    auto const gate = [](uint64_t id, std::string name, double x, double radius) {
        net::GateInfo g;
        g.id = net::GateId { id };
        g.display = std::move(name);
        g.pos = { x, 0 };
        g.jump_radius = radius;
        return g;
    };
    // The set holds a tie, since gates 2 and 3 are both 100 from the origin, and a gate that is
    // close but whose radius of 5 rarely reaches.
    zone.gates = { gate(1, "Far", 300, 1000), gate(2, "Near", 100, 1000), gate(3, "Tied", -100, 1000),
        gate(4, "Small", 10, 5) };
    struct Case {
        double x;
        const char* expected;
    };
    // At 0 the small gate is nearest, but 10 is beyond its radius, and of the two at 100 the first
    // listed wins. At 250 "Far" is 50 away and "Near" 150. At 5000 none reaches. At 12 the small
    // gate is 2 away, inside its radius.
    for (const Case& c : { Case { 0, "Near" }, Case { 250, "Far" }, Case { 5000, nullptr }, Case { 12, "Small" } }) {
        const net::GateInfo* found = nearest_gate_in_range(zone, c.x, 0);
        if (!c.expected) {
            EXPECT_FALSE(found) << c.x;
        } else {
            // The pointer may be null if the search fails, so it is tested before the name is
            // read.
            EXPECT_EQ(found ? found->display : "", c.expected) << c.x;
        }
    }

    HudPlay h;
    h.play.game.zone = zone;
    h.play.game.own_net_id = net::NetId { 1 };
    h.ship(1, player("Vega_7"), { 0, 0 });
    net::EntityState jumping;
    jumping.drive = 3;
    h.play.game.entities[net::NetId { 1 }].latest = jumping;
    auto const now = play::PlayInstant {} + 100s;
    // 500 ms after the start the notice has 1.5 s left, so the jump counts down from two seconds.
    h.play.jump_start = now - 500ms;
    HudFrameFacts facts { .now = now, .own_position = glm::dvec2 { 0, 0 } };
    auto notice = state_notice(h.play, facts);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "JUMPING → Near");
    EXPECT_EQ(notice->detail, "1.5 s");
    // Three seconds is past the end of the countdown, which stops at 0.0 and doesn't go negative.
    // With no gate in range of the new position the name becomes "?".
    h.play.jump_start = now - 3s;
    facts.own_position = glm::dvec2 { 9000, 0 };
    notice = state_notice(h.play, facts);
    EXPECT_EQ(notice->title, "JUMPING → ?");
    EXPECT_EQ(notice->detail, "0.0 s");

    // jump_start is left set on purpose of the scene: once the ship's drive state no longer says
    // it is jumping, the notice returns to the gate in range whatever that instant holds.
    h.play.game.entities[net::NetId { 1 }].latest = net::EntityState {};
    facts.own_position = glm::dvec2 { 0, 0 };
    notice = state_notice(h.play, facts);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "JUMP RANGE");
    EXPECT_EQ(notice->detail, "J to jump → Near");
    EXPECT_EQ(notice->tone, NoticeTone::Success);
}

// The destination's name and place are looked up by station id, and each of the three sources here
// holds an id the others don't.
TEST(FlightHudModel, WarpNamesItsDestinationAndDistance)
{
    HudPlay h;
    net::ZoneInfo zone;
    zone.id = net::ZoneId { 3 };
    // The point of interest is 4000 away and the notice says "4.0 km": the distance runs to its
    // centre, and the two radii given with it aren't taken off.
    zone.pois = { net::PoiInfo { net::poi_target::Station { net::StationId { 10 } }, net::PoiKind::Station,
        "Vesta Exchange", { 4000, 0 }, 300, 600 } };
    zone.stations = { net::StationInfo { net::StationId { 11 }, "Drift Harbor", { 0, 2500 }, 400 } };
    h.play.game.zone = zone;
    net::PlayerStationInfo own = net::samples::player_station_info(12);
    own.name = net::samples::station_name("Quell Spire");
    own.pos = { -3000, 4000 };
    // Player stations are kept in the game state and not in the zone. This one lies at -3000,
    // 4000, which makes the expected 5.0 km.
    h.play.game.player_stations.insert_or_assign(own.id, own);
    h.play.game.own_net_id = net::NetId { 1 };
    h.ship(1, player("Vega_7"), { 0, 0 });
    net::EntityState warping;
    warping.drive = static_cast<uint8_t>(net::DriveMode::Cruise);
    h.play.game.entities[net::NetId { 1 }].latest = warping;

    struct Case {
        const char* what;
        std::optional<net::PoiTarget> target;
        const char* title;
        const char* detail;
    };
    auto const station = [](uint64_t id) { return net::PoiTarget(net::poi_target::Station { net::StationId { id } }); };
    // The last two rows, an id that no source knows and no target at all, give the same
    // placeholder text and a distance of zero.
    for (const Case& c : {
             Case { "a point of interest", station(10), "WARP → Vesta Exchange", "4.0 km" },
             Case { "a station of the zone", station(11), "WARP → Drift Harbor", "2.5 km" },
             Case { "one's own station", station(12), "WARP → Quell Spire", "5.0 km" },
             Case { "an unknown station", station(13), "WARP → ...", "0.0 km" },
             Case { "no travel target", std::nullopt, "WARP → ...", "0.0 km" },
         }) {
        HudFrameFacts facts { .now = play::PlayInstant {} + 10s, .own_position = glm::dvec2 { 0, 0 } };
        facts.travel_target = c.target;
        auto const notice = state_notice(h.play, facts);
        ASSERT_TRUE(notice) << c.what;
        EXPECT_EQ(notice->title, c.title) << c.what;
        EXPECT_EQ(notice->detail, c.detail) << c.what;
    }
}

// The notice's age is kept by track_travel_notice, and error_notice only reads it, so the first
// must run before the second can time anything.
TEST(FlightHudModel, TravelNoticeLastsUnderThreeSeconds)
{
    HudPlay h;
    auto const start = play::PlayInstant {} + 10s;
    h.play.flight_notice = "Gate is offline";
    // The first sight of a text starts its time. The loop tracks the same text again at each step
    // and it still ends at 3000 ms, so seeing it again doesn't start it afresh.
    track_travel_notice(h.play, start);
    struct Case {
        std::chrono::milliseconds after;
        bool shown;
    };
    for (const Case& c : { Case { 0ms, true }, Case { 2900ms, true }, Case { 3000ms, false } }) {
        track_travel_notice(h.play, start + c.after);
        auto const notice = error_notice(h.play, start + c.after);
        EXPECT_EQ(notice.has_value(), c.shown) << c.after.count();
        if (notice) {
            EXPECT_EQ(notice->title, "Gate is offline");
            EXPECT_EQ(notice->tone, NoticeTone::Danger);
        }
    }
    // A transition error isn't bound to that lifetime. While the travel notice lives the two are
    // joined by a dot; at 5 s the travel notice has expired and the error stands alone.
    h.play.world_transition.error_text = "Landing refused";
    EXPECT_EQ(error_notice(h.play, start + 1s)->title, "Gate is offline · Landing refused");
    EXPECT_EQ(error_notice(h.play, start + 5s)->title, "Landing refused");
}

// Covers the hold's threshold, then the drone line from no drones through guarding to fighting.
TEST(FlightHudModel, HoldFullAndDroneLine)
{
    struct Case {
        float used, capacity;
        bool mining, full;
    };
    // 99.5 of 100 already counts as full and 99.4 doesn't. A full hold is reported only while
    // mining, and a capacity of 0 is not a full hold although nothing more would fit.
    for (const Case& c : { Case { 99.5f, 100, true, true }, Case { 99.4f, 100, true, false },
             Case { 100, 100, false, false }, Case { 0, 0, true, false } })
        EXPECT_EQ(hold_is_full(c.used, c.capacity, c.mining), c.full) << c.used << " " << c.mining;

    HudPlay h;
    h.play.game.own_net_id = net::NetId { 1 };
    h.ship(1, player("Vega_7"), { 0, 0 });
    EXPECT_EQ(drone_line(h.play), DroneLine {}) << "no bay, no drones: no line";
    // The drone in slot 1 is entered before the one in slot 0, so the pips have to be put in order
    // and can't simply follow the calls.
    h.drone(21, 1, { 0, 0 }, 1, 1, 1);
    h.drone(20, 1, { 0, 0 }, 0, 0.2f, 0);
    DroneLine const guard = drone_line(h.play);
    EXPECT_EQ(guard.mode, "GUARD");
    EXPECT_EQ(guard.hint, "G engage · R recall");
    ASSERT_EQ(guard.pips.size(), 2u);
    EXPECT_FLOAT_EQ(guard.pips[0].health, 0.2f) << "bay-slot order";
    // latest is an optional, and this access relies on drone() having filled it. One firing drone
    // of the two is enough to turn the whole line to "ENGAGED", which also drops the offer to
    // engage.
    h.play.game.entities[net::NetId { 21 }].latest->firing = 1;
    EXPECT_EQ(drone_line(h.play).mode, "ENGAGED");
    EXPECT_EQ(drone_line(h.play).hint, "R recall");
}

TEST(FlightMoments, FlashAndRecovery)
{
    struct Flash {
        double t;
        std::optional<uint8_t> alpha;
    };
    // The flash fades evenly from 255 over 0.6 s and the result is cut to a whole number: at 0.3 s
    // 127.5 becomes 127, at 0.59 s 255 * 0.01 / 0.6 = 4.25 becomes 4. At 0.6 s there is no value
    // at all, which isn't the same as an alpha of 0.
    for (const Flash& f : { Flash { 0, 255 }, Flash { 0.3, 127 }, Flash { 0.59, 4 }, Flash { 0.6, std::nullopt } })
        EXPECT_EQ(jump_flash_alpha(f.t), f.alpha) << f.t;

    auto const now = play::PlayInstant {} + 50s;
    std::optional<play::PlayInstant> start = now - 300ms;
    RecordingCanvas canvas;
    paint_jump_flash(canvas, { 0, 0, 800, 600 }, start, now);
    ASSERT_EQ(canvas.entries.size(), 1u);
    EXPECT_EQ(canvas.entries[0].layer.id, "jump_flash");
    // The flash is white with its alpha already multiplied in, so at 127 all four channels are
    // equal.
    EXPECT_EQ(canvas.entries[0].op.colour, (HudColor { 127, 127, 127, 127 }));
    EXPECT_TRUE(start);
    // The canvas is kept from the first call, so a count that stays at 1 shows that nothing was
    // painted. paint_jump_flash takes the instant by reference and clears it, which lets later
    // frames skip the flash.
    start = now - 600ms;
    paint_jump_flash(canvas, { 0, 0, 800, 600 }, start, now);
    EXPECT_EQ(canvas.entries.size(), 1u);
    EXPECT_FALSE(start) << "the flash instant is cleared";

    struct Recovery {
        uint32_t ticks;
        std::optional<std::chrono::milliseconds> since;
        double remaining;
        const char* line;
    };
    // Ticks run at 30 a second, so 90 are 3 s; less 1.2 s that leaves 1.8, which reads as 2. The
    // time left stops at 0, and without a start instant the full time stands. Whole seconds round
    // to the nearest, with 2.5 going to 2 and 3.5 to 4.
    const Recovery cases[] = {
        { 90, 1200ms, 1.8, "Respawning in 2 seconds" },
        { 90, 3000ms, 0.0, "Respawning in 0 seconds" },
        { 90, std::nullopt, 3.0, "Respawning in 3 seconds" },
        { 75, std::nullopt, 2.5, "Respawning in 2 seconds" }, // a tie goes to the even neighbour
        { 105, std::nullopt, 3.5, "Respawning in 4 seconds" },
    };
    for (const Recovery& r : cases) {
        std::optional<play::PlayInstant> at;
        if (r.since)
            at = now - *r.since;
        double const remaining = remaining_recovery(r.ticks, at, now);
        EXPECT_NEAR(remaining, r.remaining, 1e-9);
        EXPECT_EQ(respawn_line(remaining), r.line);
    }

    HudPlay h;
    // A death without a known killer is still a death and needs a card; its text names "the void".
    // With an NPC as killer the callsign is used.
    h.play.game.death = DeathState {};
    EXPECT_EQ(destroyed_card(h.play, now)->message, "Destroyed by the void. Recovery systems are responding.");
    h.play.game.death = DeathState { npc(net::NpcFaction::HollowCrown, net::NpcRole::Pirate, "Red Jackal") };
    auto const card = destroyed_card(h.play, now);
    EXPECT_EQ(card->message, "Destroyed by Red Jackal. Recovery systems are responding.");
    EXPECT_EQ(card->id, "destroyed_modal");
    EXPECT_EQ(card->width, 400);
}

// The card keeps the world from every click: the pointer anywhere on the
// screen is the interface's, over the card or beside it.
TEST(DestroyedCard, TakesThePointerAnywhereOnTheScreen)
{
    test::AccountUiHarness ui { 1280, 720 };
    DestroyedCard card;
    card.message = "Destroyed by the void. Recovery systems are responding.";
    card.remaining_s = 4;
    // Puts the pointer somewhere, runs frames with or without the card and reports whether ImGui
    // claims the mouse.
    auto const pointer_taken_at = [&](float x, float y, bool shown) {
        ui.move_pointer(x, y);
        // Two frames are needed because ImGui decides at the start of a frame, from the windows of
        // the frame before. The first submits the card, or leaves it out, and the second shows the
        // effect.
        for (int i = 0; i < 2; ++i)
            ui.frame([&] {
                if (shown)
                    show_destroyed_card(card);
                return std::vector<ShellEvent> {};
            });
        return ImGui::GetIO().WantCaptureMouse;
    };
    EXPECT_TRUE(pointer_taken_at(640, 360, true)) << "over the card";
    EXPECT_TRUE(pointer_taken_at(20, 20, true)) << "a corner of the dimmed world";
    EXPECT_TRUE(pointer_taken_at(1270, 710, true));
    // This comes after frames that showed the card, so it also proves that the pointer is given
    // back.
    EXPECT_FALSE(pointer_taken_at(20, 20, false)) << "the world is free once the card is gone";

    // The rest checks nothing; it renders the card in a harness of its own and saves a picture of
    // it.
    test::UiHarness picture(1280, 720);
    picture.frames(2, [&] { show_destroyed_card(card); }, true);
    picture.save_picture("hud", "destroyed-card");
}

// Counts by faction and by role over the same ships, so each group has to add up to the total.
TEST(DebugWindow, CountsNpcShips)
{
    HudPlay h;
    h.ship(1, player("Vega_7"), { 0, 0 });
    h.ship(2, npc(net::NpcFaction::Civilian, net::NpcRole::Miner), { 0, 0 });
    h.ship(3, npc(net::NpcFaction::HollowCrown, net::NpcRole::Pirate), { 0, 0 });
    h.ship(4, npc(net::NpcFaction::StarwardVigil, net::NpcRole::Police), { 0, 0 });
    h.ship(5, npc(net::NpcFaction::Civilian, net::NpcRole::Hauler), { 0, 0 });
    NpcCounts const counts = count_npc_ships(h.play.game);
    // The player's ship isn't counted, which leaves 4 of the 5. By faction they are 2 + 1 + 1, the
    // two civilians being the miner and the hauler, and each of the four roles appears once.
    EXPECT_EQ(counts, (NpcCounts { 4, 2, 1, 1, 1, 1, 1, 1 }));
}

TEST(UtilityHud, CombatLogNewestFirst)
{
    std::vector<std::string> feed;
    // Seven lines are more than the log shows, so the two oldest must drop out. The feed is in
    // order of arrival, with the newest at its end.
    for (int i = 1; i <= 7; ++i)
        feed.push_back("kill " + std::to_string(i));
    RecordingCanvas canvas;
    show_combat_log(canvas, true, { 0, 0, 1600, 900 }, feed);
    // The number beside the title counts the rows shown, 5 and not 7, and has two digits.
    EXPECT_EQ(canvas.texts("kill_feed"),
        (std::vector<std::string> { "COMBAT LOG", "05", "kill 7", "kill 6", "kill 5", "kill 4", "kill 3" }));
    // The first thing painted is the panel itself, 356 wide about the middle of the screen, 800 -
    // 178 = 622, and 12 from the top.
    EXPECT_EQ(canvas.entries[0].op.rect, (HudRect { 622, 12, 978, 172 }));
    RecordingCanvas empty;
    // An empty feed paints nothing, not even the panel or its title.
    show_combat_log(empty, true, { 0, 0, 1600, 900 }, {});
    EXPECT_TRUE(empty.entries.empty());
}

// The canvas paints past the toolkit's style alpha, so a see-through service
// label must fade every colour it paints itself, and by the same factor.
TEST(UtilityHud, ASeeThroughServiceLabelFadesEveryShape)
{
    RecordingCanvas solid;
    show_range_card(solid, true, "label", ServiceLabelInfo { "MARKET", { 400, 300 }, true });
    RecordingCanvas faint;
    // The same label with an opacity of 0.3; the one above leaves that argument at its default.
    show_range_card(faint, true, "label", ServiceLabelInfo { "MARKET", { 400, 300 }, true, 0.3f });
    // The shapes are compared one by one by index, so both drawings must have the same number. An
    // empty drawing would make the loop pass without checking anything, hence the second check.
    ASSERT_EQ(solid.entries.size(), faint.entries.size());
    ASSERT_FALSE(solid.entries.empty());
    for (size_t i = 0; i < solid.entries.size(); ++i) {
        HudColor const full = solid.entries[i].op.colour;
        EXPECT_EQ(faint.entries[i].op.colour, faded(full, 0.3f)) << "shape " << i;
        // A strict comparison, so it also requires each shape to have some alpha to lose.
        EXPECT_LT(faint.entries[i].op.colour.a, full.a) << "shape " << i;
    }
    // Premultiplied: every channel scales, and the ends of the range hold.
    EXPECT_EQ(faded({ 200, 100, 50, 200 }, 0.5f), (HudColor { 100, 50, 25, 100 }));
    // Factors outside 0 to 1 are held at the ends: 1.5 leaves the colour as it was and -1 makes it
    // fully transparent.
    EXPECT_EQ(faded({ 200, 100, 50, 200 }, 1.5f), (HudColor { 200, 100, 50, 200 }));
    EXPECT_EQ(faded({ 200, 100, 50, 200 }, -1.0f), (HudColor { 0, 0, 0, 0 }));
}

// Runs the whole HUD for one frame and checks the sequence in which its layers first appear, the
// flash coming last and so over the rest.
TEST(FlightHudLayer, DrawOrderOfTheElements)
{
    HudPlay h;
    h.play.game.own_net_id = net::NetId { 1 };
    h.ship(10, npc(net::NpcFaction::HollowCrown, net::NpcRole::Pirate), { 20, 20 });
    h.play.target_lock = net::NetId { 10 };
    h.play.game.kill_feed = { "Vega_7 destroyed Red Jackal" };
    auto const now = play::PlayInstant {} + 20s;
    // 100 ms is well within the 0.6 s of the flash, so it still paints.
    h.play.jump_flash_start = now - 100ms;
    // The flight HUD and the target card keep separate font flags. Both are set so that neither
    // spends this frame on installing.
    h.play.hud.flight_fonts_ready = h.play.hud.target_fonts_ready = true;
    HudFrame frame;
    frame.size = { 1600, 900 };
    frame.width_px = 1600;
    frame.height_px = 900;
    RecordingCanvas canvas;
    show_flight_hud_elements(h.play, canvas, installed_fonts(), frame, now, {});
    auto order = canvas.layer_order();
    std::erase(order, "world_overlay"); // the marker may not project with the default camera
    EXPECT_EQ(order,
        (std::vector<std::string> { "tervanix_flight_hud_core", "tervanix_flight_hud_cargo",
            "tervanix_flight_hud_systems", "tervanix_selected_target", "kill_feed", "jump_flash" }))
        << "no notice and no diagnostics line while a card shows: those layers paint nothing";
    EXPECT_TRUE(canvas.find_text("SELECTED TARGET"));
    EXPECT_FALSE(canvas.find_text("NO TARGET")) << "the card replaces the lock line";
}

// The HUD asks for some facts through callees. The test first leaves them out, then uses the ones
// that read the play state, then replaces one.
TEST(FlightHudLayer, ThePlayStateAnswersTheTravelTargetAndTheOpenWindows)
{
    HudPlay h;
    h.play.game.own_net_id = net::NetId { 1 };
    h.ship(1, player("Vega_7"), { 0, 0 });
    net::EntityState aligning;
    aligning.drive = static_cast<uint8_t>(net::DriveMode::Align);
    h.play.game.entities[net::NetId { 1 }].latest = aligning;
    h.play.predictor.emplace();
    net::ZoneInfo zone;
    zone.id = net::ZoneId { 2 };
    zone.stations = { net::StationInfo { net::StationId { 2001 }, "Drift Harbor", { 500, 0 }, 400 } };
    h.play.game.zone = zone;
    // The target is stored in the play state's UI part before both drawings, so the difference
    // between them comes from the callees alone.
    h.play.play_ui.travel_target = net::poi_target::Station { net::StationId { 2001 } };
    h.play.hud.flight_fonts_ready = h.play.hud.target_fonts_ready = true;
    HudFrame frame;
    frame.size = { 1600, 900 };
    frame.width_px = 1600;
    frame.height_px = 900;
    auto const now = play::PlayInstant {} + 20s;

    RecordingCanvas unbound;
    show_flight_hud_elements(h.play, unbound, installed_fonts(), frame, now, {});
    EXPECT_TRUE(unbound.find_text("ALIGNING → ...")) << "without callees the destination is unknown";
    FlightHudCallees callees = play_state_callees();
    RecordingCanvas bound;
    show_flight_hud_elements(h.play, bound, installed_fonts(), frame, now, callees);
    EXPECT_TRUE(bound.find_text("ALIGNING → Drift Harbor"));

    // The survey waypoint gives way to the navigation map and the contract log.
    callees.tracked_survey_objective = [](const play::PlayState&) {
        // The objective lies in zone 2, the zone set above, 3000 along the x axis.
        return std::optional<SurveyObjective>(SurveyObjective { { 3000, 0 }, net::ZoneId { 2 } });
    };
    struct Case {
        bool map_open;
        bool log_open;
        bool drawn;
    };
    // Either window alone is enough to hide the waypoint. Both flags are written in each row, so
    // no row depends on the one before.
    for (const Case& c : { Case { false, false, true }, Case { true, false, false }, Case { false, true, false } }) {
        h.play.play_ui.navigation_map_open = c.map_open;
        h.play.menu.contract_log_open = c.log_open;
        RecordingCanvas canvas;
        show_survey_waypoint(h.play, canvas, frame, callees);
        EXPECT_EQ(canvas.find_text("ANOMALY") != nullptr, c.drawn) << c.map_open << c.log_open;
    }
}

// Stands in for the graphics side of the portrait cache. It records what is begun and freed, and a
// bake completes only when the test calls deliver(), so the frames in between can be examined.
struct FakePortraitGpu {
    std::vector<PortraitKey> begun;
    std::vector<engine::UiTextureId> freed;
    std::optional<BakePoll> next_poll;
    uintptr_t next_texture = 1;

    // The callables hold a pointer to this object, so it must outlive the services made from it
    // and must not be moved meanwhile.
    PortraitServices bind()
    {
        return {
            .begin_bake = [this](PortraitCache&, const PortraitKey& key) -> BakeStart {
                begun.push_back(key);
                return bake_start::Started {};
            },
            .poll = [this](PortraitCache&) -> BakePoll {
                // Until deliver() is called each poll answers that nothing is ready, which keeps a
                // bake in flight for as long as the test needs.
                if (!next_poll)
                    return bake_poll::NotReady {};
                BakePoll out = std::move(*next_poll);
                // A result is handed out once. Without the reset the next poll would return it
                // again for a bake that had not finished.
                next_poll.reset();
                return out;
            },
            .upload = [this](const std::string&, const bake_poll::Pixels&) -> std::variant<engine::UiTextureId, std::string> {
                // Ids count up from 1, so each upload gets its own and none is null.
                return reinterpret_cast<engine::UiTextureId>(next_texture++);
            },
            .free_texture = [this](engine::UiTextureId id) { freed.push_back(id); },
        };
    }
    // The smallest useful picture: 2 by 2 pixels with four bytes each make the 16 bytes.
    void deliver() { next_poll = bake_poll::Pixels { std::vector<uint8_t>(16, 255), 2, 2 }; }
};

// The suit colour is the one thing set, as it is what the tests vary to get the same or different
// portraits.
net::PartyMember member(std::array<uint8_t, 3> rgb)
{
    net::PartyMember m;
    m.appearance.suit_rgb = rgb;
    return m;
}

TEST(PartyPortraits, SharedColoursChangesAndLeaving)
{
    // The name holds the key's version and the colour as two lower-case hex digits a channel. The
    // leading zeros matter: without them different colours could share a name.
    EXPECT_EQ(portrait_texture_name({ 1, { 1, 2, 3 } }), "party-portrait-v1-010203");
    EXPECT_EQ(portrait_texture_name({ 1, { 255, 136, 0 } }), "party-portrait-v1-ff8800");

    FakePortraitGpu gpu;
    PortraitServices const services = gpu.bind();
    PortraitCache cache;
    std::vector<net::PartyMember> party { member({ 10, 20, 30 }), member({ 10, 20, 30 }) };
    // The first update begins the bake. The picture arrives only in a later one, after deliver(),
    // when it is uploaded and the entry becomes ready.
    update_party_portraits(cache, services, &party);
    EXPECT_EQ(gpu.begun.size(), 1u) << "one bake for one colour";
    gpu.deliver();
    update_party_portraits(cache, services, &party);
    const PortraitEntry* entry = find_portrait(cache, { 1, { 10, 20, 30 } });
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->state, PortraitState::Ready);
    // The cache is keyed by colour and not by member, so two members in the same suit share one
    // entry and one texture.
    EXPECT_EQ(cache.entries.size(), 1u);

    // A new suit colour: the old picture is freed and the new one baked.
    party = { member({ 1, 2, 3 }) };
    update_party_portraits(cache, services, &party);
    // The new colour frees the finished picture at once, without waiting for its successor to be
    // ready.
    EXPECT_EQ(gpu.freed.size(), 1u);
    EXPECT_EQ(gpu.begun.size(), 2u);
    EXPECT_TRUE(cache.in_flight);

    // The member leaves before the capture completes: it is discarded.
    update_party_portraits(cache, services, nullptr);
    // The entry goes at once although its bake is still in flight; a bake that has begun isn't
    // called back.
    EXPECT_TRUE(cache.entries.empty());
    gpu.deliver();
    // The result now arrives for a colour nobody wants. It must not bring the entry back, but it
    // has to clear the in-flight mark, or no later bake could take its turn.
    update_party_portraits(cache, services, nullptr);
    EXPECT_TRUE(cache.entries.empty());
    EXPECT_TRUE(cache.queue.empty());
    EXPECT_FALSE(cache.in_flight);

    // Failed bakes are marked and not retried while wanted.
    PortraitServices failing = services;
    // Only begin_bake is replaced in this copy; the other callables still lead to the same fake.
    failing.begin_bake = [](PortraitCache&, const PortraitKey&) -> BakeStart { return bake_start::Failed { "no gpu" }; };
    update_party_portraits(cache, failing, &party);
    update_party_portraits(cache, failing, &party);
    EXPECT_EQ(find_portrait(cache, { 1, { 1, 2, 3 } })->state, PortraitState::Failed);
}

TEST(PartyPortraits, WantedSetCappedAtCapacity)
{
    FakePortraitGpu gpu;
    PortraitCache cache;
    std::vector<net::PartyMember> party;
    // Forty different colours, so no two members share a portrait and each would need an entry of
    // its own.
    for (uint8_t i = 0; i < 40; ++i)
        party.push_back(member({ i, 0, 0 }));
    update_party_portraits(cache, gpu.bind(), &party);
    // The members past the capacity are left out of the wanted set. Nothing is freed, since no
    // texture has been made yet in this first update.
    EXPECT_EQ(cache.entries.size(), portrait_capacity);
    EXPECT_TRUE(gpu.freed.empty());
}


// The HUD's foreground layers paint over every window, but under a modal
// panel (the session menu, the settings window) they stay beneath its
// backdrop, from the frame the panel shows until the one after it goes.
TEST(HudCanvas, ForegroundLayersGoBeneathAModalPanel)
{
    // The same harness is used for all frames, because the result of one frame depends on what was
    // open in the one before.
    test::AccountUiHarness ui { 1280, 720 };
    struct Lists {
        int foreground = 0;
        int background = 0;
    };
    // Paints one rectangle on a foreground layer and reports by how many vertices each of ImGui's
    // two screen-wide draw lists grew. Growth in the background list means the layer was put
    // beneath the windows.
    auto const paint_frame = [&](bool modal) {
        Lists added;
        ui.frame([&] {
            if (modal) {
                // The panel is submitted before the canvas paints, since the canvas can only react
                // to a panel it already finds in this frame.
                bool outside = false;
                begin_modal_panel("modal_under_test", 380, 0, IM_COL32(0, 0, 0, 160), &outside);
                end_modal_panel();
            }
            // The sizes are taken after the panel, so whatever it may have drawn isn't counted as
            // the HUD's.
            int const foreground = ImGui::GetForegroundDrawList()->VtxBuffer.Size;
            int const background = ImGui::GetBackgroundDrawList()->VtxBuffer.Size;
            ImGuiCanvas canvas(ui.context);
            HudPainter(canvas, { HudLayerOrder::Foreground, "gauge" }).fill_rect({ 10, 10, 110, 60 }, 0, { 255, 255, 255, 255 });
            added = { ImGui::GetForegroundDrawList()->VtxBuffer.Size - foreground,
                ImGui::GetBackgroundDrawList()->VtxBuffer.Size - background };
            return std::vector<ShellEvent> {};
        });
        return added;
    };
    // The order of these four frames matters: plain, with the panel, the one just after, and one
    // more. The third still paints beneath and only the fourth is back in front.
    Lists const plain = paint_frame(false);
    EXPECT_GT(plain.foreground, 0);
    EXPECT_EQ(plain.background, 0);
    Lists const under_modal = paint_frame(true);
    EXPECT_EQ(under_modal.foreground, 0);
    EXPECT_GT(under_modal.background, 0);
    EXPECT_GT(paint_frame(false).background, 0) << "the frame after the panel";
    Lists const after = paint_frame(false);
    EXPECT_GT(after.foreground, 0);
    EXPECT_EQ(after.background, 0);
}

TEST(HudCanvas, ForegroundLayersGoBeneathAnOpenWindow)
{
    test::AccountUiHarness ui { 1280, 720 };
    // The same measurement as for the modal panel, reduced to whether the foreground list grew.
    auto const painted_on_foreground = [&](bool window) {
        bool foreground = false;
        ui.frame([&] {
            if (window) {
                // The window covers 100 to 400 across and 100 to 300 down, and the HUD's rectangle
                // ends at 60 down. They don't touch, so an open window sends the layer beneath
                // wherever it stands.
                ImGui::SetNextWindowPos({ 100, 100 });
                ImGui::SetNextWindowSize({ 300, 200 });
                ImGui::Begin("SETTINGS UNDER TEST");
                ImGui::TextUnformatted("a window the player works in");
                ImGui::End();
            }
            // Taken after the window is closed off with End(), so only the rectangle painted below
            // can change the size.
            int const before = ImGui::GetForegroundDrawList()->VtxBuffer.Size;
            ImGuiCanvas canvas(ui.context);
            HudPainter(canvas, { HudLayerOrder::Foreground, "gauge" }).fill_rect({ 10, 10, 110, 60 }, 0, { 255, 255, 255, 255 });
            foreground = ImGui::GetForegroundDrawList()->VtxBuffer.Size > before;
            return std::vector<ShellEvent> {};
        });
        return foreground;
    };
    EXPECT_TRUE(painted_on_foreground(false));
    EXPECT_FALSE(painted_on_foreground(true)) << "a window is above the HUD";
    // One frame of delay here too: the layer stays beneath for the first frame without the window
    // and returns with the next.
    EXPECT_FALSE(painted_on_foreground(false)) << "the frame after the window closed";
    EXPECT_TRUE(painted_on_foreground(false));
}

} // namespace
} // namespace tervanix::client::hud
