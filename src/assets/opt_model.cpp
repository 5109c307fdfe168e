/*
 * Turns the bytes of an OPT image into an OptModel that owns copies of what it keeps, so the input
 * can be freed once loading returns. A load checks the header, has the node graph checked before
 * it follows a node, then reads the roots in table order. Order matters: textures, references and
 * switches set a current texture state, and face data read later takes it. One Reader carries that
 * state, a work budget and the first error through the helpers, and a failure unwinds to the
 * loader, which frees the partial model. The functions after the loaders answer questions about
 * names, mip levels, rotations and palettes.
 */
#include "assets/opt_model.h"

#include "assets/opt_address_set.h"
#include "assets/opt_graph.h"
#include "platform/nimbra_input_file.h"
#include "platform/nimbra_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace {

// The texture selection in force while nodes are read. A face group takes index as its texture;
// once count is above 0, list[0] equals index and only the first count entries of list mean
// anything.
struct TextureState {
    int32_t index;  // -1 none
    int32_t count;  // 0 before any texture
    int32_t list[OPT_SWITCH_MAX];
};

// Texture indexes by name: open addressing over a power-of-two table (-1 empty).
struct NameTable {
    // Slots hold indexes into the model's textures rather than pointers, so they stay valid when
    // realloc moves that array.
    int32_t* slots;
    uint32_t capacity;
};

// A root mesh as it was read: a later root entry naming the same node with the same
// texture state shares it.
struct RootMesh {
    int32_t address;
    int32_t mesh;
    // Both states are kept because a mesh can use a texture chosen by an earlier root and can
    // leave another one in force for the next root.
    TextureState start;
    TextureState end;
};

// The working data of one load. It borrows bytes and error; the names, roots and root_slots tables
// are allocated along the way and freed by opt_load_memory before it returns.
struct Reader {
    const uint8_t* bytes;
    int64_t size;
    int64_t header;  // 4 or 8
    int64_t base;    // the payload's base address B
    OptModel* model;
    char* error;
    bool failed;
    TextureState state;
    // Set once from the file size and then only lowered, by charge, so nodes reached over many
    // paths cannot multiply the work without end.
    uint64_t budget;  // bytes still to be copied or visited
    int64_t last_nul;  // offset of the file's last zero byte, -1 for none
    NameTable names;
    RootMesh* roots;         // the last reading of each root mesh node
    int32_t root_count;
    int32_t* root_slots;     // by address: 1 + an index into roots, 0 empty
    uint32_t root_capacity;  // a power of two
};

