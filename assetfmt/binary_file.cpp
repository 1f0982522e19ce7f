/*
 * Reads binary assets field by field through a buffer, from memory or from a file, with checks on
 * lengths, UTF-8 and finite floats. A source may return fewer bytes than asked, and BinaryReader
 * loops until the field is full; numbers, counts and the header go through read_exact. A source
 * that returns 0 bytes without an error has reached its end. Fields must be read in file order,
 * and a failed read may already have used up bytes.
 */
#include "assetfmt/binary_file.h"

#include "common/number_text.h"
#include "platform/os/paths.h"

#include <fmt/format.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tervanix {

// Vertex and index blocks are read straight into their records, which holds
// only where the machine's byte order is the files' own.
static_assert(std::endian::native == std::endian::little, "binary asset readers assume a little-endian machine");

// m_position stays at or below the size, so the subtraction cannot wrap; at the end this returns 0
// bytes and no error.
SourceRead MemorySource::read_some(std::span<uint8_t> out)
{
    size_t const count = std::min(out.size(), m_bytes.size() - m_position);
    std::memcpy(out.data(), m_bytes.data() + m_position, count);
    m_position += count;
    return { count, 0 };
}

Result<FileSource> FileSource::open(std::filesystem::path const& path)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return make_error(os_error_text(errno));
    // The size stays unset for a pipe or a device, or when fstat fails. The file still opens, and
    // expect_records then passes any count.
    std::optional<uint64_t> size;
    struct stat status { };
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0)
        size = static_cast<uint64_t>(status.st_size);
    return FileSource(fd, size);
}

// The moved-from object is left with -1, so only one of the two closes the descriptor.
FileSource::FileSource(FileSource&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_size(other.m_size)
    , m_position(other.m_position)
{
}

FileSource& FileSource::operator=(FileSource&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
        m_position = other.m_position;
    }
    return *this;
}

FileSource::~FileSource()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

SourceRead FileSource::read_some(std::span<uint8_t> out)
{
    // read() reports its count as ssize_t, which could not express a larger request.
    size_t const request = std::min<size_t>(out.size(), SSIZE_MAX);
    ssize_t const got = ::read(m_fd, out.data(), request);
    if (got < 0)
        return { 0, errno };
    m_position += static_cast<uint64_t>(got);
    return { static_cast<size_t>(got), 0 };
}

std::optional<uint64_t> FileSource::bytes_left() const
{
    if (!m_size)
        return std::nullopt;
    // A file that grew after it was opened can be read past its recorded size; the result is then
    // 0 instead of a wrapped difference.
    return *m_size > m_position ? *m_size - m_position : 0;
}

std::string os_error_text(int os_error)
{
    return os::os_error_text(std::error_code(os_error, std::system_category()));
}

std::string float_text(float value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // The shortest round-trip digits, written out in plain decimal.
    return positional_text(shortest_digits(value), "");
}

// UTF-8 as the Unicode standard defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF. The error names the first bad sequence the way the
// decoders of the asset tools do.
Result<void> check_utf8(std::string_view text)
{
    std::span<uint8_t const> const bytes(reinterpret_cast<uint8_t const*>(text.data()), text.size());
    size_t i = 0;
    size_t const n = bytes.size();
    // `length` covers the bytes before the one that breaks the sequence, or is 1 for a bad first
    // byte: E2 82 41 reports 2 bytes, whereas E2 82 at the end of the text is incomplete.
    auto const invalid = [&](size_t length) {
        return make_error(fmt::format("invalid utf-8 sequence of {} bytes from index {}", length, i));
    };
    auto const incomplete = [&] { return make_error(fmt::format("incomplete utf-8 byte sequence from index {}", i)); };
    auto const continuation = [](uint8_t b) { return (b & 0xC0) == 0x80; };

    while (i < n) {
        uint8_t const first = bytes[i];
        if (first < 0x80) {
            ++i;
            continue;
        }
        size_t width = 0;
        // Four first bytes narrow this range: E0 below A0 and F0 below 90 would be overlong, ED
        // above 9F a surrogate, and F4 above 8F beyond U+10FFFF.
        uint8_t low = 0x80; // allowed range of the second byte
        uint8_t high = 0xBF;
        if (first >= 0xC2 && first <= 0xDF) {
            width = 2;
        } else if (first >= 0xE0 && first <= 0xEF) {
            width = 3;
            if (first == 0xE0)
                low = 0xA0;
            if (first == 0xED)
                high = 0x9F;
        } else if (first >= 0xF0 && first <= 0xF4) {
            width = 4;
            if (first == 0xF0)
                low = 0x90;
            if (first == 0xF4)
                high = 0x8F;
        } else {
            return invalid(1);
        }
        if (i + 1 >= n)
            return incomplete();
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return invalid(1);
        for (size_t k = 2; k < width; ++k) {
            if (i + k >= n)
                return incomplete();
            if (!continuation(bytes[i + k]))
                return invalid(k);
        }
        i += width;
    }
    return {};
}

bool all_finite(std::span<float const> values)
{
    // No early exit: the loop runs over every vertex of a mesh on each load,
    // and without a branch per value it takes about half the time. A NaN
    // fails the comparison, as an infinity does.
    bool finite = true;
    for (float v : values)
        finite &= std::abs(v) <= std::numeric_limits<float>::max();
    return finite;
}

