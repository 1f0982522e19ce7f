/*
 * Checks the BLAKE3 code in two ways: against the b3sum program, and against itself. The fixture
 * writes a key file, an empty file and one patterned file per input length to a temporary
 * directory, runs b3sum over them and compares its hex lines with our_output. The plain tests need
 * no outside program; they check that one-shot helpers, piecewise updates, repeated finalizing and
 * seeking all agree. All of them build their input with pattern_input, and new_hasher is where a
 * mode becomes a hasher.
 */
#include "common/blake3.h"
#include "common/content_hash.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the child
// gets our environment.
extern char** environ;

namespace tervanix {
namespace {

namespace fs = std::filesystem;

// The input pattern of the published BLAKE3 test vectors.
std::vector<uint8_t> pattern_input(size_t length)
{
    // The period of 251 does not divide the 64-byte block or the 1024-byte chunk, so neighbouring
    // chunks differ: byte 1024 is 20, not 0. Mixed-up chunks would therefore change the hash.
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(i % 251);
    return bytes;
}

constexpr std::string_view test_key_text = "whats the Elvish word for friend";
constexpr std::string_view test_context = "BLAKE3 2019-12-27 16:29:52 test vectors context";

Blake3Key test_key()
{
    Blake3Key key;
    // The text has to fill the key exactly, since the copy below neither pads nor cuts.
    static_assert(test_key_text.size() == key.size());
    std::copy(test_key_text.begin(), test_key_text.end(), key.begin());
    return key;
}

// Lengths at and around the edges of the 64-byte block and the 1024-byte chunk, where the hasher
// changes path, then longer inputs for deeper trees; 102400 bytes are 100 whole chunks.
constexpr size_t input_lengths[] = { 0, 1, 63, 64, 65, 1023, 1024, 1025, 2048, 2049, 3072, 3073, 8192, 102400 };

enum class Mode { hash, keyed, derive_key };

std::string mode_name(Mode mode)
{
    switch (mode) {
    case Mode::hash: return "hash";
    case Mode::keyed: return "keyed";
    case Mode::derive_key: return "derive_key";
    }
    return "?";
}

Blake3Hasher new_hasher(Mode mode)
{
    switch (mode) {
    case Mode::keyed: return Blake3Hasher::new_keyed(test_key());
    case Mode::derive_key: return Blake3Hasher::new_derive_key(test_context);
    // Plain hashing leaves the switch to share the last return, so every path returns a hasher.
    case Mode::hash: break;
    }
    return Blake3Hasher::new_hash();
}

std::vector<uint8_t> our_output(Mode mode, std::span<const uint8_t> input, size_t out_length)
{
    std::vector<uint8_t> out(out_length);
    // The size of the span decides how many bytes finalize writes, so out_length needs no other
    // argument.
    new_hasher(mode).update(input).finalize(out);
    return out;
}

// Runs a program found on PATH without a shell, with standard input read from
// `stdin_path`, and returns its standard output; nothing when it cannot be
// started or does not exit with status 0.
std::optional<std::string> run_program(const std::vector<std::string>& args, const std::string& stdin_path)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these out in the order they are added: the pipe's write end must be copied
    // onto standard output before the original is closed.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);

    std::vector<char*> argv;
    // These pointers lead into args, which has to stay unchanged until the spawn is done. The null
    // added after the loop ends the list.
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int const spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its own write end before reading, or read would never report the end
    // of the output and the loop would hang.
    close(pipe_fds[1]);

    std::string output;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n;
        // The output is drained before waitpid, because a child that fills the pipe blocks until
        // someone reads and would never exit.
        while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
            output.append(buffer, size_t(n));
    }
    close(pipe_fds[0]);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

void write_file(const fs::path& path, std::span<const uint8_t> bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A fatal assertion needs a void function and leaves only this one; the caller goes on.
    ASSERT_TRUE(file.good()) << path;
}

class Blake3AgainstB3sum : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tervanix-blake3-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the path is taken from pattern only after the
        // call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        Blake3Key const key = test_key();
        write_file(m_dir / "key", key);
        write_file(m_dir / "empty", {});
        for (size_t length : input_lengths)
            write_file(input_path(length), pattern_input(length));
    }

    void TearDown() override
    {
        std::error_code ignored;
        // The error_code form does not throw, so a directory that cannot be removed does not fail
        // the test.
        fs::remove_all(m_dir, ignored);
    }

    fs::path input_path(size_t length) const { return m_dir / ("input-" + std::to_string(length)); }

    // One b3sum run over every input file; its hex lines in input order.
    std::vector<std::string> b3sum_lines(Mode mode, size_t out_length)
    {
        // The length counts output bytes, so 32 gives lines of 64 hex digits. Without file names a
        // line can be compared directly with to_lower_hex.
        std::vector<std::string> args = { "b3sum", "--no-names", "--length", std::to_string(out_length) };
        if (mode == Mode::keyed)
            args.push_back("--keyed");
        if (mode == Mode::derive_key) {
            args.push_back("--derive-key");
            args.emplace_back(test_context);
        }
        for (size_t length : input_lengths)
            args.push_back(input_path(length).string());
        // In keyed mode b3sum reads the raw key from standard input, which is why the inputs are
        // passed as files.
        std::string const stdin_file = (m_dir / (mode == Mode::keyed ? "key" : "empty")).string();

        std::optional<std::string> output = run_program(args, stdin_file);
        if (!output) {
            // ASSERT macros cannot be used in a function that returns a value. The empty result
            // then stops the test at its size check.
            ADD_FAILURE() << "could not run b3sum (scripts/setup installs it)";
            return {};
        }
        std::vector<std::string> lines;
        std::istringstream stream(*output);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path m_dir;
};

