#pragma once
// The compact wire encoding and the message codec.
//
// A wire value is only its fields, in declaration order, each written by the
// rule of its type: one raw byte for u8 and bool, variable-length integers for
// wider integers (zigzag for signed ones), raw little-endian floats, a length
// prefix for texts and lists, one tag byte for optionals, the variant index for
// enums. There are no names, type tags or versions: both sides agree on the type.
//
// WireWriter and WireReader are the primitive element writers and readers.
// Records, enums and the containers are read and written by the templates of
// net/wire_rules.h, derived from each type's common/record.h declaration; this
// header only declares them, so that including it stays cheap. Each message
// family's .cpp includes net/wire_rules.h and instantiates its own types with
// TERVANIX_WIRE_INSTANTIATE; its header names them with TERVANIX_WIRE_EXTERN.

#include "common/error.h"
#include "common/record.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tervanix::net {

static_assert(std::endian::native == std::endian::little, "the wire readers load little-endian values directly");

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

// Integer widths as read errors name them. Usize and Isize are the count prefix
// of lists and maps; Reserved is the marker 255.
TERVANIX_ENUM(IntegerWidth, uint8_t, U8, U16, U32, U64, U128, Usize, I8, I16, I32, I64, I128, Isize, Reserved);

// The kinds of read error. Their text forms (derived from these declarations)
// are part of the protocol's diagnostics: "UnexpectedEnd { additional: 2 }".
namespace wire_error {

struct UnexpectedEnd {
    uint64_t additional = 0; // bytes missing for the item being read
    bool operator==(const UnexpectedEnd&) const = default;
};
TERVANIX_RECORD(UnexpectedEnd, field("additional", &UnexpectedEnd::additional));

struct InvalidIntegerType {
    IntegerWidth expected = IntegerWidth::U8; // the width being read
    IntegerWidth found = IntegerWidth::U8;    // the width the marker announces
    bool operator==(const InvalidIntegerType&) const = default;
};
TERVANIX_RECORD(InvalidIntegerType,
    field("expected", &InvalidIntegerType::expected),
    field("found", &InvalidIntegerType::found));

struct AllowedRange {
    uint64_t min = 0;
    uint64_t max = 0;
    bool operator==(const AllowedRange&) const = default;
};
TERVANIX_RECORD_NAMED(AllowedRange, "Range",
    field("min", &AllowedRange::min),
    field("max", &AllowedRange::max));

struct UnexpectedVariant {
    std::string_view type_name; // always a literal
    AllowedRange allowed;
    uint64_t found = 0;
    bool operator==(const UnexpectedVariant&) const = default;
};
TERVANIX_RECORD(UnexpectedVariant,
    field("type_name", &UnexpectedVariant::type_name),
    field("allowed", &UnexpectedVariant::allowed),
    field("found", &UnexpectedVariant::found));

struct Utf8Error {
    uint64_t valid_up_to = 0;          // count of valid leading bytes
    std::optional<uint8_t> error_len;  // length of the invalid sequence; none when the text ends inside one
    bool operator==(const Utf8Error&) const = default;
};
TERVANIX_RECORD(Utf8Error,
    field("valid_up_to", &Utf8Error::valid_up_to),
    required("error_len", &Utf8Error::error_len));

struct Utf8 {
    Utf8Error inner;
    bool operator==(const Utf8&) const = default;
};
TERVANIX_RECORD(Utf8, field("inner", &Utf8::inner));

struct InvalidBooleanValue {
    uint8_t value = 0;
    bool operator==(const InvalidBooleanValue&) const = default;
};
TERVANIX_NEWTYPE(InvalidBooleanValue, value);

// A value out of the range of its type: an enum index, an overlong bounded
// text or list, or a rule a wire type adds. It keeps the numbers of its message
// (or a literal) rather than the text, so that every WireError stays trivially
// copyable and the readers' success paths stay cheap; message() forms the text.
struct OtherString {
    enum class Form : uint8_t {
        variant_index, // "invalid value: integer `value`, expected variant index 0 <= i < bound"
        overlong_text, // "invalid length value, expected a string no more than bound bytes long"
        overlong_list, // "invalid length bound + 1, expected an array with no more than bound items"
        literal,       // the literal itself
    };
    Form form = Form::literal;
    uint64_t value = 0;
    uint64_t bound = 0;
    const char* literal = "";

