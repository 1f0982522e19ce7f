/*
 * Turns a module kind, a world matrix and an index into a finished module. kit::module makes a
 * fresh Builder, runs the table of that kind on it and then moves out the two lists it filled. The
 * larger pieces all break down into Builder::part, the one place that appends parts, and
 * Builder::socket, the one place that appends sockets. Parts are stored in world space, sockets in
 * the module's own space. The name lookups index fixed tables by enum value, so their entries must
 * keep the enum's order.
 */
#include "station_exterior/kit.h"

#include "station_exterior/kit_builder.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tervanix::station_exterior {

std::string_view paint_name(Paint paint)
{
    static constexpr std::array<std::string_view, 9> names { "hull", "secondary", "frame", "dark", "accent", "glass",
        "lamp", "solar", "warning" };
    return names[static_cast<size_t>(paint)];
}

std::string_view shape_id(Shape shape)
{
    static constexpr std::array<std::string_view, 5> ids { "box", "chamfer", "drum", "ring", "dish" };
    return ids[static_cast<size_t>(shape)];
}

std::string_view kind_id(ModuleKind kind)
{
    static constexpr std::array<std::string_view, 10> ids { "ring", "hub", "habitat", "dock", "cargo", "reactor",
        "radiator", "relay", "connector", "solar" };
    return ids[static_cast<size_t>(kind)];
}

std::string_view kind_label(ModuleKind kind)
{
    static constexpr std::array<std::string_view, 10> labels { "Civic ring", "Pressure junction", "Habitat",
        "Service hangar", "Freight rack", "Power plant", "Thermal radiator", "Communications mast",
        "Transfer bridge", "Solar array" };
    return labels[static_cast<size_t>(kind)];
}

Socket const& Module::socket(std::string_view wanted) const
{
    // The result refers into the sockets vector, so it ends with the module or when that vector
    // reallocates.
    for (Socket const& candidate : sockets) {
        if (candidate.name == wanted)
            return candidate;
    }
    std::fprintf(stderr, "%s has no socket named %.*s\n", name.c_str(), int(wanted.size()), wanted.data());
    std::abort();
}

bool all_finite(glm::mat4 const& m)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    return true;
}

std::array<glm::vec3, 8> unit_box_corners(glm::mat4 const& transform)
{
    std::array<glm::vec3, 8> corners;
    size_t k = 0;
    // The corner index counts in binary, x as 4, y as 2 and z as 1: corner 5 is (+0.5, -0.5,
    // +0.5).
    for (float const x : { -0.5f, 0.5f })
        for (float const y : { -0.5f, 0.5f })
            for (float const z : { -0.5f, 0.5f })
                corners[k++] = glm::vec3 { transform * glm::vec4 { x, y, z, 1.0f } };
    return corners;
}

