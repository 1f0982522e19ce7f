/*
 * Turns a station layout into a piece list and a table of prefab handles once, then pushes
 * instances and lights from them on each draw. Building and drawing both derive the table key with
 * `station_piece_kit_name`, which is how a piece finds the prefab requested for it. Readiness is
 * judged through a callback; the draw supplies one that looks in the asset store, so it pushes
 * nothing while a handle is unresolved. Lighting is set last, after the instances.
 */
#include "client/ground/station_visuals.h"

#include "assetfmt/station_kit.h"
#include "net/codec.h"

#include <glm/gtc/matrix_transform.hpp>

#include <numbers>

namespace tervanix::client {

namespace {

bool lit_piece(const sim::StationInteriorPiece& piece)
{
    return piece.kind == sim::StationPieceKind::DockControl
        || (piece.kind == sim::StationPieceKind::Prop && piece.prop == net::StationPropKind::Console);
}

// Null both for a handle past the end of the store and for a slot with no prefab in it, so callers
// treat the two alike as not loaded.
const engine::PrefabAsset* station_asset_loaded(const engine::AssetStore& store, uint32_t handle)
{
    return handle < store.prefabs.size() && store.prefabs[handle] ? &*store.prefabs[handle] : nullptr;
}

// Overwrites the frame's star light and shadow but appends its lamps, so local lights already in
// the list stay.
void light_interior(const StationKitVisuals& visuals, engine::DrawList& draw, glm::dvec3 eye)
{
    glm::vec3 const sun = glm::normalize(glm::vec3(-0.45f, -0.35f, 0.82f));
    draw.star_dir = sun;
    draw.star_color = { 2.4f, 2.55f, 2.7f };
    draw.shadow = engine::DirectionalShadowSettings { sun, 90.0f, 240.0f, 0.0015f };
    size_t lamps = 0;
    for (const sim::StationInteriorPiece& piece : visuals.pieces) {
        // The cap counts lamps placed, not pieces visited: with six consoles among fifty pieces,
        // the first four consoles are lit.
        if (lamps == STATION_KIT_LAMPS)
            break;
        if (!lit_piece(piece))
            continue;
        ++lamps;
        engine::LocalLight lamp;
        // Half a unit above the piece's top: centre height 1.0 and half height 0.6 give 2.1. The
        // eye is subtracted in double before narrowing to float, which keeps precision far from
        // the origin.
        glm::dvec3 const at { piece.center[0], piece.center[1], double(piece.center[2]) + piece.half_extents[2] + 0.5 };
        lamp.position = glm::vec3(at - eye);
        lamp.direction = { 0, 0, -1 };
        lamp.color = { 1.0f, 0.9f, 0.74f };
        lamp.intensity = 1.0f;
        lamp.range = 5.0f;
        lamp.inner_cone = -1.0f;
        lamp.outer_cone = -1.0f;
        lamp.source_radius = 0.25f;
        lamp.source_length = 0.0f;
        draw.lights.push_back(lamp);
    }
}

} // namespace

std::string_view station_style_word(net::StationStyle style)
{
    switch (style) {
    case net::StationStyle::Frontier: return "frontier";
    case net::StationStyle::Occupied: return "occupied";
    case net::StationStyle::Alien: return "alien";
    }
    // Reached by a value outside the named styles; the asset id still gets a usable word.
    return "frontier";
}

std::string_view station_finish_word(net::StationFinish finish)
{
    switch (finish) {
    case net::StationFinish::Red: return "red";
    case net::StationFinish::Green: return "green";
    case net::StationFinish::Blue: return "blue";
    case net::StationFinish::Yellow: return "yellow";
    }
    return "red";
}

std::expected<StationKitVisuals, std::string> build_station_kit_visuals(
    const std::function<uint32_t(std::string_view)>& request_prefab, const net::StationLayout& layout,
    KitClock::time_point now)
{
    // A layout that fails here returns before any prefab is requested.
    auto interior = sim::compute_station_layout_digest(layout);
    if (!interior)
        return std::unexpected(net::wire_text(interior.error()));
    StationKitVisuals visuals;
    visuals.pieces = std::move(interior->pieces);
    visuals.digest = interior->digest;
    std::string_view const style = station_style_word(layout.appearance.style);
    std::string_view const finish = station_finish_word(layout.appearance.finish);
    for (const sim::StationInteriorPiece& piece : visuals.pieces) {
        std::string_view const name = sim::station_piece_kit_name(piece);
        // Pieces sharing a kit name share one request: ten pieces of one name cost a single
        // handle.
        if (visuals.prefabs.contains(name))
            continue;
        // Without a request function each name maps to handle 0.
        uint32_t const handle = request_prefab ? request_prefab(assetfmt::station_kit_asset_id(style, finish, name)) : 0;
        visuals.prefabs.emplace(std::string(name), handle);
    }
    visuals.requested_at = now;
    return visuals;
}

std::expected<bool, std::string> station_kit_readiness(
    const StationKitVisuals& visuals, const std::function<bool(uint32_t)>& prefab_pending, KitClock::time_point now)
{
    std::string pending;
    for (auto const& [name, handle] : visuals.prefabs) {
        // With no callback every prefab counts as pending; with no prefabs at all the kit is ready
        // at once.
        if (prefab_pending && !prefab_pending(handle))
            continue;
        if (!pending.empty())
            pending += ", ";
        pending += name;
    }
    if (pending.empty())
        return true;
    // The cast drops fractions, so 11.9 seconds counts as 11 and still waits, while 12.0 fails.
    auto const waited = std::chrono::duration_cast<std::chrono::seconds>(now - visuals.requested_at).count();
    if (waited > STATION_KIT_WAIT_SECONDS)
        return std::unexpected(
            "station kit assets did not load: " + pending + ". Re-cook the station kit and reconnect");
    return false;
}

std::expected<size_t, std::string> draw_station_kit_visuals(const StationKitVisuals& visuals,
    const engine::AssetStore& store, engine::DrawList& draw, glm::dvec3 eye, KitClock::time_point now)
{
    auto const pending = [&store](uint32_t handle) { return station_asset_loaded(store, handle) == nullptr; };
    auto ready = station_kit_readiness(visuals, pending, now);
    if (!ready)
        return std::unexpected(ready.error());
    // Still loading is a plain false from the readiness check but an error here, since the caller
    // asked for a drawing.
    if (!*ready)
        return std::unexpected(std::string("station kit is still loading"));
    size_t pushed = 0;
    for (const sim::StationInteriorPiece& piece : visuals.pieces) {
        auto const handle = visuals.prefabs.find(sim::station_piece_kit_name(piece));
        const engine::PrefabAsset* prefab = handle == visuals.prefabs.end() ? nullptr : station_asset_loaded(store, handle->second);
        if (!prefab)
            return std::unexpected(std::string("station kit prefab unavailable"));
        glm::dvec3 const centre { piece.center[0], piece.center[1], piece.center[2] };
        glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(centre - eye));
        // The matrices apply in reverse order: scale, turn about z, then move. Half extents are
        // therefore along the unturned axes; a piece 4 by 0.2 with one quarter turn lies 4 long
        // along y. Five turns count as one.
        model = glm::rotate(model, float(piece.quarter_turns % 4) * std::numbers::pi_v<float> / 2, glm::vec3(0, 0, 1));
        model = glm::scale(model,
            glm::vec3(2 * piece.half_extents[0], 2 * piece.half_extents[1], 2 * piece.half_extents[2]));
        for (const engine::PrefabPartInstance& part : prefab->parts) {
            // The part's own transform applies first, inside the prefab. The count is of parts, so
            // a piece with three parts adds three.
            draw.rigid.push_back({ model * part.transform, part.render_handle });
            ++pushed;
        }
    }
    light_interior(visuals, draw, eye);
    return pushed;
}

} // namespace tervanix::client
