/*
 * Holds the wire codec's error construction, the writer's buffer handling and the checked reading
 * of text. Failures travel as WireError values inside std::unexpected, and their wording is
 * produced separately. A WireWriter fills its own growing buffer, fills a caller's span or only
 * counts, and all three modes meet in grow_slowly when room runs out. An owning writer takes the
 * thread's spare buffer when built and may give one back when destroyed, so successive messages
 * can reuse the same memory.
 */
#include "net/codec.h"

#include "net/wire_rules.h"

#include "common/debug_text.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

namespace tervanix::net {

std::unexpected<WireError> unexpected_end(uint64_t additional)
{
    return std::unexpected(WireError { wire_error::UnexpectedEnd { additional } });
}

std::unexpected<WireError> invalid_integer_type(IntegerWidth expected, IntegerWidth found)
{
    return std::unexpected(WireError { wire_error::InvalidIntegerType { expected, found } });
}

std::unexpected<WireError> invalid_option_tag(uint8_t found)
{
    return std::unexpected(WireError { wire_error::UnexpectedVariant { "Option<T>", { 0, 1 }, found } });
}

std::unexpected<WireError> invalid_boolean(uint8_t found)
{
    return std::unexpected(WireError { wire_error::InvalidBooleanValue { found } });
}

std::unexpected<WireError> refusal(const char* literal)
{
    return std::unexpected(WireError { wire_error::OtherString { wire_error::OtherString::Form::literal, 0, 0, literal } });
}

static std::unexpected<WireError> other_string(wire_error::OtherString::Form form, uint64_t value, uint64_t bound)
{
    return std::unexpected(WireError { wire_error::OtherString { form, value, bound, "" } });
}

std::unexpected<WireError> invalid_variant_index(uint64_t index, size_t variant_count)
{
    return other_string(wire_error::OtherString::Form::variant_index, index, variant_count);
}

std::unexpected<WireError> overlong_text(uint64_t length, size_t bound)
{
    return other_string(wire_error::OtherString::Form::overlong_text, length, bound);
}

std::unexpected<WireError> overlong_list(size_t bound)
{
    // The real count is not passed in, so the error reports the smallest length that breaks the
    // bound: 401 for a bound of 400.
    return other_string(wire_error::OtherString::Form::overlong_list, bound + 1, bound);
}

namespace wire_error {

std::string OtherString::message() const
{
    std::string const number = std::to_string(value);
    std::string const limit = std::to_string(bound);
    switch (form) {
    case Form::variant_index:
        return "invalid value: integer `" + number + "`, expected variant index 0 <= i < " + limit;
    case Form::overlong_text:
        return "invalid length " + number + ", expected a string no more than " + limit + " bytes long";
    case Form::overlong_list:
        return "invalid length " + number + ", expected an array with no more than " + limit + " items";
    // A literal carries its whole text and uses neither number, so it leaves the switch for the
    // return below.
    case Form::literal:
        break;
    }
    return literal;
}

void tervanix_wire_text(std::string& out, const OtherString& value)
{
    out += "OtherString(";
    wire_detail::append_text_string(out, value.message());
    out += ')';
}

} // namespace wire_error

// Restates a width mismatch in signed terms, converting both the expected and the found width;
// other errors pass through unchanged.
std::unexpected<WireError> WireReader::signed_error(const WireError& error)
{
    if (auto const* integer = std::get_if<wire_error::InvalidIntegerType>(&error))
        return invalid_integer_type(signed_width(integer->expected), signed_width(integer->found));
    return std::unexpected(error);
}

std::string wire_error_text(const WireError& error)
{
    return wire_text(error);
}

std::string trailing_bytes_text(size_t count)
{
    return std::to_string(count) + " trailing bytes";
}

// Ends the process instead of returning an error, so it is for mistakes in the program and not for
// bad input from a peer.
void broken_wire_invariant()
{
    std::fputs("serializable protocol type\n", stderr);
    std::terminate();
}

namespace {

// The largest buffer a thread keeps for its next writer, so that one huge
// message does not hold its memory for good.
constexpr size_t MAX_SPARE_WIRE_BUFFER = size_t(1) << 20;

struct SpareWireBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
};

// One slot per thread, so taking and returning the buffer needs no lock.
thread_local SpareWireBuffer t_spare_wire_buffer;

} // namespace

