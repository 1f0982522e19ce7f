// The GPU layer on the machine's Vulkan driver (llvmpipe in CI), without a
// window: offscreen targets read back to the CPU.

#include "platform/gpu/gpu.h"
#include "tests/support/software_vulkan_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

namespace tervanix::gpu {
namespace {

// Every test of this program may drive the GPU: the driver stays loaded, so
// that leak reports can name it.
[[maybe_unused]] bool const driver_kept = (test::keep_software_vulkan_driver_loaded(), true);

// Runs each GPU test against one instance, adapter and device that the whole suite shares.
// SetUpTestSuite builds the chain once, device() lends the device out, and TearDownTestSuite
// destroys it after the last test. A typical test makes an offscreen target, records a pass into a
// command encoder, submits it to the queue and reads the pixels back as packed bytes. The drawing
// tests go through make_quad_pipeline, solid_texture and draw_quad, so a change to the quad's
// geometry or tint moves the expected values in several tests at once.
class GpuTest : public ::testing::Test {
protected:
    // A failing ASSERT returns from this function at once, so the three statics are set only after
    // the whole chain has succeeded; until then they stay null.
    static void SetUpTestSuite()
    {
        auto instance = create_instance({});
        ASSERT_TRUE(instance) << instance.error().one_line();
        auto adapter = instance->request_adapter({});
        ASSERT_TRUE(adapter) << adapter.error().one_line();
        // Block compression has to be requested here, since being offered by the adapter is not
        // enough: BcCompressedTexturesSample depends on it, and DeviceWithoutBcRefusesBcTextures
        // shows what a device created without it does.
        auto device = adapter->request_device({ .label = "vorlane", .required_features = Features::TextureCompressionBc });
        ASSERT_TRUE(device) << device.error().one_line();
        // Heap copies behind plain pointers put the moment of destruction in TearDownTestSuite
        // instead of at static destruction during program exit.
        s_instance = new Instance(*instance);
        s_adapter = new Adapter(*adapter);
        s_device = new Device(*device);
    }

    static void TearDownTestSuite()
    {
        // Released in the reverse of the order in which they were obtained: device, adapter,
        // instance. If set-up stopped early the pointers are null and delete does nothing.
        delete s_device;
        delete s_adapter;
        delete s_instance;
    }

    Device const& device() { return *s_device; }

    // RenderAttachment lets a pass draw into the texture and CopySrc lets read_back_texture copy
    // out of it; both are needed by the tests that use this helper. The default format stores
    // linear values unencoded, so expected bytes are simply value times 255.
    Texture target(uint32_t width, uint32_t height, TextureFormat format = TextureFormat::Rgba8Unorm)
    {
        auto texture = device().create_texture({
            .label = "test target",
            .size = { width, height, 1 },
            .format = format,
            .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc,
        });
        // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used
        // in a function that returns one.
        EXPECT_TRUE(texture);
        return *texture;
    }

    // Coordinates count from the top left. The image must have four bytes per pixel and no row
    // padding, and x and y are not range-checked.
    static std::array<uint8_t, 4> pixel(TextureReadback const& image, uint32_t x, uint32_t y)
    {
        // For a 70 by 33 image, pixel (69, 32) starts at (32 * 70 + 69) * 4 = 9236, the last four
        // of 9240 bytes. Widening y first keeps the product out of 32-bit arithmetic.
        auto const* p = image.bytes.data() + (size_t(y) * image.width + x) * 4;
        return { uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2]), uint8_t(p[3]) };
    }

    static Instance* s_instance;
    static Adapter* s_adapter;
    static Device* s_device;
};

Instance* GpuTest::s_instance = nullptr;
Adapter* GpuTest::s_adapter = nullptr;
Device* GpuTest::s_device = nullptr;

