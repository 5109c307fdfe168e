/*
 * Builds small flight snapshots by driving the global snapshot builder through one tick and then
 * writing into the slot it finished. The create function must come first, since the add helpers
 * allocate from whatever tick the builder holds, and most of them ignore the snapshot they are
 * given. Each helper clears the record it gets before filling it, so a test only has to set the
 * fields it cares about.
 */
#include "remaster/flight/support/flight_snapshot.h"

#include <cstring>

#include "services/vek_snapshot.h"

VekSnapshot* VekTestSnapshot_Create(void)
{
    // The reset drops what an earlier test left in the builder, so it has to come before the tick
    // begins.
    VekSnapshot_Reset();
    VekSnapshotBuilder_BeginTick();
    VekSnapshotBuilder_SetSceneKind(VEK_SCENE_FLIGHT);
    VekSnapshotBuilder_SetClassicDims(320, 200);
    VekSnapshotBuilder_FinalizeTick();
    // Later builder calls still fill the finished slot, until the next tick begins.
    VekSnapshot* s = const_cast<VekSnapshot*>(VekSnapshot_Current());
    if (!s) return nullptr;
    VekSnapshotCamera* camera = VekSnapshotBuilder_CameraMut();
    camera->orientation[0] = 1.0f;
    camera->vertical_aspect = 1.0f;
    camera->viewport_width = 1.0f;
    camera->viewport_height = 1.0f;
    const float direction[3] = {0.0f, -1.0f, 0.0f}, colour[3] = {1.0f, 1.0f, 1.0f};
    VekSnapshotBuilder_SetDirectionalLight(direction, colour);
    VekSnapshotBuilder_SetDrawmarkingsflag(1);
    uint32_t* palette = VekSnapshotBuilder_PaletteMut();
    // All entries start opaque black, so a colour index outside 252..255 draws black unless the
    // test writes its own entry.
    for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u;
    palette[252] = 0xFF404040u;
    palette[253] = 0xFF808080u;
    palette[254] = 0xFFC0C0C0u;
    palette[255] = 0xFFFFFFFFu;
    VekSnapshotBuilder_HudMut()->player_slot = 0xFFFF;
    return s;
}

// The snapshot is the builder's own storage, so nothing is freed here and every pointer a helper
// returned goes stale with it.
void VekTestSnapshot_Destroy(VekSnapshot*)
{
    VekSnapshot_Reset();
}

uint32_t VekTestSnapshot_Appearance(uint8_t source_species, uint8_t source_mesh, uint8_t markings_off,
                                    uint8_t size_class)
{
    // Each byte is widened before its shift, so a size class of 128 or more does not run into a
    // sign bit. Species 5, mesh 2, markings 1 and size 3 give 0x03010205.
    return (uint32_t)source_species | ((uint32_t)source_mesh << 8) | ((uint32_t)markings_off << 16) |
           ((uint32_t)size_class << 24);
}

VekSnapshotFlight* VekTestSnapshot_AddFlight(VekSnapshot* snapshot, uint16_t slot, uint8_t type, uint8_t species,
                                             int32_t x, int32_t y, int32_t z)
{
    (void)snapshot;
    VekSnapshotFlight* f = VekSnapshotBuilder_AllocFlight();
    if (!f) return nullptr;
    std::memset(f, 0, sizeof(*f));
    // Adding 1 keeps the identity of slot 0 apart from zero. The sum is made in 32 bits, so slot
    // 65535 gives 65536 and does not wrap.
    f->identity = (uint32_t)slot + 1;
    f->slot = slot;
    f->type = type;
    f->species = species;
    f->x = x;
    f->y = y;
    f->z = z;
    f->orientation[0] = 1.0f;
    f->craft_state = 255;
    return f;
}

VekSnapshotFlight* VekTestSnapshot_AddExplosion(VekSnapshot* snapshot, uint16_t slot, uint8_t species,
                                                uint8_t stage, uint8_t size, int32_t x, int32_t y, int32_t z)
{
    VekSnapshotFlight* f = VekTestSnapshot_AddFlight(snapshot, slot, 13, species, x, y, z);
    if (!f) return nullptr;
    // The appearance is replaced as a whole: its three lower bytes are 0, and only the size class
    // carries a value.
    f->appearance = VekTestSnapshot_Appearance(0, 0, 0, size);
    f->shape = stage;
    return f;
}

void VekTestSnapshot_AddStar(VekSnapshot* snapshot, float x, float y, float z, uint8_t colour)
{
    (void)snapshot;
    VekSnapshotStar* s = VekSnapshotBuilder_AllocStar();
    if (!s) return;
    std::memset(s, 0, sizeof(*s));
    s->direction[0] = x;
    s->direction[1] = y;
    s->direction[2] = z;
    s->colour = colour;
}

void VekTestSnapshot_SetStarCount(VekSnapshot* snapshot, uint32_t count)
{
    // Zeroing the count first makes this call replace the stars already there, so a count of 0
    // leaves none.
    snapshot->counts[VEK_SNAPSHOT_STARS] = 0;
    for (uint32_t i = 0; i < count && i < (uint32_t)VEK_SNAPSHOT_MAX_STARS; ++i)
        VekTestSnapshot_AddStar(snapshot, 0.0f, 0.0f, 1.0f, 0);
    // A count past the part's capacity is what a corrupt slot would hold.
    if (count > (uint32_t)VEK_SNAPSHOT_MAX_STARS) snapshot->counts[VEK_SNAPSHOT_STARS] = (uint16_t)count;
}

VekSnapshotBillboard* VekTestSnapshot_AddBillboard(VekSnapshot* snapshot, uint8_t species, uint8_t frame, int32_t x,
                                                   int32_t y, int32_t z)
{
    (void)snapshot;
    VekSnapshotBillboard* b = VekSnapshotBuilder_AllocBillboard();
    if (!b) return nullptr;
    std::memset(b, 0, sizeof(*b));
    b->x = x;
    b->y = y;
    b->z = z;
    // A zeroed slot would name slot 0 as the owner, so the no-owner value has to be written after
    // the clear.
    b->slot = 0xFFFF;
    b->scale = 256;
    b->species = species;
    b->frame = frame;
    return b;
}

void VekTestSnapshot_AddHyperstar(VekSnapshot* snapshot, int32_t x, int32_t y, int32_t z, uint8_t index)
{
    (void)snapshot;
    VekSnapshotHyperstar* h = VekSnapshotBuilder_AllocHyperstar();
    if (!h) return;
    std::memset(h, 0, sizeof(*h));
    h->x = x;
    h->y = y;
    h->z = z;
    h->index = index;
}
