#pragma once
// The player station exterior as it travels: the editable `Document` (a core
// module kind with its rotation and an ordered list of additions) and the
// construction plot `Footprint` it must fit. Only the records and the one
// limit checked while decoding live here; what a document means, its rules
// and its building into modules belong to the station exterior kit.
//
//     Document document; // "Untitled station", a Hub core, no additions
//     document.additions.push_back({ 0, "out", ModuleKind::Habitat, "in", 0 });
//     write_wire(writer, document);

#include "common/record.h"
#include "net/codec.h"
#include "net/wire_shapes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tervanix::net {

// A kind travels by its position in this list.
TERVANIX_ENUM(ModuleKind, uint8_t, Ring, Hub, Habitat, Dock, Cargo, Reactor, Radiator, Relay, Connector, Solar);

inline constexpr uint32_t DOCUMENT_VERSION = 1;
inline constexpr size_t MAX_MODULES = 64; // the core included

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

// The additions of a document: on the wire a count of 64 or more is refused
// before any attachment is read or any room reserved.
inline constexpr size_t MAX_ADDITIONS = MAX_MODULES - 1;
using Attachments = CountedList<Attachment, MAX_ADDITIONS, "too many station attachments">;

// Everything else (version, name, rotation, sockets, rolls, parents) decodes
// as sent and is judged when the kit builds the document.
struct Document {
    uint32_t version = DOCUMENT_VERSION;
    std::string name = "Untitled station";
    ModuleKind core = ModuleKind::Hub;
    std::array<float, 4> core_rotation { 0, 0, 0, 1 }; // quaternion x, y, z, w
    Attachments additions;
    bool operator==(Document const&) const = default;
};
TERVANIX_RECORD(Document,
    field("version", &Document::version),
    field("name", &Document::name),
    field("core", &Document::core),
    field("core_rotation", &Document::core_rotation),
    field("additions", &Document::additions));

// The construction plot of a player station, travelling beside its exterior.
struct Footprint {
    float half_extent = 200; // metres: |x| and |y| at most this, about the core
    float half_height = 80;  // metres: |z| at most this
    bool operator==(Footprint const&) const = default;
};
TERVANIX_RECORD(Footprint,
    field("half_extent", &Footprint::half_extent),
    field("half_height", &Footprint::half_height));

TERVANIX_WIRE_EXTERN(Attachment);
TERVANIX_WIRE_EXTERN(Document);
TERVANIX_WIRE_EXTERN(Footprint);

} // namespace tervanix::net
