/*
 * Runs one frame of an in-world play session as a fixed sequence of replaceable steps, which share
 * the PlayState and hand results to each other through its frame flags. run_play_frame first
 * handles timeouts, diagnostics, audio and settings, then keys, menus and voice, then the
 * readiness steps, and last run_view, which picks one view and draws it. The order matters,
 * because the view is chosen from flags that the readiness and ground steps write earlier in the
 * same frame. default_in_world_steps fills in the real steps, mostly thin adapters that call a
 * step's function and store its answer in a flag.
 */
#include "client/play/play_frame.h"

#include "client/audio/engine/engine_audio_players.h"
#include "client/chat/chat_events.h"
#include "client/economy/economy_debug_ui.h"
#include "client/play/chat_open_keys.h"
#include "client/play/chat_party_frame.h"
#include "client/play/flight_frame.h"
#include "client/play/fixed_input.h"
#include "client/play/ground_inventory_steps.h"
#include "client/play/ground_play.h"
#include "client/play/play_audio.h"
#include "client/play/play_events.h"
#include "client/play/play_notices.h"
#include "client/play/play_ui.h"
#include "client/play/render_diagnostics.h"
#include "client/play/world_transition_overlay.h"
#include "client/player_station/exterior/exterior_builder_frame.h"
#include "client/play/session_menu.h"
#include "client/play/space_readiness.h"
#include "common/logging.h"
#include "engine/input.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace tervanix::client::play {

