/*
 * Runs each frontend room as a task on the ravik task stack. A Begin function pushes the task with
 * its step table; the first step selects a surface set where the room needs one and calls the
 * room's set-up function. The set-up calls back into the matching RunView, which finds the state
 * through the top of the stack, stores what must be released later and, in most rooms, pushes the
 * view task above. When that view is gone the room's step runs again: it either tears the room
 * down itself or returns done and leaves that to the end function. Registration and briefing pass
 * through more stages and keep a phase number instead of a started flag.
 */
#include "game/frontend/rooms.h"
#include "game/frontend/ships.h"
#include "game/frontend/filmview.h"
#include "game/frontend/register.h"

#include "game/flight/gate.h"
#include "ravik/ravik_task.h"
#include "ravik/xcanvas.h"
#include "ravik/xcursor.h"
#include "ravik/xdialog.h"
#include "ravik/xerror.h"
#include "ravik/xinpcall.h"
#include "ravik/xinput.h"
#include "ravik/xio.h"
#include "ravik/xres.h"
#include "ravik/xstream.h"
#include "ravik/xsurface.h"
#include "ravik/xtimer.h"
#include "ravik/xvesa.h"
#include "ravik/xview.h"
#include "ravik/xviewadd.h"
#include "services/vek_diagnostics.h"
#include "game/frontend/vek_frontend_snapshot_hooks.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"
#include "services/vek_storage.h"

// Raised by VekBonusCountdown_Begin and read by the countdown step after every advance; the task
// ends at the first step that finds it 0, so clearing it is how the countdown is stopped.
uint8_t bonus_countdown_active = 0;