// Returns false so that callers can write "return fail(...)". Only the first reason is written,
// and later failures during unwinding keep it. Nothing is freed here: arrays already attached to
// the model are released by opt_free.
bool fail(Reader* r, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool fail(Reader* r, const char* format, ...)
{
    if (!r->failed && r->error) {
        va_list args;
        va_start(args, format);
        vsnprintf(r->error, OPT_ERROR_SIZE, format, args);
        va_end(args);
    }
    r->failed = true;
    return false;
}

// Counts `bytes` of work (copied, allocated or visited) against the image's bound.
bool charge(Reader* r, uint64_t bytes)
{
    // The comparison comes before the subtraction because the budget is unsigned and would wrap. A
    // charge equal to what is left still passes.
    if (bytes > r->budget) {
        return fail(r, "the model expands past %d times its %lld bytes", (int)OPT_MAX_EXPANSION, (long long)r->size);
    }
    r->budget -= bytes;
    return true;
}

// Room for one more item in an array grown by doubling: its capacity is 4 for 1 to 4
// items, then the count rounded up to a power of two.
bool grow_for_one(Reader* r, void** items, int32_t count, size_t item_bytes, const char* what)
{
    // The capacity is derived from the count instead of being stored. Counts 0, 4, 8 and 16 are
    // full and lead to 4, 8, 16 and 32 places; 5, 6 and 7 still fit in 8. This holds only while
    // the array grows through this function alone, one item at a time.
    const bool full = count == 0 || (count >= 4 && (count & (count - 1)) == 0);
    if (!full) return true;
    const size_t capacity = count == 0 ? 4 : 2 * (size_t)count;
    // While it moves, the old and the new array are both held.
    if (!charge(r, capacity * item_bytes)) return false;
    // On failure realloc leaves the old array alone and *items still points to it, so opt_free
    // releases it with the rest of the model.
    void* grown = realloc(*items, capacity * item_bytes);
    if (!grown) return fail(r, "out of memory (%s)", what);
    *items = grown;
    return true;
}

// Entries of list past count may be left over from an earlier state, so they take no part in the
// comparison.
bool same_state(const TextureState& a, const TextureState& b)
{
    if (a.index != b.index || a.count != b.count) return false;
    for (int32_t i = 0; i < a.count && i < OPT_SWITCH_MAX; ++i) {
        if (a.list[i] != b.list[i]) return false;
    }
    return true;
}

// Subtracts instead of adding offset and length, so large values cannot overflow. With a size of
// 100, offset 96 takes a length of 4 but not 5.
bool inside(const Reader* r, int64_t offset, int64_t length)
{
    return offset >= 0 && length >= 0 && offset <= r->size && length <= r->size - offset;
}

// Puts the value together from little-endian bytes, so the offset needs no alignment and the
// host's byte order does not matter. There is no bounds check: the caller must have passed the
// range through inside or usable.
int32_t rd32(const Reader* r, int64_t offset)
{
    const uint8_t* p = r->bytes + offset;
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// Copies the bits with memcpy, as reading them through a float pointer would break the aliasing
// rules. The same bounds precondition as rd32 applies.
float rdf(const Reader* r, int64_t offset)
{
    const uint32_t bits = (uint32_t)rd32(r, offset);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// File offset of an address, or -1 for none (0, or the address of file offset 0).
int64_t offset_of(const Reader* r, int32_t address)
{
    // With a base of 1000 and a header of 8, address 1000 is offset 8, 1004 is offset 12 and 992
    // is offset 0, which counts as none. Lower addresses give other negative offsets, so callers
    // must test for below zero and not for -1 alone. The 64-bit sum cannot overflow.
    if (address == 0) return -1;
    const int64_t offset = (int64_t)address - r->base + r->header;
    return offset == 0 ? -1 : offset;
}

// The file offset of `length` bytes at the address, or -1 when they are not wholly
// inside the file.
int64_t usable(const Reader* r, int32_t address, int64_t length)
{
    const int64_t offset = offset_of(r, address);
    return offset >= 0 && inside(r, offset, length) ? offset : -1;
}

// A result of 0 or more means the whole node lies in the file, which is what lets the field
// readers below go without checks. The walkers skip a node that gives -1 and carry on.
int64_t node_at(const Reader* r, int32_t address)
{
    return usable(r, address, OPT_NODE_BYTES);
}

// Fields are read at fixed offsets from the node: the name's address at 0, the type at 4, the
// child count at 8, the child table's address at 12, the data count at 16 and the data's address
// at 20.
int32_t node_type(const Reader* r, int64_t node) { return rd32(r, node + 4); }
int32_t node_child_count(const Reader* r, int64_t node) { return rd32(r, node + 8); }
int32_t node_data_count(const Reader* r, int64_t node) { return rd32(r, node + 16); }
int32_t node_data(const Reader* r, int64_t node) { return rd32(r, node + 20); }

// The children table of a node, or -1 when it has none or the table is not inside.
int64_t children_of(const Reader* r, int64_t node, int32_t* out_count)
{
    const int32_t count = node_child_count(r, node);
    *out_count = 0;
    if (count <= 0) return -1;
    // The table must fit as a whole. A count that runs past the end of the file gives no children
    // at all, not the part that fits, and *out_count stays 0.
    const int64_t table = usable(r, rd32(r, node + 12), 4ll * count);
    if (table >= 0) *out_count = count;
    return table;
}

// A NUL-terminated name inside the file, cut to 63 characters; empty otherwise.
void read_name(const Reader* r, int32_t address, char out[OPT_TEXTURE_NAME_MAX])
{
    out[0] = 0;
    const int64_t offset = usable(r, address, 1);
    // One comparison with the last zero byte tells whether a terminator follows, so an
    // unterminated name does not cost a scan to the end of the file.
    if (offset < 0 || offset > r->last_nul) return;  // no terminator in the rest of the file
    // Only the kept characters are looked at: a terminator exists further on.
    const size_t window = (size_t)(r->size - offset) < OPT_TEXTURE_NAME_MAX ? (size_t)(r->size - offset)
                                                                             : (size_t)OPT_TEXTURE_NAME_MAX;
    const void* end = memchr(r->bytes + offset, 0, window);
    size_t length = end ? (size_t)((const uint8_t*)end - (r->bytes + offset)) : window;
    // Without a terminator in the window the length equals the window, so it is cut by one to
    // leave room for the closing zero.
    if (length > OPT_TEXTURE_NAME_MAX - 1) length = OPT_TEXTURE_NAME_MAX - 1;
    memcpy(out, r->bytes + offset, length);
    out[length] = 0;
}

// The 32-bit FNV-1a hash. It stops at the terminator or at the array's length, whichever comes
// first.
uint32_t name_hash(const char* name)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < OPT_TEXTURE_NAME_MAX && name[i]; ++i) h = (h ^ (uint8_t)name[i]) * 16777619u;
    return h;
}

// Puts texture `index` (whose name is set) into the table, growing it to keep it at
// most half full.
bool remember_name(Reader* r, int32_t index)
{
    NameTable* t = &r->names;
    // At 64 slots, index 31 still fits (32 * 2 = 64) and index 32 makes the table double to 128.
    // Keeping half the slots empty is also what ends the probe loops, which stop only at an empty
    // slot or a match.
    if ((uint64_t)(index + 1) * 2 > t->capacity) {
        const uint32_t capacity = t->capacity ? t->capacity * 2 : 64;
        auto* slots = (int32_t*)malloc(sizeof(int32_t) * capacity);
        // Either step can have failed. A refused charge has already written its reason, so memory
        // is named only when malloc was the cause.
        if (!slots || !charge(r, sizeof(int32_t) * (uint64_t)capacity)) {
            free(slots);
            return r->failed ? false : fail(r, "out of memory (textures)");
        }
        // Bytes of 0xFF make each slot -1, the mark for empty.
        memset(slots, 0xFF, sizeof(int32_t) * capacity);
        // Positions depend on the capacity mask, so the names are hashed and placed again instead
        // of the slots being copied.
        for (uint32_t k = 0; k < t->capacity; ++k) {
            const int32_t i = t->slots[k];
            if (i < 0) continue;
            uint32_t at = name_hash(r->model->textures[i].name) & (capacity - 1);
            while (slots[at] >= 0) at = (at + 1) & (capacity - 1);
            slots[at] = i;
        }
        free(t->slots);
        t->slots = slots;
        t->capacity = capacity;
    }
    uint32_t at = name_hash(r->model->textures[index].name) & (t->capacity - 1);
    while (t->slots[at] >= 0) at = (at + 1) & (t->capacity - 1);
    t->slots[at] = index;
    return true;
}

// Textures are unique by their cut name, so names that agree in their first 63 characters share
// one entry, and so do nodes whose name reads as empty. Returns the index, or -1 after a failure.
// An added texture can move the textures array, so pointers into it must be taken again after this
// call.
int32_t find_or_add_texture(Reader* r, const char* name)
{
    OptModel* m = r->model;
    if (r->names.capacity) {
        const uint32_t mask = r->names.capacity - 1;
        for (uint32_t at = name_hash(name) & mask; r->names.slots[at] >= 0; at = (at + 1) & mask) {
            const int32_t i = r->names.slots[at];
            if (strncmp(m->textures[i].name, name, OPT_TEXTURE_NAME_MAX) == 0) return i;
        }
    }
    if (m->texture_count == m->texture_capacity) {
        const int64_t grown = m->texture_capacity ? 2ll * m->texture_capacity : 8;
        // The charge covers the whole new array, not just the added half, because realloc may have
        // to copy it.
        if (!charge(r, (uint64_t)grown * sizeof(OptTexture))) return -1;
        auto* textures = grown <= 0x7FFFFFFF ? (OptTexture*)realloc(m->textures, (size_t)grown * sizeof(OptTexture))
                                             : nullptr;
        if (!textures) return fail(r, "out of memory (textures)"), -1;
        m->textures = textures;
        m->texture_capacity = (int32_t)grown;
    }
    OptTexture* t = &m->textures[m->texture_count];
    memset(t, 0, sizeof(*t));
    snprintf(t->name, sizeof(t->name), "%s", name);
    // The count goes up only after the name is in the table, so a failure leaves no counted
    // texture that the table does not know.
    if (!remember_name(r, m->texture_count)) return -1;
    return m->texture_count++;
}

// Counts the levels that fit wholly in count pixels, halving each side down to 1. For 64 x 64 and
// 5376 pixels the totals run 4096, 5120, 5376, which gives 3 levels; with 5000 pixels the second
// level passes the count and the result is 1. The result is at least 1, even when the first level
// does not fit.
int32_t count_mip_levels(int64_t width, int64_t height, int64_t count)
{
    int64_t total = width * height;
    int32_t levels = count >= total ? 1 : 0;
    int64_t w = width, h = height;
    while (total < count && !(w == 1 && h == 1)) {
        w = w / 2 < 1 ? 1 : w / 2;
        h = h / 2 < 1 ? 1 : h / 2;
        total += w * h;
        if (total > count) break;
        ++levels;
    }
    return levels ? levels : 1;
}

// Reads a Texture node's data (and its alpha child) into texture `index`.
bool read_texture_data(Reader* r, int32_t index, int64_t node)
{
    const int64_t data = usable(r, node_data(r, node), OPT_TEXTURE_HEADER_BYTES);
    // Data outside the file is not an error: the texture keeps its name and whatever an earlier
    // node of that name gave it.
    if (data < 0) return true;
    OptTexture* t = &r->model->textures[index];
    const int32_t palette_address = rd32(r, data);
    const int32_t palette_follows = rd32(r, data + 4);
    const int32_t base_size = rd32(r, data + 8);
    const int32_t pixel_size = rd32(r, data + 12);
    const int32_t width = rd32(r, data + 16);
    const int32_t height = rd32(r, data + 20);
    // A base_size of 0 means the pixel count follows from the dimensions; otherwise the stored
    // pixel_size is used, which can cover further mip levels. The product is taken in 64 bits
    // because two 32-bit sides can overflow an int.
    const int64_t count = base_size != 0 ? (int64_t)pixel_size : (int64_t)width * height;

    // Once a texture has pixels, its size stays the size of those pixels.
    if (!t->pixels) {
        t->width = width;
        t->height = height;
        t->mip_count = base_size == 0 ? 1 : count_mip_levels(width, height, count);
        const int64_t area = (int64_t)width * height;
        // Pixels are kept only if they cover at least the full first level and lie inside the
        // file. Otherwise the texture keeps its size without pixels, and a later node of the same
        // name may still supply them.
        if (width >= 1 && height >= 1 && count > 0 && count >= area && count <= 0x7FFFFFFF &&
            inside(r, data + OPT_TEXTURE_HEADER_BYTES, count)) {
            if (!charge(r, (uint64_t)count)) return false;
            t->pixels = (uint8_t*)malloc((size_t)count);
            if (!t->pixels) return fail(r, "out of memory (texture pixels)");
            memcpy(t->pixels, r->bytes + data + OPT_TEXTURE_HEADER_BYTES, (size_t)count);
            t->pixel_bytes = (int32_t)count;
        }
    }

    // The palette either starts right after the pixels or has an address of its own. A negative
    // pixel count leaves the first case without a place to look. Unlike the pixels, a palette read
    // later replaces an earlier one.
    const int64_t palette = palette_follows ? (count >= 0 ? data + OPT_TEXTURE_HEADER_BYTES + count : -1)
                                            : offset_of(r, palette_address);
    if (palette >= 0 && inside(r, palette, OPT_PALETTE_BYTES)) {
        if (!charge(r, OPT_PALETTE_BYTES)) return false;
        for (int32_t level = 0; level < OPT_PALETTE_LEVELS; ++level) {
            for (int32_t i = 0; i < 256; ++i) {
                const uint8_t* p = r->bytes + palette + 2 * (level * 256 + i);
                t->palette[level][i] = (uint16_t)(p[0] | p[1] << 8);
            }
        }
        // Version 1 images also keep the raw bytes from the palette's start, in addition to the
        // decoded colours. The buffer is reused when the texture is read again, so it is allocated
        // once.
        if (r->model->version == 1 && inside(r, palette, OPT_NATIVE_SHADE_BYTES)) {
            if (!charge(r, OPT_NATIVE_SHADE_BYTES)) return false;
            if (!t->native_shades) t->native_shades = (uint8_t*)malloc(OPT_NATIVE_SHADE_BYTES);
            if (!t->native_shades) return fail(r, "out of memory (native shade table)");
            memcpy(t->native_shades, r->bytes + palette, OPT_NATIVE_SHADE_BYTES);
        }
    }

    // Uses the size the texture holds, which may come from an earlier node than this one, since
    // the alpha plane has to cover those pixels.
    const int64_t area = (int64_t)t->width * t->height;
    if (!t->alpha && t->width >= 1 && t->height >= 1) {
        const int32_t child_count = node_child_count(r, node);
        const int64_t table = offset_of(r, rd32(r, node + 12));
        for (int32_t i = 0; i < child_count; ++i) {
            // Entries are checked one at a time, so a child table that runs off the file is used
            // up to its last whole entry; children_of would reject it entirely.
            if (table < 0 || !inside(r, table + 4ll * i, 4)) break;
            const int64_t child = node_at(r, rd32(r, table + 4ll * i));
            if (child < 0 || node_type(r, child) != OPT_NODE_TEXTURE_ALPHA) continue;
            const int32_t bytes = node_data_count(r, child);
            const int64_t alpha = bytes > 0 ? usable(r, node_data(r, child), bytes) : -1;
            if (alpha >= 0 && bytes >= area) {
                if (!charge(r, (uint64_t)bytes)) return false;
                t->alpha = (uint8_t*)malloc((size_t)bytes);
                if (!t->alpha) return fail(r, "out of memory (texture alpha)");
                memcpy(t->alpha, r->bytes + alpha, (size_t)bytes);
                t->alpha_bytes = bytes;
            }
            // Only the first alpha child is considered, even when its data proves too short to be
            // used.
            break;
        }
    }
    // A size met later can outgrow an alpha plane read for a texture still without pixels.
    if (t->alpha && (t->width < 1 || t->height < 1 || t->alpha_bytes < area)) {
        free(t->alpha);
        t->alpha = nullptr;
        t->alpha_bytes = 0;
    }
    return true;
}

// Resolves a Texture node (by its name, reading its data) or a NodeReference (by the
// name at its data address); -1 on an allocation failure.
int32_t resolve_texture(Reader* r, int64_t node)
{
    // A Texture node carries its name at its own name address, while a NodeReference has it at its
    // data address. A reference can come before the texture it names: it then creates an entry
    // that a later Texture node fills in.
    char name[OPT_TEXTURE_NAME_MAX];
    const bool texture = node_type(r, node) == OPT_NODE_TEXTURE;
    read_name(r, texture ? rd32(r, node) : node_data(r, node), name);
    const int32_t index = find_or_add_texture(r, name);
    if (index < 0) return -1;
    if (texture && !read_texture_data(r, index, node)) return -1;
    return index;
}

// Also drops the alternatives of an earlier switch, since a count of 1 hides the rest of list.
void set_single_state(Reader* r, int32_t index)
{
    r->state.index = index;
    r->state.count = 1;
    r->state.list[0] = index;
}

// Appends one group with the texture state in force at this moment; later texture nodes do not
// change it, apart from the repair at the end of read_face_grouping. A node without faces or with
// data outside the file adds nothing and is no error.
bool append_face_group(Reader* r, OptLod* lod, int64_t node)
{
    const int32_t faces = node_data_count(r, node);
    if (faces < 1) return true;
    const int64_t data = usable(r, node_data(r, node), 4 + (int64_t)OPT_FACE_BYTES * faces);
    if (data < 0) return true;
    if (!charge(r, (uint64_t)faces * sizeof(OptFace)) ||
        !grow_for_one(r, (void**)&lod->groups, lod->group_count, sizeof(OptFaceGroup), "face groups"))
        return false;
    OptFaceGroup* g = &lod->groups[lod->group_count];
    memset(g, 0, sizeof(*g));
    // The group is zeroed and counted before its arrays are allocated, so if one of those
    // allocations fails, opt_free finds the group with either valid or null pointers.
    ++lod->group_count;
    g->texture = r->state.index;
    // The count is at least 1 even when no texture has been met and texture is -1. The separate
    // list exists only for a switch with several textures.
    g->texture_count = r->state.count < 1 ? 1 : r->state.count;
    if (g->texture_count > 1) {
        if (!charge(r, sizeof(int32_t) * (uint64_t)g->texture_count)) return false;
        g->textures = (int32_t*)malloc(sizeof(int32_t) * (size_t)g->texture_count);
        if (!g->textures) return fail(r, "out of memory (state textures)");
        memcpy(g->textures, r->state.list, sizeof(int32_t) * (size_t)g->texture_count);
    }
    g->edge_count = rd32(r, data);
    g->faces = (OptFace*)calloc((size_t)faces, sizeof(OptFace));
    if (!g->faces) return fail(r, "out of memory (faces)");
    g->face_count = faces;
    // The data holds an edge count, then 64 bytes of indexes per face, then 12 bytes of normal per
    // face, then 24 bytes of texturing per face. For 2 faces the indexes start at 4, the normals
    // at 132 and the texturing at 156, ending at 204.
    const int64_t normals = data + 4 + 64ll * faces;
    const int64_t texturing = normals + 12ll * faces;
    for (int32_t j = 0; j < faces; ++j) {
        OptFace* f = &g->faces[j];
        const int64_t block = data + 4 + 64ll * j;
        for (int k = 0; k < 4; ++k) {
            f->vertex[k] = rd32(r, block + 4 * k);
            f->edge[k] = rd32(r, block + 16 + 4 * k);
            f->uv[k] = rd32(r, block + 32 + 4 * k);
            f->normal[k] = rd32(r, block + 48 + 4 * k);
        }
        for (int k = 0; k < 3; ++k) f->face_normal[k] = rdf(r, normals + 12ll * j + 4 * k);
        for (int k = 0; k < 6; ++k) f->texturing[k] = rdf(r, texturing + 24ll * j + 4 * k);
    }
    return true;
}

// A position in one child table. The walk keeps these on a heap stack in place of recursion and
// returns to the parent's next entry when a group is finished.
struct WalkFrame {
    int64_t table;
    int32_t count;
    int32_t next;
};

// Walks the children of a LOD node as LOD content: groups at any depth (the image's
// graph is within its bounds), each group expanded once per LOD so that a graph
// looping back into the LOD ends.
bool walk_lod(Reader* r, OptLod* lod, int64_t lod_node, int32_t lod_address, bool* changed)
{
    OptAddressSet expanded{};
    WalkFrame* stack = nullptr;
    int32_t depth = 0, capacity = 0;
    // The LOD node counts as expanded from the start, so a group below that links back to it does
    // not start it again.
    bool ok = opt_address_set_add(&expanded, (uint32_t)lod_address) || fail(r, "out of memory (lods)");
    int64_t pending = lod_node;  // a node whose children are to be pushed
    while (ok) {
        // A group is pushed before its parent goes on, so its content is read at its place in the
        // table order. Texture state depends on this.
        if (pending >= 0) {
            int32_t count = 0;
            const int64_t table = children_of(r, pending, &count);
            pending = -1;
            if (table >= 0) {
                if (depth == capacity) {
                    const int32_t grown = capacity ? capacity * 2 : 16;
                    auto* frames = (WalkFrame*)realloc(stack, sizeof(WalkFrame) * (size_t)grown);
                    if (!frames) {
                        ok = fail(r, "out of memory (lods)");
                        break;
                    }
                    stack = frames;
                    capacity = grown;
                }
                stack[depth++] = WalkFrame{table, count, 0};
            }
        }
        if (depth == 0) break;
        // Taken after the push, because growing the stack can move it.
        WalkFrame* top = &stack[depth - 1];
        if (top->next >= top->count) {
            --depth;
            continue;
        }
        const int32_t address = rd32(r, top->table + 4ll * top->next++);
        if (!charge(r, 4)) {
            ok = false;
            break;
        }
        const int64_t node = node_at(r, address);
        if (node < 0) continue;
        if (!charge(r, OPT_NODE_BYTES)) {
            ok = false;
            break;
        }
        switch (node_type(r, node)) {
        case OPT_NODE_GROUP:
            // Only groups are limited to one expansion. Face data or a texture reached twice acts
            // twice, and the budget bounds such repeats.
            if (!opt_address_set_contains(&expanded, (uint32_t)address)) {
                if (!opt_address_set_add(&expanded, (uint32_t)address)) ok = fail(r, "out of memory (lods)");
                pending = node;
            }
            break;
        case OPT_NODE_FACE_DATA:
            ok = append_face_group(r, lod, node);
            *changed = false;
            break;
        case OPT_NODE_TEXTURE:
        case OPT_NODE_REFERENCE: {
            const int32_t index = resolve_texture(r, node);
            if (index < 0) {
                ok = false;
                break;
            }
            set_single_state(r, index);
            *changed = true;
            break;
        }
        case OPT_NODE_SWITCH: {
            // Textures are gathered in a local list and reach the state only when the switch is
            // done, so a switch without a usable texture leaves the current state as it was.
            // Children past OPT_SWITCH_MAX textures are not looked at.
            int32_t list[OPT_SWITCH_MAX];
            int32_t listed = 0, count = 0;
            const int64_t table = children_of(r, node, &count);
            for (int32_t i = 0; table >= 0 && i < count && listed < OPT_SWITCH_MAX; ++i) {
                if (!charge(r, OPT_NODE_BYTES)) {
                    ok = false;
                    break;
                }
                const int64_t child = node_at(r, rd32(r, table + 4ll * i));
                if (child < 0) continue;
                const int32_t type = node_type(r, child);
                if (type != OPT_NODE_TEXTURE && type != OPT_NODE_REFERENCE) continue;
                const int32_t index = resolve_texture(r, child);
                if (index < 0) {
                    ok = false;
                    break;
                }
                list[listed++] = index;
            }
            if (ok && listed > 0) {
                r->state.index = list[0];
                r->state.count = listed;
                memcpy(r->state.list, list, sizeof(int32_t) * (size_t)listed);
            }
            *changed = true;
            break;
        }
        default:
            break;
        }
    }
    free(stack);
    opt_address_set_clear(&expanded);
    return ok;
}

// Adds this node's LODs after those the mesh already has, so several face groupings in one mesh
// add up. The data holds one distance per LOD and child i holds the content of LOD i; a LOD
// without a child stays empty but keeps its distance.
bool read_face_grouping(Reader* r, OptMesh* mesh, int64_t node)
{
    const int32_t lods = node_data_count(r, node);
    if (lods <= 0) return true;
    const int64_t distances = usable(r, node_data(r, node), 4ll * lods);
    if (distances < 0) return true;
    if (!charge(r, (uint64_t)lods * sizeof(OptLod))) return false;
    auto* grown = (OptLod*)realloc(mesh->lods, ((size_t)mesh->lod_count + (size_t)lods) * sizeof(OptLod));
    if (!grown) return fail(r, "out of memory (lods)");
    mesh->lods = grown;
    int32_t child_count = 0;
    const int64_t children = children_of(r, node, &child_count);
    // LODs are alternatives of the same surface, so each one starts from the texture state found
    // here and not from what the previous LOD left.
    const TextureState start = r->state;
    TextureState after_first = start;
    for (int32_t i = 0; i < lods; ++i) {
        OptLod* lod = &mesh->lods[mesh->lod_count];
        memset(lod, 0, sizeof(*lod));
        // Counted once zeroed and before its content is read, so a failure inside walk_lod leaves
        // groups that opt_free can reach.
        ++mesh->lod_count;
        lod->distance = rdf(r, distances + 4ll * i);
        r->state = start;
        bool changed = false;
        if (children >= 0 && i < child_count) {
            const int32_t address = rd32(r, children + 4ll * i);
            const int64_t child = node_at(r, address);
            if (child >= 0 && !walk_lod(r, lod, child, address, &changed)) return false;
        }
        // At this point changed means that a texture node came after the last face data. If that
        // last group had been read with no texture in force, it takes this trailing one; groups
        // that already have a texture keep theirs.
        if (changed && lod->group_count > 0 && r->state.index >= 0) {
            OptFaceGroup* last = &lod->groups[lod->group_count - 1];
            if (last->texture < 0) {
                last->texture = r->state.index;
                if (last->textures) last->textures[0] = r->state.index;
            }
        }
        // What follows the grouping sees the state the first LOD ended with, whatever the others
        // chose.
        if (i == 0) after_first = r->state;
    }
    r->state = after_first;
    return true;
}

// Reads count items of per_item floats each: 10 vertices of 3 floats need 120 bytes. A count of
// zero or less, or data outside the file, leaves *out as it was.
bool copy_floats(Reader* r, int64_t node, int32_t per_item, float** out, int32_t* out_count, const char* what)
{
    const int32_t count = node_data_count(r, node);
    if (count <= 0) return true;
    const int64_t data = usable(r, node_data(r, node), 4ll * per_item * count);
    if (data < 0) return true;
    if (!charge(r, sizeof(float) * (uint64_t)per_item * (uint64_t)count)) return false;
    auto* values = (float*)malloc(sizeof(float) * (size_t)per_item * (size_t)count);
    if (!values) return fail(r, "out of memory (%s)", what);
    for (int64_t i = 0; i < (int64_t)per_item * count; ++i) values[i] = rdf(r, data + 4 * i);
    // A second node of the same kind in one mesh replaces the first, whose array is freed only
    // after the new one has been filled.
    free(*out);
    *out = values;
    *out_count = count;
    return true;
}

// Data nodes of a mesh: its children and those of groups at most two levels below it.
// Each node counts once per mesh.
bool read_mesh_node(Reader* r, OptMesh* mesh, OptAddressSet* seen, int32_t address, int32_t level)
{
    if (!charge(r, 4)) return false;  // the child table's entry
    const int64_t node = node_at(r, address);
    if (node < 0 || opt_address_set_contains(seen, (uint32_t)address)) return true;
    if (!charge(r, OPT_NODE_BYTES)) return false;
    // Marked before the node is read, so a group that reaches itself through its children finds
    // itself seen and the recursion ends.
    if (!opt_address_set_add(seen, (uint32_t)address)) return fail(r, "out of memory (meshes)");
    switch (node_type(r, node)) {
    case OPT_NODE_GROUP: {
        // The mesh's own children are on level 0, so groups on levels 0 and 1 are opened and a
        // group on level 2 is not. This also keeps the recursion shallow.
        if (level >= 2) return true;
        int32_t count = 0;
        const int64_t table = children_of(r, node, &count);
        for (int32_t i = 0; table >= 0 && i < count; ++i) {
            if (!read_mesh_node(r, mesh, seen, rd32(r, table + 4ll * i), level + 1)) return false;
        }
        return true;
    }
    case OPT_NODE_MESH_VERTICES:
        return copy_floats(r, node, 3, &mesh->vertices, &mesh->vertex_count, "vertices");
    case OPT_NODE_VERTEX_NORMALS:
        return copy_floats(r, node, 3, &mesh->normals, &mesh->normal_count, "normals");
    case OPT_NODE_TEXTURE_COORDINATES:
        return copy_floats(r, node, 2, &mesh->uvs, &mesh->uv_count, "uvs");
    case OPT_NODE_FACE_GROUPING:
        return read_face_grouping(r, mesh, node);
    case OPT_NODE_HARDPOINT: {
        const int64_t data = usable(r, node_data(r, node), 16);
        if (data < 0) return true;
        if (!grow_for_one(r, (void**)&mesh->hardpoints, mesh->hardpoint_count, sizeof(OptHardpoint), "hardpoints"))
            return false;
        OptHardpoint* h = &mesh->hardpoints[mesh->hardpoint_count++];
        h->type = rd32(r, data);
        for (int k = 0; k < 3; ++k) h->position[k] = rdf(r, data + 4 + 4 * k);
        return true;
    }
    case OPT_NODE_ROTATION_SCALE: {
        const int64_t data = usable(r, node_data(r, node), 48);
        if (data < 0) return true;
        // Overwrites the values of an earlier node of this type, unlike hardpoints and engine
        // glows, which add up. The same goes for the descriptor below.
        for (int k = 0; k < 12; ++k) mesh->rotation[k] = rdf(r, data + 4 * k);
        mesh->has_rotation = true;
        return true;
    }
    case OPT_NODE_MESH_DESCRIPTOR: {
        const int64_t data = usable(r, node_data(r, node), 72);
        if (data < 0) return true;
        OptMeshDescriptor* d = &mesh->descriptor;
        d->mesh_type = rd32(r, data);
        d->explosion_flags = (uint32_t)rd32(r, data + 4);
        for (int k = 0; k < 3; ++k) {
            d->span[k] = rdf(r, data + 8 + 4 * k);
            d->centre[k] = rdf(r, data + 20 + 4 * k);
            d->bounds_min[k] = rdf(r, data + 32 + 4 * k);
            d->bounds_max[k] = rdf(r, data + 44 + 4 * k);
            d->target[k] = rdf(r, data + 60 + 4 * k);
        }
        // The target id lies at 56, between the upper bound, which ends there, and the target
        // position at 60, which ends the 72 bytes.
        d->target_id = rd32(r, data + 56);
        mesh->has_descriptor = true;
        return true;
    }
    case OPT_NODE_ENGINE_GLOW: {
        const int64_t data = usable(r, node_data(r, node), 72);
        if (data < 0) return true;
        if (!grow_for_one(r, (void**)&mesh->glows, mesh->glow_count, sizeof(OptEngineGlow), "engine glows"))
            return false;
        OptEngineGlow* g = &mesh->glows[mesh->glow_count++];
        g->disabled = rd32(r, data);
        g->core_colour = (uint32_t)rd32(r, data + 4);
        g->outer_colour = (uint32_t)rd32(r, data + 8);
        // After three integers come the size at 12, the position at 24 and nine axis values from
        // 36 to the end of the 72 bytes.
        for (int k = 0; k < 3; ++k) {
            g->size[k] = rdf(r, data + 12 + 4 * k);
            g->position[k] = rdf(r, data + 24 + 4 * k);
        }
        for (int k = 0; k < 9; ++k) g->axes[k] = rdf(r, data + 36 + 4 * k);
        return true;
    }
    default:
        return true;
    }
}

// Adds one mesh and reads the node's children into it. The mesh pointer stays valid meanwhile
// because nothing below this function adds meshes. The mesh is counted before it is read, so a
// failed reading is still freed with the model.
bool read_mesh(Reader* r, int32_t address, int64_t node)
{
    OptModel* m = r->model;
    if (m->mesh_count == m->mesh_capacity) {
        const int64_t grown = m->mesh_capacity ? 2ll * m->mesh_capacity : 8;
        if (!charge(r, (uint64_t)grown * sizeof(OptMesh))) return false;
        auto* meshes =
            grown <= 0x7FFFFFFF ? (OptMesh*)realloc(m->meshes, (size_t)grown * sizeof(OptMesh)) : nullptr;
        if (!meshes) return fail(r, "out of memory (meshes)");
        m->meshes = meshes;
        m->mesh_capacity = (int32_t)grown;
    }
    OptMesh* mesh = &m->meshes[m->mesh_count++];
    memset(mesh, 0, sizeof(*mesh));
    // Must be set after the memset: a zero would mark the mesh as sharing the arrays of mesh 0,
    // and free_mesh would then skip its own.
    mesh->shared_with = -1;
    // The set belongs to one mesh, so a data node used by two root meshes is read for both. The
    // mesh's own address goes in first, so a link back to it is ignored.
    OptAddressSet seen{};
    bool ok = opt_address_set_add(&seen, (uint32_t)address) || fail(r, "out of memory (meshes)");
    int32_t count = 0;
    const int64_t table = children_of(r, node, &count);
    for (int32_t i = 0; ok && table >= 0 && i < count; ++i) ok = read_mesh_node(r, mesh, &seen, rd32(r, table + 4ll * i), 0);
    opt_address_set_clear(&seen);
    return ok;
}

// A shared mesh holds copies of its owner's pointers, so freeing them here as well would free them
// twice.
void free_mesh(OptMesh* mesh)
{
    if (mesh->shared_with >= 0) return;
    free(mesh->vertices);
    free(mesh->normals);
    free(mesh->uvs);
    free(mesh->hardpoints);
    free(mesh->glows);
    for (int32_t i = 0; i < mesh->lod_count; ++i) {
        OptLod* lod = &mesh->lods[i];
        for (int32_t g = 0; g < lod->group_count; ++g) {
            free(lod->groups[g].textures);
            free(lod->groups[g].faces);
        }
        free(lod->groups);
    }
    free(mesh->lods);
}

// The last reading of the root mesh at `address`, or null.
RootMesh* find_root(Reader* r, int32_t address)
{
    if (!r->root_capacity) return nullptr;
    const uint32_t mask = r->root_capacity - 1;
    // Slots hold an index plus one so that 0 can mean empty. The table is kept at most half full,
    // so the probe reaches an empty slot when the address is absent.
    for (uint32_t at = opt_address_set_hash((uint32_t)address) & mask; r->root_slots[at]; at = (at + 1) & mask) {
        RootMesh* root = &r->roots[r->root_slots[at] - 1];
        if (root->address == address) return root;
    }
    return nullptr;
}

// Records a reading of the root mesh at `address` (replacing an earlier one).
bool remember_root(Reader* r, int32_t address, int32_t mesh, const TextureState& start)
{
    // Takes the current state as the end state, so this must run right after read_mesh and before
    // another root changes the state.
    const RootMesh reading{address, mesh, start, r->state};
    if (RootMesh* known = find_root(r, address)) {
        *known = reading;
        return true;
    }
    // The first root gives 64 slots and room for 32 roots; the 33rd doubles both. The array needs
    // only half as many places as the table because the table is never more than half full.
    if ((uint64_t)(r->root_count + 1) * 2 > r->root_capacity) {
        const uint32_t capacity = r->root_capacity ? r->root_capacity * 2 : 64;
        if (!charge(r, (uint64_t)capacity * (sizeof(int32_t) + sizeof(RootMesh) / 2))) return false;
        auto* slots = (int32_t*)calloc(capacity, sizeof(int32_t));
        auto* roots = (RootMesh*)realloc(r->roots, sizeof(RootMesh) * (capacity / 2));
        // Stored even if the slot allocation failed: realloc has already released the old block,
        // and the loader frees whatever r->roots points to.
        if (roots) r->roots = roots;
        if (!slots || !roots) {
            free(slots);
            return fail(r, "out of memory (meshes)");
        }
        for (int32_t k = 0; k < r->root_count; ++k) {
            uint32_t at = opt_address_set_hash((uint32_t)r->roots[k].address) & (capacity - 1);
            while (slots[at]) at = (at + 1) & (capacity - 1);
            slots[at] = k + 1;
        }
        free(r->root_slots);
        r->root_slots = slots;
        r->root_capacity = capacity;
    }
    r->roots[r->root_count] = reading;
    uint32_t at = opt_address_set_hash((uint32_t)address) & (r->root_capacity - 1);
    while (r->root_slots[at]) at = (at + 1) & (r->root_capacity - 1);
    r->root_slots[at] = ++r->root_count;
    return true;
}

// A root mesh node met again: when it starts from the texture state of its last
// reading it would read the same, so the new mesh shares that reading's arrays and
// the texture state moves on as it did then. False when it must be read.
bool share_root(Reader* r, int32_t address)
{
    const RootMesh* known = find_root(r, address);
    // The start state is part of the test because face data takes its texture from it. With
    // another state in force the same node would give other groups, so it has to be read again.
    if (!known || !same_state(known->start, r->state)) return false;
    OptModel* m = r->model;
    if (m->mesh_count == m->mesh_capacity) {
        const int64_t grown = 2ll * m->mesh_capacity;
        // A failure returns true as well, so that the caller does not go on to read the mesh; the
        // loader's loop then stops on r->failed.
        if (!charge(r, (uint64_t)grown * sizeof(OptMesh))) return true;
        auto* meshes = grown <= 0x7FFFFFFF ? (OptMesh*)realloc(m->meshes, (size_t)grown * sizeof(OptMesh)) : nullptr;
        if (!meshes) return fail(r, "out of memory (meshes)"), true;
        m->meshes = meshes;
        m->mesh_capacity = (int32_t)grown;
    }
    // Taken after the array may have moved. The copy below duplicates the counts and pointers but
    // none of the arrays.
    const OptMesh& owner = m->meshes[known->mesh];
    OptMesh* mesh = &m->meshes[m->mesh_count++];
    *mesh = owner;
    // Names a mesh that owns its arrays, not another sharer, so users need to follow just one
    // step.
    mesh->shared_with = owner.shared_with >= 0 ? owner.shared_with : known->mesh;
    r->state = known->end;
    return true;
}

// For errors outside the node readers, where no failed flag is involved. Unlike fail it overwrites
// the text already there. The buffer must hold OPT_ERROR_SIZE bytes, or be null.
void set_error(char* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_error(char* error, const char* format, ...)
{
    if (!error) return;
    va_list args;
    va_start(args, format);
    vsnprintf(error, OPT_ERROR_SIZE, format, args);
    va_end(args);
}

} // namespace

// Returns a model the caller releases with opt_free, or null with the reason in error. An image
// whose header fits but that has no usable root table gives an empty model, not an error. The
// bytes are needed only during the call.
OptModel* opt_load_memory(const uint8_t* bytes, size_t size, char* error)
{
    if (error) error[0] = 0;
    // Runs before the size check, so data that is clearly something else is reported as such and
    // not as a size mismatch.
    if (opt_describe_foreign(bytes, size, error, OPT_ERROR_SIZE)) return nullptr;
    if (!bytes || size <= 17) {
        set_error(error, "file too small (%zu bytes)", bytes ? size : (size_t)0);
        return nullptr;
    }
    Reader r{};
    r.bytes = bytes;
    r.size = (int64_t)size;
    r.error = error;
    const int32_t first = rd32(&r, 0);
    int64_t expected;
    int32_t version;
    // A positive first value is the payload size itself, behind a 4-byte header, and means version
    // 0. Otherwise it is the negated version and the size follows: -5 means version 5 with an
    // 8-byte header.
    if (first > 0) {
        r.header = 4;
        version = 0;
        expected = (int64_t)first + 4;
    } else {
        r.header = 8;
        // Negated as unsigned, because negating the lowest 32-bit integer would overflow.
        version = (int32_t)(0u - (uint32_t)first);
        expected = (int64_t)rd32(&r, 4) + 8;
    }
    if (expected != (int64_t)size) {
        set_error(error, "size mismatch: file=%zu header_expects=%lld", size, (long long)expected);
        return nullptr;
    }
    r.model = (OptModel*)calloc(1, sizeof(OptModel));
    if (!r.model) {
        set_error(error, "out of memory (file)");
        return nullptr;
    }
    r.model->version = version;
    r.state.index = -1;
    // Grows with the file, so a large image may do more work, while the fixed slack lets very
    // small ones through.
    r.budget = (uint64_t)OPT_MAX_EXPANSION * size + OPT_EXPANSION_SLACK;
    const void* nul = memrchr(bytes, 0, size);
    r.last_nul = nul ? (int64_t)((const uint8_t*)nul - bytes) : -1;
    // A payload too short for its header, no roots or a root table outside the file
    // leave the model empty.
    if (!inside(&r, r.header, OPT_PAYLOAD_HEADER_BYTES)) return r.model;
    r.base = rd32(&r, r.header);
    // The payload header has the base address at 0, the root count at 6 and the root table's
    // address at 10. The last two are not aligned, which the bytewise rd32 allows.
    const int32_t root_count = rd32(&r, r.header + 6);
    const int32_t root_table_address = rd32(&r, r.header + 10);
    if (root_count <= 0 || root_table_address == 0) return r.model;
    const int64_t root_table = usable(&r, root_table_address, 4ll * root_count);
    if (root_table < 0) return r.model;
    // The origin is the address that byte 0 of the file would have. The lowest offset of 1 matches
    // offset_of, where offset 0 names nothing, so the check and the reader resolve addresses
    // alike.
    const OptGraphView graph{bytes, r.size, r.base - r.header, 1};
    if (!opt_graph_check(&graph, root_table_address, root_count, error, OPT_ERROR_SIZE)) {
        opt_free(r.model);
        return nullptr;
    }
    // The texture state runs on from root to root: a Texture root applies to the meshes after it
    // until something replaces it. Roots of other types and those outside the file are skipped.
    for (int32_t i = 0; i < root_count && !r.failed; ++i) {
        const int32_t address = rd32(&r, root_table + 4ll * i);
        const int64_t node = node_at(&r, address);
        if (node < 0) continue;
        const int32_t type = node_type(&r, node);
        if (type == OPT_NODE_TEXTURE) {
            const int32_t index = resolve_texture(&r, node);
            if (index >= 0) set_single_state(&r, index);
        } else if (type == OPT_NODE_GROUP && !share_root(&r, address)) {
            const TextureState start = r.state;
            if (read_mesh(&r, address, node)) remember_root(&r, address, r.model->mesh_count - 1, start);
        }
    }
    // These tables serve the load alone and are freed on success and failure alike; the model
    // refers to none of them.
    free(r.names.slots);
    free(r.roots);
    free(r.root_slots);
    if (r.failed) {
        opt_free(r.model);
        return nullptr;
    }
    return r.model;
}

// Reads the whole file and hands it to opt_load_memory, freeing the buffer afterwards since the
// model keeps copies. Returns null with the reason in error, as that function does.
OptModel* opt_load_file(const char* path, char* error)
{
    if (error) error[0] = 0;
    void* bytes = nullptr;
    size_t length = 0;
    struct stat st;
    // Checked first so that a path that cannot be reached gets this plain message, while the
    // reader's own errors are passed on below.
    if (!path || stat(path, &st) != 0) {
        set_error(error, "cannot open '%s'", path ? path : "");
        return nullptr;
    }
    // A file that is there but is no regular file, or too large, says which.
    if (!NimbraInputFile_ReadAll(path, OPT_MAX_FILE_BYTES, &bytes, &length)) {
        set_error(error, "%s", Nimbra_GetError());
        return nullptr;
    }
    if (length == 0) {
        free(bytes);
        set_error(error, "empty file '%s'", path);
        return nullptr;
    }
    OptModel* model = opt_load_memory((const uint8_t*)bytes, length, error);
    free(bytes);
    return model;
}

// Decides from the header alone: the data is foreign when the payload size it states is negative
// or would make the file larger than OPT_MAX_FILE_BYTES. Data too short to hold the size gives
// false and is left to the loader's own checks. The answer does not depend on error being given.
bool opt_describe_foreign(const uint8_t* bytes, size_t size, char* error, size_t error_size)
{
    if (!bytes || size < 4) return false;
    Reader r{};
    r.bytes = bytes;
    r.size = (int64_t)size;
    const int32_t first = rd32(&r, 0);
    if (first <= 0 && size < 8) return false;
    const int64_t header = first > 0 ? 4 : 8;
    const int64_t payload = first > 0 ? first : rd32(&r, 4);
    if (payload >= 0 && payload + header <= (int64_t)OPT_MAX_FILE_BYTES) return false;
    if (!error || !error_size) return true;
    // Four bytes of up to four characters each, as in \x00, plus the terminator make 17.
    char start[17] = "";
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = bytes[i];
        // Backslash and quote are escaped too, so the quoted text stays unambiguous: the bytes 41
        // 42 00 5C give AB\x00\x5C.
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '\'') start[at++] = (char)c;
        else at += (size_t)snprintf(start + at, sizeof start - at, "\\x%02X", c);
    }
    snprintf(error, error_size, "not an OPT model: it starts with '%s'", start);
    return true;
}

