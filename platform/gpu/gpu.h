#pragma once
// A small GPU layer with the WebGPU object model (instance, adapter, device,
// queue, buffers, textures, samplers, bind groups, pipelines, passes, surface),
// implemented over Vulkan. Nothing outside platform/gpu sees Vulkan: objects
// are reference-counted handles to internal state, and this header includes no
// Vulkan header.
//
// Conventions follow WebGPU, so that shaders and renderer code written for it
// carry over:
//   - clip space y points up, depth runs 0..1, texture and framebuffer origin
//     is the top-left corner;
//   - resources stay alive while a submitted command buffer uses them;
//   - queue writes (write_buffer, write_texture) take effect before the next
//     submission's command buffers run;
//   - shaders are GLSL compiled at run time. One source may hold several entry
//     points: each is compiled with its stage macro (TERVANIX_VERTEX,
//     TERVANIX_FRAGMENT) defined and its name defined as `main`, so a source
//     can write `void vs_main()` inside `#ifdef TERVANIX_VERTEX`.
//
// Every object is used on one thread at a time (the engine's main thread).

#include "common/error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::gpu {

// ---------------------------------------------------------------------------
// Formats and flags

enum class TextureFormat : uint8_t {
    Undefined,
    R8Unorm,
    Rg8Unorm,
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Bgra8Unorm,
    Bgra8UnormSrgb,
    Rgb10a2Unorm,
    R16Float,
    Rg16Float,
    Rgba16Float,
    R32Float,
    Rg32Float,
    Rgba32Float,
    R32Uint,
    Depth16Unorm,
    Depth32Float,
    Bc1RgbaUnorm,
    Bc1RgbaUnormSrgb,
    Bc2RgbaUnorm,
    Bc2RgbaUnormSrgb,
    Bc3RgbaUnorm,
    Bc3RgbaUnormSrgb,
    Bc4RUnorm,
    Bc4RSnorm,
    Bc5RgUnorm,
    Bc5RgSnorm,
    Bc6hRgbUfloat,
    Bc6hRgbFloat,
    Bc7RgbaUnorm,
    Bc7RgbaUnormSrgb,
};

// The WebGPU name of a format ("bgra8unorm-srgb").
std::string_view format_name(TextureFormat format);
// True for the formats that differ from their linear twin only by sRGB encoding.
bool is_srgb(TextureFormat format);
// The linear twin of an sRGB format ("bgra8unorm-srgb" gives "bgra8unorm");
// any other format is its own.
TextureFormat without_srgb(TextureFormat format);
bool is_depth(TextureFormat format);
bool is_block_compressed(TextureFormat format);

struct TexelBlock {
    uint32_t width = 1;  // texels
    uint32_t height = 1; // texels
    uint32_t bytes = 0;  // bytes per block
};
TexelBlock texel_block(TextureFormat format);

struct BufferUsage {
    enum : uint32_t {
        MapRead = 1u << 0,
        MapWrite = 1u << 1,
        CopySrc = 1u << 2,
        CopyDst = 1u << 3,
        Index = 1u << 4,
        Vertex = 1u << 5,
        Uniform = 1u << 6,
        Storage = 1u << 7,
        Indirect = 1u << 8,
    };
};

struct TextureUsage {
    enum : uint32_t {
        CopySrc = 1u << 0,
        CopyDst = 1u << 1,
        TextureBinding = 1u << 2,
        StorageBinding = 1u << 3,
        RenderAttachment = 1u << 4,
    };
};

struct ShaderStage {
    enum : uint32_t {
        Vertex = 1u << 0,
        Fragment = 1u << 1,
    };
};

struct Features {
    enum : uint32_t {
        TextureCompressionBc = 1u << 0,
    };
};

struct ColorWrite {
    enum : uint32_t {
        Red = 1u << 0,
        Green = 1u << 1,
        Blue = 1u << 2,
        Alpha = 1u << 3,
        All = 0xF,
    };
};

