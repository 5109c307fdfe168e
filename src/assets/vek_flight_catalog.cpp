/*
 * Turns a parsed YAML document into one flat catalog of flight art and answers lookups on it.
 * Opening loads the document for the requested kind and hands it to the reader, which checks the
 * version and the allowed keys and then fills the catalog list by list. The read functions share
 * one Reader and stop at the first fault, whose message goes to the caller's buffer while the
 * half-filled catalog is freed. For the remastered kind the cockpit art and skybox named by the
 * document must also exist on disk. The lookups return pointers into the catalog, which stay valid
 * until it is closed.
 */
#include "assets/vek_flight_catalog.h"

#include "assets/vek_species_names.h"
#include "platform/nimbra_config.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_vfs.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kRemasteredPath = "vek_remaster/flight/assets.yaml";
const char* const kModelsListPath = "flight/vek98-models.yaml";
const char* const kContentPrefix = "remaster";

// The buffers built on kMessageMax and kComposedPathMax add one for the terminator; kKeyPathMax is
// the whole buffer size.
enum {
    kMessageMax = 383,
    kKeyPathMax = 64,
    // With the prefix "remaster" the longest catalog path still fits: 8 characters, a slash and
    // 255 make 264.
    kComposedPathMax = 287,  // "<prefix>/<path>" longer than this counts as missing
    kFontExtension = 4,      // ".png", ".fnt"
};

// Any kind other than the remastered one maps to the models list, so both callers refuse unknown
// kinds with known_kind before they come here.
const char* catalog_path(int32_t kind) { return kind == VEK_FLIGHT_CATALOG_REMASTERED ? kRemasteredPath : kModelsListPath; }

// One open in progress: the catalog being filled and the caller's error text.
struct Reader {
    // Rows are written at the index of the list's count, and the count rises once the row is
    // complete, so a rejected row is never counted.
    VekFlightAssetCatalog* catalog;
    // Used just for the file checks of the remastered kind; a models list can be read with a null
    // file system.
    NimbraVfs* vfs;
    char* error;
    size_t error_size;
    const char* file;  // the document's source, named where the offending node is missing
};

