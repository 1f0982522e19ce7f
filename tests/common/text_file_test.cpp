// Reading whole files as UTF-8 text.

#include "common/text_file.h"

#include <gtest/gtest.h>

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
        m_folder = std::filesystem::temp_directory_path() / (std::string("tervanix_text_file_") + test->name());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path write(const std::string& name, std::string_view bytes)
    {
        std::ofstream out(m_folder / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return m_folder / name;
    }

    std::filesystem::path m_folder;
};

TEST_F(TextFileTest, ReadsTheWholeFile)
{
    std::string big(200'000, 'x');
    big += "caf\xc3\xa9\n";
    EXPECT_EQ(read_text_file(write("big.txt", big)).value(), big);
    EXPECT_EQ(read_text_file(write("empty.txt", "")).value(), "");
}

TEST_F(TextFileTest, Failures)
{
    EXPECT_EQ(read_text_file(m_folder / "absent.txt").error().one_line(), "No such file or directory");
    EXPECT_EQ(read_text_file(m_folder).error().one_line(), "Is a directory");
    EXPECT_EQ(read_text_file(write("latin1.txt", "ok\n\xe9t\xe9")).error().one_line(),
        "file is not valid UTF-8 text (bad byte at offset 3)");
}

} // namespace
} // namespace tervanix
