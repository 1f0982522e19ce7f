/*
 * Connects the microphone, the encoder thread and the playout thread around one VoiceMedia handle,
 * and takes them apart in its destructor. Samples travel from the device callback through the ring
 * to the encoder, whose packets land in the encoded queue; received packets and commands are
 * queued for the playout thread. The threads share ownership of the queues, stop flag and wake
 * objects, while the callback holds raw pointers into the handle, so the stream has to end before
 * the handle's parts do. Gain, counters and status pass through shared state while everything
 * runs.
 */
#include "client/voice/media.h"

#include <algorithm>
#include <system_error>

namespace tervanix::client::voice {

namespace {

struct ResolvedDevice {
    std::unique_ptr<CaptureDevice> device;
    std::string id_text;
    InputStreamConfig config;
};

// A configured id that is not found is an error and does not fall back to the default device. The
// id is read back from the device, so the status shows what was actually chosen.
Result<ResolvedDevice> resolve_device(const std::optional<std::string>& configured, CaptureHost& host)
{
    std::unique_ptr<CaptureDevice> device;
    if (configured) {
        auto found = host.find_input(*configured);
        if (!found)
            return std::unexpected(std::move(found).error().context("parsing voice input device id"));
        // There are two levels here: the outer result says whether the lookup worked, the inner
        // optional whether the device exists.
        if (!*found)
            return make_error("voice input device " + *configured + " is not available");
        device = std::move(**found);
    } else {
        auto found = host.default_input();
        if (!found)
            return make_error("no default voice input device is available");
        device = std::move(*found);
    }
    auto id = device->id_text();
    if (!id)
        return std::unexpected(std::move(id).error().context("reading voice input device id"));
    auto ranges = device->input_ranges();
    if (!ranges)
        return std::unexpected(std::move(ranges).error().context("reading voice input formats"));
    auto config = choose_stream_config(*ranges);
    if (!config)
        return make_error("voice input device has no PCM input format");
    return ResolvedDevice { std::move(device), std::move(*id), *config };
}

// std::thread reports a failed start by throwing; this turns it into a Result like the other
// start-up failures.
Result<std::thread> spawn(auto body)
{
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& error) {
        return make_error(error.what());
    }
}

// Opens and starts the stream; the callback state must outlive it.
Result<std::unique_ptr<CaptureStream>> open_capture(
    ResolvedDevice& resolved, CaptureCallbackState& callback, std::shared_ptr<VoiceCaptureShared> shared)
{
    // The sample callback refers to state owned by the handle, while the error callback keeps its
    // own shared reference.
    auto stream = resolved.device->open(
        resolved.config, [&callback](std::span<const std::byte> buffer) { capture_callback(callback, buffer); },
        [shared](std::string message) { shared->set_capture_error(std::move(message)); });
    if (!stream)
        return std::unexpected(std::move(stream).error());
    // When start fails, the opened stream is destroyed on return, before the caller resets the
    // callback state it refers to.
    if (auto started = (*stream)->start(); !started)
        return std::unexpected(std::move(started).error().context("starting voice input stream"));
    return std::move(*stream);
}

} // namespace

Result<std::unique_ptr<VoiceMedia>> start_voice_capture(const VoiceCaptureConfig& config, CaptureHost& host)
{
    if (auto checked = check_voice_capture_config(config); !checked)
        return std::unexpected(std::move(checked).error());

    // From here on, an early return runs the handle's destructor, which copes with queues not yet
    // made and threads not yet started.
    auto media = std::make_unique<VoiceMedia>();
    media->capture_shared->gain.store(config.microphone_gain);
    media->encoded = std::make_shared<VoiceQueue<EncodedVoicePacket>>(config.encoded_queue_packets);
    // Room for five full jitter buffers: a jitter_max of 10 gives 50 packets, shared by all
    // senders.
    media->received = std::make_shared<ReceivedVoiceQueue>(5 * config.jitter_max);

    Result<ResolvedDevice> resolved = resolve_device(config.input_device, host);
    // Without a device the encoder thread still starts, at VOICE_RATE, and simply receives no
    // samples.
    uint32_t const capture_rate = resolved ? resolved->config.rate : VOICE_RATE;
    auto ring = audio::make_spsc_ring<CapturedSample>(config.capture_queue_samples);

    // The ring's consumer is moved into the closure and from there into the thread body, which is
    // why the lambda is mutable.
    auto encoder = spawn([inputs = EncoderThreadInputs { std::move(ring.consumer), capture_rate, config.bitrate,
                              media->encoded, media->media_shared, media->stop, media->encoder_wake }]() mutable {
        run_voice_encoder(std::move(inputs));
    });
    if (!encoder)
        return std::unexpected(std::move(encoder).error());
    media->encoder = std::move(*encoder);

    // A placeholder, since both branches below assign the real outcome.
    Result<std::unique_ptr<CaptureStream>> stream = std::unexpected(Error::msg(""));
    if (resolved) {
        // Allocated on the heap so that its address stays fixed while the stream's callback refers
        // to it. The pointer to transmit also holds, because VoiceMedia cannot be moved.
        media->callback_state = std::make_unique<CaptureCallbackState>(CaptureCallbackState {
            .shared = media->capture_shared.get(),
            .transmit = &media->transmit,
            .ring = std::move(ring.producer),
            .encoder_wake = media->encoder_wake.get(),
            .channels = resolved->config.channels,
            .format = resolved->config.format,
        });
        stream = open_capture(*resolved, *media->callback_state, media->capture_shared);
    } else {
        stream = std::unexpected(std::move(resolved).error());
    }
    if (stream) {
        media->capture = std::move(*stream);
        media->capture_device = resolved->id_text;
    } else {
        // The capture error keeps the error's own message, not its causes.
        media->callback_state.reset();
        media->capture_shared->set_capture_error(stream.error().message());
    }

    auto [commands, command_receiver] = make_bounded_channel<VoiceCommand>(VOICE_COMMAND_CAPACITY);
    media->commands = std::move(commands);
    auto playout = spawn([inputs = PlayoutThreadInputs { std::move(command_receiver), media->received,
                              media->media_shared, media->stop, media->playout_wake, config.jitter_target,
                              config.jitter_max }]() mutable { run_voice_playout(std::move(inputs)); });
    if (!playout)
        return std::unexpected(std::move(playout).error()); // the handle's destructor stops the encoder
    media->playout = std::move(*playout);
    return media;
}

