// The in-flight information task, its room sequencer and the damage, goals and wingman
// room tasks.
#include "game/cockpit/inflight_info.h"

#include "game/cockpit/feinput.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/help.h"
#include "game/cockpit/inflight_rooms.h"
#include "game/cockpit/inflight_visit.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/msgroom.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/panel_hud.h"
#include "game/cockpit/panelrts.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/user.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_screen.h"
#include "game/flight/vek_world.h"
#include "game/render/rtsvga2.h"
#include "game/render/rtsvga2_stars.h"
#include "game/render/vek_camera.h"
#include "game/sound/fsfx.h"
#include "game/sound/gamesnd.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "ravik/ravik_task.h"
#include "services/vek_profile.h"

// The task stack gives each task a state block of fixed size, and InfoTask is the sequencer's
// state plus its done flag. The 8 spare bytes cover that flag and its padding.
static_assert(sizeof(VekInflightInfoState) + 8 <= RAVIK_TASK_STATE_SIZE);

namespace {

// A visit goes from kStart to kOpen, then alternates between kReturned and kOpen while the player
// walks the ring. The closing flag, tested before the phase, is what leads to close_visit.
enum : uint32_t { kStart = 0, kOpen = 1, kReturned = 2, kClosing = 3 };

// The information task's state: the sequencer's and the done flag of its last step.
struct InfoTask {
    VekInflightInfoState seq;
    uint8_t done;
};

template <class Room>
struct RoomTask {
    Room room;
};

// Undoes the muting done at the start of a visit. A negative saved volume is not written back, but
// the sound resumes either way.
void restore_sound(const VekInflightInfoState* s)
{
    if (s->saved_volume >= 0) hilevel_OzSetMasterVol(s->saved_volume);
    lolevel_OzResume();
}

// The cockpit view to come back to.
uint16_t restored_view(void)
{
    // An outside camera comes back as view 20 or 18, depending on its target view. An inside
    // camera keeps its own view only while it follows the player's slot, otherwise view 18 is
    // used.
    if (camera.external) return camera.target_view ? 20 : 18;
    if (camera.follow == pstate.slot) return camera.view;
    return 18;
}

// Zero is both the "still running" return and the number of the goals room, so info_step relies on
// this flag, not on the result, to know that the visit is over.
int32_t finish(VekInflightInfoState* s, int32_t result)
{
    s->finished = 1;
    return result;
}

int32_t close_visit(VekInflightInfoState* s)
{
    festring_hidescreen();
    VekInflightInfo_RecordRoom(s->current);
    festring_setfontsize(2);
    // The view has to be worked out before camera.view is overwritten with 255, because
    // restored_view may return that very field.
    const uint16_t view = restored_view();
    camera.view = 255;
    lastpilotpaneldraw = -1;
    panelrts_setnewpilotview(view);
    msg_messageinit();
    msg_messagerestore();
    if (VekProfile_UsesVek98Logic()) g_flightInitialTextureCacheFlushPending = 1;
    fullupdateflag = 1;
    restore_sound(s);
    rtsvga2_InvalidatePageCache();
    return finish(s, s->current);
}

void open_room(VekInflightInfoState* s)
{
    const int32_t room = s->current;
    // The settings menu has no room task and no background here. It is only requested, and the
    // next step closes the visit with 6 as the room last shown.
    if (room == VEK_ROOM_SETTINGS) {
        VekGameShell_RequestSettingsMenu();
        s->closing = 1;
        s->phase = kClosing;
        return;
    }
    (void)VekFlightScreen_SetActive(room >= 0 && room <= VEK_ROOM_SETTINGS ? room + 1 : 0);
    VekInflightInfo_DrawBackground((uint16_t)(room + VEK_ROOM_FIRST_VIEW));
    festring_showscreen();
    // Cleared before a room is pushed, so that a result left by the previous room is not taken for
    // this one. If no room task gets onto the stack, returned() finds 0 and closes the visit.
    VekFlightRequest_SetSubmodalResult(0);
    const bool training = mission.training != 0;
    switch (room) {
    case VEK_ROOM_GOALS: if (!training) (void)VekGoals_Begin(); break;
    case VEK_ROOM_MAP:
        if (!training) {
            // Must be taken before VekMaproom_Begin, since returned() compares against it to find
            // out whether the map chose another target.
            s->saved_target = pstate.target;
            (void)VekMaproom_Begin();
        }
        break;
    case VEK_ROOM_MESSAGES: if (!training) (void)VekMsgRoom_Begin(); break;
    case VEK_ROOM_DAMAGE: if (!training) (void)VekDamage_Begin(); break;
    case VEK_ROOM_WINGMAN: if (!training) (void)VekWingman_Begin(); break;
    case VEK_ROOM_HELP: (void)VekHelp_Begin((int16_t)s->came_back); break;
    default: break;
    }
    s->phase = kReturned;
}

int32_t returned(VekInflightInfoState* s)
{
    const bool training = mission.training != 0;
    if (s->current == VEK_ROOM_MAP && !training && pstate.target != s->saved_target) {
        // The map's choice goes through the usual target change, once.
        const uint16_t chosen = pstate.target;
        // The old target goes back first so that user_setnewtarget starts from it. With 5 saved
        // and 9 chosen on the map, the field goes from 9 to 5 and the call then receives 9.
        pstate.target = s->saved_target;
        user_setnewtarget(chosen);
    }
    // Once the mission has ended the visit finishes on the spot: the sound is restored, but
    // close_visit with its recording and its change of view is not run.
    if (mission.end_state != 0) {
        festring_setfontsize(2);
        restore_sound(s);
        rtsvga2_InvalidatePageCache();
        return finish(s, s->current);
    }
    const int32_t result = VekFlightRequest_SubmodalResult();
    // Results -1 and 1 move along the ring. Zero leaves and keeps the current room as the visit's
    // result, and other values leave with -1. A wingman order (0) thus ends the visit with 4,
    // while leaving without one (2) ends it with -1.
    if (result == -1 || result == 1) {
        s->came_back = result == -1 ? 1 : 0;
        s->current = VekInflightInfo_NextRoom(s->current, result, training);
        s->phase = kOpen;
    } else {
        if (result != 0) s->current = -1;
        s->closing = 1;
        s->phase = kClosing;
    }
    return 0;
}

RavikTaskResult info_step(void* state)
{
    InfoTask* t = (InfoTask*)state;
    const int32_t result = user_inflightinfo(&t->seq);
    if (!t->seq.finished) return RAVIK_TASK_AGAIN;
    VekFlightRequest_SetSubmodalResult(result);
    // A visit ending in the wingman room also hands over the key of the order. In a replay
    // inputkey has just been set from the recorded visit, so the same path serves both.
    if (result == VEK_ROOM_WINGMAN) VekFlightRequest_SetRoomKey((int16_t)inputkey);
    t->done = 1;
    return RAVIK_TASK_DONE;
}

// Puts back the screen flag that open_room changes for each room.
void info_end(void* state) { (void)VekFlightScreen_SetActive(((InfoTask*)state)->seq.saved_screen); }

const RavikTaskOps user_inflightinfo_task_vt = {info_step, info_end, nullptr, nullptr};

// The three room steps share this pattern: run the room once, ignore its return value until done
// is set, then publish it as the submodal result that returned() reads.
RavikTaskResult damage_step(void* state)
{
    VekDamageRoomState* s = (VekDamageRoomState*)state;
    const int32_t r = damage_damageroom(s);
    if (!s->done) return RAVIK_TASK_AGAIN;
    VekFlightRequest_SetSubmodalResult(r);
    return RAVIK_TASK_DONE;
}

RavikTaskResult goals_step(void* state)
{
    VekGoalsRoomState* s = (VekGoalsRoomState*)state;
    const int32_t r = goals_missiongoalsroom(s);
    if (!s->done) return RAVIK_TASK_AGAIN;
    VekFlightRequest_SetSubmodalResult(r);
    return RAVIK_TASK_DONE;
}

RavikTaskResult wingman_step(void* state)
{
    VekWingmanRoomState* s = (VekWingmanRoomState*)state;
    const int32_t r = wingman_wingmanroom(s);
    if (!s->done) return RAVIK_TASK_AGAIN;
    VekFlightRequest_SetSubmodalResult(r);
    return RAVIK_TASK_DONE;
}

const RavikTaskOps damage_vtable = {damage_step, nullptr, nullptr, nullptr};
const RavikTaskOps goals_vtable = {goals_step, nullptr, nullptr, nullptr};
const RavikTaskOps wingman_vtable = {wingman_step, nullptr, nullptr, nullptr};

}  // namespace

