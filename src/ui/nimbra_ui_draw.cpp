/*
 * Turns the toolkit's rectangles and text into draw list entries and hands the finished list to
 * presentation. The shape helpers snap to whole pixels and premultiply colours with the context's
 * fade, while text keeps straight colour and fades only its alpha. After the frame has ended,
 * NimbraUi_Submit either registers a callback that draws the list straight into the swapchain
 * pass, or renders it and submits the fallback target as a texture layer. That second path needs
 * the target to exist already, as submitting does not create it.
 */
#include "ui/nimbra_ui_draw.h"

#include <cmath>
#include <cstring>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_window.h"
#include "scene/draw_list2d.h"
#include "scene/font_atlas.h"
#include "ui/nimbra_text2d.h"

namespace {

const char* const kCategory = "nimbra.scene";

// Position and size are rounded separately, so a rectangle keeps its pixel size while it moves by
// fractions, as in scrolling. The right edge can therefore differ from the rounded true edge: x
// 10.4 and width 20.4 end at 30, not 31.
void snap(const NimbraUiRect* in, float out[4])
{
    out[0] = ui_nearest(in->x);
    out[1] = ui_nearest(in->y);
    out[2] = ui_nearest(in->w);
    out[3] = ui_nearest(in->h);
}

// Without a clip the scissor keeps the zeros the caller initialised it with.
void set_clip(NimbraDrawListRRect* r, const NimbraRect* clip)
{
    if (clip) r->scissor = *clip;
}

// Never thinner than one pixel, so a line of 1 unit at scale 0.4 does not round away to nothing.
float width_px(float metric, float scale)
{
    const float w = ui_nearest(metric * scale);
    return w < 1.0f ? 1.0f : w;
}

NimbraTextStyle text_style(const NimbraUi* ui, const NimbraFontAtlas* font, float px, const float colour[4])
{
    NimbraTextStyle style = {};
    style.font = font;
    // Converts a wanted line height in pixels into an atlas factor: 24 px from a line height of 48
    // gives 0.5. A missing font or zero line height gives 0 instead of a division by zero.
    style.scale = font && font->line_height ? px / (float)font->line_height : 0.0f;
    if (colour) {
        style.color[0] = colour[0];
        style.color[1] = colour[1];
        style.color[2] = colour[2];
        // Only alpha takes the fade; the colour channels stay unmultiplied, unlike those from
        // ui_pma.
        style.color[3] = colour[3] * ui->fade;
    }
    style.tracking = style.scale * ui_font_tracking_atlas(ui, font);
    style.filter = 1;
    return style;
}

// Reads the draw list through the context when it is called, so the context must still exist then
// and the list must still hold what NimbraUi_Submit prepared.
void swapchain_render(NimbraCommandBuffer* cmd, NimbraRenderPass* pass, NimbraTexture* swapchain, uint32_t width,
                      uint32_t height, void* user)
{
    (void)width;
    (void)height;
    NimbraUi* ui = static_cast<NimbraUi*>(user);
    // The swapchain view begins like a render target, which is what the draw list
    // checks its size against.
    NimbraDrawList_RenderIntoPass(ui->draw_list, cmd, pass, reinterpret_cast<NimbraRenderTarget*>(swapchain));
}

} // namespace

void ui_pma(const NimbraUi* ui, const float colour[4], float out[4])
{
    const float a = colour[3] * ui->fade;
    out[0] = colour[0] * a;
    out[1] = colour[1] * a;
    out[2] = colour[2] * a;
    out[3] = a;
}

// Border, bevel and gradient are optional, and the zero-initialised fields leave out whichever is
// not asked for. Widths are in logical units and scaled here, whereas the rectangle is already in
// pixels.
void ui_draw_surface(NimbraUi* ui, const NimbraUiRect* rect, const float fill[4], const float fill_bottom[4],
                     int32_t gradient, const float border_colour[4], float border_px, int32_t bevel,
                     const NimbraRect* clip)
{
    const float s = ui->scale;
    NimbraDrawListRRect r = {};
    snap(rect, r.rect);
    r.radius = ui->theme.corner_radius * s;
    r.softness = 1.0f;
    ui_pma(ui, fill, r.fill_top);
    if (gradient && fill_bottom) {
        ui_pma(ui, fill_bottom, r.fill_bottom);
    } else {
        // A flat fill still needs both ends set, or it would fade towards transparent at the
        // bottom.
        std::memcpy(r.fill_bottom, r.fill_top, sizeof(r.fill_bottom));
    }
    if (border_colour && border_px > 0.0f) {
        r.border_width = width_px(border_px, s);
        ui_pma(ui, border_colour, r.border_color);
    }
    if (bevel && ui->theme.bevel_px > 0.0f) {
        r.bevel_width = width_px(ui->theme.bevel_px, s);
        ui_pma(ui, ui->theme.bevel_hi, r.bevel_highlight);
        ui_pma(ui, ui->theme.bevel_lo, r.bevel_shadow);
    }
    set_clip(&r, clip);
    NimbraDrawList_AddRRect(ui->draw_list, &r);
}

