/*
 * Collects window input for Dear ImGui, runs its frames and paints their output over an already
 * rendered scene. Events wait in a queue inside the painter; opening a frame uploads the font
 * atlas if needed, applies a share of that queue and starts the toolkit's frame. Closing the frame
 * yields draw data, which painting copies into GPU buffers, draws by looking up each command's
 * texture id, and submits. Ids given up meanwhile stay drawable until that submission, then their
 * entries are erased. The toolkit works on one current context, so the entry points that call it
 * select the layer's own first.
 */
#include "engine/ui.h"

#include "engine/gpu.h"
#include "engine/ui_input.h"

#include <imgui.h>
#include <backends/imgui_impl_sdl.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tervanix::engine {

namespace {

// Vertices arrive in window coordinates (points, y down) and go to clip space
// (y up). The toolkit's colours are sRGB values, blended as they are on a
// linear target (a linear view of the sRGB surface). On an sRGB target they
// are decoded first, so the hardware's encoding gives an opaque colour back
// unchanged, though translucent ones then blend in linear light.
constexpr char k_ui_shader[] = R"(
#version 450
layout(set = 0, binding = 0) uniform Screen {
    vec2 scale;
    vec2 translate;
    uint srgb_target;
} screen;
layout(set = 0, binding = 1) uniform sampler ui_sampler;
layout(set = 0, binding = 2) uniform texture2D ui_texture;

#ifdef TERVANIX_VERTEX
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_color;
void vs_main() {
    v_uv = uv;
    v_color = color;
    gl_Position = vec4(position * screen.scale + screen.translate, 0.0, 1.0);
}
#endif

#ifdef TERVANIX_FRAGMENT
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;
layout(location = 0) out vec4 out_color;
vec3 srgb_to_linear(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}
void fs_main() {
    vec4 c = v_color * texture(sampler2D(ui_texture, ui_sampler), v_uv);
    if (screen.srgb_target != 0u)
        c.rgb = srgb_to_linear(c.rgb);
    out_color = c;
}
#endif
)";

// Mirrors the shader's Screen block byte for byte: scale at 0, translate at 8, srgb_target at 16.
// A change on one side must be made on the other.
struct ScreenUniform {
    float scale[2];
    float translate[2];
    uint32_t srgb_target;
    // Brings the 20 bytes used up to 32, since a uniform block's size is rounded up to a multiple
    // of 16.
    uint32_t padding[3];
};

constexpr uint64_t k_min_buffer_bytes = 64 * 1024;

// Doubles from 64 KiB until the request fits, so a UI that grows little by little rarely needs a
// new buffer. For example, 100000 bytes give 131072, while 0 gives the 65536 minimum.
uint64_t grown_size(uint64_t needed)
{
    uint64_t size = k_min_buffer_bytes;
    while (size < needed)
        size *= 2;
    return size;
}

} // namespace

// The window input waiting for the UI frames that apply it.
struct UiInputFeed {
    // In order of arrival: ui_process_event appends, apply_ui_frame_input takes a share, and what
    // it leaves waits for a later frame.
    std::deque<UiInputEvent> pending;
    // Outlives the frame, because a held key or button sends no further event while it stays down.
    UiInputState state;
};

// What the UI layer keeps beside the toolkit's context: the painter's GPU
// objects and the input feed.
struct UiPainter {
    UiInputFeed input;
    // Kept so that write_screen can tell the shader whether the target encodes to sRGB.
    gpu::TextureFormat format = gpu::TextureFormat::Undefined;
    gpu::BindGroupLayout layout;
    gpu::RenderPipeline pipeline;
    gpu::Sampler sampler;
    // Every texture's bind group points at this one buffer, so a single write per paint updates
    // them all.
    gpu::Buffer uniform;
    // Both geometry buffers start out empty; ensure_capacity creates them at the first paint that
    // has geometry.
    gpu::Buffer vertices;
    gpu::Buffer indices;
    // Gathering space for the upload, cleared but not freed between paints, so its capacity is
    // reused.
    std::vector<std::byte> vertex_bytes;
    std::vector<std::byte> index_bytes;

