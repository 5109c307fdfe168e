// Vulkan buffers, textures, samplers, shaders, pipelines and staging memory.
#include "platform/nimbra_vk_internal.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace {

// Maps a description's compare code to Vulkan. Samplers and the depth test both go through this
// table, so a changed number affects both. Code 0 and unlisted codes become ALWAYS, which means a
// zeroed description passes every comparison.
VkCompareOp compare_op(int32_t op)
{
    switch (op) {
    case 1: return VK_COMPARE_OP_LESS;
    case 2: return VK_COMPARE_OP_LESS_OR_EQUAL;
    case 3: return VK_COMPARE_OP_EQUAL;
    case 4: return VK_COMPARE_OP_GREATER;
    case 5: return VK_COMPARE_OP_GREATER_OR_EQUAL;
    default: return VK_COMPARE_OP_ALWAYS;
    }
}

// Each texture axis is translated separately. Code 0 and unknown codes clamp to the edge, so a
// zeroed sampler description does not repeat.
VkSamplerAddressMode address_mode(int32_t mode)
{
    switch (mode) {
    case 1: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case 2: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    default: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    }
}

// Code 0 is a real factor here, ZERO, and not a "use the default" value. Only codes outside 0 to 9
// fall back to ONE. A zeroed blend description that has blending enabled therefore multiplies both
// source and destination by zero.
VkBlendFactor blend_factor(int32_t f)
{
    switch (f) {
    case 0: return VK_BLEND_FACTOR_ZERO;
    case 1: return VK_BLEND_FACTOR_ONE;
    case 2: return VK_BLEND_FACTOR_SRC_COLOR;
    case 3: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case 4: return VK_BLEND_FACTOR_DST_COLOR;
    case 5: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case 6: return VK_BLEND_FACTOR_SRC_ALPHA;
    case 7: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case 8: return VK_BLEND_FACTOR_DST_ALPHA;
    case 9: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    default: return VK_BLEND_FACTOR_ONE;
    }
}

// Code 0 has no case of its own and reaches ADD through the default, as do unknown codes.
VkBlendOp blend_op(int32_t op)
{
    switch (op) {
    case 1: return VK_BLEND_OP_SUBTRACT;
    case 2: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case 3: return VK_BLEND_OP_MIN;
    case 4: return VK_BLEND_OP_MAX;
    default: return VK_BLEND_OP_ADD;
    }
}

// An unlisted code yields VK_FORMAT_UNDEFINED instead of a usable fallback, so a new attribute
// code needs a case here before NimbraVk_CreateGraphicsPipeline can use it.
VkFormat attribute_format(uint32_t f)
{
    switch (f) {
    case 0: return VK_FORMAT_R32_SFLOAT;
    case 1: return VK_FORMAT_R32G32_SFLOAT;
    case 2: return VK_FORMAT_R32G32B32_SFLOAT;
    case 3: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case 4: return VK_FORMAT_R8G8B8A8_UNORM;
    case 5: return VK_FORMAT_R16G16_SNORM;
    case 6: return VK_FORMAT_R16G16B16A16_SNORM;
    case 7: return VK_FORMAT_R32_UINT;
    default: return VK_FORMAT_UNDEFINED;
    }
}

// One descriptor-set layout of `groups` consecutive binding ranges.
struct BindingGroup {
    // All bindings of one group share this type. A count of zero is allowed and makes the group
    // take up no binding numbers.
    VkDescriptorType type;
    uint32_t count;
};
// Binding numbers run on from one group to the next, so the order of the groups is part of the
// contract with the shaders. With groups {sampler, 2} and {storage buffer, 3}, samplers get
// bindings 0 and 1 and buffers get 2, 3 and 4. If every count is zero, a layout without bindings
// is still created, which keeps the later set numbers in place.
bool make_set_layout(const BindingGroup* groups, uint32_t group_count, VkShaderStageFlags stages,
                     VkDescriptorSetLayout* out)
{
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    uint32_t binding = 0;
    for (uint32_t g = 0; g < group_count; ++g)
        for (uint32_t i = 0; i < groups[g].count; ++i) {
            VkDescriptorSetLayoutBinding b{};
            // The counter lives outside both loops and never restarts per group; restarting it
            // would give two groups the same binding number.
            b.binding = binding++;
            b.descriptorType = groups[g].type;
            b.descriptorCount = 1;
            b.stageFlags = stages;
            bindings.push_back(b);
        }
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = (uint32_t)bindings.size();
    info.pBindings = bindings.data();
    VkResult r = vkCreateDescriptorSetLayout(s_vk.device, &info, nullptr, out);
    if (r != VK_SUCCESS) return NimbraVk_Fail("vkCreateDescriptorSetLayout", r);
    return true;
}

