/*
 * Owns the UI context and runs its frame. Begin takes the input snapshot, settles size, scale,
 * fade and mouse position, resets the per-frame counters and opens the draw list; end resolves
 * navigation, reports to the caller and advances the frame number. Between the two, widget code
 * uses the helpers here for IDs, key and mouse queries, fonts and per-widget values. IDs chain: a
 * pushed value is hashed into the stack's top entry, which then seeds the label hash.
 */
#include "ui/nimbra_ui.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_window.h"
#include "scene/draw_list2d.h"
#include "ui/nimbra_ui_draw.h"
#include "ui/nimbra_ui_input.h"
#include "ui/nimbra_ui_internal.h"

namespace {

const char* const kCategory = "nimbra.scene";

// XOR before multiply is the FNV-1a order. Passing an earlier hash continues it, so hashing two
// pieces in turn equals hashing them joined.
uint32_t fnv_bytes(uint32_t hash, const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= NIMBRA_UI_FNV_PRIME;
    }
    return hash;
}

// A hash of 0 is moved to 1 because 0 marks a free state slot and an idle capture. A null or empty
// label yields the seed itself, so two such widgets under one seed share an ID.
uint32_t fnv_label(uint32_t seed, const char* label)
{
    uint32_t hash = seed;
    if (label) hash = fnv_bytes(hash, reinterpret_cast<const uint8_t*>(label), std::strlen(label));
    return hash == 0 ? 1u : hash;
}

// The frame size when the caller gives none: the window's content rectangle, or
// 1920 x 1080 when there is no window.
void query_content(NimbraUi* ui)
{
    NimbraRectI rect = {};
    if (Nimbra_GetContentPixelRect(&rect) && rect.w > 0 && rect.h > 0) {
        ui->content = NimbraRect{rect.x, rect.y, rect.w, rect.h};
    } else {
        ui->content = NimbraRect{0, 0, 1920, 1080};
    }
    ui->width = ui->content.w;
    ui->height = ui->content.h;
    ui->direct = Nimbra_CanRenderDirectToSwapchain(ui->width, ui->height) ? 1 : 0;
    ui->explicit_size = 0;
}

} // namespace

float ui_nearest(float v) { return std::floor(v + 0.5f); }

bool ui_usable(const NimbraUi* ui) { return ui && ui->in_frame; }

float ui_clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

int32_t ui_clamp_index(int32_t index, int32_t count) { return index < 0 ? 0 : (index >= count ? count - 1 : index); }

// The remainder takes the sign of index: with 5 entries, -1 stays -1 and is raised to 4, and 7
// gives 2. The count must not be 0.
int32_t ui_wrap_index(int32_t index, int32_t count)
{
    int32_t r = index % count;
    return r < 0 ? r + count : r;
}

float ui_centred_y(const NimbraUiRect& r, float px) { return r.y + (r.h - px) * 0.5f; }

// The top entry alone is enough as seed, since each push has already hashed in the levels below
// it.
uint32_t ui_make_id(const NimbraUi* ui, const char* label)
{
    const uint32_t seed = ui && ui->id_depth > 0 ? ui->id_stack[ui->id_depth - 1] : NIMBRA_UI_FNV_OFFSET;
    return fnv_label(seed, label);
}

uint32_t ui_make_child_id(uint32_t seed, const char* label) { return fnv_label(seed, label); }

const char* ui_label_text(const char* label) { return label ? label : ""; }

// For "Save##2" this gives 4, while ui_make_id hashes all 7 bytes, so two rows can show the same
// text and keep separate IDs.
int32_t ui_label_text_len(const char* label)
{
    if (!label) return 0;
    const char* hidden = std::strstr(label, "##");
    return hidden ? (int32_t)(hidden - label) : (int32_t)std::strlen(label);
}

