#pragma once
// A recording stand-in for the in-world play session, until the play session
// itself is built: it keeps what world entry hands it, counts what the shell
// routes to it, and reports its world ready on the server's welcome. Tests
// read what it recorded; they set its leave request as the play session's
// menu would.

#include "client/chat/chat.h"
#include "client/command_line.h"
#include "client/net_thread.h"
#include "client/voice/party_voice.h"
#include "common/channel.h"
#include "sim/game_data.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tervanix::client {

enum class PlayLeaveRequest : uint8_t {
    None,
    ReturnToPilotSelect,
    Quit,
};

struct PlayState {
    Sender<NetCommand> commands;
    Sender<net::ChatRequest> chat_requests;
    Sender<net::OutgoingVoicePacket> voice_out;
    std::shared_ptr<const sim::GameData> game_data;
    std::filesystem::path assets_dir;

    // Copied from the launch options by world entry.
    std::optional<CameraPosition> camera;
    std::optional<double> zoom;
    uint64_t cruise_ticks = 120;
    bool autopilot = false;
    bool hostile = false;
    bool miner = false;
    bool jumper = false;

    chat::ChatState chat = chat::new_chat_state();
    // Party voice; the in-world frame drives it with voice::run_party_voice_frame.
    voice::PartyVoiceSession voice;

    bool world_ready = false;
    PlayLeaveRequest leave_request = PlayLeaveRequest::None;

    // What the shell handed over, for the tests.
    std::vector<size_t> event_kinds; // NetEvent alternative indices, in order
    size_t chat_events = 0;
    size_t voice_packets = 0;
    size_t frames = 0;
};

PlayState enter_play_session(Sender<NetCommand> commands, Sender<net::ChatRequest> chat_requests,
    Sender<net::OutgoingVoicePacket> voice_out, std::shared_ptr<const sim::GameData> game_data,
    std::filesystem::path assets_dir);

// Records the event; the server's welcome makes the world ready and names
// the pilot to the chat.
void handle_play_event(PlayState& play, std::chrono::steady_clock::time_point now, const NetEvent& event);
// Applies the chat event to the chat state at that instant and sends the
// requests it calls for.
void route_chat_event(PlayState& play, const ChatEvent& event, std::chrono::steady_clock::time_point now);
// Hands the packet to party voice, which keeps only the current party's.
void route_voice_packet(PlayState& play, const net::VoiceServerPacket& packet);
// Sends what the chat queued this frame: its chat requests and party commands.
void run_play_frame(PlayState& play);

} // namespace tervanix::client
