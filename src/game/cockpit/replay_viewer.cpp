/*
 * Replays a recorded flight under a chase or free camera, optionally turned towards a tracked
 * object, and saves the clip under a typed name. The viewer task reads a key and the stick on each
 * normal step, then redraws the stopped picture or runs a flight frame when one is due. The save
 * key pushes a second task, which walks through its dialogue one phase at a time. Keys, drawing
 * and view code share globals such as replaycam, trackobject, updateactionflag and exitflag.
 * Drawing an object's field also records its species, which replay_calcreplayview checks later, so
 * a changed handle needs its field redrawn.
 */
#include "game/cockpit/replay_viewer.h"

#include "game/cockpit/feinput.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/inflight_info.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/panel_hud.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/user.h"
#include "game/flight/fediskio.h"
#include "game/flight/math2.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_flight_screen.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"
#include "game/render/rtsvga2.h"
#include "game/render/rtsvga2_stars.h"
#include "game/render/rtsvga2_text.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_flight_snapshot_basis.h"
#include "game/sound/gamesnd.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "ravik/ravik_task.h"
#include "services/vek_snapshot.h"

#include <cstdio>
#include <cstring>

// first_step zeroes this and then sets the follow handle and the starting distance, so nothing
// stored here earlier survives the first step.
VekReplayCamera replaycam;
// Ends the viewer: viewer_step returns done when it is set. first_step clears it, so an exit from
// an earlier viewing can't end a new one.
uint8_t exitflag;
uint16_t trackobject = 0xFFFF;
// Species of the tracked object when its field was last drawn. If the handle later yields another
// species, the slot holds something else and tracking is dropped.
uint16_t trackspecies;
// The same check for the followed object; here a mismatch sends the camera back to the player's
// slot.
uint16_t chasespecies;
// Ticks until the message line is cleared. It runs down only on steps that played a flight frame,
// so a message stays up while the replay is stopped.
uint16_t replaymsgtimer;
uint16_t replaymessagenumber;
// 1 while the follow field shows an object, 0 after button 16 has blanked it; redraw_statuses
// leaves a blanked field alone.
uint8_t cameraposstate;

