#pragma once
// Creating the per-user folders the program keeps its files in (settings,
// caches, data) so that only their owner can read them.
//
//     if (std::error_code error = create_private_folders(data_home / "vorlane" / "config"))
//         ... report it ...

#include <filesystem>
#include <system_error>

namespace tervanix {

// Creates every missing folder on `folder`'s path with mode 0700, as the XDG
// base-directory rules ask; folders already there keep their mode. Success
// when the whole path exists as folders afterwards, also when another process
// created part of it meanwhile.
std::error_code create_private_folders(const std::filesystem::path& folder);

} // namespace tervanix