// A subset of the WebGPU limits; `Limits{}` holds the WebGPU defaults.
struct Limits {
    uint32_t max_texture_dimension_2d = 8192;
    uint32_t max_texture_array_layers = 256;
    uint32_t max_bind_groups = 4;
    uint32_t max_uniform_buffer_binding_size = 65536;
    uint32_t max_storage_buffer_binding_size = 134217728;
    uint32_t min_uniform_buffer_offset_alignment = 256;
    uint32_t min_storage_buffer_offset_alignment = 256;
    uint32_t max_vertex_buffers = 8;
    uint32_t max_vertex_attributes = 16;
    uint32_t max_color_attachments = 8;
};

// ---------------------------------------------------------------------------
// Handles. Each is a cheap, copyable reference to shared internal state; a
// default-constructed handle is empty (false in a boolean context).

struct InstanceState;
struct SurfaceState;
struct AdapterState;
struct DeviceState;
struct BufferState;
struct TextureState;
struct TextureViewState;
struct SamplerState;
struct BindGroupLayoutState;
struct BindGroupState;
struct PipelineLayoutState;
struct ShaderModuleState;
struct RenderPipelineState;
struct CommandEncoderState;
struct CommandBufferState;

class Instance;
class Surface;
class Adapter;
class Device;
class Queue;
class Buffer;
class Texture;
class TextureView;
class Sampler;
class BindGroupLayout;
class BindGroup;
class PipelineLayout;
class ShaderModule;
class RenderPipeline;
class CommandEncoder;
class CommandBuffer;
class RenderPass;

// ---------------------------------------------------------------------------
// Instance, surface, adapter

struct InstanceDescriptor {
    // Instance extensions the window layer needs for its surfaces.
    std::vector<std::string> extensions;
    // Turns on the driver's validation layer when it is installed (also
    // turned on by the environment variable TERVANIX_GPU_VALIDATION=1).
    bool validation = false;
};

Result<Instance> create_instance(InstanceDescriptor const& descriptor);

// Makes a presentation surface for the raw instance handle; the window layer
// supplies it (for example through SDL_Vulkan_CreateSurface) and returns the
// raw surface handle.
using RawSurfaceFactory = std::function<Result<uint64_t>(uintptr_t raw_instance)>;

enum class PowerPreference : uint8_t { LowPower, HighPerformance };

struct RequestAdapterOptions {
    PowerPreference power_preference = PowerPreference::HighPerformance;
    bool force_fallback_adapter = false;
    // When set, only adapters that can present to this surface qualify.
    Surface const* compatible_surface = nullptr;
};

enum class DeviceType : uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

struct AdapterInfo {
    std::string name;
    std::string backend; // "Vulkan"
    DeviceType device_type = DeviceType::Other;
    std::string driver;
    std::string driver_info;
};

class Instance {
public:
    Instance() = default;
    explicit operator bool() const { return m_state != nullptr; }

    uintptr_t raw_handle() const;
    Result<Surface> create_surface(RawSurfaceFactory const& factory) const;
    // Blocks until an adapter is chosen; fails when none qualifies, naming why.
    Result<Adapter> request_adapter(RequestAdapterOptions const& options) const;

    std::shared_ptr<InstanceState> const& state() const { return m_state; }
    explicit Instance(std::shared_ptr<InstanceState> state) : m_state(std::move(state)) { }

private:
    std::shared_ptr<InstanceState> m_state;
};

struct DeviceDescriptor {
    std::string label;
    uint32_t required_features = 0; // Features bits
    Limits required_limits {};
};

class Adapter {
public:
    Adapter() = default;
    explicit operator bool() const { return m_state != nullptr; }

    AdapterInfo info() const;
    uint32_t features() const; // Features bits
    Limits limits() const;

    // Opens the logical device and its queue; fails when a required feature
    // or limit is not offered.
    Result<Device> request_device(DeviceDescriptor const& descriptor) const;

    std::shared_ptr<AdapterState> const& state() const { return m_state; }
    explicit Adapter(std::shared_ptr<AdapterState> state) : m_state(std::move(state)) { }

private:
    std::shared_ptr<AdapterState> m_state;
};

