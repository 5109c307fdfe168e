// Weapons fire of every craft for one frame.
#pragma once

void laser_weaponsfire(void);
