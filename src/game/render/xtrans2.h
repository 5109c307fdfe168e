// The scan converter's work block and per-row run tables. Until the scan converter is
// built, only the run tables and their reset exist.
#pragma once

#include <cstdint>

extern uint8_t* xtransdataptr;

enum : int32_t { XTRANS2_RUN_ROWS = 480 };
// Left and right x of what the previous frame drew in each row of the view: set 1 for
// the main view, set 2 for the picture-in-picture, selected by `leftside`/`rightside`.
extern int32_t leftsidedata1[XTRANS2_RUN_ROWS], rightsidedata1[XTRANS2_RUN_ROWS];
extern int32_t leftsidedata2[XTRANS2_RUN_ROWS], rightsidedata2[XTRANS2_RUN_ROWS];
extern int32_t* leftside;
extern int32_t* rightside;

// Sets, for each row of the view, the left entry to 0 and the right entry to the view
// width, so that the next frame clears the whole view.
void xtrans2_clearruntable(void);
