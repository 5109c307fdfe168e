/*
 * Brings up the library's modules on top of ClassicVideo for tests that need a whole scene, and
 * takes them down again. The constructor creates them one after the other and sets ok_ only at its
 * very end; the destructor destroys them in the opposite order. Tests move time forward with
 * ticks() and read the picture back with SceneScreenRows().
 */
#include "ravik/support/scene_rig.h"

#include "ravik/ravik_task.h"
#include "ravik/xactanim.h"
#include "ravik/xactcust.h"
#include "ravik/xactdelt.h"
#include "ravik/xactor.h"
#include "ravik/xbtnchk.h"
#include "ravik/xbtnpush.h"
#include "ravik/xbtnsldr.h"
#include "ravik/xbtnstr.h"
#include "ravik/xbtntext.h"
#include "ravik/xcanvas.h"
#include "ravik/xcursor.h"
#include "ravik/xdialog.h"
#include "ravik/xerror.h"
#include "ravik/xfade.h"
#include "ravik/xfilm.h"
#include "ravik/xfont.h"
#include "ravik/xinpcall.h"
#include "ravik/xinput.h"
#include "ravik/xio.h"
#include "ravik/xremap.h"
#include "ravik/xres.h"
#include "ravik/xsound.h"
#include "ravik/xtimer.h"
#include "ravik/xview.h"
#include "ravik/xviewadd.h"

// A step that reports failure returns at once with ok_ still false, so a test has to check ok()
// before using the rig.
SceneRig::SceneRig(const ClassicVideoOptions& options) : video(options)
{
    if (!video.ok())
        return;
    // Error and exit state belong to the library, not to the rig; clearing them keeps one test's
    // state out of the next.
    xerror_Clear_Ravik_Error();
    xerror_Clear_Ravik_Exit();
    xres_Create_Resource_Module();
    xremap_Create_Remap_Module();
    xtimer_Create_Timer_Interrupt();
    xio_Create_IO_Module();
    if (!xcursor_Create_Cursor_Module())
        return;
    if (xfade_Create_Fade_Module() != 1)
        return;
    xfont_Create_Font_Module();
    xactor_Create_Actor_Module();
    xactanim_Create_Anim_Actor_Module();
    xactdelt_Create_Delta_Actor_Module();
    xactcust_Create_Custom_Actor_Module();
    xsound_Open_Sound();
    // Stops at the first module that fails; the input module comes before the button types.
    if (!xinput_Create_Input_Module() || !xbtnpush_Create_Button_Module() || !xbtnchk_Create_Check_Button_Module() ||
        !xbtnsldr_Create_Slider_Button_Module() || !xbtnstr_Create_String_Button_Module() ||
        !xbtntext_Create_Text_Button_Module())
        return;
    xdialog_Create_Dialog_Module();
    if (!xview_Create_View_Module())
        return;
    xinpcall_Clear_Active_Input();
    ok_ = true;
}

// `video` is a member and is destroyed after this body, so the host still exists while the modules
// are taken down.
SceneRig::~SceneRig()
{
    // Tasks go first, while the modules are still there.
    ravik_task_clear_all();
    xview_Destroy_View_Module();
    xdialog_Destroy_Dialog_Module();
    xbtntext_Destroy_Text_Button_Module();
    xbtnstr_Destroy_String_Button_Module();
    xbtnsldr_Destroy_Slider_Button_Module();
    xbtnchk_Destroy_Check_Button_Module();
    xbtnpush_Destroy_Button_Module();
    xinput_Destroy_Input_Module();
    xinpcall_Clear_Active_Input();
    xsound_Close_Sound();
    xactcust_Destroy_Custom_Actor_Module();
    xactdelt_Destroy_Delta_Actor_Module();
    xactanim_Destroy_Anim_Actor_Module();
    xactor_Destroy_Actor_Module();
    xfont_Destroy_Font_Module();
    xfade_Destroy_Fade_Module();
    xcursor_Destroy_Cursor_Module();
    xio_Destroy_IO_Module();
    xtimer_Destroy_Timer_Interrupt();
    xremap_Destroy_Remap_Module();
    xres_Destroy_Resource_Module();
    xerror_Clear_Ravik_Error();
    xerror_Clear_Ravik_Exit();
}

// Widened before the multiplication, so a large count does not overflow an int. A negative n would
// become a huge advance.
void SceneRig::ticks(int n) { video.host.advance_us(uint64_t(n) * RAVIK_TICK_US); }

std::vector<std::string> SceneScreenRows(int x, int y, int w, int h)
{
    // The bitmap's own width is passed as the distance between rows, while w is just the part to
    // dump.
    return ClassicDumpRows(xbm_Lock_Bitmap(&screen_bm_gbl), screen_bm_gbl.width, x, y, w, h);
}
