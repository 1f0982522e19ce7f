/*
 * Reads a file into memory in blocks of up to 16384 bytes and fails once it exceeds the caller's
 * limit.
 */
#include "platform/os/files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tervanix::os {

namespace {

std::error_code last_error()
{
    return std::error_code(errno, std::system_category());
}

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path, size_t max_bytes)
{
    FileDescriptor file { ::open(path.c_str(), O_RDONLY | O_CLOEXEC) };
    if (file.fd < 0)
        return std::unexpected(last_error());
    std::string content;
    char buffer[16384];
    for (;;) {
        ssize_t const got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // The error code is built before the descriptor's destructor runs, so close cannot
            // change errno first.
            return std::unexpected(last_error());
        }
        if (got == 0)
            break;
        // The content stays within max_bytes, so the subtraction cannot wrap. With a limit of
        // 20000, a 16384-byte block leaves room for 3616 more.
        if (static_cast<size_t>(got) > max_bytes - content.size())
            return std::unexpected(std::make_error_code(std::errc::file_too_large));
        content.append(buffer, static_cast<size_t>(got));
    }
    return content;
}

} // namespace tervanix::os
