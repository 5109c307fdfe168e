// Vulkan command buffers: copies, render and compute passes, resource binding with
// per-draw descriptor sets, uniform pushes, submission with fences, swapchain
// acquisition and presentation.
//
// Every texture rests in one layout between uses (shader-read for sampled textures,
// attachment layouts for targets, general for storage-only textures, present for
// swapchain images); each use moves it to the layout it needs and back inside the
// same command buffer, so any command buffer can be submitted or cancelled on its
// own. Barriers are full (all commands, all memory): simple and always correct.
#include "platform/nimbra_vk_internal.h"

#include <SDL.h>
#include <SDL_vulkan.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/nimbra_log.h"

namespace {

// Twenty seconds in nanoseconds, the limit for fence waits and image acquisition. A wait that runs
// out returns VK_TIMEOUT, which the callers report as a failure, so a hung GPU does not block the
// program for good.
const uint64_t kWaitTimeoutNs = 20ull * 1000 * 1000 * 1000;
// One chunk serves 64 pushes, since each push takes a 1024-byte block: 64 * 1024 / 1024 = 64.
const uint32_t kUniformChunkSize = 64 * 1024;

// Drops the bindings and the pushed uniforms alike, so it is called directly only for a newly
// acquired command buffer; passes go through reset_stage_resources. Both flags are raised so that
// the first draw or dispatch writes its sets.
void reset_stage(NimbraVkStageBindings* s)
{
    *s = NimbraVkStageBindings{};
    s->resources_dirty = true;
    s->uniforms_dirty = true;
}

// A new pass starts without bound resources; pushed uniform data belongs to the
// command buffer and stays for the draws of later passes.
void reset_stage_resources(NimbraVkStageBindings* s)
{
    // The slots only point into the command buffer's uniform chunks, which live until it is freed,
    // so copying them around the reset is enough to keep the data.
    NimbraVkUniformSlot uniforms[NIMBRA_VK_MAX_UNIFORM_SLOTS];
    std::memcpy(uniforms, s->uniforms, sizeof(uniforms));
    reset_stage(s);
    // uniforms_dirty stays raised from the reset, so the restored slots are written into a new set
    // at the next draw or dispatch whose pipeline uses uniforms.
    std::memcpy(s->uniforms, uniforms, sizeof(uniforms));
}

// The pool is made without the flag for freeing single sets: sets only accumulate, and
// NimbraVk_FreeCommandBuffer destroys the whole pool with them.
VkDescriptorPool make_pool(void)
{
    // A pool is full when any one type or the set count runs out. Sets of four samplers each use
    // up the 512 samplers after 128 sets, well before the limit of 256 sets.
    VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 512},
                                    {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 256},
                                    {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 128},
                                    {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 256}};
    VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    info.maxSets = 256;
    info.poolSizeCount = 4;
    info.pPoolSizes = sizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (vkCreateDescriptorPool(s_vk.device, &info, nullptr, &pool) != VK_SUCCESS) return VK_NULL_HANDLE;
    return pool;
}

// Allocates from the newest pool only; older ones count as full. If there is no pool or the
// allocation fails, the first round adds a fresh pool and the second round allocates from it. The
// result is null when a pool cannot be made or even the fresh one cannot supply the set.
VkDescriptorSet alloc_set(NimbraVkCommandBuffer* cmd, VkDescriptorSetLayout layout)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!cmd->descriptor_pools.empty()) {
            VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
            info.descriptorPool = cmd->descriptor_pools.back();
            info.descriptorSetCount = 1;
            info.pSetLayouts = &layout;
            VkDescriptorSet set = VK_NULL_HANDLE;
            if (vkAllocateDescriptorSets(s_vk.device, &info, &set) == VK_SUCCESS) return set;
        }
        VkDescriptorPool pool = make_pool();
        if (!pool) return VK_NULL_HANDLE;
        cmd->descriptor_pools.push_back(pool);
    }
    return VK_NULL_HANDLE;
}

// The writes of one descriptor set, filled binding by binding into fixed arrays: a set
// is written for every draw or dispatch whose bindings changed. A pipeline's set has at most
// NIMBRA_VK_MAX_BINDINGS bindings (the pipeline's creation refuses more).
struct SetWriter {
    static constexpr uint32_t kCapacity = NIMBRA_VK_MAX_BINDINGS;
    // The writes hold pointers into the two arrays below, so a writer must stay where it is,
    // uncopied, from its first binding until commit.
    VkWriteDescriptorSet writes[kCapacity];
    VkDescriptorImageInfo images[kCapacity];
    VkDescriptorBufferInfo buffers[kCapacity];
    // Counts the writes really made, while `binding` also counts the skipped positions; the two
    // differ as soon as one resource is absent.
    uint32_t write_count = 0;
    uint32_t image_count = 0;
    uint32_t buffer_count = 0;
    uint32_t binding = 0;
    // Each call takes the next binding; an absent resource leaves its binding unwritten.
    void image(VkDescriptorType type, VkImageView view, VkSampler sampler, VkImageLayout layout)
    {
        // The number is taken before the null check so that later resources keep the binding the
        // shader expects: with the second of three textures absent, the writes go to bindings 0
        // and 2.
        uint32_t b = binding++;
        if (!view || write_count == kCapacity) return;
        VkDescriptorImageInfo* info = &images[image_count++];
        *info = {sampler, view, layout};
        // The pointer must lead to the array entry, not to a local, because Vulkan reads it only
        // in commit.
        add(b, type).pImageInfo = info;
    }
    void buffer(VkDescriptorType type, VkBuffer buffer, VkDeviceSize offset, VkDeviceSize range)
    {
        // Buffers draw from the same counter as images, so the order of the calls alone fixes the
        // numbering within a set.
        uint32_t b = binding++;
        if (!buffer || write_count == kCapacity) return;
        VkDescriptorBufferInfo* info = &buffers[buffer_count++];
        *info = {buffer, offset, range};
        add(b, type).pBufferInfo = info;
    }
    VkWriteDescriptorSet& add(uint32_t b, VkDescriptorType type)
    {
        VkWriteDescriptorSet& w = writes[write_count++];
        // The arrays start uninitialised, so the whole record is assigned here; otherwise the
        // extension pointer and the unused info pointers would hold garbage.
        w = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w.dstBinding = b;
        w.descriptorCount = 1;
        w.descriptorType = type;
        return w;
    }
    void commit(VkDescriptorSet set)
    {
        // The target set is filled in last because bind_set allocates it only after all bindings
        // have been collected.
        for (uint32_t i = 0; i < write_count; ++i) writes[i].dstSet = set;
        if (write_count) vkUpdateDescriptorSets(s_vk.device, write_count, writes, 0, nullptr);
    }
};

