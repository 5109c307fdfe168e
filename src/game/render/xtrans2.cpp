#include "game/render/xtrans2.h"

#include "game/render/logbuf2.h"

uint8_t* xtransdataptr;
int32_t leftsidedata1[XTRANS2_RUN_ROWS], rightsidedata1[XTRANS2_RUN_ROWS];
int32_t leftsidedata2[XTRANS2_RUN_ROWS], rightsidedata2[XTRANS2_RUN_ROWS];
int32_t* leftside = leftsidedata1;
int32_t* rightside = rightsidedata1;

void xtrans2_clearruntable(void)
{
    for (int32_t row = 0; row < pixelsdeep && row < XTRANS2_RUN_ROWS; row++) {
        leftside[row] = 0;
        rightside[row] = pixelswide;
    }
}