    std::string message() const;
    bool operator==(const OtherString& other) const { return message() == other.message(); }
};

// OtherString("invalid length 65, expected an array with no more than 64 items").
void tervanix_wire_text(std::string& out, const OtherString& value);

// Declared beside its alternatives, where argument-dependent lookup finds it.
using WireError = std::variant<UnexpectedEnd, InvalidIntegerType, UnexpectedVariant, Utf8, InvalidBooleanValue,
    OtherString>;
TERVANIX_VARIANT(WireError);

} // namespace wire_error

using wire_error::WireError;
static_assert(std::is_trivially_copyable_v<WireError>, "read errors travel in every read's return value");

template<typename T>
using WireResult = std::expected<T, WireError>;
using WireStatus = std::expected<void, WireError>;

// "UnexpectedEnd { additional: 1 }", "OtherString(\"invalid length 161, ...\")".
std::string wire_error_text(const WireError& error);

// The errors, built out of line so that the readers' fast paths stay small.
[[gnu::cold]] std::unexpected<WireError> unexpected_end(uint64_t additional);
[[gnu::cold]] std::unexpected<WireError> invalid_integer_type(IntegerWidth expected, IntegerWidth found);
[[gnu::cold]] std::unexpected<WireError> invalid_option_tag(uint8_t found);
[[gnu::cold]] std::unexpected<WireError> invalid_boolean(uint8_t found);
// A refusal named by a literal, for the rules a wire type adds ("too many weapon parts").
[[gnu::cold]] std::unexpected<WireError> refusal(const char* literal);
// "invalid value: integer `30`, expected variant index 0 <= i < 28".
[[gnu::cold]] std::unexpected<WireError> invalid_variant_index(uint64_t index, size_t variant_count);
// "invalid length 161, expected a string no more than 160 bytes long".
[[gnu::cold]] std::unexpected<WireError> overlong_text(uint64_t length, size_t bound);
// "invalid length 65, expected an array with no more than 64 items".
[[gnu::cold]] std::unexpected<WireError> overlong_list(size_t bound);

// Checks bytes as UTF-8 where they lie: valid_up_to and error_len as a read
// error reports them, or nothing when the bytes are valid.
std::optional<wire_error::Utf8Error> check_utf8(std::span<const uint8_t> bytes);

// The width names a zigzag read reports in place of its unsigned read's.
constexpr IntegerWidth signed_width(IntegerWidth width)
{
    switch (width) {
    case IntegerWidth::U8: return IntegerWidth::I8;
    case IntegerWidth::U16: return IntegerWidth::I16;
    case IntegerWidth::U32: return IntegerWidth::I32;
    case IntegerWidth::U64: return IntegerWidth::I64;
    case IntegerWidth::U128: return IntegerWidth::I128;
    case IntegerWidth::Usize: return IntegerWidth::Isize;
    default: return width;
    }
}

template<typename U>
concept VarintType = std::is_same_v<U, uint16_t> || std::is_same_v<U, uint32_t> || std::is_same_v<U, uint64_t>
    || std::is_same_v<U, u128>;

template<typename S>
concept ZigzagType = std::is_same_v<S, int16_t> || std::is_same_v<S, int32_t> || std::is_same_v<S, int64_t>
    || std::is_same_v<S, i128>;

template<typename S>
struct ZigzagUnsignedOf {
    using Type = std::make_unsigned_t<S>;
};
template<>
struct ZigzagUnsignedOf<i128> {
    using Type = u128;
};
template<ZigzagType S>
using ZigzagUnsigned = typename ZigzagUnsignedOf<S>::Type;

