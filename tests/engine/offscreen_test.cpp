// Offscreen capture on the machine's Vulkan driver, without a window.

#include "engine/assets.h"
#include "engine/gpu.h"
#include "engine/offscreen.h"
#include "tests/engine/asset_folder.h"
#include "tests/engine/test_gpu.h"
#include "tests/support/software_vulkan_driver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tervanix::engine {
namespace {

// Every test of this program may drive the GPU: the driver stays loaded, so
// that leak reports can name it.
[[maybe_unused]] bool const driver_kept = (tervanix::test::keep_software_vulkan_driver_loaded(), true);

// All tests share one GPU context, made before the first of them, while each test opens its own
// asset store as the fixture is constructed.
class OffscreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto context = test::create_test_gpu();
        ASSERT_TRUE(context) << context.error().one_line();
        s_gpu = new GpuContext(std::move(*context));
    }

    static void TearDownTestSuite() { delete s_gpu; }

    // Polls until the capture is done (or a bounded number of tries).
    Result<std::optional<OffscreenPixels>> finish(OffscreenTarget& target)
    {
        // An error or finished pixels end the loop at once. Otherwise the device is polled in its
        // waiting mode so that the GPU work can progress before the next try. When the tries run
        // out, the result is a success holding an empty optional, which callers must check
        // separately.
        for (int i = 0; i < 1000; ++i) {
            auto polled = poll_offscreen_capture(target, *s_gpu);
            if (!polled || *polled)
                return polled;
            (void)s_gpu->device.poll(gpu::PollMode::Wait);
        }
        return std::optional<OffscreenPixels> {};
    }

    // Throws instead of asserting because GoogleTest's fatal assertions need a function returning
    // void. The manifest has to be in the folder before the store is opened on it.
    static AssetStore open_empty_store()
    {
        m_folder.write_manifest();
        auto store = open_asset_store(*s_gpu, m_folder.root());
        if (!store)
            throw std::runtime_error(store.error().one_line());
        return std::move(*store);
    }

    static GpuContext* s_gpu;
    static inline test::AssetFolder m_folder;
    // This initializer runs while the fixture is constructed, which is after SetUpTestSuite, so
    // s_gpu has already been set.
    AssetStore m_assets = open_empty_store();
};

GpuContext* OffscreenTest::s_gpu = nullptr;

TEST_F(OffscreenTest, RowPadding)
{
    struct Case {
        uint32_t width;
        uint32_t height;
        uint32_t padded;
    };
    // At 4 bytes a pixel, rows are padded up to a multiple of 256: 128 pixels make 512 and 640
    // make 2560, which already fit, while 144 pixels make 576 and grow to 768.
    Case const cases[] = { { 128, 128, 512 }, { 144, 104, 768 }, { 640, 320, 2560 } };
    for (auto const& c : cases) {
        auto target = create_offscreen(*s_gpu, m_assets, c.width, c.height);
        EXPECT_EQ(target.padded_row_bytes, c.padded);
        EXPECT_EQ(target.readback.size(), uint64_t(c.padded) * c.height);
    }
}

TEST_F(OffscreenTest, CaptureOnceInFlightThenIdle)
{
    auto target = create_offscreen(*s_gpu, m_assets, 144, 104);
    auto idle = poll_offscreen_capture(target, *s_gpu);
    ASSERT_TRUE(idle);
    EXPECT_FALSE(*idle); // never used: nothing

    DrawList draw;
    ASSERT_TRUE(begin_offscreen_capture(target, *s_gpu, m_assets, draw));
    auto again = begin_offscreen_capture(target, *s_gpu, m_assets, draw);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "an offscreen capture is already in flight");

    auto pixels = finish(target);
    ASSERT_TRUE(pixels) << pixels.error().one_line();
    ASSERT_TRUE(*pixels);
    auto const& image = **pixels;
    EXPECT_EQ(image.width, 144u);
    EXPECT_EQ(image.height, 104u);
    // The delivered pixels carry no row padding: 144 * 104 * 4 is 59904 bytes, whereas the
    // readback buffer takes 768 * 104 = 79872.
    ASSERT_EQ(image.pixels.size(), 144u * 104u * 4u);
    // The fallback sky, sRGB-encoded, opaque, in every corner.
    auto encode = [](float linear) {
        // The sRGB transfer curve: linear close to black, a power function above. A linear 1.0
        // gives 1.055 - 0.055 = 1 and so 255.
        float v = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
        return int(std::lround(v * 255.0f));
    };
    // Byte offsets of the first, last, top right and bottom left pixels. The later rows would be
    // displaced if padding had been left in.
    for (size_t offset : { size_t(0), image.pixels.size() - 4, size_t(143) * 4, size_t(103 * 144) * 4 }) {
        EXPECT_NEAR(image.pixels[offset + 0], encode(k_fallback_environment_color.r), 1);
        EXPECT_NEAR(image.pixels[offset + 1], encode(k_fallback_environment_color.g), 1);
        EXPECT_NEAR(image.pixels[offset + 2], encode(k_fallback_environment_color.b), 1);
        EXPECT_EQ(image.pixels[offset + 3], 255);
    }

    auto after = poll_offscreen_capture(target, *s_gpu);
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after); // the pixels come once
    EXPECT_TRUE(begin_offscreen_capture(target, *s_gpu, m_assets, draw)); // usable again
    auto second = finish(target);
    ASSERT_TRUE(second && *second);
}

TEST_F(OffscreenTest, WaitBlocksUntilThePixelsArriveAndLeavesTheTargetIdle)
{
    auto target = create_offscreen(*s_gpu, m_assets, 640, 320);
    DrawList draw;
    // The second round shows that a finished wait leaves the target ready for another capture.
    for (int round = 0; round < 2; ++round) {
        auto pixels = wait_offscreen_capture(target, *s_gpu, m_assets, draw);
        ASSERT_TRUE(pixels) << pixels.error().one_line();
        EXPECT_EQ(pixels->pixels.size(), 819200u);
        EXPECT_FALSE(target.pending_readback);
    }
    // A capture already in flight refuses the wait's own begin and keeps going.
    ASSERT_TRUE(begin_offscreen_capture(target, *s_gpu, m_assets, draw));
    auto refused = wait_offscreen_capture(target, *s_gpu, m_assets, draw);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "an offscreen capture is already in flight");
    auto first = finish(target);
    ASSERT_TRUE(first && *first);
}

} // namespace
} // namespace tervanix::engine
