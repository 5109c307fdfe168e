// The blueprint room (scene 150): the craft the pilot knows about, one at a time, as a
// large turning preview with its name, size and description, a projector image and a
// door back to the concourse. Two layouts: 320x200 and the VEK98 640x480 one.
#pragma once

#include "ravik/xactor.h"
#include "ravik/xinput.h"

#include <cstdint>

struct VekShellHead;

enum { BLUEPRINT_BUTTONS = 4, BLUEPRINT_INFO_FRAMES = 320, BLUEPRINT_PROJECTOR_GROUP = 11 };

struct BlueprintRoom {
    RavikActor* title_actor;
    RavikActor* door_actor;
    RavikActor* door_back_actor;
    RavikActor* arrow_actor;
    RavikActor* ship_name_actor;
    RavikActor* ship_comp_actor;
    RavikActor* ship_info_actor;
    RavikInput* world_input;
    RavikInput* button_input[BLUEPRINT_BUTTONS];
    RavikInput* door_input;
};
extern BlueprintRoom blueprint_room;
extern int16_t blueprint_info_time;
extern int16_t blueprint_info_ship;
extern int32_t blueprint_info_size;

// A seam for tests: what the room prints and plays through, so tests can record it.
struct BlueprintOps {
    // Prints the text centred in the rectangle in the font and colour.
    void (*print_centered)(const char* text, const RavikRect* rect, int16_t font, int16_t colour);
    // Plays frontend effect `number` (1-19) at the volume; other numbers do nothing.
    void (*play_sfx)(uint8_t number, int16_t volume);
};
void blueprnt_Set_Ops(const BlueprintOps* ops);  // null restores the defaults
void blueprnt_Reset(void);

void blueprnt_Blueprint(VekShellHead* head);
// The displayed size for a largest extent e: v = e x 1605 (64-bit), then to 5 below
// 100 x 65536 and to 50 from it.
int32_t blueprnt_Size_For_Extent(int64_t extent);
int32_t blueprnt_Flight_Object_Size(void);

int16_t blueprnt_iupdate_Blueprint(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                   int16_t right, int16_t x, int16_t y);
void blueprnt_iuser_Blueprint(RavikInput* input, int32_t frame);
int16_t blueprnt_iupdate_Blueprint_Door(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key,
                                        int16_t left, int16_t right, int16_t x, int16_t y);
void blueprnt_iuser_Blueprint_Door(RavikInput* input, int32_t frame);
int16_t blueprnt_film_Blueprint_Callback(struct RavikFilm* film, struct RavikFilmObject* object);
int16_t blueprnt_draw_Blueprint_Title(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                      int16_t y, int16_t flag);
void blueprnt_user_Blueprint_Door(RavikActor* actor, int32_t frame);
void blueprnt_user_Blueprint_Projector(RavikActor* actor, int32_t frame);
int16_t blueprnt_draw_Blueprint_Text(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                     int16_t y, int16_t flag);
void blueprnt_user_Blueprint_Info(RavikActor* actor, int32_t frame);
int16_t blueprnt_draw_Blueprint_Info(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x,
                                     int16_t y, int16_t flag);
void blueprnt_end_Blueprint_View(uint32_t frame);
// The fade colour of an item starting at frame `start` at information time t.
int16_t blueprnt_Fade_Colour(int32_t t, int32_t start);