// Takes a new set for each change instead of updating the bound one: draws already recorded still
// refer to the earlier set, and rewriting it would invalidate the command buffer.
void bind_set(NimbraVkCommandBuffer* cmd, VkPipelineBindPoint point, VkPipelineLayout layout, uint32_t index,
              SetWriter& writer, VkDescriptorSetLayout set_layout)
{
    VkDescriptorSet set = alloc_set(cmd, set_layout);
    if (!set) return;
    writer.commit(set);
    vkCmdBindDescriptorSets(cmd->cb, point, layout, index, 1, &set, 0, nullptr);
}

// Each binding covers the full push size and not the pushed size, because every push owns a whole
// block. A slot with a null buffer is skipped but still uses up its binding number.
void write_uniforms(SetWriter& w, const NimbraVkStageBindings& s, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        w.buffer(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, s.uniforms[i].buffer, s.uniforms[i].offset, NIMBRA_UNIFORM_PUSH_MAX);
}

// Brings the descriptor sets up to date just before a draw. Sets 0 and 1 hold the vertex stage's
// resources and uniforms, sets 2 and 3 those of the fragment stage; only groups that changed and
// that the pipeline uses are written. A graphics pipeline must be bound, which the draw calls
// check.
void flush_graphics(NimbraVkCommandBuffer* cmd)
{
    NimbraVkGraphicsPipeline* p = cmd->graphics_pipeline;
    for (int stage = 0; stage < 2; ++stage) {
        NimbraVkStageBindings& s = cmd->stages[stage];
        if (s.resources_dirty && p->samplers[stage] + p->storage_buffers[stage] > 0) {
            SetWriter w;
            // Samplers come first and storage buffers follow on: with two samplers and one storage
            // buffer, the buffer is binding 2. The pipeline's set layout has to use the same
            // order.
            for (uint32_t i = 0; i < p->samplers[stage]; ++i)
                w.image(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, s.views[i], s.samplers[i],
                        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            for (uint32_t i = 0; i < p->storage_buffers[stage]; ++i)
                w.buffer(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, s.storage_buffers[i], 0, VK_WHOLE_SIZE);
            // Stage 1 (fragment) gives 1 * 2 = set 2 for resources and 1 * 2 + 1 = set 3 for
            // uniforms.
            bind_set(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, p->layout, (uint32_t)stage * 2, w,
                     p->set_layouts[stage * 2]);
        }
        if (s.uniforms_dirty && p->uniform_buffers[stage] > 0) {
            SetWriter w;
            write_uniforms(w, s, p->uniform_buffers[stage]);
            bind_set(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, p->layout, (uint32_t)stage * 2 + 1, w,
                     p->set_layouts[stage * 2 + 1]);
        }
        // The flags drop even when this pipeline uses none of the group. Nothing is lost, because
        // binding another pipeline raises them again.
        s.resources_dirty = false;
        s.uniforms_dirty = false;
    }
}

// The compute counterpart of flush_graphics, with three sets: 0 for read-only resources, 1 for the
// pass's read-write resources, 2 for uniforms. Needs a bound compute pipeline, which
// NimbraVk_Dispatch checks.
void flush_compute(NimbraVkCommandBuffer* cmd)
{
    NimbraVkComputePipeline* p = cmd->compute_pipeline;
    NimbraVkStageBindings& s = cmd->stages[NIMBRA_VK_STAGE_COMPUTE];
    if (s.resources_dirty && p->samplers + p->ro_textures + p->ro_buffers > 0) {
        SetWriter w;
        for (uint32_t i = 0; i < p->samplers; ++i)
            w.image(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, s.views[i], s.samplers[i],
                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        // The general layout stated here is the one NimbraVk_BindStorageTexture moved the texture
        // to; the two must agree.
        for (uint32_t i = 0; i < p->ro_textures; ++i)
            w.image(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, s.storage_textures[i], VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);
        for (uint32_t i = 0; i < p->ro_buffers; ++i)
            w.buffer(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, s.storage_buffers[i], 0, VK_WHOLE_SIZE);
        bind_set(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, p->layout, 0, w, p->set_layouts[0]);
    }
    // The read-write resources have their own flag because they are given once, at the start of
    // the pass, and not through the bind calls.
    if (cmd->compute_rw_dirty && p->rw_textures + p->rw_buffers > 0) {
        SetWriter w;
        // A pipeline may declare more than the pass supplied; the surplus bindings stay unwritten
        // but keep their numbers. With two declared textures, one supplied and one buffer, the
        // writes go to bindings 0 and 2.
        for (uint32_t i = 0; i < p->rw_textures; ++i)
            w.image(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, i < cmd->rw_texture_views.size() ? cmd->rw_texture_views[i] : VK_NULL_HANDLE,
                    VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);
        for (uint32_t i = 0; i < p->rw_buffers; ++i)
            w.buffer(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, i < cmd->rw_buffers.size() ? cmd->rw_buffers[i] : VK_NULL_HANDLE,
                     0, VK_WHOLE_SIZE);
        bind_set(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, p->layout, 1, w, p->set_layouts[1]);
    }
    if (s.uniforms_dirty && p->uniform_buffers > 0) {
        SetWriter w;
        write_uniforms(w, s, p->uniform_buffers);
        bind_set(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, p->layout, 2, w, p->set_layouts[2]);
    }
    s.resources_dirty = false;
    s.uniforms_dirty = false;
    cmd->compute_rw_dirty = false;
}

// A command buffer is in `recording` from its acquisition until it is queued or freed, and in
// `in_flight` once queued. Removing one that is not listed does nothing.
void remove_recording(NimbraVkCommandBuffer* cmd)
{
    auto& r = s_vk.recording;
    r.erase(std::remove(r.begin(), r.end(), cmd), r.end());
}

void note_transfer_use(NimbraVkCommandBuffer* cmd, NimbraVkTransferBuffer* t)
{
    // The stamp names the command buffer that last recorded a copy with this staging memory, so
    // that unfinished use can be recognised by serial.
    t->last_use_serial = cmd->serial;
}

// Ends whatever pass is open, returning its textures to their resting layouts.
void close_pass(NimbraVkCommandBuffer* cmd)
{
    // Submit needs this before vkEndCommandBuffer, since Vulkan does not allow a command buffer to
    // end inside a render pass. Each End call sets the pass to none, so a second call here does
    // nothing.
    switch (cmd->pass) {
    case NIMBRA_VK_PASS_RENDER: NimbraVk_EndRenderPass(cmd); break;
    case NIMBRA_VK_PASS_COMPUTE: NimbraVk_EndComputePass(cmd); break;
    case NIMBRA_VK_PASS_COPY: NimbraVk_EndCopyPass(cmd); break;
    default: break;
    }
}

// Queue submission of a recorded command buffer; presents when it holds a swapchain image.
bool queue_submit(NimbraVkCommandBuffer* cmd)
{
    // Each submission gets its own fence, which the waits below find through the command buffer in
    // `in_flight`. It is destroyed together with the command buffer.
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkResult r = vkCreateFence(s_vk.device, &fi, nullptr, &cmd->fence);
    if (r != VK_SUCCESS) return NimbraVk_Fail("vkCreateFence", r);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    // Waiting at every stage holds back the layout change of the swapchain image as well, which
    // must not run before the image has really been acquired.
    VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd->cb;
    if (cmd->presents) {
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &s_vk.image_acquired;
        submit.pWaitDstStageMask = &wait_stage;
        submit.signalSemaphoreCount = 1;
        // The signalled semaphore belongs to the image, because it is known to be free again only
        // when that image is next acquired. One shared image_acquired is enough, since acquisition
        // first waits for the previous presentation's work.
        submit.pSignalSemaphores = &s_vk.present_ready[cmd->image_index];
    }
    r = vkQueueSubmit(s_vk.queue, 1, &submit, cmd->fence);
    // A failure up to here leaves the command buffer in `recording`, still to be freed by the
    // caller.
    if (r != VK_SUCCESS) return NimbraVk_Fail("vkQueueSubmit", r);
    // The GPU may now be using the command buffer, so the move to `in_flight` comes before
    // anything else that can fail. Callers look at that list to tell a failed submission from a
    // failed presentation.
    remove_recording(cmd);
    s_vk.in_flight.push_back(cmd);
    if (cmd->presents) {
        // NimbraVk_WaitForSwapchain looks for this serial to find the fence it has to wait on.
        s_vk.last_present_serial = cmd->serial;
        VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
        present.waitSemaphoreCount = 1;
        present.pWaitSemaphores = &s_vk.present_ready[cmd->image_index];
        present.swapchainCount = 1;
        present.pSwapchains = &s_vk.swapchain;
        present.pImageIndices = &cmd->image_index;
        r = vkQueuePresentKHR(s_vk.queue, &present);
        // In both cases the submitted work itself is queued, so the call still succeeds; the flag
        // makes the next acquisition rebuild the swapchain.
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR)
            s_vk.swapchain_stale = true;
        else if (r != VK_SUCCESS)
            return NimbraVk_Fail("vkQueuePresentKHR", r);
    }
    return true;
}

// A command buffer that acquired a swapchain image must hand it back: the image is
// presented unchanged by a command buffer that only restores its layout.
bool release_image_unchanged(NimbraVkCommandBuffer* cmd)
{
    // Resetting drops all recorded work, including any open pass and the layout changes made so
    // far.
    vkResetCommandBuffer(cmd->cb, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd->cb, &begin);
    // An undefined old layout is valid whatever layout the image is really in, which matters
    // because the recorded transitions were just dropped. The price is that Vulkan need not keep
    // the old contents.
    NimbraVk_Transition(cmd->cb, &s_vk.swapchain_textures[cmd->image_index], VK_IMAGE_LAYOUT_UNDEFINED,
                        VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    vkEndCommandBuffer(cmd->cb);
    // `presents` is still set, so this submission waits on image_acquired and then presents.
    // Without that wait the semaphore would stay signalled and could not be used for the next
    // acquisition.
    return queue_submit(cmd);
}

} // namespace

// --- Command buffers -------------------------------------------------------------------

void NimbraVk_FreeCommandBuffer(NimbraVkCommandBuffer* cmd)
{
    // Frees everything the command buffer owns. The GPU must have finished with it, or never have
    // received it, and the caller must take it off the `recording` or `in_flight` list, as neither
    // is touched here. Null is accepted.
    if (!cmd) return;
    if (cmd->cb) vkFreeCommandBuffers(s_vk.device, s_vk.pool, 1, &cmd->cb);
    if (cmd->fence) vkDestroyFence(s_vk.device, cmd->fence, nullptr);
    for (VkDescriptorPool p : cmd->descriptor_pools) vkDestroyDescriptorPool(s_vk.device, p, nullptr);
    // The chunks are still mapped at this point; freeing the memory ends the mapping too.
    for (auto& u : cmd->uniform_chunks) {
        vkDestroyBuffer(s_vk.device, u.buffer, nullptr);
        vkFreeMemory(s_vk.device, u.memory, nullptr);
    }
    delete cmd;
}

NimbraVkCommandBuffer* NimbraVk_AcquireCommandBuffer(void)
{
    if (NimbraVk_FaultHit(NIMBRA_VK_FAULT_ACQUIRE_COMMAND_BUFFER)) return nullptr;
    NimbraVk_Collect();
    auto* cmd = new NimbraVkCommandBuffer{};
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = s_vk.pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkResult r = vkAllocateCommandBuffers(s_vk.device, &alloc, &cmd->cb);
    if (r != VK_SUCCESS) {
        // Nothing else has been created and the command buffer is in no list yet, so a plain
        // delete is enough.
        delete cmd;
        NimbraVk_Fail("vkAllocateCommandBuffers", r);
        return nullptr;
    }
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    // Each recording is submitted at most once and then freed, which this flag promises to the
    // driver.
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd->cb, &begin);
    // Serials rise in the order of acquisition, not submission. Fences, staging buffers and the
    // last presentation refer to a command buffer by this number, not by pointer.
    cmd->serial = s_vk.next_serial++;
    for (auto& s : cmd->stages) reset_stage(&s);
    s_vk.recording.push_back(cmd);
    return cmd;
}

