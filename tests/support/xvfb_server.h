#pragma once
// An Xvfb server of the test's own on a display it picks itself
// (-displayfd), so parallel test runs never collide. The display is empty
// when Xvfb could not start.

#include <string>

#include <sys/types.h>

namespace tervanix::test {

class XvfbServer {
public:
    // `screen` is Xvfb's screen geometry, "1024x768x24" and the like.
    explicit XvfbServer(std::string const& screen = "1024x768x24");
    ~XvfbServer();
    XvfbServer(XvfbServer const&) = delete;
    XvfbServer& operator=(XvfbServer const&) = delete;

    std::string const& display() const { return m_display; }

    // Points SDL at this display, with silent audio and no session bus. On a
    // display of its own libdbus would autolaunch a bus by forking the
    // threaded test process, which can leave the forked child stuck on a lock
    // another thread held (as happens under the address sanitizer).
    void use_for_sdl() const;

private:
    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace tervanix::test
