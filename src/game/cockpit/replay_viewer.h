// The replay viewer and the replay session: the session task takes the flight from live
// play (or from the film room) into the viewer and back; the viewer task plays recorded
// frames through the normal flight frame while the player steers a viewer camera, and
// the save task writes the recording as a clip. Main thread only.
#pragma once

#include <cstdint>

// The viewer camera: eye, followed object, free-camera angles, view offsets, the free
// camera switch, the speed ramp, the start word and the follow distance (0..5120).
struct VekReplayCamera {
    int32_t eye[3];
    uint16_t follow;
    int16_t pitch, heading, roll;
    int16_t view_pitch, view_heading;
    uint16_t free;
    uint16_t ramp;
    uint16_t started;
    int16_t distance;
};

extern VekReplayCamera replaycam;
extern uint8_t exitflag;
extern uint16_t trackobject, trackspecies, chasespecies;
extern uint16_t replaymsgtimer;
// The flight message last shown on the viewer's message line (0 none).
extern uint16_t replaymessagenumber;
extern uint8_t cameraposstate;

enum : int32_t {
    VEK_REPLAY_FREE_CAMERA_LIMIT = 0x1000000,  // each eye coordinate of the free camera
    VEK_REPLAY_RAMP_MAX = 0x6000,
    VEK_REPLAY_FOLLOW_MAX = 5120,
    VEK_REPLAY_MESSAGE_TICKS = 944,
};

// Pushes the viewer task; -1 when pushed, 0 when the stack is full.
int32_t VekReplayViewer_Begin(void);
// Pushes the save task; 1 when pushed.
int32_t VekReplaySave_Begin(void);
// The save dialogue: -1 while working, else 77 saved, 78 not saved, 79 write error.
int32_t replay_savereplay(void);
// Whether a typed save name may take `c` after `typed` characters: letters and digits
// (letters upper-cased into *out) and '-', fewer than 8 typed.
bool VekReplaySave_TakeChar(int32_t c, int32_t typed, char* out);

// The viewer keys of one step (`key` as feinput_getrawinput gives it); 1 when the save
// key asked for the save task in a live mission.
int32_t replay_replayinput_key(int32_t key);
// Buttons and stick after the keys (the ramp, the follow distance, the free camera).
void replay_replaystick(uint16_t buttons, int16_t dx, int16_t dy);
void replay_movecambehind(uint16_t handle);
// Viewer progress: 100 - 100 x down / max, at most 99.
int32_t replay_progress(uint32_t down, uint32_t max);
// The viewer's screen pieces. On the VEK98 display each draws under the drawing lock,
// into the surface the lock chooses (between flight frames the offscreen picture every
// later frame starts from); elsewhere into the classic picture.
void replay_drawreplaybutton(int32_t n);
void replay_outputclipname(void);
void replay_replaymessage(uint16_t n);
// A piece of the viewer's screen drawn outside them: the drawing lock taken on the
// VEK98 display (nothing elsewhere). Pairs; they nest.
void VekReplayViewer_BeginDrawing(void);
void VekReplayViewer_EndDrawing(void);
// Pauses the music when it plays (the volume kept in replayvolume); resumes it when the
// replay code paused it.
void replay_pausemusic(void);
void replay_resumemusic(void);
// Whether the film room's fly-on may start now: the player's craft species 5..9, 12 or
// 16 in craft state 0.
bool VekReplayViewer_CanReenter(void);
// The status number 0..6 of an object for the viewer's fields: the guided warheads 4
// (5 armed); craft 3 captured, 2 disabled, 6 without shield charge (not fighters);
// anything else 0.
int32_t replay_getstatusnum(uint16_t handle);
// The session phase (0..4) of the running session task, -1 when none (tests).
int32_t VekReplaySession_Phase(void);