// Uses up the command buffer on every path: once queued it belongs to `in_flight`, otherwise it is
// freed here or by NimbraVk_Cancel. The caller must not touch it afterwards, whatever the result.
bool NimbraVk_Submit(NimbraVkCommandBuffer* cmd, NimbraVkFence** fence)
{
    // Cleared first so that every failing return below leaves the caller with a null fence.
    if (fence) *fence = nullptr;
    close_pass(cmd);
    if (NimbraVk_FaultHit(NIMBRA_VK_FAULT_SUBMIT)) {
        char reason[256];
        // Cancelling can submit and present a held swapchain image and so overwrite SDL's error
        // text; the reason is saved and set again afterwards.
        Nimbra_CopyString(reason, sizeof(reason), SDL_GetError());
        NimbraVk_Cancel(cmd);
        SDL_SetError("%s", reason);
        return false;
    }
    VkResult r = vkEndCommandBuffer(cmd->cb);
    if (r != VK_SUCCESS) {
        // Cancels before reporting, so that the text from vkEndCommandBuffer is the one that
        // remains.
        NimbraVk_Cancel(cmd);
        return NimbraVk_Fail("vkEndCommandBuffer", r);
    }
    uint64_t serial = cmd->serial;
    if (!queue_submit(cmd)) {
        // queue_submit also returns false when only the presentation failed. The command buffer is
        // then already in flight and must not be freed under the GPU; one that never reached the
        // queue is freed here.
        bool queued = std::find(s_vk.in_flight.begin(), s_vk.in_flight.end(), cmd) != s_vk.in_flight.end();
        if (!queued) {
            remove_recording(cmd);
            NimbraVk_FreeCommandBuffer(cmd);
        }
        return false;
    }
    // The fence keeps just the serial, so it stays usable after the command buffer and its Vulkan
    // fence are gone.
    if (fence) *fence = new NimbraVkFence{serial};
    return true;
}

