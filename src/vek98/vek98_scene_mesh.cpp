/*
 * Turns each face-data node handed over by the model walk into drawable faces: it drops back
 * faces, projects and lights the vertices and derives a texture mapping per face. A scene runs
 * from Vek98Scene_Initialize through a RenderScene_DrawSceneMesh call per node to
 * Vek98Scene_DrawVisibleFaces. In software the faces go to the span buffer and stay queued for the
 * rasteriser. With Direct3D they are clipped and staged at once as triangles, and
 * Vek98Scene_FlushBatch submits them when a batch fills or the scene ends. The remap table and
 * projected vertex list are shared scratch, restarted for each mesh.
 */
#include "vek98/vek98_scene_mesh.h"

#include "assets/vek_native_opt.h"
#include "game/render/anim.h"
#include "game/render/logbuf2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/flight/vek_world.h"
#include "platform/nimbra_log.h"
#include "vek98/std3d_texture.h"
#include "vek98/vek98_flight_surface.h"
#include "vek98/vek98_lighting.h"
#include "vek98/vek98_render_texture.h"
#include "vek98/vek98_span_buffer.h"
#include "vek98/vek98_span_raster.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// The queue and the face list are fixed arrays because each visible face keeps a pointer to its
// mesh entry, so entries must not move while faces are queued.
Vek98MeshEntry g_meshQueue[VEK98_MESH_QUEUE];
int32_t g_meshQueueIndex;
Vek98VisibleFace g_visFaceList[VEK98_VISIBLE_FACES];
int32_t g_visFaceCount, g_visFaceDrawStartIndex;
// Holds the current mesh's projected vertices at the front; the room behind them takes the split
// and clip vertices of one face at a time.
Vek98ProjVertex* g_projVertList;
int32_t g_projVertCount, g_projVertCapacity;
// Maps a model vertex to its place in the current mesh's projected list, -1 while it has not been
// projected.
int32_t* g_vertexRemap;
int32_t g_modelVertexCapacity;
int32_t g_phongSlotIndex, g_phongSlotStride;
float g_invProjScale = 1.0f;
Vek98LightSample g_scenePhongData[VEK98_PHONG_SLOTS][VEK98_PHONG_ENTRIES];
int32_t g_sw3dLightSampleCacheSceneStampBase;
float g_meshEyePos[3];

D3DTLVERTEX g_flightVertexBuffer[VEK98_STAGED_VERTICES];
Std3DTriangle g_triBuffer[VEK98_STAGED_TRIANGLES];
// g_d3dIndexCount counts triangles in g_triBuffer, not single indices.
int32_t g_d3dVertexCount, g_d3dIndexCount;
int32_t g_maxBatchVerts, g_maxBatchTris;
float g_flightVpOriginX, g_flightVpOriginY;
// Set at the start of a Direct3D scene and cleared once the first face is staged; meanwhile
// vertices get alpha 0xFE, and that face's first triangle gets the blend state.
int32_t g_capVertexAlpha;
int32_t g_drawSceneEffects;

