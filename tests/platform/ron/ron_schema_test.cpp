// The record rules checked generically against a declared record: any field
// order reads the same, each missing required field and each repeated field
// fails with its message and span.

#include "ron_test_support.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <random>

namespace tervanix::ron_test {

namespace schema {

TERVANIX_ENUM(Kind, uint8_t, Hull, Weapon, Drone);

struct Inner {
    int32_t a = 0;
    std::optional<std::string> note;
    bool operator==(const Inner&) const = default;
};
TERVANIX_RECORD(Inner, field("a", &Inner::a), field("note", &Inner::note));

struct Beam {
    float range = 0;
    bool operator==(const Beam&) const = default;
};
TERVANIX_RECORD(Beam, field("range", &Beam::range));

struct Idle {
    bool operator==(const Idle&) const = default;
};
TERVANIX_UNIT(Idle);

using Mode = std::variant<Beam, Idle>;
TERVANIX_VARIANT(Mode);

// The members cover different value kinds, and defaulted comparison checks them together. It
// compares floats with ==, so a NaN in the expected value would make equal reads look different.
struct Everything {
    bool flag = false;
    uint8_t small = 0;
    int64_t big = 0;
    double ratio = 0;
    float scale = 0;
    std::string name;
    std::optional<uint32_t> maybe;
    std::optional<uint32_t> must;
    std::vector<std::string> tags;
    std::map<std::string, int32_t> counts;
    std::array<float, 3> position {};
    std::pair<std::string, double> cost;
    Kind kind = Kind::Hull;
    Mode mode;
    Inner inner;
    uint16_t spare = 42;
    bool operator==(const Everything&) const = default;
};
// The order here is the declared order, and the field list in the test below has to follow it
// index by index. Declaring `must` with required() means it has to be written even though it is an
// optional, so `None` is a valid value but leaving it out is an error. `spare` may be left out and
// then keeps 42.
TERVANIX_RECORD(Everything, field("flag", &Everything::flag), field("small", &Everything::small),
    field("big", &Everything::big), field("ratio", &Everything::ratio), field("scale", &Everything::scale),
    field("name", &Everything::name), field("maybe", &Everything::maybe), required("must", &Everything::must),
    field("tags", &Everything::tags), field("counts", &Everything::counts), field("position", &Everything::position),
    field("cost", &Everything::cost), field("kind", &Everything::kind), field("mode", &Everything::mode),
    field("inner", &Everything::inner), defaulted("spare", &Everything::spare));

} // namespace schema

using Field = std::pair<std::string, std::string>; // name, value as written

// Writes the chosen fields on one line, so `order` can leave out an index or repeat it. For Inner
// with order {1} and the value `None` this gives `Inner(note: None, )`. Names are written without
// a raw prefix, so they must be plain identifiers.
template<typename T>
std::string document_of(const std::vector<Field>& fields, const std::vector<size_t>& order)
{
    std::string text = std::string(describe<T>().name) + "(";
    for (size_t i : order)
        text += fields[i].first + ": " + fields[i].second + ", ";
    return text + ")";
}

// Checks the record rules for T against one valid document: `fields` gives
// every field in declared order with a value, and `expected` what it reads as.
template<typename T>
void check_record_rules(const std::vector<Field>& fields, const T& expected, const ReadSettings& settings)
{
    // Presence comes from the description of T and is matched to `fields` by index alone. The size
    // check stops the function before an index could run past the shorter list.
    std::vector<Presence> presence;
    for_each_field(describe<T>(), [&](auto const& field) { presence.push_back(field.presence); });
    ASSERT_EQ(presence.size(), fields.size());
    std::string const record = "`" + std::string(describe<T>().name) + "`";

    std::vector<size_t> order(fields.size());
    std::iota(order.begin(), order.end(), 0);
    EXPECT_EQ(read_ok<T>(document_of<T>(fields, order), settings), expected);

    // Any order reads the same.
    std::mt19937 random(20240611);
    // Each round shuffles the result of the one before. The fixed seed makes a failing order come
    // back on the next run with the same library.
    for (int round = 0; round < 24; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        std::string const text = document_of<T>(fields, order);
        EXPECT_EQ(read_ok<T>(text, settings), expected) << text;
    }
    // The checks below need the declared order again, since they expect the first missing field to
    // be the one named.
    std::iota(order.begin(), order.end(), 0);

    for (size_t i = 0; i < fields.size(); ++i) {
        // Left out: a required field fails at the ")", the others keep
        // their none or default.
        std::vector<size_t> without;
        std::copy_if(order.begin(), order.end(), std::back_inserter(without), [&](size_t k) { return k != i; });
        std::string const text = document_of<T>(fields, without);
        if (presence[i] == Presence::required) {
            // The text is a single line and ")" is its last character, so its column, counted from
            // 1, equals the size. `Inner(note: None, )` has 19 characters, giving 1:19. This holds
            // only while names and values are ASCII, because size() counts bytes and columns count
            // characters.
            EXPECT_EQ(outcome<T>(text, settings),
                "1:" + std::to_string(text.size()) + ": Unexpected missing field named `" + fields[i].first + "` in "
                    + record)
                << text;
            // With a later required field missing too, the first one is named.
            for (size_t j = i + 1; j < fields.size(); ++j) {
                if (presence[j] != Presence::required)
                    continue;
                std::vector<size_t> fewer;
                std::copy_if(without.begin(), without.end(), std::back_inserter(fewer), [&](size_t k) { return k != j; });
                std::string const two_missing = document_of<T>(fields, fewer);
                // Only the name is looked for, because leaving out a second field also moves the
                // column of the ")".
                EXPECT_NE(outcome<T>(two_missing, settings).find("missing field named `" + fields[i].first + "`"),
                    std::string::npos)
                    << two_missing;
            }
        } else {
            EXPECT_EQ(outcome<T>(text, settings), "ok") << text;
        }

        // Written twice: refused at the second name, whose span it covers.
        std::vector<size_t> twice = order;
        // The repeat goes at the end, after all the other fields, so the error can only come from
        // the second name.
        twice.push_back(i);
        std::string const repeated = document_of<T>(fields, twice);
        // Searching from the back finds the appended name, and + 2 skips the comma and space. In
        // `Inner(a: 3, note: None, a: 3, )` the second `a` is at index 24, giving the span
        // 1:25-1:26 with an exclusive end. The value of a field must not itself contain ", name: "
        // with that field's own name, or the search would stop inside it.
        size_t const second = repeated.rfind(", " + fields[i].first + ": ") + 2;
        EXPECT_EQ(outcome<T>(repeated, settings),
            "1:" + std::to_string(second + 1) + "-1:" + std::to_string(second + 1 + fields[i].first.size())
                + ": Unexpected duplicate field named `" + fields[i].first + "` in " + record)
            << repeated;
    }
}

TEST(RonSchema, RecordRulesHoldForEveryValueKind)
{
    // The dash in `name` is written as an escape, which keeps the document ASCII as the column
    // arithmetic needs. Apart from `must`, the values differ from the member defaults, so a field
    // that was skipped without an error would show up in the comparison.
    std::vector<Field> const fields = {
        { "flag", "true" },
        { "small", "0xff" },
        { "big", "-9_000_000_000" },
        { "ratio", "2.5e-3" },
        { "scale", "-inf" },
        { "name", "\"hull \\u{2014} \\\"one\\\"\"" },
        { "maybe", "Some(7)" },
        { "must", "None" },
        { "tags", "[\"a\", r#\"b\"#,]" },
        { "counts", "{\"x\": 1, \"y\": -2}" },
        { "position", "(1, 2.5, -3)" },
        { "cost", "(\"ore\", 12)" },
        { "kind", "Drone" },
        { "mode", "Beam(range: 4)" },
        { "inner", "Inner(a: 3, note: Some(\"n\"))" },
        { "spare", "9" },
    };
    schema::Everything expected;
    expected.flag = true;
    expected.small = 255;
    expected.big = -9'000'000'000;
    expected.ratio = 2.5e-3;
    expected.scale = -std::numeric_limits<float>::infinity();
    expected.name = "hull \u2014 \"one\"";
    expected.maybe = 7;
    expected.must = std::nullopt;
    expected.tags = { "a", "b" };
    expected.counts = { { "x", 1 }, { "y", -2 } };
    expected.position = { 1, 2.5f, -3 };
    expected.cost = { "ore", 12.0 };
    expected.kind = schema::Kind::Drone;
    expected.mode = schema::Beam { 4 };
    expected.inner = { 3, "n" };
    expected.spare = 9;
    // The same rules and messages have to hold under both presets.
    check_record_rules(fields, expected, ReadSettings::description());
    check_record_rules(fields, expected, ReadSettings::game_data());
}

} // namespace tervanix::ron_test
