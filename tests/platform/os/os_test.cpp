/*
 * Checks the small operating-system helpers: thread names, the running program's path, error
 * codes, bounded file reads and the text left behind when a process dies. The early tests call the
 * helpers in the test process itself. The fault tests end their process on purpose, so each
 * scenario runs in a child, which installs the fault reports before it names a thread or faults,
 * and the parent then checks the exit status and stderr.
 */
#include "platform/os/fault_report.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/os/thread_name.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/mman.h>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tervanix::os {
namespace {

TEST(ThreadName, SetAndReadBackWithTheKernelLimit)
{
    // The names are set on a worker so that the test runner's own thread keeps its name.
    std::thread worker([] {
        set_current_thread_name("net");
        EXPECT_EQ(current_thread_name(), "net");
        // 15 bytes at most, never cutting a UTF-8 sequence: "é" is two bytes.
        set_current_thread_name("collision-loader");
        EXPECT_EQ(current_thread_name(), "collision-loade");
        // Fourteen letters and a two-byte "é" make 16 bytes. A cut at 15 would leave half of the
        // "é", so the whole character goes and 14 bytes remain.
        set_current_thread_name("abcdefghijklmné");
        EXPECT_EQ(current_thread_name(), "abcdefghijklmn");
    });
    worker.join();
}

TEST(Paths, ExecutablePathIsThisTest)
{
    auto const path = current_executable_path();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "platform_os_tests");
}

TEST(Paths, NotFoundCodes)
{
    EXPECT_TRUE(is_file_not_found(std::make_error_code(std::errc::no_such_file_or_directory)));
    EXPECT_TRUE(is_file_not_found(std::make_error_code(std::errc::not_a_directory)));
    EXPECT_FALSE(is_file_not_found(std::make_error_code(std::errc::permission_denied)));
    EXPECT_EQ(os_error_text(std::error_code(ENOENT, std::system_category())),
        "No such file or directory (os error 2)");
}

TEST(Files, ReadsWholeFilesUpToTheLimit)
{
    auto const path = std::filesystem::path(testing::TempDir()) / "tervanix_files_test.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path, std::ios::binary) << std::string(40000, 'x');
    auto const whole = read_file_bytes(path, 40000);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 40000u);
    // The limit is inclusive: 40000 bytes pass a limit of 40000, and a limit of 39999 gives an
    // error rather than a shortened result.
    EXPECT_EQ(read_file_bytes(path, 39999).error(), std::errc::file_too_large);
    // A file where a folder should be is "not found" too (ENOTDIR).
    EXPECT_EQ(read_file_bytes(path / "below", 10).error(), std::errc::not_a_directory);
    std::filesystem::remove(path);
    EXPECT_EQ(read_file_bytes(path, 10).error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(read_file_bytes(testing::TempDir(), 10).error(), std::errc::is_a_directory);
}

// A limit the compiler cannot see through, so the recursion below stays real.
volatile int recursion_limit = 1 << 30;

// Recurses until the stack runs out; the volatile buffer keeps every frame on it.
int overflow(int depth)
{
    if (depth >= recursion_limit)
        return 0;
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    // The addition after the call keeps this from being a tail call that could become a loop. With
    // at least 1 KiB a frame, an 8 MiB stack is gone within 8192 calls, far short of the limit of
    // 1 << 30.
    return overflow(depth + 1) + frame[0];
}

using FaultReportDeathTest = testing::Test;

TEST_F(FaultReportDeathTest, StackOverflowNamesTheThread)
{
    // In this style the child runs the test binary afresh up to the death test, instead of
    // carrying on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            install_fault_reports();
            set_current_thread_name("main");
            overflow(0);
        },
        testing::KilledBySignal(SIGSEGV), "thread 'main' has overflowed its stack\nfatal runtime error: stack overflow");

    EXPECT_EXIT(
        {
            install_fault_reports();
            std::thread worker([] {
                // This runs on the worker itself, before it overflows; the main thread's case
                // above makes no such call.
                prepare_thread_for_fault_reports();
                set_current_thread_name("overflower");
                overflow(0);
            });
            worker.join();
        },
        testing::KilledBySignal(SIGSEGV), "thread 'overflower' has overflowed its stack");
}

TEST_F(FaultReportDeathTest, OtherFaultsAreNotCalledOverflows)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A write to a PROT_NONE page raises SIGSEGV with plenty of stack left. The pattern "^$"
    // demands an empty stderr, so an overflow message here fails the test.
    EXPECT_EXIT(
        {
            install_fault_reports();
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile int*>(page) = 1;
        },
        testing::KilledBySignal(SIGSEGV), "^$");
}

TEST_F(FaultReportDeathTest, PanicsExitWith101)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            install_fault_reports();
            set_current_thread_name("main");
            panic("Unable to install global subscriber");
        },
        testing::ExitedWithCode(101), "thread 'main' panicked: Unable to install global subscriber\n");
    EXPECT_EXIT(
        {
            install_fault_reports();
            std::thread worker([] {
                set_current_thread_name("bot-runtime");
                // An exception that leaves a thread's function leads to std::terminate, which by
                // default aborts. The test wants exit code 101 and the exception's text instead.
                throw std::runtime_error("lost the plot");
            });
            worker.join();
        },
        testing::ExitedWithCode(101), "thread 'bot-runtime' panicked: lost the plot\n");
}

} // namespace
} // namespace tervanix::os