// Looks through a short run of slots from the ID's home slot, and claims one with zeroed values
// when the ID isn't there. A slot can go to another ID in a later frame, so look it up again each
// frame and don't keep the pointer.
NimbraUiStateSlot* ui_state(NimbraUi* ui, uint32_t id)
{
    if (!ui || id == 0) return nullptr;
    NimbraUiStateSlot* oldest = nullptr;
    for (int32_t i = 0; i < NIMBRA_UI_STATE_PROBE; ++i) {
        // The mask wraps the probe around the table and works only while NIMBRA_UI_STATE_SLOTS is
        // a power of two.
        NimbraUiStateSlot* slot = &ui->state[(id + (uint32_t)i) & (NIMBRA_UI_STATE_SLOTS - 1)];
        if (slot->id == id) {
            slot->last_use = ui->frame;
            return slot;
        }
        if (slot->id == 0) {
            oldest = slot;
            break;
        }
        // A slot used this frame is not evicted, as its user may still hold the pointer; if the
        // whole run is in use the result is null.
        if (slot->last_use != ui->frame && (!oldest || slot->last_use < oldest->last_use)) oldest = slot;
    }
    if (!oldest) return nullptr;
    oldest->id = id;
    oldest->value0 = 0.0f;
    oldest->value1 = 0.0f;
    oldest->last_use = ui->frame;
    return oldest;
}

void ui_play_sound(NimbraUi* ui, uint32_t sound)
{
    if (ui && ui->sound) ui->sound(sound, ui->user_data);
}

const NimbraFontAtlas* ui_font_regular(const NimbraUi* ui) { return ui ? ui->font_regular : nullptr; }

const NimbraFontAtlas* ui_font_title(const NimbraUi* ui)
{
    if (!ui) return nullptr;
    return ui->font_title ? ui->font_title : ui->font_regular;
}

// The null test keeps a null atlas from matching an unset title font. One atlas set for both roles
// gets the title tracking.
float ui_font_tracking_atlas(const NimbraUi* ui, const NimbraFontAtlas* atlas)
{
    if (!ui) return 0.0f;
    if (atlas && atlas == ui->font_title) return ui->tracking_title;
    return ui->tracking_regular;
}

// Scancode 0 and anything outside the table read as not pressed, as does a context that has had no
// frame yet.
int32_t ui_key_pressed(const NimbraUi* ui, int32_t scancode)
{
    return ui->input && scancode > 0 && scancode < NIMBRA_SCANCODE_COUNT ? ui->input->key_pressed[scancode] != 0 : 0;
}
int32_t ui_key_presses(const NimbraUi* ui, int32_t scancode)
{
    return ui->input && scancode > 0 && scancode < NIMBRA_SCANCODE_COUNT ? ui->input->key_down_events[scancode] : 0;
}
int32_t ui_key_held(const NimbraUi* ui, int32_t scancode)
{
    return ui->input && scancode > 0 && scancode < NIMBRA_SCANCODE_COUNT ? ui->input->key_held[scancode] != 0 : 0;
}
int32_t ui_shift_held(const NimbraUi* ui) { return ui_key_held(ui, UI_KEY_LSHIFT) || ui_key_held(ui, UI_KEY_RSHIFT); }
int32_t ui_ctrl_held(const NimbraUi* ui) { return ui_key_held(ui, UI_KEY_LCTRL) || ui_key_held(ui, UI_KEY_RCTRL); }
int32_t ui_mouse_pressed(const NimbraUi* ui) { return ui->input && (ui->input->buttons_pressed & NIMBRA_MOUSE_LEFT); }
int32_t ui_mouse_released(const NimbraUi* ui) { return ui->input && (ui->input->buttons_released & NIMBRA_MOUSE_LEFT); }
int32_t ui_mouse_held(const NimbraUi* ui) { return ui->input && (ui->input->buttons_held & NIMBRA_MOUSE_LEFT); }
int32_t ui_mouse_double(const NimbraUi* ui)
{
    return ui->input && (ui->input->buttons_double_clicked & NIMBRA_MOUSE_LEFT);
}
int32_t ui_wheel(const NimbraUi* ui) { return ui->input ? ui->input->wheel_y : 0; }
int32_t ui_capture_running(const NimbraUi* ui)
{
    return ui->keyboard_capture.id != 0 || ui->controller_capture.id != 0;
}
// The active flags add a capture that ended earlier in this frame, so no other row can start one
// with the same input.
int32_t ui_capture_this_frame(const NimbraUi* ui)
{
    return ui_capture_running(ui) || ui->keyboard_capture.active || ui->controller_capture.active;
}

