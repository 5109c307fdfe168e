#include "assets/flight_model.h"

#include "assets/flight_extension.h"
#include "assets/nimbra_gltf.h"
#include "platform/nimbra_log.h"

#include <cjson/cJSON.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The extension object of a node, freed on scope exit.
struct Json {
    cJSON* o;
    explicit Json(cJSON* v) : o(v) {}
    ~Json() { cJSON_Delete(o); }
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;
    const cJSON* get(const char* key) const { return o ? cJSON_GetObjectItemCaseSensitive(o, key) : nullptr; }
};

double number(const cJSON* j, double fallback) { return cJSON_IsNumber(j) ? j->valuedouble : fallback; }

bool vec3(const cJSON* j, float out[3])
{
    if (!cJSON_IsArray(j) || cJSON_GetArraySize(j) != 3) return false;
    int k = 0;
    for (const cJSON* e = j->child; e; e = e->next) out[k++] = (float)number(e, 0.0);
    return true;
}

void vec4(const cJSON* j, float out[4])
{
    int k = 0;
    for (const cJSON* e = cJSON_IsArray(j) ? j->child : nullptr; e && k < 4; e = e->next) out[k++] = (float)number(e, 0.0);
}

// W applied, then turned into the model frame.
void point(const float m[16], const float v[3], float out[3])
{
    float t[3];
    NimbraGltfMesh_Transform(m, v, 1.0f, t);
    NimbraGltfMesh_ToModelFrame(t, out);
}

float column_length(const float m[16], int c)
{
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
    for (int k = 0; k < 3; ++k) {
        if (first || v[k] < lo[k]) lo[k] = v[k];
        if (first || v[k] > hi[k]) hi[k] = v[k];
    }
}

// The component's geometry: vertices and kept triangles after W, in the model frame.
bool build_geometry(const NimbraGltf* gltf, const tinygltf::Mesh& mesh, const float world[16], NimbraFlightComponent* c)
{
    const tinygltf::Model& m = *NimbraGltf_ModelConst(gltf);
    uint64_t vertex_total = 0, triangle_total = 0;
    for (const tinygltf::Primitive& p : mesh.primitives) {
        const int pa = attribute(p, "POSITION");
        if (!in_range(pa, m.accessors.size())) return false;
        if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != -1) return false;
        if (p.indices >= 0 && !in_range(p.indices, m.accessors.size())) return false;
        const uint64_t count = m.accessors[(size_t)pa].count;
        const uint64_t index_count = p.indices >= 0 ? m.accessors[(size_t)p.indices].count : count;
        if (index_count == 0 || index_count % 3 != 0) return false;
        vertex_total += count;
        triangle_total += index_count / 3;
        if (vertex_total > 0xFFFFFFFFu || triangle_total > 0xFFFFFFFFu) return false;
    }
    if (vertex_total == 0 || triangle_total == 0) return false;
    c->vertices = (float(*)[3])calloc((size_t)vertex_total, sizeof(float[3]));
    c->triangles = (NimbraFlightTriangle*)calloc((size_t)triangle_total, sizeof(NimbraFlightTriangle));
    if (!c->vertices || !c->triangles) return false;

    std::vector<float> world_points;  // positions after W, before the change of frame
    world_points.resize((size_t)vertex_total * 3);
    uint32_t base = 0;
    for (const tinygltf::Primitive& p : mesh.primitives) {
        const int pa = attribute(p, "POSITION");
        const size_t count = m.accessors[(size_t)pa].count;
        for (size_t i = 0; i < count; ++i) {
            float v[3] = {0, 0, 0}, w[3];
            if (!NimbraGltf_ReadFloat(gltf, pa, i, v, 3) || !finite3(v)) return false;
            NimbraGltfMesh_Transform(world, v, 1.0f, w);
            if (!finite3(w)) return false;
            memcpy(&world_points[(base + i) * 3], w, sizeof w);
            NimbraGltfMesh_ToModelFrame(w, c->vertices[base + i]);
            grow(c->mesh_bounds_min, c->mesh_bounds_max, c->vertices[base + i], base + i == 0);
        }
        const size_t index_count = p.indices >= 0 ? m.accessors[(size_t)p.indices].count : count;
        for (size_t t = 0; t + 2 < index_count; t += 3) {
            uint32_t idx[3];
            for (size_t k = 0; k < 3; ++k) {
                if (p.indices >= 0) {
                    if (!NimbraGltf_ReadIndex(gltf, p.indices, t + k, &idx[k])) return false;
                } else {
                    idx[k] = (uint32_t)(t + k);
                }
                if (idx[k] >= count) return false;
            }
            const float* p0 = &world_points[(base + idx[0]) * 3];
            const float* p1 = &world_points[(base + idx[1]) * 3];
            const float* p2 = &world_points[(base + idx[2]) * 3];
            const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                e1[0] * e2[1] - e1[1] * e2[0]};
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (!std::isfinite(len)) return false;
            if (len == 0.0f) continue;
            NimbraFlightTriangle& tri = c->triangles[c->triangle_count++];
            for (int k = 0; k < 3; ++k) tri.indices[k] = base + idx[k];
            const float unit[3] = {n[0] / len, n[1] / len, n[2] / len};
            NimbraGltfMesh_ToModelFrame(unit, tri.normal);
        }
        base += (uint32_t)count;
    }
    c->vertex_count = (uint32_t)vertex_total;
    for (int k = 0; k < 3; ++k) {
        c->mesh_size[k] = c->mesh_bounds_max[k] - c->mesh_bounds_min[k];
        c->mesh_center[k] = (c->mesh_bounds_min[k] + c->mesh_bounds_max[k]) * 0.5f;
    }
    return true;
}

