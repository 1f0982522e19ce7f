// Command encoders, render passes and copies.

#include "platform/gpu/vulkan_state.h"

namespace tervanix::gpu {

// Records GPU work into Vulkan command buffers: render passes through dynamic rendering, and
// copies between buffers and textures. A command buffer comes from the device's pool, is filled
// through an encoder and leaves by finish(), or goes back to the free list if the encoder is
// dropped. Textures sit in a resting layout between operations; passes and copies move them out of
// it and back, so later commands start from a known state. Resources are gathered in keep_alive,
// which finish() hands on so that they outlive recording. Copies and finish() are refused while a
// pass is open.
CommandEncoderState::~CommandEncoderState()
{
    // An encoder dropped without finish(): its commands never run.
    if (command_buffer != VK_NULL_HANDLE) {
        // Recording began in take_command_buffer(), so it has to end before the buffer joins the
        // free list, from where it will be reset and begun again.
        vkEndCommandBuffer(command_buffer);
        device->free_command_buffers.push_back(command_buffer);
    }
}

// Queue::submit() nulls the handle when it takes the commands, so a handle still present here was
// not submitted and can be reused at once. Submitted buffers return through the device's
// submission record instead.
CommandBufferState::~CommandBufferState()
{
    if (command_buffer != VK_NULL_HANDLE)
        device->free_command_buffers.push_back(command_buffer);
}

// The command buffer handed out has already begun and opens with a full barrier, so the encoder
// can record at once.
CommandEncoder Device::create_command_encoder(std::string_view label) const
{
    auto state = std::make_shared<CommandEncoderState>();
    state->device = m_state;
    state->label = std::string(label);
    state->command_buffer = m_state->take_command_buffer();
    return CommandEncoder(std::move(state));
}

namespace {

// Misuse aborts instead of returning an error. finish() leaves a null command buffer behind, and
// Vulkan allows neither transfers nor a second rendering scope inside an open one.
void check_recording(CommandEncoderState const& encoder, char const* what)
{
    if (encoder.finished || encoder.command_buffer == VK_NULL_HANDLE)
        fail_fast(std::string(what) + " on a finished command encoder");
    if (encoder.in_pass)
        fail_fast(std::string(what) + " while a render pass is open");
}

// The result goes into both the barrier and the attachment info, which must name the same layout.
VkImageLayout attachment_layout(TextureFormat format)
{
    return is_depth(format) ? VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
}

// Moves a view's subresources from rest to `layout`; a cleared attachment
// (or a surface image just acquired) may drop its old contents.
void enter_layout(CommandEncoderState& encoder, std::shared_ptr<TextureViewState> const& view, VkImageLayout layout,
    bool discard)
{
    auto& texture = *view->texture;
    // No current layout is tracked: between operations an image is taken to be in its resting
    // layout. UNDEFINED is valid as the old layout whatever state the image is in, at the price of
    // its contents.
    VkImageLayout from = texture.resting_layout;
    if (discard || texture.contents_undefined)
        from = VK_IMAGE_LAYOUT_UNDEFINED;
    // The flag works once. After the first use has cleared it, a second pass that loads the same
    // image keeps what the first one drew.
    if (texture.contents_undefined) {
        // A surface image's other subresources do not exist; the whole image is the view.
        texture.contents_undefined = false;
    }
    transition(encoder.command_buffer, texture.image, view->range, from, layout);
    // RenderPass::end() walks this list to bring the views back to rest. The layout is stored with
    // the view because colour and depth attachments of one pass use different ones.
    encoder.pass_transitions.push_back({ view, layout });
    encoder.keep_alive.push_back(view);
}

VkAttachmentLoadOp to_vk(LoadOp op) { return op == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD; }
VkAttachmentStoreOp to_vk(StoreOp op) { return op == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE; }

} // namespace

// Layout changes are recorded before vkCmdBeginRendering(), since they are not allowed inside the
// rendering scope. The returned pass shares the encoder state and closes the scope in end() or its
// destructor.
RenderPass CommandEncoder::begin_render_pass(RenderPassDescriptor const& descriptor) const
{
    auto& encoder = *m_state;
    check_recording(encoder, "begin_render_pass");

    uint32_t width = 0;
    uint32_t height = 0;
    // Takes the size of the viewed mip level, at least 1 each way: a 256x64 texture seen at level
    // 7 gives 2x1, as 64 >> 7 would be 0. The last attachment noted sets the render area, so
    // attachments need equal sizes.
    auto note_size = [&](TextureViewState const& view) {
        auto const& size = view.texture->descriptor.size;
        width = std::max(1u, size.width >> view.range.baseMipLevel);
        height = std::max(1u, size.height >> view.range.baseMipLevel);
    };

    std::vector<VkRenderingAttachmentInfo> colors;
    for (auto const& attachment : descriptor.color_attachments) {
        auto const& view = attachment.view->state();
        note_size(*view);
        auto layout = attachment_layout(view->format);
        enter_layout(encoder, view, layout, attachment.load_op == LoadOp::Clear);
        VkRenderingAttachmentInfo info {};
        info.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
        info.imageView = view->view;
        info.imageLayout = layout;
        info.loadOp = to_vk(attachment.load_op);
        info.storeOp = to_vk(attachment.store_op);
        info.clearValue.color.float32[0] = static_cast<float>(attachment.clear_value.r);
        info.clearValue.color.float32[1] = static_cast<float>(attachment.clear_value.g);
        info.clearValue.color.float32[2] = static_cast<float>(attachment.clear_value.b);
        info.clearValue.color.float32[3] = static_cast<float>(attachment.clear_value.a);
        // Resolving overwrites the target with averaged samples, so its old contents are given up
        // on entry. Like the attachment itself, it is put back to rest by end().
        if (attachment.resolve_target) {
            auto const& resolve = attachment.resolve_target->state();
            enter_layout(encoder, resolve, layout, true);
            info.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
            info.resolveImageView = resolve->view;
            info.resolveImageLayout = layout;
        }
        colors.push_back(info);
    }

    VkRenderingAttachmentInfo depth {};
    if (descriptor.depth_stencil_attachment) {
        auto const& attachment = *descriptor.depth_stencil_attachment;
        auto const& view = attachment.view->state();
        note_size(*view);
        // A read-only depth buffer is loaded and stored whatever the descriptor asks for, because
        // clearing or discarding would change it. This layout also lets shaders sample it during
        // the pass.
        auto layout = attachment.depth_read_only ? VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
        enter_layout(encoder, view, layout, !attachment.depth_read_only && attachment.depth_load_op == LoadOp::Clear);
        depth.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
        depth.imageView = view->view;
        depth.imageLayout = layout;
        depth.loadOp = attachment.depth_read_only ? VK_ATTACHMENT_LOAD_OP_LOAD : to_vk(attachment.depth_load_op);
        depth.storeOp = attachment.depth_read_only ? VK_ATTACHMENT_STORE_OP_STORE : to_vk(attachment.depth_store_op);
        depth.clearValue.depthStencil.depth = attachment.depth_clear_value;
    }

    VkRenderingInfo rendering {};
    rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    rendering.renderArea = { { 0, 0 }, { width, height } };
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = static_cast<uint32_t>(colors.size());
    rendering.pColorAttachments = colors.data();
    rendering.pDepthAttachment = descriptor.depth_stencil_attachment ? &depth : nullptr;
    vkCmdBeginRendering(encoder.command_buffer, &rendering);
    encoder.in_pass = true;
    encoder.pass_height = height;

    RenderPass pass(m_state);
    // Viewport and scissor start out covering the whole render area, so a caller that sets neither
    // still draws to all of it.
    pass.set_viewport(0, 0, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f);
    pass.set_scissor_rect(0, 0, width, height);
    return pass;
}

// The source is left without an encoder, so its destructor does nothing and the pass is ended
// once.
RenderPass::RenderPass(RenderPass&& other) noexcept : m_encoder(std::move(other.m_encoder)) { }

RenderPass& RenderPass::operator=(RenderPass&& other) noexcept
{
    if (this != &other) {
        // A pass already held here has to be closed before its encoder is replaced, or its
        // rendering scope would stay open.
        end();
        m_encoder = std::move(other.m_encoder);
    }
    return *this;
}

RenderPass::~RenderPass() { end(); }

// Can be called again: the first call drops m_encoder, and later ones, the destructor's included,
// return at once. Drawing calls need the encoder, so they must come before this.
void RenderPass::end()
{
    if (!m_encoder)
        return;
    auto& encoder = *m_encoder;
    vkCmdEndRendering(encoder.command_buffer);
    for (auto const& step : encoder.pass_transitions)
        transition(encoder.command_buffer, step.view->texture->image, step.view->range, step.layout,
            step.view->texture->resting_layout);
    encoder.pass_transitions.clear();
    // transition() records nothing when a view's pass layout is also its resting layout. This
    // barrier orders the pass's writes before later commands in that case too.
    full_barrier(encoder.command_buffer);
    encoder.in_pass = false;
    // A following pass has to set its own pipeline before its bind groups; set_bind_group() tests
    // for this.
    encoder.pass_pipeline_layout.reset();
    m_encoder.reset();
}

void RenderPass::set_pipeline(RenderPipeline const& pipeline)
{
    auto const& state = pipeline.state();
    vkCmdBindPipeline(m_encoder->command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, state->pipeline);
    // Vulkan wants a pipeline layout when descriptor sets are bound, so the latest pipeline's
    // layout is remembered for set_bind_group().
    m_encoder->pass_pipeline_layout = state->layout;
    m_encoder->keep_alive.push_back(state);
}

void RenderPass::set_bind_group(uint32_t index, BindGroup const& group, std::span<uint32_t const> dynamic_offsets)
{
    if (!m_encoder->pass_pipeline_layout)
        fail_fast("set_bind_group before set_pipeline");
    auto const& state = group.state();
    vkCmdBindDescriptorSets(m_encoder->command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
        m_encoder->pass_pipeline_layout->layout, index, 1, &state->set, static_cast<uint32_t>(dynamic_offsets.size()),
        dynamic_offsets.data());
    m_encoder->keep_alive.push_back(state);
    // A descriptor set refers to its buffers and views without owning them, so they are kept alive
    // beside the group.
    m_encoder->keep_alive.insert(m_encoder->keep_alive.end(), state->resources.begin(), state->resources.end());
}

void RenderPass::set_vertex_buffer(uint32_t slot, Buffer const& buffer, uint64_t offset)
{
    auto const& state = buffer.state();
    VkDeviceSize vk_offset = offset;
    vkCmdBindVertexBuffers(m_encoder->command_buffer, slot, 1, &state->buffer, &vk_offset);
    m_encoder->keep_alive.push_back(state);
}

void RenderPass::set_index_buffer(Buffer const& buffer, IndexFormat format, uint64_t offset)
{
    auto const& state = buffer.state();
    vkCmdBindIndexBuffer(m_encoder->command_buffer, state->buffer, offset,
        format == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    m_encoder->keep_alive.push_back(state);
}

// With y 0 and height 600 the viewport starts at 600 and runs for -600, so clip y +1 lands on row
// 0 and -1 on row 600. Callers pass ordinary top-left values.
void RenderPass::set_viewport(float x, float y, float width, float height, float min_depth, float max_depth)
{
    // A negative height turns Vulkan's y-down clip space into WebGPU's y-up.
    VkViewport viewport { x, y + height, width, -height, min_depth, max_depth };
    vkCmdSetViewport(m_encoder->command_buffer, 0, 1, &viewport);
}

void RenderPass::set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    VkRect2D rect { { static_cast<int32_t>(x), static_cast<int32_t>(y) }, { width, height } };
    vkCmdSetScissor(m_encoder->command_buffer, 0, 1, &rect);
}

void RenderPass::draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex, uint32_t first_instance)
{
    vkCmdDraw(m_encoder->command_buffer, vertex_count, instance_count, first_vertex, first_instance);
}