// A command buffer without a swapchain image is simply freed and its work never runs. One that
// holds an image cannot be dropped like that, because the image has to go back through a
// presentation.
void NimbraVk_Cancel(NimbraVkCommandBuffer* cmd)
{
    if (!cmd) return;
    if (cmd->presents && release_image_unchanged(cmd)) return;
    // Reached with a held image only if handing it back failed. When the submission went through
    // and just the presentation failed, `in_flight` owns the command buffer and it must stay
    // alive.
    bool queued = std::find(s_vk.in_flight.begin(), s_vk.in_flight.end(), cmd) != s_vk.in_flight.end();
    if (queued) return;
    remove_recording(cmd);
    NimbraVk_FreeCommandBuffer(cmd);
}

// Looks up the submission by serial and waits at most kWaitTimeoutNs. A serial no longer in
// `in_flight` counts as finished, so waiting again on the same fence succeeds at once.
bool NimbraVk_WaitForFence(NimbraVkFence* fence)
{
    if (NimbraVk_FaultHit(NIMBRA_VK_FAULT_FENCE_WAIT)) return false;
    for (NimbraVkCommandBuffer* c : s_vk.in_flight) {
        if (c->serial != fence->serial) continue;
        VkResult r = vkWaitForFences(s_vk.device, 1, &c->fence, VK_TRUE, kWaitTimeoutNs);
        if (r != VK_SUCCESS) return NimbraVk_Fail("vkWaitForFences", r);
        break;
    }
    NimbraVk_Collect();
    return true;
}

// Deletes only the small handle. The Vulkan fence belongs to the command buffer, so releasing
// early does not disturb the running submission.
void NimbraVk_ReleaseFence(NimbraVkFence* fence) { delete fence; }

// --- Copy pass -------------------------------------------------------------------------

bool NimbraVk_BeginCopyPass(NimbraVkCommandBuffer* cmd)
{
    if (NimbraVk_FaultHit(NIMBRA_VK_FAULT_COPY_PASS)) return false;
    cmd->pass = NIMBRA_VK_PASS_COPY;
    // Makes earlier writes visible to the copies. Textures get a transition per copy, but buffers
    // have no barrier other than those at the pass borders.
    NimbraVk_MemoryBarrier(cmd->cb);
    return true;
}

void NimbraVk_EndCopyPass(NimbraVkCommandBuffer* cmd)
{
    // Makes the copied data visible to what follows. NimbraVk_BeginRenderPass records no memory
    // barrier of its own, so freshly uploaded vertices rely on this one.
    NimbraVk_MemoryBarrier(cmd->cb);
    cmd->pass = NIMBRA_VK_PASS_NONE;
}

void NimbraVk_CopyToBuffer(NimbraVkCommandBuffer* cmd, NimbraVkTransferBuffer* source, uint32_t source_offset,
                           NimbraVkBuffer* buffer, uint32_t offset, uint32_t size)
{
    // The fields are source offset, destination offset and size. No barrier is recorded between
    // copies of one pass, so copies that overlap in the same buffer have no defined order.
    VkBufferCopy region{source_offset, offset, size};
    vkCmdCopyBuffer(cmd->cb, source->buffer, buffer->buffer, 1, &region);
    note_transfer_use(cmd, source);
}

