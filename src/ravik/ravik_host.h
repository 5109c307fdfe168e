// The classic library layer (src/ravik/), the UI and graphics library the game is
// written against: resource containers, palettes, the task stack, canvases, views, the
// software cursor, fades, fonts, actors, films, sounds, input trees, buttons and
// dialogs, driven through the host table below. It uses the platform only.
//
// The classic library's only way out to the platform: one table of functions that
// the application installs at start-up. Library modules call the thin wrappers
// below, never the table; every wrapper is safe without a host and then returns a
// fixed default, so no module has to test for the host itself.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct RavikSound;

// One entry returned by the host's directory slot.
struct RavikDirEntry {
    char name[256];   // always terminated: the host forces byte 255 to zero
    int32_t is_dir;   // non-zero for a directory
    int64_t size;     // bytes
};
static_assert(sizeof(RavikDirEntry) == 272, "RavikDirEntry layout");

// Type codes of the host's file areas used by the library itself.
enum { RAVIK_FILE_AREA_RESOURCES = 0, RAVIK_FILE_AREA_LISTINGS = 2 };

// The host table: 33 pointer-sized slots. Slot 0 is handed back as the first argument
// of every function slot. Slots 2-21 and 32 are required; the others may be null.
// Every slot is called on the main thread only, and none may call back into the
// library.
struct RavikHost {
    void* context;  // 0: opaque, passed first to every slot
    // 1: log one line; level 0 trace, 1 information, 2 warning, 3 error. Optional.
    void (*log)(void* ctx, int level, const char* format, va_list args);
    // 2: open a file of a file area ("rb" style mode); null on failure.
    void* (*file_open)(void* ctx, int area, const char* path, const char* mode);
    // 3: read up to `count` elements of `size` bytes; the number of whole elements read.
    uint64_t (*file_read)(void* ctx, void* buffer, uint64_t size, uint64_t count, void* file);
    // 4: write `count` elements of `size` bytes; the number of whole elements written.
    uint64_t (*file_write)(void* ctx, const void* buffer, uint64_t size, uint64_t count, void* file);
    // 5: seek; origin 0 start, 1 current position, 2 end; 0 on success.
    int (*file_seek)(void* ctx, void* file, int32_t offset, int origin);
    // 6: current position, -1 on failure.
    int32_t (*file_tell)(void* ctx, void* file);
    // 7: close; 0 on success. The handle is dead afterwards whatever the result.
    int (*file_close)(void* ctx, void* file);
    // 8: open a directory of a file area for listing; null on failure.
    void* (*dir_open)(void* ctx, int area, const char* path);
    // 9: fill the next entry; non-zero when one was filled, 0 at the end.
    int (*dir_next)(void* ctx, void* dir, RavikDirEntry* entry);
    // 10: close a listing.
    void (*dir_close)(void* ctx, void* dir);
    // 11: non-zero when the path names a directory.
    int (*path_is_dir)(void* ctx, int area, const char* path);
    // 12: exactly 1 when a key waits in the queue, else 0. The frame poll compares this
    //     value with the key it just read to drop repeats, so no other value may be used.
    int (*key_pending)(void* ctx);
    // 13: next key as a 16-bit code (character in the low byte; 0 announces an extended
    //     key whose scan code the next call returns).
    int32_t (*key_read)(void* ctx);
    // 14: held keys: 0x01 right shift, 0x02 left shift, 0x04 control, 0x08 alt,
    //     0x10 scroll lock, 0x20 num lock, 0x40 caps lock, 0x80 insert.
    int (*modifier_keys)(void* ctx);
    // 15: buttons (bit 0 left, 1 right, 2 middle) and pointer position.
    void (*mouse_position)(void* ctx, int16_t* buttons, int16_t* x, int16_t* y);
    // 16: movement since the previous call.
    void (*mouse_movement)(void* ctx, int16_t* dx, int16_t* dy);
    // 17: move the pointer.
    void (*mouse_set_position)(void* ctx, int16_t x, int16_t y);
    // 18: show (1) or hide (0) the host pointer.
    void (*mouse_show)(void* ctx, uint8_t visible);
    // 19: number of joysticks.
    int (*joystick_count)(void* ctx);
    // 20: read `axis_count` axes and the buttons (bits 0-3) of one joystick.
    void (*joystick_read)(void* ctx, int index, int16_t* axes, int axis_count, int16_t* buttons);
    // 21: set palette entries from 6-bit RGB triples.
    void (*palette_set)(void* ctx, const uint8_t* triples, int first, int count);
    // 22: let the host's frontend audio refill while the view task waits. Optional.
    void (*frontend_audio_pump)(void* ctx);
    // 23: four-character code of the music sound resources to use. Optional.
    uint32_t (*music_type)(void* ctx);
    // 24: host music loader (no caller in the library). Optional.
    void* (*music_load)(void* ctx, void* a, void* b);
    // 25: release the music the host loaded for a sound. Optional.
    void (*music_release)(void* ctx, RavikSound* sound);
    // 26: video mode (19 = 320x200, 257 = 640x480, 259 = 800x600). Optional.
    void (*video_set_mode)(void* ctx, uint16_t mode);
    // 27: make the platform draw surface writable and current. Optional, with 28.
    void (*video_lock)(void* ctx);
    // 28: release it after drawing. Optional, with 27.
    void (*video_unlock)(void* ctx);
    // 29: copy the finished picture to the surface that will be presented. Optional.
    void (*video_copy_to_present_surface)(void* ctx);
    // 30: present that surface. Optional.
    void (*video_present)(void* ctx);
    // 31: the library's logical picture size changed. Optional.
    void (*video_logical_size_changed)(void* ctx, int width, int height);
    // 32: monotonic microseconds (the application's simulated clock).
    uint64_t (*now_us)(void* ctx);
};
static_assert(sizeof(RavikHost) == 33 * sizeof(void*), "RavikHost has 33 slots");

