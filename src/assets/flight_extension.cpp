/*
 * Writes, reads and checks the JSON text that gives a glTF node its part in a craft model. The
 * text functions format one role's object into a caller's buffer, and set_flight_extension
 * attaches such a text to a node. In the other direction parse_flight_extension turns a node's
 * text into a cJSON tree that the caller owns, and node_role reduces it to a role number. The
 * document check runs the general glTF validation first, then the shape of the node tree, then the
 * members of each node, and stops at the first broken rule. The helpers return null for a rule
 * that holds, or a string literal that names the breach.
 */
#include "assets/flight_extension.h"

#include "assets/nimbra_gltf.h"

#include <cjson/cJSON.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The largest finite float, held as a double. JSON numbers arrive as doubles, and one within this
// bound can be cast to float without overflow.
constexpr double kFloatMax = 3.4028234663852886e38;

// Tests an index against a container's size. The sign is tested first because the cast would turn
// -1 into a huge size_t.
bool fits(int n, size_t size) { return n >= 0 && (size_t)n < size; }

// A missing member arrives here as null, which cJSON_IsNumber rejects, so callers can pass a
// lookup's result straight in.
bool finite_number(const cJSON* j)
{
    return cJSON_IsNumber(j) && std::isfinite(j->valuedouble) && std::fabs(j->valuedouble) <= kFloatMax;
}

// JSON has no integer type, so 5.0 passes and 5.5 fails because its floor is 5. Doubles hold
// 32-bit integers exactly, so the limits used below are compared without rounding.
bool integer_in(const cJSON* j, double lo, double hi)
{
    return finite_number(j) && std::floor(j->valuedouble) == j->valuedouble && j->valuedouble >= lo &&
           j->valuedouble <= hi;
}

// An array of `n` numbers, each within [lo, hi]; out (optional) receives them.
bool number_array(const cJSON* j, int n, double lo, double hi, double* out = nullptr)
{
    // The length is settled before the loop, which keeps k below n and therefore inside the
    // caller's array. When a later element fails, the elements before it have already been written
    // to out.
    if (!cJSON_IsArray(j) || cJSON_GetArraySize(j) != n) return false;
    int k = 0;
    for (const cJSON* e = j->child; e; e = e->next, ++k) {
        if (!finite_number(e) || e->valuedouble < lo || e->valuedouble > hi) return false;
        if (out) out[k] = e->valuedouble;
    }
    return true;
}

bool any_array(const cJSON* j, int n, double* out = nullptr) { return number_array(j, n, -kFloatMax, kFloatMax, out); }

// Gives null for an absent key, and the lookup tells "Type" from "type".
const cJSON* member(const cJSON* object, const char* name) { return cJSON_GetObjectItemCaseSensitive(object, name); }

