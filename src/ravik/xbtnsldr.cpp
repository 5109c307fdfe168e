/*
 * Implements a slider with two arrows, a track and a thumb, horizontal or vertical after the shape
 * of its frame. xbtnsldr_Calc_Slider_Button_Rects derives all the geometry from the frame, range
 * and value, and both drawing and updating start from it. A press records in the node which part
 * was hit; later hold calls act on that recorded part until a release clears it. Value changes by
 * arrow, track or drag mark the node selected for its user, while the setters only request a
 * refresh.
 */
#include "ravik/xbtnsldr.h"

#include "ravik/xstyle.h"
#include "ravik/xdirty.h"
#include "ravik/xpaint.h"

uint8_t slider_button_module_gbl = 0;

// The default step applies to generated sliders without a header extension. The kHeader values are
// positions passed to the extension readers.
enum {
    kDefaultStep = 4,
    kHeaderMinimum = 27,
    kHeaderMaximum = 29,
    kHeaderRepeat = 33,
    kHeaderStep = 34,
    kRepeatDelay = 5,  // the fifth call of a held arrow or track starts repeating
};

bool xbtnsldr_Create_Slider_Button_Module(void)
{
    // No free function is registered: the extra bytes hold plain numbers and no handle.
    if (!xinput_Create_Input_Type(RAVIK_INPUT_TYPE_SLDR, xbtnsldr_Generate_Slider_Button, nullptr))
        return false;
    slider_button_module_gbl = 1;
    return true;
}

void xbtnsldr_Destroy_Slider_Button_Module(void)
{
    if (!slider_button_module_gbl)
        return;
    xinput_Destroy_Input_Type(RAVIK_INPUT_TYPE_SLDR);
    slider_button_module_gbl = 0;
}

RavikInput* xbtnsldr_Alloc_Slider_Button(RavikInput* parent, const RavikRect* frame, int16_t z,
                                         RavikInputUserFn user, uint8_t step, int16_t id)
{
    RavikInput* input = xinput_Alloc_Dialog_Input(parent, frame, z, sizeof(RavikSliderExtra));
    if (!input)
        return nullptr;
    RavikSliderExtra* extra = xbtnsldr_Extra(input);
    input->type = RAVIK_INPUT_TYPE_SLDR;
    input->draw = xbtnsldr_idraw_Slider_Button;
    input->update = xbtnsldr_iupdate_Slider_Button;
    input->user = user;
    input->mode = RAVIK_INPUT_MODE_DRAG;
    input->id = id;
    // With an empty range the thumb is not drawn and presses on the track are refused, so a range
    // has to be set before the slider is of use.
    extra->minimum = extra->maximum = extra->value = 0;
    // The node's own frame: a null frame was already made an empty one.
    const RavikRect& f = input->frame;
    // Strictly narrower than high counts as vertical; a square frame is horizontal.
    extra->vertical = (f.right - f.left) < (f.bottom - f.top) ? 1 : 0;
    extra->repeat = 0;
    extra->step = step;
    extra->part = RAVIK_SLIDER_NONE;
    return input;
}

RavikInput* xbtnsldr_Generate_Slider_Button(RavikInput* parent, const RavikInputHeader* header, const char* text)
{
    (void)text;
    RavikInput* input =
        xbtnsldr_Alloc_Slider_Button(parent, &header->frame, header->z, nullptr, kDefaultStep, header->id);
    if (!input)
        return nullptr;
    input->type = header->type;
    input->attributes = header->attributes;
    input->flags = uint16_t(header->flags | RAVIK_INPUT_REFRESH);
    input->data = header->data;
    if (header->extension) {
        RavikSliderExtra* extra = xbtnsldr_Extra(input);
        extra->repeat = xinput_Header_Ext_Byte(header, kHeaderRepeat);
        extra->step = xinput_Header_Ext_Byte(header, kHeaderStep);
        // Clamps the initial value 0 into the range, so a range of 10 to 50 starts at 10.
        xbtnsldr_Set_Slider_Button_Range(input, xinput_Header_Ext_Word(header, kHeaderMinimum),
                                         xinput_Header_Ext_Word(header, kHeaderMaximum));
    }
    return input;
}

