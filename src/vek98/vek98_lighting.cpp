/*
 * Computes one brightness per projected vertex from the sun and the local lights, and decides
 * whether the object's own faces stand in a light's way. The lighting routine sends a segment from
 * the vertex towards each light it weighs; the occlusion half walks the object's OPT node tree
 * with a draw state that collects vertex and face arrays on the way, and tests the segment against
 * each face list it meets. Occlusion costs a tree walk per light and vertex, so the toggle is
 * checked before a model is acquired. The walk shares a static visit counter and is therefore not
 * reentrant.
 */
#include "vek98/vek98_lighting.h"

#include "assets/vek_native_opt.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"
#include "vek98/vek98_flight_model.h"
#include "vek98/vek98_math.h"
#include "vek98/vek98_scene_mesh.h"

#include <cmath>
#include <cstring>
#include <strings.h>

int32_t g_modelSelfOcclusionEnabled;

namespace {

// Node visits left in the current walk. It is shared by the whole recursion and refilled for each
// top-level node test.
int32_t s_visits;

// Length without a square root: the largest component and the sum of the other two, each with its
// weight. With weights 1 and 0.2941, (3, 4, 0) gives 4 + 0.2941 * 3 = 4.88 where the exact length
// is 5.
float approximate_length(const float v[3], float largest_weight, float other_weight)
{
    const float a = fabsf(v[0]), b = fabsf(v[1]), c = fabsf(v[2]);
    float m = a, rest = b + c;
    if (b > m) m = b, rest = a + c;
    if (c > m) m = c, rest = a + b;
    return largest_weight * m + other_weight * rest;
}

bool blocked(const VekObject* object, const float start[3], const float end[3])
{
    return g_modelSelfOcclusionEnabled && FlightModel_IsLightSegmentBlocked(object, start, end);
}

bool is_face_data(int32_t type) { return type == 1 || type == 15 || type == 16 || type == 17; }

int32_t test_node(const VekNativeOpt* model, const VekNativeOptNode* node, OptDrawState* s, const float* a,
                  const float* b, int32_t depth);

int32_t test_children(const VekNativeOpt* model, const VekNativeOptNode* node, const OptDrawState* s, const float* a,
                      const float* b, int32_t depth)
{
    if (node->child_count <= 0 || !node->children) return 0;
    // One copy serves all the children: a vertex node hands its array to the siblings after it, so
    // child order matters, while the parent's state stays as it was.
    OptDrawState copy = *s;
    for (int32_t i = 0; i < node->child_count; ++i)
        if (test_node(model, node->children[i], &copy, a, b, depth + 1)) return 1;
    return 0;
}

// Resolves a reference node by the name stored in its data, ignoring case for the roots
// themselves. Each root is compared first, then its children are searched, and the first hit wins.
const VekNativeOptNode* find_reference(const VekNativeOpt* model, const VekNativeOptNode* node)
{
    const uint8_t* p = VekNativeOpt_NodeData(model, node, 1);
    // The name must end inside the payload, or the string compare would run past the model's data.
    if (!p || !memchr(p, 0, (size_t)(model->payload + model->payload_size - p))) return nullptr;
    const char* name = (const char*)p;
    for (int32_t r = 0; r < model->root_count; ++r) {
        const VekNativeOptNode* root = model->roots[r];
        if (!root) continue;
        const char* own = VekNativeOpt_NodeName(model, root, nullptr);
        if (own && strcasecmp(own, name) == 0) return root;
        for (int32_t c = 0; c < root->child_count; ++c)
            if (const VekNativeOptNode* hit = OptModel_FindNodeByName(model, root->children[c], name)) return hit;
    }
    return nullptr;
}

int32_t test_node(const VekNativeOpt* model, const VekNativeOptNode* node, OptDrawState* s, const float* a,
                  const float* b, int32_t depth)
{
    // Both limits count as "not blocked". They also end a walk in which a reference leads back to
    // one of its own ancestors.
    if (!node || depth >= VEK98_WALK_DEPTH || s_visits <= 0) return 0;
    --s_visits;
    const int32_t type = node->type;
    if (type == 7) {
        const VekNativeOptNode* target = find_reference(model, node);
        // The target is walked with the same state, as if it stood in place of the reference, so
        // arrays it sets itself stay in force for the reference's later siblings.
        return target ? test_node(model, target, s, a, b, depth + 1) : 0;
    }
    if (node->data) {
        const int32_t n = node->data_count;
        if (is_face_data(type)) {
            // The block holds a 4-byte edge count and 100 bytes per face. The cap on n keeps the
            // size in 32 bits: 1048576 * 100 + 4 = 104857604.
            const uint8_t* d = n > 0 && n <= (1 << 20) ? VekNativeOpt_NodeData(model, node, 4u + (uint32_t)n * 100u) : nullptr;
            if (d) {
                s->face_count = n;
                s->edge_count = Vek98_ReadI32(d);
                s->faces = d + 4;
                s->face_normals = s->faces + (size_t)n * VEK98_FACE_BYTES;
                s->texturing = s->face_normals + (size_t)n * 12;
                if (FlightModel_TestLightSegmentAgainstFaces(s, a, b)) return 1;
            }
        } else if (type == 3 || type == 11) {
            const uint8_t* d = n > 0 && n <= (1 << 20) ? VekNativeOpt_NodeData(model, node, (uint32_t)n * 12u) : nullptr;
            // An array whose data can't be read leaves the earlier one in force, and pointer and
            // count change together because the face test checks indices against the count.
            if (d && type == 3) s->vertices = d, s->vertex_count = n;
            if (d && type == 11) s->normals = d, s->normal_count = n;
        } else if (type == 2 || type == 4 || type == 5 || type == 6) {
            // The transforms change the draw state as in the walk; the face test reads
            // the corners as stored, so they do not move the faces.
            const uint32_t bytes = type == 2 ? 48 : type == 5 ? 36 : 12;
            const uint8_t* d = VekNativeOpt_NodeData(model, node, bytes);
            if (d && type == 4)
                for (int i = 0; i < 3; ++i) s->origin[i] += Vek98_ReadF32(d + 4 * i);
        }
    }
    return test_children(model, node, s, a, b, depth);
}

}  // namespace