// The position of a layout in the array becomes its set number in the shaders. No push constant
// ranges are declared, so small per-draw data has to travel through the uniform buffer sets.
bool make_pipeline_layout(const VkDescriptorSetLayout* sets, uint32_t count, VkPipelineLayout* out)
{
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = count;
    info.pSetLayouts = sets;
    VkResult r = vkCreatePipelineLayout(s_vk.device, &info, nullptr, out);
    if (r != VK_SUCCESS) return NimbraVk_Fail("vkCreatePipelineLayout", r);
    return true;
}

// Picks the layout stored in the texture's resting field, which is also the layout a new image is
// moved to. The order of the tests matters: a texture that is both sampled and a color target
// rests in the shader-read layout, because the sampled test comes first. A texture with none of
// the three usages, such as one used purely for storage, rests in GENERAL.
VkImageLayout resting_layout(uint32_t usage)
{
    if (usage & NIMBRA_TEXTURE_USAGE_SAMPLED) return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    if (usage & NIMBRA_TEXTURE_USAGE_COLOR_TARGET) return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    if (usage & NIMBRA_TEXTURE_USAGE_DEPTH_TARGET) return VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    return VK_IMAGE_LAYOUT_GENERAL;
}

// Callback for NimbraVk_RunImmediate, with the texture passed as the user pointer. Starting from
// UNDEFINED lets the driver discard the image contents, which is fine only because
// NimbraVk_CreateTexture runs this on an image that holds nothing yet.
void record_initial_layout(VkCommandBuffer cb, void* user)
{
    auto* t = (NimbraVkTexture*)user;
    NimbraVk_Transition(cb, t, VK_IMAGE_LAYOUT_UNDEFINED, t->resting);
}

} // namespace

// --- Buffers -------------------------------------------------------------------------

NimbraVkBuffer* NimbraVk_CreateBuffer(uint32_t size, uint32_t usage)
{
    if (NimbraVk_FaultHit(NIMBRA_VK_FAULT_CREATE_OBJECT)) return nullptr;
    // Both copy directions are allowed whatever the caller asked for. The memory is requested as
    // device local and is not mapped here, so contents arrive and leave through GPU copies.
    VkBufferUsageFlags flags = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (usage & NIMBRA_BUFFER_USAGE_VERTEX) flags |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (usage & NIMBRA_BUFFER_USAGE_INDEX) flags |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    // Vulkan has one storage usage bit for reading and writing, so the three storage flags
    // collapse into it.
    if (usage & (NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ | NIMBRA_BUFFER_USAGE_COMPUTE_STORAGE_READ |
                 NIMBRA_BUFFER_USAGE_COMPUTE_STORAGE_WRITE))
        flags |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = flags;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    auto* b = new NimbraVkBuffer{};
    b->size = size;
    VkResult r = vkCreateBuffer(s_vk.device, &info, nullptr, &b->buffer);
    if (r != VK_SUCCESS) {
        delete b;
        NimbraVk_Fail("vkCreateBuffer", r);
        return nullptr;
    }
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(s_vk.device, b->buffer, &req);
    // The requirements come from the created buffer, so the order is fixed: create, query,
    // allocate, bind. The size needed may be larger than the size requested because of alignment
    // and padding.
    if (!NimbraVk_Allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &b->memory)) {
        vkDestroyBuffer(s_vk.device, b->buffer, nullptr);
        delete b;
        return nullptr;
    }
    vkBindBufferMemory(s_vk.device, b->buffer, b->memory, 0);
    return b;
}

// The wrapper is freed at once, but the Vulkan handles are passed to NimbraVk_Defer, since Vulkan
// forbids destroying an object that pending command buffers still use. The handles must be read
// before the delete.
void NimbraVk_ReleaseBuffer(NimbraVkBuffer* buffer)
{
    if (!buffer) return;
    NimbraVk_Defer(VK_OBJECT_TYPE_BUFFER, (uint64_t)buffer->buffer);
    NimbraVk_Defer(VK_OBJECT_TYPE_DEVICE_MEMORY, (uint64_t)buffer->memory);
    delete buffer;
}

// --- Textures ------------------------------------------------------------------------

