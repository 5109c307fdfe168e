/*
 * Reads a cockpit layout document into one flat record and answers questions about instrument
 * positions, sizes and tunings from it. Loading zeroes the record, copies the top-level values,
 * the instrument slots and the cels out of the parsed document, destroys the document and only
 * then judges the result. The queries never fail: a null layout, an unknown id or a slot no
 * element named leads to a fallback such as the scaled classic position, a boost of 1 or a stride
 * of 0. The cels are the only memory the record owns, and VekCockpitLayout_Free returns it to all
 * zeros.
 */
#include "remaster/cockpit/vek_cockpit_layout.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/nimbra_config.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_render.h"

namespace {

const char* const kLog = "vek.assets";

struct HudName {
    const char* name;
    int32_t id;
};

// Names of the instrument slots a layout may use instead of numbers. Slots between a
// FIRST and its LAST name are reached by number only.
const HudName kHudNames[VEK_COCKPIT_HUD_NAMES] = {
    {"RADAR_LEFT", 0},           {"RADAR_RIGHT", 1},           {"CMD_3D_CRT", 2},
    {"LASER_LED_FIRST", 3},      {"LASER_LED_LAST", 10},       {"MISSILE_HP_FIRST", 11},
    {"MISSILE_HP_LAST", 14},     {"MISSILE_AMMO_FIRST", 15},   {"MISSILE_AMMO_LAST", 18},
    {"SHIELD_FWD_NORMAL", 19},   {"SHIELD_FWD_OVER", 20},      {"SHIELD_REAR_NORMAL", 21},
    {"SHIELD_REAR_OVER", 22},    {"HULL_DAMAGE_LEVER", 23},    {"SPEED_DIGITS", 24},
    {"THROTTLE_DIGITS", 25},     {"POWER_BALANCE", 26},        {"POWER_LASERS", 27},
    {"POWER_SHIELDS", 28},       {"POWER_BEAM", 29},           {"CLOCK_DIGITS", 30},
    {"REC_LED", 31},             {"REC_PCT", 32},              {"VIEW17_TITLE", 33},
    {"BEAM_ARC", 35},            {"GUNSIGHT", 36},             {"WEAPON_FIRE_FIRST", 37},
    {"WEAPON_FIRE_LAST", 44},    {"DAMAGE_CRACK_FIRST", 45},   {"DAMAGE_CRACK_LAST", 57},
    {"TARGET_SUBSYSTEM_PCT", 58}, {"TARGET_DIST_KM_INT", 59},  {"TARGET_DIST_KM_FRAC", 60},
    {"TARGET_SHIELD_PCT", 61},   {"TARGET_HULL_PCT", 62},      {"TARGET_CARGO", 63},
    {"TARGET_SUBSYSTEM_FOCUS", 65}, {"WARN_INCOMING", 66},     {"WARN_LOCK", 67},
    {"WARN_IMPACT", 68},         {"THREAT_DIST_KM_INT", 71},   {"THREAT_DIST_KM_FRAC", 72},
    {"THREAT_ION", 73},          {"THREAT_TORP", 74},          {"THREAT_MISSILE", 75},
    {"THREAT_BEAM", 76},         {"THREAT_SHIELD_PCT", 77},    {"THREAT_HULL_PCT", 78},
    {"COVER_SHIELDS", 83},       {"COVER_BEAM_UP", 84},        {"COVER_BEAM_DOWN", 85},
    {"BEAM_FIRE", 91},
};

// Each value is a bit of its own, so one row can ask for several properties: BEAM_ARC needs 2 | 4
// = 6, both strides.
enum : uint8_t {
    kNeedRadius = 1,
    kNeedStrideX = 2,
    kNeedStrideY = 4,
    kNeedRightAt = 8,
    kNeedCenterAt = 16,
    kNeedLabelAt = 32,
};

// The id indexes the slots without a range check, so it must stay below VEK_COCKPIT_SLOTS. The
// name only appears in warnings and need not exist in kHudNames; "LASER_LED[0]" does not.
struct Requirement {
    int32_t id;
    const char* name;
    uint8_t needs;
};

// What a high-resolution layout must give the instruments it places; only warned about.
const Requirement kRequirements[] = {
    {0, "RADAR_LEFT", kNeedRadius},
    {1, "RADAR_RIGHT", kNeedRadius},
    {3, "LASER_LED[0]", kNeedStrideX},
    {4, "LASER_LED[1]", kNeedStrideX},
    {5, "LASER_LED[2]", kNeedStrideX},
    {6, "LASER_LED[3]", kNeedStrideX},
    {7, "LASER_LED[4]", kNeedStrideX},
    {8, "LASER_LED[5]", kNeedStrideX},
    {9, "LASER_LED[6]", kNeedStrideX},
    {10, "LASER_LED[7]", kNeedStrideX},
    {26, "POWER_BALANCE", kNeedStrideY},
    {27, "POWER_LASERS", kNeedStrideY},
    {28, "POWER_SHIELDS", kNeedStrideY},
    {29, "POWER_BEAM", kNeedStrideY},
    {35, "BEAM_ARC", kNeedStrideX | kNeedStrideY},
    {63, "TARGET_CARGO", kNeedRightAt},
    {65, "TARGET_SUBSYSTEM", kNeedRightAt},
    {90, "CMD_TARGET_NAME", kNeedCenterAt},
    {69, "THREAT_NAME", kNeedCenterAt},
    {79, "THREAT_ORDER", kNeedLabelAt},
    {80, "THREAT_LINK_TGT", kNeedLabelAt},
    {81, "THREAT_LINK_DIST", kNeedLabelAt},
    {82, "THREAT_ETA", kNeedLabelAt},
};

// The fallback is 0, so a caller cannot tell a missing number from a written 0. Where that
// matters, as for x and y of an instrument, the node itself is tested first.
int64_t int_of(const NimbraConfigNode* map, const char* key) { return NimbraConfigNode_Int(NimbraConfigNode_MapGet(map, key), 0); }

// Values that do not fit 16 bits keep their low 16 bits.
int16_t i16_of(const NimbraConfigNode* map, const char* key) { return (int16_t)(uint16_t)int_of(map, key); }

bool is_map(const NimbraConfigNode* node) { return NimbraConfigNode_Type(node) == NIMBRA_CONFIG_MAP; }

// The one gate to a slot for the queries below. The range is tested before the array is read, and
// a null result covers a null layout, a bad id and a slot that no element named.
const VekCockpitSlot* set_slot(const VekCockpitLayout* layout, int32_t id)
{
    if (!layout || id < 0 || id >= VEK_COCKPIT_SLOTS || !layout->slots[id].set) return nullptr;
    return &layout->slots[id];
}

// The slot an instrument element names, or -1.
int32_t element_id(const NimbraConfigNode* id)
{
    const int32_t type = NimbraConfigNode_Type(id);
    if (type == NIMBRA_CONFIG_INT) {
        // A number goes through its text form so that both spellings obey one rule: 12 gives 12,
        // 200 gives 95, and -3 starts with no digit, matches no name and gives -1.
        char text[32];
        std::snprintf(text, sizeof(text), "%" PRId64, NimbraConfigNode_Int(id, 0));
        return VekCockpitLayout_IdFromText(text);
    }
    if (type == NIMBRA_CONFIG_STRING) return VekCockpitLayout_IdFromText(NimbraConfigNode_String(id, ""));
    return -1;
}

// Fills the slots named in the list and skips elements it cannot place, without a warning. When
// two elements name the same slot the later one replaces every field, so a property it leaves out
// goes back to 0.
void read_instruments(VekCockpitLayout* layout, const NimbraConfigNode* list)
{
    const uint64_t n = NimbraConfigNode_SequenceCount(list);
    for (uint64_t i = 0; i < n; ++i) {
        const NimbraConfigNode* e = NimbraConfigNode_SequenceGet(list, i);
        if (!is_map(e)) continue;
        const int32_t id = element_id(NimbraConfigNode_MapGet(e, "id"));
        // A number past the slots arrives as VEK_COCKPIT_SLOTS, which is one beyond the last index
        // and must be dropped here.
        if (id < 0 || id >= VEK_COCKPIT_SLOTS) continue;
        // One of the two coordinates is enough and the other becomes 0. With neither, the slot
        // stays unset and keeps its scaled classic position.
        if (!NimbraConfigNode_MapGet(e, "x") && !NimbraConfigNode_MapGet(e, "y")) continue;
        VekCockpitSlot& s = layout->slots[id];
        // The fields hold 16 bits: a written 40000 ends up as -25536.
        s.x = i16_of(e, "x");
        s.y = i16_of(e, "y");
        s.radius = i16_of(e, "radius");
        s.stride_x = i16_of(e, "stride_x");
        s.stride_y = i16_of(e, "stride_y");
        s.right_at = i16_of(e, "right_at");
        s.center_at = i16_of(e, "center_at");
        s.label_at = i16_of(e, "label_at");
        s.hdr_boost = (float)NimbraConfigNode_Float(NimbraConfigNode_MapGet(e, "hdr_boost"), 0.0);
        // Set last and only here; without it the queries ignore everything stored above.
        s.set = 1;
    }
}

// False only when the cels cannot be allocated.
bool read_cels(VekCockpitLayout* layout, const NimbraConfigNode* list, const char* path)
{
    // A missing or empty list is no failure at this point. It leaves cel_count at 0, which
    // VekCockpitLayout_Load then turns down.
    if (NimbraConfigNode_Type(list) != NIMBRA_CONFIG_SEQUENCE) return true;
    const uint64_t n = NimbraConfigNode_SequenceCount(list);
    if (n == 0) return true;
    // The count must fit the int32_t cel_count. The memory starts zeroed, which gives elements
    // that are skipped or lack an atlas an empty rectangle.
    VekCockpitCel* cels = n <= (uint64_t)INT32_MAX ? (VekCockpitCel*)std::calloc((size_t)n, sizeof(VekCockpitCel)) : nullptr;
    if (!cels) {
        // The count is capped before the cast, so the message stays printable for any list length.
        Nimbra_LogError("vek.cockpit", "%s: cannot allocate %d cels", path, (int)(n > (uint64_t)INT32_MAX ? INT32_MAX : n));
        Nimbra_RequestFatalRendererError("cockpit layout allocation");
        return false;
    }
    for (uint64_t i = 0; i < n; ++i) {
        const NimbraConfigNode* e = NimbraConfigNode_SequenceGet(list, i);
        // The skipped element still takes up its index, since cels are addressed by position;
        // VekCockpitLayout_Cel answers null for it.
        if (!is_map(e)) continue;
        const NimbraConfigNode* size = NimbraConfigNode_MapGet(e, "size");
        const NimbraConfigNode* atlas = NimbraConfigNode_MapGet(e, "atlas");
        VekCockpitCel& c = cels[i];
        if (is_map(size)) {
            c.size_w = (int32_t)int_of(size, "w");
            c.size_h = (int32_t)int_of(size, "h");
        }
        if (is_map(atlas)) {
            c.atlas_x = (int32_t)int_of(atlas, "x");
            c.atlas_y = (int32_t)int_of(atlas, "y");
            c.atlas_w = (int32_t)int_of(atlas, "w");
            c.atlas_h = (int32_t)int_of(atlas, "h");
        }
    }
    // Ownership passes to the layout only once the whole array is filled.
    layout->cels = cels;
    layout->cel_count = (int32_t)n;
    return true;
}

// Copies the sections that are mappings. A section that is absent or of another type leaves its
// fields at the zeros set by VekCockpitLayout_Load.
void read_top(VekCockpitLayout* layout, const NimbraConfigNode* root)
{
    const NimbraConfigNode* reference = NimbraConfigNode_MapGet(root, "reference");
    if (is_map(reference)) {
        layout->reference_w = (int32_t)int_of(reference, "w");
        layout->reference_h = (int32_t)int_of(reference, "h");
    }
    const NimbraConfigNode* atlas = NimbraConfigNode_MapGet(root, "atlas_size");
    if (is_map(atlas)) {
        layout->atlas_w = (int32_t)int_of(atlas, "w");
        layout->atlas_h = (int32_t)int_of(atlas, "h");
    }
    const NimbraConfigNode* pip = NimbraConfigNode_MapGet(root, "pip_rect");
    // An empty rectangle counts as none: pip_set stays 0 and the coordinates are not stored.
    if (is_map(pip) && int_of(pip, "w") > 0 && int_of(pip, "h") > 0) {
        layout->pip_x = (uint16_t)int_of(pip, "x");
        layout->pip_y = (uint16_t)int_of(pip, "y");
        layout->pip_w = (uint16_t)int_of(pip, "w");
        layout->pip_h = (uint16_t)int_of(pip, "h");
        layout->pip_set = 1;
    }
    const NimbraConfigNode* font = NimbraConfigNode_MapGet(root, "font");
    if (is_map(font)) layout->font_atlas_scale = (float)NimbraConfigNode_Float(NimbraConfigNode_MapGet(font, "atlas_scale"), 0.0);
}

void warn_high_resolution(const VekCockpitLayout* layout, const char* path)
{
    const int32_t w = layout->reference_w, h = layout->reference_h;
    // A layout without a reference size, or with one of the two classic sizes, is not checked;
    // 1920 x 1080 is.
    if (w <= 0 || h <= 0 || (w == 640 && h == 480) || (w == 320 && h == 200)) return;
    if (!layout->pip_set) Nimbra_LogWarn(kLog, "%s: HD cockpit layout has no pip_rect override", path);
    for (const Requirement& r : kRequirements) {
        const VekCockpitSlot& s = layout->slots[r.id];
        // A slot the layout does not name falls back to classic values, so nothing is missing
        // there.
        if (!s.set) continue;
        if ((r.needs & kNeedRadius) && s.radius == 0) Nimbra_LogWarn(kLog, "%s: %s has no radius", path, r.name);
        if ((r.needs & kNeedStrideX) && s.stride_x == 0) Nimbra_LogWarn(kLog, "%s: %s has no stride_x", path, r.name);
        if ((r.needs & kNeedStrideY) && s.stride_y == 0) Nimbra_LogWarn(kLog, "%s: %s has no stride_y", path, r.name);
        if ((r.needs & kNeedRightAt) && s.right_at == 0) Nimbra_LogWarn(kLog, "%s: %s has no right_at", path, r.name);
        if ((r.needs & kNeedCenterAt) && s.center_at == 0) Nimbra_LogWarn(kLog, "%s: %s has no center_at", path, r.name);
        if ((r.needs & kNeedLabelAt) && s.label_at == 0) Nimbra_LogWarn(kLog, "%s: %s has no label_at", path, r.name);
    }
}

} // namespace

