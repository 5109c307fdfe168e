// The training room (scenes 121 and 122): a monitor cycling through the course
// briefing, the training high scores and a scripted flight of the course, a small
// turning view of the training craft, arrows for craft and level, a helmet that starts
// the flight and a door back to the concourse.
#pragma once

#include "game/frontend/score_tables.h"
#include "ravik/xactor.h"
#include "ravik/xinput.h"

#include <cstddef>
#include <cstdint>

struct VekShellHead;

enum { TRAIN_BUTTONS = 6, TRAIN_CYCLE = 768, TRAIN_SCORE_NAME = 33 };

struct TrainRoom {
    RavikActor* helmet;        // second film word: the launch flag
    RavikActor* button[TRAIN_BUTTONS];
    RavikActor* arrow_actor;
    RavikInput* world_input;
    RavikInput* monitor_input;
    RavikInput* button_input[TRAIN_BUTTONS];
    int32_t film_length;
};
extern TrainRoom train_room;
extern int32_t train_mode;
extern int32_t train_time;
extern int16_t train_help;
extern int32_t train_monitor_needs_clear;
extern char train_score_name[VEK_SCORE_ENTRIES][TRAIN_SCORE_NAME];
extern int32_t train_score_points[VEK_SCORE_ENTRIES];
extern int16_t train_score_level[VEK_SCORE_ENTRIES];
// The pilot's highest training level for the craft last launched (the map room reads it).
extern int16_t train_pilot_medal_status;

// A seam for tests: what the room prints and plays through, so tests can record it.
struct TrainOps {
    // Prints the text centred in the rectangle in the font and colour (xfont_Print_Centered_Text).
    void (*print_centered)(const char* text, const RavikRect* rect, int16_t font, int16_t colour);
    // Prints the text from (x, y), clipped to the canvas (xfont_Print_Clipped_Text).
    void (*print_at)(const char* text, int16_t x, int16_t y, int16_t font, int16_t colour);
    // Plays frontend effect `number` (1-19) at the volume; other numbers do nothing.
    void (*play_sfx)(uint8_t number, int16_t volume);
    // Stops frontend effect `number`.
    void (*stop_sfx)(uint8_t number);
};
void train_Set_Ops(const TrainOps* ops);  // null restores the defaults
// Forgets the room and puts the built-in high-score table back (tests, start-up).
void train_Reset(void);

void train_Train(VekShellHead* head);
// The monitor clock's step: `clicked` when the monitor was selected this frame.
void train_Step_Monitor(bool clicked);

int16_t train_iupdate_Train(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                            int16_t right, int16_t x, int16_t y);
void train_iuser_Train(RavikInput* input, int32_t frame);
int16_t train_iupdate_Train_Screen(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                   int16_t right, int16_t x, int16_t y);
void train_iuser_Train_Screen(RavikInput* input, int32_t frame);
void train_idraw_Train_Screen(RavikInput* input, RavikRect* rect, RavikRect* clip, int16_t draw);
int16_t train_film_Train_Callback(struct RavikFilm* film, struct RavikFilmObject* object);
int16_t train_draw_Train_Help(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                              int16_t flag);
void train_user_Train_Clam(RavikActor* actor, int32_t frame);
void train_user_Train_Light(RavikActor* actor, int32_t frame);
void train_user_Train_Helmet(RavikActor* actor, int32_t frame);
void train_end_Train_View(uint32_t frame);

