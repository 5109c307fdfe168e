/*
 * Brings each mission species' data into memory and works out the craft figures that depend on it.
 * fediskio_loadspecies clears the old handles and walks the archives; load_archive reads an
 * archive's index and visits just the entries that a species_table row asks for, and load_entry
 * puts each one in a handle block shared by the rows that match it. For shape entries it then
 * fills sizes and a spec_data row, from the shape bytes on classic logic or from the model on
 * VEK98 logic. Both routes meet in HardpointSource, from which assign_banks picks the weapon types
 * before fill_slots hands out slots. The current file, loadbuffer and s_lengths are shared state,
 * so archives are loaded strictly one after another.
 */
#include "game/flight/fediskio_species.h"

#include "assets/vek_flight_assets.h"
#include "game/flight/fediskio.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/modelmesh.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/frontend/shell.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "game/vek_recovered_data.h"
#include "ravik/xmem.h"
#include "services/vek_profile.h"

#include <cstdio>
#include <cstring>

// The longest name, SPECIES2, takes eight characters plus the terminator, which fills the nine
// bytes exactly.
const char speciesrxas[FEDISKIO_SPECIES_ARCHIVES][9] = {"SPECIES", "SPECIES2", "SPECIES3"};
// Just 19 values are given, so types 19 to 47 are zero. That keeps the special point types 25 to
// 31 out of the weapon banks.
const uint8_t weaponsystype[FEDISKIO_WEAPON_TYPES] = {0, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2};
uint8_t vek98_flight_inverse_palette[FEDISKIO_INVERSE_PALETTE_BYTES];

namespace {

enum : uint32_t {
    SHAPE_HEADER = 34,
    COMPONENT_BYTES = 64,
    HARDPOINT_BYTES = 16,
    MAX_ENTRIES = 4096, // the 16-bit index length over 16
};

uint32_t s_lengths[MAX_ENTRIES];

// Values are put together byte by byte, low byte first, because fields in a shape or index may lie
// at addresses unsuitable for a direct 16-bit or 32-bit read.
uint16_t u16_at(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
int16_t i16_at(const uint8_t* p) { return (int16_t)u16_at(p); }
int32_t i32_at(const uint8_t* p) { return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24)); }

bool training_mission(void) { return mission.training != 0; }

// A row wants an entry when source_flags has bit 2, archive and entry number agree, and load_flags
// has at least one of the 0x18 bits. Rows with load flag 0x40 count in training missions only.
bool species_matches(const VekSpecies& s, int32_t archive, uint32_t entry)
{
    if (!(s.source_flags & 2) || s.archive != archive || s.entry != entry) return false;
    if (!(s.load_flags & 0x18)) return false;
    return training_mission() || !(s.load_flags & 0x40);
}

// Called before and after each loaded entry so that the picture is presented again during a long
// load; it does nothing unless the display uses DX5.
void present_on_dx5(void)
{
    if (!VekGameShell_DisplayUsesDx5()) return;
    VekGameVek98_BlitOffscreen();
    VekGameVek98_PresentFrame();
}

// Reads n bytes of the current file.
void read_bytes(uint8_t* dst, uint32_t n)
{
    // The block size is passed as 16 bits, so larger reads are split: 150000 bytes go as 65535,
    // 65535 and 18930.
    while (n) {
        uint16_t part = n > 0xFFFF ? 0xFFFF : (uint16_t)n;
        fediskio_readfileblock(dst, 1, part, fileptr);
        dst += part;
        n -= part;
    }
}

// The globals are unlocked just for the allocation and locked again before the result is tested. A
// handle of zero or less means failure, which leaves 0 free to mean "no shape" in species_table.
RavikHandle allocate(uint32_t bytes)
{
    fediskio_UnlockGlobals();
    RavikHandle h = xmemhdl_Alloc_Handle(bytes, 0);
    fediskio_RelockGlobals();
    if (h <= 0) fediskio_fatalerror(0);
    return h;
}

// ---- Craft figures ---------------------------------------------------------------

// One hardpoint as the slot rules see it.
struct Hardpoint {
    int32_t type;
    int16_t slot_pos[3];   // coordinates a slot takes
    int32_t group_type;    // component or mesh type
    uint8_t group;         // component or mesh number
    uint8_t pair;          // pair byte a twin partner receives
};

// The hardpoints of a classic shape or of a model, in order.
struct HardpointSource {
    bool vek98;
    const uint8_t* shape;  // classic: the shape, components from `first`
    uint32_t first;
    int32_t groups;
    uint8_t species;

