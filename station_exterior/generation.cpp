/*
 * Grows a station by trial: a generator seeded from the recipe picks a target size and a core,
 * then modules are mated one by one to open sockets until the target is met or nothing fits. Each
 * step runs open_sockets, weighted_order and attach, tests the placed child against the existing
 * solids, and add commits it. All attempts draw from one Random, so a draw added, dropped or moved
 * changes what is grown after it.
 */
#include "station_exterior/generation.h"

#include "common/blake3.h"
#include "station_exterior/collision.h"
#include "station_exterior/server_shared_values.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace tervanix::station_exterior {

namespace generation {

namespace {

// A kind's position here is also its row in weight_table and its slot among the prototypes, so the
// table's rows must follow any reordering.
constexpr std::array<ModuleKind, 9> attachable_kinds { ModuleKind::Hub, ModuleKind::Habitat, ModuleKind::Dock,
    ModuleKind::Cargo, ModuleKind::Reactor, ModuleKind::Radiator, ModuleKind::Relay, ModuleKind::Connector,
    ModuleKind::Solar };

// Rows in kit order of the attachable kinds; columns in profile order.
constexpr std::array<std::array<uint32_t, 5>, 9> weight_table { {
    { 28, 24, 22, 25, 28 }, // Hub
    { 30, 8, 10, 8, 22 },   // Habitat
    { 10, 20, 7, 22, 15 },  // Dock
    { 8, 30, 10, 23, 18 },  // Cargo
    { 6, 15, 15, 20, 12 },  // Reactor
    { 4, 15, 12, 10, 10 },  // Radiator
    { 5, 4, 30, 16, 10 },   // Relay
    { 18, 20, 18, 20, 20 }, // Connector
    { 5, 8, 24, 6, 12 },    // Solar
} };

constexpr std::array<uint32_t, 5> ring_chances { 45, 12, 0, 18, 20 };

// Sockets whose outward axis leans this much or more out of the horizontal
// plane are never grown from: generated stations stay flat and legible from
// the top-down view.
constexpr float horizontal_tolerance = 0.01f;
constexpr float pi = 3.14159265358979f;

// The float pi is inexact, so the sine is about -8.7e-8, not 0. Writing exact zeros here would
// change the bits of attached modules' transforms.
glm::mat4 half_turn_about_z()
{
    float const c = std::cos(pi);
    float const s = std::sin(pi);
    glm::mat4 m { 1.0f };
    m[0][0] = c;
    m[0][1] = s;
    m[1][0] = -s;
    m[1][1] = c;
    return m;
}

glm::mat4 quarter_turns_about_z(uint64_t quarter)
{
    // A quaternion takes half the rotation angle: quarter 1 turns by about 1.571, so h is about
    // 0.785.
    float const h = (static_cast<float>(quarter) * (pi / 2.0f)) * 0.5f;
    return glm::mat4_cast(glm::quat { std::cos(h), 0.0f, 0.0f, std::sin(h) });
}

// Expects an attachable kind; Ring would give 9, one past the last prototype.
size_t kind_slot(ModuleKind kind)
{
    return static_cast<size_t>(std::find(attachable_kinds.begin(), attachable_kinds.end(), kind)
        - attachable_kinds.begin());
}

// One module of each attachable kind, unplaced, for its "in" socket and its
// part count.
std::array<Module, 9> build_prototypes()
{
    std::array<Module, 9> prototypes;
    for (size_t i = 0; i < attachable_kinds.size(); ++i)
        prototypes[i] = kit::module(attachable_kinds[i], glm::mat4 { 1.0f }, 0);
    return prototypes;
}

// State of one try. add extends modules and solids together and raises part_count with them, so
// solid i belongs to module i.
struct Attempt {
    Assembly assembly;
    std::vector<Solid> solids; // one per module, in module order
    size_t part_count = 0;

