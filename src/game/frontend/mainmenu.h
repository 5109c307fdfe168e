// The concourse (scene 110): a film with eight doors. The pointer over a door opens it
// with a sound and names it on a plate; a button released over it leaves for the
// door's scene. Two layouts: 320x200 and the VEK98 640x480 one.
#pragma once

#include "ravik/xactor.h"
#include "ravik/xinput.h"

#include <cstddef>
#include <cstdint>

struct VekShellHead;

enum { MAINMENU_DOORS = 8 };

struct MainMenuLayout {
    const char* container;
    const char* film;
    const char* plate_frame;  // a DELT actor of the film made non-refreshable, or null
    const char* door[MAINMENU_DOORS];
    int16_t width, height;
    int16_t pointer_x, pointer_y;
    int16_t rect[MAINMENU_DOORS][4];  // left, top, right, bottom
    int16_t exit[MAINMENU_DOORS];
    int32_t text[MAINMENU_DOORS];     // used for doors 3 to 7
    int16_t font;
    int16_t film_door;                // its use also sets mission outcome 16
};

extern const MainMenuLayout mainmenu_layout_vek95;
extern const MainMenuLayout mainmenu_layout_vek98;
extern const int16_t door_volume[MAINMENU_DOORS];

// Door inputs: the update takes the pointer (mode 4, so also bare moves over it); the
// user function leaves when the input was activated.
int16_t mainmenu_iupdate_MainMenu(RavikInput* input, RavikRect* frame, RavikRect* clip, uint16_t key, int16_t left,
                                  int16_t right, int16_t x, int16_t y);
void mainmenu_iuser_MainMenu(RavikInput* input, int32_t frame);
void mainmenu_user_Door(RavikActor* actor, int32_t frame);
void mainmenu_user_Title(RavikActor* actor, int32_t frame);
int16_t mainmenu_draw_Title(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                            int16_t flag);
void mainmenu_end_View(uint32_t frame);

// The plate's text for a door ("" for none).
void mainmenu_Plate_Text(int16_t door, char* out, size_t size);

// The open room's layout, door actors, door inputs (null when absent) and plate.
const MainMenuLayout* mainmenu_Layout(void);
RavikActor* mainmenu_Door_Actor(int16_t door);
RavikInput* mainmenu_Door_Input(int16_t door);
RavikActor* mainmenu_Title_Actor(void);
