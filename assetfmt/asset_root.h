#pragma once
// The cooked assets folder of the source tree this program was built from.

#include <filesystem>

namespace tervanix::assetfmt {

// Fixed when the program is built; touches no file and never fails.
std::filesystem::path default_asset_root();

} // namespace tervanix::assetfmt
