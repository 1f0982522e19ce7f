#pragma once
// Runs a program as a child process and collects what it printed.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::test {

struct ProcessResult {
    int exit_status = -1; // the exit status, or -1 when a signal ended it
    int signal = 0;       // the ending signal, 0 when it exited
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Variables set (a value) or removed (nullopt) on top of this process's environment.
    std::map<std::string, std::optional<std::string>> environment;
};

// Runs `program` with `arguments` (argv[0] is the program path), standard input
// closed, and waits for it to end.
ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const ProcessOptions& options = {});

// A program running beside the caller, its standard output and error going
// to a file; stopped with SIGTERM (and waited for) when the object goes away.
class BackgroundProcess {
public:
    // Starts `program` with `arguments` (argv[0] is the program path).
    BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
        const std::filesystem::path& output);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // The first line of the output that starts with `prefix`, once it is
    // written; none when the process ended or `wait` passed first.
    std::optional<std::string> wait_for_line(std::string_view prefix, std::chrono::milliseconds wait) const;
    // Everything the process wrote so far.
    std::string output() const;
    // SIGTERM, then waits for the end; the exit status, -1 after a signal.
    int stop();
    // Sends `signal_number` (SIGINT, SIGKILL...) and returns at once.
    void send_signal(int signal_number);
    // Whether the process has installed a handler for `signal_number` within
    // `wait`: a signal sent before that takes the default action instead.
    bool wait_until_catching(int signal_number, std::chrono::milliseconds wait) const;
    // Waits for the end without a signal; the exit status, -1 after a signal.
    int wait();

private:
    std::filesystem::path m_output;
    int m_pid = -1;
    int m_status = -1;
};

// A fresh, empty folder under the system's temporary folder, removed with
// everything in it when the object goes away.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // Writes `content` to `name` inside the folder (creating folders on the way)
    // and returns the file's path.
    std::filesystem::path write(const std::filesystem::path& name, std::string_view content) const;

private:
    std::filesystem::path m_path;
};

} // namespace tervanix::test