namespace {

const char* kLog = "vek.flight";

// The entries must stand in the member order of Vek98SceneBatchApi, since they are matched by
// position.
const Vek98SceneBatchApi kStd3D = {std3D_StartScene,        std3D_LockExecuteBuffer, std3D_AddVertices,
                                   std3D_BeginInstructions, std3D_AddTriangles,      std3D_ExecuteBuffer,
                                   std3D_EndScene};
Vek98SceneBatchApi s_batch = kStd3D;
Vek98SceneMeshObserver s_mesh_observer;
Vek98SceneFrameObserver s_frame_observer;
bool s_batch_failure_logged;

// Textures whose glow overlay could not be made, so that they are not tried again
// every frame; the model's own names stay untouched. Each is known by its model's
// serial number and its Texture node's name: a model parsed later never has a freed
// one's serial, so a new model at a reused address is tried afresh. The memo is
// emptied when the flight's models are released.
struct NoOverlay {
    // 0 marks an unused slot; Vek98Scene_OverlayFailureCount relies on it.
    uint64_t model;
    // Compared as a pointer, not as text, so it matches the same name storage in the model rather
    // than an equal string elsewhere.
    const char* name;
};
enum : int32_t { NO_OVERLAY_MEMO = 256 };
NoOverlay s_no_overlay[NO_OVERLAY_MEMO];
// Next slot to write. The memo is a ring: the 257th failure overwrites the oldest, and that
// texture is then tried again.
int32_t s_no_overlay_next;

bool no_overlay_remembered(const OptDrawState& s)
{
    // Without a model there is no serial to key on, so such a mesh is not remembered and its
    // overlay is tried afresh.
    if (!s.model) return false;
    for (const NoOverlay& n : s_no_overlay)
        if (n.model == s.model->serial && n.name == s.texture_name) return true;
    return false;
}

void remember_no_overlay(const OptDrawState& s)
{
    if (!s.model) return;
    s_no_overlay[s_no_overlay_next] = NoOverlay{s.model->serial, s.texture_name};
    s_no_overlay_next = (s_no_overlay_next + 1) % NO_OVERLAY_MEMO;
}

float cx(void) { return (float)halfpixelswide; }
float cy(void) { return (float)halfpixelsdeep + (float)transfm2_screenyoffset; }

void read3(const uint8_t* p, float out[3])
{
    for (int i = 0; i < 3; ++i) out[i] = Vek98_ReadF32(p + 4 * i);
}

const uint8_t* face_record(const OptDrawState& s, int32_t face) { return s.faces + (size_t)face * VEK98_FACE_BYTES; }
// A face record is read as groups of four 32-bit integers, one per corner: group 0 holds vertex
// indices, 2 texture coordinates and 3 normals. Corner 2's texture coordinate index is thus at
// byte 16 * 2 + 4 * 2 = 40.
int32_t face_int(const uint8_t* face, int32_t field, int32_t k) { return Vek98_ReadI32(face + 16 * field + 4 * k); }

// The face's corner count (3 or 4), or 0 when an index is out of range.
int32_t checked_corners(const OptDrawState& s, const uint8_t* face)
{
    int32_t corners = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t v = face_int(face, 0, k);
        // A vertex index of -1 ends the corner list, which is how a triangle is told from a quad.
        if (v == -1) break;
        if (v < 0 || v >= s.vertex_count) return 0;
        if (s.texcoords) {
            const int32_t t = face_int(face, 2, k);
            if (t < 0 || t >= s.texcoord_count) return 0;
        }
        // Normals flagged as in place are not range-checked here; corner_normal falls back to the
        // face normal for them instead of the whole face being dropped.
        if (s.normals && !s.normals_in_place) {
            const int32_t n = face_int(face, 3, k);
            if (n < 0 || n >= s.normal_count) return 0;
        }
        ++corners;
    }
    return corners >= 3 ? corners : 0;
}

void corner_uv(const OptDrawState& s, const uint8_t* face, int32_t k, float* u, float* v)
{
    *u = *v = 0;
    if (!s.texcoords) return;
    const int32_t t = face_int(face, 2, k);
    *u = Vek98_ReadF32(s.texcoords + (size_t)t * 8);
    *v = Vek98_ReadF32(s.texcoords + (size_t)t * 8 + 4);
}

void corner_normal(const OptDrawState& s, const uint8_t* face, int32_t f, int32_t k, float out[3])
{
    // The index is tested again because checked_corners lets it through unchecked when
    // normals_in_place is set. The normals may also be absent altogether.
    const int32_t n = face_int(face, 3, k);
    if (s.normals && n >= 0 && n < s.normal_count) read3(s.normals + (size_t)n * 12, out);
    else read3(s.face_normals + (size_t)f * 12, out);  // beyond the model image
}

void eye_of(const OptDrawState& s, const float m[3], float out[3])
{
    // The rotation works in place, so the model-space point is copied first and stays usable for
    // lighting.
    out[0] = m[0], out[1] = m[1], out[2] = m[2];
    Math3D_RotateVec3(out, s.model_to_eye);
    for (int i = 0; i < 3; ++i) out[i] += s.origin[i];
}

void cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Projects the face's vertices and computes its texture mapping.
void project_face(Vek98MeshEntry* e, Vek98VisibleFace* vf)
{
    // Vertices shared between faces are projected and lit once, by the first visible face that
    // reaches them, so they keep that face's normal and texture coordinates.
    // RenderScene_DrawMeshFaces later splits a vertex whose coordinates differ in another face.
    // The g_vertexRemap entries of the mesh must be -1 before its first face.
    const OptDrawState& s = e->state;
    const uint8_t* face = face_record(s, vf->face);
    const float pf = (float)perspFactor;
    float t1[3], t2[3];
    read3(s.texturing + (size_t)vf->face * 24, t1);
    read3(s.texturing + (size_t)vf->face * 24 + 12, t2);
    // The two texturing vectors are the steps through space for one unit of u and of v. They are
    // directions, so they are rotated into eye space without adding the origin.
    Math3D_RotateVec3(t1, s.model_to_eye);
    Math3D_RotateVec3(t2, s.model_to_eye);
    float q_max = 0, q_min = pf, q_sum = 0;
    int32_t corners = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t vi = face_int(face, 0, k);
        if (vi == -1) break;
        ++corners;
        float q;
        if (g_vertexRemap[vi] < 0) {
            const int32_t index = e->projected_vertex_count++;
            g_vertexRemap[vi] = index;
            Vek98ProjVertex* pv = &g_projVertList[e->first_projected_vertex + index];
            float m[3], eye[3];
            read3(s.vertices + (size_t)vi * 12, m);
            eye_of(s, m, eye);
            if (eye[2] < 1.0f) {
                // A vertex nearer than z = 1 is not divided by its depth. It keeps its eye x and
                // y, and q becomes z - 1, which is negative and so marks it: z = 0.25 gives q =
                // -0.75. Code that reads q must test the sign first.
                pv->x = eye[0], pv->y = eye[1], pv->q = eye[2] - 1.0f;
                vf->near_flag = -1;
                // For the face's q range a near vertex counts as lying at z = 1, where q equals
                // perspFactor.
                q = pf;
            } else {
                q = pf / eye[2];
                pv->x = cx() + eye[0] * q;
                pv->y = cy() + eye[1] * q;
                pv->q = q;
            }
            float n[3];
            corner_normal(s, face, vf->face, k, n);
            RenderScene_ComputeVertexLighting(e, pv, n, m);
            if (g_useHardware3D) corner_uv(s, face, k, &pv->u, &pv->v);
            g_projVertCount = e->first_projected_vertex + e->projected_vertex_count;
        } else {
            const Vek98ProjVertex* pv = &g_projVertList[e->first_projected_vertex + g_vertexRemap[vi]];
            q = pv->q;
            // The vertex was found too near by an earlier face; this face needs its own near flag,
            // or it would be clipped without the near plane.
            if (q < 0) {
                q = pf;
                vf->near_flag = -1;
            }
        }
        q_max = fmaxf(q_max, q);
        q_min = fminf(q_min, q);
        q_sum += q;
    }
    vf->q_max = q_max;
    vf->q_min = q_min;
    memset(vf->gradient, 0, sizeof vf->gradient);
    vf->level_metric = 0;
    // An untextured face keeps the zero gradient and metric set above, which selects the full-size
    // level.
    if (!s.texcoords) return;
    float m[3], p[3], ua, va;
    read3(s.vertices + (size_t)face_int(face, 0, 0) * 12, m);
    eye_of(s, m, p);
    corner_uv(s, face, 0, &ua, &va);
    // Steps back from the first corner by its own u and v to the eye-space point where both are 0,
    // the origin of the mapping.
    const float q0[3] = {p[0] - ua * t1[0] - va * t2[0], p[1] - ua * t1[1] - va * t2[1], p[2] - ua * t1[2] - va * t2[2]};
    float n[3];
    cross(t1, t2, n);
    if (n[0] == 0 && n[1] == 0 && n[2] == 0) n[0] = 0, n[1] = 0, n[2] = 1;
    // The face's plane is n . P = d, so 1/z at a screen point is linear in the screen coordinates
    // with n / d as its coefficients. The same holds for u/z and v/z, which gives the nine
    // gradient terms.
    const float d = Math3D_Dot3(q0, n);
    float* g = vf->gradient;
    const float x0 = cx(), y0 = cy();
    bool mapped = d != 0;
    if (mapped) {
        const float sc = g_invProjScale / d;
        g[0] = (t2[1] * q0[2] - q0[1] * t2[2]) * sc;
        g[1] = (q0[0] * t2[2] - t2[0] * q0[2]) * sc;
        // The constant terms are moved from the view centre to screen (0, 0), so the rasteriser
        // can use plain screen coordinates. Hence g[0] and g[1] must be set before this line.
        g[2] = (t2[0] * q0[1] - q0[0] * t2[1]) / d - (g[0] * x0 + g[1] * y0);
        g[3] = (q0[1] * t1[2] - t1[1] * q0[2]) * sc;
        g[4] = (t1[0] * q0[2] - q0[0] * t1[2]) * sc;
        g[5] = (q0[0] * t1[1] - t1[0] * q0[1]) / d - (g[3] * x0 + g[4] * y0);
        g[6] = n[0] * sc;
        g[7] = n[1] * sc;
        g[8] = n[2] / d - (g[6] * x0 + g[7] * y0);
        // A very small d can overflow the divisions; one infinite or undefined term sends the face
        // to the constant mapping below.
        for (int i = 0; i < 9 && mapped; ++i) mapped = std::isfinite(g[i]);
    }
    if (!mapped) {
        // The face's plane passes through the eye: the first corner's mapping everywhere.
        const float w = 1.0f / fmaxf(p[2], 1.0f);
        memset(g, 0, 9 * sizeof(float));
        g[2] = ua * w, g[5] = va * w, g[8] = w;
    }
    // Mean depth taken from the average q, so near corners weigh more than in a plain average of
    // z.
    const double z = q_sum > 0 ? (double)pf * corners / (double)q_sum : 0.0;
    // Roughly the texels covered by one pixel at that depth, times 256. A metric of 256 is one
    // texel per pixel, and each halving of the texture divides it by 4.
    const double metric = z * z * fabs((double)g[0] * g[4] - (double)g[1] * g[3]) * (double)s.texture.width *
                          (double)s.texture.height * 256.0;
    // The comparison also fails for an undefined value, so the conversion to int32_t stays in
    // range.
    vf->level_metric = metric < (double)INT32_MAX ? (int32_t)metric : INT32_MAX;
}

}  // namespace

