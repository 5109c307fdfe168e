/*
 * Chooses where a frame's input comes from, prepares it and passes it to the flight keys. Live
 * input goes through the keys that work everywhere, then the throttle, then the recorder; playback
 * fills the same input globals from a record instead. Both then meet the same tests for skipped
 * frames, an ejected pilot and a jump before the buttons are worked out. Records are written
 * before the buttons rewrite the input, so playback derives chords and short presses anew.
 * Recorder and playback share replayptr, replaybuffercnt for the current block and replaytotalcnt
 * for the whole recording.
 */
#include "game/cockpit/user.h"

#include "game/cockpit/feinput.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/panelrts.h"
#include "game/cockpit/replay.h"
#include "game/flight/collide.h"
#include "game/flight/laser.h"
#include "game/flight/math2.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_pause.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_replay_recording.h"
#include "game/flight/vek_user_timing.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_camera.h"
#include "game/sound/fsfx.h"
#include "game/sound/gamesnd.h"
#include "game/vek_game_shell.h"

namespace {

enum : uint16_t {
    KEY_RECORDER = 99,       // 'c'
    KEY_PAUSE = 112,         // 'p'
    KEY_PAUSE_BUTTON = 153,
    KEY_VIEW_RECORDING = 118,  // 'v'
    KEY_REDRAW_COCKPIT = 174,
    KEY_MESSAGE_ZERO = 175,
    KEY_BRIGHTNESS = 176,
    KEY_HYPERSPACE = 104,    // 'h'
    SOUND_CLICK = 33,
    BUTTON1 = 1,
    BUTTON2 = 2,
    BRIGHTNESS_FIRST = 256,
    BRIGHTNESS_LAST = 704,
    BRIGHTNESS_STEP = 64,
    ROOM_PAYLOAD_SLOTS = 5,
};

void click(void) { fsfx_triggersfx(SOUND_CLICK, FSFX_NO_OBJECT); }

bool in_craft_and_no_jump(void) { return pstate.out == 0 && hyperspaceflag == 0; }

// The followed object is gone: a free slot, or a static without a species.
bool follow_lost(uint16_t h)
{
    // Following nothing is not a loss: user_ejectcamera sets this handle, and its view must not be
    // pulled back to the cockpit.
    if (h == VEK_HANDLE_NONE) return false;
    if (h < VEK_HANDLE_STATIC) return h >= VEK_OBJECT_SLOTS || objects[h].species == 0;
    const int32_t i = h - VEK_HANDLE_STATIC;
    return i >= VEK_STATIC_SLOTS || staticobjects[i].species == 0;
}

void camera_to_cockpit(void)
{
    camera.target_view = 0;
    camera.external = 0;
    camera.steering = 0;
    camera.follow = pstate.slot;
    panelrts_setnewpilotview(0);
    camera.pitch_offset = 0;
    camera.heading_offset = 0;
}

// Toggles the recorder. A start needs the copy to start.rpy to succeed; when it fails,
// replayavailable 0 makes the view key answer with message 61.
void recorder_key(void)
{
    if (!maingameflag || !in_craft_and_no_jump()) return;
    click();
    if (recordingreplay) {
        user_checkreplaycamera();
    } else if (replayio_copytosave("start.rpy")) {
        replaybuffercnt = 0;
        replaytotalcnt = 0;
        VekReplayRecording_ResetDuration();
        if (replayspoolflag) replayio_openreplayinputfile();
        // user_userinterface tests this flag later in the same frame, so the frame whose key
        // starts the recorder becomes the first record.
        recordingreplay = 1;
        replayptr = replaybufferstart;
        msg_messageprintf(54);
        replayavailable = 1;
        // Playback runs the flight again from recorded input, so random draws can match only from
        // the same seed.
        replayrandomseed = math2_randomseed;
    } else {
        msg_messageprintf(56);
        replayavailable = 0;
    }
    calcframerate = 0;
    click();
}

void redraw_cockpit(void)
{
    const int32_t volume = hilevel_OzGetMasterVol();
    hilevel_OzSetMasterVol(0);
    lolevel_OzPause();
    blank();
    // Read before camera.view is overwritten with 255 below. An outside view, or one of another
    // object, is set up again as view 18.
    const uint8_t view = (camera.external || camera.follow != pstate.slot) ? 18 : camera.view;
    camera.view = 255;
    lastpilotpaneldraw = -1;
    panelrts_setnewpilotview(view);
    msg_messageinit();
    hilevel_OzSetMasterVol(volume);
    lolevel_OzResume();
}

// The keys that work in every flight state; false when the frame ends here (pause).
bool global_keys(void)
{
    switch (inputkey) {
    case KEY_RECORDER:
        recorder_key();
        break;
    case KEY_PAUSE:
    case KEY_PAUSE_BUTTON:
        VekFlightPause_Enter();
        return false;
    case KEY_VIEW_RECORDING:
        if (!maingameflag || !in_craft_and_no_jump()) break;
        if (replayavailable == 1) {
            user_checkreplaycamera();
            calcframerate = 0;
            blank();
            VekFlightRequest_ReplayViewer();
        } else {
            msg_messageprintf(61);
        }
        break;
    case KEY_REDRAW_COCKPIT:
        redraw_cockpit();
        break;
    case KEY_MESSAGE_ZERO:
        msg_messageprintf(0);
        break;
    case KEY_BRIGHTNESS:
        brightness_setting += BRIGHTNESS_STEP;
        // The setting wraps through eight steps, 256, 320 and so on to 704; the message argument
        // runs 1 to 8, as (704 - 256) / 64 + 1 = 8.
        if (brightness_setting > BRIGHTNESS_LAST) brightness_setting = BRIGHTNESS_FIRST;
        unblank();
        argtable[0] = (uint16_t)((brightness_setting - BRIGHTNESS_FIRST) / BRIGHTNESS_STEP + 1);
        msg_messageprintf(214);
        break;
    default:
        break;
    }
    return true;
}

// Writes this frame's input as one 18-byte record, with room for the four payload
// records of an in-flight room the key opens.
void record_frame(void)
{
    const bool opens_room = in_craft_and_no_jump() && VekReplayRecording_KeyStartsInfoPayload(inputkey) != 0;
    // Five slots are this frame's record plus the four payload records. Without room the frame
    // goes unrecorded.
    if (!VekReplayRecording_PrepareSlots(opens_room ? ROOM_PAYLOAD_SLOTS : 1, opens_room)) return;
    VekReplayInputFrame f{};
    f.length_us = (uint32_t)frameticks * VEK_REPLAY_TICK_US;
    f.key = inputkey;
    // While the stick steers the camera, the record keeps zero stick, roll and buttons, so
    // playback does not turn the craft with them. Key and throttle are still stored.
    if (camera.steering == 0) {
        f.delta_x = inputdeltax;
        f.delta_y = inputdeltay;
        f.buttons = (uint8_t)inputbuttons;
        f.roll = inputdeltaroll;
    }
    f.ticks = (uint8_t)frameticks;
    f.throttle = inputthrottle;
    if (replayptr) {
        VekReplayFormat_EncodeInputFrame(replayptr, &f);
        replayptr += VEK_REPLAY_INPUT_FRAME_SIZE;
    }
    VekReplayRecording_StoreRecord(true);
}

// The next block of the played recording after record 3070; false (the replay stopped)
// when it cannot be loaded.
bool next_replay_block(void)
{
    // Record counts up to 3070 stay in the block; 3071 loads the next one and starts again at the
    // buffer's beginning.
    if (replaybuffercnt <= USER_REPLAY_BLOCK_LAST) return true;
    if (replay_loadreplayinput()) {
        replaybuffercnt = 0;
        replayptr = replaybufferstart;
        return true;
    }
    // Setting the position to the total marks the recording as played out before the replay stops.
    replaytotalcntdown = (uint32_t)replaytotalcnt;
    replay_stopreplay();
    return false;
}

// Replay viewing: the recorded frame becomes the frame's input; false when the replay
// stopped for the rest of the frame.
bool replayed_input(void)
{
    VekReplayInputFrame f{};
    if (!VekGameShell_DecodeReplayInputFrame(&f)) {
        replay_stopreplay();
        return false;
    }
    ++replaytotalcntdown;
    if (replayptr) replayptr += VEK_REPLAY_INPUT_FRAME_SIZE;
    ++replaybuffercnt;
    inputthrottle = f.throttle;
    inputkey = f.key;
    inputdeltax = f.delta_x;
    inputdeltay = f.delta_y;
    inputdeltaroll = f.roll;
    inputbuttons = f.buttons;
    // The last record stops the replay but still returns true, so its input is flown. With 100
    // records, the 100th is used and no further block is loaded.
    if (replaytotalcntdown >= (uint32_t)replaytotalcnt) {
        replay_stopreplay();
        return true;
    }
    return next_replay_block();
}

// At setting 1 no frame is skipped; above it, input acts only on frames where the counter is 0.
bool skipped_frame(void) { return acceleratedtimesetting > 1 && acceleratedtimectr != 0; }

// Button 1 fires, chords of buttons 1-4 become keys when released, and a short press
// of button 2 picks the target under the cross.
void buttons(void)
{
    const uint16_t previous = pstate.buttons;
    // The mask ignores button 2: button 1 alone or with 2 fires, while 1 with 3 or 4 does not.
    if ((inputbuttons & 0xD) == BUTTON1 && camera.steering == 0) laser_fireplayerweapon();
    const uint16_t now = inputbuttons;
    const uint16_t was = previous & 0xF, is = now & 0xF;
    static const struct {
        uint16_t chord, key;
    } kChords[] = {{4, 114}, {8, 46}, {15, 119}, {11, 221}, {7, 115}};
    for (const auto& c : kChords) {
        // Leaving the exact chord counts as release, even when other buttons stay down: 15 going
        // to 11 gives key 119, and 11 going to 0 later gives 221. The chord's key replaces the one
        // read this frame.
        if (was == c.chord && is != c.chord) {
            inputkey = c.key;
            break;
        }
    }
    if ((now & 0xE) == BUTTON2) {
        // A fresh press starts the count at this frame's ticks, and the sum stops at 0xFFFF
        // instead of wrapping. The short-press limit of 58 ticks is about a quarter second at 236
        // per second.
        uint32_t held = frameticks + ((previous & 0xE) == BUTTON2 ? pstate.button2_ticks : 0u);
        pstate.button2_ticks = (uint16_t)(held > 0xFFFF ? 0xFFFF : held);
        // Stored before button 2 is masked out below; otherwise the next frame would take the held
        // button for a new press.
        pstate.buttons = now;
        // Held this briefly, button 2 is still a target pick, not the roll-and-throttle
        // modifier: the flight does not see it.
        if (pstate.button2_ticks <= USER_SHORT_PRESS_TICKS) inputbuttons = (uint16_t)(inputbuttons & ~BUTTON2);
        return;
    }
    if ((previous & 0xE) == BUTTON2 && pstate.button2_ticks <= USER_SHORT_PRESS_TICKS && !mission.training) {
        const uint16_t h = user_picktarget();
        if (h != VEK_HANDLE_NONE) user_setnewtarget(h);
    }
    pstate.buttons = now;
    pstate.button2_ticks = 0;
}

} // namespace