namespace {

enum { kVideoFill = 16 };

// The cast is unchecked, so this is right only while the room's own task is on top. Every RunView
// therefore fetches its state before it pushes a view or dialog task.
template <class T> T* top_state(void) { return (T*)ravik_task_top(); }

void hide_cursor(void)
{
    if (xcursor_Is_Cursor_Visible()) xcursor_Hide_Cursor();
}

// Takes the address of the state's pointer so that it can be nulled after closing. A null pointer
// is skipped, which lets the teardowns call this for a room whose set-up stored no resource.
void close_resource(RavikResFile** resource)
{
    if (*resource) xres_Close_Resource(*resource);
    *resource = nullptr;
}

void reinit_view(void) { xview_Init_View(xview_Get_Current_View()); }

void missing_resource(void) { xerror_Set_Ravik_Error(RAVIK_ERR_RESOURCE); }

// The view back to normal: erase on, no update function, no cursor.
void view_back(void)
{
    xview_Enable_All_View_Erase();
    xview_Clear_View_Update_Function();
    hide_cursor();
}

// View frame 0 back to the whole canvas, seen from its origin.
void view_frame_to_canvas(void)
{
    RavikRect bounds;
    xcanvas_Get_Drawing_Canvas_Bounds(&bounds);
    xview_Set_View_Frame(0, &bounds);
    xview_Set_View_Pos(0, 0, 0);
}

// The VEK98 640x480 set for a room that has a VEK98 layout; true when it is selected.
bool select_vek98_set(void)
{
    // False has two causes, a profile without the VEK98 frontend and a set 1 that cannot be
    // selected. Neither raises an error: the caller carries on in the set already in use and
    // leaves its surface flag alone.
    if (!VekProfile_UsesVek98Frontend()) return false;
    if (!xsurface_Select_Surface_Set(1)) return false;
    reinit_view();
    return true;
}

// The erase and the optional view clear come before the switch, so they are done while set 1 is
// still selected. Callers use this only when their surface flag says set 1 was in use.
void back_to_vga_set(bool clear_view)
{
    (void)xvesa_Erase_Video(kVideoFill);
    if (clear_view) xviewadd_Clear_View();
    (void)xsurface_Select_Surface_Set(0);
}

void* room_begin(const RavikTaskOps* ops, VekShellHead* head)
{
    // The cast relies on every room state starting with the head pointer. Only the head is written
    // here; the steps expect the started flag or phase in the pushed state to begin at 0. A failed
    // push is passed on as null.
    VekRoomTaskState* room = (VekRoomTaskState*)ravik_task_push(ops);
    if (room) room->head = head;
    return room;
}

// ---- Title crawl ----
RavikTaskResult title_step(void* state)
{
    VekTitleState* s = (VekTitleState*)state;
    // The second call comes once nothing is left above the room, either because the view finished
    // or because RunView failed and pushed none. Both cases end the same way, through title_end.
    if (s->started) return RAVIK_TASK_DONE;
    s->started = 1;
    VekTitleSnapshot_Reset();
    title_Title(s->head);
    return RAVIK_TASK_AGAIN;
}
void title_end(void* state)
{
    VekTitleState* s = (VekTitleState*)state;
    // A task ended before its first step has built nothing, so there is nothing to undo. The flag
    // is set before the set-up runs, so a set-up that failed halfway is still cleaned up.
    if (!s->started) return;
    xview_Enable_Global_View_Erase();
    xview_Clear_View_Update_Function();
    title_Free_Title();
    close_resource(&s->resource);
    view_frame_to_canvas();
    VekTitleSnapshot_Reset();
}
const RavikTaskOps title_vtable = {title_step, title_end, nullptr, nullptr};

// ---- Logo ----
RavikTaskResult veklogo_step(void* state)
{
    VekLogoState* s = (VekLogoState*)state;
    if (s->started) return RAVIK_TASK_DONE;
    s->started = 1;
    VekLogoSnapshot_Reset();
    veklogo_VekLogo(s->head);
    return RAVIK_TASK_AGAIN;
}
void veklogo_end(void* state)
{
    VekLogoState* s = (VekLogoState*)state;
    if (!s->started) return;
    xview_Clear_View_Update_Function();
    xview_Enable_All_View_Erase();
    view_frame_to_canvas();
    veklogo_Free_VekLogo();
    close_resource(&s->resource);
    // The same rate that credits_end puts back. The logo state has no flag for whether the view
    // ran, so the rate is set here even when the set-up failed.
    xtimer_Set_Frame_Rate(20);
    VekLogoSnapshot_Reset();
}
const RavikTaskOps veklogo_vtable = {veklogo_step, veklogo_end, nullptr, nullptr};

// ---- Credits ----
RavikTaskResult credits_step(void* state)
{
    VekCreditsState* s = (VekCreditsState*)state;
    if (s->started) return RAVIK_TASK_DONE;
    // The set in use is remembered before any switch. Under the VEK98 profile the credits run in
    // set 0, and credits_end selects the remembered set again; under the other profile the set is
    // neither changed nor restored.
    s->saved_set = xsurface_Get_Surface_Set();
    if (VekProfile_UsesVek98Frontend()) {
        if (!xsurface_Select_Surface_Set(0)) {
            missing_resource();
            return RAVIK_TASK_DONE;
        }
        s->set_selected = 1;
    }
    // Set only after the surface set is selected. If that fails the step returns done with the
    // flag still 0, and credits_end then leaves everything as it was.
    s->started = 1;
    credits_Credits(s->head);
    return RAVIK_TASK_AGAIN;
}
void credits_end(void* state)
{
    VekCreditsState* s = (VekCreditsState*)state;
    if (!s->started) return;
    // The flag is raised by VekCredits_RunView on its success path only. After a failed set-up the
    // frame rate and view settings are left alone, but the text and both resources below are still
    // released.
    if (s->view) {
        xtimer_Set_Frame_Rate(20);
        xview_Enable_Global_View_Erase();
        xview_Clear_View_Update_Function();
        s->view = 0;
    }
    credits_Free_Credits();
    close_resource(&s->resource);
    close_resource(&s->second);
    if (s->set_selected) (void)xsurface_Select_Surface_Set(s->saved_set);
}
const RavikTaskOps credits_vtable = {credits_step, credits_end, nullptr, nullptr};

// ---- Pilot registration: set-up, view, teardown ----
RavikTaskResult register_step(void* state)
{
    // Phase 0 builds the scene, phase 1 pushes the view and phase 2 tears down. The task table has
    // no end function, so failures must also go on to phase 2; returning done early would skip the
    // teardown.
    VekRegisterState* s = (VekRegisterState*)state;
    switch (s->phase) {
    case 0:
        if (!xsurface_Select_Surface_Set(s->vek98 ? 1 : 0)) {
            s->resource = nullptr;
            VekDiagnostics_Log(0, "[REGISTER] missing frontend resource: %s\n", "surface set");
            missing_resource();
            s->phase = 2;
            return RAVIK_TASK_AGAIN;
        }
        reinit_view();
        // The phase is not advanced here. register_Register has to reach VekRegister_RunView,
        // which sets phase 1 or 2; otherwise the next step would run the whole set-up again.
        register_Register(s->head);
        return RAVIK_TASK_AGAIN;
    case 1:
        xview_Set_View_Update_Function(register_end_View);
        xviewadd_Clear_View();
        xview_Disable_All_View_Erase();
        xcanvas_Invalid_Screen_Diff();
        // Undone by xio_Clear_Key_Buttons in phase 2, which every path through this task reaches.
        xio_Set_Key_Buttons();
        (void)xviewadd_Push_Handle_View_Task();
        s->view_pushed = 1;
        s->phase = 2;
        return RAVIK_TASK_AGAIN;
    case 2:
        xio_Clear_Key_Buttons();
        xview_Enable_All_View_Erase();
        xview_Clear_View_Update_Function();
        // No view was pushed, so the set-up failed or never ran. Whatever it had already added to
        // the current view is freed here and the view is initialised again; after a pushed view
        // this is left out.
        if (!s->view_pushed) {
            xview_Free_All_From_View(xview_Get_Current_View());
            reinit_view();
        }
        register_Free_Room();
        hide_cursor();
        close_resource(&s->resource);
        if (s->vek98) (void)xsurface_Select_Surface_Set(0);
        return RAVIK_TASK_DONE;
    default:
        return RAVIK_TASK_DONE;
    }
}
const RavikTaskOps register_vtable = {register_step, nullptr, nullptr, nullptr};

// ---- Main menu ----
RavikTaskResult mainmenu_step(void* state)
{
    VekMainMenuState* s = (VekMainMenuState*)state;
    if (s->started) return RAVIK_TASK_DONE;
    // Set before the surface set is tried, unlike in the credits. mainmenu_end therefore runs its
    // teardown even when the set could not be selected.
    s->started = 1;
    if (!xsurface_Select_Surface_Set(s->vek98 ? 1 : 0)) {
        VekDiagnostics_Log(0, "[MAINMENU] missing frontend resource: surface set\n");
        missing_resource();
        return RAVIK_TASK_DONE;
    }
    reinit_view();
    mainmenu_Main_Menu(s->head);
    return RAVIK_TASK_AGAIN;
}
void mainmenu_end(void* state)
{
    VekMainMenuState* s = (VekMainMenuState*)state;
    if (!s->started) return;
    view_back();
    close_resource(&s->resource);
    if (s->vek98) (void)xsurface_Select_Surface_Set(0);
}
const RavikTaskOps mainmenu_vtable = {mainmenu_step, mainmenu_end, nullptr, nullptr};

// ---- Training and blueprint: the 3D preview rooms ----
typedef void (*RoomSetUp)(VekShellHead* head);

// Two calls make up the room: the first selects the set and builds, the second tears down. The
// set-up function is passed in because training and blueprint share one state layout and differ
// only in that function and in the craft lists released at the end.
RavikTaskResult preview_room_step(VekPreviewRoomState* s, RoomSetUp set_up, bool blueprint)
{
    if (!s->started) {
        s->started = 1;
        if (select_vek98_set()) {
            // Provisional: the set-up hands its own surface value to RunView, which overwrites
            // this one before the teardown reads it.
            s->surface = 1;
            (void)xvesa_Erase_Video(kVideoFill);
        }
        set_up(s->head);
        return RAVIK_TASK_AGAIN;
    }
    // Active input and the view's update function are dropped before the preview engine is closed,
    // so neither stays installed while the engine goes away.
    xinpcall_Clear_Active_Input();
    xview_Clear_View_Update_Function();
    bpflight_Close_Flight_Engine();
    // The blueprint room also gives back its craft lists once the preview is closed.
    if (blueprint) shipext_Close_Blueprint_Ships();
    xview_Enable_All_View_Erase();
    hide_cursor();
    close_resource(&s->resource);
    if (s->surface) back_to_vga_set(true);
    return RAVIK_TASK_DONE;
}
RavikTaskResult train_step(void* state) { return preview_room_step((VekPreviewRoomState*)state, train_Train, false); }
const RavikTaskOps train_vtable = {train_step, nullptr, nullptr, nullptr};
RavikTaskResult blueprint_step(void* state)
{
    return preview_room_step((VekPreviewRoomState*)state, blueprnt_Blueprint, true);
}
const RavikTaskOps blueprint_vtable = {blueprint_step, nullptr, nullptr, nullptr};

// ---- Combat chamber ----
RavikTaskResult combat_step(void* state)
{
    // The same two-call shape as preview_room_step, with its own state layout: a second resource
    // and the score records have to be released as well.
    VekCombatState* s = (VekCombatState*)state;
    if (!s->started) {
        s->started = 1;
        if (select_vek98_set()) {
            s->surface = 1;
            (void)xvesa_Erase_Video(kVideoFill);
        }
        combat_Combat(s->head);
        return RAVIK_TASK_AGAIN;
    }
    xinpcall_Clear_Active_Input();
    xview_Clear_View_Update_Function();
    bpflight_Close_Flight_Engine();
    combat_Free_Scores();
    xview_Enable_All_View_Erase();
    hide_cursor();
    close_resource(&s->resource);
    close_resource(&s->second);
    if (s->surface) back_to_vga_set(true);
    return RAVIK_TASK_DONE;
}
const RavikTaskOps combat_vtable = {combat_step, nullptr, nullptr, nullptr};

// ---- Briefing-map room ----
RavikTaskResult map_step(void* state)
{
    // This state holds no resource and no surface flag, so the teardown only frees the voice and
    // the briefing display and resets the view.
    VekMapState* s = (VekMapState*)state;
    if (!s->started) {
        s->started = 1;
        map_Map(s->head);
        return RAVIK_TASK_AGAIN;
    }
    talk_Free_Speech_Sound();
    player_Free_Brief_Display();
    view_back();
    return RAVIK_TASK_DONE;
}
const RavikTaskOps map_vtable = {map_step, nullptr, nullptr, nullptr};

// ---- Film room ----
RavikTaskResult filmview_step(void* state)
{
    VekFilmViewState* s = (VekFilmViewState*)state;
    if (s->started) return RAVIK_TASK_DONE;
    s->started = 1;
    filmview_FilmView(s->head);
    return RAVIK_TASK_AGAIN;
}
void filmview_end(void* state)
{
    VekFilmViewState* s = (VekFilmViewState*)state;
    if (!s->started) return;
    // Runs even when VekFilmView_RunView was given ok false, since started was set before the
    // set-up was called.
    filmview_Teardown();
    view_back();
    close_resource(&s->resource);
}
const RavikTaskOps filmview_vtable = {filmview_step, filmview_end, nullptr, nullptr};

// ---- Tour desk ----
RavikTaskResult tourdesk_step(void* state)
{
    VekTourDeskState* s = (VekTourDeskState*)state;
    if (!s->started) {
        s->started = 1;
        if (select_vek98_set()) s->surface = 1;
        tourdesk_TourDesk(s->head);
        return RAVIK_TASK_AGAIN;
    }
    view_back();
    // Passes false, so video is erased but the view is not cleared before set 0 comes back; the
    // other rooms that use this helper pass true.
    if (s->surface) back_to_vga_set(false);
    return RAVIK_TASK_DONE;
}
const RavikTaskOps tourdesk_vtable = {tourdesk_step, nullptr, nullptr, nullptr};

// ---- Briefing ----
RavikTaskResult brief_step(void* state)
{
    // Phase 0 builds, phase 1 cleans up after the notice dialog, phase 2 pushes the briefing view
    // and phase 3 tears down. VekBrief_RunView chooses between 1 and 2, so a briefing without a
    // notice goes 0, 2, 3.
    VekBriefState* s = (VekBriefState*)state;
    switch (s->phase) {
    case 0:
        // VekBrief_Begin filled this flag from the profile. When set 1 cannot be selected it drops
        // to 0 and the briefing is built in the set already in use.
        if (s->surface) {
            if (xsurface_Select_Surface_Set(1)) {
                reinit_view();
                (void)xvesa_Erase_Video(kVideoFill);
            } else {
                s->surface = 0;
            }
        }
        brief_Brief(s->head);
        // A briefing that could not be built never reached its RunView: tear down.
        if (s->phase == 0) s->phase = 3;
        return RAVIK_TASK_AGAIN;
    case 1:
        // The notice has closed by now. Its exit state is cleared and its inputs are freed before
        // phase 2 pushes the briefing view, and the pointer is nulled so the freed dialog is not
        // kept.
        xdialog_Clear_Dialog_Exit();
        if (s->dialog) xinput_Free_Inputs(s->dialog);
        xio_Set_Mouse_Position(s->x, s->y);
        s->dialog = nullptr;
        s->phase = 2;
        return RAVIK_TASK_AGAIN;
    case 2:
        // The update function is installed and the view cleared before the view task is pushed.
        // Erasing stays disabled until view_back enables it again in phase 3.
        xview_Set_View_Update_Function(brief_end_View);
        xviewadd_Clear_View();
        xview_Disable_All_View_Erase();
        (void)xviewadd_Push_Handle_View_Task();
        s->phase = 3;
        return RAVIK_TASK_AGAIN;
    case 3:
        player_Free_Brief_Display();
        view_back();
        if (s->surface) back_to_vga_set(true);
        return RAVIK_TASK_DONE;
    default:
        return RAVIK_TASK_DONE;
    }
}
const RavikTaskOps brief_vtable = {brief_step, nullptr, nullptr, nullptr};

// ---- Officer talk ----
RavikTaskResult talk_step(void* state)
{
    VekTalkState* s = (VekTalkState*)state;
    if (!s->started) {
        s->started = 1;
        talk_Talk(s->head);
        return RAVIK_TASK_AGAIN;
    }
    // The voice is released first, then the view is reset, and only after that are the map's text
    // slots and the resource given up.
    talk_Free_Speech_Sound();
    view_back();
    player_Free_Display_Map();
    close_resource(&s->resource);
    return RAVIK_TASK_DONE;
}
const RavikTaskOps talk_vtable = {talk_step, nullptr, nullptr, nullptr};

// ---- Debriefing ----
RavikTaskResult debrief_step(void* state)
{
    VekDebriefState* s = (VekDebriefState*)state;
    if (!s->started) {
        s->started = 1;
        if (select_vek98_set()) s->surface = 1;
        debrief_Debrief(s->head);
        return RAVIK_TASK_AGAIN;
    }
    view_back();
    close_resource(&s->resource);
    // Selects set 0 directly, without the video erase and view clear that back_to_vga_set would
    // do.
    if (s->surface) (void)xsurface_Select_Surface_Set(0);
    return RAVIK_TASK_DONE;
}
const RavikTaskOps debrief_vtable = {debrief_step, nullptr, nullptr, nullptr};

// ---- Arm ship ----
RavikTaskResult armship_step(void* state)
{
    VekArmShipState* s = (VekArmShipState*)state;
    if (s->started) return RAVIK_TASK_DONE;
    // This room runs in set 0 under either profile, so the previous set is recorded first. If set
    // 0 cannot be selected, started stays 0 and armship_end does nothing.
    s->saved_set = xsurface_Get_Surface_Set();
    if (!xsurface_Select_Surface_Set(0)) {
        missing_resource();
        return RAVIK_TASK_DONE;
    }
    s->started = 1;
    reinit_view();
    armship_ArmShip(s->head);
    return RAVIK_TASK_AGAIN;
}
void armship_end(void* state)
{
    VekArmShipState* s = (VekArmShipState*)state;
    if (!s->started) return;
    xinpcall_Clear_Active_Input();
    xview_Clear_View_Update_Function();
    xview_Enable_All_View_Erase();
    hide_cursor();
    close_resource(&s->resource);
    armship_Close_File();
    // Set 0 is already selected, so only another value needs a switch. With saved_set 1, set 1 is
    // selected and the view is initialised again for it.
    if (s->saved_set != 0) {
        (void)xsurface_Select_Surface_Set(s->saved_set);
        reinit_view();
    }
}
const RavikTaskOps armship_vtable = {armship_step, armship_end, nullptr, nullptr};

// ---- Training bonus countdown ----
void (*s_countdown_advance)(void) = gate_updategateanimations;

RavikTaskResult bonus_countdown_step(void* state)
{
    // Advancing before the test means that an advance function which clears the flag ends the task
    // in the same step, with no further wait.
    s_countdown_advance();
    if (bonus_countdown_active == 0) return RAVIK_TASK_DONE;
    // The step's result is twice the wait byte: a wait of 5 returns 10, and the largest, 255,
    // returns 510.
    return 2 * ((VekBonusCountdownState*)state)->wait;
}
const RavikTaskOps bonus_countdown_vtable = {bonus_countdown_step, nullptr, nullptr, nullptr};

// Pushes the view when ok; else the library error 6 and no view.
bool push_view_if(bool ok)
{
    if (!ok) {
        missing_resource();
        return false;
    }
    (void)xviewadd_Push_Handle_View_Task();
    return true;
}

} // namespace