namespace {

enum : int32_t {
    kFirstCameraPart = 227,
    // In the film room draw_button adds this to any number below 18, so 17 becomes 35, then takes
    // it off again to find the field. Shifted numbers draw fields but no button pictures.
    kFilmButtonShift = 18,
    kFollowDistanceStart = 1280,
    kRampStep = 128,
    kRampIdle = 64,
    kTicksPerSecond = 236,
    kPlayerPicked = 0xFFFE,
    kFastForwardTicks = 236,
};

// Indexes into messagetable. replay_savereplay also returns them as its final result, which is why
// its "not finished" value is negative.
enum : uint16_t {
    MSG_AT_END = 62,
    MSG_PLAY = 63,
    MSG_STOP = 64,
    MSG_FAST_ON = 65,
    MSG_FAST_OFF = 66,
    MSG_REWOUND = 67,
    MSG_FREE_OFF = 68,
    MSG_FREE_ON = 69,
    MSG_SAVE_PROMPT = 75,
    MSG_OVERWRITE = 76,
    MSG_SAVED = 77,
    MSG_NOT_SAVED = 78,
    MSG_SAVE_FAILED = 79,
    MSG_NO_REENTRY = 164,
};

// The panel's fields (the clip name, the progress and the objects' lines) are one line
// of the small flight font high (5 rows at 320x200, 9 at 640x480); the message line and
// the name being typed take the larger font.
enum : uint8_t {
    FONT_LINE = 1,
    FONT_FIELD = 2,
};

enum : uint8_t {
    OUTCOME_LOAD_CLIP = 14,
    OUTCOME_END = 15,
    OUTCOME_FILM_ROOM = 16,
};

// These modes use the 640x480 coordinates; every other mode falls back to the 320x200 ones.
bool large_mode(void) { return flightResolution == 257 || flightResolution == 273 || flightResolution == 511; }
bool film_room(void) { return maingameflag == 0; }

// The species of the object a handle names, 0 for none.
uint8_t handle_species(uint16_t handle)
{
    // VekHandle_Kind writes the slot into index, which belongs to objects or staticobjects
    // depending on the kind returned.
    int32_t index = 0;
    switch (VekHandle_Kind(handle, &index)) {
    case VEK_HANDLE_KIND_OBJECT: return objects[index].species;
    case VEK_HANDLE_KIND_STATIC: return staticobjects[index].species;
    default: return 0;
    }
}

// The position and orientation of the object a handle names; false for none.
bool handle_place(uint16_t handle, int32_t pos[3], uint16_t* heading, uint16_t* pitch, uint16_t* roll)
{
    int32_t index = 0;
    switch (VekHandle_Kind(handle, &index)) {
    case VEK_HANDLE_KIND_OBJECT: {
        const VekObject& o = objects[index];
        for (int32_t i = 0; i < 3; ++i) pos[i] = o.pos[i];
        *heading = o.heading, *pitch = o.pitch, *roll = o.roll;
        return true;
    }
    case VEK_HANDLE_KIND_STATIC: {
        const VekStaticObject& s = staticobjects[index];
        // Statics keep coarser values than objects, so both are scaled to match: a position of 3
        // becomes 768, and a heading byte of 0x40 becomes 0x4000.
        for (int32_t i = 0; i < 3; ++i) pos[i] = (int32_t)s.pos[i] * 256;
        *heading = (uint16_t)(s.heading << 8), *pitch = (uint16_t)(s.pitch << 8), *roll = (uint16_t)(s.roll << 8);
        return true;
    }
    default: return false;
    }
}

// The next selectable object after `from` with the player's own craft selectable too.
uint16_t pick_with_player(uint16_t from, int16_t direction)
{
    const uint16_t slot = pstate.slot;
    pstate.slot = kPlayerPicked;
    const uint16_t h = user_picknexttarget(from, direction);
    pstate.slot = slot;
    return h;
}

// Takes 64 bits so that an eye coordinate plus a large move can be summed without overflow before
// it is limited.
int32_t clamp_eye(int64_t v)
{
    if (v > VEK_REPLAY_FREE_CAMERA_LIMIT) return VEK_REPLAY_FREE_CAMERA_LIMIT;
    if (v < -VEK_REPLAY_FREE_CAMERA_LIMIT) return -VEK_REPLAY_FREE_CAMERA_LIMIT;
    return (int32_t)v;
}

bool at_end(void) { return replaytotalcntdown >= replaytotalcnt; }

// ---- Screen pieces ----

struct Box {
    int16_t left, top, right, bottom;
};

// The button pictures' places per mode: 320x200 and 640x480.
const int16_t kButtonPlace[7][2][2] = {
    {{47, 1}, {94, 2}},    {{82, 1}, {164, 2}},  {{117, 1}, {234, 2}}, {{210, 1}, {420, 2}},
    {{245, 1}, {490, 2}},  {{31, 159}, {70, 386}}, {{32, 178}, {64, 427}},
};

Box text_field(bool tracked)
{
    // The followed and tracked objects' fields, by panel and mode.
    if (!film_room()) {
        if (large_mode()) return tracked ? Box{110, 430, 400, 442} : Box{110, 390, 400, 402};
        return tracked ? Box{55, 180, 200, 186} : Box{55, 162, 200, 168};
    }
    if (large_mode()) return tracked ? Box{28, 400, 611, 412} : Box{28, 380, 611, 392};
    return tracked ? Box{0, 170, 320, 176} : Box{0, 160, 320, 166};
}

// The bounds set here stay in force after the clear, so the text drawn next is laid out in the
// same box.
void clear_box(const Box& b, uint16_t colour)
{
    festring_setbound(b.left, b.top, b.right, b.bottom);
    festring_setbackcolor(colour);
    if (clearwindow) clearwindow();
}


// A viewer field's line (replay_outputobjectname): a static shows its buoy name in
// colour 67; any other object the cockpit's name of it (panel_buildobjectname): a craft
// its craft data row's name and ": " in its side's colour, then its flight group's name
// and member digit in the side's group colour. The status text follows in colour 78.
void draw_object_field(bool tracked, uint16_t handle)
{
    const Box b = text_field(tracked);
    clear_box(b, 64);
    // The box is already cleared, so passing no handle is how buttons 14 and 16 blank a field.
    if (handle == VEK_HANDLE_NONE) return;
    char line[96] = "";
    if (handle >= VEK_HANDLE_STATIC) {
        const int32_t i = handle - VEK_HANDLE_STATIC;
        const uint8_t species = i < VEK_STATIC_SLOTS ? staticobjects[i].species : 0;
        if (species >= 70 && species <= 84 && buoystr && buoystr[species - 70])
            snprintf(line, sizeof line, "%s", buoystr[species - 70]);
    } else {
        panel_buildobjectname(handle, 3);
        snprintf(line, sizeof line, "%s", tempstring);
    }
    const int32_t status = replay_getstatusnum(handle);
    if (statusstrings && statusstrings[status]) {
        const size_t n = strlen(line);
        // The line is at most 95 characters plus its terminator, so the space left is at least 1
        // and a long name cuts the status short instead of running past the buffer.
        snprintf(line + n, sizeof line - n, " %c%c%s", (char)FESTRING_COLOR_ESCAPE, 78, statusstrings[status]);
    }
    festring_setfontsize(FONT_FIELD);
    festring_settextcolor(67);
    festring_setcursor(b.left, b.top);
    festring_outstringcenter(line);
}

}  // namespace

void replay_pausemusic(void)
{
    if (replaymusic != 1) return;
    // The guard above matters here: without it a second call would read the volume just set to 0
    // and replay_resumemusic would bring the music back silent. viewer_step calls this on every
    // stopped step.
    replayvolume = (uint16_t)hilevel_OzGetMasterVol();
    hilevel_OzSetMasterVol(0);
    lolevel_OzPause();
    replaymusic = 0;
}

void replay_resumemusic(void)
{
    if (replaymusic != 0) return;
    hilevel_OzSetMasterVol(replayvolume);
    lolevel_OzResume();
    replaymusic = 1;
}