// Fills the texture without drawing: the pass has an attachment with a clear value and no draw
// calls, so beginning and ending it does all the work. It does not wait for the GPU; the callers
// go on to read_back_texture for that.
void clear(Device const& device, Texture const& texture, Color color)
{
    auto view = texture.create_view();
    auto encoder = device.create_command_encoder("clear");
    {
        // The inner scope ends the pass before finish() is called on the encoder that recorded it.
        auto pass = encoder.begin_render_pass({ .color_attachments = { { .view = &view, .clear_value = color } } });
    }
    device.queue().submit(encoder.finish());
}

TEST_F(GpuTest, AdapterOffersBcCompressionAndNamesItself)
{
    EXPECT_TRUE(s_adapter->features() & Features::TextureCompressionBc);
    auto info = s_adapter->info();
    EXPECT_FALSE(info.name.empty());
    EXPECT_EQ(info.backend, "Vulkan");
}

// Rows are packed on the way back, so the caller can index by width alone.
TEST_F(GpuTest, ClearReadsBackWithRowPaddingRemoved)
{
    // 70 pixels make 280-byte rows, padded to 512 in the copy.
    auto texture = target(70, 33);
    clear(device(), texture, { 0.25, 0.5, 0.75, 1.0 });
    auto image = read_back_texture(device(), texture);
    ASSERT_TRUE(image) << image.error().one_line();
    // That is 9240 bytes. With the padding left in, 33 rows of 512 bytes would make 16896.
    ASSERT_EQ(image->bytes.size(), 70u * 33u * 4u);
    // Four corners and a middle pixel: row 0 would read correctly even with a wrong row stride,
    // while the last row and the right edge would not.
    for (auto [x, y] : { std::pair { 0u, 0u }, { 69u, 0u }, { 0u, 32u }, { 69u, 32u }, { 35u, 16u } }) {
        auto p = pixel(*image, x, y);
        // 0.25, 0.5 and 0.75 scale to 63.75, 127.5 and 191.25, so the tolerance of 1 allows for
        // either rounding. Alpha 1.0 is exactly 255.
        EXPECT_NEAR(p[0], 64, 1);
        EXPECT_NEAR(p[1], 128, 1);
        EXPECT_NEAR(p[2], 191, 1);
        EXPECT_EQ(p[3], 255);
    }
}

// The clear colour is linear and the format encodes it when it is stored. Zero and one map to
// themselves under the sRGB curve, which is why just the middle value needs a tolerance.
TEST_F(GpuTest, SrgbTargetsEncodeOnStore)
{
    auto texture = target(4, 4, TextureFormat::Rgba8UnormSrgb);
    clear(device(), texture, { 0.5, 0.0, 1.0, 1.0 });
    auto image = read_back_texture(device(), texture);
    ASSERT_TRUE(image) << image.error().one_line();
    auto p = pixel(*image, 1, 1);
    EXPECT_NEAR(p[0], 188, 1); // linear 0.5 is sRGB 188
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 255);
}

// An sRGB texture viewed in its linear twin stores the bytes it is given;
// only an sRGB twin may be listed as a view format.
TEST_F(GpuTest, LinearViewOfAnSrgbTargetStoresBytesUnencoded)
{
    // The linear format must be listed in view_formats at creation for the view below to use it.
    auto texture = device().create_texture({ .label = "twin", .size = { 4, 4, 1 }, .format = TextureFormat::Rgba8UnormSrgb,
        .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc, .view_formats = { TextureFormat::Rgba8Unorm } });
    ASSERT_TRUE(texture) << texture.error().one_line();
    // The view's format, not the texture's, decides whether the attachment encodes: written
    // through this one, 0.5 becomes byte 128.
    auto linear = texture->create_view({ .format = TextureFormat::Rgba8Unorm });
    auto encoder = device().create_command_encoder("linear view");
    {
        auto pass = encoder.begin_render_pass({ .color_attachments = { { .view = &linear, .load_op = LoadOp::Clear,
            .store_op = StoreOp::Store, .clear_value = { 0.5, 0.0, 1.0, 1.0 } } } });
    }
    device().queue().submit(encoder.finish());
    // The read-back copies the texture's stored bytes, so it shows what the linear view wrote with
    // no decoding in between.
    auto image = read_back_texture(device(), *texture);
    ASSERT_TRUE(image) << image.error().one_line();
    EXPECT_NEAR(pixel(*image, 1, 1)[0], 128, 1); // 0.5 stored as it is, not encoded to 188

    // Rgba16Float is no sRGB twin of the texture's format, so creation itself reports the error
    // and no view is ever attempted.
    auto foreign = device().create_texture({ .label = "foreign", .size = { 4, 4, 1 }, .format = TextureFormat::Rgba8UnormSrgb,
        .usage = TextureUsage::RenderAttachment, .view_formats = { TextureFormat::Rgba16Float } });
    EXPECT_FALSE(foreign);
}

