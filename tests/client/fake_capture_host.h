/*
 * Opening a device stores a new shared record in the host's `last_stream` and hands the caller a
 * stream that holds the same record. A test can then push samples through the callbacks the code
 * under test passed in. The stream's start and destructor set flags in the record under its mutex,
 * and `feed` reads them under the same mutex, so samples arrive between start and destruction and
 * are dropped outside that span. Devices keep a pointer into the host, so the host must stay alive
 * and in place while they can still be opened.
 */
#pragma once
// A capture device layer for voice tests: devices described by plain
// records, streams that the test feeds by hand on its own thread.

#include "tests/client/client_test_namespace.h"
#include "client/voice/capture_device.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tervanix::client::test {

using voice::CaptureDataFn;
using voice::CaptureErrorFn;
using voice::InputConfigRange;
using voice::InputStreamConfig;
using voice::SampleFormat;

struct FakeDeviceSpec {
    std::string id; // the id text is "fake:" + id
    std::string name;
    std::vector<InputConfigRange> ranges { { 1, 8000, 48000, SampleFormat::F32 } };
    // Makes `open` return an error before it creates a record, so the host's `last_stream` keeps
    // its earlier value.
    bool fail_open = false;
    // Lets `open` succeed and fails `start` instead: the record exists but stays unstarted, and
    // feeding it delivers nothing.
    bool fail_start = false;
};

// The stream a device opened; feeding a closed one does nothing.
struct FakeStreamRecord {
    InputStreamConfig config;
    CaptureDataFn on_data;
    // `feed` leaves this callback alone; a test that wants a stream error has to call it on the
    // record itself.
    CaptureErrorFn on_error;
    bool started = false;
    bool closed = false;
    std::mutex mutex;

    void feed(std::span<const float> interleaved)
    {
        // The lock is held while `on_data` runs, so a destructor on another thread waits for the
        // callback to return. For the same reason the callback must not start or destroy its own
        // stream: that would lock this mutex a second time.
        std::lock_guard lock(mutex);
        if (started && !closed)
            on_data(std::as_bytes(interleaved));
    }
};

class FakeCaptureStream final : public voice::CaptureStream {
public:
    FakeCaptureStream(std::shared_ptr<FakeStreamRecord> record, bool fail_start)
        : m_record(std::move(record))
        , m_fail_start(fail_start)
    {
    }
    ~FakeCaptureStream() override
    {
        // The record can outlive the stream, because the host's `last_stream` shares it; this flag
        // is how a later feed learns that the stream is gone.
        std::lock_guard lock(m_record->mutex);
        m_record->closed = true;
    }
    Result<void> start() override
    {
        if (m_fail_start)
            return make_error("fake start failure");
        std::lock_guard lock(m_record->mutex);
        m_record->started = true;
        return {};
    }

private:
    std::shared_ptr<FakeStreamRecord> m_record;
    bool m_fail_start;
};

class FakeCaptureDevice final : public voice::CaptureDevice {
public:
    FakeCaptureDevice(FakeDeviceSpec spec, std::shared_ptr<FakeStreamRecord>* last)
        : m_spec(std::move(spec))
        , m_last(last)
    {
    }
    Result<std::string> id_text() const override { return "fake:" + m_spec.id; }
    Result<std::string> name() const override { return m_spec.name; }
    Result<std::vector<InputConfigRange>> input_ranges() const override { return m_spec.ranges; }
    Result<std::unique_ptr<voice::CaptureStream>> open(
        const InputStreamConfig& config, CaptureDataFn on_data, CaptureErrorFn on_error) override
    {
        if (m_spec.fail_open)
            return make_error("fake device refused to open");
        // A fresh record for each open keeps streams apart: feeding a record kept from an earlier
        // stream cannot reach the callbacks of a later one.
        auto record = std::make_shared<FakeStreamRecord>();
        record->config = config;
        record->on_data = std::move(on_data);
        record->on_error = std::move(on_error);
        *m_last = record;
        return std::make_unique<FakeCaptureStream>(record, m_spec.fail_start);
    }

private:
    FakeDeviceSpec m_spec;
    // Not owned: the address of the host's `last_stream`, written on each successful open.
    std::shared_ptr<FakeStreamRecord>* m_last;
};

class FakeCaptureHost final : public voice::CaptureHost {
public:
    std::vector<FakeDeviceSpec> devices;
    std::optional<size_t> default_index = 0;
    bool enumeration_fails = false;
    // The stream opened last, for the test to feed.
    std::shared_ptr<FakeStreamRecord> last_stream;

    std::optional<std::unique_ptr<voice::CaptureDevice>> default_input() override
    {
        // The bounds check also covers the initial state, where the index is 0 but `devices` is
        // empty.
        if (!default_index || *default_index >= devices.size())
            return std::nullopt;
        return make(devices[*default_index]);
    }
    Result<std::vector<std::unique_ptr<voice::CaptureDevice>>> input_devices() override
    {
        if (enumeration_fails)
            return make_error("fake enumeration failure");
        std::vector<std::unique_ptr<voice::CaptureDevice>> out;
        for (const FakeDeviceSpec& spec : devices)
            out.push_back(make(spec));
        return out;
    }
    Result<std::optional<std::unique_ptr<voice::CaptureDevice>>> find_input(std::string_view id) override
    {
        // The two kinds of miss differ: an id without the "fake:" prefix is an error, while
        // "fake:x" with no such device is a success holding an empty optional. If two specs share
        // an id, the first one is found.
        if (!id.starts_with("fake:"))
            return make_error("not a fake device id");
        for (const FakeDeviceSpec& spec : devices)
            if ("fake:" + spec.id == id)
                return std::optional(make(spec));
        return std::optional<std::unique_ptr<voice::CaptureDevice>>();
    }

private:
    // The device gets its own copy of the spec, so later edits to `devices` affect devices made
    // afterwards, not those already handed out.
    std::unique_ptr<voice::CaptureDevice> make(const FakeDeviceSpec& spec)
    {
        return std::make_unique<FakeCaptureDevice>(spec, &last_stream);
    }
};

} // namespace tervanix::client::test
