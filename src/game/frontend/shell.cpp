/*
 * Runs the frontend as a state machine inside one task: a step picks a scene, starts a child task
 * for it and, once that child is gone, closes the scene and turns its exit code into the next
 * scene number. Rooms and films go CHOOSE, CLOSING, CONVERT; flights pass through START_FLIGHT and
 * BACK_FROM_FLIGHT before CLOSING. Progress lives in the task's VekShellHead, which sHead_gbl also
 * shows to the library callbacks. A refused task is not returned as a failure: it sets the Ravik
 * error, which CHOOSE reads to end the shell. VekShell_Begin comes first, because its step opens
 * sound, library and streams.
 */
#include "game/frontend/shell.h"

#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/frontend/foption.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shellext.h"
#include "game/frontend/shipext.h"
#include "game/frontend/soundext.h"
#include "game/frontend/vek_frontend_globals.h"
#include "game/render/vek_flight_resolution.h"
#include "game/sound/frontend_wave_stream.h"
#include "game/sound/gamesnd.h"
#include "game/sound/vek_music_policy.h"
#include "game/vek_game_vek98.h"
#include "ravik/ravik_task.h"
#include "ravik/xcanvas.h"
#include "ravik/xcursor.h"
#include "ravik/xerror.h"
#include "ravik/xfade.h"
#include "ravik/xpal.h"
#include "ravik/xstream.h"
#include "ravik/xsurface.h"
#include "ravik/xview.h"
#include "ravik/xviewadd.h"
#include "services/vek_diagnostics.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"
#include "services/vek_storage.h"

#include <cstdlib>
#include <cstring>

VekShellHead* sHead_gbl = nullptr;

