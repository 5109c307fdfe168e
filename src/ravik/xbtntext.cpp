/*
 * Shows fixed captions and titled frames through one shared set of handlers, with the input's type
 * choosing between the two looks. Creation from code and from a header both go through alloc_text,
 * which sets the handlers, caption and default colour before the type. There is no update handler,
 * so these inputs only draw, and only when a refresh is asked for. The caption lives in a handle
 * kept by the extra data until the free handler releases it.
 */
#include "ravik/xbtntext.h"

#include "ravik/xstyle.h"
#include "ravik/xfont.h"
#include "ravik/xbtnpush.h"
#include "ravik/xdirty.h"
#include "ravik/xpaint.h"

uint8_t text_button_module_gbl = 0;

// The first is a colour, the second the index of the colour word in a header's extension.
enum { kDefaultColour = 26, kHeaderColour = 27 };

bool xbtntext_Create_Text_Button_Module(void)
{
    if (!xinput_Create_Input_Type(RAVIK_INPUT_TYPE_TEXT, xbtntext_Generate_Text_Button, xbtntext_Free_Text_Button))
        return false;
    if (!xinput_Create_Input_Type(RAVIK_INPUT_TYPE_FRAM, xbtntext_Generate_Text_Button, xbtntext_Free_Text_Button)) {
        // Both types are registered or neither: when the second fails the first is taken back,
        // since destroy does nothing while the module flag is 0.
        xinput_Destroy_Input_Type(RAVIK_INPUT_TYPE_TEXT);
        return false;
    }
    text_button_module_gbl = 1;
    return true;
}

void xbtntext_Destroy_Text_Button_Module(void)
{
    if (!text_button_module_gbl)
        return;
    xinput_Destroy_Input_Type(RAVIK_INPUT_TYPE_TEXT);
    xinput_Destroy_Input_Type(RAVIK_INPUT_TYPE_FRAM);
    text_button_module_gbl = 0;
}

// Allocates no input: the one passed in must already have room for a RavikTextExtra. The type is
// left alone, so the caller has to set it for the draw handler.
void xbtntext_Init_Text_Button(RavikInput* input, RavikInputUserFn user, const char* caption, int16_t id)
{
    RavikTextExtra* extra = xbtntext_Extra(input);
    input->draw = xbtntext_idraw_Text_Button;
    input->update = nullptr;
    input->user = user;
    input->mode = RAVIK_INPUT_MODE_DRAG;
    input->id = id;
    // The store call gets the address of the handle, and for a rename that handle may be in use,
    // so a new input must start from 0.
    extra->caption = 0;
    xbtnpush_Store_Caption(&extra->caption, caption);
    extra->colour = kDefaultColour;
}

static RavikInput* alloc_text(RavikInput* parent, const RavikRect* frame, int16_t z, RavikInputUserFn user,
                              const char* caption, int16_t id, int32_t type)
{
    RavikInput* input = xinput_Alloc_Dialog_Input(parent, frame, z, sizeof(RavikTextExtra));
    if (!input)
        return nullptr;
    xbtntext_Init_Text_Button(input, user, caption, id);
    input->type = type;
    return input;
}

RavikInput* xbtntext_Alloc_Text_Button(RavikInput* parent, const RavikRect* frame, int16_t z, RavikInputUserFn user,
                                       const char* caption, int16_t id)
{
    return alloc_text(parent, frame, z, user, caption, id, RAVIK_INPUT_TYPE_TEXT);
}

RavikInput* xbtntext_Alloc_Frame_Button(RavikInput* parent, const RavikRect* frame, int16_t z, RavikInputUserFn user,
                                        const char* caption, int16_t id)
{
    return alloc_text(parent, frame, z, user, caption, id, RAVIK_INPUT_TYPE_FRAM);
}

RavikInput* xbtntext_Generate_Text_Button(RavikInput* parent, const RavikInputHeader* header, const char* text)
{
    // Passing on the header's type lets this one generator serve both registered types.
    RavikInput* input = alloc_text(parent, &header->frame, header->z, nullptr, text, header->id, header->type);
    if (!input)
        return nullptr;
    input->attributes = header->attributes;
    input->flags = uint16_t(header->flags | RAVIK_INPUT_REFRESH);
    input->data = header->data;
    // Without an extension the colour stays at the default 26 set during initialisation.
    if (header->extension)
        xbtntext_Extra(input)->colour = xinput_Header_Ext_Word(header, kHeaderColour);
    return input;
}

void xbtntext_Set_Text_Button_Name(RavikInput* input, const char* caption)
{
    xbtnpush_Store_Caption(&xbtntext_Extra(input)->caption, caption);
    input->flags = uint16_t(input->flags | RAVIK_INPUT_REFRESH);
}

void xbtntext_Get_Text_Button_Name(RavikInput* input, char* buffer, int32_t size)
{
    xbtnpush_Copy_Caption(xbtntext_Extra(input)->caption, buffer, size);
}

void xbtntext_Set_Text_Button_Color(RavikInput* input, int16_t colour) { xbtntext_Extra(input)->colour = colour; }

int16_t xbtntext_Get_Text_Button_Color(RavikInput* input) { return xbtntext_Extra(input)->colour; }

int16_t xbtntext_Free_Text_Button(RavikInput* input)
{
    RavikTextExtra* extra = xbtntext_Extra(input);
    xmemhdl_Free_Handle(extra->caption);
    extra->caption = 0;
    return 1;
}

void xbtntext_idraw_Text_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh)
{
    // Nothing here changes between refreshes, so other draws are skipped; a new colour set without
    // a refresh request shows at the next one.
    if (!refresh)
        return;
    RavikTextExtra* extra = xbtntext_Extra(input);
    const char* caption = xbtnpush_Caption_Text(extra->caption);
    int16_t base = xstyle_Get_Style_Base_Color();
    xpaint_Paint_Clipped_Rect(frame, base);
    // Set before measuring, so that height and width belong to the font the caption is laid out
    // with; font and colour are put back at the end for other drawing code.
    int16_t previous_font = xfont_Set_Font(0);
    int16_t previous_colour = xfont_Get_Font_Color();
    RavikRect area = *frame;
    if (input->type == RAVIK_INPUT_TYPE_FRAM) {
        RavikRect outline = *frame;
        int16_t height = xfont_Get_FontID_Height(0);
        if (caption[0]) {
            // Lowers the top edge to the middle of the caption line: with a font height of 10 the
            // outline starts 5 pixels below the frame's top.
            outline.top = int16_t(outline.top + height / 2);
            // The 4 extra pixels leave about 2 on each side of the text. For a frame from 10 to
            // 110 and a text 36 wide, width is 40, left is 10 + (100 - 40) / 2 = 40, and the gap
            // runs from 40 to 80.
            int16_t width = int16_t(xfont_Get_String_Width(caption) + 4);
            int16_t left = int16_t(frame->left + ((frame->right - frame->left) - width) / 2);
            xrect_Set_Rect(&area, left, frame->top, int16_t(left + width), int16_t(frame->top + height));
        }
        // Outline first, then the base colour over the gap, then the text: in another order the
        // line would cross the caption or the gap would erase it.
        xpaint_Frame_Clipped_Rect(&outline, extra->colour);
        if (caption[0])
            xpaint_Paint_Clipped_Rect(&area, base);
    }
    if (caption[0])
        xfont_Print_Centered_Text(caption, &area, 0, extra->colour);
    xfont_Set_Font_Color(previous_colour);
    xfont_Set_Font(previous_font);
    if (input->flags & RAVIK_INPUT_DIRTY)
        xdirty_Dirty_Rect(clip);
}
