// The module kit: the ten kind tables (part counts by paint and shape, part
// order), socket frames, module names and placement at a world transform.

#include "station_exterior/kit.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace tervanix::station_exterior {
namespace {

// Builds modules through kit::module and compares them with hand-kept tables: part counts and
// names first, then socket frames, then placement under a world transform. Most tests build at the
// identity, so the expected numbers are in the module's own frame. The tables and the kit must
// change together, since the tests compare totals, part order and socket order and not merely the
// presence of items. Modules are rebuilt inside each test, so the constant tables are the only
// shared data.
struct KindTable {
    ModuleKind kind;
    // Equals the sum of by_paint and also the sum of by_shape, so adding one part to a kind means
    // raising three numbers in its row.
    size_t parts;
    // Lists just the paints the kind uses. The test's counting map has no entry for an unseen
    // paint, so writing one here with a count of 0 would make the maps differ.
    std::map<Paint, size_t> by_paint;
    std::map<Shape, size_t> by_shape;
    // Compared as a list, so the order in which the kit adds its sockets matters too.
    std::vector<std::string> sockets;
};

// Each row can be checked by hand: the connector's paints give 4 + 6 + 21 + 12 + 1 + 6 + 2 = 52
// and its shapes 26 + 9 + 17 = 52, both matching its part count.
std::vector<KindTable> const kind_tables {
    { ModuleKind::Ring, 540,
        { { Paint::Hull, 76 }, { Paint::Secondary, 77 }, { Paint::Frame, 86 }, { Paint::Dark, 85 },
            { Paint::Accent, 8 }, { Paint::Glass, 200 }, { Paint::Lamp, 8 } },
        { { Shape::Box, 384 }, { Shape::Chamfer, 136 }, { Shape::Drum, 18 }, { Shape::Ring, 2 } },
        { "fore", "aft", "port", "starboard", "utility_a", "utility_b" } },
    { ModuleKind::Hub, 95,
        { { Paint::Hull, 17 }, { Paint::Secondary, 19 }, { Paint::Frame, 24 }, { Paint::Dark, 21 },
            { Paint::Accent, 1 }, { Paint::Glass, 8 }, { Paint::Lamp, 5 } },
        { { Shape::Box, 36 }, { Shape::Chamfer, 32 }, { Shape::Drum, 27 } },
        { "in", "out", "port", "starboard", "dorsal", "ventral" } },
    { ModuleKind::Habitat, 94,
        { { Paint::Hull, 21 }, { Paint::Secondary, 11 }, { Paint::Frame, 16 }, { Paint::Dark, 26 },
            { Paint::Accent, 1 }, { Paint::Glass, 12 }, { Paint::Lamp, 7 } },
        { { Shape::Box, 51 }, { Shape::Chamfer, 28 }, { Shape::Drum, 15 } }, { "in", "out", "dorsal" } },
    { ModuleKind::Dock, 155,
        { { Paint::Hull, 30 }, { Paint::Secondary, 38 }, { Paint::Frame, 33 }, { Paint::Dark, 30 },
            { Paint::Accent, 2 }, { Paint::Glass, 4 }, { Paint::Lamp, 12 }, { Paint::Warning, 6 } },
        { { Shape::Box, 77 }, { Shape::Chamfer, 64 }, { Shape::Drum, 14 } }, { "in", "dorsal" } },
    { ModuleKind::Cargo, 125,
        { { Paint::Hull, 10 }, { Paint::Secondary, 22 }, { Paint::Frame, 76 }, { Paint::Dark, 11 },
            { Paint::Accent, 4 }, { Paint::Lamp, 1 }, { Paint::Warning, 1 } },
        { { Shape::Box, 82 }, { Shape::Chamfer, 19 }, { Shape::Drum, 24 } }, { "in", "out", "dorsal" } },
    { ModuleKind::Reactor, 103,
        { { Paint::Hull, 8 }, { Paint::Secondary, 44 }, { Paint::Frame, 29 }, { Paint::Dark, 19 },
            { Paint::Accent, 1 }, { Paint::Lamp, 1 }, { Paint::Warning, 1 } },
        { { Shape::Box, 42 }, { Shape::Chamfer, 33 }, { Shape::Drum, 28 } },
        { "in", "out", "port", "starboard", "dorsal" } },
    { ModuleKind::Radiator, 91,
        { { Paint::Hull, 3 }, { Paint::Secondary, 16 }, { Paint::Frame, 63 }, { Paint::Dark, 7 },
            { Paint::Accent, 2 } },
        { { Shape::Box, 74 }, { Shape::Chamfer, 11 }, { Shape::Drum, 6 } }, { "in" } },
    { ModuleKind::Relay, 90,
        { { Paint::Hull, 12 }, { Paint::Secondary, 27 }, { Paint::Frame, 26 }, { Paint::Dark, 18 },
            { Paint::Accent, 1 }, { Paint::Glass, 4 }, { Paint::Lamp, 2 } },
        { { Shape::Box, 36 }, { Shape::Chamfer, 28 }, { Shape::Drum, 24 }, { Shape::Dish, 2 } },
        { "in", "out", "keel", "port", "starboard" } },
    { ModuleKind::Connector, 52,
        { { Paint::Hull, 4 }, { Paint::Secondary, 6 }, { Paint::Frame, 21 }, { Paint::Dark, 12 },
            { Paint::Accent, 1 }, { Paint::Glass, 6 }, { Paint::Lamp, 2 } },
        { { Shape::Box, 26 }, { Shape::Chamfer, 9 }, { Shape::Drum, 17 } }, { "in", "out" } },
    { ModuleKind::Solar, 208,
        { { Paint::Hull, 27 }, { Paint::Secondary, 53 }, { Paint::Frame, 101 }, { Paint::Accent, 1 },
            { Paint::Lamp, 2 }, { Paint::Solar, 24 } },
        { { Shape::Box, 203 }, { Shape::Chamfer, 1 }, { Shape::Drum, 4 } }, { "in" } },
};

// Placing a module with the identity leaves its parts in module coordinates, where the expected
// positions are written.
glm::mat4 const no_transform { 1.0f };

// GLM matrices are stored by column, and the fourth column holds the translation.
glm::vec3 translation_of(glm::mat4 const& m) { return glm::vec3(m[3]); }

// Compares each axis against an absolute tolerance without stopping, so one failure reports all
// the axes that are off; the label tells which row or part it was.
void expect_near(glm::vec3 actual, glm::vec3 expected, float tolerance, std::string const& what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

TEST(KindTables, PartCountsByPaintAndShapeAndSocketNames)
{
    // Catches a module kind that was added without a row here, which the loop over the table would
    // not notice.
    ASSERT_EQ(kind_tables.size(), all_module_kinds.size());
    for (KindTable const& table : kind_tables) {
        Module const module = kit::module(table.kind, no_transform, 3);
        std::string const kind { kind_id(table.kind) };
        EXPECT_EQ(module.parts.size(), table.parts) << kind;
        std::map<Paint, size_t> by_paint;
        std::map<Shape, size_t> by_shape;
        for (Part const& part : module.parts) {
            // Indexing an absent key inserts a zero count before the increment, so the map ends up
            // holding exactly the paints that occur.
            ++by_paint[part.paint];
            ++by_shape[part.shape];
        }
        EXPECT_EQ(by_paint, table.by_paint) << kind;
        EXPECT_EQ(by_shape, table.by_shape) << kind;
        std::vector<std::string> names;
        for (Socket const& socket : module.sockets)
            names.push_back(socket.name);
        EXPECT_EQ(names, table.sockets) << kind;
    }
}

TEST(KindTables, IdsLabelsAndModuleNames)
{
    std::vector<std::string_view> ids, labels;
    for (ModuleKind const kind : all_module_kinds) {
        ids.push_back(kind_id(kind));
        labels.push_back(kind_label(kind));
    }
    // Both lists follow the order of all_module_kinds, so reordering that list breaks these
    // comparisons even if no text changes.
    EXPECT_EQ(ids, (std::vector<std::string_view> { "ring", "hub", "habitat", "dock", "cargo", "reactor", "radiator",
                       "relay", "connector", "solar" }));
    EXPECT_EQ(labels, (std::vector<std::string_view> { "Civic ring", "Pressure junction", "Habitat", "Service hangar",
                          "Freight rack", "Power plant", "Thermal radiator", "Communications mast",
                          "Transfer bridge", "Solar array" }));
    // A third spelling beside the id "connector" and the label "Transfer bridge": the enumerator's
    // own name.
    EXPECT_EQ(enum_variant_name(ModuleKind::Connector), "Connector");

    struct Case {
        ModuleKind kind;
        uint32_t index;
        char const* name;
    };
    // Names show the index plus one, padded to at least two digits: 0 gives 01, 9 gives 10, and 99
    // grows to 100 without being cut.
    for (Case const c : { Case { ModuleKind::Ring, 0, "Civic ring 01" }, Case { ModuleKind::Ring, 9, "Civic ring 10" },
             Case { ModuleKind::Ring, 99, "Civic ring 100" }, Case { ModuleKind::Hub, 11, "Pressure junction 12" },
             Case { ModuleKind::Habitat, 99, "Habitat 100" } }) {
        Module const module = kit::module(c.kind, no_transform, c.index);
        EXPECT_EQ(module.name, c.name);
        // Parts carry the zero-based index, one less than the number in the module's name.
        for (Part const& part : module.parts)
            ASSERT_EQ(part.module, c.index) << c.name;
    }
}

TEST(KindTables, PartsAreFiniteAndPositivelyScaledAtIdentity)
{
    for (ModuleKind const kind : all_module_kinds) {
        Module const module = kit::module(kind, no_transform, 0);
        for (size_t i = 0; i < module.parts.size(); ++i) {
            glm::mat4 const& m = module.parts[i].transform;
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r)
                    ASSERT_TRUE(std::isfinite(m[c][r])) << module.name << " part " << i;
            // The determinant of the upper 3x3 is the signed volume scale. Zero would mean a
            // flattened part, and a negative value a mirrored one whose triangles turn inside out.
            EXPECT_GT(glm::determinant(glm::mat3(m)), 0.0f) << module.name << " part " << i;
        }
    }
}

// Pins parts by zero-based index, so index 4 is the fifth part. Inserting or dropping a part ahead
// of a landmark shifts it and fails here, even when the count tables have been updated to match.
TEST(KindTables, PartOrderLandmarks)
{
    Module const ring = kit::module(ModuleKind::Ring, no_transform, 0);
    EXPECT_EQ(ring.parts[0].shape, Shape::Ring);
    EXPECT_EQ(ring.parts[1].shape, Shape::Ring);
    EXPECT_EQ(ring.parts[4].paint, Paint::Accent); // part 5: segment 0 is marked
    EXPECT_EQ(ring.parts[21].paint, Paint::Hull);  // part 22: segment 1 is not
    EXPECT_EQ(ring.parts[18].paint, Paint::Secondary); // last of segment 0's roof parts
    EXPECT_EQ(ring.parts[30].paint, Paint::Dark);      // segment 1 ends with its roof strip
    // The fore socket lies at x = 88, and its first collar part is centred 0.45 inward from it.
    expect_near(translation_of(ring.parts[522].transform), { 88 - 0.45f, 0, 0 }, 1e-4f, "fore collar");
    expect_near(translation_of(ring.parts[525].transform), { 84.5f, 0, 0 }, 1e-4f, "fore cylinder");
    // The socket is 86 from the centre on the diagonal and the flange 0.3 further in: 85.7 x
    // 0.7071 is about 60.6 on each axis. The tolerance is wider because that number is rounded.
    expect_near(translation_of(ring.parts[539].transform), { -60.6f, -60.6f, 0 }, 0.01f, "utility_b flange");

    Module const hub = kit::module(ModuleKind::Hub, no_transform, 0);
    // The pressure sockets come after parts 69, 76, 83 and 90 and bring three
    // collar parts each: the first collar part sits 0.45 m inside its socket.
    for (auto const& [after, socket] : { std::pair { 69, "in" }, std::pair { 76, "out" }, std::pair { 83, "port" },
             std::pair { 90, "starboard" } }) {
        // The first column of a socket frame is its outward normal, so subtracting a multiple of
        // it moves into the module.
        glm::mat4 const frame = hub.socket(socket).transform;
        glm::vec3 const normal = glm::vec3(frame[0]);
        // For "in" the socket is at x = -16 with normal -1, so the part is expected at -16 + 0.45
        // = -15.55.
        expect_near(translation_of(hub.parts[after].transform), translation_of(frame) - 0.45f * normal, 1e-4f, socket);
        EXPECT_EQ(hub.parts[after].paint, Paint::Frame) << socket;
        EXPECT_EQ(hub.parts[after - 1].paint, Paint::Frame) << socket; // the lower beam before the socket
    }
    // Utility flanges are centred 0.3 inside their sockets: the ventral socket is at z = -9 and
    // its flange at -8.7. The reactor's dorsal pair, 13 and 12.7, follows the same rule.
    expect_near(translation_of(hub.parts.back().transform), { 0, 0, -8.7f }, 1e-4f, "ventral flange");

    Module const reactor = kit::module(ModuleKind::Reactor, no_transform, 0);
    expect_near(translation_of(reactor.parts[4].transform), { 8.1f, 0, 0 }, 1e-5f, "reactor ring");
    EXPECT_EQ(reactor.parts[4].paint, Paint::Frame);
    expect_near(translation_of(reactor.parts.back().transform), { 0, 0, 12.7f }, 1e-4f, "dorsal flange");

    Module const relay = kit::module(ModuleKind::Relay, no_transform, 0);
    // Refers into relay.parts, so it is valid only while relay is alive and its part list
    // unchanged.
    glm::mat4 const& flange = relay.parts.back().transform;
    expect_near(translation_of(flange), { 0, -10.2f, -2 }, 1e-4f, "starboard flange");
    // The length of each basis column is the part's scale on that axis.
    EXPECT_NEAR(glm::length(glm::vec3(flange[0])), 3.0f, 1e-5f);
    EXPECT_NEAR(glm::length(glm::vec3(flange[1])), 3.0f, 1e-5f);
    // With a unit mesh spanning -0.5 to 0.5, a thickness of 0.6 reaches 0.3 beyond the centre at y
    // = -10.2, so the outer face ends at the socket's y = -10.5.
    EXPECT_NEAR(glm::length(glm::vec3(flange[2])), 0.6f, 1e-5f);
    // The thin local z axis must point along the socket's outward normal, here -y.
    expect_near(glm::normalize(glm::vec3(flange[2])), { 0, -1, 0 }, 1e-6f, "flange axis");
}

// Expected frame of one socket in module coordinates, looked up by kind and name. The normal is
// the frame's x axis; the other two axes are covered by the handedness and upright checks.
struct SocketRow {
    ModuleKind kind;
    char const* name;
    glm::vec3 position;
    glm::vec3 normal;
    Interface interface;
};

float const diagonal = std::cos(3.14159265f / 4.0f);

std::vector<SocketRow> const socket_rows {
    { ModuleKind::Ring, "fore", { 88, 0, 0 }, { 1, 0, 0 }, Interface::Pressure },
    { ModuleKind::Ring, "aft", { -88, 0, 0 }, { -1, 0, 0 }, Interface::Pressure },
    { ModuleKind::Ring, "port", { 0, 88, 0 }, { 0, 1, 0 }, Interface::Pressure },
    { ModuleKind::Ring, "starboard", { 0, -88, 0 }, { 0, -1, 0 }, Interface::Pressure },
    { ModuleKind::Ring, "utility_a", { 60.81f, 60.81f, 0 }, { diagonal, diagonal, 0 }, Interface::Utility },
    { ModuleKind::Ring, "utility_b", { -60.81f, -60.81f, 0 }, { -diagonal, -diagonal, 0 }, Interface::Utility },
    { ModuleKind::Hub, "in", { -16, 0, 0 }, { -1, 0, 0 }, Interface::Pressure },
    { ModuleKind::Hub, "out", { 16, 0, 0 }, { 1, 0, 0 }, Interface::Pressure },
    { ModuleKind::Hub, "port", { 0, 16, 0 }, { 0, 1, 0 }, Interface::Pressure },
    { ModuleKind::Hub, "starboard", { 0, -16, 0 }, { 0, -1, 0 }, Interface::Pressure },
    { ModuleKind::Hub, "dorsal", { 0, 0, 11.2f }, { 0, 0, 1 }, Interface::Utility },
    { ModuleKind::Hub, "ventral", { 0, 0, -9 }, { 0, 0, -1 }, Interface::Utility },
    { ModuleKind::Habitat, "in", { -14, 0, 0 }, { -1, 0, 0 }, Interface::Pressure },
    { ModuleKind::Habitat, "out", { 14, 0, 0 }, { 1, 0, 0 }, Interface::Pressure },
    { ModuleKind::Habitat, "dorsal", { 0, 0, 8 }, { 0, 0, 1 }, Interface::Utility },
    { ModuleKind::Dock, "in", { -26, 0, 0 }, { -1, 0, 0 }, Interface::Pressure },
    { ModuleKind::Dock, "dorsal", { 3, 0, 15.7f }, { 0, 0, 1 }, Interface::Utility },
    { ModuleKind::Cargo, "in", { -14, 0, 0 }, { -1, 0, 0 }, Interface::Pressure },
    { ModuleKind::Cargo, "out", { 14, 0, 0 }, { 1, 0, 0 }, Interface::Pressure },
    { ModuleKind::Cargo, "dorsal", { 0, 0, 10.5f }, { 0, 0, 1 }, Interface::Utility },
    { ModuleKind::Reactor, "in", { -15, 0, 0 }, { -1, 0, 0 }, Interface::Pressure },
    { ModuleKind::Reactor, "out", { 15, 0, 0 }, { 1, 0, 0 }, Interface::Pressure },
    { ModuleKind::Reactor, "port", { 0, 13, 0 }, { 0, 1, 0 }, Interface::Utility },
    { ModuleKind::Reactor, "starboard", { 0, -13, 0 }, { 0, -1, 0 }, Interface::Utility },
    { ModuleKind::Reactor, "dorsal", { 0, 0, 13 }, { 0, 0, 1 }, Interface::Utility },
    { ModuleKind::Radiator, "in", { 0, 0, 0 }, { -1, 0, 0 }, Interface::Utility },
    { ModuleKind::Relay, "in", { -10, 0, 0 }, { -1, 0, 0 }, Interface::Pressure },
    { ModuleKind::Relay, "out", { 10, 0, 0 }, { 1, 0, 0 }, Interface::Pressure },
    { ModuleKind::Relay, "keel", { 0, 0, -9 }, { 0, 0, -1 }, Interface::Pressure },
    { ModuleKind::Relay, "port", { 0, 10.5f, -2 }, { 0, 1, 0 }, Interface::Utility },
    { ModuleKind::Relay, "starboard", { 0, -10.5f, -2 }, { 0, -1, 0 }, Interface::Utility },
    { ModuleKind::Connector, "in", { -14, 0, 0 }, { -1, 0, 0 }, Interface::Pressure },
    { ModuleKind::Connector, "out", { 14, 0, 0 }, { 1, 0, 0 }, Interface::Pressure },
    { ModuleKind::Solar, "in", { 0, 0, 0 }, { -1, 0, 0 }, Interface::Utility },
};

TEST(Sockets, PositionsNormalsInterfacesAndRigidFrames)
{
    // Matching the total number of sockets against the rows reveals a socket that has no row,
    // which the loop over the rows could not find.
    size_t total = 0;
    for (ModuleKind const kind : all_module_kinds)
        total += kit::module(kind, no_transform, 0).sockets.size();
    EXPECT_EQ(total, socket_rows.size());

    for (SocketRow const& row : socket_rows) {
        Module const module = kit::module(row.kind, no_transform, 0);
        Socket const& socket = module.socket(row.name);
        std::string const what = module.name + " " + row.name;
        EXPECT_EQ(socket.interface, row.interface) << what;
        // Positions get a loose tolerance because the diagonal ones are written to two decimals;
        // the axes below are held to 1e-6.
        expect_near(translation_of(socket.transform), row.position, 0.01f, what);
        glm::vec3 const x { socket.transform[0] }, y { socket.transform[1] }, z { socket.transform[2] };
        expect_near(x, row.normal, 1e-6f, what + " normal");
        EXPECT_NEAR(glm::length(x), 1.0f, 1e-6f) << what;
        EXPECT_NEAR(glm::length(y), 1.0f, 1e-6f) << what;
        // For a right-handed frame the cross product of x and y is z. A mirrored frame would give
        // the opposite sign.
        expect_near(glm::cross(x, y), z, 1e-6f, what + " handedness");
        // The w values are compared exactly: 0 for a direction and 1 for the origin, as an affine
        // matrix needs.
        EXPECT_EQ(glm::vec4(socket.transform[0]).w, 0.0f);
        EXPECT_EQ(socket.transform[3].w, 1.0f);
        // Sockets that face sideways keep the module's up direction as their z axis. A vertical
        // normal is left out because z cannot be parallel to the normal and perpendicular to it at
        // once.
        if (std::abs(row.normal.z) < 0.5f)
            expect_near(z, { 0, 0, 1 }, 1e-6f, what + " stays upright");
    }
}

// A socket facing up or down has no natural up direction, so its roll is a convention that must be
// pinned. Keeping y fixed and turning x to +z sends z to -x; turning x to -z sends z to +x.
TEST(Sockets, VerticalFramesTurnAboutY)
{
    struct Case {
        ModuleKind kind;
        char const* name;
        glm::vec3 x, y, z;
    };
    for (Case const c : { Case { ModuleKind::Hub, "ventral", { 0, 0, -1 }, { 0, 1, 0 }, { 1, 0, 0 } },
             Case { ModuleKind::Relay, "keel", { 0, 0, -1 }, { 0, 1, 0 }, { 1, 0, 0 } },
             Case { ModuleKind::Hub, "dorsal", { 0, 0, 1 }, { 0, 1, 0 }, { -1, 0, 0 } },
             Case { ModuleKind::Dock, "dorsal", { 0, 0, 1 }, { 0, 1, 0 }, { -1, 0, 0 } } }) {
        Module const module = kit::module(c.kind, no_transform, 0);
        Socket const& socket = module.socket(c.name);
        expect_near(glm::vec3(socket.transform[0]), c.x, 1e-6f, c.name);
        expect_near(glm::vec3(socket.transform[1]), c.y, 1e-6f, c.name);
        expect_near(glm::vec3(socket.transform[2]), c.z, 1e-6f, c.name);
    }
}

TEST(Sockets, EveryKindButTheRingMatesByAnInSocket)
{
    for (ModuleKind const kind : all_module_kinds) {
        Module const module = kit::module(kind, no_transform, 0);
        std::set<std::string> names;
        // insert reports false in second when the name is already in the set, which is how a
        // duplicate shows.
        for (Socket const& socket : module.sockets)
            EXPECT_TRUE(names.insert(socket.name).second) << module.name << " repeats " << socket.name;
        // The ring is the exception, and the loop has to skip it here, because asking for a socket
        // that does not exist ends the whole test program.
        if (kind == ModuleKind::Ring) {
            EXPECT_FALSE(names.contains("in"));
            continue;
        }
        Socket const& in = module.socket("in");
        // A shared facing of -x with z up means one mating rule fits all kinds that have an "in"
        // socket.
        expect_near(glm::vec3(in.transform[0]), { -1, 0, 0 }, 1e-6f, module.name);
        expect_near(glm::vec3(in.transform[2]), { 0, 0, 1 }, 1e-6f, module.name);
    }
}

TEST(SocketsDeathTest, AskingForASocketTheKindLacksStopsTheProgram)
{
    Module const ring = kit::module(ModuleKind::Ring, no_transform, 0);
    // The statement runs in a child process and its error output is matched against the text, so
    // the message has to name both the module and the socket. The cast to void marks the result as
    // deliberately unused.
    EXPECT_DEATH((void)ring.socket("in"), "Civic ring 01 has no socket named in");
}

TEST(Placement, WorldTransformMovesPartsButNotSockets)
{
    // The rotation is applied first and the translation after it, as the matrices multiply from
    // the right. The tilted axis makes sure that all three coordinates take part.
    glm::mat4 const world = glm::rotate(glm::translate(no_transform, { 100, -20, 7 }), 0.7f, glm::vec3 { 0.3f, 0.1f, 0.9f });
    for (ModuleKind const kind : all_module_kinds) {
        Module const local = kit::module(kind, no_transform, 4);
        Module const placed = kit::module(kind, world, 4);
        EXPECT_EQ(placed.transform, world);
        // Sockets stay in the module's frame, so a socket's world frame is the module transform
        // times the socket transform.
        EXPECT_EQ(placed.sockets, local.sockets);
        // Stops on a mismatch, because the loop indexes both part lists with the same counter.
        ASSERT_EQ(placed.parts.size(), local.parts.size());
        for (size_t i = 0; i < local.parts.size(); ++i) {
            // The 1 in w makes this a point, so the translation applies as well as the rotation.
            glm::vec3 const expected { world * glm::vec4(translation_of(local.parts[i].transform), 1) };
            // Coordinates here exceed 100, where float rounding is coarser, hence a wider
            // tolerance than in the identity tests.
            expect_near(translation_of(placed.parts[i].transform), expected, 1e-3f, placed.name);
            EXPECT_EQ(placed.parts[i].shape, local.parts[i].shape);
            EXPECT_EQ(placed.parts[i].paint, local.parts[i].paint);
        }
    }
}

TEST(Placement, SameArgumentsBuildTheSameModule)
{
    glm::mat4 const world = glm::rotate(glm::translate(no_transform, { 3, 5, 7 }), 1.1f, glm::vec3 { 0, 0, 1 });
    // Exact equality of whole modules, so the result may not depend on earlier calls or other
    // hidden state.
    for (ModuleKind const kind : all_module_kinds)
        EXPECT_EQ(kit::module(kind, world, 2), kit::module(kind, world, 2));
}

TEST(Placement, DockFlightCavityStaysOpen)
{
    Module const dock = kit::module(ModuleKind::Dock, no_transform, 0);
    // Samples 4 x 3 x 3 = 36 points in the dock's open bay. A new part that covers one of them
    // fails, while a thin part that passes between them goes unnoticed.
    for (float const x : { -12.0f, 0.0f, 12.0f, 25.0f })
        for (float const y : { -5.0f, 0.0f, 5.0f })
            for (float const z : { -3.0f, 0.0f, 3.0f }) {
                for (size_t i = 0; i < dock.parts.size(); ++i) {
                    // The inverse transform takes the point into the part's unit mesh space, where
                    // a rotated or stretched part is again the box from -0.5 to 0.5.
                    glm::vec3 const local { glm::inverse(dock.parts[i].transform) * glm::vec4(x, y, z, 1) };
                    // One axis beyond 0.5 is enough to be outside. The test uses the enclosing box
                    // and not the true shape, so a point in the empty corner beside a drum still
                    // counts as inside.
                    bool const outside = std::abs(local.x) > 0.5f || std::abs(local.y) > 0.5f || std::abs(local.z) > 0.5f;
                    EXPECT_TRUE(outside) << "(" << x << ", " << y << ", " << z << ") inside part " << i;
                }
            }
}

} // namespace
} // namespace tervanix::station_exterior