NimbraVkTexture* NimbraVk_CreateTexture(uint32_t width, uint32_t height, uint32_t layers, uint32_t mips,
                                        uint32_t format, uint32_t usage, uint32_t samples)
{
    if (NimbraVk_FaultHit(NIMBRA_VK_FAULT_CREATE_OBJECT)) return nullptr;
    auto* t = new NimbraVkTexture{};
    t->vk_format = NimbraVk_Format(format);
    t->format = format;
    t->width = width;
    t->height = height;
    t->layers = layers;
    t->mips = mips;
    t->samples = samples;
    t->aspect = Nimbra_TextureFormatIsDepth(format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    // Must be set before record_initial_layout runs, because the callback reads it as the target
    // layout.
    t->resting = resting_layout(usage);
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    // Set ahead of the format query because the limits are asked for with these same flags. A cube
    // view needs the image to be created as cube compatible.
    info.flags = layers == 6 ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
    // Ask the device first, so an unsupported combination is a clean failure.
    VkImageFormatProperties props;
    VkResult q = vkGetPhysicalDeviceImageFormatProperties(s_vk.physical, t->vk_format, VK_IMAGE_TYPE_2D,
                                                          VK_IMAGE_TILING_OPTIMAL, NimbraVk_ImageUsage(format, usage),
                                                          info.flags, &props);
    // The query result is tested first, so props is read only after a successful call. The last
    // test caps mips at the length of a full chain: for 256x64 the larger side is 256,
    // __builtin_clz gives 23, and 32 - 23 allows 9 levels, from 256 down to 1. Cube faces must be
    // square.
    if (q != VK_SUCCESS || width > props.maxExtent.width || height > props.maxExtent.height ||
        mips > props.maxMipLevels || layers > props.maxArrayLayers || !(props.sampleCounts & samples) ||
        (layers == 6 && width != height) || mips > 32 - (uint32_t)__builtin_clz(std::max(width, height))) {
        delete t;
        SDL_SetError("format %u with usage 0x%x, %ux%u, %u mips, %u layers, %u samples is not supported", format,
                     usage, width, height, mips, layers, samples);
        return nullptr;
    }
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = t->vk_format;
    info.extent = VkExtent3D{width, height, 1};
    info.mipLevels = mips;
    info.arrayLayers = layers;
    // The cast works because Vulkan's sample count bits equal the counts themselves: 4 samples is
    // the bit with value 4. The mask test against props.sampleCounts above relies on the same
    // fact.
    info.samples = (VkSampleCountFlagBits)samples;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = NimbraVk_ImageUsage(format, usage);
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult r = vkCreateImage(s_vk.device, &info, nullptr, &t->image);
    if (r != VK_SUCCESS) {
        delete t;
        NimbraVk_Fail("vkCreateImage", r);
        return nullptr;
    }
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(s_vk.device, t->image, &req);
    if (!NimbraVk_Allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &t->memory)) {
        vkDestroyImage(s_vk.device, t->image, nullptr);
        delete t;
        return nullptr;
    }
    vkBindImageMemory(s_vk.device, t->image, t->memory, 0);
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = t->image;
    view.viewType = layers == 6 ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_2D;
    view.format = t->vk_format;
    // Aspect, first mip, mip count, first layer and layer count: the view covers the entire image.
    // Attaching or reading a single mip or layer needs a different view.
    view.subresourceRange = {t->aspect, 0, mips, 0, layers};
    r = vkCreateImageView(s_vk.device, &view, nullptr, &t->view);
    // The || skips the layout transition when the view could not be created. The two failures
    // share one cleanup block, and NimbraVk_Fail is called here for the view error alone. The
    // handles are destroyed directly instead of going through NimbraVk_Defer, since the texture
    // was never given to a caller.
    if (r != VK_SUCCESS || !NimbraVk_RunImmediate(record_initial_layout, t)) {
        if (r != VK_SUCCESS) NimbraVk_Fail("vkCreateImageView", r);
        if (t->view) vkDestroyImageView(s_vk.device, t->view, nullptr);
        vkDestroyImage(s_vk.device, t->image, nullptr);
        vkFreeMemory(s_vk.device, t->memory, nullptr);
        delete t;
        return nullptr;
    }
    return t;
}

void NimbraVk_ReleaseTexture(NimbraVkTexture* texture)
{
    // Swapchain textures are left completely alone: neither their handles nor the wrapper are
    // released here, so calling this on one has no effect.
    if (!texture || texture->swapchain) return;
    // Runs while the wrapper still exists because it works on the texture itself, and before the
    // image is queued because views depend on their image.
    NimbraVk_DestroyTextureViews(texture, true);
    NimbraVk_Defer(VK_OBJECT_TYPE_IMAGE, (uint64_t)texture->image);
    NimbraVk_Defer(VK_OBJECT_TYPE_DEVICE_MEMORY, (uint64_t)texture->memory);
    delete texture;
}

// --- Samplers and shaders ----------------------------------------------------------------

