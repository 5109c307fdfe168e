/*
 * Answers questions about a species' model: mesh counts and types, vertices, centres, hardpoints,
 * explosion bits, sizes, and where a point lands when its mesh is turned. Queries on a mesh of the
 * loaded model view go through one selector that clamps the mesh number and yields null for an
 * absent mesh, which the numeric getters report as 0. The raw node tree is walked instead for
 * bounds, the bridge and one explosion flag. Mesh types and bounds are kept in global tables;
 * after modelmesh_Reset the type table reads as empty until modelmesh_buildobjecttypemeshcache
 * runs.
 */
#include "game/flight/modelmesh.h"

#include "assets/opt_address_set.h"
#include "assets/vek_flight_assets.h"
#include "assets/vek_native_opt.h"
#include "game/flight/pai.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_world.h"
#include "game/frontend/shell.h"
#include "services/vek_profile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Each row holds a species' mesh count in column 0 and its mesh types from column 1 on.
int32_t g_object_type_mesh_cache[MODELMESH_CACHE_TYPES][MODELMESH_CACHE_ROW];
float g_model_bounds_min[VEK_MODEL_TYPES][3];
float g_model_bounds_max[VEK_MODEL_TYPES][3];
// Entry 0 is never set, so the bounds getters work out species 0 afresh on each call.
int32_t g_model_bounds_cached[VEK_MODEL_TYPES];

