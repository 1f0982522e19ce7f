// The per-frame loop: window events, and the steps of one rendered frame.

#include "engine/frame.h"

#include "common/logging.h"
#include "engine/runtime.h"

#include <imgui.h>

#include <SDL2/SDL.h>

#include <cmath>

namespace tervanix::engine {

namespace {

// Whole seconds and the nanoseconds beyond them from `earlier` to `now`; zero
// when the clock reads earlier.
std::pair<int64_t, int64_t> elapsed_parts(Clock::time_point earlier, Clock::time_point now)
{
    if (now <= earlier)
        return { 0, 0 };
    auto elapsed = now - earlier;
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
    return { whole.count(), nanos.count() };
}

} // namespace

double frame_seconds(Clock::time_point earlier, Clock::time_point now)
{
    auto [whole, nanos] = elapsed_parts(earlier, now);
    return static_cast<double>(whole) + static_cast<double>(nanos) / 1e9;
}

double frame_dt(Clock::time_point earlier, Clock::time_point now)
{
    return std::min(frame_seconds(earlier, now), k_max_frame_dt);
}

float seconds_since(Clock::time_point start, Clock::time_point now)
{
    auto [whole, nanos] = elapsed_parts(start, now);
    return static_cast<float>(whole) + static_cast<float>(nanos) / 1e9f;
}

OffscreenTarget frame_create_offscreen(FrameContext const& frame, uint32_t width, uint32_t height)
{
    return create_offscreen(frame.gpu, frame.assets, width, height);
}

Result<void> frame_begin_offscreen_capture(FrameContext const& frame, OffscreenTarget& target, DrawList const& draw)
{
    return begin_offscreen_capture(target, frame.gpu, frame.assets, draw);
}

Result<std::optional<OffscreenPixels>> frame_poll_offscreen(FrameContext const& frame, OffscreenTarget& target)
{
    return poll_offscreen_capture(target, frame.gpu);
}

namespace {

void warn_capture(std::string_view message, Error const& error)
{
    TLOG_WARN("engine::app", "{} error={}", message, error.one_line());
}

// New surface size: configuration, renderer targets and the camera's aspect.
void reconfigure(EngineRuntime& rt, uint32_t width, uint32_t height)
{
    rt.surface_config.width = width;
    rt.surface_config.height = height;
    if (auto configured = rt.surface.configure(rt.gpu.device, rt.surface_config); !configured)
        TLOG_WARN("engine::gpu", "could not reconfigure the surface error={}", configured.error().one_line());
    resize_targets(rt.renderer, rt.gpu, width, height);
    rt.orbit.aspect = static_cast<double>(width) / static_cast<double>(height);
}

// The listener at the camera's eye, looking along its forward direction.
ListenerPose listener_at(Camera const& camera)
{
    auto forward = glm::normalize(camera.forward);
    auto up = glm::normalize(camera.up);
    return ListenerPose {
        .position = { camera.eye.x, camera.eye.y, camera.eye.z },
        .forward = { forward.x, forward.y, forward.z },
        .up = { up.x, up.y, up.z },
    };
}

DrawList fresh_draw_list(EngineRuntime const& rt, Clock::time_point now)
{
    DrawList draw;
    draw.time = seconds_since(rt.started_at, now);
    auto camera = orbit_camera(rt.orbit);
    draw.view_proj = camera_view_proj(camera);
    draw.inv_view_proj = camera_inv_view_proj(camera);
    return draw;
}

void read_ui_wants(EngineRuntime& rt)
{
    rt.input.ui_wants_pointer = ui_wants_pointer(rt.ui);
    rt.input.ui_wants_keyboard = ui_wants_keyboard(rt.ui);
}

// Inside the UI frame: the game's one call of this frame.
void run_game_frame(EngineRuntime& rt, DrawList& draw, double dt, double frame_time, SurfaceSize size,
    std::optional<Camera>& camera_override, std::optional<ListenerPose>& listener_override)
{
    read_ui_wants(rt);
    if (auto applied = update_cursor_capture(rt.input, *rt.window); !applied)
        warn_capture("could not apply cursor capture", applied.error());
    FrameContext context {
        .input = rt.input,
        .assets = rt.assets,
        .audio = *rt.audio,
        .ui = rt.ui.context,
        .orbit = rt.orbit,
        .exit = rt.exit_requested,
        .gpu = rt.gpu,
        .camera_override = camera_override,
        .listener_override = listener_override,
        .dt = dt,
        .frame_time = frame_time,
        .surface_size = size,
        .render_stats = rt.renderer.stats,
        .ui_images = rt.ui_images ? &*rt.ui_images : nullptr,
    };
    rt.game->frame(context, draw);
}

// Steps 3 to 22 of a frame whose surface texture was acquired.
void render_acquired_frame(EngineApp& app, gpu::SurfaceTexture const& surface_texture)
{
    auto& rt = *app.runtime;
    SurfaceSize size { rt.surface_config.width, rt.surface_config.height };

    // 3. Frame time.
    auto now = Clock::now();
    double dt = frame_dt(rt.last_frame_at, now);
    double frame_time = frame_seconds(rt.last_frame_at, now);
    rt.last_frame_at = now;

    // 4 to 6. Asset store, audio and gamepads.
    update_asset_store(rt.assets, rt.gpu);
    update_audio(*rt.audio);
    poll_gamepads(rt.gamepads, rt.input.gamepad);

    // 7 to 10. The UI frame's input, a fresh draw list with the default camera.
    rt.game->between_frames(ui_typed_text_waiting(rt.ui));
    ui_begin_frame(rt.ui, rt.gpu);
    DrawList draw = fresh_draw_list(rt, now);
    std::optional<Camera> camera_override;
    std::optional<ListenerPose> listener_override;

    // 11 and 12. Dear ImGui runs the frame body once per frame by design: the
    // game's call happens exactly once.
    run_game_frame(rt, draw, dt, frame_time, size, camera_override, listener_override);

    // 13 to 15.
    ImDrawData* ui_output = ui_end_frame(rt.ui);
    read_ui_wants(rt);
    if (auto applied = update_cursor_capture(rt.input, *rt.window); !applied)
        warn_capture("could not apply cursor capture", applied.error());

    // 16 to 18. Camera, listener and the final matrices.
    Camera camera = camera_override ? *camera_override : orbit_camera(rt.orbit);
    update_listener(*rt.audio, listener_override ? *listener_override : listener_at(camera));
    draw.view_proj = camera_view_proj(camera);
    draw.inv_view_proj = camera_inv_view_proj(camera);

    // 19.
    clear_frame_edges(rt.input);

    // 20 to 22. Render, paint the UI over it, present.
    auto view = surface_texture.texture.create_view();
    render_frame(rt.renderer, rt.gpu, rt.assets, draw, view);
    auto ui_view = surface_texture.texture.create_view({ .format = ui_target_format(rt.surface_config) });
    paint_ui(rt.ui, rt.gpu, ui_output, ui_view, size.width, size.height);
    if (app.observer)
        app.observer(rt.gpu, surface_texture.texture);
    rt.surface.present(surface_texture);
}

} // namespace

void redraw(EngineApp& app)
{
    if (!app.runtime)
        return;
    auto& rt = *app.runtime;

    // 1. A window whose size changed without a resize event (and is not minimised).
    auto inner = rt.window->inner_size();
    if ((inner.width != rt.surface_config.width || inner.height != rt.surface_config.height) && inner.width != 0
        && inner.height != 0)
        reconfigure(rt, inner.width, inner.height);

    // 2. The next surface texture.
    auto acquired = rt.surface.get_current_texture();
    switch (acquired.status) {
    case gpu::SurfaceStatus::Success:
    case gpu::SurfaceStatus::Suboptimal:
        render_acquired_frame(app, *acquired.texture);
        break;
    case gpu::SurfaceStatus::Timeout:
    case gpu::SurfaceStatus::Occluded:
        break;
    case gpu::SurfaceStatus::Outdated:
    case gpu::SurfaceStatus::Lost:
        if (rt.surface_config.width != 0 && rt.surface_config.height != 0)
            reconfigure(rt, rt.surface_config.width, rt.surface_config.height);
        break;
    case gpu::SurfaceStatus::Validation:
        app.fail(Error::msg("surface validation error"));
        return;
    }

    // 23.
    if (rt.exit_requested)
        app.exit_loop = true;
}

void window_event(EngineApp& app, LoopEvent const& event, SDL_Event const& raw)
{
    if (!app.runtime)
        return;
    auto& rt = *app.runtime;

    // 1. The UI integration sees every event first; whether it used it does not matter.
    ui_process_event(rt.ui, raw);

    // 2 and 3. Input, and the cursor capture that follows focus.
    if (event.input) {
        handle_input_event(rt.input, *event.input);
        if (std::holds_alternative<FocusChanged>(*event.input)) {
            if (auto applied = update_cursor_capture(rt.input, *rt.window); !applied)
                warn_capture("could not update cursor capture for focus change", applied.error());
        }
    }

    // 4. A resize to a non-zero size; a minimised window changes nothing.
    if (event.resized && event.resized->width != 0 && event.resized->height != 0)
        reconfigure(rt, event.resized->width, event.resized->height);

    // 5.
    if (event.close_requested)
        app.exit_loop = true;
}

void device_mouse_motion(EngineApp& app, double dx, double dy)
{
    if (app.runtime)
        add_raw_mouse_motion(app.runtime->input, dx, dy);
}

void request_next_frame(EngineApp& app)
{
    if (app.runtime)
        app.redraw_requested = true;
}

} // namespace tervanix::engine
