// Puts mouse flight's virtual stick somewhere: virtual-stick flight at sensitivity 5
// (127/256 of a stick step per count), one frame of motion after the stick became
// valid. (10, -4) gives the stick (5, -2).
#pragma once

void VekTestMouseFlight_SetStick(float dx, float dy);
