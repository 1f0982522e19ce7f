#pragma once
// The exterior document and its assembly. A `Document` is the small editable
// description that player stations save, send and edit: a core module kind
// with its rotation and an ordered list of additions, each mating a new
// module's socket to a socket of an earlier module with a quarter-turn roll.
// Geometry is never stored; `Document::build` rebuilds it from the kit and is
// the one check of a document's topology and budgets. The server applies the
// same rules, so the order of the checks and their messages are fixed.
//
//     Document doc = Document::create(ModuleKind::Hub);
//     auto [next, assembly] = TRY(doc.preview_attach(0, "out", ModuleKind::Habitat, "in", 0));
//     Document const smaller = TRY(next.remove_branch(1));

#include "common/error.h"
#include "common/record.h"
#include "net/wire_shapes.h"
#include "station_exterior/kit.h"

#include <array>
#include <cstdint>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

namespace tervanix::station_exterior {

inline constexpr uint32_t DOCUMENT_VERSION = 1;
inline constexpr size_t MAX_MODULES = 64; // the core included
inline constexpr size_t MAX_PARTS = 6000;
inline constexpr size_t MAX_STATION_NAME_BYTES = 96;
inline constexpr size_t MAX_SOCKET_NAME_BYTES = 32;

// One added module: addition i (from 0) creates module i + 1.
struct Attachment {
    uint64_t parent = 0;       // an earlier module; 0 is the core
    std::string parent_socket; // on the parent
    ModuleKind kind = ModuleKind::Hub;
    std::string child_socket;  // the new module's socket that mates with it
    uint8_t roll = 0;          // quarter turns about the parent socket's outward normal, 0 to 3
    bool operator==(Attachment const&) const = default;
};
TERVANIX_RECORD(Attachment,
    field("parent", &Attachment::parent),
    field("parent_socket", &Attachment::parent_socket),
    field("kind", &Attachment::kind),
    field("child_socket", &Attachment::child_socket),
    field("roll", &Attachment::roll));

struct Connection {
    size_t parent = 0;
    std::string parent_socket;
    size_t child = 0;
    std::string child_socket;
    bool operator==(Connection const&) const = default;
};

// The built form: placed modules (module i has index i; 0 is the core), one
// connection per joined socket pair, and an enclosing radius about the origin.
struct Assembly {
    std::vector<Module> modules;
    std::vector<Connection> connections;
    float radius = 0; // metres

    // Every part of every module, modules in index order. Each part's
    // transform maps the unit box into the assembly frame.
    auto parts() const { return modules | std::views::transform(&Module::parts) | std::views::join; }

    // Centres an assembled graph on the centre of its parts' boxes and
    // computes its radius.
    static Assembly finish(Assembly assembly);
};

// The additions of a document: on the wire a count of 64 or more is refused
// before any attachment is read or any room reserved.
inline constexpr size_t MAX_ADDITIONS = MAX_MODULES - 1;
using Attachments = net::CountedList<Attachment, MAX_ADDITIONS, "too many station attachments">;

struct AttachPreview;

struct Document {
    uint32_t version = DOCUMENT_VERSION;
    std::string name = "Untitled station";
    ModuleKind core = ModuleKind::Hub;
    std::array<float, 4> core_rotation { 0, 0, 0, 1 }; // quaternion x, y, z, w
    Attachments additions;
    bool operator==(Document const&) const = default;

    // Version 1, "Untitled station", the given core unturned, no additions.
    static Document create(ModuleKind core);

    // Validates and builds, centred (Assembly::finish).
    Result<Assembly> build() const;
    Result<void> validate() const;
    // Builds, then moves everything so that the core sits exactly at the
    // origin; a new branch then leaves every earlier module where it was.
    Result<Assembly> build_anchored() const;

    // This document with one more addition, and its assembly.
    Result<AttachPreview> preview_attach(uint64_t parent, std::string const& parent_socket, ModuleKind kind,
        std::string const& child_socket, uint8_t roll) const;
    // Removes a module and every module that descends from it.
    Result<Document> remove_branch(uint64_t index) const;
    // Turns a module's roll by quarter turns; its branch turns with it.
    Result<Document> rotate_branch(uint64_t index, int8_t quarter_delta) const;
};
TERVANIX_RECORD(Document,
    field("version", &Document::version),
    field("name", &Document::name),
    field("core", &Document::core),
    field("core_rotation", &Document::core_rotation),
    field("additions", &Document::additions));

struct AttachPreview {
    Document document;
    Assembly assembly;
};

// The rotation that mates a child socket to a parent socket: a half turn
// about the socket's z axis, then `roll` quarter turns about its x axis.
glm::mat4 mating_transform(uint8_t roll);

} // namespace tervanix::station_exterior
