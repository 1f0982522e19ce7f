/*
 * Cuts slash-separated text piece by piece without copying; the check stops at the first piece
 * that is not a name, while the splitter accepts any text.
 */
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

std::vector<std::string_view> split_at_slashes(std::string_view path)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        size_t const slash = path.find('/', start);
        // For the last piece slash is npos; npos - start still exceeds what remains, so substr
        // stops at the end.
        pieces.push_back(path.substr(start, slash - start));
        if (slash == std::string_view::npos)
            return pieces;
        start = slash + 1;
    }
}

} // namespace tervanix
