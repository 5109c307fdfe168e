// Craft dynamics (speed, turning) for one frame.
#pragma once

void dynamix_planedynamics(void);