void NimbraVk_CopyToTexture(NimbraVkCommandBuffer* cmd, NimbraVkTransferBuffer* source, uint32_t source_offset,
                            uint32_t row_length, uint32_t rows, NimbraVkTexture* texture, uint32_t mip,
                            uint32_t layer, int32_t x, int32_t y, uint32_t width, uint32_t height)
{
    VkBufferImageCopy region{};
    region.bufferOffset = source_offset;
    // With a row length of 256 and a width of 64, the copy takes 64 texels of each row and skips
    // the other 192.
    region.bufferRowLength = row_length;
    region.bufferImageHeight = rows;
    region.imageSubresource = {texture->aspect, mip, layer, 1};
    region.imageOffset = {x, y, 0};
    region.imageExtent = {width, height, 1};
    // Moves only the addressed mip and layer. Naming the resting layout as the old one, not an
    // undefined one, keeps the texels outside the region.
    NimbraVk_Transition(cmd->cb, texture, texture->resting, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, mip, 1, layer, 1);
    vkCmdCopyBufferToImage(cmd->cb, source->buffer, texture->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // Returning at once lets the next copy or pass again start from the resting layout without any
    // tracking.
    NimbraVk_Transition(cmd->cb, texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, texture->resting, mip, 1, layer, 1);
    note_transfer_use(cmd, source);
}

void NimbraVk_CopyFromTexture(NimbraVkCommandBuffer* cmd, NimbraVkTexture* texture, uint32_t mip, uint32_t layer,
                              int32_t x, int32_t y, uint32_t width, uint32_t height,
                              NimbraVkTransferBuffer* destination, uint32_t offset)
{
    // Row length and rows stay 0, so the texels arrive tightly packed: a 64 by 64 region of
    // four-byte texels fills 16384 bytes from the offset. They are there to read only once the
    // submission has completed.
    VkBufferImageCopy region{};
    region.bufferOffset = offset;
    region.imageSubresource = {texture->aspect, mip, layer, 1};
    region.imageOffset = {x, y, 0};
    region.imageExtent = {width, height, 1};
    NimbraVk_Transition(cmd->cb, texture, texture->resting, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, mip, 1, layer, 1);
    vkCmdCopyImageToBuffer(cmd->cb, texture->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination->buffer, 1,
                           &region);
    NimbraVk_Transition(cmd->cb, texture, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, texture->resting, mip, 1, layer, 1);
    note_transfer_use(cmd, destination);
}

void NimbraVk_CopyTexture(NimbraVkCommandBuffer* cmd, const NimbraTextureCopy* copy)
{
    NimbraVkTexture* src = copy->source->gpu;
    NimbraVkTexture* dst = copy->destination->gpu;
    VkImageCopy region{};
    region.srcSubresource = {src->aspect, copy->source_mip, copy->source_layer, 1};
    region.srcOffset = {copy->source_x, copy->source_y, 0};
    region.dstSubresource = {dst->aspect, copy->destination_mip, copy->destination_layer, 1};
    region.dstOffset = {copy->destination_x, copy->destination_y, 0};
    region.extent = {copy->width, copy->height, 1};
    // Source and destination must differ in texture, mip or layer. For one and the same
    // subresource, the second transition would name the resting layout although the first has just
    // left it.
    NimbraVk_Transition(cmd->cb, src, src->resting, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, copy->source_mip, 1,
                        copy->source_layer, 1);
    NimbraVk_Transition(cmd->cb, dst, dst->resting, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, copy->destination_mip, 1,
                        copy->destination_layer, 1);
    vkCmdCopyImage(cmd->cb, src->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst->image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    NimbraVk_Transition(cmd->cb, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, src->resting, copy->source_mip, 1,
                        copy->source_layer, 1);
    NimbraVk_Transition(cmd->cb, dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, dst->resting, copy->destination_mip, 1,
                        copy->destination_layer, 1);
}

// --- Render pass -------------------------------------------------------------------------

bool NimbraVk_BeginRenderPass(NimbraVkCommandBuffer* cmd, const NimbraVkColorAttachment* colors, uint32_t count,
                              const NimbraVkDepthAttachment* depth)
{
    if (NimbraVk_FaultHit(NIMBRA_VK_FAULT_RENDER_PASS)) return false;
    VkRenderingAttachmentInfo color_info[4] = {};
    VkRenderingAttachmentInfo depth_info{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    // Both start at the maximum so that `enter` can narrow them to the smallest attachment: a 1024
    // by 768 colour target with a 1024 by 1024 depth target renders 1024 by 768. This relies on
    // there being at least one attachment.
    uint32_t width = UINT32_MAX, height = UINT32_MAX;
    cmd->attachment_count = 0;
    // Moves a texture's first mip and layer to its attachment layout and lists it, so that
    // NimbraVk_EndRenderPass can return it to rest.
    auto enter = [&](NimbraVkTexture* t, VkImageLayout layout) {
        NimbraVk_Transition(cmd->cb, t, t->resting, layout, 0, 1, 0, 1);
        cmd->attachments[cmd->attachment_count++] = t;
        width = std::min(width, t->width);
        height = std::min(height, t->height);
    };
    for (uint32_t i = 0; i < count && i < 4; ++i) {
        const NimbraVkColorAttachment& c = colors[i];
        VkRenderingAttachmentInfo& a = color_info[i];
        a.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
        a.imageView = NimbraVk_SubView(c.texture, 0, 0);
        a.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        // Any load value other than clear and don't-care keeps the existing contents.
        a.loadOp = c.load == NIMBRA_VK_CLEAR       ? VK_ATTACHMENT_LOAD_OP_CLEAR
                   : c.load == NIMBRA_VK_DONT_CARE ? VK_ATTACHMENT_LOAD_OP_DONT_CARE
                                                   : VK_ATTACHMENT_LOAD_OP_LOAD;
        // Resolving also ends up as don't-care: the resolve is carried out regardless, and only
        // the multisampled original is given up.
        a.storeOp = c.store == NIMBRA_VK_STORE ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
        std::memcpy(a.clearValue.color.float32, c.clear, sizeof(c.clear));
        enter(c.texture, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        if (c.store == NIMBRA_VK_RESOLVE && c.resolve) {
            a.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
            a.resolveImageView = NimbraVk_SubView(c.resolve, 0, 0);
            a.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            // Resolve targets join the same list, so four colour targets with resolves and a depth
            // target make nine entries.
            enter(c.resolve, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        }
    }
    if (depth && depth->texture) {
        depth_info.imageView = NimbraVk_SubView(depth->texture, 0, 0);
        depth_info.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
        depth_info.loadOp = depth->load == NIMBRA_VK_CLEAR ? VK_ATTACHMENT_LOAD_OP_CLEAR
                            : depth->load == NIMBRA_VK_DONT_CARE ? VK_ATTACHMENT_LOAD_OP_DONT_CARE
                                                                 : VK_ATTACHMENT_LOAD_OP_LOAD;
        depth_info.storeOp =
            depth->store == NIMBRA_VK_STORE ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
        depth_info.clearValue.depthStencil.depth = depth->clear;
        enter(depth->texture, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
    }
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = {{0, 0}, {width, height}};
    info.layerCount = 1;
    info.colorAttachmentCount = count;
    info.pColorAttachments = color_info;
    if (depth && depth->texture) info.pDepthAttachment = &depth_info;
    // All transitions are recorded before this call, because layout changes of this kind are not
    // allowed between begin and end of rendering.
    vkCmdBeginRendering(cmd->cb, &info);
    cmd->pass = NIMBRA_VK_PASS_RENDER;
    // A pipeline from an earlier pass does not carry over: until a new one is bound, the draw
    // calls do nothing.
    cmd->graphics_pipeline = nullptr;
    reset_stage_resources(&cmd->stages[NIMBRA_VK_STAGE_VERTEX]);
    reset_stage_resources(&cmd->stages[NIMBRA_VK_STAGE_FRAGMENT]);
    // Draws that set no viewport or scissor of their own cover the whole render area.
    NimbraVk_SetViewport(cmd, 0, 0, (float)width, (float)height, 0.0f, 1.0f);
    NimbraVk_SetScissor(cmd, 0, 0, (int32_t)width, (int32_t)height);
    return true;
}

void NimbraVk_EndRenderPass(NimbraVkCommandBuffer* cmd)
{
    // Makes the call harmless when no render pass is open.
    if (cmd->pass != NIMBRA_VK_PASS_RENDER) return;
    vkCmdEndRendering(cmd->cb);
    for (uint32_t i = 0; i < cmd->attachment_count; ++i) {
        NimbraVkTexture* t = cmd->attachments[i];
        // The layout is worked out again from the format, so this choice has to match the one made
        // at the start of the pass.
        VkImageLayout used = Nimbra_TextureFormatIsDepth(t->format) ? VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL
                                                                     : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        NimbraVk_Transition(cmd->cb, t, used, t->resting, 0, 1, 0, 1);
    }
    cmd->attachment_count = 0;
    cmd->graphics_pipeline = nullptr;
    cmd->pass = NIMBRA_VK_PASS_NONE;
}

void NimbraVk_SetViewport(NimbraVkCommandBuffer* cmd, float x, float y, float w, float h, float min_depth,
                          float max_depth)
{
    // Negative height: clip-space +Y points up, the viewport origin is top-left.
    VkViewport v{x, y + h, w, -h, min_depth, max_depth};
    // For 0, 0, 800, 600 the viewport gets y 600 and height -600. Clip-space y = +1 then lands at
    // 300 - 300 = 0, the top row, and y = -1 at 600.
    vkCmdSetViewport(cmd->cb, 0, 1, &v);
}

void NimbraVk_SetScissor(NimbraVkCommandBuffer* cmd, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Vulkan takes no negative offsets and no rectangle reaching past 2^31: the part
    // of the rectangle left of or above the origin is cut off (it keeps its right and
    // bottom edges), and so is anything past the largest coordinate.
    auto clip = [](int32_t start, int32_t size, int32_t* out_start, uint32_t* out_size) {
        // A start of -10 with size 50 gives lo 0 and hi 40, so offset 0 and extent 40: the right
        // edge stays at 40.
        int64_t lo = std::max<int64_t>(start, 0);
        // The sum is formed in 64 bits because start plus size can exceed 32. A negative size
        // counts as 0 and gives an empty rectangle.
        int64_t hi = std::min<int64_t>((int64_t)start + std::max<int32_t>(size, 0), INT32_MAX);
        *out_start = (int32_t)std::min<int64_t>(lo, INT32_MAX);
        *out_size = hi > lo ? (uint32_t)(hi - lo) : 0u;
    };
    VkRect2D r{};
    clip(x, w, &r.offset.x, &r.extent.width);
    clip(y, h, &r.offset.y, &r.extent.height);
    vkCmdSetScissor(cmd->cb, 0, 1, &r);
}

void NimbraVk_BindGraphicsPipeline(NimbraVkCommandBuffer* cmd, NimbraVkGraphicsPipeline* pipeline)
{
    vkCmdBindPipeline(cmd->cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->pipeline);
    cmd->graphics_pipeline = pipeline;
    // Set layouts can differ between pipelines, so sets bound for the previous one may not fit;
    // everything is written again at the next draw.
    for (int s = 0; s < 2; ++s) cmd->stages[s].resources_dirty = cmd->stages[s].uniforms_dirty = true;
}

void NimbraVk_BindVertexBuffer(NimbraVkCommandBuffer* cmd, uint32_t slot, NimbraVkBuffer* buffer, uint32_t offset)
{
    // Vertex and index buffers are recorded at once, unlike textures, storage buffers and
    // uniforms, which wait for the flush before a draw.
    VkDeviceSize o = offset;
    vkCmdBindVertexBuffers(cmd->cb, slot, 1, &buffer->buffer, &o);
}

void NimbraVk_BindIndexBuffer(NimbraVkCommandBuffer* cmd, NimbraVkBuffer* buffer, uint32_t offset, bool wide)
{
    vkCmdBindIndexBuffer(cmd->cb, buffer->buffer, offset, wide ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
}

void NimbraVk_BindSampledTexture(NimbraVkCommandBuffer* cmd, int32_t stage, uint32_t slot, NimbraVkTexture* texture,
                                 NimbraVkSampler* sampler)
{
    // An unknown stage or a slot out of range is ignored without an error, and earlier bindings
    // stay as they are.
    if (stage < 0 || stage > 2 || slot >= NIMBRA_VK_MAX_BINDINGS) return;
    NimbraVkStageBindings& s = cmd->stages[stage];
    // No transition happens here: the flush declares the shader-read layout, so the texture has to
    // be resting in it and must not be an attachment of the open pass.
    s.views[slot] = texture->view;
    s.samplers[slot] = sampler->sampler;
    s.resources_dirty = true;
}

void NimbraVk_BindStorageBuffer(NimbraVkCommandBuffer* cmd, int32_t stage, uint32_t slot, NimbraVkBuffer* buffer)
{
    if (stage < 0 || stage > 2 || slot >= NIMBRA_VK_MAX_BINDINGS) return;
    // The Vulkan handle is copied, not the wrapper, and the flush binds the buffer over its whole
    // size.
    cmd->stages[stage].storage_buffers[slot] = buffer->buffer;
    cmd->stages[stage].resources_dirty = true;
}

void NimbraVk_BindStorageTexture(NimbraVkCommandBuffer* cmd, uint32_t slot, NimbraVkTexture* texture)
{
    if (slot >= NIMBRA_VK_MAX_BINDINGS) return;
    bool moved = false;
    // A texture already moved in this pass, as a read-write target or by an earlier bind, must not
    // be moved again: the transition would name the resting layout while the image is in the
    // general one.
    for (const auto& t : cmd->compute_textures) moved |= t.texture == texture && t.mip == 0 && t.layer == 0;
    if (!moved) {
        NimbraVk_Transition(cmd->cb, texture, texture->resting, VK_IMAGE_LAYOUT_GENERAL, 0, 1, 0, 1);
        // Listing it here leaves the return to the resting layout to NimbraVk_EndComputePass.
        cmd->compute_textures.push_back({texture, 0, 0});
    }
    cmd->stages[NIMBRA_VK_STAGE_COMPUTE].storage_textures[slot] = NimbraVk_SubView(texture, 0, 0);
    cmd->stages[NIMBRA_VK_STAGE_COMPUTE].resources_dirty = true;
}

bool NimbraVk_PushUniform(NimbraVkCommandBuffer* cmd, int32_t stage, uint32_t slot, const void* data, uint32_t size)
{
    // Checked before anything is allocated, so a refused push leaves the slot with its earlier
    // data.
    if (stage < 0 || stage > 2 || slot >= NIMBRA_VK_MAX_UNIFORM_SLOTS || size > NIMBRA_UNIFORM_PUSH_MAX) return false;
    // After 64 pushes `used` is 65536, and 65536 + 1024 exceeds the chunk, so the 65th push opens
    // a new one. Full chunks are kept because recorded draws still read from them.
    if (cmd->uniform_chunks.empty() || cmd->uniform_chunks.back().used + NIMBRA_UNIFORM_PUSH_MAX > kUniformChunkSize) {
        NimbraVkUniformChunk chunk{};
        void* mapped = nullptr;
        if (!NimbraVk_CreateHostBuffer(kUniformChunkSize, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, &chunk.buffer,
                                       &chunk.memory, &mapped))
            return false;
        // The mapping stays for the life of the chunk, so later pushes only copy memory.
        chunk.mapped = (uint8_t*)mapped;
        cmd->uniform_chunks.push_back(chunk);
    }
    // Every push takes a whole 1024-byte block, zero-filled past the data, so a
    // shader block larger than the push reads zeros rather than stale bytes.
    NimbraVkUniformChunk& c = cmd->uniform_chunks.back();
    std::memset(c.mapped + c.used, 0, NIMBRA_UNIFORM_PUSH_MAX);
    std::memcpy(c.mapped + c.used, data, size);
    NimbraVkStageBindings& s = cmd->stages[stage];
    // The slot moves on to the new block, while draws recorded earlier keep the block their own
    // set points to. The same slot can therefore change between draws.
    s.uniforms[slot] = NimbraVkUniformSlot{c.buffer, c.used, size};
    s.uniforms_dirty = true;
    // Whole steps keep every offset a multiple of 1024, which meets Vulkan's uniform offset
    // alignment, at most 256 on a conforming device.
    c.used += NIMBRA_UNIFORM_PUSH_MAX;
    return true;
}

void NimbraVk_Draw(NimbraVkCommandBuffer* cmd, uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex)
{
    // Without a pipeline bound in this pass the draw is dropped silently; the flush would
    // otherwise read a null pipeline.
    if (!cmd->graphics_pipeline) return;
    flush_graphics(cmd);
    vkCmdDraw(cmd->cb, vertex_count, instance_count, first_vertex, 0);
}

void NimbraVk_DrawIndexed(NimbraVkCommandBuffer* cmd, uint32_t index_count, uint32_t instance_count,
                          uint32_t first_index, int32_t vertex_offset)
{
    if (!cmd->graphics_pipeline) return;
    flush_graphics(cmd);
    // The vertex offset is added to each index: index 5 with offset 100 reads vertex 105.
    vkCmdDrawIndexed(cmd->cb, index_count, instance_count, first_index, vertex_offset, 0);
}

// --- Compute pass --------------------------------------------------------------------------

bool NimbraVk_BeginComputePass(NimbraVkCommandBuffer* cmd, const NimbraVkStorageTexture* textures,
                               uint32_t texture_count, NimbraVkBuffer* const* buffers, uint32_t buffer_count)
{
    if (NimbraVk_FaultHit(NIMBRA_VK_FAULT_COMPUTE_PASS)) return false;
    // Makes earlier buffer writes visible to the dispatches; the textures below get their own
    // transitions.
    NimbraVk_MemoryBarrier(cmd->cb);
    cmd->compute_textures.clear();
    cmd->rw_texture_views.clear();
    cmd->rw_buffers.clear();
    for (uint32_t i = 0; i < texture_count; ++i) {
        const NimbraVkStorageTexture& t = textures[i];
        // Each texture moves only in its given mip and layer, so the same mip and layer must not
        // be listed twice.
        NimbraVk_Transition(cmd->cb, t.texture, t.texture->resting, VK_IMAGE_LAYOUT_GENERAL, t.mip, 1, t.layer, 1);
        cmd->compute_textures.push_back(t);
        // The position in this list becomes the binding number in set 1; the buffers are numbered
        // after the textures the pipeline declares.
        cmd->rw_texture_views.push_back(NimbraVk_SubView(t.texture, t.mip, t.layer));
    }
    for (uint32_t i = 0; i < buffer_count; ++i) cmd->rw_buffers.push_back(buffers[i]->buffer);
    cmd->compute_rw_dirty = true;
    cmd->compute_pipeline = nullptr;
    reset_stage_resources(&cmd->stages[NIMBRA_VK_STAGE_COMPUTE]);
    cmd->pass = NIMBRA_VK_PASS_COMPUTE;
    return true;
}

void NimbraVk_BindComputePipeline(NimbraVkCommandBuffer* cmd, NimbraVkComputePipeline* pipeline)
{
    vkCmdBindPipeline(cmd->cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->pipeline);
    cmd->compute_pipeline = pipeline;
    // All three compute sets are written again, since the new pipeline may number and lay them out
    // differently.
    cmd->stages[NIMBRA_VK_STAGE_COMPUTE].resources_dirty = true;
    cmd->stages[NIMBRA_VK_STAGE_COMPUTE].uniforms_dirty = true;
    cmd->compute_rw_dirty = true;
}

void NimbraVk_Dispatch(NimbraVkCommandBuffer* cmd, uint32_t x, uint32_t y, uint32_t z)
{
    if (!cmd->compute_pipeline) return;
    flush_compute(cmd);
    // No barrier is recorded here, so a dispatch that reads what an earlier one wrote belongs in a
    // new compute pass.
    vkCmdDispatch(cmd->cb, x, y, z);
}

void NimbraVk_EndComputePass(NimbraVkCommandBuffer* cmd)
{
    if (cmd->pass != NIMBRA_VK_PASS_COMPUTE) return;
    // Covers the read-write buffers, which have no layout and so no transition to order them
    // against later work.
    NimbraVk_MemoryBarrier(cmd->cb);
    // The list holds the pass's read-write textures and those added by
    // NimbraVk_BindStorageTexture, each once, so each goes back exactly once.
    for (const auto& t : cmd->compute_textures)
        NimbraVk_Transition(cmd->cb, t.texture, VK_IMAGE_LAYOUT_GENERAL, t.texture->resting, t.mip, 1, t.layer, 1);
    cmd->compute_textures.clear();
    cmd->rw_texture_views.clear();
    cmd->rw_buffers.clear();
    cmd->compute_pipeline = nullptr;
    cmd->pass = NIMBRA_VK_PASS_NONE;
}

// --- Swapchain ------------------------------------------------------------------------------

bool NimbraVk_WaitForSwapchain(void)
{
    if (!s_vk.device) {
        SDL_SetError("no GPU device");
        return false;
    }
    // If the last presentation is no longer in flight, or nothing was presented yet, no entry
    // matches and the call does not wait.
    for (NimbraVkCommandBuffer* c : s_vk.in_flight) {
        if (c->serial != s_vk.last_present_serial) continue;
        VkResult r = vkWaitForFences(s_vk.device, 1, &c->fence, VK_TRUE, kWaitTimeoutNs);
        if (r != VK_SUCCESS) return NimbraVk_Fail("vkWaitForFences (presentation)", r);
        break;
    }
    NimbraVk_Collect();
    return true;
}

bool NimbraVk_AcquireSwapchainTexture(NimbraVkCommandBuffer* cmd, NimbraVkTexture** texture, uint32_t* width,
                                      uint32_t* height)
{
    *texture = nullptr;
    *width = *height = 0;
    if (!s_vk.surface) {
        SDL_SetError("no window surface");
        return false;
    }
    // A command buffer has room for one image index and presents once, so a second image could not
    // be handed back.
    if (cmd->presents) {
        SDL_SetError("the command buffer already holds a swapchain image");
        return false;
    }
    // The wait comes before acquiring because image_acquired is shared: it may be signalled anew
    // only when the previous frame's wait on it is over.
    if (!NimbraVk_WaitForSwapchain()) return false;
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(s_vk.window, &w, &h);
    // A minimised window is no error: the caller gets true with a null texture and has to skip
    // drawing to it.
    if (w <= 0 || h <= 0) return true;
    // Rebuilds when there is no swapchain, when an earlier call marked it stale, or when the size
    // differs, for example a 1280 by 720 swapchain in a window now 1920 by 1080.
    if (!s_vk.swapchain || s_vk.swapchain_stale || s_vk.extent.width != (uint32_t)w ||
        s_vk.extent.height != (uint32_t)h) {
        if (!NimbraVk_RecreateSwapchain()) return false;
        if (!s_vk.swapchain) return true;
    }
    uint32_t index = 0;
    // Starts as out of date only so that the loop condition holds for the first attempt.
    VkResult r = VK_ERROR_OUT_OF_DATE_KHR;
    // Allows one retry on a rebuilt swapchain; if that is out of date as well, the call fails
    // instead of looping while the window keeps changing.
    for (int attempt = 0; attempt < 2 && r == VK_ERROR_OUT_OF_DATE_KHR; ++attempt) {
        r = vkAcquireNextImageKHR(s_vk.device, s_vk.swapchain, kWaitTimeoutNs, s_vk.image_acquired, VK_NULL_HANDLE,
                                  &index);
        if (r == VK_ERROR_OUT_OF_DATE_KHR) {
            if (!NimbraVk_RecreateSwapchain()) return false;
            if (!s_vk.swapchain) return true;
        }
    }
    // The image has been acquired and its semaphore will be signalled, so it is used for this
    // frame and the rebuild waits for the next acquisition.
    if (r == VK_SUBOPTIMAL_KHR)
        s_vk.swapchain_stale = true;
    else if (r != VK_SUCCESS)
        return NimbraVk_Fail("vkAcquireNextImageKHR", r);
    // From here on the image is owed to the presentation engine: submitting presents it, and
    // cancelling does too.
    cmd->presents = true;
    cmd->image_index = index;
    NimbraVkTexture* t = &s_vk.swapchain_textures[index];
    // The previous frame's contents are not needed, so the old layout is undefined. The image
    // starts in its resting layout, from which render passes and copies expect to move it.
    NimbraVk_Transition(cmd->cb, t, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    *texture = t;
    *width = s_vk.extent.width;
    *height = s_vk.extent.height;
    return true;
}