void* VekTitle_Begin(VekShellHead* head) { return room_begin(&title_vtable, head); }
void* VekLogo_Begin(VekShellHead* head) { return room_begin(&veklogo_vtable, head); }
void* VekCredits_Begin(VekShellHead* head) { return room_begin(&credits_vtable, head); }
void* VekRegister_Begin(VekShellHead* head)
{
    VekRegisterState* s = (VekRegisterState*)room_begin(&register_vtable, head);
    // The profile is read once, here. The step uses this stored answer both to select the set and
    // to put it back, so the two agree even if the profile were to change in between.
    if (s) s->vek98 = VekProfile_UsesVek98Frontend() ? 1 : 0;
    return s;
}
void* VekMainMenu_Begin(VekShellHead* head)
{
    VekMainMenuState* s = (VekMainMenuState*)room_begin(&mainmenu_vtable, head);
    if (s) s->vek98 = VekProfile_UsesVek98Frontend() ? 1 : 0;
    return s;
}
void* VekTrain_Begin(VekShellHead* head) { return room_begin(&train_vtable, head); }
void* VekMap_Begin(VekShellHead* head) { return room_begin(&map_vtable, head); }
void* VekCombat_Begin(VekShellHead* head) { return room_begin(&combat_vtable, head); }
void* VekFilmView_Begin(VekShellHead* head) { return room_begin(&filmview_vtable, head); }
void* VekBlueprint_Begin(VekShellHead* head) { return room_begin(&blueprint_vtable, head); }
void* VekTourDesk_Begin(VekShellHead* head) { return room_begin(&tourdesk_vtable, head); }
void* VekBrief_Begin(VekShellHead* head)
{
    VekBriefState* s = (VekBriefState*)room_begin(&brief_vtable, head);
    if (s) {
        s->surface = VekProfile_UsesVek98Frontend() ? 1 : 0;
        s->phase = 0;
        s->dialog = nullptr;
    }
    return s;
}
void* VekTalk_Begin(VekShellHead* head) { return room_begin(&talk_vtable, head); }
void* VekDebrief_Begin(VekShellHead* head) { return room_begin(&debrief_vtable, head); }
void* VekArmShip_Begin(VekShellHead* head) { return room_begin(&armship_vtable, head); }

