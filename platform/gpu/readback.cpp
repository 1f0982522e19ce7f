// Blocking read-back of a texture to the CPU.

#include "platform/gpu/vulkan_state.h"

#include <cstring>

namespace tervanix::gpu {

// The copy goes through a temporary buffer with padded rows, and the CPU loop then strips the
// padding, so the returned bytes are tightly packed. The calling thread blocks until the poll
// returns.
Result<TextureReadback> read_back_texture(Device const& device, Texture const& texture)
{
    auto format = texture.format();
    // The size arithmetic below counts one block per texel, which holds only for uncompressed
    // formats.
    if (is_block_compressed(format) || is_depth(format))
        return make_error("read-back supports uncompressed colour textures only");
    if (!(texture.usage() & TextureUsage::CopySrc))
        return make_error("a texture needs CopySrc usage to be read back");

    uint32_t width = texture.width();
    uint32_t height = texture.height();
    uint32_t row_bytes = width * texel_block(format).bytes;
    uint32_t padded = padded_bytes_per_row(row_bytes);
    auto buffer = TRY(device.create_buffer({
        .label = "texture read-back",
        .size = uint64_t(padded) * height,
        .usage = BufferUsage::MapRead | BufferUsage::CopyDst,
    }));

    auto encoder = device.create_command_encoder("texture read-back");
    encoder.copy_texture_to_buffer({ .texture = &texture }, { .buffer = &buffer, .layout = { .bytes_per_row = padded } },
        { width, height, 1 });
    device.queue().submit(encoder.finish());

    bool mapped = false;
    // The flag starts false, so a refused request and a failed mapping both end in the error
    // below. map_async records the buffer's last_use_serial at the call, which is why it follows
    // the submit.
    buffer.map_async(MapMode::Read, [&](bool success) { mapped = success; });
    TRY(with_context(device.poll(PollMode::Wait), "waiting for a texture read-back"));
    if (!mapped)
        return make_error("mapping a texture read-back failed");

    TextureReadback readback { width, height, format, {} };
    readback.bytes.resize(size_t(row_bytes) * height);
    auto source = buffer.mapped_range();
    // With 400 bytes a row padded to 512, row 2 is read at 1024 and written at 800.
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(readback.bytes.data() + size_t(row) * row_bytes, source.data() + size_t(row) * padded, row_bytes);
    buffer.unmap();
    return readback;
}

} // namespace tervanix::gpu
