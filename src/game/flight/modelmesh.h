// Mesh queries of the VEK98 models: small queries on an object type's model (a species
// number) and a mesh number, answering in game units with fixed answers where the type
// has no model; the per-mission cache of mesh counts and types of the craft types; the
// whole-model boxes of the raw OPT models; queries on the raw OPT node tree; and the
// rotation of a point about a mesh's hinge. Main thread only.
//
// Common rules of the mesh queries: 0 (or none) when the mesh number is negative or the
// type has no model (load flags bit 0 clear); the count and type queries also answer 0
// while the type's shape handle is 0. A model without meshes answers 0; a mesh number
// at or past the count is the last mesh; an empty mesh slot answers 0; float values are
// truncated toward zero.
#pragma once

#include "assets/vek_model_api.h"

#include <cstdint>

struct VekNativeOptNode;

enum : int32_t {
    MODELMESH_CACHE_TYPES = 69,   // object types 0..68
    MODELMESH_CACHE_ROW = 101,
    MODELMESH_CACHE_MESHES = 50,
    MODELMESH_CRAFT_MESHES = 39,
    MODELMESH_BRIDGE_TYPE = 7,
};

// Row t: element 0 the cached mesh count (at most 50), then the mesh types.
extern int32_t g_object_type_mesh_cache[MODELMESH_CACHE_TYPES][MODELMESH_CACHE_ROW];
// Whole-model boxes in raw OPT units, and whether each is filled.
extern float g_model_bounds_min[VEK_MODEL_TYPES][3];
extern float g_model_bounds_max[VEK_MODEL_TYPES][3];
extern int32_t g_model_bounds_cached[VEK_MODEL_TYPES];

// Clears the caches (start-up and tests).
void modelmesh_Reset(void);

// The type's model view; null when no model store is installed. When the store cannot
// deliver the model the program ends with the store's message.
const VekModelView* modelmesh_require_model(uint8_t species);
// Makes sure the species' model is loaded; a model of more than 39 meshes ends the
// program with "VEK98 OPT craft has more than 39 meshes". Nothing for a species
// without a model.
void modelmesh_require_craft_capacity(uint8_t species);

int32_t modelmesh_getcount(uint8_t species);
int32_t modelmesh_gettype(uint8_t species, int32_t mesh);
int32_t modelmesh_getvertexcount(uint8_t species, int32_t mesh);
int32_t modelmesh_getvertexx(uint8_t species, int32_t mesh, int32_t vertex);
int32_t modelmesh_getvertexy(uint8_t species, int32_t mesh, int32_t vertex);
int32_t modelmesh_getvertexz(uint8_t species, int32_t mesh, int32_t vertex);
int32_t modelmesh_getcenterx(uint8_t species, int32_t mesh);
int32_t modelmesh_getcentery(uint8_t species, int32_t mesh);
int32_t modelmesh_getcenterz(uint8_t species, int32_t mesh);
int32_t modelmesh_getboundsminx(uint8_t species, int32_t mesh);
int32_t modelmesh_getboundsminy(uint8_t species, int32_t mesh);
int32_t modelmesh_getboundsminz(uint8_t species, int32_t mesh);
int32_t modelmesh_getboundsmaxx(uint8_t species, int32_t mesh);
int32_t modelmesh_getboundsmaxy(uint8_t species, int32_t mesh);
int32_t modelmesh_getboundsmaxz(uint8_t species, int32_t mesh);
int32_t modelmesh_gettargetid(uint8_t species, int32_t mesh);
// The focus point when the targeting id is non-zero, else the centre.
int32_t modelmesh_getcomponentfocusx(uint8_t species, int32_t mesh);
int32_t modelmesh_getcomponentfocusy(uint8_t species, int32_t mesh);
int32_t modelmesh_getcomponentfocusz(uint8_t species, int32_t mesh);
// The largest of the three extents, each truncated first.
int32_t modelmesh_getcomponentmaxextent(uint8_t species, int32_t mesh);
// (explosion bits | override bits of the mesh) & 2, and & 1.
int32_t modelmesh_isobjecttypemeshdamageable(uint8_t species, int32_t mesh);
int32_t modelmesh_hasexplosiontype1(uint8_t species, int32_t mesh);
// Adds override bit 1 to a present mesh.
void modelmesh_enableexplosiontype1(uint8_t species, int32_t mesh);
// The mesh's rotation record when it has one, else null.
const VekModelRotScale* modelmesh_getrotscaledata(uint8_t species, int32_t mesh);
int32_t modelmesh_counthardpoints(uint8_t species, int32_t mesh);
// Hardpoint h in 0..count-1: its type, x, -y, z; otherwise all four 0.
void modelmesh_gethardpoint(uint8_t species, int32_t mesh, int32_t h, int32_t* type, int32_t* x, int32_t* y,
                            int32_t* z);
// The hardpoint a twin gun pairs with h: h itself.
int32_t modelmesh_getalternatehardpointindex(uint8_t species, int32_t mesh, int32_t h);

// Fills the mesh cache for types 0..68 (once per mission, after the species load).
void modelmesh_buildobjecttypemeshcache(void);
// Types up to 68 from the cache, higher types live.
int32_t modelmesh_getobjecttypemeshcount(uint8_t species);
int32_t modelmesh_getobjecttypemeshtype(uint8_t species, int32_t mesh);

// The number of the first mesh whose descriptor's type is 7 (the bridge), or -1.
int32_t modelmesh_findbridgeindex(const VekNativeOpt* opt);
// Adds override bit 2 to mesh m when its raw node holds a mesh descriptor; 0 when the
// raw model cannot be used, else 1.
int16_t modelmesh_enableexplosiontype2(uint8_t species, int32_t mesh);
// The first kind-3 node of a depth-first walk of the node and its children, or null;
// each node is visited once.
const VekNativeOptNode* modelmesh_findfirstmeshvertsnode(const VekNativeOptNode* node);

// Whole-model boxes (raw OPT units).
void modelbounds_ensurecached(uint8_t species);
int32_t modelbounds_getminx(uint8_t species);
int32_t modelbounds_getminy(uint8_t species);
int32_t modelbounds_getminz(uint8_t species);
int32_t modelbounds_getmaxx(uint8_t species);
int32_t modelbounds_getmaxy(uint8_t species);
int32_t modelbounds_getmaxz(uint8_t species);
int32_t modelbounds_getsizex(uint8_t species);
int32_t modelbounds_getsizez(uint8_t species);
// The y extent of the model view's whole box (game units).
int32_t modelbounds_getsizey(uint8_t species);
// The largest of the raw sizes x, y, z.
int32_t modelbounds_getmaxextent(uint8_t species);

// Rotates (x, y, z) by the angle about the hinge of the mesh into rotatedx, rotatedy,
// rotatedz and returns rotatedx; the point stays unrotated where there is no hinge.
int32_t modelmesh_applyanimatedmeshrotationtopoint(uint16_t angle, uint8_t species, int32_t mesh, int32_t x,
                                                   int32_t y, int32_t z);