void* VekBonusCountdown_Begin(void)
{
    // Pushed directly and not through room_begin, because this state does not start with a shell
    // head; writing one would run over its counters.
    void* state = ravik_task_push(&bonus_countdown_vtable);
    // Raised only after a successful push, so a full stack does not leave the flag at 1 with no
    // task behind it.
    if (state) bonus_countdown_active = 1;
    return state;
}

void VekBonusCountdown_SetAdvance(void (*advance)(void))
{
    s_countdown_advance = advance ? advance : gate_updategateanimations;
}

const char* VekTitle_StreamFile(void)
{
    // Both spellings of the folder are tried, but the path returned is the lower-case one
    // whichever was found.
    if (VekStorage_IsDirectory(VEK_STORAGE_FRONTEND, "astream") || VekStorage_IsDirectory(VEK_STORAGE_FRONTEND, "ASTREAM"))
        return "astream\\os1-v3.wrk";
    return "stream\\os1-v3.wrk";
}

void VekTitle_RunView(RavikResFile* resource, const char* film, bool ok)
{
    // Stored before ok is tested, so that title_end also closes the resource of a set-up that
    // failed. The other RunView functions that take a resource follow the same order.
    top_state<VekTitleState>()->resource = resource;
    if (!ok) {
        missing_resource();
        return;
    }
    (void)xstream_Chain_Stream_File(0, VekTitle_StreamFile());
    VekSnapshotBuilder_SetActiveFilm("TITLE", film);
    VekSnapshotBuilder_SetRedrawModel(1);
    (void)push_view_if(true);
}

