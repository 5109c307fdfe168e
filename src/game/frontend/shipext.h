// The campaign model, pilot files and craft lists as the shell and the frontend glue
// call them: one include for the three records the rooms share.
#pragma once

#include "game/frontend/campaign.h"
#include "game/frontend/pilot.h"
#include "game/frontend/ships.h"
