/*
 * Turns content into its BLAKE3 digest and moves that digest to and from lowercase hexadecimal
 * text. Parsing accepts just the one spelling that to_hex writes, so a digest has a single text
 * form, and a bad character is reported with its position.
 */
#include "common/content_hash.h"

#include "common/blake3.h"

#include <cstring>
#include <fmt/format.h>

namespace tervanix {

ContentHash ContentHash::of(std::span<const uint8_t> data)
{
    return ContentHash { blake3(data) };
}

std::string to_lower_hex(std::span<const uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

std::string ContentHash::to_hex() const
{
    return to_lower_hex(bytes);
}

// The value of a lowercase hexadecimal digit, or -1.
static int lower_hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A character as it may be shown in a message: printable ASCII as itself,
// anything else as its byte value.
static std::string describe_char(char c)
{
    // Plain char may be signed, so without the cast a byte such as 0xc3 could turn negative and
    // print wrongly.
    auto const byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F)
        return fmt::format("'{}'", c);
    return fmt::format("byte 0x{:02x}", byte);
}

Result<ContentHash> ContentHash::from_hex(std::string_view text)
{
    // Checking the length first keeps i / 2 below 32 in the loop, inside the digest.
    if (text.size() != hex_size)
        return make_error(fmt::format("content hash must be {} lowercase hexadecimal digits, found {} characters",
            hex_size, text.size()));
    ContentHash hash;
    for (size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        int const value = lower_hex_digit_value(c);
        if (value < 0) {
            bool const upper_hex = c >= 'A' && c <= 'F';
            return make_error(fmt::format("content hash has {} at position {}: {}", describe_char(c), i,
                upper_hex ? "hexadecimal digits must be lowercase" : "expected a lowercase hexadecimal digit"));
        }
        // The even digit overwrites the byte and the odd one fills its low half: "a7" stores 0xa0,
        // then 0xa0 | 7 = 0xa7.
        hash.bytes[i / 2] = uint8_t(i % 2 == 0 ? value << 4 : hash.bytes[i / 2] | value);
    }
    return hash;
}

} // namespace tervanix

size_t std::hash<tervanix::ContentHash>::operator()(const tervanix::ContentHash& hash) const noexcept
{
    // The digest is already uniformly distributed; its first bytes serve.
    size_t value;
    // Copying avoids an unaligned read; the value follows the machine's byte order, so it suits
    // in-memory tables and not stored data.
    std::memcpy(&value, hash.bytes.data(), sizeof value);
    return value;
}
