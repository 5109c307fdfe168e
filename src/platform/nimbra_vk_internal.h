// Shared state of the Vulkan backend files (nimbra_vk_*.cpp); nothing else includes
// this header.
#pragma once

#include <vulkan/vulkan.h>

// Vulkan records are zero-initialised from their structure type alone.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <vector>

#include "platform/nimbra_vk.h"

enum { NIMBRA_VK_MAX_SWAPCHAIN_IMAGES = 8, NIMBRA_VK_MAX_BINDINGS = 32, NIMBRA_VK_MAX_UNIFORM_SLOTS = 4 };

struct NimbraVkBuffer {
    VkBuffer buffer;
    VkDeviceMemory memory;
    uint32_t size;
};

struct NimbraVkSubView {
    uint32_t mip;
    uint32_t layer;
    VkImageView view;
};

struct NimbraVkTexture {
    VkImage image;
    VkDeviceMemory memory; // null for swapchain images
    VkImageView view;      // every mip and layer, for sampling
    std::vector<NimbraVkSubView> sub_views; // single mip and layer: attachments and storage
    VkFormat vk_format;
    uint32_t format;
    uint32_t width, height, layers, mips, samples;
    VkImageAspectFlags aspect;
    VkImageLayout resting; // the layout between uses
    bool swapchain;
};

struct NimbraVkSampler {
    VkSampler sampler;
};

struct NimbraVkShader {
    VkShaderModule module;
    uint32_t stage;
    uint32_t samplers, uniform_buffers, storage_buffers;
};

struct NimbraVkGraphicsPipeline {
    VkPipeline pipeline;
    VkPipelineLayout layout;
    VkDescriptorSetLayout set_layouts[4];
    uint32_t samplers[2], storage_buffers[2], uniform_buffers[2]; // vertex, fragment
};

struct NimbraVkComputePipeline {
    VkPipeline pipeline;
    VkPipelineLayout layout;
    VkDescriptorSetLayout set_layouts[3];
    uint32_t samplers, ro_textures, ro_buffers, rw_textures, rw_buffers, uniform_buffers;
};

struct NimbraVkTransferBuffer {
    VkBuffer buffer;
    VkDeviceMemory memory;
    void* mapped;
    uint32_t size;
    bool upload;
    uint64_t last_use_serial; // serial of the last command buffer that copied with it
};

struct NimbraVkFence {
    uint64_t serial;
};

struct NimbraVkUniformChunk {
    VkBuffer buffer;
    VkDeviceMemory memory;
    uint8_t* mapped;
    uint32_t used;
};

struct NimbraVkUniformSlot {
    VkBuffer buffer;
    uint32_t offset;
    uint32_t size;
};

struct NimbraVkStageBindings {
    VkImageView views[NIMBRA_VK_MAX_BINDINGS];
    VkSampler samplers[NIMBRA_VK_MAX_BINDINGS];
    VkBuffer storage_buffers[NIMBRA_VK_MAX_BINDINGS];
    VkImageView storage_textures[NIMBRA_VK_MAX_BINDINGS];
    NimbraVkUniformSlot uniforms[NIMBRA_VK_MAX_UNIFORM_SLOTS];
    bool resources_dirty;
    bool uniforms_dirty;
};

enum NimbraVkPassKind { NIMBRA_VK_PASS_NONE, NIMBRA_VK_PASS_COPY, NIMBRA_VK_PASS_RENDER, NIMBRA_VK_PASS_COMPUTE };

struct NimbraVkCommandBuffer {
    VkCommandBuffer cb;
    uint64_t serial;
    VkFence fence; // set at submission
    NimbraVkPassKind pass;
    // Render pass attachments, returned to their resting layouts at the end.
    NimbraVkTexture* attachments[10];
    uint32_t attachment_count;
    NimbraVkGraphicsPipeline* graphics_pipeline;
    NimbraVkComputePipeline* compute_pipeline;
    NimbraVkStageBindings stages[3];
    // Compute pass storage textures (read-write, then read-only as bound).
    std::vector<NimbraVkStorageTexture> compute_textures;
    std::vector<VkImageView> rw_texture_views;
    std::vector<VkBuffer> rw_buffers;
    bool compute_rw_dirty;
    std::vector<VkDescriptorPool> descriptor_pools;
    std::vector<NimbraVkUniformChunk> uniform_chunks;
    std::vector<NimbraVkTransferBuffer*> used_transfer_buffers;
    // Swapchain image acquired for this command buffer.
    bool presents;
    uint32_t image_index;
};

