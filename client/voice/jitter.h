#pragma once
// Voice playout: one jitter buffer and Opus decoder per party member whose
// voice output is attached, and the "voice-decode" thread that stores each
// received packet as it arrives and, every 20 ms, plays one 960-sample frame
// per playing member into that member's voice stream, concealing lost
// packets and noticing the end of a talk spurt.
//
// Which of two talk spurt ids or sequences is newer is decided by their
// 32-bit difference read as signed, so both wrap around; the buffer itself is
// ordered by the plain unsigned sequence.

#include "client/voice/capture.h"
#include "client/voice/codec.h"
#include "client/voice/queue.h"
#include "common/channel.h"
#include "engine/audio.h"
#include "net/bounded.h"
#include "net/server_datagrams.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tervanix::client::voice {

using VoiceClock = std::chrono::steady_clock;
using VoiceInstant = VoiceClock::time_point;
inline constexpr std::chrono::milliseconds VOICE_TICK { 20 };

// a - b as a signed 32-bit number: above zero when a is after b.
inline int32_t wrapping_difference(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b);
}

namespace voice_command {
struct Attach {
    engine::VoiceStreamSink stream;
    uint64_t sender = 0;
};
struct Remove {
    uint64_t sender = 0;
};
} // namespace voice_command
using VoiceCommand = std::variant<voice_command::Attach, voice_command::Remove>;
inline constexpr size_t VOICE_COMMAND_CAPACITY = 32;

using OpusPayload = net::FixedVec<uint8_t, net::MAX_OPUS_PACKET>;

struct PeerPlayout {
    std::optional<uint32_t> talk_spurt;
    std::optional<VoiceInstant> spurt_started_at;
    std::optional<VoiceInstant> last_arrival;
    size_t jitter_target = 3;
    size_t jitter_max = 10;
    std::map<uint32_t, OpusPayload> buffer;
    uint32_t next_sequence = 0;
    bool playing = false;
    VoiceDecoder decoder;
    engine::VoiceStreamSink stream;
    std::array<float, VOICE_FRAME_SAMPLES> frame {};
};

// A fresh entry, or the decoder's error.
Result<PeerPlayout> make_peer_playout(engine::VoiceStreamSink stream, size_t jitter_target, size_t jitter_max);

// Stores the packet under the acceptance rules (newer spurt, older spurt,
// late, duplicate, trim), counting what it rejects.
void accept_voice_packet(PeerPlayout& peer, const net::VoiceServerPacket& packet, VoiceInstant now,
    VoiceMediaShared& shared);

struct FramePlayed {
    bool produced = false; // a frame was decoded or concealed and pushed
    bool live = false;     // the stream's consumer still exists
};

// One 20 ms tick of one entry.
FramePlayed play_peer_frame(PeerPlayout& peer, VoiceInstant now, VoiceMediaShared& shared);

using VoicePeers = std::unordered_map<uint64_t, PeerPlayout>;

// One tick over every entry: the ids that produced a frame are appended to
// `speaking`; entries whose stream is no longer live are removed.
void tick_voice_peers(VoicePeers& peers, VoiceInstant now, VoiceMediaShared& shared, std::vector<uint64_t>& speaking);

// The tick after `due`, unless the worker has fallen more than a tick behind:
// then missed ticks are skipped and the next one is a tick from now.
VoiceInstant next_tick_after(VoiceInstant due, VoiceInstant now);

using ReceivedVoiceQueue = VoiceQueue<net::VoiceServerPacket>;

struct PlayoutThreadInputs {
    Receiver<VoiceCommand> commands;
    std::shared_ptr<ReceivedVoiceQueue> received;
    std::shared_ptr<VoiceMediaShared> shared;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<Parker> wake;
    size_t jitter_target = 3;
    size_t jitter_max = 10;
};

// The body of "voice-decode"; returns once the stop flag is set.
void run_voice_playout(PlayoutThreadInputs inputs);

} // namespace tervanix::client::voice