// Also serves for a model that was only partly read, which works because the model, its meshes and
// its textures are zeroed before they are filled. Accepts null.
void opt_free(OptModel* model)
{
    if (!model) return;
    for (int32_t i = 0; i < model->mesh_count; ++i) free_mesh(&model->meshes[i]);
    free(model->meshes);
    for (int32_t i = 0; i < model->texture_count; ++i) {
        free(model->textures[i].pixels);
        free(model->textures[i].alpha);
        free(model->textures[i].native_shades);
    }
    free(model->textures);
    free(model);
}

const char* opt_node_type_name(int32_t type)
{
    switch (type) {
    case OPT_NODE_NULL: return "Null";
    case OPT_NODE_GROUP: return "NodeGroup";
    case OPT_NODE_FACE_DATA: return "FaceData";
    case OPT_NODE_MESH_VERTICES: return "MeshVertices";
    case OPT_NODE_REFERENCE: return "NodeReference";
    case OPT_NODE_VERTEX_NORMALS: return "VertexNormals";
    case OPT_NODE_TEXTURE_COORDINATES: return "TextureCoordinates";
    case OPT_NODE_TEXTURE: return "Texture";
    case OPT_NODE_FACE_GROUPING: return "FaceGrouping";
    case OPT_NODE_HARDPOINT: return "Hardpoint";
    case OPT_NODE_ROTATION_SCALE: return "RotationScale";
    case OPT_NODE_SWITCH: return "NodeSwitch";
    case OPT_NODE_MESH_DESCRIPTOR: return "MeshDescriptor";
    case OPT_NODE_TEXTURE_ALPHA: return "TextureAlpha";
    case OPT_NODE_ENGINE_GLOW: return "EngineGlow";
    default: return "?";
    }
}

