#pragma once
// What every binary asset file shares: the byte sources, the buffered
// little-endian reader, the limited readers of the skeletal family and the
// "opening {path}" / "reading {path}" error contexts.
//
// All six files (.mesh, .tex, .skeleton, .skmesh, .anim, .mask) start with four
// ASCII magic bytes and a u32 version; every number is little-endian, fields
// have no padding, and a string is a u32 byte length followed by UTF-8 bytes.
//
// No reader reserves memory from an announced count before it has checked that
// the data can be in what is left of the source: a corrupt count ends the load
// with the same error a short file gives, never with a huge allocation.

#include "common/error.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tervanix {

// Largest accepted count and string byte length. The skeletal files give these
// limits; the mesh and texture readers apply the same count limit, since an
// unlimited count could only end in an allocation failure.
inline constexpr uint32_t binary_count_limit = 16'777'216;
inline constexpr uint32_t binary_string_limit = 1'048'576;

using Vec3 = std::array<float, 3>;

// One read of a byte source: the bytes that arrived (0 at the end of the data)
// or an operating-system error number. EINTR means the read was interrupted
// before anything arrived and may simply be repeated.
struct SourceRead {
    size_t count = 0;
    int os_error = 0;
};

// Where a reader takes its bytes from: an open file, a block of memory, or a
// test's scripted source.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to out.size() bytes into out.
    virtual SourceRead read_some(std::span<uint8_t> out) = 0;
    // How many bytes are left before the end, when the source knows it (a
    // regular file, a memory block). Readers use it to refuse a count whose
    // data cannot be there before they reserve memory for it.
    virtual std::optional<uint64_t> bytes_left() const { return std::nullopt; }
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<uint8_t const> bytes)
        : m_bytes(bytes)
    {
    }
    SourceRead read_some(std::span<uint8_t> out) override;
    std::optional<uint64_t> bytes_left() const override { return m_bytes.size() - m_position; }

private:
    std::span<uint8_t const> m_bytes;
    size_t m_position = 0;
};

// A file opened for reading; closed when the source is destroyed.
class FileSource final : public ByteSource {
public:
    // Fails with the operating system's error (no context of its own).
    static Result<FileSource> open(std::filesystem::path const& path);

    FileSource(FileSource&& other) noexcept;
    FileSource& operator=(FileSource&& other) noexcept;
    FileSource(FileSource const&) = delete;
    FileSource& operator=(FileSource const&) = delete;
    ~FileSource() override;

    SourceRead read_some(std::span<uint8_t> out) override;
    std::optional<uint64_t> bytes_left() const override;

private:
    FileSource(int fd, std::optional<uint64_t> size)
        : m_fd(fd)
        , m_size(size)
    {
    }
    int m_fd = -1;
    std::optional<uint64_t> m_size; // known for regular files only
    uint64_t m_position = 0;
};

// The text of an operating-system error number
// ("No such file or directory (os error 2)").
std::string os_error_text(int os_error);

// The decimal text of a float in messages: the shortest digits that read back
// as the same value, never in exponent form ("0.96666664", "1", "-0.5").
std::string float_text(float value);

// Whether the bytes are valid UTF-8; on failure, the decoding error
// ("invalid utf-8 sequence of 1 bytes from index 3").
Result<void> check_utf8(std::string_view text);

// The bytes of a span of records, to read a block of the file straight into them.
template<typename T>
std::span<uint8_t> writable_bytes_of(std::span<T> records)
{
    return { reinterpret_cast<uint8_t*>(records.data()), records.size_bytes() };
}

// The buffered little-endian reader over a byte source, with an 8192-byte buffer
// so small fields cost no system call each. Reading is strictly sequential.
class BinaryReader {
public:
    static constexpr size_t buffer_size = 8192;

    explicit BinaryReader(ByteSource& source)
        : m_source(source)
    {
    }
    BinaryReader(BinaryReader const&) = delete;
    BinaryReader& operator=(BinaryReader const&) = delete;

    // Fills `out` completely: from the buffer, then the source; an interrupted
    // read is repeated; the end of the data before `out` is full fails with
    // "failed to fill whole buffer".
    Result<void> read_exact(std::span<uint8_t> out);

    // Bytes still to come, buffered ones included, when the source knows them.
    std::optional<uint64_t> bytes_left() const;

    // Fails as a short read would ("failed to fill whole buffer") when `count`
    // records of at least `record_size` bytes each cannot be in what is left of
    // the source. The product is computed without overflow. Call it before
    // reserving memory for an announced count.
    Result<void> expect_records(uint64_t count, uint64_t record_size) const;

