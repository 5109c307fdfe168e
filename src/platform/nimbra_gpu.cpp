/*
 * Sits between the engine's GPU calls and the NimbraVk backend: it checks arguments, wraps backend
 * objects in SDL-allocated structs and keeps upload statistics. A command buffer is acquired,
 * records uploads, copies and passes, and is then consumed by submit or cancel, which also frees
 * its wrapper and staging chunks. Uploads go through one path: descriptors are validated, a slice
 * of a mapped chunk is filled, and a copy pass moves the bytes to their destinations. The first
 * failure sticks to the command buffer and turns a later submit into a cancel. File-level lists
 * link the live command buffers and the detached render passes, without a lock, so callers have to
 * serialise their calls.
 */
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_gpu_record.h"

#include <SDL.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_vk.h"

namespace {

// Generic failure text, used where the precise cause goes to the log or where there is no detail
// to give.
const char kRecordingFailed[] = "GPU command buffer recording failed";

// One transfer buffer that several uploads of a command buffer share. Only the last chunk of the
// array is still filled; earlier ones stay alive until the wrapper is released, because recorded
// copies refer to them.
struct UploadChunk {
    NimbraVkTransferBuffer* buffer;
    uint32_t capacity;
    // End of the last finished slice in bytes. The next slice starts at this value rounded up to
    // 16.
    uint32_t used;
};

// Remembers that a command buffer already wrote to a resource, so that cycle_decision can judge
// later writes to it.
struct UploadDestination {
    // Address used as identity. It is set to null when the resource is destroyed, while the entry
    // keeps its place in the array.
    const void* resource;
    uint8_t kind; // 0 buffer, 1 texture
    // Whether the first write asked to cycle. A later request to cycle is accepted only if this is
    // 1.
    uint8_t cycled;
};

} // namespace

// Lives inside its command buffer rather than on the heap, so the pointer handed to callers is
// valid only as long as that wrapper and must not be freed.
struct NimbraComputePass {
    NimbraCommandBuffer* owner;
    int32_t open; // the backend's compute pass exists
    int32_t label_given;
};

// Heap record for one render pass. It can outlive its command buffer: in that case it moves to the
// detached list, and Nimbra_EndRenderPass or Nimbra_GpuReleaseDetachedPasses frees it.
struct NimbraRenderPass {
    NimbraCommandBuffer* owner; // null once the command buffer was submitted or cancelled
    int32_t open;               // the backend's render pass exists
    // Plain value kept for callers; the getter reads zero or less as 1.
    float output_scale;
    int32_t sample_count;
    uint32_t depth_format;
    int32_t label_given;
    // Link of the s_detached_passes list, used only after the owner has been cleared.
    NimbraRenderPass* next_detached;
};

// Recording state around one backend command buffer. It is allocated zeroed, so the counters,
// flags and failure text start out empty, and it is freed by release_wrapper on every submit or
// cancel path.
struct NimbraCommandBuffer {
    // Null once the backend has taken the buffer by submit or cancel; the recording calls test it
    // before they use it.
    NimbraVkCommandBuffer* gpu;
    UploadChunk* chunks;
    uint32_t chunk_count;
    uint32_t chunk_capacity;
    // Sum of finished slices, including the padding between entries of one batch but not the
    // padding between slices.
    uint64_t bytes_staged;
    // Total capacity of the chunks created, so comparing it with bytes_staged shows how well the
    // chunks are filled.
    uint64_t chunk_bytes;
    uint32_t uploads;
    uint32_t buffer_uploads;
    uint32_t texture_uploads;
    uint32_t upload_copy_passes;
    uint32_t largest_upload;
    // Size proposed for the next chunk. Nimbra_PlanUploadSlice raises it as chunks are created, so
    // a command buffer with many uploads needs fewer of them.
    uint32_t next_chunk_size;
    // One entry for each distinct resource and kind written by uploads, in order of first write.
    UploadDestination* destinations;
    uint32_t destination_count;
    uint32_t destination_capacity;
    NimbraComputePass compute_pass;
    int32_t compute_pass_active;
    int32_t render_pass_active;
    // Uploads are refused while this is 0; see Nimbra_CommandBufferSetOwned.
    int32_t owned;
    // Set for the command buffers that the immediate upload calls acquire themselves. It only
    // affects the release statistics.
    int32_t one_shot;
    // Sticky: once set, further uploads and passes are refused and submit cancels instead.
    int32_t failed;
    // Text of the first failure. Its size must match the local buffer in fail_format, which is
    // copied whole.
    char failure[512];
    NimbraRenderPass* render_pass; // the open pass record
    // Storage behind the pointer returned by Nimbra_AcquireSwapchainTarget, so that target ends
    // with the command buffer.
    NimbraRenderTarget swapchain_target;
    NimbraCommandBuffer* prev_live; // every wrapper not yet released
    NimbraCommandBuffer* next_live;
};

// Heap wrapper that the caller owns after a submit with a fence and gives back through
// Nimbra_ReleaseGpuFence.
struct NimbraGpuFence {
    NimbraVkFence* fence;
};