namespace {

// Minimum and maximum start inverted at +2^30 and -2^30, so the first real corner within that
// range replaces them; if none comes, the maximum stays below the minimum.
constexpr float kBoundsStart = 1073741824.0f; // 2^30

// Float to i32 toward zero; values outside the i32 range saturate.
int32_t trunc_i32(float v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return (int32_t)v;
}

bool has_model(uint8_t species)
{
    return species < VEK_SPECIES_COUNT && (species_table[species].load_flags & 1) != 0;
}

// The mesh the common rules select, or null.
const VekModelMesh* mesh_of(uint8_t species, int32_t mesh, bool need_handle = false)
{
    if (mesh < 0 || !has_model(species)) return nullptr;
    if (need_handle && species_table[species].shape_handle == 0) return nullptr;
    const VekModelView* view = modelmesh_require_model(species);
    if (!view || view->mesh_count == 0 || !view->meshes) return nullptr;
    // A mesh number past the end means the last mesh: 12 in a model of 10 becomes 9. Negative
    // numbers have already given null.
    if (mesh >= view->mesh_count) mesh = view->mesh_count - 1;
    const VekModelMesh* m = &view->meshes[mesh];
    return m->present ? m : nullptr;
}

int32_t vertex_coord(uint8_t species, int32_t mesh, int32_t vertex, int32_t axis)
{
    const VekModelMesh* m = mesh_of(species, mesh);
    if (!m || vertex < 0 || m->vertex_count <= 0 || !m->vertices) return 0;
    if (vertex >= m->vertex_count) vertex = m->vertex_count - 1;
    return trunc_i32(m->vertices[3 * vertex + axis]);
}

int32_t explosion_bits(uint8_t species, int32_t mesh)
{
    const VekModelMesh* m = mesh_of(species, mesh);
    if (!m) return 0;
    return m->explosion_bits | VekFlightAssets_MeshExplosionTypeOverride(species, mesh);
}

// The first node of the type in a depth-first walk of the node and its children, or
// null. A kind-25 node counts only when `opt` holds the four bytes of its mesh type.
// Every node is visited once, so a graph that loops back ends.
const VekNativeOptNode* find_first(const VekNativeOpt* opt, const VekNativeOptNode* start, int32_t type)
{
    if (!start) return nullptr;
    const VekNativeOptNode* found = nullptr;
    OptAddressSet seen{};
    const VekNativeOptNode** stack = nullptr;
    size_t count = 0, capacity = 0;
    const VekNativeOptNode* node = start;
    for (;;) {
        if (node && (node->address == 0 || !opt_address_set_contains(&seen, (uint32_t)node->address))) {
            if (!opt_address_set_add(&seen, (uint32_t)node->address)) break;
            // A kind-25 node without readable data is passed over, but its children are still
            // searched.
            if (node->type == type && (type != 25 || VekNativeOpt_NodeData(opt, node, 4))) {
                found = node;
                break;
            }
            if (node->children && node->child_count > 0) {
                if (count + (size_t)node->child_count > capacity) {
                    // Growing to twice the need keeps reallocations rare: with 3 entries held and
                    // 5 children to push, room for 16 is made. On failure the old block stays
                    // valid and is freed after the loop.
                    const size_t grown = (count + (size_t)node->child_count) * 2;
                    auto* bigger = (const VekNativeOptNode**)realloc(stack, grown * sizeof(*stack));
                    if (!bigger) break;
                    stack = bigger;
                    capacity = grown;
                }
                // Pushed last to first so that child 0 is popped first, which keeps the
                // depth-first order. Null children go on the stack too and are dropped by the test
                // at the top of the loop.
                for (int32_t i = node->child_count - 1; i >= 0; --i) stack[count++] = node->children[i];
            }
        }
        if (count == 0) break;
        node = stack[--count];
    }
    free(stack);
    free(seen.slots);
    return found;
}

// The subtree's first kind-25 node with data, depth first.
const VekNativeOptNode* find_descriptor(const VekNativeOpt* opt, const VekNativeOptNode* node)
{
    return find_first(opt, node, 25);
}

// The descriptor deciding a top-level mesh node.
const VekNativeOptNode* mesh_descriptor(const VekNativeOpt* opt, const VekNativeOptNode* node)
{
    // A kind-25 root is its own descriptor or has none; its children are not searched.
    if (node->type == 25) return VekNativeOpt_NodeData(opt, node, 4) ? node : nullptr;
    for (int32_t i = 0; i < node->child_count && node->children; ++i) {
        const VekNativeOptNode* found = find_descriptor(opt, node->children[i]);
        if (found) return found;
    }
    return nullptr;
}

int32_t descriptor_type(const VekNativeOpt* opt, const VekNativeOptNode* descriptor)
{
    // The descriptor must come from mesh_descriptor, which has checked that the four bytes exist;
    // the pointer is not tested for null here. Copying the bytes avoids an unaligned read.
    int32_t type;
    memcpy(&type, VekNativeOpt_NodeData(opt, descriptor, 4), sizeof type);
    return type;
}

// 1.15 reduction of a value at scale 2^30 with the given upper limit.
int32_t reduce(int32_t v, int32_t upper)
{
    // 2^30 stands for one, and shifted by 15 it would give 32768, more than a signed 16-bit value
    // holds, hence the upper limit. One half, 2^29, gives 16384.
    if (v > 0x3FFFFFFF) return upper;
    if (v <= -0x40000000) return -32766;
    return v >> 15;
}

// (1 - c) * a * b at scale 2^30.
int32_t one_minus_c(int32_t ab, int32_t c)
{
    // c is a cosine with 32767 as one. For a negative c the factor is split into 1 + |c|: with ab
    // = 2^30 and c = -16384 the sum is 2^30 + 2^29, one and a half.
    if (c >= 0) return (int32_t)((uint32_t)(ab >> 15) * (uint32_t)(32767 - c));
    return (int32_t)((uint32_t)ab + (uint32_t)(ab >> 15) * (uint32_t)(-c));
}

// Computed unsigned so that overflow wraps instead of being undefined.
int32_t mul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
int32_t add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
int32_t sin_term(int32_t k, int32_t s) { return (int32_t)((uint32_t)(mul(k, s) >> 15) << 15); }

int32_t bounds_size(uint8_t species, int32_t axis)
{
    // This works out the box on every call, whatever the cached flag says. Callers must have
    // checked species against VEK_MODEL_TYPES, since it indexes the tables.
    modelbounds_ensurecached(species);
    float lo = g_model_bounds_min[species][axis];
    float hi = g_model_bounds_max[species][axis];
    if (hi < lo) return 0; // no mesh gave the model a box
    return trunc_i32(hi - lo);
}

} // namespace

void modelmesh_Reset(void)
{
    memset(g_object_type_mesh_cache, 0, sizeof g_object_type_mesh_cache);
    memset(g_model_bounds_min, 0, sizeof g_model_bounds_min);
    memset(g_model_bounds_max, 0, sizeof g_model_bounds_max);
    memset(g_model_bounds_cached, 0, sizeof g_model_bounds_cached);
    rotatedx = rotatedy = rotatedz = 0;
}