namespace {

using namespace std::chrono_literals;

// Limits for the orbit camera's distance, applied when a pending distance is taken over.
constexpr double camera_distance_min = 30;  // metres
constexpr double camera_distance_max = 900; // metres
// Weight of the newest frame in the running average. At an average of 60, one frame of 0.05 s (20
// a second) moves it by (20 - 60) * 0.05 to 58, so a single slow frame barely shows.
constexpr double frame_rate_smoothing = 0.05;

namespace scan = engine::scan;

// An empty step is skipped, so a caller can fill in just the steps it wants and the sequence still
// runs.
void run(const PlayStep& step, PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw,
    PlayInstant now)
{
    if (step)
        step(play, frame, draw, now);
}

// Alive and undocked in open space, with no world change under way: where a
// player station can be placed and built.
bool free_in_open_space(const PlayState& play)
{
    PlayFrameState const& f = play.frame;
    // Run_play_frame asks this after the character world flags were renewed but before the space
    // readiness step, so space_asset_set_pending still holds the previous frame's answer here.
    return !play.destroyed_at && !play.game.docked && !play.session_ended && !play.game.character_world
        && !f.character_world_loading && !f.leaving_character_world
        && play.world_transition.state == WorldTransitionState::Idle && !f.space_asset_set_pending;
}

// The tests are in order of priority and the first match wins. On foot comes before the transition
// test because a landing's transition stays out of Idle while the pilot walks the surface; the
// other way round, the overlay would cover the walk.
PlayView choose_view(const PlayState& play)
{
    if (play.frame.leaving_character_world)
        return PlayView::LeavingWorld;
    if (play.frame.on_foot_owned_frame)
        return PlayView::OnFoot;
    if (play.frame.character_world_loading || play.world_transition.state != WorldTransitionState::Idle
        || play.frame.space_asset_set_pending)
        return PlayView::Transition;
    // Tested after the transition, so a world change takes the screen from an open builder.
    if (play.frame.exterior_builder_open)
        return PlayView::ExteriorBuilder;
    return PlayView::Flight;
}

// The chat panel stands aside while the technology window is up in the
// views that show it (on foot and in flight); elsewhere it is always drawn.
enum class ChatPanel { Drawn, AsideForTechnology };

// The party HUD runs in either case; the chat argument affects the chat panel alone. With
// AsideForTechnology the panel is still drawn as long as no technology service is active.
void run_overlays(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, const InWorldSteps& steps,
    PlayInstant now, ChatPanel chat = ChatPanel::Drawn)
{
    run(steps.update_party_hud, play, frame, draw, now);
    if (chat == ChatPanel::Drawn || !technology_interaction_active(play))
        run(steps.update_chat_hud, play, frame, draw, now);
}

// The builder owns the frame: the ship holds still but its inputs keep going out.
void run_exterior_builder_view(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw,
    const InWorldSteps& steps, PlayInstant now)
{
    // The launch number is carried over the reset. The other fields fall back to their neutral
    // values, but this one is a sequence number, for which a jump to zero is not the same as no
    // input.
    uint8_t const launches = play.current_input.launch_seq;
    play.current_input = net::FlightInput {};
    play.current_input.launch_seq = launches;
    // The throttle is a setting that outlasts the frame, so zeroing the current input alone would
    // let it drive the ship again later.
    play.throttle_setting = 0;
    play.target_lock.reset();
    // The menu, the station list and the inventory are closed rather than hidden, so none of them
    // reappears when the builder ends.
    play.menu.menu_open = false;
    play.owned_station_list_open = false;
    play.frame.inventory_open = false;
    // The server keeps hearing the held ship while the pilot builds.
    send_fixed_inputs(play, frame.dt, now);
    // Cleared before the builder's step, which can still ask for capture itself.
    frame.input.capture_wish = false;
    run(steps.update_exterior_builder, play, frame, draw, now);
    // Comes after the builder's step, so station requests it has queued leave in the same frame.
    run(steps.flush_station_requests, play, frame, draw, now);
}

void run_view(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, const InWorldSteps& steps,
    PlayInstant now)
{
    // Cleared up front because the leaving path returns before the ground step could renew it, and
    // a value from the previous frame would otherwise survive.
    play.frame.on_foot_owned_frame = false;
    if (play.frame.leaving_character_world) {
        // While the pilot leaves a character world, neither loot nor ground play is handled: the
        // overlay covers the world, and only the party HUD and the chat stay usable.
        run(steps.show_world_transition, play, frame, draw, now);
        run_overlays(play, frame, draw, steps, now);
        return;
    }
    // E at a container is the pilot's whole input this frame.
    play.frame.loot_opened_this_frame = open_ground_loot_in_reach(play, frame.input, now);
    // Has to run before choose_view, which reads the on_foot_owned_frame flag this step writes.
    run(steps.update_ground_play, play, frame, draw, now);
    switch (choose_view(play)) {
    // The leaving flag was handled above, so this case is met only if a step has set it since;
    // nothing more is drawn then.
    case PlayView::LeavingWorld:
        break;
    case PlayView::OnFoot:
        run(steps.show_play_ui, play, frame, draw, now);
        run_overlays(play, frame, draw, steps, now, ChatPanel::AsideForTechnology);
        run(steps.loot_markers, play, frame, draw, now);
        run(steps.update_inventory_window, play, frame, draw, now);
        break;
    case PlayView::Transition:
        // No play UI, loot markers or inventory window here, as there is no usable world behind
        // the overlay.
        run(steps.show_world_transition, play, frame, draw, now);
        run_overlays(play, frame, draw, steps, now);
        break;
    case PlayView::ExteriorBuilder:
        run_exterior_builder_view(play, frame, draw, steps, now);
        break;
    case PlayView::Flight:
        run(steps.flight_view, play, frame, draw, now);
        run(steps.show_play_ui, play, frame, draw, now);
        run_overlays(play, frame, draw, steps, now, ChatPanel::AsideForTechnology);
        run(steps.loot_markers, play, frame, draw, now);
        run(steps.update_inventory_window, play, frame, draw, now);
        break;
    }
}

void run_party_voice(PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant now)
{
    // Stays empty until the game state knows the pilot's id.
    std::optional<uint64_t> own_pilot;
    if (play.game.pilot_id)
        own_pilot = play.game.pilot_id->value;
    // Built from this frame's chat and menu state, as both steps have already run when the voice
    // step is reached.
    voice::PushToTalkBlockers const blockers = push_to_talk_blockers_of(play);
    voice::run_party_voice_frame(play.voice, frame.audio,
        voice::PartyVoiceFrame {
            .party = &play.party,
            .own_pilot = own_pilot,
            .settings = &play.settings.audio,
            .settings_window_open = play.menu.settings_open,
            .output_reopened = false, // the audio step flushes the peers itself when it reopens the output
            .push_to_talk_held = voice::push_to_talk_held(frame.input, play.settings.audio.push_to_talk, blockers),
            .chat = &play.chat,
            .voice_out = &play.voice_out,
            .now = now,
        });
}


} // namespace

// The composer's state is the answer of this frame's chat_input step; called earlier in the frame,
// this would see the flag cleared and let a typed key open the microphone.
voice::PushToTalkBlockers push_to_talk_blockers_of(const PlayState& play)
{
    return voice::PushToTalkBlockers {
        .settings_window_open = play.menu.settings_open,
        .listening_for_binding = play.menu.capturing_push_to_talk || play.menu.capturing_contract_log,
        .chat_composer_open = play.frame.chat_has_keyboard,
        .contract_log_open = play.menu.contract_log_open,
    };
}

