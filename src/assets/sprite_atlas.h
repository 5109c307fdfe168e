// Sprite atlas documents: YAML files that say where each frame of a sprite sheet
// lies on its atlas page, its origin and optionally its id, page and size in the
// classic art it replaces; the in-memory record, its two loaders, lookup by id,
// release and writer. Main thread only; loader messages go to "nimbra.scene".
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraVfs;

// All zero when empty. Each table holds frame_count entries and belongs to the
// record; a missing table reads as id -1, page 0 and classic size 0 per frame.
struct NimbraSpriteAtlas {
    float* rects;      // x, y, width, height per frame, in page pixels
    int16_t* origin_x; // the frame's origin relative to its top-left corner
    int16_t* origin_y;
    int32_t* ids;      // null when no frame has an id of 0 or more
    int16_t* pages;    // null when every frame is on page 0
    int16_t* classic_w; // both null when no frame has a classic width above 0
    int16_t* classic_h;
    int32_t page_count; // the largest page of any frame, at least 0, plus 1
    int32_t frame_count;
    int32_t atlas_width;
    int32_t atlas_height;
    int32_t classic_width; // 0 when not given
    int32_t classic_height;
};

enum {
    // Longest document path a save accepts (its temporary is "<path>.tmp").
    NIMBRA_SPRITE_ATLAS_PATH_MAX = 1095,
};

// Loads a document from a file path, leniently: numbers may be fractional
// ("12px" reads 0 as x, y, w or h and 12 elsewhere) and nothing is checked against
// the atlas size. Documents over the configuration reader's size limit are refused
// as parse errors. The record is zeroed first. 1, or 0 with a logged reason and an
// empty record.
int NimbraSpriteAtlas_Load(NimbraSpriteAtlas* atlas, const char* path);
// Loads a document through the configuration reader from a VFS root, strictly:
// integers only, every frame inside the atlas, pages 0 to 32767. The record is
// zeroed first. False with a logged reason (none for a failed allocation) and an
// empty record.
bool NimbraSpriteAtlas_LoadVfs(NimbraSpriteAtlas* atlas, NimbraVfs* vfs, int32_t root, const char* path);
// The first frame whose id equals `id`; -1 for null, a negative id, no ids table
// or no match.
int32_t NimbraSpriteAtlas_FindById(const NimbraSpriteAtlas* atlas, int32_t id);
// Frees the tables and zeroes the record; null and empty records are fine.
void NimbraSpriteAtlas_Free(NimbraSpriteAtlas* atlas);
// Writes the atlas as a document to "<path>.tmp" and renames it over `path`, so a
// failed save leaves the previous document untouched and no temporary behind. An
// atlas without frames is refused (its document would not load again). 1, or 0
// with the reason in `error` (when given with a capacity); nothing is logged.
int NimbraSpriteAtlas_Save(const NimbraSpriteAtlas* atlas, const char* path, char* error, size_t error_capacity);
