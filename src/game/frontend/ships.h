// The craft and mission lists of the training room, the combat chamber and the
// blueprint room: the paragraph groups that describe each craft slot and tour battle,
// which entries the player is offered, the selection kept in the pilot record, the
// names, models and preview positions of the selected entry. Main thread only.
#pragma once

#include "ravik/xmem.h"

#include <cstddef>
#include <cstdint>

enum : int32_t {
    VEK_SHIP_SLOTS = 12,          // craft slots 0-11
    VEK_SHIP_ENTRIES = 32,        // then tour battles 12-31
    VEK_BLUEPRINT_SETS = 4,
    VEK_SHIP_TEXT = 80,           // room for one paragraph string
};

// Paragraph-group handles: craft slots 0-11, tour battles 12-31 (0 when absent).
extern RavikHandle ship_info[VEK_SHIP_ENTRIES];
extern RavikHandle blueprint_info[VEK_BLUEPRINT_SETS];
extern int16_t blueprint_count[VEK_BLUEPRINT_SETS];
extern int16_t num_blueprint_ships;
extern int16_t blueprint_ship;
extern int16_t blueprint_component;
extern int16_t num_blueprint_components;

// Forgets every group, name plate and selection without freeing (start-up and tests).
void VekShips_Reset(void);
// Puts a loaded group behind an entry (0 removes it); the caller keeps no ownership.
void VekShips_SetGroup(int32_t entry, RavikHandle group);
void VekShips_SetBlueprintGroup(int32_t set, RavikHandle group);
// String `string` of paragraph `paragraph` of an entry's group into out ("" when the
// group or string is missing); the number of strings of that paragraph (0 when none).
void VekShips_GetString(int32_t entry, int32_t paragraph, int32_t string, char* out, size_t size);
int32_t VekShips_CountStrings(int32_t entry, int32_t paragraph);

// The cached name plate of a craft slot; null when not loaded.
struct RavikActor;
RavikActor* VekShips_Plate(int32_t slot);

// Reads `count` decimal integers separated by white space (leading and trailing white
// space allowed, nothing else), each within lo..hi. False, out untouched, otherwise.
bool VekShips_ParseInts(const char* text, int32_t* out, int32_t count, int32_t lo, int32_t hi);

void shipext_Open_Ships(void);
void shipext_Close_Ships(void);
bool shipext_Is_Ship(int16_t slot);
bool shipext_Is_Ship_Available(int16_t slot);
// Opens "ship%d.rxa" (slot + 1), or "battle%d.rxa" (slot - 11) above 11.
struct RavikResFile;
RavikResFile* shipext_Open_Ship_Resource(int16_t slot);
void shipext_Get_Ship_Name(char* out, size_t size, int16_t slot, int16_t paragraph, int16_t string);
// The preview position of a string of an entry's group; (0, 0, 30) when absent or
// malformed. Entries above 11 read the selected blueprint entry instead.
void shipext_Get_Ship_Pos(int16_t entry, int16_t paragraph, int16_t string, int32_t* x, int32_t* y, int32_t* z);

// Training.
int16_t shipext_Get_Train_Ship(void);
void shipext_Next_Train_Ship(void);
void shipext_Last_Train_Ship(void);
void shipext_Next_Train_Level(void);
void shipext_Last_Train_Level(void);
int16_t shipext_Get_Train_Level(void);
void shipext_Get_Train_Ship_Name(char* out, size_t size);
void shipext_Init_Train_Ship_Name(void);
void shipext_Show_Train_Ship_Name(void);
void shipext_Get_Train_Ship_SHP(void);
void shipext_Get_Train_Course_SHP(void);
void shipext_Get_Train_Ship_Pos(int32_t* x, int32_t* y, int32_t* z);
// The course briefing the training monitor shows under the craft and level: the
// training course lines of the frontend texts, the same for every craft and level
// (no lines while the texts are not open).
int16_t shipext_Num_Train_Mission_Text_Lines(void);
void shipext_Get_Train_Mission_Text(char* out, size_t size, int16_t line);

// Combat chamber.
int16_t shipext_Get_Combat_Ship(void);
bool shipext_Is_Combat_Ship_Tour(void);
int16_t shipext_Get_Combat_Mission(void);
int16_t shipext_Num_Combat_Missions(void);
void shipext_Next_Combat_Ship(void);
void shipext_Last_Combat_Ship(void);
void shipext_Next_Combat_Mission(void);
void shipext_Last_Combat_Mission(void);
void shipext_Get_Combat_Mission_Name(char* out, size_t size);
void shipext_Get_Combat_Mission_Text(char* out, size_t size, int16_t n);
int16_t shipext_Num_Combat_Mission_Text_Lines(void);
void shipext_Get_Combat_Ship_Name(char* out, size_t size);
void shipext_Init_Combat_Ship_Name(void);
void shipext_Show_Combat_Ship_Name(void);
void shipext_Get_Combat_Ship_SHP(void);
void shipext_Get_Combat_Ship_Pos(int32_t* x, int32_t* y, int32_t* z);

// Blueprint room.
void shipext_Open_Blueprint_Ships(void);
void shipext_Close_Blueprint_Ships(void);
int16_t shipext_Get_Blueprint_Ship(void);
void shipext_Set_Blueprint_Ship(int16_t entry);
void shipext_Next_Blueprint_Ship(void);
void shipext_Last_Blueprint_Ship(void);
void shipext_Get_Blueprint_Ship_SHP(void);
void shipext_Get_Blueprint_Ship_Name(char* out, size_t size);
void shipext_Get_Blueprint_Ship_Line(char* out, size_t size, int16_t n);
int16_t shipext_Get_Num_Blueprint_Ship_Lines(void);
void shipext_Get_Blueprint_Index(int16_t* set, int16_t* index);
void shipext_Set_Num_Blueprint_Components(int16_t n);
int16_t shipext_Next_Blueprint_Component(void);
int16_t shipext_Last_Blueprint_Component(void);
int16_t shipext_Get_Blueprint_Component(void);
