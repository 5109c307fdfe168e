/*
 * Builds a flight model from a glTF document by placing components, hardpoints and engine glows
 * with their world matrices and turning them into the model frame. Files and memory blocks are
 * parsed first, then both go through NimbraFlightModel_BuildData, which checks the document,
 * builds the flight data, builds the render mesh and confirms that the placed values are finite.
 * The builders rely on that order, because they index nodes and cast JSON numbers without
 * repeating the document's checks. They fill zeroed records owned by the model, and a failure at
 * any stage frees what was built so far. Reasons travel outward through small local buffers,
 * gaining the node and the model's name on the way.
 */
#include "assets/flight_model.h"

#include "assets/flight_extension.h"
#include "assets/nimbra_gltf.h"
#include "platform/nimbra_log.h"

#include <cjson/cJSON.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Where the reason of a refusal goes: the caller's buffer, or nowhere.
struct Reason {
    char* text;
    size_t size;
};

bool refuse(Reason r, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool refuse(Reason r, const char* format, ...)
{
    // A reason without a buffer is dropped and the result is still false, which lets the builders
    // fail with a single return statement.
    if (r.text && r.size) {
        va_list args;
        va_start(args, format);
        vsnprintf(r.text, r.size, format, args);
        va_end(args);
    }
    return false;
}

// The extension object of a node, freed on scope exit.
struct Json {
    cJSON* o;
    explicit Json(cJSON* v) : o(v) {}
    ~Json() { cJSON_Delete(o); }
    // Copying is barred because two holders of one tree would both delete it.
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;
    // Gives null when the extension could not be parsed, which the readers below treat like an
    // absent member.
    const cJSON* get(const char* key) const { return o ? cJSON_GetObjectItemCaseSensitive(o, key) : nullptr; }
};

// Also covers a null pointer, so an absent optional member takes the fallback.
double number(const cJSON* j, double fallback) { return cJSON_IsNumber(j) ? j->valuedouble : fallback; }

bool vec3(const cJSON* j, float out[3])
{
    // The length test keeps k inside out. On failure out is untouched, so a caller must not read
    // it then. An element that is not a number becomes 0.
    if (!cJSON_IsArray(j) || cJSON_GetArraySize(j) != 3) return false;
    int k = 0;
    for (const cJSON* e = j->child; e; e = e->next) out[k++] = (float)number(e, 0.0);
    return true;
}

void vec4(const cJSON* j, float out[4])
{
    // Reports nothing: a shorter array or an absent one leaves the remaining entries as they were,
    // which is zero in the calloc'd glow records.
    int k = 0;
    for (const cJSON* e = cJSON_IsArray(j) ? j->child : nullptr; e && k < 4; e = e->next) out[k++] = (float)number(e, 0.0);
}

// W applied, then turned into the model frame.
void point(const float m[16], const float v[3], float out[3])
{
    float t[3];
    // The weight 1 makes the matrix's translation count. Directions are transformed with weight 0
    // instead, in build_component.
    NimbraGltfMesh_Transform(m, v, 1.0f, t);
    NimbraGltfMesh_ToModelFrame(t, out);
}

float column_length(const float m[16], int c)
{
    // Matrices are stored by columns, so column c starts at c * 4. For a matrix without shear its
    // length is the scale along that local axis.
    return std::sqrt(m[c * 4] * m[c * 4] + m[c * 4 + 1] * m[c * 4 + 1] + m[c * 4 + 2] * m[c * 4 + 2]);
}

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

int attribute(const tinygltf::Primitive& p, const char* name)
{
    auto it = p.attributes.find(name);
    return it == p.attributes.end() ? -1 : it->second;
}

bool in_range(int index, size_t size) { return index >= 0 && (size_t)index < size; }

void grow(float lo[3], float hi[3], const float v[3], bool first)
{
    // The first point sets both corners outright. Comparing it with the zeroed corners would
    // wrongly keep the origin inside the box.
    for (int k = 0; k < 3; ++k) {
        if (first || v[k] < lo[k]) lo[k] = v[k];
        if (first || v[k] > hi[k]) hi[k] = v[k];
    }
}

// The component's geometry: vertices and kept triangles after W, in the model frame.
// The primitives that read one POSITION accessor share its vertices (a converted OPT
// model gives every face list of a mesh the mesh's whole vertex list): each accessor's
// vertices are taken once, in the order the primitives first name them.
bool build_geometry(const NimbraGltf* gltf, const tinygltf::Mesh& mesh, const float world[16], NimbraFlightComponent* c,
                    Reason why)
{
    const tinygltf::Model& m = *NimbraGltf_ModelConst(gltf);
    // Works in three passes: this one checks the primitives and adds up the sizes, the next places
    // the vertices, and the last writes the triangles. The sums are 64-bit so that they can be
    // tested before being stored as 32-bit counts.
    uint64_t vertex_total = 0, triangle_total = 0;
    std::map<int, uint32_t> base_of;  // POSITION accessor -> its first vertex
    std::vector<int> accessors;       // in the order the primitives first name them
    for (size_t k = 0; k < mesh.primitives.size(); ++k) {
        const tinygltf::Primitive& p = mesh.primitives[k];
        const int pa = attribute(p, "POSITION");
        // A mode of -1 is read as unset, for which glTF's default is triangles. Indices are
        // optional, but an index accessor that is named must exist.
        if (!in_range(pa, m.accessors.size()) || (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != -1) ||
            (p.indices >= 0 && !in_range(p.indices, m.accessors.size())))
            return refuse(why, "primitive %zu is no triangle list with positions", k);
        const uint64_t count = m.accessors[(size_t)pa].count;
        // Without indices the vertices are taken in order, so their count stands in for the index
        // count.
        const uint64_t index_count = p.indices >= 0 ? m.accessors[(size_t)p.indices].count : count;
        if (index_count == 0 || index_count % 3 != 0)
            return refuse(why, "primitive %zu has %llu indices, not whole triangles", k, (unsigned long long)index_count);
        // The insertion succeeds only the first time an accessor appears, so shared vertices are
        // counted once. Two primitives on an accessor of 100 vertices followed by one on another
        // of 20 get the bases 0, 0 and 100, with a total of 120.
        if (base_of.emplace(pa, (uint32_t)std::min<uint64_t>(vertex_total, 0xFFFFFFFFu)).second) {
            accessors.push_back(pa);
            vertex_total += count;
        }
        triangle_total += index_count / 3;
        if (vertex_total > 0xFFFFFFFFu || triangle_total > 0xFFFFFFFFu)
            return refuse(why, "its primitives hold more than 2^32 vertices or triangles");
    }
    if (vertex_total == 0 || triangle_total == 0) return refuse(why, "its mesh has no triangles");
    // The component owns both arrays at once, so a return further down leaves them to
    // NimbraFlightModel_Free. Triangles are allocated for the full count, though dropped ones
    // leave the tail unused.
    c->vertices = (float(*)[3])calloc((size_t)vertex_total, sizeof(float[3]));
    c->triangles = (NimbraFlightTriangle*)calloc((size_t)triangle_total, sizeof(NimbraFlightTriangle));
    if (!c->vertices || !c->triangles) return refuse(why, "out of memory for its geometry");

    // Normals are computed from these points and then turned like other vectors. Taking the cross
    // product after the change of frame would make its direction depend on whether that change
    // keeps handedness.
    std::vector<float> world_points;  // positions after W, before the change of frame
    world_points.resize((size_t)vertex_total * 3);
    for (int pa : accessors) {
        const uint32_t base = base_of[pa];
        const size_t count = m.accessors[(size_t)pa].count;
        for (size_t i = 0; i < count; ++i) {
            float v[3] = {0, 0, 0}, w[3];
            if (!NimbraGltf_ReadFloat(gltf, pa, i, v, 3) || !finite3(v))
                return refuse(why, "vertex %zu cannot be read or is not finite", (size_t)base + i);
            NimbraGltfMesh_Transform(world, v, 1.0f, w);
            // Tested again after placing, since a finite position times a large scale can overflow
            // to infinity.
            if (!finite3(w)) return refuse(why, "vertex %zu is not finite once placed", (size_t)base + i);
            memcpy(&world_points[(base + i) * 3], w, sizeof w);
            NimbraGltfMesh_ToModelFrame(w, c->vertices[base + i]);
            // Only the component's very first vertex has base + i equal to 0, so the box starts
            // once and then spans the vertices of the other accessors as well.
            grow(c->mesh_bounds_min, c->mesh_bounds_max, c->vertices[base + i], base + i == 0);
        }
    }
    for (const tinygltf::Primitive& p : mesh.primitives) {
        const int pa = attribute(p, "POSITION");
        const size_t count = m.accessors[(size_t)pa].count;
        const uint32_t base = base_of[pa];
        const size_t index_count = p.indices >= 0 ? m.accessors[(size_t)p.indices].count : count;
        for (size_t t = 0; t + 2 < index_count; t += 3) {
            uint32_t idx[3];
            for (size_t k = 0; k < 3; ++k) {
                if (p.indices >= 0) {
                    if (!NimbraGltf_ReadIndex(gltf, p.indices, t + k, &idx[k]))
                        return refuse(why, "index %zu cannot be read", t + k);
                } else {
                    // Without an index accessor, triangle corners are consecutive vertices: 0, 1,
                    // 2, then 3, 4, 5.
                    idx[k] = (uint32_t)(t + k);
                }
                // The index is relative to the primitive's own accessor and is tested before base
                // is added. Tested afterwards, a bad index could land in another accessor's
                // vertices unnoticed.
                if (idx[k] >= count) return refuse(why, "index %u is outside its primitive's %zu vertices", idx[k], count);
            }
            const float* p0 = &world_points[(base + idx[0]) * 3];
            const float* p1 = &world_points[(base + idx[1]) * 3];
            const float* p2 = &world_points[(base + idx[2]) * 3];
            const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            // The cross product of two edges, whose length is twice the triangle's area. Corners
            // (0,0,0), (2,0,0) and (0,2,0) give (0,0,4), length 4 and the unit normal (0,0,1).
            const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                e1[0] * e2[1] - e1[1] * e2[0]};
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // Finite corners can still overflow here: edges near 1e20 give products near 1e40,
            // beyond the float range.
            if (!std::isfinite(len)) return refuse(why, "a face normal is not finite");
            // A triangle without area has no direction to divide out, so it is dropped. The
            // component's triangle count can therefore be lower than that of its primitives, and
            // triangle numbers need not match the source's.
            if (len == 0.0f) continue;
            NimbraFlightTriangle& tri = c->triangles[c->triangle_count++];
            // Adding the base turns the primitive's own index into one for the component's joined
            // vertex array.
            for (int k = 0; k < 3; ++k) tri.indices[k] = base + idx[k];
            const float unit[3] = {n[0] / len, n[1] / len, n[2] / len};
            NimbraGltfMesh_ToModelFrame(unit, tri.normal);
        }
    }
    // Set once the vertices are filled, so a component that failed earlier keeps a count of 0
    // while still owning its array.
    c->vertex_count = (uint32_t)vertex_total;
    for (int k = 0; k < 3; ++k) {
        c->mesh_size[k] = c->mesh_bounds_max[k] - c->mesh_bounds_min[k];
        c->mesh_center[k] = (c->mesh_bounds_min[k] + c->mesh_bounds_max[k]) * 0.5f;
    }
    return true;
}