namespace {

// Expects the surface to be locked already; replay_drawreplaybutton is the wrapper that does so.
// Numbers 0 to 13 are pictures and 14 to 17 are the object fields, which work in both panels.
void draw_button(int32_t n)
{
    if (film_room() && n < kFilmButtonShift) n += kFilmButtonShift;
    const int32_t field = n >= kFilmButtonShift ? n - kFilmButtonShift : n;
    switch (field) {
    case 14:
        draw_object_field(true, VEK_HANDLE_NONE);
        return;
    case 15:
        // Recorded before drawing, because replay_calcreplayview drops a tracked object whose
        // species differs from this. Whoever sets trackobject has to draw button 15 afterwards.
        trackspecies = handle_species(trackobject);
        draw_object_field(true, trackobject);
        return;
    case 16:
        cameraposstate = 0;
        draw_object_field(false, VEK_HANDLE_NONE);
        return;
    case 17:
        chasespecies = handle_species(replaycam.follow);
        cameraposstate = 1;
        draw_object_field(false, replaycam.follow);
        return;
    default:
        break;
    }
    if (n >= kFilmButtonShift || n < 0 || n > 13) return;
    const uint8_t* picture = farbufferptrs[kFirstCameraPart + n];
    if (!picture || !drawshape) return;
    // Two pictures share one place, the two states of a button: 10 and 11 both give index 5, at
    // (31, 159) in the small mode and (70, 386) in the large one.
    const int16_t* at = kButtonPlace[n / 2][large_mode() ? 1 : 0];
    drawshape(picture, (uint16_t)at[0], (uint16_t)at[1], 0, 0);
}

}  // namespace

// Only the DirectX 5 display needs its surface locked. Each call must be matched by
// VekReplayViewer_EndDrawing, and the drawing helpers that take no lock of their own belong
// between the two.
void VekReplayViewer_BeginDrawing(void)
{
    if (VekGameShell_DisplayUsesDx5()) VekGameVek98_LockFlightSurface();
}

void VekReplayViewer_EndDrawing(void)
{
    if (VekGameShell_DisplayUsesDx5()) VekGameVek98_UnlockFlightSurface();
}

void replay_drawreplaybutton(int32_t n)
{
    VekReplayViewer_BeginDrawing();
    draw_button(n);
    VekReplayViewer_EndDrawing();
}

void replay_outputclipname(void)
{
    VekReplayViewer_BeginDrawing();
    Box b;
    if (!film_room()) b = large_mode() ? Box{341, 13, 411, 22} : Box{169, 5, 206, 11};
    else b = large_mode() ? Box{260, 360, 339, 373} : Box{130, 150, 169, 155};
    clear_box(b, 64);
    festring_setfontsize(FONT_FIELD);
    festring_settextcolor(67);
    festring_setcursor(b.left, b.top);
    // Works on a copy so that a terminator can be forced at the longest allowed length without
    // changing the stored name.
    char name[sizeof replayclipname];
    memcpy(name, replayclipname, sizeof name);
    name[VEK_REPLAY_CLIP_NAME_MAX] = '\0';
    festring_outstringcenter(name);
    VekReplayViewer_EndDrawing();
}

void replay_replaymessage(uint16_t n)
{
    replaymessagenumber = n;
    // A missing table, a number past its end or an empty entry gives an empty text, so the line is
    // still cleared.
    const char* text = messagetable && n < VEK_FLIGHT_STRING_CELLS - 270 && messagetable[n] ? messagetable[n] : "";
    const Box b = large_mode() ? Box{0, 457, 640, 480} : Box{0, 190, 320, 200};
    VekReplayViewer_BeginDrawing();
    clear_box(b, 44);
    festring_setfontsize(FONT_LINE);
    const uint8_t first = (uint8_t)text[0];
    // A leading 1..7 picks the text colour from the flight's text colours.
    if (first >= 1 && first <= 7) {
        festring_settextcolor(fontcolors[first]);
        ++text;
    } else {
        festring_settextcolor(66);
    }
    festring_setcursor(b.left, b.top);
    festring_setautofill(1);
    uint8_t last = 0;
    // Brackets are not drawn: '[' raises the text colour by one and ']' lowers it again, which
    // highlights the words between them. last follows drawn characters only, so a closing bracket
    // after a question mark still counts as ending in '?'.
    for (const uint8_t* p = (const uint8_t*)text; *p; ++p) {
        uint8_t& colour = festring_state.text_color;
        if (*p == '[') {
            ++colour;
        } else if (*p == ']') {
            --colour;
        } else {
            if (outchar) outchar(*p);
            last = *p;
        }
    }
    // Adds the closing full stop, unless the text ends in a space or in punctuation that makes one
    // unwanted.
    if (outchar && last != ' ' && last != '!' && last != ':' && last != '?') outchar('.');
    if (outchar) outchar(10);
    festring_setautofill(0);
    VekReplayViewer_EndDrawing();
    replaymsgtimer = VEK_REPLAY_MESSAGE_TICKS;
}

// A craft's status comes from its craft record alone. A rule that gave 0 to every
// species whose flag byte is set would give 0 to every craft the viewer can show: the
// handle ring offers only species with the radar bit of that byte, so captured,
// disabled and shieldless craft would never say so. Statics and the other objects
// give 0, as that rule has them.
int32_t replay_getstatusnum(uint16_t handle)
{
    int32_t index = 0;
    const VekHandleKind kind = VekHandle_Kind(handle, &index);
    if (kind != VEK_HANDLE_KIND_OBJECT) return 0;
    const VekObject& o = objects[index];
    if (o.species == 143 || o.species == 144) {
        // Objects past the craft slots have their warhead record at the slot number less
        // VEK_CRAFT_SLOTS; the range is checked before the record is read. Its first byte decides
        // between status 5 and 4.
        const bool armed = index >= VEK_CRAFT_SLOTS && index - VEK_CRAFT_SLOTS < VEK_MOVER_RECORDS &&
                           reinterpret_cast<const uint8_t*>(&warheads[index - VEK_CRAFT_SLOTS])[0] != 0;
        return armed ? 5 : 4;
    }
    if (index >= VEK_CRAFT_SLOTS || o.family != 0) return 0;
    const VekCraft& c = crafts[index];
    // The order sets the priority: a captured craft reports 3 even if its systems are also 0, and
    // missing shields count only when neither of the others applies. Both 0 and 0xFF mean not
    // captured.
    if (c.captured_by != 0xFF && c.captured_by != 0) return 3;
    if (c.systems == 0) return 2;
    if (c.shield[0] == 0 && c.shield[1] == 0 && o.genus != 0) return 6;
    return 0;
}

