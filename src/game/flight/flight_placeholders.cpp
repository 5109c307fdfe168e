// Stand-ins for flight modules that are not built yet: their globals with start
// values and their calls with neutral results. Each definition leaves this file when
// its module arrives.
#include "game/flight/dynamix.h"
#include "game/flight/fediskio.h"
#include "game/flight/gate.h"
#include "game/flight/staticobj.h"
#include "game/flight/move.h"
#include "game/flight/modelmesh.h"
#include "game/frontend/rooms.h"
#include "game/flight/pai.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_task.h"

// ---- Renderer diagnostics switch ----
uint8_t special_features_flag;
int32_t objectsize;
uint16_t gatecolor;

// ---- Flight task ----
uint8_t musicenabled;
uint8_t sfxenabled;
uint8_t voiceenabled;
char resourcedir[VEK_RESOURCE_DIR_SIZE];
char pilotname[21];

// ---- Flight switches ----
int16_t maingameflag;
uint8_t cheatingflag;
uint8_t inflight_collision = 1;
uint8_t inflight_invulnerable;
uint8_t inflight_unlimited;
int16_t starshipexplodetail = 16383;
