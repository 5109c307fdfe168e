// The pilot AI's frame.
#pragma once

// Runs the pilot AI of every craft for one AI period.
void pai_updateplaneai(void);
