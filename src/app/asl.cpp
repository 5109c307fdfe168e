/*
 * Brings up the modules the frontend runs on, tears them down again, and plugs both actions into
 * the game shell as function pointers. Opening registers the bail hook, sets up the classic
 * display, creates the modules with sizes taken from the frontend profile, and ends by marking the
 * whole canvas dirty. Normal close and bail share one teardown list. A module added to the opener
 * needs its destroy call at the mirrored place in that list.
 */
#include "app/asl.h"

#include "app/vek_classic_display.h"
#include "game/sound/gamesnd.h"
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
#include "ravik/xdirty.h"
#include "ravik/xerror.h"
#include "ravik/xfade.h"
#include "ravik/xfiledir.h"
#include "ravik/xfont.h"
#include "ravik/xinput.h"
#include "ravik/xio.h"
#include "ravik/xmouse.h"
#include "ravik/xpal.h"
#include "ravik/xrect.h"
#include "ravik/xremap.h"
#include "ravik/xres.h"
#include "ravik/xsurface.h"
#include "ravik/xtimer.h"
#include "ravik/xvesa.h"
#include "ravik/xviewadd.h"
#include "services/vek_diagnostics.h"
#include "services/vek_profile.h"

namespace {

// The same library error is set for a failed display and for a failed surface module, so the code
// alone does not tell which of the two went wrong.
enum { kDirtyListEntries = 64, kLibraryErrorDisplay = 12 };

void destroy_modules(void)
{
    xfiledir_Destroy_Directory_Module();
    xview_Destroy_View_Module();
    xfont_Destroy_Font_Module();
    xactcust_Destroy_Custom_Actor_Module();
    xactdelt_Destroy_Delta_Actor_Module();
    xactanim_Destroy_Anim_Actor_Module();
    xactor_Destroy_Actor_Module();
    xbtnchk_Destroy_Check_Button_Module();
    xbtntext_Destroy_Text_Button_Module();
    xbtnsldr_Destroy_Slider_Button_Module();
    xbtnstr_Destroy_String_Button_Module();
    xbtnpush_Destroy_Button_Module();
    xdialog_Destroy_Dialog_Module();
    xinput_Destroy_Input_Module();
    xsurface_Destroy_Surface_Module();
    xcanvas_Destroy_Canvas_Module();
    xdirty_Destroy_Dirty_List_Module();
    xcursor_Destroy_Cursor_Module();
    xfade_Destroy_Fade_Module();
    xremap_Destroy_Remap_Module();
    xpal_Destroy_Palette_Module();
    xres_Destroy_Resource_Module();
    xio_Destroy_IO_Module();
    xtimer_Destroy_Timer_Interrupt();
    xvesa_Destroy_VESA_Module();
}

// Adapter for the library's hook, which takes a function without a result; the 1 is dropped here.
void bail(void) { (void)asl_Case_Bail(); }

void open_asl(void)
{
    const VekFrontendProfile* profile = VekProfile_Frontend();
    // The cast to uint16_t keeps the low 16 bits, so a scratch size of -4096 is logged as 0xF000.
    VekDiagnostics_Log(2, "[ASL] frontend VESA=0x%X canvas=%dx%d scratch=0x%X fonts=%u\n", (unsigned)profile->vesa_mode,
                       (int)profile->canvas_width, (int)profile->canvas_height,
                       (unsigned)(uint16_t)profile->scratch_size, (unsigned)profile->font_count);
    // Registered ahead of the first creation, so that a bail raised while the modules are coming
    // up already finds the teardown.
    xerror_Set_Ravik_Bail_Function(bail);
    if (!VekClassicDisplay_InitializeFrontend()) {
        xerror_Set_Ravik_Error(kLibraryErrorDisplay);
        return;
    }
    xvesa_Create_Vesa_Module(profile->vesa_mode);
    (void)xmouse_MS_Initialize_Mouse();
    xtimer_Create_Timer_Interrupt();
    xio_Create_IO_Module();
    xres_Create_Resource_Module();
    xpal_Create_Palette_Module();
    xremap_Create_Remap_Module();
    (void)xfade_Create_Fade_Module();
    (void)xcursor_Create_Cursor_Module();
    (void)xdirty_Create_Dirty_List_Module(kDirtyListEntries);
    (void)xcanvas_Create_Canvas_Module(profile->scratch_size, profile->canvas_width, profile->canvas_height, true);
    // On this path the modules created above stay up: the opener undoes nothing itself.
    if (!xsurface_Create_Surface_Module(profile->surface_flag != 0)) {
        xerror_Set_Ravik_Error(kLibraryErrorDisplay);
        return;
    }
    (void)xinput_Create_Input_Module();
    xdialog_Create_Dialog_Module();
    (void)xbtnpush_Create_Button_Module();
    (void)xbtnstr_Create_String_Button_Module();
    (void)xbtnsldr_Create_Slider_Button_Module();
    (void)xbtntext_Create_Text_Button_Module();
    (void)xbtnchk_Create_Check_Button_Module();
    xactor_Create_Actor_Module();
    xactanim_Create_Anim_Actor_Module();
    xactdelt_Create_Delta_Actor_Module();
    xactcust_Create_Custom_Actor_Module();
    xfont_Create_Font_Module();
    (void)xview_Create_View_Module();
    xfiledir_Create_Directory_Module();

    xcanvas_Erase_Canvas();
    xio_Flush_Input();
    RavikRect all;
    // The bounds are read back from the canvas module, so the master rectangle follows the canvas
    // and not a second copy of the profile's size.
    xcanvas_Get_Drawing_Canvas_Bounds(&all);
    xdirty_Dirty_Master_Rect(&all);
    (void)xdirty_Set_Dirty_Merge();
    xdirty_Max_Dirty_List();
}

void close_asl(void) { destroy_modules(); }

} // namespace

// Writes two slots and leaves the rest of the shell as it was.
void asl_FillGameShell(VekGameShell* shell)
{
    shell->open_frontend_modules = open_asl;
    shell->close_frontend_modules = close_asl;
}

int asl_Case_Bail(void)
{
    destroy_modules();
    gamesnd_Close_Pre_Ozmel();
    return 1;
}