// Subtracts the share of down in max from 100, so the result falls as down grows. A share of 0
// gives 100, which is cut to 99 because draw_progress has room for two digits.
int32_t replay_progress(uint32_t down, uint32_t max)
{
    const int32_t p = 100 - (int32_t)math2_fraction(100, math2_longpercentage(down, max));
    return p > 99 ? 99 : p;
}

// Re-entry needs the player in a craft slot, flying species 5 to 9, 12 or 16, with the craft's
// state at 0. The slot is tested first because it indexes objects and crafts.
bool VekReplayViewer_CanReenter(void)
{
    if (pstate.slot >= VEK_CRAFT_SLOTS) return false;
    const uint8_t sp = objects[pstate.slot].species;
    const bool species_ok = (sp >= 5 && sp <= 9) || sp == 12 || sp == 16;
    return species_ok && crafts[pstate.slot].state == 0;
}

// ---- Keys, buttons and stick ----

namespace {

// At the end of the clip nothing is started and only the message appears; the replay has to be
// rewound first.
void play(void)
{
    if (at_end()) {
        replay_replaymessage(MSG_AT_END);
        return;
    }
    updateactionflag = 1;
    replay_replaymessage(MSG_PLAY);
    replay_drawreplaybutton(3);
}

void stop_play(void)
{
    VekGameShell_ReplayTimingReset();
    updateactionflag = 0;
    replay_replaymessage(MSG_STOP);
    replay_drawreplaybutton(2);
}

// Only raises the flags; the viewer task ends when viewer_step next looks at exitflag. A negative
// button number means there is no button to show pressed.
void leave(uint8_t outcome, int32_t button)
{
    if (button >= 0) replay_drawreplaybutton(button);
    exitflag = 1;
    updateactionflag = 0;
    VekGameShell_ReplayTimingReset();
    mission.outcome = outcome;
}

// trig2_ctop takes the offset from the eye to the object and leaves the angles in trig2_xyangle
// and trig2_zangle, so they are read straight after the call. A handle that names nothing leaves
// the aim unchanged.
void aim_free_camera_at(uint16_t handle)
{
    int32_t pos[3];
    uint16_t h, p, r;
    if (!handle_place(handle, pos, &h, &p, &r)) return;
    trig2_ctop(pos[0] - replaycam.eye[0], pos[1] - replaycam.eye[1], pos[2] - replaycam.eye[2]);
    replaycam.heading = (int16_t)trig2_xyangle;
    replaycam.pitch = (int16_t)trig2_zangle;
    replaycam.roll = 0;
}

}  // namespace

// Returns 1 only for the save key outside the film room, which asks viewer_step to begin the save
// task; every other key is dealt with here and returns 0. Upper is used to choose the action,
// while key keeps its case because C and O step backwards as capitals and forwards as small
// letters.
int32_t replay_replayinput_key(int32_t key)
{
    const int32_t upper = key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
    switch (upper) {
    case 27:
        if (film_room()) leave(OUTCOME_FILM_ROOM, -1);
        return 0;
    case 'A':
        if (fastforwardflag) {
            fastforwardflag = 0;
            replay_replaymessage(MSG_FAST_OFF);
            replay_drawreplaybutton(4);
        } else if (at_end()) {
            replay_replaymessage(MSG_AT_END);
        } else {
            fastforwardflag = 1;
            fastforwardtimer = kFastForwardTicks;
            // Fast forward also starts a stopped replay, which is why the play button is redrawn
            // below. Turning it off again leaves the replay playing.
            updateactionflag = 1;
            replay_replaymessage(MSG_FAST_ON);
            replay_drawreplaybutton(5);
            replay_drawreplaybutton(3);
        }
        return 0;
    case 'C': {
        const uint16_t h = pick_with_player(replaycam.follow, key == 'C' ? -1 : 1);
        if (h != VEK_HANDLE_NONE) replaycam.follow = h;
        replay_drawreplaybutton(17);
        if (replaycam.free) replay_movecambehind(replaycam.follow);
        return 0;
    }
    case 'E':
        leave(OUTCOME_END, 9);
        return 0;
    case 'F':
        if (replaycam.free) {
            replaycam.free = 0;
            replay_replaymessage(MSG_FREE_OFF);
            replay_drawreplaybutton(10);
            replay_drawreplaybutton(17);
        } else {
            replaycam.free = 1;
            // The free camera starts from the current view's eye, so the picture doesn't jump. The
            // copy must come before the aim, which is worked out from replaycam.eye.
            for (int32_t i = 0; i < 3; ++i) replaycam.eye[i] = camera.eye[i];
            aim_free_camera_at(replaycam.follow);
            replay_replaymessage(MSG_FREE_ON);
            replay_drawreplaybutton(11);
            replay_drawreplaybutton(16);
        }
        return 0;
    case 'L':
        if (film_room()) leave(OUTCOME_LOAD_CLIP, 25);
        return 0;
    case 'O': {
        const uint16_t h = pick_with_player(trackobject, key == 'O' ? -1 : 1);
        if (h != VEK_HANDLE_NONE) trackobject = h;
        replay_drawreplaybutton(13);
        replay_drawreplaybutton(15);
        return 0;
    }
    case 'P':
        if (updateactionflag) stop_play();
        else play();
        return 0;
    case 'R':
        replay_drawreplaybutton(1);
        replay_rewindreplay();
        replay_replaymessage(MSG_REWOUND);
        replay_drawreplaybutton(0);
        return 0;
    case 'S':
        // In the film room the same key returns to the flight instead of saving. It doesn't go
        // through leave, because mission.outcome is to stay as it is and reentersimflag carries
        // the request.
        if (!film_room()) return 1;
        if (!VekReplayViewer_CanReenter()) {
            replay_replaymessage(MSG_NO_REENTRY);
            return 0;
        }
        replay_drawreplaybutton(37);
        exitflag = 1;
        reentersimflag = 1;
        updateactionflag = 0;
        VekGameShell_ReplayTimingReset();
        return 0;
    case 'T':
        if (trackobject != VEK_HANDLE_NONE) {
            trackobject = VEK_HANDLE_NONE;
            replay_drawreplaybutton(12);
            replay_drawreplaybutton(14);
        } else {
            trackobject = pick_with_player(VEK_HANDLE_NONE, 1);
            replay_drawreplaybutton(13);
            replay_drawreplaybutton(15);
        }
        return 0;
    default:
        return 0;
    }
}