    // Counting starts at 1 so that a null id can mean "no texture", and ids are not reused after a
    // release.
    uintptr_t next_texture_id = 1;
    // What a draw command's texture id resolves to; a command whose id has no entry here is
    // skipped.
    std::unordered_map<uintptr_t, gpu::BindGroup> textures;
    std::vector<uintptr_t> released; // freed after the next submission

    gpu::Texture font_texture;
    // Null until the first atlas upload succeeds, which upload_font_atlas relies on to tell a
    // fresh painter.
    UiTextureId font_id = nullptr;
    std::unordered_map<uintptr_t, gpu::Texture> images; // uploaded pictures by id
};

// Defined here and not in the header because the unique_ptr member needs the complete UiPainter
// type to destroy it.
UiLayer::UiLayer() = default;
// Leaves the source with a null context, so its destructor shuts nothing down and the toolkit's
// context is destroyed only once.
UiLayer::UiLayer(UiLayer&& other) noexcept
    : context(std::exchange(other.context, nullptr))
    , window(std::exchange(other.window, nullptr))
    , painter(std::move(other.painter))
{
}

// Takes the new contents through a temporary and swaps, so the old context and painter are
// released by the ordinary destructor. Moving a layer onto itself gives it back its own contents.
UiLayer& UiLayer::operator=(UiLayer&& other) noexcept
{
    UiLayer moved(std::move(other));
    std::swap(context, moved.context);
    std::swap(window, moved.window);
    std::swap(painter, moved.painter);
    return *this; // `moved` releases what this layer held
}

// A null context marks a layer that was moved from or never fully started; only the painter, if
// there is one, is then released. Otherwise the window integration shuts down first, because it
// works on the current context and keeps its state there. The window itself is not owned and stays
// open.
UiLayer::~UiLayer()
{
    if (!context)
        return;
    ImGui::SetCurrentContext(context);
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context);
    context = nullptr;
}

