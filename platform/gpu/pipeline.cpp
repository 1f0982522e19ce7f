// Shader modules (GLSL compiled by shaderc at run time, kept on disk for the
// next start) and render pipelines.

#include "platform/gpu/spirv_cache.h"
#include "platform/gpu/vulkan_state.h"

#include <shaderc/shaderc.h>

#include <cstring>

namespace tervanix::gpu {

namespace {

// Ties the shaderc compiler's lifetime to an object, so the handle is released when its owner is
// destroyed. The struct has no copy protection: a copy would release the same handle twice, so it
// should stay in the one place that holds it.
struct CompilerHandle {
    shaderc_compiler_t compiler = shaderc_compiler_initialize();
    ~CompilerHandle() { shaderc_compiler_release(compiler); }
};

// shaderc's compiler is safe to share between compilations on one thread; the
// layer is used from one thread, so one compiler serves the process.
shaderc_compiler_t compiler()
{
    // A function-local static: the compiler is created on the first call, which happens only when
    // compile_glsl runs. A start whose shaders are all found in the cache never pays for it. It is
    // released during static destruction at exit.
    static CompilerHandle handle;
    return handle.compiler;
}

// Compiles one entry point of a GLSL source into SPIR-V words. The same source text may hold both
// stages and several entry functions; macros choose which part is built. Failure is returned as an
// error carrying shaderc's message, and both the options and the result object are released on
// either path.
Result<std::vector<uint32_t>> compile_glsl(std::string const& label, std::string const& source, ShaderEntryPoint const& entry)
{
    auto* options = shaderc_compile_options_initialize();
    shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_3);
    shaderc_compile_options_set_optimization_level(options, shaderc_optimization_level_performance);
    // The source can test this macro with #ifdef to include only the declarations that belong to
    // the stage being built.
    std::string stage_macro = entry.stage == ShaderStageKind::Vertex ? "TERVANIX_VERTEX" : "TERVANIX_FRAGMENT";
    shaderc_compile_options_add_macro_definition(options, stage_macro.data(), stage_macro.size(), "1", 1);
    // GLSL needs its entry function to be called main, so the requested name is defined as a macro
    // that expands to main. For an entry named vs_quad, "void vs_quad()" is compiled as "void
    // main()". The macro replaces that identifier everywhere in the source, so the name must not
    // be used there for anything else.
    if (entry.name != "main")
        shaderc_compile_options_add_macro_definition(options, entry.name.data(), entry.name.size(), "main", 4);

    auto kind = entry.stage == ShaderStageKind::Vertex ? shaderc_vertex_shader : shaderc_fragment_shader;
    // shaderc puts this name in its diagnostics. With an empty label and entry vs_quad it reads
    // "shader:vs_quad".
    std::string file_name = (label.empty() ? std::string("shader") : label) + ":" + entry.name;
    auto* result = shaderc_compile_into_spv(compiler(), source.data(), source.size(), kind, file_name.c_str(), "main", options);
    shaderc_compile_options_release(options);

    if (shaderc_result_get_compilation_status(result) != shaderc_compilation_status_success) {
        // The message belongs to the result object, so it is copied into a string before the
        // result is released.
        std::string message = shaderc_result_get_error_message(result);
        shaderc_result_release(result);
        // Trailing newlines are dropped so the text sits cleanly at the end of a one-line error.
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        return make_error("compiling shader " + file_name + ": " + message);
    }
    auto const* bytes = shaderc_result_get_bytes(result);
    size_t length = shaderc_result_get_length(result);
    // shaderc reports the length in bytes while SPIR-V is a stream of 32-bit words, so 400 bytes
    // become 100 words. The copy must come before the release below, which frees the bytes.
    std::vector<uint32_t> words(length / sizeof(uint32_t));
    std::memcpy(words.data(), bytes, words.size() * sizeof(uint32_t));
    shaderc_result_release(result);
    return words;
}

// The compiler is a large part of a cold start on a software renderer; a
// module compiled once is read back from the cache on later starts.
Result<std::vector<uint32_t>> compiled_glsl(std::string const& label, std::string const& source, ShaderEntryPoint const& entry)
{
    // Looked up once per process, on the first call. If no directory is available, that answer is
    // kept too, and every request compiles from source.
    static std::optional<std::filesystem::path> const cache_dir = default_spirv_cache_dir();
    if (!cache_dir)
        return compile_glsl(label, source, entry);
    // The key is built from the source, the stage and the entry name, since each of them changes
    // the SPIR-V. The label is left out because it only affects error text, so equal sources under
    // different labels share an entry.
    auto const key = spirv_cache_key(source, entry.stage == ShaderStageKind::Vertex ? "vertex" : "fragment", entry.name);
    if (auto cached = load_cached_spirv(*cache_dir, key))
        return std::move(*cached);
    // TRY returns a compile error from here, so nothing is stored for source that fails and it is
    // compiled again on the next request.
    auto words = TRY(compile_glsl(label, source, entry));
    store_cached_spirv(*cache_dir, key, words);
    return words;
}

} // namespace

