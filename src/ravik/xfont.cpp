/*
 * Loads bitmap fonts from FONT resources into a table of slots and draws strings with them into
 * the current 8-bit drawing buffer. One font, one colour and one pen position are shared module
 * state: callers select and place first, then draw, and drawing moves the pen on. Clipped drawing
 * measures the string, reports it to the render sink, and then draws directly or through a scratch
 * bitmap. Either way the glyphs reach the buffer four pixels at a time, through a table of nibble
 * drawers with a slower path at the buffer's edges.
 */
#include "ravik/xfont.h"

#include "ravik/ravik_host.h"
#include "ravik/ravik_render.h"
#include "ravik/xbm.h"
#include "ravik/xcanvas.h"
#include "ravik/xres.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The four letters packed with the first in the top byte, giving 0x464F4E54.
constexpr uint32_t FONT_TYPE = ((uint32_t)'F' << 24) | ((uint32_t)'O' << 16) | ((uint32_t)'N' << 8) | 'T';

// Each slot owns its record: emptying or refilling a slot frees the record and its two handles.
RavikFont* s_fonts[XFONT_SLOTS];
// The selected slot, or -1 for none. The slot it names may be empty, so code goes through
// selected() and tests for null.
int16_t s_cur_font_id = -1;
int16_t s_font_clr = 15;
// The pen, and the home position that Return and Home go back to. Set_Font_Pos sets both pairs;
// moving, aligning and drawing change the pen alone.
int16_t s_font_x = 0, s_font_y = 0, s_font_left = 0, s_font_top = 0;
// Non-zero between Create and Destroy. Destroy does nothing while it is 0, so fonts loaded before
// Create would not be released by it.
uint8_t s_font_module = 0;

// Draws the four pixels of nibble N, whose highest bit is the leftmost pixel. Nothing is checked
// here: the caller must have room for 4 by 1 pixels, or 5 by 2 with the shadow.
template <int N, bool Shadow>
void draw_nibble(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    // The shadow goes down before the ink so that ink wins where they meet. For N = 12 (1100) it
    // colours pixel 2 of this row and pixels 0 and 1 of the row below; the ink then fills pixels 0
    // and 1.
    if (Shadow) {
        for (int k = 0; k < 4; k++) {
            if (!(N & (8 >> k)))
                continue;
            // Right of the pixel, unless that is ink of this nibble; k = 3 reaches the
            // next nibble's first pixel, which that nibble's ink may cover later.
            if (k == 3 || !(N & (8 >> (k + 1))))
                dst[k + 1] = shadow_colour;
            dst[pitch + k] = shadow_colour;
        }
    }
    for (int k = 0; k < 4; k++)
        if (N & (8 >> k))
            dst[k] = colour;
}

// Null when nothing is selected or when the selected slot is empty, for instance after its font
// was freed.
RavikFont* selected(void)
{
    return s_cur_font_id >= 0 && s_cur_font_id < XFONT_SLOTS ? s_fonts[s_cur_font_id] : nullptr;
}

RavikFont* slot(uint16_t id) { return id < XFONT_SLOTS ? s_fonts[id] : nullptr; }

// Clears the slot after freeing, so a later lookup finds null instead of a freed record.
void release_slot(uint16_t id)
{
    if (id >= XFONT_SLOTS)
        return;
    xfont_Free_Font(s_fonts[id]);
    s_fonts[id] = nullptr;
}

// With first 32 and count 96 the font covers codes 32 to 127. The sum is made in 32 bits because
// first + count may exceed 16.
bool in_font(const RavikFont* f, uint8_t c) { return c >= f->first && int32_t(c) <= int32_t(f->first) + f->count - 1; }