namespace {
ShellProgramExitHook s_exit_hook;

// Shared by the first open and the reopening after a flight, so both give the stream engine the
// same size.
enum { kStreamBuffer = 0x200000 };

#define ROOM(n, b) {n, VEK_SHELL_ROOM, b}
#define FILM(n) {n, VEK_SHELL_FILM, VekFilm_Begin}
#define FILMND(n) {n, VEK_SHELL_FILM_NO_DIFF, VekFilm_Begin}
#define FLIGHT(n) {n, VEK_SHELL_FLIGHT, nullptr}

// Several rows share one Begin: the seven map scenes use VekMap_Begin and both film kinds use
// VekFilm_Begin, so VekShell_ReplaceSceneBegin on either pointer changes the whole group. A new
// flight also needs a place in is_flight, because state_choose decides by that test before it
// looks here.
const VekSceneEntry kSceneTable[] = {
    FLIGHT(2), FLIGHT(3), FLIGHT(4), FLIGHT(290),
    ROOM(8, VekTitle_Begin), ROOM(80, VekLogo_Begin), ROOM(90, VekCredits_Begin), ROOM(91, VekCredits_Begin),
    ROOM(100, VekRegister_Begin), ROOM(101, VekRegister_Begin), ROOM(110, VekMainMenu_Begin),
    ROOM(121, VekTrain_Begin), ROOM(122, VekTrain_Begin),
    ROOM(123, VekMap_Begin), ROOM(133, VekMap_Begin), ROOM(134, VekMap_Begin), ROOM(135, VekMap_Begin),
    ROOM(136, VekMap_Begin), ROOM(137, VekMap_Begin), ROOM(181, VekMap_Begin),
    ROOM(131, VekCombat_Begin), ROOM(132, VekCombat_Begin), ROOM(140, VekFilmView_Begin),
    ROOM(150, VekBlueprint_Begin), ROOM(160, VekTourDesk_Begin), ROOM(179, VekBrief_Begin), ROOM(180, VekBrief_Begin),
    ROOM(182, VekTalk_Begin), ROOM(183, VekTalk_Begin), ROOM(191, VekTalk_Begin), ROOM(192, VekTalk_Begin),
    ROOM(190, VekDebrief_Begin), ROOM(275, VekArmShip_Begin),
    FILM(5), FILM(6), FILM(7), FILM(19), FILM(25), FILM(50), FILM(60), FILM(120), FILM(130), FILM(170),
    FILM(210), FILM(211), FILM(212), FILM(213), FILM(231), FILM(240),
    FILM(250), FILM(251), FILM(252), FILM(253), FILM(254), FILM(255), FILM(256), FILM(257), FILM(258),
    FILM(259), FILM(260), FILM(261), FILM(262), FILM(263), FILM(270),
    FILM(280), FILM(281), FILM(282), FILM(283), FILM(284), FILM(285), FILM(390),
    FILM(400), FILM(401), FILM(402), FILM(403), FILM(404), FILM(405), FILM(406), FILM(407), FILM(408),
    FILM(409), FILM(410), FILM(411), FILM(420), FILM(500), FILM(510), FILM(520), FILM(530), FILM(531),
    FILM(540), FILM(550), FILM(560), FILM(570), FILM(571), FILM(572), FILM(573), FILM(580), FILM(581),
    FILM(590), FILM(591), FILM(700), FILM(710), FILM(720), FILM(730), FILM(740), FILM(900),
    FILMND(10), FILMND(20), FILMND(30), FILMND(31), FILMND(32), FILMND(40), FILMND(61), FILMND(70),
    FILMND(71), FILMND(72), FILMND(600), FILMND(601), FILMND(602), FILMND(603), FILMND(610), FILMND(611), FILMND(612),
    FILMND(620), FILMND(621), FILMND(622), FILMND(623),
};
enum { kSceneCount = sizeof(kSceneTable) / sizeof(kSceneTable[0]) };
// Working copy that the replace calls edit; kSceneTable stays as built, so a reset only has to
// copy it again.
VekSceneEntry s_scenes[kSceneCount];
bool s_scenes_ready;

void ensure_scenes(void)
{
    if (s_scenes_ready) return;
    memcpy(s_scenes, kSceneTable, sizeof(s_scenes));
    s_scenes_ready = true;
}

int16_t default_next_cutscene(void) { return shipext_Next_Battle_Cutscene(); }
int16_t default_outcome(void) { return shipext_Mission_Outcome(); }
const VekShellFlightOps kDefaultFlightOps = {VekFlightTask_Begin, shipext_Mission_Exit, default_next_cutscene,
                                             default_outcome};
// Held by value, so a caller's struct may go away after VekShell_SetFlightOps. The slots are not
// tested for null: a replacement has to fill all four.
VekShellFlightOps s_flight = kDefaultFlightOps;

// Must agree with the FLIGHT rows of kSceneTable: a flight missing here would reach its null Begin
// in state_choose and be treated as a refused push.
bool is_flight(int32_t scene) { return scene == 2 || scene == 3 || scene == 4 || scene == 290; }

// On DX5 profiles the mode is 1 for the VEK98 frontend and otherwise -1. state_start_flight sets
// it to 0, so this has to run again on the way back.
void set_wndproc_mode_frontend(void)
{
    if (VekProfile_UsesDx5()) g_frontendDisplayWndProcMode = VekProfile_UsesVek98Frontend() ? 1 : -1;
}

// A task that could not be pushed leaves the scene with nothing to run: say so and end
// the shell through the library error instead of converting whatever exit is left.
void refused_push(int32_t scene)
{
    VekDiagnostics_Log(0, "[SHELL] could not push the task of scene %d\n", (int)scene);
    xerror_Set_Ravik_Error(RAVIK_ERR_CREATE);
}

// Opens the frontend; no scene runs yet. sHead_gbl and current_scene are set before open_ravik,
// because shellext_Open_Ravik stores its resources in that head and skips the screen erase for
// scene 140. The Ravik error is cleared first, since a leftover one would make the open return
// early; an error raised while opening is left for CHOOSE to find.
void shell_first_step(VekShellHead* head, int32_t scene, int32_t argument)
{
    sHead_gbl = head;
    set_wndproc_mode_frontend();
    frontResolution = VekProfile_Frontend()->vesa_mode;
    head->last_scene = 1;
    head->current_scene = (int16_t)scene;
    xerror_Clear_Ravik_Error();
    (void)gamesnd_Open_Pre_Ozmel();
    gamesnd_game_Set_Front_Sound();
    (void)VekShell_LibraryOps()->open_ravik(nullptr, 0, (int16_t)argument);
    lolevel_OzPause();
    xstream_Set_Stream_Tick_Counts();
    lolevel_OzResume();
    (void)xstream_Init_Stream_Engine(0, kStreamBuffer);
    soundext_Prep_Sound_Scene((int16_t)scene);
    head->opened = 1;
    head->state = VEK_SHELL_CHOOSE;
}

// A room that stopped on missing or unreadable data ends the shell, and with it the
// program: that is a failure, never a quit, so the player is told what stopped it (the
// error the room or the library logged last) and the program ends with an error.
void report_library_error(int32_t scene)
{
    // Empty when nothing was logged since state_choose last cleared it; the general wording is
    // used then.
    const char* cause = VekDiagnostics_LastError();
    char text[1024];
    snprintf(text, sizeof(text), "The frontend could not load scene %d from %s: %s", (int)scene,
             VekStorage_ClassPath(VEK_STORAGE_FRONTEND),
             cause[0] ? cause : "a resource it needs is missing or unreadable");
    VekDiagnostics_Fatal(text);
}

// Starts scene t or ends the shell. The tests run in order: a finished shell prepares nothing, and
// a failed preparation has set the Ravik error itself, so it is reported like a scene that failed.
// A number with no table entry ends the shell without a report.
int32_t state_choose(VekShellHead* head, int32_t t)
{
    if (head->finished || xerror_Is_Ravik_Error() || !VekShell_PrepareScene(t)) {
        if (!head->finished && xerror_Is_Ravik_Error()) report_library_error(head->current_scene);
        head->step_result = 1;
        return 0;
    }
    // From here on the last error belongs to the new scene, so a later report does not name an
    // older cause.
    VekDiagnostics_ClearLastError();
    head->wave_music = 0;
    if (VekMusicPolicy_UsesVek98()) {
        const char* wave = VekShell_WaveMusicFor(t);
        if (wave) {
            // The call answers 1 only for a streamed file; a small file playing from
            // a static buffer has started too.
            (void)FrontendWaveStream_PlayWaveFile(wave, 1);
            if (g_waveStreamPlaying) head->wave_music = 1;
        }
    }
    // A flight only opens its scene here; its task is pushed in the next step, after open_scene
    // has cleared the old exit code.
    if (is_flight(t)) {
        VekDiagnostics_Log(2, "[SHELL] scene %d\n", (int)t);
        VekShell_LibraryOps()->open_scene((int16_t)t);
        head->state = VEK_SHELL_START_FLIGHT;
        return 0;
    }
    const VekSceneEntry* entry = VekShell_FindScene(t);
    if (!entry) {
        head->screen_diff_off = 0;
        head->finished = 1;
        head->step_result = 1;
        return 1;
    }
    // Noted in screen_diff_off below, so that state_closing knows to turn the updates on again.
    if (entry->kind == VEK_SHELL_FILM_NO_DIFF) xcanvas_Disable_Screen_Diff();
    // Begin runs before open_scene, which clears the Ravik exit and sudden_end: an exit code set
    // inside Begin is lost, while the error from refused_push survives and stops the shell at the
    // next CHOOSE.
    void* task = entry->begin ? entry->begin(sHead_gbl) : nullptr;
    if (!task) refused_push(t);
    head->screen_diff_off = entry->kind == VEK_SHELL_FILM_NO_DIFF ? 1 : 0;
    head->finished = 0;
    VekDiagnostics_Log(2, "[SHELL] scene %d\n", (int)t);
    VekShell_LibraryOps()->open_scene((int16_t)t);
    head->state = VEK_SHELL_CLOSING;
    return 0;
}

// Hands sound over to the flight and closes the stream engine, which state_back_from_flight opens
// again. Scene 290 asks begin_flight for a replay (1) and enters no mission; scenes 2, 3 and 4
// apply the pending flight engine, enter the mission and then start with 0.
void state_start_flight(VekShellHead* head, int32_t t)
{
    void* task = nullptr;
    if (t == 290) {
        if (VekProfile_UsesDx5()) g_frontendDisplayWndProcMode = 0;
        (void)gamesnd_game_Set_Flight_Sound();
        flightResolution = VekProfile_UsesVek98Logic() ? 257 : 19;
        (void)xstream_Exit_Stream_Engine(0);
        task = s_flight.begin_flight(1);
    } else {
        if (!VekProfile_ApplyPendingFlight()) {
            VekDiagnostics_Fatal("Could not prepare the selected flight engine.");
            head->state = VEK_SHELL_CLOSING;
            return;
        }
        if (VekProfile_UsesDx5()) g_frontendDisplayWndProcMode = 0;
        shipext_Mission_Enter((int16_t)t);
        (void)gamesnd_game_Set_Flight_Sound();
        (void)xstream_Exit_Stream_Engine(0);
        // Compared with 0 before narrowing: a bare cast to uint8_t would turn a value such as 256
        // into 0.
        transitions_on = (uint8_t)(options_gbl.word[VEK_OPT_TRANSITIONS] != 0);
        task = s_flight.begin_flight(0);
    }
    if (!task) {
        refused_push(t);
        head->state = VEK_SHELL_CLOSING;
        return;
    }
    head->state = VEK_SHELL_BACK_FROM_FLIGHT;
}

// Restores the frontend, works out the next scene and stores it as the Ravik exit, so
// state_closing can treat a flight like a room that has exited. With transitions off, a
// mission_exit of 130 is converted to 131; the CONVERT step then leaves 131 alone, because no pair
// starts with it.
void state_back_from_flight(VekShellHead* head, int32_t t)
{
    VekSnapshotBuilder_SetSceneKind(0);
    set_wndproc_mode_frontend();
    shipext_Reset_Battle_Results();
    (void)xstream_Init_Stream_Engine(0, kStreamBuffer);
    xpal_Set_Screen_RGB(0, 255, 0, 0, 0);
    gamesnd_game_Set_Front_Sound();
    int16_t outcome = s_flight.mission_outcome();
    int16_t next;
    // Scene 4 drops the result of mission_exit: its next scene comes from next_cutscene, so
    // shipext_Set_Mission_Cutscenes has to run before that call. The pilot is linked after a
    // success or when the player is not OK; otherwise it is updated, and only if the temporary
    // pilot could be read.
    if (t == 4) {
        (void)s_flight.mission_exit(4, outcome);
        if (shipext_Is_Mission_Success() || !shipext_Is_Player_OK()) {
            shipext_Link_Pilot();
        } else if (shipext_Read_Temp_Pilot()) {
            shipext_Update_Pilot();
        }
        shipext_Set_Mission_Cutscenes();
        next = s_flight.next_cutscene();
    } else {
        next = s_flight.mission_exit((int16_t)t, outcome);
    }
    // The 0 leaves sudden_end alone: close_scene is still to come, and a flag set here would make
    // it push a fade.
    next = shellext_Convert_Transition(next, 0);
    soundext_Prep_Sound_Scene(next);
    (void)shellext_Set_Prefs_Sound();
    xerror_Set_Ravik_Exit(next);
    head->state = VEK_SHELL_CLOSING;
}

// The exit code is kept in the head for the CONVERT step. close_scene may push a fade task on top
// of the shell; the state is CONVERT by the end of this step, so the shell goes on from there once
// the fade is gone.
void state_closing(VekShellHead* head, int32_t t)
{
    int16_t exit_code = xerror_Get_Ravik_Exit();
    if (head->wave_music) {
        FrontendWaveStream_Shutdown();
        head->wave_music = 0;
    }
    if (head->screen_diff_off) {
        xcanvas_Enable_Screen_Diff();
        head->screen_diff_off = 0;
    }
    VekShell_LibraryOps()->close_scene((int16_t)t);
    head->exit_code = exit_code;
    head->state = VEK_SHELL_CONVERT;
}

// The task ends by step_result, not by what shell_Shell returns: a scene stopped by an error gives
// 0 there but has set step_result to 1.
RavikTaskResult shell_task_step(void* state)
{
    VekShellHead* head = (VekShellHead*)state;
    (void)shell_Shell(head->scene_to_run, head->start_argument);
    return head->step_result;
}

// sHead_gbl is cleared last because close_ravik finds the palette, actors and resource file to
// free through it.
void shell_task_end(void* state)
{
    (void)state;
    FrontendWaveStream_Shutdown();
    shipext_Validate_Tour_Battle();
    shipext_Delete_Temp_Pilot();
    (void)xstream_Exit_Stream_Engine(0);
    VekShell_LibraryOps()->close_ravik(0);
    gamesnd_Close_Pre_Ozmel();
    if (VekProfile_UsesDx5()) g_frontendDisplayWndProcMode = -1;
    // The head was the task's own state.
    sHead_gbl = nullptr;
}

const RavikTaskOps shell_task_vt = {shell_task_step, shell_task_end, nullptr, nullptr};
} // namespace

