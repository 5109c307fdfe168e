// Palettes of 6-bit RGB triples, the PLTT resource they load from, the palette list,
// the five system palettes and the single road by which colours reach the host: the
// video push, which sends only the run of entries that differ from what the host last
// received and books the next free slot on a 70 Hz retrace grid. Main thread only.
#pragma once

#include "ravik/xmem.h"

#include <cstdint>

enum {
    XPAL_MAX_CYCLES = 4,
    XPAL_RETRACE_PERIOD_US = 14286, // one 70 Hz retrace
};

struct RavikPaletteCycle {
    int16_t direction; // +1 or -1
    int16_t period;    // view frames per step; 0 never steps
    uint8_t active;
    uint8_t current;
    uint8_t low;
    uint8_t high;
};

// A system pointer record. Entry k (first <= k <= last) lies at byte (k - first) * 3 of
// the rgb data; every index operation skips indices outside first..last.
struct RavikPalette {
    uint32_t tag;   // "PLTT" for palettes from resources; not set by xpal_Alloc_Palette
    char name[8];   // lower-cased, zero-padded, not terminated when 8 long
    RavikPalette* next;
    RavikHandle rgb; // count * 3 bytes of 6-bit R, G, B; 0 without entries
    RavikPaletteCycle cycles[XPAL_MAX_CYCLES];
    uint8_t cycle_count; // 0 to 4
    uint8_t cycling;
    int16_t first;
    int16_t last; // first + count - 1
    int16_t count;
    void* attach_pointer;      // released with the palette
    RavikHandle attach_handle; // released with the palette
};

// System palettes (first 0, last 255), null before creation or after a failed one.
extern RavikPalette* screen_pal_gbl; // what the game means to show
extern RavikPalette* src_pal_gbl;    // fade source
extern RavikPalette* dst_pal_gbl;    // fade destination
extern RavikPalette* work_pal_gbl;   // scratch for cycling
extern RavikPalette* video_pal_gbl;  // shadow of what the host last received (starts all 63)
extern RavikPalette* first_palette_gbl; // the palette list

// Module and list.
void xpal_Create_Palette_Module(void);
void xpal_Destroy_Palette_Module(void);
RavikPalette* xpal_Ask_Palette_List(void);
void xpal_Add_Palette_To_System(RavikPalette* palette);
RavikPalette* xpal_Free_Palette_From_System(RavikPalette* palette);
void xpal_Free_Palette(RavikPalette* palette);
void xpal_Free_Palettes(RavikPalette* palette);

// Records and entries.
// Loads the PLTT resource of that name from the newest open container holding it and
// appends it to the palette list; null when it is missing or malformed.
RavikPalette* xpal_Res_Palette(const char* name);
// Decodes PLTT resource bytes into a new, unlisted palette without tag or name; null
// when the bytes are shorter than their own counts say or the range is reversed.
RavikPalette* xpal_Decode_Palette(const uint8_t* data, uint32_t length);
RavikPalette* xpal_Alloc_Palette(int16_t first, int16_t count);
void xpal_Set_Palette_Name(RavikPalette* palette, uint32_t tag, const char* name);
RavikHandle xpal_Alloc_RGB(int16_t count);
void xpal_Free_RGB(RavikHandle handle);
void xpal_Clear_Palette(RavikPalette* palette);
void xpal_Set_Palette_RGB(RavikPalette* palette, int16_t r, int16_t g, int16_t b, int16_t first, int16_t count);
int xpal_Compare_Palette_RGB(RavikPalette* palette, int16_t r, int16_t g, int16_t b, int16_t first, int16_t count);
int xpal_Get_Palette_Index_RGB(RavikPalette* palette, int16_t* r, int16_t* g, int16_t* b, int16_t index);
void xpal_Set_Palette_Index_RGB(RavikPalette* palette, int16_t r, int16_t g, int16_t b, int16_t index);
void xpal_Copy_Palette(RavikPalette* dst, RavikPalette* src, int16_t src_first, int16_t count, int16_t dst_first);
int xpal_Compare_Palette(RavikPalette* ref, RavikPalette* palette, int16_t first, int16_t count, int16_t ref_first);