void RenderPass::draw_indexed(uint32_t index_count, uint32_t instance_count, uint32_t first_index, int32_t base_vertex,
    uint32_t first_instance)
{
    vkCmdDrawIndexed(m_encoder->command_buffer, index_count, instance_count, first_index, base_vertex, first_instance);
}

void CommandEncoder::copy_buffer_to_buffer(Buffer const& source, uint64_t source_offset, Buffer const& destination,
    uint64_t destination_offset, uint64_t size) const
{
    auto& encoder = *m_state;
    check_recording(encoder, "copy_buffer_to_buffer");
    VkBufferCopy region { source_offset, destination_offset, size };
    vkCmdCopyBuffer(encoder.command_buffer, source.state()->buffer, destination.state()->buffer, 1, &region);
    // Makes the copied bytes visible to later commands, so callers place no barriers of their own.
    full_barrier(encoder.command_buffer);
    encoder.keep_alive.push_back(source.state());
    encoder.keep_alive.push_back(destination.state());
}

namespace {

enum class CopyDirection : uint8_t { BufferToTexture, TextureToBuffer };

// A copy between a texture's subresources and a buffer, with the texture in a
// transfer layout for the copy only.
void copy_with_texture(CommandEncoderState& encoder, CopyDirection direction, TexelCopyTextureInfo const& where,
    TexelCopyBufferInfo const& buffer_info, Extent3d const& size)
{
    auto const& texture = where.texture->state();
    auto const& buffer = buffer_info.buffer->state();
    auto region = buffer_image_copy(*texture, where, buffer_info.layout, size);
    auto range = copy_range(*texture, region);
    bool into_texture = direction == CopyDirection::BufferToTexture;
    auto layout = into_texture ? VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    // Moves just the subresources the region touches; the rest of the texture stays at rest.
    transition(encoder.command_buffer, texture->image, range, texture->resting_layout, layout);
    if (into_texture)
        vkCmdCopyBufferToImage(encoder.command_buffer, buffer->buffer, texture->image, layout, 1, &region);
    else
        vkCmdCopyImageToBuffer(encoder.command_buffer, texture->image, layout, buffer->buffer, 1, &region);
    transition(encoder.command_buffer, texture->image, range, layout, texture->resting_layout);
    // If the resting layout equals the transfer layout, both transitions above record nothing, and
    // this barrier alone orders the copy before later work.
    full_barrier(encoder.command_buffer);
    encoder.keep_alive.push_back(texture);
    encoder.keep_alive.push_back(buffer);
}

} // namespace

