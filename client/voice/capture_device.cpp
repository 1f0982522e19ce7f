/*
 * Lists and opens SDL2 capture devices behind the host, device and stream interfaces. The host
 * starts SDL's audio subsystem and shares ownership of it with its devices and their streams, so
 * it shuts down after the last of them is gone, in whatever order they are dropped. A device is
 * just a name and a channel count; opening it creates a stream that holds the real SDL device.
 * That stream begins paused, delivers buffers once started, and reports its own removal through an
 * event watch that its destructor takes off before closing the device.
 */
#include "client/voice/capture_device.h"

#include <SDL.h>

#include <utility>

namespace tervanix::client::voice {

size_t sample_format_bytes(SampleFormat format)
{
    switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8:
        return 1;
    case SampleFormat::I16:
    case SampleFormat::U16:
        return 2;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64:
        return 8;
    case SampleFormat::Other:
        return 0;
    // Covers I32, U32 and F32, and also I24 and U24, whose 4-byte containers count rather than
    // their 3 bytes of value.
    default:
        return 4;
    }
}

namespace {

// id_text puts this in front of the device name and find_input demands it, so changing it makes
// ids stored earlier unreadable.
constexpr std::string_view id_prefix = "sdl:";

// Holds SDL's audio subsystem open for as long as it lives, with the events
// that tell of a device removed.
struct SdlAudioSubsystem {
    SdlAudioSubsystem() { ok = SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) == 0; }
    ~SdlAudioSubsystem()
    {
        // SDL counts initialisations per subsystem, so a quit without a successful start would
        // take away a reference held by someone else.
        if (ok)
            SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
    }
    // A copy would quit the subsystem a second time; sharing goes through shared_ptr instead.
    SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
    SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;
    bool ok = false;
};

// SDL stops calling back a capture device that went away and says so only
// with an event, so the stream watches the events for its own removal.
class SdlCaptureStream final : public CaptureStream {
public:
    SdlCaptureStream(std::shared_ptr<SdlAudioSubsystem> subsystem, CaptureDataFn on_data, CaptureErrorFn on_error)
        : m_subsystem(std::move(subsystem))
        , m_on_data(std::move(on_data))
        , m_on_error(std::move(on_error))
    {
    }
    ~SdlCaptureStream() override
    {
        // Zero means open failed or was not called, so there is neither a watch nor a device to
        // undo.
        if (m_device == 0)
            return;
        // Once the watch is gone no event thread is inside it any more.
        SDL_DelEventWatch(&SdlCaptureStream::watch_removal, this);
        // The members are destroyed only after this body, so m_on_data still exists for a callback
        // that runs while the device is closing.
        SDL_CloseAudioDevice(m_device);
    }

    Result<void> open(const std::string& name, const InputStreamConfig& config)
    {
        SDL_AudioSpec want {};
        want.freq = static_cast<int>(config.rate);
        // Anything other than I16 becomes float here; SdlCaptureDevice::open has already turned
        // away formats that are neither.
        want.format = config.format == SampleFormat::I16 ? AUDIO_S16SYS : AUDIO_F32SYS;
        want.channels = static_cast<Uint8>(config.channels);
        // Counted in sample frames per callback: 480 are 10 ms at 48 kHz.
        want.samples = 480;
        want.callback = &SdlCaptureStream::callback;
        want.userdata = this;
        SDL_AudioSpec have {};
        // The final 0 allows SDL no deviation from `want`, so it converts internally and the
        // callback gets exactly the requested rate, format and channels. That is why `have` is not
        // looked at afterwards.
        m_device = SDL_OpenAudioDevice(name.c_str(), 1, &want, &have, 0);
        if (m_device == 0)
            return make_error("opening SDL capture device \"" + name + "\": " + SDL_GetError());
        // The name is set before the watch is added, because watch_removal may run on another
        // thread at once and reads it.
        m_name = name;
        SDL_AddEventWatch(&SdlCaptureStream::watch_removal, this);
        return {};
    }

    Result<void> start() override
    {
        // SDL opens devices paused; no data arrives until this call.
        SDL_PauseAudioDevice(m_device, 0);
        return {};
    }

private:
    static void callback(void* self, Uint8* stream, int length)
    {
        // `length` is in bytes, as the data function expects. The buffer belongs to SDL, so its
        // contents must be used or copied before returning.
        auto* me = static_cast<SdlCaptureStream*>(self);
        me->m_on_data(std::span(reinterpret_cast<const std::byte*>(stream), static_cast<size_t>(length)));
    }

    // Called on whichever thread posts the event; the answer keeps it queued.
    static int SDLCALL watch_removal(void* self, SDL_Event* event)
    {
        auto* me = static_cast<SdlCaptureStream*>(self);
        // For a removal, `which` holds the id of the opened device, not a list index, so other
        // streams' devices do not match. The capture flag is checked too because playback devices
        // raise the same event.
        if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture != 0
            && event->adevice.which == me->m_device && me->m_on_error)
            me->m_on_error("voice input device \"" + me->m_name + "\" was removed");
        return 1;
    }

    // Keeps SDL's audio running for this stream even after its host and device objects are gone.
    std::shared_ptr<SdlAudioSubsystem> m_subsystem;
    CaptureDataFn m_on_data;
    CaptureErrorFn m_on_error;
    std::string m_name;
    SDL_AudioDeviceID m_device = 0;
};