    int32_t count(int32_t g) const
    {
        // The hardpoint count is byte 43 of the component block. The list itself starts at the
        // offset in bytes 46 and 47, counted from the start of that block and not of the shape.
        if (vek98) return modelmesh_counthardpoints(species, g);
        return shape[first + COMPONENT_BYTES * (uint32_t)g + 43];
    }

    Hardpoint get(int32_t g, int32_t i) const
    {
        Hardpoint h{};
        h.group = (uint8_t)g;
        if (vek98) {
            int32_t x, y, z;
            modelmesh_gethardpoint(species, g, i, &h.type, &x, &y, &z);
            h.group_type = modelmesh_gettype(species, g);
            h.pair = (uint8_t)modelmesh_getalternatehardpointindex(species, g, i);
            // Slot positions of this species are halved, while fediskio_fillinspec_vek98 reads the
            // model's coordinates itself and so stores its special points at full size.
            if (species == 53) {
                x /= 2;
                y /= 2;
                z /= 2;
            }
            // Model y and z change places here, matching the order in which store_extents and the
            // special points store them. Classic coordinates are already in stored order.
            h.slot_pos[0] = (int16_t)x;
            h.slot_pos[1] = (int16_t)z;
            h.slot_pos[2] = (int16_t)y;
            return h;
        }
        const uint8_t* block = shape + first + COMPONENT_BYTES * (uint32_t)g;
        const uint8_t* p = block + u16_at(block + 46) + HARDPOINT_BYTES * (uint32_t)i;
        h.type = (int8_t)p[0];
        // Classic coordinates are halved by an arithmetic shift, which rounds downwards: 7 becomes
        // 3 and -5 becomes -3.
        for (int32_t c = 0; c < 3; ++c) h.slot_pos[c] = (int16_t)(i16_at(p + 2 + 2 * c) >> 1);
        h.group_type = u16_at(block);
        h.pair = p[12];
        return h;
    }
};

int32_t weapon_kind(int32_t type)
{
    return type >= 0 && type < FEDISKIO_WEAPON_TYPES ? weaponsystype[type] : 0;
}

bool gunner_arrangement(int32_t group_type, uint8_t genus, bool vek98)
{
    if (group_type == 4 || group_type == 5 || group_type == 21) return true;
    return genus == 4 || genus == 5 || (vek98 && genus == 3);
}

// Weapon kinds and banks.
void assign_banks(VekSpec& row, const HardpointSource& src)
{
    uint8_t genus = species_table[src.species].genus;
    for (int32_t g = 0; g < src.groups; ++g) {
        for (int32_t i = 0; i < src.count(g); ++i) {
            Hardpoint h = src.get(g, i);
            int32_t kind = weapon_kind(h.type);
            if (kind == 0) continue;
            // Banks store the type plus 136, so a used bank is never 0 and 0 can mean empty.
            // fill_bank undoes this by adding 120 in 8 bits: type 5 is stored as 141, and 141 +
            // 120 = 261 wraps back to 5.
            uint8_t sp = (uint8_t)(h.type + 136);
            if (sp == row.laser_type[0] || sp == row.laser_type[1] || sp == row.warhead_species[0] ||
                sp == row.warhead_species[1]) {
                continue;
            }
            if (kind == 1) {
                int32_t b = row.laser_type[0] == 0 ? 0 : row.laser_type[1] == 0 ? 1 : -1;
                if (b < 0) continue;
                row.laser_type[b] = sp;
                // The first hardpoint of a type decides the arrangement, since later ones of the
                // same type are skipped above. The component or genus test comes first, so it
                // outranks types 5 and 16.
                row.laser_arrangement[b] = gunner_arrangement(h.group_type, genus, src.vek98) ? 2
                                           : (h.type == 5 || h.type == 16)                   ? 1
                                                                                              : 0;
            } else {
                int32_t b = row.warhead_species[0] == 0 ? 0 : row.warhead_species[1] == 0 ? 1 : -1;
                if (b < 0) continue;
                row.warhead_species[b] = sp;
            }
        }
    }
}

