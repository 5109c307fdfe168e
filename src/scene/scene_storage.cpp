/*
 * Gathers a frame's mesh tables, local lights and point lights into CPU arrays, makes the GPU
 * buffers large enough and uploads everything in one batch on the command buffer. Mesh tables go
 * through a registry that stores each distinct pointer once per frame and gives instances, casters
 * and overlays an index into the uploaded array. Prepare clears storage_ready first and sets it
 * only after the upload succeeds, so indices are to be read only after a successful Prepare.
 * Arrays and buffers grow but do not shrink between frames, until Release.
 */
#include "scene/scene_storage.h"

#include <cstdlib>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "scene/pbr.h"
#include "scene/scene3d_internal.h"

namespace {

const char* const kCategory = "nimbra.scene";
const uint32_t kGraphicsUsage = NIMBRA_BUFFER_USAGE_GRAPHICS_STORAGE_READ;

// Logs a storage failure once; later failures stay silent until an upload succeeds.
void report(NimbraSceneStorageState* st, const char* what, uint64_t bytes, const char* reason)
{
    // A failing preparation can repeat every frame; the flag keeps it from flooding the log and is
    // cleared at the end of a successful Prepare.
    if (st->failure_logged) return;
    st->failure_logged = 1;
    Nimbra_LogError(kCategory, "%s preparation failed (%u bytes): %s", what, (unsigned)bytes, reason);
}

// Makes *buffer at least `needed` bytes (a new dynamic buffer; the old one goes).
bool grow_buffer(NimbraBuffer** buffer, uint32_t needed, uint32_t usage, const char* name)
{
    // The old contents are not carried over, which works because Prepare uploads each buffer's
    // used range again. The new buffer is made before the old one is destroyed, so a failed
    // creation leaves the old one in place. Growth changes the pointer, so a copy kept from before
    // Prepare may be stale.
    const uint32_t current = *buffer ? Nimbra_BufferSize(*buffer) : 0;
    if (*buffer && current >= needed) return true;
    NimbraBufferDesc d = {};
    d.size = NimbraSceneStorage_GrowSize(current, needed);
    d.usage = usage;
    d.update_mode = 1;
    NimbraBuffer* made = Nimbra_CreateBuffer(&d);
    if (!made) return false;
    Nimbra_GpuDebugNameBuffer(made, name);
    Nimbra_DestroyBuffer(*buffer);
    *buffer = made;
    return true;
}

// Room for one more 32-byte local-light record block of `extra` records.
bool reserve_local(NimbraSceneStorageState* st, uint32_t extra)
{
    // Added in 64 bits so the sum cannot wrap. Capacity doubles from 64: with 60 records stored
    // and 8 more wanted, 68 does not fit and it becomes 128.
    const uint64_t needed = (uint64_t)st->local_count + extra;
    if (needed <= st->local_capacity) return true;
    uint64_t capacity = st->local_capacity ? st->local_capacity : 64u;
    while (capacity < needed) capacity *= 2;
    // The byte size must fit 32 bits, since the buffer sizes are computed as uint32_t.
    if (capacity * NIMBRA_STORAGE_LIGHT_SIZE > 0xFFFFFFFFu) return false;
    // The result goes into a separate variable because a failed realloc leaves the old block
    // allocated, and st->local_lights must keep owning it.
    void* grown = std::realloc(st->local_lights, (size_t)capacity * NIMBRA_STORAGE_LIGHT_SIZE);
    if (!grown) return false;
    st->local_lights = (uint8_t*)grown;
    st->local_capacity = (uint32_t)capacity;
    return true;
}

bool register_table(NimbraScene* s, const NimbraSceneMeshTable* table, uint32_t* index)
{
    NimbraSceneStorageState& st = s->storage;
    if (NimbraSceneStorage_RegisterTable(&st.registry, table, index)) return true;
    report(&st, "scene.mesh_tables.cpu", ((uint64_t)st.registry.count + 1) * NIMBRA_STORAGE_TABLE_SIZE,
           "no room for another component table");
    return false;
}

} // namespace

// --- Pure steps --------------------------------------------------------------------

