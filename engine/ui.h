#pragma once
// The UI layer: Dear ImGui's context, its SDL2 window integration and a small
// painter of our own over the GPU layer, which draws the UI frame's output
// over the rendered scene in the surface texture.

#include "common/error.h"
#include "engine/input.h"
#include "engine/ui_input.h"
#include "platform/gpu/gpu.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct ImGuiContext;
struct ImDrawData;
struct SDL_Window;
union SDL_Event;

namespace tervanix::engine {

struct GpuContext;
struct UiPainter;

// Dear ImGui's texture id: a registered texture view, usable with ImGui::Image.
using UiTextureId = void*;

struct UiLayer {
    ImGuiContext* context = nullptr;
    SDL_Window* window = nullptr;
    std::unique_ptr<UiPainter> painter;

    UiLayer();
    UiLayer(UiLayer&&) noexcept;
    UiLayer& operator=(UiLayer&&) noexcept;
    ~UiLayer();
};

// A fresh UI context, its window integration for `window` and a painter for
// targets of `format` (1 sample, no depth).
Result<UiLayer> create_ui_renderer(GpuContext const& gpu, SDL_Window* window, gpu::TextureFormat format);

// Hands one window event to the window integration.
void ui_process_event(UiLayer& ui, SDL_Event const& event);
// Collects the frame's raw UI input and opens the UI frame.
void ui_begin_frame(UiLayer& ui, GpuContext const& gpu);
// Closes the UI frame; its output stays valid until the next ui_begin_frame.
ImDrawData* ui_end_frame(UiLayer& ui);
// Writes the share of `pending` one UI frame applies (take_frame_events) into
// the current toolkit context's input; `state` keeps what is down between
// frames. The toolkit's keys are indexed by scan code.
void apply_ui_frame_input(std::deque<UiInputEvent>& pending, UiInputState& state);
// The text typed and not yet handed to the toolkit, in order.
std::string ui_typed_text_waiting(UiLayer const& ui);
// Whether `key` went down in this UI frame's share of the input. The game's
// key queries see a key as soon as it comes; the toolkit sees it in its
// order among the other events, a frame or more later when they queue up.
bool ui_key_pressed(ImGuiContext* ui, KeyId key);
bool ui_wants_pointer(UiLayer const& ui);
bool ui_wants_keyboard(UiLayer const& ui);

// Paints the UI output over `target` (loads what is there, stores the result)
// and submits the work.
void paint_ui(UiLayer& ui, GpuContext const& gpu, ImDrawData* output, gpu::TextureView const& target,
    uint32_t width, uint32_t height);

UiTextureId register_ui_texture(UiLayer& ui, GpuContext const& gpu, gpu::TextureView const& view);
// Frees the texture after the next paint has been submitted.
void release_ui_texture(UiLayer& ui, UiTextureId id);

// Uploads a picture of the game's own (RGBA, straight alpha, rows top to
// bottom) and registers it; the layer keeps the texture until it is released.
// None when the size is zero, the pixels do not match it or the GPU refuses.
std::optional<UiTextureId> upload_ui_image(UiLayer& ui, GpuContext const& gpu, uint32_t width, uint32_t height,
    std::span<const uint8_t> rgba);

// The game's way to the UI layer's pictures; lives as long as the layer.
class UiImages {
public:
    UiImages(UiLayer& ui, GpuContext const& gpu) : m_ui(&ui), m_gpu(&gpu) { }
    std::optional<UiTextureId> upload(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) const
    {
        return upload_ui_image(*m_ui, *m_gpu, width, height, rgba);
    }
    void release(UiTextureId id) const { release_ui_texture(*m_ui, id); }
    // The largest side a picture may have.
    uint32_t max_side() const;

private:
    UiLayer* m_ui;
    GpuContext const* m_gpu;
};

} // namespace tervanix::engine
