// Movement of every object for one frame.
#pragma once

void move_moveobjects(void);