// A textured quad in the upper half of clip space, its colour scaled by a
// uniform: exercises queue writes, bind groups, vertex and index buffers,
// scissor and the y-up clip space.
constexpr char k_quad_shader[] = R"(
#version 450
layout(set = 0, binding = 0) uniform Params { vec4 tint; } params;
layout(set = 0, binding = 1) uniform sampler samp;
layout(set = 0, binding = 2) uniform texture2D tex;

#ifdef TERVANIX_VERTEX
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec2 v_uv;
void vs_main() {
    v_uv = uv;
    gl_Position = vec4(position, 0.0, 1.0);
}
#endif

#ifdef TERVANIX_FRAGMENT
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 color;
void fs_main() {
    color = texture(sampler2D(tex, samp), v_uv) * params.tint;
}
#endif
)";

// The layout travels with the pipeline because draw_quad needs it to build a bind group that fits.
struct QuadPipeline {
    BindGroupLayout layout;
    RenderPipeline pipeline;
};

// Both stages come from the one GLSL text, told apart by entry point. The format must be that of
// the target the pipeline will draw into, as a pipeline and its pass have to agree on attachment
// formats.
QuadPipeline make_quad_pipeline(Device const& device, TextureFormat format)
{
    auto module = device.create_shader_module({
        .label = "quad",
        .glsl = k_quad_shader,
        .entry_points = { { ShaderStageKind::Vertex, "vs_main" }, { ShaderStageKind::Fragment, "fs_main" } },
    });
    EXPECT_TRUE(module) << module.error().one_line();
    // Binding numbers 0, 1 and 2 repeat those declared in k_quad_shader, and both must change
    // together. Fragment visibility is enough because vs_main reads none of the three.
    auto layout = device.create_bind_group_layout({
        .label = "quad",
        .entries = {
            { .binding = 0, .visibility = ShaderStage::Fragment, .buffer = BufferBindingLayout {} },
            { .binding = 1, .visibility = ShaderStage::Fragment, .sampler = SamplerBindingLayout {} },
            { .binding = 2, .visibility = ShaderStage::Fragment, .texture = TextureBindingLayout {} },
        },
    });
    // The position in this list is the shader's set number, so the single layout serves set = 0
    // and is bound at index 0 in draw_quad.
    auto pipeline_layout = device.create_pipeline_layout({ .bind_group_layouts = { &layout } });
    // A vertex is four floats, 16 bytes: position at byte 0 for location 0, uv at byte 8 for
    // location 1. The vertices array in draw_quad must keep this interleaving.
    auto pipeline = device.create_render_pipeline({
        .label = "quad",
        .layout = &pipeline_layout,
        .vertex = {
            .module = &*module,
            .entry_point = "vs_main",
            .buffers = { {
                .array_stride = 16,
                .attributes = { { VertexFormat::Float32x2, 0, 0 }, { VertexFormat::Float32x2, 8, 1 } },
            } },
        },
        .fragment = FragmentState { .module = &*module, .entry_point = "fs_main", .targets = { { .format = format } } },
    });
    EXPECT_TRUE(pipeline) << pipeline.error().one_line();
    return { layout, *pipeline };
}

// Returns a view and not a copy, so the value must outlive its use. The span holds one T, which
// for an array covers all its elements: the 16 floats of the quad give 64 bytes.
template<typename T>
std::span<std::byte const> bytes_of(T const& value)
{
    return std::as_bytes(std::span(&value, 1));
}

