// Synthetic flight snapshots for the flight renderer's tests, made with the snapshot
// builder: one finished tick of scene kind 3, and helpers that fill flight objects
// and stars the way the flight capture fills them. The snapshot is the builder's
// current slot, so one exists at a time.
#pragma once

#include <cstdint>

struct VekSnapshot;
struct VekSnapshotFlight;
struct VekSnapshotBillboard;

// A flight snapshot (scene kind 3, classic picture 320 x 200, palette entries 252..255
// grey levels); VekTestSnapshot_Destroy resets the builder.
VekSnapshot* VekTestSnapshot_Create(void);
void VekTestSnapshot_Destroy(VekSnapshot* snapshot);

// The capture's packed appearance: source species, source mesh, markings-off byte,
// size class (bytes from low to high).
uint32_t VekTestSnapshot_Appearance(uint8_t source_species, uint8_t source_mesh, uint8_t markings_off,
                                    uint8_t size_class);

// Appends a flight object at a world position with the capture's defaults: identity
// slot + 1, identity orientation, whole-craft state 255, everything else 0.
VekSnapshotFlight* VekTestSnapshot_AddFlight(VekSnapshot* snapshot, uint16_t slot, uint8_t type, uint8_t species,
                                             int32_t x, int32_t y, int32_t z);
// An explosion as the capture writes it: its size in the appearance's size class,
// its stage in the shape byte.
VekSnapshotFlight* VekTestSnapshot_AddExplosion(VekSnapshot* snapshot, uint16_t slot, uint8_t species,
                                                uint8_t stage, uint8_t size, int32_t x, int32_t y, int32_t z);

void VekTestSnapshot_AddStar(VekSnapshot* snapshot, float x, float y, float z, uint8_t colour);
// `count` stars at (0, 0, 1) with colour 0 (the VEK98 look ignores their places).
void VekTestSnapshot_SetStarCount(VekSnapshot* snapshot, uint32_t count);

// A billboard as the capture writes a flight sprite: kind 0, scale 256 (1.0), no owner
// (slot 0xFFFF), angle 0, size 0, type 0.
VekSnapshotBillboard* VekTestSnapshot_AddBillboard(VekSnapshot* snapshot, uint8_t species, uint8_t frame, int32_t x,
                                                   int32_t y, int32_t z);
// A hyperspace streak point; the capture numbers them, the number being the class.
void VekTestSnapshot_AddHyperstar(VekSnapshot* snapshot, int32_t x, int32_t y, int32_t z, uint8_t index);
