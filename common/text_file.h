#pragma once
// Reading a whole file, as bytes or as UTF-8 text.

#include "common/error.h"

#include <filesystem>
#include <string>

namespace tervanix {

// The file's bytes. A file that cannot be opened or read (a directory, say)
// fails with the operating system's message ("No such file or directory").
Result<std::string> read_file(const std::filesystem::path& path);

// The file's bytes, which must be valid UTF-8. A file that cannot be opened
// or read fails with the operating system's message ("No such file or
// directory"); bytes that are not UTF-8 fail naming the first bad byte.
Result<std::string> read_text_file(const std::filesystem::path& path);

} // namespace tervanix
