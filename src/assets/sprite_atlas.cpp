/*
 * Reads sprite sheet descriptions from YAML into parallel per-frame tables, finds frames by id and
 * writes a record back as text. Both loaders zero the record, parse the document into a node tree,
 * allocate the tables with alloc_tables, fill entry i from list item i and end with settle_tables,
 * which needs frame_count to be set by then. They differ in what they accept: one reads through
 * node_integer and node_real, which turn unusable values into 0, the other through int_or and
 * gives up the whole document for one bad frame. The tree can go right after loading, because only
 * numbers are copied out of it.
 */
#include "assets/sprite_atlas.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "platform/nimbra_config.h"
#include "platform/nimbra_input_file.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_number.h"

namespace {

const char* const kCategory = "nimbra.scene";

// Runs on half-allocated, settled and already empty records alike, since free does nothing on
// null. The memset clears the counts and sizes too, so a caller that wants to keep the atlas size
// has to copy it first, as read_document does.
void free_tables(NimbraSpriteAtlas* a)
{
    free(a->rects);
    free(a->origin_x);
    free(a->origin_y);
    free(a->ids);
    free(a->pages);
    free(a->classic_w);
    free(a->classic_h);
    memset(a, 0, sizeof(*a));
}

// The tables start zeroed, so an absent frame key reads as 0; ids are the exception, because 0 is
// a valid id, and the loaders write -1 themselves. One failed allocation releases the others and
// zeroes the whole record. Pointers already in the record are overwritten without a free, so it
// must hold no tables on entry.
bool alloc_tables(NimbraSpriteAtlas* a, size_t count)
{
    // Four floats per frame: frame 3 owns elements 12 to 15.
    a->rects = (float*)calloc(count * 4u, sizeof(float));
    a->origin_x = (int16_t*)calloc(count, sizeof(int16_t));
    a->origin_y = (int16_t*)calloc(count, sizeof(int16_t));
    a->ids = (int32_t*)calloc(count, sizeof(int32_t));
    a->pages = (int16_t*)calloc(count, sizeof(int16_t));
    a->classic_w = (int16_t*)calloc(count, sizeof(int16_t));
    a->classic_h = (int16_t*)calloc(count, sizeof(int16_t));
    if (a->rects && a->origin_x && a->origin_y && a->ids && a->pages && a->classic_w && a->classic_h) return true;
    free_tables(a);
    return false;
}

// Drops the tables no frame needs and sets the page count.
void settle_tables(NimbraSpriteAtlas* a, int32_t largest_page)
{
    // The loop reads ids, pages and classic_w without a null test, so this may run only on freshly
    // filled tables; a second call could meet ones that the first has dropped.
    bool any_id = false, any_page = false, any_classic = false;
    for (int32_t i = 0; i < a->frame_count; ++i) {
        any_id = any_id || a->ids[i] >= 0;
        any_page = any_page || a->pages[i] > 0;
        // The width alone decides for the pair: a frame with a classic_h but a classic_w of 0 does
        // not keep the two tables.
        any_classic = any_classic || a->classic_w[i] > 0;
    }
    // Pages count from 0, so a largest page of 2 gives 3, even when no frame lies on page 1.
    a->page_count = (largest_page > 0 ? largest_page : 0) + 1;
    if (!any_id) {
        free(a->ids);
        a->ids = nullptr;
    }
    if (!any_page) {
        free(a->pages);
        a->pages = nullptr;
    }
    if (!any_classic) {
        free(a->classic_w);
        free(a->classic_h);
        a->classic_w = a->classic_h = nullptr;
    }
}

// --- Lenient reading ----------------------------------------------------------------

// The decimal integer at the start of a text (blanks and a sign allowed; 0 without
// digits), saturated to 64 bits.
int64_t leading_integer(const char* text)
{
    // "  -12px" gives -12, "12.9" gives 12 and "px" gives 0.
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        const int d = *p++ - '0';
        // Tested before the multiplication, because signed overflow is undefined. INT64_MAX ends
        // in 7, so 922337203685477580 followed by a 7 still fits, while an 8 makes the limit one
        // smaller and saturates. The remaining digits are then skipped.
        if (v > (INT64_MAX - d) / 10) {
            v = INT64_MAX;
            while (*p >= '0' && *p <= '9') ++p;
            break;
        }
        v = v * 10 + d;
    }
    // The lowest result is -INT64_MAX, one above INT64_MIN, so the negation cannot overflow.
    return negative ? -v : v;
}