template<VarintType U>
constexpr IntegerWidth varint_width()
{
    if constexpr (sizeof(U) == 2)
        return IntegerWidth::U16;
    else if constexpr (sizeof(U) == 4)
        return IntegerWidth::U32;
    else if constexpr (sizeof(U) == 8)
        return IntegerWidth::U64;
    else
        return IntegerWidth::U128;
}

// Appends the encoding of values to a byte buffer. Writing into memory cannot
// fail. The buffer grows as values are written, without clearing the room it
// gains first: every byte of it is written before it is read. A writer starts
// from its thread's spare buffer, left by the last writer that finished
// there, so that encoding a stream of messages does not grow a new buffer for
// each; the finished bytes are handed out in a buffer of their exact size.
// Secrets never pass through a spare buffer: they are written into memory of
// their own with into().
class WireWriter {
public:
    WireWriter();
    ~WireWriter();
    WireWriter(WireWriter&& other) noexcept;
    WireWriter& operator=(WireWriter&&) = delete;
    WireWriter(const WireWriter&) = delete;
    WireWriter& operator=(const WireWriter&) = delete;

    // A writer into `out` (borrowed, at least as long as the writer): writing
    // more than out.size() bytes is a broken invariant.
    static WireWriter into(std::span<uint8_t> out);

    // A writer that keeps nothing and only counts the bytes written to it:
    // the exact size of a message, found before its buffer is made.
    static WireWriter size_counter();

    // How many bytes have been written (or counted).
    size_t size() const { return m_counting ? m_counted : static_cast<size_t>(m_cursor - m_begin); }

    void write_u8(uint8_t value) { *grow(1) = value; }
    void write_bool(bool value) { *grow(1) = value ? 1 : 0; }

    // The shortest variable-length form: one byte up to 250, else a marker
    // (251, 252, 253, 254) and 2, 4, 8 or 16 little-endian bytes.
    template<VarintType U>
    void write_varint(U value)
    {
        if (value <= 250) {
            *grow(1) = static_cast<uint8_t>(value);
        } else if (value <= 0xFFFF) {
            write_marked(251, static_cast<uint16_t>(value));
        } else if (value <= 0xFFFF'FFFFu) {
            write_marked(252, static_cast<uint32_t>(value));
        } else if (static_cast<u128>(value) <= 0xFFFF'FFFF'FFFF'FFFFu) {
            write_marked(253, static_cast<uint64_t>(value));
        } else {
            write_marked(254, static_cast<u128>(value));
        }
    }

    // 2n for n >= 0, -2n - 1 for n < 0, then the varint of the same width.
    template<ZigzagType S>
    void write_zigzag(S value)
    {
        using U = ZigzagUnsigned<S>;
        U const bits = static_cast<U>(value);
        U const sign = value < 0 ? static_cast<U>(~U(0)) : U(0);
        write_varint<U>(static_cast<U>((bits << 1) ^ sign));
    }

    void write_f32(float value) { write_raw(std::bit_cast<uint32_t>(value)); }
    void write_f64(double value) { write_raw(std::bit_cast<uint64_t>(value)); }
    // A count or byte length, as a 64-bit varint.
    void write_len(uint64_t length) { write_varint<uint64_t>(length); }
    void write_str(std::string_view text)
    {
        write_len(text.size());
        write_bytes({ reinterpret_cast<const uint8_t*>(text.data()), text.size() });
    }
    void write_option_tag(bool present) { *grow(1) = present ? 1 : 0; }
    void write_variant(uint32_t index) { write_varint<uint32_t>(index); }
    // Raw bytes with no prefix.
    void write_bytes(std::span<const uint8_t> bytes)
    {
        if (m_counting) [[unlikely]] {
            m_counted += bytes.size();
            return;
        }
        if (!bytes.empty())
            std::memcpy(grow(bytes.size()), bytes.data(), bytes.size());
    }

