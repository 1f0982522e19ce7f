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

private:
    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace tervanix::test
