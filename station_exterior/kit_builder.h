#pragma once
// The builder that the module tables run: it holds a module's world matrix
// and index and appends parts and sockets in table order. Positions and sizes
// are module-local metres; a size is the part's extent along its own x, y and
// z; a turn is a unit quaternion. Internal to the kit.

#include "station_exterior/kit.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <initializer_list>

namespace tervanix::station_exterior::kit {

using glm::quat;
using glm::vec2;
using glm::vec3;

inline constexpr float pi = 3.14159265f;
inline constexpr vec3 unit_x { 1, 0, 0 };
inline constexpr vec3 unit_y { 0, 1, 0 };
inline constexpr vec3 unit_z { 0, 0, 1 };

// A turn by `angle` radians about a unit axis.
quat turn_about(vec3 axis, float angle);
// The shortest-arc turn from unit vector `from` onto unit vector `onto`;
// opposite vectors turn half about +y (the kit turns only from +x and +z).
quat shortest_arc(vec3 from, vec3 onto);

class Builder {
public:
    Builder(glm::mat4 const& world, uint32_t index);

    // world x T(p) x R(turn) x S(size).
    void part(Shape shape, Paint paint, vec3 p, vec3 size, quat turn);
    void solid(Shape shape, Paint paint, vec3 p, vec3 size);
    void box_at(Paint paint, vec3 p, vec3 size);
    void armor(Paint paint, vec3 p, vec3 size);
    // A drum of (diameter, diameter, length) turned from +z onto `axis`.
    void cylinder(Paint paint, vec3 p, float diameter, float length, vec3 axis);
    // A box from `a` to `b` with a square section of `width`.
    void beam(vec3 a, vec3 b, float width, Paint paint);

    // A socket frame at `p` whose +x is the outward normal `n`.
    void socket(std::string name, vec3 p, vec3 n, Interface interface);
    void collar(vec3 p, vec3 n);                  // 3 parts
    void pressure(std::string name, vec3 p, vec3 n); // socket and collar
    void utility(std::string name, vec3 p, vec3 n);  // socket and flange

    void windows(std::initializer_list<float> xs, float y, float z); // 2 parts each
    void top_panel(vec3 p, vec2 panel, Paint paint);                 // 2 parts
    void service_box(vec3 p, float width);                           // 6 parts
    void hatch(vec3 p, float diameter);                              // 3 parts

    std::vector<Part> take_parts() { return std::move(m_parts); }
    std::vector<Socket> take_sockets() { return std::move(m_sockets); }

private:
    glm::mat4 m_world;
    uint32_t m_index;
    std::vector<Part> m_parts;
    std::vector<Socket> m_sockets;
};

// The module tables, one builder per kind.
void civic_ring(Builder& b);
void hub(Builder& b);
void habitat(Builder& b);
void dock(Builder& b);
void cargo(Builder& b);
void reactor(Builder& b);
void radiator(Builder& b);
void relay(Builder& b);
void connector(Builder& b);
void solar(Builder& b);

} // namespace tervanix::station_exterior::kit