// Button 1 moves in and button 2 moves out; both together count as neither, so the ramp drops back
// to idle. Speed and turn are scaled by the frame rate so that movement doesn't depend on how
// often steps run.
void replay_replaystick(uint16_t buttons, int16_t dx, int16_t dy)
{
    const uint16_t b = buttons & 0xF;
    if (b == 1 || b == 2) {
        // Summed in 32 bits so the 16-bit ramp can't wrap before it is limited. Starting from
        // idle, holding a button gives 64 + 128 = 192, then 320 and so on up to the limit.
        const uint32_t ramp = (uint32_t)replaycam.ramp + kRampStep;
        replaycam.ramp = (uint16_t)(ramp > (uint32_t)VEK_REPLAY_RAMP_MAX ? (uint32_t)VEK_REPLAY_RAMP_MAX : ramp);
    } else {
        replaycam.ramp = kRampIdle;
    }
    const int32_t speed = user_framerateadjust(replaycam.ramp);
    const int32_t sx = user_framerateadjust(dx);
    const int32_t sy = user_framerateadjust(dy);
    if (!replaycam.free) {
        int32_t d = replaycam.distance;
        if (b == 2) d += speed;
        if (b == 1) d -= speed;
        if (d > VEK_REPLAY_FOLLOW_MAX) d = VEK_REPLAY_FOLLOW_MAX;
        if (d < 0) d = 0;
        replaycam.distance = (int16_t)d;
        replaycam.view_heading = (int16_t)(replaycam.view_heading + sx);
        replaycam.view_pitch = (int16_t)(replaycam.view_pitch + sy);
        return;
    }
    fview_calcrotatemove((uint16_t)replaycam.pitch, (uint16_t)replaycam.heading, nullptr);
    // The direction is in fractions of 32768: a component of 16384 at speed 192 moves the eye by
    // 96. It comes from the angles before this call's turn, which is added last.
    const int64_t move[3] = {(int64_t)craftmoveX * speed >> 15, (int64_t)craftmoveY * speed >> 15,
                             (int64_t)craftmoveZ * speed >> 15};
    const int32_t sign = b == 1 ? 1 : b == 2 ? -1 : 0;
    for (int32_t i = 0; i < 3; ++i) replaycam.eye[i] = clamp_eye((int64_t)replaycam.eye[i] + sign * move[i]);
    replaycam.heading = (int16_t)(replaycam.heading + sx);
    replaycam.pitch = (int16_t)(replaycam.pitch - sy);
}

// Puts the eye behind the object along the current view direction, so the view matrix must already
// be calculated for that object. With no such object both eyes stay where they are.
void replay_movecambehind(uint16_t handle)
{
    int32_t pos[3];
    uint16_t h, p, r;
    if (!handle_place(handle, pos, &h, &p, &r)) return;
    const uint8_t sp = handle_species(handle);
    const int64_t size = sp < VEK_SPECIES_COUNT ? species_table[sp].size : 0;
    const int32_t fwd[3] = {worldeyeA3, worldeyeB3, worldeyeC3};
    for (int32_t i = 0; i < 3; ++i) {
        const int64_t far = (int64_t)fwd[i] * replaycam.distance >> 15;
        // Adds the object's size to the follow distance so a large craft doesn't swallow the
        // camera. With a direction part of 16384, distance 1280 and size 400, far is 640 and body
        // is 200, so the eye sits 840 back on that axis.
        const int64_t body = ((int64_t)fwd[i] * (size / 4) >> 15) * 4;
        camera.eye[i] = (int32_t)(pos[i] - far - body);
        // Kept in step with the camera so the free camera has a current eye to move from.
        replaycam.eye[i] = camera.eye[i];
    }
}

