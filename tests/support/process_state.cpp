#include "support/process_state.h"

#include "platform/nimbra_log.h"
#include "ravik/xerror.h"
#include "ravik/xpal.h"
#include "services/vek_profile.h"
#include "vek98/vek98_display.h"

void VekTest_ResetProcessState(void)
{
    // A pending bail is dropped, not run: its function belongs to the case that left it.
    xerror_Set_Ravik_Bail_Function(nullptr);
    xerror_Run_Pending_Bail();
    assertion_fired_gbl = 0;
    xerror_Set_Assertion_Level(0);
    xerror_Clear_Ravik_Error();
    xerror_Clear_Ravik_Exit();
    xerror_Clear_Ravik_Escape();
    xpal_Reset_Retrace_Grid();
    Nimbra_ResetQuitFlags();
    Nimbra_SetHeadless(nullptr);
    Vek98Display_SetHeadless(false);
    VekProfile_Reset();
}