namespace {

// Builds the objects that last as long as the painter; the first failing step returns its error
// and drops what was built before it. Geometry buffers are left out because their size depends on
// the frame.
Result<UiPainter> create_painter(GpuContext const& gpu, gpu::TextureFormat format)
{
    auto const& device = gpu.device;
    UiPainter painter;
    painter.format = format;
    // Binding numbers match the shader's set 0. The uniform is visible to both stages because the
    // vertex stage reads the scale and translation and the fragment stage reads the sRGB flag.
    painter.layout = device.create_bind_group_layout({
        .label = "ui",
        .entries = {
            { .binding = 0, .visibility = gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment, .buffer = gpu::BufferBindingLayout {} },
            { .binding = 1, .visibility = gpu::ShaderStage::Fragment, .sampler = gpu::SamplerBindingLayout {} },
            { .binding = 2, .visibility = gpu::ShaderStage::Fragment, .texture = gpu::TextureBindingLayout {} },
        },
    });
    auto pipeline_layout = device.create_pipeline_layout({ .label = "ui", .bind_group_layouts = { &painter.layout } });
    auto module = TRY(device.create_shader_module({
        .label = "ui",
        .glsl = k_ui_shader,
        .entry_points = { { gpu::ShaderStageKind::Vertex, "vs_main" }, { gpu::ShaderStageKind::Fragment, "fs_main" } },
    }));
    // The vertex layout is taken from ImDrawVert with offsetof, so it follows the toolkit's
    // struct. Its packed colour bytes reach the shader as 0..1 floats. The target format is fixed
    // here, so a layer can paint only to views of that format.
    painter.pipeline = TRY(device.create_render_pipeline({
        .label = "ui",
        .layout = &pipeline_layout,
        .vertex = {
            .module = &module,
            .entry_point = "vs_main",
            .buffers = { {
                .array_stride = sizeof(ImDrawVert),
                .attributes = {
                    { gpu::VertexFormat::Float32x2, offsetof(ImDrawVert, pos), 0 },
                    { gpu::VertexFormat::Float32x2, offsetof(ImDrawVert, uv), 1 },
                    { gpu::VertexFormat::Unorm8x4, offsetof(ImDrawVert, col), 2 },
                },
            } },
        },
        .fragment = gpu::FragmentState {
            .module = &module,
            .entry_point = "fs_main",
            .targets = { { .format = format, .blend = gpu::BlendState::alpha_blending() } },
        },
    }));
    painter.sampler = device.create_sampler({
        .label = "ui",
        .mag_filter = gpu::FilterMode::Linear,
        .min_filter = gpu::FilterMode::Linear,
    });
    painter.uniform = TRY(device.create_buffer({
        .label = "ui screen",
        .size = sizeof(ScreenUniform),
        .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst,
    }));
    return painter;
}

// Makes one bind group per texture, with the shared uniform and sampler, so switching textures
// while drawing is a single bind. The id is a counter value dressed as a pointer: it is a key for
// the map and must not be dereferenced.
UiTextureId add_texture(UiPainter& painter, GpuContext const& gpu, gpu::TextureView const& view)
{
    auto group = gpu.device.create_bind_group({
        .label = "ui texture",
        .layout = &painter.layout,
        .entries = {
            { .binding = 0, .buffer = gpu::BufferBinding { .buffer = &painter.uniform } },
            { .binding = 1, .sampler = &painter.sampler },
            { .binding = 2, .texture_view = &view },
        },
    });
    uintptr_t id = painter.next_texture_id++;
    painter.textures.emplace(id, std::move(group));
    return reinterpret_cast<UiTextureId>(id);
}

// A sampled RGBA texture holding `rgba` (rows top to bottom, no padding).
Result<gpu::Texture> create_rgba_texture(GpuContext const& gpu, char const* label, uint32_t width, uint32_t height,
    std::span<const uint8_t> rgba)
{
    // A plain Unorm format keeps the stored sRGB values as they are when sampled, so 128 reads as
    // about 0.502. Decoding is left to the shader, which knows the target; an sRGB format here
    // would decode twice on an sRGB target.
    auto texture = TRY(gpu.device.create_texture({
        .label = label,
        .size = { width, height, 1 },
        .format = gpu::TextureFormat::Rgba8Unorm,
        .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst,
    }));
    // Rows are tightly packed, so a picture 256 wide has a stride of 1024 bytes. The span must
    // hold width * height * 4 bytes.
    gpu.queue.write_texture({ .texture = &texture }, std::as_bytes(rgba), { .bytes_per_row = width * 4 }, { width, height, 1 });
    return texture;
}

// The font atlas is built and uploaded before the UI frame that first needs
// it, so its glyphs show in that same frame.
void upload_font_atlas(UiPainter& painter, GpuContext const& gpu)
{
    auto& io = ImGui::GetIO();
    // The last test matters on the first frame, when the atlas's id and the painter's are both
    // null and would otherwise count as a match.
    if (io.Fonts->IsBuilt() && io.Fonts->TexID == painter.font_id && painter.font_id)
        return;
    // The pixels belong to the atlas, which builds itself during the call below if it has not been
    // built yet.
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    auto texture = create_rgba_texture(gpu, "ui font atlas", static_cast<uint32_t>(width), static_cast<uint32_t>(height),
        std::span<const uint8_t>(pixels, size_t(width) * size_t(height) * 4));
    if (!texture)
        return; // no glyphs rather than no frame
    // The old atlas id is queued, not erased at once, and goes after the next paint like any other
    // released texture.
    if (painter.font_id)
        painter.released.push_back(reinterpret_cast<uintptr_t>(painter.font_id));
    painter.font_texture = *texture;
    painter.font_id = add_texture(painter, gpu, painter.font_texture.create_view());
    // Glyph draw commands take their texture id from the atlas, so this must be set before the
    // frame starts recording them.
    io.Fonts->SetTexID(painter.font_id);
}

// Grows a GPU buffer to hold at least `needed` bytes.
Result<void> ensure_capacity(gpu::Buffer& buffer, GpuContext const& gpu, uint64_t needed, uint32_t usage, char const* label)
{
    // A buffer that is large enough is kept, even if far larger than needed. Growing replaces the
    // buffer without copying its contents, so the caller must write everything again. If creation
    // fails, the old buffer remains.
    if (buffer && buffer.size() >= needed)
        return {};
    buffer = TRY(gpu.device.create_buffer({ .label = label, .size = grown_size(needed), .usage = usage | gpu::BufferUsage::CopyDst }));
    return {};
}

} // namespace

