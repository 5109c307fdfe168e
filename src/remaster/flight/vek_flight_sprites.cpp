/*
 * Loads the flight's sprite sheets per species and hands out records that describe them.
 * Preparation picks a source for each species: the cache's own source first, then its fallback,
 * one holding catalog sheets (a layout plus one image) and the other XACT sheets packed into an
 * atlas at run time. The loaded data sits in a slot, and the sheet record handed out only points
 * into that slot, so records must be forgotten before or together with the slots they show. A
 * species must be prepared before it is resolved; resolving an unprepared one requests a fatal
 * error.
 */
#include "remaster/flight/vek_flight_sprites.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/image_cache.h"
#include "assets/nimbra_act.h"
#include "assets/vek_flight_assets.h"
#include "assets/vek_flight_catalog.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_vfs.h"
#include "game/vek_recovered_data.h"

namespace {

constexpr const char* kCategory = "vek.assets";
// The remastered catalog's model source value.
constexpr int32_t kRemasteredSource = 1;
// Runtime atlas pages: RGBA8 sRGB, premultiplied at upload, with mips.
constexpr int32_t kXactTextureOption = 2;

// The catalog and the file system are part of the test, so callers may use both without checking
// them again once this holds.
bool is_remastered(const VekFlightAssetSource* source)
{
    return source && source->model_source == kRemasteredSource && source->catalog && source->vfs;
}

// Looks one fallback deep: a source whose own sheets are XACT still needs the image cache when its
// fallback can supply catalog sheets.
bool wants_image_cache(const VekFlightAssetSource* source)
{
    return is_remastered(source) || (source && is_remastered(source->fallback));
}

// Frees the atlas and the layout but not `page`, which the slot only borrows from the image cache.
// The zeroing also clears `loaded`, so the next preparation loads the slot afresh.
void release_slot(VekFlightSpriteSlot* slot)
{
    NimbraRuntimeAtlas_Release(&slot->atlas);
    NimbraSpriteAtlas_Free(&slot->layout);
    std::memset(slot, 0, sizeof(*slot));
}

void release_slots(VekFlightSpriteCache* cache)
{
    for (VekFlightSpriteSlot& slot : cache->slots) release_slot(&slot);
}

// Clears the records and their flags only; the loaded slots stay. The records hold pointers into
// slots, so this has to run whenever slots are released in bulk.
void forget_preparations(VekFlightSpriteCache* cache)
{
    std::memset(cache->sheets, 0, sizeof(cache->sheets));
    std::memset(cache->prepared, 0, sizeof(cache->prepared));
}

// The two composed catalog paths of the species' sprite row; false without a row or
// when a path is too long (`too_long` then set).
bool catalog_paths(const VekFlightAssetSource* source, uint32_t species, char layout[VEK_FLIGHT_SPRITE_PATH_MAX],
                   char image[VEK_FLIGHT_SPRITE_PATH_MAX], bool* too_long)
{
    *too_long = false;
    const VekFlightAssetSpriteRow* row = VekFlightAssets_BillboardForSpecies(source->catalog, (int16_t)species);
    if (!row) return false;
    const char* prefix = VekFlightAssets_ContentPrefix(source->catalog);
    // snprintf returns the length the whole text needs, so a result equal to the buffer size
    // already means a cut path: the terminator took the last place.
    const int a = std::snprintf(layout, VEK_FLIGHT_SPRITE_PATH_MAX, "%s/%s", prefix, row->layout);
    const int b = std::snprintf(image, VEK_FLIGHT_SPRITE_PATH_MAX, "%s/%s", prefix, row->atlas);
    if (a < 0 || b < 0 || a >= VEK_FLIGHT_SPRITE_PATH_MAX || b >= VEK_FLIGHT_SPRITE_PATH_MAX) {
        *too_long = true;
        return false;
    }
    return true;
}

// The species' XACT location when the mission has one and its archive file exists on
// root 0 of the source.
bool xact_on_source(const VekFlightAssetSource* source, uint32_t species, VekSpeciesArchiveLocation* location)
{
    if (!source || !source->vfs) return false;
    // The first word is the entry; the second packs the directory in its low byte and the archive
    // in its high byte. Words {5, 0x0201} give entry 5, directory 1, archive 2, which is
    // RES640/SPECIES3.RXA. An archive byte above 2 has no path, and the species then counts as not
    // on this source.
    uint16_t words[2];
    if (!VekRecoveredData_SpeciesXactLocation((uint16_t)species, words)) return false;
    *location = VekSpeciesArchiveLocation{words[0], (uint8_t)(words[1] & 0xFF), (uint8_t)(words[1] >> 8)};
    char path[VEK_FLIGHT_SPRITE_XACT_PATH_MAX];
    return VekFlightSpriteCache_XactPath(location, path, sizeof(path)) && NimbraVfs_Exists(source->vfs, 0, path);
}

// All three parts must agree, since an entry number alone does not say which archive it belongs
// to.
bool same_location(const VekSpeciesArchiveLocation& a, const VekSpeciesArchiveLocation& b)
{
    return a.entry == b.entry && a.directory == b.directory && a.archive == b.archive;
}

// Points the species' record at a slot, which may be another species' slot when both show one XACT
// sheet. An XACT sheet gives its atlas and no page, a catalog sheet its single page and no atlas;
// readers tell the two apart by whether `atlas` is null.
void fill_sheet(VekFlightSpriteCache* cache, uint32_t species, const VekFlightSpriteSlot* slot)
{
    VekFlightSprite& sheet = cache->sheets[species];
    sheet.species = (uint16_t)species;
    sheet.atlas = slot->xact ? &slot->atlas : nullptr;
    sheet.frames = slot->xact ? &slot->atlas.frames : &slot->layout;
    sheet.page = slot->xact ? nullptr : slot->page;
    // Ratio of the sheet's real width to its classic width: 2048 over 512 gives 4. Without a
    // classic width the scale is 1, which also avoids a division by zero.
    sheet.scale = sheet.frames->classic_width > 0
                      ? (float)sheet.frames->atlas_width / (float)sheet.frames->classic_width
                      : 1.0f;
    cache->prepared[species] = 1;
}

bool absent(const VekFlightSpriteCache* cache, uint32_t species, char* error, size_t error_size)
{
    return VekFlightSpriteCache_SpriteError(cache->source, error, error_size,
                                            "sprite species %u is absent from both sources", species);
}

void log_fallback(uint32_t species, const VekFlightAssetSource* fallback)
{
    Nimbra_LogInfo(kCategory, "species %u sprite source: %s (fallback)", species,
                   fallback->label ? fallback->label : "");
}

// Chooses the source by presence alone. Once a sheet is found on one source, a failure to load it
// fails the species; the other source is not tried after that.
bool prepare_one(VekFlightSpriteCache* cache, NimbraCommandBuffer* cmd, uint32_t species, char* error,
                 size_t error_size)
{
    if (species >= VEK_FLIGHT_SPRITE_SPECIES)
        return VekFlightSpriteCache_SpriteError(cache->source, error, error_size, "invalid sprite species %u",
                                                species);
    const VekFlightAssetSource* source = cache->source;
    const VekFlightAssetSource* fallback = source->fallback;
    const VekFlightSpriteSlot* used = &cache->slots[species];
    VekSpeciesArchiveLocation location{};

    if (is_remastered(source)) {
        if (VekFlightSpriteCache_RemasterSpritePresent(source, species)) {
            if (!VekFlightSpriteCache_PrepareRemaster(cache, cmd, source, species, error, error_size)) return false;
        } else if (fallback && xact_on_source(fallback, species, &location)) {
            // Logged before the load, so the line appears even when the fallback's sheet then
            // fails. On this path each species builds an atlas in its own slot, without the search
            // for a shared one made below.
            log_fallback(species, fallback);
            if (!VekFlightSpriteCache_PrepareOriginal(cache, cmd, fallback, species, &location, error, error_size))
                return false;
        } else {
            return absent(cache, species, error, error_size);
        }
    } else if (xact_on_source(source, species, &location)) {
        // Species with the same archive location show one atlas: the first loaded slot with that
        // location is used and nothing is read or uploaded again. The species' own slot is left as
        // it is in that case.
        const VekFlightSpriteSlot* shared = nullptr;
        for (const VekFlightSpriteSlot& slot : cache->slots) {
            if (slot.loaded && slot.xact && same_location(slot.location, location)) {
                shared = &slot;
                break;
            }
        }
        if (shared) {
            used = shared;
        } else if (!VekFlightSpriteCache_PrepareOriginal(cache, cmd, source, species, &location, error,
                                                         error_size)) {
            return false;
        }
    } else if (fallback && VekFlightSpriteCache_RemasterSpritePresent(fallback, species)) {
        log_fallback(species, fallback);
        if (!VekFlightSpriteCache_PrepareRemaster(cache, cmd, fallback, species, error, error_size)) return false;
    } else {
        return absent(cache, species, error, error_size);
    }
    // `used` is the species' own slot unless a shared one was found, and it is read only now,
    // after the load has filled it.
    fill_sheet(cache, species, used);
    return true;
}

} // namespace

