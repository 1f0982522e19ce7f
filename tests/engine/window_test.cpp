// The whole engine in a real window: an Xvfb server of the test's own, the
// Vulkan surface on llvmpipe, the frame loop, the UI painted over the clear
// colour, and the surface read back through the GPU layer.
//
// The engine runs once per process, so each scenario runs in a forked child
// (a death test of the "fast" style) that reports through its exit status.

#include "assetfmt/manifest.h"
#include "engine/app.h"
#include "engine/gpu.h"
#include "engine/input.h"
#include "platform/ron/ron_writer.h"
#include "tests/engine/png_file.h"
#include "tests/support/asset_writers.h"
#include "tests/support/child_checks.h"
#include "tests/engine/xvfb_window_fixture.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <png.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace tervanix::engine {
namespace {

using Checks = tervanix::test::ChildChecks;

// Sizes are in pixels; the window later shrinks on both axes, so a stale surface size shows in
// width, height and aspect.
constexpr uint32_t k_width = 480;
constexpr uint32_t k_height = 270;
constexpr uint32_t k_resized_width = 400;
constexpr uint32_t k_resized_height = 240;
// Frame numbers count from 1, while the recorded vectors count from 0. The stall, the resize and
// the keys come at separate frames, and the last frame leaves time for the resize to arrive before
// the picture is read.
constexpr int k_frames = 30;
constexpr int k_stall_frame = 10;
constexpr int k_resize_frame = 12;
constexpr int k_key_frame = 20;
constexpr KeyId k_key_w = static_cast<KeyId>(SDL_SCANCODE_W);
constexpr ImU32 k_box_colour = IM_COL32(255, 128, 0, 255);
// Lies inside the resized 400 x 240 surface as well, so the box is still whole in the last frame.
constexpr float k_box[4] = { 300.0f, 150.0f, 360.0f, 190.0f }; // x0, y0, x1, y1 in points

// Filled while the engine runs, by the game, the factory and the surface observer, and checked by
// the scenario after the run has returned.
struct Observations {
    int makes = 0;
    int factories_destroyed = 0;
    int frames = 0;
    // Counted by the observer, apart from frames, so a frame that ran but was not presented would
    // show as a difference.
    int observed = 0;
    std::vector<double> dts;
    std::vector<SurfaceSize> sizes;
    std::vector<double> aspects;
    std::vector<std::pair<bool, bool>> key_w; // held, pressed, from the key frame on
    float label[4] = {}; // the label's rectangle in points
    std::optional<gpu::TextureReadback> image;
};

// Global because the engine owns and destroys both factory and game, so their counts must outlive
// them. Each scenario has a forked process and starts from zeros.
Observations g_seen;

// A key pressed, repeated and released through the window's event queue,
// one event per frame.
void push_key(bool down, bool repeat)
{
    SDL_Event event {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    // The id of the first window SDL creates in a process; the resize in TestGame relies on the
    // same id.
    event.key.windowID = 1;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    // The repeat flag alone tells a held key's repeat from a fresh press; type and state are the
    // same for both.
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = SDL_SCANCODE_W;
    SDL_PushEvent(&event);
}

// Reads the state first and pushes afterwards, so an event sent in one frame is seen in the next.
// Frames 20 to 23 therefore record idle, pressed, repeated and released. Later frames are recorded
// but send nothing.
void press_keys(InputState const& input)
{
    int step = g_seen.frames - k_key_frame;
    if (step < 0)
        return;
    g_seen.key_w.push_back({ key_held(input, k_key_w), key_pressed(input, k_key_w) });
    if (step == 0)
        push_key(true, false);
    else if (step == 1)
        push_key(true, true);
    else if (step == 2)
        push_key(false, false);
}

class TestGame final : public EngineGame {
public:
    void frame(FrameContext const& frame, DrawList&) override
    {
        // Must come first: the frame numbers compared below, and in press_keys, count the current
        // frame.
        ++g_seen.frames;
        g_seen.dts.push_back(frame.dt);
        g_seen.sizes.push_back(frame.surface_size);
        g_seen.aspects.push_back(frame.orbit.aspect);
        // The stall happens inside frame 10, so it appears in the dt of frame 11, stored at index
        // 10.
        if (g_seen.frames == k_stall_frame)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        // Size and aspect of this frame are already recorded, so frame 12 still counts as the old
        // size.
        if (g_seen.frames == k_resize_frame)
            SDL_SetWindowSize(SDL_GetWindowFromID(1), int(k_resized_width), int(k_resized_height));
        press_keys(frame.input);

        ImGui::SetNextWindowPos(ImVec2(20, 20));
        // Without decoration or background the clear colour shows between the glyphs, which the
        // brightness check counts on.
        ImGui::Begin("engine label", nullptr,
            ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysAutoResize);
        ImGui::TextUnformatted("ENGINE SHELL // FRAME OK");
        // The rectangle is that of the last item, so it has to be read right after the text and
        // before the window ends.
        auto min = ImGui::GetItemRectMin();
        auto max = ImGui::GetItemRectMax();
        ImGui::End();
        g_seen.label[0] = min.x, g_seen.label[1] = min.y, g_seen.label[2] = max.x, g_seen.label[3] = max.y;
        // The foreground list is drawn over the windows and is not clipped to the label's window.
        ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(k_box[0], k_box[1]), ImVec2(k_box[2], k_box[3]), k_box_colour);

        // Asks for the exit from within the frame; this frame is still drawn, and it is the one
        // read back.
        if (g_seen.frames == k_frames)
            frame.exit = true;
    }
};

// Counts its calls and its own destruction. With a refusal text, make returns that text as an
// error and no game is created.
class TestFactory final : public GameFactory {
public:
    explicit TestFactory(std::optional<std::string> refusal = std::nullopt) : m_refusal(std::move(refusal)) { }
    ~TestFactory() override { ++g_seen.factories_destroyed; }

