// Reading whole files as UTF-8 text.

#include "common/text_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace tervanix {
namespace {

class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One folder per test: ctest runs the tests of a fixture in parallel.
        auto const* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name makes the folder unique within this fixture; removing it first clears
        // what an interrupted run may have left behind.
        m_folder = std::filesystem::temp_directory_path() / (std::string("tervanix_text_file_") + test->name());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path write(const std::string& name, std::string_view bytes)
    {
        // Binary mode keeps the bytes exactly as given. The stream closes, and so flushes, when
        // the function returns, so a caller can read the file straight away.
        std::ofstream out(m_folder / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return m_folder / name;
    }

    std::filesystem::path m_folder;
};

TEST_F(TextFileTest, ReadsTheWholeFile)
{
    std::string big(200'000, 'x');
    // Puts a two-byte character at the far end, after 200,000 bytes, so a reader that stops early
    // or splits the text would show.
    big += "caf\xc3\xa9\n";
    EXPECT_EQ(read_text_file(write("big.txt", big)).value(), big);
    EXPECT_EQ(read_text_file(write("empty.txt", "")).value(), "");
}

TEST_F(TextFileTest, Failures)
{
    EXPECT_EQ(read_text_file(m_folder / "absent.txt").error().one_line(), "No such file or directory");
    EXPECT_EQ(read_text_file(m_folder).error().one_line(), "Is a directory");
    // "ok" and the line break take offsets 0 to 2, so the first byte that breaks UTF-8 is the 0xE9
    // at offset 3.
    EXPECT_EQ(read_text_file(write("latin1.txt", "ok\n\xe9t\xe9")).error().one_line(),
        "file is not valid UTF-8 text (bad byte at offset 3)");
}

TEST_F(TextFileTest, PipesAndDevicesAreRefusedWithoutWaiting)
{
    // A named pipe with no writer: opening it for reading would wait for ever.
    std::filesystem::path const pipe = m_folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto const started = std::chrono::steady_clock::now();
    EXPECT_EQ(read_text_file(pipe).error().one_line(), "not a regular file: a named pipe (FIFO)");
    EXPECT_EQ(read_file_bytes(pipe).error(), make_error_code(NotRegularFile::named_pipe));
    // A read that blocked for ever would never reach this line; the bound catches one that waits a
    // while and then gives up.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    // A device that never ends.
    EXPECT_EQ(read_file("/dev/zero").error().one_line(), "not a regular file: a character device");
}

TEST_F(TextFileTest, BytesUpToALimit)
{
    std::filesystem::path const path = write("forty.bin", std::string(40'000, 'a'));
    // The limit is inclusive: 40,000 bytes pass a limit of 40,000 and fail one of 39,999.
    EXPECT_EQ(read_file_bytes(path, 40'000).value().size(), 40'000u);
    EXPECT_EQ(read_file_bytes(path, 39'999).error(), std::errc::file_too_large);
    // The path goes through a regular file as if it were a folder, which is reported differently
    // from naming a folder as the file.
    EXPECT_EQ(read_file_bytes(path / "below", 10).error(), std::errc::not_a_directory);
    EXPECT_EQ(read_file_bytes(m_folder, 10).error(), std::errc::is_a_directory);
}

} // namespace
} // namespace tervanix