    // How many of `count` announced records of at least `min_record_size`
    // bytes can still be in the source: the number to reserve room for, so a
    // corrupt count never reserves more than the data could fill. Records
    // read one by one past this number simply grow their list.
    uint64_t plausible_count(uint64_t count, uint64_t min_record_size) const;

    // Reads `count` trivially copyable records of the file layout straight
    // into a vector, after checking that they can be there.
    template<typename Record>
    Result<std::vector<Record>> read_records(uint64_t count)
    {
        static_assert(std::is_trivially_copyable_v<Record>);
        std::vector<Record> records;
        TRY(read_into(records, count));
        return records;
    }

    Result<std::vector<uint8_t>> read_bytes(uint64_t n) { return read_records<uint8_t>(n); }
    Result<uint32_t> read_u32();
    Result<float> read_f32();
    Result<Vec3> read_vec3();

    // A u32 count no greater than binary_count_limit, else "collection length
    // {} exceeds limit". Every count of every file is read this way.
    Result<uint32_t> read_count();
    // Skeletal family: a u32 length no greater than binary_string_limit (else
    // "string length {} exceeds limit", before any byte of it is read), then
    // the bytes as UTF-8 (else "invalid utf8 string" around the decoding error).
    Result<std::string> read_binary_string();
    // The header of every file: the magic ("not a {extension} file") and
    // version 1 ("unsupported {extension} version {}").
    Result<void> read_binary_header(std::string_view magic, std::string_view extension);
    // `count` u32 values read as one block.
    Result<std::vector<uint32_t>> read_u32_array(uint64_t count) { return read_records<uint32_t>(count); }

    // Static family: a u32 length without a limit of its own, then that many
    // bytes as UTF-8; a decoding failure is wrapped in `utf8_context`.
    Result<std::string> read_unlimited_string(std::string_view utf8_context);

private:
    // Resizes `records` (a vector or a string) to `count` elements and fills it
    // from the source. When the source's length is known the count is checked
    // against it first; otherwise the container grows in steps as data
    // arrives, so the memory held never runs far ahead of the data.
    template<typename Container>
    Result<void> read_into(Container& records, uint64_t count)
    {
        using Record = typename Container::value_type;
        TRY(expect_records(count, sizeof(Record)));
        if (bytes_left()) {
            records.resize(count);
            return read_exact(writable_bytes_of(std::span(records)));
        }
        constexpr uint64_t first_step = (64 * 1024 + sizeof(Record) - 1) / sizeof(Record);
        while (records.size() < count) {
            uint64_t const have = records.size();
            uint64_t const next = std::min<uint64_t>(count, std::max<uint64_t>(first_step, have * 2));
            records.resize(next);
            TRY(read_exact(writable_bytes_of(std::span(records).subspan(have))));
        }
        return {};
    }

    // `length` bytes as a string, not yet checked as UTF-8.
    Result<std::string> read_text(uint32_t length);

    Result<void> refill_and_read(std::span<uint8_t> out);
    SourceRead read_source(std::span<uint8_t> out);

    ByteSource& m_source;
    std::array<uint8_t, buffer_size> m_buffer;
    size_t m_begin = 0; // first unread byte in m_buffer
    size_t m_end = 0;   // one past the last filled byte in m_buffer
};

// Opens `path` and runs `read` on a reader over it. An open failure carries the
// context "opening {path}"; every failure of `read` the context "reading {path}".
// The file is closed before this returns, on success and failure alike.
template<typename Read>
auto read_binary_file(std::filesystem::path const& path, Read&& read) -> decltype(read(std::declval<BinaryReader&>()))
{
    auto source = FileSource::open(path);
    if (!source)
        return std::unexpected(std::move(source).error().context("opening " + path.string()));
    BinaryReader reader(*source);
    return with_context(read(reader), "reading " + path.string());
}

// Reads a T with T::read_from from the file at `path` and checks it with
// `validate`, both inside the "reading {path}" context.
template<typename T, typename Validate>
Result<T> load_binary_record(std::filesystem::path const& path, Validate&& validate)
{
    return read_binary_file(path, [&](BinaryReader& reader) -> Result<T> {
        T record = TRY(T::read_from(reader));
        TRY(validate(record));
        return record;
    });
}

// Whether no value is NaN or infinite.
bool all_finite(std::span<float const> values);

} // namespace tervanix
