/*
 * Fills the sample record with values that strain the codec, such as numbers too wide for the next
 * smaller type, negative numbers and an empty string, and instantiates the codec for the record
 * and its variant.
 */
#include "tests/support/wire_sample.h"

#include "net/wire_rules.h"

namespace tervanix::net::sample {

AllKinds all_kinds()
{
    AllKinds sample;
    sample.flag = true;
    sample.byte = 255;
    sample.small = -3;
    sample.u16 = 65535;
    sample.u32 = 70000;
    sample.u64 = uint64_t(1) << 40;
    // Beyond 64 bits, so both halves of the integer matter.
    sample.u128_value = u128(1) << 100;
    sample.i16 = -300;
    sample.i32 = -126;
    sample.i64 = -(int64_t(1) << 40);
    sample.i128_value = -(i128(1) << 90);
    // This and the next value are exact in binary, so a round trip can be compared for equality.
    sample.f32 = 2.5f;
    sample.f64 = -0.125;
    sample.text = "Kestrel \"7\"";
    sample.short_text = *BoundedString<16>::from("dock");
    sample.blob = { 0, 251, 255 };
    // An ordinary name, an empty one, and one letter of two UTF-8 bytes.
    sample.names = { "a", "", "\xc3\xa9" };
    sample.few = { 1, 300 };
    sample.bytes16[0] = 1;
    sample.bytes16[15] = 255;
    sample.f32x3 = { 1.0f, -2.0f, 0.5f };
    sample.pair = { 7, "seven" };
    sample.weights = { { Colour::Blue, -5 }, { Colour::Red, 10 } };
    sample.pilot = PilotId { 42 };
    sample.move = Move { NetId { 9 }, { 1.5, -2.0 } };
    sample.boxed = std::make_unique<Ping>(Ping { 12 });
    sample.colour = Colour::Green;
    sample.command = Move { NetId { 3 }, { 0.0, 100.0 } };
    sample.queue = { Ping { 1 }, Leave {} };
    return sample;
}

} // namespace tervanix::net::sample

namespace tervanix::net {
TERVANIX_WIRE_INSTANTIATE(sample::AllKinds);
TERVANIX_WIRE_INSTANTIATE(sample::Command);
} // namespace tervanix::net