// Creates the painter before the context, so a GPU failure returns while there is no toolkit state
// to undo.
Result<UiLayer> create_ui_renderer(GpuContext const& gpu, SDL_Window* window, gpu::TextureFormat format)
{
    UiLayer ui;
    ui.painter = std::make_unique<UiPainter>(TRY(create_painter(gpu, format)));
    ui.context = ImGui::CreateContext();
    ImGui::SetCurrentContext(ui.context);
    auto& io = ImGui::GetIO();
    io.IniFilename = nullptr; // the game keeps its own settings
    // A value field (market units, colour channels) takes a typed number
    // after a click without a drag, not only a drag or a Ctrl+click.
    io.ConfigDragClickToInputText = true;
    io.BackendRendererName = "tervanix_gpu";
    // Promises that draw_commands honours a command's vertex offset, which lets one draw list hold
    // more vertices than 16-bit indices can reach.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // On failure the context is destroyed and cleared by hand; otherwise the layer's destructor
    // would shut down an integration that never started.
    if (!ImGui_ImplSDL2_InitForVulkan(window)) {
        ImGui::DestroyContext(ui.context);
        ui.context = nullptr;
        return make_error("starting the UI's window integration");
    }
    ui.window = window;
    return ui;
}

namespace {

// The toolkit numbers buttons left, right, middle, while SDL has the middle one second, so
// subtracting one would swap two of them. Other buttons give -1 and their events are dropped.
int ui_button_index(uint8_t sdl_button)
{
    switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
    }
}

// The UI input an SDL event carries, if any. Auto-repeated key presses are
// left out: the toolkit repeats held keys itself, and a queue of repeats
// would outgrow a slow frame rate.
std::optional<UiInputEvent> ui_input_of(SDL_Event const& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (event.key.repeat != 0)
            return std::nullopt;
        // Keys are identified by scan code, the position on the keyboard, which is also the index
        // into the toolkit's key table.
        return UiKeyEvent { int(event.key.keysym.scancode), event.type == SDL_KEYDOWN };
    case SDL_TEXTINPUT: return UiTextEvent { event.text.text };
    case SDL_MOUSEMOTION: return UiPointerEvent { float(event.motion.x), float(event.motion.y), true };
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int const button = ui_button_index(event.button.button);
        if (button < 0)
            return std::nullopt;
        return UiButtonEvent { button, event.type == SDL_MOUSEBUTTONDOWN };
    }
    case SDL_MOUSEWHEEL: {
        // A flipped wheel reports its amounts with the opposite sign; multiplying by -1 undoes
        // that, so a flipped 1.5 becomes -1.5.
        float const sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        return UiWheelEvent { event.wheel.preciseX * sign, event.wheel.preciseY * sign };
    }
    // Only losing focus and the pointer leaving the window matter here. The zeros in the leave
    // event are placeholders, as a pointer outside is given no position.
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            return UiFocusEvent { false };
        if (event.window.event == SDL_WINDOWEVENT_LEAVE)
            return UiPointerEvent { 0, 0, false };
        return std::nullopt;
    default: return std::nullopt;
    }
}

// Names the events that must not reach the window integration, since the queue delivers them and
// the toolkit would otherwise see them twice and out of order. It includes some that ui_input_of
// drops, such as key repeats and extra mouse buttons, so those reach the toolkit by neither route.
bool is_ui_device_event(SDL_Event const& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL: return true;
    default: return false;
    }
}

} // namespace

