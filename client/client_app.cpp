/*
 * Joins the engine's frame loop to the shell that runs the account screens and the game world.
 * Game data is loaded first, then the engine runs with a factory that builds the app from it. The
 * app fills in the shell services its caller left empty, and these callbacks reach the current
 * frame and draw list through two pointers that are set only while the shell's frame runs. The
 * image uploader sits in a shared slot that starts out null, so callbacks made before the first
 * frame find it later.
 */
#include "client/client_app.h"

#include "client/hud/play_ui_binding.h"
#include "client/play/play_owners.h"
#include "client/voice/party_voice.h"
#include "client/ui/ui_fonts.h"
#include "engine/audio.h"
#include "engine/input.h"
#include "engine/ui.h"

#include <chrono>

namespace tervanix::client {

namespace {

// Account screens fade the streamed music out over this time.
constexpr auto account_music_fade = std::chrono::milliseconds(200);

} // namespace

AccountScreens app_account_screens(std::shared_ptr<AccountUiState> ui, std::shared_ptr<engine::UiImages const*> images,
    AccountUi presentation)
{
    // Captures the slot, not the uploader in it, and looks again on each call. Until a frame has
    // supplied an uploader, an upload yields nothing and a release does nothing.
    ui->backdrop.upload = [images](const RgbaImage& image) -> std::optional<void*> {
        if (!*images)
            return std::nullopt;
        return (*images)->upload(image.width, image.height, image.pixels);
    };
    ui->backdrop.release = [images](void* texture) {
        if (*images)
            (*images)->release(texture);
    };
    // Moving ui empties it, so both backdrop callbacks must be set before this.
    return account_screens(std::move(ui), presentation);
}

engine::AppConfig client_app_config(const LaunchOptions& options)
{
    return engine::AppConfig {
        .title = std::string(client_window_title),
        .assets_root = options.assets_dir,
        .width = client_window_width,
        .height = client_window_height,
    };
}

ClientApp::ClientApp(LaunchOptions options, std::shared_ptr<const sim::GameData> game_data, ShellServices services)
    : m_account_ui(std::make_shared<AccountUiState>())
    , m_images(std::make_shared<engine::UiImages const*>(nullptr))
{
    m_steps.show_play_ui = hud::show_play_ui_with_hud;
    // Services the caller supplied are kept. The options are read here because they are moved into
    // the shell state below.
    if (!services.show_account_screens)
        services.show_account_screens = app_account_screens(m_account_ui, m_images, options.account_ui);
    // This callback and the next capture the app's address, so the object must stay where it is
    // while the shell can call them.
    if (!services.run_in_world)
        services.run_in_world = [this](play::PlayState& play, ShellClock::time_point now) { run_in_world(play, now); };
    if (!services.leave_world)
        services.leave_world = [this](play::PlayState& play) {
            // Outside frame() there is no audio to detach from, and the call then does nothing.
            if (m_frame)
                voice::detach_party_voice(play.voice, m_frame->audio);
        };
    m_shell.emplace(new_shell_state(std::move(options), std::move(game_data), std::move(services), ShellClock::now()));
}

void ClientApp::between_frames(std::string_view typed_text)
{
    // Fonts installed during a frame take effect here, before the next one
    // opens, with the letters typed for it: a new letter shows as itself in
    // the first frame its field draws it.
    bake_typed_letters_of(typed_text);
    apply_pending_ui_fonts();
}

void ClientApp::run_in_world(play::PlayState& play, ShellClock::time_point now)
{
    // Both pointers are null except during shell_frame, so a call at another time draws nothing.
    if (m_frame && m_draw)
        play::run_play_frame(play, *m_frame, *m_draw, m_steps, now);
}

void ClientApp::frame(engine::FrameContext const& frame, engine::DrawList& draw)
{
    // Runs before the shell so its screens can upload this frame. A frame without an uploader
    // leaves the previous one in place.
    if (frame.ui_images && *m_images != frame.ui_images) {
        *m_images = frame.ui_images;
        m_account_ui->backdrop.max_texture_side = frame.ui_images->max_side();
    }
    // The asset store lives as long as the engine's run, so the world's
    // requests are bound to it once.
    if (!m_assets_bound) {
        m_shell->assets = play::play_assets_of(frame.assets);
        m_shell->event_owners = play::play_event_owners_of(frame.assets, frame.audio);
        m_assets_bound = true;
    }
    // What is typed this frame is drawn in a text field this frame.
    bake_typed_letters();
    // One time serves both the shell and the hangar scene, so they agree within a frame.
    ShellClock::time_point const now = ShellClock::now();
    m_frame = &frame;
    m_draw = &draw;
    shell_frame(*m_shell, { now, frame.exit });
    // The frame and draw list belong to the engine's call, so the pointers must not outlive it.
    m_frame = nullptr;
    m_draw = nullptr;
    // Checked after the shell has run, so entering or leaving the world counts in the same frame.
    // In the world, pointer capture and music are left alone.
    if (m_shell->flow.screen == AccountScreen::InWorld)
        return;
    // The pointer is always free on the account screens, and no music plays there.
    frame.input.capture_wish = false;
    engine::stop_music(frame.audio, account_music_fade);
    if (m_shell->launch.account_ui == AccountUi::Legacy)
        build_hangar_scene(m_hangar, frame.assets, frame.surface_size, engine::seconds_since(m_shell->started, now), draw,
            frame.camera_override);
}

std::unique_ptr<ClientApp> create_client_app(LaunchOptions options, std::shared_ptr<const sim::GameData> game_data,
    ShellServices services)
{
    return std::make_unique<ClientApp>(std::move(options), std::move(game_data), std::move(services));
}

ClientGameFactory::ClientGameFactory(LaunchOptions options, sim::GameData game_data, ServicesMaker services)
    : m_options(std::move(options))
    , m_game_data(std::move(game_data))
    , m_services(std::move(services))
{
}

Result<std::unique_ptr<engine::EngineGame>> ClientGameFactory::make(engine::GpuContext const&, engine::AssetStore&)
{
    auto shared = std::make_shared<const sim::GameData>(std::move(m_game_data));
    // Has to come before m_options is moved away in the next statement. Since make() moves the
    // stored options and data out, it can build a full game only once.
    ShellServices services = m_services(m_options);
    return std::unique_ptr<engine::EngineGame>(create_client_app(std::move(m_options), std::move(shared), std::move(services)));
}

Result<void> load_client_game_data(LaunchOptions options)
{
    std::filesystem::path const data_folder = options.assets_dir / "data";
    // A failure returns from here with the added context, before the engine starts.
    sim::GameData game_data = TRY(with_context(sim::load_game_data(data_folder), "loading game data"));
    // Built while options is still whole, as the next statement moves it into the factory.
    engine::AppConfig config = client_app_config(options);
    return engine::run_engine(std::move(config), std::make_unique<ClientGameFactory>(std::move(options), std::move(game_data)));
}

} // namespace tervanix::client
