/*
 * Keeps a cache of player station exteriors in step with what the scenery names.
 * refresh_station_exteriors collects the named revisions, drops cached stations that are no longer
 * named, and builds a missing revision once its document is held, remembering failures in the
 * refused set. built_exterior only reads that cache, so the refresh has to come before it in a
 * frame.
 */
#include "client/play/station_exteriors.h"

#include "common/logging.h"
#include "station_exterior/construction.h"

#include <cmath>
#include <set>

namespace tervanix::client::play {

namespace {

// The exterior revisions the scenery names now, by station id.
std::map<uint64_t, uint64_t> named_exteriors(const PlayState& play)
{
    // Holds one revision per station: if two statics name the same station, the one visited last
    // wins.
    std::map<uint64_t, uint64_t> named;
    for (auto const& [id, visual] : play.visuals.statics)
        if (auto const* ref = std::get_if<StationExteriorRef>(&visual.content))
            named.insert_or_assign(ref->station, ref->revision);
    return named;
}

// The published document of exactly this revision, when the game state holds it.
const net::StationExteriorView* published_revision(const PlayState& play, uint64_t station, uint64_t revision)
{
    auto const found = play.game.station_exteriors.find(net::StationId { station });
    if (found == play.game.station_exteriors.end() || found->second.revision != revision
        || !found->second.document)
        return nullptr;
    return &found->second;
}

} // namespace

double published_exterior_radius(const net::Footprint& plot)
{
    double const half_extent = plot.half_extent;
    double const half_height = plot.half_height;
    // Half the diagonal of the plot's box, rounded up to the next ten. With half_extent 200 and
    // half_height 50 it is sqrt(2500 + 80000), about 287.2, so the result is 290.
    return std::ceil(std::sqrt(half_height * half_height + 2 * half_extent * half_extent) / 10) * 10;
}

Result<BuiltExterior> build_station_exterior(const net::StationExteriorView& published, const PlayAssets& assets)
{
    if (!published.document)
        return make_error("no exterior is published");
    if (!assets.exterior_part)
        return make_error("the station kit is not available");
    // TRY returns a validation error straight to the caller, so the loop below sees only parts of
    // a document that fits its plot.
    station_exterior::Assembly const assembly =
        TRY(station_exterior::validate_document(published.footprint, *published.document));
    BuiltExterior built;
    built.revision = published.revision;
    built.prefab.id = station_exterior::player_asset_id(published.station.value, published.revision);
    built.prefab.radius = published_exterior_radius(published.footprint);
    for (station_exterior::Part const& part : assembly.parts()) {
        auto const handle = assets.exterior_part(part.shape, part.paint);
        // One missing kit part fails the whole build, and the parts gathered so far are discarded
        // with it.
        if (!handle)
            return make_error("the station kit part " + std::string(station_exterior::shape_id(part.shape)) + " is not available");
        built.prefab.parts.push_back(
            engine::PrefabPartInstance { part.transform, *handle, assetfmt::PartRole::Static });
    }
    return built;
}

void refresh_station_exteriors(PlayState& play, const PlayAssets& assets)
{
    StationExteriorCache& cache = play.flight_view.exteriors;
    auto const named = named_exteriors(play);
    std::erase_if(cache.built, [&](auto const& entry) { return !named.contains(entry.first); });
    if (!assets.exterior_part)
        return; // no kit to build with: the boxes stay
    for (auto const& [station, revision] : named) {
        auto const held = cache.built.find(station);
        // An older revision does not count as held, but it stays cached until its replacement is
        // built. built_exterior hides it meanwhile by comparing revisions.
        if (held != cache.built.end() && held->second.revision == revision)
            continue;
        // The key is the pair, so a refused revision is skipped without a new warning each frame,
        // while another revision of the same station still gets its own attempt.
        if (cache.refused.contains({ station, revision }))
            continue;
        auto const* published = published_revision(play, station, revision);
        if (!published)
            continue; // the box stands in until the document arrives
        auto built = build_station_exterior(*published, assets);
        if (!built) {
            TLOG_WARN("client::play", "invalid published exterior station={} asset={} error={}", station,
                station_exterior::player_asset_id(station, revision), built.error().one_line());
            cache.refused.insert({ station, revision });
            continue;
        }
        cache.built.insert_or_assign(station, std::move(*built));
    }
}

const BuiltExterior* built_exterior(const PlayState& play, const StationExteriorRef& ref)
{
    auto const found = play.flight_view.exteriors.built.find(ref.station);
    if (found == play.flight_view.exteriors.built.end() || found->second.revision != ref.revision)
        return nullptr;
    return &found->second;
}

} // namespace tervanix::client::play
