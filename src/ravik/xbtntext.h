// Static captions ("TEXT", centred in the frame) and titled frames ("FRAM", an outline
// with the caption in a gap of its top edge), painted on the style's base colour.
// Main thread only.
#pragma once

#include "ravik/xinput.h"

constexpr int32_t RAVIK_INPUT_TYPE_TEXT = RavikInputCode('T', 'E', 'X', 'T');
constexpr int32_t RAVIK_INPUT_TYPE_FRAM = RavikInputCode('F', 'R', 'A', 'M');

struct RavikTextExtra {
    RavikHandle caption;
    int16_t colour;  // 26 by default
    int16_t reserved[2];
};
static_assert(sizeof(RavikTextExtra) == 8, "RavikTextExtra layout");

inline RavikTextExtra* xbtntext_Extra(RavikInput* input)
{
    return reinterpret_cast<RavikTextExtra*>(xinput_Extra(input));
}

extern uint8_t text_button_module_gbl;

bool xbtntext_Create_Text_Button_Module(void);
void xbtntext_Destroy_Text_Button_Module(void);
RavikInput* xbtntext_Alloc_Text_Button(RavikInput* parent, const RavikRect* frame, int16_t z, RavikInputUserFn user,
                                       const char* caption, int16_t id);
RavikInput* xbtntext_Alloc_Frame_Button(RavikInput* parent, const RavikRect* frame, int16_t z, RavikInputUserFn user,
                                        const char* caption, int16_t id);
// Draw handler, no update handler, mode 3, id, caption, colour 26; type kept.
void xbtntext_Init_Text_Button(RavikInput* input, RavikInputUserFn user, const char* caption, int16_t id);
RavikInput* xbtntext_Generate_Text_Button(RavikInput* parent, const RavikInputHeader* header, const char* text);
void xbtntext_Set_Text_Button_Name(RavikInput* input, const char* caption);
void xbtntext_Get_Text_Button_Name(RavikInput* input, char* buffer, int32_t size);
// No refresh is requested.
void xbtntext_Set_Text_Button_Color(RavikInput* input, int16_t colour);
int16_t xbtntext_Get_Text_Button_Color(RavikInput* input);
int16_t xbtntext_Free_Text_Button(RavikInput* input);
void xbtntext_idraw_Text_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