// A scalar's leading integer: integers as they are, reals cut toward zero, texts
// read from their start; anything else 0.
int64_t node_integer(const NimbraConfigNode* n)
{
    switch (NimbraConfigNode_Type(n)) {
    case NIMBRA_CONFIG_INT:
        return NimbraConfigNode_Int(n, 0);
    case NIMBRA_CONFIG_FLOAT: {
        const double v = NimbraConfigNode_Float(n, 0.0);
        // Phrased as a negated range so that NaN, which fails both comparisons, also ends up as 0.
        // The bound lies just under 2^63, from where on the cast would be undefined.
        if (!(v > -9.2e18 && v < 9.2e18)) return 0;
        return (int64_t)v;
    }
    case NIMBRA_CONFIG_STRING:
        return leading_integer(NimbraConfigNode_String(n, ""));
    default:
        return 0;
    }
}

// A scalar read as a real number; a text must be a number as a whole, else 0.
float node_real(const NimbraConfigNode* n)
{
    switch (NimbraConfigNode_Type(n)) {
    case NIMBRA_CONFIG_INT:
        // A float holds whole numbers exactly only up to 16777216; larger ones may be rounded.
        return (float)NimbraConfigNode_Int(n, 0);
    case NIMBRA_CONFIG_FLOAT:
        return (float)NimbraConfigNode_Float(n, 0.0);
    case NIMBRA_CONFIG_STRING: {
        const char* text = NimbraConfigNode_String(n, "");
        double v = 0.0;
        return Nimbra_ParseAsciiDouble(text, strlen(text), &v) ? (float)v : 0.0f;
    }
    default:
        return 0.0f;
    }
}

