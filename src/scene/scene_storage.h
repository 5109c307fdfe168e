// The scene's per-frame storage: the distinct component tables of the frame
// ("scene.mesh_tables", the identity table at index 0), the local-light records of
// every instance ("scene.local_lights"), the queued point lights
// ("scene.point_lights") and the lights left to the cluster grid
// ("scene.cluster_lights"). The buffers grow only and go up in one batch per frame.
// Main thread only.
#pragma once

#include <cstdint>

#include "scene/scene3d.h"

struct NimbraBuffer;
struct NimbraCommandBuffer;

enum : uint32_t {
    NIMBRA_STORAGE_TABLE_SIZE = 3232,
    NIMBRA_STORAGE_LIGHT_SIZE = 32,
    NIMBRA_STORAGE_HASH_SLOTS = 4096,
    NIMBRA_STORAGE_FIRST_TABLES = 16,
};

static_assert(sizeof(NimbraSceneMeshTable) == NIMBRA_STORAGE_TABLE_SIZE, "component table element");

// Address-keyed registration of the frame's tables: an open-addressing hash of
// 4096 slots and the copies in registration order.
struct NimbraSceneTableRegistry {
    const NimbraSceneMeshTable* keys[NIMBRA_STORAGE_HASH_SLOTS]; // null: empty slot
    uint32_t indices[NIMBRA_STORAGE_HASH_SLOTS];
    NimbraSceneMeshTable* tables; // grows by doubling from 16
    uint32_t capacity;
    uint32_t count;
};

struct NimbraSceneStorageState {
    NimbraSceneTableRegistry registry;
    uint8_t* local_lights; // 32-byte records, grows by doubling
    uint32_t local_capacity;
    uint32_t local_count;
    uint8_t point_lights[(uint32_t)NIMBRA_SCENE_MAX_LIGHTS * 32u];
    uint32_t point_count;
    NimbraBuffer* local_buffer; // "scene.local_lights"
    NimbraBuffer* point_buffer; // "scene.point_lights"
    uint8_t failure_logged;     // a failure was logged; silent until an upload succeeds
};

// --- Pure steps --------------------------------------------------------------------

// The slot a table address hashes to.
uint32_t NimbraSceneStorage_HashSlot(uint64_t address);
// Empties the hash (keeps the copies' capacity).
void NimbraSceneStorage_ResetRegistry(NimbraSceneTableRegistry* registry);
// Registers a table (null: the identity table): its index when it was already
// registered, else a new copy with the next index. 0 when the copies cannot grow or
// no slot is left, else 1.
int NimbraSceneStorage_RegisterTable(NimbraSceneTableRegistry* registry, const NimbraSceneMeshTable* table,
                                     uint32_t* index);
void NimbraSceneStorage_FreeRegistry(NimbraSceneTableRegistry* registry);
// The size a storage buffer grows to: 256 first, doubled until `needed` fits
// (exactly `needed` when doubling would overflow); `current` when it already fits.
uint32_t NimbraSceneStorage_GrowSize(uint32_t current, uint32_t needed);

// --- On the scene -------------------------------------------------------------------

// Registers every table, gathers the lights, classifies them and uploads the four
// arrays in one batch on `cmd`. Returns the storage-ready flag.
int NimbraSceneStorage_Prepare(NimbraScene* scene, NimbraCommandBuffer* cmd);
// The component-table index of a caster-list entry: below 2048 an instance, from
// 2048 a shadow-only caster; 0 (the identity table) past the queued count, for a
// null scene or before the storage is ready.
uint32_t NimbraSceneStorage_ShadowTableIndex(const NimbraScene* scene, uint16_t index);
// Destroys the buffers and the CPU arrays.
void NimbraSceneStorage_Release(NimbraScene* scene);