bool build_component(const NimbraGltf* gltf, int32_t node, NimbraFlightComponent* c)
{
    const tinygltf::Model& m = *NimbraGltf_ModelConst(gltf);
    const tinygltf::Node& n = m.nodes[(size_t)node];
    Json ext(parse_flight_extension(gltf, node));
    if (!ext.o || !in_range(n.mesh, m.meshes.size())) return false;
    c->mesh_type = (int32_t)number(ext.get("meshType"), 0.0);
    c->explosion_flags = (uint32_t)number(ext.get("explosionFlags"), 0.0);
    c->target_id = (int32_t)number(ext.get("targetId"), 0.0);
    c->has_descriptor = 1;
    float world[16];
    if (!NimbraGltf_NodeWorldMatrix(gltf, node, world)) return false;

    float span[3], center[3], lo[3], hi[3];
    const bool has_bounds = vec3(ext.get("span"), span) && vec3(ext.get("center"), center) &&
                            vec3(ext.get("boundsMin"), lo) && vec3(ext.get("boundsMax"), hi);
    if (has_bounds) {
        point(world, center, c->center);
        float s[3];
        for (int r = 0; r < 3; ++r)
            s[r] = std::fabs(world[r]) * span[0] + std::fabs(world[4 + r]) * span[1] + std::fabs(world[8 + r]) * span[2];
        c->span[0] = s[0];
        c->span[1] = s[2];
        c->span[2] = s[1];
        for (int corner = 0; corner < 8; ++corner) {
            const float v[3] = {(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1], (corner & 4) ? hi[2] : lo[2]};
            float p[3];
            point(world, v, p);
            grow(c->bounds_min, c->bounds_max, p, corner == 0);
        }
        if (!finite3(c->center) || !finite3(c->span) || !finite3(c->bounds_min) || !finite3(c->bounds_max))
            return false;
    }
    float target[3];
    if (c->target_id != 0) {
        if (!vec3(ext.get("target"), target)) return false;
        point(world, target, c->target);
    }
    const cJSON* rotation = ext.get("rotation");
    if (cJSON_IsObject(rotation)) {
        float pivot[3], axes[3][3];
        if (!vec3(cJSON_GetObjectItemCaseSensitive(rotation, "pivot"), pivot) ||
            !vec3(cJSON_GetObjectItemCaseSensitive(rotation, "rotationAxis"), axes[0]) ||
            !vec3(cJSON_GetObjectItemCaseSensitive(rotation, "directionAxis"), axes[1]) ||
            !vec3(cJSON_GetObjectItemCaseSensitive(rotation, "upAxis"), axes[2]))
            return false;
        c->has_rotation = 1;
        point(world, pivot, c->pivot);
        const float scale = column_length(world, 0);
        float* outs[3] = {c->rotation_axis, c->direction_axis, c->up_axis};
        for (int a = 0; a < 3; ++a) {
            float t[3];
            NimbraGltfMesh_Transform(world, axes[a], 0.0f, t);
            for (float& x : t) x /= scale;
            NimbraGltfMesh_ToModelFrame(t, outs[a]);
        }
    }
    if (!build_geometry(gltf, m.meshes[(size_t)n.mesh], world, c)) return false;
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
    for (int c = 0; c < 3; ++c) {
        sizes[c] = column_length(world, c);
        if (!(sizes[c] > 0.0f) || !std::isfinite(sizes[c])) return false;
    }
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
    g->enabled = !enabled || cJSON_IsTrue(enabled) ? 1 : 0;
    g->component = component;
    return true;
}

