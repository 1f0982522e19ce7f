#pragma once
// Slash-separated relative paths held as text (asset paths, track ids).

#include <string_view>

namespace tervanix {

// Every piece between slashes is a name: none empty, none "." or "..". So an
// empty path, a leading or trailing slash and a doubled slash all fail.
bool has_only_named_segments(std::string_view path);

} // namespace tervanix
