/*
 * Finds the running program's path and classifies and words operating system errors.
 */
#include "platform/os/paths.h"

#include <cerrno>

namespace tervanix::os {

Result<std::filesystem::path> current_executable_path()
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return make_error(os_error_text(error));
    return path;
}

bool is_file_not_found(std::error_code error)
{
    // The second case arises when a path goes through something that is not a folder.
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

std::string os_error_text(std::error_code error)
{
    // Values in these two categories are errno numbers; others get no number.
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return error.message() + " (os error " + std::to_string(error.value()) + ")";
    return error.message();
}

} // namespace tervanix::os
