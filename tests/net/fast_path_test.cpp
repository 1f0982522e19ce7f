// The unchecked fast path of bounded records must agree with the checked
// reader on every input: the same value from regular bytes, the same error
// from irregular ones. A record shorter than its largest encoding is read by
// the checked reader; with room after it, by the fast path.
#include "net/server_datagrams.h"
#include "net/server_messages.h"
#include "net/wire_rules.h"
#include "tests/support/server_samples.h"

#include <gtest/gtest.h>

#include <random>

namespace tervanix::net {
namespace {

using Bytes = std::vector<uint8_t>;

struct Reading {
    std::string text; // the value's text form or the error's
    size_t consumed = 0;
    bool cut_short = false;
};

template<typename T>
Reading read_from(std::span<const uint8_t> bytes)
{
    WireReader reader(bytes);
    T value {};
    auto const status = read_wire_into(reader, value);
    if (!status)
        return { "error: " + wire_error_text(status.error()), 0,
            std::holds_alternative<wire_error::UnexpectedEnd>(status.error()) };
    return { wire_text(value), bytes.size() - reader.remaining(), false };
}

// Bytes near the edges of every rule: small values, the varint markers, 0
// and 1 for tags and booleans, the top of the byte.
uint8_t edge_byte(std::mt19937& random)
{
    static constexpr uint8_t edges[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 127, 128, 249, 250, 251, 252, 253, 254, 255 };
    return edges[random() % std::size(edges)];
}

// Encodes what make(round, random) gives, mutates the bytes and reads them as
// a Read twice: as they are, shorter than one Record's largest encoding, so
// every Record goes through the checked reader; and padded, so that each
// takes the fast path.
template<typename Read, typename Record>
void check_agreement_of(size_t rounds, auto make)
{
    constexpr size_t largest = wire_detail::max_wire_size<Record>();
    static_assert(largest > 0, "a record with a fast path");
    std::mt19937 random(7);
    size_t compared = 0;
    for (size_t round = 0; round < rounds; ++round) {
        Bytes bytes = encode_message(make(round, random));
        for (size_t mutations = random() % 4; mutations > 0 && !bytes.empty(); --mutations)
            bytes[random() % bytes.size()] = edge_byte(random);
        if (random() % 4 == 0)
            bytes.resize(random() % (bytes.size() + 1));
        if (bytes.size() >= largest)
            continue;
        Reading const checked = read_from<Read>(bytes);
        if (checked.cut_short)
            continue;
        Bytes padded = bytes;
        padded.resize(largest + 8, 0);
        Reading const fast = read_from<Read>(padded);
        ASSERT_EQ(fast.text, checked.text) << "round " << round;
        ASSERT_EQ(fast.consumed, checked.consumed) << "round " << round;
        ++compared;
    }
    EXPECT_GT(compared, rounds / 4);
}

template<typename T>
void check_agreement(const std::vector<T>& seeds, size_t rounds)
{
    check_agreement_of<T, T>(rounds, [&](size_t round, std::mt19937&) { return seeds[round % seeds.size()]; });
}

// The items of a list of bounded records take the fast path inside the list
// reader itself; a list of one or two items, made by make_item.
template<typename T, typename List = std::vector<T>>
void check_list_agreement(const std::vector<T>& seeds, size_t rounds, auto make_item)
{
    check_agreement_of<List, T>(rounds, [&](size_t round, std::mt19937& random) {
        List list { make_item(seeds[round % seeds.size()]) };
        if (random() % 2 == 0)
            list.push_back(make_item(seeds[(round + 1) % seeds.size()]));
        return list;
    });
}

TEST(WireFastPath, AgreesWithTheCheckedReader)
{
    std::vector<QuantEntity> entities;
    for (uint32_t id : { 0u, 1u, 250u, 251u, 70000u, 4'000'000'000u })
        entities.push_back(samples::quant_entity(id));
    entities.push_back(QuantEntity {});
    QuantEntity extremes = samples::quant_entity(5);
    extremes.dx = INT32_MIN;
    extremes.dy = INT32_MAX;
    extremes.vx = INT16_MIN;
    extremes.turrets = { 0, 1, 2, 3, 4, 5, 6, 65535 };
    extremes.beam_hits = { UINT32_MAX, 0, 1, 2, 3, 4, 5, 6 };
    entities.push_back(extremes);
    check_agreement(entities, 20'000);

    PlanetBodySpec bare = *samples::zone_info().planets[0].body;
    bare.rings.reset();
    bare.parent.reset();
    check_agreement(std::vector { *samples::zone_info().planets[0].body, bare }, 10'000);
    check_agreement(samples::universe_catalog().gates, 5'000);
}

TEST(WireFastPath, ListItemsAgreeWithTheCheckedReader)
{
    PlanetBodySpec bare = *samples::zone_info().planets[0].body;
    bare.rings.reset();
    bare.parent.reset();
    auto const same = [](const auto& item) { return item; };
    check_list_agreement(std::vector { *samples::zone_info().planets[0].body, bare }, 10'000, same);
    check_list_agreement(samples::universe_catalog().gates, 5'000, same);
    // The shared entities of a snapshot have a list reader of their own.
    std::vector<QuantEntity> entities;
    for (uint32_t id : { 0u, 250u, 70000u })
        entities.push_back(samples::quant_entity(id));
    entities.push_back(QuantEntity {});
    check_list_agreement<QuantEntity, SharedQuantEntities>(entities, 10'000, same);
}

// A record read over an earlier value ends up as if read fresh: a bounded
// list that shrinks clears the slots it gives up.
TEST(WireFastPath, ReadOverAnEarlierValue)
{
    QuantEntity full = samples::quant_entity(7);
    full.turrets = { 1, 2, 3, 4, 5, 6, 7, 8 };
    full.beam_hits = { 9, 10, 11 };
    QuantEntity const small = samples::quant_entity(8);
    Bytes const exact = encode_message(small);
    Bytes padded = exact;
    padded.resize(exact.size() + wire_detail::max_wire_size<QuantEntity>(), 0);
    for (bool fast : { true, false }) {
        QuantEntity value = full;
        WireReader reader(fast ? padded : exact);
        ASSERT_TRUE(read_wire_into(reader, value)) << fast;
        EXPECT_EQ(value, small) << fast;
        for (size_t i = small.turrets.size(); i < 8; ++i)
            EXPECT_EQ(value.turrets.data()[i], 0) << fast << " slot " << i;
        for (size_t i = small.beam_hits.size(); i < 8; ++i)
            EXPECT_EQ(value.beam_hits.data()[i], 0u) << fast << " slot " << i;
    }
}

TEST(WireFastPath, BoundsOfEncodings)
{
    EXPECT_EQ(wire_detail::max_wire_size<HullStats>(), 120u);
    EXPECT_EQ(wire_detail::max_wire_size<Transform2>(), 24u);
    EXPECT_EQ(wire_detail::max_wire_size<QuantEntity>(), 5 + 5 + 5 + 3 * 4 + 1 + 3 * 2 + 3 + 5 + (9 + 8 * 3) + (9 + 8 * 5) + 2 + 5 + 1u);
    EXPECT_EQ(wire_detail::max_wire_size<PlanetBodySpec>(), 5 + 9 + 24 + 8 + 17 + 10u);
    EXPECT_EQ(wire_detail::max_wire_size<ZoneInfo>(), 0u);
    EXPECT_EQ(wire_detail::max_wire_size<ServerReliable>(), 0u);
}

} // namespace
} // namespace tervanix::net
