// The cockpit renderer's per-frame drawing: the coordinate frame and its fit into the
// target, the chrome bake, the flight HUD and cockpit lists, the instruments, the
// target markers, the message bar and the target display.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/vek_flight_assets.h"
#include "game/flight/vek_craft_systems.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"
#include "remaster/cockpit/vek_cockpit_renderer.h"
#include "remaster/cockpit/vek_cockpit_text.h"
#include "remaster/flight/vek_flight_renderer.h"
#include "remaster/flight/vek_render_math.h"
#include "remaster/scene2d/vek_scene2d_text.h"
#include "scene/draw_list2d.h"
#include "scene/scene3d.h"
#include "services/vek_snapshot.h"

namespace {

const char kCategory[] = "vek.cockpit";

// Instrument ids the drawing names.
enum : int32_t {
    kCrt = 2,
    kLaserFirst = 3,
    kMissileFirst = 11,
    kHullLever = 23,
    kPowerBalance = 26,
    kPowerLasers = 27,
    kPowerShields = 28,
    kPowerBeam = 29,
    kClock = 30,
    kRecPct = 32,
    kWeaponFireFirst = 37,
    kCrackFirst = 45,
    kCoverShields = 83,
    kCoverBeamUp = 84,
    kCoverBeamDown = 85,
    kBeamFire = 91,
};

// The laser and radar masks hold two bits each, and the drawing compares the whole mask, so both
// bits must be set. The other masks are single bits. draw_cracks also reads bits 0 to 12 of the
// same word by crack number.
enum : uint16_t {
    kStatusDisplay = 0x0001,
    kStatusLasers = 0x0006,
    kStatusMissiles = 0x0008,
    kStatusBeam = 0x0010,
    kStatusShields = 0x0020,
    kStatusRadars = 0x0180,
    kStatusPowerLasers = 0x0200,
    kStatusPowerBalance = 0x0400,
    kStatusPowerShields = 0x0800,
    kStatusPowerBeam = 0x1000,
};

// Room in draw_texts for the HUD's texts, on top of the two entries kept for the clock.
constexpr int32_t kHudTexts = 64;

// Widget kinds by instrument id.
const uint8_t kWidgetKinds[VEK_COCKPIT_SLOTS] = {
    9,  9,  10, 4,  4,  4,  4,  4,  4,  4,  4,  1,  1,  1,  1,  2,  2,  2,  2,  7,  // 0-19
    7,  7,  7,  1,  2,  2,  3,  3,  3,  3,  2,  1,  13, 14, 0,  8,  1,  1,  1,  1,  // 20-39
    1,  1,  1,  1,  1,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  2,  2,  // 40-59
    2,  2,  2,  11, 11, 11, 1,  1,  1,  11, 11, 2,  2,  1,  1,  1,  1,  2,  2,  11, // 60-79
    11, 2,  2,  6,  6,  6,  12, 12, 12, 12, 11, 1,  0,  0,  0,                      // 80-94
};

// Offsets in radar units around a blip on narrow classic frames: a left and a right bracket, rows
// -1 to 1, around a blip one row tall.
const int8_t kBracket10[10][2] = {{-1, 1}, {-2, 1}, {-2, 0}, {-2, -1}, {-1, -1},
                                  {1, -1}, {2, -1}, {2, 0},  {2, 1},   {1, 1}};
// The same brackets for classic widths from 600 up. Blips are two rows tall there (rows 0 and 1),
// so the brackets span rows -1 to 2 and keep a one-row margin on both sides.
const int8_t kBracket12[12][2] = {{-1, 2}, {-2, 2}, {-2, 1}, {-2, 0}, {-2, -1}, {-1, -1},
                                  {1, -1}, {2, -1}, {2, 0},  {2, 1},  {2, 2},   {1, 2}};

// What one recording reads of the snapshot.
struct Frame {
    VekCockpitRenderer* r;
    const VekSnapshot* s;
    VekCockpitViewEntry* e;        // null for the flight HUD lists
    const VekCockpitLayout* layout;  // null without an entry
    int32_t classic_w, classic_h;  // 640 x 480 when 0
    float px, py;                  // one classic pixel in frame units
    // Copies of the HUD's bit words, so that the recording helpers test the same values throughout
    // one recording.
    uint16_t crack, status, system;
    int32_t view;
};

// Gathers the inputs of one recording. The viewport and scale are not in here: they live in the
// renderer, so fit must have run for the matching frame size before anything is drawn through the
// result. A null entry gives a null layout, which the layout calls below are then handed.
Frame make_frame(VekCockpitRenderer* r, const VekSnapshot* s, VekCockpitViewEntry* e)
{
    Frame f{};
    f.r = r;
    f.s = s;
    f.e = e;
    f.layout = e ? &e->layout : nullptr;
    // A classic size of zero falls back to 640 x 480, each dimension on its own. The fallback is
    // repeated wherever the size is read straight from the snapshot, and the places must agree or
    // texts and instruments drift apart.
    f.classic_w = s->cockpit.classic_width ? s->cockpit.classic_width : 640;
    f.classic_h = s->cockpit.classic_height ? s->cockpit.classic_height : 480;
    VekCockpitLayout_ClassicPixelSize(f.layout, f.classic_w, f.classic_h, &f.px, &f.py);
    f.crack = s->hud.crack_bits;
    f.status = s->hud.status_bits;
    f.system = s->hud.system_bits;
    f.view = s->cockpit.view;
    return f;
}

// Position (0, 0) marks an instrument the cockpit does not have. One non-zero coordinate is enough
// to be present, so (0, 12) is drawn.
bool present(const VekSnapshotInstrument& in) { return in.x != 0 || in.y != 0; }

// Moves an instrument's classic position to its place in the frame that fit was given. The id
// indexes the table unchecked, so callers pass ids within the instrument range.
void anchor(const Frame& f, int32_t id, float* x, float* y)
{
    const VekSnapshotInstrument& in = f.s->hud.instruments[id];
    VekCockpitLayout_Anchor(f.layout, id, in.x, in.y, f.classic_w, f.classic_h, x, y);
}

// The palette entry is decoded to linear light with alpha 1, so a fill in this colour is opaque
// under premultiplied blending.
void colour(const Frame& f, uint8_t index, float out[4]) { VekCockpitRenderer_PaletteLinear(f.s->palette, index, out); }

// A fill in frame units.
void fill(const Frame& f, float x, float y, float w, float h, const float c[4])
{
    VekCockpitRenderer* r = f.r;
    // Frame units become target pixels here: offset by the viewport, scaled per axis. With a
    // viewport at x 240 and scale 2.25, frame x 100 lands on pixel 465. The recording pointer must
    // be set by the list that is being built.
    NimbraDrawList_AddFill(r->recording, r->viewport_x + x * r->scale_x, r->viewport_y + y * r->scale_y, w * r->scale_x,
                           h * r->scale_y, c, NIMBRA_DRAW_BLEND_PREMULTIPLIED, nullptr);
}

// A cel's texture rectangle and drawn size; false when there is none.
bool resolve_cel(const VekCockpitViewEntry* e, int32_t cel, float uv[4], float* w, float* h)
{
    // Negative cel numbers and entries without a parts texture end here, and the size test keeps
    // the divisions below from dividing by zero.
    if (!e || !e->parts || cel < 0 || e->parts_width <= 0 || e->parts_height <= 0) return false;
    const float pw = (float)e->parts_width, ph = (float)e->parts_height;
    // A cel the layout lists has a texel rectangle and a separate drawn size, so the art can hold
    // more texels than the frame units it covers.
    if (const VekCockpitCel* c = VekCockpitLayout_Cel(&e->layout, cel)) {
        uv[0] = (float)c->atlas_x / pw;
        uv[1] = (float)c->atlas_y / ph;
        uv[2] = (float)(c->atlas_x + c->atlas_w) / pw;
        uv[3] = (float)(c->atlas_y + c->atlas_h) / ph;
        *w = (float)c->size_w;
        *h = (float)c->size_h;
        return true;
    }
    // Once a layout lists cels, a number it lacks draws nothing. Falling through to the grid would
    // cut an arbitrary piece out of an atlas that is not arranged that way.
    if (e->layout.cel_count > 0) return false;
    // Without listed cels the atlas is a grid of 32 x 32 cells, 16 to a row. Cel 35 is column 3,
    // row 2, so it starts at texel (96, 64).
    uv[0] = (float)((cel % 16) * 32) / pw;
    uv[1] = (float)((cel / 16) * 32) / ph;
    uv[2] = uv[0] + 32.0f / pw;
    uv[3] = uv[1] + 32.0f / ph;
    *w = 32.0f;
    *h = 32.0f;
    return true;
}

// A cel of the parts texture at (x, y) in frame units. Without `add` it is tinted by
// the boost; with it the tint is black and `add` is added.
void blit_cel(const Frame& f, int32_t cel, float x, float y, float boost, const float* add, bool flip, bool shift)
{
    float uv[4], w = 0.0f, h = 0.0f;
    // An unresolved cel is skipped silently, so callers may compute cel numbers without checking
    // that the art has them.
    if (!resolve_cel(f.e, cel, uv, &w, &h)) return;
    VekCockpitRenderer* r = f.r;
    // Puts the cel's last column on x instead of its first: a cel 32 wide at x 100 starts at 69
    // and covers 69 to 100. Mirrored laser rows use this so that they grow leftwards from their
    // anchor.
    if (shift) x -= w - 1.0f;
    NimbraDrawListSprite sprite{};
    sprite.texture = f.e->parts;
    // Swapping the two horizontal texture coordinates mirrors the picture while the destination
    // stays where it is.
    sprite.uv[0] = flip ? uv[2] : uv[0];
    sprite.uv[1] = uv[1];
    sprite.uv[2] = flip ? uv[0] : uv[2];
    sprite.uv[3] = uv[3];
    sprite.dest[0] = r->viewport_x + x * r->scale_x;
    sprite.dest[1] = r->viewport_y + y * r->scale_y;
    sprite.dest[2] = w * r->scale_x;
    sprite.dest[3] = h * r->scale_y;
    if (add) {
        sprite.tint[3] = 1.0f;
        std::memcpy(sprite.add, add, sizeof(sprite.add));
    } else {
        sprite.tint[0] = sprite.tint[1] = sprite.tint[2] = boost;
        sprite.tint[3] = 1.0f;
    }
    sprite.blend = NIMBRA_DRAW_BLEND_PREMULTIPLIED;
    // Zero leaves out the linear flag, which gives the nearest filter for classic parts and keeps
    // their pixels hard-edged.
    sprite.filter = f.e->classic_parts ? 0 : NIMBRA_DRAW_FILTER_LINEAR;
    NimbraDrawList_AddSprite(r->recording, &sprite);
}

// Draws one cel at the instrument's anchor with the layout's boost for that id. The cel is an
// absolute number: callers add the instrument's shape themselves.
void instrument_cel(const Frame& f, int32_t id, int32_t cel)
{
    float x, y;
    anchor(f, id, &x, &y);
    blit_cel(f, cel, x, y, VekCockpitLayout_HdrBoost(f.layout, id), nullptr, false, false);
}

// Four bars around (x, y, w, h) in frame units; a bar of non-positive size is skipped.
void hollow_box(const Frame& f, float x, float y, float w, float h, float tx, float ty, const float c[4])
{
    // The horizontal bars are one thickness wider than w because the right bar begins at x + w.
    // The vertical bars start and end inside them, so no corner is filled twice. With x = y = 10,
    // w = h = 8 and thickness 1, the top bar covers x 10 to 19 and the side bars y 11 to 17.
    const float bars[4][4] = {{x, y, w + tx, ty},
                              {x, y + h - ty, w + tx, ty},
                              {x, y + ty, tx, h - 2.0f * ty},
                              {x + w, y + ty, tx, h - 2.0f * ty}};
    for (const auto& b : bars)
        if (b[2] > 0.0f && b[3] > 0.0f) fill(f, b[0], b[1], b[2], b[3], c);
}

// Sets the mapping from frame units to target pixels that the drawing helpers read from the
// renderer. A 640 x 480 frame in a 1920 x 1080 target gets a viewport 1440 wide at x 240 and scale
// 2.25 on both axes; 320 x 200 gets 4.5 across and 5.4 down.
void fit(VekCockpitRenderer* r, int32_t frame_w, int32_t frame_h)
{
    float v[4];
    VekCockpitRenderer_CockpitFitViewport(frame_w, frame_h, r->target_width, r->target_height, v);
    r->frame_width = frame_w;
    r->frame_height = frame_h;
    r->viewport_x = v[0];
    r->viewport_y = v[1];
    r->viewport_width = v[2];
    r->viewport_height = v[3];
    // A frame size of zero keeps scale 1 instead of dividing by zero.
    r->scale_x = frame_w > 0 ? v[2] / (float)frame_w : 1.0f;
    r->scale_y = frame_h > 0 ? v[3] / (float)frame_h : 1.0f;
}

// --- Chrome ----------------------------------------------------------------------------

void draw_base(const Frame& f, float W, float H, bool mirrored)
{
    const VekCockpitViewEntry* e = f.e;
    if (!e || !e->base) return;
    VekCockpitRenderer* r = f.r;
    // Classic pictures take their height from their own proportions and not from the caller's H: a
    // 640 x 400 base drawn 640 wide is 400 high.
    if (e->classic_parts && e->base_width > 0 && e->base_height > 0) H = (float)e->base_height * W / (float)e->base_width;
    NimbraDrawListSprite sprite{};
    sprite.texture = e->base;
    sprite.tint[0] = sprite.tint[1] = sprite.tint[2] = sprite.tint[3] = 1.0f;
    sprite.filter = NIMBRA_DRAW_FILTER_LINEAR;
    sprite.blend = NIMBRA_DRAW_BLEND_PREMULTIPLIED;
    // Without coverage rectangles the whole picture goes in as one sprite. Mirroring swaps the
    // horizontal texture coordinates.
    if (e->coverage.count == 0 || !e->coverage.rects) {
        const float uv[4] = {mirrored ? 1.0f : 0.0f, 0.0f, mirrored ? 0.0f : 1.0f, 1.0f};
        std::memcpy(sprite.uv, uv, sizeof(uv));
        sprite.dest[0] = r->viewport_x;
        sprite.dest[1] = r->viewport_y;
        sprite.dest[2] = W * r->scale_x;
        sprite.dest[3] = H * r->scale_y;
        NimbraDrawList_AddSprite(r->recording, &sprite);
        return;
    }
    // With coverage, each listed rectangle becomes its own sprite and the rest of the picture is
    // not drawn. The rectangles are divided by the coverage's own size, so the same fractions
    // serve as texture coordinates and as destination.
    const float cw = (float)e->coverage.width, ch = (float)e->coverage.height;
    for (uint32_t i = 0; i < e->coverage.count; ++i) {
        const VekCoverageRect& c = e->coverage.rects[i];
        const float ua = (float)c.x / cw, ub = (float)(c.x + c.w) / cw;
        const float va = (float)c.y / ch, vb = (float)(c.y + c.h) / ch;
        // Mirroring has to move the rectangle as well as flip its content. One spanning 0.1 to 0.3
        // of the width lands on 0.7 to 0.9, and the swapped coordinates below turn the picture
        // inside it.
        const float x = mirrored ? (1.0f - ub) * W : ua * W;
        sprite.dest[0] = r->viewport_x + x * r->scale_x;
        sprite.dest[1] = r->viewport_y + va * H * r->scale_y;
        sprite.dest[2] = (ub - ua) * W * r->scale_x;
        sprite.dest[3] = (vb - va) * H * r->scale_y;
        sprite.uv[0] = mirrored ? ub : ua;
        sprite.uv[1] = va;
        sprite.uv[2] = mirrored ? ua : ub;
        sprite.uv[3] = vb;
        NimbraDrawList_AddSprite(r->recording, &sprite);
    }
}

// A cover stands in for equipment the craft lacks: the shield cover shows while the shield bit is
// clear, and both beam covers while the beam bit is clear. It draws through instrument_cel, so the
// list to record into must already be set.
void draw_covers(const Frame& f)
{
    const int32_t ids[3] = {kCoverShields, kCoverBeamUp, kCoverBeamDown};
    for (int32_t id : ids) {
        const bool hidden = id == kCoverShields ? (f.system & VEK_SYSTEM_SHIELDS) != 0 : (f.system & VEK_SYSTEM_BEAM) != 0;
        const VekSnapshotInstrument& in = f.s->hud.instruments[id];
        if (!hidden && present(in)) instrument_cel(f, id, in.shape);
    }
}

// Draws the thirteen damage cracks, instruments 45 to 57. Crack bit i decides whether one is
// drawn, and status bit i picks between two sets of cels 13 apart: with shape 40, a set status bit
// draws cel 40 and a clear one draws cel 53.
void draw_cracks(const Frame& f)
{
    for (int32_t i = 0; i <= 12; ++i) {
        if (!(f.crack & (1u << i))) continue;
        const VekSnapshotInstrument& in = f.s->hud.instruments[kCrackFirst + i];
        if (!present(in)) continue;
        instrument_cel(f, kCrackFirst + i, (f.status & (1u << i)) ? in.shape : in.shape + 13);
    }
}

// Describes what a bake made now would be drawn for. It reads the frame size from the renderer, so
// fit must have run first. Anything further that the chrome drawing comes to depend on needs a
// field here and a comparison in same_key, or the old bake stays on screen.
VekCockpitChromeKey chrome_key(const Frame& f, const VekCockpitRenderer* r)
{
    VekCockpitChromeKey k{};
    k.entry = f.e;
    k.pilot_view = (uint8_t)f.view;
    k.mirrored = f.s->cockpit.double_redirect;
    // Crack bits go in the low half and status bits in the high half: cracks 0x0004 with status
    // 0x1FFF give 0x1FFF0004.
    k.crack_status = (uint32_t)f.crack | ((uint32_t)f.status << 16);
    k.system_bits = f.system;
    k.cockpit_view = f.s->cockpit.cockpit_view;
    k.frame_width = r->frame_width;
    k.frame_height = r->frame_height;
    k.target_width = r->target_width;
    k.target_height = r->target_height;
    return k;
}

// Compared field by field because the structure has padding between its members, whose bytes a
// memory comparison would also read.
bool same_key(const VekCockpitChromeKey& a, const VekCockpitChromeKey& b)
{
    return a.entry == b.entry && a.pilot_view == b.pilot_view && a.mirrored == b.mirrored &&
           a.crack_status == b.crack_status && a.system_bits == b.system_bits && a.cockpit_view == b.cockpit_view &&
           a.frame_width == b.frame_width && a.frame_height == b.frame_height && a.target_width == b.target_width &&
           a.target_height == b.target_height;
}

// Redraws the chrome texture at full target size: base, then covers, then cracks, each over the
// one before. It opens a render pass of its own on the command buffer, so it belongs in the
// prepare step, before the pass the frame is drawn in. The key is stored at the end, so an early
// failure return does not record the new state as baked.
bool bake_chrome(const Frame& f, NimbraCommandBuffer* cmd)
{
    VekCockpitRenderer* r = f.r;
    if (r->target_width <= 0 || r->target_height <= 0) return false;
    // The texture is kept as long as the target size stays the same; a resize replaces it.
    if (!r->chrome || r->chrome_width != r->target_width || r->chrome_height != r->target_height) {
        if (r->chrome) Nimbra_DestroyRenderTarget(r->chrome);
        r->chrome = nullptr;
        // Cleared before the new target is created, so that a failed creation cannot leave the
        // renderer believing it has a usable chrome.
        r->chrome_valid = 0;
        NimbraRenderTargetDesc desc{};
        desc.width = r->target_width;
        desc.height = r->target_height;
        desc.format = NIMBRA_TEXTURE_FORMAT_RGBA16F;
        desc.sample_count = 1;
        desc.name = "cockpit.chrome";
        r->chrome = Nimbra_CreateRenderTarget(&desc);
        if (!r->chrome) {
            // Zero sizes go with the null target.
            r->chrome_width = r->chrome_height = 0;
            Nimbra_RequestFatalRendererError("cockpit chrome target creation");
            return false;
        }
        r->chrome_width = r->target_width;
        r->chrome_height = r->target_height;
    }
    Nimbra_GpuDebugMarker(cmd, "Cockpit chrome bake");
    // Fully transparent, so the flight picture shows through wherever neither the base nor a cover
    // or crack is drawn.
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    NimbraDrawList_Begin(r->chrome_list, r->chrome, r->target_width, r->target_height, 0, clear);
    r->recording = r->chrome_list;
    // The base takes 19/20 of the frame height unless draw_base works out a classic height.
    // Multiplying first keeps the integer division exact where it can be: 480 gives 456.
    draw_base(f, (float)r->frame_width, (float)(r->frame_height * 19 / 20), f.s->cockpit.double_redirect != 0);
    if (f.e->parts && f.s->cockpit.cockpit_view) draw_covers(f);
    // Cracks belong to pilot view 0, which is why the view is part of the chrome key.
    if (f.e->parts && f.view == 0) draw_cracks(f);
    r->recording = nullptr;
    if (!NimbraDrawList_Prepare(r->chrome_list, cmd)) {
        Nimbra_RequestFatalRendererError("cockpit chrome draw-list preparation");
        return false;
    }
    NimbraRenderPassDesc pass_desc{};
    pass_desc.color_target = r->chrome;
    pass_desc.clear_color = 1;
    pass_desc.command_buffer = cmd;
    pass_desc.label = "Cockpit chrome bake";
    NimbraRenderPass* pass = Nimbra_BeginRenderPass(&pass_desc);
    if (pass) {
        NimbraDrawList_RenderIntoPass(r->chrome_list, cmd, pass, r->chrome);
        Nimbra_EndRenderPass(pass);
    }
    r->chrome_key = chrome_key(f, r);
    r->chrome_valid = 1;
    ++r->chrome_bakes;
    return true;
}

// --- Instruments -------------------------------------------------------------------------

void draw_radar(const Frame& f, int32_t id)
{
    // Both radar bits are required before either radar shows its blips.
    if ((f.status & kStatusRadars) != kStatusRadars) return;
    const VekSnapshotHud& hud = f.s->hud;
    float sx = f.px, sy = f.py;
    const int32_t radius = VekCockpitLayout_RadarRadius(f.layout, id);
    // When the layout gives the radar a radius, blip offsets are scaled from the snapshot's radius
    // to it, equally on both axes: 60 against 20 makes one radar unit 3 frame units. Otherwise one
    // unit is one classic pixel.
    if (radius != 0 && hud.radar_radius != 0) sx = sy = (float)radius / (float)hud.radar_radius;
    float ax, ay;
    anchor(f, id, &ax, &ay);
    const VekSnapshotRadarBlip* blips = id == 0 ? hud.left_radar : hud.right_radar;
    // The count is cut to the size of the snapshot's blip arrays, so a larger value cannot read
    // past their end.
    const int32_t count = std::min<int32_t>(id == 0 ? hud.left_count : hud.right_count, VEK_SNAPSHOT_RADAR_BLIPS);
    // Blips are two rows tall on wide classic frames and one row on narrow ones. The bracket
    // tables rely on this.
    const float h = f.classic_w >= 600 ? 2.0f * sy : sy;
    for (int32_t i = 0; i < count; ++i) {
        float c[4];
        colour(f, (uint8_t)blips[i].colour, c);
        fill(f, ax + (float)blips[i].x * sx, ay + (float)blips[i].y * sy, sx, h, c);
    }
}

// Draws a single cel chosen by the instrument's value. The tests in front hide indicators whose
// system is down or whose launcher or laser the craft does not have; ids that match none of the
// tests are drawn without further condition.
void draw_indicator(const Frame& f, int32_t id)
{
    const VekSnapshotHud& hud = f.s->hud;
    if (id == kBeamFire && !(f.status & kStatusBeam)) return;
    if (id == kHullLever && !(f.status & kStatusShields)) return;
    if (id >= kMissileFirst && id < kMissileFirst + 4 &&
        (!(f.status & kStatusMissiles) || id - kMissileFirst >= hud.launcher_count))
        return;
    // Weapon-fire lamps 37 to 44 pair with laser rows 3 to 10. Lamp 39 is laser 2, so it needs at
    // least three lasers and a present instrument 5.
    if (id >= kWeaponFireFirst && id < kWeaponFireFirst + 8) {
        const int32_t k = id - kWeaponFireFirst;
        if (k >= hud.laser_count || !present(hud.instruments[kLaserFirst + k])) return;
    }
    const VekSnapshotInstrument& in = hud.instruments[id];
    // Negative values count as zero: with shape 20, value 2 draws cel 22 and value -1 draws cel
    // 20.
    instrument_cel(f, id, in.shape + std::max<int32_t>(in.value, 0));
}

// Draws one of the four twelve-segment power bars. The bar's own status bit must be set, and the
// shield and beam bars also need the system itself to be fitted.
void draw_power_bar(const Frame& f, int32_t id)
{
    const uint16_t need = id == kPowerBalance ? kStatusPowerBalance
                        : id == kPowerLasers  ? kStatusPowerLasers
                        : id == kPowerShields ? kStatusPowerShields
                                              : kStatusPowerBeam;
    if (!(f.status & need)) return;
    if (id == kPowerShields && !(f.system & VEK_SYSTEM_SHIELDS)) return;
    if (id == kPowerBeam && !(f.system & VEK_SYSTEM_BEAM)) return;
    const int32_t lit = VekCockpitRenderer_PowerBarLit(id, f.s->hud.power_settings, f.system);
    int32_t stride_x = 0, stride_y = 0;
    VekCockpitLayout_Stride(f.layout, id, &stride_x, &stride_y);
    // The layout's vertical stride wins; without one the segments are 2 classic pixels apart on
    // narrow frames and 6 on wide ones.
    const float step = stride_y != 0 ? (float)stride_y : f.py * (f.classic_w < 600 ? 2.0f : 6.0f);
    float ax, ay;
    anchor(f, id, &ax, &ay);
    const VekSnapshotInstrument& in = f.s->hud.instruments[id];
    const float boost = VekCockpitLayout_HdrBoost(f.layout, id);
    for (int32_t j = 0; j < 12; ++j) {
        const bool on = j < lit;
        // Segments stack upwards from the anchor, since y grows downwards. Lit ones use the next
        // cel and the boost, unlit ones stay at brightness 1. With lit at 6, segments 0 to 5 are
        // lit and 6 to 11 are not.
        blit_cel(f, on ? in.shape + 1 : in.shape, ax, ay - (float)j * step, on ? boost : 1.0f, nullptr, false, false);
    }
}

// Draws a laser's ten-segment charge row. Rows 3 to 10 map to lasers 0 to 7, and a row beyond the
// craft's laser count is skipped. The row also needs both laser status bits.
void draw_laser_row(const Frame& f, int32_t id)
{
    const int32_t k = id - kLaserFirst;
    // The row is drawn wherever the view filter hands it over (pilot views 0 and 19).
    if (k >= f.s->hud.laser_count || (f.status & kStatusLasers) != kStatusLasers) return;
    if (f.view != 0 && f.view != 19) return;
    const VekSnapshotInstrument& in = f.s->hud.instruments[id];
    const int32_t c = in.display_a, v = in.value;
    const bool mirrored = in.key != 0;
    int32_t stride_x = 0, stride_y = 0;
    VekCockpitLayout_Stride(f.layout, id, &stride_x, &stride_y);
    float step = stride_x != 0 ? (float)stride_x : f.px * (f.classic_w < 600 ? 3.0f : 6.0f);
    // A mirrored row runs leftwards from its anchor. Its cels are flipped and shifted by blit_cel
    // as well, so that each ends at its step position.
    if (mirrored) step = -step;
    float ax, ay;
    anchor(f, id, &ax, &ay);
    const float boost = VekCockpitLayout_HdrBoost(f.layout, id);
    for (int32_t j = 0; j < 10; ++j) {
        // The charge level picks a pair of neighbouring cels and v says how many segments have
        // reached the higher one. With level 2 and v 4, segments 0 to 3 use shape + 2 and the
        // other six use shape + 1. At level 0 all ten use the plain shape.
        const int32_t cel = (c > 0 && j < v) ? in.shape + c : in.shape + std::max(c, 1) - 1;
        blit_cel(f, cel, ax + (float)j * step, ay, boost, nullptr, mirrored, mirrored);
    }
}

void draw_shield(const Frame& f, int32_t id)
{
    if (!(f.status & kStatusShields)) return;
    const VekSnapshotInstrument& in = f.s->hud.instruments[id];
    float c[4], x, y;
    // The low byte of the instrument's value is a palette index here, not a cel offset. The cel is
    // coloured through the added colour, so the boost argument has no effect.
    colour(f, (uint8_t)(in.value & 0xFF), c);
    anchor(f, id, &x, &y);
    blit_cel(f, in.shape, x, y, 1.0f, c, false, false);
}

// Draws the nine beam segments along a diagonal, each in the palette colour the snapshot holds for
// it.
void draw_beam_arc(const Frame& f, int32_t id)
{
    if (!(f.status & kStatusBeam)) return;
    int32_t stride_x = 0, stride_y = 0;
    VekCockpitLayout_Stride(f.layout, id, &stride_x, &stride_y);
    float step_x, step_y;
    // The layout's strides count only when both are given. Otherwise both steps come from the
    // classic sizes, so the two sources are never mixed.
    if (stride_x != 0 && stride_y != 0) {
        step_x = (float)stride_x;
        step_y = (float)stride_y;
    } else if (f.classic_w < 600) {
        step_x = f.px * 2.0f;
        step_y = f.py;
    } else {
        step_x = f.px * 3.0f;
        step_y = f.py * 3.0f;
    }
    float ax, ay;
    anchor(f, id, &ax, &ay);
    const VekSnapshotInstrument& in = f.s->hud.instruments[id];
    for (int32_t j = 0; j < 9; ++j) {
        float c[4];
        colour(f, f.s->hud.beam_segments[j], c);
        // Segment 8 sits on the anchor and lower numbers lie further right and down. With a step
        // of 3 on each axis, segment 5 is at (+9, +9) and segment 0 at (+24, +24).
        blit_cel(f, in.shape + j, ax + (float)(8 - j) * step_x, ay + (float)(8 - j) * step_y, 1.0f, c, false, false);
    }
}

// Draws the widgets of an id range into the current list, in id order, so later ids cover earlier
// ones. Absent instruments and those the view filter hides are skipped.
void draw_widgets(const Frame& f, int32_t first, int32_t last)
{
    if (f.view == 17 || f.view == 18) return;
    for (int32_t id = first; id <= last && id < VEK_COCKPIT_SLOTS; ++id) {
        if (!present(f.s->hud.instruments[id]) || !VekCockpitRenderer_ViewShows(f.view, id)) continue;
        const uint8_t kind = kWidgetKinds[id];
        // Radars are plain fills and are handled before the parts check, so they still show when
        // the entry has no parts texture.
        if (kind == 9) {
            draw_radar(f, id);
            continue;
        }
        if (!f.e || !f.e->parts) continue;
        switch (kind) {
        case 1: draw_indicator(f, id); break;
        case 3: draw_power_bar(f, id); break;
        case 4: draw_laser_row(f, id); break;
        case 7: draw_shield(f, id); break;
        case 8: draw_beam_arc(f, id); break;
        // The remaining kinds are not cels of this pass. Cracks (kind 5) and covers (kind 6), for
        // example, are already in the baked chrome.
        default: break;
        }
    }
}

// --- Target markers ------------------------------------------------------------------------

bool scene_models(const VekCockpitRenderer* r)
{
    // An attached flight renderer decides which marker style is used; the asset source is asked
    // when there is none.
    if (r->flight) return r->flight->scene_models != 0;
    return r->source && r->source->scene_models;
}

// Multiplies a row-major matrix by the point with w taken as 1. The result is not divided: callers
// must test out[3] first.
void project(const float m[16], const float p[3], float out[4])
{
    for (int32_t row = 0; row < 4; ++row)
        out[row] = m[row * 4] * p[0] + m[row * 4 + 1] * p[1] + m[row * 4 + 2] * p[2] + m[row * 4 + 3];
}

// Finds the current target, projects it with the flight camera and marks it in one of two styles.
// With scene models, four corner brackets grow with the target's apparent size; without them, a
// small fixed box marks targets too small to make out. A target that is not in the snapshot's
// lists gets no marker.
void draw_main_target_box(const Frame& f, bool models)
{
    const VekSnapshot* s = f.s;
    const VekSnapshotHud& hud = s->hud;
    VekCockpitRenderer* r = f.r;
    const int32_t tw = r->target_width, th = r->target_height;
    if (!(models ? hud.target_valid : hud.cockpit_view) || hud.target == 0xFFFF || tw <= 0 || th <= 0) return;
    int32_t world[3];
    bool found = false;
    // Target numbers from 0x3800 up mean statics, found by index (0x3805 is index 5); lower ones
    // are flight slots. 0xFFFF was already rejected as no target.
    if (hud.target >= 0x3800) {
        const int32_t index = hud.target - 0x3800;
        for (int32_t i = 0; i < s->counts[VEK_SNAPSHOT_STATICS] && !found; ++i)
            if (s->statics[i].index == index) {
                world[0] = s->statics[i].x;
                world[1] = s->statics[i].y;
                world[2] = s->statics[i].z;
                found = true;
            }
    } else {
        for (int32_t i = 0; i < s->counts[VEK_SNAPSHOT_FLIGHTS] && !found; ++i)
            if (s->flights[i].slot == hud.target) {
                world[0] = s->flights[i].x;
                world[1] = s->flights[i].y;
                world[2] = s->flights[i].z;
                if (models)
                    for (int32_t k = 0; k < 3; ++k) world[k] += hud.aim_offset[k];
                found = true;
            }
    }
    if (!found) return;
    const int32_t eye[3] = {s->camera.eye_x, s->camera.eye_y, s->camera.eye_z};
    float local[3];
    // The position is taken relative to the camera's eye before it is projected.
    NimbraWorld_LocalI32(eye, world, local);
    VekFlightRenderCamera camera{};
    VekRenderMath_BuildCamera(&camera, &s->camera, tw, th);
    float clip[4];
    project(camera.view_proj, local, clip);
    // A w of zero or less means the point is not in front of the eye. Written as a negated
    // comparison, the test also rejects a value that is not a number.
    if (!(clip[3] > 0.0f)) return;
    const float x = clip[0] / clip[3], y = clip[1] / clip[3];
    const float tan_v = std::tan(camera.half_angle[1]);
    float size;
    if (!models) {
        if (x < -1.0f || x > 1.0f || y < -1.0f || y > 1.0f) return;
        // Apparent size as a fraction of half the picture height: divided by depth, then by the
        // tangent of the vertical half angle.
        size = (float)hud.target_size / clip[3] / tan_v;
        if (!(s->camera.viewport_height * (float)f.classic_h * 0.5f > 0.0f)) return;
        // The box is dropped once the target is large enough to see. At 480 rows the limit is 20 /
        // 480, about 0.042 of the half height, which is 10 classic pixels; at 200 rows it is 5.
        if (size > (f.classic_h < 400 ? 10.0f : 20.0f) / (float)f.classic_h) return;
    } else {
        size = (float)hud.aim_size / clip[3] / tan_v;
    }
    const float fw = (float)r->frame_width, fh = (float)r->frame_height;
    // Goes from clip coordinates to target pixels and back through the viewport to frame units.
    // For 640 x 480 in 1920 x 1080, x = 0 is pixel 960; less 240 and times 640 / 1440 it becomes
    // 320, the frame's middle. The next line turns y over, because clip y points up.
    const float fx = ((x + 1.0f) * 0.5f * (float)tw - r->viewport_x) * fw / r->viewport_width;
    const float fy = ((1.0f - y) * 0.5f * (float)th - r->viewport_y) * fh / r->viewport_height;
    float c[4];
    if (!models) {
        if (fx < 0.0f || fx > fw || fy < 0.0f || fy > fh) return;
        // Below 48 the integer divisions that follow would give a box of size zero.
        if (r->frame_width < 48 || r->frame_height < 48) return;
        colour(f, 206, c);
        // The box is sized from the frame by integer division: for 640 x 480 it is 13 x 10 and
        // begins 6 left of and 5 above the target.
        hollow_box(f, fx - (float)(r->frame_width / 96), fy - (float)(r->frame_height / 96),
                   (float)(r->frame_width / 48), (float)(r->frame_height / 48), f.px, f.py, c);
        return;
    }
    colour(f, 59, c);
    const float half = fh * 0.5f;
    // The projected size in frame units, held to at least 4 or 8 classic pixels so that a distant
    // target keeps a visible marker.
    const float m = std::max((f.classic_h < 400 ? 4.0f : 8.0f) * f.py, half * size);
    // The cap at three quarters of the frame width keeps a very near target's brackets from
    // growing without limit. With 480 rows, a pixel size of 1 and size 0.25, m is 60 and D is 64.
    const float D = 4.0f * f.py + std::min(m, 0.75f * fw);
    if (!(D > 0.0f)) return;
    // Each arm is an eighth of the side, at least 3 classic pixels and never longer than the side.
    // A side of 64 gives arms of 8.
    const float a = std::min(D, std::max(3.0f * f.px, D / 8.0f));
    const float b = std::min(D, std::max(3.0f * f.py, D / 8.0f));
    const float L = fx - D * 0.5f, T = fy - D * 0.5f, R = L + D, B = T + D;
    fill(f, L, T, a, f.py, c);
    fill(f, R - a, T, a, f.py, c);
    fill(f, L, B - f.py, a, f.py, c);
    fill(f, R - a, B - f.py, a, f.py, c);
    // The upright arms start where the horizontal ones end, so corners are not filled twice. When
    // no length is left they are omitted.
    if (b > f.py) {
        fill(f, L, T + f.py, f.px, b - f.py, c);
        fill(f, R - f.px, T + f.py, f.px, b - f.py, c);
        fill(f, L, B - b, f.px, b - f.py, c);
        fill(f, R - f.px, B - b, f.px, b - f.py, c);
    }
}

// The target display's rectangle in frame units.
bool display_rect(const Frame& f, float out[4])
{
    // A rectangle given by the layout replaces the one derived from the instrument table.
    if (f.layout && f.layout->pip_set) {
        out[0] = f.layout->pip_x;
        out[1] = f.layout->pip_y;
        out[2] = f.layout->pip_w;
        out[3] = f.layout->pip_h;
    } else {
        // For instrument 2, shape and key hold the display's width and height. Both corners go
        // through the same anchor mapping, and their difference is the size in frame units.
        const VekSnapshotInstrument& in = f.s->hud.instruments[kCrt];
        float x0, y0, x1, y1;
        VekCockpitLayout_Anchor(f.layout, -1, in.x, in.y, f.classic_w, f.classic_h, &x0, &y0);
        VekCockpitLayout_Anchor(f.layout, -1, (int16_t)(in.x + in.shape), (int16_t)(in.y + in.key), f.classic_w,
                                f.classic_h, &x1, &y1);
        out[0] = x0;
        out[1] = y0;
        out[2] = x1 - x0;
        out[3] = y1 - y0;
    }
    // An empty or inverted rectangle counts as no display, which stops both the marker and the
    // picture.
    return out[2] > 0.0f && out[3] > 0.0f;
}

// Marks the targeted subsystem inside the target display. The point is projected with the
// display's own camera and then placed in the display's rectangle, so it matches the picture that
// Draw3dcrt composes there.
void draw_display_marker(const Frame& f)
{
    const VekSnapshot* s = f.s;
    const uint16_t target = s->hud.target;
    // Slots 0 to 31 can be shown; this also rejects statics and the no-target value 0xFFFF.
    if (target > 31) return;
    bool found = false;
    for (int32_t i = 0; i < s->counts[VEK_SNAPSHOT_FLIGHTS] && !found; ++i) found = s->flights[i].slot == target;
    if (!found) return;
    float rect[4];
    if (!display_rect(f, rect)) return;
    const VekSnapshotCockpit& c = s->cockpit;
    float eye[3], view[16], proj[16], vp[16];
    VekRenderMath_BuildPipCamera(eye, view, c.pip_eye_offset, c.pip_orientation);
    // Half angles that are zero or negative are replaced, each on its own, so the projection is
    // never built from an empty field of view.
    VekRenderMath_Mat4PerspectiveReverseZ(proj, c.pip_half_angle_x > 0.0f ? c.pip_half_angle_x : 0.5586f,
                                          c.pip_half_angle_y > 0.0f ? c.pip_half_angle_y : 0.3f, 1.0f);
    VekRenderMath_Mat4Multiply(vp, proj, view);
    const float p[3] = {(float)s->hud.pip_subsystem_offset[0], (float)s->hud.pip_subsystem_offset[1],
                        (float)s->hud.pip_subsystem_offset[2]};
    float clip[4];
    project(vp, p, clip);
    if (!(clip[3] > 0.0f)) return;
    const float x = clip[0] / clip[3], y = clip[1] / clip[3];
    if (x < -1.0f || x > 1.0f || y < -1.0f || y > 1.0f) return;
    // About four classic pixels, rounded to whole frame units and at least 1, so the box does not
    // vanish on small frames.
    const float w = std::max(1.0f, std::round(4.0f * f.px)), h = std::max(1.0f, std::round(4.0f * f.py));
    float col[4];
    colour(f, 206, col);
    // Clip coordinates become a fraction of the rectangle, with y turned over, and two classic
    // pixels are taken off to centre the box on the point.
    hollow_box(f, (1.0f + x) * 0.5f * rect[2] + rect[0] - 2.0f * f.px, (1.0f - y) * 0.5f * rect[3] + rect[1] - 2.0f * f.py,
               w, h, f.px, f.py, col);
}

// Draws the bracket around the selected blip on the left or right radar. The scale is worked out
// exactly as in draw_radar; if one changes, the other must follow, or the bracket no longer sits
// around its blip.
void draw_radar_bracket(const Frame& f)
{
    const VekSnapshotHud& hud = f.s->hud;
    if (!hud.bracket_on || (f.status & kStatusRadars) != kStatusRadars) return;
    const int32_t id = hud.bracket_side ? 1 : 0;
    float sx = f.px, sy = f.py;
    const int32_t radius = VekCockpitLayout_RadarRadius(f.layout, id);
    if (radius != 0 && hud.radar_radius != 0) sx = sy = (float)radius / (float)hud.radar_radius;
    float ax, ay, c[4];
    anchor(f, id, &ax, &ay);
    colour(f, 206, c);
    const bool wide = f.classic_w >= 600;
    const int32_t n = wide ? 12 : 10;
    for (int32_t i = 0; i < n; ++i) {
        const int8_t* d = wide ? kBracket12[i] : kBracket10[i];
        fill(f, ax + (float)(hud.bracket_x + d[0]) * sx, ay + (float)(hud.bracket_y + d[1]) * sy, sx, sy, c);
    }
}

// --- Texts and the message bar ------------------------------------------------------------------

void draw_message_bar(const Frame& f)
{
    VekCockpitRenderer* r = f.r;
    const VekSnapshotHud& hud = f.s->hud;
    const int32_t t = hud.message_line_top, b = hud.message_line_bottom;
    const int32_t H = f.s->cockpit.classic_height ? f.s->cockpit.classic_height : 480;
    // No bar when its rows are empty or reversed, when it starts at row 0, or when it ends below
    // the classic picture.
    if (t >= b || t == 0 || H < b) return;
    const float tw = (float)r->target_width, th = (float)r->target_height;
    // The bar is laid out in target pixels and spans the full target width, ignoring the viewport.
    // At 1080 over 480 one classic row is 2.25 pixels, so rows 460 to 480 start at pixel 1035 and
    // are 45 high.
    const float o = th / (float)H;
    float c[4];
    colour(f, VekCockpitText_RemapColor(44), c);
    NimbraDrawList_AddFill(r->recording, 0.0f, (float)t * o, tw, (float)(b - t) * o, c, NIMBRA_DRAW_BLEND_PREMULTIPLIED,
                           nullptr);
    colour(f, VekCockpitText_RemapColor(45), c);
    // A separating line one classic row thick, directly above the bar.
    NimbraDrawList_AddFill(r->recording, 0.0f, (float)(t - 1) * o, tw, o, c, NIMBRA_DRAW_BLEND_PREMULTIPLIED, nullptr);
    if (!r->text) return;
    const int32_t cw = f.s->cockpit.classic_width ? f.s->cockpit.classic_width : 640;
    // The classic font's scale when one is set, else 2160 over the classic height, which is 4.5
    // for 480 rows.
    const float scale = r->classic_text_scale > 0.0f ? r->classic_text_scale : 2160.0f / (float)H;
    const VekScene2dTextSpace space{cw, H, scale, scale, 1.0f, 0};
    struct Measure {
        VekScene2dTextRenderer* text;
        const VekScene2dTextSpace* space;
    } measure{r->text, &space};
    // The lambda captures nothing and gets its renderer and text space through the context
    // pointer. That structure is local, so the callback must not be kept beyond this call.
    const auto width_of = [](void* context, uint8_t font, const char* text) {
        const Measure* m = (const Measure*)context;
        return VekScene2dTextRenderer_MeasureFestringClassic(m->text, 2, font, m->space, text);
    };
    // The message, the time tag, the training count's two read-outs and room for the
    // message's second row. The tag is placed by its width in this bar's font, and the
    // message's room ends where it starts.
    const int32_t tag_x = VekCockpitText_TimeTagX(f.s, cw, width_of, &measure);
    VekSnapshotUiText texts[5];
    std::memset(texts, 0, sizeof(texts));
    // Limited to four entries although the array has five: the last stays free for the second row
    // that fitting the message may add.
    int32_t count = VekCockpitText_BuildmsgBarText(f.s, t, 2, tag_x, texts, 4);
    if (count <= 0) return;
    if (hud.message_present)
        count = VekCockpitText_FitMessageBar(texts, count, 5, (float)(tag_x - 2), t + (b - t) / 2, width_of, &measure);
    // The fills cover the whole width, but the texts keep to a centred 4:3 area. At 1920 x 1080 it
    // is 1440 wide and starts at 240, so 640 classic columns are 2.25 pixels each.
    const float wide = th * 4.0f / 3.0f;
    VekScene2dTextRenderer_RecordFestringScaled(r->text, r->recording, cw, H, &space, texts, count, f.s->palette,
                                                (tw - wide) * 0.5f, 0.0f, wide / (float)cw, o, r->target_width,
                                                r->target_height);
}

// Collects the clock and HUD texts and records them in one call through the viewport mapping. It
// needs the fonts to be ready, which PrepareForTarget sees to before any list is begun.
void draw_texts(const Frame& f)
{
    VekCockpitRenderer* r = f.r;
    if (!r->text) return;
    const float frame_h = (float)r->frame_height;
    // Without a scale from the layout it is 2160 over the frame height, 4.5 for 480 rows. The same
    // 4.5 is used when the frame has no height to divide by.
    float scale = f.layout && f.layout->font_atlas_scale > 0.0f ? f.layout->font_atlas_scale
                  : frame_h < 1.0f                               ? 4.5f
                                                                 : 2160.0f / frame_h;
    VekSnapshotInstrument anchored[VEK_SNAPSHOT_INSTRUMENTS];
    // The text builders read instrument positions directly, so they get a copy already moved to
    // frame units.
    VekCockpitRenderer_AnchoredInstruments(f.s, f.layout, anchored);
    VekSnapshotUiText texts[2 + kHudTexts];
    std::memset(texts, 0, sizeof(texts));
    int32_t count = VekCockpitText_BuildclockText(f.s, &anchored[kClock], texts, 2);
    // The HUD texts are appended behind however many clock entries were written, and the array has
    // room for both limits together.
    count += VekCockpitText_BuildHudText(r->text, f.s, anchored, f.layout, r->frame_width, r->frame_height,
                                         texts + count, kHudTexts);
    if (count <= 0) return;
    const VekScene2dTextSpace space{r->frame_width, r->frame_height, scale, scale, 1.0f, 0};
    VekScene2dTextRenderer_RecordFestringScaled(r->text, r->recording, r->frame_width, r->frame_height, &space, texts,
                                                count, f.s->palette, r->viewport_x, r->viewport_y, r->scale_x,
                                                r->scale_y, r->target_width, r->target_height);
}

// --- Lists -------------------------------------------------------------------------------

bool flight_hud_lists(VekCockpitRenderer* r, NimbraCommandBuffer* cmd, const VekSnapshot* s)
{
    // The lists for views without a cockpit: just the target marker and the message bar. There is
    // no entry, so the frame is the classic size itself.
    Frame f = make_frame(r, s, nullptr);
    fit(r, f.classic_w, f.classic_h);
    Nimbra_GpuDebugMarker(cmd, "Flight HUD");
    NimbraDrawList_Begin(r->pre_list, nullptr, r->target_width, r->target_height, 1, nullptr);
    NimbraDrawList_Begin(r->post_list, nullptr, r->target_width, r->target_height, 1, nullptr);
    r->recording = r->pre_list;
    draw_main_target_box(f, scene_models(r));
    r->recording = r->post_list;
    draw_message_bar(f);
    r->recording = nullptr;
    // Both lists are prepared before either result is tested, so a failure of the first does not
    // skip the second.
    const bool pre = NimbraDrawList_Prepare(r->pre_list, cmd) != 0;
    const bool post = NimbraDrawList_Prepare(r->post_list, cmd) != 0;
    if (!pre || !post) {
        Nimbra_RequestFatalRendererError("flight HUD draw-list preparation");
        return false;
    }
    return true;
}

// Records the two lists of a cockpit view. The order sets what covers what: target marker, chrome
// over it, radars, then the target display drawn between the lists, then the other widgets, the
// markers and the texts. The chrome must already be baked.
bool cockpit_lists(const Frame& f, NimbraCommandBuffer* cmd)
{
    VekCockpitRenderer* r = f.r;
    Nimbra_GpuDebugMarker(cmd, "Cockpit HUD");
    // Compared with the counter after recording: art is meant to be loaded before this point, and
    // a difference is logged as a warning.
    const uint32_t reads_before = r->asset_reads;
    r->recording_flag = 1;
    NimbraDrawList_Begin(r->pre_list, nullptr, r->target_width, r->target_height, 1, nullptr);
    NimbraDrawList_Begin(r->post_list, nullptr, r->target_width, r->target_height, 1, nullptr);
    r->recording = r->pre_list;
    draw_main_target_box(f, scene_models(r));
    if (r->chrome && r->chrome_valid) {
        NimbraDrawListSprite sprite{};
        // The chrome was baked at target size, so it is laid over the whole target without the
        // viewport offset, which it already contains.
        sprite.texture = Nimbra_RenderTargetGetTexture(r->chrome);
        sprite.uv[2] = sprite.uv[3] = 1.0f;
        sprite.dest[2] = (float)r->target_width;
        sprite.dest[3] = (float)r->target_height;
        sprite.tint[0] = sprite.tint[1] = sprite.tint[2] = sprite.tint[3] = 1.0f;
        sprite.blend = NIMBRA_DRAW_BLEND_PREMULTIPLIED;
        sprite.filter = NIMBRA_DRAW_FILTER_LINEAR;
        NimbraDrawList_AddSprite(r->recording, &sprite);
    }
    if (f.view == 0) {
        const VekSnapshotInstrument& rec = f.s->hud.instruments[kRecPct];
        if (present(rec)) {
            float x, y, c[4];
            anchor(f, kRecPct, &x, &y);
            colour(f, VekCockpitText_RemapColor(64), c);
            const bool narrow = f.classic_w < 600;
            // A plate under instrument 32's read-out, 12 x 5 or 18 x 9 frame units, with its
            // corner cut down to whole units.
            fill(f, (float)(int32_t)x, (float)(int32_t)y, narrow ? 12.0f : 18.0f, narrow ? 5.0f : 9.0f, c);
        }
    }
    // Radars go into the first list, under the target display. Instrument 2, the display itself,
    // is left out of both ranges because Draw3dcrt composes it.
    draw_widgets(f, 0, 1);
    r->recording = r->post_list;
    draw_widgets(f, 3, 94);
    if (f.view == 0 && f.s->hud.pip_subsystem_valid && f.s->cockpit.pip_valid && (f.status & kStatusDisplay))
        draw_display_marker(f);
    // Views 0 and 19 are the ones in which the view filter shows the radars.
    if (f.view == 0 || f.view == 19) draw_radar_bracket(f);
    draw_texts(f);
    draw_message_bar(f);
    r->recording = nullptr;
    r->recording_flag = 0;
    if (r->asset_reads != reads_before)
        Nimbra_LogWarn(kCategory, "asset I/O occurred while recording cockpit draw commands (%u total)",
                       r->asset_reads);
    const bool pre = NimbraDrawList_Prepare(r->pre_list, cmd) != 0;
    const bool post = NimbraDrawList_Prepare(r->post_list, cmd) != 0;
    if (!pre || !post) {
        Nimbra_RequestFatalRendererError("cockpit draw-list preparation");
        return false;
    }
    return true;
}

}  // namespace