uint32_t NimbraSceneStorage_HashSlot(uint64_t address)
{
    // Mixes higher address bits into the low ones, as aligned pointers differ little there. The
    // mask picks a slot only if NIMBRA_STORAGE_HASH_SLOTS is a power of two.
    const uint64_t h = (address ^ (address >> 17)) * 0xED5AD4BBull;
    return (uint32_t)((h ^ (h >> 11)) & (NIMBRA_STORAGE_HASH_SLOTS - 1));
}

void NimbraSceneStorage_ResetRegistry(NimbraSceneTableRegistry* registry)
{
    if (!registry) return;
    // A null key marks a free slot, so clearing the keys is enough and the old indices are not
    // read again. The table array and its capacity stay for the next frame.
    std::memset(registry->keys, 0, sizeof(registry->keys));
    registry->count = 0;
}

int NimbraSceneStorage_RegisterTable(NimbraSceneTableRegistry* registry, const NimbraSceneMeshTable* table,
                                     uint32_t* index)
{
    if (!registry || !index) return 0;
    // Null stands for the identity table, so null and an explicit pointer to that table share one
    // entry.
    if (!table) table = NimbraScenePbr_IdentityTable();
    uint32_t slot = NimbraSceneStorage_HashSlot((uint64_t)(uintptr_t)table);
    // Linear probing: entries are not removed singly, so the first free slot proves the table is
    // not registered yet. The bound ends the search when all slots are taken by other tables, and
    // the call then returns 0.
    for (uint32_t probe = 0; probe < NIMBRA_STORAGE_HASH_SLOTS; ++probe) {
        if (registry->keys[slot] == table) {
            *index = registry->indices[slot];
            return 1;
        }
        if (!registry->keys[slot]) {
            // The array grows before the key is written, so a failed allocation leaves no slot
            // pointing at a missing record.
            if (registry->count == registry->capacity) {
                const uint32_t capacity = registry->capacity ? registry->capacity * 2 : NIMBRA_STORAGE_FIRST_TABLES;
                void* grown = std::realloc(registry->tables, (size_t)capacity * sizeof(NimbraSceneMeshTable));
                if (!grown) return 0;
                registry->tables = (NimbraSceneMeshTable*)grown;
                registry->capacity = capacity;
            }
            // The table is copied now, but looked up by address: registering the same pointer
            // again in this frame returns the first copy even if its contents have changed.
            registry->tables[registry->count] = *table;
            registry->keys[slot] = table;
            registry->indices[slot] = registry->count;
            *index = registry->count++;
            return 1;
        }
        slot = (slot + 1) & (NIMBRA_STORAGE_HASH_SLOTS - 1);
    }
    return 0;
}

void NimbraSceneStorage_FreeRegistry(NimbraSceneTableRegistry* registry)
{
    if (!registry) return;
    std::free(registry->tables);
    registry->tables = nullptr;
    registry->capacity = 0;
    NimbraSceneStorage_ResetRegistry(registry);
}

uint32_t NimbraSceneStorage_GrowSize(uint32_t current, uint32_t needed)
{
    // With both values 0 this falls through and returns 256, so a buffer is never created with
    // size 0. Otherwise the size doubles: 0 and 600 give 1024.
    if (current >= needed && current != 0) return current;
    uint32_t size = current ? current : 256u;
    while (size < needed) {
        // Doubling from 0x80000000 would wrap to 0 and loop forever, so the exact size is returned
        // instead.
        if (size > 0x7FFFFFFFu) return needed;
        size *= 2;
    }
    return size;
}

// --- On the scene -------------------------------------------------------------------