const VekModelView* modelmesh_require_model(uint8_t species)
{
    VekModelApi api = VekFlightAssets_ModelApi();
    if (!api.acquire) return nullptr;
    char message[768] = "";
    const VekModelView* view = api.acquire(api.context, species, message, sizeof message);
    // A failed load goes to shell_programexit with the loader's own text if it wrote one. A
    // missing loader, by contrast, gives null quietly, so callers have to test the result.
    if (!view) shell_programexit(message[0] ? message : "VEK98 model is unavailable");
    return view;
}

void modelmesh_require_craft_capacity(uint8_t species)
{
    if (!has_model(species)) return;
    const VekModelView* view = modelmesh_require_model(species);
    if (view && view->mesh_count > MODELMESH_CRAFT_MESHES) {
        shell_programexit("VEK98 OPT craft has more than 39 meshes");
    }
}

int32_t modelmesh_getcount(uint8_t species)
{
    // A species without a shape handle counts as having no meshes here, though mesh_of still
    // serves its vertices, centres and boxes.
    if (!has_model(species) || species_table[species].shape_handle == 0) return 0;
    const VekModelView* view = modelmesh_require_model(species);
    return view ? view->mesh_count : 0;
}

int32_t modelmesh_gettype(uint8_t species, int32_t mesh)
{
    const VekModelMesh* m = mesh_of(species, mesh, true);
    return m ? m->type : 0;
}

int32_t modelmesh_getvertexcount(uint8_t species, int32_t mesh)
{
    const VekModelMesh* m = mesh_of(species, mesh);
    return m ? m->vertex_count : 0;
}

int32_t modelmesh_getvertexx(uint8_t s, int32_t m, int32_t v) { return vertex_coord(s, m, v, 0); }
int32_t modelmesh_getvertexy(uint8_t s, int32_t m, int32_t v) { return vertex_coord(s, m, v, 1); }
int32_t modelmesh_getvertexz(uint8_t s, int32_t m, int32_t v) { return vertex_coord(s, m, v, 2); }

#define MODELMESH_FIELD(name, expr)                          \
    int32_t name(uint8_t species, int32_t mesh)              \
    {                                                        \
        const VekModelMesh* m = mesh_of(species, mesh);      \
        return m ? (expr) : 0;                               \
    }

// Coordinates are cut toward zero, so -3.7 reads as -3. The component focus falls back to the mesh
// centre when target_id is 0.
MODELMESH_FIELD(modelmesh_getcenterx, trunc_i32(m->center[0]))
MODELMESH_FIELD(modelmesh_getcentery, trunc_i32(m->center[1]))
MODELMESH_FIELD(modelmesh_getcenterz, trunc_i32(m->center[2]))
MODELMESH_FIELD(modelmesh_getboundsminx, trunc_i32(m->box_min[0]))
MODELMESH_FIELD(modelmesh_getboundsminy, trunc_i32(m->box_min[1]))
MODELMESH_FIELD(modelmesh_getboundsminz, trunc_i32(m->box_min[2]))
MODELMESH_FIELD(modelmesh_getboundsmaxx, trunc_i32(m->box_max[0]))
MODELMESH_FIELD(modelmesh_getboundsmaxy, trunc_i32(m->box_max[1]))
MODELMESH_FIELD(modelmesh_getboundsmaxz, trunc_i32(m->box_max[2]))
MODELMESH_FIELD(modelmesh_gettargetid, m->target_id)
MODELMESH_FIELD(modelmesh_getcomponentfocusx, trunc_i32(m->target_id ? m->focus[0] : m->center[0]))
MODELMESH_FIELD(modelmesh_getcomponentfocusy, trunc_i32(m->target_id ? m->focus[1] : m->center[1]))
MODELMESH_FIELD(modelmesh_getcomponentfocusz, trunc_i32(m->target_id ? m->focus[2] : m->center[2]))
MODELMESH_FIELD(modelmesh_counthardpoints, m->hardpoint_count)

#undef MODELMESH_FIELD

int32_t modelmesh_getcomponentmaxextent(uint8_t species, int32_t mesh)
{
    const VekModelMesh* m = mesh_of(species, mesh);
    if (!m) return 0;
    int32_t best = trunc_i32(m->extent[0]);
    for (int32_t i = 1; i < 3; ++i) {
        int32_t e = trunc_i32(m->extent[i]);
        if (e > best) best = e;
    }
    return best;
}