// The cache keeps the source pointer without owning it, so the source must outlive the cache. Null
// is returned for a null source or a failed allocation.
VekFlightSpriteCache* VekFlightSpriteCache_Create(const VekFlightAssetSource* source)
{
    if (!source) return nullptr;
    // The zeroed memory is the valid empty state: no slot loaded and no species prepared.
    auto* cache = (VekFlightSpriteCache*)std::calloc(1, sizeof(VekFlightSpriteCache));
    if (!cache) return nullptr;
    cache->source = source;
    if (wants_image_cache(source)) {
        cache->images = NimbraImageCache_Create();
        if (!cache->images) {
            std::free(cache);
            return nullptr;
        }
    }
    return cache;
}

void VekFlightSpriteCache_Destroy(VekFlightSpriteCache* cache)
{
    if (!cache) return;
    VekFlightSpriteCache_ReleaseMissionAssets(cache);
    std::free(cache);
}

// Slots go before the image cache, because catalog slots hold page textures borrowed from it. The
// cache itself stays usable: a later catalog load creates the image cache again.
void VekFlightSpriteCache_ReleaseMissionAssets(VekFlightSpriteCache* cache)
{
    if (!cache) return;
    release_slots(cache);
    NimbraImageCache_Destroy(cache->images);
    cache->images = nullptr;
    forget_preparations(cache);
}