// Over what the window integration read from the desktop, so the toolkit sees
// the events in order.
void apply_ui_frame_input(std::deque<UiInputEvent>& pending, UiInputState& state)
{
    begin_ui_input_frame(state);
    // Events beyond this frame's share stay in the queue for later frames.
    for (auto const& event : take_frame_events(pending))
        apply_ui_input(state, event);

    auto& io = ImGui::GetIO();
    // The toolkit reads -FLT_MAX as "no mouse", so nothing stays hovered once the pointer has left
    // the window.
    io.MousePos = state.pointer_inside ? ImVec2(state.pointer_x, state.pointer_y) : ImVec2(-FLT_MAX, -FLT_MAX);
    for (int button = 0; button < 3; ++button)
        io.MouseDown[button] = state.buttons_down[button];
    // The wheel is added because the toolkit takes it as an amount per frame, whereas position,
    // buttons and keys are states and are overwritten.
    io.MouseWheel += state.wheel_y;
    io.MouseWheelH += state.wheel_x;
    // The copy below replaces the whole key table, so both arrays must have the same length or it
    // would overrun or leave stale keys.
    static_assert(UiInputState::k_key_count == IM_ARRAYSIZE(io.KeysDown));
    std::copy(std::begin(state.keys_down), std::end(state.keys_down), std::begin(io.KeysDown));
    // Modifiers come from the queued state, not from the live keyboard, so a Ctrl+click still
    // counts as one when its events are applied late.
    io.KeyShift = state.shift();
    io.KeyCtrl = state.ctrl();
    io.KeyAlt = state.alt();
    io.KeySuper = state.super();
    if (!state.text.empty())
        io.AddInputCharactersUTF8(state.text.c_str());
}

// Only looks at the queue and removes nothing. Other events are passed over, so "a", a key press
// and "b" give "ab".
std::string ui_typed_text_waiting(UiLayer const& ui)
{
    std::string text;
    for (UiInputEvent const& event : ui.painter->input.pending)
        if (auto const* typed = std::get_if<UiTextEvent>(&event))
            text += typed->utf8;
    return text;
}

// Without a context no key counts as pressed. The false argument turns off the toolkit's key
// repeat, so a held key answers true only in the frame it goes down. The key's number is used
// directly as an index into the key table.
bool ui_key_pressed(ImGuiContext* ui, KeyId key)
{
    if (!ui)
        return false;
    ImGui::SetCurrentContext(ui);
    return ImGui::IsKeyPressed(int(key), false);
}

// The two routes are not exclusive: a focus loss or pointer leave is both queued and passed to the
// window integration, while keyboard, text and mouse events go to the queue alone.
void ui_process_event(UiLayer& ui, SDL_Event const& event)
{
    ImGui::SetCurrentContext(ui.context);
    if (auto input = ui_input_of(event))
        ui.painter->input.pending.push_back(std::move(*input));
    if (!is_ui_device_event(event))
        ImGui_ImplSDL2_ProcessEvent(&event);
}

// The order matters. The atlas must be built before the toolkit's frame opens; the integration
// then fills in window size and its own view of the mouse, the queued input overwrites that, and
// NewFrame finally reads the result.
void ui_begin_frame(UiLayer& ui, GpuContext const& gpu)
{
    ImGui::SetCurrentContext(ui.context);
    upload_font_atlas(*ui.painter, gpu);
    ImGui_ImplSDL2_NewFrame();
    apply_ui_frame_input(ui.painter->input.pending, ui.painter->input.state);
    ImGui::NewFrame();
}

// The returned draw data belongs to the toolkit's context, so the caller must not free it.
ImDrawData* ui_end_frame(UiLayer& ui)
{
    ImGui::SetCurrentContext(ui.context);
    ImGui::Render();
    return ImGui::GetDrawData();
}

// The toolkit settles this when a frame opens, so the answer reflects the last ui_begin_frame and
// not events that are still queued.
bool ui_wants_pointer(UiLayer const& ui)
{
    ImGui::SetCurrentContext(ui.context);
    return ImGui::GetIO().WantCaptureMouse;
}

bool ui_wants_keyboard(UiLayer const& ui)
{
    ImGui::SetCurrentContext(ui.context);
    return ImGui::GetIO().WantCaptureKeyboard;
}

// Stores only a bind group for the view and adds nothing to the painter's images, unlike
// upload_ui_image.
UiTextureId register_ui_texture(UiLayer& ui, GpuContext const& gpu, gpu::TextureView const& view)
{
    return add_texture(*ui.painter, gpu, view);
}

// Only notes the id, since the frame being built may already contain draw commands that use it.
// Releasing an id twice, or one that is unknown, has no effect because erasing a missing key does
// nothing.
void release_ui_texture(UiLayer& ui, UiTextureId id)
{
    ui.painter->released.push_back(reinterpret_cast<uintptr_t>(id));
}

