// The Technology Specialist and Pilot Services in the graphical client, in a
// real window on an Xvfb server of the test's own, against the test universe
// over QUIC: a pilot docks, walks into the station and uses the technology
// specialist; the window opens on the pilot's record from the game data, a
// click on "Apply" allocates a rank and a click on "Refund" gives it back.
// The pilot closes the service and uses Pilot Services, drags the red
// channel of the suit colour (the own character shows it at once) and
// applies it; the universe stores it. The frames are saved as
// build/artifacts/technology/window-*.png.

#include "tests/client/play_window_harness.h"

#include "assetfmt/asset_root.h"
#include "client/ground/collision_loader.h"
#include "client/ground/ground_interactions.h"
#include "client/net_thread.h"
#include "tests/client/concourse_fixture.h"
#include "tests/client/window_events.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;

// Sign-in, the interior entry and the checks against the server's record use this one name, so the
// account that signs in must own this pilot.
constexpr std::string_view specialist_pilot = "Halley_8";
// The concourse places its points under these two ids and the interaction requests send them, so
// the two must stay different from each other.
constexpr uint64_t specialist = 4;
constexpr uint64_t pilot_services_point = 5;

// The concourse with a technology specialist and a pilot services point
// beside the spawn point.
std::optional<tervanix::test::StationInteriorSettings> specialist_concourse()
{
    return concourse_interior("Concourse",
        { concourse_point(specialist, "Console_0", { 2, 12, 0.8 }, net::CharacterService::Technology),
            concourse_point(pilot_services_point, "Jukebox_0", { -1, 12, 0.8 }, net::CharacterService::PilotServices) });
}

// Null-tested together with its state before the first service request; later steps dereference it
// without a test.
const CharacterPredictor* walker(PlayRun& run) { return walking_character(run); }

// Null both when there is no play session and when no window rectangle was recorded, so one test
// covers both. The pointer leads into the play session's own state, so each step fetches it again.
const technology::TechnologyWindowDrawn* technology_drawn(PlayRun& run)
{
    return run.play() && run.play()->play_ui.technology_drawn.window ? &run.play()->play_ui.technology_drawn : nullptr;
}

const pilot::PilotServicesDrawn* pilot_drawn(PlayRun& run)
{
    return run.play() && run.play()->play_ui.pilot_services_drawn.window ? &run.play()->play_ui.pilot_services_drawn
                                                                         : nullptr;
}

// Reads the server's own record, so a rank the client merely shows does not count. A missing pilot
// and a missing entry both give 0, so a wait for 0 proves a refund only after an earlier wait has
// seen 1.
uint32_t thruster_rank(PlayRun& run)
{
    auto const pilot = run.server->pilot(specialist_pilot);
    if (!pilot)
        return 0;
    auto const found = pilot->technology_ranks.find("thruster_tuning");
    return found == pilot->technology_ranks.end() ? 0 : found->second;
}

// Needs a pilot on foot, since the visit is read from the walking character. It sends the request
// directly instead of walking to the point, and first records it as pending with the same visit
// and id, as the client state must know what it asked for.
void use_service_point(PlayRun& run, uint64_t id)
{
    run.act("use service point " + std::to_string(id), [&run, id] {
        net::WorldVisit const visit = walker(run)->visit;
        run.play()->character_play.pending_request = PendingInteractionRequest { visit, net::InteractableId { id } };
        run.play()->character_play.services.send(net::character_client_reliable::Interact { visit, net::InteractableId { id } });
    });
}

