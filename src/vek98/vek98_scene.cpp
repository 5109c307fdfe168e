/*
 * Draws rotated sprites and corner-marked boxes into the flight view. Sprites and hardware boxes
 * are staged as vertices and triangles in the shared batch buffers, which Vek98Scene_FlushBatch is
 * called on when they run short; software and map boxes go to the flight surface row by row.
 * Vek98Scene_FillGameCalls hands the game thin wrappers that note a call in s_calls and then pass
 * it on to the drawing code. Room in the batch has to be secured before the first vertex index is
 * taken, because a flush changes the counts.
 */
#include "vek98/vek98_scene.h"

#include "game/flight/trig2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"
#include "vek98/std3d.h"
#include "vek98/vek98_flight_model.h"
#include "vek98/vek98_flight_surface.h"
#include "vek98/vek98_math.h"
#include "vek98/vek98_render_texture.h"
#include "vek98/vek98_scene_mesh.h"
#include "vek98/vek98_span_buffer.h"

#include <cstring>

// Only the alpha byte varies: white starts opaque, wavers around 0xF0 and fades to 0x30 at entry
// 10, where it stays. The table has 32 entries to suit the & 31 applied to the animation frame.
const uint32_t explosion_colors[32] = {
    0xFFFFFFFF, 0xE0FFFFFF, 0xF0FFFFFF, 0xF0FFFFFF, 0xE0FFFFFF, 0xD0FFFFFF, 0xB0FFFFFF, 0x90FFFFFF,
    0x70FFFFFF, 0x50FFFFFF, 0x30FFFFFF, 0x30FFFFFF, 0x30FFFFFF, 0x30FFFFFF, 0x30FFFFFF, 0x30FFFFFF,
    0x30FFFFFF, 0x30FFFFFF, 0x30FFFFFF, 0x30FFFFFF, 0x30FFFFFF, 0x30FFFFFF, 0x30FFFFFF, 0x30FFFFFF,
    0x30FFFFFF, 0x30FFFFFF, 0x30FFFFFF, 0x30FFFFFF, 0x30FFFFFF, 0x30FFFFFF, 0x30FFFFFF, 0x30FFFFFF,
};

