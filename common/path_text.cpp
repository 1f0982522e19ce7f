#include "common/path_text.h"

namespace tervanix {

bool has_only_named_segments(std::string_view path)
{
    while (true) {
        size_t const slash = path.find('/');
        std::string_view const segment = path.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        path.remove_prefix(slash + 1);
    }
}

} // namespace tervanix
