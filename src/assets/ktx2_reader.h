// KTX2 texture files (KTX 2.0 containers) from a path or from memory: 2D textures
// and cube maps of RGBA8 or BC1, BC3, BC4, BC5, BC6H and BC7 blocks, raw or
// Zstandard-supercompressed levels, a complete mip chain stored in the file. Only
// the fixed header and the level index are read; descriptors and key/value data
// are neither needed nor examined. Messages go to "nimbra.scene" at error level.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    KTX2_STATUS_OK = 0,
    KTX2_STATUS_INVALID = 1,
    KTX2_STATUS_NO_MEMORY = 2,
    // More levels than a 32-bit side can halve into are refused.
    KTX2_MAX_LEVELS = 32,
};
// Largest level a Zstandard-supercompressed file may unpack to, in bytes.
static const uint64_t KTX2_MAX_UNPACKED_LEVEL_BYTES = 1ull << 30;
// Largest file ktx2_open reads.
static const uint64_t KTX2_MAX_FILE_BYTES = 1ull << 30;

struct ktx2_level_data {
    const uint8_t* data; // into the file bytes (raw) or a decompressed copy
    size_t size;         // bytes of all faces of the level
    uint32_t width;
    uint32_t height;
};

struct ktx2_texture {
    const uint8_t* bytes;
    size_t size;
    int32_t owns_bytes; // opened from a path
    uint32_t format;    // NimbraTextureFormat
    uint32_t width;
    uint32_t height;
    uint32_t level_count;
    uint32_t face_count; // 1 or 6
    int32_t block_compressed;
    uint32_t block_bytes; // 8 or 16; 0 for RGBA8
    ktx2_level_data* levels;
    uint8_t** decompressed; // one slot per level, null for raw levels
};

// Reads the whole file and parses it; the texture owns the bytes. Only a regular file
// of at most KTX2_MAX_FILE_BYTES is read (a FIFO or device is refused without
// blocking). A file that cannot be opened, sized or read gives null without a message,
// the reason in the platform error text (Nimbra_GetError).
ktx2_texture* ktx2_open(const char* path);
// Parses bytes the caller keeps alive as long as the texture (raw levels point
// into them); `name` (null: "<mem>") names the data in messages.
ktx2_texture* ktx2_open_mem(const uint8_t* bytes, size_t size, const char* name);
// The same, with KTX2_STATUS_* in *status when given.
ktx2_texture* ktx2_open_mem_status(const uint8_t* bytes, size_t size, const char* name, int32_t* status);
// Null is ignored.
void ktx2_close(ktx2_texture* texture);

// The field, or 0 for null.
uint32_t ktx2_format(const ktx2_texture* texture);
uint32_t ktx2_width(const ktx2_texture* texture);
uint32_t ktx2_height(const ktx2_texture* texture);
uint32_t ktx2_level_count(const ktx2_texture* texture);
uint32_t ktx2_face_count(const ktx2_texture* texture);
int32_t ktx2_is_block_compressed(const ktx2_texture* texture);
// A level (all faces); all zero for a level out of range or a null texture.
ktx2_level_data ktx2_level(const ktx2_texture* texture, uint32_t level);
// One face of a level: the level's size divided by the face count, at face x that
// size; all zero for a level or face out of range, a level without data or null.
ktx2_level_data ktx2_level_face(const ktx2_texture* texture, uint32_t level, uint32_t face);
// 4 with the block's 4 x 4 texels and its bytes for a block-compressed texture, 0
// (all outputs 0) otherwise; every output may be null.
int32_t ktx2_block_info(const ktx2_texture* texture, uint32_t* block_width, uint32_t* block_height,
                        uint32_t* block_bytes);
// Bytes a level of w x h texels and `faces` faces must hold in `format` (a
// NimbraTextureFormat the reader accepts); false on overflow or another format.
bool ktx2_expected_level_size(uint32_t format, uint32_t width, uint32_t height, uint32_t faces, uint64_t* bytes);
