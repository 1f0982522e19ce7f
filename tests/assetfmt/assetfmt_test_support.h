#pragma once
// Helpers shared by the asset format tests.

#include "common/error.h"
#include "platform/ron/ron_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::assetfmt_test {

// What reading a document gives: "ok" or the printed error with its span.
template<typename T>
std::string outcome(ron::ReadResult<T> (*read)(std::string_view, const ron::ReadSettings&), std::string_view text)
{
    auto result = read(text, ron::ReadSettings::description());
    return result ? std::string("ok") : result.error().to_string();
}

template<typename T>
T read_ok(ron::ReadResult<T> (*read)(std::string_view, const ron::ReadSettings&), std::string_view text)
{
    auto result = read(text, ron::ReadSettings::description());
    if (!result) {
        ADD_FAILURE() << "reading failed: " << result.error().to_string() << "\n" << text;
        return T {};
    }
    return *std::move(result);
}

// A document and what reading it gives.
struct Case {
    std::string text;
    std::string expected;
};

template<typename T>
void expect_outcomes(ron::ReadResult<T> (*read)(std::string_view, const ron::ReadSettings&),
    const std::vector<Case>& cases)
{
    for (auto const& c : cases)
        EXPECT_EQ(outcome(read, c.text), c.expected) << "document: " << c.text;
}

// The error chain of a failed result as one line, or "ok".
template<typename T>
std::string chain(const Result<T>& result)
{
    return result ? std::string("ok") : result.error().one_line();
}

// A folder of its own under the system's temporary folder, removed after
// the test.
class TempFolder {
public:
    TempFolder()
    {
        auto const* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = std::filesystem::temp_directory_path()
            / ("tervanix_assetfmt_" + std::string(test->test_suite_name()) + "_" + test->name());
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    std::filesystem::path write(const std::string& name, std::string_view bytes) const
    {
        std::filesystem::path const file = m_path / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

private:
    std::filesystem::path m_path;
};

inline constexpr std::string_view hash_a = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262";
inline constexpr std::string_view hash_b = "0000000000000000000000000000000000000000000000000000000000000001";

} // namespace tervanix::assetfmt_test