namespace {

// Called with a texture just before its GPU object is released, for standalone textures as well as
// those inside targets.
NimbraTextureDestroyHook s_destroy_hook;
// GPU objects made and not yet destroyed (Nimbra_GpuLiveObjectCount).
int64_t s_live_objects;
// Counts compute and graphics pipelines created. Destroying a pipeline does not lower it, unlike
// s_live_objects.
uint64_t s_pipelines_created;
// Render pass records whose command buffer is gone but which the caller has not ended yet.
NimbraRenderPass* s_detached_passes;
// Head of the doubly linked list of wrappers. forget_destination walks it when a resource is
// destroyed.
NimbraCommandBuffer* s_live_commands;

NimbraRenderDataStats& stats(void) { return *Nimbra_RenderStatsMutable(); }

// Gives messages a readable text even when SDL has none. Call it straight after the failing call,
// since a later SDL error replaces the text.
const char* sdl_error_text(void)
{
    const char* e = SDL_GetError();
    return (e && e[0]) ? e : "<no SDL error provided>";
}

bool device_ready(void) { return Nimbra_RenderBackendReady() && NimbraVk_DeviceReady(); }

// Reports a call that reached the device to the recording seam (tests only).
void record(int32_t kind, const void* object = nullptr, const void* object2 = nullptr, int32_t a = 0, int32_t b = 0,
            int32_t c = 0, int32_t d = 0)
{
    // The test comes before the record is built, so normal runs pay for no more than this check.
    if (!Nimbra_GpuRecording()) return;
    NimbraGpuRecord r = {};
    r.kind = kind;
    r.object = object;
    r.object2 = object2;
    r.values[0] = a;
    r.values[1] = b;
    r.values[2] = c;
    r.values[3] = d;
    Nimbra_GpuRecord(&r);
}

// Describes a texture to the recording seam from the wrapper's own fields, so it has to be called
// after width, height, format and sample count are filled in.
void record_texture(const NimbraTexture* t, const char* name)
{
    if (!Nimbra_GpuRecording()) return;
    NimbraGpuRecord r = {};
    r.kind = NIMBRA_GPU_RECORD_TEXTURE;
    r.name = name;
    r.object = t;
    r.values[0] = t->width;
    r.values[1] = t->height;
    r.values[2] = (int32_t)t->format;
    r.values[3] = (int32_t)t->sample_count;
    Nimbra_GpuRecord(&r);
}
bool live_texture(const NimbraTexture* t) { return t && t->gpu; }
bool live_buffer(const NimbraBuffer* b) { return b && b->gpu; }

// Extent of a mip level: halved per level, rounded down and at least 1. For size 5, level 1 gives
// 2, level 2 gives 1 and level 3 also gives 1. Levels from 31 up skip the shift, because shifting
// a 32-bit value by 32 or more is undefined.
uint32_t mip_size(int32_t size, uint32_t level)
{
    uint32_t s = level >= 31 ? 0 : ((uint32_t)size >> level);
    return s ? s : 1;
}

// Rounds up to a multiple of 16: 16 stays 16 and 17 becomes 32. The 64-bit type leaves room for
// sums past 4 GiB, which callers test afterwards.
uint64_t align16(uint64_t v) { return (v + 15) & ~(uint64_t)15; }

bool sample_count_valid(uint32_t n) { return n == 1 || n == 2 || n == 4 || n == 8; }
bool color_format(uint32_t f) { return (f >= 1 && f <= 4) || (f >= 8 && f <= 20); }

// Source bytes per pixel for upload pixel formats 1 to 7. Format 0 and unknown values give 0, so
// callers must range-check the format before relying on the result in a pitch test.
int32_t pixel_bytes(uint32_t pixel_format)
{
    static const int32_t bytes[8] = {0, 1, 2, 2, 4, 4, 4, 4};
    return pixel_format <= 7 ? bytes[pixel_format] : 0;
}

// Ends the backend's open passes and detaches an open render pass record: the
// caller may still end it, which is then harmless.
void close_passes(NimbraCommandBuffer* cmd)
{
    // The flags are cleared together with ending the pass, so a second call finds nothing left to
    // end.
    if (cmd->compute_pass_active) {
        NimbraVk_EndComputePass(cmd->gpu);
        cmd->compute_pass_active = 0;
        cmd->compute_pass.open = 0;
    }
    if (cmd->render_pass) {
        NimbraRenderPass* pass = cmd->render_pass;
        // The backend pass has to end while cmd->gpu is still valid, which is why this runs before
        // the cancel in cancel_gpu.
        if (pass->open) NimbraVk_EndRenderPass(cmd->gpu);
        pass->open = 0;
        // A null owner makes pass_open reject the record, so draws and binds on a detached pass do
        // nothing, and it sends Nimbra_EndRenderPass down its list-removal path.
        pass->owner = nullptr;
        pass->next_detached = s_detached_passes;
        s_detached_passes = pass;
        cmd->render_pass = nullptr;
        cmd->render_pass_active = 0;
    }
}

// Releases the upload chunks and frees the wrapper; the backend command buffer has
// been submitted or cancelled.
// A destroyed texture leaves the upload lists of the command buffers still being
// recorded, so a later cancellation never touches it (and a new texture at the
// same address is not taken for it).
void forget_destination(const void* resource)
{
    for (NimbraCommandBuffer* c = s_live_commands; c; c = c->next_live) {
        for (uint32_t i = 0; i < c->destination_count; ++i) {
            // There is no early exit: a match is cleared in each live command buffer, since
            // several may have written to the same resource.
            if (c->destinations[i].resource == resource) c->destinations[i].resource = nullptr;
        }
    }
}

// The uploads of a command buffer that will never run leave their textures
// undefined.
void mark_uploads_cancelled(NimbraCommandBuffer* cmd)
{
    for (uint32_t i = 0; i < cmd->destination_count; ++i) {
        const UploadDestination& d = cmd->destinations[i];
        // Only kind 1 may be cast to a texture, as buffers carry no such flag. A null resource is
        // one destroyed since its upload was recorded.
        if (d.kind == 1 && d.resource) ((NimbraTexture*)d.resource)->upload_cancelled = 1;
    }
}

// Unlinks the wrapper and frees it with everything it owns. The backend buffer must already be
// submitted or cancelled and an open render pass detached, because the pass would otherwise keep a
// pointer to freed memory.
void release_wrapper(NimbraCommandBuffer* cmd)
{
    // A wrapper without a predecessor is the list head, so the head moves on to its successor.
    if (cmd->prev_live) cmd->prev_live->next_live = cmd->next_live;
    else if (s_live_commands == cmd) s_live_commands = cmd->next_live;
    if (cmd->next_live) cmd->next_live->prev_live = cmd->prev_live;
    // Only command buffers that staged data count here; one that recorded nothing but draws leaves
    // these statistics alone.
    if (cmd->chunk_count) {
        stats().chunked_command_buffers_released++;
        if (cmd->one_shot) stats().one_shot_command_buffers_released++;
    }
    // Happens only here, after submit or cancel, because the recorded copies name these transfer
    // buffers as their source.
    for (uint32_t i = 0; i < cmd->chunk_count; ++i) NimbraVk_ReleaseTransferBuffer(cmd->chunks[i].buffer);
    SDL_free(cmd->chunks);
    SDL_free(cmd->destinations);
    SDL_free(cmd);
}

// Abandons the recording but leaves the wrapper allocated; callers follow up with release_wrapper.
// The order matters: passes end on the backend buffer before it is cancelled, and the pointer is
// cleared last.
void cancel_gpu(NimbraCommandBuffer* cmd)
{
    mark_uploads_cancelled(cmd);
    close_passes(cmd);
    // The pointer can already be null here, in which case there is nothing to cancel and only the
    // bookkeeping above is done.
    if (cmd->gpu) NimbraVk_Cancel(cmd->gpu);
    cmd->gpu = nullptr;
}

// Creates a wrapper and its backend command buffer, and links it at the head of the live list. It
// links only after both allocations succeed, so the error paths have nothing to unlink.
NimbraCommandBuffer* acquire(int one_shot)
{
    if (!device_ready()) return nullptr;
    auto* cmd = (NimbraCommandBuffer*)SDL_calloc(1, sizeof(NimbraCommandBuffer));
    if (!cmd) {
        Nimbra_SetRenderError("Could not allocate the Nimbra command-buffer wrapper");
        return nullptr;
    }
    cmd->gpu = NimbraVk_AcquireCommandBuffer();
    if (!cmd->gpu) {
        Nimbra_SetRenderError("SDL_AcquireGPUCommandBuffer failed: %s", sdl_error_text());
        SDL_free(cmd);
        return nullptr;
    }
    // New command buffers accept uploads until Nimbra_CommandBufferSetOwned says otherwise.
    cmd->owned = 1;
    cmd->one_shot = one_shot;
    cmd->next_chunk_size = NIMBRA_UPLOAD_CHUNK_MIN;
    cmd->next_live = s_live_commands;
    if (s_live_commands) s_live_commands->prev_live = cmd;
    s_live_commands = cmd;
    return cmd;
}

// Submission shared by both entry points; always consumes the command buffer.
int submit(NimbraCommandBuffer* cmd, NimbraGpuFence** fence_out)
{
    // Cleared before anything can fail, so the caller never reads a stale fence after a return of
    // 0.
    if (fence_out) *fence_out = nullptr;
    if (!cmd) return 0;
    int result = 0;
    if (cmd->compute_pass_active) {
        Nimbra_LogError("nimbra", "Cannot submit a command buffer with an active compute pass");
        NimbraVk_EndComputePass(cmd->gpu);
        // Cleared by hand because cancel_gpu calls close_passes, which would otherwise end the
        // same backend pass a second time.
        cmd->compute_pass_active = 0;
        cmd->compute_pass.open = 0;
        if (cmd->render_pass_active)
            Nimbra_CommandBufferFail(cmd, "Cannot submit a command buffer with an active render pass");
        cancel_gpu(cmd);
    } else if (cmd->render_pass_active) {
        // The open pass is detached by the cancel, so a caller that ends it afterwards only frees
        // the record.
        Nimbra_CommandBufferFail(cmd, "Cannot submit a command buffer with an active render pass");
        cancel_gpu(cmd);
    } else if (cmd->failed || !cmd->gpu) {
        // Covers a recording that failed earlier: its first failure text is already set, so no new
        // message is written here.
        cancel_gpu(cmd);
    } else {
        NimbraGpuFence* fence = nullptr;
        // The fence wrapper is allocated before the submit. Running out of memory can then still
        // cancel the work, whereas afterwards the GPU would already have it.
        if (fence_out) {
            fence = (NimbraGpuFence*)SDL_calloc(1, sizeof(NimbraGpuFence));
            if (!fence) {
                Nimbra_CommandBufferFail(cmd, "Could not allocate GPU fence wrapper");
                cancel_gpu(cmd);
                release_wrapper(cmd);
                return 0;
            }
        }
        bool ok = NimbraVk_Submit(cmd->gpu, fence ? &fence->fence : nullptr);
        // The backend buffer counts as consumed whether or not the submit succeeded, so nothing
        // below may use or cancel it.
        cmd->gpu = nullptr;
        if (!ok) {
            // A failed submit means the copies did not run, the same situation for the textures as
            // a cancel.
            mark_uploads_cancelled(cmd);
            Nimbra_CommandBufferFail(cmd, "SDL_SubmitGPUCommandBuffer failed: %s", sdl_error_text());
        }
        // Only a wrapper holding a real backend fence is handed out. If the submit works but
        // yields no fence, the result is still 1 and *fence_out stays null.
        if (ok && fence && fence->fence) {
            *fence_out = fence;
        } else if (fence) {
            if (fence->fence) NimbraVk_ReleaseFence(fence->fence);
            SDL_free(fence);
        }
        result = ok ? 1 : 0;
    }
    release_wrapper(cmd);
    return result;
}

// --- Upload staging ----------------------------------------------------------------

// Takes a slice of `size` bytes from the command buffer's chunks; false with the
// command buffer failed.
bool take_slice(NimbraCommandBuffer* cmd, uint32_t size, NimbraVkTransferBuffer** buffer, uint32_t* offset,
                uint8_t** mapped)
{
    // Only the last chunk is considered; space left at the end of earlier chunks is not revisited.
    UploadChunk* last = cmd->chunk_count ? &cmd->chunks[cmd->chunk_count - 1] : nullptr;
    uint32_t new_chunk = 0, at = 0, next = cmd->next_chunk_size;
    if (!Nimbra_PlanUploadSlice(last ? last->capacity : 0, last ? last->used : 0, cmd->next_chunk_size, size,
                                &new_chunk, &at, &next)) {
        Nimbra_LogError("nimbra", "GPU upload chunk size overflow for %u bytes", size);
        Nimbra_CommandBufferFail(cmd, kRecordingFailed);
        return false;
    }
    if (new_chunk) {
        if (cmd->chunk_count == cmd->chunk_capacity) {
            // The registry grows 4, 8, 16 and so on. The limit of 1048576 entries also keeps the
            // byte count in the realloc small.
            uint32_t capacity = cmd->chunk_capacity ? cmd->chunk_capacity * 2 : 4;
            if (capacity < cmd->chunk_capacity || capacity > (1u << 20)) {
                Nimbra_LogError("nimbra", "GPU upload chunk registry overflow");
                Nimbra_CommandBufferFail(cmd, kRecordingFailed);
                return false;
            }
            // The result goes into a separate pointer: on failure the old array still belongs to
            // cmd and release_wrapper frees it.
            auto* grown = (UploadChunk*)SDL_realloc(cmd->chunks, capacity * sizeof(UploadChunk));
            if (!grown) {
                Nimbra_LogError("nimbra", "GPU upload chunk registry allocation failed");
                Nimbra_CommandBufferFail(cmd, kRecordingFailed);
                return false;
            }
            cmd->chunks = grown;
            cmd->chunk_capacity = capacity;
        }
        // The transfer buffer is created before the entry is appended, so each counted chunk has a
        // real buffer for release_wrapper to release.
        NimbraVkTransferBuffer* tb = NimbraVk_CreateTransferBuffer(new_chunk, true);
        if (!tb) {
            Nimbra_CommandBufferFail(cmd, "SDL_CreateGPUTransferBuffer failed for %u-byte upload chunk: %s", new_chunk,
                                     sdl_error_text());
            return false;
        }
        cmd->chunks[cmd->chunk_count++] = UploadChunk{tb, new_chunk, 0};
        // The larger proposal is stored only once the chunk exists; a failed creation leaves the
        // growth state as it was.
        cmd->next_chunk_size = next;
        cmd->chunk_bytes += new_chunk;
        stats().chunk_bytes += new_chunk;
        stats().chunks_created++;
    }
    // The slice is in the last chunk either way: it fitted into the one already there, or a new
    // chunk was just appended and the slice starts at offset 0.
    UploadChunk& chunk = cmd->chunks[cmd->chunk_count - 1];
    void* base = NimbraVk_MapTransferBuffer(chunk.buffer, false);
    if (!base) {
        // On this path `used` has not moved, and the command buffer is marked failed, so no later
        // upload takes a slice from it.
        Nimbra_CommandBufferFail(cmd, "SDL_MapGPUTransferBuffer failed for %u-byte upload slice: %s", size,
                                 sdl_error_text());
        return false;
    }
    *buffer = chunk.buffer;
    *offset = at;
    *mapped = (uint8_t*)base + at;
    return true;
}

// Closes the slice opened by take_slice: it unmaps the chunk and moves `used` past the slice. It
// works on the last chunk, so no other take_slice may come between the two, and it has to run
// before the copy is recorded from those bytes.
void finish_slice(NimbraCommandBuffer* cmd, uint32_t offset, uint32_t size)
{
    UploadChunk& chunk = cmd->chunks[cmd->chunk_count - 1];
    NimbraVk_UnmapTransferBuffer(chunk.buffer);
    chunk.used = offset + size;
    cmd->bytes_staged += size;
    stats().staged_bytes += size;
}

// The cycle decision of one upload; false with the command buffer failed.
bool cycle_decision(NimbraCommandBuffer* cmd, const void* resource, uint8_t kind, bool wants_cycle, bool* cycle)
{
    // A linear search, so its cost grows with the number of distinct destinations in the command
    // buffer.
    for (uint32_t i = 0; i < cmd->destination_count; ++i) {
        UploadDestination& d = cmd->destinations[i];
        if (d.resource != resource || d.kind != kind) continue;
        // Cycling replaces the contents as far as earlier users are concerned, so it is refused
        // once a plain write is recorded. Plain then cycle fails; cycle then plain, or cycle then
        // cycle, passes with the later write not cycling.
        if (wants_cycle && !d.cycled) {
            Nimbra_LogError("nimbra", "Upload destination was cycled after an earlier non-cycling write");
            Nimbra_CommandBufferFail(cmd, kRecordingFailed);
            return false;
        }
        *cycle = false; // only the first write of a command buffer cycles
        return true;
    }
    if (cmd->destination_count == cmd->destination_capacity) {
        uint32_t capacity = cmd->destination_capacity ? cmd->destination_capacity * 2 : 16;
        // If doubling wraps around, no realloc is attempted and the null result takes the same
        // failure path. The old array stays with cmd either way.
        auto* grown = capacity > cmd->destination_capacity
                          ? (UploadDestination*)SDL_realloc(cmd->destinations, capacity * sizeof(UploadDestination))
                          : nullptr;
        if (!grown) {
            Nimbra_CommandBufferFail(cmd, kRecordingFailed);
            return false;
        }
        cmd->destinations = grown;
        cmd->destination_capacity = capacity;
    }
    // The first write to a resource settles its cycled flag for the rest of the command buffer.
    cmd->destinations[cmd->destination_count++] = UploadDestination{resource, kind, (uint8_t)(wants_cycle ? 1 : 0)};
    *cycle = wants_cycle;
    return true;
}

// Copy passes cannot be nested in render or compute passes, so uploads need a command buffer with
// neither open. A breach fails the command buffer with the caller's sentence, not just this call.
bool upload_target_ready(NimbraCommandBuffer* cmd, const char* sentence)
{
    if (!cmd->owned || cmd->render_pass_active || cmd->compute_pass_active || !cmd->gpu) {
        Nimbra_CommandBufferFail(cmd, "%s", sentence);
        return false;
    }
    return true;
}

bool buffer_upload_valid(const NimbraBufferUpload& u)
{
    // The sum is 64-bit on purpose: offset 0xFFFFFFF0 plus size 32 would wrap to 16 in 32 bits and
    // pass the test. An upload that ends exactly at the buffer size is accepted.
    return live_buffer(u.buffer) && u.data && u.size > 0 && (uint64_t)u.offset + u.size <= u.buffer->size;
}

// Checks a descriptor before any staging memory is taken. Raw data must match the texture's own
// block layout, while pixels must be in a convertible format. A missing palette is not caught
// here; convert_pixels reports it.
bool texture_upload_valid(const NimbraTextureUpload& u)
{
    const NimbraTexture* t = u.texture;
    if (!live_texture(t) || !(t->usage & NIMBRA_TEXTURE_USAGE_UPLOAD)) return false;
    if (!u.pixels && !u.raw_data) return false;
    if (u.mip_level < 0 || (uint32_t)u.mip_level >= t->mip_count) return false;
    // A render target's texture records 0 layers, so each layer index fails here and such textures
    // cannot be uploaded to.
    if (u.layer < 0 || (uint32_t)u.layer >= t->layer_count) return false;
    if (u.x < 0 || u.y < 0 || u.width <= 0 || u.height <= 0) return false;
    uint32_t mw = mip_size(t->width, (uint32_t)u.mip_level), mh = mip_size(t->height, (uint32_t)u.mip_level);
    // The signs were checked above, so the casts keep the values, and the 64-bit sums cannot wrap.
    if ((uint64_t)u.x + (uint64_t)u.width > mw || (uint64_t)u.y + (uint64_t)u.height > mh) return false;
    if (u.raw_data) {
        // The copy reads the whole region from the staged bytes: they must cover it.
        uint64_t needed = 0;
        if (u.raw_size == 0 || !Nimbra_TextureRegionBytes(t->format, (uint32_t)u.width, (uint32_t)u.height, &needed) ||
            u.raw_size < needed)
            return false;
        // Block-compressed regions start on a block and cover whole blocks, except
        // where they reach the edge of the mip level.
        uint32_t block = 1;
        Nimbra_TextureFormatBlockInfo(t->format, &block, nullptr);
        if (block > 1) {
            // With 4x4 blocks and a mip 10 texels wide, x=8 width=2 passes because 8+2 reaches the
            // edge, while x=4 width=2 is refused for stopping inside the mip.
            if (u.x % (int32_t)block || u.y % (int32_t)block) return false;
            if (u.width % (int32_t)block && (uint32_t)(u.x + u.width) != mw) return false;
            if (u.height % (int32_t)block && (uint32_t)(u.y + u.height) != mh) return false;
        }
        return true;
    }
    // Conversion writes four bytes per pixel, so only texture formats 1 to 4 can receive it. Pixel
    // formats outside 1 to 7 are refused before they index a table.
    if (u.pitch <= 0 || t->format < 1 || t->format > 4 || u.pixel_format < 1 || u.pixel_format > 7) return false;
    // Rows may be padded but not overlap: 100 pixels of a two-byte format need a pitch of at least
    // 200.
    if ((int64_t)u.pitch < (int64_t)u.width * pixel_bytes(u.pixel_format)) return false;
    // Keeps the converted size within 32 bits, which texture_upload_size depends on.
    return (uint64_t)u.width * (uint64_t)u.height * 4 <= 0xFFFFFFFFull;
}

// Staged size of an upload that texture_upload_valid has accepted; without that check the 32-bit
// product could wrap. A converted 64x32 region takes 8192 bytes whatever its source format.
uint32_t texture_upload_size(const NimbraTextureUpload& u)
{
    return u.raw_data ? u.raw_size : (uint32_t)u.width * (uint32_t)u.height * 4;
}

// Converts the upload's pixels into RGBA (RGBA8 textures) or BGRA (BGRA8) bytes.
bool convert_pixels(const NimbraTextureUpload& u, uint8_t* dst)
{
    const bool bgra = u.texture->format == NIMBRA_TEXTURE_FORMAT_BGRA8 ||
                      u.texture->format == NIMBRA_TEXTURE_FORMAT_BGRA8_SRGB;
    const int32_t w = u.width, h = u.height;
    // Format 1 holds one palette index per byte and is expanded by hand. The palette is read as
    // four bytes per entry and must cover each index that occurs, up to 1024 bytes for index 255.
    if (u.pixel_format == 1) {
        if (!u.palette) return false;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* src = (const uint8_t*)u.pixels + (size_t)y * (size_t)u.pitch;
            uint8_t* out = dst + (size_t)y * (size_t)w * 4;
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p = u.palette + (size_t)src[x] * 4;
                // For BGRA textures, bytes 0 and 2 of the entry swap places, while green and alpha
                // stay where they are.
                out[x * 4 + 0] = bgra ? p[2] : p[0];
                out[x * 4 + 1] = p[1];
                out[x * 4 + 2] = bgra ? p[0] : p[2];
                out[x * 4 + 3] = p[3];
            }
        }
        return true;
    }
    // Pixel formats 2..7 in SDL's packed names. The colour space is the same on both
    // sides, so the conversion is a plain repacking of the channels.
    static const Uint32 kSdlFormats[8] = {0,
                                          0,
                                          SDL_PIXELFORMAT_XRGB1555,
                                          SDL_PIXELFORMAT_RGB565,
                                          SDL_PIXELFORMAT_BGRX8888,
                                          SDL_PIXELFORMAT_BGRA8888,
                                          SDL_PIXELFORMAT_ABGR8888,
                                          SDL_PIXELFORMAT_ARGB8888};
    Uint32 src_format = kSdlFormats[u.pixel_format];
    // The *32 names of SDL fix the byte order in memory on any endianness, which is what the
    // texture expects.
    Uint32 dst_format = bgra ? SDL_PIXELFORMAT_BGRA32 : SDL_PIXELFORMAT_RGBA32;
    // Zero is the success value of this SDL call.
    return SDL_ConvertPixels(w, h, src_format, u.pixels, u.pitch, dst_format, dst, w * 4) == 0;
}