namespace kit {

namespace {

glm::mat4 translation(vec3 p)
{
    glm::mat4 m { 1.0f };
    m[3] = glm::vec4(p, 1.0f);
    return m;
}

glm::mat4 scaling(vec3 s)
{
    glm::mat4 m { 1.0f };
    m[0][0] = s.x;
    m[1][1] = s.y;
    m[2][2] = s.z;
    return m;
}

float sign_of(float y) { return y >= 0 ? 1.0f : -1.0f; }

std::string module_name(ModuleKind kind, uint32_t index)
{
    char number[24];
    // Widened before adding 1, so the largest 32-bit index prints 4294967296 instead of wrapping
    // to 00.
    std::snprintf(number, sizeof number, "%02llu", static_cast<unsigned long long>(index) + 1);
    std::string name { kind_label(kind) };
    name += ' ';
    name += number;
    return name;
}

} // namespace

quat turn_about(vec3 axis, float angle)
{
    return glm::angleAxis(angle, axis);
}

quat shortest_arc(vec3 from, vec3 onto)
{
    constexpr float epsilon = std::numeric_limits<float>::epsilon();
    float const c = glm::dot(from, onto);
    if (c > 1.0f - 2.0f * epsilon)
        return quat { 1, 0, 0, 0 };
    // For opposite vectors both 1 + c and the cross product vanish, which leaves nothing to
    // normalize. The half turn about +y is right only when `from` is perpendicular to y.
    if (c < -(1.0f - 2.0f * epsilon))
        return turn_about(unit_y, pi);
    vec3 const v = glm::cross(from, onto);
    // (1 + c, cross) points along the half-angle quaternion, so normalizing replaces any
    // trigonometry. From +z onto +x, c is 0 and the cross product is +y, giving (0.707, 0, 0.707,
    // 0), a quarter turn about +y.
    return glm::normalize(quat { 1.0f + c, v.x, v.y, v.z });
}

Builder::Builder(glm::mat4 const& world, uint32_t index)
    : m_world(world)
    , m_index(index)
{
}

void Builder::part(Shape shape, Paint paint, vec3 p, vec3 size, quat turn)
{
    // The size applies first, along the part's own axes. Scaling after the turn would shear a
    // slanted part.
    glm::mat4 const placement = translation(p) * glm::mat4_cast(turn) * scaling(size);
    m_parts.push_back(Part { shape, paint, m_world * placement, m_index });
}

void Builder::solid(Shape shape, Paint paint, vec3 p, vec3 size)
{
    part(shape, paint, p, size, quat { 1, 0, 0, 0 });
}

void Builder::box_at(Paint paint, vec3 p, vec3 size)
{
    solid(Shape::Box, paint, p, size);
}

void Builder::armor(Paint paint, vec3 p, vec3 size)
{
    solid(Shape::Chamfer, paint, p, size);
}

void Builder::cylinder(Paint paint, vec3 p, float diameter, float length, vec3 axis)
{
    part(Shape::Drum, paint, p, vec3 { diameter, diameter, length }, shortest_arc(unit_z, axis));
}

void Builder::beam(vec3 a, vec3 b, float width, Paint paint)
{
    vec3 const midpoint = (a + b) / 2.0f;
    float const length = glm::distance(a, b);
    // The box's x axis becomes the beam. The ends must differ, since a zero difference has no
    // direction to normalize.
    part(Shape::Box, paint, midpoint, vec3 { length, width, width }, shortest_arc(unit_x, glm::normalize(b - a)));
}

// The normal must be a unit vector, either vertical or in the x-y plane: the turn about +z reads
// just n.x and n.y.
void Builder::socket(std::string name, vec3 p, vec3 n, Interface interface)
{
    // A vertical normal turns about +y; any other turns about +z, which keeps
    // the frame's z axis up.
    quat const turn = std::abs(n.z) > 0.999f ? turn_about(unit_y, -n.z * (pi / 2.0f))
                                             : turn_about(unit_z, std::atan2(n.y, n.x));
    m_sockets.push_back(Socket { std::move(name), translation(p) * glm::mat4_cast(turn), interface });
}

void Builder::collar(vec3 p, vec3 n)
{
    // Each drum is centred behind the mating plane. This one is 0.9 long and 0.45 back, so its
    // front face lies exactly at p; the last one ends 1.65 behind it.
    cylinder(Paint::Frame, p - 0.45f * n, 9.2f, 0.9f, n);
    cylinder(Paint::Secondary, p - 1.1f * n, 8.4f, 0.45f, n);
    cylinder(Paint::Dark, p - 1.4f * n, 7.2f, 0.5f, n);
}

void Builder::pressure(std::string name, vec3 p, vec3 n)
{
    socket(std::move(name), p, n, Interface::Pressure);
    collar(p, n);
}

void Builder::utility(std::string name, vec3 p, vec3 n)
{
    socket(std::move(name), p, n, Interface::Utility);
    cylinder(Paint::Frame, p - 0.3f * n, 3.0f, 0.6f, n);
}

void Builder::windows(std::initializer_list<float> xs, float y, float z)
{
    for (float const x : xs) {
        box_at(Paint::Dark, { x, y, z }, { 1.85f, 0.18f, 1.15f });
        // The offset follows the sign of y, so the pane lies on the outer side of either wall: y =
        // -9.45 puts it at -9.57. A y of 0 counts as positive.
        box_at(Paint::Glass, { x, y + 0.12f * sign_of(y), z }, { 1.15f, 0.1f, 0.58f });
    }
}

void Builder::top_panel(vec3 p, vec2 panel, Paint paint)
{
    // The dark plate is 0.25 larger each way, which leaves a border of 0.125 around the painted
    // one.
    armor(Paint::Dark, p, { panel.x + 0.25f, panel.y + 0.25f, 0.5f });
    armor(paint, p + vec3 { 0, 0, 0.28f }, { panel.x, panel.y, 0.45f });
}

void Builder::service_box(vec3 p, float w)
{
    armor(Paint::Frame, p, { w, 0.8f * w, 1.3f });
    armor(Paint::Secondary, p + vec3 { 0, 0, 0.6f }, { 0.9f * w, 0.7f * w, 0.3f });
    for (float const k : { -0.22f, 0.0f, 0.22f })
        box_at(Paint::Dark, { p.x + k * w, p.y, p.z + 0.79f }, { 0.1f * w, 0.49f * w, 0.14f });
    box_at(Paint::Lamp, { p.x, p.y - 0.405f * w, p.z }, { 0.25f * w, 0.1f, 0.2f });
}

void Builder::hatch(vec3 p, float d)
{
    cylinder(Paint::Dark, p, d, 0.3f, unit_z);
    cylinder(Paint::Secondary, p + vec3 { 0, 0, 0.22f }, 0.74f * d, 0.2f, unit_z);
    box_at(Paint::Frame, { p.x, p.y, p.z + 0.38f }, { 0.3f * d, 0.18f, 0.15f });
}

Module module(ModuleKind kind, glm::mat4 const& world, uint32_t index)
{
    Builder builder { world, index };
    switch (kind) {
    case ModuleKind::Ring: civic_ring(builder); break;
    case ModuleKind::Hub: hub(builder); break;
    case ModuleKind::Habitat: habitat(builder); break;
    case ModuleKind::Dock: dock(builder); break;
    case ModuleKind::Cargo: cargo(builder); break;
    case ModuleKind::Reactor: reactor(builder); break;
    case ModuleKind::Radiator: radiator(builder); break;
    case ModuleKind::Relay: relay(builder); break;
    case ModuleKind::Connector: connector(builder); break;
    case ModuleKind::Solar: solar(builder); break;
    }
    // Braced initializers run left to right, and the take calls empty the builder, so this must
    // follow the table and happen once.
    return Module { module_name(kind, index), kind, world, builder.take_parts(), builder.take_sockets() };
}

} // namespace kit

} // namespace tervanix::station_exterior