int NimbraSceneStorage_Prepare(NimbraScene* scene, NimbraCommandBuffer* cmd)
{
    if (!scene) return 0;
    NimbraScene* s = scene;
    NimbraSceneStorageState& st = s->storage;
    s->storage_ready = 0;
    st.local_count = 0;
    st.point_count = 0;
    NimbraSceneStorage_ResetRegistry(&st.registry);

    uint32_t identity = 0;
    // Registered first after the reset, so the identity table has index 0, which ShadowTableIndex
    // also uses as its fallback.
    if (!register_table(s, nullptr, &identity)) return 0;

    for (int32_t i = 0; i < s->instance_count; ++i) {
        const NimbraSceneMeshInstance& in = s->instances[i];
        NimbraSceneInstanceDerived& d = s->instance_derived[i];
        // Reset before the early `continue` below, so an instance without local lights has a count
        // of 0 and not last frame's range.
        d = NimbraSceneInstanceDerived{};
        if (!register_table(s, in.mesh_table, &d.table_index)) return 0;
        // Without a previous table the current one is used, so both indices are equal.
        const NimbraSceneMeshTable* previous = in.previous_mesh_table ? in.previous_mesh_table : in.mesh_table;
        if (!register_table(s, previous, &d.previous_table_index)) return 0;
        if (in.local_lights_off || !in.local_lights) continue;
        uint32_t count = in.local_lights->count;
        if (count > NIMBRA_SCENE_LOCAL_LIGHTS_MAX) count = NIMBRA_SCENE_LOCAL_LIGHTS_MAX;
        if (count == 0) continue;
        if (!reserve_local(&st, count)) {
            report(&st, "scene.local_lights.cpu", ((uint64_t)st.local_count + count) * NIMBRA_STORAGE_LIGHT_SIZE,
                   "out of memory");
            return 0;
        }
        // Each instance owns a consecutive range of the shared array: two instances with 3 and 5
        // lights get first 0, count 3 and first 3, count 5.
        d.first_local_light = st.local_count;
        d.local_light_count = count;
        std::memcpy(st.local_lights + (size_t)st.local_count * NIMBRA_STORAGE_LIGHT_SIZE, in.local_lights->lights,
                    (size_t)count * NIMBRA_STORAGE_LIGHT_SIZE);
        st.local_count += count;
    }
    for (int32_t i = 0; i < s->caster_count; ++i) {
        NimbraSceneInstanceDerived& d = s->caster_derived[i];
        d = NimbraSceneInstanceDerived{};
        if (!register_table(s, s->casters[i].mesh_table, &d.table_index)) return 0;
        d.previous_table_index = d.table_index;
    }
    for (int32_t i = 0; i < s->overlay_count; ++i) {
        NimbraOverlayRecord& r = s->overlays.records[i];
        if (!register_table(s, r.mesh_table, &r.table_index)) return 0;
    }

    // Point lights (camera-relative world) and their cluster elements.
    st.point_count = s->light_count > 0 ? (uint32_t)s->light_count : 0u;
    // Clears the first record because a frame without point lights still uploads one.
    std::memset(st.point_lights, 0, NIMBRA_STORAGE_LIGHT_SIZE);
    for (uint32_t i = 0; i < st.point_count; ++i) {
        const NimbraScenePointLight& l = s->lights[i];
        const float words[8] = {l.position[0], l.position[1], l.position[2], l.radius,
                                l.color[0],    l.color[1],    l.color[2],    0.0f};
        std::memcpy(st.point_lights + (size_t)i * NIMBRA_STORAGE_LIGHT_SIZE, words, sizeof(words));
    }
    // Has to run before the sizes below, which read clusters.light_count.
    NimbraSceneClusteredLights_WriteElements(s);
    NimbraSceneClusteredLights_Classify(s);

    static const uint8_t zero_record[NIMBRA_STORAGE_LIGHT_SIZE] = {};
    // The upload reads the registry's array as packed records, so NIMBRA_STORAGE_TABLE_SIZE must
    // equal the size of NimbraSceneMeshTable. The identity entry keeps this above 0.
    const uint32_t table_bytes = st.registry.count * NIMBRA_STORAGE_TABLE_SIZE;
    // At least one record is kept so the buffer exists even without lights: 0 lights take 32
    // bytes, 3 take 96. Cluster lights differ: without point lights their size stays 0, and both
    // their buffer and their upload are skipped.
    const uint32_t local_bytes = st.local_count ? st.local_count * NIMBRA_STORAGE_LIGHT_SIZE : NIMBRA_STORAGE_LIGHT_SIZE;
    const uint32_t point_bytes = st.point_count ? st.point_count * NIMBRA_STORAGE_LIGHT_SIZE : NIMBRA_STORAGE_LIGHT_SIZE;
    uint32_t cluster_bytes = 0;
    if (st.point_count)
        cluster_bytes = s->clusters.light_count ? s->clusters.light_count * (uint32_t)sizeof(NimbraClusterLight)
                                                : (uint32_t)sizeof(NimbraClusterLight);

    if (!grow_buffer(&s->mesh_tables, table_bytes, kGraphicsUsage, "scene.mesh_tables")) {
        report(&st, "scene.mesh_tables", table_bytes, Nimbra_GetError());
        return 0;
    }
    if (!grow_buffer(&st.local_buffer, local_bytes, kGraphicsUsage, "scene.local_lights")) {
        report(&st, "scene.local_lights", local_bytes, Nimbra_GetError());
        return 0;
    }
    if (!grow_buffer(&st.point_buffer, point_bytes, kGraphicsUsage, "scene.point_lights")) {
        report(&st, "scene.point_lights", point_bytes, Nimbra_GetError());
        return 0;
    }
    if (cluster_bytes &&
        !grow_buffer(&s->clusters.light_buffer, cluster_bytes, NIMBRA_BUFFER_USAGE_COMPUTE_STORAGE_READ,
                     "scene.cluster_lights")) {
        report(&st, "scene.cluster_lights", cluster_bytes, Nimbra_GetError());
        return 0;
    }

    NimbraBufferUpload uploads[4] = {};
    uploads[0] = {s->mesh_tables, 0, st.registry.tables, table_bytes};
    // local_lights can still be null if no instance has had local lights so far, so a static zero
    // record is uploaded in its place.
    uploads[1] = {st.local_buffer, 0, st.local_count ? (const void*)st.local_lights : zero_record, local_bytes};
    uploads[2] = {st.point_buffer, 0, st.point_lights, point_bytes};
    uint32_t upload_count = 3;
    if (cluster_bytes) uploads[upload_count++] = {s->clusters.light_buffer, 0, s->clusters.lights, cluster_bytes};
    if (!Nimbra_UploadBufferBatchCmd(cmd, uploads, upload_count)) {
        report(&st, "scene.dynamic_storage", (uint64_t)point_bytes + table_bytes + local_bytes, Nimbra_GetError());
        return 0;
    }
    st.failure_logged = 0;
    s->storage_ready = 1;
    return 1;
}