// Reads the document in stages and leaves either a usable layout or an all-zero one.
bool VekCockpitLayout_Load(VekCockpitLayout* layout, NimbraVfs* vfs, int32_t root, const char* path)
{
    if (!layout || !path) return false;
    // The old content is overwritten, not freed, so a layout that still owns cels must go through
    // VekCockpitLayout_Free first.
    std::memset(layout, 0, sizeof(*layout));
    NimbraConfigFile* document = nullptr;
    NimbraConfigError error;
    if (!NimbraConfigFile_LoadYamlEx(vfs, root, path, &document, &error)) return false;
    const NimbraConfigNode* top = NimbraConfigFile_Root(document);
    if (!is_map(top)) {
        Nimbra_LogWarn(kLog, "%s: cockpit root is not a mapping", path);
        NimbraConfigFile_Destroy(document);
        return false;
    }
    read_top(layout, top);
    const NimbraConfigNode* instruments = NimbraConfigNode_MapGet(top, "instruments");
    if (NimbraConfigNode_Type(instruments) == NIMBRA_CONFIG_SEQUENCE) read_instruments(layout, instruments);
    const bool allocated = read_cels(layout, NimbraConfigNode_MapGet(top, "cels"), path);
    // Everything kept was copied as numbers, so the document can go before the result is judged,
    // and both failure paths below need not release it.
    NimbraConfigFile_Destroy(document);
    if (!allocated) {
        VekCockpitLayout_Free(layout);
        return false;
    }
    if (layout->cel_count == 0) {
        Nimbra_LogWarn(kLog, "%s: cockpit layout contains no cels", path);
        VekCockpitLayout_Free(layout);
        return false;
    }
    warn_high_resolution(layout, path);
    return true;
}