// --- Helpers -------------------------------------------------------------------------------

void VekCockpitRenderer_CockpitFitViewport(int32_t frame_w, int32_t frame_h, int32_t target_w, int32_t target_h,
                                           float out[4])
{
    // Classic frames count as 4:3 even at 320 x 200, whose pixels are taller than wide. Frames
    // without a valid size use the same aspect.
    const bool classic = (frame_w == 320 && frame_h == 200) || (frame_w == 640 && frame_h == 480);
    const float a = (classic || frame_w <= 0 || frame_h <= 0) ? 1.3333334f : (float)frame_w / (float)frame_h;
    const float tw = (float)target_w, th = (float)target_h;
    if (classic || (th > 0.0f && tw / th >= a)) {
        // Centred sideways. For a classic frame in a target narrower than 4:3 the offset turns
        // negative and the sides are cut: 1000 x 1000 gives x about -167 and width 1333.
        out[0] = (tw - a * th) * 0.5f;
        out[1] = 0.0f;
        out[2] = a * th;
        out[3] = th;
    } else {
        out[0] = 0.0f;
        // Centred vertically with the full width used: a 3840 x 2160 frame in 1600 x 1200 is 900
        // high and starts at 150.
        out[1] = (th - tw / a) * 0.5f;
        out[2] = tw;
        out[3] = tw / a;
    }
}