WireWriter::WireWriter()
{
    SpareWireBuffer& spare = t_spare_wire_buffer;
    if (!spare.bytes)
        return;
    m_owned = std::move(spare.bytes);
    // The capacity must drop to 0 along with the pointer. If the old figure stayed, the destructor
    // would find its returning buffer no larger than the spare and free it.
    m_owned_capacity = std::exchange(spare.capacity, 0);
    m_begin = m_owned.get();
    m_cursor = m_begin;
    m_limit = m_begin + m_owned_capacity;
}

// A writer nested inside another's work (or a second one alive beside it)
// found no spare and grew its own; the larger of the two is kept.
WireWriter::~WireWriter()
{
    SpareWireBuffer& spare = t_spare_wire_buffer;
    // Writers that count or borrow own nothing and leave here. A buffer of exactly 1 MiB is still
    // kept; anything larger is freed with the writer.
    if (!m_owned || m_owned_capacity > MAX_SPARE_WIRE_BUFFER || m_owned_capacity <= spare.capacity)
        return;
    spare.bytes = std::move(m_owned);
    spare.capacity = m_owned_capacity;
}

// Leaves the source with no buffer, so its destructor returns nothing to the spare slot. The
// copied pointers stay valid because the heap block itself does not move.
WireWriter::WireWriter(WireWriter&& other) noexcept
    : m_owned(std::move(other.m_owned))
    , m_owned_capacity(std::exchange(other.m_owned_capacity, 0))
    , m_begin(std::exchange(other.m_begin, nullptr))
    , m_cursor(std::exchange(other.m_cursor, nullptr))
    , m_limit(std::exchange(other.m_limit, nullptr))
    , m_counting(other.m_counting)
    , m_borrowed(other.m_borrowed)
    , m_counted(other.m_counted)
{
}

// The span must outlive the writer and hold the whole message: a write that does not fit reaches
// grow_slowly and ends the program.
WireWriter WireWriter::into(std::span<uint8_t> out)
{
    WireWriter writer { WithoutSpare {} };
    writer.m_borrowed = true;
    writer.m_begin = out.data();
    writer.m_cursor = out.data();
    writer.m_limit = out.data() + out.size();
    return writer;
}

WireWriter WireWriter::size_counter()
{
    WireWriter writer { WithoutSpare {} };
    writer.m_counting = true;
    return writer;
}

// Makes room for count more bytes and returns where they go. In an owned buffer the cursor has
// already moved past them, so the caller must fill all of them.
uint8_t* WireWriter::grow_slowly(size_t count)
{
    // A counting writer has no room at all, so every write lands here; its
    // few bytes go to a scratch area (write_bytes, the only unbounded write,
    // counts without copying).
    if (m_counting) {
        m_counted += count;
        return m_scratch;
    }
    // A borrowed span belongs to the caller and cannot be swapped for a larger block.
    if (m_borrowed)
        broken_wire_invariant();
    size_t const used = static_cast<size_t>(m_cursor - m_begin);
    // Doubling keeps repeated small writes cheap, and the other term covers a large one. A first
    // write of 3 bytes gets 64; 500 more bytes after 100 used of 128 get 600, not 256.
    size_t const capacity = std::max(m_owned_capacity * 2, std::max<size_t>(used + count, 64));
    auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    // On the first growth m_begin may be null, which memcpy does not accept even for zero bytes.
    // The copy must come before m_owned is replaced, since that frees the old block.
    if (used > 0)
        std::memcpy(grown.get(), m_begin, used);
    m_owned = std::move(grown);
    m_owned_capacity = capacity;
    m_begin = m_owned.get();
    m_cursor = m_begin + used + count;
    m_limit = m_begin + capacity;
    return m_begin + used;
}