void send_queued_chat(PlayState& play)
{
    std::vector<net::ChatRequest> queued(
        std::make_move_iterator(play.chat.outgoing.begin()), std::make_move_iterator(play.chat.outgoing.end()));
    // Emptied before sending, because send_chat_result also receives play.chat: a request queued
    // during that call is kept for the next one instead of being cleared with the old ones.
    play.chat.outgoing.clear();
    chat::send_chat_result(play.chat, play.chat_requests, std::move(queued));
    // The exchange empties the queue before the loop starts, so a command added while sending
    // waits for the next call and cannot disturb the iteration.
    for (net::PartyCommand& command : std::exchange(play.chat.party_commands, {}))
        send_reliable(play, net::client_reliable::Party { std::move(command) });
}

// The chat_input step asks this early in the frame, so the loading, leaving and asset flags read
// here are those of the previous frame.
bool chat_keys_blocked(const PlayState& play)
{
    PlayFrameState const& f = play.frame;
    // A landing stays "ready" while the pilot walks the surface; only one
    // still under way holds the keys.
    bool const free = !f.exterior_builder_open && !play.menu.menu_open && !f.inventory_open && !play.session_ended
        && !f.leaving_character_world && !f.character_world_loading
        && !world_transition_under_way(play.world_transition) && !f.space_asset_set_pending;
    if (!free)
        return true;
    // Of the service panels only the technology window holds the keys; at
    // the others Enter and "/" open the chat.
    return technology_interaction_active(play) || play.menu.contract_log_open;
}

// Decides both whether the chat panel stands aside and whether the chat keys are blocked, so the
// pilot cannot open a chat that is not being drawn.
bool technology_interaction_active(const PlayState& play)
{
    auto const& active = play.character_play.active_service;
    return active && active->service == net::CharacterService::Technology;
}

// True only when nothing else has a claim on the keys: a service panel, the station list, the
// economy window or an unanswered party invite each takes them from flight. It does not look at
// the menu or the inventory; chat_keys_blocked covers those.
bool flight_owns_keys(const PlayState& play)
{
    return play.world_ready && !play.destroyed_at && !play.game.docked && !play.character_play.service_panel_open
        && !play.owned_station_list_open && !play.economy_debug.open && !play.chat.pending_invite;
}

