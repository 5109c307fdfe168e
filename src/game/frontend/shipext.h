// The campaign model, pilot files and craft lists as the shell and the frontend glue
// call them. Until those modules are built their calls are neutral placeholders.
#pragma once

#include <cstdint>

void shipext_Mission_Enter(int16_t scene);
// The next scene after a flight of the scene with the outcome.
int16_t shipext_Mission_Exit(int16_t scene, int16_t outcome);
int16_t shipext_Mission_Outcome(void);
void shipext_Reset_Battle_Results(void);
bool shipext_Is_Mission_Success(void);
bool shipext_Is_Player_OK(void);
void shipext_Link_Pilot(void);
bool shipext_Read_Temp_Pilot(void);
void shipext_Update_Pilot(void);
void shipext_Set_Mission_Cutscenes(void);
int16_t shipext_Next_Battle_Cutscene(void);
void shipext_Validate_Tour_Battle(void);
void shipext_Delete_Temp_Pilot(void);
void shipext_Open_Ships(void);
void shipext_Close_Ships(void);
// The current pilot's name into 16 bytes (empty when none) and difficulty.
void shipext_Get_Pilot_Name(char name[16]);
int16_t shipext_Get_Pilot_Difficulty(void);

// Frontend texts.
void textext_Open_Text_Ext(void);
void textext_Close_Text_Ext(void);
void textext_Open_Text_Ext_Scene(int16_t scene);
void textext_Close_Text_Ext_Scene(int16_t scene);