// Gives the bank's hardpoints the next free slots; false when no slot was free.
bool fill_bank(VekSpec& row, const HardpointSource& src, uint8_t species_of_bank, bool pairs, int32_t& next,
               uint8_t& first, uint8_t& last, uint8_t& count)
{
    // A full table is the sole cause of a false result. A bank without a matching hardpoint still
    // returns true and leaves first, last and count as they were.
    if (next >= FEDISKIO_SLOTS) return false;
    int32_t start = next;
    int32_t pending = -1;
    int32_t wanted = (uint8_t)(species_of_bank + 120);
    for (int32_t g = 0; g < src.groups && next < FEDISKIO_SLOTS; ++g) {
        for (int32_t i = 0; i < src.count(g) && next < FEDISKIO_SLOTS; ++i) {
            Hardpoint h = src.get(g, i);
            // Classic types are signed bytes while wanted is 0 to 255, so the classic side is
            // compared as an unsigned byte.
            if ((src.vek98 ? h.type : (uint8_t)h.type) != wanted) continue;
            // For lasers on component types 4 and 21, matching hardpoints are taken in twos: the
            // first gets a slot, the second gets none and just leaves its pair byte as the twin of
            // that slot. Four such hardpoints therefore use two slots. A slot without a partner
            // keeps 255.
            if (pending >= 0) {
                row.hardpoints[pending].twin = h.pair;
                pending = -1;
                continue;
            }
            VekSpecHardpoint& slot = row.hardpoints[next];
            memcpy(slot.pos, h.slot_pos, sizeof slot.pos);
            if (pairs || src.vek98) slot.twin = 255;
            slot.component = h.group;
            if (pairs && (h.group_type == 4 || h.group_type == 21)) pending = next;
            ++next;
        }
    }
    if (next > start) {
        first = (uint8_t)start;
        last = (uint8_t)(next - 1);
        count = (uint8_t)(next - start);
    }
    return true;
}

// All four banks draw on one running slot number, lasers before warheads, so each bank's slots are
// contiguous. If the lasers use all 16 slots, the warhead banks are cleared to 0 rather than left
// naming a weapon without slots.
void fill_slots(VekSpec& row, const HardpointSource& src)
{
    int32_t next = 0;
    for (int32_t b = 0; b < 2; ++b) {
        if (row.laser_type[b] == 0) continue;
        if (!fill_bank(row, src, row.laser_type[b], true, next, row.laser_first[b], row.laser_last[b],
                       row.laser_count[b])) {
            row.laser_type[b] = 0;
            row.laser_arrangement[b] = 0;
        }
    }
    for (int32_t b = 0; b < 2; ++b) {
        if (row.warhead_species[b] == 0) continue;
        if (!fill_bank(row, src, row.warhead_species[b], false, next, row.warhead_first[b], row.warhead_last[b],
                       row.warhead_count[b])) {
            row.warhead_species[b] = 0;
        }
    }
}

// Halves the three extents together until none exceeds 640, which keeps their proportions, and
// adds the number of halvings to the caller's shift. For example 1500, 600, 300 becomes 375, 150,
// 75 with a count of 2. The second and third are stored swapped.
void store_extents(VekSpec& row, int32_t x, int32_t y, int32_t z, int32_t shift)
{
    int32_t count = 0;
    while (x > FEDISKIO_EXTENT_MAX || y > FEDISKIO_EXTENT_MAX || z > FEDISKIO_EXTENT_MAX) {
        x >>= 1;
        y >>= 1;
        z >>= 1;
        ++count;
    }
    row.scale_shift = (uint16_t)(count + shift);
    row.extents[0] = (uint16_t)x;
    row.extents[1] = (uint16_t)z;
    row.extents[2] = (uint16_t)y;
}

// A special point: (a, b, c) with b, c as the pair rules read them.
void special_point(VekSpec& row, int32_t type, int16_t a, int16_t b, int16_t c)
{
    switch (type) {
    case 25: row.point25[0] = a; row.point25[1] = b; row.point25[2] = c; break;
    case 26: row.point26[0] = a; row.point26[1] = b; row.point26[2] = c; break;
    // Types 27 to 30 each set one end of a pair, and all four write common_third, so the last of
    // them in hardpoint order decides it. Types 25, 26 and 31 likewise keep the last point seen.
    case 27: row.max_pair[1] = b; row.common_third = c; break;
    case 28: row.max_pair[0] = b; row.common_third = c; break;
    case 29: row.min_pair[1] = b; row.common_third = c; break;
    case 30: row.min_pair[0] = b; row.common_third = c; break;
    case 31: row.point31[0] = c; row.point31[1] = b; break;
    default: break;
    }
}