// Sets the camera in two stages: first the follow or free view, which settles the eye, then a turn
// towards the tracked object, if there is one. The second stage replaces the angles but keeps the
// eye.
void replay_calcreplayview(void)
{
    // A slot can be taken over by another object, so a changed species counts as losing the one
    // followed. Drawing button 17 then stores the new species, or the test would fail again on the
    // next call.
    if (handle_species(replaycam.follow) != chasespecies || replaycam.follow == VEK_HANDLE_NONE) {
        replaycam.follow = pstate.slot;
        replay_drawreplaybutton(17);
    }
    if (replaycam.free) {
        for (int32_t i = 0; i < 3; ++i) camera.eye[i] = replaycam.eye[i];
        camera.pitch = (uint16_t)replaycam.pitch;
        camera.heading = (uint16_t)replaycam.heading;
        camera.roll = 0;
        camera.pitch_offset = camera.heading_offset = 0;
        fview_newcalcview(0, camera.pitch, camera.heading, 0, 0, 0, nullptr);
        VekFlightSnapshot_RecordCameraBasis();
    } else {
        int32_t pos[3];
        uint16_t h = 0, p = 0, r = 0;
        (void)handle_place(replaycam.follow, pos, &h, &p, &r);
        camera.heading = h, camera.pitch = p, camera.roll = r;
        camera.pitch_offset = replaycam.view_pitch;
        camera.heading_offset = replaycam.view_heading;
        fview_newcalcview(r, p, h, 0, (uint16_t)replaycam.view_pitch, (uint16_t)replaycam.view_heading, nullptr);
        VekFlightSnapshot_RecordCameraBasis();
        // Has to follow fview_newcalcview, since the eye is placed along the direction that call
        // leaves behind.
        replay_movecambehind(replaycam.follow);
    }
    if (trackobject == VEK_HANDLE_NONE) return;
    if (handle_species(trackobject) != trackspecies) {
        trackobject = VEK_HANDLE_NONE;
        replay_drawreplaybutton(12);
        replay_drawreplaybutton(14);
        return;
    }
    int32_t pos[3];
    uint16_t h, p, r;
    if (!handle_place(trackobject, pos, &h, &p, &r)) return;
    // Measured from the eye chosen above, so tracking works the same from a followed object and
    // from the free camera.
    trig2_ctop(pos[0] - camera.eye[0], pos[1] - camera.eye[1], pos[2] - camera.eye[2]);
    camera.heading = trig2_xyangle;
    camera.pitch = trig2_zangle;
    camera.roll = 0;
    camera.pitch_offset = camera.heading_offset = 0;
    fview_newcalcview(0, camera.pitch, camera.heading, 0, 0, 0, nullptr);
    VekFlightSnapshot_RecordCameraBasis();
}

// ---- The viewer task ----