// The entry lies in the shared working table, so later replace or reset calls change what the
// pointer shows.
const VekSceneEntry* VekShell_FindScene(int32_t scene)
{
    ensure_scenes();
    for (int i = 0; i < kSceneCount; ++i) {
        if (s_scenes[i].scene == scene) return &s_scenes[i];
    }
    return nullptr;
}

// Flights are skipped because their Begin is null: a null `from` would otherwise match them.
void VekShell_ReplaceSceneBegin(VekSceneBegin from, VekSceneBegin to)
{
    ensure_scenes();
    for (int i = 0; i < kSceneCount; ++i) {
        if (s_scenes[i].kind != VEK_SHELL_FLIGHT && s_scenes[i].begin == from) s_scenes[i].begin = to;
    }
}

void VekShell_SetSceneBegin(int32_t scene, VekSceneBegin begin)
{
    ensure_scenes();
    for (int i = 0; i < kSceneCount; ++i) {
        if (s_scenes[i].scene == scene && s_scenes[i].kind != VEK_SHELL_FLIGHT) s_scenes[i].begin = begin;
    }
}

void VekShell_ResetSceneTable(void)
{
    s_scenes_ready = false;
    ensure_scenes();
}

void VekShell_SetFlightOps(const VekShellFlightOps* ops) { s_flight = ops ? *ops : kDefaultFlightOps; }

