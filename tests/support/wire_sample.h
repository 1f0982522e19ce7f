/*
 * Declares the sample's types and describes them to the codec through macros that pair a field's
 * text name with its member pointer. Ping, Move and Leave are the alternatives of Command, and
 * AllKinds nests these types beside plain numbers, strings and containers. The source file holds
 * the instantiations that the extern lines at the end refer to.
 */
#pragma once
// A wire record with a field of every element kind, for the codec's tests, its
// fuzz target and its seed corpus.

#include "net/bounded.h"
#include "net/codec.h"
#include "net/ids.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tervanix::net::sample {

// Also serves as the key of AllKinds::weights, whose map orders entries by the enumerator values.
TERVANIX_ENUM(Colour, uint8_t, Red, Green, Blue);

struct Ping {
    uint32_t sequence = 0;
    bool operator==(const Ping&) const = default;
};
// A record's member needs its entry here as well as its declaration; the macro sees only what is
// listed.
TERVANIX_RECORD(Ping, field("sequence", &Ping::sequence));

struct Move {
    NetId target;
    std::array<double, 2> point {};
    bool operator==(const Move&) const = default;
};
TERVANIX_RECORD(Move, field("target", &Move::target), field("point", &Move::point));

struct Leave { };
TERVANIX_UNIT(Leave);
// Leave holds no data, so two of them are equal. Comparing two Commands needs this operator, since
// std::variant compares with the operator of the alternative held.
inline bool operator==(const Leave&, const Leave&) { return true; }

using Command = std::variant<Ping, Move, Leave>;
TERVANIX_VARIANT(Command);

// The unique_ptr member makes this record movable but not copyable, so all_kinds() returns it by
// value without a copy.
struct AllKinds {
    bool flag = false;
    uint8_t byte = 0;
    int8_t small = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    // Named apart from its type, as a member called u128 would clash with the type's name inside
    // this struct; the wire name below is still "u128".
    u128 u128_value = 0;
    int16_t i16 = 0;
    int32_t i32 = 0;
    int64_t i64 = 0;
    i128 i128_value = 0;
    float f32 = 0;
    double f64 = 0;
    std::string text;
    BoundedString<16> short_text;
    std::vector<uint8_t> blob;
    std::vector<std::string> names;
    FixedVec<uint32_t, 4> few;
    std::array<uint8_t, 16> bytes16 {};
    std::array<float, 3> f32x3 {};
    std::pair<uint16_t, std::string> pair;
    std::map<Colour, int32_t> weights;
    std::optional<PilotId> pilot;
    std::optional<Move> move;
    // Starts with a Ping rather than null, so a default record already has something to point to.
    std::unique_ptr<Ping> boxed = std::make_unique<Ping>();
    Colour colour = Colour::Red;
    // A default Command holds its first alternative, a Ping with sequence 0.
    Command command;
    std::vector<Command> queue;
};
// Lists the members in the order they are declared.
TERVANIX_RECORD(AllKinds,
    field("flag", &AllKinds::flag),
    field("byte", &AllKinds::byte),
    field("small", &AllKinds::small),
    field("u16", &AllKinds::u16),
    field("u32", &AllKinds::u32),
    field("u64", &AllKinds::u64),
    field("u128", &AllKinds::u128_value),
    field("i16", &AllKinds::i16),
    field("i32", &AllKinds::i32),
    field("i64", &AllKinds::i64),
    field("i128", &AllKinds::i128_value),
    field("f32", &AllKinds::f32),
    field("f64", &AllKinds::f64),
    field("text", &AllKinds::text),
    field("short_text", &AllKinds::short_text),
    field("blob", &AllKinds::blob),
    field("names", &AllKinds::names),
    field("few", &AllKinds::few),
    field("bytes16", &AllKinds::bytes16),
    field("f32x3", &AllKinds::f32x3),
    field("pair", &AllKinds::pair),
    field("weights", &AllKinds::weights),
    field("pilot", &AllKinds::pilot),
    field("move", &AllKinds::move),
    field("boxed", &AllKinds::boxed),
    field("colour", &AllKinds::colour),
    field("command", &AllKinds::command),
    field("queue", &AllKinds::queue));

// A value with every field set away from its default.
AllKinds all_kinds();

} // namespace tervanix::net::sample

namespace tervanix::net {
// Pairs with the TERVANIX_WIRE_INSTANTIATE lines of wire_sample.cpp; a type added here needs its
// line there too, or its users fail to link.
TERVANIX_WIRE_EXTERN(sample::AllKinds);
TERVANIX_WIRE_EXTERN(sample::Command);
} // namespace tervanix::net