uint32_t NimbraSceneStorage_ShadowTableIndex(const NimbraScene* scene, uint16_t index)
{
    if (!scene || !scene->storage_ready) return 0;
    // One 16-bit index covers two lists: values below NIMBRA_SCENE_MAX_INSTANCES are instances,
    // the rest are casters counted from that limit. An index past the end of its list gives 0, the
    // identity table.
    if (index < NIMBRA_SCENE_MAX_INSTANCES)
        return index < scene->instance_count ? scene->instance_derived[index].table_index : 0u;
    const int32_t k = index - NIMBRA_SCENE_MAX_INSTANCES;
    return k < scene->caster_count ? scene->caster_derived[k].table_index : 0u;
}

void NimbraSceneStorage_Release(NimbraScene* scene)
{
    if (!scene) return;
    NimbraSceneStorageState& st = scene->storage;
    Nimbra_DestroyBuffer(scene->mesh_tables);
    Nimbra_DestroyBuffer(st.local_buffer);
    Nimbra_DestroyBuffer(st.point_buffer);
    // Null pointers and zero capacities put the state back to its start, so a later Prepare can
    // create everything again.
    scene->mesh_tables = nullptr;
    st.local_buffer = nullptr;
    st.point_buffer = nullptr;
    Nimbra_DestroyBuffer(scene->clusters.light_buffer);
    scene->clusters.light_buffer = nullptr;
    NimbraSceneStorage_FreeRegistry(&st.registry);
    std::free(st.local_lights);
    st.local_lights = nullptr;
    st.local_capacity = 0;
    st.local_count = 0;
    st.point_count = 0;
    scene->storage_ready = 0;
}