// ---------------------------------------------------------------------------
// Device and its objects

struct Extent3d {
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth_or_array_layers = 1;
};

struct Origin3d {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t z = 0;
};

struct BufferDescriptor {
    std::string label;
    uint64_t size = 0;
    uint32_t usage = 0; // BufferUsage bits
    bool mapped_at_creation = false;
};

enum class TextureDimension : uint8_t { D2, D3 };

struct TextureDescriptor {
    std::string label;
    Extent3d size {};
    uint32_t mip_level_count = 1;
    uint32_t sample_count = 1;
    TextureDimension dimension = TextureDimension::D2;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    uint32_t usage = 0; // TextureUsage bits
    // Other formats its views may take, each differing from `format` at most
    // by sRGB encoding.
    std::vector<TextureFormat> view_formats;
};

enum class TextureViewDimension : uint8_t { Undefined, D2, D2Array, Cube, CubeArray, D3 };
enum class TextureAspect : uint8_t { All, DepthOnly };

struct TextureViewDescriptor {
    std::string label;
    TextureFormat format = TextureFormat::Undefined;                    // Undefined: the texture's
    TextureViewDimension dimension = TextureViewDimension::Undefined;   // Undefined: from the texture
    TextureAspect aspect = TextureAspect::All;
    uint32_t base_mip_level = 0;
    std::optional<uint32_t> mip_level_count;   // none: the rest
    uint32_t base_array_layer = 0;
    std::optional<uint32_t> array_layer_count; // none: the rest
};

enum class AddressMode : uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : uint8_t { Nearest, Linear };
enum class CompareFunction : uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

struct SamplerDescriptor {
    std::string label;
    AddressMode address_mode_u = AddressMode::ClampToEdge;
    AddressMode address_mode_v = AddressMode::ClampToEdge;
    AddressMode address_mode_w = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Nearest;
    FilterMode min_filter = FilterMode::Nearest;
    FilterMode mipmap_filter = FilterMode::Nearest;
    float lod_min_clamp = 0.0f;
    float lod_max_clamp = 32.0f;
    std::optional<CompareFunction> compare;
    uint16_t max_anisotropy = 1;
};

enum class TextureSampleType : uint8_t { Float, UnfilterableFloat, Depth, Uint, Sint };

struct BufferBindingLayout {
    enum class Type : uint8_t { Uniform, Storage, ReadOnlyStorage };
    Type type = Type::Uniform;
    bool has_dynamic_offset = false;
    uint64_t min_binding_size = 0;
};

struct SamplerBindingLayout {
    bool comparison = false;
};

struct TextureBindingLayout {
    TextureSampleType sample_type = TextureSampleType::Float;
    TextureViewDimension view_dimension = TextureViewDimension::D2;
    bool multisampled = false;
};

struct BindGroupLayoutEntry {
    uint32_t binding = 0;
    uint32_t visibility = 0; // ShaderStage bits
    std::optional<BufferBindingLayout> buffer;
    std::optional<SamplerBindingLayout> sampler;
    std::optional<TextureBindingLayout> texture;
};

struct BindGroupLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayoutEntry> entries;
};

struct BufferBinding {
    Buffer const* buffer = nullptr;
    uint64_t offset = 0;
    std::optional<uint64_t> size; // none: to the end of the buffer
};

struct BindGroupEntry {
    uint32_t binding = 0;
    std::optional<BufferBinding> buffer;
    Sampler const* sampler = nullptr;
    TextureView const* texture_view = nullptr;
};

struct BindGroupDescriptor {
    std::string label;
    BindGroupLayout const* layout = nullptr;
    std::vector<BindGroupEntry> entries;
};

struct PipelineLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayout const*> bind_group_layouts;
};

enum class ShaderStageKind : uint8_t { Vertex, Fragment };

struct ShaderEntryPoint {
    ShaderStageKind stage = ShaderStageKind::Vertex;
    std::string name;
};

