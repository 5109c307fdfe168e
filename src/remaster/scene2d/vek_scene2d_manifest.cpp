/*
 * Scans a resource directory for cutscene manifests, reads each into a bundle of actors and asset
 * variants, and answers lookups on them. Open works in a fixed order: it lists folders and films
 * on disk, parses each manifest through the VFS, and then turns asset names into paths and loads
 * the atlas layouts. Lookups find the bundle, then the actor, then the variant for a cel, and the
 * atlas calls edit the loaded layouts in place. The manifest object owns all of this, so pointers
 * handed out by lookups end with Close.
 */
#include "remaster/scene2d/vek_scene2d_manifest.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/nimbra_config.h"
#include "platform/nimbra_fs.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_number.h"

namespace {

const char* const kCategory = "vek.cutscene";

// ---- Text helpers -------------------------------------------------------------------

// Formats into a fixed buffer; false (and the empty text) when it does not fit, so a
// cut path is never used as if it were whole.
bool format_path(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool format_path(char* out, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, without the terminator, so n equal to
    // size is already a cut: a buffer of 8 holds 7 characters.
    if (n < 0 || (size_t)n >= size) {
        if (size) out[0] = '\0';
        return false;
    }
    return true;
}

// Changes ASCII letters alone, so the result does not depend on the locale. The size must be at
// least 1, because the terminator is written in any case.
void copy_upper(char* out, size_t size, const char* text)
{
    size_t i = 0;
    for (; text[i] && i + 1 < size; ++i) {
        const char c = text[i];
        out[i] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
    }
    out[i] = '\0';
}

// A name from a manifest may become part of a path under the scan directory: it must
// not start at the file system's root nor step up with a ".." component.
bool stays_inside(const char* name)
{
    if (name[0] == '/') return false;
    // Compares whole components, so "a/../b" and "a/.." are refused while "..a" and "a..b" pass.
    const char* p = name;
    while (*p) {
        const char* end = std::strchr(p, '/');
        const size_t n = end ? (size_t)(end - p) : std::strlen(p);
        if (n == 2 && p[0] == '.' && p[1] == '.') return false;
        if (!end) break;
        p = end + 1;
    }
    return true;
}

// ---- Disk ---------------------------------------------------------------------------

int32_t path_type(const char* path)
{
    NimbraPathInfo info;
    // A failed query reads as "nothing there", so callers treat an unreadable path like an absent
    // one.
    if (!Nimbra_GetPathInfo(path, &info)) return NIMBRA_PATH_NONE;
    return info.type;
}

bool is_directory(const char* path) { return path_type(path) == NIMBRA_PATH_DIRECTORY; }
bool is_file(const char* path) { return path_type(path) == NIMBRA_PATH_FILE; }

// The names of one folder in byte order.
struct NameList {
    // The array and each name in it are heap copies owned by the list; free_names releases both.
    char** names;
    int32_t count;
    int32_t capacity;
    // Set when memory runs out, so that list_folder discards a partial list even if the
    // enumeration itself reports success.
    bool failed;
};

int collect_name(void* user, const char*, const char* name)
{
    NameList* list = (NameList*)user;
    if (list->count == list->capacity) {
        const int32_t capacity = list->capacity ? list->capacity * 2 : 16;
        // The result goes into a separate pointer first: when realloc fails, the old array is
        // still held by the list and free_names can release it.
        char** grown = (char**)realloc(list->names, (size_t)capacity * sizeof(char*));
        if (!grown) {
            list->failed = true;
            return 0;
        }
        list->names = grown;
        list->capacity = capacity;
    }
    char* copy = strdup(name);
    if (!copy) {
        list->failed = true;
        return 0;
    }
    list->names[list->count++] = copy;
    return 1;
}

int compare_names(const void* a, const void* b) { return std::strcmp(*(char* const*)a, *(char* const*)b); }

void free_names(NameList* list)
{
    for (int32_t i = 0; i < list->count; ++i) free(list->names[i]);
    free(list->names);
    std::memset(list, 0, sizeof(*list));
}

// After false the list is already freed and zeroed; after true the caller must call free_names.
// The sort makes results independent of the order the file system returns, which matters where the
// first match or the last loaded bundle wins.
bool list_folder(const char* path, NameList* list)
{
    std::memset(list, 0, sizeof(*list));
    if (!Nimbra_EnumerateDirectory(path, collect_name, list) || list->failed) {
        free_names(list);
        return false;
    }
    if (list->count > 1) qsort(list->names, (size_t)list->count, sizeof(char*), compare_names);
    return true;
}

// The folder of `parent` that `name` names: the exact name first, else the first
// whose name equals it ignoring ASCII case (byte order). False when none is a folder.
bool find_folder(const char* parent, const char* name, char* out, size_t size)
{
    char path[VEK_SCENE2D_PATH_MAX];
    // Gives back the folder's name, not its path. A name with a slash can match through this probe
    // only, since the listing below holds single names.
    if (format_path(path, sizeof(path), "%s/%s", parent, name) && is_directory(path))
        return format_path(out, size, "%s", name);
    NameList list;
    if (!list_folder(parent, &list)) return false;
    bool found = false;
    // With "Intro" and "intro" on disk, a request for "INTRO" gives "Intro", because upper-case
    // letters sort first.
    for (int32_t i = 0; i < list.count && !found; ++i) {
        if (strcasecmp(list.names[i], name) != 0) continue;
        if (format_path(path, sizeof(path), "%s/%s", parent, list.names[i]) && is_directory(path))
            found = format_path(out, size, "%s", list.names[i]);
    }
    free_names(&list);
    return found;
}

// ---- Records ------------------------------------------------------------------------

void init_bundle(VekScene2dBundle* b)
{
    // Zero suits most fields; the ones below need another start value. The rate uses -1 for "not
    // given", because 0 is a rate a manifest may state.
    std::memset(b, 0, sizeof(*b));
    b->opaque_background = true;
    b->interpolate = VEK_SCENE2D_UNSET;
    b->interp_rate = -1;
}

void free_actor(VekScene2dManifestActor* a)
{
    // Variants whose layout was not loaded hold a zeroed atlas from add_variant, and that is
    // passed to the free call too.
    for (int32_t i = 0; i < a->variant_count; ++i) NimbraSpriteAtlas_Free(&a->variants[i].atlas);
    free(a->variants);
}

void free_bundle(VekScene2dBundle* b)
{
    for (int32_t i = 0; i < b->actor_count; ++i) free_actor(&b->actors[i]);
    free(b->actors);
    free(b);
}

// The returned pointer holds until the next add_actor, since growing may move the array (capacity
// 8, 16, 32). parse_actor finishes with its actor before the next one is added.
VekScene2dManifestActor* add_actor(VekScene2dBundle* b)
{
    if (b->actor_count == b->actor_capacity) {
        const int32_t capacity = b->actor_capacity ? b->actor_capacity * 2 : 8;
        VekScene2dManifestActor* grown =
            (VekScene2dManifestActor*)realloc(b->actors, (size_t)capacity * sizeof(VekScene2dManifestActor));
        if (!grown) return nullptr;
        b->actors = grown;
        b->actor_capacity = capacity;
    }
    VekScene2dManifestActor* a = &b->actors[b->actor_count++];
    std::memset(a, 0, sizeof(*a));
    a->entry = -1;
    a->interpolate = VEK_SCENE2D_UNSET;
    a->interp_rate = -1;
    return a;
}

// Growing may move earlier variants, so do not keep pointers to them while parsing. Their atlases
// are still zeroed at that time; resolve_variant loads them after all parsing is done.
VekScene2dVariant* add_variant(VekScene2dManifestActor* a, const char* name, int32_t from_cel)
{
    if (a->variant_count == a->variant_capacity) {
        const int32_t capacity = a->variant_capacity ? a->variant_capacity * 2 : 2;
        VekScene2dVariant* grown = (VekScene2dVariant*)realloc(a->variants, (size_t)capacity * sizeof(VekScene2dVariant));
        if (!grown) return nullptr;
        a->variants = grown;
        a->variant_capacity = capacity;
    }
    VekScene2dVariant* v = &a->variants[a->variant_count++];
    std::memset(v, 0, sizeof(*v));
    v->from_cel = from_cel;
    Nimbra_CopyString(v->name, sizeof(v->name), name);
    return v;
}

// ---- Node readers ---------------------------------------------------------------------

int32_t type_of(const NimbraConfigNode* node) { return NimbraConfigNode_Type(node); }

// A boolean, or an integer (non-zero is true); any other node is false.
bool flag_of(const NimbraConfigNode* node)
{
    // A quoted "true" is a string node and therefore false.
    if (type_of(node) == NIMBRA_CONFIG_BOOL) return NimbraConfigNode_Bool(node, false);
    if (type_of(node) == NIMBRA_CONFIG_INT) return NimbraConfigNode_Int(node, 0) != 0;
    return false;
}

// Compares in 64 bits before narrowing, so 5000000000 against the int32 limits becomes 2147483647
// instead of wrapping. Both limits must themselves fit in 32 bits.
int32_t clamp_int(int64_t v, int64_t lo, int64_t hi) { return (int32_t)(v < lo ? lo : (v > hi ? hi : v)); }

// Leaves the output alone on false, so the value the caller put there serves as the default. A
// float node is refused, even one with a whole value.
bool int_of(const NimbraConfigNode* node, int64_t* out)
{
    if (type_of(node) != NIMBRA_CONFIG_INT) return false;
    *out = NimbraConfigNode_Int(node, 0);
    return true;
}

// Null means the node is not a string, while an empty text means an empty string; parse_manifest
// relies on the difference for `actors`.
const char* string_of(const NimbraConfigNode* node)
{
    return type_of(node) == NIMBRA_CONFIG_STRING ? NimbraConfigNode_String(node, "") : nullptr;
}

// An expression value as text: a string as it is, an integer in decimal, a float
// with 17 significant digits, anything else empty.
void expression_of(const NimbraConfigNode* node, char out[64])
{
    out[0] = '\0';
    switch (type_of(node)) {
    case NIMBRA_CONFIG_STRING:
        Nimbra_CopyString(out, 64, NimbraConfigNode_String(node, ""));
        break;
    case NIMBRA_CONFIG_INT:
        std::snprintf(out, 64, "%lld", (long long)NimbraConfigNode_Int(node, 0));
        break;
    case NIMBRA_CONFIG_FLOAT:
        // Seventeen significant digits are enough for a double to read back as the same value.
        if (!Nimbra_FormatAsciiDouble(out, 64, NimbraConfigNode_Float(node, 0.0), 17)) out[0] = '\0';
        break;
    default:
        break;
    }
}

// ---- Parsing --------------------------------------------------------------------------

struct Parse {
    const char* path;  // the manifest's VFS path, for messages
    VekScene2dBundle* bundle;
};

void parse_asset(const Parse& p, VekScene2dManifestActor* a, const char* key, int32_t kind,
                 const NimbraConfigNode* value)
{
    (void)key;
    // The first kind in map order wins: an actor with "sprite" and then "atlas" stays a sprite,
    // and the atlas entry adds no variant.
    if (a->asset_kind != VEK_SCENE2D_ASSET_NONE && a->asset_kind != kind) {
        Nimbra_LogWarn(kCategory, "[cutscene] %s: actor '%s' mixes asset kinds; ignoring later kind", p.path, a->name);
        return;
    }
    const char* text = string_of(value);
    // The short form, a plain name, makes one variant that starts at cel 0. The long form below is
    // a sequence of maps with "name" and "from_cel".
    if (text && text[0]) {
        a->asset_kind = kind;
        (void)add_variant(a, text, 0);
        return;
    }
    if (type_of(value) != NIMBRA_CONFIG_SEQUENCE) {
        Nimbra_LogWarn(kCategory, "[cutscene] %s: actor '%s' asset field has unexpected type", p.path, a->name);
        return;
    }
    // Fixed before the entries are read, so a sequence without one usable entry still shuts out
    // the other kinds.
    a->asset_kind = kind;
    const uint64_t n = NimbraConfigNode_SequenceCount(value);
    for (uint64_t i = 0; i < n; ++i) {
        const NimbraConfigNode* item = NimbraConfigNode_SequenceGet(value, i);
        if (type_of(item) != NIMBRA_CONFIG_MAP) {
            Nimbra_LogWarn(kCategory, "[cutscene] %s: actor '%s' variant entry not a map", p.path, a->name);
            continue;
        }
        const char* name = string_of(NimbraConfigNode_MapGet(item, "name"));
        if (!name || !name[0]) {
            Nimbra_LogWarn(kCategory, "[cutscene] %s: actor '%s' variant missing name", p.path, a->name);
            continue;
        }
        // An entry without an integer from_cel starts at cel 0. Entries keep their written order
        // and are not sorted, so they should ascend by from_cel for VariantAtCel.
        int64_t from = 0;
        (void)int_of(NimbraConfigNode_MapGet(item, "from_cel"), &from);
        (void)add_variant(a, name, clamp_int(from, INT32_MIN, INT32_MAX));
    }
}

bool parse_anchor(const char* text, int32_t* out)
{
    struct Name {
        const char* text;
        int32_t anchor;
    };
    // Short forms share a value with the long ones, such as "top" and "top_center". The match is
    // case-sensitive, and an unknown text leaves the actor's anchor as it was.
    static const Name names[] = {
        {"center", VEK_SCENE2D_ANCHOR_CENTER},
        {"top_left", VEK_SCENE2D_ANCHOR_TOP_LEFT},
        {"top_center", VEK_SCENE2D_ANCHOR_TOP_CENTER},
        {"top", VEK_SCENE2D_ANCHOR_TOP_CENTER},
        {"top_right", VEK_SCENE2D_ANCHOR_TOP_RIGHT},
        {"center_left", VEK_SCENE2D_ANCHOR_CENTER_LEFT},
        {"left", VEK_SCENE2D_ANCHOR_CENTER_LEFT},
        {"center_right", VEK_SCENE2D_ANCHOR_CENTER_RIGHT},
        {"right", VEK_SCENE2D_ANCHOR_CENTER_RIGHT},
        {"bottom_left", VEK_SCENE2D_ANCHOR_BOTTOM_LEFT},
        {"bottom_center", VEK_SCENE2D_ANCHOR_BOTTOM_CENTER},
        {"bottom", VEK_SCENE2D_ANCHOR_BOTTOM_CENTER},
        {"bottom_right", VEK_SCENE2D_ANCHOR_BOTTOM_RIGHT},
    };
    for (const Name& n : names) {
        if (std::strcmp(n.text, text) == 0) {
            *out = n.anchor;
            return true;
        }
    }
    return false;
}

void parse_fade(const Parse& p, VekScene2dManifestActor* a, const NimbraConfigNode* value)
{
    if (type_of(value) != NIMBRA_CONFIG_MAP) {
        Nimbra_LogWarn(kCategory, "[cutscene] %s: actor '%s': fade must be an inline map", p.path, a->name);
        return;
    }
    int64_t from = 0, to = 0;
    if (!int_of(NimbraConfigNode_MapGet(value, "from_cel"), &from) ||
        !int_of(NimbraConfigNode_MapGet(value, "to_cel"), &to)) {
        Nimbra_LogWarn(kCategory, "[cutscene] %s: actor '%s': fade missing from_cel and/or to_cel", p.path, a->name);
        return;
    }
    // Clamped before the comparison below, so 5000000000 and 6000000000 both become 2147483647 and
    // count as equal.
    const int32_t from_cel = clamp_int(from, INT32_MIN, INT32_MAX);
    const int32_t to_cel = clamp_int(to, INT32_MIN, INT32_MAX);
    // Equal cels would give a fade of no length. Only equality is refused: from_cel 20 with to_cel
    // 10 is stored as written.
    if (from_cel == to_cel) {
        Nimbra_LogWarn(kCategory, "[cutscene] %s: actor '%s': fade with from_cel == to_cel ignored", p.path, a->name);
        a->fade = false;
        return;
    }
    a->fade = true;
    a->fade_from_cel = from_cel;
    a->fade_to_cel = to_cel;
    // The target colour is black unless to_color says otherwise. Each channel stands alone: a
    // missing or non-integer one stays 0, and 300 becomes 255.
    std::memset(a->fade_colour, 0, sizeof(a->fade_colour));
    const NimbraConfigNode* colour = NimbraConfigNode_MapGet(value, "to_color");
    if (type_of(colour) == NIMBRA_CONFIG_MAP) {
        const char* keys[3] = {"r", "g", "b"};
        for (int i = 0; i < 3; ++i) {
            int64_t c = 0;
            if (int_of(NimbraConfigNode_MapGet(colour, keys[i]), &c)) a->fade_colour[i] = (uint8_t)clamp_int(c, 0, 255);
        }
    }
}

void parse_actor(const Parse& p, const char* key, const NimbraConfigNode* body)
{
    if (type_of(body) != NIMBRA_CONFIG_MAP) {
        Nimbra_LogWarn(kCategory, "[cutscene] %s: actor '%s': expected mapping body", p.path, key);
        return;
    }
    // The actor joins the bundle before its fields are read, so a body with unknown keys alone
    // still counts as an actor. Without memory the entry is dropped.
    VekScene2dManifestActor* a = add_actor(p.bundle);
    if (!a) return;
    // The key is a name with an optional entry number: "DOOR#3" gives the name "DOOR" and entry 3.
    // A second actor of the same name needs another number to be found on its own.
    const char* hash = std::strchr(key, '#');
    const size_t name_length = hash ? (size_t)(hash - key) : std::strlen(key);
    const size_t kept = name_length < sizeof(a->name) - 1 ? name_length : sizeof(a->name) - 1;
    std::memcpy(a->name, key, kept);
    a->name[kept] = '\0';
    if (hash && hash[1]) {
        errno = 0;
        char* end = nullptr;
        const long long n = std::strtoll(hash + 1, &end, 10);
        // The suffix must be a number to its very end and lie in 0 to INT32_MAX. Otherwise, as for
        // "DOOR#3b", the entry stays -1 and the actor serves as the unnumbered one.
        if (errno == 0 && end && *end == '\0' && n >= 0 && n <= INT32_MAX) a->entry = (int32_t)n;
    }
    const uint64_t count = NimbraConfigNode_MapCount(body);
    for (uint64_t i = 0; i < count; ++i) {
        const char* k = NimbraConfigNode_MapKeyAt(body, i);
        const NimbraConfigNode* v = NimbraConfigNode_MapValueAt(body, i);
        if (!k) continue;
        if (std::strcmp(k, "sprite") == 0) {
            parse_asset(p, a, k, VEK_SCENE2D_ASSET_SPRITE, v);
        } else if (std::strcmp(k, "frames") == 0) {
            parse_asset(p, a, k, VEK_SCENE2D_ASSET_FRAMES, v);
        } else if (std::strcmp(k, "atlas") == 0) {
            parse_asset(p, a, k, VEK_SCENE2D_ASSET_ATLAS, v);
        } else if (std::strcmp(k, "layout") == 0) {
            const char* text = string_of(v);
            // Applies to the first variant, which exists only after an asset key was read, so the
            // layout key has to come later in map order.
            if (text && text[0] && a->variant_count > 0)
                Nimbra_CopyString(a->variants[0].layout, sizeof(a->variants[0].layout), text);
        } else if (std::strcmp(k, "dst") == 0) {
            if (type_of(v) != NIMBRA_CONFIG_MAP) continue;
            const char* keys[4] = {"x", "y", "w", "h"};
            for (int j = 0; j < 4; ++j) {
                const NimbraConfigNode* e = NimbraConfigNode_MapGet(v, keys[j]);
                // A coordinate the map does not give keeps its empty text.
                if (e) expression_of(e, a->dst[j]);
            }
        } else if (std::strcmp(k, "tile_x") == 0) {
            expression_of(v, a->tile[0]);
        } else if (std::strcmp(k, "tile_y") == 0) {
            expression_of(v, a->tile[1]);
        } else if (std::strcmp(k, "tile_w") == 0) {
            expression_of(v, a->tile[2]);
        } else if (std::strcmp(k, "tile_h") == 0) {
            expression_of(v, a->tile[3]);
        } else if (std::strcmp(k, "hide") == 0) {
            a->hidden = flag_of(v);
        } else if (std::strcmp(k, "interpolate") == 0) {
            // A value that is neither boolean nor integer also sets OFF rather than leaving the
            // field unset, so the bundle's setting no longer applies to this actor.
            a->interpolate = flag_of(v) ? VEK_SCENE2D_ON : VEK_SCENE2D_OFF;
        } else if (std::strcmp(k, "interp_rate") == 0) {
            int64_t rate = 0;
            // The lower limit of 0 keeps a written -5 from looking like the -1 that means "not
            // given".
            if (int_of(v, &rate)) a->interp_rate = clamp_int(rate, 0, 1000);
        } else if (std::strcmp(k, "filter") == 0) {
            const char* text = string_of(v);
            // A text other than "linear" switches the filter off; a node that is not a string
            // changes nothing.
            if (text) a->linear_filter = std::strcmp(text, "linear") == 0;
        } else if (std::strcmp(k, "fit") == 0) {
            const char* text = string_of(v);
            if (!text) continue;
            if (std::strcmp(text, "default") == 0)
                a->fit = VEK_SCENE2D_FIT_DEFAULT;
            else if (std::strcmp(text, "extend") == 0)
                a->fit = VEK_SCENE2D_FIT_EXTEND;
            else
                Nimbra_LogWarn(kCategory, "[cutscene] %s: actor '%s': unknown fit mode '%s'", p.path, a->name, text);
        } else if (std::strcmp(k, "anchor") == 0) {
            const char* text = string_of(v);
            if (text && !parse_anchor(text, &a->anchor))
                Nimbra_LogWarn(kCategory, "[cutscene] %s: actor '%s': unknown anchor '%s'", p.path, a->name, text);
        } else if (std::strcmp(k, "fade") == 0) {
            parse_fade(p, a, v);
        }
    }
}

void parse_source_space(const Parse& p, const NimbraConfigNode* v)
{
    if (type_of(v) != NIMBRA_CONFIG_MAP) {
        Nimbra_LogWarn(kCategory, "[cutscene] %s: source_space must be a mapping", p.path);
        return;
    }
    int64_t width = 0, height = 0;
    const char* aspect = string_of(NimbraConfigNode_MapGet(v, "pixel_aspect"));
    // All values are checked before one is stored, so an invalid entry changes nothing in the
    // bundle. The range 1 to 65535 keeps the 16-bit casts below exact.
    const bool sizes = int_of(NimbraConfigNode_MapGet(v, "width"), &width) &&
                       int_of(NimbraConfigNode_MapGet(v, "height"), &height) && width >= 1 && width <= 65535 &&
                       height >= 1 && height <= 65535;
    const bool square = aspect && std::strcmp(aspect, "square") == 0;
    const bool vga = aspect && std::strcmp(aspect, "vga_4_3") == 0;
    if (!sizes || (!square && !vga)) {
        Nimbra_LogWarn(kCategory, "[cutscene] %s: invalid source_space", p.path);
        return;
    }
    p.bundle->source_width = (uint16_t)width;
    p.bundle->source_height = (uint16_t)height;
    p.bundle->vga_pixels = vga;
    p.bundle->has_source_space = true;
}

void parse_extras(const Parse& p, const NimbraConfigNode* v)
{
    if (type_of(v) != NIMBRA_CONFIG_SEQUENCE) return;
    const uint64_t n = NimbraConfigNode_SequenceCount(v);
    // The limit counts accepted folders; an empty or refused entry takes no slot.
    for (uint64_t i = 0; i < n && p.bundle->extra_count < VEK_SCENE2D_MAX_EXTRAS; ++i) {
        const char* text = string_of(NimbraConfigNode_SequenceGet(v, i));
        if (!text || !text[0]) continue;
        if (!stays_inside(text)) {
            Nimbra_LogWarn(kCategory, "[cutscene] %s: extra folder '%s' leaves the resource folder; ignored", p.path,
                           text);
            continue;
        }
        // The upper-cased name may differ from the one on disk; bundle_folders looks up the real
        // spelling without regard to case.
        copy_upper(p.bundle->extras[p.bundle->extra_count++], sizeof(p.bundle->extras[0]), text);
    }
}

void parse_manifest(const Parse& p, const NimbraConfigNode* root)
{
    if (type_of(root) != NIMBRA_CONFIG_MAP) {
        Nimbra_LogWarn(kCategory, "[cutscene] %s: top-level node is not a mapping", p.path);
        return;
    }
    VekScene2dBundle* b = p.bundle;
    const uint64_t count = NimbraConfigNode_MapCount(root);
    for (uint64_t i = 0; i < count; ++i) {
        const char* k = NimbraConfigNode_MapKeyAt(root, i);
        const NimbraConfigNode* v = NimbraConfigNode_MapValueAt(root, i);
        if (!k) continue;
        if (std::strcmp(k, "complete") == 0) {
            b->complete = flag_of(v);
        } else if (std::strcmp(k, "opaque_background") == 0) {
            b->opaque_background = flag_of(v);
        } else if (std::strcmp(k, "extras") == 0) {
            parse_extras(p, v);
        } else if (std::strcmp(k, "source_space") == 0) {
            parse_source_space(p, v);
        } else if (std::strcmp(k, "interpolate") == 0) {
            b->interpolate = flag_of(v) ? VEK_SCENE2D_ON : VEK_SCENE2D_OFF;
        } else if (std::strcmp(k, "interp_rate") == 0) {
            int64_t rate = 0;
            if (int_of(v, &rate)) b->interp_rate = clamp_int(rate, 0, 1000);
        } else if (std::strcmp(k, "actors") == 0) {
            // A bare `actors:` or an empty string means no actors and passes without a warning;
            // other types that are not maps get one.
            if (type_of(v) == NIMBRA_CONFIG_NULL) continue;
            const char* text = string_of(v);
            if (text && !text[0]) continue;
            if (type_of(v) != NIMBRA_CONFIG_MAP) {
                Nimbra_LogWarn(kCategory, "[cutscene] %s: `actors` must be a mapping", p.path);
                continue;
            }
            const uint64_t n = NimbraConfigNode_MapCount(v);
            for (uint64_t j = 0; j < n; ++j) {
                const char* key = NimbraConfigNode_MapKeyAt(v, j);
                if (key) parse_actor(p, key, NimbraConfigNode_MapValueAt(v, j));
            }
        }
    }
    // What an actor leaves unset comes from the bundle, then from the rate.
    for (int32_t i = 0; i < b->actor_count; ++i) {
        // Runs after all keys are read, because the bundle's interpolate and interp_rate may
        // follow `actors` in the map.
        VekScene2dManifestActor* a = &b->actors[i];
        // An actor's own 0 is kept, since only a negative rate counts as not given.
        if (a->interp_rate < 0) a->interp_rate = b->interp_rate >= 0 ? b->interp_rate : 0;
        // Example: with interp_rate 12 on the bundle and nothing else set, the actor gets rate 12
        // and interpolation ON. An explicit OFF on the bundle would win over that rate.
        if (a->interpolate == VEK_SCENE2D_UNSET)
            a->interpolate = b->interpolate != VEK_SCENE2D_UNSET
                                 ? b->interpolate
                                 : (int8_t)(a->interp_rate > 0 ? VEK_SCENE2D_ON : VEK_SCENE2D_OFF);
        // A hidden actor does not count, as ResolveVariant refuses it.
        if (!a->hidden && a->interpolate == VEK_SCENE2D_ON) b->has_interpolation = true;
    }
}

// ---- Asset paths ----------------------------------------------------------------------

struct Folders {
    // Slot 0 is the bundle's own folder, the rest its extras in manifest order.
    char names[1 + VEK_SCENE2D_MAX_EXTRAS][VEK_SCENE2D_DIR_MAX];
    int32_t count;
};

// The bundle's own folder, then each extra as found on disk (as written when absent).
void bundle_folders(const VekScene2dManifest* m, const VekScene2dBundle* b, Folders* out)
{
    out->count = 0;
    // First place gives the bundle's own file precedence over one of the same name in an extra
    // folder.
    Nimbra_CopyString(out->names[out->count++], VEK_SCENE2D_DIR_MAX, b->folder);
    for (int32_t i = 0; i < b->extra_count; ++i) {
        char* name = out->names[out->count++];
        if (!find_folder(m->scan_dir, b->extras[i], name, VEK_SCENE2D_DIR_MAX))
            Nimbra_CopyString(name, VEK_SCENE2D_DIR_MAX, b->extras[i]);
    }
}

// The first candidate "{scan}/{folder}/{sub}/{name}{ext}" of the expected type;
// otherwise, with keep_last, the last candidate made.
bool search(const VekScene2dManifest* m, const Folders& folders, const char* sub, const char* name, const char* ext,
            bool want_directory, bool keep_last, char* out, size_t size)
{
    char candidate[VEK_SCENE2D_PATH_MAX];
    // Stays empty when each candidate was too long to format, and then keep_last has nothing to
    // give.
    char last[VEK_SCENE2D_PATH_MAX] = "";
    for (int32_t i = 0; i < folders.count; ++i) {
        if (!format_path(candidate, sizeof(candidate), "%s/%s/%s/%s%s", m->scan_dir, folders.names[i], sub, name, ext))
            continue;
        // The type test matters for names without an extension: a frames asset must be a folder,
        // and a plain file of that name is passed over.
        if (want_directory ? is_directory(candidate) : is_file(candidate)) return format_path(out, size, "%s", candidate);
        Nimbra_CopyString(last, sizeof(last), candidate);
    }
    // The path may name a file that does not exist. With folders A and B and no sprite "x" in
    // either, the result is "{scan}/B/sprites/x.ktx2" and the call returns true.
    if (keep_last && last[0]) return format_path(out, size, "%s", last);
    out[0] = '\0';
    return false;
}

bool refuse_unsafe(const VekScene2dBundle* b, const VekScene2dManifestActor* a, const char* name)
{
    if (stays_inside(name)) return false;
    Nimbra_LogWarn(kCategory, "[cutscene] %s/%s: actor '%s': asset '%s' leaves the resource folder; ignored",
                   b->resource, b->film, a->name, name);
    return true;
}

void resolve_variant(const VekScene2dManifest* m, const VekScene2dBundle* b, const Folders& folders,
                     const VekScene2dManifestActor* a, VekScene2dVariant* v)
{
    // Cleared before the first early return, so a refused asset shows as an empty path, which
    // SpriteGet tests for.
    v->path[0] = '\0';
    v->atlas_path[0] = '\0';
    if (refuse_unsafe(b, a, v->name)) return;
    // A name with a slash is a path from the scan directory and skips the folder search. For the
    // asset itself it is used as written, so it must bring its own extension, and no test for
    // existence is made.
    const bool direct = std::strchr(v->name, '/') != nullptr;
    switch (a->asset_kind) {
    case VEK_SCENE2D_ASSET_SPRITE:
        if (direct)
            (void)format_path(v->path, sizeof(v->path), "%s/%s", m->scan_dir, v->name);
        else
            (void)search(m, folders, "sprites", v->name, ".ktx2", false, true, v->path, sizeof(v->path));
        break;
    case VEK_SCENE2D_ASSET_FRAMES:
        if (direct)
            (void)format_path(v->path, sizeof(v->path), "%s/%s", m->scan_dir, v->name);
        else
            (void)search(m, folders, "atlas", v->name, "", true, false, v->path, sizeof(v->path));
        break;
    case VEK_SCENE2D_ASSET_ATLAS: {
        if (direct)
            (void)format_path(v->path, sizeof(v->path), "%s/%s", m->scan_dir, v->name);
        else
            (void)search(m, folders, "atlas", v->name, ".ktx2", false, true, v->path, sizeof(v->path));
        // Without a layout of its own, the atlas shares the texture's name: "hero" reads hero.ktx2
        // and hero.yaml from the atlas folder.
        const char* layout = v->layout[0] ? v->layout : v->name;
        // The layout may be a different name from the one checked above, so it needs its own
        // check. The texture path found so far is kept.
        if (refuse_unsafe(b, a, layout)) break;
        bool found;
        if (std::strchr(layout, '/'))
            found = format_path(v->atlas_path, sizeof(v->atlas_path), "%s/%s.yaml", m->scan_dir, layout) &&
                    is_file(v->atlas_path);
        else
            found = search(m, folders, "atlas", layout, ".yaml", false, false, v->atlas_path, sizeof(v->atlas_path));
        if (!found) {
            // The direct form leaves its path in place even when no such file exists, so it is
            // cleared here.
            v->atlas_path[0] = '\0';
            break;
        }
        // Each variant loads its own copy, so editing the rectangles of one leaves another variant
        // with the same layout file untouched.
        v->atlas_loaded = NimbraSpriteAtlas_Load(&v->atlas, v->atlas_path) != 0;
        break;
    }
    default:
        break;
    }
}

void resolve_assets(const VekScene2dManifest* m)
{
    // One buffer is refilled for each bundle. If it cannot be allocated, the paths stay empty and
    // no atlas is loaded.
    Folders* folders = (Folders*)malloc(sizeof(Folders));
    if (!folders) return;
    for (VekScene2dBundle* b = m->bundles; b; b = b->next) {
        bundle_folders(m, b, folders);
        for (int32_t i = 0; i < b->actor_count; ++i) {
            VekScene2dManifestActor* a = &b->actors[i];
            // Hidden actors keep empty paths, and their names are not checked or searched for.
            if (a->hidden) continue;
            for (int32_t j = 0; j < a->variant_count; ++j) resolve_variant(m, b, *folders, a, &a->variants[j]);
        }
    }
    free(folders);
}

// ---- Scanning -------------------------------------------------------------------------

void load_film(VekScene2dManifest* m, const char* resource_folder, const char* film)
{
    char path[VEK_SCENE2D_PATH_MAX];
    // The slash after the prefix is left out when the prefix is empty, so the path does not start
    // with one: "ROOM/films/INTRO/manifest.yaml".
    if (!format_path(path, sizeof(path), "%s%s%s/films/%s/manifest.yaml", m->vfs_prefix, m->vfs_prefix[0] ? "/" : "",
                     resource_folder, film))
        return;
    NimbraConfigFile* document = nullptr;
    NimbraConfigError error;
    if (!NimbraConfigFile_LoadYamlEx(m->vfs, m->vfs_root, path, &document, &error)) {
        Nimbra_LogWarn(kCategory, "[cutscene] cannot load %s: %s", path, error.message);
        return;
    }
    VekScene2dBundle* b = (VekScene2dBundle*)malloc(sizeof(VekScene2dBundle));
    if (!b) {
        NimbraConfigFile_Destroy(document);
        return;
    }
    init_bundle(b);
    // The upper-case copy is the lookup key, while folder below keeps the spelling on disk for
    // building paths.
    copy_upper(b->resource, sizeof(b->resource), resource_folder);
    Nimbra_CopyString(b->film, sizeof(b->film), film);
    Nimbra_CopyString(b->folder, sizeof(b->folder), resource_folder);
    // Linked in before parsing, so Close frees the bundle whatever the manifest holds. New bundles
    // go to the front: if two folders differ only in case, FindBundle meets the one scanned later
    // first.
    b->next = m->bundles;
    m->bundles = b;
    ++m->bundle_count;
    // Borrows the local path buffer, so this must not outlive the call.
    const Parse p = {path, b};
    parse_manifest(p, NimbraConfigFile_Root(document));
    NimbraConfigFile_Destroy(document);
}

void scan_resource(VekScene2dManifest* m, const char* resource_folder)
{
    char films[VEK_SCENE2D_PATH_MAX];
    if (!format_path(films, sizeof(films), "%s/%s/films", m->scan_dir, resource_folder) || !is_directory(films)) return;
    NameList list;
    if (!list_folder(films, &list)) return;
    for (int32_t i = 0; i < list.count; ++i) {
        const char* film = list.names[i];
        // Skips "." and ".." along with hidden folders.
        if (film[0] == '.') continue;
        char manifest[VEK_SCENE2D_PATH_MAX];
        // A film folder without a manifest is normal and passes without a message; the warning in
        // load_film is for a manifest that exists but does not load.
        if (!format_path(manifest, sizeof(manifest), "%s/%s/manifest.yaml", films, film) || !is_file(manifest))
            continue;
        load_film(m, resource_folder, film);
    }
    free_names(&list);
}

} // namespace

VekScene2dManifest* VekScene2dManifest_Open(NimbraVfs* vfs, int32_t vfs_root, const char* vfs_prefix,
                                            const char* scan_dir, const char* group)
{
    if (!scan_dir) scan_dir = "";
    // The length test also means the copy into the manifest's fixed buffer below is not cut.
    if (std::strlen(scan_dir) >= VEK_SCENE2D_DIR_MAX || !is_directory(scan_dir)) {
        Nimbra_LogWarn(kCategory, "[cutscene] resource root '%s' is not a directory", scan_dir);
        return nullptr;
    }
    VekScene2dManifest* m = (VekScene2dManifest*)calloc(1, sizeof(VekScene2dManifest));
    if (!m) return nullptr;
    m->vfs = vfs;
    m->vfs_root = vfs_root;
    Nimbra_CopyString(m->vfs_prefix, sizeof(m->vfs_prefix), vfs_prefix ? vfs_prefix : "");
    Nimbra_CopyString(m->scan_dir, sizeof(m->scan_dir), scan_dir);
    if (group && group[0]) {
        Nimbra_CopyString(m->group, sizeof(m->group), group);
        char folder[VEK_SCENE2D_DIR_MAX];
        char scan[VEK_SCENE2D_DIR_MAX], prefix[VEK_SCENE2D_DIR_MAX];
        // The directory and the VFS prefix change together or not at all: files are looked for
        // through the first and manifests loaded through the second, so both must name the same
        // folder. If the group has no folder, the whole root is scanned.
        if (find_folder(m->scan_dir, m->group, folder, sizeof(folder)) &&
            format_path(scan, sizeof(scan), "%s/%s", m->scan_dir, folder) &&
            format_path(prefix, sizeof(prefix), "%s%s%s", m->vfs_prefix, m->vfs_prefix[0] ? "/" : "", folder)) {
            Nimbra_CopyString(m->scan_dir, sizeof(m->scan_dir), scan);
            Nimbra_CopyString(m->vfs_prefix, sizeof(m->vfs_prefix), prefix);
        }
    }
    NameList list;
    if (!list_folder(m->scan_dir, &list)) {
        // Does not return here: with no bundles read, the branch below closes the manifest and
        // returns null.
        Nimbra_LogWarn(kCategory,
                       "[cutscene] cannot read the cutscene folder %s: %s; the rooms are drawn without authored 2D "
                       "scenes (check --resource-root)",
                       m->scan_dir, Nimbra_GetError());
    } else {
        for (int32_t i = 0; i < list.count; ++i) {
            const char* name = list.names[i];
            if (name[0] == '.') continue;
            char path[VEK_SCENE2D_PATH_MAX];
            if (!format_path(path, sizeof(path), "%s/%s", m->scan_dir, name) || !is_directory(path)) continue;
            scan_resource(m, name);
        }
        free_names(&list);
    }
    if (m->bundle_count == 0) {
        // The shipped resources hold none: nothing is wrong, the rooms show the classic
        // picture alone.
        Nimbra_LogInfo(kCategory,
                       "[cutscene] no cutscene manifests under %s: the rooms are drawn without authored 2D scenes",
                       m->scan_dir);
        VekScene2dManifest_Close(m);
        return nullptr;
    }
    // Must follow the scan, since it needs the actors, extras and layouts of the parsed manifests.
    resolve_assets(m);
    int32_t actors = 0;
    for (const VekScene2dBundle* b = m->bundles; b; b = b->next) actors += b->actor_count;
    Nimbra_LogInfo(kCategory, "loaded %d bundle%s, %d actor entr%s from %s (textures load lazily on the GPU side)",
                   m->bundle_count, m->bundle_count == 1 ? "" : "s", actors, actors == 1 ? "y" : "ies", m->scan_dir);
    return m;
}

void VekScene2dManifest_Close(VekScene2dManifest* manifest)
{
    if (!manifest) return;
    VekScene2dBundle* b = manifest->bundles;
    while (b) {
        // Read before free_bundle releases the node that holds it.
        VekScene2dBundle* next = b->next;
        free_bundle(b);
        b = next;
    }
    free(manifest);
}

VekScene2dBundle* VekScene2dManifest_FindBundle(const VekScene2dManifest* manifest, const char* resource,
                                                const char* film)
{
    // Both comparisons below are case-sensitive: resource must be given in upper case, film as its
    // folder is spelled on disk.
    if (!manifest || !resource || !film) return nullptr;
    for (VekScene2dBundle* b = manifest->bundles; b; b = b->next)
        if (std::strcmp(b->resource, resource) == 0 && std::strcmp(b->film, film) == 0) return b;
    return nullptr;
}

bool VekScene2dManifest_HasCompleteBundle(const VekScene2dManifest* manifest, const char* resource, const char* film)
{
    const VekScene2dBundle* b = VekScene2dManifest_FindBundle(manifest, resource, film);
    return b && b->complete;
}

VekScene2dManifestActor* VekScene2dManifest_FindActor(const VekScene2dBundle* bundle, const char* name,
                                                      int32_t entry)
{
    if (!bundle || !name) return nullptr;
    // Room for eight characters and the terminator. The comparisons stop after eight as well, so
    // longer names that agree that far count as equal.
    char key[9];
    Nimbra_CopyString(key, sizeof(key), name);
    // Narrowed to signed 16 bits, so 65535 becomes -1 and goes straight to the unnumbered actors.
    const int16_t number = (int16_t)entry;
    if (number >= 0) {
        for (int32_t i = 0; i < bundle->actor_count; ++i) {
            VekScene2dManifestActor* a = &bundle->actors[i];
            if (a->entry == number && std::strncmp(a->name, key, 8) == 0) return a;
        }
    }
    // Fallback for entries without an actor of their own: with "DOOR" and "DOOR#3", entry 3 finds
    // the second and entry 4 the first. If "DOOR#3" stands alone, entry 4 finds nothing.
    for (int32_t i = 0; i < bundle->actor_count; ++i) {
        VekScene2dManifestActor* a = &bundle->actors[i];
        if (a->entry == -1 && std::strncmp(a->name, key, 8) == 0) return a;
    }
    return nullptr;
}

int32_t VekScene2dManifest_VariantAtCel(const VekScene2dVariant* variants, int32_t count, int32_t cel)
{
    if (!variants) return 0;
    // Starts at 1 because variant 0 also covers cels before its own from_cel. With starts 0, 10
    // and 20, cel 15 passes 10, stops at 20 and gives index 1.
    int32_t i = 1;
    while (i < count && cel >= variants[i].from_cel) ++i;
    return i - 1;
}

bool VekScene2dManifest_ResolveVariant(const VekScene2dBundle* bundle, const char* name, int32_t entry, int32_t cel,
                                       VekScene2dManifestActor** actor_out, VekScene2dVariant** variant_out)
{
    VekScene2dManifestActor* a = VekScene2dManifest_FindActor(bundle, name, entry);
    // The count is tested because VariantAtCel returns 0 for an empty list as well, which would
    // point past its end. The outputs are written on success only.
    if (!a || a->hidden || a->variant_count <= 0) return false;
    if (actor_out) *actor_out = a;
    if (variant_out) *variant_out = &a->variants[VekScene2dManifest_VariantAtCel(a->variants, a->variant_count, cel)];
    return true;
}

bool VekScene2dManifest_BundleMatchesSource(VekScene2dBundle* bundle, int32_t width, int32_t height,
                                            uint8_t vga_pixels)
{
    if (!bundle) return false;
    // A bundle that states no source space fits each source.
    if (!bundle->has_source_space) return true;
    if (bundle->source_width == width && bundle->source_height == height &&
        (bundle->vga_pixels ? 1 : 0) == (vga_pixels ? 1 : 0))
        return true;
    // Warns once per bundle, since the flag stays set for the bundle's life; later mismatches
    // return false without a message.
    if (!bundle->source_mismatch_warned) {
        bundle->source_mismatch_warned = true;
        Nimbra_LogWarn(kCategory, "manifest source mismatch: bundle=%s/%s expected=%ux%u/%u active=%dx%d/%u",
                       bundle->resource, bundle->film, (unsigned)bundle->source_width,
                       (unsigned)bundle->source_height, bundle->vga_pixels ? 1u : 0u, width, height,
                       (unsigned)vga_pixels);
    }
    return false;
}

bool VekScene2dManifest_ActorMatches(const VekScene2dManifest* manifest, const char* resource, const char* film,
                                     const char* name, int32_t entry)
{
    const VekScene2dBundle* b = VekScene2dManifest_FindBundle(manifest, resource, film);
    // A hidden actor matches here although ResolveVariant refuses it, so a match does not promise
    // that there is something to draw.
    return b && b->complete && VekScene2dManifest_FindActor(b, name, entry) != nullptr;
}

bool VekScene2dManifest_SpriteGet(const VekScene2dManifest* manifest, const char* resource, const char* film,
                                  const char* name, int32_t entry, int32_t cel, const char** path_out)
{
    const VekScene2dBundle* b = VekScene2dManifest_FindBundle(manifest, resource, film);
    VekScene2dManifestActor* a = nullptr;
    VekScene2dVariant* v = nullptr;
    if (!VekScene2dManifest_ResolveVariant(b, name, entry, cel, &a, &v)) return false;
    // A path that is not empty may still name a missing file, because sprite searches keep their
    // last candidate.
    if (a->asset_kind != VEK_SCENE2D_ASSET_SPRITE || !v->path[0]) return false;
    if (path_out) *path_out = v->path;
    return true;
}

VekScene2dVariant* VekScene2dManifest_ResolveAtlasVariantMut(VekScene2dManifest* manifest, const char* resource,
                                                             const char* film, const char* name, int32_t entry,
                                                             int32_t cel)
{
    const VekScene2dBundle* b = VekScene2dManifest_FindBundle(manifest, resource, film);
    // Unlike SpriteGet, the atlas calls need a complete bundle. They all come through here, so
    // this test and the loaded test below hold for reading, editing, saving and reloading.
    if (!b || !b->complete) return nullptr;
    VekScene2dManifestActor* a = nullptr;
    VekScene2dVariant* v = nullptr;
    if (!VekScene2dManifest_ResolveVariant(b, name, entry, cel, &a, &v)) return nullptr;
    if (a->asset_kind != VEK_SCENE2D_ASSET_ATLAS || !v->atlas_loaded) return nullptr;
    return v;
}

bool VekScene2dManifest_AtlasGet(VekScene2dManifest* manifest, const char* resource, const char* film,
                                 const char* name, int32_t entry, int32_t cel, int32_t frame, float rect_out[4],
                                 int32_t* page_width, int32_t* page_height, int32_t* frame_count,
                                 const char** description_path, const char** texture_path)
{
    VekScene2dVariant* v = VekScene2dManifest_ResolveAtlasVariantMut(manifest, resource, film, name, entry, cel);
    if (!v || frame < 0 || frame >= v->atlas.frame_count) return false;
    // Rectangles lie in one flat array, four floats to a frame: frame 3 starts at index 12.
    if (rect_out) std::memcpy(rect_out, &v->atlas.rects[frame * 4], 4 * sizeof(float));
    if (page_width) *page_width = v->atlas.atlas_width;
    if (page_height) *page_height = v->atlas.atlas_height;
    if (frame_count) *frame_count = v->atlas.frame_count;
    // Both paths point into the variant itself, so they are not the caller's to free.
    if (description_path) *description_path = v->atlas_path;
    if (texture_path) *texture_path = v->path;
    return true;
}

bool VekScene2dManifest_AtlasSet(VekScene2dManifest* manifest, const char* resource, const char* film,
                                 const char* name, int32_t entry, int32_t cel, int32_t frame, const float rect[4])
{
    VekScene2dVariant* v = VekScene2dManifest_ResolveAtlasVariantMut(manifest, resource, film, name, entry, cel);
    if (!v || !rect || frame < 0 || frame >= v->atlas.frame_count) return false;
    // Changes the copy in memory; the file stays as it is until AtlasSave.
    std::memcpy(&v->atlas.rects[frame * 4], rect, 4 * sizeof(float));
    return true;
}

bool VekScene2dManifest_AtlasSave(VekScene2dManifest* manifest, const char* resource, const char* film,
                                  const char* name, int32_t entry, int32_t cel, char* message, size_t message_size)
{
    VekScene2dVariant* v = VekScene2dManifest_ResolveAtlasVariantMut(manifest, resource, film, name, entry, cel);
    if (!v) {
        if (message && message_size)
            std::snprintf(message, message_size, "no atlas variant for %s in %s/%s", name ? name : "",
                          resource ? resource : "", film ? film : "");
        return false;
    }
    // Writes back to the file the layout was loaded from.
    return NimbraSpriteAtlas_Save(&v->atlas, v->atlas_path, message, message_size) != 0;
}

bool VekScene2dManifest_AtlasReload(VekScene2dManifest* manifest, const char* resource, const char* film,
                                    const char* name, int32_t entry, int32_t cel)
{
    VekScene2dVariant* v = VekScene2dManifest_ResolveAtlasVariantMut(manifest, resource, film, name, entry, cel);
    if (!v) return false;
    // Drops the edits not yet saved and releases the old rectangles before the load fills the
    // atlas again.
    NimbraSpriteAtlas_Free(&v->atlas);
    // The flag follows the result, so after a failed load the atlas calls refuse this variant.
    v->atlas_loaded = NimbraSpriteAtlas_Load(&v->atlas, v->atlas_path) != 0;
    return v->atlas_loaded;
}
