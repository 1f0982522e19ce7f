/*
 * Starts programs with posix_spawn, either in the foreground with both output streams captured
 * through pipes, or in the background with output going to a file, and manages temporary folders
 * for tests. A foreground run prepares argv and the environment, spawns, drains both pipes and
 * only then collects the child's status. A background object holds the child's pid until wait()
 * collects it; from then on the pid is -1 and the stored status is the answer. Failures to start
 * are thrown as std::runtime_error.
 */
#include "tests/support/process.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tervanix::test {

namespace {

std::vector<std::string> merged_environment(const ProcessOptions& options)
{
    // Keyed by name, so an override replaces the inherited entry instead of adding a second one
    // with the same name.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view const text(*entry);
        // Splits at the first '=' only, since a value may contain more: "A=b=c" gives the name "A"
        // and the value "b=c". An entry without '=' is dropped.
        size_t const equals = text.find('=');
        if (equals != std::string_view::npos)
            variables[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
    }
    for (const auto& [name, value] : options.environment) {
        // An empty string still counts as a value and yields "NAME="; only nullopt removes the
        // variable, and removing one that is not there does nothing.
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : variables)
        out.push_back(name + "=" + value);
    return out;
}

// The pointers borrow the strings' own buffers, so `strings` must stay alive and unchanged until
// posix_spawn has returned. The closing null pointer marks the end of the list, as argv and envp
// require.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Reads both pipes until both are closed, so neither child stream can block.
void drain(int out_fd, int err_fd, std::string& out, std::string& err)
{
    std::array<pollfd, 2> fds { pollfd { out_fd, POLLIN, 0 }, pollfd { err_fd, POLLIN, 0 } };
    std::array<std::string*, 2> sinks { &out, &err };
    int open = 2;
    while (open > 0) {
        // No timeout: the loop lasts until every holder of the write ends has closed them,
        // including any grandchild that inherited them.
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll failed");
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            // A closed stream is marked with fd -1, which poll skips with revents 0. Any other
            // event leads to a read, so a hang-up without data is noticed as end of file.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t const got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                // Bytes beyond one buffer stay in the pipe, and the next poll reports them again.
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // End of file or a real error closes the descriptor, which this function owns; an
                // interrupted read leaves it open for the next round.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

} // namespace

ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const ProcessOptions& options)
{
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps the original pipe ends out of the child. The dup2 copies on descriptors
    // 1 and 2 do not carry the flag, so they survive the exec.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

    std::vector<std::string> argv_strings = arguments;
    // The list is passed as the whole argv, first element included; the program path is filled in
    // only when the list is empty.
    if (argv_strings.empty())
        argv_strings.push_back(program.string());
    std::vector<std::string> env_strings = merged_environment(options);
    std::vector<char*> argv = pointers(argv_strings);
    std::vector<char*> envp = pointers(env_strings);

    pid_t pid = 0;
    int const spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must be closed before draining, or the pipes would never report end
    // of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // posix_spawn returns the error number itself, so strerror takes `spawned` and not errno.
    if (spawned != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(spawned));
    }

    ProcessResult result;
    // Draining comes before waitpid: a child blocked on a full pipe would never exit.
    drain(out_pipe[0], err_pipe[0], result.out, result.err);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

BackgroundProcess::BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& output)
    : m_output(output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Duplicating the descriptor, not opening the file twice, makes both streams share one file
    // offset, so neither overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    std::vector<std::string> argv_strings = arguments;
    if (argv_strings.empty())
        argv_strings.push_back(program.string());
    std::vector<char*> argv = pointers(argv_strings);
    pid_t pid = 0;
    int const spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(spawned));
    // Set only after a successful start, so a non-negative m_pid stands for a child that still has
    // to be collected.
    m_pid = pid;
}

BackgroundProcess::~BackgroundProcess()
{
    stop();
}

std::string BackgroundProcess::output() const
{
    // Reads the whole file anew on each call; a file that cannot be opened gives an empty string.
    std::ifstream file(m_output, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// Polls by rereading the output from its beginning about every 10 ms, so a line written before the
// call is found too.
std::optional<std::string> BackgroundProcess::wait_for_line(std::string_view prefix, std::chrono::milliseconds wait) const
{
    auto const until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        std::string const text = output();
        size_t start = 0;
        while (start < text.size()) {
            // Only lines ended by a newline count. With "ready\nport 78" and the prefix "port",
            // nothing matches until the rest of the number and its newline arrive.
            size_t const end = text.find('\n', start);
            if (end == std::string::npos)
                break; // a line still being written
            std::string_view const line(text.data() + start, end - start);
            if (line.starts_with(prefix))
                return std::string(line);
            start = end + 1;
        }
        // Looks for the end without collecting it: stop() does that.
        siginfo_t ended {};
        // With WNOHANG a running child leaves si_pid at zero, so a nonzero value means it has
        // ended; WNOWAIT keeps its status for waitpid. These checks follow the search, so even a
        // zero `wait` gets one look at the output.
        if (m_pid < 0 || waitid(P_PID, static_cast<id_t>(m_pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0
            || ended.si_pid != 0 || std::chrono::steady_clock::now() >= until)
            return std::nullopt;
        usleep(10'000);
    }
}

int BackgroundProcess::stop()
{
    if (m_pid < 0)
        return m_status;
    // An ended but uncollected child keeps its pid reserved, so this signal cannot reach an
    // unrelated process. The wait that follows has no time limit.
    kill(m_pid, SIGTERM);
    return wait();
}

void BackgroundProcess::send_signal(int signal_number)
{
    // Without this check, kill would get -1 after the child was collected and signal every process
    // the caller may signal.
    if (m_pid >= 0)
        kill(m_pid, signal_number);
}

bool BackgroundProcess::wait_until_catching(int signal_number, std::chrono::milliseconds wait) const
{
    if (m_pid < 0)
        return false;
    auto const caught = [&] {
        // "SigCgt:" in /proc/<pid>/status is the hexadecimal mask of the
        // signals with a handler; bit n - 1 stands for signal n.
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (!line.starts_with("SigCgt:"))
                continue;
            // A mask of 4002 (hexadecimal) has bits 1 and 14 set, so signals 2 and 15 have
            // handlers. `signal_number` must be at least 1 for the shift to be valid.
            uint64_t const mask = std::stoull(line.substr(7), nullptr, 16);
            return ((mask >> (signal_number - 1)) & 1u) != 0;
        }
        return false;
    };
    for (auto const until = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < until;) {
        if (caught())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look after the deadline, which also gives a zero `wait` its single check.
    return caught();
}

int BackgroundProcess::wait()
{
    if (m_pid < 0)
        return m_status;
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    // Marks the child as collected, so later calls to wait() and stop() return the stored status
    // and the destructor has nothing left to do.
    m_pid = -1;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m_status;
}

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tervanix-test-XXXXXX").string();
    // mkdtemp creates the folder and replaces the X's in place, which is why `pattern` is a
    // writable string.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempFolder::write(const std::filesystem::path& name, std::string_view content) const
{
    // `name` must be relative: joining an absolute path would discard m_path and write outside the
    // folder.
    std::filesystem::path const path = m_path / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

} // namespace tervanix::test