// The position in the table is the type number, so the order must not change;
// opt_mesh_type_is_rotary relies on the same numbers. Values outside 0 to 31 give "?".
const char* opt_mesh_type_name(int32_t type)
{
    static const char* const kNames[32] = {
        "Default",        "MainHull",        "Wing",           "Fuselage",      "GunTurret",
        "SmallGun",       "Engine",          "Bridge",         "ShieldGen",     "EnergyGen",
        "Launcher",       "CommSys",         "BeamSys",        "CommandBeam",   "DockingPlat",
        "LandingPlat",    "Hangar",          "CargoPod",       "MiscHull",      "Antenna",
        "RotaryWing",     "RotaryGunTurret", "RotaryLauncher", "RotaryCommSys", "RotaryBeamSys",
        "RotaryCommandBeam", "Hatch",        "Custom",         "WeaponSys1",    "WeaponSys2",
        "PowerRegenerator", "Reactor",
    };
    return type >= 0 && type < 32 ? kNames[type] : "?";
}

const char* opt_hardpoint_type_name(int32_t type)
{
    static const char* const kNames[16] = {
        "None",       "Laser",      "PulseLaser", "IonGun",    "PlasmaGun", "Cannon",  "HeavyCannon", "Missile",
        "Torpedo",    "Rocket",     "Mine",       "Beam",      "FlakGun",   "Railgun", "Decoy",       "Tractor",
    };
    return type >= 0 && type < 16 ? kNames[type] : "?";
}

