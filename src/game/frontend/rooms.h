// The frontend's room tasks: each room is a task whose first step builds the room's
// scene (the set-up calls the room's RunView, which pushes the view task above it) and
// whose second step, or end, tears it down.
#pragma once

#include <cstdint>

struct VekShellHead;
struct RavikResFile;
struct RavikInput;

// The start every room state shares: the shell head first.
struct VekRoomTaskState {
    VekShellHead* head;
    uint8_t started;
};

// The room states after the shell head, in their stored order (pointers 64-bit, flags
// bytes, sets 32-bit).
struct VekTitleState {
    VekShellHead* head;
    RavikResFile* resource;
    uint8_t started;
};
typedef VekTitleState VekLogoState;
typedef VekTitleState VekFilmViewState;
struct VekCreditsState {
    VekShellHead* head;
    RavikResFile* resource;
    RavikResFile* second;
    uint8_t view;           // the view ran: its settings are put back
    int32_t saved_set;
    uint8_t started;
    uint8_t set_selected;   // saved_set is selected again at the end
};
struct VekRegisterState {
    VekShellHead* head;
    RavikResFile* resource;
    uint8_t vek98;
    int32_t phase;          // 0 set-up, 1 view, 2 tear-down
    uint8_t view_pushed;
};
struct VekMainMenuState {
    VekShellHead* head;
    RavikResFile* resource;
    uint8_t started;
    uint8_t vek98;
};
struct VekPreviewRoomState {  // training and blueprint
    VekShellHead* head;
    uint8_t started;
    RavikResFile* resource;
    uint8_t surface;        // set 1 was selected: set 0 again at the end
};
struct VekMapState {
    VekShellHead* head;
    uint8_t started;
};
struct VekCombatState {
    VekShellHead* head;
    uint8_t started;
    RavikResFile* resource;
    RavikResFile* second;
    uint8_t surface;
};
struct VekTourDeskState {
    VekShellHead* head;
    uint8_t started;
    uint8_t surface;
};
struct VekBriefState {
    VekShellHead* head;
    RavikInput* dialog;     // the notice dialog, or null
    uint8_t surface;
    int16_t x, y;           // pointer position after the notice
    int32_t phase;          // 0 to 3
};
struct VekTalkState {
    VekShellHead* head;
    uint8_t started;
    RavikResFile* resource;
};
struct VekDebriefState {
    VekShellHead* head;
    uint8_t started;
    RavikResFile* resource;
    uint8_t surface;
};
struct VekArmShipState {
    VekShellHead* head;
    RavikResFile* resource;
    int32_t saved_set;
    uint8_t started;
};

// Push the room's task and store the head: the state, or null when the stack is full.
void* VekTitle_Begin(VekShellHead* head);
void* VekLogo_Begin(VekShellHead* head);
void* VekCredits_Begin(VekShellHead* head);
void* VekRegister_Begin(VekShellHead* head);
void* VekMainMenu_Begin(VekShellHead* head);
void* VekTrain_Begin(VekShellHead* head);
void* VekMap_Begin(VekShellHead* head);
void* VekCombat_Begin(VekShellHead* head);
void* VekFilmView_Begin(VekShellHead* head);
void* VekBlueprint_Begin(VekShellHead* head);
void* VekTourDesk_Begin(VekShellHead* head);
void* VekBrief_Begin(VekShellHead* head);
void* VekTalk_Begin(VekShellHead* head);
void* VekDebrief_Begin(VekShellHead* head);
void* VekArmShip_Begin(VekShellHead* head);
void* VekFilm_Begin(VekShellHead* head);
void* VekComputer_Begin(void);  // the options computer (computer.h)

// RunView: called by a room's set-up with the room's task on top; keeps what the
// teardown releases and pushes the view task. With ok false (or a missing name) the
// library error 6 is set and no view is pushed.
void VekTitle_RunView(RavikResFile* resource, const char* film, bool ok);
void VekLogo_RunView(RavikResFile* resource, bool ok);
void VekCredits_RunView(RavikResFile* resource, RavikResFile* second, bool ok);
void VekRegister_RunView(RavikResFile* resource, const char* missing);
void VekMainMenu_RunView(RavikResFile* resource, const char* missing);
void VekTrain_RunView(RavikResFile* resource, uint8_t surface);
void VekMap_RunView(void);
void VekCombat_RunView(RavikResFile* resource, RavikResFile* second, uint8_t surface);
void VekFilmView_RunView(RavikResFile* resource, bool ok);
void VekBlueprint_RunView(RavikResFile* resource, uint8_t surface);
void VekTourDesk_RunView(uint8_t surface);
// Stores the four values; with a notice dialog pushes it (phase 1), else phase 2.
void VekBrief_RunView(RavikInput* dialog, uint8_t surface, int16_t x, int16_t y);
void VekTalk_RunView(RavikResFile* resource);
void VekDebrief_RunView(RavikResFile* resource, uint8_t surface);
void VekArmShip_RunView(RavikResFile* resource, bool ok);
// The title crawl's stream file: "astream\os1-v3.wrk" when a folder "astream" or
// "ASTREAM" is in the frontend data, else "stream\os1-v3.wrk".
const char* VekTitle_StreamFile(void);

// The training bonus countdown pushed from flight; 1 while it runs.
extern uint8_t bonus_countdown_active;
struct VekBonusCountdownState {
    uint16_t accumulated;
    uint8_t wait;
};
void* VekBonusCountdown_Begin(void);
// What advances the countdown each step (the training gates by default; tests put a
// scripted one in). Null restores the default.
void VekBonusCountdown_SetAdvance(void (*advance)(void));

// The rooms' set-up functions (each builds its scene and pushes the view through the
// room's RunView). A room whose resources are missing reports library error 6 and
// pushes no view.
void title_Title(VekShellHead* head);
void veklogo_VekLogo(VekShellHead* head);
void credits_Credits(VekShellHead* head);
void register_Register(VekShellHead* head);
void mainmenu_Main_Menu(VekShellHead* head);
void train_Train(VekShellHead* head);
void map_Map(VekShellHead* head);
void combat_Combat(VekShellHead* head);
void filmview_FilmView(VekShellHead* head);
void blueprnt_Blueprint(VekShellHead* head);
void tourdesk_TourDesk(VekShellHead* head);
void brief_Brief(VekShellHead* head);
void talk_Talk(VekShellHead* head);
void debrief_Debrief(VekShellHead* head);
void armship_ArmShip(VekShellHead* head);
void armship_Close_File(void);           // the arm-ship room's own container
int16_t play1_Play1(VekShellHead* head);  // the film player

// What the room teardowns release of the rooms' own modules.
void bpflight_Close_Flight_Engine(void);  // the 3D preview engine
void combat_Free_Scores(void);            // the combat chamber's score records
void talk_Free_Speech_Sound(void);        // the officer's voice
int16_t player_Free_Brief_Display(void);  // the briefing display
void player_Free_Display_Map(void);       // the briefing map's text slots
void brief_end_View(uint32_t frame);      // the briefing's view update
void title_Free_Title(void);              // the crawl's bitmap and text
void veklogo_Free_VekLogo(void);          // the logo's background, forgets the fly-in actor
void credits_Free_Credits(void);          // the star buffer and the credits text
