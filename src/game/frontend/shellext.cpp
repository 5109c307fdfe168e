/*
 * Opens and closes the frontend library around the run and around each scene, and holds helpers
 * that scenes use to end themselves. The shell reaches the four open and close functions through a
 * replaceable ops table, in the order library open, scene open, scene close, library close. s_open
 * tells whether the library is up, while the head behind sHead_gbl carries the resources, scene
 * numbers and sudden_end. That flag is set when a scene is cut short, read by the scene close to
 * push a fade, and cleared by the next scene open. The head may be null, which the code here
 * allows for.
 */
#include "game/frontend/shellext.h"

#include "game/frontend/foption.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shell.h"
#include "game/frontend/shipext.h"
#include "game/frontend/soundext.h"
#include "game/frontend/textext.h"
#include "game/render/rtsvga2.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "ravik/xactanim.h"
#include "ravik/xactor.h"
#include "ravik/xcanvas.h"
#include "ravik/xcursor.h"
#include "ravik/xdialog.h"
#include "ravik/xdirty.h"
#include "ravik/xerror.h"
#include "ravik/xfade.h"
#include "ravik/xfont.h"
#include "ravik/xio.h"
#include "ravik/xpal.h"
#include "ravik/xremap.h"
#include "ravik/xres.h"
#include "ravik/xstyle.h"
#include "ravik/xtimer.h"
#include "ravik/xview.h"
#include "services/vek_diagnostics.h"
#include "services/vek_profile.h"
#include "services/vek_storage.h"

#include <cstdio>

namespace {
const VekShellLibraryOps kDefaultLibraryOps = {shellext_Open_Ravik, shellext_Close_Ravik, shellext_Open_Ravik_Scene,
                                               shellext_Close_Ravik_Scene};
VekShellLibraryOps s_ops = kDefaultLibraryOps;
// Set only after the modules opened without an error, so after a failed open shellext_Close_Ravik
// returns at once.
bool s_open;

// Scene to skip, then the scene to run instead. A 0 in the first column ends the list, so code 0
// is never converted.
const int16_t transition_check[][2] = {{120, 121}, {130, 131}, {270, 4}, {0, 0}};

// Limits for the whole path: "resource/" takes 9 characters, which leaves 54 for a resource name
// and 62 for a file name.
enum { kResourcePathMax = 63, kFilePathMax = 71 };

// Neither display takes a screenshot from the frontend.
void screenshot_vek95(void) { (void)rtsvga2_takeScreenshot(); }

// "resource/<name>" into out; false (logged) when it does not fit in max characters.
bool compose_path(char* out, size_t size, const char* name, size_t max)
{
    if (!name) return false;
    int n = snprintf(out, size, "resource/%s", name);
    // snprintf returns the length the full path needs even when it cuts it, so cut paths are
    // caught too. A 55-character resource name gives 64, above 63, and is refused although the
    // 65-byte buffer would hold it.
    if (n < 0 || (size_t)n > max) {
        VekDiagnostics_Log(0, "[SHELL] resource path too long: %s\n", name);
        return false;
    }
    return true;
}
} // namespace

// Copies the struct, so the caller's may go away. The pointer from VekShell_LibraryOps stays valid
// and shows the ops now in force.
void VekShell_SetLibraryOps(const VekShellLibraryOps* ops) { s_ops = ops ? *ops : kDefaultLibraryOps; }
const VekShellLibraryOps* VekShell_LibraryOps(void) { return &s_ops; }
bool shellext_Is_Open(void) { return s_open; }