bool build_component(const NimbraGltf* gltf, int32_t node, NimbraFlightComponent* c, Reason why)
{
    const tinygltf::Model& m = *NimbraGltf_ModelConst(gltf);
    const tinygltf::Node& n = m.nodes[(size_t)node];
    Json ext(parse_flight_extension(gltf, node));
    // Expects c zeroed: the target and rotation fields are written only when the node has them,
    // and the geometry pass counts triangles up from 0.
    if (!ext.o || !in_range(n.mesh, m.meshes.size())) return refuse(why, "it is no component with a mesh");
    // The casts to integers are defined because flight_extension_check_document has already held
    // these numbers to their ranges.
    c->mesh_type = (int32_t)number(ext.get("meshType"), 0.0);
    c->explosion_flags = (uint32_t)number(ext.get("explosionFlags"), 0.0);
    c->target_id = (int32_t)number(ext.get("targetId"), 0.0);
    c->has_descriptor = 1;
    float world[16];
    if (!NimbraGltf_NodeWorldMatrix(gltf, node, world)) return refuse(why, "it has no world matrix");

    float span[3], center[3], lo[3], hi[3];
    // One missing member is enough to make this false and stop the reading, so the four locals may
    // be used only when it is true.
    const bool has_bounds = vec3(ext.get("span"), span) && vec3(ext.get("center"), center) &&
                            vec3(ext.get("boundsMin"), lo) && vec3(ext.get("boundsMax"), hi);
    if (has_bounds) {
        point(world, center, c->center);
        float s[3];
        // Computes the size of the axis-aligned box around the turned one, using absolute matrix
        // entries so that opposite signs cannot cancel. A quarter turn about z makes the span
        // (2,4,6) into (4,2,6), and the reordering below stores it as (4,6,2).
        for (int r = 0; r < 3; ++r)
            s[r] = std::fabs(world[r]) * span[0] + std::fabs(world[4 + r]) * span[1] + std::fabs(world[8 + r]) * span[2];
        // The model frame exchanges the second and third axes. Sizes are reordered by hand rather
        // than passed through point, which would add the translation.
        c->span[0] = s[0];
        c->span[1] = s[2];
        c->span[2] = s[1];
        // A rotation can make any corner the outermost, so the eight are placed and a new box is
        // drawn around them. The three bits of corner choose high or low for x, y and z: 5 takes
        // high x, low y and high z.
        for (int corner = 0; corner < 8; ++corner) {
            const float v[3] = {(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1], (corner & 4) ? hi[2] : lo[2]};
            float p[3];
            point(world, v, p);
            grow(c->bounds_min, c->bounds_max, p, corner == 0);
        }
        // The members were finite in the file, but the world matrix can push them past the float
        // range.
        if (!finite3(c->center) || !finite3(c->span) || !finite3(c->bounds_min) || !finite3(c->bounds_max))
            return refuse(why, "its bounds are not finite once placed");
    }
    float target[3];
    if (c->target_id != 0) {
        // An id of 0 leaves the target at the zeros of the cleared record.
        if (!vec3(ext.get("target"), target)) return refuse(why, "\"targetId\" is not 0 and \"target\" is missing");
        point(world, target, c->target);
    }
    const cJSON* rotation = ext.get("rotation");
    if (cJSON_IsObject(rotation)) {
        float pivot[3], axes[3][3];
        if (!vec3(cJSON_GetObjectItemCaseSensitive(rotation, "pivot"), pivot) ||
            !vec3(cJSON_GetObjectItemCaseSensitive(rotation, "rotationAxis"), axes[0]) ||
            !vec3(cJSON_GetObjectItemCaseSensitive(rotation, "directionAxis"), axes[1]) ||
            !vec3(cJSON_GetObjectItemCaseSensitive(rotation, "upAxis"), axes[2]))
            return refuse(why, "\"rotation\" is incomplete");
        c->has_rotation = 1;
        point(world, pivot, c->pivot);
        // One column stands for the three because the document check requires uniform scales on
        // the root and on the components.
        const float scale = column_length(world, 0);
        float* outs[3] = {c->rotation_axis, c->direction_axis, c->up_axis};
        for (int a = 0; a < 3; ++a) {
            float t[3];
            // Weight 0 leaves out the translation, which has no meaning for a direction. Dividing
            // by the scale then gives the axis the length it had in the file, which need not be 1.
            NimbraGltfMesh_Transform(world, axes[a], 0.0f, t);
            for (float& x : t) x /= scale;
            NimbraGltfMesh_ToModelFrame(t, outs[a]);
        }
    }
    // Has to run before the fallback below, which copies the mesh bounds computed here.
    if (!build_geometry(gltf, m.meshes[(size_t)n.mesh], world, c, why)) return false;
    // Without stored bounds the measured mesh takes their place, already placed and in the model
    // frame, so no further transform is applied.
    if (!has_bounds) {
        memcpy(c->span, c->mesh_size, sizeof c->span);
        memcpy(c->center, c->mesh_center, sizeof c->center);
        memcpy(c->bounds_min, c->mesh_bounds_min, sizeof c->bounds_min);
        memcpy(c->bounds_max, c->mesh_bounds_max, sizeof c->bounds_max);
    }
    return true;
}