// Only two fields are filled in, so the sequencer depends on a pushed state starting as zeros:
// phase 0 is kStart and finished is clear. The screen flag is saved here because opening a room
// overwrites it.
bool VekInflightInfo_Begin(int32_t room)
{
    InfoTask* t = (InfoTask*)ravik_task_push(&user_inflightinfo_task_vt);
    if (!t) return false;
    t->seq.room = room;
    t->seq.saved_screen = VekFlightScreen_Active();
    return true;
}

// Outside training the ring wraps from 0 back to 6 and from 6 on to 0. In training it holds only
// help and settings: back from 5 gives 4, which becomes 6, and forward from 6 gives 5.
int32_t VekInflightInfo_NextRoom(int32_t room, int32_t result, bool training)
{
    if (result == -1) {
        --room;
        if (room < 0 || (training && room == VEK_ROOM_WINGMAN)) room = VEK_ROOM_SETTINGS;
        return room;
    }
    ++room;
    if (room > VEK_ROOM_SETTINGS) room = training ? VEK_ROOM_HELP : VEK_ROOM_GOALS;
    return room;
}

void VekInflightInfo_DrawBackground(uint16_t view)
{
    if (view >= VEK_PANEL_VIEWS) return;
    // A view that shows another view's art (kinds 128-191) or its mirror (192-255).
    const uint8_t kind = panelviewdefs[view].kind;
    if (kind == 0) return;
    // Kind 150 shows the art of view 22 as it is, and kind 214 shows the same art mirrored. Kinds
    // 1 to 127 use the view's own art.
    const uint16_t source = kind >= 192 ? (uint16_t)(kind - 192) : kind >= 128 ? (uint16_t)(kind - 128) : view;
    if (source >= VEK_PANEL_VIEWS) return;
    const uint8_t mirror = kind >= 192 ? 1 : 0;
    const VekPanelViewPointers& loaded = panelviewptrs[source];
    const uint8_t* picture = loaded.loaded ? loaded.picture : nullptr;
    const uint8_t* palette = loaded.loaded ? loaded.palette : nullptr;
    // An unloaded view is read into the scratch buffer, whose pointer and size must be set before
    // the loader runs. Without a buffer or an art name both pointers stay null and nothing is
    // drawn.
    if (!loaded.loaded && newbuf && panelviewdefs[source].art[0] != 0) {
        const uint8_t* blocks[3] = {nullptr, nullptr, nullptr};
        temppanelptr = newbuf;
        temppanelbytes = fediskio_ScreenBytes();
        panel_loadcontrolpanel(panelviewdefs[source].art, blocks, 3);
        picture = blocks[0];
        palette = blocks[2];
    }
    VekInflightRooms_BeginDraw();
    if (palette) buildpalette(palette, 0, 64);
    if (picture) drawshape(picture, 0, 0, 253, mirror);
    // Only the lock taken by VekInflightRooms_BeginDraw is released. VekInflightRooms_EndDraw
    // would also present the bare background before the room has written on it.
    if (VekGameShell_DisplayUsesDx5()) VekGameVek98_UnlockFlightSurface();
}