VoiceMedia::~VoiceMedia()
{
    // Clears only the transmit flag and leaves the talk spurt id in the same word intact.
    transmit.fetch_and(~TRANSMIT_BIT);
    // Must be explicit: members are destroyed in reverse order of declaration, so callback_state
    // would otherwise go before the stream that calls into it.
    capture.reset();
    capture_device.reset();
    // Set before the unparks below, or a woken thread could find the flag still clear and park
    // again, delaying the join.
    stop->store(true, std::memory_order_release);
    if (encoded)
        encoded->close();
    if (received)
        received->close();
    encoder_wake->unpark();
    playout_wake->unpark();
    if (encoder.joinable())
        encoder.join();
    if (playout.joinable())
        playout.join();
}

Result<void> set_microphone_gain(VoiceMedia& media, float gain)
{
    // A rejected gain leaves the current one in force.
    if (auto checked = check_microphone_gain(gain); !checked)
        return checked;
    media.capture_shared->gain.store(gain);
    return {};
}

bool submit_received_voice(VoiceMedia& media, const net::VoiceServerPacket& packet)
{
    VoicePush const pushed = media.received->push(packet);
    if (pushed == VoicePush::Closed)
        return false;
    // The new packet was queued at the expense of the oldest one, so this counts a loss but still
    // returns true.
    if (pushed == VoicePush::QueuedDroppedOldest)
        media.media_shared->count(VoiceCounter::ReceivedDropped);
    media.playout_wake->unpark();
    return true;
}

bool send_voice_command(VoiceMedia& media, VoiceCommand command)
{
    // A command that is not taken is not kept for later, and the playout thread is not woken.
    if (!media.commands.try_send(std::move(command)))
        return false;
    media.playout_wake->unpark();
    return true;
}

VoiceStatus voice_status(const VoiceMedia& media)
{
    const VoiceMediaShared& shared = *media.media_shared;
    // Loaded once so that the talk spurt and the transmitting flag come from the same moment. The
    // counters are read one by one and may move between reads.
    uint64_t const word = media.transmit.load();
    auto counter = [&](VoiceCounter which) { return shared.counter(which); };
    return VoiceStatus {
        .speaking = shared.speaking_copy(),
        .capture_device = media.capture ? media.capture_device : std::nullopt,
        .capture_error = media.capture_shared->capture_error_copy(),
        .media_error = shared.media_error_copy(),
        .capture_overruns = media.capture_shared->overruns.load(),
        .encoded_dropped = counter(VoiceCounter::EncodedDropped),
        .received_dropped = counter(VoiceCounter::ReceivedDropped),
        .rejected_packets = counter(VoiceCounter::RejectedPackets),
        .concealed_frames = counter(VoiceCounter::ConcealedFrames),
        .encode_failures = counter(VoiceCounter::EncodeFailures),
        .decode_errors = counter(VoiceCounter::DecodeErrors),
        .samples_played = counter(VoiceCounter::SamplesPlayed),
        .unknown_sender = counter(VoiceCounter::UnknownSender),
        .talk_spurt = static_cast<uint32_t>(word),
        .level = media.capture_shared->level.load(),
        .capture_live = media.capture != nullptr && !media.capture_shared->capture_failed.load(),
        .transmitting = (word & TRANSMIT_BIT) != 0,
    };
}

Result<std::vector<VoiceInputDevice>> list_voice_input_devices(CaptureHost& host)
{
    // Stays empty when there is no default device or its id cannot be read; then no row is marked
    // as default.
    std::optional<std::string> default_id;
    if (auto device = host.default_input())
        if (auto id = (*device)->id_text())
            default_id = std::move(*id);
    auto devices = host.input_devices();
    if (!devices)
        return std::unexpected(std::move(devices).error().context("enumerating voice input devices"));
    std::vector<VoiceInputDevice> rows;
    for (const auto& device : *devices) {
        auto id = device->id_text();
        // A device without a readable id is left out, because the settings would have nothing to
        // store for it.
        if (!id)
            continue;
        // A name that cannot be read shows the id instead.
        auto name = device->name();
        rows.push_back({ *id, name ? *name : *id, default_id && *default_id == *id });
    }
    // Only A to Z change; other bytes stay as they are. Without this "Beta" would sort before
    // "alpha", as capitals have lower codes.
    auto lowered = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const VoiceInputDevice& a, const VoiceInputDevice& b) {
        std::string const left = lowered(a.name);
        std::string const right = lowered(b.name);
        return left != right ? left < right : a.id < b.id;
    });
    return rows;
}

} // namespace tervanix::client::voice