namespace {

struct ViewerState {
    uint16_t last_follow_status;
    uint16_t last_track_status;
    uint8_t started;
    uint8_t waiting;
    uint8_t save_requested;
    int32_t saved_screen;
};
// The state lives in the task's own fixed block, so a field added here must still fit.
static_assert(sizeof(ViewerState) <= RAVIK_TASK_STATE_SIZE);

ViewerState* s_viewer;

enum : int32_t { kStepAgain = 0, kStepDone = 1, kStepWait = 2 };

// Redraws only when the figure has changed. Two digits are always written, so 7 appears as "07".
void draw_progress(void)
{
    const int32_t p = replay_progress(replaytotalcntdown, replaymaxcnt);
    if (p == replaypercent) return;
    replaypercent = (int16_t)p;
    const Box b = film_room() ? (large_mode() ? Box{300, 340, 340, 352} : Box{150, 140, 170, 146})
                              : (large_mode() ? Box{596, 8, 632, 20} : Box{298, 4, 316, 10});
    VekReplayViewer_BeginDrawing();
    clear_box(b, 64);
    const char digits[3] = {(char)('0' + p / 10 % 10), (char)('0' + p % 10), '\0'};
    festring_setfontsize(FONT_FIELD);
    festring_settextcolor(67);
    festring_setcursor(b.left, b.top);
    festring_outstring(digits);
    VekReplayViewer_EndDrawing();
}

// Runs once, before any input is read. The buttons and fields are drawn after the full screen
// update so that it can't paint over them, and drawing button 17 records the species of the object
// followed.
void first_step(ViewerState* v)
{
    VekGameShell_ReplayTimingReset();
    memset(&replaycam, 0, sizeof replaycam);
    replaycam.follow = pstate.slot;
    replaycam.distance = kFollowDistanceStart;
    replaycam.started = 1;
    trackobject = VEK_HANDLE_NONE;
    fullupdateflag = 1;
    vek_updatescreen();
    if (VekGameShell_DisplayUsesDx5()) VekFlightFrame_PresentVek98();
    updateactionflag = 0;
    fastforwardflag = 0;
    replay_drawreplaybutton(10);
    replay_drawreplaybutton(17);
    replay_drawreplaybutton(12);
    replay_drawreplaybutton(14);
    replay_outputclipname();
    exitflag = 0;
    v->started = 1;
}

// Compares with the status last drawn, so a field is redrawn when, say, a craft goes from 0 to
// captured, and not on every frame.
void redraw_statuses(ViewerState* v)
{
    if (cameraposstate) {
        const uint16_t s = (uint16_t)replay_getstatusnum(replaycam.follow);
        if (s != v->last_follow_status) {
            v->last_follow_status = s;
            replay_drawreplaybutton(17);
        }
    }
    if (trackobject != VEK_HANDLE_NONE) {
        const uint16_t s = (uint16_t)replay_getstatusnum(trackobject);
        if (s != v->last_track_status) {
            v->last_track_status = s;
            replay_drawreplaybutton(15);
        }
    }
}

int32_t viewer_step(ViewerState* v)
{
    if (!v->started) {
        first_step(v);
        return kStepAgain;
    }
    v->waiting = 0;
    if (exitflag) return kStepDone;
    const int32_t key = (int32_t)feinput_getrawinput();
    feinput_checkinput();
    // Once the save task has been pushed this step ends at once, so the dialogue gets the
    // following keys instead of the viewer.
    if (replay_replayinput_key(key) && VekReplaySave_Begin()) {
        v->waiting = 1;
        return kStepAgain;
    }
    if (exitflag) return kStepDone;
    replay_replaystick(inputbuttons, inputdeltax, inputdeltay);
    bool ran = false;
    if (!updateactionflag) {
        replay_pausemusic();
        vek_updatescreen();
        // A flight frame presents its picture; the stopped viewer's own picture is
        // presented here, or the VEK98 display would keep showing the last frame played.
        if (VekGameShell_DisplayUsesDx5()) VekFlightFrame_PresentVek98();
        // No flight frame sets the timing while stopped, yet the stick scaling depends on it, so
        // it is worked out here. Four ticks give a rate of 59; no ticks count as 1 with a rate of
        // 236; more than 236 ticks would divide to 0 and are raised to 1.
        const uint16_t ticks = xtimer_Time_Elapsed();
        frameticks = ticks ? ticks : 1;
        const uint16_t rate = ticks ? (uint16_t)(kTicksPerSecond / frameticks) : (uint16_t)kTicksPerSecond;
        framerate = rate ? rate : 1;
    } else {
        if (fastforwardflag) replay_pausemusic();
        else replay_resumemusic();
        if (VekGameShell_ReplayFrameDue()) {
            (void)vek_doframe();
            VekGameShell_ReplayConsumeFrame();
            ran = true;
            // A flight frame may ask for an information room, with 0 as a valid number. If that
            // task starts, the field and progress drawing wait for a later step.
            const int32_t room = VekFlightRequest_ConsumeInfoRoom();
            if (room >= 0 && VekInflightInfo_Begin(room)) {
                v->waiting = 1;
                return kStepAgain;
            }
            redraw_statuses(v);
        }
    }
    draw_progress();
    // Counts down by the length of the frame just played, and clears the line when what is left is
    // no more than that.
    if (ran && replaymsgtimer) {
        if (replaymsgtimer > frameticks) {
            replaymsgtimer = (uint16_t)(replaymsgtimer - frameticks);
        } else {
            replaymsgtimer = 0;
            VekReplayViewer_BeginDrawing();
            clear_box(large_mode() ? Box{0, 457, 640, 480} : Box{0, 190, 320, 200}, 44);
            VekReplayViewer_EndDrawing();
        }
    }
    return exitflag ? kStepDone : kStepWait;
}

RavikTaskResult viewer_task_step(void* state)
{
    ViewerState* v = static_cast<ViewerState*>(state);
    s_viewer = v;
    switch (viewer_step(v)) {
    case kStepAgain: return RAVIK_TASK_AGAIN;
    case kStepDone: return RAVIK_TASK_DONE;
    default: return RAVIK_TASK_WAITING;
    }
}

// Puts back the flight screen that was active before VekReplayViewer_Begin.
void viewer_task_end(void* state)
{
    ViewerState* v = static_cast<ViewerState*>(state);
    (void)VekFlightScreen_SetActive(v->saved_screen);
    if (s_viewer == v) s_viewer = nullptr;
}

// A negative delay from the shell means there is no frame to wake up for.
uint64_t viewer_wake_delay(void*)
{
    const int64_t d = VekGameShell_ReplayNextWakeDelayUs();
    return d < 0 ? RAVIK_TASK_NO_DELAY : (uint64_t)d;
}

const RavikTaskOps kViewerOps = {viewer_task_step, viewer_task_end, nullptr, viewer_wake_delay};

}  // namespace

int32_t VekReplayViewer_Begin(void)
{
    ViewerState* v = static_cast<ViewerState*>(ravik_task_push(&kViewerOps));
    if (!v) return 0;
    VekSnapshotBuilder_SetSceneKind(3);
    v->saved_screen = VekFlightScreen_SetActive(9);
    // No status has this value, so the first comparison differs and the fields are drawn with
    // their status.
    v->last_follow_status = 0xFFFF;
    v->last_track_status = 0xFFFF;
    return -1;
}

// ---- The save task ----