// Returns the library error if the modules failed, else the result of shellext_Load_Preferences.
// Without a head the sound, ships and text still open, but no palette, actors or fonts are loaded.
int16_t shellext_Open_Ravik(void* ignored, int16_t no_music, int16_t music_argument)
{
    (void)ignored;
    const VekFrontendProfile* profile = VekProfile_Frontend();
    VekGameShell_OpenFrontendModules();
    if (xerror_Is_Ravik_Error()) return xerror_Get_Ravik_Error();
    s_open = true;
    xio_Set_Screenshot_Hook(VekProfile_UsesVek98Frontend() ? VekGameVek98_CaptureScreenshot : screenshot_vek95);
    VekShellHead* head = sHead_gbl;
    RavikRect bounds;
    xcanvas_Get_Drawing_Canvas_Bounds(&bounds);
    // Starting in scene 140 leaves the screen as it is instead of blanking it.
    if (!head || head->current_scene != 140) {
        xcanvas_Erase_Canvas();
        xpal_Set_Screen_RGB(0, 0, 0, 0, 0);
        xcanvas_Copy_Screen_To_Video(&bounds);
    }
    if (no_music == 0) soundext_Open_Post_Ozmel(music_argument);
    shipext_Open_Ships();
    textext_Open_Text_Ext();
    xtimer_Set_Frame_Rate(20);
    if (xcursor_Is_Cursor_Visible()) xcursor_Hide_Cursor();
    if (head) {
        // Opened before the lookups below, which ask for their resources by name and are handed no
        // file.
        head->empire = shellext_Open_Empire_Resource("empire.rxa");
        head->palette = xpal_Res_Palette("standard");
        head->icons = xactanim_Res_Anim_Actor("icons", &bounds, 0, 0, 0);
        head->cursors = xactanim_Res_Anim_Actor("cursors", &bounds, 0, 0, 0);
        head->main_font = 0;
        (void)xfont_Res_Font("font8", 0);
        head->small_font = 1;
        (void)xfont_Res_Font("font6", 1);
        if (profile->font_count > 2) {
            (void)xfont_Res_Font("font18", 2);
            (void)xfont_Res_Font("font12", 3);
        }
        (void)xfont_Set_Font(0);
        if (head->palette) xpal_Set_Screen_Palette(head->palette);
        xremap_Remap_Interface();
        xio_Flush_Input();
        xdirty_Dirty_Master_Rect(&bounds);
        (void)xdirty_Set_Dirty_Merge();
        xdirty_Max_Dirty_List();
        // These three calls do not end the objects' lives: the icons go to the style next, and
        // shellext_Close_Ravik frees the palette and both actors itself.
        if (head->palette) (void)xpal_Free_Palette_From_System(head->palette);
        if (head->icons) xactor_Free_Actor_From_System(head->icons);
        if (head->cursors) xactor_Free_Actor_From_System(head->cursors);
        xstyle_Style_Set_Icon_Actor(head->icons);
    }
    xcanvas_Enable_Screen_Diff();
    xcursor_Set_Cursor(0);
    return shellext_Load_Preferences();
}

// Returns at once unless the library is open, so a second close in a row changes nothing. The
// palette and actors are freed before their resource file is closed, and the head's pointers are
// nulled so that nothing reaches the freed objects through them.
void shellext_Close_Ravik(int16_t keep_music)
{
    if (!s_open) return;
    xcanvas_Disable_Screen_Diff();
    VekShellHead* head = sHead_gbl;
    if (head) {
        if (head->palette) xpal_Free_Palette(head->palette);
        // The style draws its icons from the icon actor: it no longer has one once the
        // actor is freed.
        if (head->icons && style_actor_gbl == head->icons) xstyle_Style_Clear_Icon_Actor();
        if (head->icons) xactor_Free_Actor(head->icons);
        if (head->cursors) xactor_Free_Actor(head->cursors);
        if (head->empire) xres_Close_Resource(head->empire);
        head->palette = nullptr;
        head->icons = head->cursors = nullptr;
        head->empire = nullptr;
    }
    textext_Close_Text_Ext();
    shipext_Close_Ships();
    if (keep_music == 0) soundext_Close_Post_Ozmel();
    // With scene 290 current, the picture on the screen is left standing.
    if (!head || head->current_scene != 290) {
        RavikRect bounds;
        xcanvas_Get_Drawing_Canvas_Bounds(&bounds);
        xcanvas_Erase_Canvas();
        xcanvas_Copy_Screen_To_Video(&bounds);
    }
    VekGameShell_CloseFrontendModules();
    xio_Set_Screenshot_Hook(nullptr);
    s_open = false;
}

// Exit and sudden_end are cleared so that the previous scene's values are not taken for this
// one's. The escape function is installed again for each scene.
void shellext_Open_Ravik_Scene(int16_t scene)
{
    xerror_Clear_Ravik_Escape();
    xerror_Clear_Ravik_Exit();
    xerror_Set_Ravik_Escape_Function(shellext_escape_VEK);
    if (sHead_gbl) {
        sHead_gbl->current_scene = scene;
        sHead_gbl->sudden_end = 0;
    }
    soundext_Open_Sound_Scene(scene);
    textext_Open_Text_Ext_Scene(scene);
}

