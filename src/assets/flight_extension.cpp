#include "assets/flight_extension.h"

#include "assets/nimbra_gltf.h"

#include <cjson/cJSON.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr double kFloatMax = 3.4028234663852886e38;

bool fits(int n, size_t size) { return n >= 0 && (size_t)n < size; }

bool finite_number(const cJSON* j)
{
    return cJSON_IsNumber(j) && std::isfinite(j->valuedouble) && std::fabs(j->valuedouble) <= kFloatMax;
}

bool integer_in(const cJSON* j, double lo, double hi)
{
    return finite_number(j) && std::floor(j->valuedouble) == j->valuedouble && j->valuedouble >= lo &&
           j->valuedouble <= hi;
}

// An array of `n` numbers, each within [lo, hi]; out (optional) receives them.
bool number_array(const cJSON* j, int n, double lo, double hi, double* out = nullptr)
{
    if (!cJSON_IsArray(j) || cJSON_GetArraySize(j) != n) return false;
    int k = 0;
    for (const cJSON* e = j->child; e; e = e->next, ++k) {
        if (!finite_number(e) || e->valuedouble < lo || e->valuedouble > hi) return false;
        if (out) out[k] = e->valuedouble;
    }
    return true;
}

bool any_array(const cJSON* j, int n, double* out = nullptr) { return number_array(j, n, -kFloatMax, kFloatMax, out); }

const cJSON* member(const cJSON* object, const char* name) { return cJSON_GetObjectItemCaseSensitive(object, name); }