bool finite_all(const std::vector<double>& values)
{
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// tinygltf leaves an absent translation, rotation or scale as an empty vector, and an empty vector
// passes here. The matrix is not looked at, so callers refuse or test it themselves.
bool finite_transform(const tinygltf::Node& n)
{
    return finite_all(n.translation) && finite_all(n.rotation) && finite_all(n.scale);
}

// An absent scale counts as 1. Otherwise y and z may differ from x by at most 1e-6: (2, 2.0000005,
// 2) passes and (2, 2.00001, 2) fails. The model builder relies on this when it divides rotation
// axes by the length of a single matrix column.
bool uniform_positive_scale(const tinygltf::Node& n)
{
    if (n.scale.empty()) return true;
    return n.scale.size() == 3 && n.scale[0] > 0 && std::fabs(n.scale[1] - n.scale[0]) <= 1e-6 &&
           std::fabs(n.scale[2] - n.scale[0]) <= 1e-6;
}

// Each check gives null when its rule holds, else what breaks it.
const char* component_members(const cJSON* o)
{
    // This member is required, since a missing one is null and fails the integer test. The flags
    // and the target id below are tested only when present, and the reader takes 0 for them
    // otherwise.
    if (!integer_in(member(o, "meshType"), 0, 31)) return "\"meshType\" is not an integer from 0 to 31";
    const cJSON* flags = member(o, "explosionFlags");
    // The limit is 2^32 - 1, which keeps the reader's later cast to uint32_t defined.
    if (flags && !integer_in(flags, 0, 4294967295.0)) return "\"explosionFlags\" is not an integer from 0 to 4294967295";
    const cJSON* target_id = member(o, "targetId");
    if (target_id && !integer_in(target_id, -2147483648.0, 2147483647.0)) return "\"targetId\" is not a 32-bit integer";
    const cJSON* target = member(o, "target");
    // An id other than 0 needs a point to go with it. The reverse is allowed: a point beside an id
    // of 0 must still be well formed, though the model builder does not read it.
    if (target_id && target_id->valuedouble != 0 && !target) return "\"targetId\" is not 0 and \"target\" is missing";
    if (target && !any_array(target, 3)) return "\"target\" is not 3 numbers of the float range";
    const cJSON* span = member(o, "span");
    const cJSON* center = member(o, "center");
    const cJSON* lo = member(o, "boundsMin");
    const cJSON* hi = member(o, "boundsMax");
    // The four bounds members come together or not at all, because the builder replaces a missing
    // set with the mesh's own bounds and could not mix the two sources.
    const int present = (span != nullptr) + (center != nullptr) + (lo != nullptr) + (hi != nullptr);
    if (present != 0 && present != 4) return "\"span\", \"center\", \"boundsMin\" and \"boundsMax\" are not all four given";
    if (present == 4) {
        double mn[3], mx[3];
        if (!number_array(span, 3, 0, kFloatMax)) return "\"span\" is not 3 numbers of at least 0";
        if (!any_array(center, 3) || !any_array(lo, 3, mn) || !any_array(hi, 3, mx))
            return "\"center\", \"boundsMin\" or \"boundsMax\" is not 3 numbers of the float range";
        // Equal values pass, so a component that is flat along an axis is accepted.
        for (int k = 0; k < 3; ++k)
            if (mn[k] > mx[k]) return "\"boundsMin\" lies above \"boundsMax\"";
    }
    const cJSON* rotation = member(o, "rotation");
    if (rotation) {
        if (!cJSON_IsObject(rotation)) return "\"rotation\" is not an object";
        // A rotation object must be complete: an absent vector is null, which fails the array test
        // like a malformed one.
        for (const char* name : {"pivot", "rotationAxis", "directionAxis", "upAxis"})
            if (!any_array(member(rotation, name), 3))
                return "\"rotation\" lacks one of \"pivot\", \"rotationAxis\", \"directionAxis\" and \"upAxis\" as 3 "
                       "numbers";
    }
    return nullptr;
}

const char* component_node(const tinygltf::Node& n, const cJSON* o)
{
    // tinygltf marks an absent mesh or skin with -1. A matrix is refused because the scale rule
    // below reads the separate scale vector, which would say nothing about a scale hidden in a
    // matrix.
    if (n.mesh == -1) return "it has no mesh";
    if (n.skin != -1 || !n.matrix.empty()) return "it has a skin or a matrix";
    if (!finite_transform(n)) return "its transform is not finite";
    if (!uniform_positive_scale(n)) return "its scale is not positive and uniform";
    return component_members(o);
}

const char* hardpoint_node(const tinygltf::Node& n, const cJSON* o)
{
    if (n.mesh != -1 || !n.children.empty() || !n.matrix.empty()) return "it has a mesh, children or a matrix";
    if (!finite_transform(n)) return "its transform is not finite";
    // A unit quaternion and its negation describe the same rotation, so w is compared by
    // magnitude: both (0,0,0,1) and (0,0,0,-1) count as unturned.
    if (n.rotation.size() == 4 &&
        (std::fabs(n.rotation[0]) > 1e-6 || std::fabs(n.rotation[1]) > 1e-6 || std::fabs(n.rotation[2]) > 1e-6 ||
         std::fabs(std::fabs(n.rotation[3]) - 1) > 1e-6))
        return "it is turned";
    // An absent scale is an empty vector, so the loop does nothing and the node passes.
    for (double s : n.scale)
        if (std::fabs(s - 1) > 1e-6) return "it is scaled";
    if (!integer_in(member(o, "type"), 0, 39)) return "\"type\" is not an integer from 0 to 39";
    return nullptr;
}

const char* glow_node(const tinygltf::Node& n, const cJSON* o)
{
    if (n.mesh != -1 || !n.children.empty() || !n.matrix.empty()) return "it has a mesh, children or a matrix";
    if (!finite_transform(n)) return "its transform is not finite";
    // Negative z is allowed, and the model builder carries that sign into the glow's size. Zero is
    // refused on each axis, since the builder divides the axes by their lengths.
    if (n.scale.size() == 3 && (!(n.scale[0] > 0) || !(n.scale[1] > 0) || n.scale[2] == 0))
        return "its scale is not above 0 in x and y or is 0 in z";
    if (!number_array(member(o, "coreColor"), 4, 0, 1) || !number_array(member(o, "outerColor"), 4, 0, 1))
        return "\"coreColor\" or \"outerColor\" is not 4 numbers from 0 to 1";
    // The flag may be left out, which the builder reads as enabled.
    const cJSON* enabled = member(o, "enabled");
    if (enabled && !cJSON_IsBool(enabled)) return "\"enabled\" is not a boolean";
    return nullptr;
}

// An invalid role also comes out as "none", which is why the root check in contract_holds words
// that case itself.
const char* role_name(int32_t role)
{
    switch (role) {
    case FLIGHT_ROLE_MODEL: return "model";
    case FLIGHT_ROLE_COMPONENT: return "component";
    case FLIGHT_ROLE_HARDPOINT: return "hardpoint";
    case FLIGHT_ROLE_ENGINE_GLOW: return "engine glow";
    default: return "none";
    }
}

// The attribute lets the compiler check the arguments against the format string, which is
// parameter 3, with the values starting at 4.
bool refuse(char* reason, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool refuse(char* reason, size_t size, const char* format, ...)
{
    // Without a buffer the message is dropped, but the result is still false, so callers can
    // return this call directly. A message longer than the buffer is cut and stays terminated.
    if (reason && size) {
        va_list args;
        va_start(args, format);
        vsnprintf(reason, size, format, args);
        va_end(args);
    }
    return false;
}

// Rules 1 to 7 over a validated document; false with the first rule broken.
bool contract_holds(const NimbraGltf* gltf, char* reason, size_t size)
{
    // Must come first: the code below indexes the node array by the scene's root and by parent
    // numbers without testing their range.
    if (!NimbraGltf_Validate(gltf, reason, size)) return false;
    const tinygltf::Model& m = *NimbraGltf_ModelConst(gltf);
    if (!fits(m.defaultScene, m.scenes.size())) return refuse(reason, size, "there is no default scene");
    if (m.scenes[(size_t)m.defaultScene].nodes.size() != 1)
        return refuse(reason, size, "the default scene holds %zu nodes, not the one model root",
                      m.scenes[(size_t)m.defaultScene].nodes.size());
    if (!m.skins.empty() || !m.animations.empty()) return refuse(reason, size, "the document has skins or animations");
    const int root = m.scenes[(size_t)m.defaultScene].nodes[0];
    // A parent of -1 marks a node that has none. Parents and roles are gathered up front because
    // the rules for a node also look at its parent, which may have a higher index.
    std::vector<int> parent(m.nodes.size(), -1);
    for (size_t i = 0; i < m.nodes.size(); ++i) parent[i] = NimbraGltf_NodeParent(gltf, (int32_t)i);
    std::vector<int> roles(m.nodes.size());
    for (size_t i = 0; i < m.nodes.size(); ++i) roles[i] = node_role(gltf, (int32_t)i);

    const tinygltf::Node& r = m.nodes[(size_t)root];
    if (roles[(size_t)root] != FLIGHT_ROLE_MODEL)
        return refuse(reason, size, "the scene's root, node %d, has the role %s, not model", root,
                      roles[(size_t)root] == FLIGHT_ROLE_INVALID ? "invalid" : role_name(roles[(size_t)root]));
    if (r.mesh != -1 || r.skin != -1 || !r.matrix.empty())
        return refuse(reason, size, "the model root, node %d, has a mesh, a skin or a matrix", root);
    if (!finite_transform(r) || !uniform_positive_scale(r))
        return refuse(reason, size, "the model root, node %d, has a transform that is not finite or a scale that is not "
                                    "positive and uniform",
                      root);
    if (r.children.empty()) return refuse(reason, size, "the model root, node %d, has no components", root);
    // Together the rules force a tree of model root, then components, then hardpoints and glows. A
    // node without a role passes only outside that tree, since children of the root, of
    // components, of hardpoints and of glows are each restricted.
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        const int role = roles[i];
        const int p = parent[i];
        if (role == FLIGHT_ROLE_INVALID)
            return refuse(reason, size, "node %zu: its %s extension is not an object with a known role", i,
                          NIMBRA_FLIGHT_EXTENSION);
        if (role == FLIGHT_ROLE_MODEL && (int)i != root) return refuse(reason, size, "node %zu: a second model root", i);
        if (role == FLIGHT_ROLE_COMPONENT && p != root)
            return refuse(reason, size, "node %zu: a component that is no child of the model root", i);
        // The component's own parent is tested here too. Nodes are visited in index order, so a
        // hardpoint at node 2 can be reached before its misplaced component at node 5 has been
        // refused.
        if ((role == FLIGHT_ROLE_HARDPOINT || role == FLIGHT_ROLE_ENGINE_GLOW) &&
            (p == -1 || roles[(size_t)p] != FLIGHT_ROLE_COMPONENT || parent[(size_t)p] != root))
            return refuse(reason, size, "node %zu: a %s that is no child of a component", i, role_name(role));
        if (p == root && role != FLIGHT_ROLE_COMPONENT)
            return refuse(reason, size, "node %zu: a child of the model root whose role is %s, not component", i,
                          role_name(role));
        if (p != -1 && roles[(size_t)p] == FLIGHT_ROLE_COMPONENT && role != FLIGHT_ROLE_HARDPOINT &&
            role != FLIGHT_ROLE_ENGINE_GLOW)
            return refuse(reason, size, "node %zu: a child of a component whose role is %s, not hardpoint or engine glow",
                          i, role_name(role));
        // Depends on the enum's order: no role (0) and model (1) lie below component (2), and an
        // invalid role has already returned. Only nodes with members to check go on.
        if (role < FLIGHT_ROLE_COMPONENT) continue;
        const tinygltf::Node& n = m.nodes[i];
        cJSON* o = parse_flight_extension(gltf, (int32_t)i);
        const char* broken = !o                                ? "its extension is not an object"
                             : role == FLIGHT_ROLE_COMPONENT ? component_node(n, o)
                             : role == FLIGHT_ROLE_HARDPOINT ? hardpoint_node(n, o)
                                                             : glow_node(n, o);
        // The tree can be freed before the message is written, because broken points to a string
        // literal and not into the JSON.
        cJSON_Delete(o);
        if (broken) return refuse(reason, size, "node %zu (%s): %s", i, role_name(role), broken);
    }
    return true;
}

} // namespace