// Stages and records a whole batch in one slice and one copy pass. The same offsets are worked out
// three times, when measuring, filling and recording, so the align-then-add steps must stay
// identical in all three loops.
int texture_batch(NimbraCommandBuffer* cmd, const NimbraTextureUpload* uploads, uint32_t count)
{
    // These cases return 0 without a new failure: nothing was asked for, or an earlier failure
    // already stands.
    if (!cmd || cmd->failed || !uploads || count == 0) return 0;
    if (!upload_target_ready(cmd, "Texture uploads require an owned command buffer with no active render or compute pass"))
        return 0;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!texture_upload_valid(uploads[i])) {
            Nimbra_CommandBufferFail(cmd, "Invalid texture upload descriptor at batch index %u", i);
            return 0;
        }
        // Each entry starts on a 16-byte boundary: sizes 20 and 8 land at offsets 0 and 32, for a
        // total of 40 rather than 28.
        total = align16(total) + texture_upload_size(uploads[i]);
        // Tested for every entry, so the message names the first one that takes the batch past the
        // 32-bit size limit.
        if (total > 0xFFFFFFFFull) {
            Nimbra_CommandBufferFail(cmd, "Invalid texture upload descriptor at batch index %u", i);
            return 0;
        }
    }
    NimbraVkTransferBuffer* tb = nullptr;
    uint32_t base = 0;
    uint8_t* mapped = nullptr;
    if (!take_slice(cmd, (uint32_t)total, &tb, &base, &mapped)) return 0;
    uint64_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const NimbraTextureUpload& u = uploads[i];
        at = align16(at);
        if (u.raw_data) {
            std::memcpy(mapped + at, u.raw_data, u.raw_size);
        } else if (!convert_pixels(u, mapped + at)) {
            // The slice is dropped without finish_slice, so the mapping has to be undone here.
            // `used` does not advance, which is harmless because the command buffer fails on the
            // next line.
            NimbraVk_UnmapTransferBuffer(tb);
            Nimbra_CommandBufferFail(cmd, "Texture pixel conversion failed at batch index %u", i);
            return 0;
        }
        at += texture_upload_size(u);
    }
    // Unmaps the chunk before the copy pass that reads from it is recorded.
    finish_slice(cmd, base, (uint32_t)total);
    if (!NimbraVk_BeginCopyPass(cmd->gpu)) {
        Nimbra_CommandBufferFail(cmd, "SDL_BeginGPUCopyPass failed for batched texture upload: %s", sdl_error_text());
        return 0;
    }
    at = 0;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const NimbraTextureUpload& u = uploads[i];
        at = align16(at);
        bool cycle = false;
        // Called once per entry and in order, so two uploads to one texture in the same batch
        // count as a first and a later write.
        if (!cycle_decision(cmd, u.texture, 1, u.cycle != 0, &cycle)) {
            // The copy pass is closed before leaving, so the cancel that follows from the failure
            // does not meet an open one.
            NimbraVk_EndCopyPass(cmd->gpu);
            return 0;
        }
        // Without frames of GPU memory to rotate, a cycled write is ordered after
        // every earlier use by the pass's barriers.
        uint32_t row = u.raw_data ? 0 : (uint32_t)u.width, rows = u.raw_data ? 0 : (uint32_t)u.height;
        // base is a multiple of 16, as take_slice returns it, so base + at keeps the alignment of
        // each entry. Converted pixels state their row length and row count in texels, while raw
        // data passes 0 for both.
        NimbraVk_CopyToTexture(cmd->gpu, tb, base + (uint32_t)at, row, rows, u.texture->gpu, (uint32_t)u.mip_level,
                               (uint32_t)u.layer, u.x, u.y, (uint32_t)u.width, (uint32_t)u.height);
        uint32_t size = texture_upload_size(u);
        largest = std::max(largest, size);
        at += size;
    }
    NimbraVk_EndCopyPass(cmd->gpu);
    // The counters move only when the whole batch is recorded. A batch that fails after
    // finish_slice still shows up in the staged bytes, but not as uploads.
    cmd->uploads += count;
    cmd->texture_uploads += count;
    cmd->upload_copy_passes++;
    cmd->largest_upload = std::max(cmd->largest_upload, largest);
    stats().texture_uploads += count;
    stats().upload_copy_passes++;
    stats().largest_upload = std::max(stats().largest_upload, largest);
    return 1;
}

// Read-back of the whole mip 0 of a single-sampled target into tightly packed rows.
// Returns the transfer buffer (caller releases) or null with the message recorded.
struct ReadbackTexts {
    const char* allocation;
    const char* acquire;
    const char* copy_pass;
    const char* submit;
    const char* wait;
    const char* map;
};

// Creates its own command buffer, submits it and blocks until the GPU is done, so callers pay for
// a full round trip. Each text in `texts` is used as a format string and must hold exactly one %s.
// On success the transfer buffer is left mapped for the caller to read, unmap and release.
bool download(NimbraTexture* t, uint32_t bytes, const ReadbackTexts& texts, NimbraVkTransferBuffer** out,
              const uint8_t** data)
{
    *out = nullptr;
    NimbraVkTransferBuffer* tb = NimbraVk_CreateTransferBuffer(bytes, false);
    if (!tb) {
        Nimbra_SetRenderError(texts.allocation, sdl_error_text());
        return false;
    }
    *out = tb;
    NimbraVkCommandBuffer* cmd = NimbraVk_AcquireCommandBuffer();
    // From here on *out is set, so a false return can still leave a transfer buffer that the
    // caller must release.
    if (!cmd) {
        Nimbra_SetRenderError(texts.acquire, sdl_error_text());
        return false;
    }
    if (!NimbraVk_BeginCopyPass(cmd)) {
        Nimbra_SetRenderError(texts.copy_pass, sdl_error_text());
        // A command buffer that will not be submitted has to be cancelled, or it would stay
        // acquired.
        NimbraVk_Cancel(cmd);
        return false;
    }
    NimbraVk_CopyFromTexture(cmd, t->gpu, 0, 0, 0, 0, (uint32_t)t->width, (uint32_t)t->height, tb, 0);
    NimbraVk_EndCopyPass(cmd);
    NimbraVkFence* fence = nullptr;
    if (!NimbraVk_Submit(cmd, &fence) || !fence) {
        Nimbra_SetRenderError(texts.submit, sdl_error_text());
        return false;
    }
    // The bytes are only there once the GPU is done: a failed wait is a failure.
    bool waited = NimbraVk_WaitForFence(fence);
    // Released before the result is looked at, so the success and the failure path both give the
    // fence back.
    NimbraVk_ReleaseFence(fence);
    if (!waited) {
        Nimbra_SetRenderError(texts.wait, sdl_error_text());
        return false;
    }
    const void* mapped = NimbraVk_MapTransferBuffer(tb, false);
    if (!mapped) {
        Nimbra_SetRenderError(texts.map, sdl_error_text());
        return false;
    }
    *data = (const uint8_t*)mapped;
    return true;
}

// Shared core of the failure calls. The render error is set even without a command buffer, while
// the command buffer keeps only its first failure: later ones change the render error but neither
// its text nor the failure count.
void fail_format(NimbraCommandBuffer* cmd, const char* format, va_list args)
{
    char text[512];
    SDL_vsnprintf(text, sizeof(text), format ? format : "", args);
    // The finished text passes through "%s", so a percent sign in a path or driver message is not
    // read as a format again.
    Nimbra_SetRenderError("%s", text);
    if (!cmd || cmd->failed) return;
    // Copies the whole array, so `text` and `failure` must keep the same size.
    std::memcpy(cmd->failure, text, sizeof(text));
    cmd->failed = 1;
    stats().command_buffer_failures++;
}

} // namespace

// --- Upload slice plan --------------------------------------------------------------------

bool Nimbra_PlanUploadSlice(uint32_t last_capacity, uint32_t last_used, uint32_t next_chunk_size, uint32_t request,
                            uint32_t* new_chunk, uint32_t* offset, uint32_t* next_chunk_size_out)
{
    *new_chunk = 0;
    *offset = 0;
    *next_chunk_size_out = next_chunk_size;
    // A capacity of 0 stands for no chunk yet. For a 256-byte chunk with 20 used, a 100-byte
    // request starts at 32 and ends at 132, so it fits; a 230-byte one would end at 262 and needs
    // a new chunk.
    if (last_capacity) {
        uint64_t start = align16(last_used);
        if (start + request <= last_capacity) {
            *offset = (uint32_t)start;
            return true;
        }
    }
    // The 15 extra bytes allow for alignment padding on top of the request.
    uint64_t need = (uint64_t)request + 15;
    uint64_t size;
    if (need > NIMBRA_UPLOAD_CHUNK_MAX) {
        // Requests above the usual maximum get a chunk of their own, rounded up to 64 KiB: a need
        // of 65537 would round to 131072. The proposed next size is left alone, so one huge upload
        // does not inflate later chunks.
        size = (need + 65535) / 65536 * 65536;
        // Reached by requests near 4 GiB: 0xFFFFFFFF needs 4294967310 bytes and rounds to
        // 4295032832, too large for the 32-bit result.
        if (size > 0xFFFFFFFFull) return false;
    } else {
        size = std::max<uint64_t>(next_chunk_size, NIMBRA_UPLOAD_CHUNK_MIN);
        while (size < need) size *= 2;
        // Doubling can overshoot the maximum. Clamping is still enough for the request, because
        // this branch has need at or below that maximum.
        size = std::min<uint64_t>(size, NIMBRA_UPLOAD_CHUNK_MAX);
        if (size < NIMBRA_UPLOAD_CHUNK_MAX) {
            const uint64_t cap = NIMBRA_UPLOAD_CHUNK_MAX;
            // The next proposal is twice this chunk, limited to the maximum. Comparing with cap /
            // 2 picks the limit before the doubling could pass it.
            uint64_t grown = size > cap / 2 ? cap : size * 2;
            // The proposal only goes up, never down.
            if (next_chunk_size < grown) *next_chunk_size_out = (uint32_t)grown;
        }
    }
    *new_chunk = (uint32_t)size;
    return true;
}

// --- Buffers -----------------------------------------------------------------------------