bool finite_all(const std::vector<double>& values)
{
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

bool finite_transform(const tinygltf::Node& n)
{
    return finite_all(n.translation) && finite_all(n.rotation) && finite_all(n.scale);
}

bool uniform_positive_scale(const tinygltf::Node& n)
{
    if (n.scale.empty()) return true;
    return n.scale.size() == 3 && n.scale[0] > 0 && std::fabs(n.scale[1] - n.scale[0]) <= 1e-6 &&
           std::fabs(n.scale[2] - n.scale[0]) <= 1e-6;
}

bool component_members(const cJSON* o)
{
    if (!integer_in(member(o, "meshType"), 0, 31)) return false;
    const cJSON* flags = member(o, "explosionFlags");
    if (flags && !integer_in(flags, 0, 4294967295.0)) return false;
    const cJSON* target_id = member(o, "targetId");
    if (target_id && !integer_in(target_id, -2147483648.0, 2147483647.0)) return false;
    const cJSON* target = member(o, "target");
    if (target_id && target_id->valuedouble != 0 && !target) return false;
    if (target && !any_array(target, 3)) return false;
    const cJSON* span = member(o, "span");
    const cJSON* center = member(o, "center");
    const cJSON* lo = member(o, "boundsMin");
    const cJSON* hi = member(o, "boundsMax");
    const int present = (span != nullptr) + (center != nullptr) + (lo != nullptr) + (hi != nullptr);
    if (present != 0 && present != 4) return false;
    if (present == 4) {
        double mn[3], mx[3];
        if (!number_array(span, 3, 0, kFloatMax) || !any_array(center, 3) || !any_array(lo, 3, mn) ||
            !any_array(hi, 3, mx))
            return false;
        for (int k = 0; k < 3; ++k)
            if (mn[k] > mx[k]) return false;
    }
    const cJSON* rotation = member(o, "rotation");
    if (rotation) {
        if (!cJSON_IsObject(rotation)) return false;
        for (const char* name : {"pivot", "rotationAxis", "directionAxis", "upAxis"})
            if (!any_array(member(rotation, name), 3)) return false;
    }
    return true;
}

bool hardpoint_node(const tinygltf::Node& n, const cJSON* o)
{
    if (n.mesh != -1 || !n.children.empty() || !n.matrix.empty() || !finite_transform(n)) return false;
    if (n.rotation.size() == 4 &&
        (std::fabs(n.rotation[0]) > 1e-6 || std::fabs(n.rotation[1]) > 1e-6 || std::fabs(n.rotation[2]) > 1e-6 ||
         std::fabs(std::fabs(n.rotation[3]) - 1) > 1e-6))
        return false;
    for (double s : n.scale)
        if (std::fabs(s - 1) > 1e-6) return false;
    return integer_in(member(o, "type"), 0, 39);
}

bool glow_node(const tinygltf::Node& n, const cJSON* o)
{
    if (n.mesh != -1 || !n.children.empty() || !n.matrix.empty() || !finite_transform(n)) return false;
    if (n.scale.size() == 3 && (!(n.scale[0] > 0) || !(n.scale[1] > 0) || n.scale[2] == 0)) return false;
    if (!number_array(member(o, "coreColor"), 4, 0, 1) || !number_array(member(o, "outerColor"), 4, 0, 1)) return false;
    const cJSON* enabled = member(o, "enabled");
    return !enabled || cJSON_IsBool(enabled);
}

// Rules 1 to 7 over a validated document.
bool contract_holds(const NimbraGltf* gltf)
{
    char reason[NIMBRA_GLTF_ERROR_SIZE];
    if (!NimbraGltf_Validate(gltf, reason, sizeof(reason))) return false;
    const tinygltf::Model& m = *NimbraGltf_ModelConst(gltf);
    if (!fits(m.defaultScene, m.scenes.size()) || m.scenes[(size_t)m.defaultScene].nodes.size() != 1) return false;
    if (!m.skins.empty() || !m.animations.empty()) return false;
    const int root = m.scenes[(size_t)m.defaultScene].nodes[0];
    std::vector<int> parent(m.nodes.size(), -1);
    for (size_t i = 0; i < m.nodes.size(); ++i) parent[i] = NimbraGltf_NodeParent(gltf, (int32_t)i);
    std::vector<int> roles(m.nodes.size());
    for (size_t i = 0; i < m.nodes.size(); ++i) roles[i] = node_role(gltf, (int32_t)i);

    const tinygltf::Node& r = m.nodes[(size_t)root];
    if (roles[(size_t)root] != FLIGHT_ROLE_MODEL || r.mesh != -1 || r.skin != -1 || !r.matrix.empty() ||
        !finite_transform(r) || !uniform_positive_scale(r) || r.children.empty())
        return false;
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        const int role = roles[i];
        if (role == FLIGHT_ROLE_INVALID) return false;
        if (role == FLIGHT_ROLE_MODEL && (int)i != root) return false;
        if (role == FLIGHT_ROLE_COMPONENT && parent[i] != root) return false;
        if (role == FLIGHT_ROLE_HARDPOINT || role == FLIGHT_ROLE_ENGINE_GLOW) {
            const int p = parent[i];
            if (p == -1 || roles[(size_t)p] != FLIGHT_ROLE_COMPONENT || parent[(size_t)p] != root) return false;
        }
        if (parent[i] == root && role != FLIGHT_ROLE_COMPONENT) return false;
        if (parent[i] != -1 && roles[(size_t)parent[i]] == FLIGHT_ROLE_COMPONENT && role != FLIGHT_ROLE_HARDPOINT &&
            role != FLIGHT_ROLE_ENGINE_GLOW)
            return false;
        if (role < FLIGHT_ROLE_COMPONENT) continue;
        const tinygltf::Node& n = m.nodes[i];
        cJSON* o = parse_flight_extension(gltf, (int32_t)i);
        bool ok = o != nullptr;
        if (ok && role == FLIGHT_ROLE_COMPONENT) {
            ok = n.mesh != -1 && n.skin == -1 && n.matrix.empty() && finite_transform(n) &&
                 uniform_positive_scale(n) && component_members(o);
        } else if (ok && role == FLIGHT_ROLE_HARDPOINT) {
            ok = hardpoint_node(n, o);
        } else if (ok) {
            ok = glow_node(n, o);
        }
        cJSON_Delete(o);
        if (!ok) return false;
    }
    return true;
}

} // namespace

const char* flight_extension_model_text(void) { return "{\"role\":\"model\"}"; }

