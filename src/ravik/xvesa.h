// The video back end: either a software buffer the library owns, or the host's
// platform video surface reached through the host table; the video mode and size, the
// video pixels, pitch and bounds; and the copies between bitmaps and video, including
// the diff copy that writes only changed pixels. Main thread only.
#pragma once

#include "ravik/xbm.h"
#include "ravik/xrect.h"

#include <cstdint>

enum : int32_t {
    RAVIK_VIDEO_BACKEND_SOFTWARE = 0,
    RAVIK_VIDEO_BACKEND_PLATFORM = 1,
};

enum : uint16_t {
    XVESA_MODE_320X200 = 19,
    XVESA_MODE_640X480 = 257,
    XVESA_MODE_800X600 = 259,
};

enum : uint16_t { RAVIK_VIDEO_FLAG_VGA_COMPAT = 2 };

// What the copies and the application see of the current video picture.
struct RavikVideoTarget {
    uint8_t* pixels;
    int16_t width;
    int16_t height;
    int16_t pitch;
    RavikRect bounds; // (0, 0, width, height)
    uint32_t generation;
    uint8_t dirty;
};

extern int32_t vesa_port_backend_gbl;
extern uint8_t vesa_port_initial_backend_set_gbl;
extern int32_t vesa_port_initial_backend_gbl;
extern uint8_t* vesa_port_software_buffer_gbl;
extern int16_t vesa_port_software_width_gbl;
extern int16_t vesa_port_software_height_gbl;
extern uint8_t* vesa_buff_gbl;
extern int16_t vesa_w_gbl;
extern int16_t vesa_h_gbl;
extern int16_t vesa_bpsl_gbl;
extern RavikRect vesa_rect;
extern uint8_t vesa_dirty_gbl;
extern int32_t vesa_linear_buffer_size_gbl;
extern int16_t ravik_logical_width_gbl;
extern int16_t ravik_logical_height_gbl;
extern uint16_t ravik_video_flags_gbl;
extern uint8_t* vga_compat_buffer_gbl;

// Back end and mode.
bool ravik_port_Set_Initial_Video_Backend(int32_t backend);
void xvesa_Create_Vesa_Module(uint16_t mode);
bool vesa_port_Set_Software_Mode(uint16_t mode);
bool ravik_port_Select_Video_Backend(int32_t backend, uint16_t mode);
void xvesa_Set_VESA_Mode_Internal(uint16_t mode);
void xvesa_Enter_VESA_Mode(uint16_t mode);
void xvesa_Destroy_VESA_Module(void);
uint8_t* xvesa_Get_Video_Buffer(void);
void xvesa_Set_Video_Buffer(uint8_t* pixels); // the host's surface lock supplies the pixels
void xvesa_Set_Platform_Pitch(int16_t pitch); // the host sets the pitch after a mode change
int32_t xvesa_Get_Linear_Buffer_Size(void);
void xvesa_Set_Linear_Buffer_Size(int32_t bytes);
void* xvesa_Get_Vesa_Mode_Struct(void);
bool ravik_port_Uses_Platform_Video(void);
bool ravik_port_Present_Platform_Video(void);
// Logical size for the blitter and the compatibility flag; tells the host the size.
void xbm_Set_VGA_Compatibility_Mode(bool on, int16_t width, int16_t height);

// Video access: fills the target, locking the host surface first when locking applies;
// true only when it locked. End unlocks when given true.
bool xvesa_Begin_Video_Access(RavikVideoTarget* target);
void xvesa_End_Video_Access(bool locked);

// Copies; each clips to both sides and returns true when anything was written.
bool xvesa_Erase_Video(uint8_t colour);
bool xvesa_Copy_Bitmap_Portion_To_Video(RavikBitmap* bitmap, const RavikRect* rect, int16_t x, int16_t y);
bool xvesa_Copy_Bitmap_Clip_To_Video(RavikBitmap* bitmap, int16_t x, int16_t y);
bool xvesa_Copy_Video_Portion_To_Bitmap(RavikBitmap* bitmap, const RavikRect* rect, int16_t x, int16_t y);
// rect in bitmap coordinates, (x, y) in video.
bool xvesa_Copy_Bitmap_Video(RavikBitmap* bitmap, const RavikRect* rect, int16_t x, int16_t y, bool to_video);
bool xvesa_Copy_Diff_Bitmap_Portion_To_Video(RavikBitmap* screen, RavikBitmap* diff, const RavikRect* rect,
                                             int16_t x, int16_t y);
// Every pixel where screen and diff differ goes into diff and video; others are not written.
bool xvesa_Copy_Diff_Bitmap_Video(RavikBitmap* screen, RavikBitmap* diff, const RavikRect* rect, int16_t x,
                                  int16_t y);
void xvesa_Copy_Bitmap_Video_Data(const RavikBitmap* bitmap, uint8_t* dst, const uint8_t* src, int32_t rows,
                                  int32_t bytes_per_row, int32_t dst_pitch, int32_t src_pitch);
// Writes each source byte that differs from the destination byte; returns how many.
// Compared 64 bytes at a time: a block with a difference is copied whole (its equal
// bytes receive the values they already hold), a block without one is not touched.
int32_t xvesa_Copy_Diff_Bitmap_Data(int32_t rows, int32_t bytes_per_row, int32_t pitch, uint8_t* dst,
                                    const uint8_t* src);
