/*
 * Turns a station document, a core plus a list of attachments, into placed modules, and edits
 * documents by changing that list. Modules are numbered with the core as 0 and each addition as
 * its list position plus one, and a parent must have a lower number than its child. One forward
 * pass can therefore place the whole station, and assemble relies on this as much as branch
 * removal does. Edits work on a copy and build the result before returning it, so a refused edit
 * leaves the caller's document as it was.
 */
#include "station_exterior/document.h"

#include "common/utf8.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <set>

namespace tervanix::station_exterior {

namespace {

// Applies to the squared length: 1.0001 is about the limit, which is a length of roughly 1.00005.
constexpr float rotation_tolerance = 0.0001f;
constexpr float half_pi = 1.57079633f;
constexpr float pi = 3.14159265f;

std::string module_text(uint64_t index) { return "module " + std::to_string(index); }

// A name is 1 to 96 bytes of UTF-8 that is not all white space and holds no
// control character. Text that is not UTF-8 is refused the same way.
bool valid_station_name(std::string const& name)
{
    return is_valid_utf8(name) && !trim_unicode_whitespace(name).empty() && name.size() <= MAX_STATION_NAME_BYTES
        && !contains_control_character(name);
}

bool finite_unit_quaternion(std::array<float, 4> const& q)
{
    for (float const component : q) {
        if (!std::isfinite(component))
            return false;
    }
    float const length_squared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    return std::abs(length_squared - 1.0f) <= rotation_tolerance;
}

// Names must match exactly. The pointer leads into the module's own socket list and is good only
// while that module stays where it is.
Socket const* find_socket(Module const& module, std::string const& name)
{
    for (Socket const& socket : module.sockets) {
        if (socket.name == name)
            return &socket;
    }
    return nullptr;
}

glm::mat4 translation(glm::vec3 offset)
{
    glm::mat4 m { 1.0f };
    m[3] = glm::vec4(offset, 1.0f);
    return m;
}

// Pre-multiplies every module and part transform by a translation. Socket
// transforms are module-local and stay, so every mating relation holds.
void shift(Assembly& assembly, glm::vec3 offset)
{
    glm::mat4 const by = translation(offset);
    for (Module& module : assembly.modules) {
        // Multiplying on the left moves the module along the assembly's axes, whatever its own
        // rotation.
        module.transform = by * module.transform;
        for (Part& part : module.parts)
            part.transform = by * part.transform;
    }
}

template<typename Fn>
void for_each_corner(Assembly const& assembly, Fn&& fn)
{
    for (Part const& part : assembly.parts()) {
        for (glm::vec3 const corner : unit_box_corners(part.transform))
            fn(corner);
    }
}

// Validates and places every module; the result is not yet centred.
Result<Assembly> assemble(Document const& document)
{
    if (document.version != DOCUMENT_VERSION)
        return make_error("unsupported station document version " + std::to_string(document.version));
    if (!valid_station_name(document.name))
        return make_error("station name must contain 1 to 96 bytes and no control characters");
    // The core takes one place as well, so the additions must stay one below the limit.
    if (document.additions.size() >= MAX_MODULES)
        return make_error("station module limit is " + std::to_string(MAX_MODULES));
    if (!finite_unit_quaternion(document.core_rotation))
        return make_error("core rotation must be a finite unit quaternion");

    auto const [qx, qy, qz, qw] = document.core_rotation;
    Assembly assembly;
    // The document stores the quaternion as x, y, z, w, but the glm constructor takes w first.
    assembly.modules.push_back(kit::module(document.core, glm::mat4_cast(glm::quat { qw, qx, qy, qz }), 0));
    size_t part_count = assembly.modules.front().parts.size();
    // Pairs of module number and socket name already used by a connection, on either side of it.
    std::set<std::pair<uint64_t, std::string>> occupied;
    std::array<std::optional<Module>, all_module_kinds.size()> prototypes;

    for (size_t position = 0; position < document.additions.size(); ++position) {
        Attachment const& addition = document.additions[position];
        auto const i = static_cast<uint32_t>(position + 1);
        // Rules out cycles and forward references, and also keeps the lookup of the parent module
        // below within the list.
        if (addition.parent >= i)
            return make_error(module_text(i) + " must attach to an earlier parent");
        if (addition.roll >= 4)
            return make_error(module_text(i) + " roll must be 0, 1, 2 or 3");
        if (addition.parent_socket.size() > MAX_SOCKET_NAME_BYTES || addition.child_socket.size() > MAX_SOCKET_NAME_BYTES)
            return make_error(module_text(i) + " socket name is too long");
        // A module's sockets and part count do not depend on its index or
        // placement, so one unplaced module of each kind serves every addition.
        std::optional<Module>& cached = prototypes[static_cast<size_t>(addition.kind)];
        if (!cached)
            cached = kit::module(addition.kind, glm::mat4 { 1.0f }, i);
        Module const& prototype = *cached;
        // This reference and the socket found through it point into the module list, which may
        // reallocate when the new module is appended. Both are last used before that.
        Module const& parent = assembly.modules[addition.parent];
        Socket const* parent_socket = find_socket(parent, addition.parent_socket);
        if (parent_socket == nullptr)
            return make_error("parent " + std::to_string(addition.parent) + " has no socket " + addition.parent_socket);
        Socket const* child_socket = find_socket(prototype, addition.child_socket);
        if (child_socket == nullptr)
            return make_error(std::string(kind_label(addition.kind)) + " has no socket " + addition.child_socket);
        if (parent_socket->interface != child_socket->interface)
            return make_error(module_text(i) + " sockets have incompatible pressure/utility interfaces");
        if (!occupied.emplace(addition.parent, addition.parent_socket).second)
            return make_error(module_text(addition.parent) + " socket " + addition.parent_socket + " is already occupied");
        // The child's own mating socket is used up as well, so a later addition cannot attach to
        // it.
        occupied.emplace(i, addition.child_socket);
        // Read from right to left: the child's socket is brought to the origin, turned to face the
        // other way and rolled, moved to the parent's socket, and then placed in the assembly with
        // the parent.
        glm::mat4 const world = parent.transform * parent_socket->transform * mating_transform(addition.roll)
            * glm::inverse(child_socket->transform);
        if (!all_finite(world))
            return make_error(module_text(i) + " produced a nonfinite transform");
        // Counted from the prototype, so the limit is enforced before the placed module is
        // created.
        part_count += prototype.parts.size();
        if (part_count > MAX_PARTS)
            return make_error("station part limit is " + std::to_string(MAX_PARTS));
        assembly.modules.push_back(kit::module(addition.kind, world, i));
        assembly.connections.push_back(Connection { addition.parent, addition.parent_socket, i, addition.child_socket });
    }
    return assembly;
}

} // namespace

glm::mat4 mating_transform(uint8_t roll)
{
    // The half-turn about z acts first and sends the x axis to -x, so mated sockets face each
    // other. The roll then turns about x in quarter steps, which leaves that facing unchanged;
    // roll 1 is 90 degrees.
    glm::quat const rolled = glm::angleAxis(float(roll) * half_pi, glm::vec3 { 1, 0, 0 });
    glm::quat const reversed = glm::angleAxis(pi, glm::vec3 { 0, 0, 1 });
    return glm::mat4_cast(rolled * reversed);
}

Assembly Assembly::finish(Assembly assembly)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // Starting inside out lets the first corner set both limits. With no parts they would stay
    // infinite and their sum would be NaN, hence the flag.
    glm::vec3 low { infinity }, high { -infinity };
    bool any = false;
    for_each_corner(assembly, [&](glm::vec3 corner) {
        low = glm::min(low, corner);
        high = glm::max(high, corner);
        any = true;
    });
    glm::vec3 const centre = any ? (low + high) / 2.0f : glm::vec3 { 0.0f };
    // Centring comes before the radius, which is measured from the origin.
    shift(assembly, -centre);