// Returns the bit itself, so a yes is 2 here and 1 in modelmesh_hasexplosiontype1; test for
// non-zero.
int32_t modelmesh_isobjecttypemeshdamageable(uint8_t species, int32_t mesh) { return explosion_bits(species, mesh) & 2; }

int32_t modelmesh_hasexplosiontype1(uint8_t species, int32_t mesh) { return explosion_bits(species, mesh) & 1; }

void modelmesh_enableexplosiontype1(uint8_t species, int32_t mesh)
{
    // mesh_of only confirms that a mesh exists; the number is passed on unclamped, and
    // explosion_bits looks the override up by the same unclamped number.
    if (mesh_of(species, mesh)) VekFlightAssets_EnableMeshExplosionType(species, mesh, 1);
}

const VekModelRotScale* modelmesh_getrotscaledata(uint8_t species, int32_t mesh)
{
    const VekModelMesh* m = mesh_of(species, mesh);
    return m && m->has_rotation ? &m->rotscale : nullptr;
}

void modelmesh_gethardpoint(uint8_t species, int32_t mesh, int32_t h, int32_t* type, int32_t* x, int32_t* y,
                            int32_t* z)
{
    int32_t t = 0, px = 0, py = 0, pz = 0;
    const VekModelMesh* m = mesh_of(species, mesh);
    // Unlike mesh and vertex numbers, a hardpoint number past the end is not clamped: type and
    // position come back as 0.
    if (m && h >= 0 && h < m->hardpoint_count && m->hardpoints) {
        const VekModelHardpoint& p = m->hardpoints[h];
        t = (int32_t)p.type;
        px = trunc_i32(p.x);
        // Only y changes sign; a stored 5.5 comes back as -5.
        py = trunc_i32(-p.y);
        pz = trunc_i32(p.z);
    }
    if (type) *type = t;
    if (x) *x = px;
    if (y) *y = py;
    if (z) *z = pz;
}

int32_t modelmesh_getalternatehardpointindex(uint8_t, int32_t, int32_t h) { return h; }

void modelmesh_buildobjecttypemeshcache(void)
{
    for (int32_t t = 0; t < MODELMESH_CACHE_TYPES; ++t) {
        int32_t* row = g_object_type_mesh_cache[t];
        memset(row, 0, sizeof g_object_type_mesh_cache[0]);
        uint8_t s = (uint8_t)t;
        if (!has_model(s) || species_table[s].shape_handle == 0) continue;
        int32_t count = modelmesh_getcount(s);
        if (count > MODELMESH_CACHE_MESHES) count = MODELMESH_CACHE_MESHES;
        row[0] = count;
        for (int32_t m = 0; m < count; ++m) row[1 + m] = modelmesh_gettype(s, m);
    }
}

int32_t modelmesh_getobjecttypemeshcount(uint8_t species)
{
    if (species < MODELMESH_CACHE_TYPES) return g_object_type_mesh_cache[species][0];
    return modelmesh_getcount(species);
}

int32_t modelmesh_getobjecttypemeshtype(uint8_t species, int32_t mesh)
{
    if (species >= MODELMESH_CACHE_TYPES) return modelmesh_gettype(species, mesh);
    int32_t count = g_object_type_mesh_cache[species][0];
    if (mesh < 0 || count == 0) return 0;
    // Clamps as mesh_of does, but against the cached count, so meshes beyond it take the last
    // cached type.
    if (mesh > count - 1) mesh = count - 1;
    return g_object_type_mesh_cache[species][1 + mesh];
}

int32_t modelmesh_findbridgeindex(const VekNativeOpt* opt)
{
    if (!opt || !opt->roots) return -1;
    int32_t number = 0;
    for (int32_t i = 0; i < opt->root_count; ++i) {
        const VekNativeOptNode* node = opt->roots[i];
        // Type-20 roots take no mesh number, so with roots of type 20, type 3 and then the bridge
        // mesh, the bridge is number 1. A root without a descriptor still counts.
        if (!node || node->type == 20) continue;
        const VekNativeOptNode* descriptor = mesh_descriptor(opt, node);
        if (descriptor && descriptor_type(opt, descriptor) == MODELMESH_BRIDGE_TYPE) return number;
        ++number;
    }
    return -1;
}