NimbraVkSampler* NimbraVk_CreateSampler(const NimbraSamplerDesc* desc)
{
    if (NimbraVk_FaultHit(NIMBRA_VK_FAULT_CREATE_OBJECT)) return nullptr;
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    // For all three filters only code 1 means linear; any other value selects nearest.
    info.magFilter = desc->mag_filter == 1 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = desc->min_filter == 1 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.mipmapMode = desc->mip_filter == 1 ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = address_mode(desc->address_u);
    info.addressModeV = address_mode(desc->address_v);
    info.addressModeW = address_mode(desc->address_w);
    info.mipLodBias = desc->mip_lod_bias;
    // Vulkan rejects anisotropy when the device feature is not enabled, so the request is quietly
    // dropped in that case. Otherwise the level is clamped to the valid range: on a device with a
    // limit of 16, a request for 32 becomes 16 and a request for 0 becomes 1.
    info.anisotropyEnable = desc->anisotropy_enabled && s_vk.features.samplerAnisotropy ? VK_TRUE : VK_FALSE;
    info.maxAnisotropy = info.anisotropyEnable
                             ? std::clamp(desc->max_anisotropy, 1.0f, s_vk.properties.limits.maxSamplerAnisotropy)
                             : 0.0f;
    info.compareEnable = desc->compare_enabled ? VK_TRUE : VK_FALSE;
    info.compareOp = compare_op(desc->compare_op);
    info.minLod = desc->min_lod;
    // Vulkan requires maxLod to be no lower than minLod. With min_lod 2 and max_lod 0, both end up
    // as 2, which pins sampling to that level. A zeroed description pins it to level 0, so
    // mipmapped textures need max_lod set.
    info.maxLod = std::max(desc->min_lod, desc->max_lod);
    info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    auto* s = new NimbraVkSampler{};
    VkResult r = vkCreateSampler(s_vk.device, &info, nullptr, &s->sampler);
    if (r != VK_SUCCESS) {
        delete s;
        NimbraVk_Fail("vkCreateSampler", r);
        return nullptr;
    }
    return s;
}

void NimbraVk_ReleaseSampler(NimbraVkSampler* sampler)
{
    if (!sampler) return;
    NimbraVk_Defer(VK_OBJECT_TYPE_SAMPLER, (uint64_t)sampler->sampler);
    delete sampler;
}

static bool make_module(const void* code, size_t size, VkShaderModule* out)
{
    // Vulkan takes the code as whole 32-bit words. Rejecting size zero here also guarantees that
    // words[0] exists for the check further down.
    if (size == 0 || size % 4 != 0) {
        SDL_SetError("SPIR-V code size %zu is not a positive multiple of 4", size);
        return false;
    }
    // The bytes are copied into 32-bit words: the file buffer need not be aligned.
    std::vector<uint32_t> words(size / 4);
    std::memcpy(words.data(), code, size);
    // The first word of every SPIR-V module is this magic number. It is compared as a native word,
    // so a module stored in the opposite byte order is refused as well.
    if (words[0] != 0x07230203u) {
        SDL_SetError("not a SPIR-V module");
        return false;
    }
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = size;
    // The word vector only has to live until vkCreateShaderModule returns; neither it nor the
    // caller's code buffer is needed after that.
    info.pCode = words.data();
    VkResult r = vkCreateShaderModule(s_vk.device, &info, nullptr, out);
    if (r != VK_SUCCESS) return NimbraVk_Fail("vkCreateShaderModule", r);
    return true;
}

// Besides the module, the wrapper records the resource counts given by the caller. They are not
// read out of the SPIR-V, yet NimbraVk_CreateGraphicsPipeline builds its descriptor set layouts
// from them, so they must agree with what the shader declares.
NimbraVkShader* NimbraVk_CreateShader(const void* code, size_t size, uint32_t stage, uint32_t samplers,
                                      uint32_t uniform_buffers, uint32_t storage_buffers)
{
    if (NimbraVk_FaultHit(NIMBRA_VK_FAULT_CREATE_OBJECT)) return nullptr;
    // Samplers and storage buffers are limited by their sum because they share one descriptor set.
    // Uniform buffers sit in a set of their own and have a separate limit.
    if (samplers + storage_buffers > NIMBRA_VK_MAX_BINDINGS || uniform_buffers > NIMBRA_VK_MAX_UNIFORM_SLOTS) {
        SDL_SetError("too many shader resources");
        return nullptr;
    }
    VkShaderModule module = VK_NULL_HANDLE;
    if (!make_module(code, size, &module)) return nullptr;
    return new NimbraVkShader{module, stage, samplers, uniform_buffers, storage_buffers};
}

// NimbraVk_CreateGraphicsPipeline copies the counts and keeps no pointer to the shader, so a
// shader may be released as soon as the pipelines using it have been created.
void NimbraVk_ReleaseShader(NimbraVkShader* shader)
{
    if (!shader) return;
    // Pipelines keep their own copy of the code: the module can go at once.
    vkDestroyShaderModule(s_vk.device, shader->module, nullptr);
    delete shader;
}

// --- Pipelines -------------------------------------------------------------------------

