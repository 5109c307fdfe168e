// The scene stage of the VEK98 OPT renderer: starts and ends a scene, takes every
// face-data node the model walk reaches, culls its back faces, transforms, projects
// and lights its vertices and computes each face's perspective texture mapping; with
// the Direct3D renderer it then clips the faces in screen space and stages them as
// transformed-and-lit triangles for the std3D layer, one execute buffer per batch.
// (With the software renderer the faces stay queued for the span renderer.)
//
// Eye space: x right, y down, z forward. q = perspFactor / z is a vertex's inverse
// depth; cx = halfpixelswide, cy = halfpixelsdeep + transfm2_screenyoffset.
// Main thread only.
#pragma once

#include "dx/dx5_types.h"
#include "vek98/std3d.h"
#include "vek98/vek98_flight_model.h"
#include "vek98/vek98_math.h"

#include <cstdint>

// A drawn mesh: the walk's draw state and where its faces and vertices went.
struct Vek98MeshEntry {
    OptDrawState state;
    int32_t first_visible_face;
    int32_t first_projected_vertex;
    int32_t first_edge;
    int32_t visible_face_count;
    int32_t projected_vertex_count;
    int32_t edge_count;
};

// A face that survived culling, with its texture mapping: at screen (sx, sy)
// u.w = G0 sx + G1 sy + G2, v.w = G3 sx + G4 sy + G5, w = G6 sx + G7 sy + G8 (w = 1/z).
struct Vek98Edge;
struct Vek98Span;
// One light-sample cache entry of a face: the sample at a 16-column boundary at the
// top of the current 16-row block and its change down to the next block.
struct Vek98LightSample {
    int32_t stamp;
    float top, change;
};
struct Vek98VisibleFace {
    int32_t face;
    Vek98MeshEntry* entry;
    int32_t near_flag;  // -1 while a vertex lies nearer than z = 1; pixelsdeep once handled
    float gradient[9];
    float shade_slope;
    // Where the face's shade is known: its left edge while it enters the span buffer,
    // the current span's start while it is filled (column and shade there).
    float source_x, source_shade;
    Vek98LightSample* light_slot;
    int32_t top_row, bottom_row;  // bottom exclusive
    float q_max, q_min;
    // Software renderer: the face's edges while it enters the span buffer and its own
    // span of every row from top_row to bottom_row - 1 (null where it has none).
    Vek98Edge* edges[5];
    int32_t edge_count;
    Vek98Span** row_spans;
    int32_t level_metric;
};

enum : int32_t {
    VEK98_MESH_QUEUE = 500,
    VEK98_VISIBLE_FACES = 5000,
    VEK98_STAGED_VERTICES = 7500,
    VEK98_STAGED_TRIANGLES = 12000,
    VEK98_PHONG_SLOTS = 200,
    VEK98_PHONG_ENTRIES = 65,  // 16-column boundaries of a view up to 1024 pixels wide
    // Render-state words of the staged triangles.
    VEK98_STATE_OPAQUE = 0x9993,
    VEK98_STATE_OPAQUE_POINT = 0x9813,
    VEK98_STATE_BLEND = 0x9B93,
    VEK98_STATE_BLEND_POINT = 0x9A13,
};

extern Vek98MeshEntry g_meshQueue[VEK98_MESH_QUEUE];
extern int32_t g_meshQueueIndex;
extern Vek98VisibleFace g_visFaceList[VEK98_VISIBLE_FACES];
extern int32_t g_visFaceCount, g_visFaceDrawStartIndex;
extern Vek98ProjVertex* g_projVertList;
extern int32_t g_projVertCount, g_projVertCapacity;
extern int32_t* g_vertexRemap;
extern int32_t g_modelVertexCapacity;
extern int32_t g_phongSlotIndex, g_phongSlotStride;
extern float g_invProjScale;
extern Vek98LightSample g_scenePhongData[VEK98_PHONG_SLOTS][VEK98_PHONG_ENTRIES];
// Advances by pixelsdeep every scene; a light-sample stamp is row / 16 plus it.
extern int32_t g_sw3dLightSampleCacheSceneStampBase;
extern float g_meshEyePos[3];

extern D3DTLVERTEX g_flightVertexBuffer[VEK98_STAGED_VERTICES];
extern Std3DTriangle g_triBuffer[VEK98_STAGED_TRIANGLES];
extern int32_t g_d3dVertexCount, g_d3dIndexCount;
extern int32_t g_maxBatchVerts, g_maxBatchTris;
extern float g_flightVpOriginX, g_flightVpOriginY;
extern int32_t g_capVertexAlpha;
// Non-zero while the flight view ends its scene: the scene end also draws the target
// boxes with the frame's bitmaps.
extern int32_t g_drawSceneEffects;

