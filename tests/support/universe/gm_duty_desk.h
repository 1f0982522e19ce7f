#pragma once
// The GM duty stream of the test universe: what a "tervanix-gm/1" connection
// to the loopback server meets. A console pairs with the code the desk made at
// start (or resumes with a duty token it handed out), then observes one zone
// of the universe: its fixed objects, the pilots' ships and two scripted NPC
// ships per zone arrive as zone messages and snapshots ten times a second. The
// desk answers camera moves, NPC possession and steering, and the pilot
// support actions. A fixture, not a GM server: no accounts, nothing kept.
//
// Everything runs on the universe server's thread.

#include "platform/quic/quic.h"
#include "tests/support/universe/test_universe.h"

#include <asio/io_context.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tervanix::test {

struct GmDeskOptions {
    // The pairing code in its canonical form; empty: a fresh random one.
    std::string pairing_code;
};

class GmDutyDesk {
public:
    GmDutyDesk(asio::io_context& io, TestUniverse& universe, std::function<void(std::string_view)> log,
        GmDeskOptions options);
    ~GmDutyDesk();
    GmDutyDesk(const GmDutyDesk&) = delete;
    GmDutyDesk& operator=(const GmDutyDesk&) = delete;

    // The code a console pairs with ("ABCDE-FGHJK-MNPQR-STVWX"): a test
    // fixture's code, printed at start for the person at the console.
    const std::string& pairing_code() const;

    // Serves one GM connection until it ends.
    void adopt(quic::Connection connection);
    // Closes every GM connection.
    void close_all();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace tervanix::test
