// Stand-ins for flight modules that are not built yet: their globals with start
// values and their calls with neutral results. Each definition leaves this file when
// its module arrives.
#include "game/flight/gate.h"
#include "game/flight/modelmesh.h"
#include "game/frontend/rooms.h"
#include "game/flight/pai.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_music.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_replay_recording.h"

// ---- Flight frame ----
uint16_t screenXRes;
uint16_t screenYRes;
uint16_t bytesPerPixel = 1;
uint16_t screenMemWidth;
uint32_t vesa_page_size = 0xFFFFFFFFu;
int32_t lightX, lightY, lightZ;
int32_t objecteyex, objecteyey, objecteyez;
uint8_t special_features_flag;
int32_t worldx, worldy, worldz;
int32_t objectsize;
uint16_t gatecolor;
int32_t localLights[VEK_LOCAL_LIGHTS][4];
uint16_t localLightCnt;

int32_t int386(int32_t, const void*, void*) { return 0; }

// ---- Flight task ----
uint8_t musicenabled;
uint8_t sfxenabled;
uint8_t voiceenabled;
char resourcedir[VEK_RESOURCE_DIR_SIZE];
uint8_t hyperspaceflag;
char missionfilename[256];

// ---- Pilot AI ----
void pai_updateplaneai(void) {}
void pai_setupcraftaivars(uint16_t) {}
void pai_initplan(uint16_t) {}

// ---- Training gates ----
void gate_updatecourseprogress(void) {}

// ---- Replay recording limits ----
int32_t VekReplayRecording_KeyStartsInfoPayload(uint16_t) { return 0; }

// ---- Flight switches ----
int16_t maingameflag;
uint8_t cheatingflag;
uint8_t inflight_collision = 1;
uint8_t inflight_invulnerable;
uint8_t inflight_unlimited;
int16_t starshipexplodetail = 16383;

// ---- Flight music routines: no flight music state is kept yet ----
void vek_updatemusic(void) {}
void vek_updatemusic_vek98(void) {}

// ---- Flight task entry: no flight runs yet ----
void* VekFlightTask_Begin(int32_t) { return nullptr; }
uint8_t transitions_on = 1;

// ---- Training bonus countdown: ends at once ----
void gate_updategateanimations(void) { bonus_countdown_active = 0; }
