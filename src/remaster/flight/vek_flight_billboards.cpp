/*
 * Turns a flight snapshot's billboards and sky backdrops into textured quads queued on a scene.
 * Both submit functions resolve a species to a sheet through the sprite cache, have frame_view
 * turn a frame into texture coordinates and classic sizes, and size the quad from the snapshot
 * camera's half angles and classic view, so a picture covers the same share of the view at any
 * output resolution. Billboards stand at world positions and carry previous corners for motion;
 * backdrops are directions on a cube around the viewer, placed at a fixed distance. Bad frames
 * raise a fatal error request and end the submission.
 */
#include "remaster/flight/vek_flight_billboards.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/nimbra_log.h"
#include "remaster/flight/vek_flight_sprites.h"
#include "remaster/flight/vek_render_math.h"
#include "scene/billboards3d.h"
#include "scene/scene3d.h"

// Per cube face: the axis it lies on, the side of it, and the two remaining axes its position
// nibbles run along. The row order has to match FACE_RIGHT_AXIS and the counts array in
// VekFlightBackdrop_Submit.
const VekFlightBackdropFace BD_FACE[VEK_FLIGHT_BACKDROP_FACES] = {
    {1, 1, 0, 2}, {1, -1, 0, 2}, {0, 1, 1, 2}, {0, -1, 1, 2}, {2, 1, 1, 0}, {2, -1, 1, 0},
};