// Steps whose result is needed later in the frame store it in play.frame. Whoever replaces such a
// step must write the same flag, or the later steps act on an old value.
InWorldSteps default_in_world_steps()
{
    InWorldSteps steps;
    steps.show_universe_economy = [](PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant) {
        if (play.game.economy_diagnostics)
            economy::show_universe_economy(frame.ui, *play.game.economy_diagnostics, play.economy_debug);
    };
    steps.chat_input = [](PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant) {
        play.frame.chat_has_keyboard = handle_chat_open_keys(
            play.chat, frame.input, frame.ui, chat_keys_blocked(play), flight_owns_keys(play));
    };
    steps.chat_party_pointer = [](PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant) {
        play.frame.pointer_over_chat_or_party = pointer_over_chat_or_party(play, frame);
    };
    steps.contract_log_binding = [](PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant) {
        run_contract_log_binding_step(play, frame.input);
    };
    // The kit's meshes and materials are registered on the builder's first frame.
    auto exterior_graphics = std::make_shared<exterior::ExteriorBuilderGraphics>();
    // The graphics are held by a shared pointer in the lambda, so copies of the steps use the same
    // registered meshes and materials, which live as long as the last copy.
    steps.update_exterior_builder = [exterior_graphics](PlayState& play, const engine::FrameContext& frame,
                                        engine::DrawList& draw, PlayInstant) {
        exterior::ExteriorBuilder* builder = exterior::exterior_builder_of(play.player_station);
        if (builder) {
            if (auto action = exterior::update_exterior_builder_frame(*builder, frame, draw, *exterior_graphics))
                exterior::handle_exterior_builder_result(play.player_station, *action);
        }
        // Checked after the result was handled, since that may have ended the builder.
        // Run_play_frame clears the flag only outside free open space, so a builder closed in
        // place has to be noticed here.
        if (!play.player_station.exterior_builder)
            play.frame.exterior_builder_open = false;
    };
    steps.update_party_hud = [](PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant) {
        show_party_section(play, frame);
    };
    steps.ground_combat_audio = [](PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant) {
        // A session without audio skips the whole step, including the creation of the clip store.
        if (!play.audio)
            return;
        // The asset store is known from the first frame on; visits begun
        // after it request their recordings there.
        if (!play.audio->clips)
            play.audio->clips = std::make_shared<EngineGroundClips>(frame.assets);
        EngineGroundOutput output { frame.audio, frame.assets };
        update_play_ground_audio(play, *play.audio->clips, output);
    };
    steps.expire_inventory_request = [](PlayState& play, const engine::FrameContext&, engine::DrawList&, PlayInstant now) {
        run_inventory_timeout_step(play, now);
    };
    steps.inventory_key = [](PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant) {
        run_inventory_key_step(play, frame.input);
    };
    steps.loot_markers = run_loot_markers_step;
    steps.update_space_music = [](PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant now) {
        EngineMusicPlayer player { frame.audio };
        update_play_music(play, player, now);
    };
    steps.party_voice = run_party_voice;
    steps.session_menu = [](PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant now) {
        // Leaving the world from the menu takes the voice streams off the
        // engine's audio system, which outlives the session.
        play.menu.services.detach_party_voice = [&audio = frame.audio](PlayState& play) {
            voice::detach_party_voice(play.voice, audio);
        };
        // Comes after the callback was renewed, so a leave chosen during this very call reaches
        // the current frame's audio system.
        run_session_menu_step(play, frame, draw, now);
    };
    steps.space_readiness = [](PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant now) {
        run_space_readiness_step(play, frame, draw, now);
        // Copied after the step has advanced, so a set that became ready just now no longer holds
        // the view in transition this frame.
        play.frame.space_asset_set_pending = space_asset_set_pending(play.space_readiness);
    };
    steps.flight_view = [](PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant now) {
        run_flight_view(play, frame, draw, now);
        show_render_diagnostics_panel(play, frame, draw, now);
    };
    steps.show_world_transition = show_world_transition;
    steps.show_play_ui = show_play_ui;
    steps.flush_station_requests = [](PlayState& play, const engine::FrameContext&, engine::DrawList&, PlayInstant) {
        flush_station_requests(play);
    };
    steps.update_inventory_window = [](PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant now) {
        update_inventory_window(play, frame.ui, default_inventory_window_callees(&frame, now));
    };
    steps.character_world_readiness = [](PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant now) {
        advance_character_world_readiness(play, frame, draw, now);
        // Read after the advance, which may have completed the pending world. Leaving needs an
        // active predictor as well as a pending transition: without one, there is no current world
        // to leave.
        play.frame.character_world_loading = pending_world(play.character_play) != nullptr;
        // The server took the pilot's request to leave (boarding for take-off):
        // the overlay covers the world until the next one is ready.
        play.frame.leaving_character_world
            = play.character_play.transition_pending && active_predictor(play.character_play) != nullptr;
    };
    steps.update_ground_play = [](PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant now) {
        update_ground_play(play, frame, draw, now);
        // Copied after the ground step, so choose_view sees whether the pilot on foot took this
        // very frame.
        play.frame.on_foot_owned_frame = play.character_play.owned_frame;
    };
    steps.update_chat_hud = [](PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant) {
        run_chat_frame(play, frame.ui);
    };
    return steps;
}

void run_economy_diagnostics_requests(PlayState& play, bool f4_pressed_focused, PlayInstant now)
{
    // Zero stands for no diagnostics held yet.
    uint64_t const held = play.game.economy_diagnostics ? play.game.economy_diagnostics->sequence : 0;
    // Called every frame, not just on F4, since the request state also depends on the time and on
    // the sequence already held. A message goes out only when a sequence comes back.
    if (auto const sequence = economy::advance_economy_requests(play.economy_debug, f4_pressed_focused, now, held))
        send_reliable(play, net::client_reliable::RequestEconomyDiagnostics { *sequence });
}

// The callbacks keep references to the audio system and the voice session, so the result must not
// outlive either. Run_play_frame builds a new one for each call.
AudioDevice audio_device_of(engine::AudioSystem& audio, voice::PartyVoiceSession& voice)
{
    return AudioDevice {
        .set_bus_volumes = [&audio](const engine::BusVolumes& volumes) { return engine::set_bus_volumes(audio, volumes); },
        .select_output_device = [&audio](const std::optional<std::string>& device) {
            return engine::select_output_device(audio, device);
        },
        .flush_party_voice_peers = [&voice] { voice::flush_party_voice_peers(voice); },
    };
}

