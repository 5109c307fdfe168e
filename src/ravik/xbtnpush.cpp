/*
 * Implements large and small push buttons as input nodes with a caption handle and a pressed flag,
 * and supplies the caption helpers. Both types share one generator, free function, initialiser and
 * pair of handlers; the node's type matters only when drawing, where it selects the look. The
 * update handler follows press, hold and release in the pressed flag, marks the node selected on a
 * completed click and requests a refresh. Captions are copied into resizable handles, so the
 * caller's text need not outlive the call.
 */
#include "ravik/xbtnpush.h"

#include "ravik/xstyle.h"
#include "ravik/xdirty.h"

#include <cstring>

uint8_t button_module_gbl = 0;

// Null empties the handle, while an empty string still takes one byte for its zero. "OK" takes 3
// bytes. Returns false when the handle cannot be resized, before anything is copied.
bool xbtnpush_Store_Caption(RavikHandle* handle, const char* caption)
{
    uint32_t length = caption ? uint32_t(std::strlen(caption)) : 0;
    if (!caption) {
        xmemhdl_Resize_Handle(handle, 0);
        return true;
    }
    if (!xmemhdl_Resize_Handle(handle, length + 1))
        return false;
    std::memcpy(xmemhdl_Lock_Handle(*handle), caption, length + 1);
    return true;
}

