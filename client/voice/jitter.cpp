/*
 * Takes voice packets from arrival to sound, with one PeerPlayout per sender. accept_voice_packet
 * files each packet under its sequence, and play_peer_frame later takes out the one at
 * next_sequence or fills the gap. The playing flag separates gathering packets from steady
 * playback. run_voice_playout repeats a fixed order: commands, received packets, then a tick if
 * one is due. Its peer map is local to that thread, so peer state needs no lock.
 */
#include "client/voice/jitter.h"

#include "platform/os/thread_name.h"

#include <algorithm>
#include <string>

namespace tervanix::client::voice {

namespace {

// Removes the highest sequences (unsigned order) beyond the maximum; true
// when anything went.
bool trim(PeerPlayout& peer)
{
    bool trimmed = false;
    while (peer.buffer.size() > peer.jitter_max) {
        // The map is sorted, so the last entry is the highest. With jitter_max 10 an eleventh
        // packet removes one entry, which can be the packet just stored.
        peer.buffer.erase(std::prev(peer.buffer.end()));
        trimmed = true;
    }
    return trimmed;
}

void store_and_trim(PeerPlayout& peer, const net::VoiceServerPacket& packet, VoiceMediaShared& shared)
{
    OpusPayload payload;
    for (uint8_t byte : packet.opus)
        payload.push_back(byte);
    // A duplicate sequence replaces the stored payload and still counts as one rejection, because
    // one of the two copies is lost.
    auto const [at, inserted] = peer.buffer.insert_or_assign(packet.sequence, payload);
    (void)at;
    bool const trimmed = trim(peer);
    if (!inserted || trimmed)
        shared.count(VoiceCounter::RejectedPackets);
}

void push_frame(PeerPlayout& peer, size_t samples, VoiceMediaShared& shared)
{
    if (samples == 0)
        return;
    size_t const accepted = engine::push_voice_samples(peer.stream, std::span(peer.frame.data(), samples));
    shared.count(VoiceCounter::SamplesPlayed, accepted);
}

void conceal(PeerPlayout& peer, VoiceMediaShared& shared)
{
    // Moving on first means the real packet, if it arrives later, lies behind next_sequence and is
    // rejected by accept_voice_packet.
    ++peer.next_sequence;
    shared.count(VoiceCounter::ConcealedFrames);
    auto const samples = peer.decoder.conceal(peer.frame);
    push_frame(peer, samples ? *samples : 0, shared);
}

bool ready_to_start(const PeerPlayout& peer, VoiceInstant now)
{
    if (peer.buffer.empty())
        return false;
    if (peer.buffer.size() >= peer.jitter_target)
        return true;
    // A spurt shorter than the target would never fill the buffer, so elapsed time starts it too:
    // with a target of 3, a single packet plays 60 ms after the spurt began.
    return peer.spurt_started_at && now - *peer.spurt_started_at >= VOICE_TICK * peer.jitter_target;
}

bool later_packet_buffered(const PeerPlayout& peer)
{
    return std::any_of(peer.buffer.begin(), peer.buffer.end(),
        [&](const auto& entry) { return wrapping_difference(entry.first, peer.next_sequence) > 0; });
}

} // namespace

Result<PeerPlayout> make_peer_playout(engine::VoiceStreamSink stream, size_t jitter_target, size_t jitter_max)
{
    auto decoder = VoiceDecoder::create();
    if (!decoder)
        return std::unexpected(std::move(decoder).error());
    return PeerPlayout { .jitter_target = jitter_target,
        .jitter_max = jitter_max,
        .decoder = std::move(*decoder),
        .stream = std::move(stream) };
}

void accept_voice_packet(PeerPlayout& peer, const net::VoiceServerPacket& packet, VoiceInstant now,
    VoiceMediaShared& shared)
{
    // Ids wrap: 0 after 4294967295 gives a difference of 1 and counts as newer. The old buffer
    // goes because its sequences belong to the previous spurt.
    if (!peer.talk_spurt || wrapping_difference(packet.talk_spurt, *peer.talk_spurt) > 0) {
        peer.talk_spurt = packet.talk_spurt;
        peer.next_sequence = packet.sequence;
        peer.buffer.clear();
        peer.spurt_started_at = now;
        peer.last_arrival = now;
        peer.playing = false;
        store_and_trim(peer, packet, shared);
        // A new spurt does not continue the old one's prediction.
        peer.decoder.reset();
        return;
    }
    if (wrapping_difference(packet.talk_spurt, *peer.talk_spurt) < 0) {
        shared.count(VoiceCounter::RejectedPackets);
        return;
    }
    // Before playback starts, a lower sequence is still accepted, since play_peer_frame begins at
    // the lowest one buffered. Once next_sequence is 8, packet 6 gives a difference of 2 and is
    // too late.
    if (peer.playing && wrapping_difference(peer.next_sequence, packet.sequence) > 0) {
        // Its frame was already played or concealed.
        shared.count(VoiceCounter::RejectedPackets);
        return;
    }
    peer.last_arrival = now;
    store_and_trim(peer, packet, shared);
}

FramePlayed play_peer_frame(PeerPlayout& peer, VoiceInstant now, VoiceMediaShared& shared)
{
    FramePlayed result { .produced = false, .live = engine::voice_stream_is_live(peer.stream) };
    if (!peer.playing) {
        if (!ready_to_start(peer, now))
            return result;
        peer.next_sequence = peer.buffer.begin()->first;
        peer.playing = true;
    }
    if (auto found = peer.buffer.find(peer.next_sequence); found != peer.buffer.end()) {
        // Copied out because erasing the entry destroys the payload that decode still has to read.
        OpusPayload const payload = found->second;
        peer.buffer.erase(found);
        ++peer.next_sequence;
        auto samples = peer.decoder.decode(std::span(payload.data(), payload.size()), peer.frame);
        if (!samples) {
            shared.count(VoiceCounter::DecodeErrors);
            samples = peer.decoder.conceal(peer.frame);
        }
        push_frame(peer, samples ? *samples : 0, shared);
        result.produced = true;
        return result;
    }
    // With a target of 3 this waits up to five ticks, 100 ms, after the last arrival. Late packets
    // and those of an older spurt do not extend it, as they return before last_arrival is set.
    bool const may_still_come
        = peer.last_arrival && now - *peer.last_arrival <= VOICE_TICK * (peer.jitter_target + 2);
    if (later_packet_buffered(peer) || may_still_come) {
        conceal(peer, shared);
        result.produced = true;
        return result;
    }
    // The talk spurt has ended for now.
    peer.playing = false;
    // Anything left lies behind next_sequence and would otherwise become the starting point when
    // playback resumes.
    peer.buffer.clear();
    return result;
}

void tick_voice_peers(VoicePeers& peers, VoiceInstant now, VoiceMediaShared& shared, std::vector<uint64_t>& speaking)
{
    for (auto it = peers.begin(); it != peers.end();) {
        FramePlayed const played = play_peer_frame(it->second, now, shared);
        if (played.produced)
            speaking.push_back(it->first);
        // erase returns the following iterator, so removal does not break the loop. A peer removed
        // here may still be listed as speaking for this tick.
        it = played.live ? std::next(it) : peers.erase(it);
    }
}

VoiceInstant next_tick_after(VoiceInstant due, VoiceInstant now)
{
    VoiceInstant const next = due + VOICE_TICK;
    // With due at 100 ms, a call at 115 gives 120, and one at 145 gives 165 because 140 has
    // already passed.
    return next + VOICE_TICK < now ? now + VOICE_TICK : next;
}

namespace {

void apply_command(VoiceCommand command, VoicePeers& peers, VoiceMediaShared& shared, size_t target, size_t max)
{
    if (auto* remove = std::get_if<voice_command::Remove>(&command)) {
        peers.erase(remove->sender);
        return;
    }
    auto& attach = std::get<voice_command::Attach>(command);
    auto peer = make_peer_playout(std::move(attach.stream), target, max);
    if (!peer) {
        shared.set_media_error(
            "creating Opus decoder for " + std::to_string(attach.sender) + ": " + peer.error().one_line());
        return;
    }
    // Attaching a sender again replaces its whole entry, buffer and decoder included. If the
    // decoder could not be created, an existing entry stays as it was.
    peers.insert_or_assign(attach.sender, std::move(*peer));
}

} // namespace

void run_voice_playout(PlayoutThreadInputs inputs)
{
    os::set_current_thread_name("voice-decode");
    VoicePeers peers;
    VoiceInstant next_tick = VoiceClock::now() + VOICE_TICK;
    while (!inputs.stop->load(std::memory_order_acquire)) {
        for (;;) {
            TakeResult<VoiceCommand> command = inputs.commands.try_receive();
            if (!command) {
                if (command.error() == NothingTaken::closed)
                    inputs.stop->store(true, std::memory_order_release);
                break;
            }
            apply_command(std::move(*command), peers, *inputs.shared, inputs.jitter_target, inputs.jitter_max);
        }
        // Commands were applied first, so a sender attached in this pass is already known when its
        // packets are looked up.
        while (std::optional<net::VoiceServerPacket> packet = inputs.received->pop()) {
            auto const found = peers.find(packet->sender);
            if (found == peers.end())
                inputs.shared->count(VoiceCounter::UnknownSender);
            else
                accept_voice_packet(found->second, *packet, VoiceClock::now(), *inputs.shared);
        }
        VoiceInstant const now = VoiceClock::now();
        // Wake-ups for packets or commands also reach this point, and they must not play a frame
        // before it is due.
        if (now >= next_tick) {
            std::vector<uint64_t> speaking;
            speaking.reserve(peers.size());
            tick_voice_peers(peers, now, *inputs.shared, speaking);
            inputs.shared->replace_speaking(std::move(speaking));
            next_tick = next_tick_after(next_tick, now);
        }
        inputs.wake->park_for(std::max(next_tick - VoiceClock::now(), VoiceClock::duration::zero()));
    }
}

} // namespace tervanix::client::voice
