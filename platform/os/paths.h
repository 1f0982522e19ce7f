#pragma once
// Where the program and its files are.

#include "common/error.h"

#include <filesystem>
#include <system_error>

namespace tervanix::os {

// The running executable's own path, symbolic links resolved.
Result<std::filesystem::path> current_executable_path();

// True when `error` says that a file or a folder on its path does not exist.
bool is_file_not_found(std::error_code error);

// The operating system's text for an error code: "Permission denied (os error 13)".
std::string os_error_text(std::error_code error);

} // namespace tervanix::os