int16_t modelmesh_enableexplosiontype2(uint8_t species, int32_t mesh)
{
    if (mesh < 0 || !has_model(species)) return 0;
    const VekNativeOpt* opt = VekNativeOpt_Acquire(species);
    if (!opt || opt->root_count <= 0 || !opt->roots || !opt->roots[0]) return 0;
    int64_t index = mesh;
    // A leading type-20 root is not a mesh, so mesh 0 is then root 1. The clamp has to follow this
    // shift, as it works on root positions.
    if (opt->roots[0]->type == 20) ++index;
    if (index >= opt->root_count) index = opt->root_count - 1;
    const VekNativeOptNode* node = opt->roots[index];
    if (node && mesh_descriptor(opt, node)) VekFlightAssets_EnableMeshExplosionType(species, mesh, 2);
    // Reports that the model has roots to look at, not that the bit was set: a mesh without a
    // descriptor also returns 1.
    return 1;
}

const VekNativeOptNode* modelmesh_findfirstmeshvertsnode(const VekNativeOptNode* node)
{
    return find_first(nullptr, node, 3);
}

void modelbounds_ensurecached(uint8_t species)
{
    if (species >= VEK_MODEL_TYPES) return;
    if (species != 0 && !has_model(species)) return;
    const VekNativeOpt* opt = VekNativeOpt_Acquire(species);
    if (!opt) return;
    float lo[3] = {kBoundsStart, kBoundsStart, kBoundsStart};
    float hi[3] = {-kBoundsStart, -kBoundsStart, -kBoundsStart};
    for (int32_t i = 0; i < opt->root_count && opt->roots; ++i) {
        const VekNativeOptNode* node = opt->roots[i];
        if (!node || node->type == 20) continue;
        const VekNativeOptNode* verts = nullptr;
        if (node->type == 3) {
            verts = node;
        } else {
            for (int32_t c = 0; c < node->child_count && node->children && !verts; ++c) {
                verts = modelmesh_findfirstmeshvertsnode(node->children[c]);
            }
        }
        // Both corners must be there, so at least two entries are needed. With 10 entries of 12
        // bytes the block is 120 bytes long, the minimum lies at 96 and the maximum at 108.
        if (!verts || verts->data_count <= 1) continue;
        // The vertex block ends with the mesh's minimum and maximum corners.
        const uint64_t bytes = 12ull * (uint64_t)verts->data_count;
        const uint8_t* data = bytes <= 0xFFFFFFFFull ? VekNativeOpt_NodeData(opt, verts, (uint32_t)bytes) : nullptr;
        if (!data) continue;
        float mn[3], mx[3];
        memcpy(mn, data + bytes - 24, sizeof mn);
        memcpy(mx, data + bytes - 12, sizeof mx);
        for (int32_t a = 0; a < 3; ++a) {
            if (mn[a] < lo[a]) lo[a] = mn[a];
            if (mx[a] > hi[a]) hi[a] = mx[a];
        }
    }
    // With no usable mesh the inverted start box is stored, which bounds_size turns into 0.
    memcpy(g_model_bounds_min[species], lo, sizeof lo);
    memcpy(g_model_bounds_max[species], hi, sizeof hi);
    if (species != 0) g_model_bounds_cached[species] = 1;
}

#define MODELBOUNDS_GET(name, table, axis)                                         \
    int32_t name(uint8_t species)                                                  \
    {                                                                              \
        if (species >= VEK_MODEL_TYPES) return 0;                                  \
        if (!g_model_bounds_cached[species]) modelbounds_ensurecached(species);    \
        return trunc_i32(table[species][axis]);                                    \
    }

MODELBOUNDS_GET(modelbounds_getminx, g_model_bounds_min, 0)
MODELBOUNDS_GET(modelbounds_getminy, g_model_bounds_min, 1)
MODELBOUNDS_GET(modelbounds_getminz, g_model_bounds_min, 2)
MODELBOUNDS_GET(modelbounds_getmaxx, g_model_bounds_max, 0)
MODELBOUNDS_GET(modelbounds_getmaxy, g_model_bounds_max, 1)
MODELBOUNDS_GET(modelbounds_getmaxz, g_model_bounds_max, 2)

#undef MODELBOUNDS_GET