struct ShaderModuleDescriptor {
    std::string label;
    std::string glsl;
    std::vector<ShaderEntryPoint> entry_points;
};

enum class VertexFormat : uint8_t {
    Uint8x4,
    Unorm8x4,
    Snorm8x4,
    Uint16x2,
    Uint16x4,
    Unorm16x2,
    Unorm16x4,
    Float16x2,
    Float16x4,
    Float32,
    Float32x2,
    Float32x3,
    Float32x4,
    Uint32,
    Uint32x2,
    Uint32x3,
    Uint32x4,
    Sint32,
    Sint32x2,
    Sint32x3,
    Sint32x4,
};

enum class VertexStepMode : uint8_t { Vertex, Instance };

struct VertexAttribute {
    VertexFormat format = VertexFormat::Float32x4;
    uint64_t offset = 0;
    uint32_t shader_location = 0;
};

struct VertexBufferLayout {
    uint64_t array_stride = 0;
    VertexStepMode step_mode = VertexStepMode::Vertex;
    std::vector<VertexAttribute> attributes;
};

enum class PrimitiveTopology : uint8_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class FrontFace : uint8_t { Ccw, Cw };
enum class CullMode : uint8_t { None, Front, Back };
enum class IndexFormat : uint8_t { Uint16, Uint32 };

struct PrimitiveState {
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    FrontFace front_face = FrontFace::Ccw;
    CullMode cull_mode = CullMode::None;
};

struct DepthStencilState {
    TextureFormat format = TextureFormat::Depth32Float;
    bool depth_write_enabled = false;
    CompareFunction depth_compare = CompareFunction::Always;
    int32_t depth_bias = 0;
    float depth_bias_slope_scale = 0.0f;
    float depth_bias_clamp = 0.0f;
};

struct MultisampleState {
    uint32_t count = 1;
    bool alpha_to_coverage_enabled = false;
};

enum class BlendFactor : uint8_t {
    Zero,
    One,
    Src,
    OneMinusSrc,
    SrcAlpha,
    OneMinusSrcAlpha,
    Dst,
    OneMinusDst,
    DstAlpha,
    OneMinusDstAlpha,
};
enum class BlendOperation : uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
    BlendFactor src_factor = BlendFactor::One;
    BlendFactor dst_factor = BlendFactor::Zero;
    BlendOperation operation = BlendOperation::Add;
};

struct BlendState {
    BlendComponent color {};
    BlendComponent alpha {};
    static BlendState alpha_blending();
    static BlendState premultiplied_alpha_blending();
};

struct ColorTargetState {
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::optional<BlendState> blend;
    uint32_t write_mask = ColorWrite::All;
};

struct VertexState {
    ShaderModule const* module = nullptr;
    std::string entry_point;
    std::vector<VertexBufferLayout> buffers;
};

struct FragmentState {
    ShaderModule const* module = nullptr;
    std::string entry_point;
    std::vector<ColorTargetState> targets;
};

struct RenderPipelineDescriptor {
    std::string label;
    PipelineLayout const* layout = nullptr;
    VertexState vertex {};
    PrimitiveState primitive {};
    std::optional<DepthStencilState> depth_stencil;
    MultisampleState multisample {};
    std::optional<FragmentState> fragment;
};

enum class PollMode : uint8_t { Poll, Wait };

class Device {
public:
    Device() = default;
    explicit operator bool() const { return m_state != nullptr; }

    Queue queue() const;
    uint32_t features() const;
    Limits limits() const;
    // Whether a surface configured on this device may list view formats
    // (the driver lets swapchain images be viewed in their linear twin).
    bool supports_surface_view_formats() const;

