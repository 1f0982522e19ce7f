// Fuzz target of the RON reading core: reads the input as a document of a
// record that uses every value kind, under both families and with every
// extension, and checks what a failure reports.

#include "common/record.h"
#include "platform/ron/ron_reader.h"
#include "tests/fuzz/fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string_view>

using tervanix::fuzz::fuzz_check;

namespace tervanix::ron_fuzz {

// Parses one input five times, four as a Document under different settings and once as a bare list
// of Mode, and judges only the failures. The small types exist to give the reader one of each
// shape; Document gathers them all, and read_and_check drops whatever value was read. Any broken
// rule aborts through fuzz_check.
TERVANIX_ENUM(Colour, uint8_t, Red, Green, Blue);

struct Idle { };
TERVANIX_UNIT(Idle);

struct Tag {
    std::string text;
};
TERVANIX_NEWTYPE(Tag, text);

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};
TERVANIX_TUPLE(Point, field("x", &Point::x), field("y", &Point::y));

struct Beam {
    float range = 0;
    std::optional<Tag> tag;
};
TERVANIX_RECORD(Beam, field("range", &Beam::range), field("tag", &Beam::tag));

using Mode = std::variant<Beam, Idle, Tag, Point>;
TERVANIX_VARIANT(Mode);

// Holds a list of itself, so the input alone decides how deep the nesting goes.
struct Child {
    std::string name;
    std::vector<Child> children;
};
TERVANIX_RECORD(Child, field("name", &Child::name), defaulted("children", &Child::children));

struct Document {
    bool flag = false;
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    int8_t i8 = 0;
    int16_t i16 = 0;
    int32_t i32 = 0;
    int64_t i64 = 0;
    float f32 = 0;
    double f64 = 0;
    std::string text;
    std::optional<uint32_t> maybe;
    std::vector<Mode> modes;
    std::map<std::string, Colour> colours;
    std::array<float, 3> position {};
    std::pair<std::string, double> cost;
    Tag tag;
    Point point;
    Idle idle;
    std::optional<Beam> beam;
    Child tree;
};
TERVANIX_RECORD(Document, field("flag", &Document::flag), defaulted("u8", &Document::u8),
    defaulted("u16", &Document::u16), defaulted("u32", &Document::u32), defaulted("u64", &Document::u64),
    defaulted("i8", &Document::i8), defaulted("i16", &Document::i16), defaulted("i32", &Document::i32),
    defaulted("i64", &Document::i64), defaulted("f32", &Document::f32), defaulted("f64", &Document::f64),
    defaulted("text", &Document::text), field("maybe", &Document::maybe), defaulted("modes", &Document::modes),
    defaulted("colours", &Document::colours), defaulted("position", &Document::position),
    defaulted("cost", &Document::cost), defaulted("tag", &Document::tag), defaulted("point", &Document::point),
    defaulted("idle", &Document::idle), field("beam", &Document::beam), defaulted("tree", &Document::tree));

// Success is accepted without looking at the value; only an error's position and texts are
// checked.
template<typename T>
void read_and_check(std::string_view text, const ron::ReadSettings& settings)
{
    auto const result = ron::read_text<T>(text, settings);
    if (result)
        return;
    ron::ReadError const& error = result.error();
    // A span runs forwards, starts inside the text and prints with a message.
    fuzz_check(error.start.line >= 1 && error.start.column >= 1);
    // Columns are compared only within one line: 2:7 to 3:1 passes, 2:7 to 2:7 passes as an empty
    // span, 2:7 to 2:6 aborts.
    fuzz_check(error.start.line < error.end.line
        || (error.start.line == error.end.line && error.start.column <= error.end.column));
    fuzz_check(error.end.line <= 1 + static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n')));
    fuzz_check(!error.message().empty());
    fuzz_check(!error.to_string().empty());
}

} // namespace tervanix::ron_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    using namespace tervanix::ron_fuzz;
    // The input has no terminating NUL and may hold NUL bytes, so the length must come from size.
    std::string_view const text(reinterpret_cast<const char*>(data), size);

    ron::ReadSettings everything = ron::ReadSettings::description();
    everything.extensions = ron::unwrap_newtypes | ron::implicit_some | ron::unwrap_variant_newtypes;
    everything.deny_unknown_fields = true;
    // Differs from the plain game_data settings only in its nesting limit, so modest inputs can
    // reach that limit.
    ron::ReadSettings shallow = ron::ReadSettings::game_data();
    shallow.nesting_limit = 8;

    for (auto const& settings : { ron::ReadSettings::description(), ron::ReadSettings::game_data(), everything, shallow })
        read_and_check<Document>(text, settings);
    // With the list as the root, an input reaches the variants without first forming a valid
    // Document around them.
    read_and_check<std::vector<Mode>>(text, ron::ReadSettings::game_data());
    return 0;
}
