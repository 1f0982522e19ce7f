/*
 * Opens SDL audio output and keeps the references to SDL's audio subsystem balanced around it.
 * Listing holds a reference only for the length of the call, while open() passes its reference on
 * to the stream, whose close() gives it back. Once started, SDL calls the static callback on its
 * own thread, which turns the byte buffer into frames for the render function.
 */
#include "platform/audio/device.h"

#include <SDL2/SDL.h>

#include <utility>

namespace tervanix::audio {

static constexpr int preferred_sample_rate = 48000;
static constexpr int device_buffer_frames = 512;

namespace {

// Keeps SDL's audio subsystem up for as long as it lives.
class AudioSubsystem {
public:
    static Result<AudioSubsystem> start()
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return make_error(std::string("initialising SDL audio: ") + SDL_GetError());
        return AudioSubsystem();
    }
    // The guard is moved out through Result and TRY; the emptied source must not quit the
    // subsystem a second time.
    AudioSubsystem(AudioSubsystem&& other) noexcept
        : m_active(std::exchange(other.m_active, false))
    {
    }
    ~AudioSubsystem()
    {
        if (m_active)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // Hands the subsystem reference over to the caller.
    void keep() { m_active = false; }

private:
    AudioSubsystem() = default;
    bool m_active = true;
};

} // namespace

Result<std::vector<OutputDeviceInfo>> list_output_devices()
{
    auto subsystem = TRY(AudioSubsystem::start());
    std::optional<std::string> default_name;
    char* name = nullptr;
    SDL_AudioSpec spec;
    // SDL allocates the name, so it is copied and then freed. Without a default name, no device is
    // marked as default.
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name) {
        default_name = name;
        SDL_free(name);
    }
    int const count = SDL_GetNumAudioDevices(0);
    if (count < 0)
        return make_error(std::string("SDL cannot list audio devices: ") + SDL_GetError());
    std::vector<OutputDeviceInfo> devices;
    for (int i = 0; i < count; ++i) {
        char const* device_name = SDL_GetAudioDeviceName(i, 0);
        if (!device_name)
            continue;
        devices.push_back({ device_name, default_name && *default_name == device_name });
    }
    return devices;
}

Result<std::unique_ptr<OutputStream>> OutputStream::open(std::optional<std::string> const& device,
    RenderFunction render, void* user)
{
    auto subsystem = TRY(AudioSubsystem::start());
    std::unique_ptr<OutputStream> stream(new OutputStream());
    stream->m_render = render;
    stream->m_user = user;

    SDL_AudioSpec want {};
    want.freq = preferred_sample_rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = device_buffer_frames;
    want.callback = &OutputStream::callback;
    // The stream lives on the heap, so this address stays the same when the unique_ptr is
    // returned.
    want.userdata = stream.get();
    SDL_AudioSpec have {};
    // Only the rate may differ from the request. SDL converts format and channel count itself, so
    // the callback can rely on stereo floats.
    SDL_AudioDeviceID const id = SDL_OpenAudioDevice(device ? device->c_str() : nullptr, 0, &want, &have,
        SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (id == 0)
        return make_error(std::string("SDL cannot open the audio device: ") + SDL_GetError());
    if (have.freq <= 0) {
        SDL_CloseAudioDevice(id);
        return make_error("SDL opened the audio device without a sample rate");
    }
    stream->m_device = id;
    stream->m_sample_rate = static_cast<uint32_t>(have.freq);
    stream->m_subsystem = true;
    // From here the stream owes the matching quit. On the error returns above, the guard still
    // does it.
    subsystem.keep();
    return stream;
}

OutputStream::~OutputStream() { close(); }

void OutputStream::start()
{
    if (m_device != 0)
        SDL_PauseAudioDevice(m_device, 0);
}

void OutputStream::close()
{
    // Clearing each field after its release lets close() run again from the destructor without
    // effect.
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
    if (m_subsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_subsystem = false;
    }
}

void OutputStream::callback(void* self, uint8_t* stream, int length)
{
    auto* output = static_cast<OutputStream*>(self);
    size_t const frames = length < 0 ? 0 : static_cast<size_t>(length) / sizeof(Frame);
    // SDL hands a byte buffer of interleaved stereo floats; Frame has that layout.
    static_assert(sizeof(Frame) == 2 * sizeof(float));
    output->m_render(output->m_user, std::span<Frame>(reinterpret_cast<Frame*>(stream), frames));
}

} // namespace tervanix::audio