// Ends the validity of all records. With an image cache the slots stay loaded, and the next
// preparation reuses those that still match; without one they are released here.
void VekFlightSpriteCache_Reset(VekFlightSpriteCache* cache)
{
    if (!cache) return;
    forget_preparations(cache);
    if (!cache->images) release_slots(cache);
}

bool VekFlightSpriteCache_Prepare(VekFlightSpriteCache* cache, NimbraCommandBuffer* cmd, const uint16_t* species,
                                  int32_t count, char* error, size_t error_size)
{
    // Emptied first so that a successful call leaves no message of an earlier failure behind.
    if (error && error_size) error[0] = '\0';
    if (!cache || !cmd || count < 0 || (count > 0 && !species))
        return VekFlightSpriteCache_SpriteError(cache ? cache->source : nullptr, error, error_size,
                                                "invalid sprite preparation request");
    // Stops at the first failure, and species handled before it stay prepared. A species listed
    // twice is not loaded twice, as its second pass finds the loaded slot.
    for (int32_t i = 0; i < count; ++i)
        if (!prepare_one(cache, cmd, species[i], error, error_size)) return false;
    return true;
}

// The record belongs to the cache and holds until the preparations are forgotten. A null cache, a
// species out of range and an unprepared species all end in the same fatal error request and a
// null result.
const VekFlightSprite* VekFlightSpriteCache_Resolve(VekFlightSpriteCache* cache, uint32_t species)
{
    if (cache && species < VEK_FLIGHT_SPRITE_SPECIES && cache->prepared[species]) return &cache->sheets[species];
    char text[96];
    std::snprintf(text, sizeof(text), "flight sprite species %u was not prepared for this mission", species);
    Nimbra_RequestFatalError("Flight Asset Error", text);
    return nullptr;
}

NimbraTexture* VekFlightSpriteEntry_Texture(const VekFlightSprite* sprite, int32_t frame)
{
    if (!sprite || !sprite->frames || frame < 0 || frame >= sprite->frames->frame_count) return nullptr;
    if (!sprite->atlas) return sprite->page;
    // A layout without a page table has all its frames on page 0.
    const int32_t page = sprite->frames->pages ? sprite->frames->pages[frame] : 0;
    if (page < 0 || page >= sprite->atlas->frames.page_count || !sprite->atlas->pages) return nullptr;
    return sprite->atlas->pages[page].texture;
}

bool VekFlightSpriteEntry_PageSize(const VekFlightSprite* sprite, int32_t frame, int32_t* width, int32_t* height)
{
    // Both outputs are zeroed before any check, so a caller that ignores the result reads 0 by 0
    // rather than old values.
    if (width) *width = 0;
    if (height) *height = 0;
    if (!sprite || !sprite->frames || !width || !height) return false;
    int32_t w = sprite->frames->atlas_width;
    int32_t h = sprite->frames->atlas_height;
    // Atlas pages can differ in size, so the frame's own page is asked. A one-page sheet has one
    // size, taken from the layout, and the frame number plays no part.
    if (sprite->atlas) {
        if (frame < 0 || frame >= sprite->frames->frame_count || !sprite->atlas->pages) return false;
        const int32_t page = sprite->frames->pages ? sprite->frames->pages[frame] : 0;
        if (page < 0 || page >= sprite->atlas->frames.page_count) return false;
        w = sprite->atlas->pages[page].width;
        h = sprite->atlas->pages[page].height;
    }
    if (w <= 0 || h <= 0) return false;
    *width = w;
    *height = h;
    return true;
}

