/*
 * Sets up the play state for a new session and supplies the functions through which play code
 * reaches the asset store. Entering a session loads settings, manifest, character play and audio
 * in an order where later steps use what earlier ones stored. A failed device listing, manifest or
 * kit part does not stop entry: it becomes an empty list, an error text or an empty handle. The
 * asset functions come in three forms: over the store, over the store with a GPU for station kit
 * parts, and detached from both.
 */
#include "client/play/play_state.h"

#include "client/ground/ground_services.h"
#include "client/play/flight_render.h"
#include "client/player_station/exterior/exterior_builder_frame.h"
#include "client/play/play_audio.h"
#include "client/play/world_transition_overlay.h"
#include "client/player_station/builder/station_builder_window.h"
#include "common/logging.h"
#include "common/unix_clock.h"
#include "engine/audio.h"
#include "station_exterior/geometry.h"
#include "station_exterior/recipe.h"

#include <utility>

namespace tervanix::client::play {

namespace {

// Both seeds are fixed, so the particle system and the effects start from the same random state in
// every session.
constexpr uint32_t particle_seed = 24301;
constexpr uint32_t effect_seed = 2469;

// Lists the outputs as name and id pairs, name first. When they cannot be enumerated, a warning is
// logged and the list is empty.
std::vector<std::pair<std::string, std::string>> output_device_rows()
{
    auto devices = engine::list_output_devices();
    if (!devices) {
        TLOG_WARN("client::play", "could not enumerate audio output devices error={}", devices.error().one_line());
        return {};
    }
    std::vector<std::pair<std::string, std::string>> rows;
    for (auto& device : *devices)
        rows.emplace_back(std::move(device.name), std::move(device.id));
    return rows;
}

} // namespace

// The functions capture the store by reference, so it must outlive the returned value. No
// exterior_part is set here; the overload with a GPU adds it.
PlayAssets play_assets_of(engine::AssetStore& store)
{
    return PlayAssets {
        .request_prefab = [&store](std::string_view id) { return engine::request_prefab(store, id); },
        .request_environment = [&store](std::string_view id) { return engine::request_environment(store, id); },
        .loaded_prefab = [&store](engine::AssetHandle handle) -> const engine::PrefabAsset* {
            // Null means the store has no prefab to show for this handle, so callers must test the
            // pointer before using it.
            auto const& prefab = engine::get_prefab(store, handle);
            return prefab ? &*prefab : nullptr;
        },
        .part_radius = [&store](engine::AssetHandle render_handle) {
            // The radius belongs to the mesh, so the render handle is first resolved to its mesh
            // and material set.
            auto const& set = engine::get_mesh_material_set(store, render_handle);
            return engine::get_mesh(store, set.mesh).radius;
        },
        .prefab_variant = [&store](engine::AssetHandle prefab, std::string_view color) {
            return engine::request_prefab_variant(store, prefab, color);
        },
    };
}

namespace {

// A kit shape in a paint: the shape's unit mesh and the palette's material,
// registered under the ids the procedural stations' prefabs use, so both
// kinds of station share them.
std::optional<engine::AssetHandle> upload_exterior_part(engine::AssetStore& store, const engine::GpuContext& gpu,
    station_exterior::Shape shape, station_exterior::Paint paint)
{
    auto mesh = engine::upload_runtime_mesh(store, gpu, station_exterior::mesh_id(shape),
        station_exterior::geometry::mesh(shape));
    auto material = engine::define_material(store, gpu, station_exterior::material_id(paint),
        station_exterior::material(paint));
    // Both registrations have been tried by now. If the mesh succeeded, the failure must be the
    // material's; if both failed, the mesh's error is the one logged.
    if (!mesh || !material) {
        TLOG_WARN("client::play", "station kit part {} in {} not uploaded: {}", station_exterior::shape_id(shape),
            station_exterior::paint_name(paint), (mesh ? material.error() : mesh.error()).one_line());
        return std::nullopt;
    }
    return engine::intern_mesh_material_set(store, *mesh, { *material });
}

} // namespace

PlayAssets play_assets_of(engine::AssetStore& store, const engine::GpuContext& gpu)
{
    PlayAssets assets = play_assets_of(store);
    // Each part is uploaded once per binding; the store keeps the first
    // registration of an id, so later bindings only look it up.
    auto known = std::make_shared<std::map<std::pair<station_exterior::Shape, station_exterior::Paint>,
        std::optional<engine::AssetHandle>>>();
    assets.exterior_part = [&store, &gpu, known](station_exterior::Shape shape, station_exterior::Paint paint) {
        // try_emplace adds an empty handle for a new pair and leaves a known one alone. A failed
        // upload therefore stays recorded as empty: it is logged once and not tried again through
        // this binding.
        auto [at, added] = known->try_emplace({ shape, paint });
        if (added)
            at->second = upload_exterior_part(store, gpu, shape, paint);
        return at->second;
    };
    return assets;
}

// Stands in where there is no store: requests give handle 0, no prefab is ever loaded and the
// radius is 0.
PlayAssets detached_play_assets()
{
    return PlayAssets {
        .request_prefab = [](std::string_view) { return engine::AssetHandle { 0 }; },
        .request_environment = [](std::string_view) { return engine::AssetHandle { 0 }; },
        .loaded_prefab = [](engine::AssetHandle) -> const engine::PrefabAsset* { return nullptr; },
        .part_radius = [](engine::AssetHandle) { return 0.0f; },
    };
}

// The string alternative carries the error text, so callers must check which alternative they hold
// before using the manifest.
std::variant<assetfmt::Manifest, std::string> load_play_manifest(const std::filesystem::path& assets_dir)
{
    auto manifest = assetfmt::load_manifest(assets_dir / "manifest.ron");
    if (!manifest)
        return "loading asset manifest: " + manifest.error().one_line();
    return std::move(*manifest);
}

void load_play_settings(PlayState& play, std::filesystem::path path)
{
    // The path is read here and moved into the frame state last, since it is empty or unspecified
    // after the move.
    LoadedSettings loaded = load_client_settings(path);
    play.settings = std::move(loaded.settings);
    play.frame.settings_notice = std::move(loaded.load_error);
    play.frame.settings_saves_held = loaded.saves_held;
    play.frame.settings_path = std::move(path);
}

PlayState enter_play_session(Sender<NetCommand> commands, Sender<net::ChatRequest> chat_requests,
    Sender<net::OutgoingVoicePacket> voice_out, std::shared_ptr<const sim::GameData> game_data,
    std::filesystem::path assets_dir)
{
    PlayState play;
    load_play_settings(play, settings_file_path());
    // The first frame applies the saved volumes and output device.
    play.frame.audio_changed = true;
    play.audio_output_devices = output_device_rows();
    // The command sender has to be stored before character play is created below, because its
    // world services are made from play.commands.
    play.commands = std::move(commands);
    play.chat_requests = std::move(chat_requests);
    play.voice_out = std::move(voice_out);
    play.game_data = std::move(game_data);
    play.session_start = PlayClock::now();
    // If the clock cannot be read, the inventory state starts from 0 instead.
    play.ground_inventory = new_ground_inventory_state(unix_now_ms().value_or(0));
    play.particles = engine::new_particle_system(particle_seed);
    play.effect_random = effect_seed;
    play.status_text = "connecting\u2026";
    play.manifest = load_play_manifest(assets_dir);
    play.character_play = new_character_play_state(assets_dir, character_world_services_of(play.commands));
    play.audio = set_up_play_audio(assets_dir);
    play.flight_view.transition_facts = character_world_transition_facts;
    play.flight_view.location_marker = tracked_location_marker;
    // Needs both character play and the audio set up above, as it joins the two.
    bind_play_audio(play.character_play.services, play.audio);
    exterior::bind_exterior_builder(play.player_station.builders);
    play.player_station.assets_root = assets_dir;
    install_interior_builder_hooks(play.player_station.builders);
    // Moved last, because the manifest, character play, audio and builder steps above still read
    // the directory.
    play.assets_dir = std::move(assets_dir);
    return play;
}

// Wraps the message as a reliable command and tries to queue it. The result is discarded, so a
// message that cannot be queued is lost and the caller is not told.
void send_reliable(PlayState& play, net::ClientReliable message)
{
    (void)play.commands.try_send(NetCommand { net_command::Reliable { std::move(message) } });
}

} // namespace tervanix::client::play