// Walks the top-level pairs in order, so "atlas" and "frames" may come in either order and unknown
// keys are passed over. True does not mean that frames were found; the caller tests frame_count
// for that. After false the record may still hold values, which the caller clears.
bool read_document(NimbraSpriteAtlas* a, const NimbraConfigNode* top, const char* path)
{
    if (NimbraConfigNode_Type(top) != NIMBRA_CONFIG_MAP) {
        Nimbra_LogError(kCategory, "[atlas] %s: top-level node is not a mapping", path);
        return false;
    }
    int32_t largest_page = 0;
    const uint64_t pairs = NimbraConfigNode_MapCount(top);
    for (uint64_t pi = 0; pi < pairs; ++pi) {
        const char* key = NimbraConfigNode_MapKeyAt(top, pi);
        const NimbraConfigNode* value = NimbraConfigNode_MapValueAt(top, pi);
        if (!key || !value) continue;
        // A known key with a value of the wrong type matches neither branch and is ignored:
        // `frames: 5` leaves frame_count at 0, which the caller reports as a missing sequence.
        if (strcmp(key, "atlas") == 0 && NimbraConfigNode_Type(value) == NIMBRA_CONFIG_MAP) {
            for (uint64_t k = 0; k < NimbraConfigNode_MapCount(value); ++k) {
                const char* name = NimbraConfigNode_MapKeyAt(value, k);
                if (!name) continue;
                const int32_t v = (int32_t)node_integer(NimbraConfigNode_MapValueAt(value, k));
                if (strcmp(name, "w") == 0) a->atlas_width = v;
                else if (strcmp(name, "h") == 0) a->atlas_height = v;
                else if (strcmp(name, "classic_w") == 0) a->classic_width = v;
                else if (strcmp(name, "classic_h") == 0) a->classic_height = v;
            }
        } else if (strcmp(key, "frames") == 0 && NimbraConfigNode_Type(value) == NIMBRA_CONFIG_SEQUENCE) {
            const uint64_t items = NimbraConfigNode_SequenceCount(value);
            // An empty sequence leaves the frames of an earlier key in place, since the
            // replacement starts below.
            if (items == 0) continue;
            if (a->rects) {
                // A later "frames" key replaces the frames of an earlier one.
                const NimbraSpriteAtlas keep = *a;
                // The old tables must go before alloc_tables overwrites their pointers. From here
                // on the pointers in `keep` dangle; only its four sizes, which "atlas" may already
                // have set, can still be read.
                free_tables(a);
                a->atlas_width = keep.atlas_width;
                a->atlas_height = keep.atlas_height;
                a->classic_width = keep.classic_width;
                a->classic_height = keep.classic_height;
                // Pages of the discarded frames must not count toward page_count.
                largest_page = 0;
            }
            // The limit is tested first, so that a count frame_count cannot hold never reaches the
            // allocation.
            if (items > INT32_MAX || !alloc_tables(a, (size_t)items)) {
                Nimbra_LogError(kCategory, "[atlas] %s: out of memory (%d frames)", path,
                                items > INT32_MAX ? INT32_MAX : (int)items);
                return false;
            }
            for (uint64_t i = 0; i < items; ++i) {
                // Set before the item is looked at, so an item that is not a mapping still takes
                // up frame i, with id -1 and an empty rectangle. Frame indices thus stay equal to
                // positions in the list.
                a->ids[i] = -1;
                const NimbraConfigNode* item = NimbraConfigNode_SequenceGet(value, i);
                if (NimbraConfigNode_Type(item) != NIMBRA_CONFIG_MAP) continue;
                for (uint64_t k = 0; k < NimbraConfigNode_MapCount(item); ++k) {
                    const char* name = NimbraConfigNode_MapKeyAt(item, k);
                    const NimbraConfigNode* v = NimbraConfigNode_MapValueAt(item, k);
                    if (!name) continue;
                    float* rect = &a->rects[i * 4];
                    if (strcmp(name, "x") == 0) rect[0] = node_real(v);
                    else if (strcmp(name, "y") == 0) rect[1] = node_real(v);
                    else if (strcmp(name, "w") == 0) rect[2] = node_real(v);
                    else if (strcmp(name, "h") == 0) rect[3] = node_real(v);
                    else if (strcmp(name, "origin_x") == 0) a->origin_x[i] = (int16_t)node_integer(v);
                    else if (strcmp(name, "origin_y") == 0) a->origin_y[i] = (int16_t)node_integer(v);
                    else if (strcmp(name, "page") == 0) a->pages[i] = (int16_t)node_integer(v);
                    else if (strcmp(name, "classic_w") == 0) a->classic_w[i] = (int16_t)node_integer(v);
                    else if (strcmp(name, "classic_h") == 0) a->classic_h[i] = (int16_t)node_integer(v);
                    else if (strcmp(name, "id") == 0) a->ids[i] = (int32_t)node_integer(v);
                }
                // Compares the stored 16-bit value, so the maximum agrees with what the table
                // holds.
                if (a->pages[i] > largest_page) largest_page = a->pages[i];
            }
            a->frame_count = (int32_t)items;
        }
    }
    // Without frames there are no tables to settle, and page_count would become 1 in a record that
    // is otherwise empty.
    if (a->frame_count > 0) settle_tables(a, largest_page);
    return true;
}

// --- Strict reading (configuration documents) ------------------------------------

bool int_node(const NimbraConfigNode* n, int32_t* out)
{
    // Real and text nodes are refused here, where node_integer would convert them. On failure *out
    // keeps its value.
    if (!n || NimbraConfigNode_Type(n) != NIMBRA_CONFIG_INT) return false;
    const int64_t v = NimbraConfigNode_Int(n, 0);
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *out = (int32_t)v;
    return true;
}

// A missing key, a wrong type and a number beyond 32 bits all end in the fallback, so the fallback
// decides what happens: -1 for a frame's x, y, w or h fails the loader's range check, while the
// defaults of optional keys pass as not given.
int32_t int_or(const NimbraConfigNode* map, const char* key, int32_t fallback)
{
    int32_t v = fallback;
    return int_node(NimbraConfigNode_MapGet(map, key), &v) ? v : fallback;
}

// --- Writing ------------------------------------------------------------------------