// Needs both the layout and the image on root 0. A missing row, a path that is too long or just
// one of the two files counts as absent, which sends the preparation to the fallback.
bool VekFlightSpriteCache_RemasterSpritePresent(const VekFlightAssetSource* source, uint32_t species)
{
    if (!is_remastered(source) || species >= VEK_FLIGHT_SPRITE_SPECIES) return false;
    char layout[VEK_FLIGHT_SPRITE_PATH_MAX], image[VEK_FLIGHT_SPRITE_PATH_MAX];
    bool too_long = false;
    if (!catalog_paths(source, species, layout, image, &too_long)) return false;
    return NimbraVfs_Exists(source->vfs, 0, layout) && NimbraVfs_Exists(source->vfs, 0, image);
}

// Loads the layout and then the page into the species' slot. `from` is where the files are read,
// which may be the fallback; the messages carry the label of the cache's own source.
bool VekFlightSpriteCache_PrepareRemaster(VekFlightSpriteCache* cache, NimbraCommandBuffer* cmd,
                                          const VekFlightAssetSource* from, uint32_t species, char* error,
                                          size_t error_size)
{
    if (!cache || species >= VEK_FLIGHT_SPRITE_SPECIES)
        return VekFlightSpriteCache_SpriteError(cache ? cache->source : nullptr, error, error_size,
                                                "invalid sprite preparation request");
    const VekFlightAssetSource* source = cache->source;
    VekFlightSpriteSlot* slot = &cache->slots[species];
    // A catalog sheet kept through a reset is taken as it is, without touching the files.
    if (slot->loaded && !slot->xact) return true;
    // The image cache is missing here after the mission's assets were released, so it is made on
    // demand.
    if (!cache->images) {
        cache->images = NimbraImageCache_Create();
        if (!cache->images)
            return VekFlightSpriteCache_SpriteError(source, error, error_size,
                                                    "remastered sprite image cache allocation failed");
    }
    if (!is_remastered(from) || !VekFlightAssets_BillboardForSpecies(from->catalog, (int16_t)species))
        return VekFlightSpriteCache_SpriteError(source, error, error_size,
                                                "remaster catalog has no sprite row for species %u", species);
    char layout[VEK_FLIGHT_SPRITE_PATH_MAX], image[VEK_FLIGHT_SPRITE_PATH_MAX];
    bool too_long = false;
    if (!catalog_paths(from, species, layout, image, &too_long))
        return VekFlightSpriteCache_SpriteError(source, error, error_size, "sprite paths for species %u are too long",
                                                species);
    // A slot that held an XACT sheet of an earlier mission gives way.
    release_slot(slot);
    if (!NimbraSpriteAtlas_LoadVfs(&slot->layout, from->vfs, 0, layout))
        return VekFlightSpriteCache_SpriteError(source, error, error_size, "cannot parse required ASSET/%s", layout);
    const NimbraCachedImage* page =
        NimbraImageCache_LoadVfs(cache->images, cmd, from->vfs, 0, image, VEK_FLIGHT_SPRITE_PAGE_MAX_BYTES);
    if (!page || !page->texture) {
        // Drops the layout already read, so the slot does not keep half a sheet. `loaded` is still
        // 0, and a later preparation starts over.
        NimbraSpriteAtlas_Free(&slot->layout);
        return VekFlightSpriteCache_SpriteError(source, error, error_size, "cannot load required ASSET/%s", image);
    }
    slot->page = page->texture;
    // Set last: a slot counts as loaded only once both the layout and the page are in place.
    slot->loaded = 1;
    return true;
}

