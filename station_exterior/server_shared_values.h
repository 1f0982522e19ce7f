#pragma once
// Values of the station exterior kit that must equal the server's exactly.
// Shared with the server: a change here changes every station's seed, so it
// is made only together with the server's.

#include <string_view>

namespace tervanix::station_exterior {

// The key-derivation context of station seeds: 39 ASCII bytes naming the
// station style, the purpose (identity) and version 1. Distinct from the
// kit's layout and content contexts.
inline constexpr std::string_view identity_context = "vorlane station exterior :: identity v1";
static_assert(identity_context.size() == 39);

} // namespace tervanix::station_exterior
