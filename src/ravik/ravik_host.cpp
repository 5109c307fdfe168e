/*
 * Keeps one process-wide table of host callbacks and forwards the library's file, input, palette,
 * music, video, logging and clock requests to it, passing the table's context pointer first. A
 * table is accepted only when its required callbacks are present, so their wrappers test just
 * whether a host is set; the optional ones are tested on each call. Without a host the wrappers do
 * nothing or return a neutral value such as 0, -1 or null. The state is plain globals with no
 * locking, so installing or clearing a host must not overlap other calls.
 */
#include "ravik/ravik_host.h"

#include "ravik/xsurface.h"
#include "ravik/xmem.h"

#include <cstring>

namespace {

// A copy of the caller's table: the struct itself may go away after installation, but whatever
// context points to must stay valid while the host is set.
RavikHost s_host;
bool s_host_set = false;

// The code "GMID", first character in the most significant byte.
constexpr uint32_t kDefaultMusicType = ('G' << 24) | ('M' << 16) | ('I' << 8) | 'D';

} // namespace

bool ravik_set_host(const RavikHost* host)
{
    if (host == nullptr) {
        return false;
    }
    // A callback whose wrapper calls it without a null test must be listed here. Logging, audio
    // pump, music and video are left out because their wrappers check them; context may be null.
    const bool required_set = host->file_open && host->file_read && host->file_write && host->file_seek &&
        host->file_tell && host->file_close && host->dir_open && host->dir_next && host->dir_close &&
        host->path_is_dir && host->key_pending && host->key_read && host->modifier_keys &&
        host->mouse_position && host->mouse_movement && host->mouse_set_position && host->mouse_show &&
        host->joystick_count && host->joystick_read && host->palette_set && host->now_us;
    // Refusing here leaves an earlier host and the library state untouched.
    if (!required_set) {
        return false;
    }
    // Only the first installation, or one after a clear, resets handles and palette. Swapping one
    // host for another keeps both, so live handles survive.
    if (!s_host_set) {
        xmemhdl_ResetHandleTables();
        xsurface_Reset_Effective_Palette();
    }
    s_host = *host;
    s_host_set = true;
    return true;
}

void ravik_clear_host(void)
{
    // Memory is closed while the host is still set, so wrappers reached from there still forward.
    // The flag drops before the table is zeroed.
    xmem_Close_Memory();
    s_host_set = false;
    xsurface_Reset_Effective_Palette();
    std::memset(&s_host, 0, sizeof(s_host));
}

void ravik_host_logv(int level, const char* format, va_list args)
{
    if (s_host_set && s_host.log) {
        // The callback may consume args, so a caller must not read from the list afterwards.
        s_host.log(s_host.context, level, format, args);
    }
}

void ravik_host_log(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ravik_host_logv(level, format, args);
    va_end(args);
}

void* ravik_host_file_open(int area, const char* path, const char* mode)
{
    return s_host_set ? s_host.file_open(s_host.context, area, path, mode) : nullptr;
}

uint64_t ravik_host_file_read(void* buffer, uint64_t size, uint64_t count, void* file)
{
    return s_host_set ? s_host.file_read(s_host.context, buffer, size, count, file) : 0;
}

uint64_t ravik_host_file_write(const void* buffer, uint64_t size, uint64_t count, void* file)
{
    return s_host_set ? s_host.file_write(s_host.context, buffer, size, count, file) : 0;
}

int32_t ravik_host_file_seek(void* file, int32_t offset, int origin)
{
    return s_host_set ? s_host.file_seek(s_host.context, file, offset, origin) : -1;
}

int32_t ravik_host_file_tell(void* file)
{
    return s_host_set ? s_host.file_tell(s_host.context, file) : -1;
}

int32_t ravik_host_file_close(void* file)
{
    return s_host_set ? s_host.file_close(s_host.context, file) : -1;
}

void* ravik_host_dir_open(int area, const char* path)
{
    return s_host_set ? s_host.dir_open(s_host.context, area, path) : nullptr;
}

int ravik_host_dir_next(void* dir, RavikDirEntry* entry)
{
    return s_host_set ? s_host.dir_next(s_host.context, dir, entry) : 0;
}

void ravik_host_dir_close(void* dir)
{
    if (s_host_set) {
        s_host.dir_close(s_host.context, dir);
    }
}