namespace {

enum : int32_t {
    BOX_SCRATCH = 640,          // pixels of the box's colour run
    STATE_SPRITE = 0xB92,
    STATE_SPRITE_POINT = 0xA12,
    STATE_BOX = 0x9800,
    // Room for a sprite's four corners and the vertices clipping adds.
    SPRITE_VERTICES = 32,
};

// The counters keep rising after the arrays are full, so a reader must limit the number of valid
// entries to the array size.
VekScene98Calls s_calls;
uint8_t g_panelBoxSpanScratch[BOX_SCRATCH * 2];

int32_t read_i32(const uint8_t* p)
{
    // Assembles little-endian bytes one at a time, so the field may lie at any address.
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

void set_streak_half_length(float half)
{
    // Changes only the y component of each vertex: the first two get -half, the others half.
    for (int32_t v = 0; v < VEK98_STREAK_VERTICES; v++)
        g_hyperspaceStreakQuadVertices[v * 3 + 1] = v < 2 ? -half : half;
}

void blit_occluded_span(const uint8_t* pixels, int32_t first, int32_t end, int32_t row, float depth)
{
    if (s_calls.spans < VEK98_RECORDED_SPANS) {
        VekOccludedSpan& s = s_calls.span[s_calls.spans];
        s = VekOccludedSpan{first, end, row, depth, {}};
        // At most the first 8 bytes of the run are kept, which is four pixels at 16 bits or eight
        // at 8 bits. The drawing call still gets the whole run.
        const int32_t n = (end - first) * (g_flight16bppBytesPerPixel == 2 ? 2 : 1);
        if (pixels && n > 0) memcpy(s.pixels, pixels, (size_t)(n < 8 ? n : 8));
    }
    s_calls.spans++;
    Vek98Spans_BlitOccluded(pixels, first, end, row, depth);
}

void draw_rotated_sprite(uint16_t angle, int32_t x, int32_t y, uint32_t scale, const uint8_t* bitmap, uint32_t size)
{
    s_calls.sprites++;
    s_calls.last_sprite = VekRotatedSprite{angle, x, y, scale, bitmap};
    Vek98Sprite_DrawRotated(angle, x, y, scale, bitmap, size);
}

void record_box(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour, int32_t depth)
{
    if (s_calls.boxes < VEK98_RECORDED_BOXES) s_calls.box[s_calls.boxes] = VekTargetBox{x, y, width, height, colour, depth};
    s_calls.boxes++;
}

int32_t draw_box_in_xtrans(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour, int32_t depth)
{
    record_box(x, y, width, height, colour, depth);
    return Vek98Hud_DrawBoxInXTrans(x, y, width, height, colour, depth);
}

void draw_map_box_corners(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour)
{
    // A map box has no depth; -1 is recorded in its place.
    record_box(x, y, width, height, colour, -1);
    Vek98FlightMap_DrawObjectBoxCorners(x, y, width, height, colour);
}

// Texture side for a bitmap side: a power of two from 4 (below 3: 2), at most 256.
int32_t texture_side(int32_t side)
{
    if (side < 3) return 2;
    int32_t p = 4;
    while (p < side && p < 256) p *= 2;
    // Side 3 gives 4, 5 gives 8 and 200 gives 256; 300 also gives 256, so the caller has to crop.
    return p;
}

bool flush_if_needed(int32_t vertices, int32_t triangles)
{
    // g_d3dIndexCount counts triangles, not single indices. The batch limits decide when to flush,
    // while the fixed sizes of the staging arrays decide the result: false means the shape must
    // not be staged.
    if (g_d3dVertexCount + vertices > g_maxBatchVerts || g_d3dIndexCount + triangles > g_maxBatchTris)
        Vek98Scene_FlushBatch();
    return g_d3dVertexCount + vertices <= VEK98_STAGED_VERTICES && g_d3dIndexCount + triangles <= VEK98_STAGED_TRIANGLES;
}

void stage_vertex(float sx, float sy, float d, uint32_t colour, float u, float v)
{
    // There is no bounds check here; callers make sure of the room first. Coordinates are relative
    // to the view and get the viewport origin added.
    D3DTLVERTEX& t = g_flightVertexBuffer[g_d3dVertexCount++];
    t.sx = sx + g_flightVpOriginX;
    t.sy = sy + g_flightVpOriginY;
    t.sz = d;
    t.rhw = d;
    t.color = colour;
    t.specular = 0;
    t.tu = u;
    t.tv = v;
}

// A pixel row of the box for the surface's pixel size.
void fill_box_scratch(uint8_t colour, int32_t count)
{
    if (count > BOX_SCRATCH) count = BOX_SCRATCH;
    if (g_flight16bppBytesPerPixel == 2) {
        const uint16_t c = g_flightTextPalette[colour];
        for (int32_t i = 0; i < count; ++i) {
            g_panelBoxSpanScratch[2 * i] = (uint8_t)c;
            g_panelBoxSpanScratch[2 * i + 1] = (uint8_t)(c >> 8);
        }
    } else {
        memset(g_panelBoxSpanScratch, colour, (size_t)count);
    }
}

// The software box's geometry: each run [from, to) of a view row goes to `put`.
template <typename Put>
void box_runs(int32_t x, int32_t y, int32_t width, int32_t height, Put put)
{
    // Only the corners are marked. A box 40 high has arms of 5: rows y and y + 39 are horizontal,
    // and the sides cover y + 1 to y + 4 and y + 35 to y + 38.
    const int32_t pw = pixelswide, pd = pixelsdeep;
    const int32_t arm = Vek98Box_ArmLength(width), varm = Vek98Box_ArmLength(height);
    auto run = [&](int32_t row, int32_t from, int32_t to) {
        if (from < 0) from = 0;
        if (to > pw) to = pw;
        // Runs are cut to the length of the scratch row, which the software path passes as the
        // pixel source for each run.
        if (to - from > BOX_SCRATCH) to = from + BOX_SCRATCH;
        if (row < 0 || row >= pd || from >= to) return;
        put(row, from, to);
    };
    auto horizontal = [&](int32_t row) {
        run(row, x, x + arm);
        if (x + width - arm < pw) run(row, x + width - arm, x + width);
    };
    if (y >= 0) horizontal(y);
    if (y + height <= pd) horizontal(y + height - 1);
    // An arm of 1 occurs only for height 1, where the single row is already drawn and there are no
    // sides.
    if (varm == 1) return;
    auto vertical = [&](int32_t row) {
        if (row < 0 || row >= pd) return;
        if (x >= 0) run(row, x, x + 1);
        if (x + width <= pw) run(row, x + width - 1, x + width);
    };
    for (int32_t row = y + 1; row <= y + varm - 1; ++row) vertical(row);
    // The lower arm starts no higher than the end of the upper one, so short boxes do not draw
    // side pixels twice. At height 5 both arms are 3: the upper covers y + 1 and y + 2, the lower
    // only y + 3.
    const int32_t from = y + height - varm > y + varm ? y + height - varm : y + varm;
    for (int32_t row = from; row <= y + height - 2; ++row) vertical(row);
}

bool box_outside(int32_t x, int32_t y, int32_t width, int32_t height)
{
    return width <= 0 || height <= 0 || x + width < 1 || y + height < 1 || x >= pixelswide || y >= pixelsdeep;
}

uint8_t* view_row(int32_t row)
{
    const int32_t bpp = g_flight16bppBytesPerPixel == 2 ? 2 : 1;
    // The column offset is in pixels and is scaled to bytes, while the pitch is already in bytes.
    // Callers lock the surface and test xtrans2_videobaseptr before they ask for a row.
    return xtrans2_videobaseptr + (size_t)bpp * displaycorner_columns +
           (size_t)(displaycorner_lines + row) * (size_t)g_surfacePitch;
}

}  // namespace

int32_t Vek98Box_ArmLength(int32_t side)
{
    // An eighth of the side, but at least 3 and never more than the side itself: 40 gives 5, 16
    // gives 3 and 2 gives 2.
    int32_t arm = side >> 3;
    if (arm < 3) arm = 3;
    return arm < side ? arm : side;
}

void Vek98Sprite_DrawRotated(uint16_t angle, int32_t x, int32_t y, uint32_t scale, const uint8_t* bitmap,
                             uint32_t size)
{
    // The header fields read below reach up to byte 35, so a shorter record is turned away before
    // any of them is touched.
    if (!bitmap || size < 44) return;
    uint32_t colour = 0xFFFFFFFFu;
    if (parentobject < 120 && objects[parentobject].genus == 13)
        colour = explosion_colors[objects[parentobject].anim_frame & 31];
    float d;
    // The unsigned comparison also sends negative distances here. The fixed depth equals the one
    // at the limit: 0x1000000 / 2048 + 1 = 8193.
    if ((uint32_t)objecteyez > 0x1000000u) {
        colour = 0xFFFFFFFFu;
        d = g_std3DZBufferBitDepth == 2 ? 0.9998779f : 1.0f / 8193.0f;
    } else {
        // Nearer means larger: a distance of 6144 gives 1 / 4 = 0.25. With a depth setting of 2
        // the scale is reversed and the result is 0.75.
        d = 1.0f / ((float)objecteyez / 2048.0f + 1.0f);
        if (g_std3DZBufferBitDepth == 2) d = 1.0f - d;
    }
    const int32_t width = read_i32(bitmap + 16), height = read_i32(bitmap + 20);
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return;
    int32_t tw = texture_side(width), th = texture_side(height);
    // The texture is made square with the larger side. A 100 x 30 bitmap gets 128 x 128, and its
    // coordinates end at 100 / 128 and 30 / 128, so the padding is not drawn.
    if (tw < th) tw = th;
    if (th < tw) th = tw;
    // A bitmap larger than 256 is cropped to the texture: its coordinates stop at 1.
    const float su = (float)width / (float)tw > 1.0f ? 1.0f : (float)width / (float)tw;
    const float sv = (float)height / (float)th > 1.0f ? 1.0f : (float)height / (float)th;
    // These are half extents, so a scale of 256 is natural size: 64 * 256 >> 9 = 32 on each side
    // of the centre. The 64-bit product keeps large scales from overflowing.
    const int32_t hw = (int32_t)(((int64_t)width * (int64_t)scale) >> 9);
    const int32_t hh = (int32_t)(((int64_t)height * (int64_t)scale) >> 9);
    // y counts upwards from the bottom of the view, while screen rows count downwards.
    const int32_t cyv = (int32_t)pixelsdeep - y;
    auto corner = [&](Vek98ProjVertex* v, int32_t dx, int32_t dy, float u, float t) {
        v->x = (float)(x + trig2_cosinedwordmult(dx, angle) + trig2_sinedwordmult(dy, angle));
        v->y = (float)(cyv + trig2_cosinedwordmult(dy, angle) - trig2_sinedwordmult(dx, angle));
        v->q = d;
        v->shade = 1.0f;
        v->u = u, v->v = t;
    };
    Vek98ProjVertex verts[SPRITE_VERTICES];
    // Texture coordinates run against dx and dy: the corner at (+hw, +hh) takes the texture's
    // origin.
    corner(&verts[0], hw, hh, 0, 0);
    corner(&verts[1], -hw, hh, su, 0);
    corner(&verts[2], -hw, -hh, su, sv);
    corner(&verts[3], hw, -hh, 0, sv);
    // The clipper works on shared globals: the list of corner indices, the next free vertex and
    // the limit. The limit describes the local verts array, so it is cleared again right after the
    // call.
    for (int32_t i = 0; i < 4; ++i) g_clipIdxA[i] = i;
    g_clipCountA = 4;
    g_clipVertCursor = 4;
    g_clipVertLimit = SPRITE_VERTICES;
    RenderClip_ClipPolygon(verts, 0);
    g_clipVertLimit = 0;
    const int32_t n = g_clipCountA;
    if (n < 3) return;
    if (!flush_if_needed(n, n - 2)) return;
    if (g_capVertexAlpha) {
        colour = 0xFEFFFFFFu;
        // The override serves one sprite and is then used up. A sprite that returned earlier
        // leaves it set for the next one.
        g_capVertexAlpha = 0;
    }
    // Taken after the possible flush, since the triangles refer to positions in the current batch.
    const int32_t first = g_d3dVertexCount;
    for (int32_t k = 0; k < n; ++k) {
        const Vek98ProjVertex& v = verts[g_clipIdxA[k]];
        stage_vertex(v.x, v.y, d, colour, v.u, v.v);
    }
    // The bitmap's palette (256 entries of 16 bits) and rows, all inside the record.
    uint16_t palette[256] = {};
    const uint32_t palette_at = (uint32_t)read_i32(bitmap + 12), rows_at = (uint32_t)read_i32(bitmap + 8);
    // The 64-bit sum cannot wrap for a large offset, and entries past the end of the record stay
    // 0. The palette is a local copy because RenderTexture_GetOrCreateBitmap writes to entry 0.
    for (uint32_t i = 0; i < 256 && (uint64_t)palette_at + 2 * i + 1 < size; ++i)
        palette[i] = (uint16_t)(bitmap[palette_at + 2 * i] | bitmap[palette_at + 2 * i + 1] << 8);
    Std3DTextureNode* texture = nullptr;
    if ((uint64_t)rows_at + 16 < size)
        texture = RenderTexture_GetOrCreateBitmap(tw, th, palette, bitmap + rows_at + 16, size - rows_at - 16,
                                                  read_i32(bitmap + 32));
    const uint32_t state = g_bilinearEnabled ? STATE_SPRITE : STATE_SPRITE_POINT;
    // The clipped polygon becomes a fan around its first vertex: five vertices give (0, 1, 2), (0,
    // 2, 3) and (0, 3, 4). If no texture could be made, the triangles are staged with a null one.
    for (int32_t k = 2; k < n; ++k) g_triBuffer[g_d3dIndexCount++] = Std3DTriangle{{first, first + k - 1, first + k}, state, texture};
}

int32_t Vek98Hud_DrawBoxInXTrans(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour, int32_t depth)
{
    if (box_outside(x, y, width, height)) return 0;
    if (g_useHardware3D) {
        Hud_DrawBoxOverlayHW(x, y, width, height, colour, depth);
        return 0;
    }
    fill_box_scratch(colour, BOX_SCRATCH);
    const float q = (float)perspFactor / (float)(depth > 1 ? depth : 1);
    // Locks only when the caller does not already hold the surface, and releases only a lock taken
    // here.
    const bool lock = !g_flightSurfaceAlreadyLocked;
    if (lock) Vek98FlightSurface_Lock();
    box_runs(x, y, width, height,
             [&](int32_t row, int32_t from, int32_t to) { Vek98Spans_BlitOccluded(g_panelBoxSpanScratch, from, to, row, q); });
    if (lock) Vek98FlightSurface_Unlock();
    return 0;
}

void Hud_DrawBoxOverlayHW(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour, int32_t depth)
{
    const int32_t pw = pixelswide, pd = pixelsdeep;
    if (width == 4 && height == 4 && depth == 1) {
        // Too small for the quads: filled into the surface.
        Vek98FlightSurface_Lock();
        if (xtrans2_videobaseptr) {
            const int32_t bpp = g_flight16bppBytesPerPixel == 2 ? 2 : 1;
            const uint16_t c16 = g_flightTextPalette[colour];
            for (int32_t row = y; row < y + 4; ++row) {
                if (row < 0 || row >= pd) continue;
                uint8_t* line = view_row(row);
                for (int32_t col = x; col < x + 4; ++col) {
                    if (col < 0 || col >= pw) continue;
                    if (bpp == 2) line[2 * col] = (uint8_t)c16, line[2 * col + 1] = (uint8_t)(c16 >> 8);
                    else line[col] = colour;
                }
            }
        }
        Vek98FlightSurface_Unlock();
        return;
    }
    // Eight arms need up to 32 vertices and 16 triangles, so this flushes as soon as fewer than
    // that are left below the batch limits.
    if (g_d3dVertexCount + 31 >= g_maxBatchVerts || g_d3dIndexCount + 15 >= g_maxBatchTris) Vek98Scene_FlushBatch();
    // Six-bit palette components are multiplied by 4, so 63 becomes 252. Alpha is opaque.
    const uint32_t rgb = 0xFF000000u + ((uint32_t)(4 * rtsvga2_vgapalette[3 * colour]) << 16) +
                         ((uint32_t)(4 * rtsvga2_vgapalette[3 * colour + 1]) << 8) +
                         (uint32_t)(4 * rtsvga2_vgapalette[3 * colour + 2]);
    float d = 1.0f / ((float)(depth > 1 ? depth : 1) / 2048.0f + 1.0f);
    if (g_std3DZBufferBitDepth == 2) d = 1.0f - d;
    // One arm: the pixels [x0, x1) x [y0, y1) clipped to the view.
    auto arm = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        if (x0 < 0) x0 = 0;
        if (y0 < 0) y0 = 0;
        if (x1 > pw) x1 = pw;
        if (y1 > pd) y1 = pd;
        if (x0 >= x1 || y0 >= y1) return;
        // An arm that does not fit the staging arrays is left out; the others are still tried.
        if (g_d3dVertexCount + 4 > VEK98_STAGED_VERTICES || g_d3dIndexCount + 2 > VEK98_STAGED_TRIANGLES) return;
        const int32_t v = g_d3dVertexCount;
        stage_vertex((float)x0, (float)y0, d, rgb, 0, 0);
        stage_vertex((float)x1, (float)y0, d, rgb, 0, 0);
        stage_vertex((float)x1, (float)y1, d, rgb, 0, 0);
        stage_vertex((float)x0, (float)y1, d, rgb, 0, 0);
        g_triBuffer[g_d3dIndexCount++] = Std3DTriangle{{v, v + 1, v + 2}, STATE_BOX, nullptr};
        g_triBuffer[g_d3dIndexCount++] = Std3DTriangle{{v, v + 2, v + 3}, STATE_BOX, nullptr};
    };
    // The box of the software geometry one pixel wider and deeper: columns x..x+width,
    // rows y..y+height.
    const int32_t w = width + 1, h = height + 1;
    // Arm lengths come from the original size, not the enlarged one. For width 40 at x = 10 the
    // top arms cover columns 10 to 14 and 46 to 50.
    const int32_t ha = Vek98Box_ArmLength(width), va = Vek98Box_ArmLength(height);
    arm(x, y, x + ha, y + 1);
    arm(x + w - ha, y, x + w, y + 1);
    arm(x, y + h - 1, x + ha, y + h);
    arm(x + w - ha, y + h - 1, x + w, y + h);
    // The side arms leave out the top and bottom rows, so no corner pixel is covered twice.
    arm(x, y + 1, x + 1, y + va);
    arm(x + w - 1, y + 1, x + w, y + va);
    arm(x, y + h - va, x + 1, y + h - 1);
    arm(x + w - 1, y + h - va, x + w, y + h - 1);
}

