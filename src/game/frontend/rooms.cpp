#include "game/frontend/rooms.h"

#include "app/vek_snapshot.h"
#include "game/flight/gate.h"
#include "ravik/ravik_task.h"
#include "ravik/xcursor.h"
#include "ravik/xview.h"

uint8_t bonus_countdown_active = 0;

namespace {
typedef void (*RoomSetUp)(VekShellHead* head);

// The common teardown: the view's update function and erase back to normal, the
// cursor hidden.
void room_teardown(void)
{
    xview_Enable_All_View_Erase();
    xview_Clear_View_Update_Function();
    if (xcursor_Is_Cursor_Visible()) xcursor_Hide_Cursor();
}

RavikTaskResult room_step(void* state, RoomSetUp set_up)
{
    VekRoomTaskState* room = (VekRoomTaskState*)state;
    if (!room->started) {
        room->started = 1;
        set_up(room->head);
        return RAVIK_TASK_AGAIN;
    }
    room_teardown();
    return RAVIK_TASK_DONE;
}

void* room_begin(const RavikTaskOps* ops, VekShellHead* head)
{
    VekRoomTaskState* room = (VekRoomTaskState*)ravik_task_push(ops);
    if (room) room->head = head;
    return room;
}

#define ROOM_TASK(prefix, setup)                                                                   \
    RavikTaskResult prefix##_step(void* state) { return room_step(state, setup); }                 \
    const RavikTaskOps prefix##_vtable = {prefix##_step, nullptr, nullptr, nullptr};

ROOM_TASK(title, title_Title)
ROOM_TASK(veklogo, veklogo_VekLogo)
ROOM_TASK(credits, credits_Credits)
ROOM_TASK(register, register_Register)
ROOM_TASK(mainmenu, mainmenu_Main_Menu)
ROOM_TASK(train, train_Train)
ROOM_TASK(map, map_Map)
ROOM_TASK(combat, combat_Combat)
ROOM_TASK(filmview, filmview_FilmView)
ROOM_TASK(blueprint, blueprnt_Blueprint)
ROOM_TASK(tourdesk, tourdesk_TourDesk)
ROOM_TASK(brief, brief_Brief)
ROOM_TASK(talk, talk_Talk)
ROOM_TASK(debrief, debrief_Debrief)
ROOM_TASK(armship, armship_ArmShip)
ROOM_TASK(film, play1_Play1)

RavikTaskResult computer_step(void* state)
{
    (void)state;
    computer_Do_Computer_Dialog();
    return RAVIK_TASK_DONE;
}
const RavikTaskOps computer_vtable = {computer_step, nullptr, nullptr, nullptr};

RavikTaskResult bonus_countdown_step(void* state)
{
    (void)state;
    gate_updategateanimations();
    if (bonus_countdown_active == 0) return RAVIK_TASK_DONE;
    return 2 * ((VekBonusCountdownState*)state)->wait;
}
const RavikTaskOps bonus_countdown_vtable = {bonus_countdown_step, nullptr, nullptr, nullptr};
} // namespace

void* VekTitle_Begin(VekShellHead* head) { return room_begin(&title_vtable, head); }
void* VekLogo_Begin(VekShellHead* head) { return room_begin(&veklogo_vtable, head); }
void* VekCredits_Begin(VekShellHead* head) { return room_begin(&credits_vtable, head); }
void* VekRegister_Begin(VekShellHead* head) { return room_begin(&register_vtable, head); }
void* VekMainMenu_Begin(VekShellHead* head) { return room_begin(&mainmenu_vtable, head); }
void* VekTrain_Begin(VekShellHead* head) { return room_begin(&train_vtable, head); }
void* VekMap_Begin(VekShellHead* head) { return room_begin(&map_vtable, head); }
void* VekCombat_Begin(VekShellHead* head) { return room_begin(&combat_vtable, head); }
void* VekFilmView_Begin(VekShellHead* head) { return room_begin(&filmview_vtable, head); }
void* VekBlueprint_Begin(VekShellHead* head) { return room_begin(&blueprint_vtable, head); }
void* VekTourDesk_Begin(VekShellHead* head) { return room_begin(&tourdesk_vtable, head); }
void* VekBrief_Begin(VekShellHead* head) { return room_begin(&brief_vtable, head); }
void* VekTalk_Begin(VekShellHead* head) { return room_begin(&talk_vtable, head); }
void* VekDebrief_Begin(VekShellHead* head) { return room_begin(&debrief_vtable, head); }
void* VekArmShip_Begin(VekShellHead* head) { return room_begin(&armship_vtable, head); }

void* VekFilm_Begin(VekShellHead* head)
{
    VekSnapshotBuilder_SetSceneKind(5);
    VekSnapshotBuilder_SetRedrawModel(1);
    return room_begin(&film_vtable, head);
}

void* VekComputer_Begin(void) { return ravik_task_push(&computer_vtable); }

void* VekBonusCountdown_Begin(void)
{
    void* state = ravik_task_push(&bonus_countdown_vtable);
    if (state) bonus_countdown_active = 1;
    return state;
}
