// The debriefing room (scene 190): after a tour mission, hotspots back towards the next
// briefing, to the two officers' debriefing talks and to flying again; the officer
// figures turn towards the player while their hotspot is under the pointer.
#pragma once

#include "ravik/xactor.h"
#include "ravik/xfilm.h"
#include "ravik/xinput.h"

#include <cstdint>

enum { DEBRIEF_HOTSPOTS = 4 };

int16_t debrief_film_Callback(RavikFilm* film, RavikFilmObject* object);
int16_t debrief_iupdate_Debrief(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                int16_t right, int16_t x, int16_t y);
void debrief_iuser_Debrief(RavikInput* input, int32_t frame);
void debrief_user_Door(RavikActor* door, int32_t frame);
void debrief_user_Title(RavikActor* label, int32_t frame);
int16_t debrief_draw_Title(RavikActor* label, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                           int16_t draw);
void debrief_user_Officer(RavikActor* figure, int32_t frame);
void debrief_end_View(uint32_t frame);

// The exit a recorded choice leaves with, after its pilot-file effects.
int16_t debrief_Apply_Choice(int16_t code);
// The label text number of a hotspot (-1 for none).
int16_t debrief_Label_Text(int16_t n);
// The frame a figure shows for its counter (id word 0 to 3), and its z-plane (0: left).
int16_t debrief_Figure_Frame(int16_t id, int16_t counter, int16_t* z_plane);

RavikInput* debrief_Hotspot(int16_t n);
RavikActor* debrief_Door(int16_t n);
RavikActor* debrief_Title_Actor(void);
