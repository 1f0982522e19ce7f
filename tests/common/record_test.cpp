/*
 * Declares a small record, an enum and a variant through the TERVANIX_ macros, then checks what
 * describe() and the name lookups report for them. The declarations stand at namespace scope ahead
 * of the tests that use them. The static_asserts check the declarations while compiling; the
 * EXPECT lines compare names and field order at run time.
 */
#include "common/record.h"

#include <gtest/gtest.h>

#include <string>

namespace tervanix::record_test {

struct Sample {
    float mass = 0;
    std::optional<uint32_t> crew;
    uint32_t slots = 4;
};
TERVANIX_RECORD(Sample,
    field("mass", &Sample::mass),
    field("crew", &Sample::crew),
    defaulted("slots", &Sample::slots));

TERVANIX_ENUM(Colour, uint8_t, Red, Green, Blue);

struct Laser {
    float range = 0;
};
TERVANIX_RECORD(Laser, field("range", &Laser::range));
struct Railgun { };
TERVANIX_UNIT(Railgun);
using WeaponKind = std::variant<Laser, Railgun>;
TERVANIX_VARIANT(WeaponKind);

TEST(Record, DescriptionListsFieldsInOrder)
{
    constexpr auto description = describe<Sample>();
    static_assert(DeclaredRecord<Sample>);
    EXPECT_EQ(description.name, "Sample");
    std::vector<std::string> names;
    std::vector<Presence> presences;
    for_each_field(description, [&](auto const& f) {
        names.emplace_back(f.name);
        presences.push_back(f.presence);
    });
    EXPECT_EQ(names, (std::vector<std::string> { "mass", "crew", "slots" }));
    // mass and crew are both listed with plain field(); the std::optional type of crew is what
    // makes its presence optional.
    EXPECT_EQ(presences, (std::vector { Presence::required, Presence::optional, Presence::defaulted }));
}

TEST(Record, EnumAndVariantNames)
{
    static_assert(DeclaredEnum<Colour>);
    static_assert(describe<Colour>().variant_count == 3);
    EXPECT_EQ(enum_variant_name(Colour::Blue), "Blue");
    EXPECT_EQ(describe<Colour>().name, "Colour");

    static_assert(DeclaredVariant<WeaponKind>);
    EXPECT_EQ(describe<WeaponKind>().name, "WeaponKind");
    // Alternatives count from 0, so index 1 is Railgun.
    EXPECT_EQ((variant_alternative_name<WeaponKind, 1>()), "Railgun");
}

} // namespace tervanix::record_test