int32_t VekCockpitRenderer_PowerBarLit(int32_t id, const uint8_t power_settings[3], uint16_t system_bits)
{
    const int32_t s0 = power_settings[0], s1 = power_settings[1], s2 = power_settings[2];
    int32_t lit = 0;
    switch (id) {
    case kPowerLasers: lit = s0 * 3; break;
    case kPowerShields: lit = s1 * 3; break;
    case kPowerBeam: lit = s2 * 3; break;
    case kPowerBalance:
        // The balance bar shows what the settings leave over. With both systems fitted it is 12
        // less all three settings, so 2, 2, 2 gives 6; with neither it is 8 less the laser
        // setting, so 2 again gives 6.
        lit = ((system_bits & VEK_SYSTEM_SHIELDS) ? 10 - s1 : 8) + ((system_bits & VEK_SYSTEM_BEAM) ? 2 - s2 : 0) - s0;
        break;
    default: return 0;
    }
    // Settings above 4 would light more than twelve segments (5 gives 15), and a large total would
    // turn the balance negative.
    return std::clamp(lit, 0, 12);
}

uint8_t VekCockpitRenderer_WidgetKind(int32_t id)
{
    return id >= 0 && id < VEK_COCKPIT_SLOTS ? kWidgetKinds[id] : 0;
}

