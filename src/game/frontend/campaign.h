// The campaign model: the tour of duty with its 20 battles, which battles are open,
// the mission chosen for the next flight with its craft, officer and launch film, the
// last flight's result and medals, and the queue of cutscenes after a tour mission. It
// prepares the flight's records before a flight and turns the outcome into the next
// scene after it. Main thread only.
#pragma once

#include "ravik/xrect.h"

#include <cstddef>
#include <cstdint>

struct RavikActor;
struct RavikResFile;

enum : int32_t {
    VEK_MISSION_NAME_SIZE = 16,
    VEK_CUTSCENE_QUEUE = 12,
    VEK_TOUR_BATTLES = 20,
    VEK_FLIGHT_PILOT_NAME_SIZE = 21,
};

extern char mission_name[VEK_MISSION_NAME_SIZE];
extern int16_t mission_ship;
extern int16_t mission_launch;
extern int16_t mission_outcome;
extern int16_t mission_officer;
extern int16_t battle_medal;
extern int16_t battle_secret_medal;
extern int16_t battle_cutscene[VEK_CUTSCENE_QUEUE];
extern int16_t cur_battle_cutscene;
extern int16_t num_battle_cutscenes;

// Start values of the mission state and an empty queue (start-up and tests).
void VekCampaign_Reset(void);

// Mission state.
void shipext_Set_Mission_Name(const char* name);
const char* shipext_Get_Mission_Name(void);
// "mission/" + mission_name + ".vek" into out; its length (cut to size - 1).
int32_t shipext_Get_Mission_Path(char* out, size_t size);
void shipext_Set_Mission_Ship(int16_t slot);
int16_t shipext_Get_Mission_Ship(void);
void shipext_Set_Mission_Launch(int16_t v);
int16_t shipext_Is_Mission_Launch(void);
void shipext_Set_Mission_Outcome(int16_t v);
int16_t shipext_Get_Mission_Outcome(void);
void shipext_Set_Mission_Officer(int16_t v);
int16_t shipext_Get_Mission_Officer(void);
void shipext_Set_TOD_Medal(int16_t v);
int16_t shipext_Get_TOD_Medal(void);
void shipext_Set_Secret_Medal(int16_t v);
int16_t shipext_Get_Secret_Medal(void);
void shipext_Get_Launch_Name(char* out, size_t size);
void shipext_Get_Weapon_Select_Name(char* out, size_t size);
RavikResFile* shipext_Open_Launch_Resource(void);
void shipext_Reset_Battle_Results(void);
// The flight's outcome byte.
int16_t shipext_Mission_Outcome(void);
bool shipext_Is_Player_OK(void);
bool shipext_Is_Combat_Mission_Success(void);
bool shipext_Is_Mission_Success(void);
// Opens "mission/" + name in the flight data for reading.
struct NimbraVfsFile;
NimbraVfsFile* shipext_Open_Mission_File(const char* name);

// Tour.
bool shipext_Valid_Battle(int16_t b);
bool shipext_Valid_Incomplete_Battle(int16_t b);
// The unlock rule alone, by the pilot's battle states.
bool VekCampaign_BattleOpen(int32_t b);
bool shipext_Is_Mission_Disk1(void);
bool shipext_Is_Mission_Disk2(void);
int16_t shipext_Get_Tour_Battle(void);
int16_t shipext_Get_Tour_Battle_Size(int16_t b);
bool shipext_Find_Battle(void);
bool shipext_Next_Battle(void);
bool shipext_Last_Battle(void);
bool shipext_Set_Tour_Battle(void);
void shipext_Validate_Tour_Battle(void);
int16_t shipext_Refly_Tour_Mission(void);
bool shipext_Is_Tour_Battle_End(void);
void shipext_Get_Battle_Mission_Name(char* out, size_t size);
void shipext_Get_Battle_Title(char* out, size_t size, int16_t n);
void shipext_Get_Battle_Ship_Name(char* out, size_t size);
RavikActor* shipext_Get_Battle_Galaxy_Image(void);
void shipext_Get_Battle_Galaxy_Name(char* out, size_t size);
// Left, top, right, bottom of paragraph 2 string 2; the empty rectangle (logged) when
// the string is not four integers.
void shipext_Get_Battle_Galaxy_Rect(RavikRect* rect);
// The rectangle a galaxy string describes; false (rect empty) when malformed.
bool VekCampaign_ParseGalaxyRect(const char* text, RavikRect* rect);

// Flight entry and exit.
void shipext_Find_Mission_Ship(void);
void shipext_Mission_Enter(int16_t scene);
int16_t shipext_Mission_Exit(int16_t scene, int16_t outcome);
void shipext_Link_Pilot(void);

// Cutscenes.
void shipext_Set_Mission_Cutscenes(void);
int16_t shipext_Set_Tourdesk_Cutscene(void);
int16_t shipext_Get_Tour_Cutscene(void);
void shipext_Clear_Battle_Cutscenes(void);
void shipext_Add_Battle_Cutscene(int16_t scene);
// The entry at the read position, which then advances; 110 (logged) past the end.
int16_t shipext_Next_Battle_Cutscene(void);