std::optional<UiTextureId> upload_ui_image(UiLayer& ui, GpuContext const& gpu, uint32_t width, uint32_t height,
    std::span<const uint8_t> rgba)
{
    // The product is computed in size_t so that large sides do not wrap in 32 bits. A 2 by 3
    // picture must bring exactly 24 bytes.
    if (width == 0 || height == 0 || rgba.size() != size_t(width) * size_t(height) * 4)
        return std::nullopt;
    uint32_t const limit = gpu.device.limits().max_texture_dimension_2d;
    if (width > limit || height > limit)
        return std::nullopt;
    auto texture = create_rgba_texture(gpu, "ui picture", width, height, rgba);
    if (!texture)
        return std::nullopt;
    // The view has to be made before the texture is moved into the map on the next line.
    UiTextureId id = add_texture(*ui.painter, gpu, texture->create_view());
    ui.painter->images.emplace(reinterpret_cast<uintptr_t>(id), std::move(*texture));
    return id;
}

// Defined here because the header only declares GpuContext and cannot look inside it.
uint32_t UiImages::max_side() const { return m_gpu->device.limits().max_texture_dimension_2d; }

namespace {

// Gathers every draw list's vertices and indices into one upload each.
Result<void> upload_geometry(UiPainter& painter, GpuContext const& gpu, ImDrawData const& output)
{
    // Lists are joined end to end in the order draw_commands walks them, which is what makes its
    // running offsets correct.
    painter.vertex_bytes.clear();
    painter.index_bytes.clear();
    for (int i = 0; i < output.CmdListsCount; ++i) {
        auto const* list = output.CmdLists[i];
        auto vertices = std::as_bytes(std::span(list->VtxBuffer.Data, size_t(list->VtxBuffer.Size)));
        auto indices = std::as_bytes(std::span(list->IdxBuffer.Data, size_t(list->IdxBuffer.Size)));
        painter.vertex_bytes.insert(painter.vertex_bytes.end(), vertices.begin(), vertices.end());
        painter.index_bytes.insert(painter.index_bytes.end(), indices.begin(), indices.end());
    }
    // Copies move whole 4-byte words on some drivers.
    painter.index_bytes.resize((painter.index_bytes.size() + 3) / 4 * 4);
    // The sizes include the rounding above: three 16-bit indices are 6 bytes and take up 8. If
    // either buffer cannot be made, the error returns before anything is written and paint_ui
    // draws no geometry.
    TRY(ensure_capacity(painter.vertices, gpu, painter.vertex_bytes.size(), gpu::BufferUsage::Vertex, "ui vertices"));
    TRY(ensure_capacity(painter.indices, gpu, painter.index_bytes.size(), gpu::BufferUsage::Index, "ui indices"));
    gpu.queue.write_buffer(painter.vertices, 0, painter.vertex_bytes);
    gpu.queue.write_buffer(painter.indices, 0, painter.index_bytes);
    return {};
}

// Maps the display rectangle to clip space, flipping y. For an 800 by 600 display at the origin,
// the x scale is 0.0025 and the translation -1, so x = 400 lands at 0; y = 600 becomes -2 + 1 =
// -1. The display size must not be zero, which paint_ui checks first.
void write_screen(UiPainter& painter, GpuContext const& gpu, ImDrawData const& output)
{
    ScreenUniform screen {};
    screen.scale[0] = 2.0f / output.DisplaySize.x;
    screen.scale[1] = -2.0f / output.DisplaySize.y;
    screen.translate[0] = -1.0f - output.DisplayPos.x * screen.scale[0];
    screen.translate[1] = 1.0f - output.DisplayPos.y * screen.scale[1];
    screen.srgb_target = gpu::is_srgb(painter.format) ? 1u : 0u;
    gpu.queue.write_buffer(painter.uniform, 0, std::as_bytes(std::span(&screen, 1)));
}

void draw_commands(UiPainter& painter, gpu::RenderPass& pass, ImDrawData const& output, uint32_t width, uint32_t height)
{
    pass.set_pipeline(painter.pipeline);
    pass.set_vertex_buffer(0, painter.vertices);
    pass.set_index_buffer(painter.indices, sizeof(ImDrawIdx) == 2 ? gpu::IndexFormat::Uint16 : gpu::IndexFormat::Uint32);

    ImVec2 origin = output.DisplayPos;
    ImVec2 scale = output.FramebufferScale;
    // Each list's indices count from its own first vertex, so the lists before it must be added
    // on. After a list of 100 vertices and 150 indices, the next one draws from index 150 with 100
    // added to each index.
    uint32_t vertex_base = 0;
    uint32_t index_base = 0;
    for (int i = 0; i < output.CmdListsCount; ++i) {
        auto const* list = output.CmdLists[i];
        for (auto const& command : list->CmdBuffer) {
            if (command.UserCallback)
                continue; // the engine's UI uses no custom draw callbacks
            // Clip rectangles come in window points and scissors need pixels: at a framebuffer
            // scale of 2, x = 10 becomes 20. Clamping keeps them within the target, as a scissor
            // reaching outside it is invalid.
            float x0 = std::clamp((command.ClipRect.x - origin.x) * scale.x, 0.0f, float(width));
            float y0 = std::clamp((command.ClipRect.y - origin.y) * scale.y, 0.0f, float(height));
            float x1 = std::clamp((command.ClipRect.z - origin.x) * scale.x, 0.0f, float(width));
            float y1 = std::clamp((command.ClipRect.w - origin.y) * scale.y, 0.0f, float(height));
            if (x1 <= x0 || y1 <= y0)
                continue;
            // Skipping an unknown id leaves out just that command instead of drawing it with
            // whatever texture was bound before.
            auto texture = painter.textures.find(reinterpret_cast<uintptr_t>(command.GetTexID()));
            if (texture == painter.textures.end())
                continue;
            // Corners are truncated before subtracting, so neighbouring rectangles share an edge
            // and the sum never passes the target's size. From 10.6 to 20.4, the scissor starts at
            // 10 and is 10 wide.
            pass.set_scissor_rect(uint32_t(x0), uint32_t(y0), uint32_t(x1) - uint32_t(x0), uint32_t(y1) - uint32_t(y0));
            pass.set_bind_group(0, texture->second);
            pass.draw_indexed(command.ElemCount, 1, index_base + command.IdxOffset,
                static_cast<int32_t>(vertex_base + command.VtxOffset));
        }
        // Advances by the whole list, including commands skipped above, because their geometry was
        // uploaded too.
        vertex_base += static_cast<uint32_t>(list->VtxBuffer.Size);
        index_base += static_cast<uint32_t>(list->IdxBuffer.Size);
    }
}

} // namespace