void apply_audio_changes(PlayState& play, const AudioDevice& device, PlayInstant now)
{
    PlayFrameState& f = play.frame;
    if (!f.audio_changed)
        return;
    ClientAudioSettings& audio = play.settings.audio;
    engine::BusVolumes const volumes {
        .master = audio.master_volume,
        .game = audio.game_volume,
        .voice = audio.party_voice_volume,
        .music = audio.music_volume,
    };
    // A failure here only leaves a notice; the output device is still handled below, and a failure
    // there replaces this notice.
    if (auto applied = device.set_bus_volumes(volumes); !applied)
        f.settings_notice = "Could not apply audio volumes: " + applied.error().one_line();

    // Volume changes raise the same flag, so the comparison keeps a volume change from selecting
    // the device again.
    if (audio.output_device != f.applied_output_device) {
        auto selected = device.select_output_device(audio.output_device);
        if (selected) {
            f.applied_output_device = audio.output_device;
            // Selection can succeed without returning a value; the voice peers are flushed only
            // when there is one.
            if (selected->has_value())
                device.flush_party_voice_peers();
        } else {
            f.settings_notice = "Could not open the selected output device: " + selected.error().one_line();
            // Back to the default device; a second failure leaves the output as it is.
            if (auto fallback = device.select_output_device(std::nullopt); fallback && fallback->has_value())
                device.flush_party_voice_peers();
            // Setting and applied device both become empty, so they compare equal and the failed
            // device is not tried again at the next volume change. The deadline schedules saving
            // the reset choice.
            audio.output_device.reset();
            f.applied_output_device.reset();
            f.save_deadline = now + settings_save_delay;
        }
    }
    // Cleared after failures too, so a failing device is not retried every frame.
    f.audio_changed = false;
}

void note_settings_changed(PlayState& play, PlayInstant now)
{
    play.settings.version = CURRENT_SETTINGS_VERSION;
    // Each change moves the deadline back, so a burst ends in one write: with a delay of D,
    // changes at 0 and D/2 are saved together at 1.5 D.
    play.frame.save_deadline = now + settings_save_delay;
}

void save_client_settings_now(PlayState& play)
{
    // Without a deadline nothing has changed since the last attempt, so the call does nothing.
    if (!play.frame.save_deadline)
        return;
    // Cleared before the write, so a failed save is not repeated every frame; the next change
    // schedules another attempt.
    play.frame.save_deadline.reset();
    // The load's notice already tells the player why their file stays as it is.
    if (play.frame.settings_saves_held)
        return;
    if (auto saved = save_client_settings(play.frame.settings_path, play.settings); !saved)
        play.frame.settings_notice = "Could not save settings: " + saved.error().one_line();
    else
        play.frame.settings_notice.reset();
}

void apply_pending_camera_distance(PlayState& play, engine::OrbitCamera& orbit)
{
    // Taken and cleared at once, so a request counts for one frame and an unusable one is dropped.
    auto const pending = std::exchange(play.frame.pending_camera_distance, std::nullopt);
    if (!pending)
        return;
    // A non-finite distance keeps the camera where it is.
    if (!std::isfinite(*pending))
        return;
    // A request of 1200 ends at 900, one of 5 at 30, and 250 is taken as it is.
    orbit.distance = std::clamp(*pending, camera_distance_min, camera_distance_max);
}

// The first matching case decides. Ending, leaving and loading come first and give silence even
// when a character world or a zone is still set.
MusicContext space_music_context(const PlayState& play)
{
    if (play.session_ended || play.frame.leaving_character_world || play.frame.character_world_loading)
        return MusicContext::None;
    // A character world settles the question before the zone is looked at: stations have music of
    // their own, other kinds of world have none.
    if (play.game.character_world)
        return std::holds_alternative<net::character_world_key::Station>(*play.game.character_world)
            ? MusicContext::Station
            : MusicContext::None;
    if (!play.game.docked && play.game.zone && play.world_ready)
        return MusicContext::Space;
    return MusicContext::None;
}

