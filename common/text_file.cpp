/*
 * Reads a whole file in three layers, each adding a condition or changing the error form.
 * read_file_bytes opens the path, checks the kind of the opened file and reads up to a limit,
 * reporting error codes. read_file drops the limit and turns the code into its message, and
 * read_text_file then requires valid UTF-8.
 */
#include "common/text_file.h"

#include "common/utf8.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace tervanix {

namespace {

struct FileDescriptor {
    explicit FileDescriptor(int fd_)
        : fd(fd_)
    {
    }
    // A copy would close the same descriptor number twice, perhaps after it had been given to
    // another file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
};

// Must run straight after the failed call, before another one can change errno.
std::error_code last_error()
{
    return { errno, std::system_category() };
}

class NotRegularFileCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "not a regular file"; }
    std::string message(int value) const override
    {
        switch (static_cast<NotRegularFile>(value)) {
        case NotRegularFile::named_pipe: return "not a regular file: a named pipe (FIFO)";
        case NotRegularFile::socket: return "not a regular file: a socket";
        case NotRegularFile::character_device: return "not a regular file: a character device";
        case NotRegularFile::block_device: return "not a regular file: a block device";
        case NotRegularFile::other: break;
        }
        return "not a regular file";
    }
};

// Nothing for a regular file; what else it is otherwise.
std::optional<std::error_code> refuse_unless_regular(mode_t mode)
{
    if (S_ISREG(mode))
        return std::nullopt;
    // Opening a folder for reading succeeds, so this check is what turns it away, with the
    // system's own code.
    if (S_ISDIR(mode))
        return std::error_code(EISDIR, std::system_category());
    if (S_ISFIFO(mode))
        return make_error_code(NotRegularFile::named_pipe);
    if (S_ISSOCK(mode))
        return make_error_code(NotRegularFile::socket);
    if (S_ISCHR(mode))
        return make_error_code(NotRegularFile::character_device);
    if (S_ISBLK(mode))
        return make_error_code(NotRegularFile::block_device);
    return make_error_code(NotRegularFile::other);
}

} // namespace

const std::error_category& not_regular_file_category()
{
    // Error codes compare categories by address, so all of them must share this one instance.
    static NotRegularFileCategory const category;
    return category;
}

// The kinds start at 1 because an error_code of value 0 tests as success.
std::error_code make_error_code(NotRegularFile kind)
{
    return { static_cast<int>(kind), not_regular_file_category() };
}

std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path, size_t max_bytes)
{
    // Without O_NONBLOCK, opening a named pipe waits for a writer; with it the
    // open returns at once and the kind of file is looked at before any read.
    FileDescriptor const file { ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) };
    if (file.fd < 0)
        return std::unexpected(last_error());
    struct stat status {};
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // the path is replaced meanwhile.
    if (::fstat(file.fd, &status) != 0)
        return std::unexpected(last_error());
    if (auto const refused = refuse_unless_regular(status.st_mode))
        return std::unexpected(*refused);

    std::string content;
    char buffer[1 << 16];
    for (;;) {
        ssize_t const got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0) {
            // A signal interrupted the read before it took any bytes, so trying again loses
            // nothing.
            if (errno == EINTR)
                continue;
            return std::unexpected(last_error());
        }
        if (got == 0)
            break;
        // content never exceeds max_bytes, so the subtraction cannot wrap, as adding the two sizes
        // could. With a limit of 100000 and 65536 bytes held, 34464 more are accepted and 34465
        // are refused. A file of exactly the limit passes.
        if (static_cast<size_t>(got) > max_bytes - content.size())
            return std::unexpected(std::make_error_code(std::errc::file_too_large));
        content.append(buffer, static_cast<size_t>(got));
    }
    return content;
}

Result<std::string> read_file(const std::filesystem::path& path)
{
    auto bytes = read_file_bytes(path);
    if (!bytes)
        return make_error(bytes.error().message());
    return std::move(*bytes);
}

Result<std::string> read_text_file(const std::filesystem::path& path)
{
    std::string text = TRY(read_file(path));
    Utf8Fault const fault = find_utf8_fault(text);
    // An offset equal to the size means that no fault was found.
    if (fault.offset != text.size())
        return make_error("file is not valid UTF-8 text (bad byte at offset " + std::to_string(fault.offset) + ")");
    return text;
}

} // namespace tervanix
