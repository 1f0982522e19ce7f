#pragma once
// The running voice pipeline: start_voice_capture checks the settings, opens
// the configured or default microphone (preferably at 48 kHz) and starts the
// encoder thread "voice-encode" and the playout thread "voice-decode". The
// one handle it returns is how the main thread changes the gain, hands in
// received packets, sends playout commands, reads a status snapshot and, by
// dropping it, stops everything. A microphone that cannot be opened does not
// stop voice: received voice still plays and the status says why.
//
//     auto media = start_voice_capture(config, *sdl_capture_host());
//     submit_received_voice(**media, packet);
//     VoiceStatus status = voice_status(**media);

#include "client/voice/capture.h"
#include "client/voice/capture_device.h"
#include "client/voice/codec.h"
#include "client/voice/jitter.h"
#include "common/channel.h"
#include "common/error.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tervanix::client::voice {

struct VoiceStatus {
    std::vector<uint64_t> speaking;
    std::optional<std::string> capture_device;
    std::optional<std::string> capture_error;
    std::optional<std::string> media_error;
    uint64_t capture_overruns = 0;
    uint64_t encoded_dropped = 0;
    uint64_t received_dropped = 0;
    uint64_t rejected_packets = 0;
    uint64_t concealed_frames = 0;
    uint64_t encode_failures = 0;
    uint64_t decode_errors = 0;
    uint64_t samples_played = 0;
    uint64_t unknown_sender = 0;
    uint32_t talk_spurt = 0;
    float level = 0;
    bool capture_live = false;
    bool transmitting = false;
};

struct VoiceInputDevice {
    std::string id; // the text the settings store as the input device
    std::string name;
    bool is_default = false;
    bool operator==(const VoiceInputDevice&) const = default;
};

// Neither copied nor moved: the threads and the capture callback hold parts
// of it. Dropping it stops capture and joins both threads.
class VoiceMedia {
public:
    VoiceMedia() = default;
    ~VoiceMedia();
    VoiceMedia(const VoiceMedia&) = delete;
    VoiceMedia& operator=(const VoiceMedia&) = delete;

    Sender<VoiceCommand> commands;
    std::unique_ptr<CaptureStream> capture;
    std::optional<std::string> capture_device;
    std::atomic<uint64_t> transmit { 0 };
    std::shared_ptr<VoiceQueue<EncodedVoicePacket>> encoded;
    std::shared_ptr<ReceivedVoiceQueue> received;
    std::shared_ptr<VoiceCaptureShared> capture_shared = std::make_shared<VoiceCaptureShared>();
    std::shared_ptr<VoiceMediaShared> media_shared = std::make_shared<VoiceMediaShared>();
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Parker> encoder_wake = std::make_shared<Parker>();
    std::shared_ptr<Parker> playout_wake = std::make_shared<Parker>();
    // Lives as long as the stream that calls into it.
    std::unique_ptr<CaptureCallbackState> callback_state;
    std::thread encoder;
    std::thread playout;
};

Result<std::unique_ptr<VoiceMedia>> start_voice_capture(const VoiceCaptureConfig& config, CaptureHost& host);
Result<void> set_microphone_gain(VoiceMedia& media, float gain);
// False only when the received queue is closed and the packet was dropped.
bool submit_received_voice(VoiceMedia& media, const net::VoiceServerPacket& packet);
// Offers a playout command without waiting; wakes the playout thread when
// the command was taken.
bool send_voice_command(VoiceMedia& media, VoiceCommand command);
VoiceStatus voice_status(const VoiceMedia& media);

// The rows of the settings window's microphone choice, sorted by name
// (ASCII case-insensitive), then by id.
Result<std::vector<VoiceInputDevice>> list_voice_input_devices(CaptureHost& host);

} // namespace tervanix::client::voice