void set_error(char* error, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
void set_error(char* error, size_t capacity, const char* format, ...)
{
    // With a capacity of at least 1, vsnprintf cuts the message to fit and still terminates it.
    if (!error || capacity == 0) return;
    va_list args;
    va_start(args, format);
    vsnprintf(error, capacity, format, args);
    va_end(args);
}

// Halves go up: 12.5 gives 13 and 12.4 gives 12.
int rounded(float v)
{
    // Catches negative values and, through the negation, NaN; -3 is written as 0.
    if (!(v > 0.0f)) return 0;
    // As a float this constant is 2147483648. The next smaller float, 2147483520, still fits an
    // int.
    if (v >= 2147483647.0f) return INT32_MAX;
    return (int)(v + 0.5f);
}

} // namespace

int NimbraSpriteAtlas_Load(NimbraSpriteAtlas* atlas, const char* path)
{
    if (!atlas || !path) return 0;
    // Tables already in the record are not freed, so a record in use has to go through
    // NimbraSpriteAtlas_Free first.
    memset(atlas, 0, sizeof(*atlas));
    // Only a regular file is opened (a FIFO or device is refused without blocking).
    uint64_t size = 0;
    const int file = NimbraInputFile_Open(path, 0, &size);
    if (file < 0) {
        Nimbra_LogError(kCategory, "[atlas] cannot open %s", path);
        return 0;
    }
    // Documents are small; one larger than the configuration reader takes is a
    // parse error like any other unreadable text.
    char* text = nullptr;
    size_t length = 0;
    if (size <= NIMBRA_CONFIG_MAX_DOCUMENT_BYTES) {
        // The extra byte keeps the request above zero for an empty file, where malloc(0) could
        // return null and look like a failure.
        text = (char*)malloc((size_t)size + 1u);
        // A failed read leaves length at 0, so the parser gets an empty text and the checks below
        // decide the result.
        if (text && NimbraInputFile_ReadExact(file, text, (size_t)size, path)) length = (size_t)size;
    }
    close(file);
    if (!text) {
        Nimbra_LogError(kCategory, "[atlas] %s: parse error at line %lu col %lu: %s", path, 1ul, 1ul,
                        size > 0 ? "document too large" : "(no detail)");
        return 0;
    }
    NimbraConfigFile* doc = nullptr;
    NimbraConfigError err = {};
    if (!NimbraConfigFile_ParseYaml(NIMBRA_CONFIG_NO_ROOT, path, text, length, &doc, &err)) {
        Nimbra_LogError(kCategory, "[atlas] %s: parse error at line %lu col %lu: %s", path,
                        (unsigned long)(err.line > 0 ? err.line : 1), (unsigned long)(err.column > 0 ? err.column : 1),
                        err.message[0] ? err.message : "(no detail)");
        free(text);
        return 0;
    }
    free(text);
    bool ok = read_document(atlas, NimbraConfigFile_Root(doc), path);
    NimbraConfigFile_Destroy(doc);
    // Covers a missing key, a value that is no sequence and an empty sequence alike.
    if (ok && atlas->frame_count == 0) {
        Nimbra_LogError(kCategory, "[atlas] %s: no `frames:` sequence found", path);
        ok = false;
    }
    if (!ok) free_tables(atlas);
    return ok ? 1 : 0;
}

