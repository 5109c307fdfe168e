/*
 * Connects the ravik library to the application through two tables of callbacks. The host slots
 * forward the library's requests for files, input, display, audio and time to the matching
 * services. The sink slots copy its render records into the snapshot being built, dropping a
 * record when the builder gives no room. VekRavikAdapter_Init installs both tables, host first,
 * and VekRavikAdapter_EmitRenderState then asks the library's modules to emit their state. No slot
 * uses its context, which is null, so the slots rely on the services' own global state.
 */
#include "app/vek_ravik_adapter.h"

#include "app/vek_classic_framebuffer.h"
#include "app/vek_input.h"
#include "game/sound/frontend_wave_stream.h"
#include "game/sound/vek_music_policy.h"
#include "platform/nimbra_log.h"
#include "ravik/ravik_host.h"
#include "ravik/ravik_render.h"
#include "ravik/xactor.h"
#include "ravik/xcursor.h"
#include "ravik/xfade.h"
#include "ravik/xfilm.h"
#include "ravik/xsurface.h"
#include "ravik/xvesa.h"
#include "services/vek_diagnostics.h"
#include "services/vek_sim_clock.h"
#include "services/vek_snapshot.h"
#include "services/vek_storage.h"
#include "vek98/vek98_ddraw.h"
#include "vek98/vek98_display.h"
#include "vek98/vek98_flight_surface.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char* const kLog = "vek.ravik";

// ---- Host slots ----

void host_log(void* ctx, int level, const char* format, va_list args)
{
    (void)ctx;
    // Levels of 0 and below stay at trace; everything above 2 counts as an error.
    int32_t nimbra_level = NIMBRA_LOG_TRACE;
    if (level == 1) {
        nimbra_level = NIMBRA_LOG_INFO;
    } else if (level == 2) {
        nimbra_level = NIMBRA_LOG_WARN;
    } else if (level > 2) {
        nimbra_level = NIMBRA_LOG_ERROR;
    }
    if (nimbra_level == NIMBRA_LOG_ERROR) {
        // Kept as the cause a fatal message quotes when the frontend stops on it.
        char text[NIMBRA_LOG_TEXT_MAX + 1];
        // Leaves an empty text to note when there is no format.
        text[0] = '\0';
        if (format) {
            va_list copy;
            // Formatting uses up an argument list, and args is needed again for the log call
            // below, so the text is made from a copy.
            va_copy(copy, args);
            vsnprintf(text, sizeof(text), format, copy);
            va_end(copy);
        }
        VekDiagnostics_NoteError(text);
    }
    Nimbra_LogMessageV(nimbra_level, kLog, format, args);
}

void* host_file_open(void* ctx, int area, const char* path, const char* mode)
{
    (void)ctx;
    // The handle goes to the library as an untyped pointer. The other file slots cast it straight
    // back, so they must be given only handles that came from here.
    return VekStorage_Open(VekRavikAdapter_StorageClass(area), path, mode);
}

uint64_t host_file_read(void* ctx, void* buffer, uint64_t size, uint64_t count, void* file)
{
    (void)ctx;
    return VekStorage_Read(buffer, size, count, (NimbraVfsFile*)file);
}

uint64_t host_file_write(void* ctx, const void* buffer, uint64_t size, uint64_t count, void* file)
{
    (void)ctx;
    return VekStorage_Write(buffer, size, count, (NimbraVfsFile*)file);
}

int host_file_seek(void* ctx, void* file, int32_t offset, int origin)
{
    (void)ctx;
    return VekStorage_Seek((NimbraVfsFile*)file, offset, origin);
}

int32_t host_file_tell(void* ctx, void* file)
{
    (void)ctx;
    int64_t position = VekStorage_Tell((NimbraVfsFile*)file);
    // The library's offsets are 32-bit, so a position beyond 2147483647 is reported as a failure
    // instead of wrapping to a wrong value.
    if (position < 0 || position > INT32_MAX) return -1;
    return (int32_t)position;
}