// UTF-8 as the standard defines it: no overlong forms, no surrogates, nothing
// above U+10FFFF. An error reports how many bytes were valid before it and the
// length of the invalid sequence (the lead byte and the continuation bytes that
// fit it), or none when the input ends inside a sequence.
std::optional<wire_error::Utf8Error> check_utf8(std::span<const uint8_t> bytes)
{
    size_t const size = bytes.size();
    const uint8_t* const data = bytes.data();
    size_t i = 0;
    while (i < size) {
        // Runs of ASCII eight bytes at a time.
        while (i + 8 <= size) {
            uint64_t word;
            // memcpy reads the word at any alignment. The mask tests the top bit of each byte, so
            // byte order does not matter.
            std::memcpy(&word, data + i, 8);
            if (word & 0x8080'8080'8080'8080u)
                break;
            i += 8;
        }
        if (i == size)
            break;
        uint8_t const lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t const start = i;
        auto fail = [&](std::optional<uint8_t> length) { return wire_error::Utf8Error { start, length }; };
        auto continuation = [](uint8_t byte) { return (byte & 0xC0) == 0x80; };

        size_t width;
        // Bytes 80 to BF cannot lead, C0 and C1 could only begin overlong forms, and F5 upwards
        // would exceed U+10FFFF. All of these fail with length 1.
        if (lead >= 0xC2 && lead <= 0xDF)
            width = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            width = 3;
        else if (lead >= 0xF0 && lead <= 0xF4)
            width = 4;
        else
            return fail(1);

        if (i + 1 >= size)
            return fail(std::nullopt);
        uint8_t const second = data[i + 1];
        bool second_ok;
        // The narrowed ranges reject what the lead byte alone cannot: overlong forms after E0 and
        // F0, surrogates after ED, and values above U+10FFFF after F4. ED A0 80, for instance,
        // would be U+D800.
        switch (lead) {
        case 0xE0: second_ok = second >= 0xA0 && second <= 0xBF; break;
        case 0xED: second_ok = second >= 0x80 && second <= 0x9F; break;
        case 0xF0: second_ok = second >= 0x90 && second <= 0xBF; break;
        case 0xF4: second_ok = second >= 0x80 && second <= 0x8F; break;
        default: second_ok = continuation(second); break;
        }
        if (!second_ok)
            return fail(1);
        for (size_t k = 2; k < width; ++k) {
            if (i + k >= size)
                return fail(std::nullopt);
            // k bytes fitted before this one: E2 82 41 fails at k = 2 and reports length 2.
            if (!continuation(data[i + k]))
                return fail(static_cast<uint8_t>(k));
        }
        i += width;
    }
    return std::nullopt;
}

// Returns a view into the input buffer without copying, so the view is good only while those bytes
// stay in place and unchanged.
WireResult<std::string_view> WireReader::read_str_view()
{
    auto const length = read_len();
    if (!length) [[unlikely]]
        return std::unexpected(length.error());
    // Checked before the length is narrowed to size_t or used for a span. A length of 10 with 7
    // bytes left reports 3 more needed.
    if (*length > remaining()) [[unlikely]]
        return unexpected_end(*length - remaining());
    std::span<const uint8_t> const bytes(m_cursor, static_cast<size_t>(*length));
    if (auto const error = check_utf8(bytes)) [[unlikely]]
        return std::unexpected(WireError { wire_error::Utf8 { *error } });
    // The cursor passes the text only once it has proved valid.
    m_cursor += bytes.size();
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

namespace wire_detail {

void append_text_u128(std::string& out, u128 value)
{
    // The largest u128 has 39 digits. They are produced lowest first and appended in reverse; the
    // do-while makes zero print as "0".
    char digits[40];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    while (count > 0)
        out += digits[--count];
}

void append_text_i128(std::string& out, i128 value)
{
    if (value < 0) {
        out += '-';
        // Negated in unsigned arithmetic, because the lowest i128 has no positive counterpart. For
        // -5 the cast gives 2^128 - 5, and subtracting that from 0 wraps to 5.
        append_text_u128(out, u128(0) - static_cast<u128>(value));
    } else {
        append_text_u128(out, static_cast<u128>(value));
    }
}

// Floats and texts print like the server's diagnostics: the debug text forms.
void append_text_f64(std::string& out, double value)
{
    append_debug_float(out, value);
}

void append_text_f32(std::string& out, float value)
{
    append_debug_float(out, value);
}

void append_text_string(std::string& out, std::string_view text)
{
    append_debug_quoted(out, text);
}

} // namespace wire_detail

} // namespace tervanix::net