bool flight_extension_component_text(const FlightComponentFields* f, char* out, size_t size)
{
    if (!f || !out || size == 0) return false;
    size_t used = 0;
    bool ok = true;
    auto put = [&](int n) {
        if (n < 0 || (size_t)n >= size - used) {
            ok = false;
            used = size - 1;
        } else {
            used += (size_t)n;
        }
    };
    put(snprintf(out, size, "{\"role\":\"component\",\"meshType\":%d,\"explosionFlags\":%u,\"targetId\":%d",
                 f->mesh_type, f->explosion_flags, f->target_id));
    if (ok && f->has_bounds) {
        put(snprintf(out + used, size - used,
                     ",\"span\":[%.9g,%.9g,%.9g],\"center\":[%.9g,%.9g,%.9g],\"boundsMin\":[%.9g,%.9g,%.9g],"
                     "\"boundsMax\":[%.9g,%.9g,%.9g]",
                     f->span[0], f->span[1], f->span[2], f->center[0], f->center[1], f->center[2], f->bounds_min[0],
                     f->bounds_min[1], f->bounds_min[2], f->bounds_max[0], f->bounds_max[1], f->bounds_max[2]));
    }
    if (ok && f->target_id != 0) {
        put(snprintf(out + used, size - used, ",\"target\":[%.9g,%.9g,%.9g]", f->target[0], f->target[1], f->target[2]));
    }
    if (ok && f->has_rotation) {
        put(snprintf(out + used, size - used,
                     ",\"rotation\":{\"pivot\":[%g,%g,%g],\"rotationAxis\":[%g,%g,%g],\"directionAxis\":[%g,%g,%g],"
                     "\"upAxis\":[%g,%g,%g]}",
                     f->pivot[0], f->pivot[1], f->pivot[2], f->rotation_axis[0], f->rotation_axis[1],
                     f->rotation_axis[2], f->direction_axis[0], f->direction_axis[1], f->direction_axis[2],
                     f->up_axis[0], f->up_axis[1], f->up_axis[2]));
    }
    if (ok) put(snprintf(out + used, size - used, "}"));
    return ok;
}

bool flight_extension_hardpoint_text(int32_t type, char* out, size_t size)
{
    if (!out || size == 0) return false;
    const int n = snprintf(out, size, "{\"role\":\"hardpoint\",\"type\":%d}", type);
    return n >= 0 && (size_t)n < size;
}

bool flight_extension_glow_text(bool enabled, uint32_t core, uint32_t outer, char* out, size_t size)
{
    if (!out || size == 0) return false;
    auto c = [](uint32_t v, int shift) { return (double)((v >> shift) & 255u) / 255.0; };
    const int n = snprintf(out, size,
                           "{\"role\":\"engineGlow\",\"enabled\":%s,\"coreColor\":[%g,%g,%g,%g],"
                           "\"outerColor\":[%g,%g,%g,%g]}",
                           enabled ? "true" : "false", c(core, 16), c(core, 8), c(core, 0), c(core, 24), c(outer, 16),
                           c(outer, 8), c(outer, 0), c(outer, 24));
    return n >= 0 && (size_t)n < size;
}

bool set_flight_extension(NimbraGltf* gltf, int32_t node, const char* json)
{
    return NimbraGltf_SetNodeExtensionText(gltf, node, NIMBRA_FLIGHT_EXTENSION, json);
}

cJSON* parse_flight_extension(const NimbraGltf* gltf, int32_t node)
{
    const char* text = NimbraGltf_NodeExtensionText(gltf, node, NIMBRA_FLIGHT_EXTENSION);
    if (!text) return nullptr;
    cJSON* value = cJSON_ParseWithOpts(text, nullptr, 1);
    if (!cJSON_IsObject(value)) {
        cJSON_Delete(value);
        return nullptr;
    }
    return value;
}

int32_t json_role(const cJSON* object)
{
    const cJSON* role = cJSON_IsObject(object) ? member(object, "role") : nullptr;
    if (!cJSON_IsString(role)) return FLIGHT_ROLE_INVALID;
    const char* r = role->valuestring;
    if (strcmp(r, "model") == 0) return FLIGHT_ROLE_MODEL;
    if (strcmp(r, "component") == 0) return FLIGHT_ROLE_COMPONENT;
    if (strcmp(r, "hardpoint") == 0) return FLIGHT_ROLE_HARDPOINT;
    if (strcmp(r, "engineGlow") == 0) return FLIGHT_ROLE_ENGINE_GLOW;
    return FLIGHT_ROLE_INVALID;
}

int32_t node_role(const NimbraGltf* gltf, int32_t node)
{
    if (!NimbraGltf_NodeExtensionText(gltf, node, NIMBRA_FLIGHT_EXTENSION)) return FLIGHT_ROLE_NONE;
    cJSON* o = parse_flight_extension(gltf, node);
    const int32_t role = o ? json_role(o) : FLIGHT_ROLE_INVALID;
    cJSON_Delete(o);
    return role;
}

bool flight_extension_check_document(const NimbraGltf* gltf, const char* name, char* error, size_t error_size)
{
    if (error && error_size) error[0] = 0;
    if (gltf && contract_holds(gltf)) return true;
    if (error && error_size)
        snprintf(error, error_size, "[flight_model] '%s' has an invalid %s contract", name ? name : "<memory glTF>",
                 NIMBRA_FLIGHT_EXTENSION);
    return false;
}
