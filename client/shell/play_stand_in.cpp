#include "client/shell/play_stand_in.h"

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

void handle_play_event(PlayState& play, std::chrono::steady_clock::time_point, const NetEvent& event)
{
    play.event_kinds.push_back(event.index());
    if (auto const* reliable = std::get_if<net_event::Reliable>(&event)) {
        if (std::holds_alternative<net::server_reliable::Welcome>(reliable->message))
            play.world_ready = true;
    }
}

void route_chat_event(PlayState& play, const ChatEvent&)
{
    ++play.chat_events;
}

void route_voice_packet(PlayState& play, const net::VoiceServerPacket&)
{
    ++play.voice_packets;
}

void run_play_frame(PlayState& play)
{
    ++play.frames;
}

} // namespace tervanix::client