void CommandEncoder::copy_buffer_to_texture(TexelCopyBufferInfo const& source, TexelCopyTextureInfo const& destination,
    Extent3d const& size) const
{
    check_recording(*m_state, "copy_buffer_to_texture");
    copy_with_texture(*m_state, CopyDirection::BufferToTexture, destination, source, size);
}

void CommandEncoder::copy_texture_to_buffer(TexelCopyTextureInfo const& source, TexelCopyBufferInfo const& destination,
    Extent3d const& size) const
{
    check_recording(*m_state, "copy_texture_to_buffer");
    copy_with_texture(*m_state, CopyDirection::TextureToBuffer, source, destination, size);
}

// Passes the recorded commands and kept references to a new CommandBuffer. The encoder's handle is
// nulled so that its destructor does not put the same buffer on the free list, and further calls
// on it abort.
CommandBuffer CommandEncoder::finish() const
{
    auto& encoder = *m_state;
    check_recording(encoder, "finish");
    vkEndCommandBuffer(encoder.command_buffer);
    encoder.finished = true;
    auto state = std::make_shared<CommandBufferState>();
    state->device = encoder.device;
    state->command_buffer = encoder.command_buffer;
    state->keep_alive = std::move(encoder.keep_alive);
    encoder.command_buffer = VK_NULL_HANDLE;
    encoder.keep_alive.clear();
    return CommandBuffer(std::move(state));
}

} // namespace tervanix::gpu
