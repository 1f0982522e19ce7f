// Feeds one party member's voice to the jitter buffer and the Opus decoder, as
// the playout thread does: each step is one byte, and by its value % 3 either
// a packet (a talk spurt step, a signed sequence step, a length and that many
// bytes of Opus payload, whatever they hold), a 20 ms tick that plays or
// conceals a frame, or a pause of up to a quarter of a second. The buffer
// never holds more than its maximum and every frame played is finite.
#include "client/voice/jitter.h"
#include "tests/fuzz/fuzz_check.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

using tervanix::fuzz::fuzz_check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    using namespace tervanix::client::voice;
    engine::AudioSystem audio = engine::silent_audio_system();
    auto stream = engine::attach_voice_stream(audio, 11520, 1, false);
    fuzz_check(stream.has_value());
    auto made = make_peer_playout(std::move(*stream), 3, 10);
    fuzz_check(made.has_value());
    PeerPlayout peer = std::move(*made);
    VoiceMediaShared shared;
    VoiceInstant now {};
    uint32_t spurt = 1;
    uint32_t sequence = 0;

    std::span<const uint8_t> rest(data, size);
    while (!rest.empty()) {
        uint8_t const step = rest[0];
        rest = rest.subspan(1);
        if (step % 3 == 0) {
            if (rest.size() < 3)
                break;
            spurt += rest[0] >> 6;
            sequence += uint32_t(int32_t(int8_t(rest[1])));
            size_t const length = std::min<size_t>({ rest[2] * 2u, net::MAX_OPUS_PACKET, rest.size() - 3 });
            net::VoiceServerPacket packet { .sender = 5, .party = 1, .talk_spurt = spurt, .sequence = sequence };
            for (uint8_t byte : rest.subspan(3, length))
                packet.opus.push_back(byte);
            rest = rest.subspan(3 + length);
            accept_voice_packet(peer, packet, now, shared);
            fuzz_check(peer.buffer.size() <= peer.jitter_max);
        } else if (step % 3 == 1) {
            (void)play_peer_frame(peer, now, shared);
            now += VOICE_TICK;
            for (float sample : peer.frame)
                fuzz_check(std::isfinite(sample));
        } else {
            now += std::chrono::milliseconds(step);
        }
    }
    return 0;
}
