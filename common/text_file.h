#pragma once
// Reading a whole file, as bytes or as UTF-8 text.
//
// Only regular files are read. A named pipe, a socket or a device is refused
// before a byte is taken, because reading one may wait for ever (a pipe with
// no writer) or never end (/dev/zero); opening never waits either.

#include "common/error.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

namespace tervanix {

// Why a path that exists is not read: what it is instead of a regular file.
enum class NotRegularFile {
    named_pipe = 1,
    socket,
    character_device,
    block_device,
    other,
};
const std::error_category& not_regular_file_category();
std::error_code make_error_code(NotRegularFile kind);

// The whole content of the file at `path`; the operating system's error code
// when it cannot be opened or read ("Is a directory" for a folder), a
// NotRegularFile code for a pipe, socket or device, and EFBIG ("File too
// large") when it holds more than `max_bytes`.
std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path,
    size_t max_bytes = std::numeric_limits<size_t>::max());

// The file's bytes. A file that cannot be opened or read (a directory, say)
// fails with the operating system's message ("No such file or directory"); a
// named pipe with "not a regular file: a named pipe (FIFO)".
Result<std::string> read_file(const std::filesystem::path& path);

// The file's bytes, which must be valid UTF-8. A file that cannot be opened
// or read fails as read_file does; bytes that are not UTF-8 fail naming the
// first bad byte.
Result<std::string> read_text_file(const std::filesystem::path& path);

} // namespace tervanix

template<>
struct std::is_error_code_enum<tervanix::NotRegularFile> : std::true_type { };
