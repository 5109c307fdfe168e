// The tour desk (scene 160): the room where the pilot picks the tour battle. Two doors
// (back to the concourse, into the current battle), an up and a down button that step
// through the battles the pilot may fly, a label naming the hotspot under the pointer,
// the battle's title lines and a galaxy panel that builds itself up each time the
// battle changes. Two layouts: 320x200 and the VEK98 640x480 one.
#pragma once

#include "ravik/xactor.h"
#include "ravik/xinput.h"

#include <cstdint>

struct VekShellHead;

enum { TOURDESK_GALAXIES = 20, TOURDESK_HOTSPOTS = 4 };

// A seam for tests: what the room draws and plays through; the defaults are the
// frontend's shade, the delta drawer, the font printer and the effects player.
struct TourDeskOps {
    // Darkens the rectangle with the talk shade.
    void (*shade_rect)(const RavikRect* rect);
    // Draws the galaxy image with its top-left at (x, y), clipped to clip.
    void (*draw_image)(RavikActor* image, const RavikRect* clip, int16_t x, int16_t y);
    // Prints the text centred in the rectangle in the font and colour.
    void (*print_centered)(const char* text, const RavikRect* rect, int16_t font, int16_t colour);
    // Plays frontend effect `number` (1-19) at the volume; other numbers do nothing.
    void (*play_sfx)(uint8_t number, int16_t volume);
};
void tourdesk_Set_Ops(const TourDeskOps* ops);  // null restores the defaults

// The room's set-up; ends with VekTourDesk_RunView, or with library error 6 (logged
// with the missing name) and no view.
void tourdesk_TourDesk(VekShellHead* head);

int16_t tourdesk_iupdate_TourDesk(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                  int16_t right, int16_t x, int16_t y);
void tourdesk_iuser_TourDesk(RavikInput* input, int32_t frame);
void tourdesk_user_Door(RavikActor* actor, int32_t frame);
void tourdesk_user_Title(RavikActor* actor, int32_t frame);
int16_t tourdesk_draw_Title(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                            int16_t flag);
void tourdesk_user_Battle(RavikActor* actor, int32_t frame);
int16_t tourdesk_draw_Battle(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                             int16_t flag);
int16_t tourdesk_draw_Battle_Text(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                  int16_t y, int16_t flag);
void tourdesk_end_View(uint32_t frame);

// The label's text number of a hotspot id (-1 for none), and its text ("" for none).
int16_t tourdesk_Title_Number(int16_t id);
const char* tourdesk_Title_Text(int16_t id);

// The open room (null while it is not open).
struct TourDeskRoom {
    RavikActor* desk;
    RavikActor* door[2];
    RavikActor* buttons;      // "upbutton" / "todbttn"
    RavikActor* down_button;  // "dnbutton" (VEK98 only)
    RavikActor* title;
    RavikActor* battle_text;
    RavikActor* galaxy;
    RavikActor* galaxy_art[TOURDESK_GALAXIES];
    RavikInput* parent;
    RavikInput* hotspot[TOURDESK_HOTSPOTS];
};
extern TourDeskRoom tourdesk_room;
extern int16_t cur_tour_battle;
extern int32_t tour_time;
// Forgets the room (start-up and tests; frees nothing).
void tourdesk_Reset(void);