// Filters by pilot view alone; whether a system works or is fitted is tested by the individual
// draw functions. Views other than 0, 19 and 20 show no widgets.
bool VekCockpitRenderer_ViewShows(int32_t pilot_view, int32_t id)
{
    const uint8_t kind = VekCockpitRenderer_WidgetKind(id);
    switch (pilot_view) {
    case 0: return !(id >= 73 && id <= 76);
    // Kinds 9 and 4 let through the radars (0 and 1) and the laser rows (3 to 10); the two id
    // ranges are added to them.
    case 19: return kind == 9 || kind == 4 || (id >= 36 && id <= 44) || (id >= 66 && id <= 68);
    case 20: return (id >= 73 && id <= 78) || id == 90;
    default: return false;
    }
}

void VekCockpitRenderer_PaletteLinear(const uint32_t* palette, uint8_t index, float out[4])
{
    const uint32_t c = palette ? palette[index] : 0;
    const uint32_t channels[3] = {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};
    for (int32_t i = 0; i < 3; ++i) {
        const float v = (float)channels[i] / 255.0f;
        // The standard sRGB decoding, with its straight part near black. A channel of 128 is 0.502
        // encoded and about 0.216 linear. A null palette gives black.
        out[i] = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    }
    out[3] = 1.0f;
}

