// The campaign model, pilot files and craft lists as the shell and the frontend glue
// call them, and the frontend texts (placeholders until that module is built).
#pragma once

#include "game/frontend/campaign.h"
#include "game/frontend/pilot.h"
#include "game/frontend/ships.h"

#include <cstdint>

// Frontend texts.
void textext_Open_Text_Ext(void);
void textext_Close_Text_Ext(void);
void textext_Open_Text_Ext_Scene(int16_t scene);
void textext_Close_Text_Ext_Scene(int16_t scene);
