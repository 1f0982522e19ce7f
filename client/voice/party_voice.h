#pragma once
// The party voice session: the main thread's owner of party voice. Once per
// frame it follows the party and the audio settings (starting, restarting or
// stopping the voice pipeline), keeps one voice output stream per online
// member handed to the playout thread, routes received packets of the party,
// turns push-to-talk into talk spurts, forwards encoded packets to the
// network, applies the pilot's mutes and the mute of blocked pilots, and
// keeps what the party HUD shows.
//
// The in-world frame calls run_party_voice_frame once per frame; the shell's
// drain calls route_voice_packet for each received packet before it.

#include "client/chat/chat.h"
#include "client/settings/client_settings.h"
#include "client/voice/capture_device.h"
#include "client/voice/media.h"
#include "common/channel.h"
#include "engine/audio.h"
#include "engine/input.h"
#include "net/client_messages.h"
#include "net/party_messages.h"
#include "net/server_datagrams.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tervanix::client::voice {

// Configuration of every start: 100 ms of capture ring, 8 encoded packets,
// 24 kbit/s, a jitter target of 3 packets within at most 10.
VoiceCaptureConfig party_voice_capture_config(const ClientAudioSettings& settings);

inline constexpr std::chrono::seconds VOICE_RETRY_DELAY { 3 };
inline constexpr size_t PEER_STREAM_SAMPLES = 11520; // 240 ms at 48 kHz
inline constexpr engine::Duration PEER_FADE = std::chrono::milliseconds(20);

struct PartyVoiceSession {
    std::optional<uint64_t> party;
    std::optional<uint64_t> own_pilot;
    std::unique_ptr<VoiceMedia> media;
    std::vector<uint64_t> speaking;
    std::optional<std::string> error;
    // Outer none: capture not started; inner none: started on the default device.
    std::optional<std::optional<std::string>> capture_device;
    float microphone_gain = 1;
    bool capture_live = false;
    float input_level = 0;
    std::optional<VoiceInstant> retry_after;
    std::set<uint64_t> voice_peers;
    std::set<uint64_t> muted;
    std::map<uint64_t, engine::SoundId> attached;
    bool voice_active = false;
    // Where microphones come from; SDL's capture when none is set.
    std::shared_ptr<CaptureHost> host;
};

void sync_party_voice(PartyVoiceSession& session, engine::AudioSystem& audio,
    const std::optional<net::PartySnapshot>& party, std::optional<uint64_t> own_pilot,
    const ClientAudioSettings& settings, bool settings_window_open, VoiceInstant now);
// Stops the pipeline and every member stream; keeps the error, the retry
// time, the mutes and the peers.
void detach_party_voice(PartyVoiceSession& session, engine::AudioSystem& audio);
// After the audio output was reopened (its streams are gone): forgets every
// attached member so that the next sync attaches them again.
void flush_party_voice_peers(PartyVoiceSession& session);
void route_voice_packet(PartyVoiceSession& session, const net::VoiceServerPacket& packet, const chat::ChatState& chat);
void update_voice_transmit(PartyVoiceSession& session, Sender<net::OutgoingVoicePacket>& voice_out,
    bool push_to_talk_held, const chat::ChatState& chat);
void apply_party_voice_safety_mute(PartyVoiceSession& session, engine::AudioSystem& audio, const chat::ChatState& chat);
void set_party_member_mute(PartyVoiceSession& session, engine::AudioSystem& audio, uint64_t pilot);

// The next talk spurt id after `previous`: 1, 2, ... 0xFFFFFFFF, then 1 again.
uint32_t next_talk_spurt(uint32_t previous);

// What keeps push-to-talk from transmitting although its binding is held.
struct PushToTalkBlockers {
    bool settings_window_open = false;
    bool listening_for_binding = false;
    bool chat_composer_open = false;
    bool contract_log_open = false;
};

// Held with window focus and nothing blocking it; the UI toolkit's wish for
// the keyboard or pointer does not matter.
bool push_to_talk_held(const engine::InputState& input, const InputBinding& binding, PushToTalkBlockers blockers);

// Everything the in-world frame hands the session each frame.
struct PartyVoiceFrame {
    const std::optional<net::PartySnapshot>* party = nullptr;
    std::optional<uint64_t> own_pilot;
    const ClientAudioSettings* settings = nullptr;
    bool settings_window_open = false;
    bool output_reopened = false; // the audio output was re-created this frame
    bool push_to_talk_held = false;
    const chat::ChatState* chat = nullptr;
    Sender<net::OutgoingVoicePacket>* voice_out = nullptr;
    VoiceInstant now {};
};

// The in-world frame's one call: the peer flush (only after the output was
// reopened), the sync, the safety mute and the transmit step, in that order.
void run_party_voice_frame(PartyVoiceSession& session, engine::AudioSystem& audio, const PartyVoiceFrame& frame);

} // namespace tervanix::client::voice