// Type 4 is GunTurret and 20 to 25 run from RotaryWing to RotaryCommandBeam in the name table
// above.
bool opt_mesh_type_is_rotary(int32_t type)
{
    return type == 4 || (type >= 20 && type <= 25);
}

// Tests the nine values after the first three, which are ignored. Components are on a scale where
// 32767 stands for 1, with 64 of play either way. A null pointer gives false, and so does a NaN
// among the nine, as its comparisons fail.
bool opt_rotation_scale_is_identity(const float rotation[12])
{
    if (!rotation) return false;
    auto near = [](float value, float target) { return value >= target - 64.0f && value <= target + 64.0f; };
    const float* a = rotation + 3;
    const float* b = rotation + 6;
    const float* c = rotation + 9;
    if (!near(b[0], 0) || !near(b[1], 32767.0f) || !near(b[2], 0)) return false;
    // The first and third axes may both be positive or both negative, but must agree: (0, 0,
    // -32767) with (-32767, 0, 0) passes, while mixed signs fail.
    const float signs[2] = {1.0f, -1.0f};
    for (float s : signs) {
        if (near(a[0], 0) && near(a[1], 0) && near(a[2], s * 32767.0f) && near(c[0], s * 32767.0f) &&
            near(c[1], 0) && near(c[2], 0))
            return true;
    }
    return false;
}