void VekCockpitRenderer_AnchoredInstruments(const VekSnapshot* snapshot, const VekCockpitLayout* layout,
                                            VekSnapshotInstrument out[VEK_SNAPSHOT_INSTRUMENTS])
{
    const int32_t cw = snapshot->cockpit.classic_width ? snapshot->cockpit.classic_width : 640;
    const int32_t ch = snapshot->cockpit.classic_height ? snapshot->cockpit.classic_height : 480;
    for (int32_t id = 0; id < VEK_SNAPSHOT_INSTRUMENTS; ++id) {
        out[id] = snapshot->hud.instruments[id];
        // Absent instruments keep position (0, 0), so the presence test still works on the copy.
        if (!present(out[id])) continue;
        float x, y;
        VekCockpitLayout_Anchor(layout, id, out[id].x, out[id].y, cw, ch, &x, &y);
        // Clamped before narrowing so that the value fits the 16-bit field. The bounds are long
        // because that is what lround returns and clamp needs one type.
        out[id].x = (int16_t)std::clamp(std::lround(x), 0L, 32767L);
        out[id].y = (int16_t)std::clamp(std::lround(y), 0L, 32767L);
    }
}

// --- Per frame ------------------------------------------------------------------------------

bool VekCockpitRenderer_PrepareForTarget(VekCockpitRenderer* r, NimbraCommandBuffer* cmd, const VekSnapshot* s,
                                         int32_t target_w, int32_t target_h)
{
    if (!r) return false;
    // Cleared first, so that each early return leaves RenderInPassWith with nothing to draw
    // instead of last frame's lists.
    r->lists_ready = 0;
    r->current = nullptr;
    // Served before an entry is selected, because it releases the entries a pointer taken earlier
    // would refer to.
    VekCockpitRenderer_ServeReload(r);
    if (!cmd || !s) return false;
    if (s->scene_kind != VEK_SCENE_FLIGHT || s->replay_mode == 2) return true;
    // Sources other than the remastered one need the classic fonts, and the flight HUD without a
    // cockpit needs them too, so they are loaded before the paths divide.
    if (!r->source || r->source->model_source != 1) {
        const int32_t width = s->cockpit.classic_width ? s->cockpit.classic_width : 640;
        if (!VekCockpitRenderer_EnsureOriginalFonts(r, cmd, width)) return false;
    }
    // The shared text's fonts whose pages were left for later are there before the HUD's
    // text is measured and recorded.
    VekScene2dTextRenderer_PrepareFonts(r->text, cmd, VEK_SCENE2D_ALL_FONTS);
    if (target_w <= 0 || target_h <= 0) {
        Nimbra_RequestFatalRendererError("flight HUD render-target dimensions");
        return false;
    }
    r->target_width = target_w;
    r->target_height = target_h;
    // View 18 and an empty definition name have no cockpit to draw and get the plain flight HUD.
    // The current entry stays null, which also keeps the target display off.
    if (s->cockpit.view == 18 || s->cockpit.definition_b[0] == 0) {
        r->lists_ready = flight_hud_lists(r, cmd, s);
        return r->lists_ready != 0;
    }
    VekCockpitViewEntry* e = VekCockpitRenderer_SelectEntry(r, s);
    if (!VekCockpitRenderer_EnsureCockpitAssets(r, cmd, e, s)) return false;
    // An entry whose loading succeeded but which has neither base nor parts is treated like a view
    // without a cockpit.
    if (!e->base && !e->parts) {
        r->lists_ready = flight_hud_lists(r, cmd, s);
        return r->lists_ready != 0;
    }
    if (s->cockpit.pip_valid &&
        !VekCockpitRenderer_EnsureCrtMask(r, cmd, s->cockpit.cockpit_kind, s->cockpit.classic_width))
        return false;
    Frame f = make_frame(r, s, e);
    int32_t fw = 0, fh = 0;
    VekCockpitLayout_CoordFrame(&e->layout, f.classic_w, f.classic_h, &fw, &fh);
    // Must come before the chrome key is built, since the key takes the frame size from the
    // renderer.
    fit(r, fw, fh);
    if (!r->chrome_valid || !same_key(chrome_key(f, r), r->chrome_key)) {
        if (!bake_chrome(f, cmd)) return false;
    }
    // Set once the art and the chrome are ready; it tells the pass that this frame has a cockpit
    // and may show the target display.
    r->current = e;
    fit(r, fw, fh);
    r->lists_ready = cockpit_lists(f, cmd);
    return r->lists_ready != 0;
}