NimbraBuffer* Nimbra_CreateBuffer(const NimbraBufferDesc* desc)
{
    if (!device_ready() || !desc || desc->size == 0 || desc->usage == 0) return nullptr;
    const uint32_t mapped = NIMBRA_BUFFER_USAGE_VERTEX | NIMBRA_BUFFER_USAGE_INDEX |
                            NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ | NIMBRA_BUFFER_USAGE_COMPUTE_STORAGE_READ |
                            NIMBRA_BUFFER_USAGE_COMPUTE_STORAGE_WRITE;
    // At least one known usage bit is needed. Unknown bits next to a known one are masked off for
    // the device but kept in b->usage.
    if (!(desc->usage & mapped)) {
        Nimbra_LogError("nimbra", "Unsupported Nimbra buffer usage 0x%08x", desc->usage);
        return nullptr;
    }
    auto* b = (NimbraBuffer*)SDL_calloc(1, sizeof(NimbraBuffer));
    if (!b) {
        Nimbra_SetRenderError("Could not allocate the %u-byte Nimbra buffer wrapper", desc->size);
        return nullptr;
    }
    b->gpu = NimbraVk_CreateBuffer(desc->size, desc->usage & mapped);
    if (!b->gpu) {
        Nimbra_SetRenderError("SDL_CreateGPUBuffer failed for %u bytes usage 0x%08x: %s", desc->size, desc->usage,
                              sdl_error_text());
        SDL_free(b);
        return nullptr;
    }
    b->size = desc->size;
    b->usage = desc->usage;
    b->update_mode = desc->update_mode;
    ++s_live_objects;
    return b;
}

// The address leaves the upload lists before the memory is freed, since the allocator may give the
// same address to a new buffer, which would then inherit the old cycle state.
void Nimbra_DestroyBuffer(NimbraBuffer* buffer)
{
    if (!buffer) return;
    --s_live_objects;
    forget_destination(buffer);
    NimbraVk_ReleaseBuffer(buffer->gpu);
    SDL_free(buffer);
}

uint32_t Nimbra_BufferSize(const NimbraBuffer* buffer) { return buffer ? buffer->size : 0; }
uint32_t Nimbra_BufferUsageFlags(const NimbraBuffer* buffer) { return buffer ? buffer->usage : 0; }

// --- Textures and targets ----------------------------------------------------------------

NimbraTexture* Nimbra_CreateTexture(const NimbraTextureDesc* desc)
{
    if (!device_ready() || !desc || desc->width <= 0 || desc->height <= 0 || desc->usage == 0) return nullptr;
    // UPLOAD is missing on purpose: the device is not told about it, and a texture with only that
    // flag is refused. The wrapper keeps the full flags, because texture_upload_valid looks for
    // UPLOAD there.
    const uint32_t creatable = NIMBRA_TEXTURE_USAGE_SAMPLED | NIMBRA_TEXTURE_USAGE_COLOR_TARGET |
                               NIMBRA_TEXTURE_USAGE_DEPTH_TARGET | NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ |
                               NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE |
                               NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_SIMULTANEOUS;
    if (!Nimbra_TextureFormatValid(desc->format) || !(desc->usage & creatable)) {
        Nimbra_LogError("nimbra", "Unsupported Nimbra texture %dx%d format %d usage 0x%08x", desc->width,
                        desc->height, (int)desc->format, desc->usage);
        return nullptr;
    }
    // A depth target needs a depth format and cannot be a color target as well.
    if ((desc->usage & NIMBRA_TEXTURE_USAGE_DEPTH_TARGET) &&
        (!Nimbra_TextureFormatIsDepth(desc->format) || (desc->usage & NIMBRA_TEXTURE_USAGE_COLOR_TARGET)))
        return nullptr;
    if ((desc->usage & NIMBRA_TEXTURE_USAGE_COLOR_TARGET) && !color_format(desc->format)) return nullptr;
    // Zero or negative mip counts mean one level.
    uint32_t mips = desc->mip_count <= 0 ? 1u : (uint32_t)desc->mip_count;
    // Cube textures have six layers, one per face; others have one.
    uint32_t layers = desc->cube ? 6u : 1u;
    auto* t = (NimbraTexture*)SDL_calloc(1, sizeof(NimbraTexture));
    if (!t) {
        Nimbra_SetRenderError("Could not allocate the %dx%d Nimbra texture wrapper", desc->width, desc->height);
        return nullptr;
    }
    t->gpu = NimbraVk_CreateTexture((uint32_t)desc->width, (uint32_t)desc->height, layers, mips, desc->format,
                                    desc->usage & creatable, 1);
    if (!t->gpu) {
        Nimbra_SetRenderError("SDL_CreateGPUTexture failed for texture %dx%d format %d usage 0x%08x: %s", desc->width,
                              desc->height, (int)desc->format, desc->usage, sdl_error_text());
        SDL_free(t);
        return nullptr;
    }
    t->width = desc->width;
    t->height = desc->height;
    t->mip_count = mips;
    t->layer_count = layers;
    t->format = desc->format;
    t->usage = desc->usage;
    t->sample_count = 1;
    // Marks the texture as standalone, which is what lets Nimbra_DestroyTexture free it.
    t->owned = 1;
    record_texture(t, desc->name);
    ++s_live_objects;
    return t;
}

// Ignores textures with owned 0. Those are embedded in a render target, depth target or command
// buffer, so freeing them here would free memory in the middle of another allocation.
void Nimbra_DestroyTexture(NimbraTexture* texture)
{
    if (!texture || !texture->owned) return;
    --s_live_objects;
    forget_destination(texture);
    // The hook runs while the wrapper and its GPU texture still exist, so it can use the texture
    // as a key or read its fields.
    if (s_destroy_hook) s_destroy_hook(texture);
    NimbraVk_ReleaseTexture(texture->gpu);
    SDL_free(texture);
}

// Reports 1 after an upload to the texture was recorded in a command buffer that was cancelled or
// failed to submit.
int Nimbra_TextureUploadCancelled(const NimbraTexture* t) { return t && t->upload_cancelled ? 1 : 0; }
int32_t Nimbra_TextureGetWidth(const NimbraTexture* t) { return t ? t->width : 0; }
int32_t Nimbra_TextureGetHeight(const NimbraTexture* t) { return t ? t->height : 0; }
uint32_t Nimbra_TextureGetFormat(const NimbraTexture* t) { return t ? t->format : 0; }
uint32_t Nimbra_TextureGetMipCount(const NimbraTexture* t) { return t ? t->mip_count : 0; }
uint32_t Nimbra_TextureGetUsage(const NimbraTexture* t) { return t ? t->usage : 0; }

void Nimbra_SetTextureDestroyHook(NimbraTextureDestroyHook hook) { s_destroy_hook = hook; }
NimbraTextureDestroyHook Nimbra_TextureDestroyHookInstalled(void) { return s_destroy_hook; }

int64_t Nimbra_GpuLiveObjectCount(void) { return s_live_objects; }
uint64_t Nimbra_GpuPipelinesCreated(void) { return s_pipelines_created; }

namespace {

// The single-mip texture inside a render or depth target (owned by the target, not
// by the caller). `usage` may carry UPLOAD, which the device never sees.
bool init_target_texture(NimbraTexture* texture, const NimbraRenderTargetDesc* desc, uint32_t usage,
                         uint32_t samples, uint32_t layer_count, const char* kind)
{
    texture->gpu = NimbraVk_CreateTexture((uint32_t)desc->width, (uint32_t)desc->height, 1, 1, desc->format,
                                          usage & ~(uint32_t)NIMBRA_TEXTURE_USAGE_UPLOAD, samples);
    if (!texture->gpu) {
        Nimbra_SetRenderError("SDL_CreateGPUTexture failed for %dx%d %s '%s': %s", desc->width, desc->height, kind,
                              desc->name ? desc->name : "<unnamed>", sdl_error_text());
        return false;
    }
    texture->width = desc->width;
    texture->height = desc->height;
    texture->mip_count = 1;
    texture->layer_count = layer_count;
    texture->format = desc->format;
    texture->usage = usage;
    texture->sample_count = samples;
    // Makes Nimbra_DestroyTexture ignore this texture; its target frees it.
    texture->owned = 0;
    return true;
}

// Same order as in Nimbra_DestroyTexture: upload lists, hook, then GPU object. The wrapper memory
// itself belongs to the target and is freed by the caller.
void release_target_texture(NimbraTexture* texture)
{
    forget_destination(texture);
    if (s_destroy_hook) s_destroy_hook(texture);
    NimbraVk_ReleaseTexture(texture->gpu);
}

} // namespace

// Creates a color target with one mip. Unlike Nimbra_CreateTexture, it sets a render error even
// for bad arguments.
NimbraRenderTarget* Nimbra_CreateRenderTarget(const NimbraRenderTargetDesc* desc)
{
    if (!device_ready() || !desc || desc->width <= 0 || desc->height <= 0) {
        Nimbra_SetRenderError("Invalid render-target description");
        return nullptr;
    }
    if (desc->format > 30) {
        Nimbra_SetRenderError("Unsupported render-target texture format %d", (int)desc->format);
        return nullptr;
    }
    if (!color_format(desc->format)) {
        Nimbra_SetRenderError("Invalid render-target description");
        return nullptr;
    }
    // A sample count of 0 means 1. Multisampled targets accept no extra usage, and they are not
    // made sampleable either, so they are read through a resolve target.
    uint32_t samples = desc->sample_count ? desc->sample_count : 1;
    if (!sample_count_valid(samples) || (samples > 1 && desc->extra_usage)) {
        Nimbra_SetRenderError("Invalid render-target sample count or multisample usage");
        return nullptr;
    }
    uint32_t usage = NIMBRA_TEXTURE_USAGE_COLOR_TARGET | desc->extra_usage;
    if (samples == 1) usage |= NIMBRA_TEXTURE_USAGE_SAMPLED;
    auto* rt = (NimbraRenderTarget*)SDL_calloc(1, sizeof(NimbraRenderTarget));
    if (!rt) {
        Nimbra_SetRenderError("Could not allocate the %dx%d render-target wrapper", desc->width, desc->height);
        return nullptr;
    }
    // No layers: a render target is never an upload destination.
    if (!init_target_texture(&rt->texture, desc, usage, samples, 0, "render target")) {
        SDL_free(rt);
        return nullptr;
    }
    record_texture(&rt->texture, desc->name);
    ++s_live_objects;
    return rt;
}

void Nimbra_DestroyRenderTarget(NimbraRenderTarget* target)
{
    if (!target) return;
    --s_live_objects;
    release_target_texture(&target->texture);
    SDL_free(target);
}

// The result points into the target, so it ends with the target and must not be destroyed
// separately.
NimbraTexture* Nimbra_RenderTargetGetTexture(NimbraRenderTarget* target) { return target ? &target->texture : nullptr; }

NimbraDepthTarget* Nimbra_CreateDepthTarget(const NimbraRenderTargetDesc* desc)
{
    if (!device_ready() || !desc || desc->width <= 0 || desc->height <= 0 ||
        !Nimbra_TextureFormatIsDepth(desc->format)) {
        Nimbra_SetRenderError("Invalid depth-target description");
        return nullptr;
    }
    uint32_t samples = desc->sample_count ? desc->sample_count : 1;
    // extra_usage acts as a yes/no switch here: any nonzero value asks for a sampleable depth
    // texture, and the bits themselves are not passed on.
    bool sampled = desc->extra_usage != 0;
    if (!sample_count_valid(samples) || (samples > 1 && sampled)) {
        Nimbra_SetRenderError("Invalid depth-target sample count or sampled multisample request");
        return nullptr;
    }
    auto* dt = (NimbraDepthTarget*)SDL_calloc(1, sizeof(NimbraDepthTarget));
    if (!dt) {
        Nimbra_SetRenderError("Could not allocate the %dx%d depth-target wrapper", desc->width, desc->height);
        return nullptr;
    }
    // UPLOAD is always recorded so that Nimbra_UploadDepthTargetD16RegionCmd passes texture
    // validation; init_target_texture strips it for the device.
    uint32_t usage = NIMBRA_TEXTURE_USAGE_DEPTH_TARGET | NIMBRA_TEXTURE_USAGE_UPLOAD;
    if (sampled) usage |= NIMBRA_TEXTURE_USAGE_SAMPLED;
    if (!init_target_texture(&dt->texture, desc, usage, samples, 1, "depth target")) {
        SDL_free(dt);
        return nullptr;
    }
    record_texture(&dt->texture, desc->name);
    ++s_live_objects;
    return dt;
}

void Nimbra_DestroyDepthTarget(NimbraDepthTarget* target)
{
    if (!target) return;
    --s_live_objects;
    release_target_texture(&target->texture);
    SDL_free(target);
}

// Null also means that the target was created without sampling, so callers have to check before
// they bind the result.
NimbraTexture* Nimbra_DepthTargetGetTexture(NimbraDepthTarget* target)
{
    return (target && (target->texture.usage & NIMBRA_TEXTURE_USAGE_SAMPLED)) ? &target->texture : nullptr;
}

// --- Samplers, shaders, pipelines -----------------------------------------------------------

NimbraSampler* Nimbra_CreateSampler(const NimbraSamplerDesc* desc)
{
    if (!device_ready() || !desc) return nullptr;
    auto* s = (NimbraSampler*)SDL_calloc(1, sizeof(NimbraSampler));
    if (!s) return nullptr;
    s->desc = *desc;
    // Normalised before the sampler is created, so Nimbra_SamplerGetDesc returns what the device
    // was given and two descriptors without anisotropy do not differ in a value that has no
    // effect.
    if (!s->desc.anisotropy_enabled) s->desc.max_anisotropy = 0.0f;
    s->gpu = NimbraVk_CreateSampler(&s->desc);
    // Recorded only for a sampler that was created; the failure itself is handled just below.
    if (s->gpu && Nimbra_GpuRecording()) {
        NimbraGpuRecord r = {};
        r.kind = NIMBRA_GPU_RECORD_SAMPLER;
        r.object = s;
        r.sampler = &s->desc;
        Nimbra_GpuRecord(&r);
    }
    if (!s->gpu) {
        Nimbra_SetRenderError("SDL_CreateGPUSampler failed: %s", sdl_error_text());
        SDL_free(s);
        return nullptr;
    }
    ++s_live_objects;
    return s;
}

