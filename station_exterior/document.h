#pragma once
// The exterior document and its assembly. A `Document` (declared with its wire
// form in net) is the small editable description that player stations save,
// send and edit: a core module kind with its rotation and an ordered list of
// additions, each mating a new module's socket to a socket of an earlier
// module with a quarter-turn roll.
// Geometry is never stored; `build` rebuilds it from the kit and is
// the one check of a document's topology and budgets. The server applies the
// same rules, so the order of the checks and their messages are fixed.
//
//     Document doc = create_document(ModuleKind::Hub);
//     auto [next, assembly] = TRY(preview_attach(doc, 0, "out", ModuleKind::Habitat, "in", 0));
//     Document const smaller = TRY(remove_branch(next, 1));

#include "common/error.h"
#include "common/record.h"
#include "net/station_exterior_document.h"
#include "station_exterior/kit.h"

#include <array>
#include <cstdint>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

namespace tervanix::station_exterior {

using net::Attachment;
using net::Attachments;
using net::Document;
using net::DOCUMENT_VERSION;
using net::MAX_ADDITIONS;
using net::MAX_MODULES;
inline constexpr size_t MAX_PARTS = 6000;
inline constexpr size_t MAX_STATION_NAME_BYTES = 96;
inline constexpr size_t MAX_SOCKET_NAME_BYTES = 32;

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

struct AttachPreview {
    Document document;
    Assembly assembly;
};

// Version 1, "Untitled station", the given core unturned, no additions.
Document create_document(ModuleKind core);

// Validates and builds, centred (Assembly::finish).
Result<Assembly> build(Document const& document);
Result<void> validate(Document const& document);
// Builds, then moves everything so that the core sits exactly at the origin;
// a new branch then leaves every earlier module where it was.
Result<Assembly> build_anchored(Document const& document);

// The document with one more addition, and its assembly.
Result<AttachPreview> preview_attach(Document const& document, uint64_t parent, std::string const& parent_socket,
    ModuleKind kind, std::string const& child_socket, uint8_t roll);
// Removes a module and every module that descends from it.
Result<Document> remove_branch(Document const& document, uint64_t index);
// Turns a module's roll by quarter turns; its branch turns with it.
Result<Document> rotate_branch(Document const& document, uint64_t index, int8_t quarter_delta);

// The rotation that mates a child socket to a parent socket: a half turn
// about the socket's z axis, then `roll` quarter turns about its x axis.
glm::mat4 mating_transform(uint8_t roll);

} // namespace tervanix::station_exterior
