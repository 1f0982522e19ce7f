#pragma once
// ContentHash: the BLAKE3 digest that names a piece of content (a cooked asset
// file, a station exterior). Its text form is exactly 64 lowercase hexadecimal
// digits.

#include "common/error.h"

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tervanix {

struct ContentHash {
    static constexpr size_t size = 32;
    static constexpr size_t hex_size = 2 * size;

    std::array<uint8_t, size> bytes {};

    // The BLAKE3 hash of `data`.
    static ContentHash of(std::span<const uint8_t> data);
    // Parses exactly 64 lowercase hexadecimal digits; anything else (upper
    // case, another length, another character) is refused.
    static Result<ContentHash> from_hex(std::string_view text);

    std::string to_hex() const;

    auto operator<=>(const ContentHash&) const = default;
};

// Lowercase hexadecimal text of any bytes, two digits a byte.
std::string to_lower_hex(std::span<const uint8_t> bytes);

} // namespace tervanix

template<>
struct std::hash<tervanix::ContentHash> {
    size_t operator()(const tervanix::ContentHash& hash) const noexcept;
};