// Clears the target to opaque black and draws the source over the upper middle of it, so pixels
// the quad or the scissor leaves out read back as zero in red, green and blue. The source needs
// TextureBinding usage and the target RenderAttachment.
void draw_quad(Device const& device, QuadPipeline const& quad, Texture const& target, Texture const& source,
    std::optional<std::array<uint32_t, 4>> scissor = std::nullopt)
{
    // x -0.5..0.5, y 0..1: the upper middle of the target.
    std::array<float, 16> const vertices { -0.5f, 0.0f, 0, 1, 0.5f, 0.0f, 1, 1, 0.5f, 1.0f, 1, 0, -0.5f, 1.0f, 0, 0 };
    // Two triangles that share the diagonal from vertex 0, bottom left, to vertex 2, top right.
    // The v coordinate is 1 at the bottom and 0 at the top, which puts the first texture row at
    // the top of the screen.
    std::array<uint16_t, 6> const indices { 0, 1, 2, 0, 2, 3 };
    // Halving green alone lets a test tell that the uniform arrived: a source green of 100 comes
    // out as 50.
    std::array<float, 4> const tint { 1.0f, 0.5f, 1.0f, 1.0f };

    auto queue = device.queue();
    auto vertex_buffer = *device.create_buffer({ .size = sizeof vertices, .usage = BufferUsage::Vertex | BufferUsage::CopyDst });
    // Six 16-bit indices fill 12 of the 16 bytes. The rest is never written, and draw_indexed(6)
    // does not reach it.
    auto index_buffer = *device.create_buffer({ .size = 16, .usage = BufferUsage::Index | BufferUsage::CopyDst });
    auto uniform = *device.create_buffer({ .size = sizeof tint, .usage = BufferUsage::Uniform | BufferUsage::CopyDst });
    // CopyDst usage above is what permits these writes. They are issued before the submit at the
    // end, so the draw sees the data.
    queue.write_buffer(vertex_buffer, 0, bytes_of(vertices));
    queue.write_buffer(index_buffer, 0, bytes_of(indices));
    queue.write_buffer(uniform, 0, bytes_of(tint));

    auto sampler = device.create_sampler({});
    auto source_view = source.create_view();
    // Built from the layout the pipeline was made with, and with the same three binding numbers;
    // otherwise the group would not be compatible with the pipeline at set 0.
    auto group = device.create_bind_group({
        .layout = &quad.layout,
        .entries = {
            { .binding = 0, .buffer = BufferBinding { .buffer = &uniform } },
            { .binding = 1, .sampler = &sampler },
            { .binding = 2, .texture_view = &source_view },
        },
    });

    auto view = target.create_view();
    // As in clear, the pass must end before finish(), which the inner scope ensures.
    auto encoder = device.create_command_encoder("quad");
    {
        auto pass = encoder.begin_render_pass({ .color_attachments = { { .view = &view, .clear_value = { 0, 0, 0, 1 } } } });
        pass.set_pipeline(quad.pipeline);
        pass.set_bind_group(0, group);
        pass.set_vertex_buffer(0, vertex_buffer);
        pass.set_index_buffer(index_buffer, IndexFormat::Uint16);
        // Without a rectangle the scissor is left at its default and the whole target can be drawn
        // to. It has to be set before the draw it limits.
        if (scissor)
            pass.set_scissor_rect((*scissor)[0], (*scissor)[1], (*scissor)[2], (*scissor)[3]);
        pass.draw_indexed(6);
    }
    // The buffers and the bind group go out of scope before the GPU runs:
    // the command buffer keeps them alive.
    queue.submit(encoder.finish());
}