// "<source>:<line>: <key path>: <message>" for the offending node, or "<file>: <key
// path>: <message>" when the node is missing (a key left out, an empty document), so
// that every message names the file; always false.
bool schema_error(Reader* r, const NimbraConfigNode* node, const char* key_path, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
bool schema_error(Reader* r, const NimbraConfigNode* node, const char* key_path, const char* format, ...)
{
    // Without an error buffer the refusal itself still reaches the caller through the false
    // result.
    if (!r->error || r->error_size == 0) return false;
    // The message is formatted on its own first, because the source, line and key path have to go
    // in front of it; text beyond 383 characters is cut off.
    char message[kMessageMax + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    const char* source = NimbraConfigNode_SourcePath(node);
    if (source && source[0]) {
        snprintf(r->error, r->error_size, "%s:%d: %s: %s", source, NimbraConfigNode_Line(node), key_path, message);
    } else {
        // No line number is given here, since there is no node to take one from.
        snprintf(r->error, r->error_size, "%s: %s: %s", r->file, key_path, message);
    }
    return false;
}

bool is_type(const NimbraConfigNode* node, int32_t type) { return NimbraConfigNode_Type(node) == type; }

// The keys of a mapping, in document order: each allowed, none twice.
bool check_keys(Reader* r, const NimbraConfigNode* map, const char* const* allowed, size_t allowed_count,
                const char* key_path)
{
    // Keys that are left out are not noticed here. The reader of such a key gets no node from the
    // map and reports it, except for the optional "damage" of a cockpit view.
    uint64_t count = NimbraConfigNode_MapCount(map);
    for (uint64_t i = 0; i < count; ++i) {
        const char* key = NimbraConfigNode_MapKeyAt(map, i);
        const NimbraConfigNode* value = NimbraConfigNode_MapValueAt(map, i);
        bool known = false;
        for (size_t k = 0; k < allowed_count && !known; ++k) known = strcmp(key, allowed[k]) == 0;
        if (!known) return schema_error(r, value, key_path, "unknown key '%s'", key);
        // Comparing with every earlier key stays cheap: those keys have all passed as known and
        // distinct, so there are never more of them than allowed_count.
        for (uint64_t j = 0; j < i; ++j) {
            if (strcmp(NimbraConfigNode_MapKeyAt(map, j), key) == 0)
                return schema_error(r, value, key_path, "duplicate key '%s'", key);
        }
    }
    return true;
}

// A mapping holding only the allowed keys; "expected a mapping" names the node itself.
bool check_mapping(Reader* r, const NimbraConfigNode* node, const char* const* allowed, size_t allowed_count,
                   const char* key_path)
{
    if (!is_type(node, NIMBRA_CONFIG_MAP)) return schema_error(r, node, key_path, "expected a mapping");
    return check_keys(r, node, allowed, allowed_count, key_path);
}

// A path stays below the content prefix: relative, no climbing component. "\" counts
// as "/" so that no spelling of ".." can name the prefix's parent.
bool path_is_safe(const char* text)
{
    size_t length = strlen(text);
    // This has to come before the copy, as normal[] holds exactly VEK_FLIGHT_CATALOG_PATH_MAX
    // characters including the terminator.
    if (length >= VEK_FLIGHT_CATALOG_PATH_MAX) return false;
    char normal[VEK_FLIGHT_CATALOG_PATH_MAX];
    // The bound includes length so that the terminator is copied too. Only this working copy is
    // normalised; the catalog keeps the path as it was spelled.
    for (size_t i = 0; i <= length; ++i) normal[i] = text[i] == '\\' ? '/' : text[i];
    if (normal[0] == '/') return false;
    // A bare ".." contains neither of the two patterns searched for below, so it needs its own
    // comparison.
    if (strcmp(normal, "..") == 0) return false;
    // "a\..\b" has become "a/../b" by now and is caught by "../", while "a/.." is caught by "/..".
    // The search is for plain substrings, so a name such as "a/..b" is refused as well.
    return !strstr(normal, "../") && !strstr(normal, "/..");
}

// Why a safe path names no file, or null: a control character (a line break
// included), a folder ("." or an empty component, a trailing "/").
const char* path_fault(const char* text, char* why, size_t why_size)
{
    // Only this message needs the why buffer, because it carries the character and its position;
    // the other faults are returned as literals.
    for (size_t i = 0; text[i]; ++i) {
        const unsigned char c = (unsigned char)text[i];
        if (c < 0x20 || c == 0x7F) {
            snprintf(why, why_size, "path holds the control character 0x%02X at %zu", (unsigned)c, i);
            return why;
        }
    }
    const size_t length = strlen(text);
    // Needs at least one character of text; read_path has turned empty text away before it calls
    // this.
    const char last = text[length - 1];
    // The component loop would miss a trailing separator: for "a/" the next start is 2, equal to
    // the length, and the loop ends without seeing the empty last part.
    if (last == '/' || last == '\\') return "path ends with a '/' (a folder, not a file)";
    // Walks the components between separators. In "a//b" the first part ends at 1, the next starts
    // at 2 on the second slash, so end equals start and the component is empty.
    for (size_t start = 0; start < length;) {
        size_t end = start;
        while (end < length && text[end] != '/' && text[end] != '\\') ++end;
        if (end == start) return "path has an empty component";
        if (end - start == 1 && text[start] == '.') return "path has a '.' component";
        // Steps over the separator; after the last component this lies beyond length and ends the
        // loop.
        start = end + 1;
    }
    return nullptr;
}

bool read_path(Reader* r, const NimbraConfigNode* node, const char* key_path, char* out)
{
    // A missing node, a node of another type and an empty string all become "" and share one
    // message. A bare number in the document is therefore not taken as a path.
    const char* text = is_type(node, NIMBRA_CONFIG_STRING) ? NimbraConfigNode_String(node, "") : "";
    if (!text[0]) return schema_error(r, node, key_path, "expected a non-empty path");
    if (!path_is_safe(text)) return schema_error(r, node, key_path, "path is absolute, escaping, or too long");
    // Must live as long as fault, which may point into it; the longest message, with a position of
    // three digits, fits.
    char why[64];
    if (const char* fault = path_fault(text, why, sizeof why)) return schema_error(r, node, key_path, "%s", fault);
    // out must hold VEK_FLIGHT_CATALOG_PATH_MAX characters. The length was checked above, so
    // nothing is cut off.
    Nimbra_CopyString(out, VEK_FLIGHT_CATALOG_PATH_MAX, text);
    return true;
}

// Species 0-160 from an integer node or text; -1 for anything else.
int32_t species_of(const NimbraConfigNode* node)
{
    if (is_type(node, NIMBRA_CONFIG_INT)) {
        int64_t v = NimbraConfigNode_Int(node, -1);
        // The range is tested on the 64-bit value before narrowing, so a huge number cannot wrap
        // into a valid species. Callers index their seen[] table with the result.
        return v >= 0 && v < VEK_FLIGHT_CATALOG_SPECIES ? (int32_t)v : -1;
    }
    if (is_type(node, NIMBRA_CONFIG_STRING)) return VekSpeciesNames_Lookup(NimbraConfigNode_String(node, ""));
    return -1;
}

// A sequence node; "expected a sequence" names the node itself.
bool check_sequence(Reader* r, const NimbraConfigNode* node, const char* key_path)
{
    // An empty sequence passes and yields no rows, while a list that is left out is refused.
    if (!is_type(node, NIMBRA_CONFIG_SEQUENCE)) return schema_error(r, node, key_path, "expected a sequence");
    return true;
}

bool read_models(Reader* r, const NimbraConfigNode* models)
{
    if (!check_sequence(r, models, "models")) return false;
    uint64_t count = NimbraConfigNode_SequenceCount(models);
    // Each species may appear once, so a longer list must hold a repeat. Refusing it up front also
    // keeps the row index inside models[].
    if (count > VEK_FLIGHT_CATALOG_SPECIES) return schema_error(r, models, "models", "too many model rows");
    static const char* const kKeys[] = {"species", "path"};
    // Indexed by species number, which makes the duplicate test a single look-up for each row.
    bool seen[VEK_FLIGHT_CATALOG_SPECIES] = {};
    VekFlightAssetCatalog* c = r->catalog;
    for (uint64_t i = 0; i < count; ++i) {
        const NimbraConfigNode* row = NimbraConfigNode_SequenceGet(models, i);
        char key_path[kKeyPathMax];
        snprintf(key_path, sizeof(key_path), "models[%zu]", (size_t)i);
        if (!check_mapping(r, row, kKeys, 2, key_path)) return false;
        int32_t species = species_of(NimbraConfigNode_MapGet(row, "species"));
        // The row is passed rather than the species node, so the message has a line number even
        // when the key is missing.
        if (species < 0) return schema_error(r, row, key_path, "invalid species");
        if (seen[species]) return schema_error(r, row, key_path, "duplicate species %d", species);
        seen[species] = true;
        VekFlightAssetModelRow* out = &c->models[c->model_count];
        out->species = (int16_t)species;
        if (!read_path(r, NimbraConfigNode_MapGet(row, "path"), key_path, out->path)) return false;
        ++c->model_count;
    }
    return true;
}

// Called for the billboards and then for the backdrops. Both append to the same sprites[] array
// and share the caller's seen table, so a species listed in one cannot appear in the other.
bool read_sprites(Reader* r, const NimbraConfigNode* list, const char* list_name, bool* seen)
{
    if (!check_sequence(r, list, list_name)) return false;
    static const char* const kKeys[] = {"species", "atlas", "layout"};
    VekFlightAssetCatalog* c = r->catalog;
    uint64_t count = NimbraConfigNode_SequenceCount(list);
    for (uint64_t i = 0; i < count; ++i) {
        // The test is on the running sprite_count and not on this list's length, because the
        // second list continues where the first stopped.
        if (c->sprite_count >= VEK_FLIGHT_CATALOG_SPECIES)
            return schema_error(r, list, list_name, "too many sprite rows");
        const NimbraConfigNode* row = NimbraConfigNode_SequenceGet(list, i);
        char key_path[kKeyPathMax];
        snprintf(key_path, sizeof(key_path), "%s[%zu]", list_name, (size_t)i);
        if (!check_mapping(r, row, kKeys, 3, key_path)) return false;
        int32_t species = species_of(NimbraConfigNode_MapGet(row, "species"));
        if (species < 0) return schema_error(r, row, key_path, "invalid species");
        if (seen[species]) return schema_error(r, row, key_path, "duplicate species");
        seen[species] = true;
        VekFlightAssetSpriteRow* out = &c->sprites[c->sprite_count];
        out->species = (int16_t)species;
        if (!read_path(r, NimbraConfigNode_MapGet(row, "atlas"), key_path, out->atlas) ||
            !read_path(r, NimbraConfigNode_MapGet(row, "layout"), key_path, out->layout))
            return false;
        ++c->sprite_count;
    }
    return true;
}

// A view or parts name: non-empty text of at most 15 characters.
bool read_name(const NimbraConfigNode* node, char* out)
{
    if (!is_type(node, NIMBRA_CONFIG_STRING)) return false;
    const char* text = NimbraConfigNode_String(node, "");
    size_t length = strlen(text);
    // VEK_FLIGHT_CATALOG_NAME_MAX counts the terminator, so a name of exactly that length is
    // already too long.
    if (length == 0 || length >= VEK_FLIGHT_CATALOG_NAME_MAX) return false;
    // length + 1 takes the terminator along.
    memcpy(out, text, length + 1);
    return true;
}

bool read_views(Reader* r, const NimbraConfigNode* list)
{
    if (!check_sequence(r, list, "cockpit_views")) return false;
    static const char* const kKeys[] = {"view", "bitmap_hd", "bitmap_4_3", "damage"};
    VekFlightAssetCatalog* c = r->catalog;
    uint64_t count = NimbraConfigNode_SequenceCount(list);
    for (uint64_t i = 0; i < count; ++i) {
        // Every finished row adds one view, so i equals view_count here and this bound protects
        // views[]. Rows before the surplus one are checked first, and their faults are reported
        // first.
        if (i >= VEK_FLIGHT_CATALOG_VIEWS) return schema_error(r, list, "cockpit_views", "too many cockpit views");
        const NimbraConfigNode* row = NimbraConfigNode_SequenceGet(list, i);
        char key_path[kKeyPathMax];
        snprintf(key_path, sizeof(key_path), "cockpit_views[%zu]", (size_t)i);
        if (!check_mapping(r, row, kKeys, 4, key_path)) return false;
        VekFlightAssetCockpitView* out = &c->views[c->view_count];
        // The name goes straight into the next free slot. The duplicate search below stops at
        // view_count and so does not compare the slot with itself.
        if (!read_name(NimbraConfigNode_MapGet(row, "view"), out->name))
            return schema_error(r, row, key_path, "invalid view name");
        for (int32_t k = 0; k < c->view_count; ++k) {
            if (strcmp(c->views[k].name, out->name) == 0) return schema_error(r, row, key_path, "duplicate view name");
        }
        if (!read_path(r, NimbraConfigNode_MapGet(row, "bitmap_hd"), key_path, out->bitmap_hd) ||
            !read_path(r, NimbraConfigNode_MapGet(row, "bitmap_4_3"), key_path, out->bitmap_4_3))
            return false;
        const NimbraConfigNode* damage = NimbraConfigNode_MapGet(row, "damage");
        // "damage" may be left out, and the field then stays empty from the zeroed allocation,
        // which check_art_present takes as nothing to check. A key that is present must hold a
        // valid path.
        if (damage && !read_path(r, damage, key_path, out->damage)) return false;
        ++c->view_count;
    }
    return true;
}

bool read_parts(Reader* r, const NimbraConfigNode* list)
{
    if (!check_sequence(r, list, "cockpit_parts")) return false;
    static const char* const kKeys[] = {"parts", "atlas", "layout"};
    VekFlightAssetCatalog* c = r->catalog;
    uint64_t count = NimbraConfigNode_SequenceCount(list);
    for (uint64_t i = 0; i < count; ++i) {
        // As with the views, i equals parts_count at this point, so the bound on i keeps the write
        // inside parts[].
        if (i >= VEK_FLIGHT_CATALOG_PARTS) return schema_error(r, list, "cockpit_parts", "too many cockpit parts");
        const NimbraConfigNode* row = NimbraConfigNode_SequenceGet(list, i);
        char key_path[kKeyPathMax];
        snprintf(key_path, sizeof(key_path), "cockpit_parts[%zu]", (size_t)i);
        if (!check_mapping(r, row, kKeys, 3, key_path)) return false;
        VekFlightAssetCockpitParts* out = &c->parts[c->parts_count];
        if (!read_name(NimbraConfigNode_MapGet(row, "parts"), out->name))
            return schema_error(r, row, key_path, "invalid parts name");
        for (int32_t k = 0; k < c->parts_count; ++k) {
            if (strcmp(c->parts[k].name, out->name) == 0)
                return schema_error(r, row, key_path, "duplicate parts name");
        }
        if (!read_path(r, NimbraConfigNode_MapGet(row, "atlas"), key_path, out->atlas) ||
            !read_path(r, NimbraConfigNode_MapGet(row, "layout"), key_path, out->layout))
            return false;
        ++c->parts_count;
    }
    return true;
}

bool read_masks(Reader* r, const NimbraConfigNode* list)
{
    if (!check_sequence(r, list, "cockpit_masks")) return false;
    static const char* const kKeys[] = {"variant", "classic_w", "path"};
    VekFlightAssetCatalog* c = r->catalog;
    uint64_t count = NimbraConfigNode_SequenceCount(list);
    for (uint64_t i = 0; i < count; ++i) {
        if (i >= VEK_FLIGHT_CATALOG_MASKS) return schema_error(r, list, "cockpit_masks", "too many cockpit masks");
        const NimbraConfigNode* row = NimbraConfigNode_SequenceGet(list, i);
        char key_path[kKeyPathMax];
        snprintf(key_path, sizeof(key_path), "cockpit_masks[%zu]", (size_t)i);
        if (!check_mapping(r, row, kKeys, 3, key_path)) return false;
        const NimbraConfigNode* variant = NimbraConfigNode_MapGet(row, "variant");
        const NimbraConfigNode* width = NimbraConfigNode_MapGet(row, "classic_w");
        // -1 lies outside both accepted ranges, so a value that could not be had is refused by the
        // test below.
        int64_t v = NimbraConfigNode_Int(variant, -1);
        int64_t w = NimbraConfigNode_Int(width, -1);
        // Past this test the variant fits uint8_t and the width fits uint16_t, so the narrowing
        // casts further down lose nothing.
        if (!is_type(variant, NIMBRA_CONFIG_INT) || !is_type(width, NIMBRA_CONFIG_INT) || v < 0 || v > 255 ||
            (w != 320 && w != 640))
            return schema_error(r, row, key_path, "invalid mask key");
        // The key is the pair: one variant may have a mask for width 320 and another for 640, but
        // not two for the same width.
        for (int32_t k = 0; k < c->mask_count; ++k) {
            if (c->masks[k].variant == v && c->masks[k].classic_width == w)
                return schema_error(r, row, key_path, "duplicate mask key");
        }
        VekFlightAssetCrtMask* out = &c->masks[c->mask_count];
        out->variant = (uint8_t)v;
        out->classic_width = (uint16_t)w;
        if (!read_path(r, NimbraConfigNode_MapGet(row, "path"), key_path, out->path)) return false;
        ++c->mask_count;
    }
    return true;
}

// A font stem names "<stem>.png" and "<stem>.fnt", each a path of at most 255
// characters.
bool read_font_stem(Reader* r, const NimbraConfigNode* node, const char* key_path, char* out)
{
    if (!read_path(r, node, key_path, out)) return false;
    // The four characters of the extension must still fit. With a path limit of 256 including the
    // terminator, a stem of 251 characters passes (251 + 4 = 255) and one of 252 is refused.
    if (strlen(out) + kFontExtension >= VEK_FLIGHT_CATALOG_PATH_MAX) {
        out[0] = '\0';
        return schema_error(r, node, key_path, "font stem is too long");
    }
    return true;
}

bool read_fonts(Reader* r, const NimbraConfigNode* fonts)
{
    static const char* const kKeys[] = {"micro", "tiny"};
    // Both stems are required: a font that is left out passes the key check and then fails in
    // read_path as an empty path.
    if (!check_mapping(r, fonts, kKeys, 2, "cockpit_fonts")) return false;
    return read_font_stem(r, NimbraConfigNode_MapGet(fonts, "micro"), "cockpit_fonts.micro", r->catalog->micro_font) &&
           read_font_stem(r, NimbraConfigNode_MapGet(fonts, "tiny"), "cockpit_fonts.tiny", r->catalog->tiny_font);
}

// Euclid's algorithm. For 1920 and 1080 the remainders are 840, 240, 120 and 0, which leaves 120.
// Both inputs are at least 1, so the result is too, and the caller can divide by it.
int64_t gcd(int64_t a, int64_t b)
{
    while (b != 0) {
        int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

bool read_presentation(Reader* r, const NimbraConfigNode* presentation)
{
    static const char* const kKeys[] = {"aspect_ratio"};
    if (!check_mapping(r, presentation, kKeys, 1, "presentation")) return false;
    static const char* const kAspectKeys[] = {"width", "height"};
    const NimbraConfigNode* aspect = NimbraConfigNode_MapGet(presentation, "aspect_ratio");
    if (!check_mapping(r, aspect, kAspectKeys, 2, "presentation.aspect_ratio")) return false;
    const NimbraConfigNode* width = NimbraConfigNode_MapGet(aspect, "width");
    const NimbraConfigNode* height = NimbraConfigNode_MapGet(aspect, "height");
    // The default 0 is below the minimum of 1, so a missing number ends in the same message as a
    // bad one.
    int64_t w = NimbraConfigNode_Int(width, 0);
    int64_t h = NimbraConfigNode_Int(height, 0);
    // The upper bound lets the reduced values be stored as int32_t without loss.
    if (!is_type(width, NIMBRA_CONFIG_INT) || !is_type(height, NIMBRA_CONFIG_INT) || w < 1 || w > INT32_MAX || h < 1 ||
        h > INT32_MAX)
        return schema_error(r, aspect, "presentation.aspect_ratio", "width and height must be positive integers");
    // The ratio is kept in lowest terms: 1920 by 1080 is divided by 120 and stored as 16 by 9.
    int64_t g = gcd(w, h);
    r->catalog->aspect_width = (int32_t)(w / g);
    r->catalog->aspect_height = (int32_t)(h / g);
    return true;
}

// "<kind> is missing required ASSET/<prefix>/<path>" for the first file not on root 0.
bool require_file(Reader* r, const char* kind, const char* path, const char* extension)
{
    char composed[kComposedPathMax + 1];
    // snprintf returns the length the full text would have had, so n above kComposedPathMax
    // reveals a path that was cut off. Looking up the shortened path instead could find a
    // different file.
    int n = snprintf(composed, sizeof(composed), "%s/%s%s", r->catalog->content_prefix, path, extension);
    bool present = n >= 0 && n <= kComposedPathMax && r->vfs && NimbraVfs_Exists(r->vfs, 0, composed);
    if (present) return true;
    if (r->error && r->error_size > 0) {
        // There is no source line here: the document is well formed and the fault lies in the
        // installation, so the message names the file to supply.
        snprintf(r->error, r->error_size, "%s is missing required ASSET/%s/%s%s", kind, r->catalog->content_prefix,
                 path, extension);
    }
    return false;
}

bool check_art_present(Reader* r)
{
    // Covers the skybox and the cockpit art. Files named by model, billboard and backdrop rows are
    // not looked up here, so their absence does not stop the catalog from opening.
    const VekFlightAssetCatalog* c = r->catalog;
    if (!require_file(r, "skybox", c->skybox, "")) return false;
    for (int32_t i = 0; i < c->view_count; ++i) {
        const VekFlightAssetCockpitView& v = c->views[i];
        if (!require_file(r, "cockpit view", v.bitmap_hd, "") || !require_file(r, "cockpit view", v.bitmap_4_3, ""))
            return false;
        if (v.damage[0] && !require_file(r, "cockpit damage", v.damage, "")) return false;
    }
    for (int32_t i = 0; i < c->parts_count; ++i) {
        if (!require_file(r, "cockpit parts", c->parts[i].atlas, "") ||
            !require_file(r, "cockpit layout", c->parts[i].layout, ""))
            return false;
    }
    for (int32_t i = 0; i < c->mask_count; ++i) {
        if (!require_file(r, "cockpit mask", c->masks[i].path, "")) return false;
    }
    // A font is stored as a stem, so both of its files are checked by adding the extensions here.
    return require_file(r, "cockpit font", c->micro_font, ".png") &&
           require_file(r, "cockpit font", c->micro_font, ".fnt") &&
           require_file(r, "cockpit font", c->tiny_font, ".png") &&
           require_file(r, "cockpit font", c->tiny_font, ".fnt");
}

bool read_catalog(Reader* r, const NimbraConfigNode* root)
{
    const int32_t kind = r->catalog->kind;
    // The version is looked up before the root's type is known, so a document that is
    // not a mapping reports the version.
    const NimbraConfigNode* version_node = NimbraConfigNode_MapGet(root, "version");
    // A version that is missing or not an integer becomes 0, which neither kind accepts.
    const int64_t version = is_type(version_node, NIMBRA_CONFIG_INT) ? NimbraConfigNode_Int(version_node, 0) : 0;
    if (kind == VEK_FLIGHT_CATALOG_VEK98_MODELS && version != 1)
        return schema_error(r, version_node, "version", "expected version 1");
    if (kind == VEK_FLIGHT_CATALOG_REMASTERED && version != 1 && version != 2)
        return schema_error(r, version_node, "version", "expected version 1 or 2");

    static const char* const kModelsListKeys[] = {"version", "models"};
    // "presentation" has to stay last: for version 1 the key check is given just the first nine
    // entries, which makes that key unknown there.
    static const char* const kRemasteredKeys[] = {"version",       "models",        "skybox",
                                                  "billboards",    "backdrops",     "cockpit_views",
                                                  "cockpit_parts", "cockpit_masks", "cockpit_fonts",
                                                  "presentation"};
    if (!is_type(root, NIMBRA_CONFIG_MAP)) return schema_error(r, root, "", "expected a mapping");
    if (kind == VEK_FLIGHT_CATALOG_VEK98_MODELS) {
        if (!check_keys(r, root, kModelsListKeys, 2, "")) return false;
    } else {
        // "presentation" belongs to version 2 only.
        if (!check_keys(r, root, kRemasteredKeys, version == 2 ? 10 : 9, "")) return false;
        // In version 2 the section is required; in version 1 the 16 by 9 set by
        // VekFlightAssets_ReadDocument remains.
        if (version == 2 && !read_presentation(r, NimbraConfigNode_MapGet(root, "presentation"))) return false;
    }
    if (!read_models(r, NimbraConfigNode_MapGet(root, "models"))) return false;
    // A models list ends here, leaving the skybox, sprite, cockpit and font fields zeroed.
    if (kind == VEK_FLIGHT_CATALOG_VEK98_MODELS) return true;

    // One table for both sprite lists, which is what makes species unique across billboards and
    // backdrops together.
    bool seen[VEK_FLIGHT_CATALOG_SPECIES] = {};
    // The chain stops at the first failure, so the error buffer keeps the message of that fault.
    // The check for files on disk comes last because it needs every path and font stem already
    // read.
    return read_path(r, NimbraConfigNode_MapGet(root, "skybox"), "skybox", r->catalog->skybox) &&
           read_sprites(r, NimbraConfigNode_MapGet(root, "billboards"), "billboards", seen) &&
           read_sprites(r, NimbraConfigNode_MapGet(root, "backdrops"), "backdrops", seen) &&
           read_views(r, NimbraConfigNode_MapGet(root, "cockpit_views")) &&
           read_parts(r, NimbraConfigNode_MapGet(root, "cockpit_parts")) &&
           read_masks(r, NimbraConfigNode_MapGet(root, "cockpit_masks")) &&
           read_fonts(r, NimbraConfigNode_MapGet(root, "cockpit_fonts")) && check_art_present(r);
}

void set_error(char* error, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void set_error(char* error, size_t size, const char* format, ...)
{
    // A caller that wants no message may pass a null buffer or size 0.
    if (!error || size == 0) return;
    va_list args;
    va_start(args, format);
    vsnprintf(error, size, format, args);
    va_end(args);
}

bool known_kind(int32_t kind) { return kind == VEK_FLIGHT_CATALOG_REMASTERED || kind == VEK_FLIGHT_CATALOG_VEK98_MODELS; }

} // namespace

// Reads the document without keeping or destroying it; it stays the caller's. The result is a new
// catalog to be released with VekFlightAssets_Close, or null with the message written.
VekFlightAssetCatalog* VekFlightAssets_ReadDocument(const NimbraConfigFile* document, NimbraVfs* vfs, int32_t kind,
                                                    char* error, size_t error_size)
{
    // Clears any old text, so the buffer is empty after a success. The text goes through "%s"
    // because the function takes a format.
    set_error(error, error_size, "%s", "");
    if (!known_kind(kind)) {
        set_error(error, error_size, "invalid flight catalog kind %d", kind);
        return nullptr;
    }
    // The zeroed memory matters: the counts start at 0 and optional texts start empty, and the
    // read functions rely on both.
    auto* catalog = (VekFlightAssetCatalog*)calloc(1, sizeof(VekFlightAssetCatalog));
    if (!catalog) {
        set_error(error, error_size, "allocation failed for %s", catalog_path(kind));
        return nullptr;
    }
    catalog->kind = kind;
    if (kind == VEK_FLIGHT_CATALOG_REMASTERED) {
        // Must be set before reading starts, since require_file builds its paths from it.
        Nimbra_CopyString(catalog->content_prefix, sizeof(catalog->content_prefix), kContentPrefix);
        catalog->aspect_width = 16;
        catalog->aspect_height = 9;
    }
    // A missing node is reported against the document's own file.
    const char* file = NimbraConfigNode_SourcePath(NimbraConfigFile_Root(document));
    // A document that carries no source path is named by the standard path of its kind in
    // messages.
    Reader reader{catalog, vfs, error, error_size, file && file[0] ? file : catalog_path(kind)};
    if (!read_catalog(&reader, NimbraConfigFile_Root(document))) {
        // Rows and texts lie inside the one allocation, so a single free drops whatever had been
        // read.
        free(catalog);
        return nullptr;
    }
    return catalog;
}

VekFlightAssetCatalog* VekFlightAssets_Open(NimbraVfs* vfs, int32_t kind, char* error, size_t error_size)
{
    set_error(error, error_size, "%s", "");
    if (!known_kind(kind)) {
        set_error(error, error_size, "invalid flight catalog kind %d", kind);
        return nullptr;
    }
    const char* path = catalog_path(kind);
    // Each kind is loaded from a root of its own. The art checks in require_file use root 0, where
    // the remastered document itself is loaded from.
    const int32_t root = kind == VEK_FLIGHT_CATALOG_REMASTERED ? 0 : 3;
    NimbraConfigFile* document = nullptr;
    NimbraConfigError load{};
    // The null test comes first so that the loader is not called without a file system; the
    // message then reads "<path>:0: no file system".
    if (!vfs || !NimbraConfigFile_LoadYamlEx(vfs, root, path, &document, &load)) {
        set_error(error, error_size, "%s:%d: %s", path, vfs ? load.line : 0, vfs ? load.message : "no file system");
        return nullptr;
    }
    VekFlightAssetCatalog* catalog = VekFlightAssets_ReadDocument(document, vfs, kind, error, error_size);
    // The document can go at once, after success or failure: paths and names were copied into the
    // catalog, and nothing in it points back to the nodes.
    NimbraConfigFile_Destroy(document);
    return catalog;
}

// Accepts null. Every row or text pointer obtained from the catalog ends with it.
void VekFlightAssets_Close(VekFlightAssetCatalog* catalog) { free(catalog); }

int32_t VekFlightAssets_Count(const VekFlightAssetCatalog* catalog) { return catalog ? catalog->model_count : 0; }

int32_t VekFlightAssets_BillboardCount(const VekFlightAssetCatalog* catalog)
{
    // Counts backdrops as well, since both lists are stored in sprites[].
    return catalog ? catalog->sprite_count : 0;
}

const VekFlightAssetModelRow* VekFlightAssets_Find(const VekFlightAssetCatalog* catalog, int16_t species)
{
    if (!catalog) return nullptr;
    // A linear search is enough for at most one row for each species, and as duplicates were
    // refused on reading there is only one possible match.
    for (int32_t i = 0; i < catalog->model_count; ++i) {
        if (catalog->models[i].species == species) return &catalog->models[i];
    }
    return nullptr;
}

const char* VekFlightAssets_ContentPrefix(const VekFlightAssetCatalog* catalog)
{
    // A models list has no prefix and gives an empty text here; null means that there is no
    // catalog.
    return catalog ? catalog->content_prefix : nullptr;
}

const char* VekFlightAssets_Skybox(const VekFlightAssetCatalog* catalog)
{
    // An empty skybox, as in a models list, is reported as null, so callers need a single test.
    return catalog && catalog->skybox[0] ? catalog->skybox : nullptr;
}

const VekFlightAssetSpriteRow* VekFlightAssets_BillboardForSpecies(const VekFlightAssetCatalog* catalog,
                                                                   int16_t species)
{
    if (!catalog) return nullptr;
    // Finds rows of the backdrops list too; the result does not tell which list a row came from.
    for (int32_t i = 0; i < catalog->sprite_count; ++i) {
        if (catalog->sprites[i].species == species) return &catalog->sprites[i];
    }
    return nullptr;
}

namespace {

bool names_equal_ascii_case(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        // Folds only A to Z, so the outcome does not depend on the locale; other characters must
        // match exactly.
        char x = *a >= 'A' && *a <= 'Z' ? (char)(*a - 'A' + 'a') : *a;
        char y = *b >= 'A' && *b <= 'Z' ? (char)(*b - 'A' + 'a') : *b;
        if (x != y) return false;
        // Reached only when both characters are equal, so a zero here means that both texts end
        // together. "ab" against "abc" has already failed on the zero against "c".
        if (!x) return true;
    }
}

} // namespace

const VekFlightAssetCockpitView* VekFlightAssets_CockpitView(const VekFlightAssetCatalog* catalog, const char* name)
{
    if (!catalog || !name) return nullptr;
    for (int32_t i = 0; i < catalog->view_count; ++i) {
        // Names match regardless of ASCII case, so "FRONT" finds a row written as "front".
        if (names_equal_ascii_case(catalog->views[i].name, name)) return &catalog->views[i];
    }
    return nullptr;
}

const VekFlightAssetCockpitParts* VekFlightAssets_CockpitParts(const VekFlightAssetCatalog* catalog,
                                                               const char* name)
{
    if (!catalog || !name) return nullptr;
    for (int32_t i = 0; i < catalog->parts_count; ++i) {
        if (names_equal_ascii_case(catalog->parts[i].name, name)) return &catalog->parts[i];
    }
    return nullptr;
}

const VekFlightAssetCrtMask* VekFlightAssets_CrtMask(const VekFlightAssetCatalog* catalog, uint8_t variant,
                                                     uint16_t classic_width)
{
    if (!catalog) return nullptr;
    for (int32_t i = 0; i < catalog->mask_count; ++i) {
        const VekFlightAssetCrtMask& m = catalog->masks[i];
        // Both parts of the key must match exactly, with no fallback to another width. As reading
        // admits only 320 and 640, any other width gives null.
        if (m.variant == variant && m.classic_width == classic_width) return &m;
    }
    return nullptr;
}

const char* VekFlightAssets_CockpitFont(const VekFlightAssetCatalog* catalog, bool tiny)
{
    if (!catalog) return nullptr;
    // Returns the stem without an extension or the content prefix; the caller adds ".png" or
    // ".fnt". For a models list the text is empty rather than null, unlike the skybox.
    return tiny ? catalog->tiny_font : catalog->micro_font;
}

bool VekFlightAssets_PresentationAspect(const VekFlightAssetCatalog* catalog, int32_t* out_width,
                                        int32_t* out_height)
{
    // A models list has no aspect, so it is refused by its kind. On false the output values are
    // left untouched, and a caller can preset its own default.
    if (!catalog || catalog->kind != VEK_FLIGHT_CATALOG_REMASTERED || catalog->aspect_width <= 0 ||
        catalog->aspect_height <= 0)
        return false;
    // Either output may be null when only the other is wanted.
    if (out_width) *out_width = catalog->aspect_width;
    if (out_height) *out_height = catalog->aspect_height;
    return true;
}