NimbraVkComputePipeline* NimbraVk_CreateComputePipeline(const void* code, size_t size, const char* entry,
                                                        const NimbraComputePipelineDesc* desc)
{
    if (NimbraVk_FaultHit(NIMBRA_VK_FAULT_CREATE_OBJECT)) return nullptr;
    // Each sum matches one descriptor set, so read-only and writable resources can each use the
    // full binding limit.
    if (desc->samplers + desc->readonly_storage_textures + desc->readonly_storage_buffers > NIMBRA_VK_MAX_BINDINGS ||
        desc->readwrite_storage_textures + desc->readwrite_storage_buffers > NIMBRA_VK_MAX_BINDINGS ||
        desc->uniform_buffers > NIMBRA_VK_MAX_UNIFORM_SLOTS) {
        SDL_SetError("too many compute resources");
        return nullptr;
    }
    VkShaderModule module = VK_NULL_HANDLE;
    if (!make_module(code, size, &module)) return nullptr;
    auto* p = new NimbraVkComputePipeline{};
    p->samplers = desc->samplers;
    p->ro_textures = desc->readonly_storage_textures;
    p->ro_buffers = desc->readonly_storage_buffers;
    p->rw_textures = desc->readwrite_storage_textures;
    p->rw_buffers = desc->readwrite_storage_buffers;
    p->uniform_buffers = desc->uniform_buffers;
    // Samplers come first, then storage images, then buffers. With 2 samplers, 1 texture and 3
    // buffers, the samplers are bindings 0 and 1, the texture is 2 and the buffers are 3 to 5.
    // Reordering the groups would break existing shaders.
    BindingGroup set0[] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, p->samplers},
                           {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, p->ro_textures},
                           {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, p->ro_buffers}};
    BindingGroup set1[] = {{VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, p->rw_textures},
                           {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, p->rw_buffers}};
    BindingGroup set2[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, p->uniform_buffers}};
    // The && chain stops at the first failure, so the pipeline layout is built only when all three
    // set layouts exist.
    bool ok = make_set_layout(set0, 3, VK_SHADER_STAGE_COMPUTE_BIT, &p->set_layouts[0]) &&
              make_set_layout(set1, 2, VK_SHADER_STAGE_COMPUTE_BIT, &p->set_layouts[1]) &&
              make_set_layout(set2, 1, VK_SHADER_STAGE_COMPUTE_BIT, &p->set_layouts[2]) &&
              make_pipeline_layout(p->set_layouts, 3, &p->layout);
    if (ok) {
        VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
        info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        info.stage.module = module;
        info.stage.pName = entry;
        info.layout = p->layout;
        VkResult r = vkCreateComputePipelines(s_vk.device, VK_NULL_HANDLE, 1, &info, nullptr, &p->pipeline);
        if (r != VK_SUCCESS) ok = NimbraVk_Fail("vkCreateComputePipelines", r);
    }
    // Reached on success and failure alike, which is why the earlier steps record their result in
    // ok instead of returning; an early return would leak the module.
    vkDestroyShaderModule(s_vk.device, module, nullptr);
    if (!ok) {
        // The object may be only partly filled at this point. Fields that were not reached keep
        // the values from its value initialization, so the release path must cope with null
        // handles.
        NimbraVk_ReleaseComputePipeline(p);
        return nullptr;
    }
    return p;
}

void NimbraVk_ReleaseComputePipeline(NimbraVkComputePipeline* p)
{
    if (!p) return;
    NimbraVk_Defer(VK_OBJECT_TYPE_PIPELINE, (uint64_t)p->pipeline);
    NimbraVk_Defer(VK_OBJECT_TYPE_PIPELINE_LAYOUT, (uint64_t)p->layout);
    for (VkDescriptorSetLayout l : p->set_layouts) NimbraVk_Defer(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, (uint64_t)l);
    delete p;
}