// Returns a literal with static storage, so the caller must not free it.
const char* flight_extension_model_text(void) { return "{\"role\":\"model\"}"; }

bool flight_extension_component_text(const FlightComponentFields* f, char* out, size_t size)
{
    if (!f || !out || size == 0) return false;
    size_t used = 0;
    bool ok = true;
    // Takes snprintf's result, which is the length the piece needed without its terminator. With 6
    // bytes left, 5 characters fit and 6 do not, as the terminator needs one. A failed piece
    // clears ok, which stops the later pieces from being written.
    auto put = [&](int n) {
        if (n < 0 || (size_t)n >= size - used) {
            ok = false;
            used = size - 1;
        } else {
            used += (size_t)n;
        }
    };
    // The object stays open here so that the optional members can follow, each with its own
    // leading comma. The closing brace is written last.
    put(snprintf(out, size, "{\"role\":\"component\",\"meshType\":%d,\"explosionFlags\":%u,\"targetId\":%d",
                 f->mesh_type, f->explosion_flags, f->target_id));
    // Nine significant digits are enough for a float to be read back to the same value.
    if (ok && f->has_bounds) {
        put(snprintf(out + used, size - used,
                     ",\"span\":[%.9g,%.9g,%.9g],\"center\":[%.9g,%.9g,%.9g],\"boundsMin\":[%.9g,%.9g,%.9g],"
                     "\"boundsMax\":[%.9g,%.9g,%.9g]",
                     f->span[0], f->span[1], f->span[2], f->center[0], f->center[1], f->center[2], f->bounds_min[0],
                     f->bounds_min[1], f->bounds_min[2], f->bounds_max[0], f->bounds_max[1], f->bounds_max[2]));
    }
    // Follows the same condition as the document check, which demands a target when the id is not
    // 0.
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
    // A result equal to size means the last character was cut off for the terminator, so such a
    // text counts as failed.
    return n >= 0 && (size_t)n < size;
}

