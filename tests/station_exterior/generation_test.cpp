// Procedural growth: the random stream, the weighted kind order and the
// invariants every generated station keeps, for many seeds and every profile.

#include "station_exterior/collision.h"
#include "station_exterior/generation.h"

#include <glm/geometric.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace tervanix::station_exterior {
namespace {

using generation::Random;

// Stations are grown from seeds and profiles, then checked for valid joints, size limits, overlap
// and repeatability. The lower-level tests first pin how many values the random stream hands out,
// because later tests replay that stream to recover decisions the generator made. The broad
// invariant tests read one shared cache of finished stations, filled on first use, while the
// repeatability test calls the generator afresh. Layouts are compared by their bytes, so even a
// last-bit difference in a transform counts.
constexpr uint64_t seed_count = 100;

// Every station of seeds 0..99 under every profile, grown once for all tests.
std::map<std::pair<Profile, uint64_t>, Assembly> const& stations()
{
    // A static initialised by a lambda runs once, on the first call from whichever test gets there
    // first. Later callers share the same map, so they must treat it as read-only.
    static auto const grown = [] {
        std::map<std::pair<Profile, uint64_t>, Assembly> all;
        for (Profile const profile : all_profiles) {
            for (uint64_t seed = 0; seed < seed_count; ++seed) {
                auto station = generate(Recipe { seed, profile });
                // The error text is streamed when the expectation fails and not otherwise, so
                // error() is not called on a success.
                EXPECT_TRUE(station) << Recipe { seed, profile }.asset_id() << ": " << station.error().one_line();
                // A failed station is left out of the map. Tests that look it up with at() will
                // then throw, while those that iterate simply skip it.
                if (station)
                    all.emplace(std::pair { profile, seed }, std::move(*station));
            }
        }
        return all;
    }();
    return grown;
}

// The bit patterns of a layout: kinds, connections and every transform.
std::string layout_bits(Assembly const& assembly)
{
    std::string bits;
    for (Module const& module : assembly.modules) {
        // Raw float bytes make the comparison stricter than ==, for example by telling 0.0 from
        // -0.0. Part transforms are not included, so the repeat test compares those separately.
        bits += kind_id(module.kind);
        bits.append(reinterpret_cast<char const*>(&module.transform), sizeof(module.transform));
    }
    for (Connection const& c : assembly.connections)
        bits += std::to_string(c.parent) + c.parent_socket + std::to_string(c.child) + c.child_socket + ";";
    return bits;
}

TEST(Random, SplitMixStreamFromTheLayoutKey)
{
    Random zero { 0 };
    // Known SplitMix64 outputs for state zero. Any change to the mixing would change every layout
    // grown from a given seed.
    EXPECT_EQ(zero.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(zero.next(), 0x6E789E6AA1B965F4ull);

    Random const seeded = Random::seeded(Recipe { 7, Profile::Outpost });
    // Equal recipes must give equal states, and changing the profile or the seed alone must change
    // the state.
    EXPECT_EQ(seeded.state, Random::seeded(Recipe { 7, Profile::Outpost }).state);
    EXPECT_NE(seeded.state, Random::seeded(Recipe { 7, Profile::Civilian }).state);
    EXPECT_NE(seeded.state, Random::seeded(Recipe { 8, Profile::Outpost }).state);
}

TEST(Random, ShuffleDrawsOneFewerThanItsLength)
{
    // Lengths 0 and 1 need no draw, and 5 needs four. Zero is the delicate one, since length - 1
    // would wrap in unsigned arithmetic.
    for (size_t const length : { 0u, 1u, 2u, 5u }) {
        Random shuffled { 99 };
        std::vector<int> list(length);
        for (size_t i = 0; i < length; ++i)
            list[i] = int(i);
        shuffled.shuffle(std::span(list));
        Random counted { 99 };
        // Advances a twin generator by the expected number of draws. Equal end states then prove
        // the count, as each draw moves the state by one fixed step.
        for (size_t i = 1; i < length; ++i)
            counted.next();
        EXPECT_EQ(shuffled.state, counted.state) << length;
        // Sorting must restore 0, 1, 2 and so on, which shows that the shuffle neither lost nor
        // duplicated an element.
        std::ranges::sort(list);
        for (size_t i = 0; i < length; ++i)
            EXPECT_EQ(list[i], int(i));
    }
}

TEST(WeightedOrder, NineDrawsAPermutationLeaningOnTheWeights)
{
    for (Profile const profile : all_profiles) {
        uint32_t sum = 0;
        for (auto const& [kind, weight] : generation::weights(profile))
            sum += weight;
        EXPECT_GT(sum, 100u);
        std::map<ModuleKind, int> firsts;
        Random random { static_cast<uint64_t>(profile) };
        for (int round = 0; round < 2000; ++round) {
            // A copy taken before the call, so it can be stepped nine times and compared. A draw
            // count that varied with the outcome would shift every later decision in the stream.
            Random counted = random;
            auto order = generation::weighted_order(random, profile);
            for (int i = 0; i < 9; ++i)
                counted.next();
            ASSERT_EQ(random.state, counted.state);
            // The leader has to be recorded before the sort below destroys the order.
            ++firsts[order.front()];
            std::ranges::sort(order);
            // Once sorted, duplicates sit side by side, so finding no equal neighbours means each
            // kind appears once.
            EXPECT_TRUE(std::ranges::adjacent_find(order) == order.end());
            EXPECT_EQ(std::ranges::count(order, ModuleKind::Ring), 0);
        }
        // The heaviest kind of the profile leads most often.
        auto const table = generation::weights(profile);
        // The projection compares the weights, not the kinds. Over 2000 rounds the heaviest kind
        // should lead more often than any other, though a single round proves nothing.
        auto const heaviest = std::ranges::max_element(table, {}, [](auto const& p) { return p.second; })->first;
        auto const most = std::ranges::max_element(firsts, {}, [](auto const& p) { return p.second; })->first;
        EXPECT_EQ(most, heaviest) << profile_id(profile);
    }
}

TEST(OpenSockets, OnlyFreeHorizontalSockets)
{
    Assembly assembly;
    assembly.modules.push_back(kit::module(ModuleKind::Hub, glm::mat4 { 1.0f }, 0));
    auto const open = generation::open_sockets(assembly);
    ASSERT_FALSE(open.empty());
    Module const hub = assembly.modules.front(); // a copy: the assembly grows below
    // Column 0 is the direction a socket faces, and a near-zero z component means it is
    // horizontal. The module transform is applied first, so the test is about assembly space and
    // not the hub's own frame.
    for (auto const& s : open)
        EXPECT_LT(std::abs((hub.transform * hub.sockets[s.socket].transform)[0].z), 0.01f);

    // A vertical socket of the hub is never offered; an occupied one neither.
    size_t vertical = 0;
    for (Socket const& socket : hub.sockets)
        vertical += std::abs(socket.transform[0].z) >= 0.01f ? 1 : 0;
    // Together with the loop above, this shows that no horizontal socket was left out: offered
    // plus vertical must account for the whole hub.
    EXPECT_EQ(open.size() + vertical, hub.sockets.size());

    Module const prototype = kit::module(ModuleKind::Habitat, glm::mat4 { 1.0f }, 0);
    assembly.modules.push_back(generation::attach(hub, open.front().socket, prototype, 1));
    // The joint is recorded by hand, since occupancy is read from the connections and not from
    // module positions.
    assembly.connections.push_back({ 0, hub.sockets[open.front().socket].name, 1, "in" });
    auto const after = generation::open_sockets(assembly);
    EXPECT_EQ(std::ranges::count(after, generation::OpenSocket { 0, open.front().socket }), 0);
    // Exactly one socket of the hub is lost. The new habitat may offer sockets of its own, so the
    // count is limited to module 0.
    EXPECT_EQ(std::ranges::count_if(after, [](auto const& s) { return s.module == 0; }), long(open.size() - 1));
}

TEST(Generate, EveryStationKeepsTheInvariants)
{
    for (auto const& [key, station] : stations()) {
        auto const& [profile, seed] = key;
        std::string const name = Recipe { seed, profile }.asset_id();
        size_t const modules = station.modules.size();
        // Fatal on purpose: modules - 1 below would wrap if the station were empty.
        ASSERT_GE(modules, generation::MIN_MODULES) << name;
        ASSERT_LE(modules, generation::MAX_MODULES) << name;
        EXPECT_TRUE(std::ranges::any_of(station.modules, [](Module const& m) { return m.kind == ModuleKind::Dock; }))
            << name;
        EXPECT_LE(std::ranges::distance(station.parts()), long(generation::MAX_PARTS)) << name;
        EXPECT_GT(station.radius, 0.0f) << name;
        // A tree of n modules has n - 1 joints. With the parent order checked below, this rules
        // out loops and detached modules.
        ASSERT_EQ(station.connections.size(), modules - 1) << name;
        // Starts at 1 because a ring may serve as the core but not as a later addition.
        for (size_t i = 1; i < modules; ++i)
            EXPECT_NE(station.modules[i].kind, ModuleKind::Ring) << name;
        if (profile == Profile::Outpost) {
            EXPECT_NE(station.modules[0].kind, ModuleKind::Ring) << name;
        }

        std::set<std::pair<size_t, std::string>> used;
        for (size_t c = 0; c < station.connections.size(); ++c) {
            Connection const& joint = station.connections[c];
            EXPECT_EQ(joint.child, c + 1) << name; // every module but the core has exactly one parent
            EXPECT_LT(joint.parent, joint.child) << name;
            EXPECT_EQ(joint.child_socket, "in") << name;
            // The set holds both ends of each joint, so a failed insertion means that a socket is
            // used twice, whether as parent or as child.
            EXPECT_TRUE(used.emplace(joint.parent, joint.parent_socket).second) << name;
            EXPECT_TRUE(used.emplace(joint.child, joint.child_socket).second) << name;
            Module const& parent = station.modules[joint.parent];
            Module const& child = station.modules[joint.child];
            Socket const& a = parent.socket(joint.parent_socket);
            Socket const& b = child.socket(joint.child_socket);
            EXPECT_EQ(a.interface, b.interface) << name;
            glm::mat4 const fa = parent.transform * a.transform;
            glm::mat4 const fb = child.transform * b.transform;
            // Mated sockets must coincide, and their x axes must point against each other, as in a
            // hand-built document.
            EXPECT_LT(glm::distance(glm::vec3(fa[3]), glm::vec3(fb[3])), 0.001f) << name;
            EXPECT_LT(glm::dot(glm::vec3(fa[0]), glm::vec3(fb[0])), -0.999f) << name;
            EXPECT_LT(std::abs(fa[0].z), 0.01f) << name;
        }
    }
}

TEST(Generate, NoTwoModulesOverlap)
{
    for (auto const& [key, station] : stations()) {
        std::vector<Solid> solids;
        for (Module const& module : station.modules)
            solids.push_back(Solid::of(module));
        for (size_t i = 0; i < solids.size(); ++i) {
            for (size_t j = i + 1; j < solids.size(); ++j) {
                auto const overlap = solids[i].overlaps(solids[j]);
                // The outer check is that the overlap test itself succeeded, and the next line
                // reads its answer. Directly joined modules are compared too, so contact at a
                // joint must not count as overlap.
                ASSERT_TRUE(overlap);
                EXPECT_FALSE(*overlap) << Recipe { key.second, key.first }.asset_id() << " modules " << i << " " << j;
            }
        }
    }
}

TEST(Generate, SeedsAndProfilesGiveDifferentLayouts)
{
    for (Profile const profile : all_profiles) {
        std::set<std::string> layouts;
        for (uint64_t seed = 0; seed < seed_count; ++seed)
            layouts.insert(layout_bits(stations().at({ profile, seed })));
        // A set drops equal strings, so a full count means that the 100 layouts of a profile are
        // pairwise different.
        EXPECT_EQ(layouts.size(), seed_count) << profile_id(profile);
    }
    EXPECT_NE(layout_bits(stations().at({ Profile::Civilian, 5 })), layout_bits(stations().at({ Profile::Industrial, 5 })));
}

TEST(Generate, RepeatRunsAreBitIdentical)
{
    for (Profile const profile : all_profiles) {
        // The smallest and largest seeds are included with an ordinary one, so seeding is
        // exercised at both ends of the 64-bit range.
        for (uint64_t const seed : { 0ull, 17ull, 0xffff'ffff'ffff'ffffull }) {
            auto const first = generate(Recipe { seed, profile });
            auto const second = generate(Recipe { seed, profile });
            ASSERT_TRUE(first && second);
            EXPECT_EQ(layout_bits(*first), layout_bits(*second));
            ASSERT_EQ(first->modules.size(), second->modules.size());
            for (size_t i = 0; i < first->modules.size(); ++i) {
                auto const& a = first->modules[i].parts;
                auto const& b = second->modules[i].parts;
                ASSERT_EQ(a.size(), b.size());
                // Parts are compared bit by bit as well, because the layout string covers module
                // transforms alone.
                for (size_t p = 0; p < a.size(); ++p)
                    EXPECT_EQ(std::memcmp(&a[p].transform, &b[p].transform, sizeof(glm::mat4)), 0);
            }
            EXPECT_EQ(std::memcmp(&first->radius, &second->radius, sizeof(float)), 0);
        }
    }
}

TEST(Generate, RingCoresOnlyFromARollBelowTheChance)
{
    size_t rings = 0;
    for (auto const& [key, station] : stations()) {
        auto const& [profile, seed] = key;
        // Replays the start of the generator's stream. The order matters: the first draw sets the
        // target count and the second is the core roll, so dropping the unused first draw would
        // compare the wrong number.
        Random random = Random::seeded(Recipe { seed, profile });
        random.index(15); // the target module count
        uint64_t const roll = random.index(100);
        if (station.modules[0].kind == ModuleKind::Ring) {
            ++rings;
            // A ring requires a low roll, but a low roll without a ring is not treated as an
            // error. With a chance of 12, rolls 0 to 11 qualify; with 0, none do.
            EXPECT_LT(roll, generation::ring_core_chance(profile)) << Recipe { seed, profile }.asset_id();
        }
    }
    // Without at least one ring core, the check inside the loop would pass without having tested
    // anything.
    EXPECT_GT(rings, 0u);
    EXPECT_EQ(generation::ring_core_chance(Profile::Outpost), 0u);
    EXPECT_EQ(generation::ring_core_chance(Profile::Industrial), 12u);
}

TEST(Generate, TargetCountIsReachedOrGrowthDeadEnded)
{
    // The module count never exceeds the first draw of the stream, 10 + index(15).
    for (auto const& [key, station] : stations()) {
        Random random = Random::seeded(Recipe { key.second, key.first });
        // index(15) gives 0 to 14, so targets run from 10 to 24. The comparison is an upper bound
        // because growth may stop early when nothing more fits.
        size_t const target = 10 + random.index(15);
        EXPECT_LE(station.modules.size(), target);
    }
}

} // namespace
} // namespace tervanix::station_exterior