void Nimbra_DestroySampler(NimbraSampler* sampler)
{
    if (!sampler) return;
    --s_live_objects;
    NimbraVk_ReleaseSampler(sampler->gpu);
    SDL_free(sampler);
}

int Nimbra_SamplerGetDesc(const NimbraSampler* sampler, NimbraSamplerDesc* out)
{
    if (!sampler || !out) return 0;
    *out = sampler->desc;
    return 1;
}

// Picks a file format, loads the shader file and turns it into a backend shader. Compute stages
// are refused, as they go through Nimbra_CreateComputePipeline.
NimbraShader* Nimbra_CreateShader(const NimbraShaderDesc* desc)
{
    if (!device_ready() || !desc || !desc->name || desc->stage == 2) return nullptr;
    const char* ext = nullptr;
    const char* format_name = nullptr;
    if (!Nimbra_ChooseShaderFormat(&ext, &format_name)) return nullptr;
    char path[1024];
    void* code = nullptr;
    size_t size = 0;
    if (!Nimbra_ReadShaderFile(desc->name, ext, path, &code, &size)) {
        Nimbra_SetRenderError("Failed to load %s shader '%s': %s", format_name, path, sdl_error_text());
        return nullptr;
    }
    // Stage 1 is the fragment stage; other accepted values are treated as vertex.
    uint32_t stage = desc->stage == 1 ? 1u : 0u;
    NimbraVkShader* vk =
        NimbraVk_CreateShader(code, size, stage, desc->samplers, desc->uniform_buffers, desc->storage_buffers);
    // The file bytes belong to this call and are freed before the result is checked, so neither
    // path leaks them.
    SDL_free(code);
    if (!vk) {
        Nimbra_SetRenderError("SDL_CreateGPUShader failed for '%s': %s", path, sdl_error_text());
        return nullptr;
    }
    auto* s = (NimbraShader*)SDL_calloc(1, sizeof(NimbraShader));
    if (!s) {
        NimbraVk_ReleaseShader(vk);
        return nullptr;
    }
    *s = NimbraShader{vk, stage, desc->samplers, desc->uniform_buffers, desc->storage_buffers};
    ++s_live_objects;
    if (Nimbra_GpuRecording()) {
        NimbraGpuRecord r = {};
        r.kind = NIMBRA_GPU_RECORD_SHADER;
        r.object = s;
        r.name = desc->name;
        r.values[0] = (int32_t)stage;
        Nimbra_GpuRecord(&r);
    }
    return s;
}

void Nimbra_DestroyShader(NimbraShader* shader)
{
    if (!shader) return;
    --s_live_objects;
    NimbraVk_ReleaseShader(shader->gpu);
    SDL_free(shader);
}

// Loads a SPIR-V file directly rather than choosing a format, so it needs a backend that accepts
// SPIR-V. All three thread counts must be nonzero.
NimbraComputePipeline* Nimbra_CreateComputePipeline(const NimbraComputePipelineDesc* desc)
{
    if (!device_ready() || !desc || !desc->name || !desc->threads_x || !desc->threads_y || !desc->threads_z)
        return nullptr;
    if (!NimbraVk_AcceptsSpirv()) return nullptr;
    char path[1024];
    void* code = nullptr;
    size_t size = 0;
    if (!Nimbra_ReadShaderFile(desc->name, "spv", path, &code, &size)) {
        Nimbra_SetRenderError("Failed to load %s compute shader '%s': %s", "SPIR-V", path, sdl_error_text());
        return nullptr;
    }
    NimbraVkComputePipeline* vk =
        NimbraVk_CreateComputePipeline(code, size, desc->entry_point ? desc->entry_point : "main", desc);
    SDL_free(code);
    if (!vk) {
        Nimbra_SetRenderError("SDL_CreateGPUComputePipeline failed for '%s': %s", path, sdl_error_text());
        return nullptr;
    }
    auto* p = (NimbraComputePipeline*)SDL_calloc(1, sizeof(NimbraComputePipeline));
    if (!p) {
        // The backend object exists by now, so a failed wrapper allocation has to release it.
        NimbraVk_ReleaseComputePipeline(vk);
        return nullptr;
    }
    p->gpu = vk;
    ++s_live_objects;
    ++s_pipelines_created;
    return p;
}

void Nimbra_DestroyComputePipeline(NimbraComputePipeline* pipeline)
{
    if (!pipeline) return;
    --s_live_objects;
    NimbraVk_ReleaseComputePipeline(pipeline->gpu);
    SDL_free(pipeline);
}

// Checks the descriptor in full before calling the backend. Most rejections return null without an
// error text; only a backend failure sets one.
NimbraGraphicsPipeline* Nimbra_CreateGraphicsPipeline(const NimbraGraphicsPipelineDesc* desc)
{
    if (!device_ready() || !desc) return nullptr;
    const NimbraShader* vs = desc->vertex_shader;
    const NimbraShader* fs = desc->fragment_shader;
    if (!vs || !fs || !vs->gpu || !fs->gpu || vs->stage != 0 || fs->stage != 1) return nullptr;
    if (desc->sample_count != 0 && !sample_count_valid(desc->sample_count)) return nullptr;
    // At most four color targets, the same number that a render pass can attach.
    if (desc->color_target_count > 4 || (desc->color_target_count && !desc->color_targets)) return nullptr;
    // The color_targets array takes priority; the single color_format is only looked at when the
    // array is empty. With neither, the pipeline has no color output, as a depth-only pass needs.
    if (desc->color_target_count) {
        for (uint32_t i = 0; i < desc->color_target_count; ++i)
            if (!color_format(desc->color_targets[i].format)) return nullptr;
    } else if (desc->color_format && !color_format(desc->color_format)) {
        return nullptr;
    }
    if (desc->depth_format && !Nimbra_TextureFormatIsDepth(desc->depth_format)) return nullptr;
    if ((desc->vertex_buffer_count && !desc->vertex_buffers) || (desc->attribute_count && !desc->attributes))
        return nullptr;
    for (uint32_t i = 0; i < desc->attribute_count; ++i)
        if (desc->attributes[i].format >= 8) return nullptr;
    if (desc->fragment_constant_count > 8 || (desc->fragment_constant_count && !desc->fragment_constants))
        return nullptr;
    NimbraVkGraphicsPipeline* vk = NimbraVk_CreateGraphicsPipeline(desc);
    if (!vk) {
        Nimbra_SetRenderError("SDL_CreateGPUGraphicsPipeline failed: %s", sdl_error_text());
        return nullptr;
    }
    auto* p = (NimbraGraphicsPipeline*)SDL_calloc(1, sizeof(NimbraGraphicsPipeline));
    if (!p) {
        NimbraVk_ReleaseGraphicsPipeline(vk);
        return nullptr;
    }
    p->gpu = vk;
    ++s_live_objects;
    ++s_pipelines_created;
    if (Nimbra_GpuRecording()) {
        NimbraGpuRecord r = {};
        r.kind = NIMBRA_GPU_RECORD_PIPELINE;
        r.object = p;
        // Points at the caller's descriptor rather than a copy, so the recorder sees it as it was
        // passed.
        r.pipeline = desc;
        Nimbra_GpuRecord(&r);
    }
    return p;
}

void Nimbra_DestroyGraphicsPipeline(NimbraGraphicsPipeline* pipeline)
{
    if (!pipeline) return;
    --s_live_objects;
    NimbraVk_ReleaseGraphicsPipeline(pipeline->gpu);
    SDL_free(pipeline);
}

// --- Command buffers ------------------------------------------------------------------------

NimbraCommandBuffer* Nimbra_AcquireCommandBuffer(void) { return acquire(0); }

int Nimbra_SubmitCommandBuffer(NimbraCommandBuffer* cmd) { return submit(cmd, nullptr); }

// Returns a fence wrapper that the caller must release. The command buffer is consumed whatever
// the result, so it must not be used or cancelled after this call.
NimbraGpuFence* Nimbra_SubmitCommandBufferAndAcquireFence(NimbraCommandBuffer* cmd)
{
    NimbraGpuFence* fence = nullptr;
    submit(cmd, &fence);
    return fence;
}

// Discards the recording and frees the wrapper. Textures it had uploads for are flagged, and an
// open render pass stays valid only for Nimbra_EndRenderPass.
void Nimbra_CancelCommandBuffer(NimbraCommandBuffer* cmd)
{
    if (!cmd) return;
    cancel_gpu(cmd);
    release_wrapper(cmd);
}

// Blocks until the GPU reaches the fence. It does not release the fence, so Nimbra_ReleaseGpuFence
// is still needed, after a failed wait too.
int Nimbra_WaitForGpuFence(NimbraGpuFence* fence)
{
    if (!fence || !fence->fence) {
        Nimbra_SetRenderError("Invalid GPU fence wait");
        return 0;
    }
    if (!NimbraVk_WaitForFence(fence->fence)) {
        Nimbra_SetRenderError("GPU fence wait failed: %s", sdl_error_text());
        return 0;
    }
    return 1;
}

void Nimbra_ReleaseGpuFence(NimbraGpuFence* fence)
{
    if (!fence) return;
    if (fence->fence) NimbraVk_ReleaseFence(fence->fence);
    SDL_free(fence);
}

int Nimbra_WaitForGpuIdle(void)
{
    if (!NimbraVk_WaitForIdle()) {
        Nimbra_SetRenderError("GPU idle wait failed: %s", sdl_error_text());
        return 0;
    }
    return 1;
}

// A null command buffer is allowed and only sets the render error. Called while recording, it does
// not stop anything at once: later passes and uploads are refused, and submit cancels.
void Nimbra_CommandBufferFail(NimbraCommandBuffer* cmd, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    fail_format(cmd, format, args);
    va_end(args);
}

void Nimbra_CommandBufferSetFailure(NimbraCommandBuffer* cmd, const char* sentence)
{
    // Handed on as an argument to "%s", so the caller's sentence may contain percent signs.
    Nimbra_CommandBufferFail(cmd, "%s", (sentence && sentence[0]) ? sentence : "GPU command-buffer preparation failed");
}

int Nimbra_CommandBufferFailed(const NimbraCommandBuffer* cmd) { return cmd ? cmd->failed : 0; }
// Empty until the command buffer fails. The pointer leads into the wrapper, so copy the text
// before submitting or cancelling.
const char* Nimbra_CommandBufferFailureText(const NimbraCommandBuffer* cmd) { return cmd ? cmd->failure : ""; }

// Has to be asked before submit or cancel, since the counters go away with the wrapper.
int Nimbra_CommandBufferGetUploadUsage(const NimbraCommandBuffer* cmd, NimbraCommandBufferUploadUsage* out)
{
    if (!cmd || !out) return 0;
    out->bytes_staged = cmd->bytes_staged;
    out->chunk_bytes = cmd->chunk_bytes;
    out->uploads = cmd->uploads;
    out->buffer_uploads = cmd->buffer_uploads;
    out->texture_uploads = cmd->texture_uploads;
    out->chunk_count = cmd->chunk_count;
    out->upload_copy_passes = cmd->upload_copy_passes;
    out->largest_upload = cmd->largest_upload;
    return 1;
}

// Turning this off makes later upload calls fail the command buffer; passes and texture copies do
// not look at it.
void Nimbra_CommandBufferSetOwned(NimbraCommandBuffer* cmd, int owned)
{
    if (cmd) cmd->owned = owned ? 1 : 0;
}

NimbraVkCommandBuffer* Nimbra_CommandBufferBackend(NimbraCommandBuffer* cmd) { return cmd ? cmd->gpu : nullptr; }

// Frees detached records that were never ended. After this call, such a pass must not be given to
// Nimbra_EndRenderPass, because its memory is gone.
void Nimbra_GpuReleaseDetachedPasses(void)
{
    while (s_detached_passes) {
        // The link is read before the node that holds it is freed.
        NimbraRenderPass* next = s_detached_passes->next_detached;
        SDL_free(s_detached_passes);
        s_detached_passes = next;
    }
}

// --- Render passes ----------------------------------------------------------------------------

