// Fonts and text drawing: 1-bit bitmap fonts loaded from FONT resources into six slots
// by font id, one selected font, one current colour and one pen, process-wide. Glyph
// rows are drawn four pixels at a time through 32 nibble drawers (16 plain, 16 with a
// one-pixel shadow to the right and below). In a string, byte 1 switches back to the
// call's colour and byte 2 to the font's bold colour; neither takes space. Every
// printing call ends in xfont_Draw_Clipped_Text, which also reports the string to the
// render sink. Main thread only.
//
// FONT resource, little-endian: int16 first character, count N, glyph row width in bits
// (a multiple of 8), height H, two words kept and not used; N width bytes; then the
// glyphs, N x H rows of row-width / 8 bytes, most significant bit leftmost, 1 = ink.
#pragma once

#include "ravik/xmem.h"
#include "ravik/xrect.h"

#include <cstdint>

enum { XFONT_SLOTS = 6 };

// A system pointer record.
struct RavikFont {
    int32_t zero;
    int16_t first;           // first character code
    int16_t count;           // character count
    int16_t spacing;         // pixels after each character
    int16_t line_spacing;    // pixels between the lines of a paragraph
    int16_t row_width;       // glyph row width in bits
    int16_t height;          // rows
    int16_t fifth_word;      // kept from the resource, not used
    int16_t bytes_per_glyph; // height x row width / 8
    int16_t bold_colour;
    int16_t shadow_colour;
    int16_t shadow;          // shadow flag
    int16_t sixth_word;      // kept from the resource, not used
    RavikHandle widths;      // one byte per character
    RavikHandle glyphs;      // count x bytes per glyph
};

// A nibble drawer: writes the four pixels (bit 3 leftmost) at dst; the shadowed ones
// also write the shadow colour right of and below every ink pixel, never over ink of
// the same nibble. Callers guarantee that every pixel written lies in the buffer.
typedef void (*RavikFontNibbleDrawer)(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour);
// Entries 0-15 plain, 16-31 shadowed; the index is the nibble (plus 16).
extern const RavikFontNibbleDrawer textDrawFuncs[32];

void xfont_Create_Font_Module(void);
void xfont_Destroy_Font_Module(void);

// Ids 0 to 5 name a slot; the slot operations and per-id accessors ignore other ids
// (loading and allocation fail, getters give their no-font values).
int16_t xfont_Res_Font(const char* name, uint16_t id);
RavikFont* xfont_Alloc_Font(uint16_t id);
void xfont_Init_Font(RavikFont* font);
void xfont_Free_Font(RavikFont* font);
int16_t xfont_Add_Font_To_System(uint16_t id, RavikFont* font);
void xfont_Free_Font_From_System(uint16_t id);
// The font in slot id, or null.
RavikFont* xfont_Get_Font_Record(uint16_t id);

// Selects slot id (possibly empty); above 5 selects nothing (-1). Returns the previous
// id. The selection names a slot: replacing or releasing the slot's font changes what
// is selected, and never leaves the selection on a released record.
int16_t xfont_Set_Font(uint16_t id);
int16_t xfont_Get_Font(void);
void xfont_Set_Font_Color(int16_t colour);
int16_t xfont_Get_Font_Color(void);

int16_t xfont_Get_FontID_Height(uint16_t id);
void xfont_Get_FontID_Spacing(uint16_t id, int16_t* spacing, int16_t* line_spacing);
void xfont_Set_FontID_Spacing(uint16_t id, int16_t spacing, int16_t line_spacing);
void xfont_Enable_FontID_Shadow(uint16_t id);
void xfont_Disable_FontID_Shadow(uint16_t id);
int16_t xfont_Is_FontID_Shadow(uint16_t id);
int16_t xfont_Set_FontID_Bold_Color(uint16_t id, int16_t colour);
int16_t xfont_Get_FontID_Bold_Color(uint16_t id);
int16_t xfont_Set_FontID_Shadow_Color(uint16_t id, int16_t colour);
int16_t xfont_Get_FontID_Shadow_Color(uint16_t id);

// The pen and its home.
void xfont_Set_Font_Pos(int16_t x, int16_t y);
void xfont_Get_Font_Pos(int16_t* x, int16_t* y);
void xfont_Move_Font_Pos(int16_t dx, int16_t dy);
void xfont_Return_Font_Pos(int16_t dy);
void xfont_Home_Font_Pos(void);

// Widths of the characters of the font, plus the spacing between them (not after the
// last), plus 1 with the shadow on; 16-bit. 0 without a selected font.
int16_t xfont_Get_String_Width(const char* text);
void xfont_Get_String_Rect(const char* text, RavikRect* rect);
// Alignment modes of xrect_Allign_Rect; the pen moves to the aligned rect's corner.
void xfont_Allign_String_In_Rect(const char* text, const RavikRect* rect, uint8_t horizontal, uint8_t vertical);
int16_t xfont_Draw_Alligned_Text(const char* text, const RavikRect* rect, uint8_t horizontal, uint8_t vertical);
int16_t xfont_Print_Centered_Text(const char* text, const RavikRect* rect, uint16_t id, int16_t colour);
int16_t xfont_Print_Clipped_Text(const char* text, int16_t x, int16_t y, uint16_t id, int16_t colour);
// The clipped drawing entry: reports the string (before clipping), then draws it at the
// pen clipped to the raster clip. 1 when drawn, 0 without a font or when invisible.
int16_t xfont_Draw_Clipped_Text(const char* text);
// Unclipped and unreported, at the pen; the pen moves by the advance.
int16_t xfont_Draw_Text(const char* text);
int16_t xfont_Draw_Font_Text(const char* text, const uint8_t* widths, const uint8_t* glyphs);
// The glyph renderer: returns the advance (every drawn character's width plus the
// spacing). Pixels that would fall outside the drawing buffer are dropped.
int16_t draw_font_text(const RavikFont* font, const char* text, int16_t x, int16_t y, int16_t colour,
                       const uint8_t* widths, const uint8_t* glyphs);
