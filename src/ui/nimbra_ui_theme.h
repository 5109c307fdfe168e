// The UI toolkit's theme: every colour, size, effect switch and timing. Colours are
// linear RGBA with straight alpha; sizes are logical units of a 1080-pixel-high
// frame, multiplied by the UI scale when used.
//
// Theme files are YAML mappings with up to four sections, each a mapping keyed by
// the field names below: `colors` ([r, g, b] or [r, g, b, a] written in sRGB),
// `metrics` (numbers, shadow_soft_px included), `effects` (integers or booleans) and
// `timing` (numbers). Problems with one key are warned about and the rest applies.
#pragma once

#include <cstdint>

struct NimbraVfs;

struct NimbraUiTheme {
    float window_shadow[4];
    float surface[4];
    float surface_border[4];
    float title_bar[4];
    float title_bar_low[4];
    float title_text[4];
    float text[4];
    float text_dim[4];
    float accent[4];
    float focus_outline[4];
    float widget_bg[4];
    float widget_bg_hot[4];
    float widget_bg_low[4];
    float widget_border[4];
    float slider_track[4];
    float scrollbar[4];
    float scrollbar_thumb[4];
    float separator[4];
    float row_highlight[4];
    float scrim[4];
    float bevel_hi[4];
    float bevel_lo[4];

    float window_pad;
    float window_border_px;
    float title_height;
    float item_spacing;
    float column_spacing;
    float row_height;
    float widget_border_px;
    float corner_radius;
    float focus_px;
    float slider_track_px;
    float scrollbar_px;
    float label_fraction;
    float text_px;
    float title_px;
    float help_px;
    float bevel_px;

    int32_t widget_gradient;
    int32_t title_gradient;

    float shadow_soft_px;

    float repeat_delay_s;
    float repeat_interval_s;
    float open_fade_s;
};

// The built-in theme (read-only).
const NimbraUiTheme* NimbraUi_DefaultTheme(void);

// Fills *out with the default theme, then applies the file at `path` of the VFS
// root. 1 when the file was read; 0 for a null output or path (nothing touched)
// and for a missing or unparsable file ("ui theme load failed: %s", *out holding
// the defaults).
int NimbraUi_ThemeLoadYaml(NimbraUiTheme* out, NimbraVfs* vfs, int32_t root, const char* path);

// The sRGB-to-linear transfer of one component in 0..1.
float NimbraUi_SrgbToLinear(float c);