// System palettes (first and last inclusive); nothing reaches the host unless said.
RavikPalette* xpal_Get_Screen_Palette(void);
RavikPalette* xpal_Get_Source_Palette(void);
RavikPalette* xpal_Get_Dest_Palette(void);
RavikPalette* xpal_Get_Work_Palette(void);
void xpal_Set_Screen_Palette(RavikPalette* palette); // pushes, then copies into the screen palette
void xpal_Put_Screen_Palette(void);                  // pushes all 256 screen entries
void xpal_Put_Screen_Pal_Range(int16_t first, int16_t count);
void xpal_Restore_Screen_Palette(int16_t first, int16_t last);
void xpal_Set_Screen_RGB(int16_t first, int16_t last, int16_t r, int16_t g, int16_t b); // sets, then pushes
int xpal_Compare_Screen_Palette(RavikPalette* palette);
int xpal_Compare_Screen_RGB(int16_t first, int16_t last, int16_t r, int16_t g, int16_t b);
void xpal_Set_Source_Palette(RavikPalette* palette);
void xpal_Set_Dest_Palette(RavikPalette* palette);
int xpal_Compare_Source_Palette(RavikPalette* palette);
int xpal_Compare_Dest_Palette(RavikPalette* palette);
void xpal_Set_Src_Pal_Color(int16_t first, int16_t last, int16_t r, int16_t g, int16_t b);
void xpal_Set_Dest_Pal_Color(int16_t first, int16_t last, int16_t r, int16_t g, int16_t b);
int xpal_Compare_Src_Pal_Color(int16_t first, int16_t last, int16_t r, int16_t g, int16_t b);
int xpal_Compare_Dest_Pal_Color(int16_t first, int16_t last, int16_t r, int16_t g, int16_t b);
int xpal_Compare_Src_Dest_Palette(void);
void xpal_Screen_To_Src_Palette(int16_t dest_first, int16_t first, int16_t last);
void xpal_Src_To_Screen_Palette(int16_t dest_first, int16_t first, int16_t last);
void xpal_Screen_To_Dest_Palette(int16_t dest_first, int16_t first, int16_t last);
void xpal_Dest_To_Screen_Palette(int16_t dest_first, int16_t first, int16_t last);
void xpal_Dest_To_Src_Palette(int16_t dest_first, int16_t first, int16_t last);
void xpal_Src_To_Dest_Palette(int16_t dest_first, int16_t first, int16_t last);

// Host road.
// Sends palette entries first..first+count-1 to video indices video_first.. as one run
// from the first entry that differs from the shadow to the end of the range, then books
// a retrace slot; nothing is sent or booked when no entry differs. Targets outside
// 0..255 are never written.
void xpal_Set_Video_Palette(RavikPalette* palette, int16_t first, int16_t count, int16_t video_first);
// Sends 6-bit triples straight to the host (no shadow) and books a retrace slot.
void xpal_Set_VGA_Palette(const uint8_t* triples, int first, int count);
// Microseconds until the slot the last palette change waits for (always above 0), or
// UINT64_MAX when none is pending.
uint64_t xpal_Next_VGA_Delay_Us(void);
// Forgets the booked slot and the grid, as in a process that never changed a palette
// (the palettes themselves stay). For harnesses that run many programs in one process:
// without a host clock a booked slot never passes.
void xpal_Reset_Retrace_Grid(void);
// The grid as it stands (the next free slot and the slot the last change waits for, in
// host microseconds), and back: for harnesses that carry a program to another process
// at a moment a change may still be waiting for its slot.
void xpal_Get_Retrace_Grid(uint64_t* next_us, uint64_t* wait_until_us);
void xpal_Set_Retrace_Grid(uint64_t next_us, uint64_t wait_until_us);