void ui_draw_fill(NimbraUi* ui, const NimbraUiRect* rect, const float colour[4], const NimbraRect* clip)
{
    // Plain fills, such as the modal scrim and the scroll bar track, are left out for a context
    // with an explicit size; the rounded shapes are still drawn.
    if (ui->explicit_size) return;
    float r[4], c[4];
    snap(rect, r);
    ui_pma(ui, colour, c);
    NimbraDrawList_AddFill(ui->draw_list, r[0], r[1], r[2], r[3], c, 1, clip);
}

void ui_draw_focus_outline(NimbraUi* ui, const NimbraUiRect* rect, const NimbraRect* clip)
{
    const float s = ui->scale;
    const float f = width_px(ui->theme.focus_px, s);
    NimbraDrawListRRect r = {};
    snap(rect, r.rect);
    // Grows the rectangle by the line width on each side so the outline surrounds the widget:
    // 100x40 at (10, 10) with a 2 px line becomes 104x44 at (8, 8). The radius grows by the same
    // amount to keep the corners parallel. The fill stays zero, leaving the inside clear.
    r.rect[0] -= f;
    r.rect[1] -= f;
    r.rect[2] += 2.0f * f;
    r.rect[3] += 2.0f * f;
    r.radius = ui->theme.corner_radius * s + f;
    r.border_width = f;
    r.softness = 1.0f;
    ui_pma(ui, ui->theme.focus_outline, r.border_color);
    set_clip(&r, clip);
    NimbraDrawList_AddRRect(ui->draw_list, &r);
}

void ui_draw_row_focus_bg(NimbraUi* ui, const NimbraUiRect* rect, const NimbraRect* clip)
{
    NimbraDrawListRRect r = {};
    snap(rect, r.rect);
    r.radius = ui->theme.corner_radius * ui->scale;
    r.softness = 1.0f;
    ui_pma(ui, ui->theme.row_highlight, r.fill_top);
    std::memcpy(r.fill_bottom, r.fill_top, sizeof(r.fill_bottom));
    set_clip(&r, clip);
    NimbraDrawList_AddRRect(ui->draw_list, &r);
}

// Unlike ui_draw_focus_outline, this keeps the row's own bounds, so the ring does not spread over
// neighbouring rows.
void ui_draw_row_focus_ring(NimbraUi* ui, const NimbraUiRect* rect, const NimbraRect* clip)
{
    NimbraDrawListRRect r = {};
    snap(rect, r.rect);
    r.radius = ui->theme.corner_radius * ui->scale;
    r.border_width = width_px(ui->theme.focus_px, ui->scale);
    r.softness = 1.0f;
    ui_pma(ui, ui->theme.focus_outline, r.border_color);
    set_clip(&r, clip);
    NimbraDrawList_AddRRect(ui->draw_list, &r);
}

void ui_draw_shadow(NimbraUi* ui, const NimbraUiRect* rect, const NimbraRect* clip)
{
    const float soft = ui->theme.shadow_soft_px * ui->scale;
    if (soft <= 0.0f) return;
    NimbraDrawListRRect r = {};
    snap(rect, r.rect);
    // The shadow is shifted down and rounded by a quarter of the softness, not enlarged: 16 px of
    // softness moves it 4 px and adds 4 px of radius.
    r.rect[1] += soft / 4.0f;
    r.radius = ui->theme.corner_radius * ui->scale + soft / 4.0f;
    r.softness = soft;
    ui_pma(ui, ui->theme.window_shadow, r.fill_top);
    std::memcpy(r.fill_bottom, r.fill_top, sizeof(r.fill_bottom));
    set_clip(&r, clip);
    NimbraDrawList_AddRRect(ui->draw_list, &r);
}

void ui_draw_text(NimbraUi* ui, const NimbraFontAtlas* font, float x, float y, int32_t align, float px,
                  const float colour[4], const char* text, int32_t length, const NimbraRect* clip)
{
    if (!font || font->line_height == 0) return;
    const NimbraTextStyle style = text_style(ui, font, px, colour);
    NimbraText_Draw(ui->draw_list, &style, x, y, align, text, length, clip);
}