bool build_semantics(const NimbraGltf* gltf, NimbraFlightModel* out)
{
    const tinygltf::Model& m = *NimbraGltf_ModelConst(gltf);
    const int root = m.scenes[(size_t)m.defaultScene].nodes[0];
    const std::vector<int>& children = m.nodes[(size_t)root].children;
    if (children.empty()) return false;
    uint64_t glows = 0;
    for (int child : children)
        for (int g : m.nodes[(size_t)child].children)
            if (node_role(gltf, g) == FLIGHT_ROLE_ENGINE_GLOW) ++glows;
    out->components = (NimbraFlightComponent*)calloc(children.size(), sizeof(NimbraFlightComponent));
    if (!out->components) return false;
    out->component_count = (uint32_t)children.size();
    if (glows) {
        out->engine_glows = (NimbraEngineGlow*)calloc((size_t)glows, sizeof(NimbraEngineGlow));
        if (!out->engine_glows) return false;
    }
    out->bridge_component = -1;
    for (uint32_t i = 0; i < out->component_count; ++i) {
        NimbraFlightComponent* c = &out->components[i];
        const int node = children[i];
        if (!build_component(gltf, node, c)) return false;
        uint32_t hardpoints = 0;
        for (int h : m.nodes[(size_t)node].children)
            if (node_role(gltf, h) == FLIGHT_ROLE_HARDPOINT) ++hardpoints;
        if (hardpoints) {
            c->hardpoints = (NimbraFlightHardpoint*)calloc(hardpoints, sizeof(NimbraFlightHardpoint));
            if (!c->hardpoints) return false;
        }
        c->first_engine_glow = out->engine_glow_count;
        for (int child : m.nodes[(size_t)node].children) {
            const int32_t role = node_role(gltf, child);
            if (role == FLIGHT_ROLE_HARDPOINT) {
                if (!build_hardpoint(gltf, child, &c->hardpoints[c->hardpoint_count++])) return false;
            } else if (role == FLIGHT_ROLE_ENGINE_GLOW) {
                if (!build_glow(gltf, child, i, &out->engine_glows[out->engine_glow_count++])) return false;
                ++c->engine_glow_count;
            }
        }
        if (c->mesh_type == 7 && out->bridge_component == -1) out->bridge_component = (int32_t)i;
        grow(out->bounds_min, out->bounds_max, c->mesh_bounds_min, i == 0);
        grow(out->bounds_min, out->bounds_max, c->mesh_bounds_max, false);
    }
    out->max_extent = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float size = out->bounds_max[k] - out->bounds_min[k];
        if (k == 0 || size > out->max_extent) out->max_extent = size;
    }
    return true;
}

} // namespace

void NimbraFlightModel_ReleaseRenderData(NimbraFlightModel* model)
{
    if (model) NimbraGltfMesh_Free(&model->mesh);
}

void NimbraFlightModel_Free(NimbraFlightModel* model)
{
    if (!model) return;
    NimbraGltfMesh_Free(&model->mesh);
    for (uint32_t i = 0; model->components && i < model->component_count; ++i) {
        free(model->components[i].vertices);
        free(model->components[i].triangles);
        free(model->components[i].hardpoints);
    }
    free(model->components);
    free(model->engine_glows);
    memset(model, 0, sizeof *model);
}

bool NimbraFlightModel_BuildData(const NimbraGltf* data, const char* name, NimbraFlightModel* out)
{
    if (!out) return false;
    memset(out, 0, sizeof *out);
    if (!data) return false;
    char message[NIMBRA_GLTF_ERROR_SIZE];
    // The mesh build's caps are checked before the semantics read the components, so
    // that no model is read further than its mesh could be built.
    bool ok = flight_extension_check_document(data, name, message, sizeof message) &&
              NimbraGltfMesh_CheckCaps(data, name) && build_semantics(data, out) &&
              NimbraGltfMesh_BuildData(data, name, &out->mesh);
    if (!ok) {
        Nimbra_LogPlain("[flight_model] '%s' has an invalid %s contract", name ? name : "<memory glTF>",
                        NIMBRA_FLIGHT_EXTENSION);
        NimbraFlightModel_Free(out);
    }
    return ok;
}

bool NimbraFlightModel_BuildMemory(const uint8_t* bytes, size_t size, const char* name, NimbraFlightModel* out)
{
    if (out) memset(out, 0, sizeof *out);
    if (!bytes || size == 0 || !name || !name[0] || !out) return false;
    char error[NIMBRA_GLTF_ERROR_SIZE];
    NimbraGltf* gltf = NimbraGltf_ParseMemory(bytes, size, name, error, sizeof error);
    if (!gltf) return false;
    bool ok = true;
    for (const tinygltf::Buffer& b : NimbraGltf_ModelConst(gltf)->buffers)
        if (b.data.empty()) ok = false;
    ok = ok && NimbraFlightModel_BuildData(gltf, name, out);
    NimbraGltf_Free(gltf);
    return ok;
}

bool NimbraFlightModel_Build(const char* path, NimbraFlightModel* out)
{
    if (out) memset(out, 0, sizeof *out);
    if (!path || !out) return false;
    char error[NIMBRA_GLTF_ERROR_SIZE];
    NimbraGltf* gltf = NimbraGltf_ParseFile(path, error, sizeof error);
    if (!gltf) return false;
    const bool ok = NimbraFlightModel_BuildData(gltf, path, out);
    NimbraGltf_Free(gltf);
    return ok;
}
