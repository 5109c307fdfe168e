/*
 * Runs single-line text fields as an input type, from registration through creation, drawing and
 * key handling to release. The extra data of each field names a 256-byte text block, which typed
 * keys edit in place and the draw handler prints. An accepted key or a click sets the refresh
 * flag, and the next draw with refresh repaints the field. A click also moves the shared key focus
 * here, and the cursor shows only while the field is active and takes keys.
 */
#include "ravik/xbtnstr.h"

#include "ravik/xstyle.h"
#include "ravik/xfont.h"
#include "ravik/xio.h"
#include "ravik/xdirty.h"
#include "ravik/xinpcall.h"
#include "ravik/xpaint.h"
#include "ravik/xremap.h"

#include <cstring>

uint8_t string_button_module_gbl = 0;

// 0x5300 lies above 0xFF, so it cannot be a character; the update handler compares both codes
// before its character range check would refuse this one.
enum : uint16_t { kBackspace = 8, kDelete = 0x5300 };
// The first is the index of the filter byte in a header's extension, the second the filter used
// when a header has no extension.
enum { kHeaderFilter = 27, kDefaultFilter = RAVIK_FILTER_FILE_NAME };

bool xbtnstr_Create_String_Button_Module(void)
{
    if (!xinput_Create_Input_Type(RAVIK_INPUT_TYPE_STRG, xbtnstr_Generate_String_Button, xbtnstr_Free_String_Button))
        return false;
    string_button_module_gbl = 1;
    return true;
}

void xbtnstr_Destroy_String_Button_Module(void)
{
    // The flag is set only after the type was registered, so a second destroy, or one after a
    // failed create, does nothing.
    if (!string_button_module_gbl)
        return;
    xinput_Destroy_Input_Type(RAVIK_INPUT_TYPE_STRG);
    string_button_module_gbl = 0;
}

// Gives null unless the handle has the full 256 bytes, because the editing code writes up to index
// 255 without further checks.
static char* text_block(RavikInput* input)
{
    RavikStringExtra* extra = xbtnstr_Extra(input);
    if (xmemhdl_Get_Handle_Size(extra->text) < RAVIK_STRING_BLOCK)
        return nullptr;
    return static_cast<char*>(xmemhdl_Lock_Handle(extra->text));
}

// The block must hold 256 bytes. A text of 300 characters is cut to n = 255 and the zero lands in
// block[255], the last byte; a null text gives an empty string.
static void copy_text(char* block, const char* text)
{
    size_t n = text ? std::strlen(text) : 0;
    if (n > RAVIK_STRING_MAX)
        n = RAVIK_STRING_MAX;
    if (n)
        std::memcpy(block, text, n);
    block[n] = 0;
}

RavikInput* xbtnstr_Alloc_String_Button(RavikInput* parent, const RavikRect* frame, int16_t z, RavikInputUserFn user,
                                        const char* text, uint8_t filter, int16_t id)
{
    RavikInput* input = xinput_Alloc_Dialog_Input(parent, frame, z, sizeof(RavikStringExtra));
    if (!input)
        return nullptr;
    RavikStringExtra* extra = xbtnstr_Extra(input);
    input->type = RAVIK_INPUT_TYPE_STRG;
    input->draw = xbtnstr_idraw_String_Button;
    input->update = xbtnstr_iupdate_String_Button;
    input->user = user;
    input->mode = RAVIK_INPUT_MODE_RELEASE;
    input->id = id;
    input->flags = uint16_t((input->flags & ~RAVIK_INPUT_TAKES_KEYS) | RAVIK_INPUT_SHARES_KEYS);
    extra->filter = filter;
    // When this allocation fails the input is still returned, with text 0; null means that the
    // input itself could not be made.
    extra->text = xmemhdl_Alloc_Clear_Handle(RAVIK_STRING_BLOCK, 0);
    if (extra->text)
        copy_text(text_block(input), text);
    return input;
}

RavikInput* xbtnstr_Generate_String_Button(RavikInput* parent, const RavikInputHeader* header, const char* text)
{
    uint8_t filter = header->extension ? xinput_Header_Ext_Byte(header, kHeaderFilter) : uint8_t(kDefaultFilter);
    RavikInput* input =
        xbtnstr_Alloc_String_Button(parent, &header->frame, header->z, nullptr, text, filter, header->id);
    if (!input)
        return nullptr;
    input->type = header->type;
    input->attributes = header->attributes;
    // The header's flags replace those set by the alloc call, so the key flags are forced again: a
    // header cannot make a field take keys before a click.
    input->flags = uint16_t((header->flags & ~RAVIK_INPUT_TAKES_KEYS) | RAVIK_INPUT_SHARES_KEYS | RAVIK_INPUT_REFRESH);
    input->data = header->data;
    return input;
}

void xbtnstr_Set_String_Button_Name(RavikInput* input, const char* text)
{
    char* block = text_block(input);
    if (!block)
        return;
    copy_text(block, text);
    input->flags = uint16_t(input->flags | RAVIK_INPUT_REFRESH);
}