namespace {

struct SaveState {
    char name[VEK_REPLAY_SAVE_NAME_MAX + 1];
    char path[VEK_REPLAY_SAVE_NAME_MAX + 8];
    int32_t result;
    uint8_t cursor;
    uint8_t entry_active;
    uint8_t switched;
    uint8_t waiting_key;
    uint8_t drawn;  // the dialogue drew since the last step
    int32_t phase;
};
static_assert(sizeof(SaveState) <= RAVIK_TASK_STATE_SIZE);

// replay_savereplay takes no argument and finds its state here; save_task_step sets it before
// every call.
SaveState* s_save;

enum : int32_t { kSavePrompt, kSaveEntry, kSaveCheck, kSaveOverwrite, kSaveWrite, kSaveShown };

void draw_typed_name(const SaveState* s)
{
    const int16_t x = large_mode() ? 126 : 74;
    const int16_t y = large_mode() ? 456 : 190;
    VekReplayViewer_BeginDrawing();
    festring_setfontsize(FONT_LINE);
    festring_settextcolor(67);
    festring_setcursor(x, y);
    festring_outstring(s->name);
    VekReplayViewer_EndDrawing();
}

// Repeats replay_savereplay until it returns a message number instead of a negative value. The
// setup below runs once, because the prompt phase turns entry_active on.
RavikTaskResult save_task_step(void* state)
{
    SaveState* s = static_cast<SaveState*>(state);
    s_save = s;
    if (s->phase == kSavePrompt && !s->entry_active) {
        replay_pausemusic();
        replay_drawreplaybutton(7);
        // On the DirectX 5 path the dialogue draws straight onto the presented picture:
        // the viewer's picture as it stands (the view drawn again, as the stopped viewer
        // draws it, since the surface already holds the next frame's start).
        if (VekGameShell_DisplayUsesDx5() && !s->switched) {
            vek_updatescreen();
            VekGameVek98_PresentFrontSurface();
            g_flightDrawToOffscreenSurface = 0;
            s->switched = 1;
        }
    }
    const int32_t r = replay_savereplay();
    if (r < 0) {
        if (s->waiting_key) return RAVIK_TASK_WAITING;
        // The dialogue draws straight onto the presented picture: shown as it changes.
        if (s->switched && s->drawn) VekGameVek98_PresentFrontSurface();
        s->drawn = 0;
        return RAVIK_TASK_AGAIN;
    }
    // The outcome stays on the viewer's screen: drawn into the picture the later frames
    // start from.
    if (s->switched) {
        // Must come before the outcome is drawn, or the message would go to the front picture
        // alone and be lost with the next frame.
        g_flightDrawToOffscreenSurface = 1;
        s->switched = 0;
    }
    replay_replaymessage((uint16_t)r);
    replay_drawreplaybutton(6);
    replay_outputclipname();
    return RAVIK_TASK_DONE;
}

// Also covers a task ended in the middle of the dialogue, which would otherwise leave flight
// drawing aimed at the front picture.
void save_task_end(void* state)
{
    SaveState* s = static_cast<SaveState*>(state);
    if (s->switched) g_flightDrawToOffscreenSurface = 1;
    s->switched = 0;
    s->entry_active = 0;
    if (s_save == s) s_save = nullptr;
}

const RavikTaskOps kSaveOps = {save_task_step, save_task_end, nullptr, nullptr};

}  // namespace

// Small letters become capitals; digits and '-' pass, and anything else, including '.' and path
// separators, is refused. The length limit keeps the last byte of the name free for its
// terminator.
bool VekReplaySave_TakeChar(int32_t c, int32_t typed, char* out)
{
    if (typed >= VEK_REPLAY_SAVE_NAME_MAX) return false;
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
        *out = (char)c;
        return true;
    }
    return false;
}

int32_t VekReplaySave_Begin(void)
{
    SaveState* s = static_cast<SaveState*>(ravik_task_push(&kSaveOps));
    if (!s) return 0;
    // Zero is also kSavePrompt, so clearing the state starts the dialogue at its first phase.
    memset(s, 0, sizeof *s);
    return 1;
}

// Does one phase per call and never waits for a key itself: it returns -1 while unfinished and a
// message number when done. waiting_key tells the task that it can sleep until a key arrives.
int32_t replay_savereplay(void)
{
    SaveState* s = s_save;
    if (!s) return MSG_NOT_SAVED;
    s->waiting_key = 0;
    switch (s->phase) {
    case kSavePrompt:
        replay_replaymessage(MSG_SAVE_PROMPT);
        s->drawn = 1;
        memset(s->name, 0, sizeof s->name);
        s->cursor = 0;
        s->entry_active = 1;
        s->phase = kSaveEntry;
        return -1;
    case kSaveEntry: {
        if (!VekGameShell_KeyPending()) {
            s->waiting_key = 1;
            return -1;
        }
        const int16_t key = VekGameShell_ReadKey();
        // Codes 1 and 8 both delete the last character; with nothing typed they do nothing. Escape
        // has no case here and is refused as a character.
        if (key == 1 || key == 8) {
            if (s->cursor) s->name[--s->cursor] = '\0';
        } else if (key == 13) {
            s->entry_active = 0;
            s->phase = kSaveCheck;
        } else {
            char c;
            if (VekReplaySave_TakeChar(key, s->cursor, &c)) s->name[s->cursor++] = c;
        }
        draw_typed_name(s);
        s->drawn = 1;
        return -1;
    }
    case kSaveCheck:
        // Enter on an empty name is therefore the way to leave without saving.
        if (s->name[0] == '\0') return MSG_NOT_SAVED;
        snprintf(s->path, sizeof s->path, "%s.clp", s->name);
        if (VekReplay_FileExists(3, s->path)) {
            replay_replaymessage(MSG_OVERWRITE);
            s->drawn = 1;
            s->phase = kSaveOverwrite;
            return -1;
        }
        s->phase = kSaveWrite;
        return -1;
    case kSaveOverwrite: {
        if (!VekGameShell_KeyPending()) {
            s->waiting_key = 1;
            return -1;
        }
        const int16_t key = VekGameShell_ReadKey();
        // Any key other than Y abandons the save and leaves the existing clip as it was.
        if (key != 'Y' && key != 'y') return MSG_NOT_SAVED;
        s->phase = kSaveWrite;
        return -1;
    }
    case kSaveWrite:
        if (!replay_writeclip(s->path)) return MSG_SAVE_FAILED;
        // Changed only after a successful write, so a failed save keeps the old name on the panel.
        snprintf(replayclipname, sizeof replayclipname, "%s", s->name);
        return MSG_SAVED;
    default:
        return MSG_NOT_SAVED;
    }
}