int host_file_close(void* ctx, void* file)
{
    (void)ctx;
    return VekStorage_Close((NimbraVfsFile*)file);
}

void* host_dir_open(void* ctx, int area, const char* path)
{
    (void)ctx;
    return VekStorage_DirOpen(VekRavikAdapter_StorageClass(area), path);
}

int host_dir_next(void* ctx, void* dir, RavikDirEntry* entry)
{
    (void)ctx;
    VekStorageDirEntry next;
    // 0 tells the library that there is no entry to use, and the entry is then left untouched.
    if (!entry || !VekStorage_DirNext((VekStorageDir*)dir, &next)) return 0;
    // The zeroing also ends the name: at most one byte less than the field is copied, so a longer
    // name is cut but still terminated.
    memset(entry, 0, sizeof(*entry));
    memcpy(entry->name, next.name, strnlen(next.name, sizeof(entry->name) - 1));
    entry->is_dir = next.is_directory ? 1 : 0;
    entry->size = next.size;
    return 1;
}

void host_dir_close(void* ctx, void* dir)
{
    (void)ctx;
    VekStorage_DirClose((VekStorageDir*)dir);
}

int host_path_is_dir(void* ctx, int area, const char* path)
{
    (void)ctx;
    return VekStorage_IsDirectory(VekRavikAdapter_StorageClass(area), path) ? 1 : 0;
}

// The library compares this value with the key it just read, so it is exactly 0 or 1.
int host_key_pending(void* ctx)
{
    (void)ctx;
    return VekInput_KeyPending() ? 1 : 0;
}

int32_t host_key_read(void* ctx)
{
    (void)ctx;
    return VekInput_ReadKey();
}

int host_modifier_keys(void* ctx)
{
    (void)ctx;
    return VekInput_ModifierKeys();
}

void host_mouse_position(void* ctx, int16_t* buttons, int16_t* x, int16_t* y)
{
    (void)ctx;
    // Cleared first, so the library reads zeros for whatever the input service does not fill in.
    // The movement and joystick slots do the same.
    if (buttons) *buttons = 0;
    if (x) *x = 0;
    if (y) *y = 0;
    VekInput_GetMousePosition(buttons, x, y);
}

void host_mouse_movement(void* ctx, int16_t* dx, int16_t* dy)
{
    (void)ctx;
    if (dx) *dx = 0;
    if (dy) *dy = 0;
    VekInput_GetMouseMovement(dx, dy);
}

void host_mouse_set_position(void* ctx, int16_t x, int16_t y)
{
    (void)ctx;
    VekInput_SetMousePosition(x, y);
}

void host_mouse_show(void* ctx, uint8_t visible)
{
    (void)ctx;
    // Any nonzero value shows the cursor.
    VekInput_ShowCursor(visible != 0);
}

int host_joystick_count(void* ctx)
{
    (void)ctx;
    // The presence result is handed on as the count.
    return VekInput_JoystickPresent();
}

void host_joystick_read(void* ctx, int index, int16_t* axes, int axis_count, int16_t* buttons)
{
    (void)ctx;
    if (axes) {
        // Clears exactly axis_count entries, so the caller's array must hold at least that many.
        for (int i = 0; i < axis_count; i++) axes[i] = 0;
    }
    if (buttons) *buttons = 0;
    VekInput_ReadJoystick(index, axes, axis_count, buttons);
}

void host_palette_set(void* ctx, const uint8_t* triples, int first, int count)
{
    (void)ctx;
    VekClassicFramebuffer_SetPalette(triples, first, count);
}

void host_frontend_audio_pump(void* ctx)
{
    (void)ctx;
    // The frontend wave stream is advanced only while the music policy selects Vek98; otherwise
    // the library's pump calls do nothing.
    if (VekMusicPolicy_UsesVek98()) FrontendWaveStream_Update();
}