// The classic shape's component blocks and hardpoint lists lie inside it.
bool shape_fits(const uint8_t* shape, uint32_t length, uint32_t* first)
{
    if (!shape || length < SHAPE_HEADER) return false;
    uint32_t start = SHAPE_HEADER + 6u * shape[31];
    uint32_t components = shape[30];
    if ((uint64_t)start + (uint64_t)COMPONENT_BYTES * components > length) return false;
    for (uint32_t g = 0; g < components; ++g) {
        const uint8_t* block = shape + start + COMPONENT_BYTES * g;
        uint64_t list = (uint64_t)start + COMPONENT_BYTES * g + u16_at(block + 46);
        if (list + (uint64_t)HARDPOINT_BYTES * block[43] > length) return false;
    }
    *first = start;
    return true;
}

// ---- Archives --------------------------------------------------------------------

[[noreturn]] void corrupt(void) { fediskio_fatalerror(1); }

// Bit 1 of form marks a shape and is tested before bit 2, an image; anything else is kept raw.
// Each branch must consume exactly length bytes of the file, because load_archive seeks relative
// to where this stops.
void load_entry(int32_t archive, uint32_t entry, uint32_t length, uint8_t form)
{
    bool vek98 = VekProfile_UsesVek98Logic();
    RavikHandle h;
    uint8_t* data;
    uint32_t shape_length = 0;
    if (form & 1) {
        if (length < 2) corrupt();
        uint8_t skip[2];
        // The first two bytes are read only to move past them; the block holds the shape alone, so
        // its offsets count from data.
        read_bytes(skip, 2);
        shape_length = length - 2;
        h = allocate(shape_length);
        data = static_cast<uint8_t*>(xmemhdl_Lock_Handle(h));
        read_bytes(data, shape_length);
        if (!vek98) {
            uint32_t first;
            if (!shape_fits(data, shape_length, &first)) corrupt();
        }
    } else if (form & 2) {
        if (length < 8) corrupt();
        uint8_t ab[8];
        read_bytes(ab, 8);
        int32_t a = i32_at(ab), b = i32_at(ab + 4);
        int64_t p = (vek98 && g_flight16bppBytesPerPixel == 2) ? 2 : bytesPerPixel;
        // The block is sized for pixels in the display format, not for the file: a = 1000 and b =
        // 5000 at 2 bytes per pixel need 11000 bytes. The total may not be below length, or the
        // read that follows would overrun the block.
        int64_t total = (int64_t)a + p * (int64_t)b;
        if (a < 8 || b < 0 || total < (int64_t)length || total > INT32_MAX) corrupt();
        h = allocate((uint32_t)total);
        data = static_cast<uint8_t*>(xmemhdl_Lock_Handle(h));
        memcpy(data, ab, 8);
        read_bytes(data + 8, length - 8);
        if (vek98 && g_flight16bppBytesPerPixel == 2) {
            rtsvga2_remapRGBImage_vek98(data, (uint32_t)total);
        } else {
            rtsvga2_remapRGBImage(data, (uint32_t)total);
        }
    } else {
        h = allocate(length);
        data = static_cast<uint8_t*>(xmemhdl_Lock_Handle(h));
        read_bytes(data, length);
    }
    // Every matching row gets the same handle, and rows with the shape bit also get their figures.
    // The block must stay locked until the loop ends because fediskio_fillinspec reads data
    // directly.
    for (int32_t s = 0; s < VEK_SPECIES_COUNT; ++s) {
        VekSpecies& sp = species_table[s];
        if (!species_matches(sp, archive, entry)) continue;
        sp.shape_handle = (uint16_t)h;
        if (!(form & 1)) continue;
        if (vek98) {
            fediskio_fillinspec_vek98(sp.spec, (uint8_t)s);
        } else {
            fediskio_fillinspec(data, shape_length, sp.spec, (uint8_t)s);
        }
    }
    xmemhdl_Unlock_Handle(h);
}