// Takes 32 bits so that a value plus a step can pass the int16_t limits before it is cut: 32767 +
// 1 comes back as the maximum. If the minimum exceeds the maximum, the second test wins and the
// result is the maximum.
static int16_t clamp_value(const RavikSliderExtra* extra, int32_t value)
{
    if (value < extra->minimum)
        value = extra->minimum;
    if (value > extra->maximum)
        value = extra->maximum;
    return int16_t(value);
}

void xbtnsldr_Set_Slider_Button_Range(RavikInput* input, int16_t minimum, int16_t maximum)
{
    RavikSliderExtra* extra = xbtnsldr_Extra(input);
    extra->minimum = minimum;
    extra->maximum = maximum;
    // The limits must be stored first, as the clamp reads them: a value of 80 becomes 50 when the
    // range changes to 0 to 50.
    extra->value = clamp_value(extra, extra->value);
    input->flags = uint16_t(input->flags | RAVIK_INPUT_REFRESH);
}

void xbtnsldr_Get_Slider_Button_Range(RavikInput* input, int16_t* minimum, int16_t* maximum)
{
    RavikSliderExtra* extra = xbtnsldr_Extra(input);
    if (minimum)
        *minimum = extra->minimum;
    if (maximum)
        *maximum = extra->maximum;
}

void xbtnsldr_Set_Slider_Button_Value(RavikInput* input, int16_t value)
{
    RavikSliderExtra* extra = xbtnsldr_Extra(input);
    // Out of range values are cut to the nearest limit. The node is not marked selected, so a
    // change from code differs from one made by the user.
    extra->value = clamp_value(extra, value);
    input->flags = uint16_t(input->flags | RAVIK_INPUT_REFRESH);
}

int16_t xbtnsldr_Get_Slider_Button_Value(RavikInput* input) { return xbtnsldr_Extra(input)->value; }

static bool is_vertical(const RavikRect* frame)
{
    return (frame->right - frame->left) < (frame->bottom - frame->top);
}

// Arrows are squares as wide as the short side of the frame, and the track is what lies between
// them. Any output pointer may be null. The call also updates extra->vertical, which
// xbtnsldr_Calc_Slider_Thumb_Value reads, so run it first after a frame change.
void xbtnsldr_Calc_Slider_Button_Rects(RavikInput* input, const RavikRect* frame, RavikRect* first_arrow,
                                       RavikRect* second_arrow, RavikRect* track, RavikRect* thumb)
{
    RavikSliderExtra* extra = xbtnsldr_Extra(input);
    int16_t w = int16_t(frame->right - frame->left);
    int16_t h = int16_t(frame->bottom - frame->top);
    bool vertical = is_vertical(frame);
    extra->vertical = vertical ? 1 : 0;  // follows the frame should it be changed
    RavikRect a, b, t;
    if (vertical) {
        xrect_Set_Rect(&a, frame->left, frame->top, frame->right, int16_t(frame->top + w));
        xrect_Set_Rect(&b, frame->left, int16_t(frame->bottom - w), frame->right, frame->bottom);
        xrect_Set_Rect(&t, frame->left, int16_t(frame->top + w), frame->right, int16_t(frame->bottom - w));
    } else {
        xrect_Set_Rect(&a, frame->left, frame->top, int16_t(frame->left + h), frame->bottom);
        xrect_Set_Rect(&b, int16_t(frame->right - h), frame->top, frame->right, frame->bottom);
        xrect_Set_Rect(&t, int16_t(frame->left + h), frame->top, int16_t(frame->right - h), frame->bottom);
    }
    int32_t length = vertical ? t.bottom - t.top : t.right - t.left;
    int32_t range = int32_t(extra->maximum) - extra->minimum;
    // The 4 is a margin of 2 pixels at each end of the track. A frame 100 wide and 16 high has a
    // track of 68; a range of 0 to 20 leaves spare = 68 - 20 - 4 = 44.
    int32_t spare = length - range - 4;
    int32_t size, offset;
    if (spare > 5) {
        // The thumb takes all the length the range does not need. With size 44, value 20 gives
        // offset 22 and an end at 66, two short of the track's 68.
        size = spare;
        offset = int32_t(extra->value) - extra->minimum + 2;  // one pixel per unit
    } else {
        // Too many units for one pixel each: the thumb stays 6 long and the offset is scaled. On a
        // track of 68 with range 0 to 100, value 50 gives 50 * 58 / 100 + 2 = 31, and value 100
        // gives 60, ending again at 66.
        size = 6;
        // Wide: a full 16-bit range over a track of tens of thousands of pixels (both from
        // a file) would overflow 32 bits.
        offset = range != 0
                     ? int32_t((int64_t(extra->value) - extra->minimum) * (length - 10) / range) + 2
                     : 2;
    }
    RavikRect k;
    if (vertical)
        xrect_Set_Rect(&k, int16_t(t.left + 2), int16_t(t.top + offset), int16_t(t.right - 2),
                       int16_t(t.top + offset + size));
    else
        xrect_Set_Rect(&k, int16_t(t.left + offset), int16_t(t.top + 2), int16_t(t.left + offset + size),
                       int16_t(t.bottom - 2));
    if (first_arrow)
        *first_arrow = a;
    if (second_arrow)
        *second_arrow = b;
    if (track)
        *track = t;
    if (thumb)
        *thumb = k;
}