NimbraUi* NimbraUi_Create(const NimbraUiDesc* desc)
{
    NimbraUi* ui = static_cast<NimbraUi*>(std::calloc(1, sizeof(NimbraUi)));
    if (!ui) return nullptr;
    ui->max_widgets = desc && desc->max_widgets > 0 ? desc->max_widgets : NIMBRA_UI_DEFAULT_WIDGETS;
    const int32_t draw_capacity =
        desc && desc->max_draw_commands > 0 ? desc->max_draw_commands : NIMBRA_UI_DEFAULT_DRAW_COMMANDS;
    ui->sound = desc ? desc->sound : nullptr;
    ui->user_data = desc ? desc->user_data : nullptr;
    ui->records = static_cast<NimbraUiWidgetRecord*>(std::calloc((size_t)ui->max_widgets, sizeof(NimbraUiWidgetRecord)));
    ui->draw_list = ui->records ? NimbraDrawList_Create(draw_capacity) : nullptr;
    if (!ui->records || !ui->draw_list) {
        std::free(ui->records);
        std::free(ui);
        return nullptr;
    }
    ui->theme = *NimbraUi_DefaultTheme();
    ui->frame = 1;
    ui->fade = 1.0f;
    ui->scale = 1.0f;
    return ui;
}

void NimbraUi_Destroy(NimbraUi* ui)
{
    if (!ui) return;
    ui_submit_release_fallback_rt(ui);
    NimbraDrawList_Destroy(ui->draw_list);
    std::free(ui->records);
    std::free(ui);
}

void NimbraUi_SetTheme(NimbraUi* ui, const NimbraUiTheme* theme)
{
    if (ui && theme) ui->theme = *theme;
}

const NimbraUiTheme* NimbraUi_GetTheme(const NimbraUi* ui) { return ui ? &ui->theme : nullptr; }

void NimbraUi_SetFonts(NimbraUi* ui, const NimbraUiFonts* fonts)
{
    if (!ui || !fonts) return;
    ui->font_regular = fonts->regular;
    ui->font_title = fonts->title;
    ui->tracking_regular = fonts->regular_tracking;
    ui->tracking_title = fonts->title_tracking;
}

void NimbraUi_BeginFrame(NimbraUi* ui, const NimbraUiFrameInput* frame_input)
{
    if (!ui) return;
    if (ui->in_frame) {
        Nimbra_LogWarn(kCategory, "NimbraUi_BeginFrame without EndFrame");
        return;
    }
    // Without a snapshot no frame opens: ui_usable then fails and EndFrame returns zeros.
    if (!frame_input || !frame_input->input) return;

    ui->in_frame = 1;
    // Only the pointer is stored, so the snapshot must stay alive until the frame ends.
    ui->input = frame_input->input;
    // Written this way round, a NaN also becomes 0.
    ui->dt = frame_input->dt > 0.0f ? frame_input->dt : 0.0f;

    if (frame_input->width > 0 && frame_input->height > 0) {
        ui->width = frame_input->width;
        ui->height = frame_input->height;
        ui->content = NimbraRect{0, 0, ui->width, ui->height};
        ui->direct = 0;
        ui->explicit_size = 1;
    } else {
        query_content(ui);
    }

    ui->scale = (float)ui->height / 1080.0f;
    if (!(ui->scale > 0.0f)) ui->scale = 1.0f;

    ui->record_count = 0;
    ui->record_dropped = 0;
    ui->id_depth = 0;
    ui->layout_depth = 0;
    ui->column_set_counter = 0;
    ui->window_depth = 0;
    ui->modal_begun = 0;
    ui->deepest_layer = 0;
    ui->hovered = 0;
    ui->current_layer = 0;
    ui->window_shown = 0;
    ui->back_consumed = 0;
    ui->scroll_slot_count = 0;
    // Records that a capture was running when the frame began. A cancel clears the id but leaves
    // this flag up for the rest of the frame.
    ui->controller_capture.active = ui->controller_capture.id != 0;
    ui->keyboard_capture.active = ui->keyboard_capture.id != 0;

    if (ui->theme.open_fade_s > 0.0f) {
        // With a fade of 0.2 s and a dt of 0.016 s the step is 0.08: the first frame after one
        // without a window uses 0.1, the next 0.18, and so on up to 1. The floor of 0.1 keeps that
        // first frame from being nearly invisible.
        const float step = ui->dt / ui->theme.open_fade_s;
        if (ui->window_shown_prev) {
            ui->fade = std::fmin(ui->fade + step, 1.0f);
        } else {
            ui->fade = std::fmin(std::fmax(step, 0.1f), 1.0f);
        }
    } else {
        ui->fade = 1.0f;
    }

    float mx = (float)ui->input->mouse_x;
    float my = (float)ui->input->mouse_y;
    int32_t logical_w = 0, logical_h = 0;
    // Mouse positions arrive in logical window units: with a logical width of 1280 and a frame
    // width of 2560, x = 100 becomes 200 in frame pixels.
    if (Nimbra_GetLogicalSize(&logical_w, &logical_h)) {
        mx *= (float)ui->width / (float)logical_w;
        my *= (float)ui->height / (float)logical_h;
    }
    // The comparison has to come before the stored position is overwritten. A shift of half a
    // pixel or less counts as no movement.
    ui->mouse_moved = std::fabs(mx - ui->prev_mouse_x) > 0.5f || std::fabs(my - ui->prev_mouse_y) > 0.5f;
    ui->mouse_x = mx;
    ui->mouse_y = my;
    ui->prev_mouse_x = mx;
    ui->prev_mouse_y = my;
    ui->pointer_valid = ui->input->pointer_in_view != 0;

    ui_collect_input(ui);

    NimbraRenderTarget* target = nullptr;
    if (!ui->direct) target = ui_submit_ensure_fallback_rt(ui);
    ui->draw_target_ok = ui->direct || target != nullptr;
    // The swapchain keeps the layers drawn under the UI; the off-screen target is
    // composited over them and starts every frame transparent (otherwise moved or
    // closed windows would leave their old pixels behind).
    NimbraDrawList_Begin(ui->draw_list, target, ui->width, ui->height, ui->direct ? 1 : 0, nullptr);
}

