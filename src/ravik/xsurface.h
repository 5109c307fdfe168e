// Surface sets: a frontend built for a 640x480 screen can switch to a 320x200 VGA set
// of screen bitmaps whose picture goes to a 320x200 compatibility buffer that the
// presentation scales up. Also the presentation generation and dirty flags that tell
// the application when the picture changed, the presented copy for native VGA
// presentation, and the effective palette (the last colours sent to the host).
// Main thread only.
#pragma once

#include "ravik/xbm.h"
#include "ravik/xrect.h"
#include "ravik/xvesa.h"

#include <cstdint>

enum : int32_t {
    RAVIK_SURFACE_VGA = 0,  // 320x200 bitmaps
    RAVIK_SURFACE_SVGA = 1, // 640x480 bitmaps
};

enum { XSURFACE_VGA_WIDTH = 320, XSURFACE_VGA_HEIGHT = 200, XSURFACE_VGA_BYTES = 320 * 200 };

// The finished compatibility picture handed to a native VGA presentation.
struct RavikPresentedFrame {
    const uint8_t* pixels;  // 320x200, pitch 320
    const uint8_t* palette; // 256 RGB triples, 0-63
    int32_t width;
    int32_t height;
    int32_t pitch;
    int32_t aspect_x; // 4
    int32_t aspect_y; // 3
    int64_t generation; // presented_generation
};

// Increases whenever the presented picture or its palette may have changed.
extern int64_t presented_generation;

// Needs the canvas's screen bitmap and a video buffer; a VGA set needs a 640x480 screen.
bool xsurface_Create_Surface_Module(bool with_vga_set);
void xsurface_Destroy_Surface_Module(void);
bool xsurface_Is_Created(void);
bool xsurface_Has_Surface_Set(int32_t set);
// Switches the canvas between the native and the VGA screen bitmaps; an impossible
// transition logs and changes nothing.
bool xsurface_Select_Surface_Set(int32_t set);
int32_t xsurface_Get_Surface_Set(void);
RavikBitmap* xsurface_Get_Active_Render_Bitmap(void);
RavikBitmap* xsurface_Get_Active_Diff_Bitmap(void);
void xsurface_Get_Logical_Bounds(RavikRect* out);
bool xsurface_Get_Active_Video_Target(RavikVideoTarget* out);
void xsurface_Invalidate_Presentation(void);
void xsurface_Mark_Active_Video_Dirty(void);
bool xsurface_Take_Active_Video_Dirty(void);
uint32_t xsurface_Get_Presentation_Generation(void);
bool ravik_port_Set_Native_Vga_Presentation(bool on); // only before creation
bool xsurface_Uses_Native_Vga_Presentation(void);
void xsurface_Commit_Presentation(void);
bool xsurface_Get_Presented_Frame(RavikPresentedFrame* out);
const uint8_t* xsurface_Get_Effective_Palette(void); // 256 RGB triples
void xsurface_Reset_Effective_Palette(void);
void xsurface_Set_Effective_Palette(const uint8_t* triples, int first, int count);