void VekShell_Reset(void)
{
    sHead_gbl = nullptr;
    VekShell_ResetSceneTable();
    VekShell_SetFlightOps(nullptr);
    VekShell_SetLibraryOps(nullptr);
}

// Scene and argument are stored because later steps come through shell_task_step, which has only
// the head to read them from. shell_Shell tests opened before any code here sets it, so it relies
// on the pushed block starting zeroed.
int32_t VekShell_Begin(int32_t scene, int32_t argument)
{
    VekShellHead* head = (VekShellHead*)ravik_task_push(&shell_task_vt);
    if (!head) return 0;
    head->scene_to_run = (int16_t)scene;
    head->start_argument = (int16_t)argument;
    return shell_Shell(scene, argument);
}

// Takes the top task's state for a VekShellHead, so it may be called only while the shell's own
// task is on top. The parameters matter in the first step alone; after that the scene comes from
// the head.
int32_t shell_Shell(int32_t scene, int32_t argument)
{
    VekShellHead* head = (VekShellHead*)ravik_task_top();
    if (!head) return 0;
    if (!head->opened) {
        shell_first_step(head, scene, argument);
        return 0;
    }
    int32_t t = head->scene_to_run;
    switch (head->state) {
    case VEK_SHELL_CHOOSE:
        return state_choose(head, t);
    case VEK_SHELL_START_FLIGHT:
        state_start_flight(head, t);
        return 0;
    case VEK_SHELL_BACK_FROM_FLIGHT:
        state_back_from_flight(head, t);
        return 0;
    case VEK_SHELL_CLOSING:
        state_closing(head, t);
        return 0;
    case VEK_SHELL_CONVERT:
        xcanvas_Copy_Screen_To_Diff();
        // The old scene's close has already tested sudden_end, so the 1 here pushes no fade for
        // it. The flag stays visible to the next scene's Begin until open_scene clears it.
        head->scene_to_run = shellext_Convert_Transition(head->exit_code, 1);
        head->state = VEK_SHELL_CHOOSE;
        return 0;
    default:
        head->step_result = 1;
        return 0;
    }
}