    Result<Buffer> create_buffer(BufferDescriptor const& descriptor) const;
    Result<Texture> create_texture(TextureDescriptor const& descriptor) const;
    Sampler create_sampler(SamplerDescriptor const& descriptor) const;
    BindGroupLayout create_bind_group_layout(BindGroupLayoutDescriptor const& descriptor) const;
    BindGroup create_bind_group(BindGroupDescriptor const& descriptor) const;
    PipelineLayout create_pipeline_layout(PipelineLayoutDescriptor const& descriptor) const;
    // Compiles every entry point now; a GLSL error fails with the compiler's text.
    Result<ShaderModule> create_shader_module(ShaderModuleDescriptor const& descriptor) const;
    Result<RenderPipeline> create_render_pipeline(RenderPipelineDescriptor const& descriptor) const;
    CommandEncoder create_command_encoder(std::string_view label = {}) const;

    // Retires finished submissions and runs the buffer-map callbacks that are
    // due. With Wait it first blocks until every submitted command buffer has
    // run. Returns true when no submission is left in flight; fails when the
    // device is lost.
    Result<bool> poll(PollMode mode) const;

    std::shared_ptr<DeviceState> const& state() const { return m_state; }
    explicit Device(std::shared_ptr<DeviceState> state) : m_state(std::move(state)) { }

private:
    std::shared_ptr<DeviceState> m_state;
};

struct TexelCopyBufferLayout {
    uint64_t offset = 0;
    uint32_t bytes_per_row = 0;
    std::optional<uint32_t> rows_per_image;
};

struct TexelCopyTextureInfo {
    Texture const* texture = nullptr;
    uint32_t mip_level = 0;
    Origin3d origin {};
};

struct TexelCopyBufferInfo {
    Buffer const* buffer = nullptr;
    TexelCopyBufferLayout layout {};
};

class Queue {
public:
    Queue() = default;
    explicit operator bool() const { return m_state != nullptr; }

    // Runs the command buffers in order, after the queue writes made since the
    // last submission. Each command buffer can be submitted once.
    void submit(std::span<CommandBuffer const> command_buffers) const;
    void submit(CommandBuffer const& command_buffer) const;
    void write_buffer(Buffer const& buffer, uint64_t offset, std::span<std::byte const> data) const;
    void write_texture(TexelCopyTextureInfo const& destination, std::span<std::byte const> data,
        TexelCopyBufferLayout const& layout, Extent3d const& size) const;

    std::shared_ptr<DeviceState> const& state() const { return m_state; }
    explicit Queue(std::shared_ptr<DeviceState> state) : m_state(std::move(state)) { }

private:
    std::shared_ptr<DeviceState> m_state;
};

enum class MapMode : uint8_t { Read, Write };
enum class MapState : uint8_t { Unmapped, Pending, Mapped };

// Called from Device::poll with whether the mapping succeeded.
using MapCallback = std::function<void(bool success)>;

class Buffer {
public:
    Buffer() = default;
    explicit operator bool() const { return m_state != nullptr; }

    uint64_t size() const;
    uint32_t usage() const;
    MapState map_state() const;

    // Asks for the buffer's memory once the GPU is done with it; the callback
    // runs from a later Device::poll. The buffer must have MapRead or MapWrite
    // usage and be unmapped, or the callback reports failure.
    void map_async(MapMode mode, MapCallback callback) const;
    // The mapped bytes; empty while not mapped.
    std::span<std::byte> mapped_range() const;
    void unmap() const;

    std::shared_ptr<BufferState> const& state() const { return m_state; }
    explicit Buffer(std::shared_ptr<BufferState> state) : m_state(std::move(state)) { }

private:
    std::shared_ptr<BufferState> m_state;
};

class Texture {
public:
    Texture() = default;
    explicit operator bool() const { return m_state != nullptr; }

    uint32_t width() const;
    uint32_t height() const;
    uint32_t depth_or_array_layers() const;
    uint32_t mip_level_count() const;
    uint32_t sample_count() const;
    TextureFormat format() const;
    uint32_t usage() const;

    TextureView create_view(TextureViewDescriptor const& descriptor = {}) const;

    std::shared_ptr<TextureState> const& state() const { return m_state; }
    explicit Texture(std::shared_ptr<TextureState> state) : m_state(std::move(state)) { }

private:
    std::shared_ptr<TextureState> m_state;
};