// Both shaders must be set in the description, as they are read straight away. They stay the
// caller's property. Everything that varies is baked into the pipeline apart from viewport and
// scissor, so a different blend, depth or target format setup needs another pipeline.
NimbraVkGraphicsPipeline* NimbraVk_CreateGraphicsPipeline(const NimbraGraphicsPipelineDesc* desc)
{
    if (NimbraVk_FaultHit(NIMBRA_VK_FAULT_CREATE_OBJECT)) return nullptr;
    const NimbraVkShader* vs = desc->vertex_shader->gpu;
    const NimbraVkShader* fs = desc->fragment_shader->gpu;
    auto* p = new NimbraVkGraphicsPipeline{};
    // In these arrays index 0 is the vertex stage and index 1 the fragment stage, the same
    // numbering the loop below uses.
    p->samplers[0] = vs->samplers;
    p->storage_buffers[0] = vs->storage_buffers;
    p->uniform_buffers[0] = vs->uniform_buffers;
    p->samplers[1] = fs->samplers;
    p->storage_buffers[1] = fs->storage_buffers;
    p->uniform_buffers[1] = fs->uniform_buffers;
    bool ok = true;
    for (int stage = 0; stage < 2 && ok; ++stage) {
        VkShaderStageFlags flags = stage == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
        BindingGroup res[] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, p->samplers[stage]},
                              {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, p->storage_buffers[stage]}};
        BindingGroup uni[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, p->uniform_buffers[stage]}};
        // Each stage owns two neighbouring sets, resources first and uniforms second. The vertex
        // stage (0) gets sets 0 and 1, the fragment stage (1) gets sets 2 and 3. Shaders must
        // declare their set numbers to match.
        ok = make_set_layout(res, 2, flags, &p->set_layouts[stage * 2]) &&
             make_set_layout(uni, 1, flags, &p->set_layouts[stage * 2 + 1]);
    }
    ok = ok && make_pipeline_layout(p->set_layouts, 4, &p->layout);
    if (!ok) {
        NimbraVk_ReleaseGraphicsPipeline(p);
        return nullptr;
    }

    VkPipelineShaderStageCreateInfo stages[2] = {};
    stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vs->module;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fs->module;
    stages[1].pName = "main";
    VkSpecializationMapEntry constant_entries[8];
    VkSpecializationInfo constants = {};
    // At most eight constants are used and further ones are ignored. Constant i has the
    // specialization id i and occupies four bytes at offset i * 4: three constants give offsets 0,
    // 4 and 8 and a data size of 12. They apply to the fragment stage only, and without data the
    // defaults compiled into the shader remain.
    const uint32_t constant_count = desc->fragment_constant_count < 8 ? desc->fragment_constant_count : 8u;
    if (constant_count && desc->fragment_constants) {
        for (uint32_t i = 0; i < constant_count; ++i) constant_entries[i] = {i, i * 4u, 4u};
        constants.mapEntryCount = constant_count;
        constants.pMapEntries = constant_entries;
        constants.dataSize = constant_count * 4u;
        constants.pData = desc->fragment_constants;
        stages[1].pSpecializationInfo = &constants;
    }

    // A binding is identified by its slot and not by its place in the array, so an attribute's
    // buffer_slot must name a slot listed here. These vectors are referenced by pointer and have
    // to stay alive until the pipeline is created.
    std::vector<VkVertexInputBindingDescription> bindings;
    for (uint32_t i = 0; i < desc->vertex_buffer_count; ++i)
        bindings.push_back({desc->vertex_buffers[i].slot, desc->vertex_buffers[i].pitch,
                            desc->vertex_buffers[i].per_instance ? VK_VERTEX_INPUT_RATE_INSTANCE
                                                                 : VK_VERTEX_INPUT_RATE_VERTEX});
    std::vector<VkVertexInputAttributeDescription> attributes;
    for (uint32_t i = 0; i < desc->attribute_count; ++i)
        attributes.push_back({desc->attributes[i].location, desc->attributes[i].buffer_slot,
                              attribute_format(desc->attributes[i].format), desc->attributes[i].offset});
    VkPipelineVertexInputStateCreateInfo vertex{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertex.vertexBindingDescriptionCount = (uint32_t)bindings.size();
    vertex.pVertexBindingDescriptions = bindings.data();
    vertex.vertexAttributeDescriptionCount = (uint32_t)attributes.size();
    vertex.pVertexAttributeDescriptions = attributes.data();

    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    switch (desc->primitive) {
    case 1: assembly.topology = VK_PRIMITIVE_TOPOLOGY_LINE_LIST; break;
    case 2: assembly.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST; break;
    case 3: assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP; break;
    default: assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST; break;
    }

    // Only the counts are fixed here. The rectangles are declared dynamic further down, so command
    // recording has to set both before drawing.
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // Code 1 culls front faces and code 2 back faces; anything else disables culling. Front means
    // counter-clockwise for every pipeline, which callers cannot change.
    raster.cullMode = desc->cull == 1 ? VK_CULL_MODE_FRONT_BIT : desc->cull == 2 ? VK_CULL_MODE_BACK_BIT
                                                                                 : VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.depthBiasEnable = desc->depth_bias_enabled ? VK_TRUE : VK_FALSE;
    raster.depthBiasConstantFactor = desc->depth_bias_constant;
    // A nonzero clamp is only allowed when the device feature is enabled; elsewhere the bias is
    // applied without a clamp.
    raster.depthBiasClamp = s_vk.features.depthBiasClamp ? desc->depth_bias_clamp : 0.0f;
    raster.depthBiasSlopeFactor = desc->depth_bias_slope;
    // Widths other than 1 need the wideLines feature, and zero is not a valid default, so the
    // field must be filled in even for triangles.
    raster.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    // Zero means the caller left the count unset and is treated as single sampled. The count has
    // to match the attachments the pipeline draws into.
    multisample.rasterizationSamples = (VkSampleCountFlagBits)(desc->sample_count ? desc->sample_count : 1);

    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    // Vulkan performs no depth writes while the depth test is off. To write depth unconditionally,
    // a caller must enable the test and use compare code 0, which maps to ALWAYS.
    depth.depthTestEnable = desc->depth_test ? VK_TRUE : VK_FALSE;
    depth.depthWriteEnable = desc->depth_write ? VK_TRUE : VK_FALSE;
    depth.depthCompareOp = compare_op(desc->compare);

    // Supports two ways of describing targets. A nonzero color_target_count selects the array;
    // otherwise color_format and blend form a single target. If color_format is zero too, the
    // count is 0 and the pipeline has no color output, as for a depth-only pass.
    NimbraColorTargetDesc single{desc->color_format, desc->blend};
    const NimbraColorTargetDesc* targets = desc->color_target_count ? desc->color_targets : &single;
    uint32_t target_count = desc->color_target_count ? desc->color_target_count : (desc->color_format ? 1u : 0u);
    VkFormat color_formats[4];
    VkPipelineColorBlendAttachmentState blends[4] = {};
    for (uint32_t i = 0; i < target_count; ++i) {
        const NimbraBlendDesc& b = targets[i].blend;
        color_formats[i] = NimbraVk_Format(targets[i].format);
        blends[i].blendEnable = b.enabled ? VK_TRUE : VK_FALSE;
        blends[i].srcColorBlendFactor = blend_factor(b.src_color);
        blends[i].dstColorBlendFactor = blend_factor(b.dst_color);
        blends[i].colorBlendOp = blend_op(b.color_op);
        blends[i].srcAlphaBlendFactor = blend_factor(b.src_alpha);
        blends[i].dstAlphaBlendFactor = blend_factor(b.dst_alpha);
        blends[i].alphaBlendOp = blend_op(b.alpha_op);
        // The mask counts only when write_mask_enabled is set, so a zeroed description writes all
        // four channels instead of none. The bits are red 1, green 2, blue 4 and alpha 8: a mask
        // of 0x7 leaves alpha untouched.
        blends[i].colorWriteMask = b.write_mask_enabled ? (VkColorComponentFlags)(b.write_mask & 0xF)
                                                        : (VkColorComponentFlags)0xF;
    }
    // Without independent blending every attachment must match the first.
    if (!s_vk.features.independentBlend)
        for (uint32_t i = 1; i < target_count; ++i) blends[i] = blends[0];
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = target_count;
    blend.pAttachments = blends;

    VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;

    // The pipeline uses dynamic rendering, so these formats stand in for a render pass object.
    // They must match the formats of the attachments in use when the pipeline is bound for
    // drawing.
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = target_count;
    rendering.pColorAttachmentFormats = color_formats;
    // Format 0 means there is no depth attachment.
    rendering.depthAttachmentFormat = desc->depth_format ? NimbraVk_Format(desc->depth_format) : VK_FORMAT_UNDEFINED;

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    // Without this link the driver would not learn the attachment formats, since renderPass stays
    // null.
    info.pNext = &rendering;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertex;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = p->layout;
    // All the state structs above are linked by pointer and are read during this call, so they
    // must remain in scope up to here. No pipeline cache is passed.
    VkResult r = vkCreateGraphicsPipelines(s_vk.device, VK_NULL_HANDLE, 1, &info, nullptr, &p->pipeline);
    if (r != VK_SUCCESS) {
        NimbraVk_Fail("vkCreateGraphicsPipelines", r);
        NimbraVk_ReleaseGraphicsPipeline(p);
        return nullptr;
    }
    return p;
}