void VekLogo_RunView(RavikResFile* resource, bool ok)
{
    top_state<VekLogoState>()->resource = resource;
    if (!ok) {
        missing_resource();
        return;
    }
    VekSnapshotBuilder_SetActiveFilm("VEKLOGO", "logo");
    VekSnapshotBuilder_SetRedrawModel(1);
    VekSnapshotBuilder_SetSceneKind(5);
    (void)push_view_if(true);
}

void VekCredits_RunView(RavikResFile* resource, RavikResFile* second, bool ok)
{
    VekCreditsState* s = top_state<VekCreditsState>();
    s->resource = resource;
    s->second = second;
    if (!ok) {
        missing_resource();
        return;
    }
    VekSnapshotBuilder_SetActiveFilm("CREDITS", "credits");
    // Tells credits_end that the frame rate and view settings have to be put back.
    s->view = 1;
    (void)push_view_if(true);
}

void VekRegister_RunView(RavikResFile* resource, const char* missing)
{
    // Pushes nothing itself. It only picks the next phase, and register_step pushes the view in
    // phase 1 after installing its update function. A null missing name means success.
    VekRegisterState* s = top_state<VekRegisterState>();
    s->resource = resource;
    if (missing) {
        VekDiagnostics_Log(0, "[REGISTER] missing frontend resource: %s\n", missing);
        missing_resource();
        s->phase = 2;
        return;
    }
    s->phase = 1;
}

