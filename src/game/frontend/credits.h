// The credits (scenes 90 and 91): over a star field, the paragraphs of the credits text
// rise in one after another, brighten, hold while a red bar slides in under them and a
// blue bar over them, then rise on and fade; a new paragraph every 90 frames, each on
// screen for 130. The room's task is the credits task of rooms.h. Main thread only;
// one instance.
#pragma once

#include "ravik/xrect.h"

#include <cstdint>

struct RavikActor;
struct VekShellHead;

enum {
    CREDITS_SPACING = 90,   // frames between paragraph starts
    CREDITS_TEXT_LEN = 130, // frames a paragraph is on screen
    CREDITS_TAIL = 48,      // the film's length beyond the last paragraph's start spacing
    CREDITS_PERIOD = 12,    // frame period, in 4000 us ticks
};

// One paragraph's look at local time o (0 to 129): its text box, colour and whether the
// bars are drawn.
struct VekCreditsStage {
    int16_t top, bottom;
    int16_t colour;
    bool bars;
};
// False for o outside 0..129 (the paragraph is not on screen).
bool VekCredits_Stage(int32_t o, VekCreditsStage* out);

struct VekCreditsState_ {
    int16_t num_credit_lines;  // paragraphs
    int16_t film_time;
    int16_t film_len;          // 90 x paragraphs + 48
    int16_t text_len;
    int16_t next_scene;
    RavikRect dirty_rect;
};
const VekCreditsState_* VekCredits_State(void);

void credits_Credits(VekShellHead* head);
int16_t credits_draw_Credit(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                            int16_t flag);
void credits_Credit_Stars_To_Back(void);
void credits_end_View(uint32_t frame_count);
// The credits task's end: frees the star buffer and the text.
void credits_Free_Credits(void);
