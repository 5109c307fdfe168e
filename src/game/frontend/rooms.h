// The frontend's room tasks: each room is a task whose first step builds the room's
// scene (which pushes the view task above it) and whose second step tears it down.
#pragma once

#include <cstdint>

struct VekShellHead;

// Every room task's state starts with the shell head.
struct VekRoomTaskState {
    VekShellHead* head;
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
void* VekComputer_Begin(void);

// The training bonus countdown pushed from flight; 1 while it runs.
extern uint8_t bonus_countdown_active;
struct VekBonusCountdownState {
    uint16_t accumulated;
    uint8_t wait;
};
void* VekBonusCountdown_Begin(void);

// The rooms' set-up functions (each builds its scene and pushes the view through the
// room's RunView). Rooms not built yet report their resources missing: library error 6.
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
void play1_Play1(VekShellHead* head);
void computer_Do_Computer_Dialog(void);