void user_userinterface(void)
{
    // -1 stands for no throttle command until one is read from the device or a record.
    inputthrottle = -1;
    if (VekFlightPause_IsActive()) {
        VekFlightPause_Service();
        return;
    }
    if (replayviewmode == 0) {
        if (follow_lost(camera.follow)) camera_to_cockpit();
        feinput_getrawinput();
        feinput_checkinput();
        if (!global_keys()) return;
        if (VekUserTiming_ThrottleCommandEligible()) {
            if (!skipped_frame()) inputthrottle = VekGameShell_ReadThrottleCommand(true);
        } else {
            (void)VekGameShell_ReadThrottleCommand(false);
        }
        // Recording precedes the skipped-frame test, so skipped frames get records too and
        // playback stays frame for frame.
        if (recordingreplay == 1) record_frame();
    } else if (!replayed_input()) {
        return;
    }
    if (skipped_frame()) return;
    if (pstate.out != 0) {
        const bool gone = pstate.slot >= VEK_OBJECT_SLOTS || objects[pstate.slot].species == 0;
        if (gone || inputkey == KEY_HYPERSPACE) mission.end_state = 1;
        return;
    }
    if (hyperspaceflag != 0) {
        user_inputforplane();
        return;
    }
    // Must run before the flight keys, since it may replace inputkey and hide button 2.
    buttons();
    user_inputforplane();
}

int32_t user_framerateadjust(int32_t value) { return math2_ABoverC32(value, frameticks, VEK_GAME_TICKS_PER_SECOND); }

void user_checkreplaycamera(void)
{
    if (!recordingreplay) return;
    // Uses replaybuffercnt before it is cleared: with 4000 records counted and 929 still buffered,
    // a failed spool leaves 3071.
    if (!replayio_spoolreplayinput()) replaytotalcnt -= replaybuffercnt;
    replaybuffercnt = 0;
    recordingreplay = 0;
    msg_messageprintf(55);
    calcframerate = 0;
}

void user_nextreplaycount(void)
{
    ++replaytotalcntdown;
    ++replaybuffercnt;
    if (replaytotalcntdown == (uint32_t)replaytotalcnt) replay_stopreplay();
    next_replay_block();
}

void user_nextreplaystore(void) { VekReplayRecording_StoreRecord(true); }