void Vek98Scene_TextureLevel(const Vek98Texture& t, int32_t metric, int32_t* offset, int32_t* w, int32_t* h)
{
    *offset = 0, *w = t.width, *h = t.height;
    // Only a texture whose base size is exactly width x height is treated as having smaller levels
    // behind it; others stay at full size.
    if (t.base_size != t.width * t.height) return;
    // For a 64 x 64 texture with metric 5000: 32 x 32 at offset 4096 (1250), 16 x 16 at 5120
    // (312), then 8 x 8 at 5376 (78), where it stops. That needs a total size of at least 5440.
    while (metric > 256 && *w != 8 && *h != 8 && *w > 1 && *h > 1) {
        const int32_t next = *offset + *w * *h;
        if (next + (*w / 2) * (*h / 2) > t.total_size) break;  // the levels end early
        *offset = next, *w /= 2, *h /= 2, metric /= 4;
    }
}

namespace {

void log_batch_failure(const char* step)
{
    // One failure is logged per run of the program; a lasting device fault would otherwise fill
    // the log at every batch.
    if (s_batch_failure_logged) return;
    s_batch_failure_logged = true;
    Nimbra_LogError(kLog, "VEK98 Direct3D batch: %s failed; the batch is dropped", step);
}

}  // namespace

bool Vek98Scene_FlushBatch(void)
{
    bool ok = true;
    if (g_d3dVertexCount > 0 && g_d3dIndexCount > 0) {
        // When the scene cannot be started, end_scene is not called; once started, it is ended
        // even if a step in between failed.
        if (!s_batch.start_scene()) {
            log_batch_failure("BeginScene");
            ok = false;
        } else {
            if (!s_batch.lock_execute_buffer()) log_batch_failure("the execute-buffer lock"), ok = false;
            else if (!s_batch.add_vertices(g_flightVertexBuffer, (uint32_t)g_d3dVertexCount))
                log_batch_failure("adding vertices"), ok = false;
            else if (!s_batch.begin_instructions()) log_batch_failure("the instruction start"), ok = false;
            else if (!s_batch.add_triangles(g_triBuffer, (uint32_t)g_d3dIndexCount))
                log_batch_failure("adding triangles"), ok = false;
            if (ok && !s_batch.execute_buffer()) log_batch_failure("Execute"), ok = false;
            if (!s_batch.end_scene()) log_batch_failure("EndScene"), ok = false;
        }
    }
    // The counts are emptied on failure too, so a batch is dropped rather than submitted again.
    // Vertex indices held by a caller are stale from here on.
    g_d3dVertexCount = 0;
    g_d3dIndexCount = 0;
    return ok;
}

// The table is copied, so the caller's need not outlive the call.
void Vek98Scene_SetBatchApi(const Vek98SceneBatchApi* api) { s_batch = api ? *api : kStd3D; }
void Vek98Scene_SetMeshObserver(Vek98SceneMeshObserver observer) { s_mesh_observer = observer; }
void Vek98Scene_SetFrameObserver(const Vek98SceneFrameObserver* observer)
{
    s_frame_observer = observer ? *observer : Vek98SceneFrameObserver{};
}