int ravik_host_path_is_dir(int area, const char* path)
{
    return s_host_set ? s_host.path_is_dir(s_host.context, area, path) : 0;
}

int ravik_host_key_pending(void)
{
    return s_host_set ? s_host.key_pending(s_host.context) : 0;
}

int32_t ravik_host_key_read(void)
{
    return s_host_set ? s_host.key_read(s_host.context) : -1;
}

int ravik_host_modifier_keys(void)
{
    return s_host_set ? s_host.modifier_keys(s_host.context) : 0;
}

void ravik_host_mouse_position(int16_t* buttons, int16_t* x, int16_t* y)
{
    // Without a host the outputs are not written, so callers should initialise them; movement and
    // joystick reads behave the same way.
    if (s_host_set) {
        s_host.mouse_position(s_host.context, buttons, x, y);
    }
}

void ravik_host_mouse_movement(int16_t* dx, int16_t* dy)
{
    if (s_host_set) {
        s_host.mouse_movement(s_host.context, dx, dy);
    }
}

void ravik_host_mouse_set_position(int16_t x, int16_t y)
{
    if (s_host_set) {
        s_host.mouse_set_position(s_host.context, x, y);
    }
}

void ravik_host_mouse_show(uint8_t visible)
{
    if (s_host_set) {
        s_host.mouse_show(s_host.context, visible);
    }
}

int ravik_host_joystick_count(void)
{
    return s_host_set ? s_host.joystick_count(s_host.context) : 0;
}

void ravik_host_joystick_read(int index, int16_t* axes, int axis_count, int16_t* buttons)
{
    if (s_host_set) {
        s_host.joystick_read(s_host.context, index, axes, axis_count, buttons);
    }
}

void ravik_host_palette_set(const uint8_t* triples, int first, int count)
{
    if (!s_host_set) {
        return;
    }
    // The library's own palette is updated before the host is told. Without a host neither
    // happens.
    xsurface_Set_Effective_Palette(triples, first, count);
    s_host.palette_set(s_host.context, triples, first, count);
}

void ravik_host_frontend_audio_pump(void)
{
    if (s_host_set && s_host.frontend_audio_pump) {
        s_host.frontend_audio_pump(s_host.context);
    }
}

uint32_t ravik_host_music_type(void)
{
    // The fallback packs to 0x474D4944.
    return (s_host_set && s_host.music_type) ? s_host.music_type(s_host.context) : kDefaultMusicType;
}

void* ravik_host_music_load(void* a, void* b)
{
    // Null can mean no loader or a null result from it; ravik_host_has_music_loader tells them
    // apart.
    return (s_host_set && s_host.music_load) ? s_host.music_load(s_host.context, a, b) : nullptr;
}

void ravik_host_music_release(RavikSound* sound)
{
    if (s_host_set && s_host.music_release) {
        s_host.music_release(s_host.context, sound);
    }
}

void ravik_host_video_set_mode(uint16_t mode)
{
    if (s_host_set && s_host.video_set_mode) {
        s_host.video_set_mode(s_host.context, mode);
    }
}

void ravik_host_video_lock(void)
{
    if (s_host_set && s_host.video_lock) {
        s_host.video_lock(s_host.context);
    }
}

void ravik_host_video_unlock(void)
{
    if (s_host_set && s_host.video_unlock) {
        s_host.video_unlock(s_host.context);
    }
}

void ravik_host_video_copy_to_present_surface(void)
{
    if (s_host_set && s_host.video_copy_to_present_surface) {
        s_host.video_copy_to_present_surface(s_host.context);
    }
}

void ravik_host_video_present(void)
{
    if (s_host_set && s_host.video_present) {
        s_host.video_present(s_host.context);
    }
}

void ravik_host_video_logical_size_changed(int width, int height)
{
    if (s_host_set && s_host.video_logical_size_changed) {
        s_host.video_logical_size_changed(s_host.context, width, height);
    }
}

uint64_t ravik_host_now_us(void)
{
    return s_host_set ? s_host.now_us(s_host.context) : 0;
}

bool ravik_host_has_platform_video(void)
{
    // Only lock and unlock count here; mode setting, copying and presenting may still be absent,
    // and their wrappers then do nothing.
    return s_host_set && s_host.video_lock && s_host.video_unlock;
}

bool ravik_host_has_music_loader(void)
{
    return s_host_set && s_host.music_load;
}