void run_play_frame(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw,
    const InWorldSteps& steps, PlayInstant now)
{
    PlayFrameState& f = play.frame;
    run(steps.ground_combat_audio, play, frame, draw, now);
    run(steps.expire_inventory_request, play, frame, draw, now);
    // Done before the screens run, so they already see an expired request as gone.
    expire_station_requests(play.player_station, now);
    // A placement or an exterior builder does not outlive a world transition
    // or the end of the session.
    bool const station_screens_blocked =
        play.world_transition.state != WorldTransitionState::Idle || play.session_ended.has_value();
    // This ends the session's placement or builder only; the builder's view flag falls further
    // down, at the free_in_open_space check, which fails for the same two reasons.
    if ((play.player_station.placement || play.player_station.exterior_builder) && station_screens_blocked)
        clear_player_station_session(play.player_station);

    // The key counts only while the window has focus, but the request step below runs either way.
    bool const f4 = frame.input.focused && engine::key_pressed(frame.input, scan::f4);
    run_economy_diagnostics_requests(play, f4, now);
    run(steps.show_universe_economy, play, frame, draw, now);

    // Runs ahead of the voice step, which relies on its peers having been flushed here if the
    // output was reopened.
    apply_audio_changes(play, audio_device_of(frame.audio, play.voice), now);
    run(steps.update_space_music, play, frame, draw, now);

    if (f.save_deadline && now >= *f.save_deadline)
        save_client_settings_now(play);

    // The measured frame time, not the simulation's capped dt: a frame that
    // took 0.3 s must read as 3 frames a second, not 10.
    if (frame.frame_time > 0)
        f.frame_rate_average += (1.0 / frame.frame_time - f.frame_rate_average) * frame_rate_smoothing;
    apply_pending_camera_distance(play, play.orbit);

    // Cleared first so that, with an empty chat step, the previous frame's answer does not go on
    // blocking keys.
    f.chat_has_keyboard = false;
    // The chat panel is drawn over every view but the exterior builder's.
    play.chat.chat_shown = !f.exterior_builder_open;
    run(steps.chat_input, play, frame, draw, now);
    // Chat has its turn first, so a letter typed into a message does not also toggle the
    // inventory.
    if (!f.exterior_builder_open && !f.chat_has_keyboard && !play.menu.menu_open)
        run(steps.inventory_key, play, frame, draw, now);
    f.pointer_over_chat_or_party = false;
    run(steps.chat_party_pointer, play, frame, draw, now);
    // The flag is still the one left by the previous frame; while the builder is open, the menu
    // and the contract log key are out of reach.
    if (!f.exterior_builder_open) {
        run(steps.session_menu, play, frame, draw, now);
        run(steps.contract_log_binding, play, frame, draw, now);
    }
    run(steps.party_voice, play, frame, draw, now);

    // Thins the log to input counts divisible by 30 and to snapshots at most 19 ms old: count 60
    // passes and 61 does not. The count can stand still over several frames, so one value may be
    // logged more than once.
    if (play.flight_view.debug_overlay && play.inputs_sent % 30 == 0 && play.last_snapshot_at
        && now - *play.last_snapshot_at <= 19ms && play.last_drawn_ship) {
        // A session without a predictor prints "none" for the ship instead of a position.
        auto const predicted = play.predictor ? std::optional(play.predictor->pose.position) : std::nullopt;
        TLOG_INFO("client::play", "debug drawn=({:.1},{:.1}) ship={} camera=({:.1},{:.1},{:.0}) size={}x{} acc={:.4}",
            play.last_drawn_ship->position.x, play.last_drawn_ship->position.y,
            predicted ? fmt::format("({:.1},{:.1})", predicted->x, predicted->y) : std::string("none"),
            play.orbit.target_x, play.orbit.target_y, play.orbit.distance, frame.surface_size.width,
            frame.surface_size.height, play.step_accumulator);
    }

    // Has to come before the builder check, which reads the loading and leaving flags this step
    // renews.
    run(steps.character_world_readiness, play, frame, draw, now);
    // The builder's view lasts while the session holds an exterior builder.
    if (play.player_station.exterior_builder)
        f.exterior_builder_open = true;
    if (f.exterior_builder_open && !free_in_open_space(play))
        f.exterior_builder_open = false; // the player-station session ends outside free open space
    // The last step before the view is chosen, so a pending asset set turns this same frame into a
    // transition instead of showing an unready space for one frame.
    run(steps.space_readiness, play, frame, draw, now);

    run_view(play, frame, draw, steps, now);
}

} // namespace tervanix::client::play