void VekCockpitLayout_Free(VekCockpitLayout* layout)
{
    if (!layout) return;
    std::free(layout->cels);
    std::memset(layout, 0, sizeof(*layout));
}

// The test of the atlas size also hides the zeroed cels that read_cels leaves for unusable
// elements.
const VekCockpitCel* VekCockpitLayout_Cel(const VekCockpitLayout* layout, int32_t index)
{
    if (!layout || !layout->cels || index < 0 || index >= layout->cel_count) return nullptr;
    const VekCockpitCel* c = &layout->cels[index];
    return c->atlas_w > 0 && c->atlas_h > 0 ? c : nullptr;
}

// With a reference of 1920 x 1440 and a classic size of 640 x 480, the classic point (100, 50)
// lands on (300, 150). A set slot is taken as it stands, because it is already in reference units.
void VekCockpitLayout_Anchor(const VekCockpitLayout* layout, int32_t id, int16_t classic_x, int16_t classic_y,
                             int32_t classic_w, int32_t classic_h, float* out_x, float* out_y)
{
    float x = (float)classic_x, y = (float)classic_y;
    // Without a reference frame even a set slot is ignored, since its coordinates would have no
    // scale.
    if (layout && layout->reference_w > 0 && layout->reference_h > 0 && classic_w > 0 && classic_h > 0) {
        if (const VekCockpitSlot* s = set_slot(layout, id)) {
            x = (float)s->x;
            y = (float)s->y;
        } else {
            x = (float)classic_x * (float)layout->reference_w / (float)classic_w;
            y = (float)classic_y * (float)layout->reference_h / (float)classic_h;
        }
    }
    if (out_x) *out_x = x;
    if (out_y) *out_y = y;
}