static std::unexpected<Error> short_read()
{
    return make_error("failed to fill whole buffer");
}

SourceRead BinaryReader::read_source(std::span<uint8_t> out)
{
    // A signal can interrupt a read before it delivers anything; that is no failure, so the read
    // is repeated.
    for (;;) {
        SourceRead const got = m_source.read_some(out);
        if (got.count == 0 && got.os_error == EINTR)
            continue;
        return got;
    }
}

Result<void> BinaryReader::read_exact(std::span<uint8_t> out)
{
    if (m_end - m_begin >= out.size()) {
        if (!out.empty())
            std::memcpy(out.data(), m_buffer.data() + m_begin, out.size());
        m_begin += out.size();
        return {};
    }
    return refill_and_read(out);
}

Result<void> BinaryReader::refill_and_read(std::span<uint8_t> out)
{
    // read_exact comes here only when the buffer holds less than was asked, so the leftover fits
    // in `out`. With 10 bytes buffered and 16 asked, 10 are copied; if the refill then brings 100,
    // 6 are taken, and m_begin = 6 and m_end = 100 keep the rest for the next field.
    size_t done = m_end - m_begin;
    if (done != 0)
        std::memcpy(out.data(), m_buffer.data() + m_begin, done);
    m_begin = m_end = 0;
    while (done < out.size()) {
        size_t const wanted = out.size() - done;
        // A large request goes straight into its destination; a small one
        // refills the buffer so the fields after it are served from memory.
        std::span<uint8_t> const target = wanted >= buffer_size ? out.subspan(done) : std::span<uint8_t>(m_buffer);
        SourceRead const got = read_source(target);
        if (got.os_error != 0 && got.count == 0)
            return make_error(os_error_text(got.os_error));
        if (got.count == 0)
            return short_read();
        if (target.data() != m_buffer.data()) {
            done += got.count;
            continue;
        }
        size_t const taken = std::min(wanted, got.count);
        std::memcpy(out.data() + done, m_buffer.data(), taken);
        done += taken;
        m_begin = taken;
        m_end = got.count;
    }
    return {};
}

std::optional<uint64_t> BinaryReader::bytes_left() const
{
    auto const in_source = m_source.bytes_left();
    if (!in_source)
        return std::nullopt;
    // The source counts buffered bytes as already read, so they are added back.
    return *in_source + (m_end - m_begin);
}

Result<void> BinaryReader::expect_records(uint64_t count, uint64_t record_size) const
{
    auto const left = bytes_left();
    if (!left || record_size == 0)
        return {};
    // Divides because count * record_size could overflow. With 100 bytes left and records of 12, a
    // count of 8 passes and 9 fails, with the same error as a read past the end.
    if (count > *left / record_size)
        return short_read();
    return {};
}

uint64_t BinaryReader::plausible_count(uint64_t count, uint64_t min_record_size) const
{
    constexpr uint64_t unknown_length_guess = 1024;
    auto const left = bytes_left();
    if (!left)
        return std::min(count, unknown_length_guess);
    // A minimum size of 0 is taken as 1 to avoid dividing by zero. A count of a million with 1200
    // bytes left and records of 12 is cut to 100.
    return std::min(count, *left / std::max<uint64_t>(min_record_size, 1));
}

Result<uint32_t> BinaryReader::read_u32()
{
    uint8_t bytes[4];
    TRY(read_exact(bytes));
    // Low byte first; the casts keep the shift by 24 out of signed int.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

Result<float> BinaryReader::read_f32()
{
    return std::bit_cast<float>(TRY(read_u32()));
}

Result<Vec3> BinaryReader::read_vec3()
{
    Vec3 v;
    for (float& component : v)
        component = TRY(read_f32());
    return v;
}

Result<uint32_t> BinaryReader::read_count()
{
    uint32_t const count = TRY(read_u32());
    if (count > binary_count_limit)
        return make_error(fmt::format("collection length {} exceeds limit", count));
    return count;
}

Result<std::string> BinaryReader::read_binary_string()
{
    uint32_t const length = TRY(read_u32());
    if (length > binary_string_limit)
        return make_error(fmt::format("string length {} exceeds limit", length));
    std::string text = TRY(read_text(length));
    TRY(with_context(check_utf8(text), "invalid utf8 string"));
    return text;
}

Result<std::string> BinaryReader::read_unlimited_string(std::string_view utf8_context)
{
    // The inner TRY reads the length first; with no limit applied, it can be as large as 2^32 - 1.
    std::string text = TRY(read_text(TRY(read_u32())));
    TRY(with_context(check_utf8(text), utf8_context));
    return text;
}

Result<std::string> BinaryReader::read_text(uint32_t length)
{
    std::string text;
    TRY(read_into(text, length));
    return text;
}

Result<void> BinaryReader::read_binary_header(std::string_view magic, std::string_view extension)
{
    uint8_t found[4];
    TRY(read_exact(found));
    // The size test comes first, so memcmp does not read past a shorter magic. A wrong magic is
    // reported before the version is read.
    if (magic.size() != 4 || std::memcmp(found, magic.data(), 4) != 0)
        return make_error(fmt::format("not a {} file", extension));
    uint32_t const version = TRY(read_u32());
    if (version != 1)
        return make_error(fmt::format("unsupported {} version {}", extension, version));
    return {};
}

} // namespace tervanix
