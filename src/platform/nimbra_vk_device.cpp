// Vulkan instance, device, queue, swapchain, format table, memory, deferred
// destruction and the test seams (validation messages, injected faults).
#include "platform/nimbra_vk_internal.h"

#include <SDL.h>
#include <SDL_vulkan.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/nimbra_log.h"

// Brings up and tears down the Vulkan side of the renderer and gives the rest of the backend its
// shared services. NimbraVk_CreateDevice fills s_vk in the order instance, window surface, device,
// and NimbraVk_DestroyDevice unwinds it, also after a partial start. The swapchain is made
// separately, once a device exists, by NimbraVk_SetSwapchainParameters, and rebuilt by
// NimbraVk_RecreateSwapchain. Objects the GPU may still use go through NimbraVk_Defer into a
// garbage list, which NimbraVk_Collect empties as command buffers finish. Failures return false
// with the reason left in SDL's error string, while validation findings and injected faults live
// in counters outside s_vk, so they survive a device being recreated.
NimbraVkState s_vk;

namespace {

// Holds the request, which takes effect when the next instance is created; a running instance
// isn't changed by it.
bool s_validation_wanted;
// True if the latest instance was set up with the layer. It stays false when validation was
// requested but the layer or the debug extension is not installed.
bool s_validation_active;
uint32_t s_validation_messages;
// Counts instances created without the layer since the last reset, so that zero validation
// messages can be told apart from validation not having run.
uint32_t s_unvalidated_instances;
// The first findings since the last reset, one per line, cut at the buffer's end.
char s_validation_text[4096];
// The driver's general messages logged since the last reset, by kind (a hash of the
// text without its digits: a message names the byte offset it is about), and the ones
// only counted since.
constexpr uint32_t kDriverMessageKinds = 32;
uint32_t s_driver_kinds[kDriverMessageKinds];
uint32_t s_driver_kind_count;
uint32_t s_driver_repeats;
// Failures still to be delivered, per fault. NimbraVk_FaultHit takes one off for each failure it
// reports.
uint32_t s_faults[NIMBRA_VK_FAULT_COUNT];
// Hits to let pass before the first failure, per fault. It has meaning while the matching count in
// s_faults is not zero.
uint32_t s_fault_skips[NIMBRA_VK_FAULT_COUNT];

// The waits of the backend never block forever: a GPU that does not finish within
// this time is reported as failed.
const uint64_t kWaitTimeoutNs = 20ull * 1000 * 1000 * 1000;

// Indexed directly by the NIMBRA_TEXTURE_FORMAT value, so the order here must follow that
// enumeration entry for entry. An entry left out at the end would become zero, which is
// VK_FORMAT_UNDEFINED, without a compile error. A format that can also be a surface format needs
// its reverse mapping in NimbraVk_SwapchainFormat.
const VkFormat kFormats[NIMBRA_TEXTURE_FORMAT_COUNT] = {
    VK_FORMAT_UNDEFINED,
    VK_FORMAT_R8G8B8A8_UNORM,
    VK_FORMAT_R8G8B8A8_SRGB,
    VK_FORMAT_B8G8R8A8_UNORM,
    VK_FORMAT_B8G8R8A8_SRGB,
    VK_FORMAT_D16_UNORM,
    VK_FORMAT_X8_D24_UNORM_PACK32,
    VK_FORMAT_D32_SFLOAT,
    VK_FORMAT_R8_UNORM,
    VK_FORMAT_R8G8_UNORM,
    VK_FORMAT_R16_SNORM,
    VK_FORMAT_R16_SFLOAT,
    VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_R32_UINT,
    VK_FORMAT_R16G16_SFLOAT,
    VK_FORMAT_R16G16_SNORM,
    VK_FORMAT_R32G32_SFLOAT,
    VK_FORMAT_B10G11R11_UFLOAT_PACK32,
    VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_A2B10G10R10_UNORM_PACK32,
    VK_FORMAT_BC1_RGBA_UNORM_BLOCK,
    VK_FORMAT_BC1_RGBA_SRGB_BLOCK,
    VK_FORMAT_BC3_UNORM_BLOCK,
    VK_FORMAT_BC3_SRGB_BLOCK,
    VK_FORMAT_BC4_UNORM_BLOCK,
    VK_FORMAT_BC5_UNORM_BLOCK,
    VK_FORMAT_BC6H_SFLOAT_BLOCK,
    VK_FORMAT_BC6H_UFLOAT_BLOCK,
    VK_FORMAT_BC7_UNORM_BLOCK,
    VK_FORMAT_BC7_SRGB_BLOCK,
};

// Computes 32-bit FNV-1a over the text and leaves the digits out, so "offset 120" and "offset 96"
// give the same kind. Two different texts that happen to share a hash count as one kind, and the
// second is then not logged.
uint32_t message_kind(const char* text)
{
    uint32_t h = 2166136261u;
    for (const char* c = text; *c; ++c) {
        if (*c >= '0' && *c <= '9') continue;
        h ^= (uint8_t)*c;
        h *= 16777619u;
    }
    return h;
}

// Adapts Vulkan's callback to the plain integer handler below, which holds the sorting and
// counting. Missing callback data becomes a null text, which the handler replaces.
VKAPI_ATTR VkBool32 VKAPI_CALL on_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                VkDebugUtilsMessageTypeFlagsEXT types,
                                                const VkDebugUtilsMessengerCallbackDataEXT* data, void*)
{
    NimbraVk_HandleDebugMessage((uint32_t)severity, (uint32_t)types, data ? data->pMessage : nullptr);
    // VK_FALSE lets the Vulkan call that raised the message carry on; VK_TRUE would ask the layer
    // to abort it.
    return VK_FALSE;
}

// Uses Vulkan's two-call pattern: the first call gets the count, the second fills an array of that
// size. With no layers installed the array is empty and the answer is false.
bool has_layer(const char* name)
{
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const auto& l : layers)
        if (std::strcmp(l.layerName, name) == 0) return true;
    return false;
}

// The null layer name limits the search to extensions from the loader and the drivers, so an
// extension that a layer alone provides is not found.
bool has_instance_extension(const char* name)
{
    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> exts(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, exts.data());
    for (const auto& e : exts)
        if (std::strcmp(e.extensionName, name) == 0) return true;
    return false;
}

