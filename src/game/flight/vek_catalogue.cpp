/*
 * Turns the flight's YAML catalogue into the live tables the flight reads: species, craft data,
 * formations, platform parts and planet palettes. A load parses the text, and the read functions
 * check every row into a scratch catalogue, stopping at the first error with a message that names
 * the file, line, row and field. When the whole document passes, the scratch copy replaces the
 * installed one, which is then copied out to the live tables. A failed load therefore leaves both
 * the installed catalogue and the live tables as they were. Static storage holds the catalogues,
 * so loads share state and must not overlap.
 */
#include "game/flight/vek_catalogue.h"

#include "game/flight/create.h"
#include "game/flight/projectile.h"
#include "game/flight/vek_species.h"
#include "game/flight/vek_world.h"
#include "platform/nimbra_config.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_vfs.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// The live tables. They are copies of the installed catalogue, so a change made to them lasts
// until the next VekCatalogue_Reset.
VekSpecies species_table[VEK_SPECIES_COUNT];
VekSpec spec_data[VEK_SPEC_COUNT];
// Runs parallel to spec_data: entry k is 1 when craft data row k has component-boxes set.
uint8_t spec_component_flags[VEK_SPEC_COUNT];

const char* const VEK_CATALOGUE_PATH = "flight/catalogue.yaml";

