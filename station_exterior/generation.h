#pragma once
// Procedural station growth. A station is never stored: its recipe (a seed and
// a profile) grows the same module graph on every machine, so the random
// stream, the order of its draws, the limits and every tie-break here are
// shared with the server and must not change on one side alone.
//
//     Assembly const station = TRY(generate(Recipe { 42, Profile::Outpost }));
//
// Growth starts from a core module and mates new modules to open horizontal
// sockets; the profile only weights which kinds are tried first.

#include "common/error.h"
#include "station_exterior/document.h"
#include "station_exterior/recipe.h"

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace tervanix::station_exterior {

namespace generation {

inline constexpr size_t MIN_MODULES = 10; // the core included
inline constexpr size_t MAX_MODULES = 24;
inline constexpr size_t MAX_PARTS = 3500; // the render budget of one station
inline constexpr size_t MAX_ATTEMPTS = 8;

// SplitMix64 over one state word.
struct Random {
    uint64_t state = 0;

    // The first 8 bytes (little-endian) of the BLAKE3 key derivation under the
    // layout context of the recipe's asset id.
    static Random seeded(Recipe const& recipe);
    uint64_t next();
    // next() modulo len, with no correction for bias.
    uint64_t index(uint64_t len);
    // Fisher-Yates from the back: one draw per entry after the first.
    template<typename T>
    void shuffle(std::span<T> list)
    {
        for (size_t i = list.size(); i-- > 1;)
            std::swap(list[i], list[index(i + 1)]);
    }
};

// The nine attachable kinds (every kind but Ring) with the profile's weight,
// in kit order.
std::array<std::pair<ModuleKind, uint32_t>, 9> weights(Profile profile);

// The chance, in whole percent, that the first attempt grows from a Ring.
uint32_t ring_core_chance(Profile profile);

// The nine attachable kinds in a weighted random order; exactly nine draws.
std::array<ModuleKind, 9> weighted_order(Random& random, Profile profile);

// An unoccupied socket whose outward axis is horizontal.
struct OpenSocket {
    size_t module = 0;
    size_t socket = 0; // in the module's socket list
    bool operator==(OpenSocket const&) const = default;
};

// The open horizontal sockets, modules in index order, each module's sockets
// in its own order.
std::vector<OpenSocket> open_sockets(Assembly const& assembly);

// The module of the prototype's kind mated by its "in" socket to socket
// `socket` of `parent`, with `index` as its index.
Module attach(Module const& parent, size_t socket, Module const& prototype, uint32_t index);

} // namespace generation

// Grows the station of a recipe. Pure: one recipe always gives the same
// assembly, bit for bit. Fails with "could not grow a clear connected station
// for {asset id}" after every attempt dead-ends, or "station exceeded its
// render budget".
Result<Assembly> generate(Recipe const& recipe);

} // namespace tervanix::station_exterior