bool build_hardpoint(const NimbraGltf* gltf, int32_t node, NimbraFlightHardpoint* out)
{
    Json ext(parse_flight_extension(gltf, node));
    float world[16];
    if (!ext.o || !NimbraGltf_NodeWorldMatrix(gltf, node, world)) return false;
    out->type = (uint32_t)number(ext.get("type"), 0.0);
    // The node's local origin, once placed, is the hardpoint's position. The document check
    // refuses turned or scaled hardpoints, so position and type carry everything.
    const float origin[3] = {0, 0, 0};
    point(world, origin, out->position);
    return true;
}

bool build_glow(const NimbraGltf* gltf, int32_t node, uint32_t component, NimbraEngineGlow* g)
{
    const tinygltf::Node& n = NimbraGltf_ModelConst(gltf)->nodes[(size_t)node];
    Json ext(parse_flight_extension(gltf, node));
    float world[16];
    if (!ext.o || !NimbraGltf_NodeWorldMatrix(gltf, node, world)) return false;
    const float origin[3] = {0, 0, 0};
    point(world, origin, g->position);
    float sizes[3];
    // Sizes come from the world matrix and so include the scales of the component and the root.
    // The negated comparison also catches NaN, and a zero length is refused because the axes are
    // divided by it below.
    for (int c = 0; c < 3; ++c) {
        sizes[c] = column_length(world, c);
        if (!(sizes[c] > 0.0f) || !std::isfinite(sizes[c])) return false;
    }
    // A length loses the sign of the scale, so it is taken from the node. With a z scale of -3 the
    // column (0,0,-3) has length 3, size_z becomes -3 and the division gives the axis (0,0,1).
    // Axis times size still yields the original column.
    if (n.scale.size() == 3 && n.scale[2] < 0) sizes[2] = -sizes[2];
    g->size_x = sizes[0];
    g->size_y = sizes[1];
    g->size_z = sizes[2];
    float* axes[3] = {g->axis_x, g->axis_y, g->axis_z};
    for (int c = 0; c < 3; ++c) {
        const float col[3] = {world[c * 4] / sizes[c], world[c * 4 + 1] / sizes[c], world[c * 4 + 2] / sizes[c]};
        NimbraGltfMesh_ToModelFrame(col, axes[c]);
    }
    vec4(ext.get("coreColor"), g->core_color);
    vec4(ext.get("outerColor"), g->outer_color);
    const cJSON* enabled = ext.get("enabled");
    // An absent flag means the glow is on.
    g->enabled = !enabled || cJSON_IsTrue(enabled) ? 1 : 0;
    g->component = component;
    return true;
}

