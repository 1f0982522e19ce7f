#include "tests/support/xvfb_server.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tervanix::test {

namespace {

// How long Xvfb may take to start before the case gives up on it.
constexpr std::chrono::seconds xvfb_start_limit { 120 };

// ctest sets TERVANIX_WINDOW_CORES on every case of a test program: the cores
// it set aside for the case's window, or 0 for a case not named among its
// program's window suites. A window drawn beside other windows without cores
// of its own can fall under a frame a second on a small machine.
bool window_has_no_cores()
{
    char const* cores = std::getenv("TERVANIX_WINDOW_CORES");
    return cores && std::string_view(cores) == "0";
}

} // namespace

XvfbServer::XvfbServer(std::string const& screen)
{
    if (window_has_no_cores()) {
        std::fprintf(stderr, "this case opens a window, but ctest set no cores aside for it: name its suite among "
                             "its test program's WINDOW_SUITES (cmake/tervanix.cmake)\n");
        return;
    }
    int fds[2];
    if (pipe(fds) != 0)
        return;
    std::string fd_text = std::to_string(fds[1]);
    char const* argv[] = { "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
        "-noreset", nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        m_pid = -1;
        close(fds[0]);
        return;
    }
    // Xvfb writes the number once it is ready to serve; the pipe ends early
    // when it exits. Pinned to two cores beside other windows it can take
    // many seconds to start; a closed pipe would make it fail for good, so
    // it is waited for as long as a stuck one is worth waiting for.
    std::string number;
    auto const deadline = std::chrono::steady_clock::now() + xvfb_start_limit;
    pollfd waiting { fds[0], POLLIN, 0 };
    for (;;) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        int const ready = poll(&waiting, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number.push_back(c);
    }
    if (number.empty())
        std::fprintf(stderr, "Xvfb ended or wrote no display number within %lld s\n",
            static_cast<long long>(xvfb_start_limit.count()));
    close(fds[0]);
    if (!number.empty())
        m_display = ":" + number;
}

XvfbServer::~XvfbServer()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

void XvfbServer::use_for_sdl() const
{
    setenv("DISPLAY", m_display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus", 1);
}

} // namespace tervanix::test