// All four texels are equal, so filtering between them, or addressing past an edge, cannot change
// the sampled colour and tests need not care about the sampler's settings.
Texture solid_texture(Device const& device, std::array<uint8_t, 4> rgba)
{
    auto texture = *device.create_texture({
        .label = "solid",
        .size = { 2, 2, 1 },
        .format = TextureFormat::Rgba8Unorm,
        .usage = TextureUsage::TextureBinding | TextureUsage::CopyDst,
    });
    // Four texels of four bytes each.
    std::array<uint8_t, 16> texels {};
    for (size_t i = 0; i < 4; ++i)
        std::memcpy(texels.data() + i * 4, rgba.data(), 4);
    // Two texels of four bytes make the 8 bytes per row: the source rows are packed, without the
    // padding that copies into buffers use.
    device.queue().write_texture({ .texture = &texture }, std::as_bytes(std::span(texels)), { .bytes_per_row = 8 }, { 2, 2, 1 });
    return texture;
}

// On a 64 by 64 target, clip x -0.5..0.5 covers columns 16 to 47 and clip y 0..1 covers rows 0 to
// 31.
TEST_F(GpuTest, TexturedQuadLandsInTheUpperHalf)
{
    auto quad = make_quad_pipeline(device(), TextureFormat::Rgba8Unorm);
    auto source = solid_texture(device(), { 200, 100, 50, 255 });
    auto texture = target(64, 64);
    draw_quad(device(), quad, texture, source);
    auto image = read_back_texture(device(), texture);
    ASSERT_TRUE(image) << image.error().one_line();

    auto inside = pixel(*image, 32, 16); // clip y 0..1 is the top half on screen
    EXPECT_NEAR(inside[0], 200, 1);
    EXPECT_NEAR(inside[1], 50, 1); // tinted by 0.5
    EXPECT_NEAR(inside[2], 50, 1);
    // Row 48 lies in the lower half and keeps the clear colour; with a y-down clip space the quad
    // would land here instead.
    auto below = pixel(*image, 32, 48);
    EXPECT_EQ(below[0], 0);
    // Column 4 is left of the quad's first column, 16.
    auto beside = pixel(*image, 4, 16);
    EXPECT_EQ(beside[0], 0);
}

// The rectangle is x, y, width, height from the top-left corner. It keeps columns 0 to 31 and rows
// 0 to 7, which cut the quad down to columns 16 to 31. Measured from the bottom it would keep rows
// 56 to 63, miss the quad entirely and leave the first checked pixel black.
TEST_F(GpuTest, ScissorClipsFromTheTopLeft)
{
    auto quad = make_quad_pipeline(device(), TextureFormat::Rgba8Unorm);
    auto source = solid_texture(device(), { 255, 255, 255, 255 });
    auto texture = target(64, 64);
    draw_quad(device(), quad, texture, source, std::array<uint32_t, 4> { 0, 0, 32, 8 });
    auto image = read_back_texture(device(), texture);
    ASSERT_TRUE(image) << image.error().one_line();
    EXPECT_EQ(pixel(*image, 20, 4)[0], 255);  // inside quad and scissor
    EXPECT_EQ(pixel(*image, 20, 12)[0], 0);   // inside quad, below the scissor
    EXPECT_EQ(pixel(*image, 40, 4)[0], 0);    // inside quad, right of the scissor
}

// Needs the compression feature requested in SetUpTestSuite; without it the texture could not be
// created.
TEST_F(GpuTest, BcCompressedTexturesSample)
{
    // One BC1 block whose two endpoint colours are both pure red (RGB565 0xF800).
    std::array<uint8_t, 8> const block { 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0 };
    auto texture = device().create_texture({
        .label = "bc1",
        .size = { 4, 4, 1 },
        .format = TextureFormat::Bc1RgbaUnorm,
        .usage = TextureUsage::TextureBinding | TextureUsage::CopyDst,
    });
    ASSERT_TRUE(texture) << texture.error().one_line();
    // A BC1 block holds 4 by 4 texels in 8 bytes, so bytes_per_row measures a row of blocks while
    // the extent stays in texels. The zero index bits choose the first endpoint for all 16 texels.
    device().queue().write_texture({ .texture = &*texture }, std::as_bytes(std::span(block)), { .bytes_per_row = 8 }, { 4, 4, 1 });

    auto quad = make_quad_pipeline(device(), TextureFormat::Rgba8Unorm);
    auto out = target(16, 16);
    draw_quad(device(), quad, out, *texture);
    auto image = read_back_texture(device(), out);
    ASSERT_TRUE(image) << image.error().one_line();
    // On a 16 by 16 target the quad covers columns 4 to 11 and rows 0 to 7, so (8, 4) is inside
    // it.
    auto p = pixel(*image, 8, 4);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
}

