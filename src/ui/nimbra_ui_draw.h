// UI drawing primitives over the context's 2D draw list (rounded panels with
// border, gradient and bevel, flat fills, focus rings, the window shadow, text),
// and the submission of a finished frame as one presentation layer: drawn straight
// into the swapchain when the frame covers it exactly, else rendered into an
// off-screen target that is presented as a texture layer.
//
// Rectangles are snapped to whole pixels and theme metrics scaled by the UI scale.
// Colours reach the list premultiplied and multiplied by the open-fade factor.
#pragma once

#include <cstdint>

#include "ui/nimbra_ui_internal.h"

struct NimbraFontAtlas;

// After NimbraUi_EndFrame: 1 when a layer was submitted. 0 for a null context,
// inside a frame ("NimbraUi_Submit before EndFrame"), when no window was shown, and
// on any GPU failure.
int NimbraUi_Submit(NimbraUi* ui);

// Toolkit-internal; `clip` may be null everywhere.
void ui_pma(const NimbraUi* ui, const float colour[4], float out[4]);
// fill_bottom and border_colour may be null.
void ui_draw_surface(NimbraUi* ui, const NimbraUiRect* rect, const float fill[4], const float fill_bottom[4],
                     int32_t gradient, const float border_colour[4], float border_px, int32_t bevel,
                     const NimbraRect* clip);
void ui_draw_fill(NimbraUi* ui, const NimbraUiRect* rect, const float colour[4], const NimbraRect* clip);
void ui_draw_focus_outline(NimbraUi* ui, const NimbraUiRect* rect, const NimbraRect* clip);
void ui_draw_row_focus_bg(NimbraUi* ui, const NimbraUiRect* rect, const NimbraRect* clip);
void ui_draw_row_focus_ring(NimbraUi* ui, const NimbraUiRect* rect, const NimbraRect* clip);
void ui_draw_shadow(NimbraUi* ui, const NimbraUiRect* rect, const NimbraRect* clip);
// One line with its top at y; align 0 left, 1 centred on x, 2 right-aligned to x.
// `length` below 0: zero-terminated.
void ui_draw_text(NimbraUi* ui, const NimbraFontAtlas* font, float x, float y, int32_t align, float px,
                  const float colour[4], const char* text, int32_t length, const NimbraRect* clip);
float ui_text_width(const NimbraUi* ui, const NimbraFontAtlas* font, float px, const char* text, int32_t length);

NimbraRenderTarget* ui_submit_ensure_fallback_rt(NimbraUi* ui);
void ui_submit_release_fallback_rt(NimbraUi* ui);