// Adds up the sizes of the levels before the one asked for, with the same halving as
// count_mip_levels. For 64 x 32, level 2 starts at 2048 + 512 = 2560 and measures 16 x 8.
size_t opt_texture_mip_offset(const OptTexture* texture, int32_t level, int32_t* out_width, int32_t* out_height)
{
    int64_t w = texture ? texture->width : 0, h = texture ? texture->height : 0;
    size_t offset = 0;
    // A level outside the texture gives offset 0 with the size of level 0, so the result alone
    // does not reveal a bad level. A null texture gives 0 throughout.
    if (texture && level >= 0 && level < texture->mip_count) {
        for (int32_t i = 0; i < level; ++i) {
            offset += (size_t)(w * h);
            w = w / 2 < 1 ? 1 : w / 2;
            h = h / 2 < 1 ? 1 : h / 2;
        }
    }
    if (out_width) *out_width = (int32_t)w;
    if (out_height) *out_height = (int32_t)h;
    return offset;
}

// A group with a single texture returns it for whatever variant is asked, so one variant number
// can be used for a whole model. With several textures, a variant outside the list gives -1.
int32_t opt_face_group_texture(const OptFaceGroup* group, int32_t variant)
{
    if (!group) return -1;
    if (group->texture_count <= 1 || variant == 0) return group->texture;
    if (variant < 0 || variant >= group->texture_count || !group->textures) return -1;
    return group->textures[variant];
}

