// Process entry: fault reports first, then the client's main body; its error
// chain becomes "Error: ..." on standard error and exit status 1.

#include "client/client_main.h"
#include "platform/os/fault_report.h"
#include "platform/os/thread_name.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    tervanix::os::install_fault_reports();
    tervanix::os::set_current_thread_name("main");

    std::vector<std::string> const arguments(argv, argv + argc);
    tervanix::Result<void> const result = tervanix::client::client_main(arguments);
    if (!result) {
        std::fflush(stdout);
        std::string const text = "Error: " + result.error().multi_line() + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
        return 1;
    }
    return 0;
}