int32_t user_inflightinfo(VekInflightInfoState* s)
{
    if (s->phase == kStart) {
        const int32_t room = s->room;
        // Refusal comes before the sound is touched, so there is nothing to restore.
        if (mission.training != 0 && room >= VEK_ROOM_GOALS && room <= VEK_ROOM_WINGMAN) {
            rtsvga2_InvalidatePageCache();
            return finish(s, VEK_ROOM_REFUSED);
        }
        // A replayed visit is read and applied within this one step, without muting the sound or
        // opening a room.
        if (replayviewmode != 0) return finish(s, (int32_t)VekInflightInfo_ReadReplay());
        if (VekProfile_UsesVek98Logic()) {
            mapflag = 1;
            fsfx_UpdatePlayerEngineSound();
        }
        // The volume has to be read before it is set to zero, or the visit would end in silence.
        s->saved_volume = hilevel_OzGetMasterVol();
        hilevel_OzSetMasterVol(0);
        lolevel_OzPause();
        s->current = room;
        s->came_back = 0;
        s->phase = kOpen;
        return 0;
    }
    if (s->closing) return close_visit(s);
    if (s->phase == kOpen) {
        open_room(s);
        return 0;
    }
    return returned(s);
}

// As in the other two Begin functions, the room runs once right after the push, so it can draw in
// the same step as its background. That return value is dropped because the task's own step
// reports the result.
bool VekDamage_Begin(void)
{
    VekDamageRoomState* s = (VekDamageRoomState*)ravik_task_push(&damage_vtable);
    if (!s) return false;
    (void)damage_damageroom(s);
    return true;
}

bool VekGoals_Begin(void)
{
    VekGoalsRoomState* s = (VekGoalsRoomState*)ravik_task_push(&goals_vtable);
    if (!s) return false;
    (void)goals_missiongoalsroom(s);
    return true;
}

bool VekWingman_Begin(void)
{
    VekWingmanRoomState* s = (VekWingmanRoomState*)ravik_task_push(&wingman_vtable);
    if (!s) return false;
    (void)wingman_wingmanroom(s);
    return true;
}
