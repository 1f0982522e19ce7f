/*
 * Builds a play session that records instead of playing: a network event leaves its variant index,
 * chat and voice are counted and passed on, and a frame sends what the chat has queued. The paths
 * meet in one chat state. The welcome sets its own pilot, party messages and chat events update
 * it, voice routing is given it, and run_play_frame empties its two queues.
 */
#include "client/shell/play_stand_in.h"

#include "client/chat/chat_events.h"
#include "client/chat/party_state.h"

namespace tervanix::client {

PlayState enter_play_session(Sender<NetCommand> commands, Sender<net::ChatRequest> chat_requests,
    Sender<net::OutgoingVoicePacket> voice_out, std::shared_ptr<const sim::GameData> game_data,
    std::filesystem::path assets_dir)
{
    PlayState play;
    play.commands = std::move(commands);
    play.chat_requests = std::move(chat_requests);
    play.voice_out = std::move(voice_out);
    play.game_data = std::move(game_data);
    play.assets_dir = std::move(assets_dir);
    return play;
}

void handle_play_event(PlayState& play, std::chrono::steady_clock::time_point now, const NetEvent& event)
{
    // Recorded before the type is examined, so an event that changes nothing else here still shows
    // up, in order.
    play.event_kinds.push_back(event.index());
    if (auto const* reliable = std::get_if<net_event::Reliable>(&event)) {
        if (auto const* welcome = std::get_if<net::server_reliable::Welcome>(&reliable->message)) {
            play.world_ready = true;
            // The chat tells the pilot's own lines from others' by this id.
            play.chat.own_pilot = welcome->pilot_id;
        }
        if (auto const* party = std::get_if<net::server_reliable::Party>(&reliable->message))
            chat::apply_party_message(play.chat, party->value, now);
    }
}

void route_chat_event(PlayState& play, const ChatEvent& event, std::chrono::steady_clock::time_point now)
{
    ++play.chat_events;
    // The inner call runs first, so the chat state already reflects the event when the resulting
    // requests are sent.
    chat::send_chat_result(play.chat, play.chat_requests, chat::apply_chat_server_message(play.chat, event, now));
}

void route_voice_packet(PlayState& play, const net::VoiceServerPacket& packet)
{
    ++play.voice_packets;
    voice::route_voice_packet(play.voice, packet, play.chat);
}

void run_play_frame(PlayState& play)
{
    ++play.frames;
    std::vector<net::ChatRequest> queued(
        std::make_move_iterator(play.chat.outgoing.begin()), std::make_move_iterator(play.chat.outgoing.end()));
    // Moving the elements out leaves the queue at its old length; without the clear, the
    // moved-from requests would be sent again next frame.
    play.chat.outgoing.clear();
    chat::send_chat_result(play.chat, play.chat_requests, std::move(queued));
    // The exchange empties the queue before the first send. The result of try_send is discarded,
    // so a command the channel refuses is not put back.
    for (net::PartyCommand& command : std::exchange(play.chat.party_commands, {}))
        (void)play.commands.try_send(net_command::Reliable { net::client_reliable::Party { std::move(command) } });
}

} // namespace tervanix::client