    bool has_dock() const
    {
        return std::ranges::any_of(assembly.modules, [](Module const& m) { return m.kind == ModuleKind::Dock; });
    }
};

// Dock first, the others keeping their order.
void dock_to_front(std::array<ModuleKind, 9>& order)
{
    auto const dock = std::find(order.begin(), order.end(), ModuleKind::Dock);
    std::rotate(order.begin(), dock, dock + 1);
}

struct Candidate {
    OpenSocket socket;
    Module child;
    Solid solid;
};

Result<bool> overlaps_any(Solid const& solid, std::vector<Solid> const& placed)
{
    // The parent is in this list too and gets no exemption.
    for (Solid const& other : placed) {
        if (TRY(solid.overlaps(other)))
            return true;
    }
    return false;
}

// One growth step: the first socket and kind that fit, or none.
Result<std::optional<Candidate>> grow_step(Random& random, Profile profile, size_t target, Attempt const& attempt,
    std::array<Module, 9> const& prototypes)
{
    Assembly const& assembly = attempt.assembly;
    std::vector<OpenSocket> open = open_sockets(assembly);
    auto const socket_of = [&](OpenSocket const& s) -> Socket const& {
        return assembly.modules[s.module].sockets[s.socket];
    };
    auto const pressure_count = static_cast<size_t>(std::ranges::count_if(open,
        [&](OpenSocket const& s) { return socket_of(s).interface == Interface::Pressure; }));
    random.shuffle(std::span(open));
    size_t const modules = assembly.modules.size();
    // An attempt that ends without a Dock is discarded, so from three modules on a missing Dock is
    // tried first at each socket.
    bool const wants_dock = modules >= 3 && !attempt.has_dock();

    for (OpenSocket const& open_socket : open) {
        // Each socket visited costs nine draws, whether or not a kind fits there.
        std::array<ModuleKind, 9> order = weighted_order(random, profile);
        if (wants_dock)
            dock_to_front(order);
        Socket const& parent_socket = socket_of(open_socket);
        for (ModuleKind const kind : order) {
            // With at most one pressure socket open, Dock is held back until it would be the
            // module that reaches the target. For a target of 12 it is skipped at 8 modules, since
            // 9 < 12, and allowed at 11.
            if (kind == ModuleKind::Dock && pressure_count <= 1 && modules + 1 < target)
                continue;
            Module const& prototype = prototypes[kind_slot(kind)];
            if (prototype.socket("in").interface != parent_socket.interface)
                continue;
            // This MAX_PARTS is the generation namespace's 3500, not the 6000 of document.h. A
            // kind with fewer parts may still fit.
            if (attempt.part_count + prototype.parts.size() > MAX_PARTS)
                continue;
            Module child = attach(assembly.modules[open_socket.module], open_socket.socket, prototype,
                static_cast<uint32_t>(modules));
            Solid solid = Solid::of(child);
            if (TRY(overlaps_any(solid, attempt.solids)))
                continue;
            return std::optional<Candidate> { Candidate { open_socket, std::move(child), std::move(solid) } };
        }
    }
    return std::optional<Candidate> {};
}

Attempt start_attempt(ModuleKind core_kind, uint64_t quarter)
{
    Attempt attempt;
    attempt.assembly.modules.push_back(kit::module(core_kind, quarter_turns_about_z(quarter), 0));
    attempt.solids.push_back(Solid::of(attempt.assembly.modules.front()));
    attempt.part_count = attempt.assembly.modules.front().parts.size();
    return attempt;
}

void add(Attempt& attempt, Candidate candidate)
{
    // A reference into modules: the socket name must be copied out before the push_back below,
    // which may reallocate. The module count is also read before that push, while it still equals
    // the child's index.
    Module const& parent = attempt.assembly.modules[candidate.socket.module];
    attempt.part_count += candidate.child.parts.size();
    attempt.assembly.connections.push_back(Connection { candidate.socket.module,
        parent.sockets[candidate.socket.socket].name, attempt.assembly.modules.size(), "in" });
    attempt.assembly.modules.push_back(std::move(candidate.child));
    attempt.solids.push_back(std::move(candidate.solid));
}

} // namespace

Random Random::seeded(Recipe const& recipe)
{
    std::string const id = recipe.asset_id();
    std::array<uint8_t, 8> out {};
    blake3_derive_key(layout_context, std::span(reinterpret_cast<uint8_t const*>(id.data()), id.size()), out);
    uint64_t state = 0;
    for (size_t b = 0; b < 8; ++b)
        state |= uint64_t { out[b] } << (8 * b);
    return Random { state };
}

uint64_t Random::next()
{
    // Unsigned overflow wraps, as intended. Only this addition advances the state; the mixing
    // below works on a copy.
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// len must not be 0. A len of 1 still uses up a draw.
uint64_t Random::index(uint64_t len) { return next() % len; }

std::array<std::pair<ModuleKind, uint32_t>, 9> weights(Profile profile)
{
    std::array<std::pair<ModuleKind, uint32_t>, 9> pairs;
    for (size_t i = 0; i < attachable_kinds.size(); ++i)
        pairs[i] = { attachable_kinds[i], weight_table[i][static_cast<size_t>(profile)] };
    return pairs;
}

uint32_t ring_core_chance(Profile profile) { return ring_chances[static_cast<size_t>(profile)]; }

std::array<ModuleKind, 9> weighted_order(Random& random, Profile profile)
{
    auto const all = weights(profile);
    std::vector<std::pair<ModuleKind, uint32_t>> remaining(all.begin(), all.end());
    std::array<ModuleKind, 9> order {};
    for (size_t n = 0; n < order.size(); ++n) {
        uint64_t sum = 0;
        for (auto const& [kind, weight] : remaining)
            sum += weight;
        uint64_t pick = random.index(sum);
        size_t chosen = 0;
        // The pick is below the sum, so the walk ends inside the list. The first column starts 28,
        // 30, 10 and sums to 114: a pick of 60 leaves 32 after Hub and 2 after Habitat, and 2 < 10
        // chooses Dock. The next pick is then out of 104.
        while (remaining[chosen].second <= pick) {
            pick -= remaining[chosen].second;
            ++chosen;
        }
        order[n] = remaining[chosen].first;
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(chosen));
    }
    return order;
}

std::vector<OpenSocket> open_sockets(Assembly const& assembly)
{
    // Connections store socket names, so names must be unique within a module. The views point
    // into the assembly's strings, which outlive this set.
    std::set<std::pair<size_t, std::string_view>> occupied;
    for (Connection const& connection : assembly.connections) {
        occupied.emplace(connection.parent, connection.parent_socket);
        occupied.emplace(connection.child, connection.child_socket);
    }
    std::vector<OpenSocket> open;
    for (size_t m = 0; m < assembly.modules.size(); ++m) {
        Module const& module = assembly.modules[m];
        for (size_t s = 0; s < module.sockets.size(); ++s) {
            Socket const& socket = module.sockets[s];
            if (occupied.contains({ m, socket.name }))
                continue;
            glm::mat4 const frame = module.transform * socket.transform;
            // Column 0 is the socket's outward x axis in the assembly frame. For a unit axis, 0.01
            // is a lean of about 0.57 degrees, which leaves room for rounding in chained
            // transforms.
            if (std::abs(frame[0].z) < horizontal_tolerance)
                open.push_back(OpenSocket { m, s });
        }
    }
    return open;
}

Module attach(Module const& parent, size_t socket, Module const& prototype, uint32_t index)
{
    // Read from right to left: undo the child's own "in" placement, turn it so that the two
    // outward axes oppose each other, then move it to the parent's socket in the assembly frame.
    glm::mat4 const world = parent.transform * parent.sockets[socket].transform * half_turn_about_z()
        * glm::inverse(prototype.socket("in").transform);
    return kit::module(prototype.kind, world, index);
}

} // namespace generation