NimbraUiFrameResult NimbraUi_EndFrame(NimbraUi* ui)
{
    NimbraUiFrameResult result = {};
    if (!ui || !ui->in_frame) return result;
    if (ui->layout_depth != 0 || ui->window_depth != 0) {
        Nimbra_LogWarn(kCategory, "NimbraUi_EndFrame with unbalanced containers (%d/%d)", ui->layout_depth,
                       ui->window_depth);
        ui->layout_depth = 0;
        ui->window_depth = 0;
    }
    if (ui->id_depth != 0) {
        Nimbra_LogWarn(kCategory, "NimbraUi_EndFrame with unbalanced PushId (%d)", ui->id_depth);
        ui->id_depth = 0;
    }
    // Navigation waits until here because the frame's widget records are complete only now, so
    // focus can move to widgets declared later.
    ui_resolve_navigation(ui);

    result.visible = ui->window_shown;
    result.wants_mouse = ui->window_shown;
    result.wants_keyboard = ui->window_shown;
    // A capture that began this frame counts as well: the caller keeps its keys
    // from the game from the first frame on.
    result.capturing = ui->keyboard_capture.active || ui->controller_capture.active;
    // A capture row clears nav_back and sets back_consumed, so the Escape that cancels a capture
    // doesn't also ask to close the window.
    if (ui->window_shown && ui->nav_back > 0 && !ui->back_consumed) {
        ui_play_sound(ui, NIMBRA_UI_SOUND_BACK);
        result.close_requested = 1;
    }
    ui->frame += 1;
    ui->window_shown_prev = ui->window_shown;
    ui->in_frame = 0;
    return result;
}

void NimbraUi_PushId(NimbraUi* ui, int32_t value)
{
    if (!ui) return;
    if (ui->id_depth >= NIMBRA_UI_ID_STACK) {
        Nimbra_LogWarn(kCategory, "ui id stack cap (%d) hit", NIMBRA_UI_ID_STACK);
        return;
    }
    const uint32_t seed = ui->id_depth > 0 ? ui->id_stack[ui->id_depth - 1] : NIMBRA_UI_FNV_OFFSET;
    const uint32_t v = (uint32_t)value;
    // Splitting by shifts, low byte first, gives the same hash on any byte order.
    const uint8_t bytes[4] = {(uint8_t)(v & 0xFF), (uint8_t)((v >> 8) & 0xFF), (uint8_t)((v >> 16) & 0xFF),
                              (uint8_t)((v >> 24) & 0xFF)};
    ui->id_stack[ui->id_depth++] = fnv_bytes(seed, bytes, 4);
}

void NimbraUi_PopId(NimbraUi* ui)
{
    if (ui && ui->id_depth > 0) ui->id_depth -= 1;
}
