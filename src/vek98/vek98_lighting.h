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

// 1 when the segment (model space) passes through one of the object's faces.
int32_t FlightModel_IsLightSegmentBlocked(const VekObject* object, const float start[3], const float end[3]);
int32_t FlightModel_TestLightSegmentAgainstNode(const VekNativeOpt* model, const VekNativeOptNode* node,
                                                OptDrawState* state, const float start[3], const float end[3]);
int32_t FlightModel_TestLightSegmentAgainstFaces(const OptDrawState* state, const float start[3], const float end[3]);
int32_t FlightModel_ToggleSelfOcclusion(void);
int32_t FlightModel_GetSelfOcclusion(void);
