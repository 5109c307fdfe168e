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