void VekMainMenu_RunView(RavikResFile* resource, const char* missing)
{
    VekMainMenuState* s = top_state<VekMainMenuState>();
    s->resource = resource;
    if (missing) {
        VekDiagnostics_Log(0, "[MAINMENU] missing frontend resource: %s\n", missing);
        missing_resource();
        return;
    }
    // The flag stored at Begin decides which film the snapshot is told about. It is set before the
    // push, so the name is in place when the view starts.
    if (s->vek98) {
        VekSnapshotBuilder_SetActiveFilm("MM640", "main_00");
    } else {
        VekSnapshotBuilder_SetActiveFilm("MAINMENU", "mainmenu");
    }
    (void)push_view_if(true);
}

void VekTrain_RunView(RavikResFile* resource, uint8_t surface)
{
    VekPreviewRoomState* s = top_state<VekPreviewRoomState>();
    s->resource = resource;
    // Replaces the value the step stored. The set-up must pass a nonzero value while set 1 is in
    // use, or the teardown will not switch back to set 0.
    s->surface = surface;
    (void)push_view_if(true);
}

// Can share the training version because both rooms use VekPreviewRoomState.
void VekBlueprint_RunView(RavikResFile* resource, uint8_t surface) { VekTrain_RunView(resource, surface); }

void VekMap_RunView(void) { (void)push_view_if(true); }