// Builds the same style as ui_draw_text, tracking included, so a measured width matches the drawn
// text for the same font and size. Colour plays no part and is passed as null.
float ui_text_width(const NimbraUi* ui, const NimbraFontAtlas* font, float px, const char* text, int32_t length)
{
    if (!font || font->line_height == 0) return 0.0f;
    const NimbraTextStyle style = text_style(ui, font, px, nullptr);
    return NimbraText_MeasureWidth(&style, text, length);
}

// Reuses the target while the context size is unchanged and otherwise destroys it before creating
// the next. After a failed creation the pointer is null, so the next call tries again.
NimbraRenderTarget* ui_submit_ensure_fallback_rt(NimbraUi* ui)
{
    if (ui->fallback_rt && ui->fallback_w == ui->width && ui->fallback_h == ui->height) return ui->fallback_rt;
    ui_submit_release_fallback_rt(ui);
    NimbraRenderTargetDesc desc = {};
    desc.width = ui->width;
    desc.height = ui->height;
    desc.format = NIMBRA_TEXTURE_FORMAT_RGBA8_SRGB;
    desc.sample_count = 1;
    desc.name = "nimbra.ui.fallback";
    ui->fallback_rt = Nimbra_CreateRenderTarget(&desc);
    if (!ui->fallback_rt) {
        Nimbra_LogError(kCategory, "ui fallback target creation failed (%dx%d)", ui->width, ui->height);
        return nullptr;
    }
    ui->fallback_w = ui->width;
    ui->fallback_h = ui->height;
    return ui->fallback_rt;
}

// Can be called repeatedly, because the pointer and the size are reset together.
void ui_submit_release_fallback_rt(NimbraUi* ui)
{
    if (ui->fallback_rt) Nimbra_DestroyRenderTarget(ui->fallback_rt);
    ui->fallback_rt = nullptr;
    ui->fallback_w = 0;
    ui->fallback_h = 0;
}

// Returns 1 only if a layer was handed over. A null context, an open frame, no window shown or a
// failed GPU step gives 0.
int NimbraUi_Submit(NimbraUi* ui)
{
    if (!ui) return 0;
    if (ui->in_frame) {
        Nimbra_LogWarn(kCategory, "NimbraUi_Submit before EndFrame");
        return 0;
    }
    if (!ui->window_shown_prev) return 0;

    if (ui->direct) {
        // Direct drawing does not use the fallback target, so its memory is given back.
        ui_submit_release_fallback_rt(ui);
        NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
        if (!cmd) return 0;
        // The list is prepared in a command buffer of its own, submitted before the layer is
        // registered, because the callback later runs inside a render pass that is already open.
        // If preparing fails, the buffer is cancelled so that it is not left acquired.
        if (!NimbraDrawList_Prepare(ui->draw_list, cmd)) {
            Nimbra_CancelCommandBuffer(cmd);
            return 0;
        }
        if (!Nimbra_SubmitCommandBuffer(cmd)) return 0;
        NimbraSwapchainLayer layer = {};
        layer.callback = swapchain_render;
        layer.user = ui;
        layer.width = ui->width;
        layer.height = ui->height;
        layer.label = "nimbra.ui";
        return Nimbra_SubmitSwapchainRenderLayer(&layer) ? 1 : 0;
    }

    if (!ui->fallback_rt || !ui->draw_target_ok) return 0;
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    if (!cmd) return 0;
    // Submitted before the texture layer, so the target is filled by the time the layer samples
    // it.
    NimbraDrawList_Render(ui->draw_list, cmd);
    if (!Nimbra_SubmitCommandBuffer(cmd)) return 0;
    int32_t logical_w = 0, logical_h = 0;
    // The layer covers the whole logical area and is stretched if the context has another size;
    // when no logical size is available, the context's own size stands in.
    if (!Nimbra_GetLogicalSize(&logical_w, &logical_h)) {
        logical_w = ui->width;
        logical_h = ui->height;
    }
    NimbraTextureLayer layer = {};
    layer.texture = Nimbra_RenderTargetGetTexture(ui->fallback_rt);
    layer.destination = NimbraRectI{0, 0, logical_w, logical_h};
    // Matches the target's contents, whose shape colours were already multiplied by alpha in
    // ui_pma; straight blending would apply alpha twice and darken soft edges.
    layer.blend = NIMBRA_PRESENT_BLEND_PREMULTIPLIED;
    return Nimbra_SubmitTextureLayer(&layer) != 0 ? 1 : 0;
}
