// Version-1 OPT images rebuilt as canonical version-2 images, the only form the native
// OPT cache and the VEK98 renderer read.
//
// The raw node graph is validated first (an explicit stack, every node once, only the
// node types a version-1 model uses), then the image is parsed and written anew in one
// buffer at base address 0x10000000: the native shade tables (identical ones shared),
// the textures, then per mesh its descriptor, rotation, hardpoints, merged vertex,
// normal and coordinate tables, its LODs (texture reference and face data per group)
// and the mesh node. Every address of the new image stays below 2^31.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    OPT_CANONICAL_BASE = 0x10000000u,
    OPT_CANONICAL_PAYLOAD_LIMIT = 0x6FFFFFFFu,  // keeps base + offset below 2^31
};

// On success `out_image` holds a new allocation (the caller frees it) of `out_size`
// bytes: i32 -2, i32 payload size, the payload. On failure both are empty and `error`
// (256 bytes, optional, emptied first) holds the first message. The input is only read.
bool opt_upgrade_v1_memory(const uint8_t* input, size_t input_size, uint8_t** out_image, size_t* out_size,
                           char* error);

struct OptModel;
// The writing half: a parsed version-1 model (with its native shade tables) as a
// canonical version-2 image, `reserved` going into the payload header. Same outputs
// and messages as the upgrade.
bool opt_write_canonical(const OptModel* model, int16_t reserved, uint8_t** out_image, size_t* out_size,
                         char* error);