// The axis a face's pictures take as horizontal. It differs from the face's own axis, so its cross
// product with a direction on that face does not vanish.
const float FACE_RIGHT_AXIS[VEK_FLIGHT_BACKDROP_FACES][3] = {
    {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {1, 0, 0},
};

namespace {

constexpr const char* kFatalTitle = "Flight Asset Error";
constexpr float kMinDepth = 0.0001f;
constexpr float kMinLength = 1e-6f;
constexpr float kAngleToRadians = 6.283185307179586f / 65536.0f;
constexpr int32_t kMirrorConvention = 2;

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Works through temporaries, so out may be the same array as a or b.
void cross3(const float a[3], const float b[3], float out[3])
{
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Normalises in place; false (unchanged) when shorter than 1e-6.
bool normalise3(float v[3])
{
    const float length = std::sqrt(dot3(v, v));
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(length >= kMinLength)) return false;
    for (int i = 0; i < 3; ++i) v[i] /= length;
    return true;
}

// The 3D view in classic pixels: the classic frame (320 x 200 when unset) times the
// view's fractions (0 meaning the whole screen).
bool view_size(const VekSnapshot* s, float* width, float* height)
{
    const float cw = s->classic_width ? (float)s->classic_width : 320.0f;
    const float ch = s->classic_height ? (float)s->classic_height : 200.0f;
    const float fw = s->camera.viewport_width == 0.0f ? 1.0f : s->camera.viewport_width;
    const float fh = s->camera.viewport_height == 0.0f ? 1.0f : s->camera.viewport_height;
    *width = cw * fw;
    *height = ch * fh;
    return *width > 0.0f && *height > 0.0f;
}

// A sheet frame as the quads use it.
struct FrameView {
    NimbraTexture* texture;
    float u_min, u_max, v_min, v_max;
    float width, height;  // classic sizes
    float origin_x, origin_y;
};

enum FrameResult { FRAME_OK, FRAME_PAST_SHEET, FRAME_NO_PAGE };

// Fills out completely only for FRAME_OK; on the other results the caller must not use it. The
// frame index is checked before the page is looked up, which lets callers tell a bad index from a
// bad page.
FrameResult frame_view(const VekFlightSprite* sheet, int32_t frame, int32_t convention, FrameView* out)
{
    const NimbraSpriteAtlas* f = sheet->frames;
    if (!f || frame < 0 || frame >= f->frame_count || !f->rects) return FRAME_PAST_SHEET;
    int32_t page_w = 0, page_h = 0;
    out->texture = VekFlightSpriteEntry_Texture(sheet, frame);
    if (!VekFlightSpriteEntry_PageSize(sheet, frame, &page_w, &page_h) || !out->texture) return FRAME_NO_PAGE;
    // Four floats per frame: x, y, width and height in page pixels. Dividing by the page size
    // gives the texture coordinates.
    const float* r = &f->rects[4 * frame];
    out->u_min = r[0] / (float)page_w;
    out->u_max = (r[0] + r[2]) / (float)page_w;
    out->v_min = r[1] / (float)page_h;
    out->v_max = (r[1] + r[3]) / (float)page_h;
    // Mirroring swaps only the horizontal coordinates; the quad's geometry is left to the caller.
    if (convention == kMirrorConvention) {
        const float t = out->u_min;
        out->u_min = out->u_max;
        out->u_max = t;
    }
    // Sheets may be drawn larger than classic size: a 64 pixel wide frame at scale 4 counts as 16
    // classic pixels. A scale of zero or less counts as 1. The origins are taken as stored,
    // without this division.
    const float scale = sheet->scale > 0.0f ? sheet->scale : 1.0f;
    out->width = r[2] / scale;
    out->height = r[3] / scale;
    out->origin_x = f->origin_x ? (float)f->origin_x[frame] : 0.0f;
    out->origin_y = f->origin_y ? (float)f->origin_y[frame] : 0.0f;
    return FRAME_OK;
}

// Only requests the error and returns, so callers have to leave by themselves afterwards.
void fatal(const char* text) { Nimbra_RequestFatalError(kFatalTitle, text); }

void set4(float out[4], float a, float b, float c, float d)
{
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

} // namespace

// The sprite cache is borrowed: it has to outlive the object, and the destroy function frees only
// the object itself. Null without a cache or when the allocation fails.
VekFlightBillboards* VekFlightBillboards_Create(VekFlightSpriteCache* sprites)
{
    if (!sprites) return nullptr;
    auto* b = (VekFlightBillboards*)std::calloc(1, sizeof(VekFlightBillboards));
    if (b) b->sprites = sprites;
    return b;
}

void VekFlightBillboards_Destroy(VekFlightBillboards* billboards) { std::free(billboards); }

VekFlightBackdrop* VekFlightBackdrop_Create(VekFlightSpriteCache* sprites)
{
    if (!sprites) return nullptr;
    auto* b = (VekFlightBackdrop*)std::calloc(1, sizeof(VekFlightBackdrop));
    if (b) b->sprites = sprites;
    return b;
}

void VekFlightBackdrop_Destroy(VekFlightBackdrop* backdrop) { std::free(backdrop); }

// True when at least one quad was queued. A missing sheet or a bad frame returns false at once,
// but quads added before it stay in the scene, so false does not mean that nothing was queued.
bool VekFlightBillboards_Submit(VekFlightBillboards* billboards, NimbraScene* scene, NimbraCommandBuffer* cmd,
                                const VekSnapshot* snapshot, const VekFlightRenderCamera* camera,
                                const VekFlightMotionHistory* history, int32_t convention)
{
    if (!billboards || !snapshot || !camera || !cmd) return false;
    const VekSnapshotCamera& sc = snapshot->camera;
    const float tan_frame[2] = {std::tan(camera->half_angle[0]), std::tan(camera->half_angle[1])};
    const float tx = std::tan(sc.half_angle_x);
    const float ty = std::tan(sc.half_angle_y);
    // The negated tests also refuse NaN. Past this point tx and ty are positive and can scale the
    // quads.
    if (!(tan_frame[0] > 0.0f) || !(tan_frame[1] > 0.0f) || !(tx > 0.0f) || !(ty > 0.0f)) return false;
    float view_w = 0.0f, view_h = 0.0f;
    if (!view_size(snapshot, &view_w, &view_h)) return false;
    const uint32_t count = snapshot->counts[VEK_SNAPSHOT_BILLBOARDS];
    if (count == 0 || !snapshot->billboards) return false;

    float basis[9];
    // The rows of the matrix are the camera's right, up and forward axes in world space.
    VekRenderMath_QuaternionToMat3(sc.orientation, basis);
    const float* right = &basis[0];
    const float* up = &basis[3];
    const float* forward = &basis[6];

    // Stable counting sort by species.
    uint16_t order[VEK_SNAPSHOT_MAX_BILLBOARDS];
    // Clamped to the size of order; billboards beyond it are left out.
    const uint32_t n = count < (uint32_t)VEK_SNAPSHOT_MAX_BILLBOARDS ? count : (uint32_t)VEK_SNAPSHOT_MAX_BILLBOARDS;
    uint16_t start[257] = {};
    // Counting one place higher makes start[s], after the running sum, the first position of
    // species s. Species 5, 3, 5 give the order 1, 0, 2: grouped by sheet, with snapshot order
    // kept inside a species.
    for (uint32_t i = 0; i < n; ++i) ++start[snapshot->billboards[i].species + 1];
    for (int s = 0; s < 256; ++s) start[s + 1] = (uint16_t)(start[s + 1] + start[s]);
    for (uint32_t i = 0; i < n; ++i) order[start[snapshot->billboards[i].species]++] = (uint16_t)i;

    // Object slot to its index in this snapshot's flight list.
    int16_t slot_index[VEK_SNAPSHOT_MAX_FLIGHTS];
    // slot_index is filled only when there is an earlier flight list, so every read of it has to
    // be guarded by moving.
    const bool moving = history && history->previous && history->previous->flights;
    if (moving) {
        for (int16_t& v : slot_index) v = -1;
        const uint32_t flights = snapshot->counts[VEK_SNAPSHOT_FLIGHTS];
        for (uint32_t i = 0; i < flights && i < VEK_SNAPSHOT_MAX_FLIGHTS; ++i) {
            const uint16_t slot = snapshot->flights[i].slot;
            // The first flight with a slot wins; later duplicates are ignored.
            if (slot < VEK_SNAPSHOT_MAX_FLIGHTS && slot_index[slot] < 0) slot_index[slot] = (int16_t)i;
        }
    }

    bool queued = false;
    for (uint32_t k = 0; k < n; ++k) {
        const VekSnapshotBillboard& b = snapshot->billboards[order[k]];
        if (b.species == 0) continue;
        const VekFlightSprite* sheet = VekFlightSpriteCache_Resolve(billboards->sprites, b.species);
        if (!sheet) return false;
        FrameView fv;
        const FrameResult fr = frame_view(sheet, b.frame, convention, &fv);
        if (fr == FRAME_PAST_SHEET) {
            fatal("billboard bitmap index exceeds its selected sprite atlas");
            return false;
        }
        if (fr == FRAME_NO_PAGE) {
            fatal("billboard frame refers to an invalid atlas page");
            return false;
        }

        float left, top;
        // The mirror convention centres the picture on its position; otherwise the frame's stored
        // origin gives the top left corner, with y pointing up.
        if (convention == kMirrorConvention) {
            left = -fv.width * 0.5f;
            top = fv.height * 0.5f;
        } else {
            left = fv.origin_x;
            top = fv.origin_y;
        }
        const float rgt = left + fv.width;
        const float bottom = top - fv.height;

        const int32_t world[3] = {b.x, b.y, b.z};
        float position[3];
        NimbraWorld_LocalI32(camera->origin, world, position);
        const float relative[3] = {position[0] - camera->scene.eye[0], position[1] - camera->scene.eye[1],
                                   position[2] - camera->scene.eye[2]};
        // Distance along the view direction, not to the eye, as perspective size depends on it.
        // Billboards behind or almost at the eye are skipped, as is a NaN.
        const float depth = dot3(relative, forward);
        if (!(depth > kMinDepth)) continue;

        // A full turn is 65536 units, so 16384 is a quarter turn and takes the corner (10, 0) to
        // (0, -10), clockwise with y up.
        const float a = (float)b.angle * kAngleToRadians;
        const float c = std::cos(a), s = std::sin(a);
        // World units per classic pixel at this depth, with scale 256 as full size. For tx 1, a
        // view 320 wide and depth 160 this is 2 * 160 / 320 = 1.
        const float kx = 2.0f * (float)b.scale * tx / (256.0f * view_w) * depth;
        const float ky = 2.0f * (float)b.scale * ty / (256.0f * view_h) * depth;
        const float corners2[4][2] = {{left, top}, {rgt, top}, {rgt, bottom}, {left, bottom}};

        NimbraSceneBillboard q = {};
        q.texture = fv.texture;
        q.blend_mode = VEK_FLIGHT_BILLBOARD_BLEND;
        q.stage = VEK_FLIGHT_BILLBOARD_STAGE_OVERLAY;
        for (int i = 0; i < 4; ++i) {
            const float x = corners2[i][0], y = corners2[i][1];
            // The turn is made in classic pixels before the two scales are applied; the other way
            // round a rotated picture would shear whenever kx and ky differ.
            const float h = (x * c + y * s) * kx;
            const float v = (y * c - x * s) * ky;
            for (int j = 0; j < 3; ++j) q.corners[i][j] = position[j] + h * right[j] + v * up[j];
        }
        q.uvs[0][0] = fv.u_min, q.uvs[0][1] = fv.v_min;
        q.uvs[1][0] = fv.u_max, q.uvs[1][1] = fv.v_min;
        q.uvs[2][0] = fv.u_max, q.uvs[2][1] = fv.v_max;
        q.uvs[3][0] = fv.u_min, q.uvs[3][1] = fv.v_max;
        const float brightness = (b.kind == 2 || b.type == 13) ? 2.0f : 1.0f;
        for (auto& colour : q.colors) set4(colour, brightness, brightness, brightness, 1.0f);

        // Starts as a copy of the current corners, so a billboard without a matched earlier flight
        // shows no motion of its own.
        float previous[4][3];
        std::memcpy(previous, q.corners, sizeof(previous));
        if (moving && b.slot < VEK_SNAPSHOT_MAX_FLIGHTS && slot_index[b.slot] >= 0) {
            const int16_t now = slot_index[b.slot];
            const int16_t then = history->match[now];
            const uint32_t previous_count = history->previous->counts[VEK_SNAPSHOT_FLIGHTS];
            // A negative match means the flight has no earlier counterpart. With one, the whole
            // quad is shifted by the flight's movement alone; changes of angle, scale or frame do
            // not enter.
            if (then >= 0 && (uint32_t)then < previous_count) {
                const VekSnapshotFlight& p = history->previous->flights[then];
                const VekSnapshotFlight& o = snapshot->flights[now];
                const int32_t was[3] = {p.x, p.y, p.z};
                const int32_t is[3] = {o.x, o.y, o.z};
                float delta[3];
                NimbraWorld_DeltaI32(was, is, delta);
                for (auto& corner : previous)
                    for (int j = 0; j < 3; ++j) corner[j] += delta[j];
            }
        }
        // The array lives only for this pass of the loop, so the pointer must not be used after
        // NimbraScene_AddBillboard returns.
        q.previous_corners = previous;
        NimbraScene_AddBillboard(scene, &q);
        queued = true;
    }
    return queued;
}

// Decodes a position byte: the low nibble runs along u, the high one along v, each with three bits
// of size and a sign bit. 0x93 on face 0 gives u 3 and v -1 against 8 on the face axis, before
// normalising. Offsets stop at 7, so a direction never reaches the cube's edge.
bool VekFlightBackdrop_Direction(int32_t face, uint8_t position, float out[3])
{
    if (face < 0 || face >= VEK_FLIGHT_BACKDROP_FACES || !out) return false;
    const VekFlightBackdropFace& f = BD_FACE[face];
    int32_t pu = position & 7;
    if (position & 8) pu = -pu;
    int32_t pv = (position >> 4) & 7;
    if (position & 0x80) pv = -pv;
    out[0] = out[1] = out[2] = 0.0f;
    out[f.axis] = 8.0f * (float)f.sign;
    out[f.u] = (float)pu;
    out[f.v] = (float)pv;
    return normalise3(out);
}

bool VekFlightBackdrop_Submit(VekFlightBackdrop* backdrop, NimbraScene* scene, NimbraCommandBuffer* cmd,
                              const VekSnapshot* snapshot, const VekFlightRenderCamera* camera, int32_t convention)
{
    if (!backdrop || !snapshot || !camera || !cmd || !snapshot->backdrops.draw) return false;
    const VekSnapshotCamera& sc = snapshot->camera;
    const float tx = std::tan(sc.half_angle_x);
    const float ty = std::tan(sc.half_angle_y);
    float view_w = 0.0f, view_h = 0.0f;
    if (!view_size(snapshot, &view_w, &view_h)) return false;

    float basis[9];
    VekRenderMath_QuaternionToMat3(sc.orientation, basis);
    const float vertical_scale = sc.vertical_aspect;
    const float* m = camera->view_proj;

    const VekSnapshotBackdrops& bd = snapshot->backdrops;
    const uint16_t counts[VEK_FLIGHT_BACKDROP_FACES] = {bd.face_front, bd.face_back,  bd.face_left,
                                                        bd.face_right, bd.face_top,  bd.face_bottom};
    bool queued = false;
    // The entries of all faces lie in one list, face after face, so this index runs on across
    // faces. Skipped entries must still advance it, which the loop header does even on continue;
    // otherwise later entries would land on the wrong face.
    int32_t entry = 0;
    for (int32_t face = 0; face < VEK_FLIGHT_BACKDROP_FACES; ++face) {
        for (uint32_t i = 0; i < counts[face] && entry < VEK_FLIGHT_BACKDROP_ENTRIES; ++i, ++entry) {
            const uint8_t species = bd.species[entry];
            int32_t frame;
            if (species >= VEK_FLIGHT_BACKDROP_VARIANT_FIRST && species <= VEK_FLIGHT_BACKDROP_VARIANT_LAST) {
                // A variant past the planets' eight has no picture: the entry is left out.
                if (bd.offsets[entry] > VEK_FLIGHT_BACKDROP_VARIANT_MAX) continue;
                frame = bd.offsets[entry];
            } else if (species >= VEK_FLIGHT_BACKDROP_SINGLE_FIRST && species <= VEK_FLIGHT_BACKDROP_SINGLE_LAST) {
                frame = 0;
            } else {
                continue;
            }
            const VekFlightSprite* sheet = VekFlightSpriteCache_Resolve(backdrop->sprites, species);
            if (!sheet) return false;
            // A sheet with an atlas is read at frame 0, whatever variant the entry names.
            if (sheet->atlas) frame = 0;
            FrameView fv;
            const FrameResult fr = frame_view(sheet, frame, convention, &fv);
            if (fr == FRAME_PAST_SHEET) {
                fatal("backdrop variant exceeds its selected sprite atlas");
                return false;
            }
            if (fr == FRAME_NO_PAGE) {
                fatal("backdrop frame refers to an invalid atlas page");
                return false;
            }

            float d[3];
            if (!VekFlightBackdrop_Direction(face, bd.positions[entry], d)) continue;
            // Divides the direction's up component in camera space, then turns it back with the
            // transposed basis. With 1.2, (0, 0.6, 0.8) becomes (0, 0.5, 0.8) before normalising.
            // This has to precede r and q, which are built square to the final direction.
            if (vertical_scale > 0.0f && vertical_scale != 1.0f) {
                float e[3] = {dot3(&basis[0], d), dot3(&basis[3], d), dot3(&basis[6], d)};
                e[1] /= vertical_scale;
                if (!normalise3(e)) continue;
                for (int j = 0; j < 3; ++j) d[j] = basis[j] * e[0] + basis[3 + j] * e[1] + basis[6 + j] * e[2];
            }
            float r[3];
            // r is the quad's vertical axis; crossing it with d gives q, the face's right axis
            // made perpendicular to d. The quad therefore faces the viewer squarely.
            cross3(d, FACE_RIGHT_AXIS[face], r);
            if (!normalise3(r)) continue;
            float q[3];
            cross3(r, d, q);
            // The clip-space w of a pure direction, leaving out the matrix's translation term.
            // Only directions in front of the camera pass the test below.
            const float w = m[12] * d[0] + m[13] * d[1] + m[14] * d[2];
            if (!(w > kMinDepth) || !(fv.height > 0.0f)) continue;

            // Half sizes at distance 1: a picture 32 wide with tx 1 in a view 320 wide gives 0.1.
            // The corners scale direction and size together, so the backdrop distance does not
            // change the apparent size.
            const float hw = fv.width * tx / view_w;
            const float hh = fv.height * ty / view_h;
            // Runs top left, bottom left, bottom right, top right, unlike the billboards' corners;
            // the texture coordinates below have to follow the same order.
            const float signs[4][2] = {{-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}};
            NimbraSceneBillboard b = {};
            b.texture = fv.texture;
            b.blend_mode = VEK_FLIGHT_BILLBOARD_BLEND;
            b.stage = VEK_FLIGHT_BILLBOARD_STAGE_SKY;
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 3; ++j)
                    b.corners[k][j] =
                        VEK_FLIGHT_BACKDROP_DISTANCE * (d[j] + signs[k][0] * hw * q[j] + signs[k][1] * hh * r[j]);
            b.uvs[0][0] = fv.u_min, b.uvs[0][1] = fv.v_min;
            b.uvs[1][0] = fv.u_min, b.uvs[1][1] = fv.v_max;
            b.uvs[2][0] = fv.u_max, b.uvs[2][1] = fv.v_max;
            b.uvs[3][0] = fv.u_max, b.uvs[3][1] = fv.v_min;
            for (auto& colour : b.colors) set4(colour, 1.0f, 1.0f, 1.0f, 1.0f);
            NimbraScene_AddBillboard(scene, &b);
            queued = true;
        }
    }
    return queued;
}