void host_video_set_mode(void* ctx, uint16_t mode)
{
    (void)ctx;
    // The order matters: the mode comes first because the lock and the pitch below belong to the
    // surface it sets up. The library gets the pitch before its presentation is invalidated, so
    // later drawing does not use the old row length.
    FrontendDisplay_SetDisplayMode(mode);
    // Locking once publishes the drawing surface's pixels and pitch.
    Vek98FlightSurface_Lock();
    Vek98FlightSurface_Unlock();
    xvesa_Set_Platform_Pitch((int16_t)FrontendDisplay_GetDrawSurfacePitch());
    xsurface_Invalidate_Presentation();
}

void host_video_lock(void* ctx)
{
    (void)ctx;
    Vek98FlightSurface_Lock();
}

void host_video_unlock(void* ctx)
{
    (void)ctx;
    Vek98FlightSurface_Unlock();
}

void host_video_copy_to_present_surface(void* ctx)
{
    (void)ctx;
    // The presented picture is captured for the classic framebuffer only when the present call
    // returns 0; both results stay here, as the slot returns nothing.
    if (ddraw_Present_Ravik_Frame() == 0) (void)VekClassicFramebuffer_CapturePresentedVga();
}

void host_video_present(void* ctx)
{
    (void)ctx;
    (void)Vek98Present_Frame();
}

uint64_t host_now_us(void* ctx)
{
    (void)ctx;
    // The library runs on the simulation clock's time, not on a clock of its own.
    return VekSimClock_NowUs();
}

// ---- Render sink ----

uint8_t on_screen(int32_t emit_target) { return emit_target == 1 ? 1 : 0; }

void sink_actor(void* ctx, const RavikRenderActor* record)
{
    (void)ctx;
    (void)VekSnapshot_EmitRavikActor(record);
}

void sink_draw(void* ctx, const RavikRenderDraw* record)
{
    (void)ctx;
    if (!record) return;
    VekSnapshotDraw2D* draw = VekSnapshotBuilder_AllocDraw2D();
    // Without a free entry the draw is left out of the snapshot, and the library is not told.
    if (!draw) return;
    draw->type = (int32_t)record->type;
    // Copies the full size of the snapshot's field, so the record's name array must be at least as
    // large. The text and colour copies below depend on the same rule.
    memcpy(draw->name, record->name, sizeof(draw->name));
    draw->film_object = record->film_object;
    draw->x = record->x;
    draw->y = record->y;
    draw->width = record->width;
    draw->height = record->height;
    draw->state = record->state;
    draw->clip_left = record->clip_left;
    draw->clip_top = record->clip_top;
    draw->clip_right = record->clip_right;
    draw->clip_bottom = record->clip_bottom;
    draw->colour = (uint16_t)record->colour;
    // The library's flag bits are recoded, not copied, so a new library flag needs a place in that
    // conversion too.
    draw->flags = VekSnapshot_RecodeRavikFlags(record->flags);
    // Only an emit target of exactly 1 counts as on screen; every other value is stored as 0.
    draw->on_screen = on_screen(record->emit_target);
}

void sink_film(void* ctx, const RavikRenderFilm* record)
{
    (void)ctx;
    if (!record) return;
    VekSnapshotFilm2D* film = VekSnapshotBuilder_AllocFilm2D();
    // Assigned whole, unlike the other records, so there is no field list to keep up to date here.
    if (film) *film = *record;
}

