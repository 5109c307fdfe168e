// Billboards and backdrops of the remastered flight: the classic picture's screen-space
// sprites (explosions, debris, lightning) and the mission backdrop's sky sprites
// (planets, suns, nebulae) turned into world-space quads of the flight scene, each
// sized to cover the angle of view it covers in the classic picture.
//
// Billboards stand at their world position facing the camera, drawn in the scene's
// overlay stage; backdrops lie 65536 world units away in their cube face's direction,
// drawn in the sky stage. Both blend premultiplied (the sheets are premultiplied). The
// legacy render convention 2 mirrors every frame horizontally and centres billboards
// on their position. An asset inconsistency (an unprepared species, a frame past its
// sheet, a frame without page) requests the fatal "Flight Asset Error" and ends the
// submission. Main thread only.
#pragma once

#include <cstdint>

#include "services/vek_snapshot.h"

struct NimbraScene;
struct NimbraCommandBuffer;
struct VekFlightSpriteCache;
struct VekFlightRenderCamera;

enum : int32_t {
    VEK_FLIGHT_BACKDROP_ENTRIES = 64,
    VEK_FLIGHT_BACKDROP_FACES = 6,
    // Backdrop species whose frame is their variant byte, and the largest variant.
    VEK_FLIGHT_BACKDROP_VARIANT_FIRST = 114,
    VEK_FLIGHT_BACKDROP_VARIANT_LAST = 116,
    VEK_FLIGHT_BACKDROP_VARIANT_MAX = 7,
    // Backdrop species drawn with their first frame.
    VEK_FLIGHT_BACKDROP_SINGLE_FIRST = 117,
    VEK_FLIGHT_BACKDROP_SINGLE_LAST = 126,
    // The scene's billboard stages and the premultiplied blend.
    VEK_FLIGHT_BILLBOARD_STAGE_SKY = 0,
    VEK_FLIGHT_BILLBOARD_STAGE_OVERLAY = 1,
    VEK_FLIGHT_BILLBOARD_BLEND = 2,
};

// Distance of the backdrop quads.
constexpr float VEK_FLIGHT_BACKDROP_DISTANCE = 65536.0f;

// One backdrop cube face: the axis it faces along (0 x, 1 y, 2 z), its sign, and the
// axes of the in-face offsets u and v. Faces in the snapshot's count order: front,
// back, left, right, top, bottom.
struct VekFlightBackdropFace {
    int32_t axis;
    int32_t sign;
    int32_t u;
    int32_t v;
};
extern const VekFlightBackdropFace BD_FACE[VEK_FLIGHT_BACKDROP_FACES];
// The axis each face's quads are turned against: x for faces 0, 1, 4, 5, y for 2, 3.
extern const float FACE_RIGHT_AXIS[VEK_FLIGHT_BACKDROP_FACES][3];

// The motion history of a frame: the previous snapshot and, per flight object of the
// current one, the index of the same object in the previous one (-1 for none).
struct VekFlightMotionHistory {
    const VekSnapshot* previous;
    int16_t match[VEK_SNAPSHOT_MAX_FLIGHTS];
};

struct VekFlightBillboards {
    VekFlightSpriteCache* sprites;
};

struct VekFlightBackdrop {
    VekFlightSpriteCache* sprites;
};

// Null for a null cache or when out of memory; the destroyers accept null.
VekFlightBillboards* VekFlightBillboards_Create(VekFlightSpriteCache* sprites);
void VekFlightBillboards_Destroy(VekFlightBillboards* billboards);
VekFlightBackdrop* VekFlightBackdrop_Create(VekFlightSpriteCache* sprites);
void VekFlightBackdrop_Destroy(VekFlightBackdrop* backdrop);

// Queues the snapshot's billboards, ordered by species (snapshot order within one), in
// the scene. `camera` is the frame's camera; `history`, when given, moves each quad's
// previous corners by its owner's motion since the previous snapshot. True when at
// least one billboard was queued.
bool VekFlightBillboards_Submit(VekFlightBillboards* billboards, NimbraScene* scene, NimbraCommandBuffer* cmd,
                                const VekSnapshot* snapshot, const VekFlightRenderCamera* camera,
                                const VekFlightMotionHistory* history, int32_t convention);
// Queues the backdrop entries (face by face in count order, at most 64). Species 114
// to 116 draw their variant byte's frame, a variant above 7 is not drawn; species 117
// to 126 and every sheet built from XACT data draw frame 0; other species are not
// drawn. True when at least one backdrop was queued.
bool VekFlightBackdrop_Submit(VekFlightBackdrop* backdrop, NimbraScene* scene, NimbraCommandBuffer* cmd,
                              const VekSnapshot* snapshot, const VekFlightRenderCamera* camera, int32_t convention);

// The unit direction of a backdrop entry before the vertical-scale correction: 8 x the
// face's sign on its axis, and the position byte's in-face offsets (bits 0-2 on u,
// negated by bit 3; bits 4-6 on v, negated by bit 7). False for a face outside 0..5.
bool VekFlightBackdrop_Direction(int32_t face, uint8_t position, float out[3]);
