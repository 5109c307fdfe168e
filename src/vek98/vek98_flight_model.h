// The VEK98 OPT model drawing: builds the draw state of a flight object from the
// camera and its orientation, walks its native OPT node tree depth first (transforms,
// switches, level of detail, references, textures) and hands every face-data node to
// the scene mesh stage (vek98_scene_mesh.h). The same walk serves the software and the
// Direct3D renderer; only the shade tables of a texture differ.
//
// Node data is read in place from the model image, always through the length-checked
// accessors of the native OPT; floats and integers are decoded from little-endian
// bytes. All arithmetic is single precision with row vectors (vek98_math.h).
// Main thread only.
#pragma once

#include "game/vek_game_vek98.h"

#include <cstddef>
#include <cstdint>

struct VekObject;
struct VekNativeOpt;
struct VekNativeOptNode;

// A texture as the walk decodes it from a Texture node's data block (or the default
// material): sizes, the texels (base level and its smaller levels) and the palette
// block (4096 bytes of 8-bit shade indices, then 16 rows of 256 RGB 5-6-5 colours).
struct Vek98Texture {
    int32_t width, height;
    int32_t base_size;   // texels of the base level
    int32_t total_size;  // texels of all levels
    const uint8_t* texels;
    const uint8_t* palette;  // the palette block
};

// The draw state the walk carries down the tree (copied once per node with children).
struct OptDrawState {
    const VekObject* object;
    float mesh_angle;          // radians; 0 when the mesh does not turn
    float origin[3];           // model origin in eye space
    float model_to_eye[9];     // eye = model . M + origin
    float eye_position[3];     // the eye in model space
    float eye_to_model[9];     // transpose of model_to_eye
    int32_t vertex_count;
    const uint8_t* vertices;   // 3 x f32 each
    int32_t texcoord_count;    // 0 with no TextureCoordinates node met
    const uint8_t* texcoords;  // 2 x f32 each
    int32_t normal_count;
    const uint8_t* normals;    // 3 x f32 each; null when none
    int32_t normals_in_place;  // normals taken from the bytes after the face data
    int32_t face_count;
    int32_t edge_count;
    const uint8_t* face_normals;  // 3 x f32 per face
    const uint8_t* texturing;     // 2 x 3 x f32 per face
    const uint8_t* faces;         // 64-byte face records
    const char* texture_name;     // of the last Texture node; null for none
    int32_t has_texture;
    Vek98Texture texture;
    const uint8_t* texels;
    const void* shade_table;         // first table (see vek98_render_texture.h)
    const void* second_shade_table;  // second table
    const VekNativeOpt* model;
};

extern int32_t g_nodeSwitchIndex;
extern int32_t g_pellorBridgeMeshIndex;
// The default material, built on the first draw: 8 x 8 white.
extern const Vek98Texture* g_defaultMaterialDesc;

enum : int32_t {
    VEK98_WALK_DEPTH = 64,     // deeper nodes are not drawn (references may loop)
    VEK98_FACE_BYTES = 64,
    VEK98_WALK_VISITS = 100000,  // nodes visited per draw call at most
};

void Vek98FlightModel_DrawObject(const VekObject* object);
void Vek98FlightModel_DrawObjectMesh(const VekObject* object, int32_t mesh);
void FlightModel_Draw_OPT_Node(const VekNativeOpt* model, const VekNativeOptNode* node, OptDrawState* state);
const VekNativeOptNode* OptModel_FindNodeByName(const VekNativeOpt* model, const VekNativeOptNode* node,
                                                const char* name);
// Sets up the draw state of an object (origin, matrices, eye, default material).
void FlightModel_BuildDrawState(const VekObject* object, OptDrawState* state);
// Decodes a Texture node's descriptor; false when it is malformed or its palette does
// not resolve (the default material then stands in).
bool FlightModel_DecodeTexture(const VekNativeOpt* model, const VekNativeOptNode* node, Vek98Texture* out);

// Little-endian readers of model data.
float Vek98_ReadF32(const uint8_t* p);
int32_t Vek98_ReadI32(const uint8_t* p);

// The model drawing's slots of the game's VEK98 calls.
void Vek98FlightModel_FillGameCalls(VekGameVek98* calls);

// A seam for tests and tools: observers of the drawing, called on entry of the two
// draw calls.
// Null slots are skipped; null restores none.
struct Vek98FlightModelObserver {
    // On entry of the object's drawing, before any check.
    void (*draw_object)(const VekObject* object);
    // On entry of the drawing of one mesh of the object.
    void (*draw_object_mesh)(const VekObject* object, int32_t mesh);
};
void Vek98FlightModel_SetObserver(const Vek98FlightModelObserver* observer);

// The hyperspace streak: an OPT model of one two-sided quad along the model y axis,
// its half-length set by VekGameVek98_SetStreakHalfLength; built on first use.
const VekNativeOpt* Vek98FlightModel_HyperspaceStreakModel(void);
void Vek98FlightModel_ReleaseHyperspaceStreakModel(void);
