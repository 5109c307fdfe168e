// The platform layer (src/platform/, prefix Nimbra), the lowest, and the only code that
// includes SDL, Vulkan or libyaml: logging and fatal errors, threads and message boxes,
// the window, frame pacing, the input snapshot and controllers, a four-root virtual
// file system with ISO 9660 images and cue sheets, YAML documents, the audio mixer and
// streams, the Vulkan render backend with presentation layers, pixel surfaces and image
// helpers. This header is its start-up descriptor.
//
// Platform start-up descriptor: what the application tells the platform once, at
// start-up, about itself, its folders, its window and its picture.
#pragma once

#include <cstdint>

// Filled by the caller and read once by the platform's start-up; nothing keeps a
// pointer into it afterwards.
struct NimbraInitDesc {
    // With the application name, names the per-user folder. Null: "nimbra".
    const char* organisation;
    // SDL application metadata name and second half of the per-user folder name.
    // Null: "nimbra".
    const char* application;
    // Root 0 of the global file system. Null or empty: the working directory.
    const char* asset_root;
    // Root 3 of the global file system. Null or empty: the application-relative
    // resource folder below, and if that is empty too, the working directory.
    const char* resource_root;
    // Resource folder relative to the executable (the application passes "resources").
    const char* app_resource_dir;
    // Compiled shader folder relative to the executable; required ("shaders").
    const char* app_shader_dir;
    // Window title. Null: "Nimbra".
    const char* window_title;
    // Bytes of a BMP image for the window icon and their count; either zero: no icon.
    const void* window_icon;
    uint64_t window_icon_size;
    // Initial window size in points; either not positive: chosen from the display.
    int32_t window_width;
    int32_t window_height;
    // Logical resolution; a value below 1 takes the initial window size in points.
    int32_t logical_width;
    int32_t logical_height;
    // 1: keep the logical aspect ratio (bars); any other value: stretch.
    uint32_t presentation_mode;
    // 0: the default clear colour (0.035, 0.047, 0.071, 1.0); else clear_color.
    uint32_t clear_color_set;
    float clear_color[4];
};

enum { NIMBRA_PRESENTATION_KEEP_ASPECT = 1 };

// --- Start-up, frames and shut-down (main thread) ---

union SDL_Event;

// Brings SDL up and starts, in this order, the window, the render backend, the
// audio mixer (its failure is only a warning), the controllers, text input, the
// global file system and the frame clock. 1 on success (at once, changing nothing,
// when already initialised); 0 with the reason logged in category "nimbra".
int Nimbra_Init(const NimbraInitDesc* desc);
// Audio, text input, controllers, render backend, window, file-system caches and
// images, SDL; then every platform flag is cleared so a later Nimbra_Init starts
// afresh. Does nothing when not initialised.
void Nimbra_Shutdown(void);
int Nimbra_Initialized(void);

// Path texts of roots 0, 1 and 3 of the global file system.
const char* Nimbra_AssetRoot(void);
const char* Nimbra_UserPath(void);
const char* Nimbra_ResourceRoot(void);

// Begins a display frame: waits for a presentation slot, empties the layer list,
// starts the input frame, plays a test gamepad script's due steps
// (nimbra_gamepad_script.h), drains the events, settles HDR, reads the controllers and
// maps the mouse. Returns the microseconds since the previous frame begin (or the
// end of start-up), at most NIMBRA_FRAME_ELAPSED_MAX; 0 when not initialised or
// when the wait for the GPU failed (that also requests the fatal renderer error).
enum : uint64_t { NIMBRA_FRAME_ELAPSED_MAX = 250000 };
uint64_t Nimbra_BeginFrame(void);
// Drains the event queue through Nimbra_HandleEvent without beginning a frame
// (between start-up steps while dialogs are up). Nothing when not initialised.
void Nimbra_PumpEvents(void);
// The platform's event handler: quit, window restore and size changes, display
// changes, input events into the snapshot, controller hot-plug.
void Nimbra_HandleEvent(const SDL_Event* event);

// The colour the presentation clears the window to (RGBA).
void Nimbra_GetClearColor(float rgba[4]);