NimbraRenderPass* Nimbra_BeginRenderPass(const NimbraRenderPassDesc* desc)
{
    if (!desc) {
        Nimbra_SetRenderError("Invalid render-pass description or attachments");
        return nullptr;
    }
    NimbraCommandBuffer* cmd = desc->command_buffer;
    if (!device_ready() || !cmd) {
        Nimbra_CommandBufferFail(cmd, "Invalid render-pass description or attachments");
        return nullptr;
    }
    // Clear and discard both say what happens to the old contents, so asking for both is
    // contradictory.
    if (desc->discard_color && desc->clear_color) {
        Nimbra_CommandBufferFail(cmd, "Render pass cannot clear and discard its color attachment");
        return nullptr;
    }
    uint32_t samples = 1;
    if (!desc->color_target) {
        if (!desc->depth_target) {
            Nimbra_CommandBufferFail(cmd, "Invalid render-pass description or attachments");
            return nullptr;
        }
        if (desc->extra_color_target_count) {
            Nimbra_CommandBufferFail(cmd, "Invalid extra color attachments for render pass");
            return nullptr;
        }
        if (desc->resolve_target) {
            Nimbra_CommandBufferFail(cmd, "Depth-only render pass cannot have a color resolve target");
            return nullptr;
        }
        // A depth-only pass takes its sample count from the depth target; otherwise the first
        // color target sets it and the others must match.
        samples = desc->depth_target->texture.sample_count;
        if (!sample_count_valid(samples)) {
            Nimbra_CommandBufferFail(cmd, "Invalid render-pass sample count");
            return nullptr;
        }
    } else {
        // Up to three extra targets, which together with the main one fill the four-entry arrays
        // below.
        if (desc->extra_color_target_count && (!desc->extra_color_targets || desc->extra_color_target_count >= 4)) {
            Nimbra_CommandBufferFail(cmd, "Invalid extra color attachments for render pass");
            return nullptr;
        }
        samples = desc->color_target->texture.sample_count;
        if (!sample_count_valid(samples)) {
            Nimbra_CommandBufferFail(cmd, "Invalid render-pass sample count");
            return nullptr;
        }
        if (desc->depth_target && desc->depth_target->texture.sample_count != samples) {
            Nimbra_CommandBufferFail(cmd, "Render-pass color/depth sample counts do not match");
            return nullptr;
        }
    }
    auto* pass = (NimbraRenderPass*)SDL_calloc(1, sizeof(NimbraRenderPass));
    if (!pass) {
        Nimbra_CommandBufferFail(cmd, "Could not allocate the render-pass wrapper");
        return nullptr;
    }
    // A neutral scale until the caller sets another one.
    pass->output_scale = 1.0f;
    pass->sample_count = (int32_t)samples;
    pass->depth_format = desc->depth_target ? desc->depth_target->texture.format : 0;
    // A second pass on the same command buffer fails the whole recording, not just this call. The
    // record is not linked anywhere yet, so it is simply freed.
    if (!cmd->gpu || cmd->failed || cmd->render_pass_active || cmd->compute_pass_active) {
        Nimbra_CommandBufferFail(cmd, "Command buffer cannot begin the requested render pass");
        SDL_free(pass);
        return nullptr;
    }
    NimbraVkColorAttachment colors[4] = {};
    uint32_t color_count = 0;
    // One load action for all color attachments: clear, then discard, then keep the contents. The
    // extra targets share the clear value too.
    const int32_t load = desc->clear_color ? NIMBRA_VK_CLEAR : desc->discard_color ? NIMBRA_VK_DONT_CARE : NIMBRA_VK_LOAD;
    if (desc->color_target) {
        NimbraRenderTarget* targets[4] = {desc->color_target};
        for (uint32_t i = 0; i < desc->extra_color_target_count; ++i) targets[1 + i] = desc->extra_color_targets[i];
        color_count = 1 + desc->extra_color_target_count;
        for (uint32_t i = 0; i < color_count; ++i) {
            NimbraRenderTarget* t = targets[i];
            bool valid = t && live_texture(&t->texture) && t->texture.sample_count == samples;
            // Only the first color target can be resolved; extra targets are stored as they are.
            NimbraRenderTarget* r = i == 0 ? desc->resolve_target : nullptr;
            if (valid && r) {
                // A resolve goes from a multisampled target to a single-sampled one of the same
                // size and format. With samples at 1 there is nothing to resolve, so it is
                // refused.
                valid = live_texture(&r->texture) && r->texture.sample_count == 1 &&
                        r->texture.width == t->texture.width && r->texture.height == t->texture.height &&
                        r->texture.format == t->texture.format && samples > 1;
            }
            if (!valid) {
                Nimbra_CommandBufferFail(cmd, "Invalid render-pass attachment or resolve target");
                SDL_free(pass);
                return nullptr;
            }
            colors[i].texture = t->texture.gpu;
            colors[i].resolve = r ? r->texture.gpu : nullptr;
            colors[i].load = load;
            // With a resolve target the result is kept there instead of in the multisampled
            // texture.
            colors[i].store = r ? NIMBRA_VK_RESOLVE : NIMBRA_VK_STORE;
            std::memcpy(colors[i].clear, desc->clear_value, sizeof(colors[i].clear));
        }
    }
    NimbraVkDepthAttachment depth{};
    if (desc->depth_target) {
        if (!live_texture(&desc->depth_target->texture)) {
            Nimbra_CommandBufferFail(cmd, "Invalid render-pass description or attachments");
            SDL_free(pass);
            return nullptr;
        }
        depth.texture = desc->depth_target->texture.gpu;
        // Depth has no discard-on-load choice: it is cleared or loaded, and discard_depth only
        // decides what happens at the end of the pass.
        depth.load = desc->clear_depth ? NIMBRA_VK_CLEAR : NIMBRA_VK_LOAD;
        depth.store = desc->discard_depth ? NIMBRA_VK_DISCARD : NIMBRA_VK_STORE;
        depth.clear = desc->depth_clear_value;
    }
    pass->label_given = desc->label ? 1 : 0;
    if (!NimbraVk_BeginRenderPass(cmd->gpu, colors, color_count, desc->depth_target ? &depth : nullptr)) {
        Nimbra_CommandBufferFail(cmd, "SDL_BeginGPURenderPass failed: %s", sdl_error_text());
        SDL_free(pass);
        return nullptr;
    }
    // Owner and open must be set before the viewport and scissor calls below, because pass_open
    // tests both and would silently drop them.
    pass->owner = cmd;
    pass->open = 1;
    cmd->render_pass = pass;
    cmd->render_pass_active = 1;
    if (Nimbra_GpuRecording()) {
        NimbraGpuRecord r = {};
        r.kind = NIMBRA_GPU_RECORD_BEGIN_PASS;
        r.render_pass = desc;
        Nimbra_GpuRecord(&r);
    }
    // Applied only when a size is given; a zeroed rectangle sends no command.
    if (desc->viewport.w > 0 && desc->viewport.h > 0) Nimbra_SetViewport(pass, &desc->viewport);
    if (desc->scissor.w > 0 && desc->scissor.h > 0) Nimbra_SetScissor(pass, &desc->scissor);
    return pass;
}

// Ends the backend pass and frees the record, so each pass must be ended exactly once. It also
// accepts a pass whose command buffer is already gone.
void Nimbra_EndRenderPass(NimbraRenderPass* pass)
{
    if (!pass) return;
    NimbraCommandBuffer* cmd = pass->owner;
    if (!cmd) {
        // Detached when its command buffer was submitted or cancelled: only the
        // record is left to free.
        NimbraRenderPass** link = &s_detached_passes;
        while (*link && *link != pass) link = &(*link)->next_detached;
        // Unlinks the record before freeing it, or Nimbra_GpuReleaseDetachedPasses would free it
        // again.
        if (*link) *link = pass->next_detached;
        SDL_free(pass);
        return;
    }
    if (pass->open) {
        NimbraVk_EndRenderPass(cmd->gpu);
        record(NIMBRA_GPU_RECORD_END_PASS);
    }
    if (cmd->render_pass == pass) cmd->render_pass = nullptr;
    // Clears the way for the next pass, upload, copy or submit, all of which are refused while
    // this is set.
    cmd->render_pass_active = 0;
    SDL_free(pass);
}

// Gate for every state and draw call of a pass. A closed or detached pass makes them do nothing,
// without failing a command buffer. The pointer itself must still refer to a record that has not
// been freed.
static bool pass_open(const NimbraRenderPass* pass) { return pass && pass->open && pass->owner && pass->owner->gpu; }

int32_t Nimbra_RenderPassGetSampleCount(const NimbraRenderPass* pass)
{
    // Without a pass the answer is 1, so callers can pick a pipeline without a special case.
    if (!pass) return 1;
    int32_t n = pass->sample_count;
    return (n == 1 || n == 2 || n == 4 || n == 8) ? n : 1;
}

uint32_t Nimbra_RenderPassGetDepthFormat(const NimbraRenderPass* pass) { return pass ? pass->depth_format : 0; }
float Nimbra_RenderPassOutputRgbScale(const NimbraRenderPass* pass)
{
    // Zero, negative and NaN scales all fail the comparison and read as 1.
    return (pass && pass->output_scale > 0.0f) ? pass->output_scale : 1.0f;
}
void Nimbra_RenderPassSetOutputRgbScale(NimbraRenderPass* pass, float scale)
{
    if (pass) pass->output_scale = scale;
}

void Nimbra_SetViewport(NimbraRenderPass* pass, const NimbraRect* rect)
{
    if (!pass_open(pass) || !rect || rect->w <= 0 || rect->h <= 0) return;
    // The depth range is fixed at 0 to 1.
    NimbraVk_SetViewport(pass->owner->gpu, (float)rect->x, (float)rect->y, (float)rect->w, (float)rect->h, 0.0f, 1.0f);
    if (Nimbra_GpuRecording()) {
        NimbraGpuRecord r = {};
        r.kind = NIMBRA_GPU_RECORD_VIEWPORT;
        r.rect = rect;
        Nimbra_GpuRecord(&r);
    }
}

void Nimbra_SetScissor(NimbraRenderPass* pass, const NimbraRect* rect)
{
    if (!pass_open(pass) || !rect || rect->w <= 0 || rect->h <= 0) return;
    NimbraVk_SetScissor(pass->owner->gpu, rect->x, rect->y, rect->w, rect->h);
    if (Nimbra_GpuRecording()) {
        NimbraGpuRecord r = {};
        r.kind = NIMBRA_GPU_RECORD_SCISSOR;
        r.rect = rect;
        Nimbra_GpuRecord(&r);
    }
}

void Nimbra_BindGraphicsPipeline(NimbraRenderPass* pass, NimbraGraphicsPipeline* pipeline)
{
    if (!pass_open(pass) || !pipeline || !pipeline->gpu) return;
    NimbraVk_BindGraphicsPipeline(pass->owner->gpu, pipeline->gpu);
    record(NIMBRA_GPU_RECORD_BIND_PIPELINE, pipeline);
}

void Nimbra_BindVertexBuffer(NimbraRenderPass* pass, uint32_t slot, NimbraBuffer* buffer, uint32_t offset)
{
    // The buffer must have been created for vertex use. An offset equal to the size is refused
    // too, since no byte would be left to read.
    if (!pass_open(pass) || !live_buffer(buffer) || !(buffer->usage & NIMBRA_BUFFER_USAGE_VERTEX) ||
        offset >= buffer->size)
        return;
    NimbraVk_BindVertexBuffer(pass->owner->gpu, slot, buffer->gpu, offset);
    record(NIMBRA_GPU_RECORD_BIND_VERTEX, buffer, nullptr, (int32_t)slot, (int32_t)offset);
}

void Nimbra_BindIndexBuffer(NimbraRenderPass* pass, NimbraBuffer* buffer, int32_t index_type, uint32_t offset)
{
    if (!pass_open(pass) || !live_buffer(buffer) || !(buffer->usage & NIMBRA_BUFFER_USAGE_INDEX) ||
        offset >= buffer->size)
        return;
    // Only index_type 1 is passed on as true; any other value counts as the other index width.
    NimbraVk_BindIndexBuffer(pass->owner->gpu, buffer->gpu, offset, index_type == 1);
    record(NIMBRA_GPU_RECORD_BIND_INDEX, buffer, nullptr, index_type, (int32_t)offset);
}

// The texture must be alive and sampleable, otherwise nothing is bound and the slot keeps what it
// had. The check of the sampled flag is what keeps multisampled render targets out.
void Nimbra_BindTextureSampler(NimbraRenderPass* pass, int32_t fragment_stage, uint32_t slot, NimbraTexture* texture,
                               NimbraSampler* sampler)
{
    if (!pass_open(pass) || !live_texture(texture) || !(texture->usage & NIMBRA_TEXTURE_USAGE_SAMPLED) || !sampler ||
        !sampler->gpu)
        return;
    NimbraVk_BindSampledTexture(pass->owner->gpu, fragment_stage ? NIMBRA_VK_STAGE_FRAGMENT : NIMBRA_VK_STAGE_VERTEX,
                                slot, texture->gpu, sampler->gpu);
    record(NIMBRA_GPU_RECORD_BIND_TEXTURE, texture, sampler, fragment_stage ? 1 : 0, (int32_t)slot);
}

void Nimbra_BindStorageBuffer(NimbraRenderPass* pass, int32_t fragment_stage, uint32_t slot, NimbraBuffer* buffer)
{
    if (!pass_open(pass) || !live_buffer(buffer) || !(buffer->usage & NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ))
        return;
    NimbraVk_BindStorageBuffer(pass->owner->gpu, fragment_stage ? NIMBRA_VK_STAGE_FRAGMENT : NIMBRA_VK_STAGE_VERTEX,
                               slot, buffer->gpu);
    record(NIMBRA_GPU_RECORD_BIND_STORAGE, buffer, nullptr, fragment_stage ? 1 : 0, (int32_t)slot);
    stats().storage_buffer_binds++;
}

void Nimbra_BindUniformData(NimbraRenderPass* pass, int32_t stage, uint32_t slot, const void* data, uint32_t size)
{
    if ((stage != 0 && stage != 1) || !data || size == 0) return;
    // Tested before the pass is, so an oversized push is logged even when no pass is open. It is
    // dropped whole rather than cut short.
    if (size > NIMBRA_UNIFORM_PUSH_MAX) {
        Nimbra_LogError("nimbra",
                        "Nimbra_BindUniformData rejected %s slot %u: %u bytes exceeds the %u-byte uniform limit; "
                        "use a storage buffer",
                        stage == 0 ? "vertex" : "fragment", slot, size, (unsigned)NIMBRA_UNIFORM_PUSH_MAX);
        return;
    }
    if (!pass_open(pass)) return;
    // The statistics and the record below count only data that the backend took.
    if (!NimbraVk_PushUniform(pass->owner->gpu, stage, slot, data, size)) return;
    if (Nimbra_GpuRecording()) {
        NimbraGpuRecord r = {};
        r.kind = NIMBRA_GPU_RECORD_UNIFORM;
        r.values[0] = stage;
        r.values[1] = (int32_t)slot;
        r.data = data;
        r.size = size;
        Nimbra_GpuRecord(&r);
    }
    stats().uniform_bytes += size;
    stats().largest_uniform_push = std::max(stats().largest_uniform_push, size);
}