// Every placed value of the model (its render mesh's normals too, once built) is
// finite; otherwise the refusal names the component's node and the value.
bool placed_values_finite(const NimbraGltf* gltf, const NimbraFlightModel* model, Reason why)
{
    int32_t component = -1;
    char what[64] = "";
    // Relies on the search setting a component number whenever it fails, so the index below cannot
    // be the initial -1.
    if (NimbraFlightModel_FindNonFinite(model, &component, what, sizeof what)) return true;
    const tinygltf::Model& m = *NimbraGltf_ModelConst(gltf);
    // Component i was built from the root's child i, so the same number leads back to the glTF
    // node for the message.
    const std::vector<int>& children = m.nodes[(size_t)m.scenes[(size_t)m.defaultScene].nodes[0]].children;
    return refuse(why, "node %d (component %d): its %s is not finite once placed", children[(size_t)component],
                  component, what);
}

bool build_semantics(const NimbraGltf* gltf, NimbraFlightModel* out, Reason why)
{
    const tinygltf::Model& m = *NimbraGltf_ModelConst(gltf);
    // The scene and root are indexed without tests, which holds only after
    // flight_extension_check_document has accepted the document.
    const int root = m.scenes[(size_t)m.defaultScene].nodes[0];
    const std::vector<int>& children = m.nodes[(size_t)root].children;
    if (children.empty()) return refuse(why, "the model root has no components");
    // Glows of the whole model share one array, so they are counted before anything is allocated
    // and their records need not move later.
    uint64_t glows = 0;
    for (int child : children)
        for (int g : m.nodes[(size_t)child].children)
            if (node_role(gltf, g) == FLIGHT_ROLE_ENGINE_GLOW) ++glows;
    out->components = (NimbraFlightComponent*)calloc(children.size(), sizeof(NimbraFlightComponent));
    if (!out->components) return refuse(why, "out of memory for the components");
    // Set only once the array exists, because NimbraFlightModel_Free walks this many records.
    out->component_count = (uint32_t)children.size();
    if (glows) {
        out->engine_glows = (NimbraEngineGlow*)calloc((size_t)glows, sizeof(NimbraEngineGlow));
        if (!out->engine_glows) return refuse(why, "out of memory for the engine glows");
    }
    // Cleared memory would name component 0, so "none" has to be written explicitly.
    out->bridge_component = -1;
    for (uint32_t i = 0; i < out->component_count; ++i) {
        NimbraFlightComponent* c = &out->components[i];
        const int node = children[i];
        // The component's reason goes into its own buffer first, so that the node and component
        // numbers can be put in front of it.
        char part[NIMBRA_GLTF_ERROR_SIZE] = "";
        if (!build_component(gltf, node, c, Reason{part, sizeof part}))
            return refuse(why, "node %d (component %u): %s", node, i, part);
        uint32_t hardpoints = 0;
        for (int h : m.nodes[(size_t)node].children)
            if (node_role(gltf, h) == FLIGHT_ROLE_HARDPOINT) ++hardpoints;
        if (hardpoints) {
            c->hardpoints = (NimbraFlightHardpoint*)calloc(hardpoints, sizeof(NimbraFlightHardpoint));
            if (!c->hardpoints) return refuse(why, "out of memory for the hardpoints");
        }
        // Components are handled in order, so the glows of one lie side by side. With two glows on
        // component 0 and one on component 1, the first indices are 0 and 2 and the counts 2 and
        // 1.
        c->first_engine_glow = out->engine_glow_count;
        for (int child : m.nodes[(size_t)node].children) {
            const int32_t role = node_role(gltf, child);
            if (role == FLIGHT_ROLE_HARDPOINT) {
                if (!build_hardpoint(gltf, child, &c->hardpoints[c->hardpoint_count++]))
                    return refuse(why, "node %d (hardpoint): it cannot be placed", child);
            } else if (role == FLIGHT_ROLE_ENGINE_GLOW) {
                if (!build_glow(gltf, child, i, &out->engine_glows[out->engine_glow_count++]))
                    return refuse(why, "node %d (engine glow): it cannot be placed or its axes have no length", child);
                ++c->engine_glow_count;
            }
        }
        // The first component with mesh type 7 is kept, and later ones do not replace it.
        if (c->mesh_type == 7 && out->bridge_component == -1) out->bridge_component = (int32_t)i;
        // Adding the two corners of the component's box is enough to cover it. Only the low corner
        // of component 0 starts the model's box. The measured mesh is used here, not the bounds
        // stored in the extension.
        grow(out->bounds_min, out->bounds_max, c->mesh_bounds_min, i == 0);
        grow(out->bounds_min, out->bounds_max, c->mesh_bounds_max, false);
    }
    // The longest side of the model's box: sides of 4, 10 and 3 give 10.
    out->max_extent = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float size = out->bounds_max[k] - out->bounds_min[k];
        if (k == 0 || size > out->max_extent) out->max_extent = size;
    }
    // The render mesh is not built yet, so this pass covers the flight data, and
    // NimbraFlightModel_BuildData repeats the test after the mesh.
    return placed_values_finite(gltf, out, why);
}