// Must have made room for a mesh before RenderScene_DrawSceneMesh gets it, because that drops a
// mesh with more vertices than the capacity. Old contents are not carried over, so it must not run
// while a mesh is being processed.
bool RenderScene_ReserveVertices(int32_t n)
{
    if (n <= g_modelVertexCapacity) return true;
    // The cap keeps 4 * n + 32 well within int32_t.
    if (n > (1 << 22)) return false;
    const int32_t projected = 4 * n + 32;
    // Both new blocks are obtained before the old ones are freed, so a failure leaves the old
    // stores and capacities in step.
    auto* list = (Vek98ProjVertex*)malloc((size_t)projected * sizeof(Vek98ProjVertex));
    auto* remap = (int32_t*)malloc((size_t)n * sizeof(int32_t));
    if (!list || !remap) {
        free(list);
        free(remap);
        return false;
    }
    free(g_projVertList);
    free(g_vertexRemap);
    g_projVertList = list;
    g_vertexRemap = remap;
    g_projVertCapacity = projected;
    g_modelVertexCapacity = n;
    return true;
}

void Vek98Scene_Initialize(int32_t new_frame)
{
    if (s_frame_observer.initialize) s_frame_observer.initialize(new_frame);
    if (new_frame) {
        g_visFaceDrawStartIndex = g_visFaceCount = g_meshQueueIndex = g_phongSlotIndex = 0;
        size_t mask_size = 0;
        const uint8_t* mask = Vek98Spans_CockpitMask(&mask_size);
        Vek98Spans_ResetFrame(mask, mask_size);
    } else {
        // A further scene in the same frame keeps the queued faces and marks where its own begin.
        g_visFaceDrawStartIndex = g_visFaceCount;
    }
    g_phongSlotStride = (pixelswide + 15) / 16;
    // A stamp's row part is below pixelsdeep, so samples left by the previous scene cannot match a
    // stamp of this one.
    g_sw3dLightSampleCacheSceneStampBase += pixelsdeep;
    g_invProjScale = perspFactor ? 1.0f / (float)perspFactor : 1.0f;
    if (!g_useHardware3D) return;
    g_d3dIndexCount = g_d3dVertexCount = 0;
    g_capVertexAlpha = 1;
    g_flightVpOriginX = (float)displaycorner_columns;
    g_flightVpOriginY = (float)displaycorner_lines;
    const Std3DDevice* d = g_pStd3DCurDevice;
    const uint32_t verts = d ? std3D_VertexLimit(d->max_vertex_count) : 256;
    g_maxBatchVerts = verts < 256 ? (int32_t)verts : 256;
    const int64_t buffer = d && d->max_buffer_size ? (int64_t)d->max_buffer_size : 65536;
    // Budgets 64 bytes for each vertex and 24 for each triangle. A 20000-byte buffer with 256
    // vertices leaves 3616 bytes, so 150 triangles; the default 65536 would give 2048 and is cut
    // to 256. With a limit of 0 RenderScene_DrawMeshFaces skips the faces.
    const int64_t tris = (buffer - 64 * (int64_t)g_maxBatchVerts) / 24;
    g_maxBatchTris = tris > 256 ? 256 : tris < 0 ? 0 : (int32_t)tris;
}

void RenderScene_CullMeshFacesFromView(Vek98MeshEntry* e)
{
    const OptDrawState& s = e->state;
    memcpy(g_meshEyePos, s.eye_position, sizeof g_meshEyePos);
    e->first_visible_face = g_visFaceCount;
    e->visible_face_count = 0;
    for (int32_t f = 0; f < s.face_count && g_visFaceCount < VEK98_VISIBLE_FACES; ++f) {
        const uint8_t* face = face_record(s, f);
        if (!checked_corners(s, face)) continue;  // a face naming missing data is dropped
        float a[3], n[3];
        read3(s.vertices + (size_t)face_int(face, 0, 0) * 12, a);
        read3(s.face_normals + (size_t)f * 12, n);
        const float to_eye[3] = {s.eye_position[0] - a[0], s.eye_position[1] - a[1], s.eye_position[2] - a[2]};
        // Written as a negated test so that an undefined product also drops the face; a face seen
        // exactly edge-on is kept.
        if (!(Math3D_Dot3(to_eye, n) >= 0)) continue;
        Vek98VisibleFace* vf = &g_visFaceList[g_visFaceCount++];
        memset(vf, 0, sizeof *vf);
        vf->face = f;
        vf->entry = e;
        vf->light_slot = g_scenePhongData[g_phongSlotIndex];
        // When the slots run out, the remaining faces share the last one instead of running past
        // the array.
        if (g_phongSlotIndex < VEK98_PHONG_SLOTS - 1) ++g_phongSlotIndex;
        ++e->visible_face_count;
    }
}