// Destroys each module through the device held in the state, so device must be set before
// entry_points gets its first element.
ShaderModuleState::~ShaderModuleState()
{
    for (auto const& entry : entry_points)
        vkDestroyShaderModule(device->device, entry.module, nullptr);
}

// Builds one Vulkan module per entry point, all from the same GLSL text. The first entry that
// fails ends the call with its error; the state is then dropped, and its destructor destroys the
// modules made for earlier entries.
Result<ShaderModule> Device::create_shader_module(ShaderModuleDescriptor const& descriptor) const
{
    auto const& shared = m_state->shared;
    auto state = std::make_shared<ShaderModuleState>();
    state->device = shared;
    state->label = descriptor.label;
    for (auto const& entry : descriptor.entry_points) {
        auto words = TRY(compiled_glsl(descriptor.label, descriptor.glsl, entry));
        VkShaderModuleCreateInfo info {};
        info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
        // codeSize is in bytes although pCode points to 32-bit words.
        info.codeSize = words.size() * sizeof(uint32_t);
        info.pCode = words.data();
        CompiledEntryPoint compiled { entry, VK_NULL_HANDLE };
        if (auto result = vkCreateShaderModule(shared->device, &info, nullptr, &compiled.module); result != VK_SUCCESS)
            return std::unexpected(vk_error("creating shader module " + descriptor.label, result));
        // Added only after creation succeeded, so the list holds no null handles and the
        // destructor can destroy each item without checking.
        state->entry_points.push_back(std::move(compiled));
    }
    return ShaderModule(std::move(state));
}