    // What has been written so far.
    std::span<const uint8_t> bytes() const { return { m_begin, static_cast<size_t>(m_cursor - m_begin) }; }
    // The bytes written so far, in a buffer of their own; the writer is left
    // empty.
    std::vector<uint8_t> take() &&
    {
        std::vector<uint8_t> out(m_begin, m_cursor);
        m_cursor = m_begin;
        return out;
    }

private:
    struct WithoutSpare { };
    explicit WireWriter(WithoutSpare) { }

    // Room for `count` more bytes at the end.
    uint8_t* grow(size_t count)
    {
        if (static_cast<size_t>(m_limit - m_cursor) < count) [[unlikely]]
            return grow_slowly(count);
        uint8_t* const at = m_cursor;
        m_cursor += count;
        return at;
    }
    // A counting writer's every write, and an owned buffer that is full; the
    // buffer at least doubles, so writing stays linear.
    uint8_t* grow_slowly(size_t count);

    template<typename V>
    void write_raw(V value)
    {
        std::memcpy(grow(sizeof(V)), &value, sizeof(V));
    }

    template<typename V>
    void write_marked(uint8_t marker, V value)
    {
        uint8_t* const at = grow(1 + sizeof(V));
        at[0] = marker;
        std::memcpy(at + 1, &value, sizeof(V));
    }

    std::unique_ptr<uint8_t[]> m_owned; // none for a counter or a borrowed buffer
    size_t m_owned_capacity = 0;
    uint8_t* m_begin = nullptr;
    uint8_t* m_cursor = nullptr; // the end of the written bytes
    uint8_t* m_limit = nullptr;  // the end of the room
    bool m_counting = false;
    bool m_borrowed = false;
    size_t m_counted = 0;
    uint8_t m_scratch[1 + sizeof(u128)] {}; // the widest bounded write: a marked 128-bit varint
};

// A cursor over the unread rest of one frame or datagram (borrowed). Each read
// returns the value or a WireError and advances past what it consumed.
class WireReader {
public:
    explicit WireReader(std::span<const uint8_t> bytes)
        : m_cursor(bytes.data())
        , m_end(bytes.data() + bytes.size())
    {
    }

    size_t remaining() const { return static_cast<size_t>(m_end - m_cursor); }

    [[gnu::always_inline]] WireResult<uint8_t> read_u8()
    {
        if (m_cursor == m_end) [[unlikely]]
            return unexpected_end(1);
        return *m_cursor++;
    }

    // 0 false, 1 true; any other byte is an InvalidBooleanValue.
    [[gnu::always_inline]] WireResult<bool> read_bool() { return read_zero_or_one<&invalid_boolean>(); }

    // A varint of the width of U; errors name that width.
    template<VarintType U>
    [[gnu::always_inline]] WireResult<U> read_varint()
    {
        return read_varint_as<U>(varint_width<U>());
    }

    template<ZigzagType S>
    [[gnu::always_inline]] WireResult<S> read_zigzag()
    {
        using U = ZigzagUnsigned<S>;
        auto const value = read_varint<U>();
        if (!value) [[unlikely]]
            return signed_error(value.error());
        U const u = *value;
        return static_cast<S>((u >> 1) ^ (U(0) - (u & 1)));
    }

    [[gnu::always_inline]] WireResult<float> read_f32()
    {
        auto const bits = read_raw<uint32_t>();
        if (!bits) [[unlikely]]
            return std::unexpected(bits.error());
        return std::bit_cast<float>(*bits);
    }

    [[gnu::always_inline]] WireResult<double> read_f64()
    {
        auto const bits = read_raw<uint64_t>();
        if (!bits) [[unlikely]]
            return std::unexpected(bits.error());
        return std::bit_cast<double>(*bits);
    }

    // The length of a text or byte list: a 64-bit varint, errors naming "U64".
    [[gnu::always_inline]] WireResult<uint64_t> read_len() { return read_varint_as<uint64_t>(IntegerWidth::U64); }
    // The count of a list or map: a machine-word varint, errors naming "Usize".
    [[gnu::always_inline]] WireResult<uint64_t> read_count() { return read_varint_as<uint64_t>(IntegerWidth::Usize); }

