// Check boxes ("CHCK"): a 12-pixel box and a caption; a click (release over the box
// while pressed) flips the state, and while pressed the box previews the next state.
// Main thread only.
#pragma once

#include "ravik/xinput.h"

constexpr int32_t RAVIK_INPUT_TYPE_CHCK = RavikInputCode('C', 'H', 'C', 'K');

struct RavikCheckExtra {
    RavikHandle caption;
    int16_t colour;  // caption colour, 26 by default
    int16_t state;   // 0 or 1
    int16_t pressed;
};
static_assert(sizeof(RavikCheckExtra) == 8, "RavikCheckExtra layout");

inline RavikCheckExtra* xbtnchk_Extra(RavikInput* input)
{
    return reinterpret_cast<RavikCheckExtra*>(xinput_Extra(input));
}

extern uint8_t check_button_module_gbl;

bool xbtnchk_Create_Check_Button_Module(void);
void xbtnchk_Destroy_Check_Button_Module(void);
RavikInput* xbtnchk_Alloc_Check_Button(RavikInput* parent, const RavikRect* frame, int16_t z, RavikInputUserFn user,
                                       const char* caption, int16_t id);
// Handlers, mode 3, id, caption, colour 26, state 0, not pressed; type kept.
void xbtnchk_Init_Check_Button(RavikInput* input, RavikInputUserFn user, const char* caption, int16_t id);
// Attributes and flags from the header unchanged; the extension's colour and state.
RavikInput* xbtnchk_Generate_Check_Button(RavikInput* parent, const RavikInputHeader* header, const char* text);
void xbtnchk_Set_Check_Button_Name(RavikInput* input, const char* caption);
void xbtnchk_Get_Check_Button_Name(RavikInput* input, char* buffer, int32_t size);
// Stores the state and requests a refresh.
void xbtnchk_Set_Check_Button_State(RavikInput* input, int16_t state);
int16_t xbtnchk_Get_Check_Button_State(RavikInput* input);
int16_t xbtnchk_Free_Check_Button(RavikInput* input);
void xbtnchk_idraw_Check_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
int16_t xbtnchk_iupdate_Check_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                     int16_t right, int16_t x, int16_t y);
// The box inside a check box's frame.
void xbtnchk_Check_Box_Rect(const RavikRect* frame, RavikRect* out);
