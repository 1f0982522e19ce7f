// The remembered login over the desktop's credential store. Where no Secret
// Service answers (a build machine without a session bus), every operation
// fails with the entry's context line; where one does, a token goes round.
#include "client/shell/remembered_login.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace tervanix::client {
namespace {

TEST(RememberedLoginStore, TheTargetIsTheServerNameAndPort)
{
    EXPECT_EQ(remembered_login_target("universe.example", 7777), "universe.example:7777");
}

TEST(RememberedLoginStore, TheDesktopStoreSavesLoadsAndClearsOrSaysWhyNot)
{
    std::string const target = "tervanix-test.invalid:"
        + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 60000);
    auto store = remembered_login_store_new(target);
    auto loaded = store->load();
    if (!loaded) {
        ASSERT_GE(loaded.error().chain().size(), 2u);
        EXPECT_EQ(loaded.error().chain()[0], "opening Windows Credential Manager entry");
        auto saved = store->save(SecretString("token"));
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().chain()[0], "opening Windows Credential Manager entry");
        if (std::getenv("TERVANIX_REQUIRE_SECRET_SERVICE"))
            FAIL() << "the Secret Service should answer: " << loaded.error().one_line();
        GTEST_SKIP() << "no Secret Service here: " << loaded.error().one_line();
    }
    EXPECT_FALSE(loaded->has_value());
    ASSERT_TRUE(store->save(SecretString("token")));
    auto again = store->load();
    ASSERT_TRUE(again && again->has_value());
    EXPECT_EQ((*again)->reveal(), "token");
    ASSERT_TRUE(store->clear());
    ASSERT_TRUE(store->clear()) << "a missing entry counts as cleared";
    EXPECT_FALSE(store->load()->has_value());
}

} // namespace
} // namespace tervanix::client