// Also serves as the cleanup for a failed creation, where some handles were never filled in. The
// shaders are not touched, as the pipeline does not own them.
void NimbraVk_ReleaseGraphicsPipeline(NimbraVkGraphicsPipeline* p)
{
    if (!p) return;
    NimbraVk_Defer(VK_OBJECT_TYPE_PIPELINE, (uint64_t)p->pipeline);
    NimbraVk_Defer(VK_OBJECT_TYPE_PIPELINE_LAYOUT, (uint64_t)p->layout);
    for (VkDescriptorSetLayout l : p->set_layouts) NimbraVk_Defer(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, (uint64_t)l);
    delete p;
}

// --- Staging memory --------------------------------------------------------------------

static bool make_host_buffer(uint32_t size, VkBufferUsageFlags usage, VkBuffer* buffer, VkDeviceMemory* memory,
                             void** mapped)
{
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkResult r = vkCreateBuffer(s_vk.device, &info, nullptr, buffer);
    if (r != VK_SUCCESS) return NimbraVk_Fail("vkCreateBuffer", r);
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(s_vk.device, *buffer, &req);
    // Host coherent memory makes CPU writes visible to the device without explicit flushes, which
    // is what allows NimbraVk_UnmapTransferBuffer to be empty.
    if (!NimbraVk_Allocate(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, memory)) {
        vkDestroyBuffer(s_vk.device, *buffer, nullptr);
        *buffer = VK_NULL_HANDLE;
        return false;
    }
    vkBindBufferMemory(s_vk.device, *buffer, *memory, 0);
    // Mapped once, here, over the whole allocation. No matching unmap is needed, because freeing
    // the memory unmaps it implicitly.
    r = vkMapMemory(s_vk.device, *memory, 0, VK_WHOLE_SIZE, 0, mapped);
    if (r != VK_SUCCESS) {
        // On failure both outputs are reset to null, so a caller cannot release the destroyed
        // handles a second time.
        vkDestroyBuffer(s_vk.device, *buffer, nullptr);
        vkFreeMemory(s_vk.device, *memory, nullptr);
        *buffer = VK_NULL_HANDLE;
        *memory = VK_NULL_HANDLE;
        return NimbraVk_Fail("vkMapMemory", r);
    }
    return true;
}

