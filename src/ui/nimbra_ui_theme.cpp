/*
 * Holds the built-in theme and overlays it with values from a YAML file. NimbraUi_ThemeLoadYaml
 * copies the defaults, then looks up each section listed in kSections and hands it to
 * apply_section, which finds a key in the section's field table and writes the value at that
 * member's offset. The section kind decides the type written, so the tables and the theme struct
 * must agree. Bad entries do not stop the load; the rest of the file is still applied.
 */
#include "ui/nimbra_ui_theme.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/nimbra_config.h"
#include "platform/nimbra_log.h"

namespace {

const char* const kCategory = "nimbra.scene";

// Initialised by position, so the values must stay in the member order of NimbraUiTheme; the name
// beside each is only a comment. Colours have the form apply_color stores, linear red, green and
// blue with plain alpha, and so differ from the numbers a YAML file would give for the same
// colour.
const NimbraUiTheme s_default_theme = {
    {0.0f, 0.0f, 0.0f, 0.55f},         // window_shadow
    {0.008f, 0.009f, 0.013f, 0.97f},   // surface
    {0.046f, 0.054f, 0.075f, 1.0f},    // surface_border
    {0.022f, 0.028f, 0.046f, 1.0f},    // title_bar
    {0.011f, 0.014f, 0.023f, 1.0f},    // title_bar_low
    {0.88f, 0.9f, 0.94f, 1.0f},        // title_text
    {0.72f, 0.75f, 0.8f, 1.0f},        // text
    {0.24f, 0.26f, 0.3f, 1.0f},        // text_dim
    {0.075f, 0.34f, 0.95f, 1.0f},      // accent
    {0.11f, 0.44f, 1.0f, 1.0f},        // focus_outline
    {0.02f, 0.025f, 0.039f, 1.0f},     // widget_bg
    {0.036f, 0.046f, 0.07f, 1.0f},     // widget_bg_hot
    {0.012f, 0.015f, 0.023f, 1.0f},    // widget_bg_low
    {0.062f, 0.072f, 0.095f, 1.0f},    // widget_border
    {0.03f, 0.036f, 0.052f, 1.0f},     // slider_track
    {0.018f, 0.022f, 0.032f, 0.85f},   // scrollbar
    {0.1f, 0.12f, 0.16f, 1.0f},        // scrollbar_thumb
    {0.05f, 0.057f, 0.074f, 1.0f},     // separator
    {0.11f, 0.44f, 1.0f, 0.1f},        // row_highlight
    {0.0f, 0.0f, 0.0f, 0.55f},         // scrim
    {1.0f, 1.0f, 1.0f, 0.055f},        // bevel_hi
    {0.0f, 0.0f, 0.0f, 0.22f},         // bevel_lo
    18.0f,                             // window_pad
    1.0f,                              // window_border_px
    46.0f,                             // title_height
    10.0f,                             // item_spacing
    26.0f,                             // column_spacing
    40.0f,                             // row_height
    1.0f,                              // widget_border_px
    4.0f,                              // corner_radius
    2.0f,                              // focus_px
    4.0f,                              // slider_track_px
    8.0f,                              // scrollbar_px
    0.45f,                             // label_fraction
    20.0f,                             // text_px
    22.0f,                             // title_px
    20.0f,                             // help_px
    2.0f,                              // bevel_px
    1,                                 // widget_gradient
    1,                                 // title_gradient
    26.0f,                             // shadow_soft_px
    0.4f,                              // repeat_delay_s
    0.09f,                             // repeat_interval_s
    0.12f,                             // open_fade_s
};

// Ties a YAML key to a byte offset in NimbraUiTheme. It carries no type: the table a field stands
// in decides how its bytes are written.
struct Field {
    const char* name;
    size_t offset;
};

// Makes key and offset from the same member name, so they cannot drift apart. Renaming a theme
// member therefore also renames its key in theme files.
#define THEME_FIELD(name) {#name, offsetof(NimbraUiTheme, name)}

// Members listed here must be arrays of four floats, as apply_color writes four values from the
// offset on.
const Field kColors[] = {
    THEME_FIELD(window_shadow), THEME_FIELD(surface),       THEME_FIELD(surface_border), THEME_FIELD(title_bar),
    THEME_FIELD(title_bar_low), THEME_FIELD(title_text),    THEME_FIELD(text),           THEME_FIELD(text_dim),
    THEME_FIELD(accent),        THEME_FIELD(focus_outline), THEME_FIELD(widget_bg),      THEME_FIELD(widget_bg_hot),
    THEME_FIELD(widget_bg_low), THEME_FIELD(widget_border), THEME_FIELD(slider_track),   THEME_FIELD(scrollbar),
    THEME_FIELD(scrollbar_thumb), THEME_FIELD(separator),   THEME_FIELD(row_highlight),  THEME_FIELD(scrim),
    THEME_FIELD(bevel_hi),      THEME_FIELD(bevel_lo),
};
// Members listed here and in kTiming must be single floats.
const Field kMetrics[] = {
    THEME_FIELD(window_pad),       THEME_FIELD(window_border_px), THEME_FIELD(title_height),
    THEME_FIELD(item_spacing),     THEME_FIELD(column_spacing),   THEME_FIELD(row_height),
    THEME_FIELD(widget_border_px), THEME_FIELD(corner_radius),    THEME_FIELD(focus_px),
    THEME_FIELD(slider_track_px),  THEME_FIELD(scrollbar_px),     THEME_FIELD(label_fraction),
    THEME_FIELD(text_px),          THEME_FIELD(title_px),         THEME_FIELD(help_px),
    THEME_FIELD(bevel_px),         THEME_FIELD(shadow_soft_px),
};
// Members listed here must be 32-bit integers, used as 0 or 1.
const Field kEffects[] = {THEME_FIELD(widget_gradient), THEME_FIELD(title_gradient)};
const Field kTiming[] = {THEME_FIELD(repeat_delay_s), THEME_FIELD(repeat_interval_s), THEME_FIELD(open_fade_s)};

#undef THEME_FIELD

// Selects the conversion and the member type in apply_section. A wrong kind would write the value
// through a pointer of the wrong type.
enum SectionKind { kColorSection, kNumberSection, kSwitchSection };

struct Section {
    const char* name;
    const Field* fields;
    size_t count;
    SectionKind kind;
};

// The top-level keys a theme file can use. They are looked up by name, so their order in the file
// does not matter and other top-level keys are ignored.
const Section kSections[] = {
    {"colors", kColors, sizeof(kColors) / sizeof(kColors[0]), kColorSection},
    {"metrics", kMetrics, sizeof(kMetrics) / sizeof(kMetrics[0]), kNumberSection},
    {"effects", kEffects, sizeof(kEffects) / sizeof(kEffects[0]), kSwitchSection},
    {"timing", kTiming, sizeof(kTiming) / sizeof(kTiming[0]), kNumberSection},
};

// Accepts both numeric node types, so a metric can be written as 18 or as 18.0.
bool is_number(const NimbraConfigNode* node)
{
    const int32_t type = NimbraConfigNode_Type(node);
    return type == 2 || type == 3;
}

float clamp01(double v)
{
    // Written as a negated comparison because not-a-number fails every comparison and would slip
    // through v < 0.0.
    if (!(v >= 0.0)) return 0.0f; // also not-a-number
    if (v > 1.0) return 1.0f;
    return (float)v;
}

// Converts a sequence of sRGB components from 0 to 1 into the linear colour the theme keeps. [1,
// 0.5, 0] is stored as about 1, 0.214, 0 with alpha 1. Anything but a sequence of at least three
// elements logs a warning and leaves the colour as it was; elements after the fourth are ignored.
void apply_color(float* color, const NimbraConfigNode* value, const char* full_name)
{
    if (NimbraConfigNode_Type(value) != 6 || NimbraConfigNode_SequenceCount(value) < 3) {
        Nimbra_LogWarn(kCategory, "ui theme %s: expected [r, g, b(, a)]", full_name);
        return;
    }
    const uint64_t count = NimbraConfigNode_SequenceCount(value);
    for (uint64_t i = 0; i < 4; ++i) {
        if (i == 3 && count < 4) {
            color[3] = 1.0f;
            break;
        }
        const NimbraConfigNode* element = NimbraConfigNode_SequenceGet(value, i);
        if (!is_number(element)) {
            // A component that is not a number becomes 0, or fully opaque for alpha, and the
            // remaining components are still read.
            color[i] = i == 3 ? 1.0f : 0.0f;
            continue;
        }
        const float c = clamp01(NimbraConfigNode_Float(element, 0.0));
        // Alpha is a coverage value and not a light intensity, so it is clamped but not converted.
        color[i] = i == 3 ? c : NimbraUi_SrgbToLinear(c);
    }
}

// Goes through the keys of the file, not the table, so that a misspelt key is noticed and logged.
// Keys absent from the file keep their defaults, and if a key came up twice the later value would
// win.
void apply_section(NimbraUiTheme* theme, const Section& section, const NimbraConfigNode* node)
{
    const uint64_t count = NimbraConfigNode_MapCount(node);
    for (uint64_t i = 0; i < count; ++i) {
        const char* key = NimbraConfigNode_MapKeyAt(node, i);
        const NimbraConfigNode* value = NimbraConfigNode_MapValueAt(node, i);
        char full_name[256];
        // Used only in log messages. A very long key is cut to the buffer size, while the lookup
        // below compares the full key.
        std::snprintf(full_name, sizeof(full_name), "%s.%s", section.name, key ? key : "?");
        const Field* field = nullptr;
        for (size_t f = 0; key && f < section.count; ++f) {
            if (std::strcmp(section.fields[f].name, key) == 0) field = &section.fields[f];
        }
        if (!field) {
            Nimbra_LogWarn(kCategory, "ui theme: unknown key %s (line %d)", full_name, NimbraConfigNode_Line(value));
            continue;
        }
        // The offset counts bytes, hence the char pointer; each case below casts it to the type
        // its table promises.
        char* base = reinterpret_cast<char*>(theme) + field->offset;
        switch (section.kind) {
        case kColorSection:
            apply_color(reinterpret_cast<float*>(base), value, full_name);
            break;
        case kNumberSection:
            // A value that is not a number leaves the member as it was.
            if (is_number(value)) *reinterpret_cast<float*>(base) = (float)NimbraConfigNode_Float(value, 0.0);
            break;
        case kSwitchSection: {
            const int32_t type = NimbraConfigNode_Type(value);
            // A switch can be a boolean or an integer, where any non-zero value counts as on: 5 is
            // stored as 1. Other types leave it unchanged.
            if (type == 1) {
                *reinterpret_cast<int32_t*>(base) = NimbraConfigNode_Bool(value, false) ? 1 : 0;
            } else if (type == 2) {
                *reinterpret_cast<int32_t*>(base) = NimbraConfigNode_Int(value, 0) != 0 ? 1 : 0;
            }
            break;
        }
        }
    }
}

} // namespace