// A missing model counts as one of the older versions. opt_palette_index_emissive picks its base
// level by the same rule, so the two must change together.
int32_t opt_palette_base_shade(const OptModel* model)
{
    return !model || model->version < 5 ? 15 : 8;
}

// True when a colour is not too dark at level 0 and stays nearly the same over levels 1 to 6.
// Green drops its lowest bit so that the three channels weigh the same in the distances.
bool opt_palette_classic_lit(const uint16_t palette[OPT_PALETTE_LEVELS][256], int32_t index)
{
    if (!palette || index < 0 || index > 255) return false;
    auto r5 = [](uint16_t c) { return (int32_t)(c >> 11) & 31; };
    auto g5 = [](uint16_t c) { return (int32_t)(c >> 6) & 31; };
    auto b5 = [](uint16_t c) { return (int32_t)c & 31; };
    const uint16_t c0 = palette[0][index];
    // Sums of squares under 32 count as too dark: red 4 with green 4 gives 32 and goes on, while
    // red 5, green 2 and blue 1 gives 30 and is refused.
    if (r5(c0) * r5(c0) + g5(c0) * g5(c0) + b5(c0) * b5(c0) < 32) return false;
    for (int32_t level = 1; level <= 6; ++level) {
        const uint16_t c = palette[level][index];
        const int32_t db = b5(c) - b5(c0), dg = g5(c) - g5(c0), dr = r5(c) - r5(c0);
        // A squared distance of 16 is still accepted, so one channel may differ by 4 steps: red 31
        // against 27 passes, 31 against 26 does not.
        if (db * db + dg * dg + dr * dr > 16) return false;
    }
    return true;
}

