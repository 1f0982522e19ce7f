// Secrets are wiped before their memory goes back to the allocator.
#include "common/secret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tervanix {
namespace {

// What the release observer saw: each released buffer's address, size and
// whether every byte was zero at that moment.
struct Release {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool zeroed = false;
};

// Lives at namespace scope because record_release is a free function with no fixture to write to.
// SetUp empties it, so each test counts its releases from 0.
std::vector<Release> g_releases;

void record_release(std::span<const uint8_t> released)
{
    // The bytes have to be examined here, during the callback; once the buffer is back with the
    // allocator it may not be read.
    g_releases.push_back({ released.data(), released.size(),
        std::all_of(released.begin(), released.end(), [](uint8_t byte) { return byte == 0; }) });
}

class SecretMemory : public testing::Test {
protected:
    void SetUp() override
    {
        g_releases.clear();
        set_secret_release_observer(&record_release);
    }
    // Uninstalls the observer so that secrets dropped outside these tests are not recorded.
    void TearDown() override { set_secret_release_observer(nullptr); }

    static const uint8_t* address(const SecretString& secret)
    {
        return reinterpret_cast<const uint8_t*>(secret.reveal().data());
    }
};

TEST_F(SecretMemory, ADroppedSecretIsZeroedBeforeItsMemoryIsReleased)
{
    // Declared outside the inner scope so the address outlives the secret. It is only compared
    // afterwards, never read through.
    const uint8_t* buffer = nullptr;
    {
        SecretString const token("refresh-token-0123456789");
        buffer = address(token);
        EXPECT_EQ(token.reveal(), "refresh-token-0123456789");
    }
    ASSERT_EQ(g_releases.size(), 1u);
    EXPECT_EQ(g_releases[0].data, buffer);
    // 24 is the length of the text: 14 characters up to the second hyphen plus ten digits. No
    // terminator is counted.
    EXPECT_EQ(g_releases[0].size, 24u);
    EXPECT_TRUE(g_releases[0].zeroed);
}

TEST_F(SecretMemory, ShortSecretsLiveInTheirOwnBufferToo)
{
    // A short std::string would keep the text inside the object itself, where
    // a move leaves a copy behind; a secret always has its own buffer.
    SecretString code("42");
    const uint8_t* const buffer = address(code);
    EXPECT_NE(static_cast<const void*>(buffer), static_cast<const void*>(&code));
    SecretString moved = std::move(code);
    EXPECT_TRUE(code.empty());
    EXPECT_EQ(address(moved), buffer);
    EXPECT_TRUE(g_releases.empty()) << "a move releases nothing";
    // clear() gives the buffer back at once, without waiting for the destructor, so the release
    // can be checked while moved still exists.
    moved.clear();
    ASSERT_EQ(g_releases.size(), 1u);
    EXPECT_EQ(g_releases[0].data, buffer);
    EXPECT_TRUE(g_releases[0].zeroed);
}

TEST_F(SecretMemory, ReplacingASecretWipesTheOldOne)
{
    SecretString lease("lease-one");
    const uint8_t* const first = address(lease);
    lease = SecretString("lease-two");
    // Exactly one release shows that the temporary handed its buffer to lease and had nothing left
    // to release when it was destroyed.
    ASSERT_EQ(g_releases.size(), 1u);
    EXPECT_EQ(g_releases[0].data, first);
    EXPECT_TRUE(g_releases[0].zeroed);
    EXPECT_EQ(lease.reveal(), "lease-two");

    // Making the copy releases nothing, so the count goes from 1 to 2 through the assignment below
    // alone.
    SecretString const copy = lease;
    const uint8_t* const second = address(lease);
    lease = copy; // copy-assignment replaces too
    ASSERT_EQ(g_releases.size(), 2u);
    EXPECT_EQ(g_releases[1].data, second);
    EXPECT_TRUE(g_releases[1].zeroed);
    EXPECT_EQ(lease, copy);
    EXPECT_NE(address(lease), address(copy));
}

TEST_F(SecretMemory, TakingAStringWipesIt)
{
    std::string typed = "correct horse battery staple";
    SecretString const password = SecretString::take(typed);
    EXPECT_TRUE(typed.empty());
    // 28 is the length of the text typed held, so the check covers what was there before although
    // size() is now 0.
    EXPECT_TRUE(std::all_of(typed.data(), typed.data() + 28, [](char c) { return c == 0; }));
    EXPECT_EQ(password.reveal(), "correct horse battery staple");
}

TEST_F(SecretMemory, SecretBytesWipeTheirWholeBuffer)
{
    std::vector<uint8_t> encoded(64, 0xAB);
    encoded.resize(10); // spare room still holds the old bytes
    const uint8_t* const buffer = encoded.data();
    {
        // Moving a vector hands over its buffer, which is why the address taken from encoded can
        // still be compared.
        SecretBytes const frame(std::move(encoded));
        EXPECT_EQ(frame.size(), 10u);
        EXPECT_EQ(frame.bytes().data(), buffer);
    }
    ASSERT_EQ(g_releases.size(), 1u);
    EXPECT_EQ(g_releases[0].data, buffer);
    // The release covers the capacity of 64 and not just the 10 bytes in use, so the 54 stale
    // bytes are wiped as well.
    EXPECT_EQ(g_releases[0].size, 64u);
    EXPECT_TRUE(g_releases[0].zeroed);
}

TEST(Secret, EqualityAndEmptiness)
{
    EXPECT_EQ(SecretString("abc"), SecretString("abc"));
    EXPECT_NE(SecretString("abc"), SecretString("abd"));
    // One text is a prefix of the other, which a comparison over the shorter length alone would
    // call equal.
    EXPECT_NE(SecretString("abc"), SecretString("abcd"));
    EXPECT_EQ(SecretString(), SecretString(""));
    EXPECT_TRUE(SecretString("").empty());
    EXPECT_EQ(SecretString().reveal(), "");
}

} // namespace
} // namespace tervanix