// Needs draw data from the frame just closed and runs once per frame, since the draw data is read
// here and released textures are freed only here.
void paint_ui(UiLayer& ui, GpuContext const& gpu, ImDrawData* output, gpu::TextureView const& target, uint32_t width,
    uint32_t height)
{
    auto& painter = *ui.painter;
    // Scissors stay inside the texture even when the surface lags the window.
    auto texture = target.texture();
    width = std::min(width, texture.width());
    height = std::min(height, texture.height());
    // A minimised window can report a zero display size, which would make write_screen divide by
    // zero.
    bool has_geometry = output && output->TotalVtxCount > 0 && output->DisplaySize.x > 0 && output->DisplaySize.y > 0;
    if (has_geometry && upload_geometry(painter, gpu, *output))
        write_screen(painter, gpu, *output);
    else
        has_geometry = false;

    // The pass runs even with nothing to draw: the scene below reaches the
    // screen unchanged.
    auto encoder = gpu.device.create_command_encoder("ui");
    {
        // Loading instead of clearing keeps the scene beneath the UI. The enclosing braces end the
        // pass before the encoder is finished.
        auto pass = encoder.begin_render_pass({
            .label = "ui",
            .color_attachments = { { .view = &target, .load_op = gpu::LoadOp::Load, .store_op = gpu::StoreOp::Store } },
        });
        if (has_geometry)
            draw_commands(painter, pass, *output, width, height);
    }
    gpu.queue.submit(encoder.finish());

    // Runs after the submission so that ids released during this frame could still be drawn in it.
    // It also runs when there was no geometry, so releases do not pile up.
    for (auto id : painter.released) {
        painter.textures.erase(id); // bind groups in flight stay alive with their submission
        painter.images.erase(id);
    }
    painter.released.clear();
}

} // namespace tervanix::engine
