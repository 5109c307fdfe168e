// The briefing room (scenes 179 and 180): the briefing hall's film with the mission's
// briefing map playing on the table, and five hotspots: the concourse, the launch, the
// full-screen map and the two officers. Scene 179 first shows a notice. The launch
// saves the pilot (and the temporary pilot the debriefing reads back) before it leaves.
// The doors and the hotspot label work the same way in the debriefing room.
#pragma once

#include "ravik/xactor.h"
#include "ravik/xfilm.h"
#include "ravik/xinput.h"

#include <cstdint>

struct VekShellHead;

enum { BRIEF_HOTSPOTS = 5, BRIEF_DOORS = 2 };

int16_t brief_film_Callback(RavikFilm* film, RavikFilmObject* object);
int16_t brief_iupdate_Brief(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                            int16_t right, int16_t x, int16_t y);
void brief_iuser_Brief(RavikInput* input, int32_t frame);
void brief_user_Door(RavikActor* door, int32_t frame);
void brief_user_Title(RavikActor* label, int32_t frame);
int16_t brief_draw_Title(RavikActor* label, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                         int16_t draw);
void brief_idraw_Notice(RavikInput* dialog, RavikRect* frame, RavikRect* clip, int16_t draw);
void brief_iuser_Notice(RavikInput* button, int32_t frame);

// The launch hotspot's exit: 275 with a beam or warhead choice, else 270 with a launch
// film, else 4.
int16_t brief_Launch_Exit(void);
// Saves the pilot for a launch: the backup or the update, then a fresh temporary pilot
// (the old one removed first, so a failed write never leaves a stale one).
void brief_Save_For_Launch(void);
// The label text number of a hotspot (-1 for none).
int16_t brief_Label_Text(int16_t n);

// A hotspot label's drawing: its picture (when it has one), then the text twice, moved
// by (1, 1) in colour 16 and in place in colour 15 (none for text -1).
int16_t brief_draw_Label(RavikActor* label, RavikActorDrawFunction picture, int16_t text_number,
                         const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y, int16_t draw);

// The open room's pieces (null when absent).
RavikInput* brief_Hotspot(int16_t n);
RavikActor* brief_Door(int16_t n);
RavikActor* brief_Title_Actor(void);
RavikInput* brief_Notice(void);
