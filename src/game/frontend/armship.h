// The arm-ship room (scene 275): over the craft's weapon-selection film the player
// steps through the beam weapons and warheads the mission allows and leaves towards
// the flight or back to the room it came from. Always on the 320x200 surface set.
#pragma once

#include "ravik/xactor.h"
#include "ravik/xfilm.h"
#include "ravik/xinput.h"

#include <cstddef>
#include <cstdint>

enum { ARMSHIP_BUTTONS = 6 };

extern const int16_t torp_state[7];

int16_t armship_film_ArmShip_Callback(RavikFilm* film, RavikFilmObject* object);
int16_t armship_iupdate_ArmShip(RavikInput* input, RavikRect* rect, RavikRect* clip, uint16_t key, int16_t button1,
                                int16_t button2, int16_t x, int16_t y);
void armship_iuser_ArmShip(RavikInput* input, int32_t frame);
void armship_iuser_Arm_Info(RavikInput* input, int32_t frame);
void armship_idraw_Arm_Info(RavikInput* input, RavikRect* rect, RavikRect* clip, int16_t draw);
void armship_user_ArmShip(RavikActor* actor, int32_t frame);
int16_t armship_draw_ArmShip(RavikActor* actor, const RavikRect* rect, const RavikRect* clip, int16_t x, int16_t y,
                             int16_t draw);
void armship_end_ArmShip_View(uint32_t frame);

// The warhead display's state for a choice 1 to 7; -1 (the display stays) otherwise.
int16_t armship_Torp_State(int16_t choice);
// The two frontend text numbers naming a choice (-1: no line) for name actor 10 or 11.
void armship_Name_Texts(int16_t id_word, int16_t choice, int16_t* first, int16_t* second);

RavikInput* armship_Button(int16_t id);
RavikInput* armship_Info(void);
RavikActor* armship_Name_Actor(int16_t id_word);