void load_archive(int32_t archive)
{
    char name[FEDISKIO_NAME_BYTES];
    bool large = flightResolution == 257 || flightResolution == 273 || flightResolution == 511;
    snprintf(name, sizeof name, "%s%s.rxa", large ? "RES640/" : "RES320/", speciesrxas[archive]);
    fediskio_tryopenfile(1, name, "rb", 1);
    const FediskioStorageOps* ops = fediskio_StorageOps();
    int64_t file_length = ops->file_length ? ops->file_length(fileptr) : 0;
    if (file_length < 16) corrupt();
    uint8_t header[16];
    read_bytes(header, 16);
    int32_t index_length = i32_at(header + 12);
    // The index goes into loadbuffer, so besides being whole 16-byte records inside the file it
    // may not exceed fediskio_ScreenBytes().
    if (index_length < 0 || index_length % 16 != 0 || !loadbuffer ||
        (uint32_t)index_length > fediskio_ScreenBytes() || 16 + (int64_t)index_length > file_length) {
        corrupt();
    }
    read_bytes(loadbuffer, (uint32_t)index_length);
    // The 16-bit cast limits the count to 4095, within s_lengths. The lengths are copied out first
    // so that the entry loop does not depend on loadbuffer.
    uint32_t entries = (uint16_t)index_length / 16u;
    for (uint32_t k = 0; k < entries; ++k) s_lengths[k] = (uint32_t)i32_at(loadbuffer + 16 * k + 12);

    bool vek98 = VekProfile_UsesVek98Logic();
    (void)vek98;
    int64_t position = 16 + (int64_t)index_length; // where the next entry's header starts
    // skip is the relative distance to the next wanted data, starting with that entry's own
    // 16-byte header. Passing over an unwanted entry of 100 bytes raises it from 16 to 132.
    // position tracks the absolute place for the bounds check.
    int64_t skip = 16;
    for (uint32_t k = 0; k < entries; ++k) {
        uint32_t length = s_lengths[k];
        int32_t last = -1;
        for (int32_t s = 0; s < VEK_SPECIES_COUNT; ++s) {
            if (species_matches(species_table[s], archive, k)) last = s;
        }
        if (last < 0) {
            skip += (int64_t)length + 16;
            position += (int64_t)length + 16;
            continue;
        }
        if (position + 16 + (int64_t)length > file_length) corrupt();
        present_on_dx5();
        if (ops->seek && ops->seek(fileptr, skip, 1) != 0) corrupt();
        // When several rows share an entry, the flags of the last one decide how it is read.
        load_entry(archive, k, length, species_table[last].load_flags);
        present_on_dx5();
        position += (int64_t)length + 16;
        skip = 16;
    }
    fediskio_tryclosefile(0);
}

// Reads a 65536-byte inverse table; false when the file is missing or of another size.
bool read_inverse_table(const char* name)
{
    if (!fediskio_tryopenfile(1, name, "rb", 0)) return false;
    const FediskioStorageOps* ops = fediskio_StorageOps();
    bool fits = ops->file_length && ops->file_length(fileptr) == FEDISKIO_INVERSE_PALETTE_BYTES;
    if (fits) read_bytes(vek98_flight_inverse_palette, FEDISKIO_INVERSE_PALETTE_BYTES);
    fediskio_tryclosefile(0);
    return fits;
}

// Tries the mission's own table first, named by replacing the last three characters of the mission
// file name with inv, then newpal.inv, and computes the table if neither fits. missionfilename is
// edited in place, so the saved characters are put back whether or not the read worked.
void load_inverse_palette(void)
{
    g_inversePaletteTable = vek98_flight_inverse_palette;
    bool loaded = false;
    size_t n = strnlen(missionfilename, sizeof missionfilename);
    if (n > 2) {
        char saved[3];
        memcpy(saved, missionfilename + n - 3, 3);
        memcpy(missionfilename + n - 3, "inv", 3);
        loaded = read_inverse_table(missionfilename);
        memcpy(missionfilename + n - 3, saved, 3);
    }
    if (!loaded) loaded = read_inverse_table("newpal.inv");
    if (!loaded) VekGameVek98_BuildInversePalette(vek98_flight_inverse_palette, 64, 256);
    VekGameVek98_ResetShadeTables();
}

} // namespace