// Position along the track: y for a vertical slider, x otherwise.
static int32_t along(bool vertical, int32_t x, int32_t y) { return vertical ? y : x; }

// Reverses the offset calculation for a dragged thumb. The point must be in the same coordinates
// as the track, and extra->grab must come from the press that took hold of the thumb.
int16_t xbtnsldr_Calc_Slider_Thumb_Value(RavikInput* input, const RavikRect* track, const RavikRect* thumb, int16_t x,
                                         int16_t y)
{
    RavikSliderExtra* extra = xbtnsldr_Extra(input);
    bool vertical = extra->vertical != 0;
    int32_t length = vertical ? track->bottom - track->top : track->right - track->left;
    int32_t thumb_length = vertical ? thumb->bottom - thumb->top : thumb->right - thumb->left;
    // The number of pixels the thumb can move, its length and both margins taken off: a track of
    // 68 and a thumb of 6 leave 58.
    int32_t travel = length - thumb_length - 4;
    // Without free travel there is no dragged value: the value stays.
    if (travel <= 0)
        return extra->value;
    // Subtracting the grab distance keeps the thumb under the pointer where it was taken, rather
    // than jumping its start there. The 2 is the leading margin.
    int32_t p = along(vertical, x - track->left, y - track->top) - extra->grab - 2;
    if (p < 0)
        p = 0;
    if (p > travel)
        p = travel;
    int32_t range = int32_t(extra->maximum) - extra->minimum;
    // As p lies between 0 and travel, the result stays within the range. With minimum 0, p 29,
    // range 100 and travel 58 the value is 50.
    return int16_t(extra->minimum + int64_t(p) * range / travel);
}

void xbtnsldr_idraw_Slider_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, int16_t refresh)
{
    if (!refresh)
        return;
    RavikSliderExtra* extra = xbtnsldr_Extra(input);
    RavikRect a, b, t, k;
    xbtnsldr_Calc_Slider_Button_Rects(input, frame, &a, &b, &t, &k);
    xstyle_Style_Paint_Button(&a, extra->part == RAVIK_SLIDER_FIRST_ARROW ? 1 : 0);
    xstyle_Style_Paint_Button(&b, extra->part == RAVIK_SLIDER_SECOND_ARROW ? 1 : 0);
    // The track is filled before the thumb, which lies on top of it.
    xpaint_Paint_Clipped_Rect(&t, xstyle_Get_Style_Base_Color());
    if (extra->minimum < extra->maximum)
        xstyle_Style_Paint_Button(&k, extra->part == RAVIK_SLIDER_THUMB ? 1 : 0);
    if (input->flags & RAVIK_INPUT_DIRTY)
        xdirty_Dirty_Rect(clip);
}

// Moves the value by delta within the limits. The node is marked selected even when the clamp left
// the value as it was, for example at the maximum.
static void change_value(RavikInput* input, int32_t delta)
{
    RavikSliderExtra* extra = xbtnsldr_Extra(input);
    extra->value = clamp_value(extra, int32_t(extra->value) + delta);
    input->flags = uint16_t(input->flags | RAVIK_INPUT_REFRESH | RAVIK_INPUT_SELECTED);
}

// -1 before the thumb, +1 after it, 0 beside it.
static int32_t side_of_thumb(bool vertical, const RavikRect* thumb, int32_t px, int32_t py)
{
    int32_t p = along(vertical, px, py);
    int32_t start = vertical ? thumb->top : thumb->left;
    int32_t end = vertical ? thumb->bottom : thumb->right;
    if (p < start)
        return -1;
    // The end is exclusive: for a thumb from 22 to 66, position 66 is already after it.
    if (p >= end)
        return 1;
    return 0;
}