// Follows a buffer through the mapping states: pending after map_async, mapped once poll has run
// the callback, unmapped after unmap().
TEST_F(GpuTest, MapCallbackRunsFromPollAfterTheWork)
{
    // The source takes the queue write and is copied from; the second buffer takes that copy and
    // is the one with MapRead usage.
    auto source = *device().create_buffer({ .size = 16, .usage = BufferUsage::CopySrc | BufferUsage::CopyDst });
    auto readback = *device().create_buffer({ .size = 16, .usage = BufferUsage::MapRead | BufferUsage::CopyDst });
    std::array<uint32_t, 4> const values { 1, 2, 3, 0xdeadbeef };
    device().queue().write_buffer(source, 0, bytes_of(values));
    auto encoder = device().create_command_encoder();
    encoder.copy_buffer_to_buffer(source, 0, readback, 0, 16);
    device().queue().submit(encoder.finish());

    int calls = 0;
    bool outcome = false;
    // The lambda refers to locals, so they must still exist when poll runs it.
    readback.map_async(MapMode::Read, [&](bool success) { ++calls, outcome = success; });
    EXPECT_EQ(calls, 0); // never from map_async itself
    EXPECT_EQ(readback.map_state(), MapState::Pending);
    // A pending buffer gives out an empty range instead of bytes the GPU has yet to write.
    EXPECT_TRUE(readback.mapped_range().empty());
    // Two results in one: whether polling worked, and the bool it returned, which must be true
    // after a full wait.
    auto idle = device().poll(PollMode::Wait);
    ASSERT_TRUE(idle);
    EXPECT_TRUE(*idle);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(outcome);
    // Fatal, because the memcpy below reads 16 bytes from the range.
    ASSERT_EQ(readback.mapped_range().size(), 16u);
    std::array<uint32_t, 4> read {};
    std::memcpy(read.data(), readback.mapped_range().data(), 16);
    EXPECT_EQ(read, values);
    readback.unmap();
    EXPECT_EQ(readback.map_state(), MapState::Unmapped);
}

// Queue writes to one buffer take effect in the order of the calls, and before the copy submitted
// after them.
TEST_F(GpuTest, LaterQueueWriteWins)
{
    auto target = *device().create_buffer({ .size = 16, .usage = BufferUsage::CopySrc | BufferUsage::CopyDst });
    auto readback = *device().create_buffer({ .size = 16, .usage = BufferUsage::MapRead | BufferUsage::CopyDst });
    std::array<uint32_t, 4> const first { 1, 1, 1, 1 };
    std::array<uint32_t, 2> const second { 7, 8 };
    device().queue().write_buffer(target, 0, bytes_of(first));
    // Byte offset 4 is element 1, so 7 and 8 replace elements 1 and 2 while 0 and 3 keep the first
    // write: 1, 7, 8, 1.
    device().queue().write_buffer(target, 4, bytes_of(second)); // overlaps the first
    auto encoder = device().create_command_encoder();
    encoder.copy_buffer_to_buffer(target, 0, readback, 0, 16);
    device().queue().submit(encoder.finish());
    // An empty callback is accepted; the poll below still completes the mapping.
    readback.map_async(MapMode::Read, {});
    ASSERT_TRUE(device().poll(PollMode::Wait));
    std::array<uint32_t, 4> read {};
    ASSERT_EQ(readback.mapped_range().size(), 16u);
    std::memcpy(read.data(), readback.mapped_range().data(), 16);
    EXPECT_EQ(read, (std::array<uint32_t, 4> { 1, 7, 8, 1 }));
}

