#pragma once
// The graphical client's start: the game data is read once, the window is
// configured, and the engine is handed a one-shot factory that builds the
// client's app object (the shell with its account screens) once the window,
// the GPU and the asset store stand. The app object's frame is the shell's.
//
//     return load_client_game_data(options); // returns when the window has closed

#include "client/launch_options.h"
#include "client/play.h"
#include "client/play/play_frame.h"
#include "client/shell/account_ui/account_ui.h"
#include "client/shell/account_ui/hangar_scene.h"
#include "client/shell/shell.h"
#include "engine/app.h"
#include "sim/game_data.h"

#include <memory>

namespace tervanix::client {

inline constexpr std::string_view client_window_title = "Tervanix";
inline constexpr uint32_t client_window_width = 1600;
inline constexpr uint32_t client_window_height = 900;

// The window the graphical client asks the engine for.
engine::AppConfig client_app_config(const LaunchOptions& options);

// The account screens in the app's UI, with the backdrop uploaded through the
// UI painter that `images` points at once the first frame has made it known.
AccountScreens app_account_screens(std::shared_ptr<AccountUiState> ui, std::shared_ptr<engine::UiImages const*> images,
    AccountUi presentation);

// The engine's game object for the graphical client.
class ClientApp final : public engine::EngineGame {
public:
    ClientApp(LaunchOptions options, std::shared_ptr<const sim::GameData> game_data, ShellServices services);

    void frame(engine::FrameContext const& frame, engine::DrawList& draw) override;
    void between_frames(std::string_view typed_text) override;

    ShellState& shell() { return *m_shell; }
    const AccountUiState& account_ui() const { return *m_account_ui; }
    // The steps of the in-world frame; tests replace some.
    play::InWorldSteps& in_world_steps() { return m_steps; }

private:
    void run_in_world(play::PlayState& play, ShellClock::time_point now);

    play::InWorldSteps m_steps = play::default_in_world_steps();
    // The engine's frame while the shell runs it.
    engine::FrameContext const* m_frame = nullptr;
    engine::DrawList* m_draw = nullptr;
    bool m_assets_bound = false;
    std::shared_ptr<AccountUiState> m_account_ui;
    // The UI painter's pictures, known from the first frame on; the account
    // backdrop uploads through it.
    std::shared_ptr<engine::UiImages const*> m_images;
    std::optional<ShellState> m_shell;
    HangarScene m_hangar;
};

// The factory's make: builds the app from the options and the shared game
// data; the GPU context and the asset store are not used.
std::unique_ptr<ClientApp> create_client_app(LaunchOptions options, std::shared_ptr<const sim::GameData> game_data,
    ShellServices services);

// Holds the options and the game data until the engine asks for the app once.
class ClientGameFactory final : public engine::GameFactory {
public:
    using ServicesMaker = std::function<ShellServices(const LaunchOptions&)>;
    ClientGameFactory(LaunchOptions options, sim::GameData game_data, ServicesMaker services = default_shell_services);
    Result<std::unique_ptr<engine::EngineGame>> make(engine::GpuContext const& gpu, engine::AssetStore& assets) override;

private:
    LaunchOptions m_options;
    sim::GameData m_game_data;
    ServicesMaker m_services;
};

} // namespace tervanix::client
