#pragma once
// The module kit: every station exterior, procedural or player-built, is an
// assembly of modules of ten fixed kinds. `kit::module` builds one module of a
// kind at a world transform: its painted parts (unit shapes stretched, turned
// and placed, in world space) and its named sockets (module-local frames where
// other modules mate). Client and server build identical modules, so all of
// it is single-precision math in a fixed order.
//
//     Module const hub = kit::module(ModuleKind::Hub, glm::mat4(1.0f), 0);
//     glm::mat4 const out_in_world = hub.transform * hub.socket("out").transform;

#include "common/record.h"
#include "net/station_exterior_document.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::station_exterior {

// The order is also the order of the kit's material list.
TERVANIX_ENUM(Paint, uint8_t, Hull, Secondary, Frame, Dark, Accent, Glass, Lamp, Solar, Warning);
inline constexpr std::array<Paint, 9> all_paints { Paint::Hull, Paint::Secondary, Paint::Frame, Paint::Dark,
    Paint::Accent, Paint::Glass, Paint::Lamp, Paint::Solar, Paint::Warning };
// "hull", "secondary", ... "warning".
std::string_view paint_name(Paint paint);

// Unit shapes, centred on the origin with +z as their axis, inside the box
// from -0.5 to +0.5 on every axis.
TERVANIX_ENUM(Shape, uint8_t, Box, Chamfer, Drum, Ring, Dish);
inline constexpr std::array<Shape, 5> all_shapes { Shape::Box, Shape::Chamfer, Shape::Drum, Shape::Ring, Shape::Dish };
// The shape's mesh name: "box", "chamfer", "drum", "ring", "dish".
std::string_view shape_id(Shape shape);

// The kinds travel in the exterior document, which declares them.
using net::ModuleKind;
inline constexpr std::array<ModuleKind, 10> all_module_kinds { ModuleKind::Ring, ModuleKind::Hub,
    ModuleKind::Habitat, ModuleKind::Dock, ModuleKind::Cargo, ModuleKind::Reactor, ModuleKind::Radiator,
    ModuleKind::Relay, ModuleKind::Connector, ModuleKind::Solar };
// The short id ("ring", "hub", ...) and the display name that starts every
// module name ("Civic ring", "Pressure junction", ...).
std::string_view kind_id(ModuleKind kind);
std::string_view kind_label(ModuleKind kind);

// Two sockets mate only when their interfaces are equal.
TERVANIX_ENUM(Interface, uint8_t, Pressure, Utility);

// One rendered piece of a module.
struct Part {
    Shape shape = Shape::Box;
    Paint paint = Paint::Hull;
    // Unit shape to world: the module's world transform times the part's own
    // placement (scale by its size, then turn, then move).
    glm::mat4 transform { 1.0f };
    uint32_t module = 0; // index of the owning module in its assembly
    bool operator==(Part const&) const = default;
};

// A mating point. Its frame is module-local and rigid: the origin is the
// centre of the mating surface and +x points out of it.
struct Socket {
    std::string name;
    glm::mat4 transform { 1.0f };
    Interface interface = Interface::Pressure;
    bool operator==(Socket const&) const = default;
};

struct Module {
    std::string name; // "Civic ring 01": the label and index + 1, at least two digits
    ModuleKind kind = ModuleKind::Ring;
    glm::mat4 transform { 1.0f }; // the world transform it was built at
    std::vector<Part> parts;      // in build order, in world space
    std::vector<Socket> sockets;  // in build order, module-local

    // The first socket named `name`. Asking for a name the kind lacks is a
    // programming error and stops the program; names from documents or the
    // wire are searched in `sockets` by their callers.
    Socket const& socket(std::string_view name) const;
    bool operator==(Module const&) const = default;
};

// Whether all sixteen entries of a matrix are finite.
bool all_finite(glm::mat4 const& m);

// The eight corners (+-0.5, +-0.5, +-0.5) of the unit box, which holds every
// kit shape, carried by a part transform; x changes slowest.
std::array<glm::vec3, 8> unit_box_corners(glm::mat4 const& transform);

namespace kit {

// Builds one module of `kind` placed by `world`, with `index` as its index in
// its assembly. Depends only on its arguments; never fails.
Module module(ModuleKind kind, glm::mat4 const& world, uint32_t index);

} // namespace kit

} // namespace tervanix::station_exterior