bool VekCockpitRenderer_Prepare(VekCockpitRenderer* renderer, NimbraCommandBuffer* cmd, const VekSnapshot* snapshot)
{
    int32_t w = 0, h = 0;
    // A null renderer skips the query and is turned away by the call below.
    if (renderer) VekFlightRenderer_GetRtDims(renderer->flight, &w, &h);
    return VekCockpitRenderer_PrepareForTarget(renderer, cmd, snapshot, w, h);
}

bool VekCockpitRenderer_Draw3dcrt(VekCockpitRenderer* r, NimbraRenderPass* pass, const VekSnapshot* s,
                                  NimbraTexture* pip)
{
    // The current entry is set by a prepare that reached the cockpit path, so after a plain flight
    // HUD frame this returns false.
    if (!r || !pass || !s || !r->current) return false;
    const Frame f = make_frame(r, s, r->current);
    float rect[4];
    if (!display_rect(f, rect) || !s->cockpit.pip_valid || !(f.status & kStatusDisplay) || !pip) return false;
    NimbraTexture* mask = VekCockpitRenderer_CrtMask(r, s->cockpit.cockpit_kind, s->cockpit.classic_width);
    if (!mask || !r->pip_pipeline) return false;
    const float tw = (float)r->target_width, th = (float)r->target_height;
    // Left and bottom edge, then width and height, in clip coordinates, followed by the full
    // texture range. With a 1920 x 1080 target, viewport x 240, scale 2.25 and rectangle (240,
    // 300, 160, 120), the first four are -0.1875, -0.75, 0.375 and 0.5.
    const float block[8] = {
        (r->viewport_x + rect[0] * r->scale_x) / tw * 2.0f - 1.0f,
        1.0f - (r->viewport_y + rect[1] * r->scale_y + rect[3] * r->scale_y) / th * 2.0f,
        rect[2] * r->scale_x / tw * 2.0f,
        rect[3] * r->scale_y / th * 2.0f,
        0.0f, 0.0f, 1.0f, 1.0f,
    };
    Nimbra_BindGraphicsPipeline(pass, r->pip_pipeline);
    Nimbra_BindTextureSampler(pass, 1, 0, pip, r->linear_sampler);
    // The picture is sampled with smoothing, the mask with the nearest filter so that its texels
    // are not blended.
    Nimbra_BindTextureSampler(pass, 1, 1, mask, r->nearest_sampler);
    Nimbra_BindUniformData(pass, 0, 0, block, sizeof(block));
    Nimbra_Draw(pass, 4, 0);
    return true;
}

