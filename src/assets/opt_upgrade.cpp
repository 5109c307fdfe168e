/*
 * Turns a version-1 OPT image into a version-2 one in three steps: a walk over the raw node links,
 * a parse by opt_load_memory, and a rewrite of the parsed model through a Builder.
 * opt_upgrade_v1_memory runs the steps in that order and passes the model to opt_write_canonical,
 * which also accepts a parsed model directly. Writing goes bottom up: data and children are stored
 * before the node that points at them, so their addresses are known by then. Only the root table
 * is reserved early and filled in as meshes finish. The writers share the Builder's sticky failure
 * flag, so a long run of writes can be checked once at its end.
 */
#include "assets/opt_upgrade.h"

#include "assets/opt_address_set.h"
#include "assets/opt_model.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A growing output buffer addressed by offsets, not pointers, because growth may move it. Bytes
// that are reserved but not yet written read as zero. Once `failed` is set it stays set, and the
// helpers below turn into no-ops that return -1, 0 or nothing.
struct Builder {
    uint8_t* buffer;
    size_t capacity;
    size_t used;
    char* error;
    bool failed;
};

bool fail(Builder* b, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Keeps the first message only, since later failures are usually consequences of it. It returns
// false in both cases, which lets callers write `return fail(...)`, or `return fail(...), -1`
// where another result type is needed. A null `error` still sets the flag.
bool fail(Builder* b, const char* format, ...)
{
    if (!b->failed && b->error) {
        va_list args;
        va_start(args, format);
        vsnprintf(b->error, OPT_ERROR_SIZE, format, args);
        va_end(args);
    }
    b->failed = true;
    return false;
}

// Reserves `length` zeroed bytes at the used length rounded up to `alignment`; the
// payload offset, or -1 after a failure.
int64_t reserve(Builder* b, size_t length, size_t alignment)
{
    if (b->failed) return -1;
    // Rounds up to the next multiple: with 22 bytes used and alignment 4, (22 + 3) / 4 * 4 gives
    // 24, and the two skipped bytes stay zero.
    const size_t start = (b->used + alignment - 1) / alignment * alignment;
    // `length` is tested first so that the subtraction in the second test cannot wrap around.
    if (length > OPT_CANONICAL_PAYLOAD_LIMIT || start > OPT_CANONICAL_PAYLOAD_LIMIT - length)
        return fail(b, "canonical OPT is too large"), -1;
    if (start + length > b->capacity) {
        size_t grown = b->capacity ? b->capacity : 4096;
        while (grown < start + length) grown *= 2;
        auto* buffer = (uint8_t*)realloc(b->buffer, grown);
        if (!buffer) return fail(b, "out of memory building canonical OPT"), -1;
        // realloc leaves the added bytes undefined. Clearing them makes alignment gaps and
        // unwritten fields zero, so equal models give equal images.
        memset(buffer + b->capacity, 0, grown - b->capacity);
        b->buffer = buffer;
        b->capacity = grown;
    }
    b->used = start + length;
    return (int64_t)start;
}

// `data` must not point into the builder's own buffer, because the reservation may move that
// buffer before the copy.
int64_t append(Builder* b, const void* data, size_t length, size_t alignment)
{
    const int64_t at = reserve(b, length, alignment);
    if (at >= 0 && length) memcpy(b->buffer + at, data, length);
    return at;
}

void put32(Builder* b, int64_t at, uint32_t value)
{
    // The flag matters more than the sign test: callers add field offsets to a failed reservation,
    // and -1 + 4 is 3, which would pass as a valid offset.
    if (b->failed || at < 0) return;
    // Writes the low byte first whatever the host's byte order, and needs no aligned target.
    for (int i = 0; i < 4; ++i) b->buffer[at + i] = (uint8_t)(value >> (8 * i));
}

// Reads back a word stored by put32, for instance a root slot filled earlier; after a failure it
// gives 0, the null address.
uint32_t get32(const Builder* b, int64_t at)
{
    if (b->failed || at < 0) return 0;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= (uint32_t)b->buffer[at + i] << (8 * i);
    return value;
}

// Stores the exact bit pattern, so negative zero and NaN values come through unchanged.
void putf(Builder* b, int64_t at, float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    put32(b, at, bits);
}

// Offset 0 becomes 0x10000000, so 0 is free to mean "no address". A failed reservation (-1) maps
// to that null as well.
uint32_t address_of(int64_t offset)
{
    return offset < 0 ? 0 : OPT_CANONICAL_BASE + (uint32_t)offset;
}

// Writes a node (name text, children table, header); its address, or 0 after a failure.
uint32_t write_node(Builder* b, const char* name, int32_t type, const uint32_t* children, int32_t child_count,
                    int32_t data_count, uint32_t data_address)
{
    uint32_t name_address = 0;
    if (name) name_address = address_of(append(b, name, strlen(name) + 1, 1));
    uint32_t table = 0;
    if (child_count > 0) {
        // The child addresses must already be final here, as the table is a plain copy of them.
        // The children themselves may be shared with other nodes.
        const int64_t at = reserve(b, 4 * (size_t)child_count, 4);
        for (int32_t i = 0; i < child_count; ++i) put32(b, at + 4 * i, children[i]);
        table = address_of(at);
    }
    // The header comes after its name and child table and holds six 4-byte fields: name, type,
    // child count, child table, data count, data address.
    const int64_t at = reserve(b, OPT_NODE_BYTES, 4);
    put32(b, at, name_address);
    put32(b, at + 4, (uint32_t)type);
    put32(b, at + 8, (uint32_t)(child_count > 0 ? child_count : 0));
    put32(b, at + 12, table);
    put32(b, at + 16, (uint32_t)data_count);
    put32(b, at + 20, data_address);
    return b->failed ? 0 : address_of(at);
}

// Writes the floats as one record, hence a data count of 1 however many values there are.
uint32_t write_data_node(Builder* b, int32_t type, const float* values, int32_t value_count)
{
    const int64_t at = reserve(b, 4 * (size_t)value_count, 4);
    for (int32_t i = 0; i < value_count; ++i) putf(b, at + 4 * i, values[i]);
    return write_node(b, nullptr, type, nullptr, 0, 1, address_of(at));
}

int32_t rd32(const uint8_t* p)
{
    // The bytes are joined as unsigned, which keeps the shift into the top bit well defined; the
    // cast then gives the sign, so FE FF FF FF reads as -2.
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// Walks the node links from the root table before the parser sees the image. The caller must have
// checked that at least 22 bytes exist, because the payload header is read without a test. The
// local Builder serves only to report errors and owns no buffer.
bool validate_graph(const uint8_t* input, size_t size, char* error)
{
    Builder report{};
    report.error = error;
    // An upper bound on how many node headers fit side by side in the payload, plus one. It limits
    // the root count, the child counts, the visited nodes and the pending stack alike.
    const int64_t capacity = (int64_t)(size - 8) / OPT_NODE_BYTES + 1;
    // Addresses are widened to 64 bits so that the differences and sums below cannot overflow.
    const int64_t base = rd32(input + 8);
    const int32_t root_count = rd32(input + 8 + 6);
    const int64_t root_table = rd32(input + 8 + 10);
    if (root_count < 0 || root_count > capacity || root_table < base)
        return fail(&report, "invalid version-1 OPT root table");
    // Stored addresses are relative to `base`, and the payload begins 8 bytes into the file: with
    // base 1000, address 1100 lies at file offset 108.
    const int64_t root_offset = root_table - base + 8;
    if (root_offset + 4ll * root_count > (int64_t)size) return fail(&report, "version-1 OPT root table is out of bounds");

    auto* stack = (int32_t*)malloc(sizeof(int32_t) * (size_t)capacity);
    OptAddressSet visited{};
    bool ok = stack != nullptr || fail(&report, "out of memory validating version-1 OPT");
    int64_t depth = 0;
    for (int32_t i = 0; ok && i < root_count; ++i) stack[depth++] = rd32(input + root_offset + 4 * i);
    while (ok && depth > 0) {
        const int32_t address = stack[--depth];
        // Null links are skipped, and so are nodes already seen, which lets shared nodes pass and
        // makes cycles end.
        if (address == 0 || opt_address_set_contains(&visited, (uint32_t)address)) continue;
        if ((int64_t)visited.count >= capacity || address < base) {
            ok = fail(&report, "invalid version-1 OPT node graph");
            break;
        }
        const int64_t node = (int64_t)address - base + 8;
        if (node + OPT_NODE_BYTES > (int64_t)size) {
            ok = fail(&report, "version-1 OPT node is out of bounds");
            break;
        }
        // The node is recorded before its children are pushed, so a node that lists itself is not
        // expanded a second time.
        if (!opt_address_set_add(&visited, (uint32_t)address)) {
            ok = fail(&report, "out of memory validating version-1 OPT");
            break;
        }
        const int32_t type = rd32(input + node + 4);
        switch (type) {
        case 0: case 1: case 3: case 7: case 11: case 13: case 20: case 21: case 22: case 23: case 24: case 25:
            break;
        default:
            ok = fail(&report, "unsupported version-1 OPT node type %d", type);
            // A break would leave only the switch; continue goes back to the loop condition, which
            // ends the walk because `ok` is now false.
            continue;
        }
        const int32_t child_count = rd32(input + node + 8);
        const int64_t children = rd32(input + node + 12);
        // The child address is checked only when there are children, so a leaf may carry any value
        // there.
        if (child_count < 0 || child_count > capacity || (child_count > 0 && children < base)) {
            ok = fail(&report, "invalid version-1 OPT child table");
            break;
        }
        if (child_count == 0) continue;
        const int64_t table = children - base + 8;
        // The second test keeps the pushes inside the allocation: with capacity 100 and 95
        // addresses pending, a node with 6 children is refused.
        if (table + 4ll * child_count > (int64_t)size || depth + child_count > capacity) {
            ok = fail(&report, "version-1 OPT child table is out of bounds");
            break;
        }
        for (int32_t i = 0; i < child_count; ++i) stack[depth++] = rd32(input + table + 4 * i);
    }
    free(stack);
    opt_address_set_clear(&visited);
    return ok;
}

// Merges equal tuples of `width` floats in first-appearance order. `map` receives the
// canonical index of every input tuple; the table has room for `extra` more tuples.
struct Table {
    // Owned array of the merged tuples, packed without gaps.
    float* values;
    // Number of merged tuples; for vertices it also includes any appended corners, so it can
    // exceed the parsed count.
    int32_t count;
    // Owned array with one entry per parsed tuple, not per merged one.
    int32_t* map;
};

// Values that compare equal must give the same key, or merge_table would start probing in
// different places and miss the match. The raw bits of -0 and +0 differ, hence the special case.
uint32_t float_key(float value)
{
    if (value == 0.0f) return 0;  // +0 and -0 are equal
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

// Finds repeats with an open-addressing hash table that stores indices into `values`. Tuples A, B,
// A give values A, B and the map 0, 1, 0. On failure, whatever was allocated stays in `out`, and
// the caller must pass it to free_table.
bool merge_table(const float* values, int32_t count, int32_t width, int32_t extra, Table* out)
{
    *out = Table{};
    // The extra byte keeps the size above zero for an empty table, so a null result can only mean
    // lack of memory.
    out->values = (float*)malloc(sizeof(float) * (size_t)width * ((size_t)count + (size_t)extra) + 1);
    out->map = (int32_t*)malloc(sizeof(int32_t) * (size_t)count + 1);
    // A power of two lets a mask replace the modulo, and at least twice as many slots as tuples
    // guarantees an empty slot to end each probe. For 100 tuples the size goes 64, 128, 256.
    size_t slots = 64;
    while (slots < 2 * (size_t)count) slots *= 2;
    auto* hash = (int32_t*)malloc(sizeof(int32_t) * slots);
    if (!out->values || !out->map || !hash) {
        free(hash);
        return false;
    }
    for (size_t i = 0; i < slots; ++i) hash[i] = -1;
    for (int32_t i = 0; i < count; ++i) {
        const float* v = values + (size_t)width * i;
        uint32_t h = 2166136261u;
        bool nan = false;
        for (int32_t k = 0; k < width; ++k) {
            // Only a NaN differs from itself. Such a tuple equals nothing, so it skips the lookup,
            // gets its own entry and is not put in the hash table.
            nan |= v[k] != v[k];
            h = (h ^ float_key(v[k])) * 16777619u;
        }
        size_t slot = h & (slots - 1);
        int32_t found = -1;
        if (!nan) {
            for (; hash[slot] >= 0; slot = (slot + 1) & (slots - 1)) {
                const float* c = out->values + (size_t)width * hash[slot];
                bool equal = true;
                for (int32_t k = 0; k < width; ++k) equal &= c[k] == v[k];
                if (equal) {
                    found = hash[slot];
                    break;
                }
            }
        }
        if (found < 0) {
            found = out->count++;
            // The first occurrence supplies the stored bits: if -0 comes before an equal +0, the
            // table keeps -0.
            memcpy(out->values + (size_t)width * found, v, sizeof(float) * (size_t)width);
            if (!nan) hash[slot] = found;
        }
        out->map[i] = found;
    }
    free(hash);
    return true;
}

// Resets the table after freeing, so a repeated call frees only null pointers. It also accepts a
// table that merge_table filled only in part.
void free_table(Table* t)
{
    free(t->values);
    free(t->map);
    *t = Table{};
}

// Appends the componentwise minimum and maximum corners unless they already end the table.
void append_corners(Table* t)
{
    // An empty table has no bounds and stays empty. Otherwise the caller must have merged it with
    // room for two more tuples.
    if (t->count == 0) return;
    float lo[3], hi[3];
    // Starting from the first tuple avoids sentinel values. Vertices (0,0,0), (2,1,0), (1,3,5) end
    // with lo (0,0,0) and hi (2,3,5), neither of which needs to be merged with an existing vertex.
    for (int k = 0; k < 3; ++k) lo[k] = hi[k] = t->values[k];
    for (int32_t i = 1; i < t->count; ++i) {
        for (int k = 0; k < 3; ++k) {
            const float v = t->values[3 * (size_t)i + k];
            if (v < lo[k]) lo[k] = v;
            if (v > hi[k]) hi[k] = v;
        }
    }
    if (t->count >= 2) {
        // Compares the last two tuples with the corners, so a table that already ends with them
        // does not grow by two more on another conversion.
        const float* a = t->values + 3 * ((size_t)t->count - 2);
        const float* b = a + 3;
        if (a[0] == lo[0] && a[1] == lo[1] && a[2] == lo[2] && b[0] == hi[0] && b[1] == hi[1] && b[2] == hi[2])
            return;
    }
    // Adding at the end leaves the existing indices, and so the map, valid.
    memcpy(t->values + 3 * (size_t)t->count, lo, sizeof(lo));
    memcpy(t->values + 3 * ((size_t)t->count + 1), hi, sizeof(hi));
    t->count += 2;
}

// The node's data count is in tuples, not floats. An empty table still gets its node, with count 0
// and a null data address.
uint32_t write_table_node(Builder* b, int32_t type, const Table& t, int32_t width)
{
    uint32_t data = 0;
    if (t.count > 0) {
        const int64_t at = reserve(b, 4 * (size_t)width * (size_t)t.count, 4);
        for (int64_t i = 0; i < (int64_t)width * t.count; ++i) putf(b, at + 4 * i, t.values[i]);
        data = address_of(at);
    }
    return write_node(b, nullptr, type, nullptr, 0, t.count, data);
}

// Translates a parsed index to a merged one. -1 passes through as "none"; other values must lie
// within the parsed count, which is the length of `map`. With the map 0, 1, 0, parsed index 2
// becomes 0.
bool remap(Builder* b, const Table& table, int32_t parsed_count, int32_t index, const char* what, int32_t* out)
{
    if (index == -1) {
        *out = -1;
        return true;
    }
    if (index < 0 || index >= parsed_count) return fail(b, "invalid version-1 OPT %s index %d", what, index);
    *out = table.map[index];
    return true;
}

// A face group's texture reference and face data nodes, appended to `nodes`.
bool write_face_group(Builder* b, const OptModel* m, const OptMesh* mesh, const OptFaceGroup* g,
                      const uint32_t* texture_nodes, const Table* tables, uint32_t* nodes, int32_t* node_count)
{
    // All texture indices are checked before anything is written for the group. A negative single
    // `texture` is allowed and means that the group gets no texture reference.
    if (g->texture_count > 1) {
        if (!g->textures || g->texture_count > OPT_SWITCH_MAX) return fail(b, "invalid version-1 OPT texture switch");
        for (int32_t k = 0; k < g->texture_count; ++k) {
            if (g->textures[k] < 0 || g->textures[k] >= m->texture_count)
                return fail(b, "invalid version-1 OPT texture index %d", g->textures[k]);
        }
    } else if (g->texture >= m->texture_count) {
        return fail(b, "invalid version-1 OPT texture index %d", g->texture);
    }
    if (g->face_count < 0 || g->edge_count < 0 || (g->face_count > 0 && !g->faces))
        return fail(b, "invalid version-1 OPT face group");

    if (g->texture_count > 1) {
        uint32_t list[OPT_SWITCH_MAX];
        for (int32_t k = 0; k < g->texture_count; ++k) list[k] = texture_nodes[g->textures[k]];
        // Several textures become one switch node over the shared texture nodes. The group thus
        // adds at most two entries to `nodes`, this one and the face data, which is what
        // write_mesh allocates for.
        nodes[(*node_count)++] = write_node(b, nullptr, OPT_NODE_SWITCH, list, g->texture_count, 0, 0);
    } else if (g->texture >= 0) {
        nodes[(*node_count)++] = texture_nodes[g->texture];
    }

    const size_t faces = (size_t)g->face_count;
    // The block holds the edge count, then three arrays in turn: 64 bytes of indices per face, 12
    // of face normal, 24 of texturing. With 2 faces they start at 4, 132 and 156, and the block
    // ends at 204.
    const int64_t data = reserve(b, 4 + (size_t)OPT_FACE_BYTES * faces, 4);
    put32(b, data, (uint32_t)g->edge_count);
    for (size_t j = 0; j < faces && !b->failed; ++j) {
        const OptFace& f = g->faces[j];
        const int64_t block = data + 4 + 64 * (int64_t)j;
        for (int k = 0; k < 4; ++k) {
            int32_t v = 0, uv = 0, n = 0;
            // `tables` is ordered vertices, normals, texture coordinates, while the face block
            // stores vertex, edge, coordinate, normal; hence the crossed indices.
            if (!remap(b, tables[0], mesh->vertex_count, f.vertex[k], "vertex", &v) ||
                !remap(b, tables[2], mesh->uv_count, f.uv[k], "texture coordinate", &uv) ||
                !remap(b, tables[1], mesh->normal_count, f.normal[k], "normal", &n))
                return false;
            put32(b, block + 4 * k, (uint32_t)v);
            // Edge numbers are copied as they are, since no edge table is merged.
            put32(b, block + 16 + 4 * k, (uint32_t)f.edge[k]);
            put32(b, block + 32 + 4 * k, (uint32_t)uv);
            put32(b, block + 48 + 4 * k, (uint32_t)n);
        }
        for (int k = 0; k < 3; ++k) putf(b, data + 4 + 64 * (int64_t)faces + 12 * (int64_t)j + 4 * k, f.face_normal[k]);
        for (int k = 0; k < 6; ++k) putf(b, data + 4 + 76 * (int64_t)faces + 24 * (int64_t)j + 4 * k, f.texturing[k]);
    }
    nodes[(*node_count)++] = write_node(b, nullptr, OPT_NODE_FACE_DATA, nullptr, 0, g->face_count, address_of(data));
    return !b->failed;
}

// Writes a mesh with everything below it and returns its node address, or 0 after a failure. The
// do/while(false) lets each error break to the one place that frees the tables and the child list.
uint32_t write_mesh(Builder* b, const OptModel* m, const OptMesh* mesh, const uint32_t* texture_nodes)
{
    if (mesh->vertex_count < 0 || mesh->normal_count < 0 || mesh->uv_count < 0 || mesh->hardpoint_count < 0 ||
        (mesh->hardpoint_count > 0 && !mesh->hardpoints))
        return fail(b, "invalid version-1 OPT mesh data"), 0;
    if ((mesh->vertex_count > 0 && !mesh->vertices) || (mesh->normal_count > 0 && !mesh->normals))
        return fail(b, "invalid version-1 OPT vector table"), 0;
    if (mesh->uv_count > 0 && !mesh->uvs) return fail(b, "invalid version-1 OPT texture-coordinate table"), 0;

    Table tables[3]{};
    uint32_t* children = nullptr;
    uint32_t mesh_node = 0;
    do {
        if (!merge_table(mesh->vertices, mesh->vertex_count, 3, 2, &tables[0]) ||
            !merge_table(mesh->normals, mesh->normal_count, 3, 0, &tables[1])) {
            fail(b, "out of memory canonicalizing OPT vectors");
            break;
        }
        if (!merge_table(mesh->uvs, mesh->uv_count, 2, 0, &tables[2])) {
            fail(b, "out of memory canonicalizing OPT texture coordinates");
            break;
        }
        // Must follow the merge and precede the writing of the vertex table: the corners go into
        // the file, while faces are still remapped through the unchanged map.
        append_corners(&tables[0]);
        // Room for the hardpoints plus at most six others: descriptor, rotation, three tables and
        // the face grouping.
        children = (uint32_t*)malloc(sizeof(uint32_t) * ((size_t)mesh->hardpoint_count + 6));
        if (!children) {
            fail(b, "out of memory building canonical OPT mesh");
            break;
        }
        int32_t child_count = 0;
        if (mesh->has_descriptor) {
            const OptMeshDescriptor& d = mesh->descriptor;
            // The 72 bytes are type and flags (0 to 7), four vectors (8 to 55), the target id at
            // 56 and the target vector at 60, which is why that vector's offset jumps in the loop.
            const int64_t at = reserve(b, 72, 4);
            put32(b, at, (uint32_t)d.mesh_type);
            put32(b, at + 4, d.explosion_flags);
            for (int k = 0; k < 3; ++k) {
                putf(b, at + 8 + 4 * k, d.span[k]);
                putf(b, at + 20 + 4 * k, d.centre[k]);
                putf(b, at + 32 + 4 * k, d.bounds_min[k]);
                putf(b, at + 44 + 4 * k, d.bounds_max[k]);
                putf(b, at + 60 + 4 * k, d.target[k]);
            }
            put32(b, at + 56, (uint32_t)d.target_id);
            children[child_count++] = write_node(b, nullptr, OPT_NODE_MESH_DESCRIPTOR, nullptr, 0, 1, address_of(at));
        }
        if (mesh->has_rotation) children[child_count++] = write_data_node(b, OPT_NODE_ROTATION_SCALE, mesh->rotation, 12);
        for (int32_t i = 0; i < mesh->hardpoint_count; ++i) {
            // Each hardpoint is a 16-byte record: its type, then three position floats.
            const int64_t at = reserve(b, 16, 4);
            put32(b, at, (uint32_t)mesh->hardpoints[i].type);
            for (int k = 0; k < 3; ++k) putf(b, at + 4 + 4 * k, mesh->hardpoints[i].position[k]);
            children[child_count++] = write_node(b, nullptr, OPT_NODE_HARDPOINT, nullptr, 0, 1, address_of(at));
        }
        children[child_count++] = write_table_node(b, OPT_NODE_MESH_VERTICES, tables[0], 3);
        children[child_count++] = write_table_node(b, OPT_NODE_VERTEX_NORMALS, tables[1], 3);
        children[child_count++] = write_table_node(b, OPT_NODE_TEXTURE_COORDINATES, tables[2], 2);

        if (mesh->lod_count < 0 || (mesh->lod_count > 0 && !mesh->lods)) {
            fail(b, "invalid version-1 OPT mesh LODs");
            break;
        }
        auto* lod_nodes = (uint32_t*)malloc(sizeof(uint32_t) * (size_t)mesh->lod_count + 1);
        if (!lod_nodes) {
            fail(b, "out of memory building canonical OPT face group");
            break;
        }
        for (int32_t l = 0; l < mesh->lod_count && !b->failed; ++l) {
            const OptLod& lod = mesh->lods[l];
            if (lod.group_count < 0 || (lod.group_count > 0 && !lod.groups)) {
                fail(b, "invalid version-1 OPT LOD");
                break;
            }
            // Two slots per group, for a texture reference and the face data; the extra byte
            // avoids a zero-size request.
            auto* nodes = (uint32_t*)malloc(sizeof(uint32_t) * 2 * (size_t)lod.group_count + 1);
            if (!nodes) {
                fail(b, "out of memory building canonical OPT LOD");
                break;
            }
            int32_t node_count = 0;
            for (int32_t g = 0; g < lod.group_count; ++g) {
                // A failure here leaves the flag set, so the write_node below returns 0, `nodes`
                // is still freed and the LOD loop stops.
                if (!write_face_group(b, m, mesh, &lod.groups[g], texture_nodes, tables, nodes, &node_count)) break;
            }
            lod_nodes[l] = write_node(b, nullptr, OPT_NODE_GROUP, nodes, node_count, 1, 0);
            free(nodes);
        }
        uint32_t distances = 0;
        if (mesh->lod_count > 0) {
            // The distances form one array in LOD order, matching the order of the face grouping's
            // children, whose data count is therefore the LOD count.
            const int64_t at = reserve(b, 4 * (size_t)mesh->lod_count, 4);
            for (int32_t l = 0; l < mesh->lod_count; ++l) putf(b, at + 4 * l, mesh->lods[l].distance);
            distances = address_of(at);
        }
        children[child_count++] =
            write_node(b, nullptr, OPT_NODE_FACE_GROUPING, lod_nodes, mesh->lod_count, mesh->lod_count, distances);
        free(lod_nodes);
        mesh_node = write_node(b, nullptr, OPT_NODE_GROUP, children, child_count, 1, 0);
    } while (false);
    // Reached on success and after each break alike; tables that were not filled are all null by
    // their initialisation.
    for (Table& t : tables) free_table(&t);
    free(children);
    return b->failed ? 0 : mesh_node;
}

// Fills the builder with the whole payload. Shade tables go first because texture data holds their
// addresses, and textures precede meshes because face groups refer to their nodes.
bool build_canonical(Builder* b, int16_t reserved, const OptModel* m)
{
    if (m->mesh_count < 0 || m->texture_count < 0 || (m->mesh_count > 0 && !m->meshes) ||
        (m->texture_count > 0 && !m->textures))
        return fail(b, "invalid version-1 OPT mesh data");
    // This must be the first reservation: it puts the header at offset 0, where the base address
    // is expected. The root table is reserved now and filled mesh by mesh at the end.
    const int64_t header = reserve(b, OPT_PAYLOAD_HEADER_BYTES, 1);
    const int64_t roots = reserve(b, 4 * (size_t)m->mesh_count, 4);
    // Needed because the next lines write straight into the buffer, without the check that put32
    // makes.
    if (b->failed) return false;
    put32(b, header, OPT_CANONICAL_BASE);
    b->buffer[header + 4] = (uint8_t)reserved;
    b->buffer[header + 5] = (uint8_t)((uint16_t)reserved >> 8);
    put32(b, header + 6, (uint32_t)m->mesh_count);
    put32(b, header + 10, m->mesh_count ? address_of(roots) : 0);

    const size_t textures = (size_t)m->texture_count;
    // One element more than needed keeps the request non-empty when there are no textures. Zeroed
    // entries matter for `blobs`, where 0 means "not assigned yet".
    auto* texture_nodes = (uint32_t*)calloc(textures + 1, sizeof(uint32_t));
    if (!texture_nodes) return fail(b, "out of memory building canonical OPT textures");
    auto* blobs = (uint32_t*)calloc(textures + 1, sizeof(uint32_t));
    if (!blobs) {
        free(texture_nodes);
        return fail(b, "out of memory building canonical OPT palettes");
    }
    for (size_t t = 0; t < textures && !b->failed; ++t) {
        const OptTexture& tex = m->textures[t];
        if (!tex.native_shades) {
            fail(b, "texture '%s' has no native shade table", tex.name);
            break;
        }
        // Compares with the earlier textures and stops at the first match, whose address is
        // reused. Those textures passed the null test in their own turn, so their tables can be
        // read.
        for (size_t e = 0; e < t && !blobs[t]; ++e) {
            if (memcmp(m->textures[e].native_shades, tex.native_shades, OPT_NATIVE_SHADE_BYTES) == 0) blobs[t] = blobs[e];
        }
        if (!blobs[t]) blobs[t] = address_of(append(b, tex.native_shades, OPT_NATIVE_SHADE_BYTES, 4));
    }
    for (size_t t = 0; t < textures && !b->failed; ++t) {
        const OptTexture& tex = m->textures[t];
        if (tex.width < 1 || tex.height < 1 || tex.pixel_bytes < 1 || !tex.pixels) {
            fail(b, "texture '%s' has invalid pixel data", tex.name);
            break;
        }
        const int64_t data = reserve(b, OPT_TEXTURE_HEADER_BYTES + (size_t)tex.pixel_bytes, 4);
        put32(b, data, blobs[t]);
        put32(b, data + 4, 0);
        // The word at 8 is the pixel count of the top level when there are mips, else 0: a 64 by
        // 64 texture with mips stores 4096.
        put32(b, data + 8, tex.mip_count > 1 ? (uint32_t)(tex.width * tex.height) : 0);
        put32(b, data + 12, (uint32_t)tex.pixel_bytes);
        put32(b, data + 16, (uint32_t)tex.width);
        put32(b, data + 20, (uint32_t)tex.height);
        // The target is computed from the buffer after the reservation, which may have moved it.
        // The sign test guards this direct copy, as it bypasses put32.
        if (data >= 0) memcpy(b->buffer + data + OPT_TEXTURE_HEADER_BYTES, tex.pixels, (size_t)tex.pixel_bytes);
        texture_nodes[t] = write_node(b, tex.name, OPT_NODE_TEXTURE, nullptr, 0, 1, address_of(data));
    }
    for (int32_t i = 0; i < m->mesh_count && !b->failed; ++i) {
        // A mesh the root table names again is written once and named again.
        const int32_t owner = m->meshes[i].shared_with;
        // Only an owner before `i` has its root slot filled already. With owner 0 and i = 2 the
        // address comes from the first slot; a negative or later owner leads to a fresh write.
        const uint32_t node = owner >= 0 && owner < i ? get32(b, roots + 4 * owner)
                                                      : write_mesh(b, m, &m->meshes[i], texture_nodes);
        put32(b, roots + 4 * i, node);
    }
    free(texture_nodes);
    free(blobs);
    return !b->failed;
}

} // namespace

// Clears the outputs before testing the arguments, so an early failure leaves them empty too. The
// Builder here only carries error messages.
bool opt_upgrade_v1_memory(const uint8_t* input, size_t input_size, uint8_t** out_image, size_t* out_size,
                           char* error)
{
    if (error) error[0] = 0;
    if (out_image) *out_image = nullptr;
    if (out_size) *out_size = 0;
    Builder b{};
    b.error = error;
    if (!out_image || !out_size || !input) return fail(&b, "invalid version-1 OPT conversion arguments");
    // The size is tested first because the other two tests read the first 8 bytes; 22 is those 8
    // plus the 14 bytes of payload header fields. The second word counts the payload only, so a
    // 22-byte file must store 14.
    if (input_size < 22 || rd32(input) != -1 || (int64_t)rd32(input + 4) != (int64_t)input_size - 8)
        return fail(&b, "input is not a valid version-1 OPT image");
    // Must run before the parse, so that the parser gets only images whose node links and node
    // types have been checked.
    if (!validate_graph(input, input_size, error)) return false;

    OptModel* model = opt_load_memory(input, input_size, error);
    if (!model) return false;
    if (model->version != 1) {
        fail(&b, "OPT parser returned version %d for version-1 input", model->version);
        opt_free(model);
        return false;
    }
    // The 16-bit field after the base address, low byte first, carried over to the same place in
    // the new header.
    const int16_t reserved = (int16_t)(input[12] | input[13] << 8);
    const bool built = opt_write_canonical(model, reserved, out_image, out_size, error);
    // Freed on success and failure alike; the finished image is an allocation of its own.
    opt_free(model);
    return built;
}

bool opt_write_canonical(const OptModel* model, int16_t reserved, uint8_t** out_image, size_t* out_size, char* error)
{
    if (error) error[0] = 0;
    if (out_image) *out_image = nullptr;
    if (out_size) *out_size = 0;
    Builder b{};
    b.error = error;
    if (!out_image || !out_size || !model) return fail(&b, "invalid version-1 OPT conversion arguments");
    const bool built = build_canonical(&b, reserved, model);
    // The payload size is stored as a signed 32-bit word, so it has to stay below 2^31.
    if (built && b.used >= 0x80000000ull) fail(&b, "canonical OPT payload exceeds the format limit");
    // The result is a separate block because the builder's offsets count from the payload, without
    // the 8 bytes in front. Those bytes are added only here, after all addresses are settled.
    uint8_t* image = b.failed ? nullptr : (uint8_t*)malloc(b.used + 8);
    if (!b.failed && !image) fail(&b, "out of memory finalizing canonical OPT");
    if (b.failed) {
        free(b.buffer);
        return false;
    }
    // The first word marks version 2 and is stored as FE FF FF FF; the second is the payload size
    // without these 8 bytes.
    const uint32_t head[2] = {(uint32_t)-2, (uint32_t)b.used};
    for (int w = 0; w < 2; ++w) {
        for (int i = 0; i < 4; ++i) image[4 * w + i] = (uint8_t)(head[w] >> (8 * i));
    }
    memcpy(image + 8, b.buffer, b.used);
    free(b.buffer);
    *out_image = image;
    *out_size = b.used + 8;
    return true;
}