struct NimbraVkState {
    VkInstance instance;
    VkDebugUtilsMessengerEXT messenger;
    VkPhysicalDevice physical;
    VkDevice device;
    VkQueue queue;
    uint32_t queue_family;
    VkPhysicalDeviceProperties properties;
    VkPhysicalDeviceMemoryProperties memory;
    VkPhysicalDeviceFeatures features;
    VkCommandPool pool;
    char device_name[256];
    char driver_version[256];

    SDL_Window* window;
    VkSurfaceKHR surface;
    bool colorspace_extension;
    VkSwapchainKHR swapchain;
    VkFormat swapchain_format;
    int32_t composition;
    VkExtent2D extent;
    uint32_t image_count;
    NimbraVkTexture swapchain_textures[NIMBRA_VK_MAX_SWAPCHAIN_IMAGES];
    VkSemaphore present_ready[NIMBRA_VK_MAX_SWAPCHAIN_IMAGES];
    VkSemaphore image_acquired;
    bool swapchain_stale;
    uint64_t last_present_serial;

    uint64_t next_serial;
    std::vector<NimbraVkCommandBuffer*> recording;
    std::vector<NimbraVkCommandBuffer*> in_flight;
    struct Garbage {
        uint64_t serial;
        VkObjectType type;
        uint64_t handle;
    };
    std::vector<Garbage> garbage;
};

extern NimbraVkState s_vk;

// Sets SDL's error to "<what>: <VkResult name>" and returns false.
bool NimbraVk_Fail(const char* what, VkResult result);
const char* NimbraVk_ResultName(VkResult result);
VkFormat NimbraVk_Format(uint32_t format);
VkImageUsageFlags NimbraVk_ImageUsage(uint32_t format, uint32_t usage);
// Finds and allocates memory for the requirements; false with the SDL error set.
bool NimbraVk_Allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags flags, VkDeviceMemory* memory);
// Queues a Vulkan object for destruction once all work that may use it is done.
void NimbraVk_Defer(VkObjectType type, uint64_t handle);
// Finishes completed submissions and destroys garbage nothing can use any more.
void NimbraVk_Collect(void);
void NimbraVk_DestroyNow(VkObjectType type, uint64_t handle);
void NimbraVk_DestroyTextureViews(NimbraVkTexture* texture, bool deferred);
VkImageView NimbraVk_SubView(NimbraVkTexture* texture, uint32_t mip, uint32_t layer);
// Layout transition of whole texture (or one mip/layer), ordered after and before
// all other work on the queue.
void NimbraVk_Transition(VkCommandBuffer cb, NimbraVkTexture* texture, VkImageLayout from, VkImageLayout to,
                         uint32_t mip = 0, uint32_t mip_count = VK_REMAINING_MIP_LEVELS, uint32_t layer = 0,
                         uint32_t layer_count = VK_REMAINING_ARRAY_LAYERS);
void NimbraVk_MemoryBarrier(VkCommandBuffer cb);
// Runs one-time commands (layout initialisation) and waits for them.
bool NimbraVk_RunImmediate(void (*record)(VkCommandBuffer cb, void* user), void* user);
void NimbraVk_DestroySwapchain(void);
bool NimbraVk_RecreateSwapchain(void);
void NimbraVk_FreeCommandBuffer(NimbraVkCommandBuffer* cmd);
// Host-visible, coherent, persistently mapped buffer.
bool NimbraVk_CreateHostBuffer(uint32_t size, VkBufferUsageFlags usage, VkBuffer* buffer, VkDeviceMemory* memory,
                               void** mapped);