// Points to shared constant data that lives as long as the program; copy it to make a changed
// theme.
const NimbraUiTheme* NimbraUi_DefaultTheme(void) { return &s_default_theme; }

// The standard sRGB decoding curve: a straight line near black and a power curve above it. An
// input of 0.04 gives about 0.0031, and 0.5 gives about 0.214. Expects c from 0 to 1, which
// apply_color ensures by clamping first.
float NimbraUi_SrgbToLinear(float c)
{
    if (c <= 0.04045f) return c / 12.92f;
    return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// The defaults are copied before the file is opened, so after a failed load *out still holds a
// complete theme; only a null out or path returns before that. A result of 1 means the document
// was loaded, even if single entries were skipped with a warning.
int NimbraUi_ThemeLoadYaml(NimbraUiTheme* out, NimbraVfs* vfs, int32_t root, const char* path)
{
    if (!out || !path) return 0;
    *out = s_default_theme;
    NimbraConfigFile* document = nullptr;
    if (!NimbraConfigFile_LoadYaml(vfs, root, path, &document) || !document) {
        Nimbra_LogError(kCategory, "ui theme load failed: %s", path);
        return 0;
    }
    const NimbraConfigNode* top = NimbraConfigFile_Root(document);
    for (const Section& section : kSections) {
        const NimbraConfigNode* node = NimbraConfigNode_MapGet(top, section.name);
        // A section missing from the file simply keeps its defaults.
        if (node) apply_section(out, section, node);
    }
    // The theme has taken only numbers from the document and no pointers into it, so the document
    // can go now.
    NimbraConfigFile_Destroy(document);
    return 1;
}
