#pragma once
// The display labels of the GM capabilities the server grants a duty
// session, for the duty console's presence panel, which joins them with ", ".
// The labels are static texts in the order the server sent the capabilities;
// a value this client does not know reads "Unknown capability".
//
//     std::vector<std::string_view> labels = gm_capability_labels(presence.capabilities);

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tervanix::net {
enum class GmCapability : uint8_t;
} // namespace tervanix::net

namespace tervanix::client {

inline constexpr std::string_view unknown_gm_capability_label = "Unknown capability";

std::string_view gm_capability_label(net::GmCapability capability);
// One label a capability, the i-th label for the i-th value; duplicates stay.
std::vector<std::string_view> gm_capability_labels(std::span<const net::GmCapability> capabilities);

} // namespace tervanix::client