bool flight_extension_glow_text(bool enabled, uint32_t core, uint32_t outer, char* out, size_t size)
{
    if (!out || size == 0) return false;
    // For 0x80FF4000 the shifts 16, 8, 0 and 24 give 255, 64, 0 and 128, written as 1, 0.25098, 0
    // and 0.501961. A byte over 255 stays within 0 to 1, the range glow_node accepts.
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
    // The last argument demands that the text end after the value, so trailing characters make the
    // parse fail and give null.
    cJSON* value = cJSON_ParseWithOpts(text, nullptr, 1);
    // Covers a failed parse as well as a value of another type, such as an array. cJSON_Delete
    // accepts null, so both cases share one path.
    if (!cJSON_IsObject(value)) {
        cJSON_Delete(value);
        return nullptr;
    }
    return value;
}

int32_t json_role(const cJSON* object)
{
    // A null or non-object argument leads to the invalid role instead of a lookup. The names are
    // compared exactly, so "Model" is invalid, and they have to stay in step with the writers
    // above.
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
    // The presence of text separates a node with no role from one whose entry is malformed. The
    // text is parsed anew on each call, so callers that need a role repeatedly should keep it, as
    // contract_holds does.
    if (!NimbraGltf_NodeExtensionText(gltf, node, NIMBRA_FLIGHT_EXTENSION)) return FLIGHT_ROLE_NONE;
    cJSON* o = parse_flight_extension(gltf, node);
    const int32_t role = o ? json_role(o) : FLIGHT_ROLE_INVALID;
    cJSON_Delete(o);
    return role;
}

bool flight_extension_check_document(const NimbraGltf* gltf, char* error, size_t error_size)
{
    // Clears an older message first, so that a caller's reused buffer does not carry over a former
    // failure.
    if (error && error_size) error[0] = 0;
    if (!gltf) return refuse(error, error_size, "there is no document");
    return contract_holds(gltf, error, error_size);
}
