#include "common/text_file.h"

#include "common/utf8.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace tervanix {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::unexpected<Error> os_error(int code) { return make_error(std::generic_category().message(code)); }

} // namespace

Result<std::string> read_file(const std::filesystem::path& path)
{
    std::unique_ptr<std::FILE, FileCloser> const file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return os_error(errno);
    std::string text;
    char buffer[1 << 16];
    errno = 0;
    for (;;) {
        size_t const read = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, read);
        if (read < sizeof buffer)
            break;
    }
    if (std::ferror(file.get()))
        return os_error(errno != 0 ? errno : EIO);
    return text;
}

Result<std::string> read_text_file(const std::filesystem::path& path)
{
    std::string text = TRY(read_file(path));
    Utf8Fault const fault = find_utf8_fault(text);
    if (fault.offset != text.size())
        return make_error("file is not valid UTF-8 text (bad byte at offset " + std::to_string(fault.offset) + ")");
    return text;
}

} // namespace tervanix