// Width of the string's box in pixels. Characters the font lacks add nothing, which in a font
// starting at 32 includes the colour codes 1 and 2.
int16_t measure(const RavikFont* f, const char* text)
{
    const uint8_t* widths = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(f->widths));
    int32_t sum = 0;
    if (widths && text) {
        for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; p++) {
            if (!in_font(f, *p))
                continue;
            sum += widths[*p - f->first];
            // No spacing after the string's last byte: glyphs 5 and 6 wide with spacing 1 measure
            // 12, while draw_font_text advances by 13 for the same text.
            if (p[1] != 0)
                sum += f->spacing;
        }
    }
    // One column for the shadow that falls right of the last glyph. It is added once per string,
    // since shadows between glyphs lie within the measured width.
    if (f->shadow)
        sum += 1;
    return int16_t(sum);
}

// The shadow of the bottom glyph row needs one more row.
int16_t box_height(const RavikFont* f) { return int16_t(f->height + (f->shadow ? 1 : 0)); }

// One nibble at (x, y): through the table when every pixel it may write lies in the
// buffer, else pixel by pixel with the pixels outside dropped.
void put_nibble(int nibble, bool shadow, int32_t x, int32_t y, uint8_t colour, uint8_t shadow_colour)
{
    // A blank nibble has neither ink nor shadow, so most empty glyph space costs no call.
    if (nibble == 0)
        return;
    int32_t w = draw_w_gbl, h = draw_h_gbl;
    // The shadow reaches one pixel right and one down. In a buffer 320 wide, a nibble at x = 316
    // fits the table path when plain (316 + 4 = 320) but not with a shadow.
    int32_t need_w = shadow ? 5 : 4, need_h = shadow ? 2 : 1;
    if (x >= 0 && y >= 0 && x + need_w <= w && y + need_h <= h) {
        // Entries 0 to 15 are the plain drawers and 16 to 31 the shadowed ones, so nibble 5 with a
        // shadow uses entry 21.
        textDrawFuncs[nibble + (shadow ? 16 : 0)](draw_buff_gbl + int64_t(y) * w + x, int16_t(w), colour,
                                                  shadow_colour);
        return;
    }
    auto plot = [&](int32_t px, int32_t py, uint8_t v) {
        if (px >= 0 && py >= 0 && px < w && py < h)
            draw_buff_gbl[int64_t(py) * w + px] = v;
    };
    // The same shadow rule and drawing order as draw_nibble. Change both together, or glyphs will
    // look different at the buffer's edges.
    if (shadow) {
        for (int k = 0; k < 4; k++) {
            if (!(nibble & (8 >> k)))
                continue;
            if (k == 3 || !(nibble & (8 >> (k + 1))))
                plot(x + k + 1, y, shadow_colour);
            plot(x + k, y + 1, shadow_colour);
        }
    }
    for (int k = 0; k < 4; k++)
        if (nibble & (8 >> k))
            plot(x + k, y, colour);
}

// Sends the string with its colours and clip to the render sink, unless the canvas currently
// forbids it. It reads the pen, so it must run before the pen is advanced.
void report_text(const RavikFont* f, const char* text)
{
    if (!xcanvas_Render_Text_Emit_Allowed())
        return;
    RavikRenderText rec;
    memset(&rec, 0, sizeof rec);
    // Longer text is cut to leave one byte, which the memset above has already made the
    // terminator.
    size_t n = strnlen(text, sizeof rec.text - 1);
    memcpy(rec.text, text, n);
    rec.x = s_font_x;
    rec.y = s_font_y;
    rec.colour = uint8_t(s_font_clr);
    rec.bold_colour = uint8_t(f->bold_colour);
    rec.shadow_colour = uint8_t(f->shadow_colour);
    rec.shadow_on = f->shadow ? 1 : 0;
    rec.font_id = uint8_t(s_cur_font_id);
    rec.emit_target = xcanvas_Render_Emit_Target();
    // The clip goes along with the record because the text is reported before it is tested against
    // the raster.
    RavikRect clip;
    xcanvas_Get_Raster_Clip(&clip);
    rec.clip_left = clip.left;
    rec.clip_top = clip.top;
    rec.clip_right = clip.right;
    rec.clip_bottom = clip.bottom;
    ravik_render_text(&rec);
}

} // namespace