// Checks the document as a whole before allocating, then each frame before storing it. Every exit
// after the parse must destroy `doc`, and from the allocation on a failure must also free the
// tables.
bool NimbraSpriteAtlas_LoadVfs(NimbraSpriteAtlas* atlas, NimbraVfs* vfs, int32_t root, const char* path)
{
    if (!atlas || !vfs || !path || !path[0]) return false;
    memset(atlas, 0, sizeof(*atlas));
    NimbraConfigFile* doc = nullptr;
    NimbraConfigError err = {};
    if (!NimbraConfigFile_LoadYamlEx(vfs, root, path, &doc, &err)) {
        Nimbra_LogError(kCategory, "[atlas] %s:%d: %s", path, err.line, err.message);
        return false;
    }
    const NimbraConfigNode* top = NimbraConfigFile_Root(doc);
    const NimbraConfigNode* info = NimbraConfigNode_MapGet(top, "atlas");
    const NimbraConfigNode* frames = NimbraConfigNode_MapGet(top, "frames");
    // The fallback 0 fails the test for positive sizes below, so a missing or non-integer size is
    // treated like a bad one.
    const int32_t width = int_or(info, "w", 0), height = int_or(info, "h", 0);
    const uint64_t count = NimbraConfigNode_SequenceCount(frames);
    if (NimbraConfigNode_Type(top) != NIMBRA_CONFIG_MAP || NimbraConfigNode_Type(info) != NIMBRA_CONFIG_MAP ||
        NimbraConfigNode_Type(frames) != NIMBRA_CONFIG_SEQUENCE || count < 1 || count > INT32_MAX || width <= 0 ||
        height <= 0) {
        Nimbra_LogError(kCategory, "[atlas] %s: invalid atlas document", path);
        NimbraConfigFile_Destroy(doc);
        return false;
    }
    if (!alloc_tables(atlas, (size_t)count)) {
        NimbraConfigFile_Destroy(doc);
        return false;
    }
    atlas->atlas_width = width;
    atlas->atlas_height = height;
    atlas->classic_width = int_or(info, "classic_w", 0);
    atlas->classic_height = int_or(info, "classic_h", 0);
    int32_t largest_page = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const NimbraConfigNode* f = NimbraConfigNode_SequenceGet(frames, i);
        const bool is_map = NimbraConfigNode_Type(f) == NIMBRA_CONFIG_MAP;
        // The -1 fallbacks make x, y, w and h mandatory, since the check below refuses them. A
        // missing page means page 0, and so does one that is not an integer.
        const int32_t x = is_map ? int_or(f, "x", -1) : -1, y = is_map ? int_or(f, "y", -1) : -1;
        const int32_t w = is_map ? int_or(f, "w", -1) : -1, h = is_map ? int_or(f, "h", -1) : -1;
        const int32_t page = is_map ? int_or(f, "page", 0) : 0;
        // Compares the position with the room left over, in 64 bits. In an atlas 256 wide, a frame
        // 64 wide may start at 192 at most: 256 - 64 = 192 passes for x = 192 and fails for 193.
        // The page limit is the int16_t maximum, so the later cast loses nothing.
        const bool valid = is_map && x >= 0 && y >= 0 && w >= 1 && h >= 1 && page >= 0 && page <= 32767 &&
                           (int64_t)width - w >= x && (int64_t)height - h >= y;
        if (!valid) {
            Nimbra_LogError(kCategory, "[atlas] %s: invalid frame %zu", path, (size_t)i);
            free_tables(atlas);
            NimbraConfigFile_Destroy(doc);
            return false;
        }
        float* rect = &atlas->rects[i * 4];
        rect[0] = (float)x;
        rect[1] = (float)y;
        rect[2] = (float)w;
        rect[3] = (float)h;
        atlas->origin_x[i] = (int16_t)int_or(f, "origin_x", 0);
        atlas->origin_y[i] = (int16_t)int_or(f, "origin_y", 0);
        atlas->classic_w[i] = (int16_t)int_or(f, "classic_w", 0);
        atlas->classic_h[i] = (int16_t)int_or(f, "classic_h", 0);
        // Any negative id counts as none: settle_tables ignores it and NimbraSpriteAtlas_FindById
        // refuses to search for it.
        atlas->ids[i] = int_or(f, "id", -1);
        atlas->pages[i] = (int16_t)page;
        if (page > largest_page) largest_page = page;
    }
    // Must precede settle_tables, which loops over frame_count; at 0 it would find nothing in use
    // and drop every optional table.
    atlas->frame_count = (int32_t)count;
    settle_tables(atlas, largest_page);
    NimbraConfigFile_Destroy(doc);
    return true;
}

int32_t NimbraSpriteAtlas_FindById(const NimbraSpriteAtlas* atlas, int32_t id)
{
    // Frames without an id hold -1, so a search for -1 would otherwise return the first of them.
    if (!atlas || id < 0 || !atlas->ids) return -1;
    for (int32_t i = 0; i < atlas->frame_count; ++i) {
        if (atlas->ids[i] == id) return i;
    }
    return -1;
}

void NimbraSpriteAtlas_Free(NimbraSpriteAtlas* atlas)
{
    if (atlas) free_tables(atlas);
}