// Sums sunlight and local lights into pv->shade, which ends in 0 to 1. The normal n, the position
// v and the lights must share the model's space.
void RenderScene_ComputeVertexLighting(const Vek98MeshEntry* entry, Vek98ProjVertex* pv, const float n[3],
                                       const float v[3])
{
    const VekObject* object = entry->state.object;
    // Objects of these two genera are drawn at full brightness, with no light or occlusion test.
    if (object && (object->genus == 6 || object->genus == 7)) {
        pv->shade = 1.0f;
        return;
    }
    float shade = ((float)rotlightX * n[0] + (float)rotlightY * n[1] + (float)rotlightZ * n[2]) / 40960.0f;
    if (shade < 0) {
        shade = 0;
    } else {
        // The sun has a direction but no position, so the segment ends at the vertex displaced by
        // the sun vector.
        const float to[3] = {v[0] + (float)rotlightX, v[1] + (float)rotlightY, v[2] + (float)rotlightZ};
        if (blocked(object, v, to)) shade = 0;
    }
    const int32_t most = VEK_LOCAL_LIGHTS;
    const int32_t count = localLightCnt < most ? (int32_t)localLightCnt : most;
    const float* eye = entry->state.eye_position;
    // Stops once the vertex is fully lit, which also saves the remaining occlusion walks.
    for (int32_t i = 0; i < count && shade < 1.0f; ++i) {
        const float l[3] = {(float)localLights[i][0], (float)localLights[i][1], (float)localLights[i][2]};
        const float intensity = (float)localLights[i][3];
        if (blocked(object, v, l)) continue;
        const float d3[3] = {l[0] - v[0], l[1] - v[1], l[2] - v[2]};
        // A light at the vertex itself: the distance stays a usable divisor.
        float d = approximate_length(d3, 1.0f, 0.2941f);
        if (d < 1.0f) d = 1.0f;
        float specular = 0;
        // A light well behind the surface gives no highlight, but its distance term below still
        // counts.
        if (Math3D_Dot3(n, d3) / d >= -0.3f) {
            const float h[3] = {eye[0] - v[0] + d3[0], eye[1] - v[1] + d3[1], eye[2] - v[2] + d3[2]};
            // These weights give roughly half the length of h, which the 0.5 in the next step
            // balances, so s comes out near the cosine between h and a unit normal.
            float hl = approximate_length(h, 0.4632f, 0.1936f);
            if (hl < 1.0f) hl = 1.0f;
            const float s = 0.5f * Math3D_Dot3(h, n) / hl;
            // Below the cut-off the power is negligible: 0.5 to the 48th is about 4e-15.
            if (s >= 0.5f) specular = powf(s, 48.0f);
        }
        // The distance term ignores the angle to the light: at d = 100 an intensity of 100 adds
        // 0.5 before any highlight.
        const float contribution = (0.5f / d + specular) * intensity;
        if (contribution > 0) {
            shade += contribution;
            if (shade >= 1.0f) shade = 1.0f;
        }
    }
    pv->shade = shade;
}

int32_t FlightModel_IsLightSegmentBlocked(const VekObject* object, const float start[3], const float end[3])
{
    if (!g_modelSelfOcclusionEnabled || !object) return 0;
    const VekNativeOpt* model = VekNativeOpt_Acquire(object->species);
    if (!model) return 0;
    OptDrawState state;
    memset(&state, 0, sizeof state);
    state.object = object;
    state.model = model;
    // Steps of 4 hit elements 0, 4 and 8, the diagonal, which makes both matrices identities.
    for (int i = 0; i < 3; ++i) state.model_to_eye[i * 4] = state.eye_to_model[i * 4] = 1.0f;
    for (int32_t r = 0; r < model->root_count; ++r)
        if (FlightModel_TestLightSegmentAgainstNode(model, model->roots[r], &state, start, end)) return 1;
    return 0;
}

