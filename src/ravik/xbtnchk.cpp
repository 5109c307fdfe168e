/*
 * Implements a check box as an input node whose extra bytes hold a caption handle, a colour, the
 * state and a pressed flag. Creating the module registers a generator, which builds a node from a
 * header, and a free function for the type. Both ways of making a node go through
 * xbtnchk_Init_Check_Button, which installs the draw and update handlers. The update handler
 * changes pressed and state and requests a refresh; the draw handler paints from those fields.
 * Captions are stored and read with the xbtnpush helpers.
 */
#include "ravik/xbtnchk.h"

#include "ravik/xstyle.h"
#include "ravik/xfont.h"
#include "ravik/xbtnpush.h"
#include "ravik/xdirty.h"
#include "ravik/xpaint.h"
#include "ravik/xremap.h"

uint8_t check_button_module_gbl = 0;

// The default caption colour, then the positions given to xinput_Header_Ext_Word for the colour
// and the state.
enum { kDefaultColour = 26, kHeaderColour = 27, kHeaderState = 29 };

bool xbtnchk_Create_Check_Button_Module(void)
{
    if (!xinput_Create_Input_Type(RAVIK_INPUT_TYPE_CHCK, xbtnchk_Generate_Check_Button, xbtnchk_Free_Check_Button))
        return false;
    // Set only after a successful registration, so the destroy function does nothing when creation
    // failed or was already undone.
    check_button_module_gbl = 1;
    return true;
}

void xbtnchk_Destroy_Check_Button_Module(void)
{
    if (!check_button_module_gbl)
        return;
    xinput_Destroy_Input_Type(RAVIK_INPUT_TYPE_CHCK);
    check_button_module_gbl = 0;
}

void xbtnchk_Init_Check_Button(RavikInput* input, RavikInputUserFn user, const char* caption, int16_t id)
{
    RavikCheckExtra* extra = xbtnchk_Extra(input);
    input->draw = xbtnchk_idraw_Check_Button;
    input->update = xbtnchk_iupdate_Check_Button;
    input->user = user;
    input->mode = RAVIK_INPUT_MODE_DRAG;
    input->id = id;
    // Storing a caption resizes the handle it finds, so the field must hold 0 first. An earlier
    // caption would be forgotten, not freed; use this on a new node.
    extra->caption = 0;
    xbtnpush_Store_Caption(&extra->caption, caption);
    extra->colour = kDefaultColour;
    extra->state = 0;
    extra->pressed = 0;
}

RavikInput* xbtnchk_Alloc_Check_Button(RavikInput* parent, const RavikRect* frame, int16_t z, RavikInputUserFn user,
                                       const char* caption, int16_t id)
{
    RavikInput* input = xinput_Alloc_Dialog_Input(parent, frame, z, sizeof(RavikCheckExtra));
    if (!input)
        return nullptr;
    xbtnchk_Init_Check_Button(input, user, caption, id);
    input->type = RAVIK_INPUT_TYPE_CHCK;
    return input;
}

RavikInput* xbtnchk_Generate_Check_Button(RavikInput* parent, const RavikInputHeader* header, const char* text)
{
    RavikInput* input = xbtnchk_Alloc_Check_Button(parent, &header->frame, header->z, nullptr, text, header->id);
    if (!input)
        return nullptr;
    input->type = header->type;
    input->attributes = header->attributes;
    // Replaces the flags from allocation altogether; unlike xbtnpush_Generate_Button, no refresh
    // request is added.
    input->flags = header->flags;
    input->data = header->data;
    if (header->extension) {
        RavikCheckExtra* extra = xbtnchk_Extra(input);
        extra->colour = xinput_Header_Ext_Word(header, kHeaderColour);
        extra->state = xinput_Header_Ext_Word(header, kHeaderState);
    }
    return input;
}

void xbtnchk_Set_Check_Button_Name(RavikInput* input, const char* caption)
{
    xbtnpush_Store_Caption(&xbtnchk_Extra(input)->caption, caption);
    input->flags = uint16_t(input->flags | RAVIK_INPUT_REFRESH);
}

