// Sliders ("SLDR"): an arrow at each end, a track and a thumb. Arrows step by one on
// a short click and repeat while held; the track pages by the step; the thumb drags.
// Vertical when the frame is narrower than tall. Main thread only.
#pragma once

#include "ravik/xinput.h"

constexpr int32_t RAVIK_INPUT_TYPE_SLDR = RavikInputCode('S', 'L', 'D', 'R');

enum : uint8_t {
    RAVIK_SLIDER_NONE = 0,
    RAVIK_SLIDER_FIRST_ARROW = 1,
    RAVIK_SLIDER_SECOND_ARROW = 2,
    RAVIK_SLIDER_THUMB = 3,
    RAVIK_SLIDER_TRACK = 4,
};

struct RavikSliderExtra {
    int16_t grab;  // where along the thumb it was taken
    int16_t minimum;
    int16_t maximum;
    int16_t value;
    uint8_t vertical;
    uint8_t repeat;  // calls while an arrow or the track is held
    uint8_t step;    // paging step, 4 by default
    uint8_t part;    // the pressed part
    int16_t reserved[2];
};
static_assert(sizeof(RavikSliderExtra) == 16, "RavikSliderExtra layout");

inline RavikSliderExtra* xbtnsldr_Extra(RavikInput* input)
{
    return reinterpret_cast<RavikSliderExtra*>(xinput_Extra(input));
}

extern uint8_t slider_button_module_gbl;

bool xbtnsldr_Create_Slider_Button_Module(void);
void xbtnsldr_Destroy_Slider_Button_Module(void);
// Range and value 0.
RavikInput* xbtnsldr_Alloc_Slider_Button(RavikInput* parent, const RavikRect* frame, int16_t z,
                                         RavikInputUserFn user, uint8_t step, int16_t id);
RavikInput* xbtnsldr_Generate_Slider_Button(RavikInput* parent, const RavikInputHeader* header, const char* text);
// Stores the range and clamps the value into it (up to the minimum first, then down
// to the maximum); requests a refresh.
void xbtnsldr_Set_Slider_Button_Range(RavikInput* input, int16_t minimum, int16_t maximum);
void xbtnsldr_Get_Slider_Button_Range(RavikInput* input, int16_t* minimum, int16_t* maximum);
// Stores the value clamped to the range; requests a refresh.
void xbtnsldr_Set_Slider_Button_Value(RavikInput* input, int16_t value);
int16_t xbtnsldr_Get_Slider_Button_Value(RavikInput* input);
// The two arrows, the track between them and the thumb inside the frame.
void xbtnsldr_Calc_Slider_Button_Rects(RavikInput* input, const RavikRect* frame, RavikRect* first_arrow,
                                       RavikRect* second_arrow, RavikRect* track, RavikRect* thumb);
// The value the thumb would show when dragged to the pointer (absolute x, y). A track
// without free travel for the thumb gives the current value.
int16_t xbtnsldr_Calc_Slider_Thumb_Value(RavikInput* input, const RavikRect* track, const RavikRect* thumb, int16_t x,
                                         int16_t y);
void xbtnsldr_idraw_Slider_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh);
int16_t xbtnsldr_iupdate_Slider_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key,
                                       int16_t left, int16_t right, int16_t x, int16_t y);