// Creates the instance with the extensions the window needs, or with none of them when window is
// null. Missing validation is logged and doesn't fail the call, so a caller that depends on it has
// to check NimbraVk_ValidationActive.
bool create_instance(SDL_Window* window)
{
    std::vector<const char*> extensions;
    if (window) {
        unsigned int count = 0;
        if (!SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr)) return false;
        std::vector<const char*> names(count);
        if (!SDL_Vulkan_GetInstanceExtensions(window, &count, names.data())) return false;
        // The second call may report fewer names than the first, so the list is cut to the final
        // count; otherwise null names could reach vkCreateInstance.
        extensions.assign(names.begin(), names.begin() + count);
        // Remembered in s_vk because pick_surface_format may offer the extended linear colour
        // space only if this extension was enabled on the instance.
        s_vk.colorspace_extension = has_instance_extension(VK_EXT_SWAPCHAIN_COLOR_SPACE_EXTENSION_NAME);
        if (s_vk.colorspace_extension) extensions.push_back(VK_EXT_SWAPCHAIN_COLOR_SPACE_EXTENSION_NAME);
    }
    std::vector<const char*> layers;
    s_validation_active = false;
    if (s_validation_wanted) {
        // Both parts are needed: the layer finds the problems and the debug extension delivers
        // them to on_debug_message. Asking for one that is absent would make vkCreateInstance
        // fail.
        if (has_layer("VK_LAYER_KHRONOS_validation") && has_instance_extension(VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
            layers.push_back("VK_LAYER_KHRONOS_validation");
            extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
            s_validation_active = true;
        } else {
            Nimbra_LogError("nimbra", "Vulkan validation layer requested but not installed");
        }
    }

    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "nimbra";
    app.pEngineName = "nimbra";
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = (uint32_t)extensions.size();
    info.ppEnabledExtensionNames = extensions.data();
    info.enabledLayerCount = (uint32_t)layers.size();
    info.ppEnabledLayerNames = layers.data();
    VkDebugUtilsMessengerCreateInfoEXT messenger{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    messenger.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                            VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                            VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messenger.pfnUserCallback = on_debug_message;
    // Chaining the messenger here covers messages raised inside vkCreateInstance and
    // vkDestroyInstance, when the separate messenger created below doesn't exist yet or is already
    // gone.
    if (s_validation_active) info.pNext = &messenger;
    VkResult r = vkCreateInstance(&info, nullptr, &s_vk.instance);
    if (r != VK_SUCCESS) return NimbraVk_Fail("vkCreateInstance", r);
    // Counted after creation has succeeded, so a failed attempt doesn't show up as an unvalidated
    // instance.
    if (!s_validation_active) s_unvalidated_instances++;
    if (s_validation_active) {
        // An extension function is not guaranteed to be exported by the loader, so its address is
        // fetched from the instance. If it can't be found, s_vk.messenger stays null and
        // NimbraVk_DestroyDevice skips it.
        auto create = (PFN_vkCreateDebugUtilsMessengerEXT)vkGetInstanceProcAddr(s_vk.instance,
                                                                                 "vkCreateDebugUtilsMessengerEXT");
        if (create) create(s_vk.instance, &messenger, nullptr, &s_vk.messenger);
    }
    return true;
}

// Accepts a device that has Vulkan 1.3, dynamic rendering, synchronization2 and one queue family
// that does everything the backend needs. The first such family is written to *family, which is
// left untouched when the result is false.
bool device_suits(VkPhysicalDevice dev, uint32_t* family)
{
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(dev, &props);
    // Checked before the feature query, because the 1.3 feature structure may be chained only for
    // a device that knows that version.
    if (props.apiVersion < VK_API_VERSION_1_3) return false;
    VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    f2.pNext = &f13;
    vkGetPhysicalDeviceFeatures2(dev, &f2);
    if (!f13.dynamicRendering || !f13.synchronization2) return false;
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(dev, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(dev, &count, families.data());
    for (uint32_t i = 0; i < count; ++i) {
        const VkQueueFlags need = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
        // Graphics and compute must come from the same family, since the backend uses a single
        // queue and so needs no ownership transfers between families. The comparison with need
        // requires both bits; a family with compute alone is passed over.
        if ((families[i].queueFlags & need) != need) continue;
        // Presenting is demanded only when a surface exists, which is why the surface has to be
        // created before the device. Without a window, a family that can't present is good enough.
        if (s_vk.surface) {
            VkBool32 present = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(dev, i, s_vk.surface, &present);
            if (!present) continue;
        }
        *family = i;
        return true;
    }
    return false;
}

// Chooses the physical device, then creates the logical device, its queue, the command pool and
// the acquire semaphore. On failure it leaves whatever it has made in s_vk, for
// NimbraVk_DestroyDevice to release.
bool create_device(void)
{
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(s_vk.instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(s_vk.instance, &count, devices.data());
    // Discrete first, then integrated, then anything else (the CPU driver).
    std::stable_sort(devices.begin(), devices.end(), [](VkPhysicalDevice a, VkPhysicalDevice b) {
        auto rank = [](VkPhysicalDevice d) {
            VkPhysicalDeviceProperties p;
            vkGetPhysicalDeviceProperties(d, &p);
            return p.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU     ? 0
                   : p.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ? 1
                                                                            : 2;
        };
        return rank(a) < rank(b);
    });
    for (VkPhysicalDevice dev : devices) {
        uint32_t family = 0;
        if (device_suits(dev, &family)) {
            s_vk.physical = dev;
            s_vk.queue_family = family;
            break;
        }
    }
    // Still null if no device suited, because NimbraVk_CreateDevice cleared s_vk beforehand.
    if (!s_vk.physical) {
        SDL_SetError("no Vulkan 1.3 device with graphics, compute%s and dynamic rendering",
                     s_vk.surface ? ", presentation" : "");
        return false;
    }
    vkGetPhysicalDeviceProperties(s_vk.physical, &s_vk.properties);
    vkGetPhysicalDeviceMemoryProperties(s_vk.physical, &s_vk.memory);
    vkGetPhysicalDeviceFeatures(s_vk.physical, &s_vk.features);

    VkPhysicalDeviceVulkan12Properties p12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES};
    VkPhysicalDeviceProperties2 p2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    p2.pNext = &p12;
    vkGetPhysicalDeviceProperties2(s_vk.physical, &p2);
    Nimbra_CopyString(s_vk.device_name, sizeof(s_vk.device_name), s_vk.properties.deviceName);
    // The driver's own text is preferred. The fallback unpacks driverVersion with Vulkan's version
    // layout, although vendors are free to pack that number differently, so it is fit for display
    // but not for comparison.
    if (p12.driverInfo[0])
        Nimbra_CopyString(s_vk.driver_version, sizeof(s_vk.driver_version), p12.driverInfo);
    else
        std::snprintf(s_vk.driver_version, sizeof(s_vk.driver_version), "%u.%u.%u",
                      VK_VERSION_MAJOR(s_vk.properties.driverVersion), VK_VERSION_MINOR(s_vk.properties.driverVersion),
                      VK_VERSION_PATCH(s_vk.properties.driverVersion));

    float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue.queueFamilyIndex = s_vk.queue_family;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;

    // Each optional feature is copied from what the device reports, since requesting an
    // unsupported one makes vkCreateDevice fail. Code that uses one of these must check
    // s_vk.features first, and a feature not copied here stays off even where the device has it.
    VkPhysicalDeviceFeatures enabled{};
    enabled.textureCompressionBC = s_vk.features.textureCompressionBC;
    enabled.samplerAnisotropy = s_vk.features.samplerAnisotropy;
    enabled.independentBlend = s_vk.features.independentBlend;
    enabled.shaderStorageImageWriteWithoutFormat = s_vk.features.shaderStorageImageWriteWithoutFormat;
    enabled.depthBiasClamp = s_vk.features.depthBiasClamp;
    VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    // Can be requested outright, as device_suits has already turned away devices without these two
    // features. The barriers in NimbraVk_Transition and NimbraVk_MemoryBarrier depend on
    // synchronization2.
    f13.dynamicRendering = VK_TRUE;
    f13.synchronization2 = VK_TRUE;
    const char* extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    info.pNext = &f13;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.pEnabledFeatures = &enabled;
    // Without a surface the count is zero, so the swapchain extension is not requested and the
    // array is ignored.
    info.enabledExtensionCount = s_vk.surface ? 1 : 0;
    info.ppEnabledExtensionNames = extensions;
    VkResult r = vkCreateDevice(s_vk.physical, &info, nullptr, &s_vk.device);
    if (r != VK_SUCCESS) return NimbraVk_Fail("vkCreateDevice", r);
    vkGetDeviceQueue(s_vk.device, s_vk.queue_family, 0, &s_vk.queue);

    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets a command buffer from this pool be reset by itself, instead of only together with the
    // whole pool.
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = s_vk.queue_family;
    r = vkCreateCommandPool(s_vk.device, &pool, nullptr, &s_vk.pool);
    if (r != VK_SUCCESS) return NimbraVk_Fail("vkCreateCommandPool", r);
    VkSemaphoreCreateInfo sem{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    r = vkCreateSemaphore(s_vk.device, &sem, nullptr, &s_vk.image_acquired);
    if (r != VK_SUCCESS) return NimbraVk_Fail("vkCreateSemaphore", r);
    return true;
}

// Returns an empty list when there is no surface or no chosen device, so callers find no match
// instead of passing null handles to Vulkan.
std::vector<VkSurfaceFormatKHR> surface_formats(void)
{
    std::vector<VkSurfaceFormatKHR> formats;
    if (!s_vk.surface || !s_vk.physical) return formats;
    uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(s_vk.physical, s_vk.surface, &count, nullptr);
    formats.resize(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(s_vk.physical, s_vk.surface, &count, formats.data());
    // The second query may deliver fewer entries than the first announced, and the leftover zeroed
    // ones must not be taken for real formats.
    formats.resize(count);
    // Read as a switch and not through NimbraVk_FaultHit: the count isn't used up, so the sRGB
    // formats stay hidden until the fault is set back to zero.
    if (s_faults[NIMBRA_VK_FAULT_HIDE_SRGB_SURFACE]) {
        formats.erase(std::remove_if(formats.begin(), formats.end(),
                                     [](const VkSurfaceFormatKHR& f) {
                                         return f.format == VK_FORMAT_B8G8R8A8_SRGB ||
                                                f.format == VK_FORMAT_R8G8B8A8_SRGB;
                                     }),
                      formats.end());
    }
    return formats;
}

// The surface format standing for a composition, or false.
bool pick_surface_format(int32_t composition, VkSurfaceFormatKHR* out)
{
    VkFormat wanted[2];
    VkColorSpaceKHR space = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    switch (composition) {
    case NIMBRA_COMPOSITION_SDR:
        wanted[0] = VK_FORMAT_B8G8R8A8_UNORM;
        wanted[1] = VK_FORMAT_R8G8B8A8_UNORM;
        break;
    case NIMBRA_COMPOSITION_SDR_LINEAR:
        wanted[0] = VK_FORMAT_B8G8R8A8_SRGB;
        wanted[1] = VK_FORMAT_R8G8B8A8_SRGB;
        break;
    case NIMBRA_COMPOSITION_HDR_EXTENDED_LINEAR:
        // Without the instance extension this colour space may not be used, whatever the surface
        // lists.
        if (!s_vk.colorspace_extension) return false;
        wanted[0] = wanted[1] = VK_FORMAT_R16G16B16A16_SFLOAT;
        space = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
        break;
    default: return false;
    }
    for (VkFormat w : wanted)
        for (const auto& f : surface_formats())
            if (f.format == w && f.colorSpace == space) {
                *out = f;
                return true;
            }
    return false;
}

// Releases what the backend made for each image, the views and the semaphore, but not the images,
// which belong to the swapchain. The views go at once instead of through the garbage list, so the
// device must be idle when this is called.
void destroy_swapchain_images(void)
{
    for (uint32_t i = 0; i < s_vk.image_count; ++i) {
        NimbraVk_DestroyTextureViews(&s_vk.swapchain_textures[i], false);
        s_vk.swapchain_textures[i] = NimbraVkTexture{};
        if (s_vk.present_ready[i]) vkDestroySemaphore(s_vk.device, s_vk.present_ready[i], nullptr);
        s_vk.present_ready[i] = VK_NULL_HANDLE;
    }
    s_vk.image_count = 0;
}

// Builds the swapchain for a composition and replaces the present one. A failure before the idle
// wait leaves the old swapchain in place; after that point the old one is gone, whether or not the
// new one could be made. Success can also mean that the window has no area and no swapchain exists
// yet, which s_vk.swapchain_stale shows.
bool create_swapchain(int32_t composition)
{
    if (NimbraVk_FaultHit(NIMBRA_VK_FAULT_SWAPCHAIN)) return false;
    if (composition == NIMBRA_COMPOSITION_SDR_LINEAR && NimbraVk_FaultHit(NIMBRA_VK_FAULT_SWAPCHAIN_SRGB)) return false;
    VkSurfaceFormatKHR format;
    if (!pick_surface_format(composition, &format)) {
        SDL_SetError("the window's surface offers no format for swapchain composition %d", (int)composition);
        return false;
    }
    VkSurfaceCapabilitiesKHR caps;
    VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(s_vk.physical, s_vk.surface, &caps);
    if (r != VK_SUCCESS) return NimbraVk_Fail("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", r);
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(s_vk.window, &w, &h);
    VkExtent2D extent = caps.currentExtent;
    // This special width means the surface takes its size from the swapchain, so the window's
    // drawable size is used. Otherwise the surface's own extent applies.
    if (extent.width == 0xFFFFFFFFu) {
        extent.width = (uint32_t)std::max(w, 0);
        extent.height = (uint32_t)std::max(h, 0);
    }
    // Vulkan rejects an extent outside the surface's limits. With a maximum width of 1920, for
    // example, a drawable width of 2000 becomes 1920.
    extent.width = std::clamp(extent.width, caps.minImageExtent.width, caps.maxImageExtent.width);
    extent.height = std::clamp(extent.height, caps.minImageExtent.height, caps.maxImageExtent.height);

    // Nothing in flight may still use the old images.
    vkDeviceWaitIdle(s_vk.device);
    // After the wait the submitted command buffers have finished, so they can be freed here,
    // before the images they referred to are dropped.
    NimbraVk_Collect();
    VkSwapchainKHR old = s_vk.swapchain;
    destroy_swapchain_images();
    // Cleared before anything else can fail, so an early return never leaves a destroyed handle in
    // s_vk; old carries it from here on.
    s_vk.swapchain = VK_NULL_HANDLE;
    s_vk.extent = VkExtent2D{0, 0};

    if (extent.width == 0 || extent.height == 0) {
        // A window without area (minimised) has no swapchain until it has one again.
        if (old) vkDestroySwapchainKHR(s_vk.device, old, nullptr);
        // Format and composition are recorded even without a swapchain, so that
        // NimbraVk_SwapchainFormat can still answer and NimbraVk_RecreateSwapchain knows what to
        // build later.
        s_vk.swapchain_format = format.format;
        s_vk.composition = composition;
        s_vk.swapchain_stale = true;
        return true;
    }

    // Asks for at least two images, within the surface's limits. A minimum of 1 becomes 2, but a
    // surface that allows at most 1 gets 1.
    uint32_t images = std::max(caps.minImageCount, 2u);
    // A maxImageCount of zero means that there is no upper limit, so it must not be used as a
    // bound.
    if (caps.maxImageCount) images = std::min(images, caps.maxImageCount);
    images = std::min<uint32_t>(images, NIMBRA_VK_MAX_SWAPCHAIN_IMAGES);
    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = s_vk.surface;
    info.minImageCount = images;
    info.imageFormat = format.format;
    info.imageColorSpace = format.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    // Colour attachment use is guaranteed by Vulkan for a surface, but copying to or from the
    // images is optional and therefore requested only where it is supported.
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                      (caps.supportedUsageFlags & (VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT));
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                            ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                            : caps.currentTransform;
    // Opaque is preferred; otherwise the lowest supported bit is taken, because exactly one mode
    // must be given. For supported bits 0110, the two's complement ends in 1010, and the AND of
    // both leaves 0010.
    info.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                              ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                              : (VkCompositeAlphaFlagBitsKHR)(caps.supportedCompositeAlpha &
                                                              (~caps.supportedCompositeAlpha + 1));
    info.presentMode = VK_PRESENT_MODE_FIFO_KHR; // vertical sync, always available
    info.clipped = VK_TRUE;
    // Handing over the old swapchain retires it even if creation fails, so it is destroyed
    // afterwards in either case.
    info.oldSwapchain = old;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    r = vkCreateSwapchainKHR(s_vk.device, &info, nullptr, &swapchain);
    if (old) vkDestroySwapchainKHR(s_vk.device, old, nullptr);
    if (r != VK_SUCCESS) return NimbraVk_Fail("vkCreateSwapchainKHR", r);

    uint32_t count = 0;
    vkGetSwapchainImagesKHR(s_vk.device, swapchain, &count, nullptr);
    count = std::min<uint32_t>(count, NIMBRA_VK_MAX_SWAPCHAIN_IMAGES);
    VkImage handles[NIMBRA_VK_MAX_SWAPCHAIN_IMAGES];
    vkGetSwapchainImagesKHR(s_vk.device, swapchain, &count, handles);
    // The handle and the format must be stored before the loop, because NimbraVk_SwapchainFormat
    // reads them from s_vk. With image_count also set here, a semaphore failure halfway leaves a
    // state that destroy_swapchain_images can clean up.
    s_vk.swapchain = swapchain;
    s_vk.image_count = count;
    s_vk.extent = extent;
    s_vk.swapchain_format = format.format;
    s_vk.composition = composition;
    s_vk.swapchain_stale = false;
    for (uint32_t i = 0; i < count; ++i) {
        NimbraVkTexture& t = s_vk.swapchain_textures[i];
        t = NimbraVkTexture{};
        t.image = handles[i];
        t.vk_format = format.format;
        t.format = NimbraVk_SwapchainFormat();
        t.width = extent.width;
        t.height = extent.height;
        t.layers = 1;
        t.mips = 1;
        t.samples = 1;
        t.aspect = VK_IMAGE_ASPECT_COLOR_BIT;
        // The layout an image rests in between uses is the one presentation requires.
        t.resting = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        t.swapchain = true;
        VkSemaphoreCreateInfo sem{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        // Each image has its own semaphore for presenting, whereas s_vk.image_acquired is a single
        // one made with the device.
        r = vkCreateSemaphore(s_vk.device, &sem, nullptr, &s_vk.present_ready[i]);
        if (r != VK_SUCCESS) return NimbraVk_Fail("vkCreateSemaphore", r);
    }
    return true;
}

} // namespace

// --- Seams -----------------------------------------------------------------------

void NimbraVk_HandleDebugMessage(uint32_t severity, uint32_t types, const char* text)
{
    if (!(severity & (VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)))
        return;
    if (!text) text = "(no text)";
    if (types & (VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT)) {
        s_validation_messages++;
        Nimbra_LogError("nimbra", "Vulkan validation: %s", text);
        // The end is found from the text itself, so clearing the first byte is enough to reset the
        // buffer. A message that doesn't fit is cut by snprintf; then used is 4095, the test below
        // fails, and later messages are counted and logged but not stored.
        const size_t used = std::strlen(s_validation_text);
        if (used + 1 < sizeof(s_validation_text))
            std::snprintf(s_validation_text + used, sizeof(s_validation_text) - used, "%s\n", text);
        return;
    }
    // The driver's and loader's own chatter (the CPU driver's SPIR-V parser warns about
    // every vertex shader with an invariant position, for instance) is no finding about
    // our use: the first of each kind is logged, below the warning level unless the
    // driver calls it an error, and the rest counted.
    const uint32_t kind = message_kind(text);
    for (uint32_t i = 0; i < s_driver_kind_count; ++i) {
        if (s_driver_kinds[i] == kind) {
            s_driver_repeats++;
            return;
        }
    }
    // With the table full, a new kind can't be remembered and would be logged every time, so it is
    // only counted.
    if (s_driver_kind_count == kDriverMessageKinds) {
        s_driver_repeats++;
        return;
    }
    s_driver_kinds[s_driver_kind_count++] = kind;
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)
        Nimbra_LogWarn("nimbra", "Vulkan: %s", text);
    else
        Nimbra_LogInfo("nimbra", "Vulkan: %s", text);
}

uint32_t NimbraVk_RepeatedDriverMessageCount(void) { return s_driver_repeats; }

// Empties the table by its count alone, so a kind seen before is logged again the next time it
// appears.
void NimbraVk_ForgetDriverMessages(void)
{
    s_driver_kind_count = 0;
    s_driver_repeats = 0;
}

void NimbraVk_SetValidation(bool enabled) { s_validation_wanted = enabled; }
bool NimbraVk_ValidationActive(void) { return s_validation_active; }
uint32_t NimbraVk_ValidationMessageCount(void) { return s_validation_messages; }
// Starts a new observation period for all the counters and the text, the driver's kinds included.
// Whether validation is requested or active stays as it was.
void NimbraVk_ResetValidationMessageCount(void)
{
    s_validation_messages = 0;
    s_unvalidated_instances = 0;
    s_validation_text[0] = '\0';
    NimbraVk_ForgetDriverMessages();
}
// Points into the static buffer, so the contents change with later findings and a reset empties
// it; copy the text to keep it.
const char* NimbraVk_ValidationMessageText(void) { return s_validation_text; }
uint32_t NimbraVk_UnvalidatedInstanceCount(void) { return s_unvalidated_instances; }

void NimbraVk_InjectFault(int32_t fault, uint32_t count) { NimbraVk_InjectFaultAfter(fault, 0, count); }

// Sets up a fault to let skip hits pass and then fail count times. With skip 2 and count 1, the
// first two hits pass, the third fails and the fourth passes again. A new call replaces the
// earlier setting instead of adding to it, a count of zero disarms the fault, and an unknown fault
// number is ignored.
void NimbraVk_InjectFaultAfter(int32_t fault, uint32_t skip, uint32_t count)
{
    if (fault < 0 || fault >= NIMBRA_VK_FAULT_COUNT) return;
    s_faults[fault] = count;
    s_fault_skips[fault] = count ? skip : 0;
}

// Reports the failures still to come, without the hits that are to be skipped first.
uint32_t NimbraVk_FaultsPending(int32_t fault)
{
    return fault >= 0 && fault < NIMBRA_VK_FAULT_COUNT ? s_faults[fault] : 0;
}

// Called at the point where a failure can be simulated, and changes state with each call on an
// armed fault, so it should be asked once per attempt. When it returns true it has also set SDL's
// error, and the caller can return false straight away.
bool NimbraVk_FaultHit(int32_t fault)
{
    if (fault < 0 || fault >= NIMBRA_VK_FAULT_COUNT || s_faults[fault] == 0) return false;
    if (s_fault_skips[fault]) {
        s_fault_skips[fault]--;
        return false;
    }
    s_faults[fault]--;
    SDL_SetError("injected failure");
    return true;
}

// --- Helpers -----------------------------------------------------------------------

const char* NimbraVk_ResultName(VkResult result)
{
    switch (result) {
    case VK_SUCCESS: return "VK_SUCCESS";
    case VK_NOT_READY: return "VK_NOT_READY";
    case VK_TIMEOUT: return "VK_TIMEOUT";
    case VK_INCOMPLETE: return "VK_INCOMPLETE";
    case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED: return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_OUT_OF_POOL_MEMORY: return "VK_ERROR_OUT_OF_POOL_MEMORY";
    case VK_ERROR_FRAGMENTED_POOL: return "VK_ERROR_FRAGMENTED_POOL";
    case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    default: return "VkResult error";
    }
}

// Returns false in every case, so a caller can report and leave in one statement. Besides the name
// it prints the number, which identifies results that NimbraVk_ResultName doesn't list.
bool NimbraVk_Fail(const char* what, VkResult result)
{
    SDL_SetError("%s failed: %s (%d)", what, NimbraVk_ResultName(result), (int)result);
    return false;
}

// A number beyond the table gives VK_FORMAT_UNDEFINED instead of reading past its end.
VkFormat NimbraVk_Format(uint32_t format)
{
    return format < NIMBRA_TEXTURE_FORMAT_COUNT ? kFormats[format] : VK_FORMAT_UNDEFINED;
}

// Translates our usage bits to Vulkan's. Both transfer directions are added to every image, so
// uploads, copies and readbacks need no usage bit of their own. NimbraVk_TextureFormatSupported
// asks with the same flags, which keeps its answer in line with them.
VkImageUsageFlags NimbraVk_ImageUsage(uint32_t format, uint32_t usage)
{
    (void)format;
    VkImageUsageFlags flags = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (usage & NIMBRA_TEXTURE_USAGE_SAMPLED) flags |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (usage & NIMBRA_TEXTURE_USAGE_COLOR_TARGET) flags |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (usage & NIMBRA_TEXTURE_USAGE_DEPTH_TARGET) flags |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (usage & (NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ | NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE |
                 NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_SIMULTANEOUS))
        flags |= VK_IMAGE_USAGE_STORAGE_BIT;
    return flags;
}

// Takes the first memory type that the resource allows and that has all the requested properties;
// extra properties don't matter. With memoryTypeBits 1010, types 1 and 3 are candidates, and type
// 3 is used if type 1 lacks a requested flag. Each call makes a separate Vulkan allocation, which
// the caller has to free.
bool NimbraVk_Allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags flags, VkDeviceMemory* memory)
{
    uint32_t type = UINT32_MAX;
    for (uint32_t i = 0; i < s_vk.memory.memoryTypeCount; ++i) {
        if ((req.memoryTypeBits & (1u << i)) && (s_vk.memory.memoryTypes[i].propertyFlags & flags) == flags) {
            type = i;
            break;
        }
    }
    if (type == UINT32_MAX) {
        SDL_SetError("no Vulkan memory type with properties 0x%x", (unsigned)flags);
        return false;
    }
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.allocationSize = req.size;
    info.memoryTypeIndex = type;
    VkResult r = vkAllocateMemory(s_vk.device, &info, nullptr, memory);
    if (r != VK_SUCCESS) return NimbraVk_Fail("vkAllocateMemory", r);
    return true;
}

// Destroys without asking whether the GPU is done, so that must be settled beforehand, as
// NimbraVk_Collect does by serial. A type with no case here is dropped without being destroyed, so
// a new kind of object passed to NimbraVk_Defer needs a case as well.
void NimbraVk_DestroyNow(VkObjectType type, uint64_t handle)
{
    VkDevice d = s_vk.device;
    switch (type) {
    case VK_OBJECT_TYPE_BUFFER: vkDestroyBuffer(d, (VkBuffer)handle, nullptr); break;
    case VK_OBJECT_TYPE_IMAGE: vkDestroyImage(d, (VkImage)handle, nullptr); break;
    case VK_OBJECT_TYPE_IMAGE_VIEW: vkDestroyImageView(d, (VkImageView)handle, nullptr); break;
    case VK_OBJECT_TYPE_DEVICE_MEMORY: vkFreeMemory(d, (VkDeviceMemory)handle, nullptr); break;
    case VK_OBJECT_TYPE_SAMPLER: vkDestroySampler(d, (VkSampler)handle, nullptr); break;
    case VK_OBJECT_TYPE_SHADER_MODULE: vkDestroyShaderModule(d, (VkShaderModule)handle, nullptr); break;
    case VK_OBJECT_TYPE_PIPELINE: vkDestroyPipeline(d, (VkPipeline)handle, nullptr); break;
    case VK_OBJECT_TYPE_PIPELINE_LAYOUT: vkDestroyPipelineLayout(d, (VkPipelineLayout)handle, nullptr); break;
    case VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT:
        vkDestroyDescriptorSetLayout(d, (VkDescriptorSetLayout)handle, nullptr);
        break;
    default: break;
    }
}

// Queues an object for destruction, tagged with the serial the next command buffer will get. A
// null handle is ignored, so callers needn't check. The object must not be used in new work after
// this.
void NimbraVk_Defer(VkObjectType type, uint64_t handle)
{
    if (!handle) return;
    s_vk.garbage.push_back(NimbraVkState::Garbage{s_vk.next_serial, type, handle});
}

// Frees the command buffers whose fences have signalled, then destroys the garbage that no
// remaining one can refer to. With serials 3 and 4 in flight and 5 next, an object released now is
// tagged 5. It is kept while the oldest is 3 or 4, and destroyed once both are done and the oldest
// becomes 5.
void NimbraVk_Collect(void)
{
    if (!s_vk.device) return;
    for (size_t i = 0; i < s_vk.in_flight.size();) {
        NimbraVkCommandBuffer* cmd = s_vk.in_flight[i];
        if (vkGetFenceStatus(s_vk.device, cmd->fence) == VK_SUCCESS) {
            // The entry after the erased one moves into position i, so the index advances only in
            // the other branch.
            s_vk.in_flight.erase(s_vk.in_flight.begin() + (long)i);
            NimbraVk_FreeCommandBuffer(cmd);
        } else {
            ++i;
        }
    }
    // Starting from next_serial means that with nothing recording or in flight, all garbage
    // qualifies.
    uint64_t oldest = s_vk.next_serial;
    // Buffers still recording count as well: they may already refer to an object released since,
    // though they have not been submitted.
    for (NimbraVkCommandBuffer* c : s_vk.recording) oldest = std::min(oldest, c->serial);
    for (NimbraVkCommandBuffer* c : s_vk.in_flight) oldest = std::min(oldest, c->serial);
    // Garbage released at serial s may be used by command buffers acquired before,
    // whose serials are below s.
    size_t kept = 0;
    // Compacts the list in place and keeps its order. Since kept can't exceed i, an entry is read
    // before its place is overwritten.
    for (size_t i = 0; i < s_vk.garbage.size(); ++i) {
        const auto& g = s_vk.garbage[i];
        if (g.serial <= oldest)
            NimbraVk_DestroyNow(g.type, g.handle);
        else
            s_vk.garbage[kept++] = g;
    }
    s_vk.garbage.resize(kept);
}

// Pass deferred as true while submitted or recording work may use the views; false requires that
// the GPU is done with them. The texture is left without views in both cases, so calling this
// twice does no harm.
void NimbraVk_DestroyTextureViews(NimbraVkTexture* texture, bool deferred)
{
    auto destroy = [&](VkImageView v) {
        if (!v) return;
        if (deferred)
            NimbraVk_Defer(VK_OBJECT_TYPE_IMAGE_VIEW, (uint64_t)v);
        else
            vkDestroyImageView(s_vk.device, v, nullptr);
    };
    destroy(texture->view);
    texture->view = VK_NULL_HANDLE;
    for (auto& sv : texture->sub_views) destroy(sv.view);
    texture->sub_views.clear();
}

// Returns a 2D view of one mip and layer, made on first request and then reused from the texture's
// list. The texture owns it, so callers must not destroy it. A failed creation returns null,
// stores nothing and sets no error text, so the next call tries again.
VkImageView NimbraVk_SubView(NimbraVkTexture* texture, uint32_t mip, uint32_t layer)
{
    for (const auto& sv : texture->sub_views)
        if (sv.mip == mip && sv.layer == layer) return sv.view;
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = texture->image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = texture->vk_format;
    info.subresourceRange = {texture->aspect, mip, 1, layer, 1};
    VkImageView view = VK_NULL_HANDLE;
    if (vkCreateImageView(s_vk.device, &info, nullptr, &view) != VK_SUCCESS) return VK_NULL_HANDLE;
    texture->sub_views.push_back(NimbraVkSubView{mip, layer, view});
    return view;
}

// Waits for all earlier commands and makes their writes visible to all later ones, so callers
// needn't name stages or accesses, at the cost of less overlap on the GPU. The from layout must be
// the one the range is really in, or VK_IMAGE_LAYOUT_UNDEFINED if its contents may be discarded.
void NimbraVk_Transition(VkCommandBuffer cb, NimbraVkTexture* texture, VkImageLayout from, VkImageLayout to,
                         uint32_t mip, uint32_t mip_count, uint32_t layer, uint32_t layer_count)
{
    VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT | VK_ACCESS_2_MEMORY_READ_BIT;
    b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.dstAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT | VK_ACCESS_2_MEMORY_READ_BIT;
    b.oldLayout = from;
    b.newLayout = to;
    // No ownership transfer takes place, as all work runs on one queue family.
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = texture->image;
    b.subresourceRange = {texture->aspect, mip, mip_count, layer, layer_count};
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &b;
    vkCmdPipelineBarrier2(cb, &dep);
}

// The same full ordering as NimbraVk_Transition without an image, for buffer contents and for
// images that keep their layout.
void NimbraVk_MemoryBarrier(VkCommandBuffer cb)
{
    VkMemoryBarrier2 b{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT | VK_ACCESS_2_MEMORY_READ_BIT;
    b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.dstAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT | VK_ACCESS_2_MEMORY_READ_BIT;
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &b;
    vkCmdPipelineBarrier2(cb, &dep);
}

// Records commands through the callback, submits them and blocks until the GPU has finished, so
// what user points to is needed only during the call. The command buffer is not entered in
// s_vk.in_flight and has no serial, so NimbraVk_Collect doesn't know of it; the wait here takes
// that place.
bool NimbraVk_RunImmediate(void (*record)(VkCommandBuffer cb, void* user), void* user)
{
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = s_vk.pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    VkResult r = vkAllocateCommandBuffers(s_vk.device, &alloc, &cb);
    if (r != VK_SUCCESS) return NimbraVk_Fail("vkAllocateCommandBuffers", r);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &begin);
    record(cb, user);
    vkEndCommandBuffer(cb);
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkFence fence = VK_NULL_HANDLE;
    r = vkCreateFence(s_vk.device, &fi, nullptr, &fence);
    if (r == VK_SUCCESS) {
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cb;
        r = vkQueueSubmit(s_vk.queue, 1, &submit, fence);
        if (r == VK_SUCCESS) r = vkWaitForFences(s_vk.device, 1, &fence, VK_TRUE, kWaitTimeoutNs);
        // After a timeout the GPU may still hold the fence and the command buffer, and neither may
        // be released while in use. r keeps VK_TIMEOUT, so the call is reported as failed even if
        // the work ends during this wait.
        if (r == VK_TIMEOUT) vkDeviceWaitIdle(s_vk.device);
        vkDestroyFence(s_vk.device, fence, nullptr);
    }
    // Reached on failure too, so the command buffer goes back to the pool when the fence or the
    // submission failed.
    vkFreeCommandBuffers(s_vk.device, s_vk.pool, 1, &cb);
    if (r != VK_SUCCESS) return NimbraVk_Fail("vkQueueSubmit (immediate)", r);
    return true;
}

// --- Device ------------------------------------------------------------------------

bool NimbraVk_CreateDevice(SDL_Window* window)
{
    if (s_vk.device) return true;
    if (NimbraVk_FaultHit(NIMBRA_VK_FAULT_CREATE_DEVICE)) return false;
    // Starts from an empty state, since create_device takes a null s_vk.physical to mean that
    // nothing has been chosen.
    s_vk = NimbraVkState{};
    s_vk.next_serial = 1;
    s_vk.window = window;
    if (!create_instance(window)) {
        NimbraVk_DestroyDevice();
        return false;
    }
    if (window && !SDL_Vulkan_CreateSurface(window, s_vk.instance, &s_vk.surface)) {
        char reason[256];
        // The reason is copied first, because the calls made during destruction may overwrite
        // SDL's error string.
        Nimbra_CopyString(reason, sizeof(reason), SDL_GetError());
        NimbraVk_DestroyDevice();
        SDL_SetError("SDL_Vulkan_CreateSurface failed: %s", reason);
        return false;
    }
    if (!create_device()) {
        char reason[256];
        Nimbra_CopyString(reason, sizeof(reason), SDL_GetError());
        NimbraVk_DestroyDevice();
        SDL_SetError("%s", reason);
        return false;
    }
    return true;
}

// Releases children before their parents: the device's objects, the device, then the surface and
// messenger, and the instance last. Each handle is tested, which makes it fit for cleaning up
// after a failed NimbraVk_CreateDevice and for calling with nothing created.
void NimbraVk_DestroyDevice(void)
{
    if (s_vk.device) {
        vkDeviceWaitIdle(s_vk.device);
        // Command buffers still recording are dropped (one holding a swapchain image
        // hands it back with a submission of its own, so wait once more).
        while (!s_vk.recording.empty()) NimbraVk_Cancel(s_vk.recording.back());
        vkDeviceWaitIdle(s_vk.device);
        for (NimbraVkCommandBuffer* cmd : s_vk.in_flight) NimbraVk_FreeCommandBuffer(cmd);
        s_vk.in_flight.clear();
        // The serials can be ignored here, because the device is idle and no command buffer is
        // left.
        for (const auto& g : s_vk.garbage) NimbraVk_DestroyNow(g.type, g.handle);
        s_vk.garbage.clear();
        destroy_swapchain_images();
        if (s_vk.swapchain) vkDestroySwapchainKHR(s_vk.device, s_vk.swapchain, nullptr);
        if (s_vk.image_acquired) vkDestroySemaphore(s_vk.device, s_vk.image_acquired, nullptr);
        if (s_vk.pool) vkDestroyCommandPool(s_vk.device, s_vk.pool, nullptr);
        vkDestroyDevice(s_vk.device, nullptr);
    }
    // Must come before the reset below, which sets the count to zero.
    if (s_driver_repeats)
        Nimbra_LogInfo("nimbra", "Vulkan: %u more driver messages of the kinds logged", s_driver_repeats);
    NimbraVk_ForgetDriverMessages();
    if (s_vk.instance) {
        if (s_vk.surface) vkDestroySurfaceKHR(s_vk.instance, s_vk.surface, nullptr);
        if (s_vk.messenger) {
            auto destroy = (PFN_vkDestroyDebugUtilsMessengerEXT)vkGetInstanceProcAddr(
                s_vk.instance, "vkDestroyDebugUtilsMessengerEXT");
            if (destroy) destroy(s_vk.instance, s_vk.messenger, nullptr);
        }
        vkDestroyInstance(s_vk.instance, nullptr);
    }
    s_vk = NimbraVkState{};
}

bool NimbraVk_DeviceReady(void) { return s_vk.device != VK_NULL_HANDLE; }
bool NimbraVk_HasSurface(void) { return s_vk.surface != VK_NULL_HANDLE; }
const char* NimbraVk_DriverName(void) { return "vulkan"; }
const char* NimbraVk_DeviceName(void) { return s_vk.device_name; }
const char* NimbraVk_DriverVersion(void) { return s_vk.driver_version; }
bool NimbraVk_AcceptsSpirv(void) { return s_vk.device != VK_NULL_HANDLE; }

// Answers from the surface's current formats without touching the swapchain. Without a surface it
// is false for each composition.
bool NimbraVk_SupportsComposition(int32_t composition)
{
    VkSurfaceFormatKHR f;
    return s_vk.surface && pick_surface_format(composition, &f);
}

// Rebuilds the swapchain even if the composition is unchanged. If the composition isn't offered,
// the call fails and the present swapchain remains.
bool NimbraVk_SetSwapchainParameters(int32_t composition)
{
    if (!s_vk.surface) {
        SDL_SetError("no window surface");
        return false;
    }
    return create_swapchain(composition);
}

// Keeps the composition and reads the surface's size again, as needed after a resize or once a
// minimised window has an area.
bool NimbraVk_RecreateSwapchain(void) { return create_swapchain(s_vk.composition); }

// Leaves the device and surface in place, so a swapchain can be made again later. The idle wait is
// what allows the views and semaphores to be destroyed directly.
void NimbraVk_DestroySwapchain(void)
{
    if (!s_vk.device) return;
    vkDeviceWaitIdle(s_vk.device);
    destroy_swapchain_images();
    if (s_vk.swapchain) vkDestroySwapchainKHR(s_vk.device, s_vk.swapchain, nullptr);
    s_vk.swapchain = VK_NULL_HANDLE;
}

// Turns the surface format back into our numbering, with 0 when there is no swapchain. A stale one
// still reports its format, so a minimised window doesn't look like a change of format.
uint32_t NimbraVk_SwapchainFormat(void)
{
    if (!s_vk.swapchain && !s_vk.swapchain_stale) return 0;
    switch (s_vk.swapchain_format) {
    case VK_FORMAT_R16G16B16A16_SFLOAT: return NIMBRA_TEXTURE_FORMAT_RGBA16F;
    case VK_FORMAT_R8G8B8A8_SRGB: return NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB;
    case VK_FORMAT_B8G8R8A8_SRGB: return NIMBRA_TEXTURE_FORMAT_BGRA8_SRGB;
    case VK_FORMAT_A2B10G10R10_UNORM_PACK32: return NIMBRA_TEXTURE_FORMAT_RGB10A2;
    case VK_FORMAT_B8G8R8A8_UNORM: return NIMBRA_TEXTURE_FORMAT_BGRA8;
    case VK_FORMAT_R8G8B8A8_UNORM: return NIMBRA_TEXTURE_FORMAT_RGBA8;
    default: return 0;
    }
}

// Asks the driver about a 2D image with optimal tiling and the full usage, including the transfer
// bits added by NimbraVk_ImageUsage. A format that can be sampled but not rendered to is therefore
// refused if the colour target bit is set.
bool NimbraVk_TextureFormatSupported(uint32_t format, uint32_t usage)
{
    if (!s_vk.device) return false;
    VkImageFormatProperties props;
    return vkGetPhysicalDeviceImageFormatProperties(s_vk.physical, NimbraVk_Format(format), VK_IMAGE_TYPE_2D,
                                                    VK_IMAGE_TILING_OPTIMAL, NimbraVk_ImageUsage(format, usage), 0,
                                                    &props) == VK_SUCCESS;
}

// The answer is for use as a render target, depth or colour according to the format. Vulkan's
// sample flags have the value of the count they stand for, so 4 samples test bit 4 directly; count
// has to be a power of two.
bool NimbraVk_TextureFormatSupportsSampleCount(uint32_t format, uint32_t count)
{
    if (!s_vk.device) return false;
    uint32_t usage = Nimbra_TextureFormatIsDepth(format) ? NIMBRA_TEXTURE_USAGE_DEPTH_TARGET
                                                          : NIMBRA_TEXTURE_USAGE_COLOR_TARGET;
    VkImageFormatProperties props;
    if (vkGetPhysicalDeviceImageFormatProperties(s_vk.physical, NimbraVk_Format(format), VK_IMAGE_TYPE_2D,
                                                 VK_IMAGE_TILING_OPTIMAL, NimbraVk_ImageUsage(format, usage), 0,
                                                 &props) != VK_SUCCESS)
        return false;
    return (props.sampleCounts & count) != 0;
}

// Waits for submitted work and then collects, so finished command buffers and unused garbage are
// gone on return. Garbage that a command buffer still being recorded may refer to is kept.
bool NimbraVk_WaitForIdle(void)
{
    if (!s_vk.device) {
        SDL_SetError("no GPU device");
        return false;
    }
    VkResult r = vkDeviceWaitIdle(s_vk.device);
    if (r != VK_SUCCESS) return NimbraVk_Fail("vkDeviceWaitIdle", r);
    NimbraVk_Collect();
    return true;
}
