/*
 * Supplies a constant interrupt period; setup and teardown do nothing.
 */
#include "ozmel/oz_timer.h"

int OzTimer_Init(OzmelEngine*)
{
    return 0;
}

int OzTimer_Deinit(OzmelEngine*)
{
    return 0;
}

int32_t OzTimer_GetUsecPerInt(void)
{
    return 8060;
}
