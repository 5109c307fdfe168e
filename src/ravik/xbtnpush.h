// Push buttons ("BUTN", a style button) and small push buttons ("SBTN", a style
// border): press, drag and release; released over itself the button is marked
// selected for its user handler. Main thread only.
#pragma once

#include "ravik/xinput.h"

constexpr int32_t RAVIK_INPUT_TYPE_BUTN = RavikInputCode('B', 'U', 'T', 'N');
constexpr int32_t RAVIK_INPUT_TYPE_SBTN = RavikInputCode('S', 'B', 'T', 'N');

// The 8 extra bytes after the node.
struct RavikButtonExtra {
    RavikHandle caption;  // text and its zero, or 0
    int16_t pressed;
    int16_t reserved[2];
};
static_assert(sizeof(RavikButtonExtra) == 8, "RavikButtonExtra layout");

inline RavikButtonExtra* xbtnpush_Extra(RavikInput* input)
{
    return reinterpret_cast<RavikButtonExtra*>(xinput_Extra(input));
}

extern uint8_t button_module_gbl;

bool xbtnpush_Create_Button_Module(void);
void xbtnpush_Destroy_Button_Module(void);
// A push button (mode 3) with its caption copied; unattached without a parent.
RavikInput* xbtnpush_Alloc_Button(RavikInput* parent, const RavikRect* frame, int16_t z, RavikInputUserFn user,
                                  const char* caption, int16_t id);
RavikInput* xbtnpush_Alloc_Small_Button(RavikInput* parent, const RavikRect* frame, int16_t z, RavikInputUserFn user,
                                        const char* caption, int16_t id);
// Handlers, mode, id, caption and pressed on an existing node; the type is kept.
void xbtnpush_Init_Button(RavikInput* input, RavikInputUserFn user, const char* caption, int16_t id);
RavikInput* xbtnpush_Generate_Button(RavikInput* parent, const RavikInputHeader* header, const char* text);
// A new caption (null for none) and a refresh request.
void xbtnpush_Set_Button_Name(RavikInput* input, const char* caption);
// At most size - 1 characters and a zero; an empty text without a caption.
void xbtnpush_Get_Button_Name(RavikInput* input, char* buffer, int32_t size);
int16_t xbtnpush_Free_Button(RavikInput* input);
void xbtnpush_idraw_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
int16_t xbtnpush_iupdate_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                int16_t right, int16_t x, int16_t y);

// Caption helpers shared by the button modules: a handle of exactly length + 1 bytes
// (0 for none), and the bounded copy out of it.
bool xbtnpush_Store_Caption(RavikHandle* handle, const char* caption);
void xbtnpush_Copy_Caption(RavikHandle handle, char* buffer, int32_t size);
// The caption's text, or "" without one.
const char* xbtnpush_Caption_Text(RavikHandle handle);
