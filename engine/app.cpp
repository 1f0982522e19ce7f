// The engine's entry and application handler: the event loop, the start-up
// that builds every engine resource on the first resume, and the teardown.

#include "engine/app.h"

#include "common/logging.h"
#include "engine/runtime.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace tervanix::engine {

namespace {

std::atomic<bool> g_event_loop_created { false };

OrbitCamera start_orbit(gpu::SurfaceConfiguration const& config)
{
    OrbitCamera orbit;
    orbit.aspect = static_cast<double>(std::max(config.width, 1u)) / static_cast<double>(std::max(config.height, 1u));
    return orbit;
}

std::string size_text(PhysicalSize size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// The sixteen steps of the start-up, building the runtime in place so that
// what the game is lent keeps its address. When a step fails, the partly
// built runtime releases what the earlier steps made, in reverse order.
Result<std::unique_ptr<EngineRuntime>> build_runtime(EngineApp& app)
{
    auto runtime = std::make_unique<EngineRuntime>();
    auto& rt = *runtime;

    // 2. Window.
    rt.window = TRY(Window::create(app.config.title, app.config.width, app.config.height));

    // 3. GPU instance with the window layer's surface extensions (Vulkan is the only back end).
    auto instance = TRY(gpu::create_instance({ .extensions = rt.window->vulkan_instance_extensions() }));

    // 4. Surface.
    rt.surface = TRY(instance.create_surface(rt.window->surface_factory()));

    // 5. Adapter, device and queue.
    auto requested = TRY(request_gpu(std::move(instance), rt.surface));
    if (!requested)
        return make_error(k_no_adapter_error);
    rt.gpu = std::move(*requested);

    // 6. Surface format and configuration at the window's inner size.
    auto inner = rt.window->inner_size();
    rt.surface_config = TRY(configure_surface_at_start(rt.surface, rt.gpu, inner.width, inner.height,
        app.observer ? gpu::TextureUsage::CopySrc : 0u));

    // 7.
    TLOG_INFO("engine::app", "window inner={} scale={} outer={}", size_text(inner), rt.window->scale_factor(),
        size_text(rt.window->outer_size()));

    // 8. Asset store.
    rt.assets = TRY(open_asset_store(rt.gpu, app.config.assets_root));

    // 9. Audio; never fails.
    rt.audio.emplace(init_audio());

    // 10. Renderer.
    rt.renderer = create_renderer(rt.gpu, rt.assets, rt.surface_config.format, rt.surface_config.width,
        rt.surface_config.height, app.config.main_pass_samples);

    // 11. UI layer.
    rt.ui = TRY(create_ui_renderer(rt.gpu, rt.window->sdl(), ui_target_format(rt.surface_config)));
    rt.ui_images.emplace(rt.ui, rt.gpu);

    // 12. The game object, made once.
    if (!app.factory) {
        std::fputs("make called once\n", stderr);
        std::abort();
    }
    auto game = app.factory->make(rt.gpu, rt.assets);
    app.factory.reset();
    if (!game)
        return std::unexpected(std::move(game).error());
    rt.game = std::move(*game);

    // 13. A fresh input state: focused, nothing held, no capture.
    rt.input = InputState {};

    // 14. Gamepads; never fails.
    rt.gamepads = init_gamepads();

    // 15. The clocks.
    rt.last_frame_at = Clock::now();
    rt.started_at = Clock::now();

    // 16.
    rt.orbit = start_orbit(rt.surface_config);
    rt.exit_requested = false;
    return runtime;
}

void dispatch_app_event(EngineApp& app, SDL_Event const& event)
{
    if (app.runtime && forward_gamepad_event(app.runtime->gamepads, event))
        return;
    auto scale = app.runtime ? app.runtime->window->scale_factor() : 1.0;
    auto loop_event = translate_event(event, scale);
    if (loop_event.window_event)
        window_event(app, loop_event, event);
    if (loop_event.raw_motion)
        device_mouse_motion(app, loop_event.raw_motion->first, loop_event.raw_motion->second);
}

Result<void> run_loop(EngineApp& app)
{
    // The desktop resumes once, right at the start.
    resumed(app);
    while (!app.exit_loop) {
        SDL_Event event;
        // Continuous polling: the loop never sleeps waiting for events.
        while (!app.exit_loop && SDL_PollEvent(&event))
            dispatch_app_event(app, event);
        if (app.exit_loop)
            break;
        // About to wait: ask for the next frame, then run it.
        request_next_frame(app);
        if (app.redraw_requested) {
            app.redraw_requested = false;
            redraw(app);
        }
    }
    return {};
}

Result<void> run(AppConfig config, std::unique_ptr<GameFactory> factory, FrameObserver observer)
{
    if (g_event_loop_created.exchange(true))
        return make_error("the event loop can be created only once per process");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return make_error(std::string("creating the event loop: ") + SDL_GetError());

    auto app = std::make_unique<EngineApp>();
    app->config = std::move(config);
    app->factory = std::move(factory);
    app->observer = std::move(observer);
    auto ran = run_loop(*app);

    auto fatal = std::move(app->fatal_error);
    app.reset(); // configuration, an unused factory, then the runtime with the game
    SDL_Quit();
    if (!ran)
        return ran;
    if (fatal)
        return std::unexpected(std::move(*fatal));
    return {};
}

} // namespace

void resumed(EngineApp& app)
{
    if (app.runtime)
        return; // nothing is rebuilt during a run
    auto runtime = build_runtime(app);
    if (!runtime) {
        app.fail(std::move(runtime).error());
        return;
    }
    app.runtime = std::move(*runtime);
}

Result<void> run_engine(AppConfig config, std::unique_ptr<GameFactory> factory)
{
    return run(std::move(config), std::move(factory), {});
}

Result<void> run_engine_observed(AppConfig config, std::unique_ptr<GameFactory> factory, FrameObserver observer)
{
    return run(std::move(config), std::move(factory), std::move(observer));
}

} // namespace tervanix::engine