    // A text checked as UTF-8 where it lies and copied once.
    WireResult<std::string> read_str()
    {
        auto const view = read_str_view();
        if (!view) [[unlikely]]
            return std::unexpected(view.error());
        return std::string(*view);
    }

    // A text checked as UTF-8, borrowed from the input.
    WireResult<std::string_view> read_str_view();

    // 0 absent, 1 present; any other byte is an UnexpectedVariant of "Option<T>".
    [[gnu::always_inline]] WireResult<bool> read_option_tag() { return read_zero_or_one<&invalid_option_tag>(); }

    // An enum's variant index: a 32-bit varint.
    [[gnu::always_inline]] WireResult<uint32_t> read_variant() { return read_varint<uint32_t>(); }

    // Exactly `count` raw bytes, borrowed; fails without consuming when fewer remain.
    WireResult<std::span<const uint8_t>> read_bytes(size_t count)
    {
        if (remaining() < count) [[unlikely]]
            return unexpected_end(count - remaining());
        std::span<const uint8_t> const bytes(m_cursor, count);
        m_cursor += count;
        return bytes;
    }

    // A varint of the width of U whose errors name `expected`.
    template<VarintType U>
    [[gnu::always_inline]] WireResult<U> read_varint_as(IntegerWidth expected)
    {
        constexpr size_t widest_form = 1 + sizeof(U);
        // Fast path: every form U can take fits in what remains, so no
        // further bounds check is needed.
        if (remaining() >= widest_form) [[likely]] {
            uint8_t const marker = *m_cursor;
            if (marker <= 250) {
                ++m_cursor;
                return static_cast<U>(marker);
            }
            return read_marked_payload<U>(marker, expected, true);
        }
        return read_varint_near_end<U>(expected);
    }

private:
    // One byte that must be 0 or 1; `refuse` names any other.
    template<std::unexpected<WireError> (*refuse)(uint8_t)>
    [[gnu::always_inline]] WireResult<bool> read_zero_or_one()
    {
        if (m_cursor == m_end) [[unlikely]]
            return unexpected_end(1);
        uint8_t const byte = *m_cursor;
        if (byte > 1) [[unlikely]]
            return refuse(byte);
        ++m_cursor;
        return byte == 1;
    }

    // The payload size a marker above 250 announces (0 for the reserved 255)
    // and the width it names.
    static constexpr size_t marker_payload(uint8_t marker) { return marker == 255 ? 0 : size_t(1) << (marker - 250); }
    static constexpr IntegerWidth marker_width(uint8_t marker)
    {
        switch (marker) {
        case 251: return IntegerWidth::U16;
        case 252: return IntegerWidth::U32;
        case 253: return IntegerWidth::U64;
        case 254: return IntegerWidth::U128;
        default: return IntegerWidth::Reserved;
        }
    }

    // Decides a marker above 250 from the marker alone, then loads its payload.
    // With `room_checked` the caller has already made sure the widest form fits.
    template<VarintType U>
    [[gnu::always_inline]] WireResult<U> read_marked_payload(uint8_t marker, IntegerWidth expected, bool room_checked)
    {
        size_t const payload = marker_payload(marker);
        if (marker == 255 || payload > sizeof(U)) [[unlikely]]
            return invalid_integer_type(expected, marker_width(marker));
        if (!room_checked && remaining() < 1 + payload) [[unlikely]]
            return unexpected_end(1 + payload - remaining());
        U value;
        switch (payload) {
        case 2: value = load<uint16_t>(m_cursor + 1); break;
        case 4: value = static_cast<U>(load<uint32_t>(m_cursor + 1)); break;
        case 8: value = static_cast<U>(load<uint64_t>(m_cursor + 1)); break;
        default: value = static_cast<U>(load<u128>(m_cursor + 1)); break;
        }
        m_cursor += 1 + payload;
        return value;
    }

