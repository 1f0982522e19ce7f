#pragma once
// The audio output device: listing the host's outputs and running a stream
// that asks a render function for stereo float frames on SDL's audio thread.

#include "common/error.h"
#include "platform/audio/mixer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tervanix::audio {

struct OutputDeviceInfo {
    // SDL names its devices by their display name; the name is the id.
    std::string name;
    bool is_default = false;
};

// The host's output devices in SDL's order.
Result<std::vector<OutputDeviceInfo>> list_output_devices();

class OutputStream {
public:
    // Runs on the audio thread; must fill every frame.
    using RenderFunction = void (*)(void* user, std::span<Frame> out);

    // Opens the named device (the default output when none) at 48 kHz if the
    // device allows, otherwise at its own rate. It stays paused until start(),
    // so the caller can set up its renderer for the device's rate first.
    static Result<std::unique_ptr<OutputStream>> open(std::optional<std::string> const& device,
        RenderFunction render, void* user);
    ~OutputStream();

    // The pointer handed to the render function; set before start().
    void set_user(void* user) { m_user = user; }
    void start();
    OutputStream(OutputStream const&) = delete;
    OutputStream& operator=(OutputStream const&) = delete;

    uint32_t sample_rate() const { return m_sample_rate; }
    // Stops the device; render is not called any more once this returns.
    void close();

private:
    OutputStream() = default;
    static void callback(void* self, uint8_t* stream, int length);

    uint32_t m_device = 0;
    uint32_t m_sample_rate = 0;
    bool m_subsystem = false;
    RenderFunction m_render = nullptr;
    void* m_user = nullptr;
};

} // namespace tervanix::audio