int16_t xbtnsldr_iupdate_Slider_Button(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key,
                                       int16_t left, int16_t right, int16_t x, int16_t y)
{
    (void)clip;
    if (key)
        return 0;
    RavikSliderExtra* extra = xbtnsldr_Extra(input);
    RavikRect a, b, t, k;
    // Recomputed on each call, so the hold branches below see the thumb where the current value
    // puts it.
    xbtnsldr_Calc_Slider_Button_Rects(input, frame, &a, &b, &t, &k);
    bool vertical = is_vertical(frame);
    // The point arrives relative to the frame; the rectangles are in the frame's own coordinates.
    int16_t px = int16_t(x + frame->left);
    int16_t py = int16_t(y + frame->top);

    if (left == 1 || right == 1) {
        // Cleared before the hit tests, so a refused press leaves no part for later hold calls to
        // act on.
        extra->part = RAVIK_SLIDER_NONE;
        extra->repeat = 0;
        if (xrect_Point_In_Rect(&a, px, py)) {
            // An arrow press only records the part. The step follows on release or, if held long
            // enough, from the repeat.
            extra->part = RAVIK_SLIDER_FIRST_ARROW;
        } else if (xrect_Point_In_Rect(&b, px, py)) {
            extra->part = RAVIK_SLIDER_SECOND_ARROW;
        } else if (extra->maximum <= extra->minimum) {
            return 0;
        } else {
            int32_t side = side_of_thumb(vertical, &k, px, py);
            if (side == 0) {
                extra->part = RAVIK_SLIDER_THUMB;
                // The distance from the thumb's start to the pointer, kept for the whole drag.
                extra->grab = int16_t(along(vertical, px - k.left, py - k.top));
            } else {
                // The track reacts at once, moving one step towards the pointer; with step 4, a
                // press before the thumb subtracts 4.
                change_value(input, side * int32_t(extra->step));
                extra->part = RAVIK_SLIDER_TRACK;
            }
        }
        input->flags = uint16_t(input->flags | RAVIK_INPUT_REFRESH);
        return 1;
    }
    if (left == 3 || right == 3) {
        // Once the repeat has begun at count 5, the release adds nothing. An arrow held for 7
        // calls steps on the fifth, sixth and seventh, while one held for 4 steps once, here.
        if (extra->repeat <= 4) {
            // A short click on an arrow steps once, on release.
            if (extra->part == RAVIK_SLIDER_FIRST_ARROW)
                change_value(input, -1);
            else if (extra->part == RAVIK_SLIDER_SECOND_ARROW)
                change_value(input, +1);
        }
        extra->part = RAVIK_SLIDER_NONE;
        input->flags = uint16_t(input->flags | RAVIK_INPUT_REFRESH);
        return 1;
    }
    // Any call that is neither a press nor a release is taken as a hold.
    switch (extra->part) {
    case RAVIK_SLIDER_FIRST_ARROW:
    case RAVIK_SLIDER_SECOND_ARROW:
        // The count stays at 255 in a long hold, which keeps it past the delay. The pointer is not
        // tested again, so an arrow goes on repeating after the pointer has left it.
        if (extra->repeat < 255)
            extra->repeat++;
        if (extra->repeat >= kRepeatDelay)
            change_value(input, extra->part == RAVIK_SLIDER_FIRST_ARROW ? -1 : +1);
        break;
    case RAVIK_SLIDER_TRACK:
        if (extra->repeat < 255)
            extra->repeat++;
        if (extra->repeat >= kRepeatDelay) {
            // The side is tested afresh, so no step is made while the pointer is level with the
            // thumb.
            int32_t side = side_of_thumb(vertical, &k, px, py);
            if (side != 0)
                change_value(input, side * int32_t(extra->step));
        }
        break;
    case RAVIK_SLIDER_THUMB: {
        int16_t value = xbtnsldr_Calc_Slider_Thumb_Value(input, &t, &k, px, py);
        // Unlike arrows and track, a drag marks the node selected only when the value really
        // changes.
        if (value != extra->value) {
            extra->value = value;
            input->flags = uint16_t(input->flags | RAVIK_INPUT_REFRESH | RAVIK_INPUT_SELECTED);
        }
        break;
    }
    default:
        break;
    }
    return 1;
}