// Calls a colour emissive when it hardly changes between the base level and a darker one about
// halfway down. The tolerance is in steps of the stored channels, so one green step, with 6 bits,
// is half as large as one of red or blue.
bool opt_palette_index_emissive(const OptModel* model, const uint16_t palette[OPT_PALETTE_LEVELS][256],
                                int32_t index, int32_t tolerance)
{
    if (!palette || index < 0 || index > 255) return false;
    const bool old = !model || model->version < 5;
    const uint16_t base = palette[old ? 15 : 8][index];
    const uint16_t dark = palette[old ? 8 : 4][index];
    auto r5 = [](uint16_t c) { return (int32_t)(c >> 11) & 31; };
    auto g6 = [](uint16_t c) { return (int32_t)(c >> 5) & 63; };
    auto b5 = [](uint16_t c) { return (int32_t)c & 31; };
    // Dark colours are refused first, since they have little room to fade and would pass the
    // comparison below without glowing.
    if (r5(base) <= 8 && b5(base) <= 8 && g6(base) <= 16) return false;
    auto within = [tolerance](int32_t a, int32_t b) { return (a > b ? a - b : b - a) <= tolerance; };
    return within(r5(base), r5(dark)) && within(g6(base), g6(dark)) && within(b5(base), b5(dark));
}

// An index or level out of range, or a null palette, gives black. Each output is optional.
void opt_palette_rgb(const uint16_t palette[OPT_PALETTE_LEVELS][256], int32_t level, int32_t index, uint8_t* out_r,
                     uint8_t* out_g, uint8_t* out_b)
{
    uint16_t c = 0;
    if (palette && level >= 0 && level < OPT_PALETTE_LEVELS && index >= 0 && index < 256) c = palette[level][index];
    const uint32_t r5 = (c >> 11) & 31, g6 = (c >> 5) & 63, b5 = c & 31;
    // Adding half the divisor rounds to the nearest value: a red of 16 gives 4095 / 31 = 132, and
    // 31 gives exactly 255.
    if (out_r) *out_r = (uint8_t)((r5 * 255 + 15) / 31);
    if (out_g) *out_g = (uint8_t)((g6 * 255 + 31) / 63);
    if (out_b) *out_b = (uint8_t)((b5 * 255 + 15) / 31);
}
