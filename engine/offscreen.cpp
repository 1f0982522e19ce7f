/*
 * Renders a draw list into a private texture, copies it into a mappable buffer and hands the
 * pixels back once the GPU has finished. A capture begins with begin_offscreen_capture, which
 * leaves a shared MapOutcome in the target; the map callback fills it, and collect_capture turns
 * it into pixels, an error or a request to come back later. Polling and waiting share that last
 * step and differ only in who repeats it.
 */
#include "engine/offscreen.h"

#include "engine/gpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tervanix::engine {

OffscreenTarget create_offscreen(GpuContext const& gpu, AssetStore const& assets, uint32_t width, uint32_t height,
    uint32_t main_pass_samples)
{
    if (width == 0 || height == 0) {
        std::fputs("offscreen dimensions must be non-zero\n", stderr);
        std::abort();
    }
    OffscreenTarget target;
    target.width = width;
    target.height = height;
    // The GPU copy spaces rows by this padded size, which can exceed width * 4, so the buffer
    // size, the copy and the reader all have to use the same value.
    target.padded_row_bytes = gpu::padded_bytes_per_row(width * 4);
    auto texture = gpu.device.create_texture({
        .label = "offscreen capture target",
        .size = { width, height, 1 },
        .format = gpu::TextureFormat::Rgba8UnormSrgb,
        .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc,
    });
    auto readback = gpu.device.create_buffer({
        .label = "offscreen capture readback",
        .size = uint64_t(height) * target.padded_row_bytes,
        .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst,
    });
    if (!texture || !readback) {
        std::fprintf(stderr, "creating an offscreen target: %s\n",
            (!texture ? texture.error() : readback.error()).one_line().c_str());
        std::abort();
    }
    target.texture = *texture;
    target.view = target.texture.create_view();
    target.readback = *readback;
    // The renderer's output format has to equal the texture's, because render_frame draws straight
    // into the view.
    target.renderer = create_renderer(gpu, assets, gpu::TextureFormat::Rgba8UnormSrgb, width, height, main_pass_samples);
    return target;
}

Result<void> begin_offscreen_capture(OffscreenTarget& target, GpuContext const& gpu, AssetStore const& assets,
    DrawList const& draw)
{
    // The readback buffer is tied up by the pending map, so a second copy into it has to wait
    // until the first is collected.
    if (target.pending_readback)
        return make_error("an offscreen capture is already in flight");
    // render_frame submits its own commands, so the copy submitted below reads the finished image.
    render_frame(target.renderer, gpu, assets, draw, target.view);

    auto encoder = gpu.device.create_command_encoder("offscreen capture copy");
    encoder.copy_texture_to_buffer({ .texture = &target.texture },
        { .buffer = &target.readback, .layout = { .bytes_per_row = target.padded_row_bytes } },
        { target.width, target.height, 1 });
    gpu.queue.submit(encoder.finish());

    // Two owners share the outcome, the target and the callback. collect_capture relies on that
    // count, so no further copy may be kept.
    auto outcome = std::make_shared<MapOutcome>();
    target.readback.map_async(gpu::MapMode::Read, [outcome](bool success) { outcome->success = success; });
    target.pending_readback = std::move(outcome);
    return {};
}

namespace {

Result<std::optional<OffscreenPixels>> read_offscreen_pixels(OffscreenTarget& target, bool map_succeeded)
{
    // Going idle first means that each return below, failed or not, leaves the target ready for
    // another capture.
    target.pending_readback.reset();
    if (!map_succeeded) {
        target.readback.unmap();
        return make_error("mapping an offscreen capture");
    }
    auto mapped = target.readback.mapped_range();
    if (mapped.size() < size_t(target.padded_row_bytes) * target.height) {
        target.readback.unmap();
        return std::unexpected(Error::msg("the mapped range is short").context("reading a mapped offscreen capture"));
    }
    OffscreenPixels result { {}, target.width, target.height };
    // Output rows are packed without padding: at width 100 each row keeps 400 bytes, and whatever
    // follows them in the mapped row is skipped.
    size_t row_bytes = size_t(target.width) * 4;
    result.pixels.resize(row_bytes * target.height);
    for (uint32_t row = 0; row < target.height; ++row)
        std::memcpy(result.pixels.data() + row * row_bytes, mapped.data() + size_t(row) * target.padded_row_bytes, row_bytes);
    target.readback.unmap();
    return std::optional<OffscreenPixels>(std::move(result));
}

} // namespace

namespace {

// The finished capture, none while the map is pending; a callback that is
// gone without reporting leaves the target idle.
Result<std::optional<OffscreenPixels>> collect_capture(OffscreenTarget& target)
{
    // Needs a pending capture. poll_offscreen_capture checks for one, and wait_offscreen_capture
    // has just begun one.
    auto const& outcome = *target.pending_readback;
    if (outcome.success)
        return read_offscreen_pixels(target, *outcome.success);
    // A count of 1 means the callback no longer exists. The test has to follow the one for
    // success, since a callback that has run and been destroyed leaves the same count.
    if (target.pending_readback.use_count() == 1) {
        target.pending_readback.reset();
        target.readback.unmap();
        return make_error("offscreen capture callback was dropped");
    }
    return std::optional<OffscreenPixels> {};
}

} // namespace

Result<std::optional<OffscreenPixels>> poll_offscreen_capture(OffscreenTarget& target, GpuContext const& gpu)
{
    if (!target.pending_readback)
        return std::optional<OffscreenPixels> {};
    if (auto polled = gpu.device.poll(gpu::PollMode::Poll); !polled)
        return std::unexpected(std::move(polled).error().context("polling an offscreen capture"));
    return collect_capture(target);
}

Result<OffscreenPixels> wait_offscreen_capture(OffscreenTarget& target, GpuContext const& gpu, AssetStore const& assets,
    DrawList const& draw, std::chrono::milliseconds limit)
{
    TRY(begin_offscreen_capture(target, gpu, assets, draw));
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (auto polled = gpu.device.poll(gpu::PollMode::Poll); !polled)
            return std::unexpected(std::move(polled).error().context("waiting for an offscreen capture"));
        // Collecting before the deadline check gives even a limit of zero one attempt, and accepts
        // pixels that arrive during the last sleep.
        auto collected = TRY(collect_capture(target));
        if (collected)
            return std::move(*collected);
        if (std::chrono::steady_clock::now() >= deadline)
            return make_error("timed out waiting for an offscreen capture");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace tervanix::engine