    Result<std::unique_ptr<EngineGame>> make(GpuContext const&, AssetStore&) override
    {
        ++g_seen.makes;
        if (m_refusal)
            return make_error(*m_refusal);
        return std::make_unique<TestGame>();
    }

private:
    std::optional<std::string> m_refusal;
};

// An assets folder with an empty manifest: the engine does not start without one.
std::filesystem::path test_assets_root()
{
    // Static, so the folder outlives the call and stays in place while the engine reads from the
    // returned path.
    static TempDir const folder;
    // Initialising a static runs the lambda once, so a second configuration in the same process
    // reuses the manifest already written.
    static bool const written = [] {
        auto text = ron::write_text(assetfmt::Manifest {});
        folder.write("manifest.ron", std::span(reinterpret_cast<uint8_t const*>(text->data()), text->size()));
        return true;
    }();
    (void)written;
    return folder.path();
}

AppConfig test_config() { return { "Tervanix engine test", test_assets_root(), k_width, k_height }; }

// Takes rows as packed, 4 bytes a pixel: in a 400 wide image pixel (2, 3) starts at byte (3 * 400
// + 2) * 4 = 4808. The caller must keep x and y inside the image. Blue and red are swapped back
// when the surface stores BGRA, so callers can compare in RGBA.
std::array<uint8_t, 4> rgba_at(gpu::TextureReadback const& image, uint32_t x, uint32_t y)
{
    auto const* p = reinterpret_cast<uint8_t const*>(image.bytes.data()) + (size_t(y) * image.width + x) * 4;
    bool bgra = image.format == gpu::TextureFormat::Bgra8Unorm || image.format == gpu::TextureFormat::Bgra8UnormSrgb;
    return bgra ? std::array<uint8_t, 4> { p[2], p[1], p[0], p[3] } : std::array<uint8_t, 4> { p[0], p[1], p[2], p[3] };
}

// Gives the byte a linear colour value is stored as: 0.5 becomes 188 on an sRGB surface and 128 on
// a linear one. The input must lie within 0..1, as the result is narrowed to a byte without
// clamping.
uint8_t encode(float linear, bool srgb)
{
    float v = linear;
    if (srgb)
        v = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
    return static_cast<uint8_t>(std::lround(v * 255.0f));
}

// Compares red, green and blue and leaves alpha out. The difference is taken in int, so it can be
// negative; at the default tolerance 253 matches 255 and 252 does not.
bool near(std::array<uint8_t, 4> got, std::array<uint8_t, 3> want, int tolerance = 2)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(got[i]) - int(want[i])) > tolerance)
            return false;
    return true;
}

std::string text(std::array<uint8_t, 4> p)
{
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

bool write_png(std::filesystem::path const& path, gpu::TextureReadback const& image)
{
    std::vector<uint8_t> rgba(size_t(image.width) * image.height * 4);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            // Goes through rgba_at pixel by pixel instead of copying rows, because the surface may
            // be BGRA and the writer expects RGBA.
            auto p = rgba_at(image, x, y);
            std::copy(p.begin(), p.end(), rgba.begin() + (size_t(y) * image.width + x) * 4);
        }
    return test::write_rgba_png(path, rgba.data(), image.width, image.height);
}

