#include "common/private_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace tervanix {

namespace fs = std::filesystem;

std::error_code create_private_folders(const fs::path& folder)
{
    // The missing part of the path, innermost first; the search stops at the
    // first folder that exists (or at an error that says why it cannot).
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        fs::file_status const status = fs::status(at, error);
        if (status.type() == fs::file_type::not_found) {
            missing.push_back(at);
            error.clear();
            if (at == at.parent_path())
                break;
            continue;
        }
        if (error)
            return error;
        if (status.type() != fs::file_type::directory)
            return std::make_error_code(std::errc::not_a_directory);
        break;
    }
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        if (::mkdir(made->c_str(), 0700) == 0)
            continue;
        int const failure = errno;
        // Another process made it first: fine when it is a folder.
        if (failure == EEXIST && fs::is_directory(*made, error))
            continue;
        return std::error_code(failure, std::generic_category());
    }
    return {};
}

} // namespace tervanix