void VekCombat_RunView(RavikResFile* resource, RavikResFile* second, uint8_t surface)
{
    VekCombatState* s = top_state<VekCombatState>();
    s->resource = resource;
    s->second = second;
    s->surface = surface;
    (void)push_view_if(true);
}

void VekFilmView_RunView(RavikResFile* resource, bool ok)
{
    top_state<VekFilmViewState>()->resource = resource;
    (void)push_view_if(ok);
}

void VekTourDesk_RunView(uint8_t surface)
{
    top_state<VekTourDeskState>()->surface = surface;
    (void)push_view_if(true);
}

void VekBrief_RunView(RavikInput* dialog, uint8_t surface, int16_t x, int16_t y)
{
    VekBriefState* s = top_state<VekBriefState>();
    s->dialog = dialog;
    s->surface = surface;
    s->x = x;
    s->y = y;
    // The briefing view is not pushed here in either case; brief_step does that in phase 2. The
    // stored x and y are used only after a notice, in phase 1.
    if (dialog) {
        (void)xdialog_Push_Dialog_View_Task(dialog);
        s->phase = 1;
    } else {
        s->phase = 2;
    }
}

void VekTalk_RunView(RavikResFile* resource)
{
    top_state<VekTalkState>()->resource = resource;
    (void)push_view_if(true);
}

void VekDebrief_RunView(RavikResFile* resource, uint8_t surface)
{
    VekDebriefState* s = top_state<VekDebriefState>();
    s->resource = resource;
    s->surface = surface;
    (void)push_view_if(true);
}

void VekArmShip_RunView(RavikResFile* resource, bool ok)
{
    // Kept even when ok is false: started is already set, so armship_end still closes it.
    top_state<VekArmShipState>()->resource = resource;
    (void)push_view_if(ok);
}
