/*
 * Gives each security level its display text and instantiates the catalogue's wire templates.
 */
#include "net/universe_records.h"

#include "net/wire_rules.h"

namespace tervanix::net {

std::string_view security_label(SecurityLevel level)
{
    switch (level) {
    case SecurityLevel::High: return "High security";
    case SecurityLevel::Low: return "Low security";
    case SecurityLevel::Lawless: return "Lawless";
    }
    // Reached only by a value outside the enum, which gets an empty label.
    return {};
}

TERVANIX_WIRE_INSTANTIATE(SecurityLevel);
TERVANIX_WIRE_INSTANTIATE(UniverseSystemInfo);
TERVANIX_WIRE_INSTANTIATE(UniverseGateConnectionInfo);
TERVANIX_WIRE_INSTANTIATE(UniverseCatalogInfo);

} // namespace tervanix::net
