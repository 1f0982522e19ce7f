#pragma once
// Slash-separated relative paths held as text (asset paths, track ids).

#include <string_view>
#include <vector>

namespace tervanix {

// Every piece between slashes is a name: none empty, none "." or "..". So an
// empty path, a leading or trailing slash and a doubled slash all fail.
bool has_only_named_segments(std::string_view path);

// The pieces between slashes, empty ones included: "a//b/" gives "a", "",
// "b", "". The views borrow from `path`.
std::vector<std::string_view> split_at_slashes(std::string_view path);

} // namespace tervanix