    // Near the end of the input: a bounds test before the marker and before
    // the payload. Same values and errors as the fast path.
    template<VarintType U>
    [[gnu::noinline]] WireResult<U> read_varint_near_end(IntegerWidth expected)
    {
        if (m_cursor == m_end)
            return unexpected_end(1);
        uint8_t const marker = *m_cursor;
        if (marker <= 250) {
            ++m_cursor;
            return static_cast<U>(marker);
        }
        return read_marked_payload<U>(marker, expected, false);
    }

    template<typename V>
    static V load(const uint8_t* at)
    {
        V value;
        std::memcpy(&value, at, sizeof(V));
        return value;
    }

    template<typename V>
    [[gnu::always_inline]] WireResult<V> read_raw()
    {
        if (remaining() < sizeof(V)) [[unlikely]]
            return unexpected_end(sizeof(V) - remaining());
        V const value = load<V>(m_cursor);
        m_cursor += sizeof(V);
        return value;
    }

    [[gnu::cold]] static std::unexpected<WireError> signed_error(const WireError& error);

    const uint8_t* m_cursor;
    const uint8_t* m_end;
};

// The codec's decode error: "decode failed: " and the read error's text form,
// or "3 trailing bytes".
struct CodecError {
    std::string text;

    std::string display() const { return "decode failed: " + text; }
    Error to_error() const { return Error::msg(display()); }
    bool operator==(const CodecError&) const = default;
};

// Generic readers, writers and text forms of every wire type, defined in
// net/wire_rules.h and instantiated in the .cpp of each message family.
template<typename T>
void write_wire(WireWriter& writer, const T& value);
// Reads into `out`; on failure `out` holds a partial value the caller drops.
template<typename T>
WireStatus read_wire_into(WireReader& reader, T& out);
// Appends the diagnostic text form: Name { a: 1, b: X }, NetId(9), [1, 2], Some("x").
template<typename T>
void append_wire_text(std::string& out, const T& value);

template<typename T>
WireResult<T> read_wire(WireReader& reader)
{
    T value {};
    auto status = read_wire_into(reader, value);
    if (!status)
        return std::unexpected(std::move(status).error());
    return value;
}

template<typename T>
std::string wire_text(const T& value)
{
    std::string out;
    append_wire_text(out, value);
    return out;
}

// One whole message as the bytes of one frame or datagram.
template<typename T>
std::vector<uint8_t> encode_message(const T& message)
{
    WireWriter writer;
    write_wire(writer, message);
    return std::move(writer).take();
}

std::string trailing_bytes_text(size_t count);

// One whole message from the bytes of one frame or datagram; every byte must
// belong to it.
template<typename T>
std::expected<T, CodecError> decode_message(std::span<const uint8_t> bytes)
{
    WireReader reader(bytes);
    T message {};
    auto status = read_wire_into(reader, message);
    if (!status)
        return std::unexpected(CodecError { wire_error_text(status.error()) });
    if (reader.remaining() != 0)
        return std::unexpected(CodecError { trailing_bytes_text(reader.remaining()) });
    return message;
}

} // namespace tervanix::net

// In a family's header, inside namespace tervanix::net: the type's reader,
// writer and text form are compiled once, in the family's .cpp.
#define TERVANIX_WIRE_EXTERN(Type)                                                     \
    extern template void write_wire<Type>(WireWriter&, const Type&);                   \
    extern template WireStatus read_wire_into<Type>(WireReader&, Type&);               \
    extern template void append_wire_text<Type>(std::string&, const Type&)

// In the family's .cpp (after including net/wire_rules.h), inside namespace tervanix::net.
#define TERVANIX_WIRE_INSTANTIATE(Type)                                                \
    template void write_wire<Type>(WireWriter&, const Type&);                          \
    template WireStatus read_wire_into<Type>(WireReader&, Type&);                      \
    template void append_wire_text<Type>(std::string&, const Type&)