namespace {

// The switch has no default, which lets the compiler warn when a new enumerator is not mapped. A
// value outside the enum falls through to VK_FORMAT_UNDEFINED.
VkFormat to_vk(VertexFormat format)
{
    switch (format) {
    case VertexFormat::Uint8x4: return VK_FORMAT_R8G8B8A8_UINT;
    case VertexFormat::Unorm8x4: return VK_FORMAT_R8G8B8A8_UNORM;
    case VertexFormat::Snorm8x4: return VK_FORMAT_R8G8B8A8_SNORM;
    case VertexFormat::Uint16x2: return VK_FORMAT_R16G16_UINT;
    case VertexFormat::Uint16x4: return VK_FORMAT_R16G16B16A16_UINT;
    case VertexFormat::Unorm16x2: return VK_FORMAT_R16G16_UNORM;
    case VertexFormat::Unorm16x4: return VK_FORMAT_R16G16B16A16_UNORM;
    case VertexFormat::Float16x2: return VK_FORMAT_R16G16_SFLOAT;
    case VertexFormat::Float16x4: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case VertexFormat::Float32: return VK_FORMAT_R32_SFLOAT;
    case VertexFormat::Float32x2: return VK_FORMAT_R32G32_SFLOAT;
    case VertexFormat::Float32x3: return VK_FORMAT_R32G32B32_SFLOAT;
    case VertexFormat::Float32x4: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case VertexFormat::Uint32: return VK_FORMAT_R32_UINT;
    case VertexFormat::Uint32x2: return VK_FORMAT_R32G32_UINT;
    case VertexFormat::Uint32x3: return VK_FORMAT_R32G32B32_UINT;
    case VertexFormat::Uint32x4: return VK_FORMAT_R32G32B32A32_UINT;
    case VertexFormat::Sint32: return VK_FORMAT_R32_SINT;
    case VertexFormat::Sint32x2: return VK_FORMAT_R32G32_SINT;
    case VertexFormat::Sint32x3: return VK_FORMAT_R32G32B32_SINT;
    case VertexFormat::Sint32x4: return VK_FORMAT_R32G32B32A32_SINT;
    }
    return VK_FORMAT_UNDEFINED;
}

VkPrimitiveTopology to_vk(PrimitiveTopology topology)
{
    switch (topology) {
    case PrimitiveTopology::PointList: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case PrimitiveTopology::LineList: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case PrimitiveTopology::LineStrip: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case PrimitiveTopology::TriangleStrip: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    // TriangleList and any unlisted value end up here, so a new topology needs its own case or it
    // will be drawn as a triangle list.
    default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    }
}

// The Src and Dst factors map to Vulkan's colour factors. In the alpha equation Vulkan reads the
// alpha component for these, so one table serves both equations.
VkBlendFactor to_vk(BlendFactor factor)
{
    switch (factor) {
    case BlendFactor::Zero: return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::One: return VK_BLEND_FACTOR_ONE;
    case BlendFactor::Src: return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::OneMinusSrc: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst: return VK_BLEND_FACTOR_DST_COLOR;
    case BlendFactor::OneMinusDst: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    }
    return VK_BLEND_FACTOR_ONE;
}

// Add is the fallback for unlisted values. Vulkan ignores the blend factors for Min and Max.
VkBlendOp to_vk(BlendOperation operation)
{
    switch (operation) {
    case BlendOperation::Subtract: return VK_BLEND_OP_SUBTRACT;
    case BlendOperation::ReverseSubtract: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOperation::Min: return VK_BLEND_OP_MIN;
    case BlendOperation::Max: return VK_BLEND_OP_MAX;
    default: return VK_BLEND_OP_ADD;
    }
}

// Finds the module compiled for a given name and stage. Both must match, so a vertex entry is not
// accepted for a fragment stage even if the name is right; with duplicates the first one wins. The
// returned handle is still owned by the ShaderModule, which must stay alive until the pipeline has
// been created.
Result<VkShaderModule> find_entry(ShaderModule const* module, std::string const& name, ShaderStageKind stage)
{
    if (!module || !*module)
        return make_error("a pipeline stage has no shader module");
    for (auto const& entry : module->state()->entry_points) {
        if (entry.entry.name == name && entry.entry.stage == stage)
            return entry.module;
    }
    return make_error("shader module " + module->state()->label + " has no entry point " + name);
}

} // namespace

BlendState BlendState::alpha_blending()
{
    BlendState state;
    state.color = { BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add };
    // The source factor is One here because SrcAlpha would multiply alpha by itself. Alpha 0.25
    // over 0.5 gives 0.25 + 0.5 * 0.75 = 0.625.
    state.alpha = { BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add };
    return state;
}

// For sources whose colour already contains its alpha, so the source factor is One. Colour 0.8 at
// alpha 0.25 arrives as 0.2, and over 0.4 gives 0.2 + 0.4 * 0.75 = 0.5, the same as alpha_blending
// gives for the unmultiplied colour.
BlendState BlendState::premultiplied_alpha_blending()
{
    BlendState state;
    state.color = { BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add };
    state.alpha = { BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add };
    return state;
}

// Also runs when pipeline creation failed; Vulkan leaves a null handle in that case, and
// destroying a null pipeline does nothing.
RenderPipelineState::~RenderPipelineState() { vkDestroyPipeline(device->device, pipeline, nullptr); }