// Runs in the forked child and never returns: checks.finish() ends the process with the outcome,
// which the parent's EXPECT_EXIT reads.
[[noreturn]] void run_main_scenario()
{
    Checks checks { "scenario ok" };
    auto observer = [](GpuContext const& gpu, gpu::Texture const& surface_texture) {
        ++g_seen.observed;
        // The game has already counted this frame when the observer sees its texture, so the
        // comparison picks out the exit frame. A failed read leaves the image empty, which is
        // checked after the run.
        if (g_seen.frames == k_frames) {
            auto image = gpu::read_back_texture(gpu.device, surface_texture);
            if (image)
                g_seen.image = std::move(*image);
            else
                std::fprintf(stderr, "read-back failed: %s\n", image.error().one_line().c_str());
        }
    };
    auto ran = run_engine_observed(test_config(), std::make_unique<TestFactory>(), observer);
    checks.expect(ran.has_value(), "run_engine succeeds: " + (ran ? std::string() : ran.error().one_line()));
    checks.expect(g_seen.makes == 1, "make is called exactly once, not " + std::to_string(g_seen.makes));
    checks.expect(g_seen.factories_destroyed == 1, "the factory is released");
    checks.expect(g_seen.frames == k_frames, "30 frames ran, not " + std::to_string(g_seen.frames));
    checks.expect(g_seen.observed == k_frames, "the exit frame is still rendered and presented");

    // Frame time: never above 0.1 s; the frame after a 250 ms stall gets exactly 0.1.
    for (size_t i = 0; i < g_seen.dts.size(); ++i)
        checks.expect(g_seen.dts[i] >= 0.0 && g_seen.dts[i] <= 0.1, "dt of frame " + std::to_string(i + 1) + " within 0..0.1");
    // Equality is exact on purpose: a capped dt is the limit itself, not a measured time near it.
    // The size check keeps a run that ended early from reading past the vector.
    if (g_seen.dts.size() > size_t(k_stall_frame))
        checks.expect(g_seen.dts[k_stall_frame] == 0.1, "dt after the stall is capped at 0.1, got "
                + std::to_string(g_seen.dts[k_stall_frame]));
    // The resize reaches the surface and the camera within a few frames.
    for (int i = 0; i < int(g_seen.sizes.size()); ++i) {
        auto size = g_seen.sizes[i];
        auto aspect = g_seen.aspects[i];
        // Indexes 0 to 11 are frames 1 to 12, up to and including the one that asks for the
        // resize. Frames 13 to 15 are not checked, since the new size takes a while to come back
        // through the window system; from frame 16 on it must be there.
        if (i < k_resize_frame) {
            checks.expect(size == SurfaceSize { k_width, k_height }, "surface size is the window's inner size");
            checks.expect(aspect == double(k_width) / k_height, "the orbit camera's aspect at start");
        } else if (i >= k_resize_frame + 3) {
            checks.expect(size == SurfaceSize { k_resized_width, k_resized_height },
                "frame " + std::to_string(i + 1) + " has the resized surface: " + std::to_string(size.width) + "x"
                    + std::to_string(size.height));
            checks.expect(aspect == double(k_resized_width) / k_resized_height, "the aspect follows the resize");
        }
    }

    // W: nothing, pressed and held, repeat held only, released.
    std::vector<std::pair<bool, bool>> const key_frames { { false, false }, { true, true }, { true, false }, { false, false } };
    // The size test comes first because std::equal reads four entries. Whatever is recorded after
    // the release is not compared.
    checks.expect(g_seen.key_w.size() >= key_frames.size()
            && std::equal(key_frames.begin(), key_frames.end(), g_seen.key_w.begin()),
        "key events reach the input state: press once, repeat is no press, release");

    checks.expect(g_seen.image.has_value(), "the last frame was read back");
    if (g_seen.image) {
        auto const& image = *g_seen.image;
        checks.expect(image.width == k_resized_width && image.height == k_resized_height, "the read-back has the window's size");
        auto png_path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "engine_frame.png";
        checks.expect(write_png(png_path, image), "writing " + png_path.string());

        // The surface format is chosen at run time, so the expected clear colour is worked out for
        // the format that was read back.
        bool srgb = gpu::is_srgb(image.format);
        // The game leaves its draw list empty, so this fallback colour is what lies behind the UI.
        auto const& sky = k_fallback_environment_color;
        std::array<uint8_t, 3> clear { encode(sky.r, srgb), encode(sky.g, srgb), encode(sky.b, srgb) };
        // The four corners, 2 pixels in from the edges, and one point between label and box. The
        // right and lower ones are counted from the resized edges, so they also show that the
        // whole new surface was cleared.
        for (auto [x, y] : { std::pair { 2u, 2u }, { k_resized_width - 3, 2u }, { 2u, k_resized_height - 3 },
                 { k_resized_width - 3, k_resized_height - 3 },
                 { 240u, 100u } }) {
            auto p = rgba_at(image, x, y);
            checks.expect(near(p, clear), "clear colour at " + std::to_string(x) + "," + std::to_string(y) + ": " + text(p));
        }

        // The middle of the box, pixel (330, 170). Points are used as pixel positions here, which
        // holds at a display scale of 1.
        auto box = rgba_at(image, uint32_t((k_box[0] + k_box[2]) / 2), uint32_t((k_box[1] + k_box[3]) / 2));
        // Not passed through encode: UI colours are already in stored values, so 128 must come
        // back as 128 on either kind of surface.
        checks.expect(near(box, { 255, 128, 0 }), "the UI's filled box keeps its colour: " + text(box));
        // Pixel (363, 155), 3 to the right of the box, so a box drawn too wide or stretched by the
        // resize would be caught.
        auto beside_box = rgba_at(image, uint32_t(k_box[2]) + 3, uint32_t(k_box[1]) + 5);
        checks.expect(near(beside_box, clear), "the box ends at its edge: " + text(beside_box));

        // The label's glyphs: bright pixels inside its rectangle, the clear colour below it.
        int bright = 0;
        int area = 0;
        for (auto y = uint32_t(g_seen.label[1]); y < uint32_t(g_seen.label[3]); ++y) {
            for (auto x = uint32_t(g_seen.label[0]); x < uint32_t(g_seen.label[2]); ++x) {
                auto p = rgba_at(image, x, y);
                // Adds 1 when all three channels are above 200, which clear colour and box do not
                // reach.
                bright += p[0] > 200 && p[1] > 200 && p[2] > 200;
                ++area;
            }
        }
        checks.expect(g_seen.label[2] - g_seen.label[0] > 100, "the label is laid out");
        // Glyphs cover a small part of their rectangle: more than a twentieth bright shows that
        // text was drawn, and less than half rules out a solid block, as from a broken font
        // texture.
        checks.expect(bright > area / 20, "the label's glyphs show: " + std::to_string(bright) + " bright of " + std::to_string(area));
        checks.expect(bright < area / 2, "the label is text, not a block");
        auto under_label = rgba_at(image, uint32_t(g_seen.label[0]) + 10, uint32_t(g_seen.label[3]) + 12);
        checks.expect(near(under_label, clear), "nothing under the label: " + text(under_label));
    }

    // The event loop exists once per process; the second factory is released unused.
    int makes = g_seen.makes;
    // Comes after the checks on the first run, because it adds to the same counters.
    auto second = run_engine(test_config(), std::make_unique<TestFactory>());
    checks.expect(!second && second.error().message() == "the event loop can be created only once per process",
        "a second run fails at event loop creation");
    // An unchanged make count shows that the run failed before a game was asked for. The second
    // destruction shows that the factory handed over is released on this path as well.
    checks.expect(g_seen.makes == makes && g_seen.factories_destroyed == 2, "the second factory is destroyed without make");
    checks.finish();
}