TEST_F(Blake3AgainstB3sum, EveryModeLengthAndOutputSize)
{
    for (Mode mode : { Mode::hash, Mode::keyed, Mode::derive_key }) {
        // 131 is two 64-byte output blocks and 3 bytes, and 1025 is sixteen and 1, so longer
        // outputs end inside a block.
        for (size_t out_length : { size_t(32), size_t(131), size_t(1025) }) {
            std::vector<std::string> const expected = b3sum_lines(mode, out_length);
            // Must be fatal, as the loop below indexes expected by input.
            ASSERT_EQ(expected.size(), std::size(input_lengths));
            for (size_t i = 0; i < std::size(input_lengths); ++i) {
                size_t const length = input_lengths[i];
                EXPECT_EQ(to_lower_hex(our_output(mode, pattern_input(length), out_length)), expected[i])
                    << mode_name(mode) << ", input length " << length << ", output length " << out_length;
            }
        }
    }
}

TEST(Blake3, OneShotHelpersMatchTheHasher)
{
    std::vector<uint8_t> const input = pattern_input(3073);
    // The known digest of empty input ties this test to a fixed value, even where b3sum cannot
    // run.
    EXPECT_EQ(to_lower_hex(blake3({})), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
    EXPECT_EQ(blake3(input), Blake3Hasher::new_hash().update(input).finalize());
    EXPECT_EQ(blake3_keyed(test_key(), input), Blake3Hasher::new_keyed(test_key()).update(input).finalize());

    // 77 bytes take one whole output block and 13 bytes of the next.
    std::vector<uint8_t> derived(77);
    blake3_derive_key(test_context, input, derived);
    EXPECT_EQ(derived, our_output(Mode::derive_key, input, derived.size()));
    EXPECT_NE(blake3(input), blake3_keyed(test_key(), input));
}

TEST(Blake3, UpdatesInPiecesEqualOneShot)
{
    // 100 whole chunks and 17 bytes, so the input ends inside a block.
    std::vector<uint8_t> const input = pattern_input(102400 + 17);
    for (Mode mode : { Mode::hash, Mode::keyed, Mode::derive_key }) {
        std::vector<uint8_t> const expected = our_output(mode, input, 64);
        for (size_t piece : { 1, 63, 64, 65, 1023, 1024, 1025 }) {
            Blake3Hasher hasher = new_hasher(mode);
            // The minimum shortens the last piece: with pieces of 1024 it starts at 102400 and
            // holds 17 bytes.
            for (size_t at = 0; at < input.size(); at += piece)
                hasher.update(std::span(input).subspan(at, std::min(piece, input.size() - at)));
            std::vector<uint8_t> out(64);
            hasher.finalize(out);
            EXPECT_EQ(out, expected) << mode_name(mode) << ", pieces of " << piece;
        }
        // Pieces of changing sizes, so chunk and block edges fall everywhere.
        Blake3Hasher hasher = new_hasher(mode);
        // The 0 checks that an empty update changes nothing; k still advances, so the loop goes
        // on. One round adds up to 3272 bytes, 8 more than a multiple of 64, so each round meets
        // the block edges at a new offset.
        size_t const sizes[] = { 0, 1, 63, 64, 65, 1023, 1024, 1025, 7 };
        for (size_t at = 0, k = 0; at < input.size(); ++k) {
            size_t const take = std::min(sizes[k % std::size(sizes)], input.size() - at);
            hasher.update(std::span(input).subspan(at, take));
            at += take;
        }
        std::vector<uint8_t> out(64);
        hasher.finalize(out);
        EXPECT_EQ(out, expected) << mode_name(mode) << ", mixed pieces";
    }
}

TEST(Blake3, FinalizeLeavesTheHasherUsable)
{
    std::vector<uint8_t> const input = pattern_input(5000);
    Blake3Hasher hasher = Blake3Hasher::new_hash();
    // 2048 bytes end exactly on a chunk edge, where finalizing must not disturb what the hasher
    // needs to go on.
    hasher.update(std::span(input).first(2048));
    Blake3Digest const partial = hasher.finalize();
    EXPECT_EQ(partial, blake3(std::span(input).first(2048)));
    EXPECT_EQ(hasher.finalize(), partial);
    hasher.update(std::span(input).subspan(2048));
    EXPECT_EQ(hasher.finalize(), blake3(input));
}

TEST(Blake3, SeekingIntoTheOutputGivesTheTailOfALongerOutput)
{
    for (size_t input_length : { 0, 1025, 4096 }) {
        std::vector<uint8_t> const input = pattern_input(input_length);
        Blake3Hasher hasher = Blake3Hasher::new_keyed(test_key());
        hasher.update(input);
        std::vector<uint8_t> full(1000);
        hasher.finalize(full);

        std::vector<uint8_t> short_out(20);
        // The output is one stream, so a short result has to be the start of a longer one.
        hasher.finalize(short_out);
        EXPECT_TRUE(std::equal(short_out.begin(), short_out.end(), full.begin())) << "prefix, input " << input_length;

        // Offsets around the 64-byte output blocks; 0 must equal a plain finalize, and 999 leaves
        // a tail of one byte.
        for (size_t seek : { 0, 1, 31, 63, 64, 65, 128, 500, 999 }) {
            std::vector<uint8_t> tail(full.size() - seek);
            hasher.finalize_xof(tail, seek);
            EXPECT_TRUE(std::equal(tail.begin(), tail.end(), full.begin() + std::ptrdiff_t(seek)))
                << "seek " << seek << ", input " << input_length;
        }
    }
}

} // namespace
} // namespace tervanix