int32_t FlightModel_TestLightSegmentAgainstNode(const VekNativeOpt* model, const VekNativeOptNode* node,
                                                OptDrawState* state, const float start[3], const float end[3])
{
    if (!model || !state) return 0;
    // A fresh budget for each call, so a large root can't use up the visits of the next one.
    s_visits = VEK98_WALK_VISITS;
    return test_node(model, node, state, start, end, 0);
}

// For each face, rejects by extent, finds where the segment crosses the face's plane, then checks
// that the crossing lies within the corners. It needs vertices and faces already in the state and
// reports no hit without them.
int32_t FlightModel_TestLightSegmentAgainstFaces(const OptDrawState* s, const float a[3], const float b[3])
{
    if (!s->faces || !s->vertices) return 0;
    for (int32_t f = 0; f < s->face_count; ++f) {
        const uint8_t* face = s->faces + (size_t)f * VEK98_FACE_BYTES;
        float c[4][3];
        int32_t corners = 0;
        bool bad = false;
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t index = Vek98_ReadI32(face + 4 * k);
            // An index of -1 ends the corner list early, as for a triangle.
            if (index == -1) break;
            if (index < 0 || index >= s->vertex_count) {
                bad = true;
                break;
            }
            for (int i = 0; i < 3; ++i) c[corners][i] = Vek98_ReadF32(s->vertices + (size_t)index * 12 + 4 * i);
            ++corners;
        }
        if (bad || corners < 3) continue;
        // Extent: both endpoints beyond every corner on the same side of one axis.
        bool outside = false;
        for (int axis = 0; axis < 3 && !outside; ++axis) {
            float lo = c[0][axis], hi = c[0][axis];
            for (int32_t k = 1; k < corners; ++k) lo = fminf(lo, c[k][axis]), hi = fmaxf(hi, c[k][axis]);
            outside = (a[axis] < lo && b[axis] < lo) || (a[axis] > hi && b[axis] > hi);
        }
        if (outside) continue;
        float nrm[3];
        for (int i = 0; i < 3; ++i) nrm[i] = Vek98_ReadF32(s->face_normals + (size_t)f * 12 + 4 * i);
        const float sa[3] = {a[0] - c[0][0], a[1] - c[0][1], a[2] - c[0][2]};
        const float sb[3] = {b[0] - c[0][0], b[1] - c[0][1], b[2] - c[0][2]};
        const float d0 = Math3D_Dot3(sa, nrm), d1 = Math3D_Dot3(sb, nrm);
        // The start must be at least 40 off the plane (scaled by the normal's length) and the end
        // strictly on the other side. A face that contains the lit vertex has d0 near 0 and so
        // can't shadow it.
        if (!((d0 <= -40.0f && d1 > 0) || (d0 >= 40.0f && d1 < 0))) continue;
        // The signs differ here, so the divisor is never zero. With d0 = -50 and d1 = 150, t = -50
        // / -200 = 0.25, a quarter of the way along.
        const double t = (double)d0 / ((double)d0 - (double)d1);
        double x[3];
        for (int i = 0; i < 3; ++i) x[i] = (double)a[i] + t * ((double)b[i] - (double)a[i]);
        const float ax = fabsf(nrm[0]), ay = fabsf(nrm[1]), az = fabsf(nrm[2]);
        int u = 0, w = 1;  // the two axes kept
        // Drops the axis on which the normal is largest, since the face keeps its greatest area in
        // that projection and can't collapse to a line.
        if (az >= ax && az >= ay) u = 0, w = 1;
        else if (ay > ax) u = 0, w = 2;
        else u = 1, w = 2;
        int32_t positive = 0, negative = 0;
        for (int32_t k = 0; k < corners; ++k) {
            const float* p = c[k];
            const float* q = c[(k + 1) % corners];
            const double e = ((double)q[u] - p[u]) * (x[w] - p[w]) - ((double)q[w] - p[w]) * (x[u] - p[u]);
            if (e >= 0) ++positive;
            else ++negative;
        }
        // The crossing is inside a convex face when it lies on the same side of every edge;
        // accepting either sign makes the winding irrelevant.
        if (positive == corners || negative == corners) return 1;
    }
    return 0;
}

int32_t FlightModel_ToggleSelfOcclusion(void)
{
    g_modelSelfOcclusionEnabled = !g_modelSelfOcclusionEnabled;
    return g_modelSelfOcclusionEnabled;
}

int32_t FlightModel_GetSelfOcclusion(void) { return g_modelSelfOcclusionEnabled; }