void xbtnchk_Get_Check_Button_Name(RavikInput* input, char* buffer, int32_t size)
{
    xbtnpush_Copy_Caption(xbtnchk_Extra(input)->caption, buffer, size);
}

void xbtnchk_Set_Check_Button_State(RavikInput* input, int16_t state)
{
    // Stored unchanged, but drawing compares it with pressed, so it should be 0 or 1: a 2 would
    // still look checked while pressed.
    xbtnchk_Extra(input)->state = state;
    input->flags = uint16_t(input->flags | RAVIK_INPUT_REFRESH);
}

int16_t xbtnchk_Get_Check_Button_State(RavikInput* input) { return xbtnchk_Extra(input)->state; }

int16_t xbtnchk_Free_Check_Button(RavikInput* input)
{
    RavikCheckExtra* extra = xbtnchk_Extra(input);
    // Releases only the caption; the node itself is left to the caller.
    xmemhdl_Free_Handle(extra->caption);
    extra->caption = 0;
    return 1;
}

void xbtnchk_Check_Box_Rect(const RavikRect* frame, RavikRect* out)
{
    int16_t height = int16_t(frame->bottom - frame->top);
    // Centres the box vertically in frames at least 12 high. A height of 20 gives an inset of 4
    // and a box 12 high; an odd 21 also gives 4, so the box is 13 high. Lower frames use their
    // full height.
    int16_t inset = height > 11 ? int16_t((height - 12) / 2) : 0;
    xrect_Set_Rect(out, frame->left, int16_t(frame->top + inset), int16_t(frame->left + 12),
                   int16_t(frame->bottom - inset));
}

void xbtnchk_idraw_Check_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh)
{
    if (!refresh)
        return;
    RavikCheckExtra* extra = xbtnchk_Extra(input);
    RavikRect box;
    xbtnchk_Check_Box_Rect(frame, &box);
    xstyle_Style_Paint_Border(&box, extra->pressed);
    // The mark shows for state 1 unpressed and for state 0 pressed; equal values leave the box
    // empty.
    if (extra->pressed != extra->state) {
        // A pressed box previews the state a release would give.
        RavikRect inside = box;
        xrect_Inset_Rect(&inside, 3, 3);
        xpaint_Paint_Clipped_Rect(&inside, xremap_Get_Remap(1));
    }
    int16_t height = int16_t(frame->bottom - frame->top);
    // Centres the text line: a frame 20 high and a font 10 high put it 5 below the top. The text
    // starts 4 pixels right of the 12-pixel box.
    int16_t y = int16_t(frame->top + (height - xfont_Get_FontID_Height(0)) / 2);
    xfont_Print_Clipped_Text(xbtnpush_Caption_Text(extra->caption), int16_t(frame->left + 16), y, 0, extra->colour);
    if (input->flags & RAVIK_INPUT_DIRTY)
        xdirty_Dirty_Rect(clip);
}

int16_t xbtnchk_iupdate_Check_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                     int16_t right, int16_t x, int16_t y)
{
    (void)clip;
    if (key)
        return 0;
    RavikCheckExtra* extra = xbtnchk_Extra(input);
    // The right button's event wins when both are set. 1 is a press, 2 a held button and 3 a
    // release.
    int16_t event = right ? right : left;
    if (event == 1) {
        extra->pressed = 1;
    } else if (event == 2) {
        // The point arrives relative to the frame, so the corner is added back. The whole frame
        // counts, caption included.
        extra->pressed = xrect_Point_In_Rect(frame, int16_t(x + frame->left), int16_t(y + frame->top)) ? 1 : 0;
    } else if (event == 3 && extra->pressed) {
        // The release does not test the point again; pressed from the last press or hold decides.
        input->flags = uint16_t(input->flags | RAVIK_INPUT_SELECTED);
        extra->state = extra->state ? 0 : 1;
        extra->pressed = 0;
    }
    input->flags = uint16_t(input->flags | RAVIK_INPUT_REFRESH);
    return 1;
}