// The rectangle is read inside the step, when the pointer moves, so an earlier step must already
// have filled it. The holder is shared, so it lives as long as any step that writes or reads it.
void click_rect(PlayRun& run, const std::string& name, std::shared_ptr<std::optional<UiRect>> target)
{
    run.act("point at " + name, [target] {
        UiRect const r = **target;
        push_pointer((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    });
    // Gives the window frames in which to see the pointer over the button before the press
    // arrives.
    run.pause(150ms);
    run.act("press " + name, [] { push_button(true); });
    // Holds the button down for a while, so the press and the release do not fall together.
    run.pause(150ms);
    run.act("release " + name, [] { push_button(false); });
}

// Clicks a technology window button once it is drawn enabled.
void click_technology_button(PlayRun& run, const std::string& label)
{
    auto target = std::make_shared<std::optional<UiRect>>();
    run.until("the enabled " + label + " button", [&run, target, label] {
        auto const* drawn = technology_drawn(run);
        auto const* button = drawn ? drawn->button(label) : nullptr;
        // A disabled button is drawn too but would ignore the click, so the wait goes on until it
        // is enabled.
        if (!button || !button->enabled)
            return false;
        *target = button->rect;
        return true;
    });
    click_rect(run, label, target);
}

void allocate_and_refund(PlayRun& run)
{
    run.sign_in_and_enter("Tech_Runner", std::string(specialist_pilot));
    run.act("dock", [&run] { send_dock(*run.shell().net); });
    run.until("docked", [&run] { return run.play() && run.play()->game.docked.has_value(); });
    run.act("walk into the station", [&run] {
        if (!run.server->enter_station_interior(specialist_pilot))
            run.failures.push_back("the universe lets the docked pilot into the interior");
    });
    // The service requests below read the visit from this character, so they must come after this
    // wait.
    run.until("on foot in the concourse", [&run] { return walker(run) && walker(run)->state; });

    use_service_point(run, specialist);
    run.until("the specialist's window shows the record", [&run] {
        auto const* drawn = technology_drawn(run);
        return drawn && drawn->shows("Technology Grid") && drawn->shows("12 POINTS AVAILABLE")
            && drawn->shows("Thruster Tuning");
    }, 60s);
    // The absence of the text means something only once the window has drawn its contents, which
    // the wait above ensures; it also makes the unchecked pointer valid here.
    run.act("an account sign-in is offered no development tools", [&run] {
        if (technology_drawn(run)->shows("DEVELOPMENT TOOLS"))
            run.failures.push_back("the development tools show for an account sign-in");
    });
    run.picture("technology-open");

    click_technology_button(run, "Apply 1 pt");
    // Waits for the server's rank, the redrawn total (12 - 1 = 11) and the end of the pending
    // request, so the refund click meets a settled window.
    run.until("the server allocated the rank", [&run] {
        auto const* drawn = technology_drawn(run);
        return thruster_rank(run) == 1 && drawn && drawn->shows("11 POINTS AVAILABLE") && !run.play()->technology_window.pending;
    });
    run.picture("technology-allocated");

    click_technology_button(run, "Refund +1 pt");
    run.until("the server refunded the rank", [&run] {
        auto const* drawn = technology_drawn(run);
        return thruster_rank(run) == 0 && drawn && drawn->shows("12 POINTS AVAILABLE") && !run.play()->technology_window.pending;
    });
    run.picture("technology-refunded");

    run.act("close the service", [&run] { end_service_interaction(run.play()->character_play); });
    run.until("the specialist's window is gone", [&run] { return !technology_drawn(run); });

    use_service_point(run, pilot_services_point);
    // The stored colour #3E7EB9 has red 0x3E, which is 62; the later checks for red above 62 rest
    // on this starting value.
    run.until("Pilot Services opens synchronized", [&run] {
        auto const* drawn = pilot_drawn(run);
        return drawn && drawn->shows("SYNCHRONIZED") && drawn->shows("#3E7EB9");
    });
    run.picture("pilot-services-open");

    auto red = std::make_shared<std::optional<UiRect>>();
    run.until("the red channel field", [&run, red] {
        auto const* drawn = pilot_drawn(run);
        *red = drawn ? drawn->control("R") : std::nullopt;
        return red->has_value();
    });
    // Starts 8 pixels inside the left edge at mid-height, which leaves the drag room to the right.
    run.act("point at the red channel", [red] { push_pointer((*red)->x0 + 8, ((*red)->y0 + (*red)->y1) / 2); });
    run.pause(150ms);
    run.act("press on it", [] { push_button(true); });
    for (int step = 1; step <= 6; ++step) {
        run.pause(100ms);
        // Moves in steps of 25 pixels, so the sixth ends at 8 + 150 = 158 pixels from the left
        // edge. Positions are measured from the rectangle saved before the press, so they do not
        // depend on how the field is redrawn meanwhile.
        run.act("drag right", [red, step] { push_pointer((*red)->x0 + 8 + float(step) * 25, ((*red)->y0 + (*red)->y1) / 2); });
    }
    run.pause(150ms);
    run.act("release the drag", [] { push_button(false); });
    // Red must have risen above 62, and the preview must carry the same red as the edit, before
    // anything is applied.
    run.until("the edit is unsaved and previewed on the suit", [&run] {
        auto const* drawn = pilot_drawn(run);
        auto const& state = run.play()->pilot_services;
        auto const& preview = run.play()->character_play.appearance_preview;
        return drawn && drawn->shows("UNSAVED") && state.edited_rgb[0] > 62 && preview && (*preview)[0] == state.edited_rgb[0];
    });
    run.picture("pilot-services-edited");

    auto apply = std::make_shared<std::optional<UiRect>>();
    run.until("the Apply color button", [&run, apply] {
        auto const* drawn = pilot_drawn(run);
        *apply = drawn ? drawn->control("Apply color") : std::nullopt;
        return apply->has_value();
    });
    click_rect(run, "Apply color", apply);
    // The server's colour, the client's stored colour and the edited one must agree. The test for
    // red above 62 rules out agreement on the old colour.
    run.until("the universe stores the colour and the window is synchronized", [&run] {
        auto const pilot = run.server->pilot(specialist_pilot);
        auto const* drawn = pilot_drawn(run);
        auto const& state = run.play()->pilot_services;
        return pilot && pilot->suit_rgb == state.edited_rgb && state.stored_rgb == state.edited_rgb && drawn
            && drawn->shows("SYNCHRONIZED") && pilot->suit_rgb[0] > 62;
    });
    run.picture("pilot-services-applied");
}

// Counts distinct colours at every third pixel in both directions: a 300 by 200 window gives 100 x
// 67 = 6700 samples. Smooth-edged text adds many shades, while a bare panel has few.
size_t technology_run_colours(const RgbaImage& image, const UiRect& rect)
{
    std::set<uint32_t> colours;
    // Left and top edges are raised to 0 before the cast, because converting a negative float to
    // an unsigned integer is undefined; the far edges are cut to the image size.
    for (uint32_t y = uint32_t(std::max(0.0f, rect.y0)); y < std::min<uint32_t>(image.height, uint32_t(rect.y1)); y += 3)
        for (uint32_t x = uint32_t(std::max(0.0f, rect.x0)); x < std::min<uint32_t>(image.width, uint32_t(rect.x1)); x += 3) {
            size_t const p = (size_t(y) * image.width + x) * 4;
            // Packs red, green and blue into one integer and leaves alpha out, so pixels that
            // differ only in opacity count as one colour.
            colours.insert(uint32_t(image.pixels[p]) << 16 | uint32_t(image.pixels[p + 1]) << 8 | image.pixels[p + 2]);
        }
    return colours.size();
}

// Each picture must show one of the two windows with its text in it.
std::optional<std::string> technology_picture_fault(const RgbaImage& image)
{
    // The check receives only the image, so the window's place comes from the current run's state.
    PlayRun& run = play_run();
    std::optional<UiRect> shown;
    if (auto const* drawn = technology_drawn(run))
        shown = drawn->window;
    else if (auto const* pilot = pilot_drawn(run))
        shown = pilot->window;
    if (!shown)
        return "shows neither the technology window nor Pilot Services";
    size_t const colours = technology_run_colours(image, *shown);
    // Nine sampled colours are the fewest that pass.
    if (colours <= 8)
        return "does not show the window's text (" + std::to_string(colours) + " colours)";
    return std::nullopt;
}

using TechnologyWindow = PlayWindowTest;

TEST_F(TechnologyWindow, PilotAllocatesAndRefundsARankThenAppliesASuitColour)
{
    auto const interior = specialist_concourse();
    ASSERT_TRUE(interior.has_value()) << "the concourse's collision world builds";
    // The script runs in a child process, and the test passes only if that exits with 0 and its
    // error output matches the ok line. The picture count must equal the number of pictures the
    // script takes, six here.
    EXPECT_EXIT(run_play_in_window({ .ok_line = "technology ok",
                    .universe = [&](tervanix::test::UniverseServerOptions& universe) {
                        universe.universe.station_interior = interior;
                    },
                    .script = allocate_and_refund,
                    .pictures = 6,
                    .artifact_folder = "technology",
                    .picture_fault = technology_picture_fault }),
        testing::ExitedWithCode(0), "technology ok");
}

} // namespace
} // namespace tervanix::client::test
