/*
 * Words the server's station refusals, placement issues and charter offers for the pilot, and
 * gathers the paged list of owned stations. The text functions keep no state; refusal_text first
 * asks refusal_audience where a refusal is shown, since one reason reads differently in the
 * exterior builder. StationDirectory does hold state: take is fed each page as it arrives and
 * returns the next request to send, while upsert and remove change single records in the same
 * list.
 */
#include "net/player_station_messages.h"

#include "net/wire_rules.h"

#include <algorithm>
#include <fmt/format.h>

namespace tervanix::net {

const char* refusal_reason_text(PlayerStationRefusalReason reason)
{
    using enum PlayerStationRefusalReason;
    // There is no default case, so a compiler that warns on unhandled enumerators can point out a
    // reason added without a text.
    switch (reason) {
    case InvalidRequest: return "Invalid station request";
    case AuthoredShipyardRequired: return "Purchase at an authored Shipyard";
    case DockControlRequired: return "Use Dock Control inside the station";
    case NotInSpace: return "Placement requires an active ship in space";
    case NoShip: return "No active ship";
    case StationNotFound: return "Station not found";
    case NotOwner: return "Only the owning Pilot may do that";
    case AccessDenied: return "Station access denied";
    case NoCharter: return "No Station Charter available";
    case InsufficientCredits: return "Insufficient credits";
    case InvalidName: return "Invalid station name";
    case NameTaken: return "That name is already used in this system";
    case InvalidPlacement: return "Placement is invalid";
    case StalePlacement: return "Placement preview expired; check it again";
    case StaleRevision: return "Station changed; refresh and try again";
    case ConstructionMustBeClosed: return "Close the station for construction first";
    case Occupied: return "Other Pilots are still inside";
    case NotEmpty: return "Station must be empty before decommissioning";
    case DraftNotFound: return "No saved layout draft";
    case DraftInvalid: return "Layout draft is invalid";
    case LayoutRevisionNotFound: return "Layout revision not found";
    case Internal: return "Station service unavailable";
    case ExteriorInvalid: return "Exterior must fit the building zone without overlapping modules";
    case OutOfBuildRange: return "Fly within 2 km of this station to build its exterior";
    }
    // Reached only by a value outside the enumerators; callers still get a valid string, never
    // null.
    return "";
}

RefusalAudience refusal_audience(StationRequestKind request)
{
    switch (request) {
    case StationRequestKind::RequestExterior:
    case StationRequestKind::SaveExterior:
    case StationRequestKind::PublishExterior: return RefusalAudience::ExteriorBuilder;
    case StationRequestKind::RequestFactory:
    case StationRequestKind::FactoryCommand: return RefusalAudience::FactorySection;
    // A request kind not named above, including one added later, lands on the general station
    // screens.
    default: return RefusalAudience::StationScreens;
    }
}

const char* refusal_text(StationRequestKind request, PlayerStationRefusalReason reason)
{
    // Both conditions must hold: a stale SaveExterior asks the pilot to reopen the builder, while
    // a stale FactoryCommand keeps the general text.
    if (reason == PlayerStationRefusalReason::StaleRevision
        && refusal_audience(request) == RefusalAudience::ExteriorBuilder)
        return "Exterior changed; close and reopen the builder to reload";
    return refusal_reason_text(reason);
}

namespace {

// At most one decimal, none when the value is whole: "500", "12.5".
std::string short_number(double value)
{
    // Rounding comes before the whole-number test, so 499.96 becomes "500.0" and then "500", while
    // 12.34 stays "12.3".
    std::string text = fmt::format("{:.1f}", value);
    if (text.ends_with(".0"))
        text.resize(text.size() - 2);
    return text;
}

} // namespace

std::string placement_issue_text(const PlayerStationPlacementIssue& issue)
{
    using namespace placement_issue;
    // One overload for each alternative and no catch-all, so a new placement issue does not
    // compile until it has a text here.
    struct Texts {
        std::string operator()(const WrongSystem&) const { return "Wrong star system"; }
        std::string operator()(const InvalidTransform&) const { return "Invalid position"; }
        std::string operator()(const TooFarFromShip& far) const
        {
            return fmt::format("Keep within {} m of your ship", short_number(far.maximum_distance));
        }
        std::string operator()(const OutsideBuildBoundary& outside) const
        {
            // The radius arrives in metres and is shown in kilometres: 20000 gives "20", 12500
            // gives "12.5".
            return fmt::format("Outside {} km build boundary", short_number(outside.maximum_radius / 1000));
        }
        std::string operator()(const SystemFull& full) const
        {
            return fmt::format("System station limit reached ({})", full.limit);
        }
        std::string operator()(const StationClearance&) const { return "Too close to another station"; }
        std::string operator()(const GateClearance&) const { return "Too close to a jump gate"; }
        std::string operator()(const SiteClearance&) const { return "Too close to an authored site"; }
        std::string operator()(const ResourceFieldClearance&) const { return "Too close to a resource field"; }
        std::string operator()(const GasCloudClearance&) const { return "Too close to a gas cloud"; }
        std::string operator()(const LandingApproachOverlap&) const { return "Blocks a landing approach"; }
    };
    return std::visit(Texts {}, issue);
}

std::string evacuation_text(StationId station)
{
    return fmt::format("Station {} evacuation in progress", station.value);
}

std::string charter_price_text(int64_t price)
{
    return fmt::format("{} cr", price);
}

bool can_purchase_charter(const player_station_message::CharterStatus& status)
{
    // Credits equal to the price are enough. A price of 0 or less offers no purchase, and
    // charter_shortfall_text stays silent for it too, so neither result implies the other.
    return status.price > 0 && status.credits >= status.price;
}

std::optional<const char*> charter_shortfall_text(const player_station_message::CharterStatus& status)
{
    if (status.price > 0 && status.credits < status.price)
        return "Insufficient credits";
    return std::nullopt;
}

// The first page fixes the revision and later pages must match it, so records of two revisions are
// never joined by paging. For example, a first page of revision 5 with next 12 asks for the page
// after 12 at revision 5; if that page comes back as revision 6, the list is emptied and the
// listing starts over.
std::optional<station_request::RequestDirectory> StationDirectory::take(const OwnedStationDirectoryPage& page)
{
    station_request::RequestDirectory const first_page {};
    if (!page.after) {
        revision = page.directory_revision;
        stations.clear();
        complete = false;
    } else if (!revision || *revision != page.directory_revision) {
        // Dropping the revision as well means that further late pages of the old listing are
        // refused here too, until a page without a cursor starts a new one.
        revision.reset();
        stations.clear();
        complete = false;
        return first_page;
    }
    // Merging by id rather than appending keeps a station single when it was already added by an
    // upsert between pages.
    for (const PlayerStationInfo& info : page.stations)
        upsert(info);
    if (page.next) {
        complete = false;
        // The revision is set on both paths that reach this point, so the request names the
        // listing it continues.
        return station_request::RequestDirectory { page.next, revision };
    }
    // Set only by a page without a next cursor; until then the list may be partial.
    complete = true;
    return std::nullopt;
}

void StationDirectory::upsert(const PlayerStationInfo& info)
{
    // A held record is replaced in place and keeps its position; a new id goes to the end.
    auto const held = std::ranges::find(stations, info.id, &PlayerStationInfo::id);
    if (held == stations.end())
        stations.push_back(info);
    else
        *held = info;
}

void StationDirectory::remove(StationId station)
{
    // An id that is not held leaves the list unchanged.
    std::erase_if(stations, [&](const PlayerStationInfo& info) { return info.id == station; });
}

TERVANIX_WIRE_INSTANTIATE(EvacuationReason);
TERVANIX_WIRE_INSTANTIATE(PlayerStationRefusalReason);
TERVANIX_WIRE_INSTANTIATE(PlayerStationPlacementIssue);
TERVANIX_WIRE_INSTANTIATE(OwnedStationDirectoryPage);
TERVANIX_WIRE_INSTANTIATE(PlayerStationServerMessage);

} // namespace tervanix::net