void xbtnpush_Copy_Caption(RavikHandle handle, char* buffer, int32_t size)
{
    // Must come first: size - 1 is converted to size_t below, where a negative number would become
    // huge.
    if (!buffer || size <= 0)
        return;
    const char* text = xbtnpush_Caption_Text(handle);
    // A longer caption is cut: "Cancel" into a buffer of 4 gives n = 3 and the text "Can". A size
    // of 1 stores just the zero.
    size_t n = std::strlen(text);
    if (n > size_t(size - 1))
        n = size_t(size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

const char* xbtnpush_Caption_Text(RavikHandle handle)
{
    // The result points into the handle's own memory, so use it before the caption is stored again
    // or freed.
    const char* text = static_cast<const char*>(xmemhdl_Lock_Handle(handle));
    uint32_t size = xmemhdl_Get_Handle_Size(handle);
    // A caption handle always ends with its zero; anything else reads as empty.
    if (!text || size == 0 || text[size - 1] != 0)
        return "";
    return text;
}

bool xbtnpush_Create_Button_Module(void)
{
    if (!xinput_Create_Input_Type(RAVIK_INPUT_TYPE_BUTN, xbtnpush_Generate_Button, xbtnpush_Free_Button))
        return false;
    if (!xinput_Create_Input_Type(RAVIK_INPUT_TYPE_SBTN, xbtnpush_Generate_Button, xbtnpush_Free_Button)) {
        // Undoes the first registration, because the module flag is still 0 and the destroy
        // function would skip it.
        xinput_Destroy_Input_Type(RAVIK_INPUT_TYPE_BUTN);
        return false;
    }
    button_module_gbl = 1;
    return true;
}

void xbtnpush_Destroy_Button_Module(void)
{
    if (!button_module_gbl)
        return;
    xinput_Destroy_Input_Type(RAVIK_INPUT_TYPE_BUTN);
    xinput_Destroy_Input_Type(RAVIK_INPUT_TYPE_SBTN);
    button_module_gbl = 0;
}

void xbtnpush_Init_Button(RavikInput* input, RavikInputUserFn user, const char* caption, int16_t id)
{
    RavikButtonExtra* extra = xbtnpush_Extra(input);
    input->draw = xbtnpush_idraw_Button;
    input->update = xbtnpush_iupdate_Button;
    input->user = user;
    input->mode = RAVIK_INPUT_MODE_DRAG;
    input->id = id;
    // The handle must be 0 before the store, which resizes whatever handle it finds. Calling this
    // on a button that already has a caption would lose that handle.
    extra->caption = 0;
    xbtnpush_Store_Caption(&extra->caption, caption);
    extra->pressed = 0;
}

static RavikInput* alloc_button(RavikInput* parent, const RavikRect* frame, int16_t z, RavikInputUserFn user,
                                const char* caption, int16_t id, int32_t type)
{
    RavikInput* input = xinput_Alloc_Dialog_Input(parent, frame, z, sizeof(RavikButtonExtra));
    if (!input)
        return nullptr;
    xbtnpush_Init_Button(input, user, caption, id);
    // Set after the initialiser, which leaves the type alone.
    input->type = type;
    return input;
}

RavikInput* xbtnpush_Alloc_Button(RavikInput* parent, const RavikRect* frame, int16_t z, RavikInputUserFn user,
                                  const char* caption, int16_t id)
{
    return alloc_button(parent, frame, z, user, caption, id, RAVIK_INPUT_TYPE_BUTN);
}

RavikInput* xbtnpush_Alloc_Small_Button(RavikInput* parent, const RavikRect* frame, int16_t z, RavikInputUserFn user,
                                        const char* caption, int16_t id)
{
    return alloc_button(parent, frame, z, user, caption, id, RAVIK_INPUT_TYPE_SBTN);
}

RavikInput* xbtnpush_Generate_Button(RavikInput* parent, const RavikInputHeader* header, const char* text)
{
    // The header's type is passed on, which lets one generator serve both registered types. The
    // user handler starts null and has to be set afterwards.
    RavikInput* input = alloc_button(parent, &header->frame, header->z, nullptr, text, header->id, header->type);
    if (!input)
        return nullptr;
    input->attributes = header->attributes;
    // The header's flags replace those from allocation, with a refresh request added.
    input->flags = uint16_t(header->flags | RAVIK_INPUT_REFRESH);
    input->data = header->data;
    return input;
}

void xbtnpush_Set_Button_Name(RavikInput* input, const char* caption)
{
    xbtnpush_Store_Caption(&xbtnpush_Extra(input)->caption, caption);
    input->flags = uint16_t(input->flags | RAVIK_INPUT_REFRESH);
}

void xbtnpush_Get_Button_Name(RavikInput* input, char* buffer, int32_t size)
{
    xbtnpush_Copy_Caption(xbtnpush_Extra(input)->caption, buffer, size);
}

int16_t xbtnpush_Free_Button(RavikInput* input)
{
    RavikButtonExtra* extra = xbtnpush_Extra(input);
    // Frees the caption and clears the field, but leaves the node to the caller.
    xmemhdl_Free_Handle(extra->caption);
    extra->caption = 0;
    return 1;
}

void xbtnpush_idraw_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh)
{
    if (!refresh)
        return;
    RavikButtonExtra* extra = xbtnpush_Extra(input);
    const char* caption = xbtnpush_Caption_Text(extra->caption);
    // Any type other than SBTN gets the full button look.
    if (input->type == RAVIK_INPUT_TYPE_SBTN) {
        xstyle_Style_Paint_Border(frame, extra->pressed);
        xstyle_Style_Small_Button_Text(caption, frame, extra->pressed);
    } else {
        xstyle_Style_Paint_Button(frame, extra->pressed);
        xstyle_Style_Button_Text(caption, frame, extra->pressed);
    }
    if (input->flags & RAVIK_INPUT_DIRTY)
        xdirty_Dirty_Rect(clip);
}

int16_t xbtnpush_iupdate_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                int16_t right, int16_t x, int16_t y)
{
    (void)clip;
    if (key)
        return 0;
    RavikButtonExtra* extra = xbtnpush_Extra(input);
    // A right button event takes precedence over a left one; 1 is press, 2 is hold and 3 is
    // release.
    int16_t event = right ? right : left;
    if (event == 1) {
        extra->pressed = 1;
    } else if (event == 2) {
        // Dragging off the button releases it visually and dragging back presses it again. The
        // point is relative to the frame, so the frame's corner is added before the test.
        extra->pressed = xrect_Point_In_Rect(frame, int16_t(x + frame->left), int16_t(y + frame->top)) ? 1 : 0;
    } else if (event == 3 && extra->pressed) {
        // Reached only if the last press or hold left the button pressed, so letting go after
        // dragging away selects nothing. Clearing pressed keeps a repeated release from selecting
        // again.
        input->flags = uint16_t(input->flags | RAVIK_INPUT_SELECTED);
        extra->pressed = 0;
    }
    // Requested for every event that is not a key, even when pressed did not change.
    input->flags = uint16_t(input->flags | RAVIK_INPUT_REFRESH);
    return 1;
}
