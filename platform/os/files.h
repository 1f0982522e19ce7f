#pragma once
// Reading whole files.

#include "common/error.h"

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace tervanix::os {

// The whole content of the file at `path`; the operating system's error code
// when it cannot be opened or read, and EFBIG ("File too large") when it holds
// more than `max_bytes`, so a wrong path cannot make the reader swallow a
// device or a huge file.
std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path, size_t max_bytes);

} // namespace tervanix::os