bool finite_n(const float* v, int n)
{
    for (int k = 0; k < n; ++k)
        if (!std::isfinite(v[k])) return false;
    return true;
}

} // namespace

bool NimbraFlightModel_FindNonFinite(const NimbraFlightModel* model, int32_t* component, char* what, size_t what_size)
{
    const Reason said{what, what_size};
    // A missing model is reported against component 0, so that a failure does not give the -1 that
    // means nothing was found.
    if (component) *component = 0;
    if (!model) return refuse(said, "model");
    for (uint32_t i = 0; i < model->component_count; ++i) {
        const NimbraFlightComponent& c = model->components[i];
        // Written before the tests, so a refusal further down leaves the right number behind.
        if (component) *component = (int32_t)i;
        // The rotation vectors count only when the component has a rotation. The target is tested
        // even without an id, as it is then zero and passes.
        const struct {
            const char* name;
            const float* v;
            bool used;
        } fixed[] = {
            {"mesh bounds", c.mesh_bounds_min, true},
            {"mesh bounds", c.mesh_bounds_max, true},
            {"mesh size", c.mesh_size, true},
            {"mesh centre", c.mesh_center, true},
            {"target", c.target, true},
            {"span", c.span, true},
            {"centre", c.center, true},
            {"bounds", c.bounds_min, true},
            {"bounds", c.bounds_max, true},
            {"pivot", c.pivot, c.has_rotation != 0},
            {"rotation axis", c.rotation_axis, c.has_rotation != 0},
            {"direction axis", c.direction_axis, c.has_rotation != 0},
            {"up axis", c.up_axis, c.has_rotation != 0},
        };
        for (const auto& f : fixed)
            if (f.used && !finite_n(f.v, 3)) return refuse(said, "%s", f.name);
        for (uint32_t h = 0; h < c.hardpoint_count; ++h)
            if (!finite_n(c.hardpoints[h].position, 3)) return refuse(said, "hardpoint %u", h);
        for (uint32_t v = 0; v < c.vertex_count; ++v)
            if (!finite_n(c.vertices[v], 3)) return refuse(said, "vertex %u", v);
        for (uint32_t t = 0; t < c.triangle_count; ++t)
            if (!finite_n(c.triangles[t].normal, 3)) return refuse(said, "triangle %u normal", t);
    }
    // Glows live outside the components, so the component's number comes from the glow's own
    // record.
    for (uint32_t g = 0; g < model->engine_glow_count; ++g) {
        const NimbraEngineGlow& e = model->engine_glows[g];
        if (component) *component = (int32_t)e.component;
        const float sizes[3] = {e.size_x, e.size_y, e.size_z};
        // The message numbers a glow within its component: index 3 in the shared array, with a
        // first index of 2, is called engine glow 1. A component number out of range falls back to
        // the shared index.
        if (!finite_n(e.position, 3) || !finite_n(e.axis_x, 3) || !finite_n(e.axis_y, 3) || !finite_n(e.axis_z, 3) ||
            !finite_n(sizes, 3) || !finite_n(e.core_color, 4) || !finite_n(e.outer_color, 4))
            return refuse(said, "engine glow %u",
                          e.component < model->component_count ? g - model->components[e.component].first_engine_glow : g);
    }
    // The render mesh's normals: placed by the component's world matrix, which a
    // normal can pass the float range under while its position does not.
    for (uint32_t v = 0; v < model->mesh.vertex_count; ++v) {
        const NimbraGltfVertex& r = model->mesh.vertices[v];
        if (finite_n(r.normal, 3)) continue;
        // The vertex holds its component as a float, so its range is tested before the cast. NaN
        // fails both comparisons and gives 0.
        if (component)
            *component = r.component >= 0.0f && r.component < (float)model->component_count ? (int32_t)r.component : 0;
        return refuse(said, "render vertex %u normal", v);
    }
    // The model's bounds and extent come from its components' mesh bounds, whose sizes
    // and centres are finite: they are finite too.
    if (component) *component = -1;
    // Success is marked by component -1 and an empty text, so old contents do not look like a
    // finding.
    if (what && what_size) what[0] = 0;
    return true;
}

