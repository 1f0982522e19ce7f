/*
 * Turns the play state into a list of marker views and paints them one at a time. The builders
 * take ships, then drones, then a locked deposit or wreck; each position must be finite, project,
 * and project to a finite point before it gets a box. They only read the state, and the list order
 * is the painting order for a caller that walks it from the front. The painter draws a view and
 * reports where its parts went. The survey waypoint is separate geometry that keeps a point inside
 * the surface's margins.
 */
#include "client/hud/world_markers.h"

#include "client/hud/hud_text.h"
#include "client/play/view_helpers.h"
#include "client/ui/ui_fonts.h"
#include "sim/game_data.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace tervanix::client::hud {
namespace {

// Shield and hull are fractions of 1, and a value a hair under full does not bring up the bars:
// 0.997 counts as whole, 0.99 as damaged.
constexpr float damaged_below = 0.995f;

bool damaged(float shield, float hull)
{
    // A NaN compares false, so it never counts as damage.
    return shield < damaged_below || hull < damaged_below;
}

// The projection is a callback and may return a point holding NaN or infinity, which must not
// reach the box arithmetic.
bool finite_point(HudPoint p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Sets only the geometry: a half of 24 gives a 48 by 48 box around the anchor. The rest keeps its
// defaults, so until the caller adds more the marker is neutral, without bars, brackets or text.
HudStatusPanelView boxed(HudPoint anchor, float half, float bar_width)
{
    HudStatusPanelView view;
    view.anchor = anchor;
    view.box = { anchor.x - half, anchor.y - half, anchor.x + half, anchor.y + half };
    view.bar_width = bar_width;
    return view;
}

// For a player's ship npc stays empty and only the name is filled in.
struct ShipIdentity {
    std::string name;
    std::optional<net::NpcIdentity> npc;
};

// Gives none when the id is unknown or belongs to something other than a ship, so callers need
// their own wording for that case. The last line takes any actor that is not an NPC for a player;
// std::get would throw on a third kind.
std::optional<ShipIdentity> ship_identity(const play::PlayState& play, net::NetId id)
{
    auto const found = play.game.entities.find(id);
    if (found == play.game.entities.end())
        return std::nullopt;
    auto const* ship = std::get_if<net::entity_static::Ship>(&found->second.static_data);
    if (!ship)
        return std::nullopt;
    if (auto const* npc = std::get_if<net::actor_identity::Npc>(&ship->actor))
        return ShipIdentity { play::npc_label(npc->value).name, npc->value };
    return ShipIdentity { std::get<net::actor_identity::Player>(ship->actor).name, std::nullopt };
}

// Falls back to the raw hull id when the game data is not loaded or does not know the hull.
std::string hull_name(const play::PlayState& play, const std::string& hull_id)
{
    if (play.game_data)
        if (auto const def = sim::find_hull_def(*play.game_data, hull_id))
            return def->display_name;
    return hull_id;
}

// Adds up the amounts across all kinds of cargo; an empty hold gives 0.
float cargo_units(const std::vector<net::CargoLine>& cargo)
{
    float sum = 0;
    for (auto const& [kind, amount] : cargo)
        sum += amount;
    return sum;
}

// Joins the drawn positions with the entity records by id. The position comes from the drawn set,
// the health and identity from the record, and a ship without a ship record gets no marker.
void add_ship_markers(std::vector<HudStatusPanelView>& out, const play::PlayState& play,
    const MarkerProjection& project, std::optional<glm::dvec2> own_position)
{
    for (auto const& [id, position] : play.drawn_ships) {
        // While the own id is not known the optional is empty and equals no id, so no ship is left
        // out here.
        if (id == play.game.own_net_id)
            continue;
        auto const record = play.game.entities.find(id);
        if (record == play.game.entities.end())
            continue;
        auto const* ship = std::get_if<net::entity_static::Ship>(&record->second.static_data);
        if (!ship || !std::isfinite(position.x) || !std::isfinite(position.y))
            continue;
        auto const at = project(position.x, position.y);
        if (!at || !finite_point(*at))
            continue;
        // Before the first state arrives the ship counts as whole, so it does not flash empty
        // bars.
        float const shield = record->second.latest ? record->second.latest->shield : 1.0f;
        float const hull = record->second.latest ? record->second.latest->hp : 1.0f;
        bool const selected = play.target_lock == id;
        HudStatusPanelView view = boxed(*at, 24, 44);
        view.selected = selected;
        view.brackets = selected;
        auto const* npc = std::get_if<net::actor_identity::Npc>(&ship->actor);
        view.target_class = npc ? faction_class(npc->value.faction) : TargetClass::Neutral;
        // An unselected, undamaged ship still gets a view in the list, but with no bars, brackets
        // or text the painter draws nothing for it.
        if (selected || damaged(shield, hull)) {
            view.has_shield = view.has_hull = true;
            view.shield = shield;
            view.hull = hull;
        }
        if (selected) {
            std::string const range = play::format_range(own_position, position.x, position.y);
            if (npc) {
                play::NpcLabel const label = play::npc_label(npc->value);
                view.title = label.name;
                view.line2 = hull_name(play, ship->hull);
                view.line3 = fmt::format("{} · {}", label.standing, range);
            } else {
                view.title = std::get<net::actor_identity::Player>(ship->actor).name;
                view.line2 = hull_name(play, ship->hull);
                view.line3 = range;
            }
        }
        out.push_back(std::move(view));
    }
}

// Unlike ships, drones carry their shield and hull in the drawn set. The entity record serves only
// for the name, so a drone without one is still marked.
void add_drone_markers(std::vector<HudStatusPanelView>& out, const play::PlayState& play,
    const MarkerProjection& project, std::optional<glm::dvec2> own_position)
{
    for (auto const& [id, drone] : play.drawn_drones) {
        if (!std::isfinite(drone.position.x) || !std::isfinite(drone.position.y))
            continue;
        auto const at = project(drone.position.x, drone.position.y);
        if (!at || !finite_point(*at))
            continue;
        bool const owned = play.game.own_net_id && *play.game.own_net_id == drone.owner;
        bool const selected = play.target_lock == id;
        auto const owner = ship_identity(play, drone.owner);
        HudStatusPanelView view = boxed(*at, 16, 26);
        view.selected = selected;
        view.brackets = selected;
        // The pilot's own drones get the class that makes the painter add the diamond. Others take
        // the colour of the NPC faction that owns them; a player's drone, or one whose owner is
        // unknown, is neutral.
        view.target_class = owned ? TargetClass::OwnedDrone
            : owner && owner->npc ? faction_class(owner->npc->faction)
                                  : TargetClass::Neutral;
        if (selected || damaged(drone.shield, drone.hull)) {
            view.has_hull = true;
            view.hull = drone.hull;
            // With its shield at zero a drone shows the hull bar alone, where a ship would show an
            // empty shield track.
            view.has_shield = drone.shield > 0;
            view.shield = drone.shield;
        }
        if (selected) {
            // Stays as the name unless the record, the game data and the drone definition are all
            // found.
            std::string name = "Drone";
            auto const record = play.game.entities.find(id);
            if (record != play.game.entities.end() && play.game_data)
                if (auto const* spawn = std::get_if<net::entity_static::Drone>(&record->second.static_data))
                    if (auto const def = sim::find_drone_def(*play.game_data, spawn->drone))
                        name = def->display_name;
            view.title = name;
            view.line2 = owner ? fmt::format("{}'s drone", owner->name) : fmt::format("drone · ship {}", drone.owner.value);
            // Slots count from zero and bays from one, so slot 0 reads BAY 1.
            view.line3 = fmt::format("BAY {} · {}", drone.slot + 1,
                play::format_range(own_position, drone.position.x, drone.position.y));
        }
        out.push_back(std::move(view));
    }
}

// Covers locked things that the ship and drone passes do not. A locked ship or drone matches
// neither branch at the end, so it is not marked twice.
void add_selected_object(std::vector<HudStatusPanelView>& out, const play::PlayState& play,
    const MarkerProjection& project, std::optional<glm::dvec2> own_position)
{
    if (!play.target_lock)
        return;
    auto const record = play.game.entities.find(*play.target_lock);
    if (record == play.game.entities.end())
        return;
    // Shared by both kinds of object: the same position checks as for ships, always selected, and
    // no bars.
    auto const place = [&](glm::dvec2 position, TargetClass target_class, std::string title, std::string line2) {
        if (!std::isfinite(position.x) || !std::isfinite(position.y))
            return;
        auto const at = project(position.x, position.y);
        if (!at || !finite_point(*at))
            return;
        HudStatusPanelView view = boxed(*at, 24, 44);
        view.selected = true;
        view.brackets = true;
        view.target_class = target_class;
        view.title = std::move(title);
        view.line2 = std::move(line2);
        view.line3 = play::format_range(own_position, position.x, position.y);
        out.push_back(std::move(view));
    };
    if (auto const* scenery = std::get_if<net::entity_static::Scenery>(&record->second.static_data)) {
        // Scenery without a deposit can be locked but gets no marker.
        if (!scenery->deposit)
            return;
        std::string name = play.game_data ? play::resource_display_name(*play.game_data, scenery->deposit->kind)
                                          : scenery->deposit->kind;
        // The fraction is shown as a whole percentage: 0.42 reads 42% REMAINING.
        place({ scenery->transform.pos.x, scenery->transform.pos.y }, TargetClass::Resource, std::move(name),
            fixed_text(scenery->deposit->fraction * 100.0, 0) + "% REMAINING");
    } else if (auto const* wreck = std::get_if<net::entity_static::Wreck>(&record->second.static_data)) {
        place({ wreck->transform.pos.x, wreck->transform.pos.y }, TargetClass::Wreck, "Cargo Wreck",
            fixed_text(cargo_units(wreck->cargo), 0) + " CARGO UNITS");
    }
}

} // namespace

// Hostile is also the answer for a value outside the list, so a new faction shows as an enemy
// until it gets a case. Without a default label the compiler can warn about the one left out.
TargetClass faction_class(net::NpcFaction faction)
{
    switch (faction) {
    case net::NpcFaction::Civilian:
        return TargetClass::Neutral;
    case net::NpcFaction::StarwardVigil:
        return TargetClass::Friendly;
    case net::NpcFaction::HollowCrown:
        break;
    }
    return TargetClass::Hostile;
}

// The own position goes only into the range texts; it has no say in which markers are made or
// where they sit.
std::vector<HudStatusPanelView> build_world_markers(const play::PlayState& play, const MarkerProjection& project,
    std::optional<glm::dvec2> own_position)
{
    std::vector<HudStatusPanelView> markers;
    // At most one a ship and a drone, and the selected object: one allocation
    // instead of a regrowth that moves every marker made so far.
    markers.reserve(play.drawn_ships.size() + play.drawn_drones.size() + 1);
    add_ship_markers(markers, play, project, own_position);
    add_drone_markers(markers, play, project, own_position);
    add_selected_object(markers, play, project, own_position);
    return markers;
}

HudStatusPanelLayout show_hud_status_panel(HudPainter& painter, const HudStatusPanelView& view, bool texts_allowed)
{
    HudStatusPanelLayout layout;
    layout.box = view.box;
    layout.text_x = view.anchor.x;
    layout.text_top = view.box.y1 + 7;
    auto const [x0, y0, x1, y1] = view.box;
    float const ax = view.anchor.x;
    // A width that is not finite or not positive becomes 0. The bars then have no width, though
    // the layout still reports them as shown.
    float const w = std::isfinite(view.bar_width) && view.bar_width > 0 ? view.bar_width : 0.0f;

    if (view.has_hull) {
        layout.hull_shown = true;
        layout.hull_bar = { ax - w / 2, y0 - 10, ax + w / 2, y0 - 7 };
    }
    if (view.has_shield) {
        layout.shield_shown = true;
        // The shield bar sits above the hull bar and drops into its place when there is none. For
        // a box top at 100 the hull bar spans 90 to 93 and the shield bar 85 to 88.
        layout.shield_bar = view.has_hull ? HudRect { ax - w / 2, y0 - 15, ax + w / 2, y0 - 12 }
                                          : HudRect { ax - w / 2, y0 - 10, ax + w / 2, y0 - 7 };
    }
    auto const bar = [&](HudRect r, float fraction, HudColor colour) {
        painter.fill_rect(r, 0, palette::marker_bar_track);
        // The finite test comes first because clamp passes NaN through. A bad fraction shows an
        // empty track; 0.5 of a 44 wide bar fills 22.
        float const f = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
        if (w * f > 0)
            painter.fill_rect({ r.x0, r.y0, r.x0 + w * f, r.y1 }, 0, colour);
    };
    if (layout.shield_shown)
        bar(layout.shield_bar, view.shield, palette::shield_blue);
    if (layout.hull_shown)
        bar(layout.hull_bar, view.hull, palette::hull_red);

    HudColor const class_colour = target_class_colour(view.target_class);
    if (view.brackets) {
        // Each bracket arm is 26% of the shorter side, held between 5 and 12: a 48 box gives
        // 12.48, cut to 12, and a 32 box 8.32.
        float arm = 0.26f * std::min(x1 - x0, y1 - y0);
        if (std::isnan(arm))
            arm = 0.26f * (x1 - x0);
        arm = std::isnan(arm) ? 5.0f : std::clamp(arm, 5.0f, 12.0f);
        auto const l = [&](float ax0, float ay0, float bx, float by) {
            painter.line({ ax0, ay0 }, { bx, by }, 1.5f, palette::orange);
        };
        // Two strokes start at each corner and run inwards along the edges.
        l(x0, y0, x0 + arm, y0);
        l(x0, y0, x0, y0 + arm);
        l(x1, y0, x1 - arm, y0);
        l(x1, y0, x1, y0 + arm);
        l(x0, y1, x0 + arm, y1);
        l(x0, y1, x0, y1 - arm);
        l(x1, y1, x1 - arm, y1);
        l(x1, y1, x1, y1 - arm);
        painter.stroke_circle(view.anchor, 2.5f, 1, class_colour);
    }
    if (view.target_class == TargetClass::OwnedDrone) {
        // The diamond is centred 5 left of the box and 7 across, so a gap of 1.5 remains. It does
        // not depend on the drone being selected.
        float const dx = x0 - 5;
        float const dy = (y0 + y1) / 2;
        layout.diamond_shown = true;
        layout.diamond = { dx - 3.5f, dy - 3.5f, dx + 3.5f, dy + 3.5f };
        painter.closed_polyline({ { dx, dy - 3.5f }, { dx + 3.5f, dy }, { dx, dy + 3.5f }, { dx - 3.5f, dy } }, 1.5f,
            palette::drone_cyan);
    }
    // The layout is complete here, so it is the same with and without text.
    if (!texts_allowed)
        return layout;
    // The cursor moves on only past lines that exist, so a missing one leaves no gap. With all
    // three present they start 0, 15 and 27 below the text top.
    float y = layout.text_top;
    if (view.title) {
        painter.text({ ax, y }, TextAnchor::CentreTop, body_strong_family, 12, palette::text_white,
            truncate_label(*view.title, 28));
        y += 15;
    }
    if (view.line2) {
        // Upper-cased before the cut, so the limit of 38 applies to the text as drawn.
        painter.text({ ax, y }, TextAnchor::CentreTop, mono_medium_family, 9, class_colour,
            truncate_label(to_upper_text(*view.line2), 38));
        y += 12;
    }
    if (view.line3)
        painter.text({ ax, y }, TextAnchor::CentreTop, mono_family, 8.5f, palette::dim_grey,
            truncate_label(to_upper_text(*view.line3), 38));
    return layout;
}

// On a 1280 by 720 surface the box runs from (40, 54) to (1240, 666) around (640, 360). A
// projection at (1500, 360) is then off screen, its card sits at (1240, 360) and its direction is
// (1, 0).
SurveyWaypoint place_survey_waypoint(HudPoint size, std::optional<HudPoint> projected, glm::dvec2 offset)
{
    float const min_x = 40, min_y = 54;
    // On a surface narrower than 80 the box shrinks to a line at 40 rather than turning inside
    // out, since clamp requires its lower bound not to exceed the upper.
    float const max_x = std::max(size.x - 40, 40.0f);
    float const max_y = std::max(size.y - 54, 54.0f);
    HudPoint const centre { (min_x + max_x) / 2, (min_y + max_y) / 2 };
    SurveyWaypoint out;
    out.distance_m = std::hypot(offset.x, offset.y);
    HudPoint point;
    if (projected && finite_point(*projected)) {
        point = *projected;
        // Tested before the clamp, after which any point would pass; the edges count as inside.
        out.on_screen = point.x >= min_x && point.x <= max_x && point.y >= min_y && point.y <= max_y;
    } else {
        double const length = std::hypot(offset.x, offset.y);
        // World y grows upwards and screen y downwards, hence the flipped sign. A zero or infinite
        // offset has no heading and puts the point at the centre.
        glm::dvec2 const unit = length > 0 && std::isfinite(length) ? glm::dvec2(offset.x, -offset.y) / length
                                                                    : glm::dvec2(0, 0);
        // Pushes the point far past the edge so that the clamp brings it back to the border: an
        // offset of (0, 500) lands at the top centre. The axes are clamped separately, so a
        // diagonal offset can end in a corner.
        point = { centre.x + static_cast<float>(10000 * unit.x), centre.y + static_cast<float>(10000 * unit.y) };
        out.on_screen = false;
    }
    out.point = { std::clamp(point.x, min_x, max_x), std::clamp(point.y, min_y, max_y) };
    // Taken from the clamped point, so it leads to where the card sits. At the very centre it
    // falls back to up.
    HudPoint const d { out.point.x - centre.x, out.point.y - centre.y };
    float const length_sq = d.x * d.x + d.y * d.y;
    if (length_sq > 1.1920929e-7f) {
        float const length = std::sqrt(length_sq);
        out.direction = { d.x / length, d.y / length };
    } else {
        out.direction = { 0, -1 };
    }
    return out;
}

} // namespace tervanix::client::hud