void RenderScene_DrawSceneMesh(const OptDrawState* state)
{
    if (!state) return;
    if (s_mesh_observer) s_mesh_observer(state);
    g_projVertCount = 0;
    // The test uses the mesh's full face count before culling, so a mesh is dropped whole rather
    // than drawn in part.
    if (g_meshQueueIndex >= VEK98_MESH_QUEUE || g_visFaceCount + state->face_count > VEK98_VISIBLE_FACES) return;
    if (!state->vertices || !state->faces || state->face_count <= 0 || state->vertex_count > g_modelVertexCapacity ||
        !g_vertexRemap || !g_projVertList)
        return;
    const int32_t faces_before = g_visFaceCount;
    Vek98MeshEntry* e = &g_meshQueue[g_meshQueueIndex];
    memset(e, 0, sizeof *e);
    // The entry takes its own copy of the draw state, because software faces are drawn at the end
    // of the scene, after the walk has moved on.
    e->state = *state;
    RenderScene_CullMeshFacesFromView(e);
    if (e->visible_face_count == 0) return;
    e->first_projected_vertex = g_projVertCount;
    e->projected_vertex_count = 0;
    for (int32_t i = 0; i < state->vertex_count; ++i) g_vertexRemap[i] = -1;
    for (int32_t i = 0; i < e->visible_face_count; ++i) project_face(e, &g_visFaceList[e->first_visible_face + i]);
    if (g_useHardware3D) {
        RenderScene_DrawMeshFaces(e);
        // The faces are already staged, so their list places and the mesh entry, whose index is
        // not advanced, are reused by the next mesh.
        g_visFaceCount = faces_before;
    } else {
        // Has to happen before the next mesh, which overwrites the projected vertices and the
        // remap table.
        Vek98Spans_EnterMesh(e);
        ++g_meshQueueIndex;
    }
}

int32_t RenderScene_EmitFlightVertex(int32_t index, const Vek98ProjVertex* base)
{
    if (g_d3dVertexCount >= VEK98_STAGED_VERTICES || g_d3dIndexCount > VEK98_STAGED_TRIANGLES) return -1;
    const Vek98ProjVertex& p = base[index];
    const float pf = (float)perspFactor;
    const float q = p.q < 0 ? pf : p.q;
    // Maps depth z = pf / q to 1 at the eye and towards 0 far away; z = 2048 gives 0.5. When
    // g_std3DZBufferBitDepth is 2 the direction is reversed.
    float sz = 1.0f / ((pf / q) / 2048.0f + 1.0f);
    if (g_std3DZBufferBitDepth == 2) sz = 1.0f - sz;
    const float lit = 320.0f * p.shade;
    // Grey level from 48 to 255: shade 0.5 gives 160 + 48 = 208, and from about 0.65 upwards it
    // stays at 255. A negative or undefined shade gives 48.
    const int32_t c = !(lit > 0) ? 48 : lit >= 207.0f ? 255 : (int32_t)lit + 48;
    const uint32_t alpha = g_capVertexAlpha ? 0xFEu : 0xFFu;
    D3DTLVERTEX& v = g_flightVertexBuffer[g_d3dVertexCount];
    v.sx = p.x + g_flightVpOriginX;
    v.sy = p.y + g_flightVpOriginY;
    v.sz = sz;
    v.rhw = q;
    v.color = alpha << 24 | (uint32_t)c << 16 | (uint32_t)c << 8 | (uint32_t)c;
    v.specular = 0;
    v.tu = p.u;
    v.tv = p.v;
    return g_d3dVertexCount++;
}