    float radius = 0;
    for (Part const& part : assembly.parts()) {
        glm::mat4 const& m = part.transform;
        // Half the diagonal of the part's box: sides 2, 3 and 6 give the root of 49, halved to
        // 3.5. Added to the distance of the box's centre, it bounds the farthest corner without
        // visiting the corners, and may exceed the true distance.
        float const half_diagonal = 0.5f
            * std::sqrt(glm::dot(glm::vec3(m[0]), glm::vec3(m[0])) + glm::dot(glm::vec3(m[1]), glm::vec3(m[1]))
                + glm::dot(glm::vec3(m[2]), glm::vec3(m[2])));
        float const reach = glm::length(glm::vec3(m[3])) + half_diagonal;
        if (reach > radius)
            radius = reach;
    }
    assembly.radius = radius;
    return assembly;
}

Document create_document(ModuleKind core)
{
    Document document;
    document.core = core;
    return document;
}

Result<Assembly> build(Document const& document)
{
    return Assembly::finish(TRY(assemble(document)));
}

Result<void> validate(Document const& document)
{
    // Runs the complete build and discards the assembly, so a document is valid exactly when it
    // builds.
    TRY(build(document));
    return {};
}

Result<Assembly> build_anchored(Document const& document)
{
    Assembly assembly = TRY(build(document));
    // Moves the core module's own origin to the assembly origin. The radius from finish was
    // measured about the old centre and no longer holds, so it is taken again, this time from the
    // actual corners.
    shift(assembly, -glm::vec3(assembly.modules.front().transform[3]));
    float radius = 0;
    for_each_corner(assembly, [&](glm::vec3 corner) {
        float const distance = glm::length(corner);
        if (distance > radius)
            radius = distance;
    });
    assembly.radius = radius;
    return assembly;
}