// Both refusals reach the callback with false during map_async itself, with no poll, unlike a
// successful mapping.
TEST_F(GpuTest, MapWithoutMapUsageOrTwiceFails)
{
    auto plain = *device().create_buffer({ .size = 16, .usage = BufferUsage::CopyDst });
    // An empty optional does not equal false, so the check also fails if the callback never ran.
    std::optional<bool> outcome;
    plain.map_async(MapMode::Read, [&](bool success) { outcome = success; });
    EXPECT_EQ(outcome, false);

    auto readback = *device().create_buffer({ .size = 16, .usage = BufferUsage::MapRead | BufferUsage::CopyDst });
    // Nothing polls after this request, so it is still pending when the second one arrives.
    readback.map_async(MapMode::Read, {});
    std::optional<bool> second;
    readback.map_async(MapMode::Read, [&](bool success) { second = success; });
    EXPECT_EQ(second, false);
}

TEST_F(GpuTest, ShaderErrorsNameTheEntryPoint)
{
    // The identifier is undeclared, so compilation fails; the error must carry the module's label
    // and entry point joined by a colon, plus the compiler's own words.
    auto module = device().create_shader_module({
        .label = "broken",
        .glsl = "#version 450\nvoid vs_main() { gl_Position = undefined_thing; }\n",
        .entry_points = { { ShaderStageKind::Vertex, "vs_main" } },
    });
    ASSERT_FALSE(module);
    EXPECT_NE(module.error().message().find("broken:vs_main"), std::string::npos) << module.error().message();
    EXPECT_NE(module.error().message().find("undefined_thing"), std::string::npos) << module.error().message();
}

// The adapter here is the one that offers BC, so the refusal comes from what this device was
// created with and not from the hardware.
TEST_F(GpuTest, DeviceWithoutBcRefusesBcTextures)
{
    auto plain = s_adapter->request_device({ .label = "plain" });
    ASSERT_TRUE(plain);
    auto texture = plain->create_texture({
        .label = "bc7",
        .size = { 4, 4, 1 },
        .format = TextureFormat::Bc7RgbaUnorm,
        .usage = TextureUsage::TextureBinding,
    });
    ASSERT_FALSE(texture);
    EXPECT_NE(texture.error().message().find("BC texture compression"), std::string::npos);
}

// A plain TEST outside the fixture, as these functions need no device.
TEST(GpuFormats, SrgbClassesAndNames)
{
    struct Case {
        TextureFormat format;
        std::string_view name;
        bool srgb;
        // What without_srgb must return; a format that is not sRGB maps to itself.
        TextureFormat linear;
    };
    Case const cases[] = {
        { TextureFormat::Bgra8Unorm, "bgra8unorm", false, TextureFormat::Bgra8Unorm },
        { TextureFormat::Bgra8UnormSrgb, "bgra8unorm-srgb", true, TextureFormat::Bgra8Unorm },
        { TextureFormat::Rgba8UnormSrgb, "rgba8unorm-srgb", true, TextureFormat::Rgba8Unorm },
        { TextureFormat::Bc1RgbaUnormSrgb, "bc1-rgba-unorm-srgb", true, TextureFormat::Bc1RgbaUnorm },
        { TextureFormat::Bc7RgbaUnormSrgb, "bc7-rgba-unorm-srgb", true, TextureFormat::Bc7RgbaUnorm },
        { TextureFormat::Bc6hRgbUfloat, "bc6h-rgb-ufloat", false, TextureFormat::Bc6hRgbUfloat },
        { TextureFormat::Rgba16Float, "rgba16float", false, TextureFormat::Rgba16Float },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(format_name(c.format), c.name);
        EXPECT_EQ(is_srgb(c.format), c.srgb) << c.name;
        EXPECT_EQ(without_srgb(c.format), c.linear) << c.name;
    }
    // Rows round up to a multiple of 256: 512 and 2560 already are multiples and stay, while 576
    // goes up to 3 * 256 = 768.
    EXPECT_EQ(padded_bytes_per_row(512), 512u);
    EXPECT_EQ(padded_bytes_per_row(576), 768u);
    EXPECT_EQ(padded_bytes_per_row(2560), 2560u);
}

} // namespace
} // namespace tervanix::gpu