// Gives other source files access to the static helper. The caller owns the buffer and memory, and
// the mapped pointer stays valid until that memory is freed.
bool NimbraVk_CreateHostBuffer(uint32_t size, VkBufferUsageFlags usage, VkBuffer* buffer, VkDeviceMemory* memory,
                               void** mapped)
{
    return make_host_buffer(size, usage, buffer, memory, mapped);
}

// The upload flag is only recorded; the buffer is created for copies in both directions either
// way. The memory is already mapped when this returns.
NimbraVkTransferBuffer* NimbraVk_CreateTransferBuffer(uint32_t size, bool upload)
{
    if (NimbraVk_FaultHit(NIMBRA_VK_FAULT_TRANSFER_BUFFER)) return nullptr;
    auto* t = new NimbraVkTransferBuffer{};
    t->size = size;
    t->upload = upload;
    if (!make_host_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, &t->buffer,
                          &t->memory, &t->mapped)) {
        delete t;
        return nullptr;
    }
    return t;
}

void NimbraVk_ReleaseTransferBuffer(NimbraVkTransferBuffer* t)
{
    if (!t) return;
    NimbraVk_Defer(VK_OBJECT_TYPE_BUFFER, (uint64_t)t->buffer);
    NimbraVk_Defer(VK_OBJECT_TYPE_DEVICE_MEMORY, (uint64_t)t->memory);
    delete t;
}

// Returns the persistent pointer, after swapping in new memory if cycle is set and the old memory
// may still be in use. Without cycle the same memory comes back even if the GPU is using it, so
// the caller must know that overwriting it is fine.
void* NimbraVk_MapTransferBuffer(NimbraVkTransferBuffer* t, bool cycle)
{
    if (NimbraVk_FaultHit(NIMBRA_VK_FAULT_MAP)) return nullptr;
    // Runs before the busy check so that the check sees the command buffer lists in their state
    // after collection.
    NimbraVk_Collect();
    // A last_use_serial of 0 means no use has been recorded since creation or the last swap, so
    // there is nothing to wait for.
    if (cycle && t->last_use_serial) {
        // Still read by unfinished work? Then write into fresh memory instead.
        bool busy = false;
        // The test is by serial and not by actual use. With a last use of 7, an unfinished command
        // buffer 5 marks the memory busy even if it never touched it, while one numbered 9 does
        // not. This can swap more often than needed.
        for (NimbraVkCommandBuffer* c : s_vk.recording) busy |= c->serial <= t->last_use_serial;
        for (NimbraVkCommandBuffer* c : s_vk.in_flight) busy |= c->serial <= t->last_use_serial;
        if (busy) {
            VkBuffer buffer;
            VkDeviceMemory memory;
            void* mapped;
            // The new buffer goes into locals first, so a failed allocation returns null and
            // leaves the transfer buffer usable with its old memory.
            if (!make_host_buffer(t->size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                  &buffer, &memory, &mapped))
                return nullptr;
            // The old handles are deferred because earlier work may still read them. Nothing is
            // copied across, so the caller must write all the data it needs again, and pointers
            // from earlier map calls no longer refer to this buffer.
            NimbraVk_Defer(VK_OBJECT_TYPE_BUFFER, (uint64_t)t->buffer);
            NimbraVk_Defer(VK_OBJECT_TYPE_DEVICE_MEMORY, (uint64_t)t->memory);
            t->buffer = buffer;
            t->memory = memory;
            t->mapped = mapped;
            // The new memory has not been used by any command buffer, so the old serial must not
            // carry over; keeping it could trigger another needless swap on the next cycling map.
            t->last_use_serial = 0;
        }
    }
    return t->mapped;
}

void NimbraVk_UnmapTransferBuffer(NimbraVkTransferBuffer*)
{
    // Staging memory is coherent and stays mapped for its whole life.
}