void sink_text(void* ctx, const RavikRenderText* record)
{
    (void)ctx;
    if (!record) return;
    VekSnapshotUiText* text = VekSnapshotBuilder_AllocUIText();
    if (!text) return;
    memcpy(text->text, record->text, sizeof(text->text));
    // The copy above takes the whole array wherever the text ends, so the last byte is forced to
    // zero; a text that fills the array loses its final character.
    text->text[sizeof(text->text) - 1] = '\0';
    text->x = record->x;
    text->y = record->y;
    text->colour = record->colour;
    text->bold_colour = record->bold_colour;
    text->shadow_colour = record->shadow_colour;
    text->shadow = record->shadow_on;
    text->font_id = record->font_id;
    text->on_screen = on_screen(record->emit_target);
    text->clip_left = record->clip_left;
    text->clip_top = record->clip_top;
    text->clip_right = record->clip_right;
    text->clip_bottom = record->clip_bottom;
}

void sink_paint(void* ctx, const RavikRenderPaint* record)
{
    (void)ctx;
    if (!record) return;
    VekSnapshotPaintCmd* paint = VekSnapshotBuilder_AllocPaintCmd();
    if (!paint) return;
    // The range is checked before the value is narrowed to a byte, so a kind such as 257 is stored
    // as 0 and not cut down to 1.
    paint->kind = (record->kind >= 1 && record->kind <= 10) ? (uint8_t)record->kind : 0;
    paint->pressed = record->pressed;
    memcpy(paint->colours, record->colours, sizeof(paint->colours));
    paint->on_screen = on_screen(record->emit_target);
    paint->x = record->x;
    paint->y = record->y;
    paint->width = record->width;
    paint->height = record->height;
    paint->clip_left = record->clip_left;
    paint->clip_top = record->clip_top;
    paint->clip_right = record->clip_right;
    paint->clip_bottom = record->clip_bottom;
}

void sink_cursor(void* ctx, const RavikRenderCursor* record)
{
    (void)ctx;
    // The cursor is written in place in the snapshot under construction, not allocated per record
    // as draws and texts are. The fade below works the same way.
    VekSnapshotCursor* cursor = VekSnapshotBuilder_CursorMut();
    if (!record || !cursor) return;
    cursor->x = record->x;
    cursor->y = record->y;
    cursor->hotspot_x = record->hotspot_x;
    cursor->hotspot_y = record->hotspot_y;
    cursor->width = record->width;
    cursor->height = record->height;
    cursor->visible = record->visible;
    // Image ids other than 1 and 2 become 0.
    cursor->image = (record->image_id == 1 || record->image_id == 2) ? (uint8_t)record->image_id : 0;
}

void sink_fade(void* ctx, const RavikRenderFade* record)
{
    (void)ctx;
    VekSnapshotFade* fade = VekSnapshotBuilder_FadeMut();
    if (!record || !fade) return;
    fade->active = record->active == 1 ? 1 : 0;
    // The colour word packs four values: the level in the lowest byte, then red, green and blue
    // upwards. For 0x003F2010 the level is 16, red 32 widens to 130, green 63 to 255, and blue is
    // 0.
    fade->level = (uint8_t)(record->colour & 0xFF);
    // The record carries the fade colour as 6-bit palette values; the snapshot holds sRGB
    // bytes, widened the way the palette snapshot widens its entries.
    auto widen = [](uint32_t v) { v &= 0x3F; return (uint8_t)(v << 2 | v >> 4); };
    fade->red = widen(record->colour >> 8);
    fade->green = widen(record->colour >> 16);
    fade->blue = widen(record->colour >> 24);
    fade->covering = record->covering;
}

void sink_scene_clock(void* ctx, uint32_t view_frame, float frame_progress, uint32_t frame_period_us)
{
    (void)ctx;
    VekSnapshotBuilder_SetSceneClock(view_frame, frame_progress, frame_period_us);
}

bool sink_is_scene_transition(void* ctx)
{
    (void)ctx;
    const VekSnapshot* current = VekSnapshot_Current();
    const VekSnapshot* previous = VekSnapshot_Previous();
    // Until two snapshots exist there is nothing to compare, so no transition is reported.
    if (!current || !previous) return false;
    // The comparison is bounded by the array size, so a tag that fills its array without a
    // terminator is still handled.
    return strncmp(current->scene_tag, previous->scene_tag, sizeof(current->scene_tag)) != 0;
}

} // namespace