int32_t modelbounds_getsizex(uint8_t species) { return species < VEK_MODEL_TYPES ? bounds_size(species, 0) : 0; }
int32_t modelbounds_getsizez(uint8_t species) { return species < VEK_MODEL_TYPES ? bounds_size(species, 2) : 0; }

int32_t modelbounds_getsizey(uint8_t species)
{
    if (species != 0 && !has_model(species)) return 0;
    const VekModelView* view = modelmesh_require_model(species);
    if (!view) return 0;
    // This size comes from the model view's own box, whereas modelbounds_getmaxextent takes y from
    // the node tree, so the two need not agree.
    float size = view->box_max[1] - view->box_min[1];
    return size > 0.0f ? trunc_i32(size) : 0;
}

int32_t modelbounds_getmaxextent(uint8_t species)
{
    if (species >= VEK_MODEL_TYPES) return 0;
    int32_t x = bounds_size(species, 0);
    int32_t y = bounds_size(species, 1);
    int32_t z = bounds_size(species, 2);
    int32_t best = x;
    if (y > best) best = y;
    if (z > best) best = z;
    return best;
}

int32_t modelmesh_applyanimatedmeshrotationtopoint(uint16_t angle, uint8_t species, int32_t mesh, int32_t x,
                                                   int32_t y, int32_t z)
{
    // Set before the lookup so that a mesh without rotation data leaves the point unchanged in the
    // globals.
    rotatedx = x;
    rotatedy = y;
    rotatedz = z;
    const VekModelRotScale* r = modelmesh_getrotscaledata(species, mesh);
    if (!r) return rotatedx;
    int32_t ux = trunc_i32(r->axis[0]), uy = trunc_i32(r->axis[1]), uz = trunc_i32(r->axis[2]);
    int32_t px = trunc_i32(r->pivot[0]), py = trunc_i32(r->pivot[1]), pz = trunc_i32(r->pivot[2]);
    int32_t c = trig2_getsignedcos(angle);
    int32_t s = trig2_getsignedsin(angle);
    int32_t diag = (int32_t)((uint32_t)c << 15);
    // Axis-angle rotation matrix with 2^30 as one: the cosine on the diagonal, (1 - cosine) times
    // the axis products, plus or minus the sine terms. Take axis (0, 0, 32767), c = 0, s = 32767
    // and a pivot at the origin: row[1][0] reduces to 32766, so the point (100, 0, 0) gives
    // 3276600 >> 15 and lands at y = 99.
    int32_t row[3][3] = {
        {add(diag, one_minus_c(mul(ux, ux), c)), add(one_minus_c(mul(ux, uy), c), -sin_term(uz, s)),
         add(one_minus_c(mul(ux, uz), c), sin_term(uy, s))},
        {add(one_minus_c(mul(ux, uy), c), sin_term(uz, s)), add(diag, one_minus_c(mul(uy, uy), c)),
         add(one_minus_c(mul(uy, uz), c), -sin_term(ux, s))},
        {add(one_minus_c(mul(ux, uz), c), -sin_term(uy, s)), add(one_minus_c(mul(uy, uz), c), sin_term(ux, s)),
         add(diag, one_minus_c(mul(uz, uz), c))},
    };
    // The pivot's y has the opposite sign to the point's, so it is added here and subtracted again
    // at the end.
    int32_t d[3] = {x - px, y + py, z - pz};
    int32_t upper = VekProfile_UsesVek98Logic() ? 32767 : 32766;
    int32_t out[3];
    for (int32_t i = 0; i < 3; ++i) {
        int32_t e[3];
        // Entries are cut to 15 fraction bits before multiplying, so whole-unit offsets give a sum
        // that one more reduction turns back into units. That second reduction also caps the
        // turned offset at the profile's upper limit.
        for (int32_t j = 0; j < 3; ++j) e[j] = reduce(row[i][j], 32767);
        int32_t sum = add(add(mul(e[0], d[0]), mul(e[1], d[1])), mul(e[2], d[2]));
        out[i] = reduce(sum, upper);
    }
    rotatedx = px + out[0];
    rotatedy = out[1] - py;
    rotatedz = out[2] + pz;
    // Only x is returned; y and z must be read from rotatedy and rotatedz before another call
    // overwrites them.
    return rotatedx;
}