// The comparison with 0 turns a missing, zero or negative boost into the neutral factor 1.
float VekCockpitLayout_HdrBoost(const VekCockpitLayout* layout, int32_t id)
{
    const VekCockpitSlot* s = set_slot(layout, id);
    return s && s->hdr_boost > 0.0f ? s->hdr_boost : 1.0f;
}

// The two axes are scaled on their own: 1920 x 1080 over 640 x 480 gives 3 and 2.25.
void VekCockpitLayout_ClassicPixelSize(const VekCockpitLayout* layout, int32_t classic_w, int32_t classic_h,
                                       float* out_sx, float* out_sy)
{
    float sx = 1.0f, sy = 1.0f;
    if (layout && layout->reference_w > 0 && layout->reference_h > 0 && classic_w > 0 && classic_h > 0) {
        sx = (float)layout->reference_w / (float)classic_w;
        sy = (float)layout->reference_h / (float)classic_h;
    }
    if (out_sx) *out_sx = sx;
    if (out_sy) *out_sy = sy;
}

// Both sizes come from the same source, so a layout with only a width never mixes with a default
// height.
void VekCockpitLayout_CoordFrame(const VekCockpitLayout* layout, int32_t default_w, int32_t default_h,
                                 int32_t* out_w, int32_t* out_h)
{
    const bool own = layout && layout->reference_w > 0 && layout->reference_h > 0;
    if (out_w) *out_w = own ? layout->reference_w : default_w;
    if (out_h) *out_h = own ? layout->reference_h : default_h;
}