Result<AttachPreview> preview_attach(Document const& document, uint64_t parent, std::string const& parent_socket,
    ModuleKind kind, std::string const& child_socket, uint8_t roll)
{
    Document extended = document;
    extended.additions.push_back(Attachment { parent, parent_socket, kind, child_socket, roll });
    Assembly assembly = TRY(build(extended));
    return AttachPreview { std::move(extended), std::move(assembly) };
}

Result<Document> remove_branch(Document const& document, uint64_t index)
{
    // The build proves that parents are in range and precede their children, which the indexing by
    // parent below depends on.
    TRY(validate(document));
    Attachments const& additions = document.additions;
    if (index == 0)
        return make_error("the station core cannot be removed");
    if (index > additions.size())
        return make_error(module_text(index) + " does not exist");

    // Parents precede children, so one pass flags every descendant.
    std::vector<bool> removed(additions.size() + 1, false);
    removed[index] = true;
    for (size_t k = 0; k < additions.size(); ++k) {
        if (removed[additions[k].parent])
            removed[k + 1] = true;
    }
    // Maps old module numbers to new ones, with the core staying 0. If module 2 of 3 is removed
    // and module 3 hangs on module 1, module 3 becomes 2 and its parent stays 1.
    std::vector<uint64_t> remap(additions.size() + 1, 0);
    Document result = document;
    result.additions.clear();
    for (size_t k = 0; k < additions.size(); ++k) {
        if (removed[k + 1])
            continue;
        Attachment kept = additions[k];
        kept.parent = remap[kept.parent];
        result.additions.push_back(std::move(kept));
        // Read after the push, the list size is the new module's number. Parents come first, so
        // their entries are already filled when a child looks them up.
        remap[k + 1] = result.additions.size();
    }
    TRY(validate(result));
    return result;
}

Result<Document> rotate_branch(Document const& document, uint64_t index, int8_t quarter_delta)
{
    TRY(validate(document));
    if (index == 0)
        return make_error("the station core has no attachment to rotate");
    if (index > document.additions.size())
        return make_error(module_text(index) + " does not exist");
    Document result = document;
    // Only this attachment changes. Its descendants turn with it because their transforms are
    // derived from their parents' in the next build.
    uint8_t& roll = result.additions[index - 1].roll;
    // The remainder keeps the sign of the dividend: roll 1 turned by -3 gives -2, and adding 4
    // makes it 2. Roll 3 turned by 2 gives 5, which becomes 1.
    int const turned = (int(roll) + int(quarter_delta)) % 4;
    roll = static_cast<uint8_t>(turned < 0 ? turned + 4 : turned);
    TRY(validate(result));
    return result;
}

} // namespace tervanix::station_exterior
