// The flight recorder's buffer and clock.
#pragma once

#include <cstdint>

// Start of the replay record buffer; re-pointed whenever the flight relocks its memory.
extern uint8_t* replaybufferstart;
// Non-zero while a recorded flight is being viewed.
extern int16_t replayviewmode;
// Set by the replay viewer when the player flies on from a film-room replay.
extern uint8_t reentersimflag;
// Name (no extension) of the recorded clip the replay viewer plays from user storage
// as "<name>.clp"; empty: nothing is played.
extern char replayclipname[16];

// Whole 4000 us flight ticks since the previous call.
uint16_t xtimer_Time_Elapsed(void);

// Replay viewing state the runtime's replay timing reads.
extern uint8_t updateactionflag;     // non-zero while recorded frames are being consumed
extern int32_t replaytotalcnt;       // recorded frames
extern uint32_t replaytotalcntdown;  // frames consumed so far
extern uint8_t* replayptr;           // the current 18-byte recorded frame
extern uint16_t replaybuffercnt;     // position in the record buffer (at most 3070 is valid)
extern uint8_t fastforwardflag;      // non-zero while a replay is fast-forwarded

enum { VEK_REPLAY_INPUT_FRAME_SIZE = 18 };

// One recorded flight frame as the game holds it in memory.
struct VekReplayInputFrame {
    uint32_t length_us;         // frame length in microseconds
    uint16_t key;               // flight key code
    int16_t delta_x, delta_y;   // stick movement
    uint8_t buttons;
    uint8_t ticks;              // 4000 us flight ticks of the frame
    int32_t throttle;           // 0..0xFFFF, or -1 for none
    int16_t roll;               // roll delta
};

// Unpacks one recorded frame (little-endian: length, key, dx, dy, buttons, ticks,
// roll, throttle) and packs one the same way into 18 bytes.
void VekReplayFormat_DecodeInputFrame(VekReplayInputFrame* frame, const uint8_t* src);
void VekReplayFormat_EncodeInputFrame(uint8_t* dst, const VekReplayInputFrame* frame);

// The recorder's limits and flags the flight sets at start: the record limit, the
// spool switch and whether a recording of this flight can be viewed.
extern uint32_t replaymaxcnt;
extern uint8_t replayspoolflag;
extern int16_t replayavailable;
// 1 while the player's controls are being recorded.
extern uint8_t recordingreplay;
// The flight's random seed when the recording started.
extern uint16_t replayrandomseed;
// Writes the flight's state image to the user file `name`; non-zero on success. Until
// the state image is written it only reports replayio_copyresult.
int32_t replayio_copytosave(const char* name);
extern int32_t replayio_copyresult;
// Opens the input spool file for a new recording; until it is written, nothing.
void replayio_openreplayinputfile(void);
// Loads the next block of the played recording into the record buffer; non-zero on
// success. Until the spool file is read there is no further block.
int32_t replay_loadreplayinput(void);
// Appends the record buffer to the input spool file; non-zero on success. Until the
// spool file is written it only counts its calls and reports replayio_spoolresult.
int32_t replayio_spoolreplayinput(void);
extern int32_t replayio_spoolcalls;
extern int32_t replayio_spoolresult;
// Pushes the replay session above the flight; false when the task stack refused it.
bool VekReplaySession_Begin(void);
// Ends the replay being viewed.
void replay_stopreplay(void);