const char* VekShell_WaveMusicFor(int32_t scene)
{
    switch (scene) {
    case 110: return "music/concourse.wav";
    case 150: return "music/tech.wav";
    case 160: case 179: case 180: case 190: return "music/battle.wav";
    case 182: return "music/bridge.wav";
    case 183: return "music/secret.wav";
    case 191: return shipext_Is_Mission_Success() ? "music/phew.wav" : "music/bummer.wav";
    case 192: return mission.global_goal[1] == 1 ? "music/awe.wav" : "music/evilmonk.wav";
    default: return nullptr;
    }
}

// Runs ahead of the table lookup, so also for a number with no entry. The snapshot resets apply to
// both frontends, the surface and view work to VEK98 alone.
bool VekShell_PrepareScene(int32_t scene)
{
    VekSnapshotBuilder_SetSceneKind(0);
    VekSnapshotBuilder_SetActiveFilm(nullptr, nullptr);
    VekSnapshotBuilder_SetRedrawModel(0);
    if (!VekProfile_UsesVek98Frontend()) return true;
    if (!xsurface_Select_Surface_Set(0)) {
        VekDiagnostics_Log(0, "[SHELL] could not select VGA Ravik surface for scene %d\n", (int)scene);
        xerror_Set_Ravik_Error(RAVIK_ERR_BOUNDS);
        return false;
    }
    xview_Init_View(xview_Get_Current_View());
    switch (scene) {
    case 3: case 4: case 121: case 123: case 131: case 133: case 134: case 140: case 181: case 290:
        VekGameVek98_ClearPresentationSurfaces();
        VekGameVek98_PresentFrame();
        break;
    default:
        break;
    }
    return true;
}