int NimbraSpriteAtlas_Save(const NimbraSpriteAtlas* atlas, const char* path, char* error, size_t error_capacity)
{
    if (error && error_capacity) error[0] = '\0';
    if (!atlas || !path || !path[0]) {
        set_error(error, error_capacity, "invalid args");
        return 0;
    }
    // Such a document would never load again: keep the old one.
    if (atlas->frame_count <= 0 || !atlas->rects) {
        set_error(error, error_capacity, "atlas has no frames");
        return 0;
    }
    // Room for the path, ".tmp" and the terminator: 1100 - 4 - 1 = 1095 characters of path.
    // snprintf returns the uncut length, so a result of 1100 or more means that the name was
    // truncated.
    char tmp[1100];
    const int n = snprintf(tmp, sizeof(tmp), "%s.tmp", path);
    if (n < 0 || (size_t)n >= sizeof(tmp)) {
        set_error(error, error_capacity, "path too long");
        return 0;
    }
    FILE* file = fopen(tmp, "w");
    if (!file) {
        set_error(error, error_capacity, "open %s: %s", tmp, strerror(errno));
        return 0;
    }
    bool ok = fprintf(file, "atlas:\n  w: %d\n  h: %d\n", atlas->atlas_width, atlas->atlas_height) > 0;
    // Written only as a pair; when left out, both loaders read the two sizes back as 0.
    if (ok && atlas->classic_width > 0 && atlas->classic_height > 0) {
        ok = fprintf(file, "  classic_w: %d\n  classic_h: %d\n", atlas->classic_width, atlas->classic_height) > 0;
    }
    if (ok) ok = fputs("frames:\n", file) >= 0;
    for (int32_t i = 0; ok && i < atlas->frame_count; ++i) {
        // `lead` needs at most 17 characters for the id and 14 for the page, `tail` at most 38, so
        // 64 bytes hold either. `used` is where the page text starts, 0 without an id.
        char lead[64] = "";
        char tail[64] = "";
        int used = 0;
        // A dropped table leaves its key out, and the loaders then fill in the same default again.
        if (atlas->ids) used = snprintf(lead, sizeof(lead), "id: %d, ", atlas->ids[i]);
        if (atlas->pages) snprintf(lead + used, sizeof(lead) - (size_t)used, "page: %d, ", atlas->pages[i]);
        if (atlas->classic_w && atlas->classic_h) {
            snprintf(tail, sizeof(tail), ", classic_w: %d, classic_h: %d", atlas->classic_w[i], atlas->classic_h[i]);
        }
        // Whole numbers only, as the strict loader takes no others; an x of 12.5 from a lenient
        // load is saved as 13.
        const float* r = &atlas->rects[i * 4];
        ok = fprintf(file, "  - { %sx: %d, y: %d, w: %d, h: %d, origin_x: %d, origin_y: %d%s }\n", lead,
                     rounded(r[0]), rounded(r[1]), rounded(r[2]), rounded(r[3]),
                     atlas->origin_x ? atlas->origin_x[i] : 0, atlas->origin_y ? atlas->origin_y[i] : 0, tail) > 0;
    }
    // Output is buffered, so a full disk may show up only here, while the temporary can still be
    // discarded.
    if (ok) ok = fflush(file) == 0;
    if (!ok) {
        // Saved at once, because fclose and remove may change errno before the message is built.
        const int e = errno;
        fclose(file);
        remove(tmp);
        set_error(error, error_capacity, "write %s: %s", tmp, strerror(e));
        return 0;
    }
    if (fclose(file) != 0) {
        // The stream is gone even when fclose fails, so it must not be closed again. The message
        // comes before remove, which could overwrite errno.
        set_error(error, error_capacity, "close %s: %s", tmp, strerror(errno));
        remove(tmp);
        return 0;
    }
    // Both names share a directory, so this is a replacement within one file system: a reader
    // finds either the old document or the complete new one.
    if (rename(tmp, path) != 0) {
        set_error(error, error_capacity, "rename %s -> %s: %s", tmp, path, strerror(errno));
        remove(tmp);
        return 0;
    }
    return 1;
}
