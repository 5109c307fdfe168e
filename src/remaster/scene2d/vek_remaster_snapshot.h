// The snapshot's 2D records as actor views for the cutscene renderer: the frontend
// scene of the current snapshot (the last finished tick). Main thread only.
#pragma once

#include <cstdint>

struct VekScene2dActorView;
struct VekScene2dCutscene;
struct VekSnapshot;

// Fills at most `capacity` views and returns their number; `cel` receives the active
// film's current frame (else the view frame count when above 0, else 0) and the two
// names the active film's resource and name. 0 views, cel 0 and null names without
// a snapshot, in a flight scene or when the active film's resource or name is empty.
// With the actor-state redraw model the views are the 2D actor records (depth key
// -1, the scene clock's progress and period, layer 0); otherwise the 2D draw records
// (their clip as frame rectangle, emission order as depth key, no motion).
int32_t VekRemasterSnapshot_BuildActorViews(VekScene2dActorView* views, int32_t capacity, int32_t* cel,
                                            const char** film_resource, const char** film_name);
// The same from a given snapshot.
int32_t VekRemasterSnapshot_BuildActorViewsFrom(const VekSnapshot* snapshot, VekScene2dActorView* views,
                                                int32_t capacity, int32_t* cel, const char** film_resource,
                                                const char** film_name);
// Under the same conditions, whether the active film's bundle is complete and matches
// the snapshot's source size (320x200 when a side is 0) and pixel-aspect flag.
bool VekRemasterSnapshot_HasScene2dBundle(const VekScene2dCutscene* cutscene);
// The above, and the bundle has an interpolating actor.
bool VekRemasterSnapshot_HasScene2dInterpolation(const VekScene2dCutscene* cutscene);