void RenderScene_DrawMeshFaces(Vek98MeshEntry* e)
{
    const OptDrawState& s = e->state;
    const int32_t mesh_vertices = e->projected_vertex_count;
    Vek98ProjVertex* verts = g_projVertList + e->first_projected_vertex;
    uint32_t* emitted = Vek98Display_ReserveEmittedVertexMap((uint32_t)(mesh_vertices > 0 ? mesh_vertices : 1));
    if (!emitted) return;  // the mesh cannot be staged
    // Forgets which mesh vertices are staged. Needed at the start of a mesh and after a flush,
    // since the recorded indices belong to another mesh or to a batch that is gone.
    auto reset_map = [&]() {
        for (int32_t i = 0; i < mesh_vertices; ++i) emitted[i] = 0xFFFFFFFFu;
    };
    reset_map();
    // The clip limit counts from this mesh's first vertex, as do the indices the clipper works
    // with.
    g_clipVertLimit = g_projVertCapacity - e->first_projected_vertex;
    const bool bilinear = g_bilinearEnabled != 0;
    const uint32_t opaque_state = bilinear ? VEK98_STATE_OPAQUE : VEK98_STATE_OPAQUE_POINT;
    const uint32_t blend_state = bilinear ? VEK98_STATE_BLEND : VEK98_STATE_BLEND_POINT;
    const VekObject* object = s.object;
    const bool plain_object = object && (object->genus == 6 || object->genus == 7);
    const uint16_t* second = static_cast<const uint16_t*>(s.second_shade_table);
    const uint8_t* previous_texels = nullptr;
    Std3DTextureNode* opaque = nullptr;
    Std3DTextureNode* overlay = nullptr;
    for (int32_t i = 0; i < e->visible_face_count; ++i) {
        Vek98VisibleFace* vf = &g_visFaceList[e->first_visible_face + i];
        const uint8_t* face = face_record(s, vf->face);
        g_clipVertCursor = mesh_vertices;  // clip and split vertices live for one face
        // a. Square-only devices: the shorter side is doubled until square.
        float su = 1, sv = 1;
        // The texture coordinates shrink with the doubling: a 64 x 16 texture has its height
        // doubled twice, so sv becomes 0.25.
        if (g_pStd3DCurDevice && g_pStd3DCurDevice->square_only) {
            int32_t w = s.texture.width, h = s.texture.height;
            while (w < h) w *= 2, su *= 0.5f;
            while (h < w) h *= 2, sv *= 0.5f;
        }
        // b. Corners, split where this face's coordinates differ.
        g_clipCountA = 0;
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t vi = face_int(face, 0, k);
            if (vi == -1) break;
            int32_t index = g_vertexRemap[vi];
            float u, v;
            corner_uv(s, face, k, &u, &v);
            u *= su, v *= sv;
            // The copy keeps position, depth and shade and differs in u and v alone. Changing the
            // shared vertex instead would spoil the faces that already use it.
            if (verts[index].u != u || verts[index].v != v) {
                if (g_clipVertCursor >= g_clipVertLimit) break;
                const int32_t copy = g_clipVertCursor++;
                verts[copy] = verts[index];
                verts[copy].u = u, verts[copy].v = v;
                index = copy;
            }
            g_clipIdxA[g_clipCountA++] = index;
        }
        // c. Clip.
        RenderClip_ClipPolygon(verts, vf->near_flag < 0);
        vf->near_flag = pixelsdeep;
        const int32_t n = g_clipCountA;
        if (n < 3) continue;
        // The face must fit one execute buffer: flush first when it would not (its
        // vertices are then staged again in the new batch).
        const bool glow_possible = !plain_object && second && second[VEK98_SHADE_DARK_COUNT] != 0 && s.texture_name &&
                                   s.texture_name[0] != '_' && !no_overlay_remembered(s);
        // Room is reserved for the overlay before it is known whether one can be made: a glowing
        // quad needs 8 vertices and 4 triangles. Face and overlay therefore land in the same
        // batch.
        const int32_t need_vertices = glow_possible ? 2 * n : n;
        const int32_t need_triangles = glow_possible ? 2 * (n - 2) : n - 2;
        if (need_vertices > g_maxBatchVerts || need_triangles > g_maxBatchTris) continue;  // never fits
        if (g_d3dVertexCount + need_vertices > g_maxBatchVerts || g_d3dIndexCount + need_triangles > g_maxBatchTris) {
            Vek98Scene_FlushBatch();
            reset_map();
        }
        // d. Emit.
        int32_t staged[VEK98_CLIP_LIST];
        bool failed = false;
        for (int32_t k = 0; k < n && !failed; ++k) {
            const int32_t index = g_clipIdxA[k];
            // Mesh vertices are staged once per batch and shared between faces; split and clip
            // vertices have higher indices that the next face reuses, so they are staged afresh.
            if (index < mesh_vertices) {
                if (emitted[index] == 0xFFFFFFFFu) {
                    const int32_t at = RenderScene_EmitFlightVertex(index, verts);
                    if (at < 0) failed = true;
                    else emitted[index] = (uint32_t)at;
                }
                staged[k] = (int32_t)emitted[index];
            } else {
                staged[k] = RenderScene_EmitFlightVertex(index, verts);
                failed = staged[k] < 0;
            }
        }
        if (failed) break;
        // f. Texture level.
        int32_t offset = 0, lw = 0, lh = 0;
        Vek98Scene_TextureLevel(s.texture, vf->level_metric, &offset, &lw, &lh);
        const uint8_t* texels = s.texels + offset;
        // g. Textures of the level.
        if (texels != previous_texels) {
            // Textures are looked up when the texel address changes, which covers a new level too;
            // neighbouring faces on the same level reuse the last pair.
            previous_texels = texels;
            opaque = second ? RenderTexture_GetOrCreateOpaque(lw, lh, second + 2048, texels) : nullptr;
            overlay = nullptr;
            // A projectile or warhead never glows, and it puts the glow of its shade table
            // out: the table is shared, so every later face drawn with it has none either.
            // The table is the renderer's own copy (the hardware cache or the default
            // material), never the model's data.
            if (plain_object && second && second[VEK98_SHADE_DARK_COUNT] != 0)
                const_cast<uint16_t*>(second)[VEK98_SHADE_DARK_COUNT] = 0;
            if (glow_possible) {
                overlay = RenderTexture_GetOrCreateColorKey(lw, lh, const_cast<uint16_t*>(second), texels);
                // Only a failure at the full-size level is remembered; one at a smaller level does
                // not rule the texture out.
                if (!overlay && offset == 0) remember_no_overlay(s);
            }
        }
        // i. The glow overlay over copies of the face's vertices.
        if (overlay) {
            // The overlay needs vertices of its own because colour is stored per vertex: white
            // here, so the glow ignores the face's shading.
            int32_t first_copy = g_d3dVertexCount;
            for (int32_t k = 0; k < n; ++k) {
                g_flightVertexBuffer[g_d3dVertexCount] = g_flightVertexBuffer[staged[k]];
                g_flightVertexBuffer[g_d3dVertexCount].color = 0xFFFFFFFFu;
                ++g_d3dVertexCount;
            }
            for (int32_t k = 2; k < n; ++k)
                g_triBuffer[g_d3dIndexCount++] = Std3DTriangle{
                    {first_copy, first_copy + k - 1, first_copy + k}, blend_state, overlay};
        }
        // j. The face.
        for (int32_t k = 2; k < n; ++k) {
            // Both the overlay and the face are fans around their first corner, giving n - 2
            // triangles.
            const uint32_t flags = g_capVertexAlpha && k == 2 ? blend_state : opaque_state;
            g_triBuffer[g_d3dIndexCount++] = Std3DTriangle{{staged[0], staged[k - 1], staged[k]}, flags, opaque};
        }
        g_capVertexAlpha = 0;
    }
    g_clipVertLimit = 0;
}

// Belongs with the release of the flight's models, whose names the entries still point to.
void Vek98Scene_ForgetOverlayFailures(void)
{
    for (NoOverlay& n : s_no_overlay) n = NoOverlay{};
    s_no_overlay_next = 0;
}

int32_t Vek98Scene_OverlayFailureCount(void)
{
    int32_t n = 0;
    for (const NoOverlay& e : s_no_overlay) n += e.model != 0;
    return n;
}

void Vek98Scene_DrawVisibleFaces(void)
{
    if (s_frame_observer.draw_visible_faces) s_frame_observer.draw_visible_faces();
    if (!g_useHardware3D) {
        Vek98Raster_DrawVisibleFaces();
        return;
    }
    // Has to come before the flush: bitmaps staged into the batch go out with it, and the next
    // Vek98Scene_Initialize would discard whatever was left.
    anim_sort_and_draw_bitmaps_vek98(g_drawSceneEffects != 0);
    numbitmaps = 0;
    Vek98Scene_FlushBatch();
}

void Vek98Scene_UnlockSceneBuffers(void)
{
    if (s_frame_observer.unlock) s_frame_observer.unlock();
}