void NimbraFlightModel_ReleaseRenderData(NimbraFlightModel* model)
{
    // Frees the render mesh alone; components, hardpoints and glows stay usable, and the model
    // still needs NimbraFlightModel_Free.
    if (model) NimbraGltfMesh_Free(&model->mesh);
}

void NimbraFlightModel_Free(NimbraFlightModel* model)
{
    // The record must have been zeroed or built before, since its pointers are freed as they
    // stand. The record's own storage stays with the caller.
    if (!model) return;
    NimbraGltfMesh_Free(&model->mesh);
    // The arrays inside the components go first, because their pointers are lost once the
    // component array is freed. The pointer test covers a count without an array.
    for (uint32_t i = 0; model->components && i < model->component_count; ++i) {
        free(model->components[i].vertices);
        free(model->components[i].triangles);
        free(model->components[i].hardpoints);
    }
    free(model->components);
    free(model->engine_glows);
    // Leaves null pointers and zero counts, so the arrays freed above are not freed twice by a
    // second call.
    memset(model, 0, sizeof *model);
}

bool NimbraFlightModel_BuildData(const NimbraGltf* data, const char* name, NimbraFlightModel* out, char* error,
                                 size_t error_size)
{
    const Reason why{error, error_size};
    if (error && error_size) error[0] = 0;
    if (!out) return refuse(why, "there is no model to build");
    // Overwrites the record without freeing it, so a model already held there must be released
    // first.
    memset(out, 0, sizeof *out);
    if (!data) return refuse(why, "there is no document");
    if (!name) name = "<memory glTF>";
    // The steps share this buffer and run only while the former ones succeed, so after a failure
    // it holds the reason of the step that stopped.
    char reason[NIMBRA_GLTF_ERROR_SIZE] = "";
    const Reason part{reason, sizeof reason};
    // The mesh build's caps are checked before the semantics read the components, so
    // that no model is read further than its mesh could be built.
    const bool ok = flight_extension_check_document(data, reason, sizeof reason) &&
                    NimbraGltfMesh_CheckCaps(data, name, reason, sizeof reason) && build_semantics(data, out, part) &&
                    NimbraGltfMesh_BuildData(data, name, &out->mesh, reason, sizeof reason) &&
                    placed_values_finite(data, out, part);
    // A failure can leave some components filled. They are freed here and the record is zeroed, so
    // the caller has nothing to clean up.
    if (!ok) {
        Nimbra_LogPlain("[flight_model] '%s' has an invalid %s contract: %s", name, NIMBRA_FLIGHT_EXTENSION, reason);
        refuse(why, "'%s' has an invalid %s contract: %s", name, NIMBRA_FLIGHT_EXTENSION, reason);
        NimbraFlightModel_Free(out);
    }
    return ok;
}