class TextureView {
public:
    TextureView() = default;
    explicit operator bool() const { return m_state != nullptr; }

    Texture texture() const;
    TextureFormat format() const;

    std::shared_ptr<TextureViewState> const& state() const { return m_state; }
    explicit TextureView(std::shared_ptr<TextureViewState> state) : m_state(std::move(state)) { }

private:
    std::shared_ptr<TextureViewState> m_state;
};

#define TERVANIX_GPU_SIMPLE_HANDLE(Name)                                                  \
    class Name {                                                                          \
    public:                                                                               \
        Name() = default;                                                                 \
        explicit operator bool() const { return m_state != nullptr; }                     \
        std::shared_ptr<Name##State> const& state() const { return m_state; }             \
        explicit Name(std::shared_ptr<Name##State> state) : m_state(std::move(state)) { } \
                                                                                          \
    private:                                                                              \
        std::shared_ptr<Name##State> m_state;                                             \
    }

TERVANIX_GPU_SIMPLE_HANDLE(Sampler);
TERVANIX_GPU_SIMPLE_HANDLE(BindGroupLayout);
TERVANIX_GPU_SIMPLE_HANDLE(BindGroup);
TERVANIX_GPU_SIMPLE_HANDLE(PipelineLayout);
TERVANIX_GPU_SIMPLE_HANDLE(ShaderModule);
TERVANIX_GPU_SIMPLE_HANDLE(RenderPipeline);
TERVANIX_GPU_SIMPLE_HANDLE(CommandBuffer);

#undef TERVANIX_GPU_SIMPLE_HANDLE

// ---------------------------------------------------------------------------
// Commands

enum class LoadOp : uint8_t { Clear, Load };
enum class StoreOp : uint8_t { Store, Discard };

struct Color {
    double r = 0, g = 0, b = 0, a = 0;
};

struct RenderPassColorAttachment {
    TextureView const* view = nullptr;
    TextureView const* resolve_target = nullptr;
    LoadOp load_op = LoadOp::Clear;
    StoreOp store_op = StoreOp::Store;
    Color clear_value {};
};

struct RenderPassDepthStencilAttachment {
    TextureView const* view = nullptr;
    LoadOp depth_load_op = LoadOp::Clear;
    StoreOp depth_store_op = StoreOp::Store;
    float depth_clear_value = 0.0f;
    bool depth_read_only = false;
};

struct RenderPassDescriptor {
    std::string label;
    std::vector<RenderPassColorAttachment> color_attachments;
    std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment;
};

// Records draws into its encoder until end() (or its destruction). The
// encoder records nothing else while a pass is open.
class RenderPass {
public:
    RenderPass() = default;
    RenderPass(RenderPass&& other) noexcept;
    RenderPass& operator=(RenderPass&& other) noexcept;
    RenderPass(RenderPass const&) = delete;
    RenderPass& operator=(RenderPass const&) = delete;
    ~RenderPass();

    void set_pipeline(RenderPipeline const& pipeline);
    void set_bind_group(uint32_t index, BindGroup const& group, std::span<uint32_t const> dynamic_offsets = {});
    void set_vertex_buffer(uint32_t slot, Buffer const& buffer, uint64_t offset = 0);
    void set_index_buffer(Buffer const& buffer, IndexFormat format, uint64_t offset = 0);
    // x, y, width, height in framebuffer pixels, origin top-left.
    void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth);
    void set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    void draw(uint32_t vertex_count, uint32_t instance_count = 1, uint32_t first_vertex = 0, uint32_t first_instance = 0);
    void draw_indexed(uint32_t index_count, uint32_t instance_count = 1, uint32_t first_index = 0,
        int32_t base_vertex = 0, uint32_t first_instance = 0);
    void end();

    explicit RenderPass(std::shared_ptr<CommandEncoderState> encoder) : m_encoder(std::move(encoder)) { }

private:
    std::shared_ptr<CommandEncoderState> m_encoder;
};

class CommandEncoder {
public:
    CommandEncoder() = default;
    explicit operator bool() const { return m_state != nullptr; }