[[noreturn]] void run_refusing_factory_scenario()
{
    Checks checks { "scenario ok" };
    // Here the event loop and GPU come up normally and the failure comes from make itself, so its
    // message must reach the caller unchanged.
    auto ran = run_engine(test_config(), std::make_unique<TestFactory>("no game today"));
    checks.expect(!ran && ran.error().message() == "no game today", "run_engine returns the factory's error");
    checks.expect(g_seen.makes == 1 && g_seen.frames == 0, "no frame is rendered");
    // The factory is gone by the time the error is returned, so a caller has nothing left to
    // release.
    checks.expect(g_seen.factories_destroyed == 1, "the factory is released after make");
    checks.finish();
}

using EngineWindow = test::XvfbWindowTest;

TEST_F(EngineWindow, RendersUiOverTheClearColourAndCapsDt)
{
    // The child must both exit with 0 and print "scenario ok" to stderr. The counters change in
    // the child's copy of memory, so the next test starts with fresh ones.
    EXPECT_EXIT(run_main_scenario(), ::testing::ExitedWithCode(0), "scenario ok");
}

TEST_F(EngineWindow, RefusingFactoryEndsTheRunWithItsError)
{
    EXPECT_EXIT(run_refusing_factory_scenario(), ::testing::ExitedWithCode(0), "scenario ok");
}

} // namespace
} // namespace tervanix::engine
