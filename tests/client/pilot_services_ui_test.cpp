// The Pilot Services window (the identity workshop): how its state follows
// the visit and the server's colour, the server's answers, the hex code and
// channel clamps, and the window drawn in a headless interface, where a
// channel change makes the edit unsaved and "Apply color" asks the server.

#include "client/pilot/pilot_services_ui.h"
#include "tests/client/ui_harness.h"

#include <gtest/gtest.h>

namespace tervanix::client::pilot {
namespace {

namespace cr = net::character_client_reliable;

// Checks the state functions directly on a PilotServicesState first, then the same state behind
// the drawn window. The state tests pass visits and colours by hand, while the last test goes
// through PilotUi, whose draw callback hands visit, server colour and state to show_pilot_services
// in each frame and keeps the returned requests in `sent`. The station is the same in all the
// visits built here, so the epoch alone makes two of them differ.
net::WorldVisit pilot_visit(uint64_t epoch)
{
    return { net::character_world_key::Station { net::StationId { 4 } }, epoch };
}

TEST(PilotServicesState, SyncWithTheVisitAndTheServerColour)
{
    SuitRgb const server { 10, 20, 30 };
    SuitRgb const edit { 1, 2, 3 };
    SuitRgb const moved { 90, 80, 70 };
    struct Case {
        const char* what;
        PilotServicesState before;
        net::WorldVisit visit;
        SuitRgb server;
        PilotServicesState after;
    };
    // A state lists its visit, refusal, in-flight flag, stored colour and edited colour, in that
    // order. Stored and edited differ in the starting states of an open window, so a row shows
    // whether both were replaced or both were kept.
    std::vector<Case> const cases = {
        { "closed opens on the server colour", {}, pilot_visit(1), server, { pilot_visit(1), {}, false, server, server } },
        { "another visit reopens", { pilot_visit(1), "No", true, moved, edit }, pilot_visit(2), server,
            { pilot_visit(2), {}, false, server, server } },
        { "idle takes a changed server colour", { pilot_visit(1), {}, false, moved, edit }, pilot_visit(1), server,
            { pilot_visit(1), {}, false, server, server } },
        { "an edit stays while the server colour holds", { pilot_visit(1), {}, false, server, edit }, pilot_visit(1),
            server, { pilot_visit(1), {}, false, server, edit } },
        { "in flight the server colour waits", { pilot_visit(1), {}, true, moved, edit }, pilot_visit(1), server,
            { pilot_visit(1), {}, true, moved, edit } },
    };
    for (const Case& c : cases) {
        PilotServicesState state = c.before;
        sync_pilot_services(state, c.visit, c.server);
        EXPECT_EQ(state, c.after) << c.what;
    }
}

TEST(PilotServicesState, AnswersApplyToTheirOwnVisit)
{
    SuitRgb const edit { 200, 0, 0 };
    PilotServicesState state;
    sync_pilot_services(state, pilot_visit(1), default_suit_rgb);
    state.edited_rgb = edit;
    // The fresh state took the default colour as both stored and edited, so changing only the edit
    // is enough to make it unsaved.
    EXPECT_EQ(pilot_services_status(state), "UNSAVED");
    EXPECT_EQ(apply_suit_colour(state, pilot_visit(1)),
        (net::CharacterClientReliable { cr::UpdateAppearance { pilot_visit(1), edit } }));
    EXPECT_EQ(pilot_services_status(state), "SYNCHRONIZING");

    // The foreign refusal comes while the request is still in flight; after the real refusal the
    // flag would already be down and a wrongly accepted answer would not show.
    apply_appearance_refused(state, pilot_visit(2), "Other visit");
    EXPECT_TRUE(state.synchronizing) << "another visit's refusal is dropped";
    apply_appearance_refused(state, pilot_visit(1), "Colour not allowed");
    EXPECT_FALSE(state.synchronizing);
    EXPECT_EQ(state.refusal, "Colour not allowed");
    EXPECT_EQ(state.edited_rgb, edit) << "the edit stays after a refusal";
    EXPECT_EQ(pilot_services_status(state), "UNSAVED");

    (void)apply_suit_colour(state, pilot_visit(1));
    // A new request clears the refusal of the previous one.
    EXPECT_EQ(state.refusal, std::nullopt);
    // This differs from the 200, 0, 0 that was sent, so the checks below tell the server's answer
    // from the pilot's own edit.
    SuitRgb const stored { 180, 10, 10 };
    apply_appearance_updated(state, pilot_visit(1), stored);
    EXPECT_EQ(state.stored_rgb, stored);
    EXPECT_EQ(state.edited_rgb, stored) << "both swatches take the server's colour";
    EXPECT_EQ(pilot_services_status(state), "SYNCHRONIZED");

    state.edited_rgb = edit;
    revert_suit_colour(state);
    EXPECT_EQ(state.edited_rgb, stored);

    close_pilot_services(state);
    EXPECT_EQ(state.visit, std::nullopt);
    EXPECT_EQ(state.stored_rgb, stored) << "closing keeps the colours";
    // The answer names the visit that was just closed: with no visit in the state, even a formerly
    // matching epoch is dropped.
    apply_appearance_updated(state, pilot_visit(1), edit);
    EXPECT_EQ(state.stored_rgb, stored) << "a closed window takes no answer";
}

TEST(PilotServicesTexts, HexAndChannelClamps)
{
    // Each channel becomes two upper-case digits: 62 is 3 * 16 + 14, hence 3E. The 5 in the next
    // check needs its leading zero to keep the text at six digits.
    EXPECT_EQ(suit_hex_text({ 62, 126, 185 }), "#3E7EB9");
    EXPECT_EQ(suit_hex_text({ 0, 5, 255 }), "#0005FF");
    EXPECT_EQ(clamp_suit_channel(300), 255);
    EXPECT_EQ(clamp_suit_channel(-5), 0);
    EXPECT_EQ(clamp_suit_channel(128), 128);
}

// `draw` captures `this`, so a PilotUi must stay where it was built: a copy's callback would still
// draw into the original.
struct PilotUi {
    test::UiHarness ui { 1600, 900 };
    PilotServicesState state;
    PilotServicesDrawn drawn;
    SuitRgb server = default_suit_rgb;
    std::vector<net::CharacterClientReliable> sent;
    std::function<void()> draw = [this] {
        if (auto request = show_pilot_services(ui.context(), pilot_visit(3), server, state, &drawn))
            sent.push_back(std::move(*request));
    };
    // Aims at the control's place in the last drawn frame, so at least one frame must come before.
    // Move, press and release each get a frame of their own, which lets the interface see them as
    // separate steps. A missing caption ends only this helper; the calling test goes on.
    void click(std::string_view caption)
    {
        std::optional<UiRect> const rect = drawn.control(caption);
        ASSERT_TRUE(rect) << caption;
        ui.move_pointer((rect->x0 + rect->x1) / 2, (rect->y0 + rect->y1) / 2);
        ui.frame(draw, true);
        ui.pointer_down(true);
        ui.frame(draw, true);
        ui.pointer_down(false);
        ui.frame(draw, true);
    }
};

TEST(PilotServicesUi, ChannelDragMakesAnEditThatApplySends)
{
    PilotUi p;
    p.ui.frames(2, p.draw, true);
    EXPECT_TRUE(p.drawn.shows("SYNCHRONIZED"));
    EXPECT_TRUE(p.drawn.shows("#3E7EB9"));
    p.click("Apply color");
    EXPECT_TRUE(p.sent.empty()) << "nothing to apply";

    std::optional<UiRect> const red = p.drawn.control("R");
    ASSERT_TRUE(red);
    float const y = (red->y0 + red->y1) / 2;
    // The drag starts 10 to the right of the field's left edge and moves 5 per frame, ending at 50
    // after eight steps. The button is held throughout.
    p.ui.move_pointer(red->x0 + 10, y);
    p.ui.frame(p.draw, true);
    p.ui.pointer_down(true);
    p.ui.frame(p.draw, true);
    for (int step = 1; step <= 8; ++step) {
        p.ui.move_pointer(red->x0 + 10 + float(step) * 5, y);
        p.ui.frame(p.draw, true);
    }
    p.ui.pointer_down(false);
    p.ui.frame(p.draw, true);
    // 62 is the red of the starting colour #3E7EB9. Only a rise is required, so the test does not
    // depend on how far the field changes per pixel.
    ASSERT_GT(p.state.edited_rgb[0], 62);
    EXPECT_TRUE(p.drawn.shows("UNSAVED"));

    p.click("Apply color");
    ASSERT_EQ(p.sent.size(), 1u);
    EXPECT_EQ(p.sent[0], (net::CharacterClientReliable { cr::UpdateAppearance { pilot_visit(3), p.state.edited_rgb } }));
    // The server colour has not changed here, and the state keeps its in-flight flag through the
    // next frame's sync.
    p.ui.frame(p.draw, true);
    EXPECT_TRUE(p.drawn.shows("SYNCHRONIZING"));
}

} // namespace
} // namespace tervanix::client::pilot