void Nimbra_Draw(NimbraRenderPass* pass, uint32_t vertex_count, uint32_t first_vertex)
{
    // A plain draw is one instance, so checks and recording stay in a single place.
    Nimbra_DrawInstanced(pass, vertex_count, 1, first_vertex);
}

void Nimbra_DrawIndexed(NimbraRenderPass* pass, uint32_t index_count, uint32_t first_index, int32_t vertex_offset)
{
    Nimbra_DrawIndexedInstanced(pass, index_count, 1, first_index, vertex_offset);
}

void Nimbra_DrawInstanced(NimbraRenderPass* pass, uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex)
{
    // Empty draws are dropped before the backend and are not recorded.
    if (!pass_open(pass) || vertex_count == 0 || instance_count == 0) return;
    NimbraVk_Draw(pass->owner->gpu, vertex_count, instance_count, first_vertex);
    record(NIMBRA_GPU_RECORD_DRAW, nullptr, nullptr, (int32_t)vertex_count, (int32_t)instance_count,
           (int32_t)first_vertex);
}

void Nimbra_DrawIndexedInstanced(NimbraRenderPass* pass, uint32_t index_count, uint32_t instance_count,
                                 uint32_t first_index, int32_t vertex_offset)
{
    if (!pass_open(pass) || index_count == 0 || instance_count == 0) return;
    NimbraVk_DrawIndexed(pass->owner->gpu, index_count, instance_count, first_index, vertex_offset);
    record(NIMBRA_GPU_RECORD_DRAW_INDEXED, nullptr, nullptr, (int32_t)index_count, (int32_t)instance_count,
           (int32_t)first_index, vertex_offset);
}

// --- Compute passes -----------------------------------------------------------------------------

NimbraComputePass* Nimbra_BeginComputePass(const NimbraComputePassDesc* desc)
{
    if (!device_ready() || !desc) return nullptr;
    NimbraCommandBuffer* cmd = desc->command_buffer;
    if (!cmd || !cmd->gpu || cmd->failed || cmd->render_pass_active) return nullptr;
    // Has to come before the loops, which fill fixed arrays of this size.
    if (desc->storage_texture_count > NIMBRA_COMPUTE_STORAGE_MAX ||
        desc->storage_buffer_count > NIMBRA_COMPUTE_STORAGE_MAX)
        return nullptr;
    if ((desc->storage_texture_count && !desc->storage_textures) ||
        (desc->storage_buffer_count && !desc->storage_buffers))
        return nullptr;
    NimbraVkStorageTexture textures[NIMBRA_COMPUTE_STORAGE_MAX];
    NimbraVkBuffer* buffers[NIMBRA_COMPUTE_STORAGE_MAX];
    for (uint32_t i = 0; i < desc->storage_texture_count; ++i) {
        const NimbraStorageTextureBinding& b = desc->storage_textures[i];
        const uint32_t writable = NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_WRITE |
                                  NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_SIMULTANEOUS;
        // Targets that record 0 layers still have one real layer, so max(1, ...) lets layer 0
        // through and refuses the rest.
        if (!live_texture(b.texture) || !(b.texture->usage & writable) || b.mip_level >= b.texture->mip_count ||
            b.layer >= std::max<uint32_t>(1, b.texture->layer_count))
            return nullptr;
        textures[i] = NimbraVkStorageTexture{b.texture->gpu, b.mip_level, b.layer};
    }
    for (uint32_t i = 0; i < desc->storage_buffer_count; ++i) {
        const NimbraStorageBufferBinding& b = desc->storage_buffers[i];
        if (!live_buffer(b.buffer) || !(b.buffer->usage & NIMBRA_BUFFER_USAGE_COMPUTE_STORAGE_WRITE)) return nullptr;
        buffers[i] = b.buffer->gpu;
    }
    // Tested before the begin below, because storing a new record would overwrite the one the
    // caller is still using.
    if (cmd->compute_pass_active) {
        Nimbra_LogError("nimbra", "Nested compute passes are not supported on one command buffer");
        return nullptr;
    }
    if (!NimbraVk_BeginComputePass(cmd->gpu, textures, desc->storage_texture_count, buffers,
                                   desc->storage_buffer_count)) {
        Nimbra_LogError("nimbra", "SDL_BeginGPUComputePass failed: %s", sdl_error_text());
        // Clears the embedded record, so an old pointer to it no longer counts as open.
        cmd->compute_pass = NimbraComputePass{};
        Nimbra_CommandBufferFail(cmd, kRecordingFailed);
        return nullptr;
    }
    // The same storage serves each compute pass of this command buffer in turn, so a pointer kept
    // from an ended pass refers to the new one.
    cmd->compute_pass = NimbraComputePass{cmd, 1, desc->label ? 1 : 0};
    cmd->compute_pass_active = 1;
    if (Nimbra_GpuRecording()) {
        NimbraGpuRecord r = {};
        r.kind = NIMBRA_GPU_RECORD_BEGIN_COMPUTE;
        r.compute_pass = desc;
        Nimbra_GpuRecord(&r);
    }
    return &cmd->compute_pass;
}

// Gate for the compute calls, as pass_open is for render passes. Comparing addresses also rejects
// a copy of the record. The record lives in the command buffer, so a pass pointer must not be used
// after submit or cancel.
static bool compute_open(const NimbraComputePass* pass)
{
    return pass && pass->owner && pass == &pass->owner->compute_pass && pass->owner->compute_pass_active &&
           pass->open && pass->owner->gpu;
}

// Frees nothing, as the record belongs to the command buffer. A second call finds the pass closed
// and does nothing.
void Nimbra_EndComputePass(NimbraComputePass* pass)
{
    if (!compute_open(pass)) return;
    NimbraVk_EndComputePass(pass->owner->gpu);
    record(NIMBRA_GPU_RECORD_END_COMPUTE);
    pass->open = 0;
    pass->owner->compute_pass_active = 0;
}

void Nimbra_BindComputePipeline(NimbraComputePass* pass, NimbraComputePipeline* pipeline)
{
    if (!compute_open(pass) || !pipeline || !pipeline->gpu) return;
    NimbraVk_BindComputePipeline(pass->owner->gpu, pipeline->gpu);
    record(NIMBRA_GPU_RECORD_BIND_PIPELINE, pipeline);
}

void Nimbra_BindComputeTextureSampler(NimbraComputePass* pass, uint32_t slot, NimbraTexture* texture,
                                      NimbraSampler* sampler)
{
    if (!compute_open(pass) || !live_texture(texture) || !(texture->usage & NIMBRA_TEXTURE_USAGE_SAMPLED) ||
        !sampler || !sampler->gpu)
        return;
    NimbraVk_BindSampledTexture(pass->owner->gpu, NIMBRA_VK_STAGE_COMPUTE, slot, texture->gpu, sampler->gpu);
    // Compute binds are recorded with stage 2, next to 0 for vertex and 1 for fragment.
    record(NIMBRA_GPU_RECORD_BIND_TEXTURE, texture, sampler, 2, (int32_t)slot);
}

// For textures that the shader only reads; those it writes are given to Nimbra_BeginComputePass.
void Nimbra_BindComputeStorageTexture(NimbraComputePass* pass, uint32_t slot, NimbraTexture* texture)
{
    if (!compute_open(pass) || !live_texture(texture) ||
        !(texture->usage & NIMBRA_TEXTURE_USAGE_COMPUTE_STORAGE_READ))
        return;
    NimbraVk_BindStorageTexture(pass->owner->gpu, slot, texture->gpu);
    record(NIMBRA_GPU_RECORD_BIND_STORAGE, texture, nullptr, 2, (int32_t)slot);
}

void Nimbra_BindComputeStorageBuffer(NimbraComputePass* pass, uint32_t slot, NimbraBuffer* buffer)
{
    if (!compute_open(pass) || !live_buffer(buffer) || !(buffer->usage & NIMBRA_BUFFER_USAGE_COMPUTE_STORAGE_READ))
        return;
    NimbraVk_BindStorageBuffer(pass->owner->gpu, NIMBRA_VK_STAGE_COMPUTE, slot, buffer->gpu);
    record(NIMBRA_GPU_RECORD_BIND_STORAGE, buffer, nullptr, 2, (int32_t)slot);
    stats().storage_buffer_binds++;
}

// Follows Nimbra_BindUniformData: the size limit is tested and logged first, then the pass, and
// only accepted data is counted.
void Nimbra_BindComputeUniformData(NimbraComputePass* pass, uint32_t slot, const void* data, uint32_t size)
{
    if (!data || size == 0) return;
    if (size > NIMBRA_UNIFORM_PUSH_MAX) {
        Nimbra_LogError("nimbra",
                        "Nimbra_BindComputeUniformData rejected slot %u: %u bytes exceeds the %u-byte uniform limit; "
                        "use a storage buffer",
                        slot, size, (unsigned)NIMBRA_UNIFORM_PUSH_MAX);
        return;
    }
    if (!compute_open(pass)) return;
    if (!NimbraVk_PushUniform(pass->owner->gpu, NIMBRA_VK_STAGE_COMPUTE, slot, data, size)) return;
    if (Nimbra_GpuRecording()) {
        NimbraGpuRecord r = {};
        r.kind = NIMBRA_GPU_RECORD_UNIFORM;
        r.values[0] = 2;
        r.values[1] = (int32_t)slot;
        r.data = data;
        r.size = size;
        Nimbra_GpuRecord(&r);
    }
    stats().uniform_bytes += size;
    stats().largest_uniform_push = std::max(stats().largest_uniform_push, size);
}

void Nimbra_DispatchCompute(NimbraComputePass* pass, uint32_t x, uint32_t y, uint32_t z)
{
    // A zero in any dimension means no work groups, so the call is dropped.
    if (!compute_open(pass) || x == 0 || y == 0 || z == 0) return;
    NimbraVk_Dispatch(pass->owner->gpu, x, y, z);
    record(NIMBRA_GPU_RECORD_DISPATCH, nullptr, nullptr, (int32_t)x, (int32_t)y, (int32_t)z);
}

// --- Copies ----------------------------------------------------------------------------------

int Nimbra_CopyTextureCmd(NimbraCommandBuffer* cmd, const NimbraTextureCopy* copy)
{
    if (!cmd || cmd->failed || !cmd->gpu || cmd->render_pass_active || cmd->compute_pass_active || !copy) return 0;
    const NimbraTexture* src = copy->source;
    const NimbraTexture* dst = copy->destination;
    if (!live_texture(src) || !live_texture(dst)) return 0;
    if (copy->source_mip >= src->mip_count || copy->destination_mip >= dst->mip_count) return 0;
    if (copy->width == 0 || copy->height == 0) return 0;
    // The GPU copies texel blocks as they are: both sides need blocks of one size and
    // one sample count, and depth only goes to the same depth format.
    uint32_t src_block = 0, src_bytes = 0, dst_block = 0, dst_bytes = 0;
    if (!Nimbra_TextureFormatBlockInfo(src->format, &src_block, &src_bytes) ||
        !Nimbra_TextureFormatBlockInfo(dst->format, &dst_block, &dst_bytes) || src_block != dst_block ||
        src_bytes != dst_bytes || src->sample_count != dst->sample_count ||
        ((Nimbra_TextureFormatIsDepth(src->format) || Nimbra_TextureFormatIsDepth(dst->format)) &&
         src->format != dst->format))
        return 0;
    // The region must lie inside both mip levels and layers: a copy past the edge
    // would write outside the destination.
    auto inside = [&](const NimbraTexture* t, uint32_t mip, uint32_t layer, int32_t x, int32_t y) {
        // For a 256-wide texture, mip 2 is 64 wide, so x=60 with width 8 ends at 68 and is
        // refused. The sign tests come first because a negative x would turn into a huge unsigned
        // value.
        return x >= 0 && y >= 0 && layer < std::max<uint32_t>(1, t->layer_count) &&
               (uint64_t)x + copy->width <= mip_size(t->width, mip) &&
               (uint64_t)y + copy->height <= mip_size(t->height, mip);
    };
    if (!inside(src, copy->source_mip, copy->source_layer, copy->source_x, copy->source_y) ||
        !inside(dst, copy->destination_mip, copy->destination_layer, copy->destination_x, copy->destination_y))
        return 0;
    if (!NimbraVk_BeginCopyPass(cmd->gpu)) {
        Nimbra_LogError("nimbra", "SDL_BeginGPUCopyPass failed for texture copy: %s", sdl_error_text());
        Nimbra_CommandBufferFail(cmd, kRecordingFailed);
        return 0;
    }
    NimbraVk_CopyTexture(cmd->gpu, copy);
    NimbraVk_EndCopyPass(cmd->gpu);
    record(NIMBRA_GPU_RECORD_COPY, src, dst);
    return 1;
}

// --- Swapchain ---------------------------------------------------------------------------------