// Reached from the scene close when sudden_end is set. A visible cursor is moved to the back first
// and changes the fade mode from 2 to 1.
void VekShell_PushSuddenSceneFadeTask(void)
{
    xviewadd_Clear_View();
    xfade_Start_Full_Fade(2, 2, 0, 0, 1);
    int16_t mode = 2;
    if (xcursor_Is_Cursor_Visible()) {
        xcursor_Cursor_To_Back();
        mode = 1;
    }
    RavikRect bounds;
    xcanvas_Get_Drawing_Canvas_Bounds(&bounds);
    xfade_Push_Fade_To_Video_Screen_Task(&bounds, 0, mode, 0);
}

void shell_SetProgramExitHook(ShellProgramExitHook hook) { s_exit_hook = hook; }
ShellProgramExitHook shell_GetProgramExitHook(void) { return s_exit_hook; }

// The library is closed before the hook runs, because the hook need not return. An error before
// the frontend was opened skips that closing. The final exit keeps the noreturn promise when the
// hook or VekDiagnostics_Fatal comes back.
void shell_programexit(const char* message)
{
    const char* text = message ? message : "";
    if (shellext_Is_Open()) {
        VekShell_LibraryOps()->close_ravik(0);
        gamesnd_Close_Pre_Ozmel();
    }
    // Passed through "%s" so that percent signs in the message are not read as formats.
    VekDiagnostics_Log(0, "%s", text);
    if (s_exit_hook) {
        s_exit_hook(text);
    } else {
        VekDiagnostics_Fatal(text);
    }
    exit(1);
}