namespace {

// Genus by species range (first, last inclusive, genus).
constexpr uint8_t kGenusRanges[][3] = {
    {1, 16, 0},    {17, 23, 1},   {24, 25, 2},   {26, 41, 3},   {55, 59, 3},   {42, 54, 4},
    {60, 69, 5},   {70, 74, 9},   {80, 84, 9},   {75, 79, 8},   {86, 86, 10},  {100, 109, 10},
    {85, 85, 11},  {89, 97, 11},  {110, 113, 11}, {87, 87, 12}, {114, 126, 12}, {88, 88, 14},
    {98, 99, 14},  {127, 136, 13}, {137, 160, 7},
};

// Family each genus implies (255: no genus of that number).
constexpr uint8_t kFamilyOfGenus[15] = {0, 0, 0, 0, 0, 0, 255, 1, 2, 2, 2, 3, 4, 5, 6};

// Formation 0 is fixed: the flight's own formation, also when no catalogue is loaded.
constexpr int16_t kFormation0[3][VEK_CATALOGUE_PLACES] = {
    {0, 1, -1, 2, -2, 3}, {0, -1, -1, -2, -2, -3}, {0, 0, 0, 0, 0, 0}};

// Bits of three separate fields share this enum with some species numbers. SOURCE_ goes into
// source_flags, LOAD_ into load_flags and FLAG_ into flags, so equal values such as LOAD_SHAPE and
// FLAG_RADAR do not clash. Lasers take species 137 to 142 and warhead banks pick from 143 to 154.
enum : uint8_t {
    SOURCE_ARCHIVE = 0x02,
    LOAD_SHAPE = 0x01,
    LOAD_SPRITE = 0x02,
    LOAD_ALWAYS = 0x08,
    LOAD_TRAINING = 0x40,
    FLAG_RADAR = 0x01,
    FLAG_TARGET = 0x02,
    FLAG_BACKDROP = 0x20,
    FLAG_VARIANT = 0x40,
    FLAG_STATIC = 0x80,
    SPECIES_FIRST_PROJECTILE = 137,
    SPECIES_FIRST_WARHEAD = 143,
    SPECIES_LAST_TABLED = 154,
};

// One complete catalogue: what a load builds before it is installed.
struct Catalogue {
    // Indexed by species number; the spec field inside leads to a row of specs, or is
    // VEK_SPEC_NONE.
    VekSpecies species[VEK_SPECIES_COUNT];
    VekSpec specs[VEK_SPEC_COUNT];
    uint8_t component_flags[VEK_SPEC_COUNT];
    // One array for each axis, with the formations end to end: place p of formation f is at f *
    // VEK_CATALOGUE_PLACES + p.
    int16_t form[3][VEK_FORMATION_PLACES];  // x across, y along, z up
    // Platform after platform, one byte a part: a component number 0 to 39, or 255 for none.
    uint8_t platform_parts[VEK_PLATFORM_PARTS];
    // Three bytes a colour, each 0 to 63, so colour i starts at byte 3 * i.
    uint8_t palettes[VEK_PLANET_PALETTES][VEK_CATALOGUE_PALETTE_COLOURS * 3];
    char species_names[VEK_SPECIES_COUNT][VEK_CATALOGUE_NAME_BYTES];
    char spec_names[VEK_SPEC_COUNT][VEK_CATALOGUE_NAME_BYTES];
    char formation_names[VEK_CATALOGUE_FORMATIONS][VEK_CATALOGUE_NAME_BYTES];
    // The archive entry's form: 's' shape, 'p' sprite, 'd' data, or 0 for a species without an
    // archive entry.
    char forms[VEK_SPECIES_COUNT];
};

// planetpalptrs points into this object once a catalogue is loaded, so it is overwritten in place
// and never moved or freed.
Catalogue s_installed;  // the loaded catalogue
// After a failed load this holds a half-read catalogue; the next install clears it with bare_rows
// before reading.
Catalogue s_work;       // the one being checked
// Decides whether VekCatalogue_Reset hands out the palettes or null pointers.
bool s_loaded;

// The ranges cover species 1 to 160 without overlap, so their order in the table does not matter.
// Species 55 gives genus 3 and species 60 gives genus 5. A number outside them gives 0, which is
// also the genus of species 1 to 16, so genus 0 alone does not prove that a species is in the
// table.
uint8_t genus_of(int32_t species)
{
    for (const auto& range : kGenusRanges) {
        if (species >= range[0] && species <= range[1]) return range[2];
    }
    return 0;
}

// The starting point of every catalogue. The readers rely on its zeros: an optional field that is
// absent is often just left alone, and a zero laser type or warhead species means there is no
// bank.
void bare_rows(Catalogue* c)
{
    memset(c, 0, sizeof *c);
    for (int32_t i = 0; i < VEK_SPECIES_COUNT; ++i) {
        // Zero is a real craft data row, so "no row" has to be written explicitly after the
        // memset.
        c->species[i].spec = VEK_SPEC_NONE;
        c->species[i].genus = genus_of(i);
    }
    // Fills only the first places of each axis, which belong to formation 0; the other formations
    // stay at zero.
    for (int32_t a = 0; a < 3; ++a) memcpy(c->form[a], kFormation0[a], sizeof kFormation0[a]);
    // 255 is the value read_platforms stores for "none", so without a catalogue no platform part
    // names a component.
    memset(c->platform_parts, 255, sizeof c->platform_parts);
}

// Copies a catalogue over the live tables. The copies are sized by the destination, so each live
// array must match its field in Catalogue in size and layout.
void apply(const Catalogue* c, bool palettes)
{
    memcpy(species_table, c->species, sizeof species_table);
    memcpy(spec_data, c->specs, sizeof spec_data);
    memcpy(spec_component_flags, c->component_flags, sizeof spec_component_flags);
    memcpy(_formposx, c->form[0], sizeof _formposx);
    memcpy(_formposy, c->form[1], sizeof _formposy);
    memcpy(_formposz, c->form[2], sizeof _formposz);
    memcpy(componentsgone, c->platform_parts, sizeof componentsgone);
    // The palettes are lent, not copied: the pointers stay valid only as long as c does, which is
    // why callers pass s_installed and not s_work. With no catalogue loaded they are null.
    for (int32_t i = 0; i < VEK_PLANET_PALETTES; ++i) planetpalptrs[i] = palettes ? c->palettes[i] : nullptr;
}

// Its constructor fills the tables during static initialisation, so formation 0, the genera and
// the "none" values are in place before any load.
struct StartRows {
    StartRows()
    {
        bare_rows(&s_installed);
        apply(&s_installed, false);
    }
};

// Must stand below s_installed and the helpers it uses; nothing refers to it by name, and its
// construction is the whole effect.
StartRows s_start_rows;

// ---- Reading ----------------------------------------------------------------------

// Where the reader is: the row ("species row 12") and the message room.
struct Reader {
    // The caller's message buffer; it may be null or have size 0, and then the error is dropped
    // but the load still fails.
    char* message;
    size_t size;
    // table and row_at set this as reading moves on. Code that goes back to an earlier row must
    // set it again, or the message names the wrong row.
    char row[48];
    const char* path;
    // Set by the first failure and never cleared, so the first message is the one the caller sees.
    bool failed;
};

// The attribute lets the compiler check the arguments against the format; it counts r as parameter
// 1, so fmt is 4 and the values start at 5.
bool fail(Reader* r, const NimbraConfigNode* at, const char* field, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

// Returns false in every case, so that a reader can report and leave in one statement: return
// fail(...). For a missing field the node passed is the map that lacks it, which gives the message
// a line to point at.
bool fail(Reader* r, const NimbraConfigNode* at, const char* field, const char* fmt, ...)
{
    // A later failure must not overwrite the message of the first, which is nearer the cause.
    if (r->failed) return false;
    r->failed = true;
    char reason[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(reason, sizeof reason, fmt, ap);
    va_end(ap);
    // The node's own source path comes first, then the document's, then the standard catalogue
    // path.
    const char* path = NimbraConfigNode_SourcePath(at);
    if (!path) path = r->path ? r->path : VEK_CATALOGUE_PATH;
    if (r->message && r->size) {
        // Gives, for example, "flight/catalogue.yaml:12: species row 3: size: missing". A failure
        // that concerns the whole row or table has no field and shows "-". snprintf cuts a long
        // message to the buffer and still ends it.
        snprintf(r->message, r->size, "%s:%d: %s: %s: %s", path, (int)NimbraConfigNode_Line(at), r->row,
                 field ? field : "-", reason);
    }
    return false;
}

// An integer field in [lo, hi]; absent: `fallback` when optional, else an error.
bool int_field(Reader* r, const NimbraConfigNode* map, const char* key, int64_t lo, int64_t hi, bool required,
               int64_t fallback, int64_t* out)
{
    const NimbraConfigNode* n = NimbraConfigNode_MapGet(map, key);
    // The fallback is not checked against lo and hi, so a field may default to a value the
    // document could not give, as "spec" does with VEK_SPEC_NONE.
    if (!n) {
        if (required) return fail(r, map, key, "missing");
        *out = fallback;
        return true;
    }
    if (NimbraConfigNode_Type(n) != NIMBRA_CONFIG_INT) return fail(r, n, key, "not an integer");
    const int64_t v = NimbraConfigNode_Int(n, 0);
    // Callers narrow the result with a plain cast, so this range check is what keeps a value from
    // being cut: lo and hi must fit the field it ends up in.
    if (v < lo || v > hi) return fail(r, n, key, "%lld is outside %lld to %lld", (long long)v, (long long)lo, (long long)hi);
    *out = v;
    return true;
}

// Reads an optional flag. An absent key counts as false, and *out is set even when the value has
// the wrong type.
bool bool_field(Reader* r, const NimbraConfigNode* map, const char* key, bool* out)
{
    const NimbraConfigNode* n = NimbraConfigNode_MapGet(map, key);
    *out = false;
    if (!n) return true;
    if (NimbraConfigNode_Type(n) != NIMBRA_CONFIG_BOOL) return fail(r, n, key, "not true or false");
    *out = NimbraConfigNode_Bool(n, false);
    return true;
}

// Copies the required name out of the document, so it outlives the parsed file.
bool name_field(Reader* r, const NimbraConfigNode* map, char out[VEK_CATALOGUE_NAME_BYTES])
{
    const NimbraConfigNode* n = NimbraConfigNode_MapGet(map, "name");
    if (!n) return fail(r, map, "name", "missing");
    if (NimbraConfigNode_Type(n) != NIMBRA_CONFIG_STRING) return fail(r, n, "name", "not a text");
    const char* s = NimbraConfigNode_String(n, "");
    const size_t len = strlen(s);
    // The length is in bytes, and one byte of the array is kept for the terminator. An empty name
    // is refused, so an empty text from the name functions means there is no loaded name.
    if (len == 0 || len >= VEK_CATALOGUE_NAME_BYTES) return fail(r, n, "name", "must hold 1 to 31 characters");
    // The extra byte is the terminator.
    memcpy(out, s, len + 1);
    return true;
}

// Every key of the map is one of `keys` (null-terminated list).
bool known_keys(Reader* r, const NimbraConfigNode* map, const char* const* keys)
{
    // Checked first because the callers go on to look up keys in this node as a map.
    if (NimbraConfigNode_Type(map) != NIMBRA_CONFIG_MAP) return fail(r, map, nullptr, "not a map");
    for (uint64_t i = 0; i < NimbraConfigNode_MapCount(map); ++i) {
        const char* key = NimbraConfigNode_MapKeyAt(map, i);
        bool known = false;
        for (const char* const* k = keys; *k; ++k) known = known || strcmp(*k, key) == 0;
        if (!known) return fail(r, NimbraConfigNode_MapValueAt(map, i), key, "unknown field");
        // Compares the key with those before it, so the error points at the second of a pair.
        // Without this, a lookup by key would use one of the two values and drop the other without
        // a word.
        for (uint64_t j = 0; j < i; ++j) {
            if (strcmp(NimbraConfigNode_MapKeyAt(map, j), key) == 0)
                return fail(r, NimbraConfigNode_MapValueAt(map, i), key, "given twice");
        }
    }
    return true;
}

// A sequence of exactly `count` integers in [lo, hi] (`count` 0: 1 to `max`), the
// number found in *found.
bool int_list(Reader* r, const NimbraConfigNode* n, const char* key, int64_t lo, int64_t hi, uint64_t count,
              uint64_t max, int64_t* out, uint64_t* found)
{
    // A caller must give out room for count values, or for max when count is 0. After a failure
    // the first values may already have been written.
    if (NimbraConfigNode_Type(n) != NIMBRA_CONFIG_SEQUENCE) return fail(r, n, key, "not a list");
    const uint64_t k = NimbraConfigNode_SequenceCount(n);
    // With a count, max plays no part. With count 0 and max 5, lists of 1 to 5 values pass and an
    // empty one fails.
    if (count ? k != count : (k < 1 || k > max)) {
        return count ? fail(r, n, key, "needs %llu values, has %llu", (unsigned long long)count, (unsigned long long)k)
                     : fail(r, n, key, "needs 1 to %llu values, has %llu", (unsigned long long)max, (unsigned long long)k);
    }
    for (uint64_t i = 0; i < k; ++i) {
        const NimbraConfigNode* v = NimbraConfigNode_SequenceGet(n, i);
        // Values are numbered from 1 in the messages, though table rows are numbered from 0.
        if (NimbraConfigNode_Type(v) != NIMBRA_CONFIG_INT) return fail(r, v, key, "value %llu is not an integer", (unsigned long long)i + 1);
        const int64_t x = NimbraConfigNode_Int(v, 0);
        if (x < lo || x > hi)
            return fail(r, v, key, "value %llu (%lld) is outside %lld to %lld", (unsigned long long)i + 1, (long long)x,
                        (long long)lo, (long long)hi);
        out[i] = x;
    }
    // Entries of out past this number keep what the caller put there, which is how read_banks
    // supplies defaults.
    if (found) *found = k;
    return true;
}

// A sequence node of the document root with at most `count` rows; a row short of
// `count` is reported by row_at as missing.
const NimbraConfigNode* table(Reader* r, const NimbraConfigNode* root, const char* key, uint64_t count)
{
    // Until row_at names a row, errors are reported under the table's key.
    snprintf(r->row, sizeof r->row, "%s", key);
    const NimbraConfigNode* n = NimbraConfigNode_MapGet(root, key);
    // The comma expression reports the error and then returns null, since fail gives a bool.
    if (!n) return fail(r, root, nullptr, "missing"), nullptr;
    if (NimbraConfigNode_Type(n) != NIMBRA_CONFIG_SEQUENCE) return fail(r, n, nullptr, "not a list"), nullptr;
    if (NimbraConfigNode_SequenceCount(n) > count) {
        // Rows are numbered from 0, so row count is the first one too many, and the message points
        // at it.
        fail(r, NimbraConfigNode_SequenceGet(n, count), nullptr, "has %llu rows, %llu expected", (unsigned long long)NimbraConfigNode_SequenceCount(n),
             (unsigned long long)count);
        return nullptr;
    }
    return n;
}

// Row `index` of a table, named `what` row `index` in messages; null (and the row
// reported missing) past the table's end.
const NimbraConfigNode* row_at(Reader* r, const NimbraConfigNode* t, int32_t index, const char* what)
{
    // Set before the bounds check, so that a missing row is named too.
    snprintf(r->row, sizeof r->row, "%s row %d", what, index);
    if ((uint64_t)index < NimbraConfigNode_SequenceCount(t)) return NimbraConfigNode_SequenceGet(t, (uint64_t)index);
    fail(r, t, nullptr, "missing (the table ends before it)");
    return nullptr;
}

// The row's own number field equals its place in the table.
bool row_number(Reader* r, const NimbraConfigNode* row, const char* key, int64_t expected)
{
    // Each row states its own number, so a row that was left out, doubled or moved is caught at
    // that row instead of shifting the data of those after it.
    int64_t v = 0;
    if (!int_field(r, row, key, 0, 1000, true, 0, &v)) return false;
    if (v != expected) return fail(r, NimbraConfigNode_MapGet(row, key), key, "row %lld stands here (rows go in order, none missing)", (long long)v);
    return true;
}

// ---- Craft data ------------------------------------------------------------------

bool read_banks(Reader* r, const NimbraConfigNode* row, VekSpec* d)
{
    const NimbraConfigNode* lasers = NimbraConfigNode_MapGet(row, "lasers");
    if (lasers) {
        if (NimbraConfigNode_Type(lasers) != NIMBRA_CONFIG_SEQUENCE || NimbraConfigNode_SequenceCount(lasers) > 2)
            return fail(r, lasers, "lasers", "needs a list of at most 2 banks");
        for (uint64_t b = 0; b < NimbraConfigNode_SequenceCount(lasers); ++b) {
            const NimbraConfigNode* bank = NimbraConfigNode_SequenceGet(lasers, b);
            static const char* const kKeys[] = {"type", "hardpoints", "arrangement", nullptr};
            if (!known_keys(r, bank, kKeys)) return false;
            int64_t type = 0, arrangement = 0, hp[2] = {0, 0};
            // Accepts 137 to 142, the species below the first warhead.
            if (!int_field(r, bank, "type", SPECIES_FIRST_PROJECTILE, SPECIES_FIRST_WARHEAD - 1, true, 0, &type) ||
                !int_field(r, bank, "arrangement", 0, 2, true, 0, &arrangement))
                return false;
            const NimbraConfigNode* h = NimbraConfigNode_MapGet(bank, "hardpoints");
            if (!h) return fail(r, bank, "hardpoints", "missing");
            if (!int_list(r, h, "hardpoints", 0, 15, 2, 2, hp, nullptr)) return false;
            if (hp[0] > hp[1]) return fail(r, h, "hardpoints", "first %lld after last %lld", (long long)hp[0], (long long)hp[1]);
            d->laser_type[b] = (uint8_t)type;
            d->laser_arrangement[b] = (uint8_t)arrangement;
            d->laser_first[b] = (uint8_t)hp[0];
            d->laser_last[b] = (uint8_t)hp[1];
            // Both ends belong to the bank: hardpoints [2, 5] give 5 - 2 + 1 = 4 lasers, and [2,
            // 2] gives one.
            d->laser_count[b] = (uint8_t)(hp[1] - hp[0] + 1);
        }
    }
    const NimbraConfigNode* warheads = NimbraConfigNode_MapGet(row, "warheads");
    if (warheads) {
        if (NimbraConfigNode_Type(warheads) != NIMBRA_CONFIG_SEQUENCE || NimbraConfigNode_SequenceCount(warheads) > 2)
            return fail(r, warheads, "warheads", "needs a list of at most 2 banks");
        for (uint64_t b = 0; b < NimbraConfigNode_SequenceCount(warheads); ++b) {
            const NimbraConfigNode* bank = NimbraConfigNode_SequenceGet(warheads, b);
            static const char* const kKeys[] = {"species", "hardpoints", "count", nullptr};
            if (!known_keys(r, bank, kKeys)) return false;
            int64_t species = 0, count = 0, hp[2] = {0, 0};
            // 143 to 154. The range has to be checked before the lookup below, which uses species
            // - 137 as an index and so stays within 6 to 17.
            if (!int_field(r, bank, "species", SPECIES_FIRST_WARHEAD, SPECIES_LAST_TABLED, true, 0, &species) ||
                !int_field(r, bank, "count", 1, 255, true, 0, &count))
                return false;
            // Not every species in that range is a warhead, so the projectile table has the last
            // word.
            if (!projectile_is_warhead_type[species - SPECIES_FIRST_PROJECTILE])
                return fail(r, NimbraConfigNode_MapGet(bank, "species"), "species", "%lld is not a warhead", (long long)species);
            const NimbraConfigNode* h = NimbraConfigNode_MapGet(bank, "hardpoints");
            if (!h) return fail(r, bank, "hardpoints", "missing");
            if (!int_list(r, h, "hardpoints", 0, 15, 2, 2, hp, nullptr)) return false;
            if (hp[0] > hp[1]) return fail(r, h, "hardpoints", "first %lld after last %lld", (long long)hp[0], (long long)hp[1]);
            d->warhead_species[b] = (uint8_t)species;
            d->warhead_first[b] = (uint8_t)hp[0];
            d->warhead_last[b] = (uint8_t)hp[1];
            d->warhead_count[b] = (uint8_t)count;
        }
    }
    const NimbraConfigNode* points = NimbraConfigNode_MapGet(row, "hardpoints");
    uint64_t n = 0;
    if (points) {
        if (NimbraConfigNode_Type(points) != NIMBRA_CONFIG_SEQUENCE || NimbraConfigNode_SequenceCount(points) > 16)
            return fail(r, points, "hardpoints", "needs a list of at most 16 points");
        n = NimbraConfigNode_SequenceCount(points);
        for (uint64_t i = 0; i < n; ++i) {
            // Defaults for a point given as [x, y, z]: int_list leaves the last two alone, so twin
            // is 255 and component 0.
            int64_t v[5] = {0, 0, 0, 255, 0};
            uint64_t got = 0;
            if (!int_list(r, NimbraConfigNode_SequenceGet(points, i), "hardpoints", -32768, 32767, 0, 5, v, &got)) return false;
            // int_list lets 1 to 5 values through here, so lengths 1, 2 and 4 are turned away at
            // this step.
            if (got != 3 && got != 5) return fail(r, NimbraConfigNode_SequenceGet(points, i), "hardpoints", "a point is [x, y, z] or [x, y, z, twin, component]");
            // The list was checked against the range of a position; twin and component are bytes
            // with tighter limits and need their own test.
            if (got == 5 && (v[3] < 0 || v[3] > 255 || v[4] < 0 || v[4] > 39))
                return fail(r, NimbraConfigNode_SequenceGet(points, i), "hardpoints", "twin 0-255, component 0-39");
            VekSpecHardpoint& p = d->hardpoints[i];
            for (int32_t a = 0; a < 3; ++a) p.pos[a] = (int16_t)v[a];
            p.twin = (uint8_t)v[3];
            p.component = (uint8_t)v[4];
        }
    }
    // Every bank's hardpoints have points, and no two banks share one.
    uint32_t used = 0;
    // Marks a bank's hardpoints in a mask with one bit each; numbers stop at 15, so 32 bits are
    // enough. If lasers hold [0, 3] the mask is 0x0F, and a warhead bank [3, 4] then fails at
    // hardpoint 3. It runs after the points are read, because it needs their number n.
    auto claim = [&](const char* field, uint8_t first, uint8_t last) {
        for (int32_t h = first; h <= last; ++h) {
            if ((uint64_t)h >= n) return fail(r, row, field, "hardpoint %d has no point in hardpoints", h);
            if (used & (1u << h)) return fail(r, row, field, "hardpoint %d belongs to two banks", h);
            used |= 1u << h;
        }
        return true;
    };
    for (int32_t b = 0; b < 2; ++b) {
        // A zero type marks an unused bank; a bank that was read has at least 137 here. Without
        // the test an unused slot would claim hardpoint 0.
        if (d->laser_type[b] && !claim("lasers", d->laser_first[b], d->laser_last[b])) return false;
    }
    for (int32_t b = 0; b < 2; ++b) {
        if (d->warhead_species[b] && !claim("warheads", d->warhead_first[b], d->warhead_last[b])) return false;
    }
    return true;
}

// Reads an optional pair. When the key is absent, out keeps its contents, which are the zeros of
// the bare row.
bool pair_field(Reader* r, const NimbraConfigNode* map, const char* key, int16_t out[2])
{
    const NimbraConfigNode* n = NimbraConfigNode_MapGet(map, key);
    if (!n) return true;
    int64_t v[2];
    if (!int_list(r, n, key, -32768, 32767, 2, 2, v, nullptr)) return false;
    out[0] = (int16_t)v[0];
    out[1] = (int16_t)v[1];
    return true;
}

// Reads one craft data row into d. The plain numbers go into v first and are stored once they have
// all passed; the lists and maps after them are written as they are read.
bool read_spec(Reader* r, const NimbraConfigNode* row, int32_t index, VekSpec* d, uint8_t* component_flag, char* name)
{
    static const char* const kKeys[] = {
        "spec", "name", "points", "cockpit", "hyperdrive", "shield-generator", "shields", "hull", "disable", "speed",
        "acceleration", "deceleration", "pitch-rate", "roll-rate", "turn-rate", "bank", "push", "hit-tolerance", "eye",
        "extents", "scale-shift", "component-boxes", "lasers", "warheads", "hardpoints", "dock", "hangar", "tow", nullptr};
    if (!known_keys(r, row, kKeys) || !row_number(r, row, "spec", index) || !name_field(r, row, name)) return false;
    // The index ties each call below to its assignment further down, for example v[5] to "speed"
    // and top_speed. A new field needs a free index in both places.
    int64_t v[16];
    bool hyper = false, generator = false, boxes = false;
    if (!int_field(r, row, "points", 0, 255, true, 0, &v[0]) || !int_field(r, row, "cockpit", 0, 255, false, 0, &v[1]) ||
        !bool_field(r, row, "hyperdrive", &hyper) || !bool_field(r, row, "shield-generator", &generator) ||
        !bool_field(r, row, "component-boxes", &boxes) ||
        // Twice the strength must still fit a shield (computer craft start with that).
        !int_field(r, row, "shields", 0, 16383, true, 0, &v[2]) || !int_field(r, row, "hull", 1, 65535, true, 0, &v[3]) ||
        !int_field(r, row, "disable", 1, 65535, true, 0, &v[4]) || !int_field(r, row, "speed", 1, 3600, true, 0, &v[5]) ||
        !int_field(r, row, "acceleration", 1, 65535, true, 0, &v[6]) ||
        !int_field(r, row, "deceleration", 0, 65535, true, 0, &v[7]) ||
        !int_field(r, row, "pitch-rate", 1, 65535, true, 0, &v[8]) || !int_field(r, row, "roll-rate", 1, 65535, true, 0, &v[9]) ||
        !int_field(r, row, "turn-rate", 1, 65535, true, 0, &v[10]) || !int_field(r, row, "bank", 0, 32767, true, 0, &v[11]) ||
        !int_field(r, row, "push", 0, 65535, true, 0, &v[12]) || !int_field(r, row, "hit-tolerance", 1, 255, true, 0, &v[13]) ||
        !int_field(r, row, "scale-shift", 0, 8, false, 0, &v[14]))
        return false;
    // Equal values are allowed, so a craft may have its disable level at full hull strength.
    if (v[4] > v[3]) return fail(r, NimbraConfigNode_MapGet(row, "disable"), "disable", "%lld is above the hull %lld", (long long)v[4], (long long)v[3]);
    d->points = (uint8_t)v[0];
    d->cockpit_class = (uint8_t)v[1];
    d->hyperdrive = hyper ? 1 : 0;
    d->shield_generator = generator ? 1 : 0;
    // The limit 16383 gives 2 * 16383 = 32766, which still fits an int16_t; 16384 would not.
    d->shield_strength = (int16_t)v[2];
    d->hull_strength = (uint16_t)v[3];
    d->disable_level = (uint16_t)v[4];
    d->top_speed = (uint16_t)v[5];
    d->acceleration = (uint16_t)v[6];
    d->deceleration = (uint16_t)v[7];
    d->rate0 = (uint16_t)v[8];
    d->rate1 = (uint16_t)v[9];
    d->rate2 = (uint16_t)v[10];
    d->bank_factor = (int16_t)v[11];
    d->push_limit = (uint16_t)v[12];
    d->hit_tolerance = (uint8_t)v[13];
    d->scale_shift = (uint16_t)v[14];
    *component_flag = boxes ? 1 : 0;

    // Used for the extents and again for each hangar point.
    int64_t three[3];
    const NimbraConfigNode* ext = NimbraConfigNode_MapGet(row, "extents");
    if (!ext) return fail(r, row, "extents", "missing");
    if (!int_list(r, ext, "extents", 1, 640, 3, 3, three, nullptr)) return false;
    for (int32_t a = 0; a < 3; ++a) d->extents[a] = (uint16_t)three[a];
    // Optional; without it both eye offsets stay 0.
    const NimbraConfigNode* eye = NimbraConfigNode_MapGet(row, "eye");
    if (eye) {
        int64_t e[2];
        if (!int_list(r, eye, "eye", -32768, 32767, 2, 2, e, nullptr)) return false;
        d->eye_forward = (int16_t)e[0];
        d->eye_up = (int16_t)e[1];
    }
    if (!read_banks(r, row, d)) return false;

    const NimbraConfigNode* dock = NimbraConfigNode_MapGet(row, "dock");
    if (dock) {
        // Either pair may be left out, and its values then stay 0.
        static const char* const kDock[] = {"low", "high", nullptr};
        if (!known_keys(r, dock, kDock) || !pair_field(r, dock, "low", d->min_pair) || !pair_field(r, dock, "high", d->max_pair))
            return false;
    }
    const NimbraConfigNode* hangar = NimbraConfigNode_MapGet(row, "hangar");
    if (hangar) {
        if (NimbraConfigNode_Type(hangar) != NIMBRA_CONFIG_SEQUENCE || NimbraConfigNode_SequenceCount(hangar) != 2)
            return fail(r, hangar, "hangar", "needs two points");
        // Sends the first listed point to point25 and the second to point26, so their order in the
        // document matters.
        int16_t* out[2] = {d->point25, d->point26};
        for (uint64_t i = 0; i < 2; ++i) {
            if (!int_list(r, NimbraConfigNode_SequenceGet(hangar, i), "hangar", -32768, 32767, 3, 3, three, nullptr)) return false;
            for (int32_t a = 0; a < 3; ++a) out[i][a] = (int16_t)three[a];
        }
    }
    const NimbraConfigNode* tow = NimbraConfigNode_MapGet(row, "tow");
    if (tow) {
        static const char* const kTow[] = {"hook-large-tower", "hook-small-tower", "hook-height", "small-load", "large-load", nullptr};
        int64_t t[5];
        if (!known_keys(r, tow, kTow)) return false;
        // kTow serves both as the list of allowed keys and as the reading order, so t[i] belongs
        // to kTow[i] and the assignments below must follow the same order. The loop stops before
        // the closing null. Keys left out give 0.
        for (int32_t i = 0; i < 5; ++i) {
            if (!int_field(r, tow, kTow[i], -32768, 32767, false, 0, &t[i])) return false;
        }
        d->tow_hook_large_tower = (int16_t)t[0];
        d->tow_hook_small_tower = (int16_t)t[1];
        d->tow_hook_height = (int16_t)t[2];
        d->tow_small_load = (int16_t)t[3];
        d->tow_large_load = (int16_t)t[4];
    }
    return true;
}

// ---- Species ----------------------------------------------------------------------

bool read_species(Reader* r, const NimbraConfigNode* row, int32_t s, Catalogue* c)
{
    static const char* const kKeys[] = {"species", "name", "family", "genus", "flags", "spec", "archive", "entry",
                                        "form", "always", "training", "size", nullptr};
    VekSpecies* d = &c->species[s];
    if (!known_keys(r, row, kKeys) || !row_number(r, row, "species", s) || !name_field(r, row, c->species_names[s]))
        return false;
    // spec starts as VEK_SPEC_NONE and keeps that value when the row names no craft data.
    int64_t family = 0, genus = 0, spec = VEK_SPEC_NONE, size = 0;
    if (!int_field(r, row, "family", 0, 6, true, 0, &family) || !int_field(r, row, "genus", 0, 14, true, 0, &genus) ||
        !int_field(r, row, "spec", 0, VEK_SPEC_COUNT - 1, false, VEK_SPEC_NONE, &spec) ||
        !int_field(r, row, "size", 0, 65535, true, 0, &size))
        return false;
    // The genus follows from the species number, so the document can only confirm it. Species 62
    // must say 5, for instance. A change to the ranges in kGenusRanges therefore needs a matching
    // change in the catalogue.
    if (genus != genus_of(s))
        return fail(r, NimbraConfigNode_MapGet(row, "genus"), "genus", "%lld, but species %d lies in the range of genus %d",
                    (long long)genus, s, genus_of(s));
    // Species 137 has genus 7 and so must be family 1. Genus 6 maps to 255, but no range yields 6,
    // so the check above has already refused it. Species 0 is exempt from the family rule.
    if (s != 0 && family != kFamilyOfGenus[genus])
        return fail(r, NimbraConfigNode_MapGet(row, "family"), "family", "%lld, but genus %lld is family %d", (long long)family,
                    (long long)genus, kFamilyOfGenus[genus]);
    d->family = (uint8_t)family;
    d->genus = (uint8_t)genus;
    d->spec = (uint8_t)spec;
    d->size = (uint16_t)size;
    // Rounds down: size 101 gives 50.
    d->half_size = (uint16_t)(size / 2);

    const NimbraConfigNode* flags = NimbraConfigNode_MapGet(row, "flags");
    if (flags) {
        if (NimbraConfigNode_Type(flags) != NIMBRA_CONFIG_SEQUENCE) return fail(r, flags, "flags", "not a list");
        for (uint64_t i = 0; i < NimbraConfigNode_SequenceCount(flags); ++i) {
            const char* f = NimbraConfigNode_String(NimbraConfigNode_SequenceGet(flags, i), "");
            static const struct {
                const char* name;
                uint8_t bit;
            } kFlags[] = {{"radar", FLAG_RADAR}, {"target", FLAG_TARGET}, {"backdrop", FLAG_BACKDROP},
                          {"variant", FLAG_VARIANT}, {"static", FLAG_STATIC}};
            // Zero stands for "name not found", which works because none of the flags has the
            // value 0.
            uint8_t bit = 0;
            for (const auto& k : kFlags) {
                if (strcmp(k.name, f) == 0) bit = k.bit;
            }
            if (!bit) return fail(r, NimbraConfigNode_SequenceGet(flags, i), "flags", "\"%s\" is not radar, target, backdrop, variant or static", f);
            // The bits are OR-ed, so naming a flag twice changes nothing.
            d->flags |= bit;
        }
    }

    const NimbraConfigNode* archive = NimbraConfigNode_MapGet(row, "archive");
    bool always = false, training = false;
    // Read before the archive test so that a value of the wrong type is reported whether or not
    // there is an archive entry.
    if (!bool_field(r, row, "always", &always) || !bool_field(r, row, "training", &training)) return false;
    if (archive) {
        int64_t a = 0, entry = 0;
        if (!int_field(r, row, "archive", 0, 2, true, 0, &a) || !int_field(r, row, "entry", 0, 255, true, 0, &entry)) return false;
        const NimbraConfigNode* form = NimbraConfigNode_MapGet(row, "form");
        const char* f = NimbraConfigNode_String(form, "");
        if (!form) return fail(r, row, "form", "missing (an archive entry is a shape, a sprite or data)");
        uint8_t load = 0;
        // Each branch sets the load bit and the form letter together. Data has no load bit of its
        // own and is told apart by its letter 'd'.
        if (strcmp(f, "shape") == 0) load = LOAD_SHAPE, c->forms[s] = 's';
        else if (strcmp(f, "sprite") == 0) load = LOAD_SPRITE, c->forms[s] = 'p';
        else if (strcmp(f, "data") == 0) c->forms[s] = 'd';
        else return fail(r, form, "form", "\"%s\" is not shape, sprite or data", f);
        // A non-zero value here marks the species as having an archive entry; read_document relies
        // on it when it compares entries, since archive 0, entry 0 is a valid pair.
        d->source_flags = SOURCE_ARCHIVE;
        d->archive = (uint8_t)a;
        d->entry = (uint8_t)entry;
        // A sprite that always loads gets 0x02 | 0x08 = 0x0A.
        d->load_flags = (uint8_t)(load | (always ? LOAD_ALWAYS : 0) | (training ? LOAD_TRAINING : 0));
    } else {
        static const char* const kArchiveKeys[] = {"entry", "form", "always", "training"};
        // Tests for the key and not its value, so even "always: false" is refused without an
        // archive entry.
        for (const char* key : kArchiveKeys) {
            if (NimbraConfigNode_MapGet(row, key))
                return fail(r, NimbraConfigNode_MapGet(row, key), key, "given for a species with no archive entry");
        }
    }

    // Cross-checks of the row.
    const NimbraConfigNode* at = row;
    // Family 0 means craft, except for species 0, which counts as no craft whatever its family.
    const bool craft = s != 0 && family == 0;
    if (craft && spec == VEK_SPEC_NONE) return fail(r, at, "spec", "a craft species needs a craft data row");
    // This also keeps species 0 from naming a craft data row, and read_document depends on that
    // when it records who uses a row.
    if (!craft && spec != VEK_SPEC_NONE) return fail(r, NimbraConfigNode_MapGet(row, "spec"), "spec", "only craft have a craft data row");
    const bool is_static = genus >= 8 && genus <= 10;
    // The flag and the genus must agree both ways: a static genus without the flag fails, and so
    // does the flag on any other genus.
    if (is_static != ((d->flags & FLAG_STATIC) != 0))
        return fail(r, flags ? flags : at, "flags", is_static ? "a static species (genus 8-10) needs the static flag" : "only genus 8-10 are static");
    if ((genus == 12) != ((d->flags & FLAG_BACKDROP) != 0))
        return fail(r, flags ? flags : at, "flags", genus == 12 ? "a backdrop species (genus 12) needs the backdrop flag" : "only genus 12 is backdrop");
    if (training && genus != 14) return fail(r, NimbraConfigNode_MapGet(row, "training"), "training", "only training gates load for training only");
    // Their bits are filled in by VekSpecies_ApplyFlightEdition after each copy to the live table.
    // Non-zero flags can only come from a list, so the flags node is not null here.
    if (s >= 145 && s <= 147 && d->flags != 0)
        return fail(r, flags, "flags", "species 145-147 take their flags from the flight edition");
    // The two range tests must come first; they keep the index into the projectile table within 0
    // to 17.
    if (s >= SPECIES_FIRST_PROJECTILE && s <= SPECIES_LAST_TABLED && projectile_is_warhead_type[s - SPECIES_FIRST_PROJECTILE] && family != 1)
        return fail(r, at, "family", "a warhead is a projectile (family 1)");
    return true;
}

// ---- Formations, platform parts, palettes ----------------------------------------

bool read_formations(Reader* r, const NimbraConfigNode* root, Catalogue* c)
{
    const NimbraConfigNode* t = table(r, root, "formations", VEK_CATALOGUE_FORMATIONS);
    if (!t) return false;
    for (int32_t f = 0; f < VEK_CATALOGUE_FORMATIONS; ++f) {
        const NimbraConfigNode* row = row_at(r, t, f, "formation");
        if (!row) return false;
        static const char* const kKeys[] = {"name", "places", nullptr};
        if (!known_keys(r, row, kKeys) || !name_field(r, row, c->formation_names[f])) return false;
        const NimbraConfigNode* places = NimbraConfigNode_MapGet(row, "places");
        if (!places) return fail(r, row, "places", "missing");
        if (NimbraConfigNode_Type(places) != NIMBRA_CONFIG_SEQUENCE || NimbraConfigNode_SequenceCount(places) != VEK_CATALOGUE_PLACES)
            return fail(r, places, "places", "needs %d places", VEK_CATALOGUE_PLACES);
        for (int32_t p = 0; p < VEK_CATALOGUE_PLACES; ++p) {
            int64_t v[3];
            const NimbraConfigNode* place = NimbraConfigNode_SequenceGet(places, (uint64_t)p);
            if (!int_list(r, place, "places", -8, 8, 3, 3, v, nullptr)) return false;
            for (int32_t a = 0; a < 3; ++a) {
                // Formation 0 has to be written out in the document, yet must equal the built-in
                // one. Its place 1, for example, must read [1, -1, 0].
                if (f == 0 && v[a] != kFormation0[a][p]) return fail(r, place, "places", "formation 0 is the flight's own and cannot change");
                // Place 2 of formation 3 lands at 3 * VEK_CATALOGUE_PLACES + 2 in all three axis
                // arrays.
                c->form[a][f * VEK_CATALOGUE_PLACES + p] = (int16_t)v[a];
            }
        }
    }
    return true;
}

// Reads the component of every platform part. Rows are counted from 0, but their species numbers
// start at 60, where genus 5 begins.
bool read_platforms(Reader* r, const NimbraConfigNode* root, Catalogue* c)
{
    const NimbraConfigNode* t = table(r, root, "platform-components", VEK_CATALOGUE_PLATFORMS);
    if (!t) return false;
    for (int32_t p = 0; p < VEK_CATALOGUE_PLATFORMS; ++p) {
        const NimbraConfigNode* row = row_at(r, t, p, "platform-components");
        static const char* const kKeys[] = {"species", "components", nullptr};
        // row is tested first, since row_at has already reported a missing one and there is
        // nothing to read.
        if (!row || !known_keys(r, row, kKeys) || !row_number(r, row, "species", 60 + p)) return false;
        const NimbraConfigNode* list = NimbraConfigNode_MapGet(row, "components");
        if (!list) return fail(r, row, "components", "missing");
        if (NimbraConfigNode_Type(list) != NIMBRA_CONFIG_SEQUENCE || NimbraConfigNode_SequenceCount(list) != VEK_CATALOGUE_PLATFORM_PARTS)
            return fail(r, list, "components", "needs %d entries", VEK_CATALOGUE_PLATFORM_PARTS);
        for (int32_t i = 0; i < VEK_CATALOGUE_PLATFORM_PARTS; ++i) {
            const NimbraConfigNode* v = NimbraConfigNode_SequenceGet(list, (uint64_t)i);
            uint8_t value;
            // The word "none" is the document's way to say 255; the number 255 itself is refused,
            // as numbers must be 0 to 39.
            if (NimbraConfigNode_Type(v) == NIMBRA_CONFIG_STRING && strcmp(NimbraConfigNode_String(v, ""), "none") == 0) {
                value = 255;
            } else if (NimbraConfigNode_Type(v) == NIMBRA_CONFIG_INT && NimbraConfigNode_Int(v, -1) >= 0 && NimbraConfigNode_Int(v, -1) < 40) {
                value = (uint8_t)NimbraConfigNode_Int(v, 0);
            } else {
                return fail(r, v, "components", "entry %d is not a component 0-39 or none", i + 1);
            }
            c->platform_parts[p * VEK_CATALOGUE_PLATFORM_PARTS + i] = value;
        }
    }
    return true;
}

// Reads the planet palettes. A palette's name is required and checked, but it is not kept in the
// catalogue.
bool read_palettes(Reader* r, const NimbraConfigNode* root, Catalogue* c)
{
    const NimbraConfigNode* t = table(r, root, "planet-palettes", VEK_PLANET_PALETTES);
    if (!t) return false;
    for (int32_t p = 0; p < VEK_PLANET_PALETTES; ++p) {
        const NimbraConfigNode* row = row_at(r, t, p, "planet-palettes");
        static const char* const kKeys[] = {"name", "colours", nullptr};
        char name[VEK_CATALOGUE_NAME_BYTES];
        if (!row || !known_keys(r, row, kKeys) || !name_field(r, row, name)) return false;
        const NimbraConfigNode* list = NimbraConfigNode_MapGet(row, "colours");
        if (!list) return fail(r, row, "colours", "missing");
        if (NimbraConfigNode_Type(list) != NIMBRA_CONFIG_SEQUENCE || NimbraConfigNode_SequenceCount(list) != VEK_CATALOGUE_PALETTE_COLOURS)
            return fail(r, list, "colours", "needs %d colours", VEK_CATALOGUE_PALETTE_COLOURS);
        for (int32_t i = 0; i < VEK_CATALOGUE_PALETTE_COLOURS; ++i) {
            int64_t v[3];
            if (!int_list(r, NimbraConfigNode_SequenceGet(list, (uint64_t)i), "colours", 0, 63, 3, 3, v, nullptr)) return false;
            // Colour 2 goes to bytes 6, 7 and 8.
            for (int32_t a = 0; a < 3; ++a) c->palettes[p][3 * i + a] = (uint8_t)v[a];
        }
    }
    return true;
}

// Reads the whole document and then applies the rules that span rows. The specs come before the
// species so that the checks between them have both sides. Any false leaves c partly filled, so
// the caller must throw it away.
bool read_document(Reader* r, const NimbraConfigNode* root, Catalogue* c)
{
    // Names the place for errors that come before the first table.
    snprintf(r->row, sizeof r->row, "document");
    static const char* const kKeys[] = {"version", "specs", "species", "formations", "platform-components", "planet-palettes", nullptr};
    if (!root) return fail(r, nullptr, nullptr, "the catalogue is empty");
    int64_t version = 0;
    if (!known_keys(r, root, kKeys) || !int_field(r, root, "version", 0, 1000, true, 0, &version)) return false;
    // Tested ahead of the tables, so a catalogue of another version gets this message and not a
    // complaint about some row.
    if (version != VEK_CATALOGUE_VERSION)
        return fail(r, NimbraConfigNode_MapGet(root, "version"), "version", "%lld; this program reads version %d", (long long)version, VEK_CATALOGUE_VERSION);

    const NimbraConfigNode* specs = table(r, root, "specs", VEK_SPEC_COUNT);
    if (!specs) return false;
    for (int32_t k = 0; k < VEK_SPEC_COUNT; ++k) {
        const NimbraConfigNode* row = row_at(r, specs, k, "spec");
        if (!row || !read_spec(r, row, k, &c->specs[k], &c->component_flags[k], c->spec_names[k])) return false;
    }
    const NimbraConfigNode* species = table(r, root, "species", VEK_SPECIES_COUNT);
    if (!species) return false;
    // Holds the species that uses each craft data row, with 0 for none. Species 0 cannot be a
    // user, as read_species refuses it a craft data row, so 0 is free for that meaning.
    int32_t users[VEK_SPEC_COUNT] = {};
    for (int32_t s = 0; s < VEK_SPECIES_COUNT; ++s) {
        const NimbraConfigNode* row = row_at(r, species, s, "species");
        if (!row || !read_species(r, row, s, c)) return false;
        const uint8_t k = c->species[s].spec;
        if (k == VEK_SPEC_NONE) continue;
        // A craft data row belongs to one species; if species 3 and 9 both name row 2, the error
        // is reported at species 9.
        if (users[k]) return fail(r, NimbraConfigNode_MapGet(row, "spec"), "spec", "row %d already belongs to species %d", k, users[k]);
        users[k] = s;
    }
    // Can run only after all species are read. With the check above it makes the link one to one:
    // each craft data row has exactly one species.
    for (int32_t k = 0; k < VEK_SPEC_COUNT; ++k) {
        // The species loop left its own row name behind, so it is set again for the messages here.
        snprintf(r->row, sizeof r->row, "spec row %d", k);
        const NimbraConfigNode* row = NimbraConfigNode_SequenceGet(specs, (uint64_t)k);
        if (!users[k]) return fail(r, row, "spec", "no species names this row");
        // Only the targeting of genus 3 craft reads the component flag: on any other
        // craft it would be a slip that changes nothing.
        const uint8_t genus = c->species[users[k]].genus;
        if (c->component_flags[k] && genus != 3)
            return fail(r, NimbraConfigNode_MapGet(row, "component-boxes"), "component-boxes",
                        "species %d is genus %d; only genus 3 craft box their components", users[k], genus);
    }
    // Two species on one archive entry must agree on its form.
    for (int32_t a = 0; a < VEK_SPECIES_COUNT; ++a) {
        // Starting at a + 1 compares each pair once and never a species with itself.
        for (int32_t b = a + 1; b < VEK_SPECIES_COUNT; ++b) {
            const VekSpecies &x = c->species[a], &y = c->species[b];
            // Sharing an entry is allowed; this skips pairs that do not share one, and species
            // without an entry, whose archive and entry are both zero and would seem to match.
            if (!x.source_flags || !y.source_flags || x.archive != y.archive || x.entry != y.entry) continue;
            if (c->forms[a] != c->forms[b]) {
                // The error is placed at the later of the two rows, and the message names the
                // earlier one.
                snprintf(r->row, sizeof r->row, "species row %d", b);
                return fail(r, NimbraConfigNode_SequenceGet(species, (uint64_t)b), "form",
                            "archive %u entry %u is also species %d's, which reads it as another form", x.archive, x.entry, a);
            }
        }
    }
    return read_formations(r, root, c) && read_platforms(r, root, c) && read_palettes(r, root, c);
}

}  // namespace

// Puts the live tables back to the installed catalogue, undoing changes made to them since. The
// flight edition must be applied after the copy, because the copy overwrites the whole species
// table and the flags the edition sets.
void VekCatalogue_Reset(void)
{
    apply(&s_installed, s_loaded);
    VekSpecies_ApplyFlightEdition(VekSpecies_FlightEdition());
}

// Checks a parsed document and installs it if all of it passes. The values and names are copied,
// so the caller may destroy the document afterwards, and still has to.
bool VekCatalogue_Install(const NimbraConfigFile* document, char* message, size_t size)
{
    Reader r{message, size, "", document ? document->path : nullptr, false};
    bare_rows(&s_work);
    // On failure nothing but s_work has changed, so an earlier catalogue stays in use.
    if (!read_document(&r, NimbraConfigFile_Root(document), &s_work)) return false;
    // Copying into the same object keeps the palette pointers handed out earlier valid; they now
    // show the new colours.
    memcpy(&s_installed, &s_work, sizeof s_installed);
    // Must be set before the reset, which reads it to decide whether to hand out the palettes.
    s_loaded = true;
    VekCatalogue_Reset();
    return true;
}

// Loads a catalogue from text in memory. The path is used only to name the source in messages and
// may be null.
bool VekCatalogue_LoadText(const char* text, size_t length, const char* path, char* message, size_t size)
{
    NimbraConfigFile* doc = nullptr;
    NimbraConfigError error;
    if (!NimbraConfigFile_ParseYaml(NIMBRA_CONFIG_NO_ROOT, path ? path : VEK_CATALOGUE_PATH, text, length, &doc, &error)) {
        // Syntax errors come from the parser and carry a column; errors from Install name a row
        // and field instead.
        if (message && size) snprintf(message, size, "%s:%d:%d: %s", error.path, (int)error.line, (int)error.column, error.message);
        return false;
    }
    const bool ok = VekCatalogue_Install(doc, message, size);
    // Reached whether or not the install worked, so the parsed document is freed on both paths.
    NimbraConfigFile_Destroy(doc);
    return ok;
}

bool VekCatalogue_Load(NimbraVfs* vfs, int32_t root, const char* path, char* message, size_t size)
{
    NimbraConfigFile* doc = nullptr;
    NimbraConfigError error;
    // The test of vfs comes first and skips the load, so error is filled in only when vfs is not
    // null. The messages below check vfs in the same order for that reason.
    if (!vfs || !NimbraConfigFile_LoadYamlEx(vfs, root, path, &doc, &error)) {
        if (message && size) {
            if (!vfs) snprintf(message, size, "%s: no file system", path);
            else if (error.line) snprintf(message, size, "%s:%d:%d: %s", error.path, (int)error.line, (int)error.column, error.message);
            else snprintf(message, size, "%s: %s", path, error.message);
        }
        return false;
    }
    const bool ok = VekCatalogue_Install(doc, message, size);
    NimbraConfigFile_Destroy(doc);
    return ok;
}

// Loads the catalogue from the given resources folder, or from the program's own when resources is
// null. The file system made for it lasts only for this call.
bool VekCatalogue_LoadShipped(const char* resources, char* message, size_t size)
{
    // Declared outside the if because resources may point to it until the load is done.
    char folder[1024];
    if (!resources) {
        if (!Nimbra_ApplicationPath("resources", folder, sizeof folder)) {
            if (message && size) snprintf(message, size, "the program's folder is not known");
            return false;
        }
        resources = folder;
    }
    NimbraVfsDesc desc{};
    desc.resource_root = resources;
    desc.user_root = resources;  // never written: only the resources root is read
    NimbraVfs* vfs = NimbraVfs_Create(&desc);
    if (!vfs) {
        if (message && size) snprintf(message, size, "out of memory");
        return false;
    }
    const bool ok = VekCatalogue_Load(vfs, NIMBRA_CONFIG_NO_ROOT, VEK_CATALOGUE_PATH, message, size);
    NimbraVfs_Destroy(vfs);
    return ok;
}

bool VekCatalogue_Loaded(void) { return s_loaded; }

// Returns to the state before any load: built-in formation 0, bare species and craft rows, empty
// names and null palettes.
void VekCatalogue_Unload(void)
{
    // Cleared before the reset, so that the palette pointers become null and do not point at
    // zeroed colours.
    s_loaded = false;
    bare_rows(&s_installed);
    VekCatalogue_Reset();
}

// The name functions return a pointer into the installed catalogue, so the text changes with the
// next install or unload; copy it to keep it. An index out of range gives an empty text, not null.
const char* VekCatalogue_SpeciesName(int32_t species)
{
    return species >= 0 && species < VEK_SPECIES_COUNT ? s_installed.species_names[species] : "";
}

const char* VekCatalogue_SpecName(int32_t spec)
{
    return spec >= 0 && spec < VEK_SPEC_COUNT ? s_installed.spec_names[spec] : "";
}

const char* VekCatalogue_FormationName(int32_t formation)
{
    return formation >= 0 && formation < VEK_CATALOGUE_FORMATIONS ? s_installed.formation_names[formation] : "";
}

// Returns 0 both for a number out of range and for a species without an archive entry.
char VekCatalogue_SpeciesForm(int32_t species)
{
    return species >= 0 && species < VEK_SPECIES_COUNT ? s_installed.forms[species] : 0;
}

// Uses the built-in ranges, so it answers the same with or without a loaded catalogue.
uint8_t VekCatalogue_GenusOf(int32_t species) { return genus_of(species); }
