/*
 * Builds the table of callbacks through which the play event handler reaches the modules that own
 * each kind of message. Most callbacks are thin: they pick the part of PlayState a module works on
 * and forward the message to it. The play state arrives as an argument with every call that needs
 * it, while the asset store and the audio system are captured by reference.
 */
#include "client/play/play_owners.h"

#include "client/contracts/contract_state.h"
#include "client/play/ground_play.h"
#include "client/play/service_windows.h"
#include "client/play/space_readiness.h"
#include "client/voice/party_voice.h"
#include "net/character_checks.h"

namespace tervanix::client::play {

PlayEventOwners play_event_owners_of(engine::AssetStore& store, engine::AudioSystem& audio)
{
    PlayEventOwners owners;
    owners.handle_prepare_space = [&store](PlayState& play, const net::PrepareSpace& order) {
        handle_prepare_space(play.space_readiness, play.manifest, space_loads_of(store), order);
    };
    owners.clear_space_preparation = [](PlayState& play) { clear_space_preparation(play.space_readiness); };
    owners.pending_space_zone = [](const PlayState& play) -> std::optional<net::ZoneInfo> {
        if (!play.space_readiness.pending)
            return std::nullopt;
        // Hands out a copy of the zone, so the caller's value stays good after the preparation is
        // cleared.
        return play.space_readiness.pending->order.zone;
    };
    owners.apply_character_message = [&store, &audio](
                                         PlayState& play, const net::CharacterServerReliable& message, PlayInstant now) {
        // The services are bound before the message is applied, so that they are in place for
        // whatever the message sets off.
        bind_character_play_services(play, store, audio);
        apply_character_server_message(play, message, now);
    };
    owners.feed_character_prediction = [](PlayState& play, const CharacterSnapshotMessage& snapshot) {
        feed_character_prediction(play, snapshot);
    };
    owners.reset_character_world_state = [](PlayState& play) { reset_character_world_state(play); };
    owners.validate_ground_inventory_message = [](const net::GroundInventoryMessage& message) {
        // Reduces the check's result to a yes or no; the handler gets no reason for a refusal.
        return net::validate_ground_inventory_message(message).has_value();
    };
    // The inventory sees the message first, then the loot markers.
    owners.apply_ground_inventory_message = [](PlayState& play, const net::GroundInventoryMessage& message) {
        apply_ground_inventory_message(play.ground_inventory, message);
        apply_loot_snapshot(play.loot_markers, message);
    };
    // Contract messages with the visit the pilot walks in (none in space).
    owners.apply_quest_message = [](PlayState& play, const net::QuestServerMessage& message, PlayInstant now) {
        // The visit is looked up when the message arrives, not when the owners are built, so it
        // follows the pilot between worlds.
        contracts::apply_quest_message(play.play_ui.contracts, message, character_ui_facts(play).visit, now);
    };
    owners.open_contract_visit = [](PlayState& play) { open_contracts_agent_visit(play); };
    owners.close_contract_visit = [](PlayState& play) {
        // The contract state and the log's open flag live in different parts of the play state, so
        // closing has to reset both.
        contracts::reset_contract_state(play.play_ui.contracts);
        play.menu.contract_log_open = false;
    };
    // The owner operations panel asks for the station's management view.
    owners.request_station_management = [](PlayState& play, net::StationId station) {
        client::request_station_management(play.player_station, station);
    };
    owners.clear_player_station_session = [](PlayState& play) { clear_player_station_session(play.player_station); };
    // Voice follows a party change at once instead of a frame later, and a
    // lost connection closes the microphone.
    owners.sync_party_voice = [&audio](PlayState& play) {
        // Stays empty until the session knows its pilot id, so voice can tell "not known yet" from
        // a real id.
        std::optional<uint64_t> own_pilot;
        if (play.game.pilot_id)
            own_pilot = play.game.pilot_id->value;
        // The callback receives no time, so the voice clock is read here.
        voice::sync_party_voice(play.voice, audio, play.party, own_pilot, play.settings.audio, play.menu.settings_open,
            voice::VoiceClock::now());
    };
    owners.detach_party_voice = [&audio](PlayState& play) { voice::detach_party_voice(play.voice, audio); };
    return owners;
}

} // namespace tervanix::client::play