// Starts a scene; non-zero starts a new frame (faces, meshes and light slots emptied).
void Vek98Scene_Initialize(int32_t new_frame);
// One face-data node with the walk's draw state; a mesh that does not fit is dropped.
void RenderScene_DrawSceneMesh(const OptDrawState* state);
// Grows the vertex stores for a mesh of `count` vertices (vertex map `count`,
// projected vertices 4 x count + 32); false (the old stores kept) when they cannot grow.
bool RenderScene_ReserveVertices(int32_t count);
void RenderScene_CullMeshFacesFromView(Vek98MeshEntry* entry);
void RenderScene_DrawMeshFaces(Vek98MeshEntry* entry);
// The texture level a face's metric selects: halving while the metric exceeds 256
// (divided by 4 each step) and neither side is 8, when the texture has its smaller
// levels (base size = width x height) and they lie within its texels. Texel offset
// and sides of the level.
void Vek98Scene_TextureLevel(const Vek98Texture& texture, int32_t metric, int32_t* offset, int32_t* width,
                             int32_t* height);
// Stages one projected vertex; its index in the vertex buffer, or -1 when full.
int32_t RenderScene_EmitFlightVertex(int32_t index, const Vek98ProjVertex* base);
// The textures whose glow overlay could not be made are remembered (by model and
// texture) so that they are not tried every frame; forgetting them belongs with the
// release of the flight's models. The count is of the textures remembered.
void Vek98Scene_ForgetOverlayFailures(void);
int32_t Vek98Scene_OverlayFailureCount(void);
// Ends the scene: the frame's bitmaps, then the staged batch.
void Vek98Scene_DrawVisibleFaces(void);
void Vek98Scene_UnlockSceneBuffers(void);

// A seam for tests: the stage's only way to the std3D layer, so a recorder can stand in.
// The batch calls the stage makes (the std3D layer's by default); tests install a
// recorder. Each returns 1 on success.
struct Vek98SceneBatchApi {
    // Begins the device's scene.
    int32_t (*start_scene)(void);
    // Starts a batch: a new texture frame tag, nothing staged, the execute buffer locked.
    int32_t (*lock_execute_buffer)(void);
    // Appends the vertices; 0 (nothing written) past the vertex limit or the buffer.
    int32_t (*add_vertices)(const D3DTLVERTEX* vertices, uint32_t count);
    // Starts the instruction part after the vertices; 0 when it does not fit.
    int32_t (*begin_instructions)(void);
    // Appends the triangles with their state and texture changes; 0 (nothing written) when they do not fit.
    int32_t (*add_triangles)(const Std3DTriangle* triangles, uint32_t count);
    // Closes, unlocks and executes the batch.
    int32_t (*execute_buffer)(void);
    // Ends the device's scene.
    int32_t (*end_scene)(void);
};
// Null restores the std3D layer's calls.
void Vek98Scene_SetBatchApi(const Vek98SceneBatchApi* api);
// Submits what is staged as one batch (nothing when empty); false when a call failed.
bool Vek98Scene_FlushBatch(void);

// Observer of the meshes the walk hands over (tests): called first in
// RenderScene_DrawSceneMesh. Null removes it.
using Vek98SceneMeshObserver = void (*)(const OptDrawState* state);
void Vek98Scene_SetMeshObserver(Vek98SceneMeshObserver observer);
// A seam for tests: sees the frame calls; every slot may be null.
// Observer of the frame calls (tests).
struct Vek98SceneFrameObserver {
    // First in Vek98Scene_Initialize, with its new-frame flag.
    void (*initialize)(int32_t new_frame);
    // First in Vek98Scene_DrawVisibleFaces.
    void (*draw_visible_faces)(void);
    // First in Vek98Scene_UnlockSceneBuffers.
    void (*unlock)(void);
};
void Vek98Scene_SetFrameObserver(const Vek98SceneFrameObserver* observer);

// Prepares the render surface for the next Direct3D frame: fills it with the flight's
// colour-key colour (g_flightTextPalette at g_flightColorKeyIndex) and clears the
// Direct3D depth buffer. Returns the depth clear's result.
int32_t RenderScene_ClearFrameBuffers(void);

// Sets the projected vertex's shade, 0 to 1, from the vertex normal and the model-space
// vertex of the entry's mesh.
void RenderScene_ComputeVertexLighting(const Vek98MeshEntry* entry, Vek98ProjVertex* vertex, const float normal[3],
                                       const float model_vertex[3]);