// The nibble drawers by name: plain and with the shadow, for nibbles 0 to 15.
static void xfont_Draw_Font_00(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<0, false>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_01(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<1, false>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_02(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<2, false>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_03(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<3, false>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_04(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<4, false>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_05(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<5, false>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_06(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<6, false>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_07(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<7, false>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_08(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<8, false>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_09(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<9, false>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_10(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<10, false>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_11(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<11, false>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_12(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<12, false>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_13(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<13, false>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_14(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<14, false>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_15(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<15, false>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_Shadow_00(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<0, true>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_Shadow_01(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<1, true>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_Shadow_02(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<2, true>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_Shadow_03(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<3, true>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_Shadow_04(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<4, true>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_Shadow_05(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<5, true>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_Shadow_06(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<6, true>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_Shadow_07(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<7, true>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_Shadow_08(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<8, true>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_Shadow_09(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<9, true>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_Shadow_10(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<10, true>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_Shadow_11(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<11, true>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_Shadow_12(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<12, true>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_Shadow_13(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<13, true>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_Shadow_14(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<14, true>(dst, pitch, colour, shadow_colour);
}

static void xfont_Draw_Font_Shadow_15(uint8_t* dst, int16_t pitch, uint8_t colour, uint8_t shadow_colour)
{
    draw_nibble<15, true>(dst, pitch, colour, shadow_colour);
}
// Indexed by nibble value, plus 16 for the shadow. put_nibble relies on this order.
const RavikFontNibbleDrawer textDrawFuncs[32] = {
    xfont_Draw_Font_00, xfont_Draw_Font_01, xfont_Draw_Font_02, xfont_Draw_Font_03,
    xfont_Draw_Font_04, xfont_Draw_Font_05, xfont_Draw_Font_06, xfont_Draw_Font_07,
    xfont_Draw_Font_08, xfont_Draw_Font_09, xfont_Draw_Font_10, xfont_Draw_Font_11,
    xfont_Draw_Font_12, xfont_Draw_Font_13, xfont_Draw_Font_14, xfont_Draw_Font_15,
    xfont_Draw_Font_Shadow_00, xfont_Draw_Font_Shadow_01, xfont_Draw_Font_Shadow_02, xfont_Draw_Font_Shadow_03,
    xfont_Draw_Font_Shadow_04, xfont_Draw_Font_Shadow_05, xfont_Draw_Font_Shadow_06, xfont_Draw_Font_Shadow_07,
    xfont_Draw_Font_Shadow_08, xfont_Draw_Font_Shadow_09, xfont_Draw_Font_Shadow_10, xfont_Draw_Font_Shadow_11,
    xfont_Draw_Font_Shadow_12, xfont_Draw_Font_Shadow_13, xfont_Draw_Font_Shadow_14, xfont_Draw_Font_Shadow_15,
};

// Resets the selection, colour, pen and slots. The slots are cleared without being freed, so this
// belongs before any font is loaded, or after Destroy.
void xfont_Create_Font_Module(void)
{
    s_cur_font_id = -1;
    s_font_clr = 15;
    s_font_x = s_font_y = s_font_left = s_font_top = 0;
    for (auto& f : s_fonts)
        f = nullptr;
    s_font_module = 1;
}

// Frees every slot's font and drops the selection. A second call finds the module flag at 0 and
// returns.
void xfont_Destroy_Font_Module(void)
{
    if (!s_font_module)
        return;
    for (uint16_t id = 0; id < XFONT_SLOTS; id++)
        release_slot(id);
    s_cur_font_id = -1;
    s_font_module = 0;
}

namespace {

// Why a FONT resource is refused, logged once per refusal.
void refuse_font(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
void refuse_font(const char* name, const char* format, ...)
{
    char reason[160];
    va_list args;
    va_start(args, format);
    vsnprintf(reason, sizeof(reason), format, args);
    va_end(args);
    // At most 8 characters of the name are read, so a name filling all 8 bytes needs no
    // terminator.
    ravik_host_log(2, "font '%.8s' refused: %s\n", name ? name : "", reason);
}

// Reads `n` bytes of the open resource into a new handle, or says why it cannot.
RavikHandle read_font_part(RavikResFile* res, const char* name, int32_t n, const char* what)
{
    // Taken before the read, so that a failure can be told apart: a part longer than what was left
    // is a short resource, anything else a failed read.
    int64_t left = res->open_remaining;
    RavikHandle h = xres_Read_Resource_Data(res, n, 0);
    if (!h) {
        if (n > left)
            refuse_font(name, "its %s (%d bytes) run past the end of the resource (%lld bytes left)", what, int(n),
                        (long long)left);
        else
            refuse_font(name, "its %s (%d bytes) could not be read", what, int(n));
    }
    return h;
}

} // namespace

// Loads a FONT resource into a slot and gives 1 on success. The resource holds six 16-bit words,
// then one width byte per glyph, then the glyph pictures. Failures up to the record's allocation
// leave the slot's old font in place; later ones leave the slot empty.
int16_t xfont_Res_Font(const char* name, uint16_t id)
{
    if (id >= XFONT_SLOTS) {
        refuse_font(name, "slot %u is not one of the %d slots", unsigned(id), int(XFONT_SLOTS));
        return 0;
    }
    RavikResFile* res = xres_Open_Resource_Data(FONT_TYPE, name);
    if (!res)
        return 0;
    // Six words of two bytes each are read below without further checks, so they must all be
    // there.
    if (res->open_remaining < 12) {
        refuse_font(name, "its header is cut short (%lld of 12 bytes)", (long long)res->open_remaining);
        xres_Close_Resource_Data(res);
        return 0;
    }
    // The record already sits in the slot from here on, and the slot's previous font is gone. A
    // later failure therefore cleans up through release_slot.
    RavikFont* f = xfont_Alloc_Font(id);
    if (!f) {
        refuse_font(name, "no memory for the font record");
        xres_Close_Resource_Data(res);
        return 0;
    }
    f->first = int16_t(xres_Read_Resource_Word(res));
    f->count = int16_t(xres_Read_Resource_Word(res));
    f->row_width = int16_t(xres_Read_Resource_Word(res));
    f->height = int16_t(xres_Read_Resource_Word(res));
    f->fifth_word = int16_t(xres_Read_Resource_Word(res));
    f->sixth_word = int16_t(xres_Read_Resource_Word(res));
    // Computed wide: a glyph size that does not fit the 16-bit field refuses the font.
    int32_t per_glyph = int32_t(f->height) * (f->row_width >> 3);
    // For 96 glyphs of 10 rows and 16 pixels, a glyph takes 10 * 2 = 20 bytes and the pictures
    // 1920.
    int64_t glyph_bytes = int64_t(f->count) * per_glyph;
    bool ok = per_glyph > 0 && per_glyph <= INT16_MAX && glyph_bytes <= INT32_MAX;
    if (!ok) {
        refuse_font(name, "a glyph of %d rows of %d pixels does not fit", int(f->height), int(f->row_width));
    } else if (f->count <= 0) {
        refuse_font(name, "it has %d glyphs", int(f->count));
        ok = false;
    } else {
        f->bytes_per_glyph = int16_t(per_glyph);
        // The widths come first in the resource, so the order of these two reads matters. If the
        // widths fail, the pictures are not tried.
        f->widths = read_font_part(res, name, f->count, "glyph widths");
        if (f->widths)
            f->glyphs = read_font_part(res, name, int32_t(glyph_bytes), "glyph pictures");
        ok = f->widths && f->glyphs;
    }
    xres_Close_Resource_Data(res);
    if (!ok) {
        // Frees the record together with whichever part was already read; the part not read still
        // has the handle 0 from Init.
        release_slot(id);
        return 0;
    }
    return 1;
}

// Puts a fresh record with default settings into the slot and returns it. The slot keeps
// ownership, so callers must not free the result themselves.
RavikFont* xfont_Alloc_Font(uint16_t id)
{
    if (id >= XFONT_SLOTS)
        return nullptr;
    auto* f = static_cast<RavikFont*>(xmemptr_Alloc_Clear_System_Pointer(sizeof(RavikFont)));
    if (!f)
        return nullptr;
    xfont_Init_Font(f);
    // Released after the new record exists, so running out of memory leaves the old font usable.
    release_slot(id);
    s_fonts[id] = f;
    return f;
}

// Sets the defaults of an empty font: with count 0 no character is in the font, so it measures and
// draws nothing. It overwrites the handles without freeing them, so it is meant for a new record,
// not a loaded one.
void xfont_Init_Font(RavikFont* f)
{
    if (!f)
        return;
    f->zero = 0;
    f->first = 32;
    f->count = 0;
    f->spacing = 1;
    f->line_spacing = 1;
    f->row_width = 0;
    f->height = 0;
    f->fifth_word = 0;
    f->bytes_per_glyph = 0;
    f->bold_colour = 2;
    f->shadow_colour = 16;
    f->shadow = 0;
    f->sixth_word = 0;
    f->widths = 0;
    f->glyphs = 0;
}

// Frees the record but does not touch the slot table. For a font held in a slot use
// xfont_Free_Font_From_System, or the slot would keep a dangling pointer.
void xfont_Free_Font(RavikFont* f)
{
    if (!f)
        return;
    xmemhdl_Free_Handle(f->widths);
    xmemhdl_Free_Handle(f->glyphs);
    xmemptr_Free_System_Pointer(f);
}

// Hands a record over to the slot, which frees it later. The same record must not be put in two
// slots, as each would free it. A null font empties the slot.
int16_t xfont_Add_Font_To_System(uint16_t id, RavikFont* font)
{
    if (id >= XFONT_SLOTS)
        return 0;
    // Adding the record that is already there must not free it.
    if (s_fonts[id] != font)
        release_slot(id);
    s_fonts[id] = font;
    return 1;
}

void xfont_Free_Font_From_System(uint16_t id) { release_slot(id); }

RavikFont* xfont_Get_Font_Record(uint16_t id) { return slot(id); }

// Selects a slot and returns the previous selection for restoring. A previous value of -1 can be
// passed back: it becomes 65535, which is outside the slots and selects nothing again. An empty
// slot may be selected; drawing then does nothing.
int16_t xfont_Set_Font(uint16_t id)
{
    int16_t previous = s_cur_font_id;
    s_cur_font_id = id < XFONT_SLOTS ? int16_t(id) : -1;
    return previous;
}

int16_t xfont_Get_Font(void) { return s_cur_font_id; }
void xfont_Set_Font_Color(int16_t colour) { s_font_clr = colour; }
int16_t xfont_Get_Font_Color(void) { return s_font_clr; }

// Glyph rows alone, without the shadow: a 10-row font with a shadow gives 10 here and 11 in its
// string rectangle. An empty slot gives 0.
int16_t xfont_Get_FontID_Height(uint16_t id)
{
    RavikFont* f = slot(id);
    return f ? f->height : 0;
}

// Either output may be null. An empty slot gives 0 for both.
void xfont_Get_FontID_Spacing(uint16_t id, int16_t* spacing, int16_t* line_spacing)
{
    RavikFont* f = slot(id);
    if (spacing)
        *spacing = f ? f->spacing : 0;
    if (line_spacing)
        *line_spacing = f ? f->line_spacing : 0;
}

// Spacing is added after each glyph and affects measuring and drawing alike. The line spacing is
// only stored here; the caller applies it by passing a dy to xfont_Return_Font_Pos.
void xfont_Set_FontID_Spacing(uint16_t id, int16_t spacing, int16_t line_spacing)
{
    if (RavikFont* f = slot(id)) {
        f->spacing = spacing;
        f->line_spacing = line_spacing;
    }
}

void xfont_Enable_FontID_Shadow(uint16_t id)
{
    if (RavikFont* f = slot(id))
        f->shadow = 1;
}

void xfont_Disable_FontID_Shadow(uint16_t id)
{
    if (RavikFont* f = slot(id))
        f->shadow = 0;
}

int16_t xfont_Is_FontID_Shadow(uint16_t id)
{
    RavikFont* f = slot(id);
    return f ? f->shadow : 0;
}

int16_t xfont_Set_FontID_Bold_Color(uint16_t id, int16_t colour)
{
    RavikFont* f = slot(id);
    if (!f)
        return 0;
    int16_t previous = f->bold_colour;
    f->bold_colour = colour;
    return previous;
}

// An empty slot gives 2, the default that xfont_Init_Font sets.
int16_t xfont_Get_FontID_Bold_Color(uint16_t id)
{
    RavikFont* f = slot(id);
    return f ? f->bold_colour : 2;
}

// Returns the previous colour for restoring. An empty slot gives 16, the default.
int16_t xfont_Set_FontID_Shadow_Color(uint16_t id, int16_t colour)
{
    RavikFont* f = slot(id);
    if (!f)
        return 16;
    int16_t previous = f->shadow_colour;
    f->shadow_colour = colour;
    return previous;
}

int16_t xfont_Get_FontID_Shadow_Color(uint16_t id)
{
    RavikFont* f = slot(id);
    return f ? f->shadow_colour : 16;
}

// Sets the pen and makes the same point the home position for later returns.
void xfont_Set_Font_Pos(int16_t x, int16_t y)
{
    s_font_x = s_font_left = x;
    s_font_y = s_font_top = y;
}

void xfont_Get_Font_Pos(int16_t* x, int16_t* y)
{
    if (x)
        *x = s_font_x;
    if (y)
        *y = s_font_y;
}

// Relative to the pen; the home position stays where it was.
void xfont_Move_Font_Pos(int16_t dx, int16_t dy)
{
    s_font_x = int16_t(s_font_x + dx);
    s_font_y = int16_t(s_font_y + dy);
}

// Starts a new line: x goes back to home, and y moves by dy from the pen's current row. After
// Set_Font_Pos(20, 50) and some drawing, a dy of 12 puts the pen at (20, 62).
void xfont_Return_Font_Pos(int16_t dy)
{
    s_font_x = s_font_left;
    s_font_y = int16_t(s_font_y + dy);
}

void xfont_Home_Font_Pos(void)
{
    s_font_x = s_font_left;
    s_font_y = s_font_top;
}

int16_t xfont_Get_String_Width(const char* text)
{
    RavikFont* f = selected();
    return f ? measure(f, text) : 0;
}

// The string's box placed at (0, 0), shadow included. Without a font the rectangle is cleared.
void xfont_Get_String_Rect(const char* text, RavikRect* rect)
{
    if (!rect)
        return;
    RavikFont* f = selected();
    if (!f) {
        xrect_Clear_Rect(rect);
        return;
    }
    xrect_Set_Rect(rect, 0, 0, measure(f, text), box_height(f));
}

// Moves the pen so that the string's box is aligned within rect. Without a font or a rectangle the
// pen stays put.
void xfont_Allign_String_In_Rect(const char* text, const RavikRect* rect, uint8_t horizontal, uint8_t vertical)
{
    if (!selected() || !rect)
        return;
    RavikRect r;
    xfont_Get_String_Rect(text, &r);
    xrect_Allign_Rect(&r, rect, horizontal, vertical);
    // Home is left alone, so a following xfont_Return_Font_Pos goes back to the older left edge,
    // not to the aligned one.
    s_font_x = r.left;
    s_font_y = r.top;
}

int16_t xfont_Draw_Alligned_Text(const char* text, const RavikRect* rect, uint8_t horizontal, uint8_t vertical)
{
    xfont_Allign_String_In_Rect(text, rect, horizontal, vertical);
    return xfont_Draw_Clipped_Text(text);
}

// The font and colour given stay selected after the call. With a null rect or an empty slot no
// alignment takes place and the pen stays as it was.
int16_t xfont_Print_Centered_Text(const char* text, const RavikRect* rect, uint16_t id, int16_t colour)
{
    if (id < XFONT_SLOTS) {
        xfont_Set_Font(id);
        s_font_clr = colour;
        if (selected())
            xfont_Allign_String_In_Rect(text, rect, 1, 1);
    } else {
        // An id outside the slots drops the selection, so the draw below returns 0.
        s_font_clr = colour;
        s_cur_font_id = -1;
    }
    return xfont_Draw_Clipped_Text(text);
}

// Places the pen without setting home, and leaves the font and colour selected for later calls.
int16_t xfont_Print_Clipped_Text(const char* text, int16_t x, int16_t y, uint16_t id, int16_t colour)
{
    xfont_Set_Font(id);
    s_font_clr = colour;
    s_font_x = x;
    s_font_y = y;
    return xfont_Draw_Clipped_Text(text);
}

// Draws the selected font's string at the pen, limited to the raster clip, and moves the pen
// right. Gives 0 without a font or text, or when the string's box lies wholly outside the clip.
int16_t xfont_Draw_Clipped_Text(const char* text)
{
    RavikFont* f = selected();
    if (!f || !text)
        return 0;
    int16_t w = measure(f, text);
    int16_t h = box_height(f);
    // Before the clip test, so the sink also hears of text that the raster will not show, and
    // before the pen moves, as the record takes its position from it.
    report_text(f, text);
    RavikRect box;
    xrect_Set_Rect(&box, s_font_x, s_font_y, int16_t(s_font_x + w), int16_t(s_font_y + h));
    RavikRect visible = box;
    if (!xcanvas_Clip_Rect_To_Raster(&visible)) {
        // The pen moves on although nothing is drawn, so text that follows on the line can still
        // come into view.
        s_font_x = int16_t(s_font_x + w);
        return 0;
    }
    const uint8_t* widths = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(f->widths));
    const uint8_t* glyphs = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(f->glyphs));
    // Clipping took nothing away, so the glyphs can go straight into the buffer without the
    // scratch.
    if (xrect_Equal_Rect(&visible, &box)) {
        int16_t advance = draw_font_text(f, text, s_font_x, s_font_y, s_font_clr, widths, glyphs);
        s_font_x = int16_t(s_font_x + advance);
        return 1;
    }
    // Crossing the clip: draw into a transparent scratch bitmap and copy that with the
    // canvas's clipping. Colour 0 is the scratch's transparent colour.
    RavikBitmap scratch;
    xbm_Init_Bitmap(&scratch);
    // The width is rounded up to a multiple of 16: 37 becomes 48, and 48 stays 48.
    if (!xbm_Alloc_Trans_Bitmap(&scratch, int16_t((int32_t(w) + 15) & ~15), h))
        return 1;
    RavikCanvasBinding binding;
    // draw_font_text writes to whatever canvas is bound, so the scratch is bound for the drawing
    // and the caller's canvas is kept here to be put back.
    xcanvas_Save_Binding(&binding);
    xbm_Max_Bitmap_Clipping(&scratch);
    xcanvas_Set_Drawing_Canvas_Bitmap(&scratch);
    xcanvas_Erase_Canvas();
    // At the scratch's own origin; the copy below supplies the pen position.
    int16_t advance = draw_font_text(f, text, 0, 0, s_font_clr, widths, glyphs);
    // Must come before the copy, which would otherwise go into the scratch instead of the caller's
    // canvas.
    xcanvas_Restore_Binding(&binding);
    xcanvas_Copy_Bitmap_To_Canvas(&scratch, s_font_x, s_font_y);
    xbm_Free_Bitmap(&scratch);
    s_font_x = int16_t(s_font_x + advance);
    return 1;
}

// Draws at the pen without the raster clip and without a report to the sink; pixels outside the
// drawing buffer are still dropped. Returns the advance in pixels, not a success flag.
int16_t xfont_Draw_Text(const char* text)
{
    RavikFont* f = selected();
    if (!f)
        return 0;
    return xfont_Draw_Font_Text(text, static_cast<const uint8_t*>(xmemhdl_Lock_Handle(f->widths)),
                                static_cast<const uint8_t*>(xmemhdl_Lock_Handle(f->glyphs)));
}

// The widths and pictures come from the caller, but the range, glyph size, spacing and colours
// come from the selected font. The arrays must therefore match it: one width byte per glyph from
// first on, and bytes_per_glyph bytes per picture.
int16_t xfont_Draw_Font_Text(const char* text, const uint8_t* widths, const uint8_t* glyphs)
{
    RavikFont* f = selected();
    if (!f)
        return 0;
    int16_t advance = draw_font_text(f, text, s_font_x, s_font_y, s_font_clr, widths, glyphs);
    s_font_x = int16_t(s_font_x + advance);
    return advance;
}

// Draws the string at (x, y) and returns how far it advances, leaving the pen to the caller. Null
// font, text or tables give 0.
int16_t draw_font_text(const RavikFont* f, const char* text, int16_t x, int16_t y, int16_t colour,
                       const uint8_t* widths, const uint8_t* glyphs)
{
    if (!f || !text || !widths || !glyphs)
        return 0;
    uint8_t active = uint8_t(colour);
    uint8_t shadow_colour = uint8_t(f->shadow_colour);
    bool shadow = f->shadow != 0;
    // Without a buffer nothing is drawn, but the advance is still counted.
    bool can_draw = draw_buff_gbl != nullptr;
    int32_t row_bytes = f->row_width >> 3;
    int32_t advance = 0;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; p++) {
        uint8_t c = *p;
        // Code 1 goes back to the colour passed in and code 2 switches to the font's bold colour,
        // until the next code or the string's end. Neither takes up width, and both are handled
        // before the font's range is looked at. The shadow colour does not change.
        if (c == 1) {
            active = uint8_t(colour);
            continue;
        }
        if (c == 2) {
            active = uint8_t(f->bold_colour);
            continue;
        }
        if (!in_font(f, c))
            continue;
        int32_t index = c - f->first;
        int32_t w = widths[index];
        if (can_draw && f->height > 0 && w != 0) {
            // A glyph row never reads past its own bytes, whatever its width says.
            int32_t bytes = (w + 7) / 8;
            if (bytes > row_bytes)
                bytes = row_bytes;
            // Pictures are stored one after another, all of the same size however narrow the
            // glyph: with 20 bytes each, index 3 starts at byte 60.
            const uint8_t* g = glyphs + int64_t(index) * f->bytes_per_glyph;
            for (int32_t i = 0; i < f->height; i++) {
                const uint8_t* line = g + int64_t(i) * row_bytes;
                for (int32_t b = 0; b < bytes; b++) {
                    // Each byte covers 8 pixels. Byte 1 of a glyph that starts 6 pixels into the
                    // string lands at x + 14.
                    int32_t px = int32_t(x) + advance + 8 * b, py = int32_t(y) + i;
                    // The left half goes first. The shadow of its last pixel may fall on the right
                    // half's first pixel, and that half's ink must be able to cover it.
                    put_nibble(line[b] >> 4, shadow, px, py, active, shadow_colour);
                    put_nibble(line[b] & 15, shadow, px + 4, py, active, shadow_colour);
                }
            }
        }
        // Added after the last glyph too, so that strings drawn one after another keep their
        // spacing. A glyph of width 0 adds the spacing alone.
        advance += w + f->spacing;
    }
    return int16_t(advance);
}