bool NimbraFlightModel_BuildMemory(const uint8_t* bytes, size_t size, const char* name, NimbraFlightModel* out,
                                   char* error, size_t error_size)
{
    const Reason why{error, error_size};
    if (error && error_size) error[0] = 0;
    // Cleared before the arguments are judged, so after an early refusal the caller can still pass
    // the record to NimbraFlightModel_Free.
    if (out) memset(out, 0, sizeof *out);
    if (!bytes || size == 0) return refuse(why, "the model file is empty");
    if (!name || !name[0] || !out) return refuse(why, "the model has no name or no record to fill");
    NimbraGltf* gltf = NimbraGltf_ParseMemory(bytes, size, name, error, error_size);
    // The parser was given the caller's error buffer, so there is no message to add here.
    if (!gltf) return false;
    bool ok = true;
    const std::vector<tinygltf::Buffer>& buffers = NimbraGltf_ModelConst(gltf)->buffers;
    // Looks for buffers without bytes before building, because a model from memory has no folder
    // in which an outside file could be found.
    for (size_t i = 0; ok && i < buffers.size(); ++i) {
        if (buffers[i].data.empty())
            ok = refuse(why, "glTF '%s': buffer %zu is not in the file (a model read from memory holds its own)", name, i);
    }
    ok = ok && NimbraFlightModel_BuildData(gltf, name, out, error, error_size);
    // Reached on success and on failure once parsing has worked. The buffers reference above
    // points into the document and must not be used after this.
    NimbraGltf_Free(gltf);
    return ok;
}

bool NimbraFlightModel_Build(const char* path, NimbraFlightModel* out, char* error, size_t error_size)
{
    const Reason why{error, error_size};
    if (error && error_size) error[0] = 0;
    if (out) memset(out, 0, sizeof *out);
    if (!path || !out) return refuse(why, "there is no path or no record to fill");
    NimbraGltf* gltf = NimbraGltf_ParseFile(path, error, error_size);
    if (!gltf) return false;
    // The path also serves as the model's name in messages. The document is needed only during the
    // build and is freed below whatever the outcome.
    const bool ok = NimbraFlightModel_BuildData(gltf, path, out, error, error_size);
    NimbraGltf_Free(gltf);
    return ok;
}
