/*
 * Keeps a capture and playback pipeline in step with the party and the audio settings. Each frame
 * rebuilds the peer set, starts or updates capture, matches the attached streams to the peers,
 * then applies mutes and moves encoded packets to the network. Received packets are filtered
 * against the same session state, so it must be synced before they can pass. Failures become text
 * in session.error and the frame carries on.
 */
#include "client/voice/party_voice.h"

#include <algorithm>

namespace tervanix::client::voice {

namespace {

bool is_blocked(const chat::ChatState& chat, uint64_t pilot)
{
    return chat.store.blocked.contains(pilot);
}

// Tells the playout thread to forget every attached member; refused
// commands are dropped.
void remove_attached_from_playout(PartyVoiceSession& session)
{
    if (!session.media)
        return;
    for (const auto& [pilot, stream] : session.attached)
        (void)send_voice_command(*session.media, voice_command::Remove { pilot });
}

// Rebuilds the peer set on each call, so members who left or went offline drop out. The own pilot
// is left out only when own_pilot is known.
void follow_party(PartyVoiceSession& session, const std::optional<net::PartySnapshot>& party,
    std::optional<uint64_t> own_pilot)
{
    std::optional<uint64_t> const id = party ? std::optional(party->id.value) : std::nullopt;
    // Mutes last for one party: leaving or switching changes the id and clears them, while a fresh
    // snapshot of the same party keeps them.
    if (session.party != id)
        session.muted.clear();
    session.party = id;
    session.own_pilot = own_pilot;
    session.voice_peers.clear();
    if (!party)
        return;
    for (const net::PartyMember& member : party->members)
        if (member.presence && (!own_pilot || member.pilot.value != *own_pilot))
            session.voice_peers.insert(member.pilot.value);
}

void start_or_update_capture(
    PartyVoiceSession& session, engine::AudioSystem& audio, const ClientAudioSettings& settings, VoiceInstant now)
{
    // capture_device is set only once a start has succeeded, so a match means the pipeline exists
    // and only the gain needs applying. Any difference leads to a full restart.
    if (session.capture_device && *session.capture_device == settings.input_device) {
        if (session.media)
            if (auto applied = set_microphone_gain(*session.media, settings.microphone_gain); !applied)
                session.error = "Could not apply microphone gain: " + applied.error().one_line();
        session.capture_device = settings.input_device;
        session.microphone_gain = settings.microphone_gain;
        return;
    }
    // After a failure at 10 s with the 3 s delay, calls before 13 s return here, even if another
    // device has been chosen meanwhile.
    if (session.retry_after && now < *session.retry_after)
        return;
    // Unsets capture_device, so a failed start below is tried again later, and empties attached,
    // so sync_streams hands every peer to the new pipeline.
    detach_party_voice(session, audio);
    if (!session.host)
        session.host = sdl_capture_host();
    auto media = start_voice_capture(party_voice_capture_config(settings), *session.host);
    if (!media) {
        session.error = "Could not start party voice: " + media.error().one_line();
        session.retry_after = now + VOICE_RETRY_DELAY;
        return;
    }
    session.media = std::move(*media);
    session.capture_device = settings.input_device;
    session.microphone_gain = settings.microphone_gain;
    session.retry_after.reset();
    session.error.reset();
}

// Needs session.media to be set. With peers {2, 3} and attached {1, 2}, pilot 1 is detached, 2 is
// left alone and 3 is attached.
void sync_streams(PartyVoiceSession& session, engine::AudioSystem& audio)
{
    for (auto it = session.attached.begin(); it != session.attached.end();) {
        if (session.voice_peers.contains(it->first)) {
            ++it;
            continue;
        }
        (void)send_voice_command(*session.media, voice_command::Remove { it->first });
        engine::detach_voice_stream(audio, it->second, PEER_FADE);
        it = session.attached.erase(it);
    }
    for (uint64_t pilot : session.voice_peers) {
        if (session.attached.contains(pilot))
            continue;
        auto stream = engine::attach_voice_stream(audio, PEER_STREAM_SAMPLES, 1.0f, session.muted.contains(pilot));
        if (!stream) {
            session.error = "Could not attach party voice output";
            continue;
        }
        // Taken before the move below, since the id is needed afterwards to detach on failure or
        // to record the stream.
        engine::SoundId const id = stream->id();
        if (!send_voice_command(*session.media, voice_command::Attach { std::move(*stream), pilot })) {
            // Tried again on the next sync.
            engine::detach_voice_stream(audio, id, engine::Duration::zero());
            session.error = "Party voice decoder is busy";
            continue;
        }
        session.attached.emplace(pilot, id);
    }
}

} // namespace

VoiceCaptureConfig party_voice_capture_config(const ClientAudioSettings& settings)
{
    return VoiceCaptureConfig {
        .input_device = settings.input_device,
        .microphone_gain = settings.microphone_gain,
        .capture_queue_samples = 4800,
        .encoded_queue_packets = 8,
        .bitrate = 24000,
        .jitter_target = 3,
        .jitter_max = 10,
    };
}

void sync_party_voice(PartyVoiceSession& session, engine::AudioSystem& audio,
    const std::optional<net::PartySnapshot>& party, std::optional<uint64_t> own_pilot,
    const ClientAudioSettings& settings, bool settings_window_open, VoiceInstant now)
{
    follow_party(session, party, own_pilot);
    // Needs a party, unlike wanted below: with only the settings window open, capture runs but no
    // received packet is routed and no talk spurt starts.
    session.voice_active = session.party.has_value() && settings.voice_enabled;
    // The settings window shows the input level, so capture runs for it too.
    bool const wanted = settings.voice_enabled && (session.party || settings_window_open);
    if (!wanted) {
        detach_party_voice(session, audio);
        // Whatever went wrong with voice no longer concerns a pilot who has
        // turned it off or left the party; a failed start still waits out
        // its retry delay.
        session.error.reset();
        return;
    }
    start_or_update_capture(session, audio, settings, now);
    if (session.media)
        sync_streams(session, audio);
}

void detach_party_voice(PartyVoiceSession& session, engine::AudioSystem& audio)
{
    // Must come before media is reset, because the transmit word and the remove commands go
    // through it; attached must stay filled until both loops have walked it.
    if (session.media) {
        session.media->transmit.fetch_and(~TRANSMIT_BIT);
        remove_attached_from_playout(session);
    }
    for (const auto& [pilot, stream] : session.attached)
        engine::detach_voice_stream(audio, stream, PEER_FADE);
    session.attached.clear();
    session.media.reset();
    session.capture_device.reset();
    session.speaking.clear();
    session.capture_live = false;
}

void flush_party_voice_peers(PartyVoiceSession& session)
{
    remove_attached_from_playout(session);
    session.attached.clear();
}

void route_voice_packet(PartyVoiceSession& session, const net::VoiceServerPacket& packet, const chat::ChatState& chat)
{
    // Late packets from an earlier party fail the party test, and the own pilot is not among the
    // peers once own_pilot is known. The media test guards the dereference below.
    bool const wanted = session.voice_active && session.party && packet.party == *session.party
        && session.voice_peers.contains(packet.sender) && !session.muted.contains(packet.sender)
        && !is_blocked(chat, packet.sender) && session.media;
    if (!wanted)
        return;
    if (!submit_received_voice(*session.media, packet))
        session.error = "voice media worker has stopped";
}

uint32_t next_talk_spurt(uint32_t previous)
{
    uint32_t const next = previous + 1;
    return next == 0 ? 1 : next;
}

void update_voice_transmit(PartyVoiceSession& session, Sender<net::OutgoingVoicePacket>& voice_out,
    bool push_to_talk_held, const chat::ChatState& chat)
{
    if (!session.media) {
        session.speaking.clear();
        session.capture_live = false;
        return;
    }
    VoiceMedia& media = *session.media;
    // The low 32 bits carry the talk spurt id. From id 5 with the bit clear, a press stores the
    // bit with id 6, holding changes nothing, and the press after a release gives 7. A failed
    // exchange reloads word, so the bit is tested again.
    uint64_t word = media.transmit.load();
    if (push_to_talk_held && session.voice_active) {
        // One press is one talk spurt: the id moves on only when the bit was clear.
        while ((word & TRANSMIT_BIT) == 0
            && !media.transmit.compare_exchange_weak(
                word, TRANSMIT_BIT | next_talk_spurt(static_cast<uint32_t>(word)))) {
        }
    } else {
        media.transmit.fetch_and(~TRANSMIT_BIT);
    }

    // Runs whether or not the key is held, so packets encoded before a release still go out.
    while (std::optional<EncodedVoicePacket> packet = media.encoded->pop())
        (void)voice_out.try_send(*packet); // a full or closed channel drops it

    VoiceStatus const status = voice_status(media);
    session.capture_live = status.capture_live;
    session.input_level = status.level;
    session.speaking.clear();
    for (uint64_t pilot : status.speaking)
        if (!session.muted.contains(pilot) && !is_blocked(chat, pilot))
            session.speaking.push_back(pilot);
    // The own pilot is added from the transmit status, and only while the microphone is live.
    if (status.transmitting && status.capture_live && session.own_pilot)
        session.speaking.push_back(*session.own_pilot);
    // A capture error wins over a media error. With neither, an earlier text stays until it is
    // replaced, a start succeeds or voice is no longer wanted.
    if (status.capture_error)
        session.error = status.capture_error;
    else if (status.media_error)
        session.error = status.media_error;
}

// Belongs after the sync, because sync_streams opens streams with only the pilot's own mutes.
// Setting the gain on every call also lifts the mute once a pilot is unblocked.
void apply_party_voice_safety_mute(PartyVoiceSession& session, engine::AudioSystem& audio, const chat::ChatState& chat)
{
    for (const auto& [pilot, stream] : session.attached) {
        bool const mute = session.muted.contains(pilot) || is_blocked(chat, pilot);
        if (auto applied = engine::set_voice_stream_gain(audio, stream, 1.0f, mute); !applied)
            session.error = "Could not apply party voice safety mute: " + applied.error().one_line();
    }
}

void set_party_member_mute(PartyVoiceSession& session, engine::AudioSystem& audio, uint64_t pilot)
{
    // Only current peers can be toggled. The choice is stored even when the peer has no stream
    // yet, and sync_streams reads it when it attaches one.
    if ((session.own_pilot && pilot == *session.own_pilot) || !session.voice_peers.contains(pilot))
        return;
    bool const mute = !session.muted.contains(pilot);
    if (mute)
        session.muted.insert(pilot);
    else
        session.muted.erase(pilot);
    if (auto found = session.attached.find(pilot); found != session.attached.end())
        if (auto applied = engine::set_voice_stream_gain(audio, found->second, 1.0f, mute); !applied)
            session.error = "Could not update party mute: " + applied.error().one_line();
}

bool push_to_talk_held(const engine::InputState& input, const InputBinding& binding, PushToTalkBlockers blockers)
{
    if (blockers.settings_window_open || blockers.listening_for_binding || blockers.chat_composer_open
        || blockers.contract_log_open)
        return false;
    if (auto const* key = std::get_if<KeyboardKey>(&binding))
        return engine::key_held_focused(input, key_to_window_key_code(key->key));
    if (auto button = binding_mouse_button(binding))
        return engine::mouse_button_held_focused(input, *button);
    return false;
}

void run_party_voice_frame(PartyVoiceSession& session, engine::AudioSystem& audio, const PartyVoiceFrame& frame)
{
    // The flush precedes the sync, which skips pilots still in attached; the sync precedes the
    // transmit step, which reads the voice_active it sets. The frame's party, settings, chat and
    // voice_out must not be null.
    if (frame.output_reopened)
        flush_party_voice_peers(session);
    sync_party_voice(
        session, audio, *frame.party, frame.own_pilot, *frame.settings, frame.settings_window_open, frame.now);
    apply_party_voice_safety_mute(session, audio, *frame.chat);
    update_voice_transmit(session, *frame.voice_out, frame.push_to_talk_held, *frame.chat);
}

} // namespace tervanix::client::voice
