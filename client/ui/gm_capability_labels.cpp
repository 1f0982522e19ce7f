/*
 * Turns capability values into fixed display texts by direct array lookup, so the table's order
 * must stay in step with the enum's values.
 */
#include "client/ui/gm_capability_labels.h"

#include "net/gm_messages.h"

#include <array>

namespace tervanix::client {

namespace {

// Indexed by the capability's value.
constexpr std::array<std::string_view, 33> capability_labels { "Account inspect", "Account warn", "Account kick",
    "Account suspend", "Account reactivate", "Account ban", "Moderation review", "Moderation mute",
    "Moderation redact", "Moderation announce", "Grant credits", "Grant ship", "Progression grant",
    "Progression reset", "Quest inspect", "Quest restore", "Quest reissue", "Quest abandon", "Quest force complete",
    "Realm observe", "World observe", "World travel", "World rescue", "World teleport", "Issue Vigil warrant",
    "Revoke Vigil warrant", "Repair ship", "Respawn Pilot", "NPC inspect", "Create temporary NPC",
    "Remove temporary NPC", "Audit read", "Possess NPC" };

} // namespace

std::string_view gm_capability_label(net::GmCapability capability)
{
    auto const index = static_cast<size_t>(capability);
    // The table has 33 entries: 32 reads "Possess NPC", while 33 and above get the fallback
    // instead of a read past the end.
    return index < capability_labels.size() ? capability_labels[index] : unknown_gm_capability_label;
}

std::vector<std::string_view> gm_capability_labels(std::span<const net::GmCapability> capabilities)
{
    // The views point at static texts, so the result stays valid after the input span is gone. An
    // empty span gives an empty list.
    std::vector<std::string_view> labels;
    labels.reserve(capabilities.size());
    for (net::GmCapability capability : capabilities)
        labels.push_back(gm_capability_label(capability));
    return labels;
}

} // namespace tervanix::client