void Vek98FlightMap_DrawObjectBoxCorners(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour)
{
    if (box_outside(x, y, width, height)) return;
    Vek98FlightSurface_Lock();
    if (xtrans2_videobaseptr) {
        const bool wide = g_flight16bppBytesPerPixel == 2;
        const uint16_t c16 = g_flightTextPalette[colour];
        // Writes straight to the surface with no depth test, so the corners cover whatever was
        // drawn there before.
        box_runs(x, y, width, height, [&](int32_t row, int32_t from, int32_t to) {
            uint8_t* line = view_row(row);
            for (int32_t col = from; col < to; ++col) {
                if (wide) line[2 * col] = (uint8_t)c16, line[2 * col + 1] = (uint8_t)(c16 >> 8);
                else line[col] = colour;
            }
        });
    }
    Vek98FlightSurface_Unlock();
}

void Vek98Scene_FillGameCalls(VekGameVek98* calls)
{
    calls->set_streak_half_length = set_streak_half_length;
    calls->blit_occluded_span = blit_occluded_span;
    calls->draw_rotated_sprite = draw_rotated_sprite;
    // The streak model is passed on directly, so calls to it leave no trace in s_calls.
    calls->streak_model = Vek98FlightModel_HyperspaceStreakModel;
    calls->draw_box_in_xtrans = draw_box_in_xtrans;
    calls->draw_map_box_corners = draw_map_box_corners;
}

// The pointer refers to the live record, so its contents change with further drawing and with a
// reset.
const VekScene98Calls* Vek98Scene_Calls(void) { return &s_calls; }

void Vek98Scene_ResetCalls(void) { memset(&s_calls, 0, sizeof s_calls); }
