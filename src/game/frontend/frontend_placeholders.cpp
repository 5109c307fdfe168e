// Stand-ins for frontend modules that are not built yet. Each definition leaves this
// file when its module arrives.
#include "app/vek_diagnostics.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shipext.h"
#include "game/frontend/soundext.h"
#include "ravik/xerror.h"

// ---- Frontend sound resources: no music resource file is open yet ----
void soundext_Prep_Sound_Scene(int16_t) {}
void soundext_Open_Sound_Scene(int16_t) {}
void soundext_Close_Sound_Scene(int16_t, int16_t) {}
void soundext_Open_Post_Ozmel(int16_t) {}
void soundext_Close_Post_Ozmel(void) {}

// ---- Campaign model and pilot files: no pilot, no campaign ----
void shipext_Mission_Enter(int16_t) {}
int16_t shipext_Mission_Exit(int16_t scene, int16_t) { return scene == 2 ? 123 : scene == 3 ? 134 : 110; }
int16_t shipext_Mission_Outcome(void) { return 0; }
void shipext_Reset_Battle_Results(void) {}
bool shipext_Is_Mission_Success(void) { return false; }
bool shipext_Is_Player_OK(void) { return true; }
void shipext_Link_Pilot(void) {}
bool shipext_Read_Temp_Pilot(void) { return false; }
void shipext_Update_Pilot(void) {}
void shipext_Set_Mission_Cutscenes(void) {}
int16_t shipext_Next_Battle_Cutscene(void) { return 110; }
void shipext_Validate_Tour_Battle(void) {}
void shipext_Delete_Temp_Pilot(void) {}
void shipext_Open_Ships(void) {}
void shipext_Close_Ships(void) {}
void shipext_Get_Pilot_Name(char name[16]) { name[0] = '\0'; }
int16_t shipext_Get_Pilot_Difficulty(void) { return 1; }

// ---- Frontend texts ----
void textext_Open_Text_Ext(void) {}
void textext_Close_Text_Ext(void) {}
void textext_Open_Text_Ext_Scene(int16_t) {}
void textext_Close_Text_Ext_Scene(int16_t) {}

// ---- Rooms not built yet: their resources count as missing ----
namespace {
void room_not_built(const char* room)
{
    VekDiagnostics_Log(0, "[SHELL] room %s is not available\n", room);
    xerror_Set_Ravik_Error(RAVIK_ERR_RESOURCE);
}
} // namespace

void title_Title(VekShellHead*) { room_not_built("title"); }
void veklogo_VekLogo(VekShellHead*) { room_not_built("logo"); }
void credits_Credits(VekShellHead*) { room_not_built("credits"); }
void register_Register(VekShellHead*) { room_not_built("register"); }
void mainmenu_Main_Menu(VekShellHead*) { room_not_built("main menu"); }
void train_Train(VekShellHead*) { room_not_built("training"); }
void map_Map(VekShellHead*) { room_not_built("map"); }
void combat_Combat(VekShellHead*) { room_not_built("combat"); }
void filmview_FilmView(VekShellHead*) { room_not_built("film view"); }
void blueprnt_Blueprint(VekShellHead*) { room_not_built("blueprint"); }
void tourdesk_TourDesk(VekShellHead*) { room_not_built("tour desk"); }
void brief_Brief(VekShellHead*) { room_not_built("briefing"); }
void talk_Talk(VekShellHead*) { room_not_built("talk"); }
void debrief_Debrief(VekShellHead*) { room_not_built("debriefing"); }
void armship_ArmShip(VekShellHead*) { room_not_built("arm ship"); }
void play1_Play1(VekShellHead*) { room_not_built("film"); }
void computer_Do_Computer_Dialog(void) {}