int Nimbra_WaitForSwapchainSlot(void)
{
    if (!device_ready()) {
        SDL_SetError("no GPU device");
        return 0;
    }
    return NimbraVk_WaitForSwapchain() ? 1 : 0;
}

// Has two kinds of success: 1 with a target, and 1 with *target null when no image is available,
// in which case the caller should skip drawing. It returns 0 for bad arguments or a backend error.
int Nimbra_AcquireSwapchainTarget(NimbraCommandBuffer* cmd, NimbraRenderTarget** target, uint32_t* width,
                                  uint32_t* height)
{
    // Outputs are reset before the checks, so they hold no old values on any return path.
    if (target) *target = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    if (!cmd || !cmd->gpu || !target || !width || !height) {
        SDL_SetError("invalid swapchain acquisition");
        return 0;
    }
    NimbraVkTexture* image = nullptr;
    if (!NimbraVk_AcquireSwapchainTexture(cmd->gpu, &image, width, height)) return 0;
    if (!image) return 1;
    NimbraTexture& t = cmd->swapchain_target.texture;
    // Starts from an empty wrapper, so nothing remains from an earlier acquisition on this command
    // buffer.
    t = NimbraTexture{};
    t.gpu = image;
    t.width = (int32_t)*width;
    t.height = (int32_t)*height;
    t.mip_count = 1;
    // No layers, which makes texture_upload_valid refuse the swapchain image, while a copy may
    // still use layer 0.
    t.layer_count = 0;
    t.format = Nimbra_SwapchainFormat();
    t.usage = NIMBRA_TEXTURE_USAGE_COLOR_TARGET;
    t.sample_count = 1;
    // Not owned: Nimbra_DestroyTexture leaves the image and the embedded wrapper alone.
    t.owned = 0;
    *target = &cmd->swapchain_target;
    return 1;
}

// --- Uploads ------------------------------------------------------------------------------------

int Nimbra_UploadBufferBatchCmd(NimbraCommandBuffer* cmd, const NimbraBufferUpload* uploads, uint32_t count)
{
    if (!cmd || cmd->failed || !uploads || count == 0) return 0;
    if (!upload_target_ready(cmd, "Buffer uploads require an owned command buffer with no active render or compute pass"))
        return 0;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!buffer_upload_valid(uploads[i])) {
            Nimbra_CommandBufferFail(cmd, "Invalid buffer upload descriptor at batch index %u", i);
            return 0;
        }
        // The padding matches the loops below: sizes 10, 30 and 4 go to offsets 0, 16 and 48, and
        // make a total of 52.
        total = align16(total) + uploads[i].size;
    }
    if (total > 0xFFFFFFFFull) {
        Nimbra_CommandBufferFail(cmd, kRecordingFailed);
        return 0;
    }
    NimbraVkTransferBuffer* tb = nullptr;
    uint32_t base = 0;
    uint8_t* mapped = nullptr;
    if (!take_slice(cmd, (uint32_t)total, &tb, &base, &mapped)) return 0;
    uint64_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        at = align16(at);
        std::memcpy(mapped + at, uploads[i].data, uploads[i].size);
        at += uploads[i].size;
    }
    finish_slice(cmd, base, (uint32_t)total);
    if (!NimbraVk_BeginCopyPass(cmd->gpu)) {
        Nimbra_CommandBufferFail(cmd, "SDL_BeginGPUCopyPass failed for batched buffer upload: %s", sdl_error_text());
        return 0;
    }
    at = 0;
    uint32_t largest = 0;
    uint64_t storage_bytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const NimbraBufferUpload& u = uploads[i];
        at = align16(at);
        bool cycle = false;
        // Buffers ask for cycling through their update mode rather than per upload. When a batch
        // writes one such buffer twice, only the first write cycles and the second adds to it.
        if (!cycle_decision(cmd, u.buffer, 0, u.buffer->update_mode == 1, &cycle)) {
            NimbraVk_EndCopyPass(cmd->gpu);
            return 0;
        }
        NimbraVk_CopyToBuffer(cmd->gpu, tb, base + (uint32_t)at, u.buffer->gpu, u.offset, u.size);
        largest = std::max(largest, u.size);
        // Counts only buffers that graphics shaders can read as storage, for a separate statistic.
        if (u.buffer->usage & NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ) storage_bytes += u.size;
        at += u.size;
    }
    NimbraVk_EndCopyPass(cmd->gpu);
    cmd->uploads += count;
    cmd->buffer_uploads += count;
    cmd->upload_copy_passes++;
    cmd->largest_upload = std::max(cmd->largest_upload, largest);
    stats().buffer_uploads += count;
    stats().upload_copy_passes++;
    stats().largest_upload = std::max(stats().largest_upload, largest);
    stats().storage_upload_bytes += storage_bytes;
    return 1;
}

int Nimbra_UploadTextureBatchCmd(NimbraCommandBuffer* cmd, const NimbraTextureUpload* uploads, uint32_t count)
{
    return texture_batch(cmd, uploads, count);
}

// A batch of one entry, so it uses the same checks and also opens one copy pass per call. Gather
// several uploads into a batch where possible.
int Nimbra_UploadBufferDataCmd(NimbraCommandBuffer* cmd, NimbraBuffer* buffer, uint32_t offset, const void* data,
                               uint32_t size)
{
    NimbraBufferUpload u{buffer, offset, data, size};
    return Nimbra_UploadBufferBatchCmd(cmd, &u, 1);
}

int Nimbra_UploadTextureDataCmd(NimbraCommandBuffer* cmd, const NimbraTextureUpload* upload)
{
    return upload ? texture_batch(cmd, upload, 1) : 0;
}

// Immediate upload with its own command buffer. The result of the recording call can be ignored:
// if it fails, the command buffer is marked failed, and submit then cancels and returns 0. A
// result of 1 means submitted, not finished on the GPU.
int Nimbra_UploadBufferData(NimbraBuffer* buffer, uint32_t offset, const void* data, uint32_t size)
{
    NimbraCommandBuffer* cmd = acquire(1);
    if (!cmd) return 0;
    Nimbra_UploadBufferDataCmd(cmd, buffer, offset, data, size);
    return submit(cmd, nullptr);
}

// Same pattern as Nimbra_UploadBufferData. The null test comes first because a missing descriptor
// would not mark the command buffer as failed, and an empty one would be submitted.
int Nimbra_UploadTextureData(const NimbraTextureUpload* upload)
{
    if (!upload) return 0;
    NimbraCommandBuffer* cmd = acquire(1);
    if (!cmd) return 0;
    Nimbra_UploadTextureDataCmd(cmd, upload);
    return submit(cmd, nullptr);
}

// Uploads raw 16-bit depth values into part of a depth target. The checks made here return 0
// without failing the command buffer, whereas a region outside the target is caught by
// texture_batch, which does fail it.
int Nimbra_UploadDepthTargetD16RegionCmd(NimbraCommandBuffer* cmd, NimbraDepthTarget* target, int32_t x, int32_t y,
                                         int32_t width, int32_t height, const void* data, uint32_t size)
{
    if (!cmd || !target || !live_texture(&target->texture) || target->texture.sample_count != 1 ||
        target->texture.format != NIMBRA_TEXTURE_FORMAT_D16 || width <= 0 || height <= 0 || !data)
        return 0;
    // Rows are tightly packed at two bytes per texel, so a 16x4 region needs exactly 128 bytes;
    // larger data is refused as well.
    uint64_t expected = (uint64_t)width * (uint64_t)height * 2;
    if (expected > 0xFFFFFFFFull || size != expected) return 0;
    NimbraTextureUpload u{};
    u.texture = &target->texture;
    u.x = x;
    u.y = y;
    u.width = width;
    u.height = height;
    u.raw_data = data;
    u.raw_size = size;
    return texture_batch(cmd, &u, 1);
}

// --- Read-back -----------------------------------------------------------------------------------

int Nimbra_ReadRenderTargetRawPixels(NimbraRenderTarget* target, void* destination, uint32_t capacity,
                                     uint32_t destination_pitch)
{
    if (!device_ready() || !target || !live_texture(&target->texture) || target->texture.sample_count != 1 ||
        !destination) {
        Nimbra_SetRenderError("Invalid raw render-target readback");
        return 0;
    }
    const NimbraTexture& t = target->texture;
    // Formats 1 to 4 take four bytes per pixel and RGBA16F takes eight; 0 marks a format that this
    // call cannot read.
    uint32_t bpp = (t.format >= 1 && t.format <= 4) ? 4 : t.format == NIMBRA_TEXTURE_FORMAT_RGBA16F ? 8 : 0;
    if (!bpp) {
        Nimbra_SetRenderError("Unsupported raw readback format");
        return 0;
    }
    uint64_t row = (uint64_t)t.width * bpp;
    uint64_t total = row * (uint64_t)t.height;
    // The last row needs no padding: 100x3 pixels at four bytes with a pitch of 512 need 2 * 512 +
    // 400 = 1424 bytes, not 1536.
    uint64_t needed = (uint64_t)(t.height - 1) * destination_pitch + row;
    if (total > 0xFFFFFFFFull || destination_pitch < row || capacity < needed) {
        Nimbra_SetRenderError("Invalid raw readback capacity or pitch");
        return 0;
    }
    static const ReadbackTexts texts = {"Raw readback allocation failed: %s",     "Raw readback recording failed: %s",
                                        "Raw readback recording failed: %s",      "Raw readback submission/wait failed: %s",
                                        "Raw readback submission/wait failed: %s", "Raw readback mapping failed: %s"};
    NimbraVkTransferBuffer* tb = nullptr;
    const uint8_t* data = nullptr;
    bool ok = download(target ? &target->texture : nullptr, (uint32_t)total, texts, &tb, &data);
    if (ok) {
        for (int32_t y = 0; y < t.height; ++y)
            std::memcpy((uint8_t*)destination + (size_t)y * destination_pitch, data + (size_t)y * row, (size_t)row);
        NimbraVk_UnmapTransferBuffer(tb);
    }
    // Done on the failure path too, since download can fail after it has created the buffer.
    NimbraVk_ReleaseTransferBuffer(tb);
    return ok ? 1 : 0;
}

// Reads the target back and packs each pixel into 16 bits. No capacity is passed, so the caller
// must provide at least (height - 1) * pitch + width * 2 bytes. The pitch is in bytes, although
// the destination is a uint16_t pointer.
int Nimbra_ReadRenderTargetPixels(NimbraRenderTarget* target, uint16_t* destination, uint32_t destination_pitch,
                                  uint32_t destination_format)
{
    if (!device_ready() || !target || !live_texture(&target->texture) || target->texture.sample_count != 1 ||
        !destination || destination_pitch == 0) {
        Nimbra_SetRenderError("Invalid render-target readback description");
        return 0;
    }
    if (destination_format != 2 && destination_format != 3) {
        Nimbra_SetRenderError("Unsupported destination format for render-target readback");
        return 0;
    }
    const NimbraTexture& t = target->texture;
    if (t.format < 1 || t.format > 4) {
        Nimbra_SetRenderError("Unsupported source format for render-target readback");
        return 0;
    }
    if (t.width <= 0 || t.height <= 0 || destination_pitch < (uint64_t)t.width * 2) {
        Nimbra_SetRenderError("Invalid dimensions or pitch for render-target readback");
        return 0;
    }
    // The GPU copy has four bytes per pixel, twice what is written to the destination.
    uint64_t total = (uint64_t)t.width * (uint64_t)t.height * 4;
    if (total > 0xFFFFFFFFull) {
        Nimbra_SetRenderError("Render-target readback exceeds the transfer-buffer size limit");
        return 0;
    }
    static const ReadbackTexts texts = {"SDL_CreateGPUTransferBuffer failed for render-target readback: %s",
                                        "SDL_AcquireGPUCommandBuffer failed for render-target readback: %s",
                                        "SDL_BeginGPUCopyPass failed for render-target readback: %s",
                                        "SDL_SubmitGPUCommandBufferAndAcquireFence failed for readback: %s",
                                        "GPU fence wait failed for render-target readback: %s",
                                        "SDL_MapGPUTransferBuffer failed for render-target readback: %s"};
    NimbraVkTransferBuffer* tb = nullptr;
    const uint8_t* data = nullptr;
    bool ok = download(&target->texture, (uint32_t)total, texts, &tb, &data);
    if (ok) {
        // Formats 3 and 4 store blue first, so red and blue are read from swapped positions.
        const bool bgr = t.format == 3 || t.format == 4;
        for (int32_t y = 0; y < t.height; ++y) {
            const uint8_t* src = data + (size_t)y * (size_t)t.width * 4;
            auto* out = (uint16_t*)((uint8_t*)destination + (size_t)y * destination_pitch);
            for (int32_t x = 0; x < t.width; ++x) {
                uint32_t r = src[x * 4 + (bgr ? 2 : 0)], g = src[x * 4 + 1], b = src[x * 4 + (bgr ? 0 : 2)];
                // Low bits are cut off, not rounded. Red 255, green 128, blue 0 gives 0xFC00 in
                // format 3 (5-6-5 bits) and 0x7E00 in format 2 (5-5-5, top bit 0). Alpha is
                // dropped in both.
                out[x] = destination_format == 3 ? (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3))
                                                 : (uint16_t)(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
            }
        }
        NimbraVk_UnmapTransferBuffer(tb);
    }
    NimbraVk_ReleaseTransferBuffer(tb);
    return ok ? 1 : 0;
}
