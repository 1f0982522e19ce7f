/*
 * Runs the binary reader, its text and float helpers and the mesh loader against inputs that
 * misbehave in known ways. The reader tests pull fields either from a scripted source, which fixes
 * how much each read delivers and when it fails, or from a plain block of memory. The file tests
 * go through the load operation on real paths, a folder and a pipe. Failures are compared as whole
 * error chains, outermost context first, so a changed wording or an extra layer of context breaks
 * a test. The expected system messages carry the error numbers and texts of Linux.
 */
#include "assetfmt/binary_file.h"
#include "assetfmt/mesh_file.h"
#include "tests/assetfmt/allocation_probe.h"
#include "tests/assetfmt/asset_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tervanix {
namespace {

// A source that plays back a script: each step either delivers up to `count`
// bytes of the data or fails with an error number. After the script it
// delivers the rest freely. It never says how long it is.
class ScriptedSource final : public ByteSource {
public:
    // A step with an error number set delivers nothing and its count is ignored. `{ 1 }` leaves
    // the error at 0 and so means one byte at most.
    struct Step {
        size_t count = 0;
        int os_error = 0;
    };
    ScriptedSource(std::vector<uint8_t> data, std::deque<Step> script)
        : m_data(std::move(data))
        , m_script(std::move(script))
    {
    }
    // Uses up one step per call, whether that step delivers or fails. A failing step leaves the
    // position alone, so a repeated read goes on with the same byte.
    SourceRead read_some(std::span<uint8_t> out) override
    {
        ++calls;
        size_t limit = out.size();
        if (!m_script.empty()) {
            Step const step = m_script.front();
            m_script.pop_front();
            if (step.os_error != 0)
                return { 0, step.os_error };
            limit = std::min(limit, step.count);
        }
        // At the end of the data this gives a count of 0 without an error, which is how the reader
        // learns of the end. The subtraction can't wrap, since the position grows only by counts
        // capped here.
        size_t const count = std::min(limit, m_data.size() - m_position);
        std::copy_n(m_data.begin() + static_cast<ptrdiff_t>(m_position), count, out.begin());
        m_position += count;
        return { count, 0 };
    }
    // Counts failed steps as well, so a test can see how often the reader went to the source.
    size_t calls = 0;

private:
    std::vector<uint8_t> m_data;
    std::deque<Step> m_script;
    size_t m_position = 0;
};

// Bytes 5, 18, 31 and so on, modulo 256. As 13 is odd, 256 bytes in a row all differ, so a block
// that arrives shifted by less than that fails the comparison.
std::vector<uint8_t> counting_bytes(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    return bytes;
}

// Lowest byte first, whatever the machine's own byte order: 0x04030201 becomes 1, 2, 3, 4.
std::vector<uint8_t> le32(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> out;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

// An interrupted read must neither fail the field nor lose the bytes already gathered for it.
TEST(BinaryReader, InterruptedReadsAreRepeated)
{
    std::vector<uint8_t> const data = le32({ 0x04030201, 0xAABBCCDD });
    // The first value comes together from one byte, then two interruptions, then three bytes. The
    // script is then used up, so the second value is delivered freely and the third read meets the
    // end.
    ScriptedSource source(data, { { 0, EINTR }, { 1, 0 }, { 0, EINTR }, { 0, EINTR }, { 3, 0 } });
    BinaryReader reader(source);
    EXPECT_EQ(reader.read_u32(), 0x04030201u);
    EXPECT_EQ(reader.read_u32(), 0xAABBCCDDu);
    EXPECT_EQ(chain_of(reader.read_u32()), std::vector<std::string> { "failed to fill whole buffer" });
}

TEST(BinaryReader, OtherErrorsAndTheEndFail)
{
    // The four bytes would be there on a second try, so this passes only if the reader reports the
    // error at once and does not repeat the read.
    ScriptedSource failing(le32({ 1 }), { { 0, EIO } });
    BinaryReader reader(failing);
    EXPECT_EQ(chain_of(reader.read_u32()), std::vector<std::string> { "Input/output error (os error 5)" });

    std::vector<uint8_t> const three = { 1, 2, 3 };
    MemorySource short_source(three);
    BinaryReader short_reader(short_source);
    EXPECT_EQ(chain_of(short_reader.read_u32()), std::vector<std::string> { "failed to fill whole buffer" });
}

TEST(BinaryReader, SmallFieldsComeFromTheBufferAndBlocksGoStraightThrough)
{
    std::vector<uint8_t> const data = counting_bytes(3 * BinaryReader::buffer_size);
    ScriptedSource source(data, {});
    BinaryReader reader(source);
    // Four small reads cost one source read.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(reader.read_u32());
    EXPECT_EQ(source.calls, 1u);
    // A block larger than the buffer arrives whole and in order.
    auto const block = reader.read_bytes(2 * BinaryReader::buffer_size);
    ASSERT_TRUE(block);
    // The four small reads took 16 bytes, so the block starts there. Its first part is still in
    // the reader's buffer and the rest comes from the source; a wrong seam between the two would
    // show here.
    EXPECT_TRUE(std::equal(block->begin(), block->end(), data.begin() + 16));
    // Data delivered a byte at a time still assembles little-endian values.
    ScriptedSource trickle(le32({ 0x11223344 }), { { 1 }, { 1 }, { 1 }, { 1 } });
    BinaryReader trickle_reader(trickle);
    EXPECT_EQ(trickle_reader.read_u32(), 0x11223344u);
}

// A length field can claim far more than the source holds. With no known length to check it
// against, the reader must let its memory grow with the bytes that really arrive.
TEST(BinaryReader, UnknownLengthSourcesGrowWithTheData)
{
    std::vector<uint8_t> const data = counting_bytes(100);
    ScriptedSource source(data, {});
    BinaryReader reader(source);
    AllocationProbe probe;
    // Asks for almost 4 GiB from a source of 100 bytes. Reserving the claimed size up front would
    // break the 64 KiB bound checked below.
    auto const result = reader.read_bytes(0xFFFF'FFFF);
    // Taken before the checks below, whose own strings and vectors allocate too.
    size_t const largest = probe.largest_allocation();
    EXPECT_EQ(chain_of(result), std::vector<std::string> { "failed to fill whole buffer" });
    EXPECT_LE(largest, 64u * 1024);

    // A long block from such a source still arrives whole.
    std::vector<uint8_t> const long_data = counting_bytes(300'000);
    ScriptedSource long_source(long_data, {});
    BinaryReader long_reader(long_source);
    EXPECT_EQ(long_reader.read_bytes(long_data.size()), long_data);
}

TEST(BinaryReader, SkeletalLimits)
{
    // The payload is always present in full and one more byte follows it, so a failure can't come
    // from missing data and must come from the limit.
    auto string_of_length = [](uint32_t length) {
        std::vector<uint8_t> bytes = le32({ length });
        bytes.resize(bytes.size() + length, 'a');
        bytes.push_back('!');
        return bytes;
    };
    {
        auto const bytes = string_of_length(1'048'576);
        MemorySource source(bytes);
        BinaryReader reader(source);
        auto const text = reader.read_binary_string();
        ASSERT_TRUE(text);
        EXPECT_EQ(text->size(), 1'048'576u);
    }
    {
        auto const bytes = string_of_length(1'048'577);
        MemorySource source(bytes);
        BinaryReader reader(source);
        EXPECT_EQ(chain_of(reader.read_binary_string()), std::vector<std::string> { "string length 1048577 exceeds limit" });
        // Nothing after the length was consumed.
        EXPECT_EQ(reader.bytes_left(), bytes.size() - 4);
    }
    // No elements follow these counts, as `read_count` judges only the number. A refused count has
    // still been consumed: the third call gets the third value, not the second one again.
    auto const counts = le32({ 16'777'216, 16'777'217, 0xFFFF'FFFF });
    MemorySource source(counts);
    BinaryReader reader(source);
    EXPECT_EQ(reader.read_count(), 16'777'216u);
    EXPECT_EQ(chain_of(reader.read_count()), std::vector<std::string> { "collection length 16777217 exceeds limit" });
    EXPECT_EQ(chain_of(reader.read_count()), std::vector<std::string> { "collection length 4294967295 exceeds limit" });
}

TEST(BinaryReader, Header)
{
    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<std::string> chain; // empty: accepted
    };
    // Builds the eight bytes of a header, four of magic and four of version. The magic must have
    // at least four characters.
    auto with_magic = [](char const* magic, uint32_t version) {
        std::vector<uint8_t> bytes(magic, magic + 4);
        auto const v = le32({ version });
        bytes.insert(bytes.end(), v.begin(), v.end());
        return bytes;
    };
    // The magic is compared byte for byte, so reversed or lowercase letters are refused. A header
    // that stops inside the magic or inside the version is a short read, not a wrong file type.
    std::vector<Case> const cases = {
        { with_magic("ANIM", 1), {} },
        { with_magic("ANIM", 2), { "unsupported .anim version 2" } },
        { with_magic("ANIM", 0xFFFF'FFFF), { "unsupported .anim version 4294967295" } },
        { with_magic("MINA", 1), { "not a .anim file" } },
        { with_magic("anim", 1), { "not a .anim file" } },
        { { 'A', 'N', 'I' }, { "failed to fill whole buffer" } },
        { { 'A', 'N', 'I', 'M', 1, 0 }, { "failed to fill whole buffer" } },
    };
    for (auto const& c : cases) {
        MemorySource source(c.bytes);
        BinaryReader reader(source);
        auto const result = reader.read_binary_header("ANIM", ".anim");
        EXPECT_EQ(result ? std::vector<std::string> {} : result.error().chain(), c.chain);
    }
    // A file of exactly the header fails at the first field after it.
    auto const only_header = with_magic("ANIM", 1);
    MemorySource source(only_header);
    BinaryReader reader(source);
    ASSERT_TRUE(reader.read_binary_header("ANIM", ".anim"));
    EXPECT_EQ(chain_of(reader.read_binary_string()), std::vector<std::string> { "failed to fill whole buffer" });
}

TEST(Utf8, DecodingErrorsNameTheFirstBadSequence)
{
    struct Case {
        std::string bytes;
        std::string error; // empty: valid
    };
    // The reported length covers the bytes that could still have begun a character. In
    // `x\xE2\x82(` the two bytes after the x could, so it is 2; after \xED the byte \xA0 is
    // already ruled out, so it is 1. Text that ends within a good beginning is incomplete instead.
    // When adding cases, mind that a hex escape swallows any hex digits that follow it.
    std::vector<Case> const cases = {
        { "", "" },
        { "plain ascii", "" },
        { "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9D\x84\x9E", "" },
        { "\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "" }, // U+FFFF and U+10FFFF
        { "ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2" },
        { "\x80", "invalid utf-8 sequence of 1 bytes from index 0" },
        { "\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0" },       // overlong NUL
        { "\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0" },   // overlong
        { "\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0" },   // surrogate
        { "\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0" }, // above U+10FFFF
        { "\xF5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0" },
        { "x\xE2\x82(", "invalid utf-8 sequence of 2 bytes from index 1" },
        { "\xF0\x9F\x98(", "invalid utf-8 sequence of 3 bytes from index 0" },
        { "ok\xE2\x82", "incomplete utf-8 byte sequence from index 2" },
        { "\xF0", "incomplete utf-8 byte sequence from index 0" },
    };
    for (auto const& c : cases) {
        auto const result = check_utf8(c.bytes);
        EXPECT_EQ(result ? std::string() : result.error().one_line(), c.error) << "case " << c.bytes;
    }

    // The index counts from the string's first byte, not the file's: the bad byte is at offset 5
    // of the data but at index 1 of the text.
    std::vector<uint8_t> bytes = le32({ 3 });
    bytes.insert(bytes.end(), { 'a', 0xC3, 'b' });
    MemorySource source(bytes);
    BinaryReader reader(source);
    EXPECT_EQ(chain_of(reader.read_binary_string()),
        (std::vector<std::string> { "invalid utf8 string", "invalid utf-8 sequence of 1 bytes from index 1" }));
}

TEST(FloatText, ShortestDecimalWithoutExponent)
{
    // The text has just enough digits to name the same float, and large and small values are
    // written out in full: 1.5e-7 gives 0.00000015. Negative zero keeps its sign.
    std::vector<std::pair<float, std::string>> const cases = {
        { 1.0f, "1" },
        { 0.0f, "0" },
        { 123.25f, "123.25" },
        { 0.96666664f, "0.96666664" },
        { -0.5f, "-0.5" },
        { -0.0f, "-0" },
        { 1.0012004f, "1.0012004" },
        { 1e20f, "100000000000000000000" },
        { 1.5e-7f, "0.00000015" },
        { std::numeric_limits<float>::quiet_NaN(), "NaN" },
        { std::numeric_limits<float>::infinity(), "inf" },
        { -std::numeric_limits<float>::infinity(), "-inf" },
    };
    for (auto const& [value, text] : cases)
        EXPECT_EQ(float_text(value), text);
}

TEST(AllFinite, OnlyNaNAndInfinityFailAnywhereInTheSpan)
{
    float const largest = std::numeric_limits<float>::max();
    float const tiny = std::numeric_limits<float>::denorm_min();
    // The extremes of the finite range, including the smallest denormal and negative zero, must
    // pass, as must an empty span.
    std::vector<float> values = { 0.0f, -0.0f, largest, -largest, tiny, -tiny, 1.5f };
    EXPECT_TRUE(all_finite(values));
    EXPECT_TRUE(all_finite({}));
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() }) {
        // First, middle and last of seven values, so that a check which skips either end of the
        // span is caught.
        for (size_t at : { size_t(0), size_t(3), values.size() - 1 }) {
            std::vector<float> spoiled = values;
            spoiled[at] = bad;
            EXPECT_FALSE(all_finite(spoiled)) << bad << " at " << at;
        }
    }
}

TEST(BinaryFile, OpeningFailuresCarryOnlyTheOpeningContext)
{
    TempDir dir;
    auto const missing = dir.path() / "missing.mesh";
    EXPECT_EQ(chain_of(load_mesh_file(missing)),
        (std::vector<std::string> { "opening " + missing.string(), "No such file or directory (os error 2)" }));
    // The path leads through a regular file as if it were a folder, which fails on opening with
    // another error than a missing file.
    auto const through_file = dir.write("file", std::vector<uint8_t> { 1 }) / "below.mesh";
    EXPECT_EQ(chain_of(load_mesh_file(through_file)),
        (std::vector<std::string> { "opening " + through_file.string(), "Not a directory (os error 20)" }));
    // A folder opens, and reading it fails.
    EXPECT_EQ(chain_of(load_mesh_file(dir.path())),
        (std::vector<std::string> { "reading " + dir.path().string(), "Is a directory (os error 21)" }));
}

// A pipe has no size to ask for, so the loader has to read until the mesh is complete.
TEST(BinaryFile, ReadsFromAPipeOfUnknownLength)
{
    TempDir dir;
    auto const fifo = dir.path() / "mesh.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    MeshData mesh = sample_mesh();
    // Adds 20,000 vertices by repeating the first four, so the sample must have at least that
    // many. `push_back` may take an element of its own vector, even when the vector has to grow.
    for (uint32_t i = 0; i < 20'000; ++i)
        mesh.vertices.push_back(mesh.vertices[i % 4]);
    WrittenAsset const written = write_mesh(mesh);
    // Opening a pipe for writing waits until someone opens it for reading. On a single thread the
    // test would wait for itself.
    std::thread writer([&] {
        int const fd = ::open(fifo.c_str(), O_WRONLY);
        size_t done = 0;
        // One write may take only part of the data, so the loop goes on from what was accepted.
        while (fd >= 0 && done < written.bytes.size()) {
            ssize_t const n = ::write(fd, written.bytes.data() + done, written.bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    });
    auto const loaded = load_mesh_file(fifo);
    // Must come before the assertion: a failed ASSERT returns from the test, and destroying a
    // thread that was not joined ends the whole program.
    writer.join();
    ASSERT_TRUE(loaded) << loaded.error().one_line();
    EXPECT_EQ(*loaded, mesh);
}

} // namespace
} // namespace tervanix