int32_t VekRavikAdapter_StorageClass(int area)
{
    switch (area) {
    case 1:
        return VEK_STORAGE_FLIGHT;
    case 2:
        return VEK_STORAGE_USER;
    case 3:
        return VEK_STORAGE_USER_SECOND;
    // Area 0 and every unknown number fall back to the frontend class, so a new area needs its own
    // case to reach other storage.
    default:
        return VEK_STORAGE_FRONTEND;
    }
}

void VekRavikAdapter_FillHost(RavikHost* out)
{
    if (!out) return;
    // Built from zero and copied out whole, so slots without an assignment are null and nothing
    // from the caller's old table survives.
    RavikHost host = {};
    host.context = nullptr;
    host.log = host_log;
    host.file_open = host_file_open;
    host.file_read = host_file_read;
    host.file_write = host_file_write;
    host.file_seek = host_file_seek;
    host.file_tell = host_file_tell;
    host.file_close = host_file_close;
    host.dir_open = host_dir_open;
    host.dir_next = host_dir_next;
    host.dir_close = host_dir_close;
    host.path_is_dir = host_path_is_dir;
    host.key_pending = host_key_pending;
    host.key_read = host_key_read;
    host.modifier_keys = host_modifier_keys;
    host.mouse_position = host_mouse_position;
    host.mouse_movement = host_mouse_movement;
    host.mouse_set_position = host_mouse_set_position;
    host.mouse_show = host_mouse_show;
    host.joystick_count = host_joystick_count;
    host.joystick_read = host_joystick_read;
    host.palette_set = host_palette_set;
    host.frontend_audio_pump = host_frontend_audio_pump;
    // Music type, music load and release, and the size-changed report stay empty.
    host.video_set_mode = host_video_set_mode;
    host.video_lock = host_video_lock;
    host.video_unlock = host_video_unlock;
    host.video_copy_to_present_surface = host_video_copy_to_present_surface;
    host.video_present = host_video_present;
    host.now_us = host_now_us;
    *out = host;
}

void VekRavikAdapter_FillSink(RavikRenderSink* out)
{
    if (!out) return;
    // Starts from zero for the same reason as the host table.
    RavikRenderSink sink = {};
    sink.context = nullptr;
    sink.actor = sink_actor;
    sink.draw = sink_draw;
    sink.film = sink_film;
    sink.text = sink_text;
    sink.paint = sink_paint;
    sink.cursor = sink_cursor;
    sink.fade = sink_fade;
    sink.scene_clock = sink_scene_clock;
    sink.is_scene_transition = sink_is_scene_transition;
    *out = sink;
}

bool VekRavikAdapter_Init(void)
{
    RavikHost host;
    RavikRenderSink sink;
    VekRavikAdapter_FillHost(&host);
    VekRavikAdapter_FillSink(&sink);
    // The host goes in first. If the sink is refused the host is taken out again, so a false
    // result does not leave half of the connection installed.
    if (!ravik_set_host(&host)) return false;
    if (!ravik_set_render_sink(&sink)) {
        ravik_clear_host();
        return false;
    }
    return true;
}

void VekRavikAdapter_Shutdown(void)
{
    // Undoes the installation in reverse order: the sink is removed while the host is still in
    // place.
    ravik_set_render_sink(nullptr);
    ravik_clear_host();
}

void VekRavikAdapter_EmitRenderState(void)
{
    // Whatever these calls send through the sink lands in the snapshot builder, so run them after
    // VekRavikAdapter_Init and while a snapshot is being built. The actor module goes first, then
    // film, cursor and fade.
    xactor_emit_render_state();
    xfilm_emit_render_state();
    xcursor_emit_render_state();
    xfade_emit_render_state();
}