class SdlCaptureDevice final : public CaptureDevice {
public:
    // A channel count of 0 means SDL could not tell; the device is then treated as mono.
    SdlCaptureDevice(std::shared_ptr<SdlAudioSubsystem> subsystem, std::string name, int channels)
        : m_subsystem(std::move(subsystem))
        , m_name(std::move(name))
        , m_channels(channels > 0 ? static_cast<uint16_t>(channels) : 1)
    {
    }

    Result<std::string> id_text() const override { return std::string(id_prefix) + m_name; }
    Result<std::string> name() const override { return m_name; }

    // SDL converts whatever the device delivers, so any rate up to 48 kHz in
    // float or 16-bit at the device's own channel count can be had.
    Result<std::vector<InputConfigRange>> input_ranges() const override
    {
        // Both entries share channels and rates, so format decides in choose_stream_config: F32
        // ranks 12 and I16 ranks 6, which gives F32 at 48000.
        return std::vector<InputConfigRange> {
            { m_channels, 8000, 48000, SampleFormat::I16 },
            { m_channels, 8000, 48000, SampleFormat::F32 },
        };
    }

    Result<std::unique_ptr<CaptureStream>> open(
        const InputStreamConfig& config, CaptureDataFn on_data, CaptureErrorFn on_error) override
    {
        if (config.format != SampleFormat::F32 && config.format != SampleFormat::I16)
            return make_error("SDL capture streams are float or 16-bit");
        auto stream = std::make_unique<SdlCaptureStream>(m_subsystem, std::move(on_data), std::move(on_error));
        // On failure the stream is destroyed with m_device still 0, so its destructor has nothing
        // to close.
        if (auto opened = stream->open(m_name, config); !opened)
            return std::unexpected(std::move(opened).error());
        return std::unique_ptr<CaptureStream>(std::move(stream));
    }

private:
    std::shared_ptr<SdlAudioSubsystem> m_subsystem;
    std::string m_name;
    uint16_t m_channels;
};

class SdlCaptureHost final : public CaptureHost {
public:
    // A failed SDL start does not throw; it stays recorded in `ok`, which default_input and
    // input_devices test before touching SDL.
    SdlCaptureHost()
        : m_subsystem(std::make_shared<SdlAudioSubsystem>())
    {
    }

    std::optional<std::unique_ptr<CaptureDevice>> default_input() override
    {
        if (!m_subsystem->ok)
            return std::nullopt;
        char* name = nullptr;
        SDL_AudioSpec spec {};
        if (SDL_GetDefaultAudioInfo(&name, &spec, 1) == 0 && name) {
            // SDL allocated the name for the caller, so it is copied first and then released with
            // SDL_free.
            std::string text(name);
            SDL_free(name);
            return std::make_unique<SdlCaptureDevice>(m_subsystem, std::move(text), spec.channels);
        }
        // Without a named default, the first device stands in for it.
        auto devices = input_devices();
        // This interface has no place for an error, so a failed listing also ends up as no default
        // device.
        if (!devices || devices->empty())
            return std::nullopt;
        return std::move(devices->front());
    }

    Result<std::vector<std::unique_ptr<CaptureDevice>>> input_devices() override
    {
        if (!m_subsystem->ok)
            return make_error(std::string("starting SDL audio: ") + SDL_GetError());
        std::vector<std::unique_ptr<CaptureDevice>> devices;
        // SDL may answer -1 when it cannot list devices; the loop then does not run and the list
        // is empty.
        int const count = SDL_GetNumAudioDevices(1);
        for (int i = 0; i < count; ++i) {
            char const* name = SDL_GetAudioDeviceName(i, 1);
            if (!name)
                continue;
            SDL_AudioSpec spec {};
            // A failed query keeps the device in the list with 0 channels, which its constructor
            // turns into mono.
            int const channels = SDL_GetAudioDeviceSpec(i, 1, &spec) == 0 ? spec.channels : 0;
            devices.push_back(std::make_unique<SdlCaptureDevice>(m_subsystem, name, channels));
        }
        return devices;
    }

    Result<std::optional<std::unique_ptr<CaptureDevice>>> find_input(std::string_view id_text) override
    {
        // Tested first so that text in another form is an error, while a well-formed id of an
        // unplugged device yields an empty optional.
        if (!id_text.starts_with(id_prefix))
            return make_error("not an SDL capture device id");
        auto devices = input_devices();
        if (!devices)
            return std::unexpected(std::move(devices).error());
        // Ids are compared as whole texts, with case, and the first match is moved out of the
        // list; the other devices are dropped with it.
        for (auto& device : *devices)
            if (auto id = device->id_text(); id && *id == id_text)
                return std::optional(std::move(device));
        return std::optional<std::unique_ptr<CaptureDevice>>();
    }

private:
    std::shared_ptr<SdlAudioSubsystem> m_subsystem;
};

} // namespace

std::shared_ptr<CaptureHost> sdl_capture_host()
{
    return std::make_shared<SdlCaptureHost>();
}

} // namespace tervanix::client::voice