// The Ravik exit must still hold the scene's code here, because the sound close is told where the
// scene leads. The fade is pushed last, after text and sound are closed.
void shellext_Close_Ravik_Scene(int16_t scene)
{
    textext_Close_Text_Ext_Scene(scene);
    soundext_Close_Sound_Scene(scene, shellext_Scene_Sound_Exit(scene, xerror_Get_Ravik_Exit()));
    if (sHead_gbl) {
        sHead_gbl->last_scene = scene;
        if (sHead_gbl->sudden_end) VekShell_PushSuddenSceneFadeTask();
    }
}

// Reports a flight as 270 to the sound code: scene 180 leaving with 4 gives 270, while scene 270
// leaving with 4 gives 4.
int16_t shellext_Scene_Sound_Exit(int16_t scene, int16_t code)
{
    if (scene != 270 && (code == 2 || code == 3 || code == 4 || code == 290)) return 270;
    return code;
}

// During a dialog or a fade, or before the view's time has passed 0, escape only hands back the
// pending exit code. Otherwise it starts the computer and returns -1.
int16_t shellext_escape_VEK(void)
{
    if (xdialog_Is_Active_Dialog() || xfade_Fade_Active() || xview_Get_View_Time() <= 0) return xerror_Get_Ravik_Exit();
    (void)VekComputer_Begin();
    return -1;
}

bool shellext_Check_Cur_Scene(int16_t scene) { return sHead_gbl && sHead_gbl->current_scene == scene; }
int16_t shellext_Get_Cur_Scene(void) { return sHead_gbl ? sHead_gbl->current_scene : 0; }
bool shellext_Check_Last_Scene(int16_t scene) { return sHead_gbl && sHead_gbl->last_scene == scene; }
int16_t shellext_Get_Last_Scene(void) { return sHead_gbl ? sHead_gbl->last_scene : 0; }

int16_t shellext_Sudden_Scene_End(void)
{
    if (sHead_gbl) sHead_gbl->sudden_end = 1;
    return 1;
}

int16_t shellext_Is_Sudden_Scene_End(void) { return sHead_gbl ? sHead_gbl->sudden_end : 0; }

// Enter (13), Space (32) or a released mouse button gives 1; without them the caller's own result
// passes through.
int16_t shellext_Is_Scene_Exit(int16_t result)
{
    uint16_t key = xio_Get_Free_Key();
    if (key == 13 || key == 32 || xio_Right_Button_Release() || xio_Left_Button_Release()) return 1;
    return result;
}

// Enter or the right button chooses skip, Space or the left button chooses next, and both mark a
// sudden end so that the close fades. Reaching at_end also gives next but leaves the flag alone.
// The target is written only when the result is true.
bool shellext_Check_Scene_Exit(int16_t* out, int16_t next, int16_t skip, int16_t at_end)
{
    uint16_t key = xio_Get_Key();
    if (xerror_Get_Ravik_Exit() == 0) return false;
    if (key == 13 || xio_Right_Button_Release()) {
        (void)shellext_Sudden_Scene_End();
        *out = skip;
        return true;
    }
    if (key == 32 || xio_Left_Button_Release()) {
        (void)shellext_Sudden_Scene_End();
        *out = next;
        return true;
    }
    if (at_end) {
        *out = next;
        return true;
    }
    return false;
}

// Changes a code only while the transitions option is 0: 120 becomes 121, 130 becomes 131 and 270
// becomes 4. The lookup is done once, not repeated on the result. Sound is prepared for the
// skipped scene's code, so a caller that wants the new scene's sound prepares that afterwards.
int16_t shellext_Convert_Transition(int16_t code, int16_t set_sudden)
{
    if (options_gbl.word[VEK_OPT_TRANSITIONS] != 0) return code;
    for (int i = 0; transition_check[i][0] != 0; ++i) {
        if (transition_check[i][0] != code) continue;
        if (set_sudden) (void)shellext_Sudden_Scene_End();
        soundext_Prep_Sound_Scene(code);
        return transition_check[i][1];
    }
    return code;
}

RavikResFile* shellext_Open_Empire_Resource(const char* name)
{
    char path[kResourcePathMax + 2];
    if (!compose_path(path, sizeof(path), name, kResourcePathMax)) return nullptr;
    return xres_Open_Resource(path);
}

// Null also when the path was refused, in which case storage is not asked at all.
NimbraVfsFile* shellext_Open_Empire_File(const char* name, const char* mode)
{
    char path[kFilePathMax + 2];
    if (!compose_path(path, sizeof(path), name, kFilePathMax)) return nullptr;
    return VekStorage_Open(VEK_STORAGE_FRONTEND, path, mode);
}
