// Cockpit layout documents: where each of the 95 instrument slots of a remastered
// cockpit sits on its high-resolution picture, where each instrument picture (cel) lies
// in the parts atlas, the target display's rectangle and a few per-instrument tunings.
// A layout names only what differs: the accessors fall back to scaling the classic
// instrument positions. Main thread only.
//
// Document (YAML, one mapping; every key optional but "cels"):
//   reference: {w, h}          the layout's coordinate frame
//   atlas_size: {w, h}
//   pip_rect: {x, y, w, h}     kept when w and h are above 0
//   font: {atlas_scale}
//   instruments: [{id, x, y, radius, stride_x, stride_y, right_at, center_at, label_at,
//                  hdr_boost}]  id: a number, or a name of the HUD id table with an
//                               optional "VEK_HUDI_" prefix
//   cels: [{size: {w, h}, atlas: {x, y, w, h}}]   indexed by position, at least one
#pragma once

#include <cstdint>

struct NimbraVfs;

enum : int32_t {
    VEK_COCKPIT_SLOTS = 95,
    VEK_COCKPIT_HUD_NAMES = 52,
};

struct VekCockpitCel {
    int32_t atlas_x, atlas_y, atlas_w, atlas_h;  // pixel rectangle in the parts atlas
    int32_t size_w, size_h;                      // drawn size in layout coordinates
};

struct VekCockpitSlot {
    int16_t x, y;
    int16_t radius;
    int16_t stride_x, stride_y;
    int16_t right_at, center_at, label_at;
    float hdr_boost;
    uint8_t set;  // 1 once an element named this slot
};

struct VekCockpitLayout {
    int32_t reference_w, reference_h;  // 0 when absent
    int32_t atlas_w, atlas_h;
    VekCockpitCel* cels;  // owned
    int32_t cel_count;
    uint16_t pip_x, pip_y, pip_w, pip_h;
    uint8_t pip_set;
    float font_atlas_scale;
    VekCockpitSlot slots[VEK_COCKPIT_SLOTS];
};

// Reads and checks one document from (vfs, root, path). False for a null layout or
// path, a file that does not load, a root that is not a mapping or no cels; the record
// is then all zero. High-resolution layouts (a reference size other than 640 x 480 and
// 320 x 200) warn about a missing pip_rect and about instruments lacking a property
// they need; warnings never fail the load. A failed cel allocation is a fatal renderer
// error ("cockpit layout allocation").
bool VekCockpitLayout_Load(VekCockpitLayout* layout, NimbraVfs* vfs, int32_t root, const char* path);
// Frees the cels and zeroes the record; null allowed.
void VekCockpitLayout_Free(VekCockpitLayout* layout);
// The cel at `index`; null for a null layout, an index out of range or a cel whose
// atlas width or height is not positive.
const VekCockpitCel* VekCockpitLayout_Cel(const VekCockpitLayout* layout, int32_t index);
// Where instrument `id` sits on the layout frame: with a positive reference size and
// classic size, a set slot's own position, else the classic position scaled to the
// reference; otherwise the classic position. Either output may be null.
void VekCockpitLayout_Anchor(const VekCockpitLayout* layout, int32_t id, int16_t classic_x, int16_t classic_y,
                             int32_t classic_w, int32_t classic_h, float* out_x, float* out_y);
// The slot's HDR boost when set and positive, else 1.
float VekCockpitLayout_HdrBoost(const VekCockpitLayout* layout, int32_t id);
// Layout units per classic pixel: reference / classic size, or 1 and 1 when any of the
// four is not positive.
void VekCockpitLayout_ClassicPixelSize(const VekCockpitLayout* layout, int32_t classic_w, int32_t classic_h,
                                       float* out_sx, float* out_sy);
// The reference size when both are positive, else the defaults.
void VekCockpitLayout_CoordFrame(const VekCockpitLayout* layout, int32_t default_w, int32_t default_h,
                                 int32_t* out_w, int32_t* out_h);
// The slot's radius when set, else 0.
int32_t VekCockpitLayout_RadarRadius(const VekCockpitLayout* layout, int32_t id);
// The slot's strides when set (0 and 0 otherwise); returns the stride y.
int32_t VekCockpitLayout_Stride(const VekCockpitLayout* layout, int32_t id, int32_t* out_stride_x,
                                int32_t* out_stride_y);
// The instrument id of a HUD id name (with or without "VEK_HUDI_", case-sensitive), or
// of a text starting with a digit (its leading digits, 95 for any number past the
// slots); -1 when it names nothing.
int32_t VekCockpitLayout_IdFromText(const char* text);