// A field without a block gives an empty string. With size 10, at most 9 characters are copied and
// the zero goes to buffer[9] at the latest.
void xbtnstr_Get_Clipped_String_Button_Name(RavikInput* input, char* buffer, int32_t size)
{
    if (!buffer || size <= 0)
        return;
    const char* block = text_block(input);
    size_t n = block ? strnlen(block, RAVIK_STRING_MAX) : 0;
    if (n > size_t(size - 1))
        n = size_t(size - 1);
    if (n)
        std::memcpy(buffer, block, n);
    buffer[n] = 0;
}

void xbtnstr_Get_String_Button_Name(RavikInput* input, char* buffer)
{
    // Callers size this buffer for 254 characters and a zero; the field may hold
    // one more, which only the clipped getter with a 256-byte buffer returns.
    xbtnstr_Get_Clipped_String_Button_Name(input, buffer, RAVIK_STRING_BLOCK - 1);
}

int16_t xbtnstr_Add_Key_To_String(char* text, char character)
{
    // The scan stops at 256, so a block without a zero counts as full. With n = 254 the character
    // goes to index 254 and the zero to 255; n = 255 is refused.
    size_t n = strnlen(text, RAVIK_STRING_BLOCK);
    if (n > RAVIK_STRING_MAX - 1)
        return 0;
    text[n] = character;
    text[n + 1] = 0;
    return 1;
}

static bool is_letter(uint16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
static bool is_digit(uint16_t c) { return c >= '0' && c <= '9'; }

bool xbtnstr_Filter_Accepts(uint8_t filter, const char* text, uint16_t c)
{
    switch (filter) {
    case RAVIK_FILTER_PRINTABLE:
        return c >= 32 && c <= 126;
    case RAVIK_FILTER_LETTERS:
        return is_letter(c);
    case RAVIK_FILTER_NUMBER:
        // Typing only appends, so an empty text means the first position: "-" is taken at the
        // start but refused after "12".
        return is_digit(c) || (c == '-' && text[0] == 0);
    case RAVIK_FILTER_FILE_NAME:
        return is_letter(c) || is_digit(c) || c == '-' || c == '_';
    default:
        // An unknown filter accepts no character, though deleting still works because it bypasses
        // the filter.
        return false;
    }
}

int16_t xbtnstr_Free_String_Button(RavikInput* input)
{
    RavikStringExtra* extra = xbtnstr_Extra(input);
    xmemhdl_Free_Handle(extra->text);
    extra->text = 0;
    return 1;
}

void xbtnstr_idraw_String_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh)
{
    const char* text = text_block(input);
    if (!text)
        text = "";
    // Stays false when neither the field nor the cursor was drawn, so an idle field marks nothing
    // dirty.
    bool painted = false;
    int16_t down = xstyle_Get_Style_Down_Color();
    if (refresh) {
        xstyle_Style_Paint_TextField(frame);
        xfont_Print_Clipped_Text(text, int16_t(frame->left + 3), int16_t(frame->top + 3), 0, down);
        painted = true;
    }
    // The cursor blinks on every draw while the field has the key focus.
    if ((input->flags & RAVIK_INPUT_ACTIVE) && (input->flags & RAVIK_INPUT_TAKES_KEYS)) {
        int16_t previous = xfont_Set_Font(0);
        int16_t width = xfont_Get_String_Width(text);
        xfont_Set_Font(previous);
        // The two colours alternate, so the off phase paints over the line from the on phase
        // without repainting the field.
        int16_t colour = xio_Blink() ? down : xremap_Get_Remap(0);
        // Text starts at left + 3, so the cursor begins one pixel after it: with left 10 and width
        // 30 the text ends at 43 and the line starts at 44.
        xpaint_Horiz_Clipped_Line(int16_t(frame->left + 4 + width), int16_t(frame->top + 11), 6, colour);
        painted = true;
    }
    if (painted && (input->flags & RAVIK_INPUT_DIRTY))
        xdirty_Dirty_Rect(clip);
}

// Returns 1 when the field used the key or click, else 0. A key is looked at first, so a click in
// the same call is not handled.
int16_t xbtnstr_iupdate_String_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key,
                                      int16_t left, int16_t right, int16_t x, int16_t y)
{
    (void)frame;
    (void)clip;
    (void)x;
    (void)y;
    char* text = text_block(input);
    if (!text)
        return 0;
    if (key) {
        if (key == kBackspace || key == kDelete) {
            // Both keys remove the last character, as there is no cursor position to edit at. An
            // empty field stays empty but still returns 1.
            size_t n = strnlen(text, RAVIK_STRING_MAX);
            if (n)
                text[n - 1] = 0;
        } else if (key > 0xFF || !xbtnstr_Filter_Accepts(xbtnstr_Extra(input)->filter, text, key) ||
                   !xbtnstr_Add_Key_To_String(text, char(key))) {
            return 0;
        }
        input->flags = uint16_t(input->flags | RAVIK_INPUT_REFRESH | RAVIK_INPUT_SELECTED);
        return 1;
    }
    if (left == 1 || right == 1) {
        xinpcall_Select_View_Shared_Key_Input(input);
        input->flags = uint16_t(input->flags | RAVIK_INPUT_REFRESH | RAVIK_INPUT_SELECTED);
        return 1;
    }
    return 0;
}