void VekCockpitRenderer_RenderInPassWith(VekCockpitRenderer* r, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                         NimbraRenderTarget* target, const VekSnapshot* s, NimbraTexture* pip)
{
    // The lists-ready flag is what ties this to a successful prepare of the same frame.
    if (!r || !cmd || !pass || !target || !s || !r->lists_ready) return;
    NimbraDrawList_RenderIntoPass(r->pre_list, cmd, pass, target);
    // The display goes between the two lists, so it covers the chrome and is covered by widgets
    // and markers. Its result is ignored: a display that is off or has no picture does not stop
    // the second list.
    if (r->current && present(s->hud.instruments[kCrt]) && s->cockpit.view == 0)
        VekCockpitRenderer_Draw3dcrt(r, pass, s, pip);
    NimbraDrawList_RenderIntoPass(r->post_list, cmd, pass, target);
}

void VekCockpitRenderer_RenderInPass(VekCockpitRenderer* renderer, NimbraCommandBuffer* cmd, NimbraRenderPass* pass,
                                     NimbraRenderTarget* target, const VekSnapshot* snapshot)
{
    // Tested here because the renderer is dereferenced for its flight renderer before the next
    // function makes its own checks.
    if (!renderer) return;
    VekCockpitRenderer_RenderInPassWith(renderer, cmd, pass, target, snapshot,
                                        VekFlightRenderer_PipTexture(renderer->flight));
}