// 0 stands both for an unset slot and for a set one without a radius.
int32_t VekCockpitLayout_RadarRadius(const VekCockpitLayout* layout, int32_t id)
{
    const VekCockpitSlot* s = set_slot(layout, id);
    return s ? s->radius : 0;
}

// The return value repeats the y stride, so a caller that needs only that one may pass null for
// both outputs.
int32_t VekCockpitLayout_Stride(const VekCockpitLayout* layout, int32_t id, int32_t* out_stride_x,
                                int32_t* out_stride_y)
{
    const VekCockpitSlot* s = set_slot(layout, id);
    const int32_t sx = s ? s->stride_x : 0, sy = s ? s->stride_y : 0;
    if (out_stride_x) *out_stride_x = sx;
    if (out_stride_y) *out_stride_y = sy;
    return sy;
}

int32_t VekCockpitLayout_IdFromText(const char* text)
{
    if (!text || !text[0]) return -1;
    // A leading digit decides the form, and the rest after the digits is ignored: "12abc" gives
    // 12.
    if (text[0] >= '0' && text[0] <= '9') {
        // Any number past the slots names nothing; stop counting there.
        int32_t value = 0;
        for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
            value = value * 10 + (*p - '0');
            // Stopping here also keeps the sum from overflowing on a long run of digits.
            if (value >= VEK_COCKPIT_SLOTS) return VEK_COCKPIT_SLOTS;
        }
        return value;
    }
    static const char kPrefix[] = "VEK_HUDI_";
    // Only the prefix's nine characters are skipped. The digit test has already passed by now, so
    // "VEK_HUDI_3" is looked up as a name and gives -1.
    if (std::strncmp(text, kPrefix, sizeof(kPrefix) - 1) == 0) text += sizeof(kPrefix) - 1;
    // The table must fill its declared size, because a missing row would leave a null name for
    // strcmp.
    for (const HudName& n : kHudNames)
        if (std::strcmp(n.name, text) == 0) return n.id;
    return -1;
}