Result<Assembly> generate(Recipe const& recipe)
{
    using generation::MAX_ATTEMPTS, generation::MAX_MODULES, generation::MAX_PARTS, generation::MIN_MODULES,
        generation::Random;
    // The draws run in a fixed order: target, ring roll, then each attempt's core turn and growth
    // steps. index(15) gives 0 to 14, hence a target of 10 to 24.
    Random random = Random::seeded(recipe);
    std::array<Module, 9> const prototypes = generation::build_prototypes();
    size_t const target = MIN_MODULES + random.index(MAX_MODULES - MIN_MODULES + 1);
    uint64_t const ring_roll = random.index(100);
    ModuleKind const first_core = ring_roll < generation::ring_core_chance(recipe.profile) ? ModuleKind::Ring : ModuleKind::Hub;

    for (size_t number = 0; number < MAX_ATTEMPTS; ++number) {
        // Retries start from a Hub and continue the stream where the failed attempt left it, so
        // they do not simply repeat it.
        ModuleKind const core = number == 0 ? first_core : ModuleKind::Hub;
        generation::Attempt attempt = generation::start_attempt(core, random.index(4));
        while (attempt.assembly.modules.size() < target) {
            auto candidate = TRY(generation::grow_step(random, recipe.profile, target, attempt, prototypes));
            if (!candidate)
                break;
            generation::add(attempt, std::move(*candidate));
        }
        // Missing the target is no failure: growth aiming for 20 that stalls at 12 is accepted if
        // it has a Dock, while one stalled at 9 is retried.
        if (attempt.assembly.modules.size() < MIN_MODULES || !attempt.has_dock())
            continue;
        if (attempt.part_count > MAX_PARTS)
            return make_error("station exceeded its render budget");
        return Assembly::finish(std::move(attempt.assembly));
    }
    return make_error("could not grow a clear connected station for " + recipe.asset_id());
}

} // namespace tervanix::station_exterior