    RenderPass begin_render_pass(RenderPassDescriptor const& descriptor) const;
    void copy_buffer_to_buffer(Buffer const& source, uint64_t source_offset, Buffer const& destination,
        uint64_t destination_offset, uint64_t size) const;
    void copy_buffer_to_texture(TexelCopyBufferInfo const& source, TexelCopyTextureInfo const& destination,
        Extent3d const& size) const;
    void copy_texture_to_buffer(TexelCopyTextureInfo const& source, TexelCopyBufferInfo const& destination,
        Extent3d const& size) const;
    CommandBuffer finish() const;

    std::shared_ptr<CommandEncoderState> const& state() const { return m_state; }
    explicit CommandEncoder(std::shared_ptr<CommandEncoderState> state) : m_state(std::move(state)) { }

private:
    std::shared_ptr<CommandEncoderState> m_state;
};

// ---------------------------------------------------------------------------
// Surface

enum class PresentMode : uint8_t { AutoVsync, AutoNoVsync, Fifo, FifoRelaxed, Immediate, Mailbox };
enum class CompositeAlphaMode : uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

struct SurfaceCapabilities {
    std::vector<TextureFormat> formats; // in the order the driver reports them
    std::vector<PresentMode> present_modes;
    std::vector<CompositeAlphaMode> alpha_modes;
    uint32_t usages = 0; // TextureUsage bits
};

struct SurfaceConfiguration {
    uint32_t usage = TextureUsage::RenderAttachment;
    TextureFormat format = TextureFormat::Undefined;
    uint32_t width = 0;
    uint32_t height = 0;
    PresentMode present_mode = PresentMode::Fifo;
    uint32_t desired_maximum_frame_latency = 2;
    CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
    std::vector<TextureFormat> view_formats;

    bool operator==(SurfaceConfiguration const&) const = default;
};

// The seven outcomes of acquiring the next surface texture.
enum class SurfaceStatus : uint8_t {
    Success = 0,
    Suboptimal = 1,
    Timeout = 2,
    Occluded = 3,
    Outdated = 4,
    Lost = 5,
    Validation = 6,
};

struct SurfaceTexture {
    Texture texture;
    uint32_t image_index = 0;
};

struct SurfaceAcquire {
    SurfaceStatus status = SurfaceStatus::Validation;
    std::optional<SurfaceTexture> texture; // with Success and Suboptimal
};

class Surface {
public:
    Surface() = default;
    explicit operator bool() const { return m_state != nullptr; }

    SurfaceCapabilities capabilities(Adapter const& adapter) const;
    // The layer's default configuration for the adapter at the given size:
    // the first format, FIFO, frame latency 2, automatic alpha. None when the
    // surface offers no format or no present mode.
    std::optional<SurfaceConfiguration> default_config(Adapter const& adapter, uint32_t width, uint32_t height) const;
    Result<void> configure(Device const& device, SurfaceConfiguration const& config) const;
    SurfaceAcquire get_current_texture() const;
    // Presents a texture acquired from this surface after the work submitted so far.
    void present(SurfaceTexture const& texture) const;

    std::shared_ptr<SurfaceState> const& state() const { return m_state; }
    explicit Surface(std::shared_ptr<SurfaceState> state) : m_state(std::move(state)) { }

private:
    std::shared_ptr<SurfaceState> m_state;
};

// ---------------------------------------------------------------------------
// Read-back

struct TextureReadback {
    uint32_t width = 0;
    uint32_t height = 0;
    TextureFormat format = TextureFormat::Undefined;
    std::vector<std::byte> bytes; // rows top to bottom, no padding
};

// Copies mip 0, layer 0 of an uncompressed colour texture (which needs
// CopySrc usage) to the CPU after the work submitted so far, and waits for it.
Result<TextureReadback> read_back_texture(Device const& device, Texture const& texture);

// Bytes per row of a read-back copy: the packed row rounded up to 256.
uint32_t padded_bytes_per_row(uint32_t unpadded);

} // namespace tervanix::gpu
