/*
 * Brings the application's UI up and takes it down: a command buffer is acquired, the font atlas
 * is loaded through it, the buffer is submitted, and then the context is created and themed. When
 * a step fails, the earlier ones are undone before false is returned. The context is given the
 * address of the font inside the record, so keep the record in place while the context lives.
 */
#include "app/vek_ui.h"

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_vfs.h"
#include "ui/nimbra_ui.h"
#include "ui/nimbra_ui_theme.h"

#include <cstdio>
#include <cstring>

namespace {

// Largest font file read (metrics or page).
const uint64_t kFontSizeLimit = 0x4000000;
const int32_t kResourcesRoot = 3;

bool fail(char* reason, size_t size, const char* text)
{
    // Text longer than the buffer is cut and still terminated; a null buffer or zero size drops
    // it.
    if (reason && size) snprintf(reason, size, "%s", text);
    return false;
}

void set(float out[4], float r, float g, float b, float a)
{
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

} // namespace

bool VekUi_Init(VekUi* ui, const char* font_path, char* reason, size_t size)
{
    if (!ui || !font_path || !font_path[0]) return fail(reason, size, "invalid application UI configuration");
    // Arguments are checked first, so a rejected call leaves the record untouched; after this, an
    // early failure leaves the context null.
    memset(ui, 0, sizeof(*ui));
    NimbraCommandBuffer* cmd = Nimbra_AcquireCommandBuffer();
    if (!cmd) return fail(reason, size, "UI font upload command-buffer acquisition failed");
    if (!NimbraFontAtlas_LoadVfs(&ui->font, cmd, Nimbra_GetVfs(), kResourcesRoot, font_path, kFontSizeLimit)) {
        Nimbra_CancelCommandBuffer(cmd);
        if (reason && size)
            snprintf(reason, size, "required UI font atlas RESOURCE/%s.{fnt,png} is missing, unreadable, or invalid",
                     font_path);
        return false;
    }
    if (!Nimbra_SubmitCommandBuffer(cmd)) {
        NimbraFontAtlas_Release(&ui->font);
        return fail(reason, size, "UI font atlas upload submission failed");
    }
    ui->context = NimbraUi_Create(nullptr);
    if (!ui->context) {
        NimbraFontAtlas_Release(&ui->font);
        return fail(reason, size, "application UI context creation failed");
    }
    VekUi_ApplyVekTheme(ui);
    return true;
}

void VekUi_ApplyVekTheme(VekUi* ui)
{
    if (!ui || !ui->context) return;
    // Working on a copy of the default theme keeps the default for each value not set below.
    NimbraUiTheme theme = *NimbraUi_DefaultTheme();
    set(theme.surface, 0.009f, 0.010f, 0.013f, 0.99f);
    set(theme.surface_border, 0.055f, 0.062f, 0.075f, 1.0f);
    set(theme.title_bar, 0.030f, 0.036f, 0.050f, 1.0f);
    set(theme.title_bar_low, 0.014f, 0.017f, 0.024f, 1.0f);
    set(theme.title_text, 0.90f, 0.91f, 0.94f, 1.0f);
    set(theme.accent, 0.62f, 0.030f, 0.036f, 1.0f);
    set(theme.focus_outline, 0.90f, 0.065f, 0.075f, 1.0f);
    set(theme.slider_track, 0.034f, 0.038f, 0.048f, 1.0f);
    set(theme.row_highlight, 0.90f, 0.10f, 0.11f, 0.05f);
    NimbraUi_SetTheme(ui->context, &theme);
    NimbraUiFonts fonts = {&ui->font, &ui->font, 0.0f, 0.0f};
    NimbraUi_SetFonts(ui->context, &fonts);
}

void VekUi_Shutdown(VekUi* ui)
{
    if (!ui) return;
    // The context goes before the font because it was given pointers to it.
    NimbraUi_Destroy(ui->context);
    NimbraFontAtlas_Release(&ui->font);
    memset(ui, 0, sizeof(*ui));
}

NimbraUi* VekUi_Context(VekUi* ui) { return ui ? ui->context : nullptr; }
