#pragma once
// Byte builders and decode outcomes for the server message tests.

#include "net/codec.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::test {

using Bytes = std::vector<uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The raw little-endian bytes of a float.
template<typename F>
Bytes raw_float(F value)
{
    Bytes out(sizeof(F));
    std::memcpy(out.data(), &value, sizeof(F));
    return out;
}

inline Bytes f64(double value)
{
    return raw_float(value);
}

inline Bytes f32(float value)
{
    return raw_float(value);
}

// A text shorter than 251 bytes: its length byte and its bytes.
inline Bytes text(std::string_view value)
{
    Bytes out;
    out.reserve(1 + value.size());
    out.push_back(static_cast<uint8_t>(value.size()));
    for (char c : value)
        out.push_back(static_cast<uint8_t>(c));
    return out;
}

inline Bytes first(const Bytes& bytes, size_t count)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

inline Bytes repeat(uint8_t byte, size_t count)
{
    return Bytes(count, byte);
}

// The text form of the one message the bytes hold, or "error: " and the
// codec's display text.
template<typename T>
std::string decoded_text(std::span<const uint8_t> bytes)
{
    auto const value = net::decode_message<T>(bytes);
    if (!value)
        return "error: " + value.error().display();
    return net::wire_text(*value);
}

// The refusal texts of the wire rules, as the codec displays them.
inline std::string variant_index_error(uint64_t index, size_t count)
{
    return "error: decode failed: OtherString(\"invalid value: integer `" + std::to_string(index)
        + "`, expected variant index 0 <= i < " + std::to_string(count) + "\")";
}

inline std::string overlong_list_error(size_t bound)
{
    return "error: decode failed: OtherString(\"invalid length " + std::to_string(bound + 1)
        + ", expected an array with no more than " + std::to_string(bound) + " items\")";
}

inline std::string unexpected_end_error(uint64_t additional)
{
    return "error: decode failed: UnexpectedEnd { additional: " + std::to_string(additional) + " }";
}

} // namespace tervanix::test
