// Face lighting of the VEK98 OPT renderer: every projected vertex is lit once from
// the flight's sun (rotlightX/Y/Z, in the drawn object's model space) and the local
// lights near the object (localLights). Light reaching a vertex may be blocked by the
// object's own faces (self-occlusion, off unless toggled), tested by casting a segment
// through the model. Main thread only.
#pragma once

#include <cstdint>

struct OptDrawState;
struct Vek98MeshEntry;
struct Vek98ProjVertex;
struct VekObject;
struct VekNativeOpt;
struct VekNativeOptNode;

extern int32_t g_modelSelfOcclusionEnabled;

// Sets the projected vertex's shade, 0 to 1, from the vertex normal and the model-space
// vertex of the entry's mesh.
void RenderScene_ComputeVertexLighting(const Vek98MeshEntry* entry, Vek98ProjVertex* vertex, const float normal[3],
                                       const float model_vertex[3]);
// 1 when the segment (model space) passes through one of the object's faces.
int32_t FlightModel_IsLightSegmentBlocked(const VekObject* object, const float start[3], const float end[3]);
int32_t FlightModel_TestLightSegmentAgainstNode(const VekNativeOpt* model, const VekNativeOptNode* node,
                                                OptDrawState* state, const float start[3], const float end[3]);
int32_t FlightModel_TestLightSegmentAgainstFaces(const OptDrawState* state, const float start[3], const float end[3]);
int32_t FlightModel_ToggleSelfOcclusion(void);
int32_t FlightModel_GetSelfOcclusion(void);
