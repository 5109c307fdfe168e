// The combat chamber (scenes 131 and 132): a monitor cycling through the mission
// briefing, the mission's high scores and one of four scripted combat flights, a small
// turning view of the combat craft, labels for craft and mission, arrows, a helmet that
// launches the mission and a door back to the concourse.
#pragma once

#include "game/frontend/score_tables.h"
#include "ravik/xactor.h"
#include "ravik/xinput.h"

#include <cstdint>

struct VekShellHead;

enum { COMBAT_BUTTONS = 6, COMBAT_INPUTS = 8, COMBAT_CYCLE = 640, COMBAT_SCORE_RECORDS = VEK_COMBAT_SAVE_MAX };

struct CombatRoom {
    RavikActor* helmet;  // second film word: the launch flag
    RavikActor* button[COMBAT_BUTTONS];
    RavikActor* arrow_actor;
    RavikActor* back_actor;
    RavikInput* world_input;
    RavikInput* monitor_input;
    RavikInput* button_input[COMBAT_INPUTS];
};
extern CombatRoom combat_room;
extern int32_t combat_mode;
extern int32_t combat_time;
extern int32_t combat_round;
extern int16_t combat_help;
extern int32_t combat_monitor_needs_clear;
extern int16_t combat_score_id;
extern int16_t combat_num_scores;
extern VekCombatScoreTable* combat_score_data;

// A seam for tests: what the room prints and plays through, so tests can record it.
struct CombatOps {
    // Prints the text centred in the rectangle in the font and colour (xfont_Print_Centered_Text).
    void (*print_centered)(const char* text, const RavikRect* rect, int16_t font, int16_t colour);
    // Prints the text from (x, y), clipped to the canvas (xfont_Print_Clipped_Text).
    void (*print_at)(const char* text, int16_t x, int16_t y, int16_t font, int16_t colour);
    // Plays frontend effect `number` (1-19) at the volume; other numbers do nothing.
    void (*play_sfx)(uint8_t number, int16_t volume);
    // Stops frontend effect `number`.
    void (*stop_sfx)(uint8_t number);
};
void combat_Set_Ops(const CombatOps* ops);  // null restores the defaults
// Forgets the room and the edition it was built for, and frees the score records.
void combat_Reset(void);

void combat_Combat(VekShellHead* head);
void combat_Load_Combat_High_Scores(void);
void combat_Free_Scores(void);
// The monitor clock's step: `clicked` when the monitor was selected this frame.
void combat_Step_Monitor(bool clicked);
// The craft name as the label shows it: cut at its first "(" and a blank before it.
void combat_Label_Name(const char* name, char* out, size_t size);
// The name of the flight matrix the next combat flight plays.
void combat_Flight_Name(char* out, size_t size);

int16_t combat_iupdate_Combat(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                              int16_t right, int16_t x, int16_t y);
void combat_iuser_Combat(RavikInput* input, int32_t frame);
void combat_idraw_Combat(RavikInput* input, RavikRect* rect, RavikRect* clip, int16_t draw);
int16_t combat_iupdate_Combat_Screen(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                     int16_t right, int16_t x, int16_t y);
void combat_iuser_Combat_Screen(RavikInput* input, int32_t frame);
void combat_idraw_Combat_Screen(RavikInput* input, RavikRect* rect, RavikRect* clip, int16_t draw);
int16_t combat_film_Combat_Callback(struct RavikFilm* film, struct RavikFilmObject* object);
int16_t combat_draw_Combat_Help(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                                int16_t flag);
int16_t combat_draw_Combat_Back(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                                int16_t flag);
void combat_user_Combat_Light(RavikActor* actor, int32_t frame);
void combat_user_Combat_Helmet(RavikActor* actor, int32_t frame);
void combat_end_Combat_View(uint32_t frame);