// Installs a copy of the table. Refused (false, nothing changes) for a null table or a
// null required slot. The first installation (or the first after ravik_clear_host)
// forgets every memory handle and resets the effective palette; a later one only
// replaces the slots.
bool ravik_set_host(const RavikHost* host);
// Frees every memory handle, resets the effective palette and removes the table.
void ravik_clear_host(void);

// Wrappers, one per slot. Defaults without a host (or an unset optional slot): null
// for file_open, dir_open, music_load; 0 for file_read, file_write, dir_next,
// path_is_dir, key_pending, modifier_keys, joystick_count, now_us; -1 for file_seek,
// file_tell, file_close, key_read; "GMID" for music_type; nothing otherwise.
void ravik_host_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ravik_host_logv(int level, const char* format, va_list args);
void* ravik_host_file_open(int area, const char* path, const char* mode);
uint64_t ravik_host_file_read(void* buffer, uint64_t size, uint64_t count, void* file);
uint64_t ravik_host_file_write(const void* buffer, uint64_t size, uint64_t count, void* file);
int32_t ravik_host_file_seek(void* file, int32_t offset, int origin);
int32_t ravik_host_file_tell(void* file);
int32_t ravik_host_file_close(void* file);
void* ravik_host_dir_open(int area, const char* path);
int ravik_host_dir_next(void* dir, RavikDirEntry* entry);
void ravik_host_dir_close(void* dir);
int ravik_host_path_is_dir(int area, const char* path);
int ravik_host_key_pending(void);
int32_t ravik_host_key_read(void);
int ravik_host_modifier_keys(void);
void ravik_host_mouse_position(int16_t* buttons, int16_t* x, int16_t* y);
void ravik_host_mouse_movement(int16_t* dx, int16_t* dy);
void ravik_host_mouse_set_position(int16_t x, int16_t y);
void ravik_host_mouse_show(uint8_t visible);
int ravik_host_joystick_count(void);
void ravik_host_joystick_read(int index, int16_t* axes, int axis_count, int16_t* buttons);
// Records the colours in the effective palette, then calls the host; without a host
// it does neither.
void ravik_host_palette_set(const uint8_t* triples, int first, int count);
void ravik_host_frontend_audio_pump(void);
uint32_t ravik_host_music_type(void);
void* ravik_host_music_load(void* a, void* b);
void ravik_host_music_release(RavikSound* sound);
void ravik_host_video_set_mode(uint16_t mode);
void ravik_host_video_lock(void);
void ravik_host_video_unlock(void);
void ravik_host_video_copy_to_present_surface(void);
void ravik_host_video_present(void);
void ravik_host_video_logical_size_changed(int width, int height);
uint64_t ravik_host_now_us(void);

// True with a host whose video_lock and video_unlock slots are both set.
bool ravik_host_has_platform_video(void);
// True with a host whose music_load slot is set.
bool ravik_host_has_music_loader(void);