// Reads the archive entry, decodes its frames and packs them into a GPU atlas. The slot's earlier
// sheet is released only after reading and decoding succeeded, so a failure before that leaves the
// slot unchanged.
bool VekFlightSpriteCache_PrepareOriginal(VekFlightSpriteCache* cache, NimbraCommandBuffer* cmd,
                                          const VekFlightAssetSource* from, uint32_t species,
                                          const VekSpeciesArchiveLocation* location, char* error, size_t error_size)
{
    if (!cache || !location || species >= VEK_FLIGHT_SPRITE_SPECIES)
        return VekFlightSpriteCache_SpriteError(cache ? cache->source : nullptr, error, error_size,
                                                "invalid sprite preparation request");
    const VekFlightAssetSource* source = cache->source;
    VekFlightSpriteSlot* slot = &cache->slots[species];
    // The location is compared too, since the same species can have another location in a later
    // mission.
    if (slot->loaded && slot->xact && same_location(slot->location, *location)) return true;

    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!VekFlightAssetSource_ReadOriginalEntry(from, location, &bytes, &size, error, error_size)) return false;
    VekRgbaFrames frames{};
    VekFormatError decode{};
    const bool decoded = VekXact_DecodeRgba8(bytes, size, &frames, &decode);
    // The entry's bytes are this function's to free, and the decoded frames no longer need them
    // whether or not decoding worked.
    std::free(bytes);
    if (!decoded) {
        VekRgbaFrames_Free(&frames);
        return VekFlightSpriteCache_SpriteError(source, error, error_size, "cannot decode species %u XACT: %s",
                                                species, decode.message);
    }
    // At least one element is requested, because calloc may return null for a size of zero and
    // that would read as an allocation failure.
    auto* sprites = (NimbraRuntimeAtlasSprite*)std::calloc(frames.count ? frames.count : 1,
                                                           sizeof(NimbraRuntimeAtlasSprite));
    if (!sprites) {
        VekRgbaFrames_Free(&frames);
        return VekFlightSpriteCache_SpriteError(source, error, error_size, "species %u XACT atlas allocation failed",
                                                species);
    }
    for (uint16_t i = 0; i < frames.count; ++i) {
        const VekRgbaFrame& f = frames.frames[i];
        // Only the pixel pointer is taken over, so the decoded frames must live until the atlas is
        // built.
        sprites[i] = NimbraRuntimeAtlasSprite{f.pixels, f.width, f.height, i, f.origin_x, f.origin_y};
    }
    NimbraRgba8UploadOptions options{};
    options.format = kXactTextureOption;
    options.color_space = 0;
    options.premultiplied = 0;
    options.mipmaps = 1;
    options.name = "VEK original XACT";
    // A slot that held another sheet of an earlier mission gives way.
    release_slot(slot);
    const int built = NimbraRuntimeAtlas_Build(&slot->atlas, cmd, sprites, frames.count, &options);
    // Both are freed before the result is tested, so success and failure share one cleanup.
    std::free(sprites);
    VekRgbaFrames_Free(&frames);
    if (!built)
        return VekFlightSpriteCache_SpriteError(source, error, error_size, "species %u XACT GPU atlas creation failed",
                                                species);
    // The stored location is what later lookups compare, both for this slot's reuse and for
    // sharing it with other species.
    slot->location = *location;
    slot->xact = 1;
    slot->loaded = 1;
    return true;
}

// Returns false in every case, so callers can report and fail in one statement. Without a buffer
// nothing is formatted. With the label "hd" the text reads "flight model source hd: sprite species
// 7 is absent from both sources"; overlong text is cut.
bool VekFlightSpriteCache_SpriteError(const VekFlightAssetSource* source, char* error, size_t error_size,
                                      const char* format, ...)
{
    if (!error || error_size == 0) return false;
    char inner[VEK_FLIGHT_SPRITE_MESSAGE_MAX];
    va_list args;
    va_start(args, format);
    std::vsnprintf(inner, sizeof(inner), format, args);
    va_end(args);
    const char* label = source && source->label ? source->label : "invalid";
    std::snprintf(error, error_size, "flight model source %s: %s", label, inner);
    return false;
}

// Any nonzero directory selects RES640. Directory 0 with archive 1 gives "RES320/SPECIES2.RXA", 19
// characters, so the buffer needs at least 20; a shorter one yields false with a cut path left in
// it.
bool VekFlightSpriteCache_XactPath(const VekSpeciesArchiveLocation* location, char* path, size_t path_size)
{
    static const char* const kArchives[3] = {"SPECIES.RXA", "SPECIES2.RXA", "SPECIES3.RXA"};
    if (!location || !path || path_size == 0 || location->archive > 2) return false;
    const char* directory = location->directory ? "RES640" : "RES320";
    const int n = std::snprintf(path, path_size, "%s/%s", directory, kArchives[location->archive]);
    return n > 0 && (size_t)n < path_size && n < VEK_FLIGHT_SPRITE_XACT_PATH_MAX;
}
