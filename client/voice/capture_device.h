#pragma once
// The capture device layer under voice capture: the host's input devices,
// their ids in a text form that reads back, their supported input
// configurations, and input streams that hand each buffer of interleaved
// samples to a data callback on the device's own thread. One implementation
// runs over SDL2's audio capture; tests use a fake host.
//
//     std::shared_ptr<CaptureHost> host = sdl_capture_host();
//     auto device = host->default_input();       // none: no default device
//     auto stream = (*device)->open(config, on_data, on_error);

#include "common/error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::client::voice {

// Signed 24-bit samples sit in 4-byte containers, the value as a signed
// 32-bit integer; unsigned ones likewise. `Other` is any format voice cannot
// read.
enum class SampleFormat : uint8_t { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64, Other };

// Bytes of one sample in its container.
size_t sample_format_bytes(SampleFormat format);

struct InputConfigRange {
    uint16_t channels = 0;
    uint32_t min_rate = 0; // Hz
    uint32_t max_rate = 0;
    SampleFormat format = SampleFormat::F32;
    bool operator==(const InputConfigRange&) const = default;
};

struct InputStreamConfig {
    uint16_t channels = 0;
    uint32_t rate = 0;
    SampleFormat format = SampleFormat::F32;
    bool operator==(const InputStreamConfig&) const = default;
};

// Called on the device's thread with interleaved samples in the stream's
// format; must not block.
using CaptureDataFn = std::function<void(std::span<const std::byte>)>;
using CaptureErrorFn = std::function<void(std::string)>;

// Dropping the stream closes it: once the destructor returns the callbacks
// are not called any more.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    virtual Result<void> start() = 0;
};

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual Result<std::string> id_text() const = 0;
    virtual Result<std::string> name() const = 0;
    virtual Result<std::vector<InputConfigRange>> input_ranges() const = 0;
    virtual Result<std::unique_ptr<CaptureStream>> open(
        const InputStreamConfig& config, CaptureDataFn on_data, CaptureErrorFn on_error) = 0;
};

class CaptureHost {
public:
    virtual ~CaptureHost() = default;
    virtual std::optional<std::unique_ptr<CaptureDevice>> default_input() = 0;
    virtual Result<std::vector<std::unique_ptr<CaptureDevice>>> input_devices() = 0;
    // An error when the text is not a device id of this layer; none when it
    // is one but no such device is present.
    virtual Result<std::optional<std::unique_ptr<CaptureDevice>>> find_input(std::string_view id_text) = 0;
};

// SDL2's audio capture. Device ids are "sdl:" followed by SDL's device name;
// SDL converts to whatever format and rate the stream asks for.
std::shared_ptr<CaptureHost> sdl_capture_host();

} // namespace tervanix::client::voice