// Translates the descriptor into Vulkan's create-info structs and builds one pipeline for dynamic
// rendering. The structs point at local variables and vectors, which must stay in place and
// unchanged until vkCreateGraphicsPipelines returns. Structs start zeroed, so any feature not set
// here is off.
Result<RenderPipeline> Device::create_render_pipeline(RenderPipelineDescriptor const& descriptor) const
{
    auto const& shared = m_state->shared;
    if (!descriptor.layout || !*descriptor.layout)
        return make_error("render pipeline " + descriptor.label + " has no layout");

    std::vector<VkPipelineShaderStageCreateInfo> stages;
    VkPipelineShaderStageCreateInfo vertex_stage {};
    vertex_stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    vertex_stage.stage = VK_SHADER_STAGE_VERTEX_BIT;
    vertex_stage.module = TRY(find_entry(descriptor.vertex.module, descriptor.vertex.entry_point, ShaderStageKind::Vertex));
    // The SPIR-V entry point is main whatever the descriptor calls it, because compile_glsl
    // renames it. The descriptor's name is used only to pick the module.
    vertex_stage.pName = "main";
    stages.push_back(vertex_stage);
    // The fragment stage is optional. Without it the pipeline has no colour targets either and can
    // serve depth-only passes.
    if (descriptor.fragment) {
        // Copied from the vertex stage to keep the structure type and the name main; only the
        // stage bit and module differ.
        VkPipelineShaderStageCreateInfo fragment_stage = vertex_stage;
        fragment_stage.stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        fragment_stage.module = TRY(find_entry(descriptor.fragment->module, descriptor.fragment->entry_point, ShaderStageKind::Fragment));
        stages.push_back(fragment_stage);
    }

    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    // A buffer's position in the list is its binding number, so draws must bind vertex buffers to
    // the same slots. Attributes from all buffers go into one flat list and refer back by slot:
    // buffers with two and one attributes give two bindings and three attributes with slots 0, 0
    // and 1.
    for (uint32_t slot = 0; slot < descriptor.vertex.buffers.size(); ++slot) {
        auto const& buffer = descriptor.vertex.buffers[slot];
        bindings.push_back({ slot, static_cast<uint32_t>(buffer.array_stride),
            buffer.step_mode == VertexStepMode::Instance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX });
        for (auto const& attribute : buffer.attributes)
            attributes.push_back({ attribute.shader_location, slot, to_vk(attribute.format), static_cast<uint32_t>(attribute.offset) });
    }
    VkPipelineVertexInputStateCreateInfo vertex_input {};
    vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertex_input.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
    vertex_input.pVertexBindingDescriptions = bindings.data();
    vertex_input.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
    vertex_input.pVertexAttributeDescriptions = attributes.data();

    VkPipelineInputAssemblyStateCreateInfo assembly {};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = to_vk(descriptor.primitive.topology);

    VkPipelineViewportStateCreateInfo viewport {};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the counts are fixed here. The rectangles themselves are dynamic state and must be set
    // on the command buffer before drawing.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo raster {};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = descriptor.primitive.cull_mode == CullMode::Front ? VK_CULL_MODE_FRONT_BIT
        : descriptor.primitive.cull_mode == CullMode::Back              ? VK_CULL_MODE_BACK_BIT
                                                                        : VK_CULL_MODE_NONE;
    // The viewport is flipped to give WebGPU's y-up clip space, which also
    // flips the winding seen by the rasteriser; Vulkan's front-face names then
    // match WebGPU's.
    raster.frontFace = descriptor.primitive.front_face == FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    // Vulkan requires exactly 1.0 unless the wideLines feature is enabled; the zeroed value would
    // be invalid.
    raster.lineWidth = 1.0f;
    // Bias is enabled only if the constant or slope term is non-zero. A clamp alone changes
    // nothing, as it only limits the sum of those two.
    if (descriptor.depth_stencil && (descriptor.depth_stencil->depth_bias != 0 || descriptor.depth_stencil->depth_bias_slope_scale != 0.0f)) {
        raster.depthBiasEnable = VK_TRUE;
        raster.depthBiasConstantFactor = static_cast<float>(descriptor.depth_stencil->depth_bias);
        raster.depthBiasSlopeFactor = descriptor.depth_stencil->depth_bias_slope_scale;
        raster.depthBiasClamp = descriptor.depth_stencil->depth_bias_clamp;
    }

    VkPipelineMultisampleStateCreateInfo multisample {};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    switch (descriptor.multisample.count) {
    case 2: multisample.rasterizationSamples = VK_SAMPLE_COUNT_2_BIT; break;
    case 4: multisample.rasterizationSamples = VK_SAMPLE_COUNT_4_BIT; break;
    case 8: multisample.rasterizationSamples = VK_SAMPLE_COUNT_8_BIT; break;
    // Any count other than 2, 4 or 8 is treated as single-sampled without an error.
    default: multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT; break;
    }
    multisample.alphaToCoverageEnable = descriptor.multisample.alpha_to_coverage_enabled ? VK_TRUE : VK_FALSE;

    VkPipelineDepthStencilStateCreateInfo depth {};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    if (descriptor.depth_stencil) {
        // The test is on whenever there is a depth_stencil block, even if only writes are wanted,
        // because Vulkan performs no depth writes while the test is disabled.
        depth.depthTestEnable = VK_TRUE;
        depth.depthWriteEnable = descriptor.depth_stencil->depth_write_enabled ? VK_TRUE : VK_FALSE;
        depth.depthCompareOp = to_vk_compare(descriptor.depth_stencil->depth_compare);
    }

    // These two lists grow together, one element per target, so index i describes the same colour
    // attachment in both and their counts agree, as Vulkan requires.
    std::vector<VkPipelineColorBlendAttachmentState> blends;
    std::vector<VkFormat> color_formats;
    if (descriptor.fragment) {
        for (auto const& target : descriptor.fragment->targets) {
            VkPipelineColorBlendAttachmentState blend {};
            // The mask is passed on unconverted, so its bits must have the values of
            // VkColorComponentFlagBits.
            blend.colorWriteMask = target.write_mask;
            // Without a blend state the factors stay zero and are ignored; the shader output
            // replaces the target, subject to the write mask.
            if (target.blend) {
                blend.blendEnable = VK_TRUE;
                blend.srcColorBlendFactor = to_vk(target.blend->color.src_factor);
                blend.dstColorBlendFactor = to_vk(target.blend->color.dst_factor);
                blend.colorBlendOp = to_vk(target.blend->color.operation);
                blend.srcAlphaBlendFactor = to_vk(target.blend->alpha.src_factor);
                blend.dstAlphaBlendFactor = to_vk(target.blend->alpha.dst_factor);
                blend.alphaBlendOp = to_vk(target.blend->alpha.operation);
            }
            blends.push_back(blend);
            color_formats.push_back(to_vk(target.format));
        }
    }
    VkPipelineColorBlendStateCreateInfo color_blend {};
    color_blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    color_blend.attachmentCount = static_cast<uint32_t>(blends.size());
    color_blend.pAttachments = blends.data();

    VkDynamicState dynamic_states[] = { VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR };
    VkPipelineDynamicStateCreateInfo dynamic {};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;

    // Takes the place of a render pass object, which is left null in the create info. The formats
    // given here must match the attachments used when rendering begins.
    VkPipelineRenderingCreateInfo rendering {};
    rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
    rendering.colorAttachmentCount = static_cast<uint32_t>(color_formats.size());
    rendering.pColorAttachmentFormats = color_formats.data();
    // VK_FORMAT_UNDEFINED tells Vulkan that the pipeline is used without a depth attachment.
    rendering.depthAttachmentFormat = descriptor.depth_stencil ? to_vk(descriptor.depth_stencil->format) : VK_FORMAT_UNDEFINED;

    VkGraphicsPipelineCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.pNext = &rendering;
    info.stageCount = static_cast<uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &color_blend;
    info.pDynamicState = &dynamic;
    info.layout = descriptor.layout->state()->layout;

    auto state = std::make_shared<RenderPipelineState>();
    state->device = shared;
    // The layout's state is kept with the pipeline's own state, alongside the device that the
    // destructor needs.
    state->layout = descriptor.layout->state();
    if (auto result = vkCreateGraphicsPipelines(shared->device, VK_NULL_HANDLE, 1, &info, nullptr, &state->pipeline); result != VK_SUCCESS)
        return std::unexpected(vk_error("creating render pipeline " + descriptor.label, result));
    return RenderPipeline(std::move(state));
}

} // namespace tervanix::gpu