// The shape is validated before anything is written. The size words are set even without a craft
// row, so species with no spec still get them.
bool fediskio_fillinspec(const uint8_t* shape, uint32_t length, uint8_t spec, uint8_t species)
{
    uint32_t first;
    if (species >= VEK_SPECIES_COUNT || !shape_fits(shape, length, &first)) return false;
    VekSpecies& sp = species_table[species];
    int8_t shift = (int8_t)shape[32];
    uint32_t size = u16_at(shape + 12) / 2u;
    if (shift != 0) size <<= ((uint32_t)shift & 31u);
    sp.size = (uint16_t)size;
    sp.half_size = (uint16_t)(u16_at(shape + 12) / 4u);
    if (spec == VEK_SPEC_NONE || spec >= VEK_SPEC_COUNT) return true;
    VekSpec& row = spec_data[spec];
    store_extents(row, u16_at(shape + 6) / 2, u16_at(shape + 8) / 2, u16_at(shape + 10) / 2, shift);
    // Shifting by 17 takes the signed upper word and halves it: an upper word of 300 gives 150.
    // This only seeds a pair whose first value is 0, and must come before the hardpoint loop,
    // where types 27 to 30 overwrite single ends with exact values.
    if (row.min_pair[0] == 0) row.min_pair[0] = row.min_pair[1] = (int16_t)(i32_at(shape + 20) >> 17);
    if (row.max_pair[0] == 0) row.max_pair[0] = row.max_pair[1] = (int16_t)(i32_at(shape + 26) >> 17);

    HardpointSource src{false, shape, first, shape[30], species};
    for (int32_t g = 0; g < src.groups; ++g) {
        for (int32_t i = 0; i < src.count(g); ++i) {
            Hardpoint h = src.get(g, i);
            // slot_pos holds a/2, b/2, c/2.
            special_point(row, h.type, h.slot_pos[0], h.slot_pos[1], h.slot_pos[2]);
        }
    }
    assign_banks(row, src);
    fill_slots(row, src);
    return true;
}

// Follows the same steps as fediskio_fillinspec with the model's bounds in place of the header.
// Those bounds are used without halving, and the starting scale shift is 0.
void fediskio_fillinspec_vek98(uint8_t spec, uint8_t species)
{
    if (species >= VEK_SPECIES_COUNT) return;
    modelmesh_require_craft_capacity(species);
    VekSpecies& sp = species_table[species];
    int32_t size = modelbounds_getmaxextent(species);
    sp.size = (uint16_t)size;
    sp.half_size = (uint16_t)(size >> 1);
    if (spec == VEK_SPEC_NONE || spec >= VEK_SPEC_COUNT) return;
    VekSpec& row = spec_data[spec];
    store_extents(row, modelbounds_getsizex(species), modelbounds_getsizey(species), modelbounds_getsizez(species), 0);
    if (row.min_pair[0] == 0) row.min_pair[0] = row.min_pair[1] = (int16_t)modelbounds_getminz(species);
    if (row.max_pair[0] == 0) row.max_pair[0] = row.max_pair[1] = (int16_t)modelbounds_getmaxz(species);

    HardpointSource src{true, nullptr, 0, modelmesh_getcount(species), species};
    for (int32_t g = 0; g < src.groups; ++g) {
        for (int32_t i = 0; i < src.count(g); ++i) {
            int32_t type, x, y, z;
            modelmesh_gethardpoint(species, g, i, &type, &x, &y, &z);
            special_point(row, type, (int16_t)x, (int16_t)z, (int16_t)y);
        }
    }
    assign_banks(row, src);
    fill_slots(row, src);
}

void fediskio_loadspecies(void)
{
    bool vek98 = VekProfile_UsesVek98Logic();
    // The inverse palette is needed only by the software renderer at one byte per pixel.
    if (vek98 && g_useHardware3D == 0 && g_flight16bppBytesPerPixel == 1) load_inverse_palette();
    if (vek98) {
        // The model generation has to begin before the archives load, since load_entry already
        // queries the models for sizes and hardpoints. The message starts empty so that a failure
        // without text falls back to the fixed wording.
        VekModelApi api = VekFlightAssets_ModelApi();
        char message[256] = "";
        if (api.begin_generation && !api.begin_generation(api.context, message, sizeof message)) {
            shell_programexit(message[0] ? message : "VEK98 model generation failed");
        }
        g_hardwarePixelFormatAvailable = 1;
    }
    // Handles from an earlier mission are dropped first, so a species this mission does not load
    // reads as 0 instead of pointing at an old block.
    for (VekSpecies& s : species_table) s.shape_handle = 0;
    for (int32_t a = 0; a < FEDISKIO_SPECIES_ARCHIVES; ++a) load_archive(a);
    fediskio_RelockGlobals();
    if (vek98) {
        // The mesh cache is built after all archives and while the pixel format flag is still set;
        // the flag covers just this loading phase.
        modelmesh_buildobjecttypemeshcache();
        g_hardwarePixelFormatAvailable = 0;
        const uint8_t deep_space[3] = {0, 0, 2};
        // The palette entry nearest to a very dark blue serves as both the colour key and the deep
        // space colour, so the two share one index.
        uint8_t index = (uint8_t)rtsvga2_findNearestColor(deep_space, rtsvga2_vgapalette, 0, 256);
        g_flightColorKeyIndex = index;
        deepspacecolor = index;
    }
    VekRecoveredData_AdvanceMissionLoadGeneration();
}
