/*
 * Opens SDL output devices and checks three things: what the listing returns, that a default and a
 * named opening give a working mixer, and that an unknown name comes back as an error.
 */
#include "platform/audio/device.h"
#include "platform/audio/mixer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tervanix::audio::tests {
namespace {

// SDL's dummy driver: a device that consumes samples on time without sound
// hardware, as on CI.
class DeviceTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the variable is in place before SDL picks
    // its driver; the 1 replaces a value already set.
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST_F(DeviceTest, ListsTheDummyOutput)
{
    auto devices = list_output_devices();
    ASSERT_TRUE(devices.has_value()) << devices.error().one_line();
    ASSERT_EQ(devices->size(), 1u);
    EXPECT_EQ((*devices)[0].name, "System audio output device");
}

TEST_F(DeviceTest, OpensTheDefaultAndNamedDevices)
{
    // The empty optional asks for the default device.
    for (std::optional<std::string> name : { std::optional<std::string>(), std::optional<std::string>("System audio output device") }) {
        auto mixer = Mixer::open_device(name, {});
        ASSERT_TRUE(mixer.has_value()) << mixer.error().one_line();
        EXPECT_TRUE((*mixer)->has_device());
        EXPECT_EQ((*mixer)->sample_rate(), 48000u);
    }
}

TEST_F(DeviceTest, AnUnknownDeviceFails)
{
    auto mixer = Mixer::open_device("no such device", {});
    ASSERT_FALSE(mixer.has_value());
    EXPECT_NE(mixer.error().one_line().find("SDL cannot open the audio device"), std::string::npos);
}

} // namespace
} // namespace tervanix::audio::tests
