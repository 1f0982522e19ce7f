// A window run's click waits for its widget to be drawn in two frames
// running, each frame's log read alone: a window that appears lays itself out
// in its second frame, so a widget seen in one frame, or in two frames apart,
// has no settled place to click yet.

#include "client/ui/ui_item_log.h"
#include "tests/client/play_window_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tervanix::client::test {
namespace {

struct ClickWaitCase {
    std::string name;
    std::vector<bool> drawn;   // whether each frame draws the widget
    int ready_after = 0;       // the frame after which the click may go ahead; 0: none
};

TEST(PlayWindowClick, WaitsForTheWidgetInTwoFramesRunning)
{
    std::vector<ClickWaitCase> const cases {
        { "drawn in the first two frames", { true, true }, 2 },
        { "first drawn in the second frame", { false, true }, 0 },
        { "first drawn in the second frame, then again", { false, true, true }, 3 },
        { "drawn, gone a frame, drawn again", { true, false, true }, 0 },
        { "drawn, gone a frame, drawn twice", { true, false, true, true }, 4 },
        { "never drawn", { false, false, false }, 0 },
    };
    auto const find_accept = [](const UiItemLog& log) { return log.find("Accept"); };
    for (auto const& c : cases) {
        UiItemLog log;
        int frames_running = 0;
        int ready_after = 0;
        for (size_t frame = 0; frame < c.drawn.size() && !ready_after; ++frame) {
            log.items.push_back({ .label = "Close" });
            if (c.drawn[frame])
                log.items.push_back({ .label = "Accept", .rect = { float(frame), 0, 10, 10 } });
            if (drawn_in_two_frames(log, find_accept, frames_running))
                ready_after = int(frame) + 1;
        }
        EXPECT_EQ(ready_after, c.ready_after) << c.name;
        if (ready_after) {
            EXPECT_EQ(find_accept(log)->rect.x0, float(ready_after - 1)) << c.name << ": the latest frame's place";
        }
    }
}

} // namespace
} // namespace tervanix::client::test
